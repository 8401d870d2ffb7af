// Hostile XML never reaches JUCE's recursive, UTF-8-trusting reader: neither as reverb state nor as
// a preset (also run under ASan/UBSan in CI).
#include "vocal/processor/reverb/QuillmarReverbAudioProcessor.h"
#include "vocal/processor/reverb/ReverbParameterIds.h"
#include "vocal/processor/reverb/ReverbPresets.h"
#include "platform/XmlInputGuard.h"

#include <gtest/gtest.h>

using namespace veltrane::platform;

namespace
{
std::string nested (int depth)
{
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += "<a>";
    for (int i = 0; i < depth; ++i)
        text += "</a>";
    return text;
}

juce::MemoryBlock asBinaryXml (const std::string& text)
{
    // the framework's binary XML: magic, text length, text, zero
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt ((int) text.size() + 1);
    out.write (text.data(), text.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}
}

TEST (XmlInputGuard, DepthAndEncodingTable)
{
    struct Case { std::string text; bool safe; };
    const Case cases[] = {
        { "<QuillmarReverbParams><PARAM id=\"dryWet\" value=\"35\"/></QuillmarReverbParams>", true },
        { "<?xml version=\"1.0\"?><!-- c --><a><b/><c></c></a>", true },
        { nested (64), true },
        { nested (65), false },
        { nested (200000), false },
        { "<a v=\"\xe1\xbb\"/>", false },        // a multi-byte sequence cut short
        { "<a v=\"\xff\xfe\"/>", false },
        { "", true },
    };
    for (auto& c : cases)
        EXPECT_EQ (isXmlTextSafeToParse (c.text.data(), c.text.size()), c.safe) << c.text.substr (0, 40);

    EXPECT_TRUE (isBinaryXmlSafeToParse (nullptr, 0));
    EXPECT_FALSE (isBinaryXmlSafeToParse (asBinaryXml (nested (1000)).getData(), asBinaryXml (nested (1000)).getSize()));
}

TEST (XmlInputGuard, HostileStateAndPresetsLeaveTheReverbAlone)
{
    QuillmarReverbAudioProcessor reverb;
    reverb.prepareToPlay (48000.0, 512);
    const auto before = reverb.getParameterValue (ReverbParameterIds::dryWet);

    for (const auto& text : { nested (200000), std::string ("<QuillmarReverbParams dryWet=\"\xe1\xbb") })
    {
        const auto state = asBinaryXml (text);
        reverb.setStateInformation (state.getData(), (int) state.getSize());
        EXPECT_FALSE (applyReverbPreset (reverb, juce::String::fromUTF8 (text.data(), (int) text.size()), ReverbPresetLoad::keepTail));
    }
    EXPECT_EQ (reverb.getParameterValue (ReverbParameterIds::dryWet), before);
}
