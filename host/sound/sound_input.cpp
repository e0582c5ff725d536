// Sound input drivers over the host's audio inputs (see sound_input.h).
//
// Locks: `gDriversMutex` guards the driver list and the open references; each driver's `mutex` guards its
// settings and its recording. A driver's `renderMutex` is held while a device buffer is made and handed
// out, so a stop can wait for a buffer in progress; the routines of a recording are called with the
// render mutex held and the settings mutex free, so they may read settings and start the next recording.
#include "host/sound/sound_input.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "host/audio/audio_device.h"
#include "host/audio/audio_input.h"
#include "host/bedrock/bkstring.h"
#include "host/components/components.h"
#include "host/sound/audio_converter.h"
#include "host/interfaces/component_types.h"

namespace {

// Rates are unsigned 16.16 fixed point, since 0xBB800000 / 65536 = 48000 would not fit a signed
// value. 0x56EE8BA3 is about 22254.5454, which is why typed rates are later matched with a
// tolerance.
constexpr UInt32 kFiveRates[5] = {0xBB800000u, 0xAC440000u, 0x7D000000u, 0x56EE8BA3u, 0x2B7745D1u};
constexpr size_t kMaxDrivers = 9;

struct Source {
    std::string name;
    bool connected = true;
};

// A null `block` means nothing is being recorded. The block and its buffer belong to the client
// and have to outlive the recording. `refNum` tells which of several open references started it,
// and `written` never passes `target`.
struct Recording {
    SPBPtr block = nullptr;
    SInt32 refNum = 0;
    UInt32 target = 0;  // bytes
    UInt32 written = 0;
};

// One input with its settings, current recording and render state. The fields above `mutex` are
// settled before the driver enters `gDrivers`, except `input`, `inputRate` and `procStarted`,
// which change later under that mutex.
struct Driver {
    SInt16 number = 0;
    std::string name;
    std::string inputText;
    Float64 inputRate = 0;
    UInt32 inputChannels = 1;
    VYAudioInputRef input;
    Component component = nullptr;
    // A driver over a Sonorel device ('hal!'): the device and the procedure that reads its input.
    UInt32 device = 0;
    // When set, the device's own callbacks drive the recording and no I/O thread is made.
    SonorelDeviceIOProcID proc = nullptr;
    bool procStarted = false;
    // A stepped driver has neither thread nor callback: its sound advances only through
    // VYSoundInputStep.
    bool stepped = false;
    UInt32 bufferFrames = 1024;
    bool eightBitOnly = false;
    bool compresses = true;  // offers the host's compressors ('cmav', 'comp')
    std::vector<OSType> listed;  // more types 'cmav' lists (that 'comp' refuses)
    bool stereoMeter = true;     // answers 'lmac'
    bool playsThrough = true;  // answers 'plth'
    bool hardwarePlayThru = false;
    bool rateRange = false;
    std::vector<UInt32> rates;  // 16.16; a range holds low and high
    UInt32 preferredRate = 0;
    SInt16 rateKnown = 0;
    std::vector<Source> sources;

    std::mutex mutex;
    // Settings.
    UInt32 rate = 0;  // 16.16
    SInt16 sampleSize = 16;
    SInt16 channels = 1;
    SInt16 twos = 0;
    SInt16 continuous = 0;
    SInt16 recordToFile = 0;
    SInt16 source = 1;
    SInt16 playThru = 0;
    SInt16 meterOn = 0;
    SInt16 autoGain = 0;
    Fixed gain = 0x10000;
    SInt16 levels[2] = {0, 0};
    OSType compression = FourCC("NONE");
    // Atomic because setters raise it under the settings mutex while the render side clears it
    // without holding that mutex.
    std::atomic<bool> encoderStale{true};  // a new recording or format: the render side makes a new one
    // Recording.
    Recording recording;
    bool paused = false;
    // While this is set, SPBRecord refuses new recordings and a nested stop returns at once.
    bool stopping = false;
    // Tells a fresh recording from one chained by a completion routine. A chained one finds it
    // false and keeps the encoder's state.
    bool recordingEnded = true;
    // Scales the free-running clock only: at 1.01 the I/O thread makes one percent more frames for
    // the same elapsed time.
    std::atomic<Float64> skew{1.0};

    std::mutex renderMutex;
    // The thread now rendering, or a default id. A stop compares it with its own thread, since
    // locking `renderMutex` again from inside a recording routine would deadlock.
    std::atomic<std::thread::id> renderThread{};
    // Device buffer being filled (hand-stepped drivers fill it over several steps).
    std::vector<float> pending;
    // Frames already in `pending`. It stays below `bufferFrames` between calls, because a full
    // buffer is delivered and the count reset at once.
    UInt32 pendingFrames = 0;
    // The compressor of 16-bit buffers (render side), the format it was made for and its input.
    SonorelConverterRef encoder = nullptr;
    OSType encoderFormat = 0;
    // Points into the sample buffer being compressed and moves on as the converter takes frames,
    // so it has meaning only during a call to Compress.
    const unsigned char* encoderInput = nullptr;
    UInt32 encoderFrames = 0;
    UInt32 encoderFrameBytes = 0;
    std::vector<unsigned char> compressed;

    ~Driver() { AudioConverterDispose(encoder); }

