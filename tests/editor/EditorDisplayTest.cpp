// What the window shows for a stored result, the analysis state and the display options.
#include "EditorTestSupport.h"

#include "editor/DisplayText.h"

#include <gtest/gtest.h>

namespace plix
{
namespace
{

// As the cases below show, this key displays as Db Minor, with E Major as its relative.
const Key dFlatMinor { 1, 1 };

// The processor is declared first, so it is built before the editor that refers to it and
// destroyed after it.
class EditorDisplay : public ::testing::Test
{
protected:
    // The stores come before refresh, so the window reads the new result, options and ready state
    // in a single pass.
    void show (const AnalysisSummary& s, bool showRelative, int tempoOctave, const juce::String& status = {})
    {
        PlixAudioProcessorTestAccess::publish (processor, s, status);
        processor.showRelative.store (showRelative);
        processor.tempoOctave.store (tempoOctave);
        processor.state.store (AnalysisState::ready);
        ui.refresh();
    }

    PlixAudioProcessor processor;
    // Held by a unique_ptr so that a test can destroy the editor and build another on the same
    // processor.
    std::unique_ptr<PlixAudioProcessorEditor> editor = std::make_unique<PlixAudioProcessorEditor> (processor);
    PlixAudioProcessorEditorTestAccess ui { *editor };
};

// One row gives the options and result to show, plus the four texts the window must then show.
struct TextCase
{
    bool showRelative;
    int tempoOctave;
    Key key;
    double referenceHz;
    double cents;
    bool tempoValid;
    double bpm;
    bool fromLoop;
    const char* keyText;
    const char* relativeText;
    const char* tuningText;
    const char* tempoText;
};

// Every case reuses the same window, so a text left over from the previous case would also fail.
TEST_F (EditorDisplay, TextsAndButtonsForAResult)
{
    // The tempo shown is the detected one times 2 to the power of the octave: 127.5 at -2 gives
    // 31.875, shown as 31.9, and 119.97 at 1 gives 239.94, shown as 239.9.
    const TextCase cases[] = {
        { false, 0, dFlatMinor, 441.2726, 5.0, true, 120.0, false, "Db Minor", "= E Major  (same scale)",
          "A = 441.3 Hz   (+5.0 cents)", "120 BPM" },
        { true, 0, dFlatMinor, 441.2726, 5.0, true, 120.0, false, "E Major", "= Db Minor  (same scale)",
          "A = 441.3 Hz   (+5.0 cents)", "120 BPM" },
        { false, 0, { 0, 0 }, 440.0, 0.0, true, 120.0, false, "C Major", "= A Minor  (same scale)",
          "A = 440.0 Hz   (+0.0 cents)", "120 BPM" },
        { false, 0, { 9, 1 }, 436.8749, -12.34, true, 120.0, false, "A Minor", "= C Major  (same scale)",
          "A = 436.9 Hz   (-12.3 cents)", "120 BPM" },
        { true, 0, { 11, 0 }, 439.9898, -0.04, true, 120.0, false, "Ab Minor", "= B Major  (same scale)",
          "A = 440.0 Hz   (-0.0 cents)", "120 BPM" },
        { false, 1, dFlatMinor, 440.0, 0.0, true, 120.0, false, "Db Minor", "= E Major  (same scale)",
          "A = 440.0 Hz   (+0.0 cents)", "240 BPM   (detected: 120 BPM)" },
        { false, 2, dFlatMinor, 440.0, 0.0, true, 120.0, false, "Db Minor", "= E Major  (same scale)",
          "A = 440.0 Hz   (+0.0 cents)", "480 BPM   (detected: 120 BPM)" },
        { false, -2, dFlatMinor, 440.0, 0.0, true, 120.0, false, "Db Minor", "= E Major  (same scale)",
          "A = 440.0 Hz   (+0.0 cents)", "30 BPM   (detected: 120 BPM)" },
        { false, -2, dFlatMinor, 440.0, 0.0, true, 127.5, false, "Db Minor", "= E Major  (same scale)",
          "A = 440.0 Hz   (+0.0 cents)", "31.9 BPM   (detected: 127.5 BPM)" },
        { false, -1, dFlatMinor, 440.0, 0.0, true, 123.4, false, "Db Minor", "= E Major  (same scale)",
          "A = 440.0 Hz   (+0.0 cents)", "61.7 BPM   (detected: 123.4 BPM)" },
        { false, 0, dFlatMinor, 440.0, 0.0, true, 119.97, true, "Db Minor", "= E Major  (same scale)",
          "A = 440.0 Hz   (+0.0 cents)", "120 BPM   (from loop length)" },
        { false, 1, dFlatMinor, 440.0, 0.0, true, 119.97, true, "Db Minor", "= E Major  (same scale)",
          "A = 440.0 Hz   (+0.0 cents)", "239.9 BPM   (detected: 120 BPM)" },
        { false, 0, dFlatMinor, 440.0, 0.0, true, 120.05, false, "Db Minor", "= E Major  (same scale)",
          "A = 440.0 Hz   (+0.0 cents)", "120 BPM" },
        { false, 0, dFlatMinor, 440.0, 0.0, true, 120.06, false, "Db Minor", "= E Major  (same scale)",
          "A = 440.0 Hz   (+0.0 cents)", "120.1 BPM" },
        { false, 0, dFlatMinor, 440.0, 0.0, true, 99.949, false, "Db Minor", "= E Major  (same scale)",
          "A = 440.0 Hz   (+0.0 cents)", "99.9 BPM" },
        // Without a tempo the octave is not applied, and the tempo buttons are off.
        { false, 2, dFlatMinor, 440.0, 0.0, false, 120.0, true, "Db Minor", "= E Major  (same scale)",
          "A = 440.0 Hz   (+0.0 cents)", "No tempo detected" },
        { true, 0, dFlatMinor, 440.0, 0.0, false, 0.0, false, "E Major", "= Db Minor  (same scale)",
          "A = 440.0 Hz   (+0.0 cents)", "No tempo detected" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.keyText) + " / " + c.tempoText);
        show (makeSummary ("Song & Dance.wav", c.key, c.referenceHz, c.cents, c.tempoValid, c.bpm, c.fromLoop),
              c.showRelative, c.tempoOctave);

        EXPECT_EQ (ui.fileLabel().getText(), "Song & Dance.wav");
        EXPECT_EQ (ui.keyLabel().getText(), c.keyText);
        EXPECT_EQ (ui.relativeLabel().getText(), c.relativeText);
        EXPECT_EQ (ui.tuningLabel().getText(), c.tuningText);
        EXPECT_EQ (ui.tempoLabel().getText(), c.tempoText);
        // The relative button stays enabled for any valid result; only the tempo buttons depend on
        // tempoValid.
        EXPECT_TRUE (ui.relativeButton().isEnabled());
        EXPECT_EQ (ui.halveButton().isEnabled(), c.tempoValid);
        EXPECT_EQ (ui.doubleButton().isEnabled(), c.tempoValid);
        EXPECT_EQ (ui.dropHintLabel().getText(), dropHintText());
        // The drop hint keeps its fixed bounds whatever result is shown.
        EXPECT_EQ (ui.dropHintLabel().getBounds(), juce::Rectangle<int> (14, 284, 432, 22));
    }
}

// The empty summary is not valid, so its file name and tempoValid flag are ignored.
TEST_F (EditorDisplay, NoResultShowsDashWhateverTheOptions)
{
    // First a result, so stale texts would show if the empty case left them.
    show (makeSummary ("a.wav", dFlatMinor, 440.0, 0.0, true, 120.0, false), false, 0);

    AnalysisSummary empty;
    empty.fileName = "ignored.wav";
    empty.tempoValid = true;
    // The relative option and octave 2 must not change any of the empty texts.
    show (empty, true, 2);

    EXPECT_EQ (ui.fileLabel().getText(), "No file loaded");
    EXPECT_EQ (ui.keyLabel().getText(), juce::String::charToString ((juce::juce_wchar) 0x2013));
    EXPECT_EQ (ui.relativeLabel().getText(), "");
    EXPECT_EQ (ui.tuningLabel().getText(), "");
    EXPECT_EQ (ui.tempoLabel().getText(), "");
    EXPECT_FALSE (ui.relativeButton().isEnabled());
    EXPECT_FALSE (ui.halveButton().isEnabled());
    EXPECT_FALSE (ui.doubleButton().isEnabled());
}

TEST_F (EditorDisplay, NewEditorShowsTheCurrentResultBeforeAnyTick)
{
    show (makeSummary ("first.wav", dFlatMinor, 441.2726, 5.0, true, 120.0, false), true, 1, "note");
    // The first editor is destroyed before the second is built, so only one editor exists on the
    // processor at a time.
    editor.reset();

    // The second editor is checked straight after construction, with no timer tick, so it must
    // read the stored result and options in its constructor.
    PlixAudioProcessorEditor second (processor);
    PlixAudioProcessorEditorTestAccess view (second);
    EXPECT_EQ (view.fileLabel().getText(), "first.wav");
    EXPECT_EQ (view.keyLabel().getText(), "E Major");
    EXPECT_EQ (view.tempoLabel().getText(), "240 BPM   (detected: 120 BPM)");
    EXPECT_EQ (view.statusLabel().getText(), "note");
    // Options live in the processor, so destroying the editor does not reset them.
    EXPECT_TRUE (processor.showRelative.load());
    EXPECT_EQ (processor.tempoOctave.load(), 1);
}

struct StatusCase
{
    AnalysisState state;
    const char* status;
    float progress;
    bool barVisible;
    const char* shownStatus;
};

// Each row runs one timer tick after setting the state, status and progress.
TEST_F (EditorDisplay, StatusRowFollowsTheState)
{
    const StatusCase cases[] = {
        { AnalysisState::analysing, "Analysing b.wav", 0.25f, true, "" },
        { AnalysisState::failed, "Cannot read file: b.wav", 0.0f, false, "Cannot read file: b.wav" },
        { AnalysisState::ready, "", 1.0f, false, "" },
        { AnalysisState::idle, "", 0.0f, false, "" },
        { AnalysisState::analysing, "Analysing c.wav", 0.5f, true, "" },
        { AnalysisState::ready, "Only 2.2 s of 10.0 s readable", 0.22f, false, "Only 2.2 s of 10.0 s readable" },
    };

    const auto shown = makeSummary ("a.wav", dFlatMinor, 440.0, 0.0, true, 120.0, false);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.status);
        PlixAudioProcessorTestAccess::publish (processor, shown, c.status);
        processor.progress.store (c.progress);
        processor.state.store (c.state);
        // The colour is reset to white before each tick, so the check below proves that every tick
        // sets the status colour again.
        ui.statusLabel().setColour (juce::Label::textColourId, juce::Colours::white);
        ui.timerTick();

