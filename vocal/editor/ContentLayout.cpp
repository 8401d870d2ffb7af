// The content's background and header, the rectangles of its three layouts (in design units)
// and the two mode switches.
#include "ScalableContent.h"

#include "vocal/processor/OrbelinProcessor.h"

namespace
{
// Tooltips of the logo overlay: growTip in the mini layout, shrinkTip in the wide one.
const juce::String growTip = juce::String::fromUTF8 ("Click \xc4\x91\xc3\xb4i chu\xe1\xbb\x99t - m\xe1\xbb\x9f r\xe1\xbb\x99ng giao di\xe1\xbb\x87n");
const juce::String shrinkTip = juce::String::fromUTF8 ("Click \xc4\x91\xc3\xb4i chu\xe1\xbb\x99t - thu nh\xe1\xbb\x8f giao di\xe1\xbb\x87n");

/** The reverb's "masterVolume" in dB, or nothing without the reverb or the parameter. */
std::optional<float> reverbMasterVolumeDb (OrbelinProcessor& processor)
{
    // Maps the normalised value 0..1 onto -60..+6 dB: 0.5 gives -27 dB.
    if (processor.reverb == nullptr)
        return {};
    if (auto* parameter = processor.reverb->parameters.getParameter ("masterVolume"))
        return parameter->getValue() * 66.0f - 60.0f;
    return {};
}
} // namespace

//==============================================================================
void ScalableContent::paint (juce::Graphics& g)
{
    const auto W = (float) getWidth();
    const auto H = (float) getHeight();

    // A dark fill with a 3 px gradient bar across the top edge.
    g.fillAll (juce::Colour (0xff0d0d0f));
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff10ea67), 0.0f, 0.0f, juce::Colour (0xff00d4ff), W, 0.0f, false));
    g.fillRect (0.0f, 0.0f, W, 3.0f);

    // The header is 45 px in mini and 55 px in wide, never taller than the content.
    const auto hdr = juce::jmin (H, mini ? 45.0f : 55.0f);

    if (logoImage.isValid())
    {
        // In mini the logo spans the width less 20 px, capped at 36 px high: a 660 x 70 logo in a
        // 200-wide window becomes 180 x 19.1. In wide it is always 38 px high.
        const auto r = (float) logoImage.getWidth() / (float) logoImage.getHeight();
        float w, h;
        if (mini)
        {
            w = W - 20.0f;
            h = w / r;
            if (h > 36.0f)
            {
                h = 36.0f;
                w = r * 36.0f;
            }
        }
        else
        {
            h = 38.0f;
            w = r * 38.0f;
        }
        // Kept in logoBounds, which places the version text just to the logo's right in wide mode.
        logoBounds = { W / 2.0f - w / 2.0f, hdr / 2.0f - h / 2.0f + 2.0f, w, h };
        g.drawImage (logoImage, logoBounds, juce::RectanglePlacement::centred);
    }
    else
    {
        logoBounds = { W / 2.0f - 100.0f, hdr / 2.0f - 8.0f, 200.0f, 32.0f };
        g.setColour (juce::Colours::white);
        MelisornLook::drawText (g, fallbackTitle, logoBounds, 24.0f, true);
    }

    if (! mini)
    {
        // Between the logo and the language selector: the selector and the tutorial button
        // would hide it further right.
        const auto left = logoBounds.getRight() + 12.0f;
        // The version text runs from 12 px right of the logo to 10 px left of the language
        // selector; a negative width is clamped to zero.
        const auto right = (float) languageSelector.getX() - 10.0f;
        g.setColour (juce::Colour (0xffbfbfbf));
        MelisornLook::drawText (g, "Version 1.0", { left, 20.0f, juce::jmax (right - left, 0.0f), juce::jmax (hdr - 40.0f, 0.0f) },
                                11.0f, false, juce::Justification::centredRight);
    }
}

//==============================================================================
void ScalableContent::resized()
{
    if (mini)
        layoutMini();
    else
        layoutWide();
}

