// The host's sound manager: sound channels that play sound headers into an audio device.
//
// A channel (VYSndNewChannel) plays extended PCM headers (encode 0xFF: 8-bit offset-binary or
// 16-bit big-endian samples) and compressed ones (encode 0xFE) of one to 64 channels (more than
// two mixed to stereo as they are queued): the PCM formats 'raw ', 'twos' and 'sowt' as they are, any other format decoded when the sound is queued through the host's
// decoder of it (its audio decoder, or its sound decompressor), in packets of the shape 'cmfa'
// last gave for the format (else what GetCompressionInfo says), the buffer size of an extended
// header giving the bytes and its frame sizes (extended flags 4) or common frame size (8) packets
// that vary. The decoder goes on from one sound to the next (IMA 4:1 carries its predictor over
// from packet to packet): a sound whose stream flags are valid (extended flag 32) with bit 0 set
// starts it afresh, and so do flush and quiet; an extended header marked backwards plays its
// decoded frames last to first. A header plays at
// its rate x 2^((60 - base note)/12) x the rate multiplier of command 82, resampled into the
// device it mixes into (the default output device, or the device of the output component
// given): sample for sample when the rates are equal, linearly interpolated otherwise. The
// channel counts the device frames it has played.
//
// Commands (SndDoImmediate; SndDoCommand queues nothing more here and runs them the same way):
//   3 quiet: stops the sound playing; 4 flush: forgets the sounds waiting; both drop the
//      completions of earlier sounds not yet begun on the callback thread;
//   5 re-initialise: param2 the init flags (2 left only, 3 right only, 4 mono);
//   46 volume: param2 right level in the high 16 bits, left in the low 16 (256 = 1.0);
//   50 (param1 1) makes the channel's clock ('clok'/'sndc'): the device frames the channel has
//      rendered, sound or silence, at the device's rate, moved on by each buffer (time-base
//      callbacks on it are looked at again after each);
//   51 the channel's clock: param2 points to a ComponentInstance, set to it (null before 50);
//   52 scheduled sound: param1 -3141, param2 the SndScheduledSoundHeader; queued after the
//      sounds waiting; with flag 1 and a clock it starts at its start time, a time of the
//      channel's clock (ConvertTimeToClockTime gives it), in silence until then; with flag 2 the
//      callback gets {52, callBackParam1, callBackParam2} when it has played, on the channel's
//      callback thread, before the device plays on; a compressed sound the host cannot decode
//      is refused (kErrParam);
//   53 link decompressors: accepted; 80 install the header ahead of a start: accepted;
//   82 rate multiplier: param2 16.16, applied to the sound playing and those after it.
// Channel information (SndGetInfo/SndSetInfo): 'olte' (get: the device's latency and safety
// offset as a 64-bit value and a time scale), 'lmet' (set: metering on), 'lmac' (get: the
// channel count and the last peaks, 0..255), 'uuid' (set: 16 bytes), 'eqlo', 'eqtc' (set/get
// on/off), 'eqsb' (set: a band record; get: the count and a handle of the bands the caller
// frees), 'eqlv' (get: a level per band), 'eqtg' (set: treble high 16 bits, bass low),
// 'cmfa' (set: the CompressionInfo of the compressed sound to come), 'dcfg' (set: the
// SndDecompressionConfig below: the decoder of that format gets the description's magic
// cookie, so ALAC and the other formats a configuration sets up decode, and sound of more than
// two channels mixes to stereo by the description's layout, or the WAVE order for its count
// without one), 'wave', 'flap' (set: accepted).
//
// Threads: every call may come from any thread. The callback runs on the channel's own
// callback thread; flush, quiet and dispose never wait for a callback that runs (the device's
// I/O thread waits at most a second for one to finish before it plays on).
#pragma once

#include <cstdint>

#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/core/timerecord.h"
#include "host/core/types.h"

struct SndCommand {
    UInt16 cmd;
    SInt16 param1;
    intptr_t param2;
};

struct SndChannel;
using SndChannelPtr = SndChannel*;
using SndCallBackProcPtr = void (*)(SndChannelPtr channel, SndCommand* command);

