// Audio devices, virtual and the system's: properties, listeners and device I/O (see audio_device.h).
#include "host/audio/audio_device.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/audio/alsa_pcm.h"
#include "host/audio/audio_input.h"
#include "host/settings/settings.h"
#include "host/threads/time.h"

namespace {

constexpr const char* kDefaultDeviceUID = "VistrelVirtualOutput";
constexpr Float64 kDefaultSampleRate = 44100.0;
constexpr UInt32 kDefaultChannels = 2;
constexpr Float64 kHostTicksPerSecond = 1e9;

struct IOProcEntry {
    SonorelDeviceIOProcID id = nullptr;
    SonorelDeviceIOProc proc = nullptr;
    void* clientData = nullptr;
    std::atomic<bool> started{false};            // read by the I/O thread between its checks under the lock
    std::atomic<bool> writesWholeBuffer{false};  // its buffer needs no clearing first
};

// What a rendering thread keeps between buffers: the I/O thread's own, or the one of the device's
// hand steps (only the stepping thread touches it).
struct IOWork {
    std::vector<std::shared_ptr<IOProcEntry>> procs;
    std::vector<float> mix;
    std::vector<float> scratch;
    std::vector<float> input;  // the captured frames of the buffer
    std::vector<float> gains;  // the input's volume per channel (master times the channel's)
};

// A device. The values tests set and the I/O thread reads while rendering are atomics;
// the clock anchors, the lists and the I/O bookkeeping sit under the state lock.
struct Device {
    SonorelDeviceID id = 0;
    std::string uid;
    std::atomic<Float64> rate{kDefaultSampleRate};
    std::atomic<Float64> skew{1.0};
    std::atomic<bool> running{true};
    std::atomic<bool> handStepped{false};
    std::atomic<UInt32> channels{kDefaultChannels};
    std::atomic<UInt32> bufferFrames{kSonorelDeviceDefaultBufferFrames};
    std::atomic<UInt32> variableFrames{0};
    std::atomic<UInt32> latency{0};
    std::atomic<UInt32> safetyOffset{0};
    // Free-running: the sample time at anchorHost. Hand-stepped: the current sample and
    // host time.
    UInt64 anchorHost = 0;
    Float64 anchorSample = 0;
    UInt32 stereo[2] = {1, 2};
    std::vector<SonorelChannelDescription> layout;  // empty: the default for the channel count
    SInt32 hogOwner = -1;
    bool refuseHog = false;

    // Device I/O.
    std::vector<std::shared_ptr<IOProcEntry>> procs;  // creation order
    std::shared_ptr<AudioCaptureSink> sink;
    bool removed = false;
    bool ioThreadStarted = false;
    std::thread::id ioThread;
    std::condition_variable ioWake;  // something the I/O thread acts on changed
    std::condition_variable ioDone;  // a buffer or a step finished, or the device went away
    bool inCycle = false;
    UInt64 cyclesDone = 0;
    bool session = false;    // free-running buffers are being rendered back to back
    Float64 nextSample = 0;  // where the session's next buffer starts
    // A hand step renders on the thread that asks for it, one step at a time; while it does, that thread
    // counts as the device's I/O thread.
    bool stepping = false;
    std::thread::id stepper;
    IOWork stepWork;

    // A device of the system's (ALSA), null for a virtual one: what it accepts, fixed when it is listed.
    // Its stream is opened by its I/O thread while a procedure is started, and only that thread uses it.
    std::unique_ptr<const AlsaDeviceInfo> system;
    bool reconfigure = false;         // the stream is to be opened again with the current rate, channels, buffer
    std::atomic<UInt32> underruns{0};  // the stream ran dry this many times since the device was listed
    UInt64 lastLineUpdate = 0;         // host time of the last measurement of the clock's line
    bool ioThreadEnded = false;        // its stream is closed and its I/O thread gone
    // A capture device of the system's (ALSA): what it accepts, fixed when it is listed. Its input is the
    // stream its I/O thread reads.
    std::unique_ptr<const AlsaCaptureInfo> capture;
    std::string alsaConfig;  // a system device's configuration file ("" for ALSA's own)

    // The input stream (virtual devices): its source, read only by the thread rendering a buffer, which
    // holds its own reference while it does; replaced under the lock after that buffer.
    VYAudioInputRef input;
    std::atomic<UInt32> inputChannels{0};  // 0: no input stream
    bool inputOnly = false;                // no output stream ('slay' of the output is empty)
    bool anyStarted = false;               // last told to the listeners of 'gone'
    // Input volume: [0] the master, [c] channel c (1-based); 1 where not set. Play-through adds the input
    // to the output the device plays.
    std::vector<Float32> inputVolume = std::vector<Float32>(kSonorelDeviceMaxChannels + 1, 1.0f);
    bool playThrough = false;
    // The input's physical sample format (what the hardware would deliver before it becomes float):
    // bits 16, 24 or 32, integer or float; and its named data sources, the current one first chosen.
    UInt32 physicalBits = 32;
    bool physicalFloat = true;
    std::vector<std::pair<UInt32, std::string>> dataSources = {{FourCC("vmic"), "Virtual input"}};
    UInt32 dataSource = FourCC("vmic");
};

// The input's physical formats offered: each rate at 16-, 24- and 32-bit integer and 32-bit float.
constexpr Float64 kOfferedRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000};

AudioStreamBasicDescription PhysicalFormat(Float64 rate, UInt32 channels, UInt32 bits, bool isFloat) {
    AudioStreamBasicDescription f{};
    f.mSampleRate = rate;
    f.mFormatID = kSonorelFormatLinearPCM;
    f.mFormatFlags = (isFloat ? kSonorelFormatFlagIsFloat : kSonorelFormatFlagIsSignedInteger) |
                     kSonorelFormatFlagsNativeEndian | kSonorelFormatFlagIsPacked;
    f.mBytesPerFrame = f.mBytesPerPacket = bits / 8 * channels;
    f.mFramesPerPacket = 1;
    f.mChannelsPerFrame = channels;
    f.mBitsPerChannel = bits;
    return f;
}

bool IsSystem(const Device& d) {
    return d.system || d.capture;
}

std::pair<UInt32, bool> FormatBits(AlsaSampleFormat f) {
    switch (f) {
        case AlsaSampleFormat::kS16:
            return {16, false};
        case AlsaSampleFormat::kS24Packed:
            return {24, false};
        case AlsaSampleFormat::kS32:
            return {32, false};
        case AlsaSampleFormat::kFloat:
            break;
    }
    return {32, true};
}

// The capture format of a physical format's bits (one of the four a device offers).
AlsaSampleFormat FormatOfBits(UInt32 bits, bool isFloat) {
    for (AlsaSampleFormat f : kAlsaSampleFormats)
        if (FormatBits(f) == std::pair{bits, isFloat}) return f;
    return AlsaSampleFormat::kFloat;
}

std::vector<AudioStreamBasicDescription> OfferedPhysicalFormats(const Device& d) {
    if (d.capture) {
        // What the device takes: its formats at each of its rates.
        std::vector<AudioStreamBasicDescription> out;
        for (unsigned r : d.capture->rates)
            for (AlsaSampleFormat f : d.capture->formats)
                out.push_back(PhysicalFormat(r, d.inputChannels, FormatBits(f).first, FormatBits(f).second));
        return out;
    }
    std::vector<Float64> rates(std::begin(kOfferedRates), std::end(kOfferedRates));
    if (std::find(rates.begin(), rates.end(), d.rate.load()) == rates.end()) {
        rates.push_back(d.rate);
        std::sort(rates.begin(), rates.end());
    }
    std::vector<AudioStreamBasicDescription> out;
    for (Float64 r : rates)
        for (auto [bits, isFloat] : {std::pair{16u, false}, std::pair{24u, false}, std::pair{32u, false},
                                     std::pair{32u, true}})
            out.push_back(PhysicalFormat(r, d.inputChannels, bits, isFloat));
    return out;
}
using DevicePtr = std::shared_ptr<Device>;

enum class ListenerKind { kObject, kDevice, kHardware };

struct Listener {
    ListenerKind kind;
    SonorelObjectID object;
    UInt32 selector;
    SonorelObjectPropertyListenerProc objectProc = nullptr;
    SonorelDevicePropertyListenerProc deviceProc = nullptr;
    SonorelHardwarePropertyListenerProc hardwareProc = nullptr;
    void* clientData = nullptr;
    int busy = 0;  // calls running now (only ever on the notification thread)
    bool removed = false;
};

struct Notification {
    SonorelObjectID object;
    UInt32 selector;
};

struct AudioState {
    std::mutex lock;
    std::condition_variable changed;  // listener finished, queue drained, work queued
    std::vector<DevicePtr> devices;
    // Device IDs start at 10: the numbers below name the classic sound input drivers.
    SonorelDeviceID nextID = 10;
    SonorelDeviceID defaultOutput = 0;
    SonorelDeviceID defaultInput = 0;  // the first device with an input stream, unless one is chosen
    uintptr_t nextProcID = 1;
    std::vector<std::shared_ptr<Listener>> listeners;
    std::deque<Notification> queue;
    UInt64 queued = 0;     // notifications ever queued
    UInt64 delivered = 0;  // notifications ever delivered
    bool threadStarted = false;
    std::thread::id notificationThread;
};

UInt64 HostNow() {
    return Microseconds() * 1000u;
}

DevicePtr NewDevice(AudioState& s, const char* uid, Float64 rate) {
    auto d = std::make_shared<Device>();
    d->id = s.nextID++;
    d->uid = uid;
    d->rate = rate;
    d->anchorHost = HostNow();
    return d;
}

void AddDefaultDevice(AudioState& s) {
    DevicePtr d = NewDevice(s, kDefaultDeviceUID, kDefaultSampleRate);
    s.devices.push_back(d);
    s.defaultOutput = d->id;
}

AudioState& State() {
    static AudioState* state = [] {
        auto* s = new AudioState;  // kept for the life of the process: the threads use it
        AddDefaultDevice(*s);
        return s;
    }();
    return *state;
}

Device* FindDevice(AudioState& s, SonorelDeviceID id) {
    for (const DevicePtr& d : s.devices)
        if (d->id == id) return d.get();
    return nullptr;
}

Float64 SamplesPerSecond(const Device& d) {
    return d.rate.load() * d.skew.load();
}

Float64 CurrentSample(const Device& d, UInt64 hostNow) {
    if (d.handStepped || !d.running) return d.anchorSample;
    const Float64 seconds = static_cast<Float64>(hostNow - d.anchorHost) / kHostTicksPerSecond;
    return d.anchorSample + seconds * SamplesPerSecond(d);
}

// The clock's line through its anchor: host time of a sample time and back.
UInt64 HostOfSample(const Device& d, Float64 sample) {
    const Float64 ns = (sample - d.anchorSample) / SamplesPerSecond(d) * kHostTicksPerSecond;
    return d.anchorHost + static_cast<UInt64>(static_cast<SInt64>(std::llround(ns)));
}
Float64 SampleOfHost(const Device& d, UInt64 host) {
    const SInt64 delta = static_cast<SInt64>(host - d.anchorHost);
    return d.anchorSample + static_cast<Float64>(delta) / kHostTicksPerSecond * SamplesPerSecond(d);
}

// Restarts the free-running clock from where it is now, before its rate or skew changes.
void Reanchor(Device& d) {
    if (d.handStepped || !d.running) return;
    const UInt64 now = HostNow();
    d.anchorSample = CurrentSample(d, now);
    d.anchorHost = now;
}

UInt32 DefaultLabel(UInt32 channels, UInt32 index) {
    if (channels == 1) return kSonorelChannelLabel_Mono;
    if (index == 0) return kSonorelChannelLabel_Left;
    if (index == 1) return kSonorelChannelLabel_Right;
    return kSonorelChannelLabel_Unknown;
}

AudioStreamBasicDescription FloatFormat(Float64 rate, UInt32 channels) {
    AudioStreamBasicDescription f{};
    f.mSampleRate = rate;
    f.mFormatID = kSonorelFormatLinearPCM;
    f.mFormatFlags = kSonorelFormatFlagsCanonical;
    f.mBytesPerPacket = 4 * channels;
    f.mFramesPerPacket = 1;
    f.mBytesPerFrame = 4 * channels;
    f.mChannelsPerFrame = channels;
    f.mBitsPerChannel = 32;
    return f;
}

AudioStreamBasicDescription StreamFormat(const Device& d) {
    return FloatFormat(d.rate, d.channels);
}
AudioStreamBasicDescription InputStreamFormat(const Device& d) {
    return FloatFormat(d.rate, d.inputChannels);
}

