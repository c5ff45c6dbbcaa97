/*
 * Reads a DirectX .x file from memory through the plat::xfile reader, checks each object's packed
 * data, and writes the parts it understands back out as a text .x file. CheckedXFileText registers
 * three template sets and opens the data. CWriter then walks the top-level objects and dispatches
 * on each one's template type. Every read goes through a CCursor that cannot pass the end of an
 * object's locked data. CLocked and CChild unlock and release objects when they go out of scope.
 * SMesh carries one mesh's vertex count and face sizes so its normals, colours, materials, weights
 * and duplicates can be checked against them. All text is formatted in place into one COut buffer,
 * and the result is either that text or nothing.
 */
#include "kove/irrlicht/gate/XFileCheck.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "plat/xfile/CXFileReader.h"

namespace kove {

namespace xf = plat::xfile;

namespace {

// The largest text handed on.
constexpr std::size_t kMaxTextSize = std::size_t(1) << 30;

// Reads the packed data of a locked object (CXFileData's layout), never past its end.
class CCursor {
public:
    CCursor(const void* data, std::size_t size)
        : at_(static_cast<const unsigned char*>(data)), left_(data ? size : 0) {}

    // Values are copied raw, so they are read in the machine's byte order.
    bool U32(std::uint32_t& value) { return Copy(&value, 4); }
    bool U16(std::uint16_t& value) { return Copy(&value, 2); }
    bool F32(float& value) { return Copy(&value, 4); }
    // A zero-terminated string.
    bool String(std::string& value) {
        // The search stays within the bytes left. With no terminator, the read fails and the
        // cursor does not move. On success the terminator is consumed too.
        const void* end = std::memchr(at_, 0, left_);
        if (!end) return false;
        const std::size_t length = static_cast<std::size_t>(static_cast<const unsigned char*>(end) - at_);
        value.assign(reinterpret_cast<const char*>(at_), length);
        at_ += length + 1;
        left_ -= length + 1;
        return true;
    }
    // True when count records of recordSize bytes are left.
    bool Holds(std::uint64_t count, std::size_t recordSize) const { return count <= left_ / recordSize; }

private:
    bool Copy(void* value, std::size_t bytes) {
        // A short read fails without consuming anything.
        if (left_ < bytes) return false;
        std::memcpy(value, at_, bytes);
        at_ += bytes;
        left_ -= bytes;
        return true;
    }

    const unsigned char* at_;
    std::size_t left_;
};

// The locked data of an object, unlocked when done.
class CLocked {
public:
    explicit CLocked(xf::CXFileData* object) : object_(object) {
        // Unlock runs in the destructor only if Lock succeeded.
        ok_ = !xf::Failed(object_->Lock(&size_, &data_));
    }
    ~CLocked() {
        if (ok_) object_->Unlock();
    }
    CLocked(const CLocked&) = delete;
    CLocked& operator=(const CLocked&) = delete;

    bool Ok() const { return ok_; }
    CCursor Cursor() const { return CCursor(ok_ ? data_ : nullptr, size_); }

private:
    xf::CXFileData* object_;
    const void* data_ = nullptr;
    std::size_t size_ = 0;
    bool ok_ = false;
};

// A child of an object, released when done.
class CChild {
public:
    CChild(xf::CXFileData* parent, std::size_t index) {
        // A failed GetChild leaves a null pointer, which Children treats as failure.
        if (xf::Failed(parent->GetChild(index, &child_))) child_ = nullptr;
    }
    ~CChild() {
        if (child_) child_->Release();
    }
    CChild(const CChild&) = delete;
    CChild& operator=(const CChild&) = delete;

