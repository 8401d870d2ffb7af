// A push button with a caption and a base colour, drawn, or with the PELLARIN or RESET artwork
// from the shared image slots. It reports a click through onClick and touches nothing else.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class ModernButton : public juce::Component
{
public:
    enum ImageStyle { drawnLook = 0, pellarinImages = 1, resetImages = 2 };

    explicit ModernButton (const juce::String& caption);

    /** Stores the flag, points the cursor (hand when enabled) and repaints. */
    void setEnabledState (bool shouldBeEnabled);

    const juce::String caption;
    juce::Colour baseColour { 0xff00d4ff };
    int imageStyle = drawnLook;
    bool hovered = false;
    bool pressed = false;
    bool enabled = true;
    std::function<void()> onClick;

    /** The face colour of the drawn look for the current state. */
    juce::Colour faceColour() const;

    void paint (juce::Graphics& g) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent& event) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModernButton)
};
