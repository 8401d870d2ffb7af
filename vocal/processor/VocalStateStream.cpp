// Byte layout of the vocal plug-in's state: the version-11 writer and the reader of versions 6 to
// 11 and of the bare equaliser curve. Project files and presets come from other people, so the
// reader trusts nothing: it reads only inside the given bytes, allocates no more than it was given,
// and hands on every value clamped to what its setter accepts (a value that is not a finite number
// is refused and takes the fallback's value: the live setting when a processor loads the state).
#include "VocalStateStream.h"

#include "vocal/processor/dynamics/Compressor.h"
#include "vocal/processor/dynamics/NoiseGate.h"
#include "vocal/processor/effects/TempoDelay.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
//==============================================================================
class ByteWriter
{
public:
    // Reserving fixedSize plus the reverb state's size up front means a matching estimate fills
    // the buffer without regrowing; a wrong estimate only costs extra reallocations, never wrong
    // bytes.
    explicit ByteWriter (std::size_t expectedSize) { out.reserve (expectedSize); }

    // Writes the low byte first whatever the host's byte order, the order ByteReader::u32
    // assembles; casting to unsigned first keeps the shifts well defined, so -1 becomes FF FF FF
    // FF and 11 becomes 0B 00 00 00.
    void i32 (int value)
    {
        const auto bits = static_cast<std::uint32_t> (value);
        out.push_back (static_cast<std::uint8_t> (bits));
        out.push_back (static_cast<std::uint8_t> (bits >> 8));
        out.push_back (static_cast<std::uint8_t> (bits >> 16));
        out.push_back (static_cast<std::uint8_t> (bits >> 24));
    }

    // The float's bit pattern goes out unchanged through the integer writer (1.0f is 0x3F800000,
    // bytes 00 00 80 3F), so NaN and infinity are stored as they are; refusing them is left to
    // bounded on the reading side.
    void f32 (float value)
    {
        std::uint32_t bits = 0;
        std::memcpy (&bits, &value, sizeof (bits));
        i32 (static_cast<int> (bits));
    }

    // Stores exactly 1 or 0, though ByteReader::byte takes any nonzero byte as true.
    void byte (bool value) { out.push_back (value ? 1 : 0); }

    // A null pointer or zero size appends nothing, so an empty reverb state leaves only its length
    // field in the stream.
    void bytes (const void* data, std::size_t size)
    {
        const auto* first = static_cast<const std::uint8_t*> (data);
        if (first != nullptr && size > 0)
            out.insert (out.end(), first, first + size);
    }

    // Defined after writeTrailer so the trailer's layout lives in one place beside readTrailer.
    void trailer (const std::vector<std::pair<juce::String, float>>& values);

    // Replaces whatever destination held with a copy of the finished bytes.
    void moveTo (juce::MemoryBlock& destination) const { destination.replaceAll (out.data(), out.size()); }

private:
    // The stream so far, in the exact order the readers consume it.
    std::vector<std::uint8_t> out;
};

//==============================================================================
// Reads little-endian values; a value that does not fit in the bytes left consumes them and
// reads as 0 (or false), as the format has always treated a stream cut inside a block.
class ByteReader
{
public:
    // A null pointer is treated as an empty stream whatever size claims, so no read ever
    // dereferences it.
    ByteReader (const void* data, std::size_t size) noexcept
        : bytes (static_cast<const std::uint8_t*> (data)), total (data != nullptr ? size : 0)
    {
    }

    // Every step that moves position keeps it at or below total, so this is the one end test and
    // remaining() below can never wrap around.
    bool atEnd() const noexcept           { return position >= total; }
    std::size_t remaining() const noexcept { return total - position; }

    std::uint32_t u32() noexcept
    {
        // With fewer than four bytes left (say three), the reader jumps to the end and returns 0,
        // so the caller's next atEnd check stops the read instead of a later field starting
        // mid-value.
        if (remaining() < 4)
        {
            position = total;
            return 0;
        }

        const auto* p = bytes + position;
        position += 4;
        return static_cast<std::uint32_t> (p[0]) | (static_cast<std::uint32_t> (p[1]) << 8)
             | (static_cast<std::uint32_t> (p[2]) << 16) | (static_cast<std::uint32_t> (p[3]) << 24);
    }

    // The unsigned bits are reinterpreted as a signed count or index, so a stored FF FF FF FF
    // reads as -1; callers clamp or test the sign.
    int i32() noexcept { return static_cast<int> (u32()); }

