// Render-bucket keys: two keys are one bucket exactly when their process, their counts
// and every stream and texture below the counts agree. The manager compares keys only
// when they land in the same hash slot, so a comparison that overlooks one part shows
// nowhere else: each part is changed here on its own.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>

#include "BufferTestUtil.h"
#include "RenderFakes.h"
#include "vrn/render/SRenderBucketSpec.h"

namespace {

using vrn::SRenderBucketSpec;
using vrn::SRenderData;

struct Resources {
    Journal journal;
    JournalBuffer streams[5] = {{&journal, "s0", kPosCol},
                                {&journal, "s1", kIndex16},
                                {&journal, "s2", kPosCol},
                                {&journal, "s3", kPosCol},
                                {&journal, "other", kPosCol}};
    JournalSurface textures[9] = {{&journal, "t0"}, {&journal, "t1"}, {&journal, "t2"},
                                  {&journal, "t3"}, {&journal, "t4"}, {&journal, "t5"},
                                  {&journal, "t6"}, {&journal, "t7"}, {&journal, "other"}};
    JournalProcess process{&journal, vrn::SRenderProcessSpec{}};
    JournalProcess otherProcess{&journal, vrn::SRenderProcessSpec{}};

    // Four streams and eight textures, every entry in use.
    SRenderData Full() {
        SRenderData data;
        std::memset(&data, 0, sizeof data);
        data.numStreams = vrn::kMaxRenderStreams;
        data.numTextures = vrn::kMaxRenderTextures;
        for (unsigned i = 0; i < vrn::kMaxRenderStreams; ++i)
            data.streams[i] = &streams[i];
        for (unsigned i = 0; i < vrn::kMaxRenderTextures; ++i)
            data.textures[i] = &textures[i];
        return data;
    }
};

// One change to the full data or to the process the second key is built with.
struct KeyCase {
    const char* part;
    std::function<void(Resources&, SRenderData&, vrn::CRenderProcess*&)> change;
};

void PrintTo(const KeyCase& c, std::ostream* os) {
    *os << c.part;
}

class BucketKeyPart : public testing::TestWithParam<KeyCase> {};

TEST_P(BucketKeyPart, MakesKeysThatDifferOnlyThereUnequal) {
    Resources r;
    const SRenderBucketSpec first = vrn::MakeRenderBucketSpec(r.Full(), &r.process);
    SRenderData data = r.Full();
    vrn::CRenderProcess* process = &r.process;
    GetParam().change(r, data, process);
    const SRenderBucketSpec second = vrn::MakeRenderBucketSpec(data, process);

    EXPECT_FALSE(first == second);
    EXPECT_FALSE(second == first);
    // The same change again: a key equal to the second and to nothing else.
    EXPECT_TRUE(second == vrn::MakeRenderBucketSpec(data, process));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BucketKeyPart,
    testing::Values(
        KeyCase{"process", [](Resources& r, SRenderData&, vrn::CRenderProcess*& p) { p = &r.otherProcess; }},
        KeyCase{"no process", [](Resources&, SRenderData&, vrn::CRenderProcess*& p) { p = nullptr; }},
        KeyCase{"first stream",
                [](Resources& r, SRenderData& d, vrn::CRenderProcess*&) { d.streams[0] = &r.streams[4]; }},
        KeyCase{"index stream",
                [](Resources& r, SRenderData& d, vrn::CRenderProcess*&) { d.streams[1] = &r.streams[4]; }},
        KeyCase{"last stream",
                [](Resources& r, SRenderData& d, vrn::CRenderProcess*&) { d.streams[3] = &r.streams[4]; }},
        KeyCase{"streams swapped",
                [](Resources& r, SRenderData& d, vrn::CRenderProcess*&) {
                    d.streams[2] = &r.streams[3];
                    d.streams[3] = &r.streams[2];
                }},
        KeyCase{"first texture",
                [](Resources& r, SRenderData& d, vrn::CRenderProcess*&) { d.textures[0] = &r.textures[8]; }},
        KeyCase{"last texture",
                [](Resources& r, SRenderData& d, vrn::CRenderProcess*&) { d.textures[7] = &r.textures[8]; }},
        KeyCase{"one stream fewer",
                [](Resources&, SRenderData& d, vrn::CRenderProcess*&) { d.numStreams = 3; }},
        KeyCase{"one texture fewer",
                [](Resources&, SRenderData& d, vrn::CRenderProcess*&) { d.numTextures = 7; }},
        KeyCase{"no textures", [](Resources&, SRenderData& d, vrn::CRenderProcess*&) { d.numTextures = 0; }}),
    [](const testing::TestParamInfo<KeyCase>& info) {
        std::string name = info.param.part;
        for (char& ch : name)
            if (ch == ' ') ch = '_';
        return name;
    });

TEST(BucketKey, KeysOfTheSameDataAndProcessAreEqualByteForByte) {
    Resources r;
    SRenderData data = r.Full();
    const SRenderBucketSpec first = vrn::MakeRenderBucketSpec(data, &r.process);
    // Entries at or above the counts are no part of the key, whatever they hold.
    data.numStreams = 2;
    data.numTextures = 3;
    const SRenderBucketSpec fewer = vrn::MakeRenderBucketSpec(data, &r.process);
    SRenderData stray = data;
    stray.streams[3] = &r.streams[4];
    stray.textures[7] = &r.textures[8];
    const SRenderBucketSpec strayKey = vrn::MakeRenderBucketSpec(stray, &r.process);

    EXPECT_TRUE(first == vrn::MakeRenderBucketSpec(r.Full(), &r.process));
    EXPECT_TRUE(fewer == strayKey);
    EXPECT_TRUE(strayKey == fewer);
    // Keys are hashed as raw bytes: equal keys must hash alike.
    EXPECT_EQ(std::memcmp(&fewer, &strayKey, sizeof fewer), 0);
}

}  // namespace
