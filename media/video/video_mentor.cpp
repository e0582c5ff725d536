// The video frame mentor: which sample to load next, which to queue next, and the bookkeeping of
// what became of every queued frame.
#include "media/video/video_mentor.h"

#include <algorithm>
#include <new>

#include "host/core/status.h"
#include "host/interfaces/media_glue.h"

namespace {

using Guard = std::lock_guard<std::mutex>;

// Something may have made a sample the walks passed over wanted again: both walks start afresh (with
// loadsOnly, only the load question's, whose walk also passes over samples being loaded).
void Rewalk(VYVideoMentor* m, bool loadsOnly = false) {
    ++m->walkEpoch[0];
    if (!loadsOnly) ++m->walkEpoch[1];
}

// ---- Small helpers (the lock is held) ----

bool SameSegment(const VYVideoMentor* m, const UInt32 segment[2]) {
    return segment[0] == m->segment[0] && segment[1] == m->segment[1];
}

MentorLoadEntry* FindLoadEntry(VYVideoMentor* m, UInt64 sample) {
    for (MentorLoadEntry* e = m->loadList; e; e = e->next)
        if (e->sampleNumber == sample) return e;
    return nullptr;
}

bool IsLoading(VYVideoMentor* m, UInt64 sample) {
    const MentorLoadEntry* e = FindLoadEntry(m, sample);
    return e && e->loadState != 0;
}

void FreeLoadEntry(VYVideoMentor* m, UInt64 sample) {
    for (MentorLoadEntry** p = &m->loadList; *p; p = &(*p)->next) {
        if ((*p)->sampleNumber == sample) {
            MentorLoadEntry* e = *p;
            *p = e->next;
            delete e;
            Rewalk(m, true);
            return;
        }
    }
}

void Unlink(MentorFrame** list, MentorFrame* f) {
    for (MentorFrame** p = list; *p; p = &(*p)->next) {
        if (*p == f) {
            *p = f->next;
            f->next = nullptr;
            return;
        }
    }
}

void Append(MentorFrame** list, MentorFrame* f) {
    f->next = nullptr;
    MentorFrame** p = list;
    while (*p)
        p = &(*p)->next;
    *p = f;
}

// A frame off the active list that nobody references any more is freed.
void FreeIfUnreferenced(VYVideoMentor* m, MentorFrame* f) {
    if (f->refCount > 0 || f->listed) return;
    Unlink(&m->retiredList, f);
    delete f;
}

// Takes a frame off the active list: retired while referenced, else freed.
void TakeOffActiveList(VYVideoMentor* m, MentorFrame* f) {
    Rewalk(m);
    Unlink(&m->activeList, f);
    f->listed = 0;
    if (f->refCount > 0)
        Append(&m->retiredList, f);
    else
        delete f;
}

// ---- The three markers ----

void ReleasePending(VYVideoMentor* m) {
    if (MentorFrame* f = m->pendingReference) {
        m->pendingReference = nullptr;
        f->pendingReferenceMarker = 0;
        --f->refCount;
        FreeIfUnreferenced(m, f);
    }
}
void SetPending(VYVideoMentor* m, MentorFrame* f) {
    ReleasePending(m);
    f->pendingReferenceMarker = 1;
    ++f->refCount;
    m->pendingReference = f;
}
void ReleaseDecoded(VYVideoMentor* m) {
    if (MentorFrame* f = m->lastDecodedReference) {
        m->lastDecodedReference = nullptr;
        f->decodedReferenceMarker = 0;
        --f->refCount;
        FreeIfUnreferenced(m, f);
    }
}
void SetDecoded(VYVideoMentor* m, MentorFrame* f) {
    ReleaseDecoded(m);
    f->decodedReferenceMarker = 1;
    ++f->refCount;
    m->lastDecodedReference = f;
}
void ReleaseDisplayed(VYVideoMentor* m) {
    if (MentorFrame* f = m->lastDisplayed) {
        Rewalk(m);
        m->lastDisplayed = nullptr;
        f->lastDisplayedMarker = 0;
        --f->refCount;
        FreeIfUnreferenced(m, f);
    }
}
void SetDisplayed(VYVideoMentor* m, MentorFrame* f) {
    // A later frame of the current pass in the play direction only hides more of the walk (a frame of an
    // older pass counts as handled only while it holds the marker).
    const MentorFrame* old = m->lastDisplayed;
    const bool onward = old && old->generation == m->generation && f->generation == m->generation &&
                        old->segment[0] == f->segment[0] &&
                        old->segment[1] == f->segment[1] &&
                        (m->rate > 0 ? old->displayTime <= f->displayTime
                                     : m->rate < 0 && old->displayTime >= f->displayTime);
    const UInt32 epochs[2] = {m->walkEpoch[0], m->walkEpoch[1]};
    ReleaseDisplayed(m);
    if (onward) {
        m->walkEpoch[0] = epochs[0];
        m->walkEpoch[1] = epochs[1];
    }
    f->lastDisplayedMarker = 1;
    ++f->refCount;
    m->lastDisplayed = f;
}

void MarkDecoded(VYVideoMentor* m, MentorFrame* f) {
    // A frame shown from the picture decoded ahead is not decoded again: the decoded-reference marker
    // stays on the last frame decoded (else the decoding went on from this one, over frames decoded).
    if (f->decoded && !f->decodePending) return;
    f->decoded = 1;
    f->decodePending = 0;
    if (!f->droppable && m->lastDecodedReference != f) {
        SetDecoded(m, f);
        if (m->pendingReference == f) {
            ReleasePending(m);
            m->pendingReferenceCancelled = 0;
        }
    }
}

// ---- Windows ----

enum class Mode { still, forward, backward };

Mode ModeFor(const VYVideoMentor* m, bool queueQuestion) {
    if (m->rate == 0 || (m->inhibitScheduleAhead && queueQuestion)) return Mode::still;
    return m->rate > 0 ? Mode::forward : Mode::backward;
}

bool InWindow(const VYVideoMentor* m, Mode mode, SInt64 t, SInt64 d) {
    const SInt64 target = m->targetTime, end = m->segmentEndTime;
    switch (mode) {
        case Mode::still:
            return t <= target && target < t + d;
        case Mode::forward:
            return t < end && target < t + d;
        case Mode::backward:
            return t < target && end < t + d;
    }
    return false;
}

bool BehindLastDisplayed(const VYVideoMentor* m, Mode mode, SInt64 t) {
    const MentorFrame* f = m->lastDisplayed;
    if (!f || !SameSegment(m, f->segment) || f->generation != m->generation) return false;
    return mode == Mode::backward ? f->displayTime < t : f->displayTime > t;
}

// A frame of the current segment and play window that already has a fate.
bool Handled(const VYVideoMentor* m, UInt64 sample) {
    for (const MentorFrame* f = m->activeList; f; f = f->next) {
        if (f->sampleNumber != sample || !SameSegment(m, f->segment)) continue;
        if (f->generation != m->generation && !f->lastDisplayedMarker) continue;
        if (f->awaitingDisplay || f->displayed || f->dropped || f->inImageQueue) return true;
    }
    return false;
}

// Playing forward with frames decoded at once (schedule-ahead inhibited, as into a world), a decoded
// reference of the current segment and pass that has not been shown yet: decoded ahead of the frames
// shown before it, its picture is still the decompressor's, which draws it by its number, so it is shown
// without a decode of its own when its time comes. (Backward, the frames a run decodes from its sync
// sample are behind the one it shows; scheduled ahead, a reference is queued to be shown as it is
// decoded.)
//
// Stepping (rate 0, each frame a time change of its own), a reference decoded ahead of its display in the
// current run of forward decoding is kept the same way across the time changes: the decompressor keeps
// its picture until decoding starts again at a sync sample or goes back (KeptAhead).
bool KeptAhead(const VYVideoMentor* m, const MentorFrame* f) {
    return m->rate == 0 && f->aheadRun != 0 && f->aheadRun == m->decodeRun;
}
bool KeptDecoded(const VYVideoMentor* m, const MentorFrame* f) {
    if (!(f->listed && f->decoded && !f->droppable && !f->decodePending && !f->awaitingDisplay && !f->displayed &&
          !f->dropped && !f->inImageQueue && SameSegment(m, f->segment)))
        return false;
    if (KeptAhead(m, f)) return true;
    return m->rate > 0 && m->inhibitScheduleAhead && f->generation == m->generation;
}

bool IsSyncSample(VYVideoMentor* m, UInt64 sample) {
    UInt32 p = 0, n = 0;
    UInt16 flags = 0;
    const VYStatus err = m->syncSamples(m, sample, 1, &p, &n, &flags);
    // Without a sync table every sample is one.
    return err != kErrNone || (flags & 1) != 0;
}

// A frame handed over to be decoded: a sync sample, or one at or before the last sample handed over,
// starts a new run (the decompressor lets go of the pictures decoded ahead). A reference decoded ahead of
// its display belongs to the run, the oldest of more than kMentorKeptAhead such frames no longer.
// Played (rate not 0), nothing is kept this way: each frame ends the run, without a sample-table call.
void NoteDecodeEntered(VYVideoMentor* m, MentorFrame* f, bool awaitingDisplay) {
    f->aheadRun = 0;
    if (m->rate != 0) {
        ++m->decodeRun;
        m->lastDecodeEntered = f->sampleNumber;
        return;
    }
    const bool sync = IsSyncSample(m, f->sampleNumber);
    if (sync || f->sampleNumber <= m->lastDecodeEntered || m->decodeRun == 0) ++m->decodeRun;
    m->lastDecodeEntered = f->sampleNumber;
    // A sync sample is decoded again on its own when shown (the decompressor starts afresh there).
    if (awaitingDisplay || f->droppable || sync) return;
    f->aheadRun = m->decodeRun;
    int kept = 0;
    for (MentorFrame* k = m->activeList; k; k = k->next)
        if (k->aheadRun == m->decodeRun) ++kept;
    for (MentorFrame* k = m->activeList; k && kept > kMentorKeptAhead; k = k->next) {
        if (k->aheadRun != m->decodeRun || k == f) continue;
        k->aheadRun = 0;
        --kept;
    }
}

bool Droppable(VYVideoMentor* m, UInt64 sample) {
    return m->isDroppable && m->isDroppable(m, sample) != 0;
}

struct NextFrame {
    UInt64 sample = 0;
    bool mustDecode = false, displayable = false, decodeDue = false;
    SInt32 count = 0;
};

// The wanted sample of step one: 0 when there is none. Each walk advances at least one unit, so a
// sample of duration 0 cannot hold it in place.
VYStatus WantedSample(VYVideoMentor* m, Mode mode, bool queueQuestion, UInt64* wanted, SInt64* wantedTime,
                   bool* timeKnown) {
    *wanted = 0;
    *timeKnown = false;
    SInt64 s = 0, t = 0, d = 0;
    if (mode == Mode::still) {
        if (m->displayTimeToSample(m, m->targetTime, &s, &t, &d) != kErrNone || s <= 0) return kErrNone;
        const auto w = static_cast<UInt64>(s);
        if (m->lastDisplayed && m->lastDisplayed->sampleNumber == w) return kErrNone;
        for (const MentorFrame* f = m->activeList; f; f = f->next)
            if (f->sampleNumber == w && SameSegment(m, f->segment) && (f->awaitingDisplay || f->inImageQueue))
                return kErrNone;
        *wanted = w;
        *wantedTime = t;
        *timeKnown = true;
        return kErrNone;
    }
    const SInt64 lookAhead = m->lookAheadTime;
    const bool backward = mode == Mode::backward;
    SInt64 at;
    if (!backward) {
        if (!(m->targetTime < m->lookAheadTime)) return kErrNone;
        at = m->targetTime;
    } else {
        if (!(m->lookAheadTime < m->targetTime)) return kErrNone;
        at = SInt64{m->targetTime} - 1;
        if (at < lookAhead) return kErrNone;
    }
    // Resume where the last walk of this question stopped when nothing it passed over can be wanted
    // again (each question walked the whole window ahead again, one sample lookup a sample).
    VYVideoMentor::WalkCursor& cursor = m->walkCursor[queueQuestion ? 1 : 0];
    const UInt32 epoch = m->walkEpoch[queueQuestion ? 1 : 0];
    const bool resume = cursor.valid && cursor.epoch == epoch && (cursor.backward != 0) == backward &&
                        SameSegment(m, cursor.segment) &&
                        (backward ? m->targetTime <= cursor.base : m->targetTime >= cursor.base);
    if (resume) {
        at = backward ? std::min(at, cursor.at) : std::max(at, cursor.at);
    } else {
        cursor.base = m->targetTime;
        cursor.backward = backward ? 1 : 0;
        cursor.segment[0] = m->segment[0];
        cursor.segment[1] = m->segment[1];
        cursor.epoch = epoch;
    }
    cursor.valid = 0;
    auto stopAt = [&](SInt64 where) {
        cursor.at = where;
        cursor.valid = 1;
        return kErrNone;
    };
    for (;;) {
        if (backward ? at < lookAhead : at >= lookAhead) return stopAt(at);
        if (m->displayTimeToSample(m, at, &s, &t, &d) != kErrNone || s <= 0) return kErrNone;
        const auto sample = static_cast<UInt64>(s);
        if (!(Handled(m, sample) || BehindLastDisplayed(m, mode, t) ||
              (!queueQuestion && IsLoading(m, sample)))) {
            *wanted = sample;
            *wantedTime = t;
            *timeKnown = true;
            return stopAt(at);
        }
        at = backward ? std::min(t - 1, at - 1) : std::max(t + d, at + 1);
    }
}

VYStatus MentorGetNextFrame(VYVideoMentor* m, bool queueQuestion, NextFrame* out) {
    *out = {};
    const Mode mode = ModeFor(m, queueQuestion);
    UInt64 w = 0;
    SInt64 wTime = 0;
    bool wTimeKnown = false;
    if (VYStatus err = WantedSample(m, mode, queueQuestion, &w, &wTime, &wTimeKnown)) return err;
    if (w == 0) return kErrNone;

    // 2. Reuse of the last decoded reference, or of another decoded reference still to be shown.
    UInt64 base = 0;
    bool decodePendingDisplay = false;
    for (const MentorFrame* f = m->activeList; f; f = f->next)
        if (f->awaitingDisplay && f->decodePending) decodePendingDisplay = true;
    if (!decodePendingDisplay) {
        auto reusable = [&](const MentorFrame* r) {
            return r && !r->awaitingDisplay && !r->displayed && !r->inImageQueue &&
                   r->partialSyncCount == 0 && r->sampleNumber <= w && !Handled(m, r->sampleNumber) &&
                   wTimeKnown && wTime <= r->displayTime &&
                   InWindow(m, mode, r->displayTime, r->displayDuration);
        };
        const MentorFrame* r = m->lastDecodedReference;
        if (!reusable(r)) {
            // A reference decoded ahead of the frames shown before it loses the marker to the next one
            // decoded; where the media does not say which samples are droppable every frame may be a
            // reference, so the marker moves on at once. Such a frame is kept decoded on the list (see
            // EndWalkingSegments) and shown from there, the earliest first.
            r = nullptr;
            for (const MentorFrame* f = m->activeList; f; f = f->next)
                if (KeptDecoded(m, f) && reusable(f) && (!r || f->displayTime < r->displayTime)) r = f;
        }
        if (r) {
            if (queueQuestion) {
                out->sample = r->sampleNumber;
                out->displayable = true;
                return kErrNone;
            }
            if (!IsLoading(m, r->sampleNumber)) {
                out->sample = r->sampleNumber;
                return kErrNone;
            }
            if (w == r->sampleNumber && m->rate == 0) return kErrNone;
            base = r->sampleNumber;
        }
    }

    // 3. Sync point.
    UInt32 p = 0, n = 0;
    UInt16 flags = 0;
    VYStatus err = m->syncSamples(m, w, 1, &p, &n, &flags);
    bool wIsSync = (flags & 1) != 0;
    if (err == kErrNoSyncTable || (err == kErrNone && w < p)) {
        p = 1;
        wIsSync = w == 1;
    } else if (err != kErrNone) {
        return err;
    }
    UInt64 start = 0;
    SInt32 count = 0;
    if (m->keyFramesOnly) {
        start = p;
    } else if (wIsSync) {
        start = w;
    } else {
        if (m->pendingReferenceCancelled) {
            ReleasePending(m);
            m->pendingReferenceCancelled = 0;
            for (MentorFrame* f = m->activeList; f; f = f->next)
                if (SameSegment(m, f->segment) && !f->droppable && f->decodePending &&
                    f != m->pendingReference)
                    SetPending(m, f);
        }
        // d. Continuation after the frame last handed to decompression.
        UInt64 c = 0;
        SInt32 cCount = 0;
        if (queueQuestion || base == 0) {
            const MentorFrame* b = m->pendingReference ? m->pendingReference : m->lastDecodedReference;
            if (b) {
                c = b->sampleNumber + 1;
                cCount = b->partialSyncCount;
            }
        } else {
            c = base + 1;
        }
        if (c > w) {
            c = 0;
        } else if (c != 0) {
            while (c < w && Droppable(m, c))
                ++c;
            if (cCount != 0) {
                UInt32 pp = 0, pn = 0;
                UInt16 pflags = 0;
                if (m->partialSyncSamples(m, c, 0, &pp, &pn, &pflags) == kErrNone && c <= pn && pn <= w) {
                    if (pflags & 4) --cCount;
                } else {
                    c = 0;
                }
            }
        }
        // e. Partial start.
        SInt32 count2 = 0;
        UInt32 pp = 0, pn = 0;
        UInt16 pflags = 0;
        if (m->partialSyncSamples(m, w, 0, &pp, &pn, &pflags) == kErrNone && pp != 0 && pp < w) {
            UInt64 x = pp;
            bool partialStart = true;
            if (!(pflags & 4)) {
                UInt32 pp2 = 0, pn2 = 0;
                UInt16 f2 = 0;
                if (m->partialSyncSamples(m, pp, 0, &pp2, &pn2, &f2) == kErrNone && pp2 > 0 && pp2 < pp)
                    x = pp2;
                else
                    partialStart = false;
            }
            if (partialStart && x > p) {
                p = static_cast<UInt32>(x);
                count2 = 1;
            }
        }
        // f.
        start = p;
        count = count2;
        if (c != 0 && c > p) {
            start = c;
            count = cCount;
        }
    }

    // 4. Scan.
    for (;;) {
        if (start > w) return kErrNone;
        if (!queueQuestion && IsLoading(m, start)) {
            ++start;
            continue;
        }
        if (m->keyFramesOnly && Handled(m, start)) {
            // The next sync sample; after the last one there is none (its next is itself).
            const UInt64 oldNext = n;
            if (oldNext <= start) return kErrNone;
            UInt32 np = 0, nn = 0;
            UInt16 nf = 0;
            if (m->syncSamples(m, oldNext, 1, &np, &nn, &nf) == kErrNone) {
                p = np;
                n = nn;
            } else {
                n = static_cast<UInt32>(oldNext);  // no further sync sample known
            }
            start = oldNext;
            continue;
        }
        SInt64 t = 0, d = 0;
        if (VYStatus e = m->displayTime(m, start, &t, &d)) return e;
        const bool displayable = InWindow(m, mode, t, d) || m->keyFramesOnly;
        const bool mustDecode = displayable || !Droppable(m, start);
        if (!mustDecode) {
            ++start;
            continue;
        }
        bool due = false;
        if (m->rate > 0) {
            SInt64 dt = 0, dd = 0;
            if (m->decodeTime(m, start, &dt, &dd) == kErrNone)
                due = dt <= m->advanceDecodeTime(m) + SInt64{m->targetTime};
        }
        out->sample = start;
        out->mustDecode = mustDecode;
        out->displayable = displayable;
        out->decodeDue = due;
        out->count = count;
        return kErrNone;
    }
}

}  // namespace

