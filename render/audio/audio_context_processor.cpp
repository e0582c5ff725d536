// The processor base: lifecycle, formats, layouts, properties, parameters and events
// (see audio_context_processor.h). The render path is in processor_render.cpp, the
// sniffer in processor_sniffer.cpp.
#include "render/audio/audio_context_processor.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#include "host/sound/channel_layout.h"
#include "render/audio/audio_context_channel.h"

// Implements the default behaviour of one processor in a channel's chain, largely around an
// optional audio unit that it wraps. State flags record whether the processor is created and
// initialized, and Initialize brings it up in that order, applying a quality change that had to
// wait. Client threads share the object with renders: the start and end counters let them wait for
// renders under way before they free memory or change the mode of the event queues. Property and
// parameter messages end in the same format, layout, quality and scheduling methods that direct
// callers use.
std::atomic<UInt32> AudioContextProcessor::m_tempEnableLatencyPull{0xFFFFFFFF};

namespace {

// Client-side waits: 25-microsecond sleeps within half a second.
constexpr auto kClientWaitLimit = std::chrono::milliseconds(500);
// sleep_for sleeps at least this long, so a wait makes at most about 20,000 checks before the
// limit ends it.
constexpr auto kClientWaitStep = std::chrono::microseconds(25);

// The unit has no scope for both sides. Reads with that scope therefore answer for the input, and
// SetFormat writes the output in a second call.
UInt32 UnitScope(UInt32 scope) {
    return scope == kAudioContextScopeBoth ? kSonorelUnitScopeInput : scope;
}

// Layout queries walk the chain up and down; a processor asked again on the same thread
// while its own query is under way answers nothing, so two neighbours that each ask the
// other end instead of recursing.
struct LayoutQueryGuard {
    // Two entries for each of the 11 positions, 22 in all. The list is per thread, so queries on
    // different threads do not block each other.
    static constexpr int kDepth = 2 * kAudioContextPositionCount;
    static thread_local const AudioContextProcessor* active[kDepth];
    static thread_local int count;
    bool entered = false;
    explicit LayoutQueryGuard(const AudioContextProcessor* p) {
        for (int i = 0; i < count; ++i)
            if (active[i] == p) return;
        // A full list refuses the query as a repeated processor does, so the array is never
        // overrun.
        if (count == kDepth) return;
        active[count++] = p;
        entered = true;
    }
    // Guards live on the stack and end in reverse order, so dropping the last entry removes this
    // one. A refused guard added nothing and must not lower the count.
    ~LayoutQueryGuard() {
        if (entered) --count;
    }
};
thread_local const AudioContextProcessor* LayoutQueryGuard::active[LayoutQueryGuard::kDepth];
thread_local int LayoutQueryGuard::count = 0;

}  // namespace

AudioContextProcessor::AudioContextProcessor(const char*) {}

// Frees everything without waiting, including blocks whose wait had timed out in RetireBlock, so
// no render may be using the processor any more.
AudioContextProcessor::~AudioContextProcessor() {
    DisposeSniffer(true);
    delete m_queue.exchange(nullptr);
    delete m_secondQueue.exchange(nullptr);
    std::free(m_alignmentMemory);
    for (const RetiredBlock& r : m_retired)
        r.freeProc(r.block);
}

// The first call decides for the whole process and is the only one to get true. After
// DecideLatencyPull(true) has stored 1, DecideLatencyPull(false) finds no undecided value, returns
// false and leaves the 1.
bool AudioContextProcessor::DecideLatencyPull(bool enable) {
    UInt32 undecided = 0xFFFFFFFF;
    return m_tempEnableLatencyPull.compare_exchange_strong(undecided, enable ? 1 : 0);
}

// Clearing comes first, so a flag named in both masks ends up set. The two steps are atomic one by
// one, not together: another thread can see the state between them.
void AudioContextProcessor::SetFlags(UInt32 set, UInt32 clear) {
    if (clear) m_flags.fetch_and(~clear);
    if (set) m_flags.fetch_or(set);
}

