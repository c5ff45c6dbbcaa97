#pragma once
// Importer of DirectX .x files: reads the frame tree, the meshes and their
// materials into plain records that a mesh copies.

#include "vrn/common/CMatrix4x4.h"
#include "vrn/common/CVector3.h"
#include "vrn/render/IImportMesh.h"

#include <cstdint>
#include <string>
#include <vector>

namespace plat::xfile {
class CXFileData;
class CXFileEnum;
class CXFileReader;
struct SGuid;
}  // namespace plat::xfile

namespace vrn {

class CResourceManager;

class CImportXFile : public IImportMesh {
public:
    struct SXFileFace {
        uint32_t index[3];
    };

    struct SXFileUV {
        float u, v;
    };

    struct SXFileRGBAColour {
        float red, green, blue, alpha;
    };

    struct SXFileMaterial {
        std::string name;
        float faceColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        float power = 20.0f;
        float specular[3] = {0.0f, 0.0f, 0.0f};
        float emissive[3] = {0.0f, 0.0f, 0.0f};
        std::string textureFile;

        // Names, all eleven floats and texture names exactly equal.
        bool operator==(const SXFileMaterial& other) const;
    };

    struct SXFileBoneWeight {
        uint32_t vertex;
        float weight;
    };

    struct SXFileBone {
        std::string name;
        int frame = 0;
        std::vector<SXFileBoneWeight> weights;
        CMatrix4x4 offsetMatrix;
    };

    struct SXFileFrame {
        std::string name;
        int depth = 0;
        int parent = 0;
        int numChildren = 0;
        CMatrix4x4 localMatrix;
        CMatrix4x4 auxMatrix;
    };

    struct SXFileMesh {
        unsigned node = 0;
        std::vector<CVector3> vertices;
        std::vector<CVector3> normals;
        std::vector<SXFileUV> uvs;
        std::vector<SXFileRGBAColour> colours;
        std::vector<SXFileFace> faces;          // the triangles
        std::vector<uint32_t> faceMaterials;    // mesh-local material of each triangle
        std::vector<uint32_t> faceSizes;        // index count of each polygon as read
        std::vector<SXFileFace> normalFaces;    // normal indices of each triangle; left empty
                                                // while they equal the vertex indices
        std::vector<SXFileMaterial> materials;  // the mesh's own list
        std::vector<uint32_t> materialMap;      // mesh-local material to global index
        std::vector<uint32_t> adjacency;
        uint32_t numOriginalVertices = 0;
        std::vector<uint32_t> duplicationIndices;
        uint16_t maxWeightsPerVertex = 0;
        uint16_t maxWeightsPerFace = 0;
        std::vector<SXFileBone> bones;
    };

    // Reading position inside locked data.
    struct SCursor {
        const uint8_t* at;
        const uint8_t* end;
    };

    explicit CImportXFile(CResourceManager* resourceManager);
    ~CImportXFile() override;

    bool IsImported() override;
    int ImportFile(const std::string& path) override;
    int GetNumNodes() override;
    void GetNode(unsigned index, SMeshNode& out) override;
    int GetNumSubMeshes() override;
    int GetSubMesh(unsigned index, SSubMesh& out) override;
    int GetNumMaterials() override;
    void GetMaterial(unsigned index, SMaterial& out) override;

    // The file is a regular file whose first four bytes are "xof ". Anything else (a
    // FIFO, a device, a socket, a folder) is refused without waiting on it, and
    // *notRegular (when given) says so.
    static bool IsXFile(const std::string& path, bool* notRegular = nullptr);

private:
    using Reader = plat::xfile::CXFileReader;
    using Enum = plat::xfile::CXFileEnum;
    using Data = plat::xfile::CXFileData;

    int PrepareXFileObject(Reader** reader);
    int GetXFileEnumerator(const std::string& path, Reader* reader, Enum** enumerator);
    int ParseXFile(Enum* enumerator);
    int ParseXFileFrame(Data* frame, int parent);
    int ParseXFileMesh(Data* mesh, unsigned node);
    // Dispatches one child of the root or of a frame.
    int ParseXFileFrameChild(Data* child, const plat::xfile::SGuid& type, int frame);