void ScalableContent::layoutWide()
{
    const auto W = getWidth();
    const auto H = getHeight();

    referencePanel.setVisible (false);
    referencePanel.setBounds (0, 0, 0, 0);

    const auto hdr = juce::jmin (H, 55);
    // The logo overlay covers the header from x 80 to 140 px short of the right edge, leaving the
    // expand button the first 80 px.
    logoOverlay.setBounds (80, 0, juce::jmax (juce::jmax (W - 80, 0) - 140, 0), hdr);
    expandButton.setBounds (8, 12, juce::jmax (juce::jmin (W, 80) - 16, 0), juce::jmax (hdr - 24, 0));
    languageSelector.setBounds (839, 22, 120, 25);

    // The content area has 12 px side margins and starts 4 px below the header.
    const juce::Rectangle<int> area (12, hdr + 4, juce::jmax (W - 24, 0), juce::jmax (H - hdr - 8, 0));

    // Top row: the record panel and the drop zone, no gap below.
    const auto topHeight = juce::jmin (area.getHeight(), 120);
    // The record panel is at most 220 wide and the drop zone takes the rest after a 6 px gap: a
    // 984-wide window gives a drop zone at x 238, 734 wide.
    const auto rw = juce::jmin (area.getWidth(), 220);
    recordPanel.setBounds (12, area.getY(), rw, topHeight);
    const auto g = juce::jmin (area.getWidth() - rw, 6);
    dropZone.setBounds (12 + rw + g, area.getY(), area.getWidth() - rw - g, topHeight);
    // y is the top of the free space and r its height; the parts below take from r so none
    // overlaps another.
    auto y = area.getY() + topHeight;
    auto r = area.getHeight() - topHeight;

    // What is left shrinks by each part; every part takes at most what is left.
    const auto gapFromBottom = [&r] { r -= juce::jmin (r, 6); };

    // Expanded: the control row takes the top, then the status bar, reverb and dynamics row stack
    // upward from the bottom, and the equaliser gets what is left. At H 700, r starts at 517,
    // becomes 411 after the controls and gap, 359 after the status bar and gap, 223 after the
    // reverb and gap, and 97 after the dynamics row and gap, which is the equaliser's height.
    if (expanded)
    {
        const auto h = juce::jmin (r, 100);
        controlPanel.setBounds (12, y, rw, h);
        noiseGatePanel.setBounds (12 + rw + g, y, area.getWidth() - rw - g, h);
        y += h;
        r -= h;

        const auto g6 = juce::jmin (r, 6);
        y += g6;
        r -= g6;

        const auto s = juce::jmin (r, 46);
        statusBar.setBounds (12, y + r - s, area.getWidth(), s);
        r -= s;

        gapFromBottom();
        const auto v = juce::jmin (r, 130);
        reverbPanel.setBounds (12, y + r - v, area.getWidth(), v);
        r -= v;

        gapFromBottom();
        const auto q = juce::jmin (r, 120);
        // The compressor is right-aligned and at most 760 wide; the de-esser takes the rest on the
        // left, less a 6 px gap.
        const auto cw = juce::jmin (area.getWidth(), 760);
        compressorPanel.setBounds (12 + area.getWidth() - cw, y + r - q, cw, q);
        const auto gc = juce::jmin (area.getWidth() - cw, 6);
        deEsserPanel.setBounds (12, y + r - q, area.getWidth() - cw - gc, q);
        r -= q;

        gapFromBottom();
        eqPanel.setBounds (12, y, area.getWidth(), r);
    }
    else
    {
        // Collapsed: only the status bar at the bottom and the reverb above it, which takes all
        // remaining height.
        const auto s = juce::jmin (r, 46);
        statusBar.setBounds (12, y + r - s, area.getWidth(), s);
        r -= s;
        gapFromBottom();
        reverbPanel.setBounds (12, y, area.getWidth(), r);
    }

    tutorialButton.setBounds (W - 130, 18, 120, 32);

    // The news overlay, when shown, is stretched over the whole content and raised again after
    // every layout.
    if (newsOverlay != nullptr && newsOverlay->isVisible())
    {
        newsOverlay->setBounds (0, 0, W, H);
        newsOverlay->toFront (false);
    }

    tutorial.setBounds (0, 0, W, H);
}

