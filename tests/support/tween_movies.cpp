/*
 * Builds movie files with a tween track and registers a media handler that logs what reaches it.
 * The bytes of a TweenSample go to AddTweenTrack, which must come before the tracks that refer to
 * the tween track; SetTweenInputs then ties such a track to it with an input map and references.
 * Save writes the movie and closes the storage, so it comes after the tracks are added. On the
 * receiving side, opening an instance creates a log owned by the TweenReceiver, and later calls to
 * that instance fill it.
 */
#include "tests/support/tween_movies.h"

#include <zlib.h>

#include <cstring>

#include "bundle/bundle.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/interfaces/generic_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/movies/movie_storage.h"
#include "host/movies/track_display.h"
#include "media/tween/tween_handler.h"

namespace vistrel::test {

// ---- Samples ----

TweenSample::TweenSample() { VYNewAtomContainer(&container); }
TweenSample::~TweenSample() { VYDisposeAtomContainer(container); }

// Returns the new 'twen' atom, or 0 when it could not be inserted. The results of the child
// insertions are not checked.
VYAtom TweenSample::Add(VYAtomID id, UInt32 type, const std::vector<UInt8>& data, SInt32 duration, SInt32 start) {
    VYAtom tween = 0;
    if (VYInsertChild(container, kParentAtomIsContainer, FourCC("twen"), id, 0, 0, nullptr, &tween) != kErrNone)
        return 0;
    UInt8 word[4];
    StoreBE32(word, type);
    VYInsertChild(container, tween, FourCC("twnt"), 1, 0, 4, word, nullptr);
    // Empty data still gets a 'data' child, of size zero, so the tween differs from one with no
    // such child.
    VYInsertChild(container, tween, FourCC("data"), 1, 0, static_cast<SInt32>(data.size()),
                  data.empty() ? nullptr : const_cast<UInt8*>(data.data()), nullptr);
    // Zero is a real value and is written; a negative one leaves the child out.
    if (duration >= 0) {
        StoreBE32(word, static_cast<UInt32>(duration));
        VYInsertChild(container, tween, FourCC("twdu"), 1, 0, 4, word, nullptr);
    }
    if (start >= 0) {
        StoreBE32(word, static_cast<UInt32>(start));
        VYInsertChild(container, tween, FourCC("twst"), 1, 0, 4, word, nullptr);
    }
    return tween;
}

// Copies the container's present contents, so tweens added later do not show in bytes taken
// earlier.
std::vector<UInt8> TweenSample::Bytes() const {
    const auto* p = reinterpret_cast<const UInt8*>(*container);
    return std::vector<UInt8>(p, p + GetHandleSize(container));
}

// Big-endian pair: Stored16(1, -2) gives 00 01 FF FE.
std::vector<UInt8> Stored16(SInt16 start, SInt16 end) {
    std::vector<UInt8> v(4);
    StoreBE16(v.data(), static_cast<UInt16>(start));
    StoreBE16(v.data() + 2, static_cast<UInt16>(end));
    return v;
}

std::vector<UInt8> Stored32(std::initializer_list<SInt32> values) {
    std::vector<UInt8> v;
    for (SInt32 x : values) {
        UInt8 b[4];
        StoreBE32(b, static_cast<UInt32>(x));
        v.insert(v.end(), b, b + 4);
    }
    return v;
}

// ---- The receiving handler ----

void TweenReceiverLog::CompleteAll() {
    // Indexed, with the size read again on each pass, because a completion procedure may queue
    // another tween and make the vector reallocate.
    for (size_t i = 0; i < queued.size(); ++i) {
        if (queued[i].completed) continue;
        // Marked before the call, so a nested flush or CompleteAll does not hand the same tween
        // back twice.
        queued[i].completed = true;
        // A copy, since a reference into the vector could dangle if the procedure queues more.
        const MediaSourceDataCompletion done = queued[i].done;
        if (done.completionProc) done.completionProc(kErrNone, kMediaSourceDataDone, done.completionRefCon);
    }
}

namespace {

template <class T>
T Arg(const ComponentParameters* p, size_t i) {
    return i < p->ParameterCount() ? FromComponentSlot<T>(p->params[i]) : T{};
}

// The instance's own record. It owns the generic handler instance it opened, but the log belongs
// to the TweenReceiver and outlives the record.
struct ReceiverStorage {
    TweenReceiverLog* log;
    ComponentInstance generic;
};

// Works in two stages: open, close and version are answered first because they can arrive without
// storage, and what follows needs the record made at open. Calls the log has no interest in go on
// to the generic media handler.
VYStatus ReceiverDispatch(ComponentParameters* p, void* storage) {
    auto* s = static_cast<ReceiverStorage*>(storage);
    switch (p->what) {
        case kComponentOpenSelect: {
            auto self = Arg<ComponentInstance>(p, 0);
            auto* owner = reinterpret_cast<TweenReceiver*>(GetComponentRefcon(self));
            auto log = std::make_unique<TweenReceiverLog>();
            log->self = self;
            // Taken once at open: changing the owner's flag later affects just the instances
            // opened after that.
            log->queueing = owner->queueing;
            auto* record = new ReceiverStorage{log.get(), nullptr};
            SetComponentInstanceStorage(self, record);
            // Moving the unique_ptr leaves the log where it is, so the pointer already put in the
            // record stays good.
            owner->logs.push_back(std::move(log));
            if (VYStatus err = OpenADefaultComponent(kMediaHandlerComponentType, kGenericMediaHandlerSubType,
                                                     &record->generic))
                return err;
            // Makes this instance the generic handler's target, so calls the generic handler sends
            // to its target arrive here first.
            ComponentSetTarget(record->generic, self);
            return kErrNone;
        }
        case kComponentCloseSelect:
            if (s) {
                CloseComponent(s->generic);
                delete s;
            }
            return kErrNone;
        case kComponentVersionSelect: return 0x00010000;
        default: break;
    }
    if (!s) return kErrBadComponentSelector;
    TweenReceiverLog* log = s->log;
    switch (p->what) {
        case kComponentGetComponentPropertySelect: {
            const auto cls = Arg<OSType>(p, 0), id = Arg<OSType>(p, 1);
            // Without queueing the property counts as unsupported, which tells the sender to
            // deliver plain values instead of queued tweens.
            if (cls != FourCC("mhlr") || id != FourCC("twee") || !log->queueing) return kErrBadComponentSelector;
            auto* out = Arg<UInt8*>(p, 3);
            if (!out || Arg<ByteCount>(p, 2) < 1) return kErrParam;
            *out = 1;
            return kErrNone;
        }
        case kMediaSetNonPrimarySourceDataSelect: {
            // Counted before the keepsValues test, so long runs can be measured without storing
            // their bytes.
            ++log->valueCount;
            if (!log->keepsValues) return kErrNone;
            TweenReceiverLog::Value v{Arg<SInt32>(p, 0), Arg<SInt32>(p, 1), {}, false};
            const auto* data = static_cast<const UInt8*>(Arg<void*>(p, 3));
            const auto size = Arg<SInt32>(p, 4);
            // A null pointer means no value, which is kept apart from a value of zero bytes: there
            // none is false and bytes is empty.
            v.none = !data;
            if (data && size > 0) v.bytes.assign(data, data + size);
            log->values.push_back(std::move(v));
            return kErrNone;
        }
        case kMediaQueueNonPrimarySourceDataSelect: {
            TweenReceiverLog::Queued q{};
            q.input = Arg<SInt32>(p, 0);
            q.size = Arg<SInt32>(p, 4);
            // The record is copied only when the size matches exactly. Otherwise it stays zeroed,
            // and q.size shows what was sent.
            if (const void* data = Arg<void*>(p, 3); data && q.size == static_cast<SInt32>(sizeof q.record))
                std::memcpy(&q.record, data, sizeof q.record);
            // Copied because it is used after this call returns, by a flush or by CompleteAll.
            if (const auto* done = Arg<const MediaSourceDataCompletion*>(p, 5)) q.done = *done;
            log->queued.push_back(q);
            return kErrNone;
        }
        case kMediaFlushNonPrimarySourceDataSelect: {
            const auto input = Arg<SInt32>(p, 0);
            log->flushes.push_back(input);
            // Only tweens of the flushed input are handed back. With completesOnFlush off they
            // stay pending until CompleteAll, which lets a test hold them past the flush.
            if (log->completesOnFlush)
                for (size_t i = 0; i < log->queued.size(); ++i) {
                    if (log->queued[i].completed || log->queued[i].input != input) continue;
                    log->queued[i].completed = true;
                    const MediaSourceDataCompletion done = log->queued[i].done;
                    if (done.completionProc) done.completionProc(kErrNone, kMediaSourceDataDone, done.completionRefCon);
                }
            return kErrNone;
        }
        default: return DelegateComponentCall(p, s->generic);
    }
}

}  // namespace

TweenReceiver::TweenReceiver() {
    ComponentRegistration r{};
    r.description = {kMediaHandlerComponentType, kTweenReceiverSubType, FourCC("test"), 0, 0};
    r.entry = ReceiverDispatch;
    r.name = "Tween Receiver";
    r.version = 0x00010000;
    component_ = RegisterComponentWithEntry(r);
    // The open call finds its owner through this refcon, so it must be set before an instance
    // opens.
    SetComponentRefcon(component_, reinterpret_cast<RefConType>(this));
}

// Instances must be closed by now: their records point at logs that are destroyed with this
// object.
TweenReceiver::~TweenReceiver() { UnregisterComponent(component_); }

// ---- Movies ----

TweenMovie::TweenMovie(const std::string& path, VYTimeScale movieScale, VYTimeScale mediaScale)
    : mediaScale_(mediaScale) {
    // A failure here or below leaves movie null, and the methods that add tracks then return false
    // or null.
    if (VistrelInitialize() != kErrNone) return;
    if (VYNewFileURLDataRef(path.c_str(), &ref_) != kErrNone) return;
    // An existing file at the path is replaced, so a test can run again with the same name.
    if (CreateMovieStorage(ref_, FourCC("url "), 0, 0, kCreateMovieStorageDeleteCurrent, &dh_, &movie) != kErrNone)
        return;
    SetMovieTimeScale(movie, movieScale);
}

// The storage is still open only if Save was not called or found none; Save clears dh_ so that it
// is not closed twice.
TweenMovie::~TweenMovie() {
    if (dh_) CloseMovieStorage(dh_);
    DisposeMovie(movie);
    DisposeHandle(ref_);
}

bool TweenMovie::AddTweenTrack(const std::vector<std::pair<std::vector<UInt8>, TimeValue>>& samples,
                               OSType compressor, bool pack) {
    if (!movie) return false;
    tweenTrack = NewMovieTrack(movie, 0, 0, 0);
    tweenMedia = NewTrackMedia(tweenTrack, kTweenMediaSubType, mediaScale_, ref_, FourCC("url "));
    if (!tweenMedia) return false;
    // The common 16 bytes of a sample description; a compressor adds 8 more, with its code in the
    // last four and the four before it left zero.
    const Size descSize = compressor ? 24 : 16;
    Handle desc = NewHandleClear(descSize);
    StoreBE32(reinterpret_cast<UInt8*>(*desc), static_cast<UInt32>(descSize));
    StoreBE32(reinterpret_cast<UInt8*>(*desc) + 4, kTweenMediaSubType);
    // The data reference index, which counts from 1: the media's first reference, the movie file
    // itself.
    StoreBE16(reinterpret_cast<UInt8*>(*desc) + 14, 1);
    if (compressor) StoreBE32(reinterpret_cast<UInt8*>(*desc) + 20, compressor);
    bool ok = BeginMediaEdits(tweenMedia) == kErrNone;
    for (const auto& [bytes, duration] : samples) {
        if (!ok) break;
        std::vector<UInt8> stored = bytes;
        if (compressor && pack) {
            uLongf packed = compressBound(static_cast<uLong>(bytes.size()));
            // Room for the size word and zlib's worst case. compress2 then sets packed to the real
            // length, and the resize drops the rest: 60 packed bytes give a stored sample of 64.
            stored.assign(4 + packed, 0);
            // The size word holds the unpacked length, not the stored one.
            StoreBE32(stored.data(), static_cast<UInt32>(bytes.size()));
            ok = compress2(stored.data() + 4, &packed, bytes.data(), static_cast<uLong>(bytes.size()), 9) == Z_OK;
            stored.resize(4 + packed);
        }
        Handle h = NewHandle(static_cast<Size>(stored.size()));
        std::memcpy(*h, stored.data(), stored.size());
        // After a failed compression nothing is added, yet the handle below is still freed.
        ok = ok && AddMediaSample(tweenMedia, h, 0, static_cast<UInt32>(stored.size()), duration, desc, 1, 0,
                                  nullptr) == kErrNone;
        DisposeHandle(h);
    }
    // Ending the edits comes before the insertion, which then takes the whole media at normal rate
    // (0x10000 is 1.0).
    ok = ok && EndMediaEdits(tweenMedia) == kErrNone &&
         InsertMediaIntoTrack(tweenTrack, 0, 0, GetMediaDuration64(tweenMedia), 0x10000) == kErrNone;
    DisposeHandle(desc);
    return ok;
}

Track TweenMovie::AddReceiver(OSType mediaType, const std::vector<TweenInput>& inputs, int references,
                              TimeValue length) {
    return AddTweenReceiver(movie, tweenTrack, mediaType, inputs, references, length);
}

// Builds the map, sets it on the media, then adds the references. With zero references the track
// has inputs but no link to the tween track; more than one repeats the same link.
bool SetTweenInputs(Track t, Track tweenTrack, const std::vector<TweenInput>& inputs, int references) {
    Media m = GetTrackMedia(t);
    VYAtomContainer map = nullptr;
    if (VYNewAtomContainer(&map) != kErrNone) return false;
    for (const TweenInput& in : inputs) {
        VYAtom atom = 0;
        UInt8 be[4];
        StoreBE32(be, in.type);
        VYInsertChild(map, kParentAtomIsContainer, kTrackModifierInput, in.id, 0, 0, nullptr, &atom);
        VYInsertChild(map, atom, kTrackModifierType, 1, 0, 4, be, nullptr);
        // hasSubi alone decides this, so a negative tweenID can be written as well.
        if (in.hasSubi) {
            StoreBE32(be, static_cast<UInt32>(in.tweenID));
            VYInsertChild(map, atom, FourCC("subi"), 1, 0, 4, be, nullptr);
        }
    }
    const bool made = SetMediaInputMap(m, map) == kErrNone;
    VYDisposeAtomContainer(map);
    // Skipped when the map was refused. A failure partway leaves the references already added in
    // place.
    for (int i = 0; made && i < references; ++i)
        if (AddTrackReference(t, tweenTrack, kTrackModifierReference, nullptr) != kErrNone) return false;
    return made;
}

// Needs an earlier AddTweenTrack and at least one whole 16-bit sample. On a later failure it
// returns null, but the track made so far stays in the movie.
Track TweenMovie::AddSoundTrack(const std::vector<UInt8>& samples, UInt32 rate, const std::vector<TweenInput>& inputs) {
    if (!movie || !tweenTrack || samples.size() < 2) return nullptr;
    Track t = NewMovieTrack(movie, 0, 0, 0x100);
    Media m = NewTrackMedia(t, FourCC("soun"), static_cast<VYTimeScale>(rate), ref_, FourCC("url "));
    if (!m) return nullptr;
    // A sound description of version 0: 'twos', one channel of 16 bits at the rate.
    Handle desc = NewHandleClear(36);
    auto* d = reinterpret_cast<UInt8*>(*desc);
    StoreBE32(d, 36);
    StoreBE32(d + 4, FourCC("twos"));
    StoreBE16(d + 14, 1);
    StoreBE16(d + 24, 1);
    StoreBE16(d + 26, 16);
    // The rate is 16.16 fixed point: 44100 is stored as AC 44 00 00. It has to fit in 16 bits.
    StoreBE32(d + 32, rate << 16);
    Handle h = NewHandle(static_cast<Size>(samples.size()));
    std::memcpy(*h, samples.data(), samples.size());
    // An odd last byte is dropped: 5 bytes make 2 frames, and 4 bytes are added.
    const SInt32 frames = static_cast<SInt32>(samples.size() / 2);
    // The media's time scale is the sample rate, so one frame lasts one unit and the media
    // duration equals the frame count.
    const bool ok = BeginMediaEdits(m) == kErrNone &&
                    AddMediaSample(m, h, 0, static_cast<UInt32>(frames * 2), 1, desc, frames, 0, nullptr) == kErrNone &&
                    EndMediaEdits(m) == kErrNone &&
                    InsertMediaIntoTrack(t, 0, 0, GetMediaDuration64(m), 0x10000) == kErrNone;
    DisposeHandle(h);
    DisposeHandle(desc);
    return ok && SetTweenInputs(t, tweenTrack, inputs, 1) ? t : nullptr;
}

// The description stays the caller's to dispose. The media uses the movie's time scale, so
// frameDuration needs no conversion.
Track TweenMovie::AddVideoTrack(const std::vector<std::vector<UInt8>>& frames, Handle description,
                                TimeValue frameDuration, Fixed width, Fixed height,
                                const std::vector<TweenInput>& inputs) {
    if (!movie || !tweenTrack) return nullptr;
    Track t = NewMovieTrack(movie, width, height, 0);
    Media m = NewTrackMedia(t, FourCC("vide"), GetMovieTimeScale(movie), ref_, FourCC("url "));
    if (!m) return nullptr;
    bool ok = BeginMediaEdits(m) == kErrNone;
    for (const auto& f : frames) {
        Handle h = NewHandle(static_cast<Size>(f.size()));
        std::memcpy(*h, f.data(), f.size());
        ok = ok && AddMediaSample(m, h, 0, static_cast<UInt32>(f.size()), frameDuration, description, 1, 0,
                                  nullptr) == kErrNone;
        DisposeHandle(h);
    }
    ok = ok && EndMediaEdits(m) == kErrNone &&
         InsertMediaIntoTrack(t, 0, 0, GetMediaDuration64(m), 0x10000) == kErrNone;
    return ok && SetTweenInputs(t, tweenTrack, inputs, 1) ? t : nullptr;
}

// The receiver's media has no samples and no data reference; it exists to be sent values.
Track AddTweenReceiver(Movie movie, Track tweenTrack, OSType mediaType, const std::vector<TweenInput>& inputs,
                       int references, TimeValue length) {
    if (!movie || !tweenTrack) return nullptr;
    Track t = NewMovieTrack(movie, 64 << 16, 48 << 16, 0x100);
    Media m = NewTrackMedia(t, mediaType, GetMovieTimeScale(movie), nullptr, 0);
    if (!m) return nullptr;
    // With no samples to give it a length, the media gets its duration by hand before the edit
    // that uses it.
    VYSetMediaDuration64(m, length);
    if (InsertMediaIntoTrack(t, 0, 0, length, 0x10000) != kErrNone) return nullptr;
    return SetTweenInputs(t, tweenTrack, inputs, references) ? t : nullptr;
}

// The storage is closed even when writing the movie fails, and a second call returns false. The
// movie itself stays open.
bool TweenMovie::Save() {
    if (!dh_) return false;
    const bool ok = AddMovieToStorage(movie, dh_) == kErrNone;
    const bool closed = CloseMovieStorage(dh_) == kErrNone;
    dh_ = nullptr;
    return ok && closed;
}

// Null until AddTweenTrack has made the media.
ComponentInstance TweenMovie::TweenHandler() const { return tweenMedia ? GetMediaHandler(tweenMedia) : nullptr; }

}  // namespace vistrel::test
