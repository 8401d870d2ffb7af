/*
 * Builds the panel's PRE-AMP switch, preset list and SAVE button, and implements saving and
 * loading user presets from one folder, plus the Save Preset dialog and the look that draws it.
 * presetNames is the list the code works from: showPresetNames copies it into presetCombo with
 * item id = index + 1, and choosing an item loads by the shown name. A save adds its name to
 * presetNames and then either redraws the list at once or sets savedPresetsPending so that a later
 * showSavedPresetsIfPending redraws it. The dialog is held in saveDialog until its callback hands
 * it to the message loop for deletion.
 */
#include "vocal/editor/ControlPanelComponent.h"

#include "vocal/editor/DialogOwner.h"
#include "vocal/editor/UserPresetFile.h"
#include "vocal/processor/OrbelinProcessor.h"

#include <utility>

// The folder is fixed here; getUserPresetFolder creates it only when it is first asked for.
ControlPanelComponent::ControlPanelComponent (OrbelinProcessor& owner)
    : processor (owner), presetFolder (UserPresetFile::getFolder())
{
    pellarinButton.imageStyle = ModernButton::pellarinImages;
    pellarinButton.baseColour = juce::Colour (0xff10ea67);
    resetButton.imageStyle = ModernButton::resetImages;
    resetButton.baseColour = juce::Colour (0xffef4444);

    presetCombo.setTextWhenNothingSelected ("-- Preset --");
    presetCombo.setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xff252529));
    presetCombo.setColour (juce::ComboBox::textColourId, juce::Colours::white);
    presetCombo.setColour (juce::ComboBox::outlineColourId, juce::Colour (0xff49494c));
    presetCombo.onChange = [this] { presetChosen(); };

    saveButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xffc45228));
    saveButton.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    saveButton.onClick = [this] { showSavePresetDialog(); };

    // Sets the switch from the parameter before the panel is shown, so it never starts out in the
    // wrong state.
    refreshPreampState();
    addAndMakeVisible (preampButton);
    addAndMakeVisible (presetCombo);
    addAndMakeVisible (saveButton);
    // onChange is already bound, but filling the list sends no notification, so no preset is
    // loaded during construction.
    refreshUserPresetList();
}

ControlPanelComponent::~ControlPanelComponent()
{
    // An open dialog goes with the panel; its answer is then ignored.
    saveDialog.reset();
}

void ControlPanelComponent::refreshPreampState()
{
    const auto* parameter = processor.parameters.getRawParameterValue ("preCompEnabled");
    // A parameter id that is missing gives nullptr, and the switch then shows off.
    const bool on = parameter != nullptr && parameter->load() > 0.5f;
    // Repaints only on a change, because this runs on every refresh tick.
    if (on != preampButton.state)
    {
        preampButton.state = on;
        preampButton.repaint();
    }
}

juce::File ControlPanelComponent::getUserPresetFolder() const
{
    // An empty File is returned as it is, and nothing is created for it.
    if (presetFolder != juce::File() && ! presetFolder.isDirectory())
        presetFolder.createDirectory();
    return presetFolder;
}

void ControlPanelComponent::refreshUserPresetList()
{
    presetNames = UserPresetFile::list (getUserPresetFolder());
    showPresetNames();
}

void ControlPanelComponent::showPresetNames()
{
    // Rebuilding the list must never look like a choice: no notification on the way.
    const auto selectedName = presetCombo.getText();
    // The selection is kept by its text, because the ids change when names are added. If the old
    // name is no longer listed, nothing is selected.
    presetCombo.clear (juce::dontSendNotification);

    // ComboBox ids must not be zero, so presetNames[0] gets id 1, presetNames[1] gets id 2, and so
    // on.
    for (int i = 0; i < presetNames.size(); ++i)
        presetCombo.addItem (presetNames[i], i + 1);

    selectUserPreset (selectedName);
}

bool ControlPanelComponent::saveUserPreset (const juce::String& name, ListRefresh refresh)
{
    const auto file = UserPresetFile::fileFor (getUserPresetFolder(), name);
    // fileFor gives an empty File for a name that is not a plain file name, so such names stop
    // here before any state is read.
    if (name.isEmpty() || file == juce::File())
        return false;

    // Both the processor's full binary state and its parameter tree go into the file.
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    const auto tree = processor.parameters.copyState().createXml();
    const bool written = UserPresetFile::write (getUserPresetFolder(), name, state, tree.get());

    // No language text says this, so it is shown in English; the old file of that name, if any,
    // is still whole.
    if (! written)
        processor.setStatus (0, saveFailedText (name));

    // The save tells the list of its preset: reading a folder of thousands of presets after every
    // save of a flood of commands held the message thread for as long.
    if (written || file.existsAsFile())
        UserPresetFile::addToList (presetNames, name);

    // Each save overwrites presetToSelect, so after a run of saves the last one is selected.
    presetToSelect = name;
    savedPresetsPending = true;
    if (refresh == ListRefresh::now)
        showSavedPresetsIfPending();
    return written;
}