void ScalableContent::layoutMini()
{
    const auto W = getWidth();
    const auto H = getHeight();

    const auto hdr = juce::jmin (H, 45);
    logoOverlay.setBounds (0, 0, W, hdr);

    const juce::Rectangle<int> area (6, hdr + 2, juce::jmax (W - 12, 0), juce::jmax (H - hdr - 4, 0));
    auto y = area.getY();
    auto r = area.getHeight();
    // take consumes up to height from the free space and returns what it got, so rows past the
    // bottom get zero height rather than negative.
    const auto take = [&y, &r] (int height)
    {
        const auto h = juce::jmin (r, height);
        y += h;
        r -= h;
        return h;
    };

    const auto recordHeight = juce::jmin (r, 122);
    recordPanel.setBounds (6, y, area.getWidth(), recordHeight);
    take (recordHeight);

    // The reverb level sits at the record panel's right edge, mirroring the input meter.
    const auto meter = recordPanel.getMeterBounds();
    // The meter's distance from the record panel's left edge is mirrored from the right edge;
    // meter.getY is relative to the panel, so the panel's top is added.
    miniReverbIndicator.setBounds (6 + area.getWidth() - meter.getX() - meter.getWidth(), area.getY() + meter.getY(),
                                   meter.getWidth(), meter.getHeight());

    take (3);
    // Each row keeps a button column at most 42 px wide at the right, with a 3 px gap before it.
    const auto bw = juce::jmin (area.getWidth(), 42);
    const auto gb = juce::jmin (area.getWidth() - bw, 3);
    auto rowY = y;
    auto row = take (28);
    miniDelaySlider.setBounds (6, rowY, area.getWidth() - bw - gb, row);
    miniDelayAutoButton.setBounds (6 + area.getWidth() - bw, rowY + 3, bw, juce::jmax (row - 6, 0));

    take (3);
    rowY = y;
    row = take (22);
    miniPresetCombo.setBounds (6, rowY, area.getWidth() - bw - gb, row);
    miniSaveButton.setBounds (6 + area.getWidth() - bw, rowY, bw, row);

    take (3);
    rowY = y;
    row = take (22);
    miniReverbCombo.setBounds (6, rowY, area.getWidth(), row);

    take (4);
    rowY = y;
    row = take (39);
    // Two equal halves with a 4 px gap between them.
    const auto hw = juce::jmin (area.getWidth(), (area.getWidth() - 4) / 2);
    tapeStopButton.setBounds (6, rowY, hw, row);
    const auto gd = juce::jmin (area.getWidth() - hw, 4);
    djFxEffectButton.setBounds (6 + hw + gd, rowY, area.getWidth() - hw - gd, row);

    take (3);
    rowY = y;
    row = take (22);
    djFxPresetCombo.setBounds (6, rowY, area.getWidth(), row);

    // The tempo label is placed only when more than 4 px remain.
    if (r > 4)
        tempoLabel.setBounds (6, y + 2, area.getWidth(), r - 2);

    // The indicator is read from the parameter on every mini layout, and only when the reverb and
    // its parameter exist.
    if (const auto db = reverbMasterVolumeDb (processor))
    {
        miniReverbIndicator.valueDb = *db;
        miniReverbIndicator.repaint();
    }
}

//==============================================================================
void ScalableContent::setExpandedMode (bool shouldBeExpanded)
{
    // Unchanged requests return here, so onExpandedChanged and the relayout run only on a real
    // change.
    if (shouldBeExpanded == expanded)
        return;

    expanded = shouldBeExpanded;
    expandButton.expanded = expanded;
    expandButton.repaint();

    // These five panels exist only in the expanded form; the reverb panel and status bar stay
    // shown either way.
    for (auto* panel : std::initializer_list<juce::Component*> { &controlPanel, &noiseGatePanel, &eqPanel, &deEsserPanel, &compressorPanel })
        panel->setVisible (expanded);

    // The callback runs before the relayout, while the panels' bounds are still those of the
    // previous mode.
    if (onExpandedChanged)
        onExpandedChanged (expanded);

    resized();
    repaint();
}

