// The window's widgets, their places and styles, and the drag-hover frame.
#include "EditorTestSupport.h"

#include "editor/DisplayText.h"

#include <gtest/gtest.h>

#include <functional>

namespace plix
{
namespace
{

// Each test gets a fresh processor and editor that is not shown on screen.
class EditorWindow : public ::testing::Test
{
protected:
    PlixAudioProcessor processor;
    std::unique_ptr<PlixAudioProcessorEditor> editor = std::make_unique<PlixAudioProcessorEditor> (processor);
    PlixAudioProcessorEditorTestAccess ui { *editor };
};

// A child's index in the editor is its stacking position, so the table order is checked as well as
// each rectangle.
TEST_F (EditorWindow, ChildrenInStackingOrderWithTheirRectangles)
{
    struct Place
    {
        const char* name;
        juce::Component* widget;
        juce::Rectangle<int> bounds;
    };
    const Place places[] = {
        { "loadButton", &ui.loadButton(), { 14, 14, 140, 30 } },
        { "fileLabel", &ui.fileLabel(), { 164, 14, 282, 30 } },
        { "statusLabel", &ui.statusLabel(), { 14, 54, 432, 22 } },
        { "progressBar", &ui.progressBar(), { 14, 54, 432, 22 } },
        { "keyLabel", &ui.keyLabel(), { 14, 82, 432, 60 } },
        { "relativeLabel", &ui.relativeLabel(), { 14, 142, 292, 30 } },
        { "relativeButton", &ui.relativeButton(), { 306, 144, 140, 26 } },
        { "tuningLabel", &ui.tuningLabel(), { 14, 178, 432, 28 } },
        { "tempoLabel", &ui.tempoLabel(), { 14, 212, 338, 30 } },
        { "halveButton", &ui.halveButton(), { 352, 214, 44, 26 } },
        { "doubleButton", &ui.doubleButton(), { 402, 214, 44, 26 } },
        { "dropHintLabel", &ui.dropHintLabel(), { 14, 284, 432, 22 } },
    };

    // The fixed size the rectangles below are laid out in.
    EXPECT_EQ (editor->getWidth(), 460);
    EXPECT_EQ (editor->getHeight(), 320);
    ASSERT_EQ (editor->getNumChildComponents(), (int) std::size (places));

    // Rows 242 to 283, between the tempo row and the drop hint. Edges that only touch do not count
    // as intersecting, so no widget may reach into it.
    const juce::Rectangle<int> emptyBand { 14, 242, 432, 42 };
    for (int i = 0; i < (int) std::size (places); ++i)
    {
        const auto& p = places[i];
        SCOPED_TRACE (p.name);
        EXPECT_EQ (editor->getChildComponent (i), p.widget);
        EXPECT_EQ (p.widget->getBounds(), p.bounds);
        EXPECT_FALSE (p.widget->getBounds().intersects (emptyBand));
    }
}

TEST_F (EditorWindow, StaysAtItsFixedSize)
{
    EXPECT_FALSE (editor->isResizable());
}

// A tiny size must not give negative sizes, and going back to 460 by 320 restores the normal
// layout, so the layout is worked out from the size each time.
TEST_F (EditorWindow, LayoutNeverGoesNegativeWhenSmall)
{
    editor->setSize (20, 10);
    for (auto* child : editor->getChildren())
    {
        EXPECT_GE (child->getWidth(), 0);
        EXPECT_GE (child->getHeight(), 0);
    }
    editor->setSize (460, 320);
    EXPECT_EQ (ui.doubleButton().getBounds(), juce::Rectangle<int> (402, 214, 44, 26));
}

TEST_F (EditorWindow, TextsFontsAndColours)
{
    EXPECT_EQ (ui.loadButton().getButtonText(), loadButtonText());
    EXPECT_EQ (ui.relativeButton().getButtonText(), relativeButtonText());
    EXPECT_EQ (ui.halveButton().getButtonText(), "/2");
    EXPECT_EQ (ui.doubleButton().getButtonText(), "x2");
    EXPECT_EQ (ui.dropHintLabel().getText(), dropHintText());
    // The hint is drawn in grey.
    EXPECT_EQ (ui.dropHintLabel().findColour (juce::Label::textColourId).getARGB(), 0xff808080u);

    struct Style
    {
        const char* name;
        juce::Label* label;
        float height;
        bool bold;
        juce::Justification justification;
    };
    const Style styles[] = {
        { "fileLabel", &ui.fileLabel(), 15.0f, false, juce::Justification::centredLeft },
        { "statusLabel", &ui.statusLabel(), 15.0f, false, juce::Justification::centred },
        { "keyLabel", &ui.keyLabel(), 40.0f, true, juce::Justification::centred },
        { "relativeLabel", &ui.relativeLabel(), 17.0f, false, juce::Justification::centred },
        { "tuningLabel", &ui.tuningLabel(), 17.0f, false, juce::Justification::centred },
        { "tempoLabel", &ui.tempoLabel(), 17.0f, false, juce::Justification::centred },
        { "dropHintLabel", &ui.dropHintLabel(), 15.0f, false, juce::Justification::centred },
    };
    // Each label's font height, weight and no italics, and its justification.
    for (const auto& s : styles)
    {
        SCOPED_TRACE (s.name);
        EXPECT_FLOAT_EQ (s.label->getFont().getHeight(), s.height);
        EXPECT_EQ (s.label->getFont().isBold(), s.bold);
        EXPECT_FALSE (s.label->getFont().isItalic());
        EXPECT_EQ (s.label->getJustificationType(), s.justification);
    }
}

// Orange frame of thickness 3 drawn 2 pixels inside the edge: columns 2..4 and 455..457, rows 2..4 and 315..317.
bool inFrame (int x, int y)
{
    // For example, (3,100) is in the outer box but not the inner one, so it is frame; (5,5) and
    // (230,260) are inside the inner box, so they are not.
    const bool inOuter = x >= 2 && x <= 457 && y >= 2 && y <= 317;
    const bool inInner = x >= 5 && x <= 454 && y >= 5 && y <= 314;
    return inOuter && ! inInner;
}

// Counts margin pixels whose orange-ness differs from what is expected; 0 means the frame is
// exactly there or exactly absent.
int countFramePixelMismatches (juce::Component& c, bool frameExpected)
{
    // Snapshot at scale 1, so each image pixel is one component pixel.
    const auto image = c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
    const juce::uint32 orange = 0xffffa500;
    int mismatches = 0;
    // Only the margin outside the children: everything there is background or frame.
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            // Children span x 14 to 445 and y 14 to 305, so everything outside that is background
            // or frame, and the whole frame lies here.
            const bool margin = x < 14 || x >= 446 || y < 14 || y >= 306;
            if (! margin)
                continue;
            const bool isOrange = image.getPixelAt (x, y).getARGB() == orange;
            if (isOrange != (frameExpected && inFrame (x, y)))
                ++mismatches;
        }
    return mismatches;
}

TEST_F (EditorWindow, DragFrameOnlyWhileAnAcceptedDragHovers)
{
    // The file does not exist, yet fileDragEnter shows the frame: it is called directly and does
    // not check the path again.
    const juce::StringArray files { "/nonexistent/a.wav" };
    EXPECT_EQ (countFramePixelMismatches (*editor, false), 0);

    editor->fileDragEnter (files, 10, 10);
    EXPECT_TRUE (ui.dragHover());
    EXPECT_EQ (countFramePixelMismatches (*editor, true), 0);

    editor->fileDragExit (files);
    EXPECT_FALSE (ui.dragHover());
    EXPECT_EQ (countFramePixelMismatches (*editor, false), 0);

    // A drop clears the frame too; two paths start nothing.
    editor->fileDragEnter (files, 10, 10);
    // Two paths start nothing, but the frame still goes.
    editor->filesDropped ({ "/nonexistent/a.wav", "/nonexistent/b.wav" }, 10, 10);
    EXPECT_FALSE (ui.dragHover());
    EXPECT_EQ (countFramePixelMismatches (*editor, false), 0);
    EXPECT_EQ (processor.state.load(), (int) AnalysisState::idle);
}

// Every repaint request of a component reaches its cached image first, on its way to the window;
// this one only notes the areas, so the test sees what a real window would be asked to redraw.
class RepaintRecorder : public juce::CachedComponentImage
{
public:
    explicit RepaintRecorder (juce::Component& c) : component (c) {}

