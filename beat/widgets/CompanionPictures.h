// Where the companions' widgets find their optional pictures. Each plug-in keeps its own
// process-wide slots; a widget asks for a picture at paint time and draws its own look when the
// slot is empty.
#pragma once

#include <juce_graphics/juce_graphics.h>

enum class CompanionPicture
{
    toggleOn,
    toggleOff,
    toggleCentre,
    knob
};

class CompanionPictureSource
{
public:
    virtual ~CompanionPictureSource() = default;

    /** A handle to the picture, or an invalid image when its slot is empty. Message thread. */
    virtual juce::Image get (CompanionPicture picture) const = 0;
};
