// The classic video path: one source frame per call, copied, transcoded or decoded into an offscreen
// and recompressed through the standard image compression component's compression sequence, segment
// by segment (a segment is a run of frames sharing one description).
#include <algorithm>
#include <cstring>
#include <vector>

#include "export/engine/output_track.h"
#include "export/engine/video_internal.h"
#include "host/interfaces/media_types.h"
#include "export/mpeg4/mp4_structures.h"
#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/fourcc.h"
#include "host/graphics/pixel_formats.h"
#include "host/icm/codec_lookup.h"
#include "host/icm/icm_pixels.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/interfaces/stdcompression_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"

namespace {

// Hands compressed or copied video frames to the data handler and records them as samples of the
// output media. NuOutputVideo asks the source for the frame at currentTime; a changed description
// seed starts a segment, which fixes whether frames are copied, transcoded or recompressed until
// the next change. All state lives in NuOutputTrack, so calls can stop at a target time or after
// one frame and resume later. A recompressed frame is written at once but held back as the pending
// sample, because its duration can still grow. If NuFindMediaToCopy has set copyMedia, stored
// samples are copied in decode order and this frame-by-frame route is not taken.
constexpr OSType kVideoType = FourCC("vide");
constexpr OSType kRawCodecType = FourCC("raw ");
constexpr OSType kMPEG4VideoCodecType = FourCC("mp4v");
constexpr OSType kDecompressorType = FourCC("imdc");
constexpr OSType kStdCompressionType = FourCC("scdi");
constexpr OSType kStdImageSubType = FourCC("imag");
constexpr SInt32 kDefaultChunkSize = 1048576;
constexpr SInt32 kFirstReferenceCapacity = 20;
constexpr CodecQ kDecodeAccuracy = 0x300;
constexpr GWorldFlags kWrapFlags = 0x2000;    // the world's pixels are the frame's own bytes
constexpr GWorldFlags kDecodeFlags = 0x1000;  // a world the sequence decodes into
constexpr CodecFlags kSequenceHighQuality = 0x40;
constexpr CodecFlags kSequenceDeinterlace = 0x400;
constexpr SInt16 kLargestErasedDepth = 40;

SInt64 Offset(const wide* w) {
    return WideToInt64(*w);
}
// Splits a 64-bit offset into its two halves: 0x100000005 gives hi 1 and lo 5.
void SetOffset(wide* w, SInt64 v) {
    w->hi = static_cast<SInt32>(v >> 32);
    w->lo = static_cast<UInt32>(v);
}

// The description is kept in stored big-endian form, so its fields are loaded through byte offsets
// and not through a struct.
SInt16 DescWidth(ImageDescriptionHandle d) {
    return LoadBES16(reinterpret_cast<const UInt8*>(*d) + kIDWidth);
}
SInt16 DescHeight(ImageDescriptionHandle d) {
    return LoadBES16(reinterpret_cast<const UInt8*>(*d) + kIDHeight);
}
SInt16 DescDepth(ImageDescriptionHandle d) {
    return LoadBES16(reinterpret_cast<const UInt8*>(*d) + kIDDepth);
}
OSType DescCodec(ImageDescriptionHandle d) {
    return LoadBE32(reinterpret_cast<const UInt8*>(*d) + kIDCodecType);
}

// Rounds to the nearest pixel and does not truncate: 320.5 in 16.16 form gives 321.
SInt32 WholePixels(Fixed v) {
    return FixRound(v);
}

// Adds the frame held back from the compressor, if any.
VYStatus AddHeldFrame(NuOutputTrack* t) {
    // A pendingSize of 0 is the mark for "nothing held", so callers can call this without a test
    // of their own.
    if (t->pendingSize == 0) return kErrNone;
    const VYStatus err =
        rAddVideoMediaSampleReference(t, t->outputMedia, t->pendingOffset, t->pendingSize, t->pendingDuration,
                                      t->compressedDescription, 1, t->pendingFlags);
    // Cleared even when the add failed, so a later call cannot add the same frame a second time.
    t->pendingSize = 0;
    return err;
}

// Brings the chunk size and alignment in line with the codec of the description in use. The codec
// components are asked again only when the codec type differs from the last one; a new description
// with the same codec keeps the earlier answers.
VYStatus SetChunkPreferences(NuOutputTrack* t, ImageDescriptionHandle description) {
    const OSType codec = DescCodec(description);
    if (codec != t->chunkCodecType) {
        SInt32 size = 0, alignment = 0;
        getCodecChunkPreference(codec, description, t->temporalSettings.frameRate,
                                static_cast<UInt32>(t->dataRateSettings.dataRate), &size, &alignment);
        // The field keeps 0 when no component stated a preference, while the media itself is then
        // given the 1 MB default.
        t->preferredChunkSize = size;
        t->chunkCodecType = codec;
        SetMediaPreferredChunkSize(t->outputMedia, size != 0 ? size : kDefaultChunkSize);
        t->chunkAlignment = NuAlignmentPowerOfTwo(alignment);
    }
    // The reference table is made once and kept for later segments. NewPtrClear zeroes it, and the
    // capacity is set only after the block exists, so a failed allocation leaves no false capacity
    // behind.
    if (t->references == nullptr) {
        t->references = reinterpret_cast<NuSampleReference*>(NewPtrClear(
            static_cast<Size>(kFirstReferenceCapacity) * static_cast<Size>(sizeof(NuSampleReference))));
        if (t->references == nullptr) return kErrMemFull;
        t->referenceCapacity = kFirstReferenceCapacity;
    }
    return kErrNone;
}

// A world over the frame's own bytes (the direct wrap). Only a frame that holds every row of the
// description's size is wrapped.
VYStatus WrapFrame(NuOutputTrack* t, const SourceDataRequest& frame) {
    ImageDescriptionHandle d = t->sourceDescription;
    const SInt32 w = DescWidth(d), h = DescHeight(d);
    const OSType format = NuUncompressedPixelFormat(d);
    CTabHandle colors = nullptr;
    GetImageDescriptionCTable(d, &colors);
    const Rect bounds{0, 0, static_cast<SInt16>(h), static_cast<SInt16>(w)};
    // The row length comes from the data and not from the width, so padded rows keep their stride:
    // 311040 bytes over 240 rows give 1296 a row, though 320 pixels of 32 bits need 1280. The
    // height cannot be 0 here, since StartSegment calls this only after NuFrameCoversPicture has
    // accepted the frame.
    const SInt32 rowBytes = static_cast<SInt32>(frame.dataSize / static_cast<UInt32>(h));
    // No pixels are copied: the world points into the source's buffer. Recompress therefore moves
    // its base address to the new data for each later frame.
    const VYStatus err = VYNewGWorldFromPtr(&t->offscreen, format, &bounds, colors, nullptr, kWrapFlags,
                                            frame.dataPtr, rowBytes);
    // The colour table from GetImageDescriptionCTable belongs to this function and is released
    // whether or not the world could be made.
    DisposeCTable(colors);
    if (err) t->offscreen = nullptr;
    return err;
}

// Makes an offscreen of the output size and starts a decompression sequence into it. The sequence
// is opened with the segment's first frame; Recompress then feeds it the frames, that first one
// included.
VYStatus BeginDecode(NuOutputTrack* t, const SourceDataRequest& frame, const Rect& output) {
    ImageDescriptionHandle d = t->sourceDescription;
    // The depth is taken from the settings, then from the source description, then 24 if both say
    // 0.
    SInt16 depth = t->spatialSettings.depth;
    if (depth == 0) depth = DescDepth(d);
    if (depth == 0) depth = 24;
    // 24 and 32 bits are decoded as 32-bit ARGB; other depths as themselves.
    OSType format = depth == 24 ? k32ARGBPixelFormat : static_cast<OSType>(depth);
    CodecQ accuracy = kDecodeAccuracy;
    UInt32 suggested = 0;
    // The format goes in as a proposal and may come back changed, together with the accuracy and
    // the suggestion bits. The world has to be made after this call, since it uses the final
    // format.
    ICMGetIntermediatePixelFormat(d, t->spatialSettings.codec, t->spatialSettings.codecType, output.right,
                                  output.bottom, &format, &accuracy, &suggested);
    if (VYStatus err = VYNewGWorld(&t->offscreen, format, &output, nullptr, nullptr, kDecodeFlags)) {
        t->offscreen = nullptr;
        return err;
    }
    LockPixels(GetGWorldPixMap(t->offscreen));
    if (format <= static_cast<OSType>(kLargestErasedDepth)) eraseGWorldWithColor(t->offscreen, nullptr);
    // The matrix maps the whole source picture onto the whole output, which is where scaling
    // happens: a 640 x 480 source into a 320 x 240 output gets a factor of one half on both axes.
    const Rect sourceRect{0, 0, DescHeight(d), DescWidth(d)};
    MatrixRecord matrix;
    RectMatrix(&matrix, &sourceRect, &output);
    CodecFlags flags = 0;
    if (suggested & kVYIntermediateExactRoad) flags |= kSequenceHighQuality;
    if (t->deinterlace) flags |= kSequenceDeinterlace;
    const VYStatus err = DecompressSequenceBeginS(
        &t->decompressSequence, d, frame.dataPtr, static_cast<SInt32>(frame.dataSize), t->offscreen, nullptr,
        nullptr, &matrix, kDitherCopyMode, nullptr, flags, accuracy, nullptr);
    // Recompress reads a sequence of 0 as "the offscreen wraps the frame's bytes", so the field
    // must not keep a leftover value after a failure.
    if (err) t->decompressSequence = 0;
    return err;
}

// Opens the standard compression component and begins its sequence on the offscreen. The offscreen
// must already exist, so StartSegment calls this after the decode target or the effect is set up.
VYStatus OpenCompressor(NuOutputTrack* t) {
    ComponentInstance c = nullptr;
    if (VYStatus err = OpenADefaultComponent(kStdCompressionType, kStdImageSubType, &c)) return err;
    // The settings go in before the sequence begins, since the begin call acts on what the
    // component holds then. The first failure stops the remaining steps.
    VYStatus err = SCSetInfo(c, kSCSpatialSettingsType, &t->spatialSettings);
    if (!err) err = SCSetInfo(c, kSCTemporalSettingsType, &t->temporalSettings);
    if (!err && t->dataRateSettings.dataRate != 0)
        err = SCSetInfo(c, kSCDataRateSettingsType, &t->dataRateSettings);
    // The result is ignored on purpose of flow: a refused manufacturer does not stop the export,
    // while a refusal of the other settings does.
    if (!err && t->codecManufacturer != 0) SCSetInfo(c, kSCCodecManufacturerType, &t->codecManufacturer);
    if (!err) err = SCSetInfo(c, kSCCodecSettingsType, &t->codecSettings);
    ImageDescriptionHandle description = nullptr;
    if (!err) err = SCCompressSequenceBegin(c, GetGWorldPixMap(t->offscreen), nullptr, &description);
    if (!err) err = SCSetCompressFlags(c, 1);
    if (err) {
        CloseComponent(c);
        return err;
    }
    // The track takes the component only after the whole setup has succeeded; on failure the local
    // instance is closed and the track's field is left as it was.
    t->compressor = c;
    t->compressedDescription = description;
    return kErrNone;
}

// A new segment for the frame's description.
VYStatus StartSegment(NuOutputTrack* t, const SourceDataRequest& frame, bool* firstFrameOfCompressor) {
    // 1. What the old segment still holds goes in with the old description.
    if (t->compressor != nullptr) {
        // The held frame was compressed under the old description, and AddHeldFrame uses
        // compressedDescription, so it has to go in before that field is replaced further down.
        if (VYStatus err = AddHeldFrame(t)) return err;
    }
    if (t->referenceCount != 0) {
        // References gathered so far belong to the old description and are flushed before
        // cleanupVideo runs.
        if (VYStatus err = NuFlushVideoReferences(t)) return err;
    }
    // 2.
    t->chunkBytes = 0;
    cleanupVideo(t);
    t->passThrough = 0;
    // 3.
    Handle copy = reinterpret_cast<Handle>(frame.description);
    // HandToHand replaces the handle in copy with a new one holding the same bytes. The track thus
    // owns its own description, and the source remains free to change or dispose of the one in the
    // frame.
    if (VYStatus err = HandToHand(&copy)) return err;
    t->sourceDescription = reinterpret_cast<ImageDescriptionHandle>(copy);
    ImageDescriptionHandle d = t->sourceDescription;
    // 4.
    if (t->outputTrack == nullptr) {
        // A size left at 0 is taken from the first frame and then stays. A later segment with
        // another picture size is scaled to it and does not resize the track.
        if (t->width == 0) t->width = Long2Fix(DescWidth(d));
        if (t->height == 0) t->height = Long2Fix(DescHeight(d));
        // The track's own size wins where it is set, so the shown size can differ from the size
        // that is compressed. The track is made once; later segments skip this block.
        if (VYStatus err = prepareDestinationVideoTrack(t, t->trackWidth != 0 ? t->trackWidth : t->width,
                                                        t->trackHeight != 0 ? t->trackHeight : t->height))
            return err;
    }
    // 5. No codec: every frame is copied.
    if (t->spatialSettings.codecType != 0) {
        // 6.
        const Rect output{0, 0, static_cast<SInt16>(WholePixels(t->height)),
                          static_cast<SInt16>(WholePixels(t->width))};
        // Compares the stored picture with the rounded output size. Copying, transcoding and the
        // direct wrap all need a match, because none of them can scale.
        const bool sizeMatches = DescWidth(d) == output.right && DescHeight(d) == output.bottom;
        // 7.
        if (t->effectDescription == nullptr && t->allowTranscode && sizeMatches &&
            (t->spatialSettings.depth == 0 || t->spatialSettings.depth == DescDepth(d))) {
            // The source already has the wanted codec, so its frames can go out unchanged and no
            // compressor is opened.
            if (DescCodec(d) == t->spatialSettings.codecType) {
                t->passThrough = 1;
            } else {
                ImageDescriptionHandle transcoded = nullptr;
                ImageTranscodeSequence its = nullptr;
                VYStatus err =
                    ImageTranscodeSequenceBegin(&its, d, t->spatialSettings.codecType, &transcoded,
                                                frame.dataPtr, static_cast<SInt32>(frame.dataSize));
                if (!err) {
                    // Tried on this frame; the result is not kept.
                    void* out = nullptr;
                    SInt32 outSize = 0;
                    // A sequence may begin well and still fail on real data, so one frame is
                    // transcoded as a trial before the segment commits to this route.
                    // NuOutputVideo transcodes the same frame again for writing.
                    err = ImageTranscodeFrame(its, frame.dataPtr, static_cast<SInt32>(frame.dataSize), &out,
                                              &outSize);
                    if (!err) ImageTranscodeDisposeFrameData(its, out);
                }
                if (!err) {
                    t->transcoder = its;
                    t->transcodedDescription = transcoded;
                    t->passThrough = 1;
                } else {
                    // A failed trial is not an error of the segment: passThrough stays 0, and the
                    // steps below set up decoding and recompression instead.
                    ImageTranscodeSequenceEnd(its);
                    DisposeHandle(reinterpret_cast<Handle>(transcoded));
                }
            }
        }
        // 8. The decode target.
        if (t->effectDescription == nullptr && !t->passThrough) {
            VYStatus err = kErrNone;
            if (NuIsUncompressedDescription(d) && sizeMatches &&
                NuFrameCoversPicture(d, frame.dataPtr, frame.dataSize))
                err = WrapFrame(t, frame);
            else
                err = BeginDecode(t, frame, output);
            if (err) return err;
        }
        // 9. The effect.
        if (t->effectDescription != nullptr) {
            if (VYStatus err = NuSetupClassicEffect(t, output)) return err;
        }
        // 10.
        if (!t->passThrough) {
            if (VYStatus err = OpenCompressor(t)) return err;
            *firstFrameOfCompressor = true;
        }
    }
    // 11.
    if (VYStatus err = SetChunkPreferences(t, NuDescriptionInUse(t))) return err;
    // 12.
    t->lastDescriptionSeed = frame.descriptionSeed;
    // The seed is recorded as the last step, so a segment that failed to start does not count as
    // started for its description.
    return kErrNone;
}

// Writes one sample and reports where it was placed. The write position is set from that reported
// offset and not from the old position: a sample of 200 bytes placed at 1024 leaves the position
// at 1224, even if it stood at 1000 before.
VYStatus WriteSample(NuOutputTrack* t, DataHandler dh, wide* fileOffset, const void* data, UInt32 size,
                     SInt64* offset) {
    if (VYStatus err = rDataHWriteVideoFrame(t, dh, data, fileOffset, size, 0, offset)) return err;
    SetOffset(fileOffset, *offset + size);
    return kErrNone;
}

// Draws the frame into the offscreen, compresses it, writes the result and makes it the new held
// frame. firstFrame is cleared only once the compressor has given data, so a dropped first frame
// does not use up the MPEG-4 headers.
VYStatus Recompress(NuOutputTrack* t, const SourceDataRequest& frame, TimeValue frameDuration, DataHandler dh,
                    wide* fileOffset, bool* firstFrame) {
    ImageDescriptionHandle d = t->sourceDescription;
    // 1. The frame into the offscreen.
    if (t->effectDescription != nullptr) {
        if (VYStatus err = NuRenderClassicEffect(t, frame)) return err;
    } else if (t->decompressSequence == 0) {
        // The wrapped world follows the frame's bytes; a frame too short for the picture is refused.
        if (!NuFrameCoversPicture(d, frame.dataPtr, frame.dataSize)) return kErrCodecBadData;
        // The world was made over the first frame's buffer. Address and row length are both set
        // again, because this frame can lie elsewhere and have a different stride.
        PixMapHandle pm = GetGWorldPixMap(t->offscreen);
        (*pm)->baseAddr = frame.dataPtr;
        (*pm)->rowBytes = static_cast<SInt32>(frame.dataSize / static_cast<UInt32>(DescHeight(d)));
    } else {
        if (VYStatus err = DecompressSequenceFrameS(t->decompressSequence, frame.dataPtr,
                                                    static_cast<SInt32>(frame.dataSize), 0, nullptr, nullptr))
            return err;
    }
    // 2.
    if (t->dataRateSettings.dataRate != 0) {
        // The frame's duration in milliseconds for the data rate control: 20 units at a scale of
        // 600 give 33. A scale of 0 or less is replaced by 1 to avoid the division, and the result
        // is raised to at least 1.
        SInt64 ms =
            static_cast<SInt64>(frameDuration) * 1000 / (t->sourceTimeScale > 0 ? t->sourceTimeScale : 1);
        t->dataRateSettings.frameDuration = ms < 1 ? 1 : static_cast<SInt32>(ms);
        SCSetInfo(t->compressor, kSCDataRateSettingsType, &t->dataRateSettings);
    }
    // 3.
    Handle data = nullptr;
    int32_t size = 0;
    int16_t notSync = 0;
    if (VYStatus err = SCCompressSequenceFrame(t->compressor, GetGWorldPixMap(t->offscreen), nullptr, &data,
                                               &size, &notSync))
        return err;
    // 4. A dropped frame lengthens the one held back.
    if (size == 0 && t->pendingSize != 0) {
        // The compressor gave no bytes, so the previous picture stays up longer: a held frame of
        // 20 units followed by a dropped one of 20 is added later with 40. This is why frames are
        // held back at all.
        t->pendingDuration += frameDuration;
        return kErrNone;
    }
    if (size <= 0 || data == nullptr) return kErrNone;
    // 5.
    Handle headers = nullptr;
    SInt32 headerSize = 0;
    // The headers go in front of the first frame of a compressor only, and only for MPEG-4 video
    // with the option set.
    if (*firstFrame && t->prependMPEG4VideoHeaders && t->spatialSettings.codecType == kMPEG4VideoCodecType) {
        if (VYStatus err = getMP4VHeaders(t->compressedDescription, &headers, &headerSize)) return err;
    }
    *firstFrame = false;
    SInt64 offset = 0;
    VYStatus err = kErrNone;
    if (headerSize > 0) {
        // Headers and frame are joined in one block so that they are written in one piece and
        // indexed as one sample; size is then raised to cover both.
        Ptr block = NewPtr(static_cast<Size>(headerSize) + size);
        if (block == nullptr) {
            DisposeHandle(headers);
            return kErrMemFull;
        }
        std::memcpy(block, *headers, static_cast<size_t>(headerSize));
        std::memcpy(block + headerSize, *data, static_cast<size_t>(size));
        err = WriteSample(t, dh, fileOffset, block, static_cast<UInt32>(headerSize + size), &offset);
        DisposePtr(block);
        size += headerSize;
    } else {
        err = WriteSample(t, dh, fileOffset, *data, static_cast<UInt32>(size), &offset);
    }
    DisposeHandle(headers);
    if (err) return err;
    // The previous frame is added now, when a following frame with data proves its duration final.
    // The new frame's bytes are already in the file, but its reference waits in the pending
    // fields.
    if (VYStatus addErr = AddHeldFrame(t)) return addErr;
    t->pendingOffset = offset;
    t->pendingSize = static_cast<UInt32>(size);
    t->pendingDuration = frameDuration;
    t->pendingFlags = notSync;
    return kErrNone;
}

// The MPEG-4 end-of-sequence code at the end of the stream. It becomes part of the held-back last
// frame only when that frame ends at the write position: after another track wrote there it would
// lengthen the sample over that track's bytes, so the code (which a decoder does not need) is left out.
VYStatus AppendTrailer(NuOutputTrack* t, DataHandler dh, wide* fileOffset) {
    if (!t->appendMPEG4VideoTrailers || t->spatialSettings.codecType != kMPEG4VideoCodecType) return kErrNone;
    if (t->pendingSize == 0 || t->compressedDescription == nullptr) return kErrNone;
    // A held frame at 5000 with 300 bytes takes the trailer only while the write position is 5300.
    if (t->pendingOffset + t->pendingSize != Offset(fileOffset)) return kErrNone;
    Handle trailer = nullptr;
    SInt32 size = 0;
    if (VYStatus err = getMP4VTrailers(t->compressedDescription, &trailer, &size)) return err;
    VYStatus err = kErrNone;
    if (size > 0) {
        err = rDataHWrite(dh, *trailer, fileOffset, size);
        if (!err) {
            SetOffset(fileOffset, Offset(fileOffset) + size);
            // The held frame is not indexed yet, so growing its size is enough to make the trailer
            // part of the sample. nextChunkOffset moves along with the write position.
            t->pendingSize += static_cast<UInt32>(size);
            t->nextChunkOffset = Offset(fileOffset);
        }
    }
    DisposeHandle(trailer);
    return err;
}

}  // namespace

