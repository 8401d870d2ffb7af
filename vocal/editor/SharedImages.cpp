/*
 * Keeps one process-wide image per slot and one use counter per group, both in function-local
 * statics created on first use. acquire decodes each empty slot of a group from the embedded
 * resources and counts one more user; release counts one less and empties the group's slots once
 * the count reaches zero. slotsOf ties each group to its slots, so knobA and knobB decode the same
 * resource yet are counted and emptied apart.
 */
#include "SharedImages.h"

#include "vocal/processor/language/EmbeddedResources.h"

#include <array>
#include <vector>

namespace SharedImages
{
namespace
{
constexpr auto numSlots = (size_t) Slot::count;
constexpr auto numGroups = (size_t) Group::count;

std::array<juce::Image, numSlots>& slots()
{
    static std::array<juce::Image, numSlots> images;
    return images;
}

std::array<int, numGroups>& counters()
{
    static std::array<int, numGroups> useCounts {};
    return useCounts;
}

std::vector<Slot> slotsOf (Group group)
{
    switch (group)
    {
        case Group::knobA:         return { Slot::knobA };
        case Group::knobB:         return { Slot::knobB };
        case Group::reverbKnob:    return { Slot::reverbKnob };
        case Group::delayKnob:     return { Slot::delayKnob };
        case Group::eqFader:       return { Slot::eqFader };
        case Group::switches:      return { Slot::toggleOn, Slot::toggleOff };
        case Group::actionButtons: return { Slot::pellarinNormal, Slot::pellarinPressed, Slot::resetNormal, Slot::resetPressed };
        case Group::djFxButtons:   return { Slot::tapeStopOn, Slot::tapeStopOff, Slot::effectOn, Slot::effectOff };
        // Group::count owns no slots, so it falls through to the empty list.
        case Group::count:         break;
    }
    return {};
}

// Knobs, faders and switches go through the framework's image cache (keyed by the embedded
// bytes); the button artwork is decoded afresh for each fill.
bool usesImageCache (Group group)
{
    // Only the two button groups decode outside the image cache; every other group uses it.
    return group != Group::actionButtons && group != Group::djFxButtons;
}

juce::Image decode (Slot slot, bool throughCache)
{
    int size = 0;
    const auto* data = getNamedResource (resourceNameFor (slot), size);
    // A missing or empty resource leaves the slot invalid, which widgets treat as empty.
    if (data == nullptr || size <= 0)
        return {};

    // ImageCache::getFromMemory keys on the data's address, so a second decode of the same
    // embedded bytes can return the cached image.
    if (throughCache)
        return juce::ImageCache::getFromMemory (data, size);
    return juce::ImageFileFormat::loadFrom (data, (size_t) size);
}
} // namespace

const char* resourceNameFor (Slot slot)
{
    switch (slot)
    {
        case Slot::knobA:
        case Slot::knobB:           return "knob_png";
        case Slot::reverbKnob:      return "reverb_png";
        case Slot::delayKnob:       return "doubleknob_png";
        case Slot::eqFader:         return "eq_fader_knob_png";
        case Slot::toggleOn:        return "toggle_on_png";
        case Slot::toggleOff:       return "toggle_off_png";
        case Slot::pellarinNormal:  return "applymatch_png";
        case Slot::pellarinPressed: return "applymatchpush_png";
        case Slot::resetNormal:     return "reset_png";
        case Slot::resetPressed:    return "resetpush_png";
        case Slot::tapeStopOn:      return "button_on_png";
        case Slot::tapeStopOff:     return "button_off_png";
        case Slot::effectOn:        return "buttonfx_on_png";
        case Slot::effectOff:       return "buttonfx_off_png";
        case Slot::count:           break;
    }
    return "";
}

juce::Image get (Slot slot)
{
    // An out-of-range slot reads as an invalid image rather than indexing past the array.
    return slot < Slot::count ? slots()[(size_t) slot] : juce::Image();
}

bool has (Slot slot)
{
    return get (slot).isValid();
}

void acquire (Group group)
{
    if (group >= Group::count)
        return;

    // Only invalid slots are decoded, so an image put in with setSlot survives a later acquire.
    for (auto slot : slotsOf (group))
        if (! slots()[(size_t) slot].isValid())
            slots()[(size_t) slot] = decode (slot, usesImageCache (group));

    ++counters()[(size_t) group];
}

void release (Group group)
{
    if (group >= Group::count)
        return;

    auto& count = counters()[(size_t) group];
    // Example: two editors acquire, making the count 2; the first release makes it 1 and returns,
    // and the second makes it 0 and empties the slots.
    if (--count > 0)
        return;

    // A release with no matching acquire drives the count to -1; it is set back to 0 and the slots
    // are emptied all the same.
    count = 0;
    for (auto slot : slotsOf (group))
        slots()[(size_t) slot] = {};
}

int getUseCount (Group group)
{
    return group < Group::count ? counters()[(size_t) group] : 0;
}

void setSlot (Slot slot, const juce::Image& image)
{
    if (slot < Slot::count)
        slots()[(size_t) slot] = image;
}
} // namespace SharedImages
