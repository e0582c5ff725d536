// Decompression sequences: the image compression manager's calls that decode a run of frames of one image
// description into one destination through a decompressor component.
//
// Begin opens the decompressor (the component given, or the codec FindCodec chooses), prepares it
// (ImageCodecPreDecompress) and plans the road of every frame from the codec's capabilities:
//  - straight into the destination, when the codec's flags cover the matrix (kCodecCanScale for scaling,
//    kCodecCanFlip for negative scales), the mask (kCodecCanMask) and the transfer mode
//    (kCodecCanTransferMode for modes other than copy and dither copy), no matte is set, and its wanted
//    pixel size or one of its wanted destination formats is the destination's format;
//  - else into an image buffer in the format the codec wants (the first of its wanted formats that
//    graphics can draw, or its wanted pixel size), of the source rectangle's size or of the size the
//    codec requested (requestedBufferWidth/Height; the sizes are kept for later preparations), which the
//    host then draws into the destination with CopyBits (rectangle-mapping matrices) or StdPix (other
//    matrices, mattes), through the mask and the transfer mode;
//    Into a Y'CbCr destination the wanted formats of the destination's range are taken first (video
//    range '2vuy', 'yuvs', 'y420'; full range 'yuvu', 'j420'), each group in the codec's order;
//  - for a wanted format graphics cannot draw ('2vuy', 'y420', 'syv9', ...): a chain. The image buffer is
//    memory of that format's transfer codec (the decompressor whose subtype is the format), made with its
//    ImageCodecNewImageBufferMemory and given back with ImageCodecDisposeMemory; the transfer codec is the
//    chain's second member: it has a sequence identifier of its own (ICMSequenceGetChainMember reaches
//    either member from the other), is prepared for the destination and draws the buffer there after
//    every frame of the first member (its own road is planned the same way, without a further chain).
//
// Frames. A frame is decoded in bands when the codec's band minimum is below the image height: bands of
// bandMin rows (the last takes the rest), each one ImageCodecBandDecompress with its start and stop lines
// and condition flags: 0x1 first band, 0x2 last band, 0x4 first frame of the sequence, and on the first
// band 0x8 new depth, 0x200 new colour table and 0x800 new destination whenever those changed (all three
// with the first frame and after every new plan). The data pointer the codec advances carries over from
// band to band. Data-loading and progress procedures (FDecompressImage) pass to the codec unchanged.
//
// Timed frames (DecompressSequenceFrameWhen with a frame time on a time base and without the caller's
// not-scheduled flag) go to the codec with their frame time only when it announces that it decodes
// asynchronously and schedules its frames itself (kCodecSchedulesFrames, 0x2000 and 0x10000 of the
// capability flags; the codec base sets kCodecRunsAsync, 0x32000, which holds both); otherwise the host
// holds each frame until its display time comes (a time-base callback) and decodes the held frames in
// display order. The caller's frame-time flags differ from those the codec base reads
// (host/interfaces/imagecodec_types.h); the frame time the codec receives is a copy with its flags
// translated:
//
//     caller's flag (this header)                     codec's flag (imagecodec_types.h)
//     0x1  kVYFrameTimeVirtualStartValid          ->  0x1  kVYCodecTimeVirtualStart
//     0x2  kVYFrameTimeUnscheduled                ->  0x4  kVYCodecTimeNotPaced
//     0x4  kVYFrameTimeDecodeTimeGiven            ->  0x8  kVYCodecTimeDecodeTimeGiven
//     0x8  kVYFrameTimeDecodeAtOnce               ->  0x10 kVYCodecTimeDecodeOnArrival
//     0x10 kVYFrameTimeNoDisplay                  ->  0x20 kVYCodecTimeNoDisplay (not drawn)
//     0x20 kVYFrameTimeServesLater                ->  0x20 kVYCodecTimeNoDisplay (not drawn)
//     none of 0x4, 0x8, 0x10, 0x20                ->  0x2  kVYCodecTimeNoDecodeNeeded (decoded with its
//                                                          draw; no separate decode: a frame to decode on
//                                                          arrival needs one, in the order frames came)
//     0x400 (synchronous callback) passes as it is; the caller's other bits are dropped.
//
// Frames the host holds: a not-scheduled frame is decoded and shown at once; a frame not to be displayed
// (0x10, 0x20) is decoded when due without updating the screen (the caller's codec flag 0x8 is added);
// 0x8 (decode now) has no meaning for a codec that cannot decode apart from drawing and is held like the
// rest.
//
// Completion. A frame given a completion record reaches the client's procedure exactly once with the
// destination-done flag (0x2): with the codec's status and flags (ICMDecompressComplete, ...CompleteS,
// ...CompleteWithBuffer), plus 0x8 when the host's own transfer step (image buffer or chain) drew it; a
// codec that reports nothing has its frame completed by the host with the call's status and 0x3 when
// ImageCodecBandDecompress returns (unless it announced kCodecSchedulesFrames and succeeded). Reports without
// 0x2 (source done, decoded ahead, not displayable) are passed on as they come. A frame that fails is
// completed with its failure too. Frames the host still holds are completed with -1 and 0x3 by
// CDSequenceFlush and CDSequenceEnd; End flushes the codecs first, so every frame has its completion before
// End returns. The client's procedure may run on the host's callback thread or on a codec's thread.
//
// Flush requests. ICMDecompressCompleteS answers kErrCodecFlushRequested (-8979) while the host wants the
// codec's queue flushed, which is when the destination road changed under frames still queued in the codec:
// SetDSequenceMatrix, SetDSequenceSrcRect, SetDSequenceMask, SetDSequenceMatte, SetDSequenceTransferMode
// and ReplaceDSequenceImageDescription while the sequence has frames outstanding in the codec. The request
// ends with CDSequenceFlush (the codec base calls it on -8979) or when no frame is left outstanding. The
// codec's -8978 (a flush is pending) and the caller's codec flags 0x2000 and 0x4000 pass unchanged.
//
// Threads: every call may be made on any thread; the calls of one sequence into its codecs are serialised,
// except CDSequenceFlush, which a codec may make from inside its own completion report.
#pragma once

