// The QDesign Music codec kit as the sound components call it: the QDesign Music 1 decoder
// (lb..._QDM1), the QDesign Music 2 decoder (mcde_...) and the QDesign Music 2 encoder
// (mcen_...). A decoder is configured with the stream's seven 'QDCA' words, is handed one
// packet at a time through its input record and writes one subframe per call (the configured
// samples per subframe of all channels, big-endian 16-bit, interleaved) at its output record.
//
// The decoders run over the system's codec library (its qdmc and qdm2 decoders, configured with
// the stream's 'frma' and 'QDCA' atoms made from the words): a packet is decoded when the input
// pointer moves to it, and its subframes are handed out in turn. No open QDesign Music 2 encoder
// exists: mcen_allocateEncoder fails unless a client installs one (VYSetQDesignEncoderKit).
// Every call returns 0 on success.
#pragma once

#include "host/core/types.h"

inline constexpr int kQDesignConfigWords = 7;  // leading word, channels, rate, bit rate,
                                               // samples per packet, per subframe, packet bytes

struct QDesignInputRecord {
    UInt32 bytes;  // bytes of the packet (decoders) or of the samples (encoder) at `data`
    const UInt8* data;
};
struct QDesignOutputRecord {
    UInt32 bytes;  // room at `data`
    UInt8* data;
};

struct QDesignDecoderRecord;
using QDesignDecoder = QDesignDecoderRecord*;

SInt32 lbAllocateDecoder_QDM1(QDesignDecoder* decoder);
SInt32 lbInitDecoder_QDM1(QDesignDecoder decoder, const UInt32* config);
SInt32 lbDecodeSubFrame(QDesignDecoder decoder, QDesignInputRecord* input, QDesignOutputRecord* output);
SInt32 lbFreeDecoder_QDM1(QDesignDecoder* decoder);

SInt32 mcde_AllocateDecoder(QDesignDecoder* decoder);
SInt32 mcde_InitDecoder(QDesignDecoder decoder, const UInt32* config, const SInt32* parameter);
SInt32 mcde_DecodeSubFrame(QDesignDecoder decoder, QDesignInputRecord* input, QDesignOutputRecord* output);
SInt32 mcde_FreeDecoder(QDesignDecoder* decoder);

// The encoder's parameter block, as the encoder component passes it.
struct QDesignEncoderParameters {
    float gain;
    SInt32 mode;
    float tonal;
    float noise;
    SInt32 quality;
};

struct QDesignEncoderRecord;
using QDesignEncoder = QDesignEncoderRecord*;

SInt32 mcen_allocateEncoder(QDesignEncoder* encoder);
SInt32 mcen_initEncoder(QDesignEncoder encoder, const UInt32* config,
                        const QDesignEncoderParameters* parameters);
// Encodes one packet (config word 6 bytes into the output) from the first packet's worth of
// native 16-bit samples at the input.
SInt32 mcen_encodeFrame(QDesignEncoder encoder, QDesignInputRecord* input, QDesignOutputRecord* output);
SInt32 mcen_freeEncoder(QDesignEncoder* encoder);

// An encoder a client supplies: the four operations, which the mcen_ calls forward to.
struct QDesignEncoderKit {
    SInt32 (*allocate)(QDesignEncoder* encoder);
    SInt32 (*init)(QDesignEncoder encoder, const UInt32* config, const QDesignEncoderParameters* parameters);
    SInt32 (*encodeFrame)(QDesignEncoder encoder, QDesignInputRecord* input, QDesignOutputRecord* output);
    SInt32 (*free)(QDesignEncoder* encoder);
};
// Installs `kit` (null: none, the default, so allocation fails). Not for use while encoders live.
void VYSetQDesignEncoderKit(const QDesignEncoderKit* kit);
