// The formats that the Windows build's processor registers, run under Wine: the wildcard of its
// file chooser and the extensions its drag test accepts, Windows Media included. Prints one "ok:"
// or "FAIL:" line per check.
//
//   plix_formats_check.exe
//
// Exit status: 0 when every check passed, 1 when one failed.

#include "plugin/PlixAudioProcessor.h"

#include <juce_events/juce_events.h>

#include <cstdio>

namespace
{
constexpr const char* expectedWildcard = "*.wav;*.bwf;*.aiff;*.aif;*.flac;*.ogg;*.mp3;*.wmv;*.asf;*.wm;*.wma";

struct ExtensionCase
{
    const char* extension;
    bool accepted;
};

// Every registered extension in either letter case, and a few that no format reads.
constexpr ExtensionCase extensionCases[] = {
    { ".wav", true }, { ".bwf", true }, { ".aiff", true }, { ".aif", true }, { ".flac", true },
    { ".ogg", true }, { ".mp3", true }, { ".wmv", true },  { ".asf", true }, { ".wm", true },
    { ".wma", true }, { ".WMA", true }, { ".Asf", true },  { ".txt", false }, { ".wmx", false },
    { ".m4a", false },
};

int failures = 0;

void check (bool passed, const juce::String& what)
{
    std::printf ("%s: %s\n", passed ? "ok" : "FAIL", what.toRawUTF8());
    failures += passed ? 0 : 1;
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI framework;
    plix::PlixAudioProcessor processor;

    const auto wildcard = processor.getSupportedWildcard();
    check (wildcard == expectedWildcard, "wildcard " + wildcard);

    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("plix-formats", "", false);
    folder.createDirectory();

    for (const auto& c : extensionCases)
    {
        const auto file = folder.getChildFile (juce::String ("file") + c.extension);
        file.replaceWithText ("not audio");
        check (processor.canAnalyse (file) == c.accepted,
               juce::String (c.extension) + (c.accepted ? " accepted" : " refused"));
    }

    folder.deleteRecursively();
    std::printf ("formats check: %d failed\n", failures);
    return failures == 0 ? 0 : 1;
}