void ControlPanelComponent::showSavedPresetsIfPending()
{
    // The flag is cleared before the redraw, so a second call does nothing until another save sets
    // it again.
    if (! std::exchange (savedPresetsPending, false))
        return;

    showPresetNames();
    // showPresetNames has just reselected the old text; the saved preset then replaces that
    // selection, and presetToSelect is emptied.
    selectUserPreset (std::exchange (presetToSelect, {}));
}

void ControlPanelComponent::selectUserPreset (const juce::String& name)
{
    // indexOf returns -1 for an unknown name, and an empty name is never selected.
    if (const auto index = presetNames.indexOf (name); name.isNotEmpty() && index >= 0)
        presetCombo.setSelectedId (index + 1, juce::dontSendNotification);
}

juce::String ControlPanelComponent::saveFailedText (const juce::String& name)
{
    return "Could not save preset \"" + name + "\" (disk full or not writable)";
}

void ControlPanelComponent::loadUserPreset (int index)
{
    // Rejects negative indices and any index at or past the end of presetNames.
    if (! juce::isPositiveAndBelow (index, presetNames.size()))
        return;

    const auto name = presetNames[index];
    const auto file = UserPresetFile::fileFor (getUserPresetFolder(), name);
    if (file == juce::File() || ! file.existsAsFile())
        return;

    const auto contents = UserPresetFile::read (file);
    if (! contents.parsed)
        return;

    // A legacy file has no full state, so only its parameter tree is passed.
    processor.loadPreset (contents.legacy ? nullptr : &contents.fullState, contents.parameterTree.get());
    processor.telemetry.trackPresetUsage (name);
}

void ControlPanelComponent::loadUserPresetByName (const juce::String& name)
{
    if (const auto index = presetNames.indexOf (name); name.isNotEmpty() && index >= 0)
        loadUserPreset (index);
}

void ControlPanelComponent::presetChosen()
{
    // By name: during a flood of saves presetNames runs ahead of the list it shows.
    if (presetCombo.getSelectedItemIndex() >= 0)
        loadUserPresetByName (presetCombo.getText());
}

void ControlPanelComponent::showSavePresetDialog()
{
    // Opening a new dialog destroys any earlier one still held.
    saveDialog = std::make_unique<juce::AlertWindow> ("Save Preset", "Enter preset name:", juce::MessageBoxIconType::QuestionIcon);
    // The editor's look (its fonts draw the interface language's script) with the icon kept in its column.
    saveDialog->setLookAndFeel (&saveDialogLook);
    saveDialog->addTextEditor ("presetName", "My Vocal", "Name:");
    saveDialog->addButton ("Save", 1, juce::KeyPress (juce::KeyPress::returnKey));
    saveDialog->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    // Typing goes into the name field at once, replacing the name; Return saves.
    auto* nameField = saveDialog->getTextEditor ("presetName");
    DialogOwner::prepareTextDialog (*saveDialog, *nameField, *this);

    juce::Component::SafePointer<ControlPanelComponent> safeThis (this);
    // The last argument false leaves deletion to this code, since saveDialog owns the window.
    saveDialog->enterModalState (true, juce::ModalCallbackFunction::create ([safeThis] (int result)
    {
        auto* panel = safeThis.getComponent();
        // The callback does nothing if the panel has gone or the dialog has already been released.
        if (panel == nullptr || panel->saveDialog == nullptr)
            return;

        // The name is read while the window is still held, before it is released below.
        const auto name = panel->saveDialog->getTextEditorContents ("presetName").trim();
        // The window may not be deleted from inside its own callback: hand it on to the loop,
        // without the look, which goes with the panel.
        panel->saveDialog->setLookAndFeel (nullptr);
        // The released window lives in a shared_ptr captured by an empty lambda, so it is deleted
        // when the loop has run and discarded that lambda. saveDialog is null from here on.
        juce::MessageManager::callAsync ([dialog = std::shared_ptr<juce::AlertWindow> (panel->saveDialog.release())] {});
        // Save returns 1. Cancel and Escape return 0 and save nothing. A save made here redraws
        // the list at once.
        if (result == 1)
            panel->saveUserPreset (name);
    }), false);

    DialogOwner::showWithFieldFocused (*saveDialog, *nameField);
}

