// One-beat forward or reversed replay for the DJ effects' chop presets.
#include "DjFxChopper.h"

#include <algorithm>

// Both channel rings hold ringSeconds of audio at the new rate, truncated to whole samples; at
// 48000 Hz that is 192000 samples each.
void DjFxChopper::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    const auto length = (int) (ringSeconds * sampleRate);
    ringLeft.resize (length);
    ringRight.resize (length);
}

void DjFxChopper::reset() noexcept
{
    // Clears both histories and then stops playback, so a later start() replays only audio
    // recorded after this reset.
    ringLeft.clear();
    ringRight.clear();
    stop();
}

void DjFxChopper::setMode (int mode) noexcept
{
    chopMode.store (std::clamp (mode, 0, 1), std::memory_order_relaxed);
}

void DjFxChopper::start() noexcept
{
    sampleCount = 0;
    active.store (true, std::memory_order_relaxed);
}

void DjFxChopper::stop() noexcept
{
    active.store (false, std::memory_order_relaxed);
    sampleCount = 0;
}

int DjFxChopper::chopLength() const noexcept
{
    // Samples per beat times division × 4. At the engine's division of 0.25 this is exactly one
    // beat: at 120 BPM and 48000 Hz, 48000 / 2 × 1 = 24000. The result is never below 1, so the
    // modulo in process() cannot divide by zero.
    return std::max (1, (int) (sampleRate / (tempo / 60.0) * division * 4.0));
}

void DjFxChopper::process (float* left, float* right, int begin, int end) noexcept
{
    // Only start() makes the player active, and never during a stretch: an idle one only records.
    if (! isActive())
    {
        ringLeft.writeBlock (left + begin, end - begin);
        ringRight.writeBlock (right + begin, end - begin);
        return;
    }

    // Taken once per call, so a tempo change only alters the chop length from the next process()
    // call.
    const auto length = chopLength();
    const auto reverse = getMode() == 1;
    direction = reverse ? -1.0f : 1.0f;
    // The fade is at most a quarter of the chop, so the fade-in and fade-out never overlap; 3 ms
    // at 48000 Hz gives 144 samples.
    const auto fade = std::min (length / 4, (int) (sampleRate * fadeSeconds));

    for (int i = begin; i < end; ++i)
    {
        if (! isActive())
        {
            ringLeft.write (left[i]);
            ringRight.write (right[i]);
            continue;
        }

        const auto offset = reverse ? length - sampleCount : sampleCount;
        // The double modulo keeps j within 0 .. length-1 even when the offset is negative. That
        // happens in reverse mode once a shorter chop leaves sampleCount above length. Nothing is
        // written while active, so the ring keeps what it held at start(). With length 4, forward
        // reads offsets 4, 3, 2, 1 and reverse reads 4, 1, 2, 3.
        const auto j = ((offset % length) + length) % length;
        const auto valueLeft = ringLeft.read (length - j);
        const auto valueRight = ringRight.read (length - j);

        float envelope = 1.0f;

        if (fade > 0)
        {
            // The envelope rises over the first fade samples and falls over the last. If a
            // shrunken length drops below sampleCount, the fall term turns negative and the clamp
            // holds it at 0.
            if (sampleCount < fade)
                envelope = (float) sampleCount / (float) fade;
            else if (sampleCount > length - fade)
                envelope = (float) (length - sampleCount) / (float) fade;

            envelope = std::clamp (envelope, 0.0f, 1.0f);
        }

        // Crossfade against the live input: with mix 1 the output is envelope × chop + (1 −
        // envelope) × input.
        left[i] = envelope * valueLeft * mix + (1.0f - mix * envelope) * left[i];
        right[i] = envelope * valueRight * mix + (1.0f - mix * envelope) * right[i];

        // "Reached or passed": a faster tempo shortens the chop below the count.
        if (++sampleCount >= length)
            stop();
    }
}
