/*
 * Finds the file and face JUCE 7 on Linux draws a family and style from. Fontconfig lists every
 * file under the family, FreeType opens each one, and only the scalable faces of .ttf, .pfb, .pcf
 * and .otf files whose FreeType family name equals the family are kept. Those faces are sorted
 * into JUCE's order, and locate takes the first one in the preferred style. Nothing is cached:
 * each locate call lists and opens the files again, with its own FreeType library.
 */
#include "FontFiles.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <memory>
#include <tuple>
#include <vector>

namespace FontFiles
{
namespace
{
/** One scalable face as JUCE's typeface list knows it. */
struct Face
{
    juce::String path, family, style;
    int index = 0;
    bool isSansSerif = false, isMonospaced = false;
};

// JUCE's order of styles: the regular ones before bold, italic and the rest.
int normalcyOf (const juce::String& style)
{
    // The style names are matched exactly and case-sensitively, then searched case-insensitively.
    // So "Bold Italic" ranks 3 because it contains "Bold", and it sorts before "Italic", which
    // ranks 4.
    if (style == "Regular")
        return 0;
    if (style == "Roman")
        return 1;
    if (style == "Book")
        return 2;
    if (style.containsIgnoreCase ("Bold"))
        return 3;
    if (style.containsIgnoreCase ("Italic"))
        return 4;
    return 5;
}

bool looksSansSerif (const juce::String& family)
{
    for (auto* name : { "Sans", "Verdana", "Arial", "Ubuntu" })
        if (family.containsIgnoreCase (name))
            return true;
    return false;
}

/** The files fontconfig lists under `family` (any of their names), with their face index. */
std::vector<Location> listedFiles (const juce::String& family)
{
    std::vector<Location> files;
    // Holding the fontconfig objects with their destroy functions frees them on every early
    // return.
    std::unique_ptr<FcPattern, decltype (&FcPatternDestroy)> pattern (FcPatternCreate(), &FcPatternDestroy);
    std::unique_ptr<FcObjectSet, decltype (&FcObjectSetDestroy)> objects (FcObjectSetBuild (FC_FILE, FC_INDEX, nullptr),
                                                                         &FcObjectSetDestroy);
    if (pattern == nullptr || objects == nullptr)
        return files;

    FcPatternAddString (pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*> (family.toRawUTF8()));
    std::unique_ptr<FcFontSet, decltype (&FcFontSetDestroy)> set (FcFontList (nullptr, pattern.get(), objects.get()),
                                                                 &FcFontSetDestroy);
    if (set == nullptr)
        return files;

    for (int i = 0; i < set->nfont; ++i)
    {
        FcChar8* file = nullptr;
        int index = 0;
        // Listed entries without a file path are skipped. The index stays 0 when the entry has no
        // FC_INDEX.
        if (FcPatternGetString (set->fonts[i], FC_FILE, 0, &file) != FcResultMatch || file == nullptr)
            continue;
        FcPatternGetInteger (set->fonts[i], FC_INDEX, 0, &index);
        files.push_back ({ juce::String::fromUTF8 (reinterpret_cast<const char*> (file)), index });
    }
    return files;
}

/** The faces of the listed files whose FreeType family is `family`, in JUCE's order. */
std::vector<Face> facesOf (const juce::String& family)
{
    std::vector<Face> faces;
    FT_Library library = nullptr;
    if (FT_Init_FreeType (&library) != 0)
        return faces;

    for (auto& listed : listedFiles (family))
    {
        // JUCE indexes these kinds of file only (no collections).
        if (! juce::File (listed.path).hasFileExtension ("ttf;pfb;pcf;otf"))
            continue;

        FT_Face face = nullptr;
        if (FT_New_Face (library, listed.path.toRawUTF8(), listed.faceIndex, &face) != 0)
            continue;

        // The name FreeType reports must equal `family` exactly. A face fontconfig listed under
        // some other of its names is dropped here, as is any face that is not scalable.
        if ((face->face_flags & FT_FACE_FLAG_SCALABLE) != 0 && face->family_name != nullptr
            && juce::String::fromUTF8 (face->family_name) == family)
        {
            Face known;
            known.path = listed.path;
            known.index = listed.faceIndex;
            known.family = family;
            known.style = face->style_name != nullptr ? juce::String::fromUTF8 (face->style_name) : juce::String();
            known.isSansSerif = looksSansSerif (family);
            known.isMonospaced = (face->face_flags & FT_FACE_FLAG_FIXED_WIDTH) != 0;
            faces.push_back (known);
        }
        // Every face that was opened is freed, whether it was kept or not.
        FT_Done_Face (face);
    }
    FT_Done_FreeType (library);

    // The tuple breaks every tie down to the face index and path. Two equal styles therefore come
    // out in the same order on every run.
    std::sort (faces.begin(), faces.end(), [] (const Face& a, const Face& b)
    {
        const auto tie = [] (const Face& f)
        { return std::make_tuple (normalcyOf (f.style), f.style, f.isSansSerif, f.isMonospaced, f.index, f.path); };
        return tie (a) < tie (b);
    });
    return faces;
}
} // namespace

std::optional<Location> locate (const juce::String& family, const juce::String& style)
{
    const auto faces = facesOf (family);
    // The styles are tried in turn. An empty `wanted` takes the first sorted face in any style.
    // For example, when "Bold" is asked for and the family has only "Regular" and "Italic", the
    // "Regular" face is returned.
    for (const auto& wanted : { style, juce::String ("Regular"), juce::String() })
        for (auto& face : faces)
            if (wanted.isEmpty() || face.style.equalsIgnoreCase (wanted))
                return Location { face.path, face.index };
    return std::nullopt;
}
} // namespace FontFiles
