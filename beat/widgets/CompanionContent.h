// What the companions' editor contents share: the header logo (or the product word when the
// picture is missing), the About box that a click on the logo opens, the dark layer under it,
// and the companions' look for every widget below the content.
#pragma once

#include "beat/widgets/CompanionAboutDialog.h"
#include "beat/widgets/CompanionLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class CompanionContent : public juce::Component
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
};
