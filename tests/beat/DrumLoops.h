// Drum loops for tempo tests, built from recorded drum hits: a kick, a snare and hi-hats played on
// a sixteenth-note grid in a rock or four-on-the-floor pattern, with a synthesised bass line under
// them. The hits come from the recorded kit that the set-up installs (tools/install-deps.sh);
// VELTRANE_DRUMKIT_DIR points elsewhere. Loops are made in memory at any tempo and sample rate,
// so no audio is kept in the repository.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace drumloops
{
inline std::string kitFolder()
{
    if (const char* custom = std::getenv ("VELTRANE_DRUMKIT_DIR"); custom != nullptr && *custom != 0)
        return custom;
    return "/usr/share/hydrogen/data/drumkits/GMRockKit";
}

struct Sample
{
    double sampleRate = 0.0;
    std::vector<float> data; // mono
};

/** Reads a PCM WAV file (16 or 24 bit, any channel count, mixed to mono). Empty on any fault. */
inline std::optional<Sample> readWav (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    if (! in)
        return std::nullopt;
    std::vector<unsigned char> bytes ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    auto u16 = [&] (size_t at) { return (uint32_t) bytes[at] | ((uint32_t) bytes[at + 1] << 8); };
    auto u32 = [&] (size_t at) { return u16 (at) | (u16 (at + 2) << 16); };
    if (bytes.size() < 12 || std::memcmp (bytes.data(), "RIFF", 4) != 0 || std::memcmp (bytes.data() + 8, "WAVE", 4) != 0)
        return std::nullopt;

    uint32_t channels = 0, rate = 0, bits = 0, format = 0;
    for (size_t at = 12; at + 8 <= bytes.size();)
    {
        const auto size = (size_t) u32 (at + 4);
        const size_t body = at + 8;
        if (body + size > bytes.size())
            return std::nullopt;
        if (std::memcmp (bytes.data() + at, "fmt ", 4) == 0 && size >= 16)
        {
            format = u16 (body);
            channels = u16 (body + 2);
            rate = u32 (body + 4);
            bits = u16 (body + 14);
        }
        else if (std::memcmp (bytes.data() + at, "data", 4) == 0)
        {
            if (format != 1 || channels == 0 || rate == 0 || (bits != 16 && bits != 24))
                return std::nullopt;
            const size_t frameBytes = channels * bits / 8;
            Sample s;
            s.sampleRate = rate;
            s.data.resize (size / frameBytes);
            for (size_t i = 0; i < s.data.size(); ++i)
            {
                float sum = 0.0f;
                for (size_t c = 0; c < channels; ++c)
                {
                    const size_t p = body + i * frameBytes + c * bits / 8;
                    int32_t v = bits == 16 ? (int32_t) (int16_t) u16 (p)
                                           : (int32_t) ((u16 (p) | ((uint32_t) bytes[p + 2] << 16)) << 8) >> 8;
                    sum += (float) v / (bits == 16 ? 32768.0f : 8388608.0f);
                }
                s.data[i] = sum / (float) channels;
            }
            return s;
        }
        at = body + size + (size & 1);
    }
    return std::nullopt;
}

/** Linear-interpolation resampling; good enough for test material. */
inline std::vector<float> resample (const Sample& s, double targetRate)
{
    if (s.sampleRate == targetRate)
        return s.data;
    const double step = s.sampleRate / targetRate;
    const auto length = (size_t) ((double) s.data.size() / step);
    std::vector<float> out (length);
    for (size_t i = 0; i < length; ++i)
    {
        const double position = (double) i * step;
        const auto k = (size_t) position;
        const double frac = position - (double) k;
        const float a = s.data[k];
        const float b = k + 1 < s.data.size() ? s.data[k + 1] : 0.0f;
        out[i] = (float) ((1.0 - frac) * a + frac * b);
    }
    return out;
}

enum class Pattern
{
    rock,        // kick on 1 and 3 (and the "and" of 3 in every second bar), snare on 2 and 4
    fourOnFloor  // kick on every beat, snare on 2 and 4, open hat on the off-beats
};

struct LoopSpec
{
    double bpm = 120.0;
    Pattern pattern = Pattern::rock;
    int hatSubdivision = 2; // hats per beat: 2 eighths, 4 sixteenths
    double seconds = 24.0;
    double sampleRate = 44100.0;
    uint32_t seed = 1;      // timing and velocity humanisation
};

inline const char* patternName (Pattern p)
{
    return p == Pattern::rock ? "rock" : "four";
}

/** The loop set of the drum-loop tests: 72 to 148 BPM, both patterns,
    eighth- and sixteenth-note hats. */
inline std::vector<LoopSpec> standardLoops()
{
    struct Row { double bpm; Pattern pattern; int hats; };
    const Row rows[] = {
        { 72, Pattern::rock, 2 },  { 76, Pattern::fourOnFloor, 4 },  { 84, Pattern::rock, 4 },
        { 92, Pattern::fourOnFloor, 2 }, { 100, Pattern::rock, 2 }, { 108, Pattern::fourOnFloor, 4 },
        { 116, Pattern::rock, 4 }, { 124, Pattern::fourOnFloor, 2 }, { 124, Pattern::rock, 2 },
        { 132, Pattern::fourOnFloor, 4 }, { 140, Pattern::rock, 2 }, { 148, Pattern::fourOnFloor, 2 },
        { 148, Pattern::rock, 2 },
    };
    std::vector<LoopSpec> loops;
    uint32_t seed = 11;
    for (const auto& r : rows)
    {
        LoopSpec spec;
        spec.bpm = r.bpm;
        spec.pattern = r.pattern;
        spec.hatSubdivision = r.hats;
        spec.seed = seed++;
        loops.push_back (spec);
    }
    return loops;
}

inline std::string loopName (const LoopSpec& spec)
{
    return std::string (patternName (spec.pattern)) + (spec.hatSubdivision == 4 ? "16_" : "8_")
           + std::to_string ((int) std::lround (spec.bpm));
}

/** The kit's hits at one sample rate, loaded once per rate. */
class Kit
{
public:
    explicit Kit (double rate) : sampleRate (rate)
    {
        for (const char* name : { "Kick-Hard", "Kick-Med", "Snare-Hard", "Snare-Med", "HatClosed-Hard", "HatClosed-Med",
                                  "HatClosed-Soft", "HatOpen-Soft" })
        {
            auto sample = readWav (kitFolder() + "/" + name + ".wav");
            if (! sample)
            {
                missing = name;
                return;
            }
            hits[name] = resample (*sample, rate);
        }
    }

    bool isComplete() const { return missing.empty(); }
    const std::string& missingHit() const { return missing; }
    const std::vector<float>& hit (const std::string& name) const { return hits.at (name); }

    const double sampleRate;

private:
    std::map<std::string, std::vector<float>> hits;
    std::string missing;
};

/** A mono drum loop with a bass line, `spec.seconds` long, starting with 100 ms of silence. */
inline std::vector<float> makeLoop (const Kit& kit, const LoopSpec& spec)
{
    const double fs = kit.sampleRate;
    std::vector<float> out ((size_t) (spec.seconds * fs), 0.0f);
    std::mt19937 random (spec.seed);
    std::uniform_real_distribution<double> jitter (-0.003, 0.003); // a drummer's few milliseconds
    std::uniform_real_distribution<float> velocity (0.85f, 1.0f);

    const double lead = 0.1;
    const double step = 60.0 / spec.bpm / 4.0; // one sixteenth, seconds

    auto place = [&] (const std::string& name, double seconds, float gain)
    {
        const auto& h = kit.hit (name);
        const auto first = (long) std::lround ((seconds + jitter (random)) * fs);
        for (size_t i = 0; i < h.size(); ++i)
        {
            const long at = first + (long) i;
            if (at >= 0 && at < (long) out.size())
                out[(size_t) at] += gain * velocity (random) * h[i];
        }
    };

    // The bass: a plucked note with three harmonics, a 5 ms attack and a slow decay, on a
    // two-bar riff of eighth notes.
    const double riff[] = { 55.0, 55.0, 65.41, 73.42, 55.0, 49.0, 82.41, 73.42 };
    auto bassNote = [&] (double seconds, double length, double frequency)
    {
        const auto first = (size_t) (seconds * fs);
        const auto count = (size_t) (length * fs);
        for (size_t i = 0; i < count && first + i < out.size(); ++i)
        {
            const double t = (double) i / fs;
            const double w = 2.0 * M_PI * frequency * t;
            const double tone = std::sin (w) + 0.5 * std::sin (2.0 * w) + 0.25 * std::sin (3.0 * w);
            const double envelope = std::min (1.0, t / 0.005) * std::exp (-4.0 * t) * std::min (1.0, (length - t) / 0.005);
            out[first + i] += (float) (0.18 * tone * envelope);
        }
    };

    for (long s = 0;; ++s)
    {
        const double t = lead + (double) s * step;
        if (t >= spec.seconds)
            break;
        const int inBar = (int) (s % 16);
        const int bar = (int) (s / 16);

        const bool kick = spec.pattern == Pattern::fourOnFloor ? inBar % 4 == 0
                                                                : (inBar == 0 || inBar == 8 || (bar % 2 == 1 && inBar == 10));
        if (kick)
            place (inBar == 0 ? "Kick-Hard" : "Kick-Med", t, 0.9f);
        if (inBar == 4 || inBar == 12)
            place ("Snare-Hard", t, 0.8f);

        const int hatEvery = 4 / spec.hatSubdivision;
        if (inBar % hatEvery == 0)
        {
            if (spec.pattern == Pattern::fourOnFloor && inBar % 4 == 2)
                place ("HatOpen-Soft", t, 0.45f);
            else
                place (inBar % 4 == 0 ? "HatClosed-Hard" : (inBar % 2 == 0 ? "HatClosed-Med" : "HatClosed-Soft"), t, 0.5f);
        }

        if (inBar % 2 == 0)
        {
            const int eighth = (int) ((s / 2) % 16);
            bassNote (t, 2.0 * step * 0.9, riff[(size_t) (eighth / 2)]);
        }
    }
    return out;
}
} // namespace drumloops
