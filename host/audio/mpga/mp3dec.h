// The decoder kit's C interface: one layer III decoder per handle, with an 8192-byte input
// buffer of its own (the calls behave as CMpgaDecoder's; mpga_decoder.h gives the statuses).
//
// Handles are checked tokens: a call with a handle that was closed, or that no mp3decOpen made,
// answers kMp3decErrInvalidHandle without touching it. Null result addresses (and a null
// `bytes` with a positive count, or a negative count) answer kMp3decErrNullArgument. Each
// decoder is used by one thread at a time; different decoders may run on different threads.
#pragma once

#include "host/core/types.h"

struct Mp3decInstance;
using MP3DEC_HANDLE = Mp3decInstance*;

inline constexpr int kMp3decInputBufferSize = 8192;

// The three options must be 0 (full rate, 16-bit, every channel).
VYStatus mp3decOpen(MP3DEC_HANDLE* out, int rateShift, int eightBit, int mono);
VYStatus mp3decReset(MP3DEC_HANDLE handle);
VYStatus mp3decGetInputFree(MP3DEC_HANDLE handle, int* free);
VYStatus mp3decFill(MP3DEC_HANDLE handle, const unsigned char* bytes, int count, int* taken);
VYStatus mp3decSetInputEof(MP3DEC_HANDLE handle);
VYStatus mp3decDecode(MP3DEC_HANDLE handle, unsigned char* out, int outSize, int* produced);
VYStatus mp3decClose(MP3DEC_HANDLE handle);
