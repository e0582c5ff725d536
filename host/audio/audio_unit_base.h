// The frame of the host's audio units: the calls of host/interfaces/audio_unit_glue.h
// on a class component, dispatched from a table of METHOD rows (kSonorelUnitRows). The
// frame keeps the elements of each scope with their stream formats and input
// callbacks, the maximum frames per slice, bypass, render quality, render
// notifications and property listeners, and the render entry that the component call
// and the fast-dispatch procedure share. A unit derives from it and supplies its own
// rendering, properties and parameters.
//
// Concurrency. Client calls are serialized by the unit's configuration lock. The render
// entry takes no lock and allocates nothing: it counts itself in and out (renderStarts_,
// renderEnds_), and a client that must be sure no render still uses what it changes
// (a removed notification or callback, a reconfiguration) publishes the change first,
// then waits until every render that started before it has ended (WaitForRenders). A
// call that would have to wait for the render it is made from is refused with
// kErrStateForbids (structural changes) or takes effect at once (notifications and
// callbacks, whose procedure and reference value the render copies before calling).
// Parameters live in atomics that the render reads once per slice.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "host/components/component_base.h"
#include "host/core/audio_format.h"
#include "host/interfaces/audio_unit_glue.h"

// The component version of every host unit; the engine reads it to choose how it
// accounts for a unit's latency.
inline constexpr UInt32 kHostAudioUnitVersion = 0x00010500;

// The engine's float format: 32-bit float, native-endian, non-interleaved.
AudioStreamBasicDescription CanonicalNonInterleavedFormat(Float64 sampleRate, UInt32 channels);
bool IsCanonicalFloat(const AudioStreamBasicDescription& format, bool nonInterleaved);

class SonorelUnitBase : public ComponentBase {
  public:
    SonorelUnitBase(ComponentInstance self, UInt32 inputs, UInt32 outputs);
    ~SonorelUnitBase() override;

    VYStatus Version() override { return kHostAudioUnitVersion; }
    // From kSonorelUnitTable; a unit with calls of its own has a table that extends
    // kSonorelUnitRows (JoinRows) and its own ComponentEntryDispatch calling DispatchUnit.
    static VYStatus ComponentEntryDispatch(ComponentParameters* params, SonorelUnitBase* self);
    // Dispatches from a unit's table; Close tears the unit down before the frame destroys it.
    static VYStatus DispatchUnit(const SelectorTable& table, ComponentParameters* params,
                                        SonorelUnitBase* self);

    // The calls.
    VYStatus Initialize();
    VYStatus Uninitialize();
    VYStatus Reset(SonorelUnitScope scope, SonorelUnitElement element);
    VYStatus GetPropertyInfo(SonorelUnitPropertyID id, SonorelUnitScope scope, SonorelUnitElement element,
                             UInt32* outSize, Boolean* outWritable);
    VYStatus GetProperty(SonorelUnitPropertyID id, SonorelUnitScope scope, SonorelUnitElement element, void* data,
                         UInt32* ioSize);
    VYStatus SetProperty(SonorelUnitPropertyID id, SonorelUnitScope scope, SonorelUnitElement element,
                         const void* data, UInt32 size);
    VYStatus GetParameter(SonorelUnitParameterID id, SonorelUnitScope scope, SonorelUnitElement element,
                          SonorelUnitParameterValue* value);
    VYStatus SetParameter(SonorelUnitParameterID id, SonorelUnitScope scope, SonorelUnitElement element,
                          SonorelUnitParameterValue value, UInt32 bufferOffsetInFrames);
    VYStatus AddPropertyListener(SonorelUnitPropertyID id, SonorelUnitPropertyListenerProc proc, void* refCon);
    VYStatus RemovePropertyListener(SonorelUnitPropertyID id, SonorelUnitPropertyListenerProc proc, void* refCon);
    VYStatus Render(SonorelUnitRenderActionFlags* ioActionFlags, const AudioTimeStamp* timeStamp, UInt32 bus,
                    UInt32 frames, AudioBufferList* ioData);
    VYStatus AddRenderNotify(SonorelUnitRenderCallback proc, void* refCon);
    VYStatus RemoveRenderNotify(SonorelUnitRenderCallback proc, void* refCon);

    // Component Close: stops what runs and waits for renders before the object goes.
    virtual void Teardown();