// ---- The sample procedures ----

VYStatus mediaSampleNumToSyncSamplesHook(VYVideoMentor* m, UInt64 sample, Boolean direction, UInt32* previous,
                                      UInt32* next, UInt16* flags) {
    return static_cast<VYStatus>(MediaSTSampleNumToSyncSamples(m->mediaHandler, static_cast<UInt32>(sample),
                                                            direction, previous, next, flags));
}

VYStatus mediaSampleNumToPartialSyncSamplesHook(VYVideoMentor* m, UInt64 sample, Boolean direction,
                                             UInt32* previous, UInt32* next, UInt16* flags) {
    return static_cast<VYStatus>(MediaSTSampleNumToPartialSyncSamples(
        m->mediaHandler, static_cast<UInt32>(sample), direction, previous, next, flags));
}

VYStatus mediaSampleNumToDecodeTimeHook(VYVideoMentor* m, UInt64 sample, SInt64* time, SInt64* duration) {
    return static_cast<VYStatus>(
        MediaSampleNumToDecodeTime(m->mediaHandler, static_cast<SInt32>(sample), time, duration));
}

VYStatus mediaSampleNumToDisplayTimeHook(VYVideoMentor* m, UInt64 sample, SInt64* time, SInt64* duration) {
    return static_cast<VYStatus>(
        MediaSampleNumToDisplayTime(m->mediaHandler, static_cast<SInt32>(sample), time, duration));
}

