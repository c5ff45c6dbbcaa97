// The render manager shares processes and buckets by key, sorts buckets by blend
// mode keeping their order otherwise, and draws every bucket with the camera's
// view and view-projection matrices.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BufferTestUtil.h"
#include "RenderFakes.h"
#include "vrn/common/CFatalException.h"
#include "vrn/common/ResultCodes.h"
#include "vrn/render/CRenderManager.h"

namespace {

using vrn::CRenderBucket;
using vrn::CRenderProcess;
using vrn::SDrawCall;
using vrn::SRenderData;
using vrn::SRenderState;

// A manager whose processes journal what is done to them and whose draws are journalled.
class JournalRenderManager : public vrn::CRenderManager {
public:
    explicit JournalRenderManager(Journal* journal) : journal_(journal) {}
    void DrawPrimitive(const SDrawCall& d) override { journal_->push_back(DrawEntry("draw", d)); }
    void DrawIndexedPrimitive(const SDrawCall& d) override { journal_->push_back(DrawEntry("indexed", d)); }

    int made = 0;

protected:
    CRenderProcess* MakeCRenderProcess(const vrn::SRenderProcessSpec& spec, const SRenderData&) override {
        ++made;
        return new JournalProcess(journal_, spec);
    }

private:
    Journal* journal_;
};

SRenderState State(unsigned blend, unsigned diffuse = 0) {
    SRenderState s{};
    s.diffuseMode(diffuse);
    s.blendMode(blend);
    s.numStages(1);
    s.stages[0].stageOp(2);
    return s;
}

class RenderManagerTest : public ::testing::Test {
protected:
    // Render data of a vertex and an index stream and one texture surface.
    SRenderData Data(vrn::IBuffer* v, vrn::ITextureSurface* t) {
        SRenderData d;
        std::memset(&d, 0, sizeof d);
        d.numStreams = 2;
        d.streams[0] = v;
        d.streams[1] = &indices;
        d.numTextures = 1;
        d.textures[0] = t;
        return d;
    }
    CRenderBucket* Bucket(const SRenderState& state, const SRenderData& data) {
        CRenderBucket* b = nullptr;
        EXPECT_EQ(manager.GetRenderBucket(state, data, &b), 0);
        EXPECT_NE(b, nullptr);
        return b;
    }
    static unsigned BlendOf(const CRenderBucket* b) {
        return b->GetSpec().process->GetSpec()->state.blendMode();
    }

