// A render bucket binds its streams and textures and starts its process once,
// draws each queued primitive after setting its data, finishes, and always leaves
// its queue empty.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BufferTestUtil.h"
#include "RenderFakes.h"
#include "StubRenderManager.h"
#include "vrn/common/CFatalException.h"
#include "vrn/render/CRenderBucket.h"
#include "vrn/render/IRenderManager.h"

namespace {

using vrn::CRenderBucket;
using vrn::SDrawCall;

// A manager that journals the draws a bucket asks of it.
class JournalManager : public vrn::test::StubRenderManager {
public:
    explicit JournalManager(Journal* journal) : journal_(journal) {}
    void DrawPrimitive(const SDrawCall& d) override { journal_->push_back(DrawEntry("draw", d)); }
    void DrawIndexedPrimitive(const SDrawCall& d) override { journal_->push_back(DrawEntry("indexed", d)); }

private:
    Journal* journal_;
};

SDrawCall Call(unsigned node, unsigned numIndices) {
    SDrawCall d{};
    d.type = 1;
    d.numVertices = 6;
    d.numIndices = numIndices;
    d.node = node;
    d.reserved = 1;
    return d;
}

class RenderBucketTest : public ::testing::Test {
protected:
    RenderBucketTest() {
        vrn::SRenderProcessSpec key{};
        process = std::make_unique<JournalProcess>(&journal, key);
        spec.data.numStreams = 2;
        spec.data.streams[0] = &vertices;
        spec.data.streams[1] = &indices;
        spec.data.numTextures = 2;
        spec.data.textures[0] = &base;
        spec.data.textures[1] = &detail;
        spec.process = process.get();
        params.cameraMatrix = params.viewMatrix = params.projectionMatrix = vrn::kIdentityMatrix;
        params.viewProjMatrix = vrn::TranslationMatrix(vrn::CVector3(1, 2, 3));
    }

