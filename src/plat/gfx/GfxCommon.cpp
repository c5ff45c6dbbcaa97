/*
 * Shared helpers for the graphics devices. Lookup tables map formats, declaration usages and
 * element types to sizes and GL attribute locations. A tagged blob carries the GLSL source of one
 * stage: MakeShaderCode wraps it, ReadShaderCode unwraps it, and LoadShaderSource reads and checks
 * a file first. A small tokenizer over comment-stripped source finds entry points, uniform names
 * and the fragment output. A process-wide registry turns constant names into ids, which
 * ConstantTable stores and hands to a device's IConstantSink, and the remaining helpers check
 * declarations and draw ranges and size displayed images.
 */
#include "plat/gfx/GfxCommon.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>

#include "plat/os/FileSystem.h"

namespace plat::gfx {

// Bytes per pixel for the listed color formats; any other format gives 0.
unsigned FormatBytesPerPixel(Format format) {
    switch (format) {
    case kFmtR8G8B8:
        return 3;
    case kFmtA8R8G8B8:
    case kFmtX8R8G8B8:
        return 4;
    case kFmtR5G6B5:
    case kFmtX1R5G5B5:
    case kFmtA1R5G5B5:
        return 2;
    default:
        return 0;
    }
}

// A fixed GL attribute location for a usage and usage index, or -1 where there is none. Position
// and pretransformed position share one location, and color takes indices 0 and 1. Texture
// coordinates 0 to 7 take consecutive locations, so usage index 3 gives kAttribTexCoord0 + 3.
int AttributeLocation(std::uint8_t usage, std::uint8_t usageIndex) {
    switch (usage) {
    case kDeclUsagePosition:
    case kDeclUsagePositionT:
        return usageIndex == 0 ? kAttribPosition : -1;
    case kDeclUsageBlendWeight:
        return usageIndex == 0 ? kAttribBlendWeight : -1;
    case kDeclUsageBlendIndices:
        return usageIndex == 0 ? kAttribBlendIndices : -1;
    case kDeclUsageNormal:
        return usageIndex == 0 ? kAttribNormal : -1;
    case kDeclUsageColor:
        if (usageIndex == 0) return kAttribColor0;
        return usageIndex == 1 ? kAttribColor1 : -1;
    case kDeclUsageTangent:
        return usageIndex == 0 ? kAttribTangent : -1;
    case kDeclUsageBinormal:
        return usageIndex == 0 ? kAttribBinormal : -1;
    case kDeclUsageTexCoord:
        return usageIndex < 8 ? kAttribTexCoord0 + usageIndex : -1;
    default:
        return -1;
    }
}

// Indexed by declaration type; a type past the end of the table gives 0.
unsigned DeclTypeSize(std::uint8_t type) {
    static const unsigned sizes[] = {4, 8, 12, 16, 4, 4, 4, 8, 4, 4, 8, 4, 8, 4, 4, 4, 8};
    return type < sizeof(sizes) / sizeof(sizes[0]) ? sizes[type] : 0;
}

namespace detail {

// The trailing zero is part of the blob's size, so "abc" gives a 4-byte blob whose buffer reads as
// a C string.
Blob* Blob::FromText(const std::string& text) {
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    return new Blob(std::move(bytes));
}

namespace {
constexpr char kVertexTag[] = "KOVE-GLSL-VS\n";
constexpr char kFragmentTag[] = "KOVE-GLSL-PS\n";
// The tag length without the literal's terminator; the static_assert below lets this one size
// serve both tags.
constexpr std::size_t kTagSize = sizeof(kVertexTag) - 1;
static_assert(sizeof(kVertexTag) == sizeof(kFragmentTag));

// The text with comments replaced by spaces (line breaks kept).
std::string StripComments(const std::string& s) {
    std::string out(s);
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (out[i] == '/' && i + 1 < out.size() && out[i + 1] == '/') {
            while (i < out.size() && out[i] != '\n')
                out[i++] = ' ';
        } else if (out[i] == '/' && i + 1 < out.size() && out[i + 1] == '*') {
            out[i] = out[i + 1] = ' ';
            i += 2;
            while (i < out.size() && !(out[i] == '*' && i + 1 < out.size() && out[i + 1] == '/')) {
                if (out[i] != '\n') out[i] = ' ';
                ++i;
            }
            if (i < out.size()) out[i] = ' ';
            if (i + 1 < out.size()) out[i + 1] = ' ';
            // The index now points past the '*', so this step together with the for loop's
            // increment steps over the closing '/'.
            ++i;
        }
    }
    return out;
}

bool IsIdentChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Splits into identifiers and single punctuation characters.
std::vector<std::string> Tokens(const std::string& s) {
    std::vector<std::string> tokens;
    std::size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        // Whitespace only separates tokens and is dropped. Digits count as identifier characters,
        // so "1.0" becomes the three tokens "1", ".", "0".
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (IsIdentChar(c)) {
            std::size_t j = i;
            while (j < s.size() && IsIdentChar(s[j]))
                ++j;
            tokens.emplace_back(s.substr(i, j - i));
            i = j;
        } else {
            tokens.emplace_back(1, c);
            ++i;
        }
    }
    return tokens;
}

// Every constant name seen so far; an id is an index. A deque keeps references stable.
std::deque<std::string>& ConstantNames() {
    static std::deque<std::string> names;
    return names;
}
std::mutex& ConstantNamesMutex() {
    static std::mutex m;
    return m;
}

// Qualifiers that may stand between "uniform" or "out" and the type; callers skip them.
bool IsQualifier(const std::string& t) {
    return t == "lowp" || t == "mediump" || t == "highp" || t == "flat" || t == "smooth" ||
           t == "noperspective" || t == "centroid" || t == "invariant";
}
}  // namespace

