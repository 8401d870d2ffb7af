// Processing cost per stereo frame of the limiter plug-in's processor, Hot Mode on and off, side
// by side with an installed LV2 limiter run as a black box, on the same minute of audio in the
// same host blocks. No file handling is timed: only the process calls. The contenders take turns
// every few blocks (A B C, B C A, ...), so that load on a shared machine falls on all of them
// alike; the medians of the runs and of the stretch-by-stretch ratios are printed.
//   limiter_cost_compare [--runs N] [--peer URI [--peer-name TEXT] [--set symbol=value]...]
#include "limiter/LimiterParameterIds.h"
#include "limiter/PellarinLimiterProcessor.h"
#include "Lv2BlackBox.h"
#include "TestMinute.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace
{
constexpr int blockSize = 512;
constexpr int stretchFrames = 16 * blockSize;
using Clock = std::chrono::steady_clock;

struct Contender
{
    std::string name;
    // Processes frames [start, start + count) of the minute and returns the time spent in the
    // process call alone.
    std::function<Clock::duration (int start, int count)> processBlock;
    std::vector<double> nsPerFrame;
    float outputPeak = 0.0f;
};

void setPlain (PellarinLimiterProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.getParameters().getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    const auto n = values.size();
    return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

float peakOf (const float* const* channels, int count)
{
    float peak = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < count; ++i)
            peak = std::max (peak, std::abs (channels[c][i]));
    return peak;
}

int usage (const char* program)
{
    std::fprintf (stderr, "usage: %s [--runs N] [--peer URI [--peer-name TEXT] [--set symbol=value]...]\n", program);
    return 2;
}
} // namespace

