// The values that the multi-process tests publish: every field is a function of one counter k,
// chosen so that a torn or foreign value falls outside what the function can produce.
#pragma once

#include "link/LinkClient.h"

#include <cmath>
#include <cstdint>
#include <string>

namespace veltrane::linktest
{
inline bool isMultipleOf (float value, float step, float low, float high)
{
    if (! std::isfinite (value) || value < low || value > high)
        return false;
    const float steps = value / step;
    return steps == std::floor (steps);
}

// beat section: barCount carries k
inline void publishBeat (LinkClient& client, int32_t k)
{
    client.setBeatBpm (60.0f + static_cast<float> (k % 90));
    client.setBeatPhase (static_cast<float> (k % 16) * 0.25f);
    client.setBeatPlaying (k % 2 == 1);
    client.setMusicLevelDb (-static_cast<float> (k % 60));
    client.setBeatPhaseCorrected (static_cast<float> ((k + 1) % 16) * 0.25f);
    client.setBeatDownbeat (k % 4 == 0);
    client.setBeatBarCount (k);
    client.stampHeartbeat();
}

// vocal section and commands: tempoCommandBpm carries k (exact below 2^24)
inline void publishVocal (LinkClient& client, int32_t k)
{
    for (int band = 0; band < LinkRecord::numVocalBands; ++band)
        client.setVocalBandLevel (band, -static_cast<float> ((k + band) % 50));
    client.setVocalLevelDb (-static_cast<float> (k % 40));
    client.setVocalActive (k % 2 == 1);
    client.setBeatGainCommandDb (static_cast<float> (k % 48) - 24.0f);
    client.setTempoCommand (k % 4);
    client.setTempoCommandBpm (static_cast<float> (k));
    client.stampHeartbeat();
}

/** Empty when the beat fields hold defaults or pattern values; else what is wrong. */
inline std::string checkBeatFields (const LinkRecord& r)
{
    const LinkRecord d;
    if (r.beatBarCount == d.beatBarCount && r.beatBpm == d.beatBpm)
        return {}; // not published yet
    if (r.beatBarCount < 0)
        return "bar count " + std::to_string (r.beatBarCount);
    if (! isMultipleOf (r.beatBpm, 1.0f, 60.0f, 149.0f))
        return "bpm " + std::to_string (r.beatBpm);
    if (! isMultipleOf (r.beatPhase, 0.25f, 0.0f, 3.75f) || ! isMultipleOf (r.beatPhaseCorrected, 0.25f, 0.0f, 3.75f))
        return "phase " + std::to_string (r.beatPhase) + " / " + std::to_string (r.beatPhaseCorrected);
    if (! isMultipleOf (r.musicLevelDb, 1.0f, -59.0f, 0.0f))
        return "music level " + std::to_string (r.musicLevelDb);
    return {};
}

inline std::string checkVocalFields (const LinkRecord& r)
{
    const LinkRecord d;
    if (r.tempoCommandBpm == d.tempoCommandBpm && r.vocalLevelDb == d.vocalLevelDb)
        return {};
    if (! isMultipleOf (r.tempoCommandBpm, 1.0f, 0.0f, 16777216.0f))
        return "counter " + std::to_string (r.tempoCommandBpm);
    for (const auto level : r.vocalBandLevels)
        if (! isMultipleOf (level, 1.0f, -60.0f, 0.0f)) // -60 is the default of a band not yet written
            return "band level " + std::to_string (level);
    if (! isMultipleOf (r.vocalLevelDb, 1.0f, -60.0f, 0.0f))
        return "vocal level " + std::to_string (r.vocalLevelDb);
    if (! isMultipleOf (r.beatGainCommandDb, 1.0f, -24.0f, 23.0f))
        return "gain command " + std::to_string (r.beatGainCommandDb);
    if (r.tempoCommand < 0 || r.tempoCommand > 3)
        return "tempo command " + std::to_string (r.tempoCommand);
    return {};
}

/** The limiter never changes its section beyond the alive flag. */
inline std::string checkLimiterFields (const LinkRecord& r)
{
    const LinkRecord d;
    if (r.limiterHeartbeatMs != 0 || r.limiterGainDb != d.limiterGainDb || r.limiterReserved112 != d.limiterReserved112
        || r.limiterGainValid != d.limiterGainValid || r.limiterReserved120 != d.limiterReserved120)
        return "limiter section changed";
    return {};
}

} // namespace veltrane::linktest