    xf::CXFileData* Get() const { return child_; }

private:
    xf::CXFileData* child_ = nullptr;
};

// Writes value in decimal at p; returns the end. Room for 10 characters is needed.
char* WriteU32(char* p, std::uint32_t value) {
    static constexpr char kPairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    int digits = 1;
    if (value >= 100000)
        digits = value >= 10000000 ? (value >= 1000000000  ? 10
                                      : value >= 100000000 ? 9
                                                           : 8)
                                   : (value >= 1000000 ? 7 : 6);
    else if (value >= 10)
        digits = value >= 1000 ? (value >= 10000 ? 5 : 4) : (value >= 100 ? 3 : 2);
    char* end = p + digits;
    char* at = end;
    // Each pass writes the last two digits.
    while (value >= 100) {
        const std::uint32_t pair = (value % 100) * 2;
        value /= 100;
        *--at = kPairs[pair + 1];
        *--at = kPairs[pair];
    }
    // Finishes with the one or two leading digits left.
    if (value >= 10) {
        *--at = kPairs[value * 2 + 1];
        *--at = kPairs[value * 2];
    } else
        *--at = static_cast<char>('0' + value);
    return end;
}

// The largest text WriteFloat writes.
constexpr std::size_t kMaxFloatText = 32;

// Writes value (not finite: 0) as text that reads back as the very same float; returns the
// end. Whole numbers a float holds exactly are written as integers, others in the shortest
// form that reads back the same.
char* WriteFloat(char* p, float value) {
    // NaN and infinities are written as 0. Whole magnitudes below 2^24 go through WriteU32, so
    // 3.0f becomes "3" and -0.0f becomes "-0". Other values use to_chars' shortest form that reads
    // back exactly, such as "0.5".
    if (!std::isfinite(value)) value = 0.0f;
    const float magnitude = std::fabs(value);
    if (magnitude < 16777216.0f) {
        // Truncating then comparing tells whether the value has no fraction. 2.5f gives 2, which
        // differs from 2.5, so it falls through to to_chars.
        const std::uint32_t whole = static_cast<std::uint32_t>(magnitude);
        if (static_cast<float>(whole) == magnitude) {
            if (std::signbit(value)) *p++ = '-';
            return WriteU32(p, whole);
        }
    }
    return std::to_chars(p, p + kMaxFloatText, value).ptr;
}

xf::SGuid TypeOf(xf::CXFileData* object) {
    xf::SGuid type{};
    object->GetType(&type);
    return type;
}

std::size_t ChildCount(xf::CXFileData* object) {
    std::size_t count = 0;
    // A failed query is treated as having no children.
    if (xf::Failed(object->GetChildren(&count))) return 0;
    return count;
}

// Letters, digits and "_-." kept; every other character becomes '_'.
std::string CleanName(const std::string& name) {
    // Names are written unquoted in Open and inside quotes in SkinWeights, so anything outside
    // this set becomes '_'. For example, "my mesh{1}" becomes "my_mesh_1_".
    std::string clean = name;
    for (char& c : clean) {
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                          c == '_' || c == '-' || c == '.';
        if (!kept) c = '_';
    }
    return clean;
}

std::string NameOf(xf::CXFileData* object) {
    std::size_t size = 0;
    // The first call asks only for the size, which counts the terminator. A size of 0 means no
    // name.
    if (xf::Failed(object->GetName(nullptr, &size)) || size == 0) return std::string();
    std::string name(size, '\0');
    if (xf::Failed(object->GetName(name.data(), &size))) return std::string();
    // Drops the terminator, using the size returned by the second call.
    name.resize(size - 1);
    return CleanName(name);
}

// Text written at its end. Room(n) gives a place for n characters, and Done(end) takes what
// was written there up to end: values are formatted in place, without a copy per value.
class COut {
public:
    void Reserve(std::size_t bytes) {
        // The buffer's length serves as capacity. used_ marks how much of it is text.
        if (bytes > buffer_.size()) buffer_.resize(bytes);
    }