    // Free-running I/O.
    std::thread io;
    std::condition_variable wake;
    bool ioStop = false;
};

std::mutex gDriversMutex;
// A driver's number is its index here plus one. Drivers are only appended or all cleared together,
// so a number holds until they are removed.
std::vector<std::shared_ptr<Driver>> gDrivers;
// Several references may map to the same driver. The shared pointer keeps it alive while a
// reference is open.
std::map<SInt32, std::shared_ptr<Driver>> gOpen;
SInt32 gNextRef = 0x100;

// Returns a shared pointer so the driver outlives the lock, even if its reference is closed or the
// list is cleared meanwhile.
std::shared_ptr<Driver> ByRef(SInt32 ref) {
    std::lock_guard lock(gDriversMutex);
    auto it = gOpen.find(ref);
    return it == gOpen.end() ? nullptr : it->second;
}

std::shared_ptr<Driver> ByNumber(SInt16 number) {
    std::lock_guard lock(gDriversMutex);
    if (number < 1 || static_cast<size_t>(number) > gDrivers.size()) return nullptr;
    return gDrivers[number - 1];
}

// Callers keep the rate below 65536, the limit of 16 whole bits: 44100 becomes 0xAC440000. The
// 64-bit rounding is needed because such values pass the range of a 32-bit long.
UInt32 ToFixed(Float64 rate) { return static_cast<UInt32>(std::llround(rate * 65536.0)); }
Float64 FromFixed(UInt32 rate) { return rate / 65536.0; }

UInt32 FrameBytes(const Driver& d) { return static_cast<UInt32>(d.channels) * (d.sampleSize / 8); }

// What the driver hands out per unit (a frame, or an IMA packet of 64 frames) and the frames in it.
UInt32 UnitBytes(const Driver& d) {
    // An IMA packet is 34 bytes for each channel, so 68 in stereo. The other compressors make one
    // byte a sample. With 8-bit samples the compression setting has no effect and the plain frame
    // size applies.
    if (d.sampleSize == 16 && d.compression == FourCC("ima4")) return 34 * static_cast<UInt32>(d.channels);
    if (d.sampleSize == 16 && d.compression != FourCC("NONE")) return static_cast<UInt32>(d.channels);
    return FrameBytes(d);
}
UInt32 UnitFrames(const Driver& d) { return d.sampleSize == 16 && d.compression == FourCC("ima4") ? 64 : 1; }
Float64 RecordedFrames(const Driver& d, UInt32 bytes) {
    // The integer division drops a part unit first: 100 bytes of mono IMA are 2 whole packets, or
    // 128 frames.
    return static_cast<Float64>(bytes / UnitBytes(d)) * UnitFrames(d);
}

bool RateOffered(const Driver& d, UInt32 rate) {
    // A preferred rate of 0 stands for none, so zero must never count as offered, even in a range.
    if (rate == 0) return false;
    // For a range, `rates` holds exactly the low and high ends, both included. Otherwise the
    // fixed-point value has to match a listed one exactly.
    if (d.rateRange) return rate >= d.rates[0] && rate <= d.rates[1];
    return std::find(d.rates.begin(), d.rates.end(), rate) != d.rates.end();
}

// A tone, impulse or silence input made again at `rate`.
void RemakeInput(Driver& d, Float64 rate) {
    const std::string& t = d.inputText;
    if (t.rfind("tone:", 0) != 0 && t.rfind("impulse:", 0) != 0 && t.rfind("silence@", 0) != 0) return;
    // The text between the last '@' and the slash after it is the rate: at 48000,
    // "silence@44100/2" becomes "silence@48000/2". Everything else is kept as it was.
    size_t at = t.rfind('@');
    size_t slash = t.find('/', at);
    if (at == std::string::npos || slash == std::string::npos) return;
    char text[64];
    std::snprintf(text, sizeof text, "%.10g", rate);
    std::string made = t.substr(0, at + 1) + text + t.substr(slash);
    VYAudioInputRef input;
    Float64 r = 0;
    // The new input is taken only with the same channel count, because Render steps through
    // samples by `inputChannels`, which stays fixed. On failure the old input stays in use.
    if (VYMakeAudioInputFromText(made, &input, &r) == kErrNone && input->Channels() == d.inputChannels) {
        d.input = input;
        d.inputRate = r;
    }
}

SInt16 LevelOf(float peak) {
    // Meter levels run from 0 to 255, and peaks past full scale are held at 255. A peak of 0.5
    // gives 127.5, which rounds to 128.
    float a = std::min(1.0f, std::fabs(peak));
    return static_cast<SInt16>(std::lround(a * 255.0f));
}


constexpr OSType kCompressors[3] = {FourCC("ima4"), FourCC("ulaw"), FourCC("alaw")};
constexpr VYStatus kNoMoreInputNow = 1;  // the encoder's input procedure: this buffer is used up

// Bytes one device buffer of `frames` frames makes in `format` (16-bit samples before compression).
UInt32 CompressedBytes(OSType format, UInt32 frames, UInt32 channels) {
    // 1024 mono frames make 16 packets, or 544 bytes. The division drops a part packet, which is
    // why IMA is offered only when the device buffer is a multiple of 64 frames.
    if (format == FourCC("ima4")) return frames / 64 * 34 * channels;
    return frames * channels;  // mu-law and A-law: a byte a sample
}

// Feeds the converter from the buffer that Compress set up, without copying. A PCM packet is one
// frame here, so the packet count can be used as a frame count.
VYStatus EncoderInput(SonorelConverterRef, UInt32* ioPackets, AudioBufferList* data,
                      SonorelStreamPacketDescription** descriptions, void* user) {
    auto* d = static_cast<Driver*>(user);
    if (descriptions) *descriptions = nullptr;
    const UInt32 n = std::min(*ioPackets, d->encoderFrames);
    *ioPackets = n;
    // A status of its own marks the end of this buffer, and Compress takes it as a normal finish.
    // The encoder is kept for the next buffer.
    if (n == 0) return kNoMoreInputNow;
    data->mBuffers[0].mData = const_cast<unsigned char*>(d->encoderInput);
    data->mBuffers[0].mDataByteSize = n * d->encoderFrameBytes;
    d->encoderInput += static_cast<size_t>(n) * d->encoderFrameBytes;
    d->encoderFrames -= n;
    return kErrNone;
}

// Compresses one device buffer of 16-bit big-endian samples through the host's sound compressors; the
// encoder lives as long as the recording, so its state runs on from buffer to buffer. False when it fails.
bool Compress(Driver& d, OSType format, Float64 rate, SInt16 channels, const std::vector<unsigned char>& pcm,
              UInt32 frames) {
    // The exchange stands first so that it runs every time. It clears the flag before the encoder
    // is built, so a change that arrives during the build raises it again and is seen at the next
    // buffer.
    if (d.encoderStale.exchange(false) || !d.encoder || d.encoderFormat != format) {
        AudioConverterDispose(d.encoder);
        d.encoder = nullptr;
        AudioStreamBasicDescription in{};
        in.mSampleRate = rate;
        in.mFormatID = kSonorelFormatLinearPCM;
        // This has to agree with the bytes Deliver writes: signed 16-bit, high byte first,
        // channels interleaved with no padding.
        in.mFormatFlags = kSonorelFormatFlagIsSignedInteger | kSonorelFormatFlagIsBigEndian | kSonorelFormatFlagIsPacked;
        in.mChannelsPerFrame = static_cast<UInt32>(channels);
        in.mBitsPerChannel = 16;
        in.mFramesPerPacket = 1;
        in.mBytesPerFrame = in.mBytesPerPacket = 2 * static_cast<UInt32>(channels);
        AudioStreamBasicDescription out{};
        out.mSampleRate = rate;
        out.mFormatID = format;
        out.mChannelsPerFrame = static_cast<UInt32>(channels);
        if (AudioConverterNew(&in, &out, &d.encoder) != kErrNone) return false;
        d.encoderFormat = format;
    }
    d.encoderInput = pcm.data();
    d.encoderFrames = frames;
    d.encoderFrameBytes = 2 * static_cast<UInt32>(channels);
    const UInt32 bytes = CompressedBytes(format, frames, static_cast<UInt32>(channels));
    const UInt32 framesPerPacket = format == FourCC("ima4") ? 64 : 1;
    d.compressed.resize(bytes);
    alignas(AudioBufferList) unsigned char listBytes[SonorelBufferListSize(1)];
    auto* list = reinterpret_cast<AudioBufferList*>(listBytes);
    list->mNumberBuffers = 1;
    list->mBuffers[0] = SonorelBuffer{static_cast<UInt32>(channels), bytes, d.compressed.data()};
    UInt32 packets = frames / framesPerPacket;
    const VYStatus err = AudioConverterFillComplexBuffer(d.encoder, EncoderInput, &d, &packets, list, nullptr);
    if (err != kErrNone && err != kNoMoreInputNow) return false;
    // The converter reports the bytes it produced in the list, so the buffer shrinks to that size
    // before being handed on.
    d.compressed.resize(list->mBuffers[0].mDataByteSize);
    return true;
}

// Hands one device buffer (`frames` frames of the driver's channels, float) out. Render mutex held.
void Deliver(Driver& d, const float* samples, UInt32 frames, SInt16 channels) {
    SInt16 size, twos;
    Fixed gain;
    OSType compression;
    Float64 rate;
    {
        // Takes one consistent set of settings and lets the mutex go. Conversion then runs without
        // it, and the client's routines called later can lock it themselves.
        std::lock_guard lock(d.mutex);
        if (d.channels != channels) return;  // changed while no recording ran: the buffer is stale
        size = d.sampleSize;
        twos = d.twos;
        gain = d.gain;
        compression = size == 16 ? d.compression : FourCC("NONE");
        rate = FromFixed(d.rate);
    }
    const Float64 g = gain / 65536.0;
    std::vector<unsigned char> bytes(static_cast<size_t>(frames) * channels * (size / 8));
    // Two entries are enough because the driver's channel count is held to 1 or 2 wherever it is
    // set.
    float peaks[2] = {0, 0};
    unsigned char* out = bytes.data();
    if (size == 16 && gain == 0x10000) {
        // The common case without a gain: rounded half away from zero as lround does (x * 32768 + 0.5 is
        // exact in a float below 2^23), clamped, stored big-endian.
        for (UInt32 f = 0; f < frames; ++f) {
            for (SInt16 c = 0; c < channels; ++c) {
                const float x = samples[static_cast<size_t>(f) * channels + c];
                peaks[c] = std::max(peaks[c], std::fabs(x));
                // The cast below truncates towards zero, so half is added with the sign of the
                // value: 100.6 becomes 101.1 and then 101, and -100.6 becomes -101. Full scale 1.0
                // gives 32768 and is held at 32767.
                const float y = std::clamp(x * 32768.0f, -32768.0f, 32767.0f);
                const auto v = static_cast<SInt32>(y + std::copysign(0.5f, y));
                const auto u = static_cast<UInt16>(static_cast<SInt16>(std::clamp<SInt32>(v, -32768, 32767)));
                *out++ = static_cast<unsigned char>(u >> 8);
                *out++ = static_cast<unsigned char>(u);
            }
        }
    } else {
        for (UInt32 f = 0; f < frames; ++f) {
            for (SInt16 c = 0; c < channels; ++c) {
                // The gain is applied before the peak is taken, so the meter shows the amplified
                // level. A gain of 0x20000 doubles each sample.
                float x = static_cast<float>(samples[static_cast<size_t>(f) * channels + c] * g);
                peaks[c] = std::max(peaks[c], std::fabs(x));
                if (size == 8) {
                    // Without `twos`, 8-bit samples are offset by 128: silence is 128 and negative
                    // full scale is 0. With it, silence is 0 and the signed byte is stored as it
                    // is.
                    long v = std::clamp(std::lround(x * 128.0f), -128L, 127L);
                    *out++ = static_cast<unsigned char>(twos ? static_cast<unsigned char>(v) : v + 128);
                } else {
                    long v = std::clamp(std::lround(x * 32768.0f), -32768L, 32767L);
                    UInt16 u = static_cast<UInt16>(static_cast<SInt16>(v));
                    *out++ = static_cast<unsigned char>(u >> 8);
                    *out++ = static_cast<unsigned char>(u);
                }
            }
        }
    }
    SInt16 peak = LevelOf(std::max(peaks[0], peaks[1]));
    if (compression != FourCC("NONE")) {
        // A buffer that fails to compress is dropped whole: the levels keep their old values and
        // no routine is called.
        if (!Compress(d, compression, rate, channels, bytes, frames)) return;
        bytes.assign(d.compressed.begin(), d.compressed.end());
    }
    SPBPtr block = nullptr;
    {
        std::lock_guard lock(d.mutex);
        // The meter moves even when nothing records or the recording is paused. Mono repeats its
        // level on the second channel.
        d.levels[0] = LevelOf(peaks[0]);
        d.levels[1] = channels > 1 ? LevelOf(peaks[1]) : d.levels[0];
        if (!d.paused) block = d.recording.block;
    }
    if (!block) return;
    // The routine sees the whole device buffer before any of it is stored, so samples it changes
    // in place are recorded as changed. The peak it gets was measured before compression.
    if (block->interruptRoutine) block->interruptRoutine(block, reinterpret_cast<Ptr>(bytes.data()), peak,
                                                         static_cast<SInt32>(bytes.size()));
    size_t pos = 0;
    // One device buffer may end one recording and begin the next. If 1000 bytes remain to fill and
    // 4096 arrive, the first 1000 complete the block and the other 3096 go to whatever its
    // completion routine starts. If it starts nothing, they are dropped.
    while (pos < bytes.size()) {
        SICompletionProcPtr done = nullptr;
        {
            std::lock_guard lock(d.mutex);
            // Read afresh on each pass, since a routine may have stopped the recording or started
            // another while the mutex was free.
            block = d.recording.block;
            if (!block) break;
            Recording& r = d.recording;
            size_t n = std::min<size_t>(bytes.size() - pos, r.target - r.written);
            std::memcpy(block->bufferPtr + r.written, bytes.data() + pos, n);
            r.written += static_cast<UInt32>(n);
            pos += n;
            if (r.written < r.target) break;
            // The time comes from the bytes stored: 88200 bytes of 16-bit mono at 44100 Hz are
            // 44100 frames, or 1000 ms. The rate cannot change in between, as its setter refuses
            // during a recording.
            block->milliseconds = static_cast<UInt32>(std::llround(RecordedFrames(d, r.written) * 1000.0 / FromFixed(d.rate)));
            block->error = kErrNone;
            done = block->completionRoutine;
            // Cleared before the completion routine runs, or a recording started from that routine
            // would be refused as busy. The routine itself waits until the mutex is free, because
            // starting a recording locks it.
            d.recording = Recording{};
        }
        if (done) done(block);
    }
}

// Moves the driver on by `frames`, delivering each device buffer that fills. Render mutex held.
// `from`: interleaved float of the input's channels (a Sonorel device's buffer), else read from the input.
void Render(Driver& d, UInt32 frames, const float* from = nullptr) {
    VYAudioInputRef input;
    SInt16 channels;
    {
        // Input and channel count are read once, so this pass keeps one input even if a rate
        // change puts another in place.
        std::lock_guard lock(d.mutex);
        input = d.input;
        channels = d.channels;
    }
    const UInt32 inCh = d.inputChannels;
    std::vector<float> in;
    // A changed channel count makes the half-filled buffer unusable, so it is cleared and filling
    // starts again from silence.
    if (d.pending.size() != static_cast<size_t>(d.bufferFrames) * channels) {
        d.pending.assign(static_cast<size_t>(d.bufferFrames) * channels, 0.0f);
        d.pendingFrames = 0;
    }
    while (frames > 0) {
        UInt32 n = std::min(frames, d.bufferFrames - d.pendingFrames);
        const float* src = from;
        if (src) {
            // The caller's samples are interleaved by the input's channel count, not the driver's,
            // so the pointer moves on by `inCh`.
            from += static_cast<size_t>(n) * inCh;
        } else {
            in.resize(static_cast<size_t>(n) * inCh);
            input->Read(in.data(), n);
            src = in.data();
        }
        if (static_cast<UInt32>(channels) == inCh) {
            std::memcpy(&d.pending[static_cast<size_t>(d.pendingFrames) * channels], src,
                        static_cast<size_t>(n) * inCh * sizeof(float));
        } else {
            // Extra input channels are dropped and missing ones repeat the last: for a mono input
            // and a stereo driver, min(1, 0) = 0 sends channel 0 to both sides.
            for (UInt32 f = 0; f < n; ++f)
                for (SInt16 c = 0; c < channels; ++c)
                    d.pending[static_cast<size_t>(d.pendingFrames + f) * channels + c] =
                        src[static_cast<size_t>(f) * inCh + std::min<UInt32>(c, inCh - 1)];
        }
        d.pendingFrames += n;
        frames -= n;
        if (d.pendingFrames == d.bufferFrames) {
            // Reset before the delivery, so the next pass starts filling an empty buffer.
            d.pendingFrames = 0;
            Deliver(d, d.pending.data(), d.bufferFrames, channels);
        }
    }
}

// Paces a free-running driver against the steady clock. `due` is the number of frames that should
// exist since the start and `made` the number produced, so late wake-ups are made up for and do
// not add up to drift.
void RunIO(Driver* d) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    Float64 made = 0;
    std::unique_lock lock(d->mutex);
    while (!d->ioStop) {
        const Float64 rate = FromFixed(d->rate) * d->skew.load();
        const auto period = std::chrono::duration<Float64>(d->bufferFrames / rate);
        // The wait frees the settings mutex while it sleeps for about one buffer: 1024 frames at
        // 44100 Hz take about 23 ms. An early wake does no harm, since fewer frames than a buffer
        // due means another wait.
        d->wake.wait_for(lock, period);
        if (d->ioStop) break;
        const Float64 due = std::chrono::duration<Float64>(Clock::now() - start).count() * rate;
        // A rate set meanwhile, or a thread held up for long, starts the count again from now.
        if (due < made || due - made > 8.0 * d->bufferFrames) made = due - d->bufferFrames;
        // Only whole buffers are made and the rest stays owed: 2500 frames due with 1024-frame
        // buffers give 2 now and leave 452 for later.
        const UInt32 buffers = static_cast<UInt32>((due - made) / d->bufferFrames);
        if (buffers == 0) continue;
        made += static_cast<Float64>(buffers) * d->bufferFrames;
        // The render mutex must be taken with the settings mutex free. Rendering locks them in the
        // order render, then settings, and the opposite order here could deadlock.
        lock.unlock();
        {
            std::lock_guard render(d->renderMutex);
            d->renderThread = std::this_thread::get_id();
            Render(*d, buffers * d->bufferFrames);
            d->renderThread = std::thread::id{};
        }
        lock.lock();
    }
}

