// The PRE-AMP switch of the control panel: the switch artwork (or a drawn pill) and the label of
// the current language.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class PreampButton : public juce::Component
{
public:
    PreampButton();

    bool state = true;
    std::function<void (bool)> onToggle;

    void paint (juce::Graphics& g) override;
    void mouseUp (const juce::MouseEvent& event) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PreampButton)
};
