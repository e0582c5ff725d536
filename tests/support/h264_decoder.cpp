/*
 * Drives the H.264 decoder's picture layer directly on Annex B bytes and collects cropped planar
 * pictures. A stream is split into one sample per picture; Open sets the decoder up from the first
 * sample's parameter sets, Push decodes a sample under a tag, and Take finds the picture again by
 * that tag and copies it out. When pictures are decoded ahead, tags wait in a queue, so
 * TakeWaiting has to run after the last Push. Each decoding Push adds one entry to statuses, which
 * Take may later turn into a failure found on a frame thread.
 */
#include "tests/support/h264_decoder.h"

#include <algorithm>
#include <cstring>

#include "codecs/h264/bitstream/bitstream.h"
#include "codecs/h264/bitstream/nalu_locate.h"
#include "codecs/h264/decode/compressed_data.h"
#include "codecs/h264/decode/frame_threads.h"
#include "codecs/h264/decode/header_wrappers.h"
#include "codecs/h264/decode/picture_deco.h"
#include "codecs/h264/decode/picture_decode.h"
#include "codecs/h264/decode/picture_output.h"
#include "codecs/h264/inter/loop_filter.h"
#include "host/core/status.h"

using namespace h264;

namespace {

// Start-code positions: each unit's first byte after 00 00 01, and its end.
std::vector<std::pair<size_t, size_t>> Units(const std::vector<uint8_t>& s) {
    std::vector<std::pair<size_t, size_t>> out;
    const size_t n = s.size();
    size_t i = 0;
    // Returns n when no start code is left, so the same value ends the loop and marks the end of
    // the last unit.
    auto next = [&](size_t at) {
        for (; at + 3 <= n; ++at)
            if (s[at] == 0 && s[at + 1] == 0 && s[at + 2] == 1) return at;
        return n;
    };
    i = next(0);
    while (i < n) {
        const size_t start = i + 3;
        const size_t j = next(start);
        // Zeros in front of the next start code, or at the end of the stream, are not part of the
        // unit.
        size_t end = j;
        while (end > start && s[end - 1] == 0)
            --end;
        // Empty units are dropped, so callers may read the header byte at start without a check.
        if (end > start) out.emplace_back(start, end);
        i = j;
    }
    return out;
}

}  // namespace

// Slices go to the current sample, while parameter sets and SEI wait in pending until the next
// picture opens, since they apply to what follows. Other unit types are left out. Each field of a
// field pair starts at macroblock 0 and so becomes a sample of its own.
std::vector<H264Sample> SplitAnnexBIntoPictures(const std::vector<uint8_t>& stream) {
    std::vector<H264Sample> samples;
    H264Sample pending;  // parameter sets and SEI waiting for their picture
    bool havePicture = false;
    for (const auto& [start, end] : Units(stream)) {
        const unsigned type = stream[start] & 31u;
        bool newPicture = false;
        if (type == 1 || type == 5) {
            // first_mb_in_slice: the first ue(v) after the header byte.
            std::vector<uint8_t> head(stream.begin() + static_cast<ptrdiff_t>(start),
                                      stream.begin() + static_cast<ptrdiff_t>(std::min(end, start + 16)));
            BitStream bs;
            InitBitStreamDeco(head.data() + 1, static_cast<unsigned>(head.size() - 1), &bs);
            // The second condition opens a sample for the very first slice even when its number is
            // not 0, so samples.back() below always has an element.
            newPicture = ReadUE(&bs) == 0 || !havePicture;
        }
        const uint8_t startCode[4] = {0, 0, 0, 1};
        if (type == 1 || type == 5) {
            if (newPicture) {
                samples.emplace_back();
                havePicture = true;
                samples.back().insert(samples.back().end(), pending.begin(), pending.end());
                pending.clear();
            }
            H264Sample& s = samples.back();
            s.insert(s.end(), startCode, startCode + 4);
            s.insert(s.end(), stream.begin() + static_cast<ptrdiff_t>(start),
                     stream.begin() + static_cast<ptrdiff_t>(end));
        } else if (type == 7 || type == 8 || type == 6 || type == 13) {
            pending.insert(pending.end(), startCode, startCode + 4);
            pending.insert(pending.end(), stream.begin() + static_cast<ptrdiff_t>(start),
                           stream.begin() + static_cast<ptrdiff_t>(end));
        }
    }
    // Units after the last picture have no later sample to go to and are put at the end of the
    // last one. With no picture at all they are dropped.
    if (!pending.empty() && !samples.empty())
        samples.back().insert(samples.back().end(), pending.begin(), pending.end());
    return samples;
}