VYStatus mediaDisplayTimeToSampleNumHook(VYVideoMentor* m, SInt64 time, SInt64* sample, SInt64* sampleTime,
                                      SInt64* duration) {
    SInt32 s = 0;
    const TimeValue64 t = time;
    const auto err = static_cast<VYStatus>(
        MediaMediaDisplayTimeToSampleNum(m->mediaHandler, &t, sample ? &s : nullptr, sampleTime, duration));
    if (sample) *sample = s;
    return err;
}

SInt32 mediaIsSampleNumDroppableHook(VYVideoMentor* m, UInt64 sample) {
    UInt32 flags = 0;
    if (MediaSTGetSampleFlags(m->mediaHandler, static_cast<UInt32>(sample), 0x08000000, &flags) != kErrNone)
        return 0;
    return (flags & 0x08000000) ? 1 : 0;
}

SInt64 mediaGetAdvanceTimeHook(VYVideoMentor* m) {
    return m->media ? GetMediaAdvanceDecodeTime(m->media) : 0;
}

// ---- Creation and release ----

VYStatus VYCreateMentorForMediaHandler(Media media, ComponentInstance mediaHandler, Boolean allowKeyFramesOnly,
                                    Fixed keyFrameTriggerRate, VYVideoMentor** result) {
    if (!result || !media || !mediaHandler) return kErrParam;
    auto* m = new (std::nothrow) VYVideoMentor{};
    if (!m) return kErrMemFull;
    m->media = media;
    m->syncSamples = mediaSampleNumToSyncSamplesHook;
    m->partialSyncSamples = mediaSampleNumToPartialSyncSamplesHook;
    m->decodeTime = mediaSampleNumToDecodeTimeHook;
    m->displayTime = mediaSampleNumToDisplayTimeHook;
    m->displayTimeToSample = mediaDisplayTimeToSampleNumHook;
    m->isDroppable = mediaIsSampleNumDroppableHook;
    m->advanceDecodeTime = mediaGetAdvanceTimeHook;
    m->mediaHandler = mediaHandler;
    m->allowKeyFramesOnly = allowKeyFramesOnly ? 1 : 0;
    m->keyFrameTriggerRate = keyFrameTriggerRate;
    *result = m;
    return kErrNone;
}

