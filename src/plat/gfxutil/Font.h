// Screen text: a FreeType face found through fontconfig, glyphs cached in an
// atlas, text laid out into a rectangle and drawn with GL on the device's context.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "plat/gfx/GfxDevice.h"
#include "plat/gfxutil/Results.h"

namespace plat::gfxutil {

// Text format flags (combinable).
inline constexpr std::uint32_t kTextTop = 0x0;
inline constexpr std::uint32_t kTextLeft = 0x0;
inline constexpr std::uint32_t kTextCenter = 0x1;      // each line centred between left and right
inline constexpr std::uint32_t kTextRight = 0x2;       // each line ends at right
inline constexpr std::uint32_t kTextVCenter = 0x4;     // the block centred between top and bottom
inline constexpr std::uint32_t kTextBottom = 0x8;      // the block ends at bottom
inline constexpr std::uint32_t kTextNoClip = 0x100;    // drawn beyond the rectangle too
inline constexpr std::uint32_t kTextCalcRect = 0x400;  // measure only: widens the rectangle

// Font weights on the 0-1000 scale.
inline constexpr int kWeightNormal = 400;
inline constexpr int kWeightSemiBold = 600;
inline constexpr int kWeightBold = 700;

class FontFace;
class GlyphAtlas;
class GLQuadRenderer;
struct PixelTarget;
struct QuadBatch;

class Font final : public gfx::IRefCounted {
public:
    std::uint32_t AddRef() override;
    std::uint32_t Release() override;

    // Lays the text out in the rectangle and draws it in colour (0xAARRGGBB).
    // The text ends at its first NUL; its bytes are Windows-1252 characters, lines
    // end at '\n' (a '\r' before it is dropped). Each line is aligned between left
    // and right, the block of lines between top and bottom, as the flags say.
    // Without kTextNoClip nothing is drawn outside the rectangle. kTextCalcRect draws
    // nothing and sets right = left + the widest line and bottom = top + the block
    // height. Returns the block height in pixels (lines x cell height; 0 for empty
    // text), or 0 for a null rectangle. On a device without GL nothing is drawn.
    int DrawText(const std::string& text, gfx::Rect* rect, std::uint32_t format, std::uint32_t colour);

    int CellHeight() const;
    // Family of the face file in use (e.g. "Liberation Sans" for "Arial").
    const std::string& FamilyName() const;

private:
    friend Result CreateFont(gfx::IDevice*, int, int, bool, const std::string&, Font**);
    struct Glyph {
        int advance = 0, left = 0, top = 0, width = 0, height = 0;
        int atlasX = 0, atlasY = 0;
        bool inAtlas = false;
        unsigned generation = 0;
    };

    Font(gfx::IDevice* device, std::unique_ptr<FontFace> face);
    ~Font();
    // The glyph's metrics, and with needBitmap its place in the atlas too (when
    // there is room: inAtlas tells).
    const Glyph& GlyphOf(std::uint32_t codePoint, bool needBitmap);
    // Uploads what changed in the atlas and draws the quads; false when GL fails.
    bool FlushQuads(const PixelTarget& target, QuadBatch* batch);
    int LineWidth(const std::string& line);

    std::uint32_t refs_ = 1;
    gfx::IDevice* device_;
    std::unique_ptr<FontFace> face_;
    std::unique_ptr<GlyphAtlas> atlas_;
    std::map<std::uint32_t, Glyph> glyphs_;
    std::unique_ptr<GLQuadRenderer> renderer_;
    unsigned atlasTexture_ = 0;
};

// Makes a font of the face name (fontconfig's substitute, else the default sans
// face, when it is not installed), a cell height in pixels (above 0: one line is
// that high), a weight (600 and above pick a bold face or embolden) and italic.
// kErrInvalidCall for a null device or out, or a height of 0 or less;
// kErrNotAvailable when no face at all can be opened.
Result CreateFont(gfx::IDevice* device, int height, int weight, bool italic, const std::string& face,
                  Font** font);

}  // namespace plat::gfxutil
