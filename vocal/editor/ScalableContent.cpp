// Construction, teardown, language texts, the header logo's clicks, the tutorial and the news
// check of the editor's content. Layouts are in ContentLayout.cpp, the tick in ContentRefresh.cpp.
#include "ScalableContent.h"

#include "vocal/processor/OrbelinProcessor.h"

#include <cmath>
#include <type_traits>
#include <utility>
#include "vocal/panels/PanelParameters.h"
#include "vocal/processor/djfx/DjFxPresets.h"
#include "vocal/processor/language/LanguageListeners.h"
#include "vocal/processor/language/LanguageTable.h"

namespace
{
// The text shown as the header overlay's tooltip. It is set once in the constructor and is not
// taken from the language table, so applyLanguageTexts never changes it.
const juce::String shrinkTip = juce::String::fromUTF8 ("Click \xc4\x91\xc3\xb4i chu\xe1\xbb\x99t - thu nh\xe1\xbb\x8f giao di\xe1\xbb\x87n");
}

//==============================================================================
void ScalableContent::LogoTooltipOverlay::mouseUp (const juce::MouseEvent& event)
{
    // The overlay lies over the header and would keep the logo's clicks from the content.
    // Forwarding them in the content's own coordinates lets isOnLogo test them against logoBounds.
    if (auto* parent = getParentComponent())
        parent->mouseUp (event.getEventRelativeTo (parent));
}

// A double-click is forwarded too, so the content can cancel the pending single click and switch
// the mini layout.
void ScalableContent::LogoTooltipOverlay::mouseDoubleClick (const juce::MouseEvent& event)
{
    if (auto* parent = getParentComponent())
        parent->mouseDoubleClick (event.getEventRelativeTo (parent));
}

//==============================================================================
ScalableContent::ScalableContent (OrbelinProcessor& owner)
    : processor (owner),
      referencePanel (owner),
      recordPanel (owner),
      controlPanel (owner),
      noiseGatePanel (owner),
      eqPanel (owner),
      deEsserPanel (owner),
      compressorPanel (owner),
      beatGatePanel (owner),
      reverbPanel (owner),
      aliveFlag (std::make_shared<std::atomic<bool>> (true))
{
    // The child components draw with this look-and-feel. The destructor clears it before the
    // member look goes, because the base component would otherwise still point at it.
    setLookAndFeel (&look);

    languageSelector.setName ("LanguageSelector");
    fillLanguageComboBox (languageSelector);
    // The selector reports a choice through handleLanguageComboBoxChange; applyLanguageTexts sets
    // the selection without notification, so setting it from there does not loop back here.
    languageSelector.onChange = [this] { handleLanguageComboBoxChange (languageSelector); };

    // Children added later lie above those added earlier; the overlay and the tutorial are added
    // last so they stay on top.
    for (auto* child : std::initializer_list<juce::Component*> { &referencePanel, &dropZone, &recordPanel, &controlPanel,
                                                                  &noiseGatePanel, &eqPanel, &deEsserPanel,
                                                                  &compressorPanel, &reverbPanel })
        addAndMakeVisible (child);
    // The beat gate panel is added hidden; this constructor never shows it.
    addChildComponent (beatGatePanel);
    // Reverb list changes reach the mini combo only while the mini layout is active.
    reverbPanel.onPresetListChanged = [this] { if (mini) mirrorReverbPresets(); };
    addAndMakeVisible (statusBar);
    addAndMakeVisible (expandButton);

    expandButton.onToggle = [this] (bool on) { setExpandedMode (on); };

    // These five were just added visible and are now hidden, so the content first appears without
    // them.
    for (auto* panel : std::initializer_list<juce::Component*> { &controlPanel, &noiseGatePanel, &eqPanel, &deEsserPanel, &compressorPanel })
        panel->setVisible (false);

    newsOverlay = std::make_unique<melisorn::NewsAnnouncementOverlay>();
    addChildComponent (*newsOverlay);
    // A dismissed announcement makes the content lay itself out again.
    newsOverlay->onDismissed = [this] { resized(); };

    addAndMakeVisible (languageSelector);

    // The listener can outlive this component's lifetime in a callback queue; the SafePointer
    // turns a late call into a no-op.
    juce::Component::SafePointer<ScalableContent> safeThis (this);
    // The returned id is kept only so the destructor can remove this listener.
    languageListenerId = addLanguageListener ([safeThis]
    {
        if (auto* content = safeThis.getComponent())
        {
            content->applyLanguageTexts();
            content->repaint();
        }
    });
    // Sets the texts at once, so they are right before any change in language arrives.
    applyLanguageTexts();

    configureMiniWidgets();

    addAndMakeVisible (logoOverlay);
    logoOverlay.setTooltip (shrinkTip);
    // Raised above the logo overlay that spans the header; false keeps it from taking keyboard
    // focus.
    languageSelector.toFront (false);

    registerTutorialTargets();
}

