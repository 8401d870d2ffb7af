// Saved states that other people could hand a plug-in whose state is the framework's binary XML:
// nesting deep enough to overflow a recursive reader (also hidden behind markup characters in
// values and text), broken UTF-8, lengths that lie, and seeded mutations of a real state.
#pragma once

#include <juce_core/juce_core.h>

#include <random>
#include <string>
#include <vector>

namespace veltrane::test
{
inline std::string repeatText (const std::string& piece, int times)
{
    std::string text;
    text.reserve (piece.size() * (size_t) times);
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

/** The framework's binary XML: magic, text length (with the closing zero), text, zero. */
inline juce::MemoryBlock binaryXml (const std::string& text, juce::int64 claimedLength = -1)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt ((int) (claimedLength >= 0 ? claimedLength : (juce::int64) text.size() + 1));
    out.write (text.data(), text.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

struct HostileState
{
    std::string name;
    juce::MemoryBlock bytes;
};

/** States that must be refused whole, for a plug-in whose state root is `rootTag`. */
inline std::vector<HostileState> hostileXmlStates (const std::string& rootTag)
{
    const auto root = "<" + rootTag + ">";
    return {
        { "right root, then 30000 unclosed elements", binaryXml (root + repeatText ("<a>", 30000)) },
        { "\"/>\" in values, 30000 times", binaryXml (root + repeatText ("<a b=\"/>\">", 30000)) },
        { "\"/>\" in text, 100000 times", binaryXml (root + repeatText ("<a>/>", 100000)) },
        { "multi-byte sequence cut short", binaryXml ("<" + rootTag + " v=\"\xe1\xbb") },
        { "document type with an entity", binaryXml ("<!DOCTYPE r [<!ENTITY e \"<a>\">]>" + root + "&e;</" + rootTag + ">") },
        { "length claims far more than present", binaryXml (root + repeatText ("<a>", 5000), 0x7fffffff) },
    };
}

/** Seeded random changes of a real state: flipped bytes, cuts and random lengths. */
inline std::vector<juce::MemoryBlock> mutatedStates (const juce::MemoryBlock& valid, int count, unsigned seed)
{
    std::mt19937 random (seed);
    std::vector<juce::MemoryBlock> result;
    for (int i = 0; i < count; ++i)
    {
        juce::MemoryBlock state (valid);
        auto* bytes = static_cast<uint8_t*> (state.getData());
        for (int flips = 1 + (int) (random() % 8); flips > 0 && state.getSize() > 0; --flips)
            bytes[random() % state.getSize()] = static_cast<uint8_t> (random());
        if (random() % 4 == 0)
            state.setSize (random() % (state.getSize() + 1));
        result.push_back (std::move (state));
    }
    return result;
}

} // namespace veltrane::test
