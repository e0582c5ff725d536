// Compression sessions: frames handed over as pixel buffers with their times, compressed by an image
// compressor through a compression sequence (host/icm/compression_sequence.h), and handed back as encoded
// frames, in decode order and each exactly once, to the session's output procedure. Beside them: the
// session options, per-frame options, encoded frames and multi-pass storage.
//
// Objects are counted: each Create gives the caller one reference, Retain adds one, Release drops one, and
// the last release frees the object. Null passes Retain and Release.
//
// Options (class 'icso'; the value's size in bytes, pointer-sized ones written "ptr"):
//  'imco' ptr   CompressorComponent: the compressor, a codec choice or a configured instance (0: any)
//  'imps' ptr   ICMMultiPassStorageRef: retained by the options, and by a session whose compressor's
//               information says it can compress in several passes (compress flag 0x00100000); any other
//               compressor compresses in one pass and the session does not keep the storage
//  'psfr' 4     the longest run of frames between partial sync frames (kept; 0: no limit)
//  'cost' ptr   Handle of the compressor's settings, copied; a session opens its compressor and hands them
//               to it (ImageCodecSetSettings). Reading it gives a new copy the caller disposes
//  'deep' 4     the depth of the compressed frames (0: 24)
//  'qual' 4     the spatial quality (CodecQ; 0: normal)
//  'kyfr' 4     the key frame interval (0: none but the first and those asked for)
//  'aver' 4     the average data rate, bytes per second: each frame's compressor gets it as data-rate
//               parameters, with the frame's duration in milliseconds (its display duration, else from
//               'fran')
//  'hard' n*8   data-rate limits, each {bytes, 32-bit; seconds, 32-bit float}, at most 16 (kept)
//  'fran' 4     the expected frame rate (Fixed)
//  'ends' 2     two Booleans: frames may start before the start time, and run past the end (kept)
//  'exsf' 4     the horizontal scale of the source's pixel aspect (Fixed; kept)
//  'frco' 8     the expected frame count (kept)
//  'clap' 32    ImageDescriptionCleanAperture: the session's description gets it as its 'clap' extension
//  'pasp' 8     ImageDescriptionPixelAspectRatio: its 'pasp' extension
//  'scam' 4     the scaling mode of sources of another size (kept: every such source is scaled to fill)
// Beside them four Booleans with their own calls: temporal compression allowed (off: every frame is a key
// frame; on: the temporal quality is the spatial quality), frame reordering allowed and frame time changes
// allowed (kept; the compressors here code frames in display order), and durations needed (each frame is
// held until the next frame's display time, or CompleteFrames' next time stamp, gives its duration when it
// came without one). Unknown classes and IDs answer kErrPropertyNotSupported; a value of another size, or
// a buffer too small to read into, kErrPropertySizeMismatch (as the image-description properties do).
//
// Sessions: ICMCompressionSessionCreate copies the options, opens the compressor and begins the sequence
// at once, so the description ('icse', 'idsc') is there from the start. Each frame's pixel buffer is read
// where it lies when it has the session's size (in any format the compressor can be given), else scaled
// into the session's size first (formats graphics draws only). A frame is compressed before
// ICMCompressionSessionEncodeFrame returns; its source tracking procedure is then called once with
// kVYSourceTrackLetGo and kVYSourceTrackLastCall, and either
// kVYSourceTrackEncoded or kVYSourceTrackDropped. The output procedure runs on the thread
// that encodes (or completes, or releases the session); its non-zero answer is what EncodeFrame returns. The
// frame options ('icfo', 'keyf', one Boolean) ask for a key frame. Frames still held when the session's
// last reference goes are handed out first.
//
// A compressor that answers the frame calls (VYImageCodecPrepareToCompressFrames, VYImageCodecEncodeFrame,
// VYImageCodecCompleteFrames) is driven through them instead of a sequence: the session makes the
// description (its size, type, depth, 'clap' and 'pasp'), the compressor completes it and says which
// format it reads and how far its frames may run ahead of display order; each frame goes to it (drawn
// into that format when the buffer has another size or format, for formats graphics draws) with its
// display number, from 0 in the order given, and it hands its frames back in decode order through
// VYCompressorSessionEmitFrame, or gives a source frame up through VYCompressorSessionDropFrame; a source
// frame's tracking procedure is called when it is emitted or dropped (a source the compressor still holds
// when the session goes is dropped). CompleteFrames, the end of a pass and the last release ask the
// compressor for the frames it holds first. The n-th frame emitted (from 0) decodes at the (n - delay)-th
// smallest display time given, the first `delay` frames one frame step apart before the first display
// time (the step: the first frame's duration, else the gap of the first two times, else the expected
// frame rate's), so that no display offset is negative; its decode duration runs to the next frame's
// decode time. An emission that would be shown before it is decoded, or, without frame reordering, out
// of display order, is refused (kErrParam).
//
// Encoded frames: the data, the description (the session's; valid while the frame lives), the times in the
// session's time scale with their valid-time flags (display time and duration as given; through a
// sequence the decode time equals the display time and the display offset is 0, since frames come out in
// display order), the media sample flags (kVYSampleFlagNotSync for a frame that is not a key frame) and
// the decode number, from 1.
#pragma once

