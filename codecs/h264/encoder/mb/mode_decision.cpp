// The mode decision's set-up: settings, the candidate records, the per-slice selections.
#include "codecs/h264/encoder/mb/mode_decision.h"

#include <cstring>
#include <new>
#include <vector>

#include "codecs/h264/bitstream/param_sets.h"
#include "codecs/h264/bitstream/slice_header.h"
#include "codecs/h264/decode/header_wrappers.h"
#include "codecs/h264/decode/mb_types.h"
#include "codecs/h264/motion/fast_refinement.h"

namespace h264 {

// Holds each type from 1 to 21 once; direct (0) and 8x8 (22) get records of their own.
// InitModeDecision slices it by position, entries 0 to 2 for 16x16 and the next 18 for the
// two-partition shapes, so reordering must respect that boundary.
const uint8_t inter_b_mb_type_in_shape_order[21] = {1, 2,  3,  4,  6,  20, 8,  12, 10, 14, 16,
                                                    18, 5, 7, 21, 9, 13, 11, 15, 17, 19};

namespace {

constexpr int kErrParam = -50;
constexpr int kErrMemFull = -108;
constexpr int kBMbType8x8 = 22;

// What a record is built as.
struct RecordSpec {
    uint8_t mbClass;
    // Within the intra class, nonzero means 16x16, and 0 means 8x8 or 4x4 depending on the
    // transform flag.
    uint8_t mbType;
    uint8_t transform8x8;
    uint8_t intra16x16Mode;
};

// Releases what the pattern block holds before the block itself. The pointer is nulled so that a
// second call returns at once.
void DestroySearchPattern(ModeDecision* md) {
    if (!md->searchPattern) return;
    md->searchPattern->FreeSearchPattern();
    delete md->searchPattern;
    md->searchPattern = nullptr;
}

// Fills one slot of the record array. The contexts are pointed at the record's own parts, so a
// built record must stay where it is: a plain copy would still refer to the motion storage of the
// original.
void BuildRecord(MbMode* r, const RecordSpec& s, int direct8x8Inference, int chromaFormatIdc, uint16_t** sadStores) {
    r->header.mbClass = s.mbClass;
    r->header.mbTypeInClass = s.mbType;
    r->header.transformSize8x8 = s.transform8x8;
    // MbCompIntraCached rewrites the type in the header it works on, so the type as built is kept
    // separately.
    r->builtType = s.mbType;
    r->builtTransform8x8 = s.transform8x8;
    r->ctx.parts = r->parts;
    r->ctx.cabac.parts = r->parts;
    if (s.mbClass == kMbClassI) {
        r->predInfo.intra16x16PredMode = s.intra16x16Mode;
    } else {
        // Copies the pointer values as they stand now; a store assigned to the ModeDecision later
        // does not reach records already built.
        r->sadStore[0] = sadStores[0];
        r->sadStore[1] = sadStores[1];
    }
    SetPredInfo(s.mbClass == kMbClassI ? 0 : direct8x8Inference, chromaFormatIdc, &r->header, &r->predInfo);
}

}  // namespace

// Works in a fixed order: copy the settings, resolve conflicts between them, list the wanted
// records as specs, then allocate and build them in one block. The opening memset forgets anything
// md still owns, so a structure in use has to go through DestroyModeDecision first.
int InitModeDecision(ModeDecision* md, int /*widthInMbs*/, int /*heightInMbs*/, JVTLibCompParams* p) {
    if (!md || !p) return kErrParam;
    std::memset(static_cast<void*>(md), 0, sizeof *md);
    md->savedBitstream = &md->savedPosition;

    // The fast refinement's block, set up with its patterns for the methods that search with it.
    md->searchPattern = new (std::nothrow) moest::MoEstFastRefinementPerMb();
    if (!md->searchPattern) return kErrMemFull;
    md->meWindowParam = p->meWindowParam;
    // Methods 3 and 4 get 2, the others 1; only methods 4 and 5 go on to set up patterns with it.
    md->meCentreParam = p->motionSearchMethod == 3 || p->motionSearchMethod == 4 ? 2 : 1;
    if (p->motionSearchMethod == 4 || p->motionSearchMethod == 5) {
        if (md->searchPattern->AllocateAndSetUpSearchPattern(p->motionSearchMethod, md->meWindowParam,
                                                             md->meCentreParam) != 0) {
            DestroySearchPattern(md);
            return kErrMemFull;
        }
    }

    md->lambdaCap = p->lambdaCap;
    md->stillBias = p->stillBias;
    md->intraDecisionMethod = p->intraDecisionMethod;
    md->motionSearchMethod = p->motionSearchMethod;
    md->intra16x16Only = p->intra16x16Only;
    md->intra8x8Only = p->intra8x8Only;
    md->intra4x4Only = p->intra4x4Only;
    md->p16x16Only = p->p16x16Only;
    md->transform8x8Only = p->transform8x8Only;
    md->pSkipAllowed = p->pSkipAllowed;
    md->p8x8Allowed = p->p16x16Only ? 0 : 1;
    md->b16x16Only = p->b16x16Only;
    md->bSkipAllowed = p->bSkipAllowed;
    md->bDirectAllowed = p->bDirectAllowed;
    md->b8x8Allowed = !p->b16x16Only && p->b8x8Enable ? 1 : 0;
    // The 8x8 transform cannot span partitions smaller than 8x8, so enabling it rules out the
    // sub-8x8 splits, here for P and below for B.
    md->pNoSub8x8 = p->pNoSub8x8 || p->transform8x8 ? 1 : 0;
    md->bNoSub8x8 = p->bNoSub8x8 || p->transform8x8 ? 1 : 0;
    // Inputs 0, 1 and 2 become 4, 5 and 6; anything larger becomes 0, which excludes nothing.
    md->bExcludedPredMode = p->bExcludedPredMode <= 2 ? 4 + p->bExcludedPredMode : 0;
    md->pInterOnly = p->pInterOnly;
    md->bInterOnly = p->bInterOnly;
    md->intraOnlyDefault = p->intraOnlyDefault;
    md->skipNxNWhenFlat = p->skipNxNWhenFlat;
    md->intraSkipHeuristic = p->intraSkipHeuristic;
    md->sub8x8Strategy = p->sub8x8Strategy;
    md->earlySkipMode = p->earlySkipMode;
    md->dropLargeSkip = p->dropLargeSkip;
    // The sorted candidate list has 24 entries; more would be written past it.
    md->rdCandidateCount = p->rdCandidateCount > kRdCandidateSlots ? kRdCandidateSlots : p->rdCandidateCount;
    md->profileIdc = p->profileLevel.profileIdc;
    md->levelIdc = p->profileLevel.levelIdc;
    md->maxSubMbRectSize = p->maxSubMbRectSize;
    md->coarseMotion = 0;
    md->classFrame = nullptr;
    md->refreshMode = 0;
    md->refreshAddress = md->refreshHalf = md->refreshCount = 0;
    md->refreshList = nullptr;
    md->intraCostWeight = p->intraCostWeight;
    md->interCostWeight = p->interCostWeight;
    md->transform8x8 = p->transform8x8;

    // The restrictions exclude one another: if several are set, none of the intra conditions
    // further down would hold and no intra record would be built. 16x16 wins the conflict.
    if (md->intra16x16Only + md->intra8x8Only + md->intra4x4Only > 1) {
        md->intra16x16Only = 1;
        md->intra8x8Only = md->intra4x4Only = 0;
    }
    // The 8x8-transform records alone only where the parameter sets have the transform: the
    // profile and level's validation clears it below High profile, and the decision keeps to that.
    if (md->transform8x8Only && !md->transform8x8) md->transform8x8Only = 0;
    // Skip, direct and 16x16-only choices rest on records without the 8x8 transform, so they give
    // way to this setting.
    if (md->transform8x8Only) {
        md->pSkipAllowed = md->bSkipAllowed = md->bDirectAllowed = 0;
        md->p16x16Only = md->b16x16Only = 0;
    }
    // Intra 8x8 alone likewise (without the transform there would be no intra record at all).
    if (md->intra8x8Only && !md->transform8x8) md->intra8x8Only = 0;
    // Method 1 lifts the intra restrictions, so all the intra kinds the transform setting permits
    // are built.
    if (md->intraDecisionMethod == 1) md->intra16x16Only = md->intra8x8Only = md->intra4x4Only = 0;
    // After the memset these would be 0, which is a valid index, so a kind that is not built needs
    // the explicit marker.
    md->p8x8Index = md->b8x8Index = md->p8x8AllIndex = md->b8x8AllIndex = kNoModeIndex;
    md->pSkipIndex = md->bSkipIndex = md->bDirectIndex = kNoModeIndex;
    md->sliceSkipIndex = md->slice8x8Index = md->slice8x8AllIndex = kNoModeIndex;
    // Every inter trial goes back to the state saved at the start of the macroblock, so the
    // save is taken whatever the methods.
    md->trialCoding = 1;
    if (md->motionSearchMethod == 1) {
        md->p16x16Only = md->b16x16Only = 1;
        md->p8x8Allowed = md->b8x8Allowed = 0;
    }

    // The records, as specs first: the block's size depends on them.
    std::vector<RecordSpec> intra, pRecs, bRecs;
    // The order fixes the slots: without restrictions, 16x16 modes 0 to 3 take slots 0 to 3, then
    // comes 8x8 if the transform is on, then 4x4. That is at most six, the room reserved by
    // kIntraModeSlots.
    if (!md->intra4x4Only && !md->intra8x8Only)
        for (uint8_t m = 0; m < 4; ++m) intra.push_back({kMbClassI, 1, 0, m});
    if (md->transform8x8 && !md->intra4x4Only && !md->intra16x16Only) intra.push_back({kMbClassI, 0, 1, 0});
    if (!md->intra16x16Only && !md->intra8x8Only) intra.push_back({kMbClassI, 0, 0, 0});

    const bool t8Only = md->transform8x8Only != 0;
    const bool method1 = md->motionSearchMethod == 1;
    if (!md->intraOnlyDefault) {
        if (md->pSkipAllowed && !method1 && !t8Only) {
            // The index is the list size before the push, hence the position the record is about
            // to take. It counts from the start of the P records, not of the whole block.
            md->pSkipIndex = static_cast<int32_t>(pRecs.size());
            pRecs.push_back({kMbClassPSkip, 0, 0, 0});
        }
        // Skip is kept ahead of this point, so the searched records start at 1 when a skip record
        // exists and at 0 otherwise.
        md->pFirstSearchedIndex = static_cast<int32_t>(pRecs.size());
        if (!t8Only) pRecs.push_back({kMbClassP, 0, 0, 0});
        if (!md->p16x16Only) {
            if (!t8Only)
                for (uint8_t shape : {1, 2}) pRecs.push_back({kMbClassP, shape, 0, 0});
            if (md->transform8x8)
                for (uint8_t shape : {1, 2}) pRecs.push_back({kMbClassP, shape, 1, 0});
        }
        if (md->p8x8Allowed) {
            if (!t8Only) pRecs.push_back({kMbClassP, 3, 0, 0});
            if (md->transform8x8) pRecs.push_back({kMbClassP, 3, 1, 0});
            // Names the last 8x8 record, the one with the 8x8 transform if both exist. With skip,
            // all shapes and the transform enabled, the list runs skip 0, 16x16 1, 16x8 and 8x16
            // at 2 to 5, and 8x8 at 6 and 7, so the index is 7.
            if (!pRecs.empty() && pRecs.back().mbType == 3) md->p8x8Index = static_cast<int32_t>(pRecs.size()) - 1;
            // Strategy 4 adds a further 8x8 record under its own index. It requires sub-8x8
            // splits, which the transform setting switches off.
            if (md->sub8x8Strategy == 4 && !md->pNoSub8x8 && !t8Only && md->p8x8Index != kNoModeIndex) {
                md->p8x8AllIndex = static_cast<int32_t>(pRecs.size());
                pRecs.push_back({kMbClassP, 3, pRecs.back().transform8x8, 0});
            }
        }

        if (md->bDirectAllowed && !method1 && !t8Only) {
            md->bDirectIndex = static_cast<int32_t>(bRecs.size());
            // A direct macroblock may use the 8x8 transform only with direct 8x8 inference,
            // because its motion could otherwise vary inside an 8x8 block.
            bRecs.push_back({kMbClassB, 0, static_cast<uint8_t>(md->transform8x8 && p->direct8x8Inference ? 1 : 0), 0});
        }
        if (md->bSkipAllowed && !method1 && !t8Only) {
            md->bSkipIndex = static_cast<int32_t>(bRecs.size());
            bRecs.push_back({kMbClassBSkip, 0, md->transform8x8, 0});
        }
        md->bFirstSearchedIndex = static_cast<int32_t>(bRecs.size());
        // Appends a slice of the type table, first without and then with the 8x8 transform, so
        // each group doubles when both are wanted: types(0, 3) gives 6 records and types(3, 18)
        // gives 36.
        auto types = [&](int first, int count) {
            if (!t8Only)
                for (int k = first; k < first + count; ++k)
                    bRecs.push_back({kMbClassB, inter_b_mb_type_in_shape_order[k], 0, 0});
            if (md->transform8x8)
                for (int k = first; k < first + count; ++k)
                    bRecs.push_back({kMbClassB, inter_b_mb_type_in_shape_order[k], 1, 0});
        };
        types(0, 3);
        if (!md->b16x16Only) types(3, 18);
        if (md->b8x8Allowed) {
            if (!t8Only) bRecs.push_back({kMbClassB, kBMbType8x8, 0, 0});
            if (md->transform8x8) bRecs.push_back({kMbClassB, kBMbType8x8, 1, 0});
            // Same rule as for P. With direct, skip, all shapes and the transform enabled there
            // are 2 + 42 + 2 = 46 records, and this index is 45.
            if (!bRecs.empty() && bRecs.back().mbType == kBMbType8x8) md->b8x8Index = static_cast<int32_t>(bRecs.size()) - 1;
            if (md->sub8x8Strategy == 4 && !md->bNoSub8x8 && md->b8x8Index != kNoModeIndex) {
                md->b8x8AllIndex = static_cast<int32_t>(bRecs.size());
                bRecs.push_back({kMbClassB, kBMbType8x8, bRecs.back().transform8x8, 0});
            }
        }
    }

    md->intraCount = static_cast<int32_t>(intra.size());
    md->pCount = static_cast<int32_t>(pRecs.size());
    md->bCount = static_cast<int32_t>(bRecs.size());
    // The intra part takes its six slots however many are built, so the P records start at a fixed
    // offset. With 8 P and 46 B records the block holds 60.
    const int32_t count = kIntraModeSlots + md->pCount + md->bCount;
    // The parentheses value-initialise the records; BuildRecord sets only some of the fields and
    // leaves the rest as they are here.
    md->records = new (std::nothrow) MbMode[static_cast<size_t>(count)]();
    if (!md->records) {
        // A failed allocation also releases the search pattern and clears the counts, so the
        // caller has nothing to free.
        DestroySearchPattern(md);
        md->intraCount = md->pCount = md->bCount = 0;
        return kErrMemFull;
    }
    md->recordCount = count;
    md->intraModes = md->records;
    md->pModes = md->records + kIntraModeSlots;
    md->bModes = md->pModes + md->pCount;

    const int d = p->direct8x8Inference;
    // Chroma is left out where the sequence says 4:0:0, which it says in High profile only.
    const int chroma = p->monochrome == 1 && p->profileLevel.profileIdc >= 100 ? 0 : 1;
    // Only the built slots are visited; intra slots beyond the count stay value-initialised.
    for (size_t k = 0; k < intra.size(); ++k) BuildRecord(&md->intraModes[k], intra[k], d, chroma, md->sadStores);
    for (size_t k = 0; k < pRecs.size(); ++k) BuildRecord(&md->pModes[k], pRecs[k], d, chroma, md->sadStores);
    for (size_t k = 0; k < bRecs.size(); ++k) BuildRecord(&md->bModes[k], bRecs[k], d, chroma, md->sadStores);
    return 0;
}

// Needs the records from InitModeDecision, and must run before the macroblocks of each slice,
// since the slice selections and the records' prediction info come from its headers.
void SetModeDecision_PerSlice(unsigned skipOnly, unsigned intraOnly, const PicParamSet* pps, const SliceHeader* sh,
                              ModeDecision* md) {
    for (int32_t k = 0; k < md->recordCount; ++k) {
        MbMode& r = md->records[k];
        SetMbPredInfo_PerSlice(pps, sh, &r.predInfo);
        r.header.chromaQpOffset = static_cast<int8_t>(pps->chroma_qp_index_offset);
    }
    md->constrainedIntraPred = pps->constrained_intra_pred_flag ? 1 : 0;
    // H.264 slice types 5 to 9 repeat 0 to 4, so the remainder is 1 for both B values, 1 and 6.
    // All other slice types take the P selections.
    if (sh->slice_type % 5 == 1) {
        md->sliceSkipIndex = md->bSkipIndex;
        md->slice8x8Index = md->b8x8Index;
        md->slice8x8AllIndex = md->b8x8AllIndex;
        md->sliceFirstSearchedIndex = md->bFirstSearchedIndex;
        md->slice8x8Allowed = md->b8x8Allowed;
    } else {
        md->sliceSkipIndex = md->pSkipIndex;
        md->slice8x8Index = md->p8x8Index;
        md->slice8x8AllIndex = md->p8x8AllIndex;
        md->sliceFirstSearchedIndex = md->pFirstSearchedIndex;
        md->slice8x8Allowed = md->p8x8Allowed;
    }
    md->skipOnlySlice = skipOnly ? 1 : 0;
    // The setting can force intra-only coding, but a slice cannot switch it off again.
    md->intraOnly = intraOnly || md->intraOnlyDefault ? 1 : 0;
}

void DestroyModeDecision(ModeDecision* md) {
    if (!md) return;
    DestroySearchPattern(md);
    // The intra, P and B pointers lie inside this one block, so only records is deleted and the
    // others are just cleared. Zeroing recordCount leaves the per-slice loop with nothing to
    // visit.
    delete[] md->records;
    md->records = md->intraModes = md->pModes = md->bModes = md->chosenMode = nullptr;
    md->recordCount = 0;
}

// Hands over pointers into the record, not copies, for the luma trial and the saved
// reconstruction. MbCompIntraCached and MbCompInterCopyFromSavedReconstructedPixels read them
// through the macroblock, so the record must outlive that use, and switching candidates means
// calling this again.
void UseMode(MbMode* r, MacroBlock* mb) {
    MacroBlockSetInAndOut(&r->header, &r->predInfo, &r->ctx, &r->residualCoeff, mb);
    mb->modeLambda = r->lambda;
    mb->chosenLuma = &r->luma;
    mb->chromaPossibility = r->chromaPoss;
    mb->sadStore[0] = r->sadStore[0];
    mb->sadStore[1] = r->sadStore[1];
    mb->savedReconLuma = r->reconLuma;
    mb->savedReconChroma = r->reconChroma;
    mb->header->transformSize8x8 = r->header.transformSize8x8;
}

}  // namespace h264
