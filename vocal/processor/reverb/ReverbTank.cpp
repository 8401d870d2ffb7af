// Sizing, clearing and coefficient updates of the reverb tank.
#include "ReverbTank.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <type_traits>

using namespace reverblanes;


void ReverbTank::Line::resize (int length)
{
    length = std::max (0, length);
    if (length != size)
    {
        position = 0;
        buffer.assign ((size_t) (length + maxStretch), 0.0f);
        size = length;
    }
}

void ReverbTank::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    const auto scale = (float) (newSampleRate / 44100.0);

    for (int s = 0; s < 2; ++s)
    {
        const auto spread = s == 0 ? 0 : stereoSpread;
        for (int i = 0; i < numCombs; ++i)
            sides[(size_t) s].combs[(size_t) i].resize ((int) ((float) (combLengths[(size_t) i] + spread) * scale));
        for (int i = 0; i < numAllPasses; ++i)
            sides[(size_t) s].allPasses[(size_t) i].resize ((int) ((float) (allPassLengths[(size_t) i] + spread) * scale));
    }

    clear();
    update();
}

// The lanes hold the combs' state while it is in use; the Line records keep the sizes for the
// getters and the per-side path taken while any line is empty.
void ReverbTank::gatherCombs() noexcept
{
    hasEmptyLine = false;
    for (int s = 0; s < 2; ++s)
    {
        for (int i = 0; i < numCombs; ++i)
        {
            auto& comb = sides[(size_t) s].combs[(size_t) i];
            const auto lane = (size_t) (s * numCombs + i);
            combData[lane] = comb.buffer.data();
            combSize[lane] = comb.size;
            combPosition[lane] = comb.position;
            combMemory[lane] = comb.memory;
            hasEmptyLine = hasEmptyLine || comb.size == 0;
        }
        for (auto& allPass : sides[(size_t) s].allPasses)
            hasEmptyLine = hasEmptyLine || allPass.size == 0;
    }

    longestStretch = maxStretch;
    for (const auto& side : sides)
    {
        for (const auto& comb : side.combs)
            longestStretch = std::min (longestStretch, comb.size);
        for (const auto& allPass : side.allPasses)
            longestStretch = std::min (longestStretch, allPass.size);
    }
    longestStretch = std::max (1, longestStretch);
}

float* ReverbTank::openRun (float* line, int size, int position, int count) noexcept
{
    const auto pastEnd = position + count - size;
    if (pastEnd > 0)
        std::copy (line, line + pastEnd, line + size);
    return line + position;
}

int ReverbTank::closeRun (float* line, int size, int position, int count) noexcept
{
    position += count;
    if (position < size)
        return position;

    position -= size;
    std::copy (line + size, line + size + position, line);
    return position;
}

void ReverbTank::process (float* left, float* right, int count) noexcept
{
    if (hasEmptyLine)
    {
        for (int i = 0; i < count; ++i)
            process (left[i], right[i]);
        return;
    }

    for (int start = 0; start < count; start += longestStretch)
        processStretch (left + start, right + start, std::min (longestStretch, count - start));
}

// A stretch is never longer than any line, so what a line gives out during it was all written
// before it began: each comb and all-pass can read its whole run first and work through it in
// one go. Every comb still sees its samples in order.
void ReverbTank::processStretch (float* left, float* right, int count) noexcept
{
    // The mono input once per sample, ready in all four lanes for the comb groups.
    Float4 inputs[maxStretch];
    {
        int i = 0;
        for (; i + 4 <= count; i += 4)
        {
            const auto mono = (inputGain * load (left + i) + inputGain * load (right + i)) * 0.5f;
            for (int t = 0; t < 4; ++t)
                inputs[i + t] = broadcast (mono[t]);
        }
        for (; i < count; ++i)
            inputs[i] = broadcast ((inputGain * left[i] + inputGain * right[i]) * 0.5f);
    }

    float* runs[numCombLanes];
    for (int lane = 0; lane < numCombLanes; ++lane)
        runs[lane] = openRun (combData[(size_t) lane], combSize[(size_t) lane], combPosition[(size_t) lane], count);

    // Each side's comb outputs added in comb order, before the combs write over their runs.
    alignas (16) float sums[2][maxStretch];
    for (int s = 0; s < 2; ++s)
    {
        float* const* sideRuns = runs + s * numCombs;
        int i = 0;
        for (; i + 4 <= count; i += 4)
        {
            Float4 sum {};
            for (int k = 0; k < numCombs; ++k)
            {
                Float4 out;
                std::memcpy (&out, sideRuns[k] + i, sizeof (out));
                sum += out;
            }
            std::memcpy (sums[s] + i, &sum, sizeof (sum));
        }
        for (; i < count; ++i)
        {
            float sum = 0.0f;
            for (int k = 0; k < numCombs; ++k)
                sum += sideRuns[k][i];
            sums[s][i] = sum;
        }
    }

    runCombs (runs, inputs, count);

    for (int lane = 0; lane < numCombLanes; ++lane)
        combPosition[(size_t) lane] = closeRun (combData[(size_t) lane], combSize[(size_t) lane], combPosition[(size_t) lane], count);

    sides[0].diffuse (sums[0], count, allPassFeedback);
    sides[1].diffuse (sums[1], count, allPassFeedback);

    auto toOutputs = [this, left, right, &sums] (auto zero, int i)
    {
        using T = decltype (zero);
        T l, r;
        std::memcpy (&l, sums[0] + i, sizeof (T));
        std::memcpy (&r, sums[1] + i, sizeof (T));
        const T mid = (l + r) * 0.5f;
        const T side = (l - r) * width * 0.5f;
        const T outL = mid + side, outR = mid - side;
        std::memcpy (left + i, &outL, sizeof (T));
        std::memcpy (right + i, &outR, sizeof (T));
    };

    int i = 0;
    for (; i + 4 <= count; i += 4)
        toOutputs (Float4 {}, i);
    for (; i < count; ++i)
        toOutputs (0.0f, i);
}

