// The state's byte layout without a processor: where the writer puts every field, what the reader
// takes from each version, the bare-curve form, streams cut short, and hostile values.
#include "StateTestStreams.h"

#include <cmath>
#include <limits>

using namespace statetest;

namespace
{
// Runs the reader over a byte vector. Most tests go through this helper; one calls read directly
// to pass a null pointer.
VocalStateReading readBytes (const Bytes& bytes)
{
    return VocalStateStream::read (bytes.data(), bytes.size());
}

// The stream copies the reverb state without reading it, so any non-empty block will do. sizeof
// includes the terminating zero, and that full length shifts the later offsets.
juce::MemoryBlock someReverbBytes()
{
    const char text[] = "reverb state bytes, opaque to the stream";
    return juce::MemoryBlock (text, sizeof (text));
}
} // namespace

// A default snapshot writes version 11 in the first four bytes and an empty reverb state, giving
// 231 bytes up to the reverb data plus 224 after them.
TEST (VocalStateFormat, DefaultSnapshotWritesVersion11Of455Bytes)
{
    const auto bytes = toBytes (VocalStateStream::write (VocalStateSnapshot {}));

    ASSERT_EQ (bytes.size(), 455u);
    EXPECT_EQ (bytes[0], 0x0B);
    EXPECT_EQ (bytes[1], 0x00);
    EXPECT_EQ (bytes[2], 0x00);
    EXPECT_EQ (bytes[3], 0x00);
    EXPECT_EQ (i32At (bytes, VocalStateStream::reverbLengthOffset), 0);
}

// Checks the writer against both offset tables and against the independent builder, so the tables,
// the writer and buildStream must agree byte for byte.
TEST (VocalStateFormat, EveryFieldSitsAtItsOffset)
{
    auto snapshot = distinctSnapshot();
    const auto bytes = toBytes (VocalStateStream::write (snapshot));
    ASSERT_EQ (bytes.size(), 455u);

    for (const auto& f : floatFields())
        EXPECT_EQ (f32At (bytes, f.offset), f.field (snapshot)) << f.name << " at " << f.offset;

    for (const auto& f : intFields())
    {
        // Switches are single bytes; the other whole numbers are four.
        if (f.isByte)
            EXPECT_EQ ((int) bytes.at (f.offset), f.field (snapshot)) << f.name << " at " << f.offset;
        else
            EXPECT_EQ (i32At (bytes, f.offset), f.field (snapshot)) << f.name << " at " << f.offset;
    }

    // The independent builder lays version 11 out the same way.
    EXPECT_EQ (buildStream (snapshot, 11), bytes);
}

// An n-byte state lands at 231, after its length at 227, and pushes the delay start to 231 + n.
TEST (VocalStateFormat, ReverbStateShiftsTheLaterFieldsByItsLength)
{
    const auto reverb = someReverbBytes();
    auto snapshot = distinctSnapshot (reverb);
    const auto bytes = toBytes (VocalStateStream::write (snapshot));
    const auto length = reverb.getSize();

    ASSERT_EQ (bytes.size(), 455u + length);
    EXPECT_EQ (i32At (bytes, 227), (int) length);
    EXPECT_EQ (0, std::memcmp (bytes.data() + 231, reverb.getData(), length));

    const size_t e = 231 + length;
    EXPECT_EQ (bytes[e], 0);                                    // delay enabled (off)
    EXPECT_EQ (i32At (bytes, e + 2), 5);                        // note index
    // The last step takes the stream's final four bytes, e + 220 to e + 223.
    EXPECT_EQ (f32At (bytes, e + 96 + 4 * 31), snapshot.beatGateSteps[31]);
}

