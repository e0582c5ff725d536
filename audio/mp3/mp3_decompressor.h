// The MP3 sound decompressor ('sdec' '.mp3' and 'ms' 0 'U'): a sound component that pulls
// MPEG audio layer III data from its source and hands out 16-bit big-endian linear PCM
// ('twos'), decoded by the kit's CMpgaDecoder.
//
// The stream's parameters come from the 'wave' atoms of its sound description (SetInfo
// 'wave': a 'frma' atom, an atom of the component's format holding the little-endian layer III
// wave format record, 'enda' and a terminator). Without them (the '.mp3' descriptions of other
// writers carry none) they come from the first source record (rate and channels) and the
// first frame header in it (bit rate), and the stream is read in byte mode, one frame per
// packet; only a first record that names no rate or channels is answered with -50 (later pulls
// then decode with defaults: 417-byte packets of 2304 samples). The output has the source
// record's channel count, whatever the frames hold.
//
// Two ways of taking data from a held source record:
//  - byte mode, for variable packets (compression ID -2) in an extended record whose
//    bufferSize is valid: the bytes are fed to the decoder as they come, and a pull ends at
//    one packet's samples;
//  - packet mode: whole packets of bytesPerFrame bytes (from the record's front, or its end
//    when the record asks for reverse play), fed in pieces of bytesPerPacket; a piece that is a
//    gap marker ("ACM" 0 "crc" 0) becomes minimal frames the decoder conceals.
// A record already in the output format, or without a buffer, is handed on untouched.
#pragma once

#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/core/types.h"

inline constexpr UInt32 kMp3DecompressorVersion = 0x0001000E;
inline constexpr SInt32 kMp3DecompLargestOutput = 4608;  // sample frames per pull asked of SetOutput
inline constexpr SInt32 kMp3DecompOutputBytes = 36864;   // eight stereo frames of 1152 samples
inline constexpr SInt32 kMp3DecompInputBytes = 8192;     // the decoder's input ring
inline constexpr UInt8 kMp3GapMarker[8] = {0x41, 0x43, 0x4D, 0x00, 0x63, 0x72, 0x63, 0x00};

extern const ComponentRegistration kMp3DecompressorRegistration;        // '.mp3'
extern const ComponentRegistration kMp3InWaveDecompressorRegistration;  // 'ms' 0 'U'

VYStatus __mp3DecompComponentDispatch(ComponentParameters* params, void* storage);

// The minimal frame a gap marker becomes at a sample rate: its four header bytes for two
// channels (one channel sets the mode bits 11) and its length; false for a rate without one.
bool Mp3GapFrame(UInt32 sampleRate, UInt32* header, SInt32* length);