// Four combs with their damping memories side by side in one register, and the four such
// groups worked on together so that their chains of dependent steps overlap. The runs are turned
// four samples at a time so that a register holds one sample of each comb of a group. While the
// damping keeps some of the previous memory, a memory gone non-finite stays so, and the check for
// it is done once per four samples: only a failed check runs the four samples again, checking
// each.
void ReverbTank::runCombs (float* const* combRuns, const Float4* inputs, int count) noexcept
{
    constexpr int numGroups = numCombLanes / 4;

    // A copy nothing else points to: the stores below cannot change it.
    float* runs[numCombLanes];
    std::copy (combRuns, combRuns + numCombLanes, runs);

    Float4 memory[numGroups];
    for (int g = 0; g < numGroups; ++g)
        memory[g] = load (combMemory.data() + 4 * g);

    const auto d1 = broadcast (damp1), d2 = broadcast (damp2), feedback = broadcast (combFeedback);
    const auto persists = damp1 >= std::numeric_limits<float>::min();

    // Two groups at a time: enough independent chains to keep the processor busy, few enough
    // for their registers.
    constexpr int together = 2;
    auto chunk = [&] (int first, int i, auto checkEach)
    {
        Float4 outs[together][4];
        for (int g = 0; g < together; ++g)
        {
            for (int k = 0; k < 4; ++k)
                outs[g][k] = load (runs[4 * (first + g) + k] + i);
            transpose (outs[g][0], outs[g][1], outs[g][2], outs[g][3]);
        }

        Float4 start[together], writes[together][4];
        for (int g = 0; g < together; ++g)
            start[g] = memory[first + g];

        for (int t = 0; t < 4; ++t)
        {
            for (int g = 0; g < together; ++g)
            {
                auto& m = memory[first + g];
                m = d1 * m + d2 * outs[g][t];
                if constexpr (decltype (checkEach)::value)
                    m = finiteOrZero (m);
                writes[g][t] = inputs[i + t] + m * feedback;
            }
        }

        for (int g = 0; g < together; ++g)
        {
            auto& m = memory[first + g];
            if (! decltype (checkEach)::value && ! allFinite (m))
            {
                m = start[g];
                for (int t = 0; t < 4; ++t)
                {
                    m = finiteOrZero (d1 * m + d2 * outs[g][t]);
                    writes[g][t] = inputs[i + t] + m * feedback;
                }
            }

            transpose (writes[g][0], writes[g][1], writes[g][2], writes[g][3]);
            for (int k = 0; k < 4; ++k)
                store (runs[4 * (first + g) + k] + i, writes[g][k]);
        }
    };

    const auto whole = count & ~3;
    for (int first = 0; first < numGroups; first += together)
    {
        if (persists)
            for (int i = 0; i < whole; i += 4)
                chunk (first, i, std::false_type {});
        else
            for (int i = 0; i < whole; i += 4)
                chunk (first, i, std::true_type {});
    }

    for (int i = whole; i < count; ++i)
    {
        for (int g = 0; g < numGroups; ++g)
        {
            float** group = runs + 4 * g;
            memory[g] = finiteOrZero (d1 * memory[g] + d2 * Float4 { group[0][i], group[1][i], group[2][i], group[3][i] });
            const auto write = inputs[i] + memory[g] * feedback;
            for (int k = 0; k < 4; ++k)
                group[k][i] = write[k];
        }
    }

    for (int g = 0; g < numGroups; ++g)
        store (combMemory.data() + 4 * g, memory[g]);
}

