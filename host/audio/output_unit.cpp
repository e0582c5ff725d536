// Output units: an audio unit whose output is an audio device (see audio_units.h).
#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "host/audio/audio_device.h"
#include "host/audio/audio_unit_base.h"
#include "host/audio/audio_units.h"
#include "host/dsp/vector_dsp.h"

namespace {

enum class OutputKind { kHAL, kDefault, kDV };

// The device properties whose changes reach the unit's listeners.
constexpr UInt32 kForwardedProperties[] = {
    kAudioDevicePropertyProcessorOverload,
    kAudioDevicePropertyNominalSampleRate,
    kAudioDevicePropertyStreamConfiguration,
    kAudioDevicePropertyStreamFormat,
    kAudioDevicePropertyPreferredChannelLayout,
    kAudioDevicePropertyPreferredChannelsForStereo,
    kAudioDevicePropertySafetyOffset,
    kAudioDevicePropertyLatency,
    kAudioDevicePropertyBufferFrameSize,
    kAudioDevicePropertyUsesVariableBufferFrameSizes,
    kAudioDevicePropertyHogMode,
};

AudioDeviceID DefaultOutputDevice() {
    AudioDeviceID device = kAudioObjectUnknown;
    UInt32 size = sizeof device;
    if (AudioHardwareGetProperty(kAudioHardwarePropertyDefaultOutputDevice, &size, &device) != noErr)
        return kAudioObjectUnknown;
    return device;
}

AudioDeviceID DeviceForUID(const char* text) {
    BKStringRef uid = BKStringCreateWithCString(nullptr, text, kBKStringEncodingUTF8);
    if (!uid) return kAudioObjectUnknown;
    AudioDeviceID device = kAudioObjectUnknown;
    AudioValueTranslation t{&uid, sizeof uid, &device, sizeof device};
    UInt32 size = sizeof t;
    AudioHardwareGetProperty(kAudioHardwarePropertyDeviceForUID, &size, &t);
    BKRelease(uid);
    return device;
}

AudioDeviceID DVDevice() {
    AudioDeviceID device = DeviceForUID(kVirtualDVDeviceUID);
    if (device == kAudioObjectUnknown) {
        device = VYAudioAddDevice(kVirtualDVDeviceUID, 48000);
        if (device == kAudioObjectUnknown) device = DeviceForUID(kVirtualDVDeviceUID);  // added meanwhile
    }
    return device;
}

bool DeviceFormat(AudioDeviceID device, AudioStreamBasicDescription* format) {
    UInt32 size = sizeof *format;
    return AudioDeviceGetProperty(device, 0, false, kAudioDevicePropertyStreamFormat, &size, format) == noErr;
}

class OutputUnit : public AudioUnitBase {
  public:
    OutputUnit(ComponentInstance self, OutputKind kind) : AudioUnitBase(self, 1, 1), kind_(kind) {}

    void PostConstructor() override {
        const AudioDeviceID device = kind_ == OutputKind::kDV ? DVDevice() : DefaultOutputDevice();
        device_ = device;
        AudioStreamBasicDescription f;
        if (DeviceFormat(device, &f)) {
            StoreFormat(kAudioUnitScopeOutput, 0, f);
            StoreFormat(kAudioUnitScopeInput, 0,
                        CanonicalNonInterleavedFormat(f.mSampleRate, f.mChannelsPerFrame));
        }
        MoveDeviceListeners();
        if (kind_ == OutputKind::kDefault)
            AudioHardwareAddPropertyListener(kAudioHardwarePropertyDefaultOutputDevice, DefaultDeviceChanged,
                                             this);
    }

    void Teardown() override {
        // Listeners go first, outside the configuration lock: a running one may take it.
        if (kind_ == OutputKind::kDefault)
            AudioHardwareRemovePropertyListener(kAudioHardwarePropertyDefaultOutputDevice,
                                                DefaultDeviceChanged, this);
        {
            std::lock_guard<std::mutex> hold(moveLock_);
            RemoveForwarders(listened_);
            listened_ = kAudioObjectUnknown;
        }
        {
            ConfigGuard guard(*this);
            StopIO();
            if (procID_) AudioDeviceDestroyIOProcID(device_, procID_);
            procID_ = nullptr;
        }
        AudioUnitBase::Teardown();
    }

