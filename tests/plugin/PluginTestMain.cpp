#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

// The framework wants its message manager and singletons for the life of every test.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI framework;
    return RUN_ALL_TESTS();
}
