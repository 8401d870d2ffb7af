// The record that the suite's plug-ins share through the link file: its values, its defaults
// and its fixed 148-byte little-endian layout, including which bytes each role owns.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace veltrane
{
/** Which plug-in a link client speaks for; the value is what the record and the peers use. */
enum class LinkRole : int32_t
{
    beat = 0,
    vocal = 1,
    limiter = 2
};

/** What the vocal plug-in asks of the beat plug-in's tempo (`LinkRecord::tempoCommand`). */
enum class TempoCommand : int32_t
{
    none = 0,
    followHost = 1,
    detect = 2,
    seedBpm = 3
};

/** The values of the shared record, with the defaults a fresh record holds. Times are
    milliseconds since 1970 from the wall clock. */
struct LinkRecord
{
    static constexpr size_t byteSize = 148;
    static constexpr int32_t formatVersion = 9;
    static constexpr int numVocalBands = 5;
    static constexpr int numLimiterReserved = 4;

    using Bytes = std::array<uint8_t, byteSize>;

    // beat section (bytes 8 to 55)
    float beatBpm = 120.0f;
    float beatPhase = 0.0f;
    bool beatPlaying = false;
    /** How fast beatPhase and beatPhaseCorrected run, in beats per minute of wall-clock time,
        from the moment of beatHeartbeatMs; 0 while they stand still or the writer does not say
        (records of older writers, which kept these bytes zero). Readers move the phase on by it
        between writes, so the writer need not write a phase that only runs on. */
    float beatPhaseRateBpm = 0.0f;
    std::array<uint8_t, 4> beatReserved {};
    float musicLevelDb = -60.0f;
    int64_t beatHeartbeatMs = 0;
    bool beatAlive = false;
    float beatPhaseCorrected = 0.0f;
    bool beatDownbeat = false;
    int32_t beatBarCount = 0;

    // vocal section (bytes 56 to 95)
    std::array<float, numVocalBands> vocalBandLevels { -60.0f, -60.0f, -60.0f, -60.0f, -60.0f };
    float vocalLevelDb = -60.0f;
    bool vocalActive = false;
    int64_t vocalHeartbeatMs = 0;
    bool vocalAlive = false;

    // limiter section (bytes 96 to 135)
    int64_t limiterHeartbeatMs = 0;
    bool limiterAlive = false;
    float limiterGainDb = 0.0f;
    float limiterReserved112 = 4.0f;
    bool limiterGainValid = true;
    std::array<float, numLimiterReserved> limiterReserved120 { -60.0f, 0.0f, 0.0f, -11.0f };

    // commands of the vocal plug-in for the beat plug-in (bytes 136 to 147, owned by the vocal role)
    float beatGainCommandDb = 0.0f;
    int32_t tempoCommand = 0;
    float tempoCommandBpm = 0.0f;

    /** The whole record as it goes into the file: magic, version, every field, zero padding. */
    Bytes toBytes() const;

    /** Decodes a record file's content. Nothing unless it is exactly 148 bytes with the magic
        "9KRO" and version 9. Values come back as stored; the reader decides what to trust. */
    static std::optional<LinkRecord> fromBytes (const uint8_t* data, size_t size);

    /** Writes magic, version and the fields that `role` owns into `bytes`. Every other byte,
        including the padding after each bool, keeps what it held. */
    void overlayOwnSection (LinkRole role, Bytes& bytes) const;
};

} // namespace veltrane
