// The host's sound manager: sound channels mixed into an audio device by an I/O procedure.
#include "host/sound/sound_manager.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "host/audio/audio_device.h"
#include "host/core/audio_format.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/generic_types.h"
#include "host/interfaces/sound_types.h"
#include "host/memory/memory.h"

namespace {

constexpr OSType kRaw = FourCC("raw ");
constexpr OSType kTwos = FourCC("twos");
constexpr OSType kSowt = FourCC("sowt");

// One sound waiting or playing, as the I/O procedure reads it.
struct PlayItem {
    const UInt8* data = nullptr;
    UInt32 frames = 0;
    UInt32 channels = 1;
    UInt32 bytesPerSample = 1;
    OSType format = kRaw;  // how a sample is read: 'raw ' offset-binary, 'twos' big-endian, 'sowt' little
    double rate = 0;       // frames a second before the multiplier
    bool callBack = false;
    SndCommand completion{};
};

struct Band {
    Fixed frequency;
};

}  // namespace

struct SndChannel {
    std::mutex lock;  // everything below but the callback thread's own fields
    AudioDeviceID device = 0;
    AudioDeviceIOProcID proc = nullptr;
    double deviceRate = 44100;
    UInt32 deviceChannels = 2;
    SndCallBackProcPtr callback = nullptr;
    SInt32 initFlags = 0;
    UInt32 volume = 0x01000100;
    Fixed multiplier = 0x10000;
    std::deque<PlayItem> waiting;
    PlayItem current;
    bool playing = false;
    double position = 0;  // frames of the current sound played
    UInt64 framesPlayed = 0;
    bool metering = false;
    UInt8 peaks[2] = {0, 0};
    UInt8 uuid[16] = {};
    SInt16 eqOn = 0;
    SInt16 toneOn = 0;
    UInt32 toneGains = 0;
    std::vector<Band> bands;

    // The callback thread: completions handed over by the I/O procedure, and a count of those done.
    std::mutex callLock;
    std::condition_variable callWake;
    std::condition_variable callDone;
    std::deque<SndCommand> calls;
    UInt64 callsPosted = 0;
    UInt64 callsFinished = 0;
    UInt64 generation = 0;  // raised by flush and quiet: completions of older sounds are dropped
    bool stopping = false;
    bool freeOnExit = false;  // disposed from its own callback: the callback thread frees it
    std::thread caller;
};