ScalableContent::~ScalableContent()
{
    // Cleared first, so a news task that has not yet started checkNews skips it. The flag itself
    // lives on in the task's copy of the shared pointer.
    aliveFlag->store (false);
    // Cancels and joins the news thread before the listener and the look-and-feels are detached,
    // so checkNews cannot run during teardown.
    newsTasks.shutdown();
    removeLanguageListener (languageListenerId);
    // Detaches the look-and-feels set in configureMiniWidgets and in the constructor, before their
    // members are destroyed.
    tooltipWindow.setLookAndFeel (nullptr);
    setLookAndFeel (nullptr);
}

void ScalableContent::requestOnlineContent()
{
    if (onlineContentRequested)
        return;
    // The flag is set before any work, so a second call returns at once, even while the first
    // check is still running.
    onlineContentRequested = true;

    // The news check runs once, on a thread this content cancels and joins when it goes.
    newsTasks.run ([this, alive = aliveFlag] (const veltrane::platform::CancellationSource& cancellation)
    {
        // Tested again on the worker thread, because the content may have started to go between
        // run and this call.
        if (alive->load())
            checkNews (cancellation);
    });
    // The reverb preset list is also refreshed only on the first open, with the news.
    reverbPanel.refreshReverbPresetList();
}

//==============================================================================
void ScalableContent::applyLanguageTexts()
{
    // Called on every apply, so getLanguageText always has a table, even on the first call from
    // the constructor.
    initLanguageTable();
    referencePanel.presetsTab.setText (getLanguageText (120));
    referencePanel.uploadTab.setText (getLanguageText (121));
    referencePanel.presetContent.refreshButton.setButtonText (getLanguageText (152));
    reverbPanel.refreshButton.setButtonText (getLanguageText (152));
    dropZone.setTitle (getLanguageText (118));
    dropZone.setSubtitle (getLanguageText (119));
    reverbPanel.applyLanguageTexts();
    recordPanel.applyLanguageTexts();
    // The selector shows the language chosen, also when another instance chose it.
    if (const auto id = languageSelectorIdFor (currentLanguage()); id > 0)
        languageSelector.setSelectedId (id, juce::dontSendNotification);
    // The status keeps its message number: show it in the new language now, not at the next tick.
    statusBar.setStatusText (processor.getStatusText(), StatusBarComponent::isBusyStatusType (processor.getStatusType()));
    dropZone.repaint();
    tutorialButton.repaint();
}

//==============================================================================
bool ScalableContent::isOnLogo (juce::Point<float> point) const
{
    // Half-open on the right and bottom: with logoBounds at x 10 and width 100, a point at x 110
    // is already off the logo.
    return logoBounds.getX() <= point.x && point.x < logoBounds.getRight()
        && logoBounds.getY() <= point.y && point.y < logoBounds.getBottom();
}

void ScalableContent::mouseUp (const juce::MouseEvent& event)
{
    // The second click of a double-click arrives with a count of 2 and is left to
    // mouseDoubleClick.
    if (event.getNumberOfClicks() != 1 || ! isOnLogo (event.position))
        return;

    pendingLogoClick = true;
    // Stamped on release; armLogoClick measures the wait from this moment, not from the timer.
    logoClickStartedMs = juce::Time::getMillisecondCounterHiRes();
    armLogoClick (logoClickDelayMs);
}

