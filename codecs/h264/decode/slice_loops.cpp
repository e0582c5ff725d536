/*
 * Decodes the macroblocks of one slice with a loop class that is specialised per kind of slice;
 * the public functions at the end pick a specialisation, build it on the stack and run it. Run
 * checks the slice and sets up its state, then alternates Process, which handles one macroblock,
 * with Step, which moves the position on. Process parses, calls Reconstruct for motion and pixels,
 * and stores what the loop filter needs. Pixels are produced either at once or from slots handed
 * to a reconstruction stream. In the first case, skipped zero-motion macroblocks with equal
 * references gather in a run that Flush reconstructs. A status other than 0 ends the slice.
 */
#include "codecs/h264/decode/slice_loops.h"

#include <cstring>

#include "codecs/h264/bitstream/cabac_mb_parse.h"
#include "codecs/h264/bitstream/mb_layer_cavlc.h"
#include "codecs/h264/decode/mb_types.h"
#include "codecs/h264/decode/recon_stream.h"
#include "codecs/h264/decode/slice_job.h"
#include "codecs/h264/inter/deblock.h"
#include "codecs/h264/inter/loop_filter.h"
#include "codecs/h264/inter/mv_prediction.h"
#include "codecs/h264/inter/zero_mv_group.h"
#include "codecs/h264/recon/dequant.h"
#include "codecs/h264/recon/inter_decode.h"
#include "codecs/h264/recon/intra_decode.h"
#include "host/core/status.h"

namespace h264 {

namespace {

// kCabacFrame is the general loop for CABAC slices of frames without MBAFF pairs: the
// common case, whose macroblock path then carries no pair or CAVLC code.
enum class Form { kGeneral, kCabacFrame, kField, kIntra, kPred, kBipred };

// One object decodes one slice: the run, pair and result flags get their start values from the
// member initialisers, and Run does not reset them. F removes branches at compile time, so a test
// on F or on the constants below costs nothing per macroblock.
template <Form F>
class SliceLoop {
  public:
    // Keeps references into the workspace and the caller's pointers, so all of them must outlive
    // the object. Nothing is checked here; Run does that.
    SliceLoop(PictureLevelDeco* picture, const SeqParamSet* sps, const PicParamSet* pps, InstanceSliceDeco* w,
              uint32_t sliceIndex, uint32_t workspaceIndex, int32_t* lastMb, int32_t alphaMode,
              uint32_t isAux)
        : picture_(picture),
          sps_(sps),
          pps_(pps),
          w_(w),
          m_(w->mb),
          sh_(w->sh),
          bs_(&w->bs),
          lf_(picture->loopFilter),
          sliceIndex_(sliceIndex),
          wsIndex_(workspaceIndex),
          lastMb_(lastMb),
          alphaMode_(alphaMode),
          isAux_(isAux) {}

    // Returns 0 or an error status. The two outputs are written only when the whole slice was
    // decoded; an error, or a first address beyond the picture, leaves them as they were.
    int Run(uint32_t* refreshed, uint32_t* skippedAll);

  private:
    static constexpr bool kFieldLoop = F == Form::kField;
    // These three forms reject a picture parameter set with CABAC in Run, so Cabac() can be
    // constant for them. kGeneral and kField decide at run time through cabac_.
    static constexpr bool kCavlcOnly = F == Form::kIntra || F == Form::kPred || F == Form::kBipred;
    static constexpr bool kCabacOnly = F == Form::kCabacFrame;

    // Constant false in every form but kGeneral, which drops the pair handling from the others.
    bool Mbaff() const { return F == Form::kGeneral && mbaff_; }
    bool Cabac() const { return kCabacOnly || (!kCavlcOnly && cabac_); }
    // The next macroblock in raster order (pair order in MBAFF frames).
    void Step() {
        ++addr_;
        if (++col_ == rowMbs_) {
            col_ = 0;
            ++line_;
        }
    }

    // With cabacRead the skip flag comes from the bitstream and replaces the argument; without it,
    // the caller has already learnt from the skip run whether the macroblock is skipped.
    int Process(bool skipped, bool cabacRead);
    int Reconstruct(bool skipped, bool pcm);
    void Capture(bool skipped, bool pcm, BiPartSrcDescriptor* working);
    int Motion();
    int Flush();
    void RecordForFilter(bool pcm);
    int HandRowsToFilter(uint32_t a);
    void AccumulateComplexity(bool skipped);
    // When true, intra macroblocks are reconstructed through the luma-only functions and Run does
    // not open a reconstruction stream.
    bool AuxLuma() const { return (alphaMode_ == 1 || alphaMode_ == 3) && isAux_ != 0; }

    PictureLevelDeco* picture_;
    const SeqParamSet* sps_;
    const PicParamSet* pps_;
    InstanceSliceDeco* w_;
    // The workspace's macroblock state, through which the parsing, motion and reconstruction
    // functions exchange their data. It is reused for each macroblock, so anything needed later
    // has to be copied out.
    MacroBlock& m_;
    SliceHeader& sh_;
    BitStream* bs_;
    LoopFilterInfo* lf_;
    uint32_t sliceIndex_, wsIndex_;
    // The caller's variable, updated after each completed macroblock, so after a failure it can
    // still tell how far the slice got.
    int32_t* lastMb_;
    int32_t alphaMode_;
    uint32_t isAux_;