#include "host/core/timerecord.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/interfaces/imagecodec_types.h"
#include "host/threads/threads.h"

// --- Flags ----------------------------------------------------------------------------------------------

// The caller's codec flags (DecompressSequenceFrame's inFlags; handed to the codec as its caller flags).
inline constexpr CodecFlags kCodecFlagUseImageBuffer = 0x1;      // decode through the image buffer
inline constexpr CodecFlags kCodecFlagNoScreenUpdate = 0x8;      // decode, do not draw the destination
inline constexpr CodecFlags kCodecFlagDontOffscreen = 0x20;      // fail (-8968) rather than use a buffer
inline constexpr CodecFlags kCodecFlagOnlyScreenUpdate = 0x100;  // draw the image buffer again, no decode
inline constexpr CodecFlags kCodecFlagDifferenceFrame = 0x200;
inline constexpr CodecFlags kCodecFlagDontUseNewImageBuffer = 0x400;
inline constexpr CodecFlags kCodecFlagCatchUp = 0x1000;  // decode without displaying

// The out flags of a frame call.
inline constexpr CodecFlags kCodecOutUpdateOnNextIdle = 0x200;
inline constexpr CodecFlags kCodecOutUpdateOnDataSourceChange = 0x400;
inline constexpr CodecFlags kCodecOutSequenceSensitive = 0x800;  // the codec's format flag 0x2000
inline constexpr CodecFlags kCodecOutUpdateOnTimeChange = 0x1000;
inline constexpr CodecFlags kCodecOutImageBufferNotSource = 0x2000;  // the buffer holds a chain's input
inline constexpr CodecFlags kCodecOutUsedNewImageBuffer = 0x4000;
inline constexpr CodecFlags kCodecOutUsedImageBuffer = 0x8000;

// Completion flags.
inline constexpr int16_t kVYDoneSource = 0x1;
inline constexpr int16_t kVYDoneDestination = 0x2;
inline constexpr int16_t kVYDoneOffscreen = 0x8;
inline constexpr int16_t kVYDoneFrameDropped = 0x40;
inline constexpr int16_t kVYDoneDecoded = 0x400;
inline constexpr int16_t kVYDoneNotDisplayable = 0x800;
inline constexpr int16_t kVYDoneNotDrawn = 0x1000;

// A codec announces in its capability flags that it takes frames with their times and completes them
// later (the codec base sets this when it queues).
inline constexpr int32_t kCodecRunsAsync = 0x32000;
// Asynchronous decoding (0x2000) with frames scheduled by the codec (0x10000): what makes the host hand a
// codec its timed frames (a codec's Preflight may clear 0x20000, which says nothing of either).
inline constexpr int32_t kCodecSchedulesFrames = 0x12000;
// The format flag of a codec's information that makes it sequence sensitive.
inline constexpr uint32_t kCodecInfoSequenceSensitive = 0x2000;

