// How the music repeats: leaky autocorrelations of the onset strength (over about 4.2 s of lags)
// and of the snare band's rise (about 2.3 s), updated every hop at a fixed cost, and the
// measures that the beat-period choice reads from them.
#pragma once

#include <array>
#include <cstddef>

class OnsetPeriodicity
{
public:
    static constexpr int maxLag = 720;          // autocorrelation lags in hops (about 4.2 s)
    static constexpr int historySize = 1024;    // onset-strength history in hops (> maxLag)
    static constexpr int snareLags = 400;       // snare-band lags: two beats and more (2.3 s)

    /** Sets the memories for a hop duration and starts afresh. */
    void prepare (float hopMs);

    /** Forgets the music heard so far. */
    void reset();

    /** Adds one hop's onset strength and snare rise (each without its running mean). */
    void push (float strength, float snare);

    /** The whole signal's autocorrelation (lags 0..maxLag) and the snare band's (0..snareLags). */
    const float* strengthAcf() const noexcept { return acf.data(); }
    const float* snareAcfValues() const noexcept { return snareAcf.data(); }
    float snareAt (int lag) const noexcept { return snareAcf[(std::size_t) lag]; }

    /** The largest normalised autocorrelation within `width` hops of `lag`; `where` receives its lag. */
    float peakNear (const float* values, float lag, float width, float* where) const noexcept;

    /** The beat repeats at its multiples: the mean of the peaks at one to four periods. */
    float combScore (const float* values, float lag) const noexcept;

    /** The mean of the peaks at every half period up to four periods. */
    float halfBeatScore (const float* values, float lag) const noexcept;

    /** The snare band's normalised peak near a lag. */
    float snarePeak (float lag) const noexcept;

    /** A period placed between hops from its peaks at one to eight periods. */
    float refinePeriod (float lag) const noexcept;

private:
    // Onset-strength histories (each value stored twice, newest first, so that the lags of one
    // hop are one contiguous run) and their leaky autocorrelations.
    std::array<float, 2 * historySize> strengthHistory {};
    std::array<float, 2 * historySize> snareHistory {};
    int historyWrite = 0;
    std::array<float, maxLag + 1> acf {};
    std::array<float, snareLags + 1> snareAcf {};
    float acfDecay = 0.999f;
    float snareAcfDecay = 0.999f;
};
