// The beat-gate panel on a real processor: its layout, drawing steps with the mouse, the factory
// patterns, and saving, loading and deleting presets through the panel and its name dialog.
#include "vocal/panels/BeatGatePresets.h"
#include "vocal/panels/GrossBeatPanelComponent.h"
#include "vocal/processor/OrbelinProcessor.h"
#include "tests/support/GuiTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace gui = veltrane::test::gui;

namespace
{
// Writes one value into every step through setStep, so a test starts from a known pattern before
// it sets single steps.
void setAllSteps (BeatGate& gate, float v)
{
    for (int i = 0; i < BeatGate::numSteps; ++i)
        gate.setStep (i, v);
}

/** Types a name into the open dialog and ends it with a result, as its buttons do. */
void answerDialog (GrossBeatPanelComponent& panel, const juce::String& name, int result)
{
    auto* dialog = panel.getSaveDialog();
    // An ASSERT in a void helper returns only from the helper, so a missing dialog ends this
    // helper while the calling test runs on with the failure recorded.
    ASSERT_NE (dialog, nullptr);
    // Passing false sets the text without sending a change message; the editor then holds the name
    // the panel will read when the dialog ends.
    dialog->getTextEditor ("name")->setText (name, false);
    // The tests use 1 where the dialog should save and 0 for Cancel.
    dialog->exitModalState (result);
    // The panel handles the result through the message loop, so the loop is pumped until the panel
    // no longer reports a dialog; the next showSaveDialog then starts from a closed one.
    ASSERT_TRUE (gui::pumpUntil ([&panel] { return panel.getSaveDialog() == nullptr; }));
}
/** A drag event of the left button at a point of the component. */
juce::MouseEvent dragTo (juce::Component& c, juce::Point<float> at)
{
    // One timestamp serves as both the event time and the mouse-down time.
    const auto now = juce::Time::getCurrentTime();
    // The mouse-down position is the drag point itself, the click count is 1 and the final true
    // marks the mouse as dragged since it went down; the cell is both the event component and the
    // originator.
    return { juce::Desktop::getInstance().getMainMouseSource(), at, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY,
             &c, &c, now, at, now, 1, true };
}
} // namespace

TEST (BeatGatePanel, PlacesItsControlsAndTheThirtyTwoCellsAcrossTheGrid)
{
    OrbelinProcessor processor;
    GrossBeatPanelComponent panel (processor);
    // With a height of 120 the grid takes y 4 to 104 and the label strip below it 104 to 116,
    // leaving a 4-pixel margin at the bottom.
    panel.setSize (700, 120);

    // Left column at x 6 to 98, right column at x 606 to 694; save and delete share the right
    // column's 88 pixels as 42, a 3-pixel gap, and 43.
    const std::pair<juce::Component*, juce::Rectangle<int>> expected[] = {
        { &panel.enableToggle, { 6, 4, 92, 42 } },
        { &panel.divisionSelector, { 6, 48, 92, 20 } },
        { &panel.patternSelector, { 606, 4, 88, 20 } },
        { &panel.presetSelector, { 606, 27, 88, 20 } },
        { &panel.saveButton, { 606, 50, 42, 20 } },
        { &panel.deleteButton, { 651, 50, 43, 20 } },
    };
    for (auto& [component, bounds] : expected)
        EXPECT_EQ (component->getBounds(), bounds) << component->getName();

    // The grid fills the 500 pixels between the two columns, from x 102 to 602.
    EXPECT_EQ (panel.getGridArea(), juce::Rectangle<int> (102, 4, 500, 100));
    EXPECT_EQ (panel.getLabelArea(), juce::Rectangle<int> (102, 104, 500, 12));

    ASSERT_EQ (panel.cells.size(), 32);
    // 500 pixels do not split into 32 equal cells (15.625 each), so the loop checks that each cell
    // starts where the one before ended instead of checking widths.
    int x = panel.getGridArea().getX();
    for (int i = 0; i < 32; ++i)
    {
        auto* cell = panel.cells[i];
        EXPECT_EQ (cell->getX(), x) << "cell " << i;
        EXPECT_EQ (cell->getY(), 4);
        EXPECT_EQ (cell->getHeight(), 100);
        // Shading alternates in groups of four: cells 0 to 3, 8 to 11, 16 to 19 and 24 to 27 are
        // shaded.
        EXPECT_EQ (cell->groupShaded, (i & 4) == 0);
        // Every fourth cell, 0, 4, 8 and so on, is marked as a beat start.
        EXPECT_EQ (cell->beatStart, (i & 3) == 0);
        x = cell->getRight();
    }
    // The last cell ends exactly at the grid's right edge, so no rounding remainder is left
    // uncovered.
    EXPECT_EQ (x, panel.getGridArea().getRight());

    // Selections at start: "1 bar" and "Full", nothing in the preset list.
    EXPECT_EQ (panel.divisionSelector.getSelectedItemIndex(), 1);
    EXPECT_EQ (panel.patternSelector.getText(), "Full");
    // An id of 0 means the combo box has no item selected.
    EXPECT_EQ (panel.presetSelector.getSelectedId(), 0);
}