void NotificationLoop() {
    AudioState& s = State();
    std::unique_lock<std::mutex> hold(s.lock);
    for (;;) {
        s.changed.wait(hold, [&] { return !s.queue.empty(); });
        const Notification n = s.queue.front();
        s.queue.pop_front();
        std::vector<std::shared_ptr<Listener>> targets;
        for (const auto& l : s.listeners) {
            if (l->object != n.object || l->selector != n.selector) continue;
            if (l->kind == ListenerKind::kHardware && n.object != kSonorelObjectSystemObject) continue;
            targets.push_back(l);
        }
        for (const auto& l : targets) {
            if (l->removed) continue;
            ++l->busy;
            hold.unlock();
            const SonorelObjectPropertyAddress address{n.selector, kSonorelObjectPropertyScopeGlobal,
                                                     kSonorelObjectPropertyElementMaster};
            switch (l->kind) {
                case ListenerKind::kObject:
                    l->objectProc(n.object, 1, &address, l->clientData);
                    break;
                case ListenerKind::kDevice:
                    l->deviceProc(n.object, 0, false, n.selector, l->clientData);
                    break;
                case ListenerKind::kHardware:
                    l->hardwareProc(n.selector, l->clientData);
                    break;
            }
            hold.lock();
            --l->busy;
            s.changed.notify_all();
        }
        ++s.delivered;
        s.changed.notify_all();
    }
}

// Caller holds s.lock.
void Notify(AudioState& s, SonorelObjectID object, UInt32 selector) {
    if (!s.threadStarted) {
        std::thread t(NotificationLoop);
        s.notificationThread = t.get_id();
        t.detach();
        s.threadStarted = true;
    }
    s.queue.push_back({object, selector});
    ++s.queued;
    s.changed.notify_all();
}

VYStatus AddListener(std::shared_ptr<Listener> listener) {
    AudioState& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    if (listener->object != kSonorelObjectSystemObject && !FindDevice(s, listener->object))
        return kSonorelHardwareBadDeviceError;
    for (const auto& l : s.listeners) {
        if (l->kind == listener->kind && l->object == listener->object && l->selector == listener->selector &&
            l->objectProc == listener->objectProc && l->deviceProc == listener->deviceProc &&
            l->hardwareProc == listener->hardwareProc && l->clientData == listener->clientData)
            return kErrNone;  // registered once, as the audio system does
    }
    s.listeners.push_back(std::move(listener));
    return kErrNone;
}

template <class Match>
VYStatus RemoveListener(Match match) {
    AudioState& s = State();
    std::unique_lock<std::mutex> hold(s.lock);
    for (auto it = s.listeners.begin(); it != s.listeners.end(); ++it) {
        if (!match(**it)) continue;
        std::shared_ptr<Listener> l = *it;
        l->removed = true;
        s.listeners.erase(it);
        if (std::this_thread::get_id() != s.notificationThread)
            s.changed.wait(hold, [&] { return l->busy == 0; });
        return kErrNone;
    }
    // Removing a listener that is not there is not an error for the audio system either.
    return kErrNone;
}

// ---- Device I/O ------------------------------------------------------------------

bool AnyStarted(const Device& d) {
    for (const auto& p : d.procs)
        if (p->started) return true;
    return false;
}

// Tells the listeners of 'gone' when the device starts or stops running for some client. Caller holds s.lock.
void NoteRunningSomewhere(AudioState& s, Device& d) {
    const bool now = AnyStarted(d);
    if (now == d.anyStarted) return;
    d.anyStarted = now;
    Notify(s, d.id, kSonorelDevicePropertyDeviceIsRunningSomewhere);
}

bool OnIOThread(const Device& d) {
    const std::thread::id me = std::this_thread::get_id();
    return (d.ioThreadStarted && me == d.ioThread) || (d.stepping && me == d.stepper);
}

// Waits until the buffer being rendered (if any) is finished. Caller holds s.lock;
// not on the device's I/O thread.
void WaitForCycle(std::unique_lock<std::mutex>& hold, Device& d) {
    if (!d.inCycle) return;
    const UInt64 cycle = d.cyclesDone;
    d.ioDone.wait(hold, [&] { return d.cyclesDone != cycle || !d.inCycle; });
}

constexpr int kSystemWaitMs = 1000;  // the longest wait for a system device to want a period

// When the last procedure of a system device has stopped, its stream is closed (and the device stopped
// running) before the call returns; bounded by one wait of its I/O thread. Caller holds s.lock; not on the
// device's I/O thread.
void WaitForStreamClosed(std::unique_lock<std::mutex>& hold, Device& d) {
    if (!IsSystem(d) || AnyStarted(d)) return;
    d.ioDone.wait_for(hold, std::chrono::milliseconds(kSystemWaitMs + 500), [&] { return !d.running || d.removed; });
}

// Renders one buffer of `frames` frames starting at `sample` (host time `host`); the input's frames are
// `captured` (interleaved, the input's channels) when given, else read from the device's input.
// Called with s.lock held; releases it while the procedures and the sink run.
void RenderBuffer(std::unique_lock<std::mutex>& hold, Device& d, IOWork& w, Float64 sample, UInt64 host,
                  UInt32 frames, const float* captured = nullptr) {
    // An input-only device has no output to mix (or clear).
    const UInt32 channels = d.inputOnly ? 0 : d.channels.load();
    const size_t samples = static_cast<size_t>(frames) * channels;
    if (w.mix.size() < samples) {
        // Grows only when the buffer or the channel count grows past what was seen.
        w.mix.resize(samples);
        w.scratch.resize(samples);
    }
    w.procs.clear();
    for (const auto& p : d.procs)
        if (p->started) w.procs.push_back(p);
    std::shared_ptr<AudioCaptureSink> sink = d.inputOnly ? nullptr : d.sink;
    VYAudioInputRef input = d.input;
    const UInt32 inChannels = input ? input->Channels() : 0;
    const size_t inSamples = static_cast<size_t>(frames) * inChannels;
    if (w.input.size() < inSamples) w.input.resize(inSamples);
    const bool inputOnly = d.inputOnly;
    const bool playThrough = d.playThrough && input && !inputOnly;
    bool unity = true;
    if (input) {
        w.gains.resize(inChannels);
        for (UInt32 c = 0; c < inChannels; ++c) {
            w.gains[c] = d.inputVolume[0] * d.inputVolume[c + 1];
            unity = unity && w.gains[c] == 1.0f;
        }
    }
    const Float64 rate = d.rate;
    AudioTimeStamp out{};
    out.mSampleTime = sample;
    out.mHostTime = host;
    out.mRateScalar = 1.0 / d.skew;
    out.mFlags =
        kSonorelTimeStampSampleTimeValid | kSonorelTimeStampHostTimeValid | kSonorelTimeStampRateScalarValid;
    AudioTimeStamp now = out;
    if (!d.handStepped) {
        now.mHostTime = HostNow();
        now.mSampleTime = CurrentSample(d, now.mHostTime);
    }
    d.inCycle = true;
    hold.unlock();

    // The input's frames of this buffer, read whether or not a procedure looks at them, so that input
    // buffers follow one another without gaps; they carry the output's time.
    // Frames captured by the device's stream are read where they are unless their volume changes them.
    AudioBufferList inList{};
    if (input) {
        void* data = w.input.data();
        if (captured && unity && !playThrough) {
            data = const_cast<float*>(captured);  // handed to the procedures as their input, read only
        } else if (captured) {
            std::copy_n(captured, inSamples, w.input.data());
        } else {
            input->Read(w.input.data(), frames);
        }
        if (!unity)
            for (size_t i = 0; i < inSamples; ++i)
                w.input[i] *= w.gains[i % inChannels];
        inList.mNumberBuffers = 1;
        inList.mBuffers[0] = {inChannels, static_cast<UInt32>(inSamples * sizeof(float)), data};
    }

    // The first procedure renders straight into the mix (usually the only one); each further one
    // into a buffer of its own, added in. Buffers are cleared first unless their procedure
    // writes every sample itself.
    bool first = true;
    for (const auto& p : w.procs) {
        if (!p->started.load(std::memory_order_acquire)) continue;  // stopped from a procedure
        float* target = first ? w.mix.data() : w.scratch.data();
        if (!p->writesWholeBuffer.load(std::memory_order_relaxed)) std::fill_n(target, samples, 0.0f);
        AudioBufferList list{};
        list.mNumberBuffers = inputOnly ? 0 : 1;
        list.mBuffers[0] = {channels, static_cast<UInt32>(samples * sizeof(float)), target};
        p->proc(d.id, &now, input ? &inList : nullptr, input ? &out : nullptr, &list, &out, p->clientData);
        if (!first)
            for (size_t i = 0; i < samples; ++i)
                w.mix[i] += w.scratch[i];
        first = false;
    }
    if (first) std::fill_n(w.mix.data(), samples, 0.0f);
    if (playThrough) {
        const UInt32 shared = std::min(channels, inChannels);
        for (UInt32 i = 0; i < frames; ++i)
            for (UInt32 c = 0; c < shared; ++c)
                w.mix[static_cast<size_t>(i) * channels + c] += w.input[static_cast<size_t>(i) * inChannels + c];
    }
    if (sink) sink->Write(w.mix.data(), frames, channels, rate);
    w.procs.clear();
    sink.reset();
    input.reset();

    hold.lock();
    d.inCycle = false;
    ++d.cyclesDone;
    d.ioDone.notify_all();
}

void NameThisThread() {
    pthread_setname_np(pthread_self(), "VYAudioDeviceIO");
}

// ---- The system's devices -------------------------------------------------------

constexpr unsigned kSystemPeriods = 4;  // periods in a system device's ring
// A capture ring adds no latency (a period is read as soon as it is in), only room for a reader held up, and
// it lets one read take many periods: at least this many frames, in 4 to 16 periods.
constexpr unsigned long kCaptureRingFrames = 8192;
unsigned CapturePeriods(UInt32 periodFrames) {
    const unsigned long want = (kCaptureRingFrames + periodFrames - 1) / std::max<UInt32>(1, periodFrames);
    return static_cast<unsigned>(std::clamp<unsigned long>(want, kSystemPeriods, 16));
}
constexpr int kSystemRetryMs = 1000;    // between tries to open a device that did not open

// The host time at which a ring started now is first heard: it is filled at once and starts full, so its
// first frame plays after the device's latency.
UInt64 FirstHeard(const Device& d, UInt64 now) {
    return now + static_cast<UInt64>(d.latency.load() / SamplesPerSecond(d) * kHostTicksPerSecond);
}

// Where a ring started again now begins on the device's clock: the sample its line has reached when the
// ring's first frame is heard.
Float64 RestartSample(const Device& d, UInt64 now) {
    return std::ceil(SampleOfHost(d, FirstHeard(d, now)));
}

// The clock's line follows what the device says it plays: `sample` heard at `host`, measured about once
// a period. A new run (or an error of more than a ring) takes the measurement as it is; otherwise a loop
// moves the line by a tenth of the error and its rate by the square of that over four (critically damped,
// settling in a few tens of periods), so that the translation stays smooth while it follows the device.
// A measurement less than half a period after the last one is left out. Caller holds s.lock.
void FollowDevice(Device& d, Float64 sample, UInt64 host, bool fresh, UInt32 periodFrames, UInt32 ringFrames) {
    const Float64 predicted = SampleOfHost(d, host);
    const Float64 error = sample - predicted;
    if (fresh || std::fabs(error) > ringFrames) {
        d.anchorSample = sample;
        d.anchorHost = host;
        d.lastLineUpdate = host;
        return;
    }
    const Float64 since = host > d.lastLineUpdate ? static_cast<Float64>(host - d.lastLineUpdate) : 0;
    if (since < 0.5 * periodFrames / d.rate.load() * kHostTicksPerSecond) return;
    d.lastLineUpdate = host;
    d.anchorSample = predicted + 0.1 * error;
    d.anchorHost = host;
    d.skew = std::clamp(d.skew.load() + 0.0025 * error / periodFrames, 0.95, 1.05);
}

void SetRunning(AudioState& s, Device& d, bool running) {
    if (d.running == running) return;
    d.running = running;
    d.ioDone.notify_all();
    Notify(s, d.id, kSonorelDevicePropertyDeviceIsRunning);
}

// A value the stream gives (its period, its safety offset, its latency), told when it changes.
void SetMeasured(AudioState& s, Device& d, std::atomic<UInt32>& field, UInt32 value, UInt32 property) {
    if (field.load() == value) return;
    field = value;
    Notify(s, d.id, property);
}

