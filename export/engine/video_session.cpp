// The compression-session path's session: configured through the standard video compression
// component and created once per record.
#include <atomic>
#include <chrono>
#include <cstring>
#include <new>
#include <thread>
#include <utility>

#include "export/engine/output_track.h"
#include "export/engine/video_internal.h"
#include "export/mpeg4/mp4_structures.h"
#include "host/bedrock/bknumber.h"
#include "host/components/component_properties.h"
#include "host/components/components.h"
#include "host/core/fixmath.h"
#include "host/core/fourcc.h"
#include "host/icm/image_description.h"
#include "host/icm/image_description_properties.h"
#include "host/interfaces/stdcompression_glue.h"
#include "host/memory/memory.h"
#include "host/settings/settings.h"

namespace {

constexpr OSType kStdCompressionType = FourCC("scdi");
constexpr OSType kStdVideoSubType = FourCC("vide");
constexpr OSType kStdVideoPropertyClass = FourCC("scdv");

// Closes the configuration component on each way out of CopyOptions, so the early returns there
// need no cleanup of their own. If the open left c null there is nothing to close.
struct OwnedComponent {
    ComponentInstance c = nullptr;
    ~OwnedComponent() {
        if (c != nullptr) CloseComponent(c);
    }
};

// The options the configuration builds from the record's settings, in the configuration's order.
VYStatus CopyOptions(NuOutputTrack* t, ICMCompressionSessionOptionsRef* options) {
    OwnedComponent config;
    if (VYStatus err = OpenADefaultComponent(kStdCompressionType, kStdVideoSubType, &config.c)) return err;
    ComponentInstance c = config.c;
    if (VYStatus err = SCSetInfo(c, kSCPreferenceFlagsType, &t->compressionPreferences)) return err;
    if (VYStatus err = SCSetInfo(c, kSCSpatialSettingsType, &t->spatialSettings)) return err;
    if (VYStatus err = SCSetInfo(c, kSCTemporalSettingsType, &t->temporalSettings)) return err;
    // A data rate of 0 means none was set; the configuration is then left with its own value
    // instead of being told 0.
    if (t->dataRateSettings.dataRate != 0) {
        if (VYStatus err = SCSetInfo(c, kSCDataRateSettingsType, &t->dataRateSettings)) return err;
    }
    // Passed without an ampersand, unlike the settings around it, because the record's field
    // already gives the address of the data; the clean aperture and the start and end setting
    // below are the same.
    if (VYStatus err = SCSetInfo(c, kSCPixelAspectType, t->pixelAspectRatio)) return err;
    if (VYStatus err = SCSetInfo(c, kSCCleanApertureType, t->cleanAperture)) return err;
    if (VYStatus err = SCSetInfo(c, kSCScalingModeType, &t->scalingMode)) return err;
    if (VYStatus err = VYSetComponentProperty(c, kStdVideoPropertyClass, FourCC("dscm"), sizeof(OSType),
                                              &t->apertureScalingMode))
        return err;
    if (VYStatus err = SCSetInfo(c, kSCPartialSyncIntervalType, &t->psfrSetting)) return err;
    if (VYStatus err = SCSetInfo(c, kSCMultiPassEncodingType, &t->multiPassSettings)) return err;
    if (VYStatus err = SCSetInfo(c, kSCFrameReorderingType, &t->allowFrameReordering)) return err;
    if (VYStatus err = SCSetInfo(c, kSCDataRateLimitsType, &t->dataRateLimits)) return err;
    if (VYStatus err = SCSetInfo(c, kSCStartEndFlagsType, t->endsSetting)) return err;
    // The codec manufacturer and the multi-pass folder are preferences: their results are ignored,
    // so a component that refuses either still yields options. The other settings end the copy at
    // their first failure.
    if (t->codecManufacturer != 0) SCSetInfo(c, kSCCodecManufacturerType, &t->codecManufacturer);
    if (t->temporaryStorage != nullptr) SCSetInfo(c, kSCMultiPassFolderType, t->temporaryStorage);
    if (VYStatus err = SCSetInfo(c, kSCCodecSettingsType, &t->codecSettings)) return err;
    if (VYStatus err = SCSetCompressFlags(c, 1)) return err;
    // The options come back as a reference the caller owns; setupCompressionSession releases it on
    // its failure paths and otherwise stores it in the record.
    return SCCopyCompressionSessionOptions(c, options);
}

// The source's frames a second over the export's duration (0: not known): the record's frame count, else
// the source's count of its frames.
Fixed SourceFrameRate(NuOutputTrack* t) {
    // Guards the division below and keeps a meaningless time scale out of it; 0 tells the caller
    // to set no rate.
    if (t->duration <= 0 || t->sourceTimeScale <= 0) return 0;
    SInt64 count = static_cast<SInt64>(t->frameCount);
    // The source is asked for its count only when the record has none, and a failed request leaves
    // count at 0, which ends as an unknown rate.
    if (count == 0 && t->getPropertyProc != nullptr) {
        wide frames{};
        if (t->getPropertyProc(t->refCon, 1, FourCC("frco"), &frames) == kErrNone) count = WideToInt64(frames);
    }
    if (count <= 0) return 0;
    // Frames times units per second over units of duration, scaled to 16.16. For example 300
    // frames at a time scale of 600 over a duration of 18000 (30 seconds) give 65536 * 300 * 600 /
    // 18000 = 655360, which is 10.0 as a Fixed. Working in double keeps the product from
    // overflowing an integer.
    const double rate = 65536.0 * static_cast<double>(count) * t->sourceTimeScale / t->duration;
    // A rate of 32768 or more doesn't fit a Fixed, and converting an out-of-range double to an
    // integer is undefined, so it is pinned to the largest value.
    return rate < 2147483647.0 ? static_cast<Fixed>(rate) : 0x7FFFFFFF;
}

}  // namespace

