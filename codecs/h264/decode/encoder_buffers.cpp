/*
 * Holds the encoder's pictures in a ring of groups and decides which one is coded next. New
 * pictures enter currentGop with their display order; pictures to code are taken from outputGop,
 * which follows it round the ring. The picked picture gets its frame number and reference lists
 * here, and the slices then copy those lists. Selection relies on the reconstructed flag, which is
 * only cleared here, so it has to be set elsewhere once a picture is coded, before the next pick.
 */
#include "codecs/h264/decode/encoder_buffers.h"

#include <cstring>

#include "codecs/h264/decode/memory.h"
#include "codecs/h264/decode/picture_output.h"
#include "codecs/h264/decode/ref_marking.h"
#include "host/core/status.h"

namespace h264 {

int BufMgtCompInit(const SeqParamSet* sps, int32_t setting, BufMgtPerPic* s) {
    s->lock = nullptr;
    s->num_ref_frames = sps->num_ref_frames;
    s->encoderSetting = setting;
    // MaxFrameNum is a power of two in H.264, so 16 gives the mask 15; the picker adds the one
    // back to get its wrap limit.
    s->maxFrameNumMask = sps->MaxFrameNum - 1;
    BufMgtReset(s);
    return 0;
}

int BufMgtCompCachePic(const SeqParamSet*, Frame* f, FreeFrameList*, BufMgtPerPic* s) {
    int status = GopSetup(f->idrFlag ? 1 : 0, s, 0, 0);
    if (status != 0) return status;
    status = BufMgtInputFrame(f, s);
    if (status != 0) return status;
    const int32_t n = f->inputDisplayIndex;
    // A frame spans two field positions, so frame 3 gets order count 6, while fields are already
    // numbered singly and field 7 keeps 7.
    const int32_t poc = f->fieldFlag ? n : 2 * n;
    f->PicOrderCnt = f->TopFieldOrderCnt = f->BottomFieldOrderCnt = poc;
    IDR_GOP* g = s->currentGop;
    g->PicOrderCnt = g->TopFieldOrderCnt = g->BottomFieldOrderCnt = poc;
    f->hidden = f->reconstructed = f->outputDone = 0;
    f->FrameNum = f->FrameNumWrap = 0;
    return 0;
}

int GopBump(IDR_GOP** gop, IDR_GOP* start, int32_t n) {
    IDR_GOP* g = *gop;
    // The last slot leads back to the first, and a null position also starts there; a pointer
    // outside the ring becomes null and is an error.
    if (g == nullptr || g == start + (n - 1)) {
        *gop = start;
        return 0;
    }
    if (g < start || g >= start + n) {
        *gop = nullptr;
        return kErrCodecBadData;
    }
    *gop = g + 1;
    return 0;
}

int BufMgtWrapAllFrameNumbers(uint32_t MaxFrameNum, uint32_t count, Frame** frames) {
    for (uint32_t i = 0; i < count; ++i) {
        if (frames[i] == nullptr) return kErrH264Invalid;
        // Puts numbers from before a wrap below the new ones: with MaxFrameNum 16, frame 15
        // becomes -1. A null entry ends the walk with the earlier entries already changed.
        frames[i]->FrameNumWrap = frames[i]->FrameNum - static_cast<int32_t>(MaxFrameNum);
    }
    return 0;
}

Frame* GetMinPocUncodedNonReframe(uint32_t count, Frame** frames) {
    Frame* best = nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        Frame* f = frames[i];
        if (f == nullptr || f->reconstructed || f->referenceFlag) continue;
        if (best == nullptr || f->PicOrderCnt < best->PicOrderCnt) best = f;
    }
    return best;
}

// Each round finds the nearest reference above the last count found. With references at 2, 8 and
// 14, poc 4 and k 2, it finds 8, then returns 14; k 3 gives null. References sharing a count are
// one step.
Frame* GetRefPicSomeDistanceIntoTheFuture(int32_t poc, int32_t k, uint32_t count, Frame** frames) {
    int32_t thisPoc = poc;
    int32_t refPicCount = 0;
    DEBUG_HBF("{GetRefPicSomeDistanceIntoTheFuture} thisPoc=%d refPicCount=%d\n", thisPoc, refPicCount);
    while (refPicCount < k) {
        Frame* next = nullptr;
        for (uint32_t i = 0; i < count; ++i) {
            Frame* f = frames[i];
            if (f == nullptr || !f->referenceFlag || f->PicOrderCnt <= thisPoc) continue;
            if (next == nullptr || f->PicOrderCnt < next->PicOrderCnt) next = f;
        }
        if (next == nullptr) break;
        thisPoc = next->PicOrderCnt;
        ++refPicCount;
        DEBUG_HBF("{GetRefPicSomeDistanceIntoTheFuture} ... foundPoc=%d refPicCount=%d ", thisPoc,
                  refPicCount);
        if (refPicCount == k) {
            DEBUG_HBF(" : returning this one\n");
            return next;
        }
        DEBUG_HBF("\n");
    }
    DEBUG_HBF("{GetRefPicSomeDistanceIntoTheFuture} returning NULL\n");
    return nullptr;
}

