// Step-by-step replay of the last sung beat for the DJ effects' pattern presets.
#include "DjFxPatternPlayer.h"

#include <algorithm>
#include <cmath>

void DjFxPatternPlayer::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    // At 44100 Hz each channel's history holds 8 s, or 352800 samples.
    const auto length = (int) (historySeconds * sampleRate);
    historyLeft.resize (length);
    historyRight.resize (length);
}

void DjFxPatternPlayer::reset() noexcept
{
    historyLeft.clear();
    historyRight.clear();
    stop();
}

void DjFxPatternPlayer::setPatternPreset (int index) noexcept
{
    patternPreset.store (index, std::memory_order_relaxed);
    buildPattern();
}

void DjFxPatternPlayer::buildPattern() noexcept
{
    const auto preset = patternPreset.load (std::memory_order_relaxed);
    // An unknown preset is stored as -1, which patternSteps() maps to an empty list; the release
    // store pairs with the acquire load in getSteps().
    builtPattern.store (djfx::patternSteps (preset).empty() ? -1 : preset, std::memory_order_release);
}

int DjFxPatternPlayer::beatSamples() const noexcept
{
    // One beat in samples: 44100 Hz at 120 bpm gives 22050.
    return (int) (sampleRate / (tempo / 60.0));
}

void DjFxPatternPlayer::start() noexcept
{
    stop();
    // The loop length is fixed at start, so a later tempo change alters step lengths but not the
    // length of the replayed stretch of history.
    loopLength = beatSamples();
    active.store (true, std::memory_order_relaxed);
}

void DjFxPatternPlayer::stop() noexcept
{
    active.store (false, std::memory_order_relaxed);
    stepIndex = 0;
    sampleCount = 0;
    repeatCount = 0;
    position = 0.0;
}

void DjFxPatternPlayer::process (float* left, float* right, int begin, int end) noexcept
{
    // While idle the player only records, keeping the history current for the next start.
    if (! isActive())
    {
        historyLeft.writeBlock (left + begin, end - begin);
        historyRight.writeBlock (right + begin, end - begin);
        return;
    }

    const auto steps = getSteps();
    const auto beat = sampleRate / (tempo / 60.0);
    const auto loop = std::max (1, loopLength);
    const auto fadeLimit = (int) (sampleRate * fadeSeconds);

    for (int i = begin; i < end; ++i)
    {
        // An empty step list ends the replay on the first sample.
        if (stepIndex >= steps.count)
        {
            // This sample passes unrecorded; from the next one on the idle player records again.
            active.store (false, std::memory_order_relaxed);

            historyLeft.writeBlock (left + i + 1, end - i - 1);
            historyRight.writeBlock (right + i + 1, end - i - 1);
            return;
        }

        const auto& step = steps[stepIndex];
        // Step length in samples, at least one: a quarter-beat step with 22050-sample beats lasts
        // 5512 samples.
        const auto stepLength = std::max (1, (int) ((double) step.length * beat));

        if (step.semitones != ratioSemitones)
        {
            ratioSemitones = step.semitones;
            ratio = std::pow (2.0, ratioSemitones / 12.0);
        }

        // The history is not written while active, so the read head moves through the captured
        // beat from its oldest sample forwards at the pitch ratio: with loop 22050, ratio 2 and
        // position 100, x is 200, so it reads 21850 and 21849 samples back.
        const auto x = std::fmod (ratio * position, (double) loop);
        const auto k = loop - (int) x;
        // kNext is one sample newer, but never closer than one sample back.
        const auto kNext = k >= 2 ? k - 1 : 1;
        const auto fraction = (float) (x - std::floor (x));

        const auto l0 = historyLeft.read (k);
        const auto r0 = historyRight.read (k);
        const auto valueLeft = l0 + (historyLeft.read (kNext) - l0) * fraction;
        const auto valueRight = r0 + (historyRight.read (kNext) - r0) * fraction;

        // Edge fades take at most 5 ms and at most a quarter of the step, for example 220 samples
        // at 44100 Hz.
        const auto fade = std::min (fadeLimit, stepLength / 4);
        float envelope = 1.0f;

        if (fade > 0)
        {
            if (sampleCount < fade)
                envelope = (float) sampleCount / (float) fade;
            else if (sampleCount > stepLength - fade)
                envelope = (float) (stepLength - sampleCount) / (float) fade;

            // A tempo change can leave the count past a shorter step for one sample.
            envelope = std::clamp (envelope, 0.0f, 1.0f);
        }

        left[i] = envelope * valueLeft * mix + (1.0f - mix) * left[i];
        right[i] = envelope * valueRight * mix + (1.0f - mix) * right[i];

        position += 1.0;

        if (position >= stepLength)
            position -= stepLength;

        // "Reached or passed": a faster tempo can shorten the step below the count.
        if (++sampleCount >= stepLength)
        {
            // A step with repeats above one replays from its start before the index moves on.
            if (++repeatCount >= step.repeats)
            {
                ++stepIndex;
                repeatCount = 0;
            }

            sampleCount = 0;
            position = 0.0;
        }
    }
}
