// The output device processor (see output_device.h).
#include "render/audio/output_device.h"

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#include "host/audio/audio_device.h"
#include "host/interfaces/clock_glue.h"
#include "host/settings/settings.h"
#include "host/sound/channel_layout.h"
#include "render/audio/output_processors.h"

// Drives the output unit at the end of an audio chain: it opens the unit, pulls the chain from the
// unit's render callback, feeds the sync clock and can delay a left and right pair. Control
// threads and the render thread share atomics; the pause count turns renders silent, and the
// render lock tells a control thread when the last audible render has let go. Device listeners
// just set change flags and mark a configuration as pending, which silences the chain until
// UpdateDeviceConfiguration has applied the changes. Formats, layouts and the render callback are
// set up in CreateProcessor, before InitializeProcessor starts the unit.
std::atomic<UInt8> AudioContextProcessorOutputDevice::gEnableStartupSync{1};

namespace {

// The longest a control thread waits for a running render to let go of the render lock before it
// gives up, and the sleep between two tries. The render thread itself does not wait on that lock.
constexpr auto kPauseBudget = std::chrono::milliseconds(500);
constexpr auto kPauseStep = std::chrono::microseconds(25);
constexpr UInt32 kUnassignedLabel = 0xFFFFFFFF;

// The properties the device's listener hears, in this order.
constexpr UInt32 kDeviceListenerList[] = {
    kSonorelDevicePropertyProcessorOverload,      kSonorelOutputUnitPropertyCurrentDevice,
    kSonorelDevicePropertyNominalSampleRate,      kSonorelDevicePropertyStreamConfiguration,
    kSonorelDevicePropertyPreferredChannelLayout, kSonorelDevicePropertyPreferredChannelsForStereo,
    kSonorelDevicePropertySafetyOffset,           kSonorelDevicePropertyLatency,
    kSonorelDevicePropertyBufferFrameSize,
};

// Yields 0 for a zero, negative or NaN product and for one too large for SInt32, so a countdown
// made from it cannot wrap. 48000 Hz and 15 s give 720000 frames.
SInt32 FramesOf(Float64 rate, Float64 seconds) {
    const Float64 frames = rate * seconds;
    return frames > 0 && frames < 2147483647.0 ? static_cast<SInt32>(frames) : 0;
}

// The block comes zeroed, so each label is set to unassigned by hand: a described channel without
// a role must not read as label 0. Returns a null pointer when memory runs out, which callers have
// to test.
StreamLayoutPtr DescribedLayout(UInt32 channels) {
    auto* layout = static_cast<AudioChannelLayout*>(std::calloc(1, SonorelChannelLayoutSize(channels)));
    if (layout) {
        layout->mChannelLayoutTag = kSonorelChannelLayoutTag_UseChannelDescriptions;
        layout->mNumberChannelDescriptions = channels;
        for (UInt32 i = 0; i < channels; ++i)
            layout->mChannelDescriptions[i].mChannelLabel = kUnassignedLabel;
    }
    return StreamLayoutPtr(layout);
}

}  // namespace

// Opens nothing yet; the unit, the render lock and the listeners come with CreateProcessor.
AudioContextProcessorOutputDevice::AudioContextProcessorOutputDevice(AudioContextChannel* channel,
                                                                     UInt32 position)
    : AudioContextProcessor("OutputDevice") {
    SetChannelAndPosition(channel, position);
}

// DisposeProcessor has to run first: it replaces the clock, which may add one more entry to the
// retired feeds closed by this loop. The device UID goes last, and just when CreateProcessor
// retained it.
AudioContextProcessorOutputDevice::~AudioContextProcessorOutputDevice() {
    DisposeProcessor();
    for (ClockFeed* feed : m_retiredFeeds) {
        if (feed->clock) CloseComponent(feed->clock);
        delete feed;
    }
    if (m_ownsUID) BKRelease(DeviceUID());
}

// The string is borrowed from the processor description. It is used as a UID for the kinds UID and
// DV, the ones for which CreateProcessor retains it.
BKStringRef AudioContextProcessorOutputDevice::DeviceUID() const {
    return reinterpret_cast<BKStringRef>(Description().processorDataRef);
}

// This is the channel count the chain was configured with. After the device changes it stays at
// the old value until UpdateDeviceConfiguration runs.
UInt32 AudioContextProcessorOutputDevice::DeviceChannels() const {
    return m_deviceFormat.mChannelsPerFrame;
}

// ---- Device values -----------------------------------------------------------------------

UInt32 AudioContextProcessorOutputDevice::ReadUInt32(UInt32 id, UInt32 scope) const {
    // A missing unit and a failed read both give 0, so callers cannot tell them from a real 0. The
    // latency, offset and buffer sums built on this then simply leave that part out.
    SonorelUnit unit = SonorelUnitInstance();
    UInt32 value = 0;
    UInt32 size = sizeof value;
    if (!unit || SonorelUnitGetProperty(unit, id, scope, 0, &value, &size) != kErrNone) return 0;
    return value;
}

// The fraction of a frame is cut off, and an unknown rate gives 0. At 48000 Hz each millisecond of
// latency counts as 48 frames.
UInt32 AudioContextProcessorOutputDevice::AC3LatencyFrames() const {
    const Float64 rate = m_sampleRate.load();
    return rate > 0 ? static_cast<UInt32>(rate * kAudioContextAC3LatencyMilliseconds * 0.001) : 0;
}

// Depends on m_ac3Enabled and m_sampleRate, so whoever changes one of them must store it first and
// call this afterwards, as SetAC3 does.
UInt32 AudioContextProcessorOutputDevice::ReadLatency() const {
    UInt32 latency = ReadUInt32(kSonorelDevicePropertyLatency, kSonorelUnitScopeOutput);
    if (m_ac3Enabled.load()) latency += AC3LatencyFrames();
    return latency;
}

// Caches what the render, the clock and the startup sync record need, so that they read atomics
// instead of asking the unit.
void AudioContextProcessorOutputDevice::ReadDeviceValues() {
    m_deviceID.store(ReadUInt32(kSonorelOutputUnitPropertyCurrentDevice, kSonorelUnitScopeGlobal));
    m_deviceLatency.store(ReadLatency());
    m_safetyOffset.store(ReadUInt32(kSonorelDevicePropertySafetyOffset, kSonorelUnitScopeOutput));
    // The larger of the two sizes wins, since the chain must be ready for the longest buffer. With
    // a variable size of 4096 and a fixed size of 512 it stores 4096; with no variable size (0) it
    // stores 512.
    UInt32 frames = ReadUInt32(kSonorelDevicePropertyUsesVariableBufferFrameSizes, kSonorelUnitScopeGlobal);
    const UInt32 fixed = ReadUInt32(kSonorelDevicePropertyBufferFrameSize, kSonorelUnitScopeGlobal);
    if (fixed > frames) frames = fixed;
    m_bufferFrameSize.store(frames);
}

// ---- Life cycle --------------------------------------------------------------------------

