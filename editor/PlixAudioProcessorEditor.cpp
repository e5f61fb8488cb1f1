// The plug-in window: construction, layout, painting, the polled refresh and file intake.
#include "editor/PlixAudioProcessorEditor.h"

#include "editor/DisplayText.h"
#include "plugin/PathText.h"

#include <cmath>

namespace plix
{

namespace
{
constexpr float keyFontHeight = 40.0f;
constexpr float detailFontHeight = 17.0f;
const juce::Colour dropHintColour = juce::Colours::grey;
const juce::Colour statusColour = juce::Colours::orange;
const juce::Colour dragFrameColour = juce::Colours::orange;

constexpr int chooserFlags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;

// Layout, in pixels.
constexpr int outerMargin = 14;
constexpr int topRowHeight = 30;
constexpr int loadButtonWidth = 140;
constexpr int loadButtonGap = 10;
constexpr int topRowGap = 10;
constexpr int statusRowHeight = 22;
constexpr int dropHintHeight = 22;
constexpr int rowGap = 6;
constexpr int keyRowHeight = 60;
constexpr int buttonRowHeight = 30;
constexpr int relativeButtonWidth = 140;
constexpr int buttonInset = 2;
constexpr int tuningRowHeight = 28;
constexpr int octaveButtonWidth = 44;
constexpr int octaveButtonGap = 6;

constexpr int dragFrameInset = 2;
constexpr float dragFrameThickness = 3.0f;

// Clamps to the processor's tempo-octave range, so pressing /2 or x2 at a limit stores the same
// octave again and the shown tempo does not change.
int limitedTempoOctave (int octave)
{
    return juce::jlimit (PlixAudioProcessor::minTempoOctave, PlixAudioProcessor::maxTempoOctave, octave);
}

// Trims buttonInset pixels from the top and the bottom only: a 30-pixel row gives a 26-pixel-high
// button of unchanged width.
juce::Rectangle<int> insetVertically (juce::Rectangle<int> r)
{
    return r.withTrimmedTop (buttonInset).withTrimmedBottom (buttonInset);
}
} // namespace

PlixAudioProcessorEditor::PlixAudioProcessorEditor (PlixAudioProcessor& processor)
    : juce::AudioProcessorEditor (processor), processorRef (processor)
{
    loadButton.setButtonText (loadButtonText());
    // The chooser runs asynchronously; its result arrives later through fileChosen, not here.
    loadButton.onClick = [this] { openFileChooser(); };

    relativeButton.setButtonText (relativeButtonText());
    // Flips the processor's flag that refreshDisplay reads to decide which key of the relative
    // pair is shown large, then refreshes at once instead of waiting for the next timer tick.
    relativeButton.onClick = [this]
    {
        const bool shown = processorRef.showRelative.load();
        processorRef.showRelative.store (! shown);
        refreshDisplay();
    };

    halveButton.setButtonText (halveButtonText());
    // Steps the octave down by one; tempoText multiplies the detected tempo by 2^octave, so octave
    // -1 on 120 BPM shows "60 BPM   (detected: 120 BPM)".
    halveButton.onClick = [this]
    {
        const int octave = processorRef.tempoOctave.load();
        processorRef.tempoOctave.store (limitedTempoOctave (octave - 1));
        refreshDisplay();
    };

    doubleButton.setButtonText (doubleButtonText());
    doubleButton.onClick = [this]
    {
        const int octave = processorRef.tempoOctave.load();
        processorRef.tempoOctave.store (limitedTempoOctave (octave + 1));
        refreshDisplay();
    };

    keyLabel.setFont (juce::Font (keyFontHeight, juce::Font::bold));
    keyLabel.setJustificationType (juce::Justification::centred);

    for (auto* label : { &relativeLabel, &tuningLabel, &tempoLabel })
    {
        label->setFont (juce::Font (detailFontHeight, juce::Font::plain));
        label->setJustificationType (juce::Justification::centred);
    }

    statusLabel.setJustificationType (juce::Justification::centred);
    dropHintLabel.setJustificationType (juce::Justification::centred);

    dropHintLabel.setText (dropHintText(), juce::dontSendNotification);
    dropHintLabel.setColour (juce::Label::textColourId, dropHintColour);

    // statusLabel and progressBar are given the same bounds in resized; refreshDisplay keeps
    // exactly one of them visible.
    for (auto* child : std::initializer_list<juce::Component*> { &loadButton, &fileLabel, &statusLabel, &progressBar,
                                                                 &keyLabel, &relativeLabel, &relativeButton,
                                                                 &tuningLabel, &tempoLabel, &halveButton,
                                                                 &doubleButton, &dropHintLabel })
        addAndMakeVisible (child);

    // The size is set before the first refresh so resized has laid the widgets out; the timer then
    // polls the processor every 66 ms.
    setSize (windowWidth, windowHeight);
    refreshDisplay();
    startTimer (refreshIntervalMs);
}

PlixAudioProcessorEditor::~PlixAudioProcessorEditor()
{
    // Stops polling before the members are destroyed, so no refresh can touch half-destroyed
    // widgets.
    stopTimer();
}

void PlixAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (findColour (juce::ResizableWindow::backgroundColourId));

