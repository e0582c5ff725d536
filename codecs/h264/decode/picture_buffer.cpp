/*
 * Prepares the decoder's state for one picture before its slices are decoded. BufMgtDecoPerPic
 * takes the lock and hands over to DecoPerPicLocked, which picks the GOP record, files a pool
 * frame in it, derives the order count, fills in the frame and builds the reference lists. These
 * steps share the current IDR_GOP, and each relies on what the earlier ones left there, so their
 * order matters. BufMgtDecoInit has to run first, since it makes the lock and sets the frame_num
 * mask used here.
 */
#include "codecs/h264/decode/picture_buffer.h"

#include <algorithm>
#include <cstring>

#include "codecs/h264/decode/frame_pixels.h"
#include "codecs/h264/decode/picture_output.h"
#include "codecs/h264/decode/ref_lists.h"
#include "codecs/h264/decode/ref_marking.h"
#include "host/core/status.h"

namespace h264 {

namespace {

bool IsIdr(const SliceHeader* sh) {
    return sh->nal_unit_type == 5;
}

// The frames array, the marking record and the ring index keep their old contents; a frameCount of
// 0 is what makes the old frame slots count as unused.
void ResetGop(IDR_GOP* g) {
    g->mmco5Flag = 0;
    g->MaxLongTermFrameIdx = -1;
    g->PicOrderCnt = 0;
    g->prevPicOrderCntLsb = g->prevPicOrderCntMsb = 0;
    g->frameCount = 0;
    g->prevRefFrameNum = 0;
    g->BottomFieldOrderCnt = g->TopFieldOrderCnt = 0;
    g->prevFrameNumOffset = g->prevFrameNum = 0;
    g->adaptive_ref_pic_marking_mode_flag = 0;
}

// A record being reused while it still lists frames: they leave the buffer so that the pool
// finds them again (their pictures are not output any more).
void ReleaseGopFrames(IDR_GOP* g) {
    for (uint32_t i = 0; i < g->frameCount; ++i) {
        Frame* f = g->frames[i];
        if (f == nullptr) continue;
        f->inBuffer = 0;
        f->outputDone = 1;
        g->frames[i] = nullptr;
    }
    g->frameCount = 0;
}

// Reduces a 64-bit count modulo 2^32. Going through unsigned types avoids signed overflow:
// 2147483648 comes out as -2147483648.
int32_t Wrap32(int64_t v) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
}

void InvalidateCaches(Frame* f) {
    for (InterpolationCache* c : f->pixels.caches)
        if (c != nullptr) c->Invalidate();
}

// Sets the heights that depend on the picture structure, with chroma at half the luma height. For
// h = 1088 chroma gets 544 and the bounds 1090 and 1087; for a field, h is already the field
// height.
void SetHeights(FramePixels* p, int32_t h) {
    p->height = p->height16 = p->codedHeight = p->codedHeight16 = h;
    p->chromaHeight = p->chromaHeight16 = p->codedChromaHeight = p->codedChromaHeight16 = h / 2;
    p->clampBounds[6] = p->clampBounds[10] = h + 2;
    p->clampBounds[7] = p->clampBounds[11] = h - 1;
}

}  // namespace

// Leaves lock, num_ref_frames and maxFrameNumMask alone, so they survive a reset. The records are
// zeroed without walking their frame lists; the frames' own flags are not changed here.
void BufMgtReset(BufMgtPerPic* s) {
    for (int i = 0; i < kGopRingSize; ++i) {
        IDR_GOP* g = &s->gops[i];
        std::memset(g, 0, sizeof *g);
        // Zeroing alone would leave MaxLongTermFrameIdx at 0, which allows long-term index 0;
        // ResetGop puts in the -1 that means none.
        ResetGop(g);
        g->index = i;
    }
    s->currentGop = s->outputGop = nullptr;
    std::memset(&s->lists, 0, sizeof s->lists);
    s->lastRefFrameNum = 0;
    s->lastRefPicture = nullptr;
    s->newPicture = 0;
    s->recoveryFlag = 0;
    s->recoveryPoc = 0;
}

