// JUCE's XML reader recurses once per nested element and trusts its text to be valid UTF-8 (a
// multi-byte sequence cut short makes it read past the end). State and presets come from other
// people, so they are checked before anything parses them.
#pragma once

#include <cstddef>

/** True when `size` bytes of text are valid UTF-8 and no element nests deeper than `maxDepth`. */
bool isXmlTextSafeToParse (const char* text, size_t size, int maxDepth = 64) noexcept;

/** The same for the framework's binary XML (an 8-byte header, then the text); a block too short
    to hold any text is safe (the framework's reader ignores it). */
bool isBinaryXmlSafeToParse (const void* data, size_t size, int maxDepth = 64) noexcept;
