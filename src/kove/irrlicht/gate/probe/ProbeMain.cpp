// kove_irrlicht_probe: the probe program, started once by the engine
// (engine/MediaProbe.h) with its socket as descriptor kProbeSocketFd (ProbeChannel.h).
//
// It lets go of what it inherited from the program that started it (signals sent to the
// program's process group before it had a session of its own, and every signal at its
// default; a file-size limit and a descriptor limit raised as far as they may be, a
// write past the file-size limit failing instead of ending a process), makes Irrlicht's
// null device once, with textures that keep their pixels (PixelTextures.h) and the
// texture creation flags the engine sets, and serves the engine (ProbeServer.h), each
// load in a loading process of its own (LoadingProcess.h). The engine ends it by SIGTERM:
// it ends with every process it started.
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "kove/irrlicht/gate/format/ProbeChannel.h"
#include "kove/irrlicht/gate/probe/LoadingProcess.h"
#include "kove/irrlicht/gate/probe/ProbeLimits.h"
#include "kove/irrlicht/gate/probe/ProbeServer.h"

#ifdef KOVE_PROBE_ASAN
// The loading process leaves by _exit once it knows its answer; what it still holds is
// no leak. A crash ends it by its signal, as without the sanitizer.
extern "C" const char* __asan_default_options() {
    return "detect_leaks=0:handle_segv=0:handle_sigbus=0:handle_sigfpe=0";
}
#endif

namespace {
using namespace kove;

// The probe program starts with every signal blocked (engine/MediaProbe.h): one sent to
// the program's process group before it had a session of its own is dropped (a signal
// set to be ignored is dropped), then every signal let through at its default.
bool DropSignalsOfTheProgramsGroup() {
    sigset_t pending;
    if (sigpending(&pending) != 0) return false;
    for (int signal = 1; signal <= SIGRTMAX; ++signal) {
        // The C library's own signals (between the classic ones and SIGRTMIN) are no one else's.
        if (signal == SIGKILL || signal == SIGSTOP || (signal >= 32 && signal < SIGRTMIN)) continue;
        if (sigismember(&pending, signal) == 1 &&
            (!SetSignal(signal, SIG_IGN) || !SetSignal(signal, SIG_DFL)))
            return false;
    }
    sigset_t none;
    return sigemptyset(&none) == 0 && sigprocmask(SIG_SETMASK, &none, nullptr) == 0;
}

// A limit inherited from the program raised as far as it may be: the file size (a write
// past the hard limit then fails with EFBIG instead of ending the process with SIGXFSZ),
// and the descriptors (each level archive a load adds holds one, as in plain Irrlicht).
bool LiftInheritedLimits() {
    for (const int resource : {RLIMIT_FSIZE, RLIMIT_NOFILE}) {
        rlimit limit{};
        if (getrlimit(resource, &limit) != 0) return false;
        limit.rlim_cur = limit.rlim_max;
        if (setrlimit(resource, &limit) != 0) return false;
    }
    return SetSignal(SIGXFSZ, SIG_IGN);
}

// The engine ends the server by SIGTERM (through the descriptor of its process): the
// server ends every process it started with it, its process group, one it forked a
// moment before and that is not yet bound to end with it included (stopped there, it
// would never be). A loading process puts the signal back to its default; one forked a
// moment before, that has not yet, just ends.
void EndAllOnSignal(int) {
    if (getpgrp() == getpid()) kill(0, SIGKILL);
    _exit(0);
}

}  // namespace

int main() {
    // Loads are waited for one by one; a lost engine is seen as the socket's end.
    if (!DropSignalsOfTheProgramsGroup() || !SetSignal(SIGCHLD, SIG_DFL) || !SetSignal(SIGPIPE, SIG_IGN) ||
        !SetSignal(SIGTERM, &EndAllOnSignal) || !LiftInheritedLimits())
        return kProbeNoSetup;
    // The program that started the probe: readable once it has ended.
    const pid_t program = getppid();
    const int programEnded = static_cast<int>(syscall(SYS_pidfd_open, program, 0));
    if (getppid() != program) EndAll();
    irr::SIrrlichtCreationParameters parameters;
    parameters.DriverType = irr::video::EDT_NULL;
    parameters.LoggingLevel = irr::ELL_NONE;
    irr::IrrlichtDevice* device = irr::createDeviceEx(parameters);
    if (!device) return kProbeNoDevice;
    // As the engine sets its driver: pictures are kept in 32 bits.
    device->getVideoDriver()->setTextureCreationFlag(irr::video::ETCF_ALWAYS_32_BIT, true);
    ServeEngine(device, program, programEnded);
}