// Gives the pixel format of an uncompressed description. For 'raw ' the depth serves as the
// format, with 32 standing in for a depth of 0; otherwise the codec type is itself the format.
OSType NuUncompressedPixelFormat(ImageDescriptionHandle d) {
    OSType format = DescCodec(d);
    if (format == kRawCodecType) format = DescDepth(d) != 0 ? static_cast<OSType>(DescDepth(d)) : 32;
    return format;
}

// True when the frame's bytes can serve directly as a pixel map. Raw data of depth 24 is excluded
// and goes through the decompressor, which matches BeginDecode's use of 32-bit ARGB for that
// depth.
bool NuIsUncompressedDescription(ImageDescriptionHandle d) {
    const OSType codec = DescCodec(d);
    if (codec == kRawCodecType) return DescDepth(d) != 24;
    ICMPixelFormatInfo info{};
    return ICMGetPixelFormatInfo(codec, &info) == kErrNone;
}

bool NuFrameCoversPicture(ImageDescriptionHandle d, const Ptr data, UInt32 dataSize) {
    const SInt32 w = DescWidth(d), h = DescHeight(d);
    if (w <= 0 || h <= 0 || data == nullptr) return false;
    const SInt16 bits = VYGetPixelSize(NuUncompressedPixelFormat(d));
    if (bits <= 0) return false;
    // Rounded up to whole bytes: 10 pixels of 1 bit need (10 + 7) / 8 = 2 bytes. The 64-bit
    // product cannot overflow.
    const UInt64 rowBytes = (static_cast<UInt64>(w) * static_cast<UInt64>(bits) + 7) / 8;
    // Compares the stride the data allows with the least a row needs, so padding is accepted and a
    // short frame is refused. The tests above keep h from being 0.
    return dataSize / static_cast<UInt32>(h) >= rowBytes;
}

