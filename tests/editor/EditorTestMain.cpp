// The editor tests need the framework's message manager; the chooser cases also need an X display.
#include "XErrorGuard.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    plix::ignoreXErrors();
    juce::ScopedJuceInitialiser_GUI gui;
    return RUN_ALL_TESTS();
}
