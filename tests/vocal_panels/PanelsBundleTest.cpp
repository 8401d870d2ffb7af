// The built Melisorn bundle through our host: opening and closing its editor, with every effect
// panel built, ticking and closed again, changes neither a parameter nor a byte of the state.
#include "tests/support/HostTestHelpers.h"
#include "tools/host/EditorSnapshot.h"

using namespace veltrane::host;
using namespace veltrane::test;

TEST (MelisornBundlePanels, OpeningAndClosingTheEditorChangesNoParameterAndNoStateByte)
{
    auto plugin = loadBundle ("Melisorn", 48000.0, 256);

    // A session away from what the panels would pick themselves.
    ASSERT_TRUE (plugin->setParameter ("delayTime", 1.0f));          // "1/2"
    ASSERT_TRUE (plugin->setParameter ("delayAutoMode", 0.0f));
    ASSERT_TRUE (plugin->setParameter ("deEsserStereoLink", 0.0f));
    ASSERT_TRUE (plugin->setParameter ("gateRatio", 0.9f));          // beyond the gate knob's range
    ASSERT_TRUE (plugin->setParameter ("djfxPreset", 1.0f));
    juce::AudioBuffer<float> buffer (2, 256);
    buffer.clear();
    for (int block = 0; block < 40; ++block)        // the delay's level settles on its target
        plugin->processBlock (buffer);

    // The first opening records the window's size in the state; from then on the state is settled.
    juce::String error;
    ASSERT_TRUE (snapshotEditor (plugin->instance(), { 0, 0, 2 }, error).isValid()) << error;

    std::vector<float> parametersBefore;
    for (const auto& info : plugin->parameters())
        parametersBefore.push_back (plugin->getParameter (info.id));
    const auto stateBefore = plugin->saveState();

    for (int round = 0; round < 2; ++round)
    {
        ASSERT_TRUE (snapshotEditor (plugin->instance(), { 0, 0, 6 }, error).isValid()) << error;
    }

    const auto stateAfter = plugin->saveState();
    EXPECT_EQ (stateAfter, stateBefore);
    for (size_t i = 0; i < std::min (stateAfter.getSize(), stateBefore.getSize()); ++i)
        if (stateAfter[i] != stateBefore[i])
            ADD_FAILURE() << "state byte " << i << " changed";
    const auto infos = plugin->parameters();
    for (size_t i = 0; i < infos.size(); ++i)
        EXPECT_EQ (plugin->getParameter (infos[i].id), parametersBefore[i]) << infos[i].id;
    EXPECT_FLOAT_EQ (plugin->getParameter ("delayTime"), 1.0f);
}
