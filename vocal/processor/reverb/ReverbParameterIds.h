// The internal reverb's parameter IDs, defined once so that the processor, the presets, the
// panels and the tests all spell them the same way.
#pragma once

namespace ReverbParameterIds
{
inline constexpr const char* lowPreDelay   = "lowPreDelay";
inline constexpr const char* lowGain       = "lowGain";
inline constexpr const char* lowRoomSize   = "lowRoomSize";
inline constexpr const char* lowDiffusion  = "lowDiffusion";
inline constexpr const char* lowDecay      = "lowDecay";
inline constexpr const char* lowER         = "lowER";
inline constexpr const char* lowWidth      = "lowWidth";
inline constexpr const char* lowBoost      = "lowBoost";
inline constexpr const char* highPreDelay  = "highPreDelay";
inline constexpr const char* highGain      = "highGain";
inline constexpr const char* highRoomSize  = "highRoomSize";
inline constexpr const char* highDiffusion = "highDiffusion";
inline constexpr const char* highDecay     = "highDecay";
inline constexpr const char* highER        = "highER";
inline constexpr const char* highWidth     = "highWidth";
inline constexpr const char* highDamping   = "highDamping";
inline constexpr const char* bpm           = "bpm";
inline constexpr const char* bpmSync       = "bpmSync";
inline constexpr const char* crossoverFreq = "crossoverFreq";
inline constexpr const char* eq1Freq       = "eq1Freq";
inline constexpr const char* eq1Gain       = "eq1Gain";
inline constexpr const char* eq1Q          = "eq1Q";
inline constexpr const char* eq2Freq       = "eq2Freq";
inline constexpr const char* eq2Gain       = "eq2Gain";
inline constexpr const char* eq2Q          = "eq2Q";
inline constexpr const char* eq3Freq       = "eq3Freq";
inline constexpr const char* eq3Gain       = "eq3Gain";
inline constexpr const char* eq3Q          = "eq3Q";
inline constexpr const char* masterVolume  = "masterVolume";
inline constexpr const char* dryWet        = "dryWet";

/** Every ID in the order the parameters are created. */
inline constexpr const char* all[] = {
    lowPreDelay, lowGain, lowRoomSize, lowDiffusion, lowDecay, lowER, lowWidth, lowBoost,
    highPreDelay, highGain, highRoomSize, highDiffusion, highDecay, highER, highWidth, highDamping,
    bpm, bpmSync, crossoverFreq,
    eq1Freq, eq1Gain, eq1Q, eq2Freq, eq2Gain, eq2Q, eq3Freq, eq3Gain, eq3Q,
    masterVolume, dryWet
};

inline constexpr int count = (int) (sizeof (all) / sizeof (all[0]));

/** The wet share every preset load ends with, in percent. */
inline constexpr float presetDryWet = 35.0f;
} // namespace ReverbParameterIds