void AudioContextProcessor::SetChannelAndPosition(AudioContextChannel* channel, UInt32 position) {
    m_channel = channel;
    m_position = position;
}

// Waits only for renders counted at the time of the call: with 10 started and 9 ended it returns
// once the end count reaches 10, however many begin meanwhile. False means that the limit passed
// and a render may still be running.
bool AudioContextProcessor::WaitForRenders() const {
    const UInt64 begun = m_renderStarts.load();
    const auto deadline = std::chrono::steady_clock::now() + kClientWaitLimit;
    while (m_renderEnds.load() < begun) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(kClientWaitStep);
    }
    return true;
}

// The caller must already have replaced the pointer through which renders find the block;
// otherwise a render that begins after the wait could still pick it up. When the wait times out,
// the block is kept for the destructor.
void AudioContextProcessor::RetireBlock(void* block, void (*freeProc)(void*)) {
    if (!block) return;
    if (WaitForRenders()) {
        freeProc(block);
        return;
    }
    try {
        m_retired.push_back({block, freeProc});
    } catch (const std::bad_alloc&) {
        // Kept nowhere: a render may still read it, so it is left allocated.
    }
}

// Creates the queue on first use. The lock keeps two callers from creating one each, and keeps
// SetQueuesRendering from changing the mode between its reading and the store. Null means out of
// memory, with the slot left empty.
AudioContextScheduledTaskQueue* AudioContextProcessor::EnsureQueueIn(
    std::atomic<AudioContextScheduledTaskQueue*>& slot) {
    std::lock_guard<std::mutex> lock(m_queueLock);
    AudioContextScheduledTaskQueue* queue = slot.load();
    if (!queue) {
        queue = new (std::nothrow) AudioContextScheduledTaskQueue;
        if (!queue) return nullptr;
        // Set before the queue is published, so no thread that loads the slot finds it in the
        // wrong mode.
        queue->SetRendering(m_renderMayRun);
        slot.store(queue);
    }
    return queue;
}

AudioContextScheduledTaskQueue* AudioContextProcessor::EnsureQueue() {
    return EnsureQueueIn(m_queue);
}

void AudioContextProcessor::SetQueuesRendering(bool rendering) {
    std::lock_guard<std::mutex> lock(m_queueLock);
    // Remembered as well as applied, because either queue may not exist yet; EnsureQueueIn gives
    // the mode to one created later.
    m_renderMayRun = rendering;
    for (std::atomic<AudioContextScheduledTaskQueue*>* slot : {&m_queue, &m_secondQueue})
        if (AudioContextScheduledTaskQueue* q = slot->load()) q->SetRendering(rendering);
}

// ---- Time line -------------------------------------------------------------------

Float64 AudioContextProcessor::NumFramesToDeltaTime(SInt64 frames) {
    return static_cast<Float64>(frames);
}

// The fraction is cut off, not rounded: a delta of 511.9 gives 511 frames.
SInt64 AudioContextProcessor::DeltaTimeToNumFrames(Float64 delta) {
    return static_cast<SInt64>(delta);
}

VYStatus AudioContextProcessor::UpdatePullTimeStamp(const AudioTimeStamp* timeStamp, UInt32) {
    if (!timeStamp) return kErrParam;
    m_pullTimeStamp = *timeStamp;
    return kErrNone;
}

VYStatus AudioContextProcessor::AdvanceTimeStamp(UInt32 frames) {
    // Only the sample time moves, from 1000 to 1512 for 512 frames. The other fields keep what
    // UpdatePullTimeStamp copied.
    m_pullTimeStamp.mSampleTime += NumFramesToDeltaTime(frames);
    return kErrNone;
}

// ---- Lifecycle -------------------------------------------------------------------

VYStatus AudioContextProcessor::CreateProcessor() {
    // Initialize tests this flag and calls CreateProcessor only while it is clear.
    SetFlags(kAudioContextProcessorCreated);
    return kErrNone;
}

