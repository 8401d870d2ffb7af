// The link client's write pacing: what counts as a change, and when a heartbeat alone is due.
#include "link/LinkWritePacer.h"

#include "link/BeatPhaseRun.h"
#include "link/LinkClient.h"

#include <algorithm>

namespace veltrane
{
LinkWritePacer::LinkWritePacer (LinkRole r) noexcept
    : role (r), heartbeatInterval (LinkClient::heartbeatWriteIntervalMs)
{
}

int64_t LinkWritePacer::heartbeatOf (const LinkRecord& r, LinkRole role) noexcept
{
    switch (role)
    {
        case LinkRole::beat:    return r.beatHeartbeatMs;
        case LinkRole::vocal:   return r.vocalHeartbeatMs;
        case LinkRole::limiter: break;
    }
    return r.limiterHeartbeatMs;
}

LinkRecord::Bytes LinkWritePacer::comparableSection (LinkRole role, LinkRecord values) noexcept
{
    values.beatHeartbeatMs = values.vocalHeartbeatMs = values.limiterHeartbeatMs = 0; // only the own one is laid over
    values.beatPhase = values.beatPhaseCorrected = 0.0f;
    LinkRecord::Bytes section {};
    values.overlayOwnSection (role, section);
    return section;
}

// How often a heartbeat alone is written for this section: peers take the vocal band values only
// while the heartbeat is 100 ms fresh, which matters only while a value could duck; the beat
// section's heartbeat is judged only by the alive window.
int LinkWritePacer::heartbeatIntervalFor (const LinkRecord& values) const noexcept
{
    if (role == LinkRole::beat)
        return LinkClient::beatHeartbeatWriteIntervalMs;
    if (role != LinkRole::vocal || values.vocalActive)
        return LinkClient::heartbeatWriteIntervalMs;
    for (const float level : values.vocalBandLevels)
        if (! (level <= LinkClient::quietVocalBandLevelDb))
            return LinkClient::heartbeatWriteIntervalMs;
    return LinkClient::quietHeartbeatWriteIntervalMs;
}

// Whether both beat phases of `now` are where peers put the phases of `written`.
bool LinkWritePacer::beatPhasesRunOn (const LinkRecord& written, const LinkRecord& now) noexcept
{
    return beatphase::runsOn (written.beatPhase, written.beatPhaseRateBpm, written.beatHeartbeatMs, now.beatPhase, now.beatHeartbeatMs)
           && beatphase::runsOn (written.beatPhaseCorrected, written.beatPhaseRateBpm, written.beatHeartbeatMs,
                                 now.beatPhaseCorrected, now.beatHeartbeatMs);
}

// A marked section is written when one of its fields changed since the last write, and when only
// the heartbeat moved, once per heartbeat interval. Beat phases count as changed only when they no
// longer run on from the last write as peers move them.
bool LinkWritePacer::isDue (const LinkRecord& values, int64_t now) noexcept
{
    const auto heartbeat = heartbeatOf (values, role);
    heartbeatInterval = heartbeatIntervalFor (values);
    const bool changed = ! haveWritten || comparableSection (role, values) != lastWrittenSection
                         || (role == LinkRole::beat && ! beatPhasesRunOn (lastWrittenValues, values));
    if (! changed)
    {
        if (heartbeat == lastWrittenHeartbeat)
        {
            writePending = false;
            return false;
        }
        if (now < heartbeatDueMonotonicMs)
            return false;
    }
    return now >= retryAfterMonotonicMs;
}

void LinkWritePacer::took (LinkRecordFile::WriteOutcome outcome, const LinkRecord& values, int64_t now, int64_t heartbeatNow) noexcept
{
    lastWriteBusy = outcome == LinkRecordFile::WriteOutcome::busy;
    switch (outcome)
    {
        case LinkRecordFile::WriteOutcome::written:
        {
            const auto heartbeat = heartbeatOf (values, role);
            writePending = false;
            haveWritten = true;
            lastWrittenSection = comparableSection (role, values);
            lastWrittenValues = values;
            lastWrittenHeartbeat = heartbeat;
            retryDelayMs = 0;
            heartbeatDueMonotonicMs = now + std::max<int64_t> (heartbeatInterval / 2, heartbeatInterval - (heartbeatNow - heartbeat));
            break;
        }

        case LinkRecordFile::WriteOutcome::busy:
            break; // stays pending for the next round

        case LinkRecordFile::WriteOutcome::failed:
            retryDelayMs = std::clamp (2 * retryDelayMs, firstRetryDelayMs, longestRetryDelayMs);
            retryAfterMonotonicMs = now + retryDelayMs;
            break;
    }
}

} // namespace veltrane
