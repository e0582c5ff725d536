// The frame of the host's audio units (see audio_unit_base.h).
#include "host/audio/audio_unit_base.h"

#include <algorithm>
#include <cstring>

namespace {

// Carries what the host's audio units share: formats, element counts, callbacks, properties,
// parameters and the render path around a unit's own RenderUnit. Configuration calls hold
// configLock_ through a ConfigGuard, while Render takes no lock and counts itself in and out
// instead. Code that swaps out a callback or uninitializes therefore publishes the new state
// first, then calls WaitForRenders, and then frees what a render may still have been using.
// Rendering works from a successful Initialize until Uninitialize or the closing of the component.
// Property listeners are called after the configuration lock is released.
constexpr UInt32 kMaxElements = 256;
constexpr UInt32 kMaxChannels = 64;
// A rate converter far above its output's rate pulls its input in slices many times a device
// buffer (4096 frames at 48 times slower: 196,608 frames and its margin).
constexpr UInt32 kLargestSlice = 1u << 18;
// Bounds the two per-thread arrays below. The depth counters go on counting past it and readers
// clamp them to it, so deeper entries are not recorded but entering and leaving still match.
constexpr int kMaxNesting = 16;

// The units this thread is rendering now, innermost last (renders nest when one unit
// pulls another), and the property listeners it is calling.
thread_local const SonorelUnitBase* tRendering[kMaxNesting];
thread_local int tRenderDepth = 0;
thread_local const void* tListening[kMaxNesting];
thread_local int tListenDepth = 0;

// Accepts a buffer larger than the value and reports the size written through ioSize. When the
// buffer is too small, neither the data nor ioSize is changed.
template <class T>
VYStatus GetValue(void* data, UInt32* ioSize, const T& value) {
    if (!data || !ioSize) return kErrParam;
    if (*ioSize < sizeof(T)) return kErrPropertySizeMismatch;
    std::memcpy(data, &value, sizeof(T));
    *ioSize = sizeof(T);
    return kErrNone;
}

// Unlike GetValue, this wants the exact size. The copy goes through memcpy, so data needs no
// particular alignment.
template <class T>
VYStatus ReadValue(const void* data, UInt32 size, T* value) {
    if (!data) return kErrParam;
    if (size != sizeof(T)) return kErrPropertySizeMismatch;
    std::memcpy(value, data, sizeof(T));
    return kErrNone;
}

// Either output pointer may be null when the caller wants just the other answer.
VYStatus Info(UInt32* outSize, Boolean* outWritable, UInt32 size, bool writable) {
    if (outSize) *outSize = size;
    if (outWritable) *outWritable = writable ? 1 : 0;
    return kErrNone;
}

bool IsNonInterleaved(const AudioStreamBasicDescription& f) {
    return (f.mFormatFlags & kSonorelFormatFlagIsNonInterleaved) != 0;
}

}  // namespace

AudioStreamBasicDescription CanonicalNonInterleavedFormat(Float64 sampleRate, UInt32 channels) {
    // Zeroes every field first, so those not set below are 0; SetProperty compares formats byte
    // for byte.
    AudioStreamBasicDescription f{};
    f.mSampleRate = sampleRate;
    f.mFormatID = kSonorelFormatLinearPCM;
    f.mFormatFlags = kSonorelFormatFlagsCanonicalNonInterleaved;
    // Four bytes whatever the channel count, because in a non-interleaved layout each buffer holds
    // one channel and the sizes describe one buffer.
    f.mBytesPerPacket = 4;
    f.mFramesPerPacket = 1;
    f.mBytesPerFrame = 4;
    f.mChannelsPerFrame = channels;
    f.mBitsPerChannel = 32;
    return f;
}

// Checks every size against the layout: stereo needs 4 bytes a frame when non-interleaved and 8
// when interleaved. The flags must match exactly, so an extra flag is refused. A NaN sample rate
// fails the > 0 test.
bool IsCanonicalFloat(const AudioStreamBasicDescription& f, bool nonInterleaved) {
    const UInt32 frameBytes = nonInterleaved ? 4 : 4 * f.mChannelsPerFrame;
    return f.mFormatID == kSonorelFormatLinearPCM &&
           f.mFormatFlags ==
               (nonInterleaved ? kSonorelFormatFlagsCanonicalNonInterleaved : kSonorelFormatFlagsCanonical) &&
           f.mBitsPerChannel == 32 && f.mFramesPerPacket == 1 && f.mChannelsPerFrame >= 1 &&
           f.mChannelsPerFrame <= kMaxChannels && f.mBytesPerFrame == frameBytes &&
           f.mBytesPerPacket == frameBytes && f.mSampleRate > 0 && f.mSampleRate <= 1e6;
}

// Counts a render in and out, and marks the thread as rendering the unit.
class SonorelUnitRenderScope {
  public:
    // The start is counted before Render looks at any state of the unit. With sequentially
    // consistent order on both sides, a render either sees a change published earlier or is
    // counted in time for WaitForRenders to wait for it.
    explicit SonorelUnitRenderScope(SonorelUnitBase& unit) : unit_(unit) {
        unit_.renderStarts_.fetch_add(1, std::memory_order_seq_cst);
        if (tRenderDepth < kMaxNesting) tRendering[tRenderDepth] = &unit_;
        ++tRenderDepth;
    }
    // The end is counted last, once this render is done with the unit's state, and then waiters in
    // WaitForRenders are woken to look at the count again.
    ~SonorelUnitRenderScope() {
        --tRenderDepth;
        unit_.renderEnds_.fetch_add(1, std::memory_order_seq_cst);
        unit_.renderEnds_.notify_all();
    }
    SonorelUnitRenderScope(const SonorelUnitRenderScope&) = delete;
    SonorelUnitRenderScope& operator=(const SonorelUnitRenderScope&) = delete;

