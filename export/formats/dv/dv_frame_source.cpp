// The video of a DV stream export: fetching, pass-through and the repeat rule.
#include "export/formats/dv/dv_frame_source.h"

#include <cstring>

#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/core/geometry.h"
#include "host/icm/codec_lookup.h"
#include "host/icm/compression_sequence.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_description.h"
#include "host/icm/image_description_properties.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "host/pixelbuffer/pixel_buffer.h"

namespace dvexport {

namespace {

// Produces one complete DV frame for a movie time, in a handle the caller keeps. GetDVCVideoFrame
// leaves the frame already there if it still covers the time; otherwise it asks the source
// procedure for data, then either copies DV data that already fits or decodes and recompresses the
// picture. Recompression goes through sessions, whose callbacks leave their results in
// DVVideoSource, or through sequences and an offscreen world. This coding state lasts from frame
// to frame and is rebuilt when the source's description changes. A newly made frame has its
// headers patched last, and ReleaseVideoState frees what is held.
constexpr OSType kVideoType = FourCC("vide");
constexpr OSType kLetterbox = FourCC("lett");
constexpr OSType kTrim = FourCC("trim");
// A DIF block is 80 bytes with a 3-byte ID, and a pack is 5 bytes. One header and two subcode
// blocks come before VAUX, so block 2, pack 10 lies at 5 * 80 + 3 + 10 * 5 = 453.
constexpr size_t kVAUXControlEven = 453;  // VAUX block 2, pack 10
// By the same count, 3 * 80 + 3 + 1 * 5 = 248.
constexpr size_t kVAUXControlOdd = 248;   // VAUX block 0, pack 1
constexpr uint8_t kVAUXSourceControl = 0x61;
constexpr int32_t kEncodeWidth = 720;
constexpr VYTimeScale kSessionTimeScale = 600;
constexpr CodecQ kDecodeAccuracy = 0x3FF;
constexpr CodecQ kSequenceQuality = 0x300;
constexpr int16_t kDitherCopy = 0x40;

int32_t FrameHeight(bool ntsc) { return ntsc ? 480 : 576; }

// The pixel aspect ratio a source passed through must have when a scaling mode is chosen.
ImageDescriptionPixelAspectRatio ExpectedRatio(bool ntsc, bool wide) {
    // The wide ratio is the normal one times 4/3: 10/11 becomes 40/33 here, and 59/54 becomes
    // 118/81 for 625/50.
    if (ntsc) return wide ? ImageDescriptionPixelAspectRatio{40, 33} : ImageDescriptionPixelAspectRatio{10, 11};
    return wide ? ImageDescriptionPixelAspectRatio{118, 81} : ImageDescriptionPixelAspectRatio{59, 54};
}

// Decides whether source data can be copied without recompression. The codec type must be the one
// the export would write; with letterbox or trim chosen, the pixel shape must match as well, since
// a copy cannot be scaled.
bool PassesThrough(Handle description, const VideoSettings& settings) {
    // The description must reach to the end of the four-byte codec type before that field is read.
    if (GetHandleSize(description) < static_cast<Size>(kIDCodecType + 4)) return false;
    if (LoadBE32(*description + kIDCodecType) != OutputCodecType(settings.ntsc, settings.format)) return false;
    if (settings.scalingMode != kLetterbox && settings.scalingMode != kTrim) return true;
    ImageDescriptionPixelAspectRatio ratio{};
    if (ICMImageDescriptionGetProperty(reinterpret_cast<ImageDescriptionHandle>(description),
                                       kImageDescriptionPropertyClass, FourCC("pasp"), sizeof ratio, &ratio,
                                       nullptr) != kErrNone)
        return true;  // no ratio: taken as the system's own
    const ImageDescriptionPixelAspectRatio want = ExpectedRatio(settings.ntsc, settings.wide);
    // The two parts are compared as they stand, without reducing: 20:22 does not match 10:11, and
    // such a source is recompressed.
    return ratio.hSpacing == want.hSpacing && ratio.vSpacing == want.vSpacing;
}

}  // namespace

// At 525/60, DV and DVCPRO share one codec type, so a DV source also passes through for a DVCPRO
// export. What then marks the frame as DVCPRO is the application ID that PatchFrameHeaders writes.
OSType OutputCodecType(bool ntsc, OSType format) {
    if (format == kFormatDVCPRO50) return ntsc ? FourCC("dv5n") : FourCC("dv5p");
    if (ntsc) return FourCC("dvc ");
    return format == kFormatDVCPRO ? FourCC("dvpp") : FourCC("dvcp");
}

// Expects a full frame of the export's size, which the caller checks first. The VAUX part is for
// frames that were passed through, whose aspect and scanning are still the source's; a
// recompressed frame had both set through the compressor.
void PatchFrameHeaders(uint8_t* frame, const VideoSettings& settings, bool vaux) {
    const size_t sequences = SequencesPerChannel(settings.ntsc);
    const size_t channels = !vaux ? 0 : settings.format == kFormatDVCPRO50 ? 2 : 1;
    for (size_t c = 0; c < channels; ++c) {
        for (size_t s = 0; s < sequences; ++s) {
            // Even and odd DIF sequences carry the source control pack in different places, so the
            // offset depends on the lowest bit of s.
            uint8_t* pack = frame + c * ChannelSize(settings.ntsc) + s * kDIFSequenceSize +
                            ((s & 1) ? kVAUXControlOdd : kVAUXControlEven);
            // A frame may lack this pack or hold another in its place, and those bytes must not be
            // changed.
            if (pack[0] != kVAUXSourceControl) continue;
            // The low three bits are the display mode, and the rest of the byte is kept: 0xC8
            // becomes 0xCA for 16:9 and stays 0xC8 for 4:3.
            pack[2] = static_cast<uint8_t>((pack[2] & ~7) | (settings.wide ? 2 : 0));
            // This bit is the interlace flag, so it is cleared for progressive and set otherwise.
            pack[3] = static_cast<uint8_t>(settings.progressive ? (pack[3] & ~0x10) : (pack[3] | 0x10));
        }
    }
    // Bytes 4 to 7 of a sequence's header block hold the application IDs in their low three bits:
    // 0 for DV, 1 for the DVCPRO formats.
    const uint8_t ap = settings.format == kFormatDV ? 0 : 1;
    for (size_t s = 0; s < sequences; ++s)
        for (size_t b = 4; b < 8; ++b) {
            uint8_t& v = frame[s * kDIFSequenceSize + b];
            v = static_cast<uint8_t>((v & ~7) | ap);
        }
}

namespace {

// The DV compressor for the export's codec type with its 'dvco' settings, as a settings handle in
// 'icso'/'cost', and the scaling mode in 'icso'/'scam'.
VYStatus ConfigureOptions(const VideoSettings& settings, OSType codecType, ICMCompressionSessionOptionsRef options) {
    ComponentInstance codec = nullptr;
    if (VYStatus err = OpenADefaultComponent(FourCC("imco"), codecType, &codec)) return err;
    // Opening can report no error and still give no component, which counts as a missing
    // compressor.
    if (!codec) return kErrCantFindHandler;
    const UInt8 progressive = settings.progressive ? 1 : 0, wide = settings.wide ? 1 : 0;
    VYStatus err = VYSetComponentProperty(codec, FourCC("dvco"), FourCC("prog"), 1, &progressive);
    if (!err) err = VYSetComponentProperty(codec, FourCC("dvco"), FourCC("16x9"), 1, &wide);
    // The handle starts empty for ImageCodecGetSettings to fill. From here on each step runs only
    // while err is clear, so the component and the handle are released at the end whichever step
    // failed.
    Handle codecSettings = err ? nullptr : NewHandle(0);
    if (!err && !codecSettings) err = kErrMemFull;
    if (!err) err = ImageCodecGetSettings(codec, codecSettings);
    if (!err)
        err = ICMCompressionSessionOptionsSetProperty(options, kVYSessionOptionsClass,
                                                      kVYSessionOptionCodecSettings,
                                                      sizeof codecSettings, &codecSettings);
    // A scaling mode of 0 means none was chosen, and the default from the settings is used.
    const OSType scaling = settings.scalingMode ? settings.scalingMode : settings.defaultScalingMode;
    if (!err)
        err = ICMCompressionSessionOptionsSetProperty(options, kVYSessionOptionsClass,
                                                      kVYSessionOptionScalingMode,
                                                      sizeof scaling, &scaling);
    CloseComponent(codec);
    if (codecSettings) DisposeHandle(codecSettings);
    return err;
}

// Owns the two option objects for the length of one GetDVCVideoFrame call, whichever return ends
// it. It is handed on by pointer, because a copy would release both objects a second time.
struct SessionOptions {
    ICMCompressionSessionOptionsRef compression = nullptr;
    ICMDecompressionSessionOptionsRef decompression = nullptr;
    ~SessionOptions() {
        ICMCompressionSessionOptionsRelease(compression);
        ICMDecompressionSessionOptionsRelease(decompression);
    }
};

// The compression session has to come first: the decompression session is given its buffer
// attributes, so decoded pixels arrive in a form the compressor accepts. After a failure, whatever
// was already made stays in s for EndCoding to release.
VYStatus BeginSessions(DVVideoSource* s, const VideoSettings& settings, OSType codecType, SessionOptions* options) {
    if (VYStatus err = ICMCompressionSessionOptionsCreate(nullptr, &options->compression)) return err;
    if (VYStatus err = ConfigureOptions(settings, codecType, options->compression)) return err;
    // Both callbacks get s as their reference, so the DVVideoSource must stay at the same address
    // for as long as the sessions live.
    ICMEncodedFrameOutputRecord output{StoreEncodedFrame, s, nullptr};
    if (VYStatus err = ICMCompressionSessionCreate(nullptr, kEncodeWidth, FrameHeight(settings.ntsc), codecType,
                                                   kSessionTimeScale, options->compression, nullptr, &output,
                                                   &s->compressionSession))
        return err;
    BKDictionaryRef attributes = nullptr;
    if (VYStatus err = ICMCompressionSessionGetProperty(s->compressionSession, kVYCompressionSessionClass,
                                                        kVYCompressionSessionBufferAttributes,
                                                        sizeof attributes, &attributes, nullptr))
        return err;
    VYStatus err = ICMDecompressionSessionOptionsCreate(nullptr, &options->decompression);
    const CodecQ accuracy = kDecodeAccuracy;
    if (!err)
        err = ICMDecompressionSessionOptionsSetProperty(options->decompression,
                                                        kVYDecodeSessionOptionsClass, FourCC("acur"),
                                                        sizeof accuracy, &accuracy);
    const ICMDecompressionTrackingCallbackRecord tracking{TrackDecompressedFrame, s};
    if (!err)
        err = ICMDecompressionSessionCreate(nullptr, reinterpret_cast<ImageDescriptionHandle>(s->description),
                                            options->decompression, attributes, &tracking,
                                            &s->decompressionSession);
    // The attributes are needed only to create the session, and are released here whether or not
    // that worked.
    BKRelease(attributes);
    return err;
}

// The DV compressor with the export's 'dvco' settings, for the sequences (which would otherwise open
// one of their own that knows nothing of the export's aspect and scanning).
VYStatus OpenConfiguredCompressor(const VideoSettings& settings, OSType codecType, ComponentInstance* out) {
    // If a property fails, the opened component is left in *out; it is the source's
    // sequenceCompressor, which EndCoding closes.
    if (VYStatus err = OpenADefaultComponent(FourCC("imco"), codecType, out)) return err;
    if (!*out) return kErrCantFindHandler;
    const UInt8 progressive = settings.progressive ? 1 : 0, wide = settings.wide ? 1 : 0;
    VYStatus err = VYSetComponentProperty(*out, FourCC("dvco"), FourCC("prog"), 1, &progressive);
    if (!err) err = VYSetComponentProperty(*out, FourCC("dvco"), FourCC("16x9"), 1, &wide);
    return err;
}

// Sets up the two halves of the sequence path: the source is decompressed into an offscreen world,
// and the compressor reads the picture from there. An early return leaves the finished parts in s
// for EndCoding.
VYStatus BeginSequences(DVVideoSource* s, const VideoSettings& settings, OSType codecType, const SourceDataRequest& p) {
    const Rect frame{0, 0, static_cast<int16_t>(FrameHeight(settings.ntsc)), static_cast<int16_t>(kEncodeWidth)};
    if (VYStatus err = VYNewGWorld(&s->offscreen, k32ARGBPixelFormat, &frame, nullptr, nullptr, 0x1000)) return err;
    PixMapHandle pixels = GetPortPixMap(s->offscreen);
    // The pixels stay locked until the world is disposed, since both sequences work on them from
    // one frame to the next.
    LockPixels(pixels);
    auto* d = reinterpret_cast<ImageDescriptionHandle>(s->description);
    // A Rect lists bottom before right, so the height is read first; the description's fields are
    // big-endian.
    const Rect source{0, 0, static_cast<int16_t>(LoadBE16(*s->description + kIDHeight)),
                      static_cast<int16_t>(LoadBE16(*s->description + kIDWidth))};
    MatrixRecord matrix{};
    // Maps the whole source onto the whole output frame. A 640 by 480 source at 525/60 is
    // stretched 720 / 640 = 1.125 times across and not at all down.
    RectMatrix(&matrix, &source, &frame);
    if (VYStatus err = DecompressSequenceBeginS(&s->decompressSequence, d, p.dataPtr, static_cast<int32_t>(p.dataSize),
                                                s->offscreen, nullptr, nullptr, &matrix, kDitherCopy, nullptr, 0,
                                                kSequenceQuality, nullptr))
        return err;
    // This worst-case size is what EncodeBySequence gives the handle before each compression.
    if (VYStatus err = GetMaxCompressionSize(pixels, &frame, 32, kSequenceQuality, codecType, nullptr,
                                             &s->maxCompressedSize))
        return err;
    if (VYStatus err = OpenConfiguredCompressor(settings, codecType, &s->sequenceCompressor)) return err;
    s->compressedDescription = NewHandleClear(86);
    if (!s->compressedDescription) return MemErrorOr(kErrMemFull);
    return CompressSequenceBegin(&s->compressSequence, pixels, nullptr, &frame, nullptr, 32, codecType,
                                 reinterpret_cast<CompressorComponent>(s->sequenceCompressor), kSequenceQuality, 0, 0,
                                 nullptr, 0,
                                 reinterpret_cast<ImageDescriptionHandle>(s->compressedDescription));
}

// Releases what a description's frames were made with: both sessions, both sequences, the
// compressed description and the offscreen world.
void EndCoding(DVVideoSource* s) {
    // The sequences end before the compressor is closed and the offscreen world disposed, because
    // they use both. Fields go back to null or 0 as their objects are released, so the function
    // can run again with nothing set up.
    ICMCompressionSessionRelease(s->compressionSession);
    s->compressionSession = nullptr;
    ICMDecompressionSessionRelease(s->decompressionSession);
    s->decompressionSession = nullptr;
    if (s->decompressSequence) CDSequenceEnd(s->decompressSequence);
    if (s->compressSequence) CDSequenceEnd(s->compressSequence);
    s->decompressSequence = s->compressSequence = 0;
    if (s->sequenceCompressor) CloseComponent(s->sequenceCompressor);
    s->sequenceCompressor = nullptr;
    if (s->compressedDescription) DisposeHandle(s->compressedDescription);
    s->compressedDescription = nullptr;
    DisposeGWorld(s->offscreen);
    s->offscreen = nullptr;
    s->maxCompressedSize = 0;
}

// Tries to hand the source's pixels straight to the compressor and decodes them first if that is
// not possible. The compressed frame comes back through StoreEncodedFrame, not as a return value.
VYStatus EncodeBySession(DVVideoSource* s, const SourceDataRequest& p, Handle frame) {
    // The callbacks write these fields only when they are called, so an error from the previous
    // frame would otherwise be taken for this one's.
    s->encodeStatus = kErrNone;
    s->decodeError = kErrNone;
    FWPixelBufferRef buffer = nullptr;
    bool encoded = false;
    if (!s->decode &&
        ICMCreateFWPixelBufferForImageData(reinterpret_cast<ImageDescriptionHandle>(s->description), p.dataPtr,
                                           p.dataSize, &buffer) == kErrNone &&
        buffer) {
        s->encodeStatus =
            ICMCompressionSessionEncodeFrame(s->compressionSession, buffer, 0, 0, 0, nullptr, nullptr, nullptr);
        // Completing the frames makes the session deliver now, so StoreEncodedFrame has run before
        // encodedFrame is read below.
        if (!s->encodeStatus) s->encodeStatus = ICMCompressionSessionCompleteFrames(s->compressionSession, true, 0, 0);
        FWBufferRelease(buffer);
        // Pixels the compressor cannot be given as they lie (a '2vuy' frame where it reads 32-bit
        // pixels) are decoded instead, into the pixels it asks for.
        encoded = s->encodeStatus != kErrCodecNothingToBlit;
        if (!encoded) s->encodeStatus = kErrNone;
    }
    if (!encoded) {
        // The host cannot hand these pixels over as they are: decode them, now and for the rest of
        // this description.
        s->decode = true;
        // The picture goes to TrackDecompressedFrame, which compresses it. Its outcome is
        // therefore read from decodeError and encodeStatus as well as from this result.
        VYStatus err = ICMDecompressionSessionDecodeFrame(s->decompressionSession,
                                                          reinterpret_cast<const UInt8*>(p.dataPtr), p.dataSize,
                                                          nullptr, nullptr, nullptr);
        if (!err) err = s->decodeError;
        if (err) return err;
    }
    if (s->encodeStatus) return s->encodeStatus;
    // Reached without an error when the decoder emitted no picture, since TrackDecompressedFrame
    // then returns without compressing anything.
    if (!s->encodedFrame) return kErrCodecBadData;  // nothing came out
    const ByteCount size = ICMEncodedFrameGetDataSize(s->encodedFrame);
    // Resizing can move the handle's block, so it is dereferenced only afterwards, in the copy.
    SetHandleSize(frame, static_cast<Size>(size));
    if (VYStatus err = MemError()) return err;
    std::memcpy(*frame, ICMEncodedFrameGetDataPtr(s->encodedFrame), size);
    return kErrNone;
}

VYStatus EncodeBySequence(DVVideoSource* s, const SourceDataRequest& p, Handle frame) {
    if (VYStatus err = DecompressSequenceFrameS(s->decompressSequence, p.dataPtr, static_cast<int32_t>(p.dataSize), 0,
                                                nullptr, nullptr))
        return err;
    // The compressor writes straight into the handle, so it is first given the largest possible
    // size and cut to the real one at the end.
    SetHandleSize(frame, s->maxCompressedSize);
    if (VYStatus err = MemError()) return err;
    // The call gets a bare pointer into the handle, and the lock keeps the block from moving under
    // it. It is undone before the result is looked at, so an error does not leave the handle
    // locked.
    HLock(frame);
    int32_t size = 0;
    const VYStatus err = CompressSequenceFrame(s->compressSequence, GetPortPixMap(s->offscreen), nullptr, 0, *frame,
                                               &size, nullptr, nullptr);
    HUnlock(frame);
    if (err) return err;
    // The reported size is checked before use: a negative one is no size, and one above the
    // maximum would mean more bytes than the handle had room for.
    if (size < 0 || size > s->maxCompressedSize) return kErrCodecBadData;
    SetHandleSize(frame, size);
    return MemError();
}

}  // namespace

// The compression session calls this with its output. The description is fetched only as a test,
// and a frame that cannot give one is refused.
VYStatus StoreEncodedFrame(void* refCon, ICMCompressionSessionRef, VYStatus err, ICMEncodedFrameRef frame, void*) {
    auto* s = static_cast<DVVideoSource*>(refCon);
    if (!err) {
        ImageDescriptionHandle description = nullptr;
        err = ICMEncodedFrameGetImageDescription(frame, &description);
        if (!err) {
            ICMEncodedFrameRelease(s->encodedFrame);
            // The session's own reference may end with the callback, so the frame is retained here
            // and released by GetDVCVideoFrame once its bytes are copied.
            s->encodedFrame = ICMEncodedFrameRetain(frame);
        }
    }
    s->encodeStatus = err;
    return err;
}

// The decompression session calls this for each tracking event of a frame. It passes the decoded
// picture on to the compression session, so one decode call yields a compressed frame.
void TrackDecompressedFrame(void* refCon, VYStatus result, ICMDecompressionTrackingFlags flags,
                            FWPixelBufferRef pixelBuffer, TimeValue64 displayTime, TimeValue64 displayDuration,
                            ICMValidTimeFlags validTimeFlags, void*, void*) {
    auto* s = static_cast<DVVideoSource*>(refCon);
    if (result) {
        s->decodeError = result;
        return;
    }
    // Tracking also reports events that carry no picture, and those are passed over without an
    // error.
    if (!(flags & kVYDecodeTrackEmitted) || !pixelBuffer) return;
    s->encodeStatus = ICMCompressionSessionEncodeFrame(s->compressionSession, pixelBuffer, displayTime,
                                                       displayDuration, validTimeFlags, nullptr, nullptr, nullptr);
    if (!s->encodeStatus) s->encodeStatus = ICMCompressionSessionCompleteFrames(s->compressionSession, true, 0, 0);
}

// The handle doubles as the store for the repeated frame, so the caller passes the same one with
// its contents untouched. The settings must stay the same too: pass-through and the coding set-up
// are decided only when the description changes.
VYStatus GetDVCVideoFrame(DVVideoSource* s, const VideoSettings& settings, TimeValue time, Handle frame) {
    if (s->getDataProc == nullptr || frame == nullptr) return kErrParam;
    // The previous frame still covers this time (one unit short counts at fine time scales).
    const TimeValue tolerance = s->sourceTimeScale >= 600 ? 1 : 0;
    // With a time scale of 600 and a frame ending at 620, time 618 keeps the frame (619 < 620),
    // but time 619 fetches the next one. At a scale of 30 there is no tolerance, and 19 still
    // counts as inside a frame ending at 20. An empty handle leads to a fetch whatever the times
    // say.
    if (time + tolerance < s->lastFrameEnd && GetHandleSize(frame) > 0) return kErrNone;

    SourceDataRequest p{};
    p.recordSize = kSourceDataRequestShortSize;
    p.sourceTimeScale = s->sourceTimeScale;
    p.requestedTime = time;
    // The request also carries the answer: a source that leaves the duration alone is taken to
    // cover one unit.
    p.durationPerSample = 1;
    if (VYStatus err = s->getDataProc(s->refCon, &p)) return err;
    if (p.descriptionType != kVideoType || p.description == nullptr) return kErrParam;

    SessionOptions options;  // released at the end of every frame
    const OSType codecType = OutputCodecType(settings.ntsc, settings.format);
    if (s->description == nullptr || p.descriptionSeed != s->lastDescriptionSeed) {
        // The sessions and sequences were made for the old description, so they are released
        // before it is replaced.
        EndCoding(s);
        if (s->description != nullptr) DisposeHandle(s->description);
        s->description = nullptr;
        if (VYStatus err = VYrHandToHand(p.description, &s->description)) return err;
        s->passThrough = PassesThrough(s->description, settings);
        if (!s->passThrough) {
            // A description of no picture is nothing to encode (and no rectangle to scale from).
            if (GetHandleSize(s->description) < static_cast<Size>(kIDHeight + 2) ||
                LoadBES16(*s->description + kIDWidth) <= 0 || LoadBES16(*s->description + kIDHeight) <= 0)
                return kErrCodecBadData;
            const VYStatus err = s->useSequences ? BeginSequences(s, settings, codecType, p)
                                                 : BeginSessions(s, settings, codecType, &options);
            if (err) return err;
        }
        // A new description may hold pixels the compressor can take directly, so the direct way
        // gets another try.
        s->decode = false;
        s->lastDescriptionSeed = p.descriptionSeed;
    }

    VYStatus err = kErrNone;
    if (s->passThrough) {
        const size_t size = FrameSize(settings.ntsc, settings.format);
        // A copied frame must have exactly the size of the export's frame, which for DV at 525/60
        // is 120000 bytes; shorter or longer data is refused before the handle is touched.
        if (p.dataPtr == nullptr || p.dataSize != size) return kErrCodecBadData;
        SetHandleSize(frame, static_cast<Size>(size));
        if ((err = MemError())) return err;
        std::memcpy(*frame, p.dataPtr, size);
    } else {
        if (p.dataPtr == nullptr) return kErrCodecBadData;
        err = s->useSequences ? EncodeBySequence(s, p, frame) : EncodeBySession(s, p, frame);
        // Released after failure as well as success, so the next frame starts with none and
        // EncodeBySession can tell that nothing came out.
        ICMEncodedFrameRelease(s->encodedFrame);
        s->encodedFrame = nullptr;
        if (err) return err;
    }
    // The compressor writes the system's frame; anything else is not a frame of this stream.
    if (static_cast<size_t>(GetHandleSize(frame)) != FrameSize(settings.ntsc, settings.format)) return kErrCodecBadData;
    PatchFrameHeaders(reinterpret_cast<uint8_t*>(*frame), settings, s->passThrough);
    // Uses the time the source answered with, not the one asked for: a frame at 1200 lasting 20
    // covers requests up to 1220. It is set last, so a frame that failed does not extend the time
    // covered.
    s->lastFrameEnd = p.actualTime + p.durationPerSample;
    return kErrNone;
}

// Returns the source to its state before the first frame, so it can be started again. The
// procedure, its reference, the time scale and the choice of sequences are kept.
void ReleaseVideoState(DVVideoSource* s) {
    EndCoding(s);
    ICMEncodedFrameRelease(s->encodedFrame);
    s->encodedFrame = nullptr;
    if (s->description != nullptr) DisposeHandle(s->description);
    s->description = nullptr;
    s->lastFrameEnd = 0;
    s->lastDescriptionSeed = 0;
    s->passThrough = false;
    s->decode = false;
}

}  // namespace dvexport