inline constexpr UInt16 kSndQuietCmd = 3;
inline constexpr UInt16 kSndFlushCmd = 4;
inline constexpr UInt16 kSndReInitCmd = 5;
inline constexpr UInt16 kSndVolumeCmd = 46;
inline constexpr UInt16 kSndClockComponentCmd = 50;
inline constexpr UInt16 kSndGetClockComponentCmd = 51;
inline constexpr UInt16 kSndScheduledSoundCmd = 52;
inline constexpr UInt16 kSndLinkSoundComponentsCmd = 53;
inline constexpr UInt16 kSndSoundCmd = 80;
inline constexpr UInt16 kSndRateMultiplierCmd = 82;
inline constexpr SInt16 kSndScheduledSoundParam = -3141;
// The subtype of a channel's clock ('clok').
inline constexpr OSType kSndChannelClockSubType = FourCC("sndc");

inline constexpr UInt8 kSndExtendedEncode = 0xFF;
inline constexpr UInt8 kSndCompressedEncode = 0xFE;

// The sound header a channel plays (the host's own layout).
struct SndSoundHeader {
    Ptr samplePtr;
    UInt32 numChannels;
    UInt32 sampleRate;  // unsigned 16.16
    UInt32 loopStart;
    UInt32 loopEnd;
    UInt8 encode;
    UInt8 baseFrequency;  // the base note, 60 = as recorded
    UInt32 numFrames;
    OSType format;  // compressed headers
    SInt16 compressionID;
    SInt16 packetSize;  // bits
    UInt16 sampleSize;
};

// Flags of a scheduled sound.
inline constexpr SInt32 kScheduledSoundPlayAtStart = 1;
inline constexpr SInt32 kScheduledSoundCallBack = 2;
inline constexpr SInt32 kScheduledSoundExtended = 4;

struct SndScheduledSoundHeader {
    SndSoundHeader header;
    SInt32 flags;
    SInt16 reserved;
    SInt16 callBackParam1;
    intptr_t callBackParam2;
    TimeRecord startTime;
};

struct SndExtendedScheduledSoundHeader {
    SndScheduledSoundHeader scheduled;
    SInt32 recordSize;
    SInt32 extendedFlags;
    SInt32 bufferSize;
    SInt32 frameCount;
    SInt32* frameSizesArray;
    SInt32 commonFrameSize;
    SInt32 reserved1;
    SInt32 reserved2;
    UInt32 streamFlags;
    UInt32 streamFlagsMask;
    // This host's own: a compressed sound whose decoded frames play last to first (its decoder
    // starts afresh on it).
    UInt8 backwards;
};

struct SCStatus {
    UInt8 busy;  // a sound plays or waits
    UInt32 framesPlayed;
};

// Synthesizer 5 plays into the default output device; -1 into the device of `output` (an
// 'sdev' component instance). kErrParam for another synthesizer or a null out; -108 when out
// of memory. `init` is the channel's init flags.
VYStatus VYSndNewChannel(SndChannelPtr* channel, SInt16 synthesizer, SInt32 init, SndCallBackProcPtr callback,
                      ComponentInstance output = nullptr);
VYStatus SndDoImmediate(SndChannelPtr channel, const SndCommand* command);
VYStatus SndDoCommand(SndChannelPtr channel, const SndCommand* command, Boolean noWait);
// 'dcfg': the configuration of the compressed sound to come, from its sound description: the
// format, channel count, sample size and rate, and the description's bytes after its first 52
// (its extensions: the decoder's configuration, 'wave', 'chan').
struct SndDecompressionConfig {
    UInt16 word = 0x4000;
    OSType format = 0;
    SInt16 channels = 0;
    SInt16 sampleSize = 0;
    UInt32 sampleRate = 0;  // unsigned 16.16
    UInt32 recordSize = 68;
    UInt32 sixteen = 16;
    const UInt8* extensions = nullptr;
    UInt32 extensionsSize = 0;
};

