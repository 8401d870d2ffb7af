/*
 * Builds the analysis record from a band profile and dynamics statistics, then lays it out as one
 * fixed sequence of fields after the name and hands the bytes to the platform's atomic file
 * replacement.
 */
#include "AnalysisProfile.h"

#include "platform/PlatformFiles.h"

namespace melisorn
{
AnalysisProfile::AnalysisProfile() : createdMs (veltrane::platform::wallClockMs())
{
    // -60 dB is BandProfile's value for nothing analysed. The levels keep it until setAnalysis
    // copies real ones.
    levels.fill (-60.0f);
}

// Copies only the analysis fields. The name, sampleRate, sampleCount and the trailing fields keep
// whatever they already hold.
void AnalysisProfile::setAnalysis (const BandProfile& profile, const DynamicsStats& stats)
{
    levels = profile.levels;
    overallLevel = profile.overallLevel;
    valid = profile.valid;
    p10 = stats.p10;
    p90 = stats.p90;
    mean = stats.mean;
    range = stats.range;
    lowCutHz = stats.lowCutHz;
    lowBandActive = stats.lowBandActive;
    statsValid = stats.valid;
}

juce::MemoryBlock AnalysisProfile::toBytes() const
{
    juce::MemoryOutputStream out (256);
    out.write ("ZELQ", 4);
    out.writeInt (100);
    // The name's UTF-8 bytes end with a zero byte so a reader can find where the fixed-size fields
    // begin.
    out.write (name.toRawUTF8(), name.getNumBytesAsUTF8());
    out.writeByte (0);
    out.writeInt64 (createdMs);
    out.writeDouble (sampleRate);
    out.writeInt (sampleCount);
    out.writeByte (valid ? 1 : 0);
    out.writeFloat (overallLevel);
    // All 29 band levels in band order, 116 bytes.
    for (auto level : levels)
        out.writeFloat (level);
    out.writeByte (statsValid ? 1 : 0);
    out.writeFloat (p10);
    out.writeFloat (p90);
    out.writeFloat (mean);
    out.writeFloat (range);
    out.writeFloat (lowCutHz);
    out.writeByte (lowBandActive ? 1 : 0);
    // The flag comes before the two values, unlike the member order. This order, with the fields
    // above, gives 181 bytes plus the name.
    out.writeByte (trailingFlag ? 1 : 0);
    out.writeFloat (trailingValue1);
    out.writeFloat (trailingValue2);
    return out.getMemoryBlock();
}

bool AnalysisProfile::writeToFile (const juce::File& file) const
{
    const auto bytes = toBytes();
    return veltrane::platform::replaceFileAtomically (file.getFullPathName().toStdString(), bytes.getData(), bytes.getSize());
}

} // namespace melisorn