  private:
    SonorelUnitBase& unit_;
};

// Inputs and outputs start as 44100 Hz stereo, non-interleaved float. Inputs are held by pointer,
// so an element stays at its address when the vector grows.
SonorelUnitBase::SonorelUnitBase(ComponentInstance self, UInt32 inputs, UInt32 outputs) : ComponentBase(self) {
    const AudioStreamBasicDescription f = CanonicalNonInterleavedFormat(44100, 2);
    for (UInt32 i = 0; i < inputs; ++i) {
        inputs_.push_back(std::make_unique<InputElement>());
        inputs_.back()->format = f;
    }
    outputFormats_.assign(outputs, f);
    renderQuality_ = 64;
}

// The atomics hold raw pointers that the unit owns, so they are freed by hand. There is no wait
// here: renders must be over before destruction.
SonorelUnitBase::~SonorelUnitBase() {
    for (auto& in : inputs_)
        delete in->callback.exchange(nullptr);
    for (auto& slot : notifies_)
        delete slot.exchange(nullptr);
}

// ---- Dispatch --------------------------------------------------------------------

namespace {

constexpr SelectorTable kSonorelUnitTable{kSonorelUnitRows, kSonorelUnitStandardSelectors, kSonorelUnitRanges};

}  // namespace

VYStatus SonorelUnitBase::ComponentEntryDispatch(ComponentParameters* p, SonorelUnitBase* self) {
    return DispatchUnit(kSonorelUnitTable, p, self);
}

// On close, Teardown runs before the selector is passed on, while self is still whole. A null p or
// self goes straight to DispatchClassComponent. A unit with a selector table of its own can come
// in here and keep this close step.
VYStatus SonorelUnitBase::DispatchUnit(const SelectorTable& table, ComponentParameters* p,
                                            SonorelUnitBase* self) {
    if (p && self && p->what == kComponentCloseSelect) self->Teardown();
    return DispatchClassComponent(table, p, self);
}

void SonorelUnitBase::Teardown() {
    ConfigGuard guard(*this);
    UninitializeLocked();
}

// ---- Locks and renders -------------------------------------------------------------

SonorelUnitBase::ConfigGuard::ConfigGuard(SonorelUnitBase& unit) : unit_(unit) {
    // A render thread must not block here: another thread may hold the lock while it waits in
    // WaitForRenders for this very render to end, and neither would go on. It tries once instead,
    // and callers that find Held() false answer kErrStateForbids.
    if (unit_.RenderingOnThisThread()) {
        held_ = unit_.configLock_.try_lock();
    } else {
        unit_.configLock_.lock();
        held_ = true;
    }
}

SonorelUnitBase::ConfigGuard::~ConfigGuard() {
    if (held_) unit_.configLock_.unlock();
}

// Looks at every recorded level, not just the innermost, because this unit may be pulling another
// unit whose callback calls back into this one.
bool SonorelUnitBase::RenderingOnThisThread() const {
    const int n = std::min(tRenderDepth, kMaxNesting);
    for (int i = 0; i < n; ++i)
        if (tRendering[i] == this) return true;
    return false;
}

void SonorelUnitBase::WaitForRenders() {
    // A wait from inside this unit's own render would be a wait for itself.
    if (RenderingOnThisThread()) return;
    // Waits until as many renders have ended as had started at this moment. Later renders are not
    // in the target, so the caller has to publish its change before calling.
    const UInt32 target = renderStarts_.load(std::memory_order_seq_cst);
    for (;;) {
        const UInt32 ended = renderEnds_.load(std::memory_order_seq_cst);
        // The signed difference keeps the comparison right when the counters wrap: with a target
        // of 3 and 0xFFFFFFFE ended, it is -5 and the wait goes on; at 3 ended it is 0.
        if (static_cast<SInt32>(ended - target) >= 0) return;
        renderEnds_.wait(ended);  // each render's end wakes the waiters
    }
}

// ---- Lifecycle -------------------------------------------------------------------

VYStatus SonorelUnitBase::InitializeLocked() {
    // Initializing twice is not an error and changes nothing.
    if (initialized_.load()) return kErrNone;
    if (VYStatus err = CheckFormatsForInitialize()) return err;
    // Storage for callers that pass null buffers, sized for the largest slice: 4096 frames of
    // stereo take 8192 floats for that output. It is allocated here so that PrepareOutput has
    // nothing to allocate during a render.
    ownOutput_.resize(outputFormats_.size());
    for (size_t i = 0; i < outputFormats_.size(); ++i)
        ownOutput_[i].assign(static_cast<size_t>(maxFrames_) * outputFormats_[i].mChannelsPerFrame, 0.0f);
    if (VYStatus err = InitializeUnit()) {
        ownOutput_.clear();
        return err;
    }
    resetPending_ = true;
    // Set last, because from here on Render goes past its check and uses the buffers and the state
    // InitializeUnit made.
    initialized_.store(true, std::memory_order_seq_cst);
    return kErrNone;
}

void SonorelUnitBase::UninitializeLocked() {
    if (!initialized_.load()) return;
    // Turns new renders away, then waits for running ones; until both are done the unit's state
    // and ownOutput_ may still be in use.
    initialized_.store(false, std::memory_order_seq_cst);
    WaitForRenders();
    UninitializeUnit();
    ownOutput_.clear();
}

VYStatus SonorelUnitBase::Initialize() {
    ConfigGuard guard(*this);
    // Refused on this unit's render thread even when the lock was free: WaitForRenders returns at
    // once there, so state could be torn down or replaced under the running render.
    if (!guard.Held() || RenderingOnThisThread()) return kErrStateForbids;
    return InitializeLocked();
}