// If the lock cannot be made, it returns before touching the rest of the state. H.264 makes
// MaxFrameNum a power of two, so MaxFrameNum - 1 works as a bit mask: 16 gives 15.
int BufMgtDecoInit(const SeqParamSet* sps, BufMgtPerPic* s) {
    s->lock = MutexNew();
    if (s->lock == nullptr) return kErrMemFull;
    s->num_ref_frames = sps->num_ref_frames;
    s->maxFrameNumMask = sps->MaxFrameNum - 1;
    BufMgtReset(s);
    return 0;
}

int BufMgtDecoClose(BufMgtPerPic* s) {
    MutexDispose(s->lock);
    // With the pointer null, a PictureBufferLock made later on this state takes nothing.
    s->lock = nullptr;
    return 0;
}

bool GopInRing(const BufMgtPerPic* s, const IDR_GOP* g) {
    return g >= s->gops && g < s->gops + kGopRingSize;
}

// A non-null g has to be a record of this ring, because g + 1 is not checked; GopSetup tests that
// with GopInRing before it calls here.
IDR_GOP* GopSuccessor(BufMgtPerPic* s, IDR_GOP* g) {
    if (g == nullptr || g == &s->gops[kGopRingSize - 1]) return &s->gops[0];
    return g + 1;
}

// A new record is started when there is no current GOP, or for an IDR picture not identified by a
// client ID. Other pictures join the current record and return at once.
int GopSetup(int isIDR, BufMgtPerPic* s, int32_t mode, int32_t clientID) {
    const bool byClient = ModeUsesClientID(mode) && clientID != 0;
    if (s->currentGop != nullptr && (!isIDR || byClient)) return 0;
    if (s->currentGop != nullptr && !GopInRing(s, s->currentGop)) return kErrCodecBadData;
    IDR_GOP* next = GopSuccessor(s, s->currentGop);
    s->currentGop = next;
    // Example: output waits at record 5 and record 4 is current. The next GOP takes over record 5,
    // so output has to leave it before its frames are released.
    if (s->outputGop == next) {
        // The ring has come round to pictures not yet output: the output GOP moves on to the
        // first later GOP that still waits for output.
        IDR_GOP* g = GopSuccessor(s, next);
        IDR_GOP* found = next;
        // Visits the other 29 records in ring order, which is oldest first, and stops on coming
        // back to next. If none of them holds a frame waiting for output, found stays at next and
        // output goes on with the new GOP.
        for (int step = 0; step < kGopRingSize && g != next; ++step, g = GopSuccessor(s, g)) {
            bool waiting = false;
            for (uint32_t i = 0; i < g->frameCount && !waiting; ++i)
                waiting = g->frames[i] != nullptr && !g->frames[i]->outputDone;
            if (waiting) {
                found = g;
                break;
            }
        }
        s->outputGop = found;
    }
    // Reached with a client ID only when there was no current GOP, as the first test returns
    // otherwise. The record is then taken as it stands, without release or reset.
    if (byClient) {
        if (s->outputGop == nullptr) s->outputGop = next;
        return 0;
    }
    // Has to come before ResetGop, which zeroes the frameCount that this loop runs over.
    ReleaseGopFrames(next);
    ResetGop(next);
    if (s->outputGop == nullptr) s->outputGop = next;
    return 0;
}

