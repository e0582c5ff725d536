// The input mixer's buses, gains and messages (see input_mixer.h); the update and the
// hand-over to the render thread are in input_mixer_update.cpp.
#include "render/audio/input_mixer.h"

#include <cmath>
#include <cstring>
#include <new>

#include "host/audio/audio_context.h"
#include "host/sound/channel_layout.h"
#include "render/audio/audio_context_channel.h"

namespace {

// Two absent layouts count as equal and an absent one differs from a present one, so
// AudioChannelLayoutsAreEquivalent is reached only with two real layouts.
bool Equivalent(const AudioChannelLayout* a, const AudioChannelLayout* b) {
    if (!a || !b) return a == b;
    return AudioChannelLayoutsAreEquivalent(a, b);
}

// An absent layout counts as 0 channels, a width that ConfigureInputBus and ConfigureOutputBus
// refuse.
UInt32 LayoutChannels(const AudioChannelLayout* layout) {
    return layout ? GetAudioChannelCountFromLayout(layout) : 0;
}

// Zeroed, and at least one element long, so a null result means that memory ran out and not that n
// was 0. Nothing throws here; the callers turn null into kErrMemFull.
std::unique_ptr<Float32[]> NewFloats(UInt32 n) {
    std::unique_ptr<Float32[]> p(new (std::nothrow) Float32[n ? n : 1]);
    if (p) std::memset(p.get(), 0, sizeof(Float32) * (n ? n : 1));
    return p;
}

// Label for the outputs that a bus's target layout does not describe; ExpandedTargetLayout pads
// with it.
constexpr UInt32 kUnassignedLabel = 0xFFFFFFFF;

}  // namespace

AudioContextProcessorInputMixer::AudioContextProcessorInputMixer(AudioContextChannel* channel,
                                                                 UInt32 position)
    : AudioContextProcessor("Mixer") {
    SetChannelAndPosition(channel, position);
}

AudioContextProcessorInputMixer::~AudioContextProcessorInputMixer() {
    if (HasFlags(kAudioContextProcessorCreated)) DisposeProcessor();
    // What the render thread handed back, and what never reached it.
    ProcessMixerQueue(m_installQueue);
    ProcessMixerQueue(m_disposeQueue);
    // Deleting a queue flushes it and destroys its events, which is allowed only once no render
    // thread uses it. Both queues are therefore processed first, while their events can still be
    // read.
    delete m_installQueue;
    delete m_disposeQueue;
    for (std::atomic<SInt32>* counter : m_orphanCounters)
        delete counter;
}

// ---- Life cycle --------------------------------------------------------------------

VYStatus AudioContextProcessorInputMixer::CreateProcessor() {
    std::lock_guard<std::recursive_mutex> lock(m_busLock);
    // A second call changes nothing: the unit, the buses and their settings stay as they are.
    if (HasFlags(kAudioContextProcessorCreated)) return kErrNone;
    const ComponentDescription d{kSonorelUnitTypeMixer, kSonorelUnitSubTypeMatrixMixer, kVistrelManufacturer, 0,
                                 0};
    Component c = FindNextComponent(nullptr, &d);
    if (!c) return kErrNeededObjectMissing;
    SonorelUnit unit = nullptr;
    if (VYStatus err = OpenAComponent(c, &unit)) return err;
    m_output = OutputBus{};
    m_outputBusCapacity = 1;
    m_outputBusesInUse = 0;
    // One input bus exists from the start, which lets AllocateInputBus take a capacity of 0 as a
    // sign that there is nothing to grow. The unit has no owner yet at this point, so a failed
    // allocation has to close it by hand.
    m_inputBuses.reset(new (std::nothrow) InputBus[1]);
    if (!m_inputBuses) {
        CloseComponent(unit);
        return kErrMemFull;
    }
    m_inputBusCapacity = 1;
    m_inputBusesInUse = 0;
    void* storage = GetComponentInstanceStorage(unit);
    SonorelUnitRenderProc render = nullptr;
    UInt32 size = sizeof render;
    // Asks the unit for the direct address of its render procedure, which goes with the instance
    // storage fetched above. A unit that refuses, or answers with another size than a pointer's,
    // gets null installed instead, so a half-written address is not kept.
    if (SonorelUnitGetProperty(unit, kSonorelUnitPropertyFastDispatch, kSonorelUnitScopeGlobal,
                             kSonorelUnitRenderSelect, &render, &size) != kErrNone ||
        size != sizeof render)
        render = nullptr;
    InstallRenderUnit(unit, storage, render);
    // Set last: every early return above leaves the flags as they were, and the next call starts
    // over.
    SetFlags(kAudioContextInputMixerFlags);
    return kErrNone;
}

VYStatus AudioContextProcessorInputMixer::DisposeProcessor() {
    std::lock_guard<std::recursive_mutex> lock(m_busLock);
    if (!HasFlags(kAudioContextProcessorCreated)) return kErrNone;
    // Both queues are processed while the buses, the units and the supplier table still exist;
    // everything below takes those away.
    ProcessMixerQueue(m_installQueue);
    ProcessMixerQueue(m_disposeQueue);
    m_inputBuses.reset();
    m_inputBusCapacity = m_inputBusesInUse = 0;
    m_output = OutputBus{};
    m_outputBusCapacity = m_outputBusesInUse = 0;
    // Fetched before InstallRenderUnit clears it, because the unit is closed only after it has
    // been uninstalled.
    SonorelUnit unit = SonorelUnitInstance();
    // The configured mixer may be the installed unit itself or a different one. Only a different
    // one is closed here; the installed one is closed below, and closing it in both places would
    // close one instance twice.
    if (m_configuredMixer && m_configuredMixer != unit) CloseComponent(m_configuredMixer);
    m_configuredMixer = nullptr;
    DisposeFastDispatch();
    InstallRenderUnit(nullptr, nullptr, nullptr);
    if (unit) CloseComponent(unit);
    // The pointer is swapped for null before the table is freed, so a GetSupplierRef that loads it
    // from then on finds no table, whatever the count still says.
    FreeTable(m_renderSuppliers.exchange(nullptr));
    m_renderSupplierCount.store(0);
    m_needsReconfigure = false;
    m_mixerInitialized.store(false);
    SetFlags(0, kAudioContextProcessorCreated);
    return kErrNone;
}

VYStatus AudioContextProcessorInputMixer::DefaultOutputFormat(AudioStreamBasicDescription* format,
                                                              StreamLayoutPtr* layout) {
    // Looks downstream for the first processor that can name both an input format and an input
    // layout. With this mixer at position 2, nothing at 3, an insert submix at 4 and a complete
    // answer at 5, the format and layout of 5 are used. The two results are written together or
    // not at all.
    AudioContextChannel* channel = Channel();
    if (!channel) return kErrNeededObjectMissing;
    for (UInt32 p = Position() + 1; p <= kAudioContextLastPosition; ++p) {
        AudioContextProcessor* next = channel->ProcessorAt(p);
        if (!next || AudioProcessorDescriptionsMatch(next->Description(), kAudioContextProcessorInsertSubmix))
            continue;
        AudioStreamBasicDescription f{};
        AudioChannelLayout* l = nullptr;
        if (next->GetFormat(kAudioContextScopeInput, 0, &f) != kErrNone) continue;
        if (next->GetLayout(kAudioContextScopeInput, 0, &l) != kErrNone || !l) {
            // GetLayout hands over a copy that the caller frees. Here it is either null, which
            // free ignores, or a leftover of a failed call.
            std::free(l);
            continue;
        }
        *format = f;
        // From here the caller's pointer owns the copy.
        layout->reset(l);
        return kErrNone;
    }
    return kErrNeededObjectMissing;
}

