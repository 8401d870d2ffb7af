// The string IDs of Tessarel's host parameters (also the child names in its saved state).
#pragma once

namespace TessarelParameterIds
{
// Each ID string here spells its constant's name, but only the string reaches hosts and saved
// states, so renaming a constant is harmless while changing a string breaks the match with states
// saved earlier.
inline constexpr const char* duckerEnabled = "duckerEnabled";
inline constexpr const char* duckAmount = "duckAmount";
inline constexpr const char* duckThreshold = "duckThreshold";
inline constexpr const char* duckRatio = "duckRatio";
inline constexpr const char* duckAttack = "duckAttack";
inline constexpr const char* duckRelease = "duckRelease";
// These five-entry arrays share one band index from 0 to 4: entry 2 gives "band3Duck",
// "band3Enabled" and the name "Mid". An index of 5 or more reads past the end.
inline constexpr const char* bandDuck[5] = { "band1Duck", "band2Duck", "band3Duck", "band4Duck", "band5Duck" };
inline constexpr const char* bandEnabled[5] = { "band1Enabled", "band2Enabled", "band3Enabled", "band4Enabled", "band5Enabled" };
// The entries here carry spaces and hyphens, unlike the other IDs, and follow the same band order
// as the two arrays above.
inline constexpr const char* bandNames[5] = { "Low", "Low-Mid", "Mid", "High-Mid", "High" };
inline constexpr const char* imagerEnabled = "imagerEnabled";
inline constexpr const char* imagerAuto = "imagerAuto";
inline constexpr const char* imagerWidth = "imagerWidth";
inline constexpr const char* imagerMaxWidth = "imagerMaxWidth";
inline constexpr const char* imagerMinWidth = "imagerMinWidth";
inline constexpr const char* imagerThreshold = "imagerThreshold";
inline constexpr const char* bassMonoEnabled = "bassMonoEnabled";
inline constexpr const char* bassMonoFreq = "bassMonoFreq";
inline constexpr const char* tempoMode = "tempoMode";
inline constexpr const char* manualBpm = "manualBpm";
inline constexpr const char* bypass = "bypass";
inline constexpr const char* outputGain = "outputGain";
inline constexpr const char* autoGainEnabled = "autoGainEnabled";

/** The state type of the parameter tree: the root tag of the saved state. */
inline constexpr const char* stateType = "TessarelParams";
} // namespace TessarelParameterIds
