// The channel between the engine and the probe program: every packet reads back as it
// was written, and a damaged one is refused; a packet is taken whole or not at all; one
// longer than the reader takes is refused with its descriptors, and the next packet comes
// whole after it.
#include "kove/irrlicht/gate/format/ProbeChannel.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "OpenDescriptors.h"

namespace kove::test {
namespace {

TEST(ProbeChannel, APacketLongerThanTheReaderTakesIsRefusedWithItsDescriptors) {
    const struct {
        const char* what;
        std::size_t bytes;
        bool withDescriptor;
        bool taken;
    } cases[] = {
        {"shorter", 9, false, true},
        {"as long", 10, true, true},
        {"a byte longer", 11, false, false},
        {"a byte longer, with a descriptor", 11, true, false},
        {"far longer, with a descriptor", 5000, true, false},
    };
    constexpr std::size_t kReaderTakes = 10;
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends), 0);
    const SCloseFd sender{ends[0]}, reader{ends[1]};
    const SCloseFd file{open("/dev/null", O_RDONLY | O_CLOEXEC)};
    ASSERT_GE(file.fd, 0);
    const int before = OpenDescriptors();
    for (const auto& c : cases) {
        const std::string sent(c.bytes, 'x');
        ASSERT_TRUE(
            SendPacket(sender.fd, sent, c.withDescriptor ? std::vector<int>{file.fd} : std::vector<int>()))
            << c.what;
        ASSERT_TRUE(SendPacket(sender.fd, "next", {})) << c.what;
        std::string got;
        std::vector<int> fds;
        errno = 0;
        const EWait wait = ReceivePacketWithin(reader.fd, got, fds, kReaderTakes, 60);
        if (c.taken) {
            EXPECT_EQ(wait, EWait::kDone) << c.what;
            EXPECT_EQ(got, sent) << c.what;
            EXPECT_EQ(fds.size(), c.withDescriptor ? 1u : 0u) << c.what;
        } else {
            EXPECT_EQ(wait, EWait::kEnded) << c.what << ": taken as " << got.size() << " bytes";
            EXPECT_EQ(errno, EMSGSIZE) << c.what;
            EXPECT_TRUE(fds.empty()) << c.what;
        }
        for (int fd : fds)
            close(fd);
        EXPECT_EQ(OpenDescriptors(), before) << c.what << ": a descriptor that came with it is left open";
        EXPECT_TRUE(ReceivePacket(reader.fd, got, fds, kReaderTakes)) << c.what;
        EXPECT_EQ(got, "next") << c.what;
    }
}

// Every packet of the channel reads back as it was written; cut short, with a byte more,
// of another kind or with numbers no load has, it is refused.
TEST(ProbeChannel, PacketsReadBackAsWrittenAndDamagedOnesAreRefused) {
    const SProbePacket packets[] = {
        SProbeRequest{EMediaRequest::kFont, "a/font.xml", 7, 3},
        SLevelArchive{7, 2, "/levels/arena.pk3"},
        SForgetArchives{7},
        SProbeLimits{1, 2, 3, 4, 5, 6},
    };
    for (const SProbePacket& packet : packets) {
        const std::string bytes = EncodePacket(packet);
        const std::optional<SProbePacket> read = DecodePacket(bytes);
        ASSERT_TRUE(read) << packet.index();
        EXPECT_EQ(EncodePacket(*read), bytes) << packet.index();
        for (std::size_t cut = 0; cut < bytes.size(); ++cut)
            EXPECT_FALSE(DecodePacket(bytes.substr(0, cut))) << packet.index() << " cut at " << cut;
        EXPECT_FALSE(DecodePacket(bytes + '\0')) << packet.index();
    }
    std::string unknown = EncodePacket(SForgetArchives{7});
    unknown[0] = 'Q';
    EXPECT_FALSE(DecodePacket(unknown));
    EXPECT_FALSE(DecodePacket(EncodePacket(SProbeLimits{1, 2, 3, 4, -5, 6}))) << "a negative time";
    std::string kind = EncodePacket(SProbeRequest{EMediaRequest::kMesh, "a.obj", 0, 0});
    kind[1] = 'x';
    EXPECT_FALSE(DecodePacket(kind)) << "a kind of request there is not";

    SLoadStatus status;
    status.started = true;
    status.status = kProbeUnanswered << 8;  // exited with the code
    status.killed = kKilledForMemory;
    status.cpuSeconds = 1.5;
    status.limits = {12, 34, 56};
    status.reason = "why";
    status.answer = EAnswerWay::kPackets;
    status.answerBytes = 99;
    const std::string bytes = EncodeStatus(status);
    const std::optional<SLoadStatus> read = DecodeStatus(bytes);
    ASSERT_TRUE(read);
    EXPECT_EQ(EncodeStatus(*read), bytes);
    for (std::size_t cut = 0; cut < bytes.size(); ++cut)
        EXPECT_FALSE(DecodeStatus(bytes.substr(0, cut))) << "cut at " << cut;
    status.cpuSeconds = std::nan("");
    EXPECT_FALSE(DecodeStatus(EncodeStatus(status))) << "a CPU time that is no number";
}

}  // namespace
}  // namespace kove::test
