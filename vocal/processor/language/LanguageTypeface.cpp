// The font family preferred for each interface language, checked against the installed fonts.
// A family is listed only when its regular face, and its bold face where it has one, hold every
// character of the language's texts: JUCE takes the bold face of a family whenever it exists,
// so a bold face without the script (FreeSans Bold has no Bengali) would draw boxes.
#include "vocal/processor/language/LanguageTypeface.h"

#include <juce_graphics/juce_graphics.h>

namespace
{
// A face that covers every script (bitmap-like, but never shows boxes): the last resort.
constexpr const char* everyScript = "Unifont";
} // namespace

juce::StringArray preferredTypefaceFamilies (const juce::String& englishName)
{
    juce::StringArray families;

    if (englishName == "Japanese")
        families = { "IPAGothic", "IPAPGothic" };
    else if (englishName == "Korean")
        families = { "NanumGothic", "NanumBarunGothic" };
    else if (englishName == "ChineseSimplified")
        families = { "AR PL SungtiL GB" };
    else if (englishName == "ChineseTraditional")
        families = { "AR PL Mingti2L Big5" };
    else if (englishName == "Thai")
        families = { "Loma", "Waree", "Garuda" };
    else if (englishName == "Hindi")
        families = { "Lohit Devanagari" };
    else if (englishName == "Bengali")
        families = { "Likhan", "Jamrul", "Ani" };
    else if (englishName == "Arabic" || englishName == "Persian")
        families = { "DejaVu Sans" }; // with the joining forms and mark positions shaping needs
    else
        // Latin (Vietnamese included) and Cyrillic.
        families = { "DejaVu Sans", "FreeSans" };

    families.add (everyScript);
    return families;
}

juce::String chooseTypefaceFamily (const juce::String& englishName, const juce::StringArray& installedFamilies)
{
    for (auto& family : preferredTypefaceFamilies (englishName))
        if (installedFamilies.contains (family))
            return family;

    return {};
}

namespace
{
const juce::StringArray& installedFamilies()
{
    static const auto installed = juce::Font::findAllTypefaceNames();
    return installed;
}
} // namespace

juce::String typefaceFamilyForLanguage (const juce::String& englishName)
{
    return chooseTypefaceFamily (englishName, installedFamilies());
}

juce::StringArray installedTypefaceFamilies (const juce::String& englishName)
{
    juce::StringArray families;
    for (auto& family : preferredTypefaceFamilies (englishName))
        if (installedFamilies().contains (family))
            families.add (family);
    return families;
}
