// The stereo comb/all-pass tank of one reverb band: eight parallel damped combs and four serial
// all-passes per side, fed by one mono input. Line lengths change only in prepare.
#pragma once

#include "ReverbLanes.h"

#include <array>
#include <cstddef>
#include <cmath>
#include <vector>

class ReverbTank
{
public:
    static constexpr int numCombs = 8;
    static constexpr int numAllPasses = 4;
    static constexpr int stereoSpread = 23;
    static constexpr std::array<int, numCombs> combLengths { 1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617 };
    static constexpr std::array<int, numAllPasses> allPassLengths { 556, 441, 341, 225 };

    void prepare (double sampleRate);
    void clear() noexcept;

    void setInputGain (float v) noexcept;
    void setRoomSize (float v) noexcept;
    void setDiffusion (float v) noexcept;
    void setDamping (float v) noexcept;
    void setDecay (float seconds) noexcept;
    void setWidth (float v) noexcept;

    float getCombFeedback() const noexcept { return combFeedback; }
    float getAllPassFeedback() const noexcept { return allPassFeedback; }
    int getCombSize (int side, int index) const noexcept { return sides[(size_t) side].combs[(size_t) index].size; }

    /** The most samples one pass of the block process runs each line over. */
    static constexpr int maxStretch = 64;

    /** A block in place, the same as process() sample by sample. */
    void process (float* left, float* right, int count) noexcept;

    /** One sample, in place. */
    void process (float& left, float& right) noexcept
    {
        const auto input = (inputGain * left + inputGain * right) * 0.5f;
        float l, r;
        if (hasEmptyLine)
        {
            l = sides[0].process (input, combFeedback, damp1, damp2, allPassFeedback);
            r = sides[1].process (input, combFeedback, damp1, damp2, allPassFeedback);
        }
        else
        {
            float outs[numCombLanes];
            processCombs (input, outs);
            l = sides[0].diffuse (sumInOrder (outs), allPassFeedback);
            r = sides[1].diffuse (sumInOrder (outs + numCombs), allPassFeedback);
        }
        const auto mid = (l + r) * 0.5f;
        const auto side = (l - r) * width * 0.5f;
        left = mid + side;
        right = mid - side;
    }

private:
    // Every line's buffer runs `maxStretch` past its size: a stretch that crosses the end is
    // worked on as one run, the start of the line copied after its end before and the part past
    // the end copied back to the start afterwards (see openRun and closeRun).
    struct Line
    {
        std::vector<float> buffer;
        int size = 0;
        int position = 0;
        float memory = 0.0f;

        void resize (int length);

        void advance() noexcept
        {
            if (++position >= size)
                position = 0;
        }
    };

    struct Side
    {
        std::array<Line, numCombs> combs;
        std::array<Line, numAllPasses> allPasses;

        float process (float input, float feedback, float damp1, float damp2, float allPassGain) noexcept
        {
            float sum = 0.0f;
            for (auto& comb : combs)
            {
                if (comb.size == 0)
                {
                    sum += input;
                    continue;
                }

                const auto out = comb.buffer[(size_t) comb.position];
                comb.memory = damp1 * comb.memory + damp2 * out;
                if (! std::isfinite (comb.memory))
                    comb.memory = 0.0f;
                comb.buffer[(size_t) comb.position] = input + comb.memory * feedback;
                comb.advance();
                sum += out;
            }

            return diffuse (sum, allPassGain);
        }

        float diffuse (float sum, float allPassGain) noexcept
        {
            for (auto& allPass : allPasses)
            {
                if (allPass.size == 0)
                    continue;

                auto b = allPass.buffer[(size_t) allPass.position];
                if (! std::isfinite (b))
                    b = 0.0f;
                allPass.buffer[(size_t) allPass.position] = sum + b * allPassGain;
                allPass.advance();
                sum = b - sum;
            }
            return sum;
        }

        /** diffuse() over a stretch no longer than the shortest all-pass: no sample of it reads
            what another wrote, so each all-pass works through the whole stretch at once. */
        void diffuse (float* sums, int count, float allPassGain) noexcept;
    };

    static float* openRun (float* line, int size, int position, int count) noexcept;
    static int closeRun (float* line, int size, int position, int count) noexcept;

    // The sixteen combs of both sides side by side: side 0's eight, then side 1's. Their reads and
    // writes are single loads and stores, and the damping, the feedback and the position updates
    // run four combs to a register.
    static constexpr int numCombLanes = 2 * numCombs;
    using Float4 = reverblanes::Float4;
    using Int4 = reverblanes::Int4;

    void processCombs (float input, float* outs) noexcept;

    // The comb outputs added one after another, as a single side adds them.
    static float sumInOrder (const float* outs) noexcept
    {
        float sum = 0.0f;
        for (int i = 0; i < numCombs; ++i)
            sum += outs[i];
        return sum;
    }

    void processStretch (float* left, float* right, int count) noexcept;
    void runCombs (float* const* runs, const Float4* inputs, int count) noexcept;

    void update() noexcept;
    void gatherCombs() noexcept;

    std::array<Side, 2> sides;
    std::array<float*, numCombLanes> combData {};
    alignas (16) std::array<float, numCombLanes> combMemory {};
    alignas (16) std::array<int, numCombLanes> combPosition {}, combSize {};
    bool hasEmptyLine = true;
    int longestStretch = 1;   // the block process's stretch: maxStretch or the shortest line
    float inputGain = 0.015f, roomSize = 0.84f, damping = 0.2f, width = 1.0f, decay = 3.0f, diffusion = 0.7f;
    float combFeedback = 0.0f, damp1 = 0.2f, damp2 = 0.8f, allPassFeedback = 0.58f;
    double sampleRate = 44100.0;
};
