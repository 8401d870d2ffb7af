// Hostile XML never reaches JUCE's recursive, UTF-8-trusting reader: neither as reverb state nor as
// a preset, however its nesting is hidden (markup characters in values or text count for nothing).
// The guard's own table is in tests/platform. Also run under ASan/UBSan in CI.
#include "vocal/processor/reverb/QuillmarReverbAudioProcessor.h"
#include "vocal/processor/reverb/ReverbParameterIds.h"
#include "vocal/processor/reverb/ReverbPresets.h"
#include "tests/support/HostileStates.h"

#include <gtest/gtest.h>

using namespace veltrane::test;

TEST (XmlInputGuard, HostileStateAndPresetsLeaveTheReverbAlone)
{
    QuillmarReverbAudioProcessor reverb;
    reverb.prepareToPlay (48000.0, 512);
    const auto before = reverb.getParameterValue (ReverbParameterIds::dryWet);

    for (const auto& hostile : hostileXmlStates ("QuillmarReverbParams"))
    {
        reverb.setStateInformation (hostile.bytes.getData(), (int) hostile.bytes.getSize());

        // The same text as a preset (the binary header and closing zero taken off).
        const auto* text = static_cast<const char*> (hostile.bytes.getData()) + 8;
        const auto length = (int) hostile.bytes.getSize() - 9;
        EXPECT_FALSE (applyReverbPreset (reverb, juce::String::fromUTF8 (text, length), ReverbPresetLoad::keepTail)) << hostile.name;
        EXPECT_EQ (reverb.getParameterValue (ReverbParameterIds::dryWet), before) << hostile.name;
    }
}