#include "host/bedrock/bkbase.h"
#include "host/bedrock/bkdata.h"
#include "host/bedrock/bkdictionary.h"
#include "host/components/component_properties.h"
#include "host/files/file_manager.h"
#include "host/interfaces/imagecodec_types.h"
#include "host/pixelbuffer/pixel_buffer.h"

struct ICMCompressionSessionOptions;
using ICMCompressionSessionOptionsRef = ICMCompressionSessionOptions*;
struct ICMCompressionSession;
using ICMCompressionSessionRef = ICMCompressionSession*;
struct ICMCompressionFrameOptions;
using ICMCompressionFrameOptionsRef = ICMCompressionFrameOptions*;
struct ICMEncodedFrame;
using ICMEncodedFrameRef = ICMEncodedFrame*;
struct ICMMultiPassStorage;
using ICMMultiPassStorageRef = ICMMultiPassStorage*;

inline constexpr OSType kVYSessionOptionsClass = FourCC("icso");
inline constexpr OSType kVYSessionOptionCompressor = FourCC("imco");
inline constexpr OSType kVYSessionOptionMultiPassStorage = FourCC("imps");
inline constexpr OSType kVYSessionOptionPartialSyncInterval = FourCC("psfr");
inline constexpr OSType kVYSessionOptionCodecSettings = FourCC("cost");
inline constexpr OSType kVYSessionOptionDepth = FourCC("deep");
inline constexpr OSType kVYSessionOptionSpatialQuality = FourCC("qual");
inline constexpr OSType kVYSessionOptionKeyFrameRate = FourCC("kyfr");
inline constexpr OSType kVYSessionOptionDataRate = FourCC("aver");
inline constexpr OSType kVYSessionOptionRateLimits = FourCC("hard");
inline constexpr OSType kVYSessionOptionFrameRate = FourCC("fran");
inline constexpr OSType kVYSessionOptionFramesBeyondEnds = FourCC("ends");
inline constexpr OSType kVYSessionOptionAspectScale = FourCC("exsf");
inline constexpr OSType kVYSessionOptionFrameCount = FourCC("frco");
inline constexpr OSType kVYSessionOptionCleanAperture = FourCC("clap");
inline constexpr OSType kVYSessionOptionPixelSpacing = FourCC("pasp");
inline constexpr OSType kVYSessionOptionScalingMode = FourCC("scam");

inline constexpr OSType kVYCompressionSessionClass = FourCC("icse");
inline constexpr OSType kVYCompressionSessionImageDesc = FourCC("idsc");
inline constexpr OSType kVYCompressionSessionBufferAttributes = FourCC("batt");

