// What the engine (engine/MediaProbe.h) and the probe program (probe/) say to each
// other: the packets of requests, level archives and limits, a load's status and its
// answer's bytes. Every packet is written and read with AnswerStream.h, led by a byte
// that says what it is: requests, statuses and answers have one encoding.
//
// The engine starts the probe program once, in a session of its own, with one end of a
// Unix socket pair (packets) as descriptor kProbeSocketFd; the program makes Irrlicht's
// null device, says it is ready (one byte), and then serves the engine's packets until
// the engine's end closes or the program that started it ends; then it ends with every
// process it started (its process group). The engine's packets (SProbePacket):
// - a load (SProbeRequest) with two descriptors: a socket on which the answer comes back
//   and the engine's working folder (opened O_PATH). It names the file and how many of
//   the first archives of one of the engine's lists of level archives the load adds;
// - one level archive more of a list (SLevelArchive), each in a packet of its own, sent
//   once to each probe program before the first load that counts it: a request's size
//   does not grow with the archives an engine holds;
// - a list no engine holds any more (SForgetArchives);
// - the limits of the loads (SProbeLimits), sent once to a probe program by an engine
//   made with others than kProbeLimits (tests): the probe program's policy, never part
//   of a request.
// No byte of a file is sent: the loading process reads the files from disk, as Irrlicht
// does. Each request is loaded in a process of its own; the program holds it to its
// limits and says it is alive (kProbeHeartbeat) every kProbeHeartbeatSeconds while it
// runs. The load's end is one SLoadStatus: sent by the loading process when it could
// load, or not, with its answer (MeshAnswer.h, PictureAnswer.h, FontAnswer.h) in a
// sealed memory file or, where the program's file-size limit does not let it write one,
// in packets after the status; and by the program when the loading process ended without
// sending it (crashed, killed, failed).
//
// Contract: a packet is decoded whole or not at all (DecodePacket, DecodeStatus: nothing
// for bytes cut short, bytes left over, a kind or a number no packet has); a packet
// longer than its reader takes is refused with its descriptors closed (ReceivePacket).
#pragma once

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "kove/irrlicht/gate/format/MediaLoad.h"

