// A loading process of the probe program: forked from the server (ProbeServer.h) before
// its request comes, so that a request does not wait for a fork, it runs one load as
// plain Irrlicht does and sends the engine its status and answer itself.
//
// Contract: a loading process holds nothing of the server's but Irrlicht's device, its
// copy of the level archives the server was sent, and its own socket. Under the hard
// limits of the policy (SetHardLimits, ProbeLimits.h) it adds the level archives of the
// server's last request and says it is ready (kSpareReady); then it takes the level
// archives the server was sent since it was forked that the request counts, one request
// (a packet of ProbeChannel.h with its two descriptors), says it took it (kSpareTook),
// loads it in the engine's working folder with the request's level archives added from
// disk (getMesh, a Quake 3 archive's level under LevelNameOf; getTexture; getFont),
// extracts and encodes the answer (MeshExtraction.h, PictureExtraction.h,
// FontExtraction.h) and sends the engine its SLoadStatus with the answer: in a sealed
// memory file, or in packets where the file-size limit does not let it write one. It
// ends with 0 once the engine was sent its status and answer; with the code of
// ProbeChannel.h that says why when they could not be sent; at once, when the server
// ends before the request comes. Nothing it writes decides how the server judges it.
#pragma once

#include <irrlicht.h>
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "kove/irrlicht/gate/format/ProbeChannel.h"

namespace kove {

// The descriptor a spare loading process keeps its socket to the server on, and what it
// says there: that it is ready for its request, and that it took it.
inline constexpr int kSpareSocketFd = kProbeSocketFd + 1;
inline constexpr char kSpareReady = 'R';
inline constexpr char kSpareTook = 'T';

// The level archives an engine sent, in order, and for each the count of archives the
// server had taken when it came (a spare forked before has not got it).
struct SArchiveList {
    std::vector<std::string> paths;
    std::vector<std::uint64_t> arrivals;
};
using ArchiveLists = std::map<std::uint64_t, SArchiveList>;

// Adds the archive to its list when it is the list's next (one the list holds is
// another thread's copy); true when it was added.
bool Append(ArchiveLists& lists, const SLevelArchive& archive, std::uint64_t arrival);

// The first archives of a list; nothing when the list does not hold that many.
const std::vector<std::string>* Archives(const ArchiveLists& lists, std::uint64_t list, std::uint64_t count);

// Sets a signal's disposition; false when it cannot be.
bool SetSignal(int signal, void (*handler)(int));

// Sends the status (with the answer's memory file, when there is one); false when it
// could not be sent (a request whose engine is gone needs none).
bool SendStatus(int socket, const SLoadStatus& status, int answerFile = -1);

// The status of a loading process that ended with the code.
SLoadStatus EndedWith(int code);

// The forked loading process's whole life, on its end of the socket to the server (see
// above); it never returns.
[[noreturn]] void ServeOneLoad(irr::IrrlichtDevice* device, int socket, pid_t server,
                               const SProbeLimits& policy, ArchiveLists& lists, const SProbeRequest& last);

}  // namespace kove