inline constexpr OSType kVYFrameOptionsClass = FourCC("icfo");
inline constexpr OSType kVYFrameOptionKeyFrame = FourCC("keyf");

// One data-rate limit ('hard').
struct ICMDataRateLimit {
    int32_t dataSize;    // bytes
    float dataDuration;  // seconds
};
inline constexpr size_t kVYRateLimitsMax = 16;

// --- Options ------------------------------------------------------------------------------------------

VYStatus ICMCompressionSessionOptionsCreate(BKAllocatorRef allocator,
                                            ICMCompressionSessionOptionsRef* options);
ICMCompressionSessionOptionsRef ICMCompressionSessionOptionsRetain(ICMCompressionSessionOptionsRef options);
void ICMCompressionSessionOptionsRelease(ICMCompressionSessionOptionsRef options);
VYStatus ICMCompressionSessionOptionsSetProperty(ICMCompressionSessionOptionsRef options, OSType propClass,
                                                 OSType propID, ByteCount propValueSize,
                                                 const void* propValue);
// sizeUsed (may be null) receives the value's size.
VYStatus ICMCompressionSessionOptionsGetProperty(ICMCompressionSessionOptionsRef options, OSType propClass,
                                                 OSType propID, ByteCount propValueSize, void* propValue,
                                                 ByteCount* sizeUsed);
VYStatus ICMCompressionSessionOptionsSetAllowTemporalCompression(ICMCompressionSessionOptionsRef options,
                                                                 Boolean allow);
VYStatus ICMCompressionSessionOptionsSetAllowFrameReordering(ICMCompressionSessionOptionsRef options,
                                                             Boolean allow);
VYStatus ICMCompressionSessionOptionsSetAllowFrameTimeChanges(ICMCompressionSessionOptionsRef options,
                                                              Boolean allow);
VYStatus ICMCompressionSessionOptionsSetDurationsNeeded(ICMCompressionSessionOptionsRef options,
                                                        Boolean needed);
// False for null options.
Boolean ICMCompressionSessionOptionsGetAllowTemporalCompression(ICMCompressionSessionOptionsRef options);
Boolean ICMCompressionSessionOptionsGetAllowFrameReordering(ICMCompressionSessionOptionsRef options);
Boolean ICMCompressionSessionOptionsGetAllowFrameTimeChanges(ICMCompressionSessionOptionsRef options);
Boolean ICMCompressionSessionOptionsGetDurationsNeeded(ICMCompressionSessionOptionsRef options);

// --- Multi-pass storage -------------------------------------------------------------------------------

using ICMMultiPassStorageCreationFlags = uint32_t;

// Storage over a new file in directoryRef (null: the temporary folder), named fileName (null: a temporary
// name), made with an exclusive create so that no existing file is ever taken over; the file is removed
// when the storage's last reference goes. flags must be 0. kErrParam for a bad name or flags,
// kErrDuplicateName when the name exists, the file manager's failures otherwise.
VYStatus ICMMultiPassStorageCreateWithTemporaryFile(BKAllocatorRef allocator, const FSRef* directoryRef,
                                                    BKStringRef fileName,
                                                    ICMMultiPassStorageCreationFlags flags,
                                                    ICMMultiPassStorageRef* storage);
ICMMultiPassStorageRef ICMMultiPassStorageRetain(ICMMultiPassStorageRef storage);
void ICMMultiPassStorageRelease(ICMMultiPassStorageRef storage);

