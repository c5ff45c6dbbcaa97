// Base of the resource classes: keeps a copy of the key it was made with.
#pragma once

#include "vrn/render/IResource.h"

namespace vrn {

class CResource : public IResource {
public:
    explicit CResource(const SResourceSpec* spec);
    const SResourceSpec* GetResourceSpec() const override { return &spec_; }

private:
    SResourceSpec spec_;
};

}  // namespace vrn