    // A cut value has bits 0 and so reads as 0.0f, which is finite: bounded clamps it into range
    // rather than taking the fallback, e.g. a compressor ratio cut short becomes
    // Compressor::minRatio.
    float f32() noexcept
    {
        const auto bits = u32();
        float value = 0.0f;
        std::memcpy (&value, &bits, sizeof (value));
        return value;
    }

    // At the end this returns false without moving, so a switch read past the end is simply off.
    bool byte() noexcept
    {
        if (atEnd())
            return false;

        return bytes[position++] != 0;
    }

    // Clamped to what is left, so skipping 22 bytes of a 10-byte remainder ends the stream rather
    // than overrunning it.
    void skip (std::size_t count) noexcept { position += std::min (count, remaining()); }

    // Copies at most count bytes, never more than the stream still holds.
    void copyInto (juce::MemoryBlock& target, std::size_t count)
    {
        // A claimed length of 1,000,000 with 200 bytes left copies 200 and ends the stream, so the
        // target never grows past the input.
        const auto available = std::min (count, remaining());
        target.replaceAll (bytes + position, available);
        position += available;
    }

    // Lets readLegacyCurve take the four bytes already read as a version and read them again as
    // the curve's first point.
    void rewind() noexcept { position = 0; }

    /** The bytes not read yet, without consuming them. */
    const std::uint8_t* rest() const noexcept { return bytes + position; }

private:
    // Not owned; the caller's buffer must outlive the reader.
    const std::uint8_t* bytes;
    std::size_t total;
    std::size_t position = 0;
};

//==============================================================================
// Clamped to lo..hi; a value that is not a finite number takes the fallback.
float bounded (float value, float lo, float hi, float fallback) noexcept
{
    // Tested first because the clamp alone would not catch these: +infinity would end at hi and
    // NaN, failing both comparisons, would come out as lo.
    if (! std::isfinite (value))
        return fallback;

    // For example a range of -60 to 0 turns 12.5 into 0 and -80 into -60.
    return std::min (hi, std::max (lo, value));
}

// Integers have no NaN, so there is no fallback: every stored value is pulled to the nearest end,
// e.g. an LFO type of 7 becomes 1.
int bounded (int value, int lo, int hi) noexcept
{
    return std::min (hi, std::max (lo, value));
}

// Ranges of the setters (or, where a setter stores what it is given, of the parameter that feeds
// it): a stored value outside them would silence the chain or trip a filter design.
namespace range
{
    // The band gain range also bounds the equaliser's input gain and brightness in readEqualiser.
    constexpr float bandGainLo = MatchEq::minGainDb, bandGainHi = MatchEq::maxGainDb;
    // The band frequency range also bounds the de-esser's band edges and frequency.
    constexpr float frequencyLo = MatchEq::minBandFrequency, frequencyHi = MatchEq::maxBandFrequency;
    constexpr float qLo = 0.1f, qHi = 20.0f;
    constexpr float lowCutLo = MatchEq::minLowCutHz, lowCutHi = MatchEq::maxLowCutHz;
    // Shared by both compressors and the de-esser; the gate has its own range from NoiseGate.
    constexpr float thresholdLo = -60.0f, thresholdHi = 0.0f;
    // Only for the bare curve, whose points are level differences in dB.
    constexpr float curveLo = -100.0f, curveHi = 100.0f;
}

// Seventeen bytes per band (three floats, the type, the switch), in the order write emits them;
// each float falls back to the same field of the fallback band.
MatchEqBand readBand (ByteReader& in, const MatchEqBand& fallback)
{
    MatchEqBand band;
    band.frequency = bounded (in.f32(), range::frequencyLo, range::frequencyHi, fallback.frequency);
    band.gain = bounded (in.f32(), range::bandGainLo, range::bandGainHi, fallback.gain);
    band.q = bounded (in.f32(), range::qLo, range::qHi, fallback.q);

    // The filter design treats any unknown type as a peaking band; say so in the settings.
    const int type = in.i32();
    band.type = (type >= MatchEqBand::lowShelf && type <= MatchEqBand::highShelf) ? type : MatchEqBand::peaking;
    band.enabled = in.byte();
    return band;
}

