// The probe: before the engine hands Irrlicht a media file, the probe program
// (kove_irrlicht_probe, ProbeChannel.h) loads the same request over Irrlicht's null
// driver, which still runs every loader, decodes every picture and parses every font,
// under limits of CPU time, memory and wall-clock time that grow with what the load
// reads. A file whose load crashes, fails, or passes a limit there is refused, so
// Irrlicht's loaders, which trust what they read, can neither crash, hang nor exhaust
// the program.
//
// The probe loads the very bytes the engine read (sent in a sealed memory file), and
// every other file its Irrlicht opened (textures, material libraries, a font's pictures)
// is read there once and given back: the engine serves its own Irrlicht those copies
// (CSnapshotUse), so that it reads no byte the probe did not read. Archives (a level's
// .pk3) are sent to the probe program once and held there by what they hold.
//
// The probe program is, in order: the one named by the environment variable
// KOVE_IRRLICHT_PROBE, the one this build made, or kove_irrlicht_probe beside the
// running program. It is started at the first request and ends, with every load it
// runs, when the probe does or the program ends (killed outright too); one that cannot
// be started, that is lost, or that says nothing for longer than its waits allow
// (SProbeWaits: it is then ended with its process group), refuses the requests of the
// moment, and is started again at the next. It is started in a session of its own, so
// that signals to the program's process group (Ctrl+C at a terminal) do not reach it,
// with no descriptor of the program's but its socket and its standard streams (to
// /dev/null), and with every signal at its default: the program may ignore SIGCHLD or
// reap its own children. Only the process that started it talks to it or ends it: a
// child the program forks without exec leaves it alone and starts its own if it loads.
//
// Verdicts are kept per request, working folder, name and content: a hash of the file's
// bytes, of the held archives', and of every file the load read (or found absent); a
// file loaded again whose files all still hold what they held is not probed again. Only
// what the probe found of the file is kept: a probe that could not start, was lost, was
// killed by the system or passed its wall-clock time is asked again next time. No lock
// is held while a probe runs: requests of several threads and engines run side by side.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "kove/irrlicht/gate/MediaLoad.h"
#include "kove/irrlicht/gate/MediaSnapshot.h"
#include "kove/irrlicht/gate/ProbeChannel.h"

namespace kove {

struct SProbeVerdict {
    bool loads;
    // Why not, for one line of standard error.
    std::string reason;
    // What the load may read when it loads: the request's file and every file the
    // probe's load opened, as the probe read them.
    FileSnapshot files;
    // What the request's file holds, as a hash.
    std::string id;
};

// How long the engine waits for the probe program before it counts it as stuck, ends it
// with everything it runs, and starts another at the next request: for its ready byte
// after it was started, and for any word from it (a heartbeat, the answer) while a
// request is sent or runs. Its watcher says it is alive every kProbeHeartbeatSeconds.
struct SProbeWaits {
    double readySeconds;
    double silenceSeconds;
};
inline constexpr SProbeWaits kProbeWaits{30, 15};

class CMediaProbe {
public:
    explicit CMediaProbe(SProbeLimits limits = kProbeLimits, SProbeWaits waits = kProbeWaits);
    ~CMediaProbe();
    CMediaProbe(const CMediaProbe&) = delete;
    CMediaProbe& operator=(const CMediaProbe&) = delete;

    // The probe's verdict on the request for the file at the native path, of those bytes
    // (read once by the caller), with the archives of those ids (ArchiveIds) added first,
    // as the engine added them.
    SProbeVerdict Verdict(EMediaRequest request, const std::string& nativePath, const std::string& bytes,
                          const std::vector<std::string>& archives = {});
    // The same for the file read here: one that cannot be read is refused, and why.
    SProbeVerdict Verdict(EMediaRequest request, const std::string& nativePath,
                          const std::vector<std::string>& archives = {});

    // Keeps the archive of those bytes, added to a file system, for the probes of later
    // requests: sent to the probe program once.
    void KeepArchive(const irr::io::IFileArchive* archive, const std::string& id, const std::string& bytes);
    // The ids of the kept archives added to the file system, in order.
    std::vector<std::string> ArchiveIds(irr::io::IFileSystem* fileSystem) const;

    // How many requests the probe program was sent, archives it was sent, and times it was started.
    int Runs() const;
    int ArchivesSent() const;
    int Starts() const;
    // The probe program running, or 0.
    pid_t ServerPid() const;

    // The probe every engine asks.
    static CMediaProbe& Shared();

private:
    using Key = std::tuple<char, std::string, std::string, std::string, std::vector<std::string>>;
    // A verdict kept, with the hashes of the files the load read (nothing: absent).
    struct SKept {
        SProbeVerdict verdict;
        std::map<std::string, std::optional<std::string>> hashes;
    };
    struct SServer {
        pid_t pid = 0;
        pid_t owner = 0;  // the process that started it
        int socket = -1;
        std::set<std::string> archives;  // the archives it holds
    };

    SProbeVerdict Run(const Key& key, const SProbeRequest& request, const std::string& bytes);
    // The verdict kept for the key whose files still hold what they held, with them.
    std::optional<SProbeVerdict> Kept(const Key& key);
    // The running server (started when there is none); a reason when it cannot be.
    std::shared_ptr<SServer> Server(std::string& reason);
    // Starts a server; a reason when it cannot be.
    std::shared_ptr<SServer> Start(std::string& reason);
    // Ends the server with its process group, unless another has taken its place.
    void Lost(std::shared_ptr<SServer> server);
    // The answer to the request sent on the socket, heartbeats skipped; nothing when the
    // server was lost or said nothing for too long (then ended), and why.
    std::optional<SProbeAnswer> Answer(const std::shared_ptr<SServer>& server, int socket,
                                       std::string& reason);

    SProbeLimits limits_;
    SProbeWaits waits_;
    mutable std::mutex mutex_;
    // Held while the probe program starts.
    std::mutex startMutex_;
    std::map<Key, SKept> verdicts_;
    std::shared_ptr<SServer> server_;
    // The archives kept: id and sealed memory file, by archive and by id.
    std::map<const irr::io::IFileArchive*, std::string> archiveIds_;
    std::map<std::string, int> archiveFiles_;
    int runs_ = 0;
    int archivesSent_ = 0;
    int starts_ = 0;
};

// The probe program started: see above.
std::string ProbeProgram();

// The reason of a loading process that ended as the answer says, having written the
// reason given (a damaged picture's); whether it says something of the file (kept) or
// of the probe (asked again).
SProbeVerdict Ended(const SProbeAnswer& answer, const std::string& said, bool& ofTheFile);

}  // namespace kove
