// The video track data procedure.
#include "export/sources/source_video.h"

#include <cstring>

#include "export/sources/source_properties.h"
#include "export/utils/export_utils.h"
#include "export/utils/track_surveys.h"
#include "host/core/endian.h"
#include "host/graphics/graphics.h"
#include "host/graphics/pictures.h"
#include "host/bedrock/bkarray.h"
#include "host/bedrock/bknumber.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/decompression_session.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/media_types.h"
#include "host/memory/memory.h"
#include "host/movies/movie_control.h"
#include "host/movies/movie_visual_context.h"
#include "host/movies/track_display.h"
#include "host/settings/settings.h"
#include "host/threads/threads.h"

namespace {

// Supplies video for export in three ways: videoGetData draws the movie into an offscreen world,
// videoGetDataVisualContext takes pixel buffers from a visual context, and videoTrackGetData hands
// out one track's stored samples. Each adds the requested time to the range's start in the
// record's scale and returns kErrEOF at or after the range's end. The two that render build their
// target on the first request that needs pixels, keep it in the record, and hold the listed tracks
// off during the call. Timing-only requests get a duration but no data. Data and descriptions
// belong to the record, so a later request may replace them.
constexpr SInt16 kNextSampleWholeTrack = static_cast<SInt16>(kNextTimeMediaSample | 0x8000);  // active segment ignored
constexpr int16_t kDitherCopy = 0x40;
constexpr CodecQ kNormalAccuracy = 0x200;
constexpr Size kImageDescriptionSize = 86;

bool TimingOnly(const SourceDataRequest* request) {
    // The size is tested first: a shorter request record does not reach as far as requestFlags,
    // which must then not be read.
    return request->recordSize >= kSourceDataRequestLongSize && (request->requestFlags & kSourceRequestTimingOnly);
}

// The track's next sample after movie time m, in the record's scale (the track's end when none).
TimeValue NextSampleTime(SMGetDataRef* r, TimeValue m, VYTimeScale movieScale) {
    // Stays -1 unless the search finds something, so a call that succeeds without a result is
    // treated like one that fails.
    TimeValue64 next = -1;
    if (GetTrackNextInterestingTime(r->sourceTrack, kNextSampleWholeTrack, m, 0x10000, &next, nullptr) != kErrNone ||
        next < 0)
        next = GetTrackDuration64(r->sourceTrack);
    // Held to the 32-bit maximum before narrowing, so a very long track cannot give a negative
    // time.
    const TimeValue movieNext = next > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<TimeValue>(next);
    return convertTimeScales(movieNext, movieScale, r->timeScale);
}

// The 86-byte image description of an empty section into the record's description handle.
VYStatus MakeEmptySectionDescription(SMGetDataRef* r, SInt16 width, SInt16 height) {
    // Sized before the handle is dereferenced, since resizing may move the block.
    if (VYStatus err = VYSetHandleSize(r->description, kImageDescriptionSize)) return err;
    auto* p = reinterpret_cast<UInt8*>(*r->description);
    // Fields not stored below stay zero. The rest are written big-endian at fixed byte offsets, so
    // neither the processor's byte order nor structure padding affects the result.
    std::memset(p, 0, kImageDescriptionSize);
    StoreBE32(p, kImageDescriptionSize);
    StoreBE32(p + 4, kEmptySectionCodecType);
    StoreBE32(p + 20, kVistrelManufacturer);
    StoreBES16(p + 32, width);
    StoreBES16(p + 34, height);
    // 72 dots per inch as a 16.16 number, horizontal here and vertical in the next store.
    StoreBE32(p + 36, 72u << 16);
    StoreBE32(p + 40, 72u << 16);
    StoreBE16(p + 48, 1);
    StoreBE16(p + 82, 24);
    StoreBES16(p + 84, -1);
    return kErrNone;
}

// A picture of the frame (0, 0, height, width) that erases it, into the record's data handle.
VYStatus MakeErasingPicture(SMGetDataRef* r, SInt16 width, SInt16 height) {
    const Rect frame{0, 0, height, width};
    // One pixel is enough for the world: the picture records drawing commands, and its extent
    // comes from the frame in the parameters, not from the world.
    const Rect one{0, 0, 1, 1};
    GWorldPtr world = nullptr;
    if (VYStatus err = NewGWorld(&world, 32, &one, nullptr, nullptr, 0)) return err;
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    // The current port and device are saved before the switch and put back whether or not the
    // picture opens, so the caller's drawing does not land in the disposed world.
    GetGWorld(&savedPort, &savedDevice);
    SetGWorld(reinterpret_cast<CGrafPtr>(world), nullptr);
    const OpenCPicParams params{frame, 72 << 16, 72 << 16, -2, 0, 0};
    PicHandle picture = OpenCPicture(&params);
    if (picture) {
        EraseRect(&frame);
        ClosePicture();
    }
    SetGWorld(savedPort, savedDevice);
    DisposeGWorld(world);
    // Tested only after the port is restored and the world disposed, so this return leaves nothing
    // behind.
    if (!picture) return kErrMemFull;
    // Unlocked so that it can be resized; an earlier request may have left it locked.
    HUnlock(r->data);
    const Size size = GetHandleSize(reinterpret_cast<Handle>(picture));
    VYStatus err = VYSetHandleSize(r->data, size);
    if (!err) std::memcpy(*r->data, *reinterpret_cast<Handle>(picture), static_cast<size_t>(size));
    KillPicture(picture);
    // Locked again because videoTrackGetData hands out a pointer straight into this handle.
    HLock(r->data);
    return err;
}

// The index of the first description the decompressor takes as equivalent to description d (d when
// none is), with that description in the record's description handle; each verdict is kept in the map.
SInt32 MergedDescriptionIndex(SMGetDataRef* r, SInt32 d) {
    // The first description has none before it to be merged with.
    if (d <= 1) return d;
    if (r->descriptionMap && d <= r->descriptionMapLength) {
        // Entry d - 1 holds the verdict for description d: -1 not yet asked, 0 no earlier
        // equivalent, otherwise the index of the equivalent. If description 3 matches 1, entry 2
        // holds 1 and later calls with 3 return 1 without opening a sequence.
        const SInt32 known = reinterpret_cast<const SInt32*>(*r->descriptionMap)[d - 1];
        if (known > 0) {
            // The handle holds description d from the sample just read; it is replaced so that
            // description and returned index agree.
            GetMediaSampleDescription(r->sourceMedia, known, r->description);
            return known;
        }
        if (known == 0) return d;
    }
    ImageSequence sequence = 0;
    // The sequence is opened on description d and only serves to ask the decompressor about the
    // earlier ones.
    if (DecompressSequenceBegin(&sequence, r->description, nullptr, nullptr, nullptr, nullptr, kDitherCopy, nullptr, 0,
                                kNormalAccuracy, nullptr) != kErrNone)
        return d;  // nothing is recorded: asked again next time
    if (!r->descriptionMap) r->descriptionMap = NewHandle(0);
    if (r->descriptionMap && r->descriptionMapLength < d &&
        VYSetHandleSize(r->descriptionMap, static_cast<Size>(d) * static_cast<Size>(sizeof(SInt32))) == kErrNone) {
        auto* map = reinterpret_cast<SInt32*>(*r->descriptionMap);
        // Only the new entries are marked as not asked; verdicts already held survive. Growing
        // from 2 to 5 entries sets entries 2, 3 and 4.
        for (SInt32 i = r->descriptionMapLength; i < d; ++i) map[i] = -1;
        r->descriptionMapLength = d;
    }
    // When the map could not be made or grown, the search still runs and its answer is used, but
    // it is not remembered.
    const bool mapped = r->descriptionMap && d <= r->descriptionMapLength;
    // No equivalent is the verdict unless the loop below finds one and overwrites it.
    if (mapped) reinterpret_cast<SInt32*>(*r->descriptionMap)[d - 1] = 0;
    Handle candidate = NewHandle(0);
    // Tried from 1 upwards, so the lowest equivalent index is the one returned.
    for (SInt32 k = 1; candidate && k < d; ++k) {
        GetMediaSampleDescription(r->sourceMedia, k, candidate);
        Boolean equivalent = false;
        if (CDSequenceEquivalentImageDescription(sequence, candidate, &equivalent) == kErrNone && equivalent) {
            if (mapped) reinterpret_cast<SInt32*>(*r->descriptionMap)[d - 1] = k;
            const Size size = GetHandleSize(candidate);
            if (VYSetHandleSize(r->description, size) == kErrNone)
                std::memcpy(*r->description, *candidate, static_cast<size_t>(size));
            // Changing d also changes the loop's limit, so the break must follow at once.
            d = k;
            break;
        }
    }
    DisposeHandle(candidate);
    CDSequenceEnd(sequence);
    return d;
}

constexpr UInt32 kWorldFlags = 0x1000;

// The movie drawn into a world of its box: made once, undone whole when any step fails so that the
// next request starts over and never reads what was not made.
VYStatus SetUpWorld(SMGetDataRef* r) {
    Movie movie = r->sourceMovie;
    GetMovieGWorld(movie, &r->savedPort, &r->savedDevice);
    VYVisualContextRef context = nullptr;
    bool detached = false;
    if (GetMovieVisualContext(movie, &context) == kErrNone && context) {
        // Retained because the record keeps it after this call, while the movie may be made to let
        // go of it just below.
        r->savedVisualContext = VYVisualContextRetain(context);
        if (!ISOUtils_CheckLeaveVCMediaKeyEnabled()) {
            // A movie attached to a visual context renders there, so it is detached to draw into
            // the world instead. The flag lets the failure path reattach only what was really
            // detached.
            SetMovieVisualContext(movie, nullptr);
            detached = true;
        }
    }
    Rect box{};
    GetMovieBox(movie, &box);
    GWorldPtr world = nullptr;
    Handle description = nullptr;
    VYStatus err = VYNewGWorld(&world, k32ARGBPixelFormat, &box, nullptr, nullptr, kWorldFlags);
    // The pixels are locked here and left so, because videoGetData hands out their base address.
    if (!err && !LockPixels(GetGWorldPixMap(world))) err = kErrMemFull;
    if (!err) err = MakeImageDescriptionForPixMap(GetGWorldPixMap(world), &description);
    if (err) {
        DisposeHandle(description);
        DisposeGWorld(world);
        // Reattached before the record's reference is released, so the context is still alive when
        // the movie takes it back.
        if (detached) SetMovieVisualContext(movie, r->savedVisualContext);
        VYVisualContextRelease(r->savedVisualContext);
        r->savedVisualContext = nullptr;
        r->savedPort = nullptr;
        r->savedDevice = nullptr;
        return err;
    }
    // Stored only once each step has succeeded: videoGetData takes a non-null offscreen to mean
    // that the description exists too.
    r->offscreen = world;
    r->frameDescription = description;
    SetMovieGWorld(movie, reinterpret_cast<CGrafPtr>(world), nullptr);
    // Clears the new world, so areas the movie does not draw hold no leftover memory.
    eraseGWorld(world);
    return kErrNone;
}

constexpr int kFrameWaitSteps = 500;  // of a millisecond each

// The formats the export visual context asks for, in order of preference.
constexpr OSType kPixelFormats[] = {FourCC("2vuy"), FourCC("yuvs"), k32ARGBPixelFormat};

// Puts a new object in a dictionary and lets it go (the dictionary holds it).
bool Put(BKMutableDictionaryRef d, BKStringRef key, BKTypeRef value) {
    // Refusing null lets callers pass the result of a create call directly and test for failure
    // once, through the returned value.
    if (!value) return false;
    BKDictionarySetValue(d, key, value);
    BKRelease(value);
    return true;
}

BKNumberRef Number(SInt32 n) {
    return BKNumberCreate(nullptr, kBKNumberSInt32Type, &n);
}

// The context taken over on the first request: undone whole when a step fails.
VYStatus SetUpVisualContext(SMGetDataRef* r) {
    Movie movie = r->sourceMovie;
    GetMovieBox(movie, &r->savedMovieBox);
    VYVisualContextRef context = nullptr;
    // With keepGeometry no size is asked for and the buffers' dimensions are left open; otherwise
    // they are those of the movie's box.
    VYStatus err = setupVisualContext(kPixelFormats, 3, r->keepGeometry ? nullptr : &r->savedMovieBox, &context);
    // Zeroed but for its size, which the update of the description from each buffer needs.
    Handle description = err ? nullptr : NewHandleClear(kImageDescriptionSize);
    if (!err && !description) err = kErrMemFull;
    if (description) StoreBE32(*description, kImageDescriptionSize);
    if (err) {
        VYVisualContextRelease(context);
        return err;
    }
    // The port, device and previous context are noted before the movie is given the new one, while
    // they can still be read.
    GetMovieGWorld(movie, &r->savedPort, &r->savedDevice);
    VYVisualContextRef previous = nullptr;
    if (GetMovieVisualContext(movie, &previous) == kErrNone && previous)
        r->savedVisualContext = VYVisualContextRetain(previous);
    // On failure the new context and description are released and the saved fields cleared.
    // exportVisualContext is still unset, so the next request tries the whole setup again.
    if ((err = SetMovieVisualContext(movie, context))) {
        DisposeHandle(description);
        VYVisualContextRelease(context);
        VYVisualContextRelease(r->savedVisualContext);
        r->savedVisualContext = nullptr;
        r->savedPort = nullptr;
        r->savedDevice = nullptr;
        return err;
    }
    // Same size, moved to the origin so that the picture fills the buffer from its corner: a box
    // with top 10, left 20, bottom 250, right 340 becomes 0, 0, 240, 320.
    const Rect at0{0, 0, static_cast<SInt16>(r->savedMovieBox.bottom - r->savedMovieBox.top),
                   static_cast<SInt16>(r->savedMovieBox.right - r->savedMovieBox.left)};
    SetMovieBox(movie, &at0);
    r->exportVisualContext = context;
    r->frameDescription = description;
    // The description is still blank, so the first buffer normally changes it and the first frame
    // goes out with seed 1.
    r->frameDescriptionSeed = 0;
    return kErrNone;
}

// Switches the record's listed tracks off for the lifetime of the object and on again when it goes
// out of scope, so the early error returns restore them too. It cannot be copied, since a copy's
// destructor would switch them on a second time.
class TracksOff {
  public:
    explicit TracksOff(SMGetDataRef* r) : list_(r->trackList) { setTracksEnabledState(list_, false); }
    ~TracksOff() { setTracksEnabledState(list_, true); }
    TracksOff(const TracksOff&) = delete;
    TracksOff& operator=(const TracksOff&) = delete;

