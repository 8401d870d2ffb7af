// A vocal's spectral fingerprint: its level in the 29 graphic bands and overall, in dB.
#pragma once

#include "GraphicBands.h"

#include <juce_core/juce_core.h>

namespace melisorn
{
struct BandProfile
{
    BandProfile() { levels.fill (-60.0f); }

    std::array<float, numGraphicBands> levels;  // dB, -60 when nothing was analysed
    float overallLevel = -60.0f;                // RMS of the whole signal, dB
    bool valid = false;                         // only an analysis sets this
    juce::String name;                          // display name of the material
};

} // namespace melisorn
