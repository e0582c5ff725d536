// The tween media handler's samples and queued delivery: making a tween from a sample, fetching
// (and decompressing) a sample, the cache of samples queued ahead, the look-ahead walk over the
// track's edits, the completion of queued tweens and the flushes.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "host/components/component_kit.h"
#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/core/timerecord.h"
#include "host/interfaces/datacodec_glue.h"
#include "host/interfaces/datacodec_types.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"
#include "host/timebase/timebase.h"
#include "media/tween/tween_handler.h"

namespace tween {
namespace {

// Queued tweens a receiver has not handed back yet: a completion for any other record (a second
// one, or one after Close) is ignored instead of touching freed memory.
struct Outstanding {
    // Held only for the set operation itself, in Take and in LookAhead's insertion, so a receiver
    // that completes a tween from inside the queueing call does not find the lock taken.
    std::mutex lock;
    std::unordered_set<TweenQueuedTween*> set;
};
// Made on first use and never deleted, so a completion that comes late, even while the process
// shuts down, still finds the set.
Outstanding& Records() {
    static Outstanding* o = new Outstanding;
    return *o;
}
// Whoever gets true owns the record and must Release it; every other caller for the same record
// gets false. The pointer is only compared here, not followed, so one that was already freed can
// be passed in.
bool Take(TweenQueuedTween* r) {
    Outstanding& o = Records();
    std::lock_guard<std::mutex> g(o.lock);
    return o.set.erase(r) != 0;
}

// The most a decompressor's output may be for each byte of its input.
SInt64 MaxExpansion(OSType subtype) { return subtype == kZlibDataCodecSubType ? 1032 : 0; }

// An empty slot is accepted, which lets FreeCache pass every index. The slot is set to null so
// that LookAhead can fill it again. The reference count is not looked at; that is the caller's
// business.
void FreeEntry(G* g, SInt32 slot) {
    TweenCacheEntry* e = g->cache[slot];
    if (!e) return;
    DisposeHandle(e->sample);
    DisposePtr(reinterpret_cast<Ptr>(e));
    g->cache[slot] = nullptr;
}

// Frees one queued tween: its tween, its target's slot, and the cache entry when no other tween
// uses it.
void Release(TweenQueuedTween* r) {
    G* g = r->instance;
    VYDisposeTween(r->tween);
    // The target index dates from the time of queueing. The range tests and the comparison with r
    // keep a slot that now belongs to another record from being cleared.
    if (r->targetIndex < g->targetCount) {
        TweenTarget& t = Targets(g)[r->targetIndex];
        if (t.slots && r->slot < t.slotCount && t.slots[r->slot] == r) t.slots[r->slot] = nullptr;
    }
    if (g->cache && r->slot < g->cacheSize) {
        // One cached sample serves several targets: with three queued tweens the count goes 3, 2,
        // 1, and the release that brings it to 0 frees the sample.
        if (TweenCacheEntry* e = g->cache[r->slot]; e && --e->referenceCount <= 0) FreeEntry(g, r->slot);
    }
    DisposePtr(reinterpret_cast<Ptr>(r));
}

// Grows the cache and every queueing target's slots by kTweenCacheGrowth.
VYStatus GrowCache(G* g) {
    // Entries keep their indexes when the arrays grow (0, 5, 10, ...), so the slot stored in each
    // queued tween stays valid. If a later target's allocation fails, earlier targets keep the
    // longer array while cacheSize is unchanged; the next attempt asks for the same size again, so
    // copying slotCount pointers still fits.
    const SInt32 size = g->cacheSize + kTweenCacheGrowth;
    auto* cache = reinterpret_cast<TweenCacheEntry**>(NewPtrClear(static_cast<Size>(sizeof(TweenCacheEntry*)) * size));
    if (!cache) return MemErrorOr(kErrMemFull);
    TweenTarget* t = Targets(g);
    for (SInt32 i = 0; i < g->targetCount; ++i) {
        if (!t[i].queueing) continue;
        auto* slots =
            reinterpret_cast<TweenQueuedTween**>(NewPtrClear(static_cast<Size>(sizeof(TweenQueuedTween*)) * size));
        if (!slots) {
            DisposePtr(reinterpret_cast<Ptr>(cache));
            return MemErrorOr(kErrMemFull);
        }
        if (t[i].slots) std::memcpy(slots, t[i].slots, sizeof(TweenQueuedTween*) * static_cast<size_t>(t[i].slotCount));
        DisposePtr(reinterpret_cast<Ptr>(t[i].slots));
        t[i].slots = slots;
        t[i].slotCount = size;
    }
    // The cache is replaced last, once every target has its longer array, so a slot below
    // cacheSize exists in all queueing targets.
    if (g->cache) std::memcpy(cache, g->cache, sizeof(TweenCacheEntry*) * static_cast<size_t>(g->cacheSize));
    DisposePtr(reinterpret_cast<Ptr>(g->cache));
    g->cache = cache;
    g->cacheSize = size;
    return kErrNone;
}

// Movie time of media time m in an edit: the edit's start plus (m - the edit's media time) at the
// edit's rate, in the movie's scale, to the nearest (ties to even). An edit of rate 0 holds its
// media at its start.
SInt64 Position(const TrackEditInfo& edit, SInt64 m, VYTimeScale mediaScale, VYTimeScale movieScale) {
    // Without this case the rate would be a zero divisor. All samples of such an edit share one
    // movie start, so CachedAt admits only one of them at a time.
    if (edit.mediaRate == 0) return edit.trackStart;
    // The 16.16 rate is applied in media units before the change of scale. With trackStart 600,
    // mediaTime 100, rate 2.0, media scale 1200 and movie scale 600, m = 300 gives 200 / 2 = 100
    // media units, which are 50 movie units, so the result is 650.
    const double v = std::nearbyint(static_cast<double>(m - edit.mediaTime) * 65536.0 / edit.mediaRate);
    TimeRecord r{Int64ToWide(static_cast<SInt64>(v)), mediaScale, nullptr};
    ConvertTimeScale(&r, movieScale);
    return edit.trackStart + WideToInt64(r.value);
}

// Saturates instead of wrapping: 3,000,000,000 becomes 2,147,483,647, so a far position stays late
// rather than turning negative.
TimeValue Clamp32(SInt64 v) { return static_cast<TimeValue>(std::clamp<SInt64>(v, INT32_MIN, INT32_MAX)); }

// The cache slot of an entry starting where `movieStart` does, or -1.
SInt32 CachedAt(G* g, TimeValue movieStart) {
    // The movie start serves as the key that tells whether a sample is still queued. An empty
    // cache has size 0 and gives -1.
    for (SInt32 i = 0; i < g->cacheSize; ++i)
        if (g->cache[i] && g->cache[i]->movieStart == movieStart) return i;
    return -1;
}

}  // namespace

// When the sample lacks the tween, this returns no error before startOffset and duration are
// written, so callers that read them must preset them, as LookAhead does with 0.
VYStatus MakeTween(SInt32 tweenID, Handle sample, TimeValue defaultDuration, VYTween* tween, TimeValue* startOffset,
                   TimeValue* duration) {
    *tween = nullptr;
    const VYAtom top = VYFindChildByID(sample, kParentAtomIsContainer, FourCC("twen"), tweenID, nullptr);
    if (!top) return kErrNone;
    VYAtom timing = top;
    // A 'seqe' entry moves only the timing to another child, whose ID is the big-endian word at
    // byte 4 of the entry. The tween itself is still made from the top atom.
    if (const VYAtom seqe = VYFindChildByIndex(sample, top, FourCC("seqe"), 1, nullptr)) {
        UInt8 entry[12] = {};
        if (VYStatus err = VYCopyAtomDataToPtr(sample, seqe, false, sizeof entry, entry, nullptr)) return err;
        timing = VYFindChildByID(sample, top, FourCC("twen"), static_cast<VYAtomID>(LoadBE32(entry + 4)), nullptr);
        if (!timing) return kErrParam;
    }
    UInt8 word[4] = {};
    // The default stands when 'twdu' is absent or cannot be read, so a tween without a duration of
    // its own lasts as long as the caller's default, in LookAhead the sample's duration.
    TimeValue d = defaultDuration;
    if (const VYAtom twdu = VYFindChildByIndex(sample, timing, FourCC("twdu"), 1, nullptr))
        if (VYCopyAtomDataToPtr(sample, twdu, false, 4, word, nullptr) == kErrNone)
            d = static_cast<TimeValue>(LoadBE32(word));
    if (startOffset) {
        *startOffset = 0;
        if (const VYAtom twst = VYFindChildByIndex(sample, timing, FourCC("twst"), 1, nullptr))
            if (VYCopyAtomDataToPtr(sample, twst, false, 4, word, nullptr) == kErrNone)
                *startOffset = static_cast<TimeValue>(LoadBE32(word));
    }
    if (duration) *duration = d;
    // A failure to make the tween is reported as success with a null tween, so callers must test
    // the pointer as well as the status.
    if (VYNewTween(tween, sample, top, d) != kErrNone) *tween = nullptr;
    return kErrNone;
}

// *sample must hold a valid handle on entry and may hold a different one on return. On success or
// failure the caller owns whatever it then holds, so it must dispose of *sample and not of a copy
// saved earlier.
VYStatus FetchSample(G* g, TimeValue mediaTime, TimeValue* sampleTime, TimeValue* sampleDuration, Handle* sample) {
    OwnedHandle description(NewHandle(0));
    if (!description) return MemErrorOr(kErrMemFull);
    SInt32 size = 0;
    if (VYStatus err = GetMediaSample(g->media, *sample, 0, &size, mediaTime, sampleTime, sampleDuration,
                                      description.get(), nullptr, 1, nullptr, nullptr))
        return err;
    const Size descSize = GetHandleSize(description.get());
    // A short description, or a zero subtype below, means that the sample is stored plain, and it
    // is returned just as it was read.
    if (descSize < static_cast<Size>(kTweenCompressedDescriptionSize)) return kErrNone;
    const OSType subtype = LoadBE32(*description.get() + kTweenDescDecompressor);
    if (subtype == 0) return kErrNone;
    // The stated size is checked before anything is made of it.
    const Size have = GetHandleSize(*sample);
    // A compressed sample begins with its big-endian uncompressed size, and the packed bytes
    // follow. Fewer than four bytes would make the packed length negative.
    if (have < 4) return kErrBadPublicMovieAtom;
    const UInt32 stated = LoadBE32(*reinterpret_cast<UInt8**>(*sample));
    const SInt64 packed = have - 4;
    // Zero means that no ratio is known, and then only the absolute limit applies. A zlib sample
    // of 104 bytes has 100 packed ones, so it may state at most 103,200.
    const SInt64 expansion = MaxExpansion(subtype);
    if (stated > static_cast<UInt32>(kTweenMaxUncompressedSize) ||
        (expansion > 0 && static_cast<SInt64>(stated) > packed * expansion))
        return kErrBadPublicMovieAtom;
    ComponentInstance codec = nullptr;
    if (VYStatus err = OpenADefaultComponent(kDataDecompressorComponentType, subtype, &codec)) return err;
    Handle out = NewHandle(static_cast<Size>(stated));
    if (!out) {
        CloseComponent(codec);
        return kErrMemFull;
    }
    // The decompressor gets plain pointers into both blocks, so neither may move during the call.
    HLock(*sample);
    HLock(out);
    const VYStatus status = DataCodecDecompress(codec, **sample + 4, static_cast<UInt32>(packed), *out, stated);
    HUnlock(out);
    HUnlock(*sample);
    CloseComponent(codec);
    // The packed handle is replaced even when decompression failed, so the caller still has
    // exactly one handle to dispose of.
    DisposeHandle(*sample);
    *sample = out;
    return status;
}

VYStatus LookAhead(G* g) {
    // 1.
    if (!g->queueing || g->targetCount == 0 || !g->track || !g->movie || !g->timeBase) return kErrNone;
    // 2.
    const VYTimeScale movieScale = GetMovieTimeScale(g->movie);
    const VYTimeScale mediaScale = GetMediaTimeScale(g->media);
    if (movieScale <= 0 || mediaScale <= 0) return kErrNone;
    const SInt64 now = GetTimeBaseTime(g->timeBase, movieScale, nullptr);
    const SInt64 twoSeconds = 2 * SInt64{movieScale};
    const bool forward = g->rate >= 0;
    // With movie scale 600 and now at 3000, forward play covers 3000 to 4200 and backward play
    // 1800 to 3000. A rate of 0 counts as forward. The walk itself runs upward in time in both
    // cases.
    const SInt64 start = forward ? now : std::max<SInt64>(0, now - twoSeconds);
    const SInt64 stop = forward ? now + twoSeconds : now;
    // 3.
    SInt32 index = 0;
    if (GetTrackEditIndex(g->track, start, &index) != kErrNone) {
        // At exactly the end of the track no edit contains the start, so the edit one unit earlier
        // is taken. Any other failure means that there is nothing to queue.
        if (start != GetTrackDuration64(g->track) || start <= 0 ||
            GetTrackEditIndex(g->track, start - 1, &index) != kErrNone)
            return kErrNone;
    }
    const SInt32 edits = GetTrackEditCount(g->track);
    for (; index <= edits; ++index) {
        TrackEditInfo edit{};
        if (VYStatus err = GetTrackEditInfo(g->track, index, &edit)) return err;
        // A media time of -1 marks an empty edit, which has no samples.
        if (edit.mediaTime == -1) continue;
        // 4.
        SInt64 cursor = edit.mediaTime;
        // Only the edit that contains the start is entered part way; later ones are walked from
        // their first media time.
        if (start >= edit.trackStart && start < edit.trackStart + edit.trackDuration) {
            const TimeValue64 m = TrackTimeToMediaTime64(start, g->track);
            if (m >= 0) cursor = m;
        }
        // The minimum of 1 gives an edit with a media duration of 0 one pass, so its single sample
        // is still queued.
        while (cursor >= edit.mediaTime && cursor < edit.mediaTime + std::max<SInt64>(edit.mediaDuration, 1)) {
            // 4.1
            if (Position(edit, cursor, mediaScale, movieScale) > stop) return kErrNone;
            // 4.2
            auto* e = reinterpret_cast<TweenCacheEntry*>(NewPtrClear(static_cast<Size>(sizeof(TweenCacheEntry))));
            if (!e) return MemErrorOr(kErrMemFull);
            e->sample = NewHandle(0);
            if (!e->sample) {
                DisposePtr(reinterpret_cast<Ptr>(e));
                return MemErrorOr(kErrMemFull);
            }
            SInt32 number = 0;
            MediaMediaTimeToSampleNum(g->callsTarget, static_cast<TimeValue>(cursor), &number, nullptr, nullptr);
            e->sampleNumber = number;
            if (VYStatus err = FetchSample(g, static_cast<TimeValue>(cursor), &e->sampleTime, &e->sampleDuration,
                                           &e->sample)) {
                DisposeHandle(e->sample);
                DisposePtr(reinterpret_cast<Ptr>(e));
                return err;
            }
            // Computed from the sample's own time and not from the cursor, so walks that enter one
            // sample at different points get the same movieStart and CachedAt recognises the
            // sample.
            e->movieStart = Clamp32(Position(edit, e->sampleTime, mediaScale, movieScale));
            e->movieEnd = Clamp32(Position(edit, SInt64{e->sampleTime} + e->sampleDuration, mediaScale, movieScale));
            // 4.3
            SInt32 slot = -1;
            // The walk is repeated while the movie plays and meets the same samples again; one
            // that is still cached has been queued already, so the new copy is dropped.
            if (CachedAt(g, e->movieStart) >= 0) {
                DisposeHandle(e->sample);
                DisposePtr(reinterpret_cast<Ptr>(e));
            } else {
                for (SInt32 i = 0; i < g->cacheSize && slot < 0; ++i)
                    if (!g->cache[i]) slot = i;
                if (slot < 0) {
                    // The old size is the first index that growing adds: a full cache of 5 gives
                    // slot 5 and then has 10 slots. It has to be read before GrowCache changes it.
                    slot = g->cacheSize;
                    if (VYStatus err = GrowCache(g)) {
                        DisposeHandle(e->sample);
                        DisposePtr(reinterpret_cast<Ptr>(e));
                        return err;
                    }
                }
                g->cache[slot] = e;
                // 4.4
                for (SInt32 i = 0; i < g->targetCount; ++i) {
                    TweenTarget* t = &Targets(g)[i];
                    if (!t->queueing || !t->slots || slot >= t->slotCount) continue;
                    // The ID must still lead to the same track in the movie before the stored
                    // track is asked anything, so a target removed since it was recorded is
                    // skipped.
                    if (GetMovieTrack(g->movie, t->trackID) != t->track || !GetTrackEnabled(t->track)) continue;
                    auto* r = reinterpret_cast<TweenQueuedTween*>(
                        NewPtrClear(static_cast<Size>(sizeof(TweenQueuedTween))));
                    if (!r) continue;
                    TimeValue s = 0, d = 0;
                    // A sample without this target's tween is no error: the record goes on with a
                    // null tween, and s = d = 0 gives it an empty span at the sample's start.
                    if (MakeTween(t->tweenID, e->sample, e->sampleDuration, &r->tween, &s, &d) != kErrNone) {
                        DisposePtr(reinterpret_cast<Ptr>(r));
                        continue;
                    }
                    r->slot = slot;
                    r->targetIndex = i;
                    r->instance = g;
                    // The tween's span is clipped to the sample. For a sample of 600, offset 400
                    // and duration 300 give 400 to 600, and offset -100 with duration 300 gives 0
                    // to 200. The sum is made in 64 bits so that it cannot overflow.
                    const TimeValue a = std::max<TimeValue>(0, s);
                    const TimeValue b = Clamp32(std::min<SInt64>(e->sampleDuration, SInt64{s} + d));
                    // The count, the slot and the set are all brought up to date before the
                    // receiver is called, because it may complete the tween within that call.
                    // MediaDone ignores a record that is not in the set, and the record would then
                    // never be freed.
                    ++e->referenceCount;
                    t->slots[slot] = r;
                    {
                        Outstanding& o = Records();
                        std::lock_guard<std::mutex> lock(o.lock);
                        o.set.insert(r);
                    }
                    TweenQueueRecord q{r->tween,
                                       e->movieStart,
                                       e->movieEnd,
                                       Clamp32(Position(edit, SInt64{e->sampleTime} + a, mediaScale, movieScale)),
                                       Clamp32(Position(edit, SInt64{e->sampleTime} + b, mediaScale, movieScale)),
                                       a,
                                       b};
                    MediaSourceDataCompletion done{MediaDone, reinterpret_cast<RefConType>(r)};
                    MediaQueueNonPrimarySourceData(t->mediaHandler, t->inputIndex, 0, nullptr, &q,
                                                   static_cast<SInt32>(sizeof q), &done, nullptr, nullptr, 0);
                }
                // 4.5
                if (g->cache[slot] && g->cache[slot]->referenceCount <= 0) FreeEntry(g, slot);
            }
            // 4.6 A cursor that does not move on ends the walk.
            TimeValue next = -1;
            // The rate passed is 1.0 even when the movie plays backwards, since the walk goes
            // upward within its window. A failure or a negative time ends this edit only, and the
            // next one follows.
            if (MediaNextInterestingTime(g->callsTarget, kNextTimeMediaSample, static_cast<TimeValue>(cursor), 0x10000,
                                         &next, nullptr, 0) != kErrNone ||
                next < 0)
                break;
            if (next <= cursor) return kErrNone;
            cursor = next;
        }
    }
    return kErrNone;
}

// Status and flags are ignored: a tween that was used and one that was cancelled are freed alike.
void MediaDone(VYStatus, SInt16, RefConType refCon) {
    auto* r = reinterpret_cast<TweenQueuedTween*>(refCon);
    if (!r || !Take(r)) return;
    Release(r);
}

// The receiver is asked first, and what it hands back is released through MediaDone; the loop then
// takes the rest. Take decides between the two, so no record is released twice.
void FlushQueueingTargets(G* g, bool freeSlots) {
    for (SInt32 i = 0; i < g->targetCount; ++i) {
        TweenTarget* t = &Targets(g)[i];
        if (!t->queueing) continue;
        MediaFlushNonPrimarySourceData(t->mediaHandler, t->inputIndex);
        // The target records lie in a relocatable handle, and the call out may have moved it.
        t = &Targets(g)[i];
        // What the receiver did not hand back is freed here.
        for (SInt32 s = 0; t->slots && s < t->slotCount; ++s)
            if (TweenQueuedTween* r = t->slots[s]; r && Take(r)) Release(r);
        // Without freeSlots the target stays ready for new tweens, as after a jump in time. With
        // it, queueing is switched off too, so LookAhead passes the target by.
        if (freeSlots) {
            DisposePtr(reinterpret_cast<Ptr>(t->slots));
            t->slots = nullptr;
            t->slotCount = 0;
            t->queueing = false;
        }
    }
}

// Entries go whatever their reference count, so the queueing targets have to be flushed first. The
// size of 0 makes Release skip the cache from then on.
void FreeCache(G* g) {
    for (SInt32 i = 0; i < g->cacheSize; ++i) FreeEntry(g, i);
    DisposePtr(reinterpret_cast<Ptr>(g->cache));
    g->cache = nullptr;
    g->cacheSize = 0;
}

}  // namespace tween
