/*
 * Imports an X-File into frames, meshes and materials, then hands them out by index as node,
 * sub-mesh and material records. ImportFile checks the file's magic, builds a reader with three
 * template sets, opens an enumerator and sets a byte budget from the file size. It then walks the
 * object tree from a synthetic root frame, appending frames to frames_ and meshes to meshes_. Each
 * data object is locked and read through a bounds-checked cursor. After the walk, polygons are
 * fanned into triangles, vertices are split so each carries one normal, equal materials are merged
 * into materials_ and bones are matched to frames by name. Mesh records are recycled across
 * imports through a mutex-guarded process-wide pool.
 */
#include "vrn/render/dx/CImportXFile.h"

#include "plat/xfile/CXFileReader.h"
#include "vrn/common/CFatalException.h"
#include "vrn/common/CLog.h"
#include "vrn/common/Maths.h"
#include "vrn/common/ResultCodes.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <new>
#include <system_error>
#include <unordered_map>

#include "plat/gfxutil/Image.h"
#include "plat/os/FileSystem.h"
#include "vrn/render/CResourceManager.h"

namespace vrn {

namespace {

using plat::xfile::SGuid;
namespace xf = plat::xfile;

// Shared warning text for malformed data. Fail logs it, and it is logged before each
// CErrorException thrown by the cursor readers.
const char* const kParseError = "Error parsing data objects in X-File";

// ReadXFileLockedArray and Interleave copy each vertex as exactly 12 raw bytes, so CVector3 must
// have no padding.
static_assert(sizeof(CVector3) == 12, "vertices are read as packed float triples");

// Releases a reader object when the scope ends.
template <class T>
struct SHold {
    // The owned reader object, or null. ImportFile and ForEachXFileChild pass &p to functions that
    // fill it in.
    T* p = nullptr;
    SHold() = default;
    explicit SHold(T* object) : p(object) {}
    // Copying is deleted so each object gets exactly one Release from the holder that owns it.
    SHold(const SHold&) = delete;
    SHold& operator=(const SHold&) = delete;
    ~SHold() { Reset(); }
    // Releases early and nulls the pointer, so the later destructor call does nothing. ImportFile
    // uses this to release the enumerator before the reader.
    void Reset() {
        if (p) p->Release();
        p = nullptr;
    }
};

// Logs `text` at warning level `level` and returns `code` (kBadData unless given), so callers can
// write `return Fail(...)` in one step.
int Fail(int level, const char* text, int code = result::kBadData) {
    gLog.Warn(level, text);
    return code;
}

inline uint32_t LoadU32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;  // the data is little-endian, as is every machine this runs on
}

// Outcome of ReadPolygons. Callers map SizeMismatch to its own warning and every other failure to
// kParseError.
enum class EPolygons {
    Ok,
    Truncated,     // the data ends inside the list
    TooSmall,      // a polygon of fewer than three corners
    BadIndex,      // an index at or past the limit
    SizeMismatch,  // a polygon's count differs from the expected one
};

using Face = CImportXFile::SXFileFace;

// Reads `count` polygons, each a DWORD n and n DWORD indices, from [at, end),
// with one bounds check per polygon, and fans each into the triangles
// (i0, i(k-1), ik), k = 2 to n-1, appended to `out`. Every index must be below
// `limit`. `sizes` (when given) receives each polygon's n; `expected` (when
// given) holds the n each polygon must have. With `same`, the triangles are
// compared with it: as long as they are equal nothing is stored, and at the
// first difference the equal ones are copied and storing begins; `out` is left
// empty when every triangle equals same's.
EPolygons ReadPolygons(const uint8_t*& at, const uint8_t* end, uint32_t count, uint32_t limit,
                       std::vector<uint32_t>* sizes, const std::vector<uint32_t>* expected,
                       const std::vector<Face>* same, std::vector<Face>& out) {
    // Counts triangles across all polygons, so it indexes `same` in step with the triangles being
    // produced.
    size_t t = 0;  // triangles so far
    // Without `same` every triangle is stored from the start. With it, storing waits for the first
    // triangle that differs.
    bool storing = same == nullptr;
    for (uint32_t f = 0; f < count; ++f) {
        // Each polygon needs at least its 4-byte corner count before anything else is read.
        if (end - at < 4) return EPolygons::Truncated;
        const uint32_t n = LoadU32(at);
        // The size check comes before the truncation check, so a normal polygon whose count
        // disagrees with the mesh polygon reports SizeMismatch even if the data is also short.
        if (expected && n != (*expected)[f]) return EPolygons::SizeMismatch;
        // Dividing the bytes left, rather than multiplying n by 4, keeps the comparison free of
        // overflow for any 32-bit n.
        if (static_cast<size_t>(end - at - 4) / 4 < n) return EPolygons::Truncated;
        // Only after the bounds check is it known that at least two indices can be loaded below,
        // which n >= 3 guarantees.
        if (n < 3) return EPolygons::TooSmall;
        const uint8_t* index = at + 4;
        const uint32_t first = LoadU32(index);
        uint32_t previous = LoadU32(index + 4);
        // Example: polygon 5: a b c d e yields (a,b,c), (a,c,d), (a,d,e), that is n-2 triangles
        // sharing corner a.
        if (first >= limit || previous >= limit) return EPolygons::BadIndex;
        for (uint32_t k = 2; k < n; ++k, ++t) {
            const uint32_t next = LoadU32(index + 4 * size_t(k));
            if (next >= limit) return EPolygons::BadIndex;
            const Face face{{first, previous, next}};
            previous = next;
            if (!storing) {
                // Triangles are compared byte for byte against `same`'s triangle at the same
                // position. The t bound guards the lookup if this list runs longer than `same`.
                if (t < same->size() && std::memcmp(&(*same)[t], &face, sizeof face) == 0) continue;
                // Every triangle before position t equalled `same`'s, so copying the first t of
                // them recreates what would have been stored.
                out.assign(same->begin(), same->begin() + static_cast<std::ptrdiff_t>(t));
                storing = true;
            }
            out.push_back(face);
        }
        // Only ReadMeshData asks for sizes. ReadNormalData passes the recorded sizes back in as
        // `expected`.
        if (sizes) sizes->push_back(n);
        // The cursor moves past a polygon only once all its indices have been checked. On failure
        // it is left at the start of that polygon.
        at = index + 4 * size_t(n);
    }
    return EPolygons::Ok;
}

}  // namespace

// Floats compare with ==, so a material holding a NaN never equals any material, itself included,
// while 0 and -0 compare equal. MakeGlobalMaterialList relies on both.
bool CImportXFile::SXFileMaterial::operator==(const SXFileMaterial& o) const {
    for (int i = 0; i < 4; ++i)
        if (!(faceColour[i] == o.faceColour[i])) return false;
    for (int i = 0; i < 3; ++i)
        if (!(specular[i] == o.specular[i]) || !(emissive[i] == o.emissive[i])) return false;
    return power == o.power && name == o.name && textureFile == o.textureFile;
}

// The resource manager is used only by GetMaterial, to look up texture images. It may be null, in
// which case HasAlphaFormat returns false.
CImportXFile::CImportXFile(CResourceManager* resourceManager) : resourceManager_(resourceManager) {}

namespace {

// Mesh records of finished imports, their lists emptied but their memory kept,
// for the next import to fill: a large mesh's lists then need no fresh pages.
class CSpareMeshes {
public:
    CSpareMeshes() { meshes_.reserve(kMaxMeshes); }  // Give never allocates

