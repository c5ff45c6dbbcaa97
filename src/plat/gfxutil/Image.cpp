/*
 * Loads images through stb_image as tightly packed 8-bit RGBA, resizes them, and converts RGBA
 * rows into the gfx pixel formats. DecodeRgba streams a regular file to the decoder through
 * FileSource callbacks and rejects any result whose decoder read past the end. The info and decode
 * entry points both go through it, and ConvertPixels uses the packing helpers for the 16-bit
 * formats.
 */
#include "plat/gfxutil/Image.h"

#include <stb/stb_image.h>
#include <stb/stb_image_resize.h>

#include <cstdio>
#include <memory>

#include "plat/os/FileSystem.h"

namespace plat::gfxutil {
namespace {

struct StbiFree {
    void operator()(stbi_uc* p) const { stbi_image_free(p); }
};

struct FileClose {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// The file as stb_image reads it, noting when the decoder wants bytes past its
// end: some decoders (BMP, TGA) fill a cut-off file up with zeros and report
// success, so a damaged file would load as a wrong picture.
struct FileSource {
    // Not owned here; DecodeRgba's unique_ptr closes it after decoding.
    std::FILE* file;
    bool pastEnd = false;

    static int Read(void* user, char* data, int size) {
        auto* self = static_cast<FileSource*>(user);
        const std::size_t got = std::fread(data, 1, static_cast<std::size_t>(size), self->file);
        // A read that yields nothing for a nonzero request records that the decoder wanted data
        // beyond the file.
        if (got == 0 && size > 0) self->pastEnd = true;
        return static_cast<int>(got);
    }
    // n may be negative; the seek is relative to the current position, so it then moves backwards.
    static void Skip(void* user, int n) { std::fseek(static_cast<FileSource*>(user)->file, n, SEEK_CUR); }
    // Exact even when the last read ended right at the end of the file, so asking
    // never leads the decoder to read past it.
    static int Eof(void* user) {
        std::FILE* f = static_cast<FileSource*>(user)->file;
        // Peeks one byte and pushes it back, so the stream position is unchanged when data
        // remains.
        const int c = std::fgetc(f);
        if (c == EOF) return 1;
        std::ungetc(c, f);
        return 0;
    }
};

// Decodes the whole file; channels is what the file holds (1 to 4). Null when the
// file is missing, unreadable, no regular file (a FIFO would hold the read) or shorter
// than its image.
std::unique_ptr<stbi_uc, StbiFree> DecodeRgba(const std::string& path, int* w, int* h, int* channels) {
    std::unique_ptr<std::FILE, FileClose> file(plat::os::OpenRegularFileStream(path));
    if (!file) return nullptr;
    FileSource source{file.get()};
    const stbi_io_callbacks callbacks{&FileSource::Read, &FileSource::Skip, &FileSource::Eof};
    std::unique_ptr<stbi_uc, StbiFree> pixels(
        stbi_load_from_callbacks(&callbacks, &source, w, h, channels, 4));
    // Failed results are released here, so callers only ever see null or a complete image of
    // positive size.
    if (pixels && (*w <= 0 || *h <= 0 || source.pastEnd)) pixels.reset();
    return pixels;
}

std::uint16_t Pack565(const std::uint8_t* p) {
    // Scales 0-255 to 0-31, rounding to nearest: 200 gives (6200 + 127) / 255 = 24, and 255 gives
    // 31.
    const unsigned r = (p[0] * 31u + 127u) / 255u;
    const unsigned g = (p[1] * 63u + 127u) / 255u;
    const unsigned b = (p[2] * 31u + 127u) / 255u;
    // Red occupies bits 11-15, green bits 5-10 and blue bits 0-4.
    return static_cast<std::uint16_t>((r << 11) | (g << 5) | b);
}

std::uint16_t Pack555(const std::uint8_t* p, bool alphaBit) {
    const unsigned r = (p[0] * 31u + 127u) / 255u;
    const unsigned g = (p[1] * 31u + 127u) / 255u;
    const unsigned b = (p[2] * 31u + 127u) / 255u;
    // The top bit carries the alpha or X bit; red occupies bits 10-14, green 5-9 and blue 0-4.
    return static_cast<std::uint16_t>((alphaBit ? 0x8000u : 0u) | (r << 10) | (g << 5) | b);
}

}  // namespace

Result GetImageInfoFromFile(const std::string& path, ImageInfo* info) {
    if (info == nullptr) return kErrInvalidCall;
    int w = 0, h = 0, channels = 0;
    // The whole image is decoded just to learn its size and channel count.
    auto pixels = DecodeRgba(path, &w, &h, &channels);
    if (!pixels) return kErrInvalidData;
    info->width = static_cast<std::uint32_t>(w);
    info->height = static_cast<std::uint32_t>(h);
    // Two or four channels carry alpha and map to the format with alpha; grey and RGB files get
    // the X variant.
    info->format = (channels == 2 || channels == 4) ? gfx::kFmtA8R8G8B8 : gfx::kFmtX8R8G8B8;
    return kOk;
}

Result DecodeImageFile(const std::string& path, Image* out) {
    if (out == nullptr) return kErrInvalidCall;
    int w = 0, h = 0, channels = 0;
    auto pixels = DecodeRgba(path, &w, &h, &channels);
    if (!pixels) return kErrInvalidData;
    out->width = static_cast<std::uint32_t>(w);
    out->height = static_cast<std::uint32_t>(h);
    const std::size_t bytes = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4;
    // Four bytes per pixel regardless of the file's channels, because DecodeRgba asked for RGBA.
    out->rgba.assign(pixels.get(), pixels.get() + bytes);
    return kOk;
}

Image ResizeImage(const Image& source, std::uint32_t width, std::uint32_t height) {
    Image out;
    // Zero sizes, or a buffer shorter than width * height * 4, give an empty image instead of a
    // resize.
    if (source.width == 0 || source.height == 0 || width == 0 || height == 0 ||
        source.rgba.size() < static_cast<std::size_t>(source.width) * source.height * 4) {
        return out;
    }
    // The same size returns a copy without resampling.
    if (source.width == width && source.height == height) return source;
    out.width = width;
    out.height = height;
    out.rgba.resize(static_cast<std::size_t>(width) * height * 4);
    // Four channels with channel 3 named as alpha, no flags, a triangle filter, clamped edges and
    // linear colour space; source and destination rows are tightly packed.
    stbir_resize_uint8_generic(source.rgba.data(), static_cast<int>(source.width),
                               static_cast<int>(source.height), static_cast<int>(source.width * 4),
                               out.rgba.data(), static_cast<int>(width), static_cast<int>(height),
                               static_cast<int>(width * 4), 4, 3, 0, STBIR_EDGE_CLAMP, STBIR_FILTER_TRIANGLE,
                               STBIR_COLORSPACE_LINEAR, nullptr);
    return out;
}

std::size_t BytesPerPixel(gfx::Format format) {
    switch (format) {
    case gfx::kFmtR8G8B8:
        return 3;
    case gfx::kFmtA8R8G8B8:
    case gfx::kFmtX8R8G8B8:
        return 4;
    case gfx::kFmtR5G6B5:
    case gfx::kFmtX1R5G5B5:
    case gfx::kFmtA1R5G5B5:
        return 2;
    default:
        // Any other format is unsupported, which ConvertPixels treats as failure.
        return 0;
    }
}

bool ConvertPixels(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height, gfx::Format format,
                   std::uint8_t* dest, std::size_t pitch) {
    // Rejected before anything is written; source rows are width * 4 bytes apart and destination
    // rows pitch bytes apart.
    if (BytesPerPixel(format) == 0 || rgba == nullptr || dest == nullptr) return false;
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* src = rgba + static_cast<std::size_t>(y) * width * 4;
        std::uint8_t* row = dest + static_cast<std::size_t>(y) * pitch;
        for (std::uint32_t x = 0; x < width; ++x, src += 4) {
            switch (format) {
            case gfx::kFmtR8G8B8:
                // Bytes are stored blue, green, red, reversing the source's RGBA order.
                row[0] = src[2];
                row[1] = src[1];
                row[2] = src[0];
                row += 3;
                break;
            case gfx::kFmtA8R8G8B8:
            case gfx::kFmtX8R8G8B8:
                row[0] = src[2];
                row[1] = src[1];
                row[2] = src[0];
                // X8R8G8B8 gets an opaque 0xFF in its unused byte.
                row[3] = format == gfx::kFmtA8R8G8B8 ? src[3] : 0xFF;
                row += 4;
                break;
            default: {
                std::uint16_t v = 0;
                if (format == gfx::kFmtR5G6B5)
                    v = Pack565(src);
                else
                    v = Pack555(src, format == gfx::kFmtX1R5G5B5 || src[3] >= 128);
                // The 16-bit value is stored low byte first.
                row[0] = static_cast<std::uint8_t>(v & 0xFF);
                row[1] = static_cast<std::uint8_t>(v >> 8);
                row += 2;
                break;
            }
            }
        }
    }
    return true;
}

}  // namespace plat::gfxutil
