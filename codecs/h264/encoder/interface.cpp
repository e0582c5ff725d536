// The encoder interface.
#include "codecs/h264/encoder/interface.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "codecs/h264/bitstream/nal_writer.h"
#include "codecs/h264/component/inband_tag.h"
#include "codecs/h264/decode/frame.h"
#include "codecs/h264/decode/frame_pixels.h"
#include "codecs/h264/decode/frame_records.h"
#include "codecs/h264/decode/memory.h"
#include "codecs/h264/decode/picture_deco.h"
#include "codecs/h264/decode/picture_output.h"
#include "codecs/h264/decode/threaded_batch.h"
#include "codecs/h264/encoder/analysis/precompressor.h"
#include "codecs/h264/encoder/buffer/cpb.h"
#include "codecs/h264/encoder/compressor/compressor.h"
#include "codecs/h264/encoder/compressor/pipeline.h"
#include "codecs/h264/encoder/multipass/pass_calls.h"
#include "codecs/h264/encoder/param_set_output.h"
#include "codecs/h264/encoder/profile_level.h"

namespace h264 {

namespace {

constexpr int kErrParam = -50;
constexpr int kErrMemFull = -108;
constexpr int kErrLayout = -1;
constexpr int kErrNoFrame = 1;
constexpr int kErrList = -8969;
// Room of the SEI units before the slices: a buffering-period SEI and the tag, framed.
constexpr uint32_t kSeiRoom = 256;

bool EncodeLayout(int32_t layout) {
    return layout == kJVTLayoutStartCode || layout == kJVTLayoutAtoms || layout == kJVTLayoutLength1 ||
           layout == kJVTLayoutLength2 || layout == kJVTLayoutLength4;
}

// With hrdEnable and the HRD values left at 0 (64 bit/s, a 16,384-bit buffer), the stream's
// HRD describes the buffer the encoder keeps: the peak or target rate, and bufferDuration of
// it (the level's buffer without one). The caller's own values stay.
void DeriveHrd(JVTLibCompParams* p) {
    if (!p->hrdEnable || p->hrdBitRateValueMinus1 != 0 || p->hrdCpbSizeValueMinus1 != 0) return;
    const uint64_t rate = p->maxBitRate != 0 ? p->maxBitRate : p->bitRate;
    if (rate == 0) return;
    uint64_t size = p->bufferDuration > 0 ? static_cast<uint64_t>(std::min(p->bufferDuration * static_cast<double>(rate),
                                                                           4.0e12))
                                          : p->profileLevel.cpbSizeBits;
    if (size == 0) size = rate;
    // value x 2^(6 + scale) >= rate with the value within 32 bits.
    uint32_t scale = 0;
    while (scale < 15 && ((rate + (1ull << (6 + scale)) - 1) >> (6 + scale)) > 0xFFFFFFFFull) ++scale;
    p->hrdBitRateScale = scale;
    p->hrdBitRateValueMinus1 = static_cast<uint32_t>(((rate + (1ull << (6 + scale)) - 1) >> (6 + scale)) - 1);
    scale = 0;
    while (scale < 15 && ((size + (1ull << (4 + scale)) - 1) >> (4 + scale)) > 0xFFFFFFFFull) ++scale;
    p->hrdCpbSizeScale = scale;
    p->hrdCpbSizeValueMinus1 = static_cast<uint32_t>(((size + (1ull << (4 + scale)) - 1) >> (4 + scale)) - 1);
}

uint64_t MaxAccessUnit(const InstanceCompStruct* c) {
    const uint64_t mbs = static_cast<uint64_t>(c->widthInMbs) * static_cast<uint64_t>(c->heightInMbs);
    const uint64_t n = std::clamp<uint64_t>(c->sliceCount, 1, std::max<uint64_t>(mbs, 1));
    // The slices' buffers add up to mbs x 400 + n x the slack; framing adds at most half a
    // unit of escapes and a prefix, an atom 8 bytes.
    const uint64_t payload = mbs * (kMaxMbBits / 8) + n * kSliceBufferSlack;
    return payload + payload / 2 + n * 16 + kSeiRoom;
}

// The encoder's pictures are made at the macroblock-aligned size: the caller's width x
// height is extended to it by repeating the last column and row (luma, and the last Cb/Cr
// pair and chroma row).
void PadToMacroblocks(FramePixels* px, int32_t width, int32_t height) {
    width = std::clamp(width & ~1, 2, px->width16);
    height = std::clamp(height & ~1, 2, px->height16);
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = px->lumaOrigin + static_cast<ptrdiff_t>(y) * px->lumaStride;
        std::memset(row + width, row[width - 1], static_cast<size_t>(px->width16 - width));
    }
    for (int32_t y = height; y < px->height16; ++y)
        std::memcpy(px->lumaOrigin + static_cast<ptrdiff_t>(y) * px->lumaStride,
                    px->lumaOrigin + static_cast<ptrdiff_t>(height - 1) * px->lumaStride, static_cast<size_t>(px->width16));
    const int32_t chromaRows = height / 2;
    for (int32_t y = 0; y < chromaRows; ++y) {
        uint8_t* row = px->chromaOrigin + static_cast<ptrdiff_t>(y) * px->chromaStride;
        for (int32_t x = width; x + 1 < px->chromaWidth16; x += 2) {
            row[x] = row[width - 2];
            row[x + 1] = row[width - 1];
        }
    }
    for (int32_t y = chromaRows; y < px->chromaHeight16; ++y)
        std::memcpy(px->chromaOrigin + static_cast<ptrdiff_t>(y) * px->chromaStride,
                    px->chromaOrigin + static_cast<ptrdiff_t>(chromaRows - 1) * px->chromaStride,
                    static_cast<size_t>(px->chromaWidth16));
}

// A '2vuy' picture into a library picture in bands of rows on the pool (the bands' rows are
// pairs, as the conversion takes them, so the picture is the one converted whole).
struct ConvertBand {
    FramePixels view;  // the band's rows of the picture
    const uint8_t* source;
    int32_t rowBytes, height, width;
};

void ConvertBandJob(void* arg) {
    ConvertBand* b = static_cast<ConvertBand*>(arg);
    FramePixels_ConvertFrom_2vuy(&b->view, b->source, b->rowBytes, b->height, b->width);
}

// Rows a band holds at least: below it the pool's hand-over costs more than it saves.
constexpr int32_t kVYConvertBandRows = 64;
constexpr int32_t kVYConvertMaxBands = 16;

void ConvertFrom2vuy(ThreadedBatch* pool, FramePixels* px, const uint8_t* source, int32_t rowBytes, int32_t height,
                     int32_t width) {
    const int32_t threads = pool != nullptr ? ThreadedBatchGetNumThreads(pool) : 1;
    const int32_t rows = std::min(height, px->height16);
    const int32_t bands = std::min({threads, rows / kVYConvertBandRows, kVYConvertMaxBands});
    if (bands <= 1) {
        FramePixels_ConvertFrom_2vuy(px, source, rowBytes, height, width);
        return;
    }
    ConvertBand band[kVYConvertMaxBands];
    ThreadedBatchJob jobs[kVYConvertMaxBands];
    const int32_t step = (rows / bands) & ~1;
    for (int32_t k = 0; k < bands; ++k) {
        const int32_t first = k * step;
        ConvertBand& b = band[k];
        b.view = *px;
        b.view.lumaOrigin = px->lumaOrigin + static_cast<ptrdiff_t>(first) * px->lumaStride;
        b.view.chromaOrigin = px->chromaOrigin + static_cast<ptrdiff_t>(first / 2) * px->chromaStride;
        b.view.height16 = px->height16 - first;
        b.source = source + static_cast<ptrdiff_t>(first) * rowBytes;
        b.rowBytes = rowBytes;
        b.height = k + 1 < bands ? step : rows - first;
        b.width = width;
        jobs[k] = {ConvertBandJob, &b};
    }
    ThreadedBatchProcess(pool, jobs, bands);
}

void FillGrey(FramePixels* px) {
    for (int32_t y = 0; y < px->chromaHeight16; ++y)
        std::memset(px->chromaOrigin + static_cast<ptrdiff_t>(y) * px->chromaStride, 128,
                    static_cast<size_t>(px->chromaWidth16));
}

// The bytes a unit takes with a start code and its escapes, as the standard's HRD counts it.
uint64_t FramedSize(const uint8_t* unit, uint32_t n) {
    uint64_t size = 4 + n;
    int zeros = 0;
    for (uint32_t i = 1; i < n; ++i) {
        if (zeros >= 2 && unit[i] <= 3) {
            ++size;
            zeros = 0;
        }
        zeros = unit[i] == 0 ? zeros + 1 : 0;
    }
    return size;
}

// The substream a coded unit's bytes count to: the one its slice's first macroblock lies in
// (substream 0 when the picture is one substream). Units follow the slices in order.
uint32_t SubstreamOfUnit(const InstanceCompStruct* c, int32_t unit) {
    if (!c->substreamMode || c->substreamMbs == 0 || c->sliceJobs.records == nullptr) return 0;
    const int32_t n = std::clamp<int32_t>(c->codedSliceCount, 1, c->sliceJobs.capacity);
    const uint32_t first = static_cast<uint32_t>(std::max<int32_t>(c->sliceJobs.records[unit % n].firstMb, 0));
    return std::min<uint32_t>(first / c->substreamMbs, std::clamp<uint32_t>(c->substreamCount, 1, 4) - 1);
}

bool Pending(const JVTLibCompGlobalsStruct* h) {
    const BufMgtPerPic* b = h->compressor != nullptr ? h->compressor->buffers : nullptr;
    bool content = false;
    if (b != nullptr) {
        if (b->currentGop != nullptr && GopHasContent(b->currentGop)) content = true;
        if (b->outputGop != nullptr && GopHasContent(b->outputGop)) content = true;
    }
    return content || (h->precompressor != nullptr && h->precompressor->HeldCount() > 0);
}

// The caller's list into the compressor's while it is enabled (list C's done flags cleared);
// a list longer than 8 is refused and the compressor's emptied.
int CopyList(const JVTLibCompSliceList& list, uint32_t enable, InstanceCompStruct::SliceList* to) {
    if (!enable) return 0;
    if (list.count > 8) {
        to->count = 0;
        return kErrList;
    }
    to->count = list.count;
    for (uint32_t k = 0; k < 8; ++k) {
        to->firstMb[k] = k < list.count ? list.entries[k] : 0;
        to->done[k] = 0;
    }
    return 0;
}

// Whether an encoder's slices read in the colour encoder's parameter sets as auxiliary
// slices: the header fields the sets decide are alike, and the alpha encoder codes luma only.
bool AlphaReadsInColourSets(const InstanceCompStruct* colour, const InstanceCompStruct* alpha) {
    const SeqParamSet &s = colour->sps, &t = alpha->sps;
    const PicParamSet &q = colour->pps, &r = alpha->pps;
    return t.chroma_format_idc == 0 && s.log2_max_frame_num_minus4 == t.log2_max_frame_num_minus4 &&
           s.pic_order_cnt_type == t.pic_order_cnt_type &&
           s.log2_max_pic_order_cnt_lsb_minus4 == t.log2_max_pic_order_cnt_lsb_minus4 &&
           s.frame_mbs_only_flag == t.frame_mbs_only_flag && s.pic_width_in_mbs_minus1 == t.pic_width_in_mbs_minus1 &&
           s.pic_height_in_map_units_minus1 == t.pic_height_in_map_units_minus1 &&
           q.entropy_coding_mode_flag == r.entropy_coding_mode_flag && q.pic_order_present_flag == r.pic_order_present_flag &&
           q.deblocking_filter_control_present_flag == r.deblocking_filter_control_present_flag &&
           q.num_ref_idx_l0_active_minus1 == r.num_ref_idx_l0_active_minus1 &&
           q.num_ref_idx_l1_active_minus1 == r.num_ref_idx_l1_active_minus1 &&
           q.pic_init_qp_minus26 == r.pic_init_qp_minus26 && q.weighted_pred_flag == r.weighted_pred_flag &&
           q.weighted_bipred_idc == r.weighted_bipred_idc && q.constrained_intra_pred_flag == r.constrained_intra_pred_flag &&
           q.redundant_pic_cnt_present_flag == r.redundant_pic_cnt_present_flag;
}

// Whether the list can give a picture without making one: a pair's alpha picture is found
// before its colour picture is taken, so that neither is coded alone (the list may still make
// one when it has room, which this does not count on).
bool FreeFrameAvailable(const FreeFrameList& list) {
    if (list.freeCount > 0) return true;
    for (uint32_t i = 0; i < list.frameCount; ++i) {
        const Frame* f = list.frames[i];
        if (f != nullptr && !f->hold && !f->inBuffer) return true;
    }
    return list.frameCount < FreeFrameList::kMaxFrames;
}

// The coded picture as decoders show it, cropped to the caller's size, its chroma planes
// taken apart: a non-reference picture left unfiltered is shown as its filtered copy.
void KeepReconstruction(JVTLibCompGlobalsStruct* h, const Frame* coded) {
    const InstanceCompStruct* c = h->compressor;
    const Frame* shown = coded;
    if (c->skipDeblockNonRef && !coded->referenceFlag) {
        if (c->deblockCopy == nullptr) {
            h->reconstructionValid = 2;
            return;
        }
        shown = c->deblockCopy;
    }
    const FramePixels& px = shown->pixels;
    const int32_t w = h->params.width, ht = h->params.height;
    // A field fills every other line of its frame, from the second for a bottom field.
    const bool field = coded->fieldFlag != 0;
    const int32_t lines = field ? static_cast<int32_t>(h->params.codedHeight) : ht;
    const ptrdiff_t step = field ? 2 : 1, first = field && coded->pixels.parity ? 1 : 0;
    if (w > px.width16 || lines > px.height16 || (field && 2 * lines != ht)) return;
    uint8_t* y = h->reconstruction;
    uint8_t* cb = y + static_cast<size_t>(w) * ht;
    uint8_t* cr = cb + static_cast<size_t>(w / 2) * (ht / 2);
    for (int32_t r = 0; r < lines; ++r)
        std::memcpy(y + static_cast<size_t>(step * r + first) * w, px.lumaOrigin + static_cast<ptrdiff_t>(r) * px.lumaStride,
                    static_cast<size_t>(w));
    for (int32_t r = 0; r < lines / 2; ++r) {
        const uint8_t* row = px.chromaOrigin + static_cast<ptrdiff_t>(r) * px.chromaStride;
        const size_t at = static_cast<size_t>(step * r + first) * (w / 2);
        for (int32_t x = 0; x < w / 2; ++x) {
            cb[at + x] = row[2 * x];
            cr[at + x] = row[2 * x + 1];
        }
    }
    h->reconstructionDisplayIndex = coded->displayIndex;
    h->reconstructionValid = 1;
}

}  // namespace