VYStatus AudioContextProcessorInputMixer::InitializeProcessor() {
    std::lock_guard<std::recursive_mutex> lock(m_busLock);
    if (HasFlags(kAudioContextProcessorInitialized)) return kErrNone;
    // The unit and the single output bus both come from CreateProcessor, so that has to run first.
    if (!SonorelUnitInstance() || m_outputBusCapacity != 1) return kErrParam;
    // The queues are made once and survive UninitializeProcessor. If one of the two cannot be had,
    // the other is kept and a later attempt makes only the missing one.
    if (!m_disposeQueue) m_disposeQueue = new (std::nothrow) AudioContextScheduledTaskQueue;
    if (!m_installQueue) m_installQueue = new (std::nothrow) AudioContextScheduledTaskQueue;
    if (!m_disposeQueue || !m_installQueue) return kErrMemFull;
    m_installCounter.store(0);
    // An output set up earlier, by a client or by a previous initialisation, is kept as it is.
    // Otherwise the shape is taken from downstream; if nobody there can tell, the processor is
    // still initialised, with its output not yet in use, and SetFormat or SetLayout can configure
    // it later.
    if (!m_output.inUse) {
        AudioStreamBasicDescription format{};
        StreamLayoutPtr layout;
        if (DefaultOutputFormat(&format, &layout) == kErrNone) {
            AudioChannelLayout* expanded = nullptr;
            if (CopyAndExpandStreamLayout(layout.get(), &expanded) == kErrNone)
                layout.reset(expanded);
            else
                layout.reset();
            // Only the rate and the channel count are taken over from downstream; the sample
            // format itself becomes the canonical one. A rate or width of 0 makes the format
            // useless, and then the layout alone can still give the width.
            if (format.mSampleRate != 0 && format.mChannelsPerFrame != 0) {
                AudioStreamBasicDescription canonical{};
                InitializeCanonicalStreamFormat(format.mChannelsPerFrame, format.mSampleRate, false,
                                                &canonical);
                // ConfigureOutputBus refuses a format and a layout of different widths as a whole.
                // Dropping a 6 channel layout that came with a 2 channel format keeps the format
                // usable; passing both would leave the output unconfigured.
                if (layout && LayoutChannels(layout.get()) != canonical.mChannelsPerFrame) layout.reset();
                ConfigureOutputBus(0, &canonical, std::move(layout));
            } else if (layout) {
                ConfigureOutputBus(0, nullptr, std::move(layout));
            }
            m_needsReconfigure = true;
        }
    } else {
        m_needsReconfigure = true;
    }
    SetFlags(kAudioContextProcessorInitialized);
    return kErrNone;
}

VYStatus AudioContextProcessorInputMixer::UninitializeProcessor() {
    std::lock_guard<std::recursive_mutex> lock(m_busLock);
    if (!HasFlags(kAudioContextProcessorInitialized)) return kErrNone;
    // Messages are processed before the unit is uninitialised. The buses, the output and the
    // queues stay, so a later InitializeProcessor finds the output in use and continues with it.
    ProcessMixerQueue(m_installQueue);
    ProcessMixerQueue(m_disposeQueue);
    SonorelUnit unit = SonorelUnitInstance();
    if (!unit) return kErrParam;
    SonorelUnitUninitialize(unit);
    m_needsReconfigure = false;
    m_mixerInitialized.store(false);
    SetFlags(0, kAudioContextProcessorInitialized);
    return kErrNone;
}

VYStatus AudioContextProcessorInputMixer::UpdateMaxRenderFrames() {
    // Passes the stored frame count to the child contexts first and then to the mixer. A count of
    // 0 means none is known, and nobody is told.
    const UInt32 frames = StoredMaxRenderFrames();
    if (frames == 0) return kErrParam;
    if (AudioContextChannel* channel = Channel(); channel && channel->ContextTree()) {
        UInt32 value = frames;
        AudioContextChannelPropertyRecord record{
            kAudioContextChannelPropertyRecordSize, 0,       kAudioContextMessageSet,
            kAudioContextPropertyMaxFrames,         nullptr, &value};
        // Called before m_busLock is taken, so the children's handlers do not run under this
        // mixer's lock.
        channel->ContextTree()->CallRelated(channel->ContextToken(),
                                            kAudioContextPrivateChannelPropertySelect,
                                            kAudioContextRelationChildren, &record);
    }
    std::lock_guard<std::recursive_mutex> lock(m_busLock);
    SonorelUnit unit = SonorelUnitInstance();
    // While the mixer is not initialised the new limit goes straight to the unit. Once it is, the
    // limit is not written here: a reconfiguration is asked for and UpdateMixer carries it out.
    if (!m_mixerInitialized.load() && unit) {
        SonorelUnitSetProperty(unit, kSonorelUnitPropertyMaximumFramesPerSlice, kSonorelUnitScopeGlobal, 0, &frames,
                             sizeof frames);
        return kErrNone;
    }
    m_needsReconfigure = true;
    UpdateMixer(true, false);
    return kErrNone;
}

VYStatus AudioContextProcessorInputMixer::Reset(AudioContextCalibrationTimes* calibration) {
    // The base class resets first, then the mixer is updated. The result of the update is not
    // passed on; Reset reports success either way.
    AudioContextProcessor::Reset(calibration);
    UpdateMixer(true, false);
    return kErrNone;
}

// ---- Buses -------------------------------------------------------------------------

UInt32 AudioContextProcessorInputMixer::InputBusCapacity() const {
    std::lock_guard<std::recursive_mutex> lock(m_busLock);
    return m_inputBusCapacity;
}

UInt32 AudioContextProcessorInputMixer::InputBusesInUse() const {
    std::lock_guard<std::recursive_mutex> lock(m_busLock);
    return m_inputBusesInUse;
}

UInt32 AudioContextProcessorInputMixer::InputBusChannels(UInt32 bus) const {
    std::lock_guard<std::recursive_mutex> lock(m_busLock);
    // This asks about capacity and not about use: a released bus still answers with the width it
    // had, since its mixer inputs keep their place.
    return bus < m_inputBusCapacity ? m_inputBuses[bus].channels : 0;
}

SonorelUnit AudioContextProcessorInputMixer::ConfiguredMixer() const {
    std::lock_guard<std::recursive_mutex> lock(m_busLock);
    return m_configuredMixer;
}

