// Decides from the first seconds of a vocal whether it is a male or a female voice, by tracking
// its pitch with YIN and classifying the median pitch.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace melisorn
{
enum VoiceType : int
{
    undetermined = 0,
    male = 1,
    female = 2
};

class VoiceTypeDetector
{
public:
    VoiceTypeDetector() = default;

    /** Decodes up to 3 s of a .wav/.mp3/.aiff/.flac/.ogg file and classifies it. */
    VoiceType analyseFile (const juce::File& file);

    /** reset, prepare, detect on the mono mix, freeBuffers. */
    VoiceType analyseBuffer (const juce::AudioBuffer<float>& audio, double sampleRate);

    void reset();
    bool prepare (double sampleRate);
    VoiceType detect (const float* samples, int count, double sampleRate);
    void freeBuffers();

    /** YIN pitch of one frame of frameSize() samples in Hz; 0 when there is none. */
    float detectPitchYin (const float* frame);
    VoiceType classifyVoiceType();

    /** Replaces the pitch list with the given estimates and classifies them. */
    VoiceType classifyEstimates (std::vector<float> estimates);

    int frameSize() const noexcept { return frameLength; }
    int hopSize() const noexcept { return hopLength; }

    VoiceType getVoiceType() const noexcept { return (VoiceType) voiceType.load(); }
    float getConfidence() const noexcept { return confidence.load(); }
    float getMedianPitch() const noexcept { return medianPitch.load(); }
    int getNumEstimates() const noexcept { return numEstimates.load(); }

    /** Pitch estimates of the last detect (for tests and diagnostics). */
    std::vector<float> getPitchEstimates() const;

private:
    mutable std::mutex lock;
    std::vector<float> pitches;
    std::vector<float> difference, normalisedDifference;
    int frameLength = 2048;
    int hopLength = 512;
    double sampleRate = 44100.0;

    std::atomic<int> voiceType { 0 };
    std::atomic<float> confidence { 0.0f };
    std::atomic<float> medianPitch { 0.0f };
    std::atomic<int> numEstimates { 0 };

    JUCE_DECLARE_NON_COPYABLE (VoiceTypeDetector)
};

} // namespace melisorn