// Same order as write: input gain, brightness, low-cut switch, low-cut frequency.
void readEqualiser (ByteReader& in, VocalStateSnapshot& s, const VocalStateSnapshot& d)
{
    s.eqInputGainDb = bounded (in.f32(), range::bandGainLo, range::bandGainHi, d.eqInputGainDb);
    s.eqBrightnessDb = bounded (in.f32(), range::bandGainLo, range::bandGainHi, d.eqBrightnessDb);
    s.lowCutEnabled = in.byte();
    s.lowCutHz = bounded (in.f32(), range::lowCutLo, range::lowCutHi, d.lowCutHz);
}

// Called once for the pre-compressor and once for the main compressor; each takes six floats and a
// switch, 25 bytes, so their order in the stream must match write's loop.
void readCompressor (ByteReader& in, VocalStateSnapshot::CompressorFields& c, const VocalStateSnapshot::CompressorFields& d)
{
    c.thresholdDb = bounded (in.f32(), range::thresholdLo, range::thresholdHi, d.thresholdDb);
    c.ratio = bounded (in.f32(), Compressor::minRatio, Compressor::maxRatio, d.ratio);
    c.attackMs = bounded (in.f32(), Compressor::minAttackMs, Compressor::maxAttackMs, d.attackMs);
    c.releaseMs = bounded (in.f32(), Compressor::minReleaseMs, Compressor::maxReleaseMs, d.releaseMs);
    c.inputGainDb = bounded (in.f32(), Compressor::minInputGainDb, Compressor::maxInputGainDb, d.inputGainDb);
    c.makeupGainDb = bounded (in.f32(), Compressor::minMakeupGainDb, Compressor::maxMakeupGainDb, d.makeupGainDb);
    c.enabled = in.byte();
}

// Each frequency is clamped on its own to the band frequency range.
void readDeEsser (ByteReader& in, VocalStateSnapshot& s, const VocalStateSnapshot& d)
{
    s.deEsserBandLowerHz = bounded (in.f32(), range::frequencyLo, range::frequencyHi, d.deEsserBandLowerHz);
    s.deEsserBandUpperHz = bounded (in.f32(), range::frequencyLo, range::frequencyHi, d.deEsserBandUpperHz);
    s.deEsserFrequencyHz = bounded (in.f32(), range::frequencyLo, range::frequencyHi, d.deEsserFrequencyHz);
    s.deEsserThresholdDb = bounded (in.f32(), range::thresholdLo, range::thresholdHi, d.deEsserThresholdDb);
    s.deEsserFrequencyShown = in.byte();
    s.deEsserOwnEnabled = in.byte();
}

// The chain's four block switches; as plain bytes they need no fallback.
void readFlags (ByteReader& in, VocalStateSnapshot& s)
{
    s.preCompEnabled = in.byte();
    s.eqEnabled = in.byte();
    s.deEsserEnabled = in.byte();
    s.compEnabled = in.byte();
}

// The sidechain switch sits between the release time and the filter frequencies; reading in any
// other order would shift every later field.
void readGate (ByteReader& in, VocalStateSnapshot& s, const VocalStateSnapshot& d)
{
    s.gateThresholdDb = bounded (in.f32(), NoiseGate::minThresholdDb, NoiseGate::maxThresholdDb, d.gateThresholdDb);
    s.gateRangeDb = bounded (in.f32(), NoiseGate::lowestRangeDb, NoiseGate::maxRangeDb, d.gateRangeDb);
    s.gateRatio = bounded (in.f32(), NoiseGate::minRatio, NoiseGate::maxRatio, d.gateRatio);
    s.gateAttackMs = bounded (in.f32(), NoiseGate::minAttackMs, NoiseGate::maxAttackMs, d.gateAttackMs);
    s.gateHoldMs = bounded (in.f32(), NoiseGate::minHoldMs, NoiseGate::maxHoldMs, d.gateHoldMs);
    s.gateReleaseMs = bounded (in.f32(), NoiseGate::minReleaseMs, NoiseGate::maxReleaseMs, d.gateReleaseMs);
    s.gateSidechainFilter = in.byte();
    s.gateHighPassHz = bounded (in.f32(), NoiseGate::minHighPassHz, NoiseGate::maxHighPassHz, d.gateHighPassHz);
    s.gateLowPassHz = bounded (in.f32(), NoiseGate::minLowPassHz, NoiseGate::maxLowPassHz, d.gateLowPassHz);
    s.gateAutoThreshold = in.byte();
    s.gateEnabled = in.byte();
}