    char* Room(std::size_t bytes) {
        // The pointer stays valid only until the next growth, so callers write into it and call
        // Done before anything else appends.
        if (bytes > buffer_.size() - used_) Grow(bytes);
        return buffer_.data() + used_;
    }
    // end must lie within the room last given by Room.
    void Done(const char* end) { used_ = static_cast<std::size_t>(end - buffer_.data()); }

    void Append(const char* text, std::size_t size) {
        std::memcpy(Room(size), text, size);
        used_ += size;
    }
    COut& operator+=(const char* text) {
        Append(text, std::strlen(text));
        return *this;
    }
    COut& operator+=(const std::string& text) {
        Append(text.data(), text.size());
        return *this;
    }
    COut& operator+=(const COut& text) {
        // Appends only the written part of the other buffer, not its spare room.
        Append(text.buffer_.data(), text.used_);
        return *this;
    }
    COut& operator+=(char c) {
        *Room(1) = c;
        ++used_;
        return *this;
    }

    std::size_t size() const { return used_; }
    // Drops what was written past size.
    void Truncate(std::size_t size) {
        if (size < used_) used_ = size;
    }
    void swap(COut& other) {
        // Swapping lets a method send all writes into a side buffer for a while and then swap
        // back.
        buffer_.swap(other.buffer_);
        std::swap(used_, other.used_);
    }
    // The text written, handed over.
    std::string Take() {
        // Leaves this COut empty, with its buffer moved out.
        buffer_.resize(used_);
        used_ = 0;
        return std::move(buffer_);
    }

private:
    // Grows to at least double plus 256 bytes, so a run of small appends costs amortised constant
    // time.
    void Grow(std::size_t bytes) { buffer_.resize(std::max(used_ + bytes, 2 * buffer_.size() + 256)); }

    std::string buffer_;  // written up to used_; the rest is room
    std::size_t used_ = 0;
};

// The parts of one mesh checked so far.
struct SMesh {
    // The flags make a second child of the same kind fail the mesh.
    std::uint32_t numVertices = 0;
    std::vector<std::uint32_t> faceSizes;
    bool normals = false;
    bool texCoords = false;
    bool colours = false;
    bool materials = false;
    bool duplicates = false;
};

// Checks the objects it reads and writes them as text.
class CWriter {
public:
    // With declared set, vertex data in declared layouts is let through (and recorded there).
    // sizeHint: the size of the file read; the text written is about as large.
    CWriter(bool* declared, std::size_t sizeHint) : declared_(declared) {
        // The output is reserved at about 9/8 of the input plus 4096 bytes, capped just above the
        // text limit.
        out_.Reserve(std::min(sizeHint + sizeHint / 8 + 4096, kMaxTextSize + 4096));
    }

    bool File(xf::CXFileEnum* file) {
        // The text header always comes first. Each top-level object is released right after it is
        // written, and any failure or oversized text ends the walk.
        out_ += "xof 0303txt 0032\n";
        std::size_t count = 0;
        if (xf::Failed(file->GetChildren(&count))) return false;
        for (std::size_t i = 0; i < count; ++i) {
            xf::CXFileData* object = nullptr;
            if (xf::Failed(file->GetChild(i, &object)) || !object) return false;
            const bool ok = TopObject(object);
            object->Release();
            if (!ok || out_.size() > kMaxTextSize) return false;
        }
        return true;
    }

    std::string Text() { return out_.Take(); }

private:
    bool TopObject(xf::CXFileData* object) {
        const xf::SGuid type = TypeOf(object);
        if (type == xf::kTidFrame) return Frame(object);
        if (type == xf::kTidMesh) return Mesh(object);
        if (type == xf::kTidAnimationSet) return AnimationSet(object);
        if (type == xf::kTidAnimTicksPerSecond) return TicksPerSecond(object);
        // Other top-level types are skipped without being written, and they do not fail the file.
        return true;
    }