VYStatus SonorelUnitBase::Uninitialize() {
    ConfigGuard guard(*this);
    if (!guard.Held() || RenderingOnThisThread()) return kErrStateForbids;
    UninitializeLocked();
    return kErrNone;
}

// The element is looked at for the group scope alone. For global, input and output the whole unit
// is reset, and the call takes no lock.
VYStatus SonorelUnitBase::Reset(SonorelUnitScope scope, SonorelUnitElement element) {
    if (scope == kSonorelUnitScopeGroup && HasGroupScope()) return ResetGroup(element);
    if (scope > kSonorelUnitScopeOutput) return kErrAudioUnitInvalidScope;
    // Applied by the render thread at its next slice, so the unit's state is never
    // changed under a running render.
    resetPending_ = true;
    return kErrNone;
}

// An element out of range, or a scope other than input and output, is ignored without an error;
// SetProperty has checked both by then.
void SonorelUnitBase::StoreFormat(SonorelUnitScope scope, SonorelUnitElement element,
                                const AudioStreamBasicDescription& format) {
    if (scope == kSonorelUnitScopeInput && element < inputs_.size()) inputs_[element]->format = format;
    if (scope == kSonorelUnitScopeOutput && element < outputFormats_.size()) outputFormats_[element] = format;
}

// ---- Properties ------------------------------------------------------------------

VYStatus SonorelUnitBase::CheckScopeElement(SonorelUnitScope scope, SonorelUnitElement element) const {
    switch (scope) {
        case kSonorelUnitScopeInput:
            return element < inputs_.size() ? kErrNone : kErrAudioUnitInvalidElement;
        case kSonorelUnitScopeOutput:
            return element < outputFormats_.size() ? kErrNone : kErrAudioUnitInvalidElement;
        default:
            return kErrAudioUnitInvalidScope;
    }
}

// Scope and element are not used: inputs and outputs take the same format, non-interleaved 32-bit
// float of 1 to 64 channels at up to 1,000,000 Hz.
VYStatus SonorelUnitBase::CheckFormat(SonorelUnitScope, SonorelUnitElement,
                                    const AudioStreamBasicDescription& f) const {
    return IsCanonicalFloat(f, true) ? kErrNone : kErrAudioUnitFormatNotSupported;
}

// New elements copy the format of element 0, and existing ones keep theirs. Any scope but input is
// treated as output, which needs at least one output already there; SetProperty has turned the
// global scope away.
VYStatus SonorelUnitBase::SetElementCount(SonorelUnitScope scope, UInt32 count) {
    if (count < 1 || count > kMaxElements) return kErrParam;
    if (scope == kSonorelUnitScopeInput) {
        const AudioStreamBasicDescription f =
            inputs_.empty() ? CanonicalNonInterleavedFormat(44100, 2) : inputs_.front()->format;
        while (inputs_.size() > count) {
            // The element does not own its callback record, so it is freed before the element is
            // dropped.
            delete inputs_.back()->callback.exchange(nullptr);
            inputs_.pop_back();
        }
        while (inputs_.size() < count) {
            inputs_.push_back(std::make_unique<InputElement>());
            inputs_.back()->format = f;
        }
    } else {
        const AudioStreamBasicDescription f = outputFormats_.front();
        outputFormats_.resize(count, f);
    }
    return kErrNone;
}

VYStatus SonorelUnitBase::GetPropertyInfo(SonorelUnitPropertyID id, SonorelUnitScope scope,
                                        SonorelUnitElement element, UInt32* outSize, Boolean* outWritable) {
    ConfigGuard guard(*this);
    if (!guard.Held()) return kErrStateForbids;
    if (scope > kSonorelUnitScopeOutput) return kErrAudioUnitInvalidScope;
    const bool global = scope == kSonorelUnitScopeGlobal;
    switch (id) {
        case kSonorelUnitPropertyFastDispatch:
            if (!global) return kErrAudioUnitInvalidScope;
            // The element number carries a selector here, naming which of the three direct entry
            // points is asked for.
            if (element != static_cast<UInt32>(kSonorelUnitRenderSelect) &&
                element != static_cast<UInt32>(kSonorelUnitGetParameterSelect) &&
                element != static_cast<UInt32>(kSonorelUnitSetParameterSelect))
                return kErrAudioUnitInvalidElement;
            return Info(outSize, outWritable, sizeof(void*), false);
        case kSonorelUnitPropertyStreamFormat:
            if (VYStatus err = CheckScopeElement(scope, element)) return err;
            return Info(outSize, outWritable, sizeof(AudioStreamBasicDescription), true);
        case kSonorelUnitPropertyElementCount:
            if (global) return Info(outSize, outWritable, sizeof(UInt32), false);
            return Info(outSize, outWritable, sizeof(UInt32), ElementCountWritable(scope));
        case kSonorelUnitPropertyLatency:
            if (!global) return kErrAudioUnitInvalidScope;
            return Info(outSize, outWritable, sizeof(Float64), false);
        case kSonorelUnitPropertyMaximumFramesPerSlice:
        case kSonorelUnitPropertyRenderQuality:
            if (!global) return kErrAudioUnitInvalidScope;
            return Info(outSize, outWritable, sizeof(UInt32), true);
        case kSonorelUnitPropertyBypassEffect:
            // A unit without bypass leaves the switch and may still answer this id itself in
            // GetUnitPropertyInfo.
            if (!SupportsBypass()) break;
            if (!global) return kErrAudioUnitInvalidScope;
            return Info(outSize, outWritable, sizeof(UInt32), true);
        case kSonorelUnitPropertySetRenderCallback:
            if (scope != kSonorelUnitScopeInput) return kErrAudioUnitInvalidScope;
            if (VYStatus err = CheckScopeElement(scope, element)) return err;
            return Info(outSize, outWritable, sizeof(SonorelUnitRenderCallbackRecord), true);
        default:
            break;
    }
    return GetUnitPropertyInfo(id, scope, element, outSize, outWritable);
}

