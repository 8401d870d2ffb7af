// Which face draws a text of the vocal editor: one that has every glyph of it, the Latin face for
// Latin captions and numbers in every language, script faces as large as their letters need, and
// the language list with each language's own name in a face of its own script. Every text of
// every language is shaped as HarfBuzz shapes it in the font file JUCE draws its face from.
#include "tests/support/TextFitChecks.h"
#include "tests/vocal_editor/EditorTestHelpers.h"
#include "vocal/editor/GlyphCoverage.h"
#include "vocal/editor/MelisornLook.h"
#include "vocal/editor/ShapedText.h"
#include "vocal/editor/ShapingFace.h"
#include "vocal/editor/TextFaces.h"
#include "vocal/processor/language/LanguageTable.h"

#include <gtest/gtest.h>
#include <hb.h>

#include <memory>
#include <set>

namespace
{
using namespace veltrane::test;

juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

/** The height of a text's glyphs as the face draws them at a design height. */
float inkHeight (const FittedText::Face& face, float designHeight, const juce::String& text)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (face.drawnAt (designHeight), text, 0.0f, 0.0f);
    juce::Path outline;
    glyphs.createPath (outline);
    return outline.getBounds().getHeight();
}

/** The texts of a language's table (the language is switched on). */
juce::StringArray textsOf (const juce::String& language)
{
    EXPECT_TRUE (setLanguage (language));
    juce::StringArray texts;
    for (int number = 1; number <= 300; ++number)
        if (const auto text = getLanguageText (number); text.isNotEmpty())
            texts.add (text);
    return texts;
}

/** True when HarfBuzz shapes the whole text as one run: one script (Chinese and Japanese
    characters and kana count as one), and, right to left, no number or Latin word to turn. */
bool isOneRun (const juce::String& text)
{
    auto* unicode = hb_unicode_funcs_get_default();
    std::set<hb_script_t> scripts;
    bool hasDigits = false;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        hasDigits = hasDigits || juce::CharacterFunctions::isDigit (c) || (c >= 0x0660 && c <= 0x0669) || (c >= 0x06f0 && c <= 0x06f9);
        auto script = hb_unicode_script (unicode, (hb_codepoint_t) c);
        if (script == HB_SCRIPT_HIRAGANA || script == HB_SCRIPT_KATAKANA)
            script = HB_SCRIPT_HAN;
        if (script != HB_SCRIPT_COMMON && script != HB_SCRIPT_INHERITED && script != HB_SCRIPT_UNKNOWN)
            scripts.insert (script);
    }
    if (scripts.size() > 1)
        return false;
    const bool rightToLeft = ! scripts.empty() && hb_script_get_horizontal_direction (*scripts.begin()) == HB_DIRECTION_RTL;
    return ! (rightToLeft && hasDigits);
}

/** HarfBuzz on its own: the font file read afresh, the text shaped as one buffer. */
struct Reference
{
    explicit Reference (const juce::String& path)
    {
        auto* blob = hb_blob_create_from_file_or_fail (path.toRawUTF8());
        face = hb_face_create (blob, 0);
        hb_blob_destroy (blob);
        font = hb_font_create (face);
    }
    ~Reference()
    {
        hb_font_destroy (font);
        hb_face_destroy (face);
    }

    struct Glyph { juce::uint32 index; float x, y; };

    /** Glyphs and their places in font units, and the whole advance. */
    std::vector<Glyph> shape (const juce::String& text, float& advance) const
    {
        std::unique_ptr<hb_buffer_t, decltype (&hb_buffer_destroy)> buffer (hb_buffer_create(), &hb_buffer_destroy);
        hb_buffer_add_utf8 (buffer.get(), text.toRawUTF8(), -1, 0, -1);
        hb_buffer_set_language (buffer.get(), hb_language_from_string ("und", -1)); // no locale's own forms
        hb_buffer_guess_segment_properties (buffer.get());
        hb_shape (font, buffer.get(), nullptr, 0);
        unsigned int count = 0;
        const auto* infos = hb_buffer_get_glyph_infos (buffer.get(), &count);
        const auto* positions = hb_buffer_get_glyph_positions (buffer.get(), &count);
        std::vector<Glyph> glyphs;
        advance = 0.0f;
        for (unsigned int i = 0; i < count; ++i)
        {
            glyphs.push_back ({ infos[i].codepoint, advance + (float) positions[i].x_offset, -(float) positions[i].y_offset });
            advance += (float) positions[i].x_advance;
        }
        return glyphs;
    }

