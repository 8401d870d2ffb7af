/*
 * Maps a stored reference record to the analysis types and parses a binary record field by field
 * in one fixed order. RecordReader never stops mid-way: reading past the end gives zeros, empty
 * texts and false flags. readPresetBinary therefore judges the record only at the end, from the
 * magic, the version, any text damage and the two validity flags.
 */
#include "ReferencePreset.h"

#include "platform/PlatformFiles.h"
#include "platform/Utf8Text.h"

namespace melisorn
{
// Every band starts at -60 dB, and createdMs is stamped with the wall clock at construction.
ReferencePreset::ReferencePreset() : createdMs (veltrane::platform::wallClockMs())
{
    levels.fill (-60.0f);
}

BandProfile ReferencePreset::toBandProfile() const
{
    BandProfile profile;
    profile.levels = levels;
    profile.overallLevel = overallLevel;
    profile.valid = bandValid;
    // The analysis name wins over the display name whenever the record has one.
    profile.name = analysisName.isNotEmpty() ? analysisName : name;
    return profile;
}

DynamicsStats ReferencePreset::toDynamicsStats() const
{
    DynamicsStats stats;
    stats.p10 = p10;
    stats.p90 = p90;
    stats.mean = mean;
    stats.range = range;
    stats.lowCutHz = lowCutHz;
    stats.lowBandActive = lowBandActive;
    stats.valid = statsValid;
    return stats;
}

namespace
{
    // Reads little-endian fields; past the end numbers read 0, texts empty and flags false. A text
    // that is not valid UTF-8 reads empty and marks the record as damaged.
    class RecordReader
    {
    public:
        RecordReader (const juce::MemoryBlock& b) : data (static_cast<const juce::uint8*> (b.getData())), size (b.getSize()) {}

        bool has (size_t n) const noexcept { return position + n <= size; }

        template <typename T>
        T number()
        {
            T value {};
            if (has (sizeof (T)))
                std::memcpy (&value, data + position, sizeof (T));
            // position is clamped to size, so every read past the end stays at the end and returns
            // a zero value.
            position = juce::jmin (size, position + sizeof (T));
            return value;
        }

        bool flag() { return number<juce::uint8>() != 0; }

        float level()
        {
            const auto value = number<float>();
            // Non-finite stored levels become -60, the same default the record itself uses.
            return std::isfinite (value) ? value : -60.0f;
        }

        juce::String text()
        {
            const auto start = position;
            while (position < size && data[position] != 0)
                ++position;
            const auto length = position - start;
            // A text ends at a zero byte or at the end of the data; the zero is skipped only when
            // it is present.
            if (position < size)
                ++position; // the terminating zero
            auto checked = veltrane::platform::textFromUtf8 (data + start, length);
            if (! checked.has_value())
            {
                damaged = true;
                return {};
            }
            return *checked;
        }

        bool damaged = false;

    private:
        const juce::uint8* data;
        size_t size;
        size_t position = 0;
    };
}

bool readPresetBinary (const juce::MemoryBlock& block, ReferencePreset& preset)
{
    if (block.getSize() < 8)
        return false;

    RecordReader reader (block);
    const auto magic = reader.number<juce::uint32>();
    if (magic != 0x4f525052u) // "RPRO" read little-endian
        return false;

    const bool haveVersion = reader.has (4);
    const auto version = reader.number<juce::int32>();
    if (haveVersion && version > 200)
        return false;

    ReferencePreset result;
    // createdMs is taken from the caller's preset rather than from the record; the record's own
    // time is read and dropped below.
    result.createdMs = preset.createdMs;
    result.name = reader.text();
    result.voice = reader.text();
    result.style = reader.text();
    result.description = reader.text();
    result.sourceFile = reader.text();
    reader.number<juce::int64>(); // creation time of the record: not used
    result.bandValid = reader.flag();
    result.analysisName = reader.text();
    result.overallLevel = reader.level();
    for (auto& level : result.levels)
        level = reader.level();
    result.statsValid = reader.flag();
    result.p10 = reader.level();
    result.p90 = reader.level();
    result.mean = reader.level();
    result.range = reader.level();
    result.lowCutHz = reader.level();
    result.lowBandActive = reader.flag();

    // A profile whose texts are not what its maker wrote is not used at all.
    if (reader.damaged || ! (result.bandValid && result.statsValid))
        return false;

    // preset is written only on success, so any failure leaves it as it was.
    preset = result;
    return true;
}

} // namespace melisorn