namespace {

bool FutureReferencesCoded(const Frame* c, IDR_GOP* g) {
    const int32_t k = c->lookAhead;
    if (!c->fieldFlag) {
        const Frame* r = GetRefPicSomeDistanceIntoTheFuture(c->PicOrderCnt, k, g->frameCount, g->frames);
        return r != nullptr && r->reconstructed;
    }
    // A field waits for both fields of each later reference frame; the first field of a
    // reference pair does not count its own second field among them (which it precedes).
    const Frame* p = c->partner;
    // With k 1 the first and second later reference fields are checked; when the partner is itself
    // a later reference, the second and third are, so that a field never waits for its own pair.
    const int32_t own = p != nullptr && p->referenceFlag && p->PicOrderCnt > c->PicOrderCnt ? 1 : 0;
    const Frame* a = GetRefPicSomeDistanceIntoTheFuture(c->PicOrderCnt, 2 * k + own, g->frameCount, g->frames);
    const Frame* b = GetRefPicSomeDistanceIntoTheFuture(c->PicOrderCnt, 2 * k - 1 + own, g->frameCount, g->frames);
    return a != nullptr && a->reconstructed && b != nullptr && b->reconstructed;
}

}  // namespace

Frame* BufMgtCompGetPreppedFrameToEncode(BufMgtPerPic* s, FreeFrameList*) {
    if (s->outputGop == nullptr) return nullptr;
    if (!GopHasContent(s->outputGop)) {
        if (GopHasContent(s->currentGop)) {
            GopRecycle(1, s->outputGop);
            if (s->outputGop == s->currentGop) return nullptr;
            if (GopBump(&s->outputGop, s->gops, kGopRingSize) != 0) return nullptr;
        } else {
            GopRecycle(0, s->outputGop);
        }
    }
    IDR_GOP* g = s->outputGop;
    Frame* c = nullptr;
    for (uint32_t i = 0; i < g->frameCount; ++i) {
        Frame* f = g->frames[i];
        if (f == nullptr || f->reconstructed) continue;
        // Lowest display order first; the loop below moves on from it only if it still waits for
        // later references.
        if (c == nullptr || f->PicOrderCnt < c->PicOrderCnt) c = f;
    }
    if (c == nullptr) return nullptr;
    uint32_t attempts = 0;
    // Say a picture at 2 with lookAhead 1 needs the reference at 4, not yet coded. The walk moves
    // to 4, which is returned if its lookAhead is 0; once that is reconstructed, the next call
    // returns 2. Null means nothing can be coded yet.
    while (c->lookAhead > 0) {
        if (FutureReferencesCoded(c, g)) break;
        Frame* next = nullptr;
        for (uint32_t i = 0; i < g->frameCount; ++i) {
            Frame* f = g->frames[i];
            if (f != nullptr && !f->reconstructed && f->PicOrderCnt > c->PicOrderCnt) {
                next = f;
                break;
            }
        }
        if (next == nullptr || ++attempts >= g->frameCount) return nullptr;
        c = next;
    }

    const int32_t M = static_cast<int32_t>(s->maxFrameNumMask + 1);
    int32_t frameNum;
    if (c->referenceFlag) {
        // Both fields of a reference pair share one number, so the second does not advance it.
        frameNum = c->idrFlag ? 0 : s->lastRefFrameNum + (c->pixels.secondField ? 0 : 1);
        if (frameNum >= M) {
            if (s->currentGop != nullptr)
                BufMgtWrapAllFrameNumbers(static_cast<uint32_t>(M), s->currentGop->frameCount,
                                          s->currentGop->frames);
            frameNum = 0;
        }
        s->lastRefFrameNum = frameNum;
        g->prevRefFrameNum = frameNum;
    } else {
        // The number is not stored, so after reference 4 each non-reference picture gets 5, and so
        // does the next reference.
        frameNum = s->lastRefFrameNum + 1;
        if (frameNum >= M) {
            if (s->currentGop != nullptr)
                BufMgtWrapAllFrameNumbers(static_cast<uint32_t>(M), s->currentGop->frameCount,
                                          s->currentGop->frames);
            frameNum = 0;
        }
    }
    c->FrameNumWrap = c->FrameNum = frameNum;
    // The lists stay in s until the next pick, and BufMgtCompPerSlice gives every slice its copy
    // from there.
    s->lists.MakeRefLists(c->sliceType, c, g, s->num_ref_frames, s->maxFrameNumMask, nullptr);
    return c;
}

int BufMgtCompPerSlice(const SliceHeader*, BufMgtPerPic* s, BufMgtRefLists* sliceLists) {
    std::memcpy(sliceLists, &s->lists, sizeof *sliceLists);
    return 0;
}

int BufMgtRecycle(BufMgtPerPic* s) {
    // When both are the same group it is handled once, by the code below, and the output position
    // does not move past the group still being filled.
    if (s->outputGop != nullptr && s->outputGop != s->currentGop) {
        IDR_GOP* g = s->outputGop;
        SlidingWindowRefFrames(s, g);
        if (GopHasContent(g)) {
            const int status = GopRecycle(0, g);
            if (status != 0) return status;
        } else {
            const int status = GopRecycle(1, g);
            if (status != 0) return status;
            if (GopBump(&s->outputGop, s->gops, kGopRingSize) != 0) return kErrCodecBadData;
        }
    }
    if (s->currentGop == nullptr) return 0;
    const int status = SlidingWindowRefFrames(s, s->currentGop);
    if (status != 0) return status;
    return GopRecycle(0, s->currentGop);
}

}  // namespace h264