// Builds the options, adds what only the record knows about the source, creates the session and
// reads back its image description. The session, options and description go into the record
// together at the end, so a failed call leaves those three fields as they were and releases what
// it made.
VYStatus setupCompressionSession(NuOutputTrack* track, SInt32 width, SInt32 height) {
    if (track == nullptr) return kErrParam;
    NuOutputTrack* t = track;
    ICMCompressionSessionOptionsRef options = nullptr;
    if (VYStatus err = CopyOptions(t, &options)) {
        ICMCompressionSessionOptionsRelease(options);
        return err;
    }
    if (t->frameCount != 0) {
        // Widened to a 64-bit local so that the size passed with the property matches the bytes it
        // points to, whatever the type of the record's field.
        const SInt64 count = static_cast<SInt64>(t->frameCount);
        if (VYStatus err = ICMCompressionSessionOptionsSetProperty(
                options, kVYSessionOptionsClass,
                kVYSessionOptionFrameCount, sizeof count, &count)) {
            ICMCompressionSessionOptionsRelease(options);
            return err;
        }
    }
    // The frames a second a rate controller budgets each frame by until the frames' durations tell it.
    // A rate of the settings' own is given by the configuration; at the source's timing it is the
    // source's, its frame count over its duration (a compressor that assumed 30 a second gave a
    // 10-a-second movie's frames a third of their bits at first, and ended far under its rate).
    if (const Fixed rate = t->temporalSettings.frameRate == 0 ? SourceFrameRate(t) : 0; rate > 0) {
        if (VYStatus err = ICMCompressionSessionOptionsSetProperty(
                options, kVYSessionOptionsClass, kVYSessionOptionFrameRate, sizeof rate, &rate)) {
            ICMCompressionSessionOptionsRelease(options);
            return err;
        }
    }
    // The session calls storeEncodedVideoFrame with the record as its reference, so the record
    // must stay at this address for as long as the session can still deliver frames.
    ICMEncodedFrameOutputRecord output{storeEncodedVideoFrame, t, nullptr};
    ICMCompressionSessionRef session = nullptr;
    // The session runs in the source's time scale, the same units as currentTime and the frame
    // durations that NuOutputVideoPass hands it. Passing times in the media's scale would mistime
    // the frames.
    if (VYStatus err = ICMCompressionSessionCreate(nullptr, width, height, t->spatialSettings.codecType,
                                                   t->sourceTimeScale, options, nullptr, &output, &session)) {
        ICMCompressionSessionOptionsRelease(options);
        return err;
    }
    // The first pass's mode is chosen by the session. The flags are kept for the begin-pass call
    // in setupVideoSegment, and noSourceFrames tells the pass code that timing alone is enough, so
    // no pictures are fetched, decoded or wrapped. The variable starts at 0, so a session that
    // writes nothing into it gets an ordinary pass with pictures.
    if (t->multiPassSettings.allowMultiPass) {
        ICMCompressionPassModeFlags first = 0;
        ICMCompressionSessionSupportsMultiPass(session, &first);
        t->passModeFlags = first;
        t->noSourceFrames = (first & kNuPassModeNoSourceFrames) ? 1 : 0;
    }
    // Read before the record is touched, because a session without a description is treated as a
    // failed setup: later steps take the output's size and codec from it.
    ImageDescriptionHandle description = nullptr;
    if (VYStatus err = ICMCompressionSessionGetProperty(session, kVYCompressionSessionClass,
                                                        kVYCompressionSessionImageDesc,
                                                        sizeof description, &description, nullptr)) {
        ICMCompressionSessionRelease(session);
        ICMCompressionSessionOptionsRelease(options);
        return err;
    }
    t->compressedDescription = description;
    t->compressionSessionOptions = options;
    t->compressionSession = session;
    return kErrNone;
}

// Works out where overall progress should stand when the current pass ends. The encoder's own
// figure for the pass's share is preferred; if there is no session, or it doesn't answer the
// property, NuPercentPass estimates the share from the pass index and count.
void NuSetPassEndProgress(NuOutputTrack* track, Boolean isLastPass) {
    NuOutputTrack* t = track;
    double share = 0;
    // Kept apart from share so that an encoder that answers 0 is believed and not replaced by the
    // estimate.
    bool stated = false;
    if (t->compressionSession != nullptr) {
        Fixed fraction = 0;
        if (ICMCompressionSessionGetProperty(t->compressionSession, FourCC("h264"), FourCC("rpct"),
                                             sizeof fraction, &fraction, nullptr) == kErrNone) {
            share = Fix2X(fraction);
            stated = true;
        }
    }
    if (!stated) share = NuPercentPass(t->passIndex, t->passCount, isLastPass);
    // The share applies to what is left, not to the whole. Starting at 0.25 with a share of 0.4,
    // the pass ends at 0.25 + 0.75 * 0.4 = 0.55, and a share of 1 ends at exactly 1.
    t->passEndProgress = t->passStartProgress + (1.0 - t->passStartProgress) * share;
}

// ---- Frames -------------------------------------------------------------------------------------------