// The layout is the 13-byte tag, then the source, then a zero byte, so the source "x" gives a
// 15-byte blob.
Blob* MakeShaderCode(ShaderStage stage, const std::string& source) {
    std::vector<std::uint8_t> bytes;
    const char* tag = stage == ShaderStage::Vertex ? kVertexTag : kFragmentTag;
    bytes.insert(bytes.end(), tag, tag + kTagSize);
    bytes.insert(bytes.end(), source.begin(), source.end());
    bytes.push_back(0);
    return new Blob(std::move(bytes));
}

bool ReadShaderCode(const IBlob* code, ShaderCode* out) {
    if (code == nullptr) return false;
    const auto* p = static_cast<const char*>(code->GetBufferPointer());
    const std::size_t n = code->GetBufferSize();
    // The blob must hold at least the tag and the final zero, and its last byte must be zero. On
    // any false return, out is left unchanged.
    if (p == nullptr || n < kTagSize + 1 || p[n - 1] != 0) return false;
    if (std::memcmp(p, kVertexTag, kTagSize) == 0)
        out->stage = ShaderStage::Vertex;
    else if (std::memcmp(p, kFragmentTag, kTagSize) == 0)
        out->stage = ShaderStage::Fragment;
    else
        return false;
    // The source is everything between the tag and the final zero, so a 15-byte blob yields one
    // character.
    out->source.assign(p + kTagSize, n - kTagSize - 1);
    return true;
}

// The profile picks the stage, and only vs_2_0, ps_2_0 and the entry point "main" are accepted.
// Bad arguments or an unknown profile give kErrInvalidCall; open or read failures give
// kErrFileNotFound; a wrong entry name, a zero byte or a missing entry point give kErrFail. The
// message is written only on failure.
Result LoadShaderSource(const char* file, const char* entry, const char* profile, ShaderStage* stage,
                        std::string* source, std::string* message) {
    if (file == nullptr || entry == nullptr || profile == nullptr) {
        *message = "invalid arguments to shader compilation\n";
        return kErrInvalidCall;
    }
    if (std::strcmp(profile, "vs_2_0") == 0) {
        *stage = ShaderStage::Vertex;
    } else if (std::strcmp(profile, "ps_2_0") == 0) {
        *stage = ShaderStage::Fragment;
    } else {
        *message = std::string(file) + ": unsupported profile \"" + profile + "\"\n";
        return kErrInvalidCall;
    }
    if (std::strcmp(entry, "main") != 0) {
        *message = std::string(file) + ": entry point must be \"main\", not \"" + entry + "\"\n";
        return kErrFail;
    }
    // Only a regular file is read: a FIFO would hold the compile until a writer came.
    bool notRegular = false;
    const int fd = os::OpenRegularFile(file, &notRegular);
    if (fd < 0) {
        *message = std::string(file) + (notRegular ? ": not a regular file\n" : ": cannot open file\n");
        return kErrFileNotFound;
    }
    std::string text;
    char chunk[4096];
    ssize_t got = 0;
    // A read interrupted by a signal is retried. The loop ends at end of file (0) or at any other
    // error (below 0).
    while ((got = read(fd, chunk, sizeof chunk)) > 0 || (got < 0 && errno == EINTR)) {
        if (got > 0) text.append(chunk, static_cast<std::size_t>(got));
    }
    // The descriptor is closed on both paths; got still holds the last read's result for the check
    // below.
    close(fd);
    if (got < 0) {
        *message = std::string(file) + ": cannot read file\n";
        return kErrFileNotFound;
    }
    *source = std::move(text);
    // The source has already been handed over, so on this failure the caller's string still holds
    // the file text.
    if (source->find('\0') != std::string::npos) {
        *message = std::string(file) + ": not a text file\n";
        return kErrFail;
    }
    // A stage is a whole program of its own: the entry point is part of the file, as a
    // compile for an entry point asks.
    if (!DefinesFunction(*source, entry)) {
        *message = std::string(file) + ": error: no entry point \"" + entry + "\"\n";
        return kErrFail;
    }
    return kOk;
}

