/*
 * Decides whether a .x file in memory is whole and consistent, as seen by the project's own .x
 * reader. IsWholeXFile registers the template sets, opens the bytes as an enumeration and passes
 * every top-level object to CheckFile. CheckObject walks down through children until it meets a
 * mesh. CheckMesh reads the mesh's vertex count and faces into an SMesh and hands each child to
 * CheckMeshPart, which checks normals, texture coordinates, colours, material lists, skin weights
 * and duplication indices against that SMesh. All object data is read through CLocked and CCursor,
 * which never read past the locked bytes, and CChild releases each child it fetched.
 */
#include "kove/irrlicht/XFileCheck.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "plat/xfile/CXFileReader.h"

namespace kove {

namespace xf = plat::xfile;

namespace {

// The header's length; the text check looks for the end of the first line from here on.
constexpr std::size_t kHeaderSize = 16;

// Irrlicht starts a text file's body on the line after the header; our reader right
// after the header. They agree only when the rest of the first line is blank.
bool FirstLineEndsAtHeader(const unsigned char* data, std::size_t size) {
    // A file shorter than a header, or not marked as text in bytes 8 to 11, has no first-line rule
    // here and passes. Example: a text header followed by two spaces and a newline passes; one
    // followed by "Frame" on the same line fails.
    if (size < kHeaderSize || std::memcmp(data + 8, "txt ", 4) != 0) return true;
    // Data with no newline at all is fine: the loop then stops at the end of the data.
    for (std::size_t at = kHeaderSize; at < size && data[at] != '\n'; ++at)
        if (data[at] != ' ' && data[at] != '\t' && data[at] != '\r') return false;
    return true;
}

// Reads the packed data of a locked object (CXFileData's layout), never past its end.
class CCursor {
public:
    // A null data pointer leaves zero bytes, so every read then fails without touching memory.
    CCursor(const void* data, std::size_t size)
        : at_(static_cast<const unsigned char*>(data)), left_(data ? size : 0) {}

    bool U32(std::uint32_t& value) {
        if (left_ < 4) return false;
        // memcpy rather than a cast, so the field need not be aligned.
        std::memcpy(&value, at_, 4);
        return Skip(4);
    }
    // Takes a 64-bit count and compares it before narrowing, so a product such as 4,000,000,000 ×
    // 12 cannot wrap into a small skip.
    bool Skip(std::uint64_t bytes) {
        if (bytes > left_) return false;
        at_ += bytes;
        left_ -= static_cast<std::size_t>(bytes);
        return true;
    }
    // Skips a zero-terminated string.
    bool String() {
        // Only the bytes left are searched, so a string without its zero fails; Skip then adds one
        // for the terminator, so "ab" and its zero move the cursor three bytes.
        const void* end = std::memchr(at_, 0, left_);
        if (!end) return false;
        return Skip(static_cast<const unsigned char*>(end) - at_ + 1);
    }

private:
    const unsigned char* at_;
    std::size_t left_;
};

// The locked data of an object, unlocked when done.
class CLocked {
public:
    // Unlock runs only when Lock succeeded; after a failed lock, Ok() is false and the destructor
    // leaves the object alone.
    explicit CLocked(xf::CXFileData* object) : object_(object) {
        ok_ = !xf::Failed(object_->Lock(&size_, &data_));
    }
    ~CLocked() {
        if (ok_) object_->Unlock();
    }
    CLocked(const CLocked&) = delete;
    CLocked& operator=(const CLocked&) = delete;

    bool Ok() const { return ok_; }
    CCursor Cursor() const { return CCursor(data_, size_); }

private:
    xf::CXFileData* object_;
    const void* data_ = nullptr;
    std::size_t size_ = 0;
    bool ok_ = false;
};

// A child of an object, released when done.
class CChild {
public:
    // Ok() needs both a successful call and a non-null child; the destructor releases whatever
    // child came back, even after a failed call.
    CChild(xf::CXFileData* parent, std::size_t index) { ok_ = !xf::Failed(parent->GetChild(index, &child_)); }
    ~CChild() {
        if (child_) child_->Release();
    }
    CChild(const CChild&) = delete;
    CChild& operator=(const CChild&) = delete;