    // Children written as references are left out, as Irrlicht leaves them out.
    template <class Each>
    bool Children(xf::CXFileData* object, Each&& each) {
        const std::size_t count = ChildCount(object);
        for (std::size_t i = 0; i < count; ++i) {
            // Each child is released when its iteration ends. A child that cannot be fetched fails
            // the parent.
            CChild child(object, i);
            if (!child.Get()) return false;
            if (!each(child.Get(), TypeOf(child.Get()))) return false;
        }
        return true;
    }

    bool Frame(xf::CXFileData* object) {
        Open("Frame", NameOf(object));
        const bool ok = Children(object, [this](xf::CXFileData* child, const xf::SGuid& type) {
            if (child->IsReference()) return true;
            if (type == xf::kTidFrameTransformMatrix) return Matrix(child);
            if (type == xf::kTidFrame) return Frame(child);
            if (type == xf::kTidMesh) return Mesh(child);
            return true;
        });
        // Close runs even on failure. The text is then discarded anyway, because the failure
        // reaches File.
        Close();
        return ok;
    }

    bool Matrix(xf::CXFileData* object) {
        CLocked locked(object);
        CCursor cursor = locked.Cursor();
        out_ += "FrameTransformMatrix {\n";
        // Sixteen comma-separated floats, ended by ";;".
        if (!Floats(cursor, 16, ",")) return false;
        out_ += ";;\n}\n";
        return true;
    }

    // A failed mesh fails the whole file, so what it wrote before failing is never used.
    bool Mesh(xf::CXFileData* object) {
        SMesh mesh;
        // The mesh's starting point in the text is kept so a mesh without vertices or faces can be
        // cut out after its children were checked.
        const std::size_t start = out_.size();
        Open("Mesh", NameOf(object));
        {
            CLocked locked(object);
            CCursor cursor = locked.Cursor();
            // Each vertex takes 12 bytes (three floats). The lock ends with this block, before any
            // child is visited.
            if (!cursor.U32(mesh.numVertices) || !cursor.Holds(mesh.numVertices, 12)) return false;
            const bool ok = List(mesh.numVertices, [&] { return Floats(cursor, 3, ";") && Put(";"); }) &&
                            Polygons(cursor, mesh.numVertices, nullptr, &mesh.faceSizes);
            if (!ok) return false;
        }
        // No vertices or no faces: the children are still checked, but the whole Mesh block is
        // dropped at the end.
        const bool empty = mesh.numVertices == 0 || mesh.faceSizes.empty();
        const bool ok = Children(object, [&](xf::CXFileData* child, const xf::SGuid& type) {
            if (type == xf::kTidDeclData || type == xf::kTidFVFData) {
                // Declared vertex layouts fail the mesh unless the caller asked to be told of
                // them. They are never written.
                if (!declared_) return false;
                *declared_ = true;
                return true;
            }
            if (child->IsReference()) return true;
            if (type == xf::kTidMeshNormals) return Normals(child, mesh);
            if (type == xf::kTidMeshTextureCoords) return TexCoords(child, mesh);
            if (type == xf::kTidMeshVertexColors) return Colours(child, mesh);
            if (type == xf::kTidMeshMaterialList) return MaterialList(child, mesh);
            if (type == xf::kTidXSkinMeshHeader) return SkinHeader(child);
            if (type == xf::kTidSkinWeights) return SkinWeights(child, mesh);
            if (type == xf::kTidVertexDuplicationIndices) return Duplicates(child, mesh);
            return true;
        });
        Close();
        if (empty) out_.Truncate(start);
        return ok;
    }

