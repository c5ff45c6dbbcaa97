#pragma once
// Pieces shared by the GL and null implementations (not for users of the layer).

#include "plat/gfx/GfxDevice.h"

#include <cstdint>
#include <string>
#include <vector>

namespace plat::gfx::detail {

// Reference counting for the implementation classes.
template <class Base>
class RefCounted : public Base {
public:
    std::uint32_t AddRef() override { return ++refs_; }
    std::uint32_t Release() override {
        const std::uint32_t left = --refs_;
        if (left == 0) delete this;
        return left;
    }

protected:
    std::uint32_t refs_ = 1;
};

// A blob of bytes.
class Blob final : public RefCounted<IBlob> {
public:
    explicit Blob(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
    static Blob* FromText(const std::string& text);
    const void* GetBufferPointer() const override { return bytes_.data(); }
    std::size_t GetBufferSize() const override { return bytes_.size(); }

private:
    std::vector<std::uint8_t> bytes_;
};

enum class ShaderStage { Vertex, Fragment };

// Compiled code: a stage tag followed by the GLSL text. Null when `code` is not one.
struct ShaderCode {
    ShaderStage stage;
    std::string source;
};
Blob* MakeShaderCode(ShaderStage stage, const std::string& source);
bool ReadShaderCode(const IBlob* code, ShaderCode* out);

// Checks the arguments of a compile and reads the file, which must be a regular file
// (anything else is refused without waiting on it) and define the entry point. On
// failure returns the code and fills *message.
Result LoadShaderSource(const char* file, const char* entry, const char* profile, ShaderStage* stage,
                        std::string* source, std::string* message);

// Whether a GLSL text defines `void name(...) { ... }`, comments skipped.
bool DefinesFunction(const std::string& source, const std::string& name);

// Names of the `uniform` declarations of a GLSL text, comments skipped.
std::vector<std::string> UniformNames(const std::string& source);

// Name of the fragment stage's `out vec4` colour, empty when there is none.
std::string FragmentOutputName(const std::string& source);

// Checks that braces and parentheses of a GLSL text balance (comments skipped).
bool BracketsBalance(const std::string& source);

// Validates a declaration (up to the end marker). Fills *elements without the marker.
Result ParseDeclaration(const VertexElement* decl, std::vector<VertexElement>* elements);

// Whether a lock with these flags drops the old contents of a resource of this usage:
// only dynamic resources honour kLockDiscard.
inline bool LockDiscards(std::uint32_t flags, std::uint32_t usage) {
    return (flags & kLockDiscard) != 0 && (usage & kUsageDynamic) != 0;
}

// Vertices drawn by `count` primitives of a type, 0 for an unknown type or count.
std::uint32_t VertexCountOf(PrimitiveType type, std::uint32_t count);

// Constant names are resolved once to small process-wide ids: a device keeps constant
// values in an array indexed by id, and a constant table keeps the id of each name.
std::uint32_t ConstantId(const std::string& name);  // the id of a name, made on first use
const std::string& ConstantName(std::uint32_t id);  // the name of an id made by ConstantId

class ConstantTable;

// Where a constant table sends its values: the device.
class IConstantSink {
public:
    virtual Result SetConstantMatrix(std::uint32_t id, const float* matrix16) = 0;
    // A table made by this device is going away.
    virtual void ForgetTable(ConstantTable* table) = 0;

protected:
    ~IConstantSink() = default;
};

// Finds the constant sink behind a device of this layer (null for anything else).
IConstantSink* ConstantSinkOf(IDevice* device);

// The constant table of a shader: the uniform names it declares with their ids. Values
// go to the device the caller names. The device that made the table is reached without
// a type lookup; it tells the table when it dies (Orphan), so the link never dangles.
class ConstantTable final : public RefCounted<IConstantTable> {
public:
    ConstantTable(IDevice* owner, IConstantSink* sink, const std::vector<std::string>& names);
    ~ConstantTable() override;
    Result SetMatrix(IDevice* device, const char* name, const float* matrix16) override;
    int GetConstantHandle(const char* name) const override;
    Result SetMatrixByHandle(IDevice* device, int handle, const float* matrix16) override;
    void Orphan() {
        owner_ = nullptr;
        sink_ = nullptr;
    }

private:
    struct Entry {
        std::string name;
        std::uint32_t id;
    };
    std::vector<Entry> entries_;
    IDevice* owner_;
    IConstantSink* sink_;
};

// What a draw reads from one stream.
struct StreamRange {
    bool bound = false;
    std::uint32_t length = 0;  // bytes of the buffer
    std::uint32_t offset = 0;  // bytes skipped at its start
    std::uint32_t stride = 0;
};

// Checks that vertices first..last (inclusive) of every stream the declaration reads lie
// inside the bound buffers.
Result CheckVertexRange(const std::vector<VertexElement>& decl, const StreamRange* streams,
                        std::int64_t first, std::int64_t last);

// Lowest and highest index among `count` indices from `start`; false when they do not
// lie inside the buffer. Reads every index: callers remember the answer.
bool IndexRange(const std::uint8_t* data, std::uint32_t length, Format format, std::uint32_t start,
                std::uint32_t count, std::uint32_t* lowest, std::uint32_t* highest);

// Full mip chain length of a size.
std::uint32_t FullChainLevels(std::uint32_t width, std::uint32_t height);

// Where present puts the back buffer in the window, in pixels from the bottom-left.
struct PresentRect {
    std::uint32_t x, y, width, height;
};

// The largest rectangle of a bw x bh back buffer's aspect that fits a w x h window,
// centred: the back buffer scaled by min(w / bw, h / bh), black bars on the rest.
// The whole window for an empty back buffer.
PresentRect LetterboxRect(std::uint32_t bw, std::uint32_t bh, std::uint32_t w, std::uint32_t h);

// The modes a full screen that keeps the desktop's mode and scales the back buffer to
// it offers: `listed` (the display's own modes) and the common sizes up to 1920 x 1080
// whatever the desktop's size, in each format listed, at the desktop's refresh rate.
// A size already listed in a format is not added again in it.
std::vector<DisplayMode> ScaledFullScreenModes(const std::vector<DisplayMode>& listed,
                                               const DisplayMode& desktop);

// A 16-byte identifier hashed from text.
void HashIdentifier(const std::string& text, std::uint8_t out[16]);

}  // namespace plat::gfx::detail
