/*
 * Implements the movie toolbox calls on records that point to one another: movie to tracks, track
 * to media and edits. Public calls pass their reference through a check helper, which looks the
 * address up in a process-wide live set and sets the calling thread's error before a record is
 * touched. New records must be added to that set, and must leave it before their memory is freed.
 * Track time is resolved through the edit list, or one implicit edit, using cached start times
 * that have to be dropped whenever edits or their scale change. Durations flow upward: edits sum
 * to the track's duration, and the longest track gives the movie's.
 */
#include "host/movies.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <unordered_set>

#include "host/fourcc.h"
#include "host/memory.h"
#include "host/movies_internal.h"
#include "host/status.h"

namespace {

// The check helpers reset this to noErr when a reference is good, so a call that simply succeeds
// after its check need not set it again. Later failures overwrite it.
thread_local OSErr tMoviesError = noErr;

// Live objects, so that a disposed or foreign reference is refused instead of followed.
// Tracks and media are owned by their movie and listed while it lives.
struct LiveSet {
    // Guards the set alone. The records behind the pointers are not locked, so two threads may use
    // different movies at once but must not share one.
    std::mutex lock;
    std::unordered_set<const void*> objects;
    void add(const void* p) {
        std::lock_guard<std::mutex> g(lock);
        objects.insert(p);
    }
    void remove(const void* p) {
        std::lock_guard<std::mutex> g(lock);
        objects.erase(p);
    }
    // Compares the address without dereferencing it, which is why a reference to an already
    // deleted record can be tested here. Null is refused before the lock is taken.
    bool has(const void* p) {
        if (!p) return false;
        std::lock_guard<std::mutex> g(lock);
        return objects.count(p) != 0;
    }
};
LiveSet& live() {
    static LiveSet* set = new LiveSet;  // never destroyed: objects may outlive static teardown
    return *set;
}

inline void setErr(OSErr err) {
    tMoviesError = err;
}

// Sets the thread's error on both paths: kErrInvalidMovie with a null result, or noErr with the
// same pointer. Callers can return at once on null because the error is already recorded. The
// track, media and user data checks follow the same pattern with their own codes.
MovieRecord* checkMovie(Movie m) {
    if (!live().has(m)) {
        setErr(kErrInvalidMovie);
        return nullptr;
    }
    setErr(noErr);
    return m;
}
TrackRecord* checkTrack(Track t) {
    if (!live().has(t)) {
        setErr(kErrInvalidTrack);
        return nullptr;
    }
    setErr(noErr);
    return t;
}
MediaRecord* checkMedia(Media m) {
    if (!live().has(m)) {
        setErr(kErrInvalidMedia);
        return nullptr;
    }
    setErr(noErr);
    return m;
}
UserDataRecord* checkUserData(UserData ud) {
    if (!live().has(ud)) {
        setErr(kErrParam);
        return nullptr;
    }
    setErr(noErr);
    return ud;
}

// Leaves the error alone when the value fits, so the noErr from the caller's check stands. A value
// outside the range is clamped to the nearer limit: 3000000000 gives 2147483647 along with
// kErrValueTooLargeFor32.
TimeValue to32(TimeValue64 v) {
    if (v > std::numeric_limits<TimeValue>::max() || v < std::numeric_limits<TimeValue>::min()) {
        setErr(kErrValueTooLargeFor32);
        return v > 0 ? std::numeric_limits<TimeValue>::max() : std::numeric_limits<TimeValue>::min();
    }
    return static_cast<TimeValue>(v);
}

// floor(a * b / c) for c > 0, without overflow in the product.
int64_t mulDivFloor(int64_t a, int64_t b, int64_t c) {
    __int128 p = static_cast<__int128>(a) * b;
    __int128 q = p / c;
    // C++ division truncates toward zero, so an inexact negative quotient has to go down by one.
    // For a = -7, b = 1, c = 2 the quotient is -3 with a remainder, and the result becomes -4.
    if ((p % c != 0) && ((p < 0) != (c < 0))) --q;
    if (q > std::numeric_limits<int64_t>::max()) return std::numeric_limits<int64_t>::max();
    if (q < std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(q);
}

// Gives 0 for a track without media. The conversion helpers test for a scale of 0 or less before
// dividing by it or multiplying with it.
TimeScale mediaScaleOf(const TrackRecord* t) {
    return t->media ? t->media->timeScale : 0;
}

// The edits a track plays: its list, or the one implicit edit of a track read without one.
size_t editCount(const TrackRecord* t) {
    if (t->hasEditList) return t->edits.size();
    return (t->duration > 0 && t->media) ? 1 : 0;
}
// The caller must keep i below editCount. The implicit edit covers the whole track duration from
// media time 0 at 0x10000, which is 1.0 in 16.16. The edit is returned by value because the
// implicit one is not stored anywhere.
EditRecord editAt(const TrackRecord* t, size_t i) {
    if (t->hasEditList) return t->edits[i];
    return EditRecord{t->duration, 0, 0x10000};
}

const std::vector<TimeValue64>& editStarts(TrackRecord* t) {
    // Builds the running sum of durations on first use and keeps it until editStartsValid is
    // cleared. Edits lasting 100, 150 and 50 give starts 0, 100 and 250. Code that changes
    // durations must clear the flag, or lookups would use the old positions.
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
    // Finds the first start beyond the time, so the edit before it is the candidate. With starts
    // 0, 100 and 250, time 100 stops at 250 and picks index 1, so a boundary belongs to the later
    // edit. A negative time or an empty list stops at the beginning and gives -1.
    auto after = std::upper_bound(starts.begin(), starts.end(), time);
    if (after == starts.begin()) return -1;
    size_t i = static_cast<size_t>(after - starts.begin()) - 1;
    // Edits lie end to end, so only the last one starting at or before the time can hold it.
    if (time - starts[i] >= editAt(t, i).duration) return -1;
    return static_cast<ptrdiff_t>(i);
}

// Media time at an offset into an edit: mediaTime + offset (movie scale) at the edit's rate.
// Times from a file can be anything up to 63 bits; results past that saturate.
TimeValue64 saturate64(__int128 v) {
    if (v > std::numeric_limits<int64_t>::max()) return std::numeric_limits<int64_t>::max();
    if (v < std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::min();
    return static_cast<TimeValue64>(v);
}

TimeValue64 mediaTimeInEdit(const EditRecord& e, TimeValue64 offset, TimeScale movieScale,
                            TimeScale mediaScale) {
    // Without two usable scales the offset cannot be converted, so the edit's own media time is
    // returned and a division by zero is avoided.
    if (movieScale <= 0 || mediaScale <= 0) return e.mediaTime;
    // The product is formed in 128 bits before dividing, so no precision is lost between steps. An
    // offset of 300 at movie scale 600, media scale 44100 and rate 0x10000 gives 22050 media
    // units, which are added to the edit's mediaTime.
    __int128 num = static_cast<__int128>(offset) * mediaScale * e.rate;
    __int128 den = static_cast<__int128>(movieScale) * 0x10000;
    __int128 q = num / den;
    // Rounds down for negative results too, as happens with a negative rate, so that media time
    // moves in one consistent direction as the offset grows.
    if (num % den != 0 && num < 0) --q;
    return saturate64(e.mediaTime + q);
}

// User data is embedded in its movie, track or media record, yet callers hold a direct reference
// to it. It therefore needs its own entry in the live set, and the forget functions and
// DisposeMovie remove it.
UserDataRecord* newUserData(UserDataRecord* ud) {
    live().add(ud);
    return ud;
}

// Takes the media out of the live set and frees its data reference, but does not delete the
// record, which belongs to the track's unique_ptr. It must run while the record still exists,
// since the addresses and the handle are read from it.
void forgetMedia(MediaRecord* m) {
    if (!m) return;
    live().remove(&m->userData);
    live().remove(m);
    DisposeHandle(m->initialDataRef);
    m->initialDataRef = nullptr;
}

void forgetTrack(TrackRecord* t) {
    forgetMedia(t->media.get());
    live().remove(&t->userData);
    live().remove(t);
}

// Clears the destination first, so a failed copy leaves the caller with null and not an old
// handle. On success the caller owns the copy.
OSErr copyHandle(Handle src, Handle* dst) {
    *dst = nullptr;
    if (!src) return kErrNilHandle;
    Handle copy = nullptr;
    OSErr err = VYrHandToHand(src, &copy);
    if (err) return err;
    *dst = copy;
    return noErr;
}

}  // namespace

// Registration of objects made by the movie-file reader, which builds records directly.
void VYRegisterMovieObjects(MovieRecord* movie) {
    live().add(movie);
    newUserData(&movie->userData);
    for (auto& t : movie->tracks) {
        t->movie = movie;
        live().add(t.get());
        newUserData(&t->userData);
        if (t->media) {
            t->media->track = t.get();
            live().add(t->media.get());
            newUserData(&t->media->userData);
        }
    }
}

// The length of media an edit consumes, whatever its direction: 600 units at movie scale 600,
// media scale 44100 and rate 0x20000 give 88200. Empty edits and unusable scales give 0, and
// fractions are cut off.
TimeValue64 VYEditMediaDuration(const EditRecord& edit, TimeScale movieScale, TimeScale mediaScale) {
    if (edit.mediaTime == -1 || movieScale <= 0 || mediaScale <= 0) return 0;
    // Widened to 64 bits before the sign is changed, because the lowest 32-bit rate has no
    // positive counterpart in 32 bits.
    int64_t rate = edit.rate < 0 ? -static_cast<int64_t>(edit.rate) : edit.rate;
    __int128 num = static_cast<__int128>(edit.duration) * mediaScale * rate;
    __int128 den = static_cast<__int128>(movieScale) * 0x10000;
    return saturate64(num / den);
}

// Call this after any change to a track's edits. It drops the cached starts, sums the explicit
// list into the track's duration and then takes the longest track as the movie's duration. A track
// without an explicit list keeps the duration it already has.
void VYRecomputeTrackDuration(TrackRecord* track) {
    track->editStartsValid = false;
    if (track->hasEditList) {
        TimeValue64 sum = 0;
        for (const EditRecord& e : track->edits)
            sum += e.duration;
        track->duration = sum;
    }
    MovieRecord* movie = track->movie;
    // A track not yet linked to a movie gets its own duration updated and nothing more.
    if (!movie) return;
    TimeValue64 longest = 0;
    for (auto& t : movie->tracks)
        longest = std::max(longest, t->duration);
    movie->duration = longest;
}

OSErr GetMoviesError() {
    return tMoviesError;
}
void SetMoviesError(OSErr err) {
    tMoviesError = err;
}

// ---- Movies ----

Movie NewMovie(SInt32) {
    MovieRecord* m = new (std::nothrow) MovieRecord;
    if (!m) {
        setErr(kErrMemFull);
        return nullptr;
    }
    // With no tracks yet, this registers just the movie and its user data.
    VYRegisterMovieObjects(m);
    setErr(noErr);
    return m;
}

void DisposeMovie(Movie movie) {
    // Null has to be handled before the check, which would report it as kErrInvalidMovie.
    if (!movie) {
        setErr(noErr);
        return;
    }
    MovieRecord* m = checkMovie(movie);
    if (!m) return;
    // Every track, media and user data address leaves the live set before delete releases the
    // memory. Otherwise references into the movie would still pass the checks after their records
    // were gone.
    for (auto& t : m->tracks)
        forgetTrack(t.get());
    live().remove(&m->userData);
    live().remove(m);
    DisposeHandle(m->defaultDataRef);
    delete m;
    setErr(noErr);
}

TimeScale GetMovieTimeScale(Movie movie) {
    MovieRecord* m = checkMovie(movie);
    return m ? m->timeScale : 0;
}

void SetMovieTimeScale(Movie movie, TimeScale scale) {
    MovieRecord* m = checkMovie(movie);
    if (!m) return;
    if (scale <= 0) {
        setErr(kErrParam);
        return;
    }
    // Track times are in the movie's scale: rescale every edit and duration with it, unless a
    // track would then end past 63 bits of time.
    TimeScale old = m->timeScale;
    // This pass only measures, so a refused scale leaves every duration as it was. The values are
    // changed in the loop that follows.
    for (auto& t : m->tracks) {
        __int128 total = static_cast<__int128>(mulDivFloor(t->duration, scale, old));
        for (const EditRecord& e : t->edits)
            total += mulDivFloor(e.duration, scale, old);
        if (total > std::numeric_limits<TimeValue64>::max()) {
            setErr(kErrParam);
            return;
        }
    }
    for (auto& t : m->tracks) {
        for (EditRecord& e : t->edits)
            e.duration = mulDivFloor(e.duration, scale, old);
        t->duration = mulDivFloor(t->duration, scale, old);
    }
    // The cached starts are still in the old scale, so they are rebuilt on the next lookup.
    for (auto& t : m->tracks)
        t->editStartsValid = false;
    m->duration = mulDivFloor(m->duration, scale, old);
    m->timeScale = scale;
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
    if (matrix)
        m->matrix = *matrix;
    else
        SetIdentityMatrix(&m->matrix);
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
    // Tested before the subtraction below, so an index of 0 or less cannot turn into a huge vector
    // position.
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
        // The counter moves only when the type matches, so tracks without media or of other types
        // take no place in the numbering. It is raised before the comparison, so an index below 1
        // never matches.
        if (t->media && t->media->mediaType == mediaType && ++seen == index) return t.get();
    }
    setErr(kErrTrackNotInMovie);
    return nullptr;
}

UserData GetMovieUserData(Movie movie) {
    MovieRecord* m = checkMovie(movie);
    return m ? &m->userData : nullptr;
}

OSErr GetMovieDefaultDataRef(Movie movie, Handle* dataRef, OSType* dataRefType) {
    MovieRecord* m = checkMovie(movie);
    if (!m) return kErrInvalidMovie;
    if (!dataRef) {
        setErr(kErrParam);
        return kErrParam;
    }
    *dataRef = nullptr;
    if (!m->defaultDataRef) {
        setErr(kErrNoDefaultDataRef);
        return kErrNoDefaultDataRef;
    }
    OSErr err = copyHandle(m->defaultDataRef, dataRef);
    // The type is written only after the copy succeeded; on failure the caller's variable keeps
    // its value.
    if (!err && dataRefType) *dataRefType = m->defaultDataRefType;
    setErr(err);
    return err;
}

OSErr SetMovieDefaultDataRef(Movie movie, Handle dataRef, OSType dataRefType) {
    MovieRecord* m = checkMovie(movie);
    if (!m) return kErrInvalidMovie;
    Handle copy = nullptr;
    // The copy is made before the old handle is disposed, so a failure leaves the movie's existing
    // reference in place. A null dataRef fails with kErrNilHandle and so does not clear the
    // reference.
    OSErr err = copyHandle(dataRef, &copy);
    if (err) {
        setErr(err);
        return err;
    }
    DisposeHandle(m->defaultDataRef);
    m->defaultDataRef = copy;
    m->defaultDataRefType = dataRefType;
    setErr(noErr);
    return noErr;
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
    // Starts from the movie's counter but also passes every ID in use, since a movie from a file
    // may carry a counter that is too low. With a counter of 2 and tracks 1 and 5, the new ID is 6
    // and the counter becomes 7.
    UInt32 id = m->nextTrackID ? m->nextTrackID : 1;
    for (auto& other : m->tracks)
        id = std::max(id, other->trackID + 1);
    t->movie = m;
    t->trackID = id;
    t->width = width;
    t->height = height;
    t->volume = volume;
    t->hasEditList = true;  // built by the caller's inserts
    m->nextTrackID = id + 1;
    // The pointer is taken before the move empties t. The record itself stays at the same heap
    // address, so this is the address to register and return.
    TrackRecord* raw = t.get();
    m->tracks.push_back(std::move(t));
    live().add(raw);
    newUserData(&raw->userData);
    setErr(noErr);
    return raw;
}

void DisposeMovieTrack(Track track) {
    TrackRecord* t = checkTrack(track);
    if (!t) return;
    // Read now because erasing the vector entry below destroys the track. Unregistering has to
    // come before that as well.
    MovieRecord* m = t->movie;
    forgetTrack(t);
    auto it = std::find_if(m->tracks.begin(), m->tracks.end(), [t](auto& p) { return p.get() == t; });
    if (it != m->tracks.end()) m->tracks.erase(it);
    // The removed track may have been the longest, so the movie's duration is worked out again
    // from those left, and is 0 when none remain.
    TimeValue64 longest = 0;
    for (auto& other : m->tracks)
        longest = std::max(longest, other->duration);
    m->duration = longest;
}

Movie GetTrackMovie(Track track) {
    TrackRecord* t = checkTrack(track);
    return t ? t->movie : nullptr;
}
Media GetTrackMedia(Track track) {
    TrackRecord* t = checkTrack(track);
    if (!t) return nullptr;
    // A valid track with no media returns null with kErrInvalidMedia, which tells it apart from a
    // bad track reference.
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
TimeValue GetTrackOffset(Track track) {
    TrackRecord* t = checkTrack(track);
    if (!t) return 0;
    TimeValue64 offset = 0;
    // Adds up the empty edits at the front and stops at the first that plays media. An empty edit
    // of 300 followed by a media edit gives 300; if all edits are empty, the result is their total
    // length.
    for (size_t i = 0, n = editCount(t); i < n; ++i) {
        EditRecord e = editAt(t, i);
        if (e.mediaTime != -1) break;
        offset += e.duration;
    }
    return to32(offset);
}
Boolean GetTrackEnabled(Track track) {
    TrackRecord* t = checkTrack(track);
    // Bit 0 of the flags marks the track enabled. The setter changes that bit alone and keeps the
    // others.
    return t ? (t->flags & 1) != 0 : 0;
}
void SetTrackEnabled(Track track, Boolean enabled) {
    if (TrackRecord* t = checkTrack(track)) t->flags = enabled ? (t->flags | 1) : (t->flags & ~1u);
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
SInt16 GetTrackVolume(Track track) {
    TrackRecord* t = checkTrack(track);
    return t ? t->volume : 0;
}
void SetTrackVolume(Track track, SInt16 volume) {
    if (TrackRecord* t = checkTrack(track)) t->volume = volume;
}
void GetTrackDimensions(Track track, Fixed* width, Fixed* height) {
    TrackRecord* t = checkTrack(track);
    // The outputs are written even for a bad track, as 0, whereas the matrix getter leaves its
    // output untouched in that case.
    if (width) *width = t ? t->width : 0;
    if (height) *height = t ? t->height : 0;
}
void SetTrackDimensions(Track track, Fixed width, Fixed height) {
    if (TrackRecord* t = checkTrack(track)) {
        t->width = width;
        t->height = height;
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

OSErr GetTrackEditIndex(Track track, TimeValue64 time, SInt32* index) {
    TrackRecord* t = checkTrack(track);
    if (index) *index = 0;
    if (!t) return kErrInvalidTrack;
    ptrdiff_t i = findEdit(t, time);
    if (i < 0) {
        setErr(kErrBadEditIndex);
        return kErrBadEditIndex;
    }
    // findEdit counts from 0 and the public index from 1.
    if (index) *index = static_cast<SInt32>(i + 1);
    return noErr;
}

OSErr GetTrackEditInfo(Track track, SInt32 index, TrackEditInfo* info) {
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
    info->trackStart = editStarts(t)[static_cast<size_t>(index - 1)];
    info->trackDuration = e.duration;
    info->mediaTime = e.mediaTime;
    info->mediaDuration = VYEditMediaDuration(e, t->movie->timeScale, mediaScaleOf(t));
    info->mediaRate = e.rate;
    return noErr;
}

TimeValue64 TrackTimeToMediaTime64(TimeValue64 value, Track track) {
    TrackRecord* t = checkTrack(track);
    if (!t) return -1;
    ptrdiff_t i = findEdit(t, value);
    // A time outside every edit gives -1 while the error stays noErr from the check, as does an
    // empty edit below. Callers can therefore tell a gap from an invalid track by the movie error.
    if (i < 0) return -1;
    EditRecord e = editAt(t, static_cast<size_t>(i));
    if (e.mediaTime == -1) return -1;
    // Subtracting the edit's start turns track time into an offset within the edit, which is what
    // the conversion expects.
    return mediaTimeInEdit(e, value - editStarts(t)[static_cast<size_t>(i)], t->movie->timeScale,
                           mediaScaleOf(t));
}

TimeValue TrackTimeToMediaTime(TimeValue value, Track track) {
    TimeValue64 m = TrackTimeToMediaTime64(value, track);
    if (m == -1) return -1;
    return to32(m);
}

OSErr InsertMediaIntoTrack(Track track, TimeValue64 trackStart, TimeValue64 mediaTime,
                           TimeValue64 mediaDuration, Fixed mediaRate) {
    TrackRecord* t = checkTrack(track);
    if (!t) return kErrInvalidTrack;
    TimeScale movieScale = t->movie->timeScale;
    TimeScale mediaScale = mediaScaleOf(t);
    OSErr bad = noErr;
    // Only an edit that plays something needs media, a start of 0 or more and a positive rate. An
    // empty edit, with mediaTime -1, is exempt from all three. For trackStart, -1 is the lowest
    // value accepted because it stands for the end of the track.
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
    // An empty edit is stored at rate 1.0 whatever the caller passed.
    edit.rate = mediaTime == -1 ? 0x10000 : mediaRate;
    if (mediaTime == -1) {
        edit.duration = mediaDuration;
    } else {
        // Track time that plays mediaDuration at the rate, rounded to the nearest unit.
        __int128 num = static_cast<__int128>(mediaDuration) * movieScale * 0x10000;
        // For 44100 media units at media scale 44100, movie scale 600 and rate 0x20000, the
        // division gives 300 movie units: one second of media at double speed takes half a second.
        // Adding half the divisor before dividing rounds to the nearest unit.
        __int128 den = static_cast<__int128>(mediaScale) * mediaRate;
        edit.duration = saturate64((num + den / 2) / den);
    }
    // An edit that rounds to no track time is accepted but not stored, and the track keeps its
    // present form, including an implicit edit.
    if (edit.duration == 0) return noErr;

    // Work on an explicit list from here on.
    if (!t->hasEditList) {
        std::vector<EditRecord> list;
        // The implicit edit is copied while hasEditList is still false, because editCount and
        // editAt choose by that flag. Without the copy, the first insert would drop what the track
        // already played.
        if (editCount(t)) list.push_back(editAt(t, 0));
        t->edits = std::move(list);
        t->hasEditList = true;
    }
    TimeValue64 end = 0;
    for (const EditRecord& e : t->edits)
        end += e.duration;
    if (trackStart == -1) trackStart = end;
    // Written as a subtraction so that the test itself cannot overflow. The larger of start and
    // end counts, since a start past the end also adds a gap.
    if (edit.duration > std::numeric_limits<TimeValue64>::max() - std::max(trackStart, end)) {
        setErr(kErrParam);  // the track would end past 63 bits of time
        return kErrParam;
    }
    if (trackStart >= end) {
        // If the list ends at 500 and the start is 800, an empty edit of 300 fills the gap. Edits
        // carry no position of their own, so without it the new edit would play at 500.
        if (trackStart > end) t->edits.push_back(EditRecord{trackStart - end, -1, 0x10000});
        t->edits.push_back(edit);
    } else {
        TimeValue64 start = 0;
        for (size_t i = 0; i < t->edits.size(); ++i) {
            // Held by value because the inserts below may move the vector's storage.
            EditRecord e = t->edits[i];
            // Finds the edit that contains the start. Inserting 200 at time 400 into a single edit
            // of 1000 gives pieces of 400, 200 and 600, so what used to play at 400 now plays at
            // 600.
            if (trackStart < start + e.duration) {
                TimeValue64 before = trackStart - start;
                // A start exactly on a boundary needs no split; the new edit goes in front of the
                // existing one.
                if (before == 0) {
                    t->edits.insert(t->edits.begin() + i, edit);
                } else {
                    // Both halves begin as copies, so they keep the rate, and the tail of an empty
                    // edit keeps its -1. For a playing edit the tail's media time moves on by what
                    // the head plays: with equal scales, rate 1.0, media time 50 and a head of
                    // 400, the tail starts at 450.
                    EditRecord head = e, tail = e;
                    head.duration = before;
                    tail.duration = e.duration - before;
                    if (e.mediaTime != -1)
                        tail.mediaTime = mediaTimeInEdit(e, before, movieScale, mediaScale);
                    t->edits[i] = head;
                    t->edits.insert(t->edits.begin() + i + 1, {edit, tail});
                }
                break;
            }
            start += e.duration;
        }
    }
    VYRecomputeTrackDuration(t);
    return noErr;
}

OSErr DeleteTrackEdits(Track track) {
    TrackRecord* t = checkTrack(track);
    if (!t) return kErrInvalidTrack;
    t->edits.clear();
    // Marks the track as having an explicit list that is empty. With the flag false, the track
    // would fall back to its implicit edit and the recompute below would keep the old duration.
    t->hasEditList = true;
    VYRecomputeTrackDuration(t);
    return noErr;
}

// ---- Media ----

Media NewTrackMedia(Track track, OSType mediaType, TimeScale timeScale, Handle dataRef, OSType dataRefType) {
    TrackRecord* t = checkTrack(track);
    if (!t) return nullptr;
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
    m->handlerComponentType = FourCC("mhlr");
    if (dataRef) {
        OSErr err = copyHandle(dataRef, &m->initialDataRef);
        // On failure the unique_ptr frees the new record, which is not yet attached or registered,
        // so the track still has no media.
        if (err) {
            setErr(err);
            return nullptr;
        }
        m->initialDataRefType = dataRefType;
    }
    t->media = std::move(m);
    // Registered only once the track owns it, so every failure path above can return without
    // undoing anything in the live set.
    live().add(t->media.get());
    newUserData(&t->media->userData);
    setErr(noErr);
    return t->media.get();
}

void DisposeTrackMedia(Media media) {
    MediaRecord* m = checkMedia(media);
    if (!m) return;
    // The owning track is read first because reset destroys the media record.
    TrackRecord* t = m->track;
    forgetMedia(m);
    t->media.reset();
}

Track GetMediaTrack(Media media) {
    MediaRecord* m = checkMedia(media);
    return m ? m->track : nullptr;
}
TimeScale GetMediaTimeScale(Media media) {
    MediaRecord* m = checkMedia(media);
    return m ? m->timeScale : 0;
}
void SetMediaTimeScale(Media media, TimeScale scale) {
    MediaRecord* m = checkMedia(media);
    if (!m) return;
    if (scale <= 0) {
        setErr(kErrParam);
        return;
    }
    m->timeScale = scale;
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
    // A negative duration is refused and the old value kept. Track and movie durations are not
    // recomputed here.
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
    if (mediaType) *mediaType = m ? m->mediaType : 0;
    if (manufacturer) *manufacturer = m ? m->handlerManufacturer : 0;
    if (!name) return;
    // The name is made a valid empty string at once, so a bad media reference or a missing name
    // still leaves something readable. The emptiness test on the next line also protects the read
    // of n[0] further down.
    name[0] = 0;
    if (!m || m->handlerName.empty()) return;
    // Movie files keep a length-prefixed name (perhaps zero-padded); MPEG-4 files a C string.
    const std::vector<uint8_t>& n = m->handlerName;
    size_t len;
    const uint8_t* from;
    // Treated as length-prefixed when the first byte's count fits in the data and everything after
    // the counted text is zero. The bytes 2, 'a', 'b', 0 qualify with length 2. In 'S', 'o', 'u',
    // 'n', 'd' the first byte is 83, far beyond the five bytes present, so it is read as a C
    // string.
    bool pascal =
        n[0] + 1u <= n.size() && std::all_of(n.begin() + 1 + n[0], n.end(), [](uint8_t b) { return b == 0; });
    if (pascal) {
        len = n[0];
        from = n.data() + 1;
    } else {
        // Stops at the first zero byte, or takes the whole vector when there is none, so a missing
        // terminator does not read past the end.
        len = static_cast<size_t>(std::find(n.begin(), n.end(), 0) - n.begin());
        from = n.data();
    }
    // The length must fit the single prefix byte and the 255 characters that a Str255 can hold.
    // Longer C strings are cut.
    len = std::min<size_t>(len, 255);
    name[0] = static_cast<unsigned char>(len);
    std::memcpy(name + 1, from, len);
}

Component VYFindMediaHandlerComponent(OSType mediaType) {
    // The order matters: the handler for the exact subtype is tried first, and the generic one is
    // reached only if that search finds nothing.
    for (OSType subType : {mediaType, FourCC("gnrc")}) {
        ComponentDescription looking{FourCC("mhlr"), subType, 0, 0, 0};
        if (Component c = FindNextComponent(nullptr, &looking)) return c;
    }
    return nullptr;
}

OSErr VYGetMediaInitialDataRef(Media media, Handle* dataRef, OSType* dataRefType) {
    MediaRecord* m = checkMedia(media);
    if (!m) return kErrInvalidMedia;
    if (!dataRef) {
        setErr(kErrParam);
        return kErrParam;
    }
    *dataRef = nullptr;
    if (!m->initialDataRef) {
        setErr(kErrNoDefaultDataRef);
        return kErrNoDefaultDataRef;
    }
    OSErr err = copyHandle(m->initialDataRef, dataRef);
    // As with the movie's default reference, the type is written only when the handle copy
    // succeeded.
    if (!err && dataRefType) *dataRefType = m->initialDataRefType;
    setErr(err);
    return err;
}

OSErr VYCopyMediaInfoAtom(Media media, Handle* atom) {
    MediaRecord* m = checkMedia(media);
    if (!m) return kErrInvalidMedia;
    if (!atom) {
        setErr(kErrParam);
        return kErrParam;
    }
    *atom = nullptr;
    // An empty vector stands for no atom, so it is reported as kErrAtomNotFound and not returned
    // as an empty handle.
    if (m->mediaInfo.empty()) {
        setErr(kErrAtomNotFound);
        return kErrAtomNotFound;
    }
    OSErr err = PtrToHand(m->mediaInfo.data(), atom, static_cast<Size>(m->mediaInfo.size()));
    setErr(err);
    return err;
}

OSErr VYSetMediaInfoAtom(Media media, Handle atom) {
    MediaRecord* m = checkMedia(media);
    if (!m) return kErrInvalidMedia;
    if (!atom) {
        m->mediaInfo.clear();
        return noErr;
    }
    Size size = GetHandleSize(atom);
    // The size call reports trouble through MemError, so it is checked before the handle is
    // dereferenced and its size used. The stored atom is still unchanged at this point.
    if (OSErr err = MemError()) {
        setErr(err);
        return err;
    }
    m->mediaInfo.assign(reinterpret_cast<uint8_t*>(*atom), reinterpret_cast<uint8_t*>(*atom) + size);
    return noErr;
}

// ---- User data ----

namespace {
// Numbers the items of one type from 1, in list order, and returns null when there are too few.
// The pointer leads into the items vector, so it must be used before items are added or removed.
RawAtom* userDataItem(UserDataRecord* ud, OSType type, SInt32 index) {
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
    // Each type is listed once, at its first appearance. For items of types A, B, A, C the list is
    // A, B, C, so asking for the type after A gives B, and a walk that starts from 0 visits every
    // type once.
    for (const RawAtom& item : ud->items)
        if (std::find(seen.begin(), seen.end(), item.type) == seen.end()) seen.push_back(item.type);
    if (type == 0) return seen.empty() ? 0 : seen.front();
    auto it = std::find(seen.begin(), seen.end(), type);
    // An unknown type and the last type both give 0. The first test must come first, because an
    // iterator already at the end may not be advanced.
    if (it == seen.end() || ++it == seen.end()) return 0;
    return *it;
}

OSErr GetUserData(UserData userData, Handle data, OSType type, SInt32 index) {
    UserDataRecord* ud = checkUserData(userData);
    if (!ud) return kErrParam;
    RawAtom* item = userDataItem(ud, type, index);
    if (!item) {
        setErr(kErrUserDataItemNotFound);
        return kErrUserDataItemNotFound;
    }
    // Passing a null handle just asks whether the item exists: the result is noErr if it does, and
    // nothing is copied.
    if (!data) return noErr;
    OSErr err = PtrToXHand(item->payload.data(), data, static_cast<Size>(item->payload.size()));
    setErr(err);
    return err;
}

OSErr AddUserData(UserData userData, Handle data, OSType type) {
    UserDataRecord* ud = checkUserData(userData);
    if (!ud) return kErrParam;
    if (!data) {
        setErr(kErrNilHandle);
        return kErrNilHandle;
    }
    Size size = GetHandleSize(data);
    // Checked before the handle is dereferenced, so a handle whose size cannot be read adds no
    // item.
    if (OSErr err = MemError()) {
        setErr(err);
        return err;
    }
    RawAtom item;
    item.type = type;
    item.payload.assign(reinterpret_cast<uint8_t*>(*data), reinterpret_cast<uint8_t*>(*data) + size);
    ud->items.push_back(std::move(item));
    return noErr;
}

OSErr RemoveUserData(UserData userData, OSType type, SInt32 index) {
    UserDataRecord* ud = checkUserData(userData);
    if (!ud) return kErrParam;
    RawAtom* item = userDataItem(ud, type, index);
    if (!item) {
        setErr(kErrUserDataItemNotFound);
        return kErrUserDataItemNotFound;
    }
    // Turns the item pointer back into a position, which works because a vector stores its
    // elements contiguously. Later items of the same type then move down by one index, so removing
    // all of them means removing index 1 repeatedly.
    ud->items.erase(ud->items.begin() + (item - ud->items.data()));
    return noErr;
}
