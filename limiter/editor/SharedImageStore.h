// The limiter's widget pictures (toggle on, toggle off, knob), decoded once per process and kept
// until the process ends, so every limiter window shares them and closing one never takes them
// from another. Guarded by a mutex that is held only to copy a handle or fill an empty slot.
#pragma once

#include "beat/widgets/CompanionPictures.h"

#include <functional>
#include <mutex>

class SharedImageStore : public CompanionPictureSource
{
public:
    using Decoder = std::function<juce::Image()>;

    static SharedImageStore& instance();

    /** Fills the slots that are still empty; the decoders run only for those. */
    void loadMissing (const Decoder& toggleOn, const Decoder& toggleOff, const Decoder& knob);

    /** The limiter has no centre picture: asking for it gives an empty image. */
    juce::Image get (CompanionPicture picture) const override;

    /** How many pictures this process has decoded so far (to see that they are shared). */
    int getNumDecodes() const;

private:
    SharedImageStore() = default;

    mutable std::mutex mutex;
    juce::Image toggleOn, toggleOff, knob;
    int decodes = 0;
};
