// Texts shaped in the face that draws them: Arabic and Persian joined, with their marks, right to
// left with numbers and Latin words left to right; Devanagari and Bengali conjuncts without a
// visible virama and vowel signs before their consonants; the glyphs drawn where shaped; and a
// cost that grows with a text's length, not with its square.
#include "tests/support/LongTexts.h"
#include "vocal/editor/LineBreaks.h"
#include "vocal/editor/ShapedText.h"
#include "vocal/editor/ShapingFace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <vector>

namespace
{
juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

struct Shaped
{
    juce::Font font;
    ShapingFace::Ptr face;
    std::shared_ptr<const ShapedText::Line> line;

    Shaped (const char* family, const char* text) : font (family, 20.0f, juce::Font::plain), face (ShapingFace::of (font))
    {
        line = ShapedText::shape (utf8 (text), font);
    }

    /** The face's own glyph for a character (a presentation form names a joining form's glyph). */
    juce::uint32 glyphOf (juce::juce_wchar c) const { return face->nominalGlyph (c); }

    /** Where glyph `g` is drawn among the line's glyphs, from the left; -1 when it is not. */
    int positionOf (juce::uint32 g) const
    {
        for (size_t i = 0; i < line->glyphs.size(); ++i)
            if (line->glyphs[i].index == g)
                return (int) i;
        return -1;
    }

    int count (juce::uint32 g) const
    {
        return (int) std::count_if (line->glyphs.begin(), line->glyphs.end(), [g] (auto& glyph) { return glyph.index == g; });
    }

    std::vector<int> clusters() const
    {
        std::vector<int> c;
        for (auto& glyph : line->glyphs)
            c.push_back (glyph.cluster);
        return c;
    }
};

constexpr const char* arabicFace = "DejaVu Sans";
constexpr const char* devanagariFace = "Lohit Devanagari";
constexpr const char* bengaliFace = "Likhan";
} // namespace

TEST (ShapedText, TheFacesAreReadFromTheirFontFiles)
{
    for (const auto* family : { arabicFace, devanagariFace, bengaliFace, "Loma" })
    {
        const Shaped shaped (family, "a");
        ASSERT_NE (shaped.face, nullptr) << family;
        EXPECT_EQ (shaped.line->face.get(), shaped.face.get()) << family;
        EXPECT_TRUE (shaped.line->missing.isEmpty()) << family;
    }
}

TEST (ShapedText, LatinTextKeepsOneGlyphPerCharacterInOrder)
{
    const Shaped shaped (arabicFace, "Threshold -33.0dB");
    ASSERT_EQ (shaped.line->glyphs.size(), 17u);
    for (size_t i = 0; i < shaped.line->glyphs.size(); ++i)
    {
        EXPECT_EQ (shaped.line->glyphs[i].cluster, (int) i);
        if (i > 0)
        {
            EXPECT_GT (shaped.line->glyphs[i].x, shaped.line->glyphs[i - 1].x);
        }
    }
    EXPECT_EQ (shaped.line->glyphs[0].index, shaped.glyphOf ('T'));
}

TEST (ShapedText, JoinsArabicLettersAndRunsThemRightToLeft)
{
    // "العربية": alef, lam, ain, reh, beh, yeh, teh marbuta. From the left: final teh marbuta,
    // medial yeh, initial beh, final reh, medial ain, initial lam, and the alef alone as it is.
    const Shaped arabic (arabicFace, "العربية");
    std::vector<juce::uint32> expected;
    for (auto form : { 0xfe94, 0xfef4, 0xfe91, 0xfeae, 0xfecc, 0xfedf, 0x0627 })
        expected.push_back (arabic.glyphOf ((juce::juce_wchar) form));
    std::vector<juce::uint32> drawn;
    for (auto& glyph : arabic.line->glyphs)
        drawn.push_back (glyph.index);
    EXPECT_EQ (drawn, expected);
    EXPECT_EQ (arabic.clusters(), (std::vector<int> { 6, 5, 4, 3, 2, 1, 0 }));

    // Lam and alef make their ligature.
    const Shaped lamAlef (arabicFace, "لا");
    ASSERT_EQ (lamAlef.line->glyphs.size(), 1u);
    EXPECT_EQ (lamAlef.line->glyphs[0].index, lamAlef.glyphOf (0xfefb));
}

