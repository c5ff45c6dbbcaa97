/*
 * Tests CVRNCamera against a real scene manager that is wrapped so removed cameras are recorded.
 * The tests cover the camera's type and speeds at construction, movement reaching the renderer
 * camera's matrix, and the renderer camera being given back on destruction. They also cover the
 * clip-plane rules: a distance set alone may be held back until the pair is consistent, and
 * SettleClipPlanes then applies it, or raises while the near plane is not below a nonzero far one.
 */
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

#include "NodeTestUtil.h"
#include "kove/EngineType.h"
#include "kove/vantro/CVRNCamera.h"
#include "vrn/common/CFatalException.h"
#include "vrn/engine/ICamera.h"
#include "vrn/engine/ISceneManager.h"

namespace {

using kove::CVRNCamera;
using kove::test::Column;
using kove::test::RaisesKov;
using kove::test::VectorNear;
using vrn::CVector3;

// Used below as clip distances that are invalid on their own.
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The real scene manager, making cameras as the engine does and recording the ones
// given back.
class FakeSceneManager : public vrn::ISceneManager {
public:
    // A perspective camera at the origin with no rotation, aspect 1.33 and a field of view of pi/3
    // radians; only the clip distances vary.
    vrn::ICamera* CreateCamera(float nearZ, float farZ) {
        return CreateCamera(CVector3(0, 0, 0), CVector3(0, 0, 0), vrn::kRotationZXY, nearZ, farZ, 1.33f,
                            1.0471976f, 0.0f, false);
    }

    vrn::IInstance* CreateInstance(vrn::IMesh* mesh, const CVector3& position, const CVector3& angles,
                                   int order, const CVector3& scale) override {
        return inner_->CreateInstance(mesh, position, angles, order, scale);
    }
    vrn::IInstance* CreateInstance(vrn::IMesh* mesh, const vrn::CMatrix4x4& matrix) override {
        return inner_->CreateInstance(mesh, matrix);
    }
    vrn::IInstance* CreateInstance(vrn::IMesh* mesh) override { return inner_->CreateInstance(mesh); }
    void RemoveInstance(vrn::IInstance* instance) override { inner_->RemoveInstance(instance); }
    vrn::ICamera* CreateCamera(const CVector3& position, const CVector3& angles, int order, float nearZ,
                               float farZ, float aspect, float fov, float aperture,
                               bool orthographic) override {
        return inner_->CreateCamera(position, angles, order, nearZ, farZ, aspect, fov, aperture,
                                    orthographic);
    }
    vrn::ICamera* CreateCamera(const vrn::CMatrix4x4& matrix, float nearZ, float farZ, float aspect,
                               float fov, float aperture, bool orthographic) override {
        return inner_->CreateCamera(matrix, nearZ, farZ, aspect, fov, aperture, orthographic);
    }
    // Records before forwarding, so a removal the inner manager refuses still shows in removed.
    void RemoveCamera(vrn::ICamera* camera) override {
        removed.push_back(camera);
        inner_->RemoveCamera(camera);
    }
    void Update() override { inner_->Update(); }

    std::vector<vrn::ICamera*> removed;

private:
    // Owns the real manager, so every camera and instance is made and released by it.
    std::unique_ptr<vrn::ISceneManager> inner_{vrn::CreateSceneManager()};
};

class VRNCamera : public testing::Test {
protected:
    // renderer_ is built before camera_ because it is declared first; the wrapped camera starts at
    // near 1 and far 100.
    VRNCamera()
        : renderer_(scene_.CreateCamera(1.0f, 100.0f)),
          camera_(std::make_unique<CVRNCamera>(0, &scene_, renderer_)) {}
    // Runs after the constructor, so camera_ is built before the flag is cleared.
    void SetUp() override { kove::gLegacyDevice = false; }

