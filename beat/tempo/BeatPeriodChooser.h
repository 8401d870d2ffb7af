// Chooses the beat period from the periodicity of the music: the period whose multiples repeat
// best within 60..150 BPM, the level of the beat (which of a period and its related periods is the
// beat), and how steady the choice stays when later estimates name another period.
#pragma once

#include "beat/tempo/BeatLevelJudge.h"

#include <cstdint>

class OnsetPeriodicity;

class BeatPeriodChooser
{
public:
    /** Sets the hop duration and starts afresh. */
    void prepare (float hopMs);

    /** Forgets the period chosen. */
    void reset();

    /** One estimate from the periodicity after `frames` hops of music. Returns true when the
        period in force was replaced by a different one (not when it was first found or refined). */
    bool update (const OnsetPeriodicity& periodicity, const GrooveProfile& profile, int64_t frames);

    /** The beat period in hops (0: none yet) and how strongly the music repeats at it. */
    float period() const noexcept { return beatPeriod; }
    float confidence() const noexcept { return beatConfidence; }

private:
    bool estimate (const OnsetPeriodicity& periodicity, const GrooveProfile& profile, int64_t frames);

    float hopMs = 5.8f;
    float beatPeriod = 0.0f;
    float beatConfidence = 0.0f;
    // How long the music has confirmed the period in force (estimates that named it from clear
    // evidence of its level, not for want of any): what it takes to leave it grows with this.
    int64_t supportedHops = 0;
    float pendingPeriod = 0.0f;          // a different period waiting to be confirmed
    int pendingHops = 0;
    int hopsToEstimate = 0;
    BeatLevelJudge levelJudge;
};