VYStatus AudioContextProcessorOutputDevice::CreateProcessor() {
    if (HasFlags(kAudioContextProcessorCreated)) return kErrNone;
    // The switch is shared by all output devices, so creating one re-reads the setting for the
    // others too. It decides which clock CreateClock opens and whether renders feed it.
    gEnableStartupSync.store(VYDebugKeysGetBoolean(nullptr, "AudioContextStartupSync", true) ? 1 : 0);
    const UInt32 kind = DeviceKind();
    BKStringRef uid = DeviceUID();
    // m_ownsUID outlives DisposeProcessor, so creating the processor again does not retain the
    // string a second time. The destructor does the single matching release.
    if (!m_ownsUID && (kind == kAudioContextDeviceKindUID || kind == kAudioContextDeviceKindDV) && uid) {
        BKRetain(uid);
        m_ownsUID = true;
    }
    ComponentDescription d{0, 0, kVistrelManufacturer, 0, 0};
    // Without a UID the unit follows the default output. With one, a HAL unit is opened and
    // pointed at the named device further down.
    if (kind == kAudioContextDeviceKindUID) {
        d.componentType = kSonorelUnitTypeOutput;
        d.componentSubType = uid ? kSonorelUnitSubTypeHALOutput : kSonorelUnitSubTypeDefaultOutput;
    } else if (kind == kAudioContextDeviceKindDV) {
        d.componentType = kSonorelUnitTypeDVOutput;
        d.componentSubType = kSonorelUnitSubTypeDVOutput;
    }
    Component c = FindNextComponent(nullptr, &d);
    if (!c) return kErrNeededObjectMissing;
    SonorelUnit unit = nullptr;
    if (VYStatus err = OpenAComponent(c, &unit)) return err;
    SetAudioUnit(unit);
    // Translates the UID into a device ID, writing the answer into `device` through the
    // translation record. An unknown UID is not an error here: the unit then keeps the device it
    // was opened with.
    if (kind == kAudioContextDeviceKindUID && uid) {
        SonorelDeviceID device = kSonorelObjectUnknown;
        SonorelValueTranslation translation{&uid, sizeof uid, &device, sizeof device};
        UInt32 size = sizeof translation;
        if (AudioHardwareGetProperty(kSonorelHardwarePropertyDeviceForUID, &size, &translation) == kErrNone &&
            device != kSonorelObjectUnknown)
            SonorelUnitSetProperty(unit, kSonorelOutputUnitPropertyCurrentDevice, kSonorelUnitScopeGlobal, 0,
                                 &device, sizeof device);
    }
    // Zero means free. The block is made once per creation and deleted in DisposeProcessor after
    // the unit has stopped.
    if (!m_renderLock) {
        m_renderLock = new (std::nothrow) std::atomic<UInt32>(0);
        if (!m_renderLock) return kErrMemFull;
    }
    InitializeFastDispatch();
    SetFlags(kAudioContextOutputDeviceFlags);
    ReadDeviceValues();

    // Just the channel count and the sample rate are taken from the device. The chain gets a
    // canonical format built from them on the unit's input side, and m_deviceFormat remembers it
    // for later comparison.
    AudioStreamBasicDescription device{};
    if (VYStatus err = AudioContextProcessor::GetFormat(kAudioContextScopeOutput, 0, &device)) return err;
    InitializeCanonicalStreamFormat(device.mChannelsPerFrame, device.mSampleRate, false, &m_deviceFormat);
    m_sampleRate.store(m_deviceFormat.mSampleRate);
    if (VYStatus err = AudioContextProcessor::SetFormat(kAudioContextScopeInput, 0, &m_deviceFormat))
        return err;
    // ReadDeviceValues ran before the sample rate was stored, so its AC-3 share was not computed
    // from this rate. The latency is read again now that the rate is known.
    if (m_ac3Enabled.load()) m_deviceLatency.store(ReadLatency());
    // A null result pointer builds and caches the layouts without copying one out. GetStereoLayout
    // relies on this, because it does not build anything itself.
    if (VYStatus err = GetLayout(kAudioContextScopeOutput, 0, nullptr)) return err;
    const SonorelUnitRenderCallbackRecord callback{&OutputDeviceRender, this};
    if (VYStatus err = SonorelUnitSetProperty(unit, kSonorelUnitPropertySetRenderCallback, kSonorelUnitScopeInput,
                                            0, &callback, sizeof callback))
        return err;
    // The result is ignored on purpose of the fallback: OutputDeviceRender takes either kind of
    // buffer, and declines an interleaved one it cannot use.
    const UInt32 offer = 1;
    SonorelUnitSetProperty(unit, kVYOutputUnitPropertyOfferDeviceBuffer, kSonorelUnitScopeInput, 0, &offer,
                         sizeof offer);
    for (UInt32 id : kDeviceListenerList)
        SonorelUnitAddPropertyListener(unit, id, &DevicePropertyListenerProc, this);
    // Remembers that the listeners are in place, so DisposeProcessor does not remove them when
    // creation failed before this point.
    m_listening = true;
    return kErrNone;
}

// Takes things down from the outside in: listeners, then the unit, then what a render reads (lock,
// delay rings, clock), then the layouts. Freeing the rings or the lock before the unit has stopped
// would pull them from under a running render. Does nothing on a processor that was not created.
VYStatus AudioContextProcessorOutputDevice::DisposeProcessor() {
    if (!HasFlags(kAudioContextProcessorCreated)) return kErrNone;
    if (SonorelUnit unit = SonorelUnitInstance()) {
        if (m_listening)
            for (UInt32 id : kDeviceListenerList)
                SonorelUnitRemovePropertyListener(unit, id, &DevicePropertyListenerProc, this);
        m_listening = false;
        AudioOutputUnitStop(unit);  // no render reaches the chain after this
        DisposeFastDispatch();
        // Cleared before the component is closed, so that SonorelUnitInstance does not hand out a
        // closed unit.
        SetAudioUnit(nullptr);
        CloseComponent(unit);
    }
    delete m_renderLock;
    m_renderLock = nullptr;
    DisposeDelayBuffer();
    m_delayEnabled.store(false);
    DisposeClock();
    {
        // Layouts are read and replaced by client threads under this lock, so they are freed under
        // it as well.
        std::lock_guard<std::mutex> lock(m_layoutLock);
        FreeLayouts();
    }
    SetFlags(0, kAudioContextProcessorCreated);
    return kErrNone;
}

// Starts the hardware ahead of time but in silence: with the pause count raised, renders deliver
// silence until Start drops it. Start then takes effect at the next buffer instead of waiting for
// the device to spin up.
VYStatus AudioContextProcessorOutputDevice::InitializeProcessor() {
    if (HasFlags(kAudioContextProcessorInitialized)) return kErrNone;
    SonorelUnit unit = SonorelUnitInstance();
    if (!unit) return kErrParam;
    if (VYStatus err = SonorelUnitInitialize(unit)) return err;
    SetFlags(kAudioContextProcessorInitialized);
    // Without a Start within 15 seconds of rendered frames the unit stops itself. At 48000 Hz with
    // 512-frame buffers, 1406 buffers bring 720000 down to 128, and the 1407th stops it. An
    // unknown rate gives 0, which means no countdown.
    m_stopCountdown.store(FramesOf(m_sampleRate.load(), 15.0));
    // Must come before the unit starts, or the first buffers would pull a chain that has not been
    // started.
    m_pauseCount.fetch_add(1);
    return AudioOutputUnitStart(unit);
}

VYStatus AudioContextProcessorOutputDevice::UninitializeProcessor() {
    SonorelUnit unit = SonorelUnitInstance();
    if (!HasFlags(kAudioContextProcessorInitialized) || !unit) return kErrNone;
    // A raised pause count or a live countdown marks a unit that is running just to play silence.
    // Clearing the clock state makes the first render after a new start restart the clock.
    if (m_pauseCount.load() != 0 || m_stopCountdown.load() > 0) {
        AudioOutputUnitStop(unit);
        m_clockStarted.store(false);
        m_lastSampleTime.store(0);
    }
    SonorelUnitUninitialize(unit);
    SetFlags(0, kAudioContextProcessorInitialized);
    return kErrNone;
}

// Stored frames of 0 mean that the chain has not been given a size yet, and the device's buffer
// size stands in for it.
VYStatus AudioContextProcessorOutputDevice::GetMaxRenderFrames(UInt32* out) {
    if (!out) return kErrParam;
    const UInt32 stored = StoredMaxRenderFrames();
    *out = stored ? stored : m_bufferFrameSize.load();
    return kErrNone;
}

// Holds nothing to resize at this point. The delay rings, which depend on the frame count, are
// rebuilt by UpdateDeviceConfiguration after it has set the channel's new maximum.
VYStatus AudioContextProcessorOutputDevice::UpdateMaxRenderFrames() {
    return kErrNone;
}

// ---- Layouts ------------------------------------------------------------------------------

void AudioContextProcessorOutputDevice::FreeLayouts() {
    // The caller holds m_layoutLock. BuildLayouts makes both again on the next request.
    m_deviceLayout.reset();
    m_stereoLayout.reset();
}