// A set frame rate overrides the source's own duration. If the result is not positive, a fifteenth
// of a second is used, 40 units at a scale of 600, and then at least 1, so that currentTime moves
// on with each frame.
TimeValue NuFrameDuration(const NuOutputTrack* t, TimeValue sourceDuration) {
    TimeValue d = 0;
    if (t->temporalSettings.frameRate != 0)
        d = NuFrameDurationForRate(t->sourceTimeScale, t->temporalSettings.frameRate);
    else
        d = sourceDuration;
    if (d <= 0) d = t->sourceTimeScale / 15;
    if (d <= 0) d = 1;
    return d;
}

// Rounds up to a power of two: 3 gives 4, 512 stays 512, and 1 gives 2 because the search starts
// there. 0 or less means no alignment. Above 2^30 the top bit is returned directly, since shifting
// p that far would overflow a signed value.
SInt32 NuAlignmentPowerOfTwo(SInt32 alignment) {
    if (alignment <= 0) return 0;
    if (alignment > (1 << 30)) return static_cast<SInt32>(0x80000000u);
    SInt32 p = 2;
    while (p < alignment)
        p <<= 1;
    return p;
}

VYStatus getVideoDataFromDataProc(SourceDataRequest* params, UInt32 formSize, TimeValue requestedTime,
                                  VYTimeScale sourceTimeScale, SourceDataProc getDataProc, void* refCon,
                                  Boolean timingOnly) {
    // The record is zeroed first, so fields the source does not fill read as 0 or null. That is
    // what NuOutputVideo's checks on the description and data pointer count on.
    std::memset(params, 0, sizeof *params);
    params->recordSize = formSize;
    params->sourceTimeScale = sourceTimeScale;
    params->requestedTime = requestedTime;
    params->durationPerSample = 1;
    // The flag is set only when the caller announces the long form of the record; with the short
    // form timingOnly has no effect.
    if (formSize >= kSourceDataRequestLongSize && timingOnly) params->requestFlags = kSourceRequestTimingOnly;
    if (getDataProc == nullptr) return kErrParam;
    return getDataProc(refCon, params);
}