void ScalableContent::armLogoClick (int delayMs)
{
    // JUCE's timer thread can count time that passed before a timer was added against it, so a
    // delayed call may come early when the message thread was busy; the click's own clock decides,
    // and an early call waits again for the rest.
    juce::Component::SafePointer<ScalableContent> safeThis (this);
    // At least 1 ms, so a remainder of zero or less still schedules a call. The SafePointer drops
    // the call if the content is gone.
    juce::Timer::callAfterDelay (juce::jmax (1, delayMs), [safeThis]
    {
        auto* content = safeThis.getComponent();
        // A double-click clears pendingLogoClick, so its first click's timer ends here without
        // opening anything.
        if (content == nullptr || ! content->pendingLogoClick)
            return;

        const auto waited = juce::Time::getMillisecondCounterHiRes() - content->logoClickStartedMs;
        if (waited < (double) logoClickDelayMs)
        {
            // For example, a click released at 1000 ms whose timer fires at 1250 ms has waited 250
            // ms. It arms again for ceil(300 − 250) = 50 ms.
            content->armLogoClick ((int) std::ceil ((double) logoClickDelayMs - waited));
            return;
        }

        // Cleared before the callback, so a click during onLogoClicked starts a fresh wait.
        content->pendingLogoClick = false;
        if (content->onLogoClicked)
            content->onLogoClicked();
    });
}

void ScalableContent::mouseDoubleClick (const juce::MouseEvent& event)
{
    if (! isOnLogo (event.position))
        return;

    // Cancels the single click still waiting from this double-click.
    pendingLogoClick = false;
    setMiniMode (! mini);
}

//==============================================================================
void ScalableContent::registerTutorialTargets()
{
    addAndMakeVisible (tutorialButton);
    addChildComponent (tutorial);
    tutorial.registerTarget ("referencePanel", &referencePanel);
    tutorial.registerTarget ("sourceDropZone", &dropZone);
    tutorial.registerTarget ("recordPanel", &recordPanel);
    tutorial.registerTarget ("controlPanel", &controlPanel);
    tutorial.registerTarget ("noiseGatePanel", &noiseGatePanel);
    tutorial.registerTarget ("eqPanel", &eqPanel);
    tutorial.registerTarget ("deEsserPanel", &deEsserPanel);
    tutorial.registerTarget ("compressorPanel", &compressorPanel);
    tutorial.registerTarget ("reverbPanel", &reverbPanel);
    tutorial.registerTarget ("expandButton", &expandButton);
    tutorialButton.onClick = [this] { startTutorial(); };
    // The tutorial can only ask to expand; a false request, or one made while expanded, is
    // ignored.
    tutorial.onRequestExpandedLayout = [this] (bool wantExpanded)
    {
        if (wantExpanded && ! expanded)
            setExpandedMode (true);
    };
}

void ScalableContent::startTutorial()
{
    tutorial.start();
}

