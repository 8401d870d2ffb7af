#include "XmlInputGuard.h"

#include <juce_core/juce_core.h>

namespace
{
    // Counts conservatively: every '<' that is not a closing tag, declaration or comment opens a
    // level, every "</" or "/>" closes one.
    bool nestingStaysWithin (const char* text, size_t size, int limit) noexcept
    {
        int depth = 0;
        for (size_t i = 0; i < size; ++i)
        {
            if (text[i] == '<')
            {
                const char next = i + 1 < size ? text[i + 1] : '\0';
                if (next == '/')
                    depth = juce::jmax (0, depth - 1);
                else if (next != '?' && next != '!' && ++depth > limit)
                    return false;
            }
            else if (text[i] == '/' && i + 1 < size && text[i + 1] == '>')
            {
                depth = juce::jmax (0, depth - 1);
            }
        }
        return true;
    }
}

bool isXmlTextSafeToParse (const char* text, size_t size, int maxDepth) noexcept
{
    if (text == nullptr || size == 0)
        return true;
    if (size > (size_t) std::numeric_limits<int>::max())
        return false;
    return juce::CharPointer_UTF8::isValidString (text, (int) size) && nestingStaysWithin (text, size, maxDepth);
}

bool isBinaryXmlSafeToParse (const void* data, size_t size, int maxDepth) noexcept
{
    constexpr size_t headerSize = 8;
    if (data == nullptr || size <= headerSize)
        return true;

    // The text the framework will read: as long as the header says, within the bytes present.
    const auto* bytes = static_cast<const char*> (data);
    const auto claimed = (size_t) juce::ByteOrder::littleEndianInt (bytes + 4);
    const auto textSize = juce::jmin (claimed, size - headerSize);
    return isXmlTextSafeToParse (bytes + headerSize, textSize, maxDepth);
}