// The caller's frame-time flags (see the table above).
inline constexpr int32_t kVYFrameTimeVirtualStartValid = 0x1;
inline constexpr int32_t kVYFrameTimeUnscheduled = 0x2;
inline constexpr int32_t kVYFrameTimeDecodeTimeGiven = 0x4;
inline constexpr int32_t kVYFrameTimeDecodeAtOnce = 0x8;
inline constexpr int32_t kVYFrameTimeNoDisplay = 0x10;
inline constexpr int32_t kVYFrameTimeServesLater = 0x20;

// The codec's frame-time flags for a caller's.
int32_t ICMTranslateFrameTimeFlags(int32_t callerFlags);

// ICMSequenceGetChainMember directions.
inline constexpr int32_t kVYChainUpstream = 1;     // the member whose output this one draws
inline constexpr int32_t kVYChainDownstream = -1;  // the member that draws this one's output

// Codec memory each sequence may hand out at once (CDSequenceNewMemory).
inline constexpr size_t kCDSequenceCodecMemoryBudget = size_t{16} << 20;

// --- Beginning and frames -------------------------------------------------------------------------------

// port null: the current port (and device). srcRect null: the whole image (a given one is clipped to it).
// matrix null: identity. flags: kCodecFlagUseImageBuffer keeps the road through an image buffer whatever
// the codec could draw itself (a frame's own kCodecFlagUseImageBuffer does the same from that frame on).
// codec: a decompressor component or one of the codec choices
// (host/interfaces/imagecodec_types.h). The description is copied. kErrParam for a bad description or a
// null seqID; kErrNoCodec when no decompressor serves it; the codec's failures are returned.
VYStatus DecompressSequenceBegin(ImageSequence* seqID, ImageDescriptionHandle desc, CGrafPtr port, GDHandle gdh,
                              const Rect* srcRect, const MatrixRecord* matrix, int16_t mode, RgnHandle mask,
                              CodecFlags flags, CodecQ accuracy, DecompressorComponent codec);
// The same with the first frame's data at hand (given to the codec's preparation).
VYStatus DecompressSequenceBeginS(ImageSequence* seqID, ImageDescriptionHandle desc, Ptr data, int32_t dataSize,
                               CGrafPtr port, GDHandle gdh, const Rect* srcRect, const MatrixRecord* matrix,
                               int16_t mode, RgnHandle mask, CodecFlags flags, CodecQ accuracy,
                               DecompressorComponent codec);

// A sequence that decodes into buffers of a pixel-buffer pool (or, with pool format 'glop', an OpenGL-buffer
// pool) of width x height: the pool and its format go to the codec in its parameters (the codec base's
// buffer path). Each frame draws into the buffer given to DecompressSequenceFrameWithBuffer, or one the host
// takes from a pixel-buffer pool (an OpenGL pool's codec makes its own); bufferProc (may be null) receives
// every finished frame's buffer (the one the codec reported with ICMDecompressCompleteWithBuffer, else the
// frame's) before the frame's completion.
using ICMSequenceBufferProcPtr = void (*)(VYStatus result, int16_t flags, FWImageBufferRef buffer,
                                          RefConType refCon);
VYStatus ICMDecompressSequenceBeginForPool(ImageSequence* seqID, ImageDescriptionHandle desc, Ptr data,
                                        int32_t dataSize, void* pool, OSType poolPixelFormat, int32_t width,
                                        int32_t height, CodecFlags flags, CodecQ accuracy,
                                        DecompressorComponent codec, ICMSequenceBufferProcPtr bufferProc,
                                        RefConType bufferRefCon);

// data's size is the description's data size. outFlags may be null. asyncCompletionProc null: the frame is
// decoded before the call returns. A frame of no bytes (a size of 0 or below) without a data-loading
// procedure is refused with kErrParam before a codec sees it (its completion is called with that status),
// unless only the screen is to be updated (kCodecFlagOnlyScreenUpdate).
VYStatus DecompressSequenceFrame(ImageSequence seqID, Ptr data, CodecFlags inFlags, CodecFlags* outFlags,
                              ICMCompletionProcRecord* asyncCompletionProc);
VYStatus DecompressSequenceFrameS(ImageSequence seqID, Ptr data, int32_t dataSize, CodecFlags inFlags,
                               CodecFlags* outFlags, ICMCompletionProcRecord* asyncCompletionProc);
