// The probe server: the probe program's loop over the engine's packets (ProbeChannel.h).
//
// Contract: the server keeps the level archives each engine sent it and its limits
// policy (SProbeLimits: kProbeLimits, unless the engine said others before its first
// request), keeps a loading process (LoadingProcess.h) forked ahead of the next request,
// up to four when loads come fast, and hands each request to one, a ready one first; a
// spare found stopped or ended when a request comes, or before it took its request, is
// ended and the request handed to another. It holds each load to the limits of the bytes
// it read as the kernel counts them (/proc/<pid>/io rchar: what a loader only looks up or
// skips does not count), its CPU time, resident memory and wall-clock time, looked at
// every few milliseconds (LimitsFor, ProbeLimits.h); tells the engine it is alive while a
// load runs (kProbeHeartbeat), and how a load ended that did not answer (crashed, killed,
// failed). It ends when the engine's end of the socket closes, the program that started
// it ends (killed outright too), or the engine ends it (SIGTERM), and takes with it every
// process it started: it leads a process group of its own, and a loading process ends
// with it.
#pragma once

#include <irrlicht.h>
#include <sys/types.h>

namespace kove {

// Says the probe is ready on kProbeSocketFd and serves the engine there over Irrlicht's
// device until the engine's end closes or the program that started the probe (program;
// programEnded: its pidfd, or -1) ends; then ends as EndAll does. Never returns.
[[noreturn]] void ServeEngine(irr::IrrlichtDevice* device, pid_t program, int programEnded);

// Ends every process the probe started, and the probe: the process group it leads.
[[noreturn]] void EndAll();

}  // namespace kove