VYStatus getCodecChunkPreference(OSType codecType, ImageDescriptionHandle description, Fixed frameRate,
                                 UInt32 dataRate, SInt32* chunkSize, SInt32* alignment) {
    SInt32 bestSize = 0, bestAlignment = 0;
    // The zero fields act as wildcards, so decompressors of this codec type from any manufacturer
    // are visited.
    const ComponentDescription looking{kDecompressorType, codecType, 0, 0, 0};
    for (Component c = FindNextComponent(nullptr, &looking); c != nullptr;
         c = FindNextComponent(c, &looking)) {
        ComponentInstance ci = nullptr;
        if (OpenAComponent(c, &ci) != kErrNone || ci == nullptr) continue;
        SInt32 size = 0, align = 0;
        if (ImageCodecGetPreferredChunkSizeAndAlignment(ci, description, frameRate, dataRate, &size,
                                                        &align) == kErrNone) {
            // Over several components the smallest stated size and the largest alignment win. With
            // answers of 64 KB at 512 and 32 KB at 2048 the result is 32 KB at 2048. Components
            // that fail to open or answer are passed over.
            if (size > 0 && (bestSize == 0 || size < bestSize)) bestSize = size;
            if (align > bestAlignment) bestAlignment = align;
        }
        CloseComponent(ci);
    }
    if (chunkSize != nullptr) *chunkSize = bestSize;
    if (alignment != nullptr) *alignment = bestAlignment;
    return kErrNone;
}

