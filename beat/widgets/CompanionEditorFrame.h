// The companions' editor window: one content component laid out and painted at the design size
// 550 x 360 and scaled uniformly to the window. The user resizes it with the corner only, between
// half and twice the design size, keeping its proportion.
#pragma once

#include "beat/widgets/CompanionContent.h"
#include "platform/HiddenEditorPause.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class CompanionEditorFrame : public juce::AudioProcessorEditor
{
public:
    static constexpr int designWidth = 550;
    static constexpr int designHeight = 360;

    CompanionEditorFrame (juce::AudioProcessor& processor, std::unique_ptr<CompanionContent> content);
    ~CompanionEditorFrame() override;

    float getScale() const noexcept { return scale; }
    juce::Component& getContentComponent() noexcept { return *content; }
    juce::ComponentBoundsConstrainer& getFrameConstrainer() noexcept { return constrainer; }
    juce::Component& getResizeCorner() noexcept { return *resizeCorner; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    std::unique_ptr<CompanionContent> content;
    float scale = 1.0f;
    juce::ComponentBoundsConstrainer constrainer;
    std::unique_ptr<juce::ResizableCornerComponent> resizeCorner;
    /** Stops the content's ticks while the host keeps the window hidden (checked on those ticks
        while it is seen). */
    veltrane::platform::HiddenEditorPause hiddenPause { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CompanionEditorFrame)
};
