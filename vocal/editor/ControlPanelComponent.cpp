#include "vocal/editor/ControlPanelComponent.h"

#include "vocal/editor/UserPresetFile.h"
#include "vocal/processor/OrbelinProcessor.h"
#include "vocal/processor/language/LanguageTable.h"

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

    refreshPreampState();
    addAndMakeVisible (preampButton);
    addAndMakeVisible (presetCombo);
    addAndMakeVisible (saveButton);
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
    const bool on = parameter != nullptr && parameter->load() > 0.5f;
    if (on != preampButton.state)
    {
        preampButton.state = on;
        preampButton.repaint();
    }
}

juce::File ControlPanelComponent::getUserPresetFolder() const
{
    if (presetFolder != juce::File() && ! presetFolder.isDirectory())
        presetFolder.createDirectory();
    return presetFolder;
}

void ControlPanelComponent::refreshUserPresetList()
{
    // Rebuilding the list must never look like a choice: no notification on the way.
    const auto selectedName = presetNames[presetCombo.getSelectedItemIndex()];
    presetCombo.clear (juce::dontSendNotification);
    presetNames = UserPresetFile::list (getUserPresetFolder());

    for (int i = 0; i < presetNames.size(); ++i)
        presetCombo.addItem (presetNames[i], i + 1);

    if (const auto index = presetNames.indexOf (selectedName); selectedName.isNotEmpty() && index >= 0)
        presetCombo.setSelectedId (index + 1, juce::dontSendNotification);
}

bool ControlPanelComponent::saveUserPreset (const juce::String& name)
{
    if (name.isEmpty() || UserPresetFile::fileFor (getUserPresetFolder(), name) == juce::File())
        return false;

    juce::MemoryBlock state;
    processor.getStateInformation (state);
    const auto tree = processor.parameters.copyState().createXml();
    const bool written = UserPresetFile::write (getUserPresetFolder(), name, state, tree.get());

    refreshUserPresetList();
    if (const auto index = presetNames.indexOf (name); index >= 0)
        presetCombo.setSelectedId (index + 1, juce::dontSendNotification);
    return written;
}

void ControlPanelComponent::loadUserPreset (int index)
{
    if (! juce::isPositiveAndBelow (index, presetNames.size()))
        return;

    const auto name = presetNames[index];
    const auto file = UserPresetFile::fileFor (getUserPresetFolder(), name);
    if (file == juce::File() || ! file.existsAsFile())
        return;

    auto contents = UserPresetFile::read (file);
    if (! contents.parsed)
        return;

    const auto treeType = processor.parameters.state.getType();
    // A parameter tree replaces the processor's only when it is one: an unrelated XML file in the
    // folder must not wipe every parameter back to its default.
    const bool treeUsable = contents.parameterTree != nullptr && contents.parameterTree->hasTagName (treeType.toString());

    if (! contents.legacy)
    {
        if (contents.fullState.getSize() > 0)
        {
            processor.setStateInformation (contents.fullState.getData(), (int) contents.fullState.getSize());
            if (treeUsable)
                processor.parameters.replaceState (juce::ValueTree::fromXml (*contents.parameterTree));
        }
    }
    else if (treeUsable)
    {
        const auto tree = juce::ValueTree::fromXml (*contents.parameterTree);
        if (tree.isValid())
            processor.parameters.replaceState (tree);
    }

    processor.telemetry.trackPresetUsage (name);
}

void ControlPanelComponent::loadUserPresetByName (const juce::String& name)
{
    if (const auto index = presetNames.indexOf (name); index >= 0)
        loadUserPreset (index);
}

void ControlPanelComponent::presetChosen()
{
    const auto index = presetCombo.getSelectedItemIndex();
    if (index >= 0)
        loadUserPreset (index);
}

void ControlPanelComponent::showSavePresetDialog()
{
    saveDialog = std::make_unique<juce::AlertWindow> ("Save Preset", "Enter preset name:", juce::MessageBoxIconType::QuestionIcon);
    // The editor's look: its fonts draw the interface language's script.
    saveDialog->setLookAndFeel (&getLookAndFeel());
    saveDialog->addTextEditor ("presetName", "My Vocal", "Name:");
    saveDialog->addButton (saveButtonText(), 1, juce::KeyPress (juce::KeyPress::returnKey));
    saveDialog->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    juce::Component::SafePointer<ControlPanelComponent> safeThis (this);
    saveDialog->enterModalState (true, juce::ModalCallbackFunction::create ([safeThis] (int result)
    {
        auto* panel = safeThis.getComponent();
        if (panel == nullptr || panel->saveDialog == nullptr)
            return;

        const auto name = panel->saveDialog->getTextEditorContents ("presetName").trim();
        // The window may not be deleted from inside its own callback: hand it on to the loop.
        juce::MessageManager::callAsync ([dialog = std::shared_ptr<juce::AlertWindow> (panel->saveDialog.release())] {});
        if (result == 1)
            panel->saveUserPreset (name);
    }), false);
}

juce::String ControlPanelComponent::saveButtonText()
{
    // The language table's confirming word (message 159, "OK") is the one text of this window it
    // has; the title, the prompt and Cancel have no message there and stay as they are.
    const auto text = getLanguageText (159);
    return text.isNotEmpty() ? text : juce::String ("Save");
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
