/*
 * Opens the font file that a JUCE face is drawn from in HarfBuzz, and wraps it as a JUCE Typeface
 * whose glyph numbers are the file's own glyph indices. open() finds the file through FontFiles
 * and takes the ascender and descender from FreeType, so a font height here spans what JUCE's
 * does. It then builds an immutable HarfBuzz font at the face's units per em. of() keeps one face
 * per family and style, a null one included, so a face that cannot be opened is not tried again.
 * Outlines come from HarfBuzz's draw calls into a juce::Path and are cached per glyph under a
 * lock.
 */
#include "ShapingFace.h"

#include "FontFiles.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>

#include <map>
#include <memory>

namespace
{
/** The face's ascender and descender as FreeType gives them, which is what JUCE's font height
    spans; false when FreeType cannot read the face. */
bool readVerticalMetrics (const FontFiles::Location& location, float& ascender, float& descender)
{
    // A FreeType library of its own on each call, freed before returning, so nothing is shared
    // between threads.
    FT_Library library = nullptr;
    if (FT_Init_FreeType (&library) != 0)
        return false;

    FT_Face face = nullptr;
    const bool read = FT_New_Face (library, location.path.toRawUTF8(), location.faceIndex, &face) == 0;
    if (read)
    {
        ascender = (float) face->ascender;
        descender = (float) face->descender;
        FT_Done_Face (face);
    }
    FT_Done_FreeType (library);
    // A face whose ascender does not lie above its descender gives no usable height and counts as
    // unread.
    return read && ascender - descender > 0.0f;
}

/** HarfBuzz's outline calls, writing into a juce::Path at a font height of 1 (y down). */
struct PathSink
{
    juce::Path& path;
    float scale;
};

hb_draw_funcs_t* pathDrawing()
{
    // Made once for the process and immutable, so every thread may pass the same functions to
    // HarfBuzz, each with its own PathSink.
    static hb_draw_funcs_t* const funcs = []
    {
        auto* f = hb_draw_funcs_create();
        hb_draw_funcs_set_move_to_func (f, [] (hb_draw_funcs_t*, void* data, hb_draw_state_t*, float x, float y, void*)
        {
            auto& sink = *static_cast<PathSink*> (data);
            // Font units times the scale give a font height of 1; y is negated because HarfBuzz's
            // outlines point up and a juce::Path's y points down.
            sink.path.startNewSubPath (x * sink.scale, -y * sink.scale);
        }, nullptr, nullptr);
        hb_draw_funcs_set_line_to_func (f, [] (hb_draw_funcs_t*, void* data, hb_draw_state_t*, float x, float y, void*)
        {
            auto& sink = *static_cast<PathSink*> (data);
            sink.path.lineTo (x * sink.scale, -y * sink.scale);
        }, nullptr, nullptr);
        hb_draw_funcs_set_quadratic_to_func (f, [] (hb_draw_funcs_t*, void* data, hb_draw_state_t*, float cx, float cy,
                                                    float x, float y, void*)
        {
            auto& sink = *static_cast<PathSink*> (data);
            sink.path.quadraticTo (cx * sink.scale, -cy * sink.scale, x * sink.scale, -y * sink.scale);
        }, nullptr, nullptr);
        hb_draw_funcs_set_cubic_to_func (f, [] (hb_draw_funcs_t*, void* data, hb_draw_state_t*, float c1x, float c1y,
                                                float c2x, float c2y, float x, float y, void*)
        {
            auto& sink = *static_cast<PathSink*> (data);
            sink.path.cubicTo (c1x * sink.scale, -c1y * sink.scale, c2x * sink.scale, -c2y * sink.scale, x * sink.scale,
                               -y * sink.scale);
        }, nullptr, nullptr);
        hb_draw_funcs_set_close_path_func (f, [] (hb_draw_funcs_t*, void* data, hb_draw_state_t*, void*)
        {
            static_cast<PathSink*> (data)->path.closeSubPath();
        }, nullptr, nullptr);
        hb_draw_funcs_make_immutable (f);
        return f;
    }();
    return funcs;
}

} // namespace

ShapingFace::Ptr ShapingFace::open (const juce::String& family, const juce::String& style)
{
    const auto location = FontFiles::locate (family, style);
    float ascender = 0.0f, descender = 0.0f;
    if (! location.has_value() || ! readVerticalMetrics (*location, ascender, descender))
        return nullptr;

    auto* blob = hb_blob_create_from_file_or_fail (location->path.toRawUTF8());
    if (blob == nullptr)
        return nullptr;
    auto* face = hb_face_create (blob, (unsigned int) location->faceIndex);
    // The face holds its own reference to the blob, so the local one can go; the font below does
    // the same with the face.
    hb_blob_destroy (blob);
    if (hb_face_get_glyph_count (face) == 0) // not a face HarfBuzz can read (a Type 1 or bitmap font)
    {
        hb_face_destroy (face);
        return nullptr;
    }

    auto* font = hb_font_create (face);
    hb_face_destroy (face);
    const auto units = (int) hb_face_get_upem (hb_font_get_face (font));
    // Scaled at units per em, HarfBuzz reports positions in font units, the same units as
    // FreeType's ascender and descender, so dividing by unitsPerHeight gives a font height of 1.
    hb_font_set_scale (font, units, units);
    hb_font_make_immutable (font);

    // Example: an ascender of 800 and a descender of -200 give a height of 1000 units, an ascent
    // share of 0.8 and 1000 units per font height.
    const auto height = ascender - descender;
    return Ptr (new ShapingFace (family, style, location->path, font, ascender / height, height));
}

