// Decompression sessions over pool-destination sequences (see decompression_session.h).
//
// Locks: each session's `lock` (plain, short) covers its frames, its sequences and its settings; no
// sequence call, tracking procedure or image-queue call is made with it held. The registry's lock is
// taken alone. Lifetime: the registry and every frame hold the session's record (shared); `calls` counts
// the public calls under way and `dispatching` the tracking calls and emissions under way, so that the
// last Release can wait for both before it tears the session down.
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "host/bedrock/bknumber.h"
#include "host/components/component_properties.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/icm/icm_pixels.h"
#include "host/icm/image_description.h"
#include "host/icm/sequence_internal.h"
#include "host/icm/session_internal.h"
#include "host/memory/memory.h"
#include "host/timebase/timebase.h"

namespace {

// The image queue unit's property that says its clock moves (a 1-byte Boolean).
constexpr OSType kImageQueueUnitClass = FourCC("ique");
constexpr OSType kImageQueueUnitTimeMovingID = FourCC("timo");

enum class Kind { kUntimed, kNonScheduled, kScheduled };

struct Session;

struct SessionFrame {
    std::shared_ptr<Session> session;
    void* refCon = nullptr;
    ICMFrameTimeRecord time{};
    bool hasTime = false;
    Kind kind = Kind::kUntimed;
    bool doNotDisplay = false;
    bool decodeOnly = false;
    int32_t frameNumber = 0;  // the caller's frame number (0: none)
    bool empty = false;  // an empty frame waiting for its display time (no tracking)
    // Under the session's lock.
    bool released = false;
    bool done = false;
    bool inCall = true;  // DecodeFrame has not returned yet
    bool deferred = false;
    VYStatus deferredErr = kErrNone;
    FWPixelBufferRef buffer = nullptr;  // retained while it waits for its display time
};

struct Retired {
    ImageSequence seq;
    FWPixelBufferPoolRef pool;
};

// A picture decoded ahead to serve later (0x20) under a frame number, drawn into its buffer: kept for
// that frame, which the caller hands over again when it is to be shown (the video media handler steps a
// movie frame by frame, a reference decoded ahead of the frames shown before it).
struct KeptPicture {
    int32_t frameNumber;
    FWBufferRef buffer;  // retained
};
// At most this many are kept, the oldest let go first.
constexpr size_t kKeptPictures = 6;

struct Session {
    ICMDecompressionSessionRef handle = nullptr;
    std::mutex lock;
    std::condition_variable quiet;
    long clientRefs = 1;  // under the registry's lock
    ICMDecompressionTrackingCallbackRecord tracking{};
    ICMImageQueueTrackingCallbackRecord imageQueueTracking{};
    ICMDecompressionSessionOptions options;
    BKDictionaryRef attributes = nullptr;  // the client's destination attributes (retained), or null
    int32_t attrWidth = 0, attrHeight = 0;
    OSType attrFormat = 0;
    ImageDescriptionHandle desc = nullptr;
    ImageSequence seq = 0;
    FWPixelBufferPoolRef pool = nullptr;
    OSType format = 0;
    int32_t width = 0, height = 0;
    std::vector<Retired> retired;  // sequences of replaced descriptions, ended at the last release
    std::vector<KeptPicture> kept;  // oldest first
    TimeBase timeBase = nullptr;
    uint8_t duct = 0;
    uint8_t reportErrors = 0;  // 'cwer'
    Fixed rate = 0;            // 'rtch'
    VYVisualContextRef context = nullptr;
    VYImageQueueRef queue = nullptr;
    std::unordered_set<SessionFrame*> live;
    std::vector<SessionFrame*> waiting;  // decoded frames and empty frames waiting for their display time
    bool displayTimeSet = false;
    TimeValue64 displayTime = 0;
    VYTimeScale displayScale = 600;
    Fixed direction = 0x10000;
    int calls = 0;
    int dispatching = 0;
    bool releasing = false;
};

// --- Registry -------------------------------------------------------------------------------------------

struct Registry {
    std::mutex lock;
    std::unordered_map<ICMDecompressionSessionRef, std::shared_ptr<Session>> live;
    size_t alive = 0;  // sessions not yet torn down
};
Registry& Sessions() {
    static Registry* r = new Registry;
    return *r;
}

// A public call's hold on a session: refused once the session is being released.
class Use {
  public:
    explicit Use(ICMDecompressionSessionRef ref) {
        {
            Registry& r = Sessions();
            std::lock_guard<std::mutex> hold(r.lock);
            auto it = r.live.find(ref);
            if (it == r.live.end()) return;
            s_ = it->second;
        }
        bool refused = false;
        {
            std::lock_guard<std::mutex> hold(s_->lock);
            refused = s_->releasing;
            if (!refused) ++s_->calls;
        }
        // Dropped outside the lock: this may be the record's last holder.
        if (refused) s_.reset();
    }
    ~Use() {
        if (s_ == nullptr) return;
        std::lock_guard<std::mutex> hold(s_->lock);
        if (--s_->calls == 0) s_->quiet.notify_all();
    }
    Session* get() const { return s_.get(); }
    const std::shared_ptr<Session>& shared() const { return s_; }
    explicit operator bool() const { return s_ != nullptr; }