VYStatus AudioContextProcessor::DisposeProcessor() {
    SetFlags(0, kAudioContextProcessorCreated);
    return kErrNone;
}

VYStatus AudioContextProcessor::InitializeProcessor() {
    SetFlags(kAudioContextProcessorInitialized);
    return kErrNone;
}

VYStatus AudioContextProcessor::UninitializeProcessor() {
    SetFlags(0, kAudioContextProcessorInitialized);
    return kErrNone;
}

// Needs a unit: callers test m_audioUnit first. They also ignore the status, so a quality that the
// unit refuses does not stop initialization.
VYStatus AudioContextProcessor::SetUnitQuality(UInt32 quality) {
    return SonorelUnitSetProperty(m_audioUnit, kSonorelUnitPropertyRenderQuality, kSonorelUnitScopeGlobal, 0,
                                &quality, sizeof quality);
}

VYStatus AudioContextProcessor::Initialize() {
    if (!HasFlags(kAudioContextProcessorCreated)) {
        if (VYStatus err = CreateProcessor()) return err;
    }
    // Pending after Uninitialize, or after a quality message that reached an initialized
    // processor.
    if (m_qualityPending.load()) {
        // A default of kAudioContextQualityNeverSet keeps the unit's own quality, even when a
        // client has requested one.
        if (m_audioUnit && m_defaultQuality != kAudioContextQualityNeverSet) {
            const UInt32 requested = m_requestedQuality.load();
            const UInt32 quality =
                requested == kAudioContextQualityNotRequested ? m_defaultQuality : requested;
            const bool initialized = HasFlags(kAudioContextProcessorInitialized);
            // The unit is taken down around the change and brought back only if it was up. The
            // processor's own flag stays set, so the block below does not initialize it again.
            if (initialized) SonorelUnitUninitialize(m_audioUnit);
            SetUnitQuality(quality);
            if (initialized) SonorelUnitInitialize(m_audioUnit);
        }
        m_qualityPending.store(false);
    }
    if (!HasFlags(kAudioContextProcessorInitialized)) {
        if (VYStatus err = InitializeProcessor()) return err;
        // Reached only on a real initialization. A started processor that comes here just for a
        // pending quality keeps running.
        m_runState.store(kAudioContextProcessorStopped);
    }
    return kErrNone;
}

// A failure returns before the run state changes. Otherwise the quality is marked pending, so that
// the next Initialize gives it to the unit again.
VYStatus AudioContextProcessor::Uninitialize() {
    if (HasFlags(kAudioContextProcessorInitialized)) {
        if (VYStatus err = UninitializeProcessor()) return err;
    }
    m_qualityPending.store(true);
    m_runState.store(kAudioContextProcessorStopped);
    return kErrNone;
}

VYStatus AudioContextProcessor::Start(AudioContextCalibrationTimes*, SInt64*) {
    if (m_usesAlignmentBuffer) {
        if (VYStatus err = AllocateAlignmentBuffer()) return err;
    }
    // The queues change mode before the state says started, so a render that sees the processor
    // started finds them already in rendering mode. The alignment buffer comes earlier still, and
    // its failure leaves the processor as it was.
    SetQueuesRendering(true);
    m_runState.store(kAudioContextProcessorStarted);
    return kErrNone;
}

// Answers 0 also when the wait times out; the queues then stay in rendering mode, since a render
// may still be reading them.
VYStatus AudioContextProcessor::Stop(SInt64*) {
    m_runState.store(kAudioContextProcessorStopped);
    // Renders that begin from now on find the processor stopped and leave its queues
    // alone; once those under way are over, a flush may empty the queues in place.
    if (WaitForRenders()) SetQueuesRendering(false);
    return kErrNone;
}

VYStatus AudioContextProcessor::FinishStopping() {
    return kErrNone;
}

