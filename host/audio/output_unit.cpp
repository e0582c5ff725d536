// Output units: an audio unit whose output is an audio device (see audio_units.h).
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "host/audio/audio_device.h"
#include "host/audio/audio_unit_base.h"
#include "host/audio/audio_units.h"
#include "host/dsp/vector_dsp.h"

namespace {

// Connects an audio unit to a device: element 0 plays what the client supplies, element 1 hands
// the client what the device captures. On the device's I/O thread, DeviceIOProc first delivers
// input to the client's callback, then renders output through the base class into PrepareOutput
// and RenderUnit. Device, formats, channel map and callback change under the configuration lock,
// through Reconfigure once the unit is set up. Device listeners move under a lock of their own,
// outside the configuration lock. Initialize must come before Start. Three subclasses pick the
// kind of device, and the entry points at the end expose them.
enum class OutputKind { kHAL, kDefault, kDV };

// The device properties whose changes reach the unit's listeners.
constexpr UInt32 kForwardedProperties[] = {
    kSonorelDevicePropertyProcessorOverload,
    kSonorelDevicePropertyNominalSampleRate,
    kSonorelDevicePropertyStreamConfiguration,
    kSonorelDevicePropertyStreamFormat,
    kSonorelDevicePropertyPreferredChannelLayout,
    kSonorelDevicePropertyPreferredChannelsForStereo,
    kSonorelDevicePropertySafetyOffset,
    kSonorelDevicePropertyLatency,
    kSonorelDevicePropertyBufferFrameSize,
    kSonorelDevicePropertyUsesVariableBufferFrameSizes,
    kSonorelDevicePropertyHogMode,
};

// Any failure comes back as kSonorelObjectUnknown, which DefaultDeviceChanged takes as the sign to
// stay on the present device.
SonorelDeviceID DefaultOutputDevice() {
    SonorelDeviceID device = kSonorelObjectUnknown;
    UInt32 size = sizeof device;
    if (AudioHardwareGetProperty(kSonorelHardwarePropertyDefaultOutputDevice, &size, &device) != kErrNone)
        return kSonorelObjectUnknown;
    return device;
}

SonorelDeviceID DeviceForUID(const char* text) {
    BKStringRef uid = BKStringCreateWithCString(nullptr, text, kBKStringEncodingUTF8);
    if (!uid) return kSonorelObjectUnknown;
    SonorelDeviceID device = kSonorelObjectUnknown;
    // The translation carries pointers: the UID string is the input, and the answer is written
    // straight into `device`. The call's status can go unchecked because `device` starts as
    // kSonorelObjectUnknown and keeps that value if nothing is written.
    SonorelValueTranslation t{&uid, sizeof uid, &device, sizeof device};
    UInt32 size = sizeof t;
    AudioHardwareGetProperty(kSonorelHardwarePropertyDeviceForUID, &size, &t);
    // The string was created here, so it is released here, after the lookup that reads it through
    // `t`.
    BKRelease(uid);
    return device;
}

SonorelDeviceID DVDevice() {
    SonorelDeviceID device = DeviceForUID(kVirtualDVDeviceUID);
    // The device is added the first time it is wanted. If another caller adds it between the
    // lookup and the add, the add gives no device and the second lookup finds the other caller's.
    if (device == kSonorelObjectUnknown) {
        device = VYAudioAddDevice(kVirtualDVDeviceUID, 48000);
        if (device == kSonorelObjectUnknown) device = DeviceForUID(kVirtualDVDeviceUID);  // added meanwhile
    }
    return device;
}

// Reads the output side's format (the `false` argument). `format` is meaningful only when this
// returns true, so callers test the result before they store or compare it.
bool DeviceFormat(SonorelDeviceID device, AudioStreamBasicDescription* format) {
    UInt32 size = sizeof *format;
    return AudioDeviceGetProperty(device, 0, false, kSonorelDevicePropertyStreamFormat, &size, format) == kErrNone;
}

// The device's input stream format; its channels are 0 when it has none.
AudioStreamBasicDescription DeviceInputFormat(SonorelDeviceID device) {
    // Zeroed first, because callers compare the whole struct with memcmp and stray bytes would
    // count as a difference.
    AudioStreamBasicDescription f{};
    UInt32 size = sizeof f;
    if (AudioDeviceGetProperty(device, 0, true, kSonorelDevicePropertyStreamFormat, &size, &f) != kErrNone) {
        // A failed read gives an interleaved float format with no channels in place of an error.
        // Callers therefore test mChannelsPerFrame: CheckFormat refuses input formats then, and
        // FollowDeviceInput ends up with an empty map.
        f = CanonicalNonInterleavedFormat(44100, 0);
        f.mFormatFlags &= ~kSonorelFormatFlagIsNonInterleaved;
        f.mChannelsPerFrame = 0;
    }
    return f;
}

// What the device's I/O thread captured for the unit whose input callback runs now.
struct Captured {
    const void* unit;
    const float* interleaved;
    UInt32 channels;
    UInt32 frames;
};
// Points at a local of DeliverInput, so it is valid only until that call returns. Being
// thread-local, it makes captured input readable just on the I/O thread and just during the
// delivery; a render of element 1 from elsewhere finds null and is refused.
thread_local const Captured* tCaptured = nullptr;
// The unit whose input is being delivered: its element-1 render on this thread calls the input callback.
thread_local const void* tDelivering = nullptr;

// Three kinds of thread meet here: client threads, the device's I/O thread and the notification
// thread. Members a render reads without being atomic (map_, inputCallback_, the scratch storage)
// must change only while renders are excluded. The atomics are those touched without the lock.
// Code that adds or removes device listeners must not hold the configuration lock, since a running
// listener may be waiting for it.
class OutputUnit : public SonorelUnitBase {
  public:
    OutputUnit(ComponentInstance self, OutputKind kind) : SonorelUnitBase(self, 2, 2), kind_(kind) {}

