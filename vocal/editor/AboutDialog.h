// The small information box the editor shows over its content when the logo is clicked: the
// plug-in's logo and version on an opaque panel; a click anywhere closes it.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class AboutDialog : public juce::Component
{
public:
    AboutDialog();
    ~AboutDialog() override;

    std::function<void()> onClose;

    /** The panel's fill, fully opaque. */
    static constexpr juce::uint32 backgroundColour = 0xff101820;

    /** "VST Plugin " + the current language's word for version + " 3.1.6". */
    static juce::String versionLine();

    /** Where the logo is drawn in a dialog of the given width (the logo is 330 x 35). */
    static juce::Rectangle<int> logoBounds (int width);

    bool hasLogo() const noexcept { return logo.isValid(); }

    void mouseUp (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;

private:
    juce::Image logo;
    int languageListenerId = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AboutDialog)
};
