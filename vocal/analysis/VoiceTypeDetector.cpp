/*
 * Decides male or female from the pitch of a vocal. analyseFile decodes at most the first 3 s of a
 * supported file and hands the buffer to analyseBuffer, which mixes it to mono and runs reset,
 * prepare, detect and freeBuffers in that order. prepare sizes the frame from the sample rate and
 * allocates the YIN scratch buffers; detect returns undetermined if they are missing. detect
 * collects one YIN pitch per loud frame, and classifyVoiceType judges their median against fixed
 * Hz bounds. The mutex guards the pitch list and buffers, while the result fields are atomics that
 * can be read without it.
 */
#include "VoiceTypeDetector.h"

#include "AudioFileDecoding.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace melisorn
{
VoiceType VoiceTypeDetector::analyseFile (const juce::File& file)
{
    // A default File and a missing file both end here; the extension test below is
    // case-insensitive because of toLowerCase.
    if (file == juce::File() || ! file.existsAsFile())
        return undetermined;

    const auto extension = file.getFileExtension().toLowerCase();
    if (! juce::StringArray { ".wav", ".mp3", ".aiff", ".flac", ".ogg" }.contains (extension))
        return undetermined;

    auto reader = openAudioReader (file);
    if (reader == nullptr)
        return undetermined;

    // At most 3 s are read: at 48000 Hz n is min(144000, file length), and files shorter than
    // 24000 samples (0.5 s) are rejected.
    const auto n = juce::jmin ((juce::int64) (reader->sampleRate * 3.0), reader->lengthInSamples);
    if (n < (juce::int64) (reader->sampleRate * 0.5))
        return undetermined;

    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) n);
    if (! reader->read (&audio, 0, (int) n, 0, true, true))
        return undetermined;

    return analyseBuffer (audio, reader->sampleRate);
}

VoiceType VoiceTypeDetector::analyseBuffer (const juce::AudioBuffer<float>& audio, double rate)
{
    const int channels = audio.getNumChannels();
    const int count = audio.getNumSamples();
    // The negated comparison also rejects a NaN rate; the 0.5 s minimum matches analyseFile's.
    if (channels <= 0 || ! (rate > 0.0) || count < (int) (rate * 0.5))
        return undetermined;

    reset();
    if (! prepare (rate))
        return undetermined;

    // Each channel is summed and the total divided by the channel count; a non-finite sample adds
    // zero but still counts toward that divisor.
    std::vector<float> mono ((size_t) count, 0.0f);
    for (int ch = 0; ch < channels; ++ch)
    {
        const float* in = audio.getReadPointer (ch);
        for (int i = 0; i < count; ++i)
            mono[(size_t) i] += std::isfinite (in[i]) ? in[i] : 0.0f;
    }
    for (auto& x : mono)
        x /= (float) channels;

    const auto type = detect (mono.data(), count, rate);
    // The scratch buffers and pitch list are released here, so getPitchEstimates is empty after
    // analyseBuffer returns, and a later detect needs a fresh prepare.
    freeBuffers();
    return type;
}

void VoiceTypeDetector::reset()
{
    std::lock_guard<std::mutex> guard (lock);
    pitches.clear();
    confidence = 0.0f;
    medianPitch = 0.0f;
    voiceType = undetermined;
    numEstimates = 0;
}