// Settings mutex held by the caller.
void StartIO(Driver& d) {
    if (d.proc) {
        // Chained recordings call this again while the device is running, so a started procedure
        // is not started twice. The thread below is guarded in the same way.
        if (!d.procStarted && SonorelDeviceStart(d.device, d.proc) == kErrNone) d.procStarted = true;
        return;
    }
    if (d.stepped || d.io.joinable()) return;
    d.ioStop = false;
    // The thread holds a plain pointer to the driver, so it has to be joined through StopIO before
    // the driver is destroyed.
    d.io = std::thread(RunIO, &d);
}

// Settings mutex not held.
void StopIO(Driver& d) {
    std::thread io;
    bool stopProc = false;
    {
        std::lock_guard lock(d.mutex);
        stopProc = d.proc && d.procStarted;
        // Cleared under the lock, so of two callers only one goes on to stop the device.
        d.procStarted = false;
    }
    // Outside the lock: the stop waits for a buffer being rendered, whose routines take it.
    if (stopProc) SonorelDeviceStop(d.device, d.proc);
    {
        std::lock_guard lock(d.mutex);
        // A thread cannot join itself. When a routine on the I/O thread asks for the stop, the
        // thread is left running and a later stop from another thread ends it.
        if (!d.io.joinable() || d.io.get_id() == std::this_thread::get_id()) return;
        d.ioStop = true;
        // Moving the thread out under the lock leaves the join to one caller, and makes `d.io`
        // empty so that StartIO can launch a new one.
        io = std::move(d.io);
    }
    // Cuts the sleep in RunIO short, so the join need not wait out a buffer period.
    d.wake.notify_all();
    io.join();
}