// The I/O thread of a system device. While a procedure is started the stream is open and kept full: each
// period the device frees is rendered at the sample time that follows the last one, with the host time at
// which its first frame will be heard. The device is running while its stream is; its clock is the line
// through what the stream says it plays (FollowDevice). An underrun is counted, told to the listeners of
// 'over' and 'xrun', and recovered: the ring starts again, full, at the clock's sample time, as a device
// whose clock went on while it was silent. Every wait is bounded; the thread ends when the device is removed.
void SystemIOLoop(Device& d, IOWork& work, std::unique_lock<std::mutex>& hold) {
    AudioState& s = State();
    // A period late is a gap heard: the thread asks for the real-time class, as sound servers do (refused
    // without the right to it, and it then runs as it is).
    sched_param realtime{};
    realtime.sched_priority = std::max(1, sched_get_priority_min(SCHED_FIFO) + 10);
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &realtime);
    std::unique_ptr<AlsaPcm> pcm;
    Float64 next = 0;     // the sample time of the next frame written
    UInt32 filled = 0;    // frames written since the ring (re)started, until it is full and started
    bool measured = false;  // the line has taken a measurement since the ring (re)started
    bool failed = false;    // the stream failed: it is opened again after a pause, not at once
    // The stream takes whatever it is given at once and tells no position (ALSA's null plugin, and the file
    // plugin over it): it is then paced by the device's own clock, a ring ahead of the frame heard, as a
    // card would take it, so that it is given each frame once and no faster than it plays.
    bool ownPace = false;
    auto close = [&] {
        if (!pcm) return;
        hold.unlock();
        pcm->Drop();
        pcm.reset();
        hold.lock();
    };
    auto underrun = [&] {
        ++d.underruns;        Notify(s, d.id, kSonorelDevicePropertyProcessorOverload);
        Notify(s, d.id, kSonorelDevicePropertyUnderrunCount);
        hold.unlock();
        const bool ok = pcm->Recover();
        hold.lock();
        if (!ok) close();
        // Never before what was already rendered: a second underrun soon after a restart, before the
        // clock's line has measured the new ring, would otherwise hand out sample times again.
        next = std::max(next, RestartSample(d, HostNow()));
        filled = 0;
        measured = false;
    };
    // Renders and writes one period at `next`. False when the stream failed (it is then closed).
    auto period = [&]() -> bool {
        const auto frames = static_cast<UInt32>(pcm->PeriodFrames());
        RenderBuffer(hold, d, work, next, HostOfSample(d, next), frames);
        hold.unlock();
        unsigned long written = 0;
        const AlsaPcm::Result r = pcm->Write(work.mix.data(), frames, &written);
        hold.lock();
        if (r == AlsaPcm::Result::kUnderrun) {
            underrun();
            return true;
        }
        if (r == AlsaPcm::Result::kFailed) {
            failed = true;
            close();
            return false;
        }
        next += frames;
        filled += frames;
        return true;
    };
    for (;;) {
        if (d.removed) {
            close();
            d.ioThreadEnded = true;
            d.ioDone.notify_all();
            return;
        }
        if (!AnyStarted(d) || d.reconfigure) {
            close();
            if (!AnyStarted(d)) SetRunning(s, d, false);
            if (d.reconfigure) {
                d.reconfigure = false;
                continue;
            }
            d.ioWake.wait(hold);
            continue;
        }
        if (!pcm && failed) {
            failed = false;
            d.ioWake.wait_for(hold, std::chrono::milliseconds(kSystemRetryMs));
            continue;
        }
        if (!pcm) {
            const std::string name = d.system->name, config = d.alsaConfig;
            const unsigned rate = static_cast<unsigned>(d.rate.load()), channels = d.channels;
            const UInt32 frames = d.bufferFrames;
            int err = 0;
            hold.unlock();
            std::unique_ptr<AlsaPcm> opened =
                AlsaPcm::Open(name, rate, channels, frames, kSystemPeriods, &err, config);
            hold.lock();
            if (!opened) {
                // Gone or taken by another program: not running, tried again while a procedure is started.
                SetRunning(s, d, false);
                d.ioWake.wait_for(hold, std::chrono::milliseconds(kSystemRetryMs));
                continue;
            }
            pcm = std::move(opened);             if (d.removed || !AnyStarted(d) || d.reconfigure) continue;
            const auto periodFrames = static_cast<UInt32>(pcm->PeriodFrames());
            const auto ring = static_cast<UInt32>(pcm->BufferFrames());
            SetMeasured(s, d, d.bufferFrames, periodFrames, kSonorelDevicePropertyBufferFrameSize);
            // Rendered a period ahead of the one being fetched: the rest of the ring is the safety offset.
            SetMeasured(s, d, d.safetyOffset, ring > 2 * periodFrames ? ring - 2 * periodFrames : 0,
                        kSonorelDevicePropertySafetyOffset);
            const UInt64 now = HostNow();
            if (d.running) {
                // Opened again (a new rate or buffer): the clock goes on from where its line is.
                next = RestartSample(d, now);             } else {
                // A new run: the clock starts at 0 with the first frame, heard once the ring has played.
                d.skew = 1.0;
                d.anchorSample = 0;
                d.anchorHost = FirstHeard(d, now);
                d.lastLineUpdate = 0;
                next = 0;
                SetRunning(s, d, true);
            }
            filled = 0;
            measured = false;
            ownPace = false;
        }
        const auto ring = static_cast<UInt32>(pcm->BufferFrames());
        if (filled < ring) {
            // Filling the ring before it starts; it starts when it is full.
            if (!period() || !pcm) continue;
            if (filled >= ring) {
                hold.unlock();
                const AlsaPcm::Result r = pcm->Start();
                hold.lock();
                if (r == AlsaPcm::Result::kUnderrun) underrun();
                if (r == AlsaPcm::Result::kFailed) {
                    failed = true;
                    close();
                }
            }
            continue;
        }
        if (ownPace) {
            // A period is written once the clock has heard enough of the ring to make room for it.
            const auto periodFrames = static_cast<Float64>(pcm->PeriodFrames());
            const UInt64 now = HostNow();
            const Float64 heard = SampleOfHost(d, now);
            if (heard > next) {
                // The clock ran past what was written (the thread was held up): as a card that ran dry.
                underrun();
                continue;
            }
            if (next + periodFrames > heard + ring) {
                const UInt64 due = HostOfSample(d, next + periodFrames - ring);
                const UInt64 wait =
                    std::min<UInt64>(due > now ? due - now : 0, UInt64{kSystemWaitMs} * 1000000u);
                d.ioWake.wait_for(hold, std::chrono::nanoseconds(wait));
                continue;
            }
            period();
            continue;
        }
        bool ready = false;
        AlsaPosition at;
        hold.unlock();
        AlsaPcm::Result r = pcm->Wait(kSystemWaitMs, &ready);
        if (r == AlsaPcm::Result::kOK && ready) r = pcm->Position(&at);
        hold.lock();
        if (r == AlsaPcm::Result::kUnderrun) {
            underrun();
            continue;
        }
        if (r == AlsaPcm::Result::kFailed) {
            failed = true;
            close();
            continue;
        }
        if (!ready || d.removed || !AnyStarted(d) || d.reconfigure) continue;
        if (at.delay <= 0 && at.avail >= static_cast<long>(ring)) {
            // A full ring all free while it runs: a card would have run dry and said so. This stream takes
            // everything at once and tells nothing of what it plays: the clock keeps the line it started
            // with, and paces the stream from here on.
            ownPace = true;
            measured = true;
            continue;
        }
        FollowDevice(d, next - static_cast<Float64>(at.delay), at.hostNanos, !measured,
                     static_cast<UInt32>(pcm->PeriodFrames()), ring);
        if (!measured) {
            // What the device holds beyond the ring is its latency.
            const long beyond = at.delay - (static_cast<long>(ring) - at.avail);
            SetMeasured(s, d, d.latency, static_cast<UInt32>(std::max(0L, beyond)), kSonorelDevicePropertyLatency);
            measured = true;
        }
        if (at.avail >= static_cast<long>(pcm->PeriodFrames())) period();
    }
}

// The input of a capture device: the frames its I/O thread has just read, handed to the procedures as any
// input's are. Only that thread sets and reads it.
class CapturedInput : public VYAudioInput {
  public:
    explicit CapturedInput(UInt32 channels) : channels_(channels) {}
    UInt32 Channels() const override { return channels_; }
    // The I/O thread hands its frames over itself (RenderBuffer's `captured`); read otherwise, silence.
    void Read(float* interleaved, UInt32 frames) override {
        std::fill_n(interleaved, static_cast<size_t>(frames) * channels_, 0.0f);
    }

  private:
    UInt32 channels_;
};

void RemoveGoneDevice(std::unique_lock<std::mutex>& hold, AudioState& s, SonorelDeviceID device);
VYStatus SetCaptureFormat(SonorelDeviceID device, const AudioStreamBasicDescription& f);

// The I/O thread of a capture device. While a procedure is started the stream is open; each read takes
// what it holds (up to its ring), handed over a buffer ('fsiz' frames, the stream's period) at a time; a
// short read is completed by the next, so buffers hold what the device captured one after another. Sample times count the frames read from 0 at the start of a
// run; a buffer's host time is when its first frame was captured: the stream's time stamp less the frames
// captured since (those in the buffer and those still waiting). The clock's line goes through the latest
// buffer. An overrun is told to the listeners of 'over', the stream made ready again, and the buffer that
// follows starts at the sample time its host time gives on the line, so that the gap in sample time is the
// frames the device captured while nothing was read. A suspended device is resumed (its gap found the same
// way, without 'over'); any other failure
// (the device went away) removes the device. Every wait is bounded; the thread ends with the device.
void CaptureIOLoop(Device& d, IOWork& work, std::unique_lock<std::mutex>& hold) {
    AudioState& s = State();
    std::unique_ptr<AlsaCapture> pcm;
    std::vector<float> buffer;
    Float64 next = 0;      // the sample time of the next frame read
    UInt32 have = 0;       // frames of the buffer read so far
    bool afterGap = false;  // frames were lost before the next buffer
    UInt64 lastHost = 0;
    auto close = [&] {
        if (!pcm) return;
        hold.unlock();
        pcm.reset();
        hold.lock();
    };
    // Hands `frames` read frames (at `data`) to the procedures at `sample`, `host`.
    auto render = [&](const float* data, Float64 sample, UInt64 host, UInt32 frames) {
        host = std::max(host, lastHost);
        lastHost = host;
        d.anchorSample = sample;
        d.anchorHost = host;
        // The procedures read the frames where they were read to; an input of another channel count (being
        // replaced) is not rendered from.
        if (d.input && d.input->Channels() == pcm->Channels()) RenderBuffer(hold, d, work, sample, host, frames, data);
        next = sample + frames;
    };
    // Hands `count` frames at the start of the buffer over in buffers of at most `frames`, following the last.
    auto renderPieces = [&](UInt32 count, UInt32 frames) {
        const UInt32 channels = pcm->Channels();
        for (UInt32 at = 0; at < count && !d.removed && AnyStarted(d) && !d.reconfigure; at += frames)
            render(buffer.data() + static_cast<size_t>(at) * channels, next, HostOfSample(d, next),
                   std::min(frames, count - at));
    };
    auto gone = [&] {
        close();
        if (!d.removed) RemoveGoneDevice(hold, s, d.id);
    };
    for (;;) {
        if (d.removed) {
            close();
            d.ioThreadEnded = true;
            d.ioDone.notify_all();
            return;
        }
        if (!AnyStarted(d) || d.reconfigure) {
            close();
            have = 0;
            if (!AnyStarted(d)) SetRunning(s, d, false);
            if (d.reconfigure) {
                d.reconfigure = false;
                continue;
            }
            d.ioWake.wait(hold);
            continue;
        }
        if (!pcm) {
            const std::string name = d.capture->name, config = d.alsaConfig;
            const unsigned rate = static_cast<unsigned>(d.rate.load()), channels = d.inputChannels;
            const AlsaSampleFormat format = FormatOfBits(d.physicalBits, d.physicalFloat);
            const UInt32 frames = d.bufferFrames;
            int err = 0;
            hold.unlock();
            std::unique_ptr<AlsaCapture> opened =
                AlsaCapture::Open(config, name, rate, channels, format, frames, CapturePeriods(frames), &err);
            hold.lock();
            if (!opened) {
                if (err == -EBUSY || err == -EAGAIN) {
                    // Taken by another program: not running, tried again while a procedure is started.
                    SetRunning(s, d, false);
                    d.ioWake.wait_for(hold, std::chrono::milliseconds(kSystemRetryMs));
                    continue;
                }
                gone();
                continue;
            }
            pcm = std::move(opened);
            if (d.removed || !AnyStarted(d) || d.reconfigure) continue;
            SetMeasured(s, d, d.bufferFrames, static_cast<UInt32>(pcm->PeriodFrames()),
                        kSonorelDevicePropertyBufferFrameSize);
            const UInt64 now = HostNow();
            if (d.running) {
                // Opened again (a new rate, format or buffer): the clock goes on from where its line is.
                next = std::max(next, std::ceil(SampleOfHost(d, now)));
            } else {
                d.skew = 1.0;
                d.anchorSample = 0;
                d.anchorHost = now;
                next = 0;
                lastHost = 0;
                SetRunning(s, d, true);
            }
            have = 0;
            afterGap = false;
        }
        const auto frames = static_cast<UInt32>(pcm->PeriodFrames());
        const UInt32 channels = pcm->Channels();
        // Room for the ring: one read takes all the stream holds, and the buffers in it are handed over in turn.
        const auto room = static_cast<UInt32>(std::max<unsigned long>(frames, pcm->BufferFrames()));
        buffer.resize(static_cast<size_t>(room) * channels);
        unsigned long got = 0;
        AlsaCaptureStamp stamp;
        hold.unlock();
        AlsaCapture::Result r =
            pcm->Read(buffer.data() + static_cast<size_t>(have) * channels, room - have, kSystemWaitMs, &got);
        if (r == AlsaCapture::Result::kOK && have + got >= frames) r = pcm->Stamp(&stamp);
        hold.lock();
        if (r == AlsaCapture::Result::kFailed) {
            gone();
            continue;
        }
        if (d.removed || !AnyStarted(d) || d.reconfigure) continue;
        have += static_cast<UInt32>(std::min<unsigned long>(got, room - have));
        if (r == AlsaCapture::Result::kOverrun || r == AlsaCapture::Result::kSuspended) {
            // What was read before the stream stopped still follows the last buffer.
            renderPieces(have, frames);
            have = 0;
            if (r == AlsaCapture::Result::kOverrun) Notify(s, d.id, kSonorelDevicePropertyProcessorOverload);
            hold.unlock();
            const bool ok = pcm->Recover(r);
            hold.lock();
            if (!ok) {
                gone();
                continue;
            }
            afterGap = true;
            continue;
        }
        if (have < frames) continue;
        // Each whole buffer: its first frame was captured the frames read after it and those still waiting in
        // the stream before the stamp.
        UInt32 at = 0;
        for (; have - at >= frames && !d.removed && AnyStarted(d) && !d.reconfigure; at += frames) {
            const Float64 captured = static_cast<Float64>(stamp.delay) + (have - at);
            const UInt64 back = static_cast<UInt64>(captured / pcm->Rate() * kHostTicksPerSecond);
            const UInt64 host = stamp.hostNanos > back ? stamp.hostNanos - back : 0;
            Float64 sample = next;
            if (afterGap) {
                sample = std::max(next, std::round(SampleOfHost(d, host)));
                afterGap = false;
            }
            render(buffer.data() + static_cast<size_t>(at) * channels, sample, host, frames);
        }
        // The start of the next buffer goes to the front.
        if (at > 0 && at < have)
            std::memmove(buffer.data(), buffer.data() + static_cast<size_t>(at) * channels,
                         static_cast<size_t>(have - at) * channels * sizeof(float));
        have -= std::min(at, have);
    }
}