void ScalableContent::setRecordPanelForm (bool compact)
{
    // Compact: a 12 px meter, a 12 px right inset and no title; the wide form uses 16 px, no inset
    // and a title.
    recordPanel.setMeterWidth (compact ? 12 : 16);
    recordPanel.setCompact (compact);
    recordPanel.setRightInset (compact ? 12 : 0);
    recordPanel.setTitleHidden (compact);
}

void ScalableContent::setMiniMode (bool shouldBeMini)
{
    if (shouldBeMini == mini)
        return;

    mini = shouldBeMini;

    // Entering mini hides every wide-only part, then shows the mini widgets and fills them from
    // the current state.
    if (mini)
    {
        referencePanel.setVisible (false);
        dropZone.setVisible (false);
        recordPanel.setVisible (true);
        for (auto* child : std::initializer_list<juce::Component*> { &controlPanel, &noiseGatePanel, &eqPanel, &deEsserPanel,
                                                                      &compressorPanel, &reverbPanel, &tutorialButton, &tutorial,
                                                                      &expandButton })
            child->setVisible (false);
        // The status bar and the language selector have no place in the mini window.
        statusBar.setVisible (false);
        languageSelector.setVisible (false);

        setRecordPanelForm (true);
        logoOverlay.setTooltip (growTip);
        for (auto* widget : miniWidgets())
            widget->setVisible (true);
        bringMiniWidgetsUpToDate();
    }
    else
    {
        setRecordPanelForm (false);
        logoOverlay.setTooltip (shrinkTip);
        for (auto* child : std::initializer_list<juce::Component*> { &dropZone, &recordPanel, &reverbPanel, &statusBar,
                                                                      &expandButton, &languageSelector, &tutorialButton })
            child->setVisible (true);
        for (auto* widget : miniWidgets())
            widget->setVisible (false);
        // Leaving mini restores the expanded panels according to the expanded flag rather than
        // showing all of them.
        for (auto* panel : std::initializer_list<juce::Component*> { &controlPanel, &noiseGatePanel, &eqPanel, &deEsserPanel, &compressorPanel })
            panel->setVisible (expanded);
    }

    if (onMiniChanged)
        onMiniChanged (mini);

    resized();
    repaint();
}

//==============================================================================
void ScalableContent::bringMiniWidgetsUpToDate()
{
    refreshDjFxAvailability();
    selectDjFxPresetFromParameter();
    mirrorUserPresets();
    mirrorReverbPresets();

    // Here the indicator is seeded from the reverb panel's volume; layoutMini later takes it from
    // the parameter.
    miniReverbIndicator.valueDb = reverbPanel.getVolumeDb();
    miniReverbIndicator.repaint();

    miniDelayAuto = processor.tempoDelay.isAutoMode();
    // The note index is clamped to 0..6 before the slider shows it.
    miniDelaySlider.noteIndex = juce::jlimit (0, 6, processor.tempoDelay.getNoteIndex());
    showMiniDelayMode();

    // The tempo as the wide layout showed it last, not what the label held in an earlier mini
    // session: both read the same until the next tick refreshes them together.
    tempoLabel.setText (statusBar.getTempoText(), juce::dontSendNotification);

    refreshMiniWidgets (true);
}

void ScalableContent::refreshDjFxAvailability()
{
    // The two DJ FX buttons and the preset combo are usable only while the link reports the beat
    // plugin alive; each button repaints only when its state changes.
    const auto ok = processor.link.isBeatPluginAlive();
    for (auto* button : { &tapeStopButton, &djFxEffectButton })
        if (button->enabled != ok)
        {
            button->enabled = ok;
            button->repaint();
        }
    djFxPresetCombo.setEnabled (ok);
}

void ScalableContent::selectDjFxPresetFromParameter()
{
    // Null when the processor has no "djfxPreset" parameter, and the combo is then left untouched.
    const auto* value = processor.parameters.getRawParameterValue ("djfxPreset");
    if (value == nullptr)
        return;
    // Compared by item id: an index past the list (the parameter's default) shows no selection,
    // and must not count as a change on every tick.
    const auto id = djFxPresetCombo.getItemId ((int) value->load());
    if (id != djFxPresetCombo.getSelectedId())
    {
        djFxPresetCombo.setSelectedId (id, juce::dontSendNotification);
        djFxEffectButton.repaint();
    }
}
