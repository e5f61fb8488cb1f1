// Dropping files on the window and the result of the file chooser.
#include "EditorTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace plix
{
namespace
{

// Each test gets a fresh temp folder, processor, editor and test-access wrapper; only the music
// files in musicFolder are shared by the whole suite.
class EditorFileIntake : public ::testing::Test
{
protected:
    // Writes the audio once per suite instead of once per test. long.wav gets the larger second
    // argument, and tests rely on its analysis still running right after it starts.
    static void SetUpTestSuite()
    {
        musicFolder = std::make_unique<TempFolder>();
        writeMusicWav (musicFolder->file ("music.wav"), 8.0);
        writeMusicWav (musicFolder->file ("long.wav"), 240.0);
        // Runs after long.wav is written, so next.wav is a byte copy of it under another name: a
        // second long file for replacing a running analysis.
        longMusic().copyFileTo (nextLongMusic());
    }
    // Deletes the shared folder and the files in it after the last test of the suite.
    static void TearDownTestSuite() { musicFolder.reset(); }

    static juce::File music() { return musicFolder->file ("music.wav"); }
    static juce::File longMusic() { return musicFolder->file ("long.wav"); }
    static juce::File nextLongMusic() { return musicFolder->file ("next.wav"); }

    TempFolder temp;
    PlixAudioProcessor processor;
    // Declared after processor, so it is built after it and destroyed before it. ui holds a
    // reference to *editor, so tests that reset editor must not touch ui afterwards.
    std::unique_ptr<PlixAudioProcessorEditor> editor = std::make_unique<PlixAudioProcessorEditor> (processor);
    PlixAudioProcessorEditorTestAccess ui { *editor };

    static std::unique_ptr<TempFolder> musicFolder;
};

// A static data member needs this out-of-class definition.
std::unique_ptr<TempFolder> EditorFileIntake::musicFolder;

// Only asks whether a drag is wanted, so nothing may change: hover stays off and the processor
// stays idle after all ten cases.
TEST_F (EditorFileIntake, AcceptsOnlyOneExistingFileOfAKnownFormat)
{
    // Empty files are enough, since "one.wav" is accepted: the check goes by existence and name,
    // not by content.
    makeEmptyFile (temp.file ("one.wav"));
    makeEmptyFile (temp.file ("two.flac"));
    makeEmptyFile (temp.file ("Song.WAV"));
    makeEmptyFile (temp.file ("noextension"));
    makeEmptyFile (temp.file ("notes.txt"));
    // The only dot is in the folder name, so the extension must come from the file name itself.
    makeEmptyFile (temp.file ("my.samples/notes"));
    // A folder whose name ends in .wav is not a file and must be refused.
    temp.file ("loops.wav").createDirectory();

    const auto path = [this] (const char* name) { return temp.file (name).getFullPathName(); };
    struct DragCase
    {
        const char* name;
        juce::StringArray paths;
        bool accepted;
    };
    // Accepted only when there is exactly one path and it names an existing file whose extension
    // is known, in any letter case.
    const DragCase cases[] = {
        { "one wav", { path ("one.wav") }, true },
        { "upper-case extension", { path ("Song.WAV") }, true },
        { "flac", { path ("two.flac") }, true },
        { "two files", { path ("one.wav"), path ("two.flac") }, false },
        { "no files", {}, false },
        { "folder named like audio", { path ("loops.wav") }, false },
        { "missing file", { path ("missing.wav") }, false },
        { "no extension", { path ("noextension") }, false },
        { "dot only in a folder name", { path ("my.samples/notes") }, false },
        { "unknown extension", { path ("notes.txt") }, false },
    };

    for (const auto& c : cases)
    {
        // Names the failing case in the gtest output.
        SCOPED_TRACE (c.name);
        EXPECT_EQ (editor->isInterestedInFileDrag (c.paths), c.accepted);
    }
    EXPECT_FALSE (ui.dragHover());
    EXPECT_EQ (processor.state.load(), (int) AnalysisState::idle);
}

TEST_F (EditorFileIntake, DropStartsTheAnalysisAndShowsProgressAtOnce)
{
    const juce::StringArray dropped { longMusic().getFullPathName() };
    // Enter turns the hover frame on, so the drop below is also checked to turn it off.
    editor->fileDragEnter (dropped, 5, 5);
    editor->filesDropped (dropped, 5, 5);

    EXPECT_FALSE (ui.dragHover());
    // Read right after the drop with no timer tick, so the drop itself starts the analysis and
    // updates the widgets.
    EXPECT_EQ (processor.state.load(), (int) AnalysisState::analysing);
    EXPECT_TRUE (ui.progressBar().isVisible());
    // The status label sits in the same rectangle as the progress bar, so it is hidden and emptied
    // while progress shows.
    EXPECT_FALSE (ui.statusLabel().isVisible());
    EXPECT_EQ (ui.statusLabel().getText(), "");
}

TEST_F (EditorFileIntake, DropDuringAnAnalysisReplacesIt)
{
    editor->filesDropped ({ longMusic().getFullPathName() }, 5, 5);
    ASSERT_EQ (processor.state.load(), (int) AnalysisState::analysing);

    // A long second file too, so it is surely still running when its status is read.
    editor->filesDropped ({ nextLongMusic().getFullPathName() }, 5, 5);
    EXPECT_TRUE (ui.progressBar().isVisible());
    // The status names the second file, so the drop replaced the running analysis instead of
    // waiting behind it.
    EXPECT_TRUE (processor.getStatusMessage().startsWith ("Analysing next.wav"));

    // ASSERT stops the test if the analysis does not end, since the checks below need its final
    // state.
    ASSERT_TRUE (waitForAnalysisEnd (processor));
    // No timer runs in the test, so the widgets are brought up to date by hand.
    ui.refresh();
    EXPECT_FALSE (ui.progressBar().isVisible());
    ASSERT_EQ (processor.state.load(), (int) AnalysisState::ready) << processor.getStatusMessage();
    EXPECT_EQ (ui.fileLabel().getText(), "next.wav");
}

// The drag check sees the file, but it is deleted before the drop; the drop does not check again,
// so the failure comes from the analysis.
TEST_F (EditorFileIntake, FileGoneBeforeTheDropStillReachesTheAnalysis)
{
    const juce::File gone = makeEmptyFile (temp.file ("gone.wav"));
    const juce::StringArray dragged { gone.getFullPathName() };
    ASSERT_TRUE (editor->isInterestedInFileDrag (dragged));
    editor->fileDragEnter (dragged, 5, 5);
    gone.deleteFile();

    editor->filesDropped (dragged, 5, 5);
    EXPECT_FALSE (ui.dragHover());
    // Not idle: the state may already be failed or still analysing at this point.
    EXPECT_NE (processor.state.load(), (int) AnalysisState::idle);

    ASSERT_TRUE (waitForAnalysisEnd (processor));
    // Copies the failed state into the status label.
    ui.timerTick();
    EXPECT_EQ (processor.state.load(), (int) AnalysisState::failed);
    EXPECT_EQ (ui.statusLabel().getText(), "Cannot read file: gone.wav");
}

// None of these results names an existing file: an empty File, a folder and a missing path.
// chooseResult must ignore each one.
TEST_F (EditorFileIntake, ChooserResultsThatNameNoFileChangeNothing)
{
    temp.file ("folder.wav").createDirectory();
    const AnalysisSummary shown = makeSummary ("a.wav", { 1, 1 }, 440.0, 0.0, true, 120.0, false);
    PlixAudioProcessorTestAccess::publish (processor, shown, {});
    // Shown as a finished analysis so that any reset or refresh would be visible.
    processor.state.store (AnalysisState::ready);
    ui.refresh();

    // Changed behind the window's back: a refresh would show it.
    processor.showRelative.store (true);

    const juce::File results[] = { juce::File(), temp.file ("folder.wav"), temp.file ("missing.wav") };
    for (const auto& result : results)
    {
        SCOPED_TRACE (result.getFullPathName());
        ui.chooseResult (result);
        EXPECT_EQ (processor.state.load(), (int) AnalysisState::ready);
        EXPECT_EQ (processor.getStatusMessage(), "");
        // The key label keeps the text from the refresh above, so chooseResult neither refreshed
        // nor cleared the display.
        EXPECT_EQ (ui.keyLabel().getText(), "Db Minor");
    }
}

// Unlike a drag, a chosen file is not filtered by extension: it goes to the analysis and fails
// there.
TEST_F (EditorFileIntake, ChosenFileOfAnUnknownFormatFailsWithTheErrorText)
{
    const juce::File notAudio = makeEmptyFile (temp.file ("notes.xyz"));
    PlixAudioProcessorTestAccess::publish (processor, makeSummary ("a.wav", { 1, 1 }, 440.0, 0.0, true, 120.0, false), {});
    processor.state.store (AnalysisState::ready);

    ui.chooseResult (notAudio);
    // The state leaves ready at once, before the analysis has ended.
    EXPECT_NE (processor.state.load(), (int) AnalysisState::ready);

    ASSERT_TRUE (waitForAnalysisEnd (processor));
    ui.timerTick();
    EXPECT_EQ (processor.state.load(), (int) AnalysisState::failed);
    EXPECT_TRUE (ui.statusLabel().isVisible());
    EXPECT_EQ (ui.statusLabel().getText(), "Cannot read file: notes.xyz");
    // The error text is drawn in orange.
    EXPECT_EQ (ui.statusLabel().findColour (juce::Label::textColourId).getARGB(), 0xffffa500u);
    // A failure changes only the status; the file and key labels still show the previous result.
    EXPECT_EQ (ui.fileLabel().getText(), "a.wav");
    EXPECT_EQ (ui.keyLabel().getText(), "Db Minor");
}

TEST_F (EditorFileIntake, ChosenAudioFileStartsTheAnalysisAndRefreshes)
{
    ui.chooseResult (longMusic());
    EXPECT_EQ (processor.state.load(), (int) AnalysisState::analysing);
    EXPECT_TRUE (ui.progressBar().isVisible());
}

// A click only creates a chooser: a summary published without a refresh stays unseen, and no
// analysis starts.
TEST_F (EditorFileIntake, LoadButtonOnlyOpensTheChooser)
{
    ASSERT_FALSE (ui.hasChooser());

    // Published behind the window's back: a refresh would show it.
    PlixAudioProcessorTestAccess::publish (processor, makeSummary ("a.wav", { 1, 1 }, 440.0, 0.0, false, 0.0, false), {});
    ui.loadButton().onClick();
    auto* first = ui.chooser();
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (ui.fileLabel().getText(), "No file loaded");

    // A second click replaces the chooser with a new object.
    ui.loadButton().onClick();
    EXPECT_NE (ui.chooser(), nullptr);
    EXPECT_NE (ui.chooser(), first);
    // Lets queued messages run; with nothing chosen the processor stays idle.
    pumpMessages (50);
    EXPECT_EQ (processor.state.load(), (int) AnalysisState::idle);
}

// Depth-first search in child order that checks each child before its own children; returns the
// first match or nullptr.
template <typename ComponentType>
ComponentType* findChild (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* found = dynamic_cast<ComponentType*> (child))
            return found;
        if (auto* found = findChild<ComponentType> (*child))
            return found;
    }
    return nullptr;
}

