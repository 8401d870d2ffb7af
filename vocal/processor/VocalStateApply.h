// Moves the vocal processor's settings into a state snapshot and applies a read state back to
// the live processor: the glue between OrbelinProcessor and the byte layout of VocalStateStream.
#pragma once

#include "VocalStateStream.h"

class OrbelinProcessor;

class VocalStateApply
{
public:
    /** The live values the state stores (the delay level is the smoothed one in use). */
    static VocalStateSnapshot capture (OrbelinProcessor& processor);

    /** The defaults a state's parameter values were saved with. Earlier builds showed other
        defaults for a few parameters (VocalParameterLayout::earlierDefaults) while their blocks
        ran today's; today's states carry a mark, states without it (and parameter trees saved
        beside them) hold the earlier ones. */
    enum class SavedDefaults { today, earlier };

    /** Applies what a reading holds to the live blocks, then the steps every load ends with
        (filter and envelope states cleared, the blocks' own switches from the processor flags,
        bypass from the parameter tree). Arms the output mute first. Returns the defaults the
        reading's parameter values were saved with. */
    static SavedDefaults apply (OrbelinProcessor& processor, const VocalStateReading& reading);

    /** getStateInformation: a version-11 stream of the live values. */
    static void save (OrbelinProcessor& processor, juce::MemoryBlock& destination);

    /** setStateInformation: reads and applies any stream; never fails. */
    static SavedDefaults load (OrbelinProcessor& processor, const void* data, int sizeInBytes);

    /** A copy of the parameter tree saved beside a state (a user preset's), applied as the state's
        own parameter values are: each entry's value that is no plain finite number or lies
        outside its parameter's range is refused on its own (that parameter keeps its value), an
        earlier default is taken as its block's first setting unless `savedWith` is today's, and
        entries for no parameter are ignored. */
    static void applyParameterTree (OrbelinProcessor& processor, const juce::XmlElement& tree, SavedDefaults savedWith);
};