    int ReadMeshData(Data* data, unsigned mesh);
    int ReadNormalData(Data* data, unsigned mesh);
    int ReadTextureUVData(Data* data, unsigned mesh);
    int ReadVertexColourData(Data* data, unsigned mesh);
    int ReadMaterialData(Data* data, unsigned mesh);
    int ReadDuplicationData(Data* data, unsigned mesh);
    int ReadAdjacencyData(Data* data, unsigned mesh);
    int ReadSkinDefnData(Data* data, unsigned mesh);
    int ReadSkinWeightsData(Data* data, unsigned mesh, unsigned bone);

    // Children of the enumerator (the top-level objects) or of a data object.
    template <class Parent>
    int GetXFileNumChildren(Parent* parent, size_t& count);
    template <class Parent>
    int GetXFileChild(Parent* parent, size_t index, Data** child, plat::xfile::SGuid& type);
    // Takes each child in order, calls visit(child, type) -> int and releases the
    // child; the first non-zero result ends the walk and is returned.
    template <class Parent, class Visit>
    int ForEachXFileChild(Parent* parent, Visit&& visit);
    // Takes bytes from the import's budget. A walk copies the object a reference
    // names each time it meets it, so a small file of references can expand
    // without end: past the budget the file is refused (level-2 warning,
    // CErrorException(12)).
    void SpendXFileBudget(uint64_t bytes);
    int GetXFileDataName(Data* data, std::string& name);
    int LockXFileData(Data* data, const uint8_t** at, size_t* size);
    // Data locked for cursor reads; unlocked when it goes out of scope.
    struct SLockedData {
        Data* data = nullptr;  // set once the lock holds
        SCursor cursor{nullptr, nullptr};
        SLockedData() = default;
        SLockedData(const SLockedData&) = delete;
        SLockedData& operator=(const SLockedData&) = delete;
        ~SLockedData();
    };
    // Locks the whole of an object's data for cursor reads: 0 or the failure's code.
    int LockXFileData(Data* data, SLockedData& locked);
    // The start of every list reader: refuses the object when `refused` (a
    // level-2 warning, 12), locks it and reads its leading count when `count`
    // is given.
    int LockXFileList(Data* data, bool refused, const char* warning, SLockedData& locked, uint32_t* count);
    void UnlockXFileData(Data* data);
    int CopyXFileData(Data* data, void* destination, size_t* size);

    // Cursor reads; reading past the end of the data throws CErrorException(12)
    // after a level-2 warning.
    void ReadXFileLockedData(SCursor& cursor, void* destination, size_t bytes);
    void ReadXFileLockedUInt(SCursor& cursor, uint32_t& destination);
    void ReadXFileLockedUInt16(SCursor& cursor, uint16_t& destination);
    // Reads a zero-terminated string, which must end inside the data.
    void ReadXFileLockedString(SCursor& cursor, std::string& destination);
    // count items of itemBytes each must fit in what is left, else as above.
    void CheckXFileLockedCount(const SCursor& cursor, uint64_t count, uint64_t itemBytes);
    // Reads `count` packed items, after checking that the data holds them.
    template <class T>
    void ReadXFileLockedArray(SCursor& cursor, uint32_t count, std::vector<T>& destination);

    // Empties the frame, mesh and material lists; the memory of large mesh
    // records is kept for the next import, by this importer or another.
    void ClearLists() noexcept;

    void MatchFaceLists(unsigned mesh);
    void MakeGlobalMaterialList();
    int ProcessBones();

    // The budget: a fixed allowance plus so much per byte of the file, charged
    // per object taken, per name and per byte of data locked.
    static constexpr uint64_t kBudgetAllowance = uint64_t(16) << 20;
    static constexpr uint64_t kBudgetPerFileByte = 16;
    static constexpr uint64_t kObjectCost = 128;

    CResourceManager* resourceManager_;
    bool imported_ = false;
    uint64_t budget_ = 0;  // bytes the running import may still spend
    std::vector<SXFileFrame> frames_;
    std::vector<SXFileMesh> meshes_;
    std::vector<SXFileMaterial> materials_;
};

}  // namespace vrn