    // Empties the records and keeps those worth keeping, up to kMaxBytes in all.
    void Give(std::vector<CImportXFile::SXFileMesh>& meshes) noexcept {
        // Give and Take can run from imports on different threads, since gSpareMeshes is one
        // object for the whole process.
        std::lock_guard<std::mutex> lock(mutex_);
        for (CImportXFile::SXFileMesh& m : meshes) {
            // Only the vector capacities are weighed. The materials and bones lists are emptied
            // but not counted.
            const size_t bytes = Capacity(m);
            // Example: a mesh whose lists hold 100 KiB is below kMinBytes and is simply dropped. A
            // 1 MiB mesh is kept only while the pool holds at most 63 MiB and fewer than 16
            // meshes.
            if (bytes < kMinBytes || bytes_ + bytes > kMaxBytes || meshes_.size() == kMaxMeshes) continue;
            Empty(m);
            bytes_ += bytes;
            meshes_.push_back(std::move(m));
        }
        // Records that were not kept are destroyed here, freeing their memory. Moved-from records
        // go too.
        meshes.clear();
    }

    // Swaps a kept record, emptied, into `into`, a new record; false when none is kept.
    bool Take(CImportXFile::SXFileMesh& into) noexcept {
        std::lock_guard<std::mutex> lock(mutex_);
        if (meshes_.empty()) return false;
        // bytes_ stays the sum of the kept records' capacities, so the kMaxBytes cap in Give
        // remains accurate.
        bytes_ -= Capacity(meshes_.back());
        // The kept record arrives already emptied by Empty, with its capacity intact. The fresh
        // record swapped out is discarded by pop_back.
        std::swap(into, meshes_.back());
        meshes_.pop_back();
        return true;
    }

private:
    // Thresholds: a mesh must hold at least 256 KiB to be worth keeping, the pool holds at most 64
    // MiB in all, and at most 16 meshes.
    static constexpr size_t kMinBytes = size_t(256) << 10;
    static constexpr size_t kMaxBytes = size_t(64) << 20;
    static constexpr size_t kMaxMeshes = 16;

    template <class T>
    static size_t Bytes(const std::vector<T>& v) {
        return v.capacity() * sizeof(T);
    }
    static size_t Capacity(const CImportXFile::SXFileMesh& m) {
        return Bytes(m.vertices) + Bytes(m.normals) + Bytes(m.uvs) + Bytes(m.colours) + Bytes(m.faces) +
               Bytes(m.faceMaterials) + Bytes(m.faceSizes) + Bytes(m.normalFaces) + Bytes(m.materialMap) +
               Bytes(m.adjacency) + Bytes(m.duplicationIndices);
    }
    // Clears contents without shrinking them, so the capacities survive for the next import to
    // fill.
    static void Empty(CImportXFile::SXFileMesh& m) {
        m.node = 0;
        m.vertices.clear();
        m.normals.clear();
        m.uvs.clear();
        m.colours.clear();
        m.faces.clear();
        m.faceMaterials.clear();
        m.faceSizes.clear();
        m.normalFaces.clear();
        m.materials.clear();
        m.materialMap.clear();
        m.adjacency.clear();
        m.numOriginalVertices = 0;
        m.duplicationIndices.clear();
        m.maxWeightsPerVertex = 0;
        m.maxWeightsPerFace = 0;
        m.bones.clear();
    }

    std::mutex mutex_;
    std::vector<CImportXFile::SXFileMesh> meshes_;
    size_t bytes_ = 0;
};

// A single pool for the process. Every CImportXFile gives and takes through it.
CSpareMeshes gSpareMeshes;

}  // namespace

CImportXFile::~CImportXFile() {
    // Hands this importer's meshes to the spare pool before they would be destroyed.
    ClearLists();
}

void CImportXFile::ClearLists() noexcept {
    // Must run before meshes_ is reused. Give leaves meshes_ empty, whether records were kept or
    // dropped.
    gSpareMeshes.Give(meshes_);
    frames_.clear();
    materials_.clear();
}

bool CImportXFile::IsImported() {
    return imported_;
}

// Counts include the synthetic root frame at index 0, so a successful import reports at least one
// node.
int CImportXFile::GetNumNodes() {
    return static_cast<int>(frames_.size());
}

int CImportXFile::GetNumSubMeshes() {
    return static_cast<int>(meshes_.size());
}

int CImportXFile::GetNumMaterials() {
    return static_cast<int>(materials_.size());
}

bool CImportXFile::IsXFile(const std::string& path, bool* notRegular) {
    std::FILE* f = plat::os::OpenRegularFileStream(path, notRegular);
    if (!f) return false;
    // An X-File starts with the four bytes "xof ". A file shorter than four bytes reads EOF here
    // and fails the comparison.
    const int a = std::fgetc(f), b = std::fgetc(f), c = std::fgetc(f), d = std::fgetc(f);
    std::fclose(f);
    return a == 'x' && b == 'o' && c == 'f' && d == ' ';
}

int CImportXFile::ImportFile(const std::string& path) {
    VRN_TRY
        ClearLists();
        imported_ = false;
        bool notRegular = false;
        if (!IsXFile(path, &notRegular)) {
            // The extra message is printed only when the path exists but is not a regular file.
            if (notRegular) gLog.Print("not a regular file (a FIFO, a device, a socket or a folder)\n");
            return result::kUnreadableFile;
        }

        SHold<Reader> reader;
        // On failure PrepareXFileObject leaves reader.p null, so the holder has nothing to
        // release.
        int r = PrepareXFileObject(&reader.p);
        if (r != 0) return r;
        SHold<Enum> enumerator;
        r = GetXFileEnumerator(path, reader.p, &enumerator.p);
        if (r != 0) return r;
        std::error_code noSize;
        // If the size cannot be read, noSize is set and the budget falls back to the fixed
        // allowance alone.
        const uint64_t fileSize = std::filesystem::file_size(plat::os::NativePath(path), noSize);
        // The budget caps the total bytes locked, names read and children visited, so a small file
        // whose objects reference each other repeatedly cannot make the walk run unbounded.
        budget_ = kBudgetAllowance + kBudgetPerFileByte * (noSize ? 0 : fileSize);
        try {
            r = ParseXFile(enumerator.p);
        } catch (const CErrorException& e) {
            // CErrorException is how the cursor readers and SpendXFileBudget abort the whole walk.
            // Here it becomes an ordinary return code.
            r = e.GetErrorCode();
        } catch (...) {
            // Any other exception also drops the partial lists before it propagates, so no
            // half-built meshes remain.
            ClearLists();
            throw;
        }
        // The enumerator is released before the reader it came from.
        enumerator.Reset();
        reader.Reset();
        if (r == 0) {
            imported_ = true;
            return 0;
        }
        // A failed parse discards whatever frames, meshes and materials were built before the
        // error.
        ClearLists();
        return r;
    VRN_CATCH("vrn::CImportXFile::ImportFile")
}