// In a version-11 round trip every block flag is set, and every field, the reverb state included,
// reads back exactly.
TEST (VocalStateFormat, Version11RoundTripsEveryField)
{
    const auto snapshot = distinctSnapshot (someReverbBytes());
    const auto reading = readBytes (toBytes (VocalStateStream::write (snapshot)));

    EXPECT_EQ (reading.form, VocalStateReading::Form::main);
    EXPECT_EQ (reading.version, 11);
    EXPECT_EQ (reading.bandsRead, 6);
    for (bool present : { reading.hasEqualiser, reading.hasPreCompressor, reading.hasCompressor, reading.hasDeEsser,
                          reading.hasFlags, reading.hasGate, reading.hasReverbFlag, reading.hasReverbState,
                          reading.hasDelay, reading.hasDelaySensitivity, reading.hasAirEnabled, reading.hasAirSettings,
                          reading.hasEditorSize, reading.hasMiniMode, reading.hasModulator, reading.hasBeatGate })
        EXPECT_TRUE (present);

    expectSameFields (snapshot, reading.values);
    EXPECT_EQ (reading.values.reverbState, snapshot.reverbState);
}

// The expected reading for one stored version: its form and whether each later block should be
// present.
struct VersionCase
{
    int version;
    VocalStateReading::Form form;
    bool sensitivity, editor, modulator, beatGate;
};

class VocalStateVersions : public ::testing::TestWithParam<VersionCase> {};

TEST_P (VocalStateVersions, ReadsTheBlocksItsVersionHas)
{
    const auto c = GetParam();
    auto snapshot = distinctSnapshot (someReverbBytes());
    // Index 4 stays 4 for versions 9 and later. Versions 6 to 8 read it in the old numbering,
    // where 4 maps to 2.
    snapshot.delayNoteIndex = 4;   // new numbering 4, old numbering 4 → 2
    const auto reading = readBytes (buildStream (snapshot, c.version));
    // Fields a version lacks must keep the snapshot's initial values.
    const VocalStateSnapshot initial;

    EXPECT_EQ (reading.form, c.form);
    EXPECT_EQ (reading.bandsRead, 6);
    EXPECT_TRUE (reading.hasGate);
    EXPECT_TRUE (reading.hasReverbState);
    EXPECT_EQ (reading.values.reverbState, snapshot.reverbState);
    EXPECT_TRUE (reading.hasDelay);
    EXPECT_TRUE (reading.hasAirSettings);
    EXPECT_EQ (reading.hasDelaySensitivity, c.sensitivity);
    EXPECT_EQ (reading.hasEditorSize, c.editor);
    EXPECT_EQ (reading.hasMiniMode, c.editor);
    EXPECT_EQ (reading.hasModulator, c.modulator);
    EXPECT_EQ (reading.hasBeatGate, c.beatGate);

    // What every version holds arrives unchanged.
    EXPECT_EQ (reading.values.bands[3].frequency, snapshot.bands[3].frequency);
    EXPECT_EQ (reading.values.gateLowPassHz, snapshot.gateLowPassHz);
    EXPECT_EQ (reading.values.delayMix, snapshot.delayMix);
    EXPECT_EQ (reading.values.airTargetDb, snapshot.airTargetDb);
    EXPECT_EQ (reading.values.airMaxCompensationDb, snapshot.airMaxCompensationDb);
    EXPECT_EQ (reading.values.delayNoteIndex, c.version <= 8 ? 2 : 4);

    EXPECT_EQ (reading.values.editorWidth, c.editor ? snapshot.editorWidth : initial.editorWidth);
    EXPECT_EQ (reading.values.modulatorRate, c.modulator ? snapshot.modulatorRate : initial.modulatorRate);
    EXPECT_EQ (reading.values.beatGateDivision, c.beatGate ? snapshot.beatGateDivision : initial.beatGateDivision);
}

