// Reverb panel: bindings, the mono / stereo rule, the preset list and the layout.
#include "vocal/panels/ReverbPanelComponent.h"

#include "vocal/editor/MelisornLook.h"
#include "vocal/editor/OutsideText.h"
#include "vocal/panels/PanelParameters.h"
#include "vocal/processor/OrbelinProcessor.h"
#include "vocal/processor/language/LanguageTable.h"
#include "vocal/processor/reverb/ReverbPresets.h"

namespace
{
const juce::String xmlExtension (".xml");

void drawBox (juce::Graphics& g, juce::Rectangle<float> box)
{
    g.setColour (juce::Colour (0xff1a1a1e));
    g.fillRoundedRectangle (box, 8.0f);
    g.setColour (juce::Colour (0xff252529));
    const auto outline = box.reduced (0.5f);
    g.drawRoundedRectangle (outline.withSize (juce::jmax (0.0f, outline.getWidth()), juce::jmax (0.0f, outline.getHeight())),
                            8.0f, 1.0f);
}
} // namespace

ReverbPanelComponent::ReverbPanelComponent (OrbelinProcessor& owner)
    : processor (owner),
      reverbMeter (owner),
      audioOutputMeter (owner),
      delayPanel (owner)
{
    reverbToggle.setState (processor.reverbEnabled.load());

    // The ranges are set here, before any setDisplayValue call, because setDisplayValue holds each
    // value within its knob's own minimum and maximum.
    gainKnob.minimum = -18.0f; gainKnob.maximum = 18.0f; gainKnob.defaultValue = 0.0f; gainKnob.value = 0.0f; gainKnob.decimals = 1;
    airKnob.minimum = -18.0f;  airKnob.maximum = 18.0f;  airKnob.defaultValue = 0.0f;  airKnob.value = 0.0f;  airKnob.decimals = 1;
    volumeKnob.minimum = -60.0f; volumeKnob.maximum = 6.0f; volumeKnob.defaultValue = 0.0f; volumeKnob.value = 0.0f; volumeKnob.decimals = 1;

    if (processor.reverb != nullptr)
        bpmSyncToggle.setState (processor.reverb->getParameterValue ("bpmSync") > 0.5f);
    bpmSyncToggle.setMouseCursor (juce::MouseCursor::PointingHandCursor);

    presetCombo.setTextWhenNothingSelected (getLanguageText (62));
    presetCombo.setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xff1a1f2e));
    presetCombo.setColour (juce::ComboBox::textColourId, juce::Colours::white);
    presetCombo.setColour (juce::ComboBox::outlineColourId, juce::Colour (0xff2a3142));
    presetCombo.setColour (juce::ComboBox::arrowColourId, juce::Colour (0xff00d4ff));
    refreshButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff2a5298));
    refreshButton.setColour (juce::TextButton::textColourOnId, juce::Colours::white);

    // The switch writes the flag the audio thread reads; the host parameter stays as it is.
    reverbToggle.onToggle = [this] (bool on) { processor.reverbEnabled.exchange (on); };

    gainKnob.onValueChange = [this] (float db)
    {
        // The pre-compressor's gain is held to ±24 dB, wider than the knob's ±18 dB, while the
        // gate's reference gets the knob's value unchanged.
        processor.preCompressor.setInputGain (juce::jlimit (-24.0f, 24.0f, db));
        processor.noiseGate.setReferenceGain (db);
    };
    airKnob.onValueChange = [this] (float db)
    {
        processor.matchEq.setBrightness (db);
        processor.displayedBrightness.exchange (db);
    };
    // VOLUME maps -60..6 dB linearly onto the normalised 0..1 range: -60 dB gives 0, 0 dB gives
    // 60/66 ≈ 0.909 and 6 dB gives 1. setReverbParameter clamps anything outside.
    volumeKnob.onValueChange = [this] (float db) { setReverbParameter ("masterVolume", (db + 60.0f) / 66.0f); };
    bpmSyncToggle.onChange = [this] (bool on) { setReverbParameter ("bpmSync", on ? 1.0f : 0.0f); };

    presetCombo.onChange = [this]
    {
        const auto index = presetCombo.getSelectedItemIndex();
        if (index >= 0 && index < presetFileNames.size())
            selectReverbPreset (presetFileNames[index]);
    };
    refreshButton.onClick = [this] { refreshReverbPresetList(); };

    for (auto* child : std::initializer_list<juce::Component*> { &reverbToggle, &gainKnob, &airKnob, &volumeKnob, &bpmSyncToggle,
                                                                  &presetCombo, &refreshButton, &reverbMeter, &audioOutputMeter,
                                                                  &delayPanel })
        addAndMakeVisible (child);
    // The panel draws the meters' captions, wider than the meters themselves.
    reverbMeter.showsLabel = false;
    audioOutputMeter.showsLabel = false;

    // Only the appliedFromService outcome counts as coming from the service; every other outcome
    // still clears the pending entry in presetFinished.
    processor.reverbPresetFinishedCallback = [this] (const juce::String& name, ReverbPresetDownloader::Outcome outcome)
    {
        presetFinished (name, outcome == ReverbPresetDownloader::Outcome::appliedFromService);
    };

    // The embedded list shows at once; the service's catalogue, asked for when the editor's
    // window opens, replaces it when it arrives.
    fillBuiltInReverbPresets();

    if (processor.reverb != nullptr)
        volumeKnob.setDisplayValue (processor.reverb->getParameterValue ("masterVolume"));

    // Right from the first paint, which may come before the first tick.
    stereo = readStereo();
    updateEnablement();
}

