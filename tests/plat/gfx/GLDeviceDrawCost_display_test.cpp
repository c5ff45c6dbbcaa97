// A draw asks neither the window system nor the driver anything and makes no system
// call, also with another GL user in the program that changes the current context past
// SDL. Counted while the draws run: calls to the window system's current-context
// queries and to GL's state queries, through libepoxy's dispatch pointers, and asks for
// the process id, the system call GLX's dispatch library makes on each of its queries,
// by this program standing in for getpid.

#include "GLFixture.h"

#include "plat/gfx/GLInternal.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <SDL.h>

// Last: Xlib's macros would clash with the headers above.
#include <epoxy/egl.h>
#include <epoxy/glx.h>

#include "OtherGLUser.h"

namespace {

// Counted on the test's own thread only: the driver's threads are not the draw's.
thread_local bool tCounting = false;
int gProcessIdAsks = 0;
int gQueries = 0;

}  // namespace

// Found before the C library's by every library of the program that asks for it.
extern "C" pid_t getpid() noexcept {
    if (tCounting) ++gProcessIdAsks;
    return static_cast<pid_t>(syscall(SYS_getpid));
}

namespace gfxtest {
namespace {

// While alive, calls through one of libepoxy's dispatch pointers are counted in
// gQueries. A pointer not yet resolved is resolved by its first call, which puts the
// real entry point in place of the counter: that call is counted all the same.
template <auto* kSlot>
class CountCalls;

template <class R, class... A, R (**kSlot)(A...)>
class CountCalls<kSlot> {
public:
    CountCalls() : saved_(*kSlot) {
        forward_ = saved_;
        *kSlot = &Counted;
    }
    ~CountCalls() { *kSlot = saved_; }
    CountCalls(const CountCalls&) = delete;
    CountCalls& operator=(const CountCalls&) = delete;

private:
    static R Counted(A... args) {
        if (tCounting) ++gQueries;
        return forward_(args...);
    }
    static inline R (*forward_)(A...) = nullptr;
    R (*saved_)(A...);
};

// Every question a draw could put to the window system or the driver about what is
// current or what state GL is in.
struct SQueryCounters {
    CountCalls<&epoxy_glXGetCurrentContext> glxContext;
    CountCalls<&epoxy_glXGetCurrentDrawable> glxDrawable;
    CountCalls<&epoxy_glXGetCurrentReadDrawable> glxReadDrawable;
    CountCalls<&epoxy_glXGetCurrentDisplay> glxDisplay;
    CountCalls<&epoxy_eglGetCurrentContext> eglContext;
    CountCalls<&epoxy_eglGetCurrentSurface> eglSurface;
    CountCalls<&epoxy_eglGetCurrentDisplay> eglDisplay;
    CountCalls<&epoxy_glGetError> error;
    CountCalls<&epoxy_glGetIntegerv> integers;
    CountCalls<&epoxy_glGetFloatv> floats;
    CountCalls<&epoxy_glGetBooleanv> booleans;
    CountCalls<&epoxy_glGetString> string;
    CountCalls<&epoxy_glIsEnabled> enabled;
    CountCalls<&epoxy_glGetUniformLocation> uniform;
    CountCalls<&epoxy_glGetAttribLocation> attribute;
};

using GLDeviceDrawCostTest = GLFixture;

constexpr int kDraws = 200;

// Draws of a quad with a world matrix of their own, as a frame of meshes sends them:
// the first (which may build the program and the layout) is not counted.
struct SCounted {
    int queries = 0;
    int processIdAsks = 0;
};

SCounted DrawQuads(GLFixture& t) {
    t.UsePair(false);
    EXPECT_EQ(t.device->DrawPrimitive(kPtTriangleStrip, 0, 2), kOk);
    SCounted counted;
    {
        SQueryCounters counters;
        gQueries = gProcessIdAsks = 0;
        tCounting = true;
        for (int i = 0; i < kDraws; ++i) {
            const Matrix world = Translation(0.001f * static_cast<float>(i % 7), 0.0f, 0.0f);
            t.plainConstants->SetMatrix(t.device, "WorldMatrix", world.data());
            t.device->DrawPrimitive(kPtTriangleStrip, 0, 2);
        }
        tCounting = false;
        counted = {gQueries, gProcessIdAsks};
    }
    return counted;
}

TEST_F(GLDeviceDrawCostTest, ADrawAsksNothingAndMakesNoSystemCall) {
    // Resolved now: a dispatch pointer first called while counted would count its lookup.
    (void)glXGetCurrentContext();
    OtherGLUser other;
    ASSERT_TRUE(other.Valid()) << SDL_GetError();
    ASSERT_TRUE(gl::MakeCurrent(device));

    for (bool otherWentFirst : {false, true}) {
        SCOPED_TRACE(otherWentFirst ? "after the other GL user made its context current"
                                    : "the device's context current all along");
        if (otherWentFirst) other.TakeOver();
        ASSERT_EQ(device->Clear(kClearTarget | kClearZBuffer, 0xFF000000, 1.0f, 0), kOk);
        ASSERT_EQ(device->BeginScene(), kOk);
        Fill(Quad(-0.5f, -0.5f, 0.5f, 0.5f, 0.5f, 0xFF00FF00));
        const SCounted counted = DrawQuads(*this);
        ASSERT_EQ(device->EndScene(), kOk);
        EXPECT_EQ(counted.queries, 0) << "window-system or GL state queries in " << kDraws << " draws";
        EXPECT_EQ(counted.processIdAsks, 0) << "getpid calls in " << kDraws << " draws";
        Read();
        EXPECT_TRUE(Near(At(kSize / 2, kSize / 2), 0, 255, 0)) << "the quads were not drawn";
    }
}

}  // namespace
}  // namespace gfxtest
