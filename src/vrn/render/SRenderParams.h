// The camera matrices a frame is drawn with.
#pragma once

#include "vrn/common/CAlignedMatrix4x4.h"

namespace vrn {

struct SRenderParams {
    CAlignedMatrix4x4 cameraMatrix;      // the camera's absolute matrix
    CAlignedMatrix4x4 viewMatrix;        // its InverseRotTrans
    CAlignedMatrix4x4 projectionMatrix;  // the projection
    CAlignedMatrix4x4 viewProjMatrix;    // projectionMatrix x viewMatrix
};

}  // namespace vrn
