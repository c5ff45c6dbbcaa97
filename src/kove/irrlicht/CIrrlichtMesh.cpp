/*
 * Holds one grabbed Irrlicht animated mesh and builds models from it; the node layout depends on
 * the mesh type (MD2, BSP level, or any other). The models stay in models_ until RemoveModel or
 * the destructor deletes them. Counts and enumerations read only frame 0. Triangle and vertex
 * enumeration each have their own cursor, which walks the buffers in order and skips those with
 * nothing usable. Begin must come before the Get calls; End leaves the cursor exhausted until the
 * next Begin.
 */
#include "kove/irrlicht/CIrrlichtMesh.h"

#include <cstring>
#include <utility>

#include "kove/MethodWrap.h"
#include "kove/OwnedList.h"
#include "kove/irrlicht/CIrrlichtModel.h"

namespace kove {

using irr::core::vector3df;

namespace {

const char* const kSourceFile = "3dengine\\irrlichtmesh";

// Usable items in a buffer: its vertex count for a vertex walk, and its index count rounded down
// to whole triangles for a triangle walk. Example: 10 indices give 9, so 3 triangles, and the last
// index is ignored. The count is 0 for a null buffer, or one without vertices or indices.
int UsableCount(irr::scene::IMeshBuffer* buffer, bool triangles) {
    if (!buffer || buffer->getVertexCount() == 0 || !buffer->getVertices()) return 0;
    if (!triangles) return static_cast<int>(buffer->getVertexCount());
    if (!buffer->getIndices()) return 0;
    return static_cast<int>(buffer->getIndexCount() / 3 * 3);
}

}  // namespace

CIrrlichtMesh::CIrrlichtMesh(irr::video::IVideoDriver* driver, irr::scene::ISceneManager* sceneManager,
                             irr::scene::IAnimatedMesh* animatedMesh, std::string baseName,
                             std::string folder)
    : driver_(driver),
      sceneManager_(sceneManager),
      animatedMesh_(animatedMesh),
      baseName_(std::move(baseName)),
      folder_(std::move(folder)) {
    // Matched by the drop in the destructor.
    animatedMesh_->grab();
}

CIrrlichtMesh::~CIrrlichtMesh() {
    // The models are deleted while the mesh is still held.
    DeleteAll(models_);
    animatedMesh_->drop();
}

irr::scene::IMesh* CIrrlichtMesh::FrameZero() const {
    // Frame 0 at detail level 255, with no loop range.
    return animatedMesh_->getMesh(0, 255, -1, -1);
}

IModel* CIrrlichtMesh::CreateModel(float x, float y, float z) {
    return CallWrapped("CIrrlichtMesh", "CreateModel", __FILE__, [&] { return MakeModel(x, y, z); });
}

IModel* CIrrlichtMesh::MakeModel(float x, float y, float z) {
    CIrrlichtModel* model = nullptr;
    switch (animatedMesh_->getMeshType()) {
    case irr::scene::EAMT_MD2:
        model = CreateMD2Model(x, y, z);
        break;
    case irr::scene::EAMT_BSP:
        model = CreateLevelModel();
        break;
    default:
        model = CreatePlainModel(x, y, z);
        break;
    }
    // A model that failed to build is never put in models_.
    if (!model) return nullptr;
    // Models are drawn without dynamic lighting until SetLighting(true).
    model->MaterialNode()->setMaterialFlag(irr::video::EMF_LIGHTING, false);
    models_.push_back(model);
    return model;
}

CIrrlichtModel* CIrrlichtMesh::CreateMD2Model(float x, float y, float z) {
    // The empty parent node carries the position. The child node carries the fixed -90 degree turn
    // about Y and the standing animation, so moving the model leaves that turn alone. Example:
    // folder "media\\" and base name "ogre" give the texture "media\\ogre.jpg".
    irr::scene::ISceneNode* positionNode = sceneManager_->addEmptySceneNode(nullptr, -1);
    if (!positionNode) return nullptr;
    positionNode->setPosition(vector3df(x, y, z));
    irr::scene::IAnimatedMeshSceneNode* animated = sceneManager_->addAnimatedMeshSceneNode(
        animatedMesh_, positionNode, -1, vector3df(0, 0, 0), vector3df(0, 0, 0), vector3df(1, 1, 1));
    if (!animated) {
        // The parent node is removed on failure, so no empty node is left in the scene.
        positionNode->remove();
        return nullptr;
    }
    animated->setRotation(vector3df(0.0f, -90.0f, 0.0f));
    animated->setMD2Animation(irr::scene::EMAT_STAND);
    animated->setMaterialTexture(0, LoadIrrlichtTexture(sceneManager_, folder_ + baseName_ + ".jpg"));
    return new CIrrlichtModel(this, driver_, sceneManager_, positionNode, animated, animated, nullptr,
                              folder_);
}

// A level ignores x, y and z. Its octree node is built from frame 0, and only a level with the
// base name "Quake3Level" is moved to the fixed offset.
CIrrlichtModel* CIrrlichtMesh::CreateLevelModel() {
    irr::scene::IMesh* geometry = FrameZero();
    if (!geometry) return nullptr;
    irr::scene::IMeshSceneNode* octree =
        sceneManager_->addOctreeSceneNode(geometry, nullptr, -1, kOctreePolygons);
    if (!octree) return nullptr;
    if (baseName_ == "Quake3Level")
        octree->setPosition(vector3df(kQuake3LevelX, kQuake3LevelY, kQuake3LevelZ));
    irr::scene::ITriangleSelector* selector =
        sceneManager_->createOctreeTriangleSelector(geometry, octree, kOctreePolygons);
    if (selector) {
        octree->setTriangleSelector(selector);
        // Create handed over one reference; the drop releases it once the node holds its own.
        selector->drop();
    }
    return new CIrrlichtModel(this, driver_, sceneManager_, octree, octree, nullptr, selector, folder_);
}

CIrrlichtModel* CIrrlichtMesh::CreatePlainModel(float x, float y, float z) {
    irr::scene::IAnimatedMeshSceneNode* node = sceneManager_->addAnimatedMeshSceneNode(
        animatedMesh_, nullptr, -1, vector3df(0, 0, 0), vector3df(0, 0, 0), vector3df(1, 1, 1));
    if (!node) return nullptr;
    node->setPosition(vector3df(x, y, z));
    return new CIrrlichtModel(this, driver_, sceneManager_, node, node, node, nullptr, folder_);
}

void CIrrlichtMesh::RemoveModel(IModel* model) {
    if (!model) throw CKovException("Attempt to remove null model", kSourceFile, __LINE__);
    // DeleteEntry returning false means the model is not in models_.
    if (!DeleteEntry(models_, model)) throw CKovException("Model not found", kSourceFile, __LINE__);
}

int CIrrlichtMesh::GetNumTriangles() {
    irr::scene::IMesh* mesh = FrameZero();
    if (!mesh) return 0;
    int total = 0;
    for (irr::u32 i = 0; i < mesh->getMeshBufferCount(); ++i)
        total += static_cast<int>(mesh->getMeshBuffer(i)->getIndexCount() / 3);
    return total;
}

int CIrrlichtMesh::GetNumVertices() {
    irr::scene::IMesh* mesh = FrameZero();
    if (!mesh) return 0;
    int total = 0;
    for (irr::u32 i = 0; i < mesh->getMeshBufferCount(); ++i)
        total += static_cast<int>(mesh->getMeshBuffer(i)->getVertexCount());
    return total;
}

void CIrrlichtMesh::Begin(SCursor& cursor, bool triangles) {
    cursor = SCursor{};
    cursor.mesh = FrameZero();
    if (!cursor.mesh) return;
    cursor.bufferCount = static_cast<int>(cursor.mesh->getMeshBufferCount());
    // Set to -1 because FindBuffer increments first, so the search starts at buffer 0. When no
    // buffer is usable, setting bufferNumber to bufferCount marks the cursor exhausted.
    cursor.bufferNumber = -1;
    if (!FindBuffer(cursor, triangles)) cursor.bufferNumber = cursor.bufferCount;
}

bool CIrrlichtMesh::FindBuffer(SCursor& cursor, bool triangles) {
    while (++cursor.bufferNumber < cursor.bufferCount) {
        irr::scene::IMeshBuffer* buffer =
            cursor.mesh->getMeshBuffer(static_cast<irr::u32>(cursor.bufferNumber));
        const int count = UsableCount(buffer, triangles);
        if (count == 0) continue;
        cursor.buffer = buffer;
        cursor.count = count;
        cursor.current = 0;
        // The stride between vertices follows the buffer's vertex type.
        cursor.vertexSize = static_cast<int>(irr::video::getVertexPitchFromType(buffer->getVertexType()));
        return true;
    }
    return false;
}

void CIrrlichtMesh::ReadPosition(const SCursor& cursor, irr::u32 vertex, float* out) {
    // Every vertex type starts with its position; copied, since the pitch need not keep
    // floats aligned.
    const auto* bytes = static_cast<const unsigned char*>(cursor.buffer->getVertices());
    // Example: with a pitch of 36, vertex 2 starts at byte 72.
    std::memcpy(out, bytes + static_cast<size_t>(vertex) * static_cast<size_t>(cursor.vertexSize),
                3 * sizeof(float));
}

void CIrrlichtMesh::BeginEnumTriangles() {
    Begin(triangleCursor_, true);
}

bool CIrrlichtMesh::GetTriangle(float* vertex0, float* vertex1, float* vertex2) {
    SCursor& c = triangleCursor_;
    for (;;) {
        if (c.bufferNumber >= c.bufferCount) return false;
        // When the current buffer is used up, the walk moves to the next usable one. count is a
        // multiple of 3, so current + 2 always stays within it.
        if (c.current >= c.count && !FindBuffer(c, true)) return false;
        irr::u32 corners[3];
        for (int k = 0; k < 3; ++k) {
            const irr::u32 n = static_cast<irr::u32>(c.current + k);
            // getIndices is typed 16-bit whatever the buffer holds.
            const void* indices = c.buffer->getIndices();
            if (c.buffer->getIndexType() == irr::video::EIT_32BIT)
                corners[k] = static_cast<const irr::u32*>(indices)[n];
            else
                corners[k] = static_cast<const irr::u16*>(indices)[n];
        }
        c.current += 3;
        const irr::u32 vertexCount = c.buffer->getVertexCount();
        // A triangle with a corner outside the vertex range is skipped, and the loop tries the
        // next one.
        if (corners[0] >= vertexCount || corners[1] >= vertexCount || corners[2] >= vertexCount) continue;
        ReadPosition(c, corners[0], vertex0);
        ReadPosition(c, corners[1], vertex1);
        ReadPosition(c, corners[2], vertex2);
        return true;
    }
}

void CIrrlichtMesh::EndEnumTriangles() {
    // After End, the Get calls return false until BeginEnumTriangles is called again.
    triangleCursor_.bufferCount = 0;
    triangleCursor_.bufferNumber = 0;
}

void CIrrlichtMesh::BeginEnumVertices() {
    Begin(vertexCursor_, false);
}

bool CIrrlichtMesh::GetVertex(float* position) {
    SCursor& c = vertexCursor_;
    if (c.bufferNumber >= c.bufferCount) return false;
    // Each call returns one vertex; when the buffer runs out, the walk moves to the next buffer
    // with vertices.
    if (c.current >= c.count && !FindBuffer(c, false)) return false;
    ReadPosition(c, static_cast<irr::u32>(c.current), position);
    ++c.current;
    return true;
}

void CIrrlichtMesh::EndEnumVertices() {
    vertexCursor_.bufferCount = 0;
    vertexCursor_.bufferNumber = 0;
}

int CIrrlichtMesh::GetNumNodes() {
    // Sub-nodes are refused for this engine.
    KOVE_REFUSE("Sub-nodes not supported for Irrlicht devices");
}

}  // namespace kove
