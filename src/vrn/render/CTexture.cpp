/*
 * Reads its size, format and position through pointers into the area record its surface owns, so
 * every getter reflects the surface's latest packing and raises while the texture is unplaced.
 * SetSurface attaches those pointers, RemoveFromSurface drops them, and the destructor asks a
 * still-attached CTextureSurface to forget the texture. LoadFileSource hands the stored file and
 * the area's rectangle to the surface for loading. AdjustUVData maps texture coordinates from 0 to
 * 1 onto the centres of the area's edge texels on the surface.
 */
#include "vrn/render/CTexture.h"

#include <cstring>

#include "vrn/common/CFatalException.h"
#include "vrn/common/ResultCodes.h"
#include "vrn/render/CTextureSurface.h"

namespace vrn {

// The device is unused; the caps and the file source come straight from the spec, whose file name
// is the path the resource manager found.
CTexture::CTexture(IRenderDevice* /*device*/, const SResourceSpec* spec)
    : CResource(spec), caps_(static_cast<unsigned>(spec->caps)), fileSource_(spec->fileName) {}

CTexture::~CTexture() {
    VRN_TRY
        // Deleted while still placed: the surface must not keep a pointer to it.
        if (onSurface_) {
            // Only a CTextureSurface can be told: an allocated one keeps the area with a null
            // texture, an unallocated one erases it.
            if (auto* surface = dynamic_cast<CTextureSurface*>(surface_)) surface->ForgetTexture(this);
        }
    VRN_DTOR_CATCH("vrn::CTexture::~CTexture")
}

void CTexture::RequireSurface() const {
    if (!onSurface_) VRN_RAISE("Texture is not on a surface");
}

unsigned CTexture::GetWidth() const {
    VRN_TRY
        RequireSurface();
        // The width lives in the surface's area record, so it reads whatever that record holds
        // now.
        return format_->width;
    VRN_CATCH("vrn::CTexture::GetWidth")
}

unsigned CTexture::GetHeight() const {
    VRN_TRY
        RequireSurface();
        return format_->height;
    VRN_CATCH("vrn::CTexture::GetHeight")
}

EColourFormat CTexture::GetFormat() const {
    VRN_TRY
        RequireSurface();
        return static_cast<EColourFormat>(format_->format);
    VRN_CATCH("vrn::CTexture::GetFormat")
}

ITextureSurface* CTexture::GetSurface() const {
    VRN_TRY
        RequireSurface();
        return surface_;
    VRN_CATCH("vrn::CTexture::GetSurface")
}

void CTexture::GetSurfacePosition(int* x, int* y) const {
    VRN_TRY
        RequireSurface();
        // Either output may be null and is then skipped.
        if (x) *x = *x_;
        if (y) *y = *y_;
    VRN_CATCH("vrn::CTexture::GetSurfacePosition")
}

int CTexture::LoadFileSource() {
    VRN_TRY
        if (fileSource_.empty()) return result::kNoSourceFile;
        RequireSurface();
        return surface_->LoadFileSource(fileSource_, static_cast<unsigned>(*x_), static_cast<unsigned>(*y_),
                                        format_->width, format_->height);
    VRN_CATCH("vrn::CTexture::LoadFileSource")
}

int CTexture::SetFileSource(const std::string& file) {
    VRN_TRY
        fileSource_ = file;
        return LoadFileSource();
    VRN_CATCH("vrn::CTexture::SetFileSource")
}

void CTexture::AdjustUVData(float* uv, int stride, unsigned count) const {
    VRN_TRY
        RequireSurface();
        // Zero pairs return before the pointer is checked; a single pair accepts any stride.
        if (count == 0) return;
        // Pairs further on must not overlap the ones before: each would be mapped twice.
        if (!uv || (count > 1 && stride < static_cast<int>(2 * sizeof(float))))
            VRN_RAISE("Invalid parameter");
        const float surfaceW = static_cast<float>(surface_->GetWidth());
        const float surfaceH = static_cast<float>(surface_->GetHeight());
        const float x = static_cast<float>(*x_);
        const float y = static_cast<float>(*y_);
        const float w = static_cast<float>(format_->width);
        const float h = static_cast<float>(format_->height);

        // One texel of the area in surface coordinates; 0 and 1 go to texel centres.
        const float du = (w / surfaceW) / w;
        const float scaleU = w / surfaceW - du;
        const float offsetU = x / surfaceW + 0.5f * du;
        const float dv = (h / surfaceH) / h;
        const float scaleV = h / surfaceH - dv;
        const float offsetV = y / surfaceH + 0.5f * dv;

        // Pairs may lie at any byte stride, so each is copied in and out rather than
        // read in place (a stride that is not a multiple of 4 would misalign it).
        auto* bytes = reinterpret_cast<unsigned char*>(uv);
        for (unsigned i = 0; i < count; ++i) {
            float pair[2];
            std::memcpy(pair, bytes, sizeof(pair));
            pair[0] = pair[0] * scaleU + offsetU;
            pair[1] = pair[1] * scaleV + offsetV;
            std::memcpy(bytes, pair, sizeof(pair));
            bytes += stride;
        }
    VRN_CATCH("vrn::CTexture::AdjustUVData")
}

void CTexture::UseAsTextureSource(unsigned stage) {
    VRN_TRY
        RequireSurface();
        surface_->UseAsTextureSource(stage);
    VRN_CATCH("vrn::CTexture::UseAsTextureSource")
}

void CTexture::SetSurface(ITextureSurface* surface, int* x, int* y, STextureFormat* format) {
    VRN_TRY
        if (!surface) VRN_RAISE("Invalid texture surface");
        surface_ = surface;
        x_ = x;
        y_ = y;
        format_ = format;
        // From here every getter reads the surface's area through these pointers.
        onSurface_ = true;
    VRN_CATCH("vrn::CTexture::SetSurface")
}

void CTexture::RemoveFromSurface() {
    // Only the texture's view is cleared; the area record and the resource manager's entry are
    // left alone.
    surface_ = nullptr;
    x_ = nullptr;
    y_ = nullptr;
    format_ = nullptr;
    onSurface_ = false;
}

}  // namespace vrn
