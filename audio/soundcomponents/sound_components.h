// The family's sound components: decompressors ('sdec') of Microsoft ADPCM, IMA ADPCM and DV
// audio, registered under their compressed format as subtype.
#pragma once

#include "host/components/components.h"

extern const ComponentRegistration kMSADPCMDecompressorRegistration;
extern const ComponentRegistration kIMAADPCMDecompressorRegistration;
extern const ComponentRegistration kDVAudioDecompressorRegistration;
extern const ComponentRegistration kDVAudioVariantDecompressorRegistration;

VYStatus MSADPCMSoundComponentDispatch(ComponentParameters* params, void* storage);
VYStatus DVISoundComponentDispatch(ComponentParameters* params, void* storage);
VYStatus DVCSoundComponentDispatch(ComponentParameters* params, void* storage);

// The most sample frames one GetSourceData of each hands out.
inline constexpr int kMSADPCMMaxOutputFrames = 2048;
inline constexpr int kIMAADPCMMaxOutputBytes = 16384;
inline constexpr int kDVAudioMaxOutputFrames = 2000;
