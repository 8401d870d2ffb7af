// Drum grooves for the tempo tests and the tempo comparison, built in memory from the recorded
// hits of four Debian drum kits (hydrogen-data and hydrogen-drumkits, see tools/install-deps.sh):
// syncopated kicks, ghost snares, swung sixteenths, fills, crashes, a synthesised bass line and
// sustained chords, humanised timing and velocity, at tempi that are not whole numbers. Nothing is
// kept in the repository; VELTRANE_DRUMKITS_DIR points at another kit folder.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace grooves
{
enum class Style
{
    rock,          // kick on 1 and 3, snare on 2 and 4
    rockSyncopated, // kick also on the "and" of 2 and of 3
    funk,          // kick on 1, the "a" of 1 and the "and" of 3; snare on 2 and 4
    hipHop,        // kick on 1, the "a" of 2 and the "and" of 3, a laid-back snare
    fourOnFloor    // kick on every beat, clap-snare on 2 and 4, open hats on the off-beats
};

struct GrooveSpec
{
    std::string name;
    double bpm = 120.0;
    Style style = Style::rock;
    int kit = 0;               // index into kitNames()
    bool sixteenths = false;   // hats on sixteenths (else eighths)
    double swing = 0.5;        // where the second sixteenth of each eighth falls (0.58: swung)
    bool ghostNotes = false;
    bool fills = false;        // a fill over the last two beats of every eighth bar
    bool crashes = false;      // a crash at the start of every eight-bar phrase
    bool bass = false;         // a synthesised, syncopated bass line
    bool chords = false;       // sustained chords, changing ahead of the bar now and then
    double seconds = 30.0;
    double secondBpm = 0.0;    // > 0: the tempo changes to this half-way
    uint32_t seed = 1;
};

/** The four kits' folder names below the drum-kit folder. */
const std::vector<std::string>& kitNames();
std::string drumkitFolder();

/** The standard set: 24 grooves, 62 to 148 BPM. */
std::vector<GrooveSpec> standardSet();

/** One kit's hits resampled to one rate. */
class KitSamples
{
public:
    KitSamples (int kitIndex, double sampleRate);
    bool isComplete() const { return missing.empty(); }
    const std::string& missingHit() const { return missing; }
    const std::vector<float>& hit (const std::string& role) const { return hits.at (role); }
    double rate() const { return sampleRate; }

private:
    double sampleRate;
    std::map<std::string, std::vector<float>> hits;
    std::string missing;
};

/** Loads (and keeps) the kits at a rate; empty string when all are there, else what is missing. */
class KitLibrary
{
public:
    explicit KitLibrary (double sampleRate);
    std::string missing() const;
    const KitSamples& kit (int index) const { return *kits.at ((size_t) index); }
    double rate() const { return sampleRate; }

private:
    double sampleRate;
    std::vector<std::unique_ptr<KitSamples>> kits;
};

/** The groove as mono audio at the library's rate, starting with 100 ms of silence. */
std::vector<float> render (const KitLibrary& kits, const GrooveSpec& spec);

/** Writes mono 16-bit PCM WAV; false on failure. */
bool writeWav (const std::string& path, const std::vector<float>& samples, double sampleRate);

/** A groove of the rendered set: grooves of many styles rendered from MIDI with fluidsynth and
    recorded loops (tools/grooves/make_groove_set.py, described in tools/grooves/grooves.txt). */
struct RenderedGroove
{
    std::string name;
    double bpm = 0.0;      // the tempo a reader should show
    std::string part;      // "dev" (used to develop the detector) or "held-out" (never tuned on)
    std::string style;
    std::string path;      // its WAV file
};

/** The rendered set's folder for a rate: VELTRANE_RENDERED_GROOVES_DIR/<rate> when that is set,
    else the build folder's, where the tests' set-up renders it. */
std::string renderedSetFolder (double sampleRate);

/** The grooves listed in a rendered set's folder; empty when it has no complete listing. */
std::vector<RenderedGroove> renderedSet (const std::string& folder);

/** The first channel of a rendered groove (the channel the beat plug-in listens to) and its
    rate; empty when the file cannot be read. */
std::vector<float> readFirstChannel (const std::string& path, double& sampleRate);
} // namespace grooves