  protected:
    OSStatus CheckFormat(AudioUnitScope scope, AudioUnitElement,
                         const AudioStreamBasicDescription& f) const override {
        if (scope == kAudioUnitScopeOutput) {
            // The device's own stream; only its sample rate may change (the device's rate).
            AudioStreamBasicDescription now;
            if (!DeviceFormat(device_, &now)) return kAudioHardwareBadDeviceError;
            now.mSampleRate = f.mSampleRate;
            return std::memcmp(&now, &f, sizeof f) == 0 ? noErr : kErrAudioUnitFormatNotSupported;
        }
        return IsCanonicalFloat(f, true) || IsCanonicalFloat(f, false) ? noErr
                                                                       : kErrAudioUnitFormatNotSupported;
    }

    OSStatus InitializeUnit() override {
        const AudioStreamBasicDescription& in = InputFormat(0);
        scratch_.assign(static_cast<size_t>(MaxFrames()) * in.mChannelsPerFrame, 0.0f);
        const UInt32 buffers =
            (in.mFormatFlags & kAudioFormatFlagIsNonInterleaved) ? in.mChannelsPerFrame : 1;
        listStorage_.assign(AudioBufferListSize(buffers), 0);
        return noErr;
    }

    OSStatus PrepareOutput(UInt32, UInt32 frames, AudioBufferList& list) override {
        // The device's buffer: one interleaved stream of the device's channels as they are
        // now (they may have changed since the unit last followed the format).
        if (list.mNumberBuffers != 1) return kErrParam;
        AudioBuffer& b = list.mBuffers[0];
        if (!b.mData) {
            b.mData = OwnOutput(0);
            b.mNumberChannels = OutputFormat(0).mChannelsPerFrame;
        } else if (b.mNumberChannels == 0 || b.mNumberChannels > kAudioDeviceMaxChannels ||
                   b.mDataByteSize / 4 / b.mNumberChannels < frames) {
            return kErrParam;
        }
        b.mDataByteSize = frames * 4 * b.mNumberChannels;
        return noErr;
    }

    OSStatus RenderUnit(AudioUnitRenderActionFlags* flags, const AudioTimeStamp& time, UInt32, UInt32 frames,
                        AudioBufferList& out) override {
        float* dst = static_cast<float*>(out.mBuffers[0].mData);
        const UInt32 devChannels = out.mBuffers[0].mNumberChannels;
        const AudioStreamBasicDescription& in = InputFormat(0);
        const UInt32 inChannels = in.mChannelsPerFrame;
        const bool planar = (in.mFormatFlags & kAudioFormatFlagIsNonInterleaved) != 0;
        auto* list = reinterpret_cast<AudioBufferList*>(listStorage_.data());
        list->mNumberBuffers = planar ? inChannels : 1;
        for (UInt32 c = 0; c < list->mNumberBuffers; ++c)
            list->mBuffers[c] = {planar ? 1 : inChannels, 0,
                                 scratch_.data() + static_cast<size_t>(c) * (planar ? MaxFrames() : 0)};
        if (planar && inChannels == devChannels && devChannels > 1 && HasInputCallback(0) &&
            offerDeviceBuffer_.load(std::memory_order_relaxed)) {
            // The device's own buffer first: a callback that takes it leaves nothing to interleave.
            const UInt32 bytes = frames * 4 * devChannels;
            list->mNumberBuffers = 1;
            list->mBuffers[0] = {devChannels, bytes, dst};
            const OSStatus err = PullInputAs(0, flags, time, frames, list);
            if (err == noErr) {
                if (list->mBuffers[0].mData != dst) std::memcpy(dst, list->mBuffers[0].mData, bytes);
                return noErr;
            }
            if (err != kErrUnimplemented) {
                std::memset(dst, 0, bytes);
                *flags |= kAudioUnitRenderActionOutputIsSilence;
                return err;
            }
            // Declined: pulled as usual below.
            list->mNumberBuffers = inChannels;
            for (UInt32 c = 0; c < inChannels; ++c)
                list->mBuffers[c] = {1, 0, scratch_.data() + static_cast<size_t>(c) * MaxFrames()};
        }
        OSStatus err = HasInputCallback(0) ? PullInput(0, flags, time, frames, list) : noErr;
        if (!HasInputCallback(0) || err != noErr) {
            std::memset(dst, 0, static_cast<size_t>(frames) * devChannels * 4);
            *flags |= kAudioUnitRenderActionOutputIsSilence;
            return err;
        }
        if (planar && inChannels == 2 && devChannels == 2) {
            vinterleave2(static_cast<const float*>(list->mBuffers[0].mData),
                         static_cast<const float*>(list->mBuffers[1].mData), dst, frames);
            return noErr;
        }
        const UInt32 shared = std::min(inChannels, devChannels);
        for (UInt32 c = 0; c < devChannels; ++c) {
            float* o = dst + c;
            if (c >= shared) {
                for (UInt32 f = 0; f < frames; ++f)
                    o[static_cast<size_t>(f) * devChannels] = 0.0f;
            } else if (planar) {
                const float* x = static_cast<const float*>(list->mBuffers[c].mData);
                for (UInt32 f = 0; f < frames; ++f)
                    o[static_cast<size_t>(f) * devChannels] = x[f];
            } else {
                const float* x = static_cast<const float*>(list->mBuffers[0].mData) + c;
                for (UInt32 f = 0; f < frames; ++f)
                    o[static_cast<size_t>(f) * devChannels] = x[static_cast<size_t>(f) * inChannels];
            }
        }
        return noErr;
    }

