// Small damaged files, built in code, that Irrlicht 1.8's own loaders cannot survive:
// pictures whose sizes, runs or palettes lead the loaders out of their buffers or into
// allocations of gigabytes, XML fonts that crash or loop the font loader, and Quake 3
// levels that are whole by the level check yet make Irrlicht's level loader run for
// minutes or read astray.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "DamagedMedia.h"
#include "IrrlichtFixtures.h"
#include "TempFolder.h"
#include "TestImages.h"
#include "kove/CKovException.h"
#include "kove/irrlicht/CIrrlichtModel.h"

namespace kove::test::damaged {

using FileList = std::vector<std::pair<std::string, std::string>>;

struct SFile {
    const char* what;
    std::string name;
    std::string bytes;
};

// A Windows bitmap header: 54 bytes, the pixels at dataOffset, dataSize bytes of them.
inline Bytes BmpHeader(std::uint32_t width, std::uint32_t height, std::uint16_t bpp,
                       std::uint32_t compression, std::uint32_t dataOffset, std::uint32_t dataSize) {
    Bytes out;
    out.U16(0x4d42).U32(0).U32(0).U32(dataOffset).U32(40).U32(width).U32(height).U16(1).U16(bpp);
    out.U32(compression).U32(dataSize).U32(2835).U32(2835).U32(0).U32(0);
    return out;
}

// A PCX header (128 bytes) of the given bits per pixel and planes.
inline Bytes PcxHeader(std::uint16_t xMax, std::uint16_t yMax, std::uint8_t bpp, std::uint8_t planes,
                       std::uint16_t bytesPerLine) {
    Bytes out;
    out.U8(0x0a).U8(5).U8(1).U8(bpp).U16(0).U16(0).U16(xMax).U16(yMax).U16(72).U16(72);
    out.Text("", 48).U8(0).U8(planes).U16(bytesPerLine).U16(1).U16(0).U16(0).Text("", 54);
    return out;
}

// A TGA header (18 bytes).
inline Bytes TgaHeader(std::uint8_t colourMapType, std::uint8_t imageType, std::uint16_t mapLength,
                       std::uint8_t mapEntrySize, std::uint16_t width, std::uint16_t height,
                       std::uint8_t depth) {
    Bytes out;
    out.U8(0).U8(colourMapType).U8(imageType).U16(0).U16(mapLength).U8(mapEntrySize);
    out.U16(0).U16(0).U16(width).U16(height).U8(depth).U8(0);
    return out;
}

// The JPEG picture of IrrlichtFixtures.h claiming another size in its frame header.
inline std::string JpegSized(std::uint16_t width, std::uint16_t height) {
    std::string jpeg = SkinJpegBytes();
    const std::size_t frame = jpeg.find("\xff\xc0");
    // Marker, length, precision, then height and width, big-endian.
    jpeg[frame + 5] = static_cast<char>(height >> 8);
    jpeg[frame + 6] = static_cast<char>(height);
    jpeg[frame + 7] = static_cast<char>(width >> 8);
    jpeg[frame + 8] = static_cast<char>(width);
    return jpeg;
}

// A picture Irrlicht reads for minutes: a TGA of 40000 x 40000 grey pixels cut after
// its first RLE packet, read on a pixel at a time past the end.
inline SFile SlowPicture() {
    return {"a TGA picture of 40000 x 40000 pixels cut after its first packet", "slow.tga",
            TgaHeader(0, 10, 0, 0, 40000, 40000, 8).U8(0).U8(0).data};
}

// A small valid PNG.
inline std::string PngBytes() {
    return testimages::EncodePng(4, 4, 3, testimages::SolidPixels(4, 4, {0, 0, 255}));
}

// The PNG claiming another size in its header chunk, its checksum mended.
inline std::string PngSized(std::uint32_t width, std::uint32_t height) {
    std::string png = PngBytes();
    const auto bigEndian = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            png[at + i] = static_cast<char>(v >> (24 - 8 * i));
    };
    // Signature (8), length (4), "IHDR", then width and height; the checksum covers the
    // chunk's type and its 13 bytes of data.
    bigEndian(16, width);
    bigEndian(20, height);
    bigEndian(29, Crc32(png.substr(12, 17)));
    return png;
}

