// The limiter's process-wide widget pictures (see SharedImageStore.h).
#include "limiter/editor/SharedImageStore.h"

SharedImageStore& SharedImageStore::instance()
{
    // A function-local static is built on the first call and lives until the process ends, so
    // every window reaches the same slots.
    static SharedImageStore store;
    return store;
}

void SharedImageStore::loadMissing (const Decoder& decodeToggleOn, const Decoder& decodeToggleOff, const Decoder& decodeKnob)
{
    auto fill = [this] (juce::Image& slot, const Decoder& decode)
    {
        // A slot is decoded only while it is null and a decoder was given. decodes counts each
        // decoder call, so a later window that finds the slots filled leaves the count unchanged.
        if (slot.isNull() && decode)
        {
            slot = decode();
            ++decodes;
        }
    };
    {
        const std::lock_guard<std::mutex> lock (mutex);
        fill (toggleOn, decodeToggleOn);
        fill (toggleOff, decodeToggleOff);
    }
    const std::lock_guard<std::mutex> lock (mutex);
    fill (knob, decodeKnob);
}

juce::Image SharedImageStore::get (CompanionPicture picture) const
{
    const std::lock_guard<std::mutex> lock (mutex);
    switch (picture)
    {
        case CompanionPicture::toggleOn: return toggleOn;
        case CompanionPicture::toggleOff: return toggleOff;
        case CompanionPicture::knob: return knob;
        // toggleCentre, and any value the switch does not name, falls through to an empty image.
        case CompanionPicture::toggleCentre: break;
    }
    return {};
}

int SharedImageStore::getNumDecodes() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return decodes;
}