    void paint (juce::Graphics&) override {}
    // Every invalidation is recorded; invalidateAll records the whole bounds.
    bool invalidateAll() override { return note (component.getLocalBounds()); }
    bool invalidate (const juce::Rectangle<int>& area) override { return note (area); }
    void releaseResources() override {}

    // True when any recorded area covers the whole component.
    bool wholeComponentRequested() const
    {
        for (const auto& area : areas)
            if (area.contains (component.getLocalBounds()))
                return true;
        return false;
    }

    juce::Array<juce::Rectangle<int>> areas;

private:
    bool note (juce::Rectangle<int> area)
    {
        areas.add (area);
        return false; // nothing further to redraw without a window
    }

    juce::Component& component;
};

TEST_F (EditorWindow, DragEnterExitAndDropEachRepaintTheWholeWindow)
{
    const juce::StringArray files { "/nonexistent/a.wav" };
    const juce::StringArray twoFiles { "/nonexistent/a.wav", "/nonexistent/b.wav" }; // a drop that starts nothing
    const struct
    {
        const char* what;
        std::function<void()> action;
        bool hoverAfter;
    } steps[] = {
        { "enter", [&] { editor->fileDragEnter (files, 10, 10); }, true },
        { "exit", [&] { editor->fileDragExit (files); }, false },
        { "enter again", [&] { editor->fileDragEnter (files, 20, 30); }, true },
        { "drop", [&] { editor->filesDropped (twoFiles, 20, 30); }, false },
    };

    // Without this, none of the repaint requests would reach the recorder.
    editor->setVisible (true); // repaints of a hidden component go nowhere
    // Kept as a raw pointer for reading; it must not be used after the editor drops it.
    auto* recorder = new RepaintRecorder (*editor);
    editor->setCachedComponentImage (recorder); // the editor owns it from here on

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        recorder->areas.clear();
        step.action();
        EXPECT_EQ (ui.dragHover(), step.hoverAfter);
        EXPECT_TRUE (recorder->wholeComponentRequested()) << recorder->areas.size() << " areas";
    }

    // Only the drag calls asked: a window left alone is not redrawn.
    recorder->areas.clear();
    // A path that does not exist is refused, and just asking asks for no repaint.
    EXPECT_FALSE (editor->isInterestedInFileDrag (files));
    EXPECT_TRUE (recorder->areas.isEmpty());
    // Detaches the recorder before the fixture destroys the editor.
    editor->setCachedComponentImage (nullptr);
}

TEST_F (EditorWindow, BackgroundIsTheLookAndFeelWindowColour)
{
    const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    const auto background = editor->getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
    // Corners, a point where the frame would be drawn, and one in the empty band all show the
    // look-and-feel background.
    for (auto [x, y] : { std::pair { 0, 0 }, { 3, 3 }, { 459, 319 }, { 230, 260 } })
        EXPECT_EQ (image.getPixelAt (x, y).getARGB(), background.getARGB()) << x << "," << y;
}

} // namespace
} // namespace plix
