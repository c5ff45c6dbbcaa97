// The probe as the engine asks it: only the probe program (kove_irrlicht_probe, probe/)
// runs Irrlicht's file loaders. For each request it loads the file as plain Irrlicht
// does, from disk, over Irrlicht's null driver (with textures that keep their pixels),
// under limits of CPU time, memory and wall-clock time that grow with the bytes the load
// read, and answers with what the load made as plain data (format/MeshAnswer.h,
// PictureAnswer.h, FontAnswer.h). A file whose load crashes, fails, or passes a limit
// there is refused. The engine checks the answer before it uses a byte of it
// (CheckedAnswer.h) and builds Irrlicht's objects from it: its own Irrlicht opens no
// media file.
//
// The probe program is, in order: the one named by the environment variable
// KOVE_IRRLICHT_PROBE, the one this build made, or kove_irrlicht_probe beside the
// running program. It is started at the first request and ends, with every load it
// runs, when the probe does or the program ends (killed outright too); one that cannot
// be started, that is lost, or that says nothing for longer than its waits allow
// (SProbeWaits: it is then ended, and its loads with it), refuses the requests of the
// moment, and is started again at the next. It is started in a session of its own, so
// that signals to the program's process group (Ctrl+C at a terminal) do not reach it,
// with no descriptor of the program's but its socket and its standard streams (to
// /dev/null), and with every signal at its default: the program may ignore SIGCHLD or
// reap its own children. The engine signals and reaps it only through the descriptor of
// its process (a pidfd, had when it is started), never by its pid, which names another
// process once the program has reaped it; where the system gives no such descriptor, it
// is let go by closing its socket, and it ends by itself. Only the process that started
// it talks to it or ends it: a child the program forks without exec, at any moment (also
// while another thread starts or uses the probe), leaves it alone and starts its own if
// it loads.
//
// Nothing is kept of a request: every request is a load. No lock is held while a probe
// runs or starts: requests of several threads and engines run side by side, and threads
// that ask while the probe starts wait for that start. The limits are the probe program's
// own (kProbeLimits); a probe made with others (tests) tells each probe program it starts
// once.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kove/irrlicht/gate/format/MediaLoad.h"
#include "kove/irrlicht/gate/format/ProbeChannel.h"

namespace kove {

// The largest answer the engine reads.
inline constexpr std::size_t kMaxAnswerBytes = std::size_t(1) << 31;

struct SProbeVerdict {
    bool loads;
    // Why not, for one line of standard error.
    std::string reason;
    // When it loads: the answer's bytes, unchecked (CheckedAnswer.h).
    CAnswerBytes answer;
};

// How long the engine waits for the probe program before it counts it as stuck, ends it
// (its loads end with it), and starts another at the next request: for its ready byte
// after it was started, and for any word from it (a heartbeat, the answer) while a
// request is sent or runs. It says a load is alive every kProbeHeartbeatSeconds.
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

    // The probe's answer to the request for the file at the native path (relative to the
    // working folder), with the level archives the owner holds now (AddLevelArchive)
    // added first, in order. What is no regular file that can be read (a FIFO, a folder,
    // a device) is refused at once, as is a request the probe's channel cannot carry.
    SProbeVerdict Verdict(EMediaRequest request, const std::string& nativePath,
                          const void* archiveOwner = nullptr);

    // The level archives an engine's file system holds, as its Irrlicht would hold them
    // (absolute names, in order, each once). The probe program is sent each once, and
    // a request says how many of them its load adds. AddLevelArchive is false when the
    // name is there already.
    bool AddLevelArchive(const void* fileSystem, const std::string& absolutePath);
    std::vector<std::string> LevelArchives(const void* fileSystem) const;
    void ForgetLevelArchives(const void* fileSystem);

    // How many requests the probe program was sent, and times it was started.
    int Runs() const;
    int Starts() const;
    // The probe program running, or 0.
    pid_t ServerPid() const;

