// The QDesign Music components over the host's QDesign kit: the QDesign Music 1 and 2
// decompressors ('sdec' 'QDMC' and 'QDM2') and the QDesign Music 2 compressor ('scom' 'QDM2'),
// with the stream configuration of their 'QDCA' atom.
#pragma once

#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/core/types.h"

inline constexpr UInt32 kQDesignComponentVersion = 0x00010031;
inline constexpr OSType kQDesignManufacturer = FourCC("QDes");

extern const ComponentRegistration kQDMCDecoderRegistration;
extern const ComponentRegistration kQDM2DecoderRegistration;
// The compressor is not in the bundle's table: no QDesign Music 2 encoder is installed here.
// A host that has one installs it in the kit and registers this row.
extern const ComponentRegistration kQDM2EncoderRegistration;

VYStatus QDMCDecoder_ComponentDispatch(ComponentParameters* params, void* storage);
VYStatus QDM2Decoder_ComponentDispatch(ComponentParameters* params, void* storage);
VYStatus QDM2Encoder_ComponentDispatch(ComponentParameters* params, void* storage);

// The stream configuration's seven words: leading word, channels, rate, bit rate, samples per
// packet, samples per subframe, bytes per packet.
struct QDesignConfig {
    UInt32 words[7];
};
inline constexpr QDesignConfig kQDMCDefaultConfig{{1, 2, 44100, 24000, 8192, 256, 556}};
inline constexpr QDesignConfig kQDM2DefaultConfig{{1, 2, 44100, 24000, 4096, 256, 278}};

// The encoder's rule for packet shape from rate, channels and bit rate.
void QDesignUpdateInit(QDesignConfig& config);
// The bit rates the encoder's options offer.
inline constexpr UInt32 bitrateTable[9] = {8000, 10000, 12000, 16000, 20000, 24000, 32000, 40000, 48000};

// Whether a configuration fits a component's buffers: 1 or 2 channels, 8 to 48 kHz, a
// subframe dividing the packet, and what a pull or the encoder's window holds.
bool QDesignConfigFits(const QDesignConfig& config, UInt32 outputBytes, bool encoder);
