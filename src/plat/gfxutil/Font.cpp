/*
 * Implements Font. DrawText cuts text at its first NUL into lines, measures each line from cached
 * glyph advances, then builds textured quads from a shared coverage atlas and draws them through a
 * GL quad renderer on the device's context. Glyphs are rendered by the face on first need and
 * cached by code point, together with the atlas generation they were placed in. A placement counts
 * only while that generation matches the atlas's current one. When the atlas cannot take a glyph,
 * queued quads are flushed and the atlas is cleared. The atlas texture is created and fully
 * uploaded on the first flush, and afterwards only its dirty rows are sent.
 */
#include "plat/gfxutil/Font.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <stdexcept>
#include <vector>

#include "plat/gfxutil/FontFace.h"
#include "plat/gfxutil/GLQuadRenderer.h"
#include "plat/gfxutil/GfxInterop.h"
#include "plat/gfxutil/GlyphAtlas.h"

namespace plat::gfxutil {
namespace {

// Windows-1252 characters 0x80 to 0x9F; the others are their Unicode code points.
constexpr std::uint16_t kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                           0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                           0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                           0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The byte goes through unsigned char so high bytes are not negative; only 0x80 to 0x9F read the
// table, at index byte - 0x80, and every other byte is its own code point.
std::uint32_t CodePoint(char c) {
    const auto b = static_cast<unsigned char>(c);
    return (b >= 0x80 && b < 0xA0) ? kCp1252High[b - 0x80] : b;
}

// The text up to its first NUL, cut into lines at '\n' ("\r\n" counts as one).
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    // With no NUL, find gives npos and the whole string is kept.
    const std::string body = text.substr(0, text.find('\0'));
    // Empty text gives no lines, so the block height is 0; a trailing '\n' gives an empty last
    // line, so "a\n" is two lines.
    if (body.empty()) return lines;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = body.find('\n', start);
        std::string line = body.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

// Cuts a quad to a rectangle, moving its texture coordinates along; false when
// nothing is left.
bool ClipQuad(TexturedQuad* q, const gfx::Rect& r) {
    const float l = static_cast<float>(r.left), t = static_cast<float>(r.top);
    const float rt = static_cast<float>(r.right), b = static_cast<float>(r.bottom);
    // A quad that only touches an edge counts as outside and is dropped.
    if (q->x1 <= l || q->x0 >= rt || q->y1 <= t || q->y0 >= b) return false;
    // Texture units per pixel, so cutting d pixels moves u by d*du: x 10..20 with u 0..0.1 clipped
    // at left 12 gives du 0.01 and u0 0.02.
    const float du = (q->u1 - q->u0) / (q->x1 - q->x0);
    const float dv = (q->v1 - q->v0) / (q->y1 - q->y0);
    if (q->x0 < l) {
        q->u0 += (l - q->x0) * du;
        q->x0 = l;
    }
    if (q->x1 > rt) {
        q->u1 -= (q->x1 - rt) * du;
        q->x1 = rt;
    }
    if (q->y0 < t) {
        q->v0 += (t - q->y0) * dv;
        q->y0 = t;
    }
    if (q->y1 > b) {
        q->v1 -= (q->y1 - b) * dv;
        q->y1 = b;
    }
    return true;
}

constexpr int kAtlasSide = 1024;

}  // namespace

// refs_ starts at 1 for the creator; the device reference taken here is dropped in the destructor.
Font::Font(gfx::IDevice* device, std::unique_ptr<FontFace> face)
    : device_(device), face_(std::move(face)), atlas_(std::make_unique<GlyphAtlas>(kAtlasSide)) {
    device_->AddRef();
}

// GL deletes need the device's GL context; without it the renderer is told to abandon its objects
// and the texture name is left behind.
Font::~Font() {
    // GL objects were made only on a GL device, whose context they need to go.
    if (atlasTexture_ != 0 || renderer_) {
        if (MakeGLCurrent(device_)) {
            GLQuadRenderer::DeleteTexture(atlasTexture_);
        } else if (renderer_) {
            std::fprintf(stderr, "plat::gfxutil: font's GL objects left behind (no context)\n");
            renderer_->Abandon();
        }
        renderer_.reset();
    }
    device_->Release();
}

std::uint32_t Font::AddRef() {
    return ++refs_;
}

// Deletes the font when the count reaches 0; the caller must not touch it after that.
std::uint32_t Font::Release() {
    const std::uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
}

int Font::CellHeight() const {
    return face_->CellHeight();
}

const std::string& Font::FamilyName() const {
    return face_->Match().family;
}

const Font::Glyph& Font::GlyphOf(std::uint32_t codePoint, bool needBitmap) {
    // A new code point gets a zeroed entry that stays cached even if rendering fails.
    auto [it, added] = glyphs_.try_emplace(codePoint);
    Glyph& g = it->second;
    const bool placed = g.inAtlas && g.generation == atlas_->Generation();
    // A known glyph is returned as is when only metrics are wanted or it is still placed in the
    // current atlas generation.
    if (!added && (!needBitmap || placed)) return g;

    GlyphBitmap bitmap;
    // On failure, metric-only lookups keep reusing the zero entry, while bitmap lookups try
    // rendering again.
    if (!face_->RenderGlyph(codePoint, &bitmap)) return g;  // drawn as nothing, no advance
    g.advance = bitmap.advance;
    g.left = bitmap.left;
    g.top = bitmap.top;
    g.width = bitmap.width;
    g.height = bitmap.height;
    // A metric-only request stops here, before touching the atlas.
    if (!needBitmap) return g;
    g.generation = atlas_->Generation();
    // Empty glyphs count as placed without using atlas space.
    if (g.width == 0 || g.height == 0) {  // nothing to draw (a space)
        g.inAtlas = true;
        return g;
    }
    int x = 0, y = 0;
    // Add fails when there is no room, leaving inAtlas false, so DrawText skips the glyph but
    // still advances past it.
    g.inAtlas = atlas_->Add(bitmap.width, bitmap.height, bitmap.pixels, bitmap.pitch, &x, &y);
    g.atlasX = x;
    g.atlasY = y;
    return g;
}

bool Font::FlushQuads(const PixelTarget& target, QuadBatch* batch) {
    // An empty batch is not an error and uploads nothing.
    if (batch->quads.empty()) return true;
    if (atlasTexture_ == 0) {
        atlasTexture_ = GLQuadRenderer::CreateCoverageTexture(atlas_->Side());
        if (atlasTexture_ == 0) return false;
        GLQuadRenderer::UploadCoverageRows(atlasTexture_, atlas_->Side(), 0, atlas_->Side(),
                                           atlas_->Pixels().data());
        atlas_->MarkClean();
    } else if (atlas_->DirtyTop() != atlas_->DirtyBottom()) {
        GLQuadRenderer::UploadCoverageRows(atlasTexture_, atlas_->Side(), atlas_->DirtyTop(),
                                           atlas_->DirtyBottom(), atlas_->Pixels().data());
        atlas_->MarkClean();
    }
    batch->texture = atlasTexture_;
    if (!renderer_) renderer_ = std::make_unique<GLQuadRenderer>();
    const bool drawn = renderer_->Draw(target, {*batch});
    // Quads are dropped even when drawing fails, so the next batch starts empty.
    batch->quads.clear();
    return drawn;
}

// Sums advances with metrics only, so measuring never places glyphs in the atlas.
int Font::LineWidth(const std::string& line) {
    int width = 0;
    for (char c : line)
        width += GlyphOf(CodePoint(c), false).advance;
    return width;
}

int Font::DrawText(const std::string& text, gfx::Rect* rect, std::uint32_t format, std::uint32_t colour) {
    if (rect == nullptr) return 0;
    const std::vector<std::string> lines = SplitLines(text);
    const int cell = face_->CellHeight();
    // Two lines with a 16-pixel cell give a block height of 32.
    const int blockHeight = static_cast<int>(lines.size()) * cell;
    std::vector<int> widths;
    int widest = 0;
    for (const std::string& line : lines) {
        widths.push_back(LineWidth(line));
        widest = std::max(widest, widths.back());
    }
    if (format & kTextCalcRect) {
        rect->right = rect->left + widest;
        rect->bottom = rect->top + blockHeight;
        return blockHeight;
    }
    PixelTarget target;
    // Empty text, or a device where no GL pass can begin, returns the height without drawing.
    if (lines.empty() || !BeginGLPass(device_, &target)) return blockHeight;

    int top = rect->top;
    // kTextBottom wins over kTextVCenter; centring a 32-pixel block in top 0, bottom 100 gives top
    // 34.
    if (format & kTextBottom)
        top = rect->bottom - blockHeight;
    else if (format & kTextVCenter)
        top = rect->top + (rect->bottom - rect->top - blockHeight) / 2;

    QuadBatch batch;
    batch.coverageOnly = true;
    const float side = static_cast<float>(atlas_->Side());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        int x = rect->left;
        // kTextRight wins over kTextCenter.
        if (format & kTextRight)
            x = rect->right - widths[i];
        else if (format & kTextCenter)
            x = rect->left + (rect->right - rect->left - widths[i]) / 2;
        // Each line's baseline sits one ascent below the line's top.
        const int baseline = top + static_cast<int>(i) * cell + face_->Ascent();
        for (char c : lines[i]) {
            const std::uint32_t codePoint = CodePoint(c);
            const Glyph& metrics = GlyphOf(codePoint, false);
            const bool placed = metrics.inAtlas && metrics.generation == atlas_->Generation();
            // The atlas is cleared only when an empty atlas could hold the glyph with a 2-pixel
            // margin; larger glyphs never trigger a clear and are skipped.
            if (!placed && !atlas_->Fits(metrics.width, metrics.height) &&
                metrics.width + 2 <= atlas_->Side() && metrics.height + 2 <= atlas_->Side()) {
                // A full atlas starts again, once what was laid out so far is drawn.
                if (!FlushQuads(target, &batch)) return blockHeight;
                atlas_->Clear();
            }
            const Glyph& g = GlyphOf(codePoint, true);
            if (g.inAtlas && g.width > 0 && g.height > 0) {
                TexturedQuad q;
                q.x0 = static_cast<float>(x + g.left);
                // The glyph's top is its height above the baseline, so the quad starts that far
                // up.
                q.y0 = static_cast<float>(baseline - g.top);
                q.x1 = q.x0 + static_cast<float>(g.width);
                q.y1 = q.y0 + static_cast<float>(g.height);
                // Atlas pixel positions are divided by the side to give 0..1 texture coordinates.
                q.u0 = static_cast<float>(g.atlasX) / side;
                q.v0 = static_cast<float>(g.atlasY) / side;
                q.u1 = static_cast<float>(g.atlasX + g.width) / side;
                q.v1 = static_cast<float>(g.atlasY + g.height) / side;
                q.colour = colour;
                if ((format & kTextNoClip) || ClipQuad(&q, *rect)) batch.quads.push_back(q);
            }
            // The pen advances even for glyphs that were not drawn or were clipped away.
            x += g.advance;
        }
    }
    // The last flush's result is not reported; the block height is returned either way.
    FlushQuads(target, &batch);
    return blockHeight;
}

Result CreateFont(gfx::IDevice* device, int height, int weight, bool italic, const std::string& face,
                  Font** font) {
    if (font == nullptr) return kErrInvalidCall;
    *font = nullptr;
    if (device == nullptr || height <= 0) return kErrInvalidCall;
    // Exceptions from making the face become result codes: bad_alloc gives out of memory, and any
    // other std::exception is logged and gives kErrNotAvailable.
    try {
        auto fontFace = std::make_unique<FontFace>(face, height, weight, italic);
        *font = new Font(device, std::move(fontFace));
        return kOk;
    } catch (const std::bad_alloc&) {
        return kErrOutOfMemory;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "plat::gfxutil: %s\n", e.what());
        return kErrNotAvailable;
    }
}

}  // namespace plat::gfxutil
