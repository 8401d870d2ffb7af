// JUCE's XML reader recurses once per nested element (and so does everything that later walks
// or frees the tree) and trusts its text to be valid UTF-8 (a multi-byte sequence cut short makes
// it read past the end). Saved states, presets and settings come from other people, so every XML
// the suite reads from outside is checked here before anything parses it.
#pragma once

#include <cstddef>

namespace veltrane::platform
{
/** True when `size` bytes of text (up to the first zero byte) are valid UTF-8, well formed as far
    as tags, attributes, comments, CDATA and processing instructions go, hold no document type
    declaration (its entities could expand into more elements), and nest no deeper than
    `maxDepth`. The scan itself does not recurse. */
bool isXmlTextSafeToParse (const char* text, size_t size, int maxDepth = 64) noexcept;

/** The same for the framework's binary XML (an 8-byte header, then the text); a block too short
    to hold any text is safe (the framework's reader ignores it). */
bool isBinaryXmlSafeToParse (const void* data, size_t size, int maxDepth = 64) noexcept;

} // namespace veltrane::platform