int main (int argc, char* argv[])
{
    int runs = 9;
    std::string peerUri, peerName = "peer";
    std::vector<std::pair<std::string, float>> peerSettings;

    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            return usage (argv[0]);
        const std::string value = argv[++i];
        if (arg == "--runs")
            runs = std::clamp (std::atoi (value.c_str()), 1, 1000);
        else if (arg == "--peer")
            peerUri = value;
        else if (arg == "--peer-name")
            peerName = value;
        else if (arg == "--set" && value.find ('=') != std::string::npos)
            peerSettings.emplace_back (value.substr (0, value.find ('=')), std::strtof (value.c_str() + value.find ('=') + 1, nullptr));
        else
            return usage (argv[0]);
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    const auto minute = limiterbench::makeTestMinute();
    const auto frames = minute.getNumSamples();

    // The job of the peer's usual settings: 12 dB more level into a -0.1 dB ceiling.
    PellarinLimiterProcessor hot, cold;
    for (auto* processor : { &hot, &cold })
    {
        setPlain (*processor, LimiterParameterIds::threshold, -12.0f);
        setPlain (*processor, LimiterParameterIds::ceiling, -0.1f);
        setPlain (*processor, LimiterParameterIds::hotMode, processor == &hot ? 1.0f : 0.0f);
        processor->setPlayConfigDetails (2, 2, limiterbench::testRate, blockSize);
        processor->prepareToPlay (limiterbench::testRate, blockSize);
    }

    juce::AudioBuffer<float> work (2, blockSize);
    juce::MidiBuffer midi;
    std::vector<Contender> contenders;

    auto quorvane = [&] (PellarinLimiterProcessor& processor)
    {
        return [&] (int start, int count)
        {
            for (int c = 0; c < 2; ++c)
                work.copyFrom (c, 0, minute, c, start, count);
            juce::AudioBuffer<float> block (work.getArrayOfWritePointers(), 2, count);
            const auto begin = Clock::now();
            processor.processBlock (block, midi);
            return Clock::now() - begin;
        };
    };
    contenders.push_back ({ "Quorvane, Hot Mode on", quorvane (hot), {}, 0.0f });
    contenders.push_back ({ "Quorvane, Hot Mode off", quorvane (cold), {}, 0.0f });

    Lv2BlackBox peer;
    if (! peerUri.empty())
    {
        std::string error;
        if (! peer.load (peerUri, limiterbench::testRate, blockSize, peerSettings, error))
        {
            std::fprintf (stderr, "%s: %s\n", peerName.c_str(), error.c_str());
            return 1;
        }

        contenders.push_back ({ peerName, [&] (int start, int count)
        {
            const float* in[2] = { minute.getReadPointer (0, start), minute.getReadPointer (1, start) };
            float* out[2] = { work.getWritePointer (0), work.getWritePointer (1) };
            const auto begin = Clock::now();
            peer.run (in, out, count);
            return Clock::now() - begin;
        }, {}, 0.0f });
    }

    // The contenders take turns every few blocks, each going on through the minute with its own
    // state, so that a burst of load from elsewhere falls on all of them alike; each stretch's
    // times are compared pairwise. One untimed pass each first warms caches and settles state.
    const auto contenderCount = (int) contenders.size();
    std::vector<std::vector<double>> stretchTimes ((size_t) contenderCount);
    std::vector<Clock::duration> spent ((size_t) contenderCount);

    for (int run = -1; run < runs; ++run)
    {
        std::fill (spent.begin(), spent.end(), Clock::duration {});
        for (int stretchStart = 0, turn = 0; stretchStart < frames; stretchStart += stretchFrames, ++turn)
        {
            const auto stretchEnd = std::min (frames, stretchStart + stretchFrames);
            for (int k = 0; k < contenderCount; ++k)
            {
                // Who goes first rotates, so that none always follows the same neighbour.
                const auto index = (k + turn) % contenderCount;
                auto& contender = contenders[(size_t) index];
                Clock::duration stretch {};
                for (int start = stretchStart; start < stretchEnd; start += blockSize)
                {
                    const auto count = std::min (blockSize, stretchEnd - start);
                    stretch += contender.processBlock (start, count);
                    contender.outputPeak = std::max (contender.outputPeak, peakOf (work.getArrayOfReadPointers(), count));
                }
                spent[(size_t) index] += stretch;
                if (run >= 0)
                    stretchTimes[(size_t) index].push_back (std::chrono::duration<double> (stretch).count());
            }
        }

        if (run >= 0)
            for (int k = 0; k < contenderCount; ++k)
                contenders[(size_t) k].nsPerFrame.push_back (std::chrono::duration<double, std::nano> (spent[(size_t) k]).count() / frames);
    }

    std::printf ("processing only: %d stereo frames at %.0f Hz in blocks of %d, %d runs taking turns every %d frames\n",
                 frames, limiterbench::testRate, blockSize, runs, stretchFrames);
    for (const auto& contender : contenders)
    {
        const auto fastest = *std::min_element (contender.nsPerFrame.begin(), contender.nsPerFrame.end());
        std::printf ("  %-24s %6.2f ns/frame median of runs  (fastest %6.2f, output peak %6.2f dBFS)\n", contender.name.c_str(),
                     median (contender.nsPerFrame), fastest, juce::Decibels::gainToDecibels (contender.outputPeak, -200.0f));
    }

    if (contenderCount == 3)
    {
        // The median of the stretch-by-stretch ratios: each pair ran within milliseconds of each
        // other, so it holds steadier under load than the ratio of the runs' medians.
        auto ratios = [&] (int k)
        {
            std::vector<double> r;
            for (size_t i = 0; i < stretchTimes[2].size(); ++i)
                r.push_back (stretchTimes[(size_t) k][i] / stretchTimes[2][i]);
            return median (r);
        };
        const auto peerCost = median (contenders[2].nsPerFrame);
        std::printf ("  ratio Quorvane / %s, medians of runs:     Hot Mode on %.2f, off %.2f\n", peerName.c_str(),
                     median (contenders[0].nsPerFrame) / peerCost, median (contenders[1].nsPerFrame) / peerCost);
        std::printf ("  ratio Quorvane / %s, median of stretches: Hot Mode on %.2f, off %.2f\n", peerName.c_str(), ratios (0), ratios (1));
    }

    for (auto* processor : { &hot, &cold })
        processor->releaseResources();
    return 0;
}
