#include "kove/irrlicht/gate/PictureCheck.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <limits>

namespace kove {

namespace {

using Fault = std::optional<std::string>;

constexpr std::int64_t kMaxS32 = std::numeric_limits<std::int32_t>::max();

const char* const kWritesPast = "its runs write past its pixels";
const char* const kReadsPastData = "its runs read past its pixel data";
const char* const kReadsPastEnd = "its runs read past the file's end";

std::uint32_t Le16(const unsigned char* at) {
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8;
}

std::uint32_t Le32(const unsigned char* at) {
    return Le16(at) | Le16(at + 2) << 16;
}

std::uint32_t Be16(const unsigned char* at) {
    return static_cast<std::uint32_t>(at[0]) << 8 | static_cast<std::uint32_t>(at[1]);
}

bool HasExtension(const std::string& name, const char* extension) {
    const std::string::size_type dot = name.find_last_of('.');
    if (dot == std::string::npos) return false;
    const std::string given = name.substr(dot + 1);
    const std::size_t length = std::strlen(extension);
    if (given.size() != length) return false;
    for (std::size_t i = 0; i < length; ++i)
        if (std::tolower(static_cast<unsigned char>(given[i])) != extension[i]) return false;
    return true;
}

// ---- Windows bitmaps ----

constexpr std::size_t kBmpHeaderSize = 54;

// The pixel data as the bitmap decoder holds it: `size` bytes declared (the loop's bound),
// of which the first `available` came from the file. The 4-bit decoder increments the
// byte it reads in absolute mode; the last byte so changed is kept here.
class CBmpData {
public:
    CBmpData(const unsigned char* data, std::int64_t available) : data_(data), available_(available) {}

