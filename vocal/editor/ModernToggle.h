// The suite's captioned on/off switch. The three plug-ins share its state and mouse handling and
// each paints it its own way: a plug-in gives its editor a look-and-feel that also implements
// ModernToggle::LookAndFeelMethods, and every switch below that editor draws through it.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class ModernToggle : public juce::Component
{
public:
    /** The plug-in's paint of the switch (implemented by its look-and-feel). */
    struct LookAndFeelMethods
    {
        virtual ~LookAndFeelMethods() = default;
        virtual void drawModernToggle (juce::Graphics& g, ModernToggle& toggle) = 0;
    };

    explicit ModernToggle (const juce::String& caption = {});

    const juce::String& getCaption() const noexcept { return caption; }
    bool getState() const noexcept { return state; }

    /** Nothing when unchanged; otherwise stores the state, tells onToggle unless `silent`, and
        repaints. Owners mirroring the processor set it silently. */
    void setState (bool newState, bool silent = true);

    /** Called with the new state after a click flips the switch. */
    std::function<void (bool)> onToggle;

    void paint (juce::Graphics& g) override;
    void mouseUp (const juce::MouseEvent& event) override;

    /** The look used when the look-and-feel does not implement LookAndFeelMethods: a plain pill
        and the caption, so a switch never draws nothing. */
    static void drawFallback (juce::Graphics& g, const ModernToggle& toggle);

private:
    const juce::String caption;
    bool state = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModernToggle)
};
