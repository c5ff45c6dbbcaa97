// An 8-bit coverage atlas of rendered glyphs, packed on shelves. The pixels live
// in memory; whoever draws uploads the part that changed.
#pragma once

#include <cstdint>
#include <vector>

namespace plat::gfxutil {

class GlyphAtlas {
public:
    // A square atlas of side pixels (above 0), empty.
    explicit GlyphAtlas(int side);

    int Side() const { return side_; }
    const std::vector<std::uint8_t>& Pixels() const { return pixels_; }

    // Copies a width x height coverage bitmap (rows pitch bytes apart) into a free
    // place, one pixel of empty border around it; x and y get the place. False when
    // it does not fit any more (or is larger than the atlas).
    bool Add(int width, int height, const std::uint8_t* bitmap, int pitch, int* x, int* y);

    // True when Add of a bitmap of that size would find a place now.
    bool Fits(int width, int height) const;

    // Empties the atlas (the places handed out become invalid).
    void Clear();

    // Rows changed since the last MarkClean, as [first, last); first == last: none.
    int DirtyTop() const { return dirtyTop_; }
    int DirtyBottom() const { return dirtyBottom_; }
    void MarkClean();
    // Counts Clear calls, so a holder of places can tell that they are gone.
    unsigned Generation() const { return generation_; }

private:
    int side_;
    std::vector<std::uint8_t> pixels_;
    int shelfX_ = 1, shelfY_ = 1, shelfHeight_ = 0;
    int dirtyTop_ = 0, dirtyBottom_ = 0;
    unsigned generation_ = 0;
};

}  // namespace plat::gfxutil