// Records for a compressor's passes, each kept by its time stamp and index (0 or more) in the storage's
// file; only where each lies is kept in memory. SetData writes a copy of the data's bytes (at most
// kVYMultiPassStorageMostRecordBytes), replacing the key's record (in its place when the new one fits
// there, else at the file's end); a write that fails leaves the key without a record. CopyData gives a
// new data object the caller releases (BKRelease), once the record's size has been checked against the
// file. kErrParam for a null argument, a negative index, a record too large, a key without a record or
// a record the file no longer holds as written; kErrEOF for a file that ends before the record; the file
// layer's failures otherwise. Either call may come from any thread.
inline constexpr uint32_t kVYMultiPassStorageMostRecordBytes = 0x7FFFFF00;
VYStatus VYMultiPassStorageSetData(ICMMultiPassStorageRef storage, TimeValue64 timeStamp, BKIndex index,
                                   BKDataRef data);
VYStatus VYMultiPassStorageCopyData(ICMMultiPassStorageRef storage, TimeValue64 timeStamp, BKIndex index,
                                    BKDataRef* data);

// --- Encoded frames -----------------------------------------------------------------------------------

using ICMValidTimeFlags = uint32_t;
inline constexpr ICMValidTimeFlags kVYValidDisplayTimeStamp = 0x1;
inline constexpr ICMValidTimeFlags kVYValidDisplayDuration = 0x2;
inline constexpr ICMValidTimeFlags kVYValidDecodeTimeStamp = 0x4;
inline constexpr ICMValidTimeFlags kVYValidDecodeDuration = 0x8;
inline constexpr ICMValidTimeFlags kVYValidDisplayOffset = 0x10;

ICMEncodedFrameRef ICMEncodedFrameRetain(ICMEncodedFrameRef frame);
void ICMEncodedFrameRelease(ICMEncodedFrameRef frame);
// Null and 0 for a null frame.
const UInt8* ICMEncodedFrameGetDataPtr(ICMEncodedFrameRef frame);
ByteCount ICMEncodedFrameGetDataSize(ICMEncodedFrameRef frame);
// The session's description (not the caller's to dispose; its data size is not the frame's).
VYStatus ICMEncodedFrameGetImageDescription(ICMEncodedFrameRef frame, ImageDescriptionHandle* desc);
VYTimeScale ICMEncodedFrameGetTimeScale(ICMEncodedFrameRef frame);
ICMValidTimeFlags ICMEncodedFrameGetValidTimeFlags(ICMEncodedFrameRef frame);
TimeValue64 ICMEncodedFrameGetDisplayTimeStamp(ICMEncodedFrameRef frame);
TimeValue64 ICMEncodedFrameGetDisplayDuration(ICMEncodedFrameRef frame);
TimeValue64 ICMEncodedFrameGetDecodeTimeStamp(ICMEncodedFrameRef frame);
TimeValue64 ICMEncodedFrameGetDecodeDuration(ICMEncodedFrameRef frame);
TimeValue64 ICMEncodedFrameGetDisplayOffset(ICMEncodedFrameRef frame);
uint32_t ICMEncodedFrameGetMediaSampleFlags(ICMEncodedFrameRef frame);
int64_t ICMEncodedFrameGetDecodeNumber(ICMEncodedFrameRef frame);

// --- Sessions -----------------------------------------------------------------------------------------

// The output procedure: err is 0 with a frame (which the procedure may retain), or a failure without one.
using ICMEncodedFrameOutputCallback = VYStatus (*)(void* encodedFrameOutputRefCon,
                                                   ICMCompressionSessionRef session, VYStatus err,
                                                   ICMEncodedFrameRef frame, void* reserved);
struct ICMEncodedFrameOutputRecord {
    ICMEncodedFrameOutputCallback encodedFrameOutputCallback;
    void* encodedFrameOutputRefCon;
    BKAllocatorRef frameDataAllocator;  // accepted; frames are allocated by the host
};

using ICMSourceTrackingFlags = uint32_t;
inline constexpr ICMSourceTrackingFlags kVYSourceTrackLastCall = 0x1;
inline constexpr ICMSourceTrackingFlags kVYSourceTrackLetGo = 0x2;
inline constexpr ICMSourceTrackingFlags kVYSourceTrackEncoded = 0x4;
inline constexpr ICMSourceTrackingFlags kVYSourceTrackDropped = 0x8;
using ICMSourceTrackingCallback = void (*)(void* sourceTrackingRefCon, ICMSourceTrackingFlags flags,
                                           void* sourceFrameRefCon, void* reserved);
