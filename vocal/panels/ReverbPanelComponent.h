// The reverb panel, the widest section of the vocal editor: the internal reverb's switch, tempo
// sync, preset list and VOLUME on the left, the delay and DJ effects in the middle, and the GAIN
// and AIR knobs (which act on the chain before the reverb) on the right, between two level meters.
// The reverb and the delay need a stereo track: on a mono one (as the host last activated the
// processor) the panel switches them off and disables their controls, and brings them back when
// the track is stereo again.
//
// The preset list never waits for the network: the built-in presets show at once and the
// service's catalogue replaces them when it arrives; preset downloads run on the processor's pool.
#pragma once

#include "vocal/editor/ModernToggle.h"
#include "vocal/panels/DelayPanelComponent.h"
#include "vocal/panels/DelayWidgets.h"
#include "vocal/panels/LevelMeters.h"
#include "vocal/panels/ReverbKnobs.h"
#include "platform/ServiceClient.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class OrbelinProcessor;

class ReverbPanelComponent : public juce::Component
{
public:
    static constexpr const char* catalogueFileName = "preset.ini";
    static constexpr size_t maxCatalogueBytes = 256 * 1024;
    static constexpr float presetDryWetPercent = 35.0f;
    /** The height of the GAIN and AIR box's caption row at the panel's bottom. */
    static constexpr int fineTuneCaptionHeight = 15;

    explicit ReverbPanelComponent (OrbelinProcessor& processor);
    ~ReverbPanelComponent() override;

    /** Mirrors the processor into the widgets and applies the mono / stereo rule. */
    void syncFromProcessor();
    /** One of the editor's refresh ticks (every 33 ms): the two meters and the delay section's
        DJ buttons. True when any of them moved. */
    bool tick();
    /** Enables the reverb and delay controls on a stereo track only; GAIN and AIR always. */
    void updateEnablement();

    /** Asks the service for its catalogue; the list is replaced when the answer arrives (the
        built-in list when there is none). Returns at once. The panel shows the built-in list
        until this is called (by the editor when its window first opens, and by Refresh). */
    void refreshReverbPresetList();
    /** Fills the list from catalogue text ("[Presets]" lines ending in ".xml"). */
    void parseReverbPresetIni (const juce::String& catalogue);
    /** Fills the list with the embedded presets. */
    void fillBuiltInReverbPresets();
    /** Applies one preset by file name: the embedded copy while the built-in list is shown, else
        a download on the processor's pool (the embedded copy when that fails). */
    void selectReverbPreset (const juce::String& fileName);
    /** Applies the embedded copy of a preset on this thread; false when there is none. */
    bool loadBuiltInReverbPreset (const juce::String& fileName);

    /** True while a catalogue request is on its way. */
    bool isFetchingCatalogue() const noexcept { return catalogueRequests > catalogueAnswers; }
    bool areBuiltInPresetsShown() const noexcept { return builtInPresetsShown; }
    bool isStereo() const noexcept { return stereo; }
    const juce::StringArray& getPresetFileNames() const noexcept { return presetFileNames; }

    int getNumPresets() const { return presetCombo.getNumItems(); }
    /** The level the VOLUME knob shows, in dB. */
    float getVolumeDb() const noexcept { return volumeKnob.getValue(); }

    /** The list's language texts again (its placeholder, and the stand-in item of an empty
        list), after a language change. */
    void applyLanguageTexts();

    /** Called after the preset list was refilled (the mini layout mirrors it). */
    std::function<void()> onPresetListChanged;

    void paint (juce::Graphics& g) override;
    /** The meters' captions, over the strip the meters keep free above their bars. */
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;

    /** Where the REV and OUTPUT captions go: from each meter's outer edge inwards, over the free
        corner of the panel beside it (left of the switches, right of the AIR knob's caption). */
    juce::Rectangle<float> reverbMeterCaptionArea() const;
    juce::Rectangle<float> outputMeterCaptionArea() const;

private:
    void catalogueArrived (int request, const juce::String& body);
    void presetFinished (const juce::String& presetName, bool fromService);
    void setReverbParameter (const juce::String& id, float normalisedValue);
    bool readStereo() const;
    /** Where the mono warning is drawn. */
    juce::Rectangle<int> monoWarningArea() const;

    OrbelinProcessor& processor;

public:
    ModernToggle reverbToggle { {} };
    GainAirKnob gainKnob { "GAIN", "dB" };
    GainAirKnob airKnob { "AIR", "dB" };
    ReverbRoundKnob volumeKnob { "VOLUME", "dB" };
    BPMSyncToggle bpmSyncToggle;
    /** The reverb presets (choosing one applies it). */
    juce::ComboBox presetCombo;
    juce::TextButton refreshButton { "Refresh" };
    ReverbOutputMeter reverbMeter;
    AudioOutputMeter audioOutputMeter;

private:
    juce::StringArray presetFileNames;
    juce::StringArray pendingDownloads;
    bool stereo = false;
    bool savedReverbOn = false, savedDelayOn = false;

public:
    DelayPanelComponent delayPanel;

private:
    bool builtInPresetsShown = false;
    int catalogueRequests = 0, catalogueAnswers = 0;
    veltrane::platform::ServiceTasks catalogueFetches;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReverbPanelComponent)
};
