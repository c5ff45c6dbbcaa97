/*
 * Creates the render device for an API, turning any exception into a shown fatal error and exit
 * code 1.
 */
#include <cstdlib>

#include "vrn/common/CFatalException.h"
#include "vrn/render/IRenderDevice.h"
#include "vrn/render/dx/CRenderDeviceDX.h"

namespace vrn {

namespace {

// Adds this function to the exception's call stack before showing it.
[[noreturn]] void ShowAndExit(CFatalException& e) {
    e.AppendCallStack("vrn::CreateRenderDevice", ErrorDetail(), true);
    e.Show();
    std::exit(1);
}

IRenderDevice* NewDevice(int api) {
    // Only api 0 builds a device; any other raises.
    if (api != 0) VRN_RAISE("Unsupported API");
    return MakeRenderDeviceDX("");
}

}  // namespace

IRenderDevice* CreateRenderDevice(int api) {
    try {
        return NewDevice(api);
    } catch (CFatalException& e) {
        ShowAndExit(e);
    } catch (...) {
        // Any other exception is wrapped so it is shown the same way.
        CFatalException e("Unknown Exception", __FILE__, __LINE__);
        ShowAndExit(e);
    }
}

}  // namespace vrn