// Fills whichever of the two cached layouts is missing and keeps the one that is there. The caller
// must hold m_layoutLock. A failure frees both, so a later call starts over instead of meeting a
// half-built pair.
VYStatus AudioContextProcessorOutputDevice::BuildLayouts() {
    const UInt32 channels = m_deviceFormat.mChannelsPerFrame;
    SonorelUnit unit = SonorelUnitInstance();
    if (!unit) return kErrNeededObjectMissing;
    auto fail = [&](VYStatus err) {
        FreeLayouts();
        return err;
    };
    // A stereo layout made for another channel count would put its labels on the wrong number of
    // channels, so it is dropped and asked for again.
    if (m_stereoLayout && m_stereoLayout->mNumberChannelDescriptions != channels) m_stereoLayout.reset();
    if (!m_stereoLayout) {
        // The device counts channels from 1, so 0 means no answer and the index is one less. A
        // pair of 3 and 4 on an 8-channel device labels descriptions 2 and 3 and leaves the other
        // six unassigned. A pair outside the device's channels is ignored and leaves no stereo
        // layout.
        UInt32 pair[2] = {0, 0};
        UInt32 size = sizeof pair;
        if (SonorelUnitGetProperty(unit, kSonorelDevicePropertyPreferredChannelsForStereo, kSonorelUnitScopeOutput,
                                 0, pair, &size) == kErrNone &&
            pair[0] >= 1 && pair[1] >= 1 && pair[0] <= channels && pair[1] <= channels) {
            StreamLayoutPtr stereo = DescribedLayout(channels);
            if (!stereo) return fail(kErrMemFull);
            stereo->mChannelDescriptions[pair[0] - 1].mChannelLabel = kSonorelChannelLabel_Left;
            stereo->mChannelDescriptions[pair[1] - 1].mChannelLabel = kSonorelChannelLabel_Right;
            m_stereoLayout = std::move(stereo);
        }
    }
    if (m_deviceLayout) return kErrNone;
    StreamLayoutPtr chosen;
    UInt32 size = 0;
    // The size has to be asked first, since a layout varies in length with its descriptions. An
    // answer shorter than an empty layout is not read at all.
    if (SonorelUnitGetPropertyInfo(unit, kSonorelDevicePropertyPreferredChannelLayout, kSonorelUnitScopeOutput, 0,
                                 &size, nullptr) == kErrNone &&
        size >= SonorelChannelLayoutSize(0)) {
        auto* raw = static_cast<AudioChannelLayout*>(std::calloc(1, size));
        if (!raw) return fail(kErrMemFull);
        StreamLayoutPtr read(raw);
        UInt32 got = size;
        // The device may describe its layout by a tag or a bitmap; expanding turns it into one
        // description per channel, which the label checks below depend on.
        AudioChannelLayout* expanded = nullptr;
        if (SonorelUnitGetProperty(unit, kSonorelDevicePropertyPreferredChannelLayout, kSonorelUnitScopeOutput, 0,
                                 raw, &got) == kErrNone &&
            CopyAndExpandStreamLayout(raw, &expanded) == kErrNone) {
            StreamLayoutPtr layout(expanded);
            const UInt32 n = layout->mNumberChannelDescriptions;
            // Finds the highest channel with a real label, -1 if there is none. It tells whether a
            // layout longer than the device can be cut without losing a labelled channel.
            SInt64 last = -1;
            for (UInt32 i = 0; i < n; ++i) {
                const UInt32 label = layout->mChannelDescriptions[i].mChannelLabel;
                if (label != 0 && label != kUnassignedLabel) last = i;
            }
            // With 2 device channels and 6 descriptions, labels on the first two alone give last =
            // 1, and the layout is cut to 2. A label on the sixth gives last = 5, and the device's
            // layout is given up for a default one.
            const bool fallback = last < 0 || (n > channels && last >= static_cast<SInt64>(channels));
            if (!fallback) {
                if (n == channels) {
                    chosen = std::move(layout);
                } else {
                    // Brings the layout to exactly the device's channel count. Descriptions beyond
                    // it are dropped, and channels the device did not describe stay unassigned.
                    chosen = DescribedLayout(channels);
                    if (!chosen) return fail(kErrMemFull);
                    for (UInt32 i = 0; i < channels && i < n; ++i)
                        chosen->mChannelDescriptions[i] = layout->mChannelDescriptions[i];
                }
            }
        }
    }
    // Defaults when the device gave nothing usable: one channel is the center, otherwise the
    // preferred stereo pair applies, otherwise the first two channels are left and right.
    if (!chosen) {
        if (channels == 1) {
            chosen = DescribedLayout(1);
            if (!chosen) return fail(kErrMemFull);
            chosen->mChannelDescriptions[0].mChannelLabel = kSonorelChannelLabel_Center;
        } else if (m_stereoLayout) {
            // Copied because each cached layout has its own owner; the stereo one can be replaced
            // while the device layout stays.
            AudioChannelLayout* copy = nullptr;
            if (VYStatus err = CopyStreamLayout(m_stereoLayout.get(), &copy)) return fail(err);
            chosen.reset(copy);
        } else {
            chosen = DescribedLayout(channels);
            if (!chosen) return fail(kErrMemFull);
            if (channels >= 1) chosen->mChannelDescriptions[0].mChannelLabel = kSonorelChannelLabel_Left;
            if (channels >= 2) chosen->mChannelDescriptions[1].mChannelLabel = kSonorelChannelLabel_Right;
        }
    }
    // The cache is filled as the last step, so m_deviceLayout holds either nothing or a complete,
    // expanded layout.
    AudioChannelLayout* expanded = nullptr;
    if (VYStatus err = CopyAndExpandStreamLayout(chosen.get(), &expanded)) return fail(err);
    m_deviceLayout.reset(expanded);
    return kErrNone;
}

// Scope and bus are ignored: the device has one layout for both sides. The caller gets a copy of
// its own to free, or null in `out` on failure. A null `out` just builds the cache.
VYStatus AudioContextProcessorOutputDevice::GetLayout(UInt32, UInt32, AudioChannelLayout** out) {
    std::lock_guard<std::mutex> lock(m_layoutLock);
    if (out) *out = nullptr;
    if (VYStatus err = BuildLayouts()) return err == kErrMemFull ? kErrMemFull : err;
    if (!out) return kErrNone;
    return CopyStreamLayout(m_deviceLayout.get(), out);
}

// Replaces the cached layout without telling the device. The new one lasts until the next layout
// change or disposal frees the cache.
VYStatus AudioContextProcessorOutputDevice::SetLayout(UInt32, UInt32, const AudioChannelLayout* layout) {
    std::fputs("OutputDevice SetLayout called?!", stdout);
    // The copy is made before the lock is taken, so a failed copy leaves the current layout in
    // place.
    AudioChannelLayout* expanded = nullptr;
    if (VYStatus err = CopyAndExpandStreamLayout(layout, &expanded)) return err;
    std::lock_guard<std::mutex> lock(m_layoutLock);
    m_deviceLayout.reset(expanded);
    return kErrNone;
}

// Reports just what is cached. kErrNoStereoLayout means the device named no valid pair when the
// layouts were last built. The copy belongs to the caller.
VYStatus AudioContextProcessorOutputDevice::GetStereoLayout(UInt32, UInt32, AudioChannelLayout** out) {
    if (!out) return kErrParam;
    *out = nullptr;
    std::lock_guard<std::mutex> lock(m_layoutLock);
    if (!m_stereoLayout) return kErrNoStereoLayout;
    return CopyStreamLayout(m_stereoLayout.get(), out);
}

// ---- Transport ------------------------------------------------------------------------------