  private:
    Handle list_;
};

}  // namespace

Boolean ISOUtils_CheckLeaveVCMediaKeyEnabled() {
    // The answer is false when the key is not set, so SetUpWorld normally detaches the movie's
    // visual context.
    return VYDebugKeysGetBoolean(nullptr, "VideoExportLeaveVCOnGWSwitch", false, kExportMediaKeyLookupFlags);
}

VYStatus videoGetData(void* record, SourceDataRequest* request) {
    auto* r = static_cast<SMGetDataRef*>(record);
    if (!r || !request || !r->sourceMovie) return kErrParam;
    // Both scales take part in the conversions as divisor or factor, so zero and negative values
    // are refused before the first one.
    if (request->sourceTimeScale <= 0 || r->timeScale <= 0) return kErrParam;
    const TimeValue t = convertTimeScales(request->requestedTime, request->sourceTimeScale, r->timeScale);
    const TimeValue at = r->startTime + t;
    if (at >= r->endTime) return kErrEOF;
    // Made after the end test, so requests past the range leave the tracks untouched, and before
    // the movie is set to its time and drawn.
    TracksOff off(r);
    const bool timingOnly = TimingOnly(request);
    if (!timingOnly) {
        if (!r->offscreen) {
            if (VYStatus err = SetUpWorld(r)) return err;
        }
        // The remaining fields stay zero, so the time is a plain value in the record's scale with
        // no time base attached.
        TimeRecord time{};
        time.value = {0, static_cast<uint32_t>(at)};
        time.scale = r->timeScale;
        SetMovieTime(r->sourceMovie, &time);
        // Setting the time alone draws nothing; this call gives the movie its chance to render
        // into the world before the pixels are handed out.
        TaskMovie(r->sourceMovie, 0, nullptr);
    }
    request->actualTime = request->requestedTime;
    request->descriptionType = FourCC("vide");
    request->sampleFlags = 0;
    // Worked out in the record's scale and then converted to the caller's: 20 units at scale 600
    // become 1 at scale 30.
    request->durationPerSample =
        convertTimeScales(getNextSampleDuration(r->sourceMovie, at, r->timeScale, r->endTime), r->timeScale,
                          request->sourceTimeScale);
    if (timingOnly) {
        request->dataPtr = nullptr;
        request->dataSize = 0;
        request->description = nullptr;
        request->descriptionSeed = -1;
    } else {
        request->dataPtr = GetPixBaseAddr(GetGWorldPixMap(r->offscreen));
        // Bytes 44 to 47 of an image description hold the data size, big-endian.
        request->dataSize = LoadBE32(*r->frameDescription + 44);
        request->description = r->frameDescription;
        // Constant, because the world and its description are made once and do not change between
        // frames.
        request->descriptionSeed = 1;
    }
    return kErrNone;
}