// Gives the units without their start codes, so a test can change or reorder them and rebuild the
// sample with JoinUnits.
std::vector<std::vector<uint8_t>> SampleUnits(const H264Sample& sample) {
    std::vector<std::vector<uint8_t>> out;
    for (const auto& [start, end] : Units(sample))
        out.emplace_back(sample.begin() + static_cast<ptrdiff_t>(start),
                         sample.begin() + static_cast<ptrdiff_t>(end));
    return out;
}

// Every unit gets a four-byte start code, whatever length it had before: units of 3 and 5 bytes
// make a sample of 16.
H264Sample JoinUnits(const std::vector<std::vector<uint8_t>>& units) {
    H264Sample s;
    for (const std::vector<uint8_t>& u : units) {
        const uint8_t startCode[4] = {0, 0, 0, 1};
        s.insert(s.end(), startCode, startCode + 4);
        s.insert(s.end(), u.begin(), u.end());
    }
    return s;
}

H264TestDecoder::H264TestDecoder() : H264TestDecoder(Options{}) {}
H264TestDecoder::H264TestDecoder(Options options) : options_(options) {}
H264TestDecoder::~H264TestDecoder() {
    Close();
}

// May be called twice or after an Open that failed halfway, since members are checked before they
// are torn down. Frame threads go first, as they may still be working on pictures, and the
// descriptor allocator goes last, because the picture and the frame pool were built with it.
// Collected pictures and statuses are kept.
void H264TestDecoder::Close() {
    if (instance_ == nullptr) return;
    FrameThreadsDispose(instance_->frameThreads);
    instance_->frameThreads = nullptr;
    // Pictures not yet taken are lost here, as their frames are about to go away.
    waiting_.clear();
    if (instance_->picture != nullptr) DecoDispose(instance_->picture, instance_);
    if (instance_->framePool.frames != nullptr) instance_->framePool.Dispose();
    if (instance_->bufMgt.lock != nullptr) BufMgtDecoClose(&instance_->bufMgt);
    if (instance_->descriptorAllocator != nullptr) instance_->descriptorAllocator->Dispose();
    delete instance_;
    instance_ = nullptr;
}

