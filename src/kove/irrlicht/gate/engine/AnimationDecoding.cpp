#include "kove/irrlicht/gate/engine/AnimationDecoding.h"

#include "kove/irrlicht/gate/engine/MeshDecoding.h"

namespace kove {

namespace {

using irr::core::vector3df;

// What the animated parts cost the engine once decoded and built, charged to the reader's
// budget (AnswerStream.h) besides the bytes of their arrays, which the arrays' reads
// charge once. Measured with Irrlicht 1.8 on x86-64: a joint decoded and built takes
// about 1,090 bytes, a weight 60 (48 of them Irrlicht's), an MD3 tag 216 besides its
// name (which the answer, our mesh and its tag list each hold).
constexpr std::uint64_t kJointBuildBytes = 1200;
constexpr std::uint64_t kWeightBuildBytes = 64;
constexpr std::uint64_t kMd3TagBuildBytes = 256;
// Copies of an array's bytes besides the decoded one: an MD2 model's key frames (read as
// floats, then vectors, then our mesh's own), an MD3 model's packed vertices (our mesh's)
// and tags (read as floats, then our mesh's), a joint's keys (read as floats, then the
// built joint's), children (pointers, twice as wide) and meshes (the built joint's).
constexpr std::uint64_t kMd2FrameCopies = 2;
constexpr std::uint64_t kMd3VertexCopies = 1;
constexpr std::uint64_t kMd3TagCopies = 2;
constexpr std::uint64_t kKeyCopies = 2;
constexpr std::uint64_t kChildCopies = 2;
constexpr std::uint64_t kAttachedCopies = 1;

// Vectors, boxes and keys read as plain floats.

// Exactly count finite vectors.
bool GetVectors(CAnswerReader& reader, std::vector<vector3df>& vectors, std::uint64_t count) {
    std::vector<float> floats;
    if (!reader.GetArray(floats, count * 3) ||
        !reader.Charge(kMd2FrameCopies * floats.size() * sizeof(float)))
        return false;
    if (floats.size() != count * 3) return reader.Fail("the answer's MD2 key frames miss vertices");
    if (!AllFinite(floats.data(), floats.size()))
        return reader.Fail("the answer holds a number that is not finite");
    vectors.resize(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < vectors.size(); ++i)
        vectors[i].set(floats[3 * i], floats[3 * i + 1], floats[3 * i + 2]);
    return true;
}

bool GetBoxes(CAnswerReader& reader, std::vector<irr::core::aabbox3df>& boxes, std::uint64_t count) {
    std::vector<float> floats;
    if (!reader.GetArray(floats, count * 6) ||
        !reader.Charge(kMd2FrameCopies * floats.size() * sizeof(float)))
        return false;
    if (floats.size() != count * 6) return reader.Fail("the answer's MD2 key frames miss their boxes");
    if (!AllFinite(floats.data(), floats.size()))
        return reader.Fail("the answer holds a number that is not finite");
    boxes.resize(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const float* f = &floats[6 * i];
        boxes[i].MinEdge.set(f[0], f[1], f[2]);
        boxes[i].MaxEdge.set(f[3], f[4], f[5]);
    }
    return true;
}

template <class Key, std::size_t Width, class Make>
bool GetKeys(CAnswerReader& reader, std::vector<Key>& keys, Make make) {
    std::vector<float> floats;
    if (!reader.GetArray(floats, kMaxSkinKeys * Width) ||
        !reader.Charge(kKeyCopies * floats.size() * sizeof(float)))
        return false;
    if (floats.size() % Width != 0) return reader.Fail("the answer's animation keys are cut short");
    if (!AllFinite(floats.data(), floats.size()))
        return reader.Fail("the answer holds a number that is not finite");
    keys.resize(floats.size() / Width);
    for (std::size_t i = 0; i < keys.size(); ++i)
        keys[i] = make(&floats[i * Width]);
    return true;
}

// One joint; its children are checked against jointCount, its meshes and weights against
// the answer's buffers.
bool DecodeJoint(CAnswerReader& reader, SJointAnswer& joint, std::uint64_t jointCount,
                 const SMeshAnswer& answer) {
    if (!reader.GetString(joint.name, kMaxAnswerNameBytes)) return false;
    if (!reader.GetArray(joint.children, jointCount) ||
        !reader.Charge(kChildCopies * joint.children.size() * sizeof(std::int32_t)))
        return false;
    for (std::int32_t child : joint.children)
        if (child < 0 || static_cast<std::uint64_t>(child) >= jointCount)
            return reader.Fail("a joint's child is not among the answer's joints");
    if (!reader.GetArray(joint.attachedMeshes, kMaxAnswerBuffers) ||
        !reader.Charge(kAttachedCopies * joint.attachedMeshes.size() * sizeof(std::uint32_t)))
        return false;
    for (std::uint32_t buffer : joint.attachedMeshes)
        if (buffer >= answer.buffers.size())
            return reader.Fail("a joint names a buffer the answer does not hold");
    if (!GetMatrix(reader, joint.localMatrix) || !GetMatrix(reader, joint.globalInversedMatrix)) return false;
    float animated[10];
    if (!reader.GetFinites(animated, 10)) return false;
    joint.animatedPosition.set(animated[0], animated[1], animated[2]);
    joint.animatedScale.set(animated[3], animated[4], animated[5]);
    joint.animatedRotation.set(animated[6], animated[7], animated[8], animated[9]);
    using irr::scene::ISkinnedMesh;
    if (!GetKeys<ISkinnedMesh::SPositionKey, 4>(reader, joint.positionKeys, [](const float* f) {
            return ISkinnedMesh::SPositionKey{f[0], vector3df(f[1], f[2], f[3])};
        }))
        return false;
    if (!GetKeys<ISkinnedMesh::SScaleKey, 4>(reader, joint.scaleKeys, [](const float* f) {
            return ISkinnedMesh::SScaleKey{f[0], vector3df(f[1], f[2], f[3])};
        }))
        return false;
    if (!GetKeys<ISkinnedMesh::SRotationKey, 5>(reader, joint.rotationKeys, [](const float* f) {
            return ISkinnedMesh::SRotationKey{f[0], irr::core::quaternion(f[1], f[2], f[3], f[4])};
        }))
        return false;
    std::uint64_t weights = 0;
    constexpr std::size_t kWeightBytes = sizeof(std::uint16_t) + sizeof(std::uint32_t) + sizeof(float);
    if (!reader.GetCount(weights, kMaxSkinWeights, kWeightBytes) ||
        !reader.Charge(weights * kWeightBuildBytes))
        return false;
    joint.weights.resize(static_cast<std::size_t>(weights));
    for (SWeightAnswer& weight : joint.weights) {
        if (!reader.Get(weight.buffer) || !reader.Get(weight.vertex) || !reader.GetFinite(weight.strength))
            return false;
        if (weight.buffer >= answer.buffers.size() ||
            weight.vertex >= VertexCount(answer.buffers[weight.buffer]))
            return reader.Fail("a joint weighs a vertex the answer's buffers do not hold");
    }
    return true;
}

// The joints form trees: no joint is anyone's child twice, and every joint is reached from
// a joint that is no one's child (else some form a cycle).
bool CheckJointTrees(CAnswerReader& reader, const std::vector<SJointAnswer>& joints) {
    std::vector<char> hasParent(joints.size(), 0);
    for (const SJointAnswer& joint : joints) {
        for (std::int32_t child : joint.children) {
            if (hasParent[static_cast<std::size_t>(child)])
                return reader.Fail("a joint of the answer has two parents");
            hasParent[static_cast<std::size_t>(child)] = 1;
        }
    }
    std::vector<std::int32_t> open;
    for (std::size_t i = 0; i < joints.size(); ++i)
        if (!hasParent[i]) open.push_back(static_cast<std::int32_t>(i));
    std::size_t reached = 0;
    while (!open.empty()) {
        const std::int32_t joint = open.back();
        open.pop_back();
        ++reached;
        for (std::int32_t child : joints[static_cast<std::size_t>(joint)].children)
            open.push_back(child);
    }
    if (reached != joints.size()) return reader.Fail("the answer's joints form a cycle");
    return true;
}

}  // namespace

bool DecodeMd2(CAnswerReader& reader, SMd2Answer& md2, const SMeshAnswer& answer) {
    if (answer.buffers.size() != 1) return reader.Fail("an MD2 answer holds other than one buffer");
    const SBufferAnswer& buffer = answer.buffers[0];
    if (buffer.vertexType != irr::video::EVT_STANDARD || buffer.indexType != irr::video::EIT_16BIT)
        return reader.Fail("an MD2 answer's buffer is not of standard vertices and 16-bit indices");
    if (!reader.Get(md2.keyFrames) || !reader.Get(md2.vertexCount)) return false;
    if (md2.keyFrames == 0 || md2.keyFrames > kMaxMd2KeyFrames)
        return reader.Fail("an MD2 answer's count of key frames is out of range");
    if (md2.vertexCount != buffer.standard.size())
        return reader.Fail("an MD2 answer's key frames and buffer differ in vertices");
    const std::uint64_t vertices = static_cast<std::uint64_t>(md2.keyFrames) * md2.vertexCount;
    if (!GetVectors(reader, md2.positions, vertices) || !GetVectors(reader, md2.normals, vertices) ||
        !GetBoxes(reader, md2.boxes, md2.keyFrames))
        return false;
    std::uint64_t animations = 0;
    constexpr std::size_t kAnimationBytes = sizeof(std::uint64_t) + 3 * sizeof(std::int32_t);
    if (!reader.GetCount(animations, md2.keyFrames, kAnimationBytes)) return false;
    md2.animations.resize(static_cast<std::size_t>(animations));
    const std::int64_t frames = static_cast<std::int64_t>(md2.keyFrames) << 2;
    for (SMd2AnimationAnswer& animation : md2.animations) {
        if (!reader.GetString(animation.name, kMaxMd2AnimationName) || !reader.Get(animation.begin) ||
            !reader.Get(animation.end) || !reader.Get(animation.fps))
            return false;
        if (animation.begin < 0 || animation.begin > animation.end || animation.end >= frames)
            return reader.Fail("an MD2 animation's frames lie outside the model's");
    }
    return true;
}

bool DecodeMd3(CAnswerReader& reader, SMd3Answer& md3, const SMeshAnswer& answer) {
    for (const SBufferAnswer& buffer : answer.buffers)
        if (buffer.vertexType != irr::video::EVT_2TCOORDS || buffer.indexType != irr::video::EIT_16BIT)
            return reader.Fail("an MD3 answer's buffer is not of lightmap vertices and 16-bit indices");
    if (!answer.frames.empty()) return reader.Fail("an MD3 answer holds frames besides its key frames");
    if (!reader.Get(md3.keyFrames)) return false;
    if (md3.keyFrames == 0 || md3.keyFrames > kMaxMd3KeyFrames)
        return reader.Fail("an MD3 answer's count of key frames is out of range");
    if (answer.frameCount != md3.keyFrames)
        return reader.Fail("an MD3 answer's frame count is not its count of key frames");
    std::uint64_t count = 0;
    if (!reader.GetCount(count, kMaxAnswerBuffers, sizeof(std::uint64_t))) return false;
    if (count != answer.buffers.size()) return reader.Fail("an MD3 answer's key frames and buffers differ");
    md3.vertices.assign(static_cast<std::size_t>(count), {});
    for (std::size_t i = 0; i < md3.vertices.size(); ++i) {
        const std::uint64_t vertices = std::uint64_t{md3.keyFrames} * answer.buffers[i].twoCoords.size();
        if (!reader.GetArray(md3.vertices[i], vertices) ||
            !reader.Charge(kMd3VertexCopies * md3.vertices[i].size() * sizeof(irr::scene::SMD3Vertex)))
            return false;
        if (md3.vertices[i].size() != vertices)
            return reader.Fail("the answer's MD3 key frames miss vertices");
    }
    if (!reader.GetCount(count, kMaxMd3Tags, sizeof(std::uint64_t),
                         "the answer holds more MD3 tags than it may") ||
        !reader.Charge(count * kMd3TagBuildBytes))
        return false;
    md3.tagNames.assign(static_cast<std::size_t>(count), {});
    // A name is held by the answer, our mesh and its tag list: the read charges one.
    for (std::string& name : md3.tagNames)
        if (!reader.GetString(name, kMaxAnswerNameBytes) || !reader.Charge(2 * name.size())) return false;
    const std::uint64_t tags = std::uint64_t{md3.keyFrames} * md3.tagNames.size();
    std::vector<float> floats;
    if (!reader.GetArray(floats, tags * kMd3TagFloats) ||
        !reader.Charge(kMd3TagCopies * floats.size() * sizeof(float)))
        return false;
    if (floats.size() != tags * kMd3TagFloats) return reader.Fail("the answer's MD3 key frames miss tags");
    // A rotation is taken as Irrlicht's loader leaves it (a half turn whose matrix's last
    // row is (0, 0, -1) becomes one that is not a number there), as a vertex normal is: it
    // only turns what is attached to the tag. A position must be finite.
    for (std::size_t i = 0; i < floats.size(); i += kMd3TagFloats)
        if (!AllFinite(&floats[i], 3)) return reader.Fail("the answer holds a number that is not finite");
    md3.tags.resize(static_cast<std::size_t>(tags));
    for (std::size_t i = 0; i < md3.tags.size(); ++i) {
        const float* f = &floats[i * kMd3TagFloats];
        md3.tags[i].position.set(f[0], f[1], f[2]);
        md3.tags[i].rotation.set(f[3], f[4], f[5], f[6]);
    }
    return true;
}

bool DecodeSkin(CAnswerReader& reader, SSkinAnswer& skin, const SMeshAnswer& answer) {
    for (const SBufferAnswer& buffer : answer.buffers)
        if (buffer.indexType != irr::video::EIT_16BIT)
            return reader.Fail("a skinned mesh's buffer has other than 16-bit indices");
    std::uint64_t count = 0;
    // A joint's least bytes: four counts, two matrices and its animated pose.
    constexpr std::size_t kJointBytes = 4 * sizeof(std::uint64_t) + (32 + 10) * sizeof(float);
    if (!reader.GetCount(count, kMaxSkinJoints, kJointBytes, "the answer holds more joints than it may") ||
        !reader.Charge(count * kJointBuildBytes))
        return false;
    skin.joints.assign(static_cast<std::size_t>(count), SJointAnswer());
    for (SJointAnswer& joint : skin.joints)
        if (!DecodeJoint(reader, joint, count, answer)) return false;
    return CheckJointTrees(reader, skin.joints);
}

}  // namespace kove
