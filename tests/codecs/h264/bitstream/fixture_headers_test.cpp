// The header parsers over the x264- and ffmpeg-made fixtures, against ffmpeg's
// trace_headers: every syntax element of every parameter set, SEI message and slice
// header with its value and the reader's position after it, and the records filled from
// them field by field; and the pictures' size, crop, colour and aspect ratio against
// ffprobe.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "codecs/h264/bitstream/bitstream.h"
#include "codecs/h264/bitstream/param_sets.h"
#include "codecs/h264/bitstream/sei.h"
#include "codecs/h264/bitstream/slice_header.h"
#include "host/core/status.h"
#include "tests/support/h264_stream.h"
#include "tests/support/json_lite.h"
#include "tests/support/requirements.h"
#include "tests/support/tool_run.h"

namespace {

using namespace h264;

// A set stored as the decoder stores it: over the entry with the same id, else appended.
void StoreSps(ParameterSets* ps, const SeqParamSet& sps) {
    // Overwriting in place keeps one entry per id, so a set sent again with the same id, as before
    // each IDR picture, takes no further room in the list.
    for (int i = 0; i < ps->spsCount; ++i) {
        if (ps->spsList[i].seq_parameter_set_id == sps.seq_parameter_set_id) {
            ps->spsList[i] = sps;
            return;
        }
    }
    // Checked ahead of the write so that the append stays inside the list. A failure here returns
    // from this helper alone, since a fatal assertion leaves just the function it stands in.
    ASSERT_LT(ps->spsCount, kMaxSeqParamSets);
    ps->spsList[ps->spsCount++] = sps;
}
// Works as StoreSps does, but keyed on pic_parameter_set_id, which is numbered apart from the
// sequence parameter sets' ids.
void StorePps(ParameterSets* ps, const PicParamSet& pps) {
    for (int i = 0; i < ps->ppsCount; ++i) {
        if (ps->ppsList[i].pic_parameter_set_id == pps.pic_parameter_set_id) {
            ps->ppsList[i] = pps;
            return;
        }
    }
    ASSERT_LT(ps->ppsCount, kMaxPicParamSets);
    ps->ppsList[ps->ppsCount++] = pps;
}

// Hands back an all-zero store owned by the caller: both counts start at 0, so the first set
// stored lands in entry 0, and activeSpsIdSet starts clear.
std::unique_ptr<ParameterSets> NewStore() {
    auto ps = std::make_unique<ParameterSets>();
    std::memset(ps.get(), 0, sizeof *ps);
    return ps;
}

// The parameter is a fixture's base name; the tests add .264, .trace.txt or .probe.json to reach
// its files.
class FixtureHeaders : public ::testing::TestWithParam<std::string> {};

// Units are taken in stream order because the later ones lean on the earlier: a picture parameter
// set needs its sequence parameter set in the store, and a slice header needs both.
TEST_P(FixtureHeaders, EveryHeaderReadsAsFfmpegTracesIt) {
    const std::string name = GetParam();
    const auto units = SplitAnnexB(ReadBinaryFile(H264FixturePath(name + ".264")));
    const auto trace = ParseHeaderTrace(ReadTextFile(H264FixturePath(name + ".trace.txt")));
    ASSERT_FALSE(units.empty());
    // Unit u is matched with trace entry u by index alone, so unequal counts would pair units with
    // the wrong reference.
    ASSERT_EQ(units.size(), trace.size());
    auto ps = NewStore();
    int slices = 0;
    for (size_t u = 0; u < units.size(); ++u) {
        SCOPED_TRACE("NAL unit " + std::to_string(u) + ": " + trace[u].kind);
        // Declared inside the loop body and ahead of the reader, so the bytes outlive the reader
        // that is set up on them.
        std::vector<uint8_t> rbsp = RemoveEmulationPrevention(units[u]);
        BitStream bs;
        InitBitStreamDeco(rbsp.data(), static_cast<unsigned>(rbsp.size()), &bs);
        const std::vector<HeaderField> reference = AsLibrarySyntax(trace[u].fields);
        // Created anew for each unit and before its parse, so that the comparison after the switch
        // sees the syntax elements of this unit only.
        SyntaxRecorder recorder;
        // The low five bits of the first byte are nal_unit_type: 0x67 & 0x1F is 7, a sequence
        // parameter set.
        switch (rbsp[0] & 0x1F) {
            case 7: {
                ASSERT_EQ(trace[u].kind, "Sequence Parameter Set");
                SeqParamSet sps;
                ASSERT_EQ(kErrNone, PullParamSetSPS(&bs, &sps));
                ExpectRecordHolds(sps, reference);
                // Derived values are not in the trace, so they are worked out here:
                // log2_max_frame_num_minus4 of 0 gives 1 << 4 = 16.
                EXPECT_EQ(sps.MaxFrameNum, 1u << (sps.log2_max_frame_num_minus4 + 4));
                // The lsb length is coded for order count type 0 only; for the other types the
                // record must hold 0.
                EXPECT_EQ(sps.MaxPicOrderCntLsb, sps.pic_order_cnt_type == 0
                                                     ? 1u << (sps.log2_max_pic_order_cnt_lsb_minus4 + 4)
                                                     : 0u);
                // Counted in map units: 20 wide and 15 high gives 20 * 15 - 1 = 299.
                EXPECT_EQ(sps.picSizeInMapUnitsMinus1,
                          (sps.pic_width_in_mbs_minus1 + 1) * (sps.pic_height_in_map_units_minus1 + 1) - 1);
                StoreSps(ps.get(), sps);
                break;
            }
            case 8: {
                ASSERT_EQ(trace[u].kind, "Picture Parameter Set");
                PicParamSet pps;
                ASSERT_EQ(kErrNone, PullParamSetPPS(&bs, ps.get(), &pps));
                ExpectRecordHolds(pps, reference);
                SeqParamSet* sps = nullptr;
                ASSERT_EQ(kErrNone, FindSPS_ByID(ps.get(), pps.seq_parameter_set_id, &sps));
                // Outside the high profiles the second offset is not coded, and the standard
                // infers it to equal the first.
                if (!IsHighProfile(sps->profile_idc)) {
                    EXPECT_EQ(pps.second_chroma_qp_index_offset, pps.chroma_qp_index_offset);
                }
                StorePps(ps.get(), pps);
                break;
            }
            // The SEI parser fills no record of its own; what it read is looked for in the
            // parameter set store.
            case 6:
                ASSERT_EQ(trace[u].kind, "Supplemental Enhancement Information");
                ASSERT_EQ(kErrNone, Pull_SEI_Messages(&bs, ps.get()));
                ExpectSeiStateHolds(*ps, reference);
                break;
            case 1:
            case 5: {
                ASSERT_EQ(trace[u].kind, "Slice Header");
                SliceHeader sh;
                bool cabac = false;
                ASSERT_EQ(kErrNone, PullSliceHeader(&bs, ps.get(), &sh, 0, nullptr, 0, nullptr, false, &cabac));
                ExpectRecordHolds(sh, reference);
                // The reader is left on the slice data's first bit.
                EXPECT_EQ(BitStreamPosition(&bs), reference.back().end());
                PicParamSet* pps = nullptr;
                SeqParamSet* sps = nullptr;
                ASSERT_EQ(kErrNone, FindPPS_ByID(ps.get(), static_cast<int>(sh.pic_parameter_set_id), &pps));
                ASSERT_EQ(kErrNone, FindSPS_ByID(ps.get(), pps->seq_parameter_set_id, &sps));
                EXPECT_EQ(ps->activeSpsId, sps->seq_parameter_set_id);
                EXPECT_EQ(ps->activeSpsIdSet, 1);
                EXPECT_EQ(cabac, pps->entropy_coding_mode_flag == 1);
                EXPECT_EQ(sh.entropyCodingMode, pps->entropy_coding_mode_flag);
                EXPECT_EQ(sh.spsNumRefFrames, sps->num_ref_frames);
                // In an MBAFF frame first_mb_in_slice counts macroblock pairs, so a coded 5 means
                // address 10. In field pictures and plain frames the two are equal.
                const bool mbaff =
                    !sps->frame_mbs_only_flag && sps->mb_adaptive_frame_field_flag && !sh.field_pic_flag;
                EXPECT_EQ(sh.firstMbAddr, sh.first_mb_in_slice * (mbaff ? 2 : 1));
                ++slices;
                break;
            }
            default:
                FAIL() << "unexpected NAL unit type " << (rbsp[0] & 0x1F);
        }
        EXPECT_TRUE(SameSyntax(recorder.fields, reference));
    }
    // Keeps a stream holding nothing but parameter sets and SEI from passing without one slice
    // header compared.
    EXPECT_GT(slices, 0);
}

// ffprobe's description of the stream from what the first sequence parameter set says.
TEST_P(FixtureHeaders, PictureGeometryAndColourAreWhatFfprobeReports) {
    const std::string name = GetParam();
    const JsonValue probe = ReadJsonFile(H264FixturePath(name + ".probe.json"));
    const auto units = SplitAnnexB(ReadBinaryFile(H264FixturePath(name + ".264")));
    SeqParamSet sps;
    bool found = false;
    for (const auto& unit : units) {
        if ((unit[0] & 0x1F) != 7) continue;
        std::vector<uint8_t> rbsp = RemoveEmulationPrevention(unit);
        BitStream bs;
        InitBitStreamDeco(rbsp.data(), static_cast<unsigned>(rbsp.size()), &bs);
        ASSERT_EQ(kErrNone, PullParamSetSPS(&bs, &sps));
        found = true;
        break;
    }
    ASSERT_TRUE(found);

    // Crop offsets are in chroma sample units, 2 luma samples for 4:2:0, and vertically doubled
    // again when frame_mbs_only_flag is 0. With 34 map units and that flag 0 the height is 34 * 2
    // * 16 = 1088; a bottom offset of 2 takes off 2 * 4, leaving 1080.
    const int cropX = sps.chroma_format_idc == 0 ? 1 : 2;
    const int cropY = (sps.chroma_format_idc == 0 ? 1 : 2) * (2 - static_cast<int>(sps.frame_mbs_only_flag));
    const int width = static_cast<int>(sps.pic_width_in_mbs_minus1 + 1) * 16 -
                      cropX * static_cast<int>(sps.frame_crop_left_offset + sps.frame_crop_right_offset);
    const int height =
        static_cast<int>((sps.pic_height_in_map_units_minus1 + 1) * (2 - sps.frame_mbs_only_flag)) * 16 -
        cropY * static_cast<int>(sps.frame_crop_top_offset + sps.frame_crop_bottom_offset);
    EXPECT_EQ(width, probe["width"].asInt());
    EXPECT_EQ(height, probe["height"].asInt());
    EXPECT_EQ(static_cast<int64_t>(sps.level_idc), probe["level"].asInt());
    // Both Baseline names share profile_idc 66; constraint_set1_flag tells them apart below.
    const std::map<std::string, uint32_t> kProfiles = {
        {"Constrained Baseline", 66}, {"Baseline", 66}, {"Main", 77}, {"High", 100}};
    ASSERT_TRUE(kProfiles.count(probe["profile"].asString())) << probe["profile"].asString();
    EXPECT_EQ(sps.profile_idc, kProfiles.at(probe["profile"].asString()));
    EXPECT_EQ(probe["profile"].asString() == "Constrained Baseline",
              sps.profile_idc == 66 && sps.constraint_set1_flag);
    EXPECT_EQ(probe["field_order"].asString() == "progressive", sps.frame_mbs_only_flag == 1);

    // The aspect ratio: table E-1 of the standard, or the coded ratio for Extended_SAR.
    static const int kSar[17][2] = {{0, 0},   {1, 1},    {12, 11}, {10, 11}, {16, 11}, {40, 33},
                                    {24, 11}, {20, 11},  {32, 11}, {80, 33}, {18, 11}, {15, 11},
                                    {64, 33}, {160, 99}, {4, 3},   {3, 2},   {2, 1}};
    const VUIParamSet& vui = sps.vui;
    std::string sar = "1:1";  // what ffprobe reports when nothing is coded
    if (vui.aspect_ratio_info_present_flag) {
        // Besides 255, only 1 to 16 pass, which keeps the index within the 17 rows and off the 0:0
        // entry. An idc of 14 gives 4:3.
        ASSERT_TRUE(vui.aspect_ratio_idc == 255 || (vui.aspect_ratio_idc >= 1 && vui.aspect_ratio_idc <= 16));
        const uint32_t w = vui.aspect_ratio_idc == 255 ? vui.sar_width : kSar[vui.aspect_ratio_idc][0];
        const uint32_t h = vui.aspect_ratio_idc == 255 ? vui.sar_height : kSar[vui.aspect_ratio_idc][1];
        sar = std::to_string(w) + ":" + std::to_string(h);
    }
    EXPECT_EQ(sar, probe["sample_aspect_ratio"].asString());

    // Colour: the range, and the three descriptions by their codes (1 BT.709, 2 unspecified).
    if (vui.video_signal_type_present_flag) {
        EXPECT_EQ(probe["color_range"].asString(), vui.video_full_range_flag ? "pc" : "tv");
    } else {
        EXPECT_FALSE(probe.has("color_range"));
    }
    // Only bt709 is listed, so a fixture with another coded colour description stops at the
    // assertion below until its name and code are added.
    const std::map<std::string, uint32_t> kColourCodes = {{"bt709", 1}};
    for (const auto& [key, code] : {std::pair<const char*, uint32_t>{"color_primaries", vui.colour_primaries},
                                    {"color_transfer", vui.transfer_characteristics},
                                    {"color_space", vui.matrix_coefficients}}) {
        // Code 2 is expected to look the same as no description at all: the key is absent from the
        // probe.
        if (vui.colour_description_present_flag && code != 2) {
            ASSERT_TRUE(kColourCodes.count(probe[key].asString())) << key;
            EXPECT_EQ(code, kColourCodes.at(probe[key].asString())) << key;
        } else {
            EXPECT_FALSE(probe.has(key)) << key;
        }
    }
}

// The committed trace is what ffmpeg reports of the stream today (the script's reduction
// and the tests' own give the same lines).
TEST_P(FixtureHeaders, CommittedTraceIsWhatFfmpegReports) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    const std::string name = GetParam();
    // The stream is copied, not decoded, and its output discarded. The filter writes its trace to
    // the log on stderr, hence the redirection into the captured output.
    const ToolRun run =
        RunCommand("ffmpeg -hide_banner -nostdin -i " + ShellQuoted(H264FixturePath(name + ".264")) +
                   " -c copy -bsf:v trace_headers -f null - 2>&1");
    EXPECT_EQ(ReduceTraceHeadersOutput(run.out), ReadTextFile(H264FixturePath(name + ".trace.txt")));
}

// The fixture name becomes part of the test name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(H264, FixtureHeaders, ::testing::ValuesIn(H264FixtureNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