int CImportXFile::PrepareXFileObject(Reader** reader) {
    VRN_TRY
        *reader = nullptr;
        const xf::XResult h = xf::CreateXFileReader(reader);
        if (xf::Failed(h)) {
            *reader = nullptr;
            // Only a pointer error is raised. Other failures become return codes: out of memory,
            // or reader not created.
            if (h == xf::kErrPointer) VRN_RAISE("Invalid parameter to D3DXFileCreate");
            return h == xf::kErrOutOfMemory ? result::kOutOfMemory : result::kReaderNotCreated;
        }
        struct SSet {
            xf::ETemplateSet set;
            const char* warning;
            int code;
        };
        // Registered in this order. A failure in either of the first two sets reports
        // kReaderNotCreated, and a failure in the extension set reports kBadData.
        const SSet sets[] = {
            {xf::ETemplateSet::Standard, "Error registering RM templates for X-File",
             result::kReaderNotCreated},
            {xf::ETemplateSet::Skinning, "Error registering skinning templates for X-File",
             result::kReaderNotCreated},
            {xf::ETemplateSet::Extension, "Error registering extension templates for X-File",
             result::kBadData},
        };
        for (const SSet& s : sets) {
            const std::string& text = xf::TemplateSetText(s.set);
            const xf::XResult rr = (*reader)->RegisterTemplates(text.data(), text.size());
            if (xf::Failed(rr)) {
                (*reader)->Release();
                *reader = nullptr;
                if (rr == xf::kErrBadValue) VRN_RAISE("Invalid parameter to RegisterTemplates");
                return Fail(1, s.warning, s.code);
            }
        }
        return 0;
    VRN_CATCH("vrn::CImportXFile::PrepareXFileObject")
}

int CImportXFile::GetXFileEnumerator(const std::string& path, Reader* reader, Enum** enumerator) {
    VRN_TRY
        const std::string native = plat::os::NativePath(path);
        const xf::XResult h = reader->CreateEnumObject(native.c_str(), xf::kLoadFromFile, enumerator);
        if (!xf::Failed(h)) return 0;
        *enumerator = nullptr;
        if (h == xf::kErrBadValue) VRN_RAISE("Invalid parameter to CreateEnumObject");
        // On a parse error the reader's own message, when it has one, is printed before returning
        // kBadData.
        if (h == xf::kErrParseError) {
            if (!reader->GetLastError().empty()) gLog.Print((reader->GetLastError() + "\n").c_str());
            return result::kBadData;
        }
        return Fail(1, "Error creating enumerator for X-File", result::kReaderNotCreated);
    VRN_CATCH("vrn::CImportXFile::GetXFileEnumerator")
}

int CImportXFile::ParseXFile(Enum* enumerator) {
    VRN_TRY
        SXFileFrame root;
        root.name = "Root";
        root.localMatrix = kIdentityMatrix;
        root.auxMatrix = kIdentityMatrix;
        frames_.push_back(root);

        const int r = ForEachXFileChild(
            enumerator, [&](Data* child, const SGuid& type) { return ParseXFileFrameChild(child, type, 0); });
        // Materials are merged and bones resolved only after the whole tree is read. Merging needs
        // every mesh, and bone lookup needs every frame name.
        if (r != 0) return r;
        MakeGlobalMaterialList();
        return ProcessBones();
    VRN_CATCH("vrn::CImportXFile::ParseXFile")
}

int CImportXFile::ParseXFileFrameChild(Data* child, const SGuid& type, int frame) {
    VRN_TRY
        if (type == xf::kTidFrame) {
            // The parent's child count is raised before the child is parsed, so it counts the
            // child even if parsing it fails.
            ++frames_[frame].numChildren;
            return ParseXFileFrame(child, frame);
        }
        if (type == xf::kTidFrameTransformMatrix) {
            float m[16];
            // CopyXFileData requires the locked object to be exactly 64 bytes, so a matrix of any
            // other size fails with kParseError.
            size_t size = sizeof m;
            const int r = CopyXFileData(child, m, &size);
            if (r != 0) return r;
            frames_[frame].localMatrix = CMatrix4x4(m, true);
            return 0;
        }
        if (type == xf::kTidMesh) return ParseXFileMesh(child, static_cast<unsigned>(frame));
        // Objects of other types under a frame are skipped silently.
        return 0;
    VRN_CATCH("vrn::CImportXFile::ParseXFileFrameChild")
}

int CImportXFile::ParseXFileFrame(Data* frame, int parent) {
    VRN_TRY
        const int index = static_cast<int>(frames_.size());
        frames_.emplace_back();
        std::string name;
        int r = GetXFileDataName(frame, name);
        if (r != 0) return r;
        // The reference is taken after GetXFileDataName and is used only before the children are
        // walked, which may reallocate frames_.
        SXFileFrame& f = frames_[index];
        f.name = name;
        f.depth = frames_[parent].depth + 1;
        f.parent = parent;
        f.numChildren = 0;
        f.localMatrix = kIdentityMatrix;
        f.auxMatrix = kIdentityMatrix;

        return ForEachXFileChild(
            frame, [&](Data* child, const SGuid& type) { return ParseXFileFrameChild(child, type, index); });
    VRN_CATCH("vrn::CImportXFile::ParseXFileFrame")
}

int CImportXFile::ParseXFileMesh(Data* data, unsigned node) {
    VRN_TRY
        const unsigned mesh = static_cast<unsigned>(meshes_.size());
        // The new record receives a spare record's memory when the pool has one. Otherwise it
        // stays a fresh empty record.
        meshes_.emplace_back();
        gSpareMeshes.Take(meshes_.back());
        meshes_[mesh].node = node;
        // The Mesh object's own data (vertices and polygons) must be read first. The child readers
        // check their counts against it.
        int r = ReadMeshData(data, mesh);
        if (r != 0) return r;

        // Counts SkinWeights children. Each one fills the next bone slot, in file order.
        unsigned bone = 0;
        bool hasMaterialList = false;
        r = ForEachXFileChild(data, [&](Data* child, const SGuid& type) {
            if (type == xf::kTidMeshNormals) return ReadNormalData(child, mesh);
            if (type == xf::kTidMeshTextureCoords) return ReadTextureUVData(child, mesh);
            if (type == xf::kTidMeshVertexColors) return ReadVertexColourData(child, mesh);
            if (type == xf::kTidMeshMaterialList) {
                hasMaterialList = true;
                return ReadMaterialData(child, mesh);
            }
            if (type == xf::kTidVertexDuplicationIndices) return ReadDuplicationData(child, mesh);
            if (type == xf::kTidFaceAdjacency) return ReadAdjacencyData(child, mesh);
            if (type == xf::kTidXSkinMeshHeader) return ReadSkinDefnData(child, mesh);
            // bone++ hands each SkinWeights object the next slot. ReadSkinWeightsData refuses the
            // object if no header came first or if the header's bone count is exceeded.
            if (type == xf::kTidSkinWeights) return ReadSkinWeightsData(child, mesh, bone++);
            gLog.Warn(3, "Unexpected data object type in X-File mesh");
            return 0;
        });
        if (r != 0) return r;
        SXFileMesh& m = meshes_[mesh];
        // Example: a header declaring 3 bones followed by only 2 SkinWeights objects leaves bone
        // at 2, and the mesh is refused.
        if (m.bones.size() != bone) return Fail(2, "Incorrect number of bones in X-File mesh");
        // A plain mesh, with no material list, gets one default material for every triangle.
        if (!hasMaterialList) {
            m.materials.assign(1, SXFileMaterial());
            m.faceMaterials.assign(m.faces.size(), 0);
        }
        // Both lists are per triangle here: faceMaterials is expanded per triangle by
        // ReadMaterialData, and normalFaces is empty or one entry per triangle.
        if (m.faceMaterials.size() != m.faces.size()) return Fail(2, kParseError);
        if (!m.normalFaces.empty() && m.normalFaces.size() != m.faces.size()) return Fail(2, kParseError);
        // Rewrites the faces so that each vertex carries a single normal, then drops the
        // per-polygon lists.
        MatchFaceLists(mesh);
        return 0;
    VRN_CATCH("vrn::CImportXFile::ParseXFileMesh")
}

// --- data readers ----------------------------------------------------------