  protected:
    // ---- What a unit supplies -----------------------------------------------------
    // Under the configuration lock, with no render running. InitializeUnit allocates
    // everything the render needs for the current formats and maximum frames.
    virtual VYStatus CheckFormat(SonorelUnitScope scope, SonorelUnitElement element,
                                 const AudioStreamBasicDescription& format) const;
    virtual VYStatus CheckFormatsForInitialize() const { return kErrNone; }
    virtual VYStatus InitializeUnit() { return kErrNone; }
    virtual void UninitializeUnit() {}
    // After a format or element count changed (also while uninitialized).
    virtual void ConfigurationChanged() {}
    // On the render thread, before the first slice after Initialize or Reset.
    virtual void ResetUnit() {}
    // Fills `out` (validated: buffers of frames x 4 bytes each, non-interleaved, unless
    // the output format says otherwise) with `frames` frames of output element `bus`.
    virtual VYStatus RenderUnit(SonorelUnitRenderActionFlags* flags, const AudioTimeStamp& time, UInt32 bus,
                                UInt32 frames, AudioBufferList& out) = 0;
    virtual bool SupportsBypass() const { return false; }
    virtual bool ElementCountWritable(SonorelUnitScope) const { return false; }
    virtual Float64 LatencySeconds() const { return 0; }
    // Music devices: parameters and Reset in group scope (kSonorelUnitScopeGroup) reach the unit.
    virtual bool HasGroupScope() const { return false; }
    virtual VYStatus ResetGroup(SonorelUnitElement) { return kErrAudioUnitInvalidScope; }
    // Properties and parameters of the unit's own; the frame answers the common ones
    // first. kErrPropertyNotSupported / kErrAudioUnitInvalidParameter for the rest.
    // Called under the configuration lock.
    virtual VYStatus GetUnitPropertyInfo(SonorelUnitPropertyID id, SonorelUnitScope scope,
                                         SonorelUnitElement element, UInt32* outSize, Boolean* outWritable);
    virtual VYStatus GetUnitProperty(SonorelUnitPropertyID id, SonorelUnitScope scope, SonorelUnitElement element,
                                     void* data, UInt32* ioSize);
    virtual VYStatus SetUnitProperty(SonorelUnitPropertyID id, SonorelUnitScope scope, SonorelUnitElement element,
                                     const void* data, UInt32 size);
    virtual VYStatus GetUnitParameter(SonorelUnitParameterID id, SonorelUnitScope scope, SonorelUnitElement element,
                                      SonorelUnitParameterValue* value);
    virtual VYStatus SetUnitParameter(SonorelUnitParameterID id, SonorelUnitScope scope, SonorelUnitElement element,
                                      SonorelUnitParameterValue value);
    // A parameter of global scope and element 0 held in an atomic, settable within
    // [minimum, maximum]. Units whose parameters are all of this kind answer
    // GetUnitParameter and SetUnitParameter through the two helpers below.
    struct GlobalParameter {
        SonorelUnitParameterID id;
        std::atomic<float>* value;
        float minimum, maximum;
    };
    static VYStatus GetGlobalParameter(std::span<const GlobalParameter> parameters, SonorelUnitParameterID id,
                                       SonorelUnitScope scope, SonorelUnitElement element,
                                       SonorelUnitParameterValue* value);
    // kErrParam for a value out of range (NaN too).
    static VYStatus SetGlobalParameter(std::span<const GlobalParameter> parameters, SonorelUnitParameterID id,
                                       SonorelUnitScope scope, SonorelUnitElement element,
                                       SonorelUnitParameterValue value);
    static const GlobalParameter* FindGlobalParameter(std::span<const GlobalParameter> parameters,
                                                      SonorelUnitParameterID id);
    // After a successful SetProperty, once the configuration lock is released and
    // before the listeners hear of it.
    virtual void PropertySetDone(SonorelUnitPropertyID, SonorelUnitScope, SonorelUnitElement) {}
    // Checks the caller's buffer list for `frames` frames of output element `bus` and
    // points null buffers at the unit's own memory. The default takes buffers of the
    // element's format; kErrParam for a list of another shape or too small a buffer.
    virtual VYStatus PrepareOutput(UInt32 bus, UInt32 frames, AudioBufferList& list);
    // The unit's own memory for output element `bus` (MaxFrames() frames of its channels).
    float* OwnOutput(UInt32 bus) { return ownOutput_[bus].data(); }

