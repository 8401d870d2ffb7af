// The record panel: one round button that arms, stops and shows a live take (countdown, progress
// ring, instruction line) with the input meter beside it. It changes nothing but the recording state.
// The editor's refresh ticks animate it while a take is armed or under way; at rest it repaints
// only when the recording state changed.
#pragma once

#include "platform/RepaintOnChange.h"
#include "vocal/editor/InputLevelMeter.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <utility>

class OrbelinProcessor;

class RecordPanelComponent : public juce::Component,
                             public juce::SettableTooltipClient
{
public:
    explicit RecordPanelComponent (OrbelinProcessor& processor);

    /** Layout options the content sets per layout (the mini layout: 12, true, 12, true). */
    void setMeterWidth (int width);
    void setCompact (bool shouldBeCompact);
    void setRightInset (int inset);
    void setTitleHidden (bool hidden);

    int getMeterWidth() const noexcept  { return meterWidth; }
    bool isCompact() const noexcept     { return compact; }
    int getRightInset() const noexcept  { return rightInset; }
    bool isTitleHidden() const noexcept { return titleHidden; }

    /** The input meter's bounds inside the panel. */
    juce::Rectangle<int> getMeterBounds() const { return meter.getBounds(); }
    juce::Rectangle<float> getButtonBounds() const noexcept { return buttonBounds; }

    /** One refresh tick (every 33 ms): the meter, the tooltip and, while a take is armed or under
        way, the button's animation; nothing while not showing. True when anything of it moved. */
    bool tick();
    InputLevelMeter& getMeter() noexcept { return meter; }

    /** The tooltip for the current state: empty unless compact. */
    juce::String tooltipForState() const;
    void updateTooltip();

    /** Seconds left as the countdown shows them: truncated, followed by "s". */
    static juce::String formatSecondsLeft (float secondsLeft);

    /** Lays the panel out again for the interface language's instruction (see resized). */
    void applyLanguageTexts();

    void mouseUp (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void drawRecordButton (juce::Graphics& g, juce::Rectangle<float> square,
                           bool isRecording, bool isArmed, bool isSilent) const;
    /** Where the panel's texts may go: right of the meter, inside the panel. */
    juce::Rectangle<float> textArea() const;
    /** Where the idle instruction goes under a button square ending at `buttonBottom`. */
    juce::Rectangle<float> instructionBox (juce::Rectangle<float> button, float height) const;
    /** The height the idle instruction takes: one line, or two where it needs them. */
    float instructionHeight() const;

    OrbelinProcessor& processor;
    InputLevelMeter meter;
    juce::Rectangle<float> buttonBounds;
    float instructionRoom = 0.0f; // the height under the button for the idle instruction
    int meterWidth = 16, rightInset = 0;
    bool compact = false, titleHidden = false;
    /** Armed and recording, as last painted. */
    veltrane::platform::RepaintOnChange<std::pair<bool, bool>> shownState;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RecordPanelComponent)
};
