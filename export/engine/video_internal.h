// The video engine's routines shared between its files: the source request, the aligned writers, the
// encoded-frame callback and the chunk preferences.
#pragma once

#include "export/engine/output_track.h"

// Writes a sample at the position (read only) as the next sample of the record's chunk, or at the start
// of a new chunk aligned to chunkAlignment with zero fill; *sampleOffset (may be null) receives where it
// went. The caller advances its position. duration is not used.
VYStatus rDataHWriteVideoFrame(NuOutputTrack* track, DataHandler dataHandler, const void* data,
                               const wide* position, UInt32 size, TimeValue duration, SInt64* sampleOffset);
// The same through the record's dataHandler (compression-session path); kErrMemFull when the fill
// buffer cannot be made.
VYStatus writeAlignedSampleData(NuOutputTrack* track, const void* data, UInt32 size, const wide* position,
                                SInt64* sampleOffset);
// The compression session's encoded-frame callback (refCon: the record): writes the frame at the
// record's write position and indexes it into the current chunk's sample table.
VYStatus storeEncodedVideoFrame(void* refCon, ICMCompressionSessionRef session, VYStatus status,
                                ICMEncodedFrameRef frame, void* reserved);
// Adds the sample table's samples to the output media and starts an empty table.
VYStatus NuFlushVideoSampleTable(NuOutputTrack* track);
// Whether the classic path's copy takes the source's samples as they are stored (see copyMedia).
void NuFindMediaToCopy(NuOutputTrack* track);
VYStatus NuStoreVideoSample(NuOutputTrack* t, const UInt8* data, UInt32 size, TimeValue64 decodeDuration,
                            TimeValue64 displayOffset, UInt32 sampleFlags, ImageDescriptionHandle description);

// The classic path's effect: set up for a segment (with its 'srca' source input), the frame time for
// a frame, one frame rendered into the offscreen.
VYStatus NuSetupClassicEffect(NuOutputTrack* track, const Rect& output);
void NuPrepareEffectFrameTime(NuOutputTrack* track, TimeValue time, TimeValue scaleAndDuration);
VYStatus NuRenderClassicEffect(NuOutputTrack* track, const SourceDataRequest& frame);

// Whether the description's frames are uncompressed pixels ('raw ' of any depth but 24, or a pixel
// format the host knows), and whether a frame holds every row of the description's size of them.
bool NuIsUncompressedDescription(ImageDescriptionHandle description);
bool NuFrameCoversPicture(ImageDescriptionHandle description, const Ptr data, UInt32 dataSize);
// The pixel format of an uncompressed description ('raw ' by its depth; 0 falls back to 32).
OSType NuUncompressedPixelFormat(ImageDescriptionHandle description);
// The frame's duration: the configured rate's, else the source's, else a 15th of a second, else 1.
TimeValue NuFrameDuration(const NuOutputTrack* track, TimeValue sourceDuration);
// The smallest power of two not below the alignment (1 and 2 give 2; 0 or less 0; past 2^30 0x80000000).
SInt32 NuAlignmentPowerOfTwo(SInt32 alignment);

// A source frame shared by the engine and the two sessions, by reference count.
struct NuVideoDataBuffer {
    std::atomic<SInt32> refCount;
    Ptr data;  // kind 'byte': the compressed frame and the sentinel after it
    UInt32 dataSize;
    OSType kind;                   // 'byte' or 'cvpx'
    FWPixelBufferRef pixelBuffer;  // kind 'cvpx', retained
    SInt64 displayTime;            // in sourceTimeScale
    UInt32 frameFlags;             // bit 0: the source asked for a key frame here
};
inline constexpr OSType kNuBufferBytes = 0x62797465;   // 'byte'
inline constexpr OSType kNuBufferPixels = 0x63767078;  // 'cvpx'
// A zeroed buffer with one reference; null when out of memory.
NuVideoDataBuffer* NuVideoDataBufferCreate(SInt32 displayTimeHigh, UInt32 displayTimeLow, OSType kind);
NuVideoDataBuffer* NuVideoDataBufferRetain(NuVideoDataBuffer* buffer);
// Drops one reference; the last frees the buffer (its pixel buffer released, its data freed).
void NuVideoDataBufferRelease(NuVideoDataBuffer* buffer);
VYStatus setupVideoSegment(NuOutputTrack* track, ImageDescriptionHandle description, SInt32 descriptionSeed);
// The decode accuracy for a source at an output size, and whether one field suffices.
CodecQ getDecompressionQualityForOptions(ImageDescriptionHandle description, SInt32 outputWidth,
                                         SInt32 outputHeight, Boolean* singleField);
Boolean considerSingleFieldMode(ImageDescriptionHandle description, SInt32 outputWidth, SInt32 outputHeight);
// The compression-session path's effect over one pixel buffer: a new buffer the caller releases.
VYStatus applyEffectToPixelBuffer(NuOutputTrack* track, FWPixelBufferRef source, FWPixelBufferRef* output,
                                  TimeValue time);
VYStatus NuAppendSessionTrailer(NuOutputTrack* track);
