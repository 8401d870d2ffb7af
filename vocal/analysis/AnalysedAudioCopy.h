// The part of a vocal file that the analyses and the match read (its first 120 s), decoded once
// into a temporary WAV file of 32-bit floats: the same samples as decoding the file itself, so
// every analysis of the copy gives what it would give on the original, at a bounded size however
// long the original is. Made on a worker thread, with its progress reported as it goes.
#pragma once

#include "vocal/analysis/AudioFileDecoding.h"

#include <juce_core/juce_core.h>

#include <functional>

namespace melisorn
{
struct AnalysedAudioLimits
{
    /** What the analyses read from a file's start. */
    double maxSeconds = analysedSeconds;
    /** Samples (frames x channels) the analyses may hold in memory at once: 120 s of stereo at
        192 kHz. A file that would need more is refused rather than copied. */
    juce::int64 maxSamples = (juce::int64) analysedSeconds * 192000 * 2;
};

enum class AnalysedAudioCopy
{
    copied,
    unreadable,  // nothing the decoders take (or no regular file)
    tooLarge,    // more channels and a higher rate than the analyses hold
    notWritten,  // the copy could not be written whole (a full disk): nothing is left of it
    abandoned    // the caller stopped it: nothing is left of it
};

/** What became of a copy, with the source's channels and rate when its decoder took it. */
struct AnalysedAudioCopyResult
{
    AnalysedAudioCopy outcome = AnalysedAudioCopy::unreadable;
    int channels = 0;
    double sampleRate = 0.0;
};

/** Decodes the first `limits.maxSeconds` of `source` into `copy` (replaced whole or not at all),
    never more than the file holds, whatever its header claims. `carryOn` is called before the
    first piece with 0 and after every piece with the share done (0..1); when it returns false the
    copy stops. */
AnalysedAudioCopyResult copyAnalysedAudio (const juce::File& source, const juce::File& copy, const AnalysedAudioLimits& limits,
                                           const std::function<bool (float done)>& carryOn);

} // namespace melisorn