// The catalogue fetches are shut down first. The processor's callback is then cleared so that it
// no longer holds a function capturing this panel.
ReverbPanelComponent::~ReverbPanelComponent()
{
    catalogueFetches.shutdown();
    processor.reverbPresetFinishedCallback = nullptr;
}

//==============================================================================
bool ReverbPanelComponent::readStereo() const
{
    return processor.playsStereo.load();
}

// With VOLUME placed at x 350 by resized, this strip runs from x 28 to 342, just short of the
// knob, across the panel's bottom 21 pixels.
juce::Rectangle<int> ReverbPanelComponent::monoWarningArea() const
{
    // Ends before the VOLUME knob, whose read-out shares its row.
    return { 28, getHeight() - 21, 314, 20 };
}

// Nothing happens without a reverb or for an unknown id. Otherwise the clamped value is set and
// listeners are told the value read back from the parameter.
void ReverbPanelComponent::setReverbParameter (const juce::String& id, float normalisedValue)
{
    if (processor.reverb == nullptr)
        return;

    if (auto* parameter = processor.reverb->parameters.getParameter (id))
    {
        parameter->setValue (juce::jlimit (0.0f, 1.0f, normalisedValue));
        parameter->sendValueChangedMessageToListeners (parameter->getValue());
    }
}

void ReverbPanelComponent::syncFromProcessor()
{
    // Transitions are found by comparing with the previous read. Going stereo to mono, the reverb
    // and delay states are saved and both are switched off. Going back, only those that were on
    // are restored. For example, reverb on and delay off before mono gives reverb on and delay off
    // again afterwards.
    const auto wasStereo = stereo;
    stereo = readStereo();
    auto& tree = processor.parameters;

    // Nothing else repaints the warning's row: it would keep what the last paint showed.
    if (stereo != wasStereo)
        repaint (monoWarningArea());

    if (wasStereo && ! stereo)
    {
        savedReverbOn = processor.reverbEnabled.load();
        savedDelayOn = processor.tempoDelay.isEnabled();
        processor.reverbEnabled.exchange (false);
        PanelParameters::setSwitch (tree, "delayEnabled", false);
    }
    else if (! wasStereo && stereo)
    {
        if (savedReverbOn)
            processor.reverbEnabled.exchange (true);
        if (savedDelayOn)
            PanelParameters::setSwitch (tree, "delayEnabled", true);
        updateEnablement();
    }

    // Apart from transitions, a reverb or delay switched on while mono is forced off again at
    // every sync, so the toggle never shows on for a mono track.
    auto reverbOn = processor.reverbEnabled.load();
    if (reverbOn && ! stereo)
    {
        processor.reverbEnabled.exchange (false);
        reverbOn = false;
    }
    reverbToggle.setState (reverbOn);

    if (! stereo && processor.tempoDelay.isEnabled())
        PanelParameters::setSwitch (tree, "delayEnabled", false);

    // The gate's reference level belongs to the chain's own settings; the knob only shows the
    // pre-compressor's input gain.
    gainKnob.setDisplayValue (processor.preCompressor.getSettings().inputGainDb);
    airKnob.setDisplayValue (processor.displayedBrightness.load());

    if (processor.reverb != nullptr)
    {
        volumeKnob.setDisplayValue (processor.reverb->getParameterValue ("masterVolume"));
        bpmSyncToggle.setState (processor.reverb->getParameterValue ("bpmSync") > 0.5f);
    }

    delayPanel.syncFromProcessor();
}