VYStatus DeviceInputProc(SonorelDeviceID, const AudioTimeStamp*, const AudioBufferList* inputData,
                         const AudioTimeStamp*, AudioBufferList*, const AudioTimeStamp*, void* clientData) {
    auto* d = static_cast<Driver*>(clientData);
    if (!inputData || inputData->mNumberBuffers < 1) return kErrNone;
    const SonorelBuffer& b = inputData->mBuffers[0];
    // A buffer of another channel count (the device's input changed) is not the driver's; a part frame at
    // the end is never read.
    if (b.mNumberChannels != d->inputChannels || !b.mData) return kErrNone;
    // Whole frames only: 4096 bytes of stereo float are 512 frames, and the division drops any
    // part frame.
    const UInt32 frames = b.mDataByteSize / (b.mNumberChannels * sizeof(float));
    // Holding this for the whole callback is what lets SPBStopRecording wait until the client's
    // block is no longer in use.
    std::lock_guard render(d->renderMutex);
    d->renderThread = std::this_thread::get_id();
    Render(*d, frames, static_cast<const float*>(b.mData));
    d->renderThread = std::thread::id{};
    return kErrNone;
}

// Registration only makes the driver appear among the components. Its work is reached through the
// SPB calls, so each selector is refused here.
VYStatus EntryRefusesEverything(ComponentParameters*, void*) { return kErrBadComponentSelector; }

bool ParseRate(const std::string& text, UInt32* out) {
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    // The whole text has to be a number above zero and below 65536, the limit of 16.16. The
    // negated test also turns NaN away.
    if (end == text.c_str() || *end != '\0' || !(v > 0) || v >= 65536.0) return false;
    *out = ToFixed(v);
    return true;
}

std::vector<std::string> Split(const std::string& text, char by) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t at = text.find(by, start);
        // Empty parts are kept, so "a,,b" gives three, and an empty text gives one empty part.
        // After the last separator the count is far too large, and substr cuts it to the end of
        // the text.
        parts.push_back(text.substr(start, at - start));
        if (at == std::string::npos) break;
        start = at + 1;
    }
    return parts;
}

// The new handle passes to the caller, who has to dispose of it. `*out` is set only on success.
VYStatus WriteHandle(const void* bytes, size_t size, Handle* out) {
    Handle h = NewHandle(static_cast<Size>(size));
    if (!h) return kErrMemFull;
    if (size) std::memcpy(*h, bytes, size);
    *out = h;
    return kErrNone;
}

void PutShort(std::vector<unsigned char>& v, SInt16 x) {
    v.push_back(static_cast<unsigned char>(static_cast<UInt16>(x) >> 8));
    v.push_back(static_cast<unsigned char>(x));
}

}  // namespace

