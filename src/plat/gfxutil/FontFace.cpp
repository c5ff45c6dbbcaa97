/*
 * Finds a font file through fontconfig and opens it as a scalable FreeType face, sized so that one
 * line fills a given pixel height. MatchFamily builds a fontconfig pattern from the family, weight
 * and slant. It runs the configuration and default substitutions, then copies the file, face
 * index, family and weight out of the best match. FindFontFile retries with the generic sans-serif
 * family. The FontFace constructor opens the match, falling back once more if that fails, then
 * measures the face's ascent and descent, sets the character size and decides on synthetic
 * emboldening. After that, RenderGlyph turns code points into coverage bitmaps held in the face's
 * glyph slot.
 */
#include "plat/gfxutil/FontFace.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace plat::gfxutil {
namespace {

// Deleter that lets unique_ptr destroy fontconfig patterns on every return path below.
struct PatternFree {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using PatternPtr = std::unique_ptr<FcPattern, PatternFree>;

// fontconfig's answer for a family name, or false.
bool MatchFamily(const std::string& family, int weight, bool italic, FontMatch* match) {
    FcConfig* config = FcConfigGetCurrent();  // initialises fontconfig on first use
    if (config == nullptr) return false;
    PatternPtr pattern(FcPatternCreate());
    if (!pattern) return false;
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern.get(), FC_WEIGHT,
                        static_cast<int>(FcWeightFromOpenTypeDouble(std::clamp(weight, 1, 1000))));
    FcPatternAddInteger(pattern.get(), FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    // Only outline faces are asked for, since the constructor rejects faces FreeType cannot scale.
    FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
    // Fontconfig expects configuration substitution and then default substitution on a pattern
    // before matching; without them, aliases and unset properties would stay unresolved.
    if (!FcConfigSubstitute(config, pattern.get(), FcMatchPattern)) return false;
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    PatternPtr found(FcFontMatch(config, pattern.get(), &result));
    if (!found || result != FcResultMatch) return false;
    FcChar8* file = nullptr;
    if (FcPatternGetString(found.get(), FC_FILE, 0, &file) != FcResultMatch || file == nullptr) {
        return false;
    }
    // The strings returned by FcPatternGetString belong to `found`, so they are copied into
    // std::string here, before that pattern is destroyed on return.
    match->file = reinterpret_cast<const char*>(file);
    int index = 0;
    // A missing index or weight falls back to face 0 or regular weight rather than failing the
    // whole match.
    match->index = FcPatternGetInteger(found.get(), FC_INDEX, 0, &index) == FcResultMatch ? index : 0;
    FcChar8* fam = nullptr;
    match->family = FcPatternGetString(found.get(), FC_FAMILY, 0, &fam) == FcResultMatch && fam
                        ? reinterpret_cast<const char*>(fam)
                        : std::string();
    int fcWeight = FC_WEIGHT_REGULAR;
    match->fcWeight = FcPatternGetInteger(found.get(), FC_WEIGHT, 0, &fcWeight) == FcResultMatch
                          ? fcWeight
                          : FC_WEIGHT_REGULAR;
    return true;
}

}  // namespace

bool FindFontFile(const std::string& face, int weight, bool italic, FontMatch* match) {
    if (match == nullptr) return false;
    // An unknown family gets fontconfig's best substitute, which is its default
    // sans face; an empty name asks for that face directly.
    if (!face.empty() && MatchFamily(face, weight, italic, match)) return true;
    return MatchFamily("sans-serif", weight, italic, match);
}

// Owns the FreeType library and face; the destructor releases the face before the library it came
// from. If the constructor throws after impl_ is built, this destructor still runs, so the library
// is released.
struct FontFace::Impl {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ~Impl() {
        if (face != nullptr) FT_Done_Face(face);
        if (library != nullptr) FT_Done_FreeType(library);
    }
};

FontFace::FontFace(const std::string& face, int cellHeight, int weight, bool italic)
    : impl_(std::make_unique<Impl>()), cellHeight_(cellHeight) {
    if (cellHeight <= 0) throw std::runtime_error("font cell height must be positive");
    if (FT_Init_FreeType(&impl_->library) != 0) throw std::runtime_error("FreeType is not available");

    // Accepts a match only when FreeType opens it and it is scalable; match_ and impl_->face are
    // set together, and only on success.
    auto open = [&](const FontMatch& m) {
        FT_Face f = nullptr;
        if (FT_New_Face(impl_->library, m.file.c_str(), m.index, &f) != 0) return false;
        if (!FT_IS_SCALABLE(f)) {
            FT_Done_Face(f);
            return false;
        }
        impl_->face = f;
        match_ = m;
        return true;
    };
    FontMatch m;
    bool opened = FindFontFile(face, weight, italic, &m) && open(m);
    // Second chance when the named match cannot be opened: an empty name goes straight to the
    // sans-serif lookup.
    if (!opened && FindFontFile("", weight, italic, &m)) opened = open(m);
    if (!opened) throw std::runtime_error("no font face available for \"" + face + "\"");

    FT_Face f = impl_->face;
    FT_Select_Charmap(f, FT_ENCODING_UNICODE);
    // The cell is the face's Windows ascent plus descent where the face gives them,
    // which is how the cell height of a Windows font is measured.
    double asc = f->ascender, desc = -f->descender;
    if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(f, FT_SFNT_OS2));
        os2 != nullptr && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
        asc = os2->usWinAscent;
        desc = os2->usWinDescent;
    }
    // A face reporting no usable vertical metrics gets an 80/20 split of its em, which makes the
    // em exactly one cell high.
    if (asc + desc <= 0) {
        asc = f->units_per_EM * 0.8;
        desc = f->units_per_EM * 0.2;
    }
    // Example: cell 16, 2048 units per em, ascent 1854 and descent 434 (sum 2288). The em is 16 *
    // 2048 / 2288 ≈ 14.32 px, set as 917 in 26.6 units, and the ascent 12.97 rounds to 13.
    const double emPixels = cellHeight * static_cast<double>(f->units_per_EM) / (asc + desc);
    const auto size26 = static_cast<FT_F26Dot6>(std::lround(emPixels * 64.0));
    // At 72 dpi a character size in 26.6 points equals pixels; the lower bound of 1 keeps a tiny
    // cell from asking for size zero.
    if (FT_Set_Char_Size(f, 0, std::max<FT_F26Dot6>(size26, 1), 72, 72) != 0) {
        throw std::runtime_error("font face cannot be sized");
    }
    ascent_ = static_cast<int>(std::lround(cellHeight * asc / (asc + desc)));
    // Semibold and heavier requests are emboldened when the face found is lighter.
    embolden_ = weight >= 600 && match_.fcWeight < FC_WEIGHT_DEMIBOLD;
}

