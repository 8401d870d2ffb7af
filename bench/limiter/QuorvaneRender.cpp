// Renders a WAV file through the limiter processor, as an offline host would: streamed in host
// blocks of 512 and written as 16-bit WAV. Prints the time spent in processBlock per frame. With
// --make-input it writes the benchmark's minute of test audio instead.
//   quorvane_render --make-input <out.wav>
//   quorvane_render <in.wav> <out.wav> <hot mode 0|1>
#include "limiter/LimiterParameterIds.h"
#include "limiter/PellarinLimiterProcessor.h"
#include "TestMinute.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

namespace
{
// Used as both the host block and the processor's prepared maximum, so no processBlock call ever
// sees more than this.
constexpr int blockSize = 512;

// 16-bit PCM WAV in and out, streamed in host blocks as an offline host does: the tool's own few
// lines, much quicker than a general reader, so that the comparison is about the processing more
// than the file handling.
struct WavFormat
{
    int channels = 0;
    double sampleRate = 0.0;
    // Counted from the data chunk size as whole 16-bit frames over all channels.
    int64_t frames = 0;
};

// Reads the header and leaves the stream at the first sample.
bool readWavHeader (juce::InputStream& in, WavFormat& format)
{
    char tag[4];
    if (in.read (tag, 4) != 4 || std::memcmp (tag, "RIFF", 4) != 0)
        return false;
    // The RIFF size is skipped; chunks are walked until data instead.
    in.readInt();
    if (in.read (tag, 4) != 4 || std::memcmp (tag, "WAVE", 4) != 0)
        return false;

    int bits = 0;
    while (in.read (tag, 4) == 4)
    {
        // Chunks are padded to an even length, so the next chunk starts one byte later when the
        // length is odd.
        const auto length = (int64_t) (uint32_t) in.readInt();
        // The fmt chunk must come before data: otherwise channels is still 0 and the header is
        // refused. For example, 192000 data bytes in stereo give 192000 / 4 = 48000 frames.
        if (std::memcmp (tag, "data", 4) == 0)
        {
            if (format.channels < 1 || format.channels > 2 || bits != 16 || format.sampleRate <= 0.0)
                return false;
            format.frames = length / (2 * format.channels);
            return true;
        }

        const auto next = in.getPosition() + length + (length & 1);
        if (std::memcmp (tag, "fmt ", 4) == 0 && length >= 16)
        {
            // The fields are read in order: format tag (ignored), channels, rate, byte rate
            // (ignored), block align (ignored) and bits per sample.
            in.readShort();
            format.channels = in.readShort();
            format.sampleRate = (double) in.readInt();
            in.readInt();
            in.readShort();
            bits = in.readShort();
        }
        if (! in.setPosition (next))
            return false;
    }
    return false;
}

void writeWavHeader (juce::OutputStream& out, const WavFormat& format)
{
    const auto dataBytes = (int) (format.frames * format.channels * 2);
    out.write ("RIFF", 4);
    // The RIFF size is 36 (the "WAVE" tag, 24 bytes of fmt chunk and the 8-byte data chunk header)
    // plus the data.
    out.writeInt (36 + dataBytes);
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (1);
    out.writeShort ((short) format.channels);
    out.writeInt ((int) format.sampleRate);
    // Byte rate is rate × channels × 2, for example 48000 × 2 × 2 = 192000.
    out.writeInt ((int) format.sampleRate * format.channels * 2);
    out.writeShort ((short) (format.channels * 2));
    out.writeShort (16);
    out.write ("data", 4);
    out.writeInt (dataBytes);
}

void toFloat (const int16_t* samples, juce::AudioBuffer<float>& block, int frames)
{
    const auto channels = block.getNumChannels();
    for (int c = 0; c < channels; ++c)
    {
        auto* out = block.getWritePointer (c);
        for (int i = 0; i < frames; ++i)
            out[i] = (float) samples[i * channels + c] * (1.0f / 32768.0f);
    }
}

int16_t toPcmSample (float x)
{
    // Clamped after scaling, so +1.0 (32768) becomes 32767.
    return (int16_t) std::lrint (juce::jlimit (-32768.0f, 32767.0f, x * 32768.0f));
}

// Rounded to nearest as lrint does; stereo is interleaved four frames at a time, since a library
// call per sample would cost more than the limiter itself.
void toPcm (const juce::AudioBuffer<float>& block, int16_t* samples, int frames)
{
    const auto channels = block.getNumChannels();
    int i = 0;

#if defined(__SSE2__)
    if (channels == 2)
    {
        const auto* left = block.getReadPointer (0);
        const auto* right = block.getReadPointer (1);
        const auto scale = _mm_set1_ps (32768.0f), low = _mm_set1_ps (-32768.0f), high = _mm_set1_ps (32767.0f);
        auto toInts = [&] (const float* in)
        {
            // _mm_cvtps_epi32 rounds by the current MXCSR mode, round-to-nearest by default,
            // matching lrint.
            return _mm_cvtps_epi32 (_mm_min_ps (_mm_max_ps (_mm_mul_ps (_mm_loadu_ps (in), scale), low), high));
        };
        for (; i + 4 <= frames; i += 4)
        {
            const auto l = toInts (left + i), r = toInts (right + i);
            // The low unpack gives L0 R0 L1 R1 and the high one L2 R2 L3 R3. The saturating pack
            // turns these into eight interleaved 16-bit samples, four frames in all.
            const auto interleaved = _mm_packs_epi32 (_mm_unpacklo_epi32 (l, r), _mm_unpackhi_epi32 (l, r));
            _mm_storeu_si128 (reinterpret_cast<__m128i*> (samples + 2 * i), interleaved);
        }
    }
#endif

    // Finishes whatever the vector loop left, starting at i. For example, 10 stereo frames leave
    // frames 8 and 9. With mono or without SSE2, i is 0 and this does all of it.
    for (int c = 0; c < channels; ++c)
    {
        const auto* in = block.getReadPointer (c);
        for (int j = i; j < frames; ++j)
            samples[j * channels + c] = toPcmSample (in[j]);
    }
}

bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate)
{
    // JUCE's FileOutputStream appends to an existing file, so the old one is removed first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (! out.openedOk())
        return false;

    writeWavHeader (out, { audio.getNumChannels(), sampleRate, audio.getNumSamples() });
    std::vector<int16_t> samples ((size_t) audio.getNumSamples() * (size_t) audio.getNumChannels());
    toPcm (audio, samples.data(), audio.getNumSamples());
    return out.write (samples.data(), samples.size() * sizeof (int16_t));
}

