#pragma once
// A parsed .x file: its data objects, their packed data, names and child links.
// Internal to the reader; reached through CXFileEnum and CXFileData.

#include "plat/xfile/CXFileReader.h"
#include "plat/xfile/SGuid.h"
#include "plat/xfile/XFileResult.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plat::xfile {

// How the reader lays out the data of a template it knows.
enum class ELayout : uint8_t {
    Skip,  // not laid out: the object is kept, its body skipped
    Frame,
    Matrix,
    Mesh,  // also MeshNormals: vectors then polygons
    TextureCoords,
    VertexColours,
    MaterialList,
    Material,
    TextureFilename,
    DuplicationIndices,
    Adjacency,
    SkinHeader,
    SkinWeights,
    Group,  // no members, children kept: AnimationSet, Animation
    AnimationKey,
    AnimationOptions,
    TicksPerSecond,
};

ELayout LayoutOf(const SGuid& guid);

// Growable byte block; no zero-filling on growth.
class CByteArena {
public:
    CByteArena() = default;
    CByteArena(const CByteArena&) = delete;
    CByteArena& operator=(const CByteArena&) = delete;
    ~CByteArena();

    void Reserve(size_t bytes);
    uint8_t* Grow(size_t bytes)  // throws std::bad_alloc
    {
        if (bytes > capacity_ - size_) Expand(bytes);
        uint8_t* at = data_ + size_;
        size_ += bytes;
        return at;
    }
    size_t Size() const { return size_; }
    const uint8_t* Data() const { return data_; }

private:
    void Expand(size_t bytes);
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
    bool mapped_ = false;  // data_ comes from mmap
};

class CXFileDocument {
public:
    // Deepest nesting of objects, also counted through references.
    static constexpr int kMaxDepth = 256;

    struct STemplate {
        std::string name;
        SGuid guid;
        ELayout layout;
    };

    struct SObject {
        size_t dataOffset = 0;
        size_t dataSize = 0;
        uint32_t nameOffset = 0;
        uint32_t nameLength = 0;
        int32_t templ = -1;  // index into templates, -1 unknown
        uint32_t firstChild = 0;
        uint32_t numChildren = 0;
        bool hasGuid = false;
        SGuid guid;
        size_t at = 0;  // where the object starts in the file
    };

    struct SLink {
        uint32_t target;  // object index (a reference index while parsing)
        uint32_t kind;    // 0 object, 1 resolved reference, 2 pending reference
    };

    struct SReference {
        uint32_t nameOffset = 0;
        uint32_t nameLength = 0;
        bool hasGuid = false;
        SGuid guid;
        size_t at = 0;  // where the reference starts in the file
    };

    // Parses a whole .x file held in memory. templates: the known ones. On a
    // parse error, *error (when given) is one line saying where and what was
    // expected.
    static XResult Parse(const uint8_t* data, size_t size,
                         const std::vector<CXFileReader::STemplate>& templates, CXFileDocument** out,
                         std::string* error = nullptr);

    void AddRef() { ++refs_; }
    void Release() {
        if (--refs_ == 0) delete this;
    }

    std::string_view Name(const SObject& o) const {
        return std::string_view(names_.data() + o.nameOffset, o.nameLength);
    }

    std::vector<STemplate> templates;
    size_t numRegistered = 0;  // templates[numRegistered...] were declared in the file
    std::vector<SObject> objects;
    std::vector<SLink> links;
    std::vector<uint32_t> top;
    std::vector<SReference> references;
    std::string names_;
    CByteArena data;

private:
    CXFileDocument() = default;
    ~CXFileDocument() = default;
    std::atomic<int> refs_{1};
};

}  // namespace plat::xfile
