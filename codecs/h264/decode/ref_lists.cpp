/*
 * Builds the reference picture lists of a slice and switches references between frame and field
 * addressing as the lists pick them. BufMgtDecoPerSlice drives the work: MakeRefLists makes the
 * initial lists from the current GOP's frames, reorder_ref_pic_list applies the slice's commands,
 * then the lists are set to their active length, padded, and the co-located picture is chosen. The
 * search functions step through the GOP by a moving limit, one picture per call. Frame records are
 * shared and changed in place: addressing one as a field or a frame rewrites its heights, order
 * counts and clamp bounds, so a later search sees the new PicOrderCnt.
 */
#include "codecs/h264/decode/ref_lists.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "host/core/status.h"

namespace h264 {

namespace {

constexpr int kMaxReorderCommands = 50;

// The reconstructed test also keeps the current picture out of its own lists, since MakeRefLists
// refuses a current picture that is already reconstructed.
bool IsRef(const Frame* f) {
    return f != nullptr && f->reconstructed && f->referenceFlag;
}
bool IsShortRef(const Frame* f) {
    return IsRef(f) && !f->longTermFlag;
}
bool IsLongRef(const Frame* f) {
    return IsRef(f) && f->longTermFlag;
}
// A field record whose pair is not complete.
bool IsUnpairedField(const Frame* f) {
    return f->pixels.codedAsField && f->partner == nullptr;
}
// A second field that stands for its pair through its first (the auxiliary record too).
bool IsSecondField(const Frame* f) {
    return f->pixels.secondField && f->partner != nullptr;
}
// PicOrderCnt changes with the addressing (one field's count, or the smaller of two), but the
// count of the coded parity is not overwritten by either switch, so field searches can rely on it.
int32_t OwnFieldOrderCnt(const Frame* f) {
    return f->pixels.codedParity ? f->BottomFieldOrderCnt : f->TopFieldOrderCnt;
}
// Must run after height16 has its new value, because the vertical clamp bounds are derived from
// it. The interpolation caches hold samples made with the old geometry and would be stale without
// the invalidation.
void RefreshAddressing(Frame* f) {
    FramePixels* p = &f->pixels;
    p->clampBounds[6] = p->clampBounds[10] = p->height16 + 2;
    p->clampBounds[7] = p->clampBounds[11] = p->height16 - 1;
    for (InterpolationCache* c : p->caches)
        if (c != nullptr) c->Invalidate();
}

// Appends f (and its parity) to a list of at most kEntries.
void Append(Frame** list, uint32_t* parities, int32_t* n, Frame* f, uint32_t parity) {
    // A full list drops further pictures silently; this is not an error. Frame lists pass no
    // parities, and their parity arrays keep the zeros MakeRefLists wrote.
    if (*n >= BufMgtRefLists::kEntries) return;
    list[*n] = f;
    if (parities != nullptr) parities[*n] = parity;
    ++*n;
}

// Interleaves two per-parity sequences, starting with a's, into the list (clause 8.2.4.2.5).
void Alternate(Frame** list, uint32_t* parities, int32_t* n, Frame* const* a, int na, uint32_t pa,
               Frame* const* b, int nb, uint32_t pb) {
    int i = 0, j = 0;
    // When one sequence runs out, the rest of the other follows in its own order: a = {A0, A1, A2}
    // and b = {B0} give A0, B0, A1, A2. Entries are switched to field addressing just before they
    // are appended.
    while (i < na || j < nb) {
        if (i < na) {
            makeItAField(a[i]);
            Append(list, parities, n, a[i++], pa);
        }
        if (j < nb) {
            makeItAField(b[j]);
            Append(list, parities, n, b[j++], pb);
        }
    }
}

// The long-term fields of one parity in increasing LongTermFrameIdx.
int LongTermFields(uint32_t parity, uint32_t count, Frame** frames, Frame** out) {
    int n = 0;
    for (uint32_t i = 0; i < count && n < BufMgtRefLists::kEntries; ++i) {
        Frame* f = frames[i];
        if (IsLongRef(f) && f->pixels.codedParity == parity) out[n++] = f;
    }
    // The searches of the caller's short-term fields work by limit, but here the fields are
    // collected first and then sorted, so two with the same index both stay, in the order of the
    // GOP.
    std::stable_sort(out, out + n, [](const Frame* x, const Frame* y) {
        return x->longTermFrameIdx < y->longTermFrameIdx;
    });
    return n;
}

// Appends the long-term fields alternating by parity, starting with parity p.
void AppendLongTermFields(Frame** list, uint32_t* parities, int32_t* n, uint32_t p, uint32_t count,
                          Frame** frames) {
    Frame* same[BufMgtRefLists::kEntries];
    Frame* other[BufMgtRefLists::kEntries];
    const int ns = LongTermFields(p, count, frames, same);
    const int no = LongTermFields(1 - p, count, frames, other);
    Alternate(list, parities, n, same, ns, p, other, no, 1 - p);
}

// A per-parity sequence of short-term fields for a B field list: first phase `below` the
// start limit in decreasing order, then above P in increasing order (or the phases swapped
// for list 1).
int BFieldSequence(uint32_t parity, int32_t belowLimit, int32_t P, bool afterFirst, uint32_t count,
                   Frame** frames, Frame** out) {
    int n = 0;
    // Each search moves limit to the count it returned, so the loop walks away from the current
    // picture until nothing is left. A second field of the same parity with an equal order count
    // would be passed over, as the comparison is strict.
    auto below = [&] {
        int32_t limit = belowLimit;
        for (Frame* f; n < BufMgtRefLists::kEntries &&
                       (f = GetNextShortTermBPocLTRefField(parity, &limit, count, frames)) != nullptr;)
            out[n++] = f;
    };
    auto above = [&] {
        int32_t limit = P;
        for (Frame* f; n < BufMgtRefLists::kEntries &&
                       (f = GetNextShortTermBPocGTRefField(parity, &limit, count, frames)) != nullptr;)
            out[n++] = f;
    };
    if (afterFirst) {
        above();
        below();
    } else {
        below();
        above();
    }
    return n;
}

// Reads the counts from the lists themselves, so they must be stored before the call. For fields
// the parity counts too; frame lists leave it out.
bool SameLists(const BufMgtRefLists* l, bool fields) {
    if (l->numRefL0 != l->numRefL1) return false;
    for (int i = 0; i < l->numRefL1; ++i) {
        if (l->refPicList0[i] != l->refPicList1[i]) return false;
        if (fields && l->parity0[i] != l->parity1[i]) return false;
    }
    return true;
}

}  // namespace

// ---- Addressing -------------------------------------------------------------------------

int makeItAField(Frame* f) {
    // Already being a field is a no-op, which lets callers apply the switch to a record repeatedly
    // without halving its heights twice. The heights are derived from the coded values, not from
    // the current ones.
    if (f->fieldFlag) return 0;
    FramePixels* p = &f->pixels;
    p->fieldAddressing = 1;
    f->fieldFlag = 1;
    p->parity = p->codedParity;
    // A record coded as a field already has field heights; one coded as a frame is halved, so a
    // coded height of 1080 becomes 540.
    if (p->codedAsField) {
        p->height = p->codedHeight;
        p->height16 = p->codedHeight16;
        p->chromaHeight = p->codedChromaHeight;
        p->chromaHeight16 = p->codedChromaHeight16;
    } else {
        p->height = p->codedHeight / 2;
        p->height16 = p->codedHeight16 / 2;
        p->chromaHeight = p->codedChromaHeight / 2;
        p->chromaHeight16 = p->codedChromaHeight16 / 2;
    }
    // PicOrderCnt becomes the count of the coded parity. A record coded as a field holds one real
    // count, so the other is marked absent until makeItAFrame fetches it from the partner; a
    // record coded as a frame keeps both.
    if (p->codedParity) {
        f->PicOrderCnt = f->BottomFieldOrderCnt;
        if (p->codedAsField) f->TopFieldOrderCnt = kAbsentFieldOrderCnt;
    } else {
        f->PicOrderCnt = f->TopFieldOrderCnt;
        if (p->codedAsField) f->BottomFieldOrderCnt = kAbsentFieldOrderCnt;
    }
    RefreshAddressing(f);
    return 0;
}

int makeItAFrame(Frame* f) {
    if (!f->fieldFlag) return 0;
    FramePixels* p = &f->pixels;
    // Checked before anything is written, so a failed switch leaves the record in field
    // addressing. A record coded as a frame needs a partner here too, because one of its order
    // counts is read from there.
    if (f->partner == nullptr) return kErrCodecBadData;
    f->fieldFlag = 0;
    p->fieldAddressing = 0;
    p->parity = 0;
    // Two coded fields make one frame, so field heights double: 540 becomes 1080. A record coded
    // as a frame returns to its coded heights.
    const int scale = p->codedAsField ? 2 : 1;
    p->height = p->codedHeight * scale;
    p->height16 = p->codedHeight16 * scale;
    p->chromaHeight = p->codedChromaHeight * scale;
    p->chromaHeight16 = p->codedChromaHeight16 * scale;
    // The record's own count stays and the opposite one comes from the partner. The frame's
    // PicOrderCnt is then the smaller of the two, which can differ from the value a search matched
    // before the switch.
    if (p->codedParity)
        f->TopFieldOrderCnt = f->partner->TopFieldOrderCnt;
    else
        f->BottomFieldOrderCnt = f->partner->BottomFieldOrderCnt;
    f->PicOrderCnt = std::min(f->TopFieldOrderCnt, f->BottomFieldOrderCnt);
    RefreshAddressing(f);
    return 0;
}

// ---- Searches ---------------------------------------------------------------------------

Frame* GetNextShortTermPRefField(uint32_t parity, int32_t* limit, uint32_t count, Frame** frames) {
    // Returns the largest FrameNumWrap strictly below limit and stores it as the next limit, so
    // repeated calls give a descending sequence. When nothing matches, limit drops to a value that
    // ends further searches as well.
    Frame* best = nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        Frame* f = frames[i];
        if (!IsShortRef(f) || f->pixels.codedParity != parity || f->FrameNumWrap >= *limit) continue;
        if (best == nullptr || f->FrameNumWrap > best->FrameNumWrap) best = f;
    }
    *limit = best != nullptr ? best->FrameNumWrap : -2147483647;
    return best;
}