    // A polygon list (count, then each polygon as n and n indices): every polygon has at
    // least three corners, each below limit; with expected, polygon i has expected[i]
    // corners. The corner counts are added to sizes when given.
    bool Polygons(CCursor& cursor, std::uint32_t limit, const std::vector<std::uint32_t>* expected,
                  std::vector<std::uint32_t>* sizes) {
        std::uint32_t count = 0;
        // Each polygon needs at least 4 bytes, which bounds count before it is used to reserve
        // space.
        if (!cursor.U32(count) || !cursor.Holds(count, 4)) return false;
        if (expected && count != expected->size()) return false;
        if (sizes) sizes->reserve(sizes->size() + count);
        std::uint32_t f = 0;
        return List(count, [&] {
            std::uint32_t corners = 0;
            if (!cursor.U32(corners) || corners < 3 || !cursor.Holds(corners, 4)) return false;
            // With expected, corner counts must match face by face. This is how normal polygons
            // are tied to the mesh's faces.
            if (expected && corners != (*expected)[f]) return false;
            ++f;
            if (sizes) sizes->push_back(corners);
            // Each number takes at most 10 characters and its separator 1; corners is
            // bounded by the data left.
            char* at = out_.Room(12 + 11 * std::size_t(corners));
            at = WriteU32(at, corners);
            *at++ = ';';
            for (std::uint32_t k = 0; k < corners; ++k) {
                std::uint32_t index = 0;
                if (!cursor.U32(index) || index >= limit) return false;
                if (k > 0) *at++ = ',';
                at = WriteU32(at, index);
            }
            *at++ = ';';
            out_.Done(at);
            return true;
        });
    }

    bool Normals(xf::CXFileData* object, SMesh& mesh) {
        // Normal polygon indices must lie below the number of normals, and there must be one
        // normal polygon per face, each with that face's number of corners.
        if (mesh.normals) return false;
        mesh.normals = true;
        CLocked locked(object);
        CCursor cursor = locked.Cursor();
        std::uint32_t count = 0;
        if (!cursor.U32(count) || !cursor.Holds(count, 12)) return false;
        out_ += "MeshNormals {\n";
        if (!List(count, [&] { return Floats(cursor, 3, ";") && Put(";"); })) return false;
        if (!Polygons(cursor, count, &mesh.faceSizes, nullptr)) return false;
        out_ += "}\n";
        return true;
    }

    bool TexCoords(xf::CXFileData* object, SMesh& mesh) {
        if (mesh.texCoords) return false;
        mesh.texCoords = true;
        CLocked locked(object);
        CCursor cursor = locked.Cursor();
        std::uint32_t count = 0;
        // There must be exactly one coordinate pair (8 bytes) per mesh vertex.
        if (!cursor.U32(count) || count != mesh.numVertices || !cursor.Holds(count, 8)) return false;
        out_ += "MeshTextureCoords {\n";
        if (!List(count, [&] { return Floats(cursor, 2, ";") && Put(";"); })) return false;
        out_ += "}\n";
        return true;
    }

    bool Colours(xf::CXFileData* object, SMesh& mesh) {
        if (mesh.colours) return false;
        mesh.colours = true;
        CLocked locked(object);
        CCursor cursor = locked.Cursor();
        std::uint32_t count = 0;
        // Each entry takes 20 bytes: a vertex index and four floats. With no entries, nothing is
        // written, but the mesh still counts as having colours.
        if (!cursor.U32(count) || !cursor.Holds(count, 20)) return false;
        if (count == 0) return true;
        out_ += "MeshVertexColors {\n";
        const bool ok = List(count, [&] {
            std::uint32_t vertex = 0;
            if (!cursor.U32(vertex) || vertex >= mesh.numVertices) return false;
            Number(vertex);
            out_ += ';';
            return Floats(cursor, 4, ";") && Put(";;");
        });
        out_ += "}\n";
        return ok;
    }