int makeInput (const juce::File& file)
{
    return writeWav (file, limiterbench::makeTestMinute(), limiterbench::testRate) ? 0 : 1;
}

void setPlain (PellarinLimiterProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.getParameters().getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}
} // namespace

int main (int argc, char* argv[])
{
    const juce::ScopedJuceInitialiser_GUI juce;

    if (argc == 3 && juce::String (argv[1]) == "--make-input")
        return makeInput (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[2])));

    if (argc != 4)
    {
        std::fprintf (stderr, "usage: %s <in.wav> <out.wav> <hot mode 0|1>  |  %s --make-input <out.wav>\n", argv[0], argv[0]);
        return 2;
    }

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    juce::FileInputStream in (cwd.getChildFile (juce::String::fromUTF8 (argv[1])));
    WavFormat format;
    if (! in.openedOk() || ! readWavHeader (in, format))
    {
        std::fprintf (stderr, "cannot read %s (16-bit PCM WAV, one or two channels)\n", argv[1]);
        return 1;
    }

    const auto outFile = cwd.getChildFile (juce::String::fromUTF8 (argv[2]));
    // Removed first for the same reason as in writeWav. The header can be written now because the
    // frame count is already known from the input.
    outFile.deleteFile();
    juce::FileOutputStream out (outFile, 1 << 16);
    if (! out.openedOk())
        return 1;
    writeWavHeader (out, format);

    // The same job as the peer's command line: 12 dB more level into a -0.1 dB ceiling.
    PellarinLimiterProcessor processor;
    setPlain (processor, LimiterParameterIds::threshold, -12.0f);
    setPlain (processor, LimiterParameterIds::ceiling, -0.1f);
    setPlain (processor, LimiterParameterIds::hotMode, std::atoi (argv[3]) != 0 ? 1.0f : 0.0f);
    // The bus layout and rate must be set before prepareToPlay, which is given the same block
    // size.
    processor.setPlayConfigDetails (format.channels, format.channels, format.sampleRate, blockSize);
    processor.prepareToPlay (format.sampleRate, blockSize);

    juce::AudioBuffer<float> block (format.channels, blockSize);
    std::vector<int16_t> samples ((size_t) (blockSize * format.channels));
    juce::MidiBuffer midi;
    std::chrono::steady_clock::duration processing {};

    // The last block may be short. The test minute, 2880000 frames, divides evenly into 5625
    // blocks.
    for (int64_t done = 0; done < format.frames;)
    {
        const auto frames = (int) std::min<int64_t> (blockSize, format.frames - done);
        const auto bytes = frames * format.channels * (int) sizeof (int16_t);
        if (in.read (samples.data(), bytes) != bytes)
            return 1;

        toFloat (samples.data(), block, frames);
        // Wraps the first frames of each channel without copying, so a short final block is
        // processed at its true length.
        juce::AudioBuffer<float> piece (block.getArrayOfWritePointers(), format.channels, 0, frames);
        // Only processBlock is timed; file reading and conversion are left out.
        const auto begin = std::chrono::steady_clock::now();
        processor.processBlock (piece, midi);
        processing += std::chrono::steady_clock::now() - begin;
        toPcm (block, samples.data(), frames);

        if (! out.write (samples.data(), (size_t) bytes))
            return 1;
        done += frames;
    }
    processor.releaseResources();

    // Total processing time in nanoseconds divided by the input's frame count.
    std::printf ("processing: %.1f ns per frame\n", std::chrono::duration<double> (processing).count() * 1.0e9 / (double) format.frames);
    return out.getStatus().wasOk() ? 0 : 1;
}