    // Declared before camera_, so camera_ is destroyed first and its RemoveCamera call still
    // reaches a live manager.
    FakeSceneManager scene_;
    vrn::ICamera* renderer_;
    std::unique_ptr<CVRNCamera> camera_;
};

TEST_F(VRNCamera, StartsWithItsTypeAndTheFirstPersonSpeeds) {
    CVRNCamera fps(1, &scene_, scene_.CreateCamera(0.1f, 10000.0f));
    EXPECT_EQ(fps.GetType(), 1);
    EXPECT_EQ(camera_->GetType(), 0);
    // The speeds are checked on the type 1 camera only.
    EXPECT_EQ(fps.GetMovementSpeed(), 600.0f);
    EXPECT_EQ(fps.GetRotationSpeed(), 1000.0f);
    fps.SetMovementSpeed(5);
    fps.SetRotationSpeed(7);
    EXPECT_EQ(fps.GetMovementSpeed(), 5.0f);
    EXPECT_EQ(fps.GetRotationSpeed(), 7.0f);
}

TEST_F(VRNCamera, MovesTheRendererCamera) {
    camera_->SetPosition(1, 2, 3);
    camera_->RotateY(90);
    // Trace: from (1, 2, 3), a 90 degree turn about Y points local Z along world +X, so one step
    // puts the translation column at (2, 2, 3).
    camera_->MoveLocalZ(1);
    EXPECT_TRUE(VectorNear(Column(renderer_->Matrix(), 3), CVector3(2, 2, 3)));
}

TEST_F(VRNCamera, DestructionGivesTheRendererCameraBack) {
    camera_.reset();
    // Exactly one removal, of the camera passed in at construction.
    ASSERT_EQ(scene_.removed.size(), 1u);
    EXPECT_EQ(scene_.removed[0], renderer_);
    // The scene manager no longer holds it: a second removal is refused.
    EXPECT_THROW(scene_.RemoveCamera(renderer_), vrn::CFatalException);
}

TEST_F(VRNCamera, ClipPlanesMoveOutInEitherOrder) {
    struct Step {
        bool nearPlane;
        float distance;
    };
    // Every order ends at near 200 and far 1000, both beyond the starting 1 to 100. Setting near
    // first conflicts with the old far of 100, and the third order moves the near plane twice
    // before far follows.
    const std::vector<std::vector<Step>> orders = {
        {{true, 200}, {false, 1000}},
        {{false, 1000}, {true, 200}},
        {{true, 500}, {true, 200}, {false, 1000}},
    };
    // A fresh manager and camera for each order, so distances held back in one order cannot carry
    // into the next.
    for (const auto& order : orders) {
        FakeSceneManager scene;
        vrn::ICamera* renderer = scene.CreateCamera(1.0f, 100.0f);
        CVRNCamera camera(0, &scene, renderer);
        const float fovY = renderer->GetFOVY();
        for (const Step& s : order) {
            if (s.nearPlane)
                camera.SetNearClip(s.distance);
            else
                camera.SetFarClip(s.distance);
        }
        // Only after every step is the pair consistent, so settling applies both.
        EXPECT_NO_THROW(camera.SettleClipPlanes());
        EXPECT_EQ(renderer->GetNearZ(), 200.0f);
        EXPECT_EQ(renderer->GetFarZ(), 1000.0f);
        EXPECT_NEAR(renderer->GetFOVY(), fovY, 1e-5f);  // the near plane keeps the field of view
    }
}

TEST_F(VRNCamera, ClipPlanesMoveInInEitherOrder) {
    camera_->SetFarClip(0.5f);  // before the current near plane: waits for it
    EXPECT_EQ(renderer_->GetFarZ(), 100.0f);
    camera_->SetNearClip(0.25f);
    EXPECT_EQ(renderer_->GetNearZ(), 0.25f);
    EXPECT_EQ(renderer_->GetFarZ(), 0.5f);
}

TEST_F(VRNCamera, ConflictingPlanesKeepTheLastValidOnesAndFailWhenDrawn) {
    camera_->SetNearClip(200);
    // 200 is not below the far 100, so the renderer keeps its last valid pair.
    EXPECT_EQ(renderer_->GetNearZ(), 1.0f);
    EXPECT_EQ(renderer_->GetFarZ(), 100.0f);
    EXPECT_TRUE(RaisesKov([&] { camera_->SettleClipPlanes(); },
                          "Near clip distance is not less than far clip distance",
                          "CVRNCamera::SettleClipPlanes<-"));
    camera_->SetFarClip(0);  // no far plane at all
    // A far distance of 0 lifts the conflict, so the held near 200 is applied.
    EXPECT_NO_THROW(camera_->SettleClipPlanes());
    EXPECT_EQ(renderer_->GetNearZ(), 200.0f);
    EXPECT_EQ(renderer_->GetFarZ(), 0.0f);
}

TEST_F(VRNCamera, DistancesWrongOnTheirOwnRaiseAndChangeNothing) {
    // Near must be positive and finite; far may be 0, but not negative, infinite or NaN.
    for (float bad : {0.0f, -1.0f, kInf, kNaN})
        EXPECT_TRUE(RaisesKov([&] { camera_->SetNearClip(bad); }, "Invalid near clip distance",
                              "CVRNCamera::SetNearClip<-"))
            << bad;
    for (float bad : {-1.0f, kInf, kNaN})
        EXPECT_TRUE(RaisesKov([&] { camera_->SetFarClip(bad); }, "Invalid far clip distance",
                              "CVRNCamera::SetFarClip<-"))
            << bad;
    // The renderer is unchanged and settling does not raise, so no rejected distance was held back
    // either.
    EXPECT_EQ(renderer_->GetNearZ(), 1.0f);
    EXPECT_EQ(renderer_->GetFarZ(), 100.0f);
    EXPECT_NO_THROW(camera_->SettleClipPlanes());
}

}  // namespace
