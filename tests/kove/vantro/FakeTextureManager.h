// A texture manager that makes recording fonts and sprites, for the public wrappers'
// tests. Only fonts and sprites work; the texture operations are not used.
#pragma once

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "vrn/render/IFont.h"
#include "vrn/render/ISprite.h"
#include "vrn/render/ITextureManager.h"

namespace kove::test {

// One Draw call on a RecordingFont, with its arguments kept as passed.
struct SDrawn {
    std::string text;
    int x;
    int y;
    vrn::CColour colour;
    int hAlign;
    int vAlign;
};

// Measures every character 7 wide and the text 12 high; records every draw.
class RecordingFont : public vrn::IFont {
public:
    int Draw(const std::string& text, int x, int y, const vrn::CColour& colour, int hAlign,
             int vAlign) override {
        // With failDraws set, the throw comes before the push, so a failed draw is not recorded.
        if (failDraws) throw std::runtime_error("draw failed");
        drawn.push_back(SDrawn{text, x, y, colour, hAlign, vAlign});
        return 12;
    }
    void MeasureText(const std::string& text, int* width, int* height) override {
        // Either pointer may be null and is then skipped; "abc" measures 21 by 12.
        if (width) *width = 7 * static_cast<int>(text.size());
        if (height) *height = 12;
    }

    std::vector<SDrawn> drawn;
    bool failDraws = false;
};

// Keeps the position in public fields, with no clamping, so tests can read exactly what a wrapper
// sent.
class RecordingSprite : public vrn::ISprite {
public:
    float GetX() const override { return x; }
    float GetY() const override { return y; }
    void SetX(float v) override { x = v; }
    void SetY(float v) override { y = v; }
    void SetZ(float v) override { z = v; }
    void SetPosition(float vx, float vy) override {
        x = vx;
        y = vy;
    }
    void MoveX(float d) override { x += d; }
    void MoveY(float d) override { y += d; }
    void Move(float dx, float dy) override {
        x += dx;
        y += dy;
    }

    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

class FakeTextureManager : public vrn::ITextureManager {
public:
    // Every texture operation only returns a fixed code and writes nothing through its
    // out-parameters.
    int CheckTextureSurfaceFormat(unsigned, vrn::STextureFormat*, vrn::ERoundingMethod) override {
        return 18;
    }
    int CheckTextureFormat(unsigned, vrn::STextureFormat*, vrn::STextureFormat*) override { return 18; }
    int CreateTextureSurface(unsigned, const vrn::STextureFormat*, unsigned,
                             vrn::ITextureSurface**) override {
        return 18;
    }
    int DeleteTextureSurface(vrn::ITextureSurface*) override { return 2; }
    int CreateTexture(unsigned, const std::string&, unsigned, vrn::ITexture**) override { return 33; }
    int CreateTexture(unsigned, const vrn::STextureFormat*, unsigned, vrn::ITexture**) override { return 33; }
    int DeleteTexture(vrn::ITexture*) override { return 2; }
    int ReleaseTexture(vrn::ITexture*) override { return 2; }
    int AllocateGroupResources(unsigned) override { return 0; }
    void ReleaseGroupResources(unsigned) override {}
    void DeleteGroupTextureSurfaces(unsigned) override {}

    // The manager owns each font; the returned pointer stays valid until RemoveFont erases it or
    // the manager is destroyed.
    vrn::IFont* CreateFont(const std::string&, int) override {
        fonts.push_back(std::make_unique<RecordingFont>());
        return fonts.back().get();
    }
    bool RemoveFont(vrn::IFont* font) override {
        // Counted before the search, so fontsRemoved counts every call, including ones for a font
        // that was not found.
        ++fontsRemoved;
        return Erase(fonts, font);
    }
    vrn::ISprite* CreateSprite(const std::string&, vrn::CVector3 position) override {
        // Starts at the given position, z included, and is owned by sprites just as fonts are
        // owned above.
        auto sprite = std::make_unique<RecordingSprite>();
        sprite->x = position.x;
        sprite->y = position.y;
        sprite->z = position.z;
        sprites.push_back(std::move(sprite));
        return sprites.back().get();
    }
    bool RemoveSprite(vrn::ISprite* sprite) override {
        // spritesRemoved likewise counts calls, not successful removals.
        ++spritesRemoved;
        return Erase(sprites, sprite);
    }
    void RenderSprites() override {}

    // Public so tests can check what was made and removed; an empty list after the wrappers are
    // gone means every object was handed back.
    std::vector<std::unique_ptr<RecordingFont>> fonts;
    std::vector<std::unique_ptr<RecordingSprite>> sprites;
    int fontsRemoved = 0;
    int spritesRemoved = 0;

private:
    template <class T, class U>
    static bool Erase(std::vector<std::unique_ptr<T>>& list, U* object) {
        // Finds the first entry holding object; erasing it destroys that object, so any raw
        // pointer to it dangles. An unknown or null pointer returns false with the list unchanged.
        auto it = std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.get() == object; });
        if (it == list.end()) return false;
        list.erase(it);
        return true;
    }
};

}  // namespace kove::test
