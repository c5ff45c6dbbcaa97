// A scalable font face found through fontconfig and opened with FreeType, sized
// so that one line (ascent plus descent) is exactly the cell height in pixels.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "plat/gfxutil/Results.h"

namespace plat::gfxutil {

// One rendered glyph: an 8-bit coverage bitmap and its metrics in pixels.
struct GlyphBitmap {
    int advance = 0;  // pen advance to the next glyph
    int left = 0;     // bitmap's left edge from the pen
    int top = 0;      // bitmap's top edge above the baseline
    int width = 0;
    int height = 0;
    int pitch = 0;                         // bytes between bitmap rows
    const std::uint8_t* pixels = nullptr;  // valid until the next glyph is rendered
};

// The file fontconfig picks for a face name: the named family, the family the
// configuration substitutes for it ("Arial" -> "Liberation Sans"), or the default
// sans-serif face when the name is unknown.
struct FontMatch {
    std::string file;
    int index = 0;       // face index inside the file
    std::string family;  // the family of the file picked
    int fcWeight = 0;    // its weight on fontconfig's scale
};

// Finds a face; weight is on the 0-1000 scale (400 normal, 600 semibold, 700 bold).
// False only when fontconfig offers no usable face at all.
bool FindFontFile(const std::string& face, int weight, bool italic, FontMatch* match);

class FontFace {
public:
    // Opens the best face for the name at the given cell height (pixels, above 0).
    // Throws std::runtime_error when no face can be opened.
    FontFace(const std::string& face, int cellHeight, int weight, bool italic);
    ~FontFace();
    FontFace(const FontFace&) = delete;
    FontFace& operator=(const FontFace&) = delete;

    int CellHeight() const { return cellHeight_; }
    int Ascent() const { return ascent_; }  // baseline below the top of a line
    const FontMatch& Match() const { return match_; }
    bool Emboldened() const { return embolden_; }

    // Renders the glyph of a Unicode code point (the font's missing-glyph box
    // when it has none). False when FreeType cannot render it.
    bool RenderGlyph(std::uint32_t codePoint, GlyphBitmap* out);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    FontMatch match_;
    int cellHeight_ = 0;
    int ascent_ = 0;
    bool embolden_ = false;
};

}  // namespace plat::gfxutil