// Drives the real dialog through the modal component manager, so the whole path from dialog result
// to analysis is covered.
TEST_F (EditorFileIntake, ChooserDialogHandsItsChoiceToTheAnalysis)
{
    struct ChooserCase
    {
        const char* name;
        int dialogResult; // 1 "Open", 0 "Cancel"
        bool analysisStarts;
    };
    const ChooserCase cases[] = {
        { "cancelled", 0, false },
        { "opened", 1, true },
    };
    const juce::File folderNamedLikeAudio = temp.file ("folder.wav");
    folderNamedLikeAudio.createDirectory();

    // Both cases run on the same fixture in order, so the cancelled case must leave nothing
    // running before the opened one.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ui.loadButton().onClick();
        // The dialog is launched asynchronously and becomes modal only after messages are pumped.
        pumpMessages (30);

        auto* modal = juce::ModalComponentManager::getInstance()->getModalComponent (0);
        ASSERT_NE (modal, nullptr);
        auto* dialog = dynamic_cast<juce::FileChooserDialogBox*> (modal);
        ASSERT_NE (dialog, nullptr);
        EXPECT_EQ (dialog->getName(), "Choose Audio File");

        auto* browser = findChild<juce::FileBrowserComponent> (*dialog);
        ASSERT_NE (browser, nullptr);
        // An open dialog, not a save one.
        EXPECT_FALSE (browser->isSaveMode());
        EXPECT_TRUE (browser->isFileSuitable (juce::File ("/x/take.flac")));
        EXPECT_TRUE (browser->isFileSuitable (juce::File ("/x/take.mp3")));
        // The /x paths need not exist; only the filter is tested. The loop below keeps what
        // follows the first '*' of each ';'-separated pattern, so "*.wav" gives "/x/take.wav".
        EXPECT_FALSE (browser->isFileSuitable (juce::File ("/x/take.txt")));
        // Every pattern the processor reads is offered.
        for (const auto& pattern : juce::StringArray::fromTokens (processor.getSupportedWildcard(), ";", ""))
            EXPECT_TRUE (browser->isFileSuitable (juce::File ("/x/take" + pattern.fromFirstOccurrenceOf ("*", false, false))))
                << pattern;

        // One file for opening: a folder, even one named like audio, is no valid choice.
        browser->setRoot (temp.folder);
        // With a folder typed in, the browser has no valid file to open.
        browser->setFileName (folderNamedLikeAudio.getFileName());
        EXPECT_FALSE (browser->currentFileIsValid());

        // Leaves long.wav selected so that "Open" hands over a real audio file.
        browser->setRoot (longMusic().getParentDirectory());
        browser->setFileName (longMusic().getFileName());
        // Becomes null once the dialog component is deleted.
        const juce::Component::SafePointer<juce::Component> dialogAlive (dialog);
        // Ends the dialog with the case's result code, as the button would.
        dialog->exitModalState (c.dialogResult);
        // The dialog goes right after the result has been handed over.
        ASSERT_TRUE (pumpMessagesUntil ([&dialogAlive] { return dialogAlive == nullptr; }));

        EXPECT_EQ (processor.state.load() == AnalysisState::analysing, c.analysisStarts);
        EXPECT_EQ (ui.progressBar().isVisible(), c.analysisStarts);
    }
    // After both cases only the opened one has run, and it is analysing long.wav.
    EXPECT_TRUE (processor.getStatusMessage().startsWith ("Analysing long.wav"));
}

