/*
 * Runs the decoder library one sample at a time: a push locates the sample's NAL units and hands
 * them to the picture decoder, and a pull finds the decoded frame in the buffer manager and
 * converts it into the caller's PixelData. The decode-and-draw calls chain the two, push first.
 * The state they share hangs off InstanceDecoStruct: parameter sets, picture decoder, frame pool,
 * buffer manager with its lock, and the staging picture for deblocking at display. A successful
 * pull marks the frame as output. Output geometry comes from the first sequence parameter set.
 */
#include "codecs/h264/component/library_interface.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

#include "codecs/h264/bitstream/nalu_locate.h"
#include "codecs/h264/component/field_pair.h"
#include "codecs/h264/component/inband_tag.h"
#include "codecs/h264/decode/compressed_data.h"
#include "codecs/h264/decode/frame_threads.h"
#include "codecs/h264/decode/header_wrappers.h"
#include "codecs/h264/decode/memory.h"
#include "codecs/h264/decode/picture_decode.h"
#include "codecs/h264/decode/picture_output.h"
#include "codecs/h264/inter/deblock_post.h"
#include "codecs/h264/inter/loop_filter.h"
#include "host/core/endian.h"
#include "host/core/status.h"

namespace h264 {

namespace {

// Rates are fixed point with 16 fraction bits, so 0x10000 is 1.0, normal speed. Convert compares a
// frame's ppPlaybackRate with it and leaves post-processing out for anything faster.
constexpr int32_t kRateOne = 0x10000;

// A NAL-unit table over a sample, released with the object.
struct UnitTable {
    CompressedData t;
    int status;
    // A constructor has no return value, so the result of the resize stays in status, and users
    // check it before they touch the unit arrays. The sample is only pointed at, not copied: the
    // caller's bytes must outlive the table.
    UnitTable(uint8_t* data, int32_t size) {
        CompressedDataNew(&t);
        status = CompressedDataResize(&t, kNALUTableCapacity);
        t.data = data;
        t.dataSize = size;
    }
    ~UnitTable() { CompressedDataDispose(&t); }
    // A copy would hold the same unit arrays and dispose of them a second time.
    UnitTable(const UnitTable&) = delete;
    UnitTable& operator=(const UnitTable&) = delete;
};

// Bytes of the big-endian length before each unit. Everything other than the one- and two-byte
// layouts gives 4, so callers first make sure that the layout is a length-prefixed one.
int PrefixLength(int32_t nalLayout) {
    return nalLayout == kNALULayoutLength1 ? 1 : nalLayout == kNALULayoutLength2 ? 2 : 4;
}

// Fills the table's units by layout.
int Locate(CompressedData* t, int32_t nalLayout, uint32_t maxUnit, int strip, int reuseKept,
           KeptNALUSizes* kept) {
    // The unit limit matters only to the length-prefixed layouts, and the atom layout takes
    // neither strip nor the kept sizes. An unknown layout is an error rather than an empty table,
    // so a caller can tell it from a sample without units.
    switch (nalLayout) {
        case kNALULayoutStartCodes:
            return PositionRBSPsFromNALUs(t, strip, reuseKept, kept);
        case kNALULayoutAtoms:
            return PositionRBSPsFromaVYAtoms(t);
        case kNALULayoutLength1:
        case kNALULayoutLength2:
        case kNALULayoutLength4:
            return PositionRBSPsFromWrappedNALUs_NoStartCode(t, PrefixLength(nalLayout), maxUnit, strip,
                                                             reuseKept, kept);
        default:
            return kErrH264Invalid;
    }
}

// The limit is worked out from the frame's height even when the sample holds a single field, so
// one value serves both kinds of picture.
uint32_t MaxUnitBytes(const InstanceDecoStruct* instance) {
    const PictureLevelDeco* p = instance->picture;
    return ComputeMaxNumBytesInNALU(p->widthInMbs, p->frameHeightInMbs);
}

// Turns the hint into two loop filter settings and a rate. Without full quality, a deadline under
// 138 raises the QP threshold by a quarter of the shortfall: deadline 100 gives (138 - 100) >> 2 =
// 9, while 135 to 137 still give 0. Full quality sets reducedQuality to 0 and leaves the threshold
// at 0 whatever the deadline is. A null hint gives threshold 0, reducedQuality 25 and normal rate.
void ApplyQuality(InstanceDecoStruct* instance, const PlaybackHint* hint, int32_t* rate) {
    PictureLevelDeco* p = instance->picture;
    uint32_t threshold = 0;
    uint32_t reduced = 25;
    if (hint != nullptr) {
        if (hint->fullQuality)
            reduced = 0;
        else if (hint->deadline < 138)
            threshold = static_cast<uint32_t>(138 - hint->deadline) >> 2;
    }
    p->deblockSkipQpThreshold = threshold;
    if (p->loopFilter != nullptr) p->loopFilter->reducedQuality = reduced;
    *rate = hint != nullptr ? hint->rate : kRateOne;
}

// The post-processing values of a sample's in-band tag; a sample split into two field pictures carries its
// tag before the first, and the second takes it from there.
struct SampleTag {
    // found tells a tag whose values are all 0 from no tag at all; the second field takes the
    // stored values only when it is set.
    bool found = false;
    int32_t requested = 0, deblockInPost = 0, variant = 0;
};

// The common path of both push entry points. It locates the units, lets frame threads finish where
// needed, reads the in-band tag, prepares units and parameter sets, sets the quality and then
// starts the decode. scanTags turns on both the tag search and the caller's rate; alphaPasses
// marks the two-pass decode of picture and alpha, in which keepSizes is ignored.
int Push(int32_t frameNumber, int32_t nalLayout, int32_t size, const PlaybackHint* hint, uint8_t* data,
         InstanceDecoStruct* instance, int32_t usage, uint32_t* fieldPicOut, int32_t alphaMode,
         int32_t auxSelect, int32_t keepSizes, bool scanTags, bool alphaPasses,
         SampleTag* sampleTag = nullptr) {
    if (instance == nullptr || instance->picture == nullptr) return kErrParam;
    if (size <= 0 || data == nullptr) return kErrH264Invalid;
    UnitTable table(data, size);
    if (table.status != 0) return table.status;
    CompressedData* t = &table.t;
    const int strip = auxSelect ? 0 : 1;
    int reuse = keepSizes;
    // The picture pass (auxSelect 0) locates the units afresh, and the alpha pass over the same
    // bytes reuses the sizes in instance->keptSizes. The picture pass therefore has to run first
    // on each sample.
    if (alphaPasses) reuse = auxSelect ? 1 : 0;
    int status = Locate(t, nalLayout, MaxUnitBytes(instance), strip, reuse, &instance->keptSizes);
    if (status != 0) return status;
    // A sample without units counts as success: nothing is decoded, and fieldPicOut is not written
    // here.
    if (t->nalCount <= 0) return 0;
    // Parameter sets and SEI that change what slices still decoding on frame threads read: those
    // pictures end first.
    FrameThreadsDrainBeforeUnits(instance->frameThreads, t->nalPointers, t->nalSizes, t->nalCount,
                                 &instance->paramSets);
    int32_t requested = 0, deblockInPost = 0, variant = 0;
    if (scanTags && !GetForceDisablePostProcessing(instance->options)) {
        bool found = false;
        // The whole sample is searched, without stopping at the first hit, and all tags write to
        // the same three variables. This happens before the Dehack call below, on the units as
        // they were located.
        for (int32_t i = 0; i < t->nalCount; ++i)
            found |= TagPostProcessing(GetTagValue(t->nalPointers[i], t->nalSizes[i]), &requested,
                                       &deblockInPost, &variant);
        if (sampleTag != nullptr) {
            // A tag in this part replaces the stored one; a part without a tag falls back on it.
            // When post-processing is disabled by the options, this block is skipped and the three
            // values stay 0, so the frame is pushed without a request.
            if (found) {
                *sampleTag = {true, requested, deblockInPost, variant};
            } else if (sampleTag->found) {
                requested = sampleTag->requested;
                deblockInPost = sampleTag->deblockInPost;
                variant = sampleTag->variant;
            }
        }
    }
    t->walkForm = -1;
    t->firstFieldNalCount = -1;
    // Modes 1 and 3 are the alpha modes here and in the pull. With any other mode the unit
    // preparation gets 0 for both mode and selection, whatever the caller passed in auxSelect.
    const bool alpha = alphaMode == 1 || alphaMode == 3;
    status = DehackCompressedDataAndParamSets(t, &instance->paramSets, alpha ? alphaMode : 0,
                                              alpha ? auxSelect : 0);
    if (status != 0) return status;
    int32_t rate = kRateOne;
    if (scanTags) {
        ApplyQuality(instance, hint, &rate);
    } else {
        // The alpha passes default to full quality where an ordinary push with a null hint gets
        // the reduced setting. Their rate is then put back to normal, so a fast-playback rate in
        // the hint does not reach the decoder.
        PlaybackHint none{0x7FFFFFFF, 1, kRateOne};
        ApplyQuality(instance, hint != nullptr ? hint : &none, &rate);
        rate = kRateOne;
    }
    return DecoPushCompressedData(t->nalPointers, t->nalSizes, t->nalCount, frameNumber, usage,
                                  instance->picture, instance, fieldPicOut, alphaMode, auxSelect, requested,
                                  deblockInPost, variant, rate);
}

// Points into the instance's own table, so the result is valid only as long as paramSets is. Null
// while no set has been decoded; callers check for it or have already made sure of a set.
const SeqParamSet* FirstSps(const InstanceDecoStruct* instance) {
    return instance->paramSets.spsCount > 0 ? &instance->paramSets.spsList[0] : nullptr;
}

// A frame marks its partner too, since both halves went out together. A field marks only itself,
// because its partner is pulled by a call of its own. The lock is taken here, so the caller must
// not depend on holding it already unless that lock may be taken twice.
void MarkOutputDone(InstanceDecoStruct* instance, Frame* f) {
    PictureBufferLock lock(instance->bufMgt.lock);
    f->outputDone = 1;
    if (!f->fieldFlag && f->partner != nullptr) f->partner->outputDone = 1;
}

// A frame addressed otherwise than it was coded (as a field of a frame picture, or as a frame of a field
// pair) goes back to its coded addressing before it is read out.
void RestoreCodedAddressing(Frame* f) {
    FramePixels* p = &f->pixels;
    // Equal flags mean that the frame already has its coded addressing; the early return also
    // spares the caches below.
    if (p->fieldAddressing == p->codedAsField) return;
    p->fieldAddressing = p->codedAsField;
    f->fieldFlag = p->codedAsField;
    p->parity = p->codedParity;
    p->height = p->codedHeight;
    p->height16 = p->codedHeight16;
    p->chromaHeight = p->codedChromaHeight;
    p->chromaHeight16 = p->codedChromaHeight16;
    // These bounds are derived from the height and must follow it. A picture of 1088 rows gets
    // 1090 and 1087; restored as a field of 544 rows it gets 546 and 543.
    p->clampBounds[6] = p->clampBounds[10] = p->height16 + 2;
    p->clampBounds[7] = p->clampBounds[11] = p->height16 - 1;
    // Cached interpolation results were made with the former addressing and would be wrong for the
    // restored one.
    for (InterpolationCache* c : p->caches)
        if (c != nullptr) c->Invalidate();
}

// The picture's kept deblocking data swapped into the display filter for one run, and back.
class KeptDeblockingData {
  public:
    // saved_ is initialised before the body runs, so it holds the filter's own pointers. The frame
    // keeps ownership of its buffers; the filter only borrows them, and must get its own back
    // before either one is released.
    KeptDeblockingData(LoopFilterInfo* lf, Frame* f) : lf_(lf), saved_(*lf) {
        lf->qp = static_cast<uint8_t*>(f->auxBuffers[kAuxDeblockQp]);
        lf->qpCb = static_cast<uint8_t*>(f->auxBuffers[kAuxDeblockQpCb]);
        lf->qpCr = static_cast<uint8_t*>(f->auxBuffers[kAuxDeblockQpCr]);
        lf->transform8x8 = static_cast<uint8_t*>(f->auxBuffers[kAuxDeblockTransform]);
        lf->sliceIndex = static_cast<uint16_t*>(f->auxBuffers[kAuxDeblockSliceIndex]);
        lf->nonZeroLuma = static_cast<uint32_t*>(f->auxBuffers[kAuxDeblockNonZero]);
        lf->fieldState = static_cast<uint8_t*>(f->auxBuffers[kAuxDeblockFieldState]);
        lf->grid = static_cast<BiPartSrcDescriptor**>(f->auxBuffers[kAuxDeblockGrid]);
    }
    // Only the eight swapped pointers are restored. Sizes, flags and other settings made during
    // the run stay in the filter, so each run has to set them anew. The destination and gamma
    // table belong to the caller and are cleared, so that no stale pointer survives the run.
    ~KeptDeblockingData() {
        lf_->qp = saved_.qp;
        lf_->qpCb = saved_.qpCb;
        lf_->qpCr = saved_.qpCr;
        lf_->transform8x8 = saved_.transform8x8;
        lf_->sliceIndex = saved_.sliceIndex;
        lf_->nonZeroLuma = saved_.nonZeroLuma;
        lf_->fieldState = saved_.fieldState;
        lf_->grid = saved_.grid;
        lf_->destination = nullptr;
        lf_->destinationRowBytes = 0;
        lf_->gammaTable = nullptr;
    }
    KeptDeblockingData(const KeptDeblockingData&) = delete;
    KeptDeblockingData& operator=(const KeptDeblockingData&) = delete;

