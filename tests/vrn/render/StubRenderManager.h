// A render manager that does nothing: for tests of code that only creates and
// deletes one, or that overrides the few operations it watches.
#pragma once

#include "vrn/render/IRenderManager.h"

namespace vrn::test {

class StubRenderManager : public IRenderManager {
public:
    int CreateRenderProcessSpec(const SRenderState&, const SRenderData&, SRenderProcessSpec*) override {
        return 0;
    }
    int GetRenderProcess(const SRenderState&, const SRenderData&, CRenderProcess**) override { return 0; }
    int GetRenderBucket(const SRenderState&, const SRenderData&, CRenderBucket**) override { return 0; }
    void SortBuckets() override {}
    void Render(const CMatrix4x4&, const CMatrix4x4&) override {}
    void DrawPrimitive(const SDrawCall&) override {}
    void DrawIndexedPrimitive(const SDrawCall&) override {}
};

}  // namespace vrn::test