    bool Has(std::int64_t at) const { return at >= 0 && at < available_; }
    unsigned At(std::int64_t at) const { return at == changedAt_ ? changed_ : data_[at]; }
    void Increment(std::int64_t at) {
        changed_ = (At(at) + 1) & 0xff;
        changedAt_ = at;
    }

private:
    const unsigned char* data_;
    std::int64_t available_;
    std::int64_t changedAt_ = -1;
    unsigned changed_ = 0;
};

Fault WalkBmpRle8(const CBmpData& in, std::int64_t size, std::int64_t rowLength, std::int64_t pixels) {
    std::int64_t p = 0, d = 0, line = 0;
    while (-p < size && d < pixels) {
        if (!in.Has(p + 1)) return kReadsPastData;
        if (in.At(p) != 0) {
            const std::int64_t count = in.At(p);
            p += 2;
            if (d + count > pixels) return kWritesPast;
            d += count;
            continue;
        }
        const unsigned command = in.At(++p);
        if (command == 0) {
            ++p;
            d = ++line * rowLength;
        } else if (command == 1) {
            return std::nullopt;
        } else if (command == 2) {
            if (!in.Has(p + 2)) return kReadsPastData;
            d += in.At(p + 1) + in.At(p + 2) * rowLength;
            p += 3;
        } else {
            // Absolute mode: count bytes as they are, padded to a whole word.
            const std::int64_t count = command;
            ++p;
            if (d + count > pixels) return kWritesPast;
            if (!in.Has(p + count - 1)) return kReadsPastData;
            p += count + count % 2;
            d += count;
        }
    }
    return std::nullopt;
}

// One nibble written at d; shift says which half, as in the decoder.
bool PutNibble(std::int64_t& d, int& shift, std::int64_t pixels) {
    if (d >= pixels) return false;
    shift -= 4;
    if (shift < 0) {
        shift = 4;
        ++d;
    }
    return true;
}

Fault WalkBmpRle4(CBmpData& in, std::int64_t size, std::int64_t rowLength, std::int64_t pixels) {
    std::int64_t p = 0, d = 0, line = 0;
    int shift = 4;
    while (-p < size && d < pixels) {
        if (!in.Has(p + 1)) return kReadsPastData;
        if (in.At(p) != 0) {
            const int count = static_cast<int>(in.At(p));
            p += 2;
            for (int i = 0; i < count; ++i)
                if (!PutNibble(d, shift, pixels)) return kWritesPast;
            continue;
        }
        const unsigned command = in.At(++p);
        if (command == 0) {
            ++p;
            d = ++line * rowLength;
            shift = 4;
        } else if (command == 1) {
            return std::nullopt;
        } else if (command == 2) {
            if (!in.Has(p + 2)) return kReadsPastData;
            const std::int64_t x = in.At(p + 1), y = in.At(p + 2);
            p += 3;
            d += x / 2 + y * rowLength;
            shift = x % 2 == 0 ? 4 : 0;
        } else {
            // Absolute mode as the decoder does it: every nibble is taken from the same
            // byte, which is incremented instead of stepped over.
            const int count = static_cast<int>(command);
            ++p;
            int readShift = 4;
            for (int i = 0; i < count; ++i) {
                if (!in.Has(p)) return kReadsPastData;
                readShift -= 4;
                if (readShift < 0) {
                    in.Increment(p);
                    readShift = 4;
                }
                if (!PutNibble(d, shift, pixels)) return kWritesPast;
            }
            p += count % 2;
        }
    }
    return std::nullopt;
}

// The bytes of one row as the bitmap decoder reckons them, in single precision as it does.
std::int64_t BmpRowBytes(std::uint32_t width, std::uint32_t bpp) {
    float t = static_cast<float>(width) * (static_cast<float>(bpp) / 8.0f);
    if (!(t < 2147483648.0f)) return -1;
    std::int64_t bytes = static_cast<std::int32_t>(t);
    t -= static_cast<float>(bytes);
    if (t != 0.0f) ++bytes;
    return bytes;
}

Fault CheckBmp(const unsigned char* data, std::size_t size) {
    // The decoder reads its whole header, then gives up on a file not starting "BM".
    if (size >= 2 && Le16(data) != 0x4d42) return std::nullopt;
    if (size < kBmpHeaderSize) return "its bitmap header is cut short";
    const std::uint32_t compression = Le32(data + 30);
    if (compression != 1 && compression != 2) return std::nullopt;
    const std::uint32_t dataOffset = Le32(data + 10);
    const std::uint32_t width = Le32(data + 18);
    const std::uint32_t height = Le32(data + 22);
    const std::uint32_t bpp = Le16(data + 28);
    std::uint32_t dataSize = Le32(data + 34);
    if (bpp != (compression == 1 ? 8u : 4u)) return "its run-length encoding does not match its depth";
    if (width == 0 || height == 0 || width > kMaxS32 || height > kMaxS32)
        return "its size is out of the decoder's range";
    if (dataOffset > size) return "its pixel data starts past the file's end";

    dataSize += (4 - dataSize % 4) % 4;
    if (dataSize == 0) dataSize = static_cast<std::uint32_t>(size) - dataOffset;
    const std::int64_t available =
        std::min<std::int64_t>(dataSize, static_cast<std::int64_t>(size - dataOffset));
    // The decoder's bound on its input, as the signed number it is handed.
    const std::int64_t bound = static_cast<std::int32_t>(dataSize);

    const std::int64_t rowBytes = BmpRowBytes(width, bpp);
    if (rowBytes < 0) return "its size is out of the decoder's range";
    const std::int64_t pitch = (4 - rowBytes % 4) % 4;
    const std::int64_t rowLength =
        (compression == 1 ? static_cast<std::int64_t>(width) : (width + 1) / 2) + pitch;
    if (rowLength > kMaxS32 / height) return "its size is out of the decoder's range";
    const std::int64_t pixels = rowLength * height;

    CBmpData in(data + dataOffset, available);
    return compression == 1 ? WalkBmpRle8(in, bound, rowLength, pixels)
                            : WalkBmpRle4(in, bound, rowLength, pixels);
}

// Whether the bitmap decoder surely makes a picture of a file that passed CheckBmp.
bool BmpAnswers(const unsigned char* data, std::size_t size) {
    if (size < kBmpHeaderSize || Le16(data) != 0x4d42 || Le32(data + 30) > 2) return false;
    const std::uint32_t bpp = Le16(data + 28);
    const bool depth = bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32;
    return depth && static_cast<std::int32_t>(Le32(data + 18)) > 0 &&
           static_cast<std::int32_t>(Le32(data + 22)) > 0;
}

// ---- PCX ----

constexpr std::size_t kPcxHeaderSize = 128;

Fault CheckPcx(const unsigned char* data, std::size_t size) {
    // The decoder reads its whole header, then gives up on these first bytes.
    if (size >= 4) {
        const unsigned manufacturer = data[0], encoding = data[2], bpp = data[3];
        if (manufacturer != 0x0a && encoding != 0x01) return std::nullopt;
        if (bpp != 8 && bpp != 4 && bpp != 1) return std::nullopt;
    }
    if (size < kPcxHeaderSize) return "its PCX header is cut short";
    const unsigned bpp = data[3], planes = data[65];
    const std::int64_t height = static_cast<std::int64_t>(Le16(data + 10)) - Le16(data + 6) + 1;
    const std::int64_t bytesPerLine = Le16(data + 66);
    const std::int64_t product = bytesPerLine * planes * bpp * height;
    if (product > kMaxS32 || product < -kMaxS32 - 1) return "its size is out of the decoder's range";
    const std::int64_t imageBytes = product / 8;

    std::size_t at = kPcxHeaderSize;
    std::int64_t lineOffset = 0, lineStart = 0, nextMode = 1;
    for (std::int64_t offset = 0; offset < imageBytes;) {
        if (at >= size) return kReadsPastEnd;
        unsigned count = data[at++];
        if ((count & 0xc0) == 0xc0) {
            count &= 0x3f;
            if (at >= size) return kReadsPastEnd;
            ++at;
        } else {
            count = 1;
        }
        if (planes == 1) {
            if (offset + count > imageBytes) return kWritesPast;
        } else {
            // The planes of a line are interleaved, a byte of each in turn.
            for (unsigned i = 0; i < count; ++i) {
                const std::int64_t index = lineStart + lineOffset;
                if (index < 0 || index >= imageBytes) return kWritesPast;
                lineOffset += 3;
                if (lineOffset >= 3 * bytesPerLine) {
                    lineOffset = nextMode;
                    if (++nextMode == 3) nextMode = 0;
                    if (lineOffset == 0) lineStart += 3 * bytesPerLine;
                }
            }
        }
        offset += count;
    }
    return std::nullopt;
}

// Whether the PCX decoder surely makes a picture of a file that passed CheckPcx.
bool PcxAnswers(const unsigned char* data, std::size_t size) {
    if (size < kPcxHeaderSize) return false;
    const unsigned bpp = data[3], planes = data[65];
    const bool depth = (bpp == 1 && (planes == 1 || planes == 4)) || (bpp == 4 && planes == 1) ||
                       (bpp == 8 && (planes == 1 || planes == 3));
    const std::int64_t width = static_cast<std::int64_t>(Le16(data + 8)) - Le16(data + 4) + 1;
    const std::int64_t height = static_cast<std::int64_t>(Le16(data + 10)) - Le16(data + 6) + 1;
    return depth && width > 0 && height > 0;
}

// ---- TGA ----

constexpr std::size_t kTgaHeaderSize = 18;
constexpr std::size_t kTgaFooterSize = 26;
const char kTgaSignature[] = "TRUEVISION-XFILE.";

bool HasTgaFooter(const unsigned char* data, std::size_t size) {
    if (size < kTgaFooterSize) return false;
    // strcmp over the footer's 18 signature bytes.
    return std::memcmp(data + size - 18, kTgaSignature, sizeof kTgaSignature) == 0;
}

Fault CheckTga(const unsigned char* data, std::size_t size) {
    if (size < kTgaHeaderSize) return "its TGA header is cut short";
    const unsigned imageType = data[2];
    // The decoder gives up on every other type before it reads a pixel, run-length
    // colour-mapped (9) and grey (11) pictures too.
    if (imageType != 10) return std::nullopt;
    std::uint64_t at = kTgaHeaderSize + data[0];
    if (data[1] != 0) at += static_cast<std::uint64_t>(data[7] / 8) * Le16(data + 5);
    const std::int64_t pixelCount = static_cast<std::int64_t>(Le16(data + 12)) * Le16(data + 14);
    const std::int64_t bytesPerPixel = data[16] / 8;
    if (pixelCount > kMaxS32 || pixelCount * bytesPerPixel > kMaxS32)
        return "its size is out of the decoder's range";
    const std::int64_t imageSize = pixelCount * bytesPerPixel;

    for (std::int64_t current = 0; current < imageSize;) {
        if (at >= size) return kReadsPastEnd;
        const unsigned header = data[at++];
        // Below 128 a packet of header + 1 pixels as they are; else one pixel repeated
        // header - 127 times.
        const std::int64_t pixels = header < 128 ? header + 1 : header - 127;
        const std::uint64_t read =
            static_cast<std::uint64_t>(header < 128 ? pixels * bytesPerPixel : bytesPerPixel);
        if (current + pixels * bytesPerPixel > imageSize) return kWritesPast;
        if (at + read > size) return kReadsPastEnd;
        at += read;
        current += pixels * bytesPerPixel;
    }
    return std::nullopt;
}

// Whether the TGA decoder surely makes a picture of a file that passed CheckTga: it
// knows uncompressed pictures (types 1 to 3) and run-length encoded true colour (10).
bool TgaAnswers(const unsigned char* data, std::size_t size) {
    if (size < kTgaHeaderSize) return false;
    const unsigned type = data[2], depth = data[16];
    return (type == 1 || type == 2 || type == 3 || type == 10) &&
           (depth == 8 || depth == 16 || depth == 24 || depth == 32) && Le16(data + 12) != 0 &&
           Le16(data + 14) != 0;
}

// ---- JPEG ----

constexpr std::uint32_t kMaxJpegRowBytes = 0xffff;

bool IsStartOfFrame(unsigned marker) {
    return marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
}

bool IsStandalone(unsigned marker) {
    return marker == 0x01 || marker == 0xd8 || (marker >= 0xd0 && marker <= 0xd7);
}

// The frame header's width and component count are what Irrlicht's row span is made of:
// four components for CMYK, otherwise three.
Fault CheckJpeg(const unsigned char* data, std::size_t size) {
    // Without its start marker first the file is no JPEG to the reader.
    if (size < 2 || data[0] != 0xff || data[1] != 0xd8) return std::nullopt;
    std::size_t at = 2;
    for (;;) {
        while (at < size && data[at] != 0xff)
            ++at;
        while (at < size && data[at] == 0xff)
            ++at;
        if (at >= size) return std::nullopt;
        const unsigned marker = data[at++];
        if (IsStandalone(marker)) continue;
        if (marker == 0xd9 || marker == 0xda) return std::nullopt;
        if (at + 2 > size) return std::nullopt;
        const std::uint32_t length = Be16(data + at);
        if (IsStartOfFrame(marker)) {
            if (at + 8 > size) return std::nullopt;
            const std::uint32_t width = Be16(data + at + 5);
            const std::uint32_t components = data[at + 7] == 4 ? 4 : 3;
            if (width * components > kMaxJpegRowBytes)
                return "its rows are longer than Irrlicht's JPEG reader holds";
            return std::nullopt;
        }
        if (length < 2) return std::nullopt;
        at += length;
    }
}

// The decoders checked here, in the order Irrlicht asks its loaders (PNG's comes between
// JPEG's and TGA's, others after PCX's): what names and what contents each takes, its
// check, and whether it surely makes a picture of a file that passed (a decoder that
// may give up leaves the file to the next).
struct SDecoder {
    const char* extensions[2];
    bool (*takes)(const unsigned char* data, std::size_t size);
    Fault (*check)(const unsigned char* data, std::size_t size);
    bool (*answers)(const unsigned char* data, std::size_t size);
};

bool Starts(const unsigned char* data, std::size_t size, const char* prefix) {
    const std::size_t length = std::strlen(prefix);
    return size >= length && std::memcmp(data, prefix, length) == 0;
}

bool Never(const unsigned char*, std::size_t) {
    return false;
}

const SDecoder kDecoders[] = {
    {{"bmp", nullptr},
     [](const unsigned char* d, std::size_t n) { return Starts(d, n, "BM"); },
     CheckBmp,
     BmpAnswers},
    {{"jpg", "jpeg"},
     [](const unsigned char* d, std::size_t n) { return Starts(d, n, "\xff\xd8\xff"); },
     CheckJpeg,
     Never},
    {{"tga", nullptr}, HasTgaFooter, CheckTga, TgaAnswers},
    {{"pcx", nullptr},
     [](const unsigned char* d, std::size_t n) { return Starts(d, n, "\x0a"); },
     CheckPcx,
     PcxAnswers},
};

bool Named(const SDecoder& decoder, const std::string& name) {
    for (const char* extension : decoder.extensions)
        if (extension && HasExtension(name, extension)) return true;
    return false;
}

}  // namespace

// Irrlicht asks every loader that knows the name's extension, then every loader that
// knows the content, and keeps the first picture made; so each decoder the file can
// reach before one surely makes a picture of it is checked.
std::optional<std::string> PictureFault(const unsigned char* data, std::size_t size,
                                        const std::string& name) {
    if (!data) size = 0;
    for (bool byName : {true, false}) {
        for (const SDecoder& decoder : kDecoders) {
            if (byName ? !Named(decoder, name) : !decoder.takes(data, size)) continue;
            if (Fault fault = decoder.check(data, size)) return fault;
            if (decoder.answers(data, size)) return std::nullopt;
        }
    }
    return std::nullopt;
}

}  // namespace kove