    // ---- What the frame gives a unit ----------------------------------------------
    // Pulls `frames` frames of input element `element` into `list` through its render
    // callback. `list` must match the element's format; on return each buffer points
    // at `frames` valid frames (the source may have pointed it at its own memory). A
    // missing callback is kErrAudioUnitNoConnection, a list the source left short
    // kErrParam, else the source's status; after a failure the caller must not read it.
    VYStatus PullInput(UInt32 element, SonorelUnitRenderActionFlags* flags, const AudioTimeStamp& time,
                       UInt32 frames, AudioBufferList* list);
    // The same with a list of another shape the callback has agreed to take (each buffer's
    // byte size is the caller's).
    VYStatus PullInputAs(UInt32 element, SonorelUnitRenderActionFlags* flags, const AudioTimeStamp& time,
                         UInt32 frames, AudioBufferList* list);
    bool HasInputCallback(UInt32 element) const;

    UInt32 InputCount() const { return static_cast<UInt32>(inputs_.size()); }
    UInt32 OutputCount() const { return static_cast<UInt32>(outputFormats_.size()); }
    const AudioStreamBasicDescription& InputFormat(UInt32 element) const { return inputs_[element]->format; }
    const AudioStreamBasicDescription& OutputFormat(UInt32 element) const { return outputFormats_[element]; }
    // Sets a format without the checks, for units whose formats follow something else.
    void StoreFormat(SonorelUnitScope scope, SonorelUnitElement element,
                     const AudioStreamBasicDescription& format);
    UInt32 MaxFrames() const { return maxFrames_; }
    UInt32 RenderQuality() const { return renderQuality_.load(std::memory_order_relaxed); }
    void StoreRenderQuality(UInt32 quality) { renderQuality_ = quality; }
    bool IsInitialized() const { return initialized_.load(); }

    // Calls the listeners of a property; never under the configuration lock.
    void NotifyPropertyChanged(SonorelUnitPropertyID id, SonorelUnitScope scope, SonorelUnitElement element);
    // True while this thread is inside a render of this unit.
    bool RenderingOnThisThread() const;
    // Client threads: waits until the renders that started before the call have ended.
    void WaitForRenders();

    // The configuration lock, taken with try-lock on this unit's own render thread (a
    // procedure called from the render must not wait for a client that waits for it).
    class ConfigGuard {
      public:
        explicit ConfigGuard(SonorelUnitBase& unit);
        ~ConfigGuard();
        bool Held() const { return held_; }

      private:
        SonorelUnitBase& unit_;
        bool held_;
    };
    // With the guard held: runs `change` with renders excluded. An initialized unit is
    // uninitialized around it and initialized again; on this unit's render thread the
    // change is refused (kErrStateForbids).
    template <class F>
    VYStatus Reconfigure(F&& change);

  private:
    struct CallbackEntry {
        SonorelUnitRenderCallback proc;
        void* refCon;
    };
    struct InputElement {
        AudioStreamBasicDescription format;
        std::atomic<CallbackEntry*> callback{nullptr};
    };
    struct ListenerEntry {
        SonorelUnitPropertyID id;
        SonorelUnitPropertyListenerProc proc;
        void* refCon;
        int busy = 0;  // calls running now, under listenerLock_
    };
    static constexpr UInt32 kMaxRenderNotifies = 16;

    VYStatus InitializeLocked();
    void UninitializeLocked();
    VYStatus CheckScopeElement(SonorelUnitScope scope, SonorelUnitElement element) const;
    VYStatus SetElementCount(SonorelUnitScope scope, UInt32 count);
    void RunNotifies(SonorelUnitRenderActionFlags flags, const AudioTimeStamp* time, UInt32 bus, UInt32 frames,
                     AudioBufferList* list);

    static VYStatus FastRender(void* storage, SonorelUnitRenderActionFlags* ioActionFlags,
                               const AudioTimeStamp* timeStamp, UInt32 bus, UInt32 frames,
                               AudioBufferList* ioData);
    static VYStatus FastGetParameter(void* storage, SonorelUnitParameterID id, SonorelUnitScope scope,
                                     SonorelUnitElement element, SonorelUnitParameterValue* value);
    static VYStatus FastSetParameter(void* storage, SonorelUnitParameterID id, SonorelUnitScope scope,
                                     SonorelUnitElement element, SonorelUnitParameterValue value, UInt32 offset);

    friend class SonorelUnitRenderScope;

