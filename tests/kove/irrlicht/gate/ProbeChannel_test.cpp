// The channel between the engine and the probe program: a packet is taken whole or not
// at all; one longer than the reader takes is refused with its descriptors, and the next
// packet comes whole after it.
#include "kove/irrlicht/gate/format/ProbeChannel.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

namespace kove::test {
namespace {

int OpenDescriptors() {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count;
}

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

}  // namespace
}  // namespace kove::test
