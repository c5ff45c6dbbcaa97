#include <cstdlib>

#include "vrn/common/CFatalException.h"
#include "vrn/render/IRenderDevice.h"

#if __has_include("vrn/render/dx/CRenderDeviceDX.h")
#include "vrn/render/dx/CRenderDeviceDX.h"
#define VRN_HAVE_DEVICE_DX 1
#endif

namespace vrn {

namespace {

[[noreturn]] void ShowAndExit(CFatalException& e) {
    e.AppendCallStack("vrn::CreateRenderDevice", ErrorDetail(), true);
    e.Show();
    std::exit(1);
}

IRenderDevice* NewDevice(int api) {
    if (api != 0) VRN_RAISE("Unsupported API");
#ifdef VRN_HAVE_DEVICE_DX
    return new CRenderDeviceDX("");
#else
    VRN_RAISE("Direct3D initialisation failure - DirectX 9.0c or higher must be installed");
#endif
}

}  // namespace

IRenderDevice* CreateRenderDevice(int api) {
    try {
        return NewDevice(api);
    } catch (CFatalException& e) {
        ShowAndExit(e);
    } catch (...) {
        CFatalException e("Unknown Exception", __FILE__, __LINE__);
        ShowAndExit(e);
    }
}

}  // namespace vrn
