/*
 * Rewrites a string from logical order into display order, left to right, with the glyph forms it
 * is drawn in. visualForm runs three passes over the text's code points. First, Devanagari and
 * Bengali pre-base vowel signs move in front of their consonant cluster. Second, Arabic and
 * Persian letters become their joined presentation forms; marks and joiners are dropped. Third,
 * one line is reordered by a reduced bidirectional algorithm. The caller's hasGlyph test lets each
 * pass fall back to a form the font can draw. Every helper is a pure function over vectors of code
 * points, with no shared state.
 */
#include "ScriptOrder.h"

#include <algorithm>
#include <vector>

namespace ScriptOrder
{
namespace
{
using Chars = std::vector<juce::juce_wchar>;

// Inclusive on both ends, so within (c, '0', '9') accepts both '0' and '9'.
bool within (juce::juce_wchar c, juce::juce_wchar low, juce::juce_wchar high) noexcept
{
    return c >= low && c <= high;
}

// Both joiners only steer the joining decisions; joinArabic leaves them out of its result.
constexpr juce::juce_wchar zeroWidthNonJoiner = 0x200c, zeroWidthJoiner = 0x200d;
// The directional marks count as strong types in classOf and are removed at the end of reorder, so
// they steer the order but never appear in the output.
constexpr juce::juce_wchar leftToRightMark = 0x200e, rightToLeftMark = 0x200f;

//==============================================================================
// Arabic joining

/** A letter's presentation forms; 0 where it has none (right-joining letters have no initial
    or medial form, the hamza only an isolated one). */
struct Forms
{
    // A zero final form marks a letter that never joins to the letter before it; a zero initial
    // form marks one that never joins to the letter after it.
    juce::juce_wchar letter, isolated, final, initial, medial;
};

// Sorted by letter: Arabic, then the letters Persian adds.
constexpr Forms formsTable[] = {
    { 0x0621, 0xfe80, 0, 0, 0 },
    { 0x0622, 0xfe81, 0xfe82, 0, 0 },      { 0x0623, 0xfe83, 0xfe84, 0, 0 },
    { 0x0624, 0xfe85, 0xfe86, 0, 0 },      { 0x0625, 0xfe87, 0xfe88, 0, 0 },
    { 0x0626, 0xfe89, 0xfe8a, 0xfe8b, 0xfe8c }, { 0x0627, 0xfe8d, 0xfe8e, 0, 0 },
    { 0x0628, 0xfe8f, 0xfe90, 0xfe91, 0xfe92 }, { 0x0629, 0xfe93, 0xfe94, 0, 0 },
    { 0x062a, 0xfe95, 0xfe96, 0xfe97, 0xfe98 }, { 0x062b, 0xfe99, 0xfe9a, 0xfe9b, 0xfe9c },
    { 0x062c, 0xfe9d, 0xfe9e, 0xfe9f, 0xfea0 }, { 0x062d, 0xfea1, 0xfea2, 0xfea3, 0xfea4 },
    { 0x062e, 0xfea5, 0xfea6, 0xfea7, 0xfea8 }, { 0x062f, 0xfea9, 0xfeaa, 0, 0 },
    { 0x0630, 0xfeab, 0xfeac, 0, 0 },      { 0x0631, 0xfead, 0xfeae, 0, 0 },
    { 0x0632, 0xfeaf, 0xfeb0, 0, 0 },      { 0x0633, 0xfeb1, 0xfeb2, 0xfeb3, 0xfeb4 },
    { 0x0634, 0xfeb5, 0xfeb6, 0xfeb7, 0xfeb8 }, { 0x0635, 0xfeb9, 0xfeba, 0xfebb, 0xfebc },
    { 0x0636, 0xfebd, 0xfebe, 0xfebf, 0xfec0 }, { 0x0637, 0xfec1, 0xfec2, 0xfec3, 0xfec4 },
    { 0x0638, 0xfec5, 0xfec6, 0xfec7, 0xfec8 }, { 0x0639, 0xfec9, 0xfeca, 0xfecb, 0xfecc },
    { 0x063a, 0xfecd, 0xfece, 0xfecf, 0xfed0 }, { 0x0641, 0xfed1, 0xfed2, 0xfed3, 0xfed4 },
    { 0x0642, 0xfed5, 0xfed6, 0xfed7, 0xfed8 }, { 0x0643, 0xfed9, 0xfeda, 0xfedb, 0xfedc },
    { 0x0644, 0xfedd, 0xfede, 0xfedf, 0xfee0 }, { 0x0645, 0xfee1, 0xfee2, 0xfee3, 0xfee4 },
    { 0x0646, 0xfee5, 0xfee6, 0xfee7, 0xfee8 }, { 0x0647, 0xfee9, 0xfeea, 0xfeeb, 0xfeec },
    { 0x0648, 0xfeed, 0xfeee, 0, 0 },      { 0x0649, 0xfeef, 0xfef0, 0xfbe8, 0xfbe9 },
    { 0x064a, 0xfef1, 0xfef2, 0xfef3, 0xfef4 }, { 0x0671, 0xfb50, 0xfb51, 0, 0 },
    { 0x067e, 0xfb56, 0xfb57, 0xfb58, 0xfb59 }, { 0x0686, 0xfb7a, 0xfb7b, 0xfb7c, 0xfb7d },
    { 0x0698, 0xfb8a, 0xfb8b, 0, 0 },      { 0x06a9, 0xfb8e, 0xfb8f, 0xfb90, 0xfb91 },
    { 0x06af, 0xfb92, 0xfb93, 0xfb94, 0xfb95 }, { 0x06c0, 0xfba4, 0xfba5, 0, 0 },
    { 0x06cc, 0xfbfc, 0xfbfd, 0xfbfe, 0xfbff },
};

// Binary search, so it depends on formsTable staying sorted by letter; a new row out of order
// would make that letter and others unfindable.
const Forms* formsOf (juce::juce_wchar c) noexcept
{
    const auto* end = std::end (formsTable);
    const auto* found = std::lower_bound (std::begin (formsTable), end, c,
                                          [] (const Forms& f, juce::juce_wchar letter) { return f.letter < letter; });
    // lower_bound gives the first row not less than c, so the row's letter is checked again: a
    // letter that is absent lands on its successor and must give nullptr.
    return found != end && found->letter == c ? found : nullptr;
}

/** Vowel signs and other marks set on Arabic letters. */
bool isArabicMark (juce::juce_wchar c) noexcept
{
    // These ranges lie inside the Arabic block, so classOf tests them before its general Arabic
    // ranges.
    return within (c, 0x064b, 0x065f) || c == 0x0670 || within (c, 0x06d6, 0x06dc) || within (c, 0x06df, 0x06e4)
        || within (c, 0x06e7, 0x06e8) || within (c, 0x06ea, 0x06ed);
}

/** True when `c` connects to the letter after it (a letter with an initial form, the tatweel, a joiner). */
bool joinsForward (juce::juce_wchar c) noexcept
{
    // The tatweel and the zero-width joiner join on both sides; a zero-width non-joiner is in
    // neither test, so it breaks the join.
    if (c == 0x0640 || c == zeroWidthJoiner)
        return true;
    const auto* f = formsOf (c);
    return f != nullptr && f->initial != 0;
}

/** True when `c` connects to the letter before it. */
bool joinsBackward (juce::juce_wchar c) noexcept
{
    // A letter with a final form can take a join from before; right-joining letters pass here but
    // fail joinsForward.
    if (c == 0x0640 || c == zeroWidthJoiner)
        return true;
    const auto* f = formsOf (c);
    return f != nullptr && f->final != 0;
}

/** The lam-alef ligature for an alef after lam, or 0 for other letters. */
juce::juce_wchar lamAlef (juce::juce_wchar alef, bool joinedBefore) noexcept
{
    // Only the four alef variants give a ligature. The joined-before choice picks the ligature's
    // final form when the lam itself would have joined the letter before it.
    switch (alef)
    {
        case 0x0622: return joinedBefore ? 0xfef6 : 0xfef5;
        case 0x0623: return joinedBefore ? 0xfef8 : 0xfef7;
        case 0x0625: return joinedBefore ? 0xfefa : 0xfef9;
        case 0x0627: return joinedBefore ? 0xfefc : 0xfefb;
        default:     return 0;
    }
}

// Each letter's form depends on its logical neighbours, so this pass must run before reorder
// changes the order.
Chars joinArabic (const Chars& logical, const HasGlyph& hasGlyph)
{
    // Marks are dropped rather than kept. The letters on either side of a vowel sign therefore
    // join as if it were not there, and the sign itself is not drawn.
    Chars letters;
    for (auto c : logical)
        if (! isArabicMark (c))
            letters.push_back (c);

    // With no hasGlyph test, every nonzero form counts as drawable; zero means the table has no
    // such form.
    const auto drawable = [&hasGlyph] (juce::juce_wchar c) { return c != 0 && (! hasGlyph || hasGlyph (c)); };

    Chars shaped;
    for (size_t i = 0; i < letters.size(); ++i)
    {
        const auto c = letters[i];
        const auto* f = formsOf (c);
        if (f == nullptr)
        {
            if (c != zeroWidthJoiner && c != zeroWidthNonJoiner) // they have done their work
                shaped.push_back (c);
            continue;
        }

        // A letter joins backward only if the one before reaches forward to it and it has a final
        // form. For example, a letter after an alef stays unjoined on that side, because the alef
        // has no initial form.
        const bool joinedBefore = i > 0 && joinsForward (letters[i - 1]) && f->final != 0;

        // The ligature is used only when the font can draw it; otherwise the lam and the alef are
        // shaped separately below.
        if (c == 0x0644 && i + 1 < letters.size())
            if (const auto ligature = lamAlef (letters[i + 1], joinedBefore); drawable (ligature))
            {
                shaped.push_back (ligature);
                // Skips the alef, which the ligature already holds. The next letter then checks
                // joinsForward on that alef, which is false, so it starts unjoined as it should.
                ++i;
                continue;
            }

        // A letter with no initial form never joins forward, even when the next letter could join
        // back.
        const bool joinedAfter = f->initial != 0 && i + 1 < letters.size() && joinsBackward (letters[i + 1]);
        const auto form = joinedBefore ? (joinedAfter ? f->medial : f->final) : (joinedAfter ? f->initial : f->isolated);
        // Falls back from the wanted form to the isolated form, then to the plain letter,
        // whichever hasGlyph accepts first. A missing glyph thus costs the join but never the
        // letter.
        shaped.push_back (drawable (form) ? form : (drawable (f->isolated) ? f->isolated : c));
    }
    return shaped;
}

//==============================================================================
// One line of the Unicode bidirectional algorithm, without explicit embeddings.

enum class Bidi { L, R, AL, EN, AN, ES, ET, CS, NSM, N };

// The tests run in order and the first match wins. Arabic-Indic digits and Arabic marks sit inside
// the Arabic block, so they are tested before the AL ranges.
Bidi classOf (juce::juce_wchar c) noexcept
{
    if (within (c, '0', '9') || within (c, 0x06f0, 0x06f9))
        return Bidi::EN;
    if (within (c, 0x0660, 0x0669) || c == 0x066b || c == 0x066c)
        return Bidi::AN;
    if (c == '+' || c == '-' || c == 0x2212)
        return Bidi::ES;
    if (c == '#' || c == '$' || c == '%' || c == 0x00b0 || c == 0x066a || c == 0x2030 || c == 0x20ac || c == 0x00a3)
        return Bidi::ET;
    if (c == ',' || c == '.' || c == ':' || c == '/' || c == 0x060c || c == 0x00a0)
        return Bidi::CS;
    if (isArabicMark (c) || within (c, 0x0300, 0x036f))
        return Bidi::NSM;
    if (c == leftToRightMark)
        return Bidi::L;
    if (c == rightToLeftMark || within (c, 0x0590, 0x05ff) || within (c, 0xfb1d, 0xfb4f))
        return Bidi::R;
    if (within (c, 0x0600, 0x06ff) || within (c, 0x0750, 0x077f) || within (c, 0x08a0, 0x08ff) || within (c, 0xfb50, 0xfdff)
        || within (c, 0xfe70, 0xfeff))
        return Bidi::AL;
    // In ASCII only letters are strong; space, brackets and the other punctuation left after the
    // earlier tests are neutral.
    if (c < 0x80)
        return within (c, 'a', 'z') || within (c, 'A', 'Z') ? Bidi::L : Bidi::N;
    // Latin-1 symbols, general punctuation and CJK punctuation are neutral. Every other code
    // point, Devanagari and Bengali included, falls through to L.
    if (within (c, 0x00a1, 0x00bf) || c == 0x00d7 || c == 0x00f7 || within (c, 0x2000, 0x206f) || within (c, 0x3000, 0x3003))
        return Bidi::N;
    return Bidi::L;
}

bool isStrong (Bidi b) noexcept
{
    return b == Bidi::L || b == Bidi::R || b == Bidi::AL;
}

// Only these ASCII brackets and the guillemets are swapped; any other character comes back
// unchanged.
juce::juce_wchar mirrored (juce::juce_wchar c) noexcept
{
    switch (c)
    {
        case '(': return ')';
        case ')': return '(';
        case '[': return ']';
        case ']': return '[';
        case '{': return '}';
        case '}': return '{';
        case '<': return '>';
        case '>': return '<';
        case 0x00ab: return 0x00bb;
        case 0x00bb: return 0x00ab;
        default: return c;
    }
}

// The first strong character decides, with the directional marks counted as strong. Text with no
// strong character gets level 0, left to right.
int paragraphLevel (const Chars& text) noexcept
{
    for (auto c : text)
    {
        const auto b = classOf (c);
        if (b == Bidi::L)
            return 0;
        if (b == Bidi::R || b == Bidi::AL)
            return 1;
    }
    return 0;
}

Chars reorder (const Chars& text)
{
    const auto n = text.size();
    const auto base = paragraphLevel (text);
    const auto baseDirection = base == 1 ? Bidi::R : Bidi::L;

    // Each character gets one type; the W and N passes below rewrite these types in place, in the
    // algorithm's rule order.
    std::vector<Bidi> types;
    for (auto c : text)
        types.push_back (classOf (c));

    // W1: marks take the type before them.
    for (size_t i = 0; i < n; ++i)
        if (types[i] == Bidi::NSM)
            types[i] = i > 0 ? types[i - 1] : baseDirection;

    // W2, W3: European numbers after Arabic letters are Arabic numbers; Arabic letters are R.
    auto lastStrong = baseDirection;
    // This runs while AL is still distinct from R, so a number after Arabic letters becomes AN; a
    // number after Hebrew letters stays EN.
    for (auto& t : types)
    {
        if (isStrong (t))
            lastStrong = t;
        else if (t == Bidi::EN && lastStrong == Bidi::AL)
            t = Bidi::AN;
    }
    for (auto& t : types)
        if (t == Bidi::AL)
            t = Bidi::R;

    // W4: one separator between two numbers of a kind joins them.
    for (size_t i = 1; i + 1 < n; ++i)
    {
        // This reads types already changed earlier in the same loop. In "1+2+3", the first '+'
        // becomes EN before the second one is checked, and both join.
        const auto before = types[i - 1], after = types[i + 1];
        if (types[i] == Bidi::ES && before == Bidi::EN && after == Bidi::EN)
            types[i] = Bidi::EN;
        else if (types[i] == Bidi::CS && before == after && (before == Bidi::EN || before == Bidi::AN))
            types[i] = before;
    }

    // W5: terminators next to a European number belong to it.
    for (size_t i = 0; i < n; ++i)
    {
        if (types[i] != Bidi::ET)
            continue;
        auto end = i;
        while (end < n && types[end] == Bidi::ET)
            ++end;
        // A whole run of terminators joins a number that touches either end. In "50%", the '%'
        // follows EN and becomes EN.
        if ((i > 0 && types[i - 1] == Bidi::EN) || (end < n && types[end] == Bidi::EN))
            std::fill (types.begin() + (long) i, types.begin() + (long) end, Bidi::EN);
        i = end;
    }

    // W6: the other separators and terminators are neutral.
    for (auto& t : types)
        if (t == Bidi::ES || t == Bidi::ET || t == Bidi::CS)
            t = Bidi::N;

    // W7: European numbers after Latin text are Latin.
    lastStrong = baseDirection;
    // AL has been turned into R, so only L and R can be strong here. A number with no strong text
    // before it follows the paragraph's base direction.
    for (auto& t : types)
    {
        if (t == Bidi::L || t == Bidi::R)
            lastStrong = t;
        else if (t == Bidi::EN && lastStrong == Bidi::L)
            t = Bidi::L;
    }

    // N1, N2: neutrals between two of a direction take it (numbers count as R), others the base's.
    const auto direction = [] (Bidi t) { return t == Bidi::L ? Bidi::L : Bidi::R; };
    // Runs of neutrals are filled at once. In a left-to-right paragraph, the spaces in "abc - def"
    // lie between L and L and become L. Between Arabic and Latin they take the base direction.
    for (size_t i = 0; i < n; ++i)
    {
        if (types[i] != Bidi::N)
            continue;
        auto end = i;
        while (end < n && types[end] == Bidi::N)
            ++end;
        const auto before = i > 0 ? direction (types[i - 1]) : baseDirection;
        const auto after = end < n ? direction (types[end]) : baseDirection;
        std::fill (types.begin() + (long) i, types.begin() + (long) end, before == after ? before : baseDirection);
        // Setting i to end skips the character at end, which is not neutral, so no run is missed.
        i = end;
    }

    // I1, I2: levels.
    std::vector<int> levels (n, base);
    int highest = base;
    for (size_t i = 0; i < n; ++i)
    {
        const auto t = types[i];
        // At level 0, right-to-left characters go to level 1 and numbers to level 2; at level 1,
        // everything not R goes to level 2. For example, Arabic letters, a space and "12" give
        // levels 1,1,1,2,2.
        if (base == 0)
            levels[i] = t == Bidi::R ? 1 : (t == Bidi::AN || t == Bidi::EN ? 2 : 0);
        else
            levels[i] = t == Bidi::R ? 1 : 2;
        highest = std::max (highest, levels[i]);
    }

    // L4 before the reordering moves them: brackets of right-to-left runs are mirrored.
    Chars visual (text);
    // Mirroring happens here, while levels still match their characters, so a bracket inside a
    // right-to-left run faces the right way after the run is reversed.
    for (size_t i = 0; i < n; ++i)
        if ((levels[i] & 1) != 0)
            visual[i] = mirrored (visual[i]);

    // L2: from the highest level down to the lowest odd one, reverse every run at that level or above.
    for (int level = highest; level >= 1; --level)
    {
        // In the example 1,1,1,2,2, pass two turns "12" into "21", and pass one reverses the whole
        // line. The digits end in reading order, to the left of the letters.
        for (size_t i = 0; i < n; ++i)
        {
            if (levels[i] < level)
                continue;
            auto end = i;
            while (end < n && levels[end] >= level)
                ++end;
            std::reverse (visual.begin() + (long) i, visual.begin() + (long) end);
            // The levels move with their characters, so each lower pass still finds the runs at
            // the right positions.
            std::reverse (levels.begin() + (long) i, levels.begin() + (long) end);
            i = end;
        }
    }

    // The marks are removed only after reordering, because until then they served as strong
    // characters.
    visual.erase (std::remove_if (visual.begin(), visual.end(),
                                  [] (juce::juce_wchar c) { return c == leftToRightMark || c == rightToLeftMark; }),
                  visual.end());
    return visual;
}

//==============================================================================
// Devanagari and Bengali vowel signs written before their consonant cluster

bool isIndicConsonant (juce::juce_wchar c) noexcept
{
    // Devanagari and Bengali consonant ranges only; other Indic scripts are left in logical order.
    return within (c, 0x0915, 0x0939) || within (c, 0x0958, 0x095f) || within (c, 0x0978, 0x097f)
        || within (c, 0x0995, 0x09b9) || within (c, 0x09dc, 0x09df) || within (c, 0x09f0, 0x09f1);
}

bool isNukta (juce::juce_wchar c) noexcept  { return c == 0x093c || c == 0x09bc; }
bool isVirama (juce::juce_wchar c) noexcept { return c == 0x094d || c == 0x09cd; }
bool isPreBaseVowel (juce::juce_wchar c) noexcept { return c == 0x093f || c == 0x09bf || c == 0x09c7 || c == 0x09c8; }

/** Where the consonant cluster that ends `text` starts (consonants joined by viramas, each with
    its nukta); the end when it does not end in a consonant. */
size_t clusterStart (const Chars& text)
{
    // The cluster is searched backwards from the end of the text output so far; start is the
    // candidate first index of the cluster.
    auto start = text.size();
    const auto stepOverConsonant = [&text, &start]
    {
        auto k = start;
        if (k > 0 && isNukta (text[k - 1]))
            --k;
        // Steps back over one consonant, together with a nukta after it. If no consonant is there,
        // start is left as it was.
        if (k == 0 || ! isIndicConsonant (text[k - 1]))
            return false;
        start = k - 1;
        return true;
    };

    if (! stepOverConsonant())
        return text.size();

    // Each virama extends the cluster to the consonant before it. For example, in consonant,
    // virama, consonant, the cluster starts at index 0.
    while (start > 0 && isVirama (text[start - 1]))
    {
        const auto saved = start;
        --start;
        if (! stepOverConsonant())
        {
            // A virama with no consonant before it is not part of the cluster, so the start goes
            // back to the last consonant found.
            start = saved;
            break;
        }
    }
    return start;
}

Chars placeIndicVowels (const Chars& logical)
{
    Chars visual;
    for (auto c : logical)
    {
        if (isPreBaseVowel (c))
        {
            // The sign goes in front of the cluster that ends the output so far. If the output
            // does not end in a consonant, clusterStart returns the end, and the sign is simply
            // appended.
            visual.insert (visual.begin() + (long) clusterStart (visual), c);
        }
        else if (c == 0x09cb || c == 0x09cc)
        {
            // Bengali o and au: the e sign before the cluster, their second part after it.
            visual.insert (visual.begin() + (long) clusterStart (visual), (juce::juce_wchar) 0x09c7);
            // The second part stays after the cluster, where it is written.
            visual.push_back (c == 0x09cb ? 0x09be : 0x09d7);
        }
        else
        {
            visual.push_back (c);
        }
    }
    return visual;
}

//==============================================================================
bool needsWork (const juce::String& text) noexcept
{
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        // Only Hebrew through Bengali, the Arabic and Hebrew presentation forms, and the
        // directional marks need any pass. Other text comes back as it is, at the cost of one
        // scan.
        if (within (c, 0x0590, 0x09ff) || within (c, 0xfb1d, 0xfeff) || c == leftToRightMark || c == rightToLeftMark)
            return true;
    }
    return false;
}

Chars charsOf (const juce::String& text)
{
    Chars chars;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        chars.push_back (p.getAndAdvance());
    return chars;
}
} // namespace

juce::String visualForm (const juce::String& logical, const HasGlyph& hasGlyph)
{
    if (! needsWork (logical))
        return logical;

    // The pass order matters. The vowel placement and the joining both read logical neighbours,
    // and reorder still sees the presentation forms as AL, because classOf counts their ranges as
    // Arabic.
    const auto visual = reorder (joinArabic (placeIndicVowels (charsOf (logical)), hasGlyph));
    juce::String result;
    // Reserves about the input's size. Presentation forms can take more UTF-8 bytes than the
    // letters they replace, so the string still grows as characters are appended.
    result.preallocateBytes (logical.getNumBytesAsUTF8() + 16);
    for (auto c : visual)
        result += juce::String::charToString (c);
    return result;
}
} // namespace ScriptOrder
