// What an editor draws where, so that a test can find two drawn things that collide: every text
// drawn through FittedText (the outline of its glyphs) and every control's drawing (the outline
// of what its own paint puts on screen: knob, switch, button face, meter, box), all in the
// painted root component's coordinates and cut to what each component can show.
//
// Each component is painted on its own, so every drawing is known by the component that made
// it. A component with two or more visible children is a panel: its own fills are background,
// only its texts count. Every other component is a control. A component's texts may lie on its
// own drawing and on its ancestors', and a control may lie wholly on another's (a switch placed
// on a display); everything else that meets is a collision. Two texts must keep a pixel apart.
#pragma once

#include "vocal/editor/FittedText.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>
#include <vector>

namespace veltrane::test
{
struct DrawnItem
{
    enum class Kind { text, control };

    Kind kind = Kind::control;
    juce::Rectangle<float> area;              // root coordinates, within what the component shows
    const juce::Component* owner = nullptr;   // the component whose paint drew it
    juce::String text;                        // a text's line as drawn
};

struct Drawing
{
    std::vector<FittedText::Drawn> texts; // every fitted line, in the drawing component's coordinates
    std::vector<DrawnItem> items;
};

/** Paints `root` and every visible component inside it, one by one, and records what each drew. */
Drawing paintItems (juce::Component& root);

/** One line per pair of drawn items that collide, or of texts that touch (empty when none do). */
std::vector<std::string> overlapFaults (const Drawing& drawing);

/** A component as a failure message names it: its class and name. */
std::string describeComponent (const juce::Component* component);
} // namespace veltrane::test
