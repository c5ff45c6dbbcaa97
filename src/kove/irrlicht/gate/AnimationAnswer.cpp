/*
 * Turns Irrlicht's MD2, MD3 and skinned meshes into answer structures and back. Each format goes
 * through four steps: Extract reads a loaded mesh into an SMeshAnswer, Encode writes that answer
 * with a CAnswerWriter, Decode reads it back with a CAnswerReader, and Build makes a new Irrlicht
 * mesh from it. Encode and Decode visit the same fields in the same order. Each Decode takes an
 * answer whose buffers are already filled and checks every count, index and float against them and
 * against fixed limits, charging the reader's budget for copies and built objects. Build checks
 * the sizes again before it allocates anything.
 */
#include "kove/irrlicht/gate/AnimationAnswer.h"

#include <cstring>
#include <unordered_map>
#include <utility>

#include "kove/irrlicht/gate/AnsweredMd2Mesh.h"
#include "kove/irrlicht/gate/AnsweredMd3Mesh.h"
#include "kove/irrlicht/gate/ProbeAnswer.h"

namespace kove {

namespace {

using irr::core::vector3df;
using SJoint = irr::scene::ISkinnedMesh::SJoint;

// An MD3 tag in an answer: its position, then its rotation's x, y, z and w.
constexpr std::size_t kMd3TagFloats = 7;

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

// --- Writing and reading the pieces: vectors, boxes, matrices and keys as plain floats ---

void PutVectors(const std::vector<vector3df>& vectors, CAnswerWriter& writer) {
    // Three floats per vector in one array: 2 vectors make 6 floats.
    std::vector<float> floats;
    floats.reserve(vectors.size() * 3);
    for (const vector3df& v : vectors)
        floats.insert(floats.end(), {v.X, v.Y, v.Z});
    writer.PutArray(floats);
}

// Exactly count finite vectors.
bool GetVectors(CAnswerReader& reader, std::vector<vector3df>& vectors, std::uint64_t count) {
    std::vector<float> floats;
    // The read caps the array at count × 3 floats, and the charge adds the further copies.
    // Example: 10 key frames of 500 vertices ask for 15,000 floats and, with kMd2FrameCopies at 2,
    // charge 120,000 more bytes.
    if (!reader.GetArray(floats, count * 3) ||
        !reader.Charge(kMd2FrameCopies * floats.size() * sizeof(float)))
        return false;
    // GetArray may return fewer floats than its cap, but an exact count is required here: 14,997
    // floats fail.
    if (floats.size() != count * 3) return reader.Fail("the answer's MD2 key frames miss vertices");
    if (!AllFinite(floats.data(), floats.size()))
        return reader.Fail("the answer holds a number that is not finite");
    // The cast cannot narrow, since floats.size() has just been shown equal to count × 3.
    vectors.resize(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < vectors.size(); ++i)
        vectors[i].set(floats[3 * i], floats[3 * i + 1], floats[3 * i + 2]);
    return true;
}

void PutBoxes(const std::vector<irr::core::aabbox3df>& boxes, CAnswerWriter& writer) {
    // Six floats per box, the minimum edge and then the maximum, in the order GetBoxes reads them.
    std::vector<float> floats;
    floats.reserve(boxes.size() * 6);
    for (const irr::core::aabbox3df& box : boxes)
        floats.insert(floats.end(), {box.MinEdge.X, box.MinEdge.Y, box.MinEdge.Z, box.MaxEdge.X,
                                     box.MaxEdge.Y, box.MaxEdge.Z});
    writer.PutArray(floats);
}

bool GetBoxes(CAnswerReader& reader, std::vector<irr::core::aabbox3df>& boxes, std::uint64_t count) {
    std::vector<float> floats;
    // One box per key frame, charged like the key frames' vectors.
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

// Keys as rows of floats: the frame, then the value's components.
template <class Key, std::size_t Width, class Flatten>
void PutKeys(const std::vector<Key>& keys, CAnswerWriter& writer, Flatten flatten) {
    std::vector<float> floats;
    // Width floats per key, which flatten appends to the array.
    floats.reserve(keys.size() * Width);
    for (const Key& key : keys)
        flatten(key, floats);
    writer.PutArray(floats);
}

template <class Key, std::size_t Width, class Make>
bool GetKeys(CAnswerReader& reader, std::vector<Key>& keys, Make make) {
    std::vector<float> floats;
    // The number of keys is not fixed: at most kMaxSkinKeys rows are read, and the rows must be
    // whole. With Width 5, 25 floats make 5 keys and 23 fail.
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

const irr::video::SMaterial& MaterialOf(const SBufferAnswer& buffer,
                                        const std::vector<irr::video::SMaterial>& materials) {
    // A single shared default material stands in for a negative or out-of-range index, so a buffer
    // whose material is -1 gets a default SMaterial.
    static const irr::video::SMaterial kNone;
    if (buffer.material < 0 || static_cast<std::size_t>(buffer.material) >= materials.size()) return kNone;
    return materials[static_cast<std::size_t>(buffer.material)];
}

// Into a new buffer's empty array: sized once (set_used allocates exactly) and filled in
// one copy rather than vertex by vertex.
template <class Vertex>
void CopyVertices(const CMeshArray<Vertex>& from, irr::core::array<Vertex>& to) {
    // set_used sizes the array to exactly from.size(); the copy runs only when there is something
    // to copy.
    to.set_used(static_cast<irr::u32>(from.size()));
    if (!from.empty())
        std::memcpy(static_cast<void*>(to.pointer()), from.data(), from.size() * sizeof(Vertex));
}

// A new buffer of Irrlicht's kind made from an answered one: its vertices, indices,
// material, box and mapping hints.
template <class Buffer, class Vertex>
Buffer* AnsweredBuffer(const SBufferAnswer& from, const CMeshArray<Vertex>& vertices,
                       const std::vector<irr::video::SMaterial>& materials) {
    // The buffer comes back holding the one reference that new gives; BuildMd3 drops it once the
    // mesh holds its own reference.
    auto* buffer = new Buffer;
    CopyVertices(vertices, buffer->Vertices);
    CopyNarrowIndices(from, buffer->Indices);
    buffer->Material = MaterialOf(from, materials);
    buffer->BoundingBox = from.box;
    // The answer stores the hints as integers, which are cast back to Irrlicht's enum here.
    buffer->setHardwareMappingHint(static_cast<irr::scene::E_HARDWARE_MAPPING>(from.hintVertex),
                                   irr::scene::EBT_VERTEX);
    buffer->setHardwareMappingHint(static_cast<irr::scene::E_HARDWARE_MAPPING>(from.hintIndex),
                                   irr::scene::EBT_INDEX);
    return buffer;
}

// --- A skinned mesh's joints ---

bool ExtractJoint(const SJoint& joint, const std::unordered_map<const SJoint*, std::int32_t>& indexOf,
                  SJointAnswer& out, std::string& reason) {
    out.name = joint.Name.c_str();
    for (irr::u32 i = 0; i < joint.Children.size(); ++i) {
        // Children become indices through indexOf. A child pointer missing from the mesh's joint
        // list fails with a reason and leaves out partly filled.
        const auto found = indexOf.find(joint.Children[i]);
        if (found == indexOf.end()) {
            reason = "a joint's child is not among the mesh's joints";
            return false;
        }
        out.children.push_back(found->second);
    }
    out.attachedMeshes.assign(joint.AttachedMeshes.const_pointer(),
                              joint.AttachedMeshes.const_pointer() + joint.AttachedMeshes.size());
    out.localMatrix = joint.LocalMatrix;
    out.globalInversedMatrix = joint.GlobalInversedMatrix;
    out.animatedPosition = joint.Animatedposition;
    out.animatedScale = joint.Animatedscale;
    out.animatedRotation = joint.Animatedrotation;
    out.positionKeys.assign(joint.PositionKeys.const_pointer(),
                            joint.PositionKeys.const_pointer() + joint.PositionKeys.size());
    out.scaleKeys.assign(joint.ScaleKeys.const_pointer(),
                         joint.ScaleKeys.const_pointer() + joint.ScaleKeys.size());
    out.rotationKeys.assign(joint.RotationKeys.const_pointer(),
                            joint.RotationKeys.const_pointer() + joint.RotationKeys.size());
    for (irr::u32 i = 0; i < joint.Weights.size(); ++i) {
        const irr::scene::ISkinnedMesh::SWeight& weight = joint.Weights[i];
        // Each weight is copied as buffer, vertex and strength, the three fields that EncodeJoint
        // writes.
        out.weights.push_back({weight.buffer_id, weight.vertex_id, weight.strength});
    }
    return true;
}

void EncodeJoint(const SJointAnswer& joint, CAnswerWriter& writer) {
    // The fields are written in the order DecodeJoint reads them: name, children, attached
    // buffers, two matrices, the ten-float pose, position, scale and rotation keys, then the
    // weights.
    writer.PutString(joint.name);
    writer.PutArray(joint.children);
    writer.PutArray(joint.attachedMeshes);
    PutMatrix(joint.localMatrix, writer);
    PutMatrix(joint.globalInversedMatrix, writer);
    const vector3df& p = joint.animatedPosition;
    const vector3df& s = joint.animatedScale;
    const irr::core::quaternion& r = joint.animatedRotation;
    // The position, the scale, then the rotation's x, y, z and w.
    const float animated[10] = {p.X, p.Y, p.Z, s.X, s.Y, s.Z, r.X, r.Y, r.Z, r.W};
    PutFloats(animated, 10, writer);
    using irr::scene::ISkinnedMesh;
    // Position and scale keys take four floats each, frame first; rotation keys take five.
    PutKeys<ISkinnedMesh::SPositionKey, 4>(joint.positionKeys, writer, [](const auto& key, auto& floats) {
        floats.insert(floats.end(), {key.frame, key.position.X, key.position.Y, key.position.Z});
    });
    PutKeys<ISkinnedMesh::SScaleKey, 4>(joint.scaleKeys, writer, [](const auto& key, auto& floats) {
        floats.insert(floats.end(), {key.frame, key.scale.X, key.scale.Y, key.scale.Z});
    });
    PutKeys<ISkinnedMesh::SRotationKey, 5>(joint.rotationKeys, writer, [](const auto& key, auto& floats) {
        const irr::core::quaternion& q = key.rotation;
        floats.insert(floats.end(), {key.frame, q.X, q.Y, q.Z, q.W});
    });
    writer.Put(static_cast<std::uint64_t>(joint.weights.size()));
    for (const SWeightAnswer& weight : joint.weights) {
        writer.Put(weight.buffer);
        writer.Put(weight.vertex);
        writer.Put(weight.strength);
    }
}

// One joint; its children are checked against jointCount, its meshes and weights against
// the answer's buffers.
bool DecodeJoint(CAnswerReader& reader, SJointAnswer& joint, std::uint64_t jointCount,
                 const SMeshAnswer& answer) {
    if (!reader.GetString(joint.name, kMaxAnswerNameBytes)) return false;
    // Children are capped at the joint count, and each must name a joint of the answer: an index
    // of -1, or one equal to the count, fails.
    if (!reader.GetArray(joint.children, jointCount) ||
        !reader.Charge(kChildCopies * joint.children.size() * sizeof(std::int32_t)))
        return false;
    for (std::int32_t child : joint.children)
        if (child < 0 || static_cast<std::uint64_t>(child) >= jointCount)
            return reader.Fail("a joint's child is not among the answer's joints");
    // Attached buffers are capped at kMaxAnswerBuffers, and each must be a buffer the answer
    // already holds.
    if (!reader.GetArray(joint.attachedMeshes, kMaxAnswerBuffers) ||
        !reader.Charge(kAttachedCopies * joint.attachedMeshes.size() * sizeof(std::uint32_t)))
        return false;
    for (std::uint32_t buffer : joint.attachedMeshes)
        if (buffer >= answer.buffers.size())
            return reader.Fail("a joint names a buffer the answer does not hold");
    if (!GetMatrix(reader, joint.localMatrix) || !GetMatrix(reader, joint.globalInversedMatrix)) return false;
    float animated[10];
    if (!GetFinites(reader, animated, 10)) return false;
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
    // The least bytes a weight takes: 2 + 4 + 4 = 10, the sizes of the three fields read below.
    constexpr std::size_t kWeightBytes = sizeof(std::uint16_t) + sizeof(std::uint32_t) + sizeof(float);
    // The count is capped at kMaxSkinWeights and charged for the weights' build cost before the
    // array is sized.
    if (!reader.GetCount(weights, kMaxSkinWeights, kWeightBytes) ||
        !reader.Charge(weights * kWeightBuildBytes))
        return false;
    joint.weights.resize(static_cast<std::size_t>(weights));
    for (SWeightAnswer& weight : joint.weights) {
        if (!reader.Get(weight.buffer) || !reader.Get(weight.vertex) || !reader.GetFinite(weight.strength))
            return false;
        // The buffer index is tested before it indexes the buffers; the vertex must then lie below
        // that buffer's vertex count.
        if (weight.buffer >= answer.buffers.size() ||
            weight.vertex >= VertexCount(answer.buffers[weight.buffer]))
            return reader.Fail("a joint weighs a vertex the answer's buffers do not hold");
    }
    return true;
}

// The joints form trees: no joint is anyone's child twice, and every joint is reached from
// a joint that is no one's child (else some form a cycle).
bool CheckJointTrees(CAnswerReader& reader, const std::vector<SJointAnswer>& joints) {
    // Expects every child index to be in range already, as DecodeJoint leaves them. The first pass
    // refuses a joint with two parents, so the walk below can meet each joint at most once, and
    // reached counts distinct joints.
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
    // A cycle holds no parentless joint, so its joints are never reached. If joints 0 and 1 are
    // each the other's child, there are no roots, and reached stays 0, not 2. An empty list of
    // joints passes.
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

// The buffer takes the answer's vertices over.
void FillSkinBuffer(SBufferAnswer& from, const irr::video::SMaterial& material,
                    irr::scene::SSkinMeshBuffer& to) {
    to.VertexType = static_cast<irr::video::E_VERTEX_TYPE>(from.vertexType);
    // The vertex type chooses which answer array is taken; any type other than the two named falls
    // back to standard vertices.
    switch (to.VertexType) {
    case irr::video::EVT_2TCOORDS:
        from.twoCoords.TakeInto(to.Vertices_2TCoords);
        break;
    case irr::video::EVT_TANGENTS:
        from.tangents.TakeInto(to.Vertices_Tangents);
        break;
    default:
        from.standard.TakeInto(to.Vertices_Standard);
        break;
    }
    TakeNarrowIndices(from, to.Indices);
    to.Material = material;
    to.BoundingBox = from.box;
    // Carries the buffer's own transformation from the answer, as ExtractSkin recorded it.
    to.Transformation = from.transformation;
    to.setHardwareMappingHint(static_cast<irr::scene::E_HARDWARE_MAPPING>(from.hintVertex),
                              irr::scene::EBT_VERTEX);
    to.setHardwareMappingHint(static_cast<irr::scene::E_HARDWARE_MAPPING>(from.hintIndex),
                              irr::scene::EBT_INDEX);
}

// The first and the last of the keys, each added by add().
template <class Key, class Add>
void AddEnds(const std::vector<Key>& keys, Add add) {
    // No keys add nothing, one key is added once, and two or more add the first and the last: keys
    // at frames 0, 5 and 9 add 0 and 9.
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
    // The i-th joint of the mesh is taken for the i-th joint of the answer, the order in which
    // BuildSkin added them.
    for (std::size_t i = 0; i < skin.joints.size(); ++i) {
        const SJointAnswer& from = skin.joints[i];
        SJoint& to = *joints[static_cast<irr::u32>(i)];
        // Each key list is emptied, allocated once at its full size and refilled from the answer.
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
        // Strengths are set by position. This relies on the joint still holding the weights that
        // BuildSkin added at full strength, one per answer weight.
        for (std::size_t w = 0; w < from.weights.size(); ++w)
            to.Weights[static_cast<irr::u32>(w)].strength = from.weights[w].strength;
        // The answer's inverse matrix replaces whatever finalize() left.
        to.GlobalInversedMatrix = from.globalInversedMatrix;
    }
}

}  // namespace

// --- MD2 ---

bool ExtractMd2(irr::scene::IAnimatedMeshMD2* mesh, SMeshAnswer& answer, std::string& reason) {
    irr::scene::IMeshBuffer* buffer = mesh->getMeshBuffer(0);
    // Only buffer 0 is read, and it must hold standard vertices.
    if (!buffer || buffer->getVertexType() != irr::video::EVT_STANDARD) {
        reason = "the MD2 model has no buffer of standard vertices";
        return false;
    }
    SMd2Answer& md2 = answer.md2;
    // Key frame k is frame k × 4, so a quarter of the frame count, rounded down, counts the key
    // frames: 40 frames give 10 key frames, at frames 0, 4, ..., 36.
    md2.keyFrames = mesh->getFrameCount() >> 2;
    md2.vertexCount = buffer->getVertexCount();
    if (md2.keyFrames == 0) {
        reason = "the MD2 model has no key frames";
        return false;
    }
    // The buffer as the loader left it (at frame 0, whatever animated it since): texture
    // coordinates, colours, indices, material.
    mesh->getMesh(0);
    answer.meshType = irr::scene::EAMT_MD2;
    answer.frameCount = mesh->getFrameCount();
    answer.animationSpeed = mesh->getAnimationSpeed();
    answer.box = mesh->getBoundingBox();
    // The buffer is read after the getMesh(0) call above, in the pose that call restored.
    SBufferAnswer extracted;
    if (!ExtractBuffer(buffer, answer, extracted, reason)) return false;
    answer.buffers.assign(1, std::move(extracted));

    // Each key frame alone: a loop of one frame interpolates it with itself at weight 1,
    // which gives its positions, normals and box exactly (signed zeros too).
    const std::size_t count = md2.vertexCount;
    // Flat arrays with key frames outermost: vertex i of key frame k sits at k × count + i, so 10
    // key frames of 500 vertices take 5,000 entries each.
    md2.positions.resize(md2.keyFrames * count);
    md2.normals.resize(md2.keyFrames * count);
    md2.boxes.resize(md2.keyFrames);
    for (irr::u32 k = 0; k < md2.keyFrames; ++k) {
        const irr::s32 frame = static_cast<irr::s32>(k << 2);
        mesh->getMesh(frame, 255, frame, frame);
        // After the call, the buffer's vertices hold this key frame's pose; they are copied out
        // before the next getMesh call changes them.
        const auto* vertices = static_cast<const irr::video::S3DVertex*>(buffer->getVertices());
        for (std::size_t i = 0; i < count; ++i) {
            md2.positions[k * count + i] = vertices[i].Pos;
            md2.normals[k * count + i] = vertices[i].Normal;
        }
        md2.boxes[k] = buffer->getBoundingBox();
    }
    md2.animations.clear();
    for (irr::s32 i = 0; i < mesh->getAnimationCount(); ++i) {
        SMd2AnimationAnswer animation;
        const irr::c8* name = mesh->getAnimationName(i);
        // A null name is kept as an empty one; getFrameLoop then fills begin, end and fps for that
        // name.
        animation.name = name ? name : "";
        mesh->getFrameLoop(animation.name.c_str(), animation.begin, animation.end, animation.fps);
        md2.animations.push_back(std::move(animation));
    }
    mesh->getMesh(0);  // back to the pose the loader left
    return true;
}

void EncodeMd2(const SMd2Answer& md2, CAnswerWriter& writer) {
    // Written in the order DecodeMd2 reads: the two counts, positions, normals, boxes, then each
    // animation's name, begin, end and fps.
    writer.Put(md2.keyFrames);
    writer.Put(md2.vertexCount);
    PutVectors(md2.positions, writer);
    PutVectors(md2.normals, writer);
    PutBoxes(md2.boxes, writer);
    writer.Put(static_cast<std::uint64_t>(md2.animations.size()));
    for (const SMd2AnimationAnswer& animation : md2.animations) {
        writer.PutString(animation.name);
        writer.Put(animation.begin);
        writer.Put(animation.end);
        writer.Put(animation.fps);
    }
}

bool DecodeMd2(CAnswerReader& reader, SMd2Answer& md2, const SMeshAnswer& answer) {
    // Needs the answer's buffers read first: an MD2 answer must hold exactly one, with standard
    // vertices and 16-bit indices.
    if (answer.buffers.size() != 1) return reader.Fail("an MD2 answer holds other than one buffer");
    const SBufferAnswer& buffer = answer.buffers[0];
    if (buffer.vertexType != irr::video::EVT_STANDARD || buffer.indexType != irr::video::EIT_16BIT)
        return reader.Fail("an MD2 answer's buffer is not of standard vertices and 16-bit indices");
    if (!reader.Get(md2.keyFrames) || !reader.Get(md2.vertexCount)) return false;
    if (md2.keyFrames == 0 || md2.keyFrames > kMaxMd2KeyFrames)
        return reader.Fail("an MD2 answer's count of key frames is out of range");
    // The key frames must cover the buffer's vertices one for one.
    if (md2.vertexCount != buffer.standard.size())
        return reader.Fail("an MD2 answer's key frames and buffer differ in vertices");
    // The product is computed in 64 bits, so it cannot wrap before it caps the reads below.
    const std::uint64_t vertices = static_cast<std::uint64_t>(md2.keyFrames) * md2.vertexCount;
    if (!GetVectors(reader, md2.positions, vertices) || !GetVectors(reader, md2.normals, vertices) ||
        !GetBoxes(reader, md2.boxes, md2.keyFrames))
        return false;
    std::uint64_t animations = 0;
    constexpr std::size_t kAnimationBytes = sizeof(std::uint64_t) + 3 * sizeof(std::int32_t);
    // At most one animation per key frame, each taking at least 8 + 3 × 4 = 20 bytes.
    if (!reader.GetCount(animations, md2.keyFrames, kAnimationBytes)) return false;
    md2.animations.resize(static_cast<std::size_t>(animations));
    // Frame numbers run four to a key frame, as ExtractMd2 takes them: 10 key frames give frames 0
    // to 39, so an animation that ends at 40 fails.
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

irr::scene::IAnimatedMesh* BuildMd2(const SMeshAnswer& answer,
                                    const std::vector<irr::video::SMaterial>& materials,
                                    std::string& reason) {
    const SMd2Answer& md2 = answer.md2;
    const std::size_t vertices = static_cast<std::size_t>(md2.keyFrames) * md2.vertexCount;
    // The sizes are checked again here, with no reader at hand: one buffer, a non-zero number of
    // key frames, and arrays of key frames × vertices.
    if (answer.buffers.size() != 1 || md2.keyFrames == 0 ||
        answer.buffers[0].standard.size() != md2.vertexCount || md2.positions.size() != vertices ||
        md2.normals.size() != vertices || md2.boxes.size() != md2.keyFrames) {
        reason = "the MD2 answer does not hold one buffer and its key frames";
        return nullptr;
    }
    const SBufferAnswer& from = answer.buffers[0];
    auto* buffer = AnsweredBuffer<irr::scene::SMeshBuffer>(from, from.standard, materials);
    return new CAnsweredMd2Mesh(md2, buffer, answer.animationSpeed);
}

// --- Quake 3 models ---

bool ExtractMd3(irr::scene::IAnimatedMeshMD3* mesh, SMeshAnswer& answer, std::string& reason) {
    irr::scene::SMD3Mesh* original = mesh->getOriginalMesh();
    if (!original) {
        reason = "the MD3 model holds no key frames";
        return false;
    }
    // The header's counts are signed. A frame count below one or above the answer's limit is
    // refused before any array is sized by it.
    const irr::s32 frames = original->MD3Header.numFrames;
    const irr::s32 tags = original->MD3Header.numTags;
    if (frames < 1 || static_cast<std::uint32_t>(frames) > kMaxMd3KeyFrames) {
        reason = "the MD3 model's count of key frames is out of range";
        return false;
    }
    // Tested apart from the next check, so that the reason names both the count and the limit.
    if (tags > 0 && static_cast<std::uint64_t>(tags) > kMaxMd3Tags) {
        reason = "the MD3 model has " + std::to_string(tags) + " tags, more than an answer may hold (" +
                 std::to_string(kMaxMd3Tags) + ")";
        return false;
    }
    // The tag list must hold one entry per tag and key frame: 5 key frames of 3 tags need 15
    // entries.
    if (tags < 0 ||
        original->TagList.size() != static_cast<std::uint64_t>(frames) * static_cast<std::uint64_t>(tags)) {
        reason = "the MD3 model's tags do not fill its key frames";
        return false;
    }
    // answer.frameCount must already be set when this is called; DecodeMd3 requires the same
    // equality of a decoded answer.
    if (answer.frameCount != static_cast<std::uint32_t>(frames)) {
        reason = "the MD3 model is interpolated other than as loaded";
        return false;
    }
    // Irrlicht's MD3 mesh never sets its speed (it is what the allocation held): one that
    // is not finite is answered as 0.
    if (!AllFinite(&answer.animationSpeed, 1)) answer.animationSpeed = 0;
    SMd3Answer& md3 = answer.md3;
    md3.keyFrames = static_cast<std::uint32_t>(frames);
    const irr::u32 bufferCount = mesh->getMeshBufferCount();
    if (bufferCount > kMaxAnswerBuffers) {
        reason = "the MD3 model has more buffers than an answer may hold";
        return false;
    }
    if (bufferCount != original->Buffer.size()) {
        reason = "the MD3 model's surfaces and buffers differ";
        return false;
    }
    answer.buffers.assign(bufferCount, SBufferAnswer());
    md3.vertices.assign(bufferCount, {});
    for (irr::u32 i = 0; i < bufferCount; ++i) {
        irr::scene::IMeshBuffer* buffer = mesh->getMeshBuffer(i);
        const irr::scene::SMD3MeshBuffer* surface = original->Buffer[i];
        if (!buffer || !surface || buffer->getVertexType() != irr::video::EVT_2TCOORDS ||
            buffer->getIndexType() != irr::video::EIT_16BIT) {
            reason = "an MD3 model's buffer is not as Irrlicht's loader makes it";
            return false;
        }
        const std::uint64_t count = buffer->getVertexCount();
        // A surface holds the vertices of every key frame: a buffer of 100 vertices over 5 key
        // frames needs 500.
        if (static_cast<std::uint64_t>(surface->Vertices.size()) != count * md3.keyFrames) {
            reason = "an MD3 model's surface and buffer differ in vertices";
            return false;
        }
        if (!ExtractBuffer(buffer, answer, answer.buffers[i], reason)) return false;
        // As Irrlicht's loader leaves its buffers until the first getMesh, also after
        // getMesh calls since: every vertex at the origin without a normal, the box unset.
        for (irr::video::S3DVertex2TCoords& vertex : answer.buffers[i].twoCoords) {
            vertex.Pos.set(0, 0, 0);
            vertex.Normal.set(0, 0, 0);
        }
        answer.buffers[i].box = irr::core::aabbox3df();
        // The packed vertices of all key frames are copied whole, in the surface's order.
        md3.vertices[i].assign(surface->Vertices.const_pointer(),
                               surface->Vertices.const_pointer() + surface->Vertices.size());
    }
    // The mesh's box of its buffers' (SMesh::recalculateBoundingBox).
    answer.box = irr::core::aabbox3df();
    // Every buffer's box was unset above, so with buffers the mesh's box stays unset too; with
    // none, it is reset to the origin.
    if (bufferCount == 0) answer.box.reset(0, 0, 0);
    answer.frameBox = answer.box;
    md3.tagNames.clear();
    for (irr::s32 t = 0; t < tags; ++t) {
        // Names are taken from the first tags entries of the list, one per tag.
        const irr::core::stringc& name = original->TagList[static_cast<irr::u32>(t)].Name;
        if (name.size() > kMaxAnswerNameBytes) {
            reason = "an MD3 model's tag has a name longer than an answer may hold";
            return false;
        }
        md3.tagNames.emplace_back(name.c_str(), name.size());
    }
    md3.tags.resize(original->TagList.size());
    for (irr::u32 i = 0; i < original->TagList.size(); ++i) {
        const irr::scene::SMD3QuaternionTag& tag = original->TagList[i];
        const float position[] = {tag.position.X, tag.position.Y, tag.position.Z};
        // Only the position must be finite; the rotation is taken as it stands, for the reason
        // given in DecodeMd3.
        if (!AllFinite(position, 3)) {
            reason = "an MD3 model's tag is not at a finite position";
            return false;
        }
        md3.tags[i] = {tag.position, tag.rotation};
    }
    return true;
}

void EncodeMd3(const SMd3Answer& md3, CAnswerWriter& writer) {
    writer.Put(md3.keyFrames);
    writer.Put(static_cast<std::uint64_t>(md3.vertices.size()));
    for (const std::vector<irr::scene::SMD3Vertex>& vertices : md3.vertices)
        writer.PutArray(vertices);
    writer.Put(static_cast<std::uint64_t>(md3.tagNames.size()));
    for (const std::string& name : md3.tagNames)
        writer.PutString(name);
    // The tags go as one flat array of seven floats each, in the tag list's order.
    std::vector<float> floats;
    floats.reserve(md3.tags.size() * kMd3TagFloats);
    for (const SMd3TagAnswer& tag : md3.tags) {
        const irr::core::quaternion& r = tag.rotation;
        floats.insert(floats.end(), {tag.position.X, tag.position.Y, tag.position.Z, r.X, r.Y, r.Z, r.W});
    }
    writer.PutArray(floats);
}

bool DecodeMd3(CAnswerReader& reader, SMd3Answer& md3, const SMeshAnswer& answer) {
    for (const SBufferAnswer& buffer : answer.buffers)
        if (buffer.vertexType != irr::video::EVT_2TCOORDS || buffer.indexType != irr::video::EIT_16BIT)
            return reader.Fail("an MD3 answer's buffer is not of lightmap vertices and 16-bit indices");
    // An MD3 answer holds no per-frame data beyond its key frames.
    if (!answer.frames.empty()) return reader.Fail("an MD3 answer holds frames besides its key frames");
    if (!reader.Get(md3.keyFrames)) return false;
    if (md3.keyFrames == 0 || md3.keyFrames > kMaxMd3KeyFrames)
        return reader.Fail("an MD3 answer's count of key frames is out of range");
    if (answer.frameCount != md3.keyFrames)
        return reader.Fail("an MD3 answer's frame count is not its count of key frames");
    std::uint64_t count = 0;
    // One vertex array per buffer, at most kMaxAnswerBuffers of them, each counted as taking at
    // least 8 bytes.
    if (!reader.GetCount(count, kMaxAnswerBuffers, sizeof(std::uint64_t))) return false;
    if (count != answer.buffers.size()) return reader.Fail("an MD3 answer's key frames and buffers differ");
    md3.vertices.assign(static_cast<std::size_t>(count), {});
    for (std::size_t i = 0; i < md3.vertices.size(); ++i) {
        // All of one buffer's key frames together: 5 key frames of a buffer of 100 vertices make
        // 500 packed vertices, and exactly that many are required.
        const std::uint64_t vertices = std::uint64_t{md3.keyFrames} * answer.buffers[i].twoCoords.size();
        if (!reader.GetArray(md3.vertices[i], vertices) ||
            !reader.Charge(kMd3VertexCopies * md3.vertices[i].size() * sizeof(irr::scene::SMD3Vertex)))
            return false;
        if (md3.vertices[i].size() != vertices)
            return reader.Fail("the answer's MD3 key frames miss vertices");
    }
    // The tag count is capped, and the built tags are charged, before any name is read.
    if (!reader.GetCount(count, kMaxMd3Tags, sizeof(std::uint64_t),
                         "the answer holds more MD3 tags than it may") ||
        !reader.Charge(count * kMd3TagBuildBytes))
        return false;
    md3.tagNames.assign(static_cast<std::size_t>(count), {});
    // A name is held by the answer, our mesh and its tag list: the read charges one.
    for (std::string& name : md3.tagNames)
        if (!reader.GetString(name, kMaxAnswerNameBytes) || !reader.Charge(2 * name.size())) return false;
    // 5 key frames of 3 tag names need 15 tags, that is 105 floats.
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

irr::scene::IAnimatedMesh* BuildMd3(const SMeshAnswer& answer,
                                    const std::vector<irr::video::SMaterial>& materials,
                                    std::string& reason) {
    const SMd3Answer& md3 = answer.md3;
    // Checks the sizes again with no reader at hand: a non-zero number of key frames, one vertex
    // array per buffer, one tag per name and key frame, and, below, each buffer with lightmap
    // vertices, 16-bit indices and key frames × vertices.
    bool whole = md3.keyFrames != 0 && md3.vertices.size() == answer.buffers.size() &&
                 md3.tags.size() == std::size_t{md3.keyFrames} * md3.tagNames.size();
    for (std::size_t i = 0; whole && i < answer.buffers.size(); ++i) {
        const SBufferAnswer& from = answer.buffers[i];
        whole = from.vertexType == irr::video::EVT_2TCOORDS && from.indexType == irr::video::EIT_16BIT &&
                md3.vertices[i].size() == std::size_t{md3.keyFrames} * from.twoCoords.size();
    }
    if (!whole) {
        reason = "the MD3 answer does not hold its buffers' key frames and its tags";
        return nullptr;
    }
    auto* mesh = new irr::scene::SMesh;
    for (const SBufferAnswer& from : answer.buffers) {
        auto* buffer = AnsweredBuffer<irr::scene::SMeshBufferLightMap>(from, from.twoCoords, materials);
        mesh->addMeshBuffer(buffer);
        // addMeshBuffer takes its own reference, so dropping the reference that new gave leaves
        // the mesh as the buffer's only owner.
        buffer->drop();
    }
    // The mesh takes the answer's box rather than one recomputed from its buffers.
    mesh->BoundingBox = answer.box;
    return new CAnsweredMd3Mesh(md3, mesh, answer.animationSpeed);
}

// --- Skinned meshes ---

bool ExtractSkin(irr::scene::ISkinnedMesh* mesh, SMeshAnswer& answer, std::string& reason) {
    answer.meshType = irr::scene::EAMT_SKINNED;
    answer.frameCount = mesh->getFrameCount();
    answer.animationSpeed = mesh->getAnimationSpeed();
    answer.box = mesh->getBoundingBox();
    // The buffers in their static pose, should anything have animated the mesh since its
    // load: turning hardware skinning on puts every weighted vertex back where it was.
    mesh->setHardwareSkinning(true);
    mesh->setHardwareSkinning(false);
    const irr::core::array<irr::scene::SSkinMeshBuffer*>& buffers = mesh->getMeshBuffers();
    if (buffers.size() > kMaxAnswerBuffers) {
        reason = "the mesh has more buffers than an answer may hold";
        return false;
    }
    answer.buffers.clear();
    for (irr::u32 i = 0; i < buffers.size(); ++i) {
        // Each box is recomputed from the static pose just restored before the buffer is taken.
        buffers[i]->recalculateBoundingBox();
        SBufferAnswer buffer;
        if (!ExtractBuffer(buffers[i], answer, buffer, reason)) return false;
        buffer.transformation = buffers[i]->Transformation;
        answer.buffers.push_back(std::move(buffer));
    }
    const irr::core::array<SJoint*>& joints = mesh->getAllJoints();
    if (joints.size() > kMaxSkinJoints) {
        reason = "the mesh has " + std::to_string(joints.size()) + " joints, more than an answer may hold (" +
                 std::to_string(kMaxSkinJoints) + ")";
        return false;
    }
    // Maps each joint pointer to its place in getAllJoints, so that children can be written as
    // indices.
    std::unordered_map<const SJoint*, std::int32_t> indexOf;
    for (irr::u32 i = 0; i < joints.size(); ++i)
        indexOf.emplace(joints[i], static_cast<std::int32_t>(i));
    answer.skin.joints.assign(joints.size(), SJointAnswer());
    for (irr::u32 i = 0; i < joints.size(); ++i)
        if (!ExtractJoint(*joints[i], indexOf, answer.skin.joints[i], reason)) return false;
    return true;
}

void EncodeSkin(const SSkinAnswer& skin, CAnswerWriter& writer) {
    writer.Put(static_cast<std::uint64_t>(skin.joints.size()));
    for (const SJointAnswer& joint : skin.joints)
        EncodeJoint(joint, writer);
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
    // Each joint is checked against the full count, so children may name joints decoded later;
    // shared children and cycles are caught only by CheckJointTrees, once every joint has been
    // read.
    for (SJointAnswer& joint : skin.joints)
        if (!DecodeJoint(reader, joint, count, answer)) return false;
    return CheckJointTrees(reader, skin.joints);
}

irr::scene::IAnimatedMesh* BuildSkin(irr::scene::ISceneManager* sceneManager, SMeshAnswer& answer,
                                     const std::vector<irr::video::SMaterial>& materials,
                                     std::string& reason) {
    for (const SBufferAnswer& buffer : answer.buffers) {
        if (buffer.indexType != irr::video::EIT_16BIT) {
            reason = "a skinned mesh's buffer has other than 16-bit indices";
            return nullptr;
        }
    }
    // The caller holds the reference that createSkinnedMesh returns.
    irr::scene::ISkinnedMesh* mesh = sceneManager->createSkinnedMesh();
    for (SBufferAnswer& buffer : answer.buffers)
        FillSkinBuffer(buffer, MaterialOf(buffer, materials), *mesh->addMeshBuffer());
    std::vector<SJoint*> joints;
    for (const SJointAnswer& from : answer.skin.joints) {
        // Added without a parent. The links are made in the second loop, once every joint exists,
        // since a child may come later in the answer than its parent.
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
    // Runs after finalize(), so the keys, strengths and inverse matrices it changed are put back
    // as the answer held them.
    RestoreFinalState(answer.skin, *mesh);
    return mesh;
}

}  // namespace kove