namespace {

constexpr OSType kVideoType = FourCC("vide");
constexpr OSType kRawCodecType = FourCC("raw ");
constexpr OSType kMPEG4VideoCodecType = FourCC("mp4v");
constexpr OSType kDecompressorType = FourCC("imdc");
constexpr OSType kSentinelResource = FourCC("sent");
constexpr OSType kEffectTypeAtom = FourCC("what");
// Chunk size in bytes (1 MiB) given to the media when the codec states no preference.
constexpr SInt32 kDefaultChunkSize = 1048576;
constexpr UInt32 kKeyFrameRequested = 0x2;  // in the source's request flags
constexpr int32_t kDecodeTimeValid = 0x4;   // frame-time flag: decoded at once, shown when its time is set
constexpr ICMValidTimeFlags kDisplayTimeAndDuration =
    kVYValidDisplayTimeStamp | kVYValidDisplayDuration;
constexpr UInt32 kVectorUnitFeature = 0x10;

// Rounds to the nearest whole pixel instead of cutting off the fraction: 479.75 (0x01DFC000)
// becomes 480.
SInt32 WholePixels(Fixed v) {
    return FixRound(v);
}
// Reads a field straight from the description's bytes, which are big-endian whatever the
// processor. Neither the handle nor the offset is checked, so callers must have a non-null handle
// to a block of at least the fixed size; NuOutputVideoPass tests that for source descriptions
// before they get here.
SInt16 DescField16(ImageDescriptionHandle d, size_t at) {
    return LoadBES16(reinterpret_cast<const UInt8*>(*d) + at);
}
OSType DescCodec(ImageDescriptionHandle d) {
    return LoadBE32(reinterpret_cast<const UInt8*>(*d) + kIDCodecType);
}

// The frame options asking for a key frame, when the record honours the source's requests.
VYStatus KeyFrameOptions(NuOutputTrack* t, UInt32 frameFlags, ICMCompressionFrameOptionsRef* options) {
    *options = nullptr;
    // Null options with no error are the normal answer when there is nothing to ask for; the frame
    // is then encoded with the session's defaults. Otherwise the caller owns the options and must
    // release them after the encode call.
    if (!t->honourKeyFrameRequests || frameFlags == 0) return kErrNone;
    if (t->compressionSession == nullptr) return kErrParam;
    if (VYStatus err = ICMCompressionFrameOptionsCreate(nullptr, t->compressionSession, options)) return err;
    // Bit 0 is the buffers' own key-frame flag. NuOutputVideoPass translates the source's request
    // bit 0x2 into it, so the two flag sets must not be mixed. The result of setting the property
    // is ignored: a refusal costs the key frame, not the frame.
    if (frameFlags & 1) {
        const Boolean yes = true;
        ICMCompressionFrameOptionsSetProperty(*options, kVYFrameOptionsClass,
                                              kVYFrameOptionKeyFrame, sizeof yes,
                                              &yes);
    }
    return kErrNone;
}

// Gives back the extra reference NuOutputVideoPass took for the compression session. Tracking
// calls without the let-go flag must not release, since the session may still read the pixels.
void trackVideoEncodingSourceDataBuffer(void*, ICMSourceTrackingFlags flags, void* sourceFrame, void*) {
    if (flags & kVYSourceTrackLetGo)
        NuVideoDataBufferRelease(static_cast<NuVideoDataBuffer*>(sourceFrame));
}

// Has nothing to release: the decoder's callback passes no source frame along with its pixel
// buffers.
void trackVideoEncodingSourcePixelBuffer(void*, ICMSourceTrackingFlags, void*, void*) {}

// Keeps the first failure that dropped a decoded frame.
void NoteDroppedFrame(NuOutputTrack* t, VYStatus status) {
    // The exchange succeeds only while the record still holds kErrNone, so later failures leave
    // the first one in place. It is atomic because the decoder may report from its own thread. A
    // status of kErrNone is stored as kErrCodecBadData, as otherwise the drop would look like no
    // failure at all.
    VYStatus none = kErrNone;
    std::atomic_ref<VYStatus>(t->droppedFrameStatus)
        .compare_exchange_strong(none, status != kErrNone ? status : kErrCodecBadData, std::memory_order_acq_rel);
}

// Receives the decoder's calls for a frame, which can come several times and on another thread. An
// emitted frame goes through the effect, if there is one, and then to the compression session; the
// last call ends the source buffer's life here and lowers the count that WaitForDecodedFrames
// watches. It can't return an error, so failures go to NoteDroppedFrame and the export carries on.
void trackVideoDecodingSourceDataBuffer(void* refCon, VYStatus status, ICMDecompressionTrackingFlags flags,
                                        FWPixelBufferRef pixelBuffer, TimeValue64 displayTime,
                                        TimeValue64 displayDuration, ICMValidTimeFlags validTimeFlags, void*,
                                        void* sourceFrame) {
    auto* t = static_cast<NuOutputTrack*>(refCon);
    auto* source = static_cast<NuVideoDataBuffer*>(sourceFrame);
    FWPixelBufferRef effectOutput = nullptr;
    ICMCompressionFrameOptionsRef options = nullptr;
    // 1. Any status but 0 or -1 drops the frame.
    bool keep = status == kErrNone || status == -1;
    if (!keep) NoteDroppedFrame(t, status);
    // 2.
    FWPixelBufferRef frame = pixelBuffer;
    if (keep && (flags & kVYDecodeTrackEmitted) && pixelBuffer != nullptr &&
        t->effectDescription != nullptr) {
        const VYStatus err =
            applyEffectToPixelBuffer(t, pixelBuffer, &effectOutput, static_cast<TimeValue>(displayTime));
        keep = err == kErrNone;
        if (!keep) NoteDroppedFrame(t, err);
        // From here the effect's output replaces the decoded picture. If the effect failed or
        // produced nothing, frame is null or keep is false and the encode step is skipped.
        frame = effectOutput;
    }
    // 3.
    if (keep && (flags & kVYDecodeTrackEmitted) && frame != nullptr &&
        t->compressionSession != nullptr) {
        // The key-frame request was made for the source frame, so it travels on the source buffer
        // and is read when the frame comes out of the decoder.
        VYStatus err = KeyFrameOptions(t, source != nullptr ? source->frameFlags : 0, &options);
        if (err == kErrNone) {
            ICMSourceTrackingCallbackRecord tracking{trackVideoEncodingSourcePixelBuffer, t};
            err = ICMCompressionSessionEncodeFrame(t->compressionSession, frame, displayTime, displayDuration,
                                                   validTimeFlags, options, &tracking, nullptr);
        }
        // NuOutputVideoPass looks at this status at the end of the source, and returns it only if
        // the final pass wrote no samples.
        if (err != kErrNone) NoteDroppedFrame(t, err);
    }
    // 4. Whatever happened above, the decoder's hold on the source ends with the frame's last call: the
    // session lets go of the bytes (0x2) once it has decoded them, but the frame is emitted later, when
    // its display time is set, and reads the source's key-frame request then.
    if ((flags & kVYDecodeTrackLastCall) && source != nullptr) NuVideoDataBufferRelease(source);
    // Must follow the encode call above: the pass thread goes on once this count reaches 0, and it
    // may then use the record, the file and the write position. The release half of this
    // operation, paired with the acquire load in WaitForDecodedFrames, makes what was written here
    // visible to that thread.
    if (flags & kVYDecodeTrackLastCall)
        std::atomic_ref<UInt32>(t->framesInDecoder).fetch_sub(1, std::memory_order_acq_rel);
    // 5.
    ICMCompressionFrameOptionsRelease(options);
    // Set only when applyEffectToPixelBuffer made a buffer; the decoder's pixelBuffer is not owned
    // here and is left alone.
    if (effectOutput != nullptr) FWBufferRelease(effectOutput);
}

// Waits (at most kDecodeWaitMicroseconds) until every frame handed to the decompression session has had
// its last tracking call. A decoder running on its own thread then emits and encodes its frames there:
// the frame call returns only once its frame is written, so the record, the file and the write position
// are never used by two threads at once, and no frame is left for a flush to drop.
constexpr int64_t kDecodeWaitMicroseconds = 10 * 1000 * 1000;
// Polls the count that NuOutputVideoPass raises before each decode and the tracking callback
// lowers on the last call. A decoder that makes its calls inside the session calls has brought it
// to 0 already, so there is no sleep at all.
VYStatus WaitForDecodedFrames(NuOutputTrack* t) {
    std::atomic_ref<UInt32> pending(t->framesInDecoder);
    int64_t waited = 0;
    while (pending.load(std::memory_order_acquire) != 0) {
        // The limit adds up the sleeps asked for, 200000 rounds of 50 microseconds, and doesn't
        // read a clock. Since sleep_for may sleep longer than asked, the time that really passes
        // can be greater.
        if (waited >= kDecodeWaitMicroseconds) return kErrTimeout;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
        waited += 50;
    }
    return kErrNone;
}

// Drops the session together with the sentinel, because the sentinel belongs to the codec of that
// session's source. Pointer and size are cleared as a pair: a size left over would make the next
// frame copy from freed memory. Frames still in the decoder must be flushed by the caller first.
void ReleaseDecompression(NuOutputTrack* t) {
    if (t->decompressionSession != nullptr) ICMDecompressionSessionRelease(t->decompressionSession);
    t->decompressionSession = nullptr;
    DisposePtr(t->sentinel);
    t->sentinel = nullptr;
    t->sentinelSize = 0;
}

// The first decompressor's 'sent' resource: bytes every compressed frame is followed by.
void ReadSentinel(NuOutputTrack* t, OSType codecType) {
    // The zeros leave manufacturer and flags open, so the first decompressor registered for this
    // codec matches.
    const ComponentDescription looking{kDecompressorType, codecType, 0, 0, 0};
    Component c = FindNextComponent(nullptr, &looking);
    // Having no decompressor or no resource is not an error; sentinelSize stays 0 and frames are
    // passed on without extra bytes.
    if (c == nullptr) return;
    Handle sentinel = nullptr;
    if (GetComponentPublicResource(c, kSentinelResource, 1, &sentinel) != kErrNone || sentinel == nullptr)
        return;
    const Size size = GetHandleSize(sentinel);
    if (size > 0) {
        // The record keeps its own copy so that the resource handle can be disposed of at once.
        t->sentinel = NewPtr(size);
        if (t->sentinel != nullptr) {
            std::memcpy(t->sentinel, *sentinel, static_cast<size_t>(size));
            // Set only after the bytes are in place, so a failed allocation leaves the size at 0
            // and nothing is appended.
            t->sentinelSize = static_cast<SInt32>(size);
        }
    }
    DisposeHandle(sentinel);
}

// Describes the pixel buffers wanted by format, width and height. Returns null if a part can't be
// made, never a half-filled dictionary; otherwise the caller must release it.
BKMutableDictionaryRef NewAttributes(SInt32 format, SInt32 width, SInt32 height) {
    BKMutableDictionaryRef dict = BKDictionaryCreateMutable(nullptr, 0);
    if (dict == nullptr) return nullptr;
    const std::pair<BKStringRef, SInt32> numbers[] = {{kFWPixelBufferPixelFormatTypeKey, format},
                                                      {kFWPixelBufferWidthKey, width},
                                                      {kFWPixelBufferHeightKey, height}};
    for (const auto& [key, value] : numbers) {
        BKNumberRef n = BKNumberCreate(nullptr, kBKNumberSInt32Type, &value);
        if (n == nullptr) {
            BKRelease(dict);
            return nullptr;
        }
        BKDictionarySetValue(dict, key, n);
        // The dictionary holds the value from here on, so the local reference goes; the loop would
        // otherwise leak one number for each entry.
        BKRelease(n);
    }
    return dict;
}

// Creates the decoder for the record's sourceDescription, which must therefore be set first, as
// must pixelAspectScale and effectDescription. The session is stored only when fully configured,
// and its presence is what makes NuOutputVideoPass take the decoding route.
VYStatus CreateDecompression(NuOutputTrack* t) {
    ReadSentinel(t, DescCodec(t->sourceDescription));
    const SInt32 w = WholePixels(t->width), h = WholePixels(t->height);
    BKMutableDictionaryRef attributes = nullptr;
    // An effect draws from 32-bit ARGB at the output size, so that is asked for whenever there is
    // an effect, and also when there is no compression session to consult. Otherwise the decoder
    // is asked for the buffers the compression session itself prefers, so decoded frames can go
    // straight in.
    if (t->compressionSession == nullptr || t->effectDescription != nullptr) {
        attributes = NewAttributes(static_cast<SInt32>(k32ARGBPixelFormat), w, h);
    } else {
        BKDictionaryRef sessionAttributes = nullptr;
        if (ICMCompressionSessionGetProperty(t->compressionSession, kVYCompressionSessionClass,
                                             kVYCompressionSessionBufferAttributes,
                                             sizeof sessionAttributes, &sessionAttributes,
                                             nullptr) == kErrNone &&
            sessionAttributes != nullptr) {
            // Copied because the size entries may be removed below, and the session's own
            // dictionary must not change.
            attributes = BKDictionaryCreateMutableCopy(nullptr, 0, sessionAttributes);
            BKRelease(sessionAttributes);
        }
    }
    if (attributes == nullptr) return kErrVisualContextOptionsCopy;
    // For a letterbox or trim mode with non-square pixels the size entries are taken out, so this
    // request no longer fixes the decoded frames to the output's width and height. A scale of 0
    // means it was not worked out and counts like 1.
    if (t->pixelAspectScale != 0 && t->pixelAspectScale != Long2Fix(1) &&
        (t->scalingMode == FourCC("lett") || t->scalingMode == FourCC("trim"))) {
        BKDictionaryRemoveValue(attributes, kFWPixelBufferWidthKey);
        BKDictionaryRemoveValue(attributes, kFWPixelBufferHeightKey);
    }
    ICMDecompressionSessionOptionsRef options = nullptr;
    ICMDecompressionSessionOptionsCreate(nullptr, &options);
    Boolean singleField = false;
    CodecQ accuracy = getDecompressionQualityForOptions(t->sourceDescription, w, h, &singleField);
    if (options != nullptr) {
        ICMDecompressionSessionOptionsSetProperty(options, kVYDecodeSessionOptionsClass,
                                                  FourCC("acur"), sizeof accuracy, &accuracy);
        // Decoding one field must be allowed by the record twice over, and pay off for this size.
        // Deinterlacing is then switched off in the record, since a single field has nothing left
        // to deinterlace.
        if (t->allowSingleFieldDecode && t->allowOptimizations &&
            considerSingleFieldMode(t->sourceDescription, w, h)) {
            singleField = true;
            t->deinterlace = 0;
        }
        // One field (1) takes precedence over deinterlacing (3), also when it was
        // getDecompressionQualityForOptions that chose it; 0 means the property is not set.
        SInt32 field = singleField ? 1 : (t->deinterlace ? 3 : 0);
        if (field != 0)
            ICMDecompressionSessionOptionsSetProperty(options, kVYDecodeSessionOptionsClass,
                                                      FourCC("fiel"), sizeof field, &field);
        if (t->apertureMode != 0)
            ICMDecompressionSessionOptionsSetProperty(options, kVYDecodeSessionOptionsClass,
                                                      FourCC("apmd"), sizeof t->apertureMode,
                                                      &t->apertureMode);
    }
    const ICMDecompressionTrackingCallbackRecord tracking{trackVideoDecodingSourceDataBuffer, t};
    ICMDecompressionSessionRef session = nullptr;
    VYStatus err = ICMDecompressionSessionCreate(nullptr, t->sourceDescription, options, attributes,
                                                 &tracking, &session);
    ICMDecompressionSessionOptionsRelease(options);
    BKRelease(attributes);
    if (!err) {
        const UInt8 yes = 1;
        err = ICMDecompressionSessionSetProperty(session, kVYDecodeSessionClass,
                                                 FourCC("cwer"), sizeof yes, &yes);
    }
    // Covers both a session that was not created and one that refused the property above. The
    // sentinel read at the start is dropped too, so the record doesn't keep bytes for a decoder it
    // doesn't have.
    if (err) {
        ICMDecompressionSessionRelease(session);
        DisposePtr(t->sentinel);
        t->sentinel = nullptr;
        t->sentinelSize = 0;
        return err;
    }
    t->decompressionSession = session;
    return kErrNone;
}

// The aperture dimensions of the description for the record's aperture mode.
void ApertureDimensions(const NuOutputTrack* t, ImageDescriptionHandle d, Fixed* w, Fixed* h) {
    // The encoded size is used unless the record asks for the clean or the production aperture.
    OSType wid = FourCC("encw"), hgt = FourCC("ench");
    if (t->apertureMode == FourCC("clea")) {
        wid = FourCC("disw");
        hgt = FourCC("dish");
    } else if (t->apertureMode == FourCC("prod")) {
        wid = FourCC("pdsw");
        hgt = FourCC("pdsh");
    }
    *w = 0;
    *h = 0;
    // The results are ignored on purpose: a description that lacks the property leaves the 0 set
    // above, and setupVideoSegment then skips the aspect calculation.
    ICMImageDescriptionGetProperty(d, kImageDescriptionPropertyClass, wid, sizeof *w, w, nullptr);
    ICMImageDescriptionGetProperty(d, kImageDescriptionPropertyClass, hgt, sizeof *h, h, nullptr);
}

// Takes chunk size and alignment from the output codec's preference, so it needs the compressed
// description and an output media; setupVideoSegment calls it after both should exist. A null
// description changes nothing and is no error.
VYStatus SetChunkPreferences(NuOutputTrack* t, ImageDescriptionHandle description) {
    if (description == nullptr) return kErrNone;
    SInt32 size = 0, alignment = 0;
    const OSType codec = DescCodec(description);
    getCodecChunkPreference(codec, description, t->temporalSettings.frameRate,
                            static_cast<UInt32>(t->dataRateSettings.dataRate), &size, &alignment);
    // The record keeps the preference as given, 0 included, while the media below is given the 1
    // MiB default in place of 0.
    t->preferredChunkSize = size;
    t->chunkCodecType = codec;
    SetMediaPreferredChunkSize(t->outputMedia, size != 0 ? size : kDefaultChunkSize);
    t->chunkAlignment = NuAlignmentPowerOfTwo(alignment);
    return kErrNone;
}

}  // namespace