VYStatus AudioContextProcessor::Reset(AudioContextCalibrationTimes*) {
    // A quality change made while initialized takes effect here at the latest. As this is the full
    // Initialize, it also creates and initializes a processor that is not up yet.
    if (m_qualityPending.load()) Initialize();
    if (HasFlags(kAudioContextProcessorWrapsUnit)) {
        // A processor that should wrap a unit but has none fails here, with its latency and
        // sniffer state untouched.
        if (!m_audioUnit) return kErrNeededObjectMissing;
        SonorelUnitReset(m_audioUnit, kSonorelUnitScopeGlobal, 0);
    }
    m_measureLatency.store(true);
    m_latencyFrames.store(0);
    ResetSniffer(true);
    return kErrNone;
}

VYStatus AudioContextProcessor::Pause() {
    return kErrNone;
}

VYStatus AudioContextProcessor::Unpause() {
    return kErrNone;
}

// Keeps the present buffer when its channel count still fits, so repeated starts allocate nothing.
// On failure the old buffer stays in use.
VYStatus AudioContextProcessor::AllocateAlignmentBuffer() {
    const UInt32 channels = m_alignmentChannelCount.load();
    AudioBufferList* current = m_alignmentList.load();
    if (current && current->mNumberBuffers == channels) return kErrNone;
    if (channels > kMaxAudioChannels) return kErrParam;
    // One block: a 64-byte slot per channel, then the list over them; aligned as the
    // vector unit wants its buffers.
    const size_t slots = static_cast<size_t>(kAlignmentSlotBytes) * channels;
    // aligned_alloc wants a size that is a multiple of the alignment, hence the rounding up to 16:
    // a sum of 168 bytes becomes 183 / 16 * 16 = 176.
    const size_t size = (slots + SonorelBufferListSize(channels) + 15) / 16 * 16;
    void* memory = std::aligned_alloc(16, size);
    if (!memory) return kErrMemFull;
    std::memset(memory, 0, size);
    // The list lies directly behind the slots, at byte 128 for two channels, so freeing the one
    // block frees both.
    auto* list = reinterpret_cast<AudioBufferList*>(static_cast<char*>(memory) + slots);
    list->mNumberBuffers = channels;
    for (UInt32 i = 0; i < channels; ++i)
        list->mBuffers[i] = {1, kAlignmentSlotBytes, static_cast<char*>(memory) + kAlignmentSlotBytes * i};
    void* old = m_alignmentMemory;
    m_alignmentMemory = memory;
    // The new list is published before the old block is retired; in the other order a render could
    // load a list whose memory is about to be freed.
    m_alignmentList.store(list);
    RetireBlock(old, &std::free);
    return kErrNone;
}

// ---- Fast dispatch ---------------------------------------------------------------

VYStatus AudioContextProcessor::InitializeFastDispatch() {
    if (!m_audioUnit) return kErrNone;
    m_unitStorage = GetComponentInstanceStorage(m_audioUnit);
    // Asks the unit for a direct function pointer, with the selector passed as the element. An
    // error or an answer of another size leaves null, which makes the parameter calls below go
    // through the component call instead.
    auto ask = [&](UInt32 selector, void* out) {
        UInt32 size = sizeof(void*);
        if (SonorelUnitGetProperty(m_audioUnit, kSonorelUnitPropertyFastDispatch, kSonorelUnitScopeGlobal, selector,
                                 out, &size) != kErrNone ||
            size != sizeof(void*))
            std::memset(out, 0, sizeof(void*));
    };
    // Goes through a local because m_fastRender is atomic and cannot be filled through a plain
    // pointer as the other two are.
    SonorelUnitRenderProc render = nullptr;
    ask(kSonorelUnitRenderSelect, &render);
    m_fastRender.store(render);
    ask(kSonorelUnitGetParameterSelect, &m_fastGetParameter);
    ask(kSonorelUnitSetParameterSelect, &m_fastSetParameter);
    return kErrNone;
}