int CImportXFile::ReadMeshData(Data* data, unsigned mesh) {
    VRN_TRY
        SLockedData locked;
        int r = LockXFileData(data, locked);
        if (r != 0) return r;
        SCursor& c = locked.cursor;
        SXFileMesh& m = meshes_[mesh];

        uint32_t nv = 0;
        // Each read below throws CErrorException when the locked data runs out.
        ReadXFileLockedUInt(c, nv);
        ReadXFileLockedArray(c, nv, m.vertices);

        uint32_t nf = 0;
        ReadXFileLockedUInt(c, nf);
        // Every polygon takes at least 4 bytes, so a face count larger than the remaining data
        // fails before the reserves below can claim memory for it.
        CheckXFileLockedCount(c, nf, 4);
        m.faceSizes.reserve(nf);
        m.faces.reserve(nf);
        // Every polygon index must be below the vertex count nv. faceSizes records each polygon's
        // corner count for the later child readers.
        if (ReadPolygons(c.at, c.end, nf, nv, &m.faceSizes, nullptr, nullptr, m.faces) != EPolygons::Ok)
            return Fail(2, kParseError);
        // Bytes left over after the last polygon mean the object does not match the Mesh layout.
        if (c.at != c.end) return result::kBadData;
        return 0;
    VRN_CATCH("vrn::CImportXFile::ReadMeshData")
}

int CImportXFile::ReadNormalData(Data* data, unsigned mesh) {
    VRN_TRY
        SXFileMesh& m = meshes_[mesh];
        SLockedData locked;
        uint32_t nn = 0;
        // Refused when a normal list was already read. Either the normals or the normal faces
        // being non-empty shows that.
        const int r = LockXFileList(data, !m.normals.empty() || !m.normalFaces.empty(),
                                    "Multiple mesh normal definitions in X-File mesh", locked, &nn);
        if (r != 0) return r;
        SCursor& c = locked.cursor;
        ReadXFileLockedArray(c, nn, m.normals);

        uint32_t nf = 0;
        ReadXFileLockedUInt(c, nf);
        // There must be one normal polygon per mesh polygon. Each must also have the same corner
        // count, which ReadPolygons checks through `expected`.
        if (nf != m.faceSizes.size()) return Fail(2, "Inconsistent number of normal faces in X-File mesh");
        // Normal indices that equal the vertex indices, as most exporters write
        // them, are not stored: normalFaces stays empty.
        const EPolygons read =
            ReadPolygons(c.at, c.end, nf, nn, nullptr, &m.faceSizes, &m.faces, m.normalFaces);
        if (read == EPolygons::SizeMismatch)
            return Fail(2, "Mismatch between face and face normal lists in X-File mesh");
        if (read != EPolygons::Ok) return Fail(2, kParseError);
        return 0;
    VRN_CATCH("vrn::CImportXFile::ReadNormalData")
}

int CImportXFile::ReadTextureUVData(Data* data, unsigned mesh) {
    VRN_TRY
        SXFileMesh& m = meshes_[mesh];
        SLockedData locked;
        uint32_t n = 0;
        const int r = LockXFileList(data, !m.uvs.empty(),
                                    "Multiple texture coordinate definitions in X-File mesh", locked, &n);
        if (r != 0) return r;
        // Exactly one coordinate per vertex is accepted. Any other count is refused before
        // anything is read.
        if (n != m.vertices.size())
            return Fail(2,
                        "Inconsistent number of texture coordinates in X-File mesh (or format unsupported)");
        ReadXFileLockedArray(locked.cursor, n, m.uvs);
        return 0;
    VRN_CATCH("vrn::CImportXFile::ReadTextureUVData")
}

int CImportXFile::ReadVertexColourData(Data* data, unsigned mesh) {
    VRN_TRY
        SXFileMesh& m = meshes_[mesh];
        SLockedData locked;
        uint32_t n = 0;
        const int r = LockXFileList(data, !m.colours.empty(),
                                    "Multiple vertex colour definitions in X-File mesh", locked, &n);
        if (r != 0) return r;
        SCursor& c = locked.cursor;
        // Each entry is a 4-byte vertex index plus a 16-byte colour, which is 20 bytes.
        CheckXFileLockedCount(c, n, 20);
        // One colour per vertex, white where the list gives none, so that every
        // vertex has one whatever the list's count.
        m.colours.assign(m.vertices.size(), SXFileRGBAColour{1.0f, 1.0f, 1.0f, 1.0f});
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t index = 0;
            SXFileRGBAColour colour;
            ReadXFileLockedUInt(c, index);
            ReadXFileLockedData(c, &colour, 16);
            // An index must name an existing vertex. If an index repeats, the later colour wins.
            if (index >= m.colours.size()) return Fail(2, kParseError);
            m.colours[index] = colour;
        }
        return 0;
    VRN_CATCH("vrn::CImportXFile::ReadVertexColourData")
}

int CImportXFile::ReadMaterialData(Data* data, unsigned mesh) {
    VRN_TRY
        if (!meshes_[mesh].materials.empty() || !meshes_[mesh].faceMaterials.empty())
            return Fail(2, "Multiple material lists in X-File mesh");
        size_t children = 0;
        // The number of children is read first, so the declared material count can be checked
        // against it before any materials are allocated.
        int r = GetXFileNumChildren(data, children);
        if (r != 0) return r;

        uint32_t numMaterials = 0;
        {
            SLockedData locked;
            r = LockXFileData(data, locked);
            if (r != 0) return r;
            SCursor& c = locked.cursor;
            SXFileMesh& m = meshes_[mesh];
            uint32_t numIndices = 0;
            ReadXFileLockedUInt(c, numMaterials);
            ReadXFileLockedUInt(c, numIndices);
            // each material must come as a child: refuse a count the children cannot meet
            if (numMaterials > children) return Fail(2, "Incorrect number of materials in X-File mesh");
            m.materials.resize(numMaterials);

            const size_t polygons = m.faceSizes.size();
            // A single index for a mesh with several polygons applies one material to every
            // triangle.
            if (numIndices == 1 && polygons != 1) {
                gLog.Warn(4, "Non-standard single material reference in X-File mesh");
                uint32_t index = 0;
                ReadXFileLockedUInt(c, index);
                if (index >= numMaterials) return Fail(2, kParseError);
                m.faceMaterials.assign(m.faces.size(), index);
            } else {
                // One index per polygon is required. A mesh with exactly one polygon also takes
                // this path.
                if (numIndices != polygons)
                    return Fail(2, "Inconsistent number of face material references in X-File mesh");
                CheckXFileLockedCount(c, numIndices, 4);
                // Sized per triangle: each polygon's index is repeated n-2 times. Example:
                // faceSizes {4, 3} and indices {0, 1} give faceMaterials {0, 0, 1}.
                m.faceMaterials.resize(m.faces.size());
                uint32_t* out = m.faceMaterials.data();
                for (size_t p = 0; p < polygons; ++p) {
                    const uint32_t index = LoadU32(c.at + 4 * p);
                    if (index >= numMaterials) return Fail(2, kParseError);
                    for (uint32_t k = 2; k < m.faceSizes[p]; ++k)
                        *out++ = index;
                }
                // The loop reads with LoadU32 and leaves the cursor alone, so the cursor is
                // advanced past all the indices at once. The count check above covers those bytes.
                c.at += 4 * polygons;
            }
        }

        // Counts the Material children read so far, and serves as the index of the next material
        // slot.
        uint32_t c = 0;
        r = ForEachXFileChild(data, [&](Data* child, const SGuid& type) {
            if (!(type == xf::kTidMaterial)) {
                gLog.Warn(3, "Unexpected data object type in X-File material list");
                return 0;
            }
            if (c >= numMaterials) return Fail(2, "Incorrect number of materials in X-File mesh");
            SXFileMaterial& mat = meshes_[mesh].materials[c];
            if (GetXFileDataName(child, mat.name) != 0) return result::kBadData;
            float values[11];
            size_t size = sizeof values;
            // The colour values are copied only when the object is exactly 44 bytes (eleven
            // floats). Otherwise CopyXFileData fails and the material keeps its default values.
            if (CopyXFileData(child, values, &size) == 0) {
                std::memcpy(mat.faceColour, values, 16);
                mat.power = values[4];
                std::memcpy(mat.specular, values + 5, 12);
                std::memcpy(mat.emissive, values + 8, 12);
            }
            ++c;
            return ForEachXFileChild(child, [&](Data* sub, const SGuid& subType) {
                if (!(subType == xf::kTidTextureFilename)) {
                    gLog.Warn(3, "Unexpected data object type in X-File material");
                    return 0;
                }
                SLockedData locked;
                if (LockXFileData(sub, locked) != 0) return result::kBadData;
                // A material with several TextureFilename children keeps the last name read.
                ReadXFileLockedString(locked.cursor, mat.textureFile);
                return 0;
            });
        });
        if (r != 0) return r;
        // Fewer Material children than the declared count is refused, just as more is refused
        // inside the walk.
        if (c != numMaterials) return Fail(2, "Incorrect number of materials in X-File mesh");
        return 0;
    VRN_CATCH("vrn::CImportXFile::ReadMaterialData")
}

