// Runs the tempo detector over a groove set and prints one line per groove: its true tempo, the
// published tempo after 12 s and at the end, when it first read within 1 BPM, whether it locked
// and the states it went through. The set is the tests' standard set (tests/support/Grooves.h),
// built in memory, or with --set DIR a rendered set (tools/grooves/make_groove_set.py) read from
// its folder. With --write DIR the standard set's grooves are also written as 16-bit WAV files, so
// that other tempo tools run on the very same audio (tempo_vs_aubio.sh does that); --trace prints
// the published tempo every second.
//
// --takes N runs N other takes of each standard groove (other humanisation, tempi moved by up to
// +-3 BPM) as well: a check that the detector holds beyond the tests' own grooves.
//
//   tessarel_tempo_grooves [--rate HZ] [--block N] [--write DIR] [--only NAME] [--trace 1] [--takes N]
//   tessarel_tempo_grooves --set DIR [--part dev|held-out] [--block N] [--only NAME] [--trace 1]
//   tessarel_tempo_grooves --groove BPM,STYLE,KIT,SIXTEENTHS,SECONDS   (one groove made like the standard set's)
#include "beat/TempoDetector.h"
#include "tests/support/Grooves.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
const char* stateName (TempoState s)
{
    return s == TempoState::Accumulating ? "A" : (s == TempoState::Calibrating ? "C" : "L");
}

struct Totals
{
    int right12 = 0, rightEnd = 0, locked = 0, total = 0;
};

void runOne (const std::string& name, double truth, const std::string& part, const std::vector<float>& audio, double rate,
             int block, bool trace, Totals& totals)
{
    TempoDetector detector;
    detector.prepare (rate, block);
    std::string states = stateName (detector.state);
    double firstRight = -1.0, nextTrace = 1.0;
    float at12 = 0.0f;
    bool everLocked = false;
    std::string traceText;
    for (size_t start = 0; start < audio.size(); start += (size_t) block)
    {
        const int n = (int) std::min<size_t> ((size_t) block, audio.size() - start);
        detector.process (audio.data() + start, n);
        const double seconds = (double) (start + (size_t) n) / rate;
        const float bpm = detector.bpm;
        if (firstRight < 0.0 && std::abs (bpm - truth) <= 1.0)
            firstRight = seconds;
        if (seconds <= 12.0)
            at12 = bpm;
        everLocked = everLocked || detector.state == TempoState::Locked;
        const auto s = stateName (detector.state);
        if (states.back() != *s)
            states += s;
        if (trace && seconds >= nextTrace)
        {
            char text[32];
            std::snprintf (text, sizeof (text), " %.0f", (double) bpm);
            traceText += text;
            nextTrace += 1.0;
        }
    }
    const float end = detector.bpm;
    if (trace)
    {
        std::printf ("   bars %d ratios", detector.barCount.load());
        for (int i = 0; i < detector.barRatioCount; ++i)
            std::printf (" %.2f", (double) detector.barRatioHistory[(size_t) i].load());
        std::printf (" offset %d %.0f\n", (int) detector.beatOffsetValid.load(), (double) detector.beatOffset.load());
    }
    ++totals.total;
    totals.right12 += std::abs (at12 - truth) <= 1.0 ? 1 : 0;
    totals.rightEnd += std::abs (end - truth) <= 1.0 ? 1 : 0;
    totals.locked += everLocked ? 1 : 0;
    std::printf ("%-22s %6.1f %6.1f %6.1f %7.2f %6s  %-8s %s%s\n", name.c_str(), truth, (double) at12, (double) end, firstRight,
                 everLocked ? "yes" : "no", part.c_str(), states.c_str(), traceText.c_str());
}
} // namespace