// ---- A copy of the samples as they are stored --------------------------------------------------
// Frames shown out of decode order (B pictures) reach the engine drawn, in display order: copying
// them one by one is not possible, and they were compressed again. When the export copies and its
// source is the movie's one video track of the output codec, shown from its media's start, the
// samples are copied as stored instead: in decode order, with their display offsets and flags, under
// the first description.

namespace {

// The samples that show the media's display times [from, to) when decoding starts at a sync sample
// shown at `from`: the sample shown at `from` must be a sync sample, no sample decoded after it may be
// shown before it (its references would lie before the copy), and the copy runs in decode order to the
// last sample shown before `to` (references shown later come with it; the copy's edit hides them). Their
// decode times go to *decodeStart and *decodeEnd. The walk ends at a sync sample shown at `to` or later,
// or after this many samples in a row shown there (no decoder holds more frames back).
constexpr int kReorderLimit = 32;

bool CopyableRange(Media media, TimeValue64 from, TimeValue64 to, TimeValue64* decodeStart, TimeValue64* decodeEnd) {
    // The display time must match a sample's start exactly; a range that begins in the middle of a
    // sample is refused.
    SInt64 first = 0;
    TimeValue64 shown = 0, shownFor = 0;
    if (from < 0 || to <= from || MediaDisplayTimeToSampleNum(media, from, &first, &shown, &shownFor) != kErrNone ||
        shown != from)
        return false;
    TimeValue64 start = 0, duration = 0;
    if (SampleNumToMediaDecodeTime(media, first, &start, &duration) != kErrNone) return false;
    const SInt64 count = GetMediaSampleCount(media);
    TimeValue64 end = -1;
    int beyond = 0;
    // Example with decode durations of 1 and a range of 1 to 3: samples decoded at 0, 1, 2 are
    // shown at 1, 3, 2. The first sets end to 1, the second lies beyond, the third sets end to 3.
    // The copy covers decode times 0 to 3 and so includes the second sample, which the third may
    // refer to.
    for (SInt64 n = first; n <= count && beyond < kReorderLimit; ++n) {
        TimeValue64 decode = 0, decodeDuration = 0, offset = 0;
        UInt32 flags = 0;
        SInt64 size = 0;
        SInt32 samples = 0;
        if (SampleNumToMediaDecodeTime(media, n, &decode, &decodeDuration) != kErrNone ||
            GetMediaSample2(media, nullptr, 0, &size, decode, nullptr, nullptr, &offset, nullptr, nullptr, 1, &samples,
                            &flags) != kErrNone)
            return false;
        const bool sync = !(flags & kSTSampleFlagNotSync);
        if (n == first && !sync) return false;
        const TimeValue64 display = decode + offset;
        // Only samples decoded after the first can fail here, as the first is shown at from.
        if (display < from) return false;
        if (display < to) {
            end = decode + decodeDuration;
            beyond = 0;
        } else {
            // A sync sample shown past the range starts a fresh run of decoding, so the walk ends
            // without looking at the rest.
            if (sync && n != first) break;
            ++beyond;
        }
    }
    if (end <= start) return false;
    *decodeStart = start;
    *decodeEnd = end;
    return true;
}

}  // namespace

