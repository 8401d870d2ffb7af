// What the drums say about the level of the beat, measured on a profile of two slow beats (a
// GrooveProfile cycle): whether kick and snare alternate beat by beat at the slow level or at the
// level twice as fast, whether the fast level's extra beats carry anything, how evenly the hats
// or ride strike the fast beats, and whether the kick falls on the fast beats' sixteenths.
#pragma once

#include "beat/tempo/GrooveProfile.h"

struct BeatLevelEvidence
{
    int beatPhase = 0;            // the bin of the slow beats (0 .. binsPerBeat - 1)
    float slowBackbeat = 0.0f;    // -2 .. 2: snare on every other slow beat, kick on the others
    float fastBackbeat = 0.0f;    // the same at twice the tempo
    float offbeatShare = 0.0f;    // what falls on the slow beats' half-beats against the beats
    float drumSalience = 0.0f;    // kick and snare on the fast beats, in their bands' mean rise
    float fastPulse = 0.0f;       // 0 .. 1: hats or ride on every fast beat alike (the weakest
                                  // fast beat's hit against their mean)

    float onBeatShare = 0.0f;     // 0 .. 1: kick and snare within a bin or two of the two beats
    float kickSyncopation = 0.0f; // the kick's strongest hit on the fast beats' sixteenths against
                                  // its strongest on their eighths

    static BeatLevelEvidence measure (const GrooveProfile::Cycle& cycle);
};