int JVTLibCompKeepReconstruction(JVTLibCompGlobalsStruct* h) {
    if (h == nullptr) return kErrParam;
    if (h->reconstruction != nullptr) return 0;
    const uint64_t size = static_cast<uint64_t>(h->params.width) * static_cast<uint64_t>(h->params.height) * 3 / 2;
    if (size == 0 || size > 0x7FFFFFFF) return kErrParam;
    h->reconstruction = static_cast<uint8_t*>(jvtNewPtrClear(static_cast<uint32_t>(size)));
    if (h->reconstruction == nullptr) return kErrMemFull;
    h->reconstructionSize = static_cast<uint32_t>(size);
    return 0;
}

int JVTLibCompGetReconstruction(const JVTLibCompGlobalsStruct* h, uint8_t* yuv, uint32_t* size, uint32_t* displayIndex) {
    if (h == nullptr || yuv == nullptr || size == nullptr) return kErrParam;
    if (h->reconstructionValid == 2) return kErrLayout;
    if (h->reconstructionValid != 1 || *size < h->reconstructionSize) return kErrParam;
    std::memcpy(yuv, h->reconstruction, h->reconstructionSize);
    *size = h->reconstructionSize;
    if (displayIndex != nullptr) *displayIndex = h->reconstructionDisplayIndex;
    return 0;
}