struct ICMSourceTrackingCallbackRecord {
    ICMSourceTrackingCallback sourceTrackingCallback;
    void* sourceTrackingRefCon;
};

// width and height: the frames' size (1 to 32767); options and sourcePixelBufferAttributes may be null.
// The attributes' pixel format, when graphics draws it, is the format the session's own sources take.
// kErrParam for a missing output procedure or result, a bad size or time scale; kErrNoCodec when no
// compressor serves cType; the compressor's failures are returned, with nothing made.
VYStatus ICMCompressionSessionCreate(BKAllocatorRef allocator, int32_t width, int32_t height, CodecType cType,
                                     VYTimeScale timeScale, ICMCompressionSessionOptionsRef options,
                                     BKDictionaryRef sourcePixelBufferAttributes,
                                     ICMEncodedFrameOutputRecord* encodedFrameOutputRecord,
                                     ICMCompressionSessionRef* session);
ICMCompressionSessionRef ICMCompressionSessionRetain(ICMCompressionSessionRef session);
void ICMCompressionSessionRelease(ICMCompressionSessionRef session);

// validTimeFlags: kVYValidDisplayTimeStamp and kVYValidDisplayDuration say which
// of the two times are given. frameOptions, sourceTrackingCallback (or its procedure) may be null.
// kErrParam for a missing session or pixel buffer.
VYStatus ICMCompressionSessionEncodeFrame(ICMCompressionSessionRef session, FWPixelBufferRef pixelBuffer,
                                          TimeValue64 displayTimeStamp, TimeValue64 displayDuration,
                                          ICMValidTimeFlags validTimeFlags,
                                          ICMCompressionFrameOptionsRef frameOptions,
                                          ICMSourceTrackingCallbackRecord* sourceTrackingCallback,
                                          void* sourceFrameRefCon);
// Hands out the frames held for their durations: all of them, or those shown at or before
// completeUntilDisplayTimeStamp. nextDisplayTimeStamp, when later than a held frame's display time, gives
// its duration.
VYStatus ICMCompressionSessionCompleteFrames(ICMCompressionSessionRef session, Boolean completeAllFrames,
                                             TimeValue64 completeUntilDisplayTimeStamp,
                                             TimeValue64 nextDisplayTimeStamp);
// ('icse', 'idsc'): ImageDescriptionHandle, the session's (valid while the session or a frame of it lives).
// ('icse', 'batt'): BKDictionaryRef, a new dictionary the caller releases: the pixel format the compressor
// reads, the session's width and height, and the caller's attributes beside them.
VYStatus ICMCompressionSessionGetProperty(ICMCompressionSessionRef session, OSType propClass, OSType propID,
                                          ByteCount propValueSize, void* propValue, ByteCount* sizeUsed);
VYTimeScale ICMCompressionSessionGetTimeScale(ICMCompressionSessionRef session);

// --- Passes -------------------------------------------------------------------------------------------
//
// A session whose compressor can compress in several passes and that keeps multi-pass storage encodes the
// same frames once per pass. The compressor plans the passes (ImageCodecBeginPass, ImageCodecEndPass,
// ImageCodecProcessBetweenPasses); one that does not answer those calls is ready for its output pass after
// the first. In a pass without kVYPassOutputsFrames frames are compressed but none
// reaches the output procedure; in a pass with kVYPassNeedsNoSource a frame may come
// without a pixel buffer (only its times count).