// The bus, or null when the index is out of range or the slot is free. Call it with m_busLock
// held, and do not keep the pointer across AllocateInputBus, which may move all buses to a larger
// array.
AudioContextProcessorInputMixer::InputBus* AudioContextProcessorInputMixer::ValidInput(UInt32 bus) {
    if (bus >= m_inputBusCapacity || !m_inputBuses[bus].inUse) return nullptr;
    return &m_inputBuses[bus];
}

// Marks the bus's gains as out of date. A bus that was already invalid raises no new
// m_gainsChanged, so several changes in a row announce themselves once.
void AudioContextProcessorInputMixer::InvalidateInput(InputBus& b) {
    if (b.coefficientsValid) m_gainsChanged = true;
    b.coefficientsValid = 0;
}

// Both arrays are sized by the widths of the bus and the output, and GenerateInputCoefficients
// allocates only what is missing. They must therefore be dropped whenever either width changes, or
// it would write with the new width into arrays of the old one.
void AudioContextProcessorInputMixer::FreeInputCoefficients(InputBus& b) {
    b.crosspoints.reset();
    b.balanceFadeGains.reset();
    InvalidateInput(b);
}

VYStatus AudioContextProcessorInputMixer::AllocateInputBus(UInt32* out) {
    std::lock_guard<std::recursive_mutex> lock(m_busLock);
    if (!out) return kErrParam;
    if (!HasFlags(kAudioContextProcessorInitialized)) return kErrNeededObjectMissing;
    if (m_inputBusCapacity == 0) return kErrParam;
    // The lowest free slot is reused before the array grows, so a released bus number comes back
    // with the next allocation.
    UInt32 index = 0;
    while (index < m_inputBusCapacity && m_inputBuses[index].inUse)
        ++index;
    if (index == m_inputBusCapacity) {
        // With a capacity of 1, bus 0 taken and a growth of 8, the array becomes 9 long and the
        // new bus is number 1. Bus numbers stay the same, but every InputBus pointer taken earlier
        // is void after the move.
        const UInt32 capacity = m_inputBusCapacity + m_inputBusGrowth;
        std::unique_ptr<InputBus[]> grown(new (std::nothrow) InputBus[capacity]);
        if (!grown) return kErrMemFull;
        for (UInt32 i = 0; i < m_inputBusCapacity; ++i)
            grown[i] = std::move(m_inputBuses[i]);
        m_inputBuses = std::move(grown);
        m_inputBusCapacity = capacity;
    }
    InputBus& b = m_inputBuses[index];
    b.volume = 1.0f;
    // A bus that does not follow the output starts with one channel and no layout.
    // GenerateInputCoefficients needs a layout, so such a bus has no coefficients until it is
    // given one.
    if (!m_newBusesFollowOutput) {
        b.channels = 1;
    } else {
        if (!m_output.inUse) return kErrParam;
        b.channels = OutputChannels();
        if (m_output.layout) {
            AudioChannelLayout* copy = nullptr;
            if (VYStatus err = CopyStreamLayout(m_output.layout.get(), &copy)) return err;
            b.layout.reset(copy);
        }
        b.formatChanged = 1;
        m_inputFormatChanged = true;
    }
    // Set after the steps that can fail: an early return above leaves the slot free and the count
    // right, although an array that has grown stays grown.
    b.inUse = 1;
    ++m_inputBusesInUse;
    *out = index;
    // The bus is allocated whatever the update finds; a failed update is retried by the next.
    UpdateMixer(false, false);
    return kErrNone;
}

VYStatus AudioContextProcessorInputMixer::ReleaseInputBus(UInt32 bus) {
    std::lock_guard<std::recursive_mutex> lock(m_busLock);
    InputBus* b = ValidInput(bus);
    if (!b) return kErrParam;
    // Buses lie side by side on the mixer's inputs, and the position of each is the sum of the
    // widths before it. With widths 2, 1 and 2, the third bus starts at input 3; releasing the
    // second must not shift it to 2, so the width outlives the reset of the slot.
    const UInt32 channels = b->channels;
    *b = InputBus{};
    b->channels = channels;  // the mixer input keeps its shape
    --m_inputBusesInUse;
    return kErrNone;
}

VYStatus AudioContextProcessorInputMixer::SetSupplier(UInt32 bus, const AudioContextSupplier* supplier) {
    std::lock_guard<std::recursive_mutex> lock(m_busLock);
    InputBus* b = ValidInput(bus);
    if (!b || !supplier) return kErrNeededObjectMissing;
    b->supplier = *supplier;
    // A source with a procedure is only stored on the bus; the table the render thread reads is
    // not touched here. Taking a source away (a null procedure) goes on below, because the table
    // must stop naming it.
    if (supplier->proc) return kErrNone;
    b->formatChanged = 1;
    m_inputFormatChanged = true;
    // Taken before the update, so that the choice below rests on whether something rendered when
    // the source was removed.
    const bool live = Live();
    const VYStatus err = UpdateMixer(false, true);
    if (!live) {
        // Nothing renders now, but the table still names the old source: a render that
        // starts before the next update must not call it.
        AudioContextSupplier* table = m_renderSuppliers.load();
        // The table can be absent or shorter than the bus array, for instance when buses were
        // added since it was built, hence both checks.
        if (table && bus < m_renderSupplierCount.load()) table[bus] = AudioContextSupplier{};
    }
    return err;
}

VYStatus AudioContextProcessorInputMixer::GetSupplier(UInt32 bus, AudioContextSupplier* out) {
    std::lock_guard<std::recursive_mutex> lock(m_busLock);
    InputBus* b = ValidInput(bus);
    if (!b) return kErrNeededObjectMissing;
    // A null out makes the call a plain test whether the bus is in use.
    if (out) *out = b->supplier;
    return kErrNone;
}

VYStatus AudioContextProcessorInputMixer::GetSupplierRef(UInt32 bus, const AudioContextSupplier** out) {
    if (!out) return kErrParam;
    // Reads the render table without m_busLock, so the answer is what rendering uses now, which
    // can lag behind the supplier that GetSupplier returns. The result points into the table and
    // is good only while that table is installed. A missing table or entry gives null with
    // kErrNone, so callers must test the pointer and not the status.
    AudioContextSupplier* table = m_renderSuppliers.load(std::memory_order_acquire);
    *out = table && bus < m_renderSupplierCount.load(std::memory_order_acquire) ? &table[bus] : nullptr;
    return kErrNone;
}

VYStatus AudioContextProcessorInputMixer::GetInputEnable(UInt32 bus, UInt8* out) {
    if (!out) return kErrParam;
    // Answers from the render table and not from the bus's own enabled flag: a bus that is
    // switched on but has no source in the table yet counts as disabled.
    const AudioContextSupplier* entry = nullptr;
    GetSupplierRef(bus, &entry);
    *out = entry && entry->proc ? 1 : 0;
    return kErrNone;
}