VYStatus AddDriver(const std::shared_ptr<Driver>& d, OSType subType, SInt16* driverNumber) {
    std::lock_guard lock(gDriversMutex);
    if (gDrivers.size() >= kMaxDrivers) return kErrParam;
    // The number has to be known before the default name is made from it.
    d->number = static_cast<SInt16>(gDrivers.size() + 1);
    if (d->name.empty()) d->name = "Virtual sound input " + std::to_string(d->number);
    // SPBOpenDevice finds drivers by name, so a second one of the same name could never be reached
    // that way.
    for (const auto& other : gDrivers)
        if (other->name == d->name) return kErrParam;
    ComponentRegistration r{};
    r.description = {kVYSoundInputComponentType, subType, kVistrelManufacturer, 0, 0};
    r.entry = EntryRefusesEverything;
    r.name = d->name.c_str();
    r.version = 0x00010000;
    r.sourceFolder = "host/sound";
    d->component = RegisterComponentWithEntry(r);
    gDrivers.push_back(d);
    if (driverNumber) *driverNumber = d->number;
    return kErrNone;
}

VYStatus VYAddVirtualSoundInput(const std::string& spec, SInt16* driverNumber) {
    if (spec.rfind("classic:", 0) != 0) return kErrParam;
    std::vector<std::string> parts = Split(spec.substr(8), ',');
    // Options are the trailing parts with a known key; the rest is the input's text.
    static const char* const kKeys[] = {"name", "size", "sources", "rates", "dfrt", "buffer", "vyrt", "stepped", "compress", "thru", "offers", "lmac"};
    size_t firstOption = parts.size();
    // Options are recognised from the end backwards, up to the first part without a known key. An
    // input text may therefore contain commas, and the first part is never taken as an option.
    // "silence@44100/1,name=Mic,size=8" has its first option at index 1.
    while (firstOption > 1) {
        const std::string& p = parts[firstOption - 1];
        size_t eq = p.find('=');
        if (eq == std::string::npos) break;
        std::string key = p.substr(0, eq);
        if (std::none_of(std::begin(kKeys), std::end(kKeys), [&](const char* k) { return key == k; })) break;
        --firstOption;
    }
    auto d = std::make_shared<Driver>();
    for (size_t i = 0; i < firstOption; ++i) d->inputText += (i ? "," : "") + parts[i];
    VYStatus err = VYMakeAudioInputFromText(d->inputText, &d->input, &d->inputRate);
    if (err != kErrNone) return err;
    // The rate has to fit the 16 whole bits of the fixed-point fields filled in below.
    if (d->inputRate <= 0 || d->inputRate >= 65536.0) return kErrParam;
    d->inputChannels = d->input->Channels();
    // Defaults are set before the options are read: one rate, the input's own, and one connected
    // source. The "rates" and "sources" options clear these lists and do not add to them.
    d->rates = {ToFixed(d->inputRate)};
    d->preferredRate = ToFixed(d->inputRate);
    d->sources = {{"Virtual input", true}};
    for (size_t i = firstOption; i < parts.size(); ++i) {
        const std::string& p = parts[i];
        std::string key = p.substr(0, p.find('=')), value = p.substr(p.find('=') + 1);
        if (key == "name") {
            // Names are returned as counted strings with a one-byte length, hence the limit of
            // 255.
            if (value.empty() || value.size() > 255) return kErrParam;
            d->name = value;
        } else if (key == "size") {
            if (value != "8" && value != "16") return kErrParam;
            d->sampleSize = static_cast<SInt16>(std::stoi(value));
            d->eightBitOnly = d->sampleSize == 8;
        } else if (key == "sources") {
            d->sources.clear();
            for (std::string s : Split(value, '|')) {
                // A leading '-' marks a source as disconnected and is not part of its name:
                // "Mic|-Line" gives a connected "Mic" and a disconnected "Line".
                bool connected = s.empty() || s[0] != '-';
                if (!connected) s.erase(0, 1);
                if (s.empty() || s.size() > 255) return kErrParam;
                d->sources.push_back({s, connected});
            }
        } else if (key == "rates") {
            d->rates.clear();
            if (value == "5") {
                d->rates.assign(std::begin(kFiveRates), std::end(kFiveRates));
            } else if (size_t dash = value.find('-'); dash != std::string::npos) {
                // A dash makes a range, so "8000-48000" offers every rate between the two, ends
                // included. The two values then stand for limits and not for separate choices.
                UInt32 lo, hi;
                if (!ParseRate(value.substr(0, dash), &lo) || !ParseRate(value.substr(dash + 1), &hi) || lo > hi)
                    return kErrParam;
                d->rateRange = true;
                d->rates = {lo, hi};
            } else {
                for (const std::string& r : Split(value, '|')) {
                    UInt32 fixed;
                    if (!ParseRate(r, &fixed)) return kErrParam;
                    d->rates.push_back(fixed);
                }
            }
        } else if (key == "dfrt") {
            // "0" is accepted as no preference, although ParseRate would refuse it.
            if (value == "0") d->preferredRate = 0;
            else if (!ParseRate(value, &d->preferredRate)) return kErrParam;
        } else if (key == "buffer") {
            char* end = nullptr;
            unsigned long n = std::strtoul(value.c_str(), &end, 10);
            if (*end || n == 0 || n > 65536) return kErrParam;
            d->bufferFrames = static_cast<UInt32>(n);
        } else if (key == "vyrt") {
            d->rateKnown = value == "0" ? 0 : 1;
        } else if (key == "stepped") {
            d->stepped = value != "0";
        } else if (key == "compress") {
            d->compresses = value != "0";
        } else if (key == "thru") {
            d->playsThrough = value != "0";
        } else if (key == "lmac") {
            d->stereoMeter = value != "0";
        } else if (key == "offers") {
            // Codes are four characters long with '|' between them, hence the step of 5.
            // "abcd|efgh" is read at 0 and 5, and 10 lies past the end. An empty value or a
            // trailing '|' fails the length test.
            for (size_t at = 0; at <= value.size(); at += 5) {
                if (value.size() - at < 4 || (at + 4 < value.size() && value[at + 4] != '|')) return kErrParam;
                OSType t = 0;
                for (size_t k = 0; k < 4; ++k) t = t << 8 | static_cast<unsigned char>(value[at + k]);
                d->listed.push_back(t);
            }
        }
    }
    // The first rate: the input's when offered, else the preferred one, else the first offered.
    // (a rate given in fewer digits than the list's, 22254.5454 for 22254.5454..., is the listed one).
    d->rate = ToFixed(d->inputRate);
    if (!d->rateRange)
        for (UInt32 listed : d->rates)
            if (std::fabs(FromFixed(listed) - d->inputRate) < 0.01) d->rate = listed;
    if (!RateOffered(*d, d->rate)) d->rate = RateOffered(*d, d->preferredRate) ? d->preferredRate : d->rates[0];
    // The chosen rate may not be the input's own, so a generated input is made again to run at it.
    // A difference below 0.01 Hz counts as the same rate.
    if (std::fabs(FromFixed(d->rate) - d->inputRate) >= 0.01) RemakeInput(*d, FromFixed(d->rate));
    // Inputs with more channels are recorded as their first two, which matches the two meter
    // levels and peaks.
    d->channels = static_cast<SInt16>(std::min<UInt32>(d->inputChannels, 2));

    return AddDriver(d, kVYSoundInputVirtualSubType, driverNumber);
}