// frameTime (may be null): the frame's display time, its time base, rate and flags (the caller's form).
VYStatus DecompressSequenceFrameWhen(ImageSequence seqID, Ptr data, int32_t dataSize, CodecFlags inFlags,
                                  CodecFlags* outFlags, ICMCompletionProcRecord* asyncCompletionProc,
                                  const ICMFrameTimeRecord* frameTime);
// The same with decompression frame options (decompression_frame_options.h; null: none), which the codec
// reads and writes for this frame; the frame holds them until it ends.
VYStatus DecompressSequenceFrameWhenWithOptions(ImageSequence seqID, Ptr data, int32_t dataSize,
                                             CodecFlags inFlags, CodecFlags* outFlags,
                                             ICMCompletionProcRecord* asyncCompletionProc,
                                             const ICMFrameTimeRecord* frameTime,
                                             ICMDecompressionFrameOptionsRef frameOptions);
// The same into a buffer of the sequence's pool (null: one from the pool).
VYStatus DecompressSequenceFrameWithBuffer(ImageSequence seqID, Ptr data, int32_t dataSize, CodecFlags inFlags,
                                        CodecFlags* outFlags, ICMCompletionProcRecord* asyncCompletionProc,
                                        const ICMFrameTimeRecord* frameTime, FWImageBufferRef buffer);

// One image: a sequence begun, one frame, the sequence ended. DecompressImage maps srcRect (null: the
// image) onto dstRect (null: the same); FDecompressImage takes a matrix, a matte, a codec, the data's size
// (0 without a data-loading procedure: the description's) and the data-loading and progress procedures
// (null, or records whose procedure is null, for none). A frame of no bytes is refused as above.
VYStatus DecompressImage(Ptr data, ImageDescriptionHandle desc, PixMapHandle dst, const Rect* srcRect,
                      const Rect* dstRect, int16_t mode, RgnHandle mask);
VYStatus FDecompressImage(Ptr data, ImageDescriptionHandle desc, PixMapHandle dst, const Rect* srcRect,
                       const MatrixRecord* matrix, int16_t mode, RgnHandle mask, PixMapHandle matte,
                       const Rect* matteRect, CodecQ accuracy, DecompressorComponent codec,
                       int32_t bufferSize, ICMDataProcRecord* dataProc, ICMProgressProcRecord* progressProc);

// A compressed pixel map (a picture's compressed image handed to a port's pixel-map procedure,
// host/graphics/pictures.h): its image description (the picture's; not to be disposed), data (null when
// the port draws nothing) and data size; the data-loading and progress records, when given, are cleared
// (the data is all in memory). kErrParam for a pixel map that is not compressed.
VYStatus GetCompressedPixMapInfo(PixMapPtr pix, ImageDescriptionHandle* desc, Ptr* data, int32_t* bufferSize,
                              ICMDataProcRecord* dataProc, ICMProgressProcRecord* progressProc);

// --- Sequence settings ----------------------------------------------------------------------------------
// Each changes what the next frame's plan is made from (the codec is prepared again before that frame);
// kErrParam for an unknown sequence.

VYStatus SetDSequenceMatrix(ImageSequence seqID, const MatrixRecord* matrix);  // null: identity
VYStatus SetDSequenceSrcRect(ImageSequence seqID, const Rect* srcRect);        // null: the whole image
VYStatus SetDSequenceMask(ImageSequence seqID, RgnHandle mask);                // copied; null: none
VYStatus SetDSequenceMatte(ImageSequence seqID, PixMapHandle matte, const Rect* matteRect);
VYStatus SetDSequenceTransferMode(ImageSequence seqID, int16_t mode, const RGBColor* opColor);
VYStatus SetDSequenceAccuracy(ImageSequence seqID, CodecQ accuracy);
// flags := (flags & ~flagsMask) | (newFlags & flagsMask); kept for the caller and the codecs' queries.
// Two bits are requests to the codec (CodecDecompressParams), which is prepared again for the next frame
// when either changes: kDSequenceSingleField asks for one field of two-field frames (as 'fiel' 1), and
// kDSequenceDeinterlace for deinterlaced frames; whether the codec took the latter up is the sequence's
// 'dein' answer (ICMSequenceGetInfo).
inline constexpr int32_t kDSequenceSingleField = 0x1000;
inline constexpr int32_t kDSequenceDeinterlace = 0x2000;
VYStatus SetDSequenceFlags(ImageSequence seqID, int32_t flags, int32_t flagsMask);
// The time code the next frames carry (both records copied, 16 and 8 bytes; null clears).
VYStatus SetDSequenceTimeCode(ImageSequence seqID, const void* timeCodeDefinition, const void* timeCodeRecord);
// Kept for codecs that schedule frames themselves; frames the host holds are shown when decoded.
VYStatus SetDSequenceNonScheduledDisplayTime(ImageSequence seqID, TimeValue64 displayTime, VYTimeScale scale,
                                          uint32_t flags);
