// Reading the header of a QCP speech file (a RIFF or RIFX container of form 'QLCM'): the
// sound it holds and where its packets lie.
#pragma once

#include "host/core/types.h"
#include "host/interfaces/sound_types.h"
#include "host/sound/compression_info.h"

// Finds a chunk, searching from the first chunk (offset 12) each time. When found the file is
// positioned at the chunk's data and *size holds its size. *status: 0, kErrEOF when the chunks
// ran out, or the file layer's error.
bool FindChunks(SInt16 file, bool littleEndian, OSType type, VYStatus* status, UInt32* size);

// Describes the file's sound. header: format 'Qclf' (fixed rate) or 'Qclp' (variable rate),
// one channel, the sample size and rate, sampleCount = block size x packets. info and name
// are optional. On failure every output keeps its cleared value.
VYStatus ParseQCPHeader(SInt16 file, SoundComponentData* header, UInt32* packetCount, UInt32* dataOffset,
                     UInt32* dataSize, CompressionInfo* info, unsigned char* name /* Str255 */);