int JVTLibCompNew(uint32_t frameCount, JVTLibCompParams* params, JVTLibCompGlobalsStruct** handleOut) {
    if (handleOut == nullptr) return kErrParam;
    *handleOut = nullptr;
    if (params == nullptr) return kErrParam;
    int status = JVTLibCompDetermineProfileAndLevel(params, &params->profileLevel);
    if (status != 0) return status;
    uint8_t changed = 0;
    status = ValidateEncOptionsBasedOnProfileAndLevel(&params->profileLevel, params, &changed);
    if (status != 0) return status;
    DeriveHrd(params);

    JVTLibCompGlobalsStruct* h = static_cast<JVTLibCompGlobalsStruct*>(jvtNewPtrClear(sizeof(JVTLibCompGlobalsStruct)));
    if (h == nullptr) return kErrMemFull;
    *handleOut = h;
    h->lastReleasedDisplayIndex = -1;
    h->params = *params;
    JVTLibCompParams& p = h->params;
    if (p.threadCount > 0) {
        h->workerCount = p.threadCount;
    } else {
        const int32_t cpus = static_cast<int32_t>(std::max<uint32_t>(GetNumberOfCPU(), 1));
        h->workerCount = p.motionSearchMethod == 1 || p.intraDecisionMethod == 1 || p.intraDecisionMethod == 2
                             ? cpus
                             : cpus + 1;
    }
    status = CompNew(&p, &h->compressor, h->workerCount);
    if (status != 0) return status;
    // The periods a rate controller derived from seconds are the ones the frame types follow.
    p.idrFramePeriod = h->compressor->params.idrFramePeriod;
    p.iFramePeriod = h->compressor->params.iFramePeriod;
    p.rcGopLength = h->compressor->params.rcGopLength;
    CompressedDataNew(&h->output.coded);
    h->maxAccessUnitSize = static_cast<uint32_t>(std::min<uint64_t>(MaxAccessUnit(h->compressor), 0x7FFFFFFFu));

    Frame* reference = CompGetFreeFrame(h->compressor);
    if (reference == nullptr) return kErrMemFull;
    status = PrecompNew(static_cast<uint32_t>(h->workerCount), &p, &h->precompressor, h->compressor->pool,
                        &reference->pixels);
    if (status != 0) return status;
    status = JVTLibCompAttachMultipass(h, frameCount);
    if (status != 0) return status;

    // One pass with the decode-complexity switch: a decode-timing model of four pictures,
    // active, read through the compressor's pointer (a multipass encode takes its
    // controller's instead).
    if (p.multipassPasses < 1 && p.maskingOption != 0) {
        h->decodeTiming = new (std::nothrow) DPB();
        if (h->decodeTiming == nullptr) return kErrMemFull;
        h->decodeTiming->Init(4);
        h->decodeTiming->controlActive = 1;
        h->compressor->decodeTiming = h->decodeTiming;
    }

    const uint64_t scratch = 3ull * static_cast<uint64_t>(p.width) * static_cast<uint64_t>(p.height);
    h->scratchData = static_cast<uint8_t*>(jvtNewPtrClear(static_cast<uint32_t>(std::min<uint64_t>(scratch, 0x7FFFFFFF))));
    h->scratchMetaData = static_cast<FrameMetaData*>(jvtNewPtrClear(sizeof(FrameMetaData)));
    if (h->scratchData == nullptr || h->scratchMetaData == nullptr) return kErrMemFull;
    h->scratchCapacity = h->scratchSize = static_cast<uint32_t>(scratch);
    h->scratchMetaDataSize = sizeof(FrameMetaData);
    return 0;
}

