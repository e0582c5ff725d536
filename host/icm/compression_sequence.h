// Compression sequences: the image compression manager's calls that compress a run of frames of one size
// with one image compressor ('imco').
//
// Begin opens the compressor (the component or codec choice given, or uses the configured instance the
// caller opened, which stays the caller's), fills the caller's description, asks the compressor for its
// largest frame (GetMaxCompressionSize: every frame buffer the caller hands over must hold that many
// bytes) and prepares it once (ImageCodecPreCompress). Each frame is then compressed band by band
// (ImageCodecBandCompress) with the condition flags 0x1 first band, 0x2 last band and 0x4 for the
// sequence's first frame, the frame number counting from 0, the sequence's qualities, data-rate
// parameters, preferred packet size and progress procedure; the source reaches the compressor in the
// format, size and extension it asked for (host/icm/compress_internal.h). After a frame the caller's
// description holds its data size.
//
// Temporal compression (a temporal quality above 0): the compressor gets the previous frame beside the
// source. The host keeps it in a buffer of the compressor's own form, unless the caller names its own
// (SetCSequencePrev, or Begin's prev). A compressor coding a difference frame brings that buffer up to
// date itself when the frame's caller flags ask for it (0x4, or 0x40 for its own reconstruction); a key
// frame is coded without the previous frame, so the host copies its source into its buffer when the
// flags ask for either. Frames whose flags ask for neither leave the host's buffer behind, so with it
// they are all key frames (a caller's own previous frame is the caller's to keep). Key frames: the first
// frame, every frame the caller flags with 0x80, every frame while the temporal quality is 0, and the frame
// that reaches the key frame rate counted from the last key frame (0: no periodic key frames); for these the
// compressor is given a temporal quality of 0. A compressor may also make a key frame of its own. The
// similarity a frame reports (0 to 255, the integer part of the compressor's 16.16 answer) is 0 exactly for
// key frames, and after a key frame of either kind the count starts again.
//
// Asynchronous frames: a completion record whose procedure is not null makes the frame asynchronous.
// The source (and a previous frame the caller named) is copied before the call returns, so the caller may
// reuse it at once; the frame is compressed on the sequence's own thread, in order with the frames before
// it; then the caller's data size and similarity are written and the procedure is called once, on that
// thread, with the status and the flags 0x3 (source and destination done). A procedure of -1 asks for no
// call: the caller polls CDSequenceBusy. A synchronous frame waits for the frames before it.
//
// Threads: every call may come from any thread. CDSequenceEnd lets the frames already handed over finish
// (each completion runs once, before End returns), then closes what Begin opened; the identifier is
// refused afterwards. End may be called from a completion procedure; then the sequence's thread finishes
// the remaining frames and closes it.
#pragma once

#include "host/graphics/graphics.h"
#include "host/interfaces/imagecodec_types.h"

// The caller's codec flags the sequences read (all are handed to the compressor too).
inline constexpr CodecFlags kCodecFlagUpdatePrevious = 0x4;       // the previous frame follows each frame
inline constexpr CodecFlags kCodecFlagUpdatePreviousComp = 0x40;  // ... as the compressor reconstructs it
inline constexpr CodecFlags kCodecFlagForceKeyFrame = 0x80;       // make this frame a key frame
inline constexpr CodecFlags kCodecFlagLiveGrab = 0x200;           // the source is a live capture

// Completion flags.
inline constexpr int16_t kVYCompressDoneWithSource = 0x1;
inline constexpr int16_t kVYCompressDoneWithDestination = 0x2;

// A completion procedure the calls take as "asynchronous, no call: poll CDSequenceBusy".
inline ICMCompletionProcPtr PollingCompletionProc() {
    return reinterpret_cast<ICMCompletionProcPtr>(intptr_t{-1});
}

// src: the pixel map whose srcRect (null: its bounds) every frame has the size of. prev, prevRect (may be
// null): the caller's previous frame, as SetCSequencePrev. colorDepth 0: the source's pixel size. codec,
// ctable: as FCompressImage (host/icm/compress_image.h). keyFrameRate: frames between periodic key frames
// (0: none). flags: the caller flags of the preparation. desc (a handle) is resized and filled, and must
// stay valid until End. kErrParam for a missing identifier, source or description, a rectangle outside
// its pixel map or a previous frame of another size; kErrNoCodec when no compressor serves cType and codec;
// the compressor's failures are returned, with nothing left open.
VYStatus CompressSequenceBegin(ImageSequence* seqID, PixMapHandle src, PixMapHandle prev, const Rect* srcRect,
                            const Rect* prevRect, int16_t colorDepth, CodecType cType,
                            CompressorComponent codec, CodecQ spatialQuality, CodecQ temporalQuality,
                            int32_t keyFrameRate, CTabHandle ctable, CodecFlags flags,
                            ImageDescriptionHandle desc);

// Compresses srcRect (null: the bounds) of src, which must have the sequence's size, into data (which holds
// the sequence's largest frame). dataSize and similarity (may be null) receive the result; for an
// asynchronous frame they are written before its completion and must stay valid until then.
// asyncCompletionProc: null, or a record whose procedure is null, for a synchronous frame. kErrParam for an
// unknown or ending sequence, a missing source or buffer, or a source of another size.
VYStatus CompressSequenceFrame(ImageSequence seqID, PixMapHandle src, const Rect* srcRect, CodecFlags flags,
                            Ptr data, int32_t* dataSize, uint8_t* similarity,
                            ICMCompletionProcRecord* asyncCompletionProc);

// Settings for the frames handed over after the call (each kErrParam for an unknown sequence).
VYStatus SetCSequenceQuality(ImageSequence seqID, CodecQ spatialQuality, CodecQ temporalQuality);
VYStatus SetCSequenceKeyFrameRate(ImageSequence seqID, int32_t keyFrameRate);  // kErrParam below 0
// Copied; every later frame hands the compressor the copy. kErrParam for null.
VYStatus SetCSequenceDataRateParams(ImageSequence seqID, const DataRateParams* params);
VYStatus SetCSequencePreferredPacketSize(ImageSequence seqID, int32_t preferredPacketSizeInBytes);
// The caller's previous frame (its prevRect, null: its bounds, of the sequence's size) for the next frames;
// null goes back to the buffer the host keeps. The pixel map must stay valid while it is named.
VYStatus SetCSequencePrev(ImageSequence seqID, PixMapHandle prev, const Rect* prevRect);
// Copied; null, a null procedure or the default display (-1) for none.
VYStatus SetSequenceProgressProc(ImageSequence seqID, ICMProgressProcRecord* progressProc);

// The calls both kinds of sequence answer (declared with the decompression sequences too): for a compression
// sequence, Busy is 1 while frames handed over are not done, 0 when none is, kErrParam for an unknown
// sequence; End ends it as above.
VYStatus CDSequenceBusy(ImageSequence seqID);
VYStatus CDSequenceEnd(ImageSequence seqID);

// Compression sequences alive in this process (for tests that check nothing is left).
size_t ICMLiveCompressionSequenceCount();
