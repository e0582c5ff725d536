// What the virtual audio devices capture: the sources of their input streams (VYAudioAddInputDevice,
// VYAudioDeviceSetInput in audio_device.h). An input hands out its frames one after another, interleaved
// float of its channel count, on the device's I/O thread (or the thread that steps the device); it is
// used by one thread at a time and is kept alive by the device while that thread can reach it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/core/audio_format.h"
#include "host/core/status.h"
#include "host/core/types.h"

class VYAudioInput {
  public:
    virtual ~VYAudioInput() = default;
    virtual UInt32 Channels() const = 0;
    // Writes the next `frames` frames (frames x Channels() floats). An input that has ended writes silence.
    virtual void Read(float* interleaved, UInt32 frames) = 0;
    // Whether every frame read so far was the input's own (false once a file input ran out).
    virtual bool Ended() const { return false; }
};
using VYAudioInputRef = std::shared_ptr<VYAudioInput>;

// One channel of a tone: sample n is amplitude x sin(2 pi frequency n / rate + phase), computed in double
// and rounded once to float.
struct VYToneChannel {
    Float64 frequency = 440.0;
    Float64 amplitude = 0.5;
    Float64 phase = 0.0;
};
// Null for no channels, more than kSonorelDeviceMaxChannels (64), or a rate that is not positive.
VYAudioInputRef VYMakeToneInput(Float64 rate, const std::vector<VYToneChannel>& channels);
// 1.0 on every channel at frames 0, period, 2 x period ..., 0 elsewhere. Null for a period of 0.
VYAudioInputRef VYMakeImpulseInput(UInt32 period, UInt32 channels);
VYAudioInputRef VYMakeSilenceInput(UInt32 channels);

// A WAVE file's samples: integer PCM of 8 (unsigned), 16, 24 or 32 bits, or float of 32 or 64 bits
// (the plain and the extensible format tags), as float: integers divided by 2^(bits-1), float as it is.
// The file is read as it plays; the data ends where the data chunk or the file ends, whichever comes
// first, and a trailing part frame is never read (silence follows). kErrFormatUnsupported for a file that is not
// a WAVE file or whose chunks do not fit it, FourCC("fmt?") for a sample format it does not know.
struct VYWaveFileShape {
    UInt32 channels = 0;
    UInt32 sampleRate = 0;
    UInt32 bitsPerSample = 0;
    bool isFloat = false;
    UInt64 frames = 0;  // whole frames in the data
};
inline constexpr VYStatus kVYAudioInputUnknownFormat = 0x666D743F;  // 'fmt?'
VYStatus VYOpenWaveFileInput(const std::string& path, VYAudioInputRef* out, VYWaveFileShape* shape = nullptr);
// Samples with no header, as ffmpeg's raw formats store them: "u8", "s16le", "s24le", "s32le", "f32le" or
// "f64le" ('fmt?' for another name), interleaved in `channels` channels; a trailing part frame is not read.
VYStatus VYOpenRawFileInput(const std::string& path, const std::string& format, UInt32 channels,
                            VYAudioInputRef* out);
// The same reader over bytes in memory (the fuzz target's entry).
VYStatus VYOpenWaveBytesInput(std::vector<unsigned char> bytes, VYAudioInputRef* out,
                              VYWaveFileShape* shape = nullptr);

// The text form of a virtual microphone: "tone:440,880@48000/2" (frequencies given per channel, the
// last repeated over the rest; amplitude 0.5, phase 0), "impulse:PERIOD@RATE/CHANNELS",
// "silence@RATE/CHANNELS", "file:PATH" (a WAVE file at its own rate and channels),
// "raw:PATH,FORMAT,CHANNELS@RATE" (a raw file). kErrParam for text
// it cannot read; the file's status for a file input.
VYStatus VYMakeAudioInputFromText(const std::string& text, VYAudioInputRef* out, Float64* rate);
