/*
 * Builds planar test signals in memory, measures them, and moves them to and from WAV files. Each
 * generator starts from a zeroed buffer of equal-length channels and fills it in place, while the
 * measures take const Audio or single channels. writeWav emits a WAV with a 44-byte header.
 * readWav and readWavInfo share one chunk parser. pcm16WavHeader and claimInWavDataChunk build or
 * patch headers whose data size need not match the bytes that follow.
 */
#include "Signals.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>

namespace veltrane::test
{
static Audio makeShape (int numChannels, int numSamples, double sampleRate)
{
    Audio audio;
    audio.sampleRate = sampleRate;
    // Negative counts clamp to zero, so every generator gets an empty but well-formed buffer
    // instead of a failed allocation.
    audio.channels.assign ((size_t) std::max (0, numChannels), std::vector<float> ((size_t) std::max (0, numSamples), 0.0f));
    return audio;
}

Audio makeSilence (int numChannels, int numSamples, double sampleRate)
{
    return makeShape (numChannels, numSamples, sampleRate);
}

Audio makeSine (int numChannels, int numSamples, double sampleRate, double frequencyHz, float amplitude)
{
    auto audio = makeShape (numChannels, numSamples, sampleRate);
    for (auto& channel : audio.channels)
        for (int i = 0; i < numSamples; ++i)
            channel[(size_t) i] = amplitude * (float) std::sin (2.0 * M_PI * frequencyHz * i / sampleRate);
    return audio;
}

Audio makeNoise (int numChannels, int numSamples, double sampleRate, float amplitude, uint32_t seed)
{
    auto audio = makeShape (numChannels, numSamples, sampleRate);
    // A zero state would stay zero forever under the xorshift step, so a zero seed is replaced by
    // 1.
    uint32_t state = seed != 0 ? seed : 1u;
    // One state runs on across all channels, so channels differ from each other yet repeat exactly
    // for the same seed.
    for (auto& channel : audio.channels)
        for (auto& sample : channel)
        {
            state ^= state << 13; state ^= state >> 17; state ^= state << 5;
            // The state is never zero, so state / (2^32 - 1) lies in (0, 1]; doubling and
            // subtracting 1 maps it into [-1, 1] before scaling.
            sample = amplitude * ((float) (state / 4294967295.0) * 2.0f - 1.0f);
        }
    return audio;
}

Audio makeImpulse (int numChannels, int numSamples, double sampleRate, int position, float amplitude)
{
    auto audio = makeShape (numChannels, numSamples, sampleRate);
    // An out-of-range position leaves the buffer silent instead of failing.
    if (position >= 0 && position < numSamples)
        for (auto& channel : audio.channels)
            channel[(size_t) position] = amplitude;
    return audio;
}

Audio makeClickTrack (int numChannels, int numSamples, double sampleRate, double bpm, float amplitude)
{
    auto audio = makeShape (numChannels, numSamples, sampleRate);
    // Click spacing in samples, kept as a double so fractional periods do not drift: 48000 Hz at
    // 120 bpm gives 24000, and 44100 Hz at 110 bpm gives about 24054.5.
    const double period = sampleRate * 60.0 / bpm;
    const int clickLength = (int) (0.010 * sampleRate);
    for (double start = 0.0; start < numSamples; start += period)
    {
        // Each click start is rounded separately from the exact running position, so rounding
        // errors never accumulate.
        const int first = (int) std::lround (start);
        // A click near the end is cut off at the buffer's last sample.
        for (int i = 0; i < clickLength && first + i < numSamples; ++i)
        {
            // The envelope falls from 1 to e^-5, about 0.0067, over the 10 ms click (480 samples
            // at 48000 Hz).
            const float envelope = std::exp (-5.0f * (float) i / (float) clickLength);
            const float value = amplitude * envelope * (float) std::sin (2.0 * M_PI * 1000.0 * i / sampleRate);
            for (auto& channel : audio.channels)
                channel[(size_t) (first + i)] = value;
        }
    }
    return audio;
}

float peakOf (const std::vector<float>& samples)
{
    // An empty channel or buffer yields a peak of 0.
    float peak = 0.0f;
    for (auto s : samples)
        peak = std::max (peak, std::abs (s));
    return peak;
}

float peakOf (const Audio& audio)
{
    float peak = 0.0f;
    for (auto& channel : audio.channels)
        peak = std::max (peak, peakOf (channel));
    return peak;
}

double rmsOf (const std::vector<float>& samples, int start, int end)
{
    // A negative or too-large end means up to the last sample; with the defaults, the whole
    // channel is measured.
    if (end < 0 || end > (int) samples.size())
        end = (int) samples.size();
    // An empty or reversed range yields 0 instead of dividing by zero.
    if (end <= start)
        return 0.0;
    double sum = 0.0;
    // Squares are summed in double to keep long buffers precise; [1, -1, 1, -1] gives 1.
    for (int i = start; i < end; ++i)
        sum += (double) samples[(size_t) i] * samples[(size_t) i];
    return std::sqrt (sum / (end - start));
}

float toDecibels (float gain)
{
    // 0.5 gives about -6.02 dB; zero and negative gains give negative infinity.
    return gain > 0.0f ? 20.0f * std::log10 (gain) : -std::numeric_limits<float>::infinity();
}

float maxDifference (const Audio& a, const Audio& b)
{
    // Shape is judged by channel count and the first channel's length.
    if (a.numChannels() != b.numChannels() || a.numSamples() != b.numSamples())
        return std::numeric_limits<float>::infinity();
    float diff = 0.0f;
    for (size_t c = 0; c < a.channels.size(); ++c)
        for (size_t i = 0; i < a.channels[c].size(); ++i)
            diff = std::max (diff, std::abs (a.channels[c][i] - b.channels[c][i]));
    return diff;
}

bool allFinite (const Audio& audio)
{
    for (auto& channel : audio.channels)
        for (auto s : channel)
            if (! std::isfinite (s))
                return false;
    return true;
}

int firstSampleAbove (const Audio& audio, float threshold)
{
    // The scan is frame by frame across all channels, so the result is the earliest index at which
    // any channel exceeds the threshold (strictly greater).
    for (int i = 0; i < audio.numSamples(); ++i)
        for (auto& channel : audio.channels)
            if (std::abs (channel[(size_t) i]) > threshold)
                return i;
    return -1;
}

//==============================================================================
namespace
{
    // WAV fields are little-endian: low byte first.
    void put16 (std::ofstream& out, uint16_t v) { char b[2] = { (char) (v & 0xff), (char) (v >> 8) }; out.write (b, 2); }
    void put32 (std::ofstream& out, uint32_t v) { for (int i = 0; i < 4; ++i) out.put ((char) ((v >> (8 * i)) & 0xff)); }
    uint16_t get16 (const unsigned char* p) { return (uint16_t) (p[0] | (p[1] << 8)); }
    uint32_t get32 (const unsigned char* p) { return (uint32_t) p[0] | ((uint32_t) p[1] << 8) | ((uint32_t) p[2] << 16) | ((uint32_t) p[3] << 24); }

