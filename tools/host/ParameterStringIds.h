// The string IDs of a JUCE plug-in's parameters, found again from the outside. JUCE's VST3 wrapper
// shows a host only a 31-bit hash of each string ID (vst3ParameterIdFor), which --set also takes
// as a string ID; the IDs themselves are literals in the plug-in's library. They are looked for
// among its NUL-terminated identifiers; for IDs made at run time from a literal and a number
// ("eqBand" and 7) among those followed by 0 to 99; and among the tails of longer literals.
#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <set>

namespace veltrane::host
{
/** The string ID found for each of `vst3Ids` that has exactly one candidate; the others are
    missing from the result (another plug-in's IDs, or IDs made in another way). */
std::map<juce::uint32, juce::String> findParameterStringIds (const juce::File& bundle, const std::set<juce::uint32>& vst3Ids);

} // namespace veltrane::host