VYStatus VYAddSonorelSoundInput(UInt32 device, SInt16* driverNumber) {
    auto d = std::make_shared<Driver>();
    d->device = device;
    UInt32 size = 0;
    if (SonorelDeviceGetPropertyInfo(device, 0, true, kSonorelDevicePropertyStreamConfiguration, &size, nullptr))
        return kErrSIBadDevice;
    std::vector<unsigned char> layout(size);
    if (size < sizeof(AudioBufferList) ||
        AudioDeviceGetProperty(device, 0, true, kSonorelDevicePropertyStreamConfiguration, &size, layout.data()))
        return kErrParam;
    const auto* list = reinterpret_cast<const AudioBufferList*>(layout.data());
    // Only the first buffer of the device's input is used, here and in DeviceInputProc, so its
    // channel count becomes the driver's.
    if (list->mNumberBuffers < 1 || list->mBuffers[0].mNumberChannels == 0) return kErrParam;  // no input
    d->inputChannels = list->mBuffers[0].mNumberChannels;
    Float64 rate = 0;
    size = sizeof rate;
    if (AudioDeviceGetProperty(device, 0, true, kSonorelDevicePropertyNominalSampleRate, &size, &rate) ||
        !(rate > 0) || rate >= 65536.0)
        return kErrParam;
    BKStringRef name = nullptr;
    size = sizeof name;
    if (AudioDeviceGetProperty(device, 0, true, kSonorelDevicePropertyDeviceName, &size, &name) || !name)
        return kErrParam;
    char text[256];
    // The name reference is released before the result is judged, so no error path has to do it.
    // Text that does not fit 255 bytes and a terminator is refused.
    const bool named = BKStringGetCString(name, text, sizeof text, kBKStringEncodingUTF8);
    BKRelease(name);
    if (!named || !text[0]) return kErrParam;
    d->name = text;
    d->inputRate = rate;
    d->rate = d->preferredRate = ToFixed(rate);
    // The device's current nominal rate is the only one offered, so SPBSetDeviceInfo refuses every
    // other rate.
    d->rates = {d->rate};
    d->sources = {{"Virtual input", true}};
    d->channels = static_cast<SInt16>(std::min<UInt32>(d->inputChannels, 2));
    d->hardwarePlayThru = true;
    // The procedure is made before the driver is listed, so anyone who finds the driver finds it
    // complete. The device gets a plain pointer, so if AddDriver fails the procedure has to go
    // before `d` does.
    if (SonorelDeviceCreateIOProcID(device, DeviceInputProc, d.get(), &d->proc)) return kErrParam;
    VYStatus err = AddDriver(d, kVYSoundInputSonorelSubType, driverNumber);
    if (err) SonorelDeviceDestroyIOProcID(device, d->proc);
    return err;
}

void VYRemoveVirtualSoundInputs() {
    std::vector<std::shared_ptr<Driver>> drivers;
    std::vector<SInt32> refs;
    {
        // The lists are copied and the mutex freed, because SPBCloseDevice locks it again. The
        // copy also keeps the drivers alive while they are taken down.
        std::lock_guard lock(gDriversMutex);
        drivers = gDrivers;
        for (const auto& [ref, d] : gOpen) refs.push_back(ref);
    }
    // Closing the references first ends their recordings and runs their completion routines while
    // the drivers still work. Only then are the I/O, the device procedure and the component taken
    // away.
    for (SInt32 ref : refs) SPBCloseDevice(ref);
    for (const auto& d : drivers) {
        StopIO(*d);
        if (d->proc) SonorelDeviceDestroyIOProcID(d->device, d->proc);
        if (d->component) UnregisterComponent(d->component);
    }
    std::lock_guard lock(gDriversMutex);
    gDrivers.clear();
}

SInt16 VYSoundInputCount() {
    std::lock_guard lock(gDriversMutex);
    return static_cast<SInt16>(gDrivers.size());
}

VYStatus VYSoundInputStep(SInt16 driverNumber, UInt32 frames) {
    auto d = ByNumber(driverNumber);
    if (!d) return kErrSIBadDevice;
    // Only stepped drivers may be moved by hand, as others have a thread or device of their own.
    // The rendering runs on the caller's thread, and so do any routines of the recording.
    if (!d->stepped) return kErrParam;
    std::lock_guard render(d->renderMutex);
    d->renderThread = std::this_thread::get_id();
    Render(*d, frames);
    d->renderThread = std::thread::id{};
    return kErrNone;
}

VYStatus VYSoundInputSetSkew(SInt16 driverNumber, Float64 skew) {
    auto d = ByNumber(driverNumber);
    if (!d) return kErrSIBadDevice;
    // RunIO divides by the rate times this factor, so it has to be above zero.
    if (!(skew > 0)) return kErrParam;
    d->skew = skew;
    return kErrNone;
}

VYStatus SPBGetIndexedDevice(SInt16 index, Str255 deviceName, Handle* deviceIconHandle) {
    auto d = ByNumber(index);
    if (deviceIconHandle) *deviceIconHandle = nullptr;
    if (!d) return kErrSIBadDevice;
    if (deviceName) {
        // The length fits one byte because names are held to 255 bytes when a driver is added.
        deviceName[0] = static_cast<unsigned char>(d->name.size());
        std::memcpy(deviceName + 1, d->name.data(), d->name.size());
    }
    return kErrNone;
}

VYStatus SPBOpenDevice(ConstStringPtr deviceName, SInt16 permission, SInt32* inRefNum) {
    if (!inRefNum || permission != kVYSIReadPermission) return kErrParam;
    std::string name = deviceName ? std::string(reinterpret_cast<const char*>(deviceName + 1), deviceName[0])
                                  : std::string();
    std::lock_guard lock(gDriversMutex);
    for (const auto& d : gDrivers) {
        // An empty or null name opens the first driver in the list. Each open gets a reference of
        // its own, even for a driver that is already open.
        if (name.empty() || d->name == name) {
            *inRefNum = gNextRef++;
            gOpen[*inRefNum] = d;
            return kErrNone;
        }
    }
    return kErrSIBadDevice;
}

VYStatus SPBCloseDevice(SInt32 inRefNum) {
    if (!ByRef(inRefNum)) return kErrSIBadDevice;
    // Done before the lock is taken, since stopping looks the reference up under the same mutex.
    // The reference must still be in `gOpen` for that lookup to succeed.
    SPBStopRecording(inRefNum);
    std::lock_guard lock(gDriversMutex);
    gOpen.erase(inRefNum);
    return kErrNone;
}

