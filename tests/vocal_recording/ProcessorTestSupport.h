// Shared pieces of the processor-level analysis, match and recording tests: a prepared processor
// whose status changes are logged, vocal-like test files and blocks, and a message-loop pump.
#pragma once

#include "vocal/analysis/TempFileManager.h"
#include "vocal/processor/OrbelinProcessor.h"
#include "vocal/processor/language/LanguageTable.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <random>

namespace melisorn::test
{
/** A sung-like tone: a fundamental with decaying harmonics and a little breath noise. */
inline void fillVoice (juce::AudioBuffer<float>& buffer, int startSample, double sampleRate, double fundamentalHz,
                       float amplitude, unsigned seed = 3)
{
    std::mt19937 random (seed + (unsigned) startSample);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const auto t = (double) (startSample + i) / sampleRate;
        double x = 0.0;
        for (int harmonic = 1; harmonic <= 6; ++harmonic)
            x += std::sin (2.0 * juce::MathConstants<double>::pi * fundamentalHz * harmonic * t) / harmonic;
        const auto value = amplitude * (float) (x * 0.5) + amplitude * 0.02f * noise (random);
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            buffer.setSample (ch, i, value);
    }
}

/** Writes a stereo vocal-like file (24-bit WAV) and returns it. */
inline juce::File writeVoiceFile (const juce::String& name, double fundamentalHz, double seconds, float amplitude,
                                  double sampleRate = 44100.0)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("voices");
    folder.createDirectory();
    const auto file = folder.getChildFile (name);
    juce::AudioBuffer<float> audio (2, (int) (seconds * sampleRate));
    fillVoice (audio, 0, sampleRate, fundamentalHz, amplitude);
    EXPECT_TRUE (TempFileManager::writeWav (file, audio, sampleRate));
    return file;
}

/** Runs the message loop until `done` or the time-out; returns `done()`. */
inline bool pumpUntil (const std::function<bool()>& done, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! done() && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    return done();
}

inline void pumpFor (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

/** A prepared processor whose status changes are logged as the editor's refresh would see them. */
struct LoggedProcessor
{
    explicit LoggedProcessor (double sampleRate = 44100.0, int numChannels = 2, int blockSize = 512)
        : rate (sampleRate), block (blockSize)
    {
        setLanguage ("English");
        if (numChannels == 1)
        {
            juce::AudioProcessor::BusesLayout mono;
            mono.inputBuses.add (juce::AudioChannelSet::mono());
            mono.outputBuses.add (juce::AudioChannelSet::mono());
            EXPECT_TRUE (processor->setBusesLayout (mono));
        }
        processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor->prepareToPlay (sampleRate, blockSize);
        processor->statusCallback = [this] { note(); };
        processor->takeReportedCallback = [this]
        {
            ++takeReports;
            typeAtTakeReport = processor->getStatusType();
        };
    }

    ~LoggedProcessor()
    {
        if (processor != nullptr)
            processor->releaseResources();
    }

    void note()
    {
        const auto type = processor->getStatusType();
        if (types.empty() || types.back() != type)
            types.push_back (type);
    }

    /** Whether `expected` appears in the logged types in this order (other types may lie between). */
    bool sawInOrder (const std::vector<int>& expected) const
    {
        size_t next = 0;
        for (auto type : types)
            if (next < expected.size() && type == expected[next])
                ++next;
        return next == expected.size();
    }

    juce::String typesText() const
    {
        juce::StringArray list;
        for (auto type : types)
            list.add (juce::String (type));
        return list.joinIntoString (" ");
    }

    /** Runs `seconds` of voice (or silence when amplitude is 0) through processBlock. */
    void play (double seconds, float amplitude, double fundamentalHz = 120.0)
    {
        const auto total = (int) (seconds * rate);
        juce::AudioBuffer<float> buffer (processor->getTotalNumInputChannels(), block);
        juce::MidiBuffer midi;
        for (int done = 0; done < total; done += block)
        {
            const auto length = std::min (block, total - done);
            buffer.setSize (buffer.getNumChannels(), length, false, false, true);
            if (amplitude > 0.0f)
                fillVoice (buffer, played, rate, fundamentalHz, amplitude);
            else
                buffer.clear();
            processor->processBlock (buffer, midi);
            played += length;
        }
    }

    double rate;
    int block;
    int played = 0;
    std::unique_ptr<OrbelinProcessor> processor = std::make_unique<OrbelinProcessor>();
    std::vector<int> types;
    int takeReports = 0;
    int typeAtTakeReport = -1;
};

} // namespace melisorn::test