// For example, "void main() {" is found, while "void main();" and "x = main();" are not. The scan
// starts at the second token because the token before the name is tested. The parameter list is
// skipped up to its first ')'.
bool DefinesFunction(const std::string& source, const std::string& name) {
    const std::vector<std::string> t = Tokens(StripComments(source));
    // "void name ( ... ) {": a definition, not a call or a declaration.
    for (std::size_t i = 1; i + 1 < t.size(); ++i) {
        if (t[i] != name || t[i - 1] != "void" || t[i + 1] != "(") continue;
        std::size_t j = i + 2;
        while (j < t.size() && t[j] != ")")
            ++j;
        if (j + 1 < t.size() && t[j + 1] == "{") return true;
    }
    return false;
}

// For "uniform highp mat4 a[2], b = m;" the qualifier and type are skipped, "a" and "b" are
// collected, and "[2]" and "= m" are passed over. A token that starts with a digit is never taken
// as a name. Setting i to the ';' lets the outer loop resume just after it.
std::vector<std::string> UniformNames(const std::string& source) {
    const std::vector<std::string> t = Tokens(StripComments(source));
    std::vector<std::string> names;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i] != "uniform") continue;
        std::size_t j = i + 1;
        while (j < t.size() && IsQualifier(t[j]))
            ++j;
        ++j;  // the type
        // Names separated by commas, each maybe with an array size, up to ';'.
        while (j < t.size() && t[j] != ";") {
            if (IsIdentChar(t[j][0]) && !std::isdigit(static_cast<unsigned char>(t[j][0])))
                names.push_back(t[j]);
            ++j;
            while (j < t.size() && t[j] != "," && t[j] != ";")
                ++j;  // skip [n] or = value
            if (j < t.size() && t[j] == ",") ++j;
        }
        i = j;
    }
    return names;
}

// The first "out" followed by optional qualifiers, then vec4, then a name wins. For example, "out
// highp vec4 color;" gives "color"; with no such output the result is empty.
std::string FragmentOutputName(const std::string& source) {
    const std::vector<std::string> t = Tokens(StripComments(source));
    for (std::size_t i = 0; i + 2 < t.size(); ++i) {
        if (t[i] != "out") continue;
        std::size_t j = i + 1;
        while (j < t.size() && IsQualifier(t[j]))
            ++j;
        if (j + 1 < t.size() && t[j] == "vec4" && IsIdentChar(t[j + 1][0])) return t[j + 1];
    }
    return {};
}

// Only braces and parentheses are counted. A closer that comes before its opener fails at once, so
// ")(" is false although the totals match.
bool BracketsBalance(const std::string& source) {
    int braces = 0;
    int parens = 0;
    for (char c : StripComments(source)) {
        if (c == '{') ++braces;
        if (c == '}' && --braces < 0) return false;
        if (c == '(') ++parens;
        if (c == ')' && --parens < 0) return false;
    }
    return braces == 0 && parens == 0;
}

// The declaration ends at an element whose stream is 0xFF, and that element must also have type
// kDeclUnused. At most kMaxDeclElements elements may come before it. Two elements may not share a
// usage and index, nor map to the same attribute location, so Position 0 together with PositionT 0
// is rejected. The vector is cleared first, and after a failure it holds the elements accepted so
// far.
Result ParseDeclaration(const VertexElement* decl, std::vector<VertexElement>* elements) {
    if (decl == nullptr) return kErrInvalidCall;
    elements->clear();
    for (unsigned i = 0;; ++i) {
        const VertexElement& e = decl[i];
        if (e.stream == 0xFF) {
            if (e.type != kDeclUnused) return kErrInvalidCall;
            return kOk;
        }
        if (i >= kMaxDeclElements) return kErrInvalidCall;
        if (e.stream >= kMaxStreams || e.type >= kDeclUnused || e.method != kDeclMethodDefault ||
            e.usage > kDeclUsageSample)
            return kErrInvalidCall;
        for (const VertexElement& seen : *elements) {
            if (seen.usage == e.usage && seen.usageIndex == e.usageIndex) return kErrInvalidCall;
            const int a = AttributeLocation(seen.usage, seen.usageIndex);
            if (a >= 0 && a == AttributeLocation(e.usage, e.usageIndex)) return kErrInvalidCall;
        }
        elements->push_back(e);
    }
}

