// The music media handler's playing side: tunes loaded piece by piece along the track's edit pieces
// into a small cache (reversed when the movie plays backwards), queued on every tune player (the real
// tune on the piece's own player, silence of the same length on the others), and the table of tune
// handles whose use counts the players' completion callbacks lower on their own thread.
#include <algorithm>
#include <cstring>

#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/status.h"
#include "host/interfaces/noteallocator_glue.h"
#include "host/interfaces/tuneplayer_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_playback.h"
#include "music/common/event_walker.h"
#include "music/common/music_events.h"
#include "music/mediahandler/music_media.h"

namespace musicmedia {

using namespace music;

namespace {

// Grabs the table's mutex for the life of the object and gives it back on every way out of the
// scope. MyTuneCallback takes the same mutex on the players' thread, so whatever reads or changes
// g->table does so under one of these. No holder here calls another function that takes the lock.
struct HoldLock {
    explicit HoldLock(G* g) : lock(g->lock) { VYMLGrabMutex(lock); }
    ~HoldLock() { VYMLReturnMutex(lock); }
    VYMLMutex lock;
};

TimeValue Now(G* g) { return g->movie ? GetMovieTime(g->movie, nullptr) : 0; }

// The direction is part of the match: a forward tune is not found while playing backwards, so the
// caller loads the sample again and reverses it.
CachedSample* CachedAt(G* g, int32_t sampleTime, bool reverse) {
    for (CachedSample& c : g->cache)
        if (c.tune && c.sampleTime == sampleTime && (c.reversed != 0) == reverse) return &c;
    return nullptr;
}

void AppendWord(std::vector<uint8_t>& out, uint32_t w) {
    const size_t at = out.size();
    out.resize(at + 4);
    PutTuneWord(out.data() + at, w);
}

// Rests of a gap; a gap too long for one rest word takes several.
void AppendRests(std::vector<uint8_t>& out, int64_t gap) {
    // A gap of 0x1000005 becomes a rest of 0xFFFFFF and a rest of 6. A gap of zero or less writes
    // nothing.
    while (gap > 0) {
        const int64_t d = std::min<int64_t>(gap, 0xFFFFFF);
        AppendWord(out, static_cast<uint32_t>(d));
        gap -= d;
    }
}

}  // namespace

// Gives h a row in the table with no uses yet, taking the first free row before growing the table.
// A handle needs its row before it is queued, or QueueWhatever has no use count to raise for it.
void EnterHandle(G* g, Handle h) {
    if (!h) return;
    HoldLock hold(g);
    for (TableEntry& e : g->table)
        if (!e.handle) {
            e = TableEntry{h, 0, 0, 0};
            return;
        }
    g->table.push_back(TableEntry{h, 0, 0, 0});
}

// Gives up the cache's claim on a tune. With no queued use left the block is freed at once;
// otherwise the row is only marked, because a player may still read the tune, and ReleasePending
// frees it after the callbacks have brought the count down.
void ReleaseHandle(G* g, Handle h) {
    if (!h) return;
    HoldLock hold(g);
    for (TableEntry& e : g->table) {
        if (e.handle != h) continue;
        if (e.useCount <= 0) {
            DisposeHandle(h);
            e = TableEntry{};
        } else {
            e.releasePending = 1;
        }
        return;
    }
    // A handle that has no row was never counted as queued, so it can go directly.
    DisposeHandle(h);
}

// Frees marked tunes whose last use has ended. The completion callback only lowers counts, so the
// disposing is left to this call, which Idle makes before anything else.
void ReleasePending(G* g) {
    HoldLock hold(g);
    for (TableEntry& e : g->table)
        if (e.handle && e.releasePending && e.useCount <= 0) {
            DisposeHandle(e.handle);
            e = TableEntry{};
        }
}

// Finds the row by the tune's address, which QueueWhatever stored in queuedAt, and takes off one
// use for each call. A status without a tune address changes nothing, and neither does a call that
// comes after StopPlaying has zeroed the counts, as only rows with a count above zero match.
void MyTuneCallback(const TuneStatus* status, RefConType refCon) {
    G* g = reinterpret_cast<G*>(refCon);
    if (!status || !g) return;
    const uintptr_t tune = StoredPointer(status->bytes, kTSTune);
    if (!tune) return;
    HoldLock hold(g);
    for (TableEntry& e : g->table)
        if (e.handle && e.useCount > 0 && e.queuedAt == tune) {
            --e.useCount;
            return;
        }
}

// Empties and halts every player, then forgets all queued uses. The returned status is the one of
// the last player's TuneUnroll.
VYStatus StopPlaying(G* g) {
    VYStatus result = kErrNone;
    if (g->playing) {
        for (TuneSlot& slot : g->slots) {
            if (!slot.player) continue;
            TuneFlush(slot.player);
            TuneStop(slot.player, 0);
            result = TuneUnroll(slot.player);
        }
        g->playing = 0;
        // The players are flushed and stopped before the counts are zeroed: a count of zero lets
        // ReleasePending free the block. The lock is taken only now, so it is not held during the
        // calls into the players.
        HoldLock hold(g);
        for (TableEntry& e : g->table)
            e.useCount = 0;
    }
    // This runs even when nothing was playing. Without it the next start would skip pieces still
    // marked as queued.
    if (g->pieces && g->pieces->pieces)
        for (int32_t i = 0; i < g->pieces->count; ++i)
            g->pieces->pieces[i].queued = 0;
    return result;
}

// Brings the players in line with g->rate: zero stops them, anything else queues what is due. Only
// errors from building the pieces or from CleanTheHeader are returned.
VYStatus PlayIfNecessary(G* g) {
    if (g->rate == 0) {
        StopPlaying(g);
        return kErrNone;
    }
    if (g->piecesDirty) {
        if (VYStatus err = BuildEditPieces(g->pieces)) return err;
        // Cleared only after a successful build, so a failed one is tried again on the next call.
        g->piecesDirty = 0;
    }
    const VYStatus err = CleanTheHeader(g);
    if (err == kErrNone) QueueWhatever(g, Now(g));
    return err;
}

// Replaces the forward tune in a cache slot by one that plays it backwards. The events are
// collected by walking from the end, sorted by their new start times and written out with fresh
// rests between them. On failure the slot keeps its forward tune, which the caller must release.
VYStatus ReverseTune(G* g, int32_t cacheSlot) {
    CachedSample& c = g->cache[cacheSlot];
    const Size n = GetHandleSize(c.tune);
    Handle reversed = NewHandle(2 * n);
    if (!reversed) return MemErrorOr(kErrMemFull);
    // Entered at once so that ReleaseHandle can be used on the failure path and later by the
    // cache.
    EnterHandle(g, reversed);
    struct Entry {
        int64_t time;
        size_t offset;
        int32_t length;
        int32_t type;
        int32_t subtype;
    };
    std::vector<Entry> events;
    events.reserve(static_cast<size_t>(n / 4));
    const uint8_t* start = reinterpret_cast<const uint8_t*>(*c.tune);
    MusicEventWalker w;
    // The walk starts before the end marker, which would end it at once.
    Size words = n & ~Size{3};
    if (words >= 4 && TuneWord(start + words - 4) == kEndMarker) words -= 4;
    MEWStartWalking(&w, start + words, start);
    // Time counted back from the tune's end; only rests move it.
    int64_t t = 0;
    for (;;) {
        MEWWalk(&w);
        if (w.type < 0) break;
        if (w.type == kEventRest) {
            t += w.duration;
            continue;
        }
        if (w.type == kEventMarker && w.subtype == 0) continue;
        if (w.type == kEventGeneral && w.subtype == kGeneralStateFragment) continue;
        const int64_t duration = w.kind == kEventNote ? w.duration : 0;
        // Backwards, a note starts where it used to end. With 100 units of rests after it and a
        // duration of 30, it is met at t = 100 and placed at 70, so it ends at 100. A note that
        // rang past the tune's end would get a negative start and is put at 0.
        events.push_back(Entry{std::max<int64_t>(t - duration, 0), static_cast<size_t>(w.position - start), w.length,
                               w.type, w.subtype});
    }
    // Moving notes ahead by their durations breaks the walk's time order, so the events are sorted
    // again. The sort is stable: events at one time stay in the order the backward walk met them.
    std::stable_sort(events.begin(), events.end(), [](const Entry& a, const Entry& b) { return a.time < b.time; });
    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(2 * n));
    int64_t last = 0;
    for (const Entry& e : events) {
        if (e.time != last) {
            AppendRests(out, e.time - last);
            last = e.time;
        }
        const uint8_t* at = start + e.offset;
        // A part change has to be undone when time runs backwards, so its two parts trade places.
        // A change from part 5 to part 7 comes out with first word 0xF0070003 and 5 in the second
        // word.
        if (e.type == kEventGeneral && e.subtype == kGeneralPartChange && e.length == 3) {
            const uint32_t first = TuneWord(at);
            const uint32_t to = TuneWord(at + 4);
            AppendWord(out, 0xF0000003u | (to & 0xFFF) << 16);
            AppendWord(out, (first >> 16) & 0xFFF);
            AppendWord(out, 0xC0090003u);
            continue;
        }
        for (int32_t i = 0; i < e.length; ++i)
            AppendWord(out, TuneWord(at + 4 * i));
    }
    // Fills up to t, so the rests add up to the same length as in the forward tune.
    // QueueWhatever's reversed start and stop times depend on that.
    if (t > last) AppendRests(out, t - last);
    AppendWord(out, kEndMarker);
    // The block was allocated at twice the source size as a first guess; here it takes the exact
    // size of the output, before the copy.
    if (VYStatus err = VYSetHandleSize(reversed, static_cast<Size>(out.size()))) {
        ReleaseHandle(g, reversed);
        return err;
    }
    std::memcpy(*reversed, out.data(), out.size());
    ReleaseHandle(g, c.tune);
    c.tune = reversed;
    c.reversed = 1;
    return kErrNone;
}

