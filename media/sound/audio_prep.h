// The audio preparation of one sound track: it takes the sound queue's elements in order,
// decodes them with an audio converter straight into a prepared-audio queue, stamping
// every stretch of frames with the output sample time at which it must play, and keeps
// that queue between a low-water and a high-water mark. Its service pass runs on the
// shared preparation thread (prep_thread.h) or, in synchronous mode, inside the audio
// context's supplier, which reads the prepared audio by time through AudioPrepFillBuffer.
//
// The preparation knows nothing of tracks or chunks: it reaches its client (the sound
// media handler) only through the three property procedures of AudioPrepClient, class
// 'sdqc' (the ids below). The elements it is handed are the queue's SoundQueueElement
// records (sound_queue.h); the element values are pointers.
//
// Output: linear PCM, 32-bit float in this machine's byte order, packed, non-interleaved
// (kSonorelFormatFlagsCanonicalNonInterleaved), 4 bytes per frame, with the source's sample
// rate and channel count.
//
// Threads: the preparation lock serialises service passes (which only try it), flushes and
// re-layouts (which wait for it). The reader takes no lock: it relies on the prepared-audio
// queue's single-writer, single-reader rules. The caller must not change the rate or the
// direction while a read runs.
#pragma once

#include "host/components/component_properties.h"
#include "host/core/audio_format.h"
#include "host/core/fourcc.h"
#include "host/core/types.h"

struct AudioPrepRecord;
using AudioPrep = AudioPrepRecord*;

using AudioPrepGetPropertyInfoProc = VYStatus (*)(void* refCon, ComponentPropertyClass propClass,
                                                  ComponentPropertyID propID, ComponentValueType* type,
                                                  ByteCount* size, UInt32* flags);
using AudioPrepGetPropertyProc = VYStatus (*)(void* refCon, ComponentPropertyClass propClass,
                                              ComponentPropertyID propID, ByteCount size, void* value,
                                              ByteCount* sizeUsed);
using AudioPrepSetPropertyProc = VYStatus (*)(void* refCon, ComponentPropertyClass propClass,
                                              ComponentPropertyID propID, ByteCount size, const void* value);

struct AudioPrepClient {
    AudioPrepGetPropertyInfoProc getPropertyInfo;
    AudioPrepGetPropertyProc getProperty;
    AudioPrepSetPropertyProc setProperty;
    void* refCon;
};

// The client's property class and ids.
inline constexpr ComponentPropertyClass kAudioPrepPropertyClass = FourCC("sdqc");
inline constexpr ComponentPropertyID kAudioPrepAC3PassThrough = FourCC("ac3e");  // get, 1 byte
inline constexpr ComponentPropertyID kAudioPrepStreamFormat = FourCC("strf");    // get, 40 bytes
inline constexpr ComponentPropertyID kAudioPrepMagicCookie = FourCC("kuki");     // get, BKDataRef (retained)
inline constexpr ComponentPropertyID kAudioPrepLongestChunk = FourCC("chkl");    // get, UInt32 frames
inline constexpr ComponentPropertyID kAudioPrepApproximateTiming = FourCC("lie?");   // get, 1 byte
inline constexpr ComponentPropertyID kAudioPrepPacketDescriptions = FourCC("pktd");  // set, 1 byte
inline constexpr ComponentPropertyID kAudioPrepPrimingFrames = FourCC("prim");       // set, UInt32
inline constexpr ComponentPropertyID kAudioPrepTrailingFrames = FourCC("tail");      // set, UInt32
inline constexpr ComponentPropertyID kAudioPrepNextInput = FourCC("inpd");           // get, element
inline constexpr ComponentPropertyID kAudioPrepInputDone = FourCC("inpc");           // set
inline constexpr ComponentPropertyID kAudioPrepNextDecode = FourCC("decd");          // get, element
inline constexpr ComponentPropertyID kAudioPrepDecodeDone = FourCC("decc");          // set
inline constexpr ComponentPropertyID kAudioPrepDecodeFailed = FourCC("derr");  // set, AudioPrepDecodeFailure

// What the preparation tells its client when the converter fails on an element's data: the
// status, the element being decoded (null when none was) and the frames of it decoded before
// (its leading skip included). The element's rest plays as silence, as the queue stays in time.
struct AudioPrepDecodeFailure {
    VYStatus status;
    void* element;
    UInt64 framesBefore;
};

inline constexpr double kAudioPrepDefaultSeconds = 0.2;
inline constexpr UInt32 kAudioPrepQueueBuffers = 16;
inline constexpr UInt32 kAudioPrepMP3SplitBytes = 1500;
inline constexpr UInt32 kAudioPrepPrimingDiscard = 32;

// Builds a preparation: 0, -50 (output format, or a source of another rate or channel
// count), -108, -2003 (no decoder takes the format), or the audio services' or the
// client's status. *out is null on failure.
VYStatus AudioPrepCreate(const AudioPrepClient* client, const AudioStreamBasicDescription* outputFormat,
                         const double* queueSeconds, AudioPrep* out);
void AudioPrepDispose(AudioPrep prep);  // null passes

// Returns every element the preparation holds to the client, resets the converter and
// empties the prepared-audio queue. The status of the last property call.
VYStatus AudioPrepFlush(AudioPrep prep);
// A change of direction flushes and lays the queue out anew (reverse: one buffer per
// chunk); a change of rate alone only stores the rate.
VYStatus AudioPrepSetRateAndDirection(AudioPrep prep, const double* rate, Boolean reverse);

// One service pass: 0, or -3259 when it had to stop early (lock busy or deadline passed)
// with the queue at or below its low-water mark.
VYStatus AudioPrepTaskEntry(AudioPrep prep, const double* deadline, Boolean urgent, Boolean* belowLowWater);

// Reads *frames frames (in: wanted; out: delivered) from *time on (out: the time after
// them), moving by rateScalar per frame; what the queue cannot supply is silence. In
// synchronous mode service passes run inside the call. -2046 when the track's end time
// has been reached (synchronous mode).
VYStatus AudioPrepFillBuffer(AudioPrep prep, AudioBufferList* buffers, UInt32* frames, double* time,
                             double rateScalar, Boolean synchronous, Boolean* allSilent,
                             Boolean* belowLowWater, Boolean* underrun, double* underrunTime);

// Whether the queue holds `frames` decoded frames to hand out, or all it will (the track's end is
// queued): a start from a stop that waits for its sound begins once it does. Any thread.
bool AudioPrepHasFrames(AudioPrep prep, UInt32 frames);

// For diagnostics and tests.
struct AudioPrepInfo {
    UInt32 occupancy, depth, highWater, lowWater;
    UInt32 bufferCount, framesPerBuffer;
    UInt32 primingTotal, trailingFrames;
    Boolean packetDescriptions, demultiplexer, reverse, muLawFix, mp3;
    double outputTime, endTime, step, rate;
};
void AudioPrepGetInfo(AudioPrep prep, AudioPrepInfo* info);
