// The sound description of a QCP file's track: a version-1 sound description of 'Qclp' whose
// 'wave' atom carries the PureVoice format the packets are stored in.
#pragma once

#include "host/core/types.h"
#include "host/interfaces/sound_types.h"
#include "host/sound/compression_info.h"

inline constexpr size_t kQCPDescriptionSize = 100;

// header and info as ParseQCPHeader gives them; bytesPerPacket the slot or average packet
// size; referencing: the samples are referenced in the file (data reference index 1).
Handle NewQCPSoundDescription(const SoundComponentData& header, const CompressionInfo& info,
                              UInt32 bytesPerPacket, OSType innerFormat, bool referencing);
