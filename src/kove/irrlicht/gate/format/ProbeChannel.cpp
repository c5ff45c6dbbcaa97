/*
 * Encodes and decodes the packets sent to the probe program and the load status it sends back, and
 * moves packets over a socket with descriptors attached. Encoding goes through SPacketWriter by
 * std::visit: a kind byte, then the fields in a fixed order. Decoding reads them back with
 * CAnswerReader and refuses a packet that fails a read, names an unknown kind, holds numbers out
 * of range or leaves bytes over. Sends and receives retry after EINTR and wait with poll against a
 * steady-clock deadline. CAnswerBytes holds an answer as a read-only mapping of a sealed file, or
 * in a string of its own.
 */
#include "kove/irrlicht/gate/format/ProbeChannel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <type_traits>

#include "kove/irrlicht/gate/format/AnswerStream.h"

namespace kove {

namespace {

// Put and Get copy the limits whole as bytes, so both sides must share the struct's layout.
static_assert(std::is_trivially_copyable_v<SProbeLimits>);

// The most descriptors one packet carries.
constexpr std::size_t kMaxPacketFds = 250;

// What leads each packet to the probe program.
enum EPacketKind : char { kLoadPacket = 'L', kArchivePacket = 'Z', kForgetPacket = 'F', kLimitsPacket = 'P' };

// Writes each kind of packet, its kind first.
struct SPacketWriter {
    CAnswerWriter writer;
    // Each operator writes its fields in the order ReadPacket reads them back. Changing one side
    // means changing the other.
    void operator()(const SProbeRequest& request) {
        writer.Put(kLoadPacket);
        writer.Put(request.request);
        writer.Put(request.archiveList);
        writer.Put(request.archives);
        writer.PutString(request.path);
    }
    void operator()(const SLevelArchive& archive) {
        writer.Put(kArchivePacket);
        writer.Put(archive.list);
        writer.Put(archive.index);
        writer.PutString(archive.path);
    }
    void operator()(const SForgetArchives& forget) {
        writer.Put(kForgetPacket);
        writer.Put(forget.list);
    }
    void operator()(const SProbeLimits& limits) {
        writer.Put(kLimitsPacket);
        writer.Put(limits);
    }
};

// Whether every number is one of seconds or bytes a load may say: at least 0, and far
// from what a whole number of them would not hold.
bool Sane(std::initializer_list<double> values) {
    // The test is written negated so that NaN, which fails every comparison, is refused. -1 and
    // infinity fail as well.
    for (double value : values)
        if (!(value >= 0 && value < 1e15)) return false;
    return true;
}

bool Sane(const SProbeLimits& limits) {
    return Sane({limits.cpuSeconds, limits.cpuSecondsPerMebibyte, limits.memoryBytesPerByte,
                 limits.wallSeconds, limits.wallSecondsPerMebibyte});
}

std::optional<SProbePacket> ReadPacket(CAnswerReader& reader) {
    char kind = 0;
    // An empty packet fails here, with the reader's reason kept.
    if (!reader.Get(kind)) return std::nullopt;
    switch (kind) {
    case kLoadPacket: {
        SProbeRequest request{};
        if (!reader.Get(request.request) || !reader.Get(request.archiveList) ||
            !reader.Get(request.archives) || !reader.GetString(request.path, kMaxRequestBytes))
            return std::nullopt;
        // The kind arrives as a raw byte, so any value can come. Only the three known requests are
        // taken.
        if (request.request != EMediaRequest::kMesh && request.request != EMediaRequest::kTexture &&
            request.request != EMediaRequest::kFont)
            return std::nullopt;
        return request;
    }
    case kArchivePacket: {
        SLevelArchive archive{};
        if (!reader.Get(archive.list) || !reader.Get(archive.index) ||
            !reader.GetString(archive.path, kMaxRequestBytes))
            return std::nullopt;
        return archive;
    }
    case kForgetPacket: {
        SForgetArchives forget{};
        if (!reader.Get(forget.list)) return std::nullopt;
        return forget;
    }
    case kLimitsPacket: {
        SProbeLimits limits{};
        // Limits copied from raw bytes may hold NaN or negative numbers, and Sane refuses them.
        if (!reader.Get(limits) || !Sane(limits)) return std::nullopt;
        return limits;
    }
    default:
        // Unknown kinds are refused.
        return std::nullopt;
    }
}

}  // namespace

bool operator==(const SProbeLimits& a, const SProbeLimits& b) {
    // The fields are compared one by one, so limits holding a NaN never equal themselves.
    return a.cpuSeconds == b.cpuSeconds && a.cpuSecondsPerMebibyte == b.cpuSecondsPerMebibyte &&
           a.memoryBytes == b.memoryBytes && a.memoryBytesPerByte == b.memoryBytesPerByte &&
           a.wallSeconds == b.wallSeconds && a.wallSecondsPerMebibyte == b.wallSecondsPerMebibyte;
}

std::string EncodePacket(const SProbePacket& packet) {
    SPacketWriter out;
    std::visit(out, packet);
    // The writer's string is moved out rather than copied.
    return std::move(out.writer.Bytes());
}

std::optional<SProbePacket> DecodePacket(std::string_view bytes) {
    CAnswerReader reader(bytes.data(), bytes.size());
    std::optional<SProbePacket> packet = ReadPacket(reader);
    // Bytes left over make the packet fail, so a packet must be exactly one encoding.
    if (!packet || reader.Left() != 0) return std::nullopt;
    return packet;
}

std::string EncodeStatus(const SLoadStatus& status) {
    CAnswerWriter writer;
    writer.Put(kLoadStatus);
    // The bool is written as a byte of 0 or 1, which lets the decoder refuse any other value.
    writer.Put(static_cast<std::uint8_t>(status.started));
    writer.Put(status.status);
    writer.Put(status.killed);
    writer.Put(status.cpuSeconds);
    writer.Put(status.limits);
    // The reason is cut to the decoder's limit, so a long reason never makes its own status
    // undecodable.
    writer.PutString(status.reason.substr(0, kMaxLoadReasonBytes));
    writer.Put(status.answer);
    writer.Put(status.answerBytes);
    return std::move(writer.Bytes());
}

std::optional<SLoadStatus> DecodeStatus(std::string_view bytes) {
    CAnswerReader reader(bytes.data(), bytes.size());
    char kind = 0;
    std::uint8_t started = 0;
    SLoadStatus status;
    // The reads follow the encoding's order, and the chain stops at the first failed read.
    if (!reader.Get(kind) || kind != kLoadStatus || !reader.Get(started) || started > 1 ||
        !reader.Get(status.status) || !reader.Get(status.killed) || !reader.Get(status.cpuSeconds) ||
        !reader.Get(status.limits) || !reader.GetString(status.reason, kMaxLoadReasonBytes) ||
        !reader.Get(status.answer) || !reader.Get(status.answerBytes) || reader.Left() != 0)
        return std::nullopt;
    // killed and answer come as raw bytes, so they are range-checked. Only these three doubles go
    // through Sane.
    if (status.killed < kNotKilled || status.killed > kKilledForCpuTime ||
        status.answer > EAnswerWay::kPackets ||
        !Sane({status.cpuSeconds, status.limits.cpuSeconds, status.limits.wallSeconds}))
        return std::nullopt;
    status.started = started != 0;
    return status;
}

namespace {

using Clock = std::chrono::steady_clock;

// The milliseconds left until the deadline, for poll; 0 once it has passed.
int MillisecondsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // A deadline that has passed gives 0, and poll returns at once. A far deadline is capped at
    // int's maximum rather than cast into a negative number, which poll would take as waiting
    // forever.
    return static_cast<int>(std::clamp<long long>(left, 0, std::numeric_limits<int>::max()));
}

Clock::time_point After(double seconds) {
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// Waits until the socket is ready for the events or the deadline passes.
EWait WaitFor(int socket, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd ready{socket, events, 0};
        // The time left is recomputed on each pass, so an interruption does not restart the whole
        // wait.
        const int count = poll(&ready, 1, MillisecondsLeft(deadline));
        if (count > 0) return EWait::kDone;
        if (count == 0) return EWait::kTimedOut;
        if (errno != EINTR) return EWait::kEnded;
    }
}

// One sendmsg of the bytes and descriptors, again after an interruption: the bytes
// sent, or -1 with errno.
ssize_t SendMessage(int socket, const std::string& bytes, const std::vector<int>& fds, int flags) {
    // Too many descriptors are refused before anything is built, since the control buffer would
    // outgrow what the receiver reserves.
    if (fds.size() > kMaxPacketFds) {
        errno = EINVAL;
        return -1;
    }
    iovec part{const_cast<char*>(bytes.data()), bytes.size()};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    std::vector<char> control(CMSG_SPACE(sizeof(int) * fds.size()));
    // Control data is attached only when there are descriptors.
    if (!fds.empty()) {
        message.msg_control = control.data();
        message.msg_controllen = control.size();
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        // CMSG_LEN counts the header and the ints without trailing padding, unlike the CMSG_SPACE
        // that sizes the buffer.
        header->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
        std::memcpy(CMSG_DATA(header), fds.data(), sizeof(int) * fds.size());
    }
    ssize_t sent = 0;
    do {
        // MSG_NOSIGNAL makes a closed peer give EPIPE rather than raise SIGPIPE.
        sent = sendmsg(socket, &message, MSG_NOSIGNAL | flags);
    } while (sent < 0 && errno == EINTR);
    return sent;
}

}  // namespace

