// The reference panel: the match's target chosen from the library's profiles (preset tab) or from
// a dropped reference vocal (upload tab). The content keeps it current on every tick.
#pragma once

#include "PresetTabContent.h"
#include "UploadVocalTabContent.h"

#include <functional>

class OrbelinProcessor;

/** One of the panel's two tabs. */
class TabButton : public juce::Component
{
public:
    explicit TabButton (const juce::String& caption);

    void setText (const juce::String& newText);
    const juce::String& getText() const noexcept { return text; }

    bool active = false, hovered = false;
    std::function<void()> onClick;

    void paint (juce::Graphics& g) override;
    void mouseEnter (const juce::MouseEvent& event) override;
    void mouseExit (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;

private:
    juce::String text;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TabButton)
};

class ReferenceTabbedPanel : public juce::Component
{
public:
    explicit ReferenceTabbedPanel (OrbelinProcessor& processor);
    ReferenceTabbedPanel (OrbelinProcessor& processor, melisorn::ReferencePresetManager& library);

    int activeTab = 0;
    TabButton presetsTab { "VOCAL PRESETS" };
    TabButton uploadTab { "UPLOAD VOCAL" };
    PresetTabContent presetContent;
    UploadVocalTabContent uploadContent;

    void setActiveTab (int index);
    /** Copies the processor's reference into the upload tab's read-out; an invalid reference
        leaves the read-out as it was. */
    void refreshFromReference();

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    OrbelinProcessor* processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReferenceTabbedPanel)
};