        // The bar shows only while analysing, and the status label shows only when the bar is
        // hidden; while analysing, the status text is empty.
        EXPECT_EQ (ui.progressBar().isVisible(), c.barVisible);
        EXPECT_EQ (ui.statusLabel().isVisible(), ! c.barVisible);
        EXPECT_EQ (ui.statusLabel().getText(), c.shownStatus);
        EXPECT_EQ (ui.statusLabel().findColour (juce::Label::textColourId).getARGB(), 0xffffa500u);
        EXPECT_DOUBLE_EQ (ui.progressValue(), (double) c.progress);
        // The stored result stays on display whatever the run is doing.
        EXPECT_EQ (ui.fileLabel().getText(), "a.wav");
        EXPECT_EQ (ui.keyLabel().getText(), "Db Minor");
    }
}

TEST_F (EditorDisplay, RelativeButtonTogglesAndTwiceRestores)
{
    show (makeSummary ("a.wav", dFlatMinor, 440.0, 0.0, true, 120.0, false), false, 0);

    // onClick is called directly, which skips any mouse handling and runs only the button's
    // callback.
    ui.relativeButton().onClick();
    EXPECT_TRUE (processor.showRelative.load());
    EXPECT_EQ (ui.keyLabel().getText(), "E Major");
    EXPECT_EQ (ui.relativeLabel().getText(), "= Db Minor  (same scale)");

    ui.relativeButton().onClick();
    EXPECT_FALSE (processor.showRelative.load());
    EXPECT_EQ (ui.keyLabel().getText(), "Db Minor");
    EXPECT_EQ (ui.relativeLabel().getText(), "= E Major  (same scale)");
}