// Reads the previous picture's values from g, writes this picture's counts, then stores what the
// next picture needs. mmco5Flag affects only those stored values, not the counts of this call, and
// is cleared afterwards so that it acts once.
int DecodePicOrderCount(const SeqParamSet* sps, const SliceHeader* sh, IDR_GOP* g) {
    const bool idr = IsIdr(sh);
    const bool ref = sh->nal_ref_idc != 0;
    const bool field = sh->field_pic_flag != 0;
    const bool bottom = field && sh->bottom_field_flag != 0;
    const int32_t frameNum = static_cast<int32_t>(sh->frame_num);
    const int32_t maxFrameNum = static_cast<int32_t>(sps->MaxFrameNum);
    int status = 0;

    switch (sps->pic_order_cnt_type) {
        case 0: {
            // Counts are kept to 32 bits as the standard bounds them; a stream that runs them
            // beyond wraps instead of overflowing.
            const int64_t maxLsb = sps->MaxPicOrderCntLsb;
            const int64_t lsb = sh->pic_order_cnt_lsb;
            int64_t msb = 0;
            bool store = true;
            if (idr) {
                // An IDR picture counts from msb 0 with its own lsb: a bottom-field-first frame
                // has top lsb 1 and bottom lsb 0 (delta -1), which is conforming. Refused: a
                // frame_num other than 0, or a count that lands below 0.
                const int64_t top = lsb, bottomCnt = lsb + sh->delta_pic_order_cnt_bottom;
                const int64_t own = !field ? std::min(top, bottomCnt) : lsb;
                if (frameNum != 0 || own < 0) {
                    status = kErrCodecBadData;
                    g->PicOrderCnt = 0;
                    // The field counts in g keep their earlier values, and the caller gets the
                    // error status at the end.
                    store = false;
                }
            } else {
                // Only the low part of the count is sent, so a jump of about half its range is
                // taken as a wrap. With maxLsb 16, going from lsb 14 to 2 adds 16 to msb, and from
                // 2 to 14 takes 16 off. A difference of exactly 8 counts as a wrap downwards (8 to
                // 0) but not upwards (0 to 8).
                const int64_t prevLsb = g->prevPicOrderCntLsb, prevMsb = g->prevPicOrderCntMsb;
                if (lsb < prevLsb && prevLsb - lsb >= maxLsb / 2)
                    msb = prevMsb + maxLsb;
                else if (lsb > prevLsb && lsb - prevLsb > maxLsb / 2)
                    msb = prevMsb - maxLsb;
                else
                    msb = prevMsb;
            }
            if (store) {
                if (!field) {
                    g->TopFieldOrderCnt = Wrap32(msb + lsb);
                    g->BottomFieldOrderCnt =
                        Wrap32(static_cast<int64_t>(g->TopFieldOrderCnt) + sh->delta_pic_order_cnt_bottom);
                    g->PicOrderCnt = g->TopFieldOrderCnt < g->BottomFieldOrderCnt ? g->TopFieldOrderCnt
                                                                                  : g->BottomFieldOrderCnt;
                } else {
                    const int32_t own = Wrap32(msb + lsb);
                    (bottom ? g->BottomFieldOrderCnt : g->TopFieldOrderCnt) = own;
                    g->PicOrderCnt = own;
                }
            }
            // For type 0 only a reference picture becomes the base for later counts, so losing a
            // non-reference picture does not disturb the msb tracking.
            if (ref) {
                if (g->mmco5Flag) {
                    g->prevPicOrderCntMsb = 0;
                    g->prevPicOrderCntLsb = bottom ? 0 : g->TopFieldOrderCnt;
                } else {
                    g->prevPicOrderCntMsb = Wrap32(msb);
                    g->prevPicOrderCntLsb = static_cast<int32_t>(lsb);
                }
            }
            break;
        }
        case 1:
        case 2: {
            int64_t offset = 0;
            bool derive = true;
            if (idr) {
                if (frameNum != 0) {
                    status = sps->pic_order_cnt_type == 1 ? kErrCodecBadData : kErrFeatureUnsupported;
                    g->PicOrderCnt = 0;
                    derive = false;
                }
            } else {
                // A frame_num below the previous one means that it wrapped. With MaxFrameNum 16,
                // going from 15 to 0 raises the offset by 16, so offset + frameNum keeps rising:
                // 15, then 16.
                offset = g->prevFrameNumOffset + (frameNum < g->prevFrameNum ? maxFrameNum : 0);
            }
            if (derive && sps->pic_order_cnt_type == 1) {
                const uint32_t cycle = sps->num_ref_frames_in_pic_order_cnt_cycle;
                int64_t absFrameNum = cycle != 0 ? offset + frameNum : 0;
                // A non-reference picture takes the expected count of the frame before it, and
                // offset_for_non_ref_pic is added further down.
                if (!ref && absFrameNum > 0) --absFrameNum;
                int64_t expected = 0;
                if (absFrameNum > 0) {
                    int64_t deltaPerCycle = 0;
                    for (uint32_t i = 0; i < cycle; ++i)
                        deltaPerCycle += sps->offset_for_ref_frame[i];
                    // Whole cycles first, then the part of the current one. With offsets {2, 4}
                    // and absFrameNum 5, two full cycles give 12 and the first entry 2 more, so
                    // 14. cycle cannot be 0 here, because absFrameNum is then 0 and this block is
                    // skipped.
                    const int64_t cycleCnt = (absFrameNum - 1) / cycle;
                    const int64_t inCycle = (absFrameNum - 1) % cycle;
                    expected = cycleCnt * deltaPerCycle;
                    for (int64_t i = 0; i <= inCycle; ++i)
                        expected += sps->offset_for_ref_frame[i];
                }
                if (!ref) expected += sps->offset_for_non_ref_pic;
                const int64_t e = expected;
                if (!field) {
                    g->TopFieldOrderCnt = Wrap32(e + sh->delta_pic_order_cnt[0]);
                    g->BottomFieldOrderCnt =
                        Wrap32(static_cast<int64_t>(g->TopFieldOrderCnt) +
                               sps->offset_for_top_to_bottom_field + sh->delta_pic_order_cnt[1]);
                    g->PicOrderCnt = g->TopFieldOrderCnt < g->BottomFieldOrderCnt ? g->TopFieldOrderCnt
                                                                                  : g->BottomFieldOrderCnt;
                } else if (!bottom) {
                    g->PicOrderCnt = g->TopFieldOrderCnt = Wrap32(e + sh->delta_pic_order_cnt[0]);
                } else {
                    g->PicOrderCnt = g->BottomFieldOrderCnt =
                        Wrap32(e + sps->offset_for_top_to_bottom_field + sh->delta_pic_order_cnt[0]);
                }
                // An IDR picture has to come out at order count 0. The counts stay stored in g
                // even when the error is returned.
                if (idr && g->PicOrderCnt != 0) status = kErrCodecBadData;
            } else if (derive) {
                // Type 2 makes output order follow decoding order: reference frames 3 and 4 get 6
                // and 8, while a non-reference picture with frame_num 4 gets 7 and falls between
                // them.
                const int32_t temp = idr ? 0 : Wrap32(2 * (offset + frameNum) - (ref ? 0 : 1));
                if (!field) {
                    g->TopFieldOrderCnt = g->BottomFieldOrderCnt = g->PicOrderCnt = temp;
                } else {
                    (bottom ? g->BottomFieldOrderCnt : g->TopFieldOrderCnt) = temp;
                    g->PicOrderCnt = temp;
                }
                if (idr && g->PicOrderCnt != 0) status = kErrCodecBadData;
            }
            // Unlike type 0, non-reference pictures also move these values on, since a frame_num
            // wrap is detected against the picture just before.
            if (g->mmco5Flag) {
                g->prevFrameNumOffset = g->prevFrameNum = 0;
            } else {
                g->prevFrameNumOffset = Wrap32(offset);
                g->prevFrameNum = frameNum;
            }
            break;
        }
        default:
            return kErrH264Invalid;
    }
    g->mmco5Flag = 0;
    // A field has no count for the other parity. The largest int32_t is stored there, so that the
    // smaller of the two counts is the field's own.
    if (field) (bottom ? g->TopFieldOrderCnt : g->BottomFieldOrderCnt) = kAbsentFieldOrderCnt;
    return status;
}