void AudioContextProcessorOutputDevice::SetClockSampleOffset() {
    ClockFeed* feed = m_clockFeed.load();
    // Renders feed the clock just when startup sync is on, so without it there is nothing to
    // correct. A rate of 0 would make the frame counts meaningless.
    if (!gEnableStartupSync.load() || !feed || !feed->clock || m_sampleRate.load() == 0) return;
    const Float64 rate = m_sampleRate.load();
    // The offset is the safety offset plus one buffer, with the latency passed separately: 32 and
    // 512 frames give an offset of 544. It has to be sent again whenever one of these values
    // changes, which is why the listener and SetAC3 call this method.
    ClockSetSampleOffsetAndLatency(feed->clock, m_safetyOffset.load() + m_bufferFrameSize.load(),
                                   m_deviceLatency.load(), &rate);
}

// Has two ways to become audible. If the unit already runs in silence, lifting the pause is
// enough; if the countdown has stopped it, the pause count is 0 and the hardware is started again.
VYStatus AudioContextProcessorOutputDevice::Start(AudioContextCalibrationTimes* calibration, SInt64* time) {
    SonorelUnit unit = SonorelUnitInstance();
    if (!unit) return kErrNeededObjectMissing;
    SetClockSampleOffset();
    if (VYStatus err = AudioContextProcessor::Start(calibration, time)) return err;
    if (m_pauseCount.load() != 0) return Unpause();
    // A negative countdown means none is running. A last sample time of 0 makes the first render
    // restart the clock.
    m_stopCountdown.store(-1);
    m_lastSampleTime.store(0);
    return AudioOutputUnitStart(unit);
}

// Leaves the unit running and just reports whether there is one. The silence and the countdown
// begin in FinishStopping.
VYStatus AudioContextProcessorOutputDevice::Stop(SInt64*) {
    return SonorelUnitInstance() ? kErrNone : kErrNeededObjectMissing;
}

VYStatus AudioContextProcessorOutputDevice::FinishStopping() {
    // Raised whether or not a render let go in time: the run state below makes it silent.
    if (Pause() != kErrNone) m_pauseCount.fetch_add(1);
    // Set after Pause, which clears the countdown when it raises the count from 0. The unit keeps
    // playing silence for 15 seconds, so a Start in that time needs no hardware start.
    m_stopCountdown.store(FramesOf(m_sampleRate.load(), 15.0));
    AudioContextProcessor::Stop(nullptr);
    return AudioContextProcessor::FinishStopping();
}

// The rings are cleared just while renders are held off. If a render does not let go in time they
// keep their old sound, and the reset still reports success.
VYStatus AudioContextProcessorOutputDevice::Reset(AudioContextCalibrationTimes*) {
    ResetSniffer(true);
    if (m_delayEnabled.load() && PauseRender()) {
        ResetDelayBuffer();
        ResumeRender();
    }
    return kErrNone;
}

// Waits until the render in progress has let go, without keeping the lock. The caller must have
// raised the pause count first: a render that comes later, or collides with a try here, then finds
// the count raised and plays silence. Without a lock there is nothing to wait for.
bool AudioContextProcessorOutputDevice::WaitForRenderLock() {
    if (!m_renderLock) return true;
    const auto deadline = std::chrono::steady_clock::now() + kPauseBudget;
    for (;;) {
        // A previous value of 0 means nobody held it. Any other value means a render is inside, so
        // the added 1 is taken back before sleeping.
        if (m_renderLock->fetch_add(1) == 0) {
            m_renderLock->fetch_sub(1);
            return true;
        }
        m_renderLock->fetch_sub(1);
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(kPauseStep);
    }
}

// Pauses nest by counting. Success means that the last audible render is over and the caller may
// change what renders read; on failure the count is put back.
VYStatus AudioContextProcessorOutputDevice::Pause() {
    // Just the first pause clears the countdown; one made while the unit already counts down in
    // silence leaves it running.
    if (m_pauseCount.load() == 0) m_stopCountdown.store(-1);
    m_pauseCount.fetch_add(1);
    if (WaitForRenderLock()) return kErrNone;
    // A render still runs: the caller must not change what it reads.
    m_pauseCount.fetch_sub(1);
    return kErrStateForbids;
}

// Takes the count to 0 however many pauses were made, unlike ResumeRender, which undoes one. A
// count of 2 goes to 1 and then 0.
VYStatus AudioContextProcessorOutputDevice::Unpause() {
    SInt32 count = m_pauseCount.load();
    while (count > 0)
        if (m_pauseCount.compare_exchange_weak(count, count - 1)) --count;
    // `count` is lowered by hand after a successful exchange, while a failed one has reloaded it.
    // The countdown is cleared so that it cannot stop a unit that is audible again.
    m_stopCountdown.store(-1);
    return kErrNone;
}

// A short hold for changing render data. Unlike Pause it leaves the countdown alone. A true result
// must be matched by one ResumeRender; after false nothing is held and nothing may be changed.
bool AudioContextProcessorOutputDevice::PauseRender() {
    m_pauseCount.fetch_add(1);
    if (WaitForRenderLock()) return true;
    m_pauseCount.fetch_sub(1);
    return false;
}

void AudioContextProcessorOutputDevice::ResumeRender() {
    // One call too many would take the count below 0, and since renders test for anything but 0,
    // they would stay silent.
    m_pauseCount.fetch_sub(1);
}

// ---- Render ---------------------------------------------------------------------------------

void AudioContextProcessorOutputDevice::StopUnitFromRender() {
    // Runs on the render thread when the silent countdown is used up. The pause count goes to 0 so
    // that the next Start sees a stopped unit and starts it, instead of just lifting a pause.
    m_stopCountdown.store(-1);
    m_pauseCount.store(0);
    m_clockStarted.store(false);
    m_lastSampleTime.store(0);
    if (SonorelUnit unit = SonorelUnitInstance()) AudioOutputUnitStop(unit);
}

