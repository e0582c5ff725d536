// The Sound Manager kind of audio capture context: input only, over a sound input driver (device IDs below
// 10). The driver records continuously into its own buffers; each filled buffer comes to the interrupt
// routine, which copies it, stamps it with a time estimated from the host clock, converts it to the client
// input format and writes the result into the capture ring.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "SeqGrab/audio/context/sg_audio_context_internal.h"
#include "host/audio/audio_device.h"
#include "host/sound/audio_converter.h"
#include "host/sound/audio_format_info.h"
#include "host/sound/sound_input.h"

namespace sgaudio {

namespace {

// Opens a sound input driver, works out the device and client formats from its settings, and moves
// recorded audio into a ring of sequence-numbered nodes. The State passed to nearly every routine
// holds the driver, formats, converter, ring and stamp generator. SoundMgrNewState comes first,
// SoundMgrInitializeInput builds the converter and buffers, and SoundMgrStartDevice then starts
// recording. From there the driver calls Interrupt and Completion, which run Convert under
// interruptMutex, and the converter pulls its input through ConverterInput. The property routines
// read or change driver settings, and refuse format or source changes once the input is
// initialized.
std::atomic<UInt64 (*)()> gClock{nullptr};

UInt64 Now() {
    // The pointer is loaded once, so the null test and the call see the same clock even if another
    // thread replaces it in between.
    auto clock = gClock.load();
    return clock ? clock() : AudioGetCurrentHostTime();
}

// The host's canonical client format: native float, packed, one channel a buffer.
AudioStreamBasicDescription Canonical(Float64 rate, UInt32 channels) {
    AudioStreamBasicDescription f{};
    f.mSampleRate = rate;
    f.mFormatID = FourCC("lpcm");
    f.mFormatFlags = kSonorelFormatFlagsNativeEndian | kSonorelFormatFlagIsFloat |
                     kSonorelFormatFlagIsPacked | kSonorelFormatFlagIsNonInterleaved;
    // Packet and frame sizes stay at 4 bytes whatever the channel count, because each channel has
    // its own buffer. Convert relies on this when it sizes one channel's buffer as frames times
    // mBytesPerFrame.
    f.mBytesPerPacket = 4;
    f.mFramesPerPacket = 1;
    f.mBytesPerFrame = 4;
    f.mChannelsPerFrame = channels;
    f.mBitsPerChannel = 32;
    return f;
}

AudioStreamBasicDescription DriverFormat(Float64 rate, UInt32 channels, UInt32 bits) {
    AudioStreamBasicDescription f{};
    f.mSampleRate = rate;
    f.mFormatID = FourCC("lpcm");
    // Signed integer samples match the two's complement setting that ReadConfiguration asks of the
    // driver.
    f.mFormatFlags =
        kSonorelFormatFlagIsSignedInteger | kSonorelFormatFlagIsBigEndian | kSonorelFormatFlagIsPacked;
    f.mChannelsPerFrame = channels;
    f.mBitsPerChannel = bits;
    f.mFramesPerPacket = 1;
    // Bits are rounded up to whole bytes and, unlike the client format, a frame holds all the
    // channels: 2 channels of 12 bits give 2 * 2 = 4 bytes.
    f.mBytesPerFrame = channels * ((bits + 7) / 8);
    f.mBytesPerPacket = f.mBytesPerFrame;
    FillOutBasicDescriptionFieldsCompletely(&f, nullptr, 0);
    return f;
}

// The driver's rate now: 'dfrt' written into 'srat' when the driver has one, else 'srat'.
VYStatus ReadRate(State* s, UInt32* rate) {
    UInt32 r = 0;
    // Rates are unsigned 16.16 fixed point: 44100 Hz is 44100 * 65536 = 2890137600, which would
    // not fit a signed 32-bit value. A preferred rate of 0 counts as none.
    if (SPBGetDeviceInfo(s->driver, kVYSIPreferredRate, &r) == kErrNone && r != 0) {
        SPBSetDeviceInfo(s->driver, kVYSISampleRate, &r);
        *rate = r;
        return kErrNone;
    }
    return SPBGetDeviceInfo(s->driver, kVYSISampleRate, rate);
}

VYStatus ReadConfiguration(State* s) {
    // Compression is turned off before anything is read, because DriverFormat describes plain
    // linear samples. A driver that refuses fails the whole read.
    OSType none = FourCC("NONE");
    if (VYStatus err = SPBSetDeviceInfo(s->driver, kVYSICompressionType, &none)) return err;
    SInt16 twos = 1;
    SPBSetDeviceInfo(s->driver, kVYSITwosComplement, &twos);
    SInt16 channels = 0, bits = 0;
    if (VYStatus err = SPBGetDeviceInfo(s->driver, kVYSINumberChannels, &channels)) return err;
    if (VYStatus err = SPBGetDeviceInfo(s->driver, kVYSISampleSize, &bits)) return err;
    if (channels <= 0 || bits <= 0) return kVYSGErrBadFormat;
    UInt32 rate = 0;
    if (VYStatus err = ReadRate(s, &rate)) return err;
    if (rate == 0) return kVYSGErrBadFormat;
    s->deviceInputFormat =
        DriverFormat(rate / 65536.0, static_cast<UInt32>(channels), static_cast<UInt32>(bits));
    // A client rate already set survives each new read, while the channel count is taken from the
    // driver every time. With no rate set, the client runs at the device rate and no rate
    // conversion is needed.
    const Float64 clientRate = s->clientInputFormat.mSampleRate > 0 ? s->clientInputFormat.mSampleRate
                                                                    : s->deviceInputFormat.mSampleRate;
    s->clientInputFormat = Canonical(clientRate, s->deviceInputFormat.mChannelsPerFrame);
    // The map restarts as the identity, so two device channels give {0, 1}.
    s->mapInUse.clear();
    for (UInt32 c = 0; c < s->deviceInputFormat.mChannelsPerFrame; ++c)
        s->mapInUse.push_back(static_cast<SInt32>(c));
    SInt32 bytes = 0;
    if (VYStatus err = SPBGetDeviceInfo(s->driver, kVYSIDeviceBufferInfo, &bytes)) return err;
    // A buffer size that is not a whole number of frames: the remainder is never a frame.
    UInt32 frames = bytes > 0 ? static_cast<UInt32>(bytes) / s->deviceInputFormat.mBytesPerFrame : 0;
    if (frames == 0) return kVYSGErrBadFormat;
    // inputFrames counts client frames, rounded up so that a converted device buffer fits. A
    // 4096-byte buffer of 16-bit mono is 2048 frames; from 44100 to 48000 Hz that is 2229.1, hence
    // 2230.
    if (s->clientInputFormat.mSampleRate != s->deviceInputFormat.mSampleRate)
        frames = static_cast<UInt32>(
            std::ceil(s->clientInputFormat.mSampleRate * frames / s->deviceInputFormat.mSampleRate));
    s->inputFrames = frames;
    return kErrNone;
}

VYStatus ConverterInput(SonorelConverterRef, UInt32* packets, AudioBufferList* data,
                        SonorelStreamPacketDescription**, void* user) {
    auto* s = static_cast<State*>(user);
    // No packets together with kErrNone tells the converter that the input has ended, so it gives
    // out what it still holds.
    if (s->flush) {
        *packets = 0;
        data->mBuffers[0].mData = nullptr;
        data->mBuffers[0].mDataByteSize = 0;
        return kErrNone;
    }
    const UInt32 frameBytes = s->deviceInputFormat.mBytesPerFrame;
    const UInt32 left = (s->availableBytes - s->consumedBytes) / frameBytes;
    // Running dry in the middle of a recording is not the end of the stream. The separate error
    // keeps the converter ready for the next buffer, and Convert accepts it as a normal result.
    if (left == 0) {
        *packets = 0;
        return kErrNoInputYet;
    }
    const UInt32 n = std::min(*packets, left);
    data->mNumberBuffers = 1;
    data->mBuffers[0].mNumberChannels = s->deviceInputFormat.mChannelsPerFrame;
    // The converter reads straight from copyBuffer, so those bytes must stay put until the fill
    // call returns. Interrupt overwrites them only under the mutex that also covers Convert.
    data->mBuffers[0].mData = s->copyBuffer.data() + s->consumedBytes;
    data->mBuffers[0].mDataByteSize = n * frameBytes;
    // consumedBytes is the read position shared with Convert, whose loop ends once it reaches
    // availableBytes.
    s->consumedBytes += n * frameBytes;
    *packets = n;
    // Each group of frames handed over is reported to the stamp generator, from which Convert
    // later draws the output times.
    AudioPushTimeStampGeneratorAddInputTime(s->stamps, n, &s->currentStamp);
    return kErrNone;
}

// Steps 5 to 7 of a buffer's arrival: convert what is in the copy buffer (or drain the converter) into the
// ring, then tell the clients.
void Convert(State* s) {
    // Callers hold interruptMutex, which keeps the converter, the copy buffer and the flush flag
    // steady for the whole run. With no ring or no converter there is nowhere to put frames, so a
    // pending flush is simply dropped.
    Ring* ring = s->ring.load();
    if (!ring || !s->converter) {
        s->flush = false;
        return;
    }
    const UInt32 deviceFrame = s->deviceInputFormat.mBytesPerFrame;
    const UInt32 clientFrame = s->clientInputFormat.mBytesPerFrame;
    UInt32 produced = 0;
    bool callClients = true;
    AudioBufferList* list = ring->List();
    for (;;) {
        // A flush asks for a full node on each pass, since the amount left inside the converter is
        // not known here. The loop then runs until a pass yields no frames.
        UInt32 wanted = ring->framesPerNode;
        if (!s->flush) {
            if (s->consumedBytes >= s->availableBytes) break;
            const UInt32 remaining = s->availableBytes - s->consumedBytes;
            if (!s->rateConversion) {
                // Without rate conversion input and output frames match one to one, so the request
                // is exactly the whole frames left.
                wanted = remaining / deviceFrame;
            } else {
                // The output the converter makes of the remaining input.
                const Float64 out =
                    std::ceil(static_cast<Float64>(remaining / deviceFrame) *
                              s->clientInputFormat.mSampleRate / s->deviceInputFormat.mSampleRate);
                // The cap of 1e9 frames keeps the product within 32 bits: times 4 bytes it is 4e9,
                // below 4294967295.
                const UInt32 bytes = static_cast<UInt32>(std::min(out, 1e9)) * clientFrame;
                wanted = std::max<UInt32>(1, bytes / clientFrame);
            }
            if (wanted == 0) break;
            // A request never exceeds one node; what does not fit is taken by the next passes.
            wanted = std::min(wanted, ring->framesPerNode);
        }
        UInt32 index = ring->writeNode.load(std::memory_order_relaxed);
        RingNode* node = &ring->nodes[index];
        UInt32 count = node->frameCount.load(std::memory_order_relaxed);
        // A node that is begun takes its time from its first frames and is published with a new sequence
        // number once they are in; later steps only add frames (readers load the count with acquire).
        const bool fresh = ring->framesPerNode - count < wanted || s->sequence.load() == 0;
        // The very first node is used where writeNode already points. Later ones move on to the
        // next node, leaving the one last published as it is.
        if (fresh && s->sequence.load() != 0) {
            index = node->next;
            node = &ring->nodes[index];
        }
        if (fresh) {
            count = 0;
            node->frameCount.store(0, std::memory_order_relaxed);
        }
        // The list is aimed directly into the ring behind the frames already there, so the
        // converter writes in place. It is set again on each pass because the position moves and
        // the fill call may change the byte sizes.
        for (UInt32 c = 0; c < list->mNumberBuffers; ++c) {
            list->mBuffers[c].mNumberChannels = 1;
            list->mBuffers[c].mData = ring->Channel(c) + node->frameOffset + count;
            list->mBuffers[c].mDataByteSize = wanted * clientFrame;
        }
        UInt32 frames = wanted;
        const VYStatus err =
            AudioConverterFillComplexBuffer(s->converter, ConverterInput, s, &frames, list, nullptr);
        // kErrNoInputYet may come along with usable frames, so it is let through. Any other error
        // ends the run and the clients are not called.
        if (err != kErrNone && err != kErrNoInputYet) {
            callClients = false;
            break;
        }
        if (frames == 0) break;
        produced = frames;
        // A time is drawn on every pass that gave frames, though only a fresh node keeps it, so
        // the generator hears of all output just as ConverterInput reports all input.
        AudioTimeStamp t{};
        AudioPushTimeStampGeneratorGenerateOutputTime(s->stamps, frames, s->clientInputFormat.mSampleRate,
                                                      &t);
        if (fresh) {
            node->time = t;
            node->frameCount.store(frames, std::memory_order_relaxed);
            // The order matters: time and count go in first, then the number into the slot not in
            // use, and the release store of selector makes it current. writeNode moves last, so a
            // reader that acquires it finds a finished node.
            const UInt64 seq = s->sequence.fetch_add(1) + 1;
            const UInt32 other = node->selector.load(std::memory_order_relaxed) ^ 1u;
            node->slot[other].store(seq, std::memory_order_relaxed);
            node->selector.store(other, std::memory_order_release);
            ring->writeNode.store(index, std::memory_order_release);
        } else {
            node->frameCount.store(count + frames, std::memory_order_release);
        }
        if (s->flush && err == kErrNoInputYet) break;
    }
    if (callClients) {
        const UInt32 index = ring->writeNode.load(std::memory_order_relaxed);
        RingNode& node = ring->nodes[index];
        VYThread thread = s->clientThread.load();
        // With a client thread set, the procs run only if signalling it succeeded; without one
        // they run directly. They run on the driver's thread of control with interruptMutex held,
        // so a proc must not call anything that takes that mutex.
        if (!thread || VYThreadSignal(thread) == kErrNone)
            if (InputProcs* procs = s->inputProcs.load()) {
                const UInt64 seq = node.Sequence();
                for (const InputProcs::Entry& e : procs->entries)
                    e.proc(e.instance, e.refCon, static_cast<UInt32>(seq >> 32), static_cast<UInt32>(seq),
                           &node.time, produced, list);
            }
    }
    s->flush = false;
}

void Interrupt(SPBPtr block, Ptr data, SInt16, SInt32 bytes) {
    auto* s = reinterpret_cast<State*>(block->userLong);
    std::lock_guard<std::mutex> hold(s->interruptMutex);
    // A buffer that arrives once recording has been cleared is dropped whole.
    if (!s->recording.load()) return;
    // A null data pointer marks the end of the recording: the flag goes down here and the
    // converter is drained below.
    s->recording.store(data != nullptr);
    s->consumedBytes = 0;
    const UInt32 frameBytes = s->deviceInputFormat.mBytesPerFrame;
    if (data && bytes > 0) {
        const UInt32 frames = static_cast<UInt32>(bytes) / frameBytes;
        // Only whole frames are copied, and no more than copyBuffer holds: 4099 bytes at 4 bytes a
        // frame are 1024 frames, or 4096 bytes.
        const size_t copy = std::min<size_t>(static_cast<size_t>(frames) * frameBytes, s->copyBuffer.size());
        std::memcpy(s->copyBuffer.data(), data, copy);
        s->availableBytes = static_cast<UInt32>(copy);
        const UInt32 got = static_cast<UInt32>(copy / frameBytes);
        const Float64 rate = s->deviceInputFormat.mSampleRate;
        const UInt64 now = Now();
        // A clock that went back (or stood still) gives no measure: the estimate stays as it is.
        const Float64 elapsed = now > s->recordStart ? static_cast<Float64>(now - s->recordStart) : 0.0;
        // The ratio compares the time passed since the start with the time the samples so far
        // should have taken, this buffer included.
        auto ratio = [&] { return elapsed > 0 ? elapsed / ((got + s->sampleCount) / rate * 1e9) : 1.0; };
        Float64 r = ratio();
        // Within 5 percent the ratio is kept as the rate scalar. Beyond that the sample count is
        // set anew from the clock: at 44100 Hz, a first buffer of 2048 frames with elapsed at 1e9
        // gives about 21.5, so sampleCount becomes 44100 - 2048 = 42052 and the ratio 1.
        if (r > 1.05 || r < 0.95) {
            s->sampleCount = elapsed * rate / 1e9 - got;
            r = ratio();
        }
        s->currentStamp = AudioTimeStamp{};
        // The stamp belongs to the buffer's first frame, so sampleCount is taken before this
        // buffer is added, and the host time is moved back by the buffer's length: 2048 frames at
        // 44100 Hz are about 46.4 ms.
        s->currentStamp.mSampleTime = s->sampleCount;
        s->currentStamp.mRateScalar = r;
        s->currentStamp.mFlags = 7;
        s->currentStamp.mHostTime = now - AudioConvertNanosToHostTime(static_cast<UInt64>(got / rate * 1e9));
        s->sampleCount += got;
        Convert(s);
        return;
    }
    // An empty or missing buffer leaves nothing to convert, so this run only drains what the
    // converter still holds.
    s->availableBytes = 0;
    s->flush = true;
    Convert(s);
}

// The driver ends a recording when its buffer is full, and the context records on: a completion that is
// not a stop's records again at once (the driver carries on with the same device buffer, nothing lost).
void Completion(SPBPtr block) {
    auto* s = reinterpret_cast<State*>(block->userLong);
    // The error must be read before the next line clears it, as it is what tells a stop from a
    // full buffer. The block is then made ready for reuse with its full length.
    const bool stopped = block->error != kErrNone;
    block->error = kErrNone;
    block->count = block->bufferLength;
    if (!stopped && s->recording.load()) {
        // Recording restarts before interruptMutex is taken. Interrupt locks the same
        // non-recursive mutex, so holding it across this call could deadlock.
        if (SPBRecord(block, true) == kErrNone) return;
    }
    std::lock_guard<std::mutex> hold(s->interruptMutex);
    // Reached after a stop, or when recording again failed. If recording is already cleared, for
    // instance by a null buffer in Interrupt, no second drain is made.
    if (!s->recording.load()) return;
    s->availableBytes = 0;
    s->consumedBytes = 0;
    s->flush = true;
    Convert(s);
}

}  // namespace

}  // namespace sgaudio