// GAIN and AIR act on the chain before the reverb, so they stay enabled on a mono track as well.
void ReverbPanelComponent::updateEnablement()
{
    const auto e = stereo;
    reverbToggle.setEnabled (e);
    volumeKnob.setKnobEnabled (e);
    bpmSyncToggle.setToggleEnabled (e);
    presetCombo.setEnabled (e);
    refreshButton.setEnabled (e);
    gainKnob.setKnobEnabled (true);
    airKnob.setKnobEnabled (true);
    delayPanel.setControlsEnabled (e);
}

bool ReverbPanelComponent::tick()
{
    // Each tick result is stored first so that all three ticks run every time; chaining the calls
    // with || would skip the later ones as soon as one returned true.
    const auto reverbMoved = reverbMeter.tick();
    const auto outputMoved = audioOutputMeter.tick();
    const auto delayChanged = delayPanel.tick();
    return reverbMoved || outputMoved || delayChanged;
}

//==============================================================================
void ReverbPanelComponent::refreshReverbPresetList()
{
    // Each call takes a new request number, and catalogueArrived lets only the newest one fill the
    // list. The SafePointer covers an answer that arrives after the panel is gone.
    const auto request = ++catalogueRequests;
    juce::Component::SafePointer<ReverbPanelComponent> safe (this);

    catalogueFetches.run ([safe, request] (const veltrane::platform::CancellationSource& cancellation)
    {
        veltrane::platform::HttpRequest get;
        get.url = veltrane::platform::serviceUrl (juce::String (ReverbPresetDownloader::presetFolderPath) + catalogueFileName);
        get.connectTimeoutMs = ReverbPresetDownloader::connectTimeoutMs;
        get.maxRedirects = ReverbPresetDownloader::maxRedirects;
        get.maxBodyBytes = maxCatalogueBytes;

        // This runs on a worker thread. A failed request gives an empty body, which later brings
        // back the built-in list.
        const auto response = veltrane::platform::ServiceClient::send (get, cancellation);
        // A catalogue that is not valid UTF-8 names no file: the built-in list is shown instead.
        const auto body = response.succeeded() ? response.bodyAsValidText().value_or (juce::String()) : juce::String();

        // A cancelled fetch posts nothing back to the message thread.
        if (cancellation.isCancelled())
            return;

        juce::MessageManager::callAsync ([safe, request, body]
                                         {
                                             // getComponent returns null once the panel has been
                                             // deleted, so the answer is dropped.
                                             if (auto* panel = safe.getComponent())
                                                 panel->catalogueArrived (request, body);
                                         });
    });
}

void ReverbPanelComponent::catalogueArrived (int request, const juce::String& body)
{
    // catalogueAnswers keeps the highest request answered, which ends isFetchingCatalogue. With
    // two quick refreshes, the answer to request 1 raises it to 1 but is dropped; the answer to
    // request 2 raises it to 2 and fills the list.
    catalogueAnswers = juce::jmax (catalogueAnswers, request);

    // An answer to an older request than the latest one is dropped.
    if (request != catalogueRequests)
        return;

    // An empty body covers a failed request, text that is not valid UTF-8 and an empty catalogue;
    // each of them shows the built-in list.
    if (body.isNotEmpty())
    {
        parseReverbPresetIni (body);
        builtInPresetsShown = false;
    }
    else
    {
        fillBuiltInReverbPresets();
    }

    if (onPresetListChanged)
        onPresetListChanged();
}

