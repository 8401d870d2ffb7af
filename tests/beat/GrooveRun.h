// Runs the tempo detector over a groove in host-sized blocks and records what the tempo tests
// look at: the published tempo at fixed points, the states, and when it was first right.
#pragma once

#include "beat/TempoDetector.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace beattest
{
inline constexpr int checkEvery = 4096; // a whole number of blocks at every block size tested

struct GrooveRun
{
    std::vector<float> readings;     // the published tempo every `checkEvery` samples
    std::vector<TempoState> states;  // the state at the same points
    float at12s = 0.0f;
    float atEnd = 0.0f;
    double firstRight = -1.0;        // seconds to the first reading within 1 BPM
    double leftAfterRight = -1.0;    // a later reading more than 1 BPM off (seconds), if any
    bool locked = false;
};

inline GrooveRun runGroove (const std::vector<float>& audio, double rate, int blockSize, double truth,
                            double changeAt = 0.0, double secondTruth = 0.0)
{
    TempoDetector detector;
    detector.prepare (rate, blockSize);
    GrooveRun run;
    for (size_t start = 0; start < audio.size(); start += (size_t) blockSize)
    {
        const int n = (int) std::min<size_t> ((size_t) blockSize, audio.size() - start);
        detector.process (audio.data() + start, n);
        const auto done = start + (size_t) n;
        if (done % checkEvery != 0)
            continue;

        const float bpm = detector.bpm;
        const double seconds = (double) done / rate;
        const double expected = (changeAt > 0.0 && seconds >= changeAt) ? secondTruth : truth;
        run.readings.push_back (bpm);
        run.states.push_back (detector.state);
        run.locked = run.locked || detector.state == TempoState::Locked;
        if (seconds <= 12.0)
            run.at12s = bpm;
        const bool right = std::abs (bpm - expected) <= 1.0;
        if (run.firstRight < 0.0 && right)
            run.firstRight = seconds;
        else if (run.firstRight >= 0.0 && ! right && run.leftAfterRight < 0.0 && changeAt <= 0.0)
            run.leftAfterRight = seconds;
    }
    run.atEnd = detector.bpm;
    return run;
}
} // namespace beattest
