#include "kove/irrlicht/gate/engine/AnimationBuilding.h"

#include <utility>
#include <vector>

#include "kove/irrlicht/gate/engine/AnsweredMd2Mesh.h"
#include "kove/irrlicht/gate/engine/AnsweredMd3Mesh.h"
#include "kove/irrlicht/gate/engine/BufferBuilding.h"

namespace kove {

namespace {

using SJoint = irr::scene::ISkinnedMesh::SJoint;

// The first and the last of the keys, each added by add().
template <class Key, class Add>
void AddEnds(const std::vector<Key>& keys, Add add) {
    if (keys.empty()) return;
    *add() = keys.front();
    if (keys.size() > 1) *add() = keys.back();
}

// What finalize() does not leave as the probe's mesh had it after its own finalize(): it
// drops and adds keys, normalises the weights again, and takes an inverse matrix that is
// nearly the identity for one still to be made. The answer holds them as they were.
// (What it makes of the joints' matrices, the buffers' places and the box is the same.)
void RestoreFinalState(const SSkinAnswer& skin, irr::scene::ISkinnedMesh& mesh) {
    irr::core::array<SJoint*>& joints = mesh.getAllJoints();
    for (std::size_t i = 0; i < skin.joints.size(); ++i) {
        const SJointAnswer& from = skin.joints[i];
        SJoint& to = *joints[static_cast<irr::u32>(i)];
        to.PositionKeys.clear();
        to.PositionKeys.reallocate(static_cast<irr::u32>(from.positionKeys.size()));
        for (const auto& key : from.positionKeys)
            to.PositionKeys.push_back(key);
        to.ScaleKeys.clear();
        to.ScaleKeys.reallocate(static_cast<irr::u32>(from.scaleKeys.size()));
        for (const auto& key : from.scaleKeys)
            to.ScaleKeys.push_back(key);
        to.RotationKeys.clear();
        to.RotationKeys.reallocate(static_cast<irr::u32>(from.rotationKeys.size()));
        for (const auto& key : from.rotationKeys)
            to.RotationKeys.push_back(key);
        for (std::size_t w = 0; w < from.weights.size(); ++w)
            to.Weights[static_cast<irr::u32>(w)].strength = from.weights[w].strength;
        to.GlobalInversedMatrix = from.globalInversedMatrix;
    }
}

}  // namespace

irr::scene::IAnimatedMesh* BuildMd2(SMeshAnswer& answer,
                                    const std::vector<irr::video::SMaterial>& materials) {
    irr::scene::SMeshBuffer* buffer = BuildStandardBuffer(answer.buffers[0], materials);
    return new CAnsweredMd2Mesh(std::move(answer.md2), buffer, answer.animationSpeed);
}

irr::scene::IAnimatedMesh* BuildMd3(SMeshAnswer& answer,
                                    const std::vector<irr::video::SMaterial>& materials) {
    auto* mesh = new irr::scene::SMesh;
    for (SBufferAnswer& from : answer.buffers) {
        irr::scene::SMeshBufferLightMap* buffer = BuildLightMapBuffer(from, materials);
        mesh->addMeshBuffer(buffer);
        buffer->drop();
    }
    mesh->BoundingBox = answer.box;
    return new CAnsweredMd3Mesh(answer.md3, mesh, answer.animationSpeed);
}

irr::scene::IAnimatedMesh* BuildSkin(irr::scene::ISceneManager* sceneManager, SMeshAnswer& answer,
                                     const std::vector<irr::video::SMaterial>& materials) {
    irr::scene::ISkinnedMesh* mesh = sceneManager->createSkinnedMesh();
    for (SBufferAnswer& buffer : answer.buffers)
        BuildSkinBuffer(buffer, materials, *mesh->addMeshBuffer());
    std::vector<SJoint*> joints;
    for (const SJointAnswer& from : answer.skin.joints) {
        SJoint* joint = mesh->addJoint(nullptr);
        joint->Name = from.name.c_str();
        joint->LocalMatrix = from.localMatrix;
        joint->GlobalInversedMatrix = from.globalInversedMatrix;
        joint->Animatedposition = from.animatedPosition;
        joint->Animatedscale = from.animatedScale;
        joint->Animatedrotation = from.animatedRotation;
        for (std::uint32_t buffer : from.attachedMeshes)
            joint->AttachedMeshes.push_back(buffer);
        joints.push_back(joint);
    }
    for (std::size_t i = 0; i < joints.size(); ++i) {
        const SJointAnswer& from = answer.skin.joints[i];
        SJoint* joint = joints[i];
        // Children in the answer's order: the order Irrlicht walks and skins them in.
        for (std::int32_t child : from.children)
            joint->Children.push_back(joints[static_cast<std::size_t>(child)]);
        // finalize() needs of the keys only whether there are any and the last one's
        // frame (the animation's length); it drops each middle key of three alike one at a
        // time, moving every key after it (time as the square of a joint's keys). The
        // first and the last are given to it; RestoreFinalState puts all of them back.
        AddEnds(from.positionKeys, [&] { return mesh->addPositionKey(joint); });
        AddEnds(from.scaleKeys, [&] { return mesh->addScaleKey(joint); });
        AddEnds(from.rotationKeys, [&] { return mesh->addRotationKey(joint); });
        // Full strength for now, so that finalize() drops none of them; the answer's
        // strengths are set after it. Allocated once, not grown weight by weight.
        joint->Weights.reallocate(static_cast<irr::u32>(from.weights.size()));
        for (const SWeightAnswer& weighted : from.weights) {
            irr::scene::ISkinnedMesh::SWeight* weight = mesh->addWeight(joint);
            weight->buffer_id = weighted.buffer;
            weight->vertex_id = weighted.vertex;
            weight->strength = 1.f;
        }
    }
    mesh->setAnimationSpeed(answer.animationSpeed);
    // finalize() places the buffers its joints hold and makes the box as the probe's did.
    mesh->finalize();
    RestoreFinalState(answer.skin, *mesh);
    return mesh;
}

}  // namespace kove
