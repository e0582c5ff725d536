// Decompression sessions: frames of one image description decoded into pixel buffers, each handed to the
// client's tracking procedure (and, for a session on a visual context, to an image queue on it).
//
// Options ('idso' properties, ICMDecompressionSessionOptions*):
//   'acur' CodecQ (4)      accuracy the codec decodes with (default kCodecNormalQuality)
//   'fiel' int32 (4)       field handling (0 as decoded, 1 single field, 3 deinterlace); handed to the
//                          sequence (its information 'fiel'): with 1 a codec of two-field frames may
//                          decode one field, which is stretched to the buffer
//   'punt' uint32 (4)      the caller's preferred codecs (the sequence information 'punt')
//   'apmd' OSType (4)      aperture mode; kept
//   'dorq' uint8 (1)       display order required; kept
//   'futu' TimeRecord      how far ahead frames may be decoded; kept
//   'uuid' 16 bytes        media context (the sequence information 'uuid')
// Another class or ID is kErrPropertyNotSupported (-2195); a size that is not the property's kErrParam.
//
// Inside, a session is a decompression sequence whose destination is a pixel-buffer pool made from the
// destination attributes: their pixel format, or when they name none the first format the codec wants
// that buffers can be made in; their width and height, or the description's; their row alignment. A codec
// that cannot draw into the pool's buffers draws into a world over a buffer taken from the pool, and a
// format graphics cannot draw goes through the format's transfer codec, as in sequences.
//
// Frames (ICMDecompressionSessionDecodeFrame) by their frame-time flags (the caller's flags of
// decompression_sequence.h):
//  - no frame time, or one with neither a time base (its own or the session's 'timb') nor 0x2 or 0x4: the
//    frame is decoded at once and emitted as it is;
//  - 0x2 (not scheduled) or 0x4 (decode time valid): decoded at once; its buffer is emitted when the
//    non-scheduled display time reaches its display time in the non-scheduled direction (forward: display
//    time <= that time; backward: >=). When one setting reaches several frames, the one nearest the time
//    is emitted and the others are dropped;
//  - otherwise (scheduled): the frame goes to the sequence with its time: to the codec's queue when the
//    codec queues, else held until due on the time base. A frame that ends before the time base's time
//    when it is decoded (playing forward; starts after it playing backward) is dropped;
//  - 0x10 (do not display) and 0x20 (decode only, for later frames) are decoded and never emitted;
//  - a frame the codec completes as not drawn (kVYDoneNotDrawn: it put nothing in the buffer, as
//    for the first field of a pair carried in two frames) is reported decoded and not emitted.
// Tracking flags: 0x1 last call for the frame, 0x2 the source data is released (the client may free the
// bytes; the session never touches them afterwards), 0x4 the frame is emitted with its buffer, display
// time and duration, 0x8 decoded, 0x10 dropped, 0x20 not displayable as decoded (a do-not-display frame:
// to be shown it must be queued again). Every frame decoded gets exactly one call with 0x1, also through
// Flush (status -1) and Release (status -1 for each frame still in flight); 0x2 comes with or before it.
// Emitted buffers carry the movie-time attachment (kFWBufferMovieTimeKey) of their display time.
//
// A DecodeFrame that fails returns its status and makes no tracking call for that frame (the source data
// stays the caller's), except with the session property 'cwer' set: then a decoding failure is reported
// to the tracking procedure as the frame's last call and DecodeFrame answers kErrNone. Argument failures
// (kErrParam) are always returned.
//
// Session properties ('icds'):
//   'idsc' ImageDescriptionHandle  the description (set: copied; the sequence switches to it when it can,
//                                  else frames from then on go to a new sequence, while the old one keeps
//                                  the frames it holds; get: the session's own copy, valid until the next
//                                  replacement or the release)
//   'timb' TimeBase                the time base of frames whose time record names none
//   'iqtk' ICMImageQueueTrackingCallbackRecord  hears what the session's image queue reports
//   'duct' uint8 (1)               kept
//   'cwer' uint8 (1)               decoding failures go to the tracking procedure (above)
//   'rtch' Fixed (4)               the rate frames are played at; the image queue's clock moves
//                                  while it is not 0 (frames scheduled while it stood go out then)
//
// Threads: every call may be made on any thread, and from inside a tracking procedure, except the last
// Release (it waits for the tracking calls under way). The tracking procedure may run on the caller's
// thread, the host's callback thread or a codec's thread; after the last Release returns it is never called
// again. Pointer-sized values ('idsc', 'timb', the 'iqtk' record) are as large as a pointer here.
#pragma once

