#include "kove/irrlicht/gate/ObjCheck.h"

#include <climits>
#include <cstdint>

namespace kove {

namespace {

// The longest corner and the longest number in it that Irrlicht's buffers hold.
constexpr std::size_t kMaxCorner = 511;
constexpr std::size_t kMaxNumber = 15;

bool IsSpace(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}

// The lists a face names, by how many entries each had when the face came.
struct SCounts {
    std::int64_t of[3];  // vertices, texture coordinates, normals
};

// A number as Irrlicht reads it: an optional '-', then digits; a value too large for
// 32 bits is held at the largest, as its overflow test lets it.
std::int64_t Number(const char* text) {
    const bool negative = *text == '-';
    if (negative) ++text;
    std::uint32_t value = 0;
    bool overflow = false;
    for (; IsDigit(static_cast<unsigned char>(*text)); ++text) {
        const std::uint32_t next = value * 10u + static_cast<std::uint32_t>(*text - '0');
        if (next < value) {
            value = 0xffffffffu;
            overflow = true;
        }
        if (!overflow) value = next;
    }
    if (value > static_cast<std::uint32_t>(INT_MAX)) return negative ? INT_MIN : INT_MAX;
    return negative ? -static_cast<std::int64_t>(value) : value;
}

// One corner (from its first byte up to a zero byte or its end) read as Irrlicht reads
// it: its numbers are the digits and minus signs between slashes (anything else is
// skipped); the third slash starts the position again; numbers count from 1, or back
// from the end of the list when negative, and none (0, or nothing) leaves a texture
// coordinate or normal out.
bool CornerIsWhole(const unsigned char* at, const unsigned char* end, const SCounts& counts) {
    std::int64_t index[3] = {-1, -1, -1};
    char number[kMaxNumber + 1];
    std::size_t length = 0;
    int kind = 0;
    for (;; ++at) {
        const unsigned char c = at < end ? *at : 0;
        if (IsDigit(c) || c == '-') {
            if (length == kMaxNumber) return false;
            number[length++] = static_cast<char>(c);
            continue;
        }
        if (c != '/' && c != 0) continue;
        number[length] = '\0';
        const std::int64_t value = Number(number);
        index[kind] = value < 0 ? value + counts.of[kind] : value - 1;
        length = 0;
        if (c == 0) {
            while (++kind < 3)
                index[kind] = -1;
            break;
        }
        if (++kind > 2) kind = 0;
    }
    if (index[0] < 0 || index[0] >= counts.of[0]) return false;
    for (int k = 1; k < 3; ++k)
        if (index[k] != -1 && (index[k] < 0 || index[k] >= counts.of[k])) return false;
    return true;
}

// A face line (from its 'f' up to its end): a first word, then its corners, words
// parted by white space, up to one that starts with a zero byte.
bool FaceIsWhole(const unsigned char* at, const unsigned char* end, const SCounts& counts) {
    while (at < end && !IsSpace(*at))
        ++at;
    int corners = 0;
    for (;;) {
        while (at < end && IsSpace(*at))
            ++at;
        if (at == end || *at == 0) break;
        const unsigned char* corner = at;
        while (at < end && !IsSpace(*at))
            ++at;
        const unsigned char* cornerEnd = corner;
        while (cornerEnd < at && *cornerEnd != 0)
            ++cornerEnd;
        if (at - corner > static_cast<std::ptrdiff_t>(kMaxCorner)) return false;
        if (!CornerIsWhole(corner, cornerEnd, counts)) return false;
        ++corners;
    }
    return corners > 0;
}

// How many words after its first Irrlicht reads from a line, by its first two bytes: a
// vertex's three numbers, a texture coordinate's two, a normal's three, and the name of
// a group, smoothing group, material or material library.
int WordsRead(unsigned char first, unsigned char second) {
    if (first == 'v') return second == ' ' || second == 'n' ? 3 : second == 't' ? 2 : 0;
    return first == 'g' || first == 's' || first == 'u' || first == 'm' ? 1 : 0;
}

// Where a line starting at the byte ends for Irrlicht: at its first line break, but the
// words it reads are looked for past a lone carriage return, so a short line there ends
// in the next one.
const unsigned char* LineEnd(const unsigned char* at, const unsigned char* end) {
    for (int word = WordsRead(*at, at + 1 < end ? at[1] : 0); word > 0; --word) {
        while (at < end && !IsSpace(*at))
            ++at;
        while (at < end && IsSpace(*at) && *at != '\n')
            ++at;
    }
    while (at < end && *at != '\n' && *at != '\r')
        ++at;
    return at;
}

}  // namespace

bool IsWholeObj(const unsigned char* data, std::size_t size) {
    if (!data) return size == 0;
    const unsigned char* at = data;
    const unsigned char* const end = data + size;
    SCounts counts{{0, 0, 0}};
    // Irrlicht reads a line by its first byte; after a line it skips all white space,
    // so every later line starts at its first byte that is not.
    while (at < end) {
        const unsigned char* lineEnd = LineEnd(at, end);
        const unsigned char second = at + 1 < end ? at[1] : 0;
        if (*at == 'v' && second == ' ') ++counts.of[0];
        if (*at == 'v' && second == 't') ++counts.of[1];
        if (*at == 'v' && second == 'n') ++counts.of[2];
        if (*at == 'f' && !FaceIsWhole(at, lineEnd, counts)) return false;
        at = lineEnd;
        while (at < end && IsSpace(*at))
            ++at;
    }
    return true;
}

}  // namespace kove
