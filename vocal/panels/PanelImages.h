// The editor's shared artwork as the effect panels' widgets ask for it. A slot is empty while no
// editor has loaded it; every widget then draws its own fallback look.
#pragma once

#include <juce_graphics/juce_graphics.h>

enum class PanelImage
{
    knobFirst,      // "knob_png", drawn by the compressor and de-esser knobs
    knobSecond,     // "knob_png" again, drawn by the gate knobs
    reverbKnob,     // "reverb_png"
    doubleKnob,     // "doubleknob_png"
    toggleOn,       // "toggle_on_png"
    toggleOff       // "toggle_off_png"
};

/** Message thread. An invalid image when the slot is empty. */
juce::Image getPanelImage (PanelImage which);
