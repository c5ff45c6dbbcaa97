/*
 * Packs glyph bitmaps left to right along shelves in a square byte buffer, starting a new shelf
 * below the tallest glyph of a full one, with one pixel of gap. It tracks the changed rows for
 * uploads and a generation counter that Clear increments.
 */
#include "plat/gfxutil/GlyphAtlas.h"

#include <algorithm>
#include <cstring>

namespace plat::gfxutil {

GlyphAtlas::GlyphAtlas(int side) : side_(std::max(side, 1)) {
    pixels_.assign(static_cast<std::size_t>(side_) * side_, 0);
}

bool GlyphAtlas::Add(int width, int height, const std::uint8_t* bitmap, int pitch, int* x, int* y) {
    if (width < 0 || height < 0 || width + 2 > side_ || height + 2 > side_) return false;
    // Example: side 64, shelfX_ 60, width 5: 60 + 5 + 1 > 64, so a new shelf begins.
    if (shelfX_ + width + 1 > side_) {  // next shelf
        shelfY_ += shelfHeight_ + 1;
        shelfX_ = 1;
        shelfHeight_ = 0;
    }
    if (shelfY_ + height + 1 > side_) return false;
    *x = shelfX_;
    *y = shelfY_;
    if (bitmap != nullptr) {
        for (int row = 0; row < height; ++row) {
            std::memcpy(&pixels_[static_cast<std::size_t>(shelfY_ + row) * side_ + shelfX_],
                        bitmap + static_cast<std::ptrdiff_t>(row) * pitch, static_cast<std::size_t>(width));
        }
    }
    // An empty range is replaced rather than merged, since min and max against a stale 0, 0 would
    // stretch it up to row 0.
    if (dirtyTop_ == dirtyBottom_) {
        dirtyTop_ = shelfY_;
        dirtyBottom_ = shelfY_ + height;
    } else {
        dirtyTop_ = std::min(dirtyTop_, shelfY_);
        dirtyBottom_ = std::max(dirtyBottom_, shelfY_ + height);
    }
    shelfX_ += width + 1;
    shelfHeight_ = std::max(shelfHeight_, height);
    return true;
}

bool GlyphAtlas::Fits(int width, int height) const {
    if (width < 0 || height < 0 || width + 2 > side_ || height + 2 > side_) return false;
    if (shelfX_ + width + 1 <= side_) return shelfY_ + height + 1 <= side_;
    return shelfY_ + shelfHeight_ + 1 + height + 1 <= side_;
}

void GlyphAtlas::Clear() {
    std::fill(pixels_.begin(), pixels_.end(), 0);
    shelfX_ = shelfY_ = 1;
    shelfHeight_ = 0;
    dirtyTop_ = 0;
    dirtyBottom_ = side_;
    ++generation_;
}

void GlyphAtlas::MarkClean() {
    dirtyTop_ = dirtyBottom_ = 0;
}

}  // namespace plat::gfxutil
