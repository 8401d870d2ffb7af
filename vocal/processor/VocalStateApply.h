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

    /** Applies what a reading holds to the live blocks, then the steps every load ends with
        (filter and envelope states cleared, the blocks' own switches from the processor flags,
        bypass from the parameter tree). Arms the output mute first. */
    static void apply (OrbelinProcessor& processor, const VocalStateReading& reading);

    /** getStateInformation: a version-11 stream of the live values. */
    static void save (OrbelinProcessor& processor, juce::MemoryBlock& destination);

    /** setStateInformation: reads and applies any stream; never fails. */
    static void load (OrbelinProcessor& processor, const void* data, int sizeInBytes);
};