    bool Ok() const { return ok_ && child_; }
    xf::CXFileData* Get() const { return child_; }

private:
    xf::CXFileData* child_ = nullptr;
    bool ok_ = false;
};

// The object's template GUID, which the checks compare against the kTid constants to choose what
// to check.
xf::SGuid TypeOf(xf::CXFileData* object) {
    xf::SGuid type{};
    object->GetType(&type);
    return type;
}

// A failed count is taken as no children, so the object is then checked as a leaf.
std::size_t ChildCount(xf::CXFileData* object) {
    std::size_t count = 0;
    if (xf::Failed(object->GetChildren(&count))) return 0;
    return count;
}

// Reads a polygon list (count, then each polygon as n and n indices): every polygon
// has at least three corners, each below limit; with expected, polygon i has
// expected[i] corners. The corner counts are added to sizes when given.
bool Polygons(CCursor& cursor, std::uint32_t limit, const std::vector<std::uint32_t>* expected,
              std::vector<std::uint32_t>* sizes) {
    // Example: limit 4 and the data 2; 3; 0 1 2; 4; 0 1 2 3 add {3, 4} to sizes; a corner of 4, or
    // a polygon of 2 corners, fails.
    std::uint32_t count = 0;
    if (!cursor.U32(count)) return false;
    if (expected && count != expected->size()) return false;
    for (std::uint32_t f = 0; f < count; ++f) {
        std::uint32_t corners = 0;
        if (!cursor.U32(corners) || corners < 3) return false;
        if (expected && corners != (*expected)[f]) return false;
        for (std::uint32_t k = 0; k < corners; ++k) {
            std::uint32_t index = 0;
            if (!cursor.U32(index) || index >= limit) return false;
        }
        if (sizes) sizes->push_back(corners);
    }
    return true;
}

// The parts of one mesh read so far.
struct SMesh {
    // Each flag is set when its part is first seen, so a second list of the same kind in one mesh
    // fails; skin weights have no flag and may repeat.
    std::uint32_t numVertices = 0;
    std::vector<std::uint32_t> faceSizes;
    bool normals = false;
    bool texCoords = false;
    bool colours = false;
    bool materials = false;
    bool duplicates = false;
};

bool CheckNormals(xf::CXFileData* object, SMesh& mesh) {
    if (mesh.normals) return false;
    mesh.normals = true;
    CLocked locked(object);
    if (!locked.Ok()) return false;
    CCursor cursor = locked.Cursor();
    std::uint32_t numNormals = 0;
    // Normals are skipped as 12-byte records. Their faces must then match the mesh's faces one for
    // one in corner counts, with each corner below numNormals.
    return cursor.U32(numNormals) && cursor.Skip(std::uint64_t(numNormals) * 12) &&
           Polygons(cursor, numNormals, &mesh.faceSizes, nullptr);
}

bool CheckTexCoords(xf::CXFileData* object, SMesh& mesh) {
    if (mesh.texCoords) return false;
    mesh.texCoords = true;
    CLocked locked(object);
    CCursor cursor = locked.Cursor();
    std::uint32_t count = 0;
    // Ok() comes first in the chain, so the cursor is read only when the lock succeeded; only the
    // count is checked, and it must equal the vertex count.
    return locked.Ok() && cursor.U32(count) && count == mesh.numVertices;
}

bool CheckColours(xf::CXFileData* object, SMesh& mesh) {
    if (mesh.colours) return false;
    mesh.colours = true;
    CLocked locked(object);
    if (!locked.Ok()) return false;
    CCursor cursor = locked.Cursor();
    std::uint32_t count = 0;
    if (!cursor.U32(count)) return false;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t vertex = 0;
        // Each entry is a vertex index followed by 16 bytes, which are skipped unread.
        if (!cursor.U32(vertex) || vertex >= mesh.numVertices || !cursor.Skip(16)) return false;
    }
    return true;
}

bool CheckMaterials(xf::CXFileData* object, SMesh& mesh) {
    if (mesh.materials) return false;
    mesh.materials = true;
    std::uint32_t numMaterials = 0;
    {
        CLocked locked(object);
        if (!locked.Ok()) return false;
        CCursor cursor = locked.Cursor();
        std::uint32_t count = 0;
        if (!cursor.U32(numMaterials) || !cursor.U32(count)) return false;
        // One index for the whole mesh or one per face: with 6 faces, a count of 1 or 6 passes and
        // a count of 3 fails.
        if (count != 1 && count != mesh.faceSizes.size()) return false;
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint32_t material = 0;
            if (!cursor.U32(material) || material >= numMaterials) return false;
        }
    }
    // Only material children are counted; any other child is neither counted nor refused here, but
    // CheckMeshPart then walks the list with CheckObject.
    std::uint32_t found = 0;
    const std::size_t children = ChildCount(object);
    for (std::size_t i = 0; i < children; ++i) {
        CChild child(object, i);
        if (!child.Ok()) return false;
        if (TypeOf(child.Get()) == xf::kTidMaterial) ++found;
    }
    return found == numMaterials;
}

bool CheckSkinWeights(xf::CXFileData* object, const SMesh& mesh) {
    CLocked locked(object);
    if (!locked.Ok()) return false;
    CCursor cursor = locked.Cursor();
    std::uint32_t count = 0;
    // The name is skipped first; only the vertex indices after the count are checked, and the data
    // past them is not read.
    if (!cursor.String() || !cursor.U32(count)) return false;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t vertex = 0;
        if (!cursor.U32(vertex) || vertex >= mesh.numVertices) return false;
    }
    return true;
}

