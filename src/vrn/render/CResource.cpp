/*
 * Copies the spec it is made from into its own member; a null spec raises.
 */
#include "vrn/render/CResource.h"

#include "vrn/common/CFatalException.h"

namespace vrn {

CResource::CResource(const SResourceSpec* spec) {
    VRN_TRY
        if (!spec) VRN_RAISE("Invalid parameter");
        spec_ = *spec;
    VRN_CATCH("vrn::CResource::CResource")
}

}  // namespace vrn