int BufMgtInputFrame(Frame* f, BufMgtPerPic* s) {
    IDR_GOP* g = s->currentGop;
    // Testing for a full record before the write keeps the index within 0 to 47; on refusal
    // neither frame nor record has changed.
    if (g == nullptr || g->frameCount >= kGopMaxFrames) return kErrH264Invalid;
    g->frames[g->frameCount++] = f;
    f->inBuffer = 1;
    return 0;
}

// FrameNum, referenceFlag, longTermFrameIdx and a cleared partner must already be set in f,
// because the pairing, temporalIndex and the auxiliary record are built from them. gopFrames may
// contain f itself; the search skips it.
void PictureSetUpForUseByDecoderPt2(Frame* f, uint32_t fieldPic, uint32_t bottomField, const SeqParamSet* sps,
                                    const SliceHeader* sh, uint32_t gopFrameCount, Frame** gopFrames,
                                    FreeFrameList* pool, BufMgtPerPic* s, int32_t usage) {
    FramePixels* p = &f->pixels;
    const uint8_t field = fieldPic ? 1 : 0, bottom = bottomField ? 1 : 0;
    p->codedAsField = p->fieldAddressing = f->fieldFlag = field;
    p->parity = p->codedParity = bottom;
    p->auxiliaryRecord = p->secondField = 0;
    f->temporalIndex = 1000 * static_cast<int32_t>(field) + f->FrameNum + 1000;

    // When frame_mbs_only_flag is 0, a map unit covers two macroblock rows:
    // pic_height_in_map_units_minus1 of 33 gives 2 * 34 * 16 = 1088 lines, and a field gets 544.
    const int32_t frameHeight =
        static_cast<int32_t>((2 - sps->frame_mbs_only_flag) * (sps->pic_height_in_map_units_minus1 + 1) * 16);
    const int32_t h = field ? frameHeight / 2 : frameHeight;
    SetHeights(p, h);
    // A recycled frame's caches still belong to its previous picture and would give wrong
    // predictions if they were kept.
    if (usage != kUsageNoPixels) InvalidateCaches(f);

    if (field) {
        Frame* first = nullptr;
        // Looks for an unpaired field of opposite parity with the same FrameNum and reference
        // status. The loop does not stop at a match, so the latest one filed wins. Without a
        // match, f is treated as a first field.
        for (uint32_t i = 0; i < gopFrameCount; ++i) {
            Frame* c = gopFrames[i];
            if (c == nullptr || c == f) continue;
            if (c->fieldFlag && c->partner == nullptr && c->FrameNum == f->FrameNum &&
                c->referenceFlag == f->referenceFlag && c->pixels.codedAsField &&
                !c->pixels.auxiliaryRecord && c->pixels.codedParity != bottom)
                first = c;
        }
        if (first != nullptr) {
            f->partner = first;
            first->partner = f;
            p->secondField = 1;
            // Both fields use the first one's sample origins, so the second is decoded into the
            // same picture.
            p->lumaOrigin = first->pixels.lumaOrigin;
            p->chromaOrigin = first->pixels.chromaOrigin;
        }
    } else if (sps->frame_mbs_only_flag == 0 && f->referenceFlag) {
        p->parity = p->codedParity = 0;
        IDR_GOP* g = s->currentGop;
        Frame* aux = pool != nullptr ? pool->GetFrame(1) : nullptr;
        if (aux != nullptr && aux->allocationTag == 1 && g != nullptr && g->frameCount < kGopMaxFrames) {
            // Each such reference frame takes two slots of the record, so 24 of them would fill
            // its 48.
            BufMgtInputFrame(aux, s);
            FramePixels* a = &aux->pixels;
            a->fieldAddressing = a->auxiliaryRecord = a->codedAsField = 1;
            a->parity = a->codedParity = 1;
            a->secondField = 1;
            aux->fieldFlag = 1;
            aux->sampleID = -1;
            aux->temporalIndex = f->FrameNum + 5000;
            // The count is read from the GOP, so the picture's order count has to be derived
            // before this call.
            aux->PicOrderCnt = aux->BottomFieldOrderCnt = g->BottomFieldOrderCnt;
            aux->TopFieldOrderCnt = kAbsentFieldOrderCnt;
            aux->referenceFlag = f->referenceFlag;
            aux->longTermFlag = sh->long_term_reference_flag ? 1 : 0;
            aux->longTermFrameIdx = f->longTermFrameIdx;
            aux->sliceType = static_cast<uint8_t>(sh->slice_type);
            aux->FrameNum = aux->FrameNumWrap = static_cast<int32_t>(sh->frame_num);
            aux->idrFlag = aux->hidden = aux->reconstructed = aux->outputDone = 0;
            // The auxiliary record describes one field, so its sizes are those SetHeights would
            // give for h / 2: for 1088 lines, luma 544, chroma 272 and bounds 546 and 543.
            a->height = a->height16 = a->codedHeight = a->codedHeight16 = h / 2;
            a->chromaHeight = a->chromaHeight16 = a->codedChromaHeight = a->codedChromaHeight16 = h / 4;
            a->clampBounds[6] = a->clampBounds[10] = h / 2 + 2;
            a->clampBounds[7] = a->clampBounds[11] = h / 2 - 1;
            if (usage != kUsageNoPixels) InvalidateCaches(aux);
            aux->partner = f;
            f->partner = aux;
            a->lumaOrigin = p->lumaOrigin;
            a->chromaOrigin = p->chromaOrigin;
        }
    }

    // The display rectangle: the crop in luma samples (4:2:0 or monochrome crop units).
    const int32_t unitX = sps->chroma_format_idc == 0 ? 1 : 2;
    // Vertical crop units double when the stream may code fields. For 4:2:0 with
    // frame_mbs_only_flag 0 the unit is 4, so a bottom offset of 2 takes 8 lines off 1088 and
    // leaves 1080.
    const int32_t unitY =
        (sps->chroma_format_idc == 0 ? 1 : 2) * static_cast<int32_t>(2 - sps->frame_mbs_only_flag);
    const int32_t width = static_cast<int32_t>((sps->pic_width_in_mbs_minus1 + 1) * 16);
    int32_t left = 0, top = 0, right = width, bottomEdge = frameHeight;
    if (sps->frame_cropping_flag) {
        left = unitX * static_cast<int32_t>(sps->frame_crop_left_offset);
        right = width - unitX * static_cast<int32_t>(sps->frame_crop_right_offset);
        top = unitY * static_cast<int32_t>(sps->frame_crop_top_offset);
        bottomEdge = frameHeight - unitY * static_cast<int32_t>(sps->frame_crop_bottom_offset);
    }
    p->displayLeft = left;
    p->displayWidth = right - left;
    // The crop was worked out in frame lines, so a field shows half of it: 1080 becomes 540.
    p->displayTop = field ? top / 2 : top;
    p->displayHeight = field ? (bottomEdge - top) / 2 : bottomEdge - top;
    p->displayField = field;
    p->displayParity = bottom;
    p->displaySecondField = p->secondField;
}

