// The audio converter: turns a stream of packets, pulled from the client's input
// procedure, into the engine's 32-bit float frames (interleaved or not; the
// kSonorelFormatFlagsCanonical flags of host/core/audio_format.h).
//
// Linear PCM of any stored shape converts directly. Compressed formats decode through
// the 'adec' component whose subtype is the format (host/sound/audio_decoders.h);
// formats that have none (MP3, ADPCM in WAVE, PureVoice, QDesign: only sound
// decompressors decode them) are refused with kSonorelConverterErr_FormatNotSupported.
// Any other output goes through the stages of audio_converter_chain.cpp: the decoded
// frames are mixed onto the output's channels (the 'chmp' map when one is set, else the
// gains 'mmap' gives from the input layout 'icl ' to the output layout 'ocl ', each the
// layout of unmarked audio of its channel count until set), resampled to the output rate
// by libsamplerate (its converter chosen by 'srcq': the best sinc from 0x60, the medium
// one from 0x40, the fastest from 0x20, linear interpolation below) and written as linear
// PCM of any shape (integers rounded to the nearest, or rounded down when the input is a
// wider integer, so the low bits drop as a shift drops them) or coded by the format's
// encoder ('aenc' component, subtype the format): then the fill counts packets, and
// formats whose packets vary describe each one.
//
// A fill asks the input procedure for packets until it has the frames asked for. The
// procedure answers with packets (and, for formats whose packets vary, their
// descriptions), with 0 packets and status 0 for the end of the input (the decoder is
// then drained, and later fills give 0 frames until a Reset), or with a non-zero
// status, which ends the fill at once: the frames decoded so far are returned with
// that status, and the next fill goes on where this one stopped. A decoding error
// also ends the fill with the frames so far and the error.
#pragma once

#include "host/core/audio_format.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"

struct OpaqueAudioConverter;
using SonorelConverterRef = OpaqueAudioConverter*;

inline constexpr VYStatus kSonorelConverterErr_FormatNotSupported = FourCC("fmt?");

// Properties.
inline constexpr UInt32 kSonorelConverterDecompressionMagicCookie = FourCC("dmgc");  // bytes
inline constexpr UInt32 kSonorelConverterPrimeInfo = FourCC("prim");                 // SonorelConverterPrimeInfo
inline constexpr UInt32 kSonorelConverterPrimeMethod = FourCC("prmm");               // UInt32
inline constexpr UInt32 kSonorelConverterPropertyRequiresPacketDescription = FourCC("pakd");  // UInt32, read
inline constexpr UInt32 kSonorelConverterPropertyAC3PassThrough = FourCC("pac3");             // UInt32

// Properties of the stages beyond decoding (a converter whose output is not the canonical
// float of the input's rate and channels).
inline constexpr UInt32 kSonorelConverterCurrentInputStreamDescription = FourCC("acid");   // read
inline constexpr UInt32 kSonorelConverterCurrentOutputStreamDescription = FourCC("acod");  // read
inline constexpr UInt32 kSonorelConverterSampleRateConverterQuality = FourCC("srcq");      // UInt32 0..0x7F
inline constexpr UInt32 kSonorelConverterCodecQuality = FourCC("cdqu");                    // UInt32 0..0x7F
inline constexpr UInt32 kSonorelConverterChannelMap = FourCC("chmp");   // SInt32 per output channel
inline constexpr UInt32 kSonorelConverterInputChannelLayout = FourCC("icl ");   // AudioChannelLayout
inline constexpr UInt32 kSonorelConverterOutputChannelLayout = FourCC("ocl ");  // AudioChannelLayout
inline constexpr UInt32 kSonorelConverterPropertyMaximumOutputPacketSize = FourCC("xops");  // UInt32, read
// The least output buffer a fill can write into (UInt32, read): one packet of the output (its largest for
// formats whose packets vary).
inline constexpr UInt32 kSonorelConverterPropertyMinimumOutputBufferSize = FourCC("mobs");
inline constexpr UInt32 kSonorelConverterCompressionMagicCookie = FourCC("cmgc");           // bytes
inline constexpr UInt32 kSonorelConverterEncodeBitRate = FourCC("brat");                    // UInt32
inline constexpr UInt32 kSonorelConverterApplicableEncodeSampleRates = FourCC("aesr");      // SonorelValueRange[]
// The output's rate (Float64). Set, the stages start over at the new rate as after a Reset (the
// encoder set up again: 'fmt?' for a rate it cannot code, the old rate kept); 0 leaves the rate
// to the encoder (its coded rate nearest the input's, the input's for PCM) and is read back as 0.
inline constexpr UInt32 kSonorelConverterOutputSampleRate = FourCC("ajsr");
// The stages' settings (a BKArrayRef; got, the caller releases it): one dictionary per stage
// that has any, "converter" naming it ("SampleRateConverter", "CodecConverter") and
// "parameters" an array of dictionaries, each with "key" ("Quality", "Bit Rate"), "name",
// "summary", "hint" (0), "available values" (strings) and "current value" (the index of the
// value in force). Set, each known parameter takes the value its "current value" picks among its
// own "available values" (among ours when it has none); an unknown stage or parameter is passed
// over, a value that is not ours refuses the whole set (-50) with nothing changed.
inline constexpr UInt32 kSonorelConverterSettings = FourCC("acps");

