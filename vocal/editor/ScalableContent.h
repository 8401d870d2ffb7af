// The whole user interface of the Melisorn editor: one component that owns every panel, widget
// and overlay, lays them out in fixed design units (1100 x 360 normal, 1100 x 830 expanded,
// 222 x 337 mini) and is drawn by the editor through a uniform scale. It mirrors the processor
// into its widgets on the editor's ticks and never observes the processor otherwise; widgets
// repaint only what changed, so an editor at rest paints nothing.
#pragma once

#include "AboutDialog.h"
#include "ControlPanelComponent.h"
#include "DJFXButton.h"
#include "DropZoneComponent.h"
#include "ExpandButton.h"
#include "MelisornLook.h"
#include "MiniDelaySlider.h"
#include "MiniReverbStepIndicator.h"
#include "RedTooltipLookAndFeel.h"
#include "RecordPanelComponent.h"
#include "ReferenceTabbedPanel.h"
#include "StatusBarComponent.h"
#include "platform/ServiceClient.h"
#include "platform/TooltipPolling.h"
#include "vocal/panels/CompressorPanelComponent.h"
#include "vocal/panels/DeEsserPanelComponent.h"
#include "vocal/panels/EQPanelComponent.h"
#include "vocal/panels/GrossBeatPanelComponent.h"
#include "vocal/panels/NoiseGatePanelNewComponent.h"
#include "vocal/panels/ReverbPanelComponent.h"
#include "vocal/processor/language/LanguageComboBox.h"
#include "vocal/services/ui/InteractiveTutorial.h"
#include "vocal/services/ui/NewsAnnouncementOverlay.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>

class OrbelinProcessor;

class ScalableContent : public juce::Component
{
public:
    static constexpr int designWidth = 1100;
    static constexpr int normalHeight = 360;
    static constexpr int expandedHeight = 830;
    static constexpr int miniWidth = 222;
    static constexpr int miniHeight = 337;

    explicit ScalableContent (OrbelinProcessor& processor);
    ~ScalableContent() override;

    /** Lies over the header: carries its tooltip and hands its clicks to the content. */
    class LogoTooltipOverlay : public juce::Component,
                               public juce::SettableTooltipClient
    {
    public:
        void mouseUp (const juce::MouseEvent& event) override;
        void mouseDoubleClick (const juce::MouseEvent& event) override;
    };

    //==============================================================================
    // Members in construction order; the editor and the tests reach the widgets directly.
    std::function<void (bool)> onExpandedChanged;
    std::function<void()> onLogoClicked;
    std::function<void (bool)> onMiniChanged;

    juce::Image logoImage;
    juce::Rectangle<float> logoBounds;
    LogoTooltipOverlay logoOverlay;

    OrbelinProcessor& processor;
    MelisornLook look;
    LanguageComboBox languageSelector;
    ReferenceTabbedPanel referencePanel;
    DropZoneComponent dropZone { "YOUR VOCAL", "Drop or Record" };
    RecordPanelComponent recordPanel;
    ControlPanelComponent controlPanel;
    NoiseGatePanelNewComponent noiseGatePanel;
    EQPanelComponent eqPanel;
    DeEsserPanelComponent deEsserPanel;
    CompressorPanelComponent compressorPanel;
    GrossBeatPanelComponent beatGatePanel;
    ReverbPanelComponent reverbPanel;
    StatusBarComponent statusBar;
    /** The news announcement overlay (hidden until a news item is shown). */
    std::unique_ptr<melisorn::NewsAnnouncementOverlay> newsOverlay;
    std::shared_ptr<std::atomic<bool>> aliveFlag;
    ExpandButton expandButton;

    juce::ComboBox miniPresetCombo;
    juce::TextButton miniSaveButton { "SAVE" };
    juce::ComboBox miniReverbCombo;
    MiniReverbStepIndicator miniReverbIndicator;
    MiniDelaySlider miniDelaySlider;
    juce::TextButton miniDelayAutoButton { "AUTO" };
    bool miniDelayAuto = false;
    DJFXButton tapeStopButton { DJFXButton::tapeStop };
    DJFXButton djFxEffectButton { DJFXButton::effect };
    juce::ComboBox djFxPresetCombo;
    juce::Label tempoLabel;