TEST_F (EditorDisplay, OctaveButtonsStepAndStopAtTheLimits)
{
    // Tempo 100 makes each octave step easy to read: 400 at octave 2, 25 at octave -2.
    show (makeSummary ("a.wav", dFlatMinor, 440.0, 0.0, true, 100.0, false), false, 0);

    struct Step
    {
        juce::TextButton& button;
        int octave;
        const char* tempo;
    };
    // A third doubling at 2, or halving at -2, leaves the octave where it is, and both buttons
    // stay enabled at the limits.
    const Step steps[] = {
        { ui.doubleButton(), 1, "200 BPM   (detected: 100 BPM)" },
        { ui.doubleButton(), 2, "400 BPM   (detected: 100 BPM)" },
        { ui.doubleButton(), 2, "400 BPM   (detected: 100 BPM)" },
        { ui.halveButton(), 1, "200 BPM   (detected: 100 BPM)" },
        { ui.halveButton(), 0, "100 BPM" },
        { ui.halveButton(), -1, "50 BPM   (detected: 100 BPM)" },
        { ui.halveButton(), -2, "25 BPM   (detected: 100 BPM)" },
        { ui.halveButton(), -2, "25 BPM   (detected: 100 BPM)" },
        { ui.doubleButton(), -1, "50 BPM   (detected: 100 BPM)" },
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.tempo);
        s.button.onClick();
        EXPECT_EQ (processor.tempoOctave.load(), s.octave);
        EXPECT_EQ (ui.tempoLabel().getText(), s.tempo);
        EXPECT_TRUE (ui.halveButton().isEnabled());
        EXPECT_TRUE (ui.doubleButton().isEnabled());
    }
}