    struct ParsedWav { WavInfo info; std::vector<unsigned char> data; };

    std::optional<ParsedWav> parseWav (const std::filesystem::path& file)
    {
        std::ifstream in (file, std::ios::binary);
        if (! in)
            return std::nullopt;
        // The whole file is read into memory; the first 12 bytes must hold the RIFF tag and the
        // WAVE form type.
        std::vector<unsigned char> bytes ((std::istreambuf_iterator<char> (in)), {});
        if (bytes.size() < 12 || std::memcmp (bytes.data(), "RIFF", 4) != 0 || std::memcmp (bytes.data() + 8, "WAVE", 4) != 0)
            return std::nullopt;

        ParsedWav parsed;
        bool haveFormat = false, haveData = false;
        size_t pos = 12;
        // Each chunk is an 8-byte header (4-byte id, 4-byte size) and a body. A chunk claiming
        // more bytes than remain stops the walk, so an oversized data chunk leaves haveData false
        // and the parse fails.
        while (pos + 8 <= bytes.size())
        {
            const auto size = (size_t) get32 (&bytes[pos + 4]);
            const auto body = pos + 8;
            if (body + size > bytes.size())
                break;
            // fmt body offsets: tag at 0, channels at 2, rate at 4, bits at 14. A repeated fmt or
            // data chunk overwrites the earlier one.
            if (std::memcmp (&bytes[pos], "fmt ", 4) == 0 && size >= 16)
            {
                parsed.info.formatTag = get16 (&bytes[body]);
                parsed.info.channels = get16 (&bytes[body + 2]);
                parsed.info.sampleRate = (int) get32 (&bytes[body + 4]);
                parsed.info.bitsPerSample = get16 (&bytes[body + 14]);
                // For the 0xFFFE tag, the tag that counts is the first two bytes of the sub-format
                // field at offset 24.
                if (parsed.info.formatTag == 0xFFFE && size >= 26)
                    parsed.info.formatTag = get16 (&bytes[body + 24]);
                haveFormat = true;
            }
            else if (std::memcmp (&bytes[pos], "data", 4) == 0)
            {
                parsed.data.assign (bytes.begin() + (long) body, bytes.begin() + (long) (body + size));
                haveData = true;
            }
            // Odd-sized chunks are followed by one pad byte, so the next chunk starts at an even
            // offset.
            pos = body + size + (size & 1);
        }
        if (! haveFormat || ! haveData || parsed.info.channels <= 0 || parsed.info.bitsPerSample <= 0)
            return std::nullopt;
        // Frames are whole blocks of channels times bytes per sample: 600 bytes of stereo 24-bit
        // audio are 100 frames, and a trailing partial frame is dropped.
        parsed.info.numFrames = (int) (parsed.data.size() / (size_t) (parsed.info.channels * parsed.info.bitsPerSample / 8));
        return parsed;
    }
}

bool writeWav (const std::filesystem::path& file, const Audio& audio, WavFormat format)
{
    std::ofstream out (file, std::ios::binary);
    if (! out)
        return false;
    const int bits = format == WavFormat::float32 ? 32 : (format == WavFormat::pcm24 ? 24 : 16);
    // Tag 3 marks IEEE float, tag 1 integer PCM.
    const uint16_t tag = format == WavFormat::float32 ? 3 : 1;
    const auto channels = (uint32_t) audio.numChannels();
    const auto frames = (uint32_t) audio.numSamples();
    const uint32_t dataBytes = frames * channels * (uint32_t) (bits / 8);

    // The RIFF size counts everything after its own field: 4 bytes for "WAVE", 24 for the fmt
    // chunk, 8 for the data header, then the samples.
    out.write ("RIFF", 4); put32 (out, 36 + dataBytes); out.write ("WAVE", 4);
    out.write ("fmt ", 4); put32 (out, 16); put16 (out, tag); put16 (out, (uint16_t) channels);
    put32 (out, (uint32_t) audio.sampleRate); put32 (out, (uint32_t) audio.sampleRate * channels * (uint32_t) (bits / 8));
    put16 (out, (uint16_t) (channels * (uint32_t) (bits / 8))); put16 (out, (uint16_t) bits);
    out.write ("data", 4); put32 (out, dataBytes);

    // Samples are interleaved frame by frame, as WAV requires.
    for (uint32_t i = 0; i < frames; ++i)
        for (uint32_t c = 0; c < channels; ++c)
        {
            const float s = audio.channels[c][i];
            if (format == WavFormat::float32)
            {
                uint32_t raw;
                // Float samples are stored bit for bit, so NaN and out-of-range values survive a
                // round trip.
                std::memcpy (&raw, &s, 4);
                put32 (out, raw);
            }
            else
            {
                const double full = bits == 24 ? 8388607.0 : 32767.0;
                // Samples are clamped to [-1, 1], then scaled and rounded: 0.5 in 16-bit becomes
                // 16384 and -1.0 becomes -32767.
                const auto v = (int32_t) std::lround (std::clamp ((double) s, -1.0, 1.0) * full);
                for (int b = 0; b < bits / 8; ++b)
                    out.put ((char) ((v >> (8 * b)) & 0xff));
            }
        }
    // The stream state reflects any failed write along the way.
    return (bool) out;
}

std::optional<WavInfo> readWavInfo (const std::filesystem::path& file)
{
    auto parsed = parseWav (file);
    if (! parsed)
        return std::nullopt;
    return parsed->info;
}

std::optional<Audio> readWav (const std::filesystem::path& file)
{
    auto parsed = parseWav (file);
    if (! parsed)
        return std::nullopt;
    const auto& info = parsed->info;
    const bool isFloat = info.formatTag == 3 && info.bitsPerSample == 32;
    // 32-bit integer PCM is read too, although writeWav never produces it.
    const bool isPcm = info.formatTag == 1 && (info.bitsPerSample == 16 || info.bitsPerSample == 24 || info.bitsPerSample == 32);
    if (! isFloat && ! isPcm)
        return std::nullopt;

    auto audio = makeSilence (info.channels, info.numFrames, info.sampleRate);
    const int bytesPer = info.bitsPerSample / 8;
    const unsigned char* p = parsed->data.data();
    for (int i = 0; i < info.numFrames; ++i)
        for (int c = 0; c < info.channels; ++c, p += bytesPer)
        {
            float value;
            if (isFloat)
            {
                const uint32_t raw = get32 (p);
                std::memcpy (&value, &raw, 4);
            }
            else
            {
                int32_t v = 0;
                for (int b = 0; b < bytesPer; ++b)
                    v |= (int32_t) p[b] << (8 * b);
                const int shift = 32 - info.bitsPerSample;
                // Shifting the value up to the top of the word and back sign-extends it: 24-bit
                // 0xFFFFFF becomes -1.
                v = (int32_t) ((uint32_t) v << shift) >> shift;
                // Dividing by 2^(bits-1) maps the integer range onto [-1, 1): 24-bit -1 reads as
                // -1/8388608.
                value = (float) (v / std::pow (2.0, info.bitsPerSample - 1));
            }
            audio.channels[(size_t) c][(size_t) i] = value;
        }
    return audio;
}

std::string pcm16WavHeader (int channels, uint32_t sampleRate, uint32_t dataBytes)
{
    std::string out;
    const auto put = [&out] (uint32_t value, int bytes)
    {
        for (int i = 0; i < bytes; ++i)
            out += (char) ((value >> (8 * i)) & 0xff);
    };
    out += "RIFF";
    put (36 + dataBytes, 4);
    out += "WAVEfmt ";
    put (16, 4);
    put (1, 2);
    put ((uint32_t) channels, 2);
    put (sampleRate, 4);
    // Byte rate is rate × 2 bytes × channels, and block align is 2 bytes × channels; no sample
    // data follows the header.
    put (sampleRate * 2 * (uint32_t) channels, 4);
    put ((uint32_t) (2 * channels), 2);
    put (16, 2);
    out += "data";
    put (dataBytes, 4);
    return out;
}

bool claimInWavDataChunk (const std::filesystem::path& file, uint32_t dataBytes)
{
    std::string bytes;
    {
        std::ifstream in (file, std::ios::binary);
        bytes.assign (std::istreambuf_iterator<char> (in), {});
    }
    // The search starts after the 12-byte RIFF/WAVE preamble and takes the first "data" bytes
    // found, which must be followed by a complete 4-byte size.
    const auto data = bytes.find ("data", 12);
    if (data == std::string::npos || data + 8 > bytes.size())
        return false;
    for (int i = 0; i < 4; ++i)
        bytes[data + 4 + (size_t) i] = (char) ((dataBytes >> (8 * i)) & 0xff);
    // The file is rewritten whole and truncated from the patched copy in memory.
    std::ofstream out (file, std::ios::binary | std::ios::trunc);
    out << bytes;
    return (bool) out;
}

} // namespace veltrane::test
