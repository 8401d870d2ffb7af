// The font family preferred for each interface language, checked against the installed fonts.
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
        families = { "Loma", "Waree", "Garuda", "FreeSerif" };
    else if (englishName == "Hindi")
        families = { "Lohit Devanagari", "FreeSans" };
    else if (englishName == "Bengali")
        families = { "FreeSans", "Mitra", "Likhan" };
    else
        // Latin (Vietnamese included), Cyrillic, and the unshaped Arabic and Persian letters.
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

juce::String typefaceFamilyForLanguage (const juce::String& englishName)
{
    static const auto installed = juce::Font::findAllTypefaceNames();
    return chooseTypefaceFamily (englishName, installed);
}
