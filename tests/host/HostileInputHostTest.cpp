// Hostile input through the built bundles, as a host delivers it: component states whose private
// trailer lies about its size or whose XML nests without end, audio at the edge of the float
// range, and sample rates beyond what an engine prepares for. Nothing may crash, no finite input
// may come out non-finite, and the limiter's ceiling holds at every rate.
#include "platform/PlatformFolders.h"
#include "tools/host/HostedPlugin.h"
#include "tests/support/HostTestHelpers.h"
#include "tests/support/HostileStates.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <vector>

using namespace veltrane::host;
using namespace veltrane::test;

namespace
{
const char* const bundleNames[] = { "Melisorn", "Tessarel", "Quorvane" };

// The host-side state wraps the component's own bytes in XML as base64; these helpers take the
// component's bytes out of a saved state and put other bytes in their place.
juce::MemoryBlock componentBytesOf (const juce::MemoryBlock& hostState)
{
    juce::MemoryBlock bytes;
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
        if (auto* component = xml->getChildByName ("IComponent"))
            bytes.fromBase64Encoding (component->getAllSubText());
    return bytes;
}

juce::MemoryBlock hostStateWith (const juce::MemoryBlock& componentBytes)
{
    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")->addTextElement (componentBytes.toBase64Encoding());
    juce::MemoryBlock result;
    juce::AudioProcessor::copyXmlToBinary (state, result);
    return result;
}

// The wrapper's private trailer: a zero marker, the block, the block's 8-byte size, the identifier.
juce::MemoryBlock withTrailer (const juce::MemoryBlock& pluginState, const juce::MemoryBlock& block, juce::uint64 claimedSize)
{
    juce::MemoryOutputStream out;
    out.write (pluginState.getData(), pluginState.getSize());
    out.writeInt64 (0);
    out.write (block.getData(), block.getSize());
    out.writeInt64 ((juce::int64) claimedSize);
    out << "JUCEPrivateData";
    return out.getMemoryBlock();
}

juce::MemoryBlock filler (size_t size, char value)
{
    juce::MemoryBlock block (size);
    block.fillWith ((juce::uint8) value);
    return block;
}

// The first continuous parameter, moved away from its default; a block is processed so that
// the change reaches the plug-in itself (the host hands it over with the audio).
juce::String markOneParameter (HostedPlugin& plugin)
{
    for (auto& p : plugin.parameters())
    {
        if (p.isBypass || (p.numSteps > 0 && p.numSteps < 1000))
            continue;
        plugin.setParameter (p.id, p.defaultValue < 0.5f ? 0.8f : 0.2f);
        renderThrough (plugin, makeSilence (2, 512, plugin.getSampleRate()));
        return p.id;
    }
    return {};
}

class EveryBundle : public ::testing::TestWithParam<const char*> {};
}

TEST_P (EveryBundle, PrivateTrailerThatDoesNotFitIsRefused)
{
    auto plugin = loadBundle (GetParam());
    const auto marked = markOneParameter (*plugin);
    ASSERT_TRUE (marked.isNotEmpty());
    const auto value = plugin->getParameter (marked);

    const auto saved = componentBytesOf (plugin->saveState());
    ASSERT_GT (saved.getSize(), 31u) << "the component's state carries the wrapper's trailer";

    // A real state with its size field changed, and small states of our own making.
    auto realWithLyingSize = saved;
    const auto sizeAt = saved.getSize() - 15 - 8;
    const juce::uint64 million = 1000000;
    realWithLyingSize.copyFrom (&million, (int) sizeAt, 8);

    struct Case { const char* name; juce::MemoryBlock component; };
    const Case cases[] = {
        { "real state, size field says 1,000,000", realWithLyingSize },
        { "300 bytes, size field says 1,000,000", withTrailer (filler (300, 'x'), filler (20, 'p'), 1000000) },
        { "size field says 2^64 - 1", withTrailer (filler (300, 'x'), filler (20, 'p'), ~(juce::uint64) 0) },
        { "size field one past the data", withTrailer ({}, filler (20, 'p'), 20 + 8 + 1) },
        { "a block that fits but is far too large for a bypass flag", withTrailer (filler (16, 'x'), filler (100000, 'p'), 100000) },
    };

    for (const auto& c : cases)
    {
        plugin->loadState (hostStateWith (c.component));
        EXPECT_NEAR (plugin->getParameter (marked), value, 1.0e-4f) << c.name;
    }

    const auto output = renderThrough (*plugin, makeSine (2, 4800, 48000.0, 440.0, 0.5f));
    EXPECT_TRUE (allFinite (output));

    // The mended wrapper still reads its own states (Melisorn's also carries what processing
    // left behind, so only a change from the defaults is certain there).
    auto fresh = loadBundle (GetParam());
    const auto defaults = componentBytesOf (fresh->saveState());
    fresh->loadState (hostStateWith (saved));
    if (juce::String (GetParam()) == "Melisorn")
        EXPECT_NE (componentBytesOf (fresh->saveState()), defaults);
    else
        EXPECT_EQ (componentBytesOf (fresh->saveState()), saved);
}