namespace {

// The substitute grey reference of a P or B picture that has none.
int MakeSubstituteReference(const SeqParamSet* sps, const SliceHeader* sh, FreeFrameList* pool,
                            BufMgtPerPic* s, Frame* current, int32_t usage) {
    // Called after the lists came out empty. It files a grey frame in the GOP and builds the lists
    // again, so that the picture has something to predict from.
    Frame* grey = pool->GetFrame(1);
    if (grey == nullptr) return kErrMemFull;
    grey->sampleID = -1;
    if (BufMgtInputFrame(grey, s) != 0) return kErrH264Invalid;
    // Marked as a decoded short-term reference so that the list building can pick it up, and as
    // already output so that it does not wait to be shown.
    grey->reconstructed = 1;
    grey->referenceFlag = 1;
    grey->longTermFlag = 0;
    grey->outputDone = 1;
    grey->hidden = 0;
    grey->sliceType = 2;
    grey->longTermFrameIdx = -1;
    grey->PicOrderCnt = grey->TopFieldOrderCnt = grey->BottomFieldOrderCnt = 0;
    grey->FrameNum = grey->FrameNumWrap = 0;
    grey->partner = nullptr;
    if (pool->frameCount >= FreeFrameList::kMaxFrames) return kErrMemFull;
    IDR_GOP* g = s->currentGop;
    // Set up as a frame picture; no auxiliary record of its own.
    PictureSetUpForUseByDecoderPt2(grey, 0, 0, sps, sh, g->frameCount, g->frames, nullptr, s, usage);
    if (!grey->pixelLess && usage != kUsageNoPixels) FramePixels_GenerateGreyFrame(&grey->pixels);
    const int status =
        s->lists.MakeRefLists(sh->slice_type, current, g, s->num_ref_frames, s->maxFrameNumMask, nullptr);
    if (status != 0) return status;
    // A list that is still empty is a failure, because the caller goes on to use entry 0.
    return s->lists.numRefL0 == 0 ? kErrH264Invalid : 0;
}

// The lock is held by the caller, which has also set *outFrame to null. The frame is handed out
// once it is set up, and taken back if the reference lists then fail.
int DecoPerPicLocked(const SeqParamSet* sps, const SliceHeader* sh, FreeFrameList* pool, BufMgtPerPic* s,
                     Frame** outFrame, int32_t usage, int32_t mode, int32_t clientID) {
    const bool idr = IsIdr(sh);
    const bool byClient = ModeUsesClientID(mode) && clientID != 0;
    const uint32_t kind = SliceKind(sh->slice_type);
    if (idr) {
        s->recoveryFlag = 0;
        s->recoveryPoc = 0;
    } else if (s->currentGop == nullptr) {
        s->recoveryFlag = 1;
        s->recoveryPoc = kRecoveryPocUnknown;
        if (kind != kSliceI) return kErrH264NoIntraPicture;
    }
    int status =
        GopSetup(idr ? 1 : 0, s, ModeUsesClientID(mode) ? mode : 0, ModeUsesClientID(mode) ? clientID : 0);
    if (status != 0) return status;
    // Runs before this picture is filed and before prevRefFrameNum moves on, so it works on the
    // state the previous picture left.
    fixNormalGapsInframe_num(sh, sps, pool, s);

    Frame* f = pool->GetFrame(1);
    if (f == nullptr) return kErrH264Invalid;
    if (BufMgtInputFrame(f, s) != 0) return kErrH264Invalid;
    IDR_GOP* g = s->currentGop;

    uint8_t hidden = 0;
    if (!byClient) {
        g->adaptive_ref_pic_marking_mode_flag = static_cast<int32_t>(sh->adaptive_ref_pic_marking_mode_flag);
        if (sh->adaptive_ref_pic_marking_mode_flag) {
            for (int i = 0; i < 8; ++i) {
                g->marking.memory_management_control_operation[i] =
                    static_cast<int32_t>(sh->memory_management_control_operation[i]);
                g->marking.difference_of_pic_nums_minus1[i] =
                    static_cast<int32_t>(sh->difference_of_pic_nums_minus1[i]);
                g->marking.long_term_pic_num[i] = static_cast<int32_t>(sh->mmco_long_term_pic_num[i]);
                g->marking.long_term_frame_idx[i] = static_cast<int32_t>(sh->long_term_frame_idx[i]);
                g->marking.max_long_term_frame_idx_plus1[i] =
                    static_cast<int32_t>(sh->max_long_term_frame_idx_plus1[i]);
            }
        } else {
            // A 0 in the first place ends the list at once, so operations left from an earlier
            // picture are not read again.
            g->marking.memory_management_control_operation[0] = 0;
        }
        status = DecodePicOrderCount(sps, sh, g);
        if (status != 0) return status;
        if (s->recoveryPoc == kRecoveryPocUnknown)
            s->recoveryPoc = g->PicOrderCnt;
        else if (s->recoveryFlag && s->recoveryPoc > g->PicOrderCnt)
            hidden = 1;
    }

    const int32_t frameNum = static_cast<int32_t>(sh->frame_num);
    const int32_t maxFrameNum = static_cast<int32_t>(s->maxFrameNumMask + 1);
    // frame_num has wrapped, so the frames already filed belong to the previous round. With
    // MaxFrameNum 16, frames 14 and 15 become -2 and -1 and sort before the new 0. f is in the
    // list too, but gets its own value below. This must come before prevRefFrameNum is updated.
    if (frameNum < g->prevRefFrameNum) {
        for (uint32_t i = 0; i < g->frameCount; ++i) {
            if (g->frames[i] == nullptr) return kErrH264Invalid;
            g->frames[i]->FrameNumWrap = g->frames[i]->FrameNum - maxFrameNum;
        }
    }
    const bool ref = sh->nal_ref_idc != 0;
    if (ref && !byClient) {
        g->prevRefFrameNum = frameNum;
        s->lastRefFrameNum = frameNum;
    }

    // No sample until the pipeline names it: a recycled frame's old one must not be found.
    f->sampleID = -1;
    f->referenceFlag = ref ? 1 : 0;
    f->PicOrderCnt = g->PicOrderCnt;
    f->TopFieldOrderCnt = g->TopFieldOrderCnt;
    f->BottomFieldOrderCnt = g->BottomFieldOrderCnt;
    // An IDR picture that asks for it is kept as a long-term reference with index 0, which also
    // raises the GOP's highest allowed index from -1 to 0.
    f->longTermFlag = idr && sh->long_term_reference_flag ? 1 : 0;
    f->longTermFrameIdx = f->longTermFlag ? 0 : -1;
    if (f->longTermFlag) g->MaxLongTermFrameIdx = 0;
    f->idrFlag = idr ? 1 : 0;
    f->hidden = hidden;
    f->sliceType = static_cast<uint8_t>(sh->slice_type);
    f->directSpatialMvPred = static_cast<uint8_t>(sh->direct_spatial_mv_pred_flag);
    f->FrameNum = f->FrameNumWrap = frameNum;
    // A recycled frame may still carry an old link; it has to go before the set-up below, which
    // makes a new one where needed.
    f->partner = nullptr;
    f->reconstructed = f->outputDone = 0;
    f->frameType0 = f->frameType2 = 0;
    if (ModeUsesClientID(mode)) f->clientID = static_cast<uint8_t>(clientID);

    PictureSetUpForUseByDecoderPt2(f, sh->field_pic_flag, sh->bottom_field_flag, sps, sh, g->frameCount,
                                   g->frames, pool, s, usage);
    *outFrame = f;
    // An IDR picture predicts from no other picture, so no lists are built for it.
    if (idr) return 0;

    if (ref && !byClient) {
        // References left over from before a discontinuity: they come after this picture in
        // frame_num and can no longer be used.
        const uint8_t parity = f->pixels.parity;
        for (uint32_t i = 0; i < g->frameCount; ++i) {
            Frame* c = g->frames[i];
            if (c == nullptr || c == f || !c->reconstructed || !c->referenceFlag || c->longTermFlag) continue;
            // Relies on the wrap adjustment above: after a wrap, the older frames are negative and
            // stay. At frame_num 5, a reference left at 9 is dropped.
            if (c->FrameNumWrap < frameNum) continue;
            // The first field of this same frame has an equal FrameNumWrap but the opposite
            // parity. It has to stay a reference, since the second field may predict from it.
            if (c->fieldFlag && c->pixels.parity != parity) continue;
            c->referenceFlag = 0;
            c->outputDone = 1;
            // The two records of a pair lose their reference status together, so that no half of a
            // dropped picture stays usable.
            if (c->partner != nullptr) {
                c->partner->referenceFlag = 0;
                c->partner->outputDone = 1;
            }
        }
    }

    status = s->lists.MakeRefLists(sh->slice_type, f, g, s->num_ref_frames, s->maxFrameNumMask, nullptr);
    if (status != 0) {
        *outFrame = nullptr;
        return status;
    }
    if (kind == kSliceI) return 0;
    if (s->lists.numRefL0 == 0) {
        status = MakeSubstituteReference(sps, sh, pool, s, f, usage);
        if (status != 0) {
            *outFrame = nullptr;
            return status;
        }
    }
    Frame* first = s->lists.refPicList0[0];
    if (first == nullptr) {
        *outFrame = nullptr;
        return kErrCodecBadData;
    }
    // Fills the unused entries of both lists with the first list 0 reference, so that a reference
    // index beyond the real count still finds a frame instead of a null or stale pointer.
    for (int i = s->lists.numRefL0; i < BufMgtRefLists::kEntries; ++i)
        s->lists.refPicList0[i] = first;
    for (int i = s->lists.numRefL1; i < BufMgtRefLists::kEntries; ++i)
        s->lists.refPicList1[i] = first;
    return 0;
}

}  // namespace

int BufMgtDecoPerPic(const SeqParamSet* sps, const SliceHeader* sh, FreeFrameList* pool, BufMgtPerPic* s,
                     Frame** outFrame, int32_t usage, int32_t mode, int32_t clientID) {
    // The lock's destructor releases it on each return path below.
    PictureBufferLock lock(s->lock);
    *outFrame = nullptr;
    // Later slices of the same picture get 0 and a null *outFrame, so the caller has to keep the
    // frame from the first call.
    if (!s->newPicture) return 0;
    // Cleared before the work starts, so a picture that fails is not set up a second time by its
    // next slice.
    s->newPicture = 0;
    return DecoPerPicLocked(sps, sh, pool, s, outFrame, usage, mode, clientID);
}

}  // namespace h264