// The device's I/O thread: renders while a procedure is started and the device runs,
// sleeps on ioWake otherwise, and ends when the device is removed.
void IOThreadLoop(DevicePtr device) {
    NameThisThread();
    AudioState& s = State();
    Device& d = *device;
    IOWork work;
    std::unique_lock<std::mutex> hold(s.lock);
    if (d.system) {
        SystemIOLoop(d, work, hold);
        return;
    }
    if (d.capture) {
        CaptureIOLoop(d, work, hold);
        return;
    }
    for (;;) {
        if (d.removed) {
            d.ioDone.notify_all();
            return;
        }
        const bool active = d.running && AnyStarted(d);
        if (d.handStepped) {
            // Hand steps render on the thread that asks for them (VYAudioDeviceStep).
            d.session = false;
            d.ioWake.wait(hold);
            continue;
        }
        if (!active) {
            d.session = false;
            d.ioWake.wait(hold);
            continue;
        }
        const UInt64 now = HostNow();
        const Float64 current = CurrentSample(d, now);
        if (!d.session) {
            d.session = true;
            d.nextSample = std::floor(current);
        }
        const UInt32 frames = d.bufferFrames;
        if (current < d.nextSample) {
            const UInt64 due = HostOfSample(d, d.nextSample);
            const UInt64 wait = due > now ? due - now : 0;
            d.ioWake.wait_for(hold, std::chrono::nanoseconds(wait));
            continue;
        }
        if (current - d.nextSample > static_cast<Float64>(kSonorelDeviceOverloadBuffers) * frames) {
            d.nextSample = std::floor(current);
            Notify(s, d.id, kSonorelDevicePropertyProcessorOverload);
        }
        const Float64 start = d.nextSample;
        d.nextSample += frames;
        RenderBuffer(hold, d, work, start, HostOfSample(d, start), frames);
    }
}

// Caller holds s.lock.
void EnsureIOThread(Device& d, const DevicePtr& keep) {
    if (d.ioThreadStarted) return;
    std::thread t(IOThreadLoop, keep);
    d.ioThread = t.get_id();
    d.ioThreadStarted = true;
    t.detach();
}

DevicePtr FindDevicePtr(AudioState& s, SonorelDeviceID id) {
    for (const DevicePtr& d : s.devices)
        if (d->id == id) return d;
    return nullptr;
}

// Takes a device out of the list; its I/O thread ends and its procedures are never
// called again once this returns (unless it runs on that thread). Caller holds s.lock.
void RetireDevice(std::unique_lock<std::mutex>& hold, const DevicePtr& d) {
    d->removed = true;
    for (auto& p : d->procs)
        p->started = false;
    d->ioWake.notify_all();
    if (!OnIOThread(*d)) WaitForCycle(hold, *d);
    // A system device's stream is closed before this returns, so that what it wrote is complete and the
    // device can be opened again.
    if (IsSystem(*d) && d->ioThreadStarted && !OnIOThread(*d))
        d->ioDone.wait_for(hold, std::chrono::milliseconds(2 * kSystemWaitMs + 500),
                           [&] { return d->ioThreadEnded; });
    d->procs.clear();
    d->sink.reset();
}

// Takes the device out of the list, telling its listeners ('livn') and those of the device list and the
// defaults. False when it is not listed. Caller holds s.lock.
bool RemoveListed(std::unique_lock<std::mutex>& hold, AudioState& s, SonorelDeviceID device) {
    for (auto it = s.devices.begin(); it != s.devices.end(); ++it) {
        if ((*it)->id != device) continue;
        DevicePtr d = *it;
        s.devices.erase(it);
        RetireDevice(hold, d);
        Notify(s, device, kSonorelDevicePropertyDeviceIsAlive);
        Notify(s, kSonorelObjectSystemObject, kSonorelHardwarePropertyDevices);
        if (s.defaultInput == device) {
            s.defaultInput = kSonorelObjectUnknown;
            for (const DevicePtr& other : s.devices)
                if (other->inputChannels != 0) {
                    s.defaultInput = other->id;
                    break;
                }
            Notify(s, kSonorelObjectSystemObject, kSonorelHardwarePropertyDefaultInputDevice);
        }
        if (s.defaultOutput == device) {
            s.defaultOutput = s.devices.empty() ? kSonorelObjectUnknown : s.devices.front()->id;
            Notify(s, kSonorelObjectSystemObject, kSonorelHardwarePropertyDefaultOutputDevice);
        }
        return true;
    }
    return false;
}

// A system device whose stream failed for good: removed, from its own I/O thread. Caller holds s.lock.
void RemoveGoneDevice(std::unique_lock<std::mutex>& hold, AudioState& s, SonorelDeviceID device) {
    RemoveListed(hold, s, device);
}

IOProcEntry* FindProc(Device& d, SonorelDeviceIOProcID id) {
    for (auto& p : d.procs)
        if (p->id == id) return p.get();
    return nullptr;
}

template <class T>
VYStatus PutValue(UInt32* ioSize, void* data, const T& value) {
    if (*ioSize < sizeof(T)) return kSonorelHardwareBadPropertySizeError;
    std::memcpy(data, &value, sizeof(T));
    *ioSize = sizeof(T);
    return kErrNone;
}

UInt32 LayoutDescriptions(const Device& d) {
    return d.layout.empty() ? d.channels.load() : static_cast<UInt32>(d.layout.size());
}

}  // namespace

// ---- Queries ---------------------------------------------------------------------

VYStatus AudioHardwareGetProperty(UInt32 propertyID, UInt32* ioSize, void* data) {
    if (ioSize == nullptr || data == nullptr) return kSonorelHardwareIllegalOperationError;
    AudioState& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    switch (propertyID) {
        case kSonorelHardwarePropertyDefaultOutputDevice:
        case kSonorelHardwarePropertyDefaultSystemOutputDevice:
            return PutValue(ioSize, data, s.defaultOutput);
        case kSonorelHardwarePropertyDefaultInputDevice:
            return PutValue(ioSize, data, s.defaultInput);
        case kSonorelHardwarePropertyDevices: {
            const size_t room = *ioSize / sizeof(SonorelDeviceID);
            const size_t n = std::min(room, s.devices.size());
            for (size_t i = 0; i < n; ++i)
                static_cast<SonorelDeviceID*>(data)[i] = s.devices[i]->id;
            *ioSize = static_cast<UInt32>(n * sizeof(SonorelDeviceID));
            return n < s.devices.size() ? kSonorelHardwareBadPropertySizeError : kErrNone;
        }
        case kSonorelHardwarePropertyDeviceForUID: {
            if (*ioSize < sizeof(SonorelValueTranslation)) return kSonorelHardwareBadPropertySizeError;
            auto* t = static_cast<SonorelValueTranslation*>(data);
            if (t->mInputData == nullptr || t->mInputDataSize < sizeof(BKStringRef) ||
                t->mOutputData == nullptr || t->mOutputDataSize < sizeof(SonorelDeviceID))
                return kSonorelHardwareBadPropertySizeError;
            BKStringRef uid = *static_cast<BKStringRef*>(t->mInputData);
            SonorelDeviceID found = kSonorelObjectUnknown;
            char text[256];
            if (uid && BKStringGetCString(uid, text, sizeof text, kBKStringEncodingUTF8)) {
                for (const DevicePtr& d : s.devices)
                    if (d->uid == text) found = d->id;
            }
            *static_cast<SonorelDeviceID*>(t->mOutputData) = found;
            t->mOutputDataSize = sizeof(SonorelDeviceID);
            return kErrNone;
        }
        default:
            return kSonorelHardwareUnknownPropertyError;
    }
}

VYStatus SonorelDeviceGetPropertyInfo(SonorelDeviceID device, UInt32 channel, Boolean isInput, UInt32 propertyID,
                                    UInt32* outSize, Boolean* outWritable) {
    AudioState& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    const Device* d = FindDevice(s, device);
    if (!d) return kSonorelHardwareBadDeviceError;
    UInt32 size = 0;
    bool writable = false;
    switch (propertyID) {
        case kSonorelDevicePropertyDeviceIsRunning:
        case kSonorelDevicePropertyDeviceIsAlive:
        case kSonorelDevicePropertyDeviceIsRunningSomewhere:
        case kSonorelDevicePropertyTransportType:
        case kSonorelDevicePropertyLatency:
        case kSonorelDevicePropertySafetyOffset:
        case kSonorelDevicePropertyUsesVariableBufferFrameSizes:
            size = sizeof(UInt32);
            break;
        case kSonorelDevicePropertyBufferFrameSize:
            size = sizeof(UInt32);
            writable = true;
            break;
        case kSonorelDevicePropertyNominalSampleRate:
            size = sizeof(Float64);
            writable = true;
            break;
        case kSonorelDevicePropertyDeviceUID:
        case kSonorelDevicePropertyDeviceName:
        case kSonorelDevicePropertyDeviceNameRef:
        case kSonorelDevicePropertyDeviceManufacturerRef:
        case kSonorelDevicePropertyModelUID:
            size = sizeof(BKStringRef);
            break;
        case kSonorelDevicePropertyUnderrunCount:
            size = sizeof(UInt32);
            break;
        case kSonorelDevicePropertyStreamFormat:
            if (isInput && d->inputChannels == 0) return kSonorelHardwareUnknownPropertyError;
            size = sizeof(AudioStreamBasicDescription);
            writable = true;
            break;
        case kSonorelDevicePropertyStreamConfiguration:
            size = static_cast<UInt32>(SonorelBufferListSize(1));
            break;
        case kSonorelDevicePropertyPreferredChannelsForStereo:
            size = 2 * sizeof(UInt32);
            break;
        case kSonorelDevicePropertyPreferredChannelLayout:
            size = SonorelChannelLayoutSize(LayoutDescriptions(*d));
            break;
        case kSonorelDevicePropertyHogMode:
            size = sizeof(SInt32);
            writable = true;
            break;
        case kSonorelDevicePropertyPlayThru:
            if (d->inputChannels == 0 || d->inputOnly) return kSonorelHardwareUnknownPropertyError;
            size = sizeof(UInt32);
            writable = true;
            break;
        case kSonorelDevicePropertyPhysicalFormat:
        case kSonorelDevicePropertyPhysicalFormats:
        case kSonorelDevicePropertyDataSource:
        case kSonorelDevicePropertyDataSources:
        case kSonorelDevicePropertyDataSourceNameForID:
            if (!isInput || d->inputChannels == 0) return kSonorelHardwareUnknownPropertyError;
            if (propertyID == kSonorelDevicePropertyPhysicalFormat) size = sizeof(AudioStreamBasicDescription);
            if (propertyID == kSonorelDevicePropertyPhysicalFormats)
                size = static_cast<UInt32>(OfferedPhysicalFormats(*d).size() * sizeof(AudioStreamBasicDescription));
            if (propertyID == kSonorelDevicePropertyDataSource) size = sizeof(UInt32);
            if (propertyID == kSonorelDevicePropertyDataSources)
                size = static_cast<UInt32>(d->dataSources.size() * sizeof(UInt32));
            if (propertyID == kSonorelDevicePropertyDataSourceNameForID) size = sizeof(SonorelValueTranslation);
            writable = propertyID == kSonorelDevicePropertyPhysicalFormat || propertyID == kSonorelDevicePropertyDataSource;
            break;
        case kSonorelDevicePropertyVolumeScalar:
            if (!isInput || d->inputChannels == 0 || channel > d->inputChannels)
                return kSonorelHardwareUnknownPropertyError;
            size = sizeof(Float32);
            writable = true;
            break;
        default:
            return kSonorelHardwareUnknownPropertyError;
    }
    if (outSize) *outSize = size;
    if (outWritable) *outWritable = writable;
    return kErrNone;
}