void readReverbState (ByteReader& in, VocalStateReading& r)
{
    // The length is only a claim: what is copied is bounded by the bytes that are really there.
    const int length = in.i32();

    // Zero or a negative length (any claim of 2^31 bytes or more reads as negative) copies
    // nothing, leaves hasReverbState false and the reverb state untouched; the four length bytes
    // are consumed either way.
    if (length > 0)
    {
        r.hasReverbState = true;
        in.copyInto (r.values.reverbState, static_cast<std::size_t> (length));
    }
}

void readDelay (ByteReader& in, VocalStateReading& r, const VocalStateSnapshot& d, bool oldNoteNumbering, bool withSensitivity)
{
    auto& s = r.values;
    s.delayEnabled = in.byte();
    s.delayAutoMode = in.byte();

    const int stored = in.i32();
    // Old numbering is converted before the clamp, so a version-8 value of 5 becomes index 3, and
    // any result outside 0..numNoteValues-1 is pulled to the nearest end.
    s.delayNoteIndex = bounded (oldNoteNumbering ? VocalStateStream::noteIndexFromOldNumbering (stored) : stored,
                                0, TempoDelay::numNoteValues - 1);

    s.delayLevel = bounded (in.f32(), 0.0f, 1.0f, d.delayLevel);
    // Feedback is held at or below 0.7, below the 1.0 allowed for level and mix.
    s.delayFeedback = bounded (in.f32(), 0.0f, 0.7f, d.delayFeedback);
    s.delayMix = bounded (in.f32(), 0.0f, 1.0f, d.delayMix);
    // Set even if the stream ended inside the block; the missing values then read as 0 and are
    // clamped like stored ones.
    r.hasDelay = true;

    // Only the main path passes true; the version-6 layout has no sensitivity field, so
    // hasDelaySensitivity stays false for it.
    if (withSensitivity)
    {
        s.delaySensitivity = bounded (in.f32(), 0.0f, 1.0f, d.delaySensitivity);
        r.hasDelaySensitivity = true;
    }
}

void readAirSettings (ByteReader& in, VocalStateReading& r, const VocalStateSnapshot& d)
{
    auto& s = r.values;
    s.airTargetDb = bounded (in.f32(), -40.0f, 0.0f, d.airTargetDb);
    s.airSensitivity = bounded (in.f32(), 0.0f, 1.0f, d.airSensitivity);
    // A negative stored maximum is taken by its size, so -6 becomes 6 dB; NaN stays NaN under abs
    // and takes the fallback.
    s.airMaxCompensationDb = bounded (std::abs (in.f32()), 0.0f, 24.0f, d.airMaxCompensationDb);
    r.hasAirSettings = true;
}

void readModulator (ByteReader& in, VocalStateSnapshot& s, const VocalStateSnapshot& d)
{
    s.modulatorEnabled = in.byte();
    s.modulatorRate = bounded (in.f32(), 0.01f, 10.0f, d.modulatorRate);
    s.modulatorDepth = bounded (in.f32(), 0.0f, 30.0f, d.modulatorDepth);
    s.modulatorDelay = bounded (in.f32(), 0.0f, 20.0f, d.modulatorDelay);
    s.modulatorFeedback = bounded (in.f32(), 0.0f, 100.0f, d.modulatorFeedback);
    s.modulatorCrossMix = bounded (in.f32(), 0.0f, 100.0f, d.modulatorCrossMix);
    s.modulatorMix = bounded (in.f32(), 0.0f, 100.0f, d.modulatorMix);
    s.modulatorOutputDb = bounded (in.f32(), -24.0f, 0.0f, d.modulatorOutputDb);
    s.modulatorPhase = bounded (in.f32(), 0.0f, 360.0f, d.modulatorPhase);
    // Only two LFO shapes exist, so anything but 0 or 1 is pulled to the nearest of them.
    s.modulatorLfoType = bounded (in.i32(), 0, 1);
    s.modulatorTape = in.byte();
    s.modulatorFeedbackInvert = in.byte();
    s.modulatorMixInvert = in.byte();
}

void readBeatGate (ByteReader& in, VocalStateSnapshot& s, const VocalStateSnapshot& d)
{
    s.beatGateEnabled = in.byte();
    // Four divisions, indices 0 to 3.
    s.beatGateDivision = bounded (in.i32(), 0, 3);
    s.beatGateMix = bounded (in.f32(), 0.0f, 1.0f, d.beatGateMix);

    // The number of steps comes from the snapshot's array, and each step falls back to its own
    // counterpart in the fallback.
    for (size_t step = 0; step < s.beatGateSteps.size(); ++step)
        s.beatGateSteps[step] = bounded (in.f32(), 0.0f, 1.0f, d.beatGateSteps[step]);
}

