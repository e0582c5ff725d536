/*
 * Checks how frames get their picture kinds and scene-cut flags from intra percentages, key
 * interval and B count, and how two later passes rewrite those kinds. Each test fills
 * percentIntra, and sometimes preset kinds, before the call, because the methods read these arrays
 * and change the kinds in place. Kinds and Cuts then copy the results out for comparison as whole
 * sequences.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "codecs/h264/encoder/multipass/multipass_comp.h"
#include "codecs/h264/encoder/params.h"

namespace h264 {
namespace {

struct Controller {
    MultiPassComp* c = nullptr;
    Controller(uint32_t frames, uint8_t bCount, uint32_t keyInterval, uint8_t nonRefKind = 0) {
        JVTLibCompParams p{};
        JVTLibCompParametersDefault(&p);
        p.multipassPasses = 3;
        p.multipassExclusive = nullptr;
        std::memset(p.pictureQp, 26, sizeof p.pictureQp);
        p.numBFrames = bCount;
        p.idrFramePeriod = keyInterval;
        p.nonRefPictureKind = nonRefKind;
        p.bufferDuration = 0;
        p.maskingOption = 0;
        EXPECT_EQ(MultiPassCompNew(frames, p, &c), kErrNone);
    }
    ~Controller() { MultiPassCompFree(&c); }
    // Pointers cannot be elements of an int list, so the braces select the range constructor and
    // copy frameCount entries.
    std::vector<int> Kinds() const { return {c->stats.pictureKinds, c->stats.pictureKinds + c->frameCount}; }
    std::vector<int> Cuts() const { return {c->stats.sceneCuts, c->stats.sceneCuts + c->frameCount}; }
};

TEST(PictureKinds, ScenesFromIntraContent) {
    // A run of intra frames: the first is the cut, the next ones non-reference I pictures,
    // the last an IDR picture without the cut flag.
    Controller c(6, 0, 0);
    const uint8_t intra[] = {100, 10, 90, 90, 90, 10};
    std::memcpy(c.c->stats.percentIntra, intra, 6);
    c.c->bCount = 255;  // leave the anchors alone here
    c.c->DetermineFrameTypesAndSceneChanges_();
    EXPECT_EQ(c.Kinds(), (std::vector<int>{0, 4, 0, 3, 0, 4}));
    EXPECT_EQ(c.Cuts(), (std::vector<int>{1, 0, 1, 1, 0, 0}));
    EXPECT_EQ(c.c->stats.packedCounts[3], 0x11);
}

TEST(PictureKinds, IdrRequestsAndPeriodicIdrPictures) {
    Controller c(25, 255, 10);
    std::memset(c.c->stats.percentIntra, 0, 25);
    c.c->DetermineFrameTypesAndSceneChanges_();
    std::vector<int> want(25, 4);
    want[0] = want[9] = want[18] = 0;  // L = 24: c = 3, step 9
    // Overrides two entries of the line above: only frame 0 stays kind 0, the periodic pictures
    // are kind 1. The next one would fall on frame 27, past the end.
    want[9] = want[18] = 1;
    EXPECT_EQ(c.Kinds(), want);

    Controller r(5, 255, 0);
    std::memset(r.c->stats.percentIntra, 0, 5);
    // A kind of 18 set before the call acts as the request: frame 3 becomes kind 0 and is flagged
    // as a cut, although its intra share is 0.
    r.c->stats.pictureKinds[3] = 18;
    r.c->DetermineFrameTypesAndSceneChanges_();
    EXPECT_EQ(r.Kinds(), (std::vector<int>{0, 4, 4, 0, 4}));
    EXPECT_EQ(r.Cuts(), (std::vector<int>{1, 0, 0, 1, 0}));
}

TEST(PictureKinds, AnchorsAndNonReferenceRuns) {
    // With B = 2 the anchors are frames 3 and 6. Six frames end before the second anchor, so
    // frames 4 and 5 get kind 6 instead of 11.
    struct Case {
        uint32_t frames;
        uint8_t b, nonRefKind;
        std::vector<int> want;
    } const cases[] = {
        {7, 2, 0, {0, 11, 11, 4, 11, 11, 4}},
        {6, 2, 0, {0, 11, 11, 4, 6, 6}},  // the run that closes the group
        {6, 2, 1, {0, 6, 6, 4, 6, 6}},
        {5, 0, 0, {0, 11, 4, 11, 4}},     // B = 0: anchors and runs alternate
    };
    for (const Case& k : cases) {
        Controller c(k.frames, k.b, 0, k.nonRefKind);
        std::memset(c.c->stats.percentIntra, 0, k.frames);
        c.c->DetermineFrameTypesAndSceneChanges_();
        EXPECT_EQ(c.Kinds(), k.want) << k.frames << " frames, B " << int{k.b};
    }
}

TEST(PictureKinds, IntraHeavyAndLastBufferPassChanges) {
    Controller c(6, 0, 0);
    const uint8_t kinds[] = {0, 4, 11, 3, 16, 8};
    const uint8_t intra[] = {100, 90, 86, 90, 90, 85};
    std::memcpy(c.c->stats.pictureKinds, kinds, 6);
    std::memcpy(c.c->stats.percentIntra, intra, 6);
    // Frame 1 at 90 goes from 4 to 16 and frame 2 at 86 from 11 to 17; kinds 0, 3 and 16 stay
    // despite 90 or more.
    c.c->TweakFrameTypesForComplexityReduction_();
    EXPECT_EQ(c.Kinds(), (std::vector<int>{0, 16, 17, 3, 16, 8}));

    // Coding order equals display order here, so the segment names the same frames in both. The
    // second call works on the kinds the first one left, and frame 5 lies outside the segment.
    for (uint32_t i = 0; i < 6; ++i) c.c->stats.codingToDisplay[i] = i;
    ASSERT_EQ(c.c->underflows.Reset(0), kErrNone);
    c.c->underflows.count = 0;
    ASSERT_EQ(c.c->underflows.Append(UnderflowSegment{0, 4, -9000, 0, 0}), kErrNone);
    EXPECT_EQ(c.c->ChangeFrameTypesForLastBufferControlPass_(), kErrNone);
    // Frame 0 never changes; key kinds become P, non-reference I pictures non-reference P.
    EXPECT_EQ(c.Kinds(), (std::vector<int>{0, 4, 6, 6, 4, 8}));
}

}  // namespace
}  // namespace h264
