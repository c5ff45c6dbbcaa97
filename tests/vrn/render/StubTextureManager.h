// A texture manager that does nothing: for tests of code that only creates and
// deletes one (the render device's start and stop).
#pragma once

#include "vrn/render/ITextureManager.h"

namespace vrn::test {

// Format checks and group allocation return 0. Each create call returns a fixed nonzero code and
// never writes its out-pointer, and each delete or release returns 2. Fonts and sprites come back
// null, and removing one reports false.
class StubTextureManager : public ITextureManager {
public:
    int CheckTextureSurfaceFormat(unsigned, STextureFormat*, ERoundingMethod) override { return 0; }
    int CheckTextureFormat(unsigned, STextureFormat*, STextureFormat*) override { return 0; }
    int CreateTextureSurface(unsigned, const STextureFormat*, unsigned, ITextureSurface**) override {
        return 18;
    }
    int DeleteTextureSurface(ITextureSurface*) override { return 2; }
    int CreateTexture(unsigned, const std::string&, unsigned, ITexture**) override { return 33; }
    int CreateTexture(unsigned, const STextureFormat*, unsigned, ITexture**) override { return 33; }
    int DeleteTexture(ITexture*) override { return 2; }
    int ReleaseTexture(ITexture*) override { return 2; }
    int AllocateGroupResources(unsigned) override { return 0; }
    void ReleaseGroupResources(unsigned) override {}
    void DeleteGroupTextureSurfaces(unsigned) override {}
    IFont* CreateFont(const std::string&, int) override { return nullptr; }
    bool RemoveFont(IFont*) override { return false; }
    ISprite* CreateSprite(const std::string&, CVector3) override { return nullptr; }
    bool RemoveSprite(ISprite*) override { return false; }
    void RenderSprites() override {}
};

}  // namespace vrn::test