    // The probe every engine asks.
    static CMediaProbe& Shared();

private:
    // A probe program, from its start on. Its descriptors are closed when the last user
    // lets the record go, so that no thread sends on a number another has reused.
    struct SServer {
        pid_t pid = 0;    // for ServerPid only: never signalled or waited for
        pid_t owner = 0;  // the process that started it
        int socket = -1;
        int process = -1;  // its pidfd (readable once it has ended), or -1 where there is none
        int peer = -1;     // its end of the socket while it is started
        int started = -1;  // an eventfd, readable once the start is over
        // Under mutex_: whether it said it was ready; why its start failed.
        bool ready = false;
        std::string failure;

        SServer() = default;
        SServer(const SServer&) = delete;
        SServer& operator=(const SServer&) = delete;
        ~SServer() { LetGo(*this); }
    };

    // An engine's level archives, and the number the probe program knows them by.
    struct SLevelArchives {
        std::uint64_t list = 0;
        std::vector<std::string> paths;
    };

    // What the running probe program was told besides requests: the limits, and how many
    // archives of each list.
    struct STold {
        std::weak_ptr<SServer> server;
        bool limits = false;
        std::map<std::uint64_t, std::uint64_t> archives;
    };

    // How telling a probe program what a request needs ended.
    enum class ETold { kDone, kRefused, kTimedOut, kLost };

    // The running server (started when there is none, waited for while another thread
    // starts it); a reason when it cannot be had.
    std::shared_ptr<SServer> Server(std::string& reason);
    // Starts the server the record is made for; false with a reason when it cannot be.
    bool Start(SServer& server, std::string& reason);
    // Ends the server (its loads end with it) unless another has taken its place.
    void Lost(std::shared_ptr<SServer> server);
    // Whether the server has ended (it may not have been reaped); false where there is no
    // process descriptor to tell.
    static bool HasEnded(const SServer& server);
    // Closes this process's descriptors of the server.
    static void LetGo(SServer& server);
    // Sends the server what the request needs that it was not told yet: this probe's
    // limits when they are not the probe program's own, and the level archives of the
    // request's list, each in a packet of its own; the reason when it could not be.
    ETold Tell(const std::shared_ptr<SServer>& server, const void* archiveOwner, const SProbeRequest& request,
               std::string& reason);
    // How the load of the request sent on the socket ended, heartbeats skipped, and its
    // answer when it loaded; nothing when the server was lost or said nothing for too
    // long (then ended), or the answer cannot be read, and why; gone when the server was
    // found gone before it said a word of the request (it may not have taken it).
    std::optional<SLoadStatus> ReceiveStatus(const std::shared_ptr<SServer>& server, int socket,
                                             std::string& reason, CAnswerBytes& answer, bool& gone);

    // Around a fork of the program (pthread_atfork): every probe's lock is taken before,
    // so that none is held by a thread the child does not have; the child lets go of
    // the parent's servers, starts included, and starts its own if it loads.
    static void BeforeFork();
    static void AfterForkInParent();
    static void AfterForkInChild();

    SProbeLimits limits_;
    SProbeWaits waits_;
    // Held for moments only, never across a wait.
    mutable std::mutex mutex_;
    // The server, from the moment its start begins.
    std::shared_ptr<SServer> server_;
    std::map<const void*, SLevelArchives> levelArchives_;
    std::uint64_t lastList_ = 0;
    STold told_;
    int runs_ = 0;
    int starts_ = 0;
};

// The probe program started: see above.
std::string ProbeProgram();

// The probe program's environment, from the program's (NAME=value entries, ending with a
// null): the same, with glibc's malloc told to ask for huge pages for the probe's big
// allocations unless the program's tunables say how, and the dynamic linker told to bind
// every symbol when the probe starts (LD_BIND_NOW) unless the program says how. Every load
// runs in a new process, where each 4 KiB page first touched is a fault (a big file's load
// touches tens of thousands) and each function first called is looked up by name.
std::vector<std::string> ProbeEnvironment(const char* const* environment);

// The most of a loading process's own reason that a refusal's line says.
inline constexpr std::size_t kMaxShownReasonBytes = 512;

// The verdict of a load that ended as the status says, with its answer when it loaded.
SProbeVerdict Ended(const SLoadStatus& status, CAnswerBytes answer);

}  // namespace kove