  private:
    std::shared_ptr<Session> s_;
};

// --- Buffers from the sequence --------------------------------------------------------------------------

// The sequence hands a finished frame's buffer to its buffer procedure just before the frame's completion,
// on the same thread: the buffer waits here for that completion.
struct Handoff {
    Session* session = nullptr;
    FWImageBufferRef buffer = nullptr;
};
thread_local Handoff tHandoff;

void SequenceBuffer(VYStatus, int16_t, FWImageBufferRef buffer, RefConType refCon) {
    FWBufferRelease(tHandoff.buffer);
    tHandoff.session = reinterpret_cast<Session*>(refCon);
    tHandoff.buffer = FWBufferRetain(buffer);
}

FWImageBufferRef TakeHandoff(Session* s) {
    FWImageBufferRef b = nullptr;
    if (tHandoff.session == s)
        b = tHandoff.buffer;
    else
        FWBufferRelease(tHandoff.buffer);
    tHandoff = Handoff{};
    return b;
}

// --- Pictures decoded ahead ---------------------------------------------------------------------------

// The kept picture of frame n, taken out of the list (null when none); the session's lock held.
FWBufferRef TakeKept(Session* s, int32_t n) {
    for (auto it = s->kept.begin(); it != s->kept.end(); ++it) {
        if (it->frameNumber != n) continue;
        FWBufferRef b = it->buffer;
        s->kept.erase(it);
        return b;
    }
    return nullptr;
}

// Keeps buffer for frame n; what must go is returned to be released outside the lock.
std::vector<FWBufferRef> Keep(Session* s, int32_t n, FWBufferRef buffer) {
    std::vector<FWBufferRef> gone;
    if (FWBufferRef old = TakeKept(s, n)) gone.push_back(old);
    while (s->kept.size() >= kKeptPictures) {
        gone.push_back(s->kept.front().buffer);
        s->kept.erase(s->kept.begin());
    }
    s->kept.push_back(KeptPicture{n, FWBufferRetain(buffer)});
    return gone;
}

void ReleaseAll(const std::vector<FWBufferRef>& buffers) {
    for (FWBufferRef b : buffers)
        FWBufferRelease(b);
}

// Every kept picture goes (the end of the session). A flush keeps them: they wait for no time (the video
// media handler flushes at every change of the movie's time, which is how it steps), and a new
// description leaves them the pictures of their frames.
void ForgetKept(Session* s) {
    std::vector<FWBufferRef> gone;
    {
        std::lock_guard<std::mutex> hold(s->lock);
        for (const KeptPicture& k : s->kept)
            gone.push_back(k.buffer);
        s->kept.clear();
    }
    ReleaseAll(gone);
}

// --- Tracking -------------------------------------------------------------------------------------------

class Dispatch {
  public:
    explicit Dispatch(Session* s) : s_(s) {
        std::lock_guard<std::mutex> hold(s_->lock);
        ++s_->dispatching;
    }
    ~Dispatch() {
        std::lock_guard<std::mutex> hold(s_->lock);
        if (--s_->dispatching == 0) s_->quiet.notify_all();
    }

