// The follow-up of a window size the editor asked its host for. Hosts do not always give it: one
// refuses, one keeps a window no smaller than it first was, one answers only later, maybe with
// another size. Whatever size the window has, the editor lays its content out in it; this decides
// when the editor asks once more, without fighting a host that keeps answering the same way.
#pragma once

#include <juce_graphics/juce_graphics.h>

class WindowSizeRequest
{
public:
    /** Editor ticks between an answer that does not suit the layout and the next request
        (about half a second at 66 ms a tick), so that a host answering late is not asked twice. */
    static constexpr int ticksBeforeAskingAgain = 8;
    /** Requests after the first one, at most. */
    static constexpr int maxRepeats = 2;

    /** A new size is asked for (a layout switch, a restored size). */
    void start (juce::Point<int> size) noexcept;

    /** Called on every editor tick with the window's size and whether that size suits the
        current layout. True when the editor should ask for wanted() again now. */
    bool shouldAskAgain (juce::Point<int> windowSize, bool suitsLayout) noexcept;

    juce::Point<int> wanted() const noexcept { return wantedSize; }
    /** Still following the request up (the window has not yet come to a size that suits). */
    bool isPending() const noexcept { return repeatsLeft > 0; }

private:
    juce::Point<int> wantedSize;
    int repeatsLeft = 0;
    int ticksLeft = 0;
    bool askedAgain = false;
    juce::Point<int> sizeBeforeAskingAgain;
};
