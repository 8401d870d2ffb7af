// The live take: waits for the singer's level to cross the start threshold, collects the mono mix
// of the input into a buffer sized before the take, leaves out blocks that are too quiet and stops
// by itself at the 20-second limit. The audio thread only ever reads flags, writes samples into
// the buffer and raises event bits; the message thread owns the buffer's memory and never touches
// it while a capture call is inside it.
#pragma once

#include <atomic>
#include <vector>

namespace melisorn
{
class TakeRecorder
{
public:
    static constexpr int minimumBufferSamples = 2400000;
    static constexpr float startAboveDb = -36.0f;
    static constexpr float dropBelowDb = -40.0f;
    static constexpr double takeSeconds = 20.0;
    static constexpr double cancelSeconds = 2.0;

    /** The recording members of the owner that this recorder drives (they stay readable by the
        owner's editor as plain atomics). */
    struct Slots
    {
        std::atomic<bool>& armed;
        std::atomic<bool>& recording;
        std::atomic<bool>& chainSuspended;
        std::atomic<bool>& belowThreshold;
        std::vector<float>& buffer;
        std::atomic<int>& recordedSamples;
    };

    /** Bits raised by the audio thread for the message thread. */
    enum Event : int
    {
        noEvent = 0,
        takeStarted = 1,
        limitReached = 2
    };

    enum class BlockDecision
    {
        ignore,   // not armed or recording, or armed and not loud enough to start
        start,    // armed and above the start threshold: the take begins (this block is not kept)
        drop,     // recording and below the drop threshold: the block is left out
        store     // recording: the block is kept
    };

    enum class StopOutcome
    {
        nothing,  // neither armed nor recording
        finish,   // more than two seconds collected: the take is to be finished
        cancel    // two seconds or less: the take is dropped
    };

    explicit TakeRecorder (Slots ownerSlots) noexcept : slots (ownerSlots) {}

    /** What a block with this peak level does in this state. */
    static BlockDecision decide (bool armed, bool recording, float levelDb) noexcept;

    /** The 20-second limit at a sample rate: int(rate * 20); 0 for a rate that is not usable. */
    static int limitFor (double sampleRate) noexcept;

    /** The buffer a take at this limit needs: at least 2,400,000 samples and never less than the
        limit, so that a take ends at its limit at any sample rate. */
    static int bufferSizeFor (int limitSamples) noexcept;

    //==============================================================================
    // Message thread.

    /** Sizes and clears the buffer, suspends the chain and waits for the voice. False (and left
        idle) when the buffer cannot be allocated. */
    bool arm (int limitSamples);

    /** Ends a take: flags cleared, chain resumed, pending events of this take dropped. */
    StopOutcome stop (double sampleRate);

    /** True from arming until the take has been claimed or cancelled. */
    bool hasOpenTake() const noexcept { return takeOpen; }

    /** Closes the take and hands over its samples (empty when nothing was collected); the buffer's
        memory goes with them. */
    std::vector<float> claimTake();

    /** Frees the buffer unless a take is open; returns whether it was freed. */
    bool releaseBuffer();

    /** The events raised since the last call, as Event bits. */
    int takeEvents() noexcept { return pendingEvents.exchange (noEvent); }

    //==============================================================================
    // Audio thread: no allocation, no lock, no waiting.

    /** Takes one input block (the mean of its channels) with its peak level in dB. `limitSamples`
        is the owner's current 20-second limit (0: the buffer's end is the limit). Returns the
        event this block raised, if any. */
    Event capture (const float* const* channels, int numChannels, int numSamples, float levelDb, int limitSamples) noexcept;

private:
    void waitForCaptureToLeave() const noexcept;

    Slots slots;
    std::atomic<bool> captureBusy { false };
    std::atomic<int> pendingEvents { noEvent };
    bool takeOpen = false;
};

} // namespace melisorn
