/*
 * Chooses between an index root and a vertex root by the usage of the layout's first element. When
 * asked, it lets the chosen class rewrite the copied layout and count before the root is made on
 * the device.
 */
#include "vrn/render/dx/CBufferManagerDX.h"

#include "vrn/common/CFatalException.h"
#include "vrn/render/dx/CIndexBufferDX.h"
#include "vrn/render/dx/CVertexBufferDX.h"

namespace vrn {

CBuffer* CBufferManagerDX::MakeRootCBuffer(unsigned caps, const std::vector<SMeshDataType>& layout,
                                           unsigned count, bool generalise) {
    VRN_TRY
        if (layout.empty()) VRN_RAISE("Invalid parameter");
        // Copies, so without generalise the root gets the layout and count exactly as given.
        std::vector<SMeshDataType> rootLayout = layout;
        unsigned rootCount = count;
        if (layout.front().usage == kUsageIndex) {
            if (generalise) CIndexBufferDX::GeneraliseSpec(caps, layout, count, rootLayout, rootCount);
            return new CIndexBufferDX(device_, caps, rootLayout, rootCount);
        }
        if (generalise) CVertexBufferDX::GeneraliseSpec(caps, layout, count, rootLayout, rootCount);
        return new CVertexBufferDX(device_, caps, rootLayout, rootCount);
    VRN_CATCH("vrn::CBufferManagerDX::MakeRootCBuffer")
}

}  // namespace vrn
