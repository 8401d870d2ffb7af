/*
 * Lays out and draws a two-tab panel: each TabButton's click calls setActiveTab, which sets both
 * buttons' active flags and shows only the matching content component. refreshFromReference copies
 * the processor's reference profile and level statistics into the tab contents. paint draws a dark
 * strip behind the tabs and a lighter body that the active tab's fill joins at its lower edge.
 */
#include "ReferenceTabbedPanel.h"

#include "MelisornLook.h"
#include "vocal/processor/OrbelinProcessor.h"

TabButton::TabButton (const juce::String& caption)
    : text (caption)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void TabButton::setText (const juce::String& newText)
{
    text = newText;
    repaint();
}

void TabButton::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    if (active)
    {
        g.setColour (juce::Colour (0xff2d2d32));
        // The rounded fill stops 4 px short of the bottom and the square 8 px strip covers the
        // bottom corners, so the active tab merges with the panel body without a rounded notch;
        // jmax keeps the height non-negative for tabs under 4 px tall.
        g.fillRoundedRectangle (0.0f, 0.0f, w, juce::jmax (0.0f, h - 4.0f), 6.0f);
        g.fillRect (0.0f, h - 8.0f, w, 8.0f);
        g.setColour (juce::Colour (0xff00d4ff));
        // A 2 px accent line across the top of the active tab, inset 2 px on each side.
        g.fillRect (2.0f, 0.0f, w - 4.0f, 2.0f);
    }
    else if (hovered)
    {
        g.setColour (juce::Colour (0x80252529));
        g.fillRoundedRectangle (2.0f, 2.0f, juce::jmax (0.0f, w - 4.0f), juce::jmax (0.0f, h - 4.0f), 4.0f);
    }

    g.setColour (juce::Colour (active ? 0xffffffff : 0xffbfbfbf));
    MelisornLook::drawText (g, text, getLocalBounds().toFloat(), 15.0f, active);
}

void TabButton::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void TabButton::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

void TabButton::mouseUp (const juce::MouseEvent& event)
{
    // Only a release inside the button counts, so pressing and dragging off the tab cancels the
    // click.
    if (contains (event.getPosition()) && onClick)
        onClick();
}

//==============================================================================
ReferenceTabbedPanel::ReferenceTabbedPanel (OrbelinProcessor& owner)
    : ReferenceTabbedPanel (owner, melisorn::ReferencePresetManager::getInstance())
{
}

// The single-argument constructor passes the shared preset manager here; a different library can
// be handed in directly.
ReferenceTabbedPanel::ReferenceTabbedPanel (OrbelinProcessor& owner, melisorn::ReferencePresetManager& library)
    : presetContent (owner, library), processor (&owner)
{
    presetsTab.active = true;
    presetsTab.onClick = [this] { setActiveTab (0); };
    uploadTab.onClick = [this] { setActiveTab (1); };
    presetContent.onPresetApplied = [this] { repaint(); };

    for (auto* child : std::initializer_list<juce::Component*> { &presetsTab, &uploadTab, &presetContent, &uploadContent })
        addAndMakeVisible (child);
    // Visibility follows activeTab, which starts at 0 to match presetsTab.active being set above.
    presetContent.setVisible (activeTab == 0);
    uploadContent.setVisible (activeTab == 1);
}

void ReferenceTabbedPanel::setActiveTab (int index)
{
    // An index other than 0 or 1 leaves both tabs inactive and both contents hidden.
    activeTab = index;
    presetsTab.active = index == 0;
    uploadTab.active = index == 1;
    presetsTab.repaint();
    uploadTab.repaint();
    presetContent.setVisible (index == 0);
    uploadContent.setVisible (index == 1);
}

void ReferenceTabbedPanel::refreshFromReference()
{
    presetContent.refresh();

    // The preset tab is refreshed even when the profile is invalid; the level statistics are
    // copied only when both the profile and the statistics are valid.
    if (! processor->referenceProfile.valid)
        return;

    uploadContent.setFileName (processor->referenceProfile.name);
    if (processor->referenceStats.valid)
        uploadContent.setLevels (processor->referenceStats.p10, processor->referenceStats.p90);
}

void ReferenceTabbedPanel::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    // Tab height 28 and gap 4 are each clamped to the room left: at h = 100 the contents get y =
    // 32 and height 68; at h = 20 the tabs take all 20 px and the contents get height 0.
    const auto t = juce::jmin (h, 28);
    presetsTab.setBounds (0, 0, w / 2, t);
    // w - w / 2 gives an odd width's spare pixel to the upload tab: w = 201 gives 100 and 101.
    uploadTab.setBounds (w / 2, 0, w - w / 2, t);
    const auto gap = juce::jmin (h - t, 4);
    presetContent.setBounds (0, t + gap, w, h - t - gap);
    uploadContent.setBounds (0, t + gap, w, h - t - gap);
}

void ReferenceTabbedPanel::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto t = juce::jmin (h, 28.0f);
    g.setColour (juce::Colour (0xff1a1a1e));
    g.fillRoundedRectangle (0.0f, 0.0f, w, t, 6.0f);
    g.setColour (juce::Colour (0xff2d2d32));
    // The body starts 4 px above the tab strip's bottom, and the rectangle below squares off its
    // rounded top corners under the tabs.
    g.fillRoundedRectangle (0.0f, t - 4.0f, w, juce::jmax (0.0f, h - t + 4.0f), 8.0f);
    g.fillRect (0.0f, t, w, 8.0f);
}