// Makes a loaded sample a whole number of words that ends in the end marker. A sample of 10 bytes
// is cut to 8 and, if its last word is not the marker, grown to 12; an empty sample becomes the
// marker alone.
VYStatus FinishLoadedTune(Handle h) {
    Size bytes = GetHandleSize(h);
    if (bytes % 4) {
        bytes &= ~Size{3};
        if (VYStatus err = VYSetHandleSize(h, bytes)) return err;
    }
    if (bytes < 4 || TuneWord(reinterpret_cast<uint8_t*>(*h) + bytes - 4) != kEndMarker) {
        if (VYStatus err = VYSetHandleSize(h, bytes + 4)) return err;
        PutTuneWord(reinterpret_cast<uint8_t*>(*h) + bytes, kEndMarker);
    }
    return kErrNone;
}

// Queues the pieces between now and the look-ahead time, in play order. It first works out which
// samples they need, then drops cached tunes that are not among them, loads the missing ones, and
// only then queues.
VYStatus QueueWhatever(G* g, TimeValue now) {
    const bool reverse = g->rate < 0;
    if (!g->pieces) return kErrNone;
    if (g->piecesDirty) {
        if (VYStatus err = BuildEditPieces(g->pieces)) return err;
        g->piecesDirty = 0;
    }
    EditPieceList* list = g->pieces;
    if (!list->pieces || list->count <= 0 || g->slots.empty() || !g->slots[0].player) return kErrNone;

    TuneStatus status{};
    // The first player speaks for all of them: each piece goes onto every player with the same
    // length, so their queues fill alike.
    TuneGetStatus(g->slots[0].player, &status);
    const int16_t spots = static_cast<int16_t>(LoadBE16(status.bytes + kTSQueueSpots));
    const int16_t queued = static_cast<int16_t>(LoadBE16(status.bytes + kTSQueueCount));
    const int32_t queueTime = StoredWord(status.bytes, kTSQueueTime);
    if (spots <= 0) return kErrNone;
    // Enough is queued already when more than one entry waits and the queued time covers the
    // look-ahead. The look-ahead is signed, negative for backward play, hence the absolute value.
    if (queued > 1 && std::abs(g->lookAhead) <= queueTime) return kErrNone;

    const int64_t horizon = int64_t{now} + g->lookAhead;
    const int32_t first = FindEditPieceIndex(list, now);
    if (first < 0) return kErrNone;
    auto shortOf = [&](int64_t position) { return reverse ? horizon < position : horizon > position; };
    const int32_t step = reverse ? -1 : 1;

    // The samples the coming pieces want.
    std::vector<int32_t> wanted;
    {
        // Follows the same pieces the queueing loop below will follow, starting from now and
        // moving to each piece's far edge in the play direction.
        int64_t position = now;
        int32_t withSamples = 0;
        for (int32_t i = first; i >= 0 && i < list->count && shortOf(position) && withSamples < kMostWantedSamples;
             i += step) {
            EditPiece& p = list->pieces[i];
            if (p.sampleTime >= 0) {
                // Counts pieces, not distinct samples: two pieces sharing one sample use up two of
                // the limit but add one entry to wanted.
                ++withSamples;
                auto it = std::find(wanted.begin(), wanted.end(), p.sampleTime);
                if (it == wanted.end()) {
                    wanted.push_back(p.sampleTime);
                    it = wanted.end() - 1;
                }
                // This is the index in wanted, not the slot in g->cache.
                p.sampleSlot = static_cast<int16_t>(it - wanted.begin());
            }
            position = reverse ? p.movieStart : int64_t{p.movieStart} + p.movieDuration;
        }
    }
    // Cached tunes no longer wanted go.
    for (CachedSample& c : g->cache) {
        if (!c.tune) continue;
        // A tune loaded for the other direction goes too, even if its sample is wanted. The cache
        // slot is free again at once, although the block may live on in the table until the
        // players finish with it.
        if (std::find(wanted.begin(), wanted.end(), c.sampleTime) == wanted.end() || (c.reversed != 0) != reverse) {
            ReleaseHandle(g, c.tune);
            c = CachedSample{};
        }
    }
    // Wanted tunes not yet cached are loaded.
    for (int32_t time : wanted) {
        if (CachedAt(g, time, reverse)) continue;
        int32_t slot = -1;
        for (int32_t i = 0; i < kSampleCacheSlots; ++i)
            if (!g->cache[i].tune) {
                slot = i;
                break;
            }
        if (slot < 0) continue;
        Handle h = NewHandle(0);
        if (!h) return MemErrorOr(kErrMemFull);
        EnterHandle(g, h);
        CachedSample& c = g->cache[slot];
        c = CachedSample{time, h, static_cast<uint8_t>(reverse ? 1 : 0)};
        SInt32 size = 0;
        VYStatus err = GetMediaSample(g->media, h, 0, &size, time, nullptr, nullptr, nullptr, nullptr, 1, nullptr,
                                      nullptr);
        if (!err) err = FinishLoadedTune(h);
        if (err) {
            ReleaseHandle(g, h);
            c.tune = nullptr;
            return err;
        }
        if (reverse) {
            // The slot holds a forward tune until ReverseTune has succeeded and sets the flag
            // itself.
            c.reversed = 0;
            if (VYStatus rerr = ReverseTune(g, slot)) {
                ReleaseHandle(g, c.tune);
                c = CachedSample{};
                return rerr;
            }
        }
        // The players are given the tune's raw address and the callback finds the row by that
        // address, so the block must not move while it is queued.
        HLockHi(c.tune);
    }

    // The pieces are queued.
    // Flags 0x21 (start now, run the state fragment) only for the piece play starts with: a later step's
    // first piece joins the queue behind what plays, which starting it now would cut off.
    int64_t position = now;
    bool firstOfStep = !g->playing;
    // Counts every piece, with or without a sample, so this loop cannot get further than the one
    // that gathered wanted.
    int32_t seen = 0;
    for (int32_t i = first; i >= 0 && i < list->count && shortOf(position) && seen < kMostWantedSamples;
         i += step, ++seen) {
        EditPiece& p = list->pieces[i];
        const int64_t pieceStart = p.movieStart;
        const int64_t pieceEnd = int64_t{p.movieStart} + p.movieDuration;
        const int64_t at = position;
        // Moved on before the skip below, so a piece that follows an already queued one starts at
        // its own edge and not at now.
        position = reverse ? pieceStart : pieceEnd;
        if (p.queued || p.movieDuration <= 0) continue;
        g->playing = 1;
        const UInt32 flags = (firstOfStep ? kQueueFlagsFirstPiece : 0) | static_cast<UInt32>(p.flags);
        firstOfStep = false;
        const int32_t span = p.mediaEnd - p.mediaStart;
        const Fixed factor =
            FixDiv(FixMulDiv(g->mediaTimeScale, span, std::max<VYTimeScale>(1, g->movieTimeScale)), p.movieDuration);
        const int32_t elapsed = FixMul(static_cast<Fixed>(at - pieceStart), factor);
        const int32_t remaining = FixMul(static_cast<Fixed>(pieceEnd - at), factor);
        const uint8_t* tune = nullptr;
        UInt32 tuneSize = 0;
        Handle tuneHandle = nullptr;
        int32_t start = 0, stop = 0;
        if (p.sampleTime < 0) {
            // Backwards, what is left to play is the part before the current position; forwards,
            // it is the part after it.
            stop = reverse ? elapsed : span - elapsed;
        } else {
            if (reverse) {
                // Positions in a reversed tune count from the sample's end. For a sample at 0 of
                // length 1000 and a piece using media 200 to 600, the reversed stretch is 400 to
                // 800; remaining moves the start further in when play begins inside the piece.
                start = p.sampleTime + p.sampleDuration - p.mediaEnd + remaining;
                stop = p.sampleTime + p.sampleDuration - p.mediaStart;
            } else {
                // The piece's own end: past it the next piece plays, and the other players' silence
                // must be the piece's length for the next pieces to line up.
                start = p.mediaStart - p.sampleTime + elapsed;
                stop = p.mediaEnd - p.sampleTime;
            }
            if (CachedSample* c = CachedAt(g, p.sampleTime, reverse)) {
                tuneHandle = c->tune;
                tune = reinterpret_cast<const uint8_t*>(*c->tune);
                tuneSize = static_cast<UInt32>(GetHandleSize(c->tune));
            }
        }
        const Fixed rate = reverse ? -p.rate : p.rate;
        for (size_t k = 0; k < g->slots.size(); ++k) {
            TuneSlot& slot = g->slots[k];
            if (!slot.player) continue;
            // Description indexes start at 1 and players at 0. Without a cached tune each player,
            // this one included, gets silence.
            if (static_cast<int32_t>(k + 1) == p.descriptionIndex && tune) {
                {
                    // The use is counted before the tune is queued, because the completion
                    // callback may run on its own thread before the queue call is back. The block
                    // ends the lock before the player is called.
                    HoldLock hold(g);
                    for (TableEntry& e : g->table)
                        if (e.handle == tuneHandle) {
                            e.queuedAt = reinterpret_cast<uintptr_t>(tune);
                            ++e.useCount;
                        }
                }
                TuneQueueWithSize(slot.player, tune, tuneSize, rate, start, stop, flags, MyTuneCallback,
                                  reinterpret_cast<RefConType>(g));
            } else {
                TuneQueueWithSize(slot.player, nullptr, 0, rate, 0, stop - start, flags, MyTuneCallback,
                                  reinterpret_cast<RefConType>(g));
            }
        }
        p.queued = 1;
    }
    return kErrNone;
}

// The periodic call: frees finished tunes, starts or stops play, tops up the queues and gives each
// player its time. A negative result ends the call early; the players are still given time when
// the rate is zero.
VYStatus Idle(G* g, TimeValue, SInt32, SInt32*, const TimeRecord*) {
    ReleasePending(g);
    const VYStatus result = PlayIfNecessary(g);
    if (result < 0) return result;
    if (g->rate != 0) {
        QueueWhatever(g, Now(g));
        if (!g->slots.empty() && g->slots[0].player) {
            ComponentInstance na = nullptr;
            SInt32 seed = 0;
            if (TuneGetNoteAllocator(g->slots[0].player, &na) == kErrNone && na) {
                // Called with index 0 only to obtain the seed. A seed that differs from the stored
                // one makes all the players preroll again.
                NAGetIndNoteChannel(na, 0, nullptr, &seed);
                if (seed != g->channelSeed) {
                    g->channelSeed = seed;
                    for (TuneSlot& slot : g->slots)
                        if (slot.player) TunePreroll(slot.player);
                }
            }
        }
    }
    for (TuneSlot& slot : g->slots)
        if (slot.player) TuneTask(slot.player);
    return result;
}

}  // namespace musicmedia