void JVTLibCompDispose(JVTLibCompGlobalsStruct* h) {
    if (h == nullptr) return;
    JVTLibCompDetachMultipass(h);
    CompressedDataDispose(&h->output.coded);
    if (h->decodeTiming != nullptr) {
        if (h->compressor != nullptr && h->compressor->decodeTiming == h->decodeTiming)
            h->compressor->decodeTiming = nullptr;
        h->decodeTiming->Dispose();
        delete h->decodeTiming;
    }
    jvtDisposePTR(h->scratchData);
    jvtDisposePTR(h->scratchMetaData);
    jvtDisposePTR(h->reconstruction);
    PrecompDispose(h->precompressor);
    CompDispose(h->compressor);
    jvtDisposePTR(h);
}

uint32_t JVTLibCompGetMaxAccessUnitSize(const JVTLibCompGlobalsStruct* h) {
    return h != nullptr ? h->maxAccessUnitSize : 0;
}

int JVTLibCompEncodeFrame(JVTLibCompGlobalsStruct* h, JVTLibCompDataRateParams* control,
                          const JVTLibCompPixelData* pixels, int32_t layout, uint32_t* outSize, uint8_t* outBuffer,
                          uint32_t* metaSize, FrameMetaData* metaOut, uint32_t* skippedOut, uint32_t* pendingOut,
                          uint32_t* idrOut, uint32_t alphaOnly) {
    const uint32_t capacity = outSize != nullptr ? *outSize : 0;
    if (outSize != nullptr) *outSize = 0;
    if (metaSize != nullptr) *metaSize = 0;
    if (skippedOut != nullptr) *skippedOut = 0;
    if (idrOut != nullptr) *idrOut = 0;
    if (pendingOut != nullptr) *pendingOut = 0;
    if (h == nullptr || h->compressor == nullptr || outSize == nullptr) return kErrParam;
    h->reconstructionValid = 0;
    JVTLibCompParams& p = h->params;
    InstanceCompStruct* c = h->compressor;
    // Everything that could refuse the call is checked before the picture is taken.
    if (!EncodeLayout(layout) || (layout == kJVTLayoutAtoms && p.hrdEnable)) return kErrLayout;
    if (outBuffer == nullptr || capacity < h->maxAccessUnitSize) return kErrParam;
    // Auxiliary pictures are luma only: an alpha plane is one byte a sample.
    const bool alpha = alphaOnly != 0;
    if (alpha && c->sps.chroma_format_idc != 0) return kErrParam;
    if (pixels != nullptr) {
        // A field of codedHeight lines with field coding, else a frame.
        const bool fields = p.fieldCoding != 0;
        if ((pixels->fieldFlag != 0) != fields || pixels->width != p.width ||
            pixels->height != (fields ? static_cast<int32_t>(p.codedHeight) : p.height))
            return kErrParam;
        if (alpha) {
            if (pixels->baseAddress == nullptr || pixels->rowBytes < pixels->width) return kErrParam;
        } else if (!pixels->alreadyPlaced) {
            if (pixels->pixelFormat != kPixelFormat2vuy) return kErrLayout;
            if (pixels->baseAddress == nullptr || pixels->rowBytes < 2 * pixels->width) return kErrParam;
        }
    }
    if (control != nullptr) {
        // Every list is checked before any is taken: a refused call changes none.
        const JVTLibCompSliceList* lists[3] = {&control->listA, &control->listB, &control->listC};
        const uint32_t enables[3] = {p.sliceListAEnable, p.sliceListBEnable, p.sliceListCEnable};
        for (int k = 0; k < 3; ++k)
            if (enables[k] && lists[k]->count > 8) {
                c->sliceLists[k].count = 0;
                return kErrList;
            }
        for (int k = 0; k < 3; ++k) CopyList(*lists[k], enables[k], &c->sliceLists[k]);
    }
    // A picture's own budget factor replaces the parameters' (which stays when it gives none).
    c->frameBudgetFactor = control != nullptr && control->frameBudgetFactor != 0 ? control->frameBudgetFactor
                                                                                : p.frameBudgetFactor;
    c->pps.transform_8x8_mode_flag = p.transform8x8 ? 1 : 0;

    const uint32_t window = p.numBPictures + 1u + (p.fieldCoding ? 1u : 0u);
    std::vector<Frame*> released(window, nullptr);
    uint32_t count = 0;
    if (pixels == nullptr) {
        h->precompressor->PrecompressFrame(h->multipass, &p, nullptr, released.data(), window, &count);
    } else {
        Frame* f = CompGetFreeFrame(c);
        if (f == nullptr) return kErrNoFrame;
        f->pictureControl[0] = static_cast<uint8_t>(pixels->pictureControl);
        f->anchorRequest = static_cast<uint8_t>(pixels->pictureControl);
        f->fieldFlag = pixels->fieldFlag;
        f->pixels.parity = pixels->fieldFlag && pixels->bottomField ? 1 : 0;
        f->pixels.secondField = pixels->fieldFlag && pixels->secondField ? 1 : 0;
        f->partner = nullptr;  // linked when its pair's second field is pushed
        f->attributeRequest = static_cast<uint8_t>(pixels->pictureStructure);
        f->displayIndex = pixels->displayIndex;
        f->pictureOrdinal = h->picturesIn;
        f->inputDisplayIndex = static_cast<int32_t>(pixels->displayIndex);
        f->duration = pixels->duration;
        f->secondTime = pixels->secondTime;

        float rate = p.frameRate;
        if (pixels->duration > 0 && pixels->timeScale > 0)
            rate = static_cast<float>(static_cast<double>(pixels->timeScale) / pixels->duration);
        else if (pixels->displayIndex != 0 && pixels->secondTime != 0)
            rate = static_cast<float>(static_cast<double>(pixels->timeScale) * pixels->displayIndex / pixels->secondTime);
        else if (control != nullptr)
            rate = control->frameRate;
        if (control != nullptr) control->frameRate = rate;
        if (pixels->displayIndex != 0 && p.currentFrameRate > p.peakFrameRate) p.peakFrameRate = p.currentFrameRate;
        p.currentFrameRate = rate;

        // A picture this pass keeps from an earlier one is not coded: its pixels are not needed.
        if (!JVTLibCompPictureIsKept(h, pixels->displayIndex)) {
            if (alpha) {
                PixelData plane{};
                plane.destination = pixels->baseAddress;
                plane.rowBytes = pixels->rowBytes;
                plane.codedWidth = pixels->width;
                plane.codedHeight = pixels->height;
                CopyAlphaPixelData(&f->pixels, &plane, f->pixels.lumaStride);
            } else if (!pixels->alreadyPlaced) {
                ConvertFrom2vuy(c->pool, &f->pixels, pixels->baseAddress, pixels->rowBytes, pixels->height,
                                pixels->width);
            }
            PadToMacroblocks(&f->pixels, pixels->width, pixels->height);
            if (pixels->greyChroma || p.monochrome || alpha) FillGrey(&f->pixels);
        }
        // Without a control record the pictures are numbered as they come.
        f->frameNumber = control != nullptr ? control->frameNumber : h->picturesIn;
        f->frameRate = rate;
        f->frameTypeHint = control != nullptr ? static_cast<uint8_t>(control->frameTypeHint) : 0;
        ++h->picturesIn;
        h->precompressor->PrecompressFrame(h->multipass, &p, f, released.data(), window, &count);
    }
    if (count > window) return kErrLayout;
    for (uint32_t i = 0; i < count; ++i) {
        Frame* f = released[i];
        if (alpha) {
            // An alpha picture is an I picture and a reference; beside a colour picture, IDR
            // with it.
            const JVTLibCompGlobalsStruct* colour = h->pairedColour;
            if (colour != nullptr && colour->lastReleasedDisplayIndex == static_cast<int64_t>(f->displayIndex))
                f->idrFlag = colour->lastReleasedIdr;
            f->sliceType = 2;
            f->referenceFlag = 1;
        } else {
            h->lastReleasedDisplayIndex = f->displayIndex;
            h->lastReleasedIdr = f->idrFlag;
        }
        if (f->fieldFlag) {
            // A pair's fields are released in order: the second is linked to the first before
            // it is pushed (the compressor refuses it otherwise).
            if (!f->pixels.secondField) {
                h->openFirstField = f;
            } else if (h->openFirstField != nullptr) {
                f->partner = h->openFirstField;
                h->openFirstField->partner = f;
                h->openFirstField = nullptr;
            }
        }
        const int status = CompPushFrame(c, f);
        if (status != 0) return status;
    }
    c->alphaPictures = alpha ? 1 : 0;

    CompressorOutputData& o = h->output;
    int pull = kCompPullNothing;
    Frame* coded = nullptr;
    int status = CompPullData(c, &o.coded, &pull, &coded, &o.metaData);
    o.hasOutput = pull == kCompPullCoded ? 1 : 0;
    if (status != 0) return status;
    if (pull == kCompPullSkipped) {
        // Kept from an earlier pass: the caller writes that pass's units.
        if (skippedOut != nullptr) *skippedOut = 1;
        status = JVTLibCompTakeSkippedPicture(h, coded->displayIndex, metaOut);
        if (status != 0) return status;
        if (pendingOut != nullptr) *pendingOut = Pending(h) ? 1 : 0;
        return 0;
    }
    if (pull == kCompPullCoded && c->params.noEncode) {
        // Only measured in this pass: the picture's record, and no units.
        o.hasOutput = 0;
        if (metaOut != nullptr) {
            *metaOut = o.metaData;
            if (metaSize != nullptr) *metaSize = sizeof(FrameMetaData);
        }
        JVTLibCompRecordPicture(h, &o.metaData);
        if (pendingOut != nullptr) *pendingOut = Pending(h) ? 1 : 0;
        return 0;
    }
    if (pull == kCompPullCoded) {
        if (metaOut != nullptr) {
            *metaOut = o.metaData;
            if (metaSize != nullptr) *metaSize = sizeof(FrameMetaData);
        }
        if (idrOut != nullptr) *idrOut = o.metaData.U8(FrameMetaData::kIsIdr);
        uint8_t* at = outBuffer;
        uint32_t room = capacity;
        std::vector<uint32_t> unitSizes;
        // A buffering-period SEI leads an IDR access unit with HRD: the first picture's
        // delay fills the buffer the stream's HRD describes at its rate (so the delay never
        // passes what that buffer holds); later IDR pictures would need the multipass
        // buffer model's room, which a single pass does not keep.
        if (!alpha && o.metaData.U8(FrameMetaData::kIsIdr) && p.hrdEnable &&
            o.metaData.U32(FrameMetaData::kDisplayIndex) == 0) {
            const VUIParamSet& v = c->sps.vui;
            const double rate = std::ldexp(static_cast<double>(v.bit_rate_value_minus1[0]) + 1, 6 + static_cast<int>(v.bit_rate_scale));
            const double cpb = std::ldexp(static_cast<double>(v.cpb_size_value_minus1[0]) + 1, 4 + static_cast<int>(v.cpb_size_scale));
            const int32_t delay = p.bitRate == 0 && p.maxBitRate == 0
                                      ? 90000
                                      : static_cast<int32_t>(std::min(cpb * 90000.0 / rate + 0.5, 16777215.0));
            p.bufferDuration = 0;
            uint32_t size = room;
            status = JVTLibCompBufferingPeriodSEI(h, layout, &size, at, delay);
            if (status != 0) return status;
            at += size;
            room -= size;
            unitSizes.push_back(size);
        }
        if (!alpha && (p.tagEnable || p.tagByteA || p.tagByteB)) {
            const int32_t size = GenerateTag(at, layout, p.tagByteA, p.tagByteB);
            if (size > 0) {
                at += size;
                room -= static_cast<uint32_t>(size);
                unitSizes.push_back(static_cast<uint32_t>(size));
            }
        }
        // Each substream's bytes: its slices' units as written (in layout 2 their atoms).
        uint64_t substreamBytes[4] = {};
        if (layout == kJVTLayoutAtoms) {
            const uint32_t size = static_cast<uint32_t>(o.coded.dataSize);
            if (size > room) return kErrParam;
            std::memcpy(at, o.coded.data, size);
            at += size;
            for (int32_t s = 0; s < o.coded.nalCount; ++s)
                substreamBytes[SubstreamOfUnit(c, s)] += static_cast<uint64_t>(o.coded.nalSizes[s]) + 8;
        } else {
            for (int32_t s = 0; s < o.coded.nalCount; ++s) {
                const uint32_t n = o.coded.nalSizes[s];
                if (MaxFramedNALUSize(n) > room) return kErrParam;
                const uint32_t w = WriteNALU(at, o.coded.nalPointers[s], n, layout == kJVTLayoutStartCode ? 0 : layout);
                // A unit longer than its 1- or 2-byte length can tell is refused rather than
                // written with its length cut.
                const uint32_t limit = layout == kJVTLayoutLength1 ? 255 + 1 : layout == kJVTLayoutLength2 ? 65535 + 2 : ~0u;
                if (w > limit) return kErrParam;
                at += w;
                room -= w;
                unitSizes.push_back(w);
                substreamBytes[SubstreamOfUnit(c, s)] += w;
            }
        }
        *outSize = static_cast<uint32_t>(at - outBuffer);
        // A conferencing caller reads the sizes of the substreams so far (held at the largest
        // size the accessor can tell rather than wrapped).
        if (c->substreamLayout && !alpha)
            for (int k = 0; k < 4; ++k)
                c->substreamSizes[k] = static_cast<uint32_t>(
                    std::min<uint64_t>(c->substreamSizes[k] + substreamBytes[k], 0xFFFFFFFFull));

        // The coded picture buffer counts the access unit's NAL units as written.
        CPB* cpb = c->cpbInUse;
        const float metaRate = o.metaData.F32(FrameMetaData::kFrameRate);
        if (cpb != nullptr && cpb->initialised && metaRate > 0) {
            uint64_t bytes = 0;
            if (layout == kJVTLayoutAtoms) {
                for (int32_t s = 0; s < o.coded.nalCount; ++s)
                    bytes += FramedSize(o.coded.nalPointers[s], o.coded.nalSizes[s]);
            } else {
                for (uint32_t u : unitSizes) bytes += u;
            }
            int32_t margin = 0, removal = 0;
            const int32_t ticks = static_cast<int32_t>(90000.0 / metaRate + 0.5);
            const uint8_t opens = o.metaData.U8(FrameMetaData::kIsIdr) || o.metaData.U8(FrameMetaData::kIsIntraReference);
            cpb->CheckAndMaybeAddUnit(static_cast<int32_t>(std::min<uint64_t>(8 * bytes, 0x7FFFFFFF)), ticks, opens, 1,
                                      &margin, &removal);
            o.metaData.SetS32(FrameMetaData::kCpbSlack, margin);
            if (metaOut != nullptr) metaOut->SetS32(FrameMetaData::kCpbSlack, margin);
        }
        if (h->reconstruction != nullptr && coded != nullptr) KeepReconstruction(h, coded);
        JVTLibCompRecordPicture(h, &o.metaData);
    }
    if (pendingOut != nullptr) *pendingOut = Pending(h) ? 1 : 0;
    return 0;
}