void AudioContextProcessorInputMixer::NotifyConfiguration() {
    // SetInputEnable and SetLayout call this after their block with m_busLock has ended, so
    // listeners do not run under the lock.
    AudioContextChannel* channel = Channel();
    if (!channel) return;
    if (const AudioContextChannel::ListenerHold listeners = channel->ListenerCollection())
        VYComponentPropertyListenerCollectionNotifyListeners(
            listeners.get(), channel->GetComponentInstance(), kAudioContextMessageClassProperty,
            kAudioContextPropertyBusConfiguration, nullptr,
            AudioContextBase::DeferringListenerNotifications() ? kComponentPropertyNotifyDeferred : 0);
}

VYStatus AudioContextProcessorInputMixer::SetInputEnable(UInt32 bus, UInt8 enable) {
    bool notify = false;
    VYStatus err = kErrNone;
    // A mixer that runs in a channel whose parent has not started yet is not live: a change made
    // now would wait for a reset of this channel that its parent's start does not bring, and the bus
    // would never be pulled. Its own channel paused keeps any render out while the change is made
    // in place.
    AudioContextChannel* channel = Channel();
    // All four must hold: nothing rendering through this mixer, this processor started, a channel
    // to pause, and that channel in the running state. In every other case the change is made
    // without pausing.
    const bool inPlace = !Live() && RunState() == kAudioContextProcessorStarted && channel &&
                         (channel->StateFlags() & kAudioContextStateRunning);
    if (inPlace)
        if (VYStatus paused = channel->PauseChannel()) return paused;
    {
        std::lock_guard<std::recursive_mutex> lock(m_busLock);
        InputBus* b = ValidInput(bus);
        if (!b) return kErrNeededObjectMissing;
        UInt8 on = enable ? 1 : 0;
        // While mute disables inputs, a muted bus cannot be switched on: enabling it stores 0, and
        // it comes on when the mute is lifted (see ProcessorParameterMessage).
        if (on && m_muteDisablesInput && b->muted) on = 0;
        // Compared before the new value is stored; enabling a bus that is already on raises no
        // enable change, although the gains are still marked below.
        if (on != b->enabled) {
            m_enablesChanged = true;
            b->enableChanged = 1;
        }
        b->enabled = on;
        m_gainsChanged = true;
        err = UpdateMixer(inPlace, false);
        // Looked up afresh after the update and read while the lock is held. Listeners are told
        // only if the change is still marked on the bus at this point.
        notify = ValidInput(bus) && m_inputBuses[bus].enableChanged;
    }
    // Resumed after the lock has been given up, just as the pause was made before it was taken.
    if (inPlace) channel->ResumeChannel();
    if (notify) NotifyConfiguration();
    return err;
}

// ---- Formats and layouts -------------------------------------------------------------

VYStatus AudioContextProcessorInputMixer::ConfigureInputBus(UInt32 bus,
                                                            const AudioStreamBasicDescription* format,
                                                            StreamLayoutPtr layout, bool* notify) {
    // Call with m_busLock held. The width comes from the layout if there is one, otherwise from
    // the format; when both are given they must agree, so a 2 channel format with a 6 channel
    // layout is refused, as is a call with neither. Every check comes before the first change, so
    // a refused call leaves the bus as it was.
    InputBus* b = ValidInput(bus);
    if (!b) return kErrNeededObjectMissing;
    UInt32 channels = 0;
    if (layout) {
        channels = LayoutChannels(layout.get());
        if (format && format->mChannelsPerFrame != channels) return kErrParam;
    } else if (format) {
        channels = format->mChannelsPerFrame;
    }
    if (channels == 0) return kErrParam;
    if (format) {
        if (!StreamFormatIsCanonical(format)) return kErrParam;
        // An input has no sample rate of its own; GetFormat reports the output's. With the output
        // at 48000, an input format of 44100 is refused once the processor is initialised. Before
        // that, or without an output, there is nothing to compare with.
        if (HasFlags(kAudioContextProcessorInitialized) && m_output.inUse &&
            format->mSampleRate != m_output.format.mSampleRate)
            return kErrStateForbids;
    }
    bool changed = false;
    // A new width discards the layout and the coefficient arrays, which no longer fit. With the
    // same width and another layout the arrays still fit, so they are only marked out of date, and
    // the format counts as changed only if the bus had no layout before.
    if (channels != b->channels || (b->layout && LayoutChannels(b->layout.get()) != channels)) {
        b->layout.reset();
        FreeInputCoefficients(*b);
        changed = true;
    } else if (layout && !Equivalent(layout.get(), b->layout.get())) {
        changed = !b->layout;
        b->layout.reset();
        InvalidateInput(*b);
    }
    // Noted before the layout is moved into the bus, after which the parameter is null.
    const bool layoutGiven = layout != nullptr;
    if (format) b->channels = channels;
    if (layout) {
        b->layout = std::move(layout);
        b->channels = channels;
    }
    // Before initialisation every call marks the format as changed, even one that repeats the
    // present width, so the first update afterwards looks at the bus.
    if (changed || !HasFlags(kAudioContextProcessorInitialized)) {
        b->formatChanged = 1;
        m_inputFormatChanged = true;
    }
    // Only a new layout on an enabled bus is worth telling listeners; a format alone is not.
    if (notify) *notify = layoutGiven && b->enabled;
    return kErrNone;
}

VYStatus AudioContextProcessorInputMixer::ConfigureOutputBus(UInt32 bus,
                                                             const AudioStreamBasicDescription* format,
                                                             StreamLayoutPtr layout) {
    // Call with m_busLock held. The width is settled as in ConfigureInputBus. The format is not
    // checked for being canonical here: SetFormat does that, and InitializeProcessor builds a
    // canonical one.
    UInt32 channels = 0;
    if (layout) {
        channels = LayoutChannels(layout.get());
        if (format && format->mChannelsPerFrame != channels) return kErrParam;
    } else if (format) {
        channels = format->mChannelsPerFrame;
    }
    if (channels == 0) return kErrParam;
    if (bus >= m_outputBusCapacity) return kErrNeededObjectMissing;
    bool replaceOnly = false;
    if (m_output.inUse) {
        // The inputs share the output's rate, so it cannot change under buses in use once the
        // processor is initialised. When it may change, the mixer has to be configured again.
        if (format && format->mSampleRate != m_output.format.mSampleRate) {
            if (HasFlags(kAudioContextProcessorInitialized) && m_inputBusesInUse)
                return kErrNeededObjectMissing;
            m_needsReconfigure = true;
        }
        // With an unchanged width the gains and all crosspoints still fit, and a different layout
        // is announced through m_outputFormatChanged alone. With a new width they are all
        // discarded, since the crosspoints of each input hold one value per output: going from 2
        // to 6 outputs turns a stereo bus's 4 values into 12.
        if (channels == OutputChannels() &&
            (!m_output.layout || LayoutChannels(m_output.layout.get()) == channels)) {
            if (layout && !Equivalent(layout.get(), m_output.layout.get())) {
                m_output.layout.reset();
                m_outputFormatChanged = true;
            }
            replaceOnly = true;
        } else {
            m_output.layout.reset();
            m_output.gains.reset();
            m_output.coefficientsValid = 0;
            for (UInt32 i = 0; i < m_inputBusCapacity; ++i)
                if (m_inputBuses[i].inUse) FreeInputCoefficients(m_inputBuses[i]);
        }
    }
    // Also reached by the first configuration, where the output is not in use yet and nothing
    // could be kept.
    if (!replaceOnly) m_needsReconfigure = true;
    if (format) m_output.format = *format;
    // A layout given alone sets the width and leaves the rate as it is. A format given alone with
    // a new width leaves the output without a layout, and then no output coefficients can be made
    // until one is set.
    if (layout) {
        m_output.layout = std::move(layout);
        m_output.format.mChannelsPerFrame = channels;
    }
    if (!m_output.inUse) {
        m_output.inUse = 1;
        ++m_outputBusesInUse;
    }
    return kErrNone;
}