// Answers the shared properties here and passes other ids to GetUnitProperty. ioSize comes in as
// the room in data and goes out as the bytes written.
VYStatus SonorelUnitBase::GetProperty(SonorelUnitPropertyID id, SonorelUnitScope scope, SonorelUnitElement element,
                                    void* data, UInt32* ioSize) {
    if (!data || !ioSize) return kErrParam;
    ConfigGuard guard(*this);
    if (!guard.Held()) return kErrStateForbids;
    if (scope > kSonorelUnitScopeOutput) return kErrAudioUnitInvalidScope;
    const bool global = scope == kSonorelUnitScopeGlobal;
    switch (id) {
        case kSonorelUnitPropertyFastDispatch: {
            if (!global) return kErrAudioUnitInvalidScope;
            void* proc = nullptr;
            // The procs returned are the static Fast functions, which take the unit as their
            // storage argument and so skip the selector dispatch.
            if (element == static_cast<UInt32>(kSonorelUnitRenderSelect))
                proc = reinterpret_cast<void*>(&SonorelUnitBase::FastRender);
            else if (element == static_cast<UInt32>(kSonorelUnitGetParameterSelect))
                proc = reinterpret_cast<void*>(&SonorelUnitBase::FastGetParameter);
            else if (element == static_cast<UInt32>(kSonorelUnitSetParameterSelect))
                proc = reinterpret_cast<void*>(&SonorelUnitBase::FastSetParameter);
            else
                return kErrAudioUnitInvalidElement;
            return GetValue(data, ioSize, proc);
        }
        case kSonorelUnitPropertyStreamFormat:
            if (VYStatus err = CheckScopeElement(scope, element)) return err;
            return GetValue(data, ioSize,
                            scope == kSonorelUnitScopeInput ? InputFormat(element) : OutputFormat(element));
        case kSonorelUnitPropertyElementCount:
            // The global scope counts as one element.
            if (global) return GetValue<UInt32>(data, ioSize, 1);
            return GetValue<UInt32>(data, ioSize,
                                    scope == kSonorelUnitScopeInput ? InputCount() : OutputCount());
        case kSonorelUnitPropertyLatency:
            if (!global) return kErrAudioUnitInvalidScope;
            return GetValue<Float64>(data, ioSize, LatencySeconds());
        case kSonorelUnitPropertyMaximumFramesPerSlice:
            if (!global) return kErrAudioUnitInvalidScope;
            return GetValue<UInt32>(data, ioSize, maxFrames_);
        case kSonorelUnitPropertyRenderQuality:
            if (!global) return kErrAudioUnitInvalidScope;
            return GetValue<UInt32>(data, ioSize, renderQuality_);
        case kSonorelUnitPropertyBypassEffect:
            if (!SupportsBypass()) break;
            if (!global) return kErrAudioUnitInvalidScope;
            return GetValue<UInt32>(data, ioSize, bypass_);
        case kSonorelUnitPropertySetRenderCallback:
            return kErrPropertyNotGettable;
        default:
            break;
    }
    return GetUnitProperty(id, scope, element, data, ioSize);
}