// The chooser's pending result must die with the editor: no analysis starts and no modal component
// is left behind.
TEST_F (EditorFileIntake, ClosingTheWindowWithItsChooserOpenDropsTheResult)
{
    ui.loadButton().onClick();
    ASSERT_TRUE (ui.hasChooser());
    pumpMessages (50);

    editor.reset();
    pumpMessages (100);
    EXPECT_EQ (processor.state.load(), (int) AnalysisState::idle);
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
}

// The analysis belongs to the processor and keeps running without an editor; a new editor shows
// its result.
TEST_F (EditorFileIntake, ClosingTheWindowLeavesTheAnalysisRunning)
{
    editor->filesDropped ({ longMusic().getFullPathName() }, 5, 5);
    editor.reset();
    EXPECT_EQ (processor.state.load(), (int) AnalysisState::analysing);

    ASSERT_TRUE (waitForAnalysisEnd (processor));
    ASSERT_EQ (processor.state.load(), (int) AnalysisState::ready) << processor.getStatusMessage();

    // A new editor reads the finished result when it is built, without a timer tick.
    PlixAudioProcessorEditor next (processor);
    PlixAudioProcessorEditorTestAccess view (next);
    EXPECT_EQ (view.fileLabel().getText(), "long.wav");
    EXPECT_FALSE (view.progressBar().isVisible());
    // The key label shows a key from the analysis, not the single-character text it is compared
    // with.
    EXPECT_NE (view.keyLabel().getText(), juce::String::charToString ((juce::juce_wchar) 0x2013));
}