// Damaged pictures of each format Irrlicht reads for skins and textures. Palette indices
// past a short palette and files cut short do not harm Irrlicht 1.8 (its converters
// skip a missing palette, and its readers leave what is missing unset), so they are
// not here.
inline std::vector<SFile> Pictures() {
    Bytes bmpRle = BmpHeader(2, 2, 8, 1, 54 + 1024, 0);
    bmpRle.Text("", 1024);
    for (int i = 0; i < 64; ++i)
        bmpRle.U8(0xFF).U8(0x41);
    Bytes pcxRun = PcxHeader(0, 0, 8, 1, 1);
    for (int i = 0; i < 64; ++i)
        pcxRun.U8(0xFF).U8(0x41);
    Bytes tgaRle = TgaHeader(0, 10, 0, 0, 1, 1, 32);
    for (int i = 0; i < 64; ++i)
        tgaRle.U8(0xFF).U32(0x41414141);
    return {
        {"a bitmap of 50000 x 50000 pixels", "huge.bmp", BmpHeader(50000, 50000, 24, 0, 54, 0).U32(0).data},
        {"a bitmap whose palette ends before it starts", "backwards.bmp",
         BmpHeader(4, 4, 24, 0, 10, 48).Text("", 48).data},
        {"a bitmap's RLE runs past its pixels", "runs.bmp", bmpRle.data},
        {"a bitmap of 4096 x 4096 pixels holding 4 bytes", "short.bmp",
         BmpHeader(4096, 4096, 24, 0, 54, 4).U32(0).data},
        {"a PCX picture of 20000 x 20000 pixels", "huge.pcx",
         PcxHeader(19999, 19999, 8, 1, 20000).U32(0).data},
        {"a PCX picture's runs past its pixels", "runs.pcx", pcxRun.data},
        {"a TGA picture of 30000 x 30000 pixels", "huge.tga",
         TgaHeader(0, 2, 0, 0, 30000, 30000, 24).U32(0).data},
        {"a TGA picture's RLE packets past its pixels", "runs.tga", tgaRle.data},
        {"a JPEG picture 30000 pixels wide", "wide.jpg", JpegSized(30000, 8)},
        {"a JPEG picture of 65500 x 65500 pixels", "huge.jpg", JpegSized(65500, 65500)},
        {"a PNG picture of 100000 x 100000 pixels", "huge.png", PngSized(100000, 100000)},
    };
}

// An XML font of Irrlicht's bitmap-font format over a picture "<name>.tga" beside it,
// the characters' entries as given.
inline std::string XmlFont(const std::string& texture, const std::string& entries) {
    return "<?xml version=\"1.0\"?>\n<font type=\"bitmap\">\n" + texture + "\n" + entries + "</font>\n";
}

inline std::string FontTexture(const std::string& index) {
    return "<Texture index=\"" + index + "\" filename=\"glyphs.tga\" hasAlpha=\"true\" />";
}

// The entries of a font of the characters ' ', 'a' and 'b', 6 x 10 pixels each.
inline std::string FontEntries() {
    return "<c c=\" \" r=\"0,0,6,10\" />\n<c c=\"a\" r=\"6,0,12,10\" />\n<c c=\"b\" r=\"12,0,18,10\" />\n";
}

// The picture the XML fonts name.
inline SFile FontPicture() {
    return {"the font's picture", "glyphs.tga", TgaBytes(32, 16, 255, 255, 255)};
}

// A whole XML font.
inline SFile GoodXmlFont() {
    return {"a whole XML font", "font.xml", XmlFont(FontTexture("0"), FontEntries())};
}