VYStatus SndGetInfo(SndChannelPtr channel, OSType selector, void* info);
VYStatus SndSetInfo(SndChannelPtr channel, OSType selector, const void* info);
VYStatus SndChannelStatus(SndChannelPtr channel, SInt16 length, SCStatus* status);
// Stops the channel (quietly or after what is queued has played: both stop at once here) and
// frees it; its callback is never called again once this returns.
VYStatus SndDisposeChannel(SndChannelPtr channel, Boolean quietNow);

// Waits (a second at most) until the callbacks handed to the callback thread so far have run;
// at once on the callback thread. After a flush or quiet no callback of the sounds before it
// starts, so a caller that waits here may free what those sounds named.
VYStatus VYSndChannelWaitForCallbacks(SndChannelPtr channel);

// What a test reads of a channel: the init flags, the volume word, the rate multiplier.
SInt32 VYSndChannelInitFlags(SndChannelPtr channel);
UInt32 VYSndChannelVolume(SndChannelPtr channel);
Fixed VYSndChannelRateMultiplier(SndChannelPtr channel);

// ---- The sound converter ----
// Converts sound between any two formats of sound data records: the linear ones ('raw ' 8-bit
// offset binary, 'twos' signed big-endian of 8 or 16 bits, 'sowt' 16-bit little-endian, 'in24',
// 'in32', 'fl32', 'fl64') and the compressed ones the host decodes or encodes, at any rate and
// channel count, over the audio converter (host/sound/audio_converter.h). Frames count sample
// frames of linear sound and packets of compressed sound. Information:
//   'cvbr' (UInt8: variable-size packets allowed, set/get), 'wave' (set: the decompression
//   atoms of a compressed input), 'evaw' (set: the compression atoms for the output; get: a new
//   handle with them, or nil), 'srcx' (UInt8 set: the fill procedure's source is exhausted, so
//   the next fills drain the converter), 'cprt' (get: the output rate, UnsignedFixed), 'cpct'
//   (get: the output channel count, SInt16), 'cmxp' (get: the largest output packet, UInt32),
//   'cmfa' (get: the output's CompressionInfo).
struct OpaqueSoundConverter;
using SoundConverter = OpaqueSoundConverter*;

// The fill procedure of SoundConverterFillBuffer: points *data at the next record (its buffer
// and sample count; an extended record may give its buffer's bytes) and answers true, or answers
// false when it has none now.
using SoundConverterFillBufferDataProcPtr = Boolean (*)(struct SoundComponentData** data, void* refCon);

inline constexpr OSType kSoundConverterInfoSourceExhausted = FourCC("srcx");
inline constexpr OSType kSoundConverterInfoVariableBitRate = FourCC("cvbr");
inline constexpr OSType kSoundConverterInfoMaxPacketSize = FourCC("cmxp");
// Output flag of SoundConverterFillBuffer: the converter holds more output than the buffer took.
inline constexpr UInt32 kSoundConverterHasLeftOverData = 2;

// kErrParam for null records or out, a channel count outside 1..64 or a rate of 0;
// kErrFormatUnsupported for formats no stage converts (a rate or channel count an encoder
// cannot code among them).
VYStatus SoundConverterOpen(const struct SoundComponentData* inputFormat, const struct SoundComponentData* outputFormat,
                         SoundConverter* converter);
VYStatus SoundConverterClose(SoundConverter converter);  // null passes
// For an input of about `inputBytesTarget` bytes: the whole input frames it holds, their bytes and
// the output bytes ConvertBuffer may write for them (it writes no more).
VYStatus SoundConverterGetBufferSizes(SoundConverter converter, UInt32 inputBytesTarget, UInt32* inputFrames,
                                   UInt32* inputBytes, UInt32* outputBytes);
VYStatus SoundConverterBeginConversion(SoundConverter converter);
// Converts `inputFrames` frames; output the converter cannot yet complete (a part packet, the
// resampler's filter) waits for the next call or EndConversion.
VYStatus SoundConverterConvertBuffer(SoundConverter converter, const void* inputPtr, UInt32 inputFrames,
                                  void* outputPtr, UInt32* outputFrames, UInt32* outputBytes);
// Writes what the converter still holds (at most what GetBufferSizes last allowed, or one
// second of output when it was never asked).
VYStatus SoundConverterEndConversion(SoundConverter converter, void* outputPtr, UInt32* outputFrames,
                                  UInt32* outputBytes);