VYStatus AudioContextProcessorOutputDevice::OutputDeviceRender(void* refCon,
                                                               SonorelUnitRenderActionFlags* flags,
                                                               const AudioTimeStamp* timeStamp, UInt32 bus,
                                                               UInt32 frames, AudioBufferList* list) {
    // The unit calls this for each buffer. It feeds the clock first, even when the buffer will be
    // silent, then renders silence or the chain, and applies the delay last.
    auto* self = static_cast<AudioContextProcessorOutputDevice*>(refCon);
    if (!self || !timeStamp || !list) return kErrParam;
    // The device's own interleaved buffer, which the output unit offers first: taken when
    // the mixer right above writes it straight and nothing here reads a buffer per channel.
    const bool interleaved = list->mNumberBuffers == 1 && list->mBuffers[0].mNumberChannels > 1;
    // Declining has to happen before the clock is fed, because the same buffer is asked for again
    // per channel and would be counted twice.
    if (interleaved) {
        AudioContextProcessor* up = self->Upstream();
        if (self->m_delayEnabled.load() || self->SnifferInstalled() || !up || !up->RendersInterleaved())
            return kErrUnimplemented;  // before anything is consumed: pulled again per channel
    }
    RenderScope scope(*self);
    const Float64 rate = self->m_sampleRate.load(std::memory_order_relaxed);
    // The feed is loaded once and used for the whole buffer, so a clock replaced meanwhile cannot
    // mix two feeds. The acquire makes the feed's contents visible along with its pointer.
    ClockFeed* feed = self->m_clockFeed.load(std::memory_order_acquire);
    if (feed && feed->clock && rate != 0 && gEnableStartupSync.load(std::memory_order_relaxed)) {
        // The first buffer after a start, stop or device change restarts the clock. Taking this
        // buffer's own time as the last one makes the gap computed below 0.
        if (!self->m_clockStarted.load() || self->m_lastSampleTime.load() == 0) {
            if (feed->fast.restart)
                feed->fast.restart(feed->fast.clock);
            else
                ClockRestartSound(feed->clock);
            self->m_lastSampleTime.store(timeStamp->mSampleTime);
        }
        // m_lastSampleTime is where the previous buffer ended, so delta is the gap since then. If
        // that was 1024 and this buffer starts at 1536 with 512 frames, delta is 512 and the clock
        // advances by 1024, which makes up for the lost buffer.
        const Float64 last = self->m_lastSampleTime.load();
        const Float64 delta = timeStamp->mSampleTime - last;
        const auto samples = static_cast<UInt32>(static_cast<SInt64>(frames) + static_cast<SInt64>(delta));
        self->m_lastSampleTime.store(timeStamp->mSampleTime + frames);
        if (feed->fast.update)
            feed->fast.update(feed->fast.clock, samples, rate, timeStamp);
        else
            ClockUpdateSoundSamplesAndTimeStamp(feed->clock, samples, &rate, timeStamp);
    }
    // Set with or without a clock; this is also what kAudioContextPropertyDeviceRunning reports.
    self->m_clockStarted.store(true);

    // Covers an explicit pause as well as a stopped run state, so the output is silent even if
    // FinishStopping could not wait out the last render.
    if (self->m_pauseCount.load() != 0 || self->RunState() == kAudioContextProcessorStopped) {
        const VYStatus result = self->RenderInputProcSilence(flags, timeStamp, bus, frames, list);
        const SInt32 countdown = self->m_stopCountdown.load();
        if (countdown > 0) {
            // The last stretch need not be a full buffer: with 128 frames left, a buffer of 512
            // stops the unit. A countdown of 0 or less was never armed or has been cleared.
            if (frames >= static_cast<UInt32>(countdown))
                self->StopUnitFromRender();
            else
                self->m_stopCountdown.store(countdown - static_cast<SInt32>(frames));
        }
        return result;
    }
    // The render tries the lock once and goes on without it if it is taken, because waiting here
    // would miss the device's deadline. It then leaves the delay alone, as a control thread may be
    // at work on the rings.
    bool held = false;
    if (self->m_renderLock) {
        if (self->m_renderLock->fetch_add(1) == 0)
            held = true;
        else
            self->m_renderLock->fetch_sub(1);
    }
    VYStatus result;
    // Asked again now that the lock has been tried: a pause may have come after the first check,
    // and its caller may already be changing what the chain reads.
    if (self->m_pauseCount.load() != 0) {
        result = self->RenderInputProcSilence(flags, timeStamp, bus, frames, list);
    } else {
        // While a configuration is pending the chain is still pulled and then overwritten with
        // silence, since its output is in the old format. The result stays the chain's own.
        result = AudioContextProcessorRender(self, flags, timeStamp, bus, frames, list);
        if (self->m_configurationPending.load())
            self->RenderInputProcSilence(flags, timeStamp, bus, frames, list);
        // A delay turned on since the check above starts with the next buffer.
        if (held && !interleaved && self->m_delayEnabled.load()) result = self->ApplyDelay(frames, list);
    }
    // Released after the delay, so that WaitForRenderLock also covers the use of the rings.
    if (held) self->m_renderLock->fetch_sub(1);
    return result;
}

// ---- Delay ------------------------------------------------------------------------------------

VYStatus AudioContextProcessorOutputDevice::CreateDelayBuffer() {
    // Needs renders held off, or the delay still disabled. The old rings are freed first, so a
    // failure leaves none.
    DisposeDelayBuffer();
    UInt32 maxFrames = 0;
    GetMaxRenderFrames(&maxFrames);
    // The spare frames beyond the latency hold the buffer being written. With 1000 frames of
    // latency and a maximum of 512, the ring is 1512 frames long and a full buffer comes out 1512
    // - 512 = 1000 frames late. No rate and no buffer size make 0 frames, which is refused.
    const UInt32 frames = AC3LatencyFrames() + maxFrames;
    if (frames == 0) return kErrParam;
    const size_t ringBytes = size_t{frames} * sizeof(Float32);
    // One zeroed block serves both rings, so the delay starts with silence and there is a single
    // pointer to free. The second ring begins right behind the first.
    void* storage = std::calloc(1, 2 * ringBytes);
    if (!storage) return kErrMemFull;
    m_delay.storage = storage;
    m_delay.frames = frames;
    m_delay.rings[0] = static_cast<Float32*>(storage);
    m_delay.rings[1] = m_delay.rings[0] + frames;
    m_delayFrames = frames;
    m_delayWritePosition = 0;
    m_delayReadPosition = 0;
    return kErrNone;
}

void AudioContextProcessorOutputDevice::DisposeDelayBuffer() {
    // Freeing a null block is harmless, so this may run when there are no rings. Clearing the
    // record makes ApplyDelay report missing storage.
    std::free(m_delay.storage);
    m_delay = Delay{};
    m_delayFrames = 0;
}

void AudioContextProcessorOutputDevice::ResetDelayBuffer() {
    // The read position needs no reset, because ApplyDelay works it out from the write position
    // for each buffer.
    if (m_delay.storage) std::memset(m_delay.storage, 0, size_t{m_delay.frames} * 2 * sizeof(Float32));
    m_delayWritePosition = 0;
}

VYStatus AudioContextProcessorOutputDevice::ApplyDelay(UInt32 frames, AudioBufferList* list) {
    if (!m_delay.storage) return kErrNeededObjectMissing;
    const SInt32 indexes[2] = {m_leftChannelIndex.load(), m_rightChannelIndex.load()};
    // -1 means that SetDelay found no such channel. Both must be known, because delaying one side
    // alone would pull the pair apart.
    if (indexes[0] < 0 || indexes[1] < 0) return kErrNone;
    const UInt32 ring = m_delayFrames;
    // More frames than the ring holds cannot be delayed through it.
    if (frames > ring) return kErrNone;
    // Reading starts just behind the frames about to be written, which is the oldest sound in the
    // ring. The delay is therefore the ring length minus this buffer's frames. The modulo below
    // needs a ring of at least one frame, which CreateDelayBuffer ensures.
    m_delayReadPosition = (frames + m_delayWritePosition) % ring;
    for (int i = 0; i < 2; ++i) {
        // A channel that the list lacks, or whose buffer is missing or too short, is passed over.
        // The other channel is still delayed.
        if (static_cast<UInt32>(indexes[i]) >= list->mNumberBuffers) continue;
        SonorelBuffer& buffer = list->mBuffers[indexes[i]];
        auto* samples = static_cast<Float32*>(buffer.mData);
        if (!samples || buffer.mDataByteSize / sizeof(Float32) < frames) continue;
        Float32* r = m_delay.rings[i];
        // Both copies may wrap. Writing 512 frames at 1024 in a ring of 1512 puts 488 at the end
        // and 24 at the start. The write must come before the read: a buffer longer than half the
        // ring reads back some of the frames just written, and the read overwrites the samples.
        UInt32 first = std::min(frames, ring - m_delayWritePosition);
        std::memcpy(r + m_delayWritePosition, samples, first * sizeof(Float32));
        std::memcpy(r, samples + first, (frames - first) * sizeof(Float32));
        first = std::min(frames, ring - m_delayReadPosition);
        std::memcpy(samples, r + m_delayReadPosition, first * sizeof(Float32));
        std::memcpy(samples + first, r, (frames - first) * sizeof(Float32));
    }
    // Moved once, after both channels, so that the two rings stay at the same position.
    m_delayWritePosition = (frames + m_delayWritePosition) % ring;
    return kErrNone;
}

