/*
 * Hands decoded pictures to the output and frees their places in the buffer. Pictures sit in GOP
 * records arranged in a ring, and the code walks from the output GOP, the oldest still being
 * drained, towards the current one. A lookup selects by lowest picture order count or by sample
 * ID, and the output GOP moves on once nothing in it waits for output. Recycling then drops frames
 * that are both output and unreferenced. Lookup, reinstatement and DecBufMgtRecycle take the
 * buffer lock; the other functions take none themselves.
 */
#include "codecs/h264/decode/picture_output.h"

#include "codecs/h264/decode/ref_marking.h"
#include "host/core/status.h"

namespace h264 {

namespace {

// A frame matches whatever the parity asked for, while a field must have the requested one. In
// client ID modes the parity argument is ignored and only the field of parity 0 matches. The
// client ID is compared in its low 8 bits, so 257 matches 1.
bool MatchesSample(const Frame* f, int32_t sampleID, int32_t mode, int32_t clientID, int32_t parity) {
    if (f->sampleID != sampleID || f->pixels.auxiliaryRecord) return false;
    if (ModeUsesClientID(mode)) {
        if (f->clientID != static_cast<uint8_t>(clientID)) return false;
        return !f->fieldFlag || f->pixels.codedParity == 0;
    }
    return !f->fieldFlag || f->pixels.codedParity == static_cast<uint32_t>(parity);
}

Frame* FindInGop(IDR_GOP* g, int32_t sampleID, int32_t mode, int32_t clientID, int32_t parity) {
    for (uint32_t i = 0; i < g->frameCount; ++i) {
        Frame* f = g->frames[i];
        if (f != nullptr && MatchesSample(f, sampleID, mode, clientID, parity)) return f;
    }
    return nullptr;
}

// The output GOP, once drained and no longer current, gives way to the next record.
int AdvanceDrainedOutputGop(BufMgtPerPic* s) {
    IDR_GOP* g = s->outputGop;
    // The current GOP stays even when drained.
    if (g == s->currentGop || GopHasContent(g)) return 0;
    const int status = GopRecycle(1, g);
    if (status != 0) return status;
    if (!GopInRing(s, g)) {
        s->outputGop = nullptr;
        return kErrCodecBadData;
    }
    s->outputGop = GopSuccessor(s, g);
    return 0;
}

}  // namespace

int GopHasContent(const IDR_GOP* g) {
    if (g == nullptr) return 0;
    for (uint32_t i = 0; i < g->frameCount; ++i) {
        const Frame* f = g->frames[i];
        if (f != nullptr && WaitsForOutput(f)) return 1;
    }
    return 0;
}

// Ties keep the earlier entry, as the comparison is strict.
Frame* GetMinPocUndisplayedFrame(IDR_GOP* g, int32_t mode, int32_t clientID) {
    if (g == nullptr || g->frameCount == 0) return nullptr;
    Frame* best = nullptr;
    for (uint32_t i = 0; i < g->frameCount; ++i) {
        Frame* f = g->frames[i];
        if (f == nullptr || !WaitsForOutput(f)) continue;
        if (best == nullptr || f->PicOrderCnt < best->PicOrderCnt) best = f;
    }
    // The lowest count is chosen before decoding is checked, so order holds: with 4 undecoded and
    // 6 decoded, the result is null until 4 is ready, not 6.
    if (best == nullptr || !best->reconstructed) return nullptr;
    if (ModeUsesClientID(mode) && best->clientID != static_cast<uint8_t>(clientID)) return nullptr;
    return best;
}

// Frames already output still match, which reinstatement relies on. The output and current GOPs
// are searched even when nothing in them waits for output; GOPs between them are skipped in that
// case.
Frame* GetFramePtrBySampleIDFromAllNonEmptyGops(int32_t sampleID, BufMgtPerPic* s, int32_t mode,
                                                int32_t clientID, int32_t parity) {
    if (s->outputGop == nullptr || s->currentGop == nullptr) return nullptr;
    IDR_GOP* g = s->outputGop;
    for (int step = 0; step <= kGopRingSize; ++step) {
        if (Frame* f = FindInGop(g, sampleID, mode, clientID, parity)) return f;
        if (g == s->currentGop) return nullptr;
        // The next GOP with content, or the current one.
        IDR_GOP* next = GopSuccessor(s, g);
        int walked = 0;
        // The step count ends the walk even if the ring never leads back to the current GOP.
        while (next != s->currentGop && !GopHasContent(next) && walked++ < kGopRingSize)
            next = GopSuccessor(s, next);
        g = next;
    }
    return nullptr;
}

Frame* BufMgtGetDecodedPicturePtr(BufMgtPerPic* s, int32_t sampleID, int32_t method, int32_t mode,
                                  int32_t clientID, int32_t parity) {
    PictureBufferLock lock(s->lock);
    if (s->outputGop == nullptr) return nullptr;
    if (AdvanceDrainedOutputGop(s) != 0) return nullptr;
    if (s->outputGop == nullptr) return nullptr;
    const bool byClient = ModeUsesClientID(mode);
    Frame* f = nullptr;
    if (method == kByOutputOrder)
        f = GetMinPocUndisplayedFrame(s->outputGop, byClient ? mode : 0, byClient ? clientID : 0);
    else if (method == kBySampleID)
        f = byClient ? GetFramePtrBySampleIDFromAllNonEmptyGops(sampleID, s, mode, clientID, 0)
                     : GetFramePtrBySampleIDFromAllNonEmptyGops(sampleID, s, 0, 0, parity);
    // A picture asked for by its sample is handed out only once decoded.
    if (f != nullptr && !f->reconstructed) return nullptr;
    if (f == nullptr || !f->hidden) return f;
    // A hidden picture is consumed without being shown.
    f->outputDone = f->reconstructed = 1;
    // The partner field is consumed too, or it would still wait for output on its own.
    if (f->fieldFlag && f->partner != nullptr) f->partner->outputDone = f->partner->reconstructed = 1;
    return nullptr;
}

// Clears the output mark so the picture waits for output again. A frame matches both parities, so
// both searches find it; for a field pair each field is cleared and the top one returned.
Frame* BufMgtReinstateUsedFrame(BufMgtPerPic* s, int32_t sampleID) {
    PictureBufferLock lock(s->lock);
    Frame* top = GetFramePtrBySampleIDFromAllNonEmptyGops(sampleID, s, 0, 0, 0);
    Frame* bottom = GetFramePtrBySampleIDFromAllNonEmptyGops(sampleID, s, 0, 0, 1);
    if (bottom != nullptr) bottom->outputDone = 0;
    if (top != nullptr) {
        top->outputDone = 0;
        return top;
    }
    return bottom;
}

// Compacts the table in place, keeping order. With all zero, A (output, unreferenced), B
// (referenced) and C (not output) become B, C, null with a count of 2. A nonzero value drops
// referenced frames as well.
int GopRecycle(int all, IDR_GOP* g) {
    if (g == nullptr) return kErrH264Invalid;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < g->frameCount; ++i) {
        Frame* f = g->frames[i];
        if (f == nullptr) {
            // Keep what was already compacted consistent before giving up.
            for (uint32_t j = i; j < g->frameCount; ++j)
                g->frames[kept++] = g->frames[j];
            // With five entries, one dropped and a null at index 3, kept is 2 on arrival and the
            // last two entries move down, giving a count of 4.
            g->frameCount = kept;
            return kErrH264Invalid;
        }
        if (all || (f->outputDone && !f->referenceFlag)) {
            f->inBuffer = 0;
            continue;
        }
        g->frames[kept++] = f;
    }
    for (uint32_t i = kept; i < g->frameCount; ++i)
        g->frames[i] = nullptr;
    g->frameCount = kept;
    return 0;
}