// Decides whether the stored samples can be copied and, if so, sets copyMedia and the decode
// range. On any other outcome copyMedia stays null and the frame-by-frame route is used; no error
// is reported.
void NuFindMediaToCopy(NuOutputTrack* t) {
    t->copyMedia = nullptr;
    if (!t->allowTranscode || t->spatialSettings.codecType == 0 || t->effectDescription != nullptr) return;
    // The movie is asked of the source through its property procedure; a source that does not
    // supply one simply rules out the copy.
    Movie movie = nullptr;
    if (t->getPropertyProc == nullptr || t->getPropertyProc(t->refCon, 1, FourCC("moov"), &movie) || !movie)
        return;
    Track only = nullptr;
    for (SInt32 i = 1, n = GetMovieTrackCount(movie); i <= n; ++i) {
        Track track = GetMovieIndTrack(movie, i);
        Media media = track ? GetTrackMedia(track) : nullptr;
        OSType type = 0;
        if (media) GetMediaHandlerDescription(media, &type, nullptr, nullptr);
        if (!media || type != kVideoType || !GetTrackEnabled(track)) continue;
        if (only) return;  // more than one: the movie's picture is no one track's samples
        only = track;
    }
    if (!only) return;
    Media media = GetTrackMedia(only);
    // Without display offsets the samples are already in display order, and the ordinary route can
    // copy them one at a time. More than one description is refused because the copy is written
    // under a single one.
    if (!MediaContainsDisplayOffsets(media) || GetMediaSampleDescriptionCount(media) != 1) return;
    Handle description = NewHandle(0);
    if (!description) return;
    GetMediaSampleDescription(media, 1, description);
    // The size is tested before the codec field is read, so a failed or short answer is never read
    // past its end.
    const bool sameCodec = GetMoviesError() == kErrNone && GetHandleSize(description) >= static_cast<Size>(kImageDescriptionFixedSize) &&
                           DescCodec(reinterpret_cast<ImageDescriptionHandle>(description)) ==
                               t->spatialSettings.codecType;
    // A width or height of 0 means "not set" and accepts the source's size.
    const bool sameSize = sameCodec &&
                          (t->width == 0 || WholePixels(t->width) == DescWidth(reinterpret_cast<ImageDescriptionHandle>(description))) &&
                          (t->height == 0 || WholePixels(t->height) == DescHeight(reinterpret_cast<ImageDescriptionHandle>(description)));
    // One edit at rate 1 from the track's start over the media from its first display time: what
    // the copy's own edit will be.
    bool plain = GetTrackEditCount(only) == 1;
    // The whole media qualifies when its one edit starts at the first display time and reaches the
    // display end.
    if (plain) {
        TrackEditInfo e{};
        TimeValue64 displayStart = 0;
        plain = GetTrackEditInfo(only, 1, &e) == kErrNone && e.trackStart == 0 && e.mediaRate == Long2Fix(1) &&
                GetMediaBoundaryTimes(media, nullptr, &displayStart, nullptr, nullptr, nullptr) == kErrNone &&
                e.mediaTime == displayStart && e.mediaTime + e.mediaDuration >= GetMediaDisplayDuration(media) + displayStart;
    }
    // Defaults for a copy of the whole media. The range test below replaces both decode times;
    // displayDuration stays 0 unless that part-range route is taken.
    TimeValue64 decodeStart = 0, decodeEnd = GetMediaDecodeDuration(media), displayDuration = 0;
    // One edit at rate 1 from the track's start over part of the media (a range of the movie, an edited
    // track): copied when the part starts at a sync sample the samples after it do not reach before.
    if (sameSize && !plain && GetTrackEditCount(only) == 1) {
        TrackEditInfo e{};
        plain = GetTrackEditInfo(only, 1, &e) == kErrNone && e.trackStart == 0 && e.mediaRate == Long2Fix(1) &&
                e.mediaDuration > 0 &&
                CopyableRange(media, e.mediaTime, e.mediaTime + e.mediaDuration, &decodeStart, &decodeEnd);
        displayDuration = e.mediaDuration;
    }
    if (sameSize && plain) {
        // The track takes over the new handle in place of its old description, which is why this
        // path returns before the final DisposeHandle.
        DisposeHandle(reinterpret_cast<Handle>(t->sourceDescription));
        t->sourceDescription = reinterpret_cast<ImageDescriptionHandle>(description);
        t->copyMedia = media;
        t->copyDecodeStart = decodeStart;
        t->copyDecodeEnd = decodeEnd;
        t->copyDisplayDuration = displayDuration;
        // The cursor of CopyStoredSamples, which moves it forward from call to call.
        t->copyDecodeTime = decodeStart;
        return;
    }
    DisposeHandle(description);
}

