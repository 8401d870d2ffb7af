// Small read-outs of the tempo detector that the editor's texts share.
#pragma once

#include "beat/TempoDetector.h"

/** The newest bar ratio of the detector's history, or 0 before the first bar. */
inline float latestBarRatio (const TempoDetector& detector)
{
    const auto count = detector.barRatioCount.load (std::memory_order_relaxed);
    if (count < 1)
        return 0.0f;
    const auto newest = (count > TempoDetector::barHistorySize ? TempoDetector::barHistorySize : count) - 1;
    return detector.barRatioHistory[(size_t) newest].load (std::memory_order_relaxed);
}