// Versions 6 and 7 read in the version6 form, 8 and 9 add sensitivity and editor size, 10 adds the
// modulator and 11 the beat gate. 250 shows that a newer version is read as the full main form.
INSTANTIATE_TEST_SUITE_P (EveryVersion, VocalStateVersions,
                          ::testing::Values (VersionCase { 6, VocalStateReading::Form::version6, false, false, false, false },
                                             VersionCase { 7, VocalStateReading::Form::version6, false, false, false, false },
                                             VersionCase { 8, VocalStateReading::Form::main, true, true, false, false },
                                             VersionCase { 9, VocalStateReading::Form::main, true, true, false, false },
                                             VersionCase { 10, VocalStateReading::Form::main, true, true, true, false },
                                             VersionCase { 11, VocalStateReading::Form::main, true, true, true, true },
                                             VersionCase { 250, VocalStateReading::Form::main, true, true, true, true }),
                          [] (const auto& info) { return "version" + std::to_string (info.param.version); });

// Old numbers from 2 to 8 map by subtracting 2 (5 gives 3, 8 gives 6). Anything below 2 gives 0
// and anything above 8 gives 3, both int extremes included.
TEST (VocalStateFormat, OldNoteNumberingTable)
{
    struct Case { int stored, expected; };
    for (const auto c : { Case { -7, 0 }, Case { 0, 0 }, Case { 1, 0 }, Case { 2, 0 }, Case { 3, 1 }, Case { 5, 3 },
                          Case { 8, 6 }, Case { 9, 3 }, Case { 1000, 3 }, Case { std::numeric_limits<int>::max(), 3 },
                          Case { std::numeric_limits<int>::min(), 0 } })
        EXPECT_EQ (VocalStateStream::noteIndexFromOldNumbering (c.stored), c.expected) << c.stored;
}

// Fewer than four bytes, or no data pointer, give the legacy-curve form with every point at 0.
TEST (VocalStateFormat, EmptyAndShortStreamsAreFlatCurves)
{
    for (size_t size : { 0u, 1u, 3u })
    {
        // The 0x7f filler shows that the content of a short stream is ignored.
        const Bytes bytes (size, 0x7f);
        const auto reading = readBytes (bytes);
        EXPECT_EQ (reading.form, VocalStateReading::Form::legacyCurve) << size;
        for (auto v : reading.legacyCurve)
            EXPECT_EQ (v, 0.0f) << size;
    }

    const auto nothing = VocalStateStream::read (nullptr, 100);
    EXPECT_EQ (nothing.form, VocalStateReading::Form::legacyCurve);
}

// A version below 6 is no state at all: the whole stream is read as curve points, so the version's
// own bits become point 0.
TEST (VocalStateFormat, UnknownOldVersionIsACurveFromTheFirstByte)
{
    StreamBuilder b;
    b.i32 (3).f32 (4.5f).f32 (-2.0f);
    const auto reading = readBytes (b.bytes);

    ASSERT_EQ (reading.form, VocalStateReading::Form::legacyCurve);
    std::uint32_t bits = 0;
    std::memcpy (&bits, &reading.legacyCurve[0], 4);
    EXPECT_EQ (bits, 3u);
    EXPECT_EQ (reading.legacyCurve[1], 4.5f);
    EXPECT_EQ (reading.legacyCurve[2], -2.0f);
    EXPECT_EQ (reading.legacyCurve[3], 0.0f);
}

// Point 0 is the version's bits and points 1 to 28 come from i = 1 to 28. NaN and +infinity read
// as 0 and ±1e30 as ±100; the values after point 28 and the two trailing bytes are dropped.
TEST (VocalStateFormat, CurveTakesAtMost29ValuesAndCleansThem)
{
    StreamBuilder b;
    b.i32 (-5);   // negative versions are curves too: this is the first point
    for (int i = 1; i < 40; ++i)
        b.f32 (i == 4 ? std::numeric_limits<float>::quiet_NaN()
               : i == 5 ? std::numeric_limits<float>::infinity()
               : i == 6 ? 1.0e30f
               : i == 7 ? -1.0e30f
               : (float) i);
    b.raw ("\x01\x02", 2);
    const auto reading = readBytes (b.bytes);

    ASSERT_EQ (reading.form, VocalStateReading::Form::legacyCurve);
    EXPECT_EQ (reading.legacyCurve[4], 0.0f);
    EXPECT_EQ (reading.legacyCurve[5], 0.0f);
    EXPECT_EQ (reading.legacyCurve[6], 100.0f);
    EXPECT_EQ (reading.legacyCurve[7], -100.0f);
    EXPECT_EQ (reading.legacyCurve[28], 28.0f);

    // A value cut short by the end of the stream reads as 0.
    StreamBuilder cut;
    // Point 1 is 7.0, while point 2 has only three of its four bytes and so reads as 0.
    cut.i32 (2).f32 (7.0f).raw ("\x00\x00\x80", 3);
    const auto partial = readBytes (cut.bytes);
    EXPECT_EQ (partial.legacyCurve[1], 7.0f);
    EXPECT_EQ (partial.legacyCurve[2], 0.0f);
}