namespace {

// Copies samples until the decode cursor reaches the target time or the end of the range. Several
// samples can go in one call, or none if the cursor is already at the target.
VYStatus CopyStoredSamples(NuOutputTrack* t, TimeValue targetTime, DataHandler dataHandler, wide* fileOffset) {
    Media media = t->copyMedia;
    const VYTimeScale mediaScale = GetMediaTimeScale(media);
    if (mediaScale <= 0 || t->sourceTimeScale <= 0) return kErrParam;
    if (t->outputTrack == nullptr) {
        const ImageDescriptionHandle d = t->sourceDescription;
        if (t->width == 0) t->width = Long2Fix(DescWidth(d));
        if (t->height == 0) t->height = Long2Fix(DescHeight(d));
        // The copy's media counts in the source media's units, so its times stay exact.
        const VYTimeScale scale = t->sourceTimeScale;
        // The source scale is swapped for the media's just for the track's creation and put back
        // before the result is tested, so a failure does not leave the wrong scale behind.
        t->sourceTimeScale = mediaScale;
        const VYStatus err = prepareDestinationVideoTrack(t, t->trackWidth != 0 ? t->trackWidth : t->width,
                                                          t->trackHeight != 0 ? t->trackHeight : t->height);
        t->sourceTimeScale = scale;
        if (err) return err;
        // From here on both fields hold the same handle.
        t->compressedDescription = t->sourceDescription;
    }
    t->dataHandler = dataHandler;
    t->fileOffset = fileOffset;
    const TimeValue64 end = t->copyDecodeEnd;
    // Converts the target into media units: 300 at a scale of 600 becomes 15000 at 30000. The
    // product is formed in 128 bits so that a long movie with a fine scale does not overflow.
    const TimeValue64 target =
        t->copyDecodeStart + static_cast<TimeValue64>(static_cast<__int128>(targetTime) * mediaScale / t->sourceTimeScale);
    std::vector<UInt8> data;
    while (t->copyDecodeTime < end && t->copyDecodeTime < target) {
        SInt64 size = 0;
        TimeValue64 decodeTime = 0, decodeDuration = 0, displayOffset = 0;
        UInt32 flags = 0;
        SInt32 count = 0;
        // Its size first, then its bytes.
        if (VYStatus err = GetMediaSample2(media, nullptr, 0, &size, t->copyDecodeTime, &decodeTime, &decodeDuration,
                                           &displayOffset, nullptr, nullptr, 1, &count, &flags))
            return err;
        // A duration of 0 would leave the cursor where it is and the loop without an end, so it is
        // refused as bad data.
        if (size < 0 || size > INT32_MAX || decodeDuration <= 0) return kErrCodecBadData;
        data.resize(static_cast<size_t>(size));
        if (VYStatus err = GetMediaSample2(media, data.data(), size, &size, t->copyDecodeTime, &decodeTime,
                                           &decodeDuration, &displayOffset, nullptr, nullptr, 1, &count, &flags))
            return err;
        if (VYStatus err = NuStoreVideoSample(t, data.data(), static_cast<UInt32>(size), decodeDuration, displayOffset,
                                              flags, t->sourceDescription))
            return err;
        // Built from the decode time the media returned, so the cursor lands on the start of the
        // next sample.
        t->copyDecodeTime = decodeTime + decodeDuration;
        // Progress in source units, rounded down and capped at the largest 32-bit time: 1001 units
        // at 30000 become 20 at 600. It is worked out from the whole distance and not added up, so
        // rounding errors do not pile up.
        t->currentTime = static_cast<TimeValue>(std::min<__int128>(
            static_cast<__int128>(t->copyDecodeTime - t->copyDecodeStart) * t->sourceTimeScale / mediaScale, INT32_MAX));
    }
    if (t->copyDecodeTime >= end) {
        // The sample table is flushed once, in the call that reaches the end, and that same call
        // reports the end of the source.
        if (VYStatus err = NuFlushVideoSampleTable(t)) return err;
        return kErrEOF;
    }
    return kErrNone;
}

}  // namespace