namespace {

float SampleAt(const PlayItem& it, UInt32 frame, UInt32 channel) {
    const UInt8* p = it.data + (static_cast<size_t>(frame) * it.channels + channel) * it.bytesPerSample;
    if (it.bytesPerSample == 1) {
        if (it.format == kRaw) return (static_cast<int>(p[0]) - 128) / 128.0f;
        return static_cast<SInt8>(p[0]) / 128.0f;
    }
    const auto v = static_cast<SInt16>(it.format == kSowt ? (p[0] | (p[1] << 8)) : ((p[0] << 8) | p[1]));
    return v / 32768.0f;
}

// The item for a scheduled header; false for one the channel cannot play.
bool ItemOf(const SndScheduledSoundHeader& s, PlayItem* out) {
    const SndSoundHeader& h = s.header;
    PlayItem it;
    it.data = reinterpret_cast<const UInt8*>(h.samplePtr);
    it.frames = h.numFrames;
    it.channels = h.numChannels;
    if (it.channels < 1 || it.channels > 2 || !it.data) return false;
    if (h.encode == kSndExtendedEncode) {
        if (h.sampleSize != 8 && h.sampleSize != 16) return false;
        it.format = h.sampleSize == 8 ? kRaw : kTwos;
    } else if (h.encode == kSndCompressedEncode) {
        if (h.format != kRaw && h.format != kTwos && h.format != kSowt) return false;
        if (h.sampleSize != 8 && h.sampleSize != 16) return false;
        it.format = h.format;
        if (h.sampleSize == 16 && it.format == kRaw) it.format = kTwos;
    } else {
        return false;
    }
    it.bytesPerSample = h.sampleSize / 8;
    if ((s.flags & kScheduledSoundExtended) && s.flags) {
        const auto& x = reinterpret_cast<const SndExtendedScheduledSoundHeader&>(s);
        if (x.bufferSize > 0) {
            const UInt32 fit = static_cast<UInt32>(x.bufferSize) / (it.channels * it.bytesPerSample);
            it.frames = std::min(it.frames, fit);
        }
    }
    it.rate = h.sampleRate / 65536.0 * std::exp2((60.0 - h.baseFrequency) / 12.0);
    it.callBack = (s.flags & kScheduledSoundCallBack) != 0;
    it.completion = SndCommand{kSndScheduledSoundCmd, s.callBackParam1, s.callBackParam2};
    *out = it;
    return it.rate > 0;
}

void CallerLoop(SndChannel* c) {
    std::unique_lock<std::mutex> l(c->callLock);
    for (;;) {
        c->callWake.wait(l, [c] { return c->stopping || !c->calls.empty(); });
        if (c->calls.empty()) {  // stopping, and nothing left to run
            const bool free = c->freeOnExit;
            l.unlock();
            if (free) delete c;
            return;
        }
        SndCommand cmd = c->calls.front();
        c->calls.pop_front();
        const bool run = !c->stopping;
        l.unlock();
        if (run && c->callback) c->callback(c, &cmd);
        l.lock();
        ++c->callsFinished;
        c->callDone.notify_all();
    }
}

// Hands a completion to the callback thread and waits (a second at most) until it has run, so
// a sound the callback queues plays on without a gap. Called without the channel's lock.
void RunCompletion(SndChannel* c, const SndCommand& cmd, UInt64 generation) {
    std::unique_lock<std::mutex> l(c->callLock);
    if (c->stopping || generation != c->generation) return;
    c->calls.push_back(cmd);
    const UInt64 mine = ++c->callsPosted;
    c->callWake.notify_one();
    c->callDone.wait_for(l, std::chrono::seconds(1),
                         [c, mine] { return c->stopping || c->callsFinished >= mine; });
}

OSStatus ChannelIO(AudioDeviceID, const AudioTimeStamp*, const AudioBufferList*, const AudioTimeStamp*,
                   AudioBufferList* out, const AudioTimeStamp*, void* refCon) {
    auto* c = static_cast<SndChannel*>(refCon);
    if (!out || out->mNumberBuffers < 1 || !out->mBuffers[0].mData) return noErr;
    auto* dst = static_cast<float*>(out->mBuffers[0].mData);
    const UInt32 channels = std::max<UInt32>(out->mBuffers[0].mNumberChannels, 1);
    const UInt32 frames = out->mBuffers[0].mDataByteSize / (channels * sizeof(float));
    UInt32 done = 0;
    float peak[2] = {0, 0};
    std::unique_lock<std::mutex> l(c->lock);
    while (done < frames) {
        if (!c->playing) {
            if (c->waiting.empty()) break;
            c->current = c->waiting.front();
            c->waiting.pop_front();
            c->playing = true;
            c->position = 0;
        }
        const PlayItem& it = c->current;
        const double step = it.rate * (c->multiplier / 65536.0) / c->deviceRate;
        const float left = static_cast<float>(c->volume & 0xFFFF) / 256.0f;
        const float right = static_cast<float>(c->volume >> 16) / 256.0f;
        const bool leftOnly = (c->initFlags & 3) == 2, rightOnly = (c->initFlags & 3) == 3;
        while (done < frames && c->position < it.frames) {
            const auto i = static_cast<UInt32>(c->position);
            const double frac = c->position - i;
            float s[2];
            for (UInt32 ch = 0; ch < 2; ++ch) {
                const UInt32 src = std::min(ch, it.channels - 1);
                float v = SampleAt(it, i, src);
                if (frac != 0 && i + 1 < it.frames)
                    v += static_cast<float>(frac) * (SampleAt(it, i + 1, src) - v);
                s[ch] = v;
            }
            float outL = s[0] * left, outR = s[1] * right;
            if (leftOnly) outR = 0;
            if (rightOnly) outL = 0;
            float* f = dst + static_cast<size_t>(done) * channels;
            if (channels == 1) {
                f[0] += it.channels == 1 ? outL : 0.5f * (outL + outR);
            } else {
                f[0] += outL;
                f[1] += outR;
            }
            peak[0] = std::max(peak[0], std::fabs(outL));
            peak[1] = std::max(peak[1], std::fabs(outR));
            ++done;
            ++c->framesPlayed;
            c->position = step == 1.0 ? c->position + 1 : c->position + step;
        }
        if (c->position >= it.frames) {
            c->playing = false;
            if (it.callBack) {
                const SndCommand cmd = it.completion;
                UInt64 generation = 0;
                {
                    std::lock_guard<std::mutex> g(c->callLock);
                    generation = c->generation;
                }
                l.unlock();
                RunCompletion(c, cmd, generation);
                l.lock();
            }
        }
    }
    if (c->metering)
        for (int i = 0; i < 2; ++i)
            c->peaks[i] = static_cast<UInt8>(std::min(255.0f, peak[i] * 255.0f));
    return noErr;
}

// Completions handed over and not yet begun are dropped, counted as finished; one that runs
// is not waited for. Called holding the channel's lock.
void ForgetCompletions(SndChannel* c) {
    std::lock_guard<std::mutex> l(c->callLock);
    ++c->generation;
    c->callsFinished += c->calls.size();
    c->calls.clear();
    c->callDone.notify_all();
}

AudioDeviceID DeviceOf(SInt16 synthesizer, ComponentInstance output) {
    if (synthesizer == -1 && output) return static_cast<AudioDeviceID>(GetComponentRefcon(output));
    AudioDeviceID device = 0;
    UInt32 size = sizeof device;
    if (AudioHardwareGetProperty(kAudioHardwarePropertyDefaultOutputDevice, &size, &device) != noErr)
        return 0;
    return device;
}

}  // namespace