// Returns before the end of the function, on errors and for some values already in force, tell no
// listener. The inner block ends the ConfigGuard, so listeners run without the configuration lock.
VYStatus SonorelUnitBase::SetProperty(SonorelUnitPropertyID id, SonorelUnitScope scope, SonorelUnitElement element,
                                    const void* data, UInt32 size) {
    VYStatus err = kErrNone;
    {
        ConfigGuard guard(*this);
        if (!guard.Held()) return kErrStateForbids;
        if (scope > kSonorelUnitScopeOutput) return kErrAudioUnitInvalidScope;
        const bool global = scope == kSonorelUnitScopeGlobal;
        switch (id) {
            case kSonorelUnitPropertyFastDispatch:
            case kSonorelUnitPropertyLatency:
                return global ? kErrPropertyReadOnly : kErrAudioUnitInvalidScope;
            case kSonorelUnitPropertyStreamFormat: {
                if ((err = CheckScopeElement(scope, element))) return err;
                AudioStreamBasicDescription f;
                if ((err = ReadValue(data, size, &f))) return err;
                if ((err = CheckFormat(scope, element, f))) return err;
                const AudioStreamBasicDescription& now =
                    scope == kSonorelUnitScopeInput ? InputFormat(element) : OutputFormat(element);
                // Setting the format already in force succeeds without a reconfiguration and
                // without calling listeners.
                if (std::memcmp(&now, &f, sizeof f) == 0) return kErrNone;
                err = Reconfigure([&] {
                    StoreFormat(scope, element, f);
                    return kErrNone;
                });
                break;
            }
            case kSonorelUnitPropertyElementCount: {
                if (global) return kErrPropertyReadOnly;
                UInt32 count;
                if ((err = ReadValue(data, size, &count))) return err;
                // Comes before the writable test, so setting the present count succeeds even on a
                // unit whose count is fixed.
                if (count == (scope == kSonorelUnitScopeInput ? InputCount() : OutputCount())) return kErrNone;
                if (!ElementCountWritable(scope)) return kErrPropertyReadOnly;
                if (count < 1 || count > kMaxElements) return kErrParam;
                err = Reconfigure([&] { return SetElementCount(scope, count); });
                break;
            }
            case kSonorelUnitPropertyMaximumFramesPerSlice: {
                if (!global) return kErrAudioUnitInvalidScope;
                UInt32 frames;
                if ((err = ReadValue(data, size, &frames))) return err;
                // The upper limit is 2^18, or 262,144 frames.
                if (frames < 1 || frames > kLargestSlice) return kErrParam;
                if (frames == maxFrames_) return kErrNone;
                err = Reconfigure([&] {
                    maxFrames_ = frames;
                    return kErrNone;
                });
                break;
            }
            case kSonorelUnitPropertyRenderQuality: {
                if (!global) return kErrAudioUnitInvalidScope;
                UInt32 quality;
                if ((err = ReadValue(data, size, &quality))) return err;
                if (quality > kSonorelUnitRenderQualityMax) return kErrParam;
                renderQuality_ = quality;  // the units read it when they initialize
                break;
            }
            case kSonorelUnitPropertyBypassEffect: {
                if (!SupportsBypass()) return kErrPropertyNotSupported;
                if (!global) return kErrAudioUnitInvalidScope;
                UInt32 on;
                if ((err = ReadValue(data, size, &on))) return err;
                // exchange gives the old value, so the reset happens on the step from on to off
                // and not when bypass was off already. Any nonzero value counts as on.
                const UInt32 was = bypass_.exchange(on ? 1 : 0);
                if (was && !on) resetPending_ = true;  // the filters start again from silence
                break;
            }
            case kSonorelUnitPropertySetRenderCallback: {
                if (scope != kSonorelUnitScopeInput) return kErrAudioUnitInvalidScope;
                if ((err = CheckScopeElement(scope, element))) return err;
                SonorelUnitRenderCallbackRecord cb;
                if ((err = ReadValue(data, size, &cb))) return err;
                // A null inputProc takes the callback away, and later pulls on this input give
                // kErrAudioUnitNoConnection.
                CallbackEntry* entry =
                    cb.inputProc ? new CallbackEntry{cb.inputProc, cb.inputProcRefCon} : nullptr;
                // The new entry is put in place first, so later renders find it. The old one is
                // deleted after the wait, since a running render may just have loaded its pointer.
                CallbackEntry* old = inputs_[element]->callback.exchange(entry, std::memory_order_seq_cst);
                WaitForRenders();  // returns at once on this unit's render thread, which copied it
                delete old;
                break;
            }
            default:
                err = SetUnitProperty(id, scope, element, data, size);
                break;
        }
    }
    if (err == kErrNone) {
        // PropertySetDone runs before the listeners, so they see the unit after it has reacted to
        // the change.
        PropertySetDone(id, scope, element);
        NotifyPropertyChanged(id, scope, element);
    }
    return err;
}

VYStatus SonorelUnitBase::GetUnitPropertyInfo(SonorelUnitPropertyID, SonorelUnitScope, SonorelUnitElement, UInt32*,
                                            Boolean*) {
    return kErrPropertyNotSupported;
}
VYStatus SonorelUnitBase::GetUnitProperty(SonorelUnitPropertyID, SonorelUnitScope, SonorelUnitElement, void*,
                                        UInt32*) {
    return kErrPropertyNotSupported;
}
VYStatus SonorelUnitBase::SetUnitProperty(SonorelUnitPropertyID, SonorelUnitScope, SonorelUnitElement, const void*,
                                        UInt32) {
    return kErrPropertyNotSupported;
}

// ---- Parameters ------------------------------------------------------------------

VYStatus SonorelUnitBase::GetParameter(SonorelUnitParameterID id, SonorelUnitScope scope, SonorelUnitElement element,
                                     SonorelUnitParameterValue* value) {
    if (!value) return kErrParam;
    ConfigGuard guard(*this);
    if (!guard.Held()) return kErrStateForbids;
    if (scope > kSonorelUnitScopeOutput && !(scope == kSonorelUnitScopeGroup && HasGroupScope()))
        return kErrAudioUnitInvalidScope;
    return GetUnitParameter(id, scope, element, value);
}

// The last argument is unnamed and unused, so the value is handed on at once and not at an offset
// within a slice.
VYStatus SonorelUnitBase::SetParameter(SonorelUnitParameterID id, SonorelUnitScope scope, SonorelUnitElement element,
                                     SonorelUnitParameterValue value, UInt32) {
    ConfigGuard guard(*this);
    if (!guard.Held()) return kErrStateForbids;
    if (scope > kSonorelUnitScopeOutput && !(scope == kSonorelUnitScopeGroup && HasGroupScope()))
        return kErrAudioUnitInvalidScope;
    return SetUnitParameter(id, scope, element, value);
}

VYStatus SonorelUnitBase::GetUnitParameter(SonorelUnitParameterID, SonorelUnitScope, SonorelUnitElement,
                                         SonorelUnitParameterValue*) {
    return kErrAudioUnitInvalidParameter;
}
VYStatus SonorelUnitBase::SetUnitParameter(SonorelUnitParameterID, SonorelUnitScope, SonorelUnitElement,
                                         SonorelUnitParameterValue) {
    return kErrAudioUnitInvalidParameter;
}

// A linear search that gives the first row with the id, or null. The pointer leads into the
// caller's table and lives as long as that does.
const SonorelUnitBase::GlobalParameter* SonorelUnitBase::FindGlobalParameter(
    std::span<const GlobalParameter> parameters, SonorelUnitParameterID id) {
    for (const auto& p : parameters)
        if (p.id == id) return &p;
    return nullptr;
}

