// The plain framed background every effect panel of the vocal editor sits on.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace PanelFrame
{
/** Rounded panel face (0xff1a1a1e, outline 0xff2d2d32) with the title in the top-left corner. */
void draw (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& title);
}
