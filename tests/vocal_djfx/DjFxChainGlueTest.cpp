// The chain's glue around the DJ effects: the output-gain ramp and the tempo delay's hand-over.
#include "vocal/processor/djfx/DjFxDelayHandOver.h"
#include "vocal/processor/djfx/DjFxOutputGain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
    struct StereoBlock
    {
        // Left samples start at 1 and right at -1, so after the gain the left channel holds the
        // applied gain itself and the right its negative.
        explicit StereoBlock (int n) : left ((size_t) n, 1.0f), right ((size_t) n, -1.0f) {}
        float* channels[2] { nullptr, nullptr };
        std::vector<float> left, right;

        // Refreshes the pointers on each call so they point at the vectors' current storage.
        float* const* data()
        {
            channels[0] = left.data();
            channels[1] = right.data();
            return channels;
        }
    };

    std::vector<float> gainBlock (bool active, float& gain, int n = 512)
    {
        StereoBlock block (n);
        // Two channels of n samples, with the running gain passed by reference and updated by the
        // call.
        djfx::applyOutputGain (block.data(), 2, n, active, gain);

        // Both channels get the same gain at every sample.
        for (int i = 0; i < n; ++i)
            EXPECT_EQ (block.right[(size_t) i], -block.left[(size_t) i]);

        return block.left;
    }
}

TEST (DjFxOutputGain, RampsDownOverOneBlockHoldsAndRampsBack)
{
    float gain = 1.0f;

    const auto down = gainBlock (true, gain);
    // After a ramping block the stored gain is the target, so the next block holds.
    EXPECT_EQ (gain, djfx::outputGainWhilePlaying);

    // A linear ramp over 512 samples: sample 256 gets 1 - 0.2057 * 256 / 512, about 0.8972, and
    // sample 511 stops one step short of 0.7943.
    for (int i : { 0, 1, 256, 511 })
        EXPECT_FLOAT_EQ (down[(size_t) i], 1.0f + (float) i * (0.7943f - 1.0f) / 512.0f) << i;

    const auto held = gainBlock (true, gain);
    EXPECT_EQ (held, std::vector<float> (512, 0.7943f));

    const auto up = gainBlock (false, gain);
    EXPECT_EQ (gain, 1.0f);

    for (int i : { 0, 300, 511 })
        EXPECT_FLOAT_EQ (up[(size_t) i], 0.7943f + (float) i * (1.0f - 0.7943f) / 512.0f) << i;

    // Back at unity, an inactive block leaves every sample at 1.
    EXPECT_EQ (gainBlock (false, gain), std::vector<float> (512, 1.0f));
}

TEST (DjFxOutputGain, NearlyAtRestSnapsToUnity)
{
    // Close enough to 1 that no ramp is drawn: the block is at 1 from its first sample.
    float gain = 0.99995f;
    EXPECT_EQ (gainBlock (false, gain), std::vector<float> (512, 1.0f));
    EXPECT_EQ (gain, 1.0f);
}

TEST (DjFxOutputGain, EmptyOrMissingBuffersAreLeftAlone)
{
    float gain = 1.0f;
    djfx::applyOutputGain (nullptr, 2, 512, true, gain);
    StereoBlock block (4);
    // Zero samples on a real buffer also leave the gain as it was, although the effect is active.
    djfx::applyOutputGain (block.data(), 2, 0, true, gain);
    EXPECT_EQ (gain, 1.0f);
}

TEST (DjFxDelayHandOver, SavedOnStartRestoredThreeSecondsAfterTheEnd)
{
    bool saved = false;
    // -1 means no countdown is running.
    int countdown = -1;
    using Action = djfx::DelayHandOverAction;

    EXPECT_EQ (djfx::advanceDelayHandOver (false, 512, 44100.0, saved, countdown), Action::none);
    EXPECT_FALSE (saved);

    // The first active block saves the delay's values and parks it; further active blocks change
    // nothing.
    EXPECT_EQ (djfx::advanceDelayHandOver (true, 512, 44100.0, saved, countdown), Action::saveAndPark);
    EXPECT_TRUE (saved);
    EXPECT_EQ (countdown, -1);
    EXPECT_EQ (djfx::advanceDelayHandOver (true, 512, 44100.0, saved, countdown), Action::none);

    // The countdown starts in the first block without an effect, that block included.
    EXPECT_EQ (djfx::advanceDelayHandOver (false, 512, 44100.0, saved, countdown), Action::none);
    // Three seconds at 44100 Hz are 132300 samples, and the first inactive block already counts
    // its 512.
    EXPECT_EQ (countdown, 132300 - 512);

    int blocks = 1;

    while (djfx::advanceDelayHandOver (false, 512, 44100.0, saved, countdown) == Action::none)
        ASSERT_LT (++blocks, 1000);

    // 258 blocks give 132096 samples, short of 132300, so the restore comes in block 259, the one
    // after the counted blocks that returned none.
    EXPECT_EQ (blocks + 1, 259); // 259 * 512 >= 132300
    EXPECT_FALSE (saved);
    EXPECT_EQ (countdown, -1);
}

TEST (DjFxDelayHandOver, NewEffectDuringTheCountdownKeepsTheSavedValuesThenParksAgain)
{
    bool saved = false;
    int countdown = -1;
    using Action = djfx::DelayHandOverAction;

    // Save on the first active block, then start the countdown with one inactive block.
    djfx::advanceDelayHandOver (true, 512, 44100.0, saved, countdown);
    djfx::advanceDelayHandOver (false, 512, 44100.0, saved, countdown);

    // An effect starts again: nothing is saved over the values held, the countdown runs on.
    EXPECT_EQ (djfx::advanceDelayHandOver (true, 512, 44100.0, saved, countdown), Action::none);
    EXPECT_TRUE (saved);

    Action last = Action::none;
    int blocks = 0;

    while ((last = djfx::advanceDelayHandOver (true, 512, 44100.0, saved, countdown)) == Action::none)
        ASSERT_LT (++blocks, 1000);

    // The restore still arrives while the effect plays, once the countdown runs out.
    EXPECT_EQ (last, Action::restore);
    // The saved flag is clear after the restore, so the next active block saves and parks again.
    EXPECT_EQ (djfx::advanceDelayHandOver (true, 512, 44100.0, saved, countdown), Action::saveAndPark);
}

TEST (DjFxDelayHandOver, UnusableRateStillGivesTheDelayBack)
{
    for (const double rate : { 0.0, -1.0, std::nan (""), (double) INFINITY })
    {
        bool saved = false;
        int countdown = -1;
        djfx::advanceDelayHandOver (true, 512, rate, saved, countdown);
        // With no usable rate, the first inactive block restores at once instead of waiting.
        EXPECT_EQ (djfx::advanceDelayHandOver (false, 512, rate, saved, countdown), djfx::DelayHandOverAction::restore) << rate;
        EXPECT_FALSE (saved);
    }
}