VYStatus AudioContextProcessor::SetUnitParameter(SonorelUnitParameterID id, SonorelUnitParameterValue value) {
    if (!m_audioUnit) return kErrNeededObjectMissing;
    // The direct function takes the unit's storage where the component call takes the instance, so
    // m_unitStorage must belong to the same unit as the pointer.
    if (m_fastSetParameter)
        return m_fastSetParameter(m_unitStorage.load(), id, kSonorelUnitScopeGlobal, 0, value, 0);
    return SonorelUnitSetParameter(m_audioUnit, id, kSonorelUnitScopeGlobal, 0, value, 0);
}

VYStatus AudioContextProcessor::GetUnitParameter(SonorelUnitParameterID id, SonorelUnitParameterValue* value) {
    if (!m_audioUnit) return kErrNeededObjectMissing;
    if (!value) return kErrParam;
    if (m_fastGetParameter)
        return m_fastGetParameter(m_unitStorage.load(), id, kSonorelUnitScopeGlobal, 0, value);
    return SonorelUnitGetParameter(m_audioUnit, id, kSonorelUnitScopeGlobal, 0, value);
}

// The function pointers are cleared before the storage they are called with. Parameter calls still
// work afterwards, through the component call.
VYStatus AudioContextProcessor::DisposeFastDispatch() {
    m_fastRender = nullptr;
    m_fastGetParameter = nullptr;
    m_fastSetParameter = nullptr;
    m_unitStorage = nullptr;
    return kErrNone;
}

// ---- Frames, formats, layouts ----------------------------------------------------

VYStatus AudioContextProcessor::GetMaxRenderFrames(UInt32* out) {
    if (!out) return kErrParam;
    // A stored 0 means that no maximum has been set, and the default is answered for it.
    const UInt32 stored = m_maxRenderFrames.load();
    *out = stored ? stored : kAudioContextDefaultMaxRenderFrames;
    return kErrNone;
}

VYStatus AudioContextProcessor::SetMaxRenderFrames(UInt32 frames) {
    // 0 asks to keep the present maximum. It is resolved here, so the processors upstream get the
    // actual number and follow this one instead of each keeping its own.
    if (frames == 0) GetMaxRenderFrames(&frames);
    m_maxRenderFrames.store(frames);
    // Each processor passes the value on to the one that it pulls, until one has no upstream
    // processor.
    if (AudioContextProcessor* up = Upstream()) up->SetMaxRenderFrames(frames);
    UpdateMaxRenderFrames();
    if (m_snifferSubmixer.load()) ResetSniffer(true);
    return kErrNone;
}

// Hands the stored value to the unit, which is uninitialized around the change. The unit's answer
// is not passed on: the result is 0 in every case.
VYStatus AudioContextProcessor::UpdateMaxRenderFrames() {
    if (!HasFlags(kAudioContextProcessorWrapsUnit) || !m_audioUnit) return kErrNone;
    const UInt32 frames = m_maxRenderFrames.load();
    const bool initialized = HasFlags(kAudioContextProcessorInitialized);
    if (initialized) SonorelUnitUninitialize(m_audioUnit);
    SonorelUnitSetProperty(m_audioUnit, kSonorelUnitPropertyMaximumFramesPerSlice, kSonorelUnitScopeGlobal, 0,
                         &frames, sizeof frames);
    if (initialized) SonorelUnitInitialize(m_audioUnit);
    return kErrNone;
}

VYStatus AudioContextProcessor::GetFormat(UInt32 scope, UInt32 bus, AudioStreamBasicDescription* format) {
    if (!HasFlags(kAudioContextProcessorWrapsUnit) || !m_audioUnit) return kErrNeededObjectMissing;
    if (!format) return kErrParam;
    UInt32 size = sizeof *format;
    return SonorelUnitGetProperty(m_audioUnit, kSonorelUnitPropertyStreamFormat, UnitScope(scope), bus, format,
                                &size);
}