TEST_P (EveryBundle, FiniteInputAtTheEdgeOfTheFloatRangeStaysFinite)
{
    constexpr float largest = std::numeric_limits<float>::max();
    struct Case { const char* name; float left, right; };
    const Case cases[] = {
        { "+-2e38 in anti-phase", 2.0e38f, -2.0e38f },
        { "largest float in anti-phase", largest, -largest },
        { "largest float in phase", largest, largest },
    };

    for (const auto& c : cases)
    {
        auto plugin = loadBundle (GetParam());
        auto input = makeSine (2, 48000, 48000.0, 97.0, 1.0f);
        for (int i = 0; i < input.numSamples(); ++i)
        {
            const float shape = input.channels[0][(size_t) i];
            input.channels[0][(size_t) i] = c.left * shape;
            input.channels[1][(size_t) i] = c.right * shape;
        }

        const auto output = renderThrough (*plugin, input);
        int nonFinite = 0;
        for (const auto& channel : output.channels)
            for (const auto sample : channel)
                nonFinite += std::isfinite (sample) ? 0 : 1;
        EXPECT_EQ (nonFinite, 0) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P (AllBundles, EveryBundle, ::testing::ValuesIn (bundleNames),
                          [] (const auto& info) { return std::string (info.param); });

TEST (HostileStateThroughTheWrapper, DeeplyNestedXmlStateIsRefused)
{
    struct Case { const char* bundle; const char* root; };
    for (const auto& c : { Case { "Tessarel", nullptr }, Case { "Quorvane", "PellarinLimiterParams" } })
    {
        auto plugin = loadBundle (c.bundle);
        const auto marked = markOneParameter (*plugin);
        const auto value = plugin->getParameter (marked);

        // The root tag the plug-in expects, taken from its own state.
        const auto saved = componentBytesOf (plugin->saveState());
        auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
        ASSERT_NE (xml, nullptr) << c.bundle;
        const auto root = xml->getTagName().toStdString();

        for (const auto& hostile : hostileXmlStates (root))
        {
            plugin->loadState (hostStateWith (hostile.bytes));
            EXPECT_NEAR (plugin->getParameter (marked), value, 1.0e-4f) << c.bundle << ": " << hostile.name;
        }
    }
}

// A state as a host hands it over whose values are no numbers or lie outside their ranges: each
// such value is refused on its own (the parameter keeps what the host shows), the good one loads,
// and the next saved state holds only finite numbers.
TEST (HostileStateThroughTheWrapper, ValuesThatAreNoNumbersOrOutOfRangeAreRefusedOneByOne)
{
    struct Case { const char* bundle; const char* goodId; };
    for (const auto& c : { Case { "Tessarel", "duckAmount" }, Case { "Quorvane", "ceiling" } })
    {
        auto plugin = loadBundle (c.bundle);
        ASSERT_TRUE (plugin->setParameter (c.goodId, 0.3f)) << c.bundle;
        renderThrough (*plugin, makeSilence (2, 512, plugin->getSampleRate()));
        const auto good = plugin->getParameter (c.goodId);
        const auto saved = componentBytesOf (plugin->saveState());

        for (const char* bad : { "nan", "inf", "-inf", "1e30", "-1e30", "abc" })
        {
            auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
            ASSERT_NE (xml, nullptr) << c.bundle;
            int poisoned = 0;
            for (auto* child : xml->getChildIterator())
                if (child->hasAttribute ("value") && child->getStringAttribute ("id") != c.goodId)
                {
                    child->setAttribute ("value", bad);
                    ++poisoned;
                }
            ASSERT_GT (poisoned, 3) << c.bundle;
            juce::MemoryBlock component;
            juce::AudioProcessor::copyXmlToBinary (*xml, component);

            // Every parameter away from the state's value, so that a kept value shows.
            for (const auto& p : plugin->parameters())
                plugin->setParameter (p.id, plugin->getParameter (p.id) < 0.5f ? 0.8f : 0.2f);
            renderThrough (*plugin, makeSilence (2, 512, plugin->getSampleRate()));
            std::vector<float> before;
            for (const auto& p : plugin->parameters())
                before.push_back (plugin->getParameter (p.id));

            plugin->loadState (hostStateWith (component));

            EXPECT_NEAR (plugin->getParameter (c.goodId), good, 1.0e-4f) << c.bundle << " " << bad;
            const auto parameters = plugin->parameters();
            for (size_t i = 0; i < parameters.size(); ++i)
            {
                const auto value = plugin->getParameter (parameters[i].id);
                ASSERT_TRUE (std::isfinite (value)) << c.bundle << " " << bad << " " << parameters[i].name;
                // Compared as the plug-in shows them: stepped parameters hold the host's value on their grid.
                if (plugin->findParameter (c.goodId) != plugin->findParameter (parameters[i].id))
                    EXPECT_EQ (plugin->getParameterText (parameters[i].id), plugin->getParameterText (parameters[i].id, before[i]))
                        << c.bundle << " " << bad << " " << parameters[i].name;
            }

            const auto after = componentBytesOf (plugin->saveState());
            auto written = juce::AudioProcessor::getXmlFromBinary (after.getData(), (int) after.getSize());
            ASSERT_NE (written, nullptr);
            for (auto* child : written->getChildIterator())
                if (child->hasAttribute ("value"))
                    EXPECT_TRUE (std::isfinite (child->getStringAttribute ("value").getDoubleValue()))
                        << c.bundle << " " << bad << ": " << child->getStringAttribute ("id") << "=" << child->getStringAttribute ("value");
        }
    }
}

// A settings file of 40,479 keys (under its 1 MB cap) made loading Melisorn take seconds: the
// framework adds keys with a linear search. Such a file is now set aside unread (kept under
// another name), in every spelling of its elements that the XML reader takes; what is checked is
// that it was not read, not how long loading took.
TEST (HostileSettingsThroughTheBundle, ASettingsFileOfManyKeysIsNotReadKeyByKey)
{
    const auto folder = veltrane::platform::appDataFolder() / "PellarinVocal";
    for (const std::string tag : { "VALUE", "value", "Value", "VALUE\f" })
    {
        SCOPED_TRACE (tag);
        std::error_code ignored;
        std::filesystem::remove_all (folder, ignored);
        std::filesystem::create_directories (folder);
        std::string text = "<PROPERTIES>";
        for (int i = 0; i < 40479; ++i)
            text += "<" + tag + " name=\"" + std::to_string (i) + "\"/>";
        text += "<VALUE name=\"language\" val=\"German\"/></PROPERTIES>";
        ASSERT_LT (text.size(), (size_t) 1 << 20);
        std::ofstream (folder / "PellarinVocal.settings", std::ios::binary) << text;

        auto plugin = loadBundle ("Melisorn");
        ASSERT_NE (plugin, nullptr);
        EXPECT_TRUE (std::filesystem::exists (folder / "PellarinVocal.settings.unreadable"));
    }
}

// Settings kept as a link to a file of the user's own are used where they are: nothing is set
// aside and the link is still a link after the plug-in has come and gone.
TEST (HostileSettingsThroughTheBundle, SettingsLinkedToTheUsersOwnFileAreKept)
{
    const auto folder = veltrane::platform::appDataFolder() / "PellarinVocal";
    const auto kept = makeScratchFolder ("dotfiles") / "PellarinVocal.settings";
    std::filesystem::create_directories (folder);
    std::ofstream (kept, std::ios::binary) << "<PROPERTIES><VALUE name=\"language\" val=\"German\"/></PROPERTIES>";
    std::filesystem::create_symlink (kept, folder / "PellarinVocal.settings");

    {
        auto plugin = loadBundle ("Melisorn");
        ASSERT_NE (plugin, nullptr);
    }
    EXPECT_FALSE (std::filesystem::exists (std::filesystem::symlink_status (folder / "PellarinVocal.settings.unreadable")));
    EXPECT_TRUE (std::filesystem::is_symlink (std::filesystem::symlink_status (folder / "PellarinVocal.settings")));
    EXPECT_TRUE (juce::File (kept.string()).loadFileAsString().contains ("German"));
}

TEST (QuorvaneAtAnyRate, CeilingHoldsAndNothingNonFiniteLeavesAtRatesNoEngineTakes)
{
    for (const double rate : { 4.0e6, 4.5e6, 1.0e8 })
    {
        auto plugin = loadBundle ("Quorvane", rate, 512);
        auto input = makeSine (2, 8192, rate, rate / 64.0, 4.0f);
        for (int i = 0; i < input.numSamples(); i += 97)
            input.channels[(size_t) (i % 2)][(size_t) i] = std::numeric_limits<float>::quiet_NaN();

        const auto output = renderThrough (*plugin, input);
        EXPECT_TRUE (allFinite (output)) << rate;
        EXPECT_LE (peakOf (output), 1.0f) << rate;
    }
}
