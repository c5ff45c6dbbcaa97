// The render process over the null device: the states each material asks for,
// the shaders each primitive gets, shared processes, and failures.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "NullGraphics.h"
#include "StubBuffer.h"
#include "TempFolder.h"
#include "plat/gfx/NullAdapter.h"
#include "vrn/common/CFatalException.h"
#include "vrn/common/CHashTable.h"
#include "vrn/common/CLog.h"
#include "vrn/render/dx/CGenericProcessDX.h"

namespace {

namespace gfx = plat::gfx;
using vrn::CGenericProcessDX;
using vrn::CRenderProcess;
using vrn::SMeshDataType;
using vrn::SRenderProcessSpec;
using vrn::SRenderState;
using Layout = std::vector<SMeshDataType>;
using StateList = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

const Layout kImporter = {{2, 0}, {2, 6}, {1, 9}, {3, 10}};  // position, normal, uv, colour
const Layout kNoUv = {{2, 0}, {2, 6}, {3, 10}};

// A material's state as the importer makes it: lit, and either no texture or one
// texture with the culling, alpha test and blending of its rule.
SRenderState Material(unsigned cull, unsigned alphaTest, unsigned alphaRef, unsigned blend, bool textured) {
    SRenderState s{};
    s.lighting(1);
    s.lightingAux(1);
    s.cullMode(cull);
    s.alphaTest(alphaTest);
    s.alphaRef(alphaRef);
    s.blendMode(blend);
    if (textured) {
        s.numStages(1);
        s.stages[0].stageOp(2);
    }
    return s;
}

// Returns the spec even when MakeRenderProcessSpec fails, because it uses EXPECT_EQ; gtest's
// ASSERT macros can only be used in functions that return void.
SRenderProcessSpec Spec(const SRenderState& state, const Layout& layout, unsigned textures) {
    SRenderProcessSpec spec;
    EXPECT_EQ(vrn::MakeRenderProcessSpec(state, layout, textures, &spec), 0);
    return spec;
}

// NullGraphics supplies the device, the script of recorded calls and LiveResources, which the
// helpers below read.
class GenericProcessTest : public ::testing::Test, protected NullGraphics {
protected:
    GenericProcessTest() : NullGraphics(kLater) {}
    // The depth-stencil surface is enabled with D24X8, so the device has a depth buffer for the Z
    // states the processes set.
    void SetUp() override {
        gfx::PresentParams p = DefaultParams();
        p.enableAutoDepthStencil = true;
        p.autoDepthStencilFormat = gfx::kFmtD24X8;
        ASSERT_NO_FATAL_FAILURE(Create(p));
    }
    void TearDown() override {
        // The leak check comes before Release, so any process object left alive after a test fails
        // that test.
        EXPECT_EQ(LiveResources(), 0u) << "objects leaked";
        Release();
    }

    // The render states set since the record was last cleared, in order.
    StateList States() const {
        // Keeps only SetRenderState calls, in order, as (state, value) pairs from their first two
        // arguments, so whole sequences can be compared.
        StateList out;
        for (const gfx::NullCall& c : script->calls)
            if (c.op == "SetRenderState")
                out.emplace_back(static_cast<std::uint32_t>(c.args[0]),
                                 static_cast<std::uint32_t>(c.args[1]));
        return out;
    }
    // Lists every other recorded call, with its text after a space when it has any, such as
    // "SetMatrix ViewProjMatrix".
    std::vector<std::string> Ops() const {
        std::vector<std::string> out;
        for (const gfx::NullCall& c : script->calls)
            if (c.op != "SetRenderState") out.push_back(c.op + (c.text.empty() ? "" : " " + c.text));
        return out;
    }
    // The text of each CompileShaderFromFile call, so the shader file names come out in compile
    // order.
    std::vector<std::string> CompiledFiles() const {
        std::vector<std::string> out;
        for (const gfx::NullCall& c : script->calls)
            if (c.op == "CompileShaderFromFile") out.push_back(c.text);
        return out;
    }