VYStatus AudioContextProcessorInputMixer::GetFormat(UInt32 scope, UInt32 bus,
                                                    AudioStreamBasicDescription* format) {
    std::lock_guard<std::recursive_mutex> lock(m_busLock);
    if (!format) return kErrParam;
    if (scope == kAudioContextScopeInput) {
        InputBus* b = ValidInput(bus);
        // An input format is put together from the output's format and the bus's own width, which
        // is why it needs an output in use.
        if (!b || !m_output.inUse) return kErrNeededObjectMissing;
        *format = m_output.format;
        format->mChannelsPerFrame = b->channels;
        return kErrNone;
    }
    if (scope == kAudioContextScopeOutput) {
        if (bus >= m_outputBusCapacity) return kErrNeededObjectMissing;
        *format = m_output.format;
        return kErrNone;
    }
    // Any other scope succeeds and leaves the caller's format untouched.
    return kErrNone;
}

VYStatus AudioContextProcessorInputMixer::GetLayout(UInt32 scope, UInt32 bus, AudioChannelLayout** out) {
    std::lock_guard<std::recursive_mutex> lock(m_busLock);
    // The result is null unless a copy is handed over. Another scope than input or output returns
    // kErrNone with null, so callers test both the status and the pointer, as DefaultOutputFormat
    // does.
    if (!out) return kErrParam;
    *out = nullptr;
    const AudioChannelLayout* layout = nullptr;
    if (scope == kAudioContextScopeInput) {
        InputBus* b = ValidInput(bus);
        if (!b) return kErrNeededObjectMissing;
        layout = b->layout.get();
    } else if (scope == kAudioContextScopeOutput) {
        if (bus >= m_outputBusCapacity) return kErrNeededObjectMissing;
        layout = m_output.layout.get();
    } else {
        return kErrNone;
    }
    if (!layout) return kErrNeededObjectMissing;
    // A copy, so the caller can use it without the lock and even after the bus has changed; the
    // caller frees it.
    return CopyStreamLayout(layout, out);
}

VYStatus AudioContextProcessorInputMixer::SetFormat(UInt32 scope, UInt32 bus,
                                                    const AudioStreamBasicDescription* format) {
    // Applies to both scopes before anything is looked up, and is the only such check that a
    // format for the output bus goes through.
    if (!StreamFormatIsCanonical(format)) return kErrNeededObjectMissing;
    std::lock_guard<std::recursive_mutex> lock(m_busLock);
    VYStatus err = kErrNone;
    if (scope == kAudioContextScopeInput)
        err = ConfigureInputBus(bus, format, nullptr, nullptr);
    else if (scope == kAudioContextScopeOutput)
        err = ConfigureOutputBus(bus, format, nullptr);
    else
        return kErrNone;
    // A refused format changes nothing in the mixer, so no update is run for it.
    if (err != kErrNone) return err;
    return UpdateMixer(false, false);
}

VYStatus AudioContextProcessorInputMixer::SetLayout(UInt32 scope, UInt32 bus,
                                                    const AudioChannelLayout* layout) {
    bool notify = false;
    VYStatus err = kErrNone;
    {
        std::lock_guard<std::recursive_mutex> lock(m_busLock);
        const AudioChannelLayout* current = nullptr;
        if (scope == kAudioContextScopeInput) {
            InputBus* b = ValidInput(bus);
            if (!b) return kErrNeededObjectMissing;
            current = b->layout.get();
        } else if (scope == kAudioContextScopeOutput) {
            current = m_output.layout.get();
        } else {
            return kErrNone;
        }
        // Repeating the present layout ends here, without an update and without telling the
        // listeners.
        if (layout && current && Equivalent(layout, current)) return kErrNone;
        AudioChannelLayout* expanded = nullptr;
        // BalanceFade sizes its result by the number of channel descriptions, so the stored layout
        // has to carry them and not just a layout tag.
        if (VYStatus e = CopyAndExpandStreamLayout(layout, &expanded)) return e;
        StreamLayoutPtr copy(expanded);
        err = scope == kAudioContextScopeInput ? ConfigureInputBus(bus, nullptr, std::move(copy), &notify)
                                               : ConfigureOutputBus(bus, nullptr, std::move(copy));
        if (err == kErrNone) err = UpdateMixer(false, false);
    }
    // Outside the block, so the lock is free again when the listeners are called.
    if (notify) NotifyConfiguration();
    return err;
}

// ---- Coefficients ----------------------------------------------------------------------

VYStatus AudioContextProcessorInputMixer::ExpandedTargetLayout(const InputBus& b,
                                                               StreamLayoutPtr* out) const {
    // Fits the bus's target layout to the output's width. Two descriptions on a 6 channel output
    // fill outputs 0 and 1 and leave 2 to 5 unassigned; on a narrower output the surplus is cut
    // off. The coefficient code relies on one description per output, because its arrays are
    // exactly that long.
    if (!b.targetLayout) return kErrParam;
    const UInt32 n = OutputChannels();
    const size_t size = SonorelChannelLayoutSize(n);
    auto* layout = static_cast<AudioChannelLayout*>(std::calloc(1, size));
    if (!layout) return kErrMemFull;
    layout->mChannelLayoutTag = kSonorelChannelLayoutTag_UseChannelDescriptions;
    layout->mNumberChannelDescriptions = n;
    const AudioChannelLayout* target = b.targetLayout.get();
    for (UInt32 i = 0; i < n; ++i) {
        if (i < target->mNumberChannelDescriptions)
            layout->mChannelDescriptions[i] = target->mChannelDescriptions[i];
        else
            layout->mChannelDescriptions[i].mChannelLabel = kUnassignedLabel;
    }
    out->reset(layout);
    return kErrNone;
}

