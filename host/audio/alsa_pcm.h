// The system's sound output through ALSA (alsa-lib): the playback devices it lists, what each
// accepts, and one open stream of interleaved samples with its position. Only this file's source
// includes ALSA's headers; the audio devices (audio_device.cpp) are built on it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// What a playback device accepts, read from its hardware parameter space when it is listed.
struct AlsaDeviceInfo {
    std::string name;         // the name ALSA opens it by ("default", "hw:CARD=PCH,DEV=0", ...)
    std::string description;  // its hint's description, the name when it has none
    unsigned minRate = 0, maxRate = 0;
    unsigned minChannels = 0, maxChannels = 0;
    unsigned long minPeriod = 0, maxPeriod = 0;  // frames
    unsigned long minBuffer = 0, maxBuffer = 0;  // frames
    // What the device is opened with unless told otherwise: 48000 Hz when it takes it (else
    // 44100, else the nearest it takes), stereo when it takes two channels.
    unsigned preferredRate = 0;
    unsigned preferredChannels = 0;
};

// The playback devices ALSA lists that open now: "default" first when it opens, then every
// device of its name hints with an output side. Devices that do not open are left out, so a
// machine without sound gives an empty list (or only the devices that need no hardware, such
// as "null"). ALSA's own messages are kept off standard error.
std::vector<AlsaDeviceInfo> AlsaListDevices();
// One device by name (also one the hints do not list); false when it does not open.
bool AlsaProbeDevice(const std::string& name, AlsaDeviceInfo* info);

// A position of the stream: the frames written so far that have not been heard yet at
// `hostNanos` (the monotonic clock, as Microseconds counts it), including the device's own
// latency beyond its ring, and the frames free in the ring.
struct AlsaPosition {
    long delay = 0;
    long avail = 0;
    uint64_t hostNanos = 0;
};

class AlsaPcm {
  public:
    // The result of a call that can meet an underrun.
    enum class Result { kOK, kUnderrun, kFailed };

    ~AlsaPcm();
    // Opens `name` for interleaved playback at `rate` with `channels`, periods of about
    // `periodFrames` and about `periods` of them in the ring (what the device gives is in
    // Rate(), PeriodFrames(), BufferFrames()). 32-bit float when the device takes it, else
    // 32- or 16-bit integers converted here. Null and *error (an errno value, negative) on failure.
    static std::unique_ptr<AlsaPcm> Open(const std::string& name, unsigned rate, unsigned channels,
                                         unsigned long periodFrames, unsigned periods, int* error);

    unsigned Rate() const { return rate_; }
    unsigned Channels() const { return channels_; }
    unsigned long PeriodFrames() const { return period_; }
    unsigned long BufferFrames() const { return buffer_; }

    // Waits until a period can be written, at most `timeoutMs`; false on a timeout.
    Result Wait(int timeoutMs, bool* ready);
    Result Position(AlsaPosition* out);
    // Writes all `frames` (fewer only on an underrun or a failure, in *written).
    Result Write(const float* interleaved, unsigned long frames, unsigned long* written);
    // Starts a stream that was filled (the ring starts by itself when it is full).
    Result Start();
    // After an underrun (or a suspend): ready for writing again, stopped.
    bool Recover();
    // Stops at once, dropping what was not heard.
    void Drop();
    const std::string& LastError() const { return lastError_; }

  private:
    AlsaPcm() = default;
    Result Check(long err);

    void* pcm_ = nullptr;  // snd_pcm_t
    unsigned rate_ = 0, channels_ = 0;
    unsigned long period_ = 0, buffer_ = 0;
    int sampleBytes_ = 4;  // 4: float or 32-bit integer (see intSamples_), 2: 16-bit integer
    bool intSamples_ = false;
    std::vector<unsigned char> converted_;
    std::string lastError_;
};

// Whether the device takes exactly `rate` (it is opened for the question: false when it does not open).
bool AlsaDeviceAcceptsRate(const std::string& name, unsigned rate);