VYStatus SonorelUnitBase::GetGlobalParameter(std::span<const GlobalParameter> parameters,
                                           SonorelUnitParameterID id, SonorelUnitScope scope,
                                           SonorelUnitElement element, SonorelUnitParameterValue* value) {
    // An unknown id is reported before a wrong scope, and a wrong scope before a wrong element.
    // value must not be null, which GetParameter has checked.
    const GlobalParameter* row = FindGlobalParameter(parameters, id);
    if (!row) return kErrAudioUnitInvalidParameter;
    if (scope != kSonorelUnitScopeGlobal) return kErrAudioUnitInvalidScope;
    if (element != 0) return kErrAudioUnitInvalidElement;
    *value = row->value->load(std::memory_order_relaxed);
    return kErrNone;
}

VYStatus SonorelUnitBase::SetGlobalParameter(std::span<const GlobalParameter> parameters,
                                           SonorelUnitParameterID id, SonorelUnitScope scope,
                                           SonorelUnitElement element, SonorelUnitParameterValue value) {
    const GlobalParameter* row = FindGlobalParameter(parameters, id);
    if (!row) return kErrAudioUnitInvalidParameter;
    if (scope != kSonorelUnitScopeGlobal) return kErrAudioUnitInvalidScope;
    if (element != 0) return kErrAudioUnitInvalidElement;
    if (!(value >= row->minimum && value <= row->maximum)) return kErrParam;  // also NaN
    // Relaxed order is enough for a single number that no other data depends on; a render sees the
    // old value or the new one, never a mix.
    row->value->store(value, std::memory_order_relaxed);
    return kErrNone;
}

// ---- Property listeners ----------------------------------------------------------

VYStatus SonorelUnitBase::AddPropertyListener(SonorelUnitPropertyID id, SonorelUnitPropertyListenerProc proc,
                                            void* refCon) {
    if (!proc) return kErrParam;
    // Listeners have a lock of their own. An equal id, proc and refCon is added once, so one
    // removal undoes any number of adds.
    std::lock_guard<std::mutex> hold(listenerLock_);
    for (const auto& l : listeners_)
        if (l->id == id && l->proc == proc && l->refCon == refCon) return kErrNone;
    listeners_.push_back(std::make_shared<ListenerEntry>(ListenerEntry{id, proc, refCon}));
    return kErrNone;
}

// Once this returns, no other thread is inside the listener, so its refCon can be let go. Removing
// an entry that is not there is not an error.
VYStatus SonorelUnitBase::RemovePropertyListener(SonorelUnitPropertyID id, SonorelUnitPropertyListenerProc proc,
                                               void* refCon) {
    std::unique_lock<std::mutex> hold(listenerLock_);
    for (auto it = listeners_.begin(); it != listeners_.end(); ++it) {
        if ((*it)->id != id || (*it)->proc != proc || (*it)->refCon != refCon) continue;
        // This copy keeps the entry alive after the erase, for the wait below. Erasing first means
        // that no new call starts.
        std::shared_ptr<ListenerEntry> l = *it;
        listeners_.erase(it);
        // Wait for calls on other threads; those this thread is inside of go on.
        int mine = 0;
        for (int i = 0; i < std::min(tListenDepth, kMaxNesting); ++i)
            if (tListening[i] == l.get()) ++mine;
        // A listener that removes itself has busy 1 and mine 1 and goes on at once. If another
        // thread is inside it too, busy is 2 and this waits for it to come down to 1.
        listenerDone_.wait(hold, [&] { return l->busy <= mine; });
        return kErrNone;
    }
    return kErrNone;
}

void SonorelUnitBase::NotifyPropertyChanged(SonorelUnitPropertyID id, SonorelUnitScope scope,
                                          SonorelUnitElement element) {
    std::unique_lock<std::mutex> hold(listenerLock_);
    // Works from a copy of the matching entries, because the lock is dropped around each call and
    // a listener may add or remove others meanwhile. A listener added during the round is not
    // called in it.
    std::vector<std::shared_ptr<ListenerEntry>> targets;
    for (const auto& l : listeners_)
        if (l->id == id) targets.push_back(l);
    for (const auto& l : targets) {
        if (std::find(listeners_.begin(), listeners_.end(), l) == listeners_.end())
            continue;  // removed meanwhile
        // Raised before the lock is released, so a removal that begins during the call knows to
        // wait for it.
        ++l->busy;
        hold.unlock();
        // Records the call for this thread, which lets RemovePropertyListener tell its own calls
        // from those of other threads.
        if (tListenDepth < kMaxNesting) tListening[tListenDepth] = l.get();
        ++tListenDepth;
        l->proc(l->refCon, GetComponentInstance(), id, scope, element);
        --tListenDepth;
        hold.lock();
        --l->busy;
        listenerDone_.notify_all();
    }
}

// ---- Render notifications --------------------------------------------------------

VYStatus SonorelUnitBase::AddRenderNotify(SonorelUnitRenderCallback proc, void* refCon) {
    if (!proc) return kErrParam;
    std::lock_guard<std::mutex> hold(notifyLock_);
    // The whole array is searched before an empty slot is used, since an equal entry may sit
    // beyond it. When no slot is free the result is kErrMemFull.
    std::atomic<CallbackEntry*>* free = nullptr;
    for (auto& slot : notifies_) {
        CallbackEntry* e = slot.load();
        if (e && e->proc == proc && e->refCon == refCon) return kErrNone;
        if (!e && !free) free = &slot;
    }
    if (!free) return kErrMemFull;
    free->store(new CallbackEntry{proc, refCon}, std::memory_order_seq_cst);
    // notifyEnd_ is one past the highest used slot, so a render need not scan the rest. With slot
    // 0 free and slot 1 used it is 2, and filling slot 0 leaves it at 2.
    const UInt32 end = static_cast<UInt32>(free - notifies_) + 1;
    if (end > notifyEnd_.load()) notifyEnd_.store(end, std::memory_order_seq_cst);
    return kErrNone;
}

