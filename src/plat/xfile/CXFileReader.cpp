/*
 * Turns .x bytes into parsed documents. A file path is mapped, or read whole, into SFileBytes; a
 * memory source is used as given; either is then handed with the registered templates to
 * CXFileDocument::Parse. RegisterTemplates parses a block only to append the templates it declares
 * to templates_, so later parses know them, while CreateEnumObject wraps the parsed document in an
 * enumerator. Both clear lastError_ first and pass it to Parse, so it only describes the latest
 * call. The three built-in template sets are generated once as text blocks that callers feed back
 * through RegisterTemplates.
 */
#include "plat/xfile/CXFileReader.h"

#include "plat/os/FileSystem.h"
#include "plat/xfile/CXFileDocument.h"

#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <memory>
#include <new>
#include <utility>

namespace plat::xfile {

namespace {

struct STemplateName {
    const char* name;
    SGuid guid;
};

// Name and identity pairs of the standard set; MakeSetText turns each pair into one template
// declaration.
const STemplateName kStandardSet[] = {
    {"Header", kTidHeader},
    {"Vector", kTidVector},
    {"Coords2d", kTidCoords2d},
    {"Matrix4x4", kTidMatrix4x4},
    {"ColorRGBA", kTidColorRGBA},
    {"ColorRGB", kTidColorRGB},
    {"IndexedColor", kTidIndexedColor},
    {"Boolean", kTidBoolean},
    {"Boolean2d", kTidBoolean2d},
    {"MaterialWrap", kTidMaterialWrap},
    {"TextureFilename", kTidTextureFilename},
    {"Material", kTidMaterial},
    {"MeshFace", kTidMeshFace},
    {"MeshFaceWraps", kTidMeshFaceWraps},
    {"MeshTextureCoords", kTidMeshTextureCoords},
    {"MeshMaterialList", kTidMeshMaterialList},
    {"MeshNormals", kTidMeshNormals},
    {"MeshVertexColors", kTidMeshVertexColors},
    {"Mesh", kTidMesh},
    {"FrameTransformMatrix", kTidFrameTransformMatrix},
    {"Frame", kTidFrame},
    {"FloatKeys", kTidFloatKeys},
    {"TimedFloatKeys", kTidTimedFloatKeys},
    {"AnimationKey", kTidAnimationKey},
    {"AnimationOptions", kTidAnimationOptions},
    {"Animation", kTidAnimation},
    {"AnimationSet", kTidAnimationSet},
    {"InlineData", kTidInlineData},
    {"Url", kTidUrl},
    {"ProgressiveMesh", kTidProgressiveMesh},
    {"Guid", kTidGuid},
    {"StringProperty", kTidStringProperty},
    {"PropertyBag", kTidPropertyBag},
    {"ExternalVisual", kTidExternalVisual},
    {"RightHanded", kTidRightHanded},
};

const STemplateName kSkinningSet[] = {
    {"XSkinMeshHeader", kTidXSkinMeshHeader},
    {"VertexDuplicationIndices", kTidVertexDuplicationIndices},
    {"FaceAdjacency", kTidFaceAdjacency},
    {"SkinWeights", kTidSkinWeights},
    {"Patch", kTidPatch},
    {"PatchMesh", kTidPatchMesh},
    {"PatchMesh9", kTidPatchMesh9},
    {"EffectFloats", kTidEffectFloats},
    {"EffectString", kTidEffectString},
    {"EffectDWord", kTidEffectDWord},
    {"EffectParamFloats", kTidEffectParamFloats},
    {"EffectParamString", kTidEffectParamString},
    {"EffectParamDWord", kTidEffectParamDWord},
    {"EffectInstance", kTidEffectInstance},
    {"AnimTicksPerSecond", kTidAnimTicksPerSecond},
    {"CompressedAnimationSet", kTidCompressedAnimationSet},
};

const STemplateName kExtensionSet[] = {
    {"FVFData", kTidFVFData},
    {"VertexElement", kTidVertexElement},
    {"DeclData", kTidDeclData},
    {"PMAttributeRange", kTidPMAttributeRange},
    {"PMVSplitRecord", kTidPMVSplitRecord},
    {"PMInfo", kTidPMInfo},
};

// With N entries the block holds the header line and N template blocks, each giving the name, its
// identity in angle brackets and an open member list.
template <size_t N>
std::string MakeSetText(const STemplateName (&set)[N]) {
    // Only the names and identities matter to this reader; the member lists of
    // the templates are built into its layouts.
    std::string text = "xof 0303txt 0032\n";
    for (const auto& t : set)
        text += std::string("template ") + t.name + " {\n <" + GuidToString(t.guid) + ">\n [...]\n}\n\n";
    return text;
}

// Cap on a file taken through the read fallback: 2^30 bytes. The loop fails with kErrParseError
// once the accumulated text passes it.
constexpr size_t kMaxStreamBytes = size_t(1) << 30;

// A whole file in memory: mapped when it can be, read otherwise.
struct SFileBytes {
    // Points into the mapping or into owned, whichever Load filled.
    const uint8_t* data = nullptr;
    size_t size = 0;
    // Non-null only when mmap succeeded; the destructor then unmaps size bytes from it.
    void* mapped = nullptr;
    std::unique_ptr<uint8_t[]> owned;

