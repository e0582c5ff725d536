// Audio files written for recording: 'WAVE' and 'AIFC' files created in a directory by name, written a
// packet list at a time, their sizes completed at close.
//
// Formats: linear PCM of 8, 16, 24 or 32 bits (packed, either byte order: a WAVE file stores little-endian,
// 8-bit unsigned; an AIFC file big-endian, 8-bit signed; samples are reordered as they are written) and
// 32- or 64-bit float in both; 'ulaw', 'alaw' and 'ima4' packets in 'AIFC' as they come. Any other format
// answers 'fmt?'. The channel layout ('cmap'): a WAVE file of more than two channels, or with a layout
// of a channel bitmap, is written in the extensible form with the bitmap as its channel mask; an AIFC file
// keeps the layout in a 'CHAN' chunk. The magic cookie ('mgic') is kept with the file for its reader (it is
// not written: none of the formats written needs one).
#pragma once

#include <string>
#include <vector>

#include "host/core/audio_format.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"

struct VYAudioFileRecord;
using VYAudioFileID = VYAudioFileRecord*;

inline constexpr UInt32 kVYAudioFileWAVEType = FourCC("WAVE");
inline constexpr UInt32 kVYAudioFileAIFCType = FourCC("AIFC");
inline constexpr UInt32 kVYAudioFilePropertyMagicCookie = FourCC("mgic");
inline constexpr UInt32 kVYAudioFilePropertyChannelLayout = FourCC("cmap");
inline constexpr VYStatus kVYAudioFileUnsupportedDataFormat = 0x666D743F;  // 'fmt?'
inline constexpr VYStatus kVYAudioFileUnsupportedFileType = 0x7479703F;    // 'typ?'

// A new file DIRECTORY/NAME; kErrDuplicateName (-48) when it exists already (VYAudioFileInitialize then
// starts it anew), kErrDirNotFound for a directory that is not there.
VYStatus VYAudioFileCreate(const std::string& directory, const std::string& name, UInt32 fileType,
                           const AudioStreamBasicDescription& format, VYAudioFileID* outFile);
// An existing file emptied and written again from the start with this type and format.
VYStatus VYAudioFileInitialize(const std::string& path, UInt32 fileType, const AudioStreamBasicDescription& format,
                               VYAudioFileID* outFile);
// `packets` packets of `bytes` bytes in all (whole packets of the format: bytes = packets x bytes per
// packet); kErrParam otherwise.
VYStatus VYAudioFileWritePackets(VYAudioFileID file, UInt32 packets, UInt32 bytes, const void* data);
// 'cmap' (an AudioChannelLayout; only before the first packet) and 'mgic' (any bytes).
VYStatus VYAudioFileSetProperty(VYAudioFileID file, UInt32 property, UInt32 size, const void* data);
VYStatus VYAudioFileGetProperty(VYAudioFileID file, UInt32 property, std::vector<unsigned char>* value);
// Completes the sizes and closes; the first failure of any write, or kErrNone. Null passes.
VYStatus VYAudioFileClose(VYAudioFileID file);
