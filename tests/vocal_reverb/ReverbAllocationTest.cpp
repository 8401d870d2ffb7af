// Checks that the reverb's audio path allocates nothing: parameter changes that redesign
// filters, blocks larger than announced and the clearing after a state load included.
// This executable replaces the global allocation functions to count calls on the audio thread.
#include "ReverbTestHelpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

namespace
{
    // Both values are thread_local, so only allocations made on the thread that turned counting on
    // are counted.
    thread_local bool counting = false;
    thread_local int allocations = 0;

    // Every replaced form of operator new routes through here. A request of size 0 is raised to 1,
    // because malloc(0) may return null, and that would otherwise be thrown as bad_alloc.
    void* allocate (std::size_t size)
    {
        if (counting)
            ++allocations;
        if (auto* p = std::malloc (size == 0 ? 1 : size))
            return p;
        throw std::bad_alloc();
    }
}

// Replacing the global operators makes every new expression in this executable count. Each delete
// calls free, matching the malloc behind it.
void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
// The nothrow forms count the same way, but they return null instead of throwing.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return counting ? (++allocations, std::malloc (size == 0 ? 1 : size)) : std::malloc (size == 0 ? 1 : size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return counting ? (++allocations, std::malloc (size == 0 ? 1 : size)) : std::malloc (size == 0 ? 1 : size); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }

using namespace reverb_test;
namespace ids = ReverbParameterIds;

namespace
{
    // Resets the counter and counts only inside processBlock, so the setup calls around it are
    // never charged.
    int allocationsDuring (QuillmarReverbAudioProcessor& reverb, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
    {
        allocations = 0;
        counting = true;
        reverb.processBlock (buffer, midi);
        counting = false;
        return allocations;
    }
}

// Proves that the replacement is in effect. Without it, a count of zero in the next test would
// prove nothing.
TEST (ReverbAllocation, CountingSeesAllocations)
{
    allocations = 0;
    counting = true;
    auto* probe = new std::vector<float> (100);
    counting = false;
    delete probe;
    EXPECT_GE (allocations, 1);
}

TEST (ReverbAllocation, ProcessingAllocatesNothing)
{
    QuillmarReverbAudioProcessor reverb;
    reverb.prepareToPlay (44100.0, 256);
    juce::MidiBuffer midi;

    juce::MemoryBlock state;
    reverb.getStateInformation (state);

    for (int block = 0; block < 60; ++block)
    {
        // every few blocks move each setting that makes the reverb redesign a filter
        reverb.setParameterValue (ids::crossoverFreq, 300.0f + 25.0f * (float) block);
        reverb.setParameterValue (ids::eq1Freq, 100.0f + 10.0f * (float) block);
        reverb.setParameterValue (ids::eq2Gain, -10.0f + 0.3f * (float) block);
        reverb.setParameterValue (ids::eq3Q, 1.0f + 0.2f * (float) block);
        reverb.setParameterValue (ids::lowBoost, -6.0f + 0.2f * (float) block);
        reverb.setParameterValue (ids::lowPreDelay, (float) (block % 13));
        reverb.setParameterValue (ids::dryWet, (float) (block % 2) * 100.0f);
        // The saved state is reloaded on blocks 5, 15, 25, and so on.
        if (block % 10 == 5)
            reverb.setStateInformation (state.getData(), (int) state.getSize());
        // Every third block clears the tempo to 0. The others set 60 plus the block number.
        reverb.setExternalTempo (block % 3 == 0 ? 0.0 : 60.0 + block);

        // Every fourth block is 8192 samples, 32 times the 256 announced to prepareToPlay.
        auto buffer = noise (2, block % 4 == 0 ? 8192 : 256, block);
        ASSERT_EQ (allocationsDuring (reverb, buffer, midi), 0) << "block " << block;
    }
}