VYStatus SetDSequenceNonScheduledDisplayDirection(ImageSequence seqID, Fixed rate);

// 1 while frames are held or outstanding in a codec (or the codec says it is busy), 0 when idle, a negative
// status for an unknown sequence.
VYStatus CDSequenceBusy(ImageSequence seqID);
// Completes every held frame with -1 and flushes every member's codec (ImageCodecFlush).
VYStatus CDSequenceFlush(ImageSequence seqID);
// Flushes, takes back the codec memory (each block's memory-gone procedure is called), disposes the data
// sources, closes the codecs and frees the sequence; the identifier is refused afterwards.
VYStatus CDSequenceEnd(ImageSequence seqID);
// The destination was drawn over: the next frame draws it whole (new-destination condition).
VYStatus CDSequenceInvalidate(ImageSequence seqID, RgnHandle invalRgn);
// Passed on to the codecs (ImageCodecSetTimeBase) when they answer it.
VYStatus CDSequenceSetTimeBase(ImageSequence seqID, TimeBase base);
// Whether the sequence decodes newDesc as it is: the codec's answer (ImageCodecIsImageDescriptionEquivalent)
// when it gives one (its status is 0, or its Boolean is true whatever the status), else the descriptions are
// equal apart from the data-reference index, the name and the data size.
VYStatus CDSequenceEquivalentImageDescription(ImageSequence seqID, ImageDescriptionHandle newDesc,
                                           Boolean* equivalent);
// Also whether ReplaceDSequenceImageDescription could switch the sequence to newDesc (same codec type, width
// and height).
VYStatus CDSequenceEquivalentImageDescriptionS(ImageSequence seqID, ImageDescriptionHandle newDesc,
                                            Boolean* equivalent, Boolean* canSwitch);
// kErrParam when the sequence cannot switch (see above).
VYStatus ReplaceDSequenceImageDescription(ImageSequence seqID, ImageDescriptionHandle newDesc);
// The image buffer of the first member's road (null when it draws straight into the destination).
VYStatus GetDSequenceImageBuffer(ImageSequence seqID, GWorldPtr* gworld);

// --- Codec memory ---------------------------------------------------------------------------------------

// Memory that lives with the sequence: at most kCDSequenceCodecMemoryBudget bytes at once
// (kErrCodecNoMemoryNow past it, kErrMemFull when the allocation fails). memoryGoneProc (may be null) is
// called with the block and refCon when the host takes it back (at CDSequenceEnd). A block given back is
// kept (up to the budget again) and handed out for a later request it fits, until CDSequenceEnd, which gives
// them to the process's kept codec memory (host/icm/codec_memory_blocks.h).
VYStatus CDSequenceNewMemory(ImageSequence seqID, Ptr* data, Size dataSize, int32_t dataUse,
                          ICMMemoryDisposedProcPtr memoryGoneProc, void* refCon);
VYStatus CDSequenceDisposeMemory(ImageSequence seqID, Ptr data);  // kErrParam for a block it did not give

// --- Data sources ---------------------------------------------------------------------------------------

// A source input of the sequence's first member: a record of its source-data list, owned by the host.
// Making, replacing the description of or disposing a source moves the major change seed; new data or a
// new queue moves the source's own seed and the minor seed. Codecs hear of changes through
// ImageCodecSourceChanged (when they answer it) as they happen, and find the list and the seeds in their
// parameters with every frame. The three calls take compression sequences too: their compressors find the
// list in their parameters with every frame (CodecCompressParams::sourceData).
VYStatus CDSequenceNewDataSource(ImageSequence seqID, CDSequenceDataSourcePtr* source, OSType sourceType,
                              int32_t sourceInputNumber, Handle dataDescription,
                              ICMConvertDataFormatProcPtr transferProc, void* transferRefCon);
VYStatus CDSequenceSetSourceData(CDSequenceDataSourcePtr source, void* data, int32_t dataSize);
// queue: a queue header of CDSequenceDataSourceQueueEntry records, or null to detach.
VYStatus CDSequenceSetSourceDataQueue(CDSequenceDataSourcePtr source, QHdrPtr queue);
VYStatus CDSequenceDisposeDataSource(CDSequenceDataSourcePtr source);

