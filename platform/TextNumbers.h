// Numbers read from text that comes from outside (service answers, command and preset files).
#pragma once

namespace veltrane::platform
{
/** A leading integer as C's atoi reads it (leading blanks, a sign, digits up to the first other
    character; "  -12abc" gives -12, "x" gives 0), held within int's range however many digits
    follow instead of overflowing. A null pointer gives 0. */
int parseLeadingInt (const char* text) noexcept;

} // namespace veltrane::platform
