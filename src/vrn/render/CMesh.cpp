/*
 * Turns imported mesh records into render primitives. Import copies nodes, sub-meshes and
 * materials and checks them. It then renumbers materials so sharable ones sit together, sorts
 * faces by material, splits each sub-mesh's faces into blocks with block-local vertex numbers,
 * loads the textures, and creates one vertex and one 16-bit index sub-buffer, plus a render
 * bucket, per block. AllocateResources later allocates those buffers and fills them from the block
 * data, and only then may Render pass draw calls to the buckets. The triangle and vertex
 * enumerations walk the rewritten records through cursors that Unload resets.
 */
#include "vrn/render/CMesh.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <numeric>

#include "vrn/common/CFatalException.h"
#include "vrn/common/CLog.h"
#include "vrn/common/ResultCodes.h"
#include "vrn/render/CRenderBucket.h"
#include "vrn/render/IBuffer.h"
#include "vrn/render/IBufferManager.h"
#include "vrn/render/IImportMesh.h"
#include "vrn/render/IRenderDevice.h"
#include "vrn/render/IRenderManager.h"
#include "vrn/render/ITexture.h"
#include "vrn/render/ITextureManager.h"
#include "vrn/render/ITextureSurface.h"

namespace vrn {

namespace {

// Marks a vertex that the current block has not yet numbered.
constexpr uint32_t kUnset = 0xFFFFFFFFu;
// Number of texture slots in a material, so stage loops stay inside the array.
constexpr unsigned kMaxMaterialTextures = sizeof(SMaterial::textures) / sizeof(SMaterial::textures[0]);

// Texture entries of a material in use.
unsigned UsedStages(const SMaterial& material) {
    // numStages is clamped to the array size, so loops using this never index past textures.
    return std::min(material.state.numStages(), kMaxMaterialTextures);
}

bool SameRGB(const float* a, const float* b) {
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

// Materials that may share a draw state: equal render states, and the colours
// and power that state makes use of exactly equal (a colour's alpha in mode 2).
bool Sharable(const SMaterial& a, const SMaterial& b) {
    if (!(a.state == b.state)) return false;
    const SRenderState& s = a.state;
    if (s.diffuseMode() != 0) {
        if (!SameRGB(a.diffuse, b.diffuse)) return false;
        if (s.diffuseMode() == 2 && !(a.diffuse[3] == b.diffuse[3])) return false;
    }
    if (s.specularMode() != 0) {
        if (!SameRGB(a.specular, b.specular)) return false;
        if (s.specularMode() == 2 && !(a.specular[3] == b.specular[3])) return false;
    }
    // Power only counts when the state lights and uses a specular power.
    if (s.lighting() && s.specularPower() && !(a.power == b.power)) return false;
    return true;
}

// Unlocks a buffer on a failure path without hiding the failure in flight.
void UnlockQuietly(IBuffer* buffer) noexcept {
    // Any exception from Unlock is swallowed so that the caller's rethrow carries the original
    // failure.
    try {
        buffer->Unlock();
    } catch (...) {
    }
}

// Type 0 writes three indices for the first face and one per later face, so 4 faces need 6; any
// other type takes 3 per face, so 12.
unsigned IndexCount(int primitiveType, uint32_t numFaces) {
    return primitiveType == 0 ? numFaces + 2 : numFaces * 3;
}

// The position at the start of a vertex.
CVector3 ReadPosition(const unsigned char* vertex) {
    float xyz[3];
    // memcpy reads the floats without relying on the vertex bytes being aligned; CheckRecords
    // guarantees the layout starts with a float3 position.
    std::memcpy(xyz, vertex, sizeof xyz);
    return CVector3(xyz[0], xyz[1], xyz[2]);
}

// One unsigned short per element, matching the uint16_t values FillPrimitive writes.
const std::vector<SMeshDataType> kIndexLayout = {SMeshDataType(kTypeUShort1, kUsageIndex)};

}  // namespace

// The managers are checked (and a failure named) by the constructor delegated to.
CMesh::CMesh(IRenderDevice* device, const SResourceSpec* spec)
    : CMesh(device ? device->GetBufferManager() : nullptr, device ? device->GetTextureManager() : nullptr,
            device ? device->GetRenderManager() : nullptr, spec) {}

// The function-try-block routes a raise from the body or the base through the shared handlers.
CMesh::CMesh(IBufferManager* buffers, ITextureManager* textures, IRenderManager* renderer,
             const SResourceSpec* spec) try
    : CResource(spec), bufferManager_(buffers), textureManager_(textures), renderManager_(renderer) {
    if (!buffers || !textures || !renderer) VRN_RAISE("Invalid parameter");
}
VRN_CATCH_HANDLERS("vrn::CMesh::CMesh")

CMesh::~CMesh() {
    // Each release has its own guard, so a failure in ReleaseImport does not skip Unload; textures
    // are reached through materials_, so they must go before Unload clears it.
    VRN_TRY
        ReleaseImport();
    VRN_DTOR_CATCH("vrn::CMesh::~CMesh")
    VRN_TRY
        Unload();
    VRN_DTOR_CATCH("vrn::CMesh::~CMesh")
}

// --- building ----------------------------------------------------------------------

int CMesh::Import(IImportMesh* importer) {
    VRN_TRY
        if (!importer || !importer->IsImported()) return result::kBadData;
        // What an earlier import made goes before the records it was made from.
        ReleaseImport();
        try {
            // Failures up to here leave no textures or buffers, so Unload alone suffices.
            int r = ImportRecords(importer);
            if (r == 0) r = Clean();
            if (r != 0) {
                Unload();
                return r;
            }
            // These steps run in this order: the blocks rely on faces sorted by renumbered
            // material, and the primitives rely on the blocks and the loaded textures.
            GroupSharableFaces();
            CreateFaceBlocks();
            r = CreateMaterialTextures();
            if (r == 0) r = CreatePrimitives();
            if (r != 0) {
                ReleaseImport();
                Unload();
                return r;
            }
        } catch (...) {
            try {
                // A failure while releasing is dropped so that Unload still runs and the original
                // exception propagates.
                ReleaseImport();
            } catch (...) {
            }
            Unload();
            throw;
        }
        loaded_ = true;
        return 0;
    VRN_CATCH("vrn::CMesh::Import")
}

void CMesh::ReleaseImport() {
    VRN_TRY
        loaded_ = false;
        // Clearing allocated_ makes a later AllocateResources fill the new buffers again.
        allocated_ = false;
        ReleaseMaterialTextures();
        // The primitives name buffers that are going: they go with them.
        primitives_.clear();
        while (!buffers_.empty()) {
            // Each pointer leaves the list before it is released, in reverse creation order, so a
            // failure part way does not leave it to be released a second time.
            IBuffer* buffer = buffers_.back();
            buffers_.pop_back();
            bufferManager_->ReleaseBuffer(buffer);
        }
    VRN_CATCH("vrn::CMesh::ReleaseImport")
}

int CMesh::ImportRecords(IImportMesh* importer) {
    VRN_TRY
        Unload();
        const int numNodes = importer->GetNumNodes();
        const int numSubMeshes = importer->GetNumSubMeshes();
        const int numMaterials = importer->GetNumMaterials();
        // Negative counts from the importer are refused before they reach resize.
        if (numNodes < 0 || numSubMeshes < 0 || numMaterials < 0) return result::kBadData;
        nodes_.resize(static_cast<size_t>(numNodes));
        for (unsigned i = 0; i < nodes_.size(); ++i)
            importer->GetNode(i, nodes_[i]);
        subMeshes_.resize(static_cast<size_t>(numSubMeshes));
        for (unsigned i = 0; i < subMeshes_.size(); ++i) {
            const int r = importer->GetSubMesh(i, subMeshes_[i]);
            if (r != 0) return r;
        }
        materials_.resize(static_cast<size_t>(numMaterials));
        for (unsigned i = 0; i < materials_.size(); ++i)
            importer->GetMaterial(i, materials_[i]);
        // Every record is checked before any later step indexes with its values.
        return CheckRecords();
    VRN_CATCH("vrn::CMesh::ImportRecords")
}

int CMesh::CheckRecords() const {
    VRN_TRY
        // Nodes come parents first: the root is its own parent, every other node's
        // parent has a smaller index.
        for (size_t i = 0; i < nodes_.size(); ++i) {
            const int parent = nodes_[i].parent;
            // Example: parents {0, 0, 1} pass, while {0, 2, ...} fails because node 1 names a
            // later node.
            if (i == 0 ? parent != 0 : (parent < 0 || static_cast<size_t>(parent) >= i))
                return result::kBadData;
        }
        for (const SMaterial& m : materials_)
            if (m.state.numStages() > kMaxRenderTextures) return result::kBadData;
        for (const SSubMesh& s : subMeshes_) {
            if (s.node >= nodes_.size()) return result::kBadData;
            // Positions lead every vertex: the enumerations read them there.
            if (s.layout.empty() || !(s.layout[0] == SMeshDataType(kTypeFloat3, kUsagePosition)))
                return result::kBadData;
            if (s.primitiveType != 0 && s.primitiveType != 1) return result::kBadData;
            // Every later step indexes vertexData with face indices that are checked on the
            // following lines.
            if (s.numVertices != 0 && !s.vertexData) return result::kBadData;
            for (const SMeshFace& f : s.faces) {
                if (f.material >= materials_.size()) return result::kBadData;
                for (const uint32_t v : f.index)
                    if (v >= s.numVertices) return result::kBadData;
            }
        }
        return 0;
    VRN_CATCH("vrn::CMesh::CheckRecords")
}

void CMesh::Unload() {
    VRN_TRY
        nodes_.clear();
        subMeshes_.clear();  // each record frees its vertex bytes
        materials_.clear();
        primitives_.clear();
        // The enumeration cursors refer to the records just cleared, so they restart at zero.
        triSubMesh_ = triBlock_ = vertSubMesh_ = 0;
        triFace_ = vertIndex_ = 0;
    VRN_CATCH("vrn::CMesh::Unload")
}

void CMesh::Load(const std::string&) {
    VRN_TRY
        VRN_RAISE("Function unimplemented");
    VRN_CATCH("vrn::CMesh::Load")
}

void CMesh::Save(const std::string&) {
    VRN_TRY
        VRN_RAISE("Function unimplemented");
    VRN_CATCH("vrn::CMesh::Save")
}

void CMesh::GroupSharableFaces() {
    VRN_TRY
        // Each material joins the group of the first earlier one it can share with.
        const size_t n = materials_.size();
        // Example: four materials where only material 2 shares with 0 give groups {0, 1, 0, 2},
        // order {0, 2, 1, 3}, and new indices 0→0, 2→1, 1→2, 3→3.
        std::vector<unsigned> group(n);
        unsigned numGroups = 0;
        for (size_t i = 0; i < n; ++i) {
            group[i] = numGroups;
            for (size_t j = 0; j < i; ++j)
                if (Sharable(materials_[j], materials_[i])) {
                    group[i] = group[j];
                    break;
                }
            // A material that joined an earlier group has a group number below numGroups, so only
            // new groups raise the count.
            if (group[i] == numGroups) ++numGroups;
        }
        // Groups in order of first appearance, each keeping its materials' order.
        std::vector<uint32_t> order(n);
        std::iota(order.begin(), order.end(), 0u);
        std::stable_sort(order.begin(), order.end(),
                         [&](uint32_t a, uint32_t b) { return group[a] < group[b]; });
        std::vector<uint32_t> newIndex(n);
        std::vector<SMaterial> reordered(n);
        for (size_t i = 0; i < n; ++i) {
            newIndex[order[i]] = static_cast<uint32_t>(i);
            reordered[i] = std::move(materials_[order[i]]);
        }
        materials_.swap(reordered);

        for (SSubMesh& s : subMeshes_) {
            for (SMeshFace& f : s.faces)
                f.material = newIndex[f.material];
            // stable_sort keeps the import order of faces within a material, so faces of one draw
            // state become contiguous.
            std::stable_sort(s.faces.begin(), s.faces.end(),
                             [](const SMeshFace& a, const SMeshFace& b) { return a.material < b.material; });
        }
    VRN_CATCH("vrn::CMesh::GroupSharableFaces")
}

void CMesh::CreateFaceBlocks() {
    VRN_TRY
        for (SSubMesh& s : subMeshes_) {
            // An empty face list raises, so every sub-mesh yields at least one block.
            if (s.faces.empty()) VRN_RAISE("Empty face list");
            const size_t stride = static_cast<size_t>(MeshDataStructSize(s.layout));
            // Block-local number of each vertex in the current block, kUnset when
            // the block does not use it yet; `used` lists the ones to reset.
            std::vector<uint32_t> local(s.numVertices, kUnset);
            std::vector<uint32_t> used;
            std::vector<unsigned char> bytes;
            s.blocks.clear();
            uint32_t total = 0;  // vertices in the blocks before the current one
            for (size_t f = 0; f < s.faces.size(); ++f) {
                SMeshFace& face = s.faces[f];
                uint32_t fresh = 0;  // corners new to the current block
                // A corner counts as fresh when neither the block nor an earlier corner of the
                // same face uses it, so a repeated corner is counted once.
                for (int k = 0; k < 3; ++k) {
                    const uint32_t v = face.index[k];
                    bool seen = local[v] != kUnset;
                    for (int j = 0; j < k; ++j)
                        seen = seen || face.index[j] == v;
                    if (!seen) ++fresh;
                }
                // A new block starts when the material changes or the fresh corners would exceed
                // kMaxBlockVertices; if the limit were 4, faces (0,1,2) then (2,3,4) would split,
                // and vertex 2 would be copied into both blocks.
                if (s.blocks.empty() || face.material != s.blocks.back().material ||
                    s.blocks.back().numVertices + fresh > kMaxBlockVertices) {
                    if (!s.blocks.empty()) total += s.blocks.back().numVertices;
                    for (const uint32_t v : used)
                        local[v] = kUnset;
                    used.clear();
                    SMeshFaceBlock block;
                    block.material = face.material;
                    block.firstFace = static_cast<uint32_t>(f);
                    // firstVertex counts vertices in the earlier blocks, which is where this
                    // block's copies begin in the new vertex data.
                    block.firstVertex = total;
                    s.blocks.push_back(block);
                }
                SMeshFaceBlock& block = s.blocks.back();
                for (int k = 0; k < 3; ++k) {
                    const uint32_t v = face.index[k];
                    if (local[v] == kUnset) {
                        local[v] = block.numVertices++;
                        used.push_back(v);
                        const unsigned char* from = s.vertexData.get() + size_t(v) * stride;
                        bytes.insert(bytes.end(), from, from + stride);
                    }
                    // Face indices become block-local from here on, which is why FillPrimitive and
                    // GetTriangle add the block's firstVertex.
                    face.index[k] = local[v];
                }
                ++block.numFaces;
            }
            const size_t count = bytes.size() / (stride != 0 ? stride : 1);
            std::unique_ptr<unsigned char[]> data(new unsigned char[bytes.empty() ? 1 : bytes.size()]);
            if (!bytes.empty()) std::memcpy(data.get(), bytes.data(), bytes.size());
            // The new vertex data holds each block's vertices in block order, duplicates included,
            // and numVertices now counts them.
            s.vertexData = std::move(data);
            s.numVertices = static_cast<unsigned>(count);
        }
    VRN_CATCH("vrn::CMesh::CreateFaceBlocks")
}

int CMesh::CreateMaterialTextures() {
    VRN_TRY
        ReleaseMaterialTextures();
        for (SMaterial& m : materials_)
            for (unsigned i = 0; i < UsedStages(m); ++i) {
                SMaterialTexture& t = m.textures[i];
                // Textures are created in the mesh's group, so the group calls on the texture
                // manager cover them.
                const int r = textureManager_->CreateTexture(0, t.textureFile, GetGroup(), &t.texture);
                if (!FormatAccepted(r)) {
                    // The failed slot is cleared so that the release pass below skips it, then
                    // every texture created so far is released and the code returned.
                    t.texture = nullptr;
                    std::cout << "Can't find/load texture: " << t.textureFile << std::endl;
                    gLog.Print(("Can't find/load texture: " + t.textureFile + "\n").c_str());
                    ReleaseMaterialTextures();
                    return r;
                }
            }
        return 0;
    VRN_CATCH("vrn::CMesh::CreateMaterialTextures")
}

void CMesh::ReleaseMaterialTextures() {
    VRN_TRY
        for (SMaterial& m : materials_)
            for (unsigned i = 0; i < UsedStages(m); ++i) {
                SMaterialTexture& t = m.textures[i];
                if (!t.texture) continue;
                ITexture* texture = t.texture;
                // The slot is cleared before the release so that a repeated call never releases
                // the same texture twice.
                t.texture = nullptr;
                textureManager_->ReleaseTexture(texture);
            }
    VRN_CATCH("vrn::CMesh::ReleaseMaterialTextures")
}

int CMesh::CreatePrimitives() {
    VRN_TRY
        primitives_.clear();
        for (const SSubMesh& s : subMeshes_)
            for (const SMeshFaceBlock& block : s.blocks) {
                const SMaterial& material = materials_[block.material];
                SPrimitive p;
                std::memset(&p.data, 0, sizeof p.data);
                p.material = block.material;
                // Every stage up to numStages must have a texture by now; a missing one raises.
                p.data.numTextures = material.state.numStages();
                for (unsigned i = 0; i < p.data.numTextures; ++i) {
                    ITexture* texture = material.textures[i].texture;
                    if (!texture) VRN_RAISE("Invalid data");
                    p.data.textures[i] = texture->GetSurface();
                }
                const unsigned numIndices = IndexCount(s.primitiveType, block.numFaces);
                IBuffer* vertices = nullptr;
                IBuffer* indices = nullptr;
                // Room is reserved first so that push_back cannot throw after a buffer exists and
                // lose the only record of it for ReleaseImport.
                buffers_.reserve(buffers_.size() + 2);
                int r = bufferManager_->CreateBuffer(kWriteOnly, s.layout, block.numVertices, GetGroup(),
                                                     &vertices);
                // Buffers created before a failure stay in buffers_, and Import releases them
                // through ReleaseImport.
                if (r != 0) return r;
                buffers_.push_back(vertices);
                r = bufferManager_->CreateBuffer(kWriteOnly, kIndexLayout, numIndices, GetGroup(), &indices);
                if (r != 0) return r;
                buffers_.push_back(indices);
                p.data.numStreams = 2;
                p.data.streams[0] = vertices;
                p.data.streams[1] = indices;

                std::memset(&p.drawCall, 0, sizeof p.drawCall);
                p.drawCall.type = s.primitiveType;
                // Base vertex and start index are the sub-buffers' offsets within their roots, so
                // the draw addresses the shared root buffers directly.
                p.drawCall.baseVertex = static_cast<int>(vertices->GetRootOffset());
                p.drawCall.minIndex = 0;
                p.drawCall.numVertices = block.numVertices;
                p.drawCall.startIndex = indices->GetRootOffset();
                p.drawCall.indexOffset = 0;
                p.drawCall.numIndices = numIndices;
                p.drawCall.node = s.node;
                p.drawCall.reserved = 1;

                CRenderBucket* bucket = nullptr;
                r = renderManager_->GetRenderBucket(material.state, p.data, &bucket);
                if (r != 0) return r;
                p.buckets.push_back(bucket);
                primitives_.push_back(std::move(p));
            }
        return 0;
    VRN_CATCH("vrn::CMesh::CreatePrimitives")
}

// --- GPU data ----------------------------------------------------------------------

int CMesh::AllocateResources() {
    VRN_TRY
        if (allocated_) return 0;
        for (const SPrimitive& p : primitives_) {
            for (unsigned i = 0; i < p.data.numStreams; ++i)
                if (!p.data.streams[i]->IsAllocated()) {
                    const int r = p.data.streams[i]->AllocateResources();
                    if (r != 0) return r;
                }
            for (unsigned i = 0; i < p.data.numTextures; ++i)
                if (!p.data.textures[i]->IsAllocated()) {
                    const int r = p.data.textures[i]->AllocateResources();
                    if (r != 0) return r;
                }
        }
        // Primitives were made sub-mesh by sub-mesh and block by block, so the same walk pairs
        // each block with its primitive.
        size_t next = 0;
        for (const SSubMesh& s : subMeshes_)
            for (const SMeshFaceBlock& block : s.blocks) {
                if (next >= primitives_.size()) VRN_RAISE("Data structure error");
                FillPrimitive(s, block, primitives_[next++]);
            }
        allocated_ = true;
        return 0;
    VRN_CATCH("vrn::CMesh::AllocateResources")
}

void CMesh::FillPrimitive(const SSubMesh& s, const SMeshFaceBlock& block, const SPrimitive& p) {
    VRN_TRY
        const SMaterial& material = materials_[block.material];
        // Every texture stage must find its coordinates before anything is locked.
        for (unsigned i = 0; i < UsedStages(material); ++i)
            UVOffset(material, i, s.layout);
        const size_t stride = static_cast<size_t>(MeshDataStructSize(s.layout));
        IBuffer* vertexBuffer = p.data.streams[0];
        IBuffer* indexBuffer = p.data.streams[1];

        auto* vertices = static_cast<unsigned char*>(vertexBuffer->Lock(0, 0));
        if (!vertices) VRN_RAISE("Buffer lock failed");
        uint16_t* indices = nullptr;
        try {
            indices = static_cast<uint16_t*>(indexBuffer->Lock(0, 0));
            if (!indices) VRN_RAISE("Buffer lock failed");
            // The block's vertices start at firstVertex in the rewritten vertex data; UVs are
            // adjusted only in the locked copy, leaving vertexData unchanged.
            std::memcpy(vertices, s.vertexData.get() + size_t(block.firstVertex) * stride,
                        size_t(block.numVertices) * stride);
            AdjustUVs(material, s.layout, block.numVertices, vertices);
            uint16_t* out = indices;
            for (uint32_t f = 0; f < block.numFaces; ++f) {
                const SMeshFace& face = s.faces[block.firstFace + f];
                // Type 0 writes the first face's three indices and then only the third index of
                // each later face: 3 faces write 3 + 1 + 1 = 5 values, the same as IndexCount.
                if (s.primitiveType == 0 && f > 0) {
                    *out++ = static_cast<uint16_t>(face.index[2]);
                    continue;
                }
                for (const uint32_t v : face.index)
                    *out++ = static_cast<uint16_t>(v);
            }
        } catch (...) {
            // Only the buffers actually locked are unlocked before the original exception is
            // rethrown.
            if (indices) UnlockQuietly(indexBuffer);
            UnlockQuietly(vertexBuffer);
            throw;
        }
        indexBuffer->Unlock();
        vertexBuffer->Unlock();
    VRN_CATCH("vrn::CMesh::FillPrimitive")
}

unsigned CMesh::UVOffset(const SMaterial& material, unsigned stage,
                         const std::vector<SMeshDataType>& layout) {
    VRN_TRY
        if (!material.textures[stage].texture) VRN_RAISE("Invalid data");
        // stageArg picks the nth texture-coordinate element: with 1, the result is the summed
        // sizes of every element before the second such element; a layout with too few raises.
        unsigned set = material.state.stages[stage].stageArg();
        unsigned offset = 0;
        for (const SMeshDataType& e : layout) {
            if (e.usage == kUsageTexCoord) {
                if (set == 0) return offset;
                --set;
            }
            offset += static_cast<unsigned>(MeshDataTypeSize(e));
        }
        VRN_RAISE("Invalid data");
    VRN_CATCH("vrn::CMesh::UVOffset")
}

void CMesh::AdjustUVs(const SMaterial& material, const std::vector<SMeshDataType>& layout, unsigned count,
                      unsigned char* vertices) {
    VRN_TRY
        const int stride = MeshDataStructSize(layout);
        for (unsigned i = 0; i < UsedStages(material); ++i) {
            const unsigned offset = UVOffset(material, i, layout);
            // The texture gets the first vertex's coordinates and the stride to step from vertex
            // to vertex.
            material.textures[i].texture->AdjustUVData(reinterpret_cast<float*>(vertices + offset), stride,
                                                       count);
        }
    VRN_CATCH("vrn::CMesh::AdjustUVs")
}

void CMesh::Render(const CMatrix4x4* const* matrices) {
    VRN_TRY
        if (!allocated_) VRN_RAISE("Mesh is not allocated");
        for (const SPrimitive& p : primitives_)
            for (CRenderBucket* bucket : p.buckets)
                bucket->AddPrimitive(matrices, &p.drawCall);
    VRN_CATCH("vrn::CMesh::Render")
}

// --- queries -----------------------------------------------------------------------

const SMeshNode& CMesh::GetNode(unsigned index) {
    VRN_TRY
        if (index >= nodes_.size()) VRN_RAISE("Invalid parameter");
        return nodes_[index];
    VRN_CATCH("vrn::CMesh::GetNode")
}

int CMesh::GetNumTriangles() {
    VRN_TRY
        size_t n = 0;
        for (const SSubMesh& s : subMeshes_)
            n += s.faces.size();
        return static_cast<int>(n);
    VRN_CATCH("vrn::CMesh::GetNumTriangles")
}

int CMesh::GetNumVertices() {
    VRN_TRY
        size_t n = 0;
        for (const SSubMesh& s : subMeshes_)
            n += s.numVertices;
        return static_cast<int>(n);
    VRN_CATCH("vrn::CMesh::GetNumVertices")
}

void CMesh::BeginEnumTriangles() {
    VRN_TRY
        triSubMesh_ = 0;
        triBlock_ = 0;
        triFace_ = 0;
    VRN_CATCH("vrn::CMesh::BeginEnumTriangles")
}

bool CMesh::GetTriangle(CVector3* a, CVector3* b, CVector3* c) {
    VRN_TRY
        while (triSubMesh_ < subMeshes_.size() && triFace_ >= subMeshes_[triSubMesh_].faces.size()) {
            ++triSubMesh_;
            triBlock_ = 0;
            triFace_ = 0;
        }
        if (triSubMesh_ >= subMeshes_.size()) return false;
        const SSubMesh& s = subMeshes_[triSubMesh_];
        // Faces are block-local after CreateFaceBlocks, so the block holding triFace_ supplies the
        // vertex base; with no blocks the base is 0 and the indices are used as imported.
        while (triBlock_ < s.blocks.size() &&
               triFace_ >= s.blocks[triBlock_].firstFace + s.blocks[triBlock_].numFaces)
            ++triBlock_;
        const uint32_t first = triBlock_ < s.blocks.size() ? s.blocks[triBlock_].firstVertex : 0;
        const size_t stride = static_cast<size_t>(MeshDataStructSize(s.layout));
        const SMeshFace& face = s.faces[triFace_++];
        CVector3* out[3] = {a, b, c};
        for (int k = 0; k < 3; ++k)
            if (out[k]) *out[k] = ReadPosition(s.vertexData.get() + (first + face.index[k]) * stride);
        return true;
    VRN_CATCH("vrn::CMesh::GetTriangle")
}

void CMesh::BeginEnumVertices() {
    VRN_TRY
        vertSubMesh_ = 0;
        vertIndex_ = 0;
    VRN_CATCH("vrn::CMesh::BeginEnumVertices")
}

bool CMesh::GetVertex(CVector3* position) {
    VRN_TRY
        while (vertSubMesh_ < subMeshes_.size() && vertIndex_ >= subMeshes_[vertSubMesh_].numVertices) {
            ++vertSubMesh_;
            vertIndex_ = 0;
        }
        if (vertSubMesh_ >= subMeshes_.size()) return false;
        const SSubMesh& s = subMeshes_[vertSubMesh_];
        const size_t stride = static_cast<size_t>(MeshDataStructSize(s.layout));
        if (position) *position = ReadPosition(s.vertexData.get() + size_t(vertIndex_) * stride);
        ++vertIndex_;
        return true;
    VRN_CATCH("vrn::CMesh::GetVertex")
}

}  // namespace vrn
