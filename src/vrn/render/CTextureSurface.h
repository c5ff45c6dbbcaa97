// The graphics-independent part of a texture surface: its textures' areas, how
// they are packed and the allocate/release sequence. AddTexture gives a surface
// one texture, and the surface is sized to it when allocated; a surface handed
// several areas (AddArea) packs them into a size grown from their total area.
#pragma once

#include <cstdint>
#include <list>
#include <memory>

#include "vrn/render/ITextureSurface.h"
#include "vrn/render/STextureFormat.h"

namespace vrn {

class CTexture;

class CTextureSurface : public ITextureSurface {
public:
    // Position value of an area not yet placed.
    static constexpr int kUnplaced = 0x7FFFFFFE;

    // A texture's place on the surface. The texture reads its position and format
    // through pointers into its area.
    struct STextureArea {
        int x = kUnplaced;
        int y = kUnplaced;
        STextureFormat format;
        CTexture* texture = nullptr;  // not owned
    };

    // Copies the caps and the format (width and height may be kAnyTextureSize).
    CTextureSurface(unsigned caps, const STextureFormat* format);
    // Takes the textures still placed off the surface and frees the areas.
    ~CTextureSurface() override;

    CTextureSurface(const CTextureSurface&) = delete;
    CTextureSurface& operator=(const CTextureSurface&) = delete;

    unsigned GetCaps() const override { return caps_; }
    unsigned GetWidth() const override { return width_; }
    unsigned GetHeight() const override { return height_; }
    EColourFormat GetFormat() const override { return format_; }
    bool IsAllocated() const override { return allocated_; }
    int AllocateResources() override;
    int ReleaseResources() override;

    // Supplied by the graphics subclass.
    virtual int AllocateDeviceResources() = 0;
    virtual int ReleaseDeviceResources() = 0;
    // Whether a texture of these caps and format fits this surface.
    virtual bool CanHoldTexture(unsigned caps, const STextureFormat* format) const = 0;
    // 1 with kSingleLevel, else 16.
    virtual unsigned GetPackingAlignment() const = 0;
    // Fits a size to the surface's caps and the device: 0, or 18.
    virtual int CheckDimensions(unsigned* width, unsigned* height, ERoundingMethod rounding) const = 0;
    // A size (about square) whose area holds area pixels: 0, or 26.
    virtual int DimensionsFromArea(unsigned area, unsigned* width, unsigned* height) const = 0;

    // Places the texture on the surface in an area of the format (position
    // unknown until packed): 0, or 30 when the surface is allocated or already
    // holds a texture.
    int AddTexture(unsigned caps, const STextureFormat* format, CTexture* texture);
    // Removes the texture's area and takes the texture off the surface: 0, or 2
    // when the surface does not hold it. Raises when the surface holds it and is
    // allocated.
    int DeleteTexture(CTexture* texture);
    // True when the surface holds the texture.
    bool HoldsTexture(const CTexture* texture) const;
    // True when no area holds a texture any more.
    bool HoldsNoTexture() const;
    // Called by a texture deleted while still placed: its area goes, or on an
    // allocated surface stays (the layout is kept) without the texture.
    void ForgetTexture(const CTexture* texture);
    // Positions the areas and sizes the surface to them: 0, or 26 when no size
    // holds them (the areas are then left unplaced and the size unchanged).
    // Several areas are sorted by height, then width, then format, largest
    // first, and each is padded so that the space left beside and below it is
    // a multiple of GetPackingAlignment: on a surface whose size is a multiple
    // of it, so is every position. Raises when that alignment is 0.
    int PackTextures();
    // Loads every area's file: 0, or 33 when any could not be loaded.
    int LoadTextureSources();

    unsigned GetNumTextures() const { return static_cast<unsigned>(areas_.size()); }
    unsigned GetLargestAreaWidth() const { return largestWidth_; }
    unsigned GetLargestAreaHeight() const { return largestHeight_; }
    unsigned GetTotalArea() const { return totalArea_; }

protected:
    void SetAllocated(bool allocated) { allocated_ = allocated; }
    // Appends an unplaced area of the format, places the texture (not null) on
    // it and updates the maxima and the total. Unlike AddTexture it neither
    // checks the state nor limits the surface to one texture.
    void AddArea(const STextureFormat& format, CTexture* texture);

private:
    // A free rectangle of the surface while packing.
    struct SFreeRect {
        unsigned x;
        unsigned y;
        unsigned width;
        unsigned height;
    };

    // Frees an area and updates the maxima and the total.
    void EraseArea(std::list<std::unique_ptr<STextureArea>>::iterator it);
    // Packs two or more areas: 0, or 26.
    int PackSeveralAreas();
    // Orders the areas by height, then width, then format, largest first.
    void SortAreas();
    // Marks every area unplaced.
    void UnplaceAreas();
    // Places as many areas as fit on a surface of the size; true when all do.
    bool PlaceAreas(unsigned width, unsigned height, unsigned alignment);
    // The first unplaced area in order that fits the rectangle, or null.
    STextureArea* FirstAreaFitting(const SFreeRect& rect) const;
    // Total width x height of the unplaced areas.
    std::uint64_t UnplacedArea() const;

    unsigned caps_;
    unsigned width_;
    unsigned height_;
    EColourFormat format_;
    bool allocated_ = false;
    std::list<std::unique_ptr<STextureArea>> areas_;
    unsigned largestWidth_ = 0;
    unsigned largestHeight_ = 0;
    unsigned totalArea_ = 0;
};

}  // namespace vrn