// Cuts a written stream at block boundaries to show which blocks a partial stream still applies.
// The cut lengths follow the layout offsets.
TEST (VocalStateFormat, CutStreamsStopAtTheBlockWhereTheyEnd)
{
    const auto full = toBytes (VocalStateStream::write (distinctSnapshot()));

    struct Cut { size_t length; int bands; bool gate, reverbFlag, delay, air, editor, mini, modulator, beatGate; };
    constexpr size_t e = 231;
    // 4 + 17 * 3 holds three whole bands. Then 191 ends the section switches, 226 the gate, 231
    // the reverb length, e + 22 the delay, e + 43 the editor size, e + 47 mini mode and e + 87 the
    // modulator. e + 88 holds only the beat-gate switch, yet that block counts as present.
    for (const auto c : { Cut { 4, 0, false, false, false, false, false, false, false, false },
                          Cut { 4 + 17 * 3, 3, false, false, false, false, false, false, false, false },
                          Cut { 191, 6, false, false, false, false, false, false, false, false },
                          Cut { 226, 6, true, false, false, false, false, false, false, false },
                          Cut { e, 6, true, true, false, false, false, false, false, false },
                          Cut { e + 22, 6, true, true, true, false, false, false, false, false },
                          Cut { e + 43, 6, true, true, true, true, true, false, false, false },
                          Cut { e + 47, 6, true, true, true, true, true, true, false, false },
                          Cut { e + 87, 6, true, true, true, true, true, true, true, false },
                          Cut { e + 88, 6, true, true, true, true, true, true, true, true } })
    {
        const Bytes bytes (full.begin(), full.begin() + (long) c.length);
        const auto reading = readBytes (bytes);
        const auto where = " cut at " + std::to_string (c.length);

        EXPECT_EQ (reading.form, VocalStateReading::Form::main) << where;
        EXPECT_EQ (reading.bandsRead, c.bands) << where;
        EXPECT_EQ (reading.hasGate, c.gate) << where;
        EXPECT_EQ (reading.hasReverbFlag, c.reverbFlag) << where;
        // With an empty reverb state the stored length is 0, which the reader treats as no state
        // at every cut.
        EXPECT_FALSE (reading.hasReverbState) << where;
        EXPECT_EQ (reading.hasDelay, c.delay) << where;
        EXPECT_EQ (reading.hasAirSettings, c.air) << where;
        EXPECT_EQ (reading.hasEditorSize, c.editor) << where;
        EXPECT_EQ (reading.hasMiniMode, c.mini) << where;
        EXPECT_EQ (reading.hasModulator, c.modulator) << where;
        EXPECT_EQ (reading.hasBeatGate, c.beatGate) << where;
    }

    // Cut inside the beat-gate block: the missing values read as 0 and the block still applies.
    const Bytes inside (full.begin(), full.begin() + (long) (e + 96 + 4 * 10));
    // e + 136 keeps steps 0 to 9 (step 9 is 1.0 in distinctSnapshot), so steps 10 to 31 read as 0.
    const auto reading = readBytes (inside);
    ASSERT_TRUE (reading.hasBeatGate);
    EXPECT_EQ (reading.values.beatGateSteps[9], distinctSnapshot().beatGateSteps[9]);
    EXPECT_EQ (reading.values.beatGateSteps[10], 0.0f);
    EXPECT_EQ (reading.values.beatGateSteps[31], 0.0f);

    // Cut inside the gate block: zeros, then the ranges (ratio 0 → 1, release 0 → 10 ms).
    const Bytes inGate (full.begin(), full.begin() + 199);
    // 199 ends right after the range. Ratio, release and low-pass read as 0 and are raised to
    // their lower bounds of 1, 10 and 2000, while the missing switch stays off.
    const auto gate = readBytes (inGate);
    ASSERT_TRUE (gate.hasGate);
    EXPECT_EQ (gate.values.gateRangeDb, distinctSnapshot().gateRangeDb);
    EXPECT_EQ (gate.values.gateRatio, 1.0f);
    EXPECT_EQ (gate.values.gateReleaseMs, 10.0f);
    EXPECT_EQ (gate.values.gateLowPassHz, 2000.0f);
    EXPECT_FALSE (gate.values.gateEnabled);
}

