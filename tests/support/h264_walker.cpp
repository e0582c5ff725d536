/*
 * Feeds H.264 NAL units to the library's own header, CAVLC and CABAC parsers, walks slices
 * macroblock by macroblock, and on request derives motion, rebuilds pixels and records what was
 * read. PushAnnexB cuts a stream into unescaped units for PushNalUnit, which keeps parameter sets
 * in State and passes slices to WalkSlice. There StartPicture opens a picture when the header
 * calls for one, the shared macroblock workspace is set up, and one lambda handles each macroblock
 * inside a CABAC or a CAVLC loop. State carries order counts, references and the open picture from
 * slice to slice, so units must come in decoding order, with parameter sets ahead of the slices
 * that use them.
 */
#include "tests/support/h264_walker.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "codecs/h264/bitstream/bitstream.h"
#include "codecs/h264/bitstream/cabac_engine.h"
#include "codecs/h264/bitstream/cabac_mb_parse.h"
#include "codecs/h264/bitstream/mb_layer_cavlc.h"
#include "codecs/h264/bitstream/nalu_locate.h"
#include "codecs/h264/bitstream/param_sets.h"
#include "codecs/h264/bitstream/slice_header.h"
#include "codecs/h264/decode/frame.h"
#include "codecs/h264/decode/header_wrappers.h"
#include "codecs/h264/decode/macroblock.h"
#include "codecs/h264/decode/mb_types.h"
#include "codecs/h264/inter/loop_filter.h"
#include "codecs/h264/inter/mv_prediction.h"
#include "codecs/h264/recon/inter_decode.h"
#include "codecs/h264/recon/intra_decode.h"
#include "host/core/status.h"

using namespace h264;

// The order of the tests matters. PCM is also class I, so it is asked first, and type 0 of class B
// is asked before the list mask because WalkSlice marks it direct and leaves lists at 0. The final
// X covers mask 3 (both lists) and also a B macroblock of type 22 whose four sub-blocks are all
// direct, where the mask stays 0.
char WalkedMacroblock::TypeLetter() const {
    if (pcm) return 'P';
    if (mbClass == kMbClassI) return typeInClass == 0 ? 'i' : 'I';
    if (mbClass == kMbClassBSkip) return 'd';
    if (mbClass == kMbClassB && typeInClass == 0) return 'D';
    if (mbClass == kMbClassPSkip) return 'S';
    if (lists == 1) return '>';
    if (lists == 2) return '<';
    return 'X';
}

// The parts that outlive a NAL unit (parameter sets, pictures, order-count history, references)
// sit beside a workspace that WalkSlice sets up again for each slice. The H264Walker constructor
// ties mb to header, predInfo and residual, so these members have to stay at their addresses for
// the walker's whole life.
struct H264Walker::State {
    Options options;
    ParameterSets* ps = nullptr;
    std::vector<WalkedPicture> pictures;
    uint64_t macroblocks = 0;
    int maxAbsLevel = 0;
    std::string error;

    // The picture being walked.
    bool havePicture = false;
    SliceHeader first{};  // the first slice of the current picture
    // Raised at each IDR picture and copied to idrPeriod. Order counts start over at an IDR, so
    // poc alone cannot order pictures across one; the pair of idrPeriod and poc can.
    int idrCount = 0;
    // The base for order count type 0: the values of the last picture with nonzero nal_ref_idc.
    // The line below holds the history for type 2, which every picture updates, reference or not.
    int32_t prevPocMsb = 0, prevPocLsb = 0;
    int32_t prevFrameNumOffset = 0, prevFrameNum = 0;

    // Slice workspace.
    MacroBlock mb{};
    MacroBlockHeader header{};
    std::unique_ptr<MbPredInfo> predInfo = std::make_unique<MbPredInfo>();
    std::unique_ptr<ResidualCoeff> residual = std::make_unique<ResidualCoeff>();
    std::unique_ptr<int16_t[]> residualOut = std::make_unique<int16_t[]>(512);
    std::unique_ptr<NonOptCabacDecInfo> cabac = std::make_unique<NonOptCabacDecInfo>();
    // Contexts for two rows only: the row being walked and the one above it, told apart by the
    // parity of the row number. With MBAFF a row here is a row of pairs, twice as long, with the
    // top macroblock of column x at 2x and the bottom at 2x + 1.
    std::vector<MacroBlockContext> rows[2];
    DescriptorAllocator* allocator = nullptr;
    // The picture store used when motion decoding is off or a slice gets no motion set-up. With
    // motion decoding the pictures live in motionPool instead, because references must survive
    // while later pictures are walked.
    Frame frame{};
    bool frameReady = false;
    uint32_t frameWidth = 0, frameHeight = 0;
    std::vector<BiPartSrcDescriptor*> grid;
    LoopFilterInfo loopFilter{};

    // With motion decoding: a motion store per picture, the short-term references (oldest
    // first; sliding window, no memory management operations) and the slice's lists.
    struct MotionPicture {
        std::unique_ptr<Frame> frame;
        bool made = false;
        bool pixels = false;  // with reconstruction: the picture's planes
        uint32_t width = 0, height = 0;
        bool reference = false;
        uint32_t frameNum = 0;
        // Its first slice's marking: memory management operations 1 (short-term
        // unmarking) and 5 (everything unmarked) are followed, the others ignored.
        bool adaptive = false;
        // Parallel arrays copied from the first slice's header. An operation of 0 ends the list,
        // and differences[k] belongs to operations[k].
        uint32_t operations[8] = {};
        uint32_t differences[8] = {};
    };
    uint32_t maxFrameNum = 16;
    std::vector<MotionPicture> motionPool = std::vector<MotionPicture>(34);
    // Indices into motionPool, oldest first. A slot listed here must not be reused. The current
    // picture is not in the list until the next one starts.
    std::vector<int> references;
    int currentMotion = -1;
    BufMgtRefLists lists{};

    // The picture's planes, for reconstruction.
    bool pixelsReady = false;
    uint32_t crop[4] = {};  // left, right, top, bottom in luma samples

    // Caches and planes are released by hand, and the allocator goes after the motion caches
    // because they were created with it. The body runs before the members are destroyed, so the
    // pool's frames are still there to be cleaned up.
    ~State() {
        for (MotionPicture& m : motionPool) {
            if (m.made) m.frame->motionVectorCache.Dispose();
            if (m.pixels) DestroyFramePixels(&m.frame->pixels);
        }
        if (pixelsReady) DestroyFramePixels(&frame.pixels);
        if (frameReady) frame.motionVectorCache.Dispose();
        if (allocator != nullptr) allocator->Dispose();
        delete ps;
    }

    int WalkSlice(const uint8_t* rbsp, size_t size);
    bool SameSliceHeader(const SliceHeader& a, const SliceHeader& b) const;
    void StartPicture(const SliceHeader& sh, const SeqParamSet& sps, uint32_t W, uint32_t frameH, bool mbaff);
    void CopyPlanes(WalkedPicture* picture, const FramePixels& pixels) const;
    int StartMotionPicture(const SliceHeader& sh, const SeqParamSet& sps, uint32_t W, uint32_t frameH,
                           int32_t top, int32_t bottom);
    void SetUpMotionSlice(const SliceHeader& sh, MacroBlock* m);
    // Notes the place of the failure and hands the status back, so that a caller can return or
    // store it in one expression. A failure returned straight from WalkSlice leaves no WalkedSlice
    // behind, while one that breaks out of a macroblock loop is still recorded together with its
    // status.
    int Fail(const char* what, int status) {
        error = what;
        return status;
    }
};