//==============================================================================
void ScalableContent::configureMiniWidgets()
{
    const juce::Colour field (0xff2a2a30);
    const auto styleCombo = [field] (juce::ComboBox& box, juce::Colour outline, const juce::String& placeholder)
    {
        box.setColour (juce::ComboBox::backgroundColourId, field);
        box.setColour (juce::ComboBox::textColourId, juce::Colours::white);
        box.setColour (juce::ComboBox::outlineColourId, outline);
        box.setTextWhenNothingSelected (placeholder);
    };

    styleCombo (miniPresetCombo, juce::Colour (0xff00d4ff), "-- Melisorn Preset --");
    styleCombo (miniReverbCombo, juce::Colour (0xffaa00ff), "-- Reverb --");
    styleCombo (djFxPresetCombo, juce::Colour (0xff00aaff), "-- DJ FX Preset --");

    miniSaveButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff00aa00));
    miniSaveButton.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    miniDelayAutoButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff333340));
    miniDelayAutoButton.setColour (juce::TextButton::textColourOffId, juce::Colours::white);

    miniReverbIndicator.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    miniDelaySlider.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    miniDelaySlider.setValue (0.19f);
    miniDelaySlider.colour = juce::Colour (0xff00d4ff);
    miniDelaySlider.noteIndex = 3;
    miniDelaySlider.setTooltip (juce::String::fromUTF8 ("\xc4\x90\xe1\xbb\x99 nh\xe1\xba\xa1y delay t\xe1\xbb\xb1 \xc4\x91\xe1\xbb\x99ng"));

    tempoLabel.setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    tempoLabel.setColour (juce::Label::textColourId, juce::Colour (0xff00d4ff));
    tempoLabel.setJustificationType (juce::Justification::centred);
    tempoLabel.setFont (juce::Font (11.0f, juce::Font::bold));

    const auto presetNames = djFxPresetNames();
    // Ids start at 1, because a JUCE ComboBox reads id 0 as nothing selected; index i maps to id i
    // + 1.
    for (int i = 0; i < presetNames.size(); ++i)
        djFxPresetCombo.addItem (presetNames[i], i + 1);

    // The triggers act only while the beat plug-in runs (they follow its clock).
    tapeStopButton.onClick = [this]
    {
        // Checked on each click, so the button can stay enabled and simply do nothing while the
        // beat plug-in is absent.
        if (processor.link.isBeatPluginAlive())
            processor.triggerTapeStop();
    };
    djFxEffectButton.onClick = [this]
    {
        if (processor.link.isBeatPluginAlive())
            processor.triggerDjFxEffect();
    };
    // The effect button reads the combo's selection; the combo's onChange repaints it when that
    // changes.
    djFxEffectButton.showSelectedEffectOf (djFxPresetCombo);
    djFxPresetCombo.onChange = [this]
    {
        djFxEffectButton.repaint();
        auto* parameter = processor.parameters.getParameter ("djfxPreset");
        const auto index = djFxPresetCombo.getSelectedItemIndex();
        // Nothing is written when the parameter is absent or when no item is selected (index −1).
        if (parameter == nullptr || index < 0)
            return;
        const auto& range = parameter->getNormalisableRange();
        // The item index is snapped to a legal plain value, then normalised. With a range of 0 to
        // 4 in steps of 1, index 2 gives 0.5.
        parameter->setValue (range.convertTo0to1 (range.snapToLegalValue ((float) index)));
        // setValue alone does not notify the parameter's listeners; this call sends the new value
        // to them.
        parameter->sendValueChangedMessageToListeners (parameter->getValue());
    };
    miniPresetCombo.onChange = [this]
    {
        // By name: during a flood of saves the preset names run ahead of the list shown.
        if (miniPresetCombo.getSelectedItemIndex() >= 0)
            controlPanel.loadUserPresetByName (miniPresetCombo.getText());
    };
    miniReverbCombo.onChange = [this]
    {
        const auto index = miniReverbCombo.getSelectedItemIndex();
        // Indexes past the reverb panel's own list are ignored.
        if (index < 0 || index >= reverbPanel.getNumPresets())
            return;
        // The item at the same index is selected by its id. Asynchronously, so the panel's own
        // onChange loads the preset on a later message.
        reverbPanel.presetCombo.setSelectedId (reverbPanel.presetCombo.getItemId (index), juce::sendNotificationAsync);
    };
    miniSaveButton.onClick = [this] { onMiniSaveClicked(); };
    miniReverbIndicator.onChange = [this] (float db) { processor.setReverbMasterVolume (db); };
    // The mini delay controls write the delay's host parameters, as the delay panel does, so that
    // the host shows what the delay does.
    miniDelaySlider.onValueChange = [this] (float value)
    {
        // One slider drives two parameters: auto sensitivity in AUTO mode, level otherwise. Both
        // are held within 0 to 1.
        if (miniDelayAuto)
            PanelParameters::setPlain (processor.parameters, "delayAutoSensitivity", juce::jlimit (0.0f, 1.0f, value));
        else
            PanelParameters::setPlain (processor.parameters, "delayGain", juce::jlimit (0.0f, 1.0f, value));
    };
    miniDelaySlider.onNoteChange = [this] (int index)
    {
        // The note index is written as the plain delay time. The panel's combo takes id index + 1
        // without notification, so it does not write back.
        PanelParameters::setPlain (processor.parameters, "delayTime", (float) index);
        reverbPanel.delayPanel.noteCombo.setSelectedId (index + 1, juce::dontSendNotification);
    };
    miniDelayAutoButton.onClick = [this] { toggleMiniDelayMode(); };
    tooltipWindow.setLookAndFeel (&tooltipLook);

    // The ten mini widgets are added hidden, above all earlier children.
    for (auto* widget : miniWidgets())
        addChildComponent (widget);
}

