// The host's sound compressors and decompressors of mu-law, A-law, IMA 4:1 and linear sound
// (sound_codecs.cpp).
#pragma once

#include "host/core/types.h"

// Registers them (for the formats no component of the kind serves yet); called with the host's
// audio codecs (VYRegisterHostAudioDecoders).
VYStatus VYRegisterHostSoundCodecs();