// One step of the video export. 0 means call again, kErrEOF that the source has ended or the pass
// is skipped. The compression session and the stored copy have their own loops; the rest of this
// function handles exactly one frame.
VYStatus NuOutputVideo(NuOutputTrack* track, TimeValue targetTime, DataHandler dataHandler,
                       wide* fileOffset) {
    if (track == nullptr || fileOffset == nullptr) return kErrParam;
    NuOutputTrack* t = track;
    if (t->skipPass) return kErrEOF;
    if (t->useCompressionSession) return NuOutputVideoPass(t, targetTime, dataHandler, fileOffset);
    if (t->copyMedia != nullptr) return CopyStoredSamples(t, targetTime, dataHandler, fileOffset);

    // 2. The effect's frame time.
    if (t->effectDescription != nullptr) {
        // The effect's progress is measured against the track's duration, or against the target
        // time when no duration is known.
        const TimeValue scale = t->duration != 0 ? t->duration : targetTime;
        NuPrepareEffectFrameTime(t, t->currentTime, scale);
    }
    // 3.
    SourceDataRequest frame;
    VYStatus err = getVideoDataFromDataProc(&frame, kSourceDataRequestShortSize, t->currentTime,
                                            t->sourceTimeScale, t->getDataProc, t->refCon, false);
    // 4.
    if (err == kErrEOF) {
        // The trailer is added at the end of the source, while the last frame is still held back
        // and can grow. The frame itself stays pending after this return.
        if (VYStatus trailerErr = AppendTrailer(t, dataHandler, fileOffset)) return trailerErr;
        return kErrEOF;
    }
    // 5.
    if (err) return err;
    if (frame.descriptionType != kVideoType || frame.description == nullptr ||
        GetHandleSize(frame.description) < static_cast<Size>(kImageDescriptionFixedSize))
        return kErrParam;
    // 6.
    bool firstFrame = false;
    // The seed tells whether the description changed without comparing its contents. The null test
    // covers the first call, when no segment exists yet.
    if (frame.descriptionSeed != t->lastDescriptionSeed || t->sourceDescription == nullptr) {
        if (VYStatus segErr = StartSegment(t, frame, &firstFrame)) return segErr;
        t->compressorFirstFrame = firstFrame ? 1 : 0;
    }
    // 7.
    const TimeValue frameDuration = NuFrameDuration(t, frame.durationPerSample);
    // 8.
    if (frame.dataPtr == nullptr && frame.dataSize != 0) return kErrParam;
    if (t->transcoder != nullptr) {
        // A frame still held back precedes this one in time, so it has to be added first to keep
        // the media's samples in order.
        if ((err = AddHeldFrame(t))) return err;
        void* out = nullptr;
        SInt32 outSize = 0;
        err = ImageTranscodeFrame(t->transcoder, frame.dataPtr, static_cast<SInt32>(frame.dataSize), &out,
                                  &outSize);
        if (!err) {
            SInt64 offset = 0;
            err = WriteSample(t, dataHandler, fileOffset, out, static_cast<UInt32>(outSize), &offset);
            if (!err)
                err = rAddVideoMediaSampleReference(t, t->outputMedia, offset, static_cast<UInt32>(outSize),
                                                    frameDuration, t->transcodedDescription, 1, 0);
            // The transcoder's output buffer is given back even when the write or the add failed.
            ImageTranscodeDisposeFrameData(t->transcoder, out);
        }
    } else if (t->compressor == nullptr) {
        if ((err = AddHeldFrame(t))) return err;
        SInt64 offset = 0;
        err = WriteSample(t, dataHandler, fileOffset, frame.dataPtr, frame.dataSize, &offset);
        if (!err)
            err = rAddVideoMediaSampleReference(t, t->outputMedia, offset, frame.dataSize, frameDuration,
                                                t->sourceDescription, 1,
                                                static_cast<SInt16>(frame.sampleFlags & 0xFFFF));
    } else {
        // The flag is kept in the track between calls, because the compressor may need several
        // frames before it gives its first data.
        bool first = t->compressorFirstFrame != 0;
        err = Recompress(t, frame, frameDuration, dataHandler, fileOffset, &first);
        t->compressorFirstFrame = first ? 1 : 0;
    }
    // The clock moves by the duration stored with the sample. With a set frame rate the next
    // request falls on that fixed step and not on the source's own frame boundary.
    t->currentTime += frameDuration;
    return err;
}