    void PostConstructor() override {
        const SonorelDeviceID device = kind_ == OutputKind::kDV ? DVDevice() : DefaultOutputDevice();
        // Set before the steps below, since FollowDeviceInput and MoveDeviceListeners both read
        // device_.
        device_ = device;
        AudioStreamBasicDescription f;
        // The output side takes the device's format as it is, while the client side gets
        // non-interleaved float at the same rate and channel count. For a stereo device at 48000
        // the client supplies two separate buffers at 48000. If the device gives no format,
        // neither is stored.
        if (DeviceFormat(device, &f)) {
            StoreFormat(kSonorelUnitScopeOutput, 0, f);
            StoreFormat(kSonorelUnitScopeInput, 0,
                        CanonicalNonInterleavedFormat(f.mSampleRate, f.mChannelsPerFrame));
        }
        // Comes after the output format is stored: for a device without input, the client rate of
        // element 1 is taken from OutputFormat(0).
        FollowDeviceInput();
        MoveDeviceListeners();
        // Only the default kind follows the system's choice. The listener is added last because it
        // may call SwitchDevice from another thread, which needs the device and formats in place.
        if (kind_ == OutputKind::kDefault)
            AudioHardwareAddPropertyListener(kSonorelHardwarePropertyDefaultOutputDevice, DefaultDeviceChanged,
                                             this);
    }

    void Teardown() override {
        // Listeners go first, outside the configuration lock: a running one may take it.
        if (kind_ == OutputKind::kDefault)
            AudioHardwareRemovePropertyListener(kSonorelHardwarePropertyDefaultOutputDevice,
                                                DefaultDeviceChanged, this);
        {
            // With listened_ reset, a later RemoveForwarders on it does nothing, so the forwarders
            // are not removed twice.
            std::lock_guard<std::mutex> hold(moveLock_);
            RemoveForwarders(listened_);
            listened_ = kSonorelObjectUnknown;
        }
        {
            ConfigGuard guard(*this);
            // The I/O is stopped before its procedure is destroyed, and both happen before the
            // base class tears down, because the procedure renders through this object.
            StopIO();
            if (procID_) SonorelDeviceDestroyIOProcID(device_, procID_);
            procID_ = nullptr;
        }
        SonorelUnitBase::Teardown();
    }

  protected:
    // Decides which formats a client may set. The sides facing the device accept just the device's
    // present format with another rate; the sides facing the client accept canonical float.
    VYStatus CheckFormat(SonorelUnitScope scope, SonorelUnitElement element,
                         const AudioStreamBasicDescription& f) const override {
        if (element == 1) {
            if (scope == kSonorelUnitScopeInput) {
                // The device's input stream; only its rate may change.
                AudioStreamBasicDescription now = DeviceInputFormat(device_);
                if (now.mChannelsPerFrame == 0) return kErrAudioUnitFormatNotSupported;
                // The device's format with the requested rate put in is the one acceptable answer,
                // so a bytewise compare covers the other fields at once. With a stereo input at
                // 48000, a request for the same layout at 44100 passes and a mono request fails.
                now.mSampleRate = f.mSampleRate;
                return std::memcmp(&now, &f, sizeof f) == 0 ? kErrNone : kErrAudioUnitFormatNotSupported;
            }
            // The client side: non-interleaved float of the map's channels.
            return IsCanonicalFloat(f, true) && f.mChannelsPerFrame == map_.size() ? kErrNone
                                                                                   : kErrAudioUnitFormatNotSupported;
        }
        if (scope == kSonorelUnitScopeOutput) {
            // The device's own stream; only its sample rate may change (the device's rate).
            AudioStreamBasicDescription now;
            if (!DeviceFormat(device_, &now)) return kSonorelHardwareBadDeviceError;
            // Same test as for the input stream: copy the rate over, then demand that nothing else
            // differs. The device itself gets the new rate later, in PropertySetDone.
            now.mSampleRate = f.mSampleRate;
            return std::memcmp(&now, &f, sizeof f) == 0 ? kErrNone : kErrAudioUnitFormatNotSupported;
        }
        // Element 0's client side may be interleaved or not, with any channel count as far as this
        // test goes; RenderUnit bridges a difference from the device's channels.
        return IsCanonicalFloat(f, true) || IsCanonicalFloat(f, false) ? kErrNone
                                                                       : kErrAudioUnitFormatNotSupported;
    }

    // Allocates here what RenderUnit uses, so rendering does not allocate. With MaxFrames() of 512
    // and two channels, scratch_ holds 1024 floats: planar channel 1 starts at index 512, while
    // interleaved input uses the whole block as one buffer. The buffer list is sized to match, for
    // two buffers or one.
    VYStatus InitializeUnit() override {
        const AudioStreamBasicDescription& in = InputFormat(0);
        scratch_.assign(static_cast<size_t>(MaxFrames()) * in.mChannelsPerFrame, 0.0f);
        const UInt32 buffers =
            (in.mFormatFlags & kSonorelFormatFlagIsNonInterleaved) ? in.mChannelsPerFrame : 1;
        listStorage_.assign(SonorelBufferListSize(buffers), 0);
        return kErrNone;
    }

    VYStatus PrepareOutput(UInt32 bus, UInt32 frames, AudioBufferList& list) override {
        // The render that DeliverInput starts carries no buffers, as its purpose is to run the
        // callback. Once tDelivering is cleared, a render of element 1 takes the next line and has
        // its buffers prepared by the base class.
        if (bus == 1 && tDelivering == this) return list.mNumberBuffers == 0 ? kErrNone : kErrParam;
        if (bus == 1) return SonorelUnitBase::PrepareOutput(bus, frames, list);
        // The device's buffer: one interleaved stream of the device's channels as they are
        // now (they may have changed since the unit last followed the format).
        if (list.mNumberBuffers != 1) return kErrParam;
        SonorelBuffer& b = list.mBuffers[0];
        // A caller without memory gets the unit's own, described with the channel count of the
        // stored format. A caller with memory keeps its own channel count, and its buffer must
        // hold the frames asked for: 4096 bytes at two channels is 4096 / 4 / 2 = 512 frames, so a
        // request for 513 is refused. The zero test comes before the division by the channel
        // count.
        if (!b.mData) {
            b.mData = OwnOutput(0);
            b.mNumberChannels = OutputFormat(0).mChannelsPerFrame;
        } else if (b.mNumberChannels == 0 || b.mNumberChannels > kSonorelDeviceMaxChannels ||
                   b.mDataByteSize / 4 / b.mNumberChannels < frames) {
            return kErrParam;
        }
        // Shrinks or sets the size to exactly what is rendered: 256 frames of two channels are
        // 2048 bytes.
        b.mDataByteSize = frames * 4 * b.mNumberChannels;
        return kErrNone;
    }

