// The block decoders of the two ADPCM formats WAVE files carry: Microsoft ADPCM (blocks of a
// header and 4-bit codes predicted from two samples with a coefficient pair) and IMA ADPCM
// (packets of a 4-byte header per channel and 4-bit codes in groups of 4 bytes per channel).
// They write big-endian 16-bit samples (or offset-binary 8-bit ones), interleaved, and read no
// byte past the budget they are given.
#pragma once

#include <cstddef>

#include "host/core/types.h"

inline constexpr int kMSADPCMMaxCoefficients = 32;
inline constexpr int kMSADPCMDefaultCoefficients = 7;
inline constexpr SInt16 kMSADPCMDefaultCoefficientPairs[kMSADPCMDefaultCoefficients][2] = {
    {256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}};

struct MSADPCMParameters {
    int channels = 1;           // 1 or 2
    int samplesPerBlock = 500;  // 2..2048
    int coefficientCount = kMSADPCMDefaultCoefficients;
    SInt16 coefficients[kMSADPCMMaxCoefficients][2] = {};
};

// Decodes up to `blocks` blocks from `data` (at most `budget` bytes read) into `out`, each
// block samplesPerBlock frames of `channels` big-endian samples. Stops at a predictor index not
// below the coefficient count or where the next byte would pass the budget; what was not
// reached keeps its contents. Returns the frames written.
size_t DecodeMSADPCMBlocks(const MSADPCMParameters& p, const UInt8* data, size_t budget, size_t blocks,
                           UInt8* out);

extern const SInt32 kIMAIndexTable[16];
extern const SInt32 kIMAStepTable[89];

struct IMAChannelState {
    SInt16 predictor = 0;
    UInt8 index = 0;
};

// One channel of one IMA ADPCM packet of `channels` (1 or 2) channels: the header at
// packet + 4 * channel, `samples` outputs (the header's predictor first) written every
// `channels` samples from `out`, as big-endian 16-bit (`sixteen`) or offset-binary 8-bit.
// The packet must hold 4 * channels + the codes: (samples - 1) / 2 bytes rounded up for one
// channel, whole groups of 4 bytes per channel for two.
void DecodeIMAChannel(const UInt8* packet, int channels, int channel, int samples, bool sixteen, UInt8* out,
                      IMAChannelState& state);

// Bytes an IMA ADPCM packet of `samples` sample frames reads of `channels` channels.
size_t IMAPacketBytesRead(int channels, int samples);
