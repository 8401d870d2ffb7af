// Sizing, clearing and coefficient updates of the reverb tank.
#include "ReverbTank.h"

#include <algorithm>
#include <cstring>
#include <limits>

void ReverbTank::Line::resize (int length)
{
    length = std::max (0, length);
    if (length != size)
    {
        position = 0;
        buffer.assign ((size_t) length, 0.0f);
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
