// The header wrappers' parameter-set store (replace by id, a full store, units that change nothing
// a slice reads), the scaling lists of each slice after the standard's fall-back rules (against the
// matrix files x264 was given for the cqm fixtures, x264 leaving out every list its fall-back already
// gives) with their field-scan copies, and the weighted-prediction set-up with implicit weights, also
// for the order counts ffmpeg reports for a fixture's B slices.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "codecs/h264/bitstream/param_sets.h"
#include "codecs/h264/bitstream/slice_header.h"
#include "codecs/h264/decode/frame.h"
#include "codecs/h264/decode/header_wrappers.h"
#include "codecs/h264/decode/macroblock.h"
#include "host/core/status.h"
#include "tests/support/h264_stream.h"
#include "tests/support/json_lite.h"

namespace {

using namespace h264;

std::unique_ptr<ParameterSets> NewStore() {
    auto ps = std::make_unique<ParameterSets>();
    std::memset(ps.get(), 0, sizeof *ps);
    return ps;
}

// A baseline sequence parameter set of a given id (and level).
std::vector<uint8_t> Sps(uint32_t id, uint32_t level = 30) {
    RbspBuilder b;
    b.Nal(3, 7).U(66, 8).U(0, 8).U(level, 8).UE(id);
    b.UE(0).UE(0).UE(0).UE(1).U(0, 1).UE(5).UE(3).U(1, 1).U(1, 1).U(0, 1).U(0, 1).Trailing();
    return b.bytes();
}
std::vector<uint8_t> Pps(uint32_t id, uint32_t spsId, int32_t initQpMinus26 = 0) {
    RbspBuilder b;
    b.Nal(3, 8).UE(id).UE(spsId).U(0, 1).U(0, 1).UE(0).UE(0).UE(0).U(0, 1).U(0, 2);
    b.SE(initQpMinus26).SE(0).SE(0).U(1, 1).U(0, 1).U(0, 1).Trailing();
    return b.bytes();
}

TEST(HeaderWrappers, ParameterSetsReplaceByIdUntilTheStoreIsFull) {
    auto ps = NewStore();
    int done = 0;
    auto sps = Sps(3);
    ASSERT_EQ(kErrNone, DecodeSeqParamSet(sps.data(), static_cast<unsigned>(sps.size()), ps.get(), &done));
    EXPECT_EQ(done, 1);
    EXPECT_EQ(ps->spsCount, 1);
    ASSERT_EQ(kErrNone, DecodeSeqParamSet(sps.data(), static_cast<unsigned>(sps.size()), ps.get(), &done));
    EXPECT_EQ(ps->spsCount, 1);  // the same id replaces the entry
    for (uint32_t id = 0; id < 32; ++id) {
        auto s = Sps(id);
        ASSERT_EQ(kErrNone, DecodeSeqParamSet(s.data(), static_cast<unsigned>(s.size()), ps.get(), nullptr));
    }
    EXPECT_EQ(ps->spsCount, 32);
    EXPECT_EQ(ps->spsList[0].seq_parameter_set_id, 3);
    // A PPS whose SPS is not stored does not parse and is not kept.
    auto orphan = Pps(0, 31);
    ps->spsCount = 31;
    done = 0;
    EXPECT_NE(kErrNone, DecodePicParamSet(orphan.data(), static_cast<unsigned>(orphan.size()), ps.get(), &done));
    EXPECT_EQ(done, 1);
    EXPECT_EQ(ps->ppsCount, 0);
    for (uint32_t id = 0; id < 256; ++id) {
        auto p = Pps(id, 3);
        ASSERT_EQ(kErrNone, DecodePicParamSet(p.data(), static_cast<unsigned>(p.size()), ps.get(), nullptr));
    }
    // Ids run to 255, so a full store holds every one: make one new.
    ps->ppsList[255].pic_parameter_set_id = 7;
    auto more = Pps(255, 3);
    done = 0;
    EXPECT_EQ(kErrParam, DecodePicParamSet(more.data(), static_cast<unsigned>(more.size()), ps.get(), &done));
    EXPECT_EQ(done, 0);
    EXPECT_EQ(ps->ppsCount, 256);
    // The 33rd sequence set with a new id.
    ps->spsCount = 32;
    auto sps40 = Sps(31);
    ps->spsList[31].seq_parameter_set_id = 30;  // make id 31 new
    EXPECT_EQ(kErrParam, DecodeSeqParamSet(sps40.data(), static_cast<unsigned>(sps40.size()), ps.get(), &done));
    // No data: nothing done, nothing stored.
    EXPECT_EQ(kErrNone, DecodeSeqParamSet(nullptr, 0, ps.get(), &done));
    EXPECT_EQ(kErrH264Invalid, DecodeSeqParamSetExtension(nullptr, 0, ps.get()));
    done = 0;
    EXPECT_EQ(kErrNone, DecodeSEI_NALU(nullptr, 0, ps.get(), &done));
    EXPECT_EQ(done, 1);
}

// ---- Scaling lists -----------------------------------------------------------------------

// A matrix file: each named matrix in raster order.
std::map<std::string, std::vector<int>> ReadCqm(const std::string& path) {
    std::map<std::string, std::vector<int>> out;
    std::istringstream in(ReadTextFile(path));
    std::string line, name;
    while (std::getline(in, line)) {
        if (line.find('=') != std::string::npos) {
            name = line.substr(0, line.find(' '));
            continue;
        }
        std::istringstream numbers(line);
        std::string n;
        while (std::getline(numbers, n, ','))
            if (!n.empty()) out[name].push_back(std::stoi(n));
    }
    return out;
}

std::vector<int> ZigzagRaster(int n) {
    std::vector<int> order;
    for (int s = 0; s <= 2 * (n - 1); ++s) {
        const int lo = s < n ? 0 : s - n + 1, hi = s < n ? s : n - 1;
        if (s % 2) {
            for (int x = hi; x >= lo; --x)
                order.push_back(x + n * (s - x));
        } else {
            for (int x = lo; x <= hi; ++x)
                order.push_back(x + n * (s - x));
        }
    }
    return order;
}

std::vector<int> InRaster(const uint8_t* list, int n) {
    const std::vector<int> zz = ZigzagRaster(n);
    std::vector<int> raster(static_cast<size_t>(n * n));
    for (int k = 0; k < n * n; ++k)
        raster[static_cast<size_t>(zz[static_cast<size_t>(k)])] = list[k];
    return raster;
}

// The stream's first sequence and picture sets and its first slice header.
struct FirstHeaders {
    std::unique_ptr<ParameterSets> ps = NewStore();
    SeqParamSet* sps = nullptr;
    PicParamSet* pps = nullptr;
    SliceHeader sh{};
};
void ReadFirstHeaders(const std::string& name, FirstHeaders* h) {
    for (const auto& unit : SplitAnnexB(ReadBinaryFile(H264FixturePath(name + ".264")))) {
        std::vector<uint8_t> rbsp = RemoveEmulationPrevention(unit);
        const unsigned n = static_cast<unsigned>(rbsp.size());
        const int type = rbsp[0] & 0x1F;
        if (type == 7) {
            ASSERT_EQ(kErrNone, DecodeSeqParamSet(rbsp.data(), n, h->ps.get(), nullptr));
        }
        if (type == 8) {
            ASSERT_EQ(kErrNone, DecodePicParamSet(rbsp.data(), n, h->ps.get(), nullptr));
        }
        if (type == 5) {
            ASSERT_EQ(kErrNone, DecodeSliceHeader(rbsp.data(), n, h->ps.get(), &h->sh, 0, false));
            break;
        }
    }
    ASSERT_EQ(kErrNone, FindPPS_ByID(h->ps.get(), static_cast<int>(h->sh.pic_parameter_set_id), &h->pps));
    ASSERT_EQ(kErrNone, FindSPS_ByID(h->ps.get(), h->pps->seq_parameter_set_id, &h->sps));
}

// Units walked beside pictures still decoding on frame threads: a parameter set equal to the stored
// one of its id and SEI that keeps the active sequence parameter set change nothing a slice reads;
// any other set, SEI naming another sequence parameter set (or cut short) and other units do.
TEST(HeaderWrappers, UnitsThatChangeNothingASliceReads) {
    auto sei = [](std::initializer_list<std::pair<uint32_t, std::vector<uint8_t>>> messages, bool cut = false) {
        std::vector<uint8_t> u = {0x06};
        for (const auto& [type, payload] : messages) {
            u.push_back(static_cast<uint8_t>(type));
            u.push_back(static_cast<uint8_t>(payload.size() + (cut ? 4 : 0)));
            u.insert(u.end(), payload.begin(), payload.end());
        }
        u.push_back(0x80);
        return u;
    };
    // Buffering periods: seq_parameter_set_id 3 (ue 00100) and 5 (ue 00110), then stuffing bits.
    const std::vector<uint8_t> period3 = {0x20, 0x80}, period5 = {0x30, 0x80};
    const std::vector<uint8_t> userData(20, 0x41);
    RbspBuilder slice;
    slice.Nal(3, 5).UE(0).UE(7).UE(0).Trailing();
    const struct {
        const char* name;
        std::vector<uint8_t> unit;
        bool active;  // a slice activated sequence parameter set 3
        bool unchanged;
    } kCases[] = {
        {"the stored SPS again", Sps(3), true, true},
        {"the SPS of that id at another level", Sps(3, 31), true, false},
        {"an SPS of a new id", Sps(4), true, false},
        {"the stored PPS again", Pps(1, 3), true, true},
        {"the PPS of that id with another QP", Pps(1, 3, 2), true, false},
        {"a PPS of a new id", Pps(2, 3), true, false},
        {"SEI with a buffering period of the active SPS", sei({{5, userData}, {0, period3}}), true, true},
        {"SEI with a buffering period of another SPS", sei({{0, period5}}), true, false},
        {"a buffering period before any SPS is active", sei({{0, period3}}), false, false},
        {"SEI without a buffering period", sei({{5, userData}, {6, {0x84}}}), true, true},
        {"SEI whose message runs past the unit", sei({{5, userData}}, true), true, false},
        {"an SPS extension", {0x6D, 0x88}, true, false},
        {"a slice", slice.bytes(), true, false},
    };
    for (const auto& c : kCases) {
        auto ps = NewStore();
        auto sps = Sps(3);
        auto pps = Pps(1, 3);
        ASSERT_EQ(kErrNone, DecodeSeqParamSet(sps.data(), static_cast<unsigned>(sps.size()), ps.get(), nullptr));
        ASSERT_EQ(kErrNone, DecodePicParamSet(pps.data(), static_cast<unsigned>(pps.size()), ps.get(), nullptr));
        ps->activeSpsId = c.active ? 3 : 0;
        ps->activeSpsIdSet = c.active ? 1 : 0;
        std::vector<uint8_t> unit = c.unit;
        EXPECT_EQ(ParameterUnitChangesNothing(unit.data(), static_cast<unsigned>(unit.size()), ps.get()), c.unchanged)
            << c.name;
    }
}

TEST(ScalingLists, CqmFixturesGiveTheMatricesX264WasGiven) {
    struct Case {
        const char* fixture;
        const char* cqm;
        // The file's matrix of each list; x264 codes one chroma matrix per intra and inter.
        const char* names[8];
    } cases[] = {
        {"high_cavlc", "custom.cqm",
         {"INTRA4X4_LUMA", "INTRA4X4_CHROMAU", "INTRA4X4_CHROMAU", "INTER4X4_LUMA", "INTER4X4_CHROMAU",
          "INTER4X4_CHROMAU", "INTRA8X8_LUMA", "INTER8X8_LUMA"}},
        {"cqm_defaults_cavlc", "jvt_defaults.cqm",
         {"INTRA4X4_LUMA", "INTRA4X4_CHROMA", "INTRA4X4_CHROMA", "INTER4X4_LUMA", "INTER4X4_CHROMA",
          "INTER4X4_CHROMA", "INTRA8X8_LUMA", "INTER8X8_LUMA"}},
        // --cqm jvt: every list left out, the defaults throughout.
        {"high_cabac", "jvt_defaults.cqm",
         {"INTRA4X4_LUMA", "INTRA4X4_CHROMA", "INTRA4X4_CHROMA", "INTER4X4_LUMA", "INTER4X4_CHROMA",
          "INTER4X4_CHROMA", "INTRA8X8_LUMA", "INTER8X8_LUMA"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        FirstHeaders h;
        ReadFirstHeaders(c.fixture, &h);
        if (std::string(c.cqm) == "jvt_defaults.cqm") {
            for (int i = 0; i < 8; ++i)  // x264 found every list equal to what falls back
                EXPECT_EQ(h.pps->pic_scaling_list_present_flag[i], 0) << i;
        }
        const auto cqm = ReadCqm(H264FixturePath(c.cqm));
        MacroBlock mb{};
        mb.transform8x8Mode = h.pps->transform_8x8_mode_flag;
        SetScalingInfo_PerSlice(h.sps, h.pps, &h.sh, &mb);
        EXPECT_EQ(mb.scalingMatrixPresent, 1);
        EXPECT_EQ(mb.scalingTablesNeeded, 1);
        for (int i = 0; i < 8; ++i) {
            const std::vector<int> ours = i < 6 ? InRaster(mb.scalingLists4x4[i], 4) : InRaster(mb.scalingLists8x8[i - 6], 8);
            EXPECT_EQ(ours, cqm.at(c.names[i])) << "list " << i;
        }
    }
}

// The documented cases on hand-made sets, and the field-scan copies.
TEST(ScalingLists, FallBackRules) {
    SeqParamSet sps{};
    PicParamSet pps{};
    SliceHeader sh{};
    MacroBlock mb{};
    // An SPS with matrices and no list present: the defaults.
    sps.seq_scaling_matrix_present_flag = 1;
    std::memset(mb.scalingLists4x4Field, 0x77, sizeof mb.scalingLists4x4Field);
    SetScalingInfo_PerSlice(&sps, &pps, &sh, &mb);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(0, std::memcmp(mb.scalingLists4x4[i], i < 3 ? Default_4x4_Intra : Default_4x4_Inter, 16)) << i;
    EXPECT_EQ(0, std::memcmp(mb.scalingLists8x8[0], Default_8x8_Intra, 64));
    EXPECT_EQ(0, std::memcmp(mb.scalingLists8x8[1], Default_8x8_Inter, 64));
    EXPECT_EQ(mb.scalingLists4x4Field[0][0], 0x77);  // a frame picture without MBAFF
    // SPS lists 0 (own), 3 (own), 6 (own); a PPS with only list 0 (own).
    sps.seq_scaling_list_present_flag[0] = sps.seq_scaling_list_present_flag[3] = 1;
    sps.seq_scaling_list_present_flag[6] = 1;
    std::memset(sps.ScalingList4x4[0], 50, 16);
    std::memset(sps.ScalingList4x4[3], 60, 16);
    std::memset(sps.ScalingList8x8[0], 70, 64);
    pps.pic_scaling_matrix_present_flag = 1;
    pps.pic_scaling_list_present_flag[0] = 1;
    std::memset(pps.ScalingList4x4[0], 80, 16);
    SetScalingInfo_PerSlice(&sps, &pps, &sh, &mb);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(mb.scalingLists4x4[i][5], i < 3 ? 80 : 60) << i;
    EXPECT_EQ(mb.scalingLists8x8[0][9], 70);  // fall-back rule B: the SPS's list
    EXPECT_EQ(0, std::memcmp(mb.scalingLists8x8[1], Default_8x8_Inter, 64));
    // A PPS list asking for the default.
    pps.UseDefaultScalingMatrixFlag[0] = 1;
    SetScalingInfo_PerSlice(&sps, &pps, &sh, &mb);
    EXPECT_EQ(0, std::memcmp(mb.scalingLists4x4[2], Default_4x4_Intra, 16));
    // Neither: flat, the 8x8 transform alone still takes the scaling path.
    sps.seq_scaling_matrix_present_flag = 0;
    pps.pic_scaling_matrix_present_flag = 0;
    mb.transform8x8Mode = 1;
    SetScalingInfo_PerSlice(&sps, &pps, &sh, &mb);
    EXPECT_EQ(mb.scalingMatrixPresent, 0);
    EXPECT_EQ(mb.scalingTablesNeeded, 1);
    EXPECT_EQ(mb.scalingLists8x8[1][63], 16);
    // A field picture: each list copied in field-scan order; coefficient (1, 0) is zig-zag
    // index 1 and field-scan index 2, (0, 1) the other way round.
    sps.seq_scaling_matrix_present_flag = 1;
    sps.seq_scaling_list_present_flag[0] = 1;
    for (int k = 0; k < 16; ++k)
        sps.ScalingList4x4[0][k] = static_cast<uint8_t>(100 + k);
    for (int k = 0; k < 64; ++k)
        sps.ScalingList8x8[0][k] = static_cast<uint8_t>(k + 1);
    sh.field_pic_flag = 1;
    SetScalingInfo_PerSlice(&sps, &pps, &sh, &mb);
    EXPECT_EQ(mb.scalingLists4x4Field[0][2], 101);
    EXPECT_EQ(mb.scalingLists4x4Field[0][1], 102);
    std::set<int> seen(mb.scalingLists8x8Field[0], mb.scalingLists8x8Field[0] + 64);
    EXPECT_EQ(seen.size(), 64u);
    // 8x8 coefficient (0, 1) is zig-zag index 2 and field-scan index 1; (1, 0) is 1 and 3.
    EXPECT_EQ(mb.scalingLists8x8Field[0][1], 3);
    EXPECT_EQ(mb.scalingLists8x8Field[0][3], 2);
}

// ---- Weighted prediction ------------------------------------------------------------------

struct WeightFixture {
    PicParamSet pps{};
    SliceHeader sh{};
    MacroBlock mb{};
    std::unique_ptr<MbPredInfo> pi = std::make_unique<MbPredInfo>();
    BufMgtRefLists lists{};
    Frame frames[4]{};
    WeightFixture() {
        std::memset(pi.get(), 0, sizeof *pi);
        mb.predInfo = pi.get();
        mb.refLists = &lists;
        mb.refPicList1 = lists.refPicList1;
    }
    void Implicit(int currPoc, int poc0, int poc1, bool longTerm = false) {
        pps.weighted_bipred_idc = 2;
        sh.slice_type = 1;
        frames[0].PicOrderCnt = poc0;
        frames[1].PicOrderCnt = poc1;
        frames[1].longTermFlag = longTerm;
        lists.refPicList0[0] = &frames[0];
        lists.refPicList1[0] = &frames[1];
        mb.currPoc = currPoc;
        SetWPPredInfo_PerSlice(&pps, &sh, &mb);
    }
};

TEST(WeightedPrediction, ImplicitWeights) {
    struct Case {
        int curr, poc0, poc1;
        bool longTerm;
        int w0, w1;
    } cases[] = {
        {4, 0, 8, false, 32, 32},   {2, 0, 8, false, 48, 16}, {6, 0, 8, false, 16, 48},
        {4, 4, 4, false, 32, 32},   {2, 0, 8, true, 32, 32},  {10, 0, 8, false, -16, 80},
        {40, 0, 8, false, 32, 32},  // w1 beyond 128
        {2, 0, 6, false, 43, 21},
    };
    for (const Case& c : cases) {
        WeightFixture f;
        f.Implicit(c.curr, c.poc0, c.poc1, c.longTerm);
        SCOPED_TRACE(std::to_string(c.curr) + " between " + std::to_string(c.poc0) + " and " + std::to_string(c.poc1));
        EXPECT_EQ(f.pi->biWeight0[0][0][0], c.w0);
        EXPECT_EQ(f.pi->biWeight1[0][0][2], c.w1);
        EXPECT_EQ(f.pi->lumaLog2WeightDenom, 5u);
        EXPECT_EQ(f.pi->chromaDefaultWeight, 32u);
        EXPECT_EQ(f.pi->weightedBipredIdc, 2u);
        EXPECT_EQ(f.pi->offsetL1[0][1], 0);
    }
}

TEST(WeightedPrediction, ExplicitTablesAndSliceKinds) {
    WeightFixture f;
    f.pps.weighted_pred_flag = 1;
    f.pps.weighted_bipred_idc = 1;
    f.sh.slice_type = 5;
    f.sh.luma_log2_weight_denom = 6;
    f.sh.chroma_log2_weight_denom = 0;
    f.sh.num_ref_idx_l0_active_minus1 = 2;
    f.sh.weights[0][2][1] = -7;
    f.sh.offsets[0][1][0] = 9;
    SetWPPredInfo_PerSlice(&f.pps, &f.sh, &f.mb);
    EXPECT_EQ(f.pi->weightedPredFlag, 1u);
    EXPECT_EQ(f.pi->weightedBipredIdc, 0u);
    EXPECT_EQ(f.pi->lumaDefaultWeight, 64u);
    EXPECT_EQ(f.pi->lumaHalfStep, 32u);
    EXPECT_EQ(f.pi->chromaHalfStep, 0u);
    EXPECT_EQ(f.pi->weightL0[2][1], -7);
    EXPECT_EQ(f.pi->offsetL0[1][0], 9);
    // Explicit bi-prediction: each pair takes the list-0 weight of its first index and the
    // list-1 weight of its second.
    f.sh.slice_type = 1;
    f.sh.num_ref_idx_l1_active_minus1 = 1;
    f.sh.weights[1][1][0] = 40;
    f.sh.weights[0][2][0] = 20;
    SetWPPredInfo_PerSlice(&f.pps, &f.sh, &f.mb);
    EXPECT_EQ(f.pi->weightedPredFlag, 0u);
    EXPECT_EQ(f.pi->weightedBipredIdc, 1u);
    EXPECT_EQ(f.pi->biWeight0[2][1][0], 20);
    EXPECT_EQ(f.pi->biWeight1[2][1][0], 40);
    // An I slice uses neither.
    f.sh.slice_type = 7;
    SetWPPredInfo_PerSlice(&f.pps, &f.sh, &f.mb);
    EXPECT_EQ(f.pi->weightedPredFlag + f.pi->weightedBipredIdc, 0u);
}

// The B slices of high_cavlc with implicit weights (ffmpeg's -debug pict: "weight:2"),
// their first references the nearest reference pictures before and after them in order
// count: the weights are 64 parts split by the distances.
TEST(WeightedPrediction, ImplicitWeightsOfAFixturesBSlices) {
    std::istringstream in(ReadTextFile(H264FixturePath("high_cavlc.pict.txt")));
    std::vector<int> refs;
    int refIdc = 0, checked = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("nal ", 0) == 0) {
            refIdc = std::stoi(line.substr(line.rfind(' ') + 1));
            continue;
        }
        const size_t at = line.find("poc:");
        if (at == std::string::npos) continue;
        const int poc = std::stoi(line.substr(at + 4));
        const bool implicit = line.find("weight:2") != std::string::npos;
        if (line.find(" I ") != std::string::npos && line.find("IDR") != std::string::npos) refs.clear();
        if (implicit) {
            int before = -1, after = -1;
            for (int r : refs) {
                if (r < poc && (before < 0 || r > before)) before = r;
                if (r > poc && (after < 0 || r < after)) after = r;
            }
            ASSERT_GE(before, 0);
            ASSERT_GE(after, 0);
            WeightFixture f;
            f.Implicit(poc, before, after);
            const double share = 64.0 * (poc - before) / (after - before);
            SCOPED_TRACE("B slice at " + std::to_string(poc));
            EXPECT_LT(std::fabs(f.pi->biWeight1[0][0][0] - share), 1.0);
            EXPECT_EQ(f.pi->biWeight0[0][0][0] + f.pi->biWeight1[0][0][0], 64);
            ++checked;
        }
        if (refIdc != 0) refs.push_back(poc);
    }
    EXPECT_GE(checked, 4);
}

}  // namespace
