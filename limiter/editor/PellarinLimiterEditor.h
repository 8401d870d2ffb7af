// The limiter's window: PellarinLimiterContent at the design size 550 x 360, scaled to the window.
// The content shows the input, gain-reduction and output read-outs, the HOT MODE and AUTO GAIN
// switches, the THRESHOLD and CEILING knobs and two meters. Like the beat plug-in's window it
// follows the host: automation and state loads show while it is open.
#pragma once

#include "beat/widgets/CompanionContent.h"
#include "beat/widgets/CompanionEditorFrame.h"
#include "beat/widgets/LargeKnob.h"
#include "beat/widgets/StereoPeakMeter.h"
#include "limiter/editor/LimiterReadoutPanels.h"
#include "platform/BlockActivity.h"
#include "vocal/editor/ModernToggle.h"

class PellarinLimiterProcessor;

class PellarinLimiterContent : public CompanionContent
{
public:
    explicit PellarinLimiterContent (PellarinLimiterProcessor& processor);
    ~PellarinLimiterContent() override;

    /** One tick of the 33 ms timer: latency, meters, read-outs, and the host's values; each
        widget repaints only when what it shows changed. */
    bool refresh() override;

    /** The level the meters and read-outs show while the host sends no blocks ("-inf dB"). */
    static constexpr float silenceDb = -100.0f;

    void paint (juce::Graphics&) override;
    void resized() override;

    ModernToggle hotModeToggle { "HOT MODE" };
    ModernToggle autoGainToggle { "AUTO GAIN" };
    std::unique_ptr<InputPanel> inputPanel;
    std::unique_ptr<GRPanel> grPanel;
    std::unique_ptr<OutputPanel> outputPanel;
    LargeKnob thresholdKnob;
    LargeKnob ceilingKnob;
    StereoPeakMeter inputMeter { "IN", CompanionVariant::limiter };
    StereoPeakMeter outputMeter { "OUT", CompanionVariant::limiter };

private:
    void sendParameter (const char* id, float normalisedValue);
    float rawValue (const char* id) const;

    PellarinLimiterProcessor& processor;
    veltrane::platform::BlockArrivalWatch blockWatch;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PellarinLimiterContent)
};

class PellarinLimiterEditor : public CompanionEditorFrame
{
public:
    explicit PellarinLimiterEditor (PellarinLimiterProcessor& processor);

    PellarinLimiterContent& getContent() noexcept { return static_cast<PellarinLimiterContent&> (getContentComponent()); }
};
