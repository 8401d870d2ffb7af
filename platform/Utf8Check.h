// Bytes from outside the process (files, service answers) must be checked before they become
// text: JUCE sizes its string buffers by decoded characters and copies bytes, so one invalid
// sequence can write past the end of the buffer.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace veltrane::platform
{
/** Whether `bytes` is well-formed UTF-8: no stray continuation bytes, no truncated sequences,
    no overlong forms, no UTF-16 surrogates, nothing above U+10FFFF. Zero bytes are allowed. */
bool isValidUtf8 (std::string_view bytes) noexcept;

/** `bytes` with every ill-formed sequence replaced by U+FFFD (one per maximal bad subpart, as
    Unicode recommends), so the result is always valid UTF-8. Valid input comes back unchanged. */
std::string withInvalidUtf8Replaced (std::string_view bytes);

} // namespace veltrane::platform
