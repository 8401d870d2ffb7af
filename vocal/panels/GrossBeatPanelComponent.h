// The "BEAT GATE" panel: on/off, pattern length, a grid of 32 step cells drawn with the mouse, the
// ten factory patterns and the user's preset files with SAVE and DEL. It edits the processor's
// beat gate directly and keeps no copy of it.
#pragma once

#include "vocal/editor/ModernToggle.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class OrbelinProcessor;

/** One step of the grid: a bar from the bottom whose height is the step's gain. */
class BeatGateCell : public juce::Component
{
public:
    /** Moves smaller than this from the last applied value change nothing. */
    static constexpr float minimumChange = 0.005f;

    BeatGateCell (bool groupShaded, bool beatStart);

    std::function<void (float)> onChange;
    float value = 1.0f;
    const bool groupShaded, beatStart;

    /** Bar colour for a gain. */
    static juce::Colour colourFor (float value) noexcept;

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;

private:
    void setFromMouse (const juce::MouseEvent& e);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BeatGateCell)
};

class GrossBeatPanelComponent : public juce::Component
{
public:
    static constexpr const char* presetPlaceholder = "User presets...";
    static constexpr const char* proposedPresetName = "My Pattern";

    explicit GrossBeatPanelComponent (OrbelinProcessor& processor);
    ~GrossBeatPanelComponent() override;

    /** Shows the beat gate's enabled flag, division and steps (no notification). */
    void refreshFromProcessor();
    /** Shows the steps in the cells. */
    void refreshStepCells();
    /** Reads the beat-gate preset folder into presetNames and the list, keeping the text it shows. */
    void refreshUserPresetList();
    /** A preset saved or deleted elsewhere (by a command): presetNames learns of it without the
        folder being read; showPresetNames puts it in the list. */
    void presetSaved (const juce::String& name);
    void presetDeleted (const juce::String& name);
    /** Fills the list with presetNames, keeping the text it shows. */
    void showPresetNames();

    /** The user presets the panel knows of, in the list's order. */
    juce::StringArray presetNames;

    /** Opens the name dialog (or brings an open one to the front). */
    void showSaveDialog();
    /** Ends the dialog: result 1 saves under the typed name. */
    void saveFromDialog (int result);
    void deleteSelectedPreset();

    /** The open save dialog, or nullptr. The panel owns it, so it never outlives the panel. */
    juce::AlertWindow* getSaveDialog() const noexcept { return saveDialog.get(); }

    juce::Rectangle<int> getGridArea() const noexcept { return gridArea; }
    juce::Rectangle<int> getLabelArea() const noexcept { return labelArea; }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    juce::String selectedPresetName() const;

    OrbelinProcessor& processor;

public:
    ModernToggle enableToggle { "BEAT GATE" };
    juce::ComboBox divisionSelector;
    juce::ComboBox patternSelector;
    juce::ComboBox presetSelector;
    juce::TextButton saveButton { "SAVE" };
    juce::TextButton deleteButton { "DEL" };
    juce::OwnedArray<BeatGateCell> cells;

private:
    juce::Rectangle<int> gridArea, labelArea;
    std::unique_ptr<juce::AlertWindow> saveDialog;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GrossBeatPanelComponent)
};