VYStatus SonorelUnitBase::RemoveRenderNotify(SonorelUnitRenderCallback proc, void* refCon) {
    CallbackEntry* removed = nullptr;
    {
        std::lock_guard<std::mutex> hold(notifyLock_);
        for (auto& slot : notifies_) {
            CallbackEntry* e = slot.load();
            if (e && e->proc == proc && e->refCon == refCon) {
                slot.store(nullptr, std::memory_order_seq_cst);
                removed = e;
                break;
            }
        }
        // Drops the empty slots at the top. With slots 0 and 1 used, removing 0 leaves the end at
        // 2 and RunNotifies skips the gap; removing 1 as well brings it to 0.
        UInt32 end = notifyEnd_.load();
        while (end > 0 && !notifies_[end - 1].load()) --end;
        notifyEnd_.store(end, std::memory_order_seq_cst);
    }
    if (!removed) return kErrNone;
    // notifyLock_ is already released: a callback in the render waited for may itself add or
    // remove a notification, and would block on it.
    WaitForRenders();  // at once on this unit's render thread, which copied the entry before calling
    delete removed;
    return kErrNone;
}

void SonorelUnitBase::RunNotifies(SonorelUnitRenderActionFlags flags, const AudioTimeStamp* time, UInt32 bus,
                                UInt32 frames, AudioBufferList* list) {
    const UInt32 end = notifyEnd_.load(std::memory_order_seq_cst);
    for (UInt32 i = 0; i < end; ++i) {
        const CallbackEntry* e = notifies_[i].load(std::memory_order_seq_cst);
        if (!e) continue;
        // Copied before the call, because the callback may remove itself, which deletes the entry.
        const SonorelUnitRenderCallback proc = e->proc;
        void* const refCon = e->refCon;
        // Each callback gets its own copy of the flags, so what one changes reaches neither the
        // next one nor the render.
        SonorelUnitRenderActionFlags f = flags;
        proc(refCon, &f, time, bus, frames, list);
    }
}

// ---- Rendering -------------------------------------------------------------------

bool SonorelUnitBase::HasInputCallback(UInt32 element) const {
    return element < inputs_.size() && inputs_[element]->callback.load(std::memory_order_seq_cst) != nullptr;
}

// Fits the caller's list to the output's format before anything is rendered. 512 frames of stereo
// need two buffers of 2048 bytes when non-interleaved, or one of 4096 when interleaved. frames
// must not exceed maxFrames_, which Render has checked.
VYStatus SonorelUnitBase::PrepareOutput(UInt32 bus, UInt32 frames, AudioBufferList& list) {
    const AudioStreamBasicDescription& f = outputFormats_[bus];
    const bool planar = IsNonInterleaved(f);
    const UInt32 buffers = planar ? f.mChannelsPerFrame : 1;
    const UInt32 perBuffer = planar ? 1 : f.mChannelsPerFrame;
    const UInt32 bytes = frames * 4 * perBuffer;
    if (list.mNumberBuffers != buffers) return kErrParam;
    for (UInt32 i = 0; i < buffers; ++i) {
        SonorelBuffer& b = list.mBuffers[i];
        if (!b.mData) {
            // Channels are maxFrames_ apart whatever the slice length: with 4096, channel 1 starts
            // at float 4096. The caller gets a pointer into the unit's own storage, which the next
            // render of this bus may overwrite and uninitializing frees.
            b.mData = ownOutput_[bus].data() + static_cast<size_t>(i) * maxFrames_ * perBuffer;
        } else if (b.mDataByteSize < bytes) {
            return kErrParam;  // too small for the frames asked: never written past
        }
        // Cut down to what this slice holds, even when the caller's buffer has more room.
        b.mDataByteSize = bytes;
        b.mNumberChannels = perBuffer;
    }
    return kErrNone;
}

// Sets the byte sizes from the input's format and then pulls; the number of buffers must fit that
// format already. The data pointers are left as they are, and PullInputAs checks them after the
// callback.
VYStatus SonorelUnitBase::PullInput(UInt32 element, SonorelUnitRenderActionFlags* flags,
                                  const AudioTimeStamp& time, UInt32 frames, AudioBufferList* list) {
    if (!inputs_[element]->callback.load(std::memory_order_seq_cst)) return kErrAudioUnitNoConnection;
    const AudioStreamBasicDescription& f = inputs_[element]->format;
    const bool planar = IsNonInterleaved(f);
    const UInt32 buffers = planar ? f.mChannelsPerFrame : 1;
    const UInt32 bytes = frames * 4 * (planar ? 1 : f.mChannelsPerFrame);
    if (list->mNumberBuffers != buffers) return kErrParam;
    for (UInt32 i = 0; i < buffers; ++i)
        list->mBuffers[i].mDataByteSize = bytes;
    return PullInputAs(element, flags, time, frames, list);
}

