// The choice of reconstruction helpers per kind of picture, fed times by hand: the faster way
// is kept (helpers unless clearly slower), the slower one tried now and then, a change of speed is followed, kinds (and
// reference pictures and others) are apart, and the test hook forces either way.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "codecs/h264/bitstream/slice_header.h"
#include "codecs/h264/decode/recon_stream.h"

namespace {

using h264::ReconHelperChoice;

constexpr uint32_t kMbs = 8160;  // a 1080p picture

// Decodes pictures of a kind through the choice, each taking withNs or withoutNs a macroblock;
// returns how many took helpers.
uint32_t Decode(ReconHelperChoice& choice, uint32_t kind, uint32_t pictures, uint64_t withNs, uint64_t withoutNs,
                std::string* ways = nullptr, bool reference = true) {
    uint32_t with = 0;
    for (uint32_t i = 0; i < pictures; ++i) {
        const bool helpers = choice.Choose(kind, reference);
        with += helpers ? 1 : 0;
        if (ways != nullptr) ways->push_back(helpers ? 'h' : '-');
        choice.Note(kind, reference, helpers, (helpers ? withNs : withoutNs) * kMbs, kMbs);
    }
    return with;
}

TEST(H264ReconHelperChoice, KeepsTheFasterWayAndTriesTheOtherNowAndThen) {
    struct Case {
        const char* name;
        uint64_t withNs, withoutNs;
        bool helpersWin;
    };
    const Case cases[] = {
        {"helpers twice as fast", 100, 200, true},
        {"helpers slightly faster", 190, 200, true},
        {"helpers slower (a busy machine)", 260, 200, false},
        {"helpers slower, by less than an eighth", 220, 200, true},
        {"cheap macroblocks, helpers slower by a sixteenth of a nanosecond each", 3, 2, false},
        {"the same", 150, 150, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReconHelperChoice choice;
        std::string ways;
        const uint32_t pictures = 102;
        const uint32_t with = Decode(choice, h264::kSliceB, pictures, c.withNs, c.withoutNs, &ways);
        // Helpers first, then none, then the faster way with the slower every tenth picture.
        EXPECT_EQ(ways.substr(0, 2), "h-");
        const uint32_t probes = (pictures - 2) / h264::kReconProbeEvery;
        EXPECT_EQ(with, c.helpersWin ? pictures - 1 - probes : 1 + probes) << ways;
        const char slower = c.helpersWin ? '-' : 'h';
        for (size_t i = 2; i < ways.size(); ++i)
            EXPECT_EQ(ways[i] == slower, (i - 1) % h264::kReconProbeEvery == 0) << "picture " << i << ": " << ways;
    }
}

TEST(H264ReconHelperChoice, FollowsAChangeOfSpeed) {
    ReconHelperChoice choice;
    EXPECT_GT(Decode(choice, h264::kSliceP, 50, 100, 200), 40u);
    // The machine gets busy: helpers now take twice as long as none.
    Decode(choice, h264::kSliceP, 30, 400, 200);
    EXPECT_LE(Decode(choice, h264::kSliceP, 30, 400, 200), 3u);
    // And idle again.
    Decode(choice, h264::kSliceP, 60, 100, 200);
    EXPECT_GE(Decode(choice, h264::kSliceP, 30, 100, 200), 27u);
}

TEST(H264ReconHelperChoice, EachKindOfPictureIsTimedApart) {
    ReconHelperChoice choice;
    // Reference B pictures gain from helpers, other B pictures and P and I pictures do not (the
    // unreferenced B pictures between, much cheaper, must not make the referenced ones look
    // fast without helpers); SP counts as P and SI as I.
    uint32_t b = 0, bUnreferenced = 0, p = 0, i = 0, sp = 0, si = 0;
    for (int n = 0; n < 60; ++n) {
        b += Decode(choice, h264::kSliceB, 1, 300, 400);
        bUnreferenced += Decode(choice, h264::kSliceB, 1, 60, 40, nullptr, false);
        p += Decode(choice, h264::kSliceP, 1, 300, 200);
        i += Decode(choice, h264::kSliceI, 1, 500, 400);
        sp += Decode(choice, h264::kSliceSP, 1, 300, 200);
        si += Decode(choice, h264::kSliceSI, 1, 500, 400);
    }
    EXPECT_GE(b, 50u);
    EXPECT_LE(bUnreferenced, 10u);
    EXPECT_LE(p + sp, 20u);  // P and SP share one kind: 120 pictures
    EXPECT_LE(i + si, 20u);
}

TEST(H264ReconHelperChoice, TheTestHookForcesEitherWay) {
    struct Forced {
        explicit Forced(int way) { h264::gReconHelperChoice.store(way); }
        ~Forced() { h264::gReconHelperChoice.store(0); }
    };
    for (const int way : {1, -1}) {
        const Forced forced(way);
        ReconHelperChoice choice;
        // Times that favour the other way change nothing.
        EXPECT_EQ(Decode(choice, h264::kSliceB, 20, way > 0 ? 300 : 100, way > 0 ? 100 : 300), way > 0 ? 20u : 0u);
    }
}

// The machine counts as busy once its load average reaches its processors, and stays so until the
// load is a processor below them; a machine whose processor count is unknown never is.
TEST(H264MachineLoad, BusyFromTheProcessorCountWithAProcessorOfHysteresis) {
    struct Case {
        double load;
        uint32_t processors;
        bool wasBusy, busy;
    };
    const Case cases[] = {
        {14.9, 15, false, false}, {15.0, 15, false, true}, {40.0, 15, false, true}, {14.5, 15, true, true},
        {14.0, 15, true, true},   {13.9, 15, true, false}, {0.9, 1, false, false},  {1.0, 1, false, true},
        {0.0, 1, true, true},     {99.0, 0, false, false}, {99.0, 0, true, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(h264::MachineLoad::Saturated(c.load, c.processors, c.wasBusy), c.busy)
            << "load " << c.load << " on " << c.processors << ", busy before " << c.wasBusy;
}

}  // namespace
