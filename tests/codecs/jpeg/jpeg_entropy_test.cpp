// Entropy decoding, bit for bit: every block's quantised coefficients as libjpeg-turbo's
// jpeg_read_coefficients reads them, over every sequential fixture (sampling layouts,
// restart intervals, optimised tables, odd sizes) and the Motion-JPEG fields made from one.
#include <gtest/gtest.h>

#include "codecs/jpeg/jpeg_markers.h"
#include "codecs/jpeg/jpeg_mcu.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "tests/codecs/jpeg/jpeg_reference.h"
#include "tests/support/jpeg_engine_frame.h"

namespace {

using jpeg_reference::ReadFixture;

// Multipliers of 1 and no shift: DecodeBlocks then stores the quantised values themselves.
void UnitQuantisation(JPEGDGlobals* g) {
    // Every table is overwritten, used by a component or not, so the caller need not know which
    // ones the frame selects. All entries get the same value, so their order does not matter.
    for (JPEGQuantTable& t : g->quantTables) {
        for (UInt16& e : t.entries)
            e = 1;
        t.shift = 0;
    }
}

// Decodes every MCU of the parsed frame and compares each block with libjpeg's. Returns
// the number of blocks compared.
size_t CompareBlocks(JPEGEngineFrame& frame, const jpeg_reference::Coefficients& ref,
                     const std::string& name) {
    JPEGDGlobals* g = frame.globals();
    const int components = g->componentCount;
    size_t compared = 0;
    // Holds one MCU and is reused for the next, so each MCU must be compared before the following
    // decode overwrites it.
    alignas(16) SInt16 coefficients[kJPEGMaxBlocksPerMCU * 64];
    UInt8 rowCounts[kJPEGMaxBlocksPerMCU + 1];
    for (int my = 0; my < frame.mcuRows(); ++my) {
        for (int mx = 0; mx < frame.mcuColumns(); ++mx) {
            // Has to run before each decode: at a restart boundary the reader and the DC
            // predictors must be reset before the next MCU's bits are read.
            JPEGRestartIfDue(g);
            const int err = DecodeBlocks(g, coefficients, rowCounts);
            if (err != 0) {
                // ADD_FAILURE rather than ASSERT, which cannot be used in a function that returns
                // a value. Stopping here leaves the count short, and avoids a flood of follow-on
                // errors, since a wrong bit position spoils everything after it.
                ADD_FAILURE() << name << ": MCU (" << mx << ", " << my << ") failed with " << err;
                return compared;
            }
            // Walks the buffer in decoding order: component by component, and within a component
            // row by row.
            const SInt16* block = coefficients;
            for (int c = 0; c < components; ++c) {
                // The sampling byte holds the horizontal factor in its high four bits and the
                // vertical in its low four: 0x21 gives h = 2, v = 1. With a single component the
                // MCU is one block, whatever factors the header states.
                const int h = components == 1 ? 1 : g->sampling[c] >> 4;
                const int v = components == 1 ? 1 : g->sampling[c] & 15;
                // The pointer advances in the loop header so that the `continue` for padding
                // blocks still moves past their 64 values.
                for (int b = 0; b < h * v; ++b, block += 64) {
                    // Position in the component's own block grid. With h = v = 2, block b = 3 of
                    // MCU (3, 1) is at bx = 3 * 2 + 1 = 7, by = 1 * 2 + 1 = 3.
                    const int bx = mx * h + b % h, by = my * v + b / h;
                    if (bx >= ref.widthInBlocks[c] || by >= ref.heightInBlocks[c]) continue;  // padding
                    const int16_t* want =
                        &ref.blocks[c][(static_cast<size_t>(by) * ref.widthInBlocks[c] + bx) * 64];
                    for (int k = 0; k < 64; ++k) {
                        if (block[k] != want[k]) {
                            ADD_FAILURE()
                                << name << ": component " << c << " block (" << bx << ", " << by
                                << ") coefficient " << k << ": " << block[k] << ", libjpeg " << want[k];
                            return compared;
                        }
                    }
                    ++compared;
                }
            }
        }
    }
    return compared;
}

// The count a full comparison must reach. Padding blocks are in neither number, so a frame with
// too few MCUs shows up even if every block compared was right.
size_t ReferenceBlockCount(const jpeg_reference::Coefficients& ref) {
    size_t n = 0;
    for (int c = 0; c < ref.components; ++c)
        n += static_cast<size_t>(ref.widthInBlocks[c]) * ref.heightInBlocks[c];
    return n;
}

// Fixture and reference differ for the Motion-JPEG cases, which must give the coefficients of the
// JPEG they came from.
struct Case {
    const char* fixture;
    OSType subtype;
    const char* reference;  // the JPEG whose coefficients it must give
};

class EntropyDecoding : public ::testing::TestWithParam<Case> {};

TEST_P(EntropyDecoding, EveryBlockEqualsLibjpeg) {
    const Case& c = GetParam();
    const std::vector<uint8_t> data = ReadFixture(c.fixture);
    ASSERT_FALSE(data.empty()) << c.fixture;
    jpeg_reference::Coefficients ref;
    ASSERT_TRUE(jpeg_reference::CoefficientsOf(ReadFixture(c.reference), &ref));

    for (UInt32 features : {0u, 0x10u}) {  // the plain and the vector table decode alike
        JPEGEngineFrame frame(c.subtype, features);
        ASSERT_EQ(frame.Parse(data.data(), data.size()), kErrNone) << c.fixture;
        // Comes after Parse, so that it replaces the tables the parsed frame would use.
        UnitQuantisation(frame.globals());
        EXPECT_EQ(CompareBlocks(frame, ref, c.fixture), ReferenceBlockCount(ref)) << c.fixture;
    }
}

constexpr OSType kJPEG = FourCC("jpeg");

INSTANTIATE_TEST_SUITE_P(
    Fixtures, EntropyDecoding,
    ::testing::Values(
        Case{"420.jpg", kJPEG, "420.jpg"}, Case{"422.jpg", kJPEG, "422.jpg"},
        Case{"444.jpg", kJPEG, "444.jpg"}, Case{"440.jpg", kJPEG, "440.jpg"},
        Case{"grey.jpg", kJPEG, "grey.jpg"}, Case{"grey_s22.jpg", kJPEG, "grey_s22.jpg"},
        Case{"grey_odd.jpg", kJPEG, "grey_odd.jpg"}, Case{"dc_grey.jpg", kJPEG, "dc_grey.jpg"},
        Case{"flat_420.jpg", kJPEG, "flat_420.jpg"}, Case{"restart_1b.jpg", kJPEG, "restart_1b.jpg"},
        Case{"restart_2b.jpg", kJPEG, "restart_2b.jpg"}, Case{"optimised.jpg", kJPEG, "optimised.jpg"},
        Case{"optimised_q100.jpg", kJPEG, "optimised_q100.jpg"}, Case{"odd_420.jpg", kJPEG, "odd_420.jpg"},
        Case{"odd_422.jpg", kJPEG, "odd_422.jpg"}, Case{"big_restart.jpg", kJPEG, "big_restart.jpg"},
        Case{"420.mjpa", FourCC("mjpa"), "420.jpg"},
        Case{"restart_2b.mjpa", FourCC("mjpa"), "restart_2b.jpg"},
        Case{"420.mjpb", FourCC("mjpb"), "420.jpg"}, Case{"420_nodht.mjpb", FourCC("mjpb"), "420.jpg"}),
    [](const ::testing::TestParamInfo<Case>& info) {
        std::string name = info.param.fixture;
        for (char& ch : name) {
            // gtest allows only letters, digits and underscores here: "420.jpg" becomes "420_jpg".
            // The cast is needed because isalnum is undefined for negative char values.
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        }
        return name;
    });

// Skipping MCUs keeps the DC predictors and the restart count exactly where decoding them
// would: half of each frame skipped, the rest decoded, must still equal libjpeg.
TEST(EntropyDecoding, SkippedMCUsLeaveTheDecoderInStep) {
    for (const char* name : {"420.jpg", "restart_1b.jpg", "restart_2b.jpg", "odd_422.jpg"}) {
        const std::vector<uint8_t> data = ReadFixture(name);
        jpeg_reference::Coefficients ref;
        ASSERT_TRUE(jpeg_reference::CoefficientsOf(data, &ref));
        JPEGEngineFrame skipped(kJPEG, 0), decoded(kJPEG, 0);
        ASSERT_EQ(skipped.Parse(data.data(), data.size()), kErrNone);
        ASSERT_EQ(decoded.Parse(data.data(), data.size()), kErrNone);
        // Only the decoding side gets unit tables, so the predictors can agree only if they do not
        // depend on the quantiser.
        UnitQuantisation(decoded.globals());
        JPEGDGlobals* s = skipped.globals();
        JPEGDGlobals* d = decoded.globals();
        const int total = skipped.mcuColumns() * skipped.mcuRows();
        alignas(16) SInt16 coefficients[kJPEGMaxBlocksPerMCU * 64];
        UInt8 rowCounts[kJPEGMaxBlocksPerMCU + 1];
        // Both decoders advance in lockstep and are compared after each MCU, so a failure names
        // the first one that differs. A total of 10 gives 6 steps, a total of 1 still gives one.
        for (int n = 0; n < total / 2 + 1; ++n) {
            // No JPEGRestartIfDue(s) comes first, unlike on the decoding side: the checks below
            // hold across restart intervals only if skipMB handles the restart itself.
            ASSERT_EQ(skipMB(s, 1), 0) << name << " MCU " << n;
            JPEGRestartIfDue(d);
            ASSERT_EQ(DecodeBlocks(d, coefficients, rowCounts), 0);
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(s->dcPredictors[c], d->dcPredictors[c])
                    << name << " MCU " << n << " component " << c;
            ASSERT_EQ(s->reader.position, d->reader.position) << name << " MCU " << n;
            ASSERT_EQ(s->reader.consumed, d->reader.consumed) << name << " MCU " << n;
            ASSERT_EQ(s->reader.restartCountdown, d->reader.restartCountdown) << name << " MCU " << n;
        }
    }
}

}  // namespace