// Works downwards like the P search, but by the order count of the record's own parity, so the
// result does not depend on whether the record is addressed as a frame or a field.
Frame* GetNextShortTermBPocLTRefField(uint32_t parity, int32_t* limit, uint32_t count, Frame** frames) {
    Frame* best = nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        Frame* f = frames[i];
        if (!IsShortRef(f) || f->pixels.codedParity != parity || OwnFieldOrderCnt(f) >= *limit) continue;
        if (best == nullptr || OwnFieldOrderCnt(f) > OwnFieldOrderCnt(best)) best = f;
    }
    *limit = best != nullptr ? OwnFieldOrderCnt(best) : -2147483647;
    return best;
}

// Mirror of the search below the limit: the smallest count strictly above it, with limit left at
// the int32 maximum when none is found so that a repeated call finds nothing.
Frame* GetNextShortTermBPocGTRefField(uint32_t parity, int32_t* limit, uint32_t count, Frame** frames) {
    Frame* best = nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        Frame* f = frames[i];
        if (!IsShortRef(f) || f->pixels.codedParity != parity || OwnFieldOrderCnt(f) <= *limit) continue;
        if (best == nullptr || OwnFieldOrderCnt(f) < OwnFieldOrderCnt(best)) best = f;
    }
    *limit = best != nullptr ? OwnFieldOrderCnt(best) : 2147483647;
    return best;
}