ShapingFace::ShapingFace (const juce::String& family, const juce::String& style, const juce::String& filePath,
                          hb_font_t* hbFont, float ascentShare, float unitsPerFontHeight)
    // A name of its own: the renderers cache glyphs by font name and glyph number, and JUCE's own
    // typeface of the family numbers its glyphs by character.
    : juce::Typeface (family + " (glyph indices)", style),
      path (filePath),
      font (hbFont),
      ascent (ascentShare),
      unitsPerHeight (unitsPerFontHeight)
{
}

ShapingFace::~ShapingFace()
{
    // The face owns its HarfBuzz font, and through it the HarfBuzz face and file data.
    hb_font_destroy (font);
}

ShapingFace::Ptr ShapingFace::of (const juce::Font& font)
{
    static std::mutex mutex;
    static std::map<std::pair<juce::String, juce::String>, Ptr> faces;

    const auto key = std::make_pair (font.getTypefaceName(), font.getTypefaceStyle());
    {
        const std::lock_guard<std::mutex> lock (mutex);
        if (const auto found = faces.find (key); found != faces.end())
            return found->second;
    }

    // The family and style JUCE actually draws (a default name or a missing style resolved).
    Ptr face;
    if (const auto typeface = font.getTypefacePtr())
    {
        // A font already drawn by a ShapingFace is reused rather than opened a second time.
        if (auto* shaping = dynamic_cast<ShapingFace*> (typeface.get()))
            face = shaping;
        else
            face = open (typeface->getName(), typeface->getStyle());
    }

    const std::lock_guard<std::mutex> lock (mutex);
    // A null face is stored as well. If two threads opened the same face, the first one stored
    // wins and both callers return it.
    return faces.emplace (key, face).first->second;
}

juce::uint32 ShapingFace::nominalGlyph (juce::juce_wchar c) const
{
    hb_codepoint_t glyph = 0;
    // Returns 0, the missing glyph, when the face maps no glyph to the character.
    return hb_font_get_nominal_glyph (font, (hb_codepoint_t) c, &glyph) ? (juce::uint32) glyph : 0u;
}

void ShapingFace::getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets)
{
    // For the framework's own layouts only; the editors' texts go through ShapedText.
    auto* buffer = hb_buffer_create();
    // The whole text is shaped as one run, with its direction and script guessed by HarfBuzz and
    // no bidirectional reordering.
    hb_buffer_add_utf8 (buffer, text.toRawUTF8(), -1, 0, -1);
    hb_buffer_guess_segment_properties (buffer);
    hb_shape (font, buffer, nullptr, 0);

    unsigned int count = 0;
    const auto* infos = hb_buffer_get_glyph_infos (buffer, &count);
    const auto* positions = hb_buffer_get_glyph_positions (buffer, &count);
    float x = 0.0f;
    for (unsigned int i = 0; i < count; ++i)
    {
        glyphs.add ((int) infos[i].codepoint);
        xOffsets.add (x);
        // Advances in font units divided by unitsPerHeight give offsets at a font height of 1.
        x += (float) positions[i].x_advance / unitsPerHeight;
    }
    // There is one offset more than there are glyphs; the last is the whole width, which
    // getStringWidth returns.
    xOffsets.add (x);
    hb_buffer_destroy (buffer);
}

float ShapingFace::getStringWidth (const juce::String& text)
{
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    getGlyphPositions (text, glyphs, offsets);
    return offsets.getLast();
}

bool ShapingFace::getOutlineForGlyph (int glyph, juce::Path& result)
{
    // Every caller shares the cache, and ink may be worked out on several threads.
    const std::lock_guard<std::mutex> lock (outlineMutex);
    auto found = outlines.find ((juce::uint32) glyph);
    if (found == outlines.end())
    {
        juce::Path outline;
        PathSink sink { outline, 1.0f / unitsPerHeight };
        hb_font_get_glyph_shape (font, (hb_codepoint_t) glyph, pathDrawing(), &sink);
        found = outlines.emplace ((juce::uint32) glyph, std::move (outline)).first;
    }
    result = found->second;
    // Returns true even when HarfBuzz draws nothing for the glyph; the outline is then an empty
    // path.
    return true;
}
