// The render process of this renderer over the graphics device: a vertex
// declaration built from stream 0's layout, an unlit vertex and pixel shader pair
// compiled from the shader files ("DiffuseTex.vsh"/"ColTex.psh" for textured
// primitives, "Diffuse.vsh"/"Col.psh" otherwise, opened relative to the working
// folder), and the fixed-function states its key asks for.
#pragma once

#include <vector>

#include "plat/gfx/GfxDevice.h"
#include "vrn/render/CRenderProcess.h"
#include "vrn/render/SMeshDataType.h"
#include "vrn/render/SRenderData.h"

namespace vrn {

class CGenericProcessDX : public CRenderProcess {
public:
    // The device is not owned. Raises when the declaration cannot be built from
    // stream 0's layout; raises CShaderFileException naming the file when a shader file
    // is missing, no regular file or does not compile, and naming both when the pair
    // does not link (the compiler's or linker's text goes to the log). Nothing is left
    // allocated then.
    CGenericProcessDX(plat::gfx::IDevice* device, const SRenderProcessSpec& spec, const SRenderData& data);
    // The same with stream 0's layout given directly.
    CGenericProcessDX(plat::gfx::IDevice* device, const SRenderProcessSpec& spec,
                      const std::vector<SMeshDataType>& layout);
    ~CGenericProcessDX() override;

    CGenericProcessDX(const CGenericProcessDX&) = delete;
    CGenericProcessDX& operator=(const CGenericProcessDX&) = delete;

    const SRenderProcessSpec* GetSpec() const override { return &spec_; }
    // Sets the render states of the key (every one of them, so nothing leaks from
    // the previous process), the declaration, the shaders and "ViewProjMatrix".
    void Start(const SRenderParams& params) override;
    // Sets "WorldMatrix" to the matrix of the draw call's node.
    void SetPrimitiveData(const CMatrix4x4* const* matrices, const SDrawCall* drawCall) override;

private:
    void Init(const std::vector<SMeshDataType>& layout);
    void Create(const std::vector<SMeshDataType>& layout);
    void ReleaseAll();

    plat::gfx::IDevice* device_;
    SRenderProcessSpec spec_;
    plat::gfx::IVertexDeclaration* declaration_ = nullptr;
    plat::gfx::IVertexShader* vertexShader_ = nullptr;
    plat::gfx::IConstantTable* vertexConstants_ = nullptr;
    // The vertex stage's matrix constants, resolved once when the shaders are made.
    int viewProjHandle_ = -1;
    int worldHandle_ = -1;
    plat::gfx::IPixelShader* pixelShader_ = nullptr;
    plat::gfx::IConstantTable* pixelConstants_ = nullptr;
};

}  // namespace vrn
