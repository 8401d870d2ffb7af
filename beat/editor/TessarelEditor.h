// The beat plug-in's window: TessarelContent at the design size 550 x 360, scaled to the window.
// The content holds the header, the tempo, ducker and stereo read-outs, the tempo-source, ducker
// and imager switches, the duck-amount and width knobs, the level meters and the status bar with
// the link to the vocal plug-in. Knobs and switches follow the host while the window is open.
#pragma once

#include "beat/editor/TessarelPanels.h"
#include "beat/widgets/CompanionContent.h"
#include "beat/widgets/CompanionEditorFrame.h"
#include "beat/widgets/LargeKnob.h"
#include "beat/widgets/StereoPeakMeter.h"
#include "beat/widgets/TessarelWidgetImages.h"
#include "beat/widgets/TwoStateToggle.h"
#include "vocal/editor/ModernToggle.h"

class TessarelProcessor;

class TessarelContent : public CompanionContent
{
public:
    explicit TessarelContent (TessarelProcessor& processor);
    ~TessarelContent() override;

    /** The status bar's tempo line and its colour, from the detector's state. */
    struct StatusLine
    {
        juce::String text;
        juce::Colour colour;
    };
    StatusLine getTempoStatusLine() const;
    static juce::Rectangle<int> getStatusBarArea() { return { 0, 336, 550, 24 }; }

    /** One tick of the 33 ms timer: meters, panels, the status strip, and the host's values;
        each widget repaints only when what it shows changed. */
    bool refresh() override;

    /** The level the meters read while the host sends no blocks (the processor's floor). */
    static constexpr float silenceDb = -60.0f;

    void paint (juce::Graphics&) override;
    void resized() override;

    ModernToggle duckerToggle { "DUCKER" };
    ModernToggle imagerToggle { "IMAGER" };
    TwoStateToggle tempoModeToggle;
    std::unique_ptr<TempoPanel> tempoPanel;
    std::unique_ptr<DuckerPanel> duckerPanel;
    std::unique_ptr<StereoPanel> stereoPanel;
    LargeKnob duckAmountKnob;
    LargeKnob widthKnob;
    StereoPeakMeter inputMeter { "IN" };
    StereoPeakMeter outputMeter { "OUT" };

private:
    /** Moves knobs and switches to the parameters' values (automation, the host's own controls,
        an undo, a state load) without sending anything back. */
    void followHost();
    void sendParameter (const char* id, float normalisedValue);

    TessarelProcessor& processor;
    TessarelWidgetImages::Claim pictureClaim;
    veltrane::platform::BlockArrivalWatch blockWatch;
    bool shownConnected = false;
    StatusLine shownStatus;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TessarelContent)
};

class TessarelEditor : public CompanionEditorFrame
{
public:
    explicit TessarelEditor (TessarelProcessor& processor);

    TessarelContent& getContent() noexcept { return static_cast<TessarelContent&> (getContentComponent()); }
};
