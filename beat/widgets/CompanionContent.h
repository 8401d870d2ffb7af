// What the companions' editor contents share: the header logo (or the product word when the
// picture is missing), the About box that a click on the logo opens, the dark layer under it,
// and the companions' look for every widget below the content. Each content runs its editor's
// one refresh timer.
#pragma once

#include "beat/widgets/CompanionAboutDialog.h"
#include "beat/widgets/CompanionLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class CompanionContent : public juce::Component,
                         public juce::Timer
{
public:
    CompanionContent (CompanionAboutDialog::Texts aboutTexts, juce::Colour productWordColour,
                      const CompanionPictureSource* pictures);
    ~CompanionContent() override;

    void mouseUp (const juce::MouseEvent&) override;
    void openAboutDialog();
    void closeAboutDialog();

    bool isAboutOpen() const noexcept { return aboutOpen; }
    CompanionAboutDialog* getAboutDialog() const noexcept { return aboutDialog.get(); }
    juce::Rectangle<float> getLogoBounds() const noexcept { return logoBounds; }

    /** The contents' refresh timer: meters, read-outs and the host's values, every 33 ms; at
        rest (after framesBeforeResting ticks in which nothing moved) every 66 ms, until
        something moves again. */
    static constexpr int refreshIntervalMs = 33;
    static constexpr int restingIntervalMs = 66;
    static constexpr int framesBeforeResting = 15;

    /** One refresh tick; each widget repaints only when what it shows changed. True when a
        meter, a read-out or a panel moved. */
    virtual bool refresh() = 0;

    /** Called on each refresh tick with the timer's interval: the frame's watch for a hidden
        window checks on these ticks instead of running a timer of its own. */
    std::function<void (int intervalMs)> onRefreshTick;

    /** The refresh timer: one tick, then the pace that suits what moved. */
    void timerCallback() override;

protected:
    /** Paints the header: the logo fitted in its bounds, or the product word. */
    void paintHeader (juce::Graphics& g);
    /** Darkens the whole content while the About box is open. */
    void paintAboutLayer (juce::Graphics& g);

    juce::Image logo;
    juce::Image banner;

private:
    const CompanionAboutDialog::Texts aboutTexts;
    const juce::Colour productWordColour;
    CompanionLookAndFeel lookAndFeel;
    juce::Rectangle<float> logoBounds;
    std::unique_ptr<CompanionAboutDialog> aboutDialog;
    bool aboutOpen = false;
    int framesWithoutMovement = 0;
};
