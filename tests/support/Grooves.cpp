// Drum grooves built from recorded kits (see Grooves.h).
#include "tests/support/Grooves.h"
#include "tests/support/Signals.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

namespace grooves
{
namespace
{
// Per kit: the file of each role. The level of every hit is normalised to its peak and then set
// by its role, so that the four kits sit alike in the mix.
struct KitFiles
{
    const char* folder;
    const char* kick;
    const char* kickSoft;
    const char* snare;
    const char* snareSoft;
    const char* hat;
    const char* hatSoft;
    const char* hatOpen;
    const char* crash;
    const char* tomHigh;
    const char* tomLow;
};

const KitFiles kitFiles[] = {
    { "GMRockKit", "Kick-Hard.wav", "Kick-Med.wav", "Snare-Hard.wav", "Snare-Soft.wav", "HatClosed-Hard.wav",
      "HatClosed-Soft.wav", "HatOpen-Med.wav", "Crash-Hard.wav", "Tom1-Hard.wav", "TomFloor-Hard.wav" },
    { "The Black Pearl 1.0", "PearlKick-Hard.wav", "PearlKick-Med.wav", "PearlSnare-Hard.wav", "PearlSnare-Soft.wav",
      "SabianHatClosed-Hard.wav", "SabianHatClosed-Soft.wav", "SabianHatOpen-Med.wav", "SabianCrash-Hard.wav",
      "PearlTom1-Hard.wav", "PearlTomFloor-Hard.wav" },
    { "ColomboAcousticDrumkit", "bassdrum-4mics-br-stereo-normal3.flac", "bassdrum-4mics-br-stereo-soft2.flac",
      "snare-opaque-normal-mic-normal_shot2.flac", "snare-opaque-2mics_normal-shot1.flac", "hihat-closed-1.flac",
      "hihat-closed-4.flac", "hihat-open-1.flac", "crash20i__crash.flac", "tom-hi-1.flac", "tom-low-1.flac" },
    { "Millo_MultiLayered2", "bd_05.flac", "bd_03.flac", "jsnare_05.flac", "jsnare_02.flac", "hhclosed_05.flac",
      "hhclosed_02.flac", "hhopen_02.flac", "crash_04.flac", "tom_03.flac", "floortom_03.flac" },
};

struct Role
{
    const char* name;
    const char* KitFiles::*file;
    float peak;
};

const Role roles[] = {
    { "kick", &KitFiles::kick, 0.9f },       { "kickSoft", &KitFiles::kickSoft, 0.7f },
    { "snare", &KitFiles::snare, 0.8f },     { "snareSoft", &KitFiles::snareSoft, 0.6f },
    { "hat", &KitFiles::hat, 0.35f },        { "hatSoft", &KitFiles::hatSoft, 0.25f },
    { "hatOpen", &KitFiles::hatOpen, 0.3f }, { "crash", &KitFiles::crash, 0.45f },
    { "tomHigh", &KitFiles::tomHigh, 0.7f }, { "tomLow", &KitFiles::tomLow, 0.75f },
};

// Decodes any format JUCE's basic formats can read, averages all channels into one, cuts the hit
// at two seconds and resamples it to targetRate; returns empty when the file cannot be opened or
// has no length or rate.
std::vector<float> readMono (const juce::File& file, double targetRate)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr || reader->lengthInSamples <= 0 || reader->sampleRate <= 0.0)
        return {};

    // Hits longer than two seconds are cut: the tail of a crash adds nothing to a test.
    const auto length = (int) std::min<juce::int64> (reader->lengthInSamples, (juce::int64) (2.0 * reader->sampleRate));
    juce::AudioBuffer<float> buffer ((int) reader->numChannels, length);
    reader->read (&buffer, 0, length, 0, true, true);
    std::vector<float> mono ((size_t) length, 0.0f);
    // Each channel adds its sample divided by the channel count, so a stereo hit becomes the mean
    // of its two sides.
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < length; ++i)
            mono[(size_t) i] += buffer.getSample (ch, i) / (float) buffer.getNumChannels();

    // Only an exactly equal rate skips resampling.
    if (reader->sampleRate == targetRate)
        return mono;
    // Linear interpolation at steps of source samples per output sample: reading 48000 Hz for
    // 44100 Hz gives step 1.088, and 96000 source samples become 88200.
    const double step = reader->sampleRate / targetRate;
    std::vector<float> out ((size_t) ((double) length / step));
    for (size_t i = 0; i < out.size(); ++i)
    {
        const double position = (double) i * step;
        const auto k = (size_t) position;
        const auto frac = (float) (position - (double) k);
        // Past the last source sample the interpolation leans toward silence.
        out[i] = (1.0f - frac) * mono[k] + frac * (k + 1 < mono.size() ? mono[k + 1] : 0.0f);
    }
    return out;
}
} // namespace