bool VoiceTypeDetector::prepare (double rate)
{
    std::lock_guard<std::mutex> guard (lock);
    if (! (rate > 0.0) || ! std::isfinite (rate))
        return false;

    sampleRate = rate;
    // Frame length is the smallest power of two covering 40 ms (rate / 25), clamped to 2048..8192:
    // 44100 Hz wants 1764 and gets 2048, while 96000 Hz wants 3840 and gets 4096. The hop is a
    // quarter frame.
    int size = 1;
    const int wanted = (int) (rate / 25.0);
    while (size < wanted)
        size <<= 1;
    frameLength = juce::jlimit (2048, 8192, size);
    hopLength = frameLength / 4;

    try
    {
        pitches.clear();
        pitches.reserve (500);
        // YIN works on a window of half a frame and lags up to that length, so x[j + tau] stays
        // inside one frame of frameLength samples.
        difference.assign ((size_t) frameLength / 2, 0.0f);
        normalisedDifference.assign ((size_t) frameLength / 2, 0.0f);
    }
    catch (const std::bad_alloc&)
    {
        // Swapping with an empty vector drops the capacity as well as the contents.
        std::vector<float>().swap (pitches);
        std::vector<float>().swap (difference);
        std::vector<float>().swap (normalisedDifference);
        return false;
    }
    return true;
}

VoiceType VoiceTypeDetector::detect (const float* samples, int count, double rate)
{
    if (samples == nullptr || count <= 0)
        return undetermined;

    int limit = 0;
    {
        std::lock_guard<std::mutex> guard (lock);
        sampleRate = rate;
        // Only the first 3 s of the samples are scanned, whatever count says.
        limit = juce::jmin ((int) (rate * 3.0), count);
        pitches.clear();
        if (difference.size() < (size_t) frameLength / 2)
            return undetermined; // not prepared
    }

    // Frames advance by hopLength; one whose RMS is not above 0.01 (silence, or NaN) is skipped
    // without a pitch.
    for (int start = 0; start + frameLength <= limit; start += hopLength)
    {
        double sum = 0.0;
        for (int i = 0; i < frameLength; ++i)
            sum += (double) samples[start + i] * samples[start + i];
        const double rms = std::sqrt (sum / frameLength);
        if (! (rms > 0.01))
            continue;

        const float pitch = detectPitchYin (samples + start);
        if (pitch > 0.0f)
        {
            std::lock_guard<std::mutex> guard (lock);
            pitches.push_back (pitch);
        }
    }

    return classifyVoiceType();
}

float VoiceTypeDetector::detectPitchYin (const float* x)
{
    // Difference function: d[tau] is the sum of squared differences between the window and itself
    // shifted by tau.
    const int w = frameLength / 2;
    if (x == nullptr || difference.size() < (size_t) w || normalisedDifference.size() < (size_t) w)
        return 0.0f;

    auto* d = difference.data();
    auto* y = normalisedDifference.data();

    for (int tau = 0; tau < w; ++tau)
    {
        float sum = 0.0f;
        for (int j = 0; j < w; ++j)
        {
            const float delta = x[j] - x[j + tau];
            sum += delta * delta;
        }
        d[tau] = sum;
    }

    // Cumulative mean normalisation: y[tau] = tau * d[tau] / (d[1] + ... + d[tau]), with y[0]
    // fixed at 1 and 1 used whenever the running sum is zero.
    y[0] = 1.0f;
    float running = 0.0f;
    for (int tau = 1; tau < w; ++tau)
    {
        running += d[tau];
        y[tau] = running > 0.0f ? (float) tau * d[tau] / running : 1.0f;
    }

    // The lags searched are those for 50..500 Hz: at 44100 Hz tauMin is 88 and tauMax 882, which
    // is below w - 1 = 1023 for a 2048-sample frame.
    const int tauMin = juce::jmax (1, (int) (sampleRate / 500.0));
    const int tauMax = juce::jmin ((int) (sampleRate / 50.0), w - 1);
    if (tauMin >= tauMax)
        return 0.0f;

    int candidate = -1;
    // The first lag dipping below 0.15 is taken, then followed downhill to the bottom of that dip.
    for (int tau = tauMin; tau < tauMax; ++tau)
    {
        if (y[tau] < 0.15f)
        {
            while (tau + 1 < tauMax && y[tau + 1] < y[tau])
                ++tau;
            candidate = tau;
            break;
        }
    }

    // If nothing reaches 0.15, the deepest lag in range is used, provided it is not above 0.5.
    if (candidate < 0)
    {
        float smallest = 1.0f;
        for (int tau = tauMin; tau < tauMax; ++tau)
        {
            if (y[tau] < smallest)
            {
                smallest = y[tau];
                candidate = tau;
            }
        }
        if (candidate < 0 || smallest > 0.5f)
            return 0.0f;
    }

    float lag = (float) candidate;
    // A parabola through the three neighbours refines the lag to a fraction of a sample; a
    // near-zero curvature keeps the integer lag to avoid dividing by almost nothing.
    if (candidate > 0 && candidate < w - 1)
    {
        const float a = y[candidate - 1], b = y[candidate], c = y[candidate + 1];
        const float curvature = a - 2.0f * b + c;
        if (std::abs (curvature) > 1.0e-10f)
            lag = (float) candidate + (a - c) / (2.0f * curvature);
    }

    if (! (lag > 0.0f))
        return 0.0f;

    const float pitch = (float) sampleRate / lag;
    return (pitch >= 50.0f && pitch <= 500.0f) ? pitch : 0.0f;
}

