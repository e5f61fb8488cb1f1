#pragma once

#include "plugin/PlixAudioProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace plix
{

// The plug-in window: loads or accepts one audio file and shows the processor's last result.
// It only polls the processor; the processor never calls back.
class PlixAudioProcessorEditor : public juce::AudioProcessorEditor,
                                 public juce::FileDragAndDropTarget,
                                 private juce::Timer
{
public:
    explicit PlixAudioProcessorEditor (PlixAudioProcessor& processor);
    ~PlixAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    static juce::String formatBpm (double bpm);

    static constexpr int windowWidth = 460;
    static constexpr int windowHeight = 320;
    static constexpr int refreshIntervalMs = 66;

private:
    friend struct PlixAudioProcessorEditorTestAccess; // tests read the widgets and feed chooser results

    void timerCallback() override;
    void refreshDisplay();
    void openFileChooser();
    void fileChosen (const juce::File& result);

    PlixAudioProcessor& processorRef;

    juce::TextButton loadButton;
    juce::Label fileLabel;
    juce::Label statusLabel;
    juce::Label keyLabel;
    juce::Label relativeLabel;
    juce::Label tuningLabel;
    juce::Label tempoLabel;
    juce::Label dropHintLabel;
    juce::TextButton relativeButton;
    juce::TextButton halveButton;
    juce::TextButton doubleButton;
    double progressValue = 0.0; // declared before progressBar, which keeps a reference to it
    juce::ProgressBar progressBar { progressValue };
    std::unique_ptr<juce::FileChooser> chooser;
    bool dragHover = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlixAudioProcessorEditor)
};

} // namespace plix
