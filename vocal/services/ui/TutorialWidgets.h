// The small parts of the interactive tour: the "User Manual" button that starts it, the VI / EN
// switch of the tour's language, and the layer that darkens the editor around the controls a step
// is about.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace melisorn
{
/** The editor's "User Manual" button. */
class TutorialButton : public juce::Component
{
public:
    TutorialButton();

    std::function<void()> onClick;
    bool hover = false;

    void paint (juce::Graphics& g) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent& event) override;
};

/** The tour's language: VI (Vietnamese) or EN. */
class LanguageToggleButton : public juce::Component
{
public:
    LanguageToggleButton();

    /** Called with true for Vietnamese. */
    std::function<void (bool)> onToggle;
    bool viSelected = true;
    bool hover = false;

    void paint (juce::Graphics& g) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent& event) override;
};

/** Darkens everything except rounded holes around the target rectangles, each with a glowing
    frame. Never takes a click: the tour decides where clicks go. */
class TutorialHighlightOverlay : public juce::Component
{
public:
    TutorialHighlightOverlay();

    std::vector<juce::Rectangle<int>> targetRects;

    void paint (juce::Graphics& g) override;
};

} // namespace melisorn
