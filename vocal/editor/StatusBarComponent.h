// The strip that shows the processor's status text with a busy or idle dot, and the tempo in use
// with where it came from. It shows what the content hands it and never reads the processor; the
// editor's refresh ticks make the busy dot glow.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class StatusBarComponent : public juce::Component
{
public:
    StatusBarComponent() = default;

    /** Stores the text and the busy flag and repaints. A text longer than the line can show (a
        name from outside in it) is drawn cut (OutsideText::statusLine). */
    void setStatusText (const juce::String& text, bool busy);

    /** "<source> <bpm>BPM" with the tempo rounded half away from zero; repaints only when the
        text changes. */
    void setTempoInfo (double bpm, const juce::String& sourceText);

    /** The tempo text as setTempoInfo builds it. */
    static juce::String formatTempo (double bpm, const juce::String& sourceText);

    /** True for the status types that mean work in progress (1, 2, 5, 6, 7). */
    static bool isBusyStatusType (int statusType) noexcept;

    const juce::String& getStatusText() const noexcept { return statusText; }
    const juce::String& getTempoText() const noexcept { return tempoText; }
    bool isBusy() const noexcept { return busy; }
    float getGlowPhase() const noexcept { return glowPhase; }

    /** One step of the busy dot's glow (every 33 ms); nothing while idle or not showing. True
        while it glows. */
    bool tick();

    void paint (juce::Graphics& g) override;

private:

    juce::String statusText { "Ready" };
    juce::String shownStatus { statusText };
    juce::String tempoText;
    bool busy = false;
    float glowPhase = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StatusBarComponent)
};