void VYReleaseVideoMentor(VYVideoMentor* m) {
    if (!m) return;
    {
        Guard lock(m->lock);
        while (MentorLoadEntry* e = m->loadList) {
            m->loadList = e->next;
            delete e;
        }
        for (MentorFrame** list : {&m->activeList, &m->retiredList}) {
            while (MentorFrame* f = *list) {
                *list = f->next;
                delete f;
            }
        }
    }
    delete m;
}

// ---- Settings and walks ----

VYStatus VYVideoMentorSetRate(VYVideoMentor* m, Fixed rate) {
    if (!m) return kErrParam;
    Guard lock(m->lock);
    if (rate != m->rate) Rewalk(m);
    m->rate = rate;
    m->keyFramesOnly = (m->allowKeyFramesOnly && rate >= m->keyFrameTriggerRate) ? 1 : 0;
    return kErrNone;
}

VYStatus VYVideoMentorSetInhibitScheduleAhead(VYVideoMentor* m, Boolean inhibit) {
    if (!m) return kErrParam;
    Guard lock(m->lock);
    if ((inhibit ? 1 : 0) != m->inhibitScheduleAhead) Rewalk(m);
    m->inhibitScheduleAhead = inhibit ? 1 : 0;
    return kErrNone;
}

VYStatus VYVideoMentorBeginWalkingSegments(VYVideoMentor* m) {
    if (!m) return kErrParam;
    Guard lock(m->lock);
    for (MentorFrame* f = m->activeList; f; f = f->next)
        f->inWalkedSegment = 0;
    return kErrNone;
}

