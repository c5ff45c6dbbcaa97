// Files and objects the Irrlicht back-end tests build themselves: a tiny MD2 model, a
// tiny Quake 3 level packed in a stored zip with its texture, small TGA pictures, an
// Irrlicht device and an engine started on Irrlicht's null driver, and recording
// stand-ins for a GUI font and a cursor.
#pragma once

#include <gtest/gtest.h>
#include <irrlicht.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "kove/irrlicht/CIrrlichtEngine.h"

namespace kove::test {

// An Irrlicht device on the null driver, as the probe loads on and as the answers' tests
// build on; dropped with it.
class NullDevice {
public:
    NullDevice() : device(irr::createDevice(irr::video::EDT_NULL)) {}
    ~NullDevice() { device->drop(); }
    NullDevice(const NullDevice&) = delete;
    NullDevice& operator=(const NullDevice&) = delete;
    irr::video::IVideoDriver* Driver() const { return device->getVideoDriver(); }
    irr::scene::ISceneManager* Scene() const { return device->getSceneManager(); }

    irr::IrrlichtDevice* device;
};

// Little-endian byte writer.
class Bytes {
public:
    Bytes& I32(std::int32_t v) { return Raw(&v, 4); }
    Bytes& U32(std::uint32_t v) { return Raw(&v, 4); }
    Bytes& U16(std::uint16_t v) { return Raw(&v, 2); }
    Bytes& U8(std::uint8_t v) { return Raw(&v, 1); }
    Bytes& F32(float v) { return Raw(&v, 4); }
    // The text in a field of n bytes, padded with zeros.
    Bytes& Text(const std::string& text, std::size_t n) {
        std::string field = text;
        field.resize(n, '\0');
        data.append(field);
        return *this;
    }
    Bytes& Append(const std::string& bytes) {
        data.append(bytes);
        return *this;
    }
    std::size_t Size() const { return data.size(); }

