// The record's byte layout: defaults, field offsets and byte order, reader acceptance, and the
// bytes each role's overlay may touch.
#include "link/LinkRecord.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <vector>

using namespace veltrane;

namespace
{
struct ExpectedBytes
{
    size_t offset;
    std::vector<uint8_t> bytes;
};

// Renders count bytes starting at offset as lowercase two-digit hex, each followed by a space; for
// example, the bytes 0x00 and 0xf0 give "00 f0 ". Comparing these strings makes a failing
// EXPECT_EQ print the whole run instead of a single byte. The range offset + count must lie within
// the record's bytes.
std::string hexAt (const LinkRecord::Bytes& b, size_t offset, size_t count)
{
    std::string s;
    // Holds two hex digits, the space and the terminating null that snprintf writes.
    char buffer[4];
    for (size_t i = 0; i < count; ++i)
    {
        std::snprintf (buffer, sizeof (buffer), "%02x ", b[offset + i]);
        s += buffer;
    }
    return s;
}

// Copies the expected bytes into a zeroed Bytes array so they can be rendered by hexAt in the same
// format; the vector must not be longer than the record.
std::string hexOf (const std::vector<uint8_t>& v)
{
    LinkRecord::Bytes b {};
    std::copy (v.begin(), v.end(), b.begin());
    return hexAt (b, 0, v.size());
}
}

// Only the bytes the table lists are checked; the rows jump from 56 to 72, so the second to fourth
// vocal bands (bytes 60 to 71) are not checked here.
TEST (LinkRecordLayout, DefaultRecordBytes)
{
    const auto bytes = LinkRecord().toBytes();

    const std::vector<ExpectedBytes> table {
        { 0, { '9', 'K', 'R', 'O' } },
        { 4, { 9, 0, 0, 0 } },
        { 8, { 0x00, 0x00, 0xf0, 0x42 } },   // beat BPM 120
        { 12, { 0, 0, 0, 0 } },              // phase
        { 16, { 0, 0, 0, 0 } },              // playing + padding
        { 20, { 0, 0, 0, 0, 0, 0, 0, 0 } },  // phase rate (none) and reserved
        { 28, { 0x00, 0x00, 0x70, 0xc2 } },  // music level -60
        { 32, { 0, 0, 0, 0, 0, 0, 0, 0 } },  // beat heartbeat
        { 40, { 0, 0, 0, 0 } },
        { 44, { 0, 0, 0, 0 } },
        { 48, { 0, 0, 0, 0 } },
        { 52, { 0, 0, 0, 0 } },
        { 56, { 0x00, 0x00, 0x70, 0xc2 } },  // first band -60
        { 72, { 0x00, 0x00, 0x70, 0xc2 } },  // fifth band -60
        { 76, { 0x00, 0x00, 0x70, 0xc2 } },  // vocal level -60
        { 80, { 0, 0, 0, 0 } },
        { 84, { 0, 0, 0, 0, 0, 0, 0, 0 } },
        { 92, { 0, 0, 0, 0 } },
        { 96, { 0, 0, 0, 0, 0, 0, 0, 0 } },
        { 104, { 0, 0, 0, 0 } },
        { 108, { 0, 0, 0, 0 } },              // limiter gain 0
        { 112, { 0x00, 0x00, 0x80, 0x40 } },  // 4.0
        { 116, { 1, 0, 0, 0 } },              // gain valid, padding zero
        { 120, { 0x00, 0x00, 0x70, 0xc2 } },  // -60
        { 124, { 0, 0, 0, 0 } },
        { 128, { 0, 0, 0, 0 } },
        { 132, { 0x00, 0x00, 0x30, 0xc1 } },  // -11
        { 136, { 0, 0, 0, 0 } },
        { 140, { 0, 0, 0, 0 } },
        { 144, { 0, 0, 0, 0 } },
    };

    // The offset is streamed into the message so a failure names its row.
    for (const auto& row : table)
        EXPECT_EQ (hexAt (bytes, row.offset, row.bytes.size()), hexOf (row.bytes)) << "offset " << row.offset;

    // The last row starts at 144 and is 4 bytes long, so 148 also means nothing follows the last
    // field.
    EXPECT_EQ (bytes.size(), 148u);
}