VYStatus VYVideoMentorSetTargetDisplayTime(VYVideoMentor* m, SInt32 target, SInt32 lookAhead, SInt32 segmentEnd,
                                        UInt32 segment1, UInt32 segment2) {
    if (!m) return kErrParam;
    Guard lock(m->lock);
    m->targetTime = target;
    m->lookAheadTime = lookAhead;
    m->segmentEndTime = segmentEnd;
    m->segment[0] = segment1;
    m->segment[1] = segment2;
    const SInt64 tg = target, end = segmentEnd;
    for (MentorFrame* f = m->activeList; f; f = f->next) {
        if (!SameSegment(m, f->segment)) continue;
        const SInt64 t = f->displayTime, tEnd = f->displayTime + f->displayDuration;
        bool meets;
        if (m->rate == 0)
            meets = t < tg + 1 && tg < tEnd;
        else if (m->rate > 0)
            meets = tg < tEnd && t < end;
        else
            meets = end < tEnd && t < tg;
        if (meets) f->inWalkedSegment = 1;
    }
    return kErrNone;
}

VYStatus VYVideoMentorEndWalkingSegments(VYVideoMentor* m, Boolean keep) {
    if (!m) return kErrParam;
    if (keep) return kErrNone;
    Guard lock(m->lock);
    for (MentorFrame* f = m->activeList; f;) {
        MentorFrame* next = f->next;
        const bool busy = f->decodePending || f->awaitingDisplay || f->lastDisplayedMarker ||
                          f->pendingReferenceMarker || f->decodedReferenceMarker;
        const bool kept = (f->inWalkedSegment && f->generation == m->generation &&
                           (f->displayed || f->dropped || f->inImageQueue ||
                            (KeptDecoded(m, f) && !Handled(m, f->sampleNumber)))) ||
                          (KeptAhead(m, f) && KeptDecoded(m, f) && !Handled(m, f->sampleNumber));
        if (!busy && !kept) TakeOffActiveList(m, f);
        f = next;
    }
    return kErrNone;
}

