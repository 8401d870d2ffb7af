// Runs the tempo detector over the shared drum-loop set and prints one line per loop: the loop,
// its true tempo, the detected tempo and the state sequence. With --write DIR it also writes each
// loop as a 16-bit WAV file, so that other tempo tools can be run on the very same audio
// (tempo_vs_aubio.sh does that).
//
//   tessarel_tempo_loops [--rate HZ] [--block N] [--seconds S] [--write DIR]
#include "beat/TempoDetector.h"
#include "tests/beat/DrumLoops.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace
{
void writeWav (const std::string& path, const std::vector<float>& samples, double rate)
{
    std::ofstream out (path, std::ios::binary);
    auto u32 = [&] (uint32_t v) { out.put ((char) (v & 0xff)).put ((char) ((v >> 8) & 0xff)).put ((char) ((v >> 16) & 0xff)).put ((char) (v >> 24)); };
    auto u16 = [&] (uint32_t v) { out.put ((char) (v & 0xff)).put ((char) ((v >> 8) & 0xff)); };
    const auto dataBytes = (uint32_t) (samples.size() * 2);
    out.write ("RIFF", 4);
    u32 (36 + dataBytes);
    out.write ("WAVEfmt ", 8);
    u32 (16);
    u16 (1);
    u16 (1);
    u32 ((uint32_t) rate);
    u32 ((uint32_t) rate * 2);
    u16 (2);
    u16 (16);
    out.write ("data", 4);
    u32 (dataBytes);
    for (float s : samples)
        u16 ((uint32_t) (uint16_t) (int16_t) std::lround (std::clamp (s, -1.0f, 1.0f) * 32767.0f));
}

const char* stateName (TempoState s)
{
    return s == TempoState::Accumulating ? "A" : (s == TempoState::Calibrating ? "C" : "L");
}
} // namespace

int main (int argc, char** argv)
{
    double rate = 44100.0;
    int block = 512;
    double seconds = 24.0;
    std::string writeDir;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const std::string key = argv[i];
        if (key == "--rate")
            rate = std::atof (argv[i + 1]);
        else if (key == "--block")
            block = std::atoi (argv[i + 1]);
        else if (key == "--seconds")
            seconds = std::atof (argv[i + 1]);
        else if (key == "--write")
            writeDir = argv[i + 1];
    }

    const drumloops::Kit kit (rate);
    if (! kit.isComplete())
    {
        std::fprintf (stderr, "drum hit %s not found in %s (install hydrogen-data or set VELTRANE_DRUMKIT_DIR)\n",
                      kit.missingHit().c_str(), drumloops::kitFolder().c_str());
        return 1;
    }

    for (auto spec : drumloops::standardLoops())
    {
        spec.sampleRate = rate;
        spec.seconds = seconds;
        const auto loop = drumloops::makeLoop (kit, spec);
        const auto name = drumloops::loopName (spec);
        if (! writeDir.empty())
            writeWav (writeDir + "/" + name + ".wav", loop, rate);

        TempoDetector detector;
        detector.prepare (rate, block);
        std::string states = stateName (detector.state);
        std::string changes;
        for (size_t start = 0; start < loop.size(); start += (size_t) block)
        {
            const int n = (int) std::min<size_t> ((size_t) block, loop.size() - start);
            detector.process (loop.data() + start, n);
            const auto s = detector.state.load();
            if (stateName (s) != states.substr (states.size() - 1))
            {
                states += stateName (s);
                char at[64];
                std::snprintf (at, sizeof (at), " %s@%.2fs(%.0f)", stateName (s), (double) (start + (size_t) n) / rate, (double) detector.bpm.load());
                changes += at;
            }
        }
        std::printf ("%-10s %6.1f %6.1f %-4s%s\n", name.c_str(), spec.bpm, (double) detector.bpm.load(), states.c_str(), changes.c_str());
    }
    return 0;
}
