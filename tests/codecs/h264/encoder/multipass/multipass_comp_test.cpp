/*
 * Builds multipass controllers from parameter sets and checks which sets are refused, how many
 * passes of each kind are planned, the start values of the buffer model, and what is handed to the
 * next pass. Each test takes the same plain parameters, changes the few it is about and creates
 * the controller from them. The last test also plants state by hand, then checks that a reset
 * clears it.
 */
#include "codecs/h264/encoder/multipass/multipass_comp.h"

#include <gtest/gtest.h>

#include <cstring>

#include "codecs/h264/encoder/params.h"

namespace h264 {
namespace {

// Equal picture QPs, no exclusive multipass and no buffer duration make a set that
// MultiPassCompNew accepts, so a refusal or a changed figure comes from what a test alters.
JVTLibCompParams Params() {
    JVTLibCompParams p{};
    JVTLibCompParametersDefault(&p);
    p.multipassPasses = 5;
    p.multipassExclusive = nullptr;
    std::memset(p.pictureQp, 26, sizeof p.pictureQp);
    p.bitRate = 500000;
    p.frameRate = 25.0f;
    p.bufferDuration = 0;
    p.maskingOption = 0;
    p.frameMaskingStrength = 0;
    p.fastPasses = 0;
    p.cacheCodedFrames = 1;
    return p;
}

// `c` has to be declared before `status`: members are initialised in that order, and the other way
// round the nullptr would overwrite the pointer MultiPassCompNew had just stored. The destructor
// also runs after a refusal, when `c` is null.
struct Controller {
    MultiPassComp* c = nullptr;
    VYStatus status;
    Controller(uint32_t frames, const JVTLibCompParams& p) : status(MultiPassCompNew(frames, p, &c)) {}
    ~Controller() { MultiPassCompFree(&c); }
};

TEST(MultiPassCompNew, RefusesWhatItCannotRun) {
    struct Case {
        const char* what;
        uint32_t frames;
        uint8_t qps[4];
        bool exclusive;
        VYStatus want;
    } const cases[] = {
        {"unequal picture QPs", 10, {26, 26, 26, 27}, false, kErrParam},
        {"no frames", 0, {26, 26, 26, 26}, false, kErrParam},
        {"exclusive multipass", 10, {26, 26, 26, 26}, true, kErrH264Invalid},
        {"a plain sequence", 10, {26, 26, 26, 26}, false, kErrNone},
    };
    for (const Case& k : cases) {
        JVTLibCompParams p = Params();
        std::memcpy(p.pictureQp, k.qps, 4);
        p.multipassExclusive = k.exclusive ? "x" : nullptr;
        Controller c(k.frames, p);
        EXPECT_EQ(c.status, k.want) << k.what;
        // A refused call must leave no controller behind.
        EXPECT_EQ(c.c != nullptr, k.want == kErrNone) << k.what;
    }
}

TEST(MultiPassCompNew, ProgressCountersByBudget) {
    struct Case {
        int8_t passes;
        uint8_t fast;
        bool buffer;
        uint32_t maxRate;
        int32_t fastLeft, fullLeft;
    } const cases[] = {
        {5, 1, false, 0, 2, 1},
        {5, 0, false, 0, 0, 2},
        {1, 1, false, 0, 0, 1},        // one later pass: a full one
        {5, 1, true, 1000000, 4, 1},   // buffer control below three times the rate
        {3, 1, true, 1000000, 3, 1},   // held to the pass budget
        {5, 1, true, 1500000, 2, 1},
    };
    // The mean rate is 500000, so the limit is 3 * 500000 = 1500000. A peak of 1000000 is below it
    // and gives 4 fast passes; 1500000 is not below it and gives the usual 2.
    for (const Case& k : cases) {
        JVTLibCompParams p = Params();
        p.multipassPasses = k.passes;
        p.fastPasses = k.fast;
        if (k.buffer) {
            p.bufferDuration = 1.0;
            p.frameMaskingStrength = 1000;
        }
        p.maxBitRate = k.maxRate;
        Controller c(10, p);
        ASSERT_EQ(c.status, kErrNone);
        ProgressStatus s{};
        c.c->GetProgressStatus(&s);
        EXPECT_FLOAT_EQ(s.weights[3], 0.6f);
        EXPECT_EQ(s.analysisPassesLeft, 1u);
        EXPECT_EQ(s.fastPassesLeft, static_cast<uint32_t>(k.fastLeft)) << int{k.passes} << " " << int{k.fast};
        EXPECT_EQ(s.fullPassesLeft, static_cast<uint32_t>(k.fullLeft)) << int{k.passes} << " " << int{k.fast};
    }
}

TEST(MultiPassCompNew, BufferModelStartValues) {
    JVTLibCompParams p = Params();
    p.bufferDuration = 2.0;
    p.maxBitRate = 1000000;
    p.frameMaskingStrength = 1000;
    p.partialInitialFill = 1;
    p.keepEndMargin = 1;
    // The loop fills eight entries, the ones that are used.
    p.numDataRateLimits = 9;  // the ninth is reported and ignored
    for (uint32_t i = 0; i < 8; ++i) {
        p.dataRateLimitBits[i] = 1000 * (i + 1);
        p.dataRateLimitPeriods[i] = 1001;
    }
    p.maskingOption = 1;
    Controller c(10, p);
    ASSERT_EQ(c.status, kErrNone);
    ASSERT_NE(c.c->cpb, nullptr);
    // 2.0 seconds at 1000000 bits per second are 2000000 bits, and 2.0 * 90000 = 180000 ticks of
    // the 90 kHz clock.
    EXPECT_EQ(c.c->cpb->bufferSize, 2000000u);
    EXPECT_EQ(c.c->cpb->bufferTicks, 180000u);
    // The delay is 60 % of the 180000 ticks and the offset is the remaining 72000, so the two add
    // up to the whole buffer.
    EXPECT_EQ(c.c->cpb->initialRemovalDelay, 108000);
    EXPECT_EQ(c.c->cpb->initialRemovalDelayOffset, 72000);
    EXPECT_EQ(c.c->cpb->trailingMarginThreshold, 108000);
    EXPECT_EQ(c.c->cpb->maxLeakageBits[7], 8000u);
    // The period is in milliseconds: 1001 * 90 ticks = 90090.
    EXPECT_EQ(c.c->cpb->leakageWindowTicks[0], 90090u);
    EXPECT_TRUE(c.c->bufferControl);
    EXPECT_EQ(c.c->decodeTimingState, 1);
    ASSERT_NE(c.c->decodeTiming, nullptr);
    EXPECT_EQ(c.c->decodeTiming->keepEndMargin, 1u);
    // Ten frames and the two extra slots.
    EXPECT_EQ(c.c->storage.slotCount, 12u);
    EXPECT_EQ(MultiPassCompSetPrecompConfigFlag(c.c), 0);
    // The flag follows the current pass type, so setting the type by hand is enough to change the
    // answer. A null controller gives -1.
    c.c->passType = kPassRate;
    EXPECT_EQ(MultiPassCompSetPrecompConfigFlag(c.c), 1);
    EXPECT_EQ(MultiPassCompSetPrecompConfigFlag(nullptr), -1);
}

TEST(MultiPassComp, NextPassSettingsAndPassReset) {
    JVTLibCompParams p = Params();
    p.frameMaskingStrength = 900;
    p.variableFramePattern = 1;
    p.rateControlMode = 32;
    p.bufferDuration = 1.0;
    Controller c(4, p);
    ASSERT_EQ(c.status, kErrNone);
    EXPECT_EQ(MultiPassCompGetInitialPassType(p), kPassAnalysis);
    // These stand in for the results of a finished pass. SetJvtLibParams must carry them into `p`,
    // replacing the 900 and the QP of 26 set before.
    c.c->control.passQp = 31;
    c.c->control.maskingStrength = 1200;
    c.c->SetJvtLibParams(&p);
    EXPECT_EQ(p.frameMaskingStrength, 1200);
    EXPECT_EQ(p.pictureQp[3], 31);
    EXPECT_EQ(p.rateControlMode, 0);
    EXPECT_EQ(p.numBFrames, 4);
    EXPECT_EQ(p.numBPictures, 4);
    // A new analysis pass forgets the cached frames and the buffer's units.
    const uint8_t bytes[] = {1, 2};
    ASSERT_EQ(c.c->storage.CacheFrameData(0, bytes, 2, nullptr), kErrNone);
    int32_t margin = 0, removal = 0;
    // The cached frame, this unit and the frame counter give Reset something to clear; without
    // them the zero checks below would prove nothing. The buffer duration set above is what makes
    // `cpb` exist.
    c.c->cpb->CheckAndMaybeAddUnit(40000, 3600, 1, 1, &margin, &removal);
    c.c->control.frameCounter = 3;
    c.c->Reset(kPassAnalysis);
    EXPECT_EQ(c.c->storage.cachedCount, 0u);
    EXPECT_EQ(c.c->cpb->unitCount, 0u);
    EXPECT_EQ(c.c->control.frameCounter, 0u);
    // The first pass type is worked out from the parameters alone, so the existing controller
    // plays no part: 5 passes start with analysis, 0 means a single pass.
    p.multipassPasses = 0;
    EXPECT_EQ(MultiPassCompGetInitialPassType(p), kPassSingle);
}

}  // namespace
}  // namespace h264
