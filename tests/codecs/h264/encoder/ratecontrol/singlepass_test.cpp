// The single-pass rate controller: its rules as tables, and closed-loop runs against a
// synthetic picture model (bits = complexity x c / Q(qp), with noise) over static, panning,
// scene-cut, all-intra and IBP sequences.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "codecs/h264/decode/frame.h"
#include "codecs/h264/encoder/ratecontrol/singlepass.h"

namespace h264 {
namespace {

constexpr uint8_t kP = 0, kB = 1, kI = 2;

std::unique_ptr<Frame> MakeFrame(uint32_t number, uint32_t texture, uint16_t motion, bool reference = true) {
    auto f = std::make_unique<Frame>();
    f->frameNumber = number;
    f->visualActivity.averageTexture = texture;
    f->sceneMeasure = motion;
    f->referenceFlag = reference ? 1 : 0;
    return f;
}

SinglepassRcParams Params(uint32_t bitRate, double frameRate) {
    SinglepassRcParams p;
    p.bitRate = bitRate;
    p.frameRate = frameRate;
    return p;
}

TEST(SinglepassRatecontroller, StepsAndQps) {
    EXPECT_DOUBLE_EQ(RcQstepOfQp(12), 0.85);
    EXPECT_DOUBLE_EQ(RcQstepOfQp(18), 1.7);
    EXPECT_DOUBLE_EQ(RcQstepOfQp(30), 6.8);
    for (int qp = 0; qp <= 51; ++qp)
        EXPECT_EQ(RcQpOfQstep(RcQstepOfQp(qp)), qp);
    EXPECT_EQ(RcQpOfQstep(RcQstepOfQp(30) * 1.05), 30);  // 0.42 of a QP up
    EXPECT_EQ(RcQpOfQstep(RcQstepOfQp(30) * 1.07), 31);  // 0.59
    // The offsets are the step ratios 1.4 and 1.3.
    EXPECT_NEAR(RcQstepOfQp(30 + 2.912561) / RcQstepOfQp(30), 1.4, 1e-6);
    EXPECT_NEAR(RcQstepOfQp(30 + 2.27107) / RcQstepOfQp(30), 1.3, 1e-6);
    EXPECT_LT(RcQpOfQstep(0.0), 0);
}

TEST(SinglepassRatecontroller, FirstPictureAndThePAfterIt) {
    for (uint32_t rate : {100000u, 1000000u, 50000000u}) {
        SinglepassRatecontroller rc;
        rc.Initialize(352, 288, Params(rate, 25));
        auto i0 = MakeFrame(0, 900, 0);
        rc.currentType = kI;
        EXPECT_EQ(rc.ComputePicQp(i0.get(), nullptr, nullptr, nullptr), 23) << rate;
        EXPECT_EQ(rc.iQp, 23);
        EXPECT_EQ(rc.intraFlag, 1);
        rc.Update(rate / 25 * 3, 23);  // whatever its size
        EXPECT_EQ(rc.firstPicture, 0);
        // The P after it: the I QP + 2, the buffer factor being 1 for the first five pictures.
        auto p1 = MakeFrame(1, 900, 100);
        i0->pictureQp = 23;
        i0->sliceType = kI;
        Frame* fwd[1] = {i0.get()};
        rc.currentType = kP;
        EXPECT_EQ(rc.ComputePicQp(p1.get(), nullptr, fwd, nullptr), 25) << rate;
        EXPECT_EQ(rc.intraFlag, 0);
        EXPECT_EQ(rc.fwdQp, 23);
        EXPECT_EQ(rc.fwdDistance, 1u);
        EXPECT_EQ(rc.fwdType, kI);
    }
}

// A first picture the compressor coded again at a higher QP (too large for ten budgets): the P
// after it takes the QP it was coded at + 2, not the QP 23 it was asked for (which coded that P
// picture eleven QPs finer than its reference, larger than the I picture itself).
TEST(SinglepassRatecontroller, PicturesFollowTheQpTheirReferenceWasCodedAt) {
    SinglepassRatecontroller rc;
    rc.Initialize(1280, 720, Params(400000, 25));
    auto i0 = MakeFrame(0, 900, 0);
    rc.currentType = kI;
    ASSERT_EQ(rc.ComputePicQp(i0.get(), nullptr, nullptr, nullptr), 23);
    rc.Update(150000, 34);
    EXPECT_EQ(rc.iQp, 34);
    auto p1 = MakeFrame(1, 900, 100);
    i0->pictureQp = 34;
    i0->sliceType = kI;
    Frame* fwd[1] = {i0.get()};
    rc.currentType = kP;
    EXPECT_EQ(rc.ComputePicQp(p1.get(), nullptr, fwd, nullptr), 36);
    rc.Update(20000, 38);  // raised by a buffer check
    EXPECT_EQ(rc.pQp, 38);
}

TEST(SinglepassRatecontroller, BPicturesFromTheirReferences) {
    struct Case {
        uint8_t type0, type1;
        int qp0, qp1;
        uint32_t d0, d1;
        int want;
    };
    const std::vector<Case> cases = {
        {kP, kP, 30, 34, 1, 2, 34},  // (2 x 30 + 1 x 34) / 3 + 2.27 = 33.6
        {kP, kP, 30, 34, 2, 1, 35},  // (1 x 30 + 2 x 34) / 3 + 2.27 = 34.9
        {kI, kI, 30, 34, 1, 1, 37},  // 32 + 2.91 + 2.27
        {kI, kP, 30, 40, 1, 1, 32},  // the forward I
        {kP, kI, 40, 30, 1, 1, 32},  // the backward I
        {kP, kP, 30, 40, 0, 3, 42},  // no forward distance: the backward's
        {kP, kP, 30, 40, 2, 0, 32},  // no backward distance: the forward's
        {kP, kP, 30, 40, 0, 0, 12},  // neither: 2, limited to 12
        {kP, 11, 44, 0, 1, 0, 46},   // no backward reference
        {kP, kP, 50, 51, 1, 1, 51},  // limited to 51
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int{c.type0} << "/" << int{c.type1} << " " << c.qp0 << "/" << c.qp1
                                        << " at " << c.d0 << "/" << c.d1);
        SinglepassRatecontroller rc;
        rc.Initialize(352, 288, Params(1000000, 25));
        auto b = MakeFrame(10, 400, 100, false);
        auto f0 = MakeFrame(10 - c.d0, 0, 0), f1 = MakeFrame(10 + c.d1, 0, 0);
        f0->pictureQp = static_cast<uint8_t>(c.qp0);
        f0->sliceType = c.type0;
        f1->pictureQp = static_cast<uint8_t>(c.qp1);
        f1->sliceType = c.type1;
        Frame* fwd[1] = {f0.get()};
        Frame* bwd[1] = {c.type1 == 11 ? nullptr : f1.get()};
        rc.currentType = kB;
        EXPECT_EQ(rc.ComputePicQp(b.get(), nullptr, fwd, bwd), c.want);
        EXPECT_EQ(rc.bQp, c.want);
    }
    // A P picture nobody refers to is rate-controlled as a B picture.
    SinglepassRatecontroller rc;
    rc.Initialize(352, 288, Params(1000000, 25));
    auto ref = MakeFrame(4, 0, 0);
    ref->pictureQp = 30;
    ref->sliceType = kP;
    auto p = MakeFrame(5, 400, 100, false);
    Frame* fwd[1] = {ref.get()};
    rc.currentType = kP;
    EXPECT_EQ(rc.ComputePicQp(p.get(), nullptr, fwd, nullptr), 32);
    EXPECT_EQ(rc.currentType, kB);
}

// A controller a few pictures into a P run, its model settled at k.
SinglepassRatecontroller Settled(double k) {
    SinglepassRatecontroller rc;
    rc.Initialize(352, 288, Params(1000000, 25));
    std::vector<std::unique_ptr<Frame>> frames;
    for (uint32_t n = 0; n < 8; ++n) {
        frames.push_back(MakeFrame(n, 400, 900));
        rc.currentType = n == 0 ? kI : kP;
        const int qp = rc.ComputePicQp(frames.back().get(), nullptr, nullptr, nullptr);
        rc.Update(static_cast<uint32_t>(rc.budget), qp);  // on budget
    }
    rc.model.K = rc.model.K2 = k;
    return rc;
}

TEST(SinglepassRatecontroller, ModelStepsAreLimitedToTheQpRange) {
    // A K that asks for QP 60 gives 51, one that asks for QP 5 gives 12 (the band round the
    // last P QP widened by pinning it there).
    for (const auto& [k, want] : {std::pair{1e9, 51}, std::pair{1e-3, 12}}) {
        SinglepassRatecontroller rc = Settled(k);
        rc.pQp = want;
        auto f = MakeFrame(8, 400, 900);
        rc.currentType = kP;
        EXPECT_EQ(rc.ComputePicQp(f.get(), nullptr, nullptr, nullptr), want) << k;
        // The model's own step lay beyond the range.
        QCM copy = rc.model;
        const int raw = RcQpOfQstep(copy.EstimateQfromC(rc.C, 0));
        EXPECT_TRUE(raw > 51 || raw < 12) << raw;
    }
}

TEST(SinglepassRatecontroller, CostlyMotionCodesAPictureAsAnIPicture) {
    // Texture complexity 20 (average texture 400) and motion complexity 70 (4900): 70 > 3.16 x 20.
    SinglepassRatecontroller rc = Settled(5000);
    ASSERT_GT(rc.model.windowCount, 0);
    auto f = MakeFrame(8, 400, 4900);
    rc.currentType = kP;
    const int qp = rc.ComputePicQp(f.get(), nullptr, nullptr, nullptr);
    EXPECT_EQ(rc.forcedIntra, 1);
    EXPECT_EQ(rc.sceneFlag, 1);
    EXPECT_EQ(rc.intraFlag, 1);
    EXPECT_EQ(rc.iQp, qp);
    EXPECT_EQ(rc.model.windowCount, -1);
    EXPECT_EQ(rc.model.K2, 0.0);
    EXPECT_DOUBLE_EQ(rc.texture, 20.0);
    // Motion complexity 60 (3600) is within the rule: a P picture of the model.
    SinglepassRatecontroller other = Settled(5000);
    auto g = MakeFrame(8, 400, 3600);
    other.currentType = kP;
    other.ComputePicQp(g.get(), nullptr, nullptr, nullptr);
    EXPECT_EQ(other.forcedIntra, 0);
    EXPECT_EQ(other.intraFlag, 0);
    EXPECT_GT(other.model.windowCount, 0);
    // A scene cut on the next frame makes a P picture an I-style one too.
    SinglepassRatecontroller cut = Settled(5000);
    auto h = MakeFrame(8, 400, 900), next = MakeFrame(9, 400, 900);
    next->sceneCut = 1;
    cut.currentType = kP;
    cut.ComputePicQp(h.get(), next.get(), nullptr, nullptr);
    EXPECT_EQ(cut.intraFlag, 1);
    EXPECT_EQ(cut.forcedIntra, 0);
}

TEST(SinglepassRatecontroller, FirstFrameIsTooLarge) {
    struct Case {
        double frameRate;
        uint32_t bitRate, bits;
        bool tooLarge;
    };
    const std::vector<Case> cases = {
        {25, 1000000, 400000, false},  {25, 1000000, 400001, true},
        {40, 1000000, 333334, true},   // 40 a second counts as 30
        {60, 10000000, 2000000, true}, // 6000 x 2,000,000 passes 2^32
        {60, 10000000, 1666666, false},
        {100, 1000000, 333333, false}, // above 60 counts as 30
    };
    for (const Case& c : cases) {
        SinglepassRatecontroller rc;
        rc.Initialize(1920, 1088, Params(c.bitRate, c.frameRate));
        rc.reportedFrameRate = c.frameRate;
        auto f = MakeFrame(0, 400, 0);
        rc.currentType = kI;
        rc.ComputePicQp(f.get(), nullptr, nullptr, nullptr);
        EXPECT_EQ(rc.FirstFrameIsTooLarge(c.bits), c.tooLarge) << c.frameRate << " " << c.bits;
    }
}

TEST(SinglepassRatecontroller, RatesFollowTheReportedFrameRate) {
    SinglepassRatecontroller rc;
    rc.Initialize(352, 288, Params(1000000, 25));
    std::vector<std::unique_ptr<Frame>> frames;
    rc.reportedFrameRate = 25;
    for (uint32_t n = 0; n < 3; ++n) {
        frames.push_back(MakeFrame(n, 400, 900));
        rc.currentType = n == 0 ? kI : kP;
        rc.Update(40000, rc.ComputePicQp(frames.back().get(), nullptr, nullptr, nullptr));
        rc.reportedFrameRate = 50;
    }
    // 25, then 0.1 x 50 + 0.9 x 25 = 27.5, then 0.1 x 50 + 0.9 x 27.5 = 29.75 (single-precision weights).
    EXPECT_NEAR(rc.frameRateInUse, 29.75, 1e-5);
    EXPECT_NEAR(rc.budget, 1000000 / 29.75, 0.01);
    // With fixed periods the first picture's rate stays; a reported rate of 0 counts as 30.
    SinglepassRcParams fixed = Params(1000000, 25);
    fixed.fixedPeriods = 1;
    rc.Initialize(352, 288, fixed);
    rc.reportedFrameRate = 0;
    for (uint32_t n = 0; n < 3; ++n) {
        rc.currentType = n == 0 ? kI : kP;
        rc.Update(40000, rc.ComputePicQp(frames[n].get(), nullptr, nullptr, nullptr));
        rc.reportedFrameRate = 50;
    }
    EXPECT_DOUBLE_EQ(rc.frameRateInUse, 30.0);
    EXPECT_TRUE(std::isfinite(rc.budget));
}

TEST(QCM, UpdatesAndEstimates) {
    QCM m;
    m.Initialize(40000, 300);
    EXPECT_EQ(m.windowCount, -1);
    // Before any update the step is 0 (K is 0) and nothing divides by zero.
    EXPECT_EQ(m.EstimateQfromC(20, 0.5), 0.0);
    m.UpdateModel(4.0, 20.0, 50000, nullptr);  // k = 10000; first of its window: not in K2
    EXPECT_DOUBLE_EQ(m.K, 10000);
    EXPECT_EQ(m.K2, 0.0);
    m.UpdateModel(4.0, 20.0, 200000, nullptr);  // k = 40000
    EXPECT_DOUBLE_EQ(m.K, 25000);
    EXPECT_DOUBLE_EQ(m.K2, 40000);
    m.UpdateModel(4.0, 0.0, 1000, nullptr);
    EXPECT_EQ(m.zeroCount, 1);
    EXPECT_DOUBLE_EQ(m.averageZeroBits, 1000);
    EXPECT_DOUBLE_EQ(m.K, 25000);
    // No overshoot: q = K / Bn x C with Bn = (n + 1) B / n.
    const double Bn = 4.0 * 40000 / 3;
    EXPECT_DOUBLE_EQ(m.EstimateQfromC(20, 0.0), 25000 / Bn * 20);
    // The model corrects past 1 % of the stream over or under its rate.
    // 10 % over with 3 of 300 pictures seen: 0.1 x 3 / 300 is within 1 %, no correction, but
    // K2 > 1.5 K counts an overshoot.
    EXPECT_DOUBLE_EQ(m.EstimateQfromC(20, 0.1), 25000 / Bn * 20);
    EXPECT_EQ(m.overshootCount, 1);
    // Past the stream's length: a = (x - 0.01) B; r = (K + K2) / 2 / K = 1.3 against
    // g = Bn / (Bn - a) = 1.58.
    m.N = 3;
    const double a = (0.5 - 0.01) * 40000, g = Bn / (Bn - a);
    ASSERT_GT(g, 1.3);
    EXPECT_DOUBLE_EQ(m.EstimateQfromC(20, 0.5), 25000 / Bn * 20 * g);
    // Far over budget g would pass 2: the multiplier is capped there.
    EXPECT_DOUBLE_EQ(m.EstimateQfromC(20, 1.0), 25000 / Bn * 20 * 2.0);
    // Under budget the same way: the bits saved spread over the pictures to come lower the step
    // (30 pictures, 3 seen: 0.5 x 3 / 30 passes 1 %); within 1 % of the stream (0.09 x 3 / 30)
    // nothing changes,
    // and the step falls at most to half.
    m.N = 30;
    const double saved = (-0.5 + 0.01) * 3 * 40000 / 27;
    EXPECT_DOUBLE_EQ(m.EstimateQfromC(20, -0.5), 25000 / Bn * 20 * (Bn / (Bn - saved)));
    EXPECT_DOUBLE_EQ(m.EstimateQfromC(20, -0.09), 25000 / Bn * 20);
    EXPECT_LT(m.EstimateQfromC(20, -0.11), 25000 / Bn * 20);
    m.N = 3;
    EXPECT_DOUBLE_EQ(m.EstimateQfromC(20, -0.1), 25000 / Bn * 20 * (Bn / (Bn + 0.09 * 40000)));
    EXPECT_DOUBLE_EQ(m.EstimateQfromC(20, -100.0), 25000 / Bn * 20 * 0.5);
    // Closing the window keeps the overshoot ratio of the window.
    m.CloseWindow();
    EXPECT_DOUBLE_EQ(m.overshootRatio, 3.0 / 2);  // three estimates over 1 %, two pictures counted
    EXPECT_EQ(m.windowCount, -1);
    EXPECT_EQ(m.overshootCount, 0);
    QcmBufferLevels levels{1000, 700, 100};
    m.UpdateModel(4.0, 20, 1000, &levels);
    EXPECT_EQ(m.bufferFullness, 60);
}

// ---- Closed loop -------------------------------------------------------------------------

struct Picture {
    uint8_t type;
    bool reference;
    uint32_t texture;
    uint16_t motion;
    bool sceneCut;
    double complexity;  // what the picture costs: bits = complexity x c / Q(qp)
};

struct Sequence {
    std::string name;
    std::vector<Picture> pictures;  // display order; B pictures are coded after the next reference
};

uint32_t Lcg(uint32_t& s) {
    s = s * 1664525u + 1013904223u;
    return s >> 8;
}

Sequence MakeSequence(const std::string& name) {
    Sequence s{name, {}};
    uint32_t seed = 7;
    for (int n = 0; n < 300; ++n) {
        Picture p{kP, true, 400, 400, false, 0};
        if (name == "static") {
            p.type = n % 100 == 0 ? kI : kP;
            p.motion = 16;
        } else if (name == "panning") {
            p.type = n % 100 == 0 ? kI : kP;
            p.texture = 900;
            p.motion = static_cast<uint16_t>(1600 + Lcg(seed) % 800);
        } else if (name == "scene-cut") {
            p.type = n == 0 ? kI : kP;
            p.sceneCut = n == 100 || n == 200;
            p.texture = n < 100 ? 400 : n < 200 ? 2500 : 100;
            p.motion = static_cast<uint16_t>(n < 100 ? 300 : n < 200 ? 2000 : 50);
        } else if (name == "all-intra") {
            p.type = kI;
            p.texture = 300 + Lcg(seed) % 1200;
        } else {  // IBP
            p.type = n == 0 ? kI : n % 2 == 1 ? kB : kP;
            p.reference = p.type != kB;
            p.texture = 600;
            p.motion = 900;
        }
        // The complexity the analysis measures (at least 10), an I picture costing four P pictures
        // of its texture and a B picture half a P picture of its motion.
        const double t = std::max(std::sqrt(p.texture), 10.0), m = std::max(std::sqrt(p.motion), 10.0);
        const bool intraCoded = p.type == kI || p.sceneCut;
        p.complexity = intraCoded ? 4 * t : p.type == kB ? 0.5 * m : m;
        s.pictures.push_back(p);
    }
    return s;
}

struct LoopResult {
    double averageRate;
    int minQp, maxQp;
};

LoopResult RunClosedLoop(const Sequence& seq, uint32_t bitRate, double c, int64_t frameLimit) {
    constexpr double kFrameRate = 25;
    SinglepassRatecontroller rc;
    SinglepassRcParams params = Params(bitRate, kFrameRate);
    params.frameLimit = frameLimit;
    rc.Initialize(352, 288, params);
    rc.reportedFrameRate = kFrameRate;
    const size_t n = seq.pictures.size();
    std::vector<std::unique_ptr<Frame>> frames;
    for (size_t i = 0; i < n; ++i) {
        const Picture& p = seq.pictures[i];
        frames.push_back(MakeFrame(static_cast<uint32_t>(i), p.texture, p.motion, p.reference));
        frames.back()->sceneCut = p.sceneCut;
    }
    // Coding order: each B picture after the reference that follows it.
    std::vector<size_t> order;
    for (size_t i = 0; i < n; ++i) {
        if (seq.pictures[i].type == kB) continue;
        order.push_back(i);
        for (size_t j = i; j-- > 0 && seq.pictures[j].type == kB;)
            order.push_back(j);
    }
    uint32_t seed = 12345;
    uint64_t bits = 0;
    LoopResult r{0, 99, -1};
    Frame* lastRef = nullptr;
    for (size_t k = 0; k < order.size(); ++k) {
        const size_t i = order[k];
        Frame* f = frames[i].get();
        const Picture& p = seq.pictures[i];
        Frame* fwd[1] = {nullptr};
        Frame* bwd[1] = {nullptr};
        if (p.type == kB) {
            for (size_t j = i; j-- > 0;)
                if (seq.pictures[j].reference) {
                    fwd[0] = frames[j].get();
                    break;
                }
            for (size_t j = i + 1; j < n; ++j)
                if (seq.pictures[j].reference) {
                    bwd[0] = frames[j].get();
                    break;
                }
        } else {
            fwd[0] = lastRef;
        }
        rc.currentType = p.type;
        const Frame* next = k + 1 < order.size() ? frames[order[k + 1]].get() : nullptr;
        const int qp = rc.ComputePicQp(f, next, fwd, bwd);
        r.minQp = std::min(r.minQp, qp);
        r.maxQp = std::max(r.maxQp, qp);
        const double noise = 0.8 + 0.4 * (Lcg(seed) % 10001) / 10000.0;
        const auto picBits = static_cast<uint32_t>(p.complexity * c / RcQstepOfQp(qp) * noise);
        rc.Update(picBits, qp);
        bits += picBits;
        f->pictureQp = static_cast<uint8_t>(qp);
        f->sliceType = p.type;
        if (p.reference) lastRef = f;
    }
    r.averageRate = static_cast<double>(bits) / n * kFrameRate;
    return r;
}

TEST(SinglepassRatecontroller, ClosedLoopRatesWithinFivePerCentOfTheTarget) {
    for (const char* name : {"static", "panning", "scene-cut", "all-intra", "IBP"}) {
        const Sequence seq = MakeSequence(name);
        for (uint32_t rate : {300000u, 1000000u, 3000000u}) {
            SCOPED_TRACE(testing::Message() << name << " at " << rate);
            // A picture-model constant that puts the target near QP 30 for the mean picture.
            double mean = 0;
            for (const Picture& p : seq.pictures)
                mean += p.complexity;
            mean /= static_cast<double>(seq.pictures.size());
            const double c = rate / 25.0 * RcQstepOfQp(30) / mean;
            // The stream's length unknown, and known (its corrections pay back over the pictures
            // still to come, both ways).
            for (int64_t frameLimit : {int64_t{2147483647}, static_cast<int64_t>(seq.pictures.size())}) {
                SCOPED_TRACE(frameLimit);
                const LoopResult r = RunClosedLoop(seq, rate, c, frameLimit);
                EXPECT_NEAR(r.averageRate / rate, 1.0, 0.05);
                EXPECT_GE(r.minQp, 12);
                EXPECT_LE(r.maxQp, 51);
            }
        }
    }
}

}  // namespace
}  // namespace h264
