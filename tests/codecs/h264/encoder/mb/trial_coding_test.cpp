// Trial coding: random trials of coded (Intra_16x16 with random levels, after the skip element
// or without one) and skipped macroblocks in CAVLC and CABAC, from a writer part-way through a
// byte and a coder that has coded other bins; after each trial the bytes before the saved
// position, the writer's fields and the whole coder equal the saved ones, and the bits the
// trial reports equal those the same writes take on a copy of the stream written for real.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "codecs/h264/bitstream/cabac_engine.h"
#include "codecs/h264/bitstream/cabac_mb_write.h"
#include "codecs/h264/bitstream/mb_layer_write.h"
#include "codecs/h264/decode/mb_types.h"
#include "codecs/h264/encoder/mb/trial_coding.h"
#include "tests/support/h264_frames.h"

namespace h264 {
namespace {

struct ModeDecisionDeleter {
    void operator()(ModeDecision* md) const { delete md; }
};

// A 32 by 32 picture is 2 by 2 macroblocks, and the one under test is the last, so its left, above
// and above-left neighbours exist. `ctxs_` is indexed by macroblock address: 0 above-left, 1
// above, 2 left, 3 its own. `mb_` holds pointers to other members, so a fixture must stay where it
// was built.
class TrialFixture {
  public:
    TrialFixture(bool cabac, uint32_t sliceType, uint32_t seed) : cabac_(cabac), rng_(seed), buffer_(1 << 16, 0) {
        frame_ = h264_test::RandomFrame(32, 32, 1, seed);
        for (int a = 0; a < 4; ++a) {
            MbCtxReset(1, &ctxs_[a]);
            std::memset(ctxs_[a].intraPredModes, 0x22, sizeof ctxs_[a].intraPredModes);
            std::memset(&ctxs_[a].coeffNumbers, 0, sizeof ctxs_[a].coeffNumbers);
            InvalidateCABACSEInfo(&ctxs_[a].cabac);
            ctxs_[a].parts = parts_[a];
            ctxs_[a].cabac.parts = parts_[a];
            // The remainder gives 0 to 16, the range of a 4x4 block's coefficient count. In CAVLC
            // the neighbours' counts choose the coeff_token table, so random counts vary the cost
            // of the same levels.
            for (int k = 0; k < 16; ++k) ctxs_[a].coeffNumbers.luma[k] = static_cast<uint8_t>(rng_() % 17);
        }
        MacroBlockSetInAndOut(&header_, &pi_, &ctxs_[3], &residual_, &mb_);
        // Column 1 of row 1 in a picture two macroblocks wide is address 1 * 2 + 1 = 3.
        mb_.mbX = mb_.mbY = 1;
        mb_.currMbAddr = 3;
        mb_.picWidthInMbs = 2;
        mb_.sliceType = static_cast<uint8_t>(sliceType);
        mb_.isCabac = cabac ? 1 : 0;
        mb_.cabacEncoder = cabac ? &enc_ : nullptr;
        mb_.ctxA = &ctxs_[2];
        mb_.ctxB = &ctxs_[1];
        mb_.ctxD = &ctxs_[0];
        mb_.ctxPrev = &ctxs_[2];
        mb_.currFrame = frame_.get();

        // Part of a byte and, under CABAC, a coder that has coded bins of its own.
        InitBitStreamComp(buffer_.data(), &bs_);
        // Between 3 and 42 runs of value 0 to 4 take 1, 3 or 5 bits each, so the bit position the
        // writer stops at depends on the seed.
        for (int k = 0, n = static_cast<int>(rng_() % 40) + 3; k < n; ++k) PushMbLayer_MbSkipRun(&bs_, rng_() % 5);
        if (cabac) {
            InitCABACCompEngine(&enc_, &bs_);
            InitCABACCompContext(&enc_, static_cast<int>(sliceType), 0, 26);
            CABACSEInfo* se[4] = {&ctxs_[2].cabac, &ctxs_[1].cabac, &ctxs_[3].cabac, nullptr};
            for (int k = 0; k < 50; ++k) PushMbLayerCABAC_SkipFlag(&enc_, se, 0, static_cast<int>(rng_() % 2));
        }
        md_.reset(new ModeDecision());
        std::memset(static_cast<void*>(md_.get()), 0, sizeof *md_);
        // This must follow the memset, which would clear the pointer again. The saved position
        // lives inside the same ModeDecision.
        md_->savedBitstream = &md_->savedPosition;
    }