void VYSGSoundMgrContextSetClockForTesting(UInt64 (*clock)()) {
    // Passing null goes back to the host clock.
    sgaudio::gClock.store(clock);
}

namespace sgaudio {
VYStatus SoundMgrNewState(State* s, bool isInput, BKDictionaryRef attributes) {
    if (!isInput) return kVYSGErrDeviceCannotDoIt;
    s->kind = FourCC("soun");
    BKTypeRef name = VYSGAudioAttributeGetValue(attributes, kVYSGAttrKeyName);
    Str255 pascal{};
    if (!name || BKGetTypeID(name) != kBKStringTypeID) return kVYSGErrNameNotConverted;
    {
        auto str = static_cast<BKStringRef>(name);
        BKIndex used = 0;
        const BKIndex length = BKStringGetLength(str);
        // The name becomes a Pascal string, with the bytes from index 1 and the length at index 0.
        // If fewer characters convert than the name has, because one has no equivalent or 255
        // bytes are not enough, the call fails rather than open a driver by a shortened name.
        const BKIndex converted = BKStringGetBytes(str, BKRange{0, length}, kBKStringEncodingOrvaneRoman, 0,
                                                   false, pascal + 1, 255, &used);
        if (converted != length) return kVYSGErrNameNotConverted;
        pascal[0] = static_cast<UInt8>(used);
    }
    if (VYStatus err = SPBOpenDevice(pascal, 1, &s->driver)) return err;
    // Set before the configuration is read, so that SoundMgrDestroy closes the driver even when
    // that read fails.
    s->driverOpen = true;
    s->inputEnabled = true;
    return ReadConfiguration(s);
}

VYStatus SoundMgrEnableDirection(State* s, bool isInput) {
    if (!isInput) return kVYSGErrDeviceCannotDoIt;
    s->inputEnabled = true;
    return ReadConfiguration(s);
}

VYStatus SoundMgrInitializeInput(State* s) {
    if (!s->inputEnabled) return kVYSGErrDeviceCannotDoIt;
    if (s->inputInitialized.load()) return kErrNone;  // the device side is built once for every grabber
    // The settings are read afresh, since the driver may have changed after the state was made;
    // ring, converter and buffers are all sized from this result.
    if (VYStatus err = ReadConfiguration(s)) return err;
    std::unique_ptr<Ring> ring =
        NewRing(s->clientInputFormat.mChannelsPerFrame, s->clientInputFormat.mSampleRate, s->inputFrames);
    if (!ring) return kErrMemFull;
    // The driver is asked before the interrupt mutex is taken (its routines run under that mutex).
    SInt16 cont = 1;
    SPBSetDeviceInfo(s->driver, kVYSIContinuous, &cont);
    SInt32 bytes = 0;
    if (VYStatus err = SPBGetDeviceInfo(s->driver, kVYSIDeviceBufferInfo, &bytes)) return err;
    if (bytes <= 0) return kVYSGErrBadFormat;
    std::lock_guard<std::mutex> hold(s->interruptMutex);
    // The new ring replaces the old one under the mutex, so Convert, which loads the pointer under
    // the same lock, cannot be writing into the one being deleted.
    delete s->ring.exchange(ring.release());
    s->rateConversion = s->clientInputFormat.mSampleRate != s->deviceInputFormat.mSampleRate;
    AudioConverterDispose(s->converter);
    s->converter = nullptr;
    if (VYStatus err = AudioConverterNew(&s->deviceInputFormat, &s->clientInputFormat, &s->converter))
        return err;
    // The driver fills recordBuffer, and Interrupt copies from there into copyBuffer. The block
    // keeps a raw pointer to recordBuffer, so that vector must not be resized while a recording
    // runs.
    s->copyBuffer.assign(static_cast<size_t>(bytes), 0);
    s->recordBuffer.assign(static_cast<size_t>(bytes), 0);
    s->block = SPB{};
    s->block.inRefNum = s->driver;
    s->block.count = static_cast<UInt32>(bytes);
    s->block.bufferLength = static_cast<UInt32>(bytes);
    s->block.bufferPtr = reinterpret_cast<Ptr>(s->recordBuffer.data());
    s->block.completionRoutine = Completion;
    s->block.interruptRoutine = Interrupt;
    // The block carries the State back to Interrupt and Completion, which have no other way to
    // find it.
    s->block.userLong = reinterpret_cast<intptr_t>(s);
    s->sampleCount = 0;
    s->currentStamp = AudioTimeStamp{};
    s->currentStamp.mFlags = 7;
    s->availableBytes = s->consumedBytes = 0;
    // Sequence 0 means that nothing is published yet. Each client's read position goes back with
    // it, as old positions refer to the replaced ring.
    s->sequence.store(0);
    for (Client* c = s->inputClients; c; c = c->next) {
        c->readNode = 0;
        c->framesRead = 0;
        c->expectedSequence = 0;
    }
    if (!s->stamps) {
        s->stamps = AudioPushTimeStampGeneratorCreate();
        if (!s->stamps) return kErrMemFull;
    } else {
        AudioPushTimeStampGeneratorReset(s->stamps);
    }
    AudioPushTimeStampGeneratorSetStartOutputAtZero(s->stamps, false);
    // Set last, so an earlier return leaves the input uninitialized and a later call builds it
    // again.
    s->inputInitialized.store(true);
    return kErrNone;
}

UInt64 SoundMgrHostTime() {
    return Now();
}

VYStatus SoundMgrStartDevice(State* s, UInt64* hostTime) {
    {
        std::lock_guard<std::mutex> hold(s->interruptMutex);
        // The start time and the recording flag are set before the driver starts, because
        // Interrupt measures from the one and drops buffers while the other is false. The lock is
        // released before SPBRecord, whose routines take it.
        s->recordStart = Now();
        s->running = true;
        s->recording.store(true);
    }
    if (VYStatus err = SPBRecord(&s->block, true)) {
        s->running = false;
        s->recording.store(false);
        return err;
    }
    *hostTime = s->recordStart;
    NotifyListeners(s, FourCC("used"), 1);
    return kErrNone;
}

VYStatus SoundMgrStopDevice(State* s, UInt64* hostTime) {
    // Not under the interrupt mutex: the driver's last completion takes it to drain the converter.
    const VYStatus err = SPBStopRecording(s->driver);
    if (err) return err;
    {
        std::lock_guard<std::mutex> hold(s->interruptMutex);
        // Cleared only after the driver has stopped; Completion returns without draining once the
        // flag is false, and the last frames would be lost.
        s->recording.store(false);
    }
    *hostTime = Now();
    s->running = false;
    NotifyListeners(s, FourCC("used"), 1);
    return kErrNone;
}

void SoundMgrUninitializeInput(State* s) {
    std::lock_guard<std::mutex> hold(s->interruptMutex);
    s->inputInitialized.store(false);
    s->sequence.store(0);
    AudioConverterDispose(s->converter);
    // The null makes Convert return early, and lets a later initialize or destroy dispose of the
    // field again without touching the old converter.
    s->converter = nullptr;
    s->copyBuffer.clear();
    s->copyBuffer.shrink_to_fit();
}

void SoundMgrDestroy(State* s) {
    // The driver is stopped first because its routines use the stamp generator and the converter,
    // both disposed of below.
    if (s->running) {
        SPBStopRecording(s->driver);
        s->running = false;
    }
    AudioPushTimeStampGeneratorDispose(s->stamps);
    s->stamps = nullptr;
    AudioConverterDispose(s->converter);
    s->converter = nullptr;
    if (s->driverOpen) SPBCloseDevice(s->driver);
    s->driverOpen = false;
}

VYStatus SoundMgrGetProperty(const Caller& caller, UInt32 id, UInt32* type, std::vector<unsigned char>* value,
                             BKTypeRef*, bool wantValue) {
    State* s = caller.state;
    auto put = [&](UInt32 t, const void* p, size_t n) {
        *type = t;
        // When only the size is wanted, the vector gets the right length but not the content.
        if (wantValue)
            value->assign(static_cast<const unsigned char*>(p), static_cast<const unsigned char*>(p) + n);
        else
            value->resize(n);
        return kErrNone;
    };
    switch (id) {
        case FourCC("mgan"): {
            if (!caller.input) return kVYSGErrNeedsInputClient;
            UInt32 gain = 0;
            if (SPBGetDeviceInfo(s->driver, kVYSIInputGain, &gain) != kErrNone)
                return kVYSGErrNeedsInputClient;
            // The driver's 16.16 gain from 0 to 1 is shown as -0.5 to 0.5: 32768 gives 0.0 and
            // 65536 gives 0.5.
            const Float32 v = static_cast<Float32>(gain / 65536.0 - 0.5);
            return put(FourCC("sing"), &v, sizeof v);
        }
        case FourCC("cgan"):
        case FourCC("gsdb"):
            return kVYSGErrPropertyNotSupported;
        case FourCC("dfrt"): {
            UInt32 r = 0;
            if (VYStatus err = SPBGetDeviceInfo(s->driver, kVYSIPreferredRate, &r)) return err;
            return put(FourCC("ufix"), &r, sizeof r);
        }
        case FourCC("pfrm"): {
            // Before initialization the rate may still move with the driver, so it is read again.
            // Afterwards the converter is built on deviceInputFormat, which must stay as it is.
            if (!s->inputInitialized.load()) {
                UInt32 r = 0;
                if (ReadRate(s, &r) == kErrNone && r) s->deviceInputFormat.mSampleRate = r / 65536.0;
            }
            AudioStreamBasicDescription f = s->deviceInputFormat;
            // The answer has the driver's sample layout but the client's rate.
            f.mSampleRate = s->clientInputFormat.mSampleRate;
            return put(FourCC("asbd"), &f, sizeof f);
        }
        case FourCC("#pfm"): {
            if (!caller.input) return kVYSGErrNeedsInputClient;
            VYSIRateList rates{};
            std::vector<AudioStreamBasicDescription> out;
            SInt16 channels = 0, bits = 0;
            SPBGetDeviceInfo(s->driver, kVYSINumberChannels, &channels);
            SPBGetDeviceInfo(s->driver, kVYSISampleSize, &bits);
            if (SPBGetDeviceInfo(s->driver, kVYSISampleRateAvailable, &rates) == kErrNone && rates.rates) {
                const size_t held = GetHandleSize(rates.rates) / sizeof(UInt32);
                // A count of 0 still yields up to two entries, and the handle's real size limits
                // both cases: a count of 5 with 12 bytes held gives 3 rates.
                const size_t n =
                    rates.count == 0 ? std::min<size_t>(2, held) : std::min<size_t>(rates.count, held);
                const auto* r = reinterpret_cast<const UInt32*>(*rates.rates);
                for (size_t i = 0; i < n; ++i)
                    out.push_back(DriverFormat(r[i] / 65536.0, static_cast<UInt32>(channels),
                                               static_cast<UInt32>(bits)));
                // The handle is released here, after the rates have been copied into formats of
                // their own.
                DisposeHandle(rates.rates);
            }
            return put(FourCC("abd#"), out.data(), out.size() * sizeof(AudioStreamBasicDescription));
        }
        default:
            return kVYDataObjectClassNotFound;
    }
}

VYStatus SoundMgrSetProperty(const Caller& caller, UInt32 id, const void* data, UInt32 size, UInt32*) {
    State* s = caller.state;
    switch (id) {
        case FourCC("mgan"): {
            UInt32 gain = 0;
            if (!data) {
                // Without data the current gain is read and written back unchanged.
                if (VYStatus err = SPBGetDeviceInfo(s->driver, kVYSIInputGain, &gain)) return err;
            } else {
                if (size < sizeof(Float32)) return kErrParam;
                Float32 v = 0;
                std::memcpy(&v, data, sizeof v);
                // The reverse of the reading side: 0.0 becomes 32768 and 0.25 becomes 49152.
                gain = static_cast<UInt32>((v + 0.5) * 65536.0);
            }
            return SPBSetDeviceInfo(s->driver, kVYSIInputGain, &gain);
        }
        case FourCC("cgan"):
        case FourCC("gsdb"):
            return kVYSGErrPropertyNotSupported;
        case FourCC("pfrm"): {
            if (s->inputInitialized.load()) return kVYSGErrNotAllowedNow;
            if (!caller.input) return kVYSGErrNeedsInputClient;
            if (!data || size < sizeof(AudioStreamBasicDescription)) return kErrParam;
            AudioStreamBasicDescription want{};
            std::memcpy(&want, data, sizeof want);
            UInt32 r = 0;
            if (ReadRate(s, &r) == kErrNone && r) s->deviceInputFormat.mSampleRate = r / 65536.0;
            // Asking for the rate and channel count already in place succeeds without telling the
            // listeners.
            if (s->clientInputFormat.mSampleRate == want.mSampleRate &&
                s->clientInputFormat.mChannelsPerFrame == want.mChannelsPerFrame)
                return kErrNone;
            s->clientInputFormat = Canonical(want.mSampleRate, want.mChannelsPerFrame);
            NotifyListeners(s, FourCC("pfrm"), 1);
            return kErrNone;
        }
        case FourCC("inpt"): {
            if (s->inputInitialized.load()) return kVYSGErrNotAllowedNow;
            if (!data || size < sizeof(OSType)) return kErrParam;
            OSType selection = 0;
            std::memcpy(&selection, data, sizeof selection);
            const SInt16 source = InputSelectionToSIInputSource(selection);
            SInt16 current = 0;
            SPBGetDeviceInfo(s->driver, kVYSIInputSource, &current);
            if (source == current) return kErrNone;
            if (VYStatus err = SPBSetDeviceInfo(s->driver, kVYSIInputSource, const_cast<SInt16*>(&source)))
                return err;
            // Another source can come with other driver settings, so formats, channel map and
            // frame count are read again before the listeners hear of the change.
            ReadConfiguration(s);
            NotifyListeners(s, FourCC("inpt"), 1);
            return kErrNone;
        }
        default:
            return kVYDataObjectClassNotFound;
    }
}

}  // namespace sgaudio
