// Compression sessions and their encoded frames: a compression sequence driven one pixel buffer at a time,
// the frames handed to the output procedure in decode order.
#include "host/icm/compression_session.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "host/atoms/sample_table_object.h"
#include "host/bedrock/bknumber.h"
#include "host/core/status.h"
#include "host/graphics/pixel_formats.h"
#include "host/icm/codec_lookup.h"
#include "host/icm/compress_internal.h"
#include "host/icm/compression_sequence.h"
#include "host/icm/compression_session_internal.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"

namespace {

// Compressors whose information says they can compress a sequence in several passes.
constexpr uint32_t kCodecCompressFlagMultiPass = 0x00100000;

// The session's description, shared by the session and its frames.
struct SharedDescription {
    // Disposed by the destructor, so code that reads this handle from a frame or a session borrows
    // it and must not dispose it.
    ImageDescriptionHandle desc = nullptr;
    explicit SharedDescription(ImageDescriptionHandle d) : desc(d) {}
    // Runs when the last holder lets go, whether that is the session or a frame. A frame that
    // outlives its session therefore still has a live description.
    ~SharedDescription() { DisposeHandle(desc); }
    // A copy would leave two owners disposing the same handle, so sharing goes through the
    // shared_ptr instead.
    SharedDescription(const SharedDescription&) = delete;
    SharedDescription& operator=(const SharedDescription&) = delete;
};

// Frame buffers of the session's largest frame, given back by the frames that go so that the next frames
// are compressed into memory already touched. Shared by the session and its frames.
class BufferPool {
  public:
    explicit BufferPool(size_t size) : size_(size) {}
    // Returns a spare buffer when there is one, else allocates a new one outside the lock. The
    // result is null when memory runs out, which the caller has to check, and the bytes hold
    // whatever was there before.
    std::unique_ptr<UInt8[]> Take() {
        {
            std::lock_guard<std::mutex> hold(lock_);
            if (!spare_.empty()) {
                std::unique_ptr<UInt8[]> b = std::move(spare_.back());
                spare_.pop_back();
                return b;
            }
        }
        return std::unique_ptr<UInt8[]>(new (std::nothrow) UInt8[size_]);
    }
    // Called from a frame's destructor, which may run on a thread that does not hold the session's
    // lock; hence the pool has a mutex of its own. When two spares are already kept, the buffer is
    // simply freed as b goes out of scope.
    void Give(std::unique_ptr<UInt8[]> b) {
        std::lock_guard<std::mutex> hold(lock_);
        if (spare_.size() < kSpares) spare_.push_back(std::move(b));
    }

  private:
    // Bounds the idle memory, not the number of buffers in use. If five frames are released
    // together, two buffers stay here and three are freed.
    static constexpr size_t kSpares = 2;
    const size_t size_;
    std::mutex lock_;
    std::vector<std::unique_ptr<UInt8[]>> spare_;
};

}  // namespace

// One encoded frame, reference counted. It shares ownership of the description and of the pool,
// and keeps no pointer to the session, so it can be held after the session has been released.
struct ICMEncodedFrame {
    // Starts at one for the creator. That reference sits in the session's held queue and is given
    // up after the output procedure has seen the frame.
    std::atomic<int32_t> references{1};
    ~ICMEncodedFrame() {
        // Frames from a sequence carry a pool and return their buffer to it. Emitted frames have a
        // null pool, since their bytes are allocated to the exact size, and the unique_ptr frees
        // those.
        if (pool != nullptr && data != nullptr) pool->Give(std::move(data));
    }
    std::shared_ptr<BufferPool> pool;  // where the data goes back to
    std::unique_ptr<UInt8[]> data;
    ByteCount dataSize = 0;
    std::shared_ptr<SharedDescription> description;
    VYTimeScale timeScale = 0;
    ICMValidTimeFlags validTimeFlags = 0;
    TimeValue64 displayTime = 0;
    TimeValue64 displayDuration = 0;
    // A frame a frame-by-frame compressor emitted has decode times of its own; a sequence's frames are
    // decoded when they are shown.
    bool ownDecodeTimes = false;
    TimeValue64 decodeTime = 0;
    TimeValue64 decodeDuration = 0;
    uint32_t sampleFlags = 0;
    int64_t decodeNumber = 0;
};

namespace {

// A frame waiting to go out: encoded, or the status of one that failed.
struct Outgoing {
    // Holds one reference to the frame. Null marks a failure, and err then says which one.
    ICMEncodedFrameRef frame = nullptr;
    VYStatus err = kErrNone;
};

// A source frame a frame-by-frame compressor holds until it emits or drops it.
struct PendingSource {
    int64_t displayNumber = 0;
    // Zero when the caller gave no time; validTimeFlags tells that apart from a real time of zero.
    TimeValue64 displayTime = 0;
    TimeValue64 displayDuration = 0;
    ICMValidTimeFlags validTimeFlags = 0;
    // A copy of the caller's record, because the source may be emitted or dropped long after the
    // call that supplied it has returned.
    ICMSourceTrackingCallbackRecord tracking{};
    void* refCon = nullptr;
};

// A display time not yet taken as a decode time, with its frame's duration (-1: none given).
struct DisplaySlot {
    TimeValue64 time = 0;
    // Minus one keeps "no duration given" distinct from a given duration of zero. Readers test for
    // a value above zero, so both lead to a fallback.
    TimeValue64 duration = -1;
};

}  // namespace

// A session works in one of two modes, fixed by Begin. With frames false it uses sequence, buffers
// and bufferSize; with frames true it uses sources, slots and the counters below. The held queue,
// description and options serve both modes.
struct ICMCompressionSession {
    std::atomic<int32_t> references{1};
    // Encoding, completing and the last release: one thread at a time (the output procedure may call the
    // session again from its thread).
    std::recursive_mutex lock;
    // The session's own copy, taken at creation, so later changes to the caller's options object
    // do not reach a running session.
    icm_session::OptionValues options;
    int32_t width = 0, height = 0;
    CodecType cType = 0;
    VYTimeScale timeScale = 0;
    BKDictionaryRef attributes = nullptr;  // retained
    ICMEncodedFrameOutputRecord output{};
    icm_compress::Compressor compressor;  // opened here when settings are handed to it
    ImageSequence sequence = 0;
    std::shared_ptr<SharedDescription> description;
    OSType sourceFormat = 0;         // the format of the session's own worlds
    GWorldPtr beginWorld = nullptr;  // the frame the sequence was begun with
    GWorldPtr scaleWorld = nullptr;  // sources of another size are drawn into it
    icm_compress::PixelRoad road;    // how sources are drawn into scaleWorld or convertWorld
    OSType readFormat = 0;           // what the compressor reads
    std::shared_ptr<BufferPool> buffers;
    int32_t bufferSize = 0;
    // Waiting entries in decode order, failures included, so the output procedure learns of an
    // error at its place among the frames.
    std::deque<Outgoing> held;
    // Counts encoded frames over the whole life of the session. A new pass does not reset it,
    // unlike emitted.
    int64_t decodeNumber = 0;
    ComponentInstance codec = nullptr;  // the sequence's compressor instance (not owned)
    bool multiPass = false;             // the compressor can compress in several passes
    bool inPass = false;
    ICMCompressionPassModeFlags passModes = kVYPassOutputsFrames;

    // A compressor driven frame by frame (the 0x500 calls) instead of through the sequence.
    bool frames = false;
    int32_t reorderingDelay = 0;  // announced by the compressor; 0 without frame reordering
    GWorldPtr convertWorld = nullptr;  // sources in another form are drawn into it, in readFormat
    std::deque<PendingSource> sources;  // given, neither emitted nor dropped, by display number
    int64_t nextDisplayNumber = 0;
    // Decode times: the n-th frame emitted decodes at the (n - delay)-th smallest display time; the first
    // `delay` frames step back from the first display time by the frame step.
    std::deque<DisplaySlot> slots;  // sorted display times from the index slotBase on
    // The rank of slots[0] among all sorted display times. With slotBase 3, slots[2] is the time
    // of rank 5. It must grow by one for each slot taken from the front.
    int64_t slotBase = 0;
    bool haveFirstTime = false;
    TimeValue64 firstTime = 0;
    TimeValue64 step = 0;  // 0 until needed
    int64_t emitted = 0;
    // The highest display number emitted in this pass; -1 lets display number 0 through the order
    // check.
    int64_t lastEmittedNumber = -1;