VYStatus AudioContextProcessorInputMixer::BalanceFade(Float32 balance, Float32 fade, UInt32 type,
                                                      const AudioChannelLayout* layout,
                                                      Float32* gains) const {
    // Neutral gains put balance and fade at 0 without touching the stored values, so switching
    // back restores them.
    if (m_neutralGains) balance = fade = 0;
    const AudioBalanceFade specifier{balance, fade, type, layout};
    // Size of the result in bytes, 4 for each channel: 24 for 6 descriptions. The gains array must
    // hold at least that many values, so a layout wider than the output must not get here.
    UInt32 size = 4 * layout->mNumberChannelDescriptions;
    return AudioFormatGetProperty(kSonorelFormatProperty_BalanceFade, sizeof specifier, &specifier, &size,
                                  gains);
}

VYStatus AudioContextProcessorInputMixer::GenerateInputCoefficients(InputBus& b) {
    // Computes the crosspoints and the balance and fade gains of one bus. The outputs it is laid
    // over come from its own target layout if it has one, then from the output processor's stereo
    // pair if the bus asks for it and is stereo, and otherwise from the output's layout.
    const UInt32 outputs = OutputChannels();
    if (!b.layout || outputs == 0) return kErrParam;
    // One row per input channel, one value per output; input c reaches output o through index c *
    // outputs + o. Existing arrays are reused, which is right because FreeInputCoefficients drops
    // them on a change of width.
    if (!b.crosspoints) b.crosspoints = NewFloats(b.channels * outputs);
    if (!b.balanceFadeGains) b.balanceFadeGains = NewFloats(outputs);
    if (!b.crosspoints || !b.balanceFadeGains) return kErrMemFull;
    // A bus of one channel is spread with equal power, wider ones linearly.
    const UInt32 type =
        b.channels <= 1 ? kVYBalanceFadeEqualPower : kVYBalanceFadeLinear;
    if (!b.targetLayout && b.useStereoPair && b.layout->mChannelLayoutTag == kSonorelChannelLayoutTag_Stereo) {
        AudioContextProcessor* output =
            Channel() ? Channel()->ProcessorAt(kAudioContextOutputPosition) : nullptr;
        AudioChannelLayout* stereo = nullptr;
        // If the output processor has no stereo layout to offer, or one of another width, the bus
        // falls through to the output's own layout below.
        if (output && output->GetStereoLayout(kAudioContextScopeOutput, 0, &stereo) == kErrNone && stereo) {
            StreamLayoutPtr owned(stereo);
            // A pair laid over another width than this output's cannot be mixed onto it.
            if (stereo->mNumberChannelDescriptions == outputs) {
                if (VYStatus err = GenerateInputBusCrosspoints(b.layout.get(), stereo, b.crosspoints.get()))
                    return err;
                BalanceFade(b.balance, b.fade, type, stereo, b.balanceFadeGains.get());
                b.coefficientsValid = 1;
                return kErrNone;
            }
        }
    }
    StreamLayoutPtr expanded;
    const AudioChannelLayout* target = m_output.layout.get();
    if (b.targetLayout) {
        if (VYStatus err = ExpandedTargetLayout(b, &expanded)) return err;
        target = expanded.get();
    }
    if (!target) return kErrParam;
    if (VYStatus err = GenerateInputBusCrosspoints(b.layout.get(), target, b.crosspoints.get())) return err;
    BalanceFade(b.balance, b.fade, type, target, b.balanceFadeGains.get());
    // Set after the crosspoints have been made. WriteInputEnable keeps a bus off while this is 0,
    // so a bus whose crosspoints could not be made is not heard through unfinished gains.
    b.coefficientsValid = 1;
    return kErrNone;
}

VYStatus AudioContextProcessorInputMixer::GenerateOutputCoefficients() {
    const UInt32 outputs = OutputChannels();
    if (!m_output.layout || outputs == 0) return kErrParam;
    if (!m_output.gains) m_output.gains = NewFloats(outputs);
    if (!m_output.gains) return kErrMemFull;
    // Every output starts at unity, so one that BalanceFade does not write passes unchanged.
    for (UInt32 o = 0; o < outputs; ++o)
        m_output.gains[o] = 1.0f;
    const UInt32 type = outputs < 2 ? kVYBalanceFadeEqualPower : kVYBalanceFadeLinear;
    BalanceFade(m_output.balance, m_output.fade, type, m_output.layout.get(), m_output.gains.get());
    m_output.coefficientsValid = 1;
    return kErrNone;
}

VYStatus AudioContextProcessorInputMixer::WriteOutputGains(SonorelUnit unit) {
    // The master stays at 1; the output volume goes into the channel gains below, together with
    // balance and fade.
    if (VYStatus err = SonorelUnitSetParameter(unit, kMatrixMixerParamVolume, kSonorelUnitScopeGlobal,
                                             kMatrixMixerMasterElement, 1.0f, 0))
        return err;
    // Muting writes 0 and leaves the stored volume alone, so it is back when the mute ends. With
    // volume 0.5 and a balance gain of 0.8 a channel is set to 0.4. The gains must exist by now,
    // so GenerateOutputCoefficients has to come first.
    const Float32 volume = m_output.muted ? 0.0f : m_output.volume;
    for (UInt32 o = 0; o < OutputChannels(); ++o)
        if (VYStatus err =
                SonorelUnitSetParameter(unit, kMatrixMixerParamVolume, kSonorelUnitScopeGlobal,
                                      MatrixMixerOutputChannelElement(o), volume * m_output.gains[o], 0))
            return err;
    return kErrNone;
}

VYStatus AudioContextProcessorInputMixer::WriteInputGains(SonorelUnit unit, const InputBus& b, UInt32 first) {
    const UInt32 outputs = OutputChannels();
    // Mute wins over neutral gains, and neutral gains win over the bus's volume.
    const Float32 volume = b.muted ? 0.0f : (m_neutralGains ? 1.0f : b.volume);
    for (UInt32 c = 0; c < b.channels; ++c) {
        // The parameter `first` is the mixer input of the bus's channel 0. With `first` 3 and 2
        // outputs, channel 1 is input 4, and its gains are crosspoints 2 and 3, each times the
        // balance and fade gain of its output.
        const UInt32 g = first + c;
        if (VYStatus err = SonorelUnitSetParameter(unit, kMatrixMixerParamVolume, kSonorelUnitScopeGlobal,
                                                 MatrixMixerInputChannelElement(g), volume, 0))
            return err;
        // A bus without coefficients gets its channel volumes and nothing else; its crosspoints in
        // the unit are left as they are.
        if (!b.crosspoints || !b.balanceFadeGains) continue;
        for (UInt32 o = 0; o < outputs; ++o)
            if (VYStatus err = SonorelUnitSetParameter(
                    unit, kMatrixMixerParamVolume, kSonorelUnitScopeGlobal, MatrixMixerCrosspointElement(g, o),
                    b.crosspoints[size_t{c} * outputs + o] * b.balanceFadeGains[o], 0))
                return err;
    }
    return kErrNone;
}

VYStatus AudioContextProcessorInputMixer::WriteInputEnable(SonorelUnit unit, UInt32 index, InputBus& b) {
    // The switch is per bus, with the bus number as its element, unlike the volumes above, which
    // go by channel.
    const bool on = b.enabled && b.coefficientsValid;
    if (!on && b.enabled) b.enableChanged = 1;  // enabled once its coefficients exist
    return SonorelUnitSetParameter(unit, kMatrixMixerParamEnable, kSonorelUnitScopeInput, index, on ? 1.0f : 0.0f,
                                 0);
}

