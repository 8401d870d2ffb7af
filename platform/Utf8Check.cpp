#include "platform/Utf8Check.h"

namespace veltrane::platform
{
namespace
{
/** Length of the well-formed sequence starting at `pos`, or 0 with `badLength` set to the number
    of bytes forming the maximal ill-formed subpart (at least 1). */
size_t sequenceLength (std::string_view s, size_t pos, size_t& badLength) noexcept
{
    const auto byte = [&] (size_t i) { return static_cast<unsigned char> (s[i]); };
    const unsigned char lead = byte (pos);
    badLength = 1;

    if (lead < 0x80)
        return 1;

    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte

    if (lead >= 0xC2 && lead <= 0xDF)      length = 2;
    else if (lead == 0xE0)                 { length = 3; low = 0xA0; }
    else if (lead == 0xED)                 { length = 3; high = 0x9F; } // no surrogates
    else if (lead >= 0xE1 && lead <= 0xEF) length = 3;
    else if (lead == 0xF0)                 { length = 4; low = 0x90; }
    else if (lead == 0xF4)                 { length = 4; high = 0x8F; } // nothing past U+10FFFF
    else if (lead >= 0xF1 && lead <= 0xF3) length = 4;
    else
        return 0; // 0x80-0xC1 and 0xF5-0xFF never start a sequence

    for (size_t i = 1; i < length; ++i)
    {
        if (pos + i >= s.size())
            return 0;

        const unsigned char b = byte (pos + i);
        const bool ok = (i == 1) ? (b >= low && b <= high) : (b >= 0x80 && b <= 0xBF);

        if (! ok)
            return 0;

        badLength = i + 1;
    }

    return length;
}
} // namespace

bool isValidUtf8 (std::string_view bytes) noexcept
{
    size_t pos = 0;

    while (pos < bytes.size())
    {
        // Plain ASCII runs are by far the most common: skip them quickly.
        if (static_cast<unsigned char> (bytes[pos]) < 0x80)
        {
            ++pos;
            continue;
        }

        size_t bad = 0;
        const size_t length = sequenceLength (bytes, pos, bad);

        if (length == 0)
            return false;

        pos += length;
    }

    return true;
}

std::string withInvalidUtf8Replaced (std::string_view bytes)
{
    static constexpr char replacement[] = "\xEF\xBF\xBD";
    std::string out;
    out.reserve (bytes.size());
    size_t pos = 0;

    while (pos < bytes.size())
    {
        size_t bad = 0;
        const size_t length = sequenceLength (bytes, pos, bad);

        if (length == 0)
        {
            out.append (replacement, 3);
            pos += bad;
        }
        else
        {
            out.append (bytes.data() + pos, length);
            pos += length;
        }
    }

    return out;
}

} // namespace veltrane::platform
