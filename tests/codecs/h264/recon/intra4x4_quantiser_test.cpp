// The Intra_4x4 round trip's transform and quantisation (one kernel call) against the
// library's own steps taken one by one (ForwardTransform4x4, then QuantizeCoefficient with
// QuantMultiplier4x4's flat multiplier and the slice type's dead zone, in scan order): the
// same levels and the same answer for every QP, both dead zones and both scans, over
// residuals of samples (many levels 0), the extremes of a sample residual and a zero block.
#include <gtest/gtest.h>

#include <random>

#include "codecs/h264/recon/dequant.h"
#include "codecs/h264/recon/lossify.h"

namespace {

using namespace h264;

TEST(H264Intra4x4Quantiser, EqualsTheStepsOneByOne) {
    std::mt19937 rng(7);
    constexpr int kStride = 20;
    int cases = 0;
    for (int qp = 0; qp <= 51; ++qp)
        for (int sliceType : {2, 0})  // intra slices a third, others a sixth
            for (int field : {0, 1})
                for (int kind = 0; kind < 6; ++kind) {
                    int16_t residual[4 * kStride] = {};
                    for (int y = 0; y < 4; ++y)
                        for (int x = 0; x < 4; ++x) {
                            const int r = static_cast<int>(rng() % 511) - 255;
                            const int v = kind == 0 ? 0 : kind == 1 ? 255 : kind == 2 ? -255 : kind == 3 ? r % 4 : r;
                            residual[y * kStride + x] = static_cast<int16_t>(v);
                        }
                    int32_t t[16];
                    ForwardTransform4x4(residual, kStride, t);
                    const uint8_t* scan = field ? kFieldScan4x4 : kZigZag4x4;
                    const int deadZone = DeadZoneForSliceType(sliceType);
                    int16_t expected[16];
                    int any = 0;
                    for (int k = 0; k < 16; ++k) {
                        expected[k] = static_cast<int16_t>(QuantizeCoefficient(
                            t[scan[k]], QuantMultiplier4x4(qp % 6, scan[k], 16), 15 + qp / 6, deadZone));
                        any |= expected[k];
                    }
                    int16_t levels[16], recon[4 * kStride];
                    const int got = LossifyOneResidualForASubblock_LumaIntra4x4(residual, kStride, ExpandQP(qp), sliceType,
                                                                                recon, levels, field);
                    ASSERT_EQ(got != 0, any != 0) << "qp " << qp << " kind " << kind;
                    for (int k = 0; k < 16; ++k)
                        ASSERT_EQ(levels[k], expected[k]) << "qp " << qp << " slice " << sliceType << " field " << field
                                                          << " kind " << kind << " at " << k;
                    ++cases;
                }
    EXPECT_EQ(cases, 52 * 2 * 2 * 6);
}

}  // namespace
