// Stand-ins for the editor shell's parts that are built separately: the online services'
// tutorial and its button. Each keeps the name, the members and the
// operations that the content and the editor use, draws a plain face, and is replaced in place by the real class
// (moved to its own file) without changes to its users.
#pragma once

#include "AboutDialog.h"
#include "ControlPanelComponent.h"
#include "DropZoneComponent.h"
#include "ModernButton.h"
#include "PreampButton.h"
#include "RecordPanelComponent.h"

#include <functional>

class OrbelinProcessor;

/** A plain framed face with a title; what every stand-in draws. */
void drawPlaceholderFace (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& title);

//==============================================================================
/** The tutorial's start button until the online services bring TutorialButton. */
class TutorialButtonPlaceholder : public juce::Component
{
public:
    TutorialButtonPlaceholder();

    std::function<void()> onClick;

    void paint (juce::Graphics& g) override;
    void mouseUp (const juce::MouseEvent& event) override;
};

/** The interactive tutorial until the online services bring InteractiveTutorial: covers the
    content while shown and may ask for the expanded layout. */
class TutorialPlaceholder : public juce::Component
{
public:
    TutorialPlaceholder() { setInterceptsMouseClicks (false, false); }

    std::function<void (bool)> onRequestExpandedLayout;
};