int JVTLibCompEncodeFrameWithAlpha(JVTLibCompGlobalsStruct* colour, JVTLibCompGlobalsStruct* alpha,
                                   JVTLibCompDataRateParams* control, const JVTLibCompPixelData* colourPixels,
                                   const JVTLibCompPixelData* alphaPixels, int32_t layout, uint32_t* colourSize,
                                   uint32_t* alphaSize, uint8_t* colourBuffer, uint8_t* alphaBuffer,
                                   uint32_t* colourMetaSize, uint32_t* alphaMetaSize, FrameMetaData* colourMetaOut,
                                   FrameMetaData* alphaMetaOut, uint32_t* skippedOut, uint32_t* pendingOut) {
    const uint32_t colourCapacity = colourSize != nullptr ? *colourSize : 0;
    const uint32_t alphaCapacity = alphaSize != nullptr ? *alphaSize : 0;
    for (uint32_t* out : {colourSize, alphaSize, colourMetaSize, alphaMetaSize, skippedOut, pendingOut})
        if (out != nullptr) *out = 0;
    if (colour == nullptr || alpha == nullptr || colour == alpha || colour->compressor == nullptr ||
        alpha->compressor == nullptr || colourSize == nullptr || alphaSize == nullptr)
        return kErrParam;
    // Each alpha picture is numbered as its colour picture only when both are coded in
    // display order; its slices must read in the colour encoder's sets; either buffer too
    // small or either picture refused loses neither.
    const JVTLibCompParams& cp = colour->params;
    const JVTLibCompParams& ap = alpha->params;
    if (cp.numBPictures != 0 || ap.numBPictures != 0 || cp.width != ap.width || cp.height != ap.height ||
        (cp.transform8x8 != 0) != (ap.transform8x8 != 0) || colour->multipass != nullptr || alpha->multipass != nullptr ||
        !AlphaReadsInColourSets(colour->compressor, alpha->compressor))
        return kErrParam;
    if (alphaBuffer == nullptr || alphaCapacity < alpha->maxAccessUnitSize) return kErrParam;
    const bool flush = colourPixels == nullptr || alphaPixels == nullptr;
    if (!flush && (alphaPixels->width != ap.width || alphaPixels->height != ap.height ||
                   alphaPixels->baseAddress == nullptr || alphaPixels->rowBytes < alphaPixels->width))
        return kErrParam;
    if (!flush && !FreeFrameAvailable(alpha->compressor->freeFrames)) return kErrNoFrame;
    // The alpha picture takes the colour picture's fields.
    JVTLibCompPixelData plane{};
    if (!flush) {
        plane = *colourPixels;
        plane.baseAddress = alphaPixels->baseAddress;
        plane.rowBytes = alphaPixels->rowBytes;
        plane.alreadyPlaced = 0;
    }
    JVTLibCompDataRateParams alphaControl{};
    if (control != nullptr) alphaControl = *control;
    *colourSize = colourCapacity;
    int status = JVTLibCompEncodeFrame(colour, control, flush ? nullptr : colourPixels, layout, colourSize, colourBuffer,
                                       colourMetaSize, colourMetaOut, skippedOut, nullptr, nullptr, 0);
    if (status != 0) return status;
    alpha->pairedColour = colour;
    uint32_t size = alphaCapacity;
    status = JVTLibCompEncodeFrame(alpha, control != nullptr ? &alphaControl : nullptr, flush ? nullptr : &plane, layout,
                                   &size, alphaBuffer, alphaMetaSize, alphaMetaOut, nullptr, nullptr, nullptr, 1);
    alpha->pairedColour = nullptr;
    if (status != 0) {
        *colourSize = 0;
        if (colourMetaSize != nullptr) *colourMetaSize = 0;
        return status;
    }
    *alphaSize = size;
    if (pendingOut != nullptr) *pendingOut = Pending(colour) || Pending(alpha) ? 1 : 0;
    return 0;
}

