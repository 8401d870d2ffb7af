// Process-wide image slots that the vocal plug-in's widgets draw with. Editors fill them from the
// embedded artwork and count themselves per group, so the images stay while any editor of the
// process is open and go when the last one closes. Widgets only read a slot at paint time and
// draw their own fallback face when it is empty. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace SharedImages
{
enum class Slot
{
    knobA, knobB, reverbKnob, delayKnob, eqFader,
    toggleOn, toggleOff,
    pellarinNormal, pellarinPressed, resetNormal, resetPressed,
    tapeStopOn, tapeStopOff, effectOn, effectOff,
    count
};

/** One use counter each; a group owns the slots listed beside it. */
enum class Group
{
    knobA,          // knobA
    knobB,          // knobB (same artwork as knob A)
    reverbKnob,     // reverbKnob
    delayKnob,      // delayKnob
    eqFader,        // eqFader
    switches,       // toggleOn, toggleOff
    actionButtons,  // pellarinNormal, pellarinPressed, resetNormal, resetPressed
    djFxButtons,    // tapeStopOn, tapeStopOff, effectOn, effectOff
    count
};

/** The image in a slot; an invalid image while the slot is empty. */
juce::Image get (Slot slot);
bool has (Slot slot);

/** Fills every empty slot of the group from the embedded artwork and counts one more user. An
    image that cannot be decoded leaves its slot empty. */
void acquire (Group group);

/** Counts one user less; at zero the group's slots are emptied. */
void release (Group group);

int getUseCount (Group group);

/** Puts an image into a slot directly (an invalid image empties it); for tools and tests that
    need a particular look without an editor. */
void setSlot (Slot slot, const juce::Image& image);

/** The embedded artwork's resource name for a slot ("knob_png", ...). */
const char* resourceNameFor (Slot slot);
} // namespace SharedImages