H264Walker::H264Walker() : H264Walker(Options{}) {}

H264Walker::H264Walker(Options options) : s_(std::make_unique<State>()) {
    s_->options = options;
    // A plain new may leave simple members unset, so the whole block is cleared before a parser
    // looks up an id in it. State's destructor deletes it.
    s_->ps = new ParameterSets;
    std::memset(s_->ps, 0, sizeof *s_->ps);
    s_->allocator = DescriptorAllocator::New();
    MacroBlockSetInAndOut(&s_->header, s_->predInfo.get(), nullptr, s_->residual.get(), &s_->mb);
}

// Defaulted here and not where the class is declared, because destroying the unique_ptr needs the
// complete State type.
H264Walker::~H264Walker() = default;

// The reference is mutable, so pictures can be taken out. While recording, a further slice of the
// open picture writes to the last element, which must therefore stay until that picture is
// finished. Adding a picture may move the elements, so pointers to them do not last.
std::vector<WalkedPicture>& H264Walker::pictures() {
    return s_->pictures;
}
uint64_t H264Walker::macroblocks() const {
    return s_->macroblocks;
}
// Measured only while options.record is on, over the non-PCM macroblocks that carry residual
// levels.
int H264Walker::maxAbsLevel() const {
    return s_->maxAbsLevel;
}
// The text of the latest failure inside a slice. It is not cleared by a later success, and a
// parameter set that fails to parse does not set it, so the returned status decides whether
// something went wrong.
std::string H264Walker::lastError() const {
    return s_->error;
}

// Expects a unit whose emulation-prevention bytes are already removed, starting with its header
// byte. The low five bits of that byte are the type: 0x67 gives 7, a sequence parameter set, and
// 0x65 gives 5, an IDR slice. Empty units and types not listed in the switch count as success.
int H264Walker::PushNalUnit(const uint8_t* rbsp, size_t size) {
    if (size == 0) return kErrNone;
    std::vector<uint8_t> copy(rbsp, rbsp + size);  // the parsers read the unit's exact bytes
    const unsigned type = copy[0] & 0x1F;
    const unsigned length = static_cast<unsigned>(copy.size());
    switch (type) {
        case 7:
            return DecodeSeqParamSet(copy.data(), length, s_->ps, nullptr);
        case 8:
            return DecodePicParamSet(copy.data(), length, s_->ps, nullptr);
        case 13:
            return DecodeSeqParamSetExtension(copy.data(), length, s_->ps);
        case 1:
        case 5:
            return s_->WalkSlice(copy.data(), copy.size());
        default:
            return kErrNone;
    }
}

// Walks on after a unit fails and returns the first failing status, so one bad slice does not hide
// those behind it. lastError, by contrast, tells of the last slice failure.
int H264Walker::PushAnnexB(const std::vector<uint8_t>& s) {
    int result = kErrNone;
    const uint8_t* data = s.data();
    const size_t n = s.size();
    // The next 00 00 01 at or after at, or n.
    auto nextStartCode = [&](size_t at) {
        // The bound keeps at least one byte for memchr to search. It looks for the 01 from at + 2
        // on, since that is the earliest place it can stand in a start code beginning at at, and
        // the two bytes before a hit are then checked for zero.
        while (at + 3 <= n) {
            const void* one = std::memchr(data + at + 2, 1, n - at - 2);
            if (one == nullptr) return n;
            const size_t k = static_cast<size_t>(static_cast<const uint8_t*>(one) - data);
            if (data[k - 1] == 0 && data[k - 2] == 0) return k - 2;
            // The next search begins at k + 1. In 00 05 01 00 00 01 the first hit is k = 2, which
            // fails because byte 1 is 05; at becomes 1, the search resumes at byte 3, finds k = 5
            // and returns 3.
            at = k - 1;
        }
        return n;
    };
    std::vector<uint8_t> unit;
    size_t i = nextStartCode(0);
    while (i < n) {
        i += 3;
        const size_t j = nextStartCode(i);
        size_t end = j;
        // Zeros before the next start code are not part of the unit; this also removes the extra
        // zero of a four-byte start code. Two start codes in a row give an empty unit, which
        // PushNalUnit accepts.
        while (end > i && data[end - 1] == 0)
            --end;
        unit.assign(data + i, data + end);
        // Works in place and returns the new length, so unit itself keeps its old size and only
        // the returned count may be passed on.
        const uint32_t size = StripPreventionEmulationBytes(unit.data(), static_cast<uint32_t>(unit.size()));
        const int status = PushNalUnit(unit.data(), size);
        if (status != kErrNone && result == kErrNone) result = status;
        i = j;
    }
    return result;
}

bool H264Walker::State::SameSliceHeader(const SliceHeader& a, const SliceHeader& b) const {
    // The reference and IDR properties are compared as yes or no: nal_ref_idc 1 and 2 agree, 0 and
    // 1 do not. The two fields of a frame differ in bottom_field_flag, so each field starts a
    // picture of its own.
    return (a.nal_ref_idc == 0) == (b.nal_ref_idc == 0) && (a.nal_unit_type == 5) == (b.nal_unit_type == 5) &&
           a.frame_num == b.frame_num && a.field_pic_flag == b.field_pic_flag &&
           a.bottom_field_flag == b.bottom_field_flag && a.idr_pic_id == b.idr_pic_id &&
           a.pic_order_cnt_lsb == b.pic_order_cnt_lsb &&
           a.delta_pic_order_cnt_bottom == b.delta_pic_order_cnt_bottom &&
           a.delta_pic_order_cnt[0] == b.delta_pic_order_cnt[0] &&
           a.delta_pic_order_cnt[1] == b.delta_pic_order_cnt[1] && a.redundant_pic_cnt == b.redundant_pic_cnt;
}

