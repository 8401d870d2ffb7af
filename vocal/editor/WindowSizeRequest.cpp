#include "WindowSizeRequest.h"

void WindowSizeRequest::start (juce::Point<int> size) noexcept
{
    wantedSize = size;
    repeatsLeft = maxRepeats;
    ticksLeft = ticksBeforeAskingAgain;
    askedAgain = false;
}

bool WindowSizeRequest::shouldAskAgain (juce::Point<int> windowSize, bool suitsLayout) noexcept
{
    if (repeatsLeft <= 0)
        return false;

    // The size asked for, or one the host or the user chose within the layout's limits: done.
    if (windowSize == wantedSize || suitsLayout)
    {
        repeatsLeft = 0;
        return false;
    }

    if (--ticksLeft > 0)
        return false;

    // A host that answered the last request exactly as the one before will not change its mind.
    if (askedAgain && windowSize == sizeBeforeAskingAgain)
    {
        repeatsLeft = 0;
        return false;
    }

    --repeatsLeft;
    ticksLeft = ticksBeforeAskingAgain;
    askedAgain = true;
    sizeBeforeAskingAgain = windowSize;
    return true;
}