    std::string data;

private:
    Bytes& Raw(const void* p, std::size_t n) {
        data.append(static_cast<const char*>(p), n);
        return *this;
    }
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// An uncompressed 24-bit TGA of w x h pixels of one colour.
inline std::string TgaBytes(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    Bytes out;
    out.U8(0).U8(0).U8(2).U16(0).U16(0).U8(0).U16(0).U16(0);
    out.U16(static_cast<std::uint16_t>(w)).U16(static_cast<std::uint16_t>(h)).U8(24).U8(0);
    for (int i = 0; i < w * h; ++i)
        out.U8(b).U8(g).U8(r);
    return out.data;
}

// A red 8 x 8 baseline JPEG picture, its bytes as an encoder wrote them.
inline std::string SkinJpegBytes() {
    static const char bytes[] =
        "\xff\xd8\xff\xe0\x00\x10\x4a\x46\x49\x46\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00\xff\xdb\x00\x84"
        "\x00\x50\x37\x3c\x46\x3c\x32\x50\x46\x41\x46\x5a\x55\x50\x5f\x78\xc8\x82\x78\x6e\x6e\x78\xf5\xaf"
        "\xb9\x91\xc8\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff"
        "\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01\x55\x5a\x5a\x78\x69\x78"
        "\xeb\x82\x82\xeb\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff"
        "\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff"
        "\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xc0\x00\x11\x08\x00\x08\x00\x08\x03\x01\x22\x00\x02"
        "\x11\x01\x03\x11\x01\xff\xc4\x01\xa2\x00\x00\x01\x05\x01\x01\x01\x01\x01\x01\x00\x00\x00\x00\x00"
        "\x00\x00\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x10\x00\x02\x01\x03\x03\x02\x04\x03\x05"
        "\x05\x04\x04\x00\x00\x01\x7d\x01\x02\x03\x00\x04\x11\x05\x12\x21\x31\x41\x06\x13\x51\x61\x07\x22"
        "\x71\x14\x32\x81\x91\xa1\x08\x23\x42\xb1\xc1\x15\x52\xd1\xf0\x24\x33\x62\x72\x82\x09\x0a\x16\x17"
        "\x18\x19\x1a\x25\x26\x27\x28\x29\x2a\x34\x35\x36\x37\x38\x39\x3a\x43\x44\x45\x46\x47\x48\x49\x4a"
        "\x53\x54\x55\x56\x57\x58\x59\x5a\x63\x64\x65\x66\x67\x68\x69\x6a\x73\x74\x75\x76\x77\x78\x79\x7a"
        "\x83\x84\x85\x86\x87\x88\x89\x8a\x92\x93\x94\x95\x96\x97\x98\x99\x9a\xa2\xa3\xa4\xa5\xa6\xa7\xa8"
        "\xa9\xaa\xb2\xb3\xb4\xb5\xb6\xb7\xb8\xb9\xba\xc2\xc3\xc4\xc5\xc6\xc7\xc8\xc9\xca\xd2\xd3\xd4\xd5"
        "\xd6\xd7\xd8\xd9\xda\xe1\xe2\xe3\xe4\xe5\xe6\xe7\xe8\xe9\xea\xf1\xf2\xf3\xf4\xf5\xf6\xf7\xf8\xf9"
        "\xfa\x01\x00\x03\x01\x01\x01\x01\x01\x01\x01\x01\x01\x00\x00\x00\x00\x00\x00\x01\x02\x03\x04\x05"
        "\x06\x07\x08\x09\x0a\x0b\x11\x00\x02\x01\x02\x04\x04\x03\x04\x07\x05\x04\x04\x00\x01\x02\x77\x00"
        "\x01\x02\x03\x11\x04\x05\x21\x31\x06\x12\x41\x51\x07\x61\x71\x13\x22\x32\x81\x08\x14\x42\x91\xa1"
        "\xb1\xc1\x09\x23\x33\x52\xf0\x15\x62\x72\xd1\x0a\x16\x24\x34\xe1\x25\xf1\x17\x18\x19\x1a\x26\x27"
        "\x28\x29\x2a\x35\x36\x37\x38\x39\x3a\x43\x44\x45\x46\x47\x48\x49\x4a\x53\x54\x55\x56\x57\x58\x59"
        "\x5a\x63\x64\x65\x66\x67\x68\x69\x6a\x73\x74\x75\x76\x77\x78\x79\x7a\x82\x83\x84\x85\x86\x87\x88"
        "\x89\x8a\x92\x93\x94\x95\x96\x97\x98\x99\x9a\xa2\xa3\xa4\xa5\xa6\xa7\xa8\xa9\xaa\xb2\xb3\xb4\xb5"
        "\xb6\xb7\xb8\xb9\xba\xc2\xc3\xc4\xc5\xc6\xc7\xc8\xc9\xca\xd2\xd3\xd4\xd5\xd6\xd7\xd8\xd9\xda\xe2"
        "\xe3\xe4\xe5\xe6\xe7\xe8\xe9\xea\xf2\xf3\xf4\xf5\xf6\xf7\xf8\xf9\xfa\xff\xda\x00\x0c\x03\x01\x00"
        "\x02\x11\x03\x11\x00\x3f\x00\x8a\x8a\x28\xac\xce\xc3\xff\xd9";
    return std::string(bytes, sizeof bytes - 1);
}

// An MD2 model of one frame holding one triangle with the corners (0, 0, 0), (8, 0, 0)
// and (0, 8, 4) in the file's own axes.
inline std::string Md2Bytes() {
    const int numVertices = 3, numSt = 3, numTris = 1, numFrames = 1;
    const int frameSize = 40 + 4 * numVertices;
    const int ofsSkins = 68, ofsSt = ofsSkins, ofsTris = ofsSt + 4 * numSt,
              ofsFrames = ofsTris + 12 * numTris;
    const int ofsGlCmds = ofsFrames + frameSize * numFrames, ofsEnd = ofsGlCmds + 4;
    Bytes out;
    out.Text("IDP2", 4).I32(8).I32(8).I32(8).I32(frameSize).I32(0).I32(numVertices).I32(numSt).I32(numTris);
    out.I32(1).I32(numFrames).I32(ofsSkins).I32(ofsSt).I32(ofsTris).I32(ofsFrames).I32(ofsGlCmds).I32(ofsEnd);
    out.U16(0).U16(0).U16(8).U16(0).U16(0).U16(8);
    out.U16(0).U16(1).U16(2).U16(0).U16(1).U16(2);
    out.F32(1).F32(1).F32(1).F32(0).F32(0).F32(0).Text("stand01", 16);
    out.U8(0).U8(0).U8(0).U8(0).U8(8).U8(0).U8(0).U8(0).U8(0).U8(8).U8(4).U8(0);
    out.I32(0);
    return out.data;
}

inline std::uint32_t Crc32(const std::string& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : bytes) {
        crc ^= c;
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A zip archive holding the files uncompressed ("stored"): each entry's sizes and CRC in
// its local header, or (sizesAfterData) after its data in a data descriptor
// (general-purpose bit 3) with zeros in the local header, as streaming zip writers make
// them.
inline std::string ZipBytes(const std::vector<std::pair<std::string, std::string>>& files,
                            bool sizesAfterData = false) {
    const std::uint16_t version = sizesAfterData ? 20 : 10;
    const std::uint16_t flags = sizesAfterData ? 8 : 0;
    Bytes out, central;
    for (const auto& [name, content] : files) {
        const auto offset = static_cast<std::uint32_t>(out.Size());
        const std::uint32_t crc = Crc32(content);
        const auto size = static_cast<std::uint32_t>(content.size());
        const auto nameLength = static_cast<std::uint16_t>(name.size());
        out.U32(0x04034b50).U16(version).U16(flags).U16(0).U16(0).U16(0x21);
        if (sizesAfterData)
            out.U32(0).U32(0).U32(0);
        else
            out.U32(crc).U32(size).U32(size);
        out.U16(nameLength).U16(0).Append(name).Append(content);
        if (sizesAfterData) out.U32(0x08074b50).U32(crc).U32(size).U32(size);
        central.U32(0x02014b50).U16(version).U16(version).U16(flags).U16(0).U16(0).U16(0x21);
        central.U32(crc).U32(size).U32(size);
        central.U16(nameLength).U16(0).U16(0).U16(0).U16(0).U32(0).U32(offset).Append(name);
    }
    const auto count = static_cast<std::uint16_t>(files.size());
    const auto centralOffset = static_cast<std::uint32_t>(out.Size());
    out.Append(central.data);
    out.U32(0x06054b50).U16(0).U16(0).U16(count).U16(count).U32(static_cast<std::uint32_t>(central.Size()));
    out.U32(centralOffset).U16(0);
    return out.data;
}

// A stored zip whose entries give their sizes and CRC after their data.
inline std::string ZipWithDescriptors(const std::vector<std::pair<std::string, std::string>>& files) {
    return ZipBytes(files, true);
}

// Half the side of the level's square floor.
constexpr float kLevelHalfSide = 200.0f;

// A Quake 3 level file of its 17 lumps: the "IBSP" header, version 46, the lump table,
// then the lumps in order.
inline std::string Quake3LevelFromLumps(const std::vector<std::string>& lumps) {
    Bytes out;
    out.Text("IBSP", 4).I32(46);
    std::int32_t offset = 8 + 17 * 8;
    for (const std::string& lump : lumps) {
        out.I32(offset).I32(static_cast<std::int32_t>(lump.size()));
        offset += static_cast<std::int32_t>(lump.size());
    }
    for (const std::string& lump : lumps)
        out.Append(lump);
    return out.data;
}

// A Quake 3 level: one square polygon face, the floor at height 0 with sides of
// 2 * kLevelHalfSide, textured "textures/floor", in model 0.
inline std::string Quake3LevelBytes() {
    const std::string entities = "{\n\"classname\" \"worldspawn\"\n}\n";
    Bytes textures, models, vertices, meshVerts, faces;
    textures.Text("textures/floor", 64).I32(0).I32(1);
    const float h = kLevelHalfSide;
    models.F32(-h).F32(-h).F32(-1).F32(h).F32(h).F32(1).I32(0).I32(1).I32(0).I32(0);
    // Quake 3 axes: x, y across the floor, z up.
    const float corners[4][2] = {{-h, -h}, {-h, h}, {h, h}, {h, -h}};
    for (const auto& c : corners) {
        vertices.F32(c[0]).F32(c[1]).F32(0);
        vertices.F32(c[0] / (2 * h)).F32(c[1] / (2 * h)).F32(0).F32(0);
        vertices.F32(0).F32(0).F32(1).U8(255).U8(255).U8(255).U8(255);
    }
    for (int i : {0, 1, 2, 0, 2, 3})
        meshVerts.I32(i);
    faces.I32(0).I32(-1).I32(1).I32(0).I32(4).I32(0).I32(6).I32(-1);
    faces.I32(0).I32(0).I32(0).I32(0);
    for (int i = 0; i < 9; ++i)
        faces.F32(0);
    faces.F32(0).F32(0).F32(1).I32(0).I32(0);
    std::vector<std::string> lumps(17);
    lumps[0] = entities + std::string(1, '\0');
    lumps[1] = textures.data;
    lumps[7] = models.data;
    lumps[10] = vertices.data;
    lumps[11] = meshVerts.data;
    lumps[13] = faces.data;
    return Quake3LevelFromLumps(lumps);
}

// The level and its texture packed as <baseName>.pk3's content.
inline std::string Quake3ArchiveBytes(const std::string& baseName) {
    return ZipBytes({{"maps/" + baseName + ".bsp", Quake3LevelBytes()},
                     {"textures/floor.tga", TgaBytes(2, 2, 0, 255, 0)}});
}

// An engine started on Irrlicht's null driver; deleted at the end of the test.
class NullEngine {
public:
    NullEngine() {
        engine = new CIrrlichtEngine();
        engine->StartWithDrivers({irr::video::EDT_NULL}, 320, 240);
    }
    ~NullEngine() { engine->Delete(); }
    NullEngine(const NullEngine&) = delete;
    NullEngine& operator=(const NullEngine&) = delete;

    CIrrlichtEngine* operator->() const { return engine; }
    irr::scene::ISceneManager* Scene() const { return engine->SceneManager(); }

    CIrrlichtEngine* engine;
};

// A GUI font whose glyphs are 6 x 10 pixels and that records what it draws.
class CRecordingFont : public irr::gui::IGUIFont {
public:
    struct SDraw {
        std::wstring text;
        irr::core::rect<irr::s32> box;
        irr::u32 colour;
    };

    void draw(const irr::core::stringw& text, const irr::core::rect<irr::s32>& position,
              irr::video::SColor color, bool, bool, const irr::core::rect<irr::s32>*) override {
        draws.push_back(SDraw{text.c_str(), position, color.color});
    }
    irr::core::dimension2d<irr::u32> getDimension(const wchar_t* text) const override {
        return irr::core::dimension2d<irr::u32>(static_cast<irr::u32>(6 * std::wcslen(text)), 10);
    }
    irr::s32 getCharacterFromPos(const wchar_t*, irr::s32) const override { return -1; }
    void setKerningWidth(irr::s32) override {}
    void setKerningHeight(irr::s32) override {}
    irr::s32 getKerningWidth(const wchar_t*, const wchar_t*) const override { return 0; }
    irr::s32 getKerningHeight() const override { return 0; }
    void setInvisibleCharacters(const wchar_t*) override {}

    std::vector<SDraw> draws;
};

// A cursor in a 200 x 100 window that records its moves and visibility.
class CRecordingCursor : public irr::gui::ICursorControl {
public:
    void setVisible(bool v) override { visible = v; }
    bool isVisible() const override { return visible; }
    void setPosition(const irr::core::position2d<irr::f32>& p) override { setPosition(p.X, p.Y); }
    void setPosition(irr::f32 x, irr::f32 y) override {
        setPosition(static_cast<irr::s32>(x * 200), static_cast<irr::s32>(y * 100));
    }
    void setPosition(const irr::core::position2d<irr::s32>& p) override { setPosition(p.X, p.Y); }
    void setPosition(irr::s32 x, irr::s32 y) override {
        position.X = x;
        position.Y = y;
        moves.push_back(position);
    }
    const irr::core::position2d<irr::s32>& getPosition() override { return position; }
    irr::core::position2d<irr::f32> getRelativePosition() override {
        return irr::core::position2d<irr::f32>(position.X / 200.0f, position.Y / 100.0f);
    }
    void setReferenceRect(irr::core::rect<irr::s32>*) override {}

    bool visible = true;
    irr::core::position2d<irr::s32> position{0, 0};
    std::vector<irr::core::position2d<irr::s32>> moves;
};

}  // namespace kove::test