TEST (BeatGatePanel, CellsFollowTheMouseAndShowTheStepsAsBars)
{
    OrbelinProcessor processor;
    GrossBeatPanelComponent panel (processor);
    panel.setSize (700, 420);
    gui::ShownWindow shown (panel);
    gui::SnapshotOnFailure guard (panel, "cells");
    gui::Mouse mouse (panel);

    auto& cell = *panel.cells[5];
    // A panel 420 high leaves a 400-pixel grid, so one pixel of height is 1/400 of the step range.
    ASSERT_EQ (cell.getHeight(), 400);
    const auto mid = (float) cell.getWidth() / 2.0f;

    // The value comes from the height above the pointer: y 0 gives 400/400 = 1, y 399 gives 1/400
    // and y 100 gives 300/400 = 0.75.
    mouse.click (cell, { mid, 0.0f });
    EXPECT_FLOAT_EQ (processor.beatGate.getStep (5), 1.0f);
    mouse.advance (1000);
    mouse.click (cell, { mid, 399.0f });
    EXPECT_NEAR (processor.beatGate.getStep (5), 1.0f / 400.0f, 1.0e-6f);

    // From 0.75, a move of a quarter percent changes nothing; three quarters do.
    mouse.advance (1000);
    mouse.click (cell, { mid, 100.0f });
    EXPECT_FLOAT_EQ (processor.beatGate.getStep (5), 0.75f);
    mouse.advance (1000);
    // y 101 would give 299/400 = 0.7475, a change of 0.0025 from 0.75, which the cell ignores.
    mouse.press (cell, { mid, 101.0f });
    EXPECT_FLOAT_EQ (processor.beatGate.getStep (5), 0.75f);
    // The drag goes to the cell directly with the hand-built event; y 103 gives 297/400 = 0.7425,
    // a change of 0.0075, which is written.
    cell.mouseDrag (dragTo (cell, { mid, 103.0f }));
    mouse.release (cell, { mid, 103.0f });
    EXPECT_NEAR (processor.beatGate.getStep (5), 0.7425f, 1.0e-6f);

    // What the processor holds shows after a refresh, a step above 1 as a full bar.
    setAllSteps (processor.beatGate, 0.0f);
    processor.beatGate.setStep (8, 1.0f);
    processor.beatGate.setStep (9, 0.4f);
    // The refresh copies the gate's steps into the cells' values; cell 5 now reads 0 because
    // setAllSteps cleared the 0.7425 drawn above.
    panel.refreshFromProcessor();
    EXPECT_FLOAT_EQ (panel.cells[8]->value, 1.0f);
    EXPECT_FLOAT_EQ (panel.cells[9]->value, 0.4f);
    EXPECT_FLOAT_EQ (panel.cells[5]->value, 0.0f);

    const auto image = gui::snapshot (panel);
    // Samples the pixel at a cell's horizontal centre, fromBottom pixels above its bottom edge.
    const auto probe = [&] (int index, float fromBottom)
    {
        const auto& c = *panel.cells[index];
        return gui::pixelAt (image, c.getX() + c.getWidth() / 2, c.getBottom() - (int) fromBottom);
    };
    // Cell 8 holds a full step and cell 9 a partial one; the test expects two different bar
    // colours, with a wide tolerance of 40.
    EXPECT_TRUE (gui::isNear (probe (8, 10.0f), juce::Colour (0xff00d4ff), 40)) << gui::describe (probe (8, 10.0f));
    EXPECT_TRUE (gui::isNear (probe (9, 10.0f), juce::Colour (0xffffbb00), 40)) << gui::describe (probe (9, 10.0f));
    // 300 pixels up is above cell 9's bar top at 0.4 * 400 = 160, so this samples the background.
    EXPECT_TRUE (gui::isNear (probe (9, 300.0f), juce::Colour (0xff222235), 6)) << gui::describe (probe (9, 300.0f));
    // Cell 5 lies in the unshaded group 4 to 7 while cell 9 lies in the shaded group 8 to 11, so
    // the two background samples are expected in different colours.
    EXPECT_TRUE (gui::isNear (probe (5, 200.0f), juce::Colour (0xff191925), 6)) << gui::describe (probe (5, 200.0f));
}

TEST (BeatGatePanel, SelectorsWriteTheGateAndTheRefreshShowsIt)
{
    OrbelinProcessor processor;
    GrossBeatPanelComponent panel (processor);
    processor.beatGate.setDivision (2);

    // Changing the toggle writes the gate's enabled flag at once.
    panel.enableToggle.setState (true, false);
    EXPECT_TRUE (processor.beatGate.isEnabled());

    // A synchronous notification runs the selector's listener before the call returns, so the gate
    // can be checked on the next line.
    panel.divisionSelector.setSelectedItemIndex (3, juce::sendNotificationSync);
    EXPECT_EQ (processor.beatGate.getDivision(), 3);

    // Item 8 applies pattern 8, which also sets the division to 0 and the first step to 0.25.
    panel.patternSelector.setSelectedItemIndex (8, juce::sendNotificationSync); // "KickStart"
    EXPECT_EQ (processor.beatGate.getDivision(), 0);
    EXPECT_FLOAT_EQ (panel.cells[0]->value, 0.25f);
    EXPECT_EQ (panel.divisionSelector.getSelectedItemIndex(), 3) << "follows only at the next refresh";

    // Changed on the gate directly, so only the refresh below can bring it to the panel.
    processor.beatGate.setEnabled (false);
    panel.refreshFromProcessor();
    EXPECT_EQ (panel.divisionSelector.getSelectedItemIndex(), 0);
    EXPECT_FALSE (panel.enableToggle.getState());
    // The refresh leaves the pattern selector's text as it was.
    EXPECT_EQ (panel.patternSelector.getText(), "KickStart");
}