VYStatus AudioDeviceGetProperty(SonorelDeviceID device, UInt32 channel, Boolean isInput, UInt32 propertyID,
                                UInt32* ioSize, void* data) {
    if (ioSize == nullptr || data == nullptr) return kSonorelHardwareIllegalOperationError;
    AudioState& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    const Device* d = FindDevice(s, device);
    if (!d) return kSonorelHardwareBadDeviceError;
    switch (propertyID) {
        case kSonorelDevicePropertyDeviceIsRunning:
            return PutValue<UInt32>(ioSize, data, d->running ? 1 : 0);
        case kSonorelDevicePropertyNominalSampleRate:
            return PutValue<Float64>(ioSize, data, d->rate);
        case kSonorelDevicePropertyUnderrunCount:
            return PutValue<UInt32>(ioSize, data, d->underruns);
        case kSonorelDevicePropertyDeviceIsAlive:
            return PutValue<UInt32>(ioSize, data, 1);  // a device that is gone is no longer listed
        case kSonorelDevicePropertyDeviceIsRunningSomewhere:
            return PutValue<UInt32>(ioSize, data, AnyStarted(*d) ? 1 : 0);
        case kSonorelDevicePropertyTransportType:
            return PutValue<UInt32>(ioSize, data,
                                    IsSystem(*d) ? kSonorelDeviceTransportTypeBuiltIn : kSonorelDeviceTransportTypeVirtual);
        case kSonorelDevicePropertyDeviceUID:
        case kSonorelDevicePropertyDeviceName:
        case kSonorelDevicePropertyDeviceNameRef:
        case kSonorelDevicePropertyDeviceManufacturerRef:
        case kSonorelDevicePropertyModelUID: {
            if (*ioSize < sizeof(BKStringRef)) return kSonorelHardwareBadPropertySizeError;
            std::string text = d->uid;
            if (propertyID != kSonorelDevicePropertyDeviceUID && d->system) text = d->system->description;
            if (propertyID != kSonorelDevicePropertyDeviceUID && d->capture) text = d->capture->description;
            if (propertyID == kSonorelDevicePropertyDeviceManufacturerRef) text = IsSystem(*d) ? "ALSA" : "Vistrel";
            if (propertyID == kSonorelDevicePropertyModelUID)
                text = IsSystem(*d) ? "alsa" : (d->inputChannels != 0 ? "VistrelVirtualInput" : "VistrelVirtualOutput");
            BKStringRef uid = BKStringCreateWithCString(nullptr, text.c_str(), kBKStringEncodingUTF8);
            if (!uid) return kSonorelHardwareIllegalOperationError;
            *static_cast<BKStringRef*>(data) = uid;
            *ioSize = sizeof(BKStringRef);
            return kErrNone;
        }
        case kSonorelDevicePropertyStreamFormat:
            if (isInput) {
                if (d->inputChannels == 0) return kSonorelHardwareUnknownPropertyError;
                return PutValue(ioSize, data, InputStreamFormat(*d));
            }
            return PutValue(ioSize, data, StreamFormat(*d));
        case kSonorelDevicePropertyStreamConfiguration: {
            // The direction's streams: one buffer of its channels, none for a direction the device lacks.
            const UInt32 size = static_cast<UInt32>(SonorelBufferListSize(1));
            if (*ioSize < size) return kSonorelHardwareBadPropertySizeError;
            AudioBufferList list{};
            const UInt32 channels = isInput ? d->inputChannels.load() : (d->inputOnly ? 0 : d->channels.load());
            list.mNumberBuffers = channels != 0 ? 1 : 0;
            list.mBuffers[0] = {channels, 0, nullptr};
            std::memcpy(data, &list, size);
            *ioSize = size;
            return kErrNone;
        }
        case kSonorelDevicePropertyLatency:
            return PutValue<UInt32>(ioSize, data, d->latency);
        case kSonorelDevicePropertySafetyOffset:
            return PutValue<UInt32>(ioSize, data, d->safetyOffset);
        case kSonorelDevicePropertyBufferFrameSize:
            return PutValue<UInt32>(ioSize, data, d->bufferFrames);
        case kSonorelDevicePropertyUsesVariableBufferFrameSizes:
            return PutValue<UInt32>(ioSize, data, d->variableFrames);
        case kSonorelDevicePropertyPreferredChannelsForStereo: {
            if (*ioSize < sizeof d->stereo) return kSonorelHardwareBadPropertySizeError;
            std::memcpy(data, d->stereo, sizeof d->stereo);
            *ioSize = sizeof d->stereo;
            return kErrNone;
        }
        case kSonorelDevicePropertyPreferredChannelLayout: {
            const UInt32 n = LayoutDescriptions(*d);
            const UInt32 size = SonorelChannelLayoutSize(n);
            if (*ioSize < size) return kSonorelHardwareBadPropertySizeError;
            auto* out = static_cast<AudioChannelLayout*>(data);
            out->mChannelLayoutTag = kSonorelChannelLayoutTag_UseChannelDescriptions;
            out->mChannelBitmap = 0;
            out->mNumberChannelDescriptions = n;
            auto* descriptions = reinterpret_cast<SonorelChannelDescription*>(static_cast<char*>(data) +
                                                                            kSonorelChannelLayoutHeaderSize);
            for (UInt32 i = 0; i < n; ++i) {
                SonorelChannelDescription desc{};
                if (d->layout.empty())
                    desc.mChannelLabel = DefaultLabel(n, i);
                else
                    desc = d->layout[i];
                std::memcpy(&descriptions[i], &desc, sizeof desc);
            }
            *ioSize = size;
            return kErrNone;
        }
        case kSonorelDevicePropertyHogMode:
            return PutValue<SInt32>(ioSize, data, d->hogOwner);
        case kSonorelDevicePropertyPlayThru:
            if (d->inputChannels == 0 || d->inputOnly) return kSonorelHardwareUnknownPropertyError;
            return PutValue<UInt32>(ioSize, data, d->playThrough ? 1 : 0);
        case kSonorelDevicePropertyPhysicalFormat:
            if (!isInput || d->inputChannels == 0) return kSonorelHardwareUnknownPropertyError;
            return PutValue(ioSize, data, PhysicalFormat(d->rate, d->inputChannels, d->physicalBits, d->physicalFloat));
        case kSonorelDevicePropertyPhysicalFormats: {
            if (!isInput || d->inputChannels == 0) return kSonorelHardwareUnknownPropertyError;
            const auto offered = OfferedPhysicalFormats(*d);
            const size_t n = std::min<size_t>(*ioSize / sizeof(AudioStreamBasicDescription), offered.size());
            std::memcpy(data, offered.data(), n * sizeof(AudioStreamBasicDescription));
            *ioSize = static_cast<UInt32>(n * sizeof(AudioStreamBasicDescription));
            return n < offered.size() ? kSonorelHardwareBadPropertySizeError : kErrNone;
        }
        case kSonorelDevicePropertyDataSource:
            if (!isInput || d->inputChannels == 0) return kSonorelHardwareUnknownPropertyError;
            return PutValue<UInt32>(ioSize, data, d->dataSource);
        case kSonorelDevicePropertyDataSources: {
            if (!isInput || d->inputChannels == 0) return kSonorelHardwareUnknownPropertyError;
            const size_t n = std::min<size_t>(*ioSize / sizeof(UInt32), d->dataSources.size());
            for (size_t i = 0; i < n; ++i)
                std::memcpy(static_cast<char*>(data) + i * sizeof(UInt32), &d->dataSources[i].first, sizeof(UInt32));
            *ioSize = static_cast<UInt32>(n * sizeof(UInt32));
            return n < d->dataSources.size() ? kSonorelHardwareBadPropertySizeError : kErrNone;
        }
        case kSonorelDevicePropertyDataSourceNameForID: {
            // The translation record: the source's ID in, its name (a string the caller releases) out.
            if (!isInput || d->inputChannels == 0) return kSonorelHardwareUnknownPropertyError;
            if (*ioSize < sizeof(SonorelValueTranslation)) return kSonorelHardwareBadPropertySizeError;
            SonorelValueTranslation t;
            std::memcpy(&t, data, sizeof t);
            if (!t.mInputData || t.mInputDataSize != sizeof(UInt32) || !t.mOutputData ||
                t.mOutputDataSize < sizeof(BKStringRef))
                return kSonorelHardwareBadPropertySizeError;
            UInt32 id;
            std::memcpy(&id, t.mInputData, sizeof id);
            for (const auto& [sourceID, name] : d->dataSources) {
                if (sourceID != id) continue;
                BKStringRef text = BKStringCreateWithCString(nullptr, name.c_str(), kBKStringEncodingUTF8);
                if (!text) return kSonorelHardwareIllegalOperationError;
                std::memcpy(t.mOutputData, &text, sizeof text);
                t.mOutputDataSize = sizeof(BKStringRef);
                std::memcpy(data, &t, sizeof t);
                *ioSize = sizeof t;
                return kErrNone;
            }
            return kSonorelHardwareIllegalOperationError;  // no such source
        }
        case kSonorelDevicePropertyVolumeScalar:
            if (!isInput || d->inputChannels == 0 || channel > d->inputChannels)
                return kSonorelHardwareUnknownPropertyError;
            return PutValue<Float32>(ioSize, data, d->inputVolume[channel]);
        default:
            return kSonorelHardwareUnknownPropertyError;
    }
}