// The four all-passes one after another on each run of four samples: the running sum stays in
// a register from the first all-pass to the last.
void ReverbTank::Side::diffuse (float* sums, int count, float allPassGain) noexcept
{
    float* runs[numAllPasses];
    for (int k = 0; k < numAllPasses; ++k)
    {
        auto& allPass = allPasses[(size_t) k];
        runs[k] = openRun (allPass.buffer.data(), allPass.size, allPass.position, count);
    }

    auto pass = [&runs, sums, allPassGain] (auto zero, int i)
    {
        using T = decltype (zero);
        T sum;
        std::memcpy (&sum, sums + i, sizeof (T));
        for (int k = 0; k < numAllPasses; ++k)
        {
            T b;
            std::memcpy (&b, runs[k] + i, sizeof (T));
            b = finiteOrZero (b);
            const T write = sum + b * allPassGain;
            std::memcpy (runs[k] + i, &write, sizeof (T));
            sum = b - sum;
        }
        std::memcpy (sums + i, &sum, sizeof (T));
    };

    int i = 0;
    for (; i + 4 <= count; i += 4)
        pass (Float4 {}, i);
    for (; i < count; ++i)
        pass (0.0f, i);

    for (auto& allPass : allPasses)
        allPass.position = closeRun (allPass.buffer.data(), allPass.size, allPass.position, count);
}

void ReverbTank::processCombs (float input, float* outs) noexcept
{
    for (int k = 0; k < numCombLanes; k += 4)
    {
        Int4 position, size;
        std::memcpy (&position, combPosition.data() + k, sizeof (position));
        std::memcpy (&size, combSize.data() + k, sizeof (size));

        // Built in registers: four narrow stores read back as one wide load would stall.
        const Float4 out { combData[(size_t) k][(size_t) position[0]], combData[(size_t) k + 1][(size_t) position[1]],
                           combData[(size_t) k + 2][(size_t) position[2]], combData[(size_t) k + 3][(size_t) position[3]] };
        std::memcpy (outs + k, &out, sizeof (out));

        Float4 memory;
        std::memcpy (&memory, combMemory.data() + k, sizeof (memory));
        memory = damp1 * memory + damp2 * out;
        const Float4 magnitude = memory < 0.0f ? -memory : memory;
        memory = magnitude <= std::numeric_limits<float>::max() ? memory : Float4 {};
        std::memcpy (combMemory.data() + k, &memory, sizeof (memory));

        const Float4 write = input + memory * combFeedback;
        for (int j = 0; j < 4; ++j)
            combData[(size_t) (k + j)][(size_t) position[j]] = write[j];

        position += 1;
        position = position >= size ? Int4 {} : position;
        std::memcpy (combPosition.data() + k, &position, sizeof (position));
    }
}

void ReverbTank::clear() noexcept
{
    combMemory.fill (0.0f);
    for (auto& side : sides)
    {
        for (auto& comb : side.combs)
        {
            std::fill (comb.buffer.begin(), comb.buffer.end(), 0.0f);
            comb.memory = 0.0f;
        }
        for (auto& allPass : side.allPasses)
            std::fill (allPass.buffer.begin(), allPass.buffer.end(), 0.0f);
    }

    gatherCombs();
}

void ReverbTank::setInputGain (float v) noexcept { inputGain = std::clamp (v, 0.001f, 1.0f); }
void ReverbTank::setWidth (float v) noexcept { width = std::clamp (v, 0.0f, 1.0f); }

void ReverbTank::setRoomSize (float v) noexcept
{
    const auto clamped = std::clamp (v, 0.0f, 1.0f);
    if (clamped != roomSize)
    {
        roomSize = clamped;
        update();
    }
}

void ReverbTank::setDiffusion (float v) noexcept
{
    const auto clamped = std::clamp (v, 0.0f, 1.0f);
    if (clamped != diffusion)
    {
        diffusion = clamped;
        update();
    }
}

void ReverbTank::setDamping (float v) noexcept
{
    const auto clamped = std::clamp (v, 0.0f, 1.0f);
    if (clamped != damping)
    {
        damping = clamped;
        update();
    }
}

void ReverbTank::setDecay (float seconds) noexcept
{
    const auto clamped = std::clamp (seconds, 0.1f, 10.0f);
    if (clamped != decay)
    {
        decay = clamped;
        update();
    }
}

void ReverbTank::update() noexcept
{
    // One nominal comb length (1378 samples) stands for all sixteen combs.
    const auto exponent = (1378.0f / (float) sampleRate) * -3.0f / decay;
    combFeedback = std::clamp (std::pow (10.0f, exponent) * (0.95f + 0.05f * roomSize), 0.5f, 0.98f);
    damp1 = damping;
    damp2 = 1.0f - damping;
    allPassFeedback = 0.3f + 0.4f * diffusion;
}