// For each field, one row sets a non-default value and checks three things: its bytes at its
// offset in little-endian order, that every other byte equals the default record's, and that the
// bytes survive a read and a rewrite.
TEST (LinkRecordLayout, EveryFieldAtItsOffsetLittleEndian)
{
    struct Row
    {
        const char* name;
        std::function<void (LinkRecord&)> set;
        ExpectedBytes expected;
    };

    // Multi-byte integers use values whose bytes all differ, so a reversed byte order cannot pass;
    // 0x0102030405060708 must appear as 08 07 06 05 04 03 02 01, and -2 as the two's complement fe
    // ff ff ff.
    const std::vector<Row> table {
        { "beatBpm", [] (LinkRecord& r) { r.beatBpm = 1.5f; }, { 8, { 0x00, 0x00, 0xc0, 0x3f } } },
        { "beatPhase", [] (LinkRecord& r) { r.beatPhase = 2.0f; }, { 12, { 0x00, 0x00, 0x00, 0x40 } } },
        { "beatPlaying", [] (LinkRecord& r) { r.beatPlaying = true; }, { 16, { 1, 0, 0, 0 } } },
        { "beatPhaseRateBpm", [] (LinkRecord& r) { r.beatPhaseRateBpm = 2.0f; }, { 20, { 0x00, 0x00, 0x00, 0x40 } } },
        { "beatReserved", [] (LinkRecord& r) { r.beatReserved = { 1, 2, 3, 4 }; }, { 24, { 1, 2, 3, 4 } } },
        { "musicLevelDb", [] (LinkRecord& r) { r.musicLevelDb = -1.0f; }, { 28, { 0x00, 0x00, 0x80, 0xbf } } },
        { "beatHeartbeatMs", [] (LinkRecord& r) { r.beatHeartbeatMs = 0x0102030405060708; }, { 32, { 8, 7, 6, 5, 4, 3, 2, 1 } } },
        { "beatAlive", [] (LinkRecord& r) { r.beatAlive = true; }, { 40, { 1, 0, 0, 0 } } },
        { "beatPhaseCorrected", [] (LinkRecord& r) { r.beatPhaseCorrected = 3.0f; }, { 44, { 0x00, 0x00, 0x40, 0x40 } } },
        { "beatDownbeat", [] (LinkRecord& r) { r.beatDownbeat = true; }, { 48, { 1, 0, 0, 0 } } },
        { "beatBarCount", [] (LinkRecord& r) { r.beatBarCount = -2; }, { 52, { 0xfe, 0xff, 0xff, 0xff } } },
        { "vocalBandLevels[0]", [] (LinkRecord& r) { r.vocalBandLevels[0] = 1.0f; }, { 56, { 0x00, 0x00, 0x80, 0x3f } } },
        { "vocalBandLevels[3]", [] (LinkRecord& r) { r.vocalBandLevels[3] = 2.0f; }, { 68, { 0x00, 0x00, 0x00, 0x40 } } },
        { "vocalBandLevels[4]", [] (LinkRecord& r) { r.vocalBandLevels[4] = -2.0f; }, { 72, { 0x00, 0x00, 0x00, 0xc0 } } },
        { "vocalLevelDb", [] (LinkRecord& r) { r.vocalLevelDb = 0.5f; }, { 76, { 0x00, 0x00, 0x00, 0x3f } } },
        { "vocalActive", [] (LinkRecord& r) { r.vocalActive = true; }, { 80, { 1, 0, 0, 0 } } },
        { "vocalHeartbeatMs", [] (LinkRecord& r) { r.vocalHeartbeatMs = 1700000000123; }, { 84, { 0x7b, 0x68, 0xe5, 0xcf, 0x8b, 0x01, 0, 0 } } },
        { "vocalAlive", [] (LinkRecord& r) { r.vocalAlive = true; }, { 92, { 1, 0, 0, 0 } } },
        { "limiterHeartbeatMs", [] (LinkRecord& r) { r.limiterHeartbeatMs = -1; }, { 96, { 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff } } },
        { "limiterAlive", [] (LinkRecord& r) { r.limiterAlive = true; }, { 104, { 1, 0, 0, 0 } } },
        { "limiterGainDb", [] (LinkRecord& r) { r.limiterGainDb = -3.0f; }, { 108, { 0x00, 0x00, 0x40, 0xc0 } } },
        { "limiterReserved112", [] (LinkRecord& r) { r.limiterReserved112 = 1.0f; }, { 112, { 0x00, 0x00, 0x80, 0x3f } } },
        { "limiterGainValid", [] (LinkRecord& r) { r.limiterGainValid = false; }, { 116, { 0, 0, 0, 0 } } },
        { "limiterReserved120[1]", [] (LinkRecord& r) { r.limiterReserved120[1] = 1.0f; }, { 124, { 0x00, 0x00, 0x80, 0x3f } } },
        { "beatGainCommandDb", [] (LinkRecord& r) { r.beatGainCommandDb = 6.0f; }, { 136, { 0x00, 0x00, 0xc0, 0x40 } } },
        { "tempoCommand", [] (LinkRecord& r) { r.tempoCommand = 3; }, { 140, { 3, 0, 0, 0 } } },
        { "tempoCommandBpm", [] (LinkRecord& r) { r.tempoCommandBpm = 128.0f; }, { 144, { 0x00, 0x00, 0x00, 0x43 } } },
    };

    // This is the baseline for the "nothing outside the field moved" check.
    const auto defaults = LinkRecord().toBytes();
    for (const auto& row : table)
    {
        // A fresh record for each row keeps a value set by an earlier row out of this row's
        // comparison.
        LinkRecord record;
        row.set (record);
        const auto bytes = record.toBytes();
        EXPECT_EQ (hexAt (bytes, row.expected.offset, row.expected.bytes.size()), hexOf (row.expected.bytes)) << row.name;

        // Nothing outside the field moved.
        for (size_t i = 0; i < bytes.size(); ++i)
        {
            // The field's span is [offset, offset + size). For beatPlaying (offset 16, 4 bytes)
            // that span is 16 to 19, so its padding bytes must be exactly the expected 1, 0, 0, 0;
            // every byte outside the span must equal the defaults.
            if (i < row.expected.offset || i >= row.expected.offset + row.expected.bytes.size())
            {
                // ASSERT returns from the whole test at the first stray byte, so later rows are
                // not checked after such a failure.
                ASSERT_EQ (bytes[i], defaults[i]) << row.name << " touched byte " << i;
            }
        }

        // And it reads back.
        const auto back = LinkRecord::fromBytes (bytes.data(), bytes.size());
        // The check is a round trip: fromBytes followed by toBytes must reproduce the same 148
        // bytes.
        ASSERT_TRUE (back.has_value()) << row.name;
        EXPECT_EQ (back->toBytes(), bytes) << row.name;
    }
}