bool SendPacket(int socket, const std::string& bytes, const std::vector<int>& fds) {
    // A send of fewer bytes than the packet counts as failure.
    return SendMessage(socket, bytes, fds, 0) == static_cast<ssize_t>(bytes.size());
}

bool SendHeartbeat(int socket) {
    // The heartbeat never blocks. A full socket buffer drops it and still returns true; only other
    // errors count as failure.
    const ssize_t sent = SendMessage(socket, std::string(1, kProbeHeartbeat), {}, MSG_DONTWAIT);
    return sent == 1 || (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
}

EWait SendPacketWithin(int socket, const std::string& bytes, const std::vector<int>& fds, double seconds) {
    const Clock::time_point deadline = After(seconds);
    for (;;) {
        // MSG_DONTWAIT makes a full buffer return EAGAIN, so the wait goes through poll under the
        // deadline rather than blocking past it.
        const ssize_t sent = SendMessage(socket, bytes, fds, MSG_DONTWAIT);
        if (sent == static_cast<ssize_t>(bytes.size())) return EWait::kDone;
        if (sent >= 0) {
            // A send cut short is reported as EMSGSIZE and is never resent in part.
            errno = EMSGSIZE;
            return EWait::kEnded;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) return EWait::kEnded;
        // A timeout or error while waiting for room is returned as it is; room loops back to send
        // again.
        if (const EWait room = WaitFor(socket, POLLOUT, deadline); room != EWait::kDone) return room;
    }
}

EWait ReceivePacketWithin(int socket, std::string& bytes, std::vector<int>& fds, std::size_t maxBytes,
                          double seconds) {
    if (const EWait ready = WaitFor(socket, POLLIN, After(seconds)); ready != EWait::kDone) return ready;
    // errno is cleared so that a failure that sets none can be told apart below.
    errno = 0;
    if (ReceivePacket(socket, bytes, fds, maxBytes)) return EWait::kDone;
    // The end of the stream sets no errno.
    if (errno == 0) errno = EPIPE;
    return EWait::kEnded;
}

bool ReceivePacket(int socket, std::string& bytes, std::vector<int>& fds, std::size_t maxBytes) {
    fds.clear();
    // The packet's size first: only what it holds is written (a buffer of maxBytes filled
    // for every packet costs more than the packet).
    ssize_t size = 0;
    do {
        // MSG_PEEK with MSG_TRUNC returns the next packet's full length without taking it.
        size = recv(socket, nullptr, 0, MSG_PEEK | MSG_TRUNC);
    } while (size < 0 && errno == EINTR);
    if (size < 0) return false;
    // The buffer is capped at maxBytes. A 10 MB packet with a 1 MiB cap is read into 1 MiB,
    // flagged MSG_TRUNC and refused below.
    bytes.resize(std::min(static_cast<std::size_t>(size), maxBytes));
    iovec part{bytes.data(), bytes.size()};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    std::vector<char> control(CMSG_SPACE(sizeof(int) * kMaxPacketFds));
    message.msg_control = control.data();
    message.msg_controllen = control.size();
    ssize_t received = 0;
    do {
        // MSG_CMSG_CLOEXEC marks the received descriptors close-on-exec as they arrive.
        received = recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
    } while (received < 0 && errno == EINTR);
    // Descriptors are gathered from every SCM_RIGHTS header, and only when the receive succeeded.
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); received >= 0 && header;
         header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
        // The count comes from the payload's length: 12 bytes after the header hold 3 ints.
        const std::size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        const std::size_t at = fds.size();
        fds.resize(at + count);
        std::memcpy(fds.data() + at, CMSG_DATA(header), sizeof(int) * count);
    }
    // A packet cut short (longer than maxBytes, or with more descriptors than a packet
    // carries) is refused whole, its descriptors closed: never taken for what it is not.
    const bool cut = received >= 0 && (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0;
    // A receive of 0 bytes, the end of the stream, is refused along with errors and cut packets.
    // Any descriptors taken are closed.
    if (received <= 0 || cut) {
        CloseAll(fds);
        if (cut) errno = EMSGSIZE;
        return false;
    }
    // The buffer is shrunk to what arrived.
    bytes.resize(static_cast<std::size_t>(received));
    return true;
}

