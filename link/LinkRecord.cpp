// Conversion between LinkRecord values and the record file's bytes. Every multi-byte field is
// little-endian and several 64-bit fields sit at offsets that are not 8-byte aligned, so fields
// are assembled byte by byte instead of being cast in place.
#include "link/LinkRecord.h"

#include <cstring>

namespace veltrane
{
namespace
{
    // Offsets of the fields in the file.
    constexpr size_t magicAt = 0, versionAt = 4;
    // Beat section, bytes 8 to 55: each bool owns a four-byte slot (beatAlive 40 to 43), and
    // beatBarCount ends at 56, where the vocal section starts.
    constexpr size_t beatBpmAt = 8, beatPhaseAt = 12, beatPlayingAt = 16, beatPhaseRateAt = 20, beatReservedAt = 24,
                     musicLevelAt = 28, beatHeartbeatAt = 32, beatAliveAt = 40, beatPhaseCorrectedAt = 44,
                     beatDownbeatAt = 48, beatBarCountAt = 52;
    // Vocal section: the five band floats at 56, 60, 64, 68 and 72 fill 20 bytes up to the level
    // at 76; the heartbeat at 84 lies 4 bytes past an 8-byte boundary.
    constexpr size_t vocalBandsAt = 56, vocalLevelAt = 76, vocalActiveAt = 80, vocalHeartbeatAt = 84,
                     vocalAliveAt = 92;
    // Limiter section, bytes 96 to 135: the four reserved floats run from 120 to 135.
    constexpr size_t limiterHeartbeatAt = 96, limiterAliveAt = 104, limiterGainAt = 108,
                     limiterReserved112At = 112, limiterGainValidAt = 116, limiterReserved120At = 120;
    // The commands, owned by the vocal role, close the record: the last float ends at 148, which
    // is byteSize.
    constexpr size_t beatGainCommandAt = 136, tempoCommandAt = 140, tempoCommandBpmAt = 144;

    constexpr uint8_t magicBytes[4] = { '9', 'K', 'R', 'O' };

    // Byte i gets bits 8i to 8i+7, so 0x01020304 is stored as 04 03 02 01.
    void putU32 (uint8_t* b, size_t at, uint32_t v)
    {
        for (size_t i = 0; i < 4; ++i)
            b[at + i] = static_cast<uint8_t> (v >> (8 * i));
    }

    uint32_t getU32 (const uint8_t* b, size_t at)
    {
        uint32_t v = 0;
        // Each byte is shifted back to its place and ORed in, which undoes putU32.
        for (size_t i = 0; i < 4; ++i)
            v |= static_cast<uint32_t> (b[at + i]) << (8 * i);
        return v;
    }

    // Signed values travel as their unsigned bit pattern, so -1 is stored as FF FF FF FF and reads
    // back as -1.
    void putI32 (uint8_t* b, size_t at, int32_t v) { putU32 (b, at, static_cast<uint32_t> (v)); }
    int32_t getI32 (const uint8_t* b, size_t at) { return static_cast<int32_t> (getU32 (b, at)); }

    // The low word goes first at `at` and the high word at `at` + 4, which makes the whole 64-bit
    // value little-endian.
    void putI64 (uint8_t* b, size_t at, int64_t v)
    {
        const auto u = static_cast<uint64_t> (v);
        putU32 (b, at, static_cast<uint32_t> (u));
        putU32 (b, at + 4, static_cast<uint32_t> (u >> 32));
    }

    int64_t getI64 (const uint8_t* b, size_t at)
    {
        const auto u = static_cast<uint64_t> (getU32 (b, at)) | (static_cast<uint64_t> (getU32 (b, at + 4)) << 32);
        return static_cast<int64_t> (u);
    }

    // memcpy moves the float's bit pattern into an integer without breaking aliasing rules; the
    // bits are then stored like any 32-bit value.
    void putF32 (uint8_t* b, size_t at, float v)
    {
        uint32_t bits = 0;
        std::memcpy (&bits, &v, sizeof (bits));
        putU32 (b, at, bits);
    }

    float getF32 (const uint8_t* b, size_t at)
    {
        const uint32_t bits = getU32 (b, at);
        float v = 0.0f;
        std::memcpy (&v, &bits, sizeof (v));
        return v;
    }

    // A bool owns one byte; the three bytes after it are never touched.
    void putBool (uint8_t* b, size_t at, bool v) { b[at] = v ? 1 : 0; }
    // Any nonzero byte reads as true, not only the 1 that putBool writes.
    bool getBool (const uint8_t* b, size_t at) { return b[at] != 0; }

    // Both toBytes() and overlayOwnSection() write magic and version, so a buffer that started as
    // zeros leaves as one that fromBytes() accepts.
    void putHeader (uint8_t* b)
    {
        std::memcpy (b + magicAt, magicBytes, sizeof (magicBytes));
        putI32 (b, versionAt, LinkRecord::formatVersion);
    }

    // Only the beat offsets are written here, which is what lets overlayOwnSection() keep the
    // other roles' bytes.
    void putBeatSection (const LinkRecord& r, uint8_t* b)
    {
        putF32 (b, beatBpmAt, r.beatBpm);
        putF32 (b, beatPhaseAt, r.beatPhase);
        putBool (b, beatPlayingAt, r.beatPlaying);
        putF32 (b, beatPhaseRateAt, r.beatPhaseRateBpm);
        // The reserved bytes are copied as they are, with no byte order applied.
        std::memcpy (b + beatReservedAt, r.beatReserved.data(), r.beatReserved.size());
        putF32 (b, musicLevelAt, r.musicLevelDb);
        putI64 (b, beatHeartbeatAt, r.beatHeartbeatMs);
        putBool (b, beatAliveAt, r.beatAlive);
        putF32 (b, beatPhaseCorrectedAt, r.beatPhaseCorrected);
        putBool (b, beatDownbeatAt, r.beatDownbeat);
        putI32 (b, beatBarCountAt, r.beatBarCount);
    }