// Makes an empty buffer with one reference, which is the caller's. The caller fills in data or
// pixelBuffer afterwards; until then a release frees only the buffer itself. Null means out of
// memory.
NuVideoDataBuffer* NuVideoDataBufferCreate(SInt32 displayTimeHigh, UInt32 displayTimeLow, OSType kind) {
    auto* b = new (std::nothrow) NuVideoDataBuffer{};
    if (b == nullptr) return nullptr;
    b->refCount.store(1, std::memory_order_relaxed);
    b->kind = kind;
    // The low half is unsigned, so its top bit is not spread over the high half: high 1 and low
    // 0x80000000 give 0x180000000, or 6442450944.
    b->displayTime = (static_cast<SInt64>(displayTimeHigh) << 32) | displayTimeLow;
    return b;
}

// Relaxed order is enough because the caller already holds a reference, so the buffer can't
// disappear during the call. Returns its argument, null included.
NuVideoDataBuffer* NuVideoDataBufferRetain(NuVideoDataBuffer* buffer) {
    if (buffer != nullptr) buffer->refCount.fetch_add(1, std::memory_order_relaxed);
    return buffer;
}

// The thread that takes the count from 1 to 0 frees the payload. fetch_sub returns the value
// before the subtraction, hence the comparison with 1, and acq_rel makes the other holders' last
// accesses happen before the delete. The payload is freed by which pointer is set, not by kind.
void NuVideoDataBufferRelease(NuVideoDataBuffer* buffer) {
    if (buffer == nullptr || buffer->refCount.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    if (buffer->pixelBuffer != nullptr) FWBufferRelease(buffer->pixelBuffer);
    DisposePtr(buffer->data);
    delete buffer;
}

// Says whether one field holds enough lines for the output: the source must be taller than 960
// lines and the output shorter than the source. A 1080-line source going to 720 lines qualifies;
// 1080 to 1080 does not, nor does 720 to 480. The width only has to be non-zero.
Boolean considerSingleFieldMode(ImageDescriptionHandle d, SInt32 outputWidth, SInt32 outputHeight) {
    if (d == nullptr || *d == nullptr || outputWidth == 0 || outputHeight == 0) return false;
    const SInt16 height = DescField16(d, kIDHeight);
    return height > 960 && outputHeight < height;
}

// Gives 0x400 except for the DV codecs listed here when the output is at most half the source's
// height; those get a cheaper decode, through a lower accuracy or a single field. singleField is
// set on every path, so callers needn't initialise it.
CodecQ getDecompressionQualityForOptions(ImageDescriptionHandle d, SInt32 outputWidth, SInt32 outputHeight,
                                         Boolean* singleField) {
    *singleField = false;
    if (d != nullptr && *d != nullptr) {
        const OSType codec = DescCodec(d);
        if (codec == FourCC("dvc ") || codec == FourCC("dvcp") || codec == FourCC("dvpp") ||
            codec == FourCC("dv5n") || codec == FourCC("dv5p")) {
            const SInt32 halfW = DescField16(d, kIDWidth) / 2, halfH = DescField16(d, kIDHeight) / 2;
            SInt32 features = 0;
            const bool vector =
                Gestalt(FourCC("ppcf"), &features) == kErrNone && (features & kVectorUnitFeature) != 0;
            // For a 720 by 480 source the halves are 360 and 240. With the vector unit, 320 by 240
            // returns 0x200 with both fields, while 400 by 240 is too wide for that and falls to
            // the single field with 0x3FF. Without the vector unit, 320 by 240 takes the single
            // field as well. At 320 by 480 neither branch returns and the answer is 0x400.
            if (vector && outputWidth <= halfW) {
                if (outputHeight <= halfH) return 0x200;
            } else if (outputHeight <= halfH) {
                *singleField = true;
                return 0x3FF;
            }
        }
    }
    return 0x400;
}

// Rebuilds what depends on the source's description, whenever its seed changes. The compression
// session, output track, sample table and effect are made once and survive later segments; the
// decoder and the copied description are replaced each time. The order matters: the old decoder is
// emptied before the new description is stored, and the aspect scale is known before a decoder is
// made.
VYStatus setupVideoSegment(NuOutputTrack* track, ImageDescriptionHandle description, SInt32 descriptionSeed) {
    NuOutputTrack* t = track;
    // 1. A record without an output size makes its session at its first frame, at the source's size.
    if (t->compressionSession == nullptr && description != nullptr) {
        SInt32 w = WholePixels(t->width), h = WholePixels(t->height);
        // Either dimension missing means both come from the source, so the width and height of
        // different pictures are never mixed.
        if (w == 0 || h == 0) {
            w = DescField16(description, kIDWidth);
            h = DescField16(description, kIDHeight);
        }
        if (VYStatus err = setupCompressionSession(t, w, h)) return err;
        // The session's description is preferred over the source's, because the compressor may
        // have settled on a size other than the one asked for. The fields are whole pixels, so 640
        // is stored as 0x02800000.
        if (t->width == 0 || t->height == 0) {
            ImageDescriptionHandle sized =
                t->compressedDescription != nullptr ? t->compressedDescription : description;
            t->width = Long2Fix(DescField16(sized, kIDWidth));
            t->height = Long2Fix(DescField16(sized, kIDHeight));
        }
        // The session came into being in the middle of a pass, so its pass has to be begun here,
        // before the first frame is encoded.
        if (t->multiPassSettings.allowMultiPass) {
            if (VYStatus err = ICMCompressionSessionBeginPass(t->compressionSession, t->passModeFlags, 0))
                return err;
            NuSetPassEndProgress(t, false);
        }
    }
    // 2.
    if (t->decompressionSession != nullptr) {
        // Frames of the old segment still held by the decoder come out now and reach the encoder;
        // releasing the session first would lose them.
        if (VYStatus err = ICMDecompressionSessionFlush(t->decompressionSession)) return err;
    }
    ReleaseDecompression(t);
    DisposeHandle(reinterpret_cast<Handle>(t->sourceDescription));
    t->sourceDescription = nullptr;
    // 3. The output pass makes the track and the first chunk's table.
    if (!t->skipPass && t->nextPassIsFinal) {
        // An explicit track size wins over the encoded size, each dimension on its own.
        if (t->outputTrack == nullptr) {
            if (VYStatus err = prepareDestinationVideoTrack(t, t->trackWidth != 0 ? t->trackWidth : t->width,
                                                            t->trackHeight != 0 ? t->trackHeight : t->height))
                return err;
        }
        if (t->sampleTable == nullptr) {
            if (VYStatus err = VYSampleTableCreateMutable(nullptr, t->mediaTimeScale, &t->sampleTable)) {
                // Cleared so that the null test above tries again at the next call and
                // NuOutputVideoPass doesn't take a failed table for a real one.
                t->sampleTable = nullptr;
                return err;
            }
            // These counters and the padding describe the batch collected in the table, so a new
            // table starts them from zero.
            t->sampleDescriptionID = 0;
            t->referenceCount = 0;
            t->batchBytes = 0;
            t->batchDuration = 0;
            DisposePtr(t->padBuffer);
            t->padBuffer = nullptr;
            t->padBufferSize = 0;
            t->chunkBytes = 0;
            t->nextChunkOffset = 0;
            SetChunkPreferences(t, t->compressedDescription);
        }
    }
    // NuOutputVideoPass lets a null description through only when noSourceFrames is set; there is
    // then nothing to decode and no aspect to compare.
    if (description == nullptr) return kErrNone;
    // 4. The source's pixel aspect against the aperture it is shown with.
    Fixed apW = 0, apH = 0;
    ApertureDimensions(t, description, &apW, &apH);
    // All four sizes are needed, since two of them are divisors below. If one is 0, the scale from
    // before stays.
    if (t->sourceWidth != 0 && t->sourceHeight != 0 && apW != 0 && apH != 0) {
        Fixed scale = Long2Fix(1);
        // The source's shown shape over the aperture's shape. A 640 by 480 picture in a 720 by 480
        // aperture gives (640 / 480) * (480 / 720) = 0.889. Equal sizes skip the arithmetic and
        // keep exactly 1, which CreateDecompression tests for with a plain comparison.
        if (!(t->sourceWidth == apW && t->sourceHeight == apH))
            scale = X2Fix((Fix2X(t->sourceWidth) / Fix2X(t->sourceHeight)) * (Fix2X(apH) / Fix2X(apW)));
        if (t->compressionSessionOptions != nullptr) {
            if (VYStatus err = ICMCompressionSessionOptionsSetProperty(
                    t->compressionSessionOptions, kVYSessionOptionsClass,
                    kVYSessionOptionAspectScale, sizeof scale, &scale))
                return err;
        }
        t->pixelAspectScale = scale;
    }
    Handle copy = reinterpret_cast<Handle>(description);
    // HandToHand replaces the handle in copy with a duplicate. The record disposes of its
    // description at the next segment, so it needs one of its own; the one passed in stays with
    // the source.
    if (VYStatus err = HandToHand(&copy)) return err;
    t->sourceDescription = reinterpret_cast<ImageDescriptionHandle>(copy);
    // 5.
    if (!t->noSourceFrames) {
        // 6.
        bool needsDecoder = true;
        // Remembers that the effect was set up in this call, so that its buffer pool is made once,
        // along with it.
        bool madeEffect = false;
        if (t->effectDescription == nullptr) {
            // Uncompressed frames are not decoded; NuOutputVideoPass wraps their bytes in a pixel
            // buffer directly.
            needsDecoder = !NuIsUncompressedDescription(t->sourceDescription);
        } else {
            if (t->effectSequence == 0) {
                OSType effectType = 0;
                VYAtom what = VYFindChildByIndex(t->effectDescription, kParentAtomIsContainer,
                                                 kEffectTypeAtom, 1, nullptr);
                // Stays zero, giving effect type 0, unless the atom is found and its four bytes
                // are read; they are stored big-endian.
                UInt8 bytes[4] = {};
                if (what != 0 && VYCopyAtomDataToPtr(t->effectDescription, what, false, sizeof bytes, bytes,
                                                     nullptr) == kErrNone)
                    effectType = LoadBE32(bytes);
                // A Rect lists top, left, bottom, right, so the height comes before the width.
                const Rect r{0, 0, static_cast<SInt16>(WholePixels(t->height)),
                             static_cast<SInt16>(WholePixels(t->width))};
                if (VYStatus err = setupVideoEffect(t, effectType, k32ARGBPixelFormat, r)) return err;
                madeEffect = true;
            }
            // The effect takes 32-bit raw pictures as they are. Other sources go through the
            // decoder, which CreateDecompression asks for 32-bit ARGB when there is an effect,
            // even if they are uncompressed.
            needsDecoder = !(DescCodec(t->sourceDescription) == kRawCodecType &&
                             DescField16(t->sourceDescription, kIDDepth) == 32);
        }
        // 7.
        if (needsDecoder) {
            if (VYStatus err = CreateDecompression(t)) return err;
        }
        // 8.
        if (madeEffect) {
            BKMutableDictionaryRef attributes = NewAttributes(static_cast<SInt32>(k32ARGBPixelFormat),
                                                              WholePixels(t->width), WholePixels(t->height));
            if (attributes == nullptr) return kErrVisualContextOptionsCopy;
            const VYStatus err = FWPixelBufferPoolCreate(nullptr, nullptr, attributes, &t->effectBufferPool);
            BKRelease(attributes);
            if (err) {
                // Cleared so that the record never holds a pool from a failed call.
                t->effectBufferPool = nullptr;
                return err;
            }
        }
    }
    // 9.
    t->lastDescriptionSeed = descriptionSeed;
    // The seed is recorded only after everything worked; after an error return the next frame sees
    // a different seed and sets the segment up again.
    return kErrNone;
}

// Handles one source frame per call: fetches it, sets up a new segment if the description changed,
// and sends it by one of three routes: timing only, through the decoder, or straight to the
// encoder. currentTime moves on by the frame's duration only when that succeeded. kErrEOF is the
// normal end, returned after the sessions have been emptied and the last samples written.
VYStatus NuOutputVideoPass(NuOutputTrack* track, TimeValue, DataHandler dataHandler, wide* fileOffset) {
    if (track == nullptr || fileOffset == nullptr) return kErrParam;
    NuOutputTrack* t = track;
    // 1. The encoded-frame callback writes through these.
    t->dataHandler = dataHandler;
    t->fileOffset = fileOffset;
    // 2.
    SourceDataRequest frame;
    // Without an output size the first frame has to bring its description, because the session is
    // sized from it, so the form that asks for timing alone is used only once the size is known.
    const bool timingOnlyForm = t->supportsNoSourceSamplePass && t->width != 0 && t->height != 0;
    VYStatus err = getVideoDataFromDataProc(
        &frame, timingOnlyForm ? kSourceDataRequestLongSize : kSourceDataRequestShortSize, t->currentTime,
        t->sourceTimeScale, t->getDataProc, t->refCon, timingOnlyForm && t->noSourceFrames);
    // 3. The end of the source.
    if (err == kErrEOF) {
        // The order is that of the data: the decoder's last frames go to the encoder, the
        // encoder's last frames go into the table, the trailer extends the last sample, and then
        // the table is written out. Swapping two of these steps would leave frames or bytes
        // behind.
        if (t->decompressionSession != nullptr) {
            if (VYStatus e = ICMDecompressionSessionFlush(t->decompressionSession)) return e;
            ReleaseDecompression(t);
        }
        if (t->compressionSession != nullptr) {
            if (VYStatus e =
                    ICMCompressionSessionCompleteFrames(t->compressionSession, true, 0, t->currentTime))
                return e;
        }
        if (VYStatus e = NuAppendSessionTrailer(t)) return e;
        // Only the output pass makes a table, so an analysis pass ends here with nothing to write.
        if (t->sampleTable == nullptr) return kErrEOF;
        if (VYStatus e = NuFlushVideoSampleTable(t)) return e;
        // An output pass whose every frame was dropped has written an empty track: that is the failure
        // that dropped them, not the end of a finished export.
        const VYStatus dropped = std::atomic_ref<VYStatus>(t->droppedFrameStatus).load(std::memory_order_acquire);
        // A single written sample is enough for the export to count as finished; the dropped
        // status is then not returned.
        if (dropped != kErrNone && !t->skipPass && t->nextPassIsFinal &&
            (t->outputMedia == nullptr || GetMediaSampleCount(t->outputMedia) == 0))
            return dropped;
        return kErrEOF;
    }
    // 4.
    if (err) return err;
    // The size test matters because DescField16 and DescCodec read at fixed offsets without
    // checking. A timing-only pass may have no description at all.
    if (frame.descriptionType != kVideoType ||
        (!t->noSourceFrames &&
         (frame.description == nullptr ||
          GetHandleSize(frame.description) < static_cast<Size>(kImageDescriptionFixedSize))))
        return kErrParam;
    // 5.
    if (frame.descriptionSeed != t->lastDescriptionSeed) {
        if (VYStatus e = setupVideoSegment(t, reinterpret_cast<ImageDescriptionHandle>(frame.description),
                                           frame.descriptionSeed))
            return e;
    }
    // 6. The frame wrapped for the sessions.
    NuVideoDataBuffer* buffer = nullptr;
    if (!t->noSourceFrames) {
        const SInt64 time = t->currentTime;
        if (t->decompressionSession != nullptr) {
            // A null pointer is accepted for an empty frame only.
            if (frame.dataPtr == nullptr && frame.dataSize != 0) return kErrParam;
            buffer = NuVideoDataBufferCreate(static_cast<SInt32>(time >> 32), static_cast<UInt32>(time),
                                             kNuBufferBytes);
            if (buffer == nullptr) return kErrMemFull;
            // The sentinel follows the frame's bytes and counts as part of the data: a frame of
            // 1000 bytes with a sentinel of 16 is handed to the decoder as 1016.
            const Size total = static_cast<Size>(frame.dataSize) + t->sentinelSize;
            // At least one byte is asked for, so that null can only mean a failed allocation, even
            // for an empty frame.
            buffer->data = NewPtr(total > 0 ? total : 1);
            if (buffer->data == nullptr) {
                NuVideoDataBufferRelease(buffer);
                return kErrMemFull;
            }
            if (frame.dataSize > 0) std::memcpy(buffer->data, frame.dataPtr, frame.dataSize);
            if (t->sentinelSize > 0)
                std::memcpy(buffer->data + frame.dataSize, t->sentinel, static_cast<size_t>(t->sentinelSize));
            buffer->dataSize = static_cast<UInt32>(total);
        } else {
            ImageDescriptionHandle d = t->sourceDescription;
            // The pixel buffer below is laid over the source's bytes, so they must cover the whole
            // picture; this test also comes before the division by the height.
            if (d == nullptr || !NuFrameCoversPicture(d, frame.dataPtr, frame.dataSize))
                return kErrCodecBadData;
            const SInt16 h = DescField16(d, kIDHeight), w = DescField16(d, kIDWidth);
            FWPixelBufferRef pixels = nullptr;
            // The row length is derived from the data and not from the width, which allows for
            // padded rows: 1228800 bytes over 480 rows are 2560 each. No release callback is
            // given, so the bytes stay the source's to free.
            if (VYStatus e = FWPixelBufferCreateWithBytes(
                    nullptr, static_cast<size_t>(w), static_cast<size_t>(h), NuUncompressedPixelFormat(d),
                    frame.dataPtr, frame.dataSize / static_cast<UInt32>(h), nullptr, nullptr, nullptr,
                    &pixels))
                return e;
            buffer = NuVideoDataBufferCreate(static_cast<SInt32>(time >> 32), static_cast<UInt32>(time),
                                             kNuBufferPixels);
            // No buffer owns the pixels yet, so they are released by hand; after the assignment
            // below NuVideoDataBufferRelease does it.
            if (buffer == nullptr) {
                FWBufferRelease(pixels);
                return kErrMemFull;
            }
            buffer->pixelBuffer = pixels;
        }
        // Reduces the source's request bit to bit 0, the one KeyFrameOptions tests.
        buffer->frameFlags = (frame.requestFlags & kKeyFrameRequested) ? 1 : 0;
    }
    // 7.
    TimeValue frameDuration = NuFrameDuration(t, frame.durationPerSample);
    // A shorter frame is stretched to the minimum. With a minimum of 25, a frame of 20 is encoded
    // as 25 and currentTime moves on by 25, so the next request skips ahead and the output's frame
    // rate stays within the limit.
    if (frameDuration < t->minFrameDuration) frameDuration = t->minFrameDuration;
    // 8.
    if (t->noSourceFrames) {
        // The frame carries no pixels, only its time and duration. Without a session there is
        // nothing to tell, and the time still moves on.
        err = t->compressionSession != nullptr
                  ? ICMCompressionSessionEncodeFrame(t->compressionSession, nullptr, t->currentTime,
                                                     frameDuration, kDisplayTimeAndDuration, nullptr, nullptr,
                                                     nullptr)
                  : kErrNone;
    } else if (t->decompressionSession != nullptr) {
        ICMFrameTimeRecord time{};
        time.value = t->currentTime;
        time.scale = t->sourceTimeScale;
        time.duration = frameDuration;
        time.recordSize = kVYFrameTimeRecordBytes;
        // Decoded at once and emitted when the display time below reaches it.
        time.flags = kDecodeTimeValid;
        // Counted before the call, because the tracking callback may run inside it or on another
        // thread; counting afterwards could take the unsigned count below 0.
        std::atomic_ref<UInt32>(t->framesInDecoder).fetch_add(1, std::memory_order_acq_rel);
        err = ICMDecompressionSessionDecodeFrame(t->decompressionSession,
                                                 reinterpret_cast<const UInt8*>(buffer->data),
                                                 buffer->dataSize, nullptr, &time, buffer);
        if (err) {
            // The session never took it: no tracking call will come for it.
            std::atomic_ref<UInt32>(t->framesInDecoder).fetch_sub(1, std::memory_order_acq_rel);
            NuVideoDataBufferRelease(buffer);
            return err;
        }
        // From here the reference is the decompression session's.
        if ((err = ICMDecompressionSessionSetNonScheduledDisplayTime(t->decompressionSession, t->currentTime,
                                                                     t->sourceTimeScale, 0)))
            return err;
        // A timeout returns without moving the time on. The buffer is not released here, since the
        // decoder still holds it until its last tracking call.
        if ((err = WaitForDecodedFrames(t))) return err;
    } else {
        // Names the buffer that goes to the encoder: the source's own, or the effect's output,
        // which replaces it. This function holds exactly one reference to it until the end of the
        // branch.
        NuVideoDataBuffer* encode = buffer;
        if (t->effectDescription != nullptr) {
            FWPixelBufferRef rendered = nullptr;
            err = applyEffectToPixelBuffer(t, buffer->pixelBuffer, &rendered, t->currentTime);
            if (!err) {
                // The rendered picture takes over the source buffer's time and key-frame flag, so
                // the request survives the effect.
                encode = NuVideoDataBufferCreate(static_cast<SInt32>(buffer->displayTime >> 32),
                                                 static_cast<UInt32>(buffer->displayTime), kNuBufferPixels);
                if (encode == nullptr) {
                    FWBufferRelease(rendered);
                    err = kErrMemFull;
                } else {
                    encode->pixelBuffer = rendered;
                    encode->frameFlags = buffer->frameFlags;
                }
            }
            // The source buffer is finished with whether the effect worked or not; after a failure
            // there is no second buffer to release.
            NuVideoDataBufferRelease(buffer);
            if (err) return err;
        }
        ICMCompressionFrameOptionsRef options = nullptr;
        err = KeyFrameOptions(t, encode->frameFlags, &options);
        if (!err) {
            // One reference for the session, released by its source tracking; ours goes after the call.
            NuVideoDataBufferRetain(encode);
            ICMSourceTrackingCallbackRecord tracking{trackVideoEncodingSourceDataBuffer, t};
            err = ICMCompressionSessionEncodeFrame(t->compressionSession, encode->pixelBuffer, t->currentTime,
                                                   frameDuration, kDisplayTimeAndDuration, options, &tracking,
                                                   encode);
            if (err == kErrParam) NuVideoDataBufferRelease(encode);  // refused before the tracking call
        }
        ICMCompressionFrameOptionsRelease(options);
        // Gives up this function's own reference. If the session still needs the pixels, the one
        // retained for it keeps the buffer alive until trackVideoEncodingSourceDataBuffer is told
        // to let go.
        NuVideoDataBufferRelease(encode);
        if (err) return err;
    }
    // 9.
    if (!err) t->currentTime += frameDuration;
    return err;
}

// Adds the codec's closing bytes to the last sample of an MPEG-4 video track. It has to run after
// the encoder has delivered its last frame and before NuFlushVideoSampleTable, while that sample's
// entry can still be changed. Where the trailer doesn't apply it returns kErrNone and leaves file
// and table alone.
VYStatus NuAppendSessionTrailer(NuOutputTrack* track) {
    NuOutputTrack* t = track;
    if (!t->appendMPEG4VideoTrailers || t->spatialSettings.codecType != kMPEG4VideoCodecType) return kErrNone;
    if (t->sampleTable == nullptr || t->compressedDescription == nullptr || t->fileOffset == nullptr)
        return kErrNone;
    // Entries are numbered from 1, so the count is also the number of the last one.
    const int64_t last = VYSampleTableGetNumberOfEntries(t->sampleTable);
    if (last <= 0) return kErrNone;
    VYSampleTableEntry e{};
    VYSampleTableGetEntryInfo(t->sampleTable, last, &e.dataOffset, &e.dataSize, &e.decodeDuration,
                              &e.displayOffset, &e.numberOfSamples, &e.sampleFlags);
    // Only a last sample that ends at the write position can grow: after another track wrote there the
    // trailer would cover that track's bytes, and the end code is optional.
    if (e.dataOffset + e.dataSize != WideToInt64(*t->fileOffset)) return kErrNone;
    Handle trailer = nullptr;
    SInt32 size = 0;
    if (VYStatus err = getMP4VTrailers(t->compressedDescription, &trailer, &size)) return err;
    VYStatus err = kErrNone;
    if (size > 0) {
        SInt64 at = 0;
        // Written straight after the sample (no new chunk, so no fill before it).
        const wide position = *t->fileOffset;
        // For a sample of 200 bytes at offset 5000 the write position is 5200. A trailer of 4
        // bytes goes there, the position and nextChunkOffset become 5204, and the entry's size
        // becomes 204.
        err = rDataHWrite(t->dataHandler, *trailer, &position, size);
        if (!err) {
            at = WideToInt64(position) + size;
            t->fileOffset->hi = static_cast<SInt32>(at >> 32);
            t->fileOffset->lo = static_cast<UInt32>(at);
            t->nextChunkOffset = at;
            // The entry grows only after the bytes are in the file, so a failed write leaves a
            // table that still matches what was written.
            err = VYSampleTableSetEntryDataSize(t->sampleTable, last, e.dataSize + static_cast<UInt32>(size));
        }
    }
    // Reached after a failed write as well, so the handle is freed on both outcomes.
    DisposeHandle(trailer);
    return err;
}