//==============================================================================
// The blocks every version starts with, up to the reverb switch. Each block is read only when
// the stream has not ended before it; a block cut short reads its missing values as 0. False
// when the stream ended before the reverb switch.
bool readLeadingBlocks (ByteReader& in, VocalStateReading& r, const VocalStateSnapshot& d)
{
    auto& s = r.values;

    // bandsRead counts bands begun, so a stream that ends halfway through band 2 still reports 2
    // (its missing values read as 0) and then returns false at the top of the next pass.
    for (size_t b = 0; b < s.bands.size(); ++b)
    {
        if (in.atEnd())
            return false;
        s.bands[b] = readBand (in, d.bands[b]);
        r.bandsRead = static_cast<int> (b) + 1;
    }

    // The end is tested only at block boundaries; a block the stream cuts into is still read and
    // marked present.
    if (in.atEnd()) return false;
    readEqualiser (in, s, d);
    r.hasEqualiser = true;

    if (in.atEnd()) return false;
    readCompressor (in, s.preCompressor, d.preCompressor);
    r.hasPreCompressor = true;

    if (in.atEnd()) return false;
    readCompressor (in, s.compressor, d.compressor);
    r.hasCompressor = true;

    if (in.atEnd()) return false;
    readDeEsser (in, s, d);
    r.hasDeEsser = true;

    if (in.atEnd()) return false;
    readFlags (in, s);
    r.hasFlags = true;

    if (in.atEnd()) return false;
    readGate (in, s, d);
    r.hasGate = true;

    if (in.atEnd()) return false;
    s.reverbEnabled = in.byte();
    r.hasReverbFlag = true;
    // True only here, once the reverb switch itself has been read.
    return true;
}

// Declared ahead because readMainPath hands the bytes after the beat gate to it.
bool readTrailer (const std::uint8_t* data, std::size_t size, std::vector<std::pair<juce::String, float>>& values);

// Versions 8 and up take this path, each field gated by its has-flag; a version above 11 is read
// with the version-11 layout, and unknown bytes after it go to the trailer check.
void readMainPath (ByteReader& in, VocalStateReading& r, const VocalStateSnapshot& d)
{
    auto& s = r.values;

    if (! readLeadingBlocks (in, r, d))
        return;
    // No end test is needed here: an ended stream reads a length of 0, which copies nothing.
    readReverbState (in, r);

    if (in.atEnd()) return;
    // Only version 8 stored the delay note in the old numbering; 9 and later store the index
    // itself.
    readDelay (in, r, d, r.version == 8, true);

    if (in.atEnd()) return;
    s.airEnabled = in.byte();
    r.hasAirEnabled = true;
    readAirSettings (in, r, d);

    if (in.atEnd()) return;
    // Editor size and mode are read without bounds here, unlike the audio values.
    s.editorWidth = in.i32();
    s.editorHeight = in.i32();
    r.hasEditorSize = true;

    if (in.atEnd()) return;
    s.miniMode = in.i32();
    r.hasMiniMode = true;

    if (r.version >= 10)
    {
        if (in.atEnd()) return;
        readModulator (in, s, d);
        r.hasModulator = true;
    }

    if (r.version >= 11)
    {
        if (in.atEnd()) return;
        readBeatGate (in, s, d);
        r.hasBeatGate = true;

        // The trailer is checked in place from the unread bytes; nothing after it is consumed or
        // needed.
        if (! in.atEnd())
            r.hasTrailer = readTrailer (in.rest(), in.remaining(), s.trailerValues);
    }
}

// Versions 6 and 7 stop after the air settings: no delay sensitivity, editor size, mode, modulator
// or beat gate, and the delay note is always in the old numbering.
void readVersion6Path (ByteReader& in, VocalStateReading& r, const VocalStateSnapshot& d)
{
    auto& s = r.values;

    if (! readLeadingBlocks (in, r, d))
        return;

    if (in.atEnd()) return;
    readReverbState (in, r);

    if (in.atEnd()) return;
    readDelay (in, r, d, true, false);

    if (in.atEnd()) return;
    s.airEnabled = in.byte();
    r.hasAirEnabled = true;

    if (in.atEnd()) return;
    readAirSettings (in, r, d);
}