// For each float, NaN and ±infinity fall back to the field's initial value and 1e30 goes to hi.
// -1e30 goes to lo, or to hi for the magnitude-stored field.
TEST (VocalStateFormat, EveryStoredNumberIsKeptInItsRange)
{
    const auto clean = toBytes (VocalStateStream::write (VocalStateSnapshot {}));
    const VocalStateSnapshot initial;
    constexpr float inf = std::numeric_limits<float>::infinity();

    for (const auto& f : floatFields())
    {
        auto defaults = initial;
        // The initial value comes through the accessor from a non-const copy.
        const float fallback = f.field (defaults);

        struct Probe { float stored, expected; };
        for (const auto p : { Probe { std::numeric_limits<float>::quiet_NaN(), fallback }, Probe { inf, fallback },
                              Probe { -inf, fallback }, Probe { 1.0e30f, f.hi },
                              Probe { -1.0e30f, f.absolute ? f.hi : f.lo } })
        {
            // Each probe patches a fresh copy of the default stream, so earlier patches never
            // carry over.
            auto bytes = clean;
            putF32 (bytes, f.offset, p.stored);
            auto values = readBytes (bytes).values;
            EXPECT_EQ (f.field (values), p.expected) << f.name << " stored " << p.stored;
        }
    }
}

// A band type outside 0 to 2 reads as 1, while the note index, LFO type and division are clamped
// to their nearest bound. Note 9 reads as 6 here because a version-11 stream uses the new
// numbering.
TEST (VocalStateFormat, WholeNumbersAreKeptInTheirRanges)
{
    const auto clean = toBytes (VocalStateStream::write (VocalStateSnapshot {}));
    constexpr size_t e = 231;

    struct Case { size_t offset; int stored; std::function<int (const VocalStateSnapshot&)> field; int expected; };
    const Case cases[] = {
        { 16, 7, [] (const VocalStateSnapshot& s) { return s.bands[0].type; }, 1 },
        { 16 + 17 * 5, -1, [] (const VocalStateSnapshot& s) { return s.bands[5].type; }, 1 },
        { 16 + 17 * 2, 2, [] (const VocalStateSnapshot& s) { return s.bands[2].type; }, 2 },
        { e + 2, 9, [] (const VocalStateSnapshot& s) { return s.delayNoteIndex; }, 6 },
        { e + 2, -4, [] (const VocalStateSnapshot& s) { return s.delayNoteIndex; }, 0 },
        { e + 80, 5, [] (const VocalStateSnapshot& s) { return s.modulatorLfoType; }, 1 },
        { e + 80, std::numeric_limits<int>::min(), [] (const VocalStateSnapshot& s) { return s.modulatorLfoType; }, 0 },
        { e + 88, 40, [] (const VocalStateSnapshot& s) { return s.beatGateDivision; }, 3 },
        { e + 88, -2, [] (const VocalStateSnapshot& s) { return s.beatGateDivision; }, 0 },
        // The editor's values are handed on as stored; the editor fits them to its limits.
        { e + 35, -50, [] (const VocalStateSnapshot& s) { return s.editorWidth; }, -50 },
    };

    for (const auto& c : cases)
    {
        auto bytes = clean;
        putI32 (bytes, c.offset, c.stored);
        EXPECT_EQ (c.field (readBytes (bytes).values), c.expected) << "offset " << c.offset << " stored " << c.stored;
    }

    // Any non-zero byte is a true switch.
    auto bytes = clean;
    bytes[e + 84] = 0xA5;
    EXPECT_TRUE (readBytes (bytes).values.modulatorTape);
}

