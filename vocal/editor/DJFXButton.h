// A trigger of the DJ effects: type 0 the tape stop, type 1 the selected effect. It acts on the
// press (a beat-synchronised trigger should not wait for the release) and keeps no pressed state;
// its owner sets active, enabled and highlighted and repaints it.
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

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DJFXButton)
};