    hb_face_t* face = nullptr;
    hb_font_t* font = nullptr;
};

const char* const thaiLetter = "\xe0\xb8\x81";       // ก
const char* const devanagariLetter = "\xe0\xa4\x95"; // क
const char* const bengaliLetter = "\xe0\xa6\x95";    // ক
} // namespace

TEST (GlyphCoverage, FindsTheCharactersAFaceHasNoGlyphFor)
{
    const juce::Font latin ("DejaVu Sans", 14.0f, juce::Font::plain);
    EXPECT_EQ (GlyphCoverage::missingCharacters (latin, "Threshold -33.0dB (20 s)"), "");
    EXPECT_TRUE (GlyphCoverage::drawsEveryCharacter (latin, utf8 ("Ti\xe1\xba\xbfng Vi\xe1\xbb\x87t")));

    // A CJK character and a Thai letter are not in the Latin face; each is in its script's face.
    const auto han = utf8 ("\xe5\xa3\xb0"), thai = utf8 (thaiLetter);
    EXPECT_EQ (GlyphCoverage::missingCharacters (latin, "ab" + han + "c" + thai + han), han + thai);
    EXPECT_TRUE (GlyphCoverage::drawsEveryCharacter (juce::Font ("IPAGothic", 14.0f, juce::Font::plain), han));
    EXPECT_TRUE (GlyphCoverage::drawsEveryCharacter (juce::Font ("Loma", 14.0f, juce::Font::plain), thai));

    // Spaces are never looked up; a face's capital height is a share of its font height.
    EXPECT_TRUE (GlyphCoverage::drawsEveryCharacter (latin, " \t"));
    EXPECT_GT (GlyphCoverage::capitalHeight (latin), 0.5f);
    EXPECT_LT (GlyphCoverage::capitalHeight (latin), 0.8f);
}

TEST (TextFaces, LatinCaptionsAndNumbersKeepTheLatinFaceInEveryLanguage)
{
    initLanguageTable();
    const auto english = TextFaces::forText ("Threshold", 11.0f, true, "English");
    EXPECT_EQ (english.font.getTypefaceName(), TextFaces::latinFamily());
    EXPECT_FLOAT_EQ (english.scale, 1.0f);

    for (const auto& language : getLanguageEntries())
        for (const auto* text : { "Threshold", "-33.0dB", "1/4", "NOISE GATE", "20k" })
        {
            const auto face = TextFaces::forText (text, 11.0f, true, language.englishName);
            EXPECT_EQ (face.font.getTypefaceName(), english.font.getTypefaceName()) << language.englishName << ": " << text;
            EXPECT_EQ (face.font.isBold(), true);
            EXPECT_FLOAT_EQ (face.scale, 1.0f);
        }
}

TEST (TextFaces, ScriptFacesDrawTheirLettersAsLargeAsLatinOnes)
{
    initLanguageTable();
    const auto latin = TextFaces::forText ("H", 11.0f, false, "English");
    const auto capitalHeight = inkHeight (latin, 11.0f, "H");

    // A Thai consonant, a Devanagari and a Bengali one with their headline stand as tall as a
    // Latin capital at the same design height (a Thai face's own are little more than half).
    struct Case { const char* language; const char* letter; };
    for (const auto& c : { Case { "Thai", thaiLetter }, Case { "Hindi", devanagariLetter }, Case { "Bengali", bengaliLetter } })
    {
        const auto text = utf8 (c.letter);
        const auto face = TextFaces::forText (text, 11.0f, false, c.language);
        EXPECT_TRUE (GlyphCoverage::drawsEveryCharacter (face.drawnAt (11.0f), text)) << c.language;
        EXPECT_NE (face.font.getTypefaceName(), latin.font.getTypefaceName()) << c.language;
        const auto letterHeight = inkHeight (face, 11.0f, text);
        EXPECT_NEAR (letterHeight, capitalHeight, capitalHeight * 0.05f) << c.language << " in " << face.font.getTypefaceName();
        // What the fitting judges legibility by is that height.
        EXPECT_NEAR (face.letters * 11.0f, letterHeight, capitalHeight * 0.05f) << c.language;
    }

    // Faces whose letters are large already are not enlarged.
    EXPECT_FLOAT_EQ (TextFaces::forText (utf8 ("\xe5\xa3\xb0"), 11.0f, false, "Japanese").scale, 1.0f);
}