VYStatus SonorelDeviceSetProperty(SonorelDeviceID device, UInt32 channel, Boolean isInput, UInt32 propertyID,
                                UInt32 size, const void* data) {
    if (data == nullptr) return kSonorelHardwareIllegalOperationError;
    switch (propertyID) {
        case kSonorelDevicePropertyNominalSampleRate: {
            if (size != sizeof(Float64)) return kSonorelHardwareBadPropertySizeError;
            Float64 rate;
            std::memcpy(&rate, data, sizeof rate);
            return VYAudioDeviceSetNominalSampleRate(device, rate);
        }
        case kSonorelDevicePropertyStreamFormat: {
            if (size != sizeof(AudioStreamBasicDescription)) return kSonorelHardwareBadPropertySizeError;
            AudioStreamBasicDescription f;
            std::memcpy(&f, data, sizeof f);
            {
                AudioState& s = State();
                std::lock_guard<std::mutex> hold(s.lock);
                const Device* d = FindDevice(s, device);
                if (!d) return kSonorelHardwareBadDeviceError;
                if (isInput && d->inputChannels == 0) return kSonorelHardwareUnknownPropertyError;
                AudioStreamBasicDescription now = isInput ? InputStreamFormat(*d) : StreamFormat(*d);
                now.mSampleRate = f.mSampleRate;
                if (std::memcmp(&now, &f, sizeof f) != 0) return kSonorelHardwareIllegalOperationError;
            }
            return VYAudioDeviceSetNominalSampleRate(device, f.mSampleRate);
        }
        case kSonorelDevicePropertyBufferFrameSize: {
            if (size != sizeof(UInt32)) return kSonorelHardwareBadPropertySizeError;
            UInt32 frames;
            std::memcpy(&frames, data, sizeof frames);
            return VYAudioDeviceSetBufferFrameSize(device, frames);
        }
        case kSonorelDevicePropertyHogMode: {
            if (size != sizeof(SInt32)) return kSonorelHardwareBadPropertySizeError;
            SInt32 owner;
            std::memcpy(&owner, data, sizeof owner);
            AudioState& s = State();
            std::lock_guard<std::mutex> hold(s.lock);
            Device* d = FindDevice(s, device);
            if (!d) return kSonorelHardwareBadDeviceError;
            const SInt32 self = static_cast<SInt32>(getpid());
            if (owner != self && owner != -1) return kSonorelHardwareIllegalOperationError;
            if (owner == self && d->refuseHog) return kSonorelHardwareIllegalOperationError;
            // A system device is taken when it can be opened now (or its stream is ours already): one another
            // program holds refuses it.
            if (owner == self && d->system && d->hogOwner != self && !d->running) {
                AlsaDeviceInfo probe;
                if (!AlsaProbeDevice(d->system->name, &probe, d->alsaConfig)) return kSonorelHardwareIllegalOperationError;
            }
            if (owner == -1 && d->hogOwner != self) return kErrNone;  // not ours to give back
            if (d->hogOwner == owner) return kErrNone;
            d->hogOwner = owner;
            Notify(s, device, kSonorelDevicePropertyHogMode);
            return kErrNone;
        }
        case kSonorelDevicePropertyPhysicalFormat: {
            if (size != sizeof(AudioStreamBasicDescription)) return kSonorelHardwareBadPropertySizeError;
            AudioStreamBasicDescription f;
            std::memcpy(&f, data, sizeof f);
            if (isInput && !VYAudioDeviceIsVirtual(device)) return SetCaptureFormat(device, f);
            Float64 newRate = 0;
            {
                AudioState& s = State();
                std::lock_guard<std::mutex> hold(s.lock);
                Device* d = FindDevice(s, device);
                if (!d) return kSonorelHardwareBadDeviceError;
                if (!isInput || d->inputChannels == 0 || d->system) return kSonorelHardwareUnknownPropertyError;
                bool offered = false;
                for (const AudioStreamBasicDescription& o : OfferedPhysicalFormats(*d))
                    offered = offered || std::memcmp(&o, &f, sizeof f) == 0;
                if (!offered) return kSonorelHardwareIllegalOperationError;
                const bool isFloat = (f.mFormatFlags & kSonorelFormatFlagIsFloat) != 0;
                if (d->physicalBits != f.mBitsPerChannel || d->physicalFloat != isFloat) {
                    d->physicalBits = f.mBitsPerChannel;
                    d->physicalFloat = isFloat;
                    // A capture stream is opened again in the new format (the clock goes on).
                    if (d->capture) {
                        d->reconfigure = d->running;
                        d->ioWake.notify_all();
                    }
                    Notify(s, device, kSonorelDevicePropertyPhysicalFormat);
                }
                if (f.mSampleRate != d->rate) newRate = f.mSampleRate;
            }
            if (newRate > 0) {
                const VYStatus err = VYAudioDeviceSetNominalSampleRate(device, newRate);
                if (err != kErrNone) return err;
                AudioState& s = State();
                std::lock_guard<std::mutex> hold(s.lock);
                Notify(s, device, kSonorelDevicePropertyPhysicalFormat);
            }
            return kErrNone;
        }
        case kSonorelDevicePropertyDataSource: {
            if (size != sizeof(UInt32)) return kSonorelHardwareBadPropertySizeError;
            UInt32 id;
            std::memcpy(&id, data, sizeof id);
            AudioState& s = State();
            std::lock_guard<std::mutex> hold(s.lock);
            Device* d = FindDevice(s, device);
            if (!d) return kSonorelHardwareBadDeviceError;
            if (!isInput || d->inputChannels == 0) return kSonorelHardwareUnknownPropertyError;
            if (std::none_of(d->dataSources.begin(), d->dataSources.end(), [&](const auto& e) { return e.first == id; }))
                return kSonorelHardwareIllegalOperationError;
            if (d->dataSource == id) return kErrNone;
            d->dataSource = id;
            Notify(s, device, kSonorelDevicePropertyDataSource);
            return kErrNone;
        }
        case kSonorelDevicePropertyPlayThru:
        case kSonorelDevicePropertyVolumeScalar: {
            UInt32 known = 0;
            const VYStatus err = SonorelDeviceGetPropertyInfo(device, channel, isInput, propertyID, &known, nullptr);
            if (err != kErrNone) return err;
            if (size != known) return kSonorelHardwareBadPropertySizeError;
            AudioState& s = State();
            std::lock_guard<std::mutex> hold(s.lock);
            Device* d = FindDevice(s, device);
            if (!d) return kSonorelHardwareBadDeviceError;
            if (propertyID == kSonorelDevicePropertyPlayThru) {
                UInt32 on;
                std::memcpy(&on, data, sizeof on);
                if (d->playThrough == (on != 0)) return kErrNone;
                d->playThrough = on != 0;
            } else {
                Float32 v;
                std::memcpy(&v, data, sizeof v);
                if (!(v >= 0.0f && v <= 1.0f)) return kSonorelHardwareIllegalOperationError;
                if (channel > d->inputChannels) return kSonorelHardwareUnknownPropertyError;  // changed meanwhile
                if (d->inputVolume[channel] == v) return kErrNone;
                d->inputVolume[channel] = v;
            }
            Notify(s, device, propertyID);
            return kErrNone;
        }
        default: {
            UInt32 known = 0;
            const VYStatus err = SonorelDeviceGetPropertyInfo(device, 0, false, propertyID, &known, nullptr);
            return err != kErrNone ? err : kSonorelHardwareIllegalOperationError;
        }
    }
}

VYStatus AudioDeviceGetCurrentTime(SonorelDeviceID device, AudioTimeStamp* time) {
    if (time == nullptr) return kSonorelHardwareIllegalOperationError;
    AudioState& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    const Device* d = FindDevice(s, device);
    if (!d) return kSonorelHardwareBadDeviceError;
    if (!d->running) return kSonorelHardwareNotRunningError;
    const UInt64 now = d->handStepped ? d->anchorHost : HostNow();
    std::memset(time, 0, sizeof *time);
    time->mSampleTime = CurrentSample(*d, now);
    time->mHostTime = now;
    time->mRateScalar = 1.0 / d->skew;
    time->mFlags =
        kSonorelTimeStampSampleTimeValid | kSonorelTimeStampHostTimeValid | kSonorelTimeStampRateScalarValid;
    return kErrNone;
}

VYStatus AudioDeviceTranslateTime(SonorelDeviceID device, const AudioTimeStamp* inTime,
                                  AudioTimeStamp* outTime) {
    if (inTime == nullptr || outTime == nullptr) return kSonorelHardwareIllegalOperationError;
    AudioState& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    const Device* d = FindDevice(s, device);
    if (!d) return kSonorelHardwareBadDeviceError;
    if (!d->running) return kSonorelHardwareNotRunningError;
    Float64 sample;
    UInt64 host;
    if (inTime->mFlags & kSonorelTimeStampSampleTimeValid) {
        sample = inTime->mSampleTime;
        host = HostOfSample(*d, sample);
    } else if (inTime->mFlags & kSonorelTimeStampHostTimeValid) {
        host = inTime->mHostTime;
        sample = SampleOfHost(*d, host);
    } else {
        return kSonorelHardwareIllegalOperationError;
    }
    UInt32 wanted = outTime->mFlags;
    if (wanted == 0) wanted = kSonorelTimeStampSampleTimeValid | kSonorelTimeStampHostTimeValid;
    std::memset(outTime, 0, sizeof *outTime);
    if (wanted & kSonorelTimeStampSampleTimeValid) outTime->mSampleTime = sample;
    if (wanted & kSonorelTimeStampHostTimeValid) outTime->mHostTime = host;
    if (wanted & kSonorelTimeStampRateScalarValid) outTime->mRateScalar = 1.0 / d->skew;
    outTime->mFlags = wanted & (kSonorelTimeStampSampleTimeValid | kSonorelTimeStampHostTimeValid |
                                kSonorelTimeStampRateScalarValid);
    return kErrNone;
}

Float64 AudioGetHostClockFrequency() {
    return kHostTicksPerSecond;
}

UInt64 AudioGetCurrentHostTime() {
    return HostNow();
}

UInt64 AudioConvertNanosToHostTime(UInt64 nanos) {
    return nanos;
}

// ---- Listeners -------------------------------------------------------------------

VYStatus AudioObjectAddPropertyListener(SonorelObjectID object, const SonorelObjectPropertyAddress* address,
                                        SonorelObjectPropertyListenerProc proc, void* clientData) {
    if (address == nullptr || proc == nullptr) return kSonorelHardwareIllegalOperationError;
    auto l = std::make_shared<Listener>(Listener{ListenerKind::kObject, object, address->mSelector});
    l->objectProc = proc;
    l->clientData = clientData;
    return AddListener(std::move(l));
}

VYStatus AudioObjectRemovePropertyListener(SonorelObjectID object, const SonorelObjectPropertyAddress* address,
                                           SonorelObjectPropertyListenerProc proc, void* clientData) {
    if (address == nullptr || proc == nullptr) return kSonorelHardwareIllegalOperationError;
    return RemoveListener([&](const Listener& l) {
        return l.kind == ListenerKind::kObject && l.object == object && l.selector == address->mSelector &&
               l.objectProc == proc && l.clientData == clientData;
    });
}

VYStatus AudioDeviceAddPropertyListener(SonorelDeviceID device, UInt32, Boolean, UInt32 propertyID,
                                        SonorelDevicePropertyListenerProc proc, void* clientData) {
    if (proc == nullptr) return kSonorelHardwareIllegalOperationError;
    if (device == kSonorelObjectSystemObject) return kSonorelHardwareBadDeviceError;
    auto l = std::make_shared<Listener>(Listener{ListenerKind::kDevice, device, propertyID});
    l->deviceProc = proc;
    l->clientData = clientData;
    return AddListener(std::move(l));
}

VYStatus AudioDeviceRemovePropertyListener(SonorelDeviceID device, UInt32, Boolean, UInt32 propertyID,
                                           SonorelDevicePropertyListenerProc proc, void* clientData) {
    return RemoveListener([&](const Listener& l) {
        return l.kind == ListenerKind::kDevice && l.object == device && l.selector == propertyID &&
               l.deviceProc == proc && l.clientData == clientData;
    });
}

VYStatus AudioHardwareAddPropertyListener(UInt32 propertyID, SonorelHardwarePropertyListenerProc proc,
                                          void* clientData) {
    if (proc == nullptr) return kSonorelHardwareIllegalOperationError;
    auto l =
        std::make_shared<Listener>(Listener{ListenerKind::kHardware, kSonorelObjectSystemObject, propertyID});
    l->hardwareProc = proc;
    l->clientData = clientData;
    return AddListener(std::move(l));
}

VYStatus AudioHardwareRemovePropertyListener(UInt32 propertyID, SonorelHardwarePropertyListenerProc proc,
                                             void* clientData) {
    return RemoveListener([&](const Listener& l) {
        return l.kind == ListenerKind::kHardware && l.selector == propertyID && l.hardwareProc == proc &&
               l.clientData == clientData;
    });
}

// ---- Device I/O ------------------------------------------------------------------

VYStatus SonorelDeviceCreateIOProcID(SonorelDeviceID device, SonorelDeviceIOProc proc, void* clientData,
                                   SonorelDeviceIOProcID* outID) {
    if (proc == nullptr || outID == nullptr) return kSonorelHardwareIllegalOperationError;
    AudioState& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    Device* d = FindDevice(s, device);
    if (!d) return kSonorelHardwareBadDeviceError;
    auto entry = std::make_shared<IOProcEntry>();
    entry->id = reinterpret_cast<SonorelDeviceIOProcID>(s.nextProcID++);  // a number, never dereferenced
    entry->proc = proc;
    entry->clientData = clientData;
    d->procs.push_back(entry);
    *outID = entry->id;
    return kErrNone;
}

VYStatus SonorelDeviceStart(SonorelDeviceID device, SonorelDeviceIOProcID procID) {
    AudioState& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    DevicePtr d = FindDevicePtr(s, device);
    if (!d) return kSonorelHardwareBadDeviceError;
    IOProcEntry* p = FindProc(*d, procID);
    if (!p) return kSonorelHardwareIllegalOperationError;
    if (p->started) return kErrNone;
    p->started = true;
    EnsureIOThread(*d, d);
    d->ioWake.notify_all();
    NoteRunningSomewhere(s, *d);
    return kErrNone;
}

VYStatus VYAudioDeviceSetIOProcWritesWholeBuffer(SonorelDeviceID device, SonorelDeviceIOProcID procID,
                                                 bool whole) {
    AudioState& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    Device* d = FindDevice(s, device);
    if (!d) return kSonorelHardwareBadDeviceError;
    IOProcEntry* p = FindProc(*d, procID);
    if (!p) return kSonorelHardwareIllegalOperationError;
    p->writesWholeBuffer.store(whole, std::memory_order_relaxed);
    return kErrNone;
}

VYStatus SonorelDeviceStop(SonorelDeviceID device, SonorelDeviceIOProcID procID) {
    AudioState& s = State();
    std::unique_lock<std::mutex> hold(s.lock);
    DevicePtr d = FindDevicePtr(s, device);
    if (!d) return kSonorelHardwareBadDeviceError;
    IOProcEntry* p = FindProc(*d, procID);
    if (!p) return kSonorelHardwareIllegalOperationError;
    if (!p->started) return kErrNone;
    p->started = false;
    d->ioWake.notify_all();
    NoteRunningSomewhere(s, *d);
    if (!OnIOThread(*d)) {
        WaitForCycle(hold, *d);
        WaitForStreamClosed(hold, *d);
    }
    return kErrNone;
}

VYStatus SonorelDeviceDestroyIOProcID(SonorelDeviceID device, SonorelDeviceIOProcID procID) {
    AudioState& s = State();
    std::unique_lock<std::mutex> hold(s.lock);
    DevicePtr d = FindDevicePtr(s, device);
    if (!d) return kSonorelHardwareBadDeviceError;
    for (auto it = d->procs.begin(); it != d->procs.end(); ++it) {
        if ((*it)->id != procID) continue;
        (*it)->started = false;
        d->procs.erase(it);
        d->ioWake.notify_all();
        NoteRunningSomewhere(s, *d);
        if (!OnIOThread(*d)) {
            WaitForCycle(hold, *d);
            WaitForStreamClosed(hold, *d);
        }
        return kErrNone;
    }
    return kSonorelHardwareIllegalOperationError;
}

VYStatus VYAudioDeviceSetCaptureSink(SonorelDeviceID device, std::shared_ptr<AudioCaptureSink> sink) {
    AudioState& s = State();
    std::unique_lock<std::mutex> hold(s.lock);
    DevicePtr d = FindDevicePtr(s, device);
    if (!d) return kSonorelHardwareBadDeviceError;
    std::shared_ptr<AudioCaptureSink> old = std::move(d->sink);
    d->sink = std::move(sink);
    if (!OnIOThread(*d)) WaitForCycle(hold, *d);
    hold.unlock();
    old.reset();  // a sink's destructor may write its file: not under the lock
    return kErrNone;
}

