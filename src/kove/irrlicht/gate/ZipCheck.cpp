/*
 * Walks a zip archive's local file headers from its start. Each pass copies a 30-byte header out
 * of the bytes, checks the entry with EntryIsWhole and steps past its name, extra field and data.
 * It stops at the first four bytes that are not a local header's signature. The archive counts
 * only if at least one entry was walked and every step stayed within the bytes.
 */
#include "kove/irrlicht/gate/ZipCheck.h"

#include <cstdint>
#include <cstring>

namespace kove {

namespace {

// A local file header, little-endian and packed; the name and the extra field follow,
// then the entry's data.
#pragma pack(push, 1)
struct SLocalHeader {
    std::uint32_t signature;  // kLocalSignature
    std::uint16_t versionNeeded;
    std::uint16_t flags;
    std::uint16_t method;
    std::uint16_t time;
    std::uint16_t date;
    std::uint32_t crc;
    std::uint32_t packedSize;
    std::uint32_t unpackedSize;
    std::uint16_t nameLength;
    std::uint16_t extraLength;
};
#pragma pack(pop)
static_assert(sizeof(SLocalHeader) == 30);

constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::uint16_t kEncrypted = 0x0001;
constexpr std::uint16_t kSizesAfterData = 0x0008;
constexpr std::uint16_t kStored = 0;
constexpr std::uint16_t kDeflated = 8;
// Deflate never packs better than about 1032 to 1.
constexpr std::uint64_t kGreatestDeflateRatio = 1032;

// bytesAfterHeader is what remains past the 30-byte header; the sum below is taken in 64 bits, so
// lengths near 2^32 cannot wrap it.
bool EntryIsWhole(const SLocalHeader& header, std::size_t bytesAfterHeader) {
    if (header.flags & (kEncrypted | kSizesAfterData)) return false;
    if (header.method == kStored) {
        if (header.packedSize != header.unpackedSize) return false;
    } else if (header.method == kDeflated) {
        if (header.unpackedSize > kMaxUnpackedSize) return false;
        // For example, a packed size of 1000 admits at most 1032 * 1000 + 64 = 1,032,064 unpacked
        // bytes, and a packed size of 0 still admits 64.
        if (header.unpackedSize > kGreatestDeflateRatio * header.packedSize + 64) return false;
    } else {
        return false;
    }
    const std::uint64_t entry =
        std::uint64_t(header.nameLength) + header.extraLength + std::uint64_t(header.packedSize);
    return entry <= bytesAfterHeader;
}

}  // namespace

bool IsWholeZip(const unsigned char* data, std::size_t size) {
    if (!data) return false;
    std::size_t at = 0;
    int entries = 0;
    for (;;) {
        // size - at cannot wrap, since each step past an entry was first checked against what
        // remained.
        if (size - at < 4) return false;
        std::uint32_t signature;
        std::memcpy(&signature, data + at, 4);
        if (signature != kLocalSignature) break;
        if (size - at < sizeof(SLocalHeader)) return false;
        SLocalHeader header;
        std::memcpy(&header, data + at, sizeof header);
        at += sizeof header;
        if (!EntryIsWhole(header, size - at)) return false;
        // EntryIsWhole checked this same sum against size - at, so at stays within size.
        at += std::size_t(header.nameLength) + header.extraLength + header.packedSize;
        ++entries;
    }
    return entries > 0;
}

}  // namespace kove
