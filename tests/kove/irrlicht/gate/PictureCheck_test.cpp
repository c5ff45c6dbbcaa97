#include "kove/irrlicht/gate/PictureCheck.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "DamagedInputFixtures.h"
#include "IrrlichtFixtures.h"

namespace kove::test {
namespace {

using damaged::BmpHeader;
using damaged::JpegSized;
using damaged::PcxHeader;
using damaged::TgaHeader;

std::optional<std::string> Fault(const std::string& bytes, const std::string& name) {
    return PictureFault(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), name);
}

// An RLE bitmap (compression 1 at 8 bits, 2 at 4 bits) of the given size: a palette of
// 256 entries, then the runs as its pixel data, its size declared as given (0: not given).
std::string RleBmp(std::uint32_t width, std::uint32_t height, std::uint16_t bpp, const std::string& runs,
                   std::uint32_t declaredSize) {
    Bytes out = BmpHeader(width, height, bpp, bpp == 8 ? 1 : 2, 54 + 1024, declaredSize);
    out.Text("", 1024);
    return out.Append(runs).data;
}

std::string RleBmp(std::uint32_t width, std::uint32_t height, std::uint16_t bpp, const std::string& runs) {
    return RleBmp(width, height, bpp, runs, static_cast<std::uint32_t>(runs.size()));
}

std::string Runs(std::initializer_list<int> bytes) {
    std::string out;
    for (int b : bytes)
        out.push_back(static_cast<char>(b));
    return out;
}

// A PCX picture of width x height pixels of 8 bits in the planes given, each line
// bytesPerLine bytes a plane, followed by the runs.
std::string Pcx(std::uint16_t width, std::uint16_t height, std::uint8_t planes, std::uint16_t bytesPerLine,
                const std::string& runs) {
    return PcxHeader(width - 1, height - 1, 8, planes, bytesPerLine).Append(runs).data;
}

// A run-length encoded TGA picture (type 10) of 24 bits, followed by the packets.
std::string RleTga(std::uint16_t width, std::uint16_t height, const std::string& packets) {
    return TgaHeader(0, 10, 0, 0, width, height, 24).Append(packets).data;
}

std::string WithTgaFooter(std::string tga) {
    return tga + Bytes().U32(0).U32(0).Text("TRUEVISION-XFILE.", 18).data;
}

// The JPEG picture claiming a width and the given number of components.
std::string JpegComponents(std::uint16_t width, std::uint8_t components) {
    std::string jpeg = JpegSized(width, 8);
    jpeg[jpeg.find("\xff\xc0") + 9] = static_cast<char>(components);
    return jpeg;
}

std::string Pixels(std::size_t count) {
    return std::string(count * 3, '\x40');
}

struct SCase {
    const char* what;
    std::string name;
    std::string bytes;
    // A part of the reason it is refused for; empty when it passes.
    const char* refusedFor;
};

std::vector<SCase> Cases() {
    // A 2 x 2 bitmap of 8 bits holds rows of 2 bytes padded to 4: 8 bytes in all. One
    // of 4 x 2 at 4 bits: rows of 2 bytes padded to 4, 16 pixels (nibbles) across 8 bytes.
    const std::string endOfLine = Runs({0, 0}), endOfBitmap = Runs({0, 1});
    return {
        // Bitmaps, 8-bit runs.
        {"an RLE8 bitmap of runs and ends of lines", "a.bmp",
         RleBmp(2, 2, 8, Runs({2, 1}) + endOfLine + Runs({2, 3}) + endOfLine + endOfBitmap), nullptr},
        {"an RLE8 bitmap whose runs fill its buffer to the last byte", "a.bmp",
         RleBmp(2, 2, 8, Runs({4, 1, 0, 4, 5, 6, 7, 8})), nullptr},
        {"an RLE8 bitmap whose run writes one byte past its buffer", "a.bmp",
         RleBmp(2, 2, 8, Runs({4, 1, 0, 5, 5, 6, 7, 8})), "write past"},
        {"an RLE8 bitmap whose run after an end of line passes its buffer", "a.bmp",
         RleBmp(2, 2, 8, endOfLine + Runs({5, 1})), "write past"},
        {"an RLE8 bitmap whose delta and run pass its buffer", "a.bmp",
         RleBmp(2, 2, 8, Runs({0, 2, 3, 1, 2, 1})), "write past"},
        {"an RLE8 bitmap whose absolute run passes its buffer", "a.bmp",
         RleBmp(2, 2, 8, Runs({0, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0})), "write past"},
        {"an RLE8 bitmap whose runs go on past its declared data", "a.bmp",
         RleBmp(2, 2, 8, Runs({2, 1, 0, 0, 2, 1, 0, 1}), 4), "read past"},
        {"an RLE8 bitmap whose data ends inside a run", "a.bmp", RleBmp(2, 2, 8, Runs({2}), 0), "read past"},
        {"an RLE8 bitmap of 24 bits a pixel", "a.bmp",
         BmpHeader(2, 2, 24, 1, 54, 4).Append(Runs({0, 1, 0, 0})).data, "does not match"},
        {"a bitmap whose header is cut short", "a.bmp", BmpHeader(2, 2, 8, 1, 54, 0).data.substr(0, 40),
         "cut short"},
        {"an RLE8 bitmap, found by its content under another name", "a.png", RleBmp(2, 2, 8, Runs({9, 1})),
         "write past"},
        {"an uncompressed bitmap, for the probe to judge", "a.bmp",
         BmpHeader(50000, 50000, 24, 0, 54, 0).U32(0).data, nullptr},
        // Bitmaps, 4-bit runs.
        {"an RLE4 bitmap of runs and ends of lines", "a.bmp",
         RleBmp(4, 2, 4, Runs({4, 0x12}) + endOfLine + Runs({3, 0x34}) + endOfBitmap), nullptr},
        {"an RLE4 bitmap whose run fills its buffer to the last nibble", "a.bmp",
         RleBmp(4, 2, 4, Runs({16, 0x12})), nullptr},
        {"an RLE4 bitmap whose run writes one nibble past its buffer", "a.bmp",
         RleBmp(4, 2, 4, Runs({17, 0x12})), "write past"},
        {"an RLE4 bitmap whose delta starts on an odd nibble and its run passes its buffer", "a.bmp",
         RleBmp(4, 2, 4, Runs({0, 2, 1, 0, 16, 0x12})), "write past"},
        // Its absolute run of 4 takes its nibbles from one byte, adding 1 to it twice, and
        // steps only past the count: the byte, 0xfe + 2 = 0, then starts the end of the
        // bitmap. Read as written, 0xfe would be a run of 254 nibbles.
        {"an RLE4 bitmap's absolute run as its decoder reads it", "a.bmp",
         RleBmp(4, 2, 4, Runs({0, 4, 0xfe, 1})), nullptr},
        {"an RLE4 bitmap's absolute run past its buffer", "a.bmp", RleBmp(4, 2, 4, Runs({0, 17, 0x12, 0})),
         "write past"},
        {"the damaged bitmap of the engine's tests", "runs.bmp", damaged::Pictures()[2].bytes, "write past"},

        // PCX pictures.
        {"a PCX picture whose run fills its buffer to the last byte", "a.pcx",
         Pcx(2, 2, 1, 2, Runs({0xc4, 7})), nullptr},
        {"a PCX picture of single bytes and runs", "a.pcx", Pcx(2, 2, 1, 2, Runs({1, 2, 0xc2, 7})), nullptr},
        {"a PCX picture whose run writes one byte past its buffer", "a.pcx", Pcx(2, 2, 1, 2, Runs({0xc5, 7})),
         "write past"},
        {"a PCX picture whose run ends past its buffer after a single byte", "a.pcx",
         Pcx(2, 2, 1, 2, Runs({1, 0xc4, 7})), "write past"},
        {"a PCX picture of three planes filled to the last byte", "a.pcx", Pcx(1, 1, 3, 1, Runs({0xc3, 5})),
         nullptr},
        {"a PCX picture of three planes whose run passes its buffer", "a.pcx",
         Pcx(1, 1, 3, 1, Runs({0xc4, 5})), "write past"},
        {"a PCX picture whose runs end with the file", "a.pcx", Pcx(2, 2, 1, 2, Runs({0xc2, 7})),
         "read past"},
        {"a PCX picture cut inside a run", "a.pcx", Pcx(2, 2, 1, 2, Runs({0xc2})), "read past"},
        {"a PCX picture, found by its content under another name", "a.tga", Pcx(2, 2, 1, 2, Runs({0xc5, 7})),
         "write past"},
        {"a PCX header cut short", "a.pcx", Pcx(2, 2, 1, 2, "").substr(0, 100), "cut short"},
        {"the damaged PCX picture of the engine's tests", "runs.pcx", damaged::Pictures()[5].bytes,
         "write past"},

        // TGA pictures.
        {"a TGA picture whose repeated pixel fills its buffer", "a.tga", RleTga(2, 2, "\x83" + Pixels(1)),
         nullptr},
        {"a TGA picture whose raw packet fills its buffer", "a.tga", RleTga(2, 2, "\x03" + Pixels(4)),
         nullptr},
        {"a TGA picture whose repeated pixel passes its buffer", "a.tga", RleTga(2, 2, "\x84" + Pixels(1)),
         "write past"},
        {"a TGA picture whose raw packet passes its buffer", "a.tga", RleTga(2, 2, "\x04" + Pixels(5)),
         "write past"},
        {"a TGA picture whose raw packet ends past the file", "a.tga", RleTga(2, 2, "\x03" + Pixels(3)),
         "read past"},
        {"a TGA picture whose packets end before its pixels", "a.tga", RleTga(2, 2, "\x81" + Pixels(1)),
         "read past"},
        {"a TGA picture whose identification field looks like packets", "a.tga",
         [] {
             std::string tga = RleTga(2, 2, std::string(5, '\xff') + "\x83" + Pixels(1));
             tga[0] = 5;
             return tga;
         }(),
         nullptr},
        {"a TGA picture whose colour map comes before its packets", "a.tga",
         TgaHeader(1, 10, 2, 24, 2, 2, 24).Append(std::string(6, '\xff')).Append("\x83" + Pixels(1)).data,
         nullptr},
        {"a TGA picture with its footer, found by its content under another name", "a.png",
         WithTgaFooter(RleTga(1, 1, "\x84" + Pixels(1))), "write past"},
        {"an uncompressed TGA picture, for the probe to judge", "a.tga", TgaBytes(2, 2, 1, 2, 3), nullptr},
        {"a TGA header cut short", "a.tga", RleTga(2, 2, "").substr(0, 10), "cut short"},
        {"a TGA picture of 40000 x 40000 pixels cut after its first packet", "slow.tga",
         damaged::SlowPicture().bytes, "read past"},
        {"the damaged TGA picture of the engine's tests", "runs.tga", damaged::Pictures()[7].bytes,
         "write past"},

        // JPEG pictures.
        {"a whole JPEG picture", "a.jpg", SkinJpegBytes(), nullptr},
        {"a JPEG picture whose rows are 65535 bytes", "a.jpg", JpegSized(21845, 8), nullptr},
        {"a JPEG picture whose rows are 65538 bytes", "a.jpeg", JpegSized(21846, 8), "rows are longer"},
        {"a CMYK JPEG picture whose rows are 65532 bytes", "a.jpg", JpegComponents(16383, 4), nullptr},
        {"a CMYK JPEG picture whose rows are 65536 bytes", "a.jpg", JpegComponents(16384, 4),
         "rows are longer"},
        {"a wide JPEG picture, found by its content under another name", "a.bmp", JpegSized(30000, 8),
         "rows are longer"},

        // Others.
        {"a PNG picture", "a.png", damaged::PngBytes(), nullptr},
        {"an empty file", "a.png", "", nullptr},
    };
}

void ExpectVerdicts(const std::vector<SCase>& cases) {
    for (const SCase& c : cases) {
        const std::optional<std::string> fault = Fault(c.bytes, c.name);
        if (!c.refusedFor) {
            EXPECT_FALSE(fault) << c.what << ": " << fault.value_or("");
            continue;
        }
        if (!fault) {
            ADD_FAILURE() << c.what << " passed";
            continue;
        }
        EXPECT_NE(fault->find(c.refusedFor), std::string::npos) << c.what << ": " << *fault;
    }
}

TEST(PictureCheck, WalksRunsAndRowsAsIrrlichtsDecodersDo) {
    ExpectVerdicts(Cases());
}

// A TGA picture of 2 x 2 pixels whose identification field is idLength bytes long (its
// first byte is PCX's mark when that is 10), of the given type and depth.
std::string TgaWithId(std::uint8_t idLength, std::uint8_t type, std::uint8_t depth,
                      const std::string& pixels) {
    std::string tga = TgaHeader(0, type, 0, 0, 2, 2, depth).data;
    tga[0] = static_cast<char>(idLength);
    return tga + std::string(idLength, 'i') + pixels;
}

// Irrlicht asks its loaders by the name's extension first (bitmap, JPEG, PNG, TGA, PCX,
// then the rest), then by content (the same order), and keeps the first picture made: a
// decoder is checked only when Irrlicht would run it on the file.
TEST(PictureCheck, ChecksTheDecodersIrrlichtRunsOnTheFile) {
    const std::string damagedPcx = Pcx(2, 2, 1, 2, Runs({0xc5, 7}));
    // PCX's header read as TGA's: type 1 (PCX's encoding), its depth byte 24.
    std::string pcxAsTga = damagedPcx;
    pcxAsTga[16] = 24;
    // TGA's header read as PCX's: its colour map starts at entry 8, PCX's bits per pixel.
    std::string unknownTga = TgaWithId(10, 9, 24, Pixels(4));
    unknownTga[3] = 8;
    const std::vector<SCase> cases = {
        {"a TGA picture whose identification field is 10 bytes long", "a.tga",
         TgaWithId(10, 2, 24, Pixels(4)), nullptr},
        {"a run-length TGA picture whose identification field is 10 bytes long", "a.TGA",
         TgaWithId(10, 10, 24, "\x83" + Pixels(1)), nullptr},
        {"a damaged run-length TGA picture whose identification field is 10 bytes long", "a.tga",
         TgaWithId(10, 10, 24, "\x84" + Pixels(1)), "write past"},
        {"a TGA picture with its footer and a 10-byte identification, under another name", "a.png",
         WithTgaFooter(TgaWithId(10, 2, 24, Pixels(4))), nullptr},
        {"a TGA picture with a 10-byte identification and no footer, under another name: the PCX "
         "decoder gives up on its depth",
         "a.png", TgaWithId(10, 2, 24, Pixels(4)), nullptr},
        {"a TGA picture of a type its decoder gives up on, whose header the PCX decoder then reads", "a.tga",
         unknownTga, "PCX header is cut short"},
        {"a run-length colour-mapped TGA picture (type 9), which its decoder gives up on before its runs",
         "a.tga", TgaWithId(0, 9, 24, "\x84" + Pixels(1)), nullptr},
        {"a damaged PCX picture named .pcx", "a.pcx", damagedPcx, "write past"},
        {"a damaged PCX picture named .tga, whose header the TGA decoder gives up on", "a.tga", damagedPcx,
         "write past"},
        {"a PCX picture named .tga that the TGA decoder reads as an uncompressed picture", "a.tga", pcxAsTga,
         nullptr},
        {"a damaged RLE8 bitmap named .jpg", "a.jpg", RleBmp(2, 2, 8, Runs({9, 1})), "write past"},
        {"an RLE8 bitmap named .jpg", "a.jpg", RleBmp(2, 2, 8, Runs({4, 1, 0, 4, 5, 6, 7, 8})), nullptr},
        {"an RLE8 bitmap named .tga", "a.tga", RleBmp(2, 2, 8, Runs({4, 1, 0, 4, 5, 6, 7, 8})), nullptr},
        {"a short file named .bmp that does not start as a bitmap", "a.bmp", "not a picture", nullptr},
        {"a short file named .pcx of bits per pixel PCX's decoder gives up on", "a.pcx", "\x0a\x05\x01\x02",
         nullptr},
        {"a wide JPEG picture named .bmp", "a.bmp", JpegSized(30000, 8), "rows are longer"},
    };
    ExpectVerdicts(cases);
}

// Pictures whose runs leave part of the buffer unwritten: their decoders read every
// byte of them, so a copy cut anywhere runs out of bytes.
TEST(PictureCheck, EveryCopyOfARlePictureCutShortIsRefused) {
    const std::vector<std::pair<std::string, std::string>> pictures = {
        {"a.bmp", RleBmp(2, 2, 8, Runs({2, 1, 0, 0, 1, 3, 0, 1}))},
        {"a.bmp", RleBmp(4, 2, 4, Runs({4, 0x12, 0, 0, 3, 0x34, 0, 1}))},
        {"a.pcx", Pcx(2, 2, 1, 2, Runs({1, 2, 0xc2, 7}))},
        {"a.tga", RleTga(2, 2, "\x01" + Pixels(2) + "\x81" + Pixels(1))},
    };
    for (const auto& [name, bytes] : pictures) {
        EXPECT_FALSE(Fault(bytes, name)) << name;
        for (std::size_t size = 0; size < bytes.size(); ++size)
            EXPECT_TRUE(Fault(bytes.substr(0, size), name)) << name << " cut to " << size << " bytes";
    }
    EXPECT_TRUE(PictureFault(nullptr, 0, "a.bmp"));
}

}  // namespace
}  // namespace kove::test