// The number of vertices read for count primitives. Four triangles need 12 vertices as a list and
// 6 as a strip or fan, and four lines need 8 as a list and 5 as a strip. A zero count or an
// unknown type gives 0.
std::uint32_t VertexCountOf(PrimitiveType type, std::uint32_t count) {
    if (count == 0) return 0;
    switch (type) {
    case kPtPointList:
        return count;
    case kPtLineList:
        return count * 2;
    case kPtLineStrip:
        return count + 1;
    case kPtTriangleList:
        return count * 3;
    case kPtTriangleStrip:
    case kPtTriangleFan:
        return count + 2;
    default:
        return 0;
    }
}

// The search is linear under the lock, and new names are appended. Ids therefore start at 0 and
// never change, and a name has the same id in every table and on every device.
std::uint32_t ConstantId(const std::string& name) {
    std::lock_guard<std::mutex> lock(ConstantNamesMutex());
    std::deque<std::string>& names = ConstantNames();
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return static_cast<std::uint32_t>(i);
    names.push_back(name);
    return static_cast<std::uint32_t>(names.size() - 1);
}

const std::string& ConstantName(std::uint32_t id) {
    std::lock_guard<std::mutex> lock(ConstantNamesMutex());
    // at throws std::out_of_range for an id that ConstantId never returned.
    return ConstantNames().at(id);
}

IConstantSink* ConstantSinkOf(IDevice* device) {
    // Null for a device that does not implement IConstantSink.
    return dynamic_cast<IConstantSink*>(device);
}

// Ids are resolved once, here. A handle is an index into entries_, in the order of names.
ConstantTable::ConstantTable(IDevice* owner, IConstantSink* sink, const std::vector<std::string>& names)
    : owner_(owner), sink_(sink) {
    entries_.reserve(names.size());
    for (const std::string& n : names)
        entries_.push_back({n, ConstantId(n)});
}

ConstantTable::~ConstantTable() {
    // Only the owner's sink is told. A sink reached through another device in SetMatrixByHandle is
    // not.
    if (sink_ != nullptr) sink_->ForgetTable(this);
}

Result ConstantTable::SetMatrix(IDevice* device, const char* name, const float* matrix16) {
    if (name == nullptr) return kErrInvalidCall;
    // An unknown name gives handle -1, which SetMatrixByHandle rejects with kErrInvalidCall.
    return SetMatrixByHandle(device, GetConstantHandle(name), matrix16);
}

int ConstantTable::GetConstantHandle(const char* name) const {
    if (name == nullptr) return -1;
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (std::strcmp(entries_[i].name.c_str(), name) == 0) return static_cast<int>(i);
    return -1;
}

Result ConstantTable::SetMatrixByHandle(IDevice* device, int handle, const float* matrix16) {
    if (handle < 0 || static_cast<std::size_t>(handle) >= entries_.size() || matrix16 == nullptr ||
        device == nullptr)
        return kErrInvalidCall;
    // The owner uses the sink given at construction; any other device is looked up anew on each
    // call.
    IConstantSink* sink = device == owner_ ? sink_ : ConstantSinkOf(device);
    if (sink == nullptr) return kErrInvalidCall;
    return sink->SetConstantMatrix(entries_[static_cast<std::size_t>(handle)].id, matrix16);
}

// For each element, the byte just past its attribute in vertex last must lie within its stream.
// With offset 0, stride 16, last 9, element offset 12 and size 4, the end is 160, which fits a
// 160-byte stream. Only last drives the bound, and first is checked only for sign and order.
// 64-bit sums keep large values from wrapping.
Result CheckVertexRange(const std::vector<VertexElement>& decl, const StreamRange* streams,
                        std::int64_t first, std::int64_t last) {
    if (first < 0 || last < first) return kErrInvalidCall;
    for (const VertexElement& e : decl) {
        const StreamRange& s = streams[e.stream];
        if (!s.bound || s.stride == 0) return kErrInvalidCall;
        const std::int64_t end =
            static_cast<std::int64_t>(s.offset) + last * s.stride + e.offset + DeclTypeSize(e.type);
        if (end > static_cast<std::int64_t>(s.length)) return kErrInvalidCall;
    }
    return kOk;
}