// Damaged XML fonts, each beside FontPicture().
inline std::vector<SFile> XmlFonts() {
    const std::string whole = XmlFont(FontTexture("0"), FontEntries());
    return {
        {"a character entry without its character", "nochar.xml",
         XmlFont(FontTexture("0"), "<c r=\"0,0,6,10\" />\n" + FontEntries())},
        {"a font cut inside a tag", "cut.xml", whole.substr(0, whole.find("<c c=\"a\"") + 7)},
        {"a font without characters", "empty.xml", XmlFont(FontTexture("0"), "")},
        {"a texture index of 2000000000", "far.xml", XmlFont(FontTexture("2000000000"), FontEntries())},
        {"a texture index of -1", "negative.xml", XmlFont(FontTexture("-1"), FontEntries())},
    };
}

// The parts of a Quake 3 level that the level fixtures vary.
struct SLevel {
    std::string entities = "{\n\"classname\" \"worldspawn\"\n}\n";
    std::string texture = "textures/floor";
    int vertices = 4;
    // Each face: its first vertex, vertex count, first mesh vertex and mesh-vertex count.
    std::vector<std::array<int, 4>> faces = {{0, 4, 0, 6}};
    std::vector<int> meshVertices = {0, 1, 2, 0, 2, 3};
    bool model = true;
    // Whether the faces are lit by a lightmap (128 x 128 pixels) of the level.
    bool lightmap = false;
};

// The level's bytes: polygon faces of one texture over a fan of vertices in the floor.
inline std::string LevelBytes(const SLevel& level) {
    Bytes textures, models, vertices, meshVerts, faces;
    textures.Text(level.texture, 64).I32(0).I32(1);
    const float h = kLevelHalfSide;
    if (level.model)
        models.F32(-h)
            .F32(-h)
            .F32(-1)
            .F32(h)
            .F32(h)
            .F32(1)
            .I32(0)
            .I32(static_cast<std::int32_t>(level.faces.size()))
            .I32(0)
            .I32(0);
    for (int i = 0; i < level.vertices; ++i) {
        const float x = (i % 4 == 1 || i % 4 == 2) ? h : -h, y = (i % 4 >= 2) ? h : -h;
        vertices.F32(x).F32(y).F32(0).F32(0).F32(0).F32(0).F32(0).F32(0).F32(0).F32(1);
        vertices.U8(255).U8(255).U8(255).U8(255);
    }
    for (int i : level.meshVertices)
        meshVerts.I32(i);
    for (const auto& f : level.faces) {
        faces.I32(0).I32(-1).I32(1).I32(f[0]).I32(f[1]).I32(f[2]).I32(f[3]).I32(level.lightmap ? 0 : -1);
        faces.I32(0).I32(0).I32(0).I32(0);
        for (int i = 0; i < 9; ++i)
            faces.F32(0);
        faces.F32(0).F32(0).F32(1).I32(0).I32(0);
    }
    std::vector<std::string> lumps(17);
    lumps[0] = level.entities + std::string(1, '\0');
    lumps[1] = textures.data;
    lumps[7] = models.data;
    lumps[10] = vertices.data;
    lumps[11] = meshVerts.data;
    lumps[13] = faces.data;
    if (level.lightmap) lumps[14] = std::string(128 * 128 * 3, '\x80');
    return Quake3LevelFromLumps(lumps);
}

// The level as <baseName>.pk3's content, with its texture and any other files.
inline std::string LevelArchive(const std::string& baseName, const SLevel& level,
                                const FileList& others = {}) {
    FileList files = {{"maps/" + baseName + ".bsp", LevelBytes(level)},
                      {level.texture + ".tga", TgaBytes(2, 2, 0, 255, 0)}};
    files.insert(files.end(), others.begin(), others.end());
    return ZipBytes(files);
}

// One token of 400,000 characters: Irrlicht's script parser grows it a character at a
// time.
inline std::string LongToken() {
    return std::string(400000, 'x');
}

