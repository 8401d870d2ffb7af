// The expanded layout's control panel: the PRE-AMP switch and the user presets (list, SAVE and
// its name dialog). It also owns saving and loading the presets, which the editor's automatic
// save, the mini layout and the remote commands use. PELLARIN and RESET live here too but are
// not shown; the editor binds them.
#pragma once

#include "vocal/editor/MelisornLook.h"
#include "vocal/editor/ModernButton.h"
#include "vocal/editor/PreampButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

class OrbelinProcessor;

/** The Save Preset window's look: the question icon stays inside its column left of the title
    (the framework's own look draws it larger than the column, over the title); otherwise the
    editor's look, so its fonts draw the interface language's script. It records where
    it last painted the icon and the title's first line, in the window's coordinates. */
class SavePresetLook : public MelisornLook
{
public:
    static constexpr int iconColumn = 80;

    /** The icon's circle in a window of the given size. */
    static juce::Rectangle<float> iconArea (juce::Rectangle<int> windowBounds);

    void drawAlertBox (juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea, juce::TextLayout&) override;

    juce::Rectangle<float> paintedIcon, paintedTitle;
};

class ControlPanelComponent : public juce::Component
{
public:
    explicit ControlPanelComponent (OrbelinProcessor& processor);
    ~ControlPanelComponent() override;

    PreampButton preampButton;
    ModernButton pellarinButton { "PELLARIN" };
    ModernButton resetButton { "RESET" };
    juce::ComboBox presetCombo;
    juce::TextButton saveButton { "SAVE" };
    juce::StringArray presetNames;

    /** The PRE-AMP switch := "preCompEnabled" > 0.5. */
    void refreshPreampState();

    /** The preset folder, created when missing. */
    juce::File getUserPresetFolder() const;
    /** Reads the preset folder into presetNames and the list. */
    void refreshUserPresetList();

    /** When the list shows a saved preset: at once, or (for a run of saves) when
        showSavedPresetsIfPending next runs. */
    enum class ListRefresh { now, later };

    /** Saves the processor as a preset, adds its name to presetNames (the folder is not read
        again) and selects it in the list; names that are not plain file names save nothing.
        Returns whether the file was written; a file that could not be written whole leaves the
        old preset of that name as it was and puts saveFailedText in the status line. */
    bool saveUserPreset (const juce::String& name, ListRefresh refresh = ListRefresh::now);
    /** Shows presetNames in the list when saves left it behind, the last one saved selected. */
    void showSavedPresetsIfPending();
    static juce::String saveFailedText (const juce::String& name);
    void loadUserPreset (int index);
    /** Loads a preset of presetNames by its name; other names load nothing. */
    void loadUserPresetByName (const juce::String& name);

    /** The "Save Preset" window; its answer arrives later and is dropped once the panel is gone.
        It opens with the keyboard focus in its name field, the name selected (typing replaces it,
        Return saves), and stays above the editor's window. Its texts are English in every
        interface language: the language table has none of them but "OK", and one window speaks
        one language. */
    void showSavePresetDialog();
    juce::AlertWindow* getSaveDialog() const noexcept { return saveDialog.get(); }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void presetChosen();

    void selectUserPreset (const juce::String& name);
    /** Fills the list with presetNames, keeping the preset it showed selected. */
    void showPresetNames();

    OrbelinProcessor& processor;
    const juce::File presetFolder;
    /** Set by a save that left the list for later, with the preset it saved. */
    bool savedPresetsPending = false;
    juce::String presetToSelect;
    SavePresetLook saveDialogLook;
    std::unique_ptr<juce::AlertWindow> saveDialog;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ControlPanelComponent)
};
