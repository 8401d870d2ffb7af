// The guided tour over the vocal editor: 15 steps, each dimming the editor except the controls it
// is about and showing its page (title, description, hint) in Vietnamese or English. Pages come
// from the vendor's user manual, each fetched the first time its step shows in a language, on
// threads the tour cancels and joins when it goes. Leaving the tour marks it completed.
#pragma once

#include "TutorialPopupBox.h"
#include "TutorialWidgets.h"
#include "platform/ServiceClient.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace melisorn
{
struct TutorialStep
{
    static constexpr int vietnamese = 0;
    static constexpr int english = 1;

    juce::String iniName;
    juce::StringArray targetIds;
    int popupSide = TutorialPopupBox::centred;
    std::array<juce::String, 2> title, description, action;
    /** The page of that language has arrived (or failed, which is not retried). */
    std::array<bool, 2> loaded { false, false };
};

/** Reads a page: "key = value" or "key: value" lines (the first separator splits), keys
    "title", "description" and "action" (any case), into the step's texts of `language`. */
void parseTutorialStep (TutorialStep& step, const juce::String& text, int language);

class InteractiveTutorial : public juce::Component,
                            private juce::Timer
{
public:
    static constexpr const char* completionKey = "tutorialCompletedPro";
    static constexpr const char* manualPath = "/dadazivo/usermanual/PellarinVocal/";
    static constexpr int trackingIntervalMs = 200;
    static constexpr int pageTimeoutMs = 8000;
    static constexpr int popupWidth = 1000;

    /** Hidden until started. */
    InteractiveTutorial();
    ~InteractiveTutorial() override;

    /** The tour's steps in order, the same for every tutorial. */
    static std::vector<TutorialStep> buildSteps();

    /** The ids of the panels that show only in the editor's expanded layout. */
    static bool needsExpandedLayout (const juce::String& targetId);

    /** A component a step may point at, under its id (replaces an earlier one; null is ignored). */
    void registerTarget (const juce::String& id, juce::Component* component);

    /** Starts the tour from its first step: visible, in front, with keyboard focus. */
    void start();

    void showCurrentStep();
    void fetchStep (int stepIndex, int language);
    void presentStep (int stepIndex);
    void positionStep (int stepIndex);
    void layoutCurrentStep();
    /** Hides the tour, clears the highlight and stores the completion mark. */
    void finish();
    static void saveCompletion();

    void next();
    void back();
    void languageChanged (bool vietnamese);

    /** 0 Vietnamese, 1 English: what the popup's switch shows. */
    int getLanguage() const noexcept { return popup.languageToggle.viSelected ? TutorialStep::vietnamese : TutorialStep::english; }
    bool isCurrentIndexValid() const noexcept { return currentIndex >= 0 && currentIndex < (int) visibleSteps.size(); }
    /** Index into `steps` of the current step, or -1. */
    int currentStepIndex() const noexcept { return isCurrentIndexValid() ? visibleSteps[(size_t) currentIndex] : -1; }
    juce::URL pageUrl (int stepIndex, int language) const;

    void resized() override;
    bool hitTest (int x, int y) override;

    std::function<void (bool)> onRequestExpandedLayout;
    int currentIndex = 0;
    std::vector<TutorialStep> steps;   // built once; steps are addressed by their index
    std::vector<int> visibleSteps;
    std::map<juce::String, juce::Component::SafePointer<juce::Component>> targets;
    TutorialHighlightOverlay highlight;
    TutorialPopupBox popup;
    juce::String manualBaseUrl;
    std::shared_ptr<std::atomic<bool>> aliveFlag;

private:
    void timerCallback() override;
    void deliver (int stepIndex, int language, bool succeeded, const juce::String& text);

    // Last: cancelled and joined first, before anything a page download could reach goes.
    veltrane::platform::ServiceTasks pageFetches;

    JUCE_DECLARE_WEAK_REFERENCEABLE (InteractiveTutorial)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InteractiveTutorial)
};

} // namespace melisorn