    std::mutex configLock_;
    std::vector<std::unique_ptr<InputElement>> inputs_;       // resized only with renders excluded
    std::vector<AudioStreamBasicDescription> outputFormats_;  // likewise
    UInt32 maxFrames_ = kSonorelUnitDefaultMaximumFramesPerSlice;
    std::atomic<bool> initialized_{false};
    std::atomic<bool> resetPending_{false};
    std::atomic<UInt32> bypass_{0};
    std::atomic<UInt32> renderQuality_{64};
    std::vector<std::vector<float>> ownOutput_;  // per output element: buffers for null mData
    std::atomic<UInt32> renderStarts_{0};
    std::atomic<UInt32> renderEnds_{0};

    std::mutex notifyLock_;  // adding and removing notifications; never held while waiting
    std::atomic<CallbackEntry*> notifies_[kMaxRenderNotifies] = {};
    std::atomic<UInt32> notifyEnd_{0};  // the slots a render looks at: past the last one in use

    std::mutex listenerLock_;
    std::condition_variable listenerDone_;
    std::vector<std::shared_ptr<ListenerEntry>> listeners_;
};

template <class F>
VYStatus SonorelUnitBase::Reconfigure(F&& change) {
    if (RenderingOnThisThread()) return kErrStateForbids;
    const bool wasInitialized = initialized_.load();
    if (wasInitialized) UninitializeLocked();
    VYStatus err = change();
    if (err == kErrNone) ConfigurationChanged();
    if (wasInitialized) {
        const VYStatus again = InitializeLocked();
        if (err == kErrNone) err = again;
    }
    return err;
}

// The rows of every unit's table: the unit calls (Version and Close are the frame's).
// clang-format off
inline constexpr SelectorEntry kSonorelUnitRows[] = {
    CANDO,
    METHOD(SonorelUnitInitialize, &SonorelUnitBase::Initialize),
    METHOD(SonorelUnitUninitialize, &SonorelUnitBase::Uninitialize),
    METHOD(SonorelUnitGetPropertyInfo, &SonorelUnitBase::GetPropertyInfo),
    METHOD(SonorelUnitGetProperty, &SonorelUnitBase::GetProperty),
    METHOD(SonorelUnitSetProperty, &SonorelUnitBase::SetProperty),
    METHOD(SonorelUnitGetParameter, &SonorelUnitBase::GetParameter),
    METHOD(SonorelUnitSetParameter, &SonorelUnitBase::SetParameter),
    METHOD(SonorelUnitReset, &SonorelUnitBase::Reset),
    METHOD(SonorelUnitAddPropertyListener, &SonorelUnitBase::AddPropertyListener),
    METHOD(SonorelUnitRemovePropertyListener, &SonorelUnitBase::RemovePropertyListener),
    METHOD(SonorelUnitRender, &SonorelUnitBase::Render),
    METHOD(SonorelUnitAddRenderNotify, &SonorelUnitBase::AddRenderNotify),
    METHOD(SonorelUnitRemoveRenderNotify, &SonorelUnitBase::RemoveRenderNotify),
};
// clang-format on
// The standard selectors -4 to -1 and the unit calls 0x01 to 0x10.
inline constexpr SelectorRange kSonorelUnitRanges[] = {{17}};
inline constexpr UInt16 kSonorelUnitStandardSelectors = 4;

// The dispatch entry of a host unit class T: Open makes the object and registers it as
// the instance storage, as an SonorelUnitBase (the fast-dispatch procedures take it so);
// the other selectors go to T::ComponentEntryDispatch.
template <class T>
VYStatus SonorelUnitEntry(ComponentParameters* params, void* storage) {
    static_assert(std::is_base_of_v<SonorelUnitBase, T>, "host units derive from SonorelUnitBase");
    if (!params) return kErrParam;
    return component_base_detail::Guarded([&]() -> VYStatus {
        if (params->what == kComponentOpenSelect) {
            if (params->ParameterCount() < 1) return kErrParam;
            ComponentInstance self = FromComponentSlot<ComponentInstance>(params->params[0]);
            T* object = new T(self);
            try {
                object->PostConstructor();
            } catch (...) {
                delete object;
                throw;
            }
            SetComponentInstanceStorage(self, static_cast<void*>(static_cast<SonorelUnitBase*>(object)));
            return kErrNone;
        }
        return T::ComponentEntryDispatch(params, static_cast<SonorelUnitBase*>(storage));
    });
}
