// The prepared-audio queue: a ring of fixed-size buffers of non-interleaved samples (one
// sample area per channel in every buffer) between one writer, the audio preparation,
// and one reader, the audio context's supplier. Each buffer carries the output sample
// time of its first frame and the time step per frame; the reader asks for audio by time
// and the queue lines the request up with what it holds (dropping stale frames, inserting
// silence for gaps, running reverse buffers backwards).
//
// Buffers change hands only through their published-successor links (the writer sets
// them when it closes a buffer, the reader clears them when it moves on), with release
// and acquire ordering. A flush or re-layout sets `flushing` and then tests the reader's
// busy word; the reader sets busy and then tests `flushing`; so buffers are never reset
// under a reader. Flush and re-layout must not run while a write is under way.
#pragma once

#include "host/core/audio_format.h"
#include "host/core/types.h"

struct PAQRecord;
using PAQ = PAQRecord*;
struct PAQRing;

// Write flags.
inline constexpr UInt32 kPAQWriteNewBuffer = 0x1;  // close the write buffer and start the next
inline constexpr UInt32 kPAQWriteReverse = 0x2;    // frames laid out for reverse play

// Read flags.
inline constexpr UInt32 kPAQReadAllSilent = 0x1;   // no decoded frame was delivered
inline constexpr UInt32 kPAQReadUnderrun = 0x2;    // the queue ran dry (underrun time reported)
inline constexpr UInt32 kPAQReadMisaligned = 0x4;  // silence inserted or frames dropped
inline constexpr UInt32 kPAQReadDropped = 0x8;     // frames older than the request were dropped

inline constexpr UInt32 kPAQMaxChannels = 536870901;

// One allocation of every buffer record and sample area, linked in a circle; none when a
// limit is exceeded or memory is short.
PAQRing* CreateRingBuffer(UInt32 bufferCount, UInt32 framesPerBuffer, UInt32 bytesPerFrame, UInt32 channels);
void DisposeRingBuffer(PAQRing* ring);

PAQ PAQCreate(UInt32 bufferCount, UInt32 channels, UInt32 framesPerBuffer, UInt32 bytesPerFrame);
void PAQDispose(PAQ queue);
void PAQGetOccupancyInfo(PAQ queue, UInt32* occupancy, UInt32* capacity);
void PAQFlushEarlySamples(PAQ queue, Boolean flush);

// Writer side.
AudioBufferList* PAQPrepareForWrite(PAQ queue, double startTime, double step, UInt32 writeFlags,
                                    UInt32* room);
void PAQWriteComplete(PAQ queue, UInt32 frames);
Boolean PAQWriteSilence(PAQ queue, double startTime, double step, UInt32 writeFlags, UInt32* frames);
void PAQFinishPartialBuffer(PAQ queue);

// Reader side: `frames` frames at `time` into `destination` from `destinationOffset`
// frames on; the time moves by rateScalar x direction per frame delivered.
void PAQReadIntoBufferList(PAQ queue, UInt32* frames, AudioBufferList* destination, UInt32 destinationOffset,
                           double* time, double rateScalar, Boolean keepShort, UInt32* flags,
                           double* underrunTime);

// The usual read alone: up to `frames` frames from the start of `destination`, taken only while
// the request lines up exactly with forward decoded frames at rate 1 and every destination
// buffer holds the whole request; stops at anything else (silence, reverse, a gap, a dry queue,
// a flush) with no flags and no silence filled in, for PAQReadIntoBufferList to go on from there.
// Returns the frames delivered; the time moves past them; `occupancy` gets the frames left.
UInt32 PAQReadLinedUp(PAQ queue, UInt32 frames, AudioBufferList* destination, double* time,
                      UInt32* occupancy);

// 1 on success; 0 when the reader would not leave (the queue stays flushing) or, for a
// re-layout, when the new ring cannot be made (the old one stays, emptied).
Boolean PAQFlush(PAQ queue);
Boolean PAQReconfigure(PAQ queue, UInt32 bufferCount, UInt32 framesPerBuffer, UInt32 bytesPerFrame,
                       Boolean reverse);
double PAQGetDirection(PAQ queue);