VYStatus setupVisualContext(const OSType* pixelFormats, SInt32 count, const Rect* size, VYVisualContextRef* context) {
    if (!context || (count > 0 && !pixelFormats)) return kErrParam;
    *context = nullptr;
    BKMutableDictionaryRef buffer = BKDictionaryCreateMutable(nullptr, 0);
    BKMutableDictionaryRef attributes = BKDictionaryCreateMutable(nullptr, 0);
    BKMutableDictionaryRef background = BKDictionaryCreateMutable(nullptr, 0);
    bool ok = buffer && attributes && background;
    // A single format goes in as a plain number, several as an array in order of preference; with
    // a count of zero the key is left out.
    if (ok && count == 1) ok = Put(buffer, kFWPixelBufferPixelFormatTypeKey, Number(static_cast<SInt32>(pixelFormats[0])));
    if (ok && count > 1) {
        BKMutableArrayRef formats = BKArrayCreateMutable(nullptr, 0);
        ok = formats != nullptr;
        for (SInt32 i = 0; ok && i < count; ++i) {
            BKNumberRef n = Number(static_cast<SInt32>(pixelFormats[i]));
            ok = n != nullptr;
            if (ok) BKArrayAppendValue(formats, n);
            // The array keeps its own reference, so this one is dropped whether or not the append
            // took place.
            BKRelease(n);
        }
        ok = ok && Put(buffer, kFWPixelBufferPixelFormatTypeKey, formats);
        // Released here only when Put was not reached; once Put has run on the array, it has
        // already released it.
        if (!ok) BKRelease(formats);
    }
    if (ok && size) {
        ok = Put(buffer, kFWPixelBufferWidthKey, Number(size->right - size->left)) &&
             Put(buffer, kFWPixelBufferHeightKey, Number(size->bottom - size->top));
    }
    // Rows are padded to a multiple of 64 bytes, so a row can be longer than its pixels: 650
    // pixels of 4 bytes take 2600 bytes and are padded to 2624.
    ok = ok && Put(buffer, kFWPixelBufferBytesPerRowAlignmentKey, Number(64));
    if (ok) {
        // All four components are 1, which makes the background opaque white.
        const Float32 one = 1.0f;
        for (BKStringRef key : {kVYVisualContextBackgroundColor_RedKey, kVYVisualContextBackgroundColor_GreenKey,
                                kVYVisualContextBackgroundColor_BlueKey, kVYVisualContextBackgroundColor_AlphaKey})
            ok = ok && Put(background, key, BKNumberCreate(nullptr, kBKNumberFloat32Type, &one));
    }
    if (ok) {
        BKDictionarySetValue(attributes, kVYVisualContextPixelBufferAttributesKey, buffer);
        BKDictionarySetValue(attributes, kVYVisualContextBackgroundColorKey, background);
        // Where the movie has no picture, the context gives an image of the background colour
        // instead of none.
        BKDictionarySetValue(attributes, kVYVisualContextReturnBackgroundForEmptyImagesKey, kBKBooleanTrue);
        BKDictionarySetValue(attributes, kVYVisualContextKeepAwakeKey, kBKBooleanTrue);
    }
    // A failure in any of the steps above comes out as this one error, with *context still null.
    const VYStatus err = ok ? VYPixelBufferContextCreate(nullptr, attributes, context) : kErrVisualContextOptionsCopy;
    // The attributes hold their own references to the buffer and background dictionaries, so the
    // local ones are dropped on success and failure alike.
    BKRelease(buffer);
    BKRelease(attributes);
    BKRelease(background);
    return err;
}