void CloseAll(std::vector<int>& fds) {
    for (int fd : fds)
        close(fd);
    // Clearing the vector keeps a second call from closing numbers that may already be reused.
    fds.clear();
}

bool WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        // A write of 0 bytes counts as failure rather than looping forever.
        if (wrote <= 0) return false;
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

CAnswerBytes::CAnswerBytes(CAnswerBytes&& other) noexcept {
    *this = std::move(other);
}

CAnswerBytes& CAnswerBytes::operator=(CAnswerBytes&& other) noexcept {
    // Without this check, a self-move would unmap its own mapping and then keep the freed pointer.
    if (this == &other) return *this;
    Release();
    // held_ is moved first, and data_ is then taken from this object's string, because a short
    // string's bytes move into the new object's own storage.
    held_ = std::move(other.held_);
    mapped_ = other.mapped_;
    size_ = other.size_;
    data_ = mapped_ ? other.data_ : held_.data();
    // other is left empty, so its destructor cannot unmap the mapping now owned here.
    other.mapped_ = nullptr;
    other.held_.clear();
    other.data_ = other.held_.data();
    other.size_ = 0;
    return *this;
}

CAnswerBytes::~CAnswerBytes() {
    Release();
}

void CAnswerBytes::Release() {
    // The mapping was made exactly size_ bytes long.
    if (mapped_) munmap(mapped_, size_);
    mapped_ = nullptr;
}

std::optional<CAnswerBytes> CAnswerBytes::Map(int fd, std::size_t maxBytes) {
    // Sealed against every change: what is checked is what is used.
    const int seals = fcntl(fd, F_GET_SEALS);
    struct stat status {};
    // Every seal in kAnswerSeals must be set, so the size and bytes checked cannot change while
    // mapped. A file that cannot be sealed fails F_GET_SEALS and is refused.
    if (seals < 0 || (seals & kAnswerSeals) != kAnswerSeals || fstat(fd, &status) != 0 ||
        status.st_size < 0 || static_cast<std::uint64_t>(status.st_size) > maxBytes)
        return std::nullopt;
    CAnswerBytes bytes;
    // An empty file gives empty bytes without mmap, which refuses a length of 0.
    if (status.st_size == 0) return bytes;
    const auto size = static_cast<std::size_t>(status.st_size);
    // Mapped whole at once: one call rather than a fault per page.
    void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (mapped == MAP_FAILED) return std::nullopt;
    bytes.mapped_ = mapped;
    bytes.data_ = static_cast<const char*>(mapped);
    bytes.size_ = size;
    return bytes;
}

}  // namespace kove