    ~ICMCompressionSession() {
        // Whatever is still queued here goes without reaching the output procedure.
        // ICMCompressionSessionRelease empties the queue beforehand, so this matters mainly for a
        // session whose creation failed.
        for (Outgoing& o : held)
            ICMEncodedFrameRelease(o.frame);
        // Each source still pending gets its last tracking call here, so that the client can let
        // go of what its refCon stands for.
        for (PendingSource& p : sources)
            if (p.tracking.sourceTrackingCallback != nullptr)
                p.tracking.sourceTrackingCallback(p.tracking.sourceTrackingRefCon,
                                                  kVYSourceTrackLastCall | kVYSourceTrackLetGo |
                                                      kVYSourceTrackDropped,
                                                  p.refCon, nullptr);
        DisposeGWorld(convertWorld);
        // The sequence ends before the compressor is closed and before beginWorld, which it was
        // begun with, is disposed. The description and the pool are members, so they are released
        // after this whole body has run.
        if (sequence != 0) CDSequenceEnd(sequence);
        compressor.Close();
        DisposeGWorld(beginWorld);
        DisposeGWorld(scaleWorld);
        if (attributes != nullptr) BKRelease(attributes);
    }
};

// --- Encoded frames -------------------------------------------------------------------------------

ICMEncodedFrameRef ICMEncodedFrameRetain(ICMEncodedFrameRef frame) {
    if (frame != nullptr) frame->references.fetch_add(1, std::memory_order_relaxed);
    return frame;
}