int CImportXFile::ReadDuplicationData(Data* data, unsigned mesh) {
    VRN_TRY
        SXFileMesh& m = meshes_[mesh];
        SLockedData locked;
        uint32_t n = 0;
        const int r = LockXFileList(data, !m.duplicationIndices.empty(),
                                    "Multiple vertex duplication lists in X-File mesh", locked, &n);
        if (r != 0) return r;
        SCursor& c = locked.cursor;
        // The original vertex count comes before the indices and is stored without further checks.
        ReadXFileLockedUInt(c, m.numOriginalVertices);
        // There must be one duplication index per vertex.
        if (n != m.vertices.size())
            return Fail(2, "Inconsistent number of vertices in vertex duplication list in X-File mesh");
        ReadXFileLockedArray(c, n, m.duplicationIndices);
        return 0;
    VRN_CATCH("vrn::CImportXFile::ReadDuplicationData")
}

int CImportXFile::ReadAdjacencyData(Data* data, unsigned mesh) {
    VRN_TRY
        SXFileMesh& m = meshes_[mesh];
        SLockedData locked;
        uint32_t n = 0;
        const int r = LockXFileList(data, !m.adjacency.empty(),
                                    "Multiple face adjacency lists in X-File mesh", locked, &n);
        if (r != 0) return r;
        // The count is not compared with the face count. The list is stored as read.
        ReadXFileLockedArray(locked.cursor, n, m.adjacency);
        return 0;
    VRN_CATCH("vrn::CImportXFile::ReadAdjacencyData")
}

int CImportXFile::ReadSkinDefnData(Data* data, unsigned mesh) {
    VRN_TRY
        SXFileMesh& m = meshes_[mesh];
        SLockedData locked;
        const int r = LockXFileList(data, !m.bones.empty(), "Multiple skinning definitions in X-File mesh",
                                    locked, nullptr);
        if (r != 0) return r;
        SCursor& c = locked.cursor;
        uint16_t numBones = 0;
        // The header holds three 16-bit values: maximum weights per vertex, maximum weights per
        // face, and bone count.
        ReadXFileLockedUInt16(c, m.maxWeightsPerVertex);
        ReadXFileLockedUInt16(c, m.maxWeightsPerFace);
        ReadXFileLockedUInt16(c, numBones);
        SXFileBone bone;
        bone.offsetMatrix = kIdentityMatrix;
        // One slot per declared bone, each with an identity offset matrix. The SkinWeights objects
        // then fill the slots in order.
        m.bones.assign(numBones, bone);
        return 0;
    VRN_CATCH("vrn::CImportXFile::ReadSkinDefnData")
}

int CImportXFile::ReadSkinWeightsData(Data* data, unsigned mesh, unsigned boneIndex) {
    VRN_TRY
        SXFileMesh& m = meshes_[mesh];
        SLockedData locked;
        const int r =
            LockXFileList(data, m.bones.empty() || boneIndex >= m.bones.size(),
                          "Incorrect number of bones, or bones without skinning definition in X-File mesh",
                          locked, nullptr);
        if (r != 0) return r;
        SCursor& c = locked.cursor;
        // Safe to index: LockXFileList already refused a boneIndex outside bones.
        SXFileBone& bone = m.bones[boneIndex];
        ReadXFileLockedString(c, bone.name);
        uint32_t n = 0;
        ReadXFileLockedUInt(c, n);
        // Each entry has a 4-byte vertex index and a 4-byte weight, stored as two separate arrays.
        // One check of 8 bytes per entry covers both.
        CheckXFileLockedCount(c, n, 8);
        bone.weights.resize(n);
        for (uint32_t i = 0; i < n; ++i)
            ReadXFileLockedUInt(c, bone.weights[i].vertex);
        for (uint32_t i = 0; i < n; ++i)
            ReadXFileLockedData(c, &bone.weights[i].weight, 4);
        return 0;
    VRN_CATCH("vrn::CImportXFile::ReadSkinWeightsData")
}

// --- reader access -----------------------------------------------------------

template <class Parent>
int CImportXFile::GetXFileNumChildren(Parent* parent, size_t& count) {
    VRN_TRY
        if (xf::Failed(parent->GetChildren(&count))) return Fail(2, kParseError);
        return 0;
    VRN_CATCH("vrn::CImportXFile::GetXFileNumChildren")
}

template <class Parent>
int CImportXFile::GetXFileChild(Parent* parent, size_t index, Data** child, SGuid& type) {
    VRN_TRY
        SpendXFileBudget(kObjectCost);
        const xf::XResult h = parent->GetChild(index, child);
        // Asking for an index past the end raises rather than failing softly, because
        // ForEachXFileChild only asks for indices below the child count.
        if (h == xf::kErrNoMoreObjects) VRN_RAISE("Invalid child ID");
        if (xf::Failed(h)) return Fail(2, kParseError);
        if (xf::Failed((*child)->GetType(&type))) {
            (*child)->Release();
            *child = nullptr;
            VRN_RAISE("Failure getting X-File GUID");
        }
        return 0;
    VRN_CATCH("vrn::CImportXFile::GetXFileChild")
}

template <class Parent, class Visit>
int CImportXFile::ForEachXFileChild(Parent* parent, Visit&& visit) {
    size_t count = 0;
    int r = GetXFileNumChildren(parent, count);
    // The walk stops at the first nonzero result, from fetching a child or from `visit`, and
    // returns that result.
    for (size_t i = 0; r == 0 && i < count; ++i) {
        // Each child is released at the end of its own iteration, after `visit` returns.
        SHold<Data> child;
        SGuid type;
        r = GetXFileChild(parent, i, &child.p, type);
        if (r == 0) r = visit(child.p, type);
    }
    return r;
}

