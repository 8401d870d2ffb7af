// Facts about the embedded language texts that several tests check against.
#include "tests/vocal_language/LanguageTestTexts.h"

#include "vocal/processor/language/EmbeddedResources.h"

namespace languagetest
{
// A function-local static, built on first use. Each index plus one is the language's item id in
// the selector: Japanese 3, Korean 4, Hindi 13.
const std::vector<juce::String>& languageNames()
{
    static const std::vector<juce::String> names {
        "English", "Vietnamese", "Japanese", "Korean", "German", "French", "Italian", "Spanish",
        "ChineseSimplified", "Thai", "Malay", "Indonesian", "Hindi", "Russian", "Portuguese",
        "Turkish", "Polish", "Arabic", "Dutch", "Persian", "Bengali", "ChineseTraditional",
        "Filipino", "Ukrainian"
    };
    return names;
}

const std::vector<int>& usedMessageNumbers()
{
    // Ascending. The gaps are numbers that no part of the plug-in reads.
    static const std::vector<int> numbers {
        1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 14, 15, 16, 17, 18, 19, 20, 22, 23, 24, 29, 31,
        62, 63, 65, 90, 91, 92, 93, 94, 95, 109, 112, 113, 115, 117, 118, 119, 120, 121, 124,
        152, 159, 163, 164, 165, 166, 167, 168, 177, 192, 225, 226, 227
    };
    return numbers;
}

// Vietnamese has 270 messages and Arabic 242. Every other name, including one that is not
// registered, gets 243.
int expectedMessageCount (const juce::String& englishName)
{
    if (englishName == "Vietnamese")
        return 270;

    if (englishName == "Arabic")
        return 242;

    return 243;
}

juce::String embeddedLanguageText (const juce::String& englishName)
{
    int size = 0;
    // For example "Thai" looks up the resource "Lang_Thai_txt".
    const auto resourceName = "Lang_" + englishName + "_txt";
    const auto* data = getNamedResource (resourceName.toRawUTF8(), size);
    // An unknown resource yields an empty string. Otherwise the size reported by the lookup bounds
    // the UTF-8 conversion, so no closing NUL is needed.
    return data == nullptr ? juce::String() : juce::String::fromUTF8 (data, size);
}
} // namespace languagetest