// The thread that brings the count from one to zero deletes the frame. The acquire-release order
// makes writes by other holders visible to it before the destructor runs.
void ICMEncodedFrameRelease(ICMEncodedFrameRef frame) {
    if (frame == nullptr || frame->references.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    delete frame;
}

// The pointer stays good as long as the caller holds a reference. After the last release the
// buffer may be filled with another frame.
const UInt8* ICMEncodedFrameGetDataPtr(ICMEncodedFrameRef frame) {
    return frame != nullptr ? frame->data.get() : nullptr;
}
ByteCount ICMEncodedFrameGetDataSize(ICMEncodedFrameRef frame) {
    return frame != nullptr ? frame->dataSize : 0;
}
// Hands out the shared handle itself, not a copy. It belongs to the session and its frames
// together, and a change made through it shows in all of them.
VYStatus ICMEncodedFrameGetImageDescription(ICMEncodedFrameRef frame, ImageDescriptionHandle* desc) {
    if (frame == nullptr || desc == nullptr) return kErrParam;
    *desc = frame->description->desc;
    return kErrNone;
}
VYTimeScale ICMEncodedFrameGetTimeScale(ICMEncodedFrameRef frame) {
    return frame != nullptr ? frame->timeScale : 0;
}
ICMValidTimeFlags ICMEncodedFrameGetValidTimeFlags(ICMEncodedFrameRef frame) {
    return frame != nullptr ? frame->validTimeFlags : 0;
}
TimeValue64 ICMEncodedFrameGetDisplayTimeStamp(ICMEncodedFrameRef frame) {
    return frame != nullptr ? frame->displayTime : 0;
}
TimeValue64 ICMEncodedFrameGetDisplayDuration(ICMEncodedFrameRef frame) {
    return frame != nullptr ? frame->displayDuration : 0;
}
// Sequence frames store no decode time, so their display time stands in for it. The value has
// meaning when the matching bit of the valid-time flags is set.
TimeValue64 ICMEncodedFrameGetDecodeTimeStamp(ICMEncodedFrameRef frame) {
    if (frame == nullptr) return 0;
    return frame->ownDecodeTimes ? frame->decodeTime : frame->displayTime;
}
TimeValue64 ICMEncodedFrameGetDecodeDuration(ICMEncodedFrameRef frame) {
    if (frame == nullptr) return 0;
    return frame->ownDecodeTimes ? frame->decodeDuration : frame->displayDuration;
}
// Display time minus decode time: a frame shown at 200 and decoded at 0 has offset 200. Sequence
// frames give 0, and so does a difference that does not fit in 64 bits.
TimeValue64 ICMEncodedFrameGetDisplayOffset(ICMEncodedFrameRef frame) {
    TimeValue64 offset = 0;
    if (frame == nullptr || !frame->ownDecodeTimes ||
        __builtin_sub_overflow(frame->displayTime, frame->decodeTime, &offset))
        return 0;
    return offset;
}
uint32_t ICMEncodedFrameGetMediaSampleFlags(ICMEncodedFrameRef frame) {
    return frame != nullptr ? frame->sampleFlags : 0;
}
int64_t ICMEncodedFrameGetDecodeNumber(ICMEncodedFrameRef frame) {
    return frame != nullptr ? frame->decodeNumber : 0;
}

namespace {

// The valid-time flags of a frame from what the caller said of its display times.
ICMValidTimeFlags FrameTimeFlags(ICMValidTimeFlags given) {
    ICMValidTimeFlags flags = 0;
    // These flags are for sequence frames, which decode when they are shown. One valid display
    // time therefore makes the decode time valid too, along with an offset of zero. Other bits in
    // the caller's flags are not passed on.
    if (given & kVYValidDisplayTimeStamp)
        flags |= kVYValidDisplayTimeStamp | kVYValidDecodeTimeStamp |
                 kVYValidDisplayOffset;
    if (given & kVYValidDisplayDuration)
        flags |= kVYValidDisplayDuration | kVYValidDecodeDuration;
    return flags;
}

// Fills in a duration that became known late. For a sequence frame it is the decode duration as
// well; a frame with its own decode times had that settled when it was emitted, so its flag is
// left alone.
void GiveDuration(ICMEncodedFrameRef frame, TimeValue64 duration) {
    frame->displayDuration = duration;
    frame->validTimeFlags |= kVYValidDisplayDuration;
    if (!frame->ownDecodeTimes) frame->validTimeFlags |= kVYValidDecodeDuration;
}

// The flag decides, not the value, because a missing duration is also stored as 0.
bool HasDuration(const ICMEncodedFrame* frame) {
    return (frame->validTimeFlags & kVYValidDisplayDuration) != 0;
}

bool HasTime(const ICMEncodedFrame* frame) {
    return (frame->validTimeFlags & kVYValidDisplayTimeStamp) != 0;
}

// The last held frame waits for its duration: a later display time gives it.
void DurationFromNextTime(ICMCompressionSession* s, TimeValue64 next) {
    // Goes back from the newest entry past failures, which have no frame, and stops at the first
    // real frame, whether or not that one needed a duration.
    for (auto it = s->held.rbegin(); it != s->held.rend(); ++it) {
        if (it->frame == nullptr) continue;
        ICMEncodedFrame* f = it->frame;
        // With a held frame at 100 and a next time of 130, the frame gets duration 30. A next time
        // equal to or before the frame's own would give zero or less, so it is ignored.
        if (!HasDuration(f) && HasTime(f) && next > f->displayTime) GiveDuration(f, next - f->displayTime);
        break;
    }
}

// Hands out held frames from the front: those ready (with their duration when durations are needed), or
// while `until` says so. The first non-zero answer of the output procedure is returned.
template <class Ready>
VYStatus HandOut(ICMCompressionSession* s, Ready&& ready) {
    VYStatus result = kErrNone;
    // Stops at the first entry that is not ready, even if later ones are. Skipping ahead would
    // break the decode order.
    while (!s->held.empty() && ready(s->held.front())) {
        Outgoing o = s->held.front();
        // Removed before the callback runs. The output procedure may call the session again on
        // this thread, and a nested HandOut must not find the same entry still at the front.
        s->held.pop_front();
        if (s->inPass && (s->passModes & kVYPassOutputsFrames) == 0) {
            // An analysis pass: the compressor keeps what it learnt in its storage; no frame goes out.
            ICMEncodedFrameRelease(o.frame);
            continue;
        }
        const VYStatus answer = s->output.encodedFrameOutputCallback(s->output.encodedFrameOutputRefCon, s,
                                                                     o.err, o.frame, nullptr);
        // Drops the queue's reference right after the callback, so an output procedure that wants
        // to keep the frame must retain it during the call.
        ICMEncodedFrameRelease(o.frame);
        // A refusal does not stop the loop: the remaining ready entries still go out, and the
        // first non-zero answer is the one remembered.
        if (result == kErrNone) result = answer;
    }
    return result;
}

VYStatus HandOutReady(ICMCompressionSession* s) {
    const bool needed = s->options.durationsNeeded;
    // Failures have no duration to wait for and are ready at once. A frame without a duration
    // holds back everything behind it until a later display time or a completing call arrives.
    return HandOut(s,
                   [&](const Outgoing& o) { return o.frame == nullptr || !needed || HasDuration(o.frame); });
}

// The pixel buffer as a pixel map of the session's size: a world over its pixels, or the session's
// scaling world drawn from it. *over is the world to dispose afterwards.
VYStatus SourceOf(ICMCompressionSession* s, FWPixelBufferRef buffer, GWorldPtr* over, PixMapHandle* pm) {
    *over = nullptr;
    *pm = nullptr;
    // A world over the pixels takes a single base address and row length, which a planar buffer
    // does not have. The caller must already have locked the buffer, as the base address is read
    // just below.
    if (FWPixelBufferIsPlanar(buffer)) return kErrCodecNothingToBlit;
    const size_t w = FWPixelBufferGetWidth(buffer), h = FWPixelBufferGetHeight(buffer);
    const OSType format = FWPixelBufferGetPixelFormatType(buffer);
    const size_t rowBytes = FWPixelBufferGetBytesPerRow(buffer);
    auto* base = static_cast<char*>(FWPixelBufferGetBaseAddress(buffer));
    // Checked before the narrowing casts that follow: the sides go into 16-bit rectangle fields
    // and the row length into an int32_t.
    if (w == 0 || h == 0 || w > static_cast<size_t>(kGWorldMaxSide) ||
        h > static_cast<size_t>(kGWorldMaxSide) || base == nullptr || rowBytes == 0 || rowBytes > INT32_MAX)
        return kErrParam;
    // A Rect lists top, left, bottom, right, so the height comes before the width.
    const Rect bounds{0, 0, static_cast<int16_t>(h), static_cast<int16_t>(w)};
    if (VYStatus err = VYNewGWorldFromPtr(over, format, &bounds, nullptr, nullptr, 0, base,
                                       static_cast<int32_t>(rowBytes)))
        return err;
    // Here the pixel map belongs to *over and points into the caller's pixels. It must be used
    // before *over is disposed and the buffer unlocked.
    if (static_cast<int32_t>(w) == s->width && static_cast<int32_t>(h) == s->height) {
        *pm = GetGWorldPixMap(*over);
        return kErrNone;
    }
    // Another size: scaled to fill the session's frame (converted first when graphics does not draw
    // the buffer's format).
    if (s->scaleWorld == nullptr) {
        const Rect frame{0, 0, static_cast<int16_t>(s->height), static_cast<int16_t>(s->width)};
        if (VYStatus err = VYNewGWorld(&s->scaleWorld, s->sourceFormat, &frame, nullptr, nullptr, 0)) return err;
    }
    PixMapHandle into = GetGWorldPixMap(s->scaleWorld);
    // The result lives in scaleWorld, which is made once and reused, so each scaled source
    // overwrites the one before. Width and height are stretched independently to fill the frame.
    if (VYStatus err = s->road.Draw(GetGWorldPixMap(*over), bounds, into, s->sourceFormat, s->width, s->height))
        return err;
    *pm = into;
    return kErrNone;
}

// The milliseconds a frame lasts, for the compressor's data rate: its duration, else the expected rate's.
int32_t FrameMilliseconds(const ICMCompressionSession* s, TimeValue64 duration, bool durationValid) {
    if (durationValid && duration > 0 && s->timeScale > 0) {
        // A duration of 100 at time scale 3000 gives 100000 / 3000 = 33 ms; the fraction is cut
        // off. Results too large for an int32_t are clamped to its maximum.
        const TimeValue64 ms = duration * 1000 / s->timeScale;
        return ms > INT32_MAX ? INT32_MAX : static_cast<int32_t>(ms);
    }
    // The expected rate is 16.16 fixed point, so 1000 is shifted by 16 bits to match. For 30
    // frames a second that is 65536000 / 1966080 = 33 ms. With no rate either, the answer is 0.
    if (s->options.expectedFrameRate > 0)
        return static_cast<int32_t>((int64_t{1000} << 16) / s->options.expectedFrameRate);
    return 0;
}

// Sends the outcome, the last call and the release of the buffer as one call. A caller must
// therefore use it once per source, after its work with the pixels is over.
void Track(ICMSourceTrackingCallbackRecord* tracking, void* refCon, bool encoded) {
    if (tracking == nullptr || tracking->sourceTrackingCallback == nullptr) return;
    tracking->sourceTrackingCallback(
        tracking->sourceTrackingRefCon,
        kVYSourceTrackLastCall | kVYSourceTrackLetGo |
            (encoded ? kVYSourceTrackEncoded : kVYSourceTrackDropped),
        refCon, nullptr);
}

// The format the session's own worlds take: the first of the attributes' formats that graphics draws.
OSType SourceFormatFor(BKDictionaryRef attributes) {
    if (attributes == nullptr) return k32ARGBPixelFormat;
    OSType formats[16];
    const size_t count = FWDictionaryGetPixelFormats(attributes, formats, 16);
    // The loop is bounded by the array as well as by the count, so a dictionary listing more than
    // 16 formats cannot lead to a read past the end.
    for (size_t i = 0; i < count && i < 16; ++i)
        if (VYPixelFormatIsDrawable(formats[i])) return formats[i];
    return k32ARGBPixelFormat;
}

// The first format of the attributes, whatever draws it (0: none).
OSType AskedFormatOf(BKDictionaryRef attributes) {
    if (attributes == nullptr) return 0;
    OSType formats[16];
    return FWDictionaryGetPixelFormats(attributes, formats, 16) > 0 ? formats[0] : 0;
}

// Multi-pass storage stays with the session only for a compressor whose information says it can use it.
void KeepStorageFor(ICMCompressionSession* s, ComponentInstance codec) {
    CodecInfo info{};
    // Asks about the component behind this very instance, not just any compressor of the type. If
    // the information cannot be had, the compressor is treated as single-pass.
    const bool multiPass = GetCodecInfo(&info, s->cType, GetComponentOfInstance(codec)) == kErrNone &&
                           (CodecInfoCompressFlags(info) & kCodecCompressFlagMultiPass) != 0;
    if (!multiPass) {
        // Clearing the storage makes ICMCompressionSessionSupportsMultiPass answer false and
        // BeginPass refuse, so no later code passes storage to a compressor that cannot use it.
        ICMMultiPassStorageRelease(s->options.storage);
        s->options.storage = nullptr;
    }
    s->multiPass = multiPass;
}

// A compressor driven frame by frame: the description made here, completed by the compressor.
VYStatus BeginFrames(ICMCompressionSession* s, ComponentInstance codec) {
    icm_session::OptionValues& o = s->options;
    if (o.settings != nullptr) {
        // A compressor that does not implement the call answers kErrBadComponentSelector; its
        // settings are then passed over. Any other error ends the creation of the session.
        const VYStatus err = ImageCodecSetSettings(codec, o.settings);
        if (err != kErrNone && err != kErrBadComponentSelector) return err;
    }
    const int16_t depth = static_cast<int16_t>(o.depth != 0 ? o.depth : 24);
    const CodecQ quality = o.quality != 0 ? o.quality : kCodecNormalQuality;
    Handle desc = NewHandle(0);
    if (desc == nullptr) return MemErrorOr(kErrMemFull);
    // Ownership moves to the session at once, so the early returns below need no cleanup:
    // destroying the session disposes the handle.
    s->description = std::make_shared<SharedDescription>(desc);
    const Rect frame{0, 0, static_cast<int16_t>(s->height), static_cast<int16_t>(s->width)};
    if (VYStatus err = icm_compress::FillDescription(desc, codec, s->cType, GetGWorldPixMap(s->beginWorld), frame,
                                                     depth, quality, nullptr))
        return err;
    // The aperture and the pixel aspect ratio go in before the compressor prepares, so it sees
    // them in the description it is about to complete.
    if (o.hasCleanAperture) {
        if (VYStatus err = ICMImageDescriptionSetProperty(desc, kImageDescriptionPropertyClass, FourCC("clap"),
                                                          sizeof o.cleanAperture, &o.cleanAperture))
            return err;
    }
    if (o.hasPixelAspectRatio) {
        if (VYStatus err = ICMImageDescriptionSetProperty(desc, kImageDescriptionPropertyClass, FourCC("pasp"),
                                                          sizeof o.pixelAspectRatio, &o.pixelAspectRatio))
            return err;
    }
    // The compressor reads the options as the session holds them (a copy that lives with the session).
    ICMCompressionSessionOptions* view = new (std::nothrow) ICMCompressionSessionOptions;
    if (view == nullptr) return kErrMemFull;
    VYStatus err = view->values.CopyFrom(o);
    // Goes in with the first format the client's attributes name, or 0 for none, and comes back
    // with the format and the delay the compressor settled on.
    VYFrameCompressorInfo info{AskedFormatOf(s->attributes), 0};
    // The compressor receives the session pointer here, for its later emit and drop calls. Those
    // calls are refused until frames is set further down, so nothing can be emitted while it
    // prepares.
    if (err == kErrNone) err = VYImageCodecPrepareToCompressFrames(codec, s, view, desc, &info);
    ICMCompressionSessionOptionsRelease(view);
    if (err != kErrNone) return err;
    // Checked after the compressor has had its turn, because it was free to change the description
    // that every frame will share.
    if (ImageDescriptionValidate(desc) != kErrNone) return kErrCodecBadData;
    // From here on this is the format FramePixels delivers, and also the one reported to clients
    // as the preferred buffer format.
    s->readFormat = info.sourcePixelFormat != 0 ? info.sourcePixelFormat : s->sourceFormat;
    // A delay the compressor cannot mean is a broken answer; without frame reordering there is none.
    if (info.reorderingDelay < 0 || info.reorderingDelay > 64) return kErrCodecBadData;
    // Forced to 0 without reordering, so that each frame's decode time is simply the display time
    // of the same rank.
    s->reorderingDelay = o.allowFrameReordering ? info.reorderingDelay : 0;
    s->frames = true;
    s->codec = codec;
    KeepStorageFor(s, codec);
    return kErrNone;
}

VYStatus Begin(ICMCompressionSession* s) {
    icm_session::OptionValues& o = s->options;
    const Rect frame{0, 0, static_cast<int16_t>(s->height), static_cast<int16_t>(s->width)};
    // An empty picture in the session's format and size. It is used to describe or begin the
    // compression before a real source frame has arrived.
    if (VYStatus err = VYNewGWorld(&s->beginWorld, s->sourceFormat, &frame, nullptr, nullptr, 0)) return err;

    // A compressor that compresses frame by frame is driven so; any other through a sequence.
    {
        icm_compress::Compressor asked;
        if (icm_compress::OpenCompressor(s->cType, o.compressor, &asked) == kErrNone) {
            // All three calls are required: prepare, encode and complete. A compressor with only
            // some of them goes through the sequence below.
            if (CallComponentCanDo(asked.instance, kVYImageCodecPrepareToCompressFramesSelect) == 1 &&
                CallComponentCanDo(asked.instance, kVYImageCodecEncodeFrameSelect) == 1 &&
                CallComponentCanDo(asked.instance, kVYImageCodecCompleteFramesSelect) == 1) {
                // The open instance passes to the session, which closes it in its destructor, even
                // when BeginFrames fails. It is therefore not closed here.
                s->compressor = asked;
                return BeginFrames(s, asked.instance);
            }
            asked.Close();
        }
    }

    // With settings the session opens the compressor itself and hands them over.
    CompressorComponent codec = o.compressor;
    // The options may name either a component or an instance that is already open. An open
    // instance is used as it is and stays the caller's; a component has to be opened first, since
    // settings can be given only to an instance.
    if (o.settings != nullptr && !IsValidComponentInstance(reinterpret_cast<ComponentInstance>(codec))) {
        if (VYStatus err = icm_compress::OpenCompressor(s->cType, codec, &s->compressor)) return err;
        codec = reinterpret_cast<CompressorComponent>(s->compressor.instance);
    }
    auto* instance = reinterpret_cast<ComponentInstance>(codec);
    if (o.settings != nullptr && IsValidComponentInstance(instance)) {
        // The settings go in before the sequence begins, on the same instance that is then passed
        // to it.
        const VYStatus err = ImageCodecSetSettings(instance, o.settings);
        if (err != kErrNone && err != kErrBadComponentSelector) return err;
    }

    const int16_t depth = static_cast<int16_t>(o.depth != 0 ? o.depth : 24);
    const CodecQ quality = o.quality != 0 ? o.quality : kCodecNormalQuality;
    // Without temporal compression the temporal quality is 0, and the flag to update the previous
    // frame is left out of the begin call below for the same reason.
    const CodecQ temporal = o.allowTemporalCompression ? quality : 0;
    Handle desc = NewHandle(0);
    if (desc == nullptr) return MemErrorOr(kErrMemFull);
    s->description = std::make_shared<SharedDescription>(desc);
    if (VYStatus err =
            CompressSequenceBegin(&s->sequence, GetGWorldPixMap(s->beginWorld), nullptr, nullptr, nullptr,
                                  depth, s->cType, codec, quality, temporal, o.maxKeyFrameInterval, nullptr,
                                  temporal != 0 ? kCodecFlagUpdatePrevious : 0, desc)) {
        // Nothing began, so the destructor must not try to end a sequence.
        s->sequence = 0;
        return err;
    }
    if (o.hasCleanAperture) {
        if (VYStatus err = ICMImageDescriptionSetProperty(desc, kImageDescriptionPropertyClass, FourCC("clap"),
                                                       sizeof o.cleanAperture, &o.cleanAperture))
            return err;
    }
    if (o.hasPixelAspectRatio) {
        if (VYStatus err = ICMImageDescriptionSetProperty(desc, kImageDescriptionPropertyClass, FourCC("pasp"),
                                                       sizeof o.pixelAspectRatio, &o.pixelAspectRatio))
            return err;
    }
    icm_compress::SequenceFacts facts{};
    if (VYStatus err = icm_compress::GetSequenceFacts(s->sequence, &facts)) return err;
    s->readFormat = facts.wantedFormat;
    // The largest size a frame can take. Every pool buffer has this size, and EncodeFrame rejects
    // a result that claims to be larger.
    s->bufferSize = facts.maxDataSize;
    s->buffers = std::make_shared<BufferPool>(static_cast<size_t>(facts.maxDataSize));

    // Borrowed from the sequence whether or not the session opened the instance itself. It is used
    // for the pass calls and must not be closed through this field.
    s->codec = facts.codec;
    KeepStorageFor(s, facts.codec);
    return kErrNone;
}

// --- Frame-by-frame compressors -------------------------------------------------------------------

// The step between frames, for the decode times before the first display time: the first frame's
// duration, else the gap between the first two display times, else the expected frame rate's, else 1.
TimeValue64 FrameStep(ICMCompressionSession* s) {
    // Once chosen, the step stays the same for the pass, so the decode times counted back from the
    // first display time are evenly spaced.
    if (s->step > 0) return s->step;
    TimeValue64 step = 0;
    // The front slot is the earliest frame only while slotBase is 0. After slots have been taken
    // off, its duration says nothing about the first frame.
    if (!s->slots.empty() && s->slotBase == 0 && s->slots.front().duration > 0) step = s->slots.front().duration;
    // The condition itself stores the difference in step; the body runs only on overflow. Times 0
    // and 100 give 100. Two equal times give 0, which lets the expected rate decide.
    if (step <= 0 && s->slotBase == 0 && s->slots.size() >= 2 &&
        __builtin_sub_overflow(s->slots[1].time, s->slots[0].time, &step))
        step = 0;
    // Converts the 16.16 rate to session units: at time scale 600 and 30 frames a second, (600 <<
    // 16) / (30 << 16) = 20.
    if (step <= 0 && s->options.expectedFrameRate > 0)
        step = (static_cast<TimeValue64>(s->timeScale) << 16) / s->options.expectedFrameRate;
    s->step = step > 0 ? step : 1;
    return s->step;
}

// The decode time of the m-th frame emitted, when the display times known so far give it.
bool DecodeTimeOf(ICMCompressionSession* s, int64_t m, TimeValue64* out) {
    // With a delay of 2, display times 0, 100, 200 and a step of 100, frames 0 to 3 decode at
    // -200, -100, 0 and 100. Each frame thus has up to two frame steps in which to be decoded
    // early.
    const int64_t rank = m - s->reorderingDelay;
    if (rank < 0) {
        if (!s->haveFirstTime) return false;
        // Times no session could hold (the caller's own) give no decode time rather than a wrapped one.
        TimeValue64 back = 0;
        return !__builtin_mul_overflow(-rank, FrameStep(s), &back) && !__builtin_sub_overflow(s->firstTime, back, out);
    }
    // The time of this rank is either already used and removed, or has not been given yet. In both
    // cases no decode time is reported.
    if (rank < s->slotBase || rank - s->slotBase >= static_cast<int64_t>(s->slots.size())) return false;
    *out = s->slots[static_cast<size_t>(rank - s->slotBase)].time;
    return true;
}

// The source frame given with a display number, or null.
PendingSource* SourceNumbered(ICMCompressionSession* s, int64_t displayNumber) {
    // The pointer leads into the deque and is not to be used after an erase. Callers copy the
    // tracking record and refCon out before they forget the source.
    for (PendingSource& p : s->sources)
        if (p.displayNumber == displayNumber) return &p;
    return nullptr;
}

void ForgetSource(ICMCompressionSession* s, int64_t displayNumber) {
    for (auto it = s->sources.begin(); it != s->sources.end(); ++it)
        if (it->displayNumber == displayNumber) {
            s->sources.erase(it);
            return;
        }
}

// A frame-by-frame pass begins afresh: display numbers and decode times start again.
void ResetFrameTimes(ICMCompressionSession* s) {
    // Pending sources must be gone before this runs. Otherwise an old source and a new one could
    // share display number 0, and the search would find the old one.
    s->nextDisplayNumber = 0;
    s->slots.clear();
    s->slotBase = 0;
    s->haveFirstTime = false;
    s->firstTime = 0;
    s->step = 0;
    s->emitted = 0;
    s->lastEmittedNumber = -1;
}

// The source as the compressor reads it: the buffer's own pixels when it has the session's size and the
// compressor's format, else drawn into the session's conversion world (converted, then scaled, when
// graphics does not draw one of the formats).
VYStatus FramePixels(ICMCompressionSession* s, FWPixelBufferRef buffer, VYCompressorSourceFrame* f) {
    if (FWPixelBufferIsPlanar(buffer)) return kErrCodecNothingToBlit;
    const size_t w = FWPixelBufferGetWidth(buffer), h = FWPixelBufferGetHeight(buffer);
    const OSType format = FWPixelBufferGetPixelFormatType(buffer);
    const size_t rowBytes = FWPixelBufferGetBytesPerRow(buffer);
    auto* base = static_cast<char*>(FWPixelBufferGetBaseAddress(buffer));
    if (w == 0 || h == 0 || w > static_cast<size_t>(kGWorldMaxSide) || h > static_cast<size_t>(kGWorldMaxSide) ||
        base == nullptr || rowBytes == 0 || rowBytes > INT32_MAX)
        return kErrParam;
    // No copy is made here. The compressor reads the caller's pixels directly, which is why the
    // buffer stays locked until the encode call has returned.
    if (static_cast<int32_t>(w) == s->width && static_cast<int32_t>(h) == s->height && format == s->readFormat) {
        f->baseAddress = base;
        f->rowBytes = static_cast<int32_t>(rowBytes);
    } else {
        if (VYGetPixelSize(format) <= 0) return kErrCodecNothingToBlit;
        const Rect frame{0, 0, static_cast<int16_t>(s->height), static_cast<int16_t>(s->width)};
        // Made on first need and kept for the session, since many clients deliver buffers that
        // already fit and do not need it.
        if (s->convertWorld == nullptr) {
            if (VYStatus err = VYNewGWorld(&s->convertWorld, s->readFormat, &frame, nullptr, nullptr, 0)) return err;
        }
        GWorldPtr over = nullptr;
        const Rect bounds{0, 0, static_cast<int16_t>(h), static_cast<int16_t>(w)};
        if (VYStatus err = VYNewGWorldFromPtr(&over, format, &bounds, nullptr, nullptr, 0, base,
                                              static_cast<int32_t>(rowBytes)))
            return err;
        PixMapHandle into = GetGWorldPixMap(s->convertWorld);
        const VYStatus err = s->road.Draw(GetGWorldPixMap(over), bounds, into, s->readFormat, s->width, s->height);
        // This world is just a wrapper around the caller's pixels. The drawn result is in
        // convertWorld, so it can go before the outcome is checked.
        DisposeGWorld(over);
        if (err != kErrNone) return err;
        // The next converted source overwrites these pixels, and a direct source is unlocked after
        // the encode call. In either case a compressor that holds a frame longer must copy what it
        // needs.
        f->baseAddress = (*into)->baseAddr;
        f->rowBytes = VYGetPixMapPtrRowBytes(*into);
    }
    f->width = s->width;
    f->height = s->height;
    f->pixelFormat = s->readFormat;
    return kErrNone;
}

// A source given up: tracked as dropped, and its display time no frame's decode time (frames shown
// after it decode as they would have without it).
void DropAbandoned(ICMCompressionSession* s, int64_t displayNumber) {
    // Does nothing for a number that is no longer pending, so it can follow a failed encode call
    // in which the compressor already emitted or dropped the source.
    if (PendingSource* p = SourceNumbered(s, displayNumber)) {
        ICMSourceTrackingCallbackRecord tracking = p->tracking;
        void* refCon = p->refCon;
        if (p->validTimeFlags & kVYValidDisplayTimeStamp) {
            const TimeValue64 t = p->displayTime;
            const int64_t next = s->emitted - s->reorderingDelay;  // the next decode time's rank
            for (size_t i = 0; i < s->slots.size(); ++i)
                if (s->slots[i].time == t && static_cast<int64_t>(i) + s->slotBase >= next) {
                    s->slots.erase(s->slots.begin() + static_cast<std::ptrdiff_t>(i));
                    break;
                }
        }
        // The source is removed before its callback runs, so a call back into the session cannot
        // find it and report it a second time.
        ForgetSource(s, displayNumber);
        Track(&tracking, refCon, false);
    }
}

VYStatus EncodeFrameByFrame(ICMCompressionSession* s, FWPixelBufferRef pixelBuffer, TimeValue64 displayTimeStamp,
                            TimeValue64 displayDuration, ICMValidTimeFlags validTimeFlags,
                            ICMCompressionFrameOptionsRef frameOptions, ICMSourceTrackingCallbackRecord* tracking,
                            void* refCon) {
    const bool timeValid = (validTimeFlags & kVYValidDisplayTimeStamp) != 0;
    const bool durationValid = (validTimeFlags & kVYValidDisplayDuration) != 0;
    VYCompressorSourceFrame f{};
    VYStatus err = FWPixelBufferLockBaseAddress(pixelBuffer, kFWPixelBufferLock_ReadOnly);
    if (err != kErrNone) {
        Track(tracking, refCon, false);
        return err;
    }
    // Failures up to this point are returned directly and use up no display number. Nothing is
    // queued for the output procedure, unlike a failure of the compressor itself.
    err = FramePixels(s, pixelBuffer, &f);
    if (err != kErrNone) {
        FWPixelBufferUnlockBaseAddress(pixelBuffer, kFWPixelBufferLock_ReadOnly);
        Track(tracking, refCon, false);
        return err;
    }
    PendingSource p;
    // Numbers follow the order of the calls, starting at 0 in each pass, and are what the
    // compressor uses to name the source when it emits or drops it.
    p.displayNumber = s->nextDisplayNumber++;
    p.displayTime = timeValid ? displayTimeStamp : 0;
    p.displayDuration = durationValid ? displayDuration : 0;
    p.validTimeFlags = validTimeFlags & (kVYValidDisplayTimeStamp | kVYValidDisplayDuration);
    if (tracking != nullptr) p.tracking = *tracking;
    p.refCon = refCon;
    // The source and its time slot must be recorded before the compressor is called. It may emit
    // this frame from inside that call, and the emit looks both of them up.
    s->sources.push_back(p);
    if (timeValid) {
        // Keeps the smallest time seen, as sources need not arrive in display order.
        if (!s->haveFirstTime || displayTimeStamp < s->firstTime) s->firstTime = displayTimeStamp;
        s->haveFirstTime = true;
        const DisplaySlot slot{displayTimeStamp, durationValid ? displayDuration : -1};
        // Finds the place after all times equal to this one, so the slots stay sorted and equal
        // times keep their order of arrival.
        auto at = std::upper_bound(s->slots.begin(), s->slots.end(), displayTimeStamp,
                                   [](TimeValue64 t, const DisplaySlot& d) { return t < d.time; });
        s->slots.insert(at, slot);
        // Runs before the encode call, while the newest held frame is still one from an earlier
        // source.
        DurationFromNextTime(s, displayTimeStamp);
    }
    DataRateParams rate{};
    if (s->options.averageDataRate > 0) {
        rate.dataRate = s->options.averageDataRate;
        rate.frameDuration = FrameMilliseconds(s, displayDuration, durationValid);
        rate.keyFrameRate = s->options.maxKeyFrameInterval;
        // Points at a local variable, so the compressor may read the rate during the call but not
        // afterwards.
        f.dataRateParams = &rate;
    }
    f.displayNumber = p.displayNumber;
    f.displayTime = p.displayTime;
    f.displayDuration = p.displayDuration;
    f.validTimeFlags = p.validTimeFlags;
    f.forceKeyFrame = frameOptions != nullptr && frameOptions->forceKeyFrame.load(std::memory_order_relaxed);
    // The recursive lock lets the compressor call emit or drop from in here, for this source or
    // earlier ones. It may emit nothing at all; the source then stays pending.
    err = VYImageCodecEncodeFrame(s->codec, &f);
    FWPixelBufferUnlockBaseAddress(pixelBuffer, kFWPixelBufferLock_ReadOnly);
    if (err != kErrNone) {
        // Uses the local copy p, because the pending record may already have been erased during
        // the call.
        DropAbandoned(s, p.displayNumber);
        s->held.push_back(Outgoing{nullptr, err});
        const VYStatus answer = HandOutReady(s);
        // An error from the output procedure takes precedence over the compressor's, which that
        // procedure has been given, or will be given, through the queue.
        return answer != kErrNone ? answer : err;
    }
    return HandOutReady(s);
}

// Asks the compressor for what it holds (all, or up to a display time), then hands out what is ready.
VYStatus CompleteFrameByFrame(ICMCompressionSession* s, bool all, TimeValue64 until) {
    // Emitted frames just collect in held while this runs. The callers hand them out afterwards,
    // each with its own rule for what may go.
    const VYStatus err = VYImageCodecCompleteFrames(s->codec, all, until);
    // Queued behind the frames emitted before the failure, so those still go out first.
    if (err != kErrNone) s->held.push_back(Outgoing{nullptr, err});
    return kErrNone;
}

}  // namespace

// --- Sessions -------------------------------------------------------------------------------------

VYStatus ICMCompressionSessionCreate(BKAllocatorRef, int32_t width, int32_t height, CodecType cType,
                                     VYTimeScale timeScale, ICMCompressionSessionOptionsRef options,
                                     BKDictionaryRef sourcePixelBufferAttributes,
                                     ICMEncodedFrameOutputRecord* encodedFrameOutputRecord,
                                     ICMCompressionSessionRef* session) {
    if (session == nullptr) return kErrParam;
    *session = nullptr;
    if (encodedFrameOutputRecord == nullptr ||
        encodedFrameOutputRecord->encodedFrameOutputCallback == nullptr || !VYWorldHolds(width, height) ||
        timeScale <= 0)
        return kErrParam;
    // Owned by the unique_ptr until everything has worked. An early return runs the destructor,
    // which copes with a session that is only partly set up.
    auto s = std::unique_ptr<ICMCompressionSession>(new (std::nothrow) ICMCompressionSession);
    if (s == nullptr) return kErrMemFull;
    if (options != nullptr) {
        // The options object has its own lock, since another thread may be setting values in it
        // while they are copied.
        std::lock_guard<std::mutex> hold(options->lock);
        if (VYStatus err = s->options.CopyFrom(options->values)) return err;
    }
    s->width = width;
    s->height = height;
    s->cType = cType;
    s->timeScale = timeScale;
    s->output = *encodedFrameOutputRecord;
    if (sourcePixelBufferAttributes != nullptr)
        s->attributes = static_cast<BKDictionaryRef>(BKRetain(sourcePixelBufferAttributes));
    s->sourceFormat = SourceFormatFor(sourcePixelBufferAttributes);
    // The session reaches the caller only after this succeeds, so a client never sees one without
    // a description or a compressor.
    if (VYStatus err = Begin(s.get())) return err;
    *session = s.release();
    return kErrNone;
}

ICMCompressionSessionRef ICMCompressionSessionRetain(ICMCompressionSessionRef session) {
    if (session != nullptr) session->references.fetch_add(1, std::memory_order_relaxed);
    return session;
}

// The last release flushes: the output procedure can still be called from in here, and its record
// must remain usable until this returns.
void ICMCompressionSessionRelease(ICMCompressionSessionRef session) {
    if (session == nullptr || session->references.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    {
        // The inner block ends before the delete, because a mutex must not be destroyed while it
        // is held.
        std::lock_guard<std::recursive_mutex> hold(session->lock);
        // Frames still inside the compressor have to be emitted first; the line below can hand out
        // just what is in the queue.
        if (session->frames) CompleteFrameByFrame(session, true, 0);
        HandOut(session, [](const Outgoing&) { return true; });
    }
    delete session;
}

VYTimeScale ICMCompressionSessionGetTimeScale(ICMCompressionSessionRef session) {
    return session != nullptr ? session->timeScale : 0;
}

VYStatus ICMCompressionSessionEncodeFrame(ICMCompressionSessionRef session, FWPixelBufferRef pixelBuffer,
                                          TimeValue64 displayTimeStamp, TimeValue64 displayDuration,
                                          ICMValidTimeFlags validTimeFlags,
                                          ICMCompressionFrameOptionsRef frameOptions,
                                          ICMSourceTrackingCallbackRecord* sourceTrackingCallback,
                                          void* sourceFrameRefCon) {
    if (session == nullptr) return kErrParam;
    ICMCompressionSession* s = session;
    std::lock_guard<std::recursive_mutex> hold(s->lock);
    // A null buffer is accepted in this one case, inside a pass that asked for no sources. The
    // check therefore comes before the general test for a valid buffer.
    if (pixelBuffer == nullptr && s->inPass && (s->passModes & kVYPassNeedsNoSource) != 0) {
        // A pass without source frames: the frame's time is all the compressor is given.
        Track(sourceTrackingCallback, sourceFrameRefCon, true);
        return kErrNone;
    }
    if (pixelBuffer == nullptr || !FWBufferIsPixelBuffer(pixelBuffer)) return kErrParam;
    if (s->frames)
        return EncodeFrameByFrame(s, pixelBuffer, displayTimeStamp, displayDuration, validTimeFlags, frameOptions,
                                  sourceTrackingCallback, sourceFrameRefCon);

    const bool timeValid = (validTimeFlags & kVYValidDisplayTimeStamp) != 0;
    const bool durationValid = (validTimeFlags & kVYValidDisplayDuration) != 0;
    if (s->options.averageDataRate > 0) {
        DataRateParams rate{};
        rate.dataRate = s->options.averageDataRate;
        rate.frameDuration = FrameMilliseconds(s, displayDuration, durationValid);
        rate.keyFrameRate = s->options.maxKeyFrameInterval;
        // Set again before each frame, because the frame's duration is part of the data rate and
        // may differ from one frame to the next.
        SetCSequenceDataRateParams(s->sequence, &rate);
    }
    CodecFlags flags = s->options.allowTemporalCompression ? kCodecFlagUpdatePrevious : 0;
    if (frameOptions != nullptr && frameOptions->forceKeyFrame.load(std::memory_order_relaxed))
        flags |= kCodecFlagForceKeyFrame;

    int32_t size = 0;
    uint8_t similarity = 0;
    // One status runs through the steps below, and each step is skipped once it is set. The
    // cleanup, tracking and error report can then sit in one place.
    std::unique_ptr<UInt8[]> data = s->buffers->Take();
    VYStatus err = data != nullptr ? FWPixelBufferLockBaseAddress(pixelBuffer, kFWPixelBufferLock_ReadOnly)
                                   : VYStatus{kErrMemFull};
    if (err == kErrNone) {
        GWorldPtr over = nullptr;
        PixMapHandle pm = nullptr;
        err = SourceOf(s, pixelBuffer, &over, &pm);
        if (err == kErrNone)
            err = CompressSequenceFrame(s->sequence, pm, nullptr, flags, reinterpret_cast<Ptr>(data.get()),
                                        &size, &similarity, nullptr);
        // The wrapper goes before the unlock, since it refers to the locked pixels.
        DisposeGWorld(over);
        FWPixelBufferUnlockBaseAddress(pixelBuffer, kFWPixelBufferLock_ReadOnly);
    }
    // The size comes from the compressor and becomes the length that clients read, so it must lie
    // within the buffer.
    if (err == kErrNone && (size < 0 || size > s->bufferSize)) err = kErrCodecBadData;

    ICMEncodedFrameRef frame = nullptr;
    if (err == kErrNone) {
        frame = new (std::nothrow) ICMEncodedFrame;
        if (frame == nullptr) err = kErrMemFull;
    }
    // A failed frame has no object to return the buffer through, so it goes back to the pool here.
    if (err != kErrNone && data != nullptr) s->buffers->Give(std::move(data));
    Track(sourceTrackingCallback, sourceFrameRefCon, err == kErrNone);
    // Must come before the new frame is queued. Only the newest held frame is considered, so
    // afterwards this would compare the new frame with its own time and leave the earlier one
    // without a duration. It also runs after a failed encode, as the time is still known.
    if (timeValid) DurationFromNextTime(s, displayTimeStamp);
    if (err != kErrNone) {
        s->held.push_back(Outgoing{nullptr, err});
        const VYStatus answer = HandOutReady(s);
        return answer != kErrNone ? answer : err;
    }
    // The frame's destructor uses this to return the buffer, so it is set together with the data.
    frame->pool = s->buffers;
    frame->data = std::move(data);
    frame->dataSize = static_cast<ByteCount>(size);
    frame->description = s->description;
    frame->timeScale = s->timeScale;
    frame->validTimeFlags = FrameTimeFlags(validTimeFlags);
    frame->displayTime = timeValid ? displayTimeStamp : 0;
    frame->displayDuration = durationValid ? displayDuration : 0;
    // A similarity of 0 means the frame does not build on an earlier one, so it is a sync sample.
    // Any other value marks it as not sync.
    frame->sampleFlags = similarity == 0 ? 0 : kVYSampleFlagNotSync;
    // Incremented before use, so the first frame of a session has decode number 1. Failed frames
    // take no number.
    frame->decodeNumber = ++s->decodeNumber;
    s->held.push_back(Outgoing{frame, kErrNone});
    return HandOutReady(s);
}

VYStatus ICMCompressionSessionCompleteFrames(ICMCompressionSessionRef session, Boolean completeAllFrames,
                                             TimeValue64 completeUntilDisplayTimeStamp,
                                             TimeValue64 nextDisplayTimeStamp) {
    if (session == nullptr) return kErrParam;
    std::lock_guard<std::recursive_mutex> hold(session->lock);
    if (session->frames) CompleteFrameByFrame(session, completeAllFrames, completeUntilDisplayTimeStamp);
    // Gives the last frame its duration before it leaves. With that frame at 300 and a next time
    // of 400 it lasts 100; a next time of 0 changes nothing.
    DurationFromNextTime(session, nextDisplayTimeStamp);
    // Everything goes out, even frames whose duration is still unknown although the options asked
    // for one.
    if (completeAllFrames) return HandOut(session, [](const Outgoing&) { return true; });
    // Stops at the first frame shown after the limit. With display times 0, 200, 100 in decode
    // order and a limit of 100, only the frame at 0 leaves, because the one at 200 blocks the one
    // behind it.
    return HandOut(session, [&](const Outgoing& o) {
        return o.frame == nullptr || !HasTime(o.frame) ||
               o.frame->displayTime <= completeUntilDisplayTimeStamp;
    });
}

VYStatus ICMCompressionSessionGetProperty(ICMCompressionSessionRef session, OSType propClass, OSType propID,
                                          ByteCount propValueSize, void* propValue, ByteCount* sizeUsed) {
    if (session == nullptr) return kErrParam;
    if (propClass != kVYCompressionSessionClass) return kErrPropertyNotSupported;
    if (propID == kVYCompressionSessionImageDesc) {
        if (propValue == nullptr || propValueSize < sizeof(ImageDescriptionHandle))
            return kErrPropertySizeMismatch;
        // The caller gets the session's own handle and must not dispose it. No lock is taken here,
        // since the fields read in this function are set during creation and do not change later.
        ImageDescriptionHandle desc = session->description->desc;
        std::memcpy(propValue, &desc, sizeof desc);
        if (sizeUsed != nullptr) *sizeUsed = sizeof desc;
        return kErrNone;
    }
    if (propID == kVYCompressionSessionBufferAttributes) {
        if (propValue == nullptr || propValueSize < sizeof(BKDictionaryRef)) return kErrPropertySizeMismatch;
        // Starts from the client's own attributes, so their other keys are kept, and overrides the
        // format and the size. The new dictionary passes to the caller, who has to release it.
        BKMutableDictionaryRef dict = session->attributes != nullptr
                                          ? BKDictionaryCreateMutableCopy(nullptr, 0, session->attributes)
                                          : BKDictionaryCreateMutable(nullptr, 0);
        if (dict == nullptr) return kErrMemFull;
        const int32_t format = static_cast<int32_t>(session->readFormat);
        const std::pair<BKStringRef, int32_t> numbers[] = {{kFWPixelBufferPixelFormatTypeKey, format},
                                                           {kFWPixelBufferWidthKey, session->width},
                                                           {kFWPixelBufferHeightKey, session->height}};
        for (const auto& [key, value] : numbers) {
            BKNumberRef n = BKNumberCreate(nullptr, kBKNumberSInt32Type, &value);
            if (n == nullptr) {
                BKRelease(dict);
                return kErrMemFull;
            }
            BKDictionarySetValue(dict, key, n);
            BKRelease(n);
        }
        BKDictionaryRef out = dict;
        std::memcpy(propValue, &out, sizeof out);
        if (sizeUsed != nullptr) *sizeUsed = sizeof out;
        return kErrNone;
    }
    return kErrPropertyNotSupported;
}

// --- Passes ---------------------------------------------------------------------------------------

Boolean ICMCompressionSessionSupportsMultiPass(ICMCompressionSessionRef session,
                                                       ICMCompressionPassModeFlags* firstPassModeFlags) {
    if (session == nullptr) return false;
    std::lock_guard<std::recursive_mutex> hold(session->lock);
    // Both are needed: a compressor that can use several passes, and storage in the options for
    // what it learns.
    const bool supported = session->multiPass && session->options.storage != nullptr;
    if (firstPassModeFlags != nullptr)
        *firstPassModeFlags = supported ? kVYPassWritesStorage |
                                              kVYPassNotReadyToOutput
                                        : kVYPassOutputsFrames;
    return supported;
}

VYStatus ICMCompressionSessionBeginPass(ICMCompressionSessionRef session, ICMCompressionPassModeFlags passModeFlags,
                                        uint32_t flags) {
    if (session == nullptr || flags != 0) return kErrParam;
    std::lock_guard<std::recursive_mutex> hold(session->lock);
    // Passes do not nest. One must be ended before the next begins.
    if (!session->multiPass || session->options.storage == nullptr || session->inPass) return kErrParam;
    // A pass cannot both output frames and declare itself not ready to output them. Neither flag
    // is also allowed, and the pass then outputs nothing.
    if ((passModeFlags & kVYPassOutputsFrames) != 0 &&
        (passModeFlags & kVYPassNotReadyToOutput) != 0)
        return kErrParam;
    if (session->frames) {
        const VYStatus err = VYImageCodecBeginPass(session->codec, passModeFlags, session->options.storage);
        if (err != kErrNone && err != kErrBadComponentSelector) return err;
        // Sources of the pass before that the compressor kept are given up: display numbers start again.
        while (!session->sources.empty()) DropAbandoned(session, session->sources.front().displayNumber);
        ResetFrameTimes(session);
    } else if (session->codec != nullptr) {
        const VYStatus err = ImageCodecBeginPass(session->codec, passModeFlags, flags, session->options.storage);
        if (err != kErrNone && err != kErrBadComponentSelector) return err;
    }
    // The pass counts as begun only now, so a refusal by the compressor leaves the session as it
    // was outside a pass.
    session->passModes = passModeFlags;
    session->inPass = true;
    return kErrNone;
}

VYStatus ICMCompressionSessionEndPass(ICMCompressionSessionRef session) {
    if (session == nullptr) return kErrParam;
    std::lock_guard<std::recursive_mutex> hold(session->lock);
    if (!session->inPass) return kErrParam;
    // Every frame of the pass goes through it before the pass ends.
    if (session->frames) CompleteFrameByFrame(session, true, 0);
    // Runs while inPass and passModes are still set, so that the frames of an analysis pass are
    // discarded rather than sent to the client.
    VYStatus result = HandOut(session, [](const Outgoing&) { return true; });
    if (session->frames) {
        const VYStatus err = VYImageCodecEndPass(session->codec);
        // The first error wins: an answer from the output procedure is kept over one from the
        // compressor. A compressor without this call is not an error.
        if (result == kErrNone && err != kErrNone && err != kErrBadComponentSelector) result = err;
    } else if (session->codec != nullptr) {
        const VYStatus err = ImageCodecEndPass(session->codec);
        if (result == kErrNone && err != kErrNone && err != kErrBadComponentSelector) result = err;
    }
    // Cleared even when something failed, so the client can begin another pass. The mode returns
    // to plain output for frames encoded outside a pass.
    session->inPass = false;
    session->passModes = kVYPassOutputsFrames;
    return result;
}

VYStatus ICMCompressionSessionProcessBetweenPasses(ICMCompressionSessionRef session, uint32_t flags,
                                                   Boolean* interpassProcessingDone,
                                                   ICMCompressionPassModeFlags* requestedNextPassModeFlags) {
    if (session == nullptr || interpassProcessingDone == nullptr || requestedNextPassModeFlags == nullptr ||
        flags != 0)
        return kErrParam;
    std::lock_guard<std::recursive_mutex> hold(session->lock);
    // Refused during a pass, because the compressor works here on what a finished pass has left in
    // the storage.
    if (!session->multiPass || session->inPass) return kErrParam;
    // The defaults describe a final pass that reads the storage and outputs frames. They stand
    // when there is no compressor instance to ask.
    Boolean done = true;
    uint32_t next = kVYPassOutputsFrames | kVYPassReadsStorage;
    if (session->codec != nullptr) {
        const VYStatus err =
            session->frames ? VYImageCodecProcessBetweenPasses(session->codec, session->options.storage, &done, &next)
                            : ImageCodecProcessBetweenPasses(session->codec, session->options.storage, &done, &next);
        if (err == kErrBadComponentSelector) {
            // A compressor with no work between passes is ready for its output pass.
            done = true;
            next = kVYPassOutputsFrames | kVYPassReadsStorage;
        } else if (err != kErrNone) {
            return err;
        }
    }
    *interpassProcessingDone = done;
    *requestedNextPassModeFlags = next;
    return kErrNone;
}

// --- What frame-by-frame compressors call -----------------------------------------------------------

VYStatus VYCompressorSessionEmitFrame(ICMCompressionSessionRef session, const void* data, ByteCount size,
                                      int64_t displayNumber, VYCompressorFrameFlags flags) {
    // Called by the compressor, usually from within an encode or complete call. The frame is just
    // queued here; the session call that surrounds it hands it out. Empty data is allowed with
    // size 0.
    if (session == nullptr || (data == nullptr && size > 0) || size > INT32_MAX) return kErrParam;
    ICMCompressionSession* s = session;
    std::lock_guard<std::recursive_mutex> hold(s->lock);
    if (!s->frames) return kErrParam;
    PendingSource* p = SourceNumbered(s, displayNumber);
    // A number that was never given, or was already emitted or dropped, is refused. Each source
    // therefore yields at most one frame.
    if (p == nullptr) return kErrParam;
    // Without frame reordering frames leave in display order.
    if (!s->options.allowFrameReordering && displayNumber < s->lastEmittedNumber) return kErrParam;
    const bool timeValid = (p->validTimeFlags & kVYValidDisplayTimeStamp) != 0;
    TimeValue64 decodeTime = 0, nextDecodeTime = 0, decodeDuration = 0;
    bool decodeValid = false, durationKnown = false;
    // With a delay of 1 and times 0, 100, 200, emitting the frames in the order 0, 200, 100 gives
    // decode times -100, 0 and 100. Without a known time the frame still goes out, its decode time
    // marked as not valid.
    if (timeValid && DecodeTimeOf(s, s->emitted, &decodeTime)) {
        // A frame shown before it is decoded: the compressor ran further ahead than it said.
        TimeValue64 offset = 0;
        // In the same example with a delay of 0, the third frame would decode at 200 but be shown
        // at 100, and is refused. Nothing in the session has changed yet, so the source stays
        // pending.
        if (decodeTime > p->displayTime || __builtin_sub_overflow(p->displayTime, decodeTime, &offset))
            return kErrParam;
        decodeValid = true;
        // The gap to the next frame's decode time is the best answer, for instance -100 to 0 gives
        // 100. The next time may be unknown or equal to this one, and then the branch below
        // decides.
        if (DecodeTimeOf(s, s->emitted + 1, &nextDecodeTime) && nextDecodeTime > decodeTime &&
            !__builtin_sub_overflow(nextDecodeTime, decodeTime, &decodeDuration)) {
            durationKnown = true;
        } else {
            const int64_t rank = s->emitted - s->reorderingDelay;
            const DisplaySlot* slot = rank >= s->slotBase && rank - s->slotBase < static_cast<int64_t>(s->slots.size())
                                          ? &s->slots[static_cast<size_t>(rank - s->slotBase)]
                                          : nullptr;
            // Falls back on the duration given for the source whose display time serves as this
            // decode time, which need not be the source being emitted. Ranks before the first
            // display time have no slot and use the step.
            decodeDuration = slot != nullptr && slot->duration > 0 ? slot->duration : FrameStep(s);
            durationKnown = true;
        }
    }
    auto* frame = new (std::nothrow) ICMEncodedFrame;
    // The compressor's data is copied, so it may reuse its buffer as soon as this returns. These
    // bytes do not come from the pool.
    std::unique_ptr<UInt8[]> bytes(size > 0 ? new (std::nothrow) UInt8[size] : nullptr);
    if (frame == nullptr || (size > 0 && bytes == nullptr)) {
        // Either allocation may be the one that failed; deleting a null pointer does nothing.
        delete frame;
        return kErrMemFull;
    }
    if (size > 0) std::memcpy(bytes.get(), data, size);
    frame->data = std::move(bytes);
    frame->dataSize = size;
    frame->description = s->description;
    frame->timeScale = s->timeScale;
    frame->displayTime = p->displayTime;
    frame->validTimeFlags = 0;
    if (timeValid) frame->validTimeFlags |= kVYValidDisplayTimeStamp;
    if (p->validTimeFlags & kVYValidDisplayDuration) {
        frame->displayDuration = p->displayDuration;
        frame->validTimeFlags |= kVYValidDisplayDuration;
    } else if (timeValid) {
        // The next display time known gives the duration.
        for (const DisplaySlot& d : s->slots)
            if (d.time > p->displayTime) {
                // The slots are sorted, so the first later time is the nearest. If none is known
                // yet, the frame can still get its duration from a later source while it waits in
                // held.
                if (__builtin_sub_overflow(d.time, p->displayTime, &frame->displayDuration)) break;
                frame->validTimeFlags |= kVYValidDisplayDuration;
                break;
            }
    }
    // From here on the getters return the stored decode values, and a duration given late no
    // longer touches the decode duration.
    frame->ownDecodeTimes = true;
    if (decodeValid) {
        frame->decodeTime = decodeTime;
        frame->validTimeFlags |= kVYValidDecodeTimeStamp | kVYValidDisplayOffset;
    }
    if (durationKnown) {
        frame->decodeDuration = decodeDuration;
        frame->validTimeFlags |= kVYValidDecodeDuration;
    }
    uint32_t sampleFlags = 0;
    if ((flags & kVYCompressorFrameSync) == 0) sampleFlags |= kVYSampleFlagNotSync;
    // Partial sync is noted only for a frame that is not a full sync frame, as full sync already
    // says more.
    if ((flags & kVYCompressorFramePartialSync) != 0 && (flags & kVYCompressorFrameSync) == 0)
        sampleFlags |= kVYSampleFlagPartialSync;
    if ((flags & kVYCompressorFrameDroppable) != 0) sampleFlags |= kVYSampleFlagNotDependedOn;
    frame->sampleFlags = sampleFlags;
    frame->decodeNumber = ++s->decodeNumber;

    // The display times before the next frame's decode time are no longer needed.
    ++s->emitted;
    // With a delay of 1 and three frames emitted, ranks 0 and 1 are removed and rank 2 stays,
    // which is the next frame's decode time. The base moves with each removal to keep ranks and
    // slots in step.
    while (!s->slots.empty() && s->slotBase < s->emitted - s->reorderingDelay) {
        s->slots.pop_front();
        ++s->slotBase;
    }
    // With reordering, a later frame may have a smaller display number, so the maximum is kept
    // rather than the latest.
    s->lastEmittedNumber = std::max(s->lastEmittedNumber, displayNumber);
    // Copied out because the next step erases the record that p points to.
    ICMSourceTrackingCallbackRecord tracking = p->tracking;
    void* refCon = p->refCon;
    ForgetSource(s, displayNumber);
    Track(&tracking, refCon, true);
    s->held.push_back(Outgoing{frame, kErrNone});
    return kErrNone;
}

// For a compressor that decides not to encode a source. The client is told that it was dropped,
// and its display time no longer serves as a decode time. No entry is queued, so the output
// procedure hears nothing of it.
VYStatus VYCompressorSessionDropFrame(ICMCompressionSessionRef session, int64_t displayNumber) {
    if (session == nullptr) return kErrParam;
    std::lock_guard<std::recursive_mutex> hold(session->lock);
    if (!session->frames || SourceNumbered(session, displayNumber) == nullptr) return kErrParam;
    DropAbandoned(session, displayNumber);
    return kErrNone;
}