TEST (VocalStateFormat, ReverbLengthIsBoundedByTheBytesThatFollow)
{
    const auto clean = toBytes (VocalStateStream::write (VocalStateSnapshot {}));

    // A huge claimed length takes what the stream holds; nothing of that size is allocated.
    auto huge = clean;
    putI32 (huge, 227, std::numeric_limits<int>::max());
    const auto hugeReading = readBytes (huge);
    EXPECT_TRUE (hugeReading.hasReverbState);
    // At the maximum length the reader takes the 224 bytes after offset 231, and nothing remains
    // for the delay block.
    EXPECT_EQ (hugeReading.values.reverbState.getSize(), clean.size() - 231);
    EXPECT_FALSE (hugeReading.hasDelay);

    // Zero or negative: nothing is read, the delay block follows at once.
    for (int length : { 0, -1, std::numeric_limits<int>::min() })
    {
        auto bytes = clean;
        putI32 (bytes, 227, length);
        const auto reading = readBytes (bytes);
        EXPECT_FALSE (reading.hasReverbState) << length;
        EXPECT_TRUE (reading.hasBeatGate) << length;
    }

    // A length past the end of a short stream copies only the bytes present.
    Bytes cut (clean.begin(), clean.begin() + 231);
    // Keeps the 231 bytes up to the reverb data, adds one byte, and then claims a length of 5000.
    cut.push_back (0x3C);
    putI32 (cut, 227, 5000);
    const auto cutReading = readBytes (cut);
    EXPECT_TRUE (cutReading.hasReverbState);
    EXPECT_EQ (cutReading.values.reverbState.getSize(), 1u);
}

// Only 5 of version 7's 22 prefix bytes are present. The reader ends there with no bands rather
// than reading those bytes as band data.
TEST (VocalStateFormat, Version7SkipsItsPrefixEvenWhenCutInside)
{
    StreamBuilder b;
    b.i32 (7).raw ("\x01\x02\x03\x04\x05", 5);
    const auto reading = readBytes (b.bytes);
    EXPECT_EQ (reading.form, VocalStateReading::Form::version6);
    EXPECT_EQ (reading.bandsRead, 0);
}

//==============================================================================
namespace
{
// FNV-1a over the range from up to but not including to, the same hash appendTrailer writes.
std::uint32_t checksumOf (const Bytes& bytes, size_t from, size_t to)
{
    std::uint32_t hash = 2166136261u;
    for (size_t i = from; i < to; ++i)
        hash = (hash ^ bytes[i]) * 16777619u;
    return hash;
}

// Rewrites the trailer's checksum after a change, so that the reader's other checks are what
// refuse the damage.
void resealTrailer (Bytes& bytes, size_t trailerStart)
{
    // The checksum is the trailer's last four bytes and covers everything from the magic up to
    // them.
    putI32 (bytes, bytes.size() - 4, (int) checksumOf (bytes, trailerStart, bytes.size() - 4));
}
} // namespace

