// Beat-gate panel: the step cells, the selectors and the preset dialog.
#include "vocal/panels/GrossBeatPanelComponent.h"

#include "vocal/editor/DialogOwner.h"
#include "vocal/editor/MelisornLook.h"
#include "vocal/panels/BeatGatePresets.h"
#include "vocal/processor/OrbelinProcessor.h"

namespace
{
juce::Colour scaled (juce::Colour c, float factor)
{
    // Multiplies each colour channel by factor and truncates, leaving alpha unchanged: with the
    // factor 0.7407407 used below, a channel of 187 becomes 138.
    return juce::Colour ((juce::uint8) (c.getRed() * factor), (juce::uint8) (c.getGreen() * factor),
                         (juce::uint8) (c.getBlue() * factor), c.getAlpha());
}

juce::Colour lightened (juce::Colour c)
{
    // Moves each channel a third of the way toward 255 and sets a fixed alpha: 0 becomes 85 and
    // 187 becomes 209.
    const auto lift = [] (juce::uint8 v) { return (juce::uint8) (255.0f - (255.0f - (float) v) * 0.6666667f); };
    return juce::Colour (lift (c.getRed()), lift (c.getGreen()), lift (c.getBlue()), (juce::uint8) 0xe6);
}

void styleSelector (juce::ComboBox& box)
{
    // Gives the three selectors the same dark look.
    box.setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xff1e1e2a));
    box.setColour (juce::ComboBox::textColourId, juce::Colours::white);
    box.setColour (juce::ComboBox::outlineColourId, juce::Colour (0xff555566));
}
} // namespace

//==============================================================================
BeatGateCell::BeatGateCell (bool shaded, bool startsBeat)
    : groupShaded (shaded), beatStart (startsBeat)
{
}

juce::Colour BeatGateCell::colourFor (float v) noexcept
{
    // Four bands by gain, split at 0.25, 0.5 and 0.75; exactly 0.75 falls in the second branch.
    if (v > 0.75f) return juce::Colour (0xff00d4ff);
    if (v > 0.5f)  return juce::Colour (0xff00bb66);
    if (v > 0.25f) return juce::Colour (0xffffbb00);
    return juce::Colour (0xffdd3300);
}

void BeatGateCell::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();

    g.fillAll (juce::Colour (groupShaded ? 0xff222235 : 0xff191925));

    // A zero step draws no bar, only the background, the beat marker and the outline.
    if (value > 0.0f)
    {
        const auto c = colourFor (value);
        // The bar fills the height less a 1.5 px margin at each end: with h = 100 and value 0.5, b
        // = 48.5 and the bar spans 50 to 98.5.
        const auto b = (h - 3.0f) * value;
        const auto t = h - 1.5f - b;
        // The gradient runs from the full colour at the bottom to a darker shade at the bar's top,
        // and a two-pixel lightened strip caps it.
        g.setGradientFill (juce::ColourGradient (c, 1.5f, h - 1.5f, scaled (c, 0.7407407f), 1.5f, t, false));
        g.fillRect (juce::Rectangle<float> (1.5f, t, w - 3.0f, b));
        g.setColour (lightened (c));
        g.fillRect (juce::Rectangle<float> (1.5f, t, w - 3.0f, 2.0f));
    }

    // Every fourth step carries a line on its left edge that marks a beat.
    if (beatStart)
    {
        g.setColour (juce::Colour (0xe65577aa));
        g.drawLine (0.0f, 0.0f, 0.0f, h, 1.5f);
    }

    g.setColour (juce::Colour (0xcc333345));
    g.drawRect (juce::Rectangle<float> (0.0f, 0.0f, w, h), 1.0f);
}

void BeatGateCell::mouseDown (const juce::MouseEvent& e) { setFromMouse (e); }
void BeatGateCell::mouseDrag (const juce::MouseEvent& e) { setFromMouse (e); }

void BeatGateCell::setFromMouse (const juce::MouseEvent& e)
{
    // Guards the division by the height below.
    if (getHeight() <= 0)
        return;

    // The top edge maps to 1 and the bottom to 0, clamped so drags past the cell still give a gain
    // in range: with height 100, y = 25 gives 0.75.
    const auto v = juce::jlimit (0.0f, 1.0f, 1.0f - (float) e.getPosition().y / (float) getHeight());
    // The comparison is with value, which refreshStepCells also writes, so jitter of half a
    // percent neither repaints nor calls onChange.
    if (std::abs (v - value) <= minimumChange)
        return;

    value = v;
    if (onChange)
        onChange (v);
    repaint();
}