void ReverbPanelComponent::parseReverbPresetIni (const juce::String& catalogue)
{
    // Both lists are cleared together, because presetCombo's item index must stay equal to the
    // file name's position.
    presetFileNames.clear();
    presetCombo.clear (juce::sendNotificationAsync);

    // Only lines inside a "[Presets]" section count, and any other section header ends it. For
    // example, "[Presets]", "Hall.xml", "; note", "[Other]", "Room.xml" lists only Hall.xml, shown
    // as "Hall" with item id 1.
    bool inPresets = false;
    for (auto line : juce::StringArray::fromLines (catalogue))
    {
        line = line.trim();
        if (line.isEmpty() || line.startsWith (";") || line.startsWith ("#"))
            continue;

        if (line.startsWith ("[") && line.endsWith ("]"))
        {
            inPresets = (line == "[Presets]");
            continue;
        }

        if (! inPresets || ! line.endsWith (xmlExtension))
            continue;

        presetFileNames.add (line);
        const auto displayName = line.dropLastCharacters (xmlExtension.length());
        // An empty display name would put the items out of step with the file names: the item
        // keeps its place under a stand-in text instead.
        presetCombo.addItem (OutsideText::bounded (displayName.isNotEmpty() ? displayName : line, OutsideText::name),
                             presetFileNames.size());
    }

    if (presetFileNames.isEmpty())
        if (const auto none = getLanguageText (63); none.isNotEmpty())
            presetCombo.addItem (none, 1);
}

juce::Rectangle<float> ReverbPanelComponent::reverbMeterCaptionArea() const
{
    // The caption starts at the meter's left edge and reaches 4 px short of the BPM toggle, but is
    // never narrower than the meter. With the meter at x 4..20 and the toggle at x 124, it is 116
    // px wide.
    const auto m = reverbMeter.getBounds().toFloat();
    const auto right = juce::jmax (m.getRight(), (float) bpmSyncToggle.getX() - 4.0f);
    return { m.getX(), m.getY(), right - m.getX(), LevelMeter::labelHeight (m.getHeight()) };
}

juce::Rectangle<float> ReverbPanelComponent::outputMeterCaptionArea() const
{
    // The caption ends at the meter's right edge and reaches at least 56 px to the left, but never
    // past the panel's left edge. For a meter at 1180..1196 it spans x 1140..1196.
    const auto m = audioOutputMeter.getBounds().toFloat();
    const auto left = juce::jmax (0.0f, juce::jmin (m.getX(), m.getRight() - 56.0f));
    return { left, m.getY(), m.getRight() - left, LevelMeter::labelHeight (m.getHeight()) };
}

void ReverbPanelComponent::paintOverChildren (juce::Graphics& g)
{
    // Drawn over the children because the constructor turned off the meters' own labels.
    g.setColour (juce::Colours::white);
    if (reverbMeter.isVisible())
        MelisornLook::drawText (g, getLanguageText (reverbMeter.getLabelMessage()), reverbMeterCaptionArea(), 9.0f, false,
                                juce::Justification::centredLeft);
    if (audioOutputMeter.isVisible())
        MelisornLook::drawText (g, getLanguageText (audioOutputMeter.getLabelMessage()), outputMeterCaptionArea(), 9.0f, false,
                                juce::Justification::centredRight);
}

void ReverbPanelComponent::applyLanguageTexts()
{
    presetCombo.setTextWhenNothingSelected (getLanguageText (62));

    if (presetFileNames.isEmpty() && presetCombo.getNumItems() == 1)
    {
        presetCombo.changeItemText (presetCombo.getItemId (0), getLanguageText (63));
        if (onPresetListChanged)
            onPresetListChanged();
    }
    presetCombo.repaint();
}

void ReverbPanelComponent::fillBuiltInReverbPresets()
{
    presetFileNames.clear();
    presetCombo.clear (juce::sendNotificationAsync);

    int id = 1;
    // Rows whose embedded resource is missing or empty are skipped. Ids run from 1 over the rows
    // shown, so each combo index still matches presetFileNames.
    for (const auto& row : builtInReverbPresets)
    {
        int size = 0;
        if (findReverbPresetResource (row.resourceName, size) == nullptr || size < 1)
            continue;

        presetFileNames.add (row.fileName);
        presetCombo.addItem (row.displayName, id++);
    }

    if (presetFileNames.isEmpty())
        if (const auto none = getLanguageText (63); none.isNotEmpty())
            presetCombo.addItem (none, 1);

    // The flag is set even when no built-in preset was found, so later selections go to the
    // embedded copies.
    builtInPresetsShown = true;
}