OSErr VYSndNewChannel(SndChannelPtr* channel, SInt16 synthesizer, SInt32 init, SndCallBackProcPtr callback,
                      ComponentInstance output) {
    if (!channel) return kErrParam;
    *channel = nullptr;
    if (synthesizer != 5 && synthesizer != -1) return kErrParam;
    const AudioDeviceID device = DeviceOf(synthesizer, output);
    if (!device) return kErrParam;
    AudioStreamBasicDescription f{};
    UInt32 size = sizeof f;
    if (AudioDeviceGetProperty(device, 0, false, kAudioDevicePropertyStreamFormat, &size, &f) != noErr ||
        f.mSampleRate <= 0)
        return kErrParam;
    auto* c = new (std::nothrow) SndChannel;
    if (!c) return kErrMemFull;
    c->device = device;
    c->deviceRate = f.mSampleRate;
    c->deviceChannels = f.mChannelsPerFrame;
    c->callback = callback;
    c->initFlags = init;
    try {
        c->caller = std::thread(CallerLoop, c);
    } catch (...) {
        delete c;
        return kErrMemFull;
    }
    OSStatus err = AudioDeviceCreateIOProcID(device, ChannelIO, c, &c->proc);
    if (err == noErr) err = AudioDeviceStart(device, c->proc);
    if (err != noErr) {
        SndDisposeChannel(c, true);
        return kErrParam;
    }
    *channel = c;
    return noErr;
}

OSErr SndDoImmediate(SndChannelPtr c, const SndCommand* cmd) {
    if (!c || !cmd) return kErrParam;
    std::lock_guard<std::mutex> l(c->lock);
    switch (cmd->cmd) {
        case kSndQuietCmd:
            c->playing = false;
            ForgetCompletions(c);
            return noErr;
        case kSndFlushCmd:
            c->waiting.clear();
            ForgetCompletions(c);
            return noErr;
        case kSndReInitCmd:
            c->initFlags = static_cast<SInt32>(cmd->param2);
            return noErr;
        case kSndVolumeCmd:
            c->volume = static_cast<UInt32>(cmd->param2);
            return noErr;
        case kSndClockComponentCmd:
        case kSndLinkSoundComponentsCmd:
        case kSndSoundCmd:
            return noErr;
        case kSndGetClockComponentCmd:
            if (!cmd->param2) return kErrParam;
            *reinterpret_cast<ComponentInstance*>(cmd->param2) = nullptr;
            return noErr;
        case kSndScheduledSoundCmd: {
            if (!cmd->param2) return kErrParam;
            PlayItem it;
            if (!ItemOf(*reinterpret_cast<const SndScheduledSoundHeader*>(cmd->param2), &it))
                return kErrParam;
            c->waiting.push_back(it);
            return noErr;
        }
        case kSndRateMultiplierCmd:
            c->multiplier = static_cast<Fixed>(cmd->param2);
            return noErr;
        default:
            return kErrParam;
    }
}

OSErr SndDoCommand(SndChannelPtr c, const SndCommand* cmd, Boolean) {
    return SndDoImmediate(c, cmd);
}

OSErr SndGetInfo(SndChannelPtr c, OSType selector, void* info) {
    if (!c || !info) return kErrParam;
    std::lock_guard<std::mutex> l(c->lock);
    switch (selector) {
        case FourCC("olte"): {
            UInt32 latency = 0, safety = 0, size = sizeof latency;
            AudioDeviceGetProperty(c->device, 0, false, kAudioDevicePropertyLatency, &size, &latency);
            size = sizeof safety;
            AudioDeviceGetProperty(c->device, 0, false, kAudioDevicePropertySafetyOffset, &size, &safety);
            auto* t = static_cast<UInt8*>(info);
            const SInt64 value = SInt64{latency} + safety;
            std::memcpy(t, &value, 8);
            const auto scale = static_cast<SInt32>(std::lround(c->deviceRate));
            std::memcpy(t + 8, &scale, 4);
            return noErr;
        }
        case FourCC("lmac"): {
            auto* m = static_cast<LevelMeterInfo*>(info);
            m->numChannels = 2;
            m->leftMeter = c->peaks[0];
            m->rightMeter = c->peaks[1];
            return noErr;
        }
        case FourCC("eqlo"):
            *static_cast<SInt16*>(info) = c->eqOn;
            return noErr;
        case FourCC("eqtc"):
            *static_cast<SInt16*>(info) = c->toneOn;
            return noErr;
        case FourCC("eqsb"): {
            auto* r = static_cast<UInt8*>(info);
            const auto count = static_cast<SInt16>(c->bands.size());
            Handle h = NewHandle(static_cast<Size>(c->bands.size() * 4));
            if (!h) return kErrMemFull;
            if (!c->bands.empty()) std::memcpy(*h, c->bands.data(), c->bands.size() * 4);
            std::memcpy(r, &count, 2);
            std::memcpy(r + sizeof(void*), &h, sizeof h);
            return noErr;
        }
        case FourCC("eqlv"): {
            auto* levels = static_cast<UInt8*>(info);
            for (size_t i = 0; i < c->bands.size(); ++i)
                levels[i] = std::max(c->peaks[0], c->peaks[1]);
            return noErr;
        }
        default:
            return kErrParam;
    }
}