// Built once; the order is kitFiles' order, so a name's index is the kit index that KitSamples and
// GrooveSpec::kit take.
const std::vector<std::string>& kitNames()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        for (const auto& k : kitFiles)
            n.push_back (k.folder);
        return n;
    }();
    return names;
}

// A non-empty VELTRANE_DRUMKITS_DIR replaces the system drum-kit folder; an empty one counts as
// unset.
std::string drumkitFolder()
{
    if (const char* custom = std::getenv ("VELTRANE_DRUMKITS_DIR"); custom != nullptr && *custom != 0)
        return custom;
    return "/usr/share/hydrogen/data/drumkits";
}

// Loads the roles in table order and stops at the first file that is unreadable or silent,
// recording its full path in missing; hits then holds only the roles before it, so hit() must not
// be called on an incomplete kit.
KitSamples::KitSamples (int kitIndex, double rate) : sampleRate (rate)
{
    const auto& files = kitFiles[kitIndex];
    const juce::File folder (juce::String (drumkitFolder()) + "/" + files.folder);
    for (const auto& role : roles)
    {
        const auto file = folder.getChildFile (files.*(role.file));
        auto samples = readMono (file, rate);
        float peak = 0.0f;
        for (float s : samples)
            peak = std::max (peak, std::abs (s));
        if (samples.empty() || peak <= 0.0f)
        {
            missing = file.getFullPathName().toStdString();
            return;
        }
        // Scales the hit so its peak becomes the role's level: a hit peaking at 0.5 for the kick
        // (0.9) is multiplied by 1.8.
        for (auto& s : samples)
            s *= role.peak / peak;
        hits[role.name] = std::move (samples);
    }
}

// Loads all four kits at construction; a kit with a missing file is still kept, and missing()
// reports it.
KitLibrary::KitLibrary (double rate) : sampleRate (rate)
{
    for (int k = 0; k < (int) std::size (kitFiles); ++k)
        kits.push_back (std::make_unique<KitSamples> (k, rate));
}

// The path of the first missing hit in kit order; one path at most, even when several kits lack
// files.
std::string KitLibrary::missing() const
{
    for (const auto& k : kits)
        if (! k->isComplete())
            return k->missingHit();
    return {};
}

