// The mode decision's set-up: the candidate arrays each group of options builds, in order,
// with their indexes, the settings' conflict rules, the per-slice selections and the binding
// of a chosen record.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codecs/h264/bitstream/param_sets.h"
#include "codecs/h264/bitstream/slice_header.h"
#include "codecs/h264/encoder/mb/mode_decision.h"
#include "codecs/h264/encoder/options.h"

namespace h264 {
namespace {

// A record as the table below writes it: class letter, mb_type, 't' for the 8x8 transform.
std::string Describe(const MbMode& r) {
    std::string s;
    switch (r.header.mbClass) {
        case kMbClassI: s = "I"; break;
        case kMbClassP: s = "P"; break;
        case kMbClassB: s = "B"; break;
        case kMbClassPSkip: s = "Pskip"; break;
        case kMbClassBSkip: s = "Bskip"; break;
        default: s = "?"; break;
    }
    if (r.header.mbClass == kMbClassI)
        s += r.header.mbTypeInClass == 1 ? "16." + std::to_string(r.predInfo.intra16x16PredMode)
                                         : (r.header.transformSize8x8 ? "8x8" : "4x4");
    else if (r.header.mbClass == kMbClassP || r.header.mbClass == kMbClassB)
        s += std::to_string(r.header.mbTypeInClass);
    if (r.header.mbClass != kMbClassI && r.header.transformSize8x8) s += "t";
    return s;
}

std::string Array(const MbMode* first, int count) {
    std::string s;
    for (int k = 0; k < count; ++k) s += (k ? " " : "") + Describe(first[k]);
    return s;
}

struct ModeDecisionDeleter {
    void operator()(ModeDecision* md) const {
        DestroyModeDecision(md);
        delete md;
    }
};
using ModeDecisionPtr = std::unique_ptr<ModeDecision, ModeDecisionDeleter>;

ModeDecisionPtr Init(std::vector<const char*> options, JVTLibCompParams* out = nullptr) {
    JVTLibCompParams p;
    std::memset(&p, 0, sizeof p);
    JVTLibCompParametersDefault(&p);
    options.insert(options.begin(), {"352", "288"});
    EXPECT_EQ(JVTLibCompParseArgs(0, 0, 0, static_cast<int>(options.size()), options.data(), &p), 0);
    ModeDecisionPtr md(new ModeDecision);
    EXPECT_EQ(InitModeDecision(md.get(), 22, 18, &p), 0);
    if (out) *out = p;
    return md;
}

const std::string kB21 = "B1 B2 B3 B4 B6 B20 B8 B12 B10 B14 B16 B18 B5 B7 B21 B9 B13 B11 B15 B17 B19";
const std::string kB21t = "B1t B2t B3t B4t B6t B20t B8t B12t B10t B14t B16t B18t B5t B7t B21t B9t B13t B11t B15t "
                          "B17t B19t";

TEST(H264ModeDecision, CandidateArraysByOptions) {
    struct Case {
        const char* what;
        std::vector<const char*> options;
        std::string intra, p, b;
    } cases[] = {
        {"defaults", {}, "I16.0 I16.1 I16.2 I16.3 I4x4", "Pskip P0 P1 P2 P3", "B0 Bskip " + kB21 + " B22"},
        {"8x8 transform",
         {"-152", "1", "-47"},
         "I16.0 I16.1 I16.2 I16.3 I8x8 I4x4",
         "Pskip P0 P1 P2 P1t P2t P3 P3t",
         "B0t Bskipt B1 B2 B3 B1t B2t B3t " + kB21.substr(9) + " " + kB21t.substr(12) + " B22 B22t"},
        {"8x8 transform only",
         {"-95", "-152", "1"},
         "I16.0 I16.1 I16.2 I16.3 I8x8 I4x4",
         "P1t P2t P3t",
         kB21t.substr(0, 11) + " " + kB21t.substr(12) + " B22t"},
        // Without the transform in the parameter sets (the validation clears it below High profile)
        // the switch is not taken: 8x8-transform records alone would code what no decoder reads.
        {"8x8 transform only, without the transform",
         {"-95"},
         "I16.0 I16.1 I16.2 I16.3 I4x4",
         "Pskip P0 P1 P2 P3",
         "B0 Bskip " + kB21 + " B22"},
        {"-41 -42: intra 16x16 only",
         {"-41", "-42"},
         "I16.0 I16.1 I16.2 I16.3",
         "Pskip P0 P1 P2 P3",
         "B0 Bskip " + kB21 + " B22"},
        {"-42", {"-42"}, "I4x4", "Pskip P0 P1 P2 P3", "B0 Bskip " + kB21 + " B22"},
        {"-93 with the transform",
         {"-93", "-152", "1", "-153", "100"},
         "I8x8",
         "Pskip P0 P1 P2 P1t P2t P3 P3t",
         ""},
        {"intra only", {"-48"}, "I16.0 I16.1 I16.2 I16.3 I4x4", "", ""},
        {"16x16 only, no skips",
         {"-57", "-58", "-51", "-52", "-53"},
         "I16.0 I16.1 I16.2 I16.3 I4x4",
         "P0",
         "B1 B2 B3"},
        {"sub-8x8 strategy 4",
         {"-17", "4"},
         "I16.0 I16.1 I16.2 I16.3 I4x4",
         "Pskip P0 P1 P2 P3 P3",
         "B0 Bskip " + kB21 + " B22 B22"},
        {"no B 8x8", {"-54"}, "I16.0 I16.1 I16.2 I16.3 I4x4", "Pskip P0 P1 P2 P3", "B0 Bskip " + kB21},
    };
    for (const Case& c : cases) {
        JVTLibCompParams p;
        ModeDecisionPtr md = Init(c.options, &p);
        EXPECT_EQ(Array(md->intraModes, md->intraCount), c.intra) << c.what;
        EXPECT_EQ(Array(md->pModes, md->pCount), c.p) << c.what;
        if (!c.b.empty() || md->bCount == 0) {
            EXPECT_EQ(Array(md->bModes, md->bCount), c.b) << c.what;
        }
        EXPECT_EQ(md->recordCount, kIntraModeSlots + md->pCount + md->bCount) << c.what;
        EXPECT_EQ(md->pModes, md->records + 6) << c.what;
        EXPECT_EQ(md->trialCoding, 1) << c.what;
        for (int k = 0; k < md->pCount + md->bCount; ++k)
            EXPECT_EQ(md->pModes[k].ctx.parts, md->pModes[k].parts) << c.what << " record " << k;
    }
}

TEST(H264ModeDecision, IndexesAndSettings) {
    ModeDecisionPtr d = Init({});
    EXPECT_EQ(d->pSkipIndex, 0);
    EXPECT_EQ(d->pFirstSearchedIndex, 1);
    EXPECT_EQ(d->p8x8Index, 4);
    EXPECT_EQ(d->p8x8AllIndex, kNoModeIndex);
    EXPECT_EQ(d->bDirectIndex, 0);
    EXPECT_EQ(d->bSkipIndex, 1);
    EXPECT_EQ(d->bFirstSearchedIndex, 2);
    EXPECT_EQ(d->b8x8Index, 23);
    EXPECT_EQ(d->b8x8AllIndex, kNoModeIndex);
    EXPECT_EQ(d->rdCandidateCount, 23);
    EXPECT_EQ(d->lambdaCap, 65535);
    EXPECT_EQ(d->bExcludedPredMode, 0);
    EXPECT_EQ(d->meCentreParam, 1u);

    ModeDecisionPtr s = Init({"-17", "4", "-59", "-60", "60", "-15", "4"});
    EXPECT_EQ(s->p8x8AllIndex, 5);
    EXPECT_EQ(s->b8x8AllIndex, 24);
    EXPECT_EQ(s->bExcludedPredMode, 6);
    EXPECT_EQ(s->rdCandidateCount, kRdCandidateSlots);  // 60 would overrun the candidate list
    EXPECT_EQ(s->meCentreParam, 2u);
    ASSERT_NE(s->searchPattern, nullptr);

    // Method 1: 16x16 inter records only, no skip or direct, and still the trial save.
    JVTLibCompParams p;
    std::memset(&p, 0, sizeof p);
    JVTLibCompParametersDefault(&p);
    p.motionSearchMethod = 1;
    p.intraDecisionMethod = 2;
    p.intra16x16Only = 1;
    ModeDecisionPtr m(new ModeDecision);
    ASSERT_EQ(InitModeDecision(m.get(), 22, 18, &p), 0);
    EXPECT_EQ(Array(m->pModes, m->pCount), "P0");
    EXPECT_EQ(Array(m->bModes, m->bCount), "B1 B2 B3");
    EXPECT_EQ(m->pSkipIndex, kNoModeIndex);
    EXPECT_EQ(m->bDirectIndex, kNoModeIndex);
    EXPECT_EQ(m->trialCoding, 1);

    // Intra method 1 lifts the intra restrictions.
    p.motionSearchMethod = 0;
    p.intraDecisionMethod = 1;
    ModeDecisionPtr f(new ModeDecision);
    ASSERT_EQ(InitModeDecision(f.get(), 22, 18, &p), 0);
    EXPECT_EQ(Array(f->intraModes, f->intraCount), "I16.0 I16.1 I16.2 I16.3 I4x4");

    // The 8x8-transform-only switch with the transform: no skip or direct records. Without the
    // transform the switch is not taken (the decision keeps to what the validation left).
    JVTLibCompParams t;
    ModeDecisionPtr h = Init({"-95", "-152", "1", "-153", "100"}, &t);
    EXPECT_EQ(h->transform8x8, 1);
    EXPECT_EQ(h->transform8x8Only, 1);
    EXPECT_EQ(h->pSkipAllowed, 0);
    EXPECT_EQ(h->bDirectAllowed, 0);
    EXPECT_EQ(h->pSkipIndex, kNoModeIndex);
    ModeDecisionPtr n = Init({"-95"}, &t);
    EXPECT_EQ(n->transform8x8, 0);
    EXPECT_EQ(n->transform8x8Only, 0);
    EXPECT_EQ(n->pSkipAllowed, 1);
    EXPECT_EQ(n->pSkipIndex, 0);

    EXPECT_EQ(InitModeDecision(nullptr, 1, 1, &p), -50);
}

TEST(H264ModeDecision, PerSliceAndUseMode) {
    ModeDecisionPtr md = Init({"-17", "4"});
    PicParamSet pps;
    std::memset(&pps, 0, sizeof pps);
    pps.chroma_qp_index_offset = -4;
    pps.constrained_intra_pred_flag = 1;
    pps.num_ref_idx_l0_active_minus1 = 2;
    SliceHeader sh;
    std::memset(&sh, 0, sizeof sh);
    sh.slice_type = 6;
    sh.num_ref_idx_l0_active_minus1 = 2;
    SetModeDecision_PerSlice(0, 0, &pps, &sh, md.get());
    EXPECT_EQ(md->sliceSkipIndex, md->bSkipIndex);
    EXPECT_EQ(md->slice8x8Index, md->b8x8Index);
    EXPECT_EQ(md->slice8x8AllIndex, md->b8x8AllIndex);
    EXPECT_EQ(md->sliceFirstSearchedIndex, md->bFirstSearchedIndex);
    EXPECT_EQ(md->constrainedIntraPred, 1);
    EXPECT_EQ(md->intraOnly, 0);
    for (int k = 0; k < md->recordCount; ++k) EXPECT_EQ(md->records[k].header.chromaQpOffset, -4);
    sh.slice_type = 5;
    SetModeDecision_PerSlice(1, 1, &pps, &sh, md.get());
    EXPECT_EQ(md->sliceSkipIndex, md->pSkipIndex);
    EXPECT_EQ(md->slice8x8AllIndex, md->p8x8AllIndex);
    EXPECT_EQ(md->skipOnlySlice, 1);
    EXPECT_EQ(md->intraOnly, 1);

    MbMode& r = md->pModes[md->pFirstSearchedIndex];
    r.lambda = 12.5;
    MacroBlock mb{};
    UseMode(&r, &mb);
    EXPECT_EQ(mb.header, &r.header);
    EXPECT_EQ(mb.predInfo, &r.predInfo);
    EXPECT_EQ(mb.ctx, &r.ctx);
    EXPECT_EQ(mb.residual, &r.residualCoeff);
    EXPECT_EQ(mb.chosenLuma, &r.luma);
    EXPECT_EQ(mb.savedReconLuma, r.reconLuma);
    EXPECT_EQ(mb.savedReconChroma, r.reconChroma);
    EXPECT_DOUBLE_EQ(mb.modeLambda, 12.5);

    DestroyModeDecision(md.get());
    EXPECT_EQ(md->recordCount, 0);
    EXPECT_EQ(md->records, nullptr);
    EXPECT_EQ(md->searchPattern, nullptr);
}

}  // namespace
}  // namespace h264