#include "host/bedrock/bkdictionary.h"
#include "host/components/component_properties.h"
#include "host/core/timerecord.h"
#include "host/icm/compression_session.h"
#include "host/icm/decompression_sequence.h"
#include "host/pixelbuffer/pixel_buffer.h"
#include "host/visual/visual_context.h"

struct ICMDecompressionSessionOptions;
using ICMDecompressionSessionOptionsRef = ICMDecompressionSessionOptions*;
struct ICMDecompressionSession;
using ICMDecompressionSessionRef = ICMDecompressionSession*;
// Per-frame options (ICMDecompressionFrameOptionsRef): made for the session's decompressor with
// ICMDecompressionFrameOptionsCreate (decompression_frame_options.h); null for none.

using ICMDecompressionTrackingFlags = uint32_t;

inline constexpr OSType kVYDecodeSessionOptionsClass = FourCC("idso");
inline constexpr OSType kVYDecodeSessionClass = FourCC("icds");

inline constexpr ICMDecompressionTrackingFlags kVYDecodeTrackLastCall = 0x1;
inline constexpr ICMDecompressionTrackingFlags kVYDecodeTrackSourceReleased = 0x2;
inline constexpr ICMDecompressionTrackingFlags kVYDecodeTrackEmitted = 0x4;
inline constexpr ICMDecompressionTrackingFlags kVYDecodeTrackDecoded = 0x8;
inline constexpr ICMDecompressionTrackingFlags kVYDecodeTrackDropped = 0x10;
inline constexpr ICMDecompressionTrackingFlags kVYDecodeTrackQueueAgain = 0x20;

// The valid-time flags (ICMValidTimeFlags) are those of compression_session.h.

using ICMDecompressionTrackingCallback = void (*)(void* trackingRefCon, VYStatus result,
                                                  ICMDecompressionTrackingFlags flags,
                                                  FWPixelBufferRef pixelBuffer, TimeValue64 displayTime,
                                                  TimeValue64 displayDuration,
                                                  ICMValidTimeFlags validTimeFlags, void* reserved,
                                                  void* sourceFrameRefCon);
struct ICMDecompressionTrackingCallbackRecord {
    ICMDecompressionTrackingCallback decompressionTrackingCallback;
    void* decompressionTrackingRefCon;
};

// The image queue's reports on a session's buffers (kVYImageQueueTracking* flags).
using ICMImageQueueTrackingCallback = void (*)(FWImageBufferRef buffer, uint32_t flags, void* refCon);
struct ICMImageQueueTrackingCallbackRecord {
    ICMImageQueueTrackingCallback imageQueueTrackingCallback;
    void* imageQueueTrackingRefCon;
};

// --- Options --------------------------------------------------------------------------------------------

VYStatus ICMDecompressionSessionOptionsCreate(BKAllocatorRef allocator,
                                              ICMDecompressionSessionOptionsRef* out);
// A copy of options (null: defaults).
VYStatus ICMDecompressionSessionOptionsCreateCopy(BKAllocatorRef allocator,
                                                  ICMDecompressionSessionOptionsRef options,
                                                  ICMDecompressionSessionOptionsRef* out);
ICMDecompressionSessionOptionsRef ICMDecompressionSessionOptionsRetain(
    ICMDecompressionSessionOptionsRef options);
void ICMDecompressionSessionOptionsRelease(ICMDecompressionSessionOptionsRef options);
VYStatus ICMDecompressionSessionOptionsSetProperty(ICMDecompressionSessionOptionsRef options,
                                                   OSType propClass, OSType propID, ByteCount propValueSize,
                                                   const void* propValueAddress);
// sizeUsed (may be null) receives the property's size; a buffer smaller than it is kErrParam.
VYStatus ICMDecompressionSessionOptionsGetProperty(ICMDecompressionSessionOptionsRef options,
                                                   OSType propClass, OSType propID, ByteCount propValueSize,
                                                   void* propValueAddress, ByteCount* sizeUsed);

// --- Sessions -------------------------------------------------------------------------------------------

// desc is copied; options (may be null) are copied; destinationPixelBufferAttributes (may be null) are read
// at once. kErrParam for a bad description, a missing out or tracking procedure, or attributes whose size
// is not positive; kErrNoCodec when no decompressor serves the description.
VYStatus ICMDecompressionSessionCreate(BKAllocatorRef allocator, ImageDescriptionHandle desc,
                                       ICMDecompressionSessionOptionsRef options,
                                       BKDictionaryRef destinationPixelBufferAttributes,
                                       const ICMDecompressionTrackingCallbackRecord* trackingCallbackRecord,
                                       ICMDecompressionSessionRef* out);
