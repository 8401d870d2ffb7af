// A DJ effects engine driven block by block the way the chain drives it, recording the output.
#pragma once

#include "vocal/processor/djfx/DjFxEngine.h"

#include <functional>
#include <vector>

namespace djfxtest
{
    // A linear signal: every sample tells where it came from, and linear interpolation is exact.
    inline float rampSample (long long index) { return 1.0e-5f * (float) index; }

    struct Clock
    {
        float phase = 0.0f;
        bool valid = false;
    };

    class Rig
    {
    public:
        explicit Rig (double sampleRate = 44100.0, int blockSize = 512, double tempo = 120.0)
            : block (blockSize), bpm (tempo)
        {
            engine.prepare (sampleRate, blockSize);
            engine.setTempo (bpm);
        }

        // One block of `n` samples (default: the rig's block size) with the input given per
        // absolute sample index; the clock and tempo are fed first, as the chain does.
        void runBlock (const std::function<float (long long)>& input, Clock clock = {}, int n = 0)
        {
            n = n > 0 ? n : block;
            left.resize ((size_t) n);
            right.resize ((size_t) n);

            for (int i = 0; i < n; ++i)
            {
                left[(size_t) i] = input (processed + i);
                right[(size_t) i] = -input (processed + i);
            }

            engine.setTempo (bpm);
            engine.setBeatClock (clock.phase, false, 0, clock.valid);
            engine.process (left.data(), right.data(), n);
            output.insert (output.end(), left.begin(), left.end());
            processed += n;
        }

        void runSamples (long long count, const std::function<float (long long)>& input)
        {
            while (count > 0)
            {
                const auto n = (int) std::min<long long> (count, block);
                runBlock (input, {}, n);
                count -= n;
            }
        }

        float out (long long index) const { return output[(std::size_t) index]; }

        DjFxEngine engine;
        int block;
        double bpm;
        long long processed = 0;
        std::vector<float> left, right, output; // output: the left channel of every block so far
    };

    inline float zero (long long) { return 0.0f; }
    inline float one (long long) { return 1.0f; }
}