  private:
    Session* s_;
};

// One tracking call. 0x2 is given once (with 0x1 at the latest). After 0x1 nothing touches the frame
// but the one who frees it: DecodeFrame while its call is under way, else this call.
void Report(SessionFrame* f, VYStatus status, ICMDecompressionTrackingFlags flags, FWPixelBufferRef buffer,
            ICMValidTimeFlags valid) {
    std::shared_ptr<Session> keep = f->session;
    Session* s = keep.get();
    ICMDecompressionTrackingCallbackRecord cb{};
    void* refCon = nullptr;
    TimeValue64 displayTime = 0, duration = 0;
    FWPixelBufferRef held = nullptr;
    bool freeHere = false;
    {
        std::lock_guard<std::mutex> hold(s->lock);
        if (f->done) return;
        if (flags & kVYDecodeTrackSourceReleased) {
            if (f->released) flags &= ~kVYDecodeTrackSourceReleased;
            f->released = true;
        }
        if (flags & kVYDecodeTrackLastCall) {
            if (!f->released) flags |= kVYDecodeTrackSourceReleased;
            f->released = true;
            f->done = true;
            s->live.erase(f);
            held = f->buffer;
            f->buffer = nullptr;
            freeHere = !f->inCall;
        }
        cb = s->tracking;
        refCon = f->refCon;
        displayTime = f->time.value;
        duration = f->time.duration;
        ++s->dispatching;
    }
    if (flags != 0 && cb.decompressionTrackingCallback != nullptr)
        cb.decompressionTrackingCallback(cb.decompressionTrackingRefCon, status, flags, buffer, displayTime,
                                         duration, valid, nullptr, refCon);
    FWBufferRelease(held);
    if (freeHere) delete f;
    std::lock_guard<std::mutex> hold(s->lock);
    if (--s->dispatching == 0) s->quiet.notify_all();
}

void SetMovieTime(FWPixelBufferRef buffer, const SessionFrame& f) {
    if (!f.hasTime) {
        FWBufferRemoveAttachment(buffer, kFWBufferMovieTimeKey);
        return;
    }
    const int64_t value = f.time.value;
    const int32_t scale = f.time.scale;
    BKNumberRef v = BKNumberCreate(nullptr, kBKNumberSInt64Type, &value);
    BKNumberRef sc = BKNumberCreate(nullptr, kBKNumberSInt32Type, &scale);
    if (v != nullptr && sc != nullptr) {
        const BKTypeRef keys[] = {kFWBufferTimeValueKey, kFWBufferTimeScaleKey};
        const BKTypeRef values[] = {v, sc};
        BKDictionaryRef d = BKDictionaryCreate(nullptr, keys, values, 2);
        if (d != nullptr)
            FWBufferSetAttachment(buffer, kFWBufferMovieTimeKey, d, kFWAttachmentMode_ShouldPropagate);
        BKRelease(d);
    }
    BKRelease(v);
    BKRelease(sc);
}

TimeRecord RecordOf(const ICMFrameTimeRecord& t) {
    TimeRecord r{};
    r.value = Int64ToWide(t.value);
    r.scale = t.scale;
    r.base = t.base;
    return r;
}

// The frame is shown: its buffer goes to the image queue (when there is one) and to the tracking procedure.
void Emit(SessionFrame* f, FWPixelBufferRef buffer, ICMDecompressionTrackingFlags flags,
          uint32_t enqueueFlags) {
    Session* s = f->session.get();
    if (buffer == nullptr) {
        Report(f, kErrNone, flags | kVYDecodeTrackDropped | kVYDecodeTrackLastCall,
               nullptr, 0);
        return;
    }
    SetMovieTime(buffer, *f);
    VYImageQueueRef queue = nullptr;
    {
        std::lock_guard<std::mutex> hold(s->lock);
        queue = s->queue;
    }
    if (queue != nullptr) {
        const TimeRecord t = RecordOf(f->time);
        VYImageQueueEnqueue(queue, buffer, f->hasTime ? &t : nullptr, enqueueFlags);
    }
    const ICMValidTimeFlags valid =
        f->hasTime ? kVYValidDisplayTimeStamp | kVYValidDisplayDuration : 0;
    Report(f, kErrNone, flags | kVYDecodeTrackEmitted | kVYDecodeTrackLastCall,
           buffer, valid);
}

// a's display time compared with (value, scale): -1, 0, 1.
int CompareTime(TimeValue64 a, VYTimeScale as, TimeValue64 b, VYTimeScale bs) {
    const __int128 l = static_cast<__int128>(a) * (bs > 0 ? bs : 1);
    const __int128 r = static_cast<__int128>(b) * (as > 0 ? as : 1);
    return l < r ? -1 : (l > r ? 1 : 0);
}

// Frames the non-scheduled display time has reached: the nearest is shown, the others are dropped.
void ShowReached(Session* s) {
    std::vector<SessionFrame*> reached;
    {
        std::lock_guard<std::mutex> hold(s->lock);
        if (!s->displayTimeSet) return;
        const bool forward = s->direction >= 0;
        auto it = std::stable_partition(s->waiting.begin(), s->waiting.end(), [&](SessionFrame* f) {
            const int c = CompareTime(f->time.value, f->time.scale, s->displayTime, s->displayScale);
            return !(forward ? c <= 0 : c >= 0);
        });
        reached.assign(it, s->waiting.end());
        s->waiting.erase(it, s->waiting.end());
        std::stable_sort(reached.begin(), reached.end(), [&](SessionFrame* a, SessionFrame* b) {
            const int c = CompareTime(a->time.value, a->time.scale, b->time.value, b->time.scale);
            return forward ? c < 0 : c > 0;
        });
    }
    for (size_t k = 0; k < reached.size(); ++k) {
        SessionFrame* f = reached[k];
        const bool nearest = k + 1 == reached.size();
        if (f->empty) {
            if (nearest) {
                VYImageQueueRef queue = nullptr;
                {
                    std::lock_guard<std::mutex> hold(s->lock);
                    queue = s->queue;
                }
                FWImageBufferRef placeholder = VYCreateNullPixelBuffer();
                const TimeRecord t = RecordOf(f->time);
                if (queue != nullptr)
                    VYImageQueueEnqueue(queue, placeholder, &t, kVYImageQueueEnqueueImmediate);
                FWBufferRelease(placeholder);
            }
            delete f;
            continue;
        }
        FWPixelBufferRef buffer = f->buffer;
        f->buffer = nullptr;
        if (nearest) {
            Emit(f, buffer, 0, kVYImageQueueEnqueueImmediate);
        } else {
            Report(f, kErrNone, kVYDecodeTrackDropped | kVYDecodeTrackLastCall,
                   nullptr, 0);
        }
        FWBufferRelease(buffer);
    }
}

bool Late(const SessionFrame& f) {
    if (f.time.base == nullptr) return false;
    TimeRecord now{};
    GetTimeBaseTime(f.time.base, f.time.scale > 0 ? f.time.scale : 600, &now);
    const int64_t t = WideToInt64(now.value);
    const Fixed rate = GetTimeBaseRate(f.time.base);
    // Backward, a frame is shown from its time down to its time less its duration.
    if (rate < 0) return f.time.value - f.time.duration >= t;
    return f.time.value + f.time.duration <= t;
}

// The sequence is done with the frame (or, without 0x2 in its flags, with its source data).
void SequenceDone(VYStatus err, int16_t flags, RefConType refCon) {
    auto* f = reinterpret_cast<SessionFrame*>(refCon);
    std::shared_ptr<Session> keep = f->session;
    Session* s = keep.get();
    if (!(flags & kVYDoneDestination)) {
        if (flags & kVYDoneSource)
            Report(f, kErrNone, kVYDecodeTrackSourceReleased, nullptr, 0);
        return;
    }
    FWImageBufferRef buffer = TakeHandoff(s);
    Dispatch busy(s);
    if (err != kErrNone) {
        {
            std::lock_guard<std::mutex> hold(s->lock);
            if (f->inCall) {
                // DecodeFrame decides, when it returns, whether the failure is its answer or a report.
                f->deferred = true;
                f->deferredErr = err;
                FWBufferRelease(buffer);
                return;
            }
        }
        Report(f, err, kVYDecodeTrackLastCall, nullptr, 0);
        FWBufferRelease(buffer);
        return;
    }
    constexpr ICMDecompressionTrackingFlags kDecoded = kVYDecodeTrackDecoded;
    if (flags & kVYDoneFrameDropped) {
        // The codec dropped the frame (a queueing codec drops late ones): the buffer it was given holds
        // nothing of it.
        Report(f, kErrNone,
               ((flags & kVYDoneDecoded) ? kDecoded : 0) | kVYDecodeTrackDropped |
                   kVYDecodeTrackLastCall,
               nullptr, 0);
    } else if (f->doNotDisplay) {
        Report(f, kErrNone,
               kDecoded | kVYDecodeTrackQueueAgain | kVYDecodeTrackLastCall,
               nullptr, 0);
    } else if (f->decodeOnly || (flags & kVYDoneNotDrawn)) {
        // Not drawn: decoded, but the codec put nothing in the buffer (its picture comes with a later
        // frame, as a pair of fields carried in two frames does). A frame decoded to serve later whose
        // picture the codec drew keeps it for its number.
        if (f->decodeOnly && !(flags & kVYDoneNotDrawn) && buffer != nullptr && f->frameNumber != 0) {
            std::vector<FWBufferRef> gone;
            {
                std::lock_guard<std::mutex> hold(s->lock);
                gone = Keep(s, f->frameNumber, buffer);
            }
            ReleaseAll(gone);
        }
        Report(f, kErrNone, kDecoded | kVYDecodeTrackLastCall, nullptr, 0);
    } else if (f->kind == Kind::kNonScheduled) {
        if (buffer == nullptr) {
            Report(f, kErrNone,
                   kDecoded | kVYDecodeTrackDropped | kVYDecodeTrackLastCall,
                   nullptr, 0);
        } else {
            Report(f, kErrNone, kDecoded | kVYDecodeTrackSourceReleased, nullptr, 0);
            {
                std::lock_guard<std::mutex> hold(s->lock);
                f->buffer = FWBufferRetain(buffer);
                s->waiting.push_back(f);
            }
            ShowReached(s);
        }
    } else if (f->kind == Kind::kScheduled && Late(*f)) {
        Report(f, kErrNone,
               kDecoded | kVYDecodeTrackDropped | kVYDecodeTrackLastCall,
               nullptr, 0);
    } else {
        // A scheduled frame waits in the queue for its time; while the clock stands ('rtch' 0) it is held
        // until the clock moves.
        uint32_t enqueue = kVYImageQueueEnqueueImmediate;
        if (f->kind == Kind::kScheduled) {
            std::lock_guard<std::mutex> hold(s->lock);
            enqueue = s->rate == 0 ? kVYImageQueueEnqueuePending : 0;
        }
        Emit(f, buffer, kDecoded, enqueue);
    }
    FWBufferRelease(buffer);
}

void QueueTracking(FWImageBufferRef buffer, uint32_t flags, void* refCon) {
    auto* s = static_cast<Session*>(refCon);
    ICMImageQueueTrackingCallbackRecord cb{};
    {
        std::lock_guard<std::mutex> hold(s->lock);
        cb = s->imageQueueTracking;
    }
    if (cb.imageQueueTrackingCallback != nullptr)
        cb.imageQueueTrackingCallback(buffer, flags, cb.imageQueueTrackingRefCon);
}

// --- Sequences ------------------------------------------------------------------------------------------

OSType FirstWantedFormat(ImageSequence seq) {
    icm_detail::Found found = icm_detail::Lookup(seq);
    if (found.seq == nullptr) return 0;
    icm_detail::Stage& h = found.seq->head;
    std::lock_guard<std::recursive_mutex> hold(h.lock);
    OSType** list = h.params.wantedDestinationPixelTypes;
    if (list != nullptr && IsValidHandle(reinterpret_cast<Handle>(list)) && *list != nullptr) {
        const size_t n = static_cast<size_t>(GetHandleSize(reinterpret_cast<Handle>(list))) / sizeof(OSType);
        for (size_t k = 0; k < n && (*list)[k] != 0; ++k)
            if (VYGetPixelSize((*list)[k]) > 0) return (*list)[k];
    }
    const OSType size = static_cast<OSType>(h.caps.wantedPixelSize);
    return size != 0 && VYGetPixelSize(size) > 0 ? size : 0;
}

VYStatus MakePool(const Session& s, OSType format, int32_t width, int32_t height, FWPixelBufferPoolRef* pool) {
    BKMutableDictionaryRef wanted = s.attributes != nullptr
                                        ? BKDictionaryCreateMutableCopy(nullptr, 0, s.attributes)
                                        : BKDictionaryCreateMutable(nullptr, 0);
    if (wanted == nullptr) return kErrMemFull;
    const int32_t f = static_cast<int32_t>(format);
    BKNumberRef n = BKNumberCreate(nullptr, kBKNumberSInt32Type, &f);
    const bool ok = n != nullptr && BKDictionarySetValue(wanted, kFWPixelBufferPixelFormatTypeKey, n);
    BKRelease(n);
    BKDictionaryRef attrs = nullptr;
    VYStatus err = ok ? ICMCreateUsablePixelBufferAttributes(nullptr, width, height, wanted, nullptr, &attrs)
                   : kErrMemFull;
    BKRelease(wanted);
    if (err == kErrNone) err = static_cast<VYStatus>(FWPixelBufferPoolCreate(nullptr, nullptr, attrs, pool));
    BKRelease(attrs);
    return err;
}

// Begins a sequence for desc into a new pool; *seq and *pool are the caller's afterwards.
VYStatus BeginFor(Session* s, ImageDescriptionHandle desc, ImageSequence* seq, FWPixelBufferPoolRef* pool,
               OSType* format, int32_t* width, int32_t* height) {
    ImageDescriptionFields fields{};
    if (GetImageDescriptionFields(desc, &fields) != kErrNone || fields.width <= 0 || fields.height <= 0)
        return kErrParam;
    const int32_t w = s->attrWidth > 0 ? s->attrWidth : fields.width;
    const int32_t h = s->attrHeight > 0 ? s->attrHeight : fields.height;
    OSType fmt = s->attrFormat != 0 ? s->attrFormat : k32ARGBPixelFormat;
    for (int attempt = 0; attempt < 2; ++attempt) {
        FWPixelBufferPoolRef p = nullptr;
        if (VYStatus err = MakePool(*s, fmt, w, h, &p)) return err;
        ImageSequence id = 0;
        VYStatus err =
            ICMDecompressSequenceBeginForPool(&id, desc, nullptr, 0, p, fmt, w, h, 0, s->options.accuracy,
                                              AnyCodec(), SequenceBuffer, reinterpret_cast<RefConType>(s));
        if (err != kErrNone) {
            FWPixelBufferPoolRelease(p);
            return err;
        }
        if (s->attrFormat == 0 && attempt == 0) {
            const OSType wanted = FirstWantedFormat(id);
            if (wanted != 0 && wanted != fmt) {
                // The codec draws another format best: the pool is made again in that one.
                CDSequenceEnd(id);
                FWPixelBufferPoolRelease(p);
                fmt = wanted;
                continue;
            }
        }
        uint32_t preferred = s->options.preferredCodecs;
        ICMSequenceSetInfo(id, FourCC("punt"), &preferred, sizeof preferred);
        ICMSequenceSetInfo(id, FourCC("uuid"), s->options.contextID, sizeof s->options.contextID);
        int32_t fieldMode = s->options.fieldMode;
        if (fieldMode != 0) ICMSequenceSetInfo(id, FourCC("fiel"), &fieldMode, sizeof fieldMode);
        *seq = id;
        *pool = p;
        *format = fmt;
        *width = w;
        *height = h;
        return kErrNone;
    }
    return kErrParam;
}

VYStatus Create(ImageDescriptionHandle desc, ICMDecompressionSessionOptionsRef options,
                BKDictionaryRef attributes, VYVisualContextRef context,
                const ICMDecompressionTrackingCallbackRecord* tracking, ICMDecompressionSessionRef* out) {
    if (out != nullptr) *out = nullptr;
    if (out == nullptr || tracking == nullptr || tracking->decompressionTrackingCallback == nullptr ||
        ImageDescriptionValidate(desc) != kErrNone)
        return kErrParam;
    auto s = std::make_shared<Session>();
    s->tracking = *tracking;
    if (options != nullptr) icm_detail::CopyOptionValues(&s->options, *options);
    if (attributes != nullptr) {
        int64_t v = 0;
        if (FWDictionaryGetInt64(attributes, kFWPixelBufferWidthKey, &v)) {
            if (v <= 0 || v > kGWorldMaxSide) return kErrParam;
            s->attrWidth = static_cast<int32_t>(v);
        }
        if (FWDictionaryGetInt64(attributes, kFWPixelBufferHeightKey, &v)) {
            if (v <= 0 || v > kGWorldMaxSide) return kErrParam;
            s->attrHeight = static_cast<int32_t>(v);
        }
        OSType formats[1] = {0};
        if (FWDictionaryGetPixelFormats(attributes, formats, 1) > 0) {
            if (VYGetPixelSize(formats[0]) <= 0) return kErrParam;
            s->attrFormat = formats[0];
        }
        s->attributes = static_cast<BKDictionaryRef>(BKRetain(attributes));
    }
    Handle copy = reinterpret_cast<Handle>(desc);
    if (VYStatus err = HandToHand(&copy)) {
        BKRelease(s->attributes);
        return err;
    }
    s->desc = reinterpret_cast<ImageDescriptionHandle>(copy);
    VYStatus err = BeginFor(s.get(), s->desc, &s->seq, &s->pool, &s->format, &s->width, &s->height);
    if (err == kErrNone && context != nullptr) {
        err = static_cast<VYStatus>(VYImageQueueCreate(QueueTracking, s.get(), &s->queue));
        if (err == kErrNone) err = static_cast<VYStatus>(VYImageQueueConnect(s->queue, context));
        if (err == kErrNone) s->context = VYVisualContextRetain(context);
    }
    if (err != kErrNone) {
        if (s->queue != nullptr) VYImageQueueDispose(s->queue);
        if (s->seq != 0) CDSequenceEnd(s->seq);
        FWPixelBufferPoolRelease(s->pool);
        DisposeHandle(reinterpret_cast<Handle>(s->desc));
        BKRelease(s->attributes);
        return err;
    }
    // The public reference is the address of the record; the registry tells live ones from others.
    s->handle = reinterpret_cast<ICMDecompressionSessionRef>(s.get());
    Registry& r = Sessions();
    std::lock_guard<std::mutex> hold(r.lock);
    r.live[s->handle] = s;
    ++r.alive;
    *out = s->handle;
    return kErrNone;
}

// Every frame waiting for its display time ends with status (empty ones silently).
void CancelWaiting(Session* s, VYStatus status) {
    std::vector<SessionFrame*> waiting;
    {
        std::lock_guard<std::mutex> hold(s->lock);
        waiting.swap(s->waiting);
    }
    for (SessionFrame* f : waiting) {
        if (f->empty) {
            delete f;
            continue;
        }
        Report(f, status, kVYDecodeTrackLastCall, nullptr, 0);
    }
}

std::vector<ImageSequence> SequencesOf(Session* s) {
    std::lock_guard<std::mutex> hold(s->lock);
    std::vector<ImageSequence> seqs;
    if (s->seq != 0) seqs.push_back(s->seq);
    for (const Retired& r : s->retired)
        seqs.push_back(r.seq);
    return seqs;
}

void TearDown(const std::shared_ptr<Session>& keep) {
    Session* s = keep.get();
    {
        std::unique_lock<std::mutex> hold(s->lock);
        s->releasing = true;
        s->quiet.wait(hold, [&] { return s->calls == 0; });
    }
    // Every frame ends: the sequences complete theirs with -1, then those waiting for a display time.
    for (ImageSequence id : SequencesOf(s))
        CDSequenceEnd(id);
    CancelWaiting(s, -1);
    std::vector<SessionFrame*> left;
    {
        std::lock_guard<std::mutex> hold(s->lock);
        left.assign(s->live.begin(), s->live.end());
    }
    for (SessionFrame* f : left)
        Report(f, -1, kVYDecodeTrackLastCall, nullptr, 0);
    VYImageQueueRef queue = nullptr;
    {
        std::unique_lock<std::mutex> hold(s->lock);
        s->quiet.wait(hold, [&] { return s->dispatching == 0; });
        s->tracking = ICMDecompressionTrackingCallbackRecord{};
        queue = s->queue;
        s->queue = nullptr;
    }
    if (queue != nullptr) VYImageQueueDispose(queue);
    ForgetKept(s);
    VYVisualContextRelease(s->context);
    s->context = nullptr;
    FWPixelBufferPoolRelease(s->pool);
    s->pool = nullptr;
    for (const Retired& r : s->retired)
        FWPixelBufferPoolRelease(r.pool);
    s->retired.clear();
    s->seq = 0;
    DisposeHandle(reinterpret_cast<Handle>(s->desc));
    s->desc = nullptr;
    BKRelease(s->attributes);
    s->attributes = nullptr;
    Registry& r = Sessions();
    std::lock_guard<std::mutex> hold(r.lock);
    --r.alive;
}

VYStatus ReplaceDescription(Session* s, ImageDescriptionHandle desc) {
    if (ImageDescriptionValidate(desc) != kErrNone) return kErrParam;
    Handle copy = reinterpret_cast<Handle>(desc);
    if (VYStatus err = HandToHand(&copy)) return err;
    auto newDesc = reinterpret_cast<ImageDescriptionHandle>(copy);
    ImageSequence current = 0;
    {
        std::lock_guard<std::mutex> hold(s->lock);
        current = s->seq;
    }
    Boolean equivalent = false, canSwitch = false;
    if (CDSequenceEquivalentImageDescriptionS(current, newDesc, &equivalent, &canSwitch) == kErrNone &&
        canSwitch && ReplaceDSequenceImageDescription(current, newDesc) == kErrNone) {
        std::lock_guard<std::mutex> hold(s->lock);
        std::swap(s->desc, newDesc);
        DisposeHandle(reinterpret_cast<Handle>(newDesc));
        return kErrNone;
    }
    // The sequence cannot switch: a new one for the frames from now on; the old one keeps its frames.
    ImageSequence seq = 0;
    FWPixelBufferPoolRef pool = nullptr;
    OSType format = 0;
    int32_t width = 0, height = 0;
    if (VYStatus err = BeginFor(s, newDesc, &seq, &pool, &format, &width, &height)) {
        DisposeHandle(reinterpret_cast<Handle>(newDesc));
        return err;
    }
    if (s->timeBase != nullptr) CDSequenceSetTimeBase(seq, s->timeBase);
    std::lock_guard<std::mutex> hold(s->lock);
    s->retired.push_back(Retired{s->seq, s->pool});
    s->seq = seq;
    s->pool = pool;
    s->format = format;
    s->width = width;
    s->height = height;
    std::swap(s->desc, newDesc);
    DisposeHandle(reinterpret_cast<Handle>(newDesc));
    return kErrNone;
}

}  // namespace

