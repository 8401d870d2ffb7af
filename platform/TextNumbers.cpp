/*
 * Reads a leading integer as atoi does, saturating at int's limits instead of overflowing.
 */
#include "platform/TextNumbers.h"

#include <algorithm>
#include <climits>

namespace veltrane::platform
{
int parseLeadingInt (const char* text) noexcept
{
    if (text == nullptr)
        return 0;

    auto p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v')
        ++p;

    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = (*p++ == '-');

    long long value = 0;
    while (*p >= '0' && *p <= '9')
        value = std::min (value * 10 + (long long) (*p++ - '0'), (long long) INT_MAX + 1);

    return negative ? (int) std::max (-value, (long long) INT_MIN) : (int) std::min (value, (long long) INT_MAX);
}

} // namespace veltrane::platform