//==============================================================================
GrossBeatPanelComponent::GrossBeatPanelComponent (OrbelinProcessor& owner)
    : processor (owner)
{
    // Item ids start at 1, so item index i has id i + 1.
    divisionSelector.addItemList ({ "2 bar", "1 bar", "1/2", "1/4" }, 1);
    patternSelector.addItemList (getBeatGatePatternNames(), 1);
    presetSelector.setTextWhenNothingSelected (presetPlaceholder);
    for (auto* box : { &divisionSelector, &patternSelector, &presetSelector })
        styleSelector (*box);

    saveButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff1e3a2a));
    saveButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xff00ff88));
    deleteButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff3a1e1e));
    deleteButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xffff4444));

    for (auto* child : std::initializer_list<juce::Component*> { &enableToggle, &divisionSelector, &patternSelector,
                                                                  &presetSelector, &saveButton, &deleteButton })
        addAndMakeVisible (child);

    // Index 1 is preselected without notification, so building the panel does not touch the
    // processor; refreshFromProcessor shows the gate's own division.
    divisionSelector.setSelectedItemIndex (1, juce::dontSendNotification);
    patternSelector.setSelectedItemIndex (1, juce::dontSendNotification);

    auto& gate = processor.beatGate;
    enableToggle.onToggle = [&gate] (bool on) { gate.setEnabled (on); };
    divisionSelector.onChange = [this, &gate]
    {
        // An index of -1 (nothing selected) is ignored.
        if (const auto index = divisionSelector.getSelectedItemIndex(); index >= 0)
            gate.setDivision (index);
    };
    patternSelector.onChange = [this, &gate]
    {
        if (const auto index = patternSelector.getSelectedItemIndex(); index >= 0)
            generateBeatGatePattern (gate, index);
        // Runs even when nothing is selected, so the cells always match the gate after a generated
        // pattern.
        refreshStepCells();
    };
    presetSelector.onChange = [this, &gate]
    {
        // The placeholder or empty text loads nothing; the gate's flag, division and steps are
        // still read back, so the widgets match whatever the preset set.
        if (const auto name = selectedPresetName(); name.isNotEmpty())
            loadBeatGatePreset (gate, name);
        refreshStepCells();
        enableToggle.setState (gate.isEnabled());
        enableToggle.repaint();
        divisionSelector.setSelectedItemIndex (gate.getDivision(), juce::dontSendNotification);
    };
    saveButton.onClick = [this] { showSaveDialog(); };
    deleteButton.onClick = [this] { deleteSelectedPreset(); };

    for (int i = 0; i < BeatGate::numSteps; ++i)
    {
        // Groups of four steps alternate shading (steps 0-3 shaded, 4-7 plain), and the first step
        // of each group starts a beat.
        auto* cell = cells.add (new BeatGateCell ((i & 4) == 0, (i & 3) == 0));
        // Each cell captures its own index, so a drag writes only that step of the gate.
        cell->onChange = [&gate, i] (float v) { gate.setStep (i, v); };
        addAndMakeVisible (cell);
    }

    // Shows the gate's current steps and reads the preset folder once at construction.
    refreshStepCells();
    refreshUserPresetList();
}

GrossBeatPanelComponent::~GrossBeatPanelComponent() = default;

juce::String GrossBeatPanelComponent::selectedPresetName() const
{
    const auto text = presetSelector.getText();
    // The placeholder text counts as no preset, so it is never loaded, offered as a save name or
    // deleted.
    return text == presetPlaceholder ? juce::String() : text;
}

void GrossBeatPanelComponent::refreshFromProcessor()
{
    const auto& gate = processor.beatGate;
    // Set on every editor tick: only a change is worth a repaint.
    enableToggle.setState (gate.isEnabled());
    divisionSelector.setSelectedItemIndex (gate.getDivision(), juce::dontSendNotification);
    refreshStepCells();
}

void GrossBeatPanelComponent::refreshStepCells()
{
    for (int i = 0; i < cells.size(); ++i)
    {
        // Values outside 0..1 are clamped before showing; only cells whose value changed are
        // written and repainted.
        const auto value = juce::jlimit (0.0f, 1.0f, processor.beatGate.getStep (i));
        if (value != cells[i]->value)
        {
            cells[i]->value = value;
            cells[i]->repaint();
        }
    }
}

void GrossBeatPanelComponent::refreshUserPresetList()
{
    // Assignment replaces the whole list, so it also drops names added by presetSaved whose files
    // are not in the folder.
    presetNames = listBeatGatePresets();
    showPresetNames();
}

