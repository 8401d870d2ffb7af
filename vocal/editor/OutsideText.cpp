/*
 * Cuts a text to at most `limit` characters by walking no more than `limit` characters from its
 * start, so the cost follows the limit and never the text's length.
 */
#include "OutsideText.h"

namespace OutsideText
{
juce::String bounded (const juce::String& text, int limit)
{
    const juce::String dots ("...");
    const auto kept = juce::jmax (0, limit - dots.length());

    auto end = text.getCharPointer();
    for (int i = 0; i < kept && ! end.isEmpty(); ++i)
        ++end;

    // Whole when no character stands beyond the limit.
    auto probe = end;
    for (int i = kept; i < limit && ! probe.isEmpty(); ++i)
        ++probe;
    if (probe.isEmpty())
        return text;

    return juce::String (text.getCharPointer(), end) + dots;
}
} // namespace OutsideText