VYStatus VYVideoMentorTimeChanged(VYVideoMentor* m, SInt32 time, UInt32 segment1, UInt32 segment2) {
    if (!m) return kErrParam;
    Guard lock(m->lock);
    if (const MentorFrame* f = m->lastDisplayed) {
        if (f->segment[0] == segment1 && f->segment[1] == segment2 && f->displayTime <= time &&
            time < f->displayTime + f->displayDuration)
            return kErrNone;
    }
    ++m->generation;
    Rewalk(m);
    for (MentorFrame* f = m->activeList; f; f = f->next)
        if (!f->lastDisplayedMarker) f->displayed = 0;
    return kErrNone;
}

VYStatus VYVideoMentorInEmptyEdit(VYVideoMentor* m) {
    if (!m) return kErrParam;
    Guard lock(m->lock);
    ReleaseDisplayed(m);
    return kErrNone;
}

VYStatus VYVideoMentorImageQueueFlushed(VYVideoMentor* m) {
    if (!m) return kErrParam;
    Guard lock(m->lock);
    Rewalk(m);
    for (MentorFrame* f = m->activeList; f; f = f->next)
        f->inImageQueue = 0;
    return kErrNone;
}

VYStatus VYVideoMentorReset(VYVideoMentor* m) {
    if (!m) return kErrParam;
    Guard lock(m->lock);
    Rewalk(m);
    ReleasePending(m);
    m->pendingReferenceCancelled = 0;
    ReleaseDecoded(m);
    ReleaseDisplayed(m);
    while (MentorFrame* f = m->activeList)
        TakeOffActiveList(m, f);
    for (MentorLoadEntry* e = m->loadList; e; e = e->next)
        e->loadState = 0;
    return kErrNone;
}