// Skipping second fields makes a complementary pair turn up once, through its first field. The
// limit is passed by value, so a caller that wants the next picture has to move it. Long-term
// pictures are returned too and must be sorted out by the caller.
Frame* GetRefFrameMaxLessThanPoc(int32_t limit, uint32_t count, Frame** frames) {
    Frame* best = nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        Frame* f = frames[i];
        if (!IsRef(f) || IsSecondField(f) || f->PicOrderCnt >= limit) continue;
        if (best == nullptr || f->PicOrderCnt > best->PicOrderCnt) best = f;
    }
    return best;
}

Frame* GetRefFrameMinGreaterThanPoc(int32_t limit, uint32_t count, Frame** frames) {
    Frame* best = nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        Frame* f = frames[i];
        if (!IsRef(f) || IsSecondField(f) || f->PicOrderCnt <= limit) continue;
        if (best == nullptr || f->PicOrderCnt < best->PicOrderCnt) best = f;
    }
    return best;
}

// Since the comparison is strict and the caller passes the last index back as limit, records that
// share an index yield one picture, the first in the GOP.
Frame* GetLongTermRefFrameMinGreaterThanLTPicNum(int32_t limit, uint32_t count, Frame** frames) {
    Frame* best = nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        Frame* f = frames[i];
        if (!IsLongRef(f) || IsSecondField(f) || f->longTermFrameIdx <= limit) continue;
        if (best == nullptr || f->longTermFrameIdx < best->longTermFrameIdx) best = f;
    }
    return best;
}