// ---- Messages ----------------------------------------------------------------------------

VYStatus AudioContextProcessorInputMixer::Meter(UInt32 id, AudioContextElement* element, void* data) {
    // The data is a count followed by that many Float32 values. The caller must hold m_busLock.
    if (!data) return kErrParam;
    auto* count = static_cast<UInt32*>(data);
    auto* values = reinterpret_cast<Float32*>(count + 1);
    const UInt32 asked = *count;
    // Every value asked for starts at the floor of -200, before any check can return. A caller
    // asking for 4 channels of a 2 channel output gets a count of 2, two readings, and -200 in the
    // other two.
    for (UInt32 i = 0; i < asked; ++i)
        values[i] = -200.0f;
    SonorelUnit unit = m_configuredMixer;
    if (!unit) return kErrNone;
    if (!element) return kErrNeededObjectMissing;
    const bool average = id == kAudioContextParameterVolumeAeap;
    // Lowers the caller's count to what there is and never raises it, so nothing is written past
    // the values it made room for.
    auto clamp = [&](UInt32 available) {
        if (available < *count) *count = available;
        return *count;
    };
    if (element->scope == kAudioContextScopeOutput) {
        if (element->bus >= m_outputBusCapacity || !m_output.inUse) return kErrNeededObjectMissing;
        if (!m_output.metering) return kErrStateForbids;
        const UInt32 n = clamp(OutputChannels());
        for (UInt32 o = 0; o < n; ++o)
            SonorelUnitGetParameter(
                unit, average ? kMatrixMixerParamPostAveragePower : kMatrixMixerParamPostPeakHoldLevel,
                kSonorelUnitScopeOutput, o, &values[o]);
        return kErrNone;
    }
    InputBus* b = ValidInput(element->bus);
    if (!b || element->scope > kAudioContextScopeOutput) return kErrNeededObjectMissing;
    // The first mixer input of this bus is the sum of the widths of all slots before it, released
    // ones included, since they keep their place.
    UInt32 g0 = 0;
    for (UInt32 i = 0; i < element->bus; ++i)
        g0 += m_inputBuses[i].channels;
    if (element->scope == kAudioContextScopeInput) {
        if (!b->metering || !b->enabled) return kErrStateForbids;
        const UInt32 n = clamp(b->channels);
        for (UInt32 c = 0; c < n; ++c)
            SonorelUnitGetParameter(
                unit, average ? kMatrixMixerParamPreAveragePower : kMatrixMixerParamPrePeakHoldLevel,
                kSonorelUnitScopeInput, g0 + c, &values[c]);
        return kErrNone;
    }
    // What is left is the bus's share in each output: the amplitudes at its crosspoints are added
    // up and turned into decibels. Two channels at 0.25 each give 0.5, about -6 dB.
    if (!b->metering) return kErrStateForbids;
    const UInt32 n = clamp(OutputChannels());
    for (UInt32 o = 0; o < n; ++o) {
        double sum = 0;
        for (UInt32 c = 0; c < b->channels; ++c) {
            Float32 v = 0;
            // A crosspoint is addressed with the input in the upper 16 bits and the output in the
            // lower 16: input 3 to output 1 is 0x30001.
            SonorelUnitGetParameter(unit,
                                  average ? kMatrixMixerParamCrosspointAverageAmplitude
                                          : kMatrixMixerParamCrosspointPeakAmplitude,
                                  kSonorelUnitScopeGlobal, o | ((g0 + c) << 16), &v);
            sum += v;
        }
        values[o] = static_cast<Float32>(20.0 * std::log10(sum));
    }
    return kErrNone;
}

VYStatus AudioContextProcessorInputMixer::ProcessorParameterMessage(UInt32 flags, UInt32 id, SInt64* time,
                                                                    AudioContextElement* element,
                                                                    void* data) {
    if (!SonorelUnitInstance()) return kErrNone;
    const bool set = flags & kAudioContextMessageSet;
    const bool get = flags & kAudioContextMessageGet;
    std::lock_guard<std::recursive_mutex> lock(m_busLock);
    if (id == kAudioContextParameterVolumeAeap || id == kAudioContextParameterVolumeAeph) {
        // The meter values can only be read; a message that merely sets one is accepted and
        // ignored.
        if (!get) return kErrNone;
        return Meter(id, element, data);
    }
    if (id != kAudioContextParameterVolume && id != kAudioContextParameterBalanceB &&
        id != kAudioContextParameterBalanceA && id != kAudioContextParameterMute)
        return AudioContextProcessor::ProcessorParameterMessage(flags, id, time, element, data);
    if (!element || element->scope == kAudioContextScopeBoth) return kErrNeededObjectMissing;
    if (!set && !get) return kErrNone;
    if (!data) return kErrParam;
    InputBus* in = nullptr;
    if (element->scope == kAudioContextScopeInput) {
        in = ValidInput(element->bus);
        if (!in) return kErrNeededObjectMissing;
    } else if (element->scope == kAudioContextScopeOutput) {
        if (element->bus >= m_outputBusCapacity || !m_output.inUse) return kErrNeededObjectMissing;
    } else {
        return kErrNeededObjectMissing;
    }
    Float32* value = nullptr;
    UInt8* flag = nullptr;
    // The check above lets four parameters through, so the default case is mute, the one that is a
    // UInt8 and not a Float32. After the switch exactly one of the two pointers is set.
    switch (id) {
        case kAudioContextParameterVolume:
            value = in ? &in->volume : &m_output.volume;
            break;
        case kAudioContextParameterBalanceB:
            value = in ? &in->balance : &m_output.balance;
            break;
        case kAudioContextParameterBalanceA:
            value = in ? &in->fade : &m_output.fade;
            break;
        default:
            flag = in ? &in->muted : &m_output.muted;
            break;
    }
    // A message that carries both flags is answered as a get and changes nothing.
    if (get) {
        if (value)
            *static_cast<Float32*>(data) = *value;
        else
            *static_cast<UInt8*>(data) = *flag;
        return kErrNone;
    }
    if (value) {
        *value = *static_cast<const Float32*>(data);
    } else {
        const UInt8 muted = *static_cast<const UInt8*>(data) ? 1 : 0;
        // Acts only on a change of the mute, so repeating a message does not touch the switch.
        // Lifting the mute switches the bus on, whatever it was before, which is how an enable
        // that SetInputEnable held back takes effect.
        if (in && m_muteDisablesInput && muted != in->muted) {
            const UInt8 enabled = muted ? 0 : 1;
            if (enabled != in->enabled) {
                in->enabled = enabled;
                in->enableChanged = 1;
                m_enablesChanged = true;
            }
            m_gainsChanged = true;
        }
        *flag = muted;
    }
    // Any of the four values, volume and mute included, makes the gains of that bus or of the
    // output out of date; the update below works from the flags set here.
    if (in) {
        InvalidateInput(*in);
    } else {
        if (m_output.coefficientsValid) m_gainsChanged = true;
        m_output.coefficientsValid = 0;
    }
    // The new value is stored by now, so the message succeeds even if the update does not.
    UpdateMixer(false, false);
    return kErrNone;
}

