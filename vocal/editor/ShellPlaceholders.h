// Stand-ins for the editor shell's parts that are built separately: the reference panel and the
// mini widgets. Each keeps the name, the members and the
// operations that the content and the editor use, draws a plain face, and is replaced in place by the real class
// (moved to its own file) without changes to its users.
#pragma once

#include "AboutDialog.h"
#include "ControlPanelComponent.h"
#include "DropZoneComponent.h"
#include "ModernButton.h"
#include "PreampButton.h"
#include "RecordPanelComponent.h"

#include <functional>

class OrbelinProcessor;

/** A plain framed face with a title; what every stand-in draws. */
void drawPlaceholderFace (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& title);

//==============================================================================
class ReferenceTabbedPanel : public juce::Component
{
public:
    explicit ReferenceTabbedPanel (OrbelinProcessor& processor);

    void setTabTexts (const juce::String& standardTab, const juce::String& uploadTab);
    void setRefreshButtonText (const juce::String& text);

    bool referenceLoaded = false;
    juce::String uploadFileName;
    bool uploadFileShown = false;
    float uploadSoftDb = -60.0f, uploadLoudDb = -60.0f;
    bool uploadLoudnessShown = false;
    std::function<void (const juce::String&)> onFileDropped;

    void paint (juce::Graphics& g) override;

private:
    OrbelinProcessor& processor;
    juce::String standardTabText, uploadTabText, refreshText;
};

//==============================================================================
class MiniReverbStepIndicator : public juce::Component
{
public:
    MiniReverbStepIndicator();

    float valueDb = 0.0f;
    std::function<void (float)> onChange;

    void paint (juce::Graphics& g) override;
};

class MiniDelaySlider : public juce::Component,
                        public juce::SettableTooltipClient
{
public:
    MiniDelaySlider();

    /** Clamped to the range. */
    void setValue (float newValue) { value = juce::jlimit (minValue, maxValue, newValue); }
    float getValue() const noexcept { return value; }

    float minValue = 0.0f, maxValue = 1.0f, defaultValue = 0.19f;
    juce::Colour colour { 0xff00d4ff };
    int noteIndex = 3;
    std::function<void (float)> onValueChange;
    std::function<void (int)> onNoteChange;

    void paint (juce::Graphics& g) override;

private:
    float value = 0.19f;
};
