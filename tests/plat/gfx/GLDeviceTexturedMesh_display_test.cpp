// A small example of the whole path: a textured, depth-tested mesh in static vertex and
// index buffers, drawn through the game's shaders with a perspective projection and a
// world matrix per part, read back where the maths puts it.

#include "GLFixture.h"

namespace gfxtest {
namespace {

// Perspective for column vectors with depth 0 at the near plane and 1 at the far one;
// the view looks down +z and a 90-degree field of view maps x = z to the edge.
Matrix Perspective(float zn, float zf) {
    const float q = zf / (zf - zn);
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, q, 1, 0, 0, -q * zn, 0};
}

using TexturedMeshTest = GLFixture;

TEST_F(TexturedMeshTest, DrawsTheNearerPartOverTheFartherWithItsTexture) {
    // The mesh: a small square (vertices 0..3) and a large one (4..7), both at z = 0
    // in model space, tinted grey and white; one index list draws either by base vertex.
    const std::uint32_t grey = 0xFF808080u, white = 0xFFFFFFFFu;
    const Vertex mesh[8] = {
        {-0.5f, 0.5f, 0, grey, 0, 0},   {0.5f, 0.5f, 0, grey, 1, 0},   {-0.5f, -0.5f, 0, grey, 0, 1},
        {0.5f, -0.5f, 0, grey, 1, 1},   {-2.0f, 2.0f, 0, white, 0, 0}, {2.0f, 2.0f, 0, white, 1, 0},
        {-2.0f, -2.0f, 0, white, 0, 1}, {2.0f, -2.0f, 0, white, 1, 1},
    };
    const std::uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    IVertexBuffer* vb = nullptr;
    IIndexBuffer* ib = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(sizeof mesh, kUsageWriteOnly, 0, kPoolManaged, &vb), kOk);
    ASSERT_EQ(device->CreateIndexBuffer(sizeof indices, kUsageWriteOnly, kFmtIndex16, kPoolManaged, &ib),
              kOk);
    void* p = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, &p, kLockNoSysLock), kOk);
    std::memcpy(p, mesh, sizeof mesh);
    ASSERT_EQ(vb->Unlock(), kOk);
    ASSERT_EQ(ib->Lock(0, 0, &p, kLockNoSysLock), kOk);
    std::memcpy(p, indices, sizeof indices);
    ASSERT_EQ(ib->Unlock(), kOk);

    // A 2 x 2 texture, mipmapped by the device: red, green / blue, white.
    ITexture* tex = nullptr;
    ASSERT_EQ(device->CreateTexture(2, 2, 0, kUsageAutoGenMipmap, kFmtX8R8G8B8, kPoolManaged, &tex), kOk);
    LockedRect lr;
    ASSERT_EQ(tex->LockRect(0, &lr, nullptr, 0), kOk);
    auto* row0 = static_cast<std::uint32_t*>(lr.bits);
    auto* row1 = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(lr.bits) + lr.pitch);
    row0[0] = 0xFF0000;
    row0[1] = 0x00FF00;
    row1[0] = 0x0000FF;
    row1[1] = 0xFFFFFF;
    ASSERT_EQ(tex->UnlockRect(0), kOk);

    ASSERT_EQ(device->Clear(kClearTarget | kClearZBuffer, 0xC0C0C0, 1.0f, 0), kOk);
    ASSERT_EQ(device->BeginScene(), kOk);
    device->SetRenderState(kRsZEnable, 1);
    device->SetRenderState(kRsZWriteEnable, 1);
    device->SetRenderState(kRsZFunc, kCmpLessEqual);
    device->SetRenderState(kRsCullMode, kCullCcw);
    device->SetVertexDeclaration(declaration);
    device->SetVertexShader(texVs);
    device->SetPixelShader(texPs);
    device->SetStreamSource(0, vb, 0, sizeof(Vertex));
    device->SetIndices(ib);
    device->SetTexture(0, tex);
    const Matrix proj = Perspective(1.0f, 10.0f);
    ASSERT_EQ(texConstants->SetMatrix(device, "ViewProjMatrix", proj.data()), kOk);
    // The near part first, so the far one has to lose the depth test.
    const Matrix nearWorld = Translation(0, 0, 2);
    ASSERT_EQ(texConstants->SetMatrix(device, "WorldMatrix", nearWorld.data()), kOk);
    ASSERT_EQ(device->DrawIndexedPrimitive(kPtTriangleList, 0, 0, 4, 0, 2), kOk);
    const Matrix farWorld = Translation(0, 0, 4);
    ASSERT_EQ(texConstants->SetMatrix(device, "WorldMatrix", farWorld.data()), kOk);
    ASSERT_EQ(device->DrawIndexedPrimitive(kPtTriangleList, 4, 0, 4, 0, 2), kOk);
    ASSERT_EQ(device->EndScene(), kOk);
    ASSERT_EQ(device->Present(), kOk);
    Read();

    // The far square spans x/z = +-0.5: pixels 16..48; the near one +-0.25: 24..40.
    EXPECT_TRUE(Near(At(4, 4), 192, 192, 192, 0));  // background
    EXPECT_TRUE(Near(At(18, 18), 255, 0, 0));       // far, top-left texel
    EXPECT_TRUE(Near(At(45, 18), 0, 255, 0));       // far, top-right
    EXPECT_TRUE(Near(At(18, 45), 0, 0, 255));       // far, bottom-left
    EXPECT_TRUE(Near(At(45, 45), 255, 255, 255));   // far, bottom-right
    EXPECT_TRUE(Near(At(27, 27), 128, 0, 0));       // near, tinted grey
    EXPECT_TRUE(Near(At(37, 37), 128, 128, 128));
    EXPECT_TRUE(Near(At(37, 27), 0, 128, 0));

    vb->Release();
    ib->Release();
    tex->Release();
}

}  // namespace
}  // namespace gfxtest