    WorkingFolder inGame{KOVE_GAME_DIR};  // the shader files are opened by plain name
};

// Only viewProjMatrix differs from the identity, as a translation by (1, 2, 3), so a check on the
// ViewProjMatrix constant cannot pass by chance on an identity matrix.
vrn::SRenderParams Params() {
    vrn::SRenderParams p;
    p.cameraMatrix = vrn::kIdentityMatrix;
    p.viewMatrix = vrn::kIdentityMatrix;
    p.projectionMatrix = vrn::kIdentityMatrix;
    p.viewProjMatrix = vrn::TranslationMatrix(vrn::CVector3(1.0f, 2.0f, 3.0f));
    return p;
}

// The states of every material kind, in the order the process sets them.
TEST_F(GenericProcessTest, StatesOfEachMaterial) {
    using namespace gfx;
    // The two depth triples differ only in Z writes; the expectations below give the additive and
    // multiplicative blends the one without writes.
    const StateList depthWrites = {{kRsZEnable, 1}, {kRsZWriteEnable, 1}, {kRsZFunc, kCmpLessEqual}};
    const StateList depthNoWrites = {{kRsZEnable, 1}, {kRsZWriteEnable, 0}, {kRsZFunc, kCmpLessEqual}};
    // Takes the first list by value, appends the second and returns the copy, so the shared prefix
    // lists are never changed.
    auto join = [](StateList a, const StateList& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    struct Case {
        const char* material;
        SRenderState state;
        StateList expected;
    };
    const StateList lit = {{kRsLighting, 1}};
    // As the expectations read, cull 0 gives counter-clockwise culling and 2 gives none; alpha
    // test 1 gives greater-than; blend 1 gives source alpha over inverse source alpha, 2 gives
    // dest colour by source colour, 3 gives dest colour by zero, and 4 gives one plus one.
    const Case cases[] = {
        {"untextured", Material(0, 0, 0, 0, false),
         join(join(lit, {{kRsCullMode, kCullCcw},
                         {kRsFillMode, kFillSolid},
                         {kRsShadeMode, kShadeGouraud},
                         {kRsAlphaTestEnable, 0},
                         {kRsAlphaBlendEnable, 0}}),
              depthWrites)},
        {"vrndecal", Material(0, 1, 127, 0, true),
         join(join(lit, {{kRsCullMode, kCullCcw},
                         {kRsFillMode, kFillSolid},
                         {kRsShadeMode, kShadeGouraud},
                         {kRsAlphaTestEnable, 1},
                         {kRsAlphaFunc, kCmpGreater},
                         {kRsAlphaRef, 127},
                         {kRsAlphaBlendEnable, 0}}),
              depthWrites)},
        {"vrncutout", Material(2, 1, 127, 0, true),
         join(join(lit, {{kRsCullMode, kCullNone},
                         {kRsFillMode, kFillSolid},
                         {kRsShadeMode, kShadeGouraud},
                         {kRsAlphaTestEnable, 1},
                         {kRsAlphaFunc, kCmpGreater},
                         {kRsAlphaRef, 127},
                         {kRsAlphaBlendEnable, 0}}),
              depthWrites)},
        {"vrnadd", Material(2, 0, 0, 4, true),
         join(join(lit, {{kRsCullMode, kCullNone},
                         {kRsFillMode, kFillSolid},
                         {kRsShadeMode, kShadeGouraud},
                         {kRsAlphaTestEnable, 0},
                         {kRsAlphaBlendEnable, 1},
                         {kRsSrcBlend, kBlendOne},
                         {kRsDestBlend, kBlendOne}}),
              depthNoWrites)},
        {"vrnmul2", Material(2, 0, 0, 2, true),
         join(join(lit, {{kRsCullMode, kCullNone},
                         {kRsFillMode, kFillSolid},
                         {kRsShadeMode, kShadeGouraud},
                         {kRsAlphaTestEnable, 0},
                         {kRsAlphaBlendEnable, 1},
                         {kRsSrcBlend, kBlendDestColor},
                         {kRsDestBlend, kBlendSrcColor}}),
              depthNoWrites)},
        {"vrnmul", Material(2, 0, 0, 3, true),
         join(join(lit, {{kRsCullMode, kCullNone},
                         {kRsFillMode, kFillSolid},
                         {kRsShadeMode, kShadeGouraud},
                         {kRsAlphaTestEnable, 0},
                         {kRsAlphaBlendEnable, 1},
                         {kRsSrcBlend, kBlendDestColor},
                         {kRsDestBlend, kBlendZero}}),
              depthNoWrites)},
        {"image with alpha", Material(2, 1, 16, 1, true),
         join(join(lit, {{kRsCullMode, kCullNone},
                         {kRsFillMode, kFillSolid},
                         {kRsShadeMode, kShadeGouraud},
                         {kRsAlphaTestEnable, 1},
                         {kRsAlphaFunc, kCmpGreater},
                         {kRsAlphaRef, 16},
                         {kRsAlphaBlendEnable, 1},
                         {kRsSrcBlend, kBlendSrcAlpha},
                         {kRsDestBlend, kBlendInvSrcAlpha}}),
              depthWrites)},
    };
    // The state's stage count is passed as the texture count, so textured materials get the
    // textured shader pair.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.material);
        CGenericProcessDX process(device, Spec(c.state, kImporter, c.state.numStages()), kImporter);
        // Clearing after construction leaves only Start's calls; the constructor's own declaration
        // and shader calls are not counted.
        script->calls.clear();
        process.Start(Params());
        EXPECT_EQ(States(), c.expected);
        // Start binds the declaration, then the vertex and pixel shaders, then sets
        // ViewProjMatrix; it sets no world matrix, which is left to SetPrimitiveData.
        const std::vector<std::string> ops = {"SetVertexDeclaration", "SetVertexShader", "SetPixelShader",
                                              "SetMatrix ViewProjMatrix"};
        EXPECT_EQ(Ops(), ops);
    }
}

// States the importer never makes, but a key can carry.
TEST_F(GenericProcessTest, OtherStatesAndDepthModes) {
    using namespace gfx;
    // Lighting is never set here, so the expected list starts with kRsLighting 0; cull 1 and alpha
    // test 2 come out as clockwise culling and less-than.
    SRenderState s{};
    s.cullMode(1);
    s.fillMode(1);
    s.flatShading(1);
    s.alphaTest(2);
    s.alphaRef(40);
    // One spec serves both cases: its fill mode and depth mode are changed in place before each
    // process is built.
    SRenderProcessSpec spec = Spec(s, kNoUv, 0);
    struct Case {
        unsigned fill;
        unsigned depth;
        StateList expected;
    };
    // Depth mode 1 keeps Z writes but compares always; depth mode 3 turns Z off and sets no other
    // Z state; fill 1 gives wireframe, fill 2 points.
    const Case cases[] = {
        {1,
         1,
         {{kRsLighting, 0},
          {kRsCullMode, kCullCw},
          {kRsFillMode, kFillWireframe},
          {kRsShadeMode, kShadeFlat},
          {kRsAlphaTestEnable, 1},
          {kRsAlphaFunc, kCmpLess},
          {kRsAlphaRef, 40},
          {kRsAlphaBlendEnable, 0},
          {kRsZEnable, 1},
          {kRsZWriteEnable, 1},
          {kRsZFunc, kCmpAlways}}},
        {2,
         3,
         {{kRsLighting, 0},
          {kRsCullMode, kCullCw},
          {kRsFillMode, kFillPoint},
          {kRsShadeMode, kShadeFlat},
          {kRsAlphaTestEnable, 1},
          {kRsAlphaFunc, kCmpLess},
          {kRsAlphaRef, 40},
          {kRsAlphaBlendEnable, 0},
          {kRsZEnable, 0}}},
    };
    for (const Case& c : cases) {
        spec.state.fillMode(c.fill);
        spec.depthMode(c.depth);
        CGenericProcessDX process(device, spec, kNoUv);
        script->calls.clear();
        process.Start(Params());
        EXPECT_EQ(States(), c.expected) << "depth mode " << c.depth;
    }
}

// These values pass MakeRenderProcessSpec and the constructor; only Start raises on them.
TEST_F(GenericProcessTest, InvalidStatesRaiseFromStart) {
    struct Case {
        const char* field;
        void (*set)(SRenderState&);
    };
    const Case cases[] = {
        {"cullMode 3", [](SRenderState& s) { s.cullMode(3); }},
        {"fillMode 3", [](SRenderState& s) { s.fillMode(3); }},
        {"alphaTest 3", [](SRenderState& s) { s.alphaTest(3); }},
        {"blendMode 5", [](SRenderState& s) { s.blendMode(5); }},
        {"blendMode 7", [](SRenderState& s) { s.blendMode(7); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        SRenderState state{};
        c.set(state);
        CGenericProcessDX process(device, Spec(state, kNoUv, 0), kNoUv);
        // ADD_FAILURE only runs when Start returns normally.
        try {
            process.Start(Params());
            ADD_FAILURE() << "no exception";
        } catch (const vrn::CFatalException& e) {
            EXPECT_EQ(e.GetMessage(), "Invalid parameter");
            // The call stack names only Start, followed by the separator.
            EXPECT_EQ(e.GetCallStack(), "vrn::CGenericProcessDX::Start <- ");
        }
    }
}

TEST_F(GenericProcessTest, MatricesReachTheirConstants) {
    CGenericProcessDX process(device, Spec(Material(0, 0, 0, 0, false), kNoUv, 0), kNoUv);
    const vrn::SRenderParams params = Params();
    process.Start(params);
    ASSERT_EQ(script->constants.count("ViewProjMatrix"), 1u);
    // 64 bytes is the sixteen four-byte floats of one matrix.
    EXPECT_EQ(std::memcmp(script->constants["ViewProjMatrix"].data(), params.viewProjMatrix.e, 64), 0);

    // Three translations that differ per node, so each node's matrix can be told apart from the
    // others.
    vrn::CMatrix4x4* nodes = new vrn::CMatrix4x4[3];
    for (int i = 0; i < 3; ++i)
        nodes[i] = vrn::TranslationMatrix(vrn::CVector3(float(i), 10.0f * i, 0.5f));
    // SetPrimitiveData takes a pointer to the node array pointer; the draw call's node field picks
    // the matrix within that array.
    const vrn::CMatrix4x4* const* matrices = &nodes;
    vrn::SDrawCall draw{};
    // Node 2 and then node 0, so the second call has to overwrite WorldMatrix rather than leave
    // the earlier value.
    for (unsigned node : {2u, 0u}) {
        draw.node = node;
        process.SetPrimitiveData(matrices, &draw);
        ASSERT_EQ(script->constants.count("WorldMatrix"), 1u);
        EXPECT_EQ(std::memcmp(script->constants["WorldMatrix"].data(), nodes[node].e, 64), 0) << node;
    }

    // A null outer pointer, a null node array and a null draw call each raise.
    const vrn::CMatrix4x4* none = nullptr;
    EXPECT_THROW(process.SetPrimitiveData(nullptr, &draw), vrn::CFatalException);
    EXPECT_THROW(process.SetPrimitiveData(&none, &draw), vrn::CFatalException);
    EXPECT_THROW(process.SetPrimitiveData(matrices, nullptr), vrn::CFatalException);
    // Freed only after the throwing calls, which read nothing through the array.
    delete[] nodes;
}

// The textured pair goes with bound textures, whatever the state's stage count.
TEST_F(GenericProcessTest, ShadersFollowTheTexturesBound) {
    {
        script->calls.clear();
        // A texture count of 1 brings the textured pair even though this state has no stage.
        CGenericProcessDX process(device, Spec(Material(0, 0, 0, 0, false), kImporter, 1), kImporter);
        EXPECT_EQ(CompiledFiles(), (std::vector<std::string>{"DiffuseTex.vsh", "ColTex.psh"}));
    }
    {
        script->calls.clear();
        // Each process sits in its own block, so it is destroyed before the next one is built.
        CGenericProcessDX process(device, Spec(Material(0, 0, 0, 0, false), kImporter, 0), kImporter);
        EXPECT_EQ(CompiledFiles(), (std::vector<std::string>{"Diffuse.vsh", "Col.psh"}));
    }
    EXPECT_EQ(LiveResources(), 0u);  // all five objects released with each process
}

// Processes kept by key, as the render manager keeps them.
class ProcessTable {
public:
    // The table is keyed on the whole spec and hashed with HashBytes.
    explicit ProcessTable(gfx::IDevice* device) : device_(device), table_(1024, vrn::HashBytes, 0.7f) {}
    // made_ owns the processes; the hash table holds only pointers to them.
    ~ProcessTable() {
        for (CRenderProcess* p : made_)
            delete p;
    }
    CRenderProcess* Get(const SRenderState& state, const Layout& layout, unsigned textures) {
        SRenderProcessSpec key;
        EXPECT_EQ(vrn::MakeRenderProcessSpec(state, layout, textures, &key), 0);
        // GetValue gives a pointer to the stored value, or null when the key is new; a hit returns
        // the shared process.
        if (CRenderProcess** found = table_.GetValue(key)) return *found;
        // On a miss the process is made from this key, recorded for deletion and stored under the
        // key.
        CRenderProcess* p = new CGenericProcessDX(device_, key, layout);
        made_.push_back(p);
        table_.SetKeyValue(key, p);
        return p;
    }
    std::size_t Count() const { return made_.size(); }

private:
    gfx::IDevice* device_;
    vrn::CHashTable<SRenderProcessSpec, CRenderProcess*> table_;
    std::vector<CRenderProcess*> made_;
};

TEST_F(GenericProcessTest, EqualKeysShareAProcess) {
    ProcessTable table(device);
    SRenderState a = Material(2, 1, 127, 0, true);
    SRenderState b = a;
    b.stages[3].stageOp(9);  // an unused stage: not part of the identity
    CRenderProcess* first = table.Get(a, kImporter, 1);
    EXPECT_EQ(table.Get(b, kImporter, 1), first);
    EXPECT_EQ(table.Count(), 1u);

    // Two materials that differ only in their diffuse colour: two processes that set
    // the same states.
    SRenderState c = a;
    // Diffuse mode is part of the key, so this makes a second process, yet the render states it
    // sets match the first one.
    c.diffuseMode(2);
    CRenderProcess* second = table.Get(c, kImporter, 1);
    EXPECT_NE(second, first);
    script->calls.clear();
    first->Start(Params());
    const StateList firstStates = States();
    script->calls.clear();
    second->Start(Params());
    EXPECT_EQ(States(), firstStates);
}

// A textured and an untextured primitive of one material each get their shaders,
// whichever arrives first.
TEST_F(GenericProcessTest, TexturedAndUntexturedPrimitivesOfOneMaterial) {
    ProcessTable table(device);
    const SRenderState state = Material(0, 0, 0, 0, false);
    script->calls.clear();
    // The texture count is part of the key, so both calls build a process, and the compiles follow
    // call order: textured first, then plain.
    CRenderProcess* textured = table.Get(state, kImporter, 1);
    CRenderProcess* plain = table.Get(state, kImporter, 0);
    EXPECT_NE(textured, plain);
    EXPECT_EQ(CompiledFiles(),
              (std::vector<std::string>{"DiffuseTex.vsh", "ColTex.psh", "Diffuse.vsh", "Col.psh"}));
}

// Two meshes of one material, with and without texture coordinates, each get a
// declaration that reads the colour from its own offset.
TEST_F(GenericProcessTest, LayoutsWithAndWithoutTextureCoordinates) {
    ProcessTable table(device);
    const SRenderState state = Material(0, 0, 0, 0, false);
    // The layout is part of the key too, so the two layouts get two processes.
    CRenderProcess* withUv = table.Get(state, kImporter, 0);
    CRenderProcess* withoutUv = table.Get(state, kNoUv, 0);
    ASSERT_NE(withUv, withoutUv);

    // Starts the process, takes the declaration pointer from the last SetVertexDeclaration call's
    // first argument, and returns the byte offset of its colour element, or -1 if it has none.
    auto colourOffset = [&](CRenderProcess* p) {
        script->calls.clear();
        p->Start(Params());
        const void* bound = nullptr;
        for (const gfx::NullCall& c : script->calls)
            if (c.op == "SetVertexDeclaration") bound = reinterpret_cast<const void*>(c.args[0]);
        auto* decl = static_cast<gfx::IVertexDeclaration*>(const_cast<void*>(bound));
        gfx::VertexElement elements[gfx::kMaxDeclElements + 1];
        std::uint32_t count = 0;
        EXPECT_EQ(decl->GetDeclaration(elements, &count), gfx::kOk);
        for (std::uint32_t i = 0; i < count; ++i)
            if (elements[i].usage == gfx::kDeclUsageColor) return int(elements[i].offset);
        return -1;
    };
    // 32 with texture coordinates and 24 without, so the uv element adds 8 bytes ahead of the
    // colour.
    EXPECT_EQ(colourOffset(withUv), 32);
    EXPECT_EQ(colourOffset(withoutUv), 24);
}

// Collects what is written to the global log.
class LogCapture : public vrn::CLogStream {
public:
    // Attaching to the global log for its lifetime means everything the process logs during a test
    // is gathered here.
    LogCapture() : vrn::CLogStream(&vrn::gLog) {}
    // Appends exactly count characters, so the text does not have to be null-terminated.
    void Append(const char* text, int count) override { text_.append(text, static_cast<std::size_t>(count)); }
    void NewLine() override { text_ += '\n'; }
    void Flush() override {}
    const std::string& Text() const { return text_; }

private:
    std::string text_;
};

// The working folder is an empty temporary folder, so the vertex shader, the first file compiled,
// cannot be opened.
TEST_F(GenericProcessTest, MissingShaderFileRaisesNamingItAndLogs) {
    TempFolder empty;
    WorkingFolder in(empty.Path());
    LogCapture log;
    try {
        CGenericProcessDX process(device, Spec(Material(0, 0, 0, 0, false), kNoUv, 0), kNoUv);
        ADD_FAILURE() << "no exception";
    } catch (const vrn::CFatalException& e) {
        EXPECT_EQ(e.GetMessage(), "Cannot compile shader file Diffuse.vsh");
        EXPECT_EQ(e.GetCallStack(), "vrn::CGenericProcessDX::CGenericProcessDX <- ");
    }
    EXPECT_NE(log.Text().find("Diffuse.vsh: cannot open file"), std::string::npos) << log.Text();
    // TearDown checks that the declaration made before the failure was released.
}

std::string GameText(const char* name) {
    std::ifstream in(std::string(KOVE_GAME_DIR) + "/" + name);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A shader that does not compile, before or after the other one was made.
TEST_F(GenericProcessTest, ShaderThatFailsToCompileRaisesNamingIt) {
    // The body's brace is never closed.
    const std::string broken = "#version 330 core\nvoid main() {\n";  // unbalanced
    struct Case {
        const char* brokenFile;
        std::string vertex, pixel;
    };
    // In each case the game's real file is the other shader, so just one fails: the vertex shader
    // before anything else was compiled, or the pixel shader after the vertex shader succeeded.
    const Case cases[] = {{"Diffuse.vsh", broken, GameText("Col.psh")},
                          {"Col.psh", GameText("Diffuse.vsh"), broken}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.brokenFile);
        TempFolder folder;
        folder.Write("Diffuse.vsh", c.vertex);
        folder.Write("Col.psh", c.pixel);
        WorkingFolder in(folder.Path());
        LogCapture log;
        try {
            CGenericProcessDX process(device, Spec(Material(0, 0, 0, 0, false), kNoUv, 0), kNoUv);
            ADD_FAILURE() << "no exception";
        } catch (const vrn::CFatalException& e) {
            EXPECT_EQ(e.GetMessage(), std::string("Cannot compile shader file ") + c.brokenFile);
        }
        EXPECT_NE(log.Text().find(std::string(c.brokenFile) + ": error: unbalanced"), std::string::npos)
            << log.Text();
        // Checked inside the loop, because TearDown checks just once after both cases.
        EXPECT_EQ(LiveResources(), 0u);
    }
}

// A failure at any creation step leaves nothing allocated.
TEST_F(GenericProcessTest, CreationFailuresReleaseWhatWasMade) {
    // The script makes each of these operations in turn return an out-of-video-memory error.
    const gfx::NullOp ops[] = {gfx::NullOp::CreateVertexDeclaration, gfx::NullOp::CompileShaderFromFile,
                               gfx::NullOp::CreateVertexShader, gfx::NullOp::CreatePixelShader};
    for (gfx::NullOp op : ops) {
        script->Fail(op, gfx::kErrOutOfVideoMemory);
        EXPECT_THROW(CGenericProcessDX(device, Spec(Material(0, 0, 0, 0, true), kImporter, 1), kImporter),
                     vrn::CFatalException);
        EXPECT_EQ(LiveResources(), 0u) << int(op);
    }
}

// Built from render data: the declaration from stream 0, the shaders from the
// texture count.
TEST_F(GenericProcessTest, FromRenderData) {
    // The stub's layout has no texture coordinates and serves as stream 0, from which the
    // declaration is made.
    StubBuffer vertices(kNoUv);
    vrn::SRenderData data{};
    data.numStreams = 1;
    data.streams[0] = &vertices;
    data.numTextures = 0;
    SRenderProcessSpec spec;
    ASSERT_EQ(vrn::MakeRenderProcessSpec(Material(0, 0, 0, 0, false), data, &spec), 0);
    script->calls.clear();
    {
        CGenericProcessDX process(device, spec, data);
        EXPECT_EQ(CompiledFiles(), (std::vector<std::string>{"Diffuse.vsh", "Col.psh"}));
        // The render-data constructor makes exactly one declaration.
        EXPECT_EQ(script->Count("CreateVertexDeclaration"), 1u);
    }
    // Render data with no streams gives no declaration, so the constructor raises.
    vrn::SRenderData none{};
    try {
        CGenericProcessDX process(device, spec, none);
        ADD_FAILURE() << "no exception";
    } catch (const vrn::CFatalException& e) {
        EXPECT_EQ(e.GetMessage(), "Invalid parameter");
        EXPECT_EQ(e.GetCallStack(), "vrn::CGenericProcessDX::CGenericProcessDX <- ");
    }
}

TEST_F(GenericProcessTest, LayoutWithoutDeclarationRaises) {
    const Layout indices = {{2, 0}, {29, 14}};  // an index element has no vertex usage
    SRenderProcessSpec spec = Spec(SRenderState{}, indices, 0);
    EXPECT_THROW(CGenericProcessDX(device, spec, indices), vrn::CFatalException);
    // A null device raises as well, even with a valid layout.
    EXPECT_THROW(CGenericProcessDX(nullptr, spec, kNoUv), vrn::CFatalException);
}

}  // namespace