    bool MaterialList(xf::CXFileData* object, SMesh& mesh) {
        if (mesh.materials) return false;
        mesh.materials = true;
        std::uint32_t numMaterials = 0;
        std::vector<std::uint32_t> faceMaterials;
        {
            CLocked locked(object);
            CCursor cursor = locked.Cursor();
            std::uint32_t count = 0;
            if (!cursor.U32(numMaterials) || !cursor.U32(count)) return false;
            // Either one material for all faces or one per face. A single entry [2] on a mesh of 5
            // faces becomes [2,2,2,2,2] below.
            if (count != 1 && count != mesh.faceSizes.size()) return false;
            for (std::uint32_t i = 0; i < count; ++i) {
                std::uint32_t material = 0;
                if (!cursor.U32(material) || material >= numMaterials) return false;
                faceMaterials.push_back(material);
            }
        }
        // One index for every face.
        if (!faceMaterials.empty()) faceMaterials.resize(mesh.faceSizes.size(), faceMaterials.front());
        out_ += "MeshMaterialList {\n";
        Number(numMaterials);
        out_ += ";\n";
        Number(static_cast<std::uint32_t>(faceMaterials.size()));
        out_ += ";\n";
        for (std::size_t i = 0; i < faceMaterials.size(); ++i) {
            Number(faceMaterials[i]);
            out_ += i + 1 < faceMaterials.size() ? ",\n" : ";;\n";
        }
        std::uint32_t found = 0;
        const bool ok = Children(object, [&](xf::CXFileData* child, const xf::SGuid& type) {
            if (!(type == xf::kTidMaterial)) return true;
            ++found;
            return Material(child);
        });
        out_ += "}\n";
        // The number of Material children must equal the declared material count.
        return ok && found == numMaterials;
    }

    bool Material(xf::CXFileData* object) {
        {
            CLocked locked(object);
            CCursor cursor = locked.Cursor();
            Open("Material", NameOf(object));
            // Four groups of 4, 1, 3 and 3 floats, each ended as the text format expects.
            if (!Floats(cursor, 4, ";") || !Put(";;\n") || !Floats(cursor, 1, "") || !Put(";\n") ||
                !Floats(cursor, 3, ";") || !Put(";;\n") || !Floats(cursor, 3, ";") || !Put(";;\n"))
                return false;
        }
        const bool ok = Children(object, [&](xf::CXFileData* child, const xf::SGuid& type) {
            if (!(type == xf::kTidTextureFilename)) return true;
            CLocked locked(child);
            CCursor cursor = locked.Cursor();
            std::string file;
            if (!cursor.String(file)) return false;
            for (char& c : file)
                if (c == '"' || static_cast<unsigned char>(c) < 0x20) c = '_';
            out_ += "TextureFilename {\n\"" + file + "\";\n}\n";
            return true;
        });
        Close();
        return ok;
    }

    bool SkinHeader(xf::CXFileData* object) {
        CLocked locked(object);
        CCursor cursor = locked.Cursor();
        out_ += "XSkinMeshHeader {\n";
        // Three 16-bit values, one per line.
        for (int i = 0; i < 3; ++i) {
            std::uint16_t value = 0;
            if (!cursor.U16(value)) return false;
            Number(value);
            out_ += ";\n";
        }
        out_ += "}\n";
        return true;
    }

    bool SkinWeights(xf::CXFileData* object, const SMesh& mesh) {
        CLocked locked(object);
        CCursor cursor = locked.Cursor();
        std::string frame;
        std::uint32_t count = 0;
        // Each weight entry needs at least 8 bytes: a 4-byte vertex index and a 4-byte weight.
        if (!cursor.String(frame) || !cursor.U32(count) || !cursor.Holds(count, 8)) return false;
        COut text;
        text += "SkinWeights {\n\"" + CleanName(frame) + "\";\n";
        // The swap sends the writes of List, Items, Floats and Put into text. The swap back
        // restores the main output, and text is kept only if all of it checked out and count is
        // non-zero.
        text.swap(out_);
        const bool ok = List(count,
                             [&] {
                                 std::uint32_t vertex = 0;
                                 if (!cursor.U32(vertex) || vertex >= mesh.numVertices) return false;
                                 Number(vertex);
                                 return true;
                             }) &&
                        Items(count, [&] { return Floats(cursor, 1, ""); }) && Floats(cursor, 16, ",") &&
                        Put(";;\n}\n");
        text.swap(out_);
        if (!ok) return false;
        if (count > 0) out_ += text;
        return true;
    }