void GrossBeatPanelComponent::presetSaved (const juce::String& name)
{
    addToBeatGatePresetList (presetNames, name);
}

void GrossBeatPanelComponent::presetDeleted (const juce::String& name)
{
    // The name is trimmed first, which matches the trimmed names the save dialog stores.
    presetNames.removeString (name.trim());
}

void GrossBeatPanelComponent::showPresetNames()
{
    // clear drops the selection and its text, so the shown text is kept here and put back after
    // the refill.
    const auto shown = presetSelector.getText();
    presetSelector.clear (juce::dontSendNotification);

    int id = 1;
    for (const auto& name : presetNames)
        if (name.isNotEmpty())
            presetSelector.addItem (name, id++);

    if (shown.isNotEmpty())
        presetSelector.setText (shown, juce::dontSendNotification);
}

//==============================================================================
void GrossBeatPanelComponent::showSaveDialog()
{
    // Only one dialog is open at a time: a second SAVE click raises the open one.
    if (saveDialog != nullptr)
    {
        DialogOwner::bringToFront (*saveDialog);
        return;
    }

    const auto current = selectedPresetName();
    saveDialog = std::make_unique<juce::AlertWindow> ("Save Beat Gate Preset", "Nhap ten preset:", juce::MessageBoxIconType::NoIcon);
    // The field starts with the selected preset's name, to save over it, or with
    // proposedPresetName when none is selected.
    saveDialog->addTextEditor ("name", current.isNotEmpty() ? current : juce::String (proposedPresetName), "Ten preset:");
    saveDialog->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
    saveDialog->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    auto* nameField = saveDialog->getTextEditor ("name");
    DialogOwner::prepareTextDialog (*saveDialog, *nameField, *this);

    // The panel owns the dialog: when the panel goes first the dialog goes with it, and the
    // callback then finds no panel and does nothing.
    juce::Component::SafePointer<GrossBeatPanelComponent> safe (this);
    // The last argument false keeps the dialog from being deleted on dismissal, so saveDialog owns
    // it until saveFromDialog hands it off.
    saveDialog->enterModalState (true, juce::ModalCallbackFunction::create ([safe] (int result)
                                                                           {
                                                                               if (auto* panel = safe.getComponent())
                                                                                   panel->saveFromDialog (result);
                                                                           }),
                                 false);
    DialogOwner::showWithFieldFocused (*saveDialog, *nameField);
}

void GrossBeatPanelComponent::saveFromDialog (int result)
{
    // A second call, or one after the dialog was already handed off, does nothing.
    if (saveDialog == nullptr)
        return;

    // Read while saveDialog still holds the dialog; it is null after the release below.
    const auto name = saveDialog->getTextEditorContents ("name").trim();

    // Deleted later: this may run inside the dialog's own modal call-back.
    juce::MessageManager::callAsync ([dialog = std::shared_ptr<juce::AlertWindow> (saveDialog.release())] {});

    // saveDialog is null by now, so SAVE can open a fresh dialog while the old one lives in the
    // queued lambda; Cancel (0) or a blank name closes without saving.
    if (result != 1 || name.isEmpty())
        return;

    // The list changes only on a successful save, and the new name is then shown without
    // notification, so the gate is not reloaded from the file just written.
    if (saveBeatGatePreset (processor.beatGate, name))
    {
        presetSaved (name);
        showPresetNames();
        presetSelector.setText (name, juce::dontSendNotification);
    }
}

void GrossBeatPanelComponent::deleteSelectedPreset()
{
    const auto name = selectedPresetName();
    if (name.isEmpty())
        return;

    deleteBeatGatePreset (name);
    // The name leaves the list only once its file is really gone, so a failed delete keeps it
    // listed.
    if (! beatGatePresetFile (name).existsAsFile())
        presetDeleted (name);
    showPresetNames();
    // Id 0 clears the selection, so the placeholder shows again.
    presetSelector.setSelectedId (0, juce::dontSendNotification);
    presetSelector.setTextWhenNothingSelected (presetPlaceholder);
}