// Reads only the parameter sets out of first; its slices are not decoded, so the same sample still
// has to be pushed. On failure the partly built instance stays until the next Close, which the
// destructor or another Open performs.
int H264TestDecoder::Open(const H264Sample& first) {
    Close();
    instance_ = new InstanceDecoStruct;
    // Close recognises what was built by pointers that are not null, so everything has to be zero
    // before the first step that can fail.
    std::memset(static_cast<void*>(instance_), 0, sizeof *instance_);
    instance_->descriptorAllocator = DescriptorAllocator::New();
    if (instance_->descriptorAllocator == nullptr) return kErrMemFull;
    int status = 0;
    std::vector<uint8_t> copy(first);
    for (const auto& [start, end] : Units(copy)) {
        const unsigned type = copy[start] & 31u;
        if (type != 7 && type != 8) continue;
        // The unit is copied because removing the emulation prevention bytes rewrites the buffer
        // in place and shortens it.
        std::vector<uint8_t> unit(copy.begin() + static_cast<ptrdiff_t>(start),
                                  copy.begin() + static_cast<ptrdiff_t>(end));
        const uint32_t size = StripPreventionEmulationBytes(unit.data(), static_cast<uint32_t>(unit.size()));
        status = type == 7 ? DecodeSeqParamSet(unit.data(), size, &instance_->paramSets, nullptr)
                           : DecodePicParamSet(unit.data(), size, &instance_->paramSets, nullptr);
        if (status != 0) return status;
    }
    // Everything below is sized from the first SPS in the list, so there must be one.
    if (instance_->paramSets.spsCount < 1) return kErrCodecBadData;
    ThreadingOptions threading{};
    threading.words[0] = options_.threads;
    if ((status =
             PictureLevelDecoNew(&instance_->picture, &instance_->paramSets, options_.options, &threading,
                                 options_.deblockSkipQpThreshold, instance_, instance_->descriptorAllocator)))
        return status;
    const SeqParamSet& sps = instance_->paramSets.spsList[0];
    if ((status = BufMgtDecoInit(&sps, &instance_->bufMgt))) return status;
    // Tells the pool how pictures may be coded: 1 for frames only, 4 when macroblock pairs can
    // switch between frame and field, 3 for other streams that allow fields.
    const int32_t kind = sps.frame_mbs_only_flag ? 1 : sps.mb_adaptive_frame_field_flag ? 4 : 3;
    const int32_t w = static_cast<int32_t>(sps.pic_width_in_mbs_minus1 + 1) * 16;
    // Without frame_mbs_only_flag a map unit covers two macroblock rows. 68 units in a frame-only
    // stream and 34 in one that allows fields both give 1088 rows.
    const int32_t h =
        static_cast<int32_t>((2 - sps.frame_mbs_only_flag) * (sps.pic_height_in_map_units_minus1 + 1)) * 16;
    status = instance_->framePool.New(1, w, h, kind, options_.threads, 1, instance_->descriptorAllocator);
    // Frame threads are started only for streams of frames alone. For others frameThreads stays
    // null, yet Push still holds pictures back by framesAhead.
    if (status == 0 && options_.framesAhead > 0 && kind == 1) {
        instance_->frameThreads = FrameThreadsNew(instance_, options_.threads, options_.options, &threading);
        // With one thread or fewer, getting no frame threads is accepted; with more it counts as a
        // failure.
        if (instance_->frameThreads == nullptr && options_.threads > 1) status = kErrMemFull;
    }
    return status;
}

uint32_t H264TestDecoder::PictureMacroblocks() const {
    return instance_ != nullptr && instance_->picture != nullptr ? instance_->picture->frameSizeInMbs : 0;
}

// Errors after the first check do not return early: the table is disposed, the status recorded,
// and the tag taken or queued all the same. That keeps each tag paired with the index of its own
// status.
int H264TestDecoder::Push(const H264Sample& sample, int32_t tag) {
    if (instance_ == nullptr) return kErrParam;
    std::vector<uint8_t> bytes(sample);  // the locator strips emulation prevention in place
    CompressedData table;
    CompressedDataNew(&table);
    int status = CompressedDataResize(&table, kNALUTableCapacity);
    if (status == 0) {
        table.data = bytes.data();
        table.dataSize = static_cast<int32_t>(bytes.size());
        status = PositionRBSPsFromNALUs(&table, 1);
    }
    if (status == 0 && table.nalCount > 0) {
        table.walkForm = -1;
        table.firstFieldNalCount = -1;
        // Has to stay ahead of the next call, which is handed the parameter sets shared with
        // pictures that may still be decoding.
        FrameThreadsDrainBeforeUnits(instance_->frameThreads, table.nalPointers, table.nalSizes,
                                     table.nalCount, &instance_->paramSets);
        status = DehackCompressedDataAndParamSets(&table, &instance_->paramSets, 0, 0);
        if (status == 0) {
            uint32_t fieldPic = 0;
            status =
                DecoPushCompressedData(table.nalPointers, table.nalSizes, table.nalCount, tag, options_.usage,
                                       instance_->picture, instance_, &fieldPic, 0, 0, options_.ppRequested,
                                       options_.ppDeblockInPost, options_.ppVariant, 0x10000);
        }
    }
    CompressedDataDispose(&table);
    lastStatus_ = status;
    statuses.push_back(status);
    // Without decoding ahead the picture is taken at once. This happens after a failed push too,
    // where Take either finds a picture under the tag or does nothing.
    if (options_.framesAhead == 0) {
        Take(tag, statuses.size() - 1);
        return status;
    }
    waiting_.emplace_back(tag, statuses.size() - 1);
    // Holds back the newest framesAhead pictures: with 2, the third push takes the first picture.
    // Taking the oldest first keeps pictures_ in decode order.
    while (waiting_.size() > options_.framesAhead) {
        const auto [oldest, index] = waiting_.front();
        waiting_.erase(waiting_.begin());
        Take(oldest, index);
    }
    return status;
}

