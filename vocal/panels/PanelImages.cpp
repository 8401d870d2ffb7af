// Panel artwork lookup: the editor's shared image slots.
#include "vocal/panels/PanelImages.h"

#include "vocal/editor/SharedImages.h"

juce::Image getPanelImage (PanelImage which)
{
    using Slot = SharedImages::Slot;
    // Each kind maps to its own slot: knobFirst and knobSecond read two different slots, although
    // both name the same artwork.
    switch (which)
    {
        case PanelImage::knobFirst:  return SharedImages::get (Slot::knobA);
        case PanelImage::knobSecond: return SharedImages::get (Slot::knobB);
        case PanelImage::reverbKnob: return SharedImages::get (Slot::reverbKnob);
        case PanelImage::doubleKnob: return SharedImages::get (Slot::delayKnob);
        case PanelImage::toggleOn:   return SharedImages::get (Slot::toggleOn);
        case PanelImage::toggleOff:  return SharedImages::get (Slot::toggleOff);
    }
    // Reached only for a value outside the enum; it yields an invalid image, which widgets treat
    // as an empty slot.
    return {};
}