    Journal journal;
    JournalBuffer vertices{&journal, "v", kPosCol};
    JournalBuffer otherVertices{&journal, "w", kPosCol};
    JournalBuffer indices{&journal, "i", kIndex16};
    JournalSurface surface{&journal, "a"};
    JournalSurface otherSurface{&journal, "b"};
    JournalRenderManager manager{&journal};
};

TEST_F(RenderManagerTest, EqualStreamsTexturesAndProcessShareOneBucket) {
    CRenderBucket* first = Bucket(State(0), Data(&vertices, &surface));

    // The same data and state again: the same bucket, no new process.
    EXPECT_EQ(Bucket(State(0), Data(&vertices, &surface)), first);
    EXPECT_EQ(manager.made, 1);

    // Entries beyond the counts are not part of the key, whatever they hold.
    SRenderData stray = Data(&vertices, &surface);
    stray.streams[3] = &otherVertices;
    stray.textures[5] = &otherSurface;
    EXPECT_EQ(Bucket(State(0), stray), first);

    // Another texture surface: a new bucket on the same process.
    CRenderBucket* second = Bucket(State(0), Data(&vertices, &otherSurface));
    EXPECT_NE(second, first);
    EXPECT_EQ(second->GetSpec().process, first->GetSpec().process);
    EXPECT_EQ(manager.made, 1);

    // Another vertex stream of the same layout: a new bucket, the same process.
    CRenderBucket* third = Bucket(State(0), Data(&otherVertices, &surface));
    EXPECT_NE(third, first);
    EXPECT_EQ(third->GetSpec().process, first->GetSpec().process);

    // A material differing only in its diffuse mode: a process and a bucket of its own.
    CRenderBucket* fourth = Bucket(State(0, 2), Data(&vertices, &surface));
    EXPECT_NE(fourth->GetSpec().process, first->GetSpec().process);
    EXPECT_EQ(manager.made, 2);

    const std::list<CRenderBucket*> order = {first, second, third, fourth};
    EXPECT_EQ(manager.GetBuckets(), order) << "new buckets go to the end";
    EXPECT_EQ(manager.GetProcesses().size(), 2u);

    CRenderProcess* process = nullptr;
    ASSERT_EQ(manager.GetRenderProcess(State(0, 2), Data(&otherVertices, &otherSurface), &process), 0);
    EXPECT_EQ(process, fourth->GetSpec().process);
}

// Blend indices that do not fit the weights: no process can draw them.
TEST_F(RenderManagerTest, AKeyThatCannotBeBuiltMakesNothing) {
    const Layout skinned = {{vrn::kTypeFloat3, vrn::kUsagePosition},
                            {vrn::kTypeFloat3, vrn::kUsageBlendWeights},
                            {vrn::kTypeUByte2, vrn::kUsageBlendIndices}};
    JournalBuffer skin(&journal, "s", skinned);
    CRenderBucket* bucket = reinterpret_cast<CRenderBucket*>(&journal);  // must stay untouched
    EXPECT_EQ(manager.GetRenderBucket(State(0), Data(&skin, &surface), &bucket), vrn::result::kBadData);
    EXPECT_EQ(bucket, reinterpret_cast<CRenderBucket*>(&journal));
    CRenderProcess* process = nullptr;
    EXPECT_EQ(manager.GetRenderProcess(State(0), Data(&skin, &surface), &process), vrn::result::kBadData);
    EXPECT_EQ(process, nullptr);
    EXPECT_EQ(manager.made, 0);
    EXPECT_TRUE(manager.GetBuckets().empty());
    EXPECT_TRUE(manager.GetProcesses().empty());
}

TEST_F(RenderManagerTest, FailuresNameTheOperation) {
    SRenderData none{};
    CRenderBucket* bucket = nullptr;
    EXPECT_EQ(RaisedMessage([&] { manager.GetRenderBucket(State(0), none, &bucket); }), "Invalid parameter");
    EXPECT_EQ(RaisedCallStack([&] { manager.GetRenderBucket(State(0), none, &bucket); }),
              "vrn::CRenderManager::CreateRenderProcessSpec <- vrn::CRenderManager::GetRenderProcess <- "
              "vrn::CRenderManager::GetRenderBucket <- ");
    JournalBuffer bare(&journal, "p", {{vrn::kTypeColour, vrn::kUsageDiffuse}});
    EXPECT_EQ(RaisedMessage([&] { manager.GetRenderBucket(State(0), Data(&bare, &surface), &bucket); }),
              "No vertex coordinates in vertex data");
    SRenderData nullTexture = Data(&vertices, nullptr);
    EXPECT_EQ(RaisedMessage([&] { manager.GetRenderBucket(State(0), nullTexture, &bucket); }),
              "Invalid parameter");
    EXPECT_EQ(RaisedMessage([&] { manager.GetRenderBucket(State(0), Data(&vertices, &surface), nullptr); }),
              "Invalid parameter");
    EXPECT_TRUE(manager.GetBuckets().empty());
}

TEST_F(RenderManagerTest, SortBucketsOrdersByBlendModeAndKeepsTheOrderWithinOne) {
    // Blend modes 4, 0, 1, 0: 0, 0, 1, 4, the opaque ones in creation order.
    CRenderBucket* additive = Bucket(State(4), Data(&vertices, &surface));
    CRenderBucket* opaque1 = Bucket(State(0), Data(&vertices, &surface));
    CRenderBucket* alpha = Bucket(State(1), Data(&vertices, &surface));
    CRenderBucket* opaque2 = Bucket(State(0), Data(&otherVertices, &surface));
    manager.SortBuckets();
    EXPECT_EQ(manager.GetBuckets(), (std::list<CRenderBucket*>{opaque1, opaque2, alpha, additive}));

    // Later buckets go to the end until the next sort, which keeps the earlier
    // order within each blend mode.
    CRenderBucket* multiply = Bucket(State(3), Data(&vertices, &surface));
    CRenderBucket* opaque3 = Bucket(State(0), Data(&vertices, &otherSurface));
    CRenderBucket* modulate = Bucket(State(2), Data(&vertices, &surface));
    EXPECT_EQ(manager.GetBuckets().back(), modulate);
    manager.SortBuckets();
    EXPECT_EQ(manager.GetBuckets(),
              (std::list<CRenderBucket*>{opaque1, opaque2, opaque3, alpha, modulate, multiply, additive}));
    manager.SortBuckets();
    std::vector<unsigned> blends;
    for (const CRenderBucket* b : manager.GetBuckets())
        blends.push_back(BlendOf(b));
    EXPECT_EQ(blends, (std::vector<unsigned>{0, 0, 0, 1, 2, 3, 4}));
}

// Render draws every bucket in list order, each one started once, and leaves
// every queue empty.
TEST_F(RenderManagerTest, RenderDrawsEachBucketInListOrderAndEmptiesThem) {
    CRenderBucket* blended = Bucket(State(1), Data(&vertices, &surface));
    CRenderBucket* opaque = Bucket(State(0), Data(&otherVertices, &surface));
    CRenderBucket* idle = Bucket(State(0), Data(&vertices, &otherSurface));
    manager.SortBuckets();
    const vrn::CMatrix4x4* nodes = &vrn::kIdentityMatrix;
    SDrawCall calls[3] = {};
    for (unsigned i = 0; i < 3; ++i)
        calls[i].node = i;
    calls[2].numIndices = 3;
    blended->AddPrimitive(&nodes, &calls[0]);
    opaque->AddPrimitive(&nodes, &calls[1]);
    opaque->AddPrimitive(&nodes, &calls[2]);

    journal.clear();
    manager.Render(vrn::kIdentityMatrix, vrn::kIdentityMatrix);
    const Journal expected = {"stream w 0 2147483647 0",
                              "stream i 1 2147483647 0",
                              "texture a 0",
                              "start",
                              "data 1",
                              "draw 1",
                              "data 2",
                              "indexed 2",
                              "finish",
                              "stream v 0 2147483647 0",
                              "stream i 1 2147483647 0",
                              "texture a 0",
                              "start",
                              "data 0",
                              "draw 0",
                              "finish"};
    EXPECT_EQ(journal, expected);
    for (const CRenderBucket* b : {blended, opaque, idle})
        EXPECT_TRUE(b->GetPrimitives().empty());
    EXPECT_EQ(manager.GetBuckets(), (std::list<CRenderBucket*>{opaque, idle, blended}));

    journal.clear();
    manager.Render(vrn::kIdentityMatrix, vrn::kIdentityMatrix);
    EXPECT_TRUE(journal.empty()) << "a second Render without queuing draws nothing";
}

// When a bucket raises, no queue is left holding pointers into instances:
// neither the failing bucket's nor those of the buckets after it.
TEST_F(RenderManagerTest, AFailingBucketLeavesNoQueueBehind) {
    CRenderBucket* first = Bucket(State(0), Data(&vertices, &surface));
    CRenderBucket* second = Bucket(State(0, 1), Data(&vertices, &surface));
    CRenderBucket* third = Bucket(State(1), Data(&vertices, &surface));
    const vrn::CMatrix4x4* nodes = &vrn::kIdentityMatrix;
    const SDrawCall call{};
    for (CRenderBucket* b : {first, second, third})
        b->AddPrimitive(&nodes, &call);
    static_cast<JournalProcess*>(second->GetSpec().process)->failData = true;
    EXPECT_EQ(RaisedCallStack([&] { manager.Render(vrn::kIdentityMatrix, vrn::kIdentityMatrix); }),
              "vrn::CRenderBucket::Render <- vrn::CRenderManager::Render <- ");
    for (const CRenderBucket* b : {first, second, third})
        EXPECT_TRUE(b->GetPrimitives().empty());
}

// The camera is turned a quarter about y and about x and placed at (3, -2, 7):
// the view matrix takes world points into the camera's frame, and the projection
// applies after it.
TEST_F(RenderManagerTest, RenderHandsTheViewAndViewProjectionOfTheCamera) {
    CRenderBucket* bucket = Bucket(State(0), Data(&vertices, &surface));
    const vrn::CMatrix4x4* nodes = &vrn::kIdentityMatrix;
    const SDrawCall call{};
    bucket->AddPrimitive(&nodes, &call);

    const vrn::CVector3 position(3.0f, -2.0f, 7.0f);
    const vrn::CMatrix4x4 camera =
        vrn::TranslationMatrix(position) * vrn::YRotationMatrix(0.6f) * vrn::XRotationMatrix(-0.4f);
    // A projection that scales x and y differently and moves z: it does not commute
    // with the view.
    const vrn::CMatrix4x4 projection(2.0f, 0, 0.5f, 0, 0, 3.0f, 0, 0, 0, 0, 1.5f, -1.0f, 0, 0, 1.0f, 0);
    manager.Render(camera, projection);

    const vrn::SRenderParams& p = static_cast<JournalProcess*>(bucket->GetSpec().process)->started;
    EXPECT_EQ(p.cameraMatrix, camera);
    EXPECT_EQ(p.projectionMatrix, projection);
    // A point given in the camera's frame comes back there through view * camera;
    // the view-projection matrix is the projection of that.
    const vrn::CVector3 points[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 5}, {-2, 4, 1}};
    for (const vrn::CVector3& local : points) {
        const vrn::CVector3 world = camera.TransformPoint(local);
        const vrn::CVector3 back = p.viewMatrix.TransformPoint(world);
        EXPECT_NEAR(back.x, local.x, 1e-4f);
        EXPECT_NEAR(back.y, local.y, 1e-4f);
        EXPECT_NEAR(back.z, local.z, 1e-4f);
        const vrn::CVector4 clip = p.viewProjMatrix.TransformPoint4(world);
        const vrn::CVector4 expected = projection.TransformPoint4(local);
        EXPECT_NEAR(clip.x, expected.x, 1e-4f);
        EXPECT_NEAR(clip.y, expected.y, 1e-4f);
        EXPECT_NEAR(clip.z, expected.z, 1e-4f);
        EXPECT_NEAR(clip.w, expected.w, 1e-4f);
    }
}

TEST_F(RenderManagerTest, DestructionDeletesEveryProcess) {
    {
        JournalRenderManager local(&journal);
        CRenderBucket* b = nullptr;
        ASSERT_EQ(local.GetRenderBucket(State(0), Data(&vertices, &surface), &b), 0);
        ASSERT_EQ(local.GetRenderBucket(State(1), Data(&vertices, &surface), &b), 0);
        journal.clear();
    }
    EXPECT_EQ(journal, (Journal{"delete process", "delete process"}));
}

}  // namespace