bool IndexRange(const std::uint8_t* data, std::uint32_t length, Format format, std::uint32_t start,
                std::uint32_t count, std::uint32_t* lowest, std::uint32_t* highest) {
    // Any format other than kFmtIndex32 is read as 16-bit indices.
    const std::uint64_t size = format == kFmtIndex32 ? 4 : 2;
    // The bound is computed in 64 bits, so start + count cannot wrap. On false the outputs are
    // left untouched.
    if ((static_cast<std::uint64_t>(start) + count) * size > length || count == 0) return false;
    std::uint32_t lo = 0xFFFFFFFFu;
    std::uint32_t hi = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t v;
        if (size == 4) {
            // memcpy reads indices that may sit at unaligned offsets.
            std::memcpy(&v, data + (static_cast<std::uint64_t>(start) + i) * 4, 4);
        } else {
            std::uint16_t w;
            std::memcpy(&w, data + (static_cast<std::uint64_t>(start) + i) * 2, 2);
            v = w;
        }
        lo = v < lo ? v : lo;
        hi = v > hi ? v : hi;
    }
    *lowest = lo;
    *highest = hi;
    return true;
}

// Counts the halvings of the larger side down to 1. 256x64 gives 9 levels and a side of 5 gives 3
// (5, 2, 1); a zero size gives 1.
std::uint32_t FullChainLevels(std::uint32_t width, std::uint32_t height) {
    std::uint32_t size = width > height ? width : height;
    std::uint32_t levels = 1;
    while (size > 1) {
        size >>= 1;
        ++levels;
    }
    return levels;
}

void HashIdentifier(const std::string& text, std::uint8_t out[16]) {
    // Two FNV-1a passes with different offsets give 16 bytes.
    std::uint64_t h[2] = {0xcbf29ce484222325ull, 0x84222325cbf29ce4ull};
    for (int k = 0; k < 2; ++k) {
        // Both passes hash the same bytes with the same multiplier; only the starting value
        // differs. Each 8-byte half is stored lowest byte first.
        for (unsigned char c : text) {
            h[k] ^= c;
            h[k] *= 0x100000001b3ull;
        }
        for (int b = 0; b < 8; ++b)
            out[k * 8 + b] = static_cast<std::uint8_t>(h[k] >> (8 * b));
    }
}

// The listed modes come first, unchanged. Then, for each distinct listed format, each common size
// not already listed in that format is appended at the desktop's refresh rate. An empty list has
// no formats, so it gives an empty result.
std::vector<DisplayMode> ScaledFullScreenModes(const std::vector<DisplayMode>& listed,
                                               const DisplayMode& desktop) {
    // The usual desktop and game sizes: the back buffer is scaled to the desktop, so a
    // size larger than the desktop works as well as a smaller one.
    static constexpr std::uint32_t kCommonSizes[][2] = {{640, 480},   {800, 600},  {1024, 768}, {1280, 720},
                                                        {1280, 1024}, {1366, 768}, {1600, 900}, {1920, 1080}};
    std::vector<DisplayMode> modes = listed;
    std::vector<Format> formats;
    for (const DisplayMode& m : listed)
        if (std::find(formats.begin(), formats.end(), m.format) == formats.end()) formats.push_back(m.format);
    for (const Format f : formats) {
        for (const auto& size : kCommonSizes) {
            const bool isListed = std::any_of(listed.begin(), listed.end(), [&](const DisplayMode& m) {
                return m.width == size[0] && m.height == size[1] && m.format == f;
            });
            if (!isListed) modes.push_back(DisplayMode{size[0], size[1], desktop.refreshRate, f});
        }
    }
    return modes;
}

// The largest centered rectangle with the back buffer's aspect, rounded to the nearest pixel. For
// 800x600 in 1920x1080, wide is 1152000 and tall is 864000, so the width becomes 864300 / 600 =
// 1440, giving x 240 and y 0. A zero back buffer size gives the whole window.
PresentRect LetterboxRect(std::uint32_t bw, std::uint32_t bh, std::uint32_t w, std::uint32_t h) {
    PresentRect r{0, 0, w, h};
    if (bw == 0 || bh == 0) return r;
    const std::uint64_t wide = std::uint64_t{w} * bh;  // w / bw against h / bh, exactly
    const std::uint64_t tall = std::uint64_t{h} * bw;
    if (wide > tall)  // bars left and right
        r.width = static_cast<std::uint32_t>((tall + bh / 2) / bh);
    else if (wide < tall)  // bars above and below
        r.height = static_cast<std::uint32_t>((wide + bw / 2) / bw);
    r.x = (w - r.width) / 2;
    r.y = (h - r.height) / 2;
    return r;
}

}  // namespace detail
}  // namespace plat::gfx
