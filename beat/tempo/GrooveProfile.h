// Where the drums fall within the beat: the last seconds of the kick, snare and hat bands' rises,
// folded over two beats of a candidate beat period into a profile of that cycle. The level of
// the beat is judged from it (BeatLevelEvidence.h).
#pragma once

#include <array>
#include <cstdint>

class GrooveProfile
{
public:
    static constexpr int historySize = 2048;   // hops of history (about 12 s)
    static constexpr int binsPerBeat = 48;
    static constexpr int beatsPerCycle = 2;
    static constexpr int numBins = binsPerBeat * beatsPerCycle;
    // Cycles a fold needs: from two, each bin holds two moments of the music, and a first fill
    // or a pickup weighs as much as the groove itself.
    static constexpr int minCycles = 3;

    enum Band : int
    {
        kick = 0,
        snare = 1,
        hat = 2,
        numBands = 3
    };

    /** Two beats: each band's mean rise per bin, scaled so that its mean over the cycle is 1 (a
        band without any rise stays 0). Bin 0 is where the history's time origin falls, not
        necessarily a beat. */
    struct Cycle
    {
        std::array<std::array<float, numBins>, numBands> bands {};
    };

    /** Forgets the history. */
    void reset();

    /** Adds one hop's rises (each 0 or more). */
    void push (float kickRise, float snareRise, float hatRise);

    /** Folds the history over two beats of `beatPeriod` hops. False when the history holds less
        than `minCycles` such cycles or the period is not usable. */
    bool fold (float beatPeriod, Cycle& out) const;

private:
    std::array<std::array<float, historySize>, numBands> history {};
    int write = 0;            // next index
    int64_t pushed = 0;       // hops pushed since the reset
};