// --- Sessions -------------------------------------------------------------------------------------------

VYStatus ICMDecompressionSessionCreate(BKAllocatorRef, ImageDescriptionHandle desc,
                                       ICMDecompressionSessionOptionsRef options,
                                       BKDictionaryRef destinationPixelBufferAttributes,
                                       const ICMDecompressionTrackingCallbackRecord* trackingCallbackRecord,
                                       ICMDecompressionSessionRef* out) {
    return Create(desc, options, destinationPixelBufferAttributes, nullptr, trackingCallbackRecord, out);
}

VYStatus ICMDecompressionSessionCreateForVisualContext(
    BKAllocatorRef, ImageDescriptionHandle desc, ICMDecompressionSessionOptionsRef options,
    VYVisualContextRef visualContext, const ICMDecompressionTrackingCallbackRecord* trackingCallbackRecord,
    ICMDecompressionSessionRef* out) {
    if (visualContext == nullptr) {
        if (out != nullptr) *out = nullptr;
        return kErrParam;
    }
    return Create(desc, options, nullptr, visualContext, trackingCallbackRecord, out);
}

ICMDecompressionSessionRef ICMDecompressionSessionRetain(ICMDecompressionSessionRef session) {
    Registry& r = Sessions();
    std::lock_guard<std::mutex> hold(r.lock);
    auto it = r.live.find(session);
    if (it == r.live.end()) return nullptr;
    ++it->second->clientRefs;
    return session;
}

