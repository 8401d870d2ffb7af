/*
 * Keeps one cost estimate per command part of a line. A run dearer than the estimate replaces it,
 * and a cheaper one moves it halfway down.
 */
#include "vocal/editor/CommandCosts.h"

#include <cmath>

juce::String CommandCosts::commandOf (const juce::String& line)
{
    const auto colon = line.indexOfChar (':');
    // "GAIN:3" gives "GAIN:", while a line without a colon is its own key.
    return colon < 0 ? line : line.substring (0, colon + 1);
}

double CommandCosts::expected (const juce::String& line) const
{
    const auto found = costs.find (commandOf (line));
    return found != costs.end() ? found->second : 0.0;
}

void CommandCosts::note (const juce::String& line, double costMs)
{
    if (! std::isfinite (costMs))
        return;

    // Non-finite costs are ignored and negative ones count as 0 ms.
    costMs = juce::jmax (0.0, costMs);
    auto& cost = costs[commandOf (line)];
    // From 40 ms, a 10 ms run gives 25 and then 17.5, while a 60 ms run sets 60 at once; the first
    // note of a command starts from 0 and so is taken whole.
    cost = costMs >= cost ? costMs : (cost + costMs) * 0.5;
}