// ---- Virtual devices -------------------------------------------------------------

void VYAudioResetDevices() {
    VYAudioWaitForNotifications();
    {
        AudioState& s = State();
        std::unique_lock<std::mutex> hold(s.lock);
        const SonorelDeviceID oldDefault = s.defaultOutput;
        std::vector<DevicePtr> old = std::move(s.devices);
        s.devices.clear();
        for (const DevicePtr& d : old)
            RetireDevice(hold, d);
        AddDefaultDevice(s);
        if (s.defaultInput != kSonorelObjectUnknown) {
            s.defaultInput = kSonorelObjectUnknown;
            Notify(s, kSonorelObjectSystemObject, kSonorelHardwarePropertyDefaultInputDevice);
        }
        if (s.defaultOutput != oldDefault)
            Notify(s, kSonorelObjectSystemObject, kSonorelHardwarePropertyDefaultOutputDevice);
    }
    VYAudioWaitForNotifications();
}

SonorelDeviceID VYAudioAddDevice(const char* uid, Float64 nominalSampleRate) {
    if (uid == nullptr || !(nominalSampleRate > 0)) return 0;
    AudioState& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    for (const DevicePtr& d : s.devices)
        if (d->uid == uid) return 0;
    DevicePtr d = NewDevice(s, uid, nominalSampleRate);
    s.devices.push_back(d);
    Notify(s, kSonorelObjectSystemObject, kSonorelHardwarePropertyDevices);
    return d->id;
}

namespace {

// Gives the device an input stream from `input` (none for null) and tells the listeners. Caller holds s.lock;
// the old input is handed back to be released outside it.
VYAudioInputRef ReplaceInput(std::unique_lock<std::mutex>& hold, AudioState& s, Device& d, VYAudioInputRef input) {
    const UInt32 before = d.inputChannels;
    const UInt32 after = input ? input->Channels() : 0;
    VYAudioInputRef old = std::move(d.input);
    d.input = std::move(input);
    d.inputChannels = after;
    // The buffer being rendered reads the old input to its end; after this the new one is read.
    if (!OnIOThread(d)) WaitForCycle(hold, d);
    if (before != after) {
        Notify(s, d.id, kSonorelDevicePropertyStreamConfiguration);
        Notify(s, d.id, kSonorelDevicePropertyStreamFormat);
        Notify(s, d.id, kSonorelDevicePropertyPhysicalFormatsOffered);
    }
    const SonorelDeviceID wasDefault = s.defaultInput;
    if (after != 0 && s.defaultInput == kSonorelObjectUnknown) s.defaultInput = d.id;
    if (after == 0 && s.defaultInput == d.id) {
        s.defaultInput = kSonorelObjectUnknown;
        for (const DevicePtr& other : s.devices)
            if (other->inputChannels != 0) {
                s.defaultInput = other->id;
                break;
            }
    }
    if (s.defaultInput != wasDefault)
        Notify(s, kSonorelObjectSystemObject, kSonorelHardwarePropertyDefaultInputDevice);
    return old;
}

}  // namespace

SonorelDeviceID VYAudioAddInputDevice(const char* uid, Float64 nominalSampleRate, UInt32 channels,
                                      VYAudioInputRef input) {
    if (uid == nullptr || !(nominalSampleRate > 0) || !input || channels == 0 || input->Channels() != channels)
        return 0;
    AudioState& s = State();
    std::unique_lock<std::mutex> hold(s.lock);
    for (const DevicePtr& d : s.devices)
        if (d->uid == uid) return 0;
    DevicePtr d = NewDevice(s, uid, nominalSampleRate);
    d->inputOnly = true;
    s.devices.push_back(d);
    Notify(s, kSonorelObjectSystemObject, kSonorelHardwarePropertyDevices);
    ReplaceInput(hold, s, *d, std::move(input));
    return d->id;
}

VYStatus VYAudioDeviceSetInput(SonorelDeviceID device, VYAudioInputRef input) {
    if (input && (input->Channels() == 0 || input->Channels() > kSonorelDeviceMaxChannels))
        return kSonorelHardwareIllegalOperationError;
    AudioState& s = State();
    std::unique_lock<std::mutex> hold(s.lock);
    DevicePtr d = FindDevicePtr(s, device);
    if (!d) return kSonorelHardwareBadDeviceError;
    if (IsSystem(*d)) return kSonorelHardwareIllegalOperationError;
    if (!input && d->inputOnly) return kSonorelHardwareIllegalOperationError;  // it would have no stream at all
    VYAudioInputRef old = ReplaceInput(hold, s, *d, std::move(input));
    hold.unlock();
    old.reset();  // a file input closes its file: not under the lock
    return kErrNone;
}