// Turns each table row into a spec with its own seed, counting up from 101, so every groove
// renders the same way on every run.
std::vector<GrooveSpec> standardSet()
{
    using S = Style;
    struct Row
    {
        double bpm;
        Style style;
        int kit;
        bool sixteenths;
        bool swung;
        bool ghosts, fills, crashes, bass, chords;
        double seconds;
    };
    const Row rows[] = {
        { 62.5, S::rock, 0, true, true, true, false, false, true, false, 40 },
        { 66.7, S::hipHop, 1, true, true, true, false, false, true, true, 40 },
        { 71.3, S::funk, 2, true, false, true, true, true, true, false, 40 },
        { 74.8, S::rockSyncopated, 3, false, false, false, true, true, false, true, 40 },
        { 78.3, S::fourOnFloor, 0, true, false, false, false, false, true, true, 36 },
        { 83.6, S::funk, 1, true, true, true, false, false, true, false, 36 },
        { 87.2, S::hipHop, 2, true, false, false, false, false, true, true, 36 },
        { 91.4, S::rock, 3, false, false, false, true, true, true, false, 32 },
        { 95.9, S::rockSyncopated, 0, true, true, true, false, false, false, true, 32 },
        { 99.1, S::fourOnFloor, 1, false, false, false, false, false, true, false, 32 },
        { 104.3, S::funk, 2, true, false, true, true, true, true, true, 30 },
        { 108.7, S::rock, 3, true, true, true, false, false, true, false, 30 },
        { 112.4, S::hipHop, 0, true, false, false, false, false, true, true, 30 },
        { 116.2, S::rockSyncopated, 1, false, false, false, true, true, true, false, 30 },
        { 119.6, S::fourOnFloor, 2, true, false, false, false, false, false, true, 28 },
        { 123.5, S::fourOnFloor, 3, false, false, false, true, true, true, true, 28 },
        { 126.8, S::funk, 0, true, true, true, false, false, true, false, 28 },
        { 131.3, S::rock, 1, false, false, false, false, false, true, true, 28 },
        { 134.7, S::rockSyncopated, 2, true, false, true, true, true, false, false, 26 },
        { 138.2, S::fourOnFloor, 3, true, false, false, false, false, true, false, 26 },
        { 141.9, S::rock, 0, false, false, false, true, true, true, true, 24 },
        { 144.4, S::funk, 1, true, true, true, false, false, false, false, 24 },
        { 146.1, S::rockSyncopated, 2, false, false, false, false, false, true, false, 24 },
        { 147.8, S::fourOnFloor, 3, false, false, false, true, true, false, true, 24 },
    };

    // Indexed by the Style value, so this list follows the enum's order.
    static const char* styleNames[] = { "rock", "sync", "funk", "hiphop", "four" };
    std::vector<GrooveSpec> set;
    uint32_t seed = 101;
    for (const auto& r : rows)
    {
        GrooveSpec g;
        g.bpm = r.bpm;
        g.style = r.style;
        g.kit = r.kit;
        g.sixteenths = r.sixteenths;
        // 0.58 moves the second sixteenth of each eighth from halfway to 58 % of the eighth.
        g.swing = r.swung ? 0.58 : 0.5;
        g.ghostNotes = r.ghosts;
        g.fills = r.fills;
        g.crashes = r.crashes;
        g.bass = r.bass;
        g.chords = r.chords;
        g.seconds = r.seconds;
        g.seed = seed++;
        char bpmText[16];
        std::snprintf (bpmText, sizeof (bpmText), "%.1f", r.bpm);
        // A name reads like rock_62.5_k0: style, tempo to one decimal, kit index.
        g.name = std::string (styleNames[(int) r.style]) + "_" + bpmText + "_k" + std::to_string (r.kit);
        set.push_back (g);
    }
    return set;
}

namespace
{
// One cycle of a harmonic tone, read with a phase accumulator (sines per sample would make the
// grooves slow to build).
struct Wavetable
{
    // Holds size + 1 entries, the last repeating the first cycle point, so at() can read table[k +
    // 1] at the top of the cycle.
    static constexpr int size = 4096;
    std::vector<float> table;

    // Each harmonic h gets amplitude a and a fixed phase offset of h radians.
    explicit Wavetable (std::initializer_list<std::pair<int, double>> harmonics) : table (size + 1)
    {
        for (int i = 0; i <= size; ++i)
        {
            const double theta = 2.0 * M_PI * i / size;
            double v = 0.0;
            for (const auto& [h, a] : harmonics)
                v += a * std::sin (h * theta + h);
            table[(size_t) i] = (float) v;
        }
    }

    // Interpolates between neighbouring entries; phase must be in [0, 1), which every caller keeps
    // by subtracting its floor.
    float at (double phase) const // phase in cycles, 0..1
    {
        const double position = phase * size;
        const auto k = (size_t) position;
        const auto frac = (float) (position - (double) k);
        return table[k] + frac * (table[k + 1] - table[k]);
    }
};

const Wavetable& bassTable()
{
    static const Wavetable t { { 1, 1.0 }, { 2, 0.5 }, { 3, 0.33 }, { 4, 0.2 } };
    return t;
}

const Wavetable& padTable()
{
    static const Wavetable t { { 1, 1.0 }, { 2, 0.5 }, { 3, 1.0 / 3.0 }, { 4, 0.25 }, { 5, 0.2 } };
    return t;
}

// Adds into a buffer it does not own; every writer drops samples that fall before its start or
// past its end, so hits near the ends are cut rather than written out of range.
struct Mixer
{
    std::vector<float>& out;
    double fs;

    void add (const std::vector<float>& hit, double seconds, float gain)
    {
        // The start is rounded to the nearest sample; the synthesised notes below truncate theirs.
        const auto first = (long) std::lround (seconds * fs);
        for (size_t i = 0; i < hit.size(); ++i)
        {
            const long at = first + (long) i;
            if (at >= 0 && at < (long) out.size())
                out[(size_t) at] += gain * hit[i];
        }
    }