void ReverbPanelComponent::selectReverbPreset (const juce::String& fileName)
{
    if (processor.reverb == nullptr)
        return;

    if (builtInPresetsShown)
    {
        loadBuiltInReverbPreset (fileName);
        return;
    }

    // The downloader asks for the name with ".xml" added, so "Room.xml.xml" fetches that file.
    const auto presetName = fileName.endsWith (xmlExtension) ? fileName.dropLastCharacters (xmlExtension.length()) : fileName;
    // presetFinished ignores completions for names not recorded here. A name chosen twice is
    // recorded twice, and each completion removes one entry.
    pendingDownloads.add (presetName);
    processor.loadReverbPreset (presetName);
}

void ReverbPanelComponent::presetFinished (const juce::String& presetName, bool fromService)
{
    const auto index = pendingDownloads.indexOf (presetName);
    if (index < 0)
        return;

    pendingDownloads.remove (index);
    // Telemetry counts only presets applied from the service, with ".xml" put back on the name.
    if (fromService)
        processor.telemetry.trackPresetUsage ("reverb:" + presetName + xmlExtension);
}

bool ReverbPanelComponent::loadBuiltInReverbPreset (const juce::String& fileName)
{
    if (processor.reverb == nullptr)
        return false;

    int size = 0;
    // The resource is checked first, so a preset without an embedded copy returns false before
    // anything is applied to the reverb.
    if (findReverbPresetResource (reverbPresetResourceName (fileName).toRawUTF8(), size) == nullptr || size < 1)
        return false;

    return applyReverbPreset (*processor.reverb, embeddedReverbPresetText (fileName), ReverbPresetLoad::keepTail);
}

//==============================================================================
void ReverbPanelComponent::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();

    // The left box is 440 px wide, the middle one runs from x 448 to w - 258, and the right one is
    // the last 250 px. With w = 1200 the middle box spans 448..942 and the right one 950..1200.
    drawBox (g, { 0.0f, 0.0f, 440.0f, (float) h });

    g.setColour (juce::Colours::white);
    MelisornLook::drawText (g, getLanguageText (112), juce::Rectangle<int> (24, h - 42, 100, 16).toFloat(), 11.0f, true);

    if (! stereo)
    {
        g.setColour (juce::Colour (0xffffcc00));
        MelisornLook::drawText (g, getLanguageText (65), monoWarningArea().toFloat(), 12.0f, true, juce::Justification::left);
    }

    drawBox (g, { 448.0f, 0.0f, (float) (w - 706), (float) h });
    drawBox (g, { (float) (w - 250), 0.0f, 250.0f, (float) h });

    g.setColour (juce::Colour (0xff6f6fee));
    MelisornLook::drawText (g, getLanguageText (113), juce::Rectangle<int> (w - 250, h - fineTuneCaptionHeight, 235, 16).toFloat(),
                            11.0f, true);
}

void ReverbPanelComponent::resized()
{
    const auto w = getWidth(), h = getHeight();

    // GAIN and AIR stand above the box's caption, with their read-outs clear of it.
    const auto knobsBottom = h - fineTuneCaptionHeight - 1;
    // The knob size s stays within 66..112 and leaves 24 px below for the read-out. With h = 150:
    // knobsBottom is 134, s is 107 and knobY is 3. With h = 200: s is 112 and knobY is 3 + 45 / 2
    // = 25.
    const auto s = juce::jmax (66, juce::jmin (112, knobsBottom - 3 - 24));
    const auto knobY = 3 + juce::jmax (0, knobsBottom - 3 - (s + 24)) / 2;

    reverbMeter.setBounds (4, 4, 16, h - 8);
    reverbToggle.setBounds (28, (h - 50) / 2 - 10, 92, 50);
    bpmSyncToggle.setBounds (124, 25, 190, 30);
    // The preset list and the refresh button wide enough for the longest translations.
    presetCombo.setBounds (124, 72, 132, 24);
    refreshButton.setBounds (260, 72, 84, 24);
    volumeKnob.setBounds (350, (h - 114) / 2 + 5, 84, 114);
    delayPanel.setBounds (456, 8, w - 712, h - 6);
    audioOutputMeter.setBounds (w - 20, 4, 16, h - 8);
    // GAIN's right edge is w - 143 whatever s is, and AIR starts at w - 123, so a 20 px gap always
    // separates the two knobs.
    gainKnob.setBounds (w + 107 - s - 250, knobY, s, s + 24);
    airKnob.setBounds (w - 123, knobY, s, s + 24);
}