void ICMDecompressionSessionRelease(ICMDecompressionSessionRef session) {
    std::shared_ptr<Session> s;
    {
        Registry& r = Sessions();
        std::lock_guard<std::mutex> hold(r.lock);
        auto it = r.live.find(session);
        if (it == r.live.end() || --it->second->clientRefs > 0) return;
        s = it->second;
        r.live.erase(it);
    }
    TearDown(s);
}

VYStatus ICMDecompressionSessionSetProperty(ICMDecompressionSessionRef session, OSType propClass,
                                            OSType propID, ByteCount size, const void* value) {
    Use use(session);
    if (!use) return kErrParam;
    Session* s = use.get();
    if (propClass != kVYDecodeSessionClass) return kErrPropertyNotSupported;
    auto sized = [&](ByteCount want) { return size == want && value != nullptr; };
    switch (propID) {
        case FourCC("idsc"): {
            if (!sized(sizeof(ImageDescriptionHandle))) return kErrParam;
            ImageDescriptionHandle d = nullptr;
            std::memcpy(&d, value, sizeof d);
            return ReplaceDescription(s, d);
        }
        case FourCC("timb"): {
            if (!sized(sizeof(TimeBase))) return kErrParam;
            TimeBase tb = nullptr;
            std::memcpy(&tb, value, sizeof tb);
            for (ImageSequence id : SequencesOf(s))
                CDSequenceSetTimeBase(id, tb);
            std::lock_guard<std::mutex> hold(s->lock);
            s->timeBase = tb;
            return kErrNone;
        }
        case FourCC("iqtk"): {
            if (!sized(sizeof(ICMImageQueueTrackingCallbackRecord))) return kErrParam;
            std::lock_guard<std::mutex> hold(s->lock);
            std::memcpy(&s->imageQueueTracking, value, sizeof s->imageQueueTracking);
            return kErrNone;
        }
        case FourCC("duct"):
        case FourCC("cwer"): {
            if (!sized(1)) return kErrParam;
            std::lock_guard<std::mutex> hold(s->lock);
            (propID == FourCC("duct") ? s->duct : s->reportErrors) = *static_cast<const uint8_t*>(value);
            return kErrNone;
        }
        case FourCC("rtch"): {
            if (!sized(sizeof(Fixed))) return kErrParam;
            VYImageQueueRef queue = nullptr;
            Fixed rate = 0;
            {
                std::lock_guard<std::mutex> hold(s->lock);
                std::memcpy(&s->rate, value, sizeof s->rate);
                rate = s->rate;
                queue = s->queue;
            }
            // The image queue holds the frames scheduled while the clock stood until it moves.
            if (ComponentInstance unit = queue ? VYImageQueueGetUnit(queue) : nullptr) {
                const Boolean moving = rate != 0;
                VYSetComponentProperty(unit, kImageQueueUnitClass, kImageQueueUnitTimeMovingID, sizeof moving,
                                       &moving);
            }
            return kErrNone;
        }
        default:
            return kErrPropertyNotSupported;
    }
}