    bool cabac_;
    std::mt19937 rng_;
    std::vector<uint8_t> buffer_;
    h264_test::FramePtr frame_;
    MacroBlockContext ctxs_[4];
    BiPartSrcDescriptor parts_[4][16];
    MacroBlockHeader header_{};
    MbPredInfo pi_{};
    ResidualCoeff residual_{};
    MacroBlock mb_{};
    BitStream bs_{};
    CABACCompInfo enc_{};
    std::unique_ptr<ModeDecision, ModeDecisionDeleter> md_;

    // Gives 0 to n - 1; n must be above 0.
    int Rand(int n) { return static_cast<int>(rng_() % static_cast<uint32_t>(n)); }

    // A random Intra_16x16 macroblock: prediction and chroma modes, patterns and levels.
    void RandomIntra16x16() {
        const int mode = Rand(4), lumaCoded = Rand(2) ? 15 : 0, chromaCoded = Rand(3);
        header_ = {};
        header_.mbClass = kMbClassI;
        // The 24 Intra_16x16 types run from 1 to 24. Mode 2 with chroma pattern 1 and coded luma
        // gives 1 + 2 + 4 + 12 = 19; mode 3 with chroma pattern 2 and coded luma gives the top, 1
        // + 3 + 8 + 12 = 24.
        header_.mbTypeInClass = static_cast<uint8_t>(1 + mode + 4 * chromaCoded + (lumaCoded ? 12 : 0));
        header_.lumaCoded = static_cast<uint8_t>(lumaCoded);
        header_.chromaCoded = static_cast<uint8_t>(chromaCoded);
        header_.mbQpDelta = static_cast<int8_t>(Rand(11) - 5);
        pi_ = {};
        // A fatal assertion only leaves this method, so a caller has to look at HasFatalFailure
        // before using the macroblock. The two prediction modes are set after this call, on the
        // freshly filled record.
        ASSERT_EQ(SetPredInfo(0, 1, &header_, &pi_), 0);
        pi_.intra16x16PredMode = static_cast<uint8_t>(mode);
        pi_.intraChromaPredMode = static_cast<uint8_t>(Rand(4));
        for (int16_t& level : residual_.levels) level = 0;
        const int nonZero = Rand(60);
        // Up to 59 positions are drawn with repeats, and a later draw overwrites an earlier one.
        // About half the values lie in -3 to 3, zero included, and the rest in -200 to 199, so
        // both short and long level codes occur. Positions are drawn without regard to the coded
        // patterns.
        for (int k = 0; k < nonZero; ++k) {
            const int at = Rand(kResidualLevelCount);
            residual_.levels[at] = static_cast<int16_t>(Rand(2) ? Rand(7) - 3 : Rand(400) - 200);
        }
    }
};

struct WriterState {
    uint8_t* cur;
    uint32_t cache;
    uint8_t bitPos;
};

WriterState StateOf(const BitStream& bs) { return {bs.cur, bs.cache, bs.bitPos}; }

// Each of the 24 fixtures saves its state once and then runs 40 trials against that one save. A
// trial therefore starts where the one before it was put back, and an error in reverting would
// carry over into the next.
TEST(H264TrialCoding, TrialsRevertExactlyAndCountTheRealBits) {
    for (bool cabac : {false, true}) {
        for (uint32_t sliceType : {0u, 2u}) {
            for (uint32_t seed = 1; seed <= 6; ++seed) {
                TrialFixture f(cabac, sliceType, seed * 7 + (cabac ? 1 : 0));
                SaveOrigPixAndBitstreamState(&f.bs_, &f.mb_, f.md_.get());
                ASSERT_EQ(f.md_->bitstream, &f.bs_);
                const WriterState saved = StateOf(f.bs_);
                // Only whole bytes before the write position are compared later. Bytes from `cur`
                // onwards may keep what a trial wrote.
                const size_t savedBytes = static_cast<size_t>(f.bs_.cur - f.bs_.start);
                const std::vector<uint8_t> before(f.buffer_.begin(), f.buffer_.begin() + savedBytes);
                CABACCompInfo coderBefore;
                std::memcpy(&coderBefore, &f.enc_, sizeof coderBefore);
                // The source macroblock was copied out.
                const FramePixels& px = f.frame_->pixels;
                EXPECT_EQ(0, std::memcmp(f.md_->srcLuma, px.lumaOrigin + 16 * px.lumaStride + 16, 16));
                // Row 15 of the copy starts at 15 * 16 = 240, as its rows are packed 16 bytes
                // apart; in the frame it is row 16 + 15 = 31. The first and last rows together
                // show that the frame's stride was followed.
                EXPECT_EQ(0, std::memcmp(f.md_->srcLuma + 240, px.lumaOrigin + 31 * px.lumaStride + 16, 16));

                const bool intraSlice = sliceType == 2;
                for (int trial = 0; trial < 40; ++trial) {
                    const bool skipped = !intraSlice && f.Rand(4) == 0;
                    const unsigned run = static_cast<unsigned>(f.Rand(6));
                    const bool noSkipElement = intraSlice || f.Rand(5) == 0;
                    // A skipped trial leaves the previous macroblock's header and levels in place.
                    if (!skipped) f.RandomIntra16x16();
                    if (::testing::Test::HasFatalFailure()) return;

                    // The same writes for real on a copy of the stream and the coder.
                    std::vector<uint8_t> copy = f.buffer_;
                    BitStream real = f.bs_;
                    real.start = copy.data();
                    // Both pointers move to the copy at the same offset; left alone, the real
                    // writes would land in the fixture's own buffer.
                    real.cur = copy.data() + (f.bs_.cur - f.bs_.start);
                    CABACCompInfo realCoder;
                    if (cabac) SaveCABACCompStates(&f.enc_, &realCoder, &real);
                    // Writing a macroblock may update its own context, which would change what the
                    // trial then codes. It is put back before the trial so both start alike.
                    const MacroBlockContext ownBefore = f.ctxs_[3];
                    CABACSEInfo* se[4] = {&f.ctxs_[2].cabac, &f.ctxs_[1].cabac, &f.ctxs_[3].cabac, nullptr};
                    // Under CABAC the count comes from the coder, because an arithmetic coder
                    // holds back bits that have not reached the stream yet.
                    const uint64_t realStart = cabac ? CABACCompCountBitsWritten(&realCoder) : BitStreamPosition(&real);
                    f.mb_.cabacEncoder = cabac ? &realCoder : nullptr;
                    if (skipped) {
                        if (cabac) PushMbLayerCABAC_SkipFlag(&realCoder, se, static_cast<int>(sliceType), 1);
                        else PushMbLayer_MbSkipRun(&real, run);
                    } else {
                        if (!noSkipElement) {
                            if (cabac) PushMbLayerCABAC_SkipFlag(&realCoder, se, static_cast<int>(sliceType), 0);
                            else PushMbLayer_MbSkipRun(&real, run);
                        }
                        int residualBits = 0;
                        ASSERT_EQ(PushMbLayer_Macroblock(&f.mb_, &real, 0, 1, &residualBits), 0);
                    }
                    const uint64_t realBits =
                        (cabac ? CABACCompCountBitsWritten(&realCoder) : BitStreamPosition(&real)) - realStart;
                    // The trial has to run on the fixture's coder, the one whose state was saved,
                    // not on the copy.
                    f.mb_.cabacEncoder = cabac ? &f.enc_ : nullptr;
                    f.ctxs_[3] = ownBefore;

                    // A value no trial is expected to cost, so a call that leaves `bits` unset
                    // shows up.
                    unsigned bits = 12345;
                    if (skipped) {
                        CalculateBitsUsedAndRevertBitstreamState_Skipped(&f.mb_, f.md_.get(), run, &bits);
                    } else {
                        ASSERT_EQ(CalculateBitsUsedAndRevertBitstreamState_ResidualAndMotion(
                                      &f.mb_, f.md_.get(), noSkipElement ? 1 : 0, run, &bits),
                                  0);
                    }
                    EXPECT_EQ(bits, realBits) << "trial " << trial << (skipped ? " skip" : " coded");
                    const WriterState now = StateOf(f.bs_);
                    // These are fatal, unlike the bit count check: later trials would start from a
                    // wrong state and their failures would mean nothing.
                    ASSERT_EQ(now.cur, saved.cur);
                    ASSERT_EQ(now.bitPos, saved.bitPos);
                    ASSERT_EQ(now.cache, saved.cache);
                    ASSERT_EQ(0, std::memcmp(before.data(), f.buffer_.data(), savedBytes)) << "trial " << trial;
                    if (cabac) {
                        ASSERT_EQ(0, std::memcmp(&coderBefore.contexts, &f.enc_.contexts, sizeof coderBefore.contexts));
                        ASSERT_EQ(CABACCompCountBitsWritten(&f.enc_), CABACCompCountBitsWritten(&coderBefore));
                        ASSERT_EQ(f.enc_.env.low, coderBefore.env.low);
                        ASSERT_EQ(f.enc_.env.range, coderBefore.env.range);
                    }
                }
            }
        }
    }
}

TEST(H264TrialCoding, OneBitSkipRunEndsInsideItsByte) {
    TrialFixture f(false, 0, 99);
    // Two bits into a byte: mb_skip_run 0 is the one bit "1".
    InitBitStreamComp(f.buffer_.data(), &f.bs_);
    PushMbLayer_MbSkipRun(&f.bs_, 0);
    PushMbLayer_MbSkipRun(&f.bs_, 0);
    SaveOrigPixAndBitstreamState(&f.bs_, &f.mb_, f.md_.get());
    unsigned bits = 0;
    // One save serves the three trials below. Here the write ends at bit 2 + 1 = 3 of the same
    // byte.
    CalculateBitsUsedAndRevertBitstreamState_Skipped(&f.mb_, f.md_.get(), 0, &bits);
    EXPECT_EQ(bits, 1u);
    EXPECT_EQ(f.bs_.cur, f.buffer_.data());
    EXPECT_EQ(f.bs_.bitPos, 2);
    // A run of 6 is 00111: five bits, across nothing either.
    CalculateBitsUsedAndRevertBitstreamState_Skipped(&f.mb_, f.md_.get(), 6, &bits);
    EXPECT_EQ(bits, 5u);
    // 8 bits and more cross into the next byte.
    CalculateBitsUsedAndRevertBitstreamState_Skipped(&f.mb_, f.md_.get(), 40, &bits);
    // 40 + 1 = 41 has six binary digits, so the code takes 2 * 5 + 1 = 11 bits. From bit 2 it ends
    // in the second byte, so the revert has to bring `cur` back as well as the bit position. The
    // result replaces the earlier 5 and is not added to it.
    EXPECT_EQ(bits, 11u);
    EXPECT_EQ(f.bs_.cur, f.buffer_.data());
    EXPECT_EQ(f.bs_.bitPos, 2);
}

TEST(H264TrialCoding, IntraSliceTrialWritesNoSkipElement) {
    // In an I slice the coded trial is the layer alone: the same macroblock after the skip
    // element costs exactly the element more.
    TrialFixture f(false, 2, 5);
    f.RandomIntra16x16();
    SaveOrigPixAndBitstreamState(&f.bs_, &f.mb_, f.md_.get());
    unsigned alone = 0, withRun = 0;
    ASSERT_EQ(CalculateBitsUsedAndRevertBitstreamState_ResidualAndMotion(&f.mb_, f.md_.get(), 1, 0, &alone), 0);
    // Only the slice type changes between the two trials; the levels and the saved position are
    // the same, so the difference in cost is syntax alone.
    f.mb_.sliceType = 0;
    const uint8_t typeInP = f.header_.mbTypeInClass;
    ASSERT_EQ(CalculateBitsUsedAndRevertBitstreamState_ResidualAndMotion(&f.mb_, f.md_.get(), 0, 2, &withRun), 0);
    // In a P slice mb_type grows by 5 (ue of type + 5) and mb_skip_run 2 is "011".
    auto ueBits = [](unsigned v) {
        // Finds the largest n with 2^n <= v + 1. For v = 5, 6 >> 2 is 1 and 6 >> 3 is 0, so n is 2
        // and the code has 5 bits.
        unsigned n = 0;
        while ((v + 1) >> (n + 1)) ++n;
        return 2 * n + 1;
    };
    // With type 1, for example, mb_type goes from ue(1), 3 bits, to ue(6), 5 bits, so the total is
    // alone + 3 - 3 + 5.
    EXPECT_EQ(withRun, alone + 3 - ueBits(typeInP) + ueBits(typeInP + 5u));
}

}  // namespace
}  // namespace h264