VYStatus SPBGetDeviceInfo(SInt32 inRefNum, OSType selector, void* info) {
    auto d = ByRef(inRefNum);
    if (!d) return kErrSIBadDevice;
    if (!info) return kErrParam;
    std::lock_guard lock(d->mutex);
    // Values are copied as bytes, so `info` needs no alignment. It has to be large enough for the
    // selector, as its size is not passed.
    auto put16 = [&](SInt16 v) { std::memcpy(info, &v, sizeof v); };
    auto put32 = [&](UInt32 v) { std::memcpy(info, &v, sizeof v); };
    switch (selector) {
        case kVYSIName: {
            auto* s = static_cast<unsigned char*>(info);
            s[0] = static_cast<unsigned char>(d->name.size());
            std::memcpy(s + 1, d->name.data(), d->name.size());
            return kErrNone;
        }
        case kVYSIAsync: put16(1); return kErrNone;
        case kVYSIContinuous: put16(d->continuous); return kErrNone;
        case kVYSIRecordToFile: put16(d->recordToFile); return kErrNone;
        case kVYSIInputSource: put16(d->source); return kErrNone;
        case kVYSIInputSourceNames: {
            std::vector<unsigned char> bytes;
            // A big-endian 16-bit count, then each name with its length byte: "Mic" and "Line"
            // give 0, 2, 3, 'M', 'i', 'c', 4, 'L' and so on.
            PutShort(bytes, static_cast<SInt16>(d->sources.size()));
            for (const Source& s : d->sources) {
                bytes.push_back(static_cast<unsigned char>(s.name.size()));
                bytes.insert(bytes.end(), s.name.begin(), s.name.end());
            }
            return WriteHandle(bytes.data(), bytes.size(), static_cast<Handle*>(info));
        }
        // `source` counts from 1, and its setter keeps it within the list.
        case kVYSIDeviceConnected: put16(d->sources[d->source - 1].connected ? 1 : 0); return kErrNone;
        case kVYSIPlayThru:
            if (!d->playsThrough) return kErrSIUnsupportedInfo;
            put16(d->playThru);
            return kErrNone;
        case kVYSILevelMeter: {
            // The level reads 0 while the meter is off. The stereo selector below gives the stored
            // levels whether it is on or not.
            SInt16 v[2] = {d->meterOn, d->meterOn ? std::max(d->levels[0], d->levels[1]) : SInt16(0)};
            std::memcpy(info, v, sizeof v);
            return kErrNone;
        }
        case kVYSIStereoLevelMeter:
            if (!d->stereoMeter) return kErrSIUnsupportedInfo;
            std::memcpy(info, d->levels, sizeof d->levels);
            return kErrNone;
        case kVYSIInputGain: put32(static_cast<UInt32>(d->gain)); return kErrNone;
        case kVYSIAutoGain: put16(d->autoGain); return kErrNone;
        case kVYSISampleRate: put32(d->rate); return kErrNone;
        case kVYSISampleRateAvailable: {
            auto* list = static_cast<VYSIRateList*>(info);
            // A count of 0 tells the caller that the handle holds the low and high ends of a range
            // and not a list.
            list->count = d->rateRange ? SInt16(0) : static_cast<SInt16>(d->rates.size());
            list->rates = nullptr;
            return WriteHandle(d->rates.data(), d->rates.size() * sizeof(UInt32), &list->rates);
        }
        case kVYSIPreferredRate: put32(d->preferredRate); return kErrNone;
        case kVYSIRateKnown: put16(d->rateKnown); return kErrNone;
        case kVYSISampleSize: put16(d->sampleSize); return kErrNone;
        case kVYSINumberChannels: put16(d->channels); return kErrNone;
        // 16-bit samples are always stored signed, so the `twos` setting shows only for 8-bit
        // ones.
        case kVYSITwosComplement: put16(d->sampleSize == 16 ? SInt16(1) : d->twos); return kErrNone;
        case kVYSICompressionType: put32(d->compression); return kErrNone;
        case kVYSICompressionAvailable: {
            auto* list = static_cast<VYSICompressionList*>(info);
            // 16-bit drivers offer the host's compressors (IMA 4:1 on buffers of whole 64-frame packets).
            std::vector<OSType> types{FourCC("NONE")};
            if (!d->eightBitOnly && d->compresses)
                for (OSType t : kCompressors)
                    if (t != FourCC("ima4") || d->bufferFrames % 64 == 0) types.push_back(t);
            types.insert(types.end(), d->listed.begin(), d->listed.end());
            list->count = static_cast<SInt16>(types.size());
            list->types = nullptr;
            return WriteHandle(types.data(), types.size() * sizeof(OSType), &list->types);
        }
        case kVYSIDeviceBufferInfo:
            // The bytes one device buffer delivers. For 1024 stereo frames at 16 bits that is 4096
            // uncompressed, 2048 with a byte a sample, and 1088 as IMA.
            put32(d->sampleSize == 16 && d->compression != FourCC("NONE")
                      ? CompressedBytes(d->compression, d->bufferFrames, static_cast<UInt32>(d->channels))
                      : d->bufferFrames * FrameBytes(*d));
            return kErrNone;
        default: return kErrSIUnsupportedInfo;
    }
}

VYStatus SPBSetDeviceInfo(SInt32 inRefNum, OSType selector, void* info) {
    auto d = ByRef(inRefNum);
    if (!d) return kErrSIBadDevice;
    // This selector carries no data, so it is answered before the null test on `info`.
    if (selector == kVYSIPrepareToRecord) return kErrNone;
    if (!info) return kErrParam;
    std::lock_guard lock(d->mutex);
    SInt16 v16;
    // The first two bytes are read for each selector that gets here, so `info` must hold at least
    // those. Four-byte values are read only by the cases that need them.
    std::memcpy(&v16, info, sizeof v16);
    UInt32 v32 = 0;
    auto read32 = [&] { std::memcpy(&v32, info, sizeof v32); };
    // Settings that would change the size or meaning of the recorded bytes are refused during a
    // recording. Gain, meters and sources may change at any time.
    const bool recording = d->recording.block != nullptr;
    switch (selector) {
        case kVYSIContinuous: d->continuous = v16 ? 1 : 0; return kErrNone;
        case kVYSIRecordToFile: d->recordToFile = v16 ? 1 : 0; return kErrNone;
        case kVYSIInputSource:
            if (v16 < 1 || static_cast<size_t>(v16) > d->sources.size()) return kErrParam;
            d->source = v16;
            return kErrNone;
        case kVYSIPlayThru: {
            if (!d->playsThrough) return kErrSIUnsupportedInfo;
            if (v16 < 0 || v16 > 7) return kErrParam;
            if (d->hardwarePlayThru) {
                const UInt32 on = v16 > 0 ? 1 : 0;
                // The device is told first, so a failure leaves the stored setting as it was. It
                // knows only on and off, while the level from 0 to 7 is kept here.
                if (VYStatus err = SonorelDeviceSetProperty(d->device, 0, true, kSonorelDevicePropertyPlayThru,
                                                            sizeof on, &on))
                    return err;
            }
            d->playThru = v16;
            return kErrNone;
        }
        case kVYSILevelMeter: d->meterOn = v16 ? 1 : 0; return kErrNone;
        case kVYSIInputGain: {
            read32();
            Fixed g = static_cast<Fixed>(v32);
            // 0x10000 leaves samples unchanged and 0 silences them.
            if (g < 0) return kErrParam;
            d->gain = g;
            return kErrNone;
        }
        case kVYSIAutoGain: d->autoGain = v16 ? 1 : 0; return kErrNone;
        case kVYSISampleRate:
            read32();
            if (recording) return kErrDeviceHog;
            if (!RateOffered(*d, v32)) return kErrParam;
            // Setting the current rate again changes nothing, so the input and encoder carry on
            // undisturbed.
            if (v32 != d->rate) {
                d->rate = v32;
                d->encoderStale = true;
                RemakeInput(*d, FromFixed(v32));
            }
            return kErrNone;
        case kVYSISampleSize:
            if (recording) return kErrDeviceHog;
            if (v16 != 8 && (v16 != 16 || d->eightBitOnly)) return kErrParam;
            d->sampleSize = v16;
            return kErrNone;
        case kVYSINumberChannels:
            if (recording) return kErrDeviceHog;
            if (v16 < 1 || v16 > 2) return kErrParam;
            // The encoder is built for a fixed number of channels, so a new count needs a new
            // encoder.
            if (v16 != d->channels) d->encoderStale = true;
            d->channels = v16;
            return kErrNone;
        case kVYSITwosComplement:
            if (recording) return kErrDeviceHog;
            d->twos = v16 ? 1 : 0;
            return kErrNone;
        case kVYSICompressionType: {
            read32();
            const bool offered = v32 == FourCC("NONE") ||
                                 (!d->eightBitOnly && d->compresses && std::find(std::begin(kCompressors), std::end(kCompressors), v32) !=
                                                          std::end(kCompressors) &&
                                  (v32 != FourCC("ima4") || d->bufferFrames % 64 == 0));
            if (!offered) return kErrParam;
            // Asking for the compression already in use is allowed during a recording, but a
            // different one would change the unit that `target` was rounded to.
            if (recording && v32 != d->compression) return kErrDeviceHog;
            d->compression = v32;
            d->encoderStale = true;
            return kErrNone;
        }
        default: return kErrSIUnsupportedInfo;
    }
}

