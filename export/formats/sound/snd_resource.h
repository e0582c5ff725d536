// Classic 'snd ' resources read back: where the sound header and its samples lie, how many
// frames they hold, the packet geometry, and a version-0 sound description of the format.
//
// Resource layout (big-endian):
//   format 1: format 1 (16), modifier count (16), 6 bytes a modifier, command count (16), commands
//   format 2: format 2 (16), reference count (16), command count (16), commands
//   command, 8 bytes: command (16), param1 (16), param2 (32); the sound (0x8050) or buffer (0x8051)
//   command with the data-offset flag gives the sound header's offset in param2.
// Sound header fields read: 4 length (standard) or channels; 8 rate (16.16); 20 encoding
// (0x00 standard, 0xFF extended, 0xFE compressed); 22 frame count (extended, compressed);
// 40 format (compressed); 48 sample size (extended); 56 compression ID and 62 sample size
// (compressed). Samples follow at 22 (standard) or 64.
//
// The resource is not trusted: the command list, the header and the samples it describes
// (data offset + frames x bytes per packet) must lie inside the handle, else kErrParam, so a
// caller may read every frame reported without reading past the handle.
#pragma once

#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/core/types.h"
#include "host/sound/sound_description.h"

inline constexpr UInt16 kSndResourceSoundCmd = 0x8050;   // sound command with the data-offset flag
inline constexpr UInt16 kSndResourceBufferCmd = 0x8051;  // buffer command with the data-offset flag
inline constexpr UInt8 kSndStandardHeaderEncoding = 0x00;
inline constexpr UInt8 kSndExtendedHeaderEncoding = 0xFF;
inline constexpr UInt8 kSndCompressedHeaderEncoding = 0xFE;
inline constexpr UInt32 kSndStandardHeaderSize = 22;
inline constexpr UInt32 kSndExtendedHeaderSize = 64;  // and the compressed header's

// Reads the 'snd ' resource in `sound`. On success `description` (resized to 36 bytes) holds a
// stored version-0 sound description: 'raw ' for the standard header and linear sound of up to
// 8 bits, 'twos' for wider linear sound, 'ORV3'/'ORV6' for compression IDs 3 and 4, otherwise
// the format the host's compression information gives; and the offset of the header
// (`headerOffset` may be null), of the samples, the frame count (packets for a compressed
// header), the bytes and frames per packet. With `useHeaderFormat` a compressed header of
// linear sound wider than 8 bits (compression ID 0) is taken through the compression
// information for its own format instead of as 'twos'.
// kErrParam: no handle, an empty or short one, a resource format other than 1 or 2, no command,
// no sound or buffer command, a header or samples outside the handle, an unknown encoding;
// kErrSoundInvalidCompression when the compression information is needed and the host's sound
// services ('snd ' bit 2) are missing; kErrMemFull; the compression information's status.
// Outputs are written only on success.
VYStatus ParseSnd(Handle sound, SoundDescriptionHandle description, SInt32* headerOffset, SInt32* dataOffset,
               SInt32* frameCount, SInt32* bytesPerPacket, SInt32* framesPerPacket, Boolean useHeaderFormat);
