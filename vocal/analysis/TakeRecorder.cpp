// Live take capture: the block decisions, the allocation-free capture and the message thread's
// control of the take buffer.
#include "TakeRecorder.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <thread>

namespace melisorn
{
TakeRecorder::BlockDecision TakeRecorder::decide (bool armed, bool recording, float levelDb) noexcept
{
    if (armed)
        return levelDb > startAboveDb ? BlockDecision::start : BlockDecision::ignore;

    if (! recording)
        return BlockDecision::ignore;

    // A level that is not a number is treated as too quiet rather than stored.
    return levelDb >= dropBelowDb ? BlockDecision::store : BlockDecision::drop;
}

int TakeRecorder::limitFor (double sampleRate) noexcept
{
    if (! std::isfinite (sampleRate) || sampleRate <= 0.0)
        return 0;

    return (int) std::min (sampleRate * takeSeconds, 2147483647.0);
}

int TakeRecorder::bufferSizeFor (int limitSamples) noexcept
{
    return std::max (minimumBufferSamples, limitSamples);
}

//==============================================================================
bool TakeRecorder::arm (int limitSamples)
{
    slots.armed.store (false);
    slots.recording.store (false);
    waitForCaptureToLeave();

    // Whatever an earlier take left pending belongs to that take.
    pendingEvents.store (noEvent);

    try
    {
        const auto size = (size_t) bufferSizeFor (limitSamples);
        if (slots.buffer.size() < size)
            slots.buffer.resize (size);
        std::fill (slots.buffer.begin(), slots.buffer.end(), 0.0f);
    }
    catch (const std::bad_alloc&)
    {
        slots.buffer = {};
        slots.chainSuspended.store (false);
        takeOpen = false;
        return false;
    }

    slots.chainSuspended.store (true);
    slots.recordedSamples.store (0);
    slots.belowThreshold.store (false);
    takeOpen = true;

    // Published last: the audio thread sees a prepared buffer once it sees the flag.
    slots.armed.store (true);
    return true;
}

TakeRecorder::StopOutcome TakeRecorder::stop (double sampleRate)
{
    const bool wasArmed = slots.armed.exchange (false);
    bool wasRecording = slots.recording.exchange (false);

    if (! wasArmed && ! wasRecording)
        return StopOutcome::nothing;

    // A capture call that found the take armed may be starting it right now; once it has left,
    // its start is part of what this stop ends.
    waitForCaptureToLeave();
    wasRecording = slots.recording.exchange (false) || wasRecording;

    slots.belowThreshold.store (false);
    slots.chainSuspended.store (false);
    pendingEvents.store (noEvent);

    const auto shortest = (int) (std::isfinite (sampleRate) && sampleRate > 0.0 ? sampleRate * cancelSeconds : 0.0);
    if (wasRecording && slots.recordedSamples.load() > shortest)
        return StopOutcome::finish;

    takeOpen = false;
    return StopOutcome::cancel;
}

std::vector<float> TakeRecorder::claimTake()
{
    slots.armed.store (false);
    slots.recording.store (false);
    slots.belowThreshold.store (false);
    slots.chainSuspended.store (false);
    waitForCaptureToLeave();

    takeOpen = false;
    const auto count = slots.recordedSamples.load();

    std::vector<float> samples;
    if (count > 0 && (int) std::min (slots.buffer.size(), (size_t) 2147483647) >= count)
    {
        samples = std::move (slots.buffer);
        samples.resize ((size_t) count);
    }

    slots.buffer = {};
    return samples;
}

bool TakeRecorder::releaseBuffer()
{
    if (takeOpen || slots.armed.load() || slots.recording.load())
        return false;

    waitForCaptureToLeave();
    slots.buffer = {};
    return true;
}

void TakeRecorder::waitForCaptureToLeave() const noexcept
{
    // A capture call lasts one block; the message thread waits that long at most.
    while (captureBusy.load())
        std::this_thread::yield();
}

//==============================================================================
TakeRecorder::Event TakeRecorder::capture (const float* const* channels, int numChannels, int numSamples,
                                           float levelDb, int limitSamples) noexcept
{
    // Announced before the flags are read: the message thread, which clears the flags before it
    // looks at this, either sees the call inside or the call sees the cleared flags.
    captureBusy.store (true);
    struct Leave
    {
        std::atomic<bool>& busy;
        ~Leave() { busy.store (false); }
    } leave { captureBusy };

    const bool armed = slots.armed.load();
    const bool recording = slots.recording.load();
    if (! armed && ! recording)
        return noEvent;

    if (slots.buffer.empty() || channels == nullptr || numChannels <= 0 || numSamples <= 0)
        return noEvent;

    switch (decide (armed, recording, levelDb))
    {
        case BlockDecision::ignore:
            return noEvent;

        case BlockDecision::start:
        {
            bool expected = true;
            if (! slots.armed.compare_exchange_strong (expected, false))
                return noEvent;   // stopped in the meantime

            slots.recordedSamples.store (0);
            slots.belowThreshold.store (false);
            slots.recording.store (true);
            pendingEvents.fetch_or (takeStarted);
            return takeStarted;
        }

        case BlockDecision::drop:
            slots.belowThreshold.store (true);
            return noEvent;

        case BlockDecision::store:
            break;
    }

    slots.belowThreshold.store (false);

    auto capacity = (int) std::min (slots.buffer.size(), (size_t) 2147483647);
    if (limitSamples > 0)
        capacity = std::min (capacity, limitSamples);

    const auto start = std::clamp (slots.recordedSamples.load(), 0, capacity);
    const auto count = std::min (numSamples, capacity - start);
    auto* destination = slots.buffer.data() + start;
    const auto scale = 1.0f / (float) numChannels;

    for (int i = 0; i < count; ++i)
    {
        float sum = 0.0f;
        for (int ch = 0; ch < numChannels; ++ch)
            if (channels[ch] != nullptr)
                sum += channels[ch][i];

        const auto value = sum * scale;
        destination[i] = std::isfinite (value) ? value : 0.0f;
    }

    slots.recordedSamples.store (start + count);

    if (start + count >= capacity)
    {
        slots.recording.store (false);
        slots.belowThreshold.store (false);
        slots.chainSuspended.store (false);
        pendingEvents.fetch_or (limitReached);
        return limitReached;
    }

    return noEvent;
}

} // namespace melisorn