VYStatus AudioContextProcessorOutputDevice::SetDelay(bool on) {
    // Turning on what is on already would throw away the sound held in the rings.
    if (on == m_delayEnabled.load()) return kErrNone;
    // The rings change only while no render uses them.
    if (!PauseRender()) return kErrStateForbids;
    VYStatus err = kErrNone;
    if (!on) {
        // Switched off before the rings go, and renders resume after that.
        m_delayEnabled.store(false);
        DisposeDelayBuffer();
        ResumeRender();
        return kErrNone;
    }
    err = CreateDelayBuffer();
    if (err == kErrNone) {
        // Start out as not found. Without a head processor, or without labels from it, the delay
        // counts as on but ApplyDelay leaves the samples alone.
        m_leftChannelIndex.store(-1);
        m_rightChannelIndex.store(-1);
        AudioContextProcessor* head =
            Channel() ? Channel()->ProcessorAt(kAudioContextInputPosition) : nullptr;
        if (head) {
            // Asks the processor at the channel's input position how many channels it puts out,
            // then for their labels, to learn which buffers carry left and right. At least one
            // description is allocated even for 0 channels.
            AudioStreamBasicDescription format{};
            head->GetFormat(kAudioContextScopeOutput, 0, &format);
            const UInt32 n = format.mChannelsPerFrame;
            auto* layout =
                static_cast<AudioChannelLayout*>(std::calloc(1, SonorelChannelLayoutSize(n ? n : 1)));
            if (!layout) {
                err = kErrMemFull;
            } else {
                layout->mNumberChannelDescriptions = n;
                AudioContextElement bus{kAudioContextElementSize, kAudioContextInputPosition,
                                        kAudioContextScopeInput, 0};
                if (head->ProcessorPropertyMessage(kAudioContextMessageGet, kAudioContextPropertyOverlay,
                                                   &bus, layout) == kErrNone) {
                    // The answer may state more descriptions than were allocated, so the count is
                    // limited to n. If a label occurs twice, the later channel is used.
                    const UInt32 described = std::min(layout->mNumberChannelDescriptions, n);
                    for (UInt32 i = 0; i < described; ++i) {
                        if (layout->mChannelDescriptions[i].mChannelLabel == kSonorelChannelLabel_Left)
                            m_leftChannelIndex.store(static_cast<SInt32>(i));
                        if (layout->mChannelDescriptions[i].mChannelLabel == kSonorelChannelLabel_Right)
                            m_rightChannelIndex.store(static_cast<SInt32>(i));
                    }
                }
                std::free(layout);
            }
        }
    }
    // Enabled as the very last step, when the rings and the channel indexes are ready for the
    // render.
    if (err == kErrNone)
        m_delayEnabled.store(true);
    else
        DisposeDelayBuffer();
    // Reached on success and on failure alike, to undo the hold taken above.
    ResumeRender();
    return err;
}

// ---- AC-3 and reconfiguration ---------------------------------------------------------------------

void AudioContextProcessorOutputDevice::StopForReconfiguration(bool* stoppedHere) {
    *stoppedHere = false;
    // `stoppedHere` stays false when an outer caller has already stopped the unit, so an inner
    // reconfiguration does not restart it too early.
    if (m_stoppedForReconfiguration.load()) return;
    // A raised pause count also stands for a running unit, one that plays silence. A unit at rest
    // is left at rest and is not started afterwards.
    if (m_pauseCount.load() != 0 || RunState() == kAudioContextProcessorStarted) {
        if (SonorelUnit unit = SonorelUnitInstance()) AudioOutputUnitStop(unit);
        m_clockStarted.store(false);
        m_lastSampleTime.store(0);
        m_stoppedForReconfiguration.store(true);
        *stoppedHere = true;
    }
}

void AudioContextProcessorOutputDevice::RestartAfterReconfiguration(bool stoppedHere) {
    // Just the caller that stopped the unit starts it again; it passes back the value
    // StopForReconfiguration gave it.
    if (!stoppedHere) return;
    if (SonorelUnit unit = SonorelUnitInstance()) AudioOutputUnitStart(unit);
    m_stoppedForReconfiguration.store(false);
}

VYStatus AudioContextProcessorOutputDevice::FreshRun(bool hold) {
    // Holds the device back so that its next run begins afresh, with the clock restarted by its
    // first render. Holding twice stops it once, and releasing starts it just when this method had
    // stopped it.
    SonorelUnit unit = SonorelUnitInstance();
    if (!unit) return kErrNeededObjectMissing;
    if (hold) {
        // A device stepped by hand keeps its steps; one stopped for another reason stays as it is.
        if (m_heldForFreshRun.load() || m_stoppedForReconfiguration.load() ||
            VYAudioDeviceIsHandStepped(m_deviceID.load()))
            return kErrNone;
        AudioOutputUnitStop(unit);
        m_clockStarted.store(false);
        m_lastSampleTime.store(0);
        m_heldForFreshRun.store(true);
        return kErrNone;
    }
    // The exchange clears the mark as it reads it, so one hold leads to one start even if the
    // release is sent twice.
    if (m_heldForFreshRun.exchange(false)) return AudioOutputUnitStart(unit);
    return kErrNone;
}

VYStatus AudioContextProcessorOutputDevice::SetAC3(bool on) {
    // Asking for the current state must not stop the device, nor replace the saved rate with the
    // present one.
    if (on == m_ac3Enabled.load()) return kErrNone;
    SonorelUnit unit = SonorelUnitInstance();
    // The unit is stopped during the switch. Each way out below restarts it through the same flag.
    bool stopped = false;
    StopForReconfiguration(&stopped);
    AudioStreamBasicDescription device{};
    UInt32 size = sizeof device;
    const bool readable = SonorelUnitGetProperty(unit, kSonorelUnitPropertyStreamFormat, kSonorelUnitScopeOutput, 0,
                                               &device, &size) == kErrNone;
    if (on) {
        // Remembered so that switching off can put the device's rate back.
        if (readable) m_savedSampleRate = device.mSampleRate;
        // Hog mode is claimed with this process's ID and gives it sole use of the device. If the
        // claim fails, the AC-3 flag and the latency are unchanged and the unit runs on as before.
        const SInt32 pid = static_cast<SInt32>(getpid());
        if (SonorelUnitSetProperty(unit, kSonorelDevicePropertyHogMode, kSonorelUnitScopeGlobal, 0, &pid,
                                 sizeof pid) != kErrNone) {
            std::fputs("Could not get device hog mode\n", stdout);
            std::fflush(stdout);
            RestartAfterReconfiguration(stopped);
            return kErrDeviceHog;
        }
    } else {
        // The rate is restored before hog mode is given up, while this process still has the
        // device to itself. Nothing is written if the rate was not known or is the same.
        if (readable && m_savedSampleRate != 0 && m_savedSampleRate != device.mSampleRate) {
            device.mSampleRate = m_savedSampleRate;
            SonorelUnitSetProperty(unit, kSonorelUnitPropertyStreamFormat, kSonorelUnitScopeOutput, 0, &device,
                                 sizeof device);
        }
        // A process ID of -1 gives up the exclusive use.
        const SInt32 none = -1;
        SonorelUnitSetProperty(unit, kSonorelDevicePropertyHogMode, kSonorelUnitScopeGlobal, 0, &none, sizeof none);
    }
    // The order matters: ReadLatency adds the AC-3 share according to this flag, and the clock
    // must be told the new latency before the unit restarts.
    m_ac3Enabled.store(on);
    m_deviceLatency.store(ReadLatency());
    SetClockSampleOffset();
    RestartAfterReconfiguration(stopped);
    return kErrNone;
}

void AudioContextProcessorOutputDevice::NotifyChannel(UInt32 id) {
    // Without a channel or a listener collection the notice is dropped. It is sent deferred while
    // the audio context is holding listener notifications back.
    AudioContextChannel* channel = Channel();
    if (!channel) return;
    if (const AudioContextChannel::ListenerHold listeners = channel->ListenerCollection())
        VYComponentPropertyListenerCollectionNotifyListeners(
            listeners.get(), channel->GetComponentInstance(), kAudioContextNotifyClassPerformance, id, nullptr,
            AudioContextBase::DeferringListenerNotifications() ? kComponentPropertyNotifyDeferred : 0);
}