    Journal journal;
    JournalManager manager{&journal};
    JournalBuffer vertices{&journal, "v", kPosCol};
    JournalBuffer indices{&journal, "i", kIndex16};
    JournalSurface base{&journal, "a"};
    JournalSurface detail{&journal, "b"};
    std::unique_ptr<JournalProcess> process;
    vrn::SRenderBucketSpec spec{};
    vrn::SRenderParams params;
    vrn::CMatrix4x4 nodes[3] = {vrn::kIdentityMatrix, vrn::kIdentityMatrix, vrn::kIdentityMatrix};
    const vrn::CMatrix4x4* instanceNodes = nodes;
};

TEST_F(RenderBucketTest, BindsOnceThenSetsDataAndDrawsEachPrimitiveInQueueOrder) {
    CRenderBucket bucket(&manager, spec);
    const SDrawCall calls[3] = {Call(2, 6), Call(0, 0), Call(1, 3)};
    for (const SDrawCall& c : calls)
        bucket.AddPrimitive(&instanceNodes, &c);
    ASSERT_EQ(bucket.GetPrimitives().size(), 3u);

    bucket.Render(&params);
    const Journal expected = {"stream v 0 2147483647 0",
                              "stream i 1 2147483647 0",
                              "texture a 0",
                              "texture b 1",
                              "start",
                              "data 2",
                              "indexed 2",
                              "data 0",
                              "draw 0",
                              "data 1",
                              "indexed 1",
                              "finish"};
    EXPECT_EQ(journal, expected);
    EXPECT_EQ(process->started.viewProjMatrix, params.viewProjMatrix);
    EXPECT_EQ(process->lastMatrices, &instanceNodes) << "the instance's pointer is handed on, not copied";
    EXPECT_TRUE(bucket.GetPrimitives().empty());

    // Nothing queued since: the second Render binds and draws nothing.
    journal.clear();
    bucket.Render(&params);
    EXPECT_TRUE(journal.empty());
}

TEST_F(RenderBucketTest, AnEmptyBucketBindsNothingAndRaisesNothing) {
    // Not even a bucket without streams or process, or a missing parameter record.
    vrn::SRenderBucketSpec none{};
    CRenderBucket empty(&manager, none);
    EXPECT_NO_THROW(empty.Render(nullptr));
    CRenderBucket bucket(&manager, spec);
    bucket.Render(&params);
    EXPECT_TRUE(journal.empty());
}

// The checks run in this order, before anything is bound, and the queue is
// emptied even so: it must not keep pointers into instances past the frame.
TEST_F(RenderBucketTest, ErrorsComeInOrderBindNothingAndEmptyTheQueue) {
    struct Case {
        unsigned numStreams;
        bool process;
        bool params;
        const char* message;
    };
    const Case cases[] = {
        {0, false, false, "No buffer data"},
        {0, true, true, "No buffer data"},
        {2, false, false, "No render process"},
        {2, true, false, "Invalid parameter"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        vrn::SRenderBucketSpec s = spec;
        s.data.numStreams = c.numStreams;
        if (c.numStreams == 0) s.data.streams[0] = s.data.streams[1] = nullptr;
        if (!c.process) s.process = nullptr;
        CRenderBucket bucket(&manager, s);
        const SDrawCall call = Call(0, 0);
        bucket.AddPrimitive(&instanceNodes, &call);
        journal.clear();
        EXPECT_EQ(RaisedMessage([&] { bucket.Render(c.params ? &params : nullptr); }), c.message);
        EXPECT_TRUE(journal.empty());
        EXPECT_TRUE(bucket.GetPrimitives().empty());
    }
}

TEST_F(RenderBucketTest, AFailingProcessLeavesTheQueueEmpty) {
    CRenderBucket bucket(&manager, spec);
    const SDrawCall call = Call(0, 0);
    bucket.AddPrimitive(&instanceNodes, &call);
    bucket.AddPrimitive(&instanceNodes, &call);
    process->failData = true;
    EXPECT_EQ(RaisedCallStack([&] { bucket.Render(&params); }), "vrn::CRenderBucket::Render <- ");
    EXPECT_TRUE(bucket.GetPrimitives().empty());
    EXPECT_EQ(journal.back(), "start") << "nothing drawn, not finished";

    // The bucket works again next frame.
    process->failData = false;
    bucket.AddPrimitive(&instanceNodes, &call);
    journal.clear();
    bucket.Render(&params);
    EXPECT_EQ(journal.size(), 8u);
}

// A bucket binds every entry below its counts: a key that would make it read past
// its arrays or bind a null entry is refused when the bucket is made.
TEST_F(RenderBucketTest, RefusesWhatItCouldNotBind) {
    const auto make = [this](vrn::SRenderBucketSpec s, vrn::IRenderManager* m) {
        return RaisedMessage([&] { CRenderBucket bucket(m, s); });
    };
    vrn::SRenderBucketSpec s = spec;
    s.data.numStreams = 5;
    EXPECT_EQ(make(s, &manager), "Invalid parameter");
    s = spec;
    s.data.numTextures = 9;
    EXPECT_EQ(make(s, &manager), "Invalid parameter");
    s = spec;
    s.data.streams[1] = nullptr;
    EXPECT_EQ(make(s, &manager), "Invalid parameter");
    s = spec;
    s.data.textures[1] = nullptr;
    EXPECT_EQ(make(s, &manager), "Invalid parameter");
    EXPECT_EQ(make(spec, nullptr), "Invalid parameter");

    CRenderBucket bucket(&manager, spec);
    const SDrawCall call = Call(0, 0);
    EXPECT_EQ(RaisedMessage([&] { bucket.AddPrimitive(nullptr, &call); }), "Invalid parameter");
    EXPECT_EQ(RaisedMessage([&] { bucket.AddPrimitive(&instanceNodes, nullptr); }), "Invalid parameter");
    EXPECT_TRUE(bucket.GetPrimitives().empty());
}

}  // namespace