// A processor that wraps no unit accepts any format and does nothing. With a unit, a format that
// is not canonical is refused before the unit is touched.
VYStatus AudioContextProcessor::SetFormat(UInt32 scope, UInt32 bus,
                                          const AudioStreamBasicDescription* format) {
    if (!HasFlags(kAudioContextProcessorWrapsUnit)) return kErrNone;
    if (!m_audioUnit || !StreamFormatIsCanonical(format)) return kErrNeededObjectMissing;
    // AllocateAlignmentBuffer reads this count, so a new input channel count reaches the buffer
    // when Start next calls it.
    if (scope != kAudioContextScopeOutput) m_alignmentChannelCount.store(format->mChannelsPerFrame);
    const bool initialized = HasFlags(kAudioContextProcessorInitialized);
    if (initialized) SonorelUnitUninitialize(m_audioUnit);
    VYStatus err = SonorelUnitSetProperty(m_audioUnit, kSonorelUnitPropertyStreamFormat, UnitScope(scope), bus,
                                        format, sizeof *format);
    // For both sides the input was set above, and the output follows only if the input was
    // accepted.
    if (err == kErrNone && scope == kAudioContextScopeBoth)
        err = SonorelUnitSetProperty(m_audioUnit, kSonorelUnitPropertyStreamFormat, kSonorelUnitScopeOutput, bus,
                                   format, sizeof *format);
    // Initialized again also after a refused format: the processor stays initialized.
    if (initialized) SonorelUnitInitialize(m_audioUnit);
    return err;
}

// The base has no layout of its own and asks its neighbours, nearest first. At position 5 the
// input side asks the outputs of 4 down to 0, and any other scope asks the inputs of 6 up to 10.
// If 4 in turn asks 5, the guard refuses and 4 goes on to its next neighbour.
VYStatus AudioContextProcessor::GetLayout(UInt32 scope, UInt32 bus, AudioChannelLayout** out) {
    if (!out) return kErrParam;
    *out = nullptr;
    LayoutQueryGuard guard(this);
    if (!guard.entered || !m_channel) return kErrNeededObjectMissing;
    if (scope == kAudioContextScopeInput) {
        // The test comes before the decrement, so position 0 asks nobody and the unsigned index
        // does not wrap inside the loop.
        for (UInt32 p = m_position; p-- > 0;)
            if (AudioContextProcessor* below = m_channel->ProcessorAt(p))
                if (below->GetLayout(kAudioContextScopeOutput, bus, out) == kErrNone && *out) return kErrNone;
    } else {
        for (UInt32 p = m_position + 1; p <= kAudioContextLastPosition; ++p)
            if (AudioContextProcessor* above = m_channel->ProcessorAt(p))
                if (above->GetLayout(kAudioContextScopeInput, bus, out) == kErrNone && *out) return kErrNone;
    }
    // A caller gets a layout only together with 0, so one left by a last query that failed is
    // freed here.
    std::free(*out);
    *out = nullptr;
    return kErrNeededObjectMissing;
}

// A set message for the layout therefore fails at the input side and does not go on to the output.
VYStatus AudioContextProcessor::SetLayout(UInt32, UInt32, const AudioChannelLayout*) {
    return kErrParam;
}

VYStatus AudioContextProcessor::GetStereoLayout(UInt32, UInt32, AudioChannelLayout**) {
    return kErrUnimplemented;
}

// ---- Suppliers and buses (none in the base) --------------------------------------

VYStatus AudioContextProcessor::GetSupplier(UInt32, AudioContextSupplier*) {
    return kErrNone;
}

VYStatus AudioContextProcessor::GetSupplierRef(UInt32, const AudioContextSupplier**) {
    return kErrNone;
}

VYStatus AudioContextProcessor::SetSupplier(UInt32, const AudioContextSupplier*) {
    return kErrNone;
}

VYStatus AudioContextProcessor::SetInputEnable(UInt32, UInt8) {
    return kErrNone;
}

VYStatus AudioContextProcessor::SetOutputEnable(UInt32, UInt8) {
    return kErrNone;
}

