// The companions' scaled editor window (see CompanionEditorFrame.h).
#include "beat/widgets/CompanionEditorFrame.h"

CompanionEditorFrame::CompanionEditorFrame (juce::AudioProcessor& processor, std::unique_ptr<CompanionContent> contentToShow)
    : juce::AudioProcessorEditor (processor), content (std::move (contentToShow))
{
    addAndMakeVisible (*content);
    content->onRefreshTick = [this] (int intervalMs) { hiddenPause.refreshTicked (intervalMs); };

    constrainer.setSizeLimits (designWidth / 2, designHeight / 2, designWidth * 2, designHeight * 2);
    constrainer.setFixedAspectRatio ((double) designWidth / (double) designHeight);
    setConstrainer (&constrainer);

    resizeCorner = std::make_unique<juce::ResizableCornerComponent> (this, &constrainer);
    addAndMakeVisible (*resizeCorner);

    // Only our corner resizes the window; the base class's own corner stays away.
    setResizable (false, false);
    setSize (designWidth, designHeight);
}

CompanionEditorFrame::~CompanionEditorFrame()
{
    // The content may hold children that use the editor's look; it goes before the frame's parts.
    content.reset();
    resizeCorner.reset();
}

void CompanionEditorFrame::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff0d0d0f));
}

void CompanionEditorFrame::resized()
{
    if (getWidth() < 1 || getHeight() < 1)
        return;
    scale = (float) getWidth() / (float) designWidth;
    content->setBounds (0, 0, designWidth, designHeight);
    content->setTransform (juce::AffineTransform::scale (scale));
    if (resizeCorner != nullptr)
        resizeCorner->setBounds (getWidth() - 16, getHeight() - 16, 16, 16);
}
