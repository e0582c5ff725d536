// The picture-level decoder state: workspaces and their claim words per thread, the
// context rows (doubled for MBAFF), the option bits, and the video overview of an SPS in
// frame and field forms, with and without VUI and an SPS extension.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "codecs/h264/decode/picture_deco.h"
#include "codecs/h264/inter/loop_filter.h"
#include "host/core/status.h"

using namespace h264;

namespace {

// Both sizes are the coded values, one less than the real ones. The height counts map units: one
// macroblock row each when frameOnly is set, two otherwise, so (10, 4, false, true) gives 11 x 10
// macroblocks and (10, 8, true, false) gives 11 x 9.
std::unique_ptr<ParameterSets> SetsWith(uint32_t widthMinus1, uint32_t heightMinus1, bool frameOnly,
                                        bool mbaff) {
    auto ps = std::make_unique<ParameterSets>();
    // Every field not set below reads as zero, so VUI, cropping and the remaining SPS flags are
    // absent unless a test turns them on.
    std::memset(ps.get(), 0, sizeof *ps);
    ps->spsCount = 1;
    SeqParamSet& s = ps->spsList[0];
    s.pic_width_in_mbs_minus1 = widthMinus1;
    s.pic_height_in_map_units_minus1 = heightMinus1;
    s.frame_mbs_only_flag = frameOnly ? 1 : 0;
    s.mb_adaptive_frame_field_flag = mbaff ? 1 : 0;
    return ps;
}

TEST(H264PictureLevelDeco, OneWorkspacePerThreadWithItsOwnBuffers) {
    struct Case {
        uint32_t threads;
        bool mbaff;
        uint32_t options;
    };
    // The second and third cases each turn on a different one of the two report options, so a
    // mix-up of the two flags would show in the comparisons further down.
    for (const Case c : {Case{1, false, 0}, Case{4, false, kOptionForceScalar | kOptionReportSkippedSlices},
                         Case{3, true, kOptionReportRefreshedSlices}}) {
        SCOPED_TRACE(c.threads);
        // An MBAFF picture needs field-capable map units. 4 + 1 units of two rows give 10
        // macroblock rows, against 8 + 1 = 9 in the frame-only cases; the height check relies on
        // both.
        auto ps = SetsWith(10, c.mbaff ? 4 : 8, !c.mbaff, c.mbaff);
        ThreadingOptions t{};
        t.words[0] = c.threads;
        PictureLevelDeco* p = nullptr;
        ASSERT_EQ(PictureLevelDecoNew(&p, ps.get(), c.options, &t, 7, nullptr, nullptr), 0);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->numSliceDecoders, static_cast<int32_t>(c.threads));
        EXPECT_EQ(p->widthInMbs, 11u);
        EXPECT_EQ(p->frameHeightInMbs, 9u + (c.mbaff ? 1 : 0));
        EXPECT_EQ(p->loopFilter->capacityMbs, p->frameSizeInMbs);
        // The bound is inclusive: one claim word more than there are threads must also start out
        // free.
        for (uint32_t i = 0; i <= c.threads; ++i)
            EXPECT_EQ(p->workspaceInUse[i], 0u);
        for (uint32_t i = 0; i < c.threads; ++i) {
            InstanceSliceDeco* w = p->sliceDecoders[i];
            ASSERT_NE(w, nullptr);
            // A row holds one entry more than the 11 macroblocks of the width, 12 in all, and
            // MBAFF doubles that to 24.
            EXPECT_EQ(w->rowLength, c.mbaff ? 24u : 12u);
            EXPECT_NE(w->cabac, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(w->residualOut) % 16, 0u);
            EXPECT_EQ(w->aboveRow, w->rowArrays[0]);
        }
        // Only the forced case has a fixed answer here; in the other cases the value is left
        // unchecked.
        if (c.options & kOptionForceScalar) {
            EXPECT_EQ(p->hasVectorUnit, 0u);
        }
        EXPECT_EQ(p->reportSkippedSlices, GetReportSkippedSlices(c.options));
        EXPECT_EQ(p->reportRefreshedSlices, GetReportRefreshedSlices(c.options));
        EXPECT_EQ(p->deblockSkipQpThreshold, 7u);
        EXPECT_NE(p->batch, nullptr);
        EXPECT_EQ(DecoDispose(p, nullptr), 0);
    }
    // Disposing of a null decoder succeeds, so a caller may dispose without checking first.
    EXPECT_EQ(DecoDispose(nullptr, nullptr), 0);
}

TEST(H264PictureLevelDeco, WithoutASequenceParameterSetNothingIsMade) {
    auto ps = std::make_unique<ParameterSets>();
    std::memset(ps.get(), 0, sizeof *ps);
    // The pointer starts as a non-null value that is never dereferenced. The null check below
    // therefore proves that the failing call wrote to it.
    PictureLevelDeco* p = reinterpret_cast<PictureLevelDeco*>(1);
    EXPECT_EQ(PictureLevelDecoNew(&p, ps.get(), 0, nullptr, 0, nullptr, nullptr), kErrParam);
    EXPECT_EQ(p, nullptr);
}

