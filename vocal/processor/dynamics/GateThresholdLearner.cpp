// Noise-floor learning and tracking for the noise gate.
#include "vocal/processor/dynamics/GateThresholdLearner.h"

#include "vocal/processor/dynamics/DynamicsMath.h"

#include <algorithm>
#include <cmath>

namespace
{
    // Both bounds are exclusive, so the -100 dB floor that levelDb gives for digital silence is
    // never taken as noise, and neither is anything at -20 dB or louder.
    bool isQuietLevel (float levelDb) noexcept
    {
        return levelDb > -70.0f && levelDb < -20.0f;
    }
}

void GateThresholdLearner::prepare (double newSampleRate)
{
    const juce::SpinLock::ScopedLockType scoped (lock);

    sampleRate = newSampleRate;
    // Learning stops after three seconds of samples (132300 at 44.1 kHz). Tracking waits half a
    // second counted in 512-sample blocks (44100 · 0.5 / 512 → 43), so with other block sizes the
    // wait is a different time.
    learnLimit = static_cast<int> (3.0 * newSampleRate);
    trackingThreshold = static_cast<int> (newSampleRate * 0.5 / 512.0);

    learning.store (false);
    noiseFloorDb.store (-60.0f);
    floorValid.store (false);
    quietBlocks = 0;
    learnedSamples = 0;
    writeIndex = 0;
    stored = 0;
}

void GateThresholdLearner::start()
{
    const juce::SpinLock::ScopedLockType scoped (lock);

    // Learning reads false while the store is cleared, so a block whose try-lock fails meanwhile
    // is gated as usual. It turns true only once every counter is zero.
    learning.store (false);
    writeIndex = 0;
    stored = 0;
    noiseFloorDb.store (-60.0f);
    floorValid.store (false);
    learnedSamples = 0;
    quietBlocks = 0;
    learning.store (true);
}

void GateThresholdLearner::finish()
{
    const juce::SpinLock::ScopedLockType scoped (lock);
    finishLocked();
}

void GateThresholdLearner::finishLocked() noexcept
{
    // Learning ends even when nothing was collected; in that case the earlier estimate and its
    // validity stay.
    learning.exchange (false);

    if (stored <= 0)
        return;

    const auto count = static_cast<size_t> (std::min (stored, capacity));
    std::copy (levels.begin(), levels.begin() + static_cast<std::ptrdiff_t> (count), sortScratch.begin());
    std::sort (sortScratch.begin(), sortScratch.begin() + static_cast<std::ptrdiff_t> (count));

    // The sort runs on a copy, so levels keeps its arrival order. The index rounds the 10th
    // percentile down: 500 levels give index 50, and fewer than 10 give the quietest one.
    noiseFloorDb.store (sortScratch[count / 10]);
    floorValid.store (true);
}

bool GateThresholdLearner::handleBlock (const float* const* channels, int numChannels, int numSamples,
                                        float blockPeakDb) noexcept
{
    const juce::SpinLock::ScopedTryLockType scoped (lock);

    // The editor is starting or finishing right now: leave this block out of the counts.
    if (! scoped.isLocked())
        return learning.load();

    if (! learning.load())
    {
        trackLocked (blockPeakDb);
        return false;
    }

    // This returns true even when the call completes learning, so the finishing block also passes
    // unchanged.
    addBlockLocked (channels, numChannels, numSamples);
    return true;
}

void GateThresholdLearner::addBlock (const float* const* channels, int numChannels, int numSamples) noexcept
{
    const juce::SpinLock::ScopedTryLockType scoped (lock);

    if (scoped.isLocked())
        addBlockLocked (channels, numChannels, numSamples);
}

void GateThresholdLearner::trackLocked (float blockPeakDb) noexcept
{
    // Any block outside the quiet range restarts the count, so the floor moves only after more
    // than trackingThreshold quiet blocks in a row.
    if (! isQuietLevel (blockPeakDb))
    {
        quietBlocks = 0;
        return;
    }

    ++quietBlocks;

    if (quietBlocks > trackingThreshold)
    {
        // Each further quiet block moves the floor 10% toward its peak: a floor of -60 dB and a
        // peak of -50 dB give -59 dB.
        noiseFloorDb.store (0.9f * noiseFloorDb.load() + 0.1f * blockPeakDb);
        floorValid.store (true);
    }
}

void GateThresholdLearner::addBlockLocked (const float* const* channels, int numChannels, int numSamples) noexcept
{
    if (! learning.load() || numChannels <= 0 || numSamples <= 0)
        return;

    double sumOfSquares = 0.0;

    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            sumOfSquares += static_cast<double> (channels[ch][i]) * static_cast<double> (channels[ch][i]);

    // All channels are pooled into one RMS, so a stereo block of 512 samples divides by 1024.
    const auto rms = std::sqrt (sumOfSquares / (static_cast<double> (numChannels) * numSamples));
    const float blockLevel = dynamicsdsp::levelDb (static_cast<float> (rms));

    if (isQuietLevel (blockLevel))
    {
        if (stored < capacity)
        {
            levels[static_cast<size_t> (writeIndex)] = blockLevel;
            ++stored;
            writeIndex = (writeIndex + 1) % capacity;
        }

        ++quietBlocks;
    }

    learnedSamples = static_cast<int> (std::min<long long> (static_cast<long long> (learnedSamples) + numSamples,
                                                            std::numeric_limits<int>::max()));

    // Loud blocks count toward the three-second limit but not toward the 500 levels, so whichever
    // comes first ends learning. Stored therefore never passes 500, and writeIndex never wraps.
    if (learnedSamples > learnLimit || stored >= enoughLevels)
        finishLocked();
}