//==============================================================================
std::uint32_t fnv1a (const std::uint8_t* data, std::size_t size) noexcept
{
    // Standard 32-bit FNV-1a with its usual offset basis and prime, applied to every byte from the
    // magic to the end of the last entry.
    std::uint32_t hash = 2166136261u;
    for (std::size_t i = 0; i < size; ++i)
        hash = (hash ^ data[i]) * 16777619u;
    return hash;
}

// Reads four bytes unchecked; every caller has confirmed that four bytes are left.
std::uint32_t u32At (const std::uint8_t* p) noexcept
{
    return static_cast<std::uint32_t> (p[0]) | (static_cast<std::uint32_t> (p[1]) << 8)
         | (static_cast<std::uint32_t> (p[2]) << 16) | (static_cast<std::uint32_t> (p[3]) << 24);
}

// Only ASCII letters, digits, underscore, dot and hash; the writer holds IDs to the same set, so
// anything else means damaged bytes.
bool isTrailerIdCharacter (std::uint8_t c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '#';
}

// The trailer after the last field, checked whole before anything of it is handed on: a stream
// cut inside it, a wrong count, a bad ID, a value that is no finite number or a checksum that
// does not match leaves `values` untouched. Bytes after the checksum are not ours and are ignored.
bool readTrailer (const std::uint8_t* data, std::size_t size, std::vector<std::pair<juce::String, float>>& values)
{
    // The count is read at offset 4, right after the magic, so headerSize and that offset agree
    // only while the magic is four bytes long.
    constexpr std::size_t headerSize = sizeof (VocalStateStream::trailerMagic) + 4;
    // Room for the header and the checksum is the least a trailer can take, which is exactly a
    // trailer with zero entries.
    if (size < headerSize + 4 || std::memcmp (data, VocalStateStream::trailerMagic, sizeof (VocalStateStream::trailerMagic)) != 0)
        return false;

    // With 30 bytes after the header, at most 5 entries pass the check below, which keeps the
    // reserve that follows bounded by the input.
    const auto count = static_cast<std::size_t> (u32At (data + 4));
    // Every entry takes at least six bytes, so the count cannot ask for more than was given.
    if (count > VocalStateStream::maxTrailerEntries || count > (size - headerSize) / 6)
        return false;

    std::vector<std::pair<juce::String, float>> read;
    read.reserve (count);
    std::size_t position = headerSize;

    for (std::size_t entry = 0; entry < count; ++entry)
    {
        if (position >= size)
            return false;

        // The ID length is one byte, so at most 255; the test below also makes sure the ID and its
        // four value bytes lie inside the given bytes.
        const std::size_t idLength = data[position++];
        if (idLength == 0 || idLength > VocalStateStream::maxTrailerIdLength || size - position < idLength + 4)
            return false;

        for (std::size_t i = 0; i < idLength; ++i)
            if (! isTrailerIdCharacter (data[position + i]))
                return false;

        // Built only from bytes already checked against the ASCII set, so the text cannot carry
        // anything else.
        juce::String id (reinterpret_cast<const char*> (data + position), idLength);
        position += idLength;

        const auto bits = u32At (data + position);
        position += 4;
        float value = 0.0f;
        std::memcpy (&value, &bits, sizeof (value));
        // A single non-finite value refuses the whole trailer, unlike the blocks, where one bad
        // value just takes its fallback.
        if (! std::isfinite (value))
            return false;

        read.emplace_back (std::move (id), value);
    }

    // The checksum covers the magic through the last entry; anything after the checksum is left
    // alone.
    if (size - position < 4 || u32At (data + position) != fnv1a (data, position))
        return false;

    // Replaced only once everything has passed, so a refused trailer leaves the caller's values as
    // they were.
    values = std::move (read);
    return true;
}