VYStatus AudioContextProcessorInputMixer::SetMeteringMode(UInt32 scope, UInt32 on) {
    // Without a configured mixer there is nothing to switch, and that is no error: the metering
    // flags of the buses and the output are stored by the caller.
    SonorelUnit unit = m_configuredMixer;
    if (!unit) return kErrNone;
    return SonorelUnitSetProperty(unit, kSonorelUnitPropertyMeteringMode, scope, 0, &on, sizeof on);
}

VYStatus AudioContextProcessorInputMixer::ProcessorPropertyMessage(UInt32 flags, UInt32 id,
                                                                   AudioContextElement* element, void* data) {
    if (!SonorelUnitInstance()) return kErrNone;
    const bool set = flags & kAudioContextMessageSet;
    const bool get = flags & kAudioContextMessageGet;
    // Each case takes m_busLock for itself. The two life cycle cases leave it to the methods they
    // call, and the base class is called without it.
    switch (id) {
        case kAudioContextPropertyItvX: {
            if (!set || !data) return kErrNone;
            std::lock_guard<std::recursive_mutex> lock(m_busLock);
            // Takes effect with the next mute or enable message; buses that are muted already keep
            // their present switch.
            m_muteDisablesInput = *static_cast<const UInt8*>(data) != 0;
            return kErrNone;
        }
        case kAudioContextPropertyDevice: {
            if (!set) return kErrNone;
            std::lock_guard<std::recursive_mutex> lock(m_busLock);
            m_outputFormatChanged = true;
            return UpdateMixer(false, false);
        }
        case kAudioContextPropertyInitializeProcessor:
            // A started processor is neither initialised nor uninitialised; it has to be stopped
            // first.
            if (RunState() == kAudioContextProcessorStarted) return kErrStateForbids;
            return InitializeProcessor();
        case kAudioContextPropertyUninitializeProcessor:
            if (RunState() == kAudioContextProcessorStarted) return kErrStateForbids;
            return UninitializeProcessor();
        case kAudioContextPropertyAC3Enabled: {
            if (!set || !data) return kErrNone;
            std::lock_guard<std::recursive_mutex> lock(m_busLock);
            const bool neutral = *static_cast<const UInt8*>(data) != 0;
            if (neutral != m_neutralGains) {
                m_neutralGains = neutral;
                // Every gain is computed again without balance, fade and volumes.
                m_outputFormatChanged = true;
            }
            return UpdateMixer(false, false);
        }
        case kAudioContextPropertyOverlay: {
            std::lock_guard<std::recursive_mutex> lock(m_busLock);
            // Only inputs can be laid over chosen outputs. A valid output element is a wrong
            // parameter, any other element is missing.
            if (!element || element->scope != kAudioContextScopeInput) {
                if (element && element->scope == kAudioContextScopeOutput &&
                    element->bus < m_outputBusCapacity && m_output.inUse)
                    return kErrParam;
                return kErrNeededObjectMissing;
            }
            InputBus* b = ValidInput(element->bus);
            if (!b) return kErrNeededObjectMissing;
            if (get) {
                if (!data) return kErrParam;
                StreamLayoutPtr layout;
                // A get returns the layout the bus is mixed onto: its own target fitted to the
                // output's width, or the output's layout when it has none. The stereo pair is not
                // considered here.
                if (b->targetLayout) {
                    if (VYStatus err = ExpandedTargetLayout(*b, &layout)) return err;
                } else if (m_output.layout) {
                    AudioChannelLayout* copy = nullptr;
                    if (VYStatus err = CopyStreamLayout(m_output.layout.get(), &copy)) return err;
                    layout.reset(copy);
                } else {
                    return kErrNeededObjectMissing;
                }
                std::memcpy(data, layout.get(), StreamLayoutSize(layout.get()));
                return kErrNone;
            }
            if (!set) return kErrNone;
            // Setting null removes the target, and the bus goes back to the output's layout or the
            // stereo pair.
            if (!data) {
                b->targetLayout.reset();
            } else {
                AudioChannelLayout* expanded = nullptr;
                if (VYStatus err =
                        CopyAndExpandStreamLayout(static_cast<const AudioChannelLayout*>(data), &expanded))
                    return err;
                b->targetLayout.reset(expanded);
            }
            b->formatChanged = 1;
            m_inputFormatChanged = true;
            return UpdateMixer(false, false);
        }
        case kAudioContextPropertyStpr: {
            std::lock_guard<std::recursive_mutex> lock(m_busLock);
            InputBus* b =
                element && element->scope == kAudioContextScopeInput ? ValidInput(element->bus) : nullptr;
            if (!b) return kErrNeededObjectMissing;
            if (!data) return kErrParam;
            // Set is looked at first here, so a message with both flags sets the value.
            if (set) {
                b->useStereoPair = *static_cast<const UInt8*>(data) ? 1 : 0;
                // No update is run here: the new choice is picked up by the next one. It matters
                // only for a bus with a stereo layout and no target layout, as
                // GenerateInputCoefficients shows.
                InvalidateInput(*b);
            } else if (get) {
                *static_cast<UInt8*>(data) = b->useStereoPair;
            }
            return kErrNone;
        }
        case kAudioContextPropertyMeter: {
            std::lock_guard<std::recursive_mutex> lock(m_busLock);
            if (!element || !data) return kErrNeededObjectMissing;
            UInt8* metering = nullptr;
            // Every scope other than output is taken as the input bus of that number.
            const bool output = element->scope == kAudioContextScopeOutput;
            if (output) {
                if (element->bus >= m_outputBusCapacity || !m_output.inUse) return kErrNeededObjectMissing;
                metering = &m_output.metering;
            } else {
                InputBus* b = ValidInput(element->bus);
                if (!b) return kErrNeededObjectMissing;
                metering = &b->metering;
            }
            if (get) {
                *static_cast<UInt32*>(data) = *metering ? 1 : 0;
                return kErrNone;
            }
            if (!set) return kErrNone;
            *metering = *static_cast<const UInt32*>(data) ? 1 : 0;
            UInt32 on = *metering;
            // The unit has one metering switch for all its inputs. If buses 0 and 2 are metering
            // and 0 is turned off, bus 2 keeps the switch on. The flag of this bus has been stored
            // above, so it no longer counts itself.
            if (!output && !on)
                for (UInt32 i = 0; i < m_inputBusCapacity; ++i)
                    if (m_inputBuses[i].inUse && m_inputBuses[i].metering) on = 1;
            return SetMeteringMode(output ? kSonorelUnitScopeOutput : kSonorelUnitScopeInput, on);
        }
        default:
            return AudioContextProcessor::ProcessorPropertyMessage(flags, id, element, data);
    }
}