// Works out the order count first, since StartMotionPicture stores it in the frame. The crop comes
// after the stores are sized, and the recorded size is taken from it. Keeping the header in first
// is what lets WalkSlice recognise further slices of the same picture.
void H264Walker::State::StartPicture(const SliceHeader& sh, const SeqParamSet& sps, uint32_t W,
                                     uint32_t frameH, bool mbaff) {
    const bool idr = sh.nal_unit_type == 5;
    if (idr) ++idrCount;
    int32_t poc = 0;
    int32_t topPoc = 0, bottomPoc = 0;
    if (sps.pic_order_cnt_type == 0) {
        if (idr) prevPocMsb = prevPocLsb = 0;
        const int32_t maxLsb = static_cast<int32_t>(sps.MaxPicOrderCntLsb);
        const int32_t lsb = static_cast<int32_t>(sh.pic_order_cnt_lsb);
        int32_t msb = prevPocMsb;
        // The low bits wrap, and a jump of half the range or more is read as a wrap. With
        // MaxPicOrderCntLsb 16, going from 14 to 2 adds 16, so with a base of 0 the count is 18.
        // Going from 2 to 14 subtracts 16 and gives -2, a picture shown before the wrap.
        if (lsb < prevPocLsb && prevPocLsb - lsb >= maxLsb / 2) msb = prevPocMsb + maxLsb;
        if (lsb > prevPocLsb && lsb - prevPocLsb > maxLsb / 2) msb = prevPocMsb - maxLsb;
        const int32_t top = msb + lsb;
        const int32_t bottom = top + (sh.field_pic_flag ? 0 : sh.delta_pic_order_cnt_bottom);
        poc = sh.field_pic_flag ? top : std::min(top, bottom);
        topPoc = top;
        bottomPoc = bottom;
        // Only reference pictures move the base; a non-reference picture leaves it alone, so the
        // next one is still measured from the last reference.
        if (sh.nal_ref_idc != 0) {
            prevPocMsb = msb;
            prevPocLsb = lsb;
        }
    } else if (sps.pic_order_cnt_type == 2) {
        int32_t offset = 0;
        if (!idr) {
            // A frame_num below the previous one means it has wrapped. With MaxFrameNum 16, going
            // from 15 to 0 raises the offset from 0 to 16, so the count goes from 30 to 32. A
            // non-reference picture gets one less, 31, which puts it just ahead of the reference
            // picture with the same frame_num.
            offset = prevFrameNum > static_cast<int32_t>(sh.frame_num)
                         ? prevFrameNumOffset + static_cast<int32_t>(sps.MaxFrameNum)
                         : prevFrameNumOffset;
        }
        poc = idr ? 0 : 2 * (offset + static_cast<int32_t>(sh.frame_num)) - (sh.nal_ref_idc == 0 ? 1 : 0);
        prevFrameNumOffset = offset;
        prevFrameNum = static_cast<int32_t>(sh.frame_num);
        topPoc = bottomPoc = poc;
    } else {
        poc = static_cast<int32_t>(pictures.size());  // decoding order
        topPoc = bottomPoc = poc;
    }
    if (options.decodeMotion) StartMotionPicture(sh, sps, W, frameH, topPoc, bottomPoc);

    if (options.record) {
        WalkedPicture p;
        p.sliceType = sh.slice_type;
        p.poc = poc;
        p.idrPeriod = idrCount;
        p.widthInMbs = W;
        p.heightInMbs = frameH;
        p.mbaff = mbaff;
        p.fieldPicture = sh.field_pic_flag != 0;
        p.mbs.resize(static_cast<size_t>(W) * frameH);
        pictures.push_back(std::move(p));
    }

    // The motion store of the picture, made anew when the size changes.
    if (!frameReady || frameWidth != W || frameHeight != frameH) {
        if (frameReady) frame.motionVectorCache.Dispose();
        frameReady = frame.motionVectorCache.New(W * 16, frameH * 16, 1, 4, allocator) == kErrNone;
        if (pixelsReady) DestroyFramePixels(&frame.pixels);
        pixelsReady = false;
        if (options.reconstruct) {
            pixelsReady = ConstructFramePixels(static_cast<int32_t>(W * 16),
                                               static_cast<int32_t>(frameH * 16), &frame.pixels, 1) == kErrNone;
        }
        frameWidth = W;
        frameHeight = frameH;
        // One descriptor pointer for each 4x4 block of the frame: 2 by 2 macroblocks need 8 by 8,
        // or 64 entries. assign may move the storage, which is why the loop filter's pointer is
        // set again below.
        grid.assign(static_cast<size_t>(W) * 4 * frameH * 4, nullptr);
    } else {
        frame.motionVectorCache.Invalidate();
    }
    loopFilter.grid = grid.data();
    havePicture = true;
    first = sh;

    // Crop offsets count chroma samples, and pairs of rows when the sequence allows fields. For
    // 4:2:0 with frame macroblocks only, a unit is 2 by 2 luma samples, so a bottom offset of 4
    // cuts 8 rows and turns 1088 into 1080. With fields allowed, the vertical unit is 4.
    const uint32_t unitX = sps.chroma_format_idc == 0 ? 1 : 2;
    const uint32_t unitY = (sps.chroma_format_idc == 0 ? 1 : 2) * (2 - sps.frame_mbs_only_flag);
    if (sps.frame_cropping_flag) {
        crop[0] = unitX * sps.frame_crop_left_offset;
        crop[1] = unitX * sps.frame_crop_right_offset;
        crop[2] = unitY * sps.frame_crop_top_offset;
        crop[3] = unitY * sps.frame_crop_bottom_offset;
    } else {
        crop[0] = crop[1] = crop[2] = crop[3] = 0;
    }
    if (options.record) {
        WalkedPicture& p = pictures.back();
        // True at first only when the planes this picture will be rebuilt into exist. WalkSlice
        // clears it at the first macroblock that fails to reconstruct.
        p.reconstructed =
            options.reconstruct &&
            (options.decodeMotion ? currentMotion >= 0 && motionPool[currentMotion].pixels : pixelsReady);
        const uint32_t w = W * 16, h = frameH * 16;
        // A crop as large as the coded size or larger gives 0, where the unsigned subtraction
        // would wrap round.
        p.width = crop[0] + crop[1] < w ? w - crop[0] - crop[1] : 0;
        p.height = crop[2] + crop[3] < h ? h - crop[2] - crop[3] : 0;
    }
}

// Copies the whole coded frame out to planar form, then keeps the cropped window as Y, Cb and Cr
// back to back without padding. It relies on the width, height and crop that StartPicture set.
// Chroma sizes round up, so a picture 5 samples wide has 3 chroma samples in a row. yuv is
// overwritten at each call, and the call after the last slice leaves the full picture.
void H264Walker::State::CopyPlanes(WalkedPicture* picture, const FramePixels& pixels) const {
    const uint32_t w = frameWidth * 16, h = frameHeight * 16;
    std::vector<uint8_t> y(static_cast<size_t>(w) * h), cb(y.size() / 4), cr(y.size() / 4);
    FramePixels_CopyToPlanar(&pixels, y.data(), cb.data(), cr.data(), static_cast<int32_t>(w),
                             static_cast<int32_t>(h));
    const uint32_t cw = (picture->width + 1) / 2, ch = (picture->height + 1) / 2;
    picture->yuv.resize(static_cast<size_t>(picture->width) * picture->height +
                        2 * static_cast<size_t>(cw) * ch);
    uint8_t* out = picture->yuv.data();
    for (uint32_t r = 0; r < picture->height; ++r, out += picture->width)
        std::memcpy(out, y.data() + static_cast<size_t>(crop[2] + r) * w + crop[0], picture->width);
    for (const std::vector<uint8_t>* plane : {&cb, &cr}) {
        for (uint32_t r = 0; r < ch; ++r, out += cw)
            std::memcpy(out, plane->data() + static_cast<size_t>(crop[2] / 2 + r) * (w / 2) + crop[0] / 2,
                        cw);
    }
}