// Entries that would fail readTrailer are dropped rather than written, and past maxTrailerEntries
// the later ones are dropped too, so the count written always matches the entries that follow.
void writeTrailer (const std::vector<std::pair<juce::String, float>>& values, std::vector<std::uint8_t>& out)
{
    const auto start = out.size();
    out.insert (out.end(), std::begin (VocalStateStream::trailerMagic), std::end (VocalStateStream::trailerMagic));

    auto putU32 = [&out] (std::uint32_t bits)
    {
        for (int shift = 0; shift < 32; shift += 8)
            out.push_back (static_cast<std::uint8_t> (bits >> shift));
    };

    std::vector<const std::pair<juce::String, float>*> written;
    for (const auto& entry : values)
    {
        const auto length = entry.first.getNumBytesAsUTF8();
        bool valid = length > 0 && length <= VocalStateStream::maxTrailerIdLength && std::isfinite (entry.second);
        // The < 128 test comes before the cast: U+0161 would otherwise be cut to 0x61, an allowed
        // 'a', and the ID's byte length would no longer match the checked characters.
        for (auto c = entry.first.getCharPointer(); valid && ! c.isEmpty(); ++c)
            valid = *c < 128 && isTrailerIdCharacter (static_cast<std::uint8_t> (*c));
        if (valid && written.size() < VocalStateStream::maxTrailerEntries)
            written.push_back (&entry);
    }

    putU32 (static_cast<std::uint32_t> (written.size()));
    for (const auto* entry : written)
    {
        // Fits in the single byte readTrailer reads, since the filter above held the length to
        // maxTrailerIdLength.
        out.push_back (static_cast<std::uint8_t> (entry->first.getNumBytesAsUTF8()));
        const auto* text = entry->first.toRawUTF8();
        out.insert (out.end(), text, text + entry->first.getNumBytesAsUTF8());

        std::uint32_t bits = 0;
        std::memcpy (&bits, &entry->second, sizeof (bits));
        putU32 (bits);
    }

    // Hashes from this trailer's own magic, not from the start of the stream, matching
    // readTrailer, which is handed a pointer to the magic.
    putU32 (fnv1a (out.data() + start, out.size() - start));
}

void readLegacyCurve (ByteReader& in, VocalStateReading& r)
{
    // Starts over from the first byte, so a stream sent here after its version was read loses
    // nothing.
    in.rewind();
    r.legacyCurve.fill (0.0f);

    // A level difference never leaves ±100 dB; anything else in an old curve counts as flat.
    for (size_t point = 0; point < r.legacyCurve.size() && ! in.atEnd(); ++point)
        r.legacyCurve[point] = bounded (in.f32(), range::curveLo, range::curveHi, 0.0f);
}

// Appends to the same buffer the other fields went into.
void ByteWriter::trailer (const std::vector<std::pair<juce::String, float>>& values)
{
    writeTrailer (values, out);
}
} // namespace

//==============================================================================
int VocalStateStream::noteIndexFromOldNumbering (int stored) noexcept
{
    // Values up to 1 give 0, 2 to 8 shift down by two to 0 to 6, and 9 or more give 3; for example
    // 5 gives 3 and 9 gives 3.
    if (stored <= 1)
        return 0;

    const int shifted = stored - 2;
    return shifted >= 7 ? 3 : shifted;
}