VYStatus AudioContextProcessor::GetInputEnable(UInt32, UInt8* out) {
    if (out) *out = 0;
    return kErrNone;
}

VYStatus AudioContextProcessor::GetOutputEnable(UInt32, UInt8* out) {
    if (out) *out = 0;
    return kErrNone;
}

// Fails, unlike the enable calls, so a caller cannot take an unwritten bus number for an allocated
// one.
VYStatus AudioContextProcessor::AllocateInputBus(UInt32*) {
    return kErrNeededObjectMissing;
}

VYStatus AudioContextProcessor::ReleaseInputBus(UInt32) {
    return kErrNeededObjectMissing;
}

// ---- Events ----------------------------------------------------------------------

VYStatus AudioContextProcessor::ScheduleTask(AudioContextProcessor*, AudioContextElement*, UInt32, UInt32) {
    return kErrNone;
}

VYStatus AudioContextProcessor::ScheduleEvent(UInt32 type, SInt64 time,
                                              const AudioContextOpaquePayload* payload) {
    // The queue is made by the first event, so a processor that never gets one has none.
    AudioContextScheduledTaskQueue* queue = EnsureQueue();
    if (!queue) return kErrMemFull;
    return queue->ScheduleEvent(type, time, payload);
}

// Turns a stored value event back into a set message. The fixed part read here is words 2 to 5,
// bytes 8 to 23, so the minimum size must cover 24 bytes.
VYStatus AudioContextProcessor::DispatchScheduledEvent(AudioContextScheduledTaskEvent* event, SInt64) {
    if (!event) return kErrParam;
    if (event->m_type != kAudioContextEventValue) return kErrUnimplemented;
    const AudioContextOpaquePayload* payload = event->Payload();
    const UInt32 size = event->PayloadSize();
    if (!payload || size < kAudioContextValuePayloadMinSize) return kErrParam;
    auto* bytes = reinterpret_cast<UInt8*>(const_cast<AudioContextOpaquePayload*>(payload));
    auto word = [&](int i) {
        // Copied byte by byte, since the payload need not be aligned for a UInt32.
        UInt32 w;
        std::memcpy(&w, bytes + 4 * i, sizeof w);
        return w;
    };
    AudioContextElement element{};
    // The element begins at byte 24, which is word 6. It counts only if the payload is long enough
    // and that first word is not 0; otherwise the message goes out without an element.
    const bool hasElement = size >= kAudioContextValuePayloadWithElementSize && word(6) != 0;
    if (hasElement) std::memcpy(&element, bytes + 24, sizeof element);
    auto* target = reinterpret_cast<ComponentInstance>(static_cast<uintptr_t>(word(5)));
    // The data pointer leads into the event's own payload at byte 16, so the event must stay alive
    // until the call returns.
    return AudioContextSendMessage(target, word(2), word(3), kAudioContextMessageSet, nullptr,
                                   hasElement ? &element : nullptr, bytes + 16);
}

// ---- Messages --------------------------------------------------------------------

