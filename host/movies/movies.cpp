/*
 * Keeps the toolbox's movies, tracks, media and user data and answers the calls that build, edit,
 * query, play and dispose them. Calls look their object up in a process-wide table of live
 * objects, which also sets the movie error, and then work on the record. Track time runs through
 * an edit list that maps it to media time; the editing calls keep durations, cached edit starts
 * and change seeds in step with it. Sample questions go to the media's handler component, which is
 * opened, given its stored 'minf' atom and sent a movie-complete record before it is told of
 * changes. Pictures go to a port or to a visual context, and the task call drives the handlers
 * from the back layer to the front.
 */
#include "host/movies/movies.h"
#include "host/movies/media_queries.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <set>

#include "host/atoms/atoms.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/fourcc.h"
#include "host/core/sharded_table.h"
#include "host/core/status.h"
#include "host/interfaces/generic_glue.h"
#include "host/interfaces/media_glue.h"
#include "host/memory/memory.h"
#include "host/movies/default_movie_properties.h"
#include "host/movies/movie_import.h"
#include "host/movies/movie_visual_context.h"
#include "host/movies/movie_visual_graph.h"
#include "host/movies/movies_entry.h"
#include "host/movies/movie_control.h"
#include "host/movies/movie_editing.h"
#include "host/movies/movie_progress.h"
#include "host/movies/movie_metadata.h"
#include "host/movies/movies_internal.h"
#include "host/movies/track_display.h"
#include "host/visual/visual_context.h"

namespace {

// Live objects, so that a disposed or foreign reference is refused instead of followed.
// Tracks and media are owned by their movie and listed while it lives. Each live object also
// has a 32-bit token (for records that keep the 32-bit layout), never reused while the
// counter has not wrapped, and checked against the object's kind when turned back.
//
// Every call on an object checks it here, from whichever thread makes the call, so the
// objects and the tokens are each kept in a table split into shards by key, each shard
// under its own lock: threads checking different objects seldom meet, and a check is one
// lookup that takes no lock. Adding and removing hold the object's shard and then its token's
// shard, always in that order.
enum class ObjectKind : uint8_t { kOther, kMovie, kTrack, kMedia, kTimeBase };
// What the object table keeps under an object's address. The token is 0 for objects listed without
// a kind, such as user data.
struct LiveEntry {
    ObjectKind kind;
    UInt32 token;
};
// The reverse entry, kept under the token. The kind is repeated here so that a track's token
// handed in as a movie's finds nothing.
struct TokenEntry {
    const void* object;
    ObjectKind kind;
};
// Two tables that mirror each other: address to token, and token to address. add and remove change
// both while holding the object's shard, so the two stay in agreement for that object even when
// several threads list and unlist at once.
class LiveSet {
  public:
    void add(const void* p, ObjectKind kind = ObjectKind::kOther) {
        if (!p) return;
        objects_.WithShard(keyOf(p), [&](ObjectTable::Map& shard) {
            UInt32 token = 0;
            if (kind != ObjectKind::kOther) {
                // Token 0 means none, so it is skipped. A number still held by a live object makes
                // the insertion fail and the next one is tried. Both cases come up once the 32-bit
                // counter has wrapped.
                do {
                    token = nextToken_.fetch_add(1, std::memory_order_relaxed);
                } while (token == 0 || !tokens_.Insert(token, TokenEntry{p, kind}));
            }
            // An address that was listed before loses its old token here. Otherwise that token
            // would go on leading to the address as if it still named the earlier object.
            LiveEntry old{};
            if (shard.Erase(keyOf(p), &old) && old.token) tokens_.Erase(old.token);  // listed again
            shard.Insert(keyOf(p), LiveEntry{kind, token});
        });
    }
    // Takes out the object's entry and then its token, so that a later check by either fails. An
    // address that is not listed is ignored.
    void remove(const void* p) {
        objects_.WithShard(keyOf(p), [&](ObjectTable::Map& shard) {
            LiveEntry entry{};
            if (shard.Erase(keyOf(p), &entry) && entry.token) tokens_.Erase(entry.token);
        });
    }
    bool has(const void* p) { return p && objects_.Contains(keyOf(p)); }
    UInt32 tokenOf(const void* p) {
        LiveEntry entry{};
        return objects_.Find(keyOf(p), &entry) ? entry.token : 0;
    }
    // The object's token when it is live and of this kind, else 0.
    UInt32 tokenOf(const void* p, ObjectKind kind) {
        LiveEntry entry{};
        return objects_.Find(keyOf(p), &entry) && entry.kind == kind ? entry.token : 0;
    }
    // An unknown token and a token of another kind both give null, so a caller needs one test to
    // learn that the object is gone.
    const void* fromToken(UInt32 token, ObjectKind kind) {
        TokenEntry entry{};
        return tokens_.Find(token, &entry) && entry.kind == kind ? entry.object : nullptr;
    }
    // The tokens of every live object of a kind, in the order they were made (until the
    // counter wraps).
    std::vector<UInt32> tokensOf(ObjectKind kind) {
        // The visit follows the shards, not the order of creation. Sorting restores that order
        // because tokens count up.
        std::vector<UInt32> out;
        objects_.ForEach([&](uint64_t, const LiveEntry& e) {
            if (e.kind == kind) out.push_back(e.token);
        });
        std::sort(out.begin(), out.end());
        return out;
    }