// Levels the level check finds whole that Irrlicht's level loader runs for minutes on,
// takes gigabytes for, or reads astray in; each with the name to write it under.
inline std::vector<SFile> Levels() {
    SLevel longEntity;
    longEntity.entities = "{\n\"classname\" \"worldspawn\"\n\"message\" \"" + LongToken() + "\"\n}\n";
    SLevel shaded;
    shaded.texture = "textures/base/floor";
    const std::string shader = "textures/base/floor\n{\n" + LongToken() + "\n}\n";
    SLevel ragged;
    ragged.meshVertices = {0, 1, 2, 0};
    ragged.faces = {{0, 4, 0, 4}};
    SLevel modelless;
    modelless.model = false;
    return {
        {"an entity value of 400,000 characters", "entity.pk3", LevelArchive("entity", longEntity)},
        {"a shader script token of 400,000 characters", "shader.pk3",
         LevelArchive("shader", shaded, {{"scripts/base.shader", shader}})},
        {"a face of 4 mesh vertices", "ragged.pk3", LevelArchive("ragged", ragged)},
        {"no model", "modelless.pk3", LevelArchive("modelless", modelless)},
    };
}

// 100 faces naming the same 60,000 vertices: Irrlicht grows its buffer face by face.
inline SFile SharedVertices() {
    SLevel level;
    level.vertices = 60000;
    level.faces.assign(100, {0, 60000, 0, 3});
    level.meshVertices = {0, 1, 2};
    return {"100 faces naming the same 60,000 vertices", "shared.bsp", LevelBytes(level)};
}

// 100,000 faces each naming the same 999,999 mesh vertices: whole, but slow to check
// face by face.
inline SFile ManyLongFaces() {
    SLevel level;
    level.vertices = 3;
    level.faces.assign(100000, {0, 3, 0, 999999});
    level.meshVertices.assign(999999, 0);
    return {"100,000 faces naming the same 999,999 mesh vertices", "long.bsp", LevelBytes(level)};
}

// The damaged-input tests' kit: calls through the public interface of an engine on the
// null driver, in an empty working folder.

// Runs a public call: a CKovException counts as a refusal (null); any other exception
// is a failure.
template <class Result>
Result* Call(const std::string& what, const std::function<Result*()>& call) {
    try {
        return call();
    } catch (const CKovException&) {
        return nullptr;
    } catch (const std::exception& e) {
        ADD_FAILURE() << what << ": " << typeid(e).name() << " (" << e.what() << ") left the call";
    } catch (...) {
        ADD_FAILURE() << what << ": an unknown exception left the call";
    }
    return nullptr;
}

// The file name of a model's skin, empty without one.
inline std::string SkinName(IModel* model) {
    auto* irrlichtModel = dynamic_cast<CIrrlichtModel*>(model);
    irr::video::ITexture* texture = irrlichtModel->MaterialNode()->getMaterial(0).getTexture(0);
    return texture ? std::filesystem::path(texture->getName().getPath().c_str()).filename().string()
                   : std::string();
}

class DamagedInputTest : public testing::Test {
protected:
    DamagedInputTest() : cwd_(folder_.Path()), engine_(nullEngine_.engine) {}

    static void Write(const SFile& file) { WriteFile(file.name, file.bytes); }

    // The call's result: null, with standard error naming the file, or what plain
    // Irrlicht made of the file.
    template <class Result>
    Result* Refused(const SFile& file, const std::function<Result*()>& call) {
        testing::internal::CaptureStderr();
        Result* result = Call<Result>(file.what, call);
        const std::string said = testing::internal::GetCapturedStderr();
        if (!result) {
            EXPECT_NE(said.find(file.name), std::string::npos)
                << file.what << ": standard error said: " << said;
        }
        return result;
    }

    TempFolder folder_;
    WorkingFolder cwd_;
    NullEngine nullEngine_;
    I3DEngine* engine_;
};

}  // namespace kove::test::damaged