int DecBufMgtRecycle(BufMgtPerPic* s) {
    PictureBufferLock lock(s->lock);
    return DecBufMgtRecycleUnlocked(s);
}

// Does the work for callers that already hold the lock. A drained output GOP is emptied whole,
// references included, before the output moves on.
int DecBufMgtRecycleUnlocked(BufMgtPerPic* s) {
    if (s->outputGop != nullptr && s->outputGop != s->currentGop) {
        IDR_GOP* g = s->outputGop;
        if (GopHasContent(g)) {
            const int status = GopRecycle(0, g);
            if (status != 0) return status;
        } else {
            const int status = GopRecycle(1, g);
            if (status != 0) return status;
            if (!GopInRing(s, g)) {
                s->outputGop = nullptr;
                return kErrCodecBadData;
            }
            s->outputGop = GopSuccessor(s, g);
        }
    }
    if (s->currentGop == nullptr) return 0;
    // Runs before the recycling so that frames it stops using as references can be dropped in the
    // same call.
    int status = SlidingWindowRefFrames(s, s->currentGop);
    if (status != 0) return status;
    return GopRecycle(0, s->currentGop);
}

int BufMgtRecycleAll(BufMgtPerPic* s) {
    int status = 0;
    if (s->currentGop != nullptr) status = GopRecycle(1, s->currentGop);
    // If both pointers name the same GOP, this second pass finds a count of 0 and does nothing.
    if (status == 0 && s->outputGop != nullptr) status = GopRecycle(1, s->outputGop);
    return status;
}

// Lets pictures whose decoding never completed pass the reconstructed checks in the lookups, so
// they cannot hold back output.
int markAllPicsReconstructed(BufMgtPerPic* s) {
    for (IDR_GOP* g : {s->currentGop, s->outputGop}) {
        if (g == nullptr) continue;
        for (uint32_t i = 0; i < g->frameCount; ++i)
            if (g->frames[i] != nullptr) g->frames[i]->reconstructed = 1;
    }
    return 0;
}

}  // namespace h264