void CImportXFile::SpendXFileBudget(uint64_t bytes) {
    VRN_TRY
        if (bytes <= budget_) {
            budget_ -= bytes;
            return;
        }
        gLog.Print("X-File refused: its references expand it past what its size allows\n");
        gLog.Warn(2, kParseError);
        throw CErrorException(result::kBadData);
    VRN_CATCH("vrn::CImportXFile::SpendXFileBudget")
}

int CImportXFile::GetXFileDataName(Data* data, std::string& name) {
    VRN_TRY
        size_t size = 0;
        // The first call, with no buffer, asks only for the name's size.
        if (xf::Failed(data->GetName(nullptr, &size))) VRN_RAISE("Failure getting X-File name");
        if (size == 0) {
            name.clear();
            return 0;
        }
        // The name's size is charged to the budget before the buffer is allocated, so a huge
        // declared name fails on the budget, not on allocation.
        SpendXFileBudget(size);
        char* buffer = new (std::nothrow) char[size];
        if (!buffer) return result::kOutOfMemory;
        if (xf::Failed(data->GetName(buffer, &size))) {
            delete[] buffer;
            VRN_RAISE("Failure getting X-File name");
        }
        // Copies up to the first NUL in the buffer.
        name.assign(buffer);
        delete[] buffer;
        return 0;
    VRN_CATCH("vrn::CImportXFile::GetXFileDataName")
}

int CImportXFile::LockXFileData(Data* data, const uint8_t** at, size_t* size) {
    VRN_TRY
        size_t locked = 0;
        const void* p = nullptr;
        // The lock's byte count is charged to the budget. If the charge throws, the data is
        // unlocked first so no lock is left behind.
        if (xf::Failed(data->Lock(&locked, &p))) VRN_RAISE("Unexpected failure in Lock");
        try {
            SpendXFileBudget(locked);
        } catch (...) {
            data->Unlock();
            throw;
        }
        // When *size is nonzero it is the exact size expected. A different locked size unlocks the
        // data and fails. When *size is zero, any size is accepted and reported back.
        if (size && *size != 0 && *size != locked) {
            data->Unlock();
            return Fail(2, kParseError);
        }
        if (size) *size = locked;
        *at = static_cast<const uint8_t*>(p);
        return 0;
    VRN_CATCH("vrn::CImportXFile::LockXFileData")
}

int CImportXFile::LockXFileData(Data* data, SLockedData& locked) {
    VRN_TRY
        const uint8_t* at = nullptr;
        size_t size = 0;
        const int r = LockXFileData(data, &at, &size);
        if (r != 0) return r;
        locked.data = data;
        // The cursor covers the whole locked block. SLockedData's destructor unlocks it when the
        // holder goes out of scope.
        locked.cursor = SCursor{at, at + size};
        return 0;
    VRN_CATCH("vrn::CImportXFile::LockXFileData")
}

int CImportXFile::LockXFileList(Data* data, bool refused, const char* warning, SLockedData& locked,
                                uint32_t* count) {
    VRN_TRY
        if (refused) return Fail(2, warning);
        const int r = LockXFileData(data, locked);
        if (r != 0) return r;
        // Most list objects start with a 32-bit count. Callers that expect none pass a null
        // `count`.
        if (count) ReadXFileLockedUInt(locked.cursor, *count);
        return 0;
    VRN_CATCH("vrn::CImportXFile::LockXFileList")
}

CImportXFile::SLockedData::~SLockedData() {
    // Data is set only after a successful lock, so a holder whose lock failed unlocks nothing.
    if (data) data->Unlock();
}

void CImportXFile::UnlockXFileData(Data* data) {
    data->Unlock();
}

int CImportXFile::CopyXFileData(Data* data, void* destination, size_t* size) {
    VRN_TRY
        if (*size == 0)  // the destination's size is what the check compares with
            return Fail(2, kParseError);
        const uint8_t* at = nullptr;
        const int r = LockXFileData(data, &at, size);
        if (r != 0) return r;
        // The copy uses the exact expected size, because LockXFileData has already checked that
        // the locked block matches it.
        std::memcpy(destination, at, *size);
        UnlockXFileData(data);
        return 0;
    VRN_CATCH("vrn::CImportXFile::CopyXFileData")
}

void CImportXFile::ReadXFileLockedData(SCursor& cursor, void* destination, size_t bytes) {
    VRN_TRY
        if (bytes > static_cast<size_t>(cursor.end - cursor.at)) {
            gLog.Warn(2, kParseError);
            throw CErrorException(result::kBadData);
        }
        if (bytes != 0) std::memcpy(destination, cursor.at, bytes);
        cursor.at += bytes;
    VRN_CATCH("vrn::CImportXFile::ReadXFileLockedData")
}

void CImportXFile::ReadXFileLockedUInt(SCursor& cursor, uint32_t& destination) {
    VRN_TRY
        uint8_t b[4];
        ReadXFileLockedData(cursor, b, 4);
        // Assembled byte by byte as little-endian, so the result does not depend on the cursor's
        // alignment.
        destination = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    VRN_CATCH("vrn::CImportXFile::ReadXFileLockedUInt")
}

void CImportXFile::ReadXFileLockedUInt16(SCursor& cursor, uint16_t& destination) {
    VRN_TRY
        uint8_t b[2];
        ReadXFileLockedData(cursor, b, 2);
        destination = static_cast<uint16_t>(b[0] | b[1] << 8);
    VRN_CATCH("vrn::CImportXFile::ReadXFileLockedUInt16")
}

void CImportXFile::ReadXFileLockedString(SCursor& cursor, std::string& destination) {
    VRN_TRY
        const void* zero = std::memchr(cursor.at, 0, static_cast<size_t>(cursor.end - cursor.at));
        if (!zero) {
            gLog.Warn(2, kParseError);
            throw CErrorException(result::kBadData);
        }
        const uint8_t* end = static_cast<const uint8_t*>(zero);
        destination.assign(reinterpret_cast<const char*>(cursor.at), static_cast<size_t>(end - cursor.at));
        cursor.at = end + 1;
    VRN_CATCH("vrn::CImportXFile::ReadXFileLockedString")
}

template <class T>
void CImportXFile::ReadXFileLockedArray(SCursor& cursor, uint32_t count, std::vector<T>& destination) {
    // The count is checked before the resize, so a bogus count fails without allocating memory for
    // it.
    CheckXFileLockedCount(cursor, count, sizeof(T));
    destination.resize(count);
    ReadXFileLockedData(cursor, destination.data(), size_t(count) * sizeof(T));
}

void CImportXFile::CheckXFileLockedCount(const SCursor& cursor, uint64_t count, uint64_t itemBytes) {
    VRN_TRY
        if (count * itemBytes > static_cast<uint64_t>(cursor.end - cursor.at)) {
            gLog.Warn(2, kParseError);
            throw CErrorException(result::kBadData);
        }
    VRN_CATCH("vrn::CImportXFile::CheckXFileLockedCount")
}

// --- after parsing -----------------------------------------------------------