    SFileBytes() = default;
    SFileBytes(const SFileBytes&) = delete;
    SFileBytes& operator=(const SFileBytes&) = delete;
    ~SFileBytes() {
        if (mapped) munmap(mapped, size);
    }

    XResult Load(const char* path) {
        // Only a regular file, and never a wait for one (a FIFO would hold the read until
        // a writer came).
        const int fd = plat::os::OpenRegularFile(path);
        if (fd < 0) return kErrFileNotFound;
        struct stat st;
        if (::fstat(fd, &st) != 0) {
            ::close(fd);
            return kErrParseError;
        }
        // A zero size skips mmap, which rejects a zero length, and falls through to the read loop.
        if (st.st_size > 0) {
            size = static_cast<size_t>(st.st_size);
            // The descriptor is closed at once on success, since a mapping stays valid after its
            // descriptor is closed.
            void* p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
            if (p != MAP_FAILED) {
                ::close(fd);
                mapped = p;
                data = static_cast<const uint8_t*>(p);
                return kOk;
            }
        }
        // not mappable: read it whole
        std::string all;
        char chunk[65536];
        for (;;) {
            // read returns 0 at end of file and a negative value on error; shorter reads are
            // simply appended and the loop goes on.
            const ssize_t got = ::read(fd, chunk, sizeof chunk);
            if (got < 0) {
                ::close(fd);
                return kErrParseError;
            }
            if (got == 0) break;
            all.append(chunk, static_cast<size_t>(got));
            if (all.size() > kMaxStreamBytes) {
                ::close(fd);
                return kErrParseError;
            }
        }
        ::close(fd);
        size = all.size();
        // An empty file still gets a one-byte block, so data is never left null for Parse.
        owned.reset(new (std::nothrow) uint8_t[size ? size : 1]);
        if (!owned) return kErrOutOfMemory;
        std::memcpy(owned.get(), all.data(), size);
        data = owned.get();
        return kOk;
    }
};

}  // namespace

// Each text is built on first use and kept for the rest of the program, because function-local
// statics are initialised once; any value not listed falls to the standard set.
const std::string& TemplateSetText(ETemplateSet set) {
    static const std::string standard = MakeSetText(kStandardSet);
    static const std::string skinning = MakeSetText(kSkinningSet);
    static const std::string extension = MakeSetText(kExtensionSet);
    switch (set) {
    case ETemplateSet::Skinning:
        return skinning;
    case ETemplateSet::Extension:
        return extension;
    case ETemplateSet::Standard:
    default:
        return standard;
    }
}

// The new reader starts with one reference, held by the caller; *out is null when allocation
// fails.
XResult CreateXFileReader(CXFileReader** out) {
    if (!out) return kErrPointer;
    *out = new (std::nothrow) CXFileReader();
    return *out ? kOk : kErrOutOfMemory;
}

void CXFileReader::AddRef() {
    ++refs_;
}

// Enumerators made by this reader hold their own document reference, so they stay usable after the
// reader is gone.
void CXFileReader::Release() {
    if (--refs_ == 0) delete this;
}

XResult CXFileReader::RegisterTemplates(const void* data, size_t size) {
    lastError_.clear();
    // A null or empty block is rejected before any parsing, with lastError_ left empty.
    if (!data || size == 0) return kErrBadValue;
    CXFileDocument* doc = nullptr;
    // templates_ goes in so that a block may use templates registered earlier; only entries from
    // numRegistered on are new ones declared in this block.
    const XResult r =
        CXFileDocument::Parse(static_cast<const uint8_t*>(data), size, templates_, &doc, &lastError_);
    if (Failed(r)) return r;
    try {
        for (size_t i = doc->numRegistered; i < doc->templates.size(); ++i)
            templates_.push_back({doc->templates[i].name, doc->templates[i].guid});
    } catch (const std::bad_alloc&) {
        // An allocation failure while copying is turned into kErrOutOfMemory, and the document is
        // still released.
        doc->Release();
        return kErrOutOfMemory;
    }
    // The document is needed only for its template list, so the reference Parse handed over is
    // dropped here.
    doc->Release();
    return kOk;
}

XResult CXFileReader::CreateEnumObject(const void* source, uint32_t options, CXFileEnum** out) {
    if (!out) return kErrPointer;
    *out = nullptr;
    lastError_.clear();
    if (!source) return kErrBadValue;

    // file owns the bytes of a loaded path until this function returns, which covers the Parse
    // call.
    SFileBytes file;
    const uint8_t* bytes = nullptr;
    size_t size = 0;
    if (options == kLoadFromFile) {
        const XResult r = file.Load(static_cast<const char*>(source));
        if (Failed(r)) return r;
        bytes = file.data;
        size = file.size;
    } else if (options == kLoadFromMemory) {
        // The caller's buffer is parsed where it lies; size comes from the SMemorySource, not from
        // the data.
        const auto* mem = static_cast<const SMemorySource*>(source);
        bytes = static_cast<const uint8_t*>(mem->data);
        size = mem->size;
    } else
        return kErrBadValue;

    CXFileDocument* doc = nullptr;
    const XResult r = CXFileDocument::Parse(bytes, size, templates_, &doc, &lastError_);
    if (Failed(r)) return r;
    *out = new (std::nothrow) CXFileEnum(doc);
    doc->Release();
    return *out ? kOk : kErrOutOfMemory;
}

}  // namespace plat::xfile
