// The audio path allocates nothing: global operator new is counted while a block runs on this
// thread, with the engine, the processor, its bypassed path and parameter automation.
#include "limiter/LimiterParameterIds.h"
#include "limiter/PellarinLimiterProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
// Each thread has its own flag, so only allocations made on the thread that opened a
// `CountAllocations` scope are counted; other threads allocating at the same time add nothing.
thread_local bool counting = false;
std::atomic<int> allocations { 0 };

// The count goes up before `malloc`, so a request that then fails still counts. A size of 0 is
// turned into 1 so that `new` of zero bytes still gets a pointer of its own, and a failed `malloc`
// throws `std::bad_alloc` as the throwing forms require.
void* allocate (std::size_t size)
{
    if (counting)
        ++allocations;
    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

// The constructor clears the count and the destructor only stops counting, so the total can still
// be read after the scope closes, as the first test does after its braces.
struct CountAllocations
{
    CountAllocations()  { allocations = 0; counting = true; }
    ~CountAllocations() { counting = false; }
};
} // namespace

// The replacements take over from the library's global operators for the whole test binary. Every
// delete form goes to `free`, matching the `malloc` behind each new form.
void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return std::malloc (size == 0 ? 1 : size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return std::malloc (size == 0 ? 1 : size); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }

// Exactly one `make_unique` runs inside the scope, so the count must be 1. The pointer is freed
// only after the scope, so its delete cannot touch the count either.
TEST (LimiterAllocation, CounterSeesAnAllocation)
{
    std::unique_ptr<int> p;
    {
        CountAllocations scope;
        p = std::make_unique<int> (3);
    }
    EXPECT_EQ (allocations.load(), 1);
}

TEST (LimiterAllocation, ProcessorBlocksAllocateNothing)
{
    PellarinLimiterProcessor processor;
    // `prepareToPlay`, the buffers and the parameter lookups all run before the scope opens, so
    // whatever they allocate stays out of the count.
    processor.prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> block (2, 4096);
    juce::MidiBuffer midi;
    auto* lookahead = processor.getParameters().getParameter (LimiterParameterIds::lookahead);
    auto* release = processor.getParameters().getParameter (LimiterParameterIds::release);
    auto* outputGain = processor.getParameters().getParameter (LimiterParameterIds::outputGain);

    CountAllocations scope;
    for (int i = 0; i < 200; ++i)
    {
        // The sizes walk over 1..4096, for example i=0 gives 1, i=1 gives 398, and i=11 gives 1 +
        // 4367 % 4096 = 272. Many blocks are therefore longer than the 512 passed to
        // `prepareToPlay`.
        const auto numSamples = 1 + (i * 397) % 4096;
        for (int c = 0; c < 2; ++c)
            for (int s = 0; s < numSamples; ++s)
                block.setSample (c, s, (float) ((s * (c + 3) + i) % 17) - 8.0f);

        // Normalised values change every block, so each block also runs parameter changes:
        // lookahead in ninths from 0 to 1, release in sixths, and output gain from 0 to 0.5.
        lookahead->setValueNotifyingHost ((float) (i % 10) / 9.0f);
        release->setValueNotifyingHost ((float) (i % 7) / 6.0f);
        outputGain->setValueNotifyingHost ((float) (i % 5) / 8.0f);

        // The view refers to the block's own channel memory with the block's length, and the
        // expected count of 0 also covers making it. Every third block (i % 3 == 2) goes through
        // the bypassed path.
        juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), 2, numSamples);
        if (i % 3 == 2)
            processor.processBlockBypassed (view, midi);
        else
            processor.processBlock (view, midi);
    }

    EXPECT_EQ (allocations.load(), 0);
}
