/*
 * Checks the handle-level multipass calls by setting controller state by hand and reading back
 * what each call returns. No frame is coded: the tests write times, reuse flags and the last coded
 * index straight into the controller that the handle points to. Handle builds that pair for each
 * test, and its cache flag decides whether coded frames can be stored and fetched again.
 */
#include "codecs/h264/encoder/multipass/pass_calls.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "codecs/h264/encoder/params.h"

namespace h264 {
namespace {

// A handle with just its parameters and a controller over n frames, as creation leaves it.
struct Handle {
    std::unique_ptr<JVTLibCompGlobalsStruct> h = std::make_unique<JVTLibCompGlobalsStruct>();
    // The same controller is also reachable as h->multipass; it is freed once, through this
    // pointer, while the globals still exist.
    MultiPassComp* c = nullptr;
    explicit Handle(uint32_t n, bool cache = true) {
        JVTLibCompParametersDefault(&h->params);
        h->params.multipassPasses = 3;
        h->params.multipassExclusive = nullptr;
        std::memset(h->params.pictureQp, 26, sizeof h->params.pictureQp);
        h->params.bufferDuration = 0;
        h->params.maskingOption = 0;
        h->params.cacheCodedFrames = cache ? 1 : 0;
        EXPECT_EQ(MultiPassCompNew(n, h->params, &c), kErrNone);
        h->multipass = c;
    }
    ~Handle() { MultiPassCompFree(&c); }
};

TEST(PassCalls, PassTypeProgressAndForcedOutput) {
    Handle h(4);
    int32_t pass = -5;
    EXPECT_EQ(JVTLibCompGetPassType(h.h.get(), &pass), 0);
    EXPECT_EQ(pass, kPassAnalysis);
    EXPECT_EQ(JVTLibCompForceOutput(h.h.get()), 0);
    JVTLibCompGetPassType(h.h.get(), &pass);
    EXPECT_EQ(pass, kPassOutput);
    EXPECT_EQ(JVTLibCompForceOutput(nullptr), -1);
    ProgressStatus s{};
    EXPECT_EQ(JVTLibCompGetProgressStatus(h.h.get(), &s), 0);
    EXPECT_EQ(s.valid, 1u);
    EXPECT_FLOAT_EQ(s.weights[0], 0.1f);
    EXPECT_EQ(JVTLibCompGetProgressStatus(h.h.get(), nullptr), kErrParam);
    // Zeroed globals have no controller attached, which reads as a single pass.
    JVTLibCompGlobalsStruct single{};
    JVTLibCompGetPassType(&single, &pass);
    EXPECT_EQ(pass, kPassSingle);
}

TEST(PassCalls, NextCodedFrameAndInterestingTime) {
    Handle h(5);
    MultiPassComp* c = h.c;
    EXPECT_EQ(JVTLibCompGetNextCodedFrameDisplayOrdIdx(h.h.get()), 0u);  // lastCodedIndex -1
    // The base of 2^33 does not fit in 32 bits, so a call that dropped the high word of a time
    // would fail here.
    for (uint32_t d = 0; d < 5; ++d) c->stats.secondTimeWords[d] = int64_t{d} * 1000 + (int64_t{1} << 33);
    wide out{};
    const wide in = Int64ToWide((int64_t{1} << 33) + 2000);
    EXPECT_EQ(JVTLibCompGetInterestingTime(h.h.get(), &in, &out), 0);  // no records: the match itself
    EXPECT_EQ(WideToInt64(out), WideToInt64(in));
    // Zeroed records mean that no frame is marked for reuse until the next line marks frames 2 and
    // 3.
    c->control.frameControls = static_cast<MultiPassFrameControl*>(std::calloc(5 + 4, 4));
    c->control.frameControls[2].reuse = c->control.frameControls[3].reuse = 1;
    // The search resumes after frame 1, passes over the reused 2 and 3 and stops at 4, whose time
    // is the base plus 4000.
    c->lastCodedIndex = 1;
    EXPECT_EQ(JVTLibCompGetNextCodedFrameDisplayOrdIdx(h.h.get()), 4u);
    EXPECT_EQ(JVTLibCompGetInterestingTime(h.h.get(), &in, &out), 0);
    EXPECT_EQ(WideToInt64(out), (int64_t{1} << 33) + 4000);
    // With frames 2 to 4 all reused nothing is left to code: the call still succeeds, but the time
    // is -1 in both words.
    c->control.frameControls[4].reuse = 1;
    EXPECT_EQ(JVTLibCompGetInterestingTime(h.h.get(), &in, &out), 0);
    EXPECT_EQ(out.hi, -1);
    EXPECT_EQ(out.lo, 0xFFFFFFFFu);
    const wide missing = Int64ToWide(1500);
    EXPECT_EQ(JVTLibCompGetInterestingTime(h.h.get(), &missing, &out), -1);
}

TEST(PassCalls, CacheCallsRefuseIndicesPastTheCache) {
    Handle h(3);  // 5 slots
    const uint8_t bytes[] = {7, 8, 9};
    FrameMetaData meta{};
    meta.SetU32(FrameMetaData::kDisplayIndex, 2);
    EXPECT_EQ(JVTLibMultipassCachePerFrameData(h.h.get(), 0, 3, bytes, 0, &meta), kErrNone);
    EXPECT_EQ(JVTLibMultipassCachePerFrameData(h.h.get(), 5, 3, bytes, 0, &meta), kErrParam);
    // Slot 1 is valid here, so the refusal comes from the display index in the record.
    meta.SetU32(FrameMetaData::kDisplayIndex, 5);
    EXPECT_EQ(JVTLibMultipassCachePerFrameData(h.h.get(), 1, 3, bytes, 0, &meta), kErrParam);
    uint8_t out[3] = {};
    FrameMetaData back{};
    int32_t size = 0, metaSize = 0;
    // A hit returns 1, not kErrNone; with the cache off the same call returns 0.
    EXPECT_EQ(JVTLibMultipassGetPerFrameCachedData(h.h.get(), 0, &size, out, &metaSize, &back), 1);
    EXPECT_EQ(size, 3);
    EXPECT_EQ(out[2], 9);
    EXPECT_EQ(back.U32(FrameMetaData::kDisplayIndex), 2u);
    EXPECT_EQ(JVTLibMultipassGetPerFrameCachedData(h.h.get(), 5, &size, out, &metaSize, &back), kErrParam);

    Handle off(3, false);
    EXPECT_EQ(JVTLibMultipassCachePerFrameData(off.h.get(), 0, 3, bytes, 0, nullptr), kErrCodecNothingToBlit);
    EXPECT_EQ(JVTLibMultipassGetPerFrameCachedData(off.h.get(), 0, &size, out, &metaSize, &back), 0);
}

}  // namespace
}  // namespace h264
