// The embedded files: every name the plug-in looks up is there, the images have the sizes their
// widgets are laid out for, and names that are not resources find nothing.
#include "vocal/processor/language/EmbeddedResources.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace
{
// The full list of 58 resource names. The tests below check its size, and the library's count,
// against 58, so adding or removing a resource means changing this list and those numbers
// together.
const char* const allResourceNames[] = {
    "air_png", "applymatch_png", "applymatchpush_png", "PellarinVocal_png", "button_off_png",
    "button_on_png", "buttonfx_off_png", "buttonfx_on_png", "doubleknob_png", "eq_fader_knob_png",
    "gain_png", "knob_png", "logo_png", "pan_png", "reset_png", "resetpush_png", "reverb_png",
    "toggle_off_png", "toggle_on_png",
    "Giong_Nam_vstpreset", "Giong_Nu_vstpreset",
    "Lang_Arabic_txt", "Lang_Bengali_txt", "Lang_ChineseSimplified_txt", "Lang_ChineseTraditional_txt",
    "Lang_Dutch_txt", "Lang_English_txt", "Lang_Filipino_txt", "Lang_French_txt", "Lang_German_txt",
    "Lang_Hindi_txt", "Lang_Indonesian_txt", "Lang_Italian_txt", "Lang_Japanese_txt", "Lang_Korean_txt",
    "Lang_Malay_txt", "Lang_Persian_txt", "Lang_Polish_txt", "Lang_Portuguese_txt", "Lang_Russian_txt",
    "Lang_Spanish_txt", "Lang_Thai_txt", "Lang_Turkish_txt", "Lang_Ukrainian_txt", "Lang_Vietnamese_txt",
    "Default_xml", "Quillmar_480_xml", "Quillmar_Ballad_1_xml", "Quillmar_Ballad_2_xml",
    "Quillmar_Ballad_3_xml", "Quillmar_Ballad_4_xml", "Quillmar_Ballad_5_xml", "Quillmar_Ballad_6_xml",
    "Quillmar_PCM96_xml", "Vocal_1_xml", "Vocal_2_xml", "Vocal_3_xml", "Vocal_4_xml",
};

// Each listed name must resolve to data with a positive size. The library's own index must then
// name exactly the same set, so it holds neither a resource missing from the list nor one left
// over.
TEST (EmbeddedResources, FindsEveryNamedFileAndNothingElse)
{
    // A set rather than a count: a name listed twice collapses to one entry, and the size check
    // below then fails.
    std::set<std::string> expected;

    for (auto* name : allResourceNames)
    {
        // Starting at -1 makes a lookup that leaves size untouched fail the positive-size check.
        int size = -1;
        EXPECT_NE (getNamedResource (name, size), nullptr) << name;
        EXPECT_GT (size, 0) << name;
        expected.insert (name);
    }

    // The set holding 58 names proves the list has no duplicates. The library reporting 58 as
    // well, with every indexed name found in the set by the loop below, makes the two sets equal.
    EXPECT_EQ (expected.size(), 58u);
    ASSERT_EQ (getNumNamedResources(), 58);

    for (int i = 0; i < getNumNamedResources(); ++i)
        EXPECT_EQ (expected.count (getNamedResourceName (i)), 1u) << getNamedResourceName (i);

    // Indices outside 0 to 57 must give nullptr, one on each side of the range.
    EXPECT_EQ (getNamedResourceName (-1), nullptr);
    EXPECT_EQ (getNamedResourceName (58), nullptr);
}

TEST (EmbeddedResources, NamesThatAreNotResourcesFindNothingAndClearTheSize)
{
    // "Default_xnM" has the same 31-based hash as "Default_xml" (31 * 'm' + 'l' == 31 * 'n' + 'M').
    const char* misses[] = { "Default.xml", "default_xml", "DEFAULT_XML", "Default_xml ", "Vocal_5_xml",
                             "Lang_english_txt", "Lang_English.txt", "knob.png", "Default_xnM", "_", "" };

    // Each miss must return nullptr and also write 0 into size. Near misses in case, separator,
    // trailing space and suffix show that matching is exact.
    for (auto* name : misses)
    {
        // 1234 is a nonzero start value, so the test can tell a size cleared to 0 from one left as
        // it was.
        int size = 1234;
        EXPECT_EQ (getNamedResource (name, size), nullptr) << "'" << name << "'";
        EXPECT_EQ (size, 0) << "'" << name << "'";
    }

    // A null name counts as a miss in the same way: nullptr and a size of 0.
    int size = 1234;
    EXPECT_EQ (getNamedResource (nullptr, size), nullptr);
    EXPECT_EQ (size, 0);
}

// Every resource whose name ends in _xml must be text that starts with an XML declaration and
// parses to a root element named Parameters.
TEST (EmbeddedResources, ReverbPresetsAreXmlWithTheParametersRoot)
{
    for (auto* name : allResourceNames)
    {
        if (! juce::String (name).endsWith ("_xml"))
            continue;

        int size = 0;
        const auto* data = getNamedResource (name, size);
        ASSERT_NE (data, nullptr) << name;

        // The size is passed so the text ends at the resource's length rather than at any
        // terminator.
        const auto text = juce::String::fromUTF8 (data, size);
        EXPECT_TRUE (text.startsWith ("<?xml")) << name;
        auto xml = juce::parseXML (text);
        ASSERT_NE (xml, nullptr) << name;
        EXPECT_TRUE (xml->hasTagName ("Parameters")) << name;
    }
}

// Both profile resources must begin with the four bytes RPRO.
TEST (EmbeddedResources, ProfilesCarryTheRecordMagic)
{
    for (auto* name : { "Giong_Nam_vstpreset", "Giong_Nu_vstpreset" })
    {
        int size = 0;
        const auto* data = getNamedResource (name, size);
        ASSERT_NE (data, nullptr) << name;
        // This guard comes before the four-byte read on the next line, so a shorter resource fails
        // here instead of being read past its end.
        ASSERT_GE (size, 4) << name;
        EXPECT_EQ (std::string (data, 4), "RPRO") << name;
    }
}

TEST (EmbeddedResources, ImagesDecodeAtTheSizesTheWidgetsExpect)
{
    struct Case { const char* name; int width; int height; };
    // Pixel sizes per image. A replaced image must keep these dimensions, must carry an alpha
    // channel and must not be blank.
    const Case cases[] = {
        { "air_png", 63, 165 }, { "applymatch_png", 612, 340 }, { "applymatchpush_png", 612, 340 },
        { "PellarinVocal_png", 677, 109 }, { "button_off_png", 198, 78 }, { "button_on_png", 198, 78 },
        { "buttonfx_off_png", 198, 78 }, { "buttonfx_on_png", 198, 78 }, { "doubleknob_png", 200, 200 },
        { "eq_fader_knob_png", 63, 165 }, { "gain_png", 63, 165 }, { "knob_png", 128, 128 },
        { "logo_png", 333, 35 }, { "pan_png", 165, 63 }, { "reset_png", 612, 340 },
        { "resetpush_png", 612, 340 }, { "reverb_png", 256, 256 }, { "toggle_off_png", 727, 543 },
        { "toggle_on_png", 727, 543 },
    };

    for (auto& c : cases)
    {
        int size = 0;
        const auto* data = getNamedResource (c.name, size);
        ASSERT_NE (data, nullptr) << c.name;

        const auto image = juce::ImageFileFormat::loadFrom (data, (size_t) size);
        ASSERT_TRUE (image.isValid()) << c.name;
        EXPECT_EQ (image.getWidth(), c.width) << c.name;
        EXPECT_EQ (image.getHeight(), c.height) << c.name;
        EXPECT_TRUE (image.hasAlphaChannel()) << c.name;

        // Not a blank picture: a fair share of it is painted.
        int painted = 0, sampled = 0;
        // Every second pixel in each direction is sampled, about a quarter of the image. For
        // example, the 128 by 128 knob gives 64 × 64 = 4096 samples.
        for (int y = 0; y < image.getHeight(); y += 2)
            for (int x = 0; x < image.getWidth(); x += 2, ++sampled)
                if (image.getPixelAt (x, y).getAlpha() > 0)
                    ++painted;
        // The image passes when more than one sampled pixel in 20 has any alpha. For the knob that
        // means more than 204.8, so at least 205 of its 4096 samples.
        EXPECT_GT (painted * 20, sampled) << c.name;
    }
}

TEST (EmbeddedResources, SwitchAndButtonStatesLookDifferent)
{
    // On and off, or plain and pushed, images for the same widget. Each pair must differ, or a
    // state change would show nothing.
    const std::pair<const char*, const char*> pairs[] = {
        { "toggle_on_png", "toggle_off_png" }, { "button_on_png", "button_off_png" },
        { "buttonfx_on_png", "buttonfx_off_png" }, { "applymatch_png", "applymatchpush_png" },
        { "reset_png", "resetpush_png" },
    };

    for (auto& [a, b] : pairs)
    {
        int sizeA = 0, sizeB = 0;
        const auto* dataA = getNamedResource (a, sizeA);
        const auto* dataB = getNamedResource (b, sizeB);
        ASSERT_NE (dataA, nullptr);
        ASSERT_NE (dataB, nullptr);
        // The check fails only when the sizes are equal and the bytes match. With different sizes,
        // memcmp is skipped, so it never reads past the shorter resource.
        EXPECT_FALSE (sizeA == sizeB && std::memcmp (dataA, dataB, (size_t) sizeA) == 0) << a << " and " << b;
    }
}
} // namespace
