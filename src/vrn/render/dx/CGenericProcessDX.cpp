/*
 * Builds one render process for a key: a vertex declaration from stream 0's layout, and a vertex
 * and pixel shader pair compiled from files chosen by whether the key has textures, then linked.
 * The vertex shader's two matrix handles are resolved once. Both constructors go through Init,
 * which releases whatever Create had made when it throws. Start sets the key's fixed-function
 * states, the declaration, the shaders and the view-projection matrix, and SetPrimitiveData sets
 * the world matrix for each draw call; both use the objects Create made.
 */
#include "vrn/render/dx/CGenericProcessDX.h"

#include <cstring>
#include <string>

#include "vrn/common/CFatalException.h"
#include "vrn/common/CLog.h"
#include "vrn/render/dx/MeshDataDX.h"

namespace vrn {

namespace gfx = plat::gfx;

namespace {

template <class T>
void ReleaseAndClear(T*& object) {
    // Nulling after release lets ReleaseAll run on a partly built object, or more than once,
    // without releasing anything twice.
    if (object) object->Release();
    object = nullptr;
}

// Expands at the raise site, so the exception carries the file and line of that site.
#define VRN_RAISE_SHADER(message) throw ::vrn::CShaderFileException((message), __FILE__, __LINE__)

// Writes the compiler's or linker's text to the log and releases it.
void LogAndRelease(gfx::IBlob* errors) {
    if (!errors) return;
    const char* text = static_cast<const char*>(errors->GetBufferPointer());
    if (text && errors->GetBufferSize() > 0) {
        // strnlen bounds the text by the buffer size, so a buffer without a terminating zero is
        // not read past its end.
        const std::string message(text, strnlen(text, errors->GetBufferSize()));
        gLog.Print(message.c_str());
        // Ends the log line when the text does not, so the next entry starts on its own line.
        if (!message.empty() && message.back() != '\n') gLog.NewLine();
    }
    errors->Release();
}

// Compiles a shader file, logging the compiler's text. Raises when the file is
// missing, no regular file or does not compile.
gfx::IBlob* Compile(gfx::IDevice* device, const char* file, const char* profile,
                    gfx::IConstantTable** constants) {
    gfx::IBlob* code = nullptr;
    gfx::IBlob* errors = nullptr;
    const gfx::Result r = device->CompileShaderFromFile(file, "main", profile, &code, &errors, constants);
    LogAndRelease(errors);
    // A missing constant table also counts as failure, since the matrix handles are looked up
    // through it.
    if (gfx::Failed(r) || !code || !*constants) {
        if (code) code->Release();
        ReleaseAndClear(*constants);
        const std::string message = std::string("Cannot compile shader file ") + file;
        VRN_RAISE_SHADER(message.c_str());
    }
    return code;
}

}  // namespace

CGenericProcessDX::CGenericProcessDX(gfx::IDevice* device, const SRenderProcessSpec& spec,
                                     const SRenderData& data)
    : device_(device), spec_(spec) {
    // spec_ is set in the initialiser list before Init runs, because Create reads its texture
    // count to choose the shader files.
    VRN_TRY
        Init(StreamZeroLayout(data));
    VRN_CATCH("vrn::CGenericProcessDX::CGenericProcessDX")
}

CGenericProcessDX::CGenericProcessDX(gfx::IDevice* device, const SRenderProcessSpec& spec,
                                     const std::vector<SMeshDataType>& layout)
    : device_(device), spec_(spec) {
    VRN_TRY
        Init(layout);
    VRN_CATCH("vrn::CGenericProcessDX::CGenericProcessDX")
}

// Creates the five objects, or none of them.
void CGenericProcessDX::Init(const std::vector<SMeshDataType>& layout) {
    try {
        Create(layout);
    } catch (...) {
        ReleaseAll();
        throw;
    }
}

CGenericProcessDX::~CGenericProcessDX() {
    VRN_TRY
        ReleaseAll();
    VRN_DTOR_CATCH("vrn::CGenericProcessDX::~CGenericProcessDX")
}

void CGenericProcessDX::ReleaseAll() {
    ReleaseAndClear(pixelShader_);
    ReleaseAndClear(pixelConstants_);
    ReleaseAndClear(vertexShader_);
    ReleaseAndClear(vertexConstants_);
    ReleaseAndClear(declaration_);
}

void CGenericProcessDX::Create(const std::vector<SMeshDataType>& layout) {
    if (!device_) VRN_RAISE("Invalid parameter");

    gfx::VertexElement elements[kMaxVertexDeclSlots];
    // The elements are filled from the layout into a fixed array of kMaxVertexDeclSlots entries.
    if (!VertexDeclFromDataStruct(layout, elements)) VRN_RAISE("Vertex layout has no vertex declaration");
    if (gfx::Failed(device_->CreateVertexDeclaration(elements, &declaration_)) || !declaration_)
        VRN_RAISE("Cannot create vertex declaration");

    // Any texture count above zero picks the textured pair: 0 gives Diffuse.vsh and Col.psh, and 3
    // gives DiffuseTex.vsh and ColTex.psh.
    const bool textured = spec_.numTextures() != 0;
    const char* vertexFile = textured ? "DiffuseTex.vsh" : "Diffuse.vsh";
    const char* pixelFile = textured ? "ColTex.psh" : "Col.psh";

    gfx::IBlob* code = Compile(device_, vertexFile, "vs_2_0", &vertexConstants_);
    const gfx::Result vr = device_->CreateVertexShader(code, &vertexShader_);
    // The compiled code is released right after the shader is made from it, before the result is
    // checked, so a failed creation does not keep it.
    code->Release();
    if (gfx::Failed(vr) || !vertexShader_) {
        const std::string message = std::string("Cannot create shader from ") + vertexFile;
        VRN_RAISE_SHADER(message.c_str());
    }
    // Handles are looked up once here and reused by Start and SetPrimitiveData for every draw.
    viewProjHandle_ = vertexConstants_->GetConstantHandle("ViewProjMatrix");
    worldHandle_ = vertexConstants_->GetConstantHandle("WorldMatrix");

    code = Compile(device_, pixelFile, "ps_2_0", &pixelConstants_);
    const gfx::Result pr = device_->CreatePixelShader(code, &pixelShader_);
    code->Release();
    if (gfx::Failed(pr) || !pixelShader_) {
        const std::string message = std::string("Cannot create shader from ") + pixelFile;
        VRN_RAISE_SHADER(message.c_str());
    }

    // The pair is linked here, where it is first taken up, not at its first draw: a pair
    // that does not link is refused with the load that needs it, not drawn as nothing.
    gfx::IBlob* errors = nullptr;
    const gfx::Result lr = device_->LinkShaders(vertexShader_, pixelShader_, &errors);
    LogAndRelease(errors);
    if (gfx::Failed(lr)) {
        const std::string message =
            std::string("Cannot link shader files ") + vertexFile + " and " + pixelFile;
        VRN_RAISE_SHADER(message.c_str());
    }
}

void CGenericProcessDX::Start(const SRenderParams& params) {
    VRN_TRY
        const SRenderState& s = spec_.state;
        device_->SetRenderState(gfx::kRsLighting, s.lighting() ? 1 : 0);

        // The switches cover each named value; an unnamed one, such as cullMode 3 or blendMode 5
        // to 7, raises rather than keeping the device's previous state.
        switch (s.cullMode()) {
        case 0:
            device_->SetRenderState(gfx::kRsCullMode, gfx::kCullCcw);
            break;
        case 1:
            device_->SetRenderState(gfx::kRsCullMode, gfx::kCullCw);
            break;
        case 2:
            device_->SetRenderState(gfx::kRsCullMode, gfx::kCullNone);
            break;
        default:
            VRN_RAISE("Invalid parameter");
        }

        switch (s.fillMode()) {
        case 0:
            device_->SetRenderState(gfx::kRsFillMode, gfx::kFillSolid);
            break;
        case 1:
            device_->SetRenderState(gfx::kRsFillMode, gfx::kFillWireframe);
            break;
        case 2:
            device_->SetRenderState(gfx::kRsFillMode, gfx::kFillPoint);
            break;
        default:
            VRN_RAISE("Invalid parameter");
        }

        device_->SetRenderState(gfx::kRsShadeMode, s.flatShading() ? gfx::kShadeFlat : gfx::kShadeGouraud);

        switch (s.alphaTest()) {
        case 0:
            device_->SetRenderState(gfx::kRsAlphaTestEnable, 0);
            break;
        case 1:
            device_->SetRenderState(gfx::kRsAlphaTestEnable, 1);
            device_->SetRenderState(gfx::kRsAlphaFunc, gfx::kCmpGreater);
            // The reference is set only while the test is on; alphaTest 1 passes pixels whose
            // alpha exceeds alphaRef, and 2 passes those below it.
            device_->SetRenderState(gfx::kRsAlphaRef, s.alphaRef());
            break;
        case 2:
            device_->SetRenderState(gfx::kRsAlphaTestEnable, 1);
            device_->SetRenderState(gfx::kRsAlphaFunc, gfx::kCmpLess);
            device_->SetRenderState(gfx::kRsAlphaRef, s.alphaRef());
            break;
        default:
            VRN_RAISE("Invalid parameter");
        }

        // Turns blending on and sets both factors; the blend modes differ only in their factor
        // pair.
        auto blend = [this](gfx::Blend source, gfx::Blend destination) {
            device_->SetRenderState(gfx::kRsAlphaBlendEnable, 1);
            device_->SetRenderState(gfx::kRsSrcBlend, source);
            device_->SetRenderState(gfx::kRsDestBlend, destination);
        };
        switch (s.blendMode()) {
        case 0:
            device_->SetRenderState(gfx::kRsAlphaBlendEnable, 0);
            break;
        case 1:
            blend(gfx::kBlendSrcAlpha, gfx::kBlendInvSrcAlpha);
            break;
        case 2:
            // Destination colour times source, plus source colour times destination, which is
            // twice their product: a source of 0.5 over a destination of 0.6 gives 0.6.
            blend(gfx::kBlendDestColor, gfx::kBlendSrcColor);
            break;
        case 3:
            // Source times destination colour with nothing added: 0.5 over 0.6 gives 0.3.
            blend(gfx::kBlendDestColor, gfx::kBlendZero);
            break;
        case 4:
            blend(gfx::kBlendOne, gfx::kBlendOne);
            break;
        default:
            VRN_RAISE("Invalid parameter");
        }

        switch (spec_.depthMode()) {
        case 0:
            device_->SetRenderState(gfx::kRsZEnable, 1);
            device_->SetRenderState(gfx::kRsZWriteEnable, 1);
            device_->SetRenderState(gfx::kRsZFunc, gfx::kCmpLessEqual);
            break;
        case 1:
            device_->SetRenderState(gfx::kRsZEnable, 1);
            device_->SetRenderState(gfx::kRsZWriteEnable, 1);
            device_->SetRenderState(gfx::kRsZFunc, gfx::kCmpAlways);
            break;
        case 2:
            device_->SetRenderState(gfx::kRsZEnable, 1);
            device_->SetRenderState(gfx::kRsZWriteEnable, 0);
            device_->SetRenderState(gfx::kRsZFunc, gfx::kCmpLessEqual);
            break;
        // Mode 3 turns the depth buffer off and leaves its write and compare states as they were.
        default:
            device_->SetRenderState(gfx::kRsZEnable, 0);
            break;
        }

        // The declaration and shaders are bound after the states. The view-projection matrix is
        // set once per Start, while the world matrix changes with each draw call.
        device_->SetVertexDeclaration(declaration_);
        device_->SetVertexShader(vertexShader_);
        device_->SetPixelShader(pixelShader_);
        vertexConstants_->SetMatrixByHandle(device_, viewProjHandle_, params.viewProjMatrix.e);
    VRN_CATCH("vrn::CGenericProcessDX::Start")
}

void CGenericProcessDX::SetPrimitiveData(const CMatrix4x4* const* matrices, const SDrawCall* drawCall) {
    VRN_TRY
        if (!matrices || !*matrices || !drawCall) VRN_RAISE("Invalid parameter");
        // matrices points at an array of node matrices, which is indexed by the draw call's node.
        vertexConstants_->SetMatrixByHandle(device_, worldHandle_, (*matrices)[drawCall->node].e);
    VRN_CATCH("vrn::CGenericProcessDX::SetPrimitiveData")
}

}  // namespace vrn