// ---- The two questions ----

VYStatus VYVideoMentorGetNextFrameToQueue(VYVideoMentor* m, UInt64* sample, Boolean* mustDecode,
                                       Boolean* displayable, Boolean* decodeDue, SInt32* partialSyncCount) {
    if (!m || !sample) return kErrParam;
    *sample = 0;
    Guard lock(m->lock);
    NextFrame next;
    const VYStatus err = MentorGetNextFrame(m, true, &next);
    *sample = next.sample;
    if (mustDecode) *mustDecode = next.mustDecode;
    if (displayable) *displayable = next.displayable;
    if (decodeDue) *decodeDue = next.decodeDue;
    if (partialSyncCount) *partialSyncCount = next.count;
    return err;
}

VYStatus VYVideoMentorGetNextFrameToLoad(VYVideoMentor* m, UInt64* sample) {
    if (!m || !sample) return kErrParam;
    *sample = 0;
    Guard lock(m->lock);
    NextFrame next;
    const VYStatus err = MentorGetNextFrame(m, false, &next);
    *sample = next.sample;
    return err;
}

// ---- Load notifications ----

namespace {

VYStatus SetLoadState(VYVideoMentor* m, UInt64 sample, SInt32 state, bool create) {
    if (!m) return kErrParam;
    Guard lock(m->lock);
    MentorLoadEntry* e = FindLoadEntry(m, sample);
    if (!e) {
        if (!create) return kErrParam;
        e = new (std::nothrow) MentorLoadEntry{};
        if (!e) return kErrMemFull;
        e->sampleNumber = sample;
        e->segment[0] = m->segment[0];
        e->segment[1] = m->segment[1];
        e->next = m->loadList;
        m->loadList = e;
    }
    if (state < e->loadState) Rewalk(m, true);
    e->loadState = state;
    return kErrNone;
}

}  // namespace

VYStatus VYVideoMentorFramePreparingToLoad(VYVideoMentor* m, UInt64 sample) {
    return SetLoadState(m, sample, 1, true);
}
VYStatus VYVideoMentorFrameWasLoaded(VYVideoMentor* m, UInt64 sample) {
    return SetLoadState(m, sample, 2, true);
}
VYStatus VYVideoMentorFrameLoadingCancelled(VYVideoMentor* m, UInt64 sample) {
    return SetLoadState(m, sample, 0, false);
}
VYStatus VYVideoMentorFrameWasUnloaded(VYVideoMentor* m, UInt64 sample) {
    return SetLoadState(m, sample, 0, false);
}

// ---- Frame notifications ----

