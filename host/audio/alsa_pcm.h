// The system's sound devices through ALSA (alsa-lib): the playback and capture devices it lists, what
// each accepts, an open playback stream of interleaved samples with its position, and an open capture
// stream read into float. Only this file's source includes ALSA's headers; the audio devices
// (audio_device.cpp) are built on it.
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
// as "null"). ALSA's own messages are kept off standard error. With a configuration file (see
// Capture below), its "pcm" definitions that carry a hint with a playback side instead ("default"
// first when it is one of them); none when the file does not load.
std::vector<AlsaDeviceInfo> AlsaListDevices(const std::string& configPath = "");
// One device by name (also one the hints do not list); false when it does not open.
bool AlsaProbeDevice(const std::string& name, AlsaDeviceInfo* info, const std::string& configPath = "");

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
                                         unsigned long periodFrames, unsigned periods, int* error,
                                         const std::string& configPath = "");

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

    void* pcm_ = nullptr;     // snd_pcm_t
    void* config_ = nullptr;  // snd_config_t of a configuration file, kept while the stream is open
    unsigned rate_ = 0, channels_ = 0;
    unsigned long period_ = 0, buffer_ = 0;
    int sampleBytes_ = 4;  // 4: float or 32-bit integer (see intSamples_), 2: 16-bit integer
    bool intSamples_ = false;
    std::vector<unsigned char> converted_;
    std::string lastError_;
};

// Whether the device takes exactly `rate` (it is opened for the question: false when it does not open).
bool AlsaDeviceAcceptsRate(const std::string& name, unsigned rate, const std::string& configPath = "");

// ---- Capture -------------------------------------------------------------------------------
//
// Capture devices are opened through a configuration: ALSA's own (an empty path), or the file a path
// names, loaded into a tree of its own (so that it adds to nothing else in the process and needs no
// environment). Names are looked up in it as ALSA looks them up in its own.

// The sample formats a capture stream is read in: little-endian 16-bit, packed 24-bit (three bytes),
// 32-bit integers and 32-bit float.
enum class AlsaSampleFormat { kS16, kS24Packed, kS32, kFloat };
inline constexpr AlsaSampleFormat kAlsaSampleFormats[] = {AlsaSampleFormat::kS16, AlsaSampleFormat::kS24Packed,
                                                          AlsaSampleFormat::kS32, AlsaSampleFormat::kFloat};
unsigned AlsaSampleBytes(AlsaSampleFormat format);
// Converts `count` samples of `format` to float: integers divided by 2^(bits-1), float as it is.
void AlsaSamplesToFloat(AlsaSampleFormat format, const unsigned char* in, size_t count, float* out);

// What a capture device accepts, read from its hardware parameter space when it is probed.
struct AlsaCaptureInfo {
    std::string name;
    std::string description;  // its hint's description, the name when it has none
    std::vector<AlsaSampleFormat> formats;  // of the four above, in that order
    std::vector<unsigned> rates;            // the common rates it takes (its lowest when it takes none of them)
    unsigned minChannels = 0, maxChannels = 0;
    unsigned long minPeriod = 0, maxPeriod = 0;  // frames
    // Opened with unless told otherwise: 48000 Hz when taken (else 44100, else its first rate), stereo when
    // taken (else its fewest channels), the widest format it takes (float, then 32-, 24-, 16-bit).
    unsigned preferredRate = 0;
    unsigned preferredChannels = 0;
    AlsaSampleFormat preferredFormat = AlsaSampleFormat::kS16;
};

// The capture devices of the configuration that open now: those `names` lists, or, when it is empty, every
// PCM with a capture side among the configuration's hints (ALSA's name hints for its own configuration; the
// "pcm" definitions of the file, with their hint descriptions and directions, for a file). False with *error
// (negative errno) when the file does not load.
bool AlsaListCaptureDevices(const std::string& configPath, const std::vector<std::string>& names,
                            std::vector<AlsaCaptureInfo>* out, int* error);
bool AlsaProbeCaptureDevice(const std::string& configPath, const std::string& name, AlsaCaptureInfo* info);

// Where the stream stands after a read: the frames captured and not read yet at `hostNanos` (the monotonic
// clock): the stream's own time stamp when it keeps one of the monotonic clock, else the time of the question.
struct AlsaCaptureStamp {
    long delay = 0;
    uint64_t hostNanos = 0;
};

class AlsaCapture {
  public:
    // kOverrun: the ring filled before it was read (snd_pcm_prepare() makes it ready again); kSuspended: the
    // device was suspended (Recover() resumes it); kFailed: anything else (the device is gone or broken).
    enum class Result { kOK, kOverrun, kSuspended, kFailed };

    ~AlsaCapture();
    // Opens `name` of the configuration for interleaved capture of `format` at exactly `rate` with `channels`,
    // periods of about `periodFrames`, about `periods` of them in the ring. Null and *error (negative) on failure.
    static std::unique_ptr<AlsaCapture> Open(const std::string& configPath, const std::string& name, unsigned rate,
                                             unsigned channels, AlsaSampleFormat format, unsigned long periodFrames,
                                             unsigned periods, int* error);

    unsigned Rate() const { return rate_; }
    unsigned Channels() const { return channels_; }
    AlsaSampleFormat Format() const { return format_; }
    unsigned long PeriodFrames() const { return period_; }
    unsigned long BufferFrames() const { return buffer_; }

    // Waits at most `timeoutMs` for frames to read, then reads what the stream holds, at most `frames` and at
    // most BufferFrames(), as float into `interleaved` (*got may be fewer than asked, 0 after a timeout), in
    // one call to ALSA. Nothing is written past `frames`.
    Result Read(float* interleaved, unsigned long frames, int timeoutMs, unsigned long* got);
    Result Stamp(AlsaCaptureStamp* out);
    // After an overrun or a suspend: ready to capture again (started by the next read).
    bool Recover(Result what);
    const std::string& LastError() const { return lastError_; }

  private:
    AlsaCapture() = default;
    Result Check(long err);

    void* pcm_ = nullptr;     // snd_pcm_t
    void* config_ = nullptr;  // snd_config_t of a configuration file, kept while the stream is open
    unsigned rate_ = 0, channels_ = 0;
    AlsaSampleFormat format_ = AlsaSampleFormat::kS16;
    unsigned long period_ = 0, buffer_ = 0;
    std::vector<unsigned char> raw_;
    std::string lastError_;
};