    VYStatus RenderUnit(SonorelUnitRenderActionFlags* flags, const AudioTimeStamp& time, UInt32 bus, UInt32 frames,
                        AudioBufferList& out) override {
        if (bus == 1 && tDelivering == this) {
            // The delivery of a buffer (DeliverInput): the input callback, inside this render, so a
            // reconfiguration waits for it and a callback taken away is never called again.
            tDelivering = nullptr;
            if (inputCallback_.inputProc)
                inputCallback_.inputProc(inputCallback_.inputProcRefCon, flags, &time, 1, frames, nullptr);
            return kErrNone;
        }
        if (bus == 1) return RenderInput(flags, frames, out);
        float* dst = static_cast<float*>(out.mBuffers[0].mData);
        // Taken from the buffer, not from OutputFormat(0), because the device may have changed its
        // channels before the unit has followed. The loops below use this count as their stride.
        const UInt32 devChannels = out.mBuffers[0].mNumberChannels;
        const AudioStreamBasicDescription& in = InputFormat(0);
        const UInt32 inChannels = in.mChannelsPerFrame;
        const bool planar = (in.mFormatFlags & kSonorelFormatFlagIsNonInterleaved) != 0;
        auto* list = reinterpret_cast<AudioBufferList*>(listStorage_.data());
        // Planar input has a buffer per channel, each MaxFrames() floats after the last in
        // scratch_; interleaved input has a single buffer at the start. The list is rebuilt on
        // each render because a callback may have replaced the pointers.
        list->mNumberBuffers = planar ? inChannels : 1;
        for (UInt32 c = 0; c < list->mNumberBuffers; ++c)
            list->mBuffers[c] = {planar ? 1 : inChannels, 0,
                                 scratch_.data() + static_cast<size_t>(c) * (planar ? MaxFrames() : 0)};
        // The offer is made only when the client's format is planar but has the device's channel
        // count, above one, so that one interleaved buffer can stand in for the separate ones. The
        // relaxed load is enough because the flag guards no other data: a render that sees the old
        // value just takes the other path.
        if (planar && inChannels == devChannels && devChannels > 1 && HasInputCallback(0) &&
            offerDeviceBuffer_.load(std::memory_order_relaxed)) {
            // The device's own buffer first: a callback that takes it leaves nothing to interleave.
            const UInt32 bytes = frames * 4 * devChannels;
            list->mNumberBuffers = 1;
            list->mBuffers[0] = {devChannels, bytes, dst};
            const VYStatus err = PullInputAs(0, flags, time, frames, list);
            if (err == kErrNone) {
                // A callback may answer by pointing the list at memory of its own; the samples
                // then still have to reach the device's buffer.
                if (list->mBuffers[0].mData != dst) std::memcpy(dst, list->mBuffers[0].mData, bytes);
                return kErrNone;
            }
            // kErrUnimplemented means the callback declined the interleaved form, and the ordinary
            // pull follows. Any other error is a real failure: the buffer is silenced and the
            // error returned without asking the callback a second time.
            if (err != kErrUnimplemented) {
                std::memset(dst, 0, bytes);
                *flags |= kSonorelUnitRenderActionOutputIsSilence;
                return err;
            }
            // Declined: pulled as usual below.
            list->mNumberBuffers = inChannels;
            for (UInt32 c = 0; c < inChannels; ++c)
                list->mBuffers[c] = {1, 0, scratch_.data() + static_cast<size_t>(c) * MaxFrames()};
        }
        VYStatus err = HasInputCallback(0) ? PullInput(0, flags, time, frames, list) : kErrNone;
        // Without an input callback the result is silence and success; a failed pull gives silence
        // and its error. Either way the buffer is written in full, since the device was told it
        // need not clear it.
        if (!HasInputCallback(0) || err != kErrNone) {
            std::memset(dst, 0, static_cast<size_t>(frames) * devChannels * 4);
            *flags |= kSonorelUnitRenderActionOutputIsSilence;
            return err;
        }
        // The common stereo case in one vectorised pass; the general loop below would give the
        // same samples.
        if (planar && inChannels == 2 && devChannels == 2) {
            vinterleave2(static_cast<const float*>(list->mBuffers[0].mData),
                         static_cast<const float*>(list->mBuffers[1].mData), dst, frames);
            return kErrNone;
        }
        // Channels are matched by index, with no mixing. Two input channels on a six-channel
        // device fill channels 0 and 1 and silence 2 to 5; six input channels on a stereo device
        // lose 2 to 5.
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
                // Starts at channel c of the interleaved input and steps by the input's channel
                // count while the output steps by the device's. For c = 1, two input channels and
                // four device channels, frame 3 goes from x[6], which is index 7 of the input, to
                // o[12], index 13 of the output.
                const float* x = static_cast<const float*>(list->mBuffers[0].mData) + c;
                for (UInt32 f = 0; f < frames; ++f)
                    o[static_cast<size_t>(f) * devChannels] = x[static_cast<size_t>(f) * inChannels];
            }
        }
        return kErrNone;
    }

    VYStatus GetUnitPropertyInfo(SonorelUnitPropertyID id, SonorelUnitScope scope, SonorelUnitElement element,
                                 UInt32* outSize, Boolean* outWritable) override {
        // Lookup order is the same in the info, get and set methods: the unit's own properties,
        // then the input element's, then the device's.
        if (id == kSonorelOutputUnitPropertyCurrentDevice) {
            if (scope != kSonorelUnitScopeGlobal) return kErrAudioUnitInvalidScope;
            if (outSize) *outSize = sizeof(SonorelDeviceID);
            if (outWritable) *outWritable = kind_ == OutputKind::kHAL;
            return kErrNone;
        }
        if (id == kVYOutputUnitPropertyOfferDeviceBuffer) {
            if (scope != kSonorelUnitScopeInput) return kErrAudioUnitInvalidScope;
            if (element != 0) return kErrAudioUnitInvalidElement;
            if (outSize) *outSize = sizeof(UInt32);
            if (outWritable) *outWritable = 1;
            return kErrNone;
        }
        // Refused here, or the request would fall through to the device below.
        if (id == kSonorelUnitPropertyMeteringMode) return kErrPropertyNotSupported;
        // kErrPropertyNotSupported is the signal that the property is not the input element's, and
        // it lets the search go on. Another error, such as a wrong scope, is a final answer.
        if (VYStatus err = InputElementInfo(id, scope, element, outSize, outWritable); err != kErrPropertyNotSupported)
            return err;
        // An id the unit does not know is asked of the device: the element is passed as the device
        // channel, and the input scope selects the device's input side.
        return SonorelDeviceGetPropertyInfo(device_, element, scope == kSonorelUnitScopeInput, id, outSize,
                                          outWritable);
    }

    VYStatus GetUnitProperty(SonorelUnitPropertyID id, SonorelUnitScope scope, SonorelUnitElement element,
                             void* data, UInt32* ioSize) override {
        if (id == kSonorelOutputUnitPropertyCurrentDevice) {
            if (scope != kSonorelUnitScopeGlobal) return kErrAudioUnitInvalidScope;
            if (*ioSize < sizeof(SonorelDeviceID)) return kErrPropertySizeMismatch;
            // device_ is atomic, so it is read once into a plain variable whose bytes can be
            // copied.
            const SonorelDeviceID device = device_;
            std::memcpy(data, &device, sizeof device);
            *ioSize = sizeof device;
            return kErrNone;
        }
        if (id == kVYOutputUnitPropertyOfferDeviceBuffer) {
            if (scope != kSonorelUnitScopeInput) return kErrAudioUnitInvalidScope;
            if (element != 0) return kErrAudioUnitInvalidElement;
            if (*ioSize < sizeof(UInt32)) return kErrPropertySizeMismatch;
            const UInt32 on = offerDeviceBuffer_.load() ? 1 : 0;
            std::memcpy(data, &on, sizeof on);
            *ioSize = sizeof on;
            return kErrNone;
        }
        if (id == kSonorelUnitPropertyMeteringMode) return kErrPropertyNotSupported;
        if (VYStatus err = GetInputElement(id, scope, element, data, ioSize); err != kErrPropertyNotSupported)
            return err;
        return AudioDeviceGetProperty(device_, element, scope == kSonorelUnitScopeInput, id, ioSize, data);
    }

    VYStatus SetUnitProperty(SonorelUnitPropertyID id, SonorelUnitScope scope, SonorelUnitElement element,
                             const void* data, UInt32 size) override {
        if (id == kSonorelOutputUnitPropertyCurrentDevice) {
            if (scope != kSonorelUnitScopeGlobal) return kErrAudioUnitInvalidScope;
            // The other kinds choose their device themselves, so a client may read it but not set
            // it.
            if (kind_ != OutputKind::kHAL) return kErrPropertyReadOnly;
            if (!data) return kErrParam;
            if (size != sizeof(SonorelDeviceID)) return kErrPropertySizeMismatch;
            SonorelDeviceID device;
            std::memcpy(&device, data, sizeof device);
            // The listeners are not moved here: SwitchDevice runs under the configuration lock.
            // PropertySetDone moves them afterwards.
            return SwitchDevice(device);
        }
        if (id == kVYOutputUnitPropertyOfferDeviceBuffer) {
            if (scope != kSonorelUnitScopeInput) return kErrAudioUnitInvalidScope;
            if (element != 0) return kErrAudioUnitInvalidElement;
            if (!data) return kErrParam;
            if (size != sizeof(UInt32)) return kErrPropertySizeMismatch;
            UInt32 on;
            std::memcpy(&on, data, sizeof on);
            // Takes effect at a later render without a reconfiguration, because RenderUnit reads
            // the flag afresh each time.
            offerDeviceBuffer_.store(on != 0);
            return kErrNone;
        }
        if (id == kSonorelUnitPropertyMeteringMode) return kErrPropertyNotSupported;
        if (VYStatus err = SetInputElement(id, scope, element, data, size); err != kErrPropertyNotSupported)
            return err;
        return SonorelDeviceSetProperty(device_, element, scope == kSonorelUnitScopeInput, id, size, data);
    }

    // The follow-up to a property set. It must run without the configuration lock, because
    // MoveDeviceListeners waits for running listeners that may want that lock.
    void PropertySetDone(SonorelUnitPropertyID id, SonorelUnitScope scope, SonorelUnitElement element) override {
        if (id == kSonorelOutputUnitPropertyCurrentDevice) MoveDeviceListeners();
        if (id == kSonorelUnitPropertyStreamFormat && scope == kSonorelUnitScopeOutput && element == 0) {
            // The device side's format is the device's: a new rate is the device's new rate.
            AudioStreamBasicDescription f;
            {
                ConfigGuard guard(*this);
                // Copied under the guard and sent to the device after it is released. The device's
                // change comes back through DeviceChanged, which takes the guard itself; if the
                // device took the format as sent, the compare there finds it already stored and
                // skips the reconfiguration.
                f = OutputFormat(0);
            }
            SonorelDeviceSetProperty(device_, 0, false, kSonorelDevicePropertyStreamFormat, sizeof f, &f);
        }
    }

  public:
    static VYStatus ComponentEntryDispatch(ComponentParameters* p, SonorelUnitBase* self);

    // The output unit calls.
    VYStatus Start() {
        ConfigGuard guard(*this);
        // Refuses when the guard could not take the lock, before any state is read.
        if (!guard.Held()) return kErrStateForbids;
        if (!IsInitialized()) return kErrStateForbids;
        // A second Start is a success that does nothing, so starts are not counted and one Stop
        // ends the I/O.
        if (started_) return kErrNone;
        if (kind_ == OutputKind::kDV && device_ != DVDevice()) {
            // The DV device went away (devices were reset): play on the one there is now.
            if (VYStatus err = SwitchDevice(DVDevice())) return err;
        }
        // The procedure is created at the first Start and kept over Stop, so a restart reuses it.
        // SwitchDevice and Teardown are the places that destroy it. If starting the device fails
        // below, procID_ stays and started_ remains false, and the next Start tries again.
        if (!procID_) {
            if (VYStatus err = SonorelDeviceCreateIOProcID(device_, DeviceIOProc, this, &procID_)) return err;
            // A promise on DeviceIOProc's behalf that the device's buffer need not be cleared in
            // advance. A change to its render or error paths must keep writing the whole buffer.
            VYAudioDeviceSetIOProcWritesWholeBuffer(device_, procID_, true);
        }
        if (VYStatus err = SonorelDeviceStart(device_, procID_)) return err;
        started_ = true;
        return kErrNone;
    }

    VYStatus Stop() {
        if (RenderingOnThisThread()) {
            // From the unit's own render, on the device's I/O thread: no lock (a client may
            // hold it while it waits for this render), and the device does not wait.
            if (started_.exchange(false)) SonorelDeviceStop(device_, procID_);
            return kErrNone;
        }
        ConfigGuard guard(*this);
        return StopIO();
    }

  private:
    // ---- The input element ---------------------------------------------------------

    // Under the configuration lock (or at construction): the map back to every device input channel in
    // order, and both sides' formats after the device's.
    void FollowDeviceInput() {
        const AudioStreamBasicDescription in = DeviceInputFormat(device_);
        map_.clear();
        // A device with two input channels gives the map {0, 1}. Without input the map is empty,
        // the device side's format is left alone, and the client side takes the output's rate.
        for (UInt32 c = 0; c < in.mChannelsPerFrame; ++c)
            map_.push_back(static_cast<SInt32>(c));
        if (in.mChannelsPerFrame) StoreFormat(kSonorelUnitScopeInput, 1, in);
        StoreClientFormat(in.mChannelsPerFrame ? in.mSampleRate : OutputFormat(0).mSampleRate);
    }
    void StoreClientFormat(Float64 rate) {
        // A map of no channels still has a format of one (silent) channel, so the element has memory.
        StoreFormat(kSonorelUnitScopeOutput, 1,
                    CanonicalNonInterleavedFormat(rate, std::max<UInt32>(1, static_cast<UInt32>(map_.size()))));
    }

    // The shared gate for the input element's properties: it checks scope and element and reports
    // size and writability. The getter and setter call it first, so a case added to them must be
    // added here as well.
    VYStatus InputElementInfo(SonorelUnitPropertyID id, SonorelUnitScope scope, SonorelUnitElement element,
                              UInt32* outSize, Boolean* outWritable) {
        UInt32 size = 0;
        bool writable = true;
        switch (id) {
            case kSonorelOutputUnitPropertyEnableIO:
                if (scope == kSonorelUnitScopeGlobal) return kErrAudioUnitInvalidScope;
                // The input switch lives on element 1 of the input scope and the output switch on
                // element 0 of the output scope.
                if (element != (scope == kSonorelUnitScopeInput ? 1u : 0u)) return kErrAudioUnitInvalidElement;
                size = sizeof(UInt32);
                break;
            case kSonorelOutputUnitPropertyChannelMap:
                if (scope != kSonorelUnitScopeOutput) return kErrAudioUnitInvalidScope;
                if (element != 1) return kErrAudioUnitInvalidElement;
                // The size follows the map's length: two entries are 8 bytes, an empty map is 0.
                size = static_cast<UInt32>(map_.size() * sizeof(SInt32));
                break;
            case kSonorelOutputUnitPropertySetInputCallback:
                if (scope != kSonorelUnitScopeGlobal) return kErrAudioUnitInvalidScope;
                size = sizeof(SonorelUnitRenderCallbackRecord);
                break;
            case kVYOutputUnitPropertyCaptureSetting:
                if (scope != kSonorelUnitScopeGlobal) return kErrAudioUnitInvalidScope;
                size = sizeof(UInt32);
                break;
            case kSonorelDevicePropertyVolumeScalar:
            case kVYOutputUnitPropertyVolumeToDecibels:
                // The element is not checked here, since it names a device channel and the device
                // judges it.
                if (scope == kSonorelUnitScopeOutput) return kErrAudioUnitInvalidScope;
                size = sizeof(Float32);
                writable = id == kSonorelDevicePropertyVolumeScalar;
                break;
            default:
                return kErrPropertyNotSupported;
        }
        if (outSize) *outSize = size;
        if (outWritable) *outWritable = writable;
        return kErrNone;
    }

    VYStatus GetInputElement(SonorelUnitPropertyID id, SonorelUnitScope scope, SonorelUnitElement element, void* data,
                             UInt32* ioSize) {
        UInt32 size = 0;
        // `size` is what the property needs at this moment, so the capacity test below also covers
        // the channel map, whose length varies.
        if (VYStatus err = InputElementInfo(id, scope, element, &size, nullptr)) return err;
        if (id == kSonorelOutputUnitPropertySetInputCallback) return kErrPropertyNotGettable;
        if (*ioSize < size) return kErrPropertySizeMismatch;
        switch (id) {
            case kSonorelOutputUnitPropertyEnableIO: {
                const UInt32 on = (scope == kSonorelUnitScopeInput ? inputEnabled_ : outputEnabled_).load() ? 1 : 0;
                std::memcpy(data, &on, sizeof on);
                break;
            }
            case kSonorelOutputUnitPropertyChannelMap:
                // An empty map may have a null data(), which must not be handed to memcpy even for
                // zero bytes.
                if (size) std::memcpy(data, map_.data(), size);
                break;
            case kVYOutputUnitPropertyCaptureSetting: {
                const UInt32 v = captureSetting_;
                std::memcpy(data, &v, sizeof v);
                break;
            }
            case kSonorelDevicePropertyVolumeScalar:
                // The device input's volume: element 0 the master, channel + 1 a channel.
                return AudioDeviceGetProperty(device_, element, true, kSonorelDevicePropertyVolumeScalar, ioSize,
                                              data);
            case kVYOutputUnitPropertyVolumeToDecibels: {
                // A conversion: the volume the caller puts in comes back as 20 log10 of it (-inf for 0).
                Float32 v;
                std::memcpy(&v, data, sizeof v);
                // Written as a negated comparison so that NaN is refused along with negative
                // values. For what passes, 1.0 gives 0 dB and 0.5 gives about -6.02 dB.
                if (!(v >= 0.0f)) return kErrParam;
                const Float32 db = static_cast<Float32>(20.0 * std::log10(static_cast<double>(v)));
                std::memcpy(data, &db, sizeof db);
                break;
            }
        }
        *ioSize = size;
        return kErrNone;
    }

    VYStatus SetInputElement(SonorelUnitPropertyID id, SonorelUnitScope scope, SonorelUnitElement element,
                             const void* data, UInt32 size) {
        UInt32 known = 0;
        // `known` is the size of the present value and is not compared with `size`, because a new
        // channel map may have another length. The cases check sizes themselves.
        if (VYStatus err = InputElementInfo(id, scope, element, &known, nullptr)) return err;
        if (!data) return kErrParam;
        switch (id) {
            case kSonorelOutputUnitPropertyEnableIO: {
                if (size != sizeof(UInt32)) return kErrPropertySizeMismatch;
                // The two directions can be switched only while the unit is uninitialized.
                if (IsInitialized()) return kErrStateForbids;
                UInt32 on;
                std::memcpy(&on, data, sizeof on);
                (scope == kSonorelUnitScopeInput ? inputEnabled_ : outputEnabled_).store(on != 0);
                return kErrNone;
            }
            case kSonorelOutputUnitPropertyChannelMap: {
                // Six bytes is no whole number of entries and is refused. Zero bytes is allowed
                // and sets an empty map, which makes element 1 render silence.
                if (size % sizeof(SInt32) != 0 || size / sizeof(SInt32) > kSonorelDeviceMaxChannels)
                    return kErrPropertySizeMismatch;
                std::vector<SInt32> map(size / sizeof(SInt32));
                if (size) std::memcpy(map.data(), data, size);
                // Entry k names the device input channel that goes to client channel k, and -1
                // means silence. With two input channels the valid entries are -1, 0 and 1.
                // Repeats are allowed: {0, 0} sends channel 0 to both. One bad entry refuses the
                // whole map and leaves the old one in place.
                const UInt32 channels = DeviceInputFormat(device_).mChannelsPerFrame;
                for (SInt32 c : map)
                    if (c < -1 || c >= static_cast<SInt32>(channels)) return kErrAudioUnitInvalidPropertyValue;
                // The map and the client format change in one step, so that no render sees a map
                // whose length disagrees with the format's channels. The client's rate is carried
                // over.
                return Reconfigure([&] {
                    map_ = std::move(map);
                    StoreClientFormat(OutputFormat(1).mSampleRate);
                    return kErrNone;
                });
            }
            case kSonorelOutputUnitPropertySetInputCallback: {
                if (size != sizeof(SonorelUnitRenderCallbackRecord)) return kErrPropertySizeMismatch;
                SonorelUnitRenderCallbackRecord cb;
                std::memcpy(&cb, data, sizeof cb);
                // Swapped with renders excluded, so a callback taken away is never called again.
                return Reconfigure([&] {
                    inputCallback_ = cb;
                    return kErrNone;
                });
            }
            case kVYOutputUnitPropertyCaptureSetting: {
                if (size != sizeof(UInt32)) return kErrPropertySizeMismatch;
                UInt32 v;
                std::memcpy(&v, data, sizeof v);
                // Stored unchecked and handed back by the getter. It is atomic, so no
                // reconfiguration is needed.
                captureSetting_ = v;
                return kErrNone;
            }
            case kSonorelDevicePropertyVolumeScalar:
                return SonorelDeviceSetProperty(device_, element, true, kSonorelDevicePropertyVolumeScalar, size, data);
            case kVYOutputUnitPropertyVolumeToDecibels:
                return kErrPropertyReadOnly;
        }
        return kErrPropertyNotSupported;
    }

    // Element 1's render: the captured buffer through the map, only inside this unit's input callback.
    VYStatus RenderInput(SonorelUnitRenderActionFlags* flags, UInt32 frames, AudioBufferList& out) {
        const Captured* c = tCaptured;
        // The unit is compared as well as the pointer: during one unit's callback, another unit
        // rendered on the same thread must not read the first one's input.
        if (!c || c->unit != this) return kErrStateForbids;
        // Fewer frames than were captured may be asked for, and each such render starts from the
        // first captured frame, because no read position is kept.
        if (frames > c->frames) return kErrParam;
        auto mapped = [&](UInt32 k) { return k < map_.size() ? map_[k] : -1; };
        // A sum of 1 with a product of 0 leaves just {0, 1} and {1, 0}; {2, -1} also sums to 1 but
        // its product is -2. For {1, 0}, client buffer 0 wants device channel 1. mapped(0) is then
        // 1, so device channel 0 is written to buffer 1 and channel 1 to buffer 0, as the map
        // says.
        if (out.mNumberBuffers == 2 && c->channels == 2 && mapped(0) + mapped(1) == 1 && mapped(0) * mapped(1) == 0) {
            // Stereo both ways (the map {0, 1} or {1, 0}): the frames taken apart in one pass, channel 0 into the
            // buffer the map gives it.
            auto* a = static_cast<float*>(out.mBuffers[mapped(0)].mData);
            auto* b = static_cast<float*>(out.mBuffers[mapped(1)].mData);
            vdeinterleave2(c->interleaved, a, b, frames);
            return kErrNone;
        }
        for (UInt32 k = 0; k < out.mNumberBuffers; ++k) {
            auto* dst = static_cast<float*>(out.mBuffers[k].mData);
            const SInt32 from = k < map_.size() ? map_[k] : -1;
            // Covers -1 entries, a client channel beyond the map (the one channel of an empty
            // map), and an entry beyond this buffer's channels, which can happen when the device's
            // input has changed but the map has not followed yet.
            if (from < 0 || static_cast<UInt32>(from) >= c->channels) {
                std::fill_n(dst, frames, 0.0f);
                continue;
            }
            // Starts at the wanted channel and steps by whole frames: channel 1 of a stereo buffer
            // is read from indices 1, 3, 5. A mono buffer has no gaps and is copied in one go.
            const float* src = c->interleaved + from;
            if (c->channels == 1) {
                std::memcpy(dst, src, frames * sizeof(float));
                continue;
            }
            for (UInt32 f = 0; f < frames; ++f)
                dst[f] = src[static_cast<size_t>(f) * c->channels];
        }
        if (map_.empty()) *flags |= kSonorelUnitRenderActionOutputIsSilence;
        return kErrNone;
    }

    // Under the configuration lock.
    VYStatus StopIO() {
        if (!started_) return kErrNone;
        started_ = false;
        return SonorelDeviceStop(device_, procID_);
    }

    // Under the configuration lock. Moves the I/O procedure (started or not) to `device`
    // and follows its stream format.
    VYStatus SwitchDevice(SonorelDeviceID device) {
        // Choosing the device already in use does nothing, so the I/O runs on without a break and
        // a channel map the client set is kept.
        if (device == device_) return kErrNone;
        AudioStreamBasicDescription f;
        // What can refuse the new device, reading its format and creating the procedure there,
        // comes before the old one is touched. A failure up to this point leaves the unit playing
        // where it was.
        if (!DeviceFormat(device, &f)) return kSonorelHardwareBadDeviceError;
        SonorelDeviceIOProcID newID = nullptr;
        if (VYStatus err = SonorelDeviceCreateIOProcID(device, DeviceIOProc, this, &newID)) return err;
        VYAudioDeviceSetIOProcWritesWholeBuffer(device, newID, true);
        // Remembered now because StopIO clears started_.
        const bool wasStarted = started_;
        StopIO();
        // Must precede the assignments below: the old procedure belongs to the old device, and
        // both values are about to be overwritten.
        if (procID_) SonorelDeviceDestroyIOProcID(device_, procID_);
        procID_ = newID;
        device_ = device;
        const VYStatus err = Reconfigure([&] {
            StoreFormat(kSonorelUnitScopeOutput, 0, f);
            // Also resets the channel map to the new device's inputs in order, since entries made
            // for the old device may not exist on the new one. It follows the output format, whose
            // rate it may need.
            FollowDeviceInput();
            return kErrNone;
        });
        // I/O resumes only after the formats have been changed. If the new device does not start,
        // started_ stays false, so a later Start can try again.
        if (wasStarted && SonorelDeviceStart(device_, procID_) == kErrNone) started_ = true;
        return err;
    }

    // Listens to the current device's properties, and no longer to the last one's.
    // Never under the configuration lock: removing waits for a running forwarder.
    void MoveDeviceListeners() {
        std::lock_guard<std::mutex> hold(moveLock_);
        // Read after taking the lock, so that of two moves in a row the later one works with the
        // current device.
        const SonorelDeviceID target = device_;
        if (target == listened_) return;
        // The new device's listeners are added before the old one's are removed, so changes on the
        // new device are not missed meanwhile. Late calls from the old device are dropped by the
        // device check in DeviceChanged.
        for (UInt32 id : kForwardedProperties)
            AudioDeviceAddPropertyListener(target, 0, false, id, DeviceChanged, this);
        RemoveForwarders(listened_);
        listened_ = target;
    }

    void RemoveForwarders(SonorelDeviceID device) {
        if (device == kSonorelObjectUnknown) return;
        for (UInt32 id : kForwardedProperties)
            AudioDeviceRemovePropertyListener(device, 0, false, id, DeviceChanged, this);
    }

    // On the audio notification thread.
    static VYStatus DeviceChanged(SonorelDeviceID device, UInt32, Boolean, UInt32 property, void* client) {
        auto* unit = static_cast<OutputUnit*>(client);
        if (device != unit->device_) return kErrNone;  // a switch is under way
        if (property == kSonorelDevicePropertyStreamFormat ||
            property == kSonorelDevicePropertyStreamConfiguration) {
            AudioStreamBasicDescription f;
            bool changed = false;
            if (DeviceFormat(device, &f)) {
                ConfigGuard guard(*unit);
                // One change can be announced under both the stream format and the stream
                // configuration. Comparing with the stored format means that the second
                // announcement, or one the unit caused itself, reconfigures nothing.
                if (std::memcmp(&f, &unit->OutputFormat(0), sizeof f) != 0) {
                    unit->Reconfigure([&] {
                        unit->StoreFormat(kSonorelUnitScopeOutput, 0, f);
                        return kErrNone;
                    });
                    changed = true;
                }
            }
            // Clients are told after the guard's block has ended, so their listeners do not run
            // under this guard.
            if (changed)
                unit->NotifyPropertyChanged(kSonorelUnitPropertyStreamFormat, kSonorelUnitScopeOutput, 0);
            // The input element follows the device's input too: its device side, and the map back to every
            // input channel.
            bool inputChanged = false;
            {
                ConfigGuard guard(*unit);
                const AudioStreamBasicDescription in = DeviceInputFormat(device);
                // A map the client set survives as long as the device's input format stays the
                // same; a changed format resets it. An input that reports no channels leaves the
                // map and formats as they are.
                if (in.mChannelsPerFrame && std::memcmp(&in, &unit->InputFormat(1), sizeof in) != 0) {
                    unit->Reconfigure([&] {
                        unit->FollowDeviceInput();
                        return kErrNone;
                    });
                    inputChanged = true;
                }
            }
            if (inputChanged) unit->NotifyPropertyChanged(kSonorelUnitPropertyStreamFormat, kSonorelUnitScopeInput, 1);
        }
        // The device's own property is passed on too, after the unit's formats are up to date, so
        // a listener that reads them now gets the new ones.
        unit->NotifyPropertyChanged(property, kSonorelUnitScopeGlobal, 0);
        return kErrNone;
    }

    static VYStatus DefaultDeviceChanged(UInt32, void* client) {
        auto* unit = static_cast<OutputUnit*>(client);
        const SonorelDeviceID device = DefaultOutputDevice();
        // With no default device to go to, the unit stays where it is.
        if (device == kSonorelObjectUnknown) return kErrNone;
        VYStatus err;
        {
            // The guard has a block of its own because MoveDeviceListeners below must run without
            // it. A failed switch moves no listeners and notifies nobody.
            ConfigGuard guard(*unit);
            err = unit->SwitchDevice(device);
        }
        if (err == kErrNone) {
            unit->MoveDeviceListeners();
            unit->NotifyPropertyChanged(kSonorelOutputUnitPropertyCurrentDevice, kSonorelUnitScopeGlobal, 0);
        }
        return kErrNone;
    }

    // Writes every sample of the device's buffer, rendered or (on a failure) silence: the device
    // need not clear it first.
    static VYStatus DeviceIOProc(SonorelDeviceID, const AudioTimeStamp*, const AudioBufferList* inputData,
                                 const AudioTimeStamp* inputTime, AudioBufferList* outputData,
                                 const AudioTimeStamp* outputTime, void* client) {
        auto* unit = static_cast<OutputUnit*>(client);
        // Input goes before output, so what the callback takes in is already there when the same
        // cycle's output is rendered. The channel test also protects the division in DeliverInput.
        if (unit->inputEnabled_.load() && inputData && inputTime && inputData->mNumberBuffers == 1 &&
            inputData->mBuffers[0].mNumberChannels > 0)
            unit->DeliverInput(inputData->mBuffers[0], *inputTime);
        const bool output = unit->outputEnabled_.load();
        if (!outputData || outputData->mNumberBuffers < 1 || outputData->mBuffers[0].mNumberChannels == 0)
            return output ? kErrParam : kErrNone;
        if (!output) {
            // Input only: the device's buffer (handed over uncleared) is silence.
            std::memset(outputData->mBuffers[0].mData, 0, outputData->mBuffers[0].mDataByteSize);
            return kErrNone;
        }
        const SonorelBuffer& b = outputData->mBuffers[0];
        // The frame count comes from the buffer the device hands over: 4096 bytes of two channels
        // are 4096 / 4 / 2 = 512 frames.
        const UInt32 frames = b.mDataByteSize / 4 / b.mNumberChannels;
        SonorelUnitRenderActionFlags flags = 0;
        const VYStatus err = unit->Render(&flags, outputTime, 0, frames, outputData);
        // A render can fail before RenderUnit has written anything, for example on an
        // uninitialized unit, so the silence is written here.
        if (err != kErrNone && outputData->mBuffers[0].mData)
            std::memset(outputData->mBuffers[0].mData, 0, b.mDataByteSize);
        return err;
    }

    // On the device's I/O thread: the input callback, with the buffer there for element 1's render.
    void DeliverInput(const SonorelBuffer& in, const AudioTimeStamp& time) {
        // Describes the device's buffer without copying it. RenderInput reads the samples in
        // place, so they are good only during this delivery.
        const Captured c{this, static_cast<const float*>(in.mData), in.mNumberChannels,
                         in.mDataByteSize / 4 / in.mNumberChannels};
        tCaptured = &c;
        tDelivering = this;
        AudioBufferList none{};  // the delivery's own render hands out no buffers
        SonorelUnitRenderActionFlags flags = 0;
        // The callback is reached through Render, not called directly, so that it falls under the
        // same exclusion from reconfiguration as any other render.
        Render(&flags, &time, 1, c.frames, &none);  // not initialized: nothing is delivered
        // RenderUnit clears the mark when it gets that far, but Render may refuse earlier. A mark
        // left set would turn a later render of element 1 on this thread into a delivery.
        tDelivering = nullptr;
        tCaptured = nullptr;
    }

    const OutputKind kind_;
    std::atomic<bool> inputEnabled_{false};
    std::atomic<bool> outputEnabled_{true};
    std::atomic<UInt32> captureSetting_{0};
    std::vector<SInt32> map_;                           // under the configuration lock; read by renders
    SonorelUnitRenderCallbackRecord inputCallback_{};  // likewise
    // Atomic because DeviceChanged and the property calls read it without taking the lock
    // themselves. It is changed in PostConstructor and SwitchDevice, and procID_ must change along
    // with it.
    std::atomic<SonorelDeviceID> device_{kSonorelObjectUnknown};
    // Atomic because Stop clears it from the I/O thread without the lock.
    std::atomic<bool> started_{false};
    std::atomic<bool> offerDeviceBuffer_{false};  // kVYOutputUnitPropertyOfferDeviceBuffer
    SonorelDeviceIOProcID procID_ = nullptr;  // on device_, under the configuration lock
    std::mutex moveLock_;                   // listened_ and moving the forwarders
    SonorelDeviceID listened_ = kSonorelObjectUnknown;
    std::vector<float> scratch_;  // the input, MaxFrames() frames per channel
    // Raw bytes, because an AudioBufferList ends in an array whose length depends on the number of
    // buffers. RenderUnit casts it back to that type.
    std::vector<unsigned char> listStorage_;
};

