// Image information, decoding, resizing and pixel conversion.
#include <gtest/gtest.h>

#include "TestImages.h"
#include "plat/gfxutil/Image.h"

namespace gu = plat::gfxutil;
namespace gfx = plat::gfx;

namespace {

// One row of the info table: a name for SCOPED_TRACE, a function that writes the file into the
// temp folder and returns the path to open, and the expected result; width, height and format are
// compared only when that result is kOk.
struct InfoCase {
    const char* name;
    std::string (*make)(const ImageFolder&);
    gu::Result result;
    std::uint32_t width, height;
    gfx::Format format;
};

// Sources with an alpha channel (four channels, or grey with alpha) are expected to report
// kFmtA8R8G8B8, and all others kFmtX8R8G8B8, whatever the file type.
const InfoCase kInfoCases[] = {
    {"rgb png",
     [](const ImageFolder& t) {
         // Arguments follow the pattern used throughout: file name, width, height, channel count
         // and the pixel bytes, here one colour repeated by Fill.
         return t.Png("rgb.png", 5, 3, 3, Fill(5, 3, {10, 20, 30}));
     },
     gu::kOk, 5, 3, gfx::kFmtX8R8G8B8},
    {"rgba png",
     [](const ImageFolder& t) {
         return t.Png("rgba.png", 4, 7, 4, Fill(4, 7, {1, 2, 3, 128}));
     },
     gu::kOk, 4, 7, gfx::kFmtA8R8G8B8},
    {"grey png", [](const ImageFolder& t) { return t.Png("grey.png", 2, 9, 1, Fill(2, 9, {77})); }, gu::kOk,
     2, 9, gfx::kFmtX8R8G8B8},
    {"grey+alpha png",
     [](const ImageFolder& t) {
         return t.Png("ga.png", 6, 1, 2, Fill(6, 1, {77, 5}));
     },
     gu::kOk, 6, 1, gfx::kFmtA8R8G8B8},
    {"rgb bmp",
     [](const ImageFolder& t) {
         return t.Bmp("rgb.bmp", 3, 3, 3, Fill(3, 3, {9, 8, 7}));
     },
     gu::kOk, 3, 3, gfx::kFmtX8R8G8B8},
    {"rgba tga",
     [](const ImageFolder& t) {
         return t.Tga("rgba.tga", 8, 2, 4, Fill(8, 2, {9, 8, 7, 6}));
     },
     gu::kOk, 8, 2, gfx::kFmtA8R8G8B8},
    {"truncated png",
     [](const ImageFolder& t) {
         // The bytes vary from pixel to pixel so that compression can't shrink the image down to
         // little more than its headers, and cutting the file in half still ends inside the image
         // data.
         std::vector<std::uint8_t> noise;
         for (int i = 0; i < 64 * 64 * 3; ++i)
             noise.push_back(static_cast<std::uint8_t>(i * 37 + i / 7));
         const std::string full = t.Png("full.png", 64, 64, 3, noise);
         // The cut copy keeps only the first half of the bytes of the whole file.
         return t.Truncated("cut.png", full, std::filesystem::file_size(full) / 2);
     },
     gu::kErrInvalidData, 0, 0, gfx::kFmtUnknown},
    {"header only",
     [](const ImageFolder& t) {
         const std::string full = t.Png("full2.png", 8, 8, 3, Fill(8, 8, {1, 2, 3}));
         return t.Truncated("head.png", full, 33);
     },
     gu::kErrInvalidData, 0, 0, gfx::kFmtUnknown},
    // Decoders that would fill a cut-off file up with zeros: refused all the same.
    {"truncated bmp",
     [](const ImageFolder& t) {
         const std::string full = t.Bmp("full.bmp", 32, 32, 3, Noise(32, 32, 3));
         return t.Truncated("cut.bmp", full, std::filesystem::file_size(full) / 2);
     },
     gu::kErrInvalidData, 0, 0, gfx::kFmtUnknown},
    {"truncated tga",
     [](const ImageFolder& t) {
         const std::string full = t.Tga("full.tga", 32, 32, 4, Noise(32, 32, 4));
         // A TGA shorter by only one byte must still be refused rather than loaded with a pixel
         // made up.
         return t.Truncated("cut.tga", full, std::filesystem::file_size(full) - 1);
     },
     gu::kErrInvalidData, 0, 0, gfx::kFmtUnknown},
    // The smallest images end close to their headers and still load.
    {"1 x 1 bmp",
     [](const ImageFolder& t) {
         // The 1 x 1 cases pass the three or four bytes of their single pixel directly instead of
         // calling Fill.
         return t.Bmp("one.bmp", 1, 1, 3, {1, 2, 3});
     },
     gu::kOk, 1, 1, gfx::kFmtX8R8G8B8},
    {"1 x 1 grey tga", [](const ImageFolder& t) { return t.Tga("one.tga", 1, 1, 1, {7}); }, gu::kOk, 1, 1,
     gfx::kFmtX8R8G8B8},
    {"1 x 1 png",
     [](const ImageFolder& t) {
         return t.Png("one.png", 1, 1, 4, {1, 2, 3, 4});
     },
     gu::kOk, 1, 1, gfx::kFmtA8R8G8B8},
    {"1 x 1 jpg",
     [](const ImageFolder& t) {
         // JPEG is lossy, so only the size and format are checked here, never pixel values.
         return t.Jpg("one.jpg", 1, 1, 3, {1, 2, 3});
     },
     gu::kOk, 1, 1, gfx::kFmtX8R8G8B8},
    {"jpg", [](const ImageFolder& t) { return t.Jpg("big.jpg", 40, 24, 3, Noise(40, 24, 3)); }, gu::kOk, 40,
     24, gfx::kFmtX8R8G8B8},
    {"empty file", [](const ImageFolder& t) { return t.Raw("empty.png", ""); }, gu::kErrInvalidData, 0, 0,
     gfx::kFmtUnknown},
    {"text file", [](const ImageFolder& t) { return t.Raw("text.png", "not an image at all"); },
     gu::kErrInvalidData, 0, 0, gfx::kFmtUnknown},
    {"missing file", [](const ImageFolder& t) { return t.Path("nothing-here.png"); }, gu::kErrInvalidData, 0,
     0, gfx::kFmtUnknown},
    {"a folder", [](const ImageFolder& t) { return t.Path(""); }, gu::kErrInvalidData, 0, 0,
     gfx::kFmtUnknown},
};

TEST(ImageInfo, ReportsSizeAndFormatOrAnError) {
    ImageFolder temp;
    for (const InfoCase& c : kInfoCases) {
        SCOPED_TRACE(c.name);
        gu::ImageInfo info;
        // Sentinel width: a failed call must leave the output untouched, which the else branch
        // checks.
        info.width = 12345;  // left alone on failure
        // c.make writes the file into temp at the time of the call, so each case's file exists
        // only from here on.
        EXPECT_EQ(gu::GetImageInfoFromFile(c.make(temp), &info), c.result);
        if (c.result == gu::kOk) {
            EXPECT_EQ(info.width, c.width);
            EXPECT_EQ(info.height, c.height);
            EXPECT_EQ(info.format, c.format);
        } else {
            EXPECT_EQ(info.width, 12345u);
        }
    }
}

TEST(ImageInfo, WholeFilesOfEverySizeLoad) {
    // File ends fall on every place of the reader's buffer: none is taken for a cut.
    ImageFolder temp;
    // Heights are side + 1 so width and height always differ and a swapped pair would fail the
    // width check; 24 sides times 4 channel counts give files of many different lengths.
    for (int side = 1; side <= 24; ++side) {
        for (int channels = 1; channels <= 4; ++channels) {
            const std::vector<std::uint8_t> pixels = Noise(side, side + 1, channels);
            const std::string name = std::to_string(side) + "_" + std::to_string(channels);
            std::vector<std::string> files = {temp.Png(name + ".png", side, side + 1, channels, pixels),
                                              temp.Bmp(name + ".bmp", side, side + 1, channels, pixels),
                                              temp.Tga(name + ".tga", side, side + 1, channels, pixels)};
            // JPEG carries no alpha channel, so the two- and four-channel sources are written only
            // as PNG, BMP and TGA.
            if (channels != 2 && channels != 4) {
                files.push_back(temp.Jpg(name + ".jpg", side, side + 1, channels, pixels));
            }
            for (const std::string& file : files) {
                gu::ImageInfo info;
                EXPECT_EQ(gu::GetImageInfoFromFile(file, &info), gu::kOk) << file;
                EXPECT_EQ(info.width, static_cast<std::uint32_t>(side)) << file;
            }
        }
    }
}

// A null output pointer is misuse of the call and reports kErrInvalidCall rather than
// kErrInvalidData, even though the file itself is valid.
TEST(ImageInfo, NullInfoIsInvalidCall) {
    ImageFolder temp;
    EXPECT_EQ(gu::GetImageInfoFromFile(temp.Png("a.png", 1, 1, 3, {1, 2, 3}), nullptr), gu::kErrInvalidCall);
}

TEST(ImageInfo, BackSlashPathsOpen) {
    ImageFolder temp;
    const std::string path = temp.Png("slash.png", 2, 2, 4, Fill(2, 2, {1, 2, 3, 4}));
    // Every '/' in the path becomes a backslash; the file must still open.
    std::string windowsStyle = path;
    for (char& c : windowsStyle)
        if (c == '/') c = '\\';
    gu::ImageInfo info;
    EXPECT_EQ(gu::GetImageInfoFromFile(windowsStyle, &info), gu::kOk);
}

TEST(DecodeImage, ExpandsChannelsToRgbaTopRowFirst) {
    ImageFolder temp;
    // 1 x 2 RGB: red on top, green below.
    gu::Image rgb;
    // Three channels gain an alpha of 255, and the first row of the file comes first in rgba: red,
    // then green.
    ASSERT_EQ(gu::DecodeImageFile(temp.Png("rg.png", 1, 2, 3, {255, 0, 0, 0, 255, 0}), &rgb), gu::kOk);
    EXPECT_EQ(rgb.rgba, (std::vector<std::uint8_t>{255, 0, 0, 255, 0, 255, 0, 255}));
    gu::Image grey;
    // A grey-and-alpha pixel copies its grey value into red, green and blue and keeps its alpha:
    // {40, 200} becomes 40, 40, 40, 200 and {90, 0} becomes 90, 90, 90, 0.
    ASSERT_EQ(gu::DecodeImageFile(temp.Png("g.png", 2, 1, 2, {40, 200, 90, 0}), &grey), gu::kOk);
    EXPECT_EQ(grey.rgba, (std::vector<std::uint8_t>{40, 40, 40, 200, 90, 90, 90, 0}));
    gu::Image missing;
    EXPECT_EQ(gu::DecodeImageFile(temp.Path("none.png"), &missing), gu::kErrInvalidData);
}

TEST(ResizeImage, KeepsFlatColourAndSizes) {
    // Image is built as width, height, then the RGBA bytes row by row.
    gu::Image flat{3, 5, Fill(3, 5, {10, 100, 200, 255})};
    // The targets cover growing in one direction while shrinking in the other, shrinking to a
    // single pixel, and growing in both directions.
    for (auto [w, h] : {std::pair{7u, 2u}, std::pair{1u, 1u}, std::pair{12u, 20u}}) {
        const gu::Image out = gu::ResizeImage(flat, w, h);
        ASSERT_EQ(out.width, w);
        ASSERT_EQ(out.height, h);
        EXPECT_EQ(out.rgba, Fill(static_cast<int>(w), static_cast<int>(h), {10, 100, 200, 255}));
    }
    // A zero target size, or a source with no pixels, gives an image with no pixel bytes instead
    // of an error.
    EXPECT_TRUE(gu::ResizeImage(flat, 0, 4).rgba.empty());
    EXPECT_TRUE(gu::ResizeImage(gu::Image{}, 4, 4).rgba.empty());
}

TEST(ResizeImage, TransparentPixelsDoNotTintTheirNeighbours) {
    // Left pixel invisible red, right pixel opaque blue: scaled up, every pixel that
    // shows anything is blue.
    gu::Image src{2, 1, {255, 0, 0, 0, 0, 0, 255, 255}};
    const gu::Image out = gu::ResizeImage(src, 8, 1);
    // Pixels with alpha 0 show nothing and are skipped; every visible pixel must have red 0 and
    // blue 255, so no red from the invisible neighbour mixes in.
    for (std::uint32_t x = 0; x < 8; ++x) {
        const std::uint8_t* p = &out.rgba[x * 4];
        if (p[3] > 0) {
            EXPECT_EQ(p[0], 0) << "x " << x;
            EXPECT_EQ(p[2], 255) << "x " << x;
        }
    }
    // A ramp stays a ramp.
    gu::Image ramp{2, 1, {0, 0, 0, 255, 255, 255, 255, 255}};
    const gu::Image wide = gu::ResizeImage(ramp, 6, 1);
    // From black to white the red channel must never drop from left to right.
    for (std::uint32_t x = 1; x < 6; ++x)
        EXPECT_GE(wide.rgba[x * 4], wide.rgba[(x - 1) * 4]);
    // The ends stay near the source colours (under 64 and over 191) instead of drifting toward
    // middle grey.
    EXPECT_LT(wide.rgba[0], 64);
    EXPECT_GT(wide.rgba[5 * 4], 191);
}

struct ConvertCase {
    gfx::Format format;
    std::vector<std::uint8_t> bytes;  // of the pixel (255, 128, 0, 64)
};

TEST(ConvertPixels, WritesEachFormatsLayout) {
    // Source bytes are in R, G, B, A order.
    const std::uint8_t pixel[4] = {255, 128, 0, 64};
    // The expected bytes list each format's layout low byte first: A8R8G8B8 is stored as B, G, R,
    // A; the X8 formats write 255 into the unused byte; R5G6B5's 0xFC00 becomes 0x00 then 0xFC.
    const ConvertCase cases[] = {
        {gfx::kFmtA8R8G8B8, {0, 128, 255, 64}},
        {gfx::kFmtX8R8G8B8, {0, 128, 255, 255}},
        {gfx::kFmtR8G8B8, {0, 128, 255}},
        // r 31, g 32, b 0: 11111 100000 00000
        {gfx::kFmtR5G6B5, {0x00, 0xFC}},
        // x 1, r 31, g 16, b 0: 1 11111 10000 00000
        {gfx::kFmtX1R5G5B5, {0x00, 0xFE}},
        // alpha 64 is below half: a 0
        {gfx::kFmtA1R5G5B5, {0x00, 0x7E}},
    };
    for (const ConvertCase& c : cases) {
        SCOPED_TRACE(c.format);
        // Two extra guard bytes of 0xEE after the pixel catch any write past it; the pitch passed
        // is the exact size of one converted pixel.
        std::vector<std::uint8_t> out(c.bytes.size() + 2, 0xEE);
        ASSERT_TRUE(gu::ConvertPixels(pixel, 1, 1, c.format, out.data(), c.bytes.size()));
        EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + static_cast<long>(c.bytes.size())),
                  c.bytes);
        EXPECT_EQ(out[c.bytes.size()], 0xEE) << "wrote past the pixel";
    }
    std::uint8_t sink[4] = {};
    // Palette and depth formats have no RGBA layout to convert into, so the call must fail.
    EXPECT_FALSE(gu::ConvertPixels(pixel, 1, 1, gfx::kFmtP8, sink, 4));
    EXPECT_FALSE(gu::ConvertPixels(pixel, 1, 1, gfx::kFmtD16, sink, 4));
}