TEST (TextFaces, EveryTextFindsAFaceWithAllItsGlyphs)
{
    initLanguageTable();
    struct Case { const char* language; const char* text; bool bold; };
    const Case cases[] = {
        // Arabic with its vowel signs, bold.
        { "Arabic", "\xd8\xa7\xd8\xb6\xd8\xba\xd8\xb7 \xd9\x88\xd8\xba\xd9\x86\xd9\x90\xd9\x91 (20)", true },
        // Persian with a zero-width non-joiner.
        { "Persian", "\xd9\xbe\xdb\x8c\xd8\xb4\xe2\x80\x8c\xd8\xaa\xd9\x86\xd8\xb8\xdb\x8c\xd9\x85", false },
        // A Traditional Chinese name while the window speaks Simplified Chinese.
        { "ChineseSimplified", "\xe7\xb9\x81\xe9\xab\x94\xe4\xb8\xad\xe6\x96\x87", false },
        // Mixed script and Latin in one text.
        { "Korean", "Pellarin Vocal \xec\xa4\x80\xeb\xb9\x84 \xec\x99\x84\xeb\xa3\x8c!", true },
        // A script no language of the window uses: the last resort draws it.
        { "English", "\xe1\x88\xb0\xe1\x88\x8b\xe1\x88\x9d", false },
    };

    for (const auto& c : cases)
    {
        const auto text = utf8 (c.text);
        const auto face = TextFaces::forText (text, 12.0f, c.bold, c.language);
        EXPECT_EQ (GlyphCoverage::missingCharacters (face.drawnAt (12.0f), text), "")
            << c.language << " in " << face.font.getTypefaceName() << " " << face.font.getTypefaceStyle();
    }
}

TEST (TextFaces, TheLanguageListShowsEachOwnNameWithItsGlyphsAndWhole)
{
    initLanguageTable();
    ASSERT_TRUE (setLanguage ("German"));
    OrbelinProcessor processor;
    OpenEditor editor (processor);
    auto& content = editor->getContent();
    auto& look = content.look;
    auto& list = content.languageSelector;
    ASSERT_EQ (list.getNumItems(), 24);

    juce::Image image (juce::Image::ARGB, 400, 40, true);
    for (int i = 0; i < list.getNumItems(); ++i)
    {
        const auto name = list.getItemText (i);
        int width = 0, height = 0;
        look.getIdealPopupMenuItemSize (name, false, 0, width, height);

        juce::Graphics g (image);
        FittedText::Recorder recorder;
        look.drawPopupMenuItem (g, { 0, 0, width, height }, false, true, false, i == 4, false, name, {}, nullptr, nullptr);
        ASSERT_EQ (recorder.getDrawn().size(), 1u) << name;
        const auto& drawn = recorder.getDrawn().front();
        EXPECT_EQ (drawn.fitted.shown, name);
        EXPECT_FLOAT_EQ (drawn.fitted.designHeight, drawn.requestedFont.getHeight()) << name << " had to shrink";
        const auto faults = textFitFaults (drawn);
        EXPECT_TRUE (faults.empty()) << listed (faults);
    }

    // Its own name in the box too, for each language chosen.
    for (const auto& language : getLanguageEntries())
    {
        ASSERT_TRUE (setLanguage (language.englishName));
        content.applyLanguageTexts();
        EXPECT_EQ (list.getText(), language.displayName);
        const auto drawn = paintRecorded (list);
        EXPECT_TRUE (wasDrawn (drawn, language.displayName)) << language.englishName;
        const auto faults = textFitFaults (drawn);
        EXPECT_TRUE (faults.empty()) << language.englishName << listed (faults);
    }
}