// A successful analysis sets the relative display and the tempo octave back to their defaults.
TEST_F (EditorFileIntake, ASuccessfulAnalysisResetsTheDisplayOptions)
{
    processor.showRelative.store (true);
    processor.tempoOctave.store (2);

    editor->filesDropped ({ music().getFullPathName() }, 5, 5);
    ASSERT_TRUE (waitForAnalysisEnd (processor));
    ASSERT_EQ (processor.state.load(), (int) AnalysisState::ready) << processor.getStatusMessage();

    // Applies the finished result to the widgets.
    ui.timerTick();
    const auto summary = processor.getSummary();
    EXPECT_FALSE (processor.showRelative.load());
    EXPECT_EQ (processor.tempoOctave.load(), 0);
    // With showRelative off again, the label shows the plain key name.
    EXPECT_EQ (ui.keyLabel().getText(), juce::String (keyName (summary.key)));
    EXPECT_FALSE (ui.tempoLabel().getText().contains ("detected"));
}

// A drop hands over the path's bytes as they are. For bytes that the framework's strings
// mis-measure, its getFileName() and getFileExtension() would run past their copies.
TEST_F (EditorFileIntake, PathsTheFrameworkMismeasuresAreRefusedAndFailWithASafeName)
{
    const std::string tail = "-and-a-tail-long-enough-to-matter.wav";
    const std::string replacement = "\xef\xbf\xbd";
    std::string overlongs, replacements;

    // Twenty two-byte pairs; the shown form expects two replacement sequences for each pair.
    for (int i = 0; i < 20; ++i)
    {
        overlongs += "\xc1\x81";
        replacements += replacement + replacement;
    }

    const struct
    {
        const char* what;
        std::string name, shown;
    } cases[] = {
        { "lone 0x80", "a\x80" + tail, "a" + replacement + tail },
        { "overlong letters", "a" + overlongs + tail, "a" + replacements + tail },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Built as std::string so the bytes reach the file system unchanged.
        const std::string path = temp.folder.getFullPathName().toStdString() + "/" + c.name;
        std::filesystem::copy_file (music().getFullPathName().toStdString(), path);
        // The explicit length makes the conversion use exactly the path's bytes.
        const auto raw = juce::String::fromUTF8 (path.data(), (int) path.size());
        const auto failure = "Cannot read file: " + juce::String::fromUTF8 (c.shown.c_str());

        // Refused as a drag target...
        EXPECT_FALSE (editor->isInterestedInFileDrag ({ raw }));

        // ...yet a drop still goes to the analysis, which fails with the readable shown name.
        editor->filesDropped ({ raw }, 5, 5);
        ASSERT_TRUE (waitForAnalysisEnd (processor));
        ui.timerTick();
        EXPECT_EQ (processor.state.load(), (int) AnalysisState::failed);
        EXPECT_EQ (ui.statusLabel().getText(), failure);

        // Back to idle so the chooser path starts from the same state.
        processor.state.store (AnalysisState::idle);
        // The chooser path must give the same failure text.
        ui.chooseResult (juce::File (raw));
        ASSERT_TRUE (waitForAnalysisEnd (processor));
        ui.timerTick();
        EXPECT_EQ (processor.state.load(), (int) AnalysisState::failed);
        EXPECT_EQ (ui.statusLabel().getText(), failure);

        // Not left to the folder's clean-up, whose listing would mis-measure the name too.
        EXPECT_TRUE (std::filesystem::remove (path));
    }
}

