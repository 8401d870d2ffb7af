// A trigger of the DJ effects: type 0 the tape stop, type 1 the selected effect. It acts on the
// press (a beat-synchronised trigger should not wait for the release) and keeps no pressed state;
// its owner sets active, enabled and highlighted and repaints it. Its face carries its caption:
// "TAPE STOP", or the effect chosen in the list it shows ("DJ FX" while none is).
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class DJFXButton : public juce::Component,
                   public juce::SettableTooltipClient
{
public:
    enum Type { tapeStop = 0, effect = 1 };

    explicit DJFXButton (int type);

    const int type;
    bool active = false;
    bool enabled = true;
    bool highlighted = false;
    std::function<void()> onClick;

    /** The effect button names the effect selected in `presets` (which must outlive it). */
    void showSelectedEffectOf (const juce::ComboBox& presets) { effectList = &presets; }
    juce::String getCaption() const;

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent&) override;

private:
    const juce::ComboBox* effectList = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DJFXButton)
};