    // A plucked synth-bass note: four harmonics, 5 ms attack, slow decay, released at its end.
    void bassNote (double start, double length, double frequency, float gain)
    {
        const auto first = (long) (start * fs);
        // Runs 30 ms past the note's length so its 8 ms release can fade out.
        const auto count = (long) ((length + 0.03) * fs);
        const auto& table = bassTable();
        double phase = 0.0;
        for (long i = 0; i < count; ++i, phase += frequency / fs)
        {
            const long at = first + i;
            if (at < 0 || at >= (long) out.size())
                continue;
            const double t = (double) i / fs;
            // Wraps the phase into one cycle before reading, keeping it small over long notes.
            phase -= std::floor (phase);
            const double tone = table.at (phase);
            const double release = t < length ? 1.0 : std::exp (-(t - length) / 0.008);
            // A linear 5 ms attack times a decay that settles toward 40 % of full level with a 250
            // ms time constant: 2.5 ms in, the attack factor is 0.5.
            const double envelope = std::min (1.0, t / 0.005) * (0.4 + 0.6 * std::exp (-t / 0.25)) * release;
            out[(size_t) at] += (float) (gain * tone * envelope);
        }
    }

    // A sustained chord: each note five harmonics, a 60 ms attack and a 150 ms release.
    void chord (double start, double length, const std::vector<double>& frequencies, float gain)
    {
        const auto first = (long) (start * fs);
        // Runs 300 ms past its length, two release time constants of 150 ms.
        const auto count = (long) ((length + 0.3) * fs);
        const auto& table = padTable();
        std::vector<double> phases (frequencies.size(), 0.0);
        for (long i = 0; i < count; ++i)
        {
            double sum = 0.0;
            for (size_t n = 0; n < frequencies.size(); ++n)
            {
                sum += table.at (phases[n]);
                // Phases advance even for samples outside the buffer, so a chord that starts
                // before or runs off the buffer keeps the pitch it would have had.
                phases[n] += frequencies[n] / fs;
                phases[n] -= std::floor (phases[n]);
            }
            const long at = first + i;
            if (at < 0 || at >= (long) out.size())
                continue;
            const double t = (double) i / fs;
            const double release = t < length ? 1.0 : std::exp (-(t - length) / 0.15);
            // A linear 60 ms attack; the chord's notes are summed unnormalised, so the small gain
            // callers pass sets its level.
            const double envelope = std::min (1.0, t / 0.06) * release;
            out[(size_t) at] += (float) (gain * sum * envelope);
        }
    }
};

// Steps are the sixteen sixteenths of a bar, 4 per beat: step 8 is beat 3 and step 10 its "and";
// some styles add a kick only in odd bars.
bool kickAt (Style style, int step, int bar)
{
    switch (style)
    {
        case Style::rock:
            return step == 0 || step == 8 || (bar % 2 == 1 && step == 10);
        case Style::rockSyncopated:
            return step == 0 || step == 6 || step == 8 || step == 10;
        case Style::funk:
            return step == 0 || step == 3 || step == 10 || (bar % 2 == 1 && step == 14);
        case Style::hipHop:
            return step == 0 || step == 7 || step == 10;
        case Style::fourOnFloor:
            return step % 4 == 0;
    }
    return false;
}
} // namespace

