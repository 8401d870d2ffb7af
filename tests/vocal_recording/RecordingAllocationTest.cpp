// The take's capture on the audio thread allocates nothing, from waiting through the start to
// collecting. Kept in its own executable: the allocation counter replaces malloc, which the
// address sanitiser does not allow.
#include "ProcessorTestSupport.h"

#include "tests/vocal_processor/AllocationGuard.h"

using namespace melisorn;
using namespace melisorn::test;

TEST (LiveRecording, CaptureAllocatesNothingOnTheAudioThread)
{
    LoggedProcessor logged;
    auto& p = *logged.processor;
    p.armRecording();

    juce::AudioBuffer<float> quiet (2, 512), loud (2, 512);
    quiet.clear();
    fillVoice (loud, 0, 44100.0, 120.0, 0.3f);
    juce::MidiBuffer midi;

    long allocations = 0;
    {
        veltrane::test::AllocationGuard guard;
        p.processBlock (quiet, midi);
        p.processBlock (loud, midi);            // the take starts: its events are raised, not posted
        for (int i = 0; i < 40; ++i)
            p.processBlock (loud, midi);
        p.processBlock (quiet, midi);
        allocations = guard.allocations();
    }
    EXPECT_EQ (allocations, 0);
    EXPECT_TRUE (p.recording.load());
    EXPECT_EQ (p.recordedSamples.load(), 40 * 512);
}