    melisorn::InteractiveTutorial tutorial;
    melisorn::TutorialButton tutorialButton;
    RedTooltipLookAndFeel tooltipLook;
    juce::TooltipWindow tooltipWindow { this, 400 };
    /** The tooltip window polls only while the mouse is over the content. */
    veltrane::platform::TooltipsWhileHovered tooltipPolling { tooltipWindow, *this };
    int languageListenerId = -1;

    //==============================================================================
    bool isExpanded() const noexcept { return expanded; }
    bool isMini() const noexcept { return mini; }
    bool isLogoClickPending() const noexcept { return pendingLogoClick; }

    /** Switches the expanded layout; a call that changes nothing does nothing. */
    void setExpandedMode (bool shouldBeExpanded);
    /** Switches the mini layout; leaving it returns to the normal or expanded layout as before. */
    void setMiniMode (bool shouldBeMini);

    /** Copies the processor's state into every widget and panel, without notifying anybody. */
    void refreshFromProcessor();

    /** What moves between two refreshes, every 33 ms: the meters, the busy glow, a take's
        animation, the DJ buttons; and the tooltips' polling follows the mouse. True when any of
        it moved. */
    bool refreshFrame();

    /** Sets the texts that come from the language table. */
    void applyLanguageTexts();

    /** The user-preset list and its selection from the control panel into the mini list. */
    void mirrorUserPresets();

    /** The mini AUTO button: flips the mini slider between the delay's level and its auto
        sensitivity, and the delay's own auto mode with it. */
    void toggleMiniDelayMode();
    /** The mini slider, its colour and tooltip and the AUTO button for the current mini delay mode. */
    void showMiniDelayMode();
    /** The mini SAVE button: opens the save dialog (asynchronous) and mirrors the list as it is. */
    void onMiniSaveClicked();

    /** The tutorial button's action. */
    void startTutorial();

    /** Asks the service for the news and for the reverb presets' catalogue, on threads of their
        own; only the first call asks. The editor calls it when its window first opens: a host
        may make an editor only to learn that there is one, and delete it unseen. */
    void requestOnlineContent();

    /** The background news check (cancelled and joined when the content goes). */
    void checkNews (const veltrane::platform::CancellationSource& cancellation);

    /** Shows an announcement over the whole content (message thread; nothing once the content
        is going). */
    void showNewsItem (const melisorn::NewsItem& item);

    /** The stand-in title drawn while there is no logo image. */
    static constexpr const char* fallbackTitle = "MELISORN";
    /** How long a single click on the logo waits for a second one before it opens the About box. */
    static constexpr int logoClickDelayMs = 300;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseUp (const juce::MouseEvent& event) override;
    void mouseDoubleClick (const juce::MouseEvent& event) override;

private:
    void layoutWide();
    void layoutMini();
    void registerTutorialTargets();
    void configureMiniWidgets();
    void bringMiniWidgetsUpToDate();
    void refreshMiniWidgets (bool highlightEachOwnTrigger);
    void mirrorReverbPresets();
    void refreshDjFxAvailability();
    void selectDjFxPresetFromParameter();
    void setRecordPanelForm (bool compact);
    /** The ten widgets of the mini layout, in the order they are added. */
    std::array<juce::Component*, 10> miniWidgets();
    bool isOnLogo (juce::Point<float> point) const;
    /** Waits `delayMs` for the pending logo click, then opens the About box once the click is
        logoClickDelayMs old by its own clock. */
    void armLogoClick (int delayMs);

    bool expanded = false;
    bool mini = false;
    bool pendingLogoClick = false;
    bool onlineContentRequested = false;
    double logoClickStartedMs = 0.0;   // monotonic, when the pending click was released

    // Last in the class: its destructor cancels the news transfer and joins the thread before
    // any member the check could reach goes away.
    veltrane::platform::ServiceTasks newsTasks;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ScalableContent)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScalableContent)
};