// Pulls with the byte sizes the caller has put in the list, for input whose size does not follow
// from the element's format and the frame count.
VYStatus SonorelUnitBase::PullInputAs(UInt32 element, SonorelUnitRenderActionFlags* flags,
                                    const AudioTimeStamp& time, UInt32 frames, AudioBufferList* list) {
    const CallbackEntry* e = inputs_[element]->callback.load(std::memory_order_seq_cst);
    if (!e) return kErrAudioUnitNoConnection;
    // Copied out of the entry before the call, because the callback may replace itself on this
    // thread, which deletes the entry.
    const SonorelUnitRenderCallback proc = e->proc;
    void* const refCon = e->refCon;
    const UInt32 buffers = list->mNumberBuffers;
    UInt32 bytes[kMaxChannels];
    if (buffers > kMaxChannels) return kErrParam;
    // The callback can rewrite the list, so the sizes asked for are kept to compare with
    // afterwards.
    for (UInt32 i = 0; i < buffers; ++i)
        bytes[i] = list->mBuffers[i].mDataByteSize;
    SonorelUnitRenderActionFlags local = 0;
    if (!flags) flags = &local;
    if (VYStatus err = proc(refCon, flags, &time, element, frames, list)) return err;
    if (list->mNumberBuffers != buffers) return kErrParam;
    // The callback may point the buffers at its own memory, but has to leave data in each one and
    // no fewer bytes than were asked for.
    for (UInt32 i = 0; i < buffers; ++i)
        if (!list->mBuffers[i].mData || list->mBuffers[i].mDataByteSize < bytes[i]) return kErrParam;
    return kErrNone;
}

VYStatus SonorelUnitBase::Render(SonorelUnitRenderActionFlags* ioActionFlags, const AudioTimeStamp* timeStamp,
                               UInt32 bus, UInt32 frames, AudioBufferList* ioData) {
    // Comes before all checks, so that even a render turned away is counted and UninitializeLocked
    // can rely on the count.
    SonorelUnitRenderScope scope(*this);
    if (!timeStamp || !ioData) return kErrParam;
    SonorelUnitRenderActionFlags local = 0;
    SonorelUnitRenderActionFlags* flags = ioActionFlags ? ioActionFlags : &local;
    // Has to come before the output formats and buffers are used, since ownOutput_ is empty while
    // the unit is not initialized.
    if (!initialized_.load(std::memory_order_seq_cst)) return kErrStateForbids;
    if (bus >= outputFormats_.size()) return kErrAudioUnitInvalidElement;
    if (frames > maxFrames_) return kErrAudioUnitTooManyFrames;
    if (VYStatus err = PrepareOutput(bus, frames, *ioData)) return err;
    // Takes the request and clears it in one step, so one that arrives during ResetUnit stays set
    // for the next slice.
    if (resetPending_.exchange(false)) ResetUnit();

    RunNotifies(*flags | kSonorelUnitRenderActionPreRender, timeStamp, bus, frames, ioData);
    VYStatus err;
    if (SupportsBypass() && bypass_.load(std::memory_order_relaxed)) {
        // The input goes through exactly, into the caller's buffers.
        void* dest[kMaxChannels];
        const UInt32 n = std::min(ioData->mNumberBuffers, kMaxChannels);
        const UInt32 bytes = ioData->mBuffers[0].mDataByteSize;  // as PrepareOutput set every buffer
        for (UInt32 i = 0; i < n; ++i)
            dest[i] = ioData->mBuffers[i].mData;
        // Bypass pulls input 0 whichever bus is rendered, straight into the output list, so the
        // input's format must give the same number of buffers.
        err = PullInput(0, flags, *timeStamp, frames, ioData);
        for (UInt32 i = 0; i < n; ++i) {
            SonorelBuffer& b = ioData->mBuffers[i];
            // If the callback swapped in its own pointer, the samples are copied to the caller's
            // buffer. Then the pointer and size are put back, so the caller finds its list as it
            // was prepared.
            if (err == kErrNone && b.mData != dest[i]) std::memcpy(dest[i], b.mData, bytes);
            b.mData = dest[i];
            b.mDataByteSize = bytes;
            // A failed pull leaves silence and not whatever the buffers held; the error is still
            // returned.
            if (err != kErrNone) std::memset(dest[i], 0, bytes);
        }
        if (err != kErrNone) *flags |= kSonorelUnitRenderActionOutputIsSilence;
    } else {
        err = RenderUnit(flags, *timeStamp, bus, frames, *ioData);
    }
    // Also runs when rendering failed, so each pre-render notification is followed by a
    // post-render one. The pre-render bit is masked out in case it came in with the flags.
    RunNotifies((*flags & ~kSonorelUnitRenderActionPreRender) | kSonorelUnitRenderActionPostRender, timeStamp,
                bus, frames, ioData);
    return err;
}

VYStatus SonorelUnitBase::FastRender(void* storage, SonorelUnitRenderActionFlags* ioActionFlags,
                                   const AudioTimeStamp* timeStamp, UInt32 bus, UInt32 frames,
                                   AudioBufferList* ioData) {
    if (!storage) return kErrParam;
    // The cast from void* adjusts nothing, so storage must have been made from a SonorelUnitBase
    // pointer. The call goes through the same Render and its checks.
    return static_cast<SonorelUnitBase*>(storage)->Render(ioActionFlags, timeStamp, bus, frames, ioData);
}

VYStatus SonorelUnitBase::FastGetParameter(void* storage, SonorelUnitParameterID id, SonorelUnitScope scope,
                                         SonorelUnitElement element, SonorelUnitParameterValue* value) {
    if (!storage) return kErrParam;
    return static_cast<SonorelUnitBase*>(storage)->GetParameter(id, scope, element, value);
}

VYStatus SonorelUnitBase::FastSetParameter(void* storage, SonorelUnitParameterID id, SonorelUnitScope scope,
                                         SonorelUnitElement element, SonorelUnitParameterValue value,
                                         UInt32 offset) {
    if (!storage) return kErrParam;
    // The offset is passed along, but SetParameter does not use it.
    return static_cast<SonorelUnitBase*>(storage)->SetParameter(id, scope, element, value, offset);
}