VYStatus SPBRecord(SPBPtr block, Boolean asynchronous) {
    if (!block || !asynchronous || !block->bufferPtr) return kErrParam;
    auto d = ByRef(block->inRefNum);
    if (!d) return kErrSIBadDevice;
    {
        std::lock_guard lock(d->mutex);
        if (d->stopping) return kErrSIRecordingStopped;
        if (d->recording.block) return kErrDeviceHog;
        // Whole frames (whole packets of compressed sound).
        const UInt32 fb = UnitBytes(*d);
        // `count` is in bytes and comes first, then `milliseconds`, then the whole buffer. 100 ms
        // at 44100 Hz are 4410 frames, and as mono IMA (4410 + 63) / 64 = 69 packets of 34 bytes
        // make 2346.
        UInt32 target = block->count;
        if (target == 0 && block->milliseconds != 0) {
            UInt64 frames = static_cast<UInt64>(
                std::ceil(static_cast<Float64>(block->milliseconds) * FromFixed(d->rate) / 1000.0));
            const UInt64 units = (frames + UnitFrames(*d) - 1) / UnitFrames(*d);
            target = static_cast<UInt32>(std::min<UInt64>(units * fb, block->bufferLength));
        }
        if (target == 0 || target > block->bufferLength) target = block->bufferLength;
        // Rounds down to whole units, so 1001 bytes of 4-byte frames become 1000. A buffer too
        // small for one unit ends at 0 and is refused.
        target -= target % fb;
        if (target == 0) return kErrParam;
        // Stays 1 while the recording runs, so a client can poll it. A full buffer sets kErrNone
        // and a stop sets kErrSIRecordingStopped.
        block->error = 1;
        d->recording = Recording{block, block->inRefNum, target, 0};
        d->paused = false;
        // A recording after a stop starts the compressor afresh (one that a completion chains goes on).
        if (d->recordingEnded) d->encoderStale = true;
        d->recordingEnded = false;
        // Still under the settings mutex, as StartIO requires. The new thread locks the same mutex
        // first, so it begins only after the recording is in place.
        StartIO(*d);
    }
    return kErrNone;
}

VYStatus SPBStopRecording(SInt32 inRefNum) {
    auto d = ByRef(inRefNum);
    if (!d) return kErrSIBadDevice;
    SPBPtr block = nullptr;
    {
        std::lock_guard lock(d->mutex);
        if (d->stopping) return kErrNone;  // a routine of the recording being stopped
        // A reference cannot stop a recording that another reference to the same driver started.
        if (d->recording.block && d->recording.refNum != inRefNum) return kErrNone;
        block = d->recording.block;
        // The client learns from `count` how many bytes of its buffer were filled.
        if (block) block->count = d->recording.written;
        d->recording = Recording{};
        d->stopping = true;
        d->recordingEnded = true;  // no routine may start another recording until this returns
    }
    // Wait for a buffer being handed out, unless this is one of its routines.
    if (d->renderThread.load() != std::this_thread::get_id()) {
        // The lock is only a barrier. The recording is already cleared, so once this is acquired
        // no render pass can still be writing to the block.
        std::lock_guard render(d->renderMutex);
    }
    if (block) {
        block->error = kErrSIRecordingStopped;
        // Runs with no mutex held, so it may query the driver. `stopping` is still set, so a
        // recording it tries to start is refused.
        if (block->completionRoutine) block->completionRoutine(block);
    }
    // The settings mutex has to be free here, because StopIO locks it and then waits for a thread
    // that needs it too.
    StopIO(*d);
    std::lock_guard lock(d->mutex);
    d->stopping = false;
    return kErrNone;
}

VYStatus SPBPauseRecording(SInt32 inRefNum) {
    auto d = ByRef(inRefNum);
    if (!d) return kErrSIBadDevice;
    std::lock_guard lock(d->mutex);
    // The device keeps running and the meters keep moving, but Deliver drops the sound, so
    // `written` stands still. The flag belongs to the driver and not the reference, and a new
    // recording clears it.
    d->paused = true;
    return kErrNone;
}

VYStatus SPBResumeRecording(SInt32 inRefNum) {
    auto d = ByRef(inRefNum);
    if (!d) return kErrSIBadDevice;
    std::lock_guard lock(d->mutex);
    d->paused = false;
    return kErrNone;
}

VYStatus SPBGetRecordingStatus(SInt32 inRefNum, SInt16* recordingStatus, SInt16* meterLevel,
                               UInt32* totalSamplesToRecord, UInt32* numberOfSamplesRecorded,
                               UInt32* totalMsecsToRecord, UInt32* numberOfMsecsRecorded) {
    auto d = ByRef(inRefNum);
    if (!d) return kErrSIBadDevice;
    std::lock_guard lock(d->mutex);
    const Recording& r = d->recording;
    // A recording started through another reference shows as idle here, with zero totals.
    const bool on = r.block != nullptr && r.refNum == inRefNum;
    const Float64 rate = FromFixed(d->rate);
    auto ms = [&](UInt32 bytes) { return static_cast<UInt32>(std::llround(RecordedFrames(*d, bytes) * 1000.0 / rate)); };
    // 1 while recording, -1 while paused and 0 when idle.
    if (recordingStatus) *recordingStatus = on ? (d->paused ? SInt16(-1) : SInt16(1)) : SInt16(0);
    if (meterLevel) *meterLevel = std::max(d->levels[0], d->levels[1]);
    // The two sample totals are given in bytes, the unit `target` and `written` are kept in. Only
    // the millisecond values are converted through RecordedFrames.
    if (totalSamplesToRecord) *totalSamplesToRecord = on ? r.target : 0;
    if (numberOfSamplesRecorded) *numberOfSamplesRecorded = on ? r.written : 0;
    if (totalMsecsToRecord) *totalMsecsToRecord = on ? ms(r.target) : 0;
    if (numberOfMsecsRecorded) *numberOfMsecsRecorded = on ? ms(r.written) : 0;
    return kErrNone;
}