VYStatus videoGetDataVisualContext(void* record, SourceDataRequest* request) {
    auto* r = static_cast<SMGetDataRef*>(record);
    if (!r || !request || !r->sourceMovie) return kErrParam;
    if (request->sourceTimeScale <= 0 || r->timeScale <= 0) return kErrParam;
    const TimeValue t = convertTimeScales(request->requestedTime, request->sourceTimeScale, r->timeScale);
    const TimeValue at = r->startTime + t;
    if (at >= r->endTime) return kErrEOF;
    TracksOff off(r);
    const bool timingOnly = TimingOnly(request);
    if (!timingOnly) {
        if (!r->exportVisualContext) {
            if (VYStatus err = SetUpVisualContext(r)) return err;
        }
        TimeRecord time{};
        time.value = {0, static_cast<uint32_t>(at)};
        time.scale = r->timeScale;
        SetMovieTime(r->sourceMovie, &time);
        TaskMovie(r->sourceMovie, 0, nullptr);
        // The previous frame's buffer is kept locked until now because the caller was given its
        // address. It is released before the wait, which returns it to the context's use while the
        // new frame is made.
        if (r->currentPixelBuffer) {
            FWPixelBufferUnlockBaseAddress(r->currentPixelBuffer, 0);
            FWBufferRelease(r->currentPixelBuffer);
            r->currentPixelBuffer = nullptr;
        }
        // The frame reaches the context from the host's decode threads: waited for, half a second at most.
        const VYVideoTimeStamp now = VYMakeVideoTimeStamp(VYGetCurrentHostTime());
        Boolean available = false;
        for (int i = 0; i < kFrameWaitSteps; ++i) {
            // A failing query ends the wait just as a ready image does.
            if (VYVisualContextIsNewImageAvailable(r->exportVisualContext, &now, &available) != kErrNone || available)
                break;
            VYMLYieldCPUTime(1);
        }
        FWImageBufferRef image = nullptr;
        // Asked for even when the wait ran out, so whatever the context then holds for this time
        // is used. The copy comes with a reference that must be released on each error path below.
        if (VYStatus err = VYVisualContextCopyImageForTime(r->exportVisualContext, nullptr, &now, &image)) return err;
        if (!image) return kErrParam;
        // A change of the description is what the seed counts.
        Handle before = nullptr;
        // The update below works in place, so a copy is needed to tell whether anything changed.
        if (VYStatus err = VYrHandToHand(r->frameDescription, &before)) {
            FWBufferRelease(image);
            return err;
        }
        VYStatus err = ICMUpdateImageDescriptionForFWPixelBuffer(r->frameDescription, image);
        // Sizes are compared first, so the byte comparison runs only over blocks of equal length.
        // Equal descriptions keep the seed, which tells the caller that its decoder setup still
        // fits.
        if (!err && (GetHandleSize(before) != GetHandleSize(r->frameDescription) ||
                     std::memcmp(*before, *r->frameDescription, static_cast<size_t>(GetHandleSize(before))) != 0))
            ++r->frameDescriptionSeed;
        DisposeHandle(before);
        // The matching unlock is at the next request that needs pixels, since the address must
        // hold until then.
        if (!err) err = FWPixelBufferLockBaseAddress(image, 0);
        if (err) {
            FWBufferRelease(image);
            return err;
        }
        // The record takes over the reference here; until this point currentPixelBuffer is null,
        // so a failed request leaves no half-prepared buffer to unlock.
        r->currentPixelBuffer = image;
    }
    request->actualTime = request->requestedTime;
    request->descriptionType = FourCC("vide");
    request->sampleFlags = 0;
    request->durationPerSample =
        convertTimeScales(getNextSampleDuration(r->sourceMovie, at, r->timeScale, r->endTime), r->timeScale,
                          request->sourceTimeScale);
    if (timingOnly) {
        request->dataPtr = nullptr;
        request->dataSize = 0;
        request->description = nullptr;
        request->descriptionSeed = -1;
    } else {
        request->dataPtr = static_cast<Ptr>(FWPixelBufferGetBaseAddress(r->currentPixelBuffer));
        // Counts whole padded rows: 2624 bytes a row and 480 rows give 1259520. A reader must step
        // by the row length, not by the width.
        request->dataSize = static_cast<UInt32>(FWPixelBufferGetBytesPerRow(r->currentPixelBuffer) *
                                                FWPixelBufferGetHeight(r->currentPixelBuffer));
        request->description = r->frameDescription;
        request->descriptionSeed = r->frameDescriptionSeed;
    }
    return kErrNone;
}