juce::Rectangle<float> SavePresetLook::iconArea (juce::Rectangle<int> windowBounds)
{
    // A circle of 56 centred in the 80-unit column, 12 below the top; never taller than the window.
    const auto size = juce::jmin (56.0f, juce::jmax (0.0f, (float) windowBounds.getHeight() - 24.0f));
    return { ((float) iconColumn - size) * 0.5f, 12.0f, size, size };
}

void SavePresetLook::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>&, juce::TextLayout& textLayout)
{
    const auto cornerSize = 4.0f;
    g.setColour (alert.findColour (juce::AlertWindow::outlineColourId));
    g.drawRoundedRectangle (alert.getLocalBounds().toFloat(), cornerSize, 2.0f);

    const auto bounds = alert.getLocalBounds().reduced (1);
    // The fill is clipped one unit inside the outline, so it does not cover the 2-unit border
    // stroke drawn just before.
    g.reduceClipRegion (bounds);
    g.setColour (alert.findColour (juce::AlertWindow::backgroundColourId));
    g.fillRoundedRectangle (bounds.toFloat(), cornerSize);

    auto textLeft = bounds.getX();
    // Reset on every paint, so a window without an icon records an empty rectangle.
    paintedIcon = {};
    if (alert.getAlertType() != juce::MessageBoxIconType::NoIcon)
    {
        paintedIcon = iconArea (alert.getLocalBounds());
        juce::Path icon;
        icon.addEllipse (paintedIcon);
        // Any icon type other than warning or info draws "?".
        const auto character = alert.getAlertType() == juce::MessageBoxIconType::WarningIcon ? "!"
                               : alert.getAlertType() == juce::MessageBoxIconType::InfoIcon  ? "i"
                                                                                              : "?";
        juce::GlyphArrangement glyph;
        glyph.addFittedText ({ paintedIcon.getHeight() * 0.9f, juce::Font::bold }, character, paintedIcon.getX(), paintedIcon.getY(),
                             paintedIcon.getWidth(), paintedIcon.getHeight(), juce::Justification::centred, 1);
        glyph.createPath (icon);
        // With even-odd filling, the letter's outline cuts a hole in the circle, so the letter
        // shows as a gap in the fill.
        icon.setUsingNonZeroWinding (false);
        g.setColour (juce::Colour (0xff00b0b9).withAlpha (0.4f));
        g.fillPath (icon);
        // The text starts to the right of the icon column only when an icon was drawn.
        textLeft += iconColumn;
    }

    g.setColour (alert.findColour (juce::AlertWindow::textColourId));
    // The text starts 30 units down. Its height leaves room for the buttons plus 20 and is clamped
    // at zero, like the width.
    const juce::Rectangle<int> textBounds (textLeft, 30, juce::jmax (0, bounds.getRight() - textLeft),
                                           juce::jmax (0, bounds.getHeight() - getAlertWindowButtonHeight() - 20));
    textLayout.draw (g, textBounds.toFloat());

    paintedTitle = {};
    if (textLayout.getNumLines() > 0)
        paintedTitle = textLayout.getLine (0).getLineBounds().translated ((float) textBounds.getX(), (float) textBounds.getY());
}

void ControlPanelComponent::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (0xff1a1a1e));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 8.0f);
    g.setColour (juce::Colour (0xff252529));
    g.drawRoundedRectangle (0.5f, 0.5f, (float) getWidth() - 1.0f, (float) getHeight() - 1.0f, 8.0f, 1.0f);
}

void ControlPanelComponent::resized()
{
    auto area = getLocalBounds();
    // Every cut is clamped to what is left, so a very small panel gives empty rectangles and never
    // negative ones. The stack is 30 for the switch, a 6 gap, 26 for the list, a 4 gap and 24 for
    // SAVE.
    area.removeFromLeft (juce::jmin (8, area.getWidth()));
    area.removeFromRight (juce::jmin (8, area.getWidth()));
    area.removeFromTop (juce::jmin (6, area.getHeight()));
    area.removeFromBottom (juce::jmin (6, area.getHeight()));

    preampButton.setBounds (area.removeFromTop (juce::jmin (30, area.getHeight())));
    area.removeFromTop (juce::jmin (6, area.getHeight()));
    presetCombo.setBounds (area.removeFromTop (juce::jmin (26, area.getHeight())));
    area.removeFromTop (juce::jmin (4, area.getHeight()));
    saveButton.setBounds (area.removeFromTop (juce::jmin (24, area.getHeight())));
}