// Gives null when there is no output GOP, as well as when no reference precedes the given order
// count.
Frame* BufMgtDecoRecentFrame(int32_t PicOrderCnt, BufMgtPerPic* s) {
    IDR_GOP* g = s->outputGop;
    return g != nullptr ? GetRefFrameMaxLessThanPoc(PicOrderCnt, g->frameCount, g->frames) : nullptr;
}

// ---- Initial lists ----------------------------------------------------------------------

int BufMgtRefLists::MakeRefLists(uint32_t sliceType, Frame* c, IDR_GOP* g, uint32_t, uint32_t,
                                 BufMgtRefLists* out) {
    // Without out the object's own lists are filled. Everything is cleared first, and the counts
    // are stored only after the lists are built, so a failure during building leaves them at zero.
    BufMgtRefLists* l = out != nullptr ? out : this;
    std::memset(l->refPicList0, 0, sizeof l->refPicList0);
    std::memset(l->refPicList1, 0, sizeof l->refPicList1);
    std::memset(l->parity0, 0, sizeof l->parity0);
    std::memset(l->parity1, 0, sizeof l->parity1);
    l->numRefL0 = l->numRefL1 = l->initialNumRefL0 = l->initialNumRefL1 = 0;
    l->colocated = nullptr;
    if (c->reconstructed) return kErrH264Invalid;

    const uint32_t kind = SliceKind(sliceType);
    const uint32_t count = g->frameCount;
    Frame** frames = g->frames;
    const bool field = c->fieldFlag != 0;
    int32_t n0 = 0, n1 = 0;

    if (kind == kSliceB && field) {
        const uint32_t p = c->pixels.parity, q = 1 - p;
        const int32_t P = c->PicOrderCnt;
        Frame* sp[kEntries];
        Frame* sq[kEntries];
        // The opposite parity gets P + 1 as its lower-phase limit, which admits a field whose
        // count equals P, such as the first field of the same frame. With P = 8 the same parity
        // takes counts up to 7, the opposite up to 8; the upper phase starts above 8 for both, so
        // no field is taken twice.
        int np = BFieldSequence(p, P, P, false, count, frames, sp);
        int nq = BFieldSequence(q, P + 1, P, false, count, frames, sq);
        Alternate(l->refPicList0, l->parity0, &n0, sp, np, p, sq, nq, q);
        np = BFieldSequence(p, P, P, true, count, frames, sp);
        nq = BFieldSequence(q, P + 1, P, true, count, frames, sq);
        Alternate(l->refPicList1, l->parity1, &n1, sp, np, p, sq, nq, q);
        // Long-term fields follow the short-term ones, in the same order for both lists.
        AppendLongTermFields(l->refPicList0, l->parity0, &n0, p, count, frames);
        AppendLongTermFields(l->refPicList1, l->parity1, &n1, p, count, frames);
    } else if (kind == kSliceB) {
        const int32_t P = c->PicOrderCnt;
        Frame* before[kEntries];
        Frame* after[kEntries];
        int nb = 0, na = 0;
        int32_t L0 = P, L1 = P;
        // A round takes at most one picture before and one after the current picture, so count
        // rounds are enough to visit the whole GOP in both directions.
        for (uint32_t k = 0; k < count; ++k) {
            if (Frame* f = GetRefFrameMaxLessThanPoc(L0, count, frames)) {
                // The limit must move past a skipped picture as well, otherwise each later round
                // would find the same one and hide the pictures behind it.
                if (IsUnpairedField(f) || f->longTermFlag) {
                    L0 = f->PicOrderCnt;
                } else {
                    if (makeItAFrame(f) != 0) return kErrCodecBadData;
                    if (nb < kEntries) before[nb++] = f;
                    L0 = std::min(L0, f->PicOrderCnt);
                }
            }
            if (Frame* f = GetRefFrameMinGreaterThanPoc(L1, count, frames)) {
                if (IsUnpairedField(f) || f->longTermFlag) {
                    L1 = f->PicOrderCnt;
                } else {
                    if (makeItAFrame(f) != 0) return kErrCodecBadData;
                    if (na < kEntries) after[na++] = f;
                    // The switch may have lowered PicOrderCnt to the smaller field count, so the
                    // limit steps over both fields: counts 12 and 13 move it to 13. Using
                    // PicOrderCnt alone could return the same frame again.
                    L1 = std::max(L1, std::max(f->TopFieldOrderCnt, f->BottomFieldOrderCnt));
                }
            }
        }
        // List 0 takes the nearest earlier pictures first and then the later ones; list 1 swaps
        // the two groups. With order counts 2, 4, 8 around a current 6, list 0 is 4, 2, 8 and list
        // 1 is 8, 4, 2.
        for (int i = 0; i < nb; ++i)
            Append(l->refPicList0, nullptr, &n0, before[i], 0);
        for (int i = 0; i < na; ++i)
            Append(l->refPicList0, nullptr, &n0, after[i], 0);
        for (int i = 0; i < na; ++i)
            Append(l->refPicList1, nullptr, &n1, after[i], 0);
        for (int i = 0; i < nb; ++i)
            Append(l->refPicList1, nullptr, &n1, before[i], 0);
        if (n0 != n1) return kErrH264Invalid;
        int32_t idx = -1000;
        while (Frame* f = GetLongTermRefFrameMinGreaterThanLTPicNum(idx, count, frames)) {
            // The index advances before the unpaired test; otherwise an unpaired field would be
            // returned forever.
            idx = f->longTermFrameIdx;
            if (IsUnpairedField(f)) continue;
            if (makeItAFrame(f) != 0) return kErrCodecBadData;
            Append(l->refPicList0, nullptr, &n0, f, 0);
            Append(l->refPicList1, nullptr, &n1, f, 0);
        }
    } else if ((kind == kSliceP || (kind == kSliceI && !c->idrFlag)) && field) {
        const uint32_t p = c->pixels.parity, q = 1 - p;
        Frame* sp[kEntries];
        Frame* sq[kEntries];
        int np = 0, nq = 0;
        int32_t limit = c->FrameNumWrap;
        for (Frame* f; np < kEntries && (f = GetNextShortTermPRefField(p, &limit, count, frames)) != nullptr;)
            sp[np++] = f;
        // One above the current number, so the first field of the same frame can serve as a
        // reference for the second. With FrameNumWrap 7 the same parity starts at 6 and the
        // opposite parity at 7.
        limit = c->FrameNumWrap + 1;
        for (Frame* f; nq < kEntries && (f = GetNextShortTermPRefField(q, &limit, count, frames)) != nullptr;)
            sq[nq++] = f;
        Alternate(l->refPicList0, l->parity0, &n0, sp, np, p, sq, nq, q);
        AppendLongTermFields(l->refPicList0, l->parity0, &n0, p, count, frames);
    } else if (kind == kSliceP || (kind == kSliceI && !c->idrFlag)) {
        int32_t limit = c->FrameNumWrap;
        // Picks frames by descending FrameNumWrap. The inner search repeats the idea of
        // GetNextShortTermPRefField without a parity, and leaves out second and unpaired fields
        // because an entry here stands for a whole frame.
        for (uint32_t k = 0; k < count; ++k) {
            Frame* best = nullptr;
            for (uint32_t i = 0; i < count; ++i) {
                Frame* f = frames[i];
                if (!IsShortRef(f) || IsSecondField(f) || IsUnpairedField(f) || f->FrameNumWrap >= limit)
                    continue;
                if (best == nullptr || f->FrameNumWrap > best->FrameNumWrap) best = f;
            }
            if (best == nullptr) break;
            limit = best->FrameNumWrap;
            if (makeItAFrame(best) != 0) return kErrCodecBadData;
            Append(l->refPicList0, nullptr, &n0, best, 0);
        }
        int32_t idx = -1000;
        while (Frame* f = GetLongTermRefFrameMinGreaterThanLTPicNum(idx, count, frames)) {
            idx = f->longTermFrameIdx;
            if (IsUnpairedField(f)) continue;
            if (makeItAFrame(f) != 0) return kErrCodecBadData;
            Append(l->refPicList0, nullptr, &n0, f, 0);
        }
    }

    // When both B lists would be identical, the first two entries of list 1 are exchanged so the
    // lists offer different predictions: {A, B} and {A, B} become {A, B} and {B, A}. The counts
    // are stored early because SameLists reads them.
    if (kind == kSliceB && n1 > 1 && n0 == n1) {
        l->numRefL0 = n0;
        l->numRefL1 = n1;
        if (SameLists(l, field)) {
            std::swap(l->refPicList1[0], l->refPicList1[1]);
            std::swap(l->parity1[0], l->parity1[1]);
        }
    }
    // The initial counts keep the length before reordering; BufMgtDecoPerSlice later changes only
    // numRefL0 and numRefL1 for non-IDR slices.
    l->numRefL0 = l->initialNumRefL0 = n0;
    l->numRefL1 = l->initialNumRefL1 = n1;

    // Unused entries of caller-supplied lists point to list 0's first picture, so an index past
    // the list still reads a picture. List 1 takes its parity from list 0 as well, since the
    // picture comes from there.
    if (out != nullptr && n0 > 0) {
        Frame* first = l->refPicList0[0];
        if (first == nullptr) return kErrCodecBadData;
        for (int i = n0; i < kEntries; ++i) {
            l->refPicList0[i] = first;
            l->parity0[i] = l->parity0[0];
        }
        for (int i = n1; i < kEntries; ++i) {
            l->refPicList1[i] = first;
            l->parity1[i] = l->parity0[0];
        }
    }
    return 0;
}