int main (int argc, char** argv)
{
    double rate = 44100.0;
    int block = 512;
    std::string writeDir, only, setDir, part, custom;
    bool trace = false;
    int takes = 0;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const std::string key = argv[i];
        if (key == "--rate")
            rate = std::atof (argv[i + 1]);
        else if (key == "--block")
            block = std::max (1, std::atoi (argv[i + 1]));
        else if (key == "--write")
            writeDir = argv[i + 1];
        else if (key == "--only")
            only = argv[i + 1];
        else if (key == "--trace")
            trace = std::atoi (argv[i + 1]) != 0;
        else if (key == "--takes")
            takes = std::max (0, std::atoi (argv[i + 1]));
        else if (key == "--set")
            setDir = argv[i + 1];
        else if (key == "--part")
            part = argv[i + 1];
        else if (key == "--groove")
            custom = argv[i + 1];
    }

    Totals totals;
    std::printf ("%-22s %6s %6s %6s %7s %6s  %-8s %s\n", "groove", "true", "at12s", "end", "first", "locked", "part", "states");
    if (! setDir.empty())
    {
        const auto set = grooves::renderedSet (setDir);
        if (set.empty())
        {
            std::fprintf (stderr, "no rendered set in %s (tools/grooves/make_groove_set.py renders one)\n", setDir.c_str());
            return 1;
        }
        for (const auto& groove : set)
        {
            if ((! only.empty() && groove.name.find (only) == std::string::npos) || (! part.empty() && groove.part != part))
                continue;
            double grooveRate = 0.0;
            const auto audio = grooves::readFirstChannel (groove.path, grooveRate);
            if (audio.empty())
            {
                std::fprintf (stderr, "cannot read %s\n", groove.path.c_str());
                return 1;
            }
            runOne (groove.name, groove.bpm, groove.part, audio, grooveRate, block, trace, totals);
        }
    }
    else
    {
        const grooves::KitLibrary kits (rate);
        if (const auto missing = kits.missing(); ! missing.empty())
        {
            std::fprintf (stderr, "drum hit %s not found (install hydrogen-data and hydrogen-drumkits)\n", missing.c_str());
            return 1;
        }

        auto set = grooves::standardSet();
        if (! custom.empty())
        {
            // BPM,STYLE,KIT,SIXTEENTHS,SECONDS: one groove of the standard set's making
            grooves::GrooveSpec spec;
            int style = 0, sixteenths = 0;
            if (std::sscanf (custom.c_str(), "%lf,%d,%d,%d,%lf", &spec.bpm, &style, &spec.kit, &sixteenths, &spec.seconds) != 5)
            {
                std::fprintf (stderr, "--groove BPM,STYLE,KIT,SIXTEENTHS,SECONDS\n");
                return 1;
            }
            spec.style = (grooves::Style) style;
            spec.sixteenths = sixteenths != 0;
            spec.bass = true;
            spec.name = "custom";
            set = { spec };
        }
        if (takes > 0)
        {
            std::vector<grooves::GrooveSpec> more;
            for (int take = 1; take <= takes; ++take)
                for (auto spec : set)
                {
                    spec.seed += 1000u * (uint32_t) take;
                    spec.bpm = std::clamp (spec.bpm + 3.0 * std::sin (take * 1.7 + spec.bpm), 60.5, 149.5);
                    spec.name += "_t" + std::to_string (take);
                    more.push_back (spec);
                }
            set = more;
        }

        for (const auto& spec : set)
        {
            if (! only.empty() && spec.name.find (only) == std::string::npos)
                continue;
            const auto audio = grooves::render (kits, spec);
            if (! writeDir.empty())
                grooves::writeWav (writeDir + "/" + spec.name + ".wav", audio, rate);
            runOne (spec.name, spec.bpm, "standard", audio, rate, block, trace, totals);
        }
    }
    std::printf ("within 1 BPM at 12 s: %d of %d, at the end: %d of %d, locked: %d of %d\n", totals.right12, totals.total,
                 totals.rightEnd, totals.total, totals.locked, totals.total);
    return 0;
}