  private:
    static uint64_t keyOf(const void* p) { return reinterpret_cast<uintptr_t>(p); }
    // Each record its own run, so the video and sound threads checking their own track and
    // media seldom share a shard; tokens are made in runs.
    using ObjectTable = ShardedKeyTable<LiveEntry, 6>;
    using TokenTable = ShardedKeyTable<TokenEntry, 4>;
    ObjectTable objects_;
    TokenTable tokens_;
    // Starts at 1 since 0 stands for no token. Relaxed order is enough: the counter just has to
    // hand out distinct numbers, and the tables do their own locking.
    std::atomic<UInt32> nextToken_{1};
};
LiveSet& live() {
    static LiveSet* set = new LiveSet;  // never destroyed: objects may outlive static teardown
    return *set;
}

inline void setErr(VYStatus err) {
    SetMoviesError(err);
}

// A live object of the toolbox, or null with `refusal` as the movie error.
template <typename T>
T* checkLive(T* object, VYStatus refusal) {
    // Success clears the movie error as well, so a getter's 0 can be told apart from a refusal by
    // reading the error afterwards. The pointer is used as a key and is not followed here.
    if (!live().has(object)) {
        setErr(refusal);
        return nullptr;
    }
    setErr(kErrNone);
    return object;
}
MovieRecord* checkMovie(Movie m) {
    return checkLive(m, kErrInvalidMovie);
}
TrackRecord* checkTrack(Track t) {
    return checkLive(t, kErrInvalidTrack);
}
MediaRecord* checkMedia(Media m) {
    return checkLive(m, kErrInvalidMedia);
}
UserDataRecord* checkUserData(UserData ud) {
    return checkLive(ud, kErrParam);
}

TimeValue to32(TimeValue64 v) {
    // A time past 32 bits comes back as the nearest limit with an error set: 3,000,000,000 becomes
    // 2,147,483,647. The object check has cleared the error before this runs, so the one set here
    // is what the client reads.
    if (v > std::numeric_limits<TimeValue>::max() || v < std::numeric_limits<TimeValue>::min()) {
        setErr(kErrValueTooLargeFor32);
        return v > 0 ? std::numeric_limits<TimeValue>::max() : std::numeric_limits<TimeValue>::min();
    }
    return static_cast<TimeValue>(v);
}

// floor(a * b / c) for c > 0, without overflow in the product.
int64_t mulDivFloor(int64_t a, int64_t b, int64_t c) {
    // C++ division drops the fraction towards zero, so a negative quotient with a remainder is
    // lowered by one: -7 * 1 / 2 divides to -3 and becomes -4. Results beyond 64 bits stop at the
    // limits.
    __int128 p = static_cast<__int128>(a) * b;
    __int128 q = p / c;
    if ((p % c != 0) && ((p < 0) != (c < 0))) --q;
    if (q > std::numeric_limits<int64_t>::max()) return std::numeric_limits<int64_t>::max();
    if (q < std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(q);
}

VYTimeScale mediaScaleOf(const TrackRecord* t) {
    return t->media ? t->media->timeScale : 0;
}

// The edits a track plays: its list, or the one implicit edit of a track read without one.
size_t editCount(const TrackRecord* t) {
    // A track read without a list counts as one edit while it has a duration and a media, and as
    // none otherwise. Loops over editCount and editAt therefore need no case of their own for such
    // a track.
    if (t->hasEditList) return t->edits.size();
    return (t->duration > 0 && t->media) ? 1 : 0;
}
EditRecord editAt(const TrackRecord* t, size_t i) {
    // The implicit edit covers the whole track duration from media time 0 at rate 0x10000, which
    // is 1.0 in 16.16 fixed point. The index is not looked at in that case, so callers must stay
    // below editCount.
    if (t->hasEditList) return t->edits[i];
    return EditRecord{t->duration, 0, 0x10000};
}

// Running sums of the edits' durations, built on first use and kept until editStartsValid is
// cleared: durations 100, 50 and 30 give the starts 0, 100 and 150. Code that changes durations
// must clear the flag or keep the vector in step itself, as InsertMediaIntoTrack does. The result
// refers to the track's own vector and changes with it.
const std::vector<TimeValue64>& editStarts(TrackRecord* t) {
    if (!t->editStartsValid) {
        size_t n = editCount(t);
        t->editStarts.resize(n);
        TimeValue64 start = 0;  // the reader and the editors keep the sum within 63 bits
        for (size_t i = 0; i < n; ++i) {
            t->editStarts[i] = start;
            start += editAt(t, i).duration;
        }
        t->editStartsValid = true;
    }
    return t->editStarts;
}

// The edit (0-based) that contains track time `time`, or -1.
ptrdiff_t findEdit(TrackRecord* t, TimeValue64 time) {
    const std::vector<TimeValue64>& starts = editStarts(t);
    // The last start at or before the time lies one step before the first start after it. With
    // starts 0 and 100 and durations 100 and 50, time 120 lands in edit 1 and time 150 in none,
    // since an edit's end is not part of it.
    auto after = std::upper_bound(starts.begin(), starts.end(), time);
    // Reached for a time before the first start, and for a track without edits.
    if (after == starts.begin()) return -1;
    size_t i = static_cast<size_t>(after - starts.begin()) - 1;
    // Edits lie end to end, so only the last one starting at or before the time can hold it.
    if (time - starts[i] >= editAt(t, i).duration) return -1;
    return static_cast<ptrdiff_t>(i);
}

// Media time at an offset into an edit: mediaTime + offset (movie scale) at the edit's rate.
// Times from a file can be anything up to 63 bits; results past that saturate.
TimeValue64 saturate64(__int128 v) {
    // The input is wider than the result, so the comparison happens before the narrowing and a
    // far-off time becomes the limit instead of wrapping to a small or negative one.
    if (v > std::numeric_limits<int64_t>::max()) return std::numeric_limits<int64_t>::max();
    if (v < std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::min();
    return static_cast<TimeValue64>(v);
}

TimeValue64 mediaTimeInEdit(const EditRecord& e, TimeValue64 offset, VYTimeScale movieScale,
                            VYTimeScale mediaScale) {
    // Without usable scales the division below has no meaning, so the edit's own media time is the
    // answer. mediaScaleOf gives 0 for a track without media.
    if (movieScale <= 0 || mediaScale <= 0) return e.mediaTime;
    // An edit at media time 1000 with offset 300, movie scale 600 and media scale 30000 steps 300
    // * 30000 / 600 = 15000 and gives 16000. At rate 0x8000, one half, the step is 7500 and the
    // answer 8500. A negative step with a remainder is rounded down, as in mulDivFloor.
    __int128 num = static_cast<__int128>(offset) * mediaScale * e.rate;
    __int128 den = static_cast<__int128>(movieScale) * 0x10000;
    __int128 q = num / den;
    if (num % den != 0 && num < 0) --q;
    return saturate64(e.mediaTime + q);
}

// Lists the record without a kind: it can be checked by address but has no token.
UserDataRecord* newUserData(UserDataRecord* ud) {
    live().add(ud);
    return ud;
}

void forgetMedia(MediaRecord* m) {
    if (!m) return;
    // The handler may still ask about its media while it closes.
    CloseComponent(m->handler);
    m->handler = nullptr;
    VYForgetMediaDisplay(m);
    // This manager is a child of the movie's. It goes here, with its media, ahead of the parent
    // that DisposeMovie disposes after all tracks.
    VYIdleManagerDispose(m->idleManager);
    m->idleManager = nullptr;
    // The user data sits inside the media record, so its address must leave the live table before
    // the record is freed. A reference a client has kept is then refused.
    live().remove(&m->userData);
    live().remove(m);
    DisposeHandle(m->initialDataRef);
    m->initialDataRef = nullptr;
}

void forgetTrack(TrackRecord* t) {
    // Unlists the track and its media but frees neither record; callers erase or delete them
    // afterwards. The media goes first, while its track can still be looked up.
    forgetMedia(t->media.get());
    VYForgetTrackDisplay(t);
    live().remove(&t->userData);
    live().remove(t);
}

VYStatus copyHandle(Handle src, Handle* dst) {
    *dst = nullptr;
    // A null source is an error here. Callers for whom a missing reference is fine test for null
    // before the call.
    if (!src) return kErrNilHandle;
    Handle copy = nullptr;
    VYStatus err = VYrHandToHand(src, &copy);
    if (err) return err;
    *dst = copy;
    return kErrNone;
}

// ---- Media handlers (helpers) ----

bool isBadSelector(VYStatus r) {
    // A component answers this for a call it does not implement. The helpers take it as a sign to
    // go on without the call or to try another way, and report other errors.
    return r == kErrBadComponentSelector;
}

// Opens the component for the media's type, initialises it and links its idle requests to the
// movie. The handler is stored in the record before its initialisation runs, so after a failure it
// is still there for forgetMedia to close.
VYStatus openMediaHandler(MediaRecord* m, Handle dataRef, OSType dataRefType) {
    Component c = VYFindMediaHandlerComponent(m->mediaType);
    if (!c) return kErrNone;  // the media does without
    ComponentInstance ci = nullptr;
    if (VYStatus err = OpenAComponent(c, &ci)) return err;
    m->handler = ci;
    if (VYStatus err = StatusOf(MediaHandlerInit(ci, m, dataRef, dataRefType))) return err;
    // The handler's idle requests reach the movie through a child of the movie's manager.
    MovieRecord* movie = m->track ? m->track->movie : nullptr;
    if (movie && movie->idleManager && VYIdleManagerOpen(movie->idleManager, &m->idleManager) == kErrNone) {
        // A handler that does not implement this call works on without the manager. The manager
        // stays with the media and is disposed with it.
        VYStatus r = MediaSetIdleManager(ci, m->idleManager);
        if (r && !isBadSelector(r)) return static_cast<VYStatus>(r);
    }
    return kErrNone;
}

// Hands the handler the media information atom read from the file (the reader stands at its
// header). A handler that does not read it keeps no sample table, which is its own business.
VYStatus giveMediaInfo(MediaRecord* m) {
    // A media built by a client has no stored atom yet, and a media may have no handler. In both
    // cases there is nothing to pass on, which is a success.
    if (!m->handler || m->mediaInfo.empty()) return kErrNone;
    MemoryAtomSource source(m->mediaInfo.data(), m->mediaInfo.size());
    AtomReader reader(source);
    VYStatus r = MediaGetMediaInfoAtom(m->handler, &reader);
    return isBadSelector(r) ? kErrNone : static_cast<VYStatus>(r);
}

VYStatus sendMovieComplete(MediaRecord* m) {
    // Each media gets the record once. The flag is set before the call, so a handler that calls
    // back while taking the record already counts as complete in notifiable. When the record
    // cannot be built the flag stays clear and a later call tries again.
    if (!m->handler || m->movieCompleteSent) return kErrNone;
    UInt8 record[kMovieCompleteRecordSize];
    if (VYStatus err = VYBuildMovieCompleteRecord(m, record)) return err;
    m->movieCompleteSent = true;
    VYStatus r = MediaGetMovieComplete(m->handler, record);
    return isBadSelector(r) ? kErrNone : static_cast<VYStatus>(r);
}

// The handler of a complete media, to be told of a change; null otherwise. Handlers that do
// not answer a notification simply ignore it.
// The matrix a media handler draws with: the track's matrix followed by the movie's.
// The matrix a track's media handler draws through: the media's own (what a modifier track gave
// it, MediaGetMediaMatrix), then the track's, then the movie's.
MatrixRecord handlerMatrix(const TrackRecord* t) {
    // ConcatMatrix puts its first matrix in front of the product so far, so the calls run from the
    // last step back to the first: movie, then track, then media. A point moved by 5 in the media,
    // by 10 in the track and doubled by the movie moves from 0 to 30.
    MatrixRecord m = t->movie->matrix;
    ConcatMatrix(&t->matrix, &m);
    // Asked just of a completed handler. When the call fails, for instance because it is not
    // implemented, the media's own matrix is left out and counts as identity.
    if (const MediaRecord* media = t->media.get(); media && media->handler && media->movieCompleteSent) {
        MatrixRecord own;
        if (MediaGetMediaMatrix(media->handler, nullptr, &own) == kErrNone) ConcatMatrix(&own, &m);
    }
    return m;
}

// Null until the movie-complete record has gone out. Before that the handler has not heard the
// scales, sizes and matrix that a change refers to, and the record will bring it the current
// values anyway.
ComponentInstance notifiable(const TrackRecord* t) {
    const MediaRecord* m = t->media.get();
    return (m && m->handler && m->movieCompleteSent) ? m->handler : nullptr;
}

// Unlike to32 this sets no error. It serves notices to handlers with 32-bit times, where a far-off
// time goes out as the limit.
TimeValue clampTime32(TimeValue64 v) {
    return static_cast<TimeValue>(std::clamp<TimeValue64>(v, std::numeric_limits<TimeValue>::min(),
                                                          std::numeric_limits<TimeValue>::max()));
}

void storeClamped32(UInt8* at, TimeValue64 v) {
    if (v > std::numeric_limits<SInt32>::max()) v = std::numeric_limits<SInt32>::max();
    if (v < std::numeric_limits<SInt32>::min()) v = std::numeric_limits<SInt32>::min();
    StoreBE32(at, static_cast<uint32_t>(static_cast<SInt32>(v)));
}

// The entries of the 'stsd' atom in a media information atom: their offsets and sizes in
// `minf`. Every size is checked against the atom that holds it.
struct DescriptionSpan {
    size_t offset;
    size_t size;
};
VYStatus storedDescriptions(const std::vector<uint8_t>& minf, std::vector<DescriptionSpan>* out) {
    out->clear();
    // No stored atom is reported as an invalid sample table, the same answer as for an atom that
    // lacks 'stbl' or 'stsd'.
    if (minf.empty()) return kErrInvalidSampleTable;
    MemoryAtomSource source(minf.data(), minf.size());
    AtomCursor top(source);
    AtomHeader h;
    if (!top.Next(&h) || h.type != FourCC("minf")) return top.Error() ? top.Error() : kErrBadPublicMovieAtom;
    AtomCursor inMinf = top.Enter(h);
    AtomHeader stbl, stsd;
    if (VYStatus err = inMinf.Find(FourCC("stbl"), &stbl))
        return err == kErrAtomNotFound ? kErrInvalidSampleTable : err;
    AtomCursor inStbl = inMinf.Enter(stbl);
    if (VYStatus err = inStbl.Find(FourCC("stsd"), &stsd))
        return err == kErrAtomNotFound ? kErrInvalidSampleTable : err;
    uint64_t pos = stsd.PayloadOffset(), end = pos + stsd.PayloadSize();
    // The payload begins with four bytes of version and flags and a 32-bit entry count. These
    // eight bytes must be present before the count is read.
    if (end > minf.size() || end - pos < 8) return kErrBadPublicMovieAtom;
    uint32_t count = LoadBE32(minf.data() + pos + 4);
    pos += 8;
    // Checked before the loop so that the count cannot drive it further than the bytes allow: 16
    // bytes after the head hold two entries at most, and a count of 3 is refused.
    if (count > (end - pos) / 8) return kErrBadPublicMovieAtom;  // an entry holds at least size and format
    for (uint32_t i = 0; i < count; ++i) {
        if (end - pos < 8) return kErrBadPublicMovieAtom;
        uint32_t size = LoadBE32(minf.data() + pos);
        // The size covers the entry's own 8-byte header. A smaller one would let entries overlap,
        // and a size of 0 would keep the walk in place; a larger one would reach past the atom.
        if (size < 8 || size > end - pos) return kErrBadPublicMovieAtom;
        // Offsets are counted from the start of `minf`, so a caller can copy an entry straight
        // from the media's stored atom. They hold until that atom is replaced.
        out->push_back(DescriptionSpan{static_cast<size_t>(pos), size});
        pos += size;
    }
    return kErrNone;
}

// The children of a 'tref' atom kept in the track's layout: reference type and track IDs.
struct TrackRefList {
    OSType type;
    std::vector<UInt32> ids;
};
// Parses the raw bytes on each call, so changes made by AddTrackReference and DeleteTrackReference
// show at once. Lists come in stored order, and two lists of the same type stay separate entries
// here.
std::vector<TrackRefList> trackReferences(const TrackRecord* t) {
    std::vector<TrackRefList> lists;
    for (const AtomSlot& slot : t->layout) {
        if (slot.known || slot.raw.type != FourCC("tref")) continue;
        const std::vector<uint8_t>& p = slot.raw.payload;
        MemoryAtomSource source(p.data(), p.size());
        AtomCursor c(source);
        AtomHeader h;
        while (c.Next(&h)) {
            TrackRefList list{h.type, {}};
            uint64_t n = h.PayloadSize() / 4;  // a trailing partial ID is ignored
            for (uint64_t i = 0; i < n; ++i)
                list.ids.push_back(LoadBE32(p.data() + h.PayloadOffset() + 4 * i));
            lists.push_back(std::move(list));
        }
        break;  // the first 'tref' is the track's
    }
    return lists;
}

// Track time at which media time `mt` shows in edit e starting at track time `start`
// (rounded up: the first track time that shows it). The edit's rate is positive.
TimeValue64 trackTimeOfMediaTime(const EditRecord& e, TimeValue64 start, TimeValue64 mt, VYTimeScale movieScale,
                                 VYTimeScale mediaScale) {
    // The reverse of mediaTimeInEdit. For an edit at media time 1000 that starts at track time 0,
    // with scales 600 and 30000 and rate 1.0, media time 16000 gives 300, and 16001 gives 300.02,
    // rounded up to 301. Media scale and rate stand in the divisor and must not be zero.
    __int128 num = static_cast<__int128>(mt - e.mediaTime) * movieScale * 0x10000;
    __int128 den = static_cast<__int128>(mediaScale) * e.rate;
    __int128 q = num / den;
    if (num % den != 0 && num > 0) ++q;
    return saturate64(start + q);
}

}  // namespace

// Registration of objects made by the movie-file reader, which builds records directly.
void VYRegisterMovieObjects(MovieRecord* movie) {
    // Fills in the links from track to movie and from media to track along with the listing; until
    // this has run, calls on these objects are refused. Addresses serve as keys, which works
    // because the movie holds its tracks, and a track its media, by pointer, so growth of the
    // track vector does not move them.
    live().add(movie, ObjectKind::kMovie);
    newUserData(&movie->userData);
    for (auto& t : movie->tracks) {
        t->movie = movie;
        live().add(t.get(), ObjectKind::kTrack);
        newUserData(&t->userData);
        if (t->media) {
            t->media->track = t.get();
            live().add(t->media.get(), ObjectKind::kMedia);
            newUserData(&t->media->userData);
        }
    }
}

TimeValue64 VYEditMediaDuration(const EditRecord& edit, VYTimeScale movieScale, VYTimeScale mediaScale) {
    // A media time of -1 marks an empty edit, which plays no media. Otherwise the length is the
    // edit's duration in the media's scale times the size of its rate: 600 units at movie scale
    // 600 against a media scale of 30000 give 30000 at rate 1.0 and 60000 at 2.0.
    if (edit.mediaTime == -1 || movieScale <= 0 || mediaScale <= 0) return 0;
    int64_t rate = edit.rate < 0 ? -static_cast<int64_t>(edit.rate) : edit.rate;
    __int128 num = static_cast<__int128>(edit.duration) * mediaScale * rate;
    __int128 den = static_cast<__int128>(movieScale) * 0x10000;
    return saturate64(num / den);
}

namespace {

// The movie lasts as long as its longest track.
void settleMovieDuration(MovieRecord* movie) {
    // The full walk over the tracks; a movie without tracks lasts 0. It sets durationIsLongest,
    // which the quicker paths need before they may compare a single track with the movie's
    // duration.
    if (!movie) return;
    TimeValue64 longest = 0;
    for (auto& t : movie->tracks)
        longest = std::max(longest, t->duration);
    movie->duration = longest;
    movie->durationIsLongest = true;
}

// The durations after an edit added to a track's list, whose end (now `end`) and kept starts it
// moved: no walk over the list, and none over the movie's tracks when the track now reaches past
// what was the longest (a movie built track by track adds each in constant time).
void trackEditsAdded(TrackRecord* track, TimeValue64 end) {
    // The seed tells a client that the edits changed since it last looked. On wrapping it skips 0,
    // which GetTrackSeed gives for a track that is not live.
    if (++track->seed == 0) track->seed = 1;
    track->duration = end;
    MovieRecord* movie = track->movie;
    // If the movie lasts 500 and this track now ends at 600, the movie lasts 600 and no other
    // track needs a look. If the track ends at 400, the walk below settles it.
    if (movie && movie->durationIsLongest && end >= movie->duration)
        movie->duration = end;
    else
        settleMovieDuration(movie);
}

}  // namespace

void VYRecomputeTrackDuration(TrackRecord* track) {
    // For changes that did not keep the starts themselves: the cache is dropped, the seed moves,
    // then the durations follow. A track without an edit list keeps its duration, since there is
    // nothing to add up.
    track->editStartsValid = false;
    if (++track->seed == 0) track->seed = 1;
    const TimeValue64 before = track->duration;
    if (track->hasEditList) {
        TimeValue64 sum = 0;
        for (const EditRecord& e : track->edits)
            sum += e.duration;
        track->duration = sum;
    }
    // The movie lasts as its longest track: a track that neither was nor now is longer than the movie
    // leaves that as it is, and one that reaches past it sets it, with no walk over the movie's tracks
    // (a presentation of thousands of tracks moves each as it is laid out).
    MovieRecord* movie = track->movie;
    if (movie && movie->durationIsLongest) {
        // Taking the equal case here as well avoids the walk for a track that is laid out to the
        // same length as the movie.
        if (track->duration >= movie->duration) {
            movie->duration = track->duration;
            return;
        }
        // A track that was shorter than the movie and still is cannot have set its length. One
        // that reached the movie's end and shrank may have been the longest, so it falls through
        // to the walk: with tracks of 500 and 300, cutting the first to 200 makes the movie 300.
        if (before < movie->duration) return;
    }
    settleMovieDuration(movie);
}



// ---- Movies ----

// The host idle loop's entry for a movie: found again by token, so a movie disposed on
// another thread is skipped rather than touched.
static void movieIdle(IdleManager, RefConType token) {
    // The token arrives as the entry's reference value, as NewMovie passed it to the idle loop.
    if (Movie movie = VYMovieFromToken(static_cast<UInt32>(token))) TaskMovie(movie);
}

IdleManager GetMovieIdleManager(Movie movie) {
    MovieRecord* m = checkMovie(movie);
    return m ? m->idleManager : nullptr;
}

Movie NewMovie(SInt32 flags) {
    MovieRecord* m = new (std::nothrow) MovieRecord;
    if (!m) {
        setErr(kErrMemFull);
        return nullptr;
    }
    m->active = (flags & kNewMovieActive) != 0;
    // Listing comes first because the idle loop entry below carries the movie's token, which is
    // handed out by the listing.
    VYRegisterMovieObjects(m);
    // The process's default properties, before any track or media handler is made.
    VYApplyDefaultMovieProperties(m);
    // A movie without an idle manager still plays when tasked by hand.
    if (VYIdleManagerOpen(nullptr, &m->idleManager) == kErrNone &&
        VYIdleLoopAdd(m->idleManager, movieIdle, VYGetMovieToken(m)) != kErrNone) {
        // The manager opened but could not join the idle loop. It is disposed so that later code
        // finds either a manager that is served or null.
        VYIdleManagerDispose(m->idleManager);
        m->idleManager = nullptr;
    }
    setErr(kErrNone);
    return m;
}

void DisposeMovie(Movie movie) {
    // Null is a disposal with nothing to do and no error, while a reference to a movie already
    // disposed is refused below.
    if (!movie) {
        setErr(kErrNone);
        return;
    }
    MovieRecord* m = checkMovie(movie);
    if (!m) return;
    SetMovieProgressProc(movie, nullptr, 0);
    // The movie leaves the idle loop early, and with the same token it was added under. The token
    // can be read just while the movie is in the live table, so this must come before it is
    // unlisted.
    if (m->idleManager) VYIdleLoopRemove(m->idleManager, movieIdle, VYGetMovieToken(m));
    VYMovieImportWillDispose(m);
    VYMovieControlWillDispose(m);
    VYMoviePlaybackWillDispose(m);
    VYMovieVisualGraphDispose(m->visualGraph);  // while its tracks' handlers are open
    m->visualGraph = nullptr;
    // Handlers close here while the movie is still live, so that calls they make about it are
    // answered. The children of the movie's idle manager go with their media, before the manager
    // itself.
    for (auto& t : m->tracks)
        forgetTrack(t.get());
    VYMoviePlaybackDidDispose(m);
    VYIdleManagerDispose(m->idleManager);
    m->idleManager = nullptr;
    live().remove(&m->userData);
    // From here on the reference is refused and a lookup by token finds nothing. What follows
    // gives up what the movie holds and then the record.
    live().remove(m);
    // Present once GetMovieTimeBase has been asked for it. It leaves the live table before it is
    // disposed, so its token does not lead to a freed object.
    if (m->timeBase) {
        live().remove(m->timeBase);
        DisposeTimeBase(m->timeBase);
    }
    DisposeHandle(m->defaultDataRef);
    DisposeHandle(m->anchorDataRef);
    DisposeHandle(m->importedData);
    VYReleaseSecurityPolicy(m->securityPolicy);
    VYMetaDataDetachStorages(m->metaData);
    VYMetaDataRelease(m->metaData);
    VYListDispose(m->vyList);
    VYVisualContextRelease(m->visualContext);
    delete m;
    setErr(kErrNone);
}

VYListRef GetMovieVYList(Movie movie) {
    MovieRecord* m = checkMovie(movie);
    if (!m) return nullptr;
    // Made on the first request. Later calls give the same list, and DisposeMovie frees it, so it
    // is valid for as long as the movie is.
    if (!m->vyList) {
        if (VYStatus err = VYListNew(&m->vyList, 0, 0, nullptr)) {
            setErr(err);
            return nullptr;
        }
    }
    setErr(kErrNone);
    return m->vyList;
}

VYTimeScale GetMovieTimeScale(Movie movie) {
    MovieRecord* m = checkMovie(movie);
    return m ? m->timeScale : 0;
}

TimeValue GetMoviePosterTime(Movie movie) {
    MovieRecord* m = checkMovie(movie);
    return m ? static_cast<TimeValue>(m->posterTime) : 0;
}

void SetMoviePosterTime(Movie movie, TimeValue posterTime) {
    MovieRecord* m = checkMovie(movie);
    if (!m) return;
    m->posterTime = static_cast<uint32_t>(posterTime);
    m->changed = true;
}

UInt64 VYGetMovieCreationTime(Movie movie) {
    MovieRecord* m = checkMovie(movie);
    return m ? m->creationTime : 0;
}

void SetMovieTimeScale(Movie movie, VYTimeScale scale) {
    MovieRecord* m = checkMovie(movie);
    if (!m) return;
    if (scale <= 0) {
        setErr(kErrParam);
        return;
    }
    // Track times are in the movie's scale: rescale every edit and duration with it, unless a
    // track would then end past 63 bits of time.
    VYTimeScale old = m->timeScale;
    // A trial run with nothing changed yet: a refusal leaves all tracks in the old scale. The sums
    // are 128 bits wide, so the comparison itself cannot wrap.
    for (auto& t : m->tracks) {
        __int128 total = static_cast<__int128>(mulDivFloor(t->duration, scale, old));
        for (const EditRecord& e : t->edits)
            total += mulDivFloor(e.duration, scale, old);
        if (total > std::numeric_limits<TimeValue64>::max()) {
            setErr(kErrParam);
            return;
        }
    }
    // From scale 600 to 1000 an edit of 300 becomes 500. Fractions are dropped, so an edit of 2,
    // which would be 3.33, becomes 3.
    for (auto& t : m->tracks) {
        for (EditRecord& e : t->edits)
            e.duration = mulDivFloor(e.duration, scale, old);
        t->duration = mulDivFloor(t->duration, scale, old);
    }
    // The cached starts are still in the old scale and have to be rebuilt on the next use.
    for (auto& t : m->tracks) {
        t->editStartsValid = false;
        if (++t->seed == 0) t->seed = 1;
    }
    m->duration = mulDivFloor(m->duration, scale, old);
    m->timeScale = scale;
    // Handlers hear of it last, when scale, edits and durations agree again, so that one which
    // asks back sees the new values.
    for (auto& t : m->tracks)
        if (ComponentInstance mh = notifiable(t.get())) MediaMovieTimeScaleChanged(mh, scale);
}

TimeValue GetMovieDuration(Movie movie) {
    MovieRecord* m = checkMovie(movie);
    return m ? to32(m->duration) : 0;
}
TimeValue64 GetMovieDuration64(Movie movie) {
    MovieRecord* m = checkMovie(movie);
    return m ? m->duration : 0;
}
Fixed GetMoviePreferredRate(Movie movie) {
    MovieRecord* m = checkMovie(movie);
    return m ? m->preferredRate : 0;
}
VYStatus GetMovieColorTable(Movie movie, CTabHandle* table) {
    MovieRecord* m = checkMovie(movie);
    // A refused movie gives the parameter error here, while the movie error set by the check names
    // the cause more closely.
    if (table == nullptr || m == nullptr) return kErrParam;
    *table = nullptr;
    // A movie without colours answers success with a null table, so the caller must test the
    // handle as well as the status.
    if (m->colorTable.empty()) return kErrNone;
    *table = NewColorTable(m->colorTable.data(), static_cast<int16_t>(m->colorTable.size()));
    return *table ? kErrNone : kErrMemFull;
}
VYStatus SetMovieColorTable(Movie movie, CTabHandle table) {
    MovieRecord* m = checkMovie(movie);
    if (m == nullptr) return kErrParam;
    // Null, or a handle whose block is gone, clears the stored colours and so returns the movie to
    // having no table.
    if (table == nullptr || *table == nullptr) {
        m->colorTable.clear();
        return kErrNone;
    }
    // ctSize is the number of entries minus one, so 255 means 256 colours. The range is checked
    // before the stored colours are touched, and a refused table leaves them as they were.
    const int32_t n = int32_t{(*table)->ctSize} + 1;
    if (n < 1 || n > 256) return kErrParam;
    m->colorTable.resize(static_cast<size_t>(n));
    // The colours are kept by position; the other fields of an entry are not stored.
    for (int32_t i = 0; i < n; ++i) m->colorTable[static_cast<size_t>(i)] = (*table)->ctTable[i].rgb;
    return kErrNone;
}
void SetMoviePreferredRate(Movie movie, Fixed rate) {
    if (MovieRecord* m = checkMovie(movie)) m->preferredRate = rate;
}
SInt16 GetMoviePreferredVolume(Movie movie) {
    MovieRecord* m = checkMovie(movie);
    return m ? m->preferredVolume : 0;
}
void SetMoviePreferredVolume(Movie movie, SInt16 volume) {
    if (MovieRecord* m = checkMovie(movie)) m->preferredVolume = volume;
}
void GetMovieMatrix(Movie movie, MatrixRecord* matrix) {
    MovieRecord* m = checkMovie(movie);
    if (m && matrix) *matrix = m->matrix;
}
void SetMovieMatrix(Movie movie, const MatrixRecord* matrix) {
    MovieRecord* m = checkMovie(movie);
    if (!m) return;
    // A null matrix asks for identity, here as in SetTrackMatrix.
    if (matrix)
        m->matrix = *matrix;
    else
        SetIdentityMatrix(&m->matrix);
    // Every track now reaches the display through the new movie matrix.
    for (auto& t : m->tracks) {
        if (ComponentInstance mh = notifiable(t.get())) {
            const MatrixRecord drawn = handlerMatrix(t.get());
            MediaMatrixChanged(mh, &drawn);
        }
    }
}
UInt32 GetMovieNextTrackID(Movie movie) {
    MovieRecord* m = checkMovie(movie);
    return m ? m->nextTrackID : 0;
}

SInt32 GetMovieTrackCount(Movie movie) {
    MovieRecord* m = checkMovie(movie);
    return m ? static_cast<SInt32>(m->tracks.size()) : 0;
}

Track GetMovieIndTrack(Movie movie, SInt32 index) {
    MovieRecord* m = checkMovie(movie);
    if (!m) return nullptr;
    // Indexes given by clients count from 1. The lower test also keeps a negative index from
    // turning into a huge unsigned one in the second test.
    if (index < 1 || static_cast<size_t>(index) > m->tracks.size()) {
        setErr(kErrTrackNotInMovie);
        return nullptr;
    }
    return m->tracks[index - 1].get();
}

Track GetMovieTrack(Movie movie, SInt32 trackID) {
    MovieRecord* m = checkMovie(movie);
    if (!m) return nullptr;
    for (auto& t : m->tracks)
        if (t->trackID == static_cast<UInt32>(trackID)) return t.get();
    setErr(kErrTrackNotInMovie);
    return nullptr;
}

Track GetMovieIndTrackType(Movie movie, SInt32 index, OSType mediaType) {
    MovieRecord* m = checkMovie(movie);
    if (!m) return nullptr;
    SInt32 seen = 0;
    for (auto& t : m->tracks) {
        // The counter stands last in the test, so tracks of other types do not advance it: with
        // video, sound, video, index 2 for video is the third track. An index below 1 matches
        // nothing.
        if (t->media && t->media->mediaType == mediaType && ++seen == index) return t.get();
    }
    setErr(kErrTrackNotInMovie);
    return nullptr;
}

Track GetMovieIndTrackType(Movie movie, SInt32 index, OSType type, SInt32 flags) {
    MovieRecord* m = checkMovie(movie);
    if (!m) return nullptr;
    // The characteristic flag wins when both are given. With neither there is no telling how to
    // read `type`, and the call is refused.
    const bool byCharacteristic = flags & kMovieTrackCharacteristic;
    if (!byCharacteristic && !(flags & kMovieTrackMediaType)) {
        setErr(kErrParam);
        return nullptr;
    }
    SInt32 seen = 0;
    for (auto& t : m->tracks) {
        // A track without media has neither a type nor a handler to ask, so it does not count.
        if (!t->media) continue;
        if ((flags & kMovieTrackEnabledOnly) && !GetTrackEnabled(t.get())) continue;
        bool matches = false;
        if (byCharacteristic) {
            ComponentInstance handler = GetMediaHandler(t->media.get());
            Boolean has = 0;
            // The handler decides what characteristics its media has. A media without a handler,
            // or one whose handler fails the call, does not match.
            matches = handler && MediaHasCharacteristic(handler, type, &has) == kErrNone && has;
        } else {
            matches = t->media->mediaType == type;
        }
        if (matches && ++seen == index) return t.get();
    }
    setErr(kErrTrackNotInMovie);
    return nullptr;
}

UserData GetMovieUserData(Movie movie) {
    MovieRecord* m = checkMovie(movie);
    return m ? &m->userData : nullptr;
}

namespace {

// A metadata container made from the first 'meta' child of a layout (an empty one when there is none).
VYStatus MetaDataOfLayout(const std::vector<AtomSlot>& layout, void* owner, OSType ownerType, VYMetaDataRef* out) {
    const auto slot = std::find_if(layout.begin(), layout.end(), [](const AtomSlot& s) {
        return !s.known && s.raw.type == FourCC("meta");
    });
    if (slot == layout.end()) return VYMetaDataCreate(out);
    std::vector<uint8_t> atom;
    try {
        // The layout keeps the payload without its header while the metadata reader takes a whole
        // atom, so eight bytes are put in front and filled in below with size and type. A payload
        // of 20 bytes becomes an atom of 28.
        atom.resize(8);
        atom.insert(atom.end(), slot->raw.payload.begin(), slot->raw.payload.end());
    } catch (const std::bad_alloc&) {
        return kErrMemFull;
    }
    // The header made here has a 32-bit size field, so a longer atom cannot be expressed.
    if (atom.size() > UINT32_MAX) return kErrBadPublicMovieAtom;
    StoreBE32(atom.data(), static_cast<uint32_t>(atom.size()));
    StoreBE32(atom.data() + 4, FourCC("meta"));
    return VYMetaDataNewFromBufferWithOwner(atom.data(), atom.size(), owner, ownerType, 0, out);
}

}  // namespace

VYStatus VYCopyMovieMetaData(Movie movie, VYMetaDataRef* outMetaData) {
    auto fail = [](VYStatus err) {
        setErr(err);
        return err;
    };
    if (outMetaData) *outMetaData = nullptr;
    MovieRecord* m = checkMovie(movie);
    if (!m) return GetMoviesError();
    if (!outMetaData) return fail(kErrParam);
    // Built on the first request and kept in the movie; each caller gets a retained reference to
    // the same container. If attaching the storages fails, the half-made container is released and
    // the field cleared, so that the next call starts afresh.
    if (!m->metaData) {
        VYStatus err = MetaDataOfLayout(m->layout, m, FourCC("moov"), &m->metaData);
        if (!err) err = VYAttachMovieMetaDataStorages(m->metaData, &m->userData, &m->metaDataStorages);
        if (err) {
            VYMetaDataRelease(m->metaData);
            m->metaData = nullptr;
            return fail(err);
        }
    }
    *outMetaData = VYMetaDataRetain(m->metaData);
    setErr(kErrNone);
    return kErrNone;
}

VYStatus VYCopyTrackMetaData(Track track, VYMetaDataRef* outMetaData) {
    auto fail = [](VYStatus err) {
        setErr(err);
        return err;
    };
    if (outMetaData) *outMetaData = nullptr;
    TrackRecord* t = checkTrack(track);
    if (!t) return GetMoviesError();
    if (!outMetaData) return fail(kErrParam);
    // Kept in the track in the same way as a movie's, but without storages attached over the user
    // data.
    if (!t->metaData.ref) {
        const VYStatus err = MetaDataOfLayout(t->layout, t, FourCC("trak"), &t->metaData.ref);
        if (err) {
            t->metaData.ref = nullptr;
            return fail(err);
        }
    }
    // Handing out the container marks the movie as changed, on repeated calls too.
    t->movie->changed = true;
    *outMetaData = VYMetaDataRetain(t->metaData.ref);
    setErr(kErrNone);
    return kErrNone;
}

// What the getters of a kept data reference (a movie's default, a media's initial one) answer:
// a copy the caller disposes and its type; kErrNoDefaultDataRef when none is kept.
static VYStatus copyKeptDataRef(Handle kept, OSType keptType, Handle* dataRef, OSType* dataRefType) {
    if (!dataRef) {
        setErr(kErrParam);
        return kErrParam;
    }
    *dataRef = nullptr;
    if (!kept) {
        setErr(kErrNoDefaultDataRef);
        return kErrNoDefaultDataRef;
    }
    // The type is written just when the copy succeeded, so a caller is not left with a type that
    // belongs to no handle. The type may be left out, the handle may not.
    VYStatus err = copyHandle(kept, dataRef);
    if (!err && dataRefType) *dataRefType = keptType;
    setErr(err);
    return err;
}

VYStatus GetMovieDefaultDataRef(Movie movie, Handle* dataRef, OSType* dataRefType) {
    MovieRecord* m = checkMovie(movie);
    if (!m) return kErrInvalidMovie;
    return copyKeptDataRef(m->defaultDataRef, m->defaultDataRefType, dataRef, dataRefType);
}

VYStatus SetMovieDefaultDataRef(Movie movie, Handle dataRef, OSType dataRefType) {
    MovieRecord* m = checkMovie(movie);
    if (!m) return kErrInvalidMovie;
    Handle copy = nullptr;
    // The copy is made before the old reference is disposed. If it fails, the movie keeps the
    // default it had, and the caller's handle stays the caller's in either case.
    VYStatus err = copyHandle(dataRef, &copy);
    if (err) {
        setErr(err);
        return err;
    }
    DisposeHandle(m->defaultDataRef);
    m->defaultDataRef = copy;
    m->defaultDataRefType = dataRefType;
    setErr(kErrNone);
    return kErrNone;
}

// ---- Tracks ----

Track NewMovieTrack(Movie movie, Fixed width, Fixed height, SInt16 volume) {
    MovieRecord* m = checkMovie(movie);
    if (!m) return nullptr;
    auto t = std::unique_ptr<TrackRecord>(new (std::nothrow) TrackRecord);
    if (!t) {
        setErr(kErrMemFull);
        return nullptr;
    }
    // The new ID lies above those handed out so far: with nextTrackID 5 and a largest ID of 7 the
    // track gets 8. A nextTrackID of 0 is read as 1, so a new track does not get ID 0, which names
    // no track in a reference.
    const UInt32 id = std::max(m->nextTrackID ? m->nextTrackID : 1, m->largestTrackID + 1);
    t->movie = m;
    t->trackID = id;
    t->width = width;
    t->height = height;
    t->volume = volume;
    t->hasEditList = true;  // built by the caller's inserts
    m->nextTrackID = id + 1;
    m->largestTrackID = id;
    TrackRecord* raw = t.get();
    m->tracks.push_back(std::move(t));
    m->changed = true;
    // The address is listed after the track has joined the movie and has its back link, so a call
    // that passes the check meets a complete record.
    live().add(raw, ObjectKind::kTrack);
    newUserData(&raw->userData);
    setErr(kErrNone);
    return raw;
}

void DisposeMovieTrack(Track track) {
    TrackRecord* t = checkTrack(track);
    if (!t) return;
    MovieRecord* m = t->movie;
    m->changed = true;
    // The handler closes and the track is unlisted while the record still exists. Erasing the
    // entry below frees it, and `t` must not be followed after that.
    forgetTrack(t);
    auto it = std::find_if(m->tracks.begin(), m->tracks.end(), [t](auto& p) { return p.get() == t; });
    if (it != m->tracks.end()) m->tracks.erase(it);
    // Worked out over the remaining tracks, since the one removed may have been the longest. A
    // movie with no tracks left lasts 0.
    TimeValue64 longest = 0;
    for (auto& other : m->tracks)
        longest = std::max(longest, other->duration);
    m->duration = longest;
    m->durationIsLongest = true;
}

Movie GetTrackMovie(Track track) {
    TrackRecord* t = checkTrack(track);
    return t ? t->movie : nullptr;
}
Media GetTrackMedia(Track track) {
    TrackRecord* t = checkTrack(track);
    if (!t) return nullptr;
    // Null has two causes here, a dead track and a track without media, and the movie error tells
    // them apart.
    if (!t->media) setErr(kErrInvalidMedia);
    return t->media.get();
}
SInt32 GetTrackID(Track track) {
    TrackRecord* t = checkTrack(track);
    return t ? static_cast<SInt32>(t->trackID) : 0;
}
TimeValue GetTrackDuration(Track track) {
    TrackRecord* t = checkTrack(track);
    return t ? to32(t->duration) : 0;
}
TimeValue64 GetTrackDuration64(Track track) {
    TrackRecord* t = checkTrack(track);
    return t ? t->duration : 0;
}
TimeValue64 VYGetTrackOffset64(Track track) {
    TrackRecord* t = checkTrack(track);
    if (!t) return 0;
    TimeValue64 offset = 0;  // at most the track's duration
    // Adds up the empty edits before the first one that plays media: empty 40, media 100, empty 20
    // give an offset of 40. A track of nothing but empty edits gives its whole duration.
    for (size_t i = 0, n = editCount(t); i < n; ++i) {
        EditRecord e = editAt(t, i);
        if (e.mediaTime != -1) break;
        offset += e.duration;
    }
    return offset;
}
TimeValue GetTrackOffset(Track track) {
    const TimeValue64 offset = VYGetTrackOffset64(track);
    // The 64-bit call reports a refused track through the movie error, which has to be read before
    // to32 may set one of its own.
    return GetMoviesError() ? 0 : to32(offset);
}
Boolean GetTrackEnabled(Track track) {
    TrackRecord* t = checkTrack(track);
    return t ? (t->flags & 1) != 0 : 0;
}
void SetTrackEnabled(Track track, Boolean enabled) {
    TrackRecord* t = checkTrack(track);
    if (!t) return;
    bool was = (t->flags & 1) != 0;
    // Just bit 0 changes; the other header flags of the track are kept.
    t->flags = enabled ? (t->flags | 1) : (t->flags & ~1u);
    // The handler is told of a real change and not of a setting repeated. A handler that is not
    // complete yet is not told at all, since notifiable gives null for it.
    if (was != (enabled != 0))
        if (ComponentInstance mh = notifiable(t)) MediaEnable(mh, enabled ? 1 : 0);
}
SInt16 GetTrackLayer(Track track) {
    TrackRecord* t = checkTrack(track);
    return t ? t->layer : 0;
}
void SetTrackLayer(Track track, SInt16 layer) {
    if (TrackRecord* t = checkTrack(track)) t->layer = layer;
}
SInt16 GetTrackAlternateGroup(Track track) {
    TrackRecord* t = checkTrack(track);
    return t ? t->alternateGroup : 0;
}
void VYSetTrackAlternateGroup(Track track, SInt16 group) {
    if (TrackRecord* t = checkTrack(track)) t->alternateGroup = group;
}
SInt16 GetTrackVolume(Track track) {
    TrackRecord* t = checkTrack(track);
    return t ? t->volume : 0;
}
void SetTrackVolume(Track track, SInt16 volume) {
    TrackRecord* t = checkTrack(track);
    if (!t) return;
    t->volume = volume;
    if (ComponentInstance mh = notifiable(t)) MediaSetVolume(mh, volume);
}
void GetTrackDimensions(Track track, Fixed* width, Fixed* height) {
    TrackRecord* t = checkTrack(track);
    // The outputs are set to 0 for a refused track, so a caller that does not check the error
    // reads no leftover values.
    if (width) *width = t ? t->width : 0;
    if (height) *height = t ? t->height : 0;
}
void SetTrackDimensions(Track track, Fixed width, Fixed height) {
    if (TrackRecord* t = checkTrack(track)) {
        t->width = width;
        t->height = height;
        if (ComponentInstance mh = notifiable(t)) MediaDimensionChanged(mh, width, height);
    }
}
void GetTrackMatrix(Track track, MatrixRecord* matrix) {
    TrackRecord* t = checkTrack(track);
    if (t && matrix) *matrix = t->matrix;
}
void SetTrackMatrix(Track track, const MatrixRecord* matrix) {
    TrackRecord* t = checkTrack(track);
    if (!t) return;
    if (matrix)
        t->matrix = *matrix;
    else
        SetIdentityMatrix(&t->matrix);
    // The handler is given the full product of media, track and movie matrices, not the track's
    // alone, because it draws straight into the movie's destination.
    if (ComponentInstance mh = notifiable(t)) {
        const MatrixRecord drawn = handlerMatrix(t);
        MediaMatrixChanged(mh, &drawn);
    }
}
UserData GetTrackUserData(Track track) {
    TrackRecord* t = checkTrack(track);
    return t ? &t->userData : nullptr;
}

// ---- Edits ----

SInt32 GetTrackEditCount(Track track) {
    TrackRecord* t = checkTrack(track);
    return t ? static_cast<SInt32>(editCount(t)) : 0;
}

VYStatus GetTrackEditIndex(Track track, TimeValue64 time, SInt32* index) {
    TrackRecord* t = checkTrack(track);
    // Clients count edits from 1, so internal edit 0 is reported as 1 and an output of 0 means
    // that no edit holds the time.
    if (index) *index = 0;
    if (!t) return kErrInvalidTrack;
    ptrdiff_t i = findEdit(t, time);
    if (i < 0) {
        setErr(kErrBadEditIndex);
        return kErrBadEditIndex;
    }
    if (index) *index = static_cast<SInt32>(i + 1);
    return kErrNone;
}

VYStatus GetTrackEditInfo(Track track, SInt32 index, TrackEditInfo* info) {
    TrackRecord* t = checkTrack(track);
    if (!t) return kErrInvalidTrack;
    size_t n = editCount(t);
    if (index < 1 || static_cast<size_t>(index) > n) {
        setErr(kErrBadEditIndex);
        return kErrBadEditIndex;
    }
    if (!info) {
        setErr(kErrParam);
        return kErrParam;
    }
    EditRecord e = editAt(t, static_cast<size_t>(index - 1));
    // The cached starts make this a lookup; a client that walks all edits by index does not cause
    // a new sum for each one.
    info->trackStart = editStarts(t)[static_cast<size_t>(index - 1)];
    info->trackDuration = e.duration;
    info->mediaTime = e.mediaTime;
    // Computed from the edit and the two scales, since an edit does not store it. An empty edit
    // gives 0.
    info->mediaDuration = VYEditMediaDuration(e, t->movie->timeScale, mediaScaleOf(t));
    info->mediaRate = e.rate;
    return kErrNone;
}

Boolean TrackIsActive(Track track, TimeValue64 start, TimeValue64 duration) {
    TrackRecord* t = checkTrack(track);
    if (!t || duration < 0) return false;
    setErr(kErrNone);
    if (!(t->flags & 1)) return false;
    const TimeValue64 end = start + duration;
    const size_t n = editCount(t);
    for (size_t i = 0; i < n; ++i) {
        const EditRecord e = editAt(t, i);
        // Empty edits show nothing, so a track is not active during them, even in the middle of
        // its duration.
        if (e.mediaTime < 0 || e.duration <= 0) continue;
        // For an edit from 100 to 200, the instant 200 is outside, a stretch of 50 starting at 50
        // ends at 100 without touching it, and one of 51 overlaps it.
        const TimeValue64 from = editStarts(t)[i], to = from + e.duration;
        // An instant counts when it lies inside the edit; a stretch when it overlaps it.
        if (duration == 0 ? (start >= from && start < to) : (start < to && end > from)) return true;
    }
    return false;
}

TimeValue64 TrackTimeToMediaTime64(TimeValue64 value, Track track) {
    TrackRecord* t = checkTrack(track);
    if (!t) return -1;
    ptrdiff_t i = findEdit(t, value);
    if (i < 0) return -1;
    EditRecord e = editAt(t, static_cast<size_t>(i));
    // Within an empty edit no media time exists, and the answer is the same -1 as for a time
    // outside the track.
    if (e.mediaTime == -1) return -1;
    return mediaTimeInEdit(e, value - editStarts(t)[static_cast<size_t>(i)], t->movie->timeScale,
                           mediaScaleOf(t));
}

TimeValue64 TrackTimeToMediaTimePriv(TimeValue64 value, Track track, SInt32 flags) {
    // Unless the whole track is asked for, a time outside the active segment counts as not
    // playing. The segment is half open, like an edit, and a start of -1 means that none was set.
    if (!(flags & kTrackTimeWholeTrack)) {
        TimeValue64 start = 0, duration = 0;
        GetTrackActiveSegment(track, &start, &duration);
        if (start != -1 && (value < start || value >= start + duration)) return -1;
    }
    return TrackTimeToMediaTime64(value, track);
}

TimeValue TrackTimeToMediaTime(TimeValue value, Track track) {
    TimeValue64 m = TrackTimeToMediaTime64(value, track);
    // -1 means that nothing plays. It is passed on before to32, whose limits apply to real times.
    if (m == -1) return -1;
    return to32(m);
}

VYStatus InsertMediaIntoTrack(Track track, TimeValue64 trackStart, TimeValue64 mediaTime,
                           TimeValue64 mediaDuration, Fixed mediaRate) {
    TrackRecord* t = checkTrack(track);
    if (!t) return kErrInvalidTrack;
    t->movie->changed = true;
    VYTimeScale movieScale = t->movie->timeScale;
    VYTimeScale mediaScale = mediaScaleOf(t);
    VYStatus bad = kErrNone;
    // Media time -1 asks for an empty edit, which needs no media and whose given rate is ignored.
    // A real edit needs a media, a start of 0 or more and a positive rate, which also keeps the
    // divisor below from being zero. A track start of -1 means the track's end.
    if (mediaTime != -1 && !t->media)
        bad = kErrInvalidMedia;
    else if (mediaDuration < 0 || (mediaTime != -1 && (mediaTime < 0 || mediaRate <= 0)) || trackStart < -1)
        bad = kErrParam;
    if (bad) {
        setErr(bad);
        return bad;
    }
    EditRecord edit;
    edit.mediaTime = mediaTime;
    edit.rate = mediaTime == -1 ? 0x10000 : mediaRate;
    if (mediaTime == -1) {
        edit.duration = mediaDuration;
    } else {
        // Track time that plays mediaDuration at the rate, rounded to the nearest unit.
        __int128 num = static_cast<__int128>(mediaDuration) * movieScale * 0x10000;
        __int128 den = static_cast<__int128>(mediaScale) * mediaRate;
        // 30000 media units at media scale 30000, movie scale 600 and rate 2.0 last 300 track
        // units. Adding half the divisor rounds to the nearest unit. An empty edit above takes its
        // duration as movie time already.
        edit.duration = saturate64((num + den / 2) / den);
    }
    // An edit too short for one unit of track time is dropped with success, before the list, the
    // seed or the durations are touched.
    if (edit.duration == 0) return kErrNone;

    // Work on an explicit list from here on.
    if (!t->hasEditList) {
        // The implicit edit becomes the first entry, so a track that played its media once goes on
        // doing so around whatever is inserted.
        std::vector<EditRecord> list;
        if (editCount(t)) list.push_back(editAt(t, 0));
        t->edits = std::move(list);
        t->hasEditList = true;
        t->editStartsValid = false;
        if (++t->seed == 0) t->seed = 1;
    }
    // The list's end from the edits' starts, which every insertion keeps: a series of edits added at
    // the end costs no walk over the list each.
    const std::vector<TimeValue64>& starts = editStarts(t);
    const TimeValue64 end = t->edits.empty() ? 0 : starts.back() + t->edits.back().duration;
    if (trackStart == -1) trackStart = end;
    // Written as a subtraction so that the test itself cannot overflow. The larger of place and
    // end counts, since the track will reach past whichever lies later.
    if (edit.duration > std::numeric_limits<TimeValue64>::max() - std::max(trackStart, end)) {
        setErr(kErrParam);  // the track would end past 63 bits of time
        return kErrParam;
    }
    // At or past the end the list just grows. Inserting at 150 on a track that ends at 100 first
    // adds an empty edit of 50, because edits lie end to end, and then the new one. The starts are
    // pushed along with the edits and the cache stays valid.
    if (trackStart >= end) {
        if (trackStart > end) {
            t->edits.push_back(EditRecord{trackStart - end, -1, 0x10000});
            t->editStarts.push_back(end);
        }
        t->edits.push_back(edit);
        t->editStarts.push_back(trackStart);
        trackEditsAdded(t, trackStart + edit.duration);
    } else {
        // Inside the list: the edit there (found among the kept starts) is split where the new one
        // goes, and the starts after it move on by its duration.
        const ptrdiff_t found = findEdit(t, trackStart);
        if (found < 0) {
            setErr(kErrParam);
            return kErrParam;
        }
        const size_t i = static_cast<size_t>(found);
        const EditRecord e = t->edits[i];
        // How far into the found edit the new one goes. With 0 the place is a boundary already and
        // no split is needed.
        const TimeValue64 before = trackStart - t->editStarts[i];
        size_t moved = i + 1;  // the first start that moves on
        if (before == 0) {
            t->edits.insert(t->edits.begin() + static_cast<ptrdiff_t>(i), edit);
            t->editStarts.insert(t->editStarts.begin() + static_cast<ptrdiff_t>(i), trackStart);
        } else {
            // Inserting 30 at time 40 into a single edit of 100 leaves edits of 40, 30 and 60. The
            // tail is first entered with the start 40, the same as the new edit, and the loop
            // below moves it on by 30, which gives the starts 0, 40 and 70.
            EditRecord head = e, tail = e;
            head.duration = before;
            tail.duration = e.duration - before;
            // The tail takes up the media where the head stops. For an empty edit the -1 is a mark
            // and not a time, so it is copied unchanged.
            if (e.mediaTime != -1) tail.mediaTime = mediaTimeInEdit(e, before, movieScale, mediaScale);
            t->edits[i] = head;
            t->edits.insert(t->edits.begin() + static_cast<ptrdiff_t>(i) + 1, {edit, tail});
            t->editStarts.insert(t->editStarts.begin() + static_cast<ptrdiff_t>(i) + 1, {trackStart, trackStart});
            moved = i + 2;
        }
        for (size_t k = moved; k < t->editStarts.size(); ++k)
            t->editStarts[k] += edit.duration;
        trackEditsAdded(t, end + edit.duration);
    }
    // Told after the list and the durations agree. The handler gets the place and the length in
    // track time, limited to its 32-bit arguments.
    if (ComponentInstance mh = notifiable(t))
        MediaTrackEditedAtTime(mh, clampTime32(trackStart), clampTime32(edit.duration));
    return kErrNone;
}

VYStatus DeleteTrackEdits(Track track) {
    TrackRecord* t = checkTrack(track);
    if (!t) return kErrInvalidTrack;
    t->edits.clear();
    // An explicit list without entries is not the same as no list: the track now plays nothing and
    // lasts 0, where a cleared flag would bring back the implicit edit.
    t->hasEditList = true;
    VYRecomputeTrackDuration(t);
    if (ComponentInstance mh = notifiable(t)) MediaTrackEditedAtTime(mh, 0, 0);
    return kErrNone;
}

namespace {

// Gives the track an edit list of its own (a track without one plays its media once).
void ownEditList(TrackRecord* t) {
    // Changes the form of the list and not what it plays, so the duration stays right. A caller
    // that goes on to change the edits must finish with VYRecomputeTrackDuration.
    if (t->hasEditList) return;
    std::vector<EditRecord> list;
    if (editCount(t)) list.push_back(editAt(t, 0));
    t->edits = std::move(list);
    t->hasEditList = true;
}

TimeValue64 editListEnd(const TrackRecord* t) {
    // Summed from the list itself and not taken from the cached starts, which the callers have not
    // brought up to date while they are editing.
    TimeValue64 end = 0;
    for (const EditRecord& e : t->edits)
        end += e.duration;
    return end;
}

// Splits the edit that track time `at` falls inside, so that an edit starts there.
void splitEditAt(TrackRecord* t, TimeValue64 at) {
    const VYTimeScale movieScale = t->movie->timeScale;
    const VYTimeScale mediaScale = mediaScaleOf(t);
    TimeValue64 start = 0;
    for (size_t i = 0; i < t->edits.size(); ++i) {
        const EditRecord e = t->edits[i];
        // Both comparisons are strict: a time on a boundary, or outside the list, matches no edit
        // and the list stays as it is. Callers can therefore ask for a split at both ends of a
        // stretch without looking first. The two halves together last as long as the whole.
        if (at > start && at < start + e.duration) {
            EditRecord head = e, tail = e;
            head.duration = at - start;
            tail.duration = e.duration - head.duration;
            if (e.mediaTime != -1) tail.mediaTime = mediaTimeInEdit(e, head.duration, movieScale, mediaScale);
            t->edits[i] = head;
            t->edits.insert(t->edits.begin() + static_cast<std::ptrdiff_t>(i) + 1, tail);
            return;
        }
        start += e.duration;
    }
}

}  // namespace

VYStatus ScaleTrackSegment(Track track, TimeValue startTime, TimeValue oldDuration, TimeValue newDuration) {
    TrackRecord* t = checkTrack(track);
    if (!t) return kErrInvalidTrack;
    if (startTime < 0 || oldDuration <= 0 || newDuration <= 0) {
        setErr(kErrParam);
        return kErrParam;
    }
    ownEditList(t);
    // Widened before the addition, since two 32-bit times can add up to more than 32 bits.
    const TimeValue64 stop = static_cast<TimeValue64>(startTime) + oldDuration;
    if (stop > editListEnd(t)) {
        setErr(kErrParam);
        return kErrParam;
    }
    // Split the edits at both ends of the segment, then scale what lies between: each edit
    // lasts new/old times as long and plays its media at old/new times its rate.
    splitEditAt(t, startTime);
    splitEditAt(t, stop);
    TimeValue64 start = 0;
    for (EditRecord& e : t->edits) {
        const TimeValue64 d = e.duration;
        // After the two splits an edit lies either wholly inside the segment or wholly outside.
        // `d` keeps the duration before scaling, because the walk and the segment's ends are in
        // the old track time.
        if (start >= startTime && start + d <= stop) {
            const __int128 scaled = static_cast<__int128>(d) * newDuration / oldDuration;
            // At least one unit is left, so that an edit squeezed below that keeps a place in the
            // track. Scaling 100 to 50 turns an edit of 20 into 10 and doubles its rate.
            e.duration = std::max<TimeValue64>(saturate64(scaled), 1);
            if (e.mediaTime != -1) {
                // To the nearest unit of the rate: a segment scaled out and back again plays its media
                // at the rate it had, where a rate always rounded down would lose a little each time.
                const __int128 rate =
                    (static_cast<__int128>(e.rate) * oldDuration + newDuration / 2) / newDuration;
                // A rate of 65536 scaled from 3 to 7 units becomes 28087, and from 7 back to 3 it
                // becomes 65536 again; rounding down would give 28086 and then 65534. The clamp
                // keeps the rate positive, as InsertMediaIntoTrack demands, and within its 32
                // bits.
                e.rate = static_cast<Fixed>(std::clamp<__int128>(rate, 1, 0x7FFFFFFF));
            }
        }
        start += d;
    }
    VYRecomputeTrackDuration(t);
    if (ComponentInstance mh = notifiable(t))
        MediaTrackEditedAtTime(mh, startTime, clampTime32(static_cast<TimeValue64>(newDuration)));
    return kErrNone;
}

VYStatus InsertEmptyTrackSegment(Track track, TimeValue64 startTime, TimeValue64 duration) {
    if (!checkTrack(track)) return kErrInvalidTrack;
    if (startTime < 0 || duration <= 0) {
        setErr(kErrParam);
        return kErrParam;
    }
    // An empty segment is an edit with media time -1, so the split, the gap past the end and the
    // notice to the handler are those of InsertMediaIntoTrack.
    return InsertMediaIntoTrack(track, startTime, -1, duration, 0x10000);
}

VYStatus DeleteTrackSegment(Track track, TimeValue startTime, TimeValue duration) {
    TrackRecord* t = checkTrack(track);
    if (!t) return kErrInvalidTrack;
    if (startTime < 0 || duration <= 0) {
        setErr(kErrParam);
        return kErrParam;
    }
    ownEditList(t);
    const TimeValue64 end = editListEnd(t);
    if (startTime >= end) {
        setErr(kErrParam);
        return kErrParam;
    }
    // A stretch that reaches past the track's end is cut to it, while one that starts at or past
    // the end was refused above.
    const TimeValue64 stop = std::min(static_cast<TimeValue64>(startTime) + duration, end);
    splitEditAt(t, startTime);
    splitEditAt(t, stop);
    TimeValue64 start = 0;
    std::vector<EditRecord> kept;
    kept.reserve(t->edits.size());
    for (const EditRecord& e : t->edits) {
        // Whole edits inside the stretch are left out and the later ones close up. Deleting 30 at
        // time 40 from one edit of 100 leaves edits of 40 and 30, the second taking up the media
        // 70 units after the first began.
        if (start < startTime || start >= stop) kept.push_back(e);
        start += e.duration;
    }
    t->edits = std::move(kept);
    t->movie->changed = true;
    VYRecomputeTrackDuration(t);
    if (ComponentInstance mh = notifiable(t)) MediaTrackEditedAtTime(mh, startTime, 0);
    setErr(kErrNone);
    return kErrNone;
}

namespace {

// The stretch of a track's edits from `from` lasting `length` (movie time), cut at both ends; what
// lies past the track's end comes as an empty edit, so that the pieces last `length` exactly.
std::vector<EditRecord> editPieces(TrackRecord* t, TimeValue64 from, TimeValue64 length) {
    // Builds copies and leaves the track as it is, so a movie can be read completely before it is
    // changed, even when it is both source and destination.
    std::vector<EditRecord> pieces;
    const VYTimeScale movieScale = t->movie->timeScale, mediaScale = mediaScaleOf(t);
    const TimeValue64 to = from + length;
    TimeValue64 start = 0, covered = from;
    for (size_t i = 0, n = editCount(t); i < n && start < to; ++i) {
        const EditRecord e = editAt(t, i);
        const TimeValue64 end = start + e.duration;
        if (end > from && e.duration > 0) {
            // The overlap of the edit with the wanted stretch. For an edit from 0 to 100 and a
            // stretch of 80 starting at 60, the piece lasts 40 and its media time moves on by 60
            // track units. The other 40 come as an empty edit at the end.
            const TimeValue64 a = std::max(start, from), b = std::min(end, to);
            EditRecord piece = e;
            piece.duration = b - a;
            if (e.mediaTime != -1) piece.mediaTime = mediaTimeInEdit(e, a - start, movieScale, mediaScale);
            pieces.push_back(piece);
            covered = b;
        }
        start = end;
    }
    if (covered < to) pieces.push_back(EditRecord{to - covered, -1, 0x10000});
    return pieces;
}

// False for a stretch of nothing but gaps, and for no pieces at all. The movie-level copies leave
// such tracks out.
bool playsMedia(const std::vector<EditRecord>& pieces) {
    return std::any_of(pieces.begin(), pieces.end(), [](const EditRecord& e) { return e.mediaTime != -1; });
}

bool sameHandleBytes(Handle a, Handle b) {
    // Two missing handles agree; one missing handle agrees with nothing. Sizes are compared first,
    // and two empty blocks are equal without a look at their bytes.
    if (!a || !b) return a == b;
    const Size n = GetHandleSize(a);
    return n == GetHandleSize(b) && (n == 0 || std::memcmp(*a, *b, static_cast<size_t>(n)) == 0);
}

// Whether the edits of one track mean the same on another: the same media, or media of the same type
// and scale whose 'minf' atoms (sample tables and data references, as last collected) are the same
// bytes, in movies whose own data references agree (references into "this file" resolve alike).
bool sharesSamples(const TrackRecord* src, const TrackRecord* dst) {
    const MediaRecord* a = src->media.get();
    const MediaRecord* b = dst->media.get();
    if (!a || !b) return false;
    if (a == b) return true;
    // Two empty atoms prove nothing about the samples, so they do not count as the same. This is
    // why InsertTrackSegment and InsertMovieSegment have the atoms collected before they compare.
    return a->mediaType == b->mediaType && a->timeScale == b->timeScale && !a->mediaInfo.empty() &&
           a->mediaInfo == b->mediaInfo && src->movie->ownFile == dst->movie->ownFile &&
           sameHandleBytes(src->movie->defaultDataRef, dst->movie->defaultDataRef);
}

// Puts the pieces (durations in `fromScale`) into the track at `at` (its movie's time), the edit
// there split; a start past the track's end leaves an empty edit in the gap. Durations are converted
// from the running sum, so the inserted stretch is the length converted once.
void insertPieces(TrackRecord* t, TimeValue64 at, const std::vector<EditRecord>& pieces, VYTimeScale fromScale) {
    ownEditList(t);
    const VYTimeScale toScale = t->movie->timeScale;
    const TimeValue64 end = editListEnd(t);
    // Where in the list the pieces go: at its end, behind a gap filler when the place lies past
    // the end, or in front of the edit that starts there after the split.
    size_t index = t->edits.size();
    if (at > end) {
        t->edits.push_back(EditRecord{at - end, -1, 0x10000});
        index = t->edits.size();
    } else if (at < end) {
        splitEditAt(t, at);
        TimeValue64 start = 0;
        for (index = 0; index < t->edits.size() && start < at; ++index)
            start += t->edits[index].duration;
    }
    std::vector<EditRecord> converted;
    converted.reserve(pieces.size());
    TimeValue64 sum = 0, placed = 0;
    for (const EditRecord& p : pieces) {
        // From scale 600 to 1000, three pieces of 1 have the running sums 1, 2 and 3, which round
        // to 2, 3 and 5, so the pieces last 2, 1 and 2. Converted one by one they would last 2
        // each, 6 in all, where the whole is 5.
        sum += p.duration;
        const TimeValue64 boundary =
            fromScale == toScale ? sum : saturate64((static_cast<__int128>(sum) * toScale + fromScale / 2) / fromScale);
        EditRecord e = p;
        e.duration = boundary - placed;
        placed = boundary;
        // A piece that rounds to nothing is left out. Its time is not lost, because the next
        // boundary is still worked out from the full sum.
        if (e.duration > 0) converted.push_back(e);
    }
    t->edits.insert(t->edits.begin() + static_cast<std::ptrdiff_t>(index), converted.begin(), converted.end());
    t->movie->changed = true;
    VYRecomputeTrackDuration(t);
    if (ComponentInstance mh = notifiable(t)) MediaTrackEditedAtTime(mh, clampTime32(at), clampTime32(placed));
}

// A new track of `movie` shaped like `s` (header, matrix, user data) with a media of the same kind
// and the same 'minf' atom, to be given its handler by VYAttachMediaHandlers. References to other
// tracks are not carried: their IDs name tracks of the other movie.
VYStatus adoptTrack(MovieRecord* m, const TrackRecord* s, TrackRecord** out) {
    *out = nullptr;
    try {
        // A unique pointer holds the track while its fields are copied, so an error on the way
        // leaves the destination without a half-made track and with its ID counters unmoved.
        auto t = std::make_unique<TrackRecord>();
        t->version = s->version;
        t->flags = s->flags;
        t->creationTime = s->creationTime;
        t->modificationTime = s->modificationTime;
        t->layer = s->layer;
        t->alternateGroup = s->alternateGroup;
        t->volume = s->volume;
        t->matrix = s->matrix;
        t->width = s->width;
        t->height = s->height;
        t->tkhdTail = s->tkhdTail;
        // Explicit and empty: the caller puts the pieces in with insertPieces, and the source's
        // own edits must not play as well.
        t->hasEditList = true;
        t->elstVersion = s->elstVersion;
        t->elstFlags = s->elstFlags;
        t->userData = s->userData;
        t->hasUserData = s->hasUserData;
        for (const AtomSlot& slot : s->layout)
            if (slot.known || slot.raw.type != FourCC("tref")) t->layout.push_back(slot);
        t->edtsLayout = s->edtsLayout;
        if (const MediaRecord* sm = s->media.get()) {
            auto media = std::make_unique<MediaRecord>();
            media->version = sm->version;
            media->flags = sm->flags;
            media->creationTime = sm->creationTime;
            media->modificationTime = sm->modificationTime;
            media->timeScale = sm->timeScale;
            media->duration = sm->duration;
            media->durationUnknown = sm->durationUnknown;
            media->language = sm->language;
            media->quality = sm->quality;
            media->mdhdTail = sm->mdhdTail;
            media->hasHandlerAtom = sm->hasHandlerAtom;
            media->hdlrVersionFlags = sm->hdlrVersionFlags;
            media->handlerComponentType = sm->handlerComponentType;
            media->mediaType = sm->mediaType;
            media->handlerManufacturer = sm->handlerManufacturer;
            media->handlerFlags = sm->handlerFlags;
            media->handlerFlagsMask = sm->handlerFlagsMask;
            media->handlerName = sm->handlerName;
            // This atom is what the new handler gets through giveMediaInfo, and from it the
            // handler can serve the same samples as the source.
            media->mediaInfo = sm->mediaInfo;
            media->userData = sm->userData;
            media->hasUserData = sm->hasUserData;
            media->layout = sm->layout;
            if (sm->initialDataRef) {
                // forgetMedia disposes the handle with its media, so the new media needs a copy
                // and cannot share the source's.
                if (VYStatus err = copyHandle(sm->initialDataRef, &media->initialDataRef)) return err;
                media->initialDataRefType = sm->initialDataRefType;
            }
            media->track = t.get();
            t->media = std::move(media);
        }
        // The source's ID is not kept, since a track of the destination may have it. The numbering
        // is the one NewMovieTrack uses.
        const UInt32 id = std::max(m->nextTrackID ? m->nextTrackID : 1, m->largestTrackID + 1);
        t->trackID = id;
        t->movie = m;
        m->nextTrackID = id + 1;
        m->largestTrackID = id;
        TrackRecord* raw = t.get();
        m->tracks.push_back(std::move(t));
        live().add(raw, ObjectKind::kTrack);
        newUserData(&raw->userData);
        if (raw->media) {
            // The new media is live but still without a handler; calls that need one are refused
            // until VYAttachMediaHandlers has run.
            live().add(raw->media.get(), ObjectKind::kMedia);
            newUserData(&raw->media->userData);
        }
        *out = raw;
    } catch (const std::bad_alloc&) {
        return kErrMemFull;
    }
    return kErrNone;
}

// A track adopted from `from`'s movie keeps reading its own samples: the references of its media
// that name "this file" (self references) meant the source movie's file, which the destination's
// own file is not; they become that file's reference, given explicitly. Called once the adopted
// media have their handlers.
VYStatus keepOwnDataRefs(TrackRecord* to, const MovieRecord* from) {
    const MovieRecord* into = to->movie;
    // Without a known file for the source there is nothing to put in place of its self references,
    // and without a handler there is no one to give it to.
    if (!from->defaultDataRef || !to->media || !to->media->handler) return kErrNone;
    // Both movies name the same file, so "this file" means the same in both and the references can
    // stay.
    if (from->defaultDataRefType == into->defaultDataRefType &&
        sameHandleBytes(from->defaultDataRef, into->defaultDataRef))
        return kErrNone;
    ComponentInstance mh = to->media->handler;
    UInt16 count = 0;
    VYStatus r = MediaGetDataRefBlobCount(mh, &count);
    if (isBadSelector(r)) return kErrNone;  // a handler without data references
    if (r) return r;
    for (SInt16 i = 1; i <= static_cast<SInt16>(count); ++i) {
        OSType type = 0;
        SInt32 attributes = 0;
        if ((r = MediaGetDataRefBlob(mh, i, nullptr, &type, &attributes))) return r;
        // Bit 0 of the attributes marks a reference to the movie's own file. References without it
        // name their file already and are left alone.
        if (!(attributes & 1)) continue;
        if ((r = MediaSetDataRefBlob(mh, i, from->defaultDataRef, from->defaultDataRefType))) return r;
    }
    return kErrNone;
}

}  // namespace

VYStatus InsertTrackSegment(Track srcTrack, Track dstTrack, TimeValue srcIn, TimeValue srcDuration, TimeValue dstIn) {
    TrackRecord* s = checkTrack(srcTrack);
    // The second check runs after the first has passed, so that the movie error still tells of the
    // first refusal and is not cleared by a good second track.
    TrackRecord* d = s ? checkTrack(dstTrack) : nullptr;
    if (!s || !d) return kErrInvalidTrack;
    if (srcIn < 0 || srcDuration < 0 || dstIn < 0) {
        setErr(kErrParam);
        return kErrParam;
    }
    if (srcDuration == 0) return kErrNone;
    // Different media are compared by their stored atoms, which a handler's table may have
    // outgrown since they were last written, so they are collected again. One and the same media
    // needs no comparison.
    if (s->media != d->media) {
        if (VYStatus err = VYCollectMediaInfoAtoms(s->movie)) return err;
        if (d->movie != s->movie)
            if (VYStatus err = VYCollectMediaInfoAtoms(d->movie)) return err;
    }
    if (!sharesSamples(s, d)) {
        setErr(kErrInvalidMedia);
        return kErrInvalidMedia;
    }
    try {
        // The pieces are complete before insertPieces changes the list, so a stretch of a track
        // can be inserted into the track itself.
        insertPieces(d, dstIn, editPieces(s, srcIn, srcDuration), s->movie->timeScale);
    } catch (const std::bad_alloc&) {
        setErr(kErrMemFull);
        return kErrMemFull;
    }
    setErr(kErrNone);
    return kErrNone;
}

VYStatus InsertMovieSegment(Movie srcMovie, Movie dstMovie, TimeValue srcIn, TimeValue srcDuration, TimeValue dstIn) {
    MovieRecord* src = checkMovie(srcMovie);
    MovieRecord* dst = src ? checkMovie(dstMovie) : nullptr;
    if (!src || !dst) return kErrInvalidMovie;
    if (srcIn < 0 || srcDuration < 0 || dstIn < 0) {
        setErr(kErrParam);
        return kErrParam;
    }
    // Nothing to insert is a success that leaves both movies as they are, with no atoms collected.
    if (srcDuration == 0) return kErrNone;
    if (VYStatus err = VYCollectMediaInfoAtoms(src)) return err;
    if (dst != src)
        if (VYStatus err = VYCollectMediaInfoAtoms(dst)) return err;
    const VYTimeScale srcScale = src->timeScale, dstScale = dst->timeScale;
    // The inserted length in the destination's time, rounded to the nearest unit: 50 at scale 600
    // is 83 at scale 1000.
    const TimeValue64 length =
        srcScale == dstScale ? srcDuration
                             : saturate64((static_cast<__int128>(srcDuration) * dstScale + srcScale / 2) / srcScale);
    bool adopted = false;
    std::vector<TrackRecord*> adoptedTracks;
    try {
        // Everything is read before anything changes: the source may be the destination.
        struct Move {
            TrackRecord* from;
            TrackRecord* to;  // null: a new track
            std::vector<EditRecord> pieces;
        };
        std::vector<Move> moves;
        // A list of the destination's tracks as they are now. Tracks adopted further on are not in
        // it, so they are neither matched nor given the gap.
        std::vector<TrackRecord*> existing;
        for (auto& t : dst->tracks)
            existing.push_back(t.get());
        std::vector<bool> taken(existing.size(), false);
        for (auto& t : src->tracks) {
            std::vector<EditRecord> pieces = editPieces(t.get(), srcIn, srcDuration);
            // A track that shows only gaps here is not copied. If the destination has its
            // counterpart, that track gets the plain gap like the others.
            if (!playsMedia(pieces)) continue;
            ptrdiff_t match = -1;
            // Looks for the counterpart of the source track: the one with the same ID if it shares
            // the samples, or else the first free one that does. `taken` keeps two source tracks
            // from landing in the same destination track.
            for (size_t k = 0; k < existing.size(); ++k) {
                if (taken[k] || !sharesSamples(t.get(), existing[k])) continue;
                if (match < 0 || existing[k]->trackID == t->trackID) match = static_cast<ptrdiff_t>(k);
                if (existing[k]->trackID == t->trackID) break;
            }
            if (match >= 0) taken[static_cast<size_t>(match)] = true;
            moves.push_back({t.get(), match >= 0 ? existing[static_cast<size_t>(match)] : nullptr, std::move(pieces)});
        }
        // The tracks the source does not reach move on by the inserted length, as the others do.
        const std::vector<EditRecord> gap{EditRecord{length, -1, 0x10000}};
        // A track that ends at or before the insertion point has nothing that would need to move,
        // so it gets no gap.
        for (size_t k = 0; k < existing.size(); ++k)
            if (!taken[k] && existing[k]->duration > dstIn) insertPieces(existing[k], dstIn, gap, dstScale);
        for (Move& mv : moves) {
            TrackRecord* to = mv.to;
            // No counterpart was found, so the source track is adopted. insertPieces puts an empty
            // edit in front of its pieces when the insertion point lies after 0.
            if (!to) {
                if (VYStatus err = adoptTrack(dst, mv.from, &to)) {
                    setErr(err);
                    return err;
                }
                adopted = true;
                adoptedTracks.push_back(to);
            }
            insertPieces(to, dstIn, mv.pieces, srcScale);
        }
    } catch (const std::bad_alloc&) {
        setErr(kErrMemFull);
        return kErrMemFull;
    }
    dst->changed = true;
    if (adopted) {
        // Handlers open once all edits are in place, so the movie-complete record carries the
        // final durations. The self references are turned into explicit ones after that, because
        // this goes through the handlers.
        VYStatus err = VYAttachMediaHandlers(dst);
        for (size_t k = 0; !err && k < adoptedTracks.size(); ++k) err = keepOwnDataRefs(adoptedTracks[k], src);
        if (err) {
            setErr(err);
            return err;
        }
    }
    setErr(kErrNone);
    return kErrNone;
}

VYStatus AddMovieSelection(Movie dstMovie, Movie srcMovie) {
    MovieRecord* src = checkMovie(srcMovie);
    MovieRecord* dst = src ? checkMovie(dstMovie) : nullptr;
    if (!src || !dst) return kErrInvalidMovie;
    // A movie cannot be added to itself here, unlike in InsertMovieSegment: the loop below adopts
    // tracks into the destination for each track of the source.
    if (src == dst) {
        setErr(kErrParam);
        return kErrParam;
    }
    // The selection start is stored unsigned in 32 bits; a value that reads as negative is taken
    // as 0.
    const TimeValue64 start = static_cast<SInt32>(dst->selectionTime) < 0 ? 0 : dst->selectionTime;
    const TimeValue64 selection = dst->selectionDuration;
    const TimeValue64 srcLength = src->duration;
    // An empty source adds nothing, and the selection stays as it was.
    if (srcLength <= 0) return kErrNone;
    if (VYStatus err = VYCollectMediaInfoAtoms(src)) return err;
    const TimeValue64 length =
        src->timeScale == dst->timeScale
            ? srcLength
            : saturate64((static_cast<__int128>(srcLength) * dst->timeScale + src->timeScale / 2) / src->timeScale);
    bool added = false;
    VYStatus err = kErrNone;
    std::vector<TrackRecord*> addedTracks;
    try {
        std::vector<std::pair<TrackRecord*, std::vector<EditRecord>>> tracks;
        for (auto& t : src->tracks) {
            std::vector<EditRecord> pieces = editPieces(t.get(), 0, srcLength);
            if (playsMedia(pieces)) tracks.emplace_back(t.get(), std::move(pieces));
        }
        // Each source track that plays media becomes a new track over what is already there.
        // Existing tracks are neither matched nor moved, which is the difference from an
        // insertion.
        for (auto& [from, pieces] : tracks) {
            TrackRecord* to = nullptr;
            if ((err = adoptTrack(dst, from, &to))) break;
            added = true;
            addedTracks.push_back(to);
            // A source that lasts 300 added over a selection of 600 is first placed as 300 and
            // then scaled to 600, which halves its rates. With an empty selection it keeps its own
            // length.
            insertPieces(to, start, pieces, src->timeScale);
            // Scaled into a selection: the added stretch lasts as long as the selection.
            if (selection > 0 && length > 0 && selection != length)
                if ((err = ScaleTrackSegment(to, static_cast<TimeValue>(start), static_cast<TimeValue>(length),
                                             static_cast<TimeValue>(selection))))
                    break;
        }
    } catch (const std::bad_alloc&) {
        err = kErrMemFull;
    }
    // Runs after an error as well, since the tracks added before it are in the movie and need
    // their handlers. The earlier error is the one returned.
    if (added) {
        dst->changed = true;
        VYStatus attached = VYAttachMediaHandlers(dst);
        for (size_t k = 0; !attached && k < addedTracks.size(); ++k) attached = keepOwnDataRefs(addedTracks[k], src);
        if (!err) err = attached;
    }
    if (!err) {
        dst->selectionTime = static_cast<uint32_t>(start);
        // The selection now covers what was added, limited to what a signed 32-bit time can hold.
        dst->selectionDuration = static_cast<uint32_t>(std::min<TimeValue64>(selection > 0 ? selection : length, 0x7FFFFFFF));
    }
    setErr(err);
    return err;
}

VYStatus ScaleMovieSegment(Movie movie, TimeValue startTime, TimeValue oldDuration, TimeValue newDuration) {
    MovieRecord* m = checkMovie(movie);
    if (!m) return kErrInvalidMovie;
    if (startTime < 0 || oldDuration <= 0 || newDuration <= 0) {
        setErr(kErrParam);
        return kErrParam;
    }
    // A track that fails does not stop the others from being scaled. The first error is the one
    // reported.
    VYStatus first = kErrNone;
    for (auto& t : m->tracks) {
        if (t->duration <= startTime) continue;
        // A track that ends inside the segment is scaled over what it has of it.
        const TimeValue64 has = std::min<TimeValue64>(oldDuration, t->duration - startTime);
        // When 100 is scaled to 200, a track that has just 40 of the segment gets 80 for it and
        // stays in step with the others. The result is at least 1 because ScaleTrackSegment
        // refuses a new duration of 0.
        const TimeValue64 becomes =
            std::max<TimeValue64>(1, saturate64(static_cast<__int128>(has) * newDuration / oldDuration));
        const VYStatus err = ScaleTrackSegment(t.get(), startTime, static_cast<TimeValue>(has), static_cast<TimeValue>(becomes));
        if (err && !first) first = err;
    }
    m->changed = true;
    setErr(first);
    return first;
}

// ---- Media ----

Media NewTrackMedia(Track track, OSType mediaType, VYTimeScale timeScale, Handle dataRef, OSType dataRefType) {
    TrackRecord* t = checkTrack(track);
    if (!t) return nullptr;
    // A track holds one media, so a second is refused. The time scale is used as a divisor and
    // must be positive.
    if (t->media || timeScale <= 0) {
        setErr(kErrParam);
        return nullptr;
    }
    auto m = std::unique_ptr<MediaRecord>(new (std::nothrow) MediaRecord);
    if (!m) {
        setErr(kErrMemFull);
        return nullptr;
    }
    m->track = t;
    m->mediaType = mediaType;
    m->timeScale = timeScale;
    m->handlerComponentType = kMediaHandlerComponentType;
    if (dataRef) {
        VYStatus err = copyHandle(dataRef, &m->initialDataRef);
        if (err) {
            setErr(err);
            return nullptr;
        }
        m->initialDataRefType = dataRefType;
    }
    t->media = std::move(m);
    // The media is listed before its handler opens, since building the movie-complete record
    // checks it and refuses one that is not live.
    MediaRecord* raw = t->media.get();
    live().add(raw, ObjectKind::kMedia);
    newUserData(&raw->userData);
    VYStatus err = openMediaHandler(raw, raw->initialDataRef, raw->initialDataRefType);
    if (!err) err = sendMovieComplete(raw);
    if (err) {
        // Undoes the steps above: the handler closes, the media is unlisted and its data reference
        // disposed, and then the record goes. The track is again without media.
        forgetMedia(raw);
        t->media.reset();
        setErr(err);
        return nullptr;
    }
    setErr(kErrNone);
    return raw;
}

void DisposeTrackMedia(Media media) {
    MediaRecord* m = checkMedia(media);
    if (!m) return;
    // The track is read while the media record still exists; the reset below frees that record.
    TrackRecord* t = m->track;
    forgetMedia(m);
    t->media.reset();
}

Track GetMediaTrack(Media media) {
    MediaRecord* m = checkMedia(media);
    return m ? m->track : nullptr;
}
VYTimeScale GetMediaTimeScale(Media media) {
    MediaRecord* m = checkMedia(media);
    return m ? m->timeScale : 0;
}
void SetMediaTimeScale(Media media, VYTimeScale scale) {
    MediaRecord* m = checkMedia(media);
    if (!m) return;
    if (scale <= 0) {
        setErr(kErrParam);
        return;
    }
    // Nothing is converted: media times and durations keep their numbers and are read in the new
    // scale from now on. SetMovieTimeScale, by contrast, rescales the edits.
    m->timeScale = scale;
    if (m->handler) MediaMediaTimeScaleChanged(m->handler, scale);
}
TimeValue GetMediaDuration(Media media) {
    MediaRecord* m = checkMedia(media);
    return m ? to32(m->duration) : 0;
}
TimeValue64 GetMediaDuration64(Media media) {
    MediaRecord* m = checkMedia(media);
    return m ? m->duration : 0;
}
void VYSetMediaDuration64(Media media, TimeValue64 duration) {
    MediaRecord* m = checkMedia(media);
    if (!m) return;
    if (duration < 0) {
        setErr(kErrParam);
        return;
    }
    m->duration = duration;
}
SInt16 GetMediaLanguage(Media media) {
    MediaRecord* m = checkMedia(media);
    return m ? m->language : 0;
}
UInt64 VYGetMediaCreationTime(Media media) {
    MediaRecord* m = checkMedia(media);
    return m ? m->creationTime : 0;
}
SInt16 GetMediaQuality(Media media) {
    MediaRecord* m = checkMedia(media);
    return m ? m->quality : 0;
}
UserData GetMediaUserData(Media media) {
    MediaRecord* m = checkMedia(media);
    return m ? &m->userData : nullptr;
}

void GetMediaHandlerDescription(Media media, OSType* mediaType, Str255 name, OSType* manufacturer) {
    MediaRecord* m = checkMedia(media);
    // Type and manufacturer are set to 0 for a refused media, and the name to an empty one, so the
    // outputs are defined in each case.
    if (mediaType) *mediaType = m ? m->mediaType : 0;
    if (manufacturer) *manufacturer = m ? m->handlerManufacturer : 0;
    if (!name) return;
    name[0] = 0;
    if (!m || m->handlerName.empty()) return;
    // Movie files keep a length-prefixed name (perhaps zero-padded); MPEG-4 files a C string.
    const std::vector<uint8_t>& n = m->handlerName;
    size_t len;
    const uint8_t* from;
    // Taken as length-prefixed when the first byte fits the data and what follows the text is all
    // zero. The bytes 3, a, b, c pass and give abc. A C string whose first character, read as a
    // length, points past its end does not pass and is read up to its zero.
    bool pascal =
        n[0] + 1u <= n.size() && std::all_of(n.begin() + 1 + n[0], n.end(), [](uint8_t b) { return b == 0; });
    if (pascal) {
        len = n[0];
        from = n.data() + 1;
    } else {
        len = static_cast<size_t>(std::find(n.begin(), n.end(), 0) - n.begin());
        from = n.data();
    }
    // The result has a single length byte, so a longer name is cut at 255 bytes.
    len = std::min<size_t>(len, 255);
    name[0] = static_cast<unsigned char>(len);
    std::memcpy(name + 1, from, len);
}

Component VYFindMediaHandlerComponent(OSType mediaType) {
    // Looks for a handler of the media's own type first and falls back on 'gnrc'. Null means that
    // neither is installed, and openMediaHandler then leaves the media without one.
    for (OSType subType : {mediaType, FourCC("gnrc")}) {
        ComponentDescription looking{kMediaHandlerComponentType, subType, 0, 0, 0};
        if (Component c = FindNextComponent(nullptr, &looking)) return c;
    }
    return nullptr;
}

VYStatus VYGetMediaInitialDataRef(Media media, Handle* dataRef, OSType* dataRefType) {
    MediaRecord* m = checkMedia(media);
    if (!m) return kErrInvalidMedia;
    return copyKeptDataRef(m->initialDataRef, m->initialDataRefType, dataRef, dataRefType);
}

VYStatus VYCopyMediaInfoAtom(Media media, Handle* atom) {
    MediaRecord* m = checkMedia(media);
    if (!m) return kErrInvalidMedia;
    if (!atom) {
        setErr(kErrParam);
        return kErrParam;
    }
    *atom = nullptr;
    if (m->mediaInfo.empty()) {
        setErr(kErrAtomNotFound);
        return kErrAtomNotFound;
    }
    VYStatus err = PtrToHand(m->mediaInfo.data(), atom, static_cast<Size>(m->mediaInfo.size()));
    setErr(err);
    return err;
}

VYStatus VYSetMediaInfoAtom(Media media, Handle atom) {
    MediaRecord* m = checkMedia(media);
    if (!m) return kErrInvalidMedia;
    // A null atom clears the stored bytes, after which VYCopyMediaInfoAtom reports that there is
    // none.
    if (!atom) {
        m->mediaInfo.clear();
        return kErrNone;
    }
    Size size = GetHandleSize(atom);
    if (VYStatus err = MemError()) {
        setErr(err);
        return err;
    }
    // Replaces the stored bytes and does not tell an open handler. VYCollectMediaInfoAtoms puts
    // the handler's own table in their place when the handler writes one.
    m->mediaInfo.assign(reinterpret_cast<uint8_t*>(*atom), reinterpret_cast<uint8_t*>(*atom) + size);
    return kErrNone;
}

// ---- User data ----

namespace {
RawAtom* userDataItem(UserDataRecord* ud, OSType type, SInt32 index) {
    // The index counts from 1 among the items of this type, in stored order. The pointer leads
    // into the vector and does not survive an insertion or a removal.
    if (index < 1) return nullptr;
    SInt32 seen = 0;
    for (RawAtom& item : ud->items)
        if (item.type == type && ++seen == index) return &item;
    return nullptr;
}
}  // namespace

SInt32 CountUserDataType(UserData userData, OSType type) {
    UserDataRecord* ud = checkUserData(userData);
    if (!ud) return 0;
    return static_cast<SInt32>(std::count_if(ud->items.begin(), ud->items.end(),
                                             [type](const RawAtom& a) { return a.type == type; }));
}

OSType GetNextUserDataType(UserData userData, OSType type) {
    UserDataRecord* ud = checkUserData(userData);
    if (!ud) return 0;
    // Types in order of first appearance.
    std::vector<OSType> seen;
    for (const RawAtom& item : ud->items)
        if (std::find(seen.begin(), seen.end(), item.type) == seen.end()) seen.push_back(item.type);
    // 0 starts the walk and 0 ends it: with items of types a, b, a the calls give a, then b, then
    // 0. A type that is not in the list ends the walk too.
    if (type == 0) return seen.empty() ? 0 : seen.front();
    auto it = std::find(seen.begin(), seen.end(), type);
    if (it == seen.end() || ++it == seen.end()) return 0;
    return *it;
}

VYStatus GetUserData(UserData userData, Handle data, OSType type, SInt32 index) {
    UserDataRecord* ud = checkUserData(userData);
    if (!ud) return kErrParam;
    RawAtom* item = userDataItem(ud, type, index);
    if (!item) {
        setErr(kErrUserDataItemNotFound);
        return kErrUserDataItemNotFound;
    }
    // Without a handle the call just tells whether the item exists.
    if (!data) return kErrNone;
    VYStatus err = PtrToXHand(item->payload.data(), data, static_cast<Size>(item->payload.size()));
    setErr(err);
    return err;
}

VYStatus AddUserData(UserData userData, Handle data, OSType type) {
    UserDataRecord* ud = checkUserData(userData);
    if (!ud) return kErrParam;
    if (!data) {
        setErr(kErrNilHandle);
        return kErrNilHandle;
    }
    Size size = GetHandleSize(data);
    // A size alone does not tell an empty block from a bad handle, so the memory error is read
    // before the bytes are.
    if (VYStatus err = MemError()) {
        setErr(err);
        return err;
    }
    RawAtom item;
    item.type = type;
    item.payload.assign(reinterpret_cast<uint8_t*>(*data), reinterpret_cast<uint8_t*>(*data) + size);
    ud->items.push_back(std::move(item));
    return kErrNone;
}

VYStatus RemoveUserData(UserData userData, OSType type, SInt32 index) {
    UserDataRecord* ud = checkUserData(userData);
    if (!ud) return kErrParam;
    RawAtom* item = userDataItem(ud, type, index);
    if (!item) {
        setErr(kErrUserDataItemNotFound);
        return kErrUserDataItemNotFound;
    }
    // The later items of the type move down by one index, so a client that removes them all asks
    // for index 1 until it is refused.
    ud->items.erase(ud->items.begin() + (item - ud->items.data()));
    return kErrNone;
}

// ---- Standalone user data ----

namespace {

// The lists NewUserData and NewUserDataFromHandle made, which DisposeUserData may free.
std::mutex& standaloneLock() {
    // Made once and kept for the life of the process, like the live table, so that lists can still
    // be disposed during static teardown.
    static std::mutex* m = new std::mutex;
    return *m;
}
std::set<UserDataRecord*>& standaloneLists() {
    static auto* lists = new std::set<UserDataRecord*>;
    return *lists;
}

VYStatus adoptStandalone(std::unique_ptr<UserDataRecord> ud, UserData* out) {
    try {
        // The list is entered while the unique pointer still owns it, so that a failed insertion
        // frees it. The release below hands it to the caller, who gives it back through
        // DisposeUserData.
        std::lock_guard<std::mutex> lock(standaloneLock());
        standaloneLists().insert(ud.get());
    } catch (const std::bad_alloc&) {
        return kErrMemFull;
    }
    *out = newUserData(ud.release());
    return kErrNone;
}

}  // namespace

VYStatus NewUserData(UserData* theUserData) {
    if (!theUserData) return kErrParam;
    *theUserData = nullptr;
    auto* ud = new (std::nothrow) UserDataRecord;
    if (!ud) return kErrMemFull;
    return adoptStandalone(std::unique_ptr<UserDataRecord>(ud), theUserData);
}

VYStatus NewUserDataFromHandle(Handle h, UserData* theUserData) {
    if (!theUserData) return kErrParam;
    *theUserData = nullptr;
    // The handle is checked before it is measured and read; it stays the caller's, since the items
    // are copies of its bytes.
    if (!h || !IsValidHandle(h)) return kErrNilHandle;
    const Size size = GetHandleSize(h);
    if (size < 0) return kErrParam;
    std::unique_ptr<UserDataRecord> ud(new (std::nothrow) UserDataRecord);
    if (!ud) return kErrMemFull;
    const auto* p = reinterpret_cast<const uint8_t*>(*h);
    const size_t n = static_cast<size_t>(size);
    size_t at = 0;
    try {
        while (at < n) {
            const size_t left = n - at;
            // Four zero bytes as the last thing in the handle are an end mark. They are kept as
            // the tail and are not read as an item; anywhere else a size of 0 is refused below.
            if (left == 4 && LoadBE32(p + at) == 0) {
                ud->tail.assign(p + at, p + n);
                break;
            }
            if (left < 8) return kErrBadPublicMovieAtom;
            const uint32_t itemSize = LoadBE32(p + at);
            // The size counts the item's own 8-byte header, so it is at least 8, and it may not
            // reach past what is left. The walk thus moves on by 8 or more bytes each time and
            // stays inside the handle.
            if (itemSize < 8 || itemSize > left) return kErrBadPublicMovieAtom;
            RawAtom item;
            item.type = LoadBE32(p + at + 4);
            item.payload.assign(p + at + 8, p + at + itemSize);
            ud->items.push_back(std::move(item));
            at += itemSize;
        }
    } catch (const std::bad_alloc&) {
        return kErrMemFull;
    }
    return adoptStandalone(std::move(ud), theUserData);
}

VYStatus PutUserDataIntoHandle(UserData theUserData, Handle h) {
    UserDataRecord* ud = checkUserData(theUserData);
    if (!ud) return kErrParam;
    if (!h || !IsValidHandle(h)) return kErrNilHandle;
    uint64_t total = 0;
    for (const RawAtom& item : ud->items)
        total += 8 + item.payload.size();
    // Checked in 64 bits before the handle is touched, since a handle's size is a signed 32-bit
    // number at this limit.
    if (total > 0x7FFFFFFF) return kErrParam;
    SetHandleSize(h, static_cast<Size>(total));
    if (VYStatus err = MemError()) return err;
    // Read after the resizing, which may have moved the block to another address.
    auto* out = reinterpret_cast<uint8_t*>(*h);
    for (const RawAtom& item : ud->items) {
        StoreBE32(out, static_cast<uint32_t>(8 + item.payload.size()));
        StoreBE32(out + 4, item.type);
        if (!item.payload.empty()) std::memcpy(out + 8, item.payload.data(), item.payload.size());
        out += 8 + item.payload.size();
    }
    return kErrNone;
}

VYStatus DisposeUserData(UserData theUserData) {
    {
        // Taking the list out of the set is both the test and the claim. User data that belongs to
        // a movie, a track or a media is not in the set and is refused, and of two threads
        // disposing the same list one gets the error. The lock is given up before the list is
        // freed.
        std::lock_guard<std::mutex> lock(standaloneLock());
        if (!theUserData || standaloneLists().erase(theUserData) == 0) return kErrParam;
    }
    live().remove(theUserData);
    delete theUserData;
    return kErrNone;
}

// ---- Media handlers ----

namespace {

// Durations a header gave as unknown, once the handlers have read their samples: a media's is
// its samples' decode duration, a track's the sum of its edits or (without an edit list) its
// media's in the movie's time scale, rounded up so the implicit edit shows every sample; the
// movie's is its longest track's.
void fillUnknownDurations(MovieRecord* movie) {
    for (auto& t : movie->tracks) {
        MediaRecord* m = t->media.get();
        if (m && m->durationUnknown) {
            // boundaryTimesSet means that SetMediaBoundaryTimes has reported the samples. Without
            // that report nothing is known of them, and the duration becomes 0.
            m->duration = m->boundaryTimesSet ? m->decodeDuration : 0;
            m->durationUnknown = false;
        }
        if (!t->durationUnknown) continue;
        t->durationUnknown = false;
        t->editStartsValid = false;
        if (++t->seed == 0) t->seed = 1;
        if (t->hasEditList) {
            t->duration = 0;  // the reader keeps the sum within 63 bits
            for (const EditRecord& e : t->edits)
                t->duration += e.duration;
        } else if (m && m->timeScale > 0) {
            const __int128 num = static_cast<__int128>(m->duration) * movie->timeScale;
            // A media of 1001 units at scale 30000 lasts 20.02 units at movie scale 600 and the
            // track gets 21. Adding the divisor minus one before the division rounds up.
            t->duration = saturate64((num + m->timeScale - 1) / m->timeScale);
        }
    }
    // Comes after the loop, because it reads the track durations settled there.
    if (movie->durationUnknown) {
        movie->durationUnknown = false;
        movie->duration = 0;
        for (auto& t : movie->tracks)
            movie->duration = std::max(movie->duration, t->duration);
        movie->durationIsLongest = true;
    }
}

}  // namespace

void VYTrackMediaMatrixMayHaveChanged(Track track) {
    TrackRecord* t = checkTrack(track);
    if (!t) return;
    ComponentInstance mh = notifiable(t);
    if (!mh) return;
    SInt32 seed = 0;
    MatrixRecord own;
    const VYStatus r = MediaGetMediaMatrix(mh, &seed, &own);
    // Once a seed is known, the same seed again means that the matrix has already been passed on.
    // The separate flag is needed for the first report, whose seed might happen to equal the
    // field's starting value.
    if (isBadSelector(r) || (t->mediaMatrixSeedKnown && seed == t->mediaMatrixSeed)) return;
    t->mediaMatrixSeed = seed;
    t->mediaMatrixSeedKnown = true;
    // The handler may report again while it takes the new matrix: that report finds the seed seen.
    const MatrixRecord drawn = handlerMatrix(t);
    MediaMatrixChanged(mh, &drawn);
}

VYStatus VYAttachMediaHandlers(MovieRecord* movie) {
    // A failure names its track, for the messages that say where.
    UInt32 index = 0;
    auto failed = [&](const TrackRecord* t, VYStatus err) {
        VYNoteMovieErrorTrack(t->trackID, index);
        return err;
    };
    // The order of the loops matters. All handlers open and read their sample tables first; then
    // durations the file left unknown are settled from what they found; then the movie-complete
    // records, which carry those durations, go out. Media that have a handler already are skipped
    // here.
    for (auto& t : movie->tracks) {
        ++index;
        MediaRecord* m = t->media.get();
        if (!m || m->handler) continue;
        if (VYStatus err = openMediaHandler(m, nullptr, 0)) return failed(t.get(), err);
        if (VYStatus err = giveMediaInfo(m)) return failed(t.get(), err);
    }
    fillUnknownDurations(movie);
    // The count starts over so that a failure in this loop also names the track by its place in
    // the movie.
    index = 0;
    for (auto& t : movie->tracks) {
        ++index;
        if (t->media)
            if (VYStatus err = sendMovieComplete(t->media.get())) return failed(t.get(), err);
    }
    // The input maps follow once every handler in the movie has had its record.
    for (auto& t : movie->tracks)
        if (t->media && t->media->handler) VYGiveMediaInputMap(t->media.get());
    return kErrNone;
}

VYStatus VYCollectMediaInfoAtoms(MovieRecord* movie) {
    for (auto& t : movie->tracks) {
        MediaRecord* m = t->media.get();
        if (!m || !m->handler) continue;
        // A new handle takes what this handler writes. A handler that does not implement the call
        // leaves the media's stored atom as it was.
        Handle h = NewHandle(0);
        if (!h) return MemError();
        HandleAtomSink sink(h);
        AtomWriter w;
        w.sink = &sink;
        VYStatus r = MediaPutMediaInfoAtom(m->handler, &w, 0);
        VYStatus err = isBadSelector(r) ? kErrNone : static_cast<VYStatus>(r);
        if (!err && !isBadSelector(r)) {
            // A media handler writes the whole 'minf' atom, its header and then its base's
            // children; a handler that writes only children gets the atom made around them.
            const uint8_t* p = reinterpret_cast<const uint8_t*>(*h);
            const uint64_t n = static_cast<uint64_t>(GetHandleSize(h));
            // The bytes are a whole atom when the size field equals their count, either in its 32
            // bits or, with a 1 there, in the 64-bit field behind the type. Children alone begin
            // with the size and type of the first child and do not pass.
            const bool whole = n >= kAtomHeaderSize && LoadBE32(p + 4) == FourCC("minf") &&
                               (LoadBE32(p) == n ||
                                (LoadBE32(p) == 1 && n >= kAtomExtendedHeaderSize && LoadBE64(p + 8) == n));
            try {
                if (whole) {
                    m->mediaInfo.assign(p, p + n);
                } else {
                    // 100 bytes of children get an 8-byte header with the size 108. When the total
                    // does not fit in 32 bits the longer header is used, with 1 in the short field
                    // and the full size after the type.
                    const bool wide = n + kAtomHeaderSize > UINT32_MAX;
                    std::vector<uint8_t> atom(wide ? kAtomExtendedHeaderSize : kAtomHeaderSize);
                    StoreBE32(atom.data(), wide ? 1 : static_cast<uint32_t>(n + kAtomHeaderSize));
                    StoreBE32(atom.data() + 4, FourCC("minf"));
                    if (wide) StoreBE64(atom.data() + 8, n + kAtomExtendedHeaderSize);
                    atom.insert(atom.end(), p, p + n);
                    m->mediaInfo = std::move(atom);
                }
            } catch (const std::bad_alloc&) {
                err = kErrMemFull;
            }
        }
        // Reached after success and failure alike, so the temporary handle is disposed before an
        // error is returned.
        DisposeHandle(h);
        if (err) return err;
    }
    return kErrNone;
}

ComponentInstance GetMediaHandler(Media media) {
    MediaRecord* m = checkMedia(media);
    if (!m) return nullptr;
    // The media is live but has no handler. The null is returned with an error of its own, apart
    // from that of a dead media.
    if (!m->handler) setErr(kErrCantFindHandler);
    return m->handler;
}

VYStatus SetMediaBoundaryTimes(Media media, TimeValue64 decodeDuration, TimeValue64 displayStart,
                            TimeValue64 displayEnd, TimeValue64 compositionShift) {
    // The form without the last argument keeps the display-offset flag as it stands and leaves the
    // checks to the longer one.
    MediaRecord* m = checkMedia(media);
    if (!m) return kErrInvalidMedia;
    return SetMediaBoundaryTimes(media, decodeDuration, displayStart, displayEnd, compositionShift,
                                 m->hasDisplayOffsets);
}

VYStatus SetMediaBoundaryTimes(Media media, TimeValue64 decodeDuration, TimeValue64 displayStart,
                            TimeValue64 displayEnd, TimeValue64 compositionShift, Boolean hasDisplayOffsets) {
    MediaRecord* m = checkMedia(media);
    if (!m) return kErrInvalidMedia;
    // Just the order of the display times is checked, not their sign. All fields are set together
    // after the checks, so a refusal changes none of them.
    if (decodeDuration < 0 || displayEnd < displayStart) {
        setErr(kErrParam);
        return kErrParam;
    }
    m->boundaryTimesSet = true;
    m->decodeDuration = decodeDuration;
    m->displayStart = displayStart;
    m->displayEnd = displayEnd;
    m->compositionShift = compositionShift;
    m->hasDisplayOffsets = hasDisplayOffsets != 0;
    return kErrNone;
}

VYStatus GetMediaBoundaryTimes(Media media, TimeValue64* decodeDuration, TimeValue64* displayStart,
                            TimeValue64* displayEnd, TimeValue64* compositionShift,
                            Boolean* hasDisplayOffsets) {
    MediaRecord* m = checkMedia(media);
    if (!m) return kErrInvalidMedia;
    // Until the times have been set, the answers fall back on the media's duration: decoding and
    // display both run from 0 to it, without a shift and without offsets.
    bool set = m->boundaryTimesSet;
    if (decodeDuration) *decodeDuration = set ? m->decodeDuration : m->duration;
    if (displayStart) *displayStart = set ? m->displayStart : 0;
    if (displayEnd) *displayEnd = set ? m->displayEnd : m->duration;
    if (compositionShift) *compositionShift = set ? m->compositionShift : 0;
    if (hasDisplayOffsets) *hasDisplayOffsets = set && m->hasDisplayOffsets;
    return kErrNone;
}

TimeValue64 GetMediaAdvanceDecodeTime(Media media) {
    TimeValue64 shift = 0;
    GetMediaBoundaryTimes(media, nullptr, nullptr, nullptr, &shift, nullptr);
    return shift;
}

TimeValue64 GetMediaDisplayDuration(Media media) {
    TimeValue64 decode = 0, start = 0, end = 0;
    Boolean offsets = 0;
    if (GetMediaBoundaryTimes(media, &decode, &start, &end, nullptr, &offsets)) return 0;
    // With display offsets the span between the first and last display time counts: a start of 100
    // and an end of 1100 give 1000. Without them samples show as they are decoded, and the decode
    // duration is the answer.
    return offsets ? end - start : decode;
}

Boolean MediaContainsDisplayOffsets(Media media) {
    Boolean offsets = 0;
    GetMediaBoundaryTimes(media, nullptr, nullptr, nullptr, nullptr, &offsets);
    return offsets;
}

UInt32 GetTrackSeed(Track track) {
    TrackRecord* t = checkTrack(track);
    return t ? t->seed : 0;
}

UInt32 GetMediaSeed(Media media) {
    MediaRecord* m = checkMedia(media);
    return m ? m->seed : 0;
}

void BumpMediaSeed(Media media) {
    if (MediaRecord* m = checkMedia(media))
        if (++m->seed == 0) m->seed = 1;  // 0 stays "no media"
}

SInt32 GetMediaSampleDescriptionCount(Media media) {
    MediaRecord* m = checkMedia(media);
    if (!m) return 0;
    if (m->handler) {
        SInt32 count = 0;
        VYStatus r = MediaGetSampleDescriptionCount(m->handler, &count);
        // A handler that answers has the current table and settles the matter, with its error if
        // it has one. The stored atom is read when there is no handler or when it does not
        // implement the call.
        if (!isBadSelector(r)) {
            setErr(static_cast<VYStatus>(r));
            return r ? 0 : count;
        }
    }
    std::vector<DescriptionSpan> spans;
    VYStatus err = storedDescriptions(m->mediaInfo, &spans);
    setErr(err);
    return err ? 0 : static_cast<SInt32>(spans.size());
}

void GetMediaSampleDescription(Media media, SInt32 index, Handle description) {
    MediaRecord* m = checkMedia(media);
    if (!m) return;
    if (!IsValidHandle(description)) {
        setErr(kErrNilHandle);
        return;
    }
    if (m->handler) {
        // As with the count, the handler's answer comes first and the stored 'stsd' entries are a
        // fallback.
        VYStatus r = MediaGetSampleDescription(m->handler, index, description);
        if (!isBadSelector(r)) {
            setErr(static_cast<VYStatus>(r));
            return;
        }
    }
    std::vector<DescriptionSpan> spans;
    if (VYStatus err = storedDescriptions(m->mediaInfo, &spans)) {
        setErr(err);
        return;
    }
    if (index < 1 || static_cast<size_t>(index) > spans.size()) {
        setErr(kErrBadSampleDescriptionIndex);
        return;
    }
    // The stored entry is copied whole, with its own size and format at the front.
    const DescriptionSpan& d = spans[static_cast<size_t>(index - 1)];
    setErr(PtrToXHand(m->mediaInfo.data() + d.offset, description, static_cast<Size>(d.size)));
}

VYStatus SetMediaSampleDescription(Media media, SInt32 index, Handle description) {
    MediaRecord* m = checkMedia(media);
    if (!m) return kErrInvalidMedia;
    VYStatus err = m->handler ? StatusOf(MediaSetSampleDescription(m->handler, index, description))
                           : kErrCantFindHandler;
    // The seed moves on success, so that a client which keeps a copy of the descriptions can tell
    // that it is out of date.
    if (!err) BumpMediaSeed(media);
    setErr(err);
    return err;
}

VYStatus GetMediaSample(Media media, Handle data, SInt32 maxSizeToGrow, SInt32* size, TimeValue time,
                     TimeValue* sampleTime, TimeValue* durationPerSample, Handle description,
                     SInt32* descriptionIndex, SInt32 maxSamples, SInt32* sampleCount, SInt16* sampleFlags) {
    MediaRecord* m = checkMedia(media);
    if (!m) return kErrInvalidMedia;
    VYStatus err = m->handler ? StatusOf(MediaGetSample(m->handler, data, maxSizeToGrow, size, time, sampleTime,
                                                     durationPerSample, description, descriptionIndex,
                                                     maxSamples, sampleCount, sampleFlags))
                           : kErrCantFindHandler;
    setErr(err);
    return err;
}

VYStatus GetMediaSampleReferences64(Media media, TimeValue time, TimeValue* sampleTime, Handle description,
                                    SInt32* descriptionIndex, SInt32 maxEntries, SInt32* actualEntries,
                                    void* records) {
    MediaRecord* m = checkMedia(media);
    if (!m) return kErrInvalidMedia;
    // Set to 0 before the arguments are checked, so an error leaves no stale count behind.
    if (actualEntries) *actualEntries = 0;
    if (maxEntries < 0 || (maxEntries > 0 && records == nullptr)) return kErrParam;
    // The handler writes its count into a local variable; the caller's is set on success and may
    // be null.
    SInt32 made = 0;
    VYStatus err = m->handler ? StatusOf(MediaGetSampleReferencesS64(m->handler, time, sampleTime, description,
                                                                     descriptionIndex, 0, 0, maxEntries, records,
                                                                     &made))
                              : kErrCantFindHandler;
    if (err == kErrNone && actualEntries) *actualEntries = made;
    setErr(err);
    return err;
}

VYStatus GetMediaSampleReference(Media media, SInt32* dataOffset, SInt32* size, TimeValue time, TimeValue* sampleTime,
                              TimeValue* durationPerSample, Handle description, SInt32* descriptionIndex,
                              SInt32 maxSamples, SInt32* sampleCount, SInt16* sampleFlags) {
    MediaRecord* m = checkMedia(media);
    if (!m) return kErrInvalidMedia;
    VYStatus err = m->handler ? StatusOf(MediaGetSampleReference(m->handler, dataOffset, size, time, sampleTime,
                                                              durationPerSample, description, descriptionIndex,
                                                              maxSamples, sampleCount, sampleFlags))
                           : kErrCantFindHandler;
    setErr(err);
    return err;
}

Fixed GetTrackEditRate(Track track, TimeValue64 time) {
    SInt32 index = 0;
    TrackEditInfo info{};
    // A time outside the edits, or a refused track, gives the rate 1.0. The movie error still
    // tells of the miss, since nothing clears it here.
    if (GetTrackEditIndex(track, time, &index) != kErrNone || GetTrackEditInfo(track, index, &info) != kErrNone)
        return kFixed1;
    return info.mediaRate;
}

void MediaTimeToSampleNum(Media media, TimeValue time, SInt32* sampleNum, TimeValue* sampleTime,
                          TimeValue* sampleDuration) {
    MediaRecord* m = checkMedia(media);
    VYStatus err = kErrInvalidMedia;
    if (m) {
        // The handler fills local variables, so the caller's own may be null and are left alone on
        // failure.
        SInt32 n = 0;
        TimeValue at = 0, duration = 0;
        err = m->handler ? StatusOf(MediaMediaTimeToSampleNum(m->handler, time, &n, &at, &duration)) : kErrCantFindHandler;
        if (err == kErrNone) {
            if (sampleNum) *sampleNum = n;
            if (sampleTime) *sampleTime = at;
            if (sampleDuration) *sampleDuration = duration;
        }
    }
    setErr(err);
}

void SampleNumToMediaTime(Media media, SInt32 sampleNum, TimeValue* sampleTime, TimeValue* sampleDuration) {
    MediaRecord* m = checkMedia(media);
    VYStatus err = kErrInvalidMedia;
    if (m) {
        TimeValue at = 0, duration = 0;
        err = m->handler ? StatusOf(MediaSampleNumToMediaTime(m->handler, sampleNum, &at, &duration)) : kErrCantFindHandler;
        if (err == kErrNone) {
            if (sampleTime) *sampleTime = at;
            if (sampleDuration) *sampleDuration = duration;
        }
    }
    setErr(err);
}

VYStatus GetMediaSample2(Media media, UInt8* dataOut, SInt64 maxDataSize, SInt64* size, TimeValue64 decodeTime,
                         TimeValue64* sampleDecodeTime, TimeValue64* decodeDuration, TimeValue64* displayOffset,
                         Handle description, SInt32* descriptionIndex, SInt32 maxSamples, SInt32* sampleCount,
                         UInt32* sampleFlags) {
    MediaRecord* m = checkMedia(media);
    if (!m) return kErrInvalidMedia;
    VYStatus err = m->handler ? StatusOf(MediaGetSampleB(m->handler, &decodeTime, sampleDecodeTime, description,
                                                          descriptionIndex, dataOut, maxDataSize, size,
                                                          maxSamples, sampleCount, sampleFlags, decodeDuration,
                                                          displayOffset))
                              : kErrCantFindHandler;
    setErr(err);
    return err;
}

TimeValue64 GetMediaDecodeDuration(Media media) {
    TimeValue64 duration = 0;
    const VYStatus err = GetMediaBoundaryTimes(media, &duration, nullptr, nullptr, nullptr, nullptr);
    setErr(err);
    return err ? 0 : duration;
}

VYStatus CopyMediaMutableSampleTable(Media media, TimeValue64 startDecodeTime, TimeValue64* sampleStartDecodeTime,
                                     SInt64 maxNumberOfSamples, TimeValue64 maxDecodeDuration,
                                     VYMutableSampleTableRef* sampleTableOut) {
    if (sampleTableOut) *sampleTableOut = nullptr;
    MediaRecord* m = checkMedia(media);
    if (!m) return kErrInvalidMedia;
    VYStatus err = kErrNone;
    if (!sampleTableOut || maxNumberOfSamples < 0 || maxDecodeDuration < 0) err = kErrParam;
    else if (!m->handler) err = kErrCantFindHandler;
    if (err) {
        setErr(err);
        return err;
    }
    // A table entry holds at least one sample: the media's sample count bounds the entries the
    // copy makes room for.
    SInt32 count = 0;
    err = StatusOf(MediaGetSampleCount(m->handler, &count));
    // A media without samples has no time from which a table could be copied, which is reported as
    // an invalid time.
    if (!err && count <= 0) err = kErrInvalidTime;
    if (!err) {
        // `most` bounds the entries by the media's own sample count, and `samples` is the caller's
        // limit, with 0 for none. For a media of 1000 samples a limit of 50 passes 50 and 50, and
        // a limit of 0 passes 0 and 1000. Both fit 32 bits because the count does.
        const SInt64 most = maxNumberOfSamples > 0 ? std::min<SInt64>(maxNumberOfSamples, count) : count;
        const SInt32 samples = static_cast<SInt32>(maxNumberOfSamples > 0 ? most : 0);
        void* table = nullptr;
        err = StatusOf(MediaCopyMutableSampleTable(m->handler, &startDecodeTime, sampleStartDecodeTime, nullptr,
                                                   nullptr, samples, &maxDecodeDuration,
                                                   static_cast<SInt32>(most), &table));
        if (!err) *sampleTableOut = static_cast<VYMutableSampleTableRef>(table);
    }
    setErr(err);
    return err;
}

namespace {

// The handler of a media for a sample query, or the status without one.
VYStatus QueryHandler(Media media, ComponentInstance* handler) {
    MediaRecord* m = checkMedia(media);
    if (!m) return kErrInvalidMedia;
    *handler = m->handler;
    // The error is set here so that the query calls can return the status as it is.
    if (!m->handler) {
        setErr(kErrCantFindHandler);
        return kErrCantFindHandler;
    }
    return kErrNone;
}

}  // namespace

VYStatus MediaDecodeTimeToSampleNum(Media media, TimeValue64 decodeTime, SInt64* sampleNum,
                                    TimeValue64* sampleDecodeTime, TimeValue64* sampleDecodeDuration) {
    ComponentInstance mh = nullptr;
    if (VYStatus err = QueryHandler(media, &mh)) return err;
    SInt32 sample = 0;
    TimeValue64 at = 0, duration = 0;
    const VYStatus err = StatusOf(MediaMediaDecodeTimeToSampleNum(mh, &decodeTime, &sample, &at, &duration));
    if (!err) {
        // The handler counts samples in 32 bits; its number is widened for the caller.
        if (sampleNum) *sampleNum = sample;
        if (sampleDecodeTime) *sampleDecodeTime = at;
        if (sampleDecodeDuration) *sampleDecodeDuration = duration;
    }
    setErr(err);
    return err;
}

VYStatus MediaDisplayTimeToSampleNum(Media media, TimeValue64 displayTime, SInt64* sampleNum,
                                     TimeValue64* sampleDisplayTime, TimeValue64* sampleDisplayDuration) {
    ComponentInstance mh = nullptr;
    if (VYStatus err = QueryHandler(media, &mh)) return err;
    SInt32 sample = 0;
    TimeValue64 at = 0, duration = 0;
    const VYStatus err = StatusOf(MediaMediaDisplayTimeToSampleNum(mh, &displayTime, &sample, &at, &duration));
    if (!err) {
        if (sampleNum) *sampleNum = sample;
        if (sampleDisplayTime) *sampleDisplayTime = at;
        if (sampleDisplayDuration) *sampleDisplayDuration = duration;
    }
    setErr(err);
    return err;
}

VYStatus SampleNumToMediaDecodeTime(Media media, SInt64 sampleNum, TimeValue64* sampleDecodeTime,
                                    TimeValue64* sampleDecodeDuration) {
    ComponentInstance mh = nullptr;
    if (VYStatus err = QueryHandler(media, &mh)) return err;
    // The handler numbers samples in 32 bits: a larger number names no sample.
    VYStatus err = kErrSampleNumberOutOfRange;
    TimeValue64 at = 0, duration = 0;
    if (sampleNum >= 1 && sampleNum <= INT32_MAX)
        err = StatusOf(MediaSampleNumToDecodeTime(mh, static_cast<SInt32>(sampleNum), &at, &duration));
    if (!err) {
        if (sampleDecodeTime) *sampleDecodeTime = at;
        if (sampleDecodeDuration) *sampleDecodeDuration = duration;
    }
    setErr(err);
    return err;
}

VYStatus TaskMovie(Movie movie) { return TaskMovie(movie, 0, nullptr); }

namespace {
// A handler's task answers this when it queued events for its idle actions (`MediaDoIdleActions`).
constexpr SInt32 kTaskFlagIdleActionsQueued = 0x20;
}  // namespace

VYStatus TaskMovie(Movie movie, SInt32 flagsIn, SInt32* flagsOutAll) {
    if (flagsOutAll) *flagsOutAll = 0;
    MovieRecord* mv = checkMovie(movie);
    if (!mv) return kErrInvalidMovie;
    // An import going on in idle time adds to the movie before its handlers play it.
    VYStatus first = VYTaskMovieImport(movie);
    // A load-only call ends after the import step, before any handler is tasked.
    if (flagsIn & kTaskMovieLoadOnly) {
        setErr(first);
        return first;
    }
    const bool preflight = (flagsIn & kTaskFlagPreflight) != 0;
    // Whether a track is at its end is worked out for each track below, so an at-end flag from the
    // caller is taken out.
    const SInt32 passed = flagsIn & ~(kTaskMovieLoadOnly | kTaskFlagAtEnd);
    if (!preflight) VYMoviePlaybackTask(movie);
    // Handlers get the movie's time; a track's time is the movie's (edits place the media in it).
    TimeRecord now{};
    TimeValue trackTime = 0;
    // The time is read once, so all tracks are tasked for the same moment even when an earlier one
    // takes long to draw.
    if (TimeBase tb = GetMovieTimeBase(movie)) trackTime = GetTimeBaseTime(tb, mv->timeScale, &now);
    // A preflight asks what would be drawn and must leave the list of the last real task alone.
    if (!preflight) mv->drawnInLastTask.clear();
    // Tracks whose handlers queued events for their idle actions, by ID.
    std::vector<UInt32> idleActions;
    // Back to front: the tracks draw into the port in their layers' order (the largest layer, the
    // one behind, first; a layer's tracks in track order), so that a task that draws them all (a
    // must-draw) leaves the front ones in front. In track order a presentation's background, on
    // the back layer, was drawn over the movies in front of it.
    std::vector<size_t> order(mv->tracks.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // A stable sort keeps track order inside a layer: tracks on layers 0, 5 and 0 are tasked in
    // the order 1, 0, 2.
    std::stable_sort(order.begin(), order.end(), [mv](size_t a, size_t b) {
        return mv->tracks[a]->layer > mv->tracks[b]->layer;
    });
    // By index: a handler's task may not add or remove tracks, but the count is re-read anyway.
    for (const size_t i : order) {
        if (i >= mv->tracks.size() || !mv->tracks[i]) continue;
        TrackRecord* t = mv->tracks[i].get();
        if (!t->media || !t->media->handler || !(t->flags & 1)) continue;
        SInt32 flags = passed;
        // Draw requests are kept by track ID. The list is searched again after the call, because a
        // handler may have changed it and the iterator would then be stale.
        auto must = std::find(mv->mustDraw.begin(), mv->mustDraw.end(), t->trackID);
        if (must != mv->mustDraw.end()) flags |= kTaskFlagMustDraw;
        // At the track's last instant the handler looks at the instant before.
        if (t->duration > 0 && trackTime >= t->duration) flags |= kTaskFlagAtEnd;
        SInt32 flagsOut = 0;
        VYStatus r = CallComponent(t->media->handler, kMediaMoviesTaskSelect, flags, &flagsOut,
                                          trackTime, static_cast<const TimeRecord*>(&now));
        // A handler that does not know the call is passed over. Another error is remembered, the
        // first one wins, and the remaining tracks still get their task.
        if (r && !isBadSelector(r) && !first) first = static_cast<VYStatus>(r);
        if (flagsOutAll) *flagsOutAll |= flagsOut;
        // A preflight collects flags and nothing else: it neither records tracks as drawn nor
        // settles draw requests.
        if (preflight) continue;
        if (flagsOut & kTaskFlagDrew) mv->drawnInLastTask.push_back(t->trackID);
        if (flagsOut & kTaskFlagIdleActionsQueued) idleActions.push_back(t->trackID);
        // A must-draw is met once the handler drew or has nothing to draw at this time.
        must = std::find(mv->mustDraw.begin(), mv->mustDraw.end(), t->trackID);
        if (must != mv->mustDraw.end() && (flagsOut & (kTaskFlagDrew | kTaskFlagNothingHere)))
            mv->mustDraw.erase(must);
    }
    // The queued events run after every track had its task. Their actions may change the movie
    // (tracks disposed, enabled or replaced), so each track is found again by its ID.
    for (UInt32 id : idleActions) {
        // Checked again on each round, since an action may have disposed of the movie itself.
        mv = checkMovie(movie);
        if (!mv) break;
        auto it = std::find_if(mv->tracks.begin(), mv->tracks.end(),
                               [id](const auto& t) { return t && t->trackID == id; });
        if (it == mv->tracks.end()) continue;
        TrackRecord* t = it->get();
        if (!t->media || !t->media->handler) continue;
        MediaDoIdleActions(t->media->handler);
    }
    setErr(first);
    return first;
}

void UpdateMovie(Movie movie) {
    if (checkMovie(movie)) VYMarkMovieTracksMustDraw(movie);
}

SInt32 PreflightMovie(Movie movie) {
    SInt32 out = 0;
    TaskMovie(movie, kTaskFlagPreflight, &out);
    // The flags of all tracks were joined, so one track that would draw is enough.
    return out & kTaskFlagWouldDraw;
}

std::vector<UInt32> VYGetMovieTracksDrawn(Movie movie) {
    MovieRecord* mv = checkMovie(movie);
    return mv ? mv->drawnInLastTask : std::vector<UInt32>{};
}

namespace {

void MarkAllMustDraw(MovieRecord* mv) {
    // Starts the list over from the tracks of this moment, so requests for tracks that are gone
    // fall away and none is entered twice.
    mv->mustDraw.clear();
    for (auto& t : mv->tracks)
        mv->mustDraw.push_back(t->trackID);
}

// The tracks' bounds through their own matrices (before the movie matrix).
Rect NaturalBounds(MovieRecord* mv) {
    Rect all{};
    bool any = false;
    for (auto& t : mv->tracks) {
        // Disabled tracks and tracks without a width or height take up no space and are left out.
        if (!(t->flags & 1) || t->width <= 0 || t->height <= 0) continue;
        // Sizes are 16.16 fixed point and are rounded to whole units: 320.5 becomes 321. The first
        // counted track sets the bounds and later ones extend them; with none the result is an
        // empty rectangle at 0, 0.
        Rect r{0, 0, static_cast<int16_t>(FixRound(t->height)), static_cast<int16_t>(FixRound(t->width))};
        TransformRect(&t->matrix, &r, nullptr);
        if (!any)
            all = r;
        else
            UnionRect(&all, &r, &all);
        any = true;
    }
    return all;
}

}  // namespace

namespace {

TrackRecord* TrackWithID(MovieRecord* mv, UInt32 id) {
    for (auto& t : mv->tracks)
        if (t->trackID == id) return t.get();
    return nullptr;
}

// The track that had the movie's visual context gives it back.
void TakeBackVisualContext(MovieRecord* mv) {
    // The context is lent in one of two ways: through the compositor graph, whose disposal takes
    // it back from each port's handler, or to a single track. That track is kept by its ID and
    // looked up again, since it may have been disposed meanwhile. When neither is in use this does
    // nothing.
    VYMovieVisualGraphDispose(mv->visualGraph);
    mv->visualGraph = nullptr;
    if (TrackRecord* t = mv->visualContextTrack ? TrackWithID(mv, mv->visualContextTrack) : nullptr)
        if (ComponentInstance mh = notifiable(t)) MediaSetVisualContext(mh, nullptr);
    mv->visualContextTrack = 0;
}

}  // namespace

VYStatus SetMovieVisualContext(Movie movie, VYVisualContextRef context) {
    MovieRecord* mv = checkMovie(movie);
    if (!mv) return kErrInvalidMovie;
    // The tracks let go before the movie gives up its own hold on the old context.
    TakeBackVisualContext(mv);
    // Retained before the old one is released, so setting the context that is already in place
    // does not free it in between.
    VYVisualContextRetain(context);
    VYVisualContextRelease(mv->visualContext);
    mv->visualContext = context;
    VYStatus err = kErrNone;
    if (context) {
        // Several enabled video tracks are composited into it.
        Rect box{};
        GetMovieBox(movie, &box);
        // With fewer than two fitting tracks the graph stays null without an error, and the
        // single-track path below takes over. An error keeps that path from running.
        err = VYMovieVisualGraphCreate(movie, context, box, &mv->visualGraph);
    }
    if (context && !mv->visualGraph && err == kErrNone) {
        // The frontmost (lowest layer) enabled video track.
        TrackRecord* front = nullptr;
        for (auto& t : mv->tracks) {
            const MediaRecord* m = t->media.get();
            if (!(t->flags & 1) || !m || m->mediaType != FourCC("vide") || !notifiable(t.get())) continue;
            // The strict comparison keeps the first in track order among several tracks on the
            // lowest layer.
            if (!front || t->layer < front->layer) front = t.get();
        }
        if (front) {
            err = static_cast<VYStatus>(MediaSetVisualContext(notifiable(front), context));
            // Noted just when the handler took the context, so that TakeBackVisualContext does not
            // send a null to a handler that refused it.
            if (err == kErrNone) mv->visualContextTrack = front->trackID;
        }
    }
    if (context) MarkAllMustDraw(mv);
    setErr(err);
    return err;
}

VYStatus GetMovieVisualContext(Movie movie, VYVisualContextRef* context) {
    MovieRecord* mv = checkMovie(movie);
    if (!context) return kErrParam;
    *context = mv ? mv->visualContext : nullptr;
    return mv ? kErrNone : kErrInvalidMovie;
}

void SetMovieGWorld(Movie movie, CGrafPtr port, GDHandle device) {
    MovieRecord* mv = checkMovie(movie);
    if (!mv) return;
    // A movie draws into a port or into a visual context, not both. Choosing a port gives up the
    // context, first by the tracks and then by the movie.
    if (mv->visualContext) {
        TakeBackVisualContext(mv);
        VYVisualContextRelease(mv->visualContext);
        mv->visualContext = nullptr;
    }
    mv->port = port;
    mv->device = device;
    // The new port has to get the whole picture, so each track is marked to draw in the next task
    // whether or not its image changed.
    MarkAllMustDraw(mv);
    for (auto& t : mv->tracks)
        if (ComponentInstance mh = notifiable(t.get())) MediaGWorldChanged(mh, port, device);
    setErr(kErrNone);
}

void VYMarkMovieTracksMustDraw(Movie movie) {
    if (MovieRecord* mv = checkMovie(movie)) MarkAllMustDraw(mv);
}

void GetMovieGWorld(Movie movie, CGrafPtr* port, GDHandle* device) {
    MovieRecord* mv = checkMovie(movie);
    if (port) *port = mv ? mv->port : nullptr;
    if (device) *device = mv ? mv->device : nullptr;
}

void GetMovieBox(Movie movie, Rect* box) {
    MovieRecord* mv = checkMovie(movie);
    if (!box) return;
    *box = {};
    if (!mv) return;
    *box = NaturalBounds(mv);
    // The movie matrix is applied to the union of the track bounds, so the box is where the movie
    // lands in its port. Natural bounds leave this last step out.
    TransformRect(&mv->matrix, box, nullptr);
}

void GetMovieNaturalBoundsRect(Movie movie, Rect* naturalBounds) {
    MovieRecord* mv = checkMovie(movie);
    if (!naturalBounds) return;
    *naturalBounds = mv ? NaturalBounds(mv) : Rect{};
}

RgnHandle GetMovieClipRgn(Movie movie) {
    MovieRecord* mv = checkMovie(movie);
    // A movie without a clip answers null with no error, which differs from the null with a memory
    // error below.
    if (!mv || mv->clip.empty()) return nullptr;
    Handle stored = NewHandle(static_cast<Size>(mv->clip.size()));
    // The clip is stored as the bytes of a region. A temporary handle carries them into a newly
    // made region, and that handle is disposed again before the region is returned.
    RgnHandle r = stored ? NewRgn() : nullptr;
    if (r) {
        std::memcpy(*stored, mv->clip.data(), mv->clip.size());
        CopyRgn(stored, r);  // checks the stored form
    }
    if (stored) DisposeHandle(stored);
    if (!r) setErr(kErrMemFull);
    return r;
}

void SetMovieClipRgn(Movie movie, RgnHandle clip) {
    MovieRecord* mv = checkMovie(movie);
    if (!mv) return;
    if (!clip || !*clip) {
        mv->clip.clear();
    } else {
        const auto* bytes = reinterpret_cast<const uint8_t*>(*clip);
        // The region's bytes are copied, so the caller's region stays independent of the movie's
        // clip.
        mv->clip.assign(bytes, bytes + GetHandleSize(clip));
    }
    MarkAllMustDraw(mv);
    mv->changed = true;
}

namespace {

RgnHandle RegionFromStored(const std::vector<uint8_t>& form) {
    // Null means either that no form is stored, without an error, or that memory ran out, with
    // one. Callers that care have to read the movie error.
    if (form.empty()) return nullptr;
    Handle stored = NewHandle(static_cast<Size>(form.size()));
    RgnHandle r = stored ? NewRgn() : nullptr;
    if (r) {
        std::memcpy(*stored, form.data(), form.size());
        CopyRgn(stored, r);  // checks the stored form
    }
    if (stored) DisposeHandle(stored);
    if (!r) setErr(kErrMemFull);
    return r;
}

}  // namespace

RgnHandle GetMovieDisplayClipRgn(Movie movie) {
    MovieRecord* mv = checkMovie(movie);
    return mv ? RegionFromStored(mv->displayClip) : nullptr;
}

void SetMovieDisplayClipRgn(Movie movie, RgnHandle clip) {
    MovieRecord* mv = checkMovie(movie);
    if (!mv) return;
    if (!clip || !*clip) {
        mv->displayClip.clear();
    } else {
        const auto* bytes = reinterpret_cast<const uint8_t*>(*clip);
        mv->displayClip.assign(bytes, bytes + GetHandleSize(clip));
    }
    // The tracks are drawn again, but the movie is not marked as changed, in contrast to
    // SetMovieClipRgn.
    MarkAllMustDraw(mv);
}

RgnHandle GetMovieSegmentDisplayBoundsRgn(Movie movie, TimeValue, TimeValue) {
    MovieRecord* mv = checkMovie(movie);
    if (!mv) return nullptr;
    RgnHandle r = NewRgn();
    if (!r) {
        setErr(kErrMemFull);
        return nullptr;
    }
    Rect box{};
    GetMovieBox(movie, &box);
    // The region starts as the movie box and is then cut by the movie's clip. An empty box leaves
    // it empty, as it was made.
    if (!EmptyRect(&box)) RectRgn(r, &box);
    if (RgnHandle clip = RegionFromStored(mv->clip)) {
        SectRgn(r, clip, r);
        DisposeRgn(clip);
    }
    return r;
}

void SetMovieBox(Movie movie, const Rect* box) {
    MovieRecord* mv = checkMovie(movie);
    if (!mv || !box) return;
    const Rect natural = NaturalBounds(mv);
    MatrixRecord m{};
    SetIdentityMatrix(&m);
    // Natural bounds of 320 by 240 mapped to a box of 640 by 480 at the same corner give a scale
    // of 2. Empty bounds cannot be mapped, and the matrix is then identity. In either case the
    // earlier movie matrix is replaced, not added to.
    if (!EmptyRect(&natural)) MapMatrix(&m, &natural, box);
    MarkAllMustDraw(mv);
    SetMovieMatrix(movie, &m);
}

Track GetMovieParentTrack(Movie movie) {
    MovieRecord* m = checkMovie(movie);
    if (!m) return nullptr;
    // The parent's track may have gone before the child.
    if (m->parentTrack && !live().has(m->parentTrack)) m->parentTrack = nullptr;
    return m->parentTrack;
}

void MoviesTask(Movie movie, SInt32) {
    if (movie) {
        TaskMovie(movie);
        return;
    }
    // Every live movie, found by token so that one disposed meanwhile is skipped.
    const std::vector<UInt32> tokens = live().tokensOf(ObjectKind::kMovie);
    // One movie's error does not keep the others from their task. The first error is set at the
    // end, because each task sets the movie error anew.
    VYStatus first = kErrNone;
    for (UInt32 token : tokens)
        if (Movie m = VYMovieFromToken(token))
            if (VYStatus err = TaskMovie(m); err && !first) first = err;
    setErr(first);
}

std::vector<Movie> VYGetLiveMovies() {
    std::vector<Movie> out;
    // Each token is turned back into a movie and so checked once more, since a movie may have been
    // disposed after the tokens were gathered.
    for (UInt32 token : live().tokensOf(ObjectKind::kMovie))
        if (Movie m = VYMovieFromToken(token)) out.push_back(m);
    return out;
}

TimeBase GetMovieTimeBase(Movie movie) {
    MovieRecord* m = checkMovie(movie);
    if (!m) return nullptr;
    // Made when first needed, so a movie that is just read or edited need not have one. The movie
    // owns it and DisposeMovie takes it down.
    if (!m->timeBase) {
        m->timeBase = NewTimeBase();
        if (!m->timeBase) {
            setErr(kErrMemFull);
            return nullptr;
        }
        // Listed with a kind so that it gets a token, which the movie-complete record passes to
        // the handler.
        live().add(m->timeBase, ObjectKind::kTimeBase);
    }
    return m->timeBase;
}

// ---- The movie-complete record ----

VYStatus VYBuildMovieCompleteRecord(Media media, UInt8 record[kMovieCompleteRecordSize]) {
    MediaRecord* m = checkMedia(media);
    if (!m) return kErrInvalidMedia;
    if (!record) {
        setErr(kErrParam);
        return kErrParam;
    }
    TrackRecord* t = m->track;
    MovieRecord* mv = t->movie;
    // Makes the time base if the movie had none, so the rate and the token written below exist.
    TimeBase tb = GetMovieTimeBase(mv);
    if (!tb) return kErrMemFull;
    // Cleared first, so that fields not written below read as 0 and not as what the caller's
    // memory held.
    std::memset(record, 0, kMovieCompleteRecordSize);
    StoreBE16(record + kMCVersion, static_cast<uint16_t>(kMovieCompleteRecordVersion));
    // The record keeps 32-bit fields, which cannot hold an address, so objects go in as tokens.
    // VYMovieFromToken and its companions turn them back and refuse those of objects that are
    // gone.
    StoreBE32(record + kMCMovie, live().tokenOf(mv));
    StoreBE32(record + kMCTrack, live().tokenOf(t));
    StoreBE32(record + kMCMedia, live().tokenOf(m));
    StoreBE32(record + kMCMovieTimeScale, static_cast<uint32_t>(mv->timeScale));
    StoreBE32(record + kMCMediaTimeScale, static_cast<uint32_t>(m->timeScale));
    // 64-bit durations are limited to the signed 32-bit fields, so a very long movie appears as
    // the longest one the field can express.
    storeClamped32(record + kMCMovieDuration, mv->duration);
    storeClamped32(record + kMCTrackDuration, t->duration);
    storeClamped32(record + kMCMediaDuration, m->duration);
    StoreBE32(record + kMCEffectiveRate, static_cast<uint32_t>(GetTimeBaseEffectiveRate(tb)));
    StoreBE32(record + kMCTimeBase, live().tokenOf(tb));
    StoreBE16(record + kMCVolume, static_cast<uint16_t>(t->volume));
    StoreBE32(record + kMCWidth, static_cast<uint32_t>(t->width));
    StoreBE32(record + kMCHeight, static_cast<uint32_t>(t->height));
    const MatrixRecord drawn = handlerMatrix(t);
    // Nine 32-bit values, row by row: row 1, column 2 stands 4 * (3 * 1 + 2) = 20 bytes into the
    // matrix field.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            StoreBE32(record + kMCTrackMatrix + 4 * (3 * r + c), static_cast<uint32_t>(drawn.matrix[r][c]));
    // The media context: movie, track and media tokens, unique while the media lives.
    StoreBE32(record + kMCMediaContextID, live().tokenOf(mv));
    StoreBE32(record + kMCMediaContextID + 4, live().tokenOf(t));
    StoreBE32(record + kMCMediaContextID + 8, live().tokenOf(m));
    StoreBE32(record + kMCFlags, 0);
    setErr(kErrNone);
    return kErrNone;
}

UInt32 VYGetMovieToken(Movie movie) {
    // The token lookups answer 0 or null for an object that is not live and leave the movie error
    // as it is, unlike the checks by reference.
    return live().tokenOf(movie, ObjectKind::kMovie);
}
UInt32 VYGetTrackToken(Track track) {
    return live().tokenOf(track, ObjectKind::kTrack);
}
UInt32 VYGetMediaToken(Media media) {
    return live().tokenOf(media, ObjectKind::kMedia);
}
Movie VYMovieFromToken(UInt32 token) {
    return static_cast<Movie>(const_cast<void*>(live().fromToken(token, ObjectKind::kMovie)));
}
Track VYTrackFromToken(UInt32 token) {
    return static_cast<Track>(const_cast<void*>(live().fromToken(token, ObjectKind::kTrack)));
}
Media VYMediaFromToken(UInt32 token) {
    return static_cast<Media>(const_cast<void*>(live().fromToken(token, ObjectKind::kMedia)));
}
TimeBase VYTimeBaseFromToken(UInt32 token) {
    return static_cast<TimeBase>(const_cast<void*>(live().fromToken(token, ObjectKind::kTimeBase)));
}

VYStatus VYGetMovieFragmentInfo(Movie movie, Boolean* hasMovieExtends, UInt32* fragmentCount) {
    MovieRecord* m = checkMovie(movie);
    if (!m) return kErrInvalidMovie;
    if (hasMovieExtends) *hasMovieExtends = m->hasMovieExtends;
    if (fragmentCount) *fragmentCount = m->fragmentCount;
    return kErrNone;
}

// ---- Next interesting time, active segment ----

namespace {

// These kinds of time need the handler's sample table, as against kNextTimeTrackEdit, which the
// edit list answers alone.
constexpr SInt16 kSampleTimeFlags =
    kNextTimeMediaSample | kNextTimeStep | kNextTimeSyncSample | kNextTimeMediaEdit;

// Asks the handler for the next sample time of interest from media time mt (64-bit call
// first; handlers that only know the 32-bit call get that).
VYStatus mediaNextTime(ComponentInstance mh, SInt16 flags, TimeValue64 mt, bool forward, TimeValue64* out) {
    Fixed rate = forward ? 0x10000 : -0x10000;
    // A change of description is measured against the description of the sample at mt.
    TimeValue64 search = (flags & kNextTimeMediaEdit) ? mt : -1;
    *out = -1;
    VYStatus r = MediaNextInterestingTime64(mh, 1, flags, &mt, rate, out, nullptr, &search);
    if (!isBadSelector(r)) return static_cast<VYStatus>(r);
    // The 32-bit call cannot carry a media time past 32 bits, so the search ends with an error
    // here instead of asking for a wrapped time.
    if (mt > std::numeric_limits<TimeValue>::max()) return kErrValueTooLargeFor32;
    TimeValue t32 = -1;
    r = MediaNextInterestingTime(mh, flags, static_cast<TimeValue>(mt), rate, &t32, nullptr,
                                 static_cast<TimeValue>(search));
    *out = t32;
    return static_cast<VYStatus>(r);
}

// Sample boundaries on the track, forward: the first time > time (>= with edgeOK) at which a
// sample of interest starts showing, or the start of the next non-empty edit.
VYStatus nextSampleTime(TrackRecord* t, SInt16 flags, TimeValue64 time, bool edgeOK, bool forward,
                     TimeValue64* out) {
    *out = -1;
    MediaRecord* m = t->media.get();
    VYTimeScale movieScale = t->movie->timeScale, mediaScale = m->timeScale;
    const std::vector<TimeValue64>& starts = editStarts(t);
    size_t n = starts.size();
    if (n == 0) return kErrNone;
    // The edge rule of the caller is settled on the track's side by moving the first candidate:
    // from 100 without the edge the search starts at 101. The handler is then asked with the edge
    // allowed, so that the candidate itself can be the answer.
    SInt16 mediaFlags = static_cast<SInt16>((flags & kSampleTimeFlags) | kNextTimeEdgeOK);
    if (forward) {
        if (!edgeOK && time == std::numeric_limits<TimeValue64>::max()) return kErrNone;  // nothing after it
        TimeValue64 from = edgeOK ? time : time + 1;                                   // first candidate
        // A time before the track begins starts the search at the first edit; a time past the end
        // finds no edit and ends it.
        ptrdiff_t i = from < 0 ? 0 : findEdit(t, from);
        if (i < 0) return kErrNone;  // past the end
        for (size_t k = static_cast<size_t>(i); k < n; ++k) {
            EditRecord e = editAt(t, k);
            TimeValue64 start = starts[k], end = start + e.duration;
            // An empty edit shows no sample, so the search goes on with the next edit.
            if (e.mediaTime == -1) continue;
            TimeValue64 at = std::max(from, start);
            if (at == start && (k != static_cast<size_t>(i) || edgeOK)) {
                *out = start;  // an edit starts showing a sample (this one counts at the edge)
                return kErrNone;
            }
            if (e.rate <= 0) continue;
            TimeValue64 mt = mediaTimeInEdit(e, at - start, movieScale, mediaScale), mi = -1;
            if (VYStatus err = mediaNextTime(m->handler, mediaFlags, mt, true, &mi)) return err;
            if (mi >= 0) {
                TimeValue64 tt = trackTimeOfMediaTime(e, start, mi, movieScale, mediaScale);
                if (tt < at) {
                    // The media time of `at` rounded down to a sample that began before it: the
                    // next one after that sample is the one of interest.
                    const SInt16 strict = static_cast<SInt16>(mediaFlags & ~kNextTimeEdgeOK);
                    if (VYStatus err = mediaNextTime(m->handler, strict, mi, true, &mi)) return err;
                    if (mi < 0) continue;
                    tt = trackTimeOfMediaTime(e, start, mi, movieScale, mediaScale);
                }
                if (tt < at) tt = at;
                // A sample that would begin at or past this edit's end is not shown by it, and the
                // next edit is tried.
                if (tt < end) {
                    *out = tt;
                    return kErrNone;
                }
            }
        }
        return kErrNone;
    }
    if (!edgeOK && time == std::numeric_limits<TimeValue64>::min()) return kErrNone;  // nothing before it
    TimeValue64 q = edgeOK ? time : time - 1;                                      // last candidate
    TimeValue64 trackEnd = starts.back() + editAt(t, n - 1).duration;
    if (q < 0) return kErrNone;
    // Searching backward from past the end begins at the last unit of the track: with an end of
    // 150 that is 149.
    if (q >= trackEnd) q = trackEnd - 1;
    for (ptrdiff_t k = findEdit(t, q); k >= 0; --k) {
        EditRecord e = editAt(t, static_cast<size_t>(k));
        TimeValue64 start = starts[static_cast<size_t>(k)];
        // Empty edits hold no sample. The search steps over them and goes on from the unit in
        // front.
        if (e.mediaTime == -1) {
            q = start - 1;
            continue;
        }
        TimeValue64 at = std::min(q, start + e.duration - 1);
        if (e.rate <= 0) {
            *out = start;
            return kErrNone;
        }
        TimeValue64 mt = mediaTimeInEdit(e, at - start, movieScale, mediaScale), mi = -1;
        if (VYStatus err = mediaNextTime(m->handler, mediaFlags, mt, false, &mi)) return err;
        // The sample found may begin in the media before the part this edit plays; on the track it
        // then starts showing at the edit's own start, which the lower bound below sees to.
        // Finding no sample gives the edit's start as well.
        TimeValue64 tt = mi >= 0 ? trackTimeOfMediaTime(e, start, mi, movieScale, mediaScale) : start;
        *out = std::max(tt, start);
        return kErrNone;
    }
    return kErrNone;
}

}  // namespace

VYStatus GetMediaNextInterestingTime(Media media, SInt16 flags, TimeValue time, Fixed rate,
                                     TimeValue* interestingTime, TimeValue* interestingDuration) {
    if (interestingTime) *interestingTime = -1;
    if (interestingDuration) *interestingDuration = 0;
    MediaRecord* m = checkMedia(media);
    if (!m) return kErrInvalidMedia;
    if (!interestingTime) {
        setErr(kErrParam);
        return kErrParam;
    }
    ComponentInstance mh = GetMediaHandler(media);
    if (!mh) {
        setErr(kErrCantFindHandler);
        return kErrCantFindHandler;
    }
    TimeValue64 found = -1;
    const VYStatus err = mediaNextTime(mh, flags, time, rate >= 0, &found);
    if (err != kErrNone) {
        setErr(err);
        return err;
    }
    // A time that does not fit the 32-bit result is reported as none.
    if (found > std::numeric_limits<TimeValue>::max()) found = -1;
    *interestingTime = static_cast<TimeValue>(found);
    if (interestingDuration && found >= 0) {
        // To the next time of the same kind after it, or to the media's end.
        TimeValue64 next = -1;
        const SInt16 forward = static_cast<SInt16>(flags & ~kNextTimeEdgeOK);
        // With samples at 0, 100 and 200 in a media of 250, the one at 100 lasts 100 and the last
        // one 50, up to the media's end. The edge flag is taken out for this search, or it would
        // find the same time again.
        if (mediaNextTime(mh, forward, found, true, &next) != kErrNone || next < 0) next = m->duration;
        const TimeValue64 d = next > found ? next - found : 0;
        *interestingDuration = static_cast<TimeValue>(std::min<TimeValue64>(d, std::numeric_limits<TimeValue>::max()));
    }
    setErr(kErrNone);
    return kErrNone;
}

VYStatus GetTrackNextInterestingTime(Track track, SInt16 flags, TimeValue64 time, Fixed rate,
                                  TimeValue64* interestingTime, TimeValue64* interestingDuration) {
    TrackRecord* t = checkTrack(track);
    if (!t) return kErrInvalidTrack;
    if (!interestingTime) {
        setErr(kErrParam);
        return kErrParam;
    }
    *interestingTime = -1;
    if (interestingDuration) *interestingDuration = 0;
    bool forward = rate >= 0;
    bool edgeOK = (flags & kNextTimeEdgeOK) != 0;
    // At least one kind of time has to be asked for, either edits or samples.
    if (!(flags & (kNextTimeTrackEdit | kSampleTimeFlags))) {
        setErr(kErrParam);
        return kErrParam;
    }
    const std::vector<TimeValue64>& starts = editStarts(t);
    size_t n = starts.size();
    TimeValue64 best = -1;
    // Keeps the candidate nearest to the starting time in the direction of the search. Negative
    // values mean that nothing was found and are ignored.
    auto consider = [&](TimeValue64 v) {
        if (v < 0) return;
        if (best < 0 || (forward ? v < best : v > best)) best = v;
    };
    if (flags & kNextTimeTrackEdit) {
        // Boundaries: each edit's start and the end of the last one.
        std::vector<TimeValue64> bounds(starts.begin(), starts.end());
        if (n) bounds.push_back(starts.back() + editAt(t, n - 1).duration);
        // Edits of 100 and 50 have the boundaries 0, 100 and 150. Going forward from 100 finds
        // 150, or 100 itself when the edge counts; going backward finds 0, or again 100.
        for (TimeValue64 b : bounds) {
            bool ok = forward ? (b > time || (edgeOK && b == time)) : (b < time || (edgeOK && b == time));
            if (ok) consider(b);
        }
    }
    if (flags & kSampleTimeFlags) {
        if (!t->media || !t->media->handler) {
            setErr(kErrCantFindHandler);
            return kErrCantFindHandler;
        }
        TimeValue64 v = -1;
        if (VYStatus err = nextSampleTime(t, flags, time, edgeOK, forward, &v)) {
            setErr(err);
            return err;
        }
        consider(v);
    }
    *interestingTime = best;
    if (interestingDuration && best >= 0) {
        // The duration runs from the time found to the end of the edit that holds it, not to the
        // next sample. The track's end lies in no edit, so its duration stays 0.
        ptrdiff_t i = findEdit(t, best);
        if (i >= 0)
            *interestingDuration =
                starts[static_cast<size_t>(i)] + editAt(t, static_cast<size_t>(i)).duration - best;
    }
    setErr(kErrNone);
    return kErrNone;
}

VYStatus SetTrackActiveSegment(Track track, TimeValue64 startTime, TimeValue64 duration) {
    TrackRecord* t = checkTrack(track);
    if (!t) return kErrInvalidTrack;
    const bool whole = startTime == -1;
    if (!whole && (startTime < 0 || duration < 0)) {
        setErr(kErrParam);
        return kErrParam;
    }
    // The whole track is stored as the mark -1 and not as its present duration.
    // GetTrackActiveSegment then answers with the duration the track has at that time, so later
    // edits need no new setting.
    t->activeStart = whole ? -1 : startTime;
    t->activeDuration = whole ? 0 : duration;
    // The handler hears the start and the duration; the whole track goes as start -1 and the
    // track's duration.
    const TimeValue64 heard = whole ? t->duration : duration;
    if (t->media && t->media->handler)
        MediaSetActiveSegment(
            t->media->handler,
            whole ? -1
                  : static_cast<TimeValue>(
                        std::min<TimeValue64>(startTime, std::numeric_limits<TimeValue>::max())),
            static_cast<TimeValue>(std::min<TimeValue64>(heard, std::numeric_limits<TimeValue>::max())));
    return kErrNone;
}

void GetTrackActiveSegment(Track track, TimeValue64* startTime, TimeValue64* duration) {
    TrackRecord* t = checkTrack(track);
    // A refused track counts as whole here and gives the start -1 with duration 0.
    const bool whole = !t || t->activeStart == -1;
    if (startTime) *startTime = whole ? -1 : t->activeStart;
    if (duration) *duration = !t ? 0 : whole ? t->duration : t->activeDuration;
}

// ---- Track references ----

SInt32 GetTrackReferenceCount(Track track, OSType refType) {
    TrackRecord* t = checkTrack(track);
    if (!t) return 0;
    SInt32 count = 0;
    // A type may have several lists in the track's 'tref', so the counts of all of them are added.
    for (const TrackRefList& list : trackReferences(t))
        if (list.type == refType) count += static_cast<SInt32>(list.ids.size());
    return count;
}

VYStatus GetTrackIndReferenced(Track track, OSType refType, SInt32 index, Track* referencing,
                               SInt32* referenceIndex) {
    if (referencing) *referencing = nullptr;
    if (referenceIndex) *referenceIndex = 0;
    TrackRecord* t = checkTrack(track);
    if (!t || !t->movie) return kErrInvalidTrack;
    if (index < 1) return kErrParam;
    // One walk over the movie's tracks, reading only the references of those that have any; none at all
    // when no track ever had one (a movie of thousands of tracks asks this of each as it grows).
    if (!t->movie->mayHaveTrackReferences || t->trackID == 0) return kErrParam;
    SInt32 seen = 0;
    for (auto& other : t->movie->tracks) {
        // The track itself is passed over; AddTrackReference does not let a track refer to itself
        // either.
        if (other.get() == t) continue;
        SInt32 r = 0;
        for (const TrackRefList& list : trackReferences(other.get())) {
            if (list.type != refType) continue;
            for (UInt32 id : list.ids) {
                // `r` counts the other track's references of this type, whatever they name, so it
                // is the index GetTrackReference takes there. `seen` counts just those that reach
                // this track. If the other track lists the IDs 7 and 9 and this track is 9, the
                // reference index is 2.
                ++r;
                // The reference names the first track of its ID, as GetTrackReference finds it.
                if (id != t->trackID) continue;
                TrackRecord* first = nullptr;
                for (auto& candidate : t->movie->tracks)
                    if (candidate->trackID == id) {
                        first = candidate.get();
                        break;
                    }
                if (first != t || ++seen != index) continue;
                if (referencing) *referencing = other.get();
                if (referenceIndex) *referenceIndex = r;
                return kErrNone;
            }
        }
    }
    return kErrParam;
}

Track GetTrackReference(Track track, OSType refType, SInt32 index) {
    TrackRecord* t = checkTrack(track);
    if (!t) return nullptr;
    SInt32 seen = 0;
    for (const TrackRefList& list : trackReferences(t)) {
        if (list.type != refType) continue;
        for (UInt32 id : list.ids) {
            // The index runs on across lists of the same type. A reference whose ID is 0 or names
            // no track in the movie gives an error and does not pass on to the next one.
            if (++seen != index) continue;
            for (auto& other : t->movie->tracks)
                if (other->trackID == id && id != 0) return other.get();
            setErr(kErrTrackNotInMovie);
            return nullptr;
        }
    }
    setErr(kErrTrackNotInMovie);
    return nullptr;
}

OSType GetNextTrackReferenceType(Track track, OSType refType) {
    TrackRecord* t = checkTrack(track);
    if (!t) return 0;
    std::vector<OSType> types;
    for (const TrackRefList& list : trackReferences(t))
        if (std::find(types.begin(), types.end(), list.type) == types.end()) types.push_back(list.type);
    // 0 asks for the first type and is also the answer after the last, as in GetNextUserDataType.
    // A type held in two lists is given once.
    if (refType == 0) return types.empty() ? 0 : types.front();
    auto it = std::find(types.begin(), types.end(), refType);
    if (it == types.end() || ++it == types.end()) return 0;
    return *it;
}

VYStatus AddTrackReference(Track track, Track refTrack, OSType refType, SInt32* addedIndex) {
    if (addedIndex) *addedIndex = 0;
    TrackRecord* t = checkTrack(track);
    TrackRecord* r = checkTrack(refTrack);
    if (!t || !r) return kErrInvalidTrack;
    // References are stored as track IDs, which have a meaning inside one movie, so both tracks
    // must belong to the same one. ID 0 names no track.
    if (r->movie != t->movie || r == t || r->trackID == 0) {
        setErr(kErrParam);
        return kErrParam;
    }
    AtomSlot* tref = nullptr;
    for (AtomSlot& slot : t->layout)
        if (!slot.known && slot.raw.type == FourCC("tref")) {
            tref = &slot;
            break;
        }
    if (!tref) {
        AtomSlot slot;
        slot.raw.type = FourCC("tref");
        t->layout.push_back(std::move(slot));
        // Taken after the slot has been added, since adding it may move the vector's elements.
        tref = &t->layout.back();
    }
    t->movie->mayHaveTrackReferences = true;
    // The list of that type gains the ID at its end; a new list is appended after the others.
    std::vector<uint8_t>& p = tref->raw.payload;
    MemoryAtomSource source(p.data(), p.size());
    AtomCursor c(source);
    AtomHeader h;
    bool found = false;
    SInt32 index = 0;
    while (c.Next(&h)) {
        if (h.type != refType) continue;
        if (h.extendedSize || h.toEnd) break;
        found = true;
        // The new ID comes after those in the list: a payload of 8 bytes holds two, so the new one
        // has index 3.
        index = static_cast<SInt32>(h.PayloadSize() / 4) + 1;
        const uint64_t end = h.End();
        uint8_t id[4];
        StoreBE32(id, r->trackID);
        // The four bytes go in at the end of this list, the children behind it move up, and the
        // size in its header grows by 4. The cursor was set up over the old bytes, so the loop has
        // to be left right after the change.
        p.insert(p.begin() + static_cast<ptrdiff_t>(end), id, id + 4);
        StoreBE32(p.data() + h.offset, static_cast<uint32_t>(h.size + 4));
        break;
    }
    if (!found) {
        // A new list with a single ID takes 12 bytes: size, type and the ID.
        uint8_t atom[12];
        StoreBE32(atom, 12);
        StoreBE32(atom + 4, refType);
        StoreBE32(atom + 8, r->trackID);
        p.insert(p.end(), atom, atom + 12);
    }
    if (addedIndex) *addedIndex = found ? index : GetTrackReferenceCount(track, refType);
    setErr(kErrNone);
    return kErrNone;
}

VYStatus DeleteTrackReference(Track track, OSType refType, SInt32 index) {
    TrackRecord* t = checkTrack(track);
    if (!t) return kErrInvalidTrack;
    for (auto slot = t->layout.begin(); slot != t->layout.end(); ++slot) {
        if (slot->known || slot->raw.type != FourCC("tref")) continue;
        std::vector<uint8_t>& p = slot->raw.payload;
        MemoryAtomSource source(p.data(), p.size());
        AtomCursor c(source);
        AtomHeader h;
        SInt32 seen = 0;
        // An index below 1 skips the walk and ends in the parameter error, as does one past the
        // last reference.
        while (index >= 1 && c.Next(&h)) {
            if (h.type != refType) continue;
            const uint64_t n = h.PayloadSize() / 4;
            // The index runs on across lists of the type. With lists of 2 and 3 IDs, index 4
            // passes the first, leaving `seen` at 2, and is the second ID of the next, 4 * (4 - 2
            // - 1) = 4 bytes into its payload.
            if (index > seen + static_cast<SInt32>(std::min<uint64_t>(n, 0x7FFFFFFF))) {
                seen += static_cast<SInt32>(n);
                continue;
            }
            if (h.extendedSize || h.toEnd) break;
            // The ID goes; a list left empty goes with it, and a 'tref' left empty too.
            if (n == 1) {
                p.erase(p.begin() + static_cast<ptrdiff_t>(h.offset), p.begin() + static_cast<ptrdiff_t>(h.End()));
            } else {
                const uint64_t at = h.PayloadOffset() + 4 * static_cast<uint64_t>(index - seen - 1);
                p.erase(p.begin() + static_cast<ptrdiff_t>(at), p.begin() + static_cast<ptrdiff_t>(at + 4));
                StoreBE32(p.data() + h.offset, static_cast<uint32_t>(h.size - 4));
            }
            // Removing the slot also ends the payload that `p` refers to, so nothing below touches
            // it and the call returns.
            if (p.empty()) t->layout.erase(slot);
            t->movie->changed = true;
            setErr(kErrNone);
            return kErrNone;
        }
        break;  // the first 'tref' is the track's
    }
    setErr(kErrParam);
    return kErrParam;
}

void SetTrackAlternate(Track track, Track alternateT) {
    TrackRecord* t = checkTrack(track);
    if (!t) return;
    // Without an alternate the track leaves its group; the other members stay in theirs.
    if (!alternateT) {
        t->alternateGroup = 0;
        setErr(kErrNone);
        return;
    }
    TrackRecord* a = checkTrack(alternateT);
    if (!a || a->movie != t->movie) {
        setErr(a ? kErrParam : kErrInvalidTrack);
        return;
    }
    if (a == t) {
        setErr(kErrNone);
        return;
    }
    // A track in no group starts a new one: the number after the movie's largest.
    if (a->alternateGroup == 0) {
        // With groups 0, 1 and 3 in the movie the new group is 4. When 0x7FFF is in use no number
        // is left, and the call fails with both tracks as they were.
        SInt16 largest = 0;
        for (const auto& other : t->movie->tracks) largest = std::max(largest, other->alternateGroup);
        if (largest == 0x7FFF) {
            setErr(kErrParam);
            return;
        }
        a->alternateGroup = static_cast<SInt16>(largest + 1);
    }
    // The track gives up the group it was in and joins that of the alternate. Other tracks of its
    // former group are not taken along.
    t->alternateGroup = a->alternateGroup;
    t->movie->changed = true;
    setErr(kErrNone);
}

// ---- User data: items and text ----

namespace {

// The item to write: item `index` of the type, or a new one appended when index is one past
// the last. Null when index is out of range.
RawAtom* userDataItemForWrite(UserDataRecord* ud, OSType type, SInt32 index) {
    if (index < 1) return nullptr;
    if (RawAtom* item = userDataItem(ud, type, index)) return item;
    SInt32 count = static_cast<SInt32>(std::count_if(ud->items.begin(), ud->items.end(),
                                                     [type](const RawAtom& a) { return a.type == type; }));
    // With two items of the type, index 3 appends and index 4 is refused, so the numbering has no
    // holes. The new item is empty and the caller has to fill it.
    if (index != count + 1) return nullptr;
    ud->items.push_back(RawAtom{type, {}});
    return &ud->items.back();
}

struct TextEntry {
    size_t offset;  // of the entry's header
    size_t length;  // of its text
    SInt16 region;
};
VYStatus textEntries(const std::vector<uint8_t>& p, std::vector<TextEntry>* out) {
    out->clear();
    // The payload is a row of entries, each a 16-bit length, a 16-bit region and the text. A
    // length of 5 makes an entry of 9 bytes, and the next one begins at 9. One entry that does not
    // fit makes the whole item bad, so callers do not get offsets outside it.
    size_t pos = 0;
    while (pos < p.size()) {
        if (p.size() - pos < 4) return kErrBadPublicMovieAtom;
        size_t length = LoadBE16(p.data() + pos);
        // The test before this one has made sure that four bytes are left, so the subtraction
        // cannot wrap.
        if (length > p.size() - pos - 4) return kErrBadPublicMovieAtom;
        out->push_back(TextEntry{pos, length, static_cast<SInt16>(LoadBE16(p.data() + pos + 2))});
        pos += 4 + length;
    }
    return kErrNone;
}

}  // namespace

VYStatus SetUserDataItem(UserData userData, const void* data, Size size, OSType type, SInt32 index) {
    UserDataRecord* ud = checkUserData(userData);
    if (!ud) return kErrParam;
    // Size 0 with no data is allowed and stores an empty item; a null pointer with a size is not.
    if (size < 0 || (size > 0 && !data)) {
        setErr(kErrParam);
        return kErrParam;
    }
    RawAtom* item = userDataItemForWrite(ud, type, index);
    if (!item) {
        setErr(kErrUserDataItemNotFound);
        return kErrUserDataItemNotFound;
    }
    const uint8_t* b = static_cast<const uint8_t*>(data);
    item->payload.assign(b, b + size);
    return kErrNone;
}

VYStatus GetUserDataText(UserData userData, Handle data, OSType type, SInt32 index, SInt16 regionTag) {
    UserDataRecord* ud = checkUserData(userData);
    if (!ud) return kErrParam;
    RawAtom* item = userDataItem(ud, type, index);
    VYStatus err = item ? kErrNone : kErrUserDataItemNotFound;
    std::vector<TextEntry> entries;
    if (!err) err = textEntries(item->payload, &entries);
    if (!err) {
        // The first entry with the region counts. The copy starts behind the entry's 4-byte
        // header, and a null handle just asks whether there is such a text.
        auto it = std::find_if(entries.begin(), entries.end(),
                               [&](const TextEntry& e) { return e.region == regionTag; });
        if (it == entries.end())
            err = kErrUserDataItemNotFound;
        else if (data)
            err = PtrToXHand(item->payload.data() + it->offset + 4, data, static_cast<Size>(it->length));
    }
    setErr(err);
    return err;
}

VYStatus AddUserDataText(UserData userData, Handle data, OSType type, SInt32 index, SInt16 regionTag) {
    UserDataRecord* ud = checkUserData(userData);
    if (!ud) return kErrParam;
    if (!IsValidHandle(data)) {
        setErr(kErrNilHandle);
        return kErrNilHandle;
    }
    Size size = GetHandleSize(data);
    if (size > 0xFFFF) {
        setErr(kErrParam);  // an entry's length is 16 bits
        return kErrParam;
    }
    RawAtom* existing = userDataItem(ud, type, index);
    std::vector<TextEntry> entries;
    // Read before anything is written, so an item that cannot be parsed is refused unchanged, and
    // no new item has been added by then.
    if (existing)
        if (VYStatus err = textEntries(existing->payload, &entries)) {
            setErr(err);
            return err;
        }
    RawAtom* item = existing ? existing : userDataItemForWrite(ud, type, index);
    if (!item) {
        setErr(kErrUserDataItemNotFound);
        return kErrUserDataItemNotFound;
    }
    std::vector<uint8_t> entry(4 + static_cast<size_t>(size));
    StoreBE16(entry.data(), static_cast<uint16_t>(size));
    StoreBE16(entry.data() + 2, static_cast<uint16_t>(regionTag));
    std::memcpy(entry.data() + 4, *data, static_cast<size_t>(size));
    auto it = std::find_if(entries.begin(), entries.end(),
                           [&](const TextEntry& e) { return e.region == regionTag; });
    if (it != entries.end()) {
        auto at = item->payload.begin() + static_cast<ptrdiff_t>(it->offset);
        // The new text takes the place of the old, so the entries of other regions keep their
        // order. The position for the insertion is worked out again from the offset, because the
        // erasure makes earlier iterators invalid.
        item->payload.erase(at, at + static_cast<ptrdiff_t>(4 + it->length));
        item->payload.insert(item->payload.begin() + static_cast<ptrdiff_t>(it->offset), entry.begin(),
                             entry.end());
    } else {
        // A region not yet in the item is added behind the others; for a new item this is its
        // first entry.
        item->payload.insert(item->payload.end(), entry.begin(), entry.end());
    }
    setErr(kErrNone);
    return kErrNone;
}