int JVTLibCompGetMetaDataProperty(const FrameMetaData* m, uint32_t property, uint32_t* v) {
    if (m == nullptr || v == nullptr) return kErrParam;
    switch (property) {
        case 0: *v = m->U32(FrameMetaData::kCodingOrder); return 0;
        case 1: *v = m->U8(FrameMetaData::kIsIdr); return 0;
        case 2: *v = m->U8(FrameMetaData::kIsIdr2); return 0;
        case 3: *v = m->U8(FrameMetaData::kIsIntraReference); return 0;
        case 4: *v = m->U8(FrameMetaData::kIsReference) == 0 ? 1 : 0; return 0;
        case 5: *v = m->U8(FrameMetaData::kIsInterReference); return 0;
        case 6: *v = m->U32(FrameMetaData::kDuration); return 0;
        case 7: *v = m->U32(FrameMetaData::kSecondTimeWord); return 0;
        case 8: *v = m->U32(FrameMetaData::kBits); return 0;
        case 9: *v = static_cast<uint32_t>(static_cast<int32_t>(m->S8(FrameMetaData::kAverageQp))); return 0;
        case 10: *v = static_cast<uint32_t>(static_cast<int32_t>(m->S8(FrameMetaData::kQp))); return 0;
        case 11: *v = m->U16(FrameMetaData::kMaskingStrength); return 0;
        case 12: *v = m->U32(FrameMetaData::kDisplayIndex); return 0;
        case 14: *v = m->U8(FrameMetaData::kFlagBits); return 0;
        case 15: *v = m->U8(FrameMetaData::kSliceType); return 0;
        default: return kErrParam;
    }
}

