/*
 * Checks the camera against worked numbers: which volumes its constructor and setters refuse, the
 * projection matrix it builds at each render, its field-of-view, shear and offset setters, its
 * view matrix inside a node tree, and its dolly zoom. The projection is rebuilt only inside
 * Render, so every test that reads GetProjectionMatrix renders first. A refused setter argument
 * throws CFatalException with "Invalid parameter" and leaves every readable value, gathered by
 * Snapshot, as it was. ExpectMatrixNear compares element by element, and with tolerance 0 it
 * demands exact equality.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "vrn/common/CFatalException.h"
#include "vrn/engine/CCamera.h"

namespace {

using vrn::CCamera;
using vrn::CMatrix4x4;
using vrn::CVector3;

// Float pi bounds the field of view and is the base of the shear angles; NaN and infinity feed the
// cases that setters must refuse.
constexpr float kPi = 3.1415927f;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Elements are stored by column, so row r, column c sits at e[4 * c + r]; the failure message
// names the mathematical row and column. The tests index e the same way: e[10] is the depth scale,
// e[11] the bottom row's z term, e[12] to e[14] the translation.
void ExpectMatrixNear(const CMatrix4x4& actual, const CMatrix4x4& expected, float tolerance) {
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            EXPECT_NEAR(actual.e[4 * column + row], expected.e[4 * column + row], tolerance)
                << "row " << row << ", column " << column;
}

// A perspective camera at the origin looking down +z.
CCamera MakePerspective(float nearZ = 1.0f, float farZ = 100.0f, float aspect = 4.0f / 3.0f,
                        float fov = 1.0f) {
    // Width 0 is passed because a perspective camera takes its window from the field of view; the
    // identity matrix puts it at the origin.
    return CCamera(vrn::kIdentityMatrix, nearZ, farZ, aspect, fov, 0.0f, false);
}

// Every value a caller can read back, to show a refused call changed nothing.
std::vector<float> Snapshot(const CCamera& c) {
    // The orthographic flag is stored as 1 or 0 so the whole state compares as one vector of
    // floats.
    return {c.GetApertureWidth(),
            c.GetApertureHeight(),
            c.GetOffsetX(),
            c.GetOffsetY(),
            c.GetNearZ(),
            c.GetFarZ(),
            c.GetObliqueShearX(),
            c.GetObliqueShearY(),
            c.GetObliqueShearDepth(),
            c.IsOrthographic() ? 1.0f : 0.0f};
}

TEST(Camera, ConstructionGivesTheFieldOfViewToTheNarrowerSide) {
    const float fov = 1.2f;
    // Aspect 4/3 is wider than tall, so the given angle goes to the vertical, narrower side and
    // the horizontal angle comes out larger.
    CCamera wide = MakePerspective(1.0f, 100.0f, 4.0f / 3.0f, fov);
    EXPECT_NEAR(wide.GetFOVY(), fov, 1e-5f);
    EXPECT_GT(wide.GetFOVX(), fov);
    EXPECT_NEAR(wide.GetAspectRatio(), 4.0f / 3.0f, 1e-5f);

    // With aspect 3/4 the horizontal side is the narrower one and takes the angle.
    CCamera tall = MakePerspective(1.0f, 100.0f, 3.0f / 4.0f, fov);
    EXPECT_NEAR(tall.GetFOVX(), fov, 1e-5f);
    EXPECT_GT(tall.GetFOVY(), fov);

    // Orthographic: the width argument counts, the field of view does not.
    CCamera ortho(CVector3(1.0f, 2.0f, 3.0f), CVector3(0.0f, 0.0f, 0.0f), 4, 0.0f, 10.0f, 2.0f, 99.0f, 8.0f,
                  true);
    // Arguments: position (1, 2, 3), rotation 0, order 4, near 0, far 10, aspect 2, fov 99, width
    // 8. Height follows as width over aspect, 8 / 2 = 4, and near 0 is accepted for an
    // orthographic camera.
    EXPECT_FLOAT_EQ(ortho.GetApertureWidth(), 8.0f);
    EXPECT_FLOAT_EQ(ortho.GetApertureHeight(), 4.0f);
    EXPECT_FLOAT_EQ(ortho.GetZ(), 3.0f);
    EXPECT_TRUE(ortho.IsOrthographic());
    // A shear angle of pi/2 has cotangent 0, which is how the getter reports an unsheared camera.
    EXPECT_NEAR(ortho.GetObliqueShearX(), kPi / 2, 1e-6f);  // no shear
    EXPECT_FLOAT_EQ(ortho.GetOffsetX(), 0.0f);

    // Before its first render the projection is the identity, not garbage.
    EXPECT_TRUE(ortho.GetProjectionMatrix().IsIdentity());
    EXPECT_TRUE(ortho.AbsMatrix().IsIdentity());

    // One position-node sub-object, whichever interface reaches it.
    vrn::IPositionNode* viaCamera = static_cast<vrn::ICamera*>(&ortho);
    vrn::IPositionNode* viaNode = static_cast<vrn::CPositionNode*>(&ortho);
    EXPECT_EQ(viaCamera, viaNode);
}

TEST(Camera, ConstructionRefusesBadVolumes) {
    struct Case {
        const char* name;
        float nearZ, farZ, aspect, fov, width;
        bool orthographic;
    };
    // Each case breaks one rule: the angle must be a number strictly between 0 and pi, aspect
    // positive, an orthographic width positive, near not negative, a nonzero far above near, and a
    // perspective near above 0. Width is ignored by perspective and fov by orthographic, so those
    // slots carry no fault.
    const std::vector<Case> cases = {
        {"fov 0", 1.0f, 100.0f, 1.0f, 0.0f, 0.0f, false},
        {"fov pi", 1.0f, 100.0f, 1.0f, kPi, 0.0f, false},
        {"fov NaN", 1.0f, 100.0f, 1.0f, kNaN, 0.0f, false},
        {"aspect 0", 1.0f, 100.0f, 0.0f, 1.0f, 2.0f, true},
        {"aspect negative", 1.0f, 100.0f, -1.0f, 1.0f, 0.0f, false},
        {"width 0", 1.0f, 100.0f, 1.0f, 1.0f, 0.0f, true},
        {"near negative", -1.0f, 100.0f, 1.0f, 1.0f, 0.0f, false},
        {"far equals near", 5.0f, 5.0f, 1.0f, 1.0f, 0.0f, false},
        {"far below near", 5.0f, 2.0f, 1.0f, 1.0f, 2.0f, true},
        {"perspective at near 0", 0.0f, 100.0f, 1.0f, 1.0f, 0.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            CCamera camera(vrn::kIdentityMatrix, c.nearZ, c.farZ, c.aspect, c.fov, c.width, c.orthographic);
            // Reached only if the constructor accepted the case.
            ADD_FAILURE() << "no exception";
        } catch (const vrn::CFatalException& e) {
            EXPECT_EQ(e.GetMessage(), "Invalid parameter");
            const std::string stack = e.GetCallStack();
            // The stack lists frames as "name <- ", so the constructor must appear as a frame of
            // its own.
            EXPECT_NE(stack.find("vrn::CCamera::CCamera <- "), std::string::npos) << stack;
        }
    }
    // A bad rotation order is named by the camera too.
    try {
        // Rotation order 9 is refused; the stack is checked only to contain the constructor's
        // name, not to equal it.
        CCamera camera(CVector3(0, 0, 0), CVector3(0, 0, 0), 9, 1.0f, 10.0f, 1.0f, 1.0f, 0.0f, false);
        ADD_FAILURE() << "no exception";
    } catch (const vrn::CFatalException& e) {
        EXPECT_NE(e.GetCallStack().find("vrn::CCamera::CCamera"), std::string::npos);
    }
}

// Aperture 2 x 1, near 1, offsets (0.5, 0.25): sx = 1, sy = 2. Rows in mathematical order.
TEST(CameraProjection, MatchesHandWorkedMatrices) {
    struct Case {
        const char* name;
        bool leftHanded;
        bool orthographic;
        float farZ;
        bool offset;
        bool shear;  // x: pi/4 (cot 1), y: atan 2 (cot 0.5); depth 2
        CMatrix4x4 expected;
    };
    // Perspective scale is 2 * near / size: 2 * 1 / 2 = 1 and 2 * 1 / 1 = 2. An offset enters as
    // -2 * 0.5 / 2 = -0.5 and -2 * 0.25 / 1 = -0.5, in the z column with sign flipped when
    // right-handed, in the translation column when orthographic. Far 3 gives depth 3 / (3 - 1) =
    // 1.5 and -1.5, orthographic 1 / (3 - 1) = 0.5 and -0.5; without a far plane the perspective
    // pair is 0.99999.
    const std::vector<Case> cases = {
        {"perspective LH", true, false, 3.0f, true, false,
         CMatrix4x4(1, 0, -0.5f, 0, 0, 2, -0.5f, 0, 0, 0, 1.5f, -1.5f, 0, 0, 1, 0)},
        {"perspective RH", false, false, 3.0f, true, false,
         CMatrix4x4(1, 0, 0.5f, 0, 0, 2, 0.5f, 0, 0, 0, -1.5f, -1.5f, 0, 0, -1, 0)},
        {"perspective LH no far", true, false, 0.0f, false, false,
         CMatrix4x4(1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0.99999f, -0.99999f, 0, 0, 1, 0)},
        {"perspective RH no far", false, false, 0.0f, true, false,
         CMatrix4x4(1, 0, 0.5f, 0, 0, 2, 0.5f, 0, 0, 0, -0.99999f, -0.99999f, 0, 0, -1, 0)},
        {"perspective ignores shear", true, false, 3.0f, false, true,
         CMatrix4x4(1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1.5f, -1.5f, 0, 0, 1, 0)},
        {"orthographic LH", true, true, 3.0f, true, false,
         CMatrix4x4(1, 0, 0, -0.5f, 0, 2, 0, -0.5f, 0, 0, 0.5f, -0.5f, 0, 0, 0, 1)},
        {"orthographic RH", false, true, 3.0f, true, false,
         CMatrix4x4(1, 0, 0, -0.5f, 0, 2, 0, -0.5f, 0, 0, -0.5f, -0.5f, 0, 0, 0, 1)},
        {"orthographic LH no far", true, true, 0.0f, false, false,
         CMatrix4x4(1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1)},
        {"orthographic LH sheared", true, true, 3.0f, true, true,
         CMatrix4x4(1, 0, 1, -2.5f, 0, 2, 1, -2.5f, 0, 0, 0.5f, -0.5f, 0, 0, 0, 1)},
        {"orthographic RH sheared", false, true, 3.0f, true, true,
         CMatrix4x4(1, 0, -1, -2.5f, 0, 2, -1, -2.5f, 0, 0, -0.5f, -0.5f, 0, 0, 0, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fov 1 and width 1 only let the constructor pass; SetAperture below fixes the window
        // at 2 by 1 in both projections.
        CCamera camera(vrn::kIdentityMatrix, 1.0f, c.farZ, 1.0f, 1.0f, 1.0f, c.orthographic);
        camera.SetAperture(2.0f, 1.0f);
        camera.SetLeftHanded(c.leftHanded);
        if (c.offset) camera.SetOffset(0.5f, 0.25f);
        // Cotangents 1 and 0.5 times sx 1 and sy 2 give 1 and 1 in the orthographic z column; the
        // translation subtracts depth times that, -0.5 - 2 * 1 = -2.5 on both rows. A perspective
        // camera ignores all of it.
        if (c.shear) {
            camera.SetObliqueShear(kPi / 4, std::atan(2.0f));
            camera.SetObliqueShearDepth(2.0f);
        }
        // Until this render the projection is still the identity.
        camera.Render(vrn::kIdentityMatrix);
        ExpectMatrixNear(camera.GetProjectionMatrix(), c.expected, 1e-5f);
    }
}

TEST(CameraProjection, RebuiltOnlyAtTheNextRender) {
    // Aperture becomes 2 * 1 * tan(pi/4) = 2 on each side, and depth scale 3 / (3 - 1) = 1.5.
    CCamera camera = MakePerspective(1.0f, 3.0f, 1.0f, kPi / 2);
    camera.Render(vrn::kIdentityMatrix);
    const CMatrix4x4 first = camera.GetProjectionMatrix();
    EXPECT_NEAR(first.e[10], 1.5f, 1e-5f);

    camera.SetFarZ(0.0f);
    camera.SetLeftHanded(false);
    // Tolerance 0: the setters alone leave the built matrix bit for bit as it was.
    ExpectMatrixNear(camera.GetProjectionMatrix(), first, 0.0f);

    camera.Render(vrn::kIdentityMatrix);
    // Now right-handed with no far plane: -0.99999 for depth and -1 in the bottom row's z term.
    EXPECT_NEAR(camera.GetProjectionMatrix().e[10], -0.99999f, 1e-6f);
    EXPECT_NEAR(camera.GetProjectionMatrix().e[11], -1.0f, 1e-6f);
}

// A camera that drew in one projection and is switched to the other draws in the new one
// at its next render, with nothing else changed in between.
TEST(CameraProjection, SwitchedProjectionTakesEffectAtTheNextRender) {
    // The 2 by 1, near 1, far 3 matrices of the worked cases, without offset or shear.
    const CMatrix4x4 perspective(1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1.5f, -1.5f, 0, 0, 1, 0);
    const CMatrix4x4 orthographic(1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0.5f, -0.5f, 0, 0, 0, 1);
    struct Case {
        const char* name;
        // The projection the camera is built with; true means orthographic.
        bool from;
        // References to the two locals above, which outlive the loop.
        const CMatrix4x4& before;
        const CMatrix4x4& after;
    };
    const Case cases[] = {{"perspective to orthographic", false, perspective, orthographic},
                          {"orthographic to perspective", true, orthographic, perspective}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CCamera camera(vrn::kIdentityMatrix, 1.0f, 3.0f, 1.0f, 1.0f, 1.0f, c.from);
        camera.SetAperture(2.0f, 1.0f);
        camera.Render(vrn::kIdentityMatrix);
        ExpectMatrixNear(camera.GetProjectionMatrix(), c.before, 1e-5f);
        // Only the projection kind changes between the two renders.
        camera.SetOrthographic(!c.from);
        camera.Render(vrn::kIdentityMatrix);
        ExpectMatrixNear(camera.GetProjectionMatrix(), c.after, 1e-5f);
    }
}

// Each FOV setter with aspect 0 keeps the window's ratio; with a given aspect it takes it.
TEST(CameraFieldOfView, SettersKeepOrTakeTheAspect) {
    // Which angle the case reads back after setting it.
    enum Getter { kX, kY, kDiag };
    struct Case {
        const char* name;
        std::function<void(CCamera&, float, float)> set;
        float aspect;
        float expectedRatio;
        Getter getter;
    };
    const float startRatio = 4.0f / 3.0f;
    // Aspect 0 keeps the 4/3 window, where X is the wider side, so Max sets X and Min sets Y. On a
    // 0.5 window the sides swap: Max sets Y and Min sets X. A given aspect is taken as the new
    // ratio.
    const std::vector<Case> cases = {
        {"X keeps", [](CCamera& c, float f, float a) { c.SetFOVX(f, a); }, 0.0f, startRatio, kX},
        {"Y keeps", [](CCamera& c, float f, float a) { c.SetFOVY(f, a); }, 0.0f, startRatio, kY},
        {"Max keeps", [](CCamera& c, float f, float a) { c.SetFOVMax(f, a); }, 0.0f, startRatio, kX},
        {"Min keeps", [](CCamera& c, float f, float a) { c.SetFOVMin(f, a); }, 0.0f, startRatio, kY},
        {"Diag keeps", [](CCamera& c, float f, float a) { c.SetFOVDiag(f, a); }, 0.0f, startRatio, kDiag},
        {"X takes 2", [](CCamera& c, float f, float a) { c.SetFOVX(f, a); }, 2.0f, 2.0f, kX},
        {"Y takes 0.5", [](CCamera& c, float f, float a) { c.SetFOVY(f, a); }, 0.5f, 0.5f, kY},
        {"Max on a tall window", [](CCamera& c, float f, float a) { c.SetFOVMax(f, a); }, 0.5f, 0.5f, kY},
        {"Min on a tall window", [](CCamera& c, float f, float a) { c.SetFOVMin(f, a); }, 0.5f, 0.5f, kX},
        {"Diag takes 2", [](CCamera& c, float f, float a) { c.SetFOVDiag(f, a); }, 2.0f, 2.0f, kDiag},
    };
    const float fov = 0.9f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Started at fov 1.3 and near 2, so the setter must move the angle to 0.9 rather than find
        // it there.
        CCamera camera = MakePerspective(2.0f, 100.0f, startRatio, 1.3f);
        c.set(camera, fov, c.aspect);
        EXPECT_NEAR(camera.GetAspectRatio(), c.expectedRatio, 1e-5f);
        const float got = c.getter == kX   ? camera.GetFOVX()
                          : c.getter == kY ? camera.GetFOVY()
                                           : camera.GetFOVDiag();
        EXPECT_NEAR(got, fov, 1e-5f);
    }

    CCamera camera = MakePerspective();
    camera.SetFOV(1.0f, 0.5f);
    EXPECT_NEAR(camera.GetFOVX(), 1.0f, 1e-5f);
    EXPECT_NEAR(camera.GetFOVY(), 0.5f, 1e-5f);
}

TEST(CameraFieldOfView, SetNearZKeepsTheAnglesOfAPerspectiveCameraOnly) {
    CCamera perspective = MakePerspective(1.0f, 100.0f, 4.0f / 3.0f, 1.0f);
    const float fovX = perspective.GetFOVX();
    const float fovY = perspective.GetFOVY();
    // Keeping the angles scales the window with the near plane, here by 2.5.
    perspective.SetNearZ(2.5f, true);
    EXPECT_FLOAT_EQ(perspective.GetNearZ(), 2.5f);
    EXPECT_NEAR(perspective.GetFOVX(), fovX, 1e-5f);
    EXPECT_NEAR(perspective.GetFOVY(), fovY, 1e-5f);

    const float width = perspective.GetApertureWidth();
    perspective.SetNearZ(5.0f, false);  // the window stays, the angles narrow
    EXPECT_FLOAT_EQ(perspective.GetApertureWidth(), width);
    EXPECT_LT(perspective.GetFOVX(), fovX);

    // Orthographic with width 6 and aspect 2 gives height 3; the window does not depend on near,
    // so keeping the angles changes nothing but near.
    CCamera ortho(vrn::kIdentityMatrix, 1.0f, 100.0f, 2.0f, 0.0f, 6.0f, true);
    ortho.SetNearZ(4.0f, true);
    EXPECT_FLOAT_EQ(ortho.GetNearZ(), 4.0f);
    EXPECT_FLOAT_EQ(ortho.GetApertureWidth(), 6.0f);
    EXPECT_FLOAT_EQ(ortho.GetApertureHeight(), 3.0f);
}

TEST(CameraValidation, RefusedValuesRaiseAndChangeNothing) {
    struct Case {
        const char* name;
        std::function<void(CCamera&)> call;
        const char* operation;
    };
    // The camera: perspective, near 1, far 100.
    const std::vector<Case> cases = {
        {"aperture width 0", [](CCamera& c) { c.SetAperture(0.0f, 1.0f); }, "SetAperture"},
        {"aperture height NaN", [](CCamera& c) { c.SetAperture(1.0f, kNaN); }, "SetAperture"},
        {"aperture infinite", [](CCamera& c) { c.SetAperture(kInf, 1.0f); }, "SetAperture"},
        {"aperture width, aspect < 0", [](CCamera& c) { c.SetApertureWidth(1.0f, -1.0f); },
         "SetApertureWidth"},
        {"aperture width < 0", [](CCamera& c) { c.SetApertureWidth(-1.0f, 0.0f); }, "SetApertureWidth"},
        {"aperture height 0", [](CCamera& c) { c.SetApertureHeight(0.0f, 1.0f); }, "SetApertureHeight"},
        {"aperture from a tiny aspect", [](CCamera& c) { c.SetApertureWidth(1.0f, 1e-45f); },
         "SetApertureWidth"},
        {"fov 0", [](CCamera& c) { c.SetFOV(0.0f, 1.0f); }, "SetFOV"},
        {"fov pi", [](CCamera& c) { c.SetFOV(1.0f, kPi); }, "SetFOV"},
        {"fov X above pi", [](CCamera& c) { c.SetFOVX(3.5f, 0.0f); }, "SetFOVX"},
        {"fov X negative", [](CCamera& c) { c.SetFOVX(-0.1f, 0.0f); }, "SetFOVX"},
        {"fov Y, aspect < 0", [](CCamera& c) { c.SetFOVY(1.0f, -1.0f); }, "SetFOVY"},
        {"fov max pi", [](CCamera& c) { c.SetFOVMax(kPi, 1.0f); }, "SetFOVMax"},
        {"fov min 0", [](CCamera& c) { c.SetFOVMin(0.0f, 1.0f); }, "SetFOVMin"},
        {"fov diagonal NaN", [](CCamera& c) { c.SetFOVDiag(kNaN, 1.0f); }, "SetFOVDiag"},
        {"near < 0", [](CCamera& c) { c.SetNearZ(-1.0f, false); }, "SetNearZ"},
        {"near NaN", [](CCamera& c) { c.SetNearZ(kNaN, false); }, "SetNearZ"},
        {"near 0 keeping the fov", [](CCamera& c) { c.SetNearZ(0.0f, true); }, "SetNearZ"},
        {"near at far", [](CCamera& c) { c.SetNearZ(100.0f, false); }, "SetNearZ"},
        {"near beyond far", [](CCamera& c) { c.SetNearZ(150.0f, true); }, "SetNearZ"},
        {"far < 0", [](CCamera& c) { c.SetFarZ(-1.0f); }, "SetFarZ"},
        {"far at near", [](CCamera& c) { c.SetFarZ(1.0f); }, "SetFarZ"},
        {"far below near", [](CCamera& c) { c.SetFarZ(0.5f); }, "SetFarZ"},
        {"shear at 1e-6", [](CCamera& c) { c.SetObliqueShear(1e-6f, 1.0f); }, "SetObliqueShear"},
        {"shear at pi - 1e-6", [](CCamera& c) { c.SetObliqueShear(1.0f, 3.1415918f); }, "SetObliqueShear"},
        {"shear NaN", [](CCamera& c) { c.SetObliqueShear(kNaN, 1.0f); }, "SetObliqueShear"},
        {"offset infinite", [](CCamera& c) { c.SetOffset(kInf, 0.0f); }, "SetOffset"},
        {"relative offset NaN", [](CCamera& c) { c.SetRelativeOffset(0.0f, kNaN); }, "SetRelativeOffset"},
        {"shear depth NaN", [](CCamera& c) { c.SetObliqueShearDepth(kNaN); }, "SetObliqueShearDepth"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CCamera camera = MakePerspective(1.0f, 100.0f);
        // A nonzero offset and shear and a built projection, so a refused call has non-default
        // state to spoil.
        camera.SetOffset(0.1f, 0.2f);
        camera.SetObliqueShear(1.0f, 2.0f);
        camera.Render(vrn::kIdentityMatrix);
        const std::vector<float> before = Snapshot(camera);
        const CMatrix4x4 projection = camera.GetProjectionMatrix();
        try {
            c.call(camera);
            ADD_FAILURE() << "no exception";
        } catch (const vrn::CFatalException& e) {
            EXPECT_EQ(e.GetMessage(), "Invalid parameter");
            // Exactly one frame: the setter raises the refusal itself.
            EXPECT_EQ(e.GetCallStack(), std::string("vrn::CCamera::") + c.operation + " <- ");
        }
        EXPECT_EQ(Snapshot(camera), before);
        // Rendering again yields the same matrix exactly, so no state behind the getters changed
        // either.
        camera.Render(vrn::kIdentityMatrix);
        ExpectMatrixNear(camera.GetProjectionMatrix(), projection, 0.0f);
    }
}

// Made orthographic with near 0, far 0, aspect 1, width 2, then turned perspective: a window 2
// wide but no near plane to measure angles from.
TEST(CameraValidation, APerspectiveCameraWithoutNearPlaneHasNoWindowToKeep) {
    // Made orthographic (where near 0 is fine), then switched to perspective.
    CCamera camera(vrn::kIdentityMatrix, 0.0f, 0.0f, 1.0f, 0.0f, 2.0f, true);
    camera.SetOrthographic(false);
    // Width from an angle is 2 * near * tan(angle / 2), zero at near 0, and angles to keep at a
    // new near do not exist when the old near is 0: both are refused.
    EXPECT_THROW(camera.SetFOVX(1.0f, 0.0f), vrn::CFatalException);
    EXPECT_THROW(camera.SetNearZ(1.0f, true), vrn::CFatalException);
    EXPECT_FLOAT_EQ(camera.GetApertureWidth(), 2.0f);
    // Keeping the window is allowed; afterwards pi/2 gives 2 * 1 * tan(pi/4) = 2 again.
    camera.SetNearZ(1.0f, false);
    EXPECT_FLOAT_EQ(camera.GetNearZ(), 1.0f);
    camera.SetFOVX(kPi / 2, 0.0f);
    EXPECT_NEAR(camera.GetApertureWidth(), 2.0f, 1e-5f);
    camera.Render(vrn::kIdentityMatrix);
    // Every element finite shows the camera rebuilt from these steps is usable.
    for (float value : camera.GetProjectionMatrix().e)
        EXPECT_TRUE(std::isfinite(value));
}

TEST(CameraShear, AnglesRoundTripThroughTheCotangent) {
    CCamera camera(vrn::kIdentityMatrix, 1.0f, 10.0f, 1.0f, 0.0f, 2.0f, true);
    // An orthographic camera starts unsheared, at pi/2.
    EXPECT_NEAR(camera.GetObliqueShearY(), kPi / 2, 1e-6f);

    camera.SetObliqueShear(0.7f, 1.2f);
    EXPECT_NEAR(camera.GetObliqueShearX(), 0.7f, 1e-5f);
    EXPECT_NEAR(camera.GetObliqueShearY(), 1.2f, 1e-5f);

    // Above pi/2 the cotangent is negative and the getter answers a - pi.
    camera.SetObliqueShear(2.0f, kPi / 2);
    // cot 2 is negative, so the getter answers 2 - pi, about -1.14.
    EXPECT_NEAR(camera.GetObliqueShearX(), 2.0f - kPi, 1e-5f);
    // Float pi/2 leaves a cotangent close to 0 whose sign is not pinned down, so only the size of
    // the angle is checked.
    EXPECT_NEAR(std::fabs(camera.GetObliqueShearY()), kPi / 2, 1e-5f);

    // pi/2 shears nothing.
    camera.SetObliqueShear(kPi / 2, kPi / 2);
    // Depth 5 would show in the translation if any cotangent were left; both terms stay near 0.
    camera.SetObliqueShearDepth(5.0f);
    camera.Render(vrn::kIdentityMatrix);
    const CMatrix4x4 p = camera.GetProjectionMatrix();
    EXPECT_NEAR(p.e[8], 0.0f, 1e-6f);
    EXPECT_NEAR(p.e[12], 0.0f, 1e-5f);
}

TEST(CameraOffsets, RelativeOffsetsAreInApertureUnits) {
    // Width 4 and aspect 2 give height 2; relative offsets scale by these, 0.25 * 4 = 1 and -0.5 *
    // 2 = -1.
    CCamera camera(vrn::kIdentityMatrix, 1.0f, 10.0f, 2.0f, 0.0f, 4.0f, true);
    camera.SetRelativeOffset(0.25f, -0.5f);
    EXPECT_FLOAT_EQ(camera.GetOffsetX(), 1.0f);
    EXPECT_FLOAT_EQ(camera.GetOffsetY(), -1.0f);
    EXPECT_FLOAT_EQ(camera.GetRelativeOffsetX(), 0.25f);
    EXPECT_FLOAT_EQ(camera.GetRelativeOffsetY(), -0.5f);
}

TEST(CameraView, IsTheInverseOfTheRigidAbsoluteFrame) {
    // The rig lifts by 10 on y and turns 0.7 about y; the camera sits under it and the passenger
    // under the camera.
    vrn::CPositionNode rig(vrn::TranslationMatrix(CVector3(0.0f, 10.0f, 0.0f)) * vrn::YRotationMatrix(0.7f));
    CCamera* camera = new CCamera(CVector3(1.0f, 2.0f, 3.0f), CVector3(0.2f, -0.4f, 0.1f), 4, 1.0f, 100.0f,
                                  1.0f, 1.0f, 0.0f, false);
    camera->AttachToParent(&rig);
    vrn::CPositionNode passenger;
    passenger.AttachToParent(camera);

    // Rendering the rig updates the absolute matrices down through the camera to the passenger.
    rig.Render(vrn::kIdentityMatrix);
    // Parent's absolute matrix times the camera's own.
    const CMatrix4x4 absolute = rig.AbsMatrix() * camera->Matrix();
    ExpectMatrixNear(camera->AbsMatrix(), absolute, 1e-5f);
    // The view matrix must undo the absolute frame from either side.
    ExpectMatrixNear(camera->GetViewMatrix() * camera->AbsMatrix(), vrn::kIdentityMatrix, 1e-5f);
    ExpectMatrixNear(camera->AbsMatrix() * camera->GetViewMatrix(), vrn::kIdentityMatrix, 1e-5f);
    // The camera's eye lands on the origin, a point ahead of it on +z.
    const CVector3 eye(absolute.e[12], absolute.e[13], absolute.e[14]);
    const CVector3 ahead(eye.x + 5.0f * absolute.e[8], eye.y + 5.0f * absolute.e[9],
                         eye.z + 5.0f * absolute.e[10]);
    const CVector3 eyeInView = camera->GetViewMatrix().TransformPoint(eye);
    const CVector3 aheadInView = camera->GetViewMatrix().TransformPoint(ahead);
    EXPECT_NEAR(eyeInView.x, 0.0f, 1e-4f);
    EXPECT_NEAR(eyeInView.z, 0.0f, 1e-4f);
    EXPECT_NEAR(aheadInView.x, 0.0f, 1e-4f);
    EXPECT_NEAR(aheadInView.z, 5.0f, 1e-4f);
    // The camera renders its children with its own absolute matrix.
    ExpectMatrixNear(passenger.AbsMatrix(), absolute, 1e-5f);

    // Deleted through its node interface; the passenger is left without a parent.
    delete static_cast<vrn::IPositionNode*>(camera);
    EXPECT_EQ(passenger.GetParent(), nullptr);
}

TEST(CameraDollyZoom, MovesAlongZAndShiftsTheNearPlane) {
    // Aspect 1 and fov pi/2 give a window 2 wide at near 1.
    CCamera camera = MakePerspective(1.0f, 100.0f, 1.0f, kPi / 2);
    camera.Render(vrn::kIdentityMatrix);
    const float width = camera.GetApertureWidth();

    // Target at depth 10, margin 2: depth 8.
    EXPECT_TRUE(camera.DollyZoom(2.0f, CVector3(0.0f, 0.0f, 10.0f), 2.0f));
    // Margin 2 puts the kept depth at 10 - 2 = 8; moving 2 forward leaves 6 of it, and near scales
    // by 6 / 8, from 1 to 0.75, with the window kept.
    EXPECT_FLOAT_EQ(camera.GetZ(), 2.0f);
    EXPECT_FLOAT_EQ(camera.GetNearZ(), 0.75f);
    EXPECT_FLOAT_EQ(camera.GetApertureWidth(), width);
    camera.Render(vrn::kIdentityMatrix);
    // The horizontal scale 2 * near / width follows the new near: 1.5 / 2 = 0.75.
    EXPECT_NEAR(camera.GetProjectionMatrix().e[0], 2.0f * 0.75f / width, 1e-5f);

    // Backwards, seen from the new place (depth 8): the near plane moves out.
    EXPECT_TRUE(camera.DollyZoom(-1.0f, CVector3(0.0f, 0.0f, 10.0f), 0.0f));
    EXPECT_FLOAT_EQ(camera.GetZ(), 1.0f);
    // At z 2 the depth is 8; moving back 1 makes it 9, and near becomes 0.75 * 9 / 8.
    EXPECT_NEAR(camera.GetNearZ(), 0.75f * (1.0f + 1.0f / 8.0f), 1e-6f);

    // The move follows the z axis as stored, scale included.
    camera.Render(vrn::kIdentityMatrix);
    // Turned a quarter about y with its z axis doubled, one unit of move carries the camera 2
    // along x while z stays 1.
    camera.RotateLocalY(kPi / 2);
    camera.ScaleZ(2.0f);
    camera.Render(vrn::kIdentityMatrix);
    EXPECT_TRUE(camera.DollyZoom(1.0f, CVector3(10.0f, 0.0f, 1.0f), 0.0f));
    EXPECT_NEAR(camera.GetX(), 2.0f, 1e-5f);
    EXPECT_NEAR(camera.GetZ(), 1.0f, 1e-5f);
}

TEST(CameraDollyZoom, RefusedMovesChangeNothing) {
    struct Case {
        const char* name;
        float distance;
        CVector3 target;
        float margin;
        bool orthographic;
        float farZ;
    };
    // Orthographic has no near plane to shift; depth 10 is below near 1 plus margin 9.5; a target
    // at -10 is behind; distance 10 puts near at 1 * 0 / 10 = 0 and 15 below it; -100 puts near at
    // 1 * 110 / 10 = 11, beyond far 5.
    const std::vector<Case> cases = {
        {"orthographic", 1.0f, CVector3(0, 0, 10), 0.0f, true, 100.0f},
        {"target nearer than near + margin", 1.0f, CVector3(0, 0, 10), 9.5f, false, 100.0f},
        {"target behind the eye", 1.0f, CVector3(0, 0, -10), 0.0f, false, 100.0f},
        {"near plane onto the eye", 10.0f, CVector3(0, 0, 10), 0.0f, false, 100.0f},
        {"near plane behind the eye", 15.0f, CVector3(0, 0, 10), 0.0f, false, 100.0f},
        {"near plane beyond the far plane", -100.0f, CVector3(0, 0, 10), 0.0f, false, 5.0f},
        {"distance NaN", kNaN, CVector3(0, 0, 10), 0.0f, false, 100.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CCamera camera(vrn::kIdentityMatrix, 1.0f, c.farZ, 1.0f, 1.0f, 2.0f, c.orthographic);
        camera.Render(vrn::kIdentityMatrix);
        const std::vector<float> before = Snapshot(camera);
        // Refusal is a false return, not an exception.
        EXPECT_FALSE(camera.DollyZoom(c.distance, c.target, c.margin));
        EXPECT_EQ(Snapshot(camera), before);
        // Position is untouched too: the local matrix is still exactly the identity.
        ExpectMatrixNear(camera.Matrix(), vrn::kIdentityMatrix, 0.0f);
    }
}

}  // namespace

namespace {

// Without a far plane nothing limits the near plane from behind: a long move back is
// made, and the camera keeps having no far plane.
TEST(CameraDollyZoom, WithoutAFarPlaneTheNearPlaneMayGrowWithoutLimit) {
    // Far 0 means no far plane.
    CCamera camera = MakePerspective(1.0f, 0.0f, 1.0f, kPi / 2);
    camera.Render(vrn::kIdentityMatrix);
    const CMatrix4x4 before = camera.GetProjectionMatrix();
    EXPECT_TRUE(camera.DollyZoom(-100.0f, CVector3(0.0f, 0.0f, 10.0f), 0.0f));
    EXPECT_FLOAT_EQ(camera.GetZ(), -100.0f);
    // Near becomes 1 * (10 + 100) / 10 = 11, with no far plane to stop it.
    EXPECT_FLOAT_EQ(camera.GetNearZ(), 11.0f);
    EXPECT_EQ(camera.GetFarZ(), 0.0f);
    camera.Render(vrn::kIdentityMatrix);
    // The depth row of a projection without far plane does not depend on the planes' ratio.
    EXPECT_FLOAT_EQ(camera.GetProjectionMatrix().e[10], before.e[10]);
    // The horizontal scale grows with near, eleven times.
    EXPECT_NEAR(camera.GetProjectionMatrix().e[0], before.e[0] * 11.0f, 1e-4f);
}

}  // namespace