    if (dragHover)
    {
        g.setColour (dragFrameColour);
        // The frame sits 2 pixels inside the edge, 3 pixels thick, and is drawn only while a
        // dragged file hovers.
        g.drawRect (getLocalBounds().reduced (dragFrameInset).toFloat(), dragFrameThickness);
    }
}

void PlixAudioProcessorEditor::resized()
{
    // Rows are cut from the top in order, except the drop hint, which is taken from the bottom
    // first so it stays pinned there. At 460 by 320, the area is 432 by 292, the rows use 250
    // pixels, and 42 stay empty between the tempo row and the hint.
    auto area = getLocalBounds().reduced (outerMargin);

    auto topRow = area.removeFromTop (topRowHeight);
    loadButton.setBounds (topRow.removeFromLeft (loadButtonWidth));
    topRow.removeFromLeft (loadButtonGap);
    fileLabel.setBounds (topRow);

    area.removeFromTop (topRowGap);

    const auto statusRow = area.removeFromTop (statusRowHeight);
    statusLabel.setBounds (statusRow);
    progressBar.setBounds (statusRow);

    dropHintLabel.setBounds (area.removeFromBottom (dropHintHeight));

    area.removeFromTop (rowGap);
    keyLabel.setBounds (area.removeFromTop (keyRowHeight));

    auto relativeRow = area.removeFromTop (buttonRowHeight);
    relativeButton.setBounds (insetVertically (relativeRow.removeFromRight (relativeButtonWidth)));
    relativeLabel.setBounds (relativeRow);

    area.removeFromTop (rowGap);
    tuningLabel.setBounds (area.removeFromTop (tuningRowHeight));

    area.removeFromTop (rowGap);
    auto tempoRow = area.removeFromTop (buttonRowHeight);
    // Cut from the right: x2 rightmost, then a 6-pixel gap, then /2, leaving 432 - 44 - 6 - 44 =
    // 338 pixels for the tempo text.
    doubleButton.setBounds (insetVertically (tempoRow.removeFromRight (octaveButtonWidth)));
    tempoRow.removeFromRight (octaveButtonGap);
    halveButton.setBounds (insetVertically (tempoRow.removeFromRight (octaveButtonWidth)));
    tempoLabel.setBounds (tempoRow);
}

juce::String PlixAudioProcessorEditor::formatBpm (double bpm)
{
    return plix::formatBpm (bpm);
}

void PlixAudioProcessorEditor::timerCallback()
{
    refreshDisplay();
}

