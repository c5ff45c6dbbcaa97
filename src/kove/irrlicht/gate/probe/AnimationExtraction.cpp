/*
 * Copies the animated parts of meshes Irrlicht loaded into answer structures and writes them as
 * flat number arrays. Each Extract function checks the mesh against the answer's limits and
 * against its own consistency. It fills the answer, or sets a reason and returns false. Each
 * Encode function writes the matching part through CAnswerWriter in a fixed order that the reader
 * must follow field for field. MD2 extraction drives the mesh through getMesh to sample each key
 * frame and then returns it to frame 0. MD3 extraction reads the original key-frame data and
 * relies on the frame count and speed already in the answer. Skin extraction turns joint pointers
 * into list indices.
 */
#include "kove/irrlicht/gate/probe/AnimationExtraction.h"

#include <cstring>
#include <unordered_map>
#include <utility>

#include "kove/irrlicht/gate/probe/MeshExtraction.h"

namespace kove {

namespace {

using irr::core::vector3df;
using SJoint = irr::scene::ISkinnedMesh::SJoint;

// Vectors, boxes and keys as plain floats.

void PutVectors(const std::vector<vector3df>& vectors, CAnswerWriter& writer) {
    // Three floats per vector, X then Y then Z, so two vectors become one array of six floats
    // written by a single PutArray.
    std::vector<float> floats;
    floats.reserve(vectors.size() * 3);
    for (const vector3df& v : vectors)
        floats.insert(floats.end(), {v.X, v.Y, v.Z});
    writer.PutArray(floats);
}

// Six floats per box, the minimum edge then the maximum, so the reader takes boxes in groups of
// six.
void PutBoxes(const std::vector<irr::core::aabbox3df>& boxes, CAnswerWriter& writer) {
    std::vector<float> floats;
    floats.reserve(boxes.size() * 6);
    for (const irr::core::aabbox3df& box : boxes)
        floats.insert(floats.end(), {box.MinEdge.X, box.MinEdge.Y, box.MinEdge.Z, box.MaxEdge.X,
                                     box.MaxEdge.Y, box.MaxEdge.Z});
    writer.PutArray(floats);
}

// Keys as rows of floats: the frame, then the value's components.
template <class Key, std::size_t Width, class Flatten>
void PutKeys(const std::vector<Key>& keys, CAnswerWriter& writer, Flatten flatten) {
    // Width only reserves room; how many floats each key adds is up to flatten, and each caller
    // below passes a Width equal to what its lambda appends.
    std::vector<float> floats;
    floats.reserve(keys.size() * Width);
    for (const Key& key : keys)
        flatten(key, floats);
    writer.PutArray(floats);
}

// Replaces child pointers by their positions in the mesh's joint list through indexOf; on failure
// reason is set and out may hold a partly filled joint.
bool ExtractJoint(const SJoint& joint, const std::unordered_map<const SJoint*, std::int32_t>& indexOf,
                  SJointAnswer& out, std::string& reason) {
    out.name = joint.Name.c_str();
    for (irr::u32 i = 0; i < joint.Children.size(); ++i) {
        const auto found = indexOf.find(joint.Children[i]);
        // A child outside getAllJoints has no index to send, so the whole skin is refused rather
        // than sent with a dangling link.
        if (found == indexOf.end()) {
            reason = "a joint's child is not among the mesh's joints";
            return false;
        }
        out.children.push_back(found->second);
    }
    // Attached meshes, keys and weights are copied element by element out of Irrlicht's arrays
    // into the answer's own vectors.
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
    // Weights keep their buffer and vertex numbers as given; they are not checked against the
    // buffers here.
    for (irr::u32 i = 0; i < joint.Weights.size(); ++i) {
        const irr::scene::ISkinnedMesh::SWeight& weight = joint.Weights[i];
        out.weights.push_back({weight.buffer_id, weight.vertex_id, weight.strength});
    }
    return true;
}

// Order the engine reads: name, child indices, attached meshes, local then global-inverse matrix,
// animated pose, position, scale and rotation keys, then weights.
void EncodeJoint(const SJointAnswer& joint, CAnswerWriter& writer) {
    writer.PutString(joint.name);
    writer.PutArray(joint.children);
    writer.PutArray(joint.attachedMeshes);
    PutMatrix(joint.localMatrix, writer);
    PutMatrix(joint.globalInversedMatrix, writer);
    const vector3df& p = joint.animatedPosition;
    const vector3df& s = joint.animatedScale;
    const irr::core::quaternion& r = joint.animatedRotation;
    // Ten floats: position, scale, then the rotation quaternion as X, Y, Z, W.
    const float animated[10] = {p.X, p.Y, p.Z, s.X, s.Y, s.Z, r.X, r.Y, r.Z, r.W};
    writer.PutFloats(animated, 10);
    using irr::scene::ISkinnedMesh;
    // Position and scale keys are rows of four floats, frame then X, Y, Z: two position keys give
    // eight floats.
    PutKeys<ISkinnedMesh::SPositionKey, 4>(joint.positionKeys, writer, [](const auto& key, auto& floats) {
        floats.insert(floats.end(), {key.frame, key.position.X, key.position.Y, key.position.Z});
    });
    PutKeys<ISkinnedMesh::SScaleKey, 4>(joint.scaleKeys, writer, [](const auto& key, auto& floats) {
        floats.insert(floats.end(), {key.frame, key.scale.X, key.scale.Y, key.scale.Z});
    });
    // Rotation keys are rows of five floats, the frame then the quaternion in X, Y, Z, W order.
    PutKeys<ISkinnedMesh::SRotationKey, 5>(joint.rotationKeys, writer, [](const auto& key, auto& floats) {
        const irr::core::quaternion& q = key.rotation;
        floats.insert(floats.end(), {key.frame, q.X, q.Y, q.Z, q.W});
    });
    // Weights mix types, so they go as a count followed by each weight's three fields rather than
    // as one array.
    writer.Put(static_cast<std::uint64_t>(joint.weights.size()));
    for (const SWeightAnswer& weight : joint.weights) {
        writer.Put(weight.buffer);
        writer.Put(weight.vertex);
        writer.Put(weight.strength);
    }
}

}  // namespace

// --- MD2 ---

bool ExtractMd2(irr::scene::IAnimatedMeshMD2* mesh, SMeshAnswer& answer, std::string& reason) {
    // Only buffer 0 is read; an MD2 mesh is answered as one buffer of standard vertices.
    irr::scene::IMeshBuffer* buffer = mesh->getMeshBuffer(0);
    if (!buffer || buffer->getVertexType() != irr::video::EVT_STANDARD) {
        reason = "the MD2 model has no buffer of standard vertices";
        return false;
    }
    SMd2Answer& md2 = answer.md2;
    // Frame numbers carry two low bits between key frames, matching the k << 2 below: a frame
    // count of 40 gives 10 key frames, and any count below 4 gives 0, refused next.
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
    // Texture coordinates, colours, indices and material come from the frame-0 buffer; positions
    // and normals of every key frame are sampled below.
    SBufferAnswer extracted;
    if (!ExtractBuffer(buffer, answer, extracted, reason)) return false;
    answer.buffers.assign(1, std::move(extracted));

    // Each key frame alone: a loop of one frame interpolates it with itself at weight 1,
    // which gives its positions, normals and box exactly (signed zeros too).
    const std::size_t count = md2.vertexCount;
    // Laid out key frame by key frame: with 100 vertices, vertex 5 of key frame 2 is at index 205.
    md2.positions.resize(md2.keyFrames * count);
    md2.normals.resize(md2.keyFrames * count);
    md2.boxes.resize(md2.keyFrames);
    for (irr::u32 k = 0; k < md2.keyFrames; ++k) {
        const irr::s32 frame = static_cast<irr::s32>(k << 2);
        // Start, end and current frame are the same, so the call rewrites the buffer with that key
        // frame alone, which is then read back.
        mesh->getMesh(frame, 255, frame, frame);
        const auto* vertices = static_cast<const irr::video::S3DVertex*>(buffer->getVertices());
        for (std::size_t i = 0; i < count; ++i) {
            md2.positions[k * count + i] = vertices[i].Pos;
            md2.normals[k * count + i] = vertices[i].Normal;
        }
        md2.boxes[k] = buffer->getBoundingBox();
    }
    md2.animations.clear();
    // A null name is kept as empty; getFrameLoop then fills begin, end and fps by that name.
    for (irr::s32 i = 0; i < mesh->getAnimationCount(); ++i) {
        SMd2AnimationAnswer animation;
        const irr::c8* name = mesh->getAnimationName(i);
        animation.name = name ? name : "";
        mesh->getFrameLoop(animation.name.c_str(), animation.begin, animation.end, animation.fps);
        md2.animations.push_back(std::move(animation));
    }
    mesh->getMesh(0);  // back to the pose the loader left
    return true;
}

// The two counts come before the arrays so the reader can split positions and normals per key
// frame; animations follow as a count and each name, begin, end and fps.
void EncodeMd2(const SMd2Answer& md2, CAnswerWriter& writer) {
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

// --- Quake 3 models ---

bool ExtractMd3(irr::scene::IAnimatedMeshMD3* mesh, SMeshAnswer& answer, std::string& reason) {
    // The original mesh holds the file's key frames and tags; without it nothing can be answered.
    irr::scene::SMD3Mesh* original = mesh->getOriginalMesh();
    if (!original) {
        reason = "the MD3 model holds no key frames";
        return false;
    }
    const irr::s32 frames = original->MD3Header.numFrames;
    const irr::s32 tags = original->MD3Header.numTags;
    // Checked while still signed, so a negative count from the header is refused here, as is zero.
    if (frames < 1 || static_cast<std::uint32_t>(frames) > kMaxMd3KeyFrames) {
        reason = "the MD3 model's count of key frames is out of range";
        return false;
    }
    // A negative tag count passes this test and is refused by the next.
    if (tags > 0 && static_cast<std::uint64_t>(tags) > kMaxMd3Tags) {
        reason = "the MD3 model has " + std::to_string(tags) + " tags, more than an answer may hold (" +
                 std::to_string(kMaxMd3Tags) + ")";
        return false;
    }
    // The list must hold exactly one tag per frame and tag: 5 frames with 3 tags need 15 entries;
    // this also keeps the name loop below inside the list.
    if (tags < 0 ||
        original->TagList.size() != static_cast<std::uint64_t>(frames) * static_cast<std::uint64_t>(tags)) {
        reason = "the MD3 model's tags do not fill its key frames";
        return false;
    }
    // This function does not set frameCount; it must already hold the mesh's frame count, and any
    // other value is refused.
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
    // Each buffer is paired with the original surface at the same index, so both counts must
    // agree.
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
        // A surface holds its buffer's vertices for every key frame: 50 vertices and 10 key frames
        // need 500.
        if (static_cast<std::uint64_t>(surface->Vertices.size()) != count * md3.keyFrames) {
            reason = "an MD3 model's surface and buffer differ in vertices";
            return false;
        }
        if (!ExtractBuffer(buffer, answer, answer.buffers[i], reason)) return false;
        // As Irrlicht's loader leaves its buffers until the first getMesh, also after
        // getMesh calls since: every vertex at the origin without a normal, the box unset.
        for (irr::video::S3DVertex2TCoords& vertex : answer.buffers[i].twoCoords) {
            // Cleared after ExtractBuffer copied them, so the answer does not depend on which
            // frame getMesh last produced.
            vertex.Pos.set(0, 0, 0);
            vertex.Normal.set(0, 0, 0);
        }
        answer.buffers[i].box = irr::core::aabbox3df();
        md3.vertices[i].assign(surface->Vertices.const_pointer(),
                               surface->Vertices.const_pointer() + surface->Vertices.size());
    }
    // The mesh's box of its buffers' (SMesh::recalculateBoundingBox).
    answer.box = irr::core::aabbox3df();
    // With no buffers the mesh box is a point at the origin; otherwise it stays the default box,
    // like each buffer's.
    if (bufferCount == 0) answer.box.reset(0, 0, 0);
    answer.frameBox = answer.box;
    md3.tagNames.clear();
    // Names are the first tags entries of the list, which the size check above guarantees exist.
    for (irr::s32 t = 0; t < tags; ++t) {
        const irr::core::stringc& name = original->TagList[static_cast<irr::u32>(t)].Name;
        if (name.size() > kMaxAnswerNameBytes) {
            reason = "an MD3 model's tag has a name longer than an answer may hold";
            return false;
        }
        md3.tagNames.emplace_back(name.c_str(), name.size());
    }
    // All frames-times-tags entries are kept in list order; positions must be finite, rotations
    // are not checked.
    md3.tags.resize(original->TagList.size());
    for (irr::u32 i = 0; i < original->TagList.size(); ++i) {
        const irr::scene::SMD3QuaternionTag& tag = original->TagList[i];
        const float position[] = {tag.position.X, tag.position.Y, tag.position.Z};
        if (!AllFinite(position, 3)) {
            reason = "an MD3 model's tag is not at a finite position";
            return false;
        }
        md3.tags[i] = {tag.position, tag.rotation};
    }
    return true;
}

// Key frames, then per-buffer vertex arrays behind their count, tag names behind theirs, and last
// every tag as seven floats: position, then quaternion X, Y, Z, W.
void EncodeMd3(const SMd3Answer& md3, CAnswerWriter& writer) {
    writer.Put(md3.keyFrames);
    writer.Put(static_cast<std::uint64_t>(md3.vertices.size()));
    for (const std::vector<irr::scene::SMD3Vertex>& vertices : md3.vertices)
        writer.PutArray(vertices);
    writer.Put(static_cast<std::uint64_t>(md3.tagNames.size()));
    for (const std::string& name : md3.tagNames)
        writer.PutString(name);
    std::vector<float> floats;
    floats.reserve(md3.tags.size() * kMd3TagFloats);
    for (const SMd3TagAnswer& tag : md3.tags) {
        const irr::core::quaternion& r = tag.rotation;
        floats.insert(floats.end(), {tag.position.X, tag.position.Y, tag.position.Z, r.X, r.Y, r.Z, r.W});
    }
    writer.PutArray(floats);
}

// --- Skinned meshes ---

bool ExtractSkin(irr::scene::ISkinnedMesh* mesh, SMeshAnswer& answer, std::string& reason) {
    // Unlike ExtractMd3, frame count, speed and box are taken from the mesh here.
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
        // Boxes are recalculated from the restored static vertices before extraction; each
        // buffer's Transformation is carried into the answer.
        buffers[i]->recalculateBoundingBox();
        SBufferAnswer buffer;
        if (!ExtractBuffer(buffers[i], answer, buffer, reason)) return false;
        buffer.transformation = buffers[i]->Transformation;
        answer.buffers.push_back(std::move(buffer));
    }
    const irr::core::array<SJoint*>& joints = mesh->getAllJoints();
    // The count is capped before any joint is copied or indexed.
    if (joints.size() > kMaxSkinJoints) {
        reason = "the mesh has " + std::to_string(joints.size()) + " joints, more than an answer may hold (" +
                 std::to_string(kMaxSkinJoints) + ")";
        return false;
    }
    // Maps each joint's address to its position in getAllJoints; should an address appear twice,
    // emplace keeps its first position.
    std::unordered_map<const SJoint*, std::int32_t> indexOf;
    for (irr::u32 i = 0; i < joints.size(); ++i)
        indexOf.emplace(joints[i], static_cast<std::int32_t>(i));
    // Sized first so each joint is written in place at the same index the map gives it.
    answer.skin.joints.assign(joints.size(), SJointAnswer());
    for (irr::u32 i = 0; i < joints.size(); ++i)
        if (!ExtractJoint(*joints[i], indexOf, answer.skin.joints[i], reason)) return false;
    return true;
}

// A count, then each joint as EncodeJoint writes it.
void EncodeSkin(const SSkinAnswer& skin, CAnswerWriter& writer) {
    writer.Put(static_cast<std::uint64_t>(skin.joints.size()));
    for (const SJointAnswer& joint : skin.joints)
        EncodeJoint(joint, writer);
}

}  // namespace kove