    // Besides its bytes 56 to 95, the vocal role writes the commands at 136 to 147.
    void putVocalSection (const LinkRecord& r, uint8_t* b)
    {
        for (size_t i = 0; i < r.vocalBandLevels.size(); ++i)
            putF32 (b, vocalBandsAt + 4 * i, r.vocalBandLevels[i]);
        putF32 (b, vocalLevelAt, r.vocalLevelDb);
        putBool (b, vocalActiveAt, r.vocalActive);
        putI64 (b, vocalHeartbeatAt, r.vocalHeartbeatMs);
        putBool (b, vocalAliveAt, r.vocalAlive);
        putF32 (b, beatGainCommandAt, r.beatGainCommandDb);
        putI32 (b, tempoCommandAt, r.tempoCommand);
        putF32 (b, tempoCommandBpmAt, r.tempoCommandBpm);
    }

    void putLimiterSection (const LinkRecord& r, uint8_t* b)
    {
        putI64 (b, limiterHeartbeatAt, r.limiterHeartbeatMs);
        putBool (b, limiterAliveAt, r.limiterAlive);
        putF32 (b, limiterGainAt, r.limiterGainDb);
        putF32 (b, limiterReserved112At, r.limiterReserved112);
        putBool (b, limiterGainValidAt, r.limiterGainValid);
        for (size_t i = 0; i < r.limiterReserved120.size(); ++i)
            putF32 (b, limiterReserved120At + 4 * i, r.limiterReserved120[i]);
    }
}

// Starting from a zeroed array leaves the padding after each bool, and any byte no section writes,
// zero in the file.
LinkRecord::Bytes LinkRecord::toBytes() const
{
    Bytes bytes {};
    putHeader (bytes.data());
    putBeatSection (*this, bytes.data());
    putVocalSection (*this, bytes.data());
    putLimiterSection (*this, bytes.data());
    return bytes;
}

std::optional<LinkRecord> LinkRecord::fromBytes (const uint8_t* b, size_t size)
{
    // The checks short-circuit in order: null first, then the exact size, so magic and version are
    // read only from a buffer that holds all 148 bytes.
    if (b == nullptr || size != byteSize || std::memcmp (b + magicAt, magicBytes, sizeof (magicBytes)) != 0
        || getI32 (b, versionAt) != formatVersion)
        return std::nullopt;

    LinkRecord r;
    r.beatBpm = getF32 (b, beatBpmAt);
    r.beatPhase = getF32 (b, beatPhaseAt);
    r.beatPlaying = getBool (b, beatPlayingAt);
    r.beatPhaseRateBpm = getF32 (b, beatPhaseRateAt);
    std::memcpy (r.beatReserved.data(), b + beatReservedAt, r.beatReserved.size());
    r.musicLevelDb = getF32 (b, musicLevelAt);
    r.beatHeartbeatMs = getI64 (b, beatHeartbeatAt);
    r.beatAlive = getBool (b, beatAliveAt);
    r.beatPhaseCorrected = getF32 (b, beatPhaseCorrectedAt);
    r.beatDownbeat = getBool (b, beatDownbeatAt);
    r.beatBarCount = getI32 (b, beatBarCountAt);

    for (size_t i = 0; i < r.vocalBandLevels.size(); ++i)
        r.vocalBandLevels[i] = getF32 (b, vocalBandsAt + 4 * i);
    r.vocalLevelDb = getF32 (b, vocalLevelAt);
    r.vocalActive = getBool (b, vocalActiveAt);
    r.vocalHeartbeatMs = getI64 (b, vocalHeartbeatAt);
    r.vocalAlive = getBool (b, vocalAliveAt);

    r.limiterHeartbeatMs = getI64 (b, limiterHeartbeatAt);
    r.limiterAlive = getBool (b, limiterAliveAt);
    r.limiterGainDb = getF32 (b, limiterGainAt);
    r.limiterReserved112 = getF32 (b, limiterReserved112At);
    r.limiterGainValid = getBool (b, limiterGainValidAt);
    for (size_t i = 0; i < r.limiterReserved120.size(); ++i)
        r.limiterReserved120[i] = getF32 (b, limiterReserved120At + 4 * i);

    r.beatGainCommandDb = getF32 (b, beatGainCommandAt);
    r.tempoCommand = getI32 (b, tempoCommandAt);
    r.tempoCommandBpm = getF32 (b, tempoCommandBpmAt);
    return r;
}

// In LinkRecordFile::write the buffer holds the file as read under the lock, or zeros; rewriting
// the header makes even the zeros a record fromBytes() accepts.
void LinkRecord::overlayOwnSection (LinkRole role, Bytes& bytes) const
{
    putHeader (bytes.data());

    // A role outside the three enumerators gets the header and nothing else.
    switch (role)
    {
        case LinkRole::beat:    putBeatSection (*this, bytes.data()); break;
        case LinkRole::vocal:   putVocalSection (*this, bytes.data()); break;
        case LinkRole::limiter: putLimiterSection (*this, bytes.data()); break;
    }
}

} // namespace veltrane