void CImportXFile::MatchFaceLists(unsigned mesh) {
    VRN_TRY
        SXFileMesh& m = meshes_[mesh];
        // An empty normalFaces with normals present means ReadPolygons found every normal index
        // equal to the vertex index.
        if (!m.normals.empty() && m.normalFaces.empty()) {
            // The normal indices are the vertex indices: every vertex keeps its own
            // normal, and one that no triangle uses gets (0, 0, 0).
            const size_t count = m.vertices.size();
            // Normal indices were only checked against the normal count, so normals is resized to
            // the vertex count. Vertices past the normal list, or unused ones, then get a zero
            // normal.
            std::vector<uint8_t> used(count, 0);
            for (const SXFileFace& f : m.faces)
                used[f.index[0]] = used[f.index[1]] = used[f.index[2]] = 1;
            m.normals.resize(count);
            for (size_t v = 0; v < count; ++v)
                if (!used[v]) m.normals[v] = CVector3(0.0f, 0.0f, 0.0f);
        } else if (!m.normals.empty()) {
            // Per output vertex: its normal index and the next copy of the same file
            // vertex. The tables start with one entry per file vertex and grow by one
            // per new vertex, so they never hold more than vertices plus corners.
            const uint32_t numVertices = static_cast<uint32_t>(m.vertices.size());
            constexpr uint32_t kUnset = 0xFFFFFFFFu;
            // Each file vertex heads a chain through `next`. The entries in normalOf along the
            // chain are the distinct normals that vertex has been paired with so far.
            std::vector<uint32_t> normalOf(numVertices, kUnset), next(numVertices, kUnset);
            std::vector<uint32_t> source;  // file vertex of each new vertex
            constexpr int kMaxChain = 32;
            std::unordered_map<uint64_t, uint32_t> far;
            for (size_t t = 0; t < m.faces.size(); ++t)
                for (int k = 0; k < 3; ++k) {
                    const uint32_t v = m.faces[t].index[k];
                    const uint32_t n = m.normalFaces[t].index[k];
                    // The first use of a vertex claims it for this normal, and the corner keeps
                    // its index.
                    if (normalOf[v] == kUnset) {
                        normalOf[v] = n;
                        continue;
                    }
                    uint32_t w = v;
                    int length = 1;
                    // Example: vertex 5 first met with normal 2, then with normal 7. The walk
                    // finds no match, so a new vertex 10 (for a mesh of 10 vertices) is added with
                    // normal 7 and linked as next[5]. A later corner (5, 7) walks from 5 to 10 and
                    // reuses it.
                    while (normalOf[w] != n && next[w] != kUnset) {
                        w = next[w];
                        ++length;
                    }
                    if (normalOf[w] == n) {
                        m.faces[t].index[k] = w;
                        continue;
                    }
                    // A vertex with very many normals keeps the rest in a map, so
                    // that no file can make this walk quadratic.
                    const uint64_t key = uint64_t(v) << 32 | n;
                    // Once the chain is kMaxChain long, further pairs for this vertex are found by
                    // key lookup instead of by walking.
                    if (length >= kMaxChain) {
                        const auto it = far.find(key);
                        if (it != far.end()) {
                            m.faces[t].index[k] = it->second;
                            continue;
                        }
                    }
                    // New vertices are numbered after all existing ones. `source` records which
                    // file vertex each one copies.
                    const uint32_t added = static_cast<uint32_t>(normalOf.size());
                    normalOf.push_back(n);
                    next.push_back(kUnset);
                    source.push_back(v);
                    if (length >= kMaxChain)
                        far.emplace(key, added);
                    else
                        next[w] = added;
                    m.faces[t].index[k] = added;
                }
            const size_t count = normalOf.size();
            // Each list is reserved to its final size once, so the push_backs below do not
            // reallocate mid-loop.
            m.vertices.reserve(count);
            if (!m.uvs.empty()) m.uvs.reserve(count);
            if (!m.colours.empty()) m.colours.reserve(count);
            for (const uint32_t s : source) {
                m.vertices.push_back(m.vertices[s]);
                if (!m.uvs.empty()) m.uvs.push_back(m.uvs[s]);
                if (!m.colours.empty()) m.colours.push_back(m.colours[s]);
                // Each copied vertex keeps the duplication index of the file vertex it came from.
                if (!m.duplicationIndices.empty()) m.duplicationIndices.push_back(m.duplicationIndices[s]);
            }
            std::vector<CVector3> normals(count);
            for (size_t a = 0; a < count; ++a)
                normals[a] = normalOf[a] != kUnset ? m.normals[normalOf[a]] : CVector3(0.0f, 0.0f, 0.0f);
            m.normals.swap(normals);
        }
        // Both lists are cleared unconditionally. Past this point faces and normals alone describe
        // the mesh, with one normal per vertex.
        m.faceSizes.clear();
        m.normalFaces.clear();
    VRN_CATCH("vrn::CImportXFile::MatchFaceLists")
}

void CImportXFile::MakeGlobalMaterialList() {
    VRN_TRY
        // Equal materials have equal keys: name, the eleven floats' bytes (with -0
        // written as 0), texture name. The first material of a key is the first
        // equal one, since materials of one key without a NaN are all equal.
        std::unordered_map<std::string, uint32_t> byKey;
        std::string key;
        for (SXFileMesh& m : meshes_) {
            // materialMap is rebuilt from scratch. Entry i gives the index in materials_ of mesh
            // material i.
            m.materialMap.clear();
            for (const SXFileMaterial& mat : m.materials) {
                float floats[11];
                std::memcpy(floats, mat.faceColour, 16);
                floats[4] = mat.power;
                std::memcpy(floats + 5, mat.specular, 12);
                std::memcpy(floats + 8, mat.emissive, 12);
                for (float& f : floats)
                    if (f == 0.0f) f = 0.0f;  // one key for 0 and -0, which compare equal
                key.assign(mat.name);
                key.push_back('\0');
                // The floats are appended as raw bytes, which is why -0 is first rewritten as 0.
                // Otherwise two equal materials could yield different keys.
                key.append(reinterpret_cast<const char*>(floats), sizeof floats);
                key.append(mat.textureFile);
                const auto it = byKey.find(key);
                // The full comparison is still made after a key match, because a NaN makes the
                // equal keys belong to materials that are not equal.
                if (it != byKey.end() && materials_[it->second] == mat) {
                    m.materialMap.push_back(it->second);
                    continue;
                }
                // a key met before whose material is not equal holds a NaN: nothing equals it
                const uint32_t g = static_cast<uint32_t>(materials_.size());
                materials_.push_back(mat);
                // emplace does not replace an existing key, so the first material stored under a
                // key stays the one later materials are compared with.
                byKey.emplace(key, g);
                // Example: two meshes, each with a material named "A", white and without texture,
                // both map to the same single entry in materials_.
                m.materialMap.push_back(g);
            }
        }
    VRN_CATCH("vrn::CImportXFile::MakeGlobalMaterialList")
}

int CImportXFile::ProcessBones() {
    VRN_TRY
        std::unordered_map<std::string, int> byName;  // the first frame of each name
        for (SXFileMesh& m : meshes_)
            for (SXFileBone& bone : m.bones) {
                // The name table is built only when the first bone is met, so files without
                // skinning never build it.
                if (byName.empty())
                    for (size_t f = frames_.size(); f-- > 0;)
                        byName[frames_[f].name] = static_cast<int>(f);
                const auto it = byName.find(bone.name);
                if (it == byName.end()) return Fail(2, "Bone without matching frame in X-File");
                bone.frame = it->second;
            }
        return 0;
    VRN_CATCH("vrn::CImportXFile::ProcessBones")
}

// --- records handed out --------------------------------------------------------

void CImportXFile::GetNode(unsigned index, SMeshNode& out) {
    VRN_TRY
        const SXFileFrame& f = frames_.at(index);
        out.name = f.name;
        out.depth = f.depth;
        out.parent = f.parent;
        out.numChildren = f.numChildren;
        out.localMatrix = f.localMatrix;
        out.auxMatrix = f.auxMatrix;
    VRN_CATCH("vrn::CImportXFile::GetNode")
}