JVTLibCompParams* JVTLibCompGetParams(JVTLibCompGlobalsStruct* h) {
    return reinterpret_cast<JVTLibCompParams*>(h);
}
uint32_t JVTLibCompCanOutput(const JVTLibCompGlobalsStruct* h) {
    return h != nullptr ? 1 : 0;
}
uint8_t* JVTLibCompGetTmpDataPtr(JVTLibCompGlobalsStruct* h) {
    return h != nullptr ? h->scratchData : nullptr;
}
uint32_t JVTLibCompGetTmpDataSize(const JVTLibCompGlobalsStruct* h) {
    return h != nullptr ? h->scratchSize : 0;
}
FrameMetaData* JVTLibCompGetTmpFrameMetaDataPtr(JVTLibCompGlobalsStruct* h) {
    return h != nullptr ? h->scratchMetaData : nullptr;
}
uint32_t JVTLibCompGetTmpFrameMetaDataSize(const JVTLibCompGlobalsStruct* h) {
    return h != nullptr ? h->scratchMetaDataSize : 0;
}
uint32_t JVTLibCompGetTolvixNumOfSubstreams(const JVTLibCompGlobalsStruct* h) {
    return h != nullptr && h->compressor != nullptr ? h->compressor->substreamCount : 0;
}
uint32_t JVTLibCompGetTolvixSubstreamSize(const JVTLibCompGlobalsStruct* h, uint32_t index) {
    return h != nullptr && h->compressor != nullptr && index < 4 ? h->compressor->substreamSizes[index] : 0;
}
FrameMetaData* JVTLibCompNewBufForFrameMetaData() {
    return static_cast<FrameMetaData*>(jvtNewPtrClear(sizeof(FrameMetaData)));
}
void JVTLibCompDisposeBufForFrameMetaData(FrameMetaData* b) {
    jvtDisposePTR(b);
}

uint32_t JVTLibIsFrameDecoded(InstanceDecoStruct* d, uint32_t displayIndex) {
    if (d == nullptr) return 0;
    const Frame* f = BufMgtGetDecodedPicturePtr(&d->bufMgt, static_cast<int32_t>(displayIndex), kBySampleID, 0, 0, 0);
    if (f == nullptr) return 0;
    if (!f->fieldFlag) return 1;
    return BufMgtGetDecodedPicturePtr(&d->bufMgt, static_cast<int32_t>(displayIndex), kBySampleID, 0, 0, 1) != nullptr
               ? 1
               : 0;
}

}  // namespace h264