    OSStatus GetUnitPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                 UInt32* outSize, Boolean* outWritable) override {
        if (id == kAudioOutputUnitPropertyCurrentDevice) {
            if (scope != kAudioUnitScopeGlobal) return kErrAudioUnitInvalidScope;
            if (outSize) *outSize = sizeof(AudioDeviceID);
            if (outWritable) *outWritable = kind_ == OutputKind::kHAL;
            return noErr;
        }
        if (id == kVYOutputUnitPropertyOfferDeviceBuffer) {
            if (scope != kAudioUnitScopeInput) return kErrAudioUnitInvalidScope;
            if (element != 0) return kErrAudioUnitInvalidElement;
            if (outSize) *outSize = sizeof(UInt32);
            if (outWritable) *outWritable = 1;
            return noErr;
        }
        if (id == kAudioUnitPropertyMeteringMode) return kErrPropertyNotSupported;
        return AudioDeviceGetPropertyInfo(device_, element, scope == kAudioUnitScopeInput, id, outSize,
                                          outWritable);
    }

    OSStatus GetUnitProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                             void* data, UInt32* ioSize) override {
        if (id == kAudioOutputUnitPropertyCurrentDevice) {
            if (scope != kAudioUnitScopeGlobal) return kErrAudioUnitInvalidScope;
            if (*ioSize < sizeof(AudioDeviceID)) return kErrPropertySizeMismatch;
            const AudioDeviceID device = device_;
            std::memcpy(data, &device, sizeof device);
            *ioSize = sizeof device;
            return noErr;
        }
        if (id == kVYOutputUnitPropertyOfferDeviceBuffer) {
            if (scope != kAudioUnitScopeInput) return kErrAudioUnitInvalidScope;
            if (element != 0) return kErrAudioUnitInvalidElement;
            if (*ioSize < sizeof(UInt32)) return kErrPropertySizeMismatch;
            const UInt32 on = offerDeviceBuffer_.load() ? 1 : 0;
            std::memcpy(data, &on, sizeof on);
            *ioSize = sizeof on;
            return noErr;
        }
        if (id == kAudioUnitPropertyMeteringMode) return kErrPropertyNotSupported;
        return AudioDeviceGetProperty(device_, element, scope == kAudioUnitScopeInput, id, ioSize, data);
    }

    OSStatus SetUnitProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                             const void* data, UInt32 size) override {
        if (id == kAudioOutputUnitPropertyCurrentDevice) {
            if (scope != kAudioUnitScopeGlobal) return kErrAudioUnitInvalidScope;
            if (kind_ != OutputKind::kHAL) return kErrPropertyReadOnly;
            if (!data) return kErrParam;
            if (size != sizeof(AudioDeviceID)) return kErrPropertySizeMismatch;
            AudioDeviceID device;
            std::memcpy(&device, data, sizeof device);
            return SwitchDevice(device);
        }
        if (id == kVYOutputUnitPropertyOfferDeviceBuffer) {
            if (scope != kAudioUnitScopeInput) return kErrAudioUnitInvalidScope;
            if (element != 0) return kErrAudioUnitInvalidElement;
            if (!data) return kErrParam;
            if (size != sizeof(UInt32)) return kErrPropertySizeMismatch;
            UInt32 on;
            std::memcpy(&on, data, sizeof on);
            offerDeviceBuffer_.store(on != 0);
            return noErr;
        }
        if (id == kAudioUnitPropertyMeteringMode) return kErrPropertyNotSupported;
        return AudioDeviceSetProperty(device_, element, scope == kAudioUnitScopeInput, id, size, data);
    }

    void PropertySetDone(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement) override {
        if (id == kAudioOutputUnitPropertyCurrentDevice) MoveDeviceListeners();
        if (id == kAudioUnitPropertyStreamFormat && scope == kAudioUnitScopeOutput) {
            // The device side's format is the device's: a new rate is the device's new rate.
            AudioStreamBasicDescription f;
            {
                ConfigGuard guard(*this);
                f = OutputFormat(0);
            }
            AudioDeviceSetProperty(device_, 0, false, kAudioDevicePropertyStreamFormat, sizeof f, &f);
        }
    }

  public:
    static ComponentResult ComponentEntryDispatch(ComponentParameters* p, AudioUnitBase* self);

    // The output unit calls.
    OSStatus Start() {
        ConfigGuard guard(*this);
        if (!guard.Held()) return kErrStateForbids;
        if (!IsInitialized()) return kErrStateForbids;
        if (started_) return noErr;
        if (kind_ == OutputKind::kDV && device_ != DVDevice()) {
            // The DV device went away (devices were reset): play on the one there is now.
            if (OSStatus err = SwitchDevice(DVDevice())) return err;
        }
        if (!procID_) {
            if (OSStatus err = AudioDeviceCreateIOProcID(device_, DeviceIOProc, this, &procID_)) return err;
            VYAudioDeviceSetIOProcWritesWholeBuffer(device_, procID_, true);
        }
        if (OSStatus err = AudioDeviceStart(device_, procID_)) return err;
        started_ = true;
        return noErr;
    }

    OSStatus Stop() {
        if (RenderingOnThisThread()) {
            // From the unit's own render, on the device's I/O thread: no lock (a client may
            // hold it while it waits for this render), and the device does not wait.
            if (started_.exchange(false)) AudioDeviceStop(device_, procID_);
            return noErr;
        }
        ConfigGuard guard(*this);
        return StopIO();
    }

  private:
    // Under the configuration lock.
    OSStatus StopIO() {
        if (!started_) return noErr;
        started_ = false;
        return AudioDeviceStop(device_, procID_);
    }

    // Under the configuration lock. Moves the I/O procedure (started or not) to `device`
    // and follows its stream format.
    OSStatus SwitchDevice(AudioDeviceID device) {
        if (device == device_) return noErr;
        AudioStreamBasicDescription f;
        if (!DeviceFormat(device, &f)) return kAudioHardwareBadDeviceError;
        AudioDeviceIOProcID newID = nullptr;
        if (OSStatus err = AudioDeviceCreateIOProcID(device, DeviceIOProc, this, &newID)) return err;
        VYAudioDeviceSetIOProcWritesWholeBuffer(device, newID, true);
        const bool wasStarted = started_;
        StopIO();
        if (procID_) AudioDeviceDestroyIOProcID(device_, procID_);
        procID_ = newID;
        device_ = device;
        const OSStatus err = Reconfigure([&] {
            StoreFormat(kAudioUnitScopeOutput, 0, f);
            return noErr;
        });
        if (wasStarted && AudioDeviceStart(device_, procID_) == noErr) started_ = true;
        return err;
    }

    // Listens to the current device's properties, and no longer to the last one's.
    // Never under the configuration lock: removing waits for a running forwarder.
    void MoveDeviceListeners() {
        std::lock_guard<std::mutex> hold(moveLock_);
        const AudioDeviceID target = device_;
        if (target == listened_) return;
        for (UInt32 id : kForwardedProperties)
            AudioDeviceAddPropertyListener(target, 0, false, id, DeviceChanged, this);
        RemoveForwarders(listened_);
        listened_ = target;
    }

    void RemoveForwarders(AudioDeviceID device) {
        if (device == kAudioObjectUnknown) return;
        for (UInt32 id : kForwardedProperties)
            AudioDeviceRemovePropertyListener(device, 0, false, id, DeviceChanged, this);
    }

    // On the audio notification thread.
    static OSStatus DeviceChanged(AudioDeviceID device, UInt32, Boolean, UInt32 property, void* client) {
        auto* unit = static_cast<OutputUnit*>(client);
        if (device != unit->device_) return noErr;  // a switch is under way
        if (property == kAudioDevicePropertyStreamFormat ||
            property == kAudioDevicePropertyStreamConfiguration) {
            AudioStreamBasicDescription f;
            bool changed = false;
            if (DeviceFormat(device, &f)) {
                ConfigGuard guard(*unit);
                if (std::memcmp(&f, &unit->OutputFormat(0), sizeof f) != 0) {
                    unit->Reconfigure([&] {
                        unit->StoreFormat(kAudioUnitScopeOutput, 0, f);
                        return noErr;
                    });
                    changed = true;
                }
            }
            if (changed)
                unit->NotifyPropertyChanged(kAudioUnitPropertyStreamFormat, kAudioUnitScopeOutput, 0);
        }
        unit->NotifyPropertyChanged(property, kAudioUnitScopeGlobal, 0);
        return noErr;
    }

    static OSStatus DefaultDeviceChanged(UInt32, void* client) {
        auto* unit = static_cast<OutputUnit*>(client);
        const AudioDeviceID device = DefaultOutputDevice();
        if (device == kAudioObjectUnknown) return noErr;
        OSStatus err;
        {
            ConfigGuard guard(*unit);
            err = unit->SwitchDevice(device);
        }
        if (err == noErr) {
            unit->MoveDeviceListeners();
            unit->NotifyPropertyChanged(kAudioOutputUnitPropertyCurrentDevice, kAudioUnitScopeGlobal, 0);
        }
        return noErr;
    }

    // Writes every sample of the device's buffer, rendered or (on a failure) silence: the device
    // need not clear it first.
    static OSStatus DeviceIOProc(AudioDeviceID, const AudioTimeStamp*, const AudioBufferList*,
                                 const AudioTimeStamp*, AudioBufferList* outputData,
                                 const AudioTimeStamp* outputTime, void* client) {
        auto* unit = static_cast<OutputUnit*>(client);
        if (!outputData || outputData->mNumberBuffers < 1 || outputData->mBuffers[0].mNumberChannels == 0)
            return kErrParam;
        const AudioBuffer& b = outputData->mBuffers[0];
        const UInt32 frames = b.mDataByteSize / 4 / b.mNumberChannels;
        AudioUnitRenderActionFlags flags = 0;
        const OSStatus err = unit->Render(&flags, outputTime, 0, frames, outputData);
        if (err != noErr && outputData->mBuffers[0].mData)
            std::memset(outputData->mBuffers[0].mData, 0, b.mDataByteSize);
        return err;
    }

    const OutputKind kind_;
    std::atomic<AudioDeviceID> device_{kAudioObjectUnknown};
    std::atomic<bool> started_{false};
    std::atomic<bool> offerDeviceBuffer_{false};  // kVYOutputUnitPropertyOfferDeviceBuffer
    AudioDeviceIOProcID procID_ = nullptr;  // on device_, under the configuration lock
    std::mutex moveLock_;                   // listened_ and moving the forwarders
    AudioDeviceID listened_ = kAudioObjectUnknown;
    std::vector<float> scratch_;  // the input, MaxFrames() frames per channel
    std::vector<unsigned char> listStorage_;
};