FontFace::~FontFace() = default;

bool FontFace::RenderGlyph(std::uint32_t codePoint, GlyphBitmap* out) {
    FT_Face f = impl_->face;
    // A code point the face lacks gives glyph index 0, the face's missing-glyph shape.
    const FT_UInt index = FT_Get_Char_Index(f, codePoint);
    // Embedded bitmaps are skipped, so every glyph is rendered from its outline at the size set in
    // the constructor and can be emboldened.
    if (FT_Load_Glyph(f, index, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) != 0) return false;
    if (embolden_) FT_GlyphSlot_Embolden(f->glyph);
    if (FT_Render_Glyph(f->glyph, FT_RENDER_MODE_NORMAL) != 0) return false;
    const FT_GlyphSlot g = f->glyph;
    // The advance is 26.6 fixed point, rounded to whole pixels: 578 becomes (578 + 32) >> 6 = 9.
    out->advance = static_cast<int>((g->advance.x + 32) >> 6);
    out->left = g->bitmap_left;
    out->top = g->bitmap_top;
    out->width = static_cast<int>(g->bitmap.width);
    out->height = static_cast<int>(g->bitmap.rows);
    out->pitch = g->bitmap.pitch;
    // Points into the glyph slot's buffer, which the next glyph load on this face overwrites.
    out->pixels = g->bitmap.buffer;
    return true;
}

}  // namespace plat::gfxutil