//==============================================================================
void GrossBeatPanelComponent::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff252535), 0.0f, 0.0f, juce::Colour (0xff1a1a28), 0.0f, h, false));
    g.fillRoundedRectangle ({ 0.0f, 0.0f, w, h }, 8.0f);

    g.setColour (juce::Colour (0x40111111));
    // Two-pixel scan lines like the EQ panel's, lighter here.
    for (int y = 0; y < getHeight(); y += 2)
        g.fillRect (0, y, getWidth(), 1);

    g.setColour (juce::Colour (0xff445566));
    g.drawRoundedRectangle ({ 0.5f, 0.5f, juce::jmax (0.0f, w - 1.0f), juce::jmax (0.0f, h - 1.0f) }, 8.0f, 1.0f);

    if (gridArea.getWidth() <= 0)
        return;

    // The grid is drawn as 32 columns of width s: a 320 px grid gives s = 10.
    const auto s = (float) gridArea.getWidth() / 32.0f;
    const auto gx = (float) gridArea.getX(), gy = (float) gridArea.getY(), gh = (float) gridArea.getHeight();
    const auto ly = labelArea.getY(), lh = labelArea.getHeight();

    g.setColour (juce::Colour (0xff111118));
    g.fillRect (labelArea);

    for (int i = 0; i < 32; ++i)
    {
        const auto x = gx + (float) i * s;
        // Strong lines mark every eighth step except the grid's left edge, and light lines mark
        // the other group starts; both run down through the label strip.
        if (i % 8 == 0 && i != 0)
        {
            g.setColour (juce::Colour (0xd95577aa));
            g.drawLine (x, gy - 2.0f, x, gy + gh + (float) lh, 1.5f);
        }
        else if (i % 4 == 0 && i % 8 != 0)
        {
            g.setColour (juce::Colour (0xb2334466));
            g.drawLine (x, gy, x, gy + gh + (float) lh, 1.0f);
        }

        if (i % 4 == 0)
        {
            // Each group of four gets a label box four columns wide, shaded like the cells above
            // it and numbered 1, 5, 9 ... 29, with 1, 9, 17 and 25 drawn brighter.
            g.setColour (juce::Colour ((i & 4) != 0 ? 0xe6141420 : 0xe61e2538));
            g.fillRect (juce::Rectangle<float> (x, (float) ly, 4.0f * s, (float) lh));
            g.setColour (juce::Colour (i % 8 == 0 ? 0xff88aadd : 0xff556677));
            MelisornLook::drawText (g, juce::String (i + 1), juce::Rectangle<int> ((int) x, ly, (int) (4.0f * s), lh).toFloat(), 9.0f, true);
        }
    }

    g.setColour (juce::Colour (0x99334455));
    // A one-pixel line divides the grid from its labels.
    g.fillRect (gridArea.getX(), ly, gridArea.getWidth(), 1);
}

void GrossBeatPanelComponent::resized()
{
    // Every removal below is capped by the space left, so a tiny panel gives empty rectangles
    // instead of negative sizes.
    auto area = getLocalBounds().reduced (6, 4);

    auto left = area.removeFromLeft (juce::jmin (92, area.getWidth()));
    enableToggle.setBounds (left.removeFromTop (juce::jmin (42, left.getHeight())));
    left.removeFromTop (juce::jmin (2, left.getHeight()));
    divisionSelector.setBounds (left.removeFromTop (juce::jmin (20, left.getHeight())));

    area.removeFromLeft (juce::jmin (4, area.getWidth()));
    auto right = area.removeFromRight (juce::jmin (88, area.getWidth()));
    const auto take = [] (juce::Rectangle<int>& r, int amount) { return r.removeFromTop (juce::jmin (amount, r.getHeight())); };
    patternSelector.setBounds (take (right, 20));
    take (right, 3);
    presetSelector.setBounds (take (right, 20));
    take (right, 3);
    auto buttons = take (right, 20);
    // SAVE takes (88 - 3) / 2 = 42 px, then a 3 px gap, and DEL takes the remaining 43 px at full
    // width.
    saveButton.setBounds (buttons.removeFromLeft (juce::jmin ((88 - 3) / 2, buttons.getWidth())));
    buttons.removeFromLeft (juce::jmin (3, buttons.getWidth()));
    deleteButton.setBounds (buttons);

    area.removeFromRight (juce::jmin (4, area.getWidth()));
    // The label strip is the bottom 12 px of the middle area, and the grid is the rest.
    labelArea = area.removeFromBottom (juce::jmin (12, area.getHeight()));
    gridArea = area;

    const auto s = (float) gridArea.getWidth() / 32.0f;
    for (int i = 0; i < cells.size(); ++i)
    {
        // Edges come from cumulative positions truncated to pixels, so the cells tile the grid
        // with no gaps: with width 100, s = 3.125 and the cells span 0-3, 3-6, 6-9 and 9-12.
        const auto x0 = (int) ((float) i * s), x1 = (int) ((float) (i + 1) * s);
        cells[i]->setBounds (gridArea.getX() + x0, gridArea.getY(), x1 - x0, gridArea.getHeight());
    }
}