TEST(ConvertPixels, HonoursThePitch) {
    // 2 x 2 pixels into rows 16 bytes apart: the gap after each row stays untouched.
    const std::vector<std::uint8_t> rgba = {255, 0, 0, 255, 0, 255, 0, 0, 0, 0, 255, 255, 255, 255, 255, 128};
    for (gfx::Format f : {gfx::kFmtA8R8G8B8, gfx::kFmtX8R8G8B8, gfx::kFmtR8G8B8, gfx::kFmtR5G6B5,
                          gfx::kFmtX1R5G5B5, gfx::kFmtA1R5G5B5}) {
        SCOPED_TRACE(f);
        std::vector<std::uint8_t> surface(32, 0xEE);
        // With a pitch of 16 and two pixels of at most four bytes each, at most 8 bytes of each
        // row are written and the rest must stay 0xEE.
        ASSERT_TRUE(gu::ConvertPixels(rgba.data(), 2, 2, f, surface.data(), 16));
        const std::size_t bpp = gu::BytesPerPixel(f);
        for (std::size_t row = 0; row < 2; ++row) {
            // Bytes from the end of the second pixel (2 * bpp) up to the pitch are the gap.
            for (std::size_t i = 2 * bpp; i < 16; ++i)
                EXPECT_EQ(surface[row * 16 + i], 0xEE) << "gap byte " << i;
            // Each row starts with its own first pixel, converted alone.
            std::vector<std::uint8_t> alone(bpp);
            // Converting each row's first pixel alone gives the bytes the surface row must start
            // with, whatever the format's layout.
            ASSERT_TRUE(gu::ConvertPixels(&rgba[row * 8], 1, 1, f, alone.data(), bpp));
            EXPECT_TRUE(
                std::equal(alone.begin(), alone.end(), surface.begin() + static_cast<long>(row * 16)));
        }
    }
}

}  // namespace
