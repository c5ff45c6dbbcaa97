#pragma once
// Reader of DirectX .x files (text and binary). A reader holds the registered
// templates; each enumerator made by it holds one parsed file, whose data
// objects are reached through CXFileData handles.
//
// Objects are reference counted: every pointer handed out must be released
// once with Release(). Handles keep the parsed file alive on their own, so
// the order of the releases does not matter.

#include "plat/xfile/CXFileData.h"
#include "plat/xfile/CXFileEnum.h"
#include "plat/xfile/SGuid.h"
#include "plat/xfile/XFileResult.h"

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

namespace plat::xfile {

// The three published template sets a reader is normally given.
enum class ETemplateSet {
    Standard,   // retained-mode templates: Header ... Mesh, Frame, animation, RightHanded
    Skinning,   // XSkinMeshHeader, VertexDuplicationIndices, FaceAdjacency, SkinWeights, patches, effects ...
    Extension,  // FVFData, VertexElement, DeclData, progressive-mesh records
};

// The declarations of one template set as a text .x block ("xof 0303txt 0032"),
// ready for CXFileReader::RegisterTemplates.
const std::string& TemplateSetText(ETemplateSet set);

// Where CreateEnumObject takes its source from.
inline constexpr uint32_t kLoadFromFile = 0;
inline constexpr uint32_t kLoadFromMemory = 2;

struct SMemorySource {
    const void* data = nullptr;
    size_t size = 0;
};

class CXFileReader {
public:
    struct STemplate {
        std::string name;
        SGuid guid;
    };

    void AddRef();
    void Release();

    // Parses a .x block holding template declarations (text or binary) and
    // makes their names and identities known to files read later.
    XResult RegisterTemplates(const void* data, size_t size);

    // Reads a whole file (kLoadFromFile: source is a const char* path, of a regular
    // file: anything else answers kErrFileNotFound at once; kLoadFromMemory: source is
    // a const SMemorySource*) and returns an enumerator of its top-level data objects.
    XResult CreateEnumObject(const void* source, uint32_t options, CXFileEnum** out);

    const std::vector<STemplate>& GetTemplates() const { return templates_; }

    // After RegisterTemplates or CreateEnumObject failed with kErrParseError:
    // one line saying where the file is malformed and what was expected there.
    // Empty otherwise.
    const std::string& GetLastError() const { return lastError_; }

private:
    friend XResult CreateXFileReader(CXFileReader** out);
    CXFileReader() = default;
    ~CXFileReader() = default;

    std::atomic<int> refs_{1};
    std::vector<STemplate> templates_;
    std::string lastError_;
};

// Makes a reader with no templates registered.
XResult CreateXFileReader(CXFileReader** out);

}  // namespace plat::xfile