// Here the framework's stepping skips the first "//" that its search finds, so its path parsing,
// which replaces "//" until none is left, would never end; the drop takes the path as it is.
TEST_F (EditorFileIntake, APathTheFrameworkCannotParseIsTakenAsItIs)
{
    // A folder with these name bytes, reached below through a doubled separator.
    const std::string folderPath = temp.folder.getFullPathName().toStdString() + "/w\xc3\xf8" "a\xf8";
    ASSERT_TRUE (std::filesystem::create_directory (folderPath));
    std::filesystem::copy_file (music().getFullPathName().toStdString(), folderPath + "/music.wav");
    const std::string path = folderPath + "//music.wav";
    const juce::StringArray dropped { juce::String::fromUTF8 (path.data(), (int) path.size()) };

    // It returns, and takes the name and extension from the bytes after the last separator.
    EXPECT_TRUE (editor->isInterestedInFileDrag (dropped));
    editor->filesDropped (dropped, 5, 5);
    ASSERT_TRUE (waitForAnalysisEnd (processor));
    EXPECT_EQ (processor.state.load(), (int) AnalysisState::ready) << processor.getStatusMessage();
    // The name comes from the bytes after the last separator.
    EXPECT_EQ (processor.getSummary().fileName, juce::String ("music.wav"));

    // Two entries are removed, the folder and the copied file, so the run left nothing else
    // inside.
    EXPECT_EQ (std::filesystem::remove_all (folderPath), 2u);
}

} // namespace
} // namespace plix
