// Test signals and a small WAV reader/writer (float or 16/24-bit PCM), free of JUCE so that
// unit tests and host tests share them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace veltrane::test
{
/** Planar multichannel audio: channels[c][i]. */
struct Audio
{
    double sampleRate = 48000.0;
    std::vector<std::vector<float>> channels;

    int numChannels() const { return (int) channels.size(); }
    int numSamples() const { return channels.empty() ? 0 : (int) channels[0].size(); }
};

Audio makeSilence (int numChannels, int numSamples, double sampleRate);
Audio makeSine (int numChannels, int numSamples, double sampleRate, double frequencyHz, float amplitude);
/** Deterministic white noise in [-amplitude, amplitude]. */
Audio makeNoise (int numChannels, int numSamples, double sampleRate, float amplitude, uint32_t seed);
/** A single sample of `amplitude` at `position` on every channel. */
Audio makeImpulse (int numChannels, int numSamples, double sampleRate, int position, float amplitude = 1.0f);
/** Short clicks (decaying 1 kHz bursts of 10 ms) at the given tempo. */
Audio makeClickTrack (int numChannels, int numSamples, double sampleRate, double bpm, float amplitude = 0.8f);

float peakOf (const Audio& audio);
float peakOf (const std::vector<float>& samples);
double rmsOf (const std::vector<float>& samples, int start = 0, int end = -1);
float toDecibels (float gain);
/** Largest absolute sample difference; infinity if the shapes differ. */
float maxDifference (const Audio& a, const Audio& b);
bool allFinite (const Audio& audio);
/** Index of the first sample on any channel with |x| > threshold, or -1. */
int firstSampleAbove (const Audio& audio, float threshold);

enum class WavFormat { float32, pcm16, pcm24 };
bool writeWav (const std::filesystem::path& file, const Audio& audio, WavFormat format = WavFormat::float32);
/** Reads PCM 16/24/32 or float 32 WAV files; nothing for anything else. */
std::optional<Audio> readWav (const std::filesystem::path& file);

/** The 44-byte header of a 16-bit PCM WAV whose data chunk claims `dataBytes`, however many
    follow it (a header that lies about its length, or a long file made sparse behind it). */
std::string pcm16WavHeader (int channels, uint32_t sampleRate, uint32_t dataBytes);

/** Makes the first data chunk of the WAV `file` claim `dataBytes`, whatever it holds. False when
    the file has no data chunk. */
bool claimInWavDataChunk (const std::filesystem::path& file, uint32_t dataBytes);

/** Bits per sample and format tag of a WAV file's fmt chunk, for format checks. */
struct WavInfo { int formatTag = 0; int channels = 0; int sampleRate = 0; int bitsPerSample = 0; int numFrames = 0; };
std::optional<WavInfo> readWavInfo (const std::filesystem::path& file);

} // namespace veltrane::test
