/*
 * Changes the reference marks on the frame records of the current GOP in place: referenceFlag,
 * longTermFlag and longTermFrameIdx. A decoded picture's own operations go through processMmco,
 * while SlidingWindowRefFrames drops the oldest short-term frame when the limit is passed. Before
 * a picture, fixNormalGapsInframe_num fills missing frame numbers with stand-alone records that
 * pass through the same buffer. Searches for references skip records whose reconstructed flag is
 * unset, which keeps the current picture out until operation 6 marks it. Recycling and operation 5
 * may put another GOP in s->currentGop, so the pointer is read again after them.
 */
#include "codecs/h264/decode/ref_marking.h"

#include "codecs/h264/decode/picture_output.h"
#include "host/core/status.h"

namespace h264 {

namespace {

// The picture being decoded can already carry referenceFlag; testing reconstructed as well keeps
// it from being found or counted as its own reference.
bool IsRef(const Frame* f) {
    return f != nullptr && f->reconstructed && f->referenceFlag;
}

// PicNum of a short-term record as seen from the current picture (clause 8.2.4.1).
int64_t PicNumOf(const Frame* f, bool currentIsField, uint32_t currentParity) {
    if (!currentIsField) return f->FrameNumWrap;
    // With FrameNumWrap 5, a field of the current parity gets 11 and one of the opposite parity
    // gets 10. A wrapped value of -1 gives -1 and -2, so older fields still sort below newer ones.
    return 2 * static_cast<int64_t>(f->FrameNumWrap) + (f->pixels.codedParity == currentParity ? 1 : 0);
}

// An ordinary second field is left alone; only an auxiliary record goes with its frame. Both
// partner links are cleared, so neither record is left pointing at the other, and outputDone is
// set because nothing of the auxiliary record remains to be output.
void ReleaseAuxiliaryPartner(Frame* f) {
    Frame* a = f->partner;
    if (a == nullptr || !a->pixels.auxiliaryRecord) return;
    a->referenceFlag = 0;
    a->longTermFlag = 0;
    a->longTermFrameIdx = -1;
    a->outputDone = 1;
    a->partner = nullptr;
    f->partner = nullptr;
}

// The index is reset along with the flag, since the search by long-term index tests those two and
// not referenceFlag.
void UnmarkLongTerm(Frame* f) {
    f->referenceFlag = 0;
    f->longTermFlag = 0;
    f->longTermFrameIdx = -1;
    ReleaseAuxiliaryPartner(f);
}

// The short-term record with PicNum picNumX: a frame (or a pair through its first field)
// for a frame picture, any field record (auxiliary bottom-field records included) for a
// field picture.
Frame* FindShortTerm(IDR_GOP* g, int64_t picNumX, bool field, uint32_t parity) {
    for (uint32_t i = 0; i < g->frameCount; ++i) {
        Frame* f = g->frames[i];
        if (!IsRef(f) || f->longTermFlag) continue;
        // The pair is matched through its first field only. A second field without a partner link
        // is still eligible.
        if (!field && f->pixels.secondField && f->partner != nullptr) continue;
        if (PicNumOf(f, field, parity) == picNumX) return f;
    }
    return nullptr;
}

// A frame picture unmarks whole frames: both fields of a pair.
void UnmarkFrameOrField(Frame* f, bool currentIsField) {
    UnmarkReference(f);
    // UnmarkReference has already cleared the link if the partner was auxiliary, so what is left
    // here is the other field of a real pair.
    if (!currentIsField && f->partner != nullptr && !f->partner->pixels.auxiliaryRecord) {
        f->partner->referenceFlag = 0;
    }
}

// The auxiliary partner follows its frame; a frame picture marks both fields of a pair.
void MakeLongTerm(Frame* f, int32_t idx, bool currentIsField) {
    f->longTermFlag = 1;
    f->longTermFrameIdx = idx;
    Frame* a = f->partner;
    // For a field picture the other field of a real pair keeps its marking, because each field
    // gets its own operation.
    if (a != nullptr && (a->pixels.auxiliaryRecord || !currentIsField)) {
        a->longTermFlag = 1;
        a->longTermFrameIdx = idx;
    }
}

}  // namespace

// Leaves longTermFlag of the record itself as it is; the callers here use it on short-term records
// and send long-term ones to UnmarkLongTerm.
void UnmarkReference(Frame* f) {
    f->referenceFlag = 0;
    ReleaseAuxiliaryPartner(f);
}

// A pair of fields counts through its first field: two frames and one pair give 3, not 4.
uint32_t CountReferenceFrames(const IDR_GOP* g) {
    uint32_t n = 0;
    for (uint32_t i = 0; i < g->frameCount; ++i) {
        const Frame* f = g->frames[i];
        if (!IsRef(f)) continue;
        if (f->pixels.secondField && f->partner != nullptr) continue;
        ++n;
    }
    return n;
}

int CheckNumRefPicsOK(const IDR_GOP* g, uint32_t numRefFrames, void*) {
    return CountReferenceFrames(g) > numRefFrames ? 1 : 0;
}

// Frees an index before it is given to another picture. The scan does not stop at the first match,
// so both fields of a pair are released, except for the record passed as keep. Finding nothing is
// not an error.
int unmark_long_term_frame_for_reference_by_frame_idx(IDR_GOP* g, int32_t index, const Frame* keep) {
    for (uint32_t i = 0; i < g->frameCount; ++i) {
        Frame* f = g->frames[i];
        if (f == nullptr || f == keep || !f->reconstructed || !f->longTermFlag ||
            f->longTermFrameIdx != index)
            continue;
        UnmarkLongTerm(f);
    }
    return 0;
}

int processMmco(const MarkingRecord* m, uint32_t frameNum, const SeqParamSet* sps, BufMgtPerPic* s,
                Frame* current) {
    // Operation 5 moves pictures between GOPs that a client may be reading.
    PictureBufferLock lock(s->lock);
    IDR_GOP* g = s->currentGop;
    const bool field = current->pixels.codedAsField != 0;
    const uint32_t parity = current->pixels.codedParity;
    // For frame_num 7 this is 7 in a frame picture and 15 in a field picture.
    const int64_t currPicNum = field ? 2 * static_cast<int64_t>(frameNum) + 1 : frameNum;
    // Operations run in stream order and each sees the effects of those before it; 0 ends the list
    // early. An error return leaves the earlier operations applied.
    for (int k = 0; k < 8; ++k) {
        const int32_t op = m->memory_management_control_operation[k];
        if (op == 0) break;
        // Continuing with frame_num 7 and a coded difference of 0: a frame picture looks for 6, a
        // field picture for 14, which is the opposite-parity field with FrameNumWrap 7.
        const int64_t picNumX = currPicNum - (static_cast<int64_t>(m->difference_of_pic_nums_minus1[k]) + 1);
        switch (op) {
            case 1:
                // A picture that is not found is passed over without an error.
                if (Frame* f = FindShortTerm(g, picNumX, field, parity)) UnmarkFrameOrField(f, field);
                break;
            case 2:
                unmark_long_term_frame_for_reference_by_frame_idx(g, m->long_term_pic_num[k]);
                break;
            case 3: {
                // The index is released even when no short-term picture is found. The picture
                // itself cannot be hit by that release, because FindShortTerm returns only records
                // without longTermFlag.
                Frame* f = FindShortTerm(g, picNumX, field, parity);
                // The other field of the same frame may already hold the index.
                unmark_long_term_frame_for_reference_by_frame_idx(g, m->long_term_frame_idx[k],
                                                                  f != nullptr ? f->partner : nullptr);
                if (f != nullptr) MakeLongTerm(f, m->long_term_frame_idx[k], field);
                break;
            }
            case 4: {
                // A coded value of 2 keeps indices 0 and 1. A coded value of 0 makes the limit -1,
                // which releases all reconstructed long-term records.
                g->MaxLongTermFrameIdx = m->max_long_term_frame_idx_plus1[k] - 1;
                for (uint32_t i = 0; i < g->frameCount; ++i) {
                    Frame* f = g->frames[i];
                    if (f != nullptr && f->reconstructed && f->longTermFlag &&
                        f->longTermFrameIdx > g->MaxLongTermFrameIdx)
                        UnmarkLongTerm(f);
                }
                break;
            }
            case 5: {
                // The flag goes on the old GOP; g is switched to the new one further down.
                g->mmco5Flag = 1;
                for (uint32_t i = 0; i < g->frameCount; ++i) {
                    Frame* f = g->frames[i];
                    if (f == nullptr || !f->reconstructed) continue;
                    if (f->longTermFlag)
                        UnmarkLongTerm(f);
                    else if (f->referenceFlag)
                        UnmarkReference(f);
                }
                // The pictures not yet reconstructed (the current one and its auxiliary
                // record) move to a new GOP: every older picture is output before them.
                Frame* moving[kGopMaxFrames];
                // Splits the array in place. kept is at most i, so a write cannot overtake the
                // reading position, and null entries stay with the old GOP. Two reconstructed
                // records followed by the current one give kept = 2 and nm = 1.
                uint32_t nm = 0, kept = 0;
                for (uint32_t i = 0; i < g->frameCount; ++i) {
                    Frame* f = g->frames[i];
                    if (f != nullptr && !f->reconstructed)
                        moving[nm++] = f;
                    else
                        g->frames[kept++] = f;
                }
                // Clears the vacated tail, so that a moved record is not listed by two GOPs.
                for (uint32_t i = kept; i < g->frameCount; ++i)
                    g->frames[i] = nullptr;
                g->frameCount = kept;
                const int status = GopSetup(1, s, 0, 0);
                if (status != 0) return status;
                g = s->currentGop;
                // Saved before the loop, which sets the current picture's own PicOrderCnt to 0.
                // With 20 here, field counts of 20 and 21 become 0 and 1. The marker for an absent
                // field count is not shifted.
                const int32_t temp = current->PicOrderCnt;
                for (uint32_t i = 0; i < nm; ++i) {
                    Frame* f = moving[i];
                    if (BufMgtInputFrame(f, s) != 0) {
                        f->inBuffer = 0;
                        continue;
                    }
                    f->PicOrderCnt = 0;
                    if (f->TopFieldOrderCnt != kAbsentFieldOrderCnt) f->TopFieldOrderCnt -= temp;
                    if (f->BottomFieldOrderCnt != kAbsentFieldOrderCnt) f->BottomFieldOrderCnt -= temp;
                    if (f->pixels.auxiliaryRecord) f->PicOrderCnt = f->BottomFieldOrderCnt;
                    f->FrameNumWrap = f->FrameNum = 0;
                }
                // Gap checking counts on from here: with 0 stored, the expected next frame_num is
                // 1.
                g->prevRefFrameNum = 0;
                break;
            }
            case 6: {
                unmark_long_term_frame_for_reference_by_frame_idx(g, m->long_term_frame_idx[k],
                                                                  current->partner);
                Frame* first = nullptr;
                // Takes the first record still being decoded; an auxiliary record linked to it is
                // marked through MakeLongTerm.
                for (uint32_t i = 0; i < g->frameCount && first == nullptr; ++i)
                    if (g->frames[i] != nullptr && !g->frames[i]->reconstructed) first = g->frames[i];
                if (first == nullptr || !first->referenceFlag) return kErrCodecBadData;
                MakeLongTerm(first, m->long_term_frame_idx[k], field);
                // Raises the limit so that the index just given lies within it.
                if (m->long_term_frame_idx[k] > g->MaxLongTermFrameIdx)
                    g->MaxLongTermFrameIdx = m->long_term_frame_idx[k];
                break;
            }
            default:
                return kErrCodecBadData;
        }
    }
    (void)sps;
    // After operation 5 this counts the new GOP, where the moved records add nothing while they
    // are not reconstructed.
    return CheckNumRefPicsOK(g, s->num_ref_frames, nullptr);
}

// The first pass counts frames and finds the smallest short-term FrameNumWrap; the second unmarks
// the short-term records with that value, so both fields of a pair go together. With
// num_ref_frames 2 and wraps -1, 0 and 1, the count is 3, -1 is unmarked and the result is 0.
int SlidingWindowRefFrames(BufMgtPerPic* s, IDR_GOP* g) {
    uint32_t count = 0;
    bool haveShort = false;
    int32_t smallest = 0;
    for (uint32_t i = 0; i < g->frameCount; ++i) {
        const Frame* f = g->frames[i];
        if (!IsRef(f) || (f->pixels.secondField && f->partner != nullptr)) continue;
        ++count;
        // haveShort makes the first candidate count whatever its value; comparing with the initial
        // 0 alone would miss sets of positive numbers.
        if (!f->longTermFlag && (!haveShort || f->FrameNumWrap < smallest)) {
            smallest = f->FrameNumWrap;
            haveShort = true;
        }
    }
    if (count <= s->num_ref_frames) return 0;
    if (!haveShort) return kErrCodecBadData;
    for (uint32_t i = 0; i < g->frameCount; ++i) {
        Frame* f = g->frames[i];
        if (IsRef(f) && !f->longTermFlag && f->FrameNumWrap == smallest) UnmarkReference(f);
    }
    // One frame is removed per call, so a larger excess is reported as bad data, with that one
    // frame already unmarked.
    return count == s->num_ref_frames + 1 ? 0 : kErrCodecBadData;
}

namespace {

// One non-existing frame (or field) for a missing frame_num.
int MakeNonExisting(const SliceHeader* sh, const SeqParamSet* sps, FreeFrameList* pool, BufMgtPerPic* s,
                    int32_t m, uint32_t parity, Frame* first) {
    IDR_GOP* g = s->currentGop;
    Frame* f = pool->GetFrame(1);
    if (f == nullptr) return kErrH264Invalid;
    f->sampleID = -1;
    f->FrameNum = f->FrameNumWrap = m;
    f->referenceFlag = 1;
    f->longTermFlag = 0;
    f->longTermFrameIdx = -1;
    // Nothing is decoded into this record, yet reconstructed must be set for IsRef to accept it
    // and for the sliding window to count it.
    f->reconstructed = f->outputDone = f->hidden = 1;
    f->idrFlag = 0;
    f->partner = nullptr;
    f->sliceType = 0;
    FramePixels* p = &f->pixels;
    p->parity = p->codedParity = static_cast<uint8_t>(parity);
    p->codedAsField = p->fieldAddressing = f->fieldFlag = sh->field_pic_flag ? 1 : 0;
    p->auxiliaryRecord = 0;
    p->secondField = first != nullptr ? 1 : 0;
    if (first != nullptr) {
        f->partner = first;
        first->partner = f;
    }
    f->PicOrderCnt = f->TopFieldOrderCnt = f->BottomFieldOrderCnt = 0;
    // Type 0 derives the order count from bits in a slice header, which a missing frame does not
    // have, so the counts stay 0. The other types work from frame_num, and a minimal header for a
    // non-IDR reference slice is enough.
    if (sps->pic_order_cnt_type != 0) {
        SliceHeader gap{};
        gap.nal_ref_idc = 1;
        gap.nal_unit_type = 1;
        gap.frame_num = static_cast<uint32_t>(m);
        const int status = DecodePicOrderCount(sps, &gap, g);
        if (status != 0) return status;
        f->PicOrderCnt = g->PicOrderCnt;
        f->TopFieldOrderCnt = g->TopFieldOrderCnt;
        f->BottomFieldOrderCnt = g->BottomFieldOrderCnt;
    }
    // Recycling comes before the insertion to make room for the record.
    int status = DecBufMgtRecycleUnlocked(s);
    if (status != 0) return status;
    g = s->currentGop;
    if (BufMgtInputFrame(f, s) != 0) return kErrH264Invalid;
    // The frame_num of the last reference, with the wrap the next one brings.
    if (m < g->prevRefFrameNum) {
        // With a maximum of 16, going from 15 to 0 turns FrameNum 14 and 15 into -2 and -1. The
        // older frames then stay below the new one, and the sliding window drops -2 first.
        const int32_t maxFrameNum = static_cast<int32_t>(s->maxFrameNumMask + 1);
        for (uint32_t i = 0; i < g->frameCount; ++i)
            if (g->frames[i] != nullptr && g->frames[i] != f)
                g->frames[i]->FrameNumWrap = g->frames[i]->FrameNum - maxFrameNum;
    }
    g->prevRefFrameNum = m;
    // Runs after the wrap is applied, since the sliding window compares FrameNumWrap.
    return DecBufMgtRecycleUnlocked(s);
}

}  // namespace

int fixNormalGapsInframe_num(const SliceHeader* sh, const SeqParamSet* sps, FreeFrameList* pool,
                             BufMgtPerPic* s) {
    // An IDR picture starts numbering afresh, and a recovery already under way is not started
    // again.
    if (sh->nal_unit_type == 5 || s->recoveryFlag) return 0;
    IDR_GOP* g = s->currentGop;
    if (g == nullptr) return 0;
    const uint32_t mask = s->maxFrameNumMask;
    const uint32_t prev = static_cast<uint32_t>(g->prevRefFrameNum);
    const uint32_t expected = (prev + 1) & mask;
    const uint32_t frameNum = sh->frame_num;
    if (sps->gaps_in_frame_num_value_allowed_flag) {
        // The second field of a frame repeats the frame_num of the first, so it is no gap.
        if (frameNum == expected || (sh->field_pic_flag && frameNum == prev)) return 0;
        // Compares with != because the numbers wrap: with mask 15, previous 14 and frame_num 1,
        // records are made for 15 and 0.
        for (uint32_t m = expected; m != frameNum; m = (m + 1) & mask) {
            if (sh->field_pic_flag) {
                int status = MakeNonExisting(sh, sps, pool, s, static_cast<int32_t>(m), 0, nullptr);
                if (status != 0) return status;
                IDR_GOP* cur = s->currentGop;
                // MakeNonExisting returns only a status, so the top field is picked up as the last
                // entry of the GOP, read again after recycling, and linked to the bottom field.
                Frame* top = cur->frameCount > 0 ? cur->frames[cur->frameCount - 1] : nullptr;
                status = MakeNonExisting(sh, sps, pool, s, static_cast<int32_t>(m), 1, top);
                if (status != 0) return status;
            } else {
                const int status = MakeNonExisting(sh, sps, pool, s, static_cast<int32_t>(m), 0, nullptr);
                if (status != 0) return status;
            }
        }
        return 0;
    }
    const uint32_t kind = SliceKind(sh->slice_type);
    if (kind == kSliceI && sh->nal_ref_idc != 0 && frameNum != prev && frameNum != expected) {
        const int status = DecodePicOrderCount(sps, sh, g);
        s->recoveryFlag = 1;
        s->recoveryPoc = g->PicOrderCnt;
        return status;
    }
    return 0;
}

}  // namespace h264