// The marking of the previous picture takes effect here and not when it was parsed, so that all
// its slices see the references as they stood before it. After that a free pool slot is chosen and
// prepared for the new picture.
int H264Walker::State::StartMotionPicture(const SliceHeader& sh, const SeqParamSet& sps, uint32_t W,
                                          uint32_t frameH, int32_t top, int32_t bottom) {
    // The picture before becomes a reference (sliding window or its marking) or is let go.
    if (currentMotion >= 0 && motionPool[currentMotion].reference) {
        const MotionPicture& prev = motionPool[currentMotion];
        if (prev.adaptive) {
            for (int k = 0; k < 8 && prev.operations[k] != 0; ++k) {
                if (prev.operations[k] == 5) references.clear();
                if (prev.operations[k] != 1) continue;
                // Finds the short-term picture by number relative to the one that carried the
                // command. Frame number 1 with a coded difference of 2 gives 1 - 3 = -2. A
                // reference with frame number 14 lies before the wrap, so with a range of 16 it
                // counts as 14 - 16 = -2 and is the one removed.
                const int64_t picNum = static_cast<int64_t>(prev.frameNum) - (prev.differences[k] + 1);
                for (size_t i = 0; i < references.size(); ++i) {
                    int64_t n = motionPool[references[i]].frameNum;
                    if (n > prev.frameNum) n -= maxFrameNum;
                    if (n == picNum) {
                        references.erase(references.begin() + static_cast<ptrdiff_t>(i));
                        break;
                    }
                }
            }
        } else {
            // Room is made before the push: with a window of 4 and 4 references held, the oldest
            // goes and the new one brings the count back to 4. The window is at least 1, so the
            // push never exceeds it.
            const size_t window = std::max<uint32_t>(1, sps.num_ref_frames);
            while (references.size() >= window)
                references.erase(references.begin());
        }
        references.push_back(currentMotion);
    }
    // Taken over only now, because the marking above belongs to the previous picture and must use
    // the range that was valid for it.
    maxFrameNum = sps.MaxFrameNum;
    currentMotion = -1;
    // Runs after the previous picture was added, so an IDR drops that one as well.
    if (sh.nal_unit_type == 5) references.clear();
    // Takes the first slot that is not a reference. The slot of a previous non-reference picture
    // is free again at this point and may be handed out at once.
    for (int i = 0; i < static_cast<int>(motionPool.size()); ++i) {
        if (std::find(references.begin(), references.end(), i) != references.end()) continue;
        currentMotion = i;
        break;
    }
    if (currentMotion < 0) return kErrH264Invalid;
    MotionPicture& m = motionPool[currentMotion];
    if (!m.frame) m.frame = std::make_unique<Frame>();
    if (!m.made || m.width != W || m.height != frameH) {
        if (m.made) m.frame->motionVectorCache.Dispose();
        m.made = m.frame->motionVectorCache.New(W * 16, frameH * 16, 1, 4, allocator) == kErrNone;
        if (m.pixels) DestroyFramePixels(&m.frame->pixels);
        m.pixels = options.reconstruct &&
                   ConstructFramePixels(static_cast<int32_t>(W * 16), static_cast<int32_t>(frameH * 16),
                                        &m.frame->pixels, 1) == kErrNone;
        m.width = W;
        m.height = frameH;
    } else {
        m.frame->motionVectorCache.Invalidate();
    }
    // These caches belong to whatever picture used the slot before. The planes are about to be
    // overwritten, so anything cached from the old samples would no longer match them.
    if (m.pixels)
        for (InterpolationCache* c : m.frame->pixels.caches)
            if (c != nullptr) c->Invalidate();
    m.reference = sh.nal_ref_idc != 0;
    m.frameNum = sh.frame_num;
    m.adaptive = sh.nal_unit_type != 5 && sh.adaptive_ref_pic_marking_mode_flag != 0;
    for (int k = 0; k < 8; ++k) {
        m.operations[k] = sh.memory_management_control_operation[k];
        m.differences[k] = sh.difference_of_pic_nums_minus1[k];
    }
    Frame* f = m.frame.get();
    f->TopFieldOrderCnt = top;
    f->BottomFieldOrderCnt = bottom;
    f->PicOrderCnt = std::min(top, bottom);
    f->FrameNum = static_cast<int32_t>(sh.frame_num);
    return m.made ? kErrNone : kErrMemFull;
}

// Builds the slice's reference lists from the pool and enters them in the macroblock workspace. It
// needs the currentMotion and references that StartMotionPicture left, and it runs again for each
// slice because active counts and modifications are slice data.
void H264Walker::State::SetUpMotionSlice(const SliceHeader& sh, MacroBlock* mbp) {
    MacroBlock& m = *mbp;
    std::memset(&lists, 0, sizeof lists);
    const Frame* cur = motionPool[currentMotion].frame.get();
    const int32_t poc = cur->PicOrderCnt;
    std::vector<int> l0, l1;
    const uint32_t kind = SliceKind(sh.slice_type);
    if (kind == kSliceB) {
        // List 0 takes earlier pictures nearest first, then later ones nearest first; list 1 is
        // the other way round. For a current count of 4 and references at 0, 2, 6 and 8, list 0 is
        // 2, 0, 6, 8 and list 1 is 6, 8, 2, 0.
        std::vector<int> before, after;
        for (int r : references)
            (motionPool[r].frame->PicOrderCnt < poc ? before : after).push_back(r);
        auto pocOf = [&](int r) { return motionPool[r].frame->PicOrderCnt; };
        std::sort(before.begin(), before.end(), [&](int a, int b) { return pocOf(a) > pocOf(b); });
        std::sort(after.begin(), after.end(), [&](int a, int b) { return pocOf(a) < pocOf(b); });
        l0 = before;
        l0.insert(l0.end(), after.begin(), after.end());
        l1 = after;
        l1.insert(l1.end(), before.begin(), before.end());
        // When all references lie on one side, the two lists come out the same. Swapping the first
        // two entries of list 1 gives index 0 a different picture in each list: 2, 0 becomes 0, 2.
        // The comparison uses the full lists, before they are cut to the active counts.
        if (l1.size() > 1 && l0 == l1) std::swap(l1[0], l1[1]);
    } else {
        l0.assign(references.rbegin(), references.rend());  // latest first
    }
    // The lists as long as the active counts, then their modifications (short-term only).
    const uint32_t curNum = motionPool[currentMotion].frameNum;
    auto picNumOf = [&](int r) {
        int64_t n = motionPool[r].frameNum;
        if (n > curNum) n -= maxFrameNum;
        return n;
    };
    auto modify = [&](std::vector<int>& list, int which, uint32_t active) {
        // Cuts a longer list and fills a shorter one with -1, which stands for no picture through
        // the rest of this method.
        list.resize(active, -1);
        const uint32_t on =
            which == 0 ? sh.ref_pic_list_reordering_flag_l0 : sh.ref_pic_list_reordering_flag_l1;
        if (!on) return;
        int64_t pred = curNum;
        uint32_t refIdx = 0;
        for (int k = 0; k < 33 && refIdx < active; ++k) {
            const uint32_t idc = sh.reordering_of_pic_nums_idc[which][k];
            if (idc > 1) break;
            const int64_t abs = sh.abs_diff_pic_num_minus1[which][k] + 1;
            // Each command is a step from the previous prediction, kept within 0 to maxFrameNum -
            // 1. With current number 2, range 16 and a step of 4 down, -2 wraps to 14. That stays
            // as the next prediction, while the picture sought has number 14 - 16 = -2, the form
            // picNumOf gives.
            int64_t noWrap = idc == 0 ? pred - abs : pred + abs;
            if (noWrap < 0) noWrap += maxFrameNum;
            if (noWrap >= maxFrameNum) noWrap -= maxFrameNum;
            pred = noWrap;
            const int64_t picNum = noWrap > curNum ? noWrap - maxFrameNum : noWrap;
            int found = -1;
            for (int r : references)
                if (picNumOf(r) == picNum) found = r;
            // The list is one entry longer for a moment; the loop then closes the gap left by the
            // picture's old place. Moving C to the front of A, B, C gives C, A, B, C, the old C is
            // skipped, and resize leaves C, A, B. When nothing was found, -1 is inserted and the
            // last entry falls off.
            list.insert(list.begin() + refIdx, found);
            ++refIdx;
            uint32_t n = refIdx;
            for (uint32_t c = refIdx; c < list.size(); ++c)
                if (list[c] < 0 || picNumOf(list[c]) != picNum) list[n++] = list[c];
            list.resize(active);
        }
    };
    modify(l0, 0, sh.num_ref_idx_l0_active_minus1 + 1);
    if (kind == kSliceB)
        modify(l1, 1, sh.num_ref_idx_l1_active_minus1 + 1);
    else
        l1.clear();
    const size_t n0 = std::min<size_t>(l0.size(), 32), n1 = std::min<size_t>(l1.size(), 32);
    std::memset(m.refToCanonical, 0, sizeof m.refToCanonical);
    std::memset(m.canonicalToRefL0, kRefIdxNone, sizeof m.canonicalToRefL0);
    std::memset(m.canonicalToRefL0Frame, kRefIdxNone, sizeof m.canonicalToRefL0Frame);
    std::memset(m.canonicalToRefL0Field, kRefIdxNone, sizeof m.canonicalToRefL0Field);
    for (Frame*& f : m.canonicalFrames)
        f = nullptr;
    for (size_t i = 0; i < n0; ++i) {
        if (l0[i] < 0) continue;
        lists.refPicList0[i] = motionPool[l0[i]].frame.get();
        // Canonical numbers are pool indices plus one, so 0 can mean no reference and a picture
        // has the same number in both lists. If a picture occurs twice in list 0, the reverse map
        // keeps the first index: for A, B, A it gives 0 for A. List 1 uses the same table from
        // entry 33 on.
        m.refToCanonical[i] = static_cast<uint8_t>(l0[i] + 1);
        if (m.canonicalToRefL0[l0[i] + 1] == kRefIdxNone)
            m.canonicalToRefL0[l0[i] + 1] = static_cast<uint8_t>(i);
        m.canonicalFrames[l0[i] + 1] = lists.refPicList0[i];
    }
    for (size_t i = 0; i < n1; ++i) {
        if (l1[i] < 0) continue;
        lists.refPicList1[i] = motionPool[l1[i]].frame.get();
        m.refToCanonical[33 + i] = static_cast<uint8_t>(l1[i] + 1);
        m.canonicalFrames[l1[i] + 1] = lists.refPicList1[i];
    }
    lists.numRefL0 = static_cast<int32_t>(n0);
    lists.numRefL1 = static_cast<int32_t>(n1);
    m.refLists = &lists;
    m.refPicList1 = lists.refPicList1;
    m.numRefL0 = static_cast<uint32_t>(n0);
    m.numRefL1 = static_cast<uint32_t>(n1);
    m.colocatedFrameInfo = n1 > 0 ? lists.refPicList1[0] : nullptr;
    m.currPoc = poc;
    m.currFrame = motionPool[currentMotion].frame.get();
}