// ---- Reordering -------------------------------------------------------------------------

int reorder_ref_pic_list(Frame** list, uint32_t* parities, const SliceHeader* sh, uint32_t MaxFrameNum,
                         int32_t* length, uint32_t activeMinus1, const uint32_t* idcs,
                         const uint32_t* absDiff, const uint32_t* longTermPicNum, int32_t currentParity) {
    // For fields, picture numbers are doubled and the current parity gets the odd one: frame_num 5
    // with MaxFrameNum 16 gives currPicNum 11 and maxPicNum 32. The 64-bit arithmetic keeps the
    // doubling from overflowing. The parities array is written for frames too, so it must not be
    // null.
    const bool field = currentParity >= 0;
    const int64_t currPicNum = field ? 2 * static_cast<int64_t>(sh->frame_num) + 1 : sh->frame_num;
    const int64_t maxPicNum = field ? 2 * static_cast<int64_t>(MaxFrameNum) : MaxFrameNum;
    int64_t picNumPred = currPicNum;
    int refIdx = 0;
    auto picNumOf = [&](int i) -> int64_t {
        const Frame* f = list[i];
        if (!field) return f->FrameNumWrap;
        return 2 * static_cast<int64_t>(f->FrameNumWrap) +
               (static_cast<int32_t>(parities[i]) == currentParity ? 1 : 0);
    };
    auto longTermPicNumOf = [&](int i) -> int64_t {
        const Frame* f = list[i];
        if (!field) return f->longTermFrameIdx;
        return 2 * static_cast<int64_t>(f->longTermFrameIdx) +
               (static_cast<int32_t>(parities[i]) == currentParity ? 1 : 0);
    };
    // Commands end at idc 3, or after 33 commands at the latest. A bad idc fails at once and
    // leaves the changes of the earlier commands in the list.
    for (int c = 0; c < kMaxReorderCommands && c < 33; ++c) {
        const uint32_t idc = idcs[c];
        if (idc == 3) break;
        if (idc > 3) return kErrCodecBadData;
        const int n = *length;
        Frame* pic = nullptr;
        uint32_t picParity = 0;
        int64_t target = 0;
        const bool shortTerm = idc != 2;
        if (shortTerm) {
            // The stored difference is one less than the real one. Frame example: frame_num 2,
            // MaxFrameNum 16, idc 0 and a stored 4 give 2 - 5 = -3, which wraps to 13.
            const int64_t diff = static_cast<int64_t>(absDiff[c]) + 1;
            int64_t noWrap;
            if (idc == 0) {
                noWrap = picNumPred - diff;
                if (noWrap < 0) noWrap += maxPicNum;
            } else {
                noWrap = picNumPred + diff;
                if (noWrap >= maxPicNum) noWrap -= maxPicNum;
            }
            // The next command counts from the wrapped number, while the match needs the number
            // relative to the current picture. In the example 13 is kept as predictor, and because
            // 13 > 2 the target is 13 - 16 = -3, the FrameNumWrap of an older frame.
            picNumPred = noWrap;
            target = noWrap > currPicNum ? noWrap - maxPicNum : noWrap;
            // The search covers the list's present entries, not the GOP. Without a match pic stays
            // null, and that null still takes the place at refIdx.
            for (int i = 0; i < n; ++i) {
                const Frame* f = list[i];
                if (f != nullptr && !f->longTermFlag && picNumOf(i) == target) {
                    pic = list[i];
                    picParity = parities[i];
                    break;
                }
            }
        } else {
            target = longTermPicNum[c];
            for (int i = 0; i < n; ++i) {
                const Frame* f = list[i];
                if (f != nullptr && f->reconstructed && f->longTermFlag && longTermPicNumOf(i) == target) {
                    pic = list[i];
                    picParity = parities[i];
                    break;
                }
            }
        }
        // Insert at refIdx, then keep every later entry that is not the same picture again.
        const int top = std::min(n, BufMgtRefLists::kEntries - 1);
        // The list grows by one for the insertion, or loses its last entry when full. For {A, B,
        // C} and a command naming C, the shift and insertion give {C, A, B, C}; the pass below
        // drops the old C and the length returns to 3.
        for (int i = top; i > refIdx; --i) {
            list[i] = list[i - 1];
            parities[i] = parities[i - 1];
        }
        list[refIdx] = pic;
        parities[refIdx] = picParity;
        ++refIdx;
        int kept = refIdx;
        for (int i = refIdx; i <= top; ++i) {
            Frame* f = list[i];
            if (f == nullptr) continue;
            bool same;
            // Short-term and long-term numbers can coincide, so an entry counts as the same
            // picture only if its kind matches the command's as well.
            if (shortTerm)
                same = !f->longTermFlag && picNumOf(i) == target;
            else
                same = f->longTermFlag && longTermPicNumOf(i) == target;
            if (same) continue;
            list[kept] = f;
            parities[kept] = parities[i];
            ++kept;
        }
        // Closing the gap leaves stale copies at the end; they are cleared so that a null marks
        // the end of the pictures for the caller's check.
        for (int i = kept; i <= top; ++i) {
            list[i] = nullptr;
            parities[i] = 0;
        }
        *length = kept;
    }
    // This can shorten the list but does not extend it.
    if (*length > static_cast<int32_t>(activeMinus1) + 1) *length = static_cast<int32_t>(activeMinus1) + 1;
    return 0;
}