// After the last field, the trailer carries values by ID. It comes back as written; a stream
// without it reads as before; a trailer damaged in any way is dropped whole and the fields before
// it read as from a clean stream.
TEST (VocalStateFormat, TrailerRoundTripsAndIsDroppedWholeWhenDamaged)
{
    auto snapshot = distinctSnapshot (someReverbBytes());
    snapshot.trailerValues = { { "bypass", 1.0f }, { "deEsserRatio", 4.5f }, { "eqBand28", -3.25f }, { "#compKnee", 6.0f } };
    const auto bytes = toBytes (VocalStateStream::write (snapshot));
    // The trailer begins right after the 455 fixed bytes plus the reverb state's length.
    const auto trailerStart = 455 + someReverbBytes().getSize();
    ASSERT_GT (bytes.size(), trailerStart);

    const auto clean = readBytes (bytes);
    ASSERT_TRUE (clean.hasTrailer);
    EXPECT_EQ (clean.values.trailerValues, snapshot.trailerValues);
    expectSameFields (snapshot, clean.values, 0.0f, "clean ");

    // The same stream without its trailer is still a whole version-11 stream.
    const auto before = readBytes (Bytes (bytes.begin(), bytes.begin() + (long) trailerStart));
    EXPECT_FALSE (before.hasTrailer);
    EXPECT_TRUE (before.hasBeatGate);
    expectSameFields (snapshot, before.values, 0.0f, "without ");

    auto extra = bytes;
    extra.push_back (0x55);
    EXPECT_TRUE (readBytes (extra).hasTrailer) << "bytes after the trailer are not ours";

    // Magic and count take the trailer's first 8 bytes.
    const size_t firstEntry = trailerStart + 8;   // the length byte of "bypass"
    // "bypass" has 6 characters after its length byte, so its value starts 7 bytes after
    // firstEntry.
    const size_t firstValue = firstEntry + 1 + 6;
    struct Damage
    {
        const char* what;
        std::function<void (Bytes&)> apply;
    };
    // Damages that leave a checksum to match are resealed, so the rejection has to come from the
    // structural check each one names. The last two break only the checksum.
    const Damage damages[] = {
        { "cut inside the magic", [&] (Bytes& b) { b.resize (trailerStart + 3); } },
        { "cut inside an entry", [&] (Bytes& b) { b.resize (firstValue + 2); } },
        { "cut before the checksum", [] (Bytes& b) { b.resize (b.size() - 1); } },
        { "other magic", [&] (Bytes& b) { b[trailerStart + 1] = 'X'; } },
        { "count one too many", [&] (Bytes& b) { putI32 (b, trailerStart + 4, 5); resealTrailer (b, trailerStart); } },
        { "huge count", [&] (Bytes& b) { putI32 (b, trailerStart + 4, 0x7fffffff); resealTrailer (b, trailerStart); } },
        { "empty ID", [&] (Bytes& b) { b[firstEntry] = 0; resealTrailer (b, trailerStart); } },
        { "ID longer than allowed", [&] (Bytes& b) { b[firstEntry] = 200; resealTrailer (b, trailerStart); } },
        { "ID with a path character", [&] (Bytes& b) { b[firstEntry + 2] = '/'; resealTrailer (b, trailerStart); } },
        { "value NaN", [&] (Bytes& b) { putF32 (b, firstValue, std::numeric_limits<float>::quiet_NaN()); resealTrailer (b, trailerStart); } },
        { "value infinite", [&] (Bytes& b) { putF32 (b, firstValue, std::numeric_limits<float>::infinity()); resealTrailer (b, trailerStart); } },
        { "value changed without the checksum", [&] (Bytes& b) { putF32 (b, firstValue, 0.0f); } },
        { "checksum changed", [] (Bytes& b) { b.back() ^= 0x01; } },
    };

    for (const auto& damage : damages)
    {
        auto damaged = bytes;
        damage.apply (damaged);
        const auto reading = readBytes (damaged);
        EXPECT_FALSE (reading.hasTrailer) << damage.what;
        EXPECT_TRUE (reading.values.trailerValues.empty()) << damage.what;
        // Whatever happened to the trailer, the fields before it must read exactly as written.
        expectSameFields (snapshot, reading.values, 0.0f, std::string (damage.what) + ": ");
    }
}
