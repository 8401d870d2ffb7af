// Test support for the vocal state: an independent little-endian builder of streams of every
// version, a snapshot with a distinct in-range value in every field, the table of stored numbers
// with their offsets and ranges, and a field-by-field comparison.
#pragma once

#include "vocal/processor/VocalStateStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace statetest
{
using Bytes = std::vector<std::uint8_t>;

// Appends values to a growing byte vector in little-endian order without going through the writer
// under test, so a layout mismatch in either one shows up as a byte difference. Each method
// returns the builder, so calls chain in stream order.
struct StreamBuilder
{
    // The stream so far; buildStream returns it by value once every block is appended.
    Bytes bytes;

    // Writes the two's-complement bits low byte first, so 1 goes out as 01 00 00 00 and -1 as FF
    // FF FF FF.
    StreamBuilder& i32 (int value)
    {
        const auto bits = static_cast<std::uint32_t> (value);
        // Shifts of 0, 8, 16 and 24 take each byte in turn, and the cast to uint8_t keeps only the
        // low eight bits.
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back (static_cast<std::uint8_t> (bits >> shift));
        return *this;
    }

    // Stores the float's IEEE bit pattern, so NaN, infinity and -0 are written exactly; 1.0f goes
    // out as 00 00 80 3F.
    StreamBuilder& f32 (float value)
    {
        std::uint32_t bits = 0;
        // memcpy moves the bits without the aliasing a pointer cast would need.
        std::memcpy (&bits, &value, 4);
        return i32 (static_cast<int> (bits));
    }

    // A switch takes a single byte, 1 or 0; the reader also takes any other non-zero byte as on.
    StreamBuilder& byte (bool value)
    {
        bytes.push_back (value ? 1 : 0);
        return *this;
    }

    // Copies size bytes verbatim and adds no length of its own. The reverb state relies on the
    // caller writing its i32 length first.
    StreamBuilder& raw (const void* data, size_t size)
    {
        const auto* p = static_cast<const std::uint8_t*> (data);
        bytes.insert (bytes.end(), p, p + size);
        return *this;
    }
};

// Turns a juce::MemoryBlock from the writer into Bytes, so it compares directly with a built
// stream.
inline Bytes toBytes (const juce::MemoryBlock& block)
{
    const auto* p = static_cast<const std::uint8_t*> (block.getData());
    return Bytes (p, p + block.getSize());
}

// Assembles four little-endian bytes back into float bits. at() throws std::out_of_range rather
// than reading past a short vector.
inline float f32At (const Bytes& b, size_t offset)
{
    std::uint32_t bits = (std::uint32_t) b.at (offset) | ((std::uint32_t) b.at (offset + 1) << 8)
                       | ((std::uint32_t) b.at (offset + 2) << 16) | ((std::uint32_t) b.at (offset + 3) << 24);
    float value = 0.0f;
    std::memcpy (&value, &bits, 4);
    return value;
}

// Uses the same byte assembly as f32At, but returns the bits as an int rather than as float bits.
inline int i32At (const Bytes& b, size_t offset)
{
    return (int) ((std::uint32_t) b.at (offset) | ((std::uint32_t) b.at (offset + 1) << 8)
                  | ((std::uint32_t) b.at (offset + 2) << 16) | ((std::uint32_t) b.at (offset + 3) << 24));
}

// Overwrites four bytes in place and leaves the stream's length unchanged. A test can plant NaN,
// infinity or 1e30 in one field and leave the rest as written.
inline void putF32 (Bytes& b, size_t offset, float value)
{
    std::uint32_t bits = 0;
    std::memcpy (&bits, &value, 4);
    for (size_t i = 0; i < 4; ++i)
        b.at (offset + i) = (std::uint8_t) (bits >> (8 * i));
}

// The integer counterpart of putF32. Converting to uint32_t first keeps the shifts well defined
// for negative values such as INT_MIN.
inline void putI32 (Bytes& b, size_t offset, int value)
{
    for (size_t i = 0; i < 4; ++i)
        b.at (offset + i) = (std::uint8_t) ((std::uint32_t) value >> (8 * i));
}

/** A stream of the given version (6 to 11) holding the snapshot's values, laid out as each version
    had it. The delay note index is written as given (older versions number it differently). */
inline Bytes buildStream (const VocalStateSnapshot& s, int version)
{
    StreamBuilder out;
    // The version comes first, because the reader picks the stream's form from these four bytes.
    out.i32 (version);

    // Version 7 carries 22 extra bytes (two bytes and five i32) before the bands. The reader skips
    // them, so their contents don't matter, but they shift every later field by 22 in this version
    // only.
    if (version == 7)
    {
        out.byte (true).byte (false);
        for (int i = 0; i < 5; ++i)
            out.i32 (0x55555555);
    }

    // Each band is 17 bytes: frequency, gain, q, an i32 type and a switch. The six bands fill
    // offsets 4 to 105.
    for (const auto& band : s.bands)
        out.f32 (band.frequency).f32 (band.gain).f32 (band.q).i32 (band.type).byte (band.enabled);

    // Outside version 7 these land at 106 and 110, with the low-cut switch at 114 and its
    // frequency at 115.
    out.f32 (s.eqInputGainDb).f32 (s.eqBrightnessDb).byte (s.lowCutEnabled).f32 (s.lowCutHz);

    // Pre-compressor, then compressor, at 25 bytes each (six floats and a switch), starting at 119
    // and 144.
    for (const auto* c : { &s.preCompressor, &s.compressor })
        out.f32 (c->thresholdDb).f32 (c->ratio).f32 (c->attackMs).f32 (c->releaseMs)
           .f32 (c->inputGainDb).f32 (c->makeupGainDb).byte (c->enabled);

    // The de-esser runs from 169 to 186, and the four section switches then take 187 to 190.
    out.f32 (s.deEsserBandLowerHz).f32 (s.deEsserBandUpperHz).f32 (s.deEsserFrequencyHz).f32 (s.deEsserThresholdDb)
       .byte (s.deEsserFrequencyShown).byte (s.deEsserOwnEnabled);
    out.byte (s.preCompEnabled).byte (s.eqEnabled).byte (s.deEsserEnabled).byte (s.compEnabled);

    // The gate spans 191 to 225. Its side-chain switch at 215 pushes the high-pass to 216 and the
    // low-pass to 220.
    out.f32 (s.gateThresholdDb).f32 (s.gateRangeDb).f32 (s.gateRatio).f32 (s.gateAttackMs).f32 (s.gateHoldMs)
       .f32 (s.gateReleaseMs).byte (s.gateSidechainFilter).f32 (s.gateHighPassHz).f32 (s.gateLowPassHz)
       .byte (s.gateAutoThreshold).byte (s.gateEnabled);

    // Reverb switch at 226, length at 227, then the raw bytes from 231. Every later offset moves
    // by the length, which is why the offset tables count from e.
    out.byte (s.reverbEnabled).i32 ((int) s.reverbState.getSize()).raw (s.reverbState.getData(), s.reverbState.getSize());

    // The note index goes out untranslated, so a stream of version 8 or lower carries it in
    // whatever numbering the caller chose.
    out.byte (s.delayEnabled).byte (s.delayAutoMode).i32 (s.delayNoteIndex).f32 (s.delayLevel).f32 (s.delayFeedback).f32 (s.delayMix);
    // Sensitivity, editor size and mini mode arrive with version 8. Streams of versions 6 and 7
    // end after the air block.
    if (version >= 8)
        out.f32 (s.delaySensitivity);

    // Air block: a switch, then the target, sensitivity and maximum compensation floats.
    out.byte (s.airEnabled).f32 (s.airTargetDb).f32 (s.airSensitivity).f32 (s.airMaxCompensationDb);

    if (version >= 8)
        out.i32 (s.editorWidth).i32 (s.editorHeight).i32 (s.miniMode);

    // The modulator block is 40 bytes (a switch, eight floats, an i32 LFO type and three switches)
    // and is written for version 10 and later.
    if (version >= 10)
        out.byte (s.modulatorEnabled).f32 (s.modulatorRate).f32 (s.modulatorDepth).f32 (s.modulatorDelay)
           .f32 (s.modulatorFeedback).f32 (s.modulatorCrossMix).f32 (s.modulatorMix).f32 (s.modulatorOutputDb)
           .f32 (s.modulatorPhase).i32 (s.modulatorLfoType).byte (s.modulatorTape).byte (s.modulatorFeedbackInvert)
           .byte (s.modulatorMixInvert);

    // The beat gate is written for version 11 and later: switch, division, mix, then 32 steps. It
    // ends 224 bytes after the delay start.
    if (version >= 11)
    {
        out.byte (s.beatGateEnabled).i32 (s.beatGateDivision).f32 (s.beatGateMix);
        for (auto step : s.beatGateSteps)
            out.f32 (step);
    }

    return out.bytes;
}

/** Every field away from its initial value, inside its range, with every switch flipped. */
inline VocalStateSnapshot distinctSnapshot (const juce::MemoryBlock& reverbState = {})
{
    VocalStateSnapshot s;
    // Six spread frequencies, with types cycling through 0 to 2, the band-type range that
    // allFieldsInRange accepts.
    const float frequencies[] = { 95.0f, 310.0f, 1200.0f, 3100.0f, 7400.0f, 14500.0f };
    const int types[] = { 2, 0, 1, 2, 0, 1 };
    // Gain runs from -7.5 to 3.75 in steps of 2.25 and q from 0.6 to 3.35, both inside
    // floatFields' ranges. Every second band is switched off.
    for (size_t b = 0; b < s.bands.size(); ++b)
    {
        s.bands[b].frequency = frequencies[b];
        s.bands[b].gain = -7.5f + 2.25f * (float) b;
        s.bands[b].q = 0.6f + 0.55f * (float) b;
        s.bands[b].type = types[b];
        s.bands[b].enabled = (b % 2) == 0;
    }

    s.eqInputGainDb = 4.5f;
    s.eqBrightnessDb = -3.25f;
    s.lowCutEnabled = false;
    s.lowCutHz = 145.0f;

    s.preCompressor = { -22.0f, 4.5f, 12.5f, 240.0f, 6.0f, -3.5f, false };
    s.compressor = { -9.5f, 7.0f, 3.25f, 95.0f, -4.0f, 2.75f, false };

    s.deEsserBandLowerHz = 4100.0f;
    s.deEsserBandUpperHz = 8200.0f;
    s.deEsserFrequencyHz = 6350.0f;
    s.deEsserThresholdDb = -27.5f;
    s.deEsserFrequencyShown = true;
    s.deEsserOwnEnabled = false;

    s.preCompEnabled = false;
    s.eqEnabled = false;
    s.deEsserEnabled = false;
    s.compEnabled = false;

    s.gateThresholdDb = -41.5f;
    s.gateRangeDb = -72.0f;
    s.gateRatio = 6.5f;
    s.gateAttackMs = 11.5f;
    s.gateHoldMs = 140.0f;
    s.gateReleaseMs = 310.0f;
    s.gateSidechainFilter = false;
    s.gateHighPassHz = 130.0f;
    s.gateLowPassHz = 11000.0f;
    s.gateAutoThreshold = false;
    s.gateEnabled = false;

    s.reverbEnabled = true;
    // An empty state by default gives the 455-byte layout that the offset tables assume.
    s.reverbState = reverbState;

    s.delayEnabled = false;
    s.delayAutoMode = false;
    // 5 sits inside the 0 to 6 note range that allFieldsInRange checks.
    s.delayNoteIndex = 5;
    s.delayLevel = 0.625f;
    s.delayFeedback = 0.3125f;
    s.delayMix = 0.4375f;
    s.delaySensitivity = 0.75f;

    s.airEnabled = true;
    s.airTargetDb = -23.5f;
    s.airSensitivity = 0.45f;
    s.airMaxCompensationDb = 9.5f;

    s.editorWidth = 1234;
    s.editorHeight = 567;
    s.miniMode = 1;

    s.modulatorEnabled = true;
    s.modulatorRate = 1.5f;
    s.modulatorDepth = 12.5f;
    s.modulatorDelay = 7.25f;
    s.modulatorFeedback = 40.0f;
    s.modulatorCrossMix = 25.0f;
    s.modulatorMix = 55.0f;
    s.modulatorOutputDb = -6.5f;
    s.modulatorPhase = 90.0f;
    s.modulatorLfoType = 0;
    s.modulatorTape = true;
    s.modulatorFeedbackInvert = false;
    s.modulatorMixInvert = true;

    s.beatGateEnabled = true;
    s.beatGateDivision = 3;
    s.beatGateMix = 0.625f;
    // The steps cycle through 0, 0.25, 0.5, 0.75 and 1.0, so step 9 is 1.0 and step 31 is 0.25.
    for (size_t step = 0; step < s.beatGateSteps.size(); ++step)
        s.beatGateSteps[step] = (float) (step % 5) * 0.25f;

    return s;
}

//==============================================================================
/** One stored number: where a version-11 stream with an empty reverb state holds it, how to reach
    it in a snapshot, and the range the reader keeps it in. */
struct FloatField
{
    std::string name;
    size_t offset;
    // Returns a reference into the snapshot, so callers need a non-const copy to read through it.
    std::function<float& (VocalStateSnapshot&)> field;
    // Inclusive bounds: a stored 1e30 is expected to read back as hi, and -1e30 as lo.
    float lo, hi;
    bool absolute = false;   // stored as its magnitude: a large negative value reads as hi
};

inline std::vector<FloatField> floatFields()
{
    // With no reverb bytes, the delay block starts where the reverb data would begin, 231 by the
    // layout. Every later offset below is relative to it.
    constexpr size_t e = VocalStateStream::reverbStateOffset;   // no reverb bytes
    std::vector<FloatField> fields;

    for (size_t b = 0; b < 6; ++b)
    {
        // Bands are 17 bytes each after the 4-byte version, so band 2 starts at 38, with its gain
        // at 42 and its q at 46.
        const auto base = 4 + 17 * b;
        const auto n = std::to_string (b);
        fields.push_back ({ "band" + n + " frequency", base, [b] (VocalStateSnapshot& s) -> float& { return s.bands[b].frequency; }, 20.0f, 20000.0f });
        fields.push_back ({ "band" + n + " gain", base + 4, [b] (VocalStateSnapshot& s) -> float& { return s.bands[b].gain; }, -18.0f, 18.0f });
        fields.push_back ({ "band" + n + " q", base + 8, [b] (VocalStateSnapshot& s) -> float& { return s.bands[b].q; }, 0.1f, 20.0f });
    }

    // Reaches a plain float member through a pointer-to-member, so one lambda shape serves every
    // ungrouped field.
    auto add = [&fields] (const char* name, size_t offset, float VocalStateSnapshot::*member, float lo, float hi, bool absolute = false)
    {
        fields.push_back ({ name, offset, [member] (VocalStateSnapshot& s) -> float& { return s.*member; }, lo, hi, absolute });
    };

    add ("eq input gain", 106, &VocalStateSnapshot::eqInputGainDb, -18.0f, 18.0f);
    add ("eq brightness", 110, &VocalStateSnapshot::eqBrightnessDb, -18.0f, 18.0f);
    add ("low-cut frequency", 115, &VocalStateSnapshot::lowCutHz, 20.0f, 500.0f);

    using C = VocalStateSnapshot::CompressorFields;
    const std::pair<const char*, C VocalStateSnapshot::*> compressors[] = { { "pre-compressor", &VocalStateSnapshot::preCompressor },
                                                                             { "compressor", &VocalStateSnapshot::compressor } };
    // Name suffix, member, lower bound and upper bound for each of the six compressor floats, in
    // their stored order.
    const std::tuple<const char*, float C::*, float, float> compressorFields[] = {
        { " threshold", &C::thresholdDb, -60.0f, 0.0f }, { " ratio", &C::ratio, 1.0f, 20.0f },
        { " attack", &C::attackMs, 0.1f, 500.0f },       { " release", &C::releaseMs, 10.0f, 2000.0f },
        { " input gain", &C::inputGainDb, -24.0f, 24.0f }, { " make-up", &C::makeupGainDb, -12.0f, 24.0f } };

    for (size_t c = 0; c < 2; ++c)
        for (size_t f = 0; f < 6; ++f)
        {
            const auto compressor = compressors[c].second;
            const auto member = std::get<1> (compressorFields[f]);
            // Each compressor takes 25 bytes and each float 4, so the second compressor's attack
            // (c = 1, f = 2) sits at 119 + 25 + 8 = 152.
            fields.push_back ({ std::string (compressors[c].first) + std::get<0> (compressorFields[f]), 119 + 25 * c + 4 * f,
                                [compressor, member] (VocalStateSnapshot& s) -> float& { return (s.*compressor).*member; },
                                std::get<2> (compressorFields[f]), std::get<3> (compressorFields[f]) });
        }

    add ("de-esser lower edge", 169, &VocalStateSnapshot::deEsserBandLowerHz, 20.0f, 20000.0f);
    add ("de-esser upper edge", 173, &VocalStateSnapshot::deEsserBandUpperHz, 20.0f, 20000.0f);
    add ("de-esser frequency", 177, &VocalStateSnapshot::deEsserFrequencyHz, 20.0f, 20000.0f);
    add ("de-esser threshold", 181, &VocalStateSnapshot::deEsserThresholdDb, -60.0f, 0.0f);

    add ("gate threshold", 191, &VocalStateSnapshot::gateThresholdDb, -60.0f, 0.0f);
    add ("gate range", 195, &VocalStateSnapshot::gateRangeDb, -100.0f, 0.0f);
    add ("gate ratio", 199, &VocalStateSnapshot::gateRatio, 1.0f, 50.0f);
    add ("gate attack", 203, &VocalStateSnapshot::gateAttackMs, 0.1f, 100.0f);
    add ("gate hold", 207, &VocalStateSnapshot::gateHoldMs, 0.0f, 500.0f);
    add ("gate release", 211, &VocalStateSnapshot::gateReleaseMs, 10.0f, 1000.0f);
    add ("gate high-pass", 216, &VocalStateSnapshot::gateHighPassHz, 20.0f, 500.0f);
    add ("gate low-pass", 220, &VocalStateSnapshot::gateLowPassHz, 2000.0f, 20000.0f);

    // The delay floats follow the two switches and the 4-byte note index at e + 2.
    add ("delay level", e + 6, &VocalStateSnapshot::delayLevel, 0.0f, 1.0f);
    add ("delay feedback", e + 10, &VocalStateSnapshot::delayFeedback, 0.0f, 0.7f);
    add ("delay mix", e + 14, &VocalStateSnapshot::delayMix, 0.0f, 1.0f);
    add ("delay sensitivity", e + 18, &VocalStateSnapshot::delaySensitivity, 0.0f, 1.0f);

    add ("air target", e + 23, &VocalStateSnapshot::airTargetDb, -40.0f, 0.0f);
    add ("air sensitivity", e + 27, &VocalStateSnapshot::airSensitivity, 0.0f, 1.0f);
    // The only field marked absolute: a stored -1e30 is expected to read back as 24, not 0.
    add ("air maximum", e + 31, &VocalStateSnapshot::airMaxCompensationDb, 0.0f, 24.0f, true);

    // The modulator floats start right after its switch at e + 47.
    add ("modulator rate", e + 48, &VocalStateSnapshot::modulatorRate, 0.01f, 10.0f);
    add ("modulator depth", e + 52, &VocalStateSnapshot::modulatorDepth, 0.0f, 30.0f);
    add ("modulator delay", e + 56, &VocalStateSnapshot::modulatorDelay, 0.0f, 20.0f);
    add ("modulator feedback", e + 60, &VocalStateSnapshot::modulatorFeedback, 0.0f, 100.0f);
    add ("modulator cross mix", e + 64, &VocalStateSnapshot::modulatorCrossMix, 0.0f, 100.0f);
    add ("modulator mix", e + 68, &VocalStateSnapshot::modulatorMix, 0.0f, 100.0f);
    add ("modulator output", e + 72, &VocalStateSnapshot::modulatorOutputDb, -24.0f, 0.0f);
    add ("modulator phase", e + 76, &VocalStateSnapshot::modulatorPhase, 0.0f, 360.0f);

    // The beat-gate mix follows its switch at e + 87 and its i32 division at e + 88.
    add ("beat gate mix", e + 92, &VocalStateSnapshot::beatGateMix, 0.0f, 1.0f);
    // 32 steps of 4 bytes each, from e + 96 up to the stream's end at e + 224.
    for (size_t step = 0; step < 32; ++step)
        fields.push_back ({ "beat gate step " + std::to_string (step), e + 96 + 4 * step,
                            [step] (VocalStateSnapshot& s) -> float& { return s.beatGateSteps[step]; }, 0.0f, 1.0f });

    return fields;
}

/** Whole numbers and switches with their offsets (empty reverb state). */
struct IntField
{
    std::string name;
    size_t offset;
    // Reads the value as an int; switches are converted to 0 or 1.
    std::function<int (const VocalStateSnapshot&)> field;
    // True for one-byte switches, false for four-byte integers; EveryFieldSitsAtItsOffset reads
    // the stream to match.
    bool isByte;
};

inline std::vector<IntField> intFields()
{
    constexpr size_t e = VocalStateStream::reverbStateOffset;
    std::vector<IntField> fields;

    for (size_t b = 0; b < 6; ++b)
    {
        // The type sits at base + 12 and the switch at base + 16, after the band's three floats.
        fields.push_back ({ "band type", 16 + 17 * b, [b] (const VocalStateSnapshot& s) { return s.bands[b].type; }, false });
        fields.push_back ({ "band enabled", 20 + 17 * b, [b] (const VocalStateSnapshot& s) { return (int) s.bands[b].enabled; }, true });
    }

    auto flag = [&fields] (const char* name, size_t offset, bool VocalStateSnapshot::*member)
    {
        fields.push_back ({ name, offset, [member] (const VocalStateSnapshot& s) { return (int) (s.*member); }, true });
    };
    auto number = [&fields] (const char* name, size_t offset, int VocalStateSnapshot::*member)
    {
        fields.push_back ({ name, offset, [member] (const VocalStateSnapshot& s) { return s.*member; }, false });
    };

    flag ("low cut on", 114, &VocalStateSnapshot::lowCutEnabled);
    // The compressor switches follow each block's six floats, at 119 + 24 and 144 + 24.
    fields.push_back ({ "pre-compressor enabled", 143, [] (const VocalStateSnapshot& s) { return (int) s.preCompressor.enabled; }, true });
    fields.push_back ({ "compressor enabled", 168, [] (const VocalStateSnapshot& s) { return (int) s.compressor.enabled; }, true });
    flag ("de-esser frequency shown", 185, &VocalStateSnapshot::deEsserFrequencyShown);
    flag ("de-esser own enabled", 186, &VocalStateSnapshot::deEsserOwnEnabled);
    flag ("preCompEnabled", 187, &VocalStateSnapshot::preCompEnabled);
    flag ("eqEnabled", 188, &VocalStateSnapshot::eqEnabled);
    flag ("deEsserEnabled", 189, &VocalStateSnapshot::deEsserEnabled);
    flag ("compEnabled", 190, &VocalStateSnapshot::compEnabled);
    flag ("gate side-chain filter", 215, &VocalStateSnapshot::gateSidechainFilter);
    flag ("gate automatic threshold", 224, &VocalStateSnapshot::gateAutoThreshold);
    flag ("gate enabled", 225, &VocalStateSnapshot::gateEnabled);
    flag ("reverbEnabled", 226, &VocalStateSnapshot::reverbEnabled);
    // From here on, offsets are relative to the delay start and move with the reverb length.
    flag ("delay enabled", e, &VocalStateSnapshot::delayEnabled);
    flag ("delay automatic", e + 1, &VocalStateSnapshot::delayAutoMode);
    number ("delay note index", e + 2, &VocalStateSnapshot::delayNoteIndex);
    flag ("air enabled", e + 22, &VocalStateSnapshot::airEnabled);
    number ("editor width", e + 35, &VocalStateSnapshot::editorWidth);
    number ("editor height", e + 39, &VocalStateSnapshot::editorHeight);
    number ("mini mode", e + 43, &VocalStateSnapshot::miniMode);
    flag ("modulatorEnabled", e + 47, &VocalStateSnapshot::modulatorEnabled);
    number ("modulator LFO type", e + 80, &VocalStateSnapshot::modulatorLfoType);
    flag ("modulator tape", e + 84, &VocalStateSnapshot::modulatorTape);
    flag ("modulator feedback invert", e + 85, &VocalStateSnapshot::modulatorFeedbackInvert);
    flag ("modulator mix invert", e + 86, &VocalStateSnapshot::modulatorMixInvert);
    flag ("beat gate enabled", e + 87, &VocalStateSnapshot::beatGateEnabled);
    number ("beat gate division", e + 88, &VocalStateSnapshot::beatGateDivision);
    return fields;
}

/** Compares every stored field; floats within tolerance (0 for exact). */
inline void expectSameFields (const VocalStateSnapshot& expected, const VocalStateSnapshot& actual, float tolerance = 0.0f,
                              const std::string& context = {})
{
    // Takes copies because the FloatField accessors need non-const references.
    auto e = expected;
    auto a = actual;

    for (const auto& f : floatFields())
    {
        // A tolerance of 0 asks for exact ==, since a round trip through the IEEE bits should
        // reproduce every float.
        if (tolerance == 0.0f)
            EXPECT_EQ (f.field (a), f.field (e)) << context << f.name;
        else
            EXPECT_NEAR (f.field (a), f.field (e), tolerance) << context << f.name;
    }

    // Whole numbers and switches are always compared exactly, whatever the tolerance.
    for (const auto& f : intFields())
        EXPECT_EQ (f.field (actual), f.field (expected)) << context << f.name;
}

/** True when every float of the snapshot lies in its range and every whole number in its own. */
inline ::testing::AssertionResult allFieldsInRange (const VocalStateSnapshot& snapshot)
{
    // Copied for the same non-const accessor reason as in expectSameFields.
    auto s = snapshot;
    for (const auto& f : floatFields())
    {
        const float v = f.field (s);
        // The test is written negated so that NaN, which fails every comparison, also counts as
        // out of range.
        if (! (v >= f.lo && v <= f.hi))
            return ::testing::AssertionFailure() << f.name << " = " << v;
    }

    // The whole-number ranges are band type 0 to 2, note 0 to 6, LFO type 0 to 1 and division 0 to
    // 3. The first value out of range ends the check with its name.
    for (const auto& band : s.bands)
        if (band.type < 0 || band.type > 2)
            return ::testing::AssertionFailure() << "band type " << band.type;

    if (s.delayNoteIndex < 0 || s.delayNoteIndex > 6)
        return ::testing::AssertionFailure() << "note index " << s.delayNoteIndex;
    if (s.modulatorLfoType < 0 || s.modulatorLfoType > 1)
        return ::testing::AssertionFailure() << "LFO type " << s.modulatorLfoType;
    if (s.beatGateDivision < 0 || s.beatGateDivision > 3)
        return ::testing::AssertionFailure() << "division " << s.beatGateDivision;

    return ::testing::AssertionSuccess();
}

// The trailer after the beat gate: magic, count, entries (length byte, ID, f32), FNV-1a checksum.
inline void appendTrailer (Bytes& stream, const std::vector<std::pair<std::string, float>>& entries)
{
    // Remembers where the magic starts, because the checksum covers the trailer from there and
    // none of the fields before it.
    const auto start = stream.size();
    stream.insert (stream.end(), { 'V', 'P', 'R', 'M' });
    auto u32 = [&stream] (std::uint32_t v)
    {
        for (int shift = 0; shift < 32; shift += 8)
            stream.push_back ((std::uint8_t) (v >> shift));
    };
    // The entry count goes out as a little-endian u32 ahead of the entries.
    u32 ((std::uint32_t) entries.size());
    for (const auto& [id, value] : entries)
    {
        // Each entry is one length byte, then the ID's characters without a terminator, then the
        // value's float bits.
        stream.push_back ((std::uint8_t) id.size());
        stream.insert (stream.end(), id.begin(), id.end());
        std::uint32_t bits = 0;
        std::memcpy (&bits, &value, sizeof (bits));
        u32 (bits);
    }
    // A 32-bit FNV-1a hash with its standard offset basis and prime, taken over the magic, count
    // and entries. The hash itself follows, little-endian.
    std::uint32_t hash = 2166136261u;
    for (size_t i = start; i < stream.size(); ++i)
        hash = (hash ^ stream[i]) * 16777619u;
    u32 (hash);
}

} // namespace statetest