TEST(H264VideoOverview, FrameAndFieldFormsOfAnInterlacedSps) {
    // 119 + 1 macroblocks make 1920 samples. 33 + 1 map units of two rows each make 68 macroblock
    // rows, or 1088 lines.
    auto ps = SetsWith(119, 33, false, false);
    SeqParamSet& s = ps->spsList[0];
    s.frame_cropping_flag = 1;
    // An offset of 2 removes 8 lines of the frame (1088 - 8 = 1080), four per unit. In the field
    // form it removes 4 (544 - 4 = 540).
    s.frame_crop_bottom_offset = 2;
    VideoOverview o{};
    // The last argument selects the form: 1 describes the whole frame, 0 a single field with half
    // the height and half the vertical crop.
    GetVideoOverview(&s, &o, 1);
    EXPECT_EQ(o.width, 1920);
    EXPECT_EQ(o.height, 1088);
    EXPECT_EQ(o.cropBottom, 1080);
    EXPECT_EQ(o.cropRight, 1920);
    EXPECT_EQ(o.cropLeft, 0);
    // Without VUI, the defaults.
    EXPECT_EQ(o.videoFormat, 5);
    // In H.264 the value 2 means unspecified for all three colour fields, as 5 does for the video
    // format.
    EXPECT_EQ(o.colourPrimaries, 2);
    EXPECT_EQ(o.transferCharacteristics, 2);
    EXPECT_EQ(o.matrixCoefficients, 2);
    EXPECT_EQ(o.fullRange, 0);
    EXPECT_EQ(o.aspectRatioIdc, 0);
    GetVideoOverview(&s, &o, 0);
    EXPECT_EQ(o.height, 544);
    EXPECT_EQ(o.cropBottom, 540);
}

TEST(H264VideoOverview, VuiValuesAndTheExtendedAspectRatio) {
    auto ps = SetsWith(10, 8, true, false);
    SeqParamSet& s = ps->spsList[0];
    s.vui_parameters_present_flag = 1;
    s.vui.aspect_ratio_info_present_flag = 1;
    s.vui.aspect_ratio_idc = 1;
    s.vui.sar_width = 9;  // not an extended ratio: not reported
    s.vui.video_signal_type_present_flag = 1;
    s.vui.video_format = 2;
    s.vui.video_full_range_flag = 1;
    s.vui.colour_description_present_flag = 1;
    s.vui.colour_primaries = 1;
    s.vui.transfer_characteristics = 6;
    s.vui.matrix_coefficients = 5;
    VideoOverview o{};
    GetVideoOverview(&s, &o, 1);
    EXPECT_EQ(o.aspectRatioIdc, 1);
    EXPECT_EQ(o.sarWidth, 0);
    EXPECT_EQ(o.sarHeight, 0);
    EXPECT_EQ(o.videoFormat, 2);
    EXPECT_EQ(o.fullRange, 1);
    EXPECT_EQ(o.colourDescriptionPresent, 1);
    EXPECT_EQ(o.colourPrimaries, 1);
    EXPECT_EQ(o.transferCharacteristics, 6);
    EXPECT_EQ(o.matrixCoefficients, 5);
    // 255 is the extended ratio, the one case in which the explicit width and height count. The
    // width of 9 set earlier was held back until now and is reported along with the new height.
    s.vui.aspect_ratio_idc = 255;
    s.vui.sar_height = 4;
    GetVideoOverview(&s, &o, 1);
    EXPECT_EQ(o.sarWidth, 9);
    EXPECT_EQ(o.sarHeight, 4);
}

// The SPS of tests/data/codecs/h264/baseline_cavlc.264 (96x64, with VUI), emulation
// prevention removed.
const std::vector<uint8_t> kSps = {0x67, 0x42, 0xC0, 0x0A, 0xD9, 0x06, 0x26, 0xC0, 0x44, 0x00, 0x00,
                                   0x00, 0x04, 0x00, 0x00, 0x00, 0xCA, 0x3C, 0x48, 0x99, 0x20};
// An SPS extension of set 0: aux_format_idc 1, 8-bit alpha.
const std::vector<uint8_t> kExtension = {0x6D, 0xA8, 0x00, 0x00, 0x40};

TEST(H264VideoOverview, FromSpsBytesAndTheAlphaExtension) {
    VideoOverview o{};
    ASSERT_EQ(JVTLibGetVideoOverview(kSps.data(), static_cast<uint32_t>(kSps.size()), &o), 0);
    EXPECT_EQ(o.width, 96);
    EXPECT_EQ(o.height, 64);
    // Starting from 9 shows that the call really writes 0 when the bytes hold no extension.
    uint32_t alpha = 9;
    ASSERT_EQ(JVTLibGetVideoOverviewAndCheckIfAlphaPresent(kSps.data(), static_cast<uint32_t>(kSps.size()),
                                                           &o, &alpha),
              0);
    EXPECT_EQ(alpha, 0u);
    // The extension follows the SPS directly, with no start code between them, so the parser has
    // to find where the SPS ends by itself.
    std::vector<uint8_t> both = kSps;
    both.insert(both.end(), kExtension.begin(), kExtension.end());
    VideoOverview o2{};
    ASSERT_EQ(JVTLibGetVideoOverviewAndCheckIfAlphaPresent(both.data(), static_cast<uint32_t>(both.size()),
                                                           &o2, &alpha),
              0);
    EXPECT_EQ(alpha, 3u);
    EXPECT_EQ(o2.width, 96);
    // The odd width is a marker. A null alpha pointer must be refused before anything is written
    // to the overview.
    VideoOverview untouched{};
    untouched.width = -5;
    EXPECT_EQ(JVTLibGetVideoOverviewAndCheckIfAlphaPresent(both.data(), static_cast<uint32_t>(both.size()),
                                                           &untouched, nullptr),
              kErrCodecBadData);
    EXPECT_EQ(untouched.width, -5);
    // Only the unit header and the profile byte are there, so parsing runs out of data before the
    // SPS is complete.
    const std::vector<uint8_t> broken = {0x67, 0x42};
    EXPECT_NE(JVTLibGetVideoOverview(broken.data(), 2, &o), 0);
}

}  // namespace