// Sample-rate converter qualities ('srcq', and the encoders' 'cdqu').
inline constexpr UInt32 kSonorelConverterQuality_Max = 0x7F;
inline constexpr UInt32 kSonorelConverterQuality_High = 0x60;
inline constexpr UInt32 kSonorelConverterQuality_Medium = 0x40;
inline constexpr UInt32 kSonorelConverterQuality_Low = 0x20;
inline constexpr UInt32 kSonorelConverterQuality_Min = 0;

// Priming methods: what becomes of the decoder's leading frames ('prim').
inline constexpr UInt32 kVYPrimingClientDrops = 0;     // the client feeds and drops them itself
inline constexpr UInt32 kVYPrimingConverterDrops = 1;  // the converter drops them (the default)
inline constexpr UInt32 kVYPrimingKept = 2;            // they come out with the rest

struct SonorelClassDescription {
    OSType mType;
    OSType mSubType;
    OSType mManufacturer;
};

// The client's input procedure: set *ioNumberDataPackets to the packets given (it
// comes in as the packets wanted), point ioData's buffers at them (one buffer, or one
// per channel for non-interleaved PCM) and, for formats whose packets vary,
// *outDataPacketDescription at their descriptions. The data stays the client's and
// must stay valid until the procedure is called again or the converter is reset.
using SonorelConverterComplexInputDataProc =
    VYStatus (*)(SonorelConverterRef converter, UInt32* ioNumberDataPackets, AudioBufferList* ioData,
                 SonorelStreamPacketDescription** outDataPacketDescription, void* inUserData);

VYStatus AudioConverterNew(const AudioStreamBasicDescription* source,
                           const AudioStreamBasicDescription* destination, SonorelConverterRef* outConverter);
// As AudioConverterNew with the decoder chosen among the given classes (the first
// that is registered and opens).
VYStatus AudioConverterNewSpecific(const AudioStreamBasicDescription* source,
                                   const AudioStreamBasicDescription* destination,
                                   UInt32 numberClassDescriptions,
                                   const SonorelClassDescription* classDescriptions,
                                   SonorelConverterRef* outConverter);
VYStatus AudioConverterDispose(SonorelConverterRef converter);  // null passes
// Forgets the input held and the decoder's state (as before the first fill).
VYStatus SonorelConverterReset(SonorelConverterRef converter);

VYStatus SonorelConverterGetPropertyInfo(SonorelConverterRef converter, UInt32 propertyID, UInt32* outSize,
                                       Boolean* outWritable);
VYStatus AudioConverterGetProperty(SonorelConverterRef converter, UInt32 propertyID, UInt32* ioPropertyDataSize,
                                   void* outPropertyData);
VYStatus AudioConverterSetProperty(SonorelConverterRef converter, UInt32 propertyID, UInt32 propertyDataSize,
                                   const void* propertyData);

// *ioOutputDataPacketSize: frames wanted in, frames written out (also bounded by the
// output buffers' sizes, which come back as the bytes written). Packet descriptions
// are not written for PCM output; the argument may be null.
VYStatus AudioConverterFillComplexBuffer(SonorelConverterRef converter,
                                         SonorelConverterComplexInputDataProc inputProc,
                                         void* inputProcUserData, UInt32* ioOutputDataPacketSize,
                                         AudioBufferList* outOutputData,
                                         SonorelStreamPacketDescription* outPacketDescription);

// The host status of an audio service's status: host codes pass unchanged, 'fmt?' is
// kErrFormatUnsupported (-206), any other four-char code kErrParam.
VYStatus SonorelErrToOrvaneErr(VYStatus status);
