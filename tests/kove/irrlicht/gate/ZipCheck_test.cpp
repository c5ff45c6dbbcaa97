/*
 * Runs IsWholeZip on archives from ZipBytes and Quake3ArchiveBytes, then on copies that are cut
 * short or have one local-header field of the first entry patched. The cut and patched copies must
 * fail. A deflated entry whose sizes stay within bounds must pass.
 */
#include "kove/irrlicht/gate/ZipCheck.h"

#include <gtest/gtest.h>

#include "DamagedMedia.h"

namespace kove::test {
namespace {

bool Whole(const std::string& bytes) {
    // The string's bytes are read as unsigned for the check.
    return IsWholeZip(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// Offsets in the local header of the first entry.
constexpr std::size_t kFlags = 6, kMethod = 8, kPackedSize = 18, kUnpackedSize = 22, kNameLength = 26,
                      kExtraLength = 28;

TEST(ZipCheck, AWholeArchivePassesAndEveryCopyCutInsideItsEntriesFails) {
    const std::string archive = Quake3ArchiveBytes("arena");
    EXPECT_TRUE(Whole(archive));
    EXPECT_TRUE(Whole(ZipBytes({{"empty.txt", ""}})));
    // The entries end where the central directory starts.
    const std::size_t central = archive.find("PK\x01\x02");
    ASSERT_NE(central, std::string::npos);
    // Cuts are made up to and through the central directory's 4-byte signature, so every entry is
    // cut somewhere.
    for (std::size_t size = 0; size < central + 4; ++size)
        EXPECT_FALSE(Whole(archive.substr(0, size))) << size << " bytes";
    // An archive with no entry must fail.
    EXPECT_FALSE(Whole(ZipBytes({}))) << "no entry";
    EXPECT_FALSE(IsWholeZip(nullptr, 0));
}

TEST(ZipCheck, EntriesThatAreDamagedOrNotStoredOrDeflatedFail) {
    const std::string archive = ZipBytes({{"level.bsp", std::string(100, 'b')}});
    // The method is set to 8 (deflate) and the sizes are patched without recompressing, so only
    // the stated sizes are judged.
    const auto deflated = [&](std::uint32_t packed, std::uint32_t unpacked) {
        return Patched(Patched(Patched<std::uint16_t>(archive, kMethod, 8), kPackedSize, packed),
                       kUnpackedSize, unpacked);
    };
    struct SCase {
        const char* what;
        std::string bytes;
    };
    // Flag bit 0 marks encryption and bit 3 marks sizes stored after the data; method 12 is bzip2.
    // A deflated entry of 2,000,000 bytes from 100 is a ratio of 20,000:1, well above deflate's
    // greatest ratio of about 1032:1.
    const SCase cases[] = {
        {"data 2 GB long", Patched<std::uint32_t>(Patched<std::uint32_t>(archive, kPackedSize, 0x80000000u),
                                                  kUnpackedSize, 0x80000000u)},
        {"stored sizes that differ", Patched<std::uint32_t>(archive, kUnpackedSize, 101)},
        {"a name past the end", Patched<std::uint16_t>(archive, kNameLength, 0xFFFF)},
        {"an extra field past the end", Patched<std::uint16_t>(archive, kExtraLength, 0xFFFF)},
        {"encrypted", Patched<std::uint16_t>(archive, kFlags, 1)},
        {"sizes after the data", Patched<std::uint16_t>(archive, kFlags, 8)},
        {"bzip2-packed", Patched<std::uint16_t>(archive, kMethod, 12)},
        {"deflated beyond deflate's greatest ratio", deflated(100, 2'000'000)},
        {"deflated to more than the largest entry", deflated(100, 0xFFFFFFF0u)},
    };
    for (const SCase& c : cases)
        EXPECT_FALSE(Whole(c.bytes)) << c.what;
    // 100,000 bytes from 100 is a ratio of 1000:1, just within deflate's greatest.
    EXPECT_TRUE(Whole(deflated(100, 100'000))) << "a deflated entry within bounds";
}

}  // namespace
}  // namespace kove::test