std::array<juce::Component*, 10> ScalableContent::miniWidgets()
{
    return { &miniPresetCombo, &miniSaveButton, &miniReverbCombo, &miniReverbIndicator, &miniDelaySlider,
             &miniDelayAutoButton, &tapeStopButton, &djFxEffectButton, &djFxPresetCombo, &tempoLabel };
}

void ScalableContent::toggleMiniDelayMode()
{
    miniDelayAuto = ! miniDelayAuto;
    // The processor's auto mode changes together with the flag, so the slider and the delay stay
    // in step.
    DelayPanelComponent::setAutoMode (processor, miniDelayAuto);
    showMiniDelayMode();
}

void ScalableContent::showMiniDelayMode()
{
    // The AUTO button's colour marks the current mode; the slider then shows the processor's value
    // for that mode.
    miniDelayAutoButton.setColour (juce::TextButton::buttonColourId, juce::Colour (miniDelayAuto ? 0xff00aa00 : 0xff333340));
    if (miniDelayAuto)
    {
        miniDelaySlider.setValue (processor.tempoDelay.getAutoSensitivity());
        miniDelaySlider.colour = juce::Colour (0xff00d4ff);
        miniDelaySlider.setTooltip (juce::String::fromUTF8 ("\xc4\x90\xe1\xbb\x99 nh\xe1\xba\xa1y delay t\xe1\xbb\xb1 \xc4\x91\xe1\xbb\x99ng"));
    }
    else
    {
        miniDelaySlider.setValue (processor.tempoDelay.getCurrentLevel());
        miniDelaySlider.colour = juce::Colour (0xffff8800);
        miniDelaySlider.setTooltip (juce::String::fromUTF8 ("\xc3\x82m l\xc6\xb0\xe1\xbb\xa3ng delay"));
    }
    miniDelaySlider.repaint();
}

void ScalableContent::onMiniSaveClicked()
{
    // The dialog is asynchronous, so the list mirrored next does not yet hold the preset being
    // saved.
    controlPanel.showSavePresetDialog();
    mirrorUserPresets();
}

void ScalableContent::mirrorUserPresets()
{
    // Quietly: a queued change would reload the selected preset over the user's edits.
    miniPresetCombo.clear (juce::dontSendNotification);
    auto& source = controlPanel.presetCombo;
    for (int i = 0; i < source.getNumItems(); ++i)
    {
        const auto text = source.getItemText (i);
        const auto id = source.getItemId (i);
        // Entries without text or with id 0, such as separators and headings, are not copied, so
        // the mini list holds only items that can be selected.
        if (text.isNotEmpty() && id != 0)
            miniPresetCombo.addItem (text, id);
    }
    // The ids are the same, so the selection carries over by id; a selected id that was skipped
    // leaves nothing selected.
    miniPresetCombo.setSelectedId (source.getSelectedId(), juce::dontSendNotification);
}

void ScalableContent::mirrorReverbPresets()
{
    // Cleared quietly, like the user list, so the rebuild fires no onChange and selects no preset
    // in the reverb panel.
    miniReverbCombo.clear (juce::dontSendNotification);
    auto& source = reverbPanel.presetCombo;
    for (int i = 0; i < source.getNumItems(); ++i)
    {
        const auto text = source.getItemText (i);
        const auto id = source.getItemId (i);
        if (text.isNotEmpty() && id != 0)
            miniReverbCombo.addItem (text, id);
    }
    miniReverbCombo.setSelectedId (source.getSelectedId(), juce::dontSendNotification);
}