    bool Duplicates(xf::CXFileData* object, SMesh& mesh) {
        if (mesh.duplicates) return false;
        mesh.duplicates = true;
        CLocked locked(object);
        CCursor cursor = locked.Cursor();
        std::uint32_t count = 0, original = 0;
        // Duplicates are only checked, never written. The count must equal the vertex count, every
        // index must lie below it, and the second value is read but not compared.
        if (!cursor.U32(count) || count != mesh.numVertices || !cursor.U32(original)) return false;
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint32_t vertex = 0;
            if (!cursor.U32(vertex) || vertex >= mesh.numVertices) return false;
        }
        return true;
    }

    bool TicksPerSecond(xf::CXFileData* object) {
        CLocked locked(object);
        CCursor cursor = locked.Cursor();
        std::uint32_t ticks = 0;
        if (!cursor.U32(ticks)) return false;
        out_ += "AnimTicksPerSecond {\n";
        Number(ticks);
        out_ += ";\n}\n";
        return true;
    }

    bool AnimationSet(xf::CXFileData* object) {
        Open("AnimationSet", NameOf(object));
        const bool ok = Children(object, [this](xf::CXFileData* child, const xf::SGuid& type) {
            // Only Animation children that are not references are written.
            return !(type == xf::kTidAnimation) || child->IsReference() || Animation(child);
        });
        Close();
        return ok;
    }

    bool Animation(xf::CXFileData* object) {
        Open("Animation", NameOf(object));
        const bool ok = Children(object, [this](xf::CXFileData* child, const xf::SGuid& type) {
            if (type == xf::kTidAnimationKey) return AnimationKey(child);
            if (type == xf::kTidFrame && child->IsReference()) {
                const std::string frame = NameOf(child);
                // A frame reference is written as "{ name }". A reference with no usable name is
                // left out.
                if (!frame.empty()) out_ += "{ " + frame + " }\n";
            }
            return true;
        });
        Close();
        return ok;
    }

    // Values per key of each key type: rotation, scale, position, (none), matrix.
    static bool KeyValuesFit(std::uint32_t keyType, std::uint32_t values) {
        // Type 3 and any type above 4 are rejected.
        switch (keyType) {
        case 0:
            return values == 4;
        case 1:
        case 2:
            return values == 3;
        case 4:
            return values == 16;
        default:
            return false;
        }
    }

    bool AnimationKey(xf::CXFileData* object) {
        CLocked locked(object);
        CCursor cursor = locked.Cursor();
        std::uint32_t keyType = 0, count = 0;
        // Each key needs at least its time and its value count, 8 bytes.
        if (!cursor.U32(keyType) || !cursor.U32(count) || !cursor.Holds(count, 8)) return false;
        COut text;
        text += "AnimationKey {\n";
        // Written into a side buffer as in SkinWeights, and dropped when there are no keys. Keys
        // are separated by ";;," and the last is ended by ";;;".
        text.swap(out_);
        Number(keyType);
        out_ += ";\n";
        Number(count);
        out_ += ";\n";
        bool ok = true;
        for (std::uint32_t k = 0; ok && k < count; ++k) {
            std::uint32_t time = 0, values = 0;
            // KeyValuesFit also bounds values to at most 16, which bounds the room Floats
            // reserves.
            ok = cursor.U32(time) && cursor.U32(values) && KeyValuesFit(keyType, values);
            if (!ok) break;
            Number(time);
            out_ += ';';
            Number(values);
            out_ += ';';
            ok = Floats(cursor, values, ",") && Put(k + 1 < count ? ";;,\n" : ";;;\n");
        }
        out_ += "}\n";
        text.swap(out_);
        if (!ok) return false;
        if (count > 0) out_ += text;
        return true;
    }

