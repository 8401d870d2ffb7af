// Runs the tempo detector over the shared drum-loop set and prints one line per loop: the loop,
// its true tempo, the detected tempo and the state sequence. With --write DIR it also writes each
// loop as a 16-bit WAV file, so that other tempo tools can be run on the very same audio
// (tempo_vs_aubio.sh does that).
//
// With --sweep 1 it runs a wider set instead (70 to 148 BPM in steps of 3, both patterns, eighth
// and sixteenth hats, two takes each) and prints only the loops missed by more than 1 BPM.
//
//   tessarel_tempo_loops [--rate HZ] [--block N] [--seconds S] [--write DIR] [--only LOOP] [--sweep 1]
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
    std::string writeDir, only;
    bool sweep = false;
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
        else if (key == "--only")
            only = argv[i + 1];
        else if (key == "--sweep")
            sweep = std::atoi (argv[i + 1]) != 0;
    }

    const drumloops::Kit kit (rate);
    if (! kit.isComplete())
    {
        std::fprintf (stderr, "drum hit %s not found in %s (install hydrogen-data or set VELTRANE_DRUMKIT_DIR)\n",
                      kit.missingHit().c_str(), drumloops::kitFolder().c_str());
        return 1;
    }

    auto runDetector = [&] (const std::vector<float>& loop, std::string& states, std::string& changes)
    {
        TempoDetector detector;
        detector.prepare (rate, block);
        states = stateName (detector.state);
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
        return detector.bpm.load();
    };

    if (sweep)
    {
        int missed = 0, total = 0;
        for (int bpm = 70; bpm <= 150; bpm += 3)
            for (auto pattern : { drumloops::Pattern::rock, drumloops::Pattern::fourOnFloor })
                for (int hats : { 2, 4 })
                    for (uint32_t take : { 1u, 2u })
                    {
                        drumloops::LoopSpec spec;
                        spec.bpm = bpm;
                        spec.pattern = pattern;
                        spec.hatSubdivision = hats;
                        spec.seed = take * 100 + (uint32_t) bpm;
                        spec.sampleRate = rate;
                        spec.seconds = seconds;
                        std::string states, changes;
                        const float found = runDetector (drumloops::makeLoop (kit, spec), states, changes);
                        ++total;
                        if (std::abs (found - (float) bpm) > 1.0f)
                        {
                            ++missed;
                            std::printf ("missed %-10s take %u: %.1f %s%s\n", drumloops::loopName (spec).c_str(), take, (double) found, states.c_str(), changes.c_str());
                        }
                    }
        std::printf ("%d of %d loops within 1 BPM\n", total - missed, total);
        return 0;
    }

    for (auto spec : drumloops::standardLoops())
    {
        spec.sampleRate = rate;
        spec.seconds = seconds;
        const auto loop = drumloops::makeLoop (kit, spec);
        const auto name = drumloops::loopName (spec);
        if (! only.empty() && name != only)
            continue;
        if (! writeDir.empty())
            writeWav (writeDir + "/" + name + ".wav", loop, rate);

        std::string states, changes;
        const float found = runDetector (loop, states, changes);
        std::printf ("%-10s %6.1f %6.1f %-4s%s\n", name.c_str(), spec.bpm, (double) found, states.c_str(), changes.c_str());
    }
    return 0;
}
