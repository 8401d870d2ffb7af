#include "platform/XmlInputGuard.h"

#include "platform/Utf8Check.h"

#include <cstdint>
#include <cstring>

namespace veltrane::platform
{
namespace
{
    bool startsWith (const char* text, size_t size, size_t at, const char* word) noexcept
    {
        const auto length = std::strlen (word);
        return size - at >= length && std::memcmp (text + at, word, length) == 0;
    }

    /** The position just past `terminator` from `from` on, or `size` + 1 when it never comes. */
    size_t skipPast (const char* text, size_t size, size_t from, const char* terminator) noexcept
    {
        const auto length = std::strlen (terminator);
        for (size_t i = from; i + length <= size; ++i)
            if (std::memcmp (text + i, terminator, length) == 0)
                return i + length;
        return size + 1;
    }

    // A flat scan of markup: text, comments, CDATA and processing instructions change no level;
    // an opening tag (its attribute values skipped whole, whatever they hold) opens one unless it
    // ends in "/>", a closing tag closes one. Anything the framework's reader would stop at as an
    // error is refused here, so what passes is read exactly as it was counted.
    bool nestingStaysWithin (const char* text, size_t size, int limit) noexcept
    {
        int depth = 0;
        size_t i = 0;
        while (i < size)
        {
            if (text[i] != '<')
            {
                ++i;
                continue;
            }

            if (startsWith (text, size, i, "<!--"))
                i = skipPast (text, size, i + 4, "-->");
            else if (startsWith (text, size, i, "<![CDATA["))
                i = skipPast (text, size, i + 9, "]]>");
            else if (startsWith (text, size, i, "<?"))
                i = skipPast (text, size, i + 2, "?>");
            else if (startsWith (text, size, i, "<!"))
                return false; // a document type declaration, or nothing the suite ever writes
            else if (startsWith (text, size, i, "</"))
            {
                if (--depth < 0)
                    return false;
                i = skipPast (text, size, i + 2, ">");
            }
            else
            {
                if (++depth > limit)
                    return false;

                // Inside the tag up to its end; quotes are skipped whole, a '<' is malformed.
                for (++i;; ++i)
                {
                    if (i >= size || text[i] == '<')
                        return false;
                    if (text[i] == '"' || text[i] == '\'')
                    {
                        const char quote[2] = { text[i], '\0' };
                        i = skipPast (text, size, i + 1, quote) - 1;
                        if (i >= size)
                            return false;
                        continue;
                    }
                    if (text[i] == '/' && i + 1 < size && text[i + 1] == '>')
                    {
                        --depth;
                        i += 2;
                        break;
                    }
                    if (text[i] == '>')
                    {
                        ++i;
                        break;
                    }
                }
                continue;
            }

            if (i > size)
                return false; // a comment, CDATA section, instruction or closing tag left open
        }
        return true;
    }
}

bool isXmlTextSafeToParse (const char* text, size_t size, int maxDepth) noexcept
{
    if (text == nullptr || size == 0)
        return true;

    // The framework's strings end at the first zero byte; nothing after it is ever read.
    if (const auto* end = static_cast<const char*> (std::memchr (text, 0, size)))
        size = static_cast<size_t> (end - text);

    if (size > static_cast<size_t> (INT32_MAX))
        return false;

    return isValidUtf8 (std::string_view (text, size))
        && nestingStaysWithin (text, size, maxDepth);
}

bool isBinaryXmlSafeToParse (const void* data, size_t size, int maxDepth) noexcept
{
    constexpr size_t headerSize = 8;
    if (data == nullptr || size <= headerSize)
        return true;

    // The text the framework will read: as long as the header says, within the bytes present.
    const auto* bytes = static_cast<const unsigned char*> (data);
    const uint32_t claimed = static_cast<uint32_t> (bytes[4]) | (static_cast<uint32_t> (bytes[5]) << 8)
                           | (static_cast<uint32_t> (bytes[6]) << 16) | (static_cast<uint32_t> (bytes[7]) << 24);
    const auto textSize = claimed < size - headerSize ? static_cast<size_t> (claimed) : size - headerSize;
    return isXmlTextSafeToParse (reinterpret_cast<const char*> (bytes) + headerSize, textSize, maxDepth);
}

} // namespace veltrane::platform