TEST (LinkRecordLayout, ReaderAcceptsOnlyExactSizeMagicAndVersion)
{
    LinkRecord record;
    // A non-default BPM lets an accepted row prove its value came from the data and not from the
    // defaults.
    record.beatBpm = 99.0f;
    const auto good = record.toBytes();

    struct Row
    {
        const char* name;
        std::function<std::vector<uint8_t>()> make;
        bool accepted;
    };

    // The size must be exactly 148. The version occupies bytes 4 to 7 as a little-endian integer,
    // so a 9 in byte 7 is a different value. An all-zero buffer has the right size but neither the
    // magic nor the version.
    const std::vector<Row> table {
        { "148 bytes", [&] { return std::vector<uint8_t> (good.begin(), good.end()); }, true },
        { "147 bytes", [&] { return std::vector<uint8_t> (good.begin(), good.end() - 1); }, false },
        { "149 bytes", [&] { auto v = std::vector<uint8_t> (good.begin(), good.end()); v.push_back (0); return v; }, false },
        { "empty", [] { return std::vector<uint8_t>(); }, false },
        { "version 8", [&] { auto v = std::vector<uint8_t> (good.begin(), good.end()); v[4] = 8; return v; }, false },
        { "version 9 in high byte", [&] { auto v = std::vector<uint8_t> (good.begin(), good.end()); v[4] = 0; v[7] = 9; return v; }, false },
        { "magic reversed", [&] { auto v = std::vector<uint8_t> (good.begin(), good.end()); v[0] = 'O'; v[3] = '9'; return v; }, false },
        { "zeros", [] { return std::vector<uint8_t> (148, 0); }, false },
    };

    for (const auto& row : table)
    {
        const auto data = row.make();
        const auto result = LinkRecord::fromBytes (data.data(), data.size());
        EXPECT_EQ (result.has_value(), row.accepted) << row.name;
        // Only accepted rows have a parsed record whose value can be checked.
        if (result)
        {
            EXPECT_EQ (result->beatBpm, 99.0f) << row.name;
        }
    }
}