    // Writes count items, each followed by ",\n" and the last by ";\n".
    template <class Item>
    bool Items(std::uint32_t count, Item&& item) {
        for (std::uint32_t i = 0; i < count; ++i) {
            if (!item()) return false;
            out_.Append(i + 1 < count ? ",\n" : ";\n", 2);
            // The limit is checked after every item, so a huge count stops at about 1 GiB of text.
            if (out_.size() > kMaxTextSize) return false;
        }
        // An empty list still gets its closing ";".
        if (count == 0) out_ += ";\n";
        return true;
    }

    // Writes the count, then the items.
    template <class Item>
    bool List(std::uint32_t count, Item&& item) {
        Number(count);
        out_ += ";\n";
        return Items(count, std::forward<Item>(item));
    }

    // Writes count floats, separated by the separator (at most one character).
    bool Floats(CCursor& cursor, std::uint32_t count, const char* separator) {
        const std::size_t separatorSize = std::strlen(separator);
        // Room is taken once for all the floats. Sixteen floats with one-character separators need
        // 16 * 33 = 528 characters.
        char* at = out_.Room(std::size_t(count) * (kMaxFloatText + separatorSize));
        for (std::uint32_t i = 0; i < count; ++i) {
            float value = 0.0f;
            if (!cursor.F32(value)) return false;
            if (i > 0) {
                std::memcpy(at, separator, separatorSize);
                at += separatorSize;
            }
            at = WriteFloat(at, value);
        }
        out_.Done(at);
        return true;
    }

    // 10 characters fit any uint32, whose largest value has 10 digits.
    void Number(std::uint32_t value) { out_.Done(WriteU32(out_.Room(10), value)); }

    // Always true, so text can be chained into && checks.
    bool Put(const char* text) {
        out_ += text;
        return true;
    }

    void Open(const char* templ, const std::string& name) {
        out_ += templ;
        // A nameless object is written as "Mesh {".
        if (!name.empty()) {
            out_ += ' ';
            out_ += name;
        }
        out_ += " {\n";
    }
    void Close() { out_ += "}\n"; }

    COut out_;
    bool* declared_;
};

}  // namespace

std::optional<std::string> CheckedXFileText(const unsigned char* data, std::size_t size,
                                            bool* declaredLayouts) {
    // Any failure gives nullopt. Once created, the file enumerator and the reader are released on
    // every path, and writing starts only if the templates registered and the data opened.
    if (!data) return std::nullopt;
    xf::CXFileReader* reader = nullptr;
    if (xf::Failed(xf::CreateXFileReader(&reader))) return std::nullopt;
    bool ok = true;
    for (xf::ETemplateSet set :
         {xf::ETemplateSet::Standard, xf::ETemplateSet::Skinning, xf::ETemplateSet::Extension}) {
        const std::string& text = xf::TemplateSetText(set);
        ok = ok && !xf::Failed(reader->RegisterTemplates(text.data(), text.size()));
    }
    xf::CXFileEnum* file = nullptr;
    const xf::SMemorySource source{data, size};
    ok = ok && !xf::Failed(reader->CreateEnumObject(&source, xf::kLoadFromMemory, &file)) && file;
    // The flag is cleared before writing. Only Mesh sets it, and only when declared layouts are
    // seen.
    if (declaredLayouts) *declaredLayouts = false;
    CWriter writer(declaredLayouts, size);
    ok = ok && writer.File(file);
    if (file) file->Release();
    reader->Release();
    if (!ok) return std::nullopt;
    return writer.Text();
}

bool IsWholeXFile(const unsigned char* data, std::size_t size) {
    // Only whether the text could be made is kept; the text itself is discarded.
    return CheckedXFileText(data, size).has_value();
}

}  // namespace kove