VYStatus VYVideoMentorFrameEnteringQueue(VYVideoMentor* m, UInt64 sample, Boolean decodePending,
                                      Boolean awaitingDisplay, SInt32 partialSyncCount,
                                      MentorFrame** result) {
    if (!m || !result) return kErrParam;
    Guard lock(m->lock);
    MentorFrame* f = nullptr;
    if (awaitingDisplay && !decodePending && m->activeList) {
        MentorFrame* last = m->activeList;
        while (last->next)
            last = last->next;
        if (last->sampleNumber == sample && SameSegment(m, last->segment) &&
            last->generation == m->generation && last->decodedReferenceMarker && !last->awaitingDisplay &&
            !last->displayed && !last->inImageQueue)
            f = last;
        // A decoded reference kept for its time (the reuse step names it) is that frame too.
        for (MentorFrame* k = m->activeList; k && !f; k = k->next)
            if (k->sampleNumber == sample && KeptDecoded(m, k)) f = k;
    }
    if (!f) {
        f = new (std::nothrow) MentorFrame{};
        if (!f) return kErrMemFull;
        f->sampleNumber = sample;
        f->partialSyncCount = partialSyncCount;
        f->generation = m->generation;
        f->segment[0] = m->segment[0];
        f->segment[1] = m->segment[1];
        f->inWalkedSegment = 1;
        f->droppable = Droppable(m, sample) ? 1 : 0;
        if (m->displayTime(m, sample, &f->displayTime, &f->displayDuration) != kErrNone) {
            f->displayTime = -1;
            f->displayDuration = 0;
        }
        f->listed = 1;
        Append(&m->activeList, f);
    }
    f->decodePending = decodePending ? 1 : 0;
    f->awaitingDisplay = awaitingDisplay ? 1 : 0;
    if (decodePending)
        NoteDecodeEntered(m, f, awaitingDisplay);
    else if (awaitingDisplay)
        f->aheadRun = 0;  // its kept picture is being shown
    FreeLoadEntry(m, sample);
    // A frame shown again from its decoded picture is no reference still to be decoded: the decoding
    // goes on after the last frame decoded, not after this one (else the frames decoded after it, which
    // may all be references when the media does not say, were decoded a second time).
    if (!f->droppable && m->pendingReference != f && (decodePending || !f->decoded)) {
        SetPending(m, f);
        m->pendingReferenceCancelled = 0;
    }
    ++f->refCount;
    *result = f;
    return kErrNone;
}

VYStatus VYVideoMentorFrameWasDecoded(VYVideoMentor* m, MentorFrame* f) {
    if (!m || !f) return kErrParam;
    Guard lock(m->lock);
    MarkDecoded(m, f);
    return kErrNone;
}

VYStatus VYVideoMentorFrameWasDecodedWithGuaranteedDisplay(VYVideoMentor* m, MentorFrame* f) {
    if (!m || !f) return kErrParam;
    Guard lock(m->lock);
    f->aheadRun = 0;
    if (f->decodePending) MarkDecoded(m, f);
    f->awaitingDisplay = 0;
    f->inImageQueue = 1;
    ReleaseDisplayed(m);
    return kErrNone;
}

VYStatus VYVideoMentorFrameWasDisplayed(VYVideoMentor* m, MentorFrame* f) {
    if (!m || !f) return kErrParam;
    Guard lock(m->lock);
    f->aheadRun = 0;
    if (f->decodePending) MarkDecoded(m, f);
    f->awaitingDisplay = 0;
    f->displayed = 1;
    if (m->lastDisplayed != f) SetDisplayed(m, f);
    return kErrNone;
}

VYStatus VYVideoMentorFrameIsNotDisplayable(VYVideoMentor* m, MentorFrame* f, Boolean alsoNotDecoded) {
    if (!m || !f) return kErrParam;
    Guard lock(m->lock);
    Rewalk(m);
    f->awaitingDisplay = 0;
    if (alsoNotDecoded) f->decodePending = 0;
    return kErrNone;
}

VYStatus VYVideoMentorFrameWasDropped(VYVideoMentor* m, MentorFrame* f) {
    if (!m || !f) return kErrParam;
    Guard lock(m->lock);
    f->aheadRun = 0;
    f->inImageQueue = 0;
    f->dropped = 1;
    f->decodePending = 0;
    f->awaitingDisplay = 0;
    return kErrNone;
}

VYStatus VYVideoMentorFrameWasCancelled(VYVideoMentor* m, MentorFrame* f) {
    if (!m || !f) return kErrParam;
    Guard lock(m->lock);
    f->aheadRun = 0;
    Rewalk(m);
    f->decodePending = 0;
    f->awaitingDisplay = 0;
    f->inImageQueue = 0;
    const bool takeOff = !f->decoded && f->listed;
    if (m->pendingReference == f) {
        ReleasePending(m);  // f stays: it is listed or referenced by the caller
        m->pendingReferenceCancelled = 1;
    }
    if (takeOff) TakeOffActiveList(m, f);
    return kErrNone;
}

VYStatus VYVideoMentorRetireFrameReference(VYVideoMentor* m, MentorFrame* f) {
    if (!m || !f) return kErrParam;
    Guard lock(m->lock);
    if (f->refCount > 0) --f->refCount;
    FreeIfUnreferenced(m, f);
    return kErrNone;
}