void AudioContextProcessorOutputDevice::DevicePropertyListenerProc(void* refCon, SonorelUnit,
                                                                   SonorelUnitPropertyID id,
                                                                   SonorelUnitScope scope, SonorelUnitElement) {
    // Reconfigures nothing itself. It refreshes cached values, notes what changed and notifies the
    // channel; the real work waits for a kAudioContextPropertyDevice message, which runs
    // UpdateDeviceConfiguration.
    auto* self = static_cast<AudioContextProcessorOutputDevice*>(refCon);
    if (!self) return;
    bool clockUpdate = false;
    switch (id) {
        case kSonorelDevicePropertyNominalSampleRate:
        case kSonorelDevicePropertyStreamConfiguration:
            self->m_formatChanged.store(true);
            break;
        case kSonorelDevicePropertyPreferredChannelLayout:
            self->m_layoutChanged.store(true);
            break;
        case kSonorelDevicePropertyPreferredChannelsForStereo:
            // The stereo layout is rebuilt by the configuration update, on a client thread.
            self->m_stereoChanged.store(true);
            break;
        case kSonorelOutputUnitPropertyCurrentDevice:
            // A different device may differ in everything, so format and layout are both marked
            // and the cached values are read again. The clock restarts with the next buffer.
            self->m_clockStarted.store(false);
            self->m_layoutChanged.store(true);
            self->m_formatChanged.store(true);
            self->ReadDeviceValues();
            clockUpdate = true;
            break;
        case kSonorelDevicePropertyBufferFrameSize: {
            // Uses the same rule as ReadDeviceValues: the larger of the variable and the fixed
            // size.
            UInt32 frames =
                self->ReadUInt32(kSonorelDevicePropertyUsesVariableBufferFrameSizes, kSonorelUnitScopeGlobal);
            const UInt32 fixed = self->ReadUInt32(kSonorelDevicePropertyBufferFrameSize, kSonorelUnitScopeGlobal);
            self->m_bufferFrameSize.store(fixed > frames ? fixed : frames);
            clockUpdate = true;
            break;
        }
        case kSonorelDevicePropertyLatency:
            self->m_deviceLatency.store(self->ReadLatency());
            clockUpdate = true;
            break;
        case kSonorelDevicePropertySafetyOffset:
            self->m_safetyOffset.store(
                self->ReadUInt32(kSonorelDevicePropertySafetyOffset, kSonorelUnitScopeOutput));
            clockUpdate = true;
            break;
        case kSonorelDevicePropertyProcessorOverload:
            // Overloads on the input side are not counted, as they do not disturb the output.
            if (scope != kSonorelUnitScopeInput) {
                self->m_stallCount.fetch_add(1);
                self->NotifyChannel(kAudioContextPropertyOutputChannels);
            }
            break;
        default:
            break;
    }
    // Sent after the switch, when the new values have been stored.
    if (clockUpdate) self->SetClockSampleOffset();
    // Before the chain has taken its frames from the device (none stored) it takes the buffer as it is
    // then: only a buffer that differs from what the chain took calls for a reconfiguration (which stops
    // and starts the device, and the sound already given to it with it).
    const UInt32 stored = self->StoredMaxRenderFrames();
    // If the chain took 512 frames and the device now uses 1024, the change is marked. A change
    // back to 512 before the update leaves the mark set, and the update then finds nothing to
    // resize.
    if (stored != 0 && self->m_bufferFrameSize.load() != stored) self->m_bufferSizeChanged.store(true);
    if (self->m_formatChanged.load() || self->m_layoutChanged.load() || self->m_bufferSizeChanged.load() ||
        self->m_stereoChanged.load()) {
        // Set before the notice goes out, so a client that reacts at once finds it set. From here
        // on renders are silent until UpdateDeviceConfiguration clears it.
        self->m_configurationPending.store(true);
        self->NotifyChannel(kAudioContextPropertyDevice);
    }
}

// Applies the changes noted by the listener in a fixed order: format, layouts, stereo pair, then
// the channel and its buffer size. Each way out clears the pending mark, since leaving it set
// would keep the output silent.
VYStatus AudioContextProcessorOutputDevice::UpdateDeviceConfiguration() {
    AudioContextChannel* channel = Channel();
    SonorelUnit unit = SonorelUnitInstance();
    if (!unit || !channel) {
        m_configurationPending.store(false);
        return kErrNeededObjectMissing;
    }
    AudioContextChannelFormatPayload change{};
    bool notify = false, reconfigure = false;
    // Reading and clearing in one step keeps a change that arrives during the update: it sets the
    // flag again for the next one.
    if (m_formatChanged.exchange(false)) {
        AudioStreamBasicDescription device{};
        UInt32 size = sizeof device;
        if (VYStatus err = SonorelUnitGetProperty(unit, kSonorelUnitPropertyStreamFormat, kSonorelUnitScopeOutput,
                                                0, &device, &size)) {
            m_configurationPending.store(false);
            return err;
        }
        // m_deviceFormat is what the chain was last set to, so a notice without a real change of
        // rate or channels causes no reconfiguration.
        if (device.mSampleRate != m_deviceFormat.mSampleRate) {
            m_deviceFormat.mSampleRate = device.mSampleRate;
            m_sampleRate.store(device.mSampleRate);
            change.inputSampleRate = change.outputSampleRate = device.mSampleRate;
            notify = reconfigure = true;
        }
        // Layouts depend on the channel count, so they are marked as changed too. The block below
        // then rebuilds them and sets `notify`, without which the new format would not reach the
        // chain.
        if (device.mChannelsPerFrame != m_deviceFormat.mChannelsPerFrame) {
            InitializeCanonicalStreamFormat(device.mChannelsPerFrame, m_deviceFormat.mSampleRate, false,
                                            &m_deviceFormat);
            m_layoutChanged.store(true);
            reconfigure = true;
        }
    }
    // Owns the copy that `change` points to, so it has to live until the channel has been sent the
    // message.
    StreamLayoutPtr layoutForChannel;
    if (m_layoutChanged.exchange(false)) {
        // Freed and rebuilt under one hold of the lock, so another thread cannot fetch a layout in
        // between.
        std::lock_guard<std::mutex> lock(m_layoutLock);
        FreeLayouts();
        BuildLayouts();
        if (m_deviceLayout) {
            AudioChannelLayout* copy = nullptr;
            if (CopyStreamLayout(m_deviceLayout.get(), &copy) == kErrNone) layoutForChannel.reset(copy);
        }
        change.inputLayout = change.outputLayout = layoutForChannel.get();
        notify = true;
    }
    bool stereo = false;
    if (m_stereoChanged.exchange(false)) {
        std::lock_guard<std::mutex> lock(m_layoutLock);
        // Just the stereo layout is dropped; BuildLayouts asks the device for the new pair and
        // keeps the device layout.
        m_stereoLayout.reset();
        BuildLayouts();
        stereo = true;
    }
    const bool bufferSize = m_bufferSizeChanged.load();
    // A new buffer size also needs the unit stopped, even if format and layout are the same.
    if (bufferSize) reconfigure = true;
    if (notify || bufferSize) {
        bool stoppedHere = false;
        AudioContextProcessor* head = channel->ProcessorAt(kAudioContextInputPosition);
        if (reconfigure) {
            // The unit must be at rest while formats and buffers change beneath it.
            StopForReconfiguration(&stoppedHere);
            if (notify) {
                if (VYStatus err =
                        AudioContextProcessor::SetFormat(kAudioContextScopeInput, 0, &m_deviceFormat)) {
                    m_configurationPending.store(false);
                    RestartAfterReconfiguration(stoppedHere);
                    return err;
                }
                // The head is uninitialized before the channel passes the new format on, and
                // initialized again below once the format and the buffer size are settled.
                if (head) head->Uninitialize();
                channel->ChannelPropertyMessage(kAudioContextMessageSet, kAudioContextPropertyChannelFormat,
                                                nullptr, &change);
            }
        } else if (notify) {
            channel->ChannelPropertyMessage(kAudioContextMessageSet, kAudioContextPropertyChannelFormat,
                                            nullptr, &change);
        }
        if (bufferSize) {
            // Cleared before the size is read, so a change that comes after this point is marked
            // anew.
            m_bufferSizeChanged.store(false);
            const UInt32 frames = m_bufferFrameSize.load();
            // The device may have gone back to the size the chain already uses.
            if (frames != StoredMaxRenderFrames()) {
                channel->SetMaxRenderFrames(frames);
                // The ring length contains the maximum frame count, so the rings are made again
                // after it has changed. If a render does not let go, the old rings stay, and
                // ApplyDelay passes on undelayed any buffer longer than they are.
                if (m_delayEnabled.load() && PauseRender()) {
                    CreateDelayBuffer();
                    ResumeRender();
                }
            }
        }
        if (reconfigure) {
            if (head && notify) {
                head->Initialize();
                // A chain that plays on needs its head configured for the new format and
                // started again (uninitializing stopped it), as a processor added to a
                // playing channel is: it would render silence from now on otherwise.
                if (channel->StateFlags() & kAudioContextStateRunning) {
                    head->Reset(nullptr);
                    head->Start(nullptr, nullptr);
                }
            }
            // The unit starts once the chain is ready for the new format, though its renders stay
            // silent until the pending mark is cleared at the end.
            RestartAfterReconfiguration(stoppedHere);
        }
    }
    if (stereo) {
        // The mixer maps stereo sources onto the new pair.
        if (AudioContextProcessor* head = channel->ProcessorAt(kAudioContextInputPosition))
            head->ProcessorPropertyMessage(kAudioContextMessageSet, kAudioContextPropertyDevice, nullptr,
                                           nullptr);
    }
    m_configurationPending.store(false);
    return kErrNone;
}