using ICMCompressionPassModeFlags = uint32_t;
inline constexpr ICMCompressionPassModeFlags kVYPassOutputsFrames = 0x1;
inline constexpr ICMCompressionPassModeFlags kVYPassNeedsNoSource = 0x2;
inline constexpr ICMCompressionPassModeFlags kVYPassWritesStorage = 0x4;
inline constexpr ICMCompressionPassModeFlags kVYPassReadsStorage = 0x8;
inline constexpr ICMCompressionPassModeFlags kVYPassNotReadyToOutput = 0x10;

// Whether the session can encode in passes; *firstPassModeFlags (may be null) the modes of its first pass
// (write to the storage, not ready to output frames), or output alone for a session that cannot.
Boolean ICMCompressionSessionSupportsMultiPass(ICMCompressionSessionRef session,
                                               ICMCompressionPassModeFlags* firstPassModeFlags);
// flags must be 0. kErrParam for a session that cannot encode in passes, a pass already begun, or modes
// that both output frames and say they are not ready to; the compressor's failure otherwise.
VYStatus ICMCompressionSessionBeginPass(ICMCompressionSessionRef session, ICMCompressionPassModeFlags passModeFlags,
                                        uint32_t flags);
// Hands out (or, in an analysis pass, drops) every frame still held, then ends the pass.
VYStatus ICMCompressionSessionEndPass(ICMCompressionSessionRef session);
// One step between passes; call again until *interpassProcessingDone, then begin the pass with
// *requestedNextPassModeFlags. kErrParam inside a pass.
VYStatus ICMCompressionSessionProcessBetweenPasses(ICMCompressionSessionRef session, uint32_t flags,
                                                   Boolean* interpassProcessingDone,
                                                   ICMCompressionPassModeFlags* requestedNextPassModeFlags);

// --- Frame options ------------------------------------------------------------------------------------

VYStatus ICMCompressionFrameOptionsCreate(BKAllocatorRef allocator, ICMCompressionSessionRef session,
                                          ICMCompressionFrameOptionsRef* options);
ICMCompressionFrameOptionsRef ICMCompressionFrameOptionsRetain(ICMCompressionFrameOptionsRef options);
void ICMCompressionFrameOptionsRelease(ICMCompressionFrameOptionsRef options);
VYStatus ICMCompressionFrameOptionsSetProperty(ICMCompressionFrameOptionsRef options, OSType propClass,
                                               OSType propID, ByteCount propValueSize, const void* propValue);
VYStatus ICMCompressionFrameOptionsGetProperty(ICMCompressionFrameOptionsRef options, OSType propClass,
                                               OSType propID, ByteCount propValueSize, void* propValue,
                                               ByteCount* sizeUsed);

// --- Frame-by-frame compressors -------------------------------------------------------------------
//
// Called by a compressor driven frame by frame, on the thread of the session call that handed it control
// (encoding, completing, a pass call or the last release); the frames go to the output procedure when
// that call returns to the session.

using VYCompressorFrameFlags = uint32_t;
inline constexpr VYCompressorFrameFlags kVYCompressorFrameSync = 0x1;         // decodes alone
inline constexpr VYCompressorFrameFlags kVYCompressorFramePartialSync = 0x2;  // decodes alone after a few
inline constexpr VYCompressorFrameFlags kVYCompressorFrameDroppable = 0x4;    // no other frame depends on it
// The media sample flag of a frame no other frame depends on (the 'sdtp' byte's is-depended-on 2, << 24).
inline constexpr uint32_t kVYSampleFlagNotDependedOn = 0x08000000;

// The encoded frame of the source frame of displayNumber (copied). kErrParam for a number the session
// does not hold, or an emission the rules above refuse; kErrMemFull.
VYStatus VYCompressorSessionEmitFrame(ICMCompressionSessionRef session, const void* data, ByteCount size,
                                      int64_t displayNumber, VYCompressorFrameFlags flags);
// The source frame of displayNumber is given up. kErrParam for a number the session does not hold.
VYStatus VYCompressorSessionDropFrame(ICMCompressionSessionRef session, int64_t displayNumber);
