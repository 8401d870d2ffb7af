// The box of one tour step: step number, title, description in one or two columns, a hint line,
// the back / forward / skip buttons and the tour's language switch. Centred in the editor, or
// attached as a band above or below the highlighted controls.
#pragma once

#include "TutorialWidgets.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <utility>

namespace melisorn
{
/** Left and right column of a step description: one column up to 119 characters; a longer text
    splits at a line break near its middle, else after a sentence end near the middle, else at a
    space just after it. Without any of them the text stays in one column. */
std::pair<juce::String, juce::String> splitDescription (const juce::String& description);

class TutorialPopupBox : public juce::Component
{
public:
    static constexpr int oneColumnLimit = 119;

    enum Side : int
    {
        centred = 0,
        below = 1,
        above = 2
    };

    TutorialPopupBox();

    /** The step to show; the owner sets `side` first and the bounds afterwards. Texts longer than
        the box shows are kept cut (OutsideText: a title or hint, a page). */
    void setContent (const juce::String& title, const juce::String& description, const juce::String& action,
                     int stepIndex, int stepCount, bool isLastStep);

    void paint (juce::Graphics& g) override;
    void resized() override;

    std::function<void()> onNext;
    std::function<void()> onBack;
    std::function<void()> onClose;
    std::function<void (bool)> onLanguageChanged;

    int side = centred;
    juce::String title, description, action;
    int stepIndex = 0;
    int stepCount = 1;

    LanguageToggleButton languageToggle;
    juce::TextButton backButton { "<" };
    juce::TextButton nextButton;
    juce::TextButton skipButton;

private:
    int sizeBonus() const;
    void paintCentred (juce::Graphics& g, const std::pair<juce::String, juce::String>& columns);
    void paintAttached (juce::Graphics& g, const std::pair<juce::String, juce::String>& columns);
};

} // namespace melisorn