VYStatus ICMDecompressionSessionGetProperty(ICMDecompressionSessionRef session, OSType propClass,
                                            OSType propID, ByteCount size, void* value, ByteCount* sizeUsed) {
    Use use(session);
    if (!use) return kErrParam;
    Session* s = use.get();
    if (propClass != kVYDecodeSessionClass) return kErrPropertyNotSupported;
    std::lock_guard<std::mutex> hold(s->lock);
    const void* from = nullptr;
    ByteCount n = 0;
    switch (propID) {
        case FourCC("idsc"):
            from = &s->desc;
            n = sizeof s->desc;
            break;
        case FourCC("timb"):
            from = &s->timeBase;
            n = sizeof s->timeBase;
            break;
        case FourCC("iqtk"):
            from = &s->imageQueueTracking;
            n = sizeof s->imageQueueTracking;
            break;
        case FourCC("duct"):
            from = &s->duct;
            n = 1;
            break;
        case FourCC("cwer"):
            from = &s->reportErrors;
            n = 1;
            break;
        case FourCC("rtch"):
            from = &s->rate;
            n = sizeof s->rate;
            break;
        default:
            return kErrPropertyNotSupported;
    }
    if (size < n || value == nullptr) return kErrParam;
    std::memcpy(value, from, n);
    if (sizeUsed != nullptr) *sizeUsed = n;
    return kErrNone;
}