// The standard conversion procedure of a data source: converts the source's current (unconverted) data into
// the description asked for ('raw ' of a depth, or a pixel format, with its width and height; 16- and 32-bit
// forms, and 8-bit grey, 40, whose bytes are 255 minus the luminance as the host draws grey) through
// DecompressImage, scaling to that size, and makes the result the source's data, data size
// and description. The converted buffer and description belong to the source until the next conversion or
// its disposal; later data given with CDSequenceSetSourceData is converted as it arrives. Given to
// CDSequenceNewDataSource with a null context, the context becomes the new source. kErrParam for a context
// that is not a source of a sequence, or a description it cannot make; DecompressImage's failures are
// returned. The remaining arguments are not read.
VYStatus ICMStandardConvertDataFormat(void* refCon, int32_t flags, Handle desiredFormat, Handle sourceDataFormat,
                                   void* srcData, int32_t srcDataSize, void** dstData, int32_t* dstDataSize);

// --- Questions to the codec, sequence information ---------------------------------------------------------

// ImageCodecHitTestDataWithFlags on the first member's codec (with flags 0, ImageCodecHitTestData when the
// codec lacks the other); the point passes unchanged.
VYStatus HitTestDSequenceData(ImageSequence seqID, void* data, Size dataSize, Point where, int32_t* hit,
                           int32_t hitFlags);

// Keys (sizes in bytes):
//  'ftrp' trace procedure (pointer-sized), 'ftrr' its reference value (pointer-sized): on sequence 0 the
//         process-wide pair, on a sequence its own; settable.
//  'punt' (4), 'budt' (4), 'uuid' (16): the caller's preferred codecs, buddy token and media context,
//         settable, read back as set (0 before).
//  'fiel' (4): field handling, as the session option: 1 asks the codec for one field of two-field
//         frames (CodecDecompressParams::singleFieldRequested), which the host stretches; setting it
//         prepares the codec again for the next frame. Read back as set (0 before).
//  'dndf' (1): 1 when the codec decodes frames it does not draw (it announced out-of-order decoding).
//  'dlte' (TimeRecord): the codec's display latency (its information's decompression pipeline latency,
//         milliseconds).
//  'ovrl', 'iovl', 'ipci', 'iagp' (1 each): 0; no destination here is an overlay or device memory.
//  'dein' (1): 1 when the codec acknowledged the deinterlace request of its last preparation.
// kErrParam for an unknown sequence, a null data or an unknown key; SetInfo also for a size that is not
// the key's.
VYStatus ICMSequenceGetInfo(ImageSequence seqID, OSType key, void* data);
VYStatus ICMSequenceSetInfo(ImageSequence seqID, OSType key, void* data, Size dataSize);

inline constexpr OSType kVYSequenceInfoTraceProcedure = FourCC("ftrp");
inline constexpr OSType kVYSequenceInfoTraceReference = FourCC("ftrr");

// The member before or after seqID in its chain (kVYChainUpstream, kVYChainDownstream); *member := 0 when
// there is none.
VYStatus ICMSequenceGetChainMember(ImageSequence seqID, ImageSequence* member, int32_t direction);
// The pixel map the member's codec draws into now (its destination, image buffer or pool buffer), with its
// pixels locked.
VYStatus ICMSequenceLockBits(ImageSequence seqID, PixMapPtr dst, int32_t flags);
// The codec tells where its frame's pixels start and their row bytes; kept with the member.
VYStatus ICMSequenceDataPtrHACK(ImageSequence seqID, Ptr baseAddr, int32_t rowBytes);

// --- Completion reports of the codecs
// -----------------------------------------------------------------------

// Calls the record's procedure (when there is one) with the status and flags.
void ICMDecompressComplete(ImageSequence seqID, VYStatus err, int16_t flags,
                           ICMCompletionProcRecord* completion);
// The same; answers kErrCodecFlushRequested while the host wants the codec's queue flushed.
VYStatus ICMDecompressCompleteS(ImageSequence seqID, VYStatus err, int16_t flags,
                             ICMCompletionProcRecord* completion);
// The same, with the buffer the frame was drawn into (pool sequences hand it to their buffer procedure).
VYStatus ICMDecompressCompleteWithBuffer(ImageSequence seqID, VYStatus err, int16_t flags,
                                      ICMCompletionProcRecord* completion, FWImageBufferRef buffer);

// Sequences alive in this process (for tests that check nothing is left).
size_t ICMLiveSequenceCount();
