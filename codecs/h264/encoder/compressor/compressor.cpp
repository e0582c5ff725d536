// The compressor instance: construction with the parameter sets, the slice contexts and the
// slice-job table, and disposal.
#include "codecs/h264/encoder/compressor/compressor.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "codecs/h264/bitstream/vui.h"
#include "codecs/h264/decode/encoder_buffers.h"
#include "codecs/h264/decode/frame_mv_cache.h"
#include "codecs/h264/decode/header_wrappers.h"
#include "codecs/h264/decode/memory.h"
#include "codecs/h264/decode/picture_output.h"
#include "codecs/h264/encoder/analysis/flatness.h"
#include "codecs/h264/encoder/buffer/cpb.h"
#include "codecs/h264/encoder/ratecontrol/rate_control1.h"
#include "codecs/h264/encoder/ratecontrol/rate_control2.h"
#include "codecs/h264/encoder/ratecontrol/singlepass.h"
#include "codecs/h264/encoder/slice/encode_slice.h"
#include "codecs/h264/inter/loop_filter.h"
#include "codecs/h264/motion/frame_analysis.h"

namespace h264 {

namespace {

constexpr int kErrParam = -50;
constexpr int kErrMemFull = -108;
constexpr size_t kCabacStateBytes = 3700;
static_assert(sizeof(CABACCompInfo) <= kCabacStateBytes, "the CABAC coder's room");

template <typename T>
T* NewCleared(size_t count) {
    T* p = static_cast<T*>(::operator new(sizeof(T) * count, std::nothrow));
    if (p != nullptr) std::memset(static_cast<void*>(p), 0, sizeof(T) * count);
    return p;
}
void FreeCleared(void* p) {
    ::operator delete(p);
}

int InstanceSliceCompNew(InstanceSliceComp* ctx, InstanceCompStruct* c, JVTLibCompParams* params) {
    ctx->rowBuffer = NewCleared<uint8_t>(static_cast<size_t>(c->widthInMbs + 1) * 384);
    if (ctx->rowBuffer == nullptr) return kErrMemFull;
    if (c->pps.entropy_coding_mode_flag != 0) {
        ctx->cabac = static_cast<CABACCompInfo*>(static_cast<void*>(NewCleared<uint8_t>(kCabacStateBytes)));
        if (ctx->cabac == nullptr) return kErrMemFull;
    }
    return InitModeDecision(&ctx->modeDecision, c->widthInMbs, c->heightInMbs, params);
}

void InstanceSliceCompDispose(InstanceSliceComp* ctx) {
    FreeCleared(ctx->rowBuffer);
    ctx->rowBuffer = nullptr;
    FreeCleared(ctx->cabac);
    ctx->cabac = nullptr;
    DestroyModeDecision(&ctx->modeDecision);
}

}  // namespace

uint32_t SliceBufferSize(int32_t mbCount) {
    const uint64_t bytes = static_cast<uint64_t>(std::max(mbCount, 1)) * (kMaxMbBits / 8) + kSliceBufferSlack;
    return static_cast<uint32_t>(std::min<uint64_t>(bytes, 0x7FFFFFFFu));
}

uint32_t MaxDpbFramesForLevel(uint32_t levelIdc, uint32_t constraintSet3, uint32_t widthInMbs,
                              uint32_t heightInMapUnits, uint32_t frameMbsOnly) {
    // Level 1b (11 with constraint_set3_flag, or 9) comes before level 1.1 in the table.
    int index = -1;
    if (levelIdc == 9 || (levelIdc == 11 && constraintSet3 != 0)) {
        index = 1;
    } else if (levelIdc == 11) {
        index = 2;
    } else {
        for (int k = 0; k < kLevelCount && index < 0; ++k)
            if (levelID[k] == levelIdc) index = k;
    }
    if (index < 0) return 16;
    const uint64_t frameMbs = static_cast<uint64_t>(widthInMbs) * heightInMapUnits * (frameMbsOnly ? 1 : 2);
    if (frameMbs == 0) return 16;
    const uint64_t frames = static_cast<uint64_t>(MaxDPB[index] * 1024.0) / (frameMbs * 384);
    return static_cast<uint32_t>(std::clamp<uint64_t>(frames, 1, 16));
}

// ---- Slice contexts ------------------------------------------------------------------

int InstanceCompStruct::SharedSliceThreads::New(int32_t n, InstanceCompStruct* c, JVTLibCompParams* params) {
    count = n;
    mutex = MutexNew();
    inUse = NewCleared<uint32_t>(static_cast<size_t>(n) + 1);
    contexts = NewCleared<InstanceSliceComp>(static_cast<size_t>(n));
    if (mutex == nullptr || inUse == nullptr || contexts == nullptr) return kErrMemFull;
    int status = 0;
    for (int32_t k = 0; k < n; ++k) {
        status = InstanceSliceCompNew(&contexts[k], c, params);
        if (status != 0) return status;
    }
    return status;
}

InstanceSliceComp* InstanceCompStruct::SharedSliceThreads::GetUnusedInstance(int32_t* indexOut) {
    MutexLock(mutex);
    int32_t k = 0;
    while (k < count && inUse[k] != 0) ++k;
    if (k == count) {
        MutexUnlock(mutex);
        return nullptr;
    }
    inUse[k] = 1;
    MutexUnlock(mutex);
    *indexOut = k;
    return &contexts[k];
}

void InstanceCompStruct::SharedSliceThreads::ReleaseInstance(int32_t index) {
    MutexLock(mutex);
    inUse[index] = 0;
    MutexUnlock(mutex);
}

void InstanceCompStruct::SharedSliceThreads::Dispose(InstanceCompStruct* /*compressor*/) {
    if (contexts != nullptr)
        for (int32_t k = 0; k < count; ++k) InstanceSliceCompDispose(&contexts[k]);
    FreeCleared(contexts);
    FreeCleared(inUse);
    if (mutex != nullptr) MutexDispose(mutex);
    contexts = nullptr;
    inUse = nullptr;
    mutex = nullptr;
    count = 0;
}

// ---- Slice jobs ----------------------------------------------------------------------

void InstanceCompStruct::CachedSliceJobs::New() {
    capacity = 0;
    table = nullptr;
    records = nullptr;
}

void InstanceCompStruct::CachedSliceJobs::Dispose() {
    if (records != nullptr)
        for (int32_t k = 0; k < capacity; ++k) FreeCleared(records[k].buffer);
    FreeCleared(table);
    FreeCleared(records);
    New();
}

int InstanceCompStruct::CachedSliceJobs::Generate(InstanceCompStruct* c, int32_t n, int uneven, int alphaFlag) {
    if (n < 1) n = 1;
    bool allocated = false;
    if (capacity < n) {
        Dispose();
        table = NewCleared<ThreadedBatchJob>(static_cast<size_t>(n));
        records = NewCleared<SliceJob>(static_cast<size_t>(n));
        if (table == nullptr || records == nullptr) {
            FreeCleared(table);
            FreeCleared(records);
            New();
            return kErrMemFull;
        }
        capacity = n;
        for (int32_t k = 0; k < n; ++k) {
            records[k].compressor = c;
            records[k].sliceIndex = k;
            table[k] = {EncodeSlice, &records[k]};
        }
        allocated = true;
    }
    // Every call's: the records outlive the picture they were made for.
    for (int32_t k = 0; k < n; ++k) records[k].alpha = static_cast<uint8_t>(alphaFlag != 0);
    const int64_t m = static_cast<int64_t>(c->widthInMbs) * c->heightInMbs;
    auto place = [&](int32_t k, int64_t first, int64_t next) {
        records[k].firstMb = static_cast<int32_t>(first);
        records[k].mbCount = static_cast<int32_t>(next - first);
    };
    if (n >= 6 && uneven) {
        const int64_t a = m * 80 / 100;
        for (int32_t k = 0; k < 4; ++k) place(k, k * a / 4, (k + 1) * a / 4);
        const int64_t rest = m - a;
        for (int32_t j = 0; j < n - 4; ++j) place(4 + j, a + j * rest / (n - 4), a + (j + 1) * rest / (n - 4));
    } else {
        for (int32_t k = 0; k < n; ++k) place(k, k * m / n, (k + 1) * m / n);
    }
    // Each slice's bit buffer holds the standard's bound for its macroblocks.
    for (int32_t k = 0; k < n; ++k) {
        SliceJob& r = records[k];
        const uint32_t need = SliceBufferSize(r.mbCount);
        if (r.buffer == nullptr || r.bufferSize < need) {
            FreeCleared(r.buffer);
            r.buffer = NewCleared<uint8_t>(need);
            r.bufferSize = r.buffer != nullptr ? need : 0;
            if (r.buffer == nullptr) return kErrMemFull;
        }
    }
    if (allocated && c->intraRefreshMode == 2) {
        if (c->refreshPositionCount < static_cast<uint32_t>(n)) {
            uint32_t* grown = NewCleared<uint32_t>(static_cast<size_t>(n));
            if (grown == nullptr) return kErrMemFull;
            FreeCleared(c->refreshPositions);
            c->refreshPositions = grown;
            c->refreshPositionCount = static_cast<uint32_t>(n);
        }
        for (int32_t k = 0; k < n; ++k) c->refreshPositions[k] = static_cast<uint32_t>(records[k].firstMb);
    }
    return 0;
}

// ---- Substreams ----------------------------------------------------------------------

bool SubstreamTileFor(uint32_t paddedWidth, uint32_t paddedHeight, uint32_t* tileWidth, uint32_t* tileHeight) {
    static constexpr uint32_t kTiles[6][2] = {{80, 64}, {160, 128}, {176, 144}, {320, 240}, {352, 288}, {640, 480}};
    for (const auto& t : kTiles)
        if (paddedWidth == t[0])
            for (uint32_t n = 2; n <= 4; ++n)
                if (paddedHeight == n * t[1]) {
                    *tileWidth = t[0];
                    *tileHeight = t[1];
                    return true;
                }
    return false;
}

void SetSubstreamListAFlags(InstanceCompStruct* c) {
    for (uint32_t& f : c->substreamListA) f = 0;
    const InstanceCompStruct::SliceList& a = c->sliceLists[0];
    if (!c->substreamLayout || !c->substreamMode || !a.enable || a.count == 0) return;
    // Each substream holds an equal share of the slices (one at least), of equal lengths.
    const uint32_t count = std::min<uint32_t>(c->substreamCount, 4);
    const uint32_t slices = std::max<uint32_t>(c->sliceCount / count, 1);
    const uint32_t entries = std::min<uint32_t>(a.count, 8);
    for (uint32_t k = 0; k < count; ++k)
        for (uint32_t j = 0; j < slices; ++j) {
            const uint32_t lo = k * c->substreamMbs + j * c->substreamMbs / slices;
            const uint32_t hi = k * c->substreamMbs + (j + 1) * c->substreamMbs / slices;
            bool named = false;
            for (uint32_t e = 0; e < entries && !named; ++e) named = a.firstMb[e] >= lo && a.firstMb[e] < hi;
            if (!named) c->substreamListA[k] = 1;
        }
}

// ---- The rate controllers ------------------------------------------------------------

namespace {

// The controller rateControlMode chooses, when a bit rate and a frame rate are given: 32
// version 2 and 2 the single-pass one, each with its buffer model (configured with a
// bufferDuration: its rate maxBitRate or bitRate, its size that many seconds of it, filled
// to 60 % at the start with partialInitialFill, kept 60 % clear at the end with
// keepEndMargin), which becomes the one in use; any other mode is version 1's flags word,
// its controller made when bit 0 is set. 0 or -108.
int NewRateController(InstanceCompStruct* c, int32_t paddedWidth, int32_t paddedHeight) {
    JVTLibCompParams* p = &c->params;
    const uint8_t mode = p->rateControlMode;
    if ((mode & 0x23) == 0 || p->bitRate == 0 || !(p->frameRate > 1e-7f)) return 0;
    if (p->fixedPeriods == 0 && p->adaptiveRateControl != 0) {
        // Automatic periods from their lengths in seconds; the controller's group of pictures
        // no longer than the shorter period.
        const double fields = p->fieldCoding ? 2.0 : 1.0;
        auto period = [&](uint32_t* at, float seconds) {
            if (*at != 0 && *at != kAutomaticPeriod) return;
            const double v = fields * static_cast<double>(seconds) * static_cast<double>(p->frameRate);
            *at = v > 0 ? static_cast<uint32_t>(std::min(v, 2147483647.0)) : 0;
        };
        period(&p->idrFramePeriod, p->idrFramePeriodSeconds);
        period(&p->iFramePeriod, p->iFramePeriodSeconds);
        const uint32_t shorter = p->iFramePeriod == 0 ? p->idrFramePeriod : std::min(p->idrFramePeriod, p->iFramePeriod);
        // A period of 0 (none) leaves the group as it is: the controller divides by it.
        if (shorter > 0 && p->rcGopLength > shorter) p->rcGopLength = shorter;
    }
    RateControlParams2 rp;
    rp.fixedPeriods = p->fixedPeriods;
    rp.lowDelayIntraMode = p->lowDelayIntraMode;
    rp.rcGopLength = static_cast<int32_t>(std::min<uint32_t>(std::max<uint32_t>(p->rcGopLength, 1), 0x7FFFFFFF));
    rp.numBPictures = p->numBPictures;
    rp.frameRate = p->frameRate;
    rp.bitRate = static_cast<int32_t>(std::min<uint32_t>(p->bitRate, 0x7FFFFFFF));
    rp.adaptiveRateControl = p->adaptiveRateControl;
    rp.rqRegression = p->rqRegression;
    rp.limitQpJumps = p->limitQpJumps;
    const int32_t budgetFrames = static_cast<int32_t>(std::min<uint32_t>(p->intraBudgetFrames, 0x7FFFFFFF));
    if (mode == 32 || mode == 2) {
        c->rcCpb = new (std::nothrow) CPB();
        if (c->rcCpb == nullptr) return kErrMemFull;
        if (p->bufferDuration > 0) {
            const uint32_t rate = p->maxBitRate != 0 ? p->maxBitRate : p->bitRate;
            const double bits = p->bufferDuration * rate + 0.5;
            const uint32_t size = bits < 4294967295.0 ? static_cast<uint32_t>(bits) : 0xFFFFFFFFu;
            if (c->rcCpb->New(rate, size, p->cpbFlag == 1 ? 1 : 0, p->frameRate, 0, static_cast<int32_t>(p->cpbParam),
                              std::min<uint32_t>(p->numDataRateLimits, kCpbMaxLeakageRates)) != kErrNone)
                return kErrMemFull;
            // The start's fill and the end's margin, in the ticks the buffer takes to fill.
            CPB& b = *c->rcCpb;
            const double fill = std::clamp(p->partialInitialFill ? 0.6 : 1.0, 0.05, 1.0);
            const double margin = std::clamp(p->keepEndMargin ? 0.6 : 0.0, 0.0, 0.95);
            const double ticks = static_cast<double>(b.bufferTicks);
            const double lower = std::min(fill * ticks + 0.5, 2147483647.0);
            b.initialRemovalDelay = static_cast<int32_t>(lower);
            b.initialRemovalDelayOffset = static_cast<int32_t>(std::min(ticks - b.initialRemovalDelay, 2147483647.0));
            b.trailingMarginThreshold = static_cast<int32_t>(std::min(margin * ticks, 2147483647.0));
        }
        c->cpbInUse = c->rcCpb;
        if (mode == 32) {
            c->rcVersion2 = 32;
            c->rc2 = new (std::nothrow) RateControllerInfo2{};
            if (c->rc2 == nullptr) return kErrMemFull;
            RateControllerInfo2& r = *c->rc2;
            RateControllerInfoInit2(&r);
            InitInputImgPars2(&c->sps, &c->pps, paddedWidth, paddedHeight, rp, &r.input, &r.image);
            InitRate2(&r.input, &r.image, &r.rate, budgetFrames, p->intraQpRatio);
            InitRcGlobal2(&r.global);
        } else {
            c->rcSinglePass = 2;
            c->rcSingle = new (std::nothrow) SinglepassRatecontroller();
            if (c->rcSingle == nullptr) return kErrMemFull;
            SinglepassRcParams sp;
            sp.bitRate = p->bitRate;
            sp.frameRate = p->frameRate;
            sp.frameLimit = p->frameLimit != 0 ? p->frameLimit : 2147483647;
            sp.fixedPeriods = p->fixedPeriods;
            c->rcSingle->Initialize(static_cast<uint32_t>(paddedWidth), static_cast<uint32_t>(paddedHeight), sp);
        }
    } else {
        c->rcFlags = mode;
        if (mode & 1) {
            c->rc1 = new (std::nothrow) RateControllerInfo{};
            if (c->rc1 == nullptr) return kErrMemFull;
            RateControllerInfo& r = *c->rc1;
            RateControllerInfoInit(&r);
            InitInputImgPars(&c->sps, &c->pps, paddedWidth, paddedHeight, rp, &r.input, &r.image);
            InitRate(&r.input, &r.image, &r.rate, budgetFrames, p->intraQpRatio);
            InitRcGlobal(&r.global);
        }
    }
    c->rcQpLimit = p->rcQpLimit == 1 ? 1 : 0;
    c->rcSpentBits = 0;
    c->rcAllowedBits = 0;
    // The picture's bit budget, which the mode decision compares the bits spent with.
    if (p->frameBudgetFactor != 0)
        c->bitBudget = static_cast<int64_t>(static_cast<double>(p->bitRate) / p->frameRate * p->frameBudgetFactor);
    return 0;
}

}  // namespace

// ---- The instance --------------------------------------------------------------------

int CompNew(const JVTLibCompParams* params, InstanceCompStruct** out, int32_t workerCount) {
    if (out == nullptr || params == nullptr) return kErrParam;
    *out = nullptr;
    SetupCachelineParameters();
    SetupSkStatics();
    // What the slice job cannot code is refused before anything is built.
    if (params->numHierarchyLevels > 4 || params->width <= 0 || params->codedHeight == 0) return kErrParam;
    InstanceCompStruct* c = NewCleared<InstanceCompStruct>(1);
    if (c == nullptr) return kErrMemFull;
    c->params = *params;
    JVTLibCompParams* p = &c->params;
    const int32_t paddedWidth = (p->width + 15) & ~15;
    const int32_t paddedHeight = (static_cast<int32_t>(p->codedHeight) + 15) & ~15;
    c->widthInMbs = paddedWidth / 16;
    c->heightInMbs = paddedHeight / 16;

    c->reencode = p->reencode;
    c->cpbCheck = p->lastPassIntraToInter;
    if (c->cpbCheck) c->reencode = 1;
    c->decodeComplexity = p->maskingOption != 0 ? 1 : 0;
    c->decodeComplexityTarget = p->decodeComplexityTarget;
    c->decodeTiming = nullptr;
    if (c->decodeComplexity) c->reencode = 1;
    c->intraRefreshMode = p->intraRefreshMode;
    c->sliceCount = std::max<uint32_t>(p->sliceCount, 1);
    c->skipDeblockNonRef = p->skipDeblockNonRef;
    c->defaultDirectSpatial = p->directSpatial == 1 ? 1 : 0;
    c->deblockQpThreshold = p->deblockQpThreshold;
    c->searchRange = std::min<uint32_t>(p->precompSearchRange, 2047);
    c->sliceLists[0].enable = p->sliceListAEnable;
    c->sliceLists[1].enable = p->sliceListBEnable;
    c->sliceLists[2].enable = p->sliceListCEnable;
    c->analysedFrame = nullptr;
    c->deblockMode = p->deblockMode;
    c->deblockAlpha = p->deblockAlphaOffset;
    c->deblockBeta = p->deblockBetaOffset;
    c->unevenSlices = static_cast<uint8_t>(p->unevenSlices & 0xFF);
    c->frameLimit = p->frameLimit;
    c->substreamLayout = p->usageScenario == 1 ? 1 : 0;
    c->substreamCount = 1;
    if (c->substreamLayout &&
        SubstreamTileFor(static_cast<uint32_t>(paddedWidth), static_cast<uint32_t>(paddedHeight), &c->tileWidth,
                         &c->tileHeight)) {
        c->substreamMode = 1;
        c->substreamMbs = (c->tileWidth / 16) * (c->tileHeight / 16);
        c->substreamCount = static_cast<uint32_t>(paddedWidth) * static_cast<uint32_t>(paddedHeight) /
                            (c->tileWidth * c->tileHeight);
    }

    // Sequence parameter set.
    SeqParamSet& s = c->sps;
    s.profile_idc = p->profileLevel.profileIdc != 0 ? p->profileLevel.profileIdc : 77;
    s.level_idc = p->profileLevel.levelIdc != 0 ? p->profileLevel.levelIdc : 32;
    s.constraint_set1_flag = 1;
    s.constraint_set3_flag = p->profileLevel.constraintSet3Flag;
    s.chroma_format_idc = p->monochrome == 1 && s.profile_idc >= 100 ? 0 : 1;
    s.log2_max_frame_num_minus4 = 1;
    s.MaxFrameNum = 32;
    s.pic_order_cnt_type = 0;
    s.log2_max_pic_order_cnt_lsb_minus4 = 3;
    s.MaxPicOrderCntLsb = 128;
    s.num_ref_frames = 2;
    s.pic_width_in_mbs_minus1 = static_cast<uint32_t>(c->widthInMbs - 1);
    s.pic_height_in_map_units_minus1 = static_cast<uint32_t>(c->heightInMbs - 1);
    // Field coding: every picture is one field of codedHeight lines (the map units are the
    // field's macroblock rows), never a macroblock-adaptive frame.
    const bool fields = p->fieldCoding != 0;
    s.frame_mbs_only_flag = fields ? 0 : 1;
    s.mb_adaptive_frame_field_flag = 0;
    if (!p->cropEnable) p->cropLeft = p->cropRight = p->cropTop = p->cropBottom = 0;
    s.frame_cropping_flag = p->cropEnable || paddedWidth != p->width || paddedHeight != p->codedHeight ? 1 : 0;
    if (s.frame_cropping_flag) {
        // The padding in crop units: two samples across and two frame lines down for 4:2:0
        // (four with fields, whose padding lines are two frame lines each, so halved again as
        // a frame's), one sample and one frame line (two with fields) for 4:0:0, which the
        // halves of 4:2:0 would crop by half only.
        const int32_t unit = s.chroma_format_idc == 0 ? 1 : 2;
        s.frame_crop_left_offset = static_cast<uint32_t>(p->cropLeft);
        s.frame_crop_right_offset = static_cast<uint32_t>(p->cropRight + (paddedWidth - p->width) / unit);
        s.frame_crop_top_offset = static_cast<uint32_t>(p->cropTop);
        s.frame_crop_bottom_offset = static_cast<uint32_t>(p->cropBottom + (paddedHeight - p->codedHeight) / unit);
    }
    if (p->numHierarchyLevels != 0) {
        s.num_ref_frames = p->numHierarchyLevels;
        if (p->nonRefPictureKind != 0 && s.num_ref_frames > 1) --s.num_ref_frames;
    }
    // The standard asks for the 8x8 inference wherever fields may be coded; the mode decision
    // then predicts direct blocks by it too.
    if (fields) p->direct8x8Inference = 1;
    s.direct_8x8_inference_flag = p->direct8x8Inference;
    // The active count and num_ref_frames stay within the standard's 16 and the level's DPB;
    // with fields the active count counts fields, two a frame.
    const uint32_t dpbFrames = MaxDpbFramesForLevel(s.level_idc, s.constraint_set3_flag, c->widthInMbs,
                                                    c->heightInMbs, s.frame_mbs_only_flag);
    p->activeRefCount = static_cast<uint8_t>(std::clamp<uint32_t>(p->activeRefCount, 1, fields ? std::min<uint32_t>(2 * dpbFrames, 32) : dpbFrames));
    s.num_ref_frames = std::max<uint32_t>(s.num_ref_frames, fields ? (p->activeRefCount + 1u) / 2 : p->activeRefCount);
    if (p->activeRefCount >= 2 && p->directSpatial == 0 && p->numBFrames != 0) ++s.num_ref_frames;
    s.num_ref_frames = std::min(s.num_ref_frames, dpbFrames);
    if (p->hrdEnable) {
        // The VUI with the picture's aspect ratio, signal type and colour description, chroma
        // sited per type 2, and one NAL HRD schedule.
        VUIParamSet& v = s.vui;
        s.vui_parameters_present_flag = 1;
        v.aspect_ratio_info_present_flag = 1;
        v.aspect_ratio_idc = p->aspectRatioIdc;
        v.sar_width = p->sarWidth;
        v.sar_height = p->sarHeight;
        v.video_signal_type_present_flag = 1;
        v.video_format = p->videoFormat;
        v.video_full_range_flag = p->videoFullRange;
        v.colour_description_present_flag = 1;
        v.colour_primaries = p->colourPrimaries;
        v.transfer_characteristics = p->transferCharacteristics;
        v.matrix_coefficients = p->matrixCoefficients;
        v.chroma_loc_info_present_flag = 1;
        v.chroma_sample_loc_type_top_field = v.chroma_sample_loc_type_bottom_field = 2;
        v.nal_hrd_parameters_present_flag = 1;
        v.cpb_cnt_minus1 = 0;
        v.bit_rate_scale = p->hrdBitRateScale;
        v.cpb_size_scale = p->hrdCpbSizeScale;
        v.bit_rate_value_minus1[0] = p->hrdBitRateValueMinus1;
        v.cpb_size_value_minus1[0] = p->hrdCpbSizeValueMinus1;
        v.initial_cpb_removal_delay_length_minus1 = v.cpb_removal_delay_length_minus1 = 23;
        v.dpb_output_delay_length_minus1 = 23;
        v.time_offset_length = 24;
    } else if (p->colourPrimaries != 2 || p->transferCharacteristics != 2 || p->matrixCoefficients != 2 ||
               p->videoFullRange != 0) {
        // Colour fields that say something (2 is unspecified in each) reach decoders in the VUI's
        // signal type, so that they convert the pictures as they were made.
        VUIParamSet& v = s.vui;
        s.vui_parameters_present_flag = 1;
        v.video_signal_type_present_flag = 1;
        v.video_format = p->videoFormat;
        v.video_full_range_flag = p->videoFullRange != 0 ? 1 : 0;
        v.colour_description_present_flag = 1;
        v.colour_primaries = p->colourPrimaries;
        v.transfer_characteristics = p->transferCharacteristics;
        v.matrix_coefficients = p->matrixCoefficients;
    }
    if (p->numBFrames != 0 || p->numHierarchyLevels != 0) {
        // B pictures come out after pictures decoded later: the VUI tells decoders how many
        // (a B picture waits for one reference; in a hierarchy of n levels for n - 1), so
        // that they need not guess it from the first pictures.
        VUIParamSet& v = s.vui;
        s.vui_parameters_present_flag = 1;
        v.bitstream_restriction_flag = 1;
        v.motion_vectors_over_pic_boundaries_flag = 1;
        v.max_bytes_per_pic_denom = 0;
        v.max_bits_per_mb_denom = 0;
        v.log2_max_mv_length_horizontal = 16;
        v.log2_max_mv_length_vertical = 16;
        v.num_reorder_frames = p->numHierarchyLevels > 1 ? p->numHierarchyLevels - 1u : 1u;
        v.max_dec_frame_buffering = std::min(std::max(s.num_ref_frames, v.num_reorder_frames), dpbFrames);
        v.num_reorder_frames = std::min(v.num_reorder_frames, v.max_dec_frame_buffering);
    }
    // The scaling matrix asked for: the standard's default lists, the 4x4 ones written out and
    // the 8x8 ones by the fall-back rule; every macroblock is quantised with them. Profiles
    // below High carry no matrix.
    s.seq_scaling_matrix_present_flag = p->scalingMatrix && IsHighProfile(s.profile_idc) ? 1 : 0;
    if (s.seq_scaling_matrix_present_flag)
        for (int i = 0; i < 6; ++i) {
            s.seq_scaling_list_present_flag[i] = 1;
            std::memcpy(s.ScalingList4x4[i], i < 3 ? Default_4x4_Intra : Default_4x4_Inter, 16);
        }
    s.picSizeInMapUnitsMinus1 = static_cast<uint32_t>(c->widthInMbs * c->heightInMbs - 1);

    // Picture parameter set.
    PicParamSet& q = c->pps;
    q.entropy_coding_mode_flag = p->cabac ? 1 : 0;
    q.pic_order_present_flag = 1;
    q.pic_init_qp_minus26 = 2;
    q.chroma_qp_index_offset = std::clamp<int32_t>(p->chromaQpIndexOffset, -12, 12);
    q.second_chroma_qp_index_offset = static_cast<int8_t>(q.chroma_qp_index_offset);
    // Every mode but 0 writes disable_deblocking_filter_idc (mode 2 and 4 too, and any mode
    // the QP threshold turns off), which the picture parameter set must then announce.
    q.deblocking_filter_control_present_flag = p->deblockMode != 0 || c->substreamMode ? 1 : 0;
    q.constrained_intra_pred_flag = p->intraRefreshMode != 0 ? 1 : 0;
    q.transform_8x8_mode_flag = p->transform8x8 ? 1 : 0;
    q.num_ref_idx_l0_active_minus1 =
        std::min<uint32_t>(p->activeRefCount - 1u, (fields ? 2 * s.num_ref_frames : s.num_ref_frames) - 1u);
    q.num_ref_idx_l1_active_minus1 = q.num_ref_idx_l0_active_minus1;
    q.pic_size_in_map_units_minus1 = s.picSizeInMapUnitsMinus1;

    for (int k = 0; k < 3; ++k) c->fixedQp[k] = std::clamp<int32_t>(p->pictureQp[k + 1], 0, 51);
    c->fasterSP = 0;
    c->perMbQp = p->mbQpAdjust;
    c->lastQp[0] = c->lastQp[1] = c->lastQp[2] = 99;
    c->bitBudget = -1;

    int status = kErrMemFull;
    const size_t mbs = static_cast<size_t>(c->widthInMbs) * static_cast<size_t>(c->heightInMbs);
    c->mbContexts = NewCleared<MacroBlockContext>(mbs);
    c->mbParts = NewCleared<BiPartSrcDescriptor>(mbs * 16);
    if (workerCount < 1) workerCount = 1;
    c->loopFilter = NewCleared<LoopFilterInfo>(1);
    if (c->mbContexts != nullptr && c->mbParts != nullptr && c->loopFilter != nullptr &&
        LoopFilter_Construct(c->loopFilter, static_cast<uint32_t>(c->widthInMbs),
                             static_cast<uint32_t>(c->heightInMbs)) == 0) {
        c->pool = ThreadedBatchNew(workerCount);
        if (c->pool != nullptr) status = c->sliceThreads.New(workerCount, c, p);
    }
    // The picture buffers: (the pipeline depth, or the worker count) + 2 B pictures a B frame
    // + the references + the look-ahead and history pictures.
    if (status == 0) {
        c->buffers = new (std::nothrow) BufMgtPerPic();
        c->descriptors = DescriptorAllocator::New();
        status = c->buffers != nullptr && c->descriptors != nullptr ? BufMgtCompInit(&c->sps, p->numBFrames, c->buffers)
                                                                     : kErrMemFull;
    }
    if (status == 0) {
        const uint32_t depth = p->precompPipeDepth != 0 ? p->precompPipeDepth : static_cast<uint32_t>(workerCount);
        // A picture of each is a field with field coding: two a frame.
        const uint32_t frames = std::min<uint32_t>((fields ? 2u : 1u) * (depth + 2u * p->numBFrames + c->sps.num_ref_frames +
                                                                          p->lookAheadFrames + p->historyFrames),
                                                   FreeFrameList::kMaxFrames);
        status = c->freeFrames.New(frames, paddedWidth, paddedHeight, 0, static_cast<uint32_t>(workerCount), 1,
                                   c->descriptors);
        if (status == 1) status = kErrMemFull;
    }
    // The statistics measure against a copy of the source; a picture whose filtering is
    // skipped is measured on a filtered copy.
    c->statistics = p->statistics;
    if (status == 0 && (c->statistics || c->reencode))
        status = NewFrame(&c->spare, paddedWidth, paddedHeight, 1, 1, c->descriptors);
    if (status == 0 && c->statistics && c->skipDeblockNonRef)
        status = NewFrame(&c->deblockCopy, paddedWidth, paddedHeight, 1, 1, c->descriptors);
    if (c->spare != nullptr) c->spare->referenceFlag = 0;
    // The fast intra decision's class pre-filter reads the classes of the 8x8-variance
    // classification, made for each picture with intra method 1.
    if (status == 0 && p->intraDecisionMethod == 1) {
        c->classFrame = allocMacroBlockClassFrame(static_cast<uint32_t>(c->widthInMbs), static_cast<uint32_t>(c->heightInMbs));
        if (c->classFrame == nullptr) status = kErrMemFull;
    }
    c->frameBudgetFactor = p->frameBudgetFactor;
    if (status == 0) status = NewRateController(c, paddedWidth, paddedHeight);
    // The first-picture check (of the single-pass controller, and of version 1 in low delay)
    // codes the first picture again from its source, which needs the spare copy as re-encoding
    // does.
    const bool lowDelay1 = c->rc1 != nullptr && (c->rcFlags & 1) != 0 && c->rc1->input.lowDelay != 0;
    if (status == 0 && (c->rcSinglePass != 0 || lowDelay1) && c->spare == nullptr)
        status = NewFrame(&c->spare, paddedWidth, paddedHeight, 1, 1, c->descriptors);
    if (c->spare != nullptr) c->spare->referenceFlag = 0;
    c->sliceJobs.New();
    if (status != 0) {
        CompDispose(c);
        return status;
    }
    *out = c;
    return 0;
}

void CompDispose(InstanceCompStruct* c) {
    if (c == nullptr) return;
    if (c->buffers != nullptr) BufMgtRecycleAll(c->buffers);
    delete c->buffers;
    c->freeFrames.Dispose();
    DisposeFrame(c->spare);
    DisposeFrame(c->deblockCopy);
    deallocMacroBlockClassFrame(c->classFrame);
    if (c->pool != nullptr) ThreadedBatchDispose(c->pool);
    delete c->coarseFront;
    c->sliceJobs.Dispose();
    c->sliceThreads.Dispose(c);
    FreeCleared(c->refreshPositions);
    FreeCleared(c->sliceStatistics);
    FreeCleared(c->mbContexts);
    FreeCleared(c->mbParts);
    FreeCleared(c->output);
    if (c->loopFilter != nullptr && c->loopFilter->qp != nullptr) LoopFilter_Destroy(c->loopFilter);
    FreeCleared(c->loopFilter);
    delete c->rc1;
    delete c->rc2;
    delete c->rcSingle;
    delete c->rcCpb;
    if (c->descriptors != nullptr) c->descriptors->Dispose();
    FreeCleared(c);
}

}  // namespace h264