// Fixes the kind, so that SonorelUnitEntry can build the unit from the component instance alone.
// This kind starts on the default output device and is the one whose device a client can set.
class HALOutputUnit : public OutputUnit {
  public:
    explicit HALOutputUnit(ComponentInstance self) : OutputUnit(self, OutputKind::kHAL) {}
};
// Starts on the default output device too, but moves along when the system's default changes.
class DefaultOutputUnit : public OutputUnit {
  public:
    explicit DefaultOutputUnit(ComponentInstance self) : OutputUnit(self, OutputKind::kDefault) {}
};
// Plays on the virtual DV device, which is created if it does not exist, and looks it up again at
// Start.
class DVOutputUnit : public OutputUnit {
  public:
    explicit DVOutputUnit(ComponentInstance self) : OutputUnit(self, OutputKind::kDV) {}
};

// The unit calls and the output unit's own.
constexpr SelectorEntry kOutputUnitOwnRows[] = {
    METHOD(AudioOutputUnitStart, &OutputUnit::Start),
    METHOD(AudioOutputUnitStop, &OutputUnit::Stop),
};
// The common unit calls come first and the output unit's Start and Stop are appended, so
// kOutputUnitRanges has to agree with this order.
constexpr auto kOutputUnitRows = JoinRows(kSonorelUnitRows, kOutputUnitOwnRows);
constexpr SelectorRange kOutputUnitRanges[] = {kSonorelUnitRanges[0], {0}, {3}};
constexpr SelectorTable kOutputUnitTable{kOutputUnitRows, kSonorelUnitStandardSelectors, kOutputUnitRanges};

// Routes component calls for the three kinds through the one table, so Start and Stop are reached
// in the same way as the common unit calls.
VYStatus OutputUnit::ComponentEntryDispatch(ComponentParameters* p, SonorelUnitBase* self) {
    return DispatchUnit(kOutputUnitTable, p, self);
}

}  // namespace

// The three entry points have external linkage, while the classes stay private to the unnamed
// namespace; the template argument is what selects the kind.
VYStatus HALOutputUnitEntry(ComponentParameters* params, void* storage) {
    return SonorelUnitEntry<HALOutputUnit>(params, storage);
}
VYStatus DefaultOutputUnitEntry(ComponentParameters* params, void* storage) {
    return SonorelUnitEntry<DefaultOutputUnit>(params, storage);
}
VYStatus DVOutputUnitEntry(ComponentParameters* params, void* storage) {
    return SonorelUnitEntry<DVOutputUnit>(params, storage);
}