TEST (BeatGatePanel, SavesThroughTheDialogListsLoadsAndDeletesPresets)
{
    OrbelinProcessor processor;
    auto& gate = processor.beatGate;
    GrossBeatPanelComponent panel (processor);
    panel.setSize (700, 120);
    gui::ShownWindow shown (panel);

    // Nothing selected: "My Pattern" is proposed; Cancel and an empty name save nothing.
    panel.showSaveDialog();
    ASSERT_NE (panel.getSaveDialog(), nullptr);
    // With no preset selected the dialog proposes this default name.
    EXPECT_EQ (panel.getSaveDialog()->getTextEditorContents ("name"), "My Pattern");
    answerDialog (panel, "Unsaved", 0);
    panel.showSaveDialog();
    // A name of only blanks is refused even though the dialog ends with the save result.
    answerDialog (panel, "   ", 1);
    EXPECT_TRUE (listBeatGatePresets().isEmpty());

    setAllSteps (gate, 0.5f);
    gate.setDivision (2);
    panel.showSaveDialog();
    // The name is trimmed before saving, so the preset lists as "Verse".
    answerDialog (panel, "  Verse ", 1);
    EXPECT_EQ (listBeatGatePresets(), juce::StringArray ("Verse"));
    EXPECT_EQ (panel.presetSelector.getNumItems(), 1);
    // Id 1 is the first item, the only preset so far.
    EXPECT_EQ (panel.presetSelector.getSelectedId(), 1);
    EXPECT_EQ (panel.presetSelector.getText(), "Verse");

    // With a preset shown, its name is proposed.
    panel.showSaveDialog();
    EXPECT_EQ (panel.getSaveDialog()->getTextEditorContents ("name"), "Verse");
    // The list is sorted, so "Chorus" becomes id 1 and "Verse" id 2.
    answerDialog (panel, "Chorus", 1);
    EXPECT_EQ (panel.presetSelector.getText(), "Chorus");

    // Choosing a preset loads it and shows what the gate now holds.
    setAllSteps (gate, 1.0f);
    gate.setDivision (0);
    // Both presets hold the half-value steps and division 2 saved above; loading one overwrites
    // the all-one steps and division 0 just set.
    panel.presetSelector.setSelectedId (2, juce::sendNotificationSync); // sorted: Chorus 1, Verse 2
    EXPECT_FLOAT_EQ (gate.getStep (0), 0.5f);
    EXPECT_EQ (gate.getDivision(), 2);
    // Loading also refreshes the panel, so the division selector and the cells follow the gate.
    EXPECT_EQ (panel.divisionSelector.getSelectedItemIndex(), 2);
    EXPECT_FLOAT_EQ (panel.cells[31]->value, 0.5f);

    // DEL removes the shown preset and clears the selection; with nothing selected it does nothing.
    panel.deleteSelectedPreset();
    EXPECT_EQ (listBeatGatePresets(), juce::StringArray ("Chorus"));
    EXPECT_EQ (panel.presetSelector.getSelectedId(), 0);
    EXPECT_EQ (panel.presetSelector.getText(), "");
    // With the selection cleared, a second delete finds nothing to remove.
    panel.deleteSelectedPreset();
    EXPECT_EQ (listBeatGatePresets(), juce::StringArray ("Chorus"));
}

TEST (BeatGatePanel, ASaveDialogEndingAfterItsPanelIsGoneSavesNothing)
{
    OrbelinProcessor processor;
    // Held in a unique_ptr so the panel can be destroyed while its dialog is still modal.
    auto panel = std::make_unique<GrossBeatPanelComponent> (processor);
    panel->setSize (700, 120);
    {
        gui::ShownWindow shown (*panel);
        panel->showSaveDialog();
        ASSERT_NE (panel->getSaveDialog(), nullptr);
        panel->getSaveDialog()->getTextEditor ("name")->setText ("Orphan", false);
        EXPECT_TRUE (juce::Component::getCurrentlyModalComponent() != nullptr);
    }
    // Destroys the panel while its dialog still holds the name "Orphan".
    panel.reset();

    // The modal manager ends the dialog's state on its own; nothing is saved.
    EXPECT_TRUE (gui::pumpUntil ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }));
    // Pumps some more so that any late result handling has run before the folder is checked.
    gui::pump (100);
    EXPECT_TRUE (listBeatGatePresets().isEmpty());
}
