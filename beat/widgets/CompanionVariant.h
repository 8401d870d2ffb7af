// The companions share their widgets; the limiter's copies differ from the beat plug-in's in a
// few details (knob dot and wheel, meter fall-back), chosen by this tag at construction.
#pragma once

enum class CompanionVariant
{
    beat,
    limiter
};