OSErr SndSetInfo(SndChannelPtr c, OSType selector, const void* info) {
    if (!c) return kErrParam;
    std::lock_guard<std::mutex> l(c->lock);
    switch (selector) {
        case FourCC("lmet"):
            c->metering = info != nullptr && *static_cast<const UInt8*>(info) != 0;
            return noErr;
        case FourCC("uuid"):
            if (!info) return kErrParam;
            std::memcpy(c->uuid, info, 16);
            return noErr;
        case FourCC("eqlo"):
            c->eqOn = info ? *static_cast<const SInt16*>(info) : 0;
            return noErr;
        case FourCC("eqtc"):
            c->toneOn = info ? *static_cast<const SInt16*>(info) : 0;
            return noErr;
        case FourCC("eqtg"):
            if (!info) return kErrParam;
            std::memcpy(&c->toneGains, info, 4);
            return noErr;
        case FourCC("eqsb"): {
            if (!info) return kErrParam;
            const auto* r = static_cast<const UInt8*>(info);
            SInt16 count = 0;
            const Fixed* bands = nullptr;
            std::memcpy(&count, r, 2);
            std::memcpy(&bands, r + sizeof(void*), sizeof bands);
            if (count < 0 || (count > 0 && !bands)) return kErrParam;
            c->bands.assign(reinterpret_cast<const Band*>(bands),
                            reinterpret_cast<const Band*>(bands) + count);
            return noErr;
        }
        case FourCC("cmfa"):
        case FourCC("wave"):
        case FourCC("flap"):
            return noErr;
        case FourCC("dcfg"):
            return kErrParam;
        default:
            return kErrParam;
    }
}

OSErr SndChannelStatus(SndChannelPtr c, SInt16 length, SCStatus* status) {
    if (!c || !status || length < static_cast<SInt16>(sizeof(SCStatus))) return kErrParam;
    std::lock_guard<std::mutex> l(c->lock);
    status->busy = c->playing || !c->waiting.empty();
    status->framesPlayed = static_cast<UInt32>(c->framesPlayed);
    return noErr;
}

OSErr SndDisposeChannel(SndChannelPtr c, Boolean) {
    if (!c) return kErrParam;
    {
        std::lock_guard<std::mutex> l(c->callLock);
        c->stopping = true;
        c->callWake.notify_all();
        c->callDone.notify_all();
    }
    if (c->proc) {
        // Waits for a buffer being rendered, which sees `stopping` and waits for no callback.
        AudioDeviceStop(c->device, c->proc);
        AudioDeviceDestroyIOProcID(c->device, c->proc);
        c->proc = nullptr;
    }
    if (c->caller.joinable() && c->caller.get_id() == std::this_thread::get_id()) {
        // Disposed from its own callback: the loop ends on `stopping` and frees the channel.
        std::lock_guard<std::mutex> l(c->callLock);
        c->freeOnExit = true;
        c->caller.detach();
        return noErr;
    }
    if (c->caller.joinable()) c->caller.join();
    delete c;
    return noErr;
}

OSErr VYSndChannelWaitForCallbacks(SndChannelPtr c) {
    if (!c) return kErrParam;
    std::unique_lock<std::mutex> l(c->callLock);
    if (c->caller.get_id() == std::this_thread::get_id()) return noErr;
    c->callDone.wait_for(l, std::chrono::seconds(1), [c] { return c->callsFinished >= c->callsPosted; });
    return noErr;
}

SInt32 VYSndChannelInitFlags(SndChannelPtr c) {
    std::lock_guard<std::mutex> l(c->lock);
    return c->initFlags;
}

UInt32 VYSndChannelVolume(SndChannelPtr c) {
    std::lock_guard<std::mutex> l(c->lock);
    return c->volume;
}

Fixed VYSndChannelRateMultiplier(SndChannelPtr c) {
    std::lock_guard<std::mutex> l(c->lock);
    return c->multiplier;
}