// Parses one slice from header to end and returns its status. Nothing is rolled back on failure:
// the open picture, the macroblock count and the records written so far stay as they are.
int H264Walker::State::WalkSlice(const uint8_t* rbsp, size_t size) {
    BitStream bs;
    InitBitStreamDeco(const_cast<uint8_t*>(rbsp), static_cast<unsigned>(size), &bs);
    SliceHeader sh;
    if (const int status = PullSliceHeader(&bs, ps, &sh, 0, nullptr, 0, nullptr, false, nullptr))
        return Fail("slice header", status);
    PicParamSet* pps = nullptr;
    SeqParamSet* sps = nullptr;
    FindPPS_ByID(ps, static_cast<int>(sh.pic_parameter_set_id), &pps);
    FindSPS_ByID(ps, pps->seq_parameter_set_id, &sps);
    const bool cabac = pps->entropy_coding_mode_flag != 0;
    // The walk takes 8-bit luma with 4:2:0 chroma or none. Other formats are turned away before a
    // picture is opened.
    if (sps->chroma_format_idc > 1 || sps->bit_depth_luma_minus8 != 0)
        return Fail("format", kErrFeatureUnsupported);

    const uint32_t W = sps->pic_width_in_mbs_minus1 + 1;
    // When fields are allowed, a map unit covers two macroblock rows: 34 units make 68 rows. When
    // only frame macroblocks are used, a unit is one row.
    const uint32_t frameH = (2 - sps->frame_mbs_only_flag) * (sps->pic_height_in_map_units_minus1 + 1);
    const bool field = sh.field_pic_flag != 0;
    const bool mbaff = sps->mb_adaptive_frame_field_flag && !field && !sps->frame_mbs_only_flag;
    const uint32_t picH = field ? frameH / 2 : frameH;
    const uint32_t picSize = W * picH;
    if (sh.firstMbAddr >= picSize) return Fail("first_mb_in_slice", kErrH264Invalid);

    // A slice at address 0 opens a picture even when its header matches, which separates
    // successive pictures whose compared fields are all equal.
    if (!havePicture || !SameSliceHeader(first, sh) || sh.firstMbAddr == 0)
        StartPicture(sh, *sps, W, frameH, mbaff);
    if (!frameReady) return Fail("motion store", kErrMemFull);

    WalkedSlice slice;
    slice.firstMb = sh.firstMbAddr;
    slice.sliceType = sh.slice_type;
    WalkedPicture* picture = options.record ? &pictures.back() : nullptr;

    // Per-slice set-up.
    MacroBlock& m = mb;
    m.picWidthInMbs = W;
    m.sliceType = static_cast<uint8_t>(sh.slice_type);
    m.fieldPicFlag = field ? 1 : 0;
    m.bottomFieldFlag = static_cast<uint8_t>(sh.bottom_field_flag);
    m.mbaffFrame = mbaff ? 1 : 0;
    m.transform8x8Mode = pps->transform_8x8_mode_flag;
    m.isCabac = cabac ? 1 : 0;
    m.keepCabacInfo = 0;
    m.cabacDecoder = cabac ? this->cabac.get() : nullptr;
    m.currFrame = &frame;
    m.loopFilter = &loopFilter;
    // The field states hold the flag plus one: 0 unknown, 1 frame, 2 field. pairField and
    // aheadField use the same coding, and so does every comparison with 2 below.
    m.mbFieldState = 0;
    m.inferredFieldState = 0;
    m.refLists = nullptr;
    m.refPicList1 = nullptr;
    m.currPoc = 0;
    MbPredInfo* pi = predInfo.get();
    SetMbPredInfo_PerSequence(sps, pi);
    SetMbPredInfo_PerSlice(pps, &sh, pi);
    SetScalingInfo_PerSlice(sps, pps, &sh, &m);
    // The lists first: implicit weights come from their order counts.
    const bool motionSlice = options.decodeMotion && !field && currentMotion >= 0;
    if (motionSlice) SetUpMotionSlice(sh, &m);
    SetWPPredInfo_PerSlice(pps, &sh, &m);
    const size_t rowLength = static_cast<size_t>(W) * (mbaff ? 2 : 1);
    // Contexts are reset for each slice, since parsing must not draw on neighbours from another
    // slice. The reset has a variant for each entropy coder.
    for (auto& row : rows) {
        row.resize(rowLength);
        if (cabac) {
            ResetMBContextArray_CABAC(static_cast<int>(row.size()), row.data());
        } else {
            ResetMBContextArray_CAVLC(static_cast<int>(row.size()), row.data());
        }
        for (auto& c : row)
            c.fieldDecoding = 0;
    }

    const uint32_t kind = SliceKind(sh.slice_type);
    const bool intraSlice = kind == kSliceI;
    // The specialised parses of frame pictures without MBAFF.
    enum { kGeneral, kIntra, kPred, kBipred } form = kGeneral;
    // The short forms hold only for CAVLC frame pictures without MBAFF, and for P and B slices
    // only with a single active reference in each list used. Anything else, or generalParseOnly,
    // stays with the general parser.
    if (!options.generalParseOnly && !field && !mbaff && !cabac) {
        if (intraSlice) form = kIntra;
        if (kind == kSliceP && sh.num_ref_idx_l0_active_minus1 == 0) form = kPred;
        if (kind == kSliceB && sh.num_ref_idx_l0_active_minus1 == 0 && sh.num_ref_idx_l1_active_minus1 == 0)
            form = kBipred;
    }

    // The running quantiser of the slice. Each coded macroblock adds its delta to it, while
    // skipped and PCM macroblocks leave it alone. CABAC contexts are initialised from this
    // starting value, so it is needed before the engine set-up.
    int qp = 26 + pps->pic_init_qp_minus26 + sh.slice_qp_delta;
    const int firstMb = static_cast<int>(sh.firstMbAddr);
    uint32_t addr = sh.firstMbAddr;
    uint8_t pairField = 0;  // mb_field_decoding_flag + 1 of the current pair, 0 unknown
    // A skipped top macroblock takes the state of its pair before its motion is derived: the
    // flag its coded bottom macroblock carries (read ahead: CAVLC after the skip run, CABAC
    // with the bottom's skip flag), else the state inferred from the neighbouring pairs.
    uint8_t aheadField = 0;  // CAVLC: the flag read after a skip run ending on a top macroblock
    bool bottomKnown = false, bottomSkip = false;  // CABAC: the bottom's skip flag, read ahead
    int status = kErrNone;
    const bool reconstruct = options.reconstruct && (motionSlice ? motionPool[currentMotion].pixels
                                                                 : pixelsReady && !options.decodeMotion);
    if (reconstruct && !motionSlice) m.currFrame = &frame;
    m.residualOut = residualOut.get();

    // Taken only after currFrame is settled, since descriptor slots have to come from the store of
    // the picture being decoded.
    ThreadAllocator* threadAllocator = m.currFrame->motionVectorCache.allocators[0];

    NonOptCabacDecInfo* dec = cabac ? this->cabac.get() : nullptr;
    CABACSEInfo* se[4] = {};
    if (cabac) {
        InitCABACDecoEngine(dec, &bs);
        if (!InitCABACDecoContext(dec, static_cast<int>(sh.slice_type), sh.cabac_init_idc,
                                  static_cast<signed char>(qp)))
            return Fail("cabac_init_idc", kErrH264Invalid);
    }

    // The column and row of the macroblock (MBAFF: of the pair) the walk is at, stepped
    // along with the address instead of divided out at every macroblock.
    uint32_t unit = mbaff ? addr / 2 : addr;
    uint32_t unitX = unit % W, unitY = unit / W;
    auto locate = [&](uint32_t to) __attribute__((always_inline)) {
        // With W = 20, stepping from 19 to 20 brings the column to 20, which becomes 0 on the next
        // row. The bottom macroblock of a pair asks for the unit already held and changes nothing;
        // any other jump is divided out.
        if (to == unit + 1) {
            if (++unitX == W) {
                unitX = 0;
                ++unitY;
            }
        } else if (to != unit) {
            unitX = to % W;
            unitY = to / W;
        }
        unit = to;
    };

    // One macroblock: begin, skipped or parsed, the records, end. With CABAC the skip flag
    // (and in MBAFF frames the field flag) is read here, after the neighbours are known.
    // Inlined into each loop, where the constant arguments fold away.
    auto process = [&](bool skipped, bool lastOfRun, bool cabacRead) __attribute__((always_inline)) -> int {
        if (addr >= picSize) return Fail("macroblock address", kErrH264Invalid);
        const bool bottom = mbaff && (addr & 1) != 0;
        uint32_t x, rowY, index;
        if (mbaff) {
            locate(addr / 2);
            x = unitX;
            rowY = unitY;
            index = 2 * x + (bottom ? 1 : 0);
            if (!bottom) {
                bottomKnown = false;
                // Skipped top of a coded bottom: the bottom's flag, read ahead, holds for the pair.
                if (skipped) pairField = lastOfRun ? aheadField : 0;
            }
            m.mbFieldState = pairField;
        } else {
            locate(addr);
            x = unitX;
            rowY = unitY;
            index = x;
            m.mbFieldState = 0;
        }
        m.mbX = x;
        m.currMbAddr = addr;
        std::vector<MacroBlockContext>& current = rows[rowY & 1];
        std::vector<MacroBlockContext>& above = rows[(rowY + 1) & 1];
        m.ctx = &current[index];
        m.ctx->mbAddr = addr;
        m.ctx->parts = threadAllocator->GetNextWritableSlot();
        if (mbaff) {
            SetMacroBlockContextBegin_NOCPY_MBAFF(firstMb, above.data(), current.data(), &m,
                                                  static_cast<int>(index));
            const int state = m.mbFieldState != 0 ? m.mbFieldState : m.inferredFieldState;
            m.mbRowForGrid = 2 * rowY + (bottom ? 1 : 0);
            // Both macroblocks of a field pair start from the pair's top row, while the grid row
            // stays the macroblock's own. For the bottom of pair row 3, the grid row is 7 and mbY
            // is 6 in a field pair or 7 in a frame pair.
            m.mbY = state == 2 ? 2 * rowY : m.mbRowForGrid;
            m.ctx->fieldDecoding = static_cast<uint8_t>(state == 2 ? 1 : 0);
        } else {
            SetMacroBlockContextBegin_NOCPY(firstMb, above.data(), current.data(), &m);
            m.mbY = m.mbRowForGrid = rowY;
            m.ctx->fieldDecoding = 0;
        }

        if (cabacRead) {
            // The helpers are inlined too: no closure is built at every macroblock.
            auto records = [&]() __attribute__((always_inline)) {
                m.ctx->cabac.fieldDecodingFlag = m.ctx->fieldDecoding;
                se[0] = m.ctxA != nullptr ? &m.ctxA->cabac : nullptr;
                se[1] = m.ctxB != nullptr ? &m.ctxB->cabac : nullptr;
                se[2] = &m.ctx->cabac;
                se[3] = m.ctxA2 != nullptr ? &m.ctxA2->cabac : nullptr;
            };
            // The pointers follow the neighbours that the begin call has just found, so they must
            // be collected anew after each begin. A neighbour that is not available stays null.
            records();
            // The pair's field flag, from the left and the above pairs.
            auto fieldFlag = [&]() __attribute__((always_inline)) {
                const uint32_t top = addr & ~1u;
                CABACSEInfo* pairs[3] = {nullptr, nullptr, &m.ctx->cabac};
                // A neighbouring pair counts only if it lies in this slice. With W = 10, a slice
                // starting at 4 and a pair at 22, the left pair starts at 20 and is used; the one
                // above starts at 2, before the slice, and stays null.
                if (x > 0 && top >= static_cast<uint32_t>(firstMb) + 2) pairs[0] = &current[2 * x - 2].cabac;
                if (top >= static_cast<uint32_t>(firstMb) + 2 * W) pairs[1] = &above[2 * x].cabac;
                int fieldFlagValue = 0;
                PullMbLayerCABACMb_Field_Decoding_Flag(dec, pairs, &fieldFlagValue);
                return static_cast<uint8_t>(fieldFlagValue + 1);
            };
            // The macroblock at index begun again with the pair's state, its records kept.
            auto beginAgain = [&](uint32_t at) __attribute__((always_inline)) {
                m.mbFieldState = pairField;
                m.keepCabacInfo = 1;
                SetMacroBlockContextBegin_NOCPY_MBAFF(firstMb, above.data(), current.data(), &m,
                                                      static_cast<int>(at));
                m.keepCabacInfo = 0;
                const int state = pairField != 0 ? pairField : m.inferredFieldState;
                m.mbY = state == 2 ? 2 * rowY : m.mbRowForGrid;
                m.ctx->fieldDecoding = static_cast<uint8_t>(state == 2 ? 1 : 0);
                records();
            };
            int flag = 0;
            // The flag was already taken from the arithmetic decoder while the top was handled.
            // Reading it again would consume a bin that belongs to the next element, so the stored
            // value is used.
            if (mbaff && bottom && bottomKnown) {
                flag = bottomSkip ? 1 : 0;
                m.ctx->cabac.skipFlag = static_cast<uint8_t>(flag);
            } else if (!intraSlice) {
                PullMbLayerCABACSkipFlag(dec, se, static_cast<int>(sh.slice_type), &flag);
            }
            skipped = flag != 0;
            if (mbaff && !bottom && !skipped) {
                pairField = fieldFlag();
                beginAgain(index);
            } else if (mbaff && !bottom) {
                // Look at the bottom macroblock now: its skip flag, and its field flag when
                // it is coded, decide the state of the skipped top as well.
                MacroBlockContext* topCtx = m.ctx;
                BiPartSrcDescriptor* topParts = topCtx->parts;
                m.currMbAddr = addr + 1;
                m.mbRowForGrid = 2 * rowY + 1;
                m.ctx = &current[index + 1];
                m.ctx->mbAddr = addr + 1;
                SetMacroBlockContextBegin_NOCPY_MBAFF(firstMb, above.data(), current.data(), &m,
                                                      static_cast<int>(index + 1));
                const int state = m.inferredFieldState;
                m.mbY = state == 2 ? 2 * rowY : m.mbRowForGrid;
                m.ctx->fieldDecoding = static_cast<uint8_t>(state == 2 ? 1 : 0);
                records();
                int bottomFlag = 0;
                PullMbLayerCABACSkipFlag(dec, se, static_cast<int>(sh.slice_type), &bottomFlag);
                bottomKnown = true;
                bottomSkip = bottomFlag != 0;
                if (!bottomSkip) pairField = fieldFlag();
                m.currMbAddr = addr;
                m.mbRowForGrid = 2 * rowY;
                m.ctx = topCtx;
                m.ctx->parts = topParts;
                beginAgain(index);
            }
            // The flag readers bring the reader to the engine once it has run past the
            // end, so the engine's own test is the reader's.
            if (AE_DecodeOverrun(&dec->env)) return Fail("mb_skip_flag", kErrH264Invalid);
        }

        bool pcm = false;
        if (skipped) {
            // MBAFF: a pair whose two macroblocks are skipped codes no field flag; the state
            // inferred from its neighbours is the pair's own for its motion and prediction.
            if (mbaff && pairField == 0) {
                pairField = static_cast<uint8_t>(m.inferredFieldState);
                m.mbFieldState = pairField;
            }
            int r;
            if (form == kPred) {
                r = DecodeSkippedMacroBlockLayer_Frame_CAVLC_PredSlice(&header, pi);
            } else if (form == kBipred) {
                r = DecodeSkippedMacroBlockLayer_Frame_CAVLC_BipredSlice(&header, pi, 0);
            } else {
                r = DecodeSkippedMacroBlockLayer(&m);
            }
            if (r != kErrNone) return Fail("skipped macroblock", r);
        } else {
            int r;
            switch (form) {
                case kIntra:
                    r = PullMacroblockLayer_Frame_CAVLC_IntraSlice(&bs, &m, 0, 0);
                    break;
                case kPred:
                    r = PullMacroblockLayer_Frame_CAVLC_OneActiveL0L1_PredSlice(&bs, &m, 0, 0);
                    break;
                case kBipred:
                    r = PullMacroblockLayer_Frame_CAVLC_OneActiveL0L1_BipredSlice(&bs, &m, 0, 0);
                    break;
                default:
                    r = PullMacroblockLayer(&bs, field ? 0 : 1, 0, 0, &m);
                    break;
            }
            if (r != kErrNone) return Fail("macroblock layer", r);
            pcm = header.mbClass == kMbClassI && header.mbTypeInClass == 25;
            if (!pcm) {
                const int delta = header.mbQpDelta;
                if (delta < -26 || delta > 25) return Fail("mb_qp_delta", kErrH264Invalid);
                // The value wraps within 0 to 51: 50 + 10 gives 60 and becomes 8, while 3 - 10
                // gives -7 and becomes 45.
                qp += delta;  // -26 .. 76: one wrap either way
                if (qp < 0) qp += 52;
                if (qp > 51) qp -= 52;
            }
            header.qp = static_cast<uint8_t>(qp);
            header.chromaQpOffset = pps->chroma_qp_index_offset;
            header.secondChromaQpOffset = pps->second_chroma_qp_index_offset;
            if (options.record) {
                const int16_t* levels = residual->levels;
                if (!pcm && (header.lumaCoded != 0 || header.chromaCoded != 0 ||
                             (header.mbClass == kMbClassI && header.mbTypeInClass >= 1))) {
                    for (int i = 0; i < kResidualLevelCount; ++i) {
                        const int a = std::abs(static_cast<int>(levels[i]));
                        if (a > maxAbsLevel) maxAbsLevel = a;
                    }
                }
            }
        }

        // What motion-vector decoding leaves in the working descriptors.
        const InterMbParts& ip = pi->interParts;
        // Relies on the numbering of the classes, with the inter ones at kMbClassP and above.
        // Otherwise the partitions from the parser are copied as they are, at most 16 of them, if
        // a descriptor slot was obtained.
        const bool decodeMotion = motionSlice && header.mbClass >= kMbClassP;
        if (decodeMotion) {
            if (const int r = DecodeMotionVectorDecoderOnly(&m)) return Fail("motion vectors", r);
        } else if (m.ctx->parts != nullptr) {
            const unsigned n = std::min<unsigned>(ip.numParts, 16);
            for (unsigned p = 0; p < n; ++p)
                m.ctx->parts[p] = ip.parts[p];
        }

        if (picture != nullptr) {
            uint32_t fx, fy;
            if (mbaff) {
                fx = x;
                fy = 2 * rowY + (bottom ? 1 : 0);
            } else if (field) {
                fx = x;
                // A field's rows go to every other row of the frame-sized record: row 3 of a
                // bottom field lands in row 7. The rows of the other parity are left untouched.
                fy = 2 * rowY + sh.bottom_field_flag;
            } else {
                fx = x;
                fy = rowY;
            }
            WalkedMacroblock& w = picture->mbs[static_cast<size_t>(fy) * W + fx];
            w = WalkedMacroblock{};
            w.seen = true;
            w.mbClass = header.mbClass;
            w.typeInClass = header.mbTypeInClass;
            w.pcm = pcm;
            w.qp = static_cast<uint8_t>(pcm ? 0 : qp);
            w.field = m.ctx->fieldDecoding != 0;
            if (decodeMotion && m.ctx->parts != nullptr) {
                w.motion = true;
                const Map4x4ToPartIdx::Entry& map =
                    Map4x4ToPartIdx::mapPossibilities[m.ctx->parts[0].layout < kLayoutCount
                                                          ? m.ctx->parts[0].layout
                                                          : kLayout16x16];
                // The motion is spread over the sixteen 4x4 blocks in raster order. Offsets in the
                // map step by 16 for each partition, so the shift yields its index: 32 means
                // partition 2. A layout outside the table falls back to the 16x16 entry.
                for (int raster = 0; raster < 16; ++raster) {
                    const BiPartSrcDescriptor& d =
                        m.ctx->parts[ip.numParts == 1 ? 0 : map.offsetOfRaster[raster] >> 4];
                    w.mv[0][raster][0] = d.mvL0[0], w.mv[0][raster][1] = d.mvL0[1];
                    w.mv[1][raster][0] = d.mvL1[0], w.mv[1][raster][1] = d.mvL1[1];
                    w.ref[0][raster] = d.refIdxL0, w.ref[1][raster] = d.refIdxL1;
                }
            }
            if (header.mbClass == kMbClassP || header.mbClass == kMbClassPSkip) {
                w.lists = 1;
                static const char kP[5] = {' ', '-', '|', '+', '+'};
                w.partition = header.mbClass == kMbClassP ? kP[header.mbTypeInClass] : ' ';
            } else if (header.mbClass == kMbClassBSkip ||
                       (header.mbClass == kMbClassB && header.mbTypeInClass == 0)) {
                w.direct = true;
            } else if (header.mbClass == kMbClassB) {
                const uint8_t t = header.mbTypeInClass;
                // Type 22 is the 8x8 split, with a prediction mode for each of four sub-blocks.
                // lists gathers them as bits, 1 for list 0 and 2 for list 1, so one sub-block from
                // each list, or a single bi-predicted one, gives 3.
                if (t == 22) {
                    w.partition = '+';
                    for (int i = 0; i < 4; ++i) {
                        const int mode = header.subPredMode[i];
                        if (mode == kPredDirect) w.direct = true;
                        if (mode == kPredL0 || mode == kPredBi) w.lists |= 1;
                        if (mode == kPredL1 || mode == kPredBi) w.lists |= 2;
                    }
                } else {
                    const uint16_t wh = mb_part_WidthHeight_in_B_MB[t];
                    // Width is in the high byte and height in the low one: 0x1008 is 16 wide and 8
                    // high, two parts split by a horizontal line.
                    w.partition = wh == 0x1010 ? ' ' : wh == 0x1008 ? '-' : '|';
                    for (unsigned p = 0; p < ip.numParts; ++p) {
                        const int mode = ip.parts[p].predMode;
                        if (mode == kPredL0 || mode == kPredBi) w.lists |= 1;
                        if (mode == kPredL1 || mode == kPredBi) w.lists |= 2;
                    }
                }
            }
        }

        if (reconstruct) {
            int r = kErrNone;
            const bool fieldMb = field || m.ctx->fieldDecoding != 0;
            if (header.mbClass != kMbClassI && header.mbClass != kMbClassSI) {
                if (!decodeMotion) {
                    r = kErrFeatureUnsupported;  // motion decoding is off
                } else if (skipped) {
                    r = fieldMb ? DecodeOneSkippedMacroBlock_FieldPic(&m, 0)
                                : DecodeOneSkippedMacroBlock(&m, 0);
                } else {
                    const int added =
                        fieldMb ? DecodeOneInterMacroBlock_FieldPic(&m) : DecodeOneInterMacroBlock(&m);
                    r = added == 1000 ? kErrCodecBadData : kErrNone;
                }
            } else if (pcm) {
                r = DecodeOnePCMMacroBlock(&m);
            } else if (field || m.ctx->fieldDecoding != 0) {
                r = DecodeOneIntraMacroBlock_FieldMB(&m);
            } else {
                r = DecodeOneIntraMacroBlock_FrameMB(&m);
            }
            // The first failing status is kept and the picture loses its reconstructed mark for
            // good, which also stops CopyPlanes. Parsing goes on, since the syntax does not depend
            // on the samples.
            if (r != kErrNone && picture != nullptr) {
                if (picture->reconstructStatus == kErrNone) picture->reconstructStatus = r;
                picture->reconstructed = false;
            }
        }

        if (mbaff) {
            SetMacroBlockContextEnd_NOCPY_MBAFF(&m, 0);
        } else {
            SetMacroBlockContextEnd_NOCPY(&m, 0);
        }
        ++macroblocks;
        ++slice.mbCount;
        return kErrNone;
    };

    bool moreData = !cabac;
    while (cabac) {
        if (mbaff && (addr & 1) == 0) pairField = 0;
        if ((status = process(false, false, true)) != kErrNone) break;
        ++addr;
        // The top of a pair goes straight on to its bottom, so the end flag and the bounds below
        // are looked at once for each pair.
        if (mbaff && (addr & 1) != 0) continue;  // end_of_slice_flag follows the bottom macroblock
        if (EOSFlag_Pull(dec)) break;
        // Without an end flag the slice has to have data and macroblocks left. Running past either
        // is an error, which also keeps the loop finite on damaged input.
        if (AE_DecodeOverrun(&dec->env) || addr >= picSize) {
            status = Fail("end_of_slice_flag", kErrH264Invalid);
            break;
        }
    }
    while (moreData) {
        if (!intraSlice) {
            const uint32_t run = ReadUE(&bs);
            if (BitStreamOverrun(&bs) || run > picSize) {
                status = Fail("mb_skip_run", kErrH264Invalid);
                break;
            }
            aheadField = 0;
            if (run > 0) {
                // A slice may end in a skip run. Then no coded macroblock follows: the run is
                // walked, the part below is passed over and the loop ends.
                moreData = more_rbsp_data(&bs) != 0;
                // A run ending on a top macroblock: the coded bottom's flag follows it.
                if (mbaff && moreData && ((addr + run) & 1) != 0)
                    aheadField = static_cast<uint8_t>(ReadBits(&bs, 1) + 1);
            }
            for (uint32_t k = 0; k < run && status == kErrNone; ++k) {
                status = process(true, k + 1 == run, false);
                ++addr;
            }
            if (status != kErrNone) break;
        }
        if (moreData) {
            // Read only at a top macroblock. For a coded bottom the flag has been read already,
            // either with its coded top or ahead of the skipped one, and pairField still holds it.
            if (mbaff && (addr & 1) == 0) pairField = static_cast<uint8_t>(ReadBits(&bs, 1) + 1);
            if ((status = process(false, false, false)) != kErrNone) break;
            ++addr;
            moreData = more_rbsp_data(&bs) != 0;
        }
    }
    slice.status = status;
    if (status == kErrNone) {
        // Right before rbsp_stop_one_bit: a one, then zeros to the end.
        const uint64_t at = BitStreamPosition(&bs);
        // The position of the last one bit, counted from the start of the unit. For 3 bytes ending
        // in 0x50 there are 4 zeros after it, so it is 24 - 1 - 4 = 19.
        const uint64_t lastOne =
            static_cast<uint64_t>(bs.dataLength) * 8 - 1 -
            static_cast<uint64_t>(std::countr_zero(static_cast<unsigned>(bs.start[bs.dataLength - 1])));
        if (!cabac) {
            // CAVLC reads exact lengths, so after the last macroblock the reader must stand right
            // on the stop bit.
            slice.endsOnTrailingBits = bs.dataLength > 0 && at == lastOne;
        } else {
            // The arithmetic code ends within the byte of rbsp_stop_one_bit: how far the
            // engine's last reads go past the encoder's last significant bit depends on how
            // the encoder flushed.
            slice.endsOnTrailingBits = bs.dataLength > 0 && at <= (lastOne / 8 + 1) * 8 && at + 16 > lastOne;
            slice.cabacEndBit = at;
            slice.stopBit = lastOne;
        }
    }
    // A slice that broke off in a loop is stored too, with its status and the number of
    // macroblocks it reached. Planes are copied after each slice, from the same store the slice
    // was rebuilt into.
    if (picture != nullptr) {
        picture->slices.push_back(slice);
        if (reconstruct && options.keepPlanes && picture->reconstructed)
            CopyPlanes(picture, motionSlice ? motionPool[currentMotion].frame->pixels : frame.pixels);
    }
    return status;
}