namespace kove {

// The limits of one probe's load: a base, and a term that grows with the bytes the load
// read (as the system counts them: what a loader only looks up or skips does not
// count), so that a valid big file has the room its size explains and a small file that
// takes far more is refused. Generous enough for real files in a sanitizer build on a
// loaded machine. The probe program's policy (probe/ProbeLimits.h); the engine says others
// only when it was made with others (tests).
struct SProbeLimits {
    double cpuSeconds;
    double cpuSecondsPerMebibyte;
    std::uint64_t memoryBytes;
    double memoryBytesPerByte;
    double wallSeconds;
    double wallSecondsPerMebibyte;
};
inline constexpr SProbeLimits kProbeLimits{10, 0.25, std::uint64_t(1) << 30, 16, 30, 0.5};
bool operator==(const SProbeLimits& a, const SProbeLimits& b);

// The limits in effect once a load read so many bytes (probe/ProbeLimits.h).
struct SLimits {
    double cpuSeconds;
    std::uint64_t memoryBytes;
    double wallSeconds;
};

// Exit codes of the loading process besides 0 (the file loaded); a sanitizer's report
// ends it with another code.
// Exit 0: the answer is in the answer file.
enum EProbeExit : int {
    kProbeNoLoader = 10,  // no loader of Irrlicht takes the file's extension
    kProbeNotRead,        // the loaders answered nothing
    kProbeEmpty,          // a mesh without a vertex
    kProbeUnanswered,     // what the load made cannot be answered: why, in the answer file
    kProbeFailed,         // an exception left the load (out of memory)
    kProbeBadCall,        // a request that could not be read
    kProbeNoDevice,       // Irrlicht's null device did not start
    kProbeNoSetup,        // the probe program could not set up its signals or limits
    kProbeNoLimits,       // the loading process could not set its limits
    kProbeNotWritten,     // the loading process could not send what the engine is to read
};

// The descriptor of the probe program's end of the socket.
inline constexpr int kProbeSocketFd = 3;

// The most bytes of a packet to the probe program: a request, or a level archive.
inline constexpr std::size_t kMaxRequestBytes = 64 << 10;

// The descriptors of a request packet, in order.
enum ERequestFd { kAnswerFd, kFolderFd, kRequestFds };

// A load.
struct SProbeRequest {
    EMediaRequest request;
    std::string path;               // the request's file, as the engine names it to Irrlicht
    std::uint64_t archiveList = 0;  // the engine's list of level archives
    std::uint64_t archives = 0;     // how many of its first archives are added before the load, in order
};

// The archive at the index of a list, the list's archives before it sent before.
struct SLevelArchive {
    std::uint64_t list;
    std::uint64_t index;
    std::string path;  // absolute
};

struct SForgetArchives {
    std::uint64_t list;
};

using SProbePacket = std::variant<SProbeRequest, SLevelArchive, SForgetArchives, SProbeLimits>;

std::string EncodePacket(const SProbePacket& packet);
// Nothing when the bytes are no whole packet.
std::optional<SProbePacket> DecodePacket(std::string_view bytes);

// How a loading process ended.
enum EProbeKill : std::int32_t { kNotKilled, kKilledForWallTime, kKilledForMemory, kKilledForCpuTime };

// How the answer of a load that loaded comes: in the sealed memory file sent with the
// status, or in kAnswerPart packets after it.
enum class EAnswerWay : std::uint8_t { kNone, kFile, kPackets };

// How a load ended.
struct SLoadStatus {
    bool started = false;     // false: no process could be made for the load
    std::int32_t status = 0;  // the loading process's wait status
    EProbeKill killed = kNotKilled;
    double cpuSeconds = 0;  // the CPU time it used
    SLimits limits{};       // in effect when it ended
    // The loading process's own reason for a file it loaded but cannot answer, at most
    // kMaxLoadReasonBytes.
    std::string reason;
    EAnswerWay answer = EAnswerWay::kNone;
    std::uint64_t answerBytes = 0;  // of an answer in packets
};
inline constexpr std::size_t kMaxLoadReasonBytes = 4096;

std::string EncodeStatus(const SLoadStatus& status);
std::optional<SLoadStatus> DecodeStatus(std::string_view bytes);

// The packets the engine is sent on a load's socket: its status, a part of its answer
// (the kind, then up to kAnswerPartBytes), and the probe program's word that the load
// runs on, every kProbeHeartbeatSeconds.
inline constexpr char kLoadStatus = 'S';
inline constexpr char kAnswerPart = 'A';
inline constexpr std::size_t kAnswerPartBytes = 64 << 10;
inline constexpr char kProbeHeartbeat = 'H';
inline constexpr double kProbeHeartbeatSeconds = 0.25;

// Sends the bytes and the descriptors as one packet; false when the peer is gone.
bool SendPacket(int socket, const std::string& bytes, const std::vector<int>& fds);

// Sends a heartbeat without waiting: a peer that has not read the last ones yet misses
// this one. False when the peer is gone.
bool SendHeartbeat(int socket);

// How a bounded wait on a socket ended; after kEnded, errno says why.
enum class EWait { kDone, kEnded, kTimedOut };

// SendPacket, waiting at most so long for room in the peer's queue.
EWait SendPacketWithin(int socket, const std::string& bytes, const std::vector<int>& fds, double seconds);

// One packet of at most maxBytes, its descriptors in fds (close-on-exec); false at the
// end of the stream or on an error, and for a longer packet (errno EMSGSIZE), which is
// taken off the socket with its descriptors closed.
bool ReceivePacket(int socket, std::string& bytes, std::vector<int>& fds, std::size_t maxBytes);

// ReceivePacket, waiting at most so long for the packet.
EWait ReceivePacketWithin(int socket, std::string& bytes, std::vector<int>& fds, std::size_t maxBytes,
                          double seconds);

// Closes the descriptors (a packet brought), and empties the list.
void CloseAll(std::vector<int>& fds);

// A descriptor closed when it goes out of scope (unless it is -1).
struct SCloseFd {
    int fd;
    ~SCloseFd() {
        if (fd >= 0) close(fd);
    }
};
// Closes the descriptors a packet came with at the end of the scope, whichever way it
// is left.
struct SCloseFds {
    std::vector<int>& fds;
    ~SCloseFds() { CloseAll(fds); }
};

// Writes all the bytes (again after an interruption); false when not all could be.
bool WriteAll(int fd, const std::string& bytes);

// The seals a loading process sets on its answer file before it sends it; the engine
// reads only a file that has them.
inline constexpr int kAnswerSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;

// The bytes of an answer: held, or the probe's sealed memory file mapped read-only
// (not copied: a copy of a big answer costs a page fault per page). Moves only.
class CAnswerBytes {
public:
    CAnswerBytes() = default;
    CAnswerBytes(std::string bytes) : held_(std::move(bytes)), data_(held_.data()), size_(held_.size()) {}
    CAnswerBytes(CAnswerBytes&& other) noexcept;
    CAnswerBytes& operator=(CAnswerBytes&& other) noexcept;
    ~CAnswerBytes();

    // The whole content of a memory file of at most maxBytes, sealed against writes and
    // changes of size; nothing when it cannot be mapped, is larger or is not sealed.
    static std::optional<CAnswerBytes> Map(int fd, std::size_t maxBytes = SIZE_MAX);

    const char* data() const { return data_; }
    std::size_t size() const { return size_; }
    std::string_view View() const { return {data_, size_}; }
    // Whether the bytes are the memory file's own, mapped.
    bool Mapped() const { return mapped_ != nullptr; }

private:
    void Release();

    std::string held_;
    void* mapped_ = nullptr;
    const char* data_ = held_.data();
    std::size_t size_ = 0;
};

}  // namespace kove