bool CheckDuplicates(xf::CXFileData* object, SMesh& mesh) {
    if (mesh.duplicates) return false;
    mesh.duplicates = true;
    CLocked locked(object);
    if (!locked.Ok()) return false;
    CCursor cursor = locked.Cursor();
    std::uint32_t count = 0;
    // The list must have one entry per vertex; the count read next is not compared with anything.
    if (!cursor.U32(count) || count != mesh.numVertices) return false;
    std::uint32_t original = 0;
    if (!cursor.U32(original)) return false;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t vertex = 0;
        if (!cursor.U32(vertex) || vertex >= mesh.numVertices) return false;
    }
    return true;
}

// Declared ahead because CheckMeshPart and CheckObject call each other.
bool CheckObject(xf::CXFileData* object);

bool CheckMeshPart(xf::CXFileData* part, SMesh& mesh) {
    const xf::SGuid type = TypeOf(part);
    if (type == xf::kTidMeshNormals) return CheckNormals(part, mesh);
    if (type == xf::kTidMeshTextureCoords) return CheckTexCoords(part, mesh);
    if (type == xf::kTidMeshVertexColors) return CheckColours(part, mesh);
    if (type == xf::kTidMeshMaterialList) return CheckMaterials(part, mesh) && CheckObject(part);
    if (type == xf::kTidSkinWeights) return CheckSkinWeights(part, mesh);
    if (type == xf::kTidVertexDuplicationIndices) return CheckDuplicates(part, mesh);
    // Any other child of a mesh is walked as an ordinary object, so a declared layout below it is
    // still refused.
    return CheckObject(part);
}

bool CheckMesh(xf::CXFileData* object) {
    SMesh mesh;
    {
        CLocked locked(object);
        if (!locked.Ok()) return false;
        CCursor cursor = locked.Cursor();
        // Vertices are skipped as 12-byte records; the faces' corner counts are kept for the
        // normals and material checks.
        if (!cursor.U32(mesh.numVertices) || !cursor.Skip(std::uint64_t(mesh.numVertices) * 12)) return false;
        if (!Polygons(cursor, mesh.numVertices, nullptr, &mesh.faceSizes)) return false;
    }
    // The children are checked after the lock's scope has closed, so the mesh is unlocked before
    // any child is locked.
    const std::size_t children = ChildCount(object);
    for (std::size_t i = 0; i < children; ++i) {
        CChild child(object, i);
        if (!child.Ok() || !CheckMeshPart(child.Get(), mesh)) return false;
    }
    return true;
}

// Checks every mesh at or below the object; refuses declared vertex layouts.
bool CheckObject(xf::CXFileData* object) {
    const xf::SGuid type = TypeOf(object);
    // Refused wherever they appear, inside a mesh or not.
    if (type == xf::kTidDeclData || type == xf::kTidFVFData) return false;
    if (type == xf::kTidMesh) return CheckMesh(object);
    const std::size_t children = ChildCount(object);
    for (std::size_t i = 0; i < children; ++i) {
        CChild child(object, i);
        if (!child.Ok() || !CheckObject(child.Get())) return false;
    }
    return true;
}

bool CheckFile(xf::CXFileEnum* file) {
    std::size_t count = 0;
    if (xf::Failed(file->GetChildren(&count))) return false;
    for (std::size_t i = 0; i < count; ++i) {
        xf::CXFileData* object = nullptr;
        if (xf::Failed(file->GetChild(i, &object)) || !object) return false;
        // Each top-level object is released before the early return a failed check takes.
        const bool ok = CheckObject(object);
        object->Release();
        if (!ok) return false;
    }
    return true;
}

}  // namespace

bool IsWholeXFile(const unsigned char* data, std::size_t size) {
    // A null pointer, or a first line that Irrlicht would read differently, fails before any
    // parsing.
    if (!data || !FirstLineEndsAtHeader(data, size)) return false;
    xf::CXFileReader* reader = nullptr;
    if (xf::Failed(xf::CreateXFileReader(&reader))) return false;
    bool ok = true;
    for (xf::ETemplateSet set :
         {xf::ETemplateSet::Standard, xf::ETemplateSet::Skinning, xf::ETemplateSet::Extension}) {
        const std::string& text = xf::TemplateSetText(set);
        // A failed registration turns ok false, and the && chain then skips every later step, yet
        // the reader is still released below.
        ok = ok && !xf::Failed(reader->RegisterTemplates(text.data(), text.size()));
    }
    xf::CXFileEnum* file = nullptr;
    const xf::SMemorySource source{data, size};
    ok = ok && !xf::Failed(reader->CreateEnumObject(&source, xf::kLoadFromMemory, &file));
    // An enumeration that comes back null under a success code still fails.
    ok = ok && file && CheckFile(file);
    if (file) file->Release();
    reader->Release();
    return ok;
}

}  // namespace kove