namespace {

// Writes each vertex's position, then its normal, texture coordinate and colour
// where the mesh has them; one copy of the loop per combination of lists.
template <bool kNormals, bool kUVs, bool kColours>
void Interleave(const CImportXFile::SXFileMesh& m, unsigned char* p) {
    for (size_t v = 0; v < m.vertices.size(); ++v) {
        std::memcpy(p, &m.vertices[v], 12);
        p += 12;
        // The branches are resolved at compile time, so each instantiation copies only the fields
        // its mesh has, without a test per vertex.
        if constexpr (kNormals) {
            std::memcpy(p, &m.normals[v], 12);
            p += 12;
        }
        if constexpr (kUVs) {
            std::memcpy(p, &m.uvs[v], 8);
            p += 8;
        }
        if constexpr (kColours) {
            std::memcpy(p, &m.colours[v], 16);
            p += 16;
        }
    }
}

using InterleaveFn = void (*)(const CImportXFile::SXFileMesh&, unsigned char*);
// Indexed by normals (1), texture coordinates (2) and colours (4).
constexpr InterleaveFn kInterleave[8] = {
    Interleave<false, false, false>, Interleave<true, false, false>, Interleave<false, true, false>,
    Interleave<true, true, false>,   Interleave<false, false, true>, Interleave<true, false, true>,
    Interleave<false, true, true>,   Interleave<true, true, true>,
};

}  // namespace

int CImportXFile::GetSubMesh(unsigned index, SSubMesh& out) {
    VRN_TRY
        const SXFileMesh& m = meshes_.at(index);
        out.node = m.node;
        out.layout.clear();
        // One layout entry is appended per field present, in the same order Interleave writes the
        // fields.
        out.layout.emplace_back(2, 0);
        // Example: positions plus normals plus colours give a stride of 12 + 12 + 16 = 40 bytes
        // per vertex.
        size_t stride = 12;
        if (!m.normals.empty()) {
            out.layout.emplace_back(2, 6);
            stride += 12;
        }
        if (!m.uvs.empty()) {
            out.layout.emplace_back(1, 9);
            stride += 8;
        }
        if (!m.colours.empty()) {
            out.layout.emplace_back(3, 10);
            stride += 16;
        }
        const size_t n = m.vertices.size();
        out.numVertices = static_cast<unsigned>(n);
        const size_t bytes = n * stride;
        // A mesh with no vertices still gets a one-byte block, so a null pointer signals only a
        // failed allocation.
        out.vertexData.reset(new (std::nothrow) unsigned char[bytes != 0 ? bytes : 1]);
        if (!out.vertexData) return result::kOutOfMemory;
        // Example: normals and colours present give 1 | 4 = 5, which selects Interleave<true,
        // false, true>.
        const int lists = (m.normals.empty() ? 0 : 1) | (m.uvs.empty() ? 0 : 2) | (m.colours.empty() ? 0 : 4);
        kInterleave[lists](m, out.vertexData.get());
        out.primitiveType = 1;
        out.faces.resize(m.faces.size());
        for (size_t t = 0; t < m.faces.size(); ++t) {
            SMeshFace& face = out.faces[t];
            std::memcpy(face.index, m.faces[t].index, sizeof face.index);
            // faceMaterials holds the mesh's own material index. materialMap turns it into the
            // index in materials_ that GetMaterial serves.
            face.material = m.materialMap[m.faceMaterials[t]];
        }
        out.blocks.clear();
        return 0;
    VRN_CATCH("vrn::CImportXFile::GetSubMesh")
}

namespace {

// The image of a texture is A8R8G8B8: the material is drawn alpha-blended. The
// name is resolved as a "Texture" resource; only the image's information is read.
// A texture that cannot be found or read does not count.
bool HasAlphaFormat(const CResourceManager* resources, const std::string& name) {
    // Without a resource manager the texture cannot be found, so it does not count as alpha.
    if (!resources) return false;
    const std::string path = resources->FindResourceFile("Texture", name);
    if (path.empty()) return false;
    plat::gfxutil::ImageInfo info;
    if (plat::gfxutil::Failed(plat::gfxutil::GetImageInfoFromFile(path, &info))) return false;
    return info.format == plat::gfx::kFmtA8R8G8B8;
}

}  // namespace

void CImportXFile::GetMaterial(unsigned index, SMaterial& out) {
    VRN_TRY
        const SXFileMaterial& mat = materials_.at(index);
        SRenderState& s = out.state;
        // The whole render state starts at zero. Only the fields set below differ from zero.
        std::memset(&s, 0, sizeof s);
        out.name = mat.name;
        std::memcpy(out.diffuse, mat.faceColour, sizeof out.diffuse);
        out.specular[0] = mat.specular[0];
        out.specular[1] = mat.specular[1];
        out.specular[2] = mat.specular[2];
        out.specular[3] = 0.0f;
        out.power = mat.power;

        const float* d = mat.faceColour;
        // Diffuse mode 0 is for white (compared with AreEqual), mode 1 for any other opaque colour
        // (alpha exactly 1), and mode 2 for anything translucent.
        if (AreEqual(d[0], 1.0f) && AreEqual(d[1], 1.0f) && AreEqual(d[2], 1.0f) && AreEqual(d[3], 1.0f))
            s.diffuseMode(0);
        else if (d[3] == 1.0f)
            s.diffuseMode(1);
        else
            s.diffuseMode(2);
        const float* sp = mat.specular;
        // The specular mode is 0 only when the specular colour's squared length is zero by IsZero.
        s.specularMode(IsZero(sp[0] * sp[0] + sp[1] * sp[1] + sp[2] * sp[2]) ? 0 : 1);
        s.lighting(1);
        s.lightingAux(1);
        s.specularPower(IsZero(mat.power) ? 0 : 1);
        s.fillMode(0);
        s.flatShading(0);

        // All texture slots are cleared first, so a reused SMaterial keeps no texture from an
        // earlier call.
        for (SMaterialTexture& t : out.textures) {
            t.textureFile.clear();
            t.texture = nullptr;
        }
        if (mat.textureFile.empty()) return;  // no stages, no blending, counter-clockwise culling: all zero

        s.numStages(1);
        out.textures[0].textureFile = mat.textureFile;
        s.stages[0].stageArg(0);
        s.stages[0].stageFlag(0);
        s.stages[0].stageOp(2);
        s.blendAux(0);

        const std::string& name = mat.textureFile;
        auto has = [&](const char* keyword) { return name.find(keyword) != std::string::npos; };
        struct SRule {
            int cull, alphaTest, alphaRef, blend;
        };
        // Keywords are tested in this order. "vrnmul2" must come before "vrnmul", which is part of
        // it, or it would never be chosen.
        SRule rule{0, 0, 0, 0};
        if (has("vrndecal"))
            rule = {0, 1, 127, 0};
        else if (has("vrncutout"))
            rule = {2, 1, 127, 0};
        else if (has("vrnadd"))
            rule = {2, 0, 0, 4};
        else if (has("vrnmul2"))
            rule = {2, 0, 0, 2};
        else if (has("vrnmul"))
            rule = {2, 0, 0, 3};
        else if (HasAlphaFormat(resourceManager_, name))
            rule = {2, 1, 16, 1};
        // The rule's fields are written in every case. With no keyword and no alpha format, all
        // four stay zero.
        s.cullMode(static_cast<unsigned>(rule.cull));
        s.alphaTest(static_cast<unsigned>(rule.alphaTest));
        s.alphaRef(static_cast<unsigned>(rule.alphaRef));
        s.blendMode(static_cast<unsigned>(rule.blend));
    VRN_CATCH("vrn::CImportXFile::GetMaterial")
}

}  // namespace vrn