  private:
    LoopFilterInfo* lf_;
    LoopFilterInfo saved_;
};

// The rows of one band of a 'y420' write: luma rows [2 x first, 2 x last) (within h) and chroma rows
// [first, last) of the source.
struct Y420Band {
    // Source pointers, destination planes and strides are the same in every band; only first and
    // last differ. Bands thus write separate rows and need no lock among themselves.
    const uint8_t* luma;
    ptrdiff_t ls;
    const uint8_t* chroma;
    ptrdiff_t cs;
    int32_t w, h, firstRow, rowStep, ch;
    uint8_t *y, *cb, *cr;
    uint32_t yRowBytes, cbRowBytes, crRowBytes;
    int32_t first, last;
};

// A thread pool job, hence the untyped argument. Luma is copied row by row, while chroma is split
// from interleaved pairs into the two planes. For an odd height the last band's luma range is cut
// at h: with h = 5 there are 3 chroma rows, and 2 x 3 = 6 becomes 5.
void WriteY420Band(void* arg) {
    const Y420Band& b = *static_cast<const Y420Band*>(arg);
    const int32_t cw = (b.w + 1) / 2;
    for (int32_t r = 2 * b.first; r < std::min(2 * b.last, b.h); ++r)
        std::memcpy(b.y + static_cast<ptrdiff_t>(b.firstRow + r * b.rowStep) * b.yRowBytes, b.luma + r * b.ls,
                    static_cast<size_t>(b.w));
    // Chroma rows of a field go to every other chroma row of the frame.
    for (int32_t r = b.first; r < b.last; ++r) {
        const int32_t out = b.firstRow + r * b.rowStep;
        // Rounding can give a field one chroma row too many. With h = 5 and rowStep 2 the output
        // has 10 luma rows and ch = 5. The three source rows of a bottom field would go to rows 1,
        // 3 and 5, and row 5 lies past the plane.
        if (out >= b.ch) break;
        const uint8_t* src = b.chroma + r * b.cs;
        uint8_t* u = b.cb + static_cast<ptrdiff_t>(out) * b.cbRowBytes;
        uint8_t* v = b.cr + static_cast<ptrdiff_t>(out) * b.crRowBytes;
        for (int32_t x = 0; x < cw; ++x) {
            u[x] = src[2 * x];
            v[x] = src[2 * x + 1];
        }
    }
}

// The chroma rows a band of a 'y420' write takes at least.
constexpr int32_t kY420MinBandChromaRows = 32;
// The size of the job arrays on the stack in WriteY420Planes. It takes part in the minimum there,
// so the band count cannot pass the arrays even if the smaller limit is raised.
constexpr int32_t kY420MaxBands = 64;
// The write is a copy, bound by memory: more than a few bands gain nothing, and the picture waits
// for every worker it wakes, which on a busy machine may wait for a processor. 15 bands of a
// 1080p picture made the default thread count slower than one thread.
constexpr int32_t kY420MostBandsAtOnce = 4;

// Writes h rows of w luma samples and the chroma rows of them (interleaved Cb Cr in the source) into the
// planes of a 'y420' destination, output row firstRow + r x rowStep for source row r; with a pool, a
// large picture's rows in bands on its threads.
int WriteY420Planes(const uint8_t* luma, ptrdiff_t ls, const uint8_t* chroma, ptrdiff_t cs, int32_t w,
                    int32_t h, int32_t firstRow, int32_t rowStep, uint8_t* destination,
                    int32_t destinationBytes, ThreadedBatch* batch = nullptr) {
    // The destination starts with six big-endian words: offset and row bytes for Y, then for Cb,
    // then for Cr. Offsets count from the start of the destination, header included.
    uint32_t header[6];
    for (int k = 0; k < 6; ++k)
        header[k] = LoadBE32(destination + 4 * k);
    // A field covers twice its own rows in the destination, so the plane checks must use the
    // frame's row count. The last row is counted by its width rather than by its row bytes: offset
    // 24, row bytes 1920 and 1080 rows of 1920 samples need 24 + 1920 x 1079 + 1920 = 2073624
    // bytes. The sums are 64-bit so that large header values cannot wrap.
    const int32_t rowsOut = rowStep == 2 ? 2 * h : h;
    const int32_t cw = (w + 1) / 2, ch = (rowsOut + 1) / 2;
    // Every plane's rows must lie inside the destination when its size is known.
    const int64_t need[3] = {int64_t{header[0]} + int64_t{header[1]} * (rowsOut - 1) + w,
                             int64_t{header[2]} + int64_t{header[3]} * (ch - 1) + cw,
                             int64_t{header[4]} + int64_t{header[5]} * (ch - 1) + cw};
    // Row bytes smaller than the row would make neighbouring rows overlap, and bands could then
    // write the same bytes at once.
    if (header[1] < static_cast<uint32_t>(w) || header[3] < static_cast<uint32_t>(cw) ||
        header[5] < static_cast<uint32_t>(cw))
        return kErrParam;
    // A size of 0 stands for unknown, and then only the row bytes are checked.
    if (destinationBytes > 0)
        for (int64_t n : need)
            if (n > destinationBytes) return kErrParam;
    const int32_t chromaRows = (h + 1) / 2;
    const Y420Band whole{luma,
                         ls,
                         chroma,
                         cs,
                         w,
                         h,
                         firstRow,
                         rowStep,
                         ch,
                         destination + header[0],
                         destination + header[2],
                         destination + header[4],
                         header[1],
                         header[3],
                         header[5],
                         0,
                         chromaRows};
    const int32_t threads = batch != nullptr ? ThreadedBatchGetNumThreads(batch) : 1;
    // With 8 threads and h = 1080 there are 540 chroma rows: 540 / 32 = 16, and the limit of 4
    // decides. Fewer than 64 chroma rows give less than two bands, and the calling thread writes
    // the picture alone. Without a batch threads is 1, so the pool call below is never reached
    // with a null pool.
    const int32_t bands =
        std::min({threads, chromaRows / kY420MinBandChromaRows, kY420MaxBands, kY420MostBandsAtOnce});
    if (bands < 2) {
        WriteY420Band(const_cast<Y420Band*>(&whole));
        return 0;
    }
    Y420Band parts[kY420MaxBands];
    ThreadedBatchJob jobs[kY420MaxBands];
    for (int32_t b = 0; b < bands; ++b) {
        parts[b] = whole;
        // Each band's end is computed exactly as the next one's start, so the bands leave no gap
        // and no overlap even when the division has a remainder. For 540 rows in 4 bands, band 1
        // has chroma rows 135 to 269 and luma rows 270 to 539.
        parts[b].first = chromaRows * b / bands;
        parts[b].last = chromaRows * (b + 1) / bands;
        jobs[b] = {WriteY420Band, &parts[b]};
    }
    // The bands and jobs live on this stack frame, so the call has to finish all of them before it
    // returns.
    ThreadedBatchProcess(batch, jobs, bands);
    return 0;
}

// Deblocking at display of a picture tagged for it (coded without the loop filter): the standard
// filter over the deblocking data the picture kept, on min(worker threads, 2) tasks of the pool, into a
// copy; the frame's own planes, which later pictures predict from, stay as decoded. The copy goes out as
// '2vuy' (through the filter's output, with gamma, the 709 conversion and the dither of variant 1) or
// as 'y420' planes. false when the picture kept no data or the filter cannot be had: the caller then
// converts the picture as decoded.
bool DeblockForDisplay(InstanceDecoStruct* instance, Frame* f, const PixelData* pd, const uint8_t* gammaTable,
                       int32_t convert709To601, int wantFields, int* status) {
    PictureLevelDeco* pic = instance->picture;
    const SeqParamSet* sps = FirstSps(instance);
    if (pic == nullptr || sps == nullptr || f->pixelLess) return false;
    // Every kept buffer is needed, since KeptDeblockingData swaps all of them in; one missing
    // buffer sends the picture to the plain conversion.
    for (int k = 0; k < kAuxDeblockCount; ++k)
        if (f->auxBuffers[k] == nullptr) return false;
    const bool field = f->pixels.codedAsField != 0;
    if (field && !wantFields) return false;
    // A reference to the picture decoder's pointer, so the filter built on first use is kept for
    // later pictures. It is separate from pic->loopFilter, which decoding uses. If construction
    // fails the pointer goes back to null, and the next picture tries again.
    LoopFilterInfo*& lf = pic->secondLoopFilter;
    if (lf == nullptr) {
        lf = static_cast<LoopFilterInfo*>(jvtNewPtrClear(sizeof(LoopFilterInfo)));
        if (lf == nullptr) return false;
        if (LoopFilter_Construct(lf, pic->widthInMbs, pic->frameHeightInMbs) != 0) {
            jvtDisposePTR(lf);
            lf = nullptr;
            return false;
        }
    }
    const uint32_t w = pic->widthInMbs, h = field ? pic->frameHeightInMbs / 2 : pic->frameHeightInMbs;
    const uint32_t n = w * h;
    // The filter's arrays have room for capacityMbs macroblocks, and the kept data describes
    // exactly w x h of them. A frame whose height does not match, for example after a change of
    // size, must not be run through them.
    if (n == 0 || n > lf->capacityMbs || f->pixels.height16 != static_cast<int32_t>(16 * h)) return false;
    // A macroblock row is 16 pixels of 2 bytes, thus 32 bytes per macroblock. At 120 x 68
    // macroblocks a row has 3840 bytes and the staging picture 3840 x 1088 = 4177920. The frame's
    // height is used for fields as well, since a field's rows are spaced out to every other row.
    const int32_t stagingRowBytes = static_cast<int32_t>(32 * w);
    const size_t stagingBytes = static_cast<size_t>(stagingRowBytes) * 16 * pic->frameHeightInMbs;
    // The staging buffer only grows and is reused between pictures. After a failed allocation the
    // recorded size is 0, so the old size is never paired with a null pointer.
    if (instance->displayStagingBytes < stagingBytes) {
        jvtDisposePTR(instance->displayStaging);
        instance->displayStaging = static_cast<uint8_t*>(jvtNewPtrClear(stagingBytes));
        instance->displayStagingBytes = instance->displayStaging != nullptr ? stagingBytes : 0;
        if (instance->displayStaging == nullptr) return false;
    }
    uint8_t* staging = instance->displayStaging;

    int result = 0;
    {
        // The scope ends before the result is looked at: the filter has its own pointers back on
        // every path, and the tasks have finished by then.
        KeptDeblockingData kept(lf, f);
        lf->widthInMbs = w;
        lf->heightInMbs = h;
        lf->numMbs = n;
        lf->fieldPic = field ? 1 : 0;
        // Only a frame can be MBAFF, and only in a stream that allows fields; a field picture
        // always gets 0.
        lf->mbaffFrame = !field && !sps->frame_mbs_only_flag && sps->mb_adaptive_frame_field_flag ? 1 : 0;
        lf->frameOnly = static_cast<uint8_t>(sps->frame_mbs_only_flag);
        lf->monochrome = sps->chroma_format_idc == 0 ? 1 : 0;
        lf->currPoc = f->PicOrderCnt;
        lf->destination = staging;
        lf->destinationRowBytes = stagingRowBytes;
        lf->destinationFromFrame = 0;
        lf->postProcessing = lf->deblockInPost = 1;
        lf->variant = f->ppVariant == 1 ? 1 : 0;
        lf->dithering = 0;
        // The 'y420' output takes the filtered planes directly, so gamma and colour conversion are
        // turned off for it. They apply to the '2vuy' picture that the filter writes to staging.
        lf->gammaTable = pd->pixelFormat == kPixelFormatY420 ? nullptr : gammaTable;
        lf->convert709To601 =
            pd->pixelFormat == kPixelFormatY420 ? 0 : static_cast<uint8_t>(convert709To601 != 0);
        // Marks every macroblock as decoded and waiting for the filter, and starts both cursors at
        // the first one. This must be complete before the tasks begin, as they read their work
        // from this state, which is shared under the mutex.
        MutexLock(lf->progressMutex);
        std::memset(lf->progress, kLfDecoded, n);
        lf->filterCursor = lf->strengthsCursor = 0;
        MutexUnlock(lf->progressMutex);
        const int32_t threads = pic->batch != nullptr ? ThreadedBatchGetNumThreads(pic->batch) : 1;
        const int32_t tasks = std::clamp(threads, 1, 2);
        LoopFilterJob jobs[2];
        ThreadedBatchJob list[2];
        for (int32_t i = 0; i < tasks; ++i) {
            jobs[i] = {0, lf, &f->pixels, &f->motionVectorCache};
            list[i] = {LF_Threading2_ProcessTasks_Wrapper, &jobs[i]};
        }
        // A single task runs on the calling thread, which also covers an instance without a pool.
        // The job arrays are local, so the pool has to be done with them on return.
        if (tasks > 1)
            ThreadedBatchProcess(pic->batch, list, tasks);
        else
            LF_Threading2_ProcessTasks_Wrapper(&jobs[0]);
        for (int32_t i = 0; i < tasks; ++i)
            if (jobs[i].status != 0 && result == 0) result = jobs[i].status;
        MutexLock(lf->progressMutex);
        // A task may end without an error and still leave macroblocks behind. Anything not marked
        // as filtered makes the picture invalid, so a half-filtered copy is not written out.
        for (uint32_t i = 0; i < n && result == 0; ++i)
            if (lf->progress[i] != kLfFiltered) result = kErrH264Invalid;
        MutexUnlock(lf->progressMutex);
    }
    if (result != 0) {
        *status = result;
        // true with an error in status means that the picture was handled and failed; the caller
        // does not go on to the plain conversion.
        return true;
    }

    const bool bottom = field && f->pixels.codedParity != 0;
    if (pd->pixelFormat == kPixelFormatY420) {
        // The display copy holds the picture's lines (a field's own).
        const DisplayFilter* d = lf->display;
        // The width is cut to what remains right of the crop. A picture 1920 wide with cropLeft 8
        // has at most 1912 samples to copy.
        const int32_t vw = std::min(f->pixels.width16 - pd->cropLeft, pd->visibleWidth);
        const int32_t vh = std::min(f->pixels.height16, pd->visibleHeight);
        if (d == nullptr || vw <= 0 || vh <= 0) return true;
        // Cb and Cr are interleaved, so the luma column also serves as the byte offset into the
        // chroma row: column 6 is pair 3, at byte 6. An odd column would start on a Cr byte and
        // swap the two planes.
        if (pd->cropLeft < 0 || pd->cropTop < 0 || (pd->cropLeft & 1) || pd->cropLeft > f->pixels.width16) {
            *status = kErrParam;
            return true;
        }
        // The display copy holds a field's rows without gaps, while the crop is given in frame
        // rows and so is halved.
        const int32_t top = field ? pd->cropTop / 2 : pd->cropTop;
        const uint8_t* luma = d->luma + static_cast<ptrdiff_t>(top) * d->lumaStride + pd->cropLeft;
        const uint8_t* chroma = d->chroma + static_cast<ptrdiff_t>(top / 2) * d->chromaStride + pd->cropLeft;
        *status = WriteY420Planes(luma, d->lumaStride, chroma, d->chromaStride, vw, vh, bottom ? 1 : 0,
                                  field ? 2 : 1, pd->destination, 0);
        return true;
    }
    // '2vuy': the staging picture's visible rows (a field's rows only) into the destination.
    const int32_t rows = std::min(pd->visibleHeight, f->pixels.displayHeight);
    const int32_t bytes = std::min({2 * pd->visibleWidth, pd->rowBytes, 2 * f->pixels.displayWidth});
    for (int32_t r = 0; r < rows && bytes > 0; ++r) {
        // Field row r lies at frame row 2r, or 2r + 1 for the bottom field, both in staging and in
        // the destination. The other field's rows in the destination are left alone, so the two
        // pulls of a pair fill one picture.
        const int32_t row = field ? 2 * r + (bottom ? 1 : 0) : r;
        // Ends the copy at the last complete staging row. The visible height comes from the
        // caller's geometry and is not bound to the staging size by itself.
        if (static_cast<size_t>(row + 1) * stagingRowBytes > stagingBytes) break;
        std::memcpy(pd->destination + static_cast<ptrdiff_t>(row) * pd->rowBytes,
                    staging + static_cast<ptrdiff_t>(row) * stagingRowBytes, static_cast<size_t>(bytes));
    }
    return true;
}

// Chooses the way out for one picture: deblocking at display when the tag asks for it, then 'y420'
// planes, then '2vuy' with or without dithering. A null destination is a success that writes
// nothing, which lets a caller pull a picture only for its geometry.
int Convert(InstanceDecoStruct* instance, Frame* f, const PixelData* pd, const uint8_t* gammaTable,
            int32_t convert709To601, int wantFields) {
    if (pd->destination == nullptr) return 0;
    // Post-processing is left out above normal speed: a rate of 0x10000 still gets it, 0x20000
    // does not.
    const bool post = f->ppRequested && f->ppPlaybackRate <= kRateOne;
    if (post && f->ppDeblockInPost) {
        int status = 0;
        if (DeblockForDisplay(instance, f, pd, gammaTable, convert709To601, wantFields, &status))
            return status;
    }
    // The picture's conversion in row bands on the pool's threads, which wait between pictures;
    // whole while the machine has no processor to spare.
    // (A picture decoded on a frame thread says so into the instance's record; atomic_ref.)
    ThreadedBatch* batch =
        instance->picture != nullptr &&
                !std::atomic_ref<uint32_t>(instance->picture->machineBusy).load(std::memory_order_relaxed)
            ? instance->picture->batch
            : nullptr;
    if (pd->pixelFormat == kPixelFormatY420)
        return FramePixels_ConvertTo_y420(&f->pixels, pd, pd->destination, 0, wantFields, batch);
    // The second field of a pair is written into its partner's planes: the conversion checks its reads
    // against the planes' own block, which is the partner's.
    FramePixels pixels = f->pixels;
    // The change is made on the local copy, so the frame's own record keeps its buffer. It applies
    // only if the luma origin lies outside the frame's own block and inside the partner's;
    // otherwise the record is used as it is.
    const FramePixels* owner = f->partner != nullptr ? &f->partner->pixels : nullptr;
    const auto inside = [](const FramePixels* p, const uint8_t* at) {
        return p->buffer != nullptr && at >= p->buffer && at < p->buffer + p->bufferSize;
    };
    if (!inside(&pixels, pixels.lumaOrigin) && owner != nullptr && inside(owner, pixels.lumaOrigin)) {
        pixels.buffer = owner->buffer;
        pixels.bufferSize = owner->bufferSize;
        pixels.lumaHome = owner->lumaHome;
        pixels.chromaHome = owner->chromaHome;
    }
    // A frame of a stream that codes fields (field pairs or MBAFF: frame_mbs_only_flag 0) is interlaced
    // content: its chroma rows alternate between the fields.
    const SeqParamSet* sps = FirstSps(instance);
    const bool interlaced = sps != nullptr && sps->frame_mbs_only_flag == 0;
    if (post && f->ppVariant == 1)
        return FramePixels_ConvertTo_2vuy_with_dithering(&pixels, pd, pd->destination, pd->rowBytes,
                                                         pd->visibleWidth, pd->visibleHeight, gammaTable,
                                                         convert709To601 != 0, wantFields, interlaced);
    return FramePixels_ConvertTo_2vuy(&pixels, pd, pd->destination, pd->rowBytes, pd->visibleWidth,
                                      pd->visibleHeight, gammaTable, convert709To601 != 0, wantFields,
                                      interlaced, batch);
}

// The field records of the sample's picture (top then bottom; null where there is none), under the
// picture buffer lock.
void SampleFields(InstanceDecoStruct* instance, int32_t frameNumber, Frame* fields[2]) {
    // The caller must hold the picture buffer lock until it is done with the result, since the
    // frames belong to the buffer manager. Auxiliary (alpha) records and pictures coded as frames
    // come back as null.
    for (int32_t parity = 0; parity < 2; ++parity) {
        Frame* f = GetFramePtrBySampleIDFromAllNonEmptyGops(frameNumber, &instance->bufMgt, 0, 0, parity);
        fields[parity] = f != nullptr && f->pixels.codedAsField && !f->pixels.auxiliaryRecord ? f : nullptr;
    }
}

// A sample that brought the second field of a pair whose first field came with an earlier sample:
// the pair is whole only now, so it becomes this sample's picture.
void AdoptFirstField(InstanceDecoStruct* instance, int32_t frameNumber) {
    PictureBufferLock lock(instance->bufMgt.lock);
    Frame* fields[2];
    SampleFields(instance, frameNumber, fields);
    // The first field is renumbered, not the second, so that a pull by this sample's number finds
    // both fields. A sample that holds a first field changes nothing.
    for (Frame* f : fields)
        if (f != nullptr && f->pixels.secondField && f->partner != nullptr)
            f->partner->sampleID = frameNumber;
}

// Copies the rows of the present field into the rows of the missing one.
void FillOtherField(PixelData* pd, uint32_t presentParity) {
    if (pd->destination == nullptr || pd->pixelFormat != kPixelFormat2vuy) return;
    // The visible height is still that of one field at this point. The call therefore has to come
    // before the geometry is reset to the whole frame, otherwise the loop would run over twice the
    // picture's rows.
    const int32_t rows = pd->visibleHeight * 2;
    const size_t bytes = static_cast<size_t>(std::min(2 * pd->visibleWidth, pd->rowBytes));
    for (int32_t r = static_cast<int32_t>(presentParity); r < rows; r += 2) {
        // A top field's row 0 goes to row 1 and row 2 to row 3; a bottom field's row 1 goes to row
        // 0 and row 3 to row 2.
        const int32_t other = presentParity ? r - 1 : r + 1;
        if (other < 0 || other >= rows) continue;
        std::memmove(pd->destination + static_cast<ptrdiff_t>(other) * pd->rowBytes,
                     pd->destination + static_cast<ptrdiff_t>(r) * pd->rowBytes, bytes);
    }
}

}  // namespace

void JVTLibDecoDefaultPlaybackHint(PlaybackHint* hint) {
    hint->deadline = 0x7FFFFFFF;
    hint->fullQuality = 1;
    hint->rate = kRateOne;
}

// Builds the instance in dependent steps: parameter sets, picture decoder, buffer manager, frame
// pool, then frame threads. Each step runs only while status is 0, and any failure ends in
// JVTLibDecoDispose. At least one sequence parameter set is required, while picture parameter sets
// may be absent. result is null unless everything succeeded.
int JVTLibDecoNew(InstanceDecoStruct** result, const uint8_t* spsBytes, const uint32_t* spsLengths,
                  int32_t spsCount, const uint8_t* ppsBytes, const uint32_t* ppsLengths, int32_t ppsCount,
                  int32_t, ThreadingOptions* threading, uint32_t options, int32_t complexityStatistics) {
    if (result == nullptr || threading == nullptr) return kErrParam;
    *result = nullptr;
    if (spsCount < 1 || spsCount > kMaxSeqParamSets || ppsCount < 0 || ppsCount > kMaxPicParamSets ||
        spsBytes == nullptr || spsLengths == nullptr ||
        (ppsCount > 0 && (ppsBytes == nullptr || ppsLengths == nullptr)))
        return kErrParam;
    SetupCachelineParameters();
    // The defaults are written into the caller's own threading words, so the caller sees the
    // values in use and the constructors called below get them too. Word 0 is the thread count and
    // becomes the number of processors when it is 0.
    uint32_t* w = threading->words;
    if (w[0] == 0) w[0] = GetNumberOfCPU();
    if (w[4] == 0) w[4] = 2;
    if (w[4] > 16) w[4] = 16;
    if (w[5] == 0) w[5] = 1;
    if (w[6] == 0) w[6] = 8;

    // Cleared memory matters here: JVTLibDecoDispose tells what was built by null checks, also
    // after a failure halfway.
    auto* instance = static_cast<InstanceDecoStruct*>(jvtNewPtrClear(sizeof(InstanceDecoStruct)));
    if (instance == nullptr) return kErrMemFull;
    instance->descriptorAllocator = DescriptorAllocator::New();
    if (instance->descriptorAllocator == nullptr) {
        jvtDisposePTR(instance);
        return kErrMemFull;
    }
    instance->threadingWord2 = w[2];
    instance->threadingWord3 = w[3];
    instance->options = options;
    int status = 0;
    // The parsers work on copies: a unit is read in place.
    std::vector<uint8_t> unit;
    size_t at = 0;
    // Sets lie back to back in spsBytes, and the length list alone separates them: lengths 20 and
    // 12 put the second set at offset 20. An empty set is refused before the parser would be given
    // a pointer to no bytes.
    for (int32_t i = 0; i < spsCount && status == 0; ++i) {
        unit.assign(spsBytes + at, spsBytes + at + spsLengths[i]);
        at += spsLengths[i];
        status = unit.empty() ? kErrH264Invalid
                              : DecodeSeqParamSet(unit.data(), static_cast<unsigned>(unit.size()),
                                                  &instance->paramSets, nullptr);
    }
    at = 0;
    for (int32_t i = 0; i < ppsCount && status == 0; ++i) {
        unit.assign(ppsBytes + at, ppsBytes + at + ppsLengths[i]);
        at += ppsLengths[i];
        status = unit.empty() ? kErrH264Invalid
                              : DecodePicParamSet(unit.data(), static_cast<unsigned>(unit.size()),
                                                  &instance->paramSets, nullptr);
    }
    if (status == 0 && instance->paramSets.spsCount < 1) status = kErrH264Invalid;
    if (status == 0) {
        // A byte copy of the whole struct, so the look-ahead parser starts from the same sets and
        // can change its own without touching the decoder's. It has to follow the parsing loops,
        // or it would copy incomplete tables.
        std::memcpy(static_cast<void*>(&instance->lookAheadParamSets), &instance->paramSets,
                    sizeof(ParameterSets));
        status = PictureLevelDecoNew(&instance->picture, &instance->paramSets, options, threading, 0,
                                     instance, instance->descriptorAllocator);
    }
    const SeqParamSet* sps = FirstSps(instance);
    if (status == 0) status = BufMgtDecoInit(sps, &instance->bufMgt);
    if (status == 0) {
        // Kind 1 is a stream of frames only, 4 one that may use MBAFF, and 3 one with fields but
        // without MBAFF. The frame thread condition further down relies on the value 1.
        const int32_t kind = sps->frame_mbs_only_flag ? 1 : sps->mb_adaptive_frame_field_flag ? 4 : 3;
        const int32_t width = static_cast<int32_t>(instance->picture->widthInMbs * 16);
        const int32_t height = static_cast<int32_t>(instance->picture->frameHeightInMbs * 16);
        // The pool is told of between 1 and 64 threads, the same range that the frame threads get
        // below.
        const uint32_t threads = std::max<uint32_t>(1, std::min<uint32_t>(w[0], 64));
        status =
            instance->framePool.New(w[5], width, height, kind, threads, 1, instance->descriptorAllocator);
    }
    if (status == 0) {
        instance->picture->measureComplexity = static_cast<uint8_t>(complexityStatistics != 0);
        if (complexityStatistics) instance->picture->complexity.Reset();
    }
    // Frame threads for frame-only streams decoded on several threads with the worker pool; without
    // them (none could be made) pictures decode one at a time as on one thread.
    if (status == 0 && instance->framePool.kind == 1 && w[2] == 0 && !complexityStatistics)
        instance->frameThreads = FrameThreadsNew(
            instance, std::max<uint32_t>(1, std::min<uint32_t>(w[0], 64)), options, threading);
    if (status != 0) {
        JVTLibDecoDispose(instance);
        return status;
    }
    *result = instance;
    return 0;
}

// Takes a partly built instance as well as a complete one. Frame threads end first, because they
// may still be decoding into the picture state and frames released next. The descriptor allocator
// goes after the picture decoder and the frame pool, both of which were given it when they were
// made.
void JVTLibDecoDispose(InstanceDecoStruct* instance) {
    if (instance == nullptr) return;
    FrameThreadsDispose(instance->frameThreads);
    instance->frameThreads = nullptr;
    if (instance->picture != nullptr) DecoDispose(instance->picture, instance);
    if (instance->framePool.frames != nullptr) instance->framePool.Dispose();
    if (instance->bufMgt.lock != nullptr) BufMgtDecoClose(&instance->bufMgt);
    if (instance->descriptorAllocator != nullptr) instance->descriptorAllocator->Dispose();
    jvtDisposePTR(instance->displayStaging);
    jvtDisposePTR(instance);
}

int JVTLibDecoPushCompressedPicture(int32_t frameNumber, int32_t nalLayout, int32_t size,
                                    const PlaybackHint* hint, uint8_t* data, InstanceDecoStruct* instance,
                                    int32_t usage, uint32_t* fieldPicOut, int32_t alphaMode,
                                    int32_t auxSelect, int32_t keepSizes) {
    return Push(frameNumber, nalLayout, size, hint, data, instance, usage, fieldPicOut, alphaMode, auxSelect,
                keepSizes, true, false);
}

// Call it twice for a sample, first with auxSelect 0 and then with 1. In-band tags are not looked
// for, and the hint's rate is ignored.
int JVTLibDecoPushCompressedPictureWhenDecodingVideoAndAlpha(int32_t frameNumber, int32_t nalLayout,
                                                             int32_t size, const PlaybackHint* hint,
                                                             uint8_t* data, InstanceDecoStruct* instance,
                                                             int32_t usage, uint32_t* fieldPicOut,
                                                             int32_t alphaMode, int32_t auxSelect) {
    return Push(frameNumber, nalLayout, size, hint, data, instance, usage, fieldPicOut, alphaMode, auxSelect,
                0, false, true);
}

// Sets the geometry in frame rows and overwrites any earlier clipping or halving, so callers apply
// those again afterwards. For 1920 x 1088 coded with a crop from 0 to 1080, visibleHeight becomes
// 1080 and codedHeight 1088. Without a parameter set, pd stays as it was.
void FillPixelDataGeometry(const InstanceDecoStruct* instance, PixelData* pd) {
    const SeqParamSet* sps = FirstSps(instance);
    if (sps == nullptr) return;
    VideoOverview o{};
    GetVideoOverview(sps, &o, 1);
    pd->codedWidth = o.width;
    pd->codedHeight = o.height;
    pd->outputHeight = o.height;
    pd->cropLeft = o.cropLeft;
    pd->cropRight = o.cropRight;
    pd->cropTop = o.cropTop;
    pd->cropBottom = o.cropBottom;
    pd->visibleWidth = o.cropRight - o.cropLeft;
    pd->visibleHeight = o.cropBottom - o.cropTop;
}

// Pulls one picture, which is a frame or a single field. The frame is chosen by sample number or,
// without one, by output order. A null gotPicture drops the picture: it is marked as output
// without being converted. When no frame is found the call succeeds with gotPicture 0.
int JVTLibDecoPullDecodedPicture2(InstanceDecoStruct* instance, int32_t frameNumber, int32_t hasFrameNumber,
                                  PixelData* pd, int32_t alphaRowBytes, int32_t* gotPicture, int32_t usage,
                                  const uint8_t* gammaTable, int32_t convert709To601, int32_t alphaMode,
                                  int32_t auxSelect, Frame** frameOut, int32_t secondField,
                                  int32_t wantFields) {
    if (instance == nullptr || instance->picture == nullptr) return kErrParam;
    if (pd != nullptr) FillPixelDataGeometry(instance, pd);
    const bool alpha = alphaMode == 1 || alphaMode == 3;
    Frame* f = BufMgtGetDecodedPicturePtr(&instance->bufMgt, frameNumber,
                                          hasFrameNumber ? kBySampleID : kByOutputOrder,
                                          alpha ? alphaMode : 0, alpha ? auxSelect : 0, secondField);
    if (frameOut != nullptr) *frameOut = f;
    // A picture still decoding on a frame thread is complete first; its decode's failure is the pull's.
    const int decodeStatus = FrameThreadsAwaitPicture(instance->frameThreads, f);
    // This return comes before the frame is marked as output. With kUsageHideErrors the picture is
    // converted in whatever state the decode left it.
    if (decodeStatus != 0 && gotPicture != nullptr && usage != kUsageHideErrors) {
        *gotPicture = 0;
        return decodeStatus;
    }
    if (gotPicture == nullptr) {
        if (f != nullptr) MarkOutputDone(instance, f);
        return f != nullptr && pd != nullptr ? kErrH264Invalid : 0;
    }
    *gotPicture = 0;
    if (f == nullptr) return 0;
    int status = 0;
    if (pd != nullptr) {
        // A pair counts as a field here only if the caller wants fields and the picture is both
        // coded and currently addressed as one.
        const bool field = f->fieldFlag != 0 && f->pixels.codedAsField && wantFields;
        pd->fieldFlag = field ? 1 : 0;
        if (field) {
            // The crop stays in frame rows: a field's rows are every other row of the frame.
            pd->outputHeight /= 2;
            pd->visibleHeight /= 2;
        }
        // Never more than the destination holds (its size comes from the description, the picture's
        // from the stream).
        if (pd->destinationWidth > 0) pd->visibleWidth = std::min(pd->visibleWidth, pd->destinationWidth);
        // For a field the destination's height is halved as well, since its rows take every other
        // line: 1080 visible rows become 540, and a destination of 480 rows limits them to 240.
        if (pd->destinationHeight > 0)
            pd->visibleHeight =
                std::min(pd->visibleHeight, field ? pd->destinationHeight / 2 : pd->destinationHeight);
        pd->fieldParity = f->pixels.codedParity;
        pd->secondField = f->pixels.secondField;
        // A hidden picture is reported and marked as output, but no pixels are written unless the
        // caller forces the conversion.
        const bool hidden = f->hidden != 0 && !pd->forceConversion;
        if (!hidden) {
            // Must come before the conversion: decoding later pictures may have switched this
            // frame to the other addressing, and its rows would be read with the wrong parity and
            // height.
            RestoreCodedAddressing(f);
            if (alpha && auxSelect) {
                CopyAlphaFramePixels(&f->pixels, pd, alphaRowBytes, alphaMode);
            } else {
                status = Convert(instance, f, pd, gammaTable, convert709To601, wantFields);
            }
        }
    }
    *gotPicture = 1;
    MarkOutputDone(instance, f);
    return status;
}

// Pulls a whole frame. A frame picture takes one pull; a pair coded as fields takes two into the
// same destination when the caller wants fields, each pull filling its own rows.
int JVTLibDecoPullDecodedFrame(InstanceDecoStruct* instance, int32_t frameNumber, int32_t hasFrameNumber,
                               PixelData* pd, int32_t* gotPicture, int32_t usage, const uint8_t* gammaTable,
                               int32_t convert709To601, int32_t wantFields) {
    Frame* f = nullptr;
    int status = JVTLibDecoPullDecodedPicture2(instance, frameNumber, hasFrameNumber, pd, 0, gotPicture,
                                               usage, gammaTable, convert709To601, 0, 0, &f, 0, wantFields);
    if (status != 0 && usage != kUsageHideErrors) return status;
    if (gotPicture == nullptr || !*gotPicture || f == nullptr) return status;
    if (f->pixels.codedAsField && wantFields && pd != nullptr) {
        Frame* second = nullptr;
        int32_t got = 0;
        // The second pull works on a copy, so pd keeps the first field's halved geometry, which
        // FillOtherField needs.
        PixelData other = *pd;
        const int s =
            JVTLibDecoPullDecodedPicture2(instance, frameNumber, hasFrameNumber, &other, 0, &got, usage,
                                          gammaTable, convert709To601, 0, 0, &second, 1, wantFields);
        if (s != 0 && usage != kUsageHideErrors) return s;
        if (!got || second == nullptr) {
            // The second field is not there yet. The first pull has already marked its field as
            // output; taking that back keeps the pair available for a later pull, which then
            // delivers both. The caller is told that there is no picture, and it is not an error.
            PictureBufferLock lock(instance->bufMgt.lock);
            f->outputDone = 0;
            *gotPicture = 0;
            return 0;
        }
        // Two fields of the same parity went to the same rows, so the other rows were not written
        // and are filled by doubling lines.
        if (second->pixels.codedParity == f->pixels.codedParity) FillOtherField(pd, f->pixels.codedParity);
        pd->fieldFlag = 0;
        // Both fields are in place, so pd describes the whole frame again. This drops the clipping
        // to the destination too, which is why it is repeated next.
        FillPixelDataGeometry(instance, pd);
        if (pd->destinationWidth > 0) pd->visibleWidth = std::min(pd->visibleWidth, pd->destinationWidth);
        if (pd->destinationHeight > 0) pd->visibleHeight = std::min(pd->visibleHeight, pd->destinationHeight);
    }
    // The loop filter wrote the picture into the frame's own buffer: its visible rectangle goes out.
    if (pd != nullptr && pd->destination != nullptr && f->attachedDestination != nullptr &&
        f->attachedDestination != pd->destination && pd->pixelFormat == kPixelFormat2vuy) {
        // Coded rows start at the crop's top and each pixel takes 2 bytes: with cropTop 4 and
        // cropLeft 8, output row 0 starts at source row 4, byte 16.
        const int32_t rows = std::min(pd->visibleHeight, pd->codedHeight);
        const int32_t bytes = std::min(2 * pd->visibleWidth, pd->rowBytes);
        for (int32_t r = 0; r < rows; ++r)
            std::memcpy(pd->destination + static_cast<ptrdiff_t>(r) * pd->rowBytes,
                        f->attachedDestination +
                            static_cast<ptrdiff_t>(pd->cropTop + r) * f->attachedRowBytes + 2 * pd->cropLeft,
                        static_cast<size_t>(bytes));
    }
    return status;
}

// Makes two pulls, the picture with auxSelect 0 and its alpha with auxSelect 1. In mode 1 the
// alpha goes into the same pd as the picture, and the picture is taken by output order without
// gamma; otherwise alpha goes to alphaPd.
int JVTLibDecoPullDecodedFrameWithAlpha(InstanceDecoStruct* instance, int32_t frameNumber,
                                        int32_t hasFrameNumber, PixelData* pd, PixelData* alphaPd,
                                        int32_t alphaRowBytes, int32_t* gotPicture, int32_t usage,
                                        const uint8_t* gammaTable, int32_t convert709To601,
                                        int32_t alphaMode) {
    Frame* f = nullptr;
    const bool modeOne = alphaMode == 1;
    int status = JVTLibDecoPullDecodedPicture2(
        instance, modeOne ? 0 : frameNumber, modeOne ? 0 : hasFrameNumber, pd, 0, gotPicture, usage,
        modeOne ? nullptr : gammaTable, convert709To601, alphaMode, 0, &f, 0, 0);
    Frame* aux = nullptr;
    int32_t gotAux = 0;
    status =
        JVTLibDecoPullDecodedPicture2(instance, frameNumber, hasFrameNumber, modeOne ? pd : alphaPd,
                                      alphaRowBytes, &gotAux, usage, nullptr, 0, alphaMode, 1, &aux, 0, 0);
    if (status != 0 && usage != kUsageHideErrors) return status;
    if (gotPicture != nullptr && *gotPicture && f != nullptr && pd != nullptr && pd->destination != nullptr &&
        pd->pixelFormat == kPixelFormat2vuy) {
        // Outside the crop the picture is black.
        const int32_t rows = pd->codedHeight, width = pd->codedWidth;
        for (int32_t r = 0; r < rows; ++r) {
            uint8_t* row = pd->destination + static_cast<ptrdiff_t>(r) * pd->rowBytes;
            const bool outside = r < pd->cropTop || r >= pd->cropBottom;
            // A '2vuy' pixel takes two bytes, chroma and then luma, so 0x80 is neutral chroma and
            // 0x00 is black. The test against the row bytes keeps a coded width larger than the
            // destination's row from writing into the next row.
            for (int32_t x = 0; x < width && 2 * x + 1 < pd->rowBytes; ++x) {
                if (!outside && x >= pd->cropLeft && x < pd->cropRight) continue;
                row[2 * x] = 0x80;
                row[2 * x + 1] = 0x00;
            }
        }
    }
    return status;
}

// Push and pull in one call. The loop filter's destination is cleared first, so the decode does
// not write to a picture given by an earlier call. A number above 0 pulls exactly that sample's
// picture, while 0 or less takes the next one in output order.
int JVTLibDecodeAndDrawPicture(int32_t frameNumber, int32_t nalLayout, int32_t size, const PlaybackHint* hint,
                               uint8_t* data, InstanceDecoStruct* instance, PixelData* pd,
                               int32_t* gotPicture, int32_t wantFields, int32_t usage,
                               const uint8_t* gammaTable, int32_t convert709To601) {
    if (instance == nullptr || instance->picture == nullptr) return kErrParam;
    LoopFilterInfo* lf = instance->picture->loopFilter;
    lf->destination = nullptr;
    lf->destinationRowBytes = 0;
    int status = JVTLibDecoPushCompressedPicture(frameNumber, nalLayout, size, hint, data, instance, usage,
                                                 nullptr, 0, 0, 0);
    if (status != 0) return status;
    status = JVTLibDecoPullDecodedFrame(instance, frameNumber, frameNumber > 0, pd, gotPicture, usage,
                                        gammaTable, convert709To601, wantFields);
    lf->destination = nullptr;
    lf->destinationRowBytes = 0;
    return status;
}

// Both passes run over the same bytes in mode 3, the picture first, because the alpha pass reuses
// the unit sizes that the picture pass recorded.
int JVTLibDecodeAndDrawPictureWithAlpha(int32_t frameNumber, int32_t nalLayout, int32_t size,
                                        const PlaybackHint* hint, uint8_t* data, InstanceDecoStruct* instance,
                                        PixelData* pd, PixelData* alphaPd, int32_t* gotPicture,
                                        int32_t wantFields, int32_t usage, const uint8_t* gammaTable,
                                        int32_t convert709To601) {
    (void)wantFields;
    if (instance == nullptr || instance->picture == nullptr) return kErrParam;
    LoopFilterInfo* lf = instance->picture->loopFilter;
    lf->destination = nullptr;
    lf->destinationRowBytes = 0;
    JVTLibDecoPushCompressedPictureWhenDecodingVideoAndAlpha(frameNumber, nalLayout, size, hint, data,
                                                             instance, usage, nullptr, 3, 0);
    int status = JVTLibDecoPushCompressedPictureWhenDecodingVideoAndAlpha(
        frameNumber, nalLayout, size, hint, data, instance, usage, nullptr, 3, 1);
    if (status != 0) return status;
    status = JVTLibDecoPullDecodedFrameWithAlpha(instance, frameNumber, frameNumber > 0, pd, alphaPd,
                                                 alphaPd != nullptr ? alphaPd->rowBytes : 0, gotPicture,
                                                 usage, gammaTable, convert709To601, 3);
    lf->destination = nullptr;
    lf->destinationRowBytes = 0;
    return status;
}

// Takes a sample as one or two parts. Two fields in one sample are pushed one after the other
// under the same number and share one SampleTag; a lone field is joined to its earlier partner if
// it completes a pair. With a null pd the sample is only decoded, and its picture can be pulled
// later.
int JVTLibDecodeAndDrawPictureDVD(int32_t frameNumber, FrameOrFieldPair* pair, InstanceDecoStruct* instance,
                                  PixelData* pd, int32_t usage, const PlaybackHint* hint) {
    if (instance == nullptr || instance->picture == nullptr || pair == nullptr) return kErrParam;
    LoopFilterInfo* lf = instance->picture->loopFilter;
    lf->destination = pd != nullptr ? pd->destination : nullptr;
    lf->destinationRowBytes = 0;  // the pipeline deblocks in place; the pull converts
    lf->destinationFromFrame = 0;
    if (!pair->sizesSet)
        if (int status = SetFrameOrFieldPairDataAndSizes(pair, instance)) return status;
    uint32_t fieldPic = 0;
    SampleTag tag;
    int status = Push(frameNumber, pair->nalLayout, pair->partSize[0], hint, pair->partData[0], instance,
                      usage, &fieldPic, 0, 0, 0, true, false, &tag);
    // A sample of one field (fields muxed one a sample): its pair's other field comes with the
    // sample before or after it.
    if (status == 0 && pair->isField && pair->partSize[1] > 0)
        status = Push(frameNumber, pair->nalLayout, pair->partSize[1], hint, pair->partData[1], instance,
                      usage, &fieldPic, 0, 0, 0, true, false, &tag);
    else if (status == 0 && pair->isField)
        AdoptFirstField(instance, frameNumber);
    // Cleared before the status is tested, so that a failed push does not leave the caller's
    // memory in the loop filter.
    lf->destination = nullptr;
    if (status != 0) return status;
    if (pd != nullptr) {
        int32_t got = 0;
        status = JVTLibDecoPullDecodedFrame(instance, frameNumber, frameNumber > 0, pd, &got, usage, nullptr,
                                            0, 1);
        // This function sets noPicture but never clears it, so a caller that reuses a PixelData
        // resets it beforehand.
        if (!got) pd->noPicture = 1;
    }
    return status;
}

int JVTLibCallDecodeAndDrawPictureDVD(int32_t frameNumber, int32_t nalLayout, int32_t size,
                                      const PlaybackHint* hint, uint8_t* data, InstanceDecoStruct* instance,
                                      int32_t usage) {
    return JVTLibDecodeAndDrawPictureDVD_VYDecodeOnDraw(frameNumber, nalLayout, size, hint, data, instance,
                                                        usage, nullptr);
}

// Wraps the sample as a single part with sizesSet 0, which makes the call below work out the field
// split before it decodes anything.
int JVTLibDecodeAndDrawPictureDVD_VYDecodeOnDraw(int32_t frameNumber, int32_t nalLayout, int32_t size,
                                                 const PlaybackHint* hint, uint8_t* data,
                                                 InstanceDecoStruct* instance, int32_t usage, PixelData* pd) {
    FrameOrFieldPair pair;
    pair.partData[0] = data;
    pair.partSize[0] = size;
    pair.nalLayout = nalLayout;
    pair.sizesSet = 0;
    return JVTLibDecodeAndDrawPictureDVD(frameNumber, &pair, instance, pd, usage, hint);
}

// Classifies a sample without decoding it, by the first unit that is a slice (type 1), an IDR
// slice (5) or an auxiliary slice (19). When no such unit exists, both results stay 0 and the call
// still succeeds.
int JVTLibDecoCheckFrameType(uint32_t widthInMbs, uint32_t heightInMbs, int32_t nalLayout, int32_t size,
                             const uint8_t* data, int32_t* isIdr, int32_t* refIdc) {
    if (isIdr == nullptr || refIdc == nullptr) return kErrParam;
    *isIdr = 0;
    *refIdc = 0;
    if (size < 1 || data == nullptr) return 0;
    if (nalLayout > kNALULayoutLength4 || nalLayout == 1 || nalLayout < 0) return kErrH264Invalid;
    const uint32_t maxUnit = ComputeMaxNumBytesInNALU(widthInMbs, heightInMbs);
    // An early look at the first length, before a table is allocated. With a four-byte prefix, 00
    // 00 01 2C reads as 300, which is refused if the sample or the largest possible unit is
    // smaller.
    if (nalLayout >= kNALULayoutLength1) {
        const int n = PrefixLength(nalLayout);
        if (size < n) return kErrH264Invalid;
        uint32_t first = 0;
        for (int i = 0; i < n; ++i)
            first = first << 8 | data[i];
        if (first > static_cast<uint32_t>(size) || first > maxUnit) return kErrH264Invalid;
    }
    UnitTable table(const_cast<uint8_t*>(data), size);
    if (table.status != 0) return table.status;
    if (int status = Locate(&table.t, nalLayout, maxUnit, 0, 0, nullptr)) return status;
    for (int32_t i = 0; i < table.t.nalCount; ++i) {
        // An empty unit has no header byte to read.
        if (table.t.nalSizes[i] == 0) continue;
        // The header byte holds the reference bits in 0x60 and the type in the low five. 0x65
        // gives type 5, so isIdr 1 and refIdc 0x60; 0x41 gives type 1 and 0x40; 0x01 is a slice
        // that no picture refers to, with 0. refIdc stays unshifted, so callers compare it with 0
        // or with the shifted values.
        const uint8_t b = table.t.nalPointers[i][0];
        const unsigned type = b & 31u;
        if (type == 5 || type == 1 || type == 19) {
            *isIdr = type == 5 ? 1 : 0;
            *refIdc = b & 0x60;
            break;
        }
    }
    return 0;
}

// Returns 1 if the sample brought a first field that is decoded and has no partner yet. A caller
// can then wait for the next sample, as a pull of the frame would report no picture.
int32_t JVTLibDecoAwaitsSecondField(InstanceDecoStruct* instance, int32_t frameNumber) {
    if (instance == nullptr || instance->bufMgt.lock == nullptr) return 0;
    PictureBufferLock lock(instance->bufMgt.lock);
    Frame* fields[2];
    SampleFields(instance, frameNumber, fields);
    for (const Frame* f : fields)
        if (f != nullptr && f->reconstructed && !f->pixels.secondField && f->partner == nullptr) return 1;
    return 0;
}

int JVTLibDecoReinstatePossiblyAlreadyDisplayedFrame(InstanceDecoStruct* instance, int32_t frameNumber) {
    if (instance == nullptr) return kErrH264Invalid;
    return BufMgtReinstateUsedFrame(&instance->bufMgt, frameNumber) != nullptr ? 0 : kErrH264Invalid;
}

// Without an instance or a parameter set the answer is 1, so callers treat the stream as frames
// until they know better.
int32_t JVTLibDecoIsFrameOnlyPic(const InstanceDecoStruct* instance) {
    const SeqParamSet* sps = instance != nullptr ? FirstSps(instance) : nullptr;
    return sps != nullptr ? static_cast<int32_t>(sps->frame_mbs_only_flag) : 1;
}

uint32_t GlobGetWidthInMBs(const InstanceDecoStruct* instance) {
    return instance != nullptr && instance->picture != nullptr ? instance->picture->widthInMbs : 0;
}

uint32_t GlobGetPictHeightInMBs(const InstanceDecoStruct* instance) {
    return instance != nullptr && instance->picture != nullptr ? instance->picture->frameHeightInMbs : 0;
}

// The default of 16683 microseconds is one field at 60000/1001 fields a second. Timing from the
// stream gives the same for 1001 units at a time scale of 60000: 1001 x 1000000 / 60000 = 16683.
// The product is taken in 64 bits, and a time scale of 0 keeps the default instead of dividing by
// it.
int JVTLibDecoGetFieldTime(InstanceDecoStruct* const* ref, int32_t* microseconds) {
    if (microseconds == nullptr) return kErrParam;
    *microseconds = 16683;
    const InstanceDecoStruct* instance = ref != nullptr ? *ref : nullptr;
    const SeqParamSet* sps = instance != nullptr ? FirstSps(instance) : nullptr;
    if (sps != nullptr && sps->vui_parameters_present_flag && sps->vui.timing_info_present_flag &&
        sps->vui.time_scale != 0)
        *microseconds = static_cast<int32_t>(static_cast<int64_t>(sps->vui.num_units_in_tick) * 1000000 /
                                             static_cast<int64_t>(sps->vui.time_scale));
    return 0;
}

// Converts the planes as decoded; DeblockForDisplay has its own path for filtered ones. An empty
// visible area is a success that writes nothing, but an odd or negative crop is refused, since the
// chroma is read as interleaved pairs from the same column.
int FramePixels_ConvertTo_y420(const FramePixels* pixels, const PixelData* pd, uint8_t* destination,
                               int32_t destinationBytes, int wantFields, ThreadedBatch* batch) {
    if (pixels == nullptr || pd == nullptr || destination == nullptr) return kErrParam;
    const int32_t w = std::min(pixels->width16 - pd->cropLeft, pd->visibleWidth);
    const int32_t h = std::min(pixels->height16, pd->visibleHeight);
    if (w <= 0 || h <= 0) return 0;
    if (pd->cropLeft < 0 || pd->cropTop < 0 || (pd->cropLeft & 1) || pd->cropLeft > pixels->width16)
        return kErrParam;
    const bool field = pixels->fieldAddressing != 0 && pixels->allocationTag != 0;
    const bool bottom = field && pixels->parity != 0;
    ptrdiff_t ls = pixels->lumaStride, cs = pixels->chromaStride;
    const uint8_t* luma = pixels->lumaOrigin + ls * pd->cropTop + pd->cropLeft;
    const uint8_t* chroma = pixels->chromaOrigin + cs * (pd->cropTop / 2) + pd->cropLeft;
    int32_t firstRow = 0, rowStep = 1;
    if (field) {
        // A field lies in every other row of the frame's planes. The bottom one starts a row
        // further down, and doubled strides then step over the other field. The start has to move
        // before the strides are doubled, or it would skip two rows.
        if (bottom) {
            luma += ls;
            chroma += cs;
        }
        ls *= 2;
        cs *= 2;
        // With wantFields the rows keep their places in the frame, so a bottom field goes to rows
        // 1, 3, 5. Otherwise the field's rows are written one after another from row 0.
        if (wantFields) {
            firstRow = bottom ? 1 : 0;
            rowStep = 2;
        }
    }
    return WriteY420Planes(luma, ls, chroma, cs, w, h, firstRow, rowStep, destination, destinationBytes,
                           batch);
}

}  // namespace h264
