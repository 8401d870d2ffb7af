// Texts as long as an attacker or an unlucky user makes them, and the calling thread's own CPU
// time, which measures what laying them out costs without the waits a loaded machine adds.
#pragma once

#include <juce_core/juce_core.h>

#include <ctime>
#include <vector>

namespace veltrane::test
{
/** CJK Unified Ideographs (the Chinese and Japanese faces have them) and CJK Extension B (no
    installed face has them). */
constexpr juce::juce_wchar cjkIdeographs = 0x4e00, cjkExtensionB = 0x20000;

/** `count` distinct characters, from `first` on. */
inline juce::String distinctCharacters (juce::juce_wchar first, int count)
{
    std::vector<juce::juce_wchar> characters;
    for (int i = 0; i < count; ++i)
        characters.push_back (first + (juce::juce_wchar) i);
    characters.push_back (0);
    return juce::String (juce::CharPointer_UTF32 (characters.data()));
}

/** The CPU time the calling thread has used so far, in ms. */
inline double threadCpuMs()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double) now.tv_sec * 1000.0 + (double) now.tv_nsec / 1.0e6;
}

/** The most a paint that shows one text from outside may cost the message thread, in ms of its
    own time. Such a paint costs 10-35 ms on the development machine, so that no text holds the
    thread much past 50 ms; before texts were bounded and shaping was linear it cost 0.7 s (a
    status line), 6 s (a tutorial page) and 3 minutes (a news message). The bound leaves room for
    a slow or loaded machine and still fails any of those. */
constexpr double longestTextPaintMs = 250.0;
} // namespace veltrane::test