//==============================================================================
void VocalStateStream::write (const VocalStateSnapshot& s, juce::MemoryBlock& destination)
{
    // The fixed part plus the reverb state is the usual size; the trailer, when present, can still
    // grow the buffer.
    ByteWriter out (fixedSize + s.reverbState.getSize());

    // Always the current version, so the reader takes the main path with every block present.
    out.i32 (currentVersion);

    for (const auto& band : s.bands)
    {
        out.f32 (band.frequency);
        out.f32 (band.gain);
        out.f32 (band.q);
        out.i32 (band.type);
        out.byte (band.enabled);
    }

    out.f32 (s.eqInputGainDb);
    out.f32 (s.eqBrightnessDb);
    out.byte (s.lowCutEnabled);
    out.f32 (s.lowCutHz);

    for (const auto* c : { &s.preCompressor, &s.compressor })
    {
        out.f32 (c->thresholdDb);
        out.f32 (c->ratio);
        out.f32 (c->attackMs);
        out.f32 (c->releaseMs);
        out.f32 (c->inputGainDb);
        out.f32 (c->makeupGainDb);
        out.byte (c->enabled);
    }

    out.f32 (s.deEsserBandLowerHz);
    out.f32 (s.deEsserBandUpperHz);
    out.f32 (s.deEsserFrequencyHz);
    out.f32 (s.deEsserThresholdDb);
    out.byte (s.deEsserFrequencyShown);
    out.byte (s.deEsserOwnEnabled);

    out.byte (s.preCompEnabled);
    out.byte (s.eqEnabled);
    out.byte (s.deEsserEnabled);
    out.byte (s.compEnabled);

    out.f32 (s.gateThresholdDb);
    out.f32 (s.gateRangeDb);
    out.f32 (s.gateRatio);
    out.f32 (s.gateAttackMs);
    out.f32 (s.gateHoldMs);
    out.f32 (s.gateReleaseMs);
    out.byte (s.gateSidechainFilter);
    out.f32 (s.gateHighPassHz);
    out.f32 (s.gateLowPassHz);
    out.byte (s.gateAutoThreshold);
    out.byte (s.gateEnabled);

    out.byte (s.reverbEnabled);
    // The length field is a signed 32-bit value, so a larger reverb state would be cut to the
    // first 2^31 - 1 bytes, and the length written always matches the bytes that follow.
    const auto reverbSize = std::min (s.reverbState.getSize(), static_cast<std::size_t> (std::numeric_limits<int>::max()));
    out.i32 (static_cast<int> (reverbSize));
    out.bytes (s.reverbState.getData(), reverbSize);

    out.byte (s.delayEnabled);
    out.byte (s.delayAutoMode);
    // Stored as the index itself; readDelay converts from the old numbering only for version 8.
    out.i32 (s.delayNoteIndex);
    out.f32 (s.delayLevel);
    out.f32 (s.delayFeedback);
    out.f32 (s.delayMix);
    // Always written now; readVersion6Path knows that layout had no such field.
    out.f32 (s.delaySensitivity);

    out.byte (s.airEnabled);
    out.f32 (s.airTargetDb);
    out.f32 (s.airSensitivity);
    out.f32 (s.airMaxCompensationDb);

    // Written as plain integers; readMainPath reads them back without bounds.
    out.i32 (s.editorWidth);
    out.i32 (s.editorHeight);
    out.i32 (s.miniMode);

    out.byte (s.modulatorEnabled);
    out.f32 (s.modulatorRate);
    out.f32 (s.modulatorDepth);
    out.f32 (s.modulatorDelay);
    out.f32 (s.modulatorFeedback);
    out.f32 (s.modulatorCrossMix);
    out.f32 (s.modulatorMix);
    out.f32 (s.modulatorOutputDb);
    out.f32 (s.modulatorPhase);
    out.i32 (s.modulatorLfoType);
    out.byte (s.modulatorTape);
    out.byte (s.modulatorFeedbackInvert);
    out.byte (s.modulatorMixInvert);

    out.byte (s.beatGateEnabled);
    out.i32 (s.beatGateDivision);
    out.f32 (s.beatGateMix);

    for (const auto step : s.beatGateSteps)
        out.f32 (step);

    // An empty list writes no trailer, so the stream ends after the beat gate; a non-empty list
    // whose entries all fail the filter still writes a trailer with a count of zero.
    if (! s.trailerValues.empty())
        out.trailer (s.trailerValues);

    out.moveTo (destination);
}

// Convenience form that returns a new block instead of filling one.
juce::MemoryBlock VocalStateStream::write (const VocalStateSnapshot& snapshot)
{
    juce::MemoryBlock block;
    write (snapshot, block);
    return block;
}

VocalStateReading VocalStateStream::read (const void* data, std::size_t sizeInBytes, const VocalStateSnapshot& fallback)
{
    ByteReader in (data, sizeInBytes);
    VocalStateReading reading;

    // Fewer than four bytes cannot hold a version, so they are taken as a bare curve, which then
    // reads a single zero point and stays flat.
    if (in.remaining() < 4)
    {
        reading.form = VocalStateReading::Form::legacyCurve;
        readLegacyCurve (in, reading);
        return reading;
    }

    // Read as signed, so a stored version above 2^31 - 1 is negative and falls to the bare-curve
    // branch.
    reading.version = in.i32();

    // 8, 9, 10, 11 and anything above share the main path, which gates the modulator and beat gate
    // on the version.
    if (reading.version >= 8)
    {
        reading.form = VocalStateReading::Form::main;
        readMainPath (in, reading, fallback);
    }
    else if (reading.version == 6 || reading.version == 7)
    {
        // Version 7 put two bytes and five 4-byte values in front of the version-6 layout.
        if (reading.version == 7)
            in.skip (22);

        // After the skip, version 7 is read exactly as version 6.
        reading.form = VocalStateReading::Form::version6;
        readVersion6Path (in, reading, fallback);
    }
    else
    {
        // Any other version, such as 5 or a negative number, is read as a bare curve:
        // readLegacyCurve rewinds, so these four bytes become the curve's first point.
        reading.form = VocalStateReading::Form::legacyCurve;
        readLegacyCurve (in, reading);
    }

    return reading;
}
