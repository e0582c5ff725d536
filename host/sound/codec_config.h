// Readers of the codec configurations that sound descriptions carry in their extension
// atoms: the MPEG-4 elementary stream descriptor ('esds') with its AudioSpecificConfig,
// the lossless configurations ('alac', 'dfLa' with its STREAMINFO block) and the AC-3
// configuration ('dac3'). Each reads bytes it is given and checks every length against
// what is left before it reads; a bad configuration gives kErrBadPublicMovieAtom.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/core/audio_format.h"
#include "host/core/status.h"
#include "host/core/types.h"

// MPEG-4 audio object types.
inline constexpr UInt32 kVYAudioObjectLowComplexity = 2;
inline constexpr UInt32 kVYAudioObjectBandReplication = 5;
inline constexpr UInt32 kVYAudioObjectParametricStereo = 29;
// Object type indications of the decoder configuration descriptor.
inline constexpr UInt32 kEsdsObjectMPEG4Audio = 0x40;
inline constexpr UInt32 kEsdsObjectMPEG2AACMain = 0x66;
inline constexpr UInt32 kEsdsObjectMPEG2AACLC = 0x67;
inline constexpr UInt32 kEsdsObjectMPEG2AACSSR = 0x68;
inline constexpr UInt32 kEsdsObjectMPEG2Layer3 = 0x69;
inline constexpr UInt32 kEsdsObjectMPEG1Audio = 0x6B;
inline constexpr UInt32 kEsdsObjectAC3 = 0xA5;

struct AudioSpecificConfig {
    UInt32 objectType = 0;     // the core's object type (2 for AAC LC under SBR)
    UInt32 sampleRate = 0;     // the core's rate
    UInt32 channelConfig = 0;  // 0: a program config element gives the channels
    UInt32 channels = 0;       // from the channel configuration; 0 when it is 0
    bool sbr = false;          // spectral band replication: output at extensionRate
    bool ps = false;           // parametric stereo: a mono core decodes to stereo
    UInt32 extensionRate = 0;  // the output rate with SBR
    bool frameLength960 = false;
};

struct EsdsInfo {
    UInt32 objectTypeIndication = 0;
    const uint8_t* specificInfo = nullptr;  // the DecoderSpecificInfo bytes (into the input)
    size_t specificInfoSize = 0;
    UInt32 averageBitRate = 0;
};

// `data` is the 'esds' atom's payload: version and flags, then the ES descriptor.
VYStatus ParseEsds(const uint8_t* data, size_t size, EsdsInfo& out);
VYStatus ParseAudioSpecificConfig(const uint8_t* data, size_t size, AudioSpecificConfig& out);
// The 'esds' payload of an MPEG-4 audio stream of that AudioSpecificConfig: version and flags 0, the
// ES descriptor of stream 0 with its decoder configuration (audio, object type 0x40, the average
// bit rate, 0 when it is not known), the config as its decoder specific information, and the
// predefined sync layer configuration 2.
std::vector<uint8_t> EsdsOfAudioSpecificConfig(const uint8_t* config, size_t size, UInt32 averageBitRate = 0);
// The AudioSpecificConfig of an AAC cookie: the 'esds' payload as stored, or the config itself.
// *config and *configSize point into the cookie.
VYStatus ParseAACCookie(const uint8_t* cookie, size_t size, AudioSpecificConfig& out, const uint8_t** config = nullptr,
                     size_t* configSize = nullptr);

// The stream description of an MPEG-4 audio stream from its ES descriptor (the bytes from its tag,
// without the 'esds' version and flags): AAC of every object type from its AudioSpecificConfig (rate,
// channels, the SBR and PS variants, frames per packet), MPEG audio layer 3 by its object type
// indication with what the frame headers will tell left 0. kErrBadPublicMovieAtom for a descriptor
// that does not read, kErrFormatUnsupported for another object type.
VYStatus GetMP4ASBDfromESDS(const void* descriptor, UInt32 size, AudioStreamBasicDescription* format);

struct AlacConfig {
    UInt32 frameLength = 0;
    UInt32 bitDepth = 0;
    UInt32 channels = 0;
    UInt32 sampleRate = 0;
    UInt32 maxFrameBytes = 0;
    const uint8_t* config = nullptr;  // the 24 configuration bytes (into the input)
};
// `data` is the 'alac' atom's payload: version and flags, then 24 bytes.
VYStatus ParseAlacConfig(const uint8_t* data, size_t size, AlacConfig& out);

struct FlacStreamInfo {
    UInt32 minBlockSize = 0;
    UInt32 maxBlockSize = 0;
    UInt32 sampleRate = 0;
    UInt32 channels = 0;
    UInt32 bitsPerSample = 0;
    UInt64 totalSamples = 0;
    const uint8_t* block = nullptr;  // the 34 STREAMINFO bytes (into the input)
};
inline constexpr size_t kFlacStreamInfoSize = 34;
// `data` is the 'dfLa' atom's payload: version and flags, then metadata blocks, the
// first of which must be STREAMINFO.
VYStatus ParseFlacConfig(const uint8_t* data, size_t size, FlacStreamInfo& out);

struct AC3Config {
    UInt32 sampleRate = 0;
    UInt32 channels = 0;  // with the LFE channel
    UInt32 acmod = 0;
    bool lfe = false;
    UInt32 bitRateKbps = 0;
};
// `data` is the 'dac3' atom's payload (3 bytes).
VYStatus ParseAC3Config(const uint8_t* data, size_t size, AC3Config& out);

// The channels the host's decoders hand out for a configuration, as a layout bitmap (bit n:
// label n + 1: left, right, centre, LFE, left and right surround, ..., centre surround, left
// and right surround direct), their order that of the bits: the standards' default layouts
// of the AAC channel configurations 1 to 6 and of the AC-3 coding modes with their LFE flag.
// 0 when none is known (an AAC configuration of 0 or above 6).
UInt32 AACChannelBitmap(UInt32 channelConfig);
UInt32 AC3ChannelBitmap(UInt32 acmod, bool lfe);