void H264TestDecoder::TakeWaiting() {
    while (!waiting_.empty()) {
        const auto [oldest, index] = waiting_.front();
        waiting_.erase(waiting_.begin());
        Take(oldest, index);
    }
}

// Waits for the picture if need be, copies it when pictures are kept, and then marks its frame as
// output. statusIndex names the push that the picture came from, which may lie several pushes
// back.
void H264TestDecoder::Take(int32_t tag, size_t statusIndex) {
    BufMgtPerPic* state = &instance_->bufMgt;
    // A field is found by its parity.
    Frame* f = BufMgtGetDecodedPicturePtr(state, tag, kBySampleID, 0, 0, 0);
    if (f == nullptr) f = BufMgtGetDecodedPicturePtr(state, tag, kBySampleID, 0, 0, 1);
    if (f == nullptr) return;
    // A picture decoding on a frame thread is taken once complete; its failure is its push's.
    if (const int decoded = FrameThreadsAwaitPicture(instance_->frameThreads, f)) {
        // An error already recorded by the push stays; only a success is replaced by the frame
        // thread's failure.
        if (statusIndex < statuses.size() && statuses[statusIndex] == 0) statuses[statusIndex] = decoded;
        lastStatus_ = decoded;
    }
    // A first field waits for its second, which shares its planes.
    if (f->fieldFlag && !f->pixels.secondField) return;
    // Order counts start again at an IDR picture, so this number tells the periods apart. The
    // partner is checked as well, because the second field of an IDR picture need not be IDR
    // itself.
    if (f->idrFlag || (f->partner != nullptr && f->partner->idrFlag)) ++idrCount_;
    if (options_.keepPictures) {
        DecodedPicture p;
        p.sampleID = tag;
        p.idrPeriod = idrCount_;
        // A field pair is placed by the earlier of its two order counts.
        p.poc = f->partner != nullptr ? std::min(f->PicOrderCnt, f->partner->PicOrderCnt) : f->PicOrderCnt;
        p.concealed = f->pictureStatus[3] != 0;
        const FramePixels& px = f->pixels;
        const SeqParamSet& sps = instance_->paramSets.spsList[0];
        const uint32_t w = static_cast<uint32_t>(px.width16);
        // For a picture coded as fields the stored height is that of one field, so it is doubled
        // to cover the frame.
        const uint32_t h = static_cast<uint32_t>(px.codedHeight16 * (px.codedAsField ? 2 : 1));
        // Vertical crop offsets count two luma rows in frame-only streams and four otherwise. A
        // bottom offset of 4 in a frame-only stream removes 8 rows, turning 1088 into 1080.
        const uint32_t unitY = 2 * (2 - sps.frame_mbs_only_flag);
        uint32_t crop[4] = {0, 0, 0, 0};
        if (sps.frame_cropping_flag) {
            crop[0] = 2 * sps.frame_crop_left_offset;
            crop[1] = 2 * sps.frame_crop_right_offset;
            crop[2] = unitY * sps.frame_crop_top_offset;
            crop[3] = unitY * sps.frame_crop_bottom_offset;
        }
        // Cropping as large as the picture gives 0 here, where the unsigned subtraction would
        // otherwise wrap around.
        p.width = crop[0] + crop[1] < w ? w - crop[0] - crop[1] : 0;
        p.height = crop[2] + crop[3] < h ? h - crop[2] - crop[3] : 0;
        std::vector<uint8_t> y(static_cast<size_t>(w) * h), cb(y.size() / 4), cr(y.size() / 4);
        FramePixels whole = px;  // a field pair: both fields' rows
        whole.height16 = static_cast<int32_t>(h);
        FramePixels_CopyToPlanar(&whole, y.data(), cb.data(), cr.data(), static_cast<int32_t>(w),
                                 static_cast<int32_t>(h));
        const uint32_t cw = (p.width + 1) / 2, ch = (p.height + 1) / 2;
        p.yuv.resize(static_cast<size_t>(p.width) * p.height + 2 * static_cast<size_t>(cw) * ch);
        uint8_t* out = p.yuv.data();
        // The copy above fills the whole coded picture, so the crop is applied row by row: the
        // source steps by w, the output by the cropped width.
        for (uint32_t r = 0; r < p.height; ++r, out += p.width)
            std::memcpy(out, y.data() + static_cast<size_t>(crop[2] + r) * w + crop[0], p.width);
        // Crop values are always even, so halving them gives exact chroma positions.
        for (const std::vector<uint8_t>* plane : {&cb, &cr})
            for (uint32_t r = 0; r < ch; ++r, out += cw)
                std::memcpy(out, plane->data() + static_cast<size_t>(crop[2] / 2 + r) * (w / 2) + crop[0] / 2,
                            cw);
        if (options_.keepMotion && !f->fieldFlag) {
            // The grid of the picture just decoded.
            const LoopFilterInfo* lf = instance_->picture->loopFilter;
            // Motion is kept for each 4 by 4 block, 16 to a macroblock. A picture of 2 by 1
            // macroblocks has 32 cells, hence 128 vector components and 64 reference indices.
            const uint32_t cells = lf->widthInMbs * 4 * lf->heightInMbs * 4;
            p.mv.assign(4 * static_cast<size_t>(cells), 0);
            p.refIdx.assign(2 * static_cast<size_t>(cells), kRefIdxNone);
            for (uint32_t c = 0; c < cells; ++c) {
                const BiPartSrcDescriptor* d = lf->grid[c];
                // Cells without a descriptor keep the zero vectors and kRefIdxNone assigned above.
                if (d == nullptr) continue;
                p.mv[4 * c] = d->mvL0[0], p.mv[4 * c + 1] = d->mvL0[1];
                p.mv[4 * c + 2] = d->mvL1[0], p.mv[4 * c + 3] = d->mvL1[1];
                p.refIdx[2 * c] = d->refIdxL0, p.refIdx[2 * c + 1] = d->refIdxL1;
            }
            p.fieldMb.assign(lf->fieldState, lf->fieldState + lf->widthInMbs * lf->heightInMbs);
        }
        pictures_.push_back(std::move(p));
    }
    // The flag is set under the buffer manager's lock and only after the pixels have been copied.
    // Both fields are marked together; a first field on its own returned earlier and stays
    // unmarked until its second has come.
    PictureBufferLock lock(state->lock);
    f->outputDone = 1;
    if (f->partner != nullptr) f->partner->outputDone = 1;
}

