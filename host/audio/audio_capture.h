// Capture sinks for the virtual audio devices (VYAudioDeviceSetCaptureSink): what a
// device plays, kept in memory for tests or written to a WAVE file for the tool.
#pragma once

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/audio/audio_device.h"

// Keeps every frame written, interleaved, up to a cap (frames beyond it are counted
// and dropped). Safe to read while the device writes.
class MemoryCaptureSink : public AudioCaptureSink {
  public:
    explicit MemoryCaptureSink(size_t maxFrames = 48000 * 60) : maxFrames_(maxFrames) {}
    void Write(const float* interleaved, UInt32 frames, UInt32 channels, Float64 sampleRate) override;

    // A copy of what was captured so far, and its shape (0 channels before the first write).
    std::vector<float> Samples() const;
    UInt32 Channels() const;
    Float64 SampleRate() const;
    size_t Frames() const;
    size_t DroppedFrames() const;
    // The number of writes, one per device buffer.
    size_t Writes() const;
    void Clear();

  private:
    mutable std::mutex lock_;
    size_t maxFrames_;
    std::vector<float> samples_;
    UInt32 channels_ = 0;
    Float64 sampleRate_ = 0;
    size_t dropped_ = 0;
    size_t writes_ = 0;
};

// Writes a WAVE file: 16-bit signed PCM or 32-bit float, little-endian, with the
// channel count and rate given at creation. Float samples become 16-bit ones by
// x * 32768 rounded to nearest and clipped to [-32768, 32767]. A write with another
// channel count keeps the file's: missing channels are silent, extra ones dropped.
// The header's sizes are written when the sink is finished (Finish or destruction).
class WavCaptureSink : public AudioCaptureSink {
  public:
    enum class Sample { kInt16, kFloat32 };
    // Null with *err set (kErrParam for a bad shape, the file's status otherwise).
    static std::shared_ptr<WavCaptureSink> Create(const std::string& path, Sample sample, UInt32 channels,
                                                  Float64 sampleRate, VYStatus* err);
    // The samples alone, with no header, to a stream the caller keeps open (standard output).
    static std::shared_ptr<WavCaptureSink> CreateHeaderless(std::FILE* stream, Sample sample, UInt32 channels,
                                                            Float64 sampleRate, VYStatus* err);
    // The most frames a WAVE file of this shape holds (its sizes are 32-bit); frames written
    // past them are not kept.
    static UInt64 MaxFrames(Sample sample, UInt32 channels);
    ~WavCaptureSink() override;
    void Write(const float* interleaved, UInt32 frames, UInt32 channels, Float64 sampleRate) override;
    // Completes the header and closes the file; the first failure of any write, or kErrNone.
    VYStatus Finish();

  private:
    WavCaptureSink(std::FILE* file, Sample sample, UInt32 channels, Float64 sampleRate);
    static std::shared_ptr<WavCaptureSink> Make(std::FILE* file, bool header, Sample sample, UInt32 channels,
                                                Float64 sampleRate, VYStatus* err);
    VYStatus WriteHeader();
    // The gathered samples to the file; the sink's status after it.
    VYStatus FlushPending();

    std::mutex lock_;
    std::FILE* file_;
    Sample sample_;
    UInt32 channels_;
    Float64 sampleRate_;
    UInt64 dataBytes_ = 0;
    VYStatus status_ = kErrNone;
    std::unique_ptr<unsigned char[]> pending_;  // samples in stored form, not yet in the file
    bool header_ = true;                        // a WAVE file of the sink's own, closed when finished
    size_t pendingUsed_ = 0;
};
