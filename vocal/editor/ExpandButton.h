// The chevron button that switches the editor between its normal and expanded layouts.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class ExpandButton : public juce::Component
{
public:
    ExpandButton();

    bool expanded = false;
    bool hovered = false;
    std::function<void (bool)> onToggle;

    void paint (juce::Graphics& g) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent& event) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ExpandButton)
};
