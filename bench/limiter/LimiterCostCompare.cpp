// Processing cost per stereo frame of the limiter plug-in's processor, Hot Mode on and off, side
// by side with an installed LV2 limiter run as a black box, on the same minute of audio in the
// same host blocks. No file handling is timed: only the process calls. The contenders take turns
// (A B C, A B C, ...) and the median of each is printed, so that load on a shared machine falls
// on all of them alike.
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

    // One untimed pass each first, so that every contender starts with warm caches and settled
    // state; the timed passes then take turns.
    for (int run = -1; run < runs; ++run)
        for (auto& contender : contenders)
        {
            Clock::duration spent {};
            float peak = 0.0f;
            for (int start = 0; start < frames; start += blockSize)
            {
                const auto count = std::min (blockSize, frames - start);
                spent += contender.processBlock (start, count);
                peak = std::max (peak, peakOf (work.getArrayOfReadPointers(), count));
            }
            if (run >= 0)
                contender.nsPerFrame.push_back (std::chrono::duration<double, std::nano> (spent).count() / frames);
            contender.outputPeak = peak;
        }

    std::printf ("processing only: %d stereo frames at %.0f Hz in blocks of %d, median of %d interleaved runs\n",
                 frames, limiterbench::testRate, blockSize, runs);
    for (const auto& contender : contenders)
    {
        const auto fastest = *std::min_element (contender.nsPerFrame.begin(), contender.nsPerFrame.end());
        std::printf ("  %-24s %6.2f ns/frame  (fastest %6.2f, output peak %6.2f dBFS)\n", contender.name.c_str(),
                     median (contender.nsPerFrame), fastest, juce::Decibels::gainToDecibels (contender.outputPeak, -200.0f));
    }

    if (contenders.size() == 3)
    {
        const auto peerCost = median (contenders[2].nsPerFrame);
        std::printf ("  ratio Quorvane / %s: Hot Mode on %.2f, off %.2f\n", peerName.c_str(),
                     median (contenders[0].nsPerFrame) / peerCost, median (contenders[1].nsPerFrame) / peerCost);
    }

    for (auto* processor : { &hot, &cold })
        processor->releaseResources();
    return 0;
}