FWPixelBufferPoolRef ICMDecompressionSessionGetPixelBufferPool(ICMDecompressionSessionRef session) {
    Use use(session);
    if (!use) return nullptr;
    std::lock_guard<std::mutex> hold(use.get()->lock);
    return use.get()->pool;
}

VYStatus ICMDecompressionSessionDecodeFrame(ICMDecompressionSessionRef session, const UInt8* data,
                                            ByteCount dataSize, ICMDecompressionFrameOptionsRef frameOptions,
                                            const ICMFrameTimeRecord* frameTime, void* sourceFrameRefCon) {
    Use use(session);
    if (!use || data == nullptr || dataSize == 0 || dataSize > 0x7FFFFFFF) return kErrParam;
    Session* s = use.get();
    auto* f = new SessionFrame;
    ImageSequence seq = 0;
    bool reportErrors = false;
    f->session = use.shared();
    f->refCon = sourceFrameRefCon;
    ICMFrameTimeRecord t{};
    {
        std::lock_guard<std::mutex> hold(s->lock);
        seq = s->seq;
        reportErrors = s->reportErrors != 0;
        if (frameTime != nullptr) {
            t = *frameTime;
            if (t.base == nullptr) t.base = s->timeBase;
            f->hasTime = true;
            f->time = t;
            f->doNotDisplay = (t.flags & kVYFrameTimeNoDisplay) != 0;
            f->decodeOnly = (t.flags & kVYFrameTimeServesLater) != 0;
            f->frameNumber = t.frameNumber;
            if (t.flags & (kVYFrameTimeUnscheduled | kVYFrameTimeDecodeTimeGiven))
                f->kind = Kind::kNonScheduled;
            else if (t.base != nullptr)
                f->kind = Kind::kScheduled;
        }
        s->live.insert(f);
    }
    // A frame handed over unscheduled under the number of a picture decoded ahead and kept is shown from
    // that picture: nothing is decoded (its decode went by, and the codec's references went on from it).
    // Any other frame of that number is decoded, and the kept picture goes.
    FWBufferRef kept = nullptr;
    bool showKept = false;
    if (frameTime != nullptr && frameTime->frameNumber != 0) {
        FWBufferRef stale = nullptr;
        {
            std::lock_guard<std::mutex> hold(s->lock);
            FWBufferRef k = TakeKept(s, frameTime->frameNumber);
            showKept = k != nullptr && (frameTime->flags & kVYFrameTimeUnscheduled) &&
                       !(frameTime->flags & (kVYFrameTimeNoDisplay | kVYFrameTimeServesLater));
            (showKept ? kept : stale) = k;
        }
        FWBufferRelease(stale);
    }
    ICMCompletionProcRecord completion{SequenceDone, reinterpret_cast<RefConType>(f)};
    VYStatus err = kErrNone;
    if (showKept) {
        // As a decoded frame waiting for the non-scheduled display time (see SequenceDone).
        Report(f, kErrNone, kVYDecodeTrackDecoded | kVYDecodeTrackSourceReleased, nullptr, 0);
        {
            std::lock_guard<std::mutex> hold(s->lock);
            f->buffer = kept;
            s->waiting.push_back(f);
        }
        Dispatch busy(s);
        ShowReached(s);
    } else if (f->kind == Kind::kScheduled) {
        t.recordSize = kVYFrameTimeRecordBytes;
        err = DecompressSequenceFrameWhenWithOptions(seq, reinterpret_cast<Ptr>(const_cast<UInt8*>(data)),
                                                     static_cast<int32_t>(dataSize), 0, nullptr, &completion,
                                                     &t, frameOptions);
    } else if (frameTime != nullptr && frameTime->frameNumber != 0) {
        // Decoded now, but under the caller's frame number: a codec that keeps decoded pictures by
        // number (one that reorders) must not take this frame for another one.
        t.recordSize = kVYFrameTimeRecordBytes;
        t.flags |= kVYFrameTimeUnscheduled;
        err = DecompressSequenceFrameWhenWithOptions(seq, reinterpret_cast<Ptr>(const_cast<UInt8*>(data)),
                                                     static_cast<int32_t>(dataSize), 0, nullptr, &completion,
                                                     &t, frameOptions);
    } else {
        err = DecompressSequenceFrameWhenWithOptions(seq, reinterpret_cast<Ptr>(const_cast<UInt8*>(data)),
                                                     static_cast<int32_t>(dataSize), 0, nullptr, &completion,
                                                     nullptr, frameOptions);
    }
    bool deferred = false, done = false;
    VYStatus failure = kErrNone;
    {
        std::lock_guard<std::mutex> hold(s->lock);
        f->inCall = false;
        done = f->done;
        deferred = f->deferred;
        failure = f->deferredErr;
        if (deferred && err != kErrNone && !(reportErrors && err != kErrParam)) {
            // The call's answer is the failure; the frame is forgotten without a tracking call.
            f->done = true;
            s->live.erase(f);
            done = true;
        }
    }
    if (done) {
        // Its last call came while the call was under way (or it was forgotten): it is ours to free.
        delete f;
        return err;
    }
    if (!deferred) return err;
    Report(f, failure, kVYDecodeTrackLastCall, nullptr, 0);
    return kErrNone;
}

