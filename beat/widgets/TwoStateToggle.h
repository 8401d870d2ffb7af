// The beat plug-in's two-position switch, "AUTO" (0) and "DAW" (1). A release inside the widget
// moves it to the other position and reports the new one through onChange.
#pragma once

#include "beat/widgets/CompanionPictures.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class TwoStateToggle : public juce::Component
{
public:
    /** pictures may be null: the switch then always draws its own look. */
    explicit TwoStateToggle (const CompanionPictureSource* pictures = nullptr);

    juce::Rectangle<float> getTrackArea() const;

    void paint (juce::Graphics&) override;
    void mouseUp (const juce::MouseEvent&) override;

    std::function<void (int)> onChange;
    int position = 0;

private:
    const CompanionPictureSource* const pictures;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TwoStateToggle)
};