VYStatus VYAudioDeviceSetInputDataSources(SonorelDeviceID device, const std::vector<VYAudioDataSource>& sources) {
    if (sources.empty()) return kSonorelHardwareIllegalOperationError;
    for (size_t i = 0; i < sources.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            if (sources[i].id == sources[j].id) return kSonorelHardwareIllegalOperationError;
    AudioState& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    Device* d = FindDevice(s, device);
    if (!d) return kSonorelHardwareBadDeviceError;
    if (IsSystem(*d)) return kSonorelHardwareIllegalOperationError;
    d->dataSources.clear();
    for (const VYAudioDataSource& source : sources)
        d->dataSources.emplace_back(source.id, source.name);
    Notify(s, device, kSonorelDevicePropertyDataSources);
    if (std::none_of(d->dataSources.begin(), d->dataSources.end(),
                     [&](const auto& e) { return e.first == d->dataSource; })) {
        d->dataSource = d->dataSources.front().first;
        Notify(s, device, kSonorelDevicePropertyDataSource);
    }
    return kErrNone;
}

VYStatus VYAudioSetDefaultInputDevice(SonorelDeviceID device) {
    AudioState& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    if (device == kSonorelObjectUnknown) {  // no default input
        if (s.defaultInput != kSonorelObjectUnknown) {
            s.defaultInput = kSonorelObjectUnknown;
            Notify(s, kSonorelObjectSystemObject, kSonorelHardwarePropertyDefaultInputDevice);
        }
        return kErrNone;
    }
    const Device* d = FindDevice(s, device);
    if (!d) return kSonorelHardwareBadDeviceError;
    if (d->inputChannels == 0) return kSonorelHardwareIllegalOperationError;
    if (s.defaultInput == device) return kErrNone;
    s.defaultInput = device;
    Notify(s, kSonorelObjectSystemObject, kSonorelHardwarePropertyDefaultInputDevice);
    return kErrNone;
}

UInt32 VYAudioAttachSystemDevices(UInt32 flags) {
    const std::string config = VYGetUserDefault(kVYAudioAlsaConfigKey).value_or("");
    const std::vector<AlsaDeviceInfo> found = AlsaListDevices(config);  // not under the lock: devices are opened
    AudioState& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    UInt32 added = 0;
    for (const AlsaDeviceInfo& info : found) {
        if (std::any_of(s.devices.begin(), s.devices.end(), [&](const DevicePtr& d) { return d->uid == info.name; }))
            continue;
        DevicePtr d = NewDevice(s, info.name.c_str(), info.preferredRate);
        d->channels = info.preferredChannels;
        d->running = false;
        const unsigned long period =
            std::clamp<unsigned long>(kSonorelDeviceDefaultBufferFrames, std::max<unsigned long>(info.minPeriod, kSonorelDeviceMinBufferFrames),
                                      std::min<unsigned long>(info.maxPeriod, kSonorelDeviceMaxBufferFrames));
        d->bufferFrames = static_cast<UInt32>(period);
        d->safetyOffset = static_cast<UInt32>(period * (kSystemPeriods - 2));
        d->system = std::make_unique<const AlsaDeviceInfo>(info);
        d->alsaConfig = config;
        s.devices.push_back(d);
        ++added;
        // ALSA's "default" is the default output, unless the caller keeps the one there is.
        if (info.name == "default" && !(flags & kVYAudioKeepDefaultOutput) && s.defaultOutput != d->id) {
            s.defaultOutput = d->id;
            Notify(s, kSonorelObjectSystemObject, kSonorelHardwarePropertyDefaultOutputDevice);
        }
    }
    if (added) Notify(s, kSonorelObjectSystemObject, kSonorelHardwarePropertyDevices);
    return added;
}

bool VYAudioDeviceIsVirtual(SonorelDeviceID device) {
    AudioState& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    const Device* d = FindDevice(s, device);
    return d && !IsSystem(*d);
}

bool VYAudioDeviceIsHandStepped(SonorelDeviceID device) {
    AudioState& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    const Device* d = FindDevice(s, device);
    return d && d->handStepped;
}

VYStatus VYAudioRemoveDevice(SonorelDeviceID device) {
    AudioState& s = State();
    std::unique_lock<std::mutex> hold(s.lock);
    return RemoveListed(hold, s, device) ? kErrNone : kSonorelHardwareBadDeviceError;
}

VYStatus VYAudioSetDefaultOutputDevice(SonorelDeviceID device) {
    AudioState& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    if (device == kSonorelObjectUnknown) {  // no default output
        if (s.defaultOutput != kSonorelObjectUnknown) {
            s.defaultOutput = kSonorelObjectUnknown;
            Notify(s, kSonorelObjectSystemObject, kSonorelHardwarePropertyDefaultOutputDevice);
        }
        return kErrNone;
    }
    if (!FindDevice(s, device)) return kSonorelHardwareBadDeviceError;
    if (s.defaultOutput == device) return kErrNone;
    s.defaultOutput = device;
    Notify(s, kSonorelObjectSystemObject, kSonorelHardwarePropertyDefaultOutputDevice);
    return kErrNone;
}

VYStatus VYAudioDeviceSetRunning(SonorelDeviceID device, bool running) {
    AudioState& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    Device* d = FindDevice(s, device);
    if (!d) return kSonorelHardwareBadDeviceError;
    if (IsSystem(*d)) return kSonorelHardwareIllegalOperationError;  // it runs while its stream does
    if (d->running == running) return kErrNone;
    d->running = running;
    if (running) {
        d->anchorSample = 0;
        d->anchorHost = HostNow();
    }
    d->ioWake.notify_all();
    Notify(s, device, kSonorelDevicePropertyDeviceIsRunning);
    return kErrNone;
}

VYStatus VYAudioDeviceSetNominalSampleRate(SonorelDeviceID device, Float64 rate) {
    if (!(rate > 0)) return kSonorelHardwareIllegalOperationError;
    AudioState& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    Device* d = FindDevice(s, device);
    if (!d) return kSonorelHardwareBadDeviceError;
    if (d->rate == rate) return kErrNone;
    if (d->system) {
        // Only a rate the device takes; a running stream is opened again at it.
        if (rate != std::floor(rate) || rate < d->system->minRate || rate > d->system->maxRate ||
            (!d->running && !AlsaDeviceAcceptsRate(d->system->name, static_cast<unsigned>(rate), d->alsaConfig)))
            return kSonorelHardwareIllegalOperationError;
        d->reconfigure = d->running;
    }
    if (d->capture) {
        // Only a rate the device takes; a running stream is opened again at it.
        if (std::find(d->capture->rates.begin(), d->capture->rates.end(), rate) == d->capture->rates.end())
            return kSonorelHardwareIllegalOperationError;
        d->reconfigure = d->running;
    }
    Reanchor(*d);
    d->rate = rate;
    d->ioWake.notify_all();
    Notify(s, device, kSonorelDevicePropertyNominalSampleRate);
    Notify(s, device, kSonorelDevicePropertyStreamFormat);
    return kErrNone;
}

VYStatus VYAudioDeviceSetSkew(SonorelDeviceID device, Float64 skew) {
    if (!(skew > 0)) return kSonorelHardwareIllegalOperationError;
    AudioState& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    Device* d = FindDevice(s, device);
    if (!d) return kSonorelHardwareBadDeviceError;
    if (IsSystem(*d)) return kSonorelHardwareIllegalOperationError;  // its clock is the device's
    Reanchor(*d);
    d->skew = skew;
    d->ioWake.notify_all();
    return kErrNone;
}

VYStatus VYAudioDeviceSetHandStepped(SonorelDeviceID device, bool handStepped) {
    AudioState& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    Device* d = FindDevice(s, device);
    if (!d) return kSonorelHardwareBadDeviceError;
    if (IsSystem(*d)) return kSonorelHardwareIllegalOperationError;
    if (d->handStepped == handStepped) return kErrNone;
    const UInt64 now = HostNow();
    if (handStepped) {
        d->anchorSample = CurrentSample(*d, now);
        d->anchorHost = now;
        // Steps go on where the rendered buffers end, so time stamps stay contiguous.
        if (d->session && d->nextSample > d->anchorSample) {
            d->anchorHost = HostOfSample(*d, d->nextSample);
            d->anchorSample = d->nextSample;
        }
        d->session = false;
        d->handStepped = true;
    } else {
        // Free-running again from the stepped sample time, on the real host clock.
        d->handStepped = false;
        d->anchorHost = now;
    }
    d->ioWake.notify_all();
    return kErrNone;
}

VYStatus VYAudioDeviceStep(SonorelDeviceID device, Float64 samples) {
    if (!(samples >= 0)) return kSonorelHardwareIllegalOperationError;
    AudioState& s = State();
    std::unique_lock<std::mutex> hold(s.lock);
    DevicePtr d = FindDevicePtr(s, device);
    if (!d) return kSonorelHardwareBadDeviceError;
    if (!d->handStepped) return kSonorelHardwareIllegalOperationError;
    if (!d->ioThreadStarted) {
        d->anchorSample += samples;
        d->anchorHost += static_cast<UInt64>(samples * kHostTicksPerSecond / SamplesPerSecond(*d) + 0.5);
        return kErrNone;
    }
    // The step renders here, on the asking thread, a buffer at a time from the clock's sample time (it only
    // moves the clock when nothing is started): handing each step to the I/O thread and waiting for it
    // cost two thread switches a buffer.
    if (OnIOThread(*d) || samples != std::floor(samples)) return kSonorelHardwareIllegalOperationError;
    if (samples == 0) return kErrNone;
    d->ioDone.wait(hold, [&] { return (!d->stepping && !d->inCycle) || d->removed; });
    if (d->removed) return kSonorelHardwareBadDeviceError;
    d->stepping = true;
    d->stepper = std::this_thread::get_id();
    Float64 remaining = samples;
    while (remaining > 0 && !d->removed) {
        const UInt32 frames = static_cast<UInt32>(std::min<Float64>(remaining, d->bufferFrames));
        if (d->running && AnyStarted(*d))
            RenderBuffer(hold, *d, d->stepWork, d->anchorSample, d->anchorHost, frames);
        d->anchorSample += frames;
        d->anchorHost += static_cast<UInt64>(frames * kHostTicksPerSecond / SamplesPerSecond(*d) + 0.5);
        remaining -= frames;
    }
    d->stepping = false;
    d->stepper = std::thread::id();
    d->ioDone.notify_all();
    return kErrNone;
}

void VYAudioWaitForNotifications() {
    AudioState& s = State();
    std::unique_lock<std::mutex> hold(s.lock);
    if (std::this_thread::get_id() == s.notificationThread) return;  // it would wait for itself
    const UInt64 target = s.queued;
    s.changed.wait_for(hold, std::chrono::seconds(5), [&] { return s.delivered >= target; });
}

namespace {

// Sets one UInt32 value of a device, notifying `property` when it changes.
VYStatus SetDeviceValue(SonorelDeviceID device, UInt32 property, UInt32 value,
                        std::atomic<UInt32> Device::*field) {
    AudioState& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    Device* d = FindDevice(s, device);
    if (!d) return kSonorelHardwareBadDeviceError;
    if ((d->*field).load() == value) return kErrNone;
    if (d->system) {
        // A system device's buffer is a period of its stream, within what the device takes; its latency and
        // safety offset are what its stream gives.
        if (property != kSonorelDevicePropertyBufferFrameSize || value < d->system->minPeriod ||
            value > d->system->maxPeriod)
            return kSonorelHardwareIllegalOperationError;
        d->reconfigure = d->running;
    }
    if (d->capture) {
        if (property != kSonorelDevicePropertyBufferFrameSize || value < d->capture->minPeriod ||
            value > d->capture->maxPeriod)
            return kSonorelHardwareIllegalOperationError;
        d->reconfigure = d->running;
    }
    (d->*field).store(value);
    d->ioWake.notify_all();
    Notify(s, device, property);
    return kErrNone;
}

}  // namespace

VYStatus VYAudioDeviceSetChannelCount(SonorelDeviceID device, UInt32 channels) {
    if (channels < 1 || channels > kSonorelDeviceMaxChannels) return kSonorelHardwareIllegalOperationError;
    AudioState& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    Device* d = FindDevice(s, device);
    if (!d) return kSonorelHardwareBadDeviceError;
    if (d->capture) return kSonorelHardwareIllegalOperationError;  // no output stream; its input is what it takes
    if (d->channels == channels) return kErrNone;
    if (d->system) {
        if (channels < d->system->minChannels || channels > d->system->maxChannels)
            return kSonorelHardwareIllegalOperationError;
        d->reconfigure = d->running;
    }
    d->channels = channels;
    if (!d->layout.empty() && d->layout.size() != channels) d->layout.clear();
    if (d->stereo[0] > channels || d->stereo[1] > channels) {
        d->stereo[0] = 1;
        d->stereo[1] = std::min<UInt32>(2, channels);
    }
    d->ioWake.notify_all();
    Notify(s, device, kSonorelDevicePropertyStreamConfiguration);
    Notify(s, device, kSonorelDevicePropertyStreamFormat);
    return kErrNone;
}

VYStatus VYAudioDeviceSetLatency(SonorelDeviceID device, UInt32 frames) {
    return SetDeviceValue(device, kSonorelDevicePropertyLatency, frames, &Device::latency);
}

VYStatus VYAudioDeviceSetSafetyOffset(SonorelDeviceID device, UInt32 frames) {
    return SetDeviceValue(device, kSonorelDevicePropertySafetyOffset, frames, &Device::safetyOffset);
}

VYStatus VYAudioDeviceSetBufferFrameSize(SonorelDeviceID device, UInt32 frames) {
    if (frames < kSonorelDeviceMinBufferFrames || frames > kSonorelDeviceMaxBufferFrames)
        return kSonorelHardwareIllegalOperationError;
    return SetDeviceValue(device, kSonorelDevicePropertyBufferFrameSize, frames, &Device::bufferFrames);
}

VYStatus VYAudioDeviceSetVariableBufferFrameSize(SonorelDeviceID device, UInt32 frames) {
    if (frames > kSonorelDeviceMaxBufferFrames) return kSonorelHardwareIllegalOperationError;
    return SetDeviceValue(device, kSonorelDevicePropertyUsesVariableBufferFrameSizes, frames,
                          &Device::variableFrames);
}

VYStatus VYAudioDeviceSetPreferredStereoChannels(SonorelDeviceID device, UInt32 left, UInt32 right) {
    AudioState& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    Device* d = FindDevice(s, device);
    if (!d) return kSonorelHardwareBadDeviceError;
    if (left < 1 || right < 1 || left > d->channels || right > d->channels)
        return kSonorelHardwareIllegalOperationError;
    if (d->stereo[0] == left && d->stereo[1] == right) return kErrNone;
    d->stereo[0] = left;
    d->stereo[1] = right;
    Notify(s, device, kSonorelDevicePropertyPreferredChannelsForStereo);
    return kErrNone;
}

VYStatus VYAudioDeviceSetPreferredChannelLayout(SonorelDeviceID device, const AudioChannelLayout* layout,
                                                UInt32 size) {
    std::vector<SonorelChannelDescription> descriptions;
    if (layout) {
        if (size < kSonorelChannelLayoutHeaderSize) return kSonorelHardwareBadPropertySizeError;
        UInt32 n;
        std::memcpy(
            &n,
            reinterpret_cast<const char*>(layout) + offsetof(AudioChannelLayout, mNumberChannelDescriptions),
            sizeof n);
        if (n > (size - kSonorelChannelLayoutHeaderSize) / kSonorelChannelDescriptionSize)
            return kSonorelHardwareBadPropertySizeError;
        descriptions.resize(n);
        std::memcpy(descriptions.data(),
                    reinterpret_cast<const char*>(layout) + kSonorelChannelLayoutHeaderSize,
                    static_cast<size_t>(n) * kSonorelChannelDescriptionSize);
    }
    AudioState& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    Device* d = FindDevice(s, device);
    if (!d) return kSonorelHardwareBadDeviceError;
    if (layout && descriptions.size() != d->channels) return kSonorelHardwareIllegalOperationError;
    d->layout = std::move(descriptions);
    Notify(s, device, kSonorelDevicePropertyPreferredChannelLayout);
    return kErrNone;
}

VYStatus VYAudioDeviceRaiseOverload(SonorelDeviceID device) {
    AudioState& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    if (!FindDevice(s, device)) return kSonorelHardwareBadDeviceError;
    Notify(s, device, kSonorelDevicePropertyProcessorOverload);
    return kErrNone;
}

VYStatus VYAudioDeviceRefuseHogMode(SonorelDeviceID device, bool refuse) {
    AudioState& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    Device* d = FindDevice(s, device);
    if (!d) return kSonorelHardwareBadDeviceError;
    d->refuseHog = refuse;
    return kErrNone;
}

UInt32 VYAudioAttachCaptureDevices(VYStatus* status) {
    if (status) *status = kErrNone;
    const std::string config = VYGetUserDefault(kVYAudioAlsaConfigKey).value_or("");
    std::vector<std::string> names;
    const std::string list = VYGetUserDefault(kVYAudioAlsaDevicesKey).value_or("");
    for (size_t start = 0; start <= list.size();) {
        size_t comma = list.find(',', start);
        if (comma == std::string::npos) comma = list.size();
        if (comma > start) names.push_back(list.substr(start, comma - start));
        start = comma + 1;
    }
    std::vector<AlsaCaptureInfo> found;
    int err = 0;
    // Not under the lock: the devices are opened to be probed.
    if (!AlsaListCaptureDevices(config, names, &found, &err)) {
        if (status) *status = kErrFileNotFound;
        return 0;
    }
    AudioState& s = State();
    std::unique_lock<std::mutex> hold(s.lock);
    UInt32 added = 0;
    for (const AlsaCaptureInfo& info : found) {
        const std::string uid = "alsa:" + info.name;
        if (std::any_of(s.devices.begin(), s.devices.end(), [&](const DevicePtr& d) { return d->uid == uid; }))
            continue;
        DevicePtr d = NewDevice(s, uid.c_str(), info.preferredRate);
        d->inputOnly = true;
        d->running = false;
        d->bufferFrames = static_cast<UInt32>(
            std::clamp<unsigned long>(kSonorelDeviceDefaultBufferFrames,
                                      std::max<unsigned long>(info.minPeriod, kSonorelDeviceMinBufferFrames),
                                      std::min<unsigned long>(info.maxPeriod, kSonorelDeviceMaxBufferFrames)));
        const auto [bits, isFloat] = FormatBits(info.preferredFormat);
        d->physicalBits = bits;
        d->physicalFloat = isFloat;
        d->dataSources = {{FourCC("alsa"), info.description}};
        d->dataSource = FourCC("alsa");
        d->capture = std::make_unique<const AlsaCaptureInfo>(info);
        d->alsaConfig = config;
        s.devices.push_back(d);
        ++added;
        ReplaceInput(hold, s, *d, std::make_shared<CapturedInput>(info.preferredChannels));
    }
    if (added) Notify(s, kSonorelObjectSystemObject, kSonorelHardwarePropertyDevices);
    return added;
}

namespace {

// A capture device's physical format: one of the formats and rates it takes, at any channel count it takes
// (a new count gives the device an input of that many channels). Its stream is opened again in it.
VYStatus SetCaptureFormat(SonorelDeviceID device, const AudioStreamBasicDescription& f) {
    AudioState& s = State();
    std::unique_lock<std::mutex> hold(s.lock);
    DevicePtr d = FindDevicePtr(s, device);
    if (!d) return kSonorelHardwareBadDeviceError;
    if (!d->capture) return kSonorelHardwareUnknownPropertyError;
    const AlsaCaptureInfo& info = *d->capture;
    const UInt32 channels = f.mChannelsPerFrame;
    if (channels < info.minChannels || channels > std::min<UInt32>(info.maxChannels, kSonorelDeviceMaxChannels))
        return kSonorelHardwareIllegalOperationError;
    bool offered = false;
    for (unsigned r : info.rates)
        for (AlsaSampleFormat format : info.formats) {
            const auto [bits, isFloat] = FormatBits(format);
            const AudioStreamBasicDescription o = PhysicalFormat(r, channels, bits, isFloat);
            offered = offered || std::memcmp(&o, &f, sizeof f) == 0;
        }
    if (!offered) return kSonorelHardwareIllegalOperationError;
    const bool isFloat = (f.mFormatFlags & kSonorelFormatFlagIsFloat) != 0;
    bool changed = false;
    if (d->physicalBits != f.mBitsPerChannel || d->physicalFloat != isFloat) {
        d->physicalBits = f.mBitsPerChannel;
        d->physicalFloat = isFloat;
        changed = true;
    }
    if (f.mSampleRate != d->rate) {
        Reanchor(*d);
        d->rate = f.mSampleRate;
        Notify(s, device, kSonorelDevicePropertyNominalSampleRate);
        Notify(s, device, kSonorelDevicePropertyStreamFormat);
        changed = true;
    }
    VYAudioInputRef old;
    if (channels != d->inputChannels) {
        old = ReplaceInput(hold, s, *d, std::make_shared<CapturedInput>(channels));
        changed = true;
    }
    if (changed) {
        d->reconfigure = d->running;
        d->ioWake.notify_all();
        Notify(s, device, kSonorelDevicePropertyPhysicalFormat);
    }
    hold.unlock();
    old.reset();
    return kErrNone;
}

}  // namespace
