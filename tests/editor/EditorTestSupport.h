#pragma once

#include "editor/PlixAudioProcessorEditor.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace plix
{

// Reaches the editor's widgets and its chooser result handler.
struct PlixAudioProcessorEditorTestAccess
{
    explicit PlixAudioProcessorEditorTestAccess (PlixAudioProcessorEditor& e) : editor (e) {}

    juce::TextButton& loadButton() { return editor.loadButton; }
    juce::Label& fileLabel() { return editor.fileLabel; }
    juce::Label& statusLabel() { return editor.statusLabel; }
    juce::Label& keyLabel() { return editor.keyLabel; }
    juce::Label& relativeLabel() { return editor.relativeLabel; }
    juce::Label& tuningLabel() { return editor.tuningLabel; }
    juce::Label& tempoLabel() { return editor.tempoLabel; }
    juce::Label& dropHintLabel() { return editor.dropHintLabel; }
    juce::TextButton& relativeButton() { return editor.relativeButton; }
    juce::TextButton& halveButton() { return editor.halveButton; }
    juce::TextButton& doubleButton() { return editor.doubleButton; }
    juce::ProgressBar& progressBar() { return editor.progressBar; }
    double progressValue() const { return editor.progressValue; }
    bool dragHover() const { return editor.dragHover; }
    bool hasChooser() const { return editor.chooser != nullptr; }
    juce::FileChooser* chooser() const { return editor.chooser.get(); }

    bool timerRunning() const { return editor.isTimerRunning(); }
    int timerInterval() const { return editor.getTimerInterval(); }

    void refresh() { editor.refreshDisplay(); }
    void timerTick() { editor.timerCallback(); }
    void chooseResult (const juce::File& f) { editor.fileChosen (f); }

    PlixAudioProcessorEditor& editor;
};

// Puts a result and a status text into the processor as a finished analysis would.
struct PlixAudioProcessorTestAccess
{
    static void publish (PlixAudioProcessor& p, const AnalysisSummary& s, const juce::String& status)
    {
        const juce::ScopedLock lock (p.summaryLock);
        p.summary = s;
        p.statusMessage = status;
    }
};

AnalysisSummary makeSummary (const juce::String& fileName, Key key, double referenceHz, double tuningCents,
                             bool tempoValid, double bpm, bool bpmFromLoop);

// A fresh, empty folder under the system temp folder; deleted with the object.
struct TempFolder
{
    TempFolder();
    ~TempFolder();
    juce::File file (const juce::String& relativePath) const { return folder.getChildFile (relativePath); }
    juce::File folder;
};

juce::File makeEmptyFile (const juce::File& f);

// A mono 16-bit WAV of a sustained A minor triad with a click every half second (120 BPM).
juce::File writeMusicWav (const juce::File& f, double seconds);

// Waits for the processor's analysis to leave the analysing state; false on timeout.
bool waitForAnalysisEnd (PlixAudioProcessor& p, int timeoutMs = 60000);

// Runs the message loop for about ms milliseconds.
void pumpMessages (int ms);

// Runs the message loop until done() holds; false if it still does not after timeoutMs.
bool pumpMessagesUntil (const std::function<bool()>& done, int timeoutMs = 10000);

// The restore path of the saved state, built as a host would hand it back.
void restoreState (PlixAudioProcessor& p, const AnalysisSummary& s, bool showRelative, int tempoOctave);

} // namespace plix
