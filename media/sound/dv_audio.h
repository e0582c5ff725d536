// Audio of DV frames ('dvca', 'vdva' sound tracks): the frame accessor, which infers a
// frame's system, kind and audio parameters and reads its shuffled samples (16-bit
// linear or 12-bit nonlinear) into interleaved big-endian 16-bit PCM, and the small
// demultiplexer the audio preparation calls once per frame. Every read is bounded by the
// length the caller gives.
#pragma once

#include <cstddef>

#include "host/core/audio_format.h"
#include "host/core/types.h"

enum DVSampleRate : SInt32 { kDVSampleRate32k = 0, kDVSampleRate44k = 1, kDVSampleRate48k = 2 };

inline constexpr UInt32 kDVBytesPerNTSCChannel = 120000;
inline constexpr UInt32 kDVBytesPerPALChannel = 144000;

class DVFrameMinder {
  public:
    DVFrameMinder();
    DVFrameMinder(UInt8* frame, UInt32 length);

    // Points at a frame (not owned) and infers it; returns the inferred frame size and
    // lowers the readable length to it.
    UInt32 SetBufferAndLength(UInt8* frame, UInt32 length);
    bool GetAudioParameters(DVSampleRate* rate, UInt32* quantization, UInt32* channels, UInt32* count) const;
    // `count` interleaved sample frames of 2, 4 or 8 outputs (12-bit: 2 or 4) as big-endian
    // 16-bit samples; error codes repeat the channel's last good sample.
    void ExtractAudio(UInt8* destination, UInt32 quantization, UInt32 channels, UInt32 count);

    static UInt32 GetMaxSampleFrames(DVSampleRate rate, bool is525);
    static UInt32 GetNumSampleFrames(DVSampleRate rate, bool is525, UInt32* position);
    UInt32 GetNumSampleFrames(DVSampleRate rate, UInt32* position) const;

    // Stamps the AAUX source and source-control packs into every sequence of the frame.
    void SetupAudioParameters(DVSampleRate rate, UInt32 quantization, UInt32 channels, UInt32 count);
    const UInt8* FindFirstTimeCodePack() const;
    UInt32 GetFrameNumber();

    static SInt16 ConvertTo12Bit(SInt16 sample);
    static void ConvertSamplesTo12BitCombined(SInt16 first, SInt16 second, UInt8* destination);
    static void ExtractSamplesFrom12BitCombined(SInt16* first, SInt16* second, const UInt8* source);
    static SInt16 Code12ToSample(UInt32 code);

    SInt32 Kind() const { return kind_; }
    bool Is525() const { return is525_ != 0; }
    UInt32 Length() const { return length_; }
    SInt16 HeldSample(int channel) const { return held_[channel]; }

  private:
    UInt32 Infer();
    const UInt8* Pack(size_t offset) const;  // a whole 5-byte pack inside the length, or null

    UInt8* frame_ = nullptr;
    SInt32 kind_ = 0;
    SInt32 is525_ = 0;
    UInt32 frameNumber_ = 0xFFFFFFFF;
    SInt32 audioPresent_ = 0;
    SInt32 rate_ = kDVSampleRate48k;
    UInt32 quantization_ = 16;
    UInt32 channels_ = 2;
    UInt32 count_ = 0;
    UInt32 length_ = 0;
    SInt16 held_[8] = {};
};

struct AudioDemultiplexRecord;
using AudioDemultiplex = AudioDemultiplexRecord*;

VYStatus AudioDemultiplexCreate(const AudioStreamBasicDescription* input, AudioStreamBasicDescription* output,
                                UInt32* maximumBufferBytes, AudioDemultiplex* demultiplexer);
VYStatus AudioDemultiplexGetNumFrames(AudioDemultiplex demultiplexer, const void* frame, UInt32 length,
                                      UInt32* count);
VYStatus AudioDemultiplexExtractAudio(AudioDemultiplex demultiplexer, const void* frame, UInt32 length,
                                      SonorelBuffer* buffer, UInt32* count);
VYStatus AudioDemultiplexDispose(AudioDemultiplex demultiplexer);