VoiceType VoiceTypeDetector::classifyVoiceType()
{
    std::lock_guard<std::mutex> guard (lock);
    const auto count = (int) pitches.size();
    // With fewer than 20 pitches the result is undetermined, and numEstimates and medianPitch keep
    // their earlier values.
    if (count < 20)
    {
        voiceType = undetermined;
        confidence = 0.0f;
        return undetermined;
    }

    numEstimates = count;
    auto sorted = pitches;
    std::sort (sorted.begin(), sorted.end());
    // For an even count this is the upper of the two middle values.
    const float median = sorted[(size_t) (count / 2)];
    medianPitch = median;

    double mean = 0.0;
    for (auto p : pitches)
        mean += p;
    mean /= count;
    double variance = 0.0;
    for (auto p : pitches)
        variance += (p - mean) * (p - mean);
    const double sigma = std::sqrt (variance / count);

    VoiceType type;
    float conf;
    // A median of 120 Hz gives male with confidence min(45 / 50, 1) = 0.9, and 200 Hz gives female
    // with 0.7. Between 145 and 185 Hz each pitch votes on its side of 165 Hz: 30 of 40 below it
    // gives male with 0.75 * 0.7 = 0.525.
    if (median < 145.0f)
    {
        type = male;
        conf = juce::jmin ((165.0f - median) / 50.0f, 1.0f);
    }
    else if (median > 185.0f)
    {
        type = female;
        conf = juce::jmin ((median - 165.0f) / 50.0f, 1.0f);
    }
    else
    {
        int maleVotes = 0;
        for (auto p : pitches)
            maleVotes += p < 165.0f ? 1 : 0;
        const int femaleVotes = count - maleVotes;
        type = maleVotes > femaleVotes ? male : female;
        conf = (float) juce::jmax (maleVotes, femaleVotes) / (float) count * 0.7f;
    }

    // A spread of pitches above 30 Hz standard deviation lowers the confidence to 80%.
    if (sigma > 30.0)
        conf *= 0.8f;

    confidence = conf;
    voiceType = type;
    return type;
}

VoiceType VoiceTypeDetector::classifyEstimates (std::vector<float> estimates)
{
    {
        std::lock_guard<std::mutex> guard (lock);
        // The estimates replace the pitch list with no prepare needed, since classification reads
        // nothing but the list.
        pitches = std::move (estimates);
    }
    return classifyVoiceType();
}

void VoiceTypeDetector::freeBuffers()
{
    std::lock_guard<std::mutex> guard (lock);
    std::vector<float>().swap (pitches);
    std::vector<float>().swap (difference);
    std::vector<float>().swap (normalisedDifference);
}

std::vector<float> VoiceTypeDetector::getPitchEstimates() const
{
    std::lock_guard<std::mutex> guard (lock);
    return pitches;
}

} // namespace melisorn