// ---- Per slice --------------------------------------------------------------------------

int BufMgtDecoPerSlice(const SliceHeader* sh, BufMgtPerPic* s, BufMgtRefLists* out, Frame* c) {
    // An IDR slice refers to no earlier picture, so no list is built. Only entry 0 of the arrays
    // is cleared; the zero counts are what tells that the lists are empty.
    if (sh->nal_unit_type == 5) {
        if (out == nullptr) return kErrH264Invalid;
        out->numRefL0 = out->numRefL1 = out->initialNumRefL0 = out->initialNumRefL1 = 0;
        out->colocated = nullptr;
        out->refPicList0[0] = out->refPicList1[0] = nullptr;
        return 0;
    }
    // The state's current GOP must be set here, because MakeRefLists reads its frames without a
    // null test.
    int status =
        s->lists.MakeRefLists(sh->slice_type, c, s->currentGop, s->num_ref_frames, s->maxFrameNumMask, out);
    if (status != 0) return status;
    const uint32_t kind = SliceKind(sh->slice_type);
    if (kind == kSliceB && out->numRefL0 != out->numRefL1) return kErrCodecBadData;
    // The mask is one less than the modulus: 15 stands for a MaxFrameNum of 16.
    const uint32_t maxFrameNum = s->maxFrameNumMask + 1;
    const int32_t parity = c->fieldFlag ? static_cast<int32_t>(c->pixels.parity) : -1;
    Frame** lists[2] = {out->refPicList0, out->refPicList1};
    uint32_t* parities[2] = {out->parity0, out->parity1};
    int32_t* lengths[2] = {&out->numRefL0, &out->numRefL1};
    const uint32_t flags[2] = {sh->ref_pic_list_reordering_flag_l0, sh->ref_pic_list_reordering_flag_l1};
    const uint32_t active[2] = {sh->num_ref_idx_l0_active_minus1, sh->num_ref_idx_l1_active_minus1};
    // Other slice kinds use no list, so their lengths stay as MakeRefLists left them.
    const int usedLists = kind == kSliceB ? 2 : (kind == kSliceP || kind == kSliceSP) ? 1 : 0;
    for (int x = 0; x < usedLists; ++x) {
        if (flags[x] && *lengths[x] > 0) {
            // Entries past the list are not pictures to reorder.
            for (int i = *lengths[x]; i < BufMgtRefLists::kEntries; ++i)
                lists[x][i] = nullptr;
            status = reorder_ref_pic_list(lists[x], parities[x], sh, maxFrameNum, lengths[x], active[x],
                                          sh->reordering_of_pic_nums_idc[x], sh->abs_diff_pic_num_minus1[x],
                                          sh->long_term_pic_num[x], parity);
            if (status != 0) return status;
            // Depends on the tail having been nulled before reordering: the padding from
            // MakeRefLists would otherwise make a missing picture look present. Two pictures with
            // active equal to 2 leave entry 2 null and fail. The range test comes first to keep
            // the index inside the array.
            if (active[x] >= static_cast<uint32_t>(BufMgtRefLists::kEntries) ||
                lists[x][active[x]] == nullptr)
                return kErrCodecBadData;
        }
        // The slice's lists hold num_ref_idx_lX_active_minus1 + 1 entries; those past the
        // pictures there are read list 0's first picture (below).
        *lengths[x] =
            std::min(static_cast<int32_t>(active[x]) + 1, static_cast<int32_t>(BufMgtRefLists::kEntries));
    }
    // Entries past the lists read list 0's first picture.
    if (Frame* first = out->refPicList0[0]) {
        // Reordering may have put another picture first in list 0, so the padding of both lists is
        // renewed. For a P slice that means the whole of list 1.
        for (int x = 0; x < 2; ++x)
            for (int i = *lengths[x]; i < BufMgtRefLists::kEntries; ++i) {
                lists[x][i] = first;
                parities[x][i] = out->parity0[0];
            }
    }

    // Direct prediction takes its co-located picture from entry 0 of list 1, so this must follow
    // reordering.
    Frame* r = out->refPicList1[0];
    if (kind != kSliceB || out->numRefL1 == 0) r = nullptr;
    if (r != nullptr && !c->fieldFlag && r->pixels.codedAsField) {
        const int32_t P = c->PicOrderCnt;
        Frame* partner = r->partner;
        if (partner == nullptr) {
            r = nullptr;
        } else {
            // For a frame picture whose reference was coded as two fields, the field nearer in
            // order count is taken, and the bottom field on a tie. With P = 8, counts 12 and 13
            // choose the 12; top 7 and bottom 9 choose the bottom. The 64-bit differences avoid
            // overflow.
            const int64_t dr = std::abs(static_cast<int64_t>(OwnFieldOrderCnt(r)) - P);
            const int64_t dp = std::abs(static_cast<int64_t>(OwnFieldOrderCnt(partner)) - P);
            if (dp < dr || (dp == dr && partner->pixels.codedParity == 1)) r = partner;
        }
    }
    // An auxiliary record is replaced by its partner, so colocated refers to the partner's record
    // instead.
    if (r != nullptr && r->pixels.auxiliaryRecord) r = r->partner;
    out->colocated = r;
    return 0;
}

}  // namespace h264