VYStatus AudioContextProcessor::ProcessorPropertyMessage(UInt32 flags, UInt32 propertyID,
                                                         AudioContextElement* element, void* data) {
    // Where a message carries both flags, set is tested first and wins for the format, the layout
    // and the quality.
    const bool set = flags & kAudioContextMessageSet;
    const bool get = flags & kAudioContextMessageGet;
    switch (propertyID) {
        case kAudioContextPropertyName:
        case kAudioContextPropertySiph:
            return kErrNone;
        case kAudioContextPropertyMaxFrames:
            // Without a unit the answer is 0 and data is not written. The format and layout cases
            // do the same.
            if (!m_audioUnit) return kErrNone;
            if (!get) return kErrParam;
            return GetMaxRenderFrames(static_cast<UInt32*>(data));
        case kAudioContextPropertyStreamFormat: {
            if (!m_audioUnit) return kErrNone;
            auto* format = static_cast<AudioStreamBasicDescription*>(data);
            if (set) {
                if (element) return SetFormat(element->scope, element->bus, format);
                // Without an element, a set applies to bus 0 of both sides, input first, and stops
                // if the input refuses. A get reads the output side alone.
                if (VYStatus err = SetFormat(kAudioContextScopeInput, 0, format)) return err;
                return SetFormat(kAudioContextScopeOutput, 0, format);
            }
            if (get) {
                return element ? GetFormat(element->scope, element->bus, format)
                               : GetFormat(kAudioContextScopeOutput, 0, format);
            }
            return kErrParam;
        }
        case kAudioContextPropertyChannelLayout: {
            if (!m_audioUnit) return kErrNone;
            if (set) {
                auto* layout = static_cast<const AudioChannelLayout*>(data);
                if (element) return SetLayout(element->scope, element->bus, layout);
                if (VYStatus err = SetLayout(kAudioContextScopeInput, 0, layout)) return err;
                return SetLayout(kAudioContextScopeOutput, 0, layout);
            }
            if (get) {
                auto** out = static_cast<AudioChannelLayout**>(data);
                return element ? GetLayout(element->scope, element->bus, out)
                               : GetLayout(kAudioContextScopeOutput, 0, out);
            }
            return kErrParam;
        }
        case kAudioContextPropertyQuality: {
            if (!data) return kErrParam;
            if (set) {
                UInt32 value;
                // Copied because data is an untyped pointer that need not be aligned.
                std::memcpy(&value, data, sizeof value);
                if (value != m_requestedQuality.load()) m_requestedQuality.store(value);
                if (m_audioUnit && m_defaultQuality != kAudioContextQualityNeverSet) {
                    // An initialized unit is not touched here: the value waits for the next
                    // Initialize or Reset. An uninitialized one takes it at once.
                    if (HasFlags(kAudioContextProcessorInitialized)) {
                        m_qualityPending.store(true);
                    } else {
                        SetUnitQuality(value == kAudioContextQualityNotRequested ? m_defaultQuality : value);
                    }
                }
            } else {
                // Any message without the set flag counts as a read. It gives the requested value,
                // which may be the marker for no request and not the quality in effect.
                const UInt32 value = m_requestedQuality.load();
                std::memcpy(data, &value, sizeof value);
            }
            return kErrNone;
        }
        case kAudioContextPropertySync:
            if (!set) return kErrParam;
            if (!data) return kErrParam;
            m_sync.store(*static_cast<const UInt8*>(data));
            return kErrNone;
        // The flags are not looked at, and a null record is passed on to InstallSniffer as it is.
        case kAudioContextPropertySniffer:
            return InstallSniffer(static_cast<const AudioContextSnifferRecord*>(data));
        default:
            return kErrParam;
    }
}

VYStatus AudioContextProcessor::ProcessorParameterMessage(UInt32 flags, UInt32 parameterID, SInt64* time,
                                                          AudioContextElement*, void* payload) {
    const bool set = flags & kAudioContextMessageSet;
    auto* opaque = static_cast<const AudioContextOpaquePayload*>(payload);
    switch (parameterID) {
        case kAudioContextParameterValueEvent:
        case kAudioContextParameterRampEvent:
            // Events can only be set and need a time. A missing time is an error here, whereas the
            // flush below takes it as 0.
            if (!set || !time) return kErrNeededObjectMissing;
            return ScheduleEvent(parameterID == kAudioContextParameterValueEvent ? kAudioContextEventValue
                                                                                 : kAudioContextEventRamp,
                                 *time, opaque);
        case kAudioContextParameterFlush: {
            if (!set) return kErrNeededObjectMissing;
            // Loaded, not created: with no queue there is nothing to flush, and the answer is 0.
            AudioContextScheduledTaskQueue* queue = m_queue.load();
            return queue ? queue->FlushBeyondTime(time ? *time : 0, opaque) : kErrNone;
        }
        case kAudioContextParameterTimeStamps:
            return kErrUnimplemented;
        default:
            return kErrParam;
    }
}