// The same, emitting every frame (and every empty frame) into an image queue connected to the context:
// with its display time and kVYImageQueueEnqueuePending for a scheduled frame, else
// kVYImageQueueEnqueueImmediate.
VYStatus ICMDecompressionSessionCreateForVisualContext(
    BKAllocatorRef allocator, ImageDescriptionHandle desc, ICMDecompressionSessionOptionsRef options,
    VYVisualContextRef visualContext, const ICMDecompressionTrackingCallbackRecord* trackingCallbackRecord,
    ICMDecompressionSessionRef* out);
ICMDecompressionSessionRef ICMDecompressionSessionRetain(ICMDecompressionSessionRef session);
// The last release ends every frame in flight (last call, status -1), disposes the image queue and the
// sequence, and frees the session.
void ICMDecompressionSessionRelease(ICMDecompressionSessionRef session);

VYStatus ICMDecompressionSessionSetProperty(ICMDecompressionSessionRef session, OSType propClass,
                                            OSType propID, ByteCount propValueSize,
                                            const void* propValueAddress);
VYStatus ICMDecompressionSessionGetProperty(ICMDecompressionSessionRef session, OSType propClass,
                                            OSType propID, ByteCount propValueSize, void* propValueAddress,
                                            ByteCount* sizeUsed);
// The pool the session's buffers come from (not retained for the caller).
FWPixelBufferPoolRef ICMDecompressionSessionGetPixelBufferPool(ICMDecompressionSessionRef session);

// data stays the caller's until the frame's tracking call with 0x2. frameTime may be null (the frame is
// untimed). sourceFrameRefCon comes back with every tracking call of the frame.
VYStatus ICMDecompressionSessionDecodeFrame(ICMDecompressionSessionRef session, const UInt8* data,
                                            ByteCount dataSize, ICMDecompressionFrameOptionsRef frameOptions,
                                            const ICMFrameTimeRecord* frameTime, void* sourceFrameRefCon);
// Every frame not yet emitted ends with status -1 (held and queued ones, and those waiting for their
// non-scheduled display time); the image queue is flushed.
VYStatus ICMDecompressionSessionFlush(ICMDecompressionSessionRef session);
// An empty stretch of time: a visual-context session enqueues the placeholder buffer
// (VYCreateNullPixelBuffer) with the time, at once for a scheduled time, or when the non-scheduled display
// time reaches it for one flagged 0x2 or 0x4 (in order with the frames waiting). Nothing happens without a
// visual context.
VYStatus ICMDecompressionSessionQueueEmptyFrame(ICMDecompressionSessionRef session,
                                                const ICMFrameTimeRecord* frameTime);
VYStatus ICMDecompressionSessionSetNonScheduledDisplayTime(ICMDecompressionSessionRef session,
                                                           TimeValue64 displayTime,
                                                           VYTimeScale displayTimeScale, uint32_t flags);
// rate < 0: backward.
VYStatus ICMDecompressionSessionSetNonScheduledDisplayDirection(ICMDecompressionSessionRef session,
                                                                Fixed rate);

// Sessions alive in this process (for tests that check nothing is left).
size_t ICMLiveDecompressionSessionCount();

// --- Helpers --------------------------------------------------------------------------------------------

// A pixel buffer over the bytes of an uncompressed frame, not copied: codec type 'raw ' of depth 32, or a
// packed pixel format the registry knows with whole bytes per pixel. The bytes must stay until the buffer
// is released. kErrParam when the description is not such a format, or dataSize is short of its rows.
VYStatus ICMCreateFWPixelBufferForImageData(ImageDescriptionHandle desc, const void* data, ByteCount dataSize,
                                            FWPixelBufferRef* out);
// Sets the description's width, height, depth and data size to the buffer's, and its codec type to the
// buffer's format ('raw ' for 32-bit ARGB), so that it describes the buffer's bytes.
VYStatus ICMUpdateImageDescriptionForFWPixelBuffer(ImageDescriptionHandle desc, FWPixelBufferRef buffer);

// Conversion of pixel buffers from one format to another through a decompression sequence.
struct ICMPixelConversionHelper;
using ICMPixelConversionHelperRef = ICMPixelConversionHelper*;
// Converts width x height buffers of srcFormat into dstFormat. kErrParam for sizes or formats the helper
// cannot serve; kErrNoCodec when no decompressor decodes srcFormat.
VYStatus ICMCreatePixelConversionHelper(OSType srcFormat, OSType dstFormat, int32_t width, int32_t height,
                                        ICMPixelConversionHelperRef* out);
void ICMDisposePixelConversionHelper(ICMPixelConversionHelperRef helper);
// Draws src into dst (their formats and sizes those of the helper); kErrParam otherwise. One copy at a
// time per helper.
VYStatus ICMCopyFromPixelBufferToPixelBufferWithHelper(ICMPixelConversionHelperRef helper,
                                                       FWPixelBufferRef src, FWPixelBufferRef dst);