// Tags start at 1 and follow decode order. A failing sample does not stop the run: the rest are
// still pushed, and the first failure is returned at the end.
int H264TestDecoder::DecodeAll(const std::vector<H264Sample>& samples) {
    if (samples.empty()) return kErrCodecBadData;
    int first = Open(samples[0]);
    if (first != 0) return first;
    // Statuses from earlier runs on this object stay in the vector, so only entries from here on
    // decide the result.
    const size_t before = statuses.size();
    for (size_t i = 0; i < samples.size(); ++i)
        Push(samples[i], static_cast<int32_t>(i + 1));
    TakeWaiting();
    // Read only after TakeWaiting, since taking a picture can still turn an earlier success into a
    // failure.
    for (size_t i = before; i < statuses.size(); ++i)
        if (statuses[i] != 0 && first == 0) first = statuses[i];
    return first;
}

// Sorts a copy, leaving pictures_ in decode order. Order counts compare only within one IDR
// period: counts 0, 8, 4 followed by an IDR picture at 0 come out as 0, 4, 8, 0.
std::vector<DecodedPicture> H264TestDecoder::DisplayOrder() const {
    std::vector<DecodedPicture> out = pictures_;
    std::stable_sort(out.begin(), out.end(), [](const DecodedPicture& a, const DecodedPicture& b) {
        return a.idrPeriod != b.idrPeriod ? a.idrPeriod < b.idrPeriod : a.poc < b.poc;
    });
    return out;
}