TEST (LinkRecordLayout, NonAsciiBoolByteReadsAsTrue)
{
    auto bytes = LinkRecord().toBytes();
    // Byte 40 is the first byte of beatAlive, as in the offset table above.
    bytes[40] = 0x7f;
    const auto record = LinkRecord::fromBytes (bytes.data(), bytes.size());
    ASSERT_TRUE (record.has_value());
    EXPECT_TRUE (record->beatAlive);
    // Reading normalises the flag: any non-zero byte is true, and writing it back yields 1.
    EXPECT_EQ (record->toBytes()[40], 1);
}

// overlayOwnSection must write exactly the role's own bytes into an existing buffer and leave
// every other byte as it found it.
TEST (LinkRecordLayout, OverlayWritesOnlyTheRolesBytes)
{
    // Bytes of each role's section, without the padding after its bools; plus the header.
    auto range = [] (std::set<size_t>& s, size_t from, size_t to) { for (size_t i = from; i <= to; ++i) s.insert (i); };
    // Every role rewrites the header, bytes 0 to 7.
    std::set<size_t> header;
    range (header, 0, 7);

    // The beat role's ranges skip bytes 17 to 19, 41 to 43 and 49 to 51, which are the padding
    // after playing, alive and downbeat.
    std::set<size_t> beat = header;
    range (beat, 8, 16);
    range (beat, 20, 40);
    range (beat, 44, 48);
    range (beat, 52, 55);

    // The command fields at 136 to 147 belong to the vocal role even though they sit at the end of
    // the record, after the limiter's section.
    std::set<size_t> vocal = header;
    range (vocal, 56, 80);
    range (vocal, 84, 92);
    range (vocal, 136, 147);

    // The limiter's reserved floats (112 and 120 to 135) count as owned; only the padding at 117
    // to 119 is excluded.
    std::set<size_t> limiter = header;
    range (limiter, 96, 104);
    range (limiter, 108, 116);
    range (limiter, 120, 135);

    const std::vector<std::pair<LinkRole, std::set<size_t>>> table {
        { LinkRole::beat, beat }, { LinkRole::vocal, vocal }, { LinkRole::limiter, limiter }
    };

    // Values whose bytes are never 0xaa, so every owned byte visibly changes.
    LinkRecord record;
    record.beatPlaying = record.beatAlive = record.beatDownbeat = true;
    record.vocalActive = record.vocalAlive = record.limiterAlive = true;
    record.beatReserved = { 1, 2, 3, 4 };
    record.beatPhaseRateBpm = 120.5f;
    record.beatHeartbeatMs = record.vocalHeartbeatMs = record.limiterHeartbeatMs = 0x0102030405060708;
    // With this chained assignment, both beatBarCount and tempoCommand hold 0x01020304, whose
    // bytes are 04 03 02 01.
    record.beatBarCount = record.tempoCommand = 0x01020304;
    // full is the reference: every byte a role owns must end up equal to the same byte here.
    const auto full = record.toBytes();

    for (const auto& [role, owned] : table)
    {
        // The buffer is filled with 0xaa so that a write outside the owned set shows as a changed
        // byte. An owned byte that the overlay skipped would still read 0xaa and cannot match
        // full, because none of the chosen values contain that byte.
        LinkRecord::Bytes bytes;
        bytes.fill (0xaa);
        record.overlayOwnSection (role, bytes);

        for (size_t i = 0; i < bytes.size(); ++i)
        {
            // An owned byte is compared with the full record; any other byte must still be the
            // 0xaa fill.
            if (owned.count (i) != 0)
                EXPECT_EQ (bytes[i], full[i]) << "role " << static_cast<int> (role) << " byte " << i;
            else
                EXPECT_EQ (bytes[i], 0xaa) << "role " << static_cast<int> (role) << " touched byte " << i;
        }
    }
}
