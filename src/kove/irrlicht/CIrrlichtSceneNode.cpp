/*
 * Carries the public scene-node interface over one Irrlicht node held in node_, with every call
 * reading or writing that node's relative position, rotation and scale. World reads first run
 * UpdateWorldTransform so that absolute transformations are current. World writes go through
 * MoveWorld, which maps the wanted point through the inverse of the parent's absolute
 * transformation. Facing a point uses a look-at frame from BuildLookAtFrame, which is then
 * inverted into a rotation. Collisions are set up as a collision-response animator against a level
 * model's triangle selector.
 */
#include "kove/irrlicht/CIrrlichtSceneNode.h"

#include <cmath>
#include <vector>

#include "kove/MethodWrap.h"
#include "kove/irrlicht/CIrrlichtModel.h"

namespace kove {

using irr::core::matrix4;
using irr::core::vector3df;

namespace {

// Below this a direction counts as none, or as parallel to the up vector.
constexpr float kTiny = 1e-6f;

}  // namespace

// The frame is a view matrix that maps the scene into the eye's space; FacingRotation inverts it
// to get the node's own placement.
bool BuildLookAtFrame(const vector3df& eye, const vector3df& target, matrix4& frame, vector3df& up) {
    vector3df direction = target - eye;
    // The length is compared squared, so eye and target closer than about 0.001 apart count as the
    // same point.
    if (direction.getLengthSQ() < kTiny) return false;
    direction.normalize();
    up.set(0.0f, 1.0f, 0.0f);
    // A zero cross product means the view lies along y; for example, direction (0,1,0) gets up
    // (0,0,-1) and direction (0,-1,0) gets up (0,0,1).
    if (direction.crossProduct(up).getLengthSQ() < kTiny) {
        // Straight up or down: the up vector is the z axis the view turned away from.
        up.set(0.0f, 0.0f, direction.Y > 0.0f ? -1.0f : 1.0f);
    }
    frame.makeIdentity();
    frame.buildCameraLookAtMatrixLH(eye, target, up);
    return true;
}

CIrrlichtSceneNode::CIrrlichtSceneNode(irr::scene::ISceneManager* sceneManager, irr::scene::ISceneNode* node)
    : sceneManager_(sceneManager), node_(node) {}

CIrrlichtSceneNode::~CIrrlichtSceneNode() {
    RemoveFromScene();
}

// Returns at once when node_ is null, so a second call, including the one from the destructor,
// does nothing.
void CIrrlichtSceneNode::RemoveFromScene() {
    if (!node_) return;
    irr::scene::ISceneNode* root = sceneManager_->getRootSceneNode();
    // The first child is read again on each pass because setParent takes it out of the list being
    // emptied, which would invalidate a running iterator; without the move, remove() would take
    // the children out of the scene too.
    while (!node_->getChildren().empty())
        (*node_->getChildren().begin())->setParent(root);
    node_->remove();
    node_ = nullptr;
}

// The chain is gathered from the node upwards and then updated from its top, because each
// updateAbsolutePosition builds on the parent's absolute transformation and would otherwise use a
// stale one.
void CIrrlichtSceneNode::UpdateWorldTransform() {
    std::vector<irr::scene::ISceneNode*> chain;
    for (irr::scene::ISceneNode* n = node_; n; n = n->getParent())
        chain.push_back(n);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        (*it)->updateAbsolutePosition();
}

vector3df CIrrlichtSceneNode::WorldPosition() {
    UpdateWorldTransform();
    return node_->getAbsolutePosition();
}

void CIrrlichtSceneNode::MoveWorld(const vector3df& wanted) {
    UpdateWorldTransform();
    irr::scene::ISceneNode* parent = node_->getParent();
    if (!parent) {
        node_->setPosition(wanted);
        return;
    }
    // The node's world position is its parent's absolute transformation applied to its
    // relative position, so the relative position is the inverse applied to the wanted
    // one. A parent scaled to nothing puts every child on one point: nothing to change.
    matrix4 toParent;
    if (!parent->getAbsoluteTransformation().getInverse(toParent)) return;
    vector3df local = wanted;
    toParent.transformVect(local);
    // For example, an unrotated, unscaled parent at world (10,0,0) and a wanted point (12,0,0)
    // give the relative position (2,0,0).
    node_->setPosition(local);
}

// The offset is added to the relative position, so the Move methods work in the parent's space and
// not along world axes.
void CIrrlichtSceneNode::AddPosition(const vector3df& offset) {
    node_->setPosition(node_->getPosition() + offset);
}

float CIrrlichtSceneNode::GetX() {
    return WorldPosition().X;
}
float CIrrlichtSceneNode::GetY() {
    return WorldPosition().Y;
}
float CIrrlichtSceneNode::GetZ() {
    return WorldPosition().Z;
}

void CIrrlichtSceneNode::SetX(float x) {
    const vector3df world = WorldPosition();
    MoveWorld(vector3df(x, world.Y, world.Z));
}

void CIrrlichtSceneNode::SetY(float y) {
    const vector3df world = WorldPosition();
    MoveWorld(vector3df(world.X, y, world.Z));
}

void CIrrlichtSceneNode::SetZ(float z) {
    const vector3df world = WorldPosition();
    MoveWorld(vector3df(world.X, world.Y, z));
}

void CIrrlichtSceneNode::SetPosition(float x, float y, float z) {
    MoveWorld(vector3df(x, y, z));
}

float CIrrlichtSceneNode::GetLocalX() {
    return node_->getPosition().X;
}
float CIrrlichtSceneNode::GetLocalY() {
    return node_->getPosition().Y;
}
float CIrrlichtSceneNode::GetLocalZ() {
    return node_->getPosition().Z;
}

void CIrrlichtSceneNode::SetLocalX(float x) {
    vector3df position = node_->getPosition();
    position.X = x;
    node_->setPosition(position);
}

void CIrrlichtSceneNode::SetLocalY(float y) {
    vector3df position = node_->getPosition();
    position.Y = y;
    node_->setPosition(position);
}

void CIrrlichtSceneNode::SetLocalZ(float z) {
    vector3df position = node_->getPosition();
    position.Z = z;
    node_->setPosition(position);
}

void CIrrlichtSceneNode::SetLocalPosition(float x, float y, float z) {
    node_->setPosition(vector3df(x, y, z));
}

void CIrrlichtSceneNode::MoveX(float distance) {
    AddPosition(vector3df(distance, 0.0f, 0.0f));
}
void CIrrlichtSceneNode::MoveY(float distance) {
    AddPosition(vector3df(0.0f, distance, 0.0f));
}
void CIrrlichtSceneNode::MoveZ(float distance) {
    AddPosition(vector3df(0.0f, 0.0f, distance));
}
void CIrrlichtSceneNode::Move(float x, float y, float z) {
    AddPosition(vector3df(x, y, z));
}

void CIrrlichtSceneNode::MoveLocalX(float distance) {
    MoveLocal(distance, 0.0f, 0.0f);
}
void CIrrlichtSceneNode::MoveLocalY(float distance) {
    MoveLocal(0.0f, distance, 0.0f);
}
void CIrrlichtSceneNode::MoveLocalZ(float distance) {
    MoveLocal(0.0f, 0.0f, distance);
}

void CIrrlichtSceneNode::MoveLocal(float x, float y, float z) {
    // The node's own axes are the rows of its relative transformation.
    const matrix4 m = node_->getRelativeTransformation();
    // Each component is a sum of the axis rows weighted by the distances, so MoveLocal(0,0,5) adds
    // 5 times elements 8-10; any scale of the node lengthens the step as well.
    AddPosition(vector3df(x * m[0] + y * m[4] + z * m[8], x * m[1] + y * m[5] + z * m[9],
                          x * m[2] + y * m[6] + z * m[10]));
}

void CIrrlichtSceneNode::ResetOrientation() {
    node_->setRotation(vector3df(0.0f, 0.0f, 0.0f));
}

bool CIrrlichtSceneNode::FacingRotation(const vector3df& target, vector3df& degrees) {
    // The eye is the relative position, so the target is brought into the parent's space.
    UpdateWorldTransform();
    vector3df local = target;
    if (irr::scene::ISceneNode* parent = node_->getParent()) {
        matrix4 toParent;
        if (!parent->getAbsoluteTransformation().getInverse(toParent)) return false;
        toParent.transformVect(local);
    }
    matrix4 frame;
    vector3df up;
    if (!BuildLookAtFrame(node_->getPosition(), local, frame, up)) return false;
    matrix4 placement;
    // The inverse of the view frame places the node at its relative position facing the target, so
    // the rotation of that inverse is the node's rotation.
    if (!frame.getInverse(placement)) return false;
    degrees = placement.getRotationDegrees();
    return true;
}

void CIrrlichtSceneNode::LookAt(float x, float y, float z) {
    vector3df degrees;
    if (FacingRotation(vector3df(x, y, z), degrees)) node_->setRotation(degrees);
}

void CIrrlichtSceneNode::LookAt(ISceneNode& target) {
    const float x = target.GetX();
    const float y = target.GetY();
    const float z = target.GetZ();
    LookAt(x, y, z);
}

// Axis 0 is x and 1 is y; any other value picks z.
void CIrrlichtSceneNode::AddRotation(int axis, float degrees) {
    vector3df rotation = node_->getRotation();
    float& angle = axis == 0 ? rotation.X : (axis == 1 ? rotation.Y : rotation.Z);
    // fmod keeps the sign of the sum: 350 + 20 gives 10, and -30 - 340 gives -10, not 350.
    angle = std::fmod(angle + degrees, 360.0f);
    node_->setRotation(rotation);
}

void CIrrlichtSceneNode::RotateX(float degrees) {
    AddRotation(0, degrees);
}
void CIrrlichtSceneNode::RotateY(float degrees) {
    AddRotation(1, degrees);
}
void CIrrlichtSceneNode::RotateZ(float degrees) {
    AddRotation(2, degrees);
}

void CIrrlichtSceneNode::RotateLocalX(float) {
    KOVE_REFUSE("Local rotation is not supported for Irrlicht devices");
}
void CIrrlichtSceneNode::RotateLocalY(float) {
    KOVE_REFUSE("Local rotation is not supported for Irrlicht devices");
}
void CIrrlichtSceneNode::RotateLocalZ(float) {
    KOVE_REFUSE("Local rotation is not supported for Irrlicht devices");
}

void CIrrlichtSceneNode::Scale(float factor) {
    node_->setScale(node_->getScale() * factor);
}

void CIrrlichtSceneNode::ScaleX(float factor) {
    vector3df scale = node_->getScale();
    scale.X *= factor;
    node_->setScale(scale);
}

void CIrrlichtSceneNode::ScaleY(float factor) {
    vector3df scale = node_->getScale();
    scale.Y *= factor;
    node_->setScale(scale);
}

void CIrrlichtSceneNode::ScaleZ(float factor) {
    vector3df scale = node_->getScale();
    scale.Z *= factor;
    node_->setScale(scale);
}

void CIrrlichtSceneNode::ResetScale() {
    node_->setScale(vector3df(1.0f, 1.0f, 1.0f));
}

// The caller's buffer must hold 16 floats. They are copied in matrix4's own element order,
// relative to the parent.
void CIrrlichtSceneNode::GetMatrix(float* matrix) {
    const matrix4 m = node_->getRelativeTransformation();
    for (int i = 0; i < 16; ++i)
        matrix[i] = m[i];
}

void CIrrlichtSceneNode::SetMatrix(const float* matrix) {
    matrix4 m;
    m.setM(matrix);
    node_->setPosition(m.getTranslation());
    node_->setRotation(m.getRotationDegrees());
}

// The walk goes up from the new parent; meeting this node on the way means the new parent lies
// below it, and attaching would close a loop in the tree.
bool CIrrlichtSceneNode::AttachToParent(ISceneNode* parent) {
    auto* ours = dynamic_cast<CIrrlichtSceneNode*>(parent);
    if (!ours || ours == this || ours->sceneManager_ != sceneManager_ || !ours->node_) return false;
    for (irr::scene::ISceneNode* n = ours->node_; n; n = n->getParent())
        if (n == node_) return false;
    node_->setParent(ours->node_);
    return true;
}

bool CIrrlichtSceneNode::DetachFromParent() {
    node_->setParent(sceneManager_->getRootSceneNode());
    return true;
}

bool CIrrlichtSceneNode::EnableCollisions(IModel* world, float gravity, float radiusX, float radiusY,
                                          float radiusZ) {
    auto* level = dynamic_cast<CIrrlichtModel*>(world);
    if (!level || level->SceneManager() != sceneManager_ || !level->GetTriangleSelector()) return false;
    // The gravity handed in is multiplied by 10 and applied along y only.
    const float gravity10 = gravity * 10.0f;
    vector3df radius(radiusX, radiusY, radiusZ);
    // For example, a bounding box from (-1,-2,-3) to (1,2,3) has its centre at the origin, so the
    // radius becomes (1,2,3).
    if (radiusX == 0.0f && radiusY == 0.0f && radiusZ == 0.0f) {
        const irr::core::aabbox3df box = node_->getBoundingBox();
        radius = box.MaxEdge - box.getCenter();
    }
    irr::scene::ISceneNodeAnimator* animator = sceneManager_->createCollisionResponseAnimator(
        level->GetTriangleSelector(), node_, radius, vector3df(0.0f, gravity10, 0.0f),
        vector3df(0.0f, 0.0f, 0.0f), 0.0005f);
    // The node keeps its own reference to the animator, so ours is dropped right after adding it.
    if (!animator) return false;
    node_->addAnimator(animator);
    animator->drop();
    return true;
}

}  // namespace kove
