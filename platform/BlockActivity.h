// Whether a processor still receives audio blocks, as its editor can tell. The audio thread counts
// its blocks and notes how long one lasts; an editor that sees the count stand still for longer
// than a few blocks takes what the blocks last published as stale. A host that stops its transport
// may stop calling the processor altogether, and then nothing on the audio side can bring a meter
// back to rest: the editor has to.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>

namespace veltrane::platform
{
/** The audio thread's side: one call per block the host hands over. Lock-free, allocation-free. */
class BlockActivity
{
public:
    void blockArrived (int numSamples, double sampleRate) noexcept
    {
        if (numSamples > 0 && sampleRate > 0.0)
            blockMs.store ((float) (1000.0 * numSamples / sampleRate), std::memory_order_relaxed);
        count.fetch_add (1, std::memory_order_release);
    }

    std::uint32_t getCount() const noexcept { return count.load (std::memory_order_acquire); }
    /** How long the last block lasted, in milliseconds (0 before the first). */
    float getBlockMs() const noexcept { return blockMs.load (std::memory_order_relaxed); }

private:
    std::atomic<std::uint32_t> count { 0 };
    std::atomic<float> blockMs { 0.0f };
};

/** An editor's side, asked once per tick on the message thread. Blocks count as arriving while
    the count moved within the last three blocks' time (at least 100 ms, so that hosts with short
    blocks and a busy message thread do not make meters flicker). Until it has seen the count move,
    the watch takes the processor as idle: an editor opened on a stopped host shows rest at once.
    A watch given nothing to watch takes blocks as always arriving (a widget on its own). */
class BlockArrivalWatch
{
public:
    static constexpr double shortestWaitMs = 100.0;
    static constexpr double blocksToWait = 3.0;

    BlockArrivalWatch() = default;
    explicit BlockArrivalWatch (const BlockActivity& watched) noexcept : activity (&watched) {}

    void watch (const BlockActivity& watched) noexcept { *this = BlockArrivalWatch (watched); }

    bool blocksArriving (double nowMs) noexcept
    {
        if (activity == nullptr)
            return true;

        const auto count = activity->getCount();
        if (! seenOnce)
        {
            seenOnce = true;
            lastCount = count;
            return false;
        }

        if (count != lastCount)
        {
            lastCount = count;
            lastArrivalMs = nowMs;
            moved = true;
        }

        return moved && nowMs - lastArrivalMs <= std::max (shortestWaitMs, blocksToWait * (double) activity->getBlockMs());
    }

    bool blocksArriving() noexcept { return blocksArriving (nowMs()); }

    static double nowMs() noexcept
    {
        return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now().time_since_epoch()).count();
    }

private:
    const BlockActivity* activity = nullptr;
    std::uint32_t lastCount = 0;
    double lastArrivalMs = 0.0;
    bool seenOnce = false, moved = false;
};
} // namespace veltrane::platform