TEST_F (EditorDisplay, OctaveButtonsBringAnOutOfRangeValueBackIntoRange)
{
    show (makeSummary ("a.wav", dFlatMinor, 440.0, 0.0, true, 100.0, false), false, 0);
    // Written straight into the processor, outside the range the buttons produce.
    processor.tempoOctave.store (7);
    ui.doubleButton().onClick();
    // Doubling from 7 gives 2, not 8, so the result is clamped to the range rather than rejected.
    EXPECT_EQ (processor.tempoOctave.load(), 2);
    processor.tempoOctave.store (-7);
    ui.halveButton().onClick();
    EXPECT_EQ (processor.tempoOctave.load(), -2);
}

TEST_F (EditorDisplay, OctaveButtonAtItsLimitStillRefreshes)
{
    struct LimitCase
    {
        const char* name;
        juce::TextButton& button;
        int octave;
        const char* tempo;
    };
    // Each button is clicked at its own limit, where the octave cannot change further.
    const LimitCase cases[] = {
        { "x2 at 2", ui.doubleButton(), 2, "200 BPM   (detected: 50 BPM)" },
        { "/2 at -2", ui.halveButton(), -2, "12.5 BPM   (detected: 50 BPM)" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Octave c.octave is set first, so the click below leaves it unchanged.
        show (makeSummary ("a.wav", dFlatMinor, 440.0, 0.0, true, 100.0, false), false, c.octave);

        // A new tempo behind the window's back: only a refresh shows it.
        PlixAudioProcessorTestAccess::publish (processor, makeSummary ("b.wav", dFlatMinor, 440.0, 0.0, true, 50.0, false), {});
        // Even though the octave stays put, the click must redraw: at 50 BPM, octave 2 gives 200
        // and -2 gives 12.5.
        c.button.onClick();
        EXPECT_EQ (processor.tempoOctave.load(), c.octave);
        EXPECT_EQ (ui.tempoLabel().getText(), c.tempo);
        EXPECT_EQ (ui.fileLabel().getText(), "b.wav");
        EXPECT_TRUE (c.button.isEnabled());
    }
}

TEST_F (EditorDisplay, TimerRefreshesWhatChangedBehindTheWindow)
{
    EXPECT_TRUE (ui.timerRunning());
    // The editor polls the processor every 66 ms.
    EXPECT_EQ (ui.timerInterval(), 66);

    PlixAudioProcessorTestAccess::publish (processor, makeSummary ("tick.wav", dFlatMinor, 440.0, 0.0, true, 120.0, false),
                                           "note");
    processor.state.store (AnalysisState::ready);
    // Publishing alone changes nothing on screen until the timer fires.
    EXPECT_EQ (ui.fileLabel().getText(), "No file loaded");

    // Runs the message loop until the timer has shown the new file name, failing if that never
    // happens.
    EXPECT_TRUE (pumpMessagesUntil ([this] { return ui.fileLabel().getText() == "tick.wav"; }));
    EXPECT_EQ (ui.statusLabel().getText(), "note");
    EXPECT_EQ (ui.keyLabel().getText(), "Db Minor");
}

TEST_F (EditorDisplay, LabelTextsChangeWithoutNotifications)
{
    // Counts onTextChange calls from every label; each refresh below must set texts without firing
    // them.
    int notifications = 0;
    for (auto* label : { &ui.fileLabel(), &ui.statusLabel(), &ui.keyLabel(), &ui.relativeLabel(), &ui.tuningLabel(),
                         &ui.tempoLabel(), &ui.dropHintLabel() })
        label->onTextChange = [&notifications] { ++notifications; };

    show (makeSummary ("a.wav", dFlatMinor, 441.2726, 5.0, true, 120.0, true), false, 0, "note");
    EXPECT_EQ (ui.tempoLabel().getText(), "120 BPM   (from loop length)");
    show (makeSummary ("b.wav", dFlatMinor, 440.0, -3.0, true, 90.0, false), true, 1, "other note");
    EXPECT_EQ (ui.tempoLabel().getText(), "180 BPM   (detected: 90 BPM)");
    // While analysing, the status text stays empty even though "other note" was published.
    processor.state.store (AnalysisState::analysing);
    ui.refresh();
    EXPECT_EQ (ui.statusLabel().getText(), "");
    // A default, invalid summary with a failure status clears the result texts.
    show (AnalysisSummary(), false, 0, "Cannot read file: c.wav");
    EXPECT_EQ (ui.fileLabel().getText(), "No file loaded");

    EXPECT_EQ (notifications, 0);
}

TEST_F (EditorDisplay, RestoredStateIsShownAtTheNextRefresh)
{
    // The restored tempo 87 at octave -1 shows as 43.5. Key {7, 0} with the relative option shows
    // E Minor, relative to G Major.
    restoreState (processor, makeSummary ("saved.flac", { 7, 0 }, 442.5, 9.8, true, 87.0, true), true, -1);
    ASSERT_TRUE (processor.getSummary().valid);
    // The restored summary is in the processor at once, but the window shows it only after the
    // next refresh.
    EXPECT_EQ (ui.fileLabel().getText(), "No file loaded"); // nothing shows it before the next refresh

    // A single tick both hides the bar and fills every text from the restored state.
    ui.timerTick();
    EXPECT_FALSE (ui.progressBar().isVisible());
    EXPECT_EQ (ui.statusLabel().getText(), "");
    EXPECT_EQ (ui.fileLabel().getText(), "saved.flac");
    EXPECT_EQ (ui.keyLabel().getText(), "E Minor");
    EXPECT_EQ (ui.relativeLabel().getText(), "= G Major  (same scale)");
    EXPECT_EQ (ui.tuningLabel().getText(), "A = 442.5 Hz   (+9.8 cents)");
    EXPECT_EQ (ui.tempoLabel().getText(), "43.5 BPM   (detected: 87 BPM)");
}

} // namespace
} // namespace plix
