// The companions' About box: the suite banner, the suite's and the product's names and version,
// and the maker. Any click on it asks the owner to close it through onClose.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class CompanionAboutDialog : public juce::Component
{
public:
    struct Texts
    {
        juce::String product, subtitle, version;
    };

    static Texts beatTexts();
    static Texts limiterTexts();

    explicit CompanionAboutDialog (Texts texts);

    void paint (juce::Graphics&) override;
    void mouseUp (const juce::MouseEvent&) override;

    std::function<void()> onClose;
    juce::Image logo;   // kept for the owner; the box shows the banner
    juce::Image banner;

    static constexpr const char* makerAddress = "www.veltrane.com";

private:
    const Texts texts;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CompanionAboutDialog)
};