void PlixAudioProcessorEditor::refreshDisplay()
{
    // progressBar holds a reference to progressValue, so writing it here is what moves the bar.
    const int state = processorRef.state.load();
    progressValue = (double) processorRef.progress.load();

    const bool isAnalysing = state == AnalysisState::analysing;
    progressBar.setVisible (isAnalysing);
    statusLabel.setVisible (! isAnalysing);
    // While analysing, the status text is cleared and hidden and only the bar shows.
    statusLabel.setText (isAnalysing ? juce::String() : processorRef.getStatusMessage(), juce::dontSendNotification);
    statusLabel.setColour (juce::Label::textColourId, statusColour);

    // One summary is read and used for every label in this pass.
    const AnalysisSummary summary = processorRef.getSummary();

    fileLabel.setText (summary.valid ? summary.fileName : noFileText(), juce::dontSendNotification);

    relativeButton.setEnabled (summary.valid);
    // The octave buttons need a valid tempo as well as a valid result.
    halveButton.setEnabled (summary.valid && summary.tempoValid);
    doubleButton.setEnabled (summary.valid && summary.tempoValid);

    // Without a result, the key label shows a dash and the other labels are emptied; nothing below
    // runs.
    if (! summary.valid)
    {
        keyLabel.setText (noResultKeyText(), juce::dontSendNotification);
        relativeLabel.setText ({}, juce::dontSendNotification);
        tuningLabel.setText ({}, juce::dontSendNotification);
        tempoLabel.setText ({}, juce::dontSendNotification);
        return;
    }

    const bool showRelative = processorRef.showRelative.load();
    // With showRelative set, the two keys swap places: the relative key is shown large and the
    // detected key goes to the smaller label.
    const Key shownKey = showRelative ? relativeKey (summary.key) : summary.key;
    const Key otherKey = showRelative ? summary.key : relativeKey (summary.key);
    keyLabel.setText (keyText (shownKey), juce::dontSendNotification);
    relativeLabel.setText (relativeKeyText (otherKey), juce::dontSendNotification);

    tuningLabel.setText (tuningText (summary.referenceHz, summary.tuningCents), juce::dontSendNotification);

    tempoLabel.setText (summary.tempoValid
                            ? tempoText (summary.bpm, summary.bpmFromLoop, processorRef.tempoOctave.load())
                            : noTempoText(),
                        juce::dontSendNotification);
}

bool PlixAudioProcessorEditor::isInterestedInFileDrag (const juce::StringArray& files)
{
    // Accepts only a single file that the processor says it can analyse, so several dragged files
    // show no hover frame.
    return files.size() == 1 && processorRef.canAnalyse (fileFromPath (files[0]));
}

void PlixAudioProcessorEditor::fileDragEnter (const juce::StringArray&, int, int)
{
    dragHover = true;
    repaint();
}

void PlixAudioProcessorEditor::fileDragExit (const juce::StringArray&)
{
    dragHover = false;
    repaint();
}

void PlixAudioProcessorEditor::filesDropped (const juce::StringArray& files, int, int)
{
    // The hover frame is cleared on drop, as on exit.
    dragHover = false;
    repaint();

    // filesDropped checks the count again itself rather than relying on isInterestedInFileDrag.
    if (files.size() != 1)
        return;

    // Refreshes at once instead of at the next tick, so the new state shows without delay.
    processorRef.startAnalysis (fileFromPath (files[0]));
    refreshDisplay();
}

void PlixAudioProcessorEditor::openFileChooser()
{
    // The new chooser exists before the old one goes; destroying the old one drops its pending callback.
    auto newChooser = std::make_unique<juce::FileChooser> (chooserTitle(), juce::File(),
                                                           processorRef.getSupportedWildcard());
    chooser = std::move (newChooser);
    // A cancelled dialog yields an empty File, which fileChosen drops through its existence check.
    chooser->launchAsync (chooserFlags, [this] (const juce::FileChooser& fc) { fileChosen (fc.getResult()); });
}

void PlixAudioProcessorEditor::fileChosen (const juce::File& result)
{
    // Only existence is checked: a file named directly in the dialog goes to the analysis whatever its extension.
    if (! result.existsAsFile())
        return;

    processorRef.startAnalysis (result);
    refreshDisplay();
}

} // namespace plix
