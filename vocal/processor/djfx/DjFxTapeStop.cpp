// Slicing, rewind, silence and fade-in of the DJ effects' tape stop.
#include "DjFxTapeStop.h"

#include <algorithm>
#include <cmath>

void DjFxTapeStop::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    // All four rings share one length; the capture rings hold what the slicer reads back and the
    // replay rings what the rewind plays backwards.
    const auto length = (int) (ringSeconds * sampleRate);

    for (auto* ring : { &captureLeft, &captureRight, &replayLeft, &replayRight })
        ring->resize (length);

    slices = djfx::tapeStopSlices();
    // At least one sample, so the fade-in step has a nonzero divisor.
    fadeInLength = std::max (1, (int) (fadeInSeconds * sampleRate));
    // With 500 ms at 44100 Hz the rewind speed falls from 1 by 1/22050 per sample.
    tapeTimeMs = 500.0f;
}

void DjFxTapeStop::reset() noexcept
{
    for (auto* ring : { &captureLeft, &captureRight, &replayLeft, &replayRight })
        ring->clear();

    toState (idle);
    sliceIndex = 0;
    sampleCount = 0;
    position = 0.0;
    fade = 0.0f;
    silenceCount = 0;
    speed = 1.0f;
    readOffset = 0.0f;
    rewindFade = 1.0f;
}

void DjFxTapeStop::start() noexcept
{
    // A start while the effect runs is ignored, so retriggering cannot restart the sequence.
    if (getState() != idle)
        return;

    sliceIndex = 0;
    sampleCount = 0;
    position = 0.0;
    // The beat length is frozen at start and is at least one sample.
    beatSamples = std::max (1, (int) (sampleRate / (tempo / 60.0)));
    toState (slicing);
}

int DjFxTapeStop::sliceLength (int index) const noexcept
{
    if (index < 0 || index >= (int) slices.size())
        return 1;

    // At 120 bpm and 44100 Hz a 0.75-beat slice is 16537 samples.
    return std::max (1, (int) (sampleRate / (tempo / 60.0) * slices[(std::size_t) index]));
}

void DjFxTapeStop::writeAll (float l, float r) noexcept
{
    captureLeft.write (l);
    captureRight.write (r);
    replayLeft.write (l);
    replayRight.write (r);
}

void DjFxTapeStop::process (float* left, float* right, int begin, int end) noexcept
{
    // Only start() leaves idle, and never during a stretch: an idle tape stop only records.
    if (getState() == idle)
    {
        captureLeft.writeBlock (left + begin, end - begin);
        captureRight.writeBlock (right + begin, end - begin);
        replayLeft.writeBlock (left + begin, end - begin);
        replayRight.writeBlock (right + begin, end - begin);
        return;
    }

    const auto silenceLength = (int) (sampleRate * silenceSeconds);
    const auto rewindFadeStep = (float) (1.0 / (sampleRate * rewindFadeSeconds));
    const auto speedStep = (float) (1.0 / (tapeTimeMs / 1000.0 * sampleRate));

    for (int i = begin; i < end; ++i)
    {
        switch (getState())
        {
            case slicing:
            {
                // After the eleventh slice the rewind starts on the newest replay sample at full
                // speed, faded in from silence; this sample keeps its input.
                if (sliceIndex >= (int) slices.size())
                {
                    toState (rewinding);
                    speed = 1.0f;
                    readOffset = 1.0f;
                    rewindFade = 0.0f;
                    break;
                }

                const auto length = sliceLength (sliceIndex);
                // The capture rings are not written while slicing, so back counts from where
                // slicing began: each slice restarts one beat back (22050 with 22050-sample beats)
                // and walks forward, reaching 21950 after 100 samples.
                const auto h = (int) std::fmod (position, (double) beatSamples);
                const auto back = std::max (1, beatSamples - h);
                const auto fadeLength = std::min (length / 4, maxSliceFade);
                float gain = 1.0f;

                if (fadeLength > 0)
                {
                    if (sampleCount < fadeLength)
                        gain = (float) sampleCount / (float) fadeLength;
                    else if (sampleCount > length - fadeLength)
                        gain = (float) (length - sampleCount) / (float) fadeLength;

                    gain = std::clamp (gain, 0.0f, 1.0f);
                }

                left[i] = gain * captureLeft.read (back);
                right[i] = gain * captureRight.read (back);
                // The sliced output goes into the replay rings, so the rewind plays back what was
                // just heard.
                replayLeft.write (left[i]);
                replayRight.write (right[i]);

                position += 1.0;

                if (position >= length)
                    position -= length;

                // "Reached or passed": a faster tempo shortens the slice below the count.
                if (++sampleCount >= length)
                {
                    ++sliceIndex;
                    sampleCount = 0;
                    position = 0.0;
                }

                break;
            }

            case rewinding:
            {
                // The offset grows by the falling speed while the replay rings stand still, so
                // playback runs backwards and slows; over 22050 samples the offset reaches about
                // 11000.
                auto valueLeft = replayLeft.readInterpolated (readOffset);
                auto valueRight = replayRight.readInterpolated (readOffset);

                if (rewindFade < 1.0f)
                {
                    rewindFade = std::min (1.0f, rewindFade + rewindFadeStep);
                    valueLeft *= rewindFade;
                    valueRight *= rewindFade;
                }

                left[i] = valueLeft;
                right[i] = valueRight;
                readOffset += speed;
                speed -= speedStep;

                if (speed <= 0.0f)
                {
                    speed = 0.0f;
                    toState (silent);
                }

                break;
            }

            case silent:
            {
                left[i] = 0.0f;
                right[i] = 0.0f;

                // The count passes silenceLength only on its silenceLength + 1th sample, so that
                // many samples are zeroed, the last included.
                if (++silenceCount > silenceLength)
                {
                    toState (fadingIn);
                    fade = 0.0f;
                    silenceCount = 0;
                }

                break;
            }

            case fadingIn:
            {
                // The live input fades in linearly over fadeInLength samples while all four rings
                // record again.
                fade += 1.0f / (float) fadeInLength;

                if (fade >= 1.0f)
                {
                    fade = 1.0f;
                    readOffset = 0.0f;
                    speed = 1.0f;
                    // Idle here hands the rest of the block to the default case, which records
                    // sample by sample.
                    toState (idle);
                }

                writeAll (left[i], right[i]);
                left[i] *= fade;
                right[i] *= fade;
                break;
            }

            case idle:
            default:
                writeAll (left[i], right[i]);
                break;
        }
    }
}