// ---- Clock ------------------------------------------------------------------------------------

void AudioContextProcessorOutputDevice::ReplaceClock(ComponentInstance clock) {
    // Takes over the given clock; null just removes the present one. The old feed is either closed
    // here or kept for the destructor.
    ClockFeed* feed = nullptr;
    if (clock) {
        feed = new (std::nothrow) ClockFeed;
        if (feed) {
            // The feed is filled in before it is published, as a render may pick it up at once.
            // Without fast dispatch its entries are empty, and the render goes through the
            // component calls instead.
            feed->clock = clock;
            if (ClockGetFastDispatchInfo(clock, &feed->fast) != kErrNone) feed->fast = {};
        }
    }
    ClockFeed* old = m_clockFeed.exchange(feed);
    if (!old) return;
    // Closed once no render can still be feeding it.
    if (WaitForRenders()) {
        if (old->clock) CloseComponent(old->clock);
        delete old;
    } else {
        // A render may still be using the old feed, so it is put aside, and the destructor closes
        // its clock.
        m_retiredFeeds.push_back(old);
    }
}

void AudioContextProcessorOutputDevice::DisposeClock() {
    ReplaceClock(nullptr);
}

VYStatus AudioContextProcessorOutputDevice::CreateClock() {
    ComponentInstance clock = nullptr;
    // With startup sync the clock advances by the samples that renders report to it, and it needs
    // the offset and latency right away. Without it the clock is tied to the device by its UID.
    if (gEnableStartupSync.load()) {
        if (VYStatus err = OpenADefaultComponent(FourCC("clok"), FourCC("samp"), &clock)) return err;
        ReplaceClock(clock);
        SetClockSampleOffset();
        return kErrNone;
    }
    // Without startup sync, a device of another kind gets no clock. That is not an error: GetClock
    // then returns null with kErrNone.
    if (DeviceKind() != kAudioContextDeviceKindUID) return kErrNone;
    const ComponentDescription d{FourCC("clok"), FourCC("snou"), 0, 0, 0};
    Component c = FindNextComponent(nullptr, &d);
    if (!c) return kErrNeededObjectMissing;
    if (VYStatus err = OpenAComponent(c, &clock)) return err;
    // Until ReplaceClock takes it, the clock belongs to this method and must be closed on failure.
    if (VYStatus err = ClockSetAudioDeviceUID(clock, DeviceUID())) {
        CloseComponent(clock);
        return err;
    }
    ReplaceClock(clock);
    return kErrNone;
}

// Makes the clock on first use. The caller borrows it: the feed still owns it, and it is closed
// after being replaced or when the processor goes away.
VYStatus AudioContextProcessorOutputDevice::GetClock(ComponentInstance* out) {
    if (!out) return kErrParam;
    *out = nullptr;
    if (!m_clockFeed.load()) {
        if (VYStatus err = CreateClock()) return err;
    }
    ClockFeed* feed = m_clockFeed.load();
    *out = feed ? feed->clock : nullptr;
    return kErrNone;
}

// Setting the present clock again must do nothing, because ReplaceClock would close the very clock
// being set. A new one becomes the processor's to close. Null removes the clock, and the next
// GetClock makes another.
VYStatus AudioContextProcessorOutputDevice::SetClock(ComponentInstance clock) {
    ClockFeed* feed = m_clockFeed.load();
    if ((feed ? feed->clock : nullptr) == clock) return kErrNone;
    ReplaceClock(clock);
    return kErrNone;
}

// The string is not retained for the caller. Kinds whose description does not carry a UID are
// refused.
VYStatus AudioContextProcessorOutputDevice::GetDeviceUID(BKStringRef* out) {
    if (!out) return kErrParam;
    const UInt32 kind = DeviceKind();
    if (kind != kAudioContextDeviceKindUID && kind != kAudioContextDeviceKindDV) return kErrParam;
    *out = DeviceUID();
    return kErrNone;
}

// Counts the overloads reported by the listener outside the input scope. A null pointer is
// accepted and ignored.
VYStatus AudioContextProcessorOutputDevice::GetDeviceStallCount(UInt32* out) {
    if (out) *out = m_stallCount.load();
    return kErrNone;
}

// ---- Messages -----------------------------------------------------------------------------------

VYStatus AudioContextProcessorOutputDevice::ProcessorPropertyMessage(UInt32 flags, UInt32 id,
                                                                     AudioContextElement* element,
                                                                     void* data) {
    // Without a unit any message is accepted and has no effect, so `data` is left unwritten on a
    // get.
    if (!SonorelUnitInstance()) return kErrNone;
    const bool set = flags & kAudioContextMessageSet;
    const bool get = flags & kAudioContextMessageGet;
    switch (id) {
        // Despite its name this switches the delay: a byte other than 0 turns it on. A get
        // succeeds without writing to `data`.
        case kAudioContextPropertyDeviceLatency:
            if (!set) return kErrNone;
            if (!data) return kErrParam;
            return SetDelay(*static_cast<const UInt8*>(data) != 0);
        case kAudioContextPropertyDeviceRunning:
            if (!get) return kErrParam;
            if (!data) return kErrParam;
            *static_cast<UInt8*>(data) = m_clockStarted.load() ? 1 : 0;
            return kErrNone;
        case kAudioContextPropertyStartupSyncDevice: {
            if (!get) return kErrParam;
            if (!data) return kErrParam;
            AudioContextStartupSyncRecord record{};
            record.deviceLatency = m_deviceLatency.load();
            record.safetyOffset = m_safetyOffset.load();
            record.bufferFrameSize = m_bufferFrameSize.load();
            // The first term is widened to SInt64 so that the sum cannot overflow 32 bits. A
            // latency of 100, an offset of 32 and a buffer of 512 make 644 frames. With no known
            // rate the total is 0.
            const Float64 rate = m_sampleRate.load();
            record.totalFrames =
                rate != 0 ? SInt64{record.deviceLatency} + record.safetyOffset + record.bufferFrameSize : 0;
            record.sampleRate = static_cast<SInt32>(rate);
            record.reserved = 0;
            record.deviceID = m_deviceID.load();
            ClockFeed* feed = m_clockFeed.load();
            record.clock = feed ? feed->clock : nullptr;
            // No size comes with the message, so `data` must have room for the whole record. The
            // clock inside it is borrowed, as with GetClock.
            std::memcpy(data, &record, sizeof record);
            return kErrNone;
        }
        case kAudioContextPropertyDevice:
            if (!set) return kErrParam;
            // The result is dropped, so the sender sees success even when the device's format
            // could not be read.
            UpdateDeviceConfiguration();
            return kErrNone;
        case kAudioContextPropertyFreshRun:
            // A byte other than 0 holds the device, and 0 lets it go again.
            if (!set || !data) return kErrParam;
            return FreshRun(*static_cast<const UInt8*>(data) != 0);
        case kAudioContextPropertyAC3Enabled:
            if (!set) return kErrNone;
            if (!data) return kErrParam;
            return SetAC3(*static_cast<const UInt8*>(data) != 0);
        default:
            return AudioContextProcessor::ProcessorPropertyMessage(flags, id, element, data);
    }
}