// Builds the groove one eighth at a time, each split into two sixteenth steps, drawing every
// random value from one generator seeded by spec.seed, so a spec always gives the same audio.
std::vector<float> render (const KitLibrary& kits, const GrooveSpec& spec)
{
    const double fs = kits.rate();
    // The buffer has spec.seconds exactly; hits and notes that would run past it are cut by the
    // mixer.
    std::vector<float> out ((size_t) (spec.seconds * fs), 0.0f);
    const auto& kit = kits.kit (spec.kit);
    Mixer mix { out, fs };
    std::mt19937 random (spec.seed);
    std::uniform_real_distribution<double> jitter (-0.004, 0.004);
    std::uniform_real_distribution<float> velocity (0.8f, 1.0f);
    std::uniform_real_distribution<float> ghostVelocity (0.15f, 0.3f);

    // The 100 ms of silence before the first step.
    const double lead = 0.1;
    const double half = 0.5 * spec.seconds;
    const double riffRoots[] = { 55.0, 43.65, 65.41, 49.0 };
    // Two one-bar bass riffs, alternating by bar, each ended by -1; the n-th step plays its root
    // times riffIntervals[n].
    const int riffSteps[2][6] = { { 0, 3, 6, 10, 14, -1 }, { 0, 2, 7, 10, 13, -1 } };
    const double riffIntervals[] = { 1.0, 1.0, 1.5, 2.0, 1.78 };
    const std::vector<std::vector<double>> chordNotes = { { 220.0, 261.6, 329.6, 392.0 }, { 174.6, 220.0, 261.6, 329.6 },
                                                         { 196.0, 246.9, 293.7, 392.0 }, { 164.8, 207.7, 246.9, 329.6 } };

    // Step times: sixteenths at the tempo in force, the second sixteenth of each eighth moved by
    // the swing.
    double eighthStart = lead;
    // Steps go up by two, one eighth per turn; the loop ends only on the time check below.
    for (long s = 0;; s += 2)
    {
        // The tempo is chosen per eighth: once an eighth starts at or after half the length and
        // secondBpm is set, the new tempo holds for the rest.
        const double bpm = (spec.secondBpm > 0.0 && eighthStart >= half) ? spec.secondBpm : spec.bpm;
        // Seconds per eighth note: 30 / 120 BPM is 0.25 s.
        const double eighth = 30.0 / bpm;
        if (eighthStart >= spec.seconds)
            break;

        for (long sub = 0; sub < 2; ++sub)
        {
            const long index = s + sub;
            // With swing 0.5 the second sixteenth falls halfway; with 0.58 at 120 BPM it falls 145
            // ms after the first instead of 125 ms.
            const double t = eighthStart + (sub == 0 ? 0.0 : spec.swing * eighth);
            const int step = (int) (index % 16);
            const int bar = (int) (index / 16);
            // The second half of every eighth bar (bars 7, 15, ...) is replaced by the fill when
            // fills are on.
            const bool fillBar = spec.fills && bar % 8 == 7 && step >= 8;
            // Each call draws a fresh offset of up to 4 ms either way, so the order of calls below
            // fixes which random values each hit gets.
            auto hitTime = [&] { return t + jitter (random); };

            if (spec.crashes && bar % 8 == 0 && step == 0)
                mix.add (kit.hit ("crash"), hitTime(), velocity (random));

            if (fillBar)
            {
                // Sixteenths over the last two beats: snare, then down the toms, loudening.
                const char* fill[] = { "snare", "snareSoft", "tomHigh", "tomHigh", "tomHigh", "tomLow", "tomLow", "tomLow" };
                // Steps 8 to 15 pick the fill's eight hits in turn, the gain rising from 0.6 to
                // 0.95 before the velocity.
                mix.add (kit.hit (fill[step - 8]), hitTime(), (0.6f + 0.05f * (float) (step - 8)) * velocity (random));
                if (step == 8)
                    mix.add (kit.hit ("kick"), hitTime(), velocity (random));
            }
            else
            {
                // The first kick of the bar uses the hard sample, the rest the softer one.
                if (kickAt (spec.style, step, bar))
                    mix.add (kit.hit (step == 0 ? "kick" : "kickSoft"), hitTime(), velocity (random));
                if (step == 4 || step == 12)
                    mix.add (kit.hit ("snare"), hitTime() + (spec.style == Style::hipHop ? 0.012 : 0.0), velocity (random));
                if (spec.ghostNotes && (step == 7 || step == 9 || step == 14 || (bar % 2 == 0 && step == 2)))
                    mix.add (kit.hit ("snareSoft"), hitTime(), ghostVelocity (random));

                // Without sixteenths only the eighths carry a hat.
                const bool hatHere = spec.sixteenths || step % 2 == 0;
                if (hatHere)
                {
                    // In four-on-the-floor the off-beat eighths (steps 2, 6, 10, 14) are open;
                    // otherwise beats get the hard hat and other steps the soft one at 0.8.
                    if (spec.style == Style::fourOnFloor && step % 4 == 2)
                        mix.add (kit.hit ("hatOpen"), hitTime(), velocity (random));
                    else if (step % 4 == 0)
                        mix.add (kit.hit ("hat"), hitTime(), velocity (random));
                    else
                        mix.add (kit.hit ("hatSoft"), hitTime(), 0.8f * velocity (random));
                }
            }

            // The bass plays through fills too.
            if (spec.bass)
            {
                const int* steps = riffSteps[bar % 2];
                for (int n = 0; steps[n] >= 0; ++n)
                    if (steps[n] == step)
                    {
                        int next = n + 1;
                        const int nextStep = steps[next] >= 0 ? steps[next] : 16;
                        // A note lasts 90 % of the time to the next riff step, or to the bar's end
                        // after the last: from step 0 to step 3 that is 3 × 0.5 × 0.9 = 1.35
                        // eighths.
                        const double length = (nextStep - step) * 0.5 * eighth * 0.9;
                        // The root changes every two bars, cycling through four roots.
                        const double root = riffRoots[(bar / 2) % 4];
                        mix.bassNote (t, length, root * riffIntervals[n], 0.16f * velocity (random));
                    }
            }

            // Chords every two bars, every second change pushed an eighth ahead of the bar.
            if (spec.chords)
            {
                const int change = bar / 2;
                const bool pushed = change % 2 == 1;
                // An odd-numbered change starts at step 14 of an odd bar, one eighth before the
                // next bar line; others start on the first step of an even bar.
                const bool startsHere = pushed ? (bar % 2 == 1 && step == 14) : (bar % 2 == 0 && step == 0);
                if (startsHere)
                {
                    const int which = change % 4;
                    // Two bars are 16 eighths; a pushed chord is one eighth shorter.
                    const double length = 2.0 * 16.0 * 0.5 * eighth - (pushed ? eighth : 0.0);
                    mix.chord (t, length, chordNotes[(size_t) which], 0.025f);
                }
            }
        }
        // The step uses the eighth's length at the tempo chosen for it, so a tempo change takes
        // effect from the next eighth on.
        eighthStart += eighth;
    }
    return out;
}