    uint32_t W_ = 0, picSize_ = 0;
    bool cabac_ = false, mbaff_ = false, intraSlice_ = false;
    // The running luma QP. Coded macroblocks send only a difference to it; skipped and I_PCM
    // macroblocks leave it unchanged.
    int qp_ = 0;
    uint32_t addr_ = 0;
    // addr_ as a position: its index in its row (pair row in MBAFF frames, whose rows hold
    // 2 W_ macroblocks) and that row.
    uint32_t col_ = 0, line_ = 0, rowMbs_ = 0;
    // Address of the slice's first macroblock. Lower addresses belong to other slices and do not
    // count as neighbours.
    int firstMb_ = 0;
    ThreadAllocator* allocator_ = nullptr;
    LoopFilterSliceParams* record_ = nullptr;
    // Skipped macroblocks whose motion is known but whose pixels are not yet written. Used only
    // without a stream, in frame pictures without MBAFF pairs.
    ZeroMvRun run_{};
    bool anyInterOrSkip_ = false, anyCoded_ = false;
    // Reader position after the last coded macroblock, used for measuring complexity.
    uint64_t lastBits_ = 0;
    // MBAFF: the field state of the current pair (0 unknown), a flag read ahead, and the
    // bottom's skip flag decoded with a skipped top.
    uint8_t pairState_ = 0;
    bool haveAhead_ = false;
    uint8_t ahead_ = 0;
    bool bottomKnown_ = false;
    bool bottomSkip_ = false;
    // Set while the last macroblock of a CAVLC skip run is processed. For a skipped top macroblock
    // it means that its bottom is coded.
    bool lastOfRun_ = false;
    // Rows handed to the loop filter while the slice is decoded (when its filter control
    // is known from the header), up to the row above the current one.
    bool handRows_ = false;
    DeblockQuantCache quantCache_;  // the filter's parameters, kept from row to row
    // The current macroblock.
    uint32_t x_ = 0, row_ = 0, pairRow_ = 0, index_ = 0;
    // The chroma QPs of each luma QP under the slice's picture parameter set.
    uint8_t qpCb_[52] = {}, qpCr_[52] = {};
    bool bottom_ = false;
    // The two context rows of the workspace swap roles by row parity: the row just decoded becomes
    // the one above without any copying.
    MacroBlockContext* current_ = nullptr;
    MacroBlockContext* above_ = nullptr;
    // The reconstruction left to the workspace's stream (frame pictures without MBAFF pairs,
    // while the picture's batch has helper jobs), and the slot of the current macroblock.
    ReconStream* stream_ = nullptr;
    ReconSlot* slot_ = nullptr;
    // Rows handed to the filter are left to the helpers' tasks, which are woken for them once
    // kFilterRowsPerWake rows wait.
    bool helpersFilter_ = false;
    uint32_t rowsSinceWake_ = 0;
};

template <Form F>
int SliceLoop<F>::Flush() {
    // Does nothing without a pending run, so callers need not test first. The mark is cleared
    // before the call, so a run that fails is not tried a second time by the flush at the end of
    // Run.
    if (!run_.pending) return 0;
    run_.pending = false;
    return MotionCompGroupOfZeroMv16x16Mbs(&m_, run_.start, run_.end, run_.refIdx);
}

template <Form F>
int SliceLoop<F>::Motion() {
    if constexpr (F == Form::kPred) return DecodeMotionVectorDecoderOnly_Frame_PredSlice(&m_);
    return DecodeMotionVectorDecoderOnly(&m_);
}

template <Form F>
void SliceLoop<F>::RecordForFilter(bool pcm) {
    const MacroBlockHeader& h = *m_.header;
    const uint64_t i = static_cast<uint64_t>(Mbaff() ? m_.mbRowForGrid : row_) * W_ + x_;
    if (i >= lf_->capacityMbs) return;
    lf_->sliceIndex[i] = static_cast<uint16_t>(sliceIndex_);
    lf_->qp[i] = pcm ? 0 : h.qp;
    // An I_PCM macroblock filters as QP 0, its chroma with the chroma QPs of QP 0.
    const int qp = pcm ? 0 : (h.qp < 52 ? h.qp : 51);
    lf_->qpCb[i] = qpCb_[qp];
    lf_->qpCr[i] = qpCr_[qp];
    lf_->transform8x8[i] = h.transformSize8x8;
    // 0 stands for a picture without pairs, 1 for a frame macroblock and 2 for a field macroblock
    // of an MBAFF frame.
    lf_->fieldState[i] = Mbaff() ? static_cast<uint8_t>(m_.ctx->fieldDecoding + 1) : 0;
}

template <Form F>
int SliceLoop<F>::Reconstruct(bool skipped, bool pcm) {
    // Motion is derived here even when a stream makes the pixels, because later macroblocks
    // predict their vectors from it. Without a stream the branches below also write the pixels.
    MacroBlockHeader& h = *m_.header;
    const bool fieldMb = kFieldLoop || (Mbaff() && m_.ctx->fieldDecoding != 0);
    if (skipped) {
        if (const int r = Motion()) return r;
        anyInterOrSkip_ = true;
        if (stream_ != nullptr) return 0;
        uint8_t pair[2];
        // A macroblock with the same reference pair as the pending run only moves the run's end.
        // For example, skips at x 4, 5 and 6 of one row with equal references become one motion
        // compensation call from 4 to 6.
        if (!kFieldLoop && !Mbaff() && QualifiesForZeroMvRun(&m_, pair)) {
            if (run_.pending && run_.refIdx[0] == pair[0] && run_.refIdx[1] == pair[1]) {
                run_.end[0] = x_;
                run_.end[1] = row_;
                return 0;
            }
            // Other references cannot share the call, so the old run is written out and a new one
            // starts with this macroblock as both start and end.
            if (const int r = Flush()) return r;
            run_.pending = true;
            run_.start[0] = run_.end[0] = x_;
            run_.start[1] = run_.end[1] = row_;
            run_.refIdx[0] = pair[0];
            run_.refIdx[1] = pair[1];
            return 0;
        }
        // This macroblock cannot join a run; the pending one goes first, which keeps
        // reconstruction in decoding order.
        if (const int r = Flush()) return r;
        return fieldMb ? DecodeOneSkippedMacroBlock_FieldPic(&m_, 0)
                       : DecodeOneSkippedMacroBlock(&m_, static_cast<int>(picture_->hasVectorUnit));
    }
    if (h.mbClass == kMbClassI) {
        // Intra macroblocks have no motion to derive, so everything is left to the slot that
        // Capture fills.
        if (stream_ != nullptr) return 0;
        if (pcm) return DecodeOnePCMMacroBlock(&m_);
        if (AuxLuma())
            return fieldMb && kFieldLoop ? DecodeOneIntraMacroBlock_LumaOnly_FieldPic(&m_)
                                         : DecodeOneIntraMacroBlock_LumaOnly(&m_);
        return fieldMb ? DecodeOneIntraMacroBlock_FieldMB(&m_) : DecodeOneIntraMacroBlock_FrameMB(&m_);
    }
    // The intra loop accepts no other class; the general forms go on to check for P and B.
    if constexpr (F == Form::kIntra) return kErrH264Invalid;
    if (h.mbClass != kMbClassP && h.mbClass != kMbClassB) return kErrH264Invalid;
    anyInterOrSkip_ = true;
    if (const int r = Motion()) return r;
    if (stream_ != nullptr) return 0;
    const int added = fieldMb ? DecodeOneInterMacroBlock_FieldPic(&m_) : DecodeOneInterMacroBlock(&m_);
    // 1000 is the failure value of the inter functions. Any other non-zero result means that the
    // filter has to learn which blocks hold luma coefficients, since H.264 filters edges of such
    // blocks more strongly than edges without residual.
    if (added == 1000) return kErrH264Invalid;
    if (added != 0) {
        LoopFilter_NoteWhichSubblocksHaveNonZeroLumaResiduals(lf_, x_, Mbaff() ? m_.mbRowForGrid : row_,
                                                              NonZeroLumaFlags(m_.ctx->coeffNumbers));
    }
    return 0;
}

template <Form F>
int SliceLoop<F>::Process(bool skipped, bool cabacRead) {
    // The CABAC loop goes from a top macroblock to its bottom without testing the address, so the
    // limit has to be enforced here too.
    if (addr_ >= picSize_) return kErrH264Invalid;
    MacroBlockHeader& h = *m_.header;
    const uint32_t a = addr_;
    if (stream_ != nullptr) {
        // The levels go straight into the slot the reconstruction reads them from.
        slot_ = stream_->NextSlot();
        // Without a slot there is nowhere to put the levels; the stream's own status is returned.
        if (slot_ == nullptr) return stream_->Status();
        m_.residual = &slot_->residual;
    }
    if (Mbaff()) {
        pairRow_ = line_;
        // In an MBAFF frame, addresses run through a pair first and then to the next pair: even
        // columns are top macroblocks and odd ones bottom. The contexts of a pair lie side by side
        // at 2 * x_ and 2 * x_ + 1, hence index_ is the column itself.
        const uint32_t r = col_;
        x_ = r / 2;
        bottom_ = (r & 1) != 0;
        row_ = 2 * pairRow_ + (bottom_ ? 1 : 0);
        index_ = r;
        const uint32_t p = pairRow_ & 1;
        current_ = w_->rowArrays[p];
        above_ = w_->rowArrays[p ^ 1];
    } else {
        x_ = col_;
        row_ = line_;
        index_ = x_;
        bottom_ = false;
        const uint32_t p = row_ & 1;
        current_ = w_->rowArrays[p];
        above_ = w_->rowArrays[p ^ 1];
    }
    m_.mbX = x_;
    m_.currMbAddr = a;
    m_.ctx = &current_[index_];
    m_.ctx->mbAddr = a;
    // The allocator supplies the storage for this macroblock's partitions. It has to be in place
    // before the neighbours are prepared and the motion is derived.
    m_.ctx->parts = allocator_->GetNextWritableSlot();
    if (m_.ctx->parts == nullptr) return kErrMemFull;
    // The context rows are reused, so the field state left by an earlier row is cleared. The
    // transform flag is cleared too, because RecordForFilter reads it even for macroblocks that
    // code none.
    m_.ctx->fieldDecoding = 0;
    h.transformSize8x8 = 0;

    // Prepares the neighbours of the macroblock at the current position with the pair's state.
    auto begin = [&](bool keepCabac) {
        // True on a repeated call for the same macroblock, after its skip flag was decoded, so
        // that the CABAC data already gathered is kept. It is switched off again at the end, so it
        // holds for this one call only.
        m_.keepCabacInfo = keepCabac ? 1 : 0;
        if (Mbaff()) {
            m_.mbFieldState = pairState_;
            SetMacroBlockContextBegin_NOCPY_MBAFF(firstMb_, above_, current_, &m_, static_cast<int>(index_));
            // States are 1 for frame and 2 for field; while the pair's own state is still 0, the
            // one inferred from the neighbours is used. A field macroblock takes the pair's first
            // row as mbY: the bottom of pair row 3 has row_ 7 but mbY 6, while its grid row stays
            // 7.
            const int state = m_.mbFieldState != 0 ? m_.mbFieldState : m_.inferredFieldState;
            m_.mbRowForGrid = row_;
            m_.mbY = state == 2 ? 2 * pairRow_ : row_;
            m_.ctx->fieldDecoding = static_cast<uint8_t>(state == 2 ? 1 : 0);
        } else {
            m_.mbFieldState = 0;
            SetMacroBlockContextBegin_NOCPY(firstMb_, above_, current_, &m_);
            m_.mbY = m_.mbRowForGrid = row_;
        }
        m_.keepCabacInfo = 0;
    };
    // A new pair starts with an unknown state and no bottom skip flag; both persist from the top
    // macroblock to the bottom one.
    if (Mbaff() && !bottom_) {
        bottomKnown_ = false;
        pairState_ = 0;
    }
    // CAVLC MBAFF: the state is known before the macroblock begins.
    if (Mbaff() && !Cabac()) {
        if (!bottom_) {
            if (!skipped) {
                // Adding 1 turns the flag into a state. If Run read the flag after a skip run it
                // is taken from ahead_, as reading it again would consume a bit of the macroblock
                // layer.
                pairState_ = static_cast<uint8_t>(1 + (haveAhead_ ? ahead_ : ReadBits(bs_, 1)));
                haveAhead_ = false;
            } else if (haveAhead_ && lastOfRun_) {
                // A skipped top whose bottom is coded: the bottom's flag, read ahead, holds for both.
                pairState_ = static_cast<uint8_t>(1 + ahead_);
            }
        } else if (!skipped && haveAhead_) {
            pairState_ = static_cast<uint8_t>(1 + ahead_);  // the top was skipped
            haveAhead_ = false;
        }
    }
    // The CABAC path may call this again once the field state is known, because the choice of
    // neighbours depends on it.
    begin(false);

    if (cabacRead) {
        CABACSEInfo* se[4];
        auto records = [&]() {
            // Collects the records from which the contexts of the skip flag are chosen. Every
            // begin can change the neighbours, so this is called again after each one.
            m_.ctx->cabac.fieldDecodingFlag = m_.ctx->fieldDecoding;
            se[0] = m_.ctxA != nullptr ? &m_.ctxA->cabac : nullptr;
            se[1] = m_.ctxB != nullptr ? &m_.ctxB->cabac : nullptr;
            se[2] = &m_.ctx->cabac;
            se[3] = m_.ctxA2 != nullptr ? &m_.ctxA2->cabac : nullptr;
        };
        // The pair's field flag, from the left and the above pairs.
        auto fieldFlag = [&]() {
            const uint32_t top = a & ~1u;
            CABACSEInfo* pairs[3] = {nullptr, nullptr, &m_.ctx->cabac};
            // A neighbouring pair counts only if it lies in this slice. With a slice starting at
            // address 40, the pair at 42 has its left pair at 40, while the pair at 40 has none.
            // The test of x_ keeps the first pair of a row from taking the last pair of the row
            // before.
            if (x_ > 0 && top >= static_cast<uint32_t>(firstMb_) + 2) pairs[0] = &current_[2 * x_ - 2].cabac;
            if (top >= static_cast<uint32_t>(firstMb_) + 2 * W_) pairs[1] = &above_[2 * x_].cabac;
            int flag = 0;
            PullMbLayerCABACMb_Field_Decoding_Flag(m_.cabacDecoder, pairs, &flag);
            return static_cast<uint8_t>(flag + 1);
        };
        records();
        int flag = 0;
        // This flag was already decoded together with the skipped top. Decoding it twice would put
        // the arithmetic decoder out of step, so the stored value is used and only noted in the
        // context.
        if (Mbaff() && bottom_ && bottomKnown_) {
            flag = bottomSkip_ ? 1 : 0;
            m_.ctx->cabac.skipFlag = static_cast<uint8_t>(flag);
        } else if (!intraSlice_) {
            PullMbLayerCABACSkipFlag(m_.cabacDecoder, se, static_cast<int>(sh_.slice_type), &flag);
        }
        skipped = flag != 0;
        if (Mbaff() && !bottom_) {
            if (!skipped) {
                // The field flag follows the skip flag of a coded top. The first preparation used
                // the inferred state, so the neighbours are derived again with the real one before
                // the macroblock layer is parsed.
                pairState_ = fieldFlag();
                begin(true);
                records();
            } else {
                // Look at the bottom macroblock now: its skip flag, and its field flag when
                // it is coded, decide the state of the skipped top as well.
                m_.currMbAddr = a + 1;
                // The state is moved to the bottom macroblock for the look ahead. Context,
                // partitions, index, address and bottom_ must all be put back before the top is
                // prepared again, or the top would be decoded into its neighbour's place.
                MacroBlockContext* topCtx = m_.ctx;
                BiPartSrcDescriptor* topParts = topCtx->parts;
                m_.ctx = &current_[index_ + 1];
                m_.ctx->mbAddr = a + 1;
                ++index_;
                bottom_ = true;
                begin(false);
                records();
                int bottomFlag = 0;
                PullMbLayerCABACSkipFlag(m_.cabacDecoder, se, static_cast<int>(sh_.slice_type), &bottomFlag);
                bottomKnown_ = true;
                bottomSkip_ = bottomFlag != 0;
                // A skipped bottom has no field flag either: pairState_ stays 0 and the inferred
                // state is adopted below.
                if (!bottomSkip_) pairState_ = fieldFlag();
                --index_;
                bottom_ = false;
                m_.currMbAddr = a;
                m_.ctx = topCtx;
                m_.ctx->parts = topParts;
                begin(true);
                records();
            }
        }
        // Checked once after all the flags, before any of them leads to motion or pixels.
        if (BitStreamOverrun(bs_)) return kErrH264Invalid;
    }

    bool pcm = false;
    if (skipped) {
        // MBAFF: a pair whose two macroblocks are skipped codes no field flag; the state
        // inferred from its neighbours is the pair's own for its motion and prediction.
        if (Mbaff() && pairState_ == 0) {
            pairState_ = m_.inferredFieldState;
            m_.mbFieldState = pairState_;
        }
        int r;
        if constexpr (F == Form::kPred) {
            r = DecodeSkippedMacroBlockLayer_Frame_CAVLC_PredSlice(&h, m_.predInfo);
        } else if constexpr (F == Form::kBipred) {
            r = DecodeSkippedMacroBlockLayer_Frame_CAVLC_BipredSlice(&h, m_.predInfo, m_.mbFieldState);
        } else {
            r = DecodeSkippedMacroBlockLayer(&m_);
        }
        if (r != 0) return r;
        // The two short functions are not given the context, so the number of partitions is copied
        // to it here.
        if constexpr (F == Form::kPred || F == Form::kBipred)
            m_.ctx->cabac.numParts = m_.predInfo->interParts.numParts;
        // A skipped macroblock has no QP of its own; the filter still needs one and gets the
        // running value.
        h.qp = static_cast<uint8_t>(qp_);
        if (const int rr = Reconstruct(true, false)) return rr;
    } else {
        // The coded macroblock may be intra and predict from pixels of the pending run, so these
        // have to be written first.
        if (const int r = Flush()) return r;
        int r;
        if constexpr (F == Form::kIntra) {
            r = PullMacroblockLayer_Frame_CAVLC_IntraSlice(bs_, &m_, alphaMode_, isAux_);
        } else if constexpr (F == Form::kPred) {
            r = PullMacroblockLayer_Frame_CAVLC_OneActiveL0L1_PredSlice(bs_, &m_, 0, 0);
        } else if constexpr (F == Form::kBipred) {
            // The auxiliary flag is passed on only for alpha modes 1 and 3; otherwise both
            // arguments are 0.
            const bool alpha = alphaMode_ == 1 || alphaMode_ == 3;
            r = PullMacroblockLayer_Frame_CAVLC_OneActiveL0L1_BipredSlice(bs_, &m_, alpha ? alphaMode_ : 0,
                                                                          alpha ? isAux_ : 0);
        } else {
            r = PullMacroblockLayer(bs_, kFieldLoop ? 0 : 1, alphaMode_, isAux_, &m_);
        }
        if (r != 0) return r;
        pcm = h.mbClass == kMbClassI && h.mbTypeInClass == 25;
        if (!pcm) {
            const int delta = h.mbQpDelta;
            if (delta < -26 || delta > 25) return kErrH264Invalid;
            int qp = qp_ + delta;  // within -26 .. 76: one wrap at most
            // Without branches: which way a QP wraps follows no pattern. qp >> 31 is all ones
            // exactly when qp is negative.
            qp += (qp >> 31) & 52;
            qp -= qp >= 52 ? 52 : 0;
            qp_ = qp;
        }
        h.qp = static_cast<uint8_t>(qp_);
        h.chromaQpOffset = static_cast<int8_t>(pps_->chroma_qp_index_offset);
        h.secondChromaQpOffset = static_cast<int8_t>(pps_->second_chroma_qp_index_offset);
        if (const int rr = Reconstruct(false, pcm)) return rr;
        anyCoded_ = true;
        // Only coded macroblocks are counted. An I_PCM macroblock raises the count but adds 0 to
        // the sum, in line with its filtering as QP 0.
        ++record_->mbCount;
        record_->qpSum += pcm ? 0 : static_cast<uint32_t>(qp_);
    }

    if (picture_->measureComplexity) [[unlikely]]
        AccumulateComplexity(skipped);
    // Comes before the context is closed, so that a macroblock outside the frame's motion table is
    // never stored.
    if (a >= m_.currFrame->motionVectorCache.numMbs) return kErrH264MbBeyondTable;
    // Closing the context can change its partition pointer, so the working storage is remembered
    // for Capture.
    BiPartSrcDescriptor* const working = m_.ctx->parts;
    if (Mbaff())
        SetMacroBlockContextEnd_NOCPY_MBAFF(&m_, wsIndex_);
    else
        SetMacroBlockContextEnd_NOCPY(&m_, wsIndex_);
    // Has to precede any handing over of rows, as the filter reads these entries. The last address
    // is stored after it, so it names a macroblock whose data is complete.
    RecordForFilter(pcm);
    *lastMb_ = static_cast<int32_t>(a);
    if (stream_ != nullptr) {
        // The slot must be filled before it is published. Rows are not handed over below in this
        // case: the stream got handRows_ and the slice record in Begin.
        Capture(skipped, pcm, working);
        stream_->Publish(x_ + 1 == W_);
        return 0;
    }
    // In an MBAFF frame, a pair row ends only with the bottom macroblock of its last pair.
    if (handRows_ && x_ + 1 == W_ && (!Mbaff() || bottom_)) return HandRowsToFilter(a);
    return 0;
}

// What the reconstruction reads of the macroblock just parsed, into its slot.
template <Form F>
void SliceLoop<F>::Capture(bool skipped, bool pcm, BiPartSrcDescriptor* working) {
    ReconSlot& s = *slot_;
    const MbPredInfo& pi = *m_.predInfo;
    const MacroBlockContext& c = *m_.ctx;
    // Copied by value, because the next macroblock overwrites the shared header while this slot
    // may still be waiting.
    s.header = *m_.header;
    s.predSummary = pi.predSummary;
    s.numParts = pi.interParts.numParts;
    s.ctx.coeffNumbers = c.coeffNumbers;
    s.ctx.parts = c.parts;
    // Streams are used only for frame pictures without pairs, so no macroblock here is a field
    // one.
    s.ctx.fieldDecoding = 0;
    if (s.numParts > 0 && c.parts == nullptr && working != nullptr) {
        // The frame cache could not keep the partitions: the slot keeps them.
        std::memcpy(s.ownParts, working, std::min<uint32_t>(s.numParts, 16) * sizeof(BiPartSrcDescriptor));
        s.ctx.parts = s.ownParts;
    }
    // The mark of no intra modes, which an intra macroblock's reconstruction replaces.
    std::memset(s.ctx.intraPredModes, kIntraModesNotIntra, sizeof s.ctx.intraPredModes);
    // Only these macroblocks carry coded prediction modes: 16 entries for 4x4 blocks and 4 for 8x8
    // blocks.
    if (m_.header->mbClass == kMbClassI && !pcm) {
        std::memcpy(s.prevIntra4x4PredModeFlag, pi.prevIntra4x4PredModeFlag, 16);
        std::memcpy(s.remIntra4x4PredMode, pi.remIntra4x4PredMode, 16);
        std::memcpy(s.prevIntra8x8PredModeFlag, pi.prevIntra8x8PredModeFlag, 4);
        std::memcpy(s.remIntra8x8PredMode, pi.remIntra8x8PredMode, 4);
        s.intraChromaPredMode = pi.intraChromaPredMode;
    }
    // Only the presence of each neighbour is kept, as one bit; the context pointers themselves
    // belong to rows that are soon reused.
    s.neighbours = static_cast<uint8_t>((m_.ctxA != nullptr ? kReconNeighbourA : 0) |
                                        (m_.ctxB != nullptr ? kReconNeighbourB : 0) |
                                        (m_.ctxC != nullptr ? kReconNeighbourC : 0) |
                                        (m_.ctxD != nullptr ? kReconNeighbourD : 0));
    s.skipped = skipped ? 1 : 0;
    s.pcm = pcm ? 1 : 0;
    s.x = x_;
    s.y = row_;
    s.addr = addr_;
}

// Kept out of the macroblock path: only a caller measuring complexity asks for it.
template <Form F>
[[gnu::noinline, gnu::cold]] void SliceLoop<F>::AccumulateComplexity(bool skipped) {
    uint32_t bits = 0;
    if (!skipped) {
        // The CABAC macroblock layer leaves the reader behind the engine.
        if (Cabac()) AE_DecodeSyncBitStream(&m_.cabacDecoder->env);
        const uint64_t now = BitStreamPosition(bs_);
        // The difference runs from the end of the previous coded macroblock, so bits spent on
        // skips in between count towards the next coded one. Skipped macroblocks themselves report
        // 0.
        bits = static_cast<uint32_t>(now - lastBits_);
        lastBits_ = now;
    }
    w_->complexity.AccumulateMbComplexity(&m_, bits);
}

// The row (pair row) ending at a is decoded: the row above it is complete, as no later
// macroblock of the slice predicts from it, and is filtered now, while it is still in the
// caches. Zero-motion runs reaching into it are reconstructed first.
template <Form F>
int SliceLoop<F>::HandRowsToFilter(uint32_t a) {
    const uint32_t rowMbs = Mbaff() ? 2 * W_ : W_;
    // With W_ = 10 and a = 39, rowStart is 30 and everything from handedEnd to 29 is handed over.
    // A slice that starts at address 5 hands over nothing at a = 9, since rowStart 0 is not past
    // 5, and then 5 to 9 at a = 19.
    const uint32_t rowStart = a + 1 - rowMbs;
    if (rowStart <= record_->handedEnd) return 0;
    // A run that began in the current row touches none of the rows handed over and may go on
    // growing.
    if (run_.pending && run_.start[1] < row_) {
        if (const int r = Flush()) return r;
    }
    LoopFilter_SetProgress(lf_, record_->handedEnd, rowStart - 1, kLfDecoded);
    record_->handedEnd = rowStart;
    if (helpersFilter_) {
        ReconBoard* board = picture_->reconBoard;
        // The progress is set before the counter is raised, so a thread that sees the new count
        // also sees the rows marked as decoded. Waking helpers for several rows at a time saves
        // wake-ups.
        board->filterRows.fetch_add(1);
        if (++rowsSinceWake_ >= kFilterRowsPerWake) {
            rowsSinceWake_ = 0;
            ReconBoardWake(board, ReconWaiter::kHelper, false);
        }
        return 0;
    }
    // Without helpers, this thread filters the rows itself.
    Frame* frame = m_.currFrame;
    return LoopFilter_ProcessTasks(lf_, &frame->pixels, &frame->motionVectorCache, alphaMode_, isAux_,
                                   &quantCache_);
}

template <Form F>
int SliceLoop<F>::Run(uint32_t* refreshed, uint32_t* skippedAll) {
    // Validates the slice against the form, the filter tables and the workspace before anything is
    // parsed, then runs the CABAC or the CAVLC loop, and last brings outstanding reconstruction to
    // an end.
    W_ = picture_->widthInMbs;
    picSize_ = W_ * picture_->heightInMbs;
    addr_ = sh_.firstMbAddr;
    if (addr_ >= picSize_) return 0;
    const uint32_t kind = SliceKind(sh_.slice_type);
    intraSlice_ = kind == kSliceI;
    cabac_ = !kCavlcOnly && pps_->entropy_coding_mode_flag != 0;
    mbaff_ = F == Form::kGeneral && m_.mbaffFrame != 0;
    // This form has Cabac() fixed to true and no pair code, so any other slice has to be turned
    // away.
    if constexpr (F == Form::kCabacFrame) {
        if (!cabac_ || m_.mbaffFrame != 0) return kErrH264Invalid;
    }
    rowMbs_ = Mbaff() ? 2 * W_ : W_;
    col_ = addr_ % rowMbs_;
    line_ = addr_ / rowMbs_;
    if constexpr (F == Form::kIntra) {
        if (!intraSlice_ || pps_->entropy_coding_mode_flag != 0 || m_.mbaffFrame || m_.fieldPicFlag)
            return kErrH264Invalid;
    }
    if constexpr (F == Form::kPred || F == Form::kBipred) {
        if (pps_->entropy_coding_mode_flag != 0 || m_.mbaffFrame || m_.fieldPicFlag) return kErrH264Invalid;
    }
    // record_ points into this table, so the index is checked before it is used.
    if (sliceIndex_ >= lf_->sliceCapacity) return kErrH264Invalid;
    // A pair row needs two contexts per pair; other rows need one more than their macroblocks.
    const uint32_t rowNeed = Mbaff() ? 2 * W_ : W_ + 1;
    if (w_->rowLength < rowNeed) return kErrCodecBadData;
    FrameMotionVectorCache& mvc = m_.currFrame->motionVectorCache;
    if (wsIndex_ >= mvc.allocatorCount || mvc.allocators[wsIndex_] == nullptr) return kErrH264Invalid;
    allocator_ = mvc.allocators[wsIndex_];
    firstMb_ = static_cast<int>(addr_);
    // The slice's starting QP; for example, offsets of -4 and +3 give 25. The CABAC contexts are
    // initialised from this value, so that must happen before any macroblock changes it.
    qp_ = 26 + pps_->pic_init_qp_minus26 + sh_.slice_qp_delta;
    for (int q = 0; q < 52; ++q) {
        qpCb_[q] = static_cast<uint8_t>(ScaleInvGetQPcFromQPy(q, pps_->chroma_qp_index_offset));
        qpCr_[q] = static_cast<uint8_t>(ScaleInvGetQPcFromQPy(q, pps_->second_chroma_qp_index_offset));
    }
    record_ = &lf_->slices[sliceIndex_];
    SeedSliceRecord(record_, picture_->deblockSkipQpThreshold);
    // Nothing has been handed over yet, so the range starts at the slice's first macroblock.
    record_->handedEnd = addr_;
    // The low-QP rule may turn a non-reference slice's filter off once all of it is decoded.
    handRows_ = picture_->deblockSkipQpThreshold == 0 || sh_.nal_ref_idc != 0;
    lastBits_ = BitStreamPosition(bs_);
    ReconBoard* const board = picture_->reconBoard;
    // A relaxed read is enough, as the count only selects who does the work.
    const bool helpers = board != nullptr && board->helpers.load(std::memory_order_relaxed) > 0;
    helpersFilter_ = helpers;
    if constexpr (!kFieldLoop) {
        ReconStream* stream = wsIndex_ < static_cast<uint32_t>(board != nullptr ? board->streamCount : 0)
                                  ? board->streams[wsIndex_]
                                  : nullptr;
        // If a condition fails or Begin refuses, stream_ stays null and Reconstruct writes the
        // pixels itself.
        if (helpers && stream != nullptr && !Mbaff() && !AuxLuma() &&
            stream->Begin(board, m_, W_, lf_, record_, handRows_, picture_->hasVectorUnit))
            stream_ = stream;
    }

    if (Cabac()) {
        if (m_.cabacDecoder == nullptr) return kErrH264Invalid;
        InitCABACDecoEngine(m_.cabacDecoder, bs_);
        if (!InitCABACDecoContext(m_.cabacDecoder, static_cast<int>(sh_.slice_type), sh_.cabac_init_idc,
                                  static_cast<signed char>(qp_)))
            return kErrH264Invalid;
    }
    // Both rows are reset, so that contexts left by an earlier slice are not taken for neighbours
    // of this one.
    for (MacroBlockContext* row : w_->rowArrays) {
        if (Cabac())
            ResetMBContextArray_CABAC(static_cast<int>(w_->rowLength), row);
        else
            ResetMBContextArray_CAVLC(static_cast<int>(w_->rowLength), row);
        for (uint32_t i = 0; i < w_->rowLength; ++i)
            row[i].fieldDecoding = 0;
    }

    int status = 0;
    if (Cabac()) {
        for (;;) {
            if ((status = Process(false, true)) != 0) break;
            const bool bottom = bottom_;
            Step();
            if (Mbaff() && !bottom) continue;  // end_of_slice_flag follows the bottom macroblock
            // The flag ends the slice normally. If it is not set, another macroblock must follow,
            // so reaching the picture's end or running out of data is an error.
            if (EOSFlag_Pull(m_.cabacDecoder)) break;
            if (BitStreamOverrun(bs_) || addr_ >= picSize_) {
                status = kErrH264Invalid;
                break;
            }
        }
    } else {
        bool more = true;
        while (more && addr_ < picSize_) {
            if (!intraSlice_) {
                if constexpr (F == Form::kPred || F == Form::kBipred) {
                    const uint32_t k = SliceKind(m_.sliceType);
                    if (k == kSliceI || k == kSliceSI || m_.isCabac) {
                        status = kErrH264Invalid;
                        break;
                    }
                }
                const uint32_t skipRun = ReadUE(bs_);
                // A run longer than the rest of the picture is refused before any of it is
                // decoded.
                if (BitStreamOverrun(bs_) || skipRun > picSize_ - addr_) {
                    status = kErrH264Invalid;
                    break;
                }
                if (skipRun > 0) {
                    more = more_rbsp_data(bs_) != 0;
                    if (Mbaff() && more) {
                        // After a run, the next coded macroblock always carries a field flag: it
                        // is either a top, or a bottom whose top was skipped. With a run of 3 from
                        // address 40, the top at 42 is skipped and 43 is coded, and 42 needs the
                        // flag of 43, so it is read before the run is processed.
                        ahead_ = static_cast<uint8_t>(ReadBits(bs_, 1));
                        haveAhead_ = true;
                    }
                    for (uint32_t k = 0; k < skipRun && status == 0; ++k) {
                        lastOfRun_ = k + 1 == skipRun;
                        status = Process(true, false);
                        Step();
                    }
                    lastOfRun_ = false;
                    // A slice may end with a skip run; then no coded macroblock follows.
                    if (status != 0 || !more) break;
                    if (addr_ >= picSize_) {
                        status = kErrH264Invalid;
                        break;
                    }
                }
            }
            if ((status = Process(false, false)) != 0) break;
            Step();
            if constexpr (F == Form::kPred || F == Form::kBipred) {
                if (pps_->entropy_coding_mode_flag != 0) {
                    status = kErrH264Invalid;
                    break;
                }
            }
            more = more_rbsp_data(bs_) != 0;
        }
    }
    if (stream_ != nullptr) {
        // The slots left are reconstructed before the slice ends; a failure there stands for
        // the parse's own, which can only have come later.
        const int reconStatus = stream_->Finish(static_cast<uint32_t>(firstMb_), lastMb_);
        // Process pointed the residual at stream slots; it returns to the workspace's own storage,
        // as the slots are no longer this slice's.
        m_.residual = &w_->residual;
        stream_ = nullptr;
        if (reconStatus != 0) return reconStatus;
    }
    // Also done after a parse error, so that the skipped macroblocks already counted in the last
    // address get their pixels. The parse error still takes precedence in the result.
    const int flushed = Flush();
    if (status != 0) return status;
    if (flushed != 0) return flushed;
    // refreshed is 1 if the slice held only intra macroblocks, which the intra form guarantees;
    // skippedAll is 1 if no macroblock was coded.
    if constexpr (F == Form::kIntra) {
        *refreshed = 1;
        *skippedAll = 0;
    } else {
        *refreshed = anyInterOrSkip_ ? 0 : 1;
        *skippedAll = anyCoded_ ? 0 : 1;
    }
    return 0;
}

}  // namespace

int DecodeSliceBody(PictureLevelDeco* picture, const SeqParamSet* sps, const PicParamSet* pps,
                    InstanceSliceDeco* workspace, uint32_t sliceIndex, uint32_t workspaceIndex,
                    int32_t* lastMb, uint32_t* refreshed, uint32_t* skippedAll, int32_t alphaMode,
                    uint32_t isAux, int32_t) {
    // CABAC frames without pairs get the leaner loop; MBAFF frames and CAVLC slices go to the
    // general one.
    if (pps->entropy_coding_mode_flag != 0 && workspace->mb.mbaffFrame == 0) {
        SliceLoop<Form::kCabacFrame> loop(picture, sps, pps, workspace, sliceIndex, workspaceIndex, lastMb,
                                          alphaMode, isAux);
        return loop.Run(refreshed, skippedAll);
    }
    SliceLoop<Form::kGeneral> loop(picture, sps, pps, workspace, sliceIndex, workspaceIndex, lastMb,
                                   alphaMode, isAux);
    return loop.Run(refreshed, skippedAll);
}

// One loop serves both entropy coders here; Run chooses by the picture parameter set.
int DecodeSliceBody_FieldPic(PictureLevelDeco* picture, const SeqParamSet* sps, const PicParamSet* pps,
                             InstanceSliceDeco* workspace, uint32_t sliceIndex, uint32_t workspaceIndex,
                             int32_t* lastMb, uint32_t* refreshed, uint32_t* skippedAll, int32_t alphaMode,
                             uint32_t isAux, int32_t) {
    SliceLoop<Form::kField> loop(picture, sps, pps, workspace, sliceIndex, workspaceIndex, lastMb, alphaMode,
                                 isAux);
    return loop.Run(refreshed, skippedAll);
}

// Has no trailing unused parameter, so unlike the other entry points it does not match
// SliceLoopFn. Run refuses slices that are not I, use CABAC, or belong to field or MBAFF pictures.
int DecodeSliceBody_Frame_CAVLC_IntraSlice(PictureLevelDeco* picture, const SeqParamSet* sps,
                                           const PicParamSet* pps, InstanceSliceDeco* workspace,
                                           uint32_t sliceIndex, uint32_t workspaceIndex, int32_t* lastMb,
                                           uint32_t* refreshed, uint32_t* skippedAll, int32_t alphaMode,
                                           uint32_t isAux) {
    SliceLoop<Form::kIntra> loop(picture, sps, pps, workspace, sliceIndex, workspaceIndex, lastMb, alphaMode,
                                 isAux);
    return loop.Run(refreshed, skippedAll);
}

// Run refuses CABAC, field and MBAFF pictures, but the single active reference per list is left
// for the caller to ensure. The same holds for the B slice function below.
int DecodeSliceBody_Frame_CAVLC_PredSlice(PictureLevelDeco* picture, const SeqParamSet* sps,
                                          const PicParamSet* pps, InstanceSliceDeco* workspace,
                                          uint32_t sliceIndex, uint32_t workspaceIndex, int32_t* lastMb,
                                          uint32_t* refreshed, uint32_t* skippedAll, int32_t alphaMode,
                                          uint32_t isAux, int32_t) {
    SliceLoop<Form::kPred> loop(picture, sps, pps, workspace, sliceIndex, workspaceIndex, lastMb, alphaMode,
                                isAux);
    return loop.Run(refreshed, skippedAll);
}

int DecodeSliceBody_Frame_CAVLC_BipredSlice(PictureLevelDeco* picture, const SeqParamSet* sps,
                                            const PicParamSet* pps, InstanceSliceDeco* workspace,
                                            uint32_t sliceIndex, uint32_t workspaceIndex, int32_t* lastMb,
                                            uint32_t* refreshed, uint32_t* skippedAll, int32_t alphaMode,
                                            uint32_t isAux, int32_t) {
    SliceLoop<Form::kBipred> loop(picture, sps, pps, workspace, sliceIndex, workspaceIndex, lastMb, alphaMode,
                                  isAux);
    return loop.Run(refreshed, skippedAll);
}

}  // namespace h264