VYStatus SoundConverterFillBuffer(SoundConverter converter, SoundConverterFillBufferDataProcPtr fillProc,
                               void* refCon, void* outputBuffer, UInt32 outputBufferByteSize, UInt32* bytesWritten,
                               UInt32* framesWritten, UInt32* outputFlags);
VYStatus SoundConverterGetInfo(SoundConverter converter, OSType selector, void* infoPtr);
VYStatus SoundConverterSetInfo(SoundConverter converter, OSType selector, void* infoPtr);
// The host's own: the whole input frames (packets of compressed sound) a record holds, by its
// sample count and, when it gives one, its buffer's byte count.
VYStatus VYSoundConverterFramesOf(SoundConverter converter, const struct SoundComponentData* record, UInt32* frames);

// ---- 'snd ' resource headers ----
// A format-1 'snd ' resource as the sound manager builds it, 20 bytes before the sound header:
// format 1, one modifier (sampled synthesizer 5, init 0x80 mono or 0xC0 stereo), one buffer
// command (0x8051, the data-offset flag set) whose param2 is the header's offset, 20. The header:
//   standard, 22 bytes (encoding 0x00): 8-bit mono 'NONE' or 'raw ' sound; its length field holds
//     the byte count;
//   extended, 64 bytes (0xFF): other linear sound ('NONE', 'raw ', 'twos'): channels, frames
//     (bytes / (channels x sample size / 8)), the 80-bit rate, sample size;
//   compressed, 64 bytes (0xFE): any other format: channels, frames (packets: bytes / the
//     format's bytes per frame), the 80-bit rate, format at 40, compression ID at 56 and sample
//     size at 62.
// Every header holds the rate (16.16) at 8, its encoding at 20 and the base note at 21.
inline constexpr UInt32 kSndResourceHeaderOffset = 20;
inline constexpr UInt32 kSndStandardSoundHeaderSize = 22;
inline constexpr UInt32 kSndExtendedSoundHeaderSize = 64;  // the compressed header's too

// Builds the resource in `sound` (grown to the header's length when shorter; its samples are the
// caller's to place after it) and reports that length. A null handle only reports the length.
// kErrSoundInvalidCompression for a compressed format the host does not know: the compressed
// header is still built, with the format, compression ID -1 and 0 frames, for the caller to
// complete. kErrParam for a channel count below 1 or a linear sample size that is not a whole
// number of bytes; kErrMemFull.
VYStatus SetupSndHeader(Handle sound, SInt16 channels, UnsignedFixed rate, SInt16 sampleSize, OSType format,
                     SInt16 baseNote, UInt32 byteCount, SInt16* headerLength);
// An AIFF file header written at the mark of the open file `fileRef` (FSWrite): 'FORM', 'COMM' (the
// channels, frames, sample size and the 80-bit rate) and the 'SSND' chunk head (offset and block size
// 0) for byteCount sample bytes to follow; the form's size counts the pad byte after an odd count.
// Compression 'NONE' (or 'twos') makes plain AIFF of big-endian samples; any other type answers
// kErrParam. A frame count of 0 is worked out from the byte count, so a header rewritten at the end with
// the final byte count tells readers the real length. kErrValueTooLargeFor32 when the form's size
// passes 32 bits; else the file manager's status.
VYStatus SetupAIFFHeader(SInt16 fileRef, SInt16 channels, UnsignedFixed rate, SInt16 sampleSize, OSType compression,
                         UInt32 byteCount, UInt32 frameCount);
inline constexpr UInt32 kVYAIFFHeaderSize = 54;
// The byte offset of the sound header in a format-1 or format-2 resource: the param2 of its first
// sound or buffer command with the data-offset flag. kErrFormatUnsupported when the resource has
// none or its command list does not lie inside the handle; kErrParam for no handle.
VYStatus GetSoundHeaderOffset(Handle sound, SInt32* offset);

// The 10-byte IEEE 754 extended (80-bit) form of `value`, as AIFF's 'COMM' and the sound headers
// hold rates.
void VYStoreExtended80(void* out, double value);