// Wraps the samples as a single channel and writes them as 16-bit PCM through the shared test
// helper.
bool writeWav (const std::string& path, const std::vector<float>& samples, double sampleRate)
{
    veltrane::test::Audio audio;
    audio.sampleRate = sampleRate;
    audio.channels = { samples };
    return veltrane::test::writeWav (path, audio, veltrane::test::WavFormat::pcm16);
}

// The rate is rounded to whole hertz for the folder name, so 44100.0 gives .../44100.
std::string renderedSetFolder (double sampleRate)
{
    const auto rate = std::to_string ((int) std::lround (sampleRate));
    if (const char* custom = std::getenv ("VELTRANE_RENDERED_GROOVES_DIR"); custom != nullptr && *custom != 0)
        return std::string (custom) + "/" + rate;
#ifdef VELTRANE_RENDERED_GROOVES_BUILD_DIR
    return std::string (VELTRANE_RENDERED_GROOVES_BUILD_DIR) + "/" + rate;
#else
    return "rendered-grooves/" + rate;
#endif
}

// Reads grooves.txt line by line, skipping blank and #-lines; a missing listing gives an empty
// set, and so does any line that lacks a field or has no positive tempo, even after good lines.
std::vector<RenderedGroove> renderedSet (const std::string& folder)
{
    std::ifstream listing (folder + "/grooves.txt");
    std::vector<RenderedGroove> set;
    std::string line;
    while (std::getline (listing, line))
    {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields (line);
        RenderedGroove groove;
        double seconds = 0.0;
        // The fields are name, tempo, part, length in seconds and style; the length is read only
        // to reach the style and then dropped.
        if (! (fields >> groove.name >> groove.bpm >> groove.part >> seconds >> groove.style) || ! (groove.bpm > 0.0))
            return {};
        groove.path = folder + "/" + groove.name + ".wav";
        set.push_back (groove);
    }
    return set;
}

// sampleRate is written only when the file is read; on failure it keeps its value and the result
// is empty.
std::vector<float> readFirstChannel (const std::string& path, double& sampleRate)
{
    auto audio = veltrane::test::readWav (path);
    if (! audio || audio->channels.empty())
        return {};
    sampleRate = audio->sampleRate;
    return std::move (audio->channels[0]);
}
} // namespace grooves