VYStatus videoTrackGetData(void* record, SourceDataRequest* request) {
    auto* r = static_cast<SMGetDataRef*>(record);
    if (!r || !request || !r->sourceTrack || !r->sourceMedia || !r->data || !r->description) return kErrParam;
    if (request->sourceTimeScale <= 0 || r->timeScale <= 0) return kErrParam;
    const TimeValue t = convertTimeScales(request->requestedTime, request->sourceTimeScale, r->timeScale);
    const TimeValue at = r->startTime + t;
    if (at >= r->endTime) return kErrEOF;
    const bool timingOnly = TimingOnly(request);
    const VYTimeScale movieScale = GetMovieTimeScale(r->sourceMovie);
    const TimeValue m = convertTimeScales(at, r->timeScale, movieScale);
    // A negative result marks a time at which the track has no media, an empty edit.
    TimeValue mediaTime = TrackTimeToMediaTime(m, r->sourceTrack);
    // A request at the very end returns the last sample.
    if (mediaTime < 0 && m == GetTrackDuration(r->sourceTrack) && m > 0)
        mediaTime = TrackTimeToMediaTime(m - 1, r->sourceTrack);
    // An edit a rounding longer than its media (201 ms of movie time over 200.2 ms of 29.97 fps media) is
    // read to the media's end: the track ends there when no edit follows, else the last sample shows on
    // to the next edit.
    const TimeValue mediaEnd = GetMediaDuration(r->sourceMedia);
    if (mediaTime >= mediaEnd && mediaEnd > 0) {
        // With a track of 1000 units, a next edit at 800 keeps the last sample showing, while one
        // at 1000, or none, ends the source.
        TimeValue64 nextEdit = -1;
        if (GetTrackNextInterestingTime(r->sourceTrack, kNextTimeTrackEdit, m, 0x10000, &nextEdit, nullptr) !=
                kErrNone ||
            nextEdit < 0 || nextEdit >= GetTrackDuration(r->sourceTrack))
            return kErrEOF;
        // The last unit of the media's time lies within its last sample.
        mediaTime = mediaEnd - 1;
    }

    request->actualTime = request->requestedTime;
    request->descriptionType = FourCC("vide");
    request->actualSampleCount = 1;
    request->sampleFlags = 0;
    if (mediaTime < 0) {
        // An empty section: an erasing picture of the track's size, to the next sample or the range's end.
        if (!timingOnly) {
            Fixed width = 0, height = 0;
            GetTrackDimensions(r->sourceTrack, &width, &height);
            // Drops the fraction of the 16.16 size: 0x01400000 gives 320.
            const auto w = static_cast<SInt16>(width >> 16), h = static_cast<SInt16>(height >> 16);
            if (VYStatus err = MakeEmptySectionDescription(r, w, h)) return err;
            if (VYStatus err = MakeErasingPicture(r, w, h)) return err;
        }
        const TimeValue next = NextSampleTime(r, m, movieScale);
        // The end is converted as a distance from the range's start and the request's time
        // subtracted after, so rounding does not build up from sample to sample. With start 500,
        // next 700, scales 1000 and 100 and a request at 10, 200 becomes 20 and the duration is
        // 10.
        TimeValue duration = convertTimeScales(next - r->startTime, r->timeScale, request->sourceTimeScale) -
                             request->actualTime;
        // When the next sample does not lie after the request, the section is taken to last until
        // the range ends.
        if (duration <= 0)
            duration = convertTimeScales(r->endTime - r->startTime, r->timeScale, request->sourceTimeScale) -
                       request->actualTime;
        request->durationPerSample = duration;
        // Media descriptions are counted from 1, so -1 cannot be confused with the index of a real
        // one.
        request->descriptionSeed = -1;
    } else {
        SInt32 index = 0;
        if (!timingOnly) {
            // Unlocked for resizing, and the pointer cleared so that a failed read leaves no
            // address of the earlier sample in the request.
            HUnlock(r->data);
            request->dataPtr = nullptr;
            SetHandleSize(r->data, 0);
            SInt32 size = 0;
            SInt16 flags = 0;
            if (VYStatus err = GetMediaSample(r->sourceMedia, r->data, 0, &size, mediaTime, nullptr, nullptr,
                                              r->description, &index, 1, nullptr, &flags))
                return err;
            // Equivalent descriptions come back under one index, so the seed set below does not
            // change between samples the same decoder setup can handle.
            index = MergedDescriptionIndex(r, index);
            // Locked only after the sample has been read and the handle resized; the address
            // handed out below relies on the block not moving.
            HLock(r->data);
            request->sampleFlags = flags;
        }
        const TimeValue next = NextSampleTime(r, m, movieScale);
        request->durationPerSample =
            convertTimeScales(next - r->startTime, r->timeScale, request->sourceTimeScale) - request->requestedTime;
        // The description's index serves as the seed: going from samples of description 1 to those
        // of a differing description 2 changes it from 1 to 2.
        request->descriptionSeed = timingOnly ? -1 : index;
    }
    if (timingOnly) {
        request->dataPtr = nullptr;
        request->dataSize = 0;
        request->description = nullptr;
        request->descriptionSeed = -1;
    } else {
        // Both branches meet here: the handle holds either the erasing picture or the stored
        // sample, and its size is the data size in both cases.
        request->dataPtr = *r->data;
        request->dataSize = static_cast<UInt32>(GetHandleSize(r->data));
        request->description = r->description;
    }
    return kErrNone;
}