TEST (TextFaces, EveryLanguageIsShapedAsHarfBuzzShapesItInTheFaceThatDrawsIt)
{
    initLanguageTable();
    const auto original = currentLanguage();
    for (const auto& language : getLanguageEntries())
    {
        int compared = 0;
        const auto texts = textsOf (language.englishName);
        for (const auto& text : texts)
        {
            if (! isOneRun (text))
                continue;
            for (const bool bold : { false, true })
            {
                const auto font = TextFaces::forText (text, 12.0f, bold, language.englishName).drawnAt (12.0f);
                const auto face = ShapingFace::of (font);
                ASSERT_NE (face, nullptr) << language.englishName << ": " << font.getTypefaceName();
                const auto line = ShapedText::shape (text, font);
                EXPECT_EQ (line->face.get(), face.get());

                const Reference reference (face->getPath());
                float advance = 0.0f;
                const auto expected = reference.shape (text, advance);
                const auto units = face->getUnitsPerHeight();
                ASSERT_EQ (line->glyphs.size(), expected.size()) << language.englishName << ": " << text;
                EXPECT_NEAR (line->width * units, advance, 0.01f) << language.englishName << ": " << text;
                for (size_t i = 0; i < expected.size(); ++i)
                {
                    EXPECT_EQ (line->glyphs[i].index, expected[i].index) << language.englishName << ": " << text << " glyph " << i;
                    EXPECT_NEAR (line->glyphs[i].x * units, expected[i].x, 0.01f) << language.englishName << ": " << text << " glyph " << i;
                    EXPECT_NEAR (line->glyphs[i].y * units, expected[i].y, 0.01f) << language.englishName << ": " << text << " glyph " << i;
                }
                ++compared;
            }
        }
        // Most of a language's texts are of one run; the others are shaped run by run.
        EXPECT_GT (compared, texts.size()) << language.englishName << ": " << compared / 2 << " of " << texts.size() << " texts";
    }
    setLanguage (original);
}

TEST (TextFaces, TheShapingFaceIsTheFileJuceDrawsTheFaceFrom)
{
    // Each face a language's texts are drawn with: its characters' advances and outlines as JUCE's
    // own typeface of the family gives them.
    initLanguageTable();
    const auto original = currentLanguage();
    std::set<juce::String> checked;
    for (const auto& language : getLanguageEntries())
    {
        for (const auto& text : textsOf (language.englishName))
        {
            for (const bool bold : { false, true })
            {
                const auto font = TextFaces::forText (text, 12.0f, bold, language.englishName).drawnAt (12.0f);
                if (! checked.insert (font.getTypefaceName() + "/" + font.getTypefaceStyle()).second)
                    continue;
                const auto face = ShapingFace::of (font);
                ASSERT_NE (face, nullptr) << font.getTypefaceName();
                const auto juceFace = font.getTypefacePtr();
                int characters = 0;
                for (auto p = text.getCharPointer(); ! p.isEmpty();)
                {
                    const auto c = p.getAndAdvance();
                    const auto glyph = face->nominalGlyph (c);
                    if (glyph == 0 || GlyphCoverage::isBlank (c))
                        continue;
                    juce::Path own, juces;
                    face->getOutlineForGlyph ((int) glyph, own);
                    juceFace->getOutlineForGlyph ((int) c, juces);
                    // The two read a curve's control points apart (where TrueType leaves an on-curve
                    // point implied), which moves a path's bounds by a hair.
                    const auto ownBounds = own.getBounds(), juceBounds = juces.getBounds();
                    constexpr float hair = 1.0e-3f;
                    EXPECT_NEAR (ownBounds.getX(), juceBounds.getX(), hair) << font.getTypefaceName() << " " << (int) c;
                    EXPECT_NEAR (ownBounds.getY(), juceBounds.getY(), hair) << font.getTypefaceName() << " " << (int) c;
                    EXPECT_NEAR (ownBounds.getWidth(), juceBounds.getWidth(), hair) << font.getTypefaceName() << " " << (int) c;
                    EXPECT_NEAR (ownBounds.getHeight(), juceBounds.getHeight(), hair) << font.getTypefaceName() << " " << (int) c;
                    EXPECT_NEAR ((float) hb_font_get_glyph_h_advance (face->getHarfBuzzFont(), glyph) / face->getUnitsPerHeight(),
                                 juceFace->getStringWidth (juce::String::charToString (c)), 1.0e-4f)
                        << font.getTypefaceName() << " " << (int) c;
                    ++characters;
                }
                EXPECT_GT (characters, 0) << font.getTypefaceName();
                EXPECT_NEAR (face->getAscent(), juceFace->getAscent(), 1.0e-5f) << font.getTypefaceName();
            }
        }
    }
    EXPECT_GE (checked.size(), 12u);
    setLanguage (original);
}