TEST (ShapedText, KeepsArabicMarksOnTheirLetters)
{
    // "إعدادًا مسبقًا": each word ends in alef with the tanween fathatan above the letter before it.
    const Shaped preset (arabicFace, "إعدادًا مسبقًا");
    const auto fathatan = preset.glyphOf (0x064b);
    ASSERT_NE (fathatan, 0u);
    EXPECT_EQ (preset.count (fathatan), 2);
    EXPECT_TRUE (preset.line->missing.isEmpty());

    // The shadda and kasra of "وغنِّ" are drawn too, over and under the noon, without advancing.
    const Shaped sing (arabicFace, "وغنِّ"), bare (arabicFace, "وغن");
    EXPECT_GT (sing.line->glyphs.size(), bare.line->glyphs.size());
    EXPECT_NEAR (sing.line->width, bare.line->width, 1.0e-4f);
    EXPECT_TRUE (sing.line->missing.isEmpty());
}

TEST (ShapedText, KeepsNumbersAndLatinWordsLeftToRightInsideArabic)
{
    // "... sing (up to 20 seconds)": the closing bracket, mirrored, ends the line at the left; the
    // number reads left to right.
    const auto hint = utf8 ("وغنِّ (20 ثانية)");
    const Shaped shaped (arabicFace, "وغنِّ (20 ثانية)");
    const auto& glyphs = shaped.line->glyphs;
    ASSERT_FALSE (glyphs.empty());
    EXPECT_EQ (glyphs.front().cluster, hint.length() - 1);
    EXPECT_EQ (glyphs.front().index, shaped.glyphOf ('('));
    const auto two = shaped.positionOf (shaped.glyphOf ('2')), zero = shaped.positionOf (shaped.glyphOf ('0'));
    ASSERT_GE (two, 0);
    EXPECT_EQ (zero, two + 1);

    // A version number keeps its order, at the left end of a right-to-left line.
    const Shaped version (arabicFace, "الإصدار 3.1.6");
    ASSERT_GE (version.line->glyphs.size(), 5u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (version.line->glyphs[(size_t) i].cluster, 8 + i);

    // A line that starts in Latin runs left to right: the Latin words first, "!" at the right end.
    const auto ready = utf8 ("Pellarin Vocal جاهز!");
    const Shaped readyLine (arabicFace, "Pellarin Vocal جاهز!");
    EXPECT_EQ (readyLine.line->glyphs.front().cluster, 0);
    EXPECT_EQ (readyLine.line->glyphs.back().cluster, ready.length() - 1);
    EXPECT_EQ (readyLine.line->glyphs.back().index, readyLine.glyphOf ('!'));
}

TEST (ShapedText, APersianNonJoinerBreaksTheJoinAndShowsNothing)
{
    // "پیش‌تنظیم": sheen ends a word part, teh starts the next.
    const Shaped preset (arabicFace, "پیش‌تنظیم");
    EXPECT_GE (preset.positionOf (preset.glyphOf (0xfeb6)), 0) << "final sheen";
    EXPECT_GE (preset.positionOf (preset.glyphOf (0xfe97)), 0) << "initial teh";
    EXPECT_GE (preset.positionOf (preset.glyphOf (0xfb58)), 0) << "initial peh";
    for (auto& glyph : preset.line->glyphs)
        if (glyph.cluster == 3 && glyph.index != preset.glyphOf (0x0634))
        {
            juce::Path outline;
            preset.face->getOutlineForGlyph ((int) glyph.index, outline);
            EXPECT_TRUE (outline.isEmpty()) << "the non-joiner draws nothing";
        }
}

TEST (ShapedText, IndicConjunctsShowNoViramaAndVowelSignsComeFirst)
{
    // Conjuncts become half forms, ligatures and rakar: the virama is not drawn as such.
    struct Case { const char* face; const char* text; juce::juce_wchar virama; };
    for (const auto& c : { Case { devanagariFace, "टेम्पो", 0x094d }, Case { devanagariFace, "रीफ़्रेश", 0x094d },
                           Case { devanagariFace, "ड्रैग", 0x094d }, Case { bengaliFace, "প্রিসেট", 0x09cd },
                           Case { bengaliFace, "রিভার্ব", 0x09cd } })
    {
        const Shaped shaped (c.face, c.text);
        EXPECT_EQ (shaped.count (shaped.glyphOf (c.virama)), 0) << c.text;
        EXPECT_TRUE (shaped.line->missing.isEmpty()) << c.text;
        // Fewer glyphs than characters: the cluster's letters are joined.
        EXPECT_LT (shaped.line->glyphs.size(), (size_t) utf8 (c.text).length()) << c.text;
    }

    // "हिन्दी" and "কি": the i sign is drawn left of the consonant it follows in writing.
    struct Order { const char* face; const char* text; juce::juce_wchar consonant; };
    for (const auto& o : { Order { devanagariFace, "हिन्दी", 0x0939 }, Order { bengaliFace, "কি", 0x0995 } })
    {
        const Shaped shaped (o.face, o.text);
        const auto consonant = shaped.positionOf (shaped.glyphOf (o.consonant));
        EXPECT_EQ (consonant, 1) << o.text;
        EXPECT_EQ (shaped.line->glyphs.front().cluster, 0) << o.text;
    }
}

TEST (ShapedText, DrawsTheShapedGlyphsWhereTheyWereShaped)
{
    // What the renderer is asked to draw: each shaped glyph by its index in the face, at its
    // shaped place, in a font of the face's glyph indices at the drawn height.
    struct Call { int glyph; juce::AffineTransform transform; juce::String face; float height; };
    struct Recording : juce::LowLevelGraphicsSoftwareRenderer
    {
        using juce::LowLevelGraphicsSoftwareRenderer::LowLevelGraphicsSoftwareRenderer;
        std::vector<Call> calls;
        void drawGlyph (int glyph, const juce::AffineTransform& t) override
        {
            calls.push_back ({ glyph, t, getFont().getTypefaceName(), getFont().getHeight() });
            juce::LowLevelGraphicsSoftwareRenderer::drawGlyph (glyph, t);
        }
    };

    const Shaped shaped (devanagariFace, "रीफ़्रेश");
    juce::Image image (juce::Image::ARGB, 200, 60, true, juce::SoftwareImageType());
    Recording context (image);
    juce::Graphics g (context);
    const juce::Point<float> start (10.0f, 40.0f);
    ShapedText::draw (g, *shaped.line, shaped.font, start);

    ASSERT_EQ (context.calls.size(), shaped.line->glyphs.size());
    for (size_t i = 0; i < context.calls.size(); ++i)
    {
        const auto& call = context.calls[i];
        const auto& glyph = shaped.line->glyphs[i];
        EXPECT_EQ (call.glyph, (int) glyph.index);
        EXPECT_EQ (call.face, shaped.face->getName());
        EXPECT_FLOAT_EQ (call.height, 20.0f);
        EXPECT_NEAR (call.transform.getTranslationX(), start.x + glyph.x * 20.0f, 0.001f);
        EXPECT_NEAR (call.transform.getTranslationY(), start.y + glyph.y * 20.0f, 0.001f);
    }

    // Its outline is where inkOf says, and a line is as wide as its advance at the height.
    juce::Rectangle<float> expected;
    for (auto& glyph : shaped.line->glyphs)
    {
        juce::Path outline;
        shaped.face->getOutlineForGlyph ((int) glyph.index, outline);
        const auto bounds = outline.getBounds().transformedBy (
            juce::AffineTransform::scale (20.0f).translated (start.x + glyph.x * 20.0f, start.y + glyph.y * 20.0f));
        if (! bounds.isEmpty())
            expected = expected.isEmpty() ? bounds : expected.getUnion (bounds);
    }
    const auto ink = ShapedText::inkOf (*shaped.line, shaped.font, start);
    EXPECT_NEAR (ink.getX(), expected.getX(), 0.01f);
    EXPECT_NEAR (ink.getRight(), expected.getRight(), 0.01f);
    EXPECT_NEAR (ink.getY(), expected.getY(), 0.01f);
    EXPECT_NEAR (ink.getBottom(), expected.getBottom(), 0.01f);
    EXPECT_NEAR (ShapedText::widthOf (utf8 ("रीफ़्रेश"), shaped.font), shaped.line->width * 20.0f, 0.001f);
}

namespace
{
/** The least CPU time of this thread, in ms, that `work` took in three runs (given the run's number). */
double leastCpuMs (const std::function<void (int)>& work)
{
    auto least = std::numeric_limits<double>::max();
    for (int run = 0; run < 3; ++run)
    {
        const auto before = veltrane::test::threadCpuMs();
        work (run);
        least = std::min (least, veltrane::test::threadCpuMs() - before);
    }
    return least;
}
} // namespace

TEST (ShapedText, CostGrowsInProportionToTheTextsLength)
{
    using veltrane::test::cjkExtensionB;
    using veltrane::test::distinctCharacters;

    const juce::Font font (arabicFace, 20.0f, juce::Font::plain);
    const auto face = ShapingFace::of (font);
    ASSERT_NE (face, nullptr);
    constexpr juce::juce_wchar firstMark = 0x1ab0, markCount = 14; // combining marks the face has none of
    for (auto mark = firstMark; mark < firstMark + markCount; ++mark)
        ASSERT_EQ (face->nominalGlyph (mark), 0u) << (int) mark;

    // A letter the face has (a different one in each run) under `count` marks it lacks: one cluster.
    const auto underMarks = [&] (int count, int run)
    {
        juce::String text = juce::String::charToString ((juce::juce_wchar) ('a' + run));
        juce::String marks;
        for (juce::juce_wchar mark = firstMark; mark < firstMark + markCount; ++mark)
            marks += juce::String::charToString (mark);
        return text + juce::String::repeatedString (marks, count / markCount);
    };

    // What each kind of long text shows of what the face lacks: every such character once, in order.
    const auto distinct = distinctCharacters (cjkExtensionB, 30000);
    const auto missing = [&] (const juce::String& text) { return ShapedText::shape (text, font)->missing; };
    EXPECT_TRUE (missing (distinct) == distinct) << missing (distinct).length() << " characters";
    EXPECT_TRUE (missing (distinct + distinct) == distinct) << missing (distinct + distinct).length() << " characters";
    EXPECT_EQ (missing (underMarks (30000, 25)), underMarks (markCount, 25).substring (1));

    // Each kind of text in two lengths, the longer sixteen times the shorter and as long as a hostile
    // tutorial page (30,000 distinct characters): a cost in proportion to the length takes sixteen
    // times as long, one that grows with its square 256 times. Every run's text is new (shaped
    // lines are kept); the least of three runs leaves out what a busy machine adds.
    struct Case
    {
        const char* what;
        std::function<void (int count, int run)> work;
    };
    const Case cases[] = {
        { "distinct characters the face lacks",
          [&] (int count, int run) { ShapedText::shape (distinctCharacters (cjkExtensionB + (juce::juce_wchar) (run * 7), count), font); } },
        { "a letter under marks the face lacks", [&] (int count, int run) { ShapedText::shape (underMarks (count, run), font); } },
        { "a text without a place to break it",
          [&] (int count, int run) { LineBreaks::unitsOf (distinctCharacters (cjkExtensionB + (juce::juce_wchar) (run * 7), count)); } },
    };

    for (const auto& c : cases)
    {
        const auto shorter = leastCpuMs ([&] (int run) { c.work (2000, run); });
        const auto longer = leastCpuMs ([&] (int run) { c.work (32000, run + 3); });
        EXPECT_LT (longer, 64.0 * std::max (shorter, 1.0)) << c.what << ": " << shorter << " ms for 2,000 characters, " << longer
                                                           << " ms for 32,000";
    }
}