VYStatus ICMDecompressionSessionFlush(ICMDecompressionSessionRef session) {
    Use use(session);
    if (!use) return kErrParam;
    Session* s = use.get();
    for (ImageSequence id : SequencesOf(s))
        CDSequenceFlush(id);
    CancelWaiting(s, -1);
    VYImageQueueRef queue = nullptr;
    {
        std::lock_guard<std::mutex> hold(s->lock);
        queue = s->queue;
    }
    if (queue != nullptr) VYImageQueueFlush(queue);
    return kErrNone;
}

VYStatus ICMDecompressionSessionQueueEmptyFrame(ICMDecompressionSessionRef session,
                                                const ICMFrameTimeRecord* frameTime) {
    Use use(session);
    if (!use || frameTime == nullptr) return kErrParam;
    Session* s = use.get();
    VYImageQueueRef queue = nullptr;
    {
        std::lock_guard<std::mutex> hold(s->lock);
        queue = s->queue;
    }
    if (queue == nullptr) return kErrNone;
    if (frameTime->flags & (kVYFrameTimeUnscheduled | kVYFrameTimeDecodeTimeGiven)) {
        auto* f = new SessionFrame;
        f->empty = true;
        f->hasTime = true;
        f->time = *frameTime;
        {
            std::lock_guard<std::mutex> hold(s->lock);
            s->waiting.push_back(f);
        }
        ShowReached(s);
        return kErrNone;
    }
    FWImageBufferRef placeholder = VYCreateNullPixelBuffer();
    TimeRecord t = RecordOf(*frameTime);
    if (t.base == nullptr) {
        std::lock_guard<std::mutex> hold(s->lock);
        t.base = s->timeBase;
    }
    const VYStatus st = VYImageQueueEnqueue(queue, placeholder, &t, kVYImageQueueEnqueuePending);
    FWBufferRelease(placeholder);
    return st;
}

VYStatus ICMDecompressionSessionSetNonScheduledDisplayTime(ICMDecompressionSessionRef session,
                                                           TimeValue64 displayTime,
                                                           VYTimeScale displayTimeScale, uint32_t) {
    Use use(session);
    if (!use || displayTimeScale <= 0) return kErrParam;
    Session* s = use.get();
    {
        std::lock_guard<std::mutex> hold(s->lock);
        s->displayTimeSet = true;
        s->displayTime = displayTime;
        s->displayScale = displayTimeScale;
    }
    Dispatch busy(s);
    ShowReached(s);
    return kErrNone;
}

VYStatus ICMDecompressionSessionSetNonScheduledDisplayDirection(ICMDecompressionSessionRef session,
                                                                Fixed rate) {
    Use use(session);
    if (!use) return kErrParam;
    std::lock_guard<std::mutex> hold(use.get()->lock);
    use.get()->direction = rate;
    return kErrNone;
}

size_t ICMLiveDecompressionSessionCount() {
    Registry& r = Sessions();
    std::lock_guard<std::mutex> hold(r.lock);
    return r.alive;
}

VYStatus ICMDecompressionFrameOptionsCreate(void*, ICMDecompressionSession* session,
                                            ICMDecompressionFrameOptionsRef* out) {
    if (out == nullptr) return kErrParam;
    *out = nullptr;
    Use use(session);
    if (!use) return kErrParam;
    ImageSequence seq = 0;
    {
        std::lock_guard<std::mutex> hold(use.get()->lock);
        seq = use.get()->seq;
    }
    return ICMDecompressionFrameOptionsCreateForSequence(seq, out);
}