class HALOutputUnit : public OutputUnit {
  public:
    explicit HALOutputUnit(ComponentInstance self) : OutputUnit(self, OutputKind::kHAL) {}
};
class DefaultOutputUnit : public OutputUnit {
  public:
    explicit DefaultOutputUnit(ComponentInstance self) : OutputUnit(self, OutputKind::kDefault) {}
};
class DVOutputUnit : public OutputUnit {
  public:
    explicit DVOutputUnit(ComponentInstance self) : OutputUnit(self, OutputKind::kDV) {}
};

// The unit calls and the output unit's own.
constexpr SelectorEntry kOutputUnitOwnRows[] = {
    METHOD(AudioOutputUnitStart, &OutputUnit::Start),
    METHOD(AudioOutputUnitStop, &OutputUnit::Stop),
};
constexpr auto kOutputUnitRows = JoinRows(kAudioUnitRows, kOutputUnitOwnRows);
constexpr SelectorRange kOutputUnitRanges[] = {kAudioUnitRanges[0], {0}, {3}};
constexpr SelectorTable kOutputUnitTable{kOutputUnitRows, kAudioUnitStandardSelectors, kOutputUnitRanges};

ComponentResult OutputUnit::ComponentEntryDispatch(ComponentParameters* p, AudioUnitBase* self) {
    return DispatchUnit(kOutputUnitTable, p, self);
}

}  // namespace

ComponentResult HALOutputUnitEntry(ComponentParameters* params, void* storage) {
    return AudioUnitEntry<HALOutputUnit>(params, storage);
}
ComponentResult DefaultOutputUnitEntry(ComponentParameters* params, void* storage) {
    return AudioUnitEntry<DefaultOutputUnit>(params, storage);
}
ComponentResult DVOutputUnitEntry(ComponentParameters* params, void* storage) {
    return AudioUnitEntry<DVOutputUnit>(params, storage);
}
