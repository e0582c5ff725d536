// The channel's context operations: initialization, the transport (start, stop, finish,
// reset) with its propagation through the context tree, processors added and removed,
// child contexts, retain and release, and the parent, root and device queries (see
// audio_context_channel.h).
#include <cstring>

#include "host/audio/audio_context.h"
#include "host/sound/channel_layout.h"
#include "render/audio/audio_context_channel.h"
#include "render/audio/audio_context_processor.h"

namespace {

// Checks everything later code relies on before it uses position as an index into m_processors: a
// null pointer, a different struct size and a position past the last one all fail. Scope and bus
// are not checked here.
bool ElementIsValid(const AudioContextElement* element) {
    return element && element->size == kAudioContextElementSize &&
           element->position <= kAudioContextLastPosition;
}

// The description names no processor: its compared part is all zero.
bool NamesNothing(const AudioProcessorDescription& d) {
    // AddProcessor and RemoveProcessor ask this before the table lookup, because an empty
    // description would otherwise find a position there.
    return AudioProcessorDescriptionsMatch(d, kAudioContextProcessorNone);
}

// A missing layout equals another missing one and differs from any layout that is present, so the
// library comparison gets two real pointers.
bool LayoutsEquivalent(const AudioChannelLayout* a, const AudioChannelLayout* b) {
    if (!a || !b) return a == b;
    return AudioChannelLayoutsAreEquivalent(a, b);
}

}  // namespace

// Asks the tree to run the private get-channel call on the related context and turns the opaque
// pointer it fills in back into a channel. Success can still leave *out null, so callers test both
// the status and the pointer.
VYStatus AudioContextChannel::RelatedChannel(UInt32 relation, AudioContextChannel** out) const {
    *out = nullptr;
    if (!m_contextTree) return kErrNeededObjectMissing;
    void* channel = nullptr;
    if (VYStatus err = m_contextTree->CallRelated(m_contextToken, kAudioContextPrivateGetChannelSelect,
                                                  relation, &channel))
        return err;
    *out = channel ? static_cast<AudioContextChannel*>(FromOpaque(channel)) : nullptr;
    return kErrNone;
}

// ---- Retain, release, dispose ------------------------------------------------------

VYStatus AudioContextChannel::Dispose() {
    return kErrParam;  // a context goes with its last Release
}

VYStatus AudioContextChannel::Retain(SInt32* outCount) {
    // fetch_add returns the count before the addition, so the extra 1 gives the new count, as in 2
    // becoming 3.
    const SInt32 count = m_retainCount.fetch_add(1) + 1;
    if (outCount) *outCount = count;
    return kErrNone;
}

// Gives back one reference and, at zero, takes the channel apart. With a count of 1, fetch_sub
// returns 1, count becomes 0 and the teardown runs; with a count of 2 the call ends after
// reporting 1.
VYStatus AudioContextChannel::Release(SInt32* outCount) {
    const SInt32 count = m_retainCount.fetch_sub(1) - 1;
    if (outCount) *outCount = count;
    if (count != 0) return kErrNone;
    // This must come while the processors and the tree entry still exist: Uninitialize stops a
    // running channel, reaches the children through the tree and then uninitializes the
    // processors.
    if (StateFlags() & kAudioContextStateInitialized) Uninitialize();
    DisposeProcessors();
    AudioContextChannel* parent = nullptr;
    // The parent has to be found before the context leaves the tree, since GetParentChannel may
    // need to ask the tree with this channel's token. The initialized flag is clear by now, so
    // that lookup is allowed.
    GetParentChannel(&parent);
    AudioContextTree* tree = m_contextTree;
    if (tree) tree->RemoveContext(m_contextToken);
    m_contextToken = nullptr;
    if (parent) {
        // The reference this channel holds on its parent since the parent made it.
        if (!tree) return kErrNeededObjectMissing;
        // The release is sent to the parent's own token with relation self. If this was the
        // parent's last reference, the parent goes through the same teardown and may in turn
        // release its own parent.
        if (VYStatus err = tree->CallRelated(
                parent->ContextToken(), kAudioContextPrivateReleaseSelect, kAudioContextRelationSelf,
                static_cast<AudioContextElement*>(nullptr), static_cast<SInt32*>(nullptr)))
            return err;
    }
    // Closing the instance destroys this object: nothing touches it afterwards.
    CloseComponent(GetComponentInstance());
    return kErrNone;
}

// The element is unused; it is there because the call arrives through the tree with an element
// argument, as Release shows when it passes a null one.
VYStatus AudioContextChannel::PrivateRetain(AudioContextElement*, SInt32* outCount) {
    return Retain(outCount);
}

VYStatus AudioContextChannel::PrivateRelease(AudioContextElement*, SInt32* outCount) {
    return Release(outCount);
}

VYStatus AudioContextChannel::PrivateGetChannel(void** out) {
    // RelatedChannel undoes the AsOpaque conversion below with FromOpaque, so the two must be
    // changed together.
    if (!out) return kErrParam;
    *out = AsOpaque(this);
    return kErrNone;
}

// An empty position is not an error: the call succeeds and leaves *out null.
VYStatus AudioContextChannel::PrivateGetProcessor(AudioContextElement* element, void** out) {
    if (!out) return kErrParam;
    *out = nullptr;
    if (!ElementIsValid(element)) return kErrParam;
    *out = m_processors[element->position];
    return kErrNone;
}

// ---- Parent, root, device ----------------------------------------------------------

VYStatus AudioContextChannel::GetParentContextCount(UInt32* out) {
    // The count is fixed at one and does not consult the tree. A context with no parent learns so
    // from GetParentContextWithIndex, which returns an error for it.
    if (!out) return kErrParam;
    *out = 1;
    return kErrNone;
}

VYStatus AudioContextChannel::GetRootContextCount(UInt32* out) {
    if (!out) return kErrParam;
    *out = 1;
    return kErrNone;
}

// Looks the parent up in the tree on each call and does not use the cached m_parentChannel. Index
// 0 is the one index accepted, matching the fixed count, and *out is null on every failure after
// the first check.
VYStatus AudioContextChannel::GetParentContextWithIndex(UInt32 index, ComponentInstance* out) {
    if (!out) return kErrParam;
    *out = nullptr;
    if (index != 0 || !m_contextTree) return kErrParam;
    AudioContextChannel* parent = nullptr;
    if (VYStatus err = RelatedChannel(kAudioContextRelationParent, &parent)) return err;
    if (!parent) return kErrParam;
    *out = parent->GetComponentInstance();
    return kErrNone;
}

VYStatus AudioContextChannel::GetRootContextWithIndex(UInt32 index, ComponentInstance* out) {
    if (!out) return kErrParam;
    *out = nullptr;
    // Same rule as for the parent: one root, at index 0, and a context outside a tree has none.
    if (index != 0 || !m_contextTree) return kErrParam;
    AudioContextChannel* root = nullptr;
    if (VYStatus err = RelatedChannel(kAudioContextRelationRoot, &root)) return err;
    if (!root) return kErrParam;
    *out = root->GetComponentInstance();
    return kErrNone;
}

// Returns the cached parent, filling the cache from the tree when it may. The out pointer is
// optional; a caller that passes one gets null together with kErrNeededObjectMissing when there is
// no parent.
VYStatus AudioContextChannel::GetParentChannel(AudioContextChannel** out) {
    // On an initialized channel an empty cache is taken as the answer, because Initialize has
    // already asked the tree. A root therefore does not repeat the lookup each time.
    if (!m_parentChannel && !(StateFlags() & kAudioContextStateInitialized) && m_contextTree) {
        AudioContextChannel* parent = nullptr;
        if (RelatedChannel(kAudioContextRelationParent, &parent) == kErrNone) m_parentChannel = parent;
    }
    if (out) *out = m_parentChannel;
    return m_parentChannel ? kErrNone : kErrNeededObjectMissing;
}

// Finds the output device processor of the root, whichever channel in the tree is asked. Success
// with a null *out means the root has no such processor or it does not offer the device interface;
// the callers below treat that as having no device.
VYStatus AudioContextChannel::DeviceQueries(AudioContextDeviceQueries** out) {
    *out = nullptr;
    if (!m_contextTree) return kErrParam;
    AudioContextChannel* root = nullptr;
    if (VYStatus err = RelatedChannel(kAudioContextRelationRoot, &root)) return err;
    if (!root) return kErrParam;
    *out = dynamic_cast<AudioContextDeviceQueries*>(
        root->ProcessorWithDescription(kAudioContextProcessorOutputDevice));
    return kErrNone;
}

VYStatus AudioContextChannel::SetClock(AudioContextElement*, ComponentInstance clock) {
    AudioContextDeviceQueries* device = nullptr;
    if (VYStatus err = DeviceQueries(&device)) return err;
    // Without a device the clock is ignored and the call still succeeds.
    return device ? device->SetClock(clock) : kErrNone;
}

VYStatus AudioContextChannel::GetClock(AudioContextElement*, ComponentInstance* out) {
    // The result is cleared before the lookup, so a caller reads null both on failure and when
    // there is no device.
    if (out) *out = nullptr;
    AudioContextDeviceQueries* device = nullptr;
    if (VYStatus err = DeviceQueries(&device)) return err;
    return device && out ? device->GetClock(out) : kErrNone;
}

VYStatus AudioContextChannel::GetRootDeviceUID(AudioContextElement*, BKStringRef* out) {
    AudioContextDeviceQueries* device = nullptr;
    if (VYStatus err = DeviceQueries(&device)) return err;
    // This check follows the lookup, so a missing tree or root is still reported to a caller that
    // passes no out pointer.
    if (!out) return kErrNone;
    // Without a device the result is an integer constant cast to the string type. It is a marker
    // to compare against, not a string object, and must not be used or released as one.
    if (device) return device->GetDeviceUID(out);
    *out = reinterpret_cast<BKStringRef>(static_cast<uintptr_t>(kAudioContextNoDeviceUID));
    return kErrNone;
}

VYStatus AudioContextChannel::GetDeviceStallCount(AudioContextElement*, UInt32* out) {
    // Zero stalls is the answer when there is no device.
    if (out) *out = 0;
    AudioContextDeviceQueries* device = nullptr;
    if (VYStatus err = DeviceQueries(&device)) return err;
    return device && out ? device->GetDeviceStallCount(out) : kErrNone;
}

// ---- Input buses for child contexts ------------------------------------------------

VYStatus AudioContextChannel::AllocateInputBusForChildContext(UInt32* outBus) {
    // The buses that child contexts feed belong to the processor at the input position. This call
    // and the two after it fail when that position is empty, since there is nothing to connect a
    // child to.
    AudioContextProcessor* input = m_processors[kAudioContextInputPosition];
    return input ? input->AllocateInputBus(outBus) : kErrNeededObjectMissing;
}

VYStatus AudioContextChannel::ReleaseInputBusForChildContext(UInt32 bus) {
    AudioContextProcessor* input = m_processors[kAudioContextInputPosition];
    return input ? input->ReleaseInputBus(bus) : kErrNeededObjectMissing;
}

VYStatus AudioContextChannel::SetInputBusEnableForChildContext(UInt32 bus, UInt8 enable) {
    AudioContextProcessor* input = m_processors[kAudioContextInputPosition];
    return input ? input->SetInputEnable(bus, enable) : kErrNeededObjectMissing;
}

// ---- Processors --------------------------------------------------------------------

VYStatus AudioContextChannel::GetProcessorCount(UInt32* out) {
    if (!out) return kErrParam;
    // Counts occupied positions, which may have gaps. With processors at positions 0 and 3 the
    // count is 2, yet GetProcessorWithIndex fails for index 1 and succeeds for index 3.
    UInt32 n = 0;
    for (AudioContextProcessor* p : m_processors)
        n += p != nullptr;
    *out = n;
    return kErrNone;
}

VYStatus AudioContextChannel::GetProcessorWithIndex(UInt32 index, void** out) {
    if (!out) return kErrParam;
    *out = nullptr;
    if (index > kAudioContextLastPosition) return kErrParam;
    // What is returned below is the address of the slot in m_processors, not the processor itself
    // as in PrivateGetProcessor, so the caller has one more pointer to follow. An empty slot is an
    // error here.
    if (!m_processors[index]) return kErrNeededObjectMissing;
    *out = &m_processors[index];
    return kErrNone;
}

VYStatus AudioContextChannel::GetProcessorWithDescription(const AudioProcessorDescription* description,
                                                          void** out) {
    // A null description and one that matches no processor both succeed with a null *out.
    if (!out) return kErrParam;
    *out = description ? ProcessorWithDescription(*description) : nullptr;
    return kErrNone;
}

// Pauses the output processor of a running channel; a channel that is not running, or has no
// output processor, needs no pause and succeeds. Callers that get kErrNone must call ResumeChannel
// on each later path out.
VYStatus AudioContextChannel::PauseChannel() {
    if (!(StateFlags() & kAudioContextStateRunning)) return kErrNone;
    AudioContextProcessor* output = m_processors[kAudioContextOutputPosition];
    return output ? output->Pause() : kErrNone;
}

VYStatus AudioContextChannel::ResumeChannel() {
    // The same test as in PauseChannel, so the running flag must not change between the two calls
    // or they would not balance.
    if (!(StateFlags() & kAudioContextStateRunning)) return kErrNone;
    AudioContextProcessor* output = m_processors[kAudioContextOutputPosition];
    return output ? output->Unpause() : kErrNone;
}

// Creates the processors for the given descriptions, pausing the output around each one. On a
// channel that is not yet initialized it just creates them, leaving formats, links and startup to
// Initialize; on an initialized or running one it brings the newcomer to the channel's current
// state.
VYStatus AudioContextChannel::AddProcessor(UInt32 count, AudioProcessorDescription* descriptions) {
    if (count > kAudioContextPositionCount) return kErrParam;
    if (count == 0) return kErrNone;
    if (!descriptions) return kErrParam;
    VYStatus result = kErrNone;
    for (UInt32 i = 0; i < count; ++i) {
        const AudioProcessorDescription& description = descriptions[i];
        UInt32 position = 0;
        // The all-zero description names no processor, though the table's last entry
        // matches it.
        if (NamesNothing(description) || !PositionForDescription(description, &position)) return kErrParam;
        // An occupied position keeps its processor, so asking for the same one twice is not an
        // error.
        if (m_processors[position]) return kErrNone;
        // A pause that cannot keep the render out changes nothing.
        if (VYStatus err = PauseChannel()) return err;
        result = CreateProcessor(position, &description);
        AudioContextProcessor* processor = m_processors[position];
        // Initialize will not run again for this channel, so the steps it would have done for this
        // processor are done here: defaults, formats, links, frame limit and then the processor's
        // own initialization.
        if (result == kErrNone && processor && (StateFlags() & kAudioContextStateInitialized)) {
            // The element limits the broadcast to the new position, so the defaults are not sent
            // again to processors that already have them.
            AudioContextElement element{kAudioContextElementSize, position, kAudioContextScopeBoth, 0};
            BroadcastChannelDefaults(nullptr, &element, 0);
            if (processor->Flags() & kAudioContextProcessorPullsInput) {
                // All change flags are passed because the new processor has received no format
                // yet, and the null format makes the callee build its own. The output is resumed
                // before the early return to balance the pause above.
                if (VYStatus err = ConfigureChannelProcessor(position, kAudioContextChangeAll, nullptr)) {
                    ResumeChannel();
                    return err;
                }
                LinkProcessor(position);
            }
            // Zero keeps the stored limit and passes it to the output processor again, before the
            // new processor initializes.
            result = SetMaxRenderFrames(0);
            if (result == kErrNone) result = processor->Initialize();
            // Start reaches the processors just on the first start of a channel, so one added
            // while it runs must be reset and started here.
            if (result == kErrNone && (StateFlags() & kAudioContextStateRunning)) {
                result = processor->Reset(nullptr);
                if (result == kErrNone) result = processor->Start(nullptr, nullptr);
            }
        }
        ResumeChannel();
    }
    return result;
}

VYStatus AudioContextChannel::RemoveProcessor(UInt32 count, AudioProcessorDescription* descriptions) {
    if (count > kAudioContextPositionCount) return kErrParam;
    if (count == 0) return kErrNone;
    if (!descriptions) return kErrParam;
    for (UInt32 i = 0; i < count; ++i) {
        UInt32 position = 0;
        if (NamesNothing(descriptions[i]) || !PositionForDescription(descriptions[i], &position))
            return kErrParam;
        if (!m_processors[position]) return kErrNone;
        if (VYStatus err = PauseChannel()) return err;
        // The links go first, while the processor they refer to still exists. The pause keeps this
        // change apart from rendering.
        UnlinkProcessor(position);
        DisposeProcessor(position);
        ResumeChannel();
    }
    return kErrNone;
}

// ---- Formats -----------------------------------------------------------------------

VYStatus AudioContextChannel::ConfigureChannelFormat(UInt32 flags) {
    // Until both rates and both layouts are known there is nothing consistent to set, so the call
    // succeeds without doing anything.
    if (!m_inputSampleRate || !m_outputSampleRate || !m_inputLayout || !m_outputLayout) return kErrNone;
    AudioStreamBasicDescription format{};
    InitializeCanonicalStreamFormat(0, 0, false, &format);
    // Different rates need a processor to convert between them: 44100 in and 48000 out adds a
    // varispeed. It is added before the loop below so that the loop sets its formats too. Nothing
    // here removes it when the rates agree again.
    if (m_inputSampleRate != m_outputSampleRate &&
        !ProcessorWithDescription(kAudioContextProcessorVariSpeed)) {
        AudioProcessorDescription varispeed = kAudioContextProcessorVariSpeed;
        if (VYStatus err = AddProcessor(1, &varispeed)) return err;
    }
    // Differing layouts likewise call for the insert submix, added ahead of the loop for the same
    // reason.
    if (!LayoutsEquivalent(m_inputLayout.get(), m_outputLayout.get()) &&
        !ProcessorWithDescription(kAudioContextProcessorInsertSubmix)) {
        AudioProcessorDescription insert = kAudioContextProcessorInsertSubmix;
        if (VYStatus err = AddProcessor(1, &insert)) return err;
    }
    // One format struct serves all positions, since a rate and channel count are written into it
    // before each use. The first failure ends the loop and leaves earlier positions with their new
    // formats.
    for (UInt32 p = 0; p <= kAudioContextLastPosition; ++p)
        if (VYStatus err = ConfigureChannelProcessor(p, flags, &format)) return err;
    // A rate change makes the applied frame limit stale. The flag lets a later Start, Reset or
    // SetMaxRenderFrames(0) renew it.
    if (flags & (kAudioContextChangeInputRate | kAudioContextChangeOutputRate))
        m_maxFramesChanged.store(true);
    return kErrNone;
}

VYStatus AudioContextChannel::ConfigureChannelProcessor(UInt32 position, UInt32 flags,
                                                        AudioStreamBasicDescription* format) {
    // An empty position needs no configuring. For an occupied one, flags say what changed and
    // position says which of its sides are affected.
    AudioContextProcessor* processor = ProcessorAt(position);
    if (!processor) return kErrNone;
    AudioStreamBasicDescription local{};
    // AddProcessor passes no format, so a canonical one is built locally; the loop in
    // ConfigureChannelFormat shares its own.
    if (!format) {
        InitializeCanonicalStreamFormat(0, 0, false, &local);
        format = &local;
    }
    // The insert layout, when set, replaces the output layout for the positions after the insert.
    // Their channel count comes from it as well, and is 0 when neither layout exists.
    const AudioChannelLayout* insertOrOutput =
        m_insertOutputLayout ? m_insertOutputLayout.get() : m_outputLayout.get();
    const UInt32 channels = insertOrOutput ? GetAudioChannelCountFromLayout(insertOrOutput) : 0;
    const UInt32 inputChannels = m_inputLayout ? GetAudioChannelCountFromLayout(m_inputLayout.get()) : 0;
    // Records whether any setter was called, which decides on the reset at the end. A setter that
    // fails also sets it, but then the function returns first.
    bool changed = false;
    auto setFormat = [&](UInt32 scope, Float64 rate, UInt32 channelCount) {
        format->mSampleRate = rate;
        format->mChannelsPerFrame = channelCount;
        changed = true;
        return processor->SetFormat(scope, 0, format);
    };
    auto setLayout = [&](UInt32 scope, const AudioChannelLayout* layout) {
        changed = true;
        return processor->SetLayout(scope, 0, layout);
    };
    VYStatus err = kErrNone;
    const UInt32 inputRateOrChannels = kAudioContextChangeInputRate | kAudioContextChangeInputChannels;
    const UInt32 outputChanges = kAudioContextChangeOutputRate | kAudioContextChangeOutputChannels;
    // Take 44100 with 2 channels in, 48000 with 6 channels out, no insert layout and all flags
    // set. Position 0 outputs and position 1 accepts 44100 with 2 channels; position 2 accepts
    // 44100 and outputs 48000, both with 6; positions 3, 4, 8, 9 and an output that is not a
    // device get 48000 with 6.
    switch (position) {
        case 0:
            if (flags & inputRateOrChannels)
                err = setFormat(kAudioContextScopeOutput, m_inputSampleRate, inputChannels);
            if (!err && (flags & kAudioContextChangeInputLayout))
                err = setLayout(kAudioContextScopeOutput, m_inputLayout.get());
            break;
        case 1:
            if (flags & inputRateOrChannels)
                err = setFormat(kAudioContextScopeInput, m_inputSampleRate, inputChannels);
            if (!err && (flags & kAudioContextChangeInputLayout))
                err = setLayout(kAudioContextScopeInput, m_inputLayout.get());
            if (!err && (flags & kAudioContextChangeOutputLayout))
                err = setLayout(kAudioContextScopeOutput, m_outputLayout.get());
            break;
        case 2:
            // This position borders both rates, so a change of either one matters. A change of
            // input channels does not, since its channel count comes from the insert or output
            // layout.
            if (flags & (kAudioContextChangeInputRate | outputChanges)) {
                if (m_inputSampleRate == m_outputSampleRate) {
                    err = setFormat(kAudioContextScopeBoth, m_inputSampleRate, channels);
                } else {
                    err = setFormat(kAudioContextScopeInput, m_inputSampleRate, channels);
                    if (!err) err = setFormat(kAudioContextScopeOutput, m_outputSampleRate, channels);
                }
            }
            break;
        case 3:
        case 4:
        case 8:
        case 9:
            if (flags & outputChanges) err = setFormat(kAudioContextScopeBoth, m_outputSampleRate, channels);
            break;
        case kAudioContextOutputPosition:
            // An output device keeps its own format and layout; a root reads its missing formats
            // from its output processor in Initialize instead of imposing them.
            if (AudioProcessorDescriptionsMatch(processor->Description(), kAudioContextProcessorOutputDevice))
                break;
            if (flags & outputChanges) err = setFormat(kAudioContextScopeInput, m_outputSampleRate, channels);
            if (!err && (flags & (kAudioContextChangeOutputLayout | kAudioContextChangeInsertLayout)))
                err = setLayout(kAudioContextScopeInput, insertOrOutput);
            break;
        default:  // volume, balance, mute
            break;
    }
    if (err != kErrNone) return err;
    // New formats take effect on a running processor with a reset. Between Stop and FinishStopping
    // m_stopping is set and the processor is left to finish undisturbed.
    if (changed && (StateFlags() & kAudioContextStateRunning) && !m_stopping.load())
        processor->Reset(nullptr);
    return kErrNone;
}

// Stores a copy of the insert layout and reconfigures if the layout in effect changes. With none
// set the output layout is in effect, so setting an explicit stereo layout over a stereo output
// stores it and reconfigures nothing.
VYStatus AudioContextChannel::SetInsertOutputLayout(const AudioChannelLayout* layout) {
    const AudioChannelLayout* current = m_insertOutputLayout.get();
    UInt32 flags = 0;
    if (!LayoutsEquivalent(layout, current)) {
        const AudioChannelLayout* next = layout ? layout : m_outputLayout.get();
        const AudioChannelLayout* before = current ? current : m_outputLayout.get();
        if (!LayoutsEquivalent(next, before)) {
            // Equal channel counts need just the layout flag. Going from 2 to 6 channels adds the
            // output-channels flag, so the formats of the later positions are set again too.
            const UInt32 a = next ? GetAudioChannelCountFromLayout(next) : 0;
            const UInt32 b = before ? GetAudioChannelCountFromLayout(before) : 0;
            flags = a == b ? kAudioContextChangeInsertLayout
                           : kAudioContextChangeInsertLayout | kAudioContextChangeOutputChannels;
        }
    }
    AudioChannelLayout* copy = nullptr;
    if (layout) {
        // The copy is made before the old layout is let go, so a failed copy changes nothing, and
        // a layout that points at the current one is still readable. The comparisons above also
        // had to come before the reset, as they read the old layout.
        if (VYStatus err = CopyStreamLayout(layout, &copy)) return err;
    }
    m_insertOutputLayout.reset(copy);
    return flags ? ConfigureChannelFormat(flags) : kErrNone;
}

// A nonzero value is stored as the new limit; zero means apply the stored one again. With 512
// stored and nothing pending, a call with 512 returns at once, while a call with 0 still goes to
// the output processor.
VYStatus AudioContextChannel::SetMaxRenderFrames(UInt32 frames) {
    if (frames != 0) {
        if (!m_maxFramesChanged.load() && frames == m_maxRenderFrames.load()) return kErrNone;
        m_maxRenderFrames.store(frames);
        m_maxFramesChanged.store(true);
    }
    AudioContextProcessor* output = m_processors[kAudioContextOutputPosition];
    // Before initialization, or with no output processor, the value just waits: m_maxFramesChanged
    // stays as it is and a later call applies it.
    if (!(StateFlags() & kAudioContextStateInitialized) || !output) return kErrNone;
    if (VYStatus err = output->SetMaxRenderFrames(m_maxRenderFrames.load())) return err;
    // Cleared after the output has accepted the value, so a failure leaves the change pending for
    // the next attempt.
    m_maxFramesChanged.store(false);
    // Still zero means no limit was ever chosen, so the output processor's own value is adopted.
    if (m_maxRenderFrames.load() == 0) {
        UInt32 value = 0;
        if (output->GetMaxRenderFrames(&value) == kErrNone) m_maxRenderFrames.store(value);
    }
    return kErrNone;
}

// Suppliers attach at the two ends of the channel, the input and output positions; other positions
// are refused. An allowed position with no processor succeeds without storing anything.
VYStatus AudioContextChannel::SetSupplier(AudioContextElement* element, AudioContextSupplier* supplier) {
    if (!ElementIsValid(element) || !supplier || supplier->size != kAudioContextSupplierSize)
        return kErrParam;
    if (element->position != kAudioContextInputPosition && element->position != kAudioContextOutputPosition)
        return kErrParam;
    AudioContextProcessor* processor = m_processors[element->position];
    return processor ? processor->SetSupplier(element->bus, supplier) : kErrNone;
}

VYStatus AudioContextChannel::GetSupplier(AudioContextElement* element, AudioContextSupplier** inOut) {
    // The caller must provide the struct and fill in its size beforehand. The processor writes
    // into that struct and the pointer itself is not replaced; with no processor the struct stays
    // as it was.
    if (!ElementIsValid(element) || !inOut || !*inOut || (*inOut)->size != kAudioContextSupplierSize)
        return kErrParam;
    if (element->position != kAudioContextInputPosition && element->position != kAudioContextOutputPosition)
        return kErrParam;
    AudioContextProcessor* processor = m_processors[element->position];
    return processor ? processor->GetSupplier(element->bus, *inOut) : kErrNone;
}

// ---- Initialization ----------------------------------------------------------------

VYStatus AudioContextChannel::Initialize() {
    // Repeated calls succeed at once. The steps below depend on their order: parent, formats,
    // defaults, links, processors, then children. The initialized flag comes last, so a failure on
    // the way leaves it clear, and processors added while the formats are configured are just
    // created, to be initialized by the loop further down.
    if (StateFlags() & kAudioContextStateInitialized) return kErrNone;
    if (m_contextTree) {
        AudioContextChannel* parent = nullptr;
        // The parent is cached now because GetParentChannel stops asking the tree once the channel
        // is initialized.
        if (RelatedChannel(kAudioContextRelationParent, &parent) == kErrNone) m_parentChannel = parent;
    }
    if (!m_parentChannel) {
        // A root completes its own formats from its output processor's.
        if (m_outputSampleRate == 0) {
            AudioStreamBasicDescription format{};
            if (VYStatus err = GetFormat(nullptr, &format)) return err;
            m_outputSampleRate = format.mSampleRate;
        }
        // The output rate is settled first because the input copies it. A root with no rates set
        // thus gets equal ones and needs no rate conversion.
        if (m_inputSampleRate == 0) m_inputSampleRate = m_outputSampleRate;
        if (!m_outputLayout) {
            AudioChannelLayout* layout = nullptr;
            if (VYStatus err = GetLayout(nullptr, &layout)) return err;
            m_outputLayout.reset(layout);
        }
        if (!m_inputLayout && m_outputLayout) {
            AudioChannelLayout* layout = nullptr;
            // Each member owns its layout, so the input needs its own copy; sharing the pointer
            // would free it twice.
            if (VYStatus err = CopyStreamLayout(m_outputLayout.get(), &layout)) return err;
            m_inputLayout.reset(layout);
        }
    }
    if (VYStatus err = ConfigureChannelFormat(kAudioContextChangeAll)) return err;
    BroadcastChannelDefaults(nullptr, nullptr, 0);
    LinkProcessors();
    // Marks the frame limit as pending so that the first Start that asks for it applies it.
    m_maxFramesChanged.store(true);
    // Testing before the decrement lets the unsigned index run from the last position down to 0
    // without wrapping. The other downward loops here do the same.
    for (UInt32 p = kAudioContextPositionCount; p-- > 0;)
        if (AudioContextProcessor* processor = m_processors[p])
            if (VYStatus err = processor->Initialize()) return err;
    if (!m_contextTree) return kErrParam;
    // Children that are already initialized return at once, and each of the others passes the call
    // on to its own children.
    if (VYStatus err = m_contextTree->CallRelated(m_contextToken, kAudioContextInitializeSelect,
                                                  kAudioContextRelationChildren))
        return err;
    SetStateFlags(kAudioContextStateInitialized, 0);
    return kErrNone;
}

VYStatus AudioContextChannel::Uninitialize() {
    if (!(StateFlags() & kAudioContextStateInitialized)) return kErrNone;
    // A running channel is stopped first. These flags lack the reset-first one, so Stop also
    // finishes the stopping before the processors are uninitialized.
    if (StateFlags() & kAudioContextStateRunning)
        Stop(nullptr, kAudioContextTransportSelf | kAudioContextTransportChildren);
    VYStatus err = kErrParam;
    if (m_contextTree) {
        // Children go before this channel's processors, and an error from them skips those
        // processors. The initialized flag is cleared either way and the error is returned.
        err = m_contextTree->CallRelated(m_contextToken, kAudioContextUninitializeSelect,
                                         kAudioContextRelationChildren);
        for (UInt32 p = 0; err == kErrNone && p <= kAudioContextLastPosition; ++p)
            if (AudioContextProcessor* processor = m_processors[p]) err = processor->Uninitialize();
    }
    SetStateFlags(0, kAudioContextStateInitialized);
    return err;
}

VYStatus AudioContextChannel::PrivateUninitializeContext() {
    // Clears the description and uninitializes this channel's own processors. Unlike Uninitialize
    // it does not stop the channel, reach the children or touch the state flags.
    m_description = {};
    for (UInt32 p = 0; p <= kAudioContextLastPosition; ++p)
        if (AudioContextProcessor* processor = m_processors[p])
            if (VYStatus err = processor->Uninitialize()) return err;
    return kErrNone;
}

// ---- Transport ---------------------------------------------------------------------

VYStatus AudioContextChannel::Start(AudioContextCalibrationTimes* calibration, SInt64* time, UInt32 flags) {
    // Flags choose which parts of the tree take part, and the call visits the children, then this
    // channel, then the parent; Stop takes the opposite order. Starts are counted, and the
    // processors are started by the first one alone.
    if (!m_contextTree) return kErrParam;
    // A new start cancels a stop that has not been finished: with m_stopping clear, a later
    // FinishStopping leaves the processors alone.
    if (flags & kAudioContextTransportSelf) m_stopping.store(false);
    if (!(StateFlags() & kAudioContextStateInitialized)) return kErrNone;
    if ((flags & kAudioContextTransportParentFrames) && m_parentChannel) {
        AudioContextChannel* root = nullptr;
        if (VYStatus err = RelatedChannel(kAudioContextRelationRoot, &root)) return err;
        if (!root) return kErrParam;
        // The root's pending frame limit is applied before anything below it starts, and not once
        // the root has starts of its own.
        if (root->m_maxFramesChanged.load() && root->StartCount() == 0) root->SetMaxRenderFrames(0);
    }
    if (m_maxFramesChanged.load() && (flags & kAudioContextTransportFrames)) {
        const SInt32 starts = m_startCount.load();
        // A self start has not been counted yet, so the first one sees 0 here. A frames-only call
        // may find the channel's single start already counted, so 1 is accepted too. With more
        // starts the limit stays pending.
        if ((flags & kAudioContextTransportSelf) ? starts == 0 : starts <= 1) SetMaxRenderFrames(0);
    }
    if (flags & (kAudioContextTransportChildren | kAudioContextTransportChildFrames)) {
        // The two groups add up: a request for both gives 0x03 | 0x30 = 0x33, and the parent's
        // flags further down combine to 0x55 in the same way.
        const UInt32 childFlags = ((flags & kAudioContextTransportChildren) ? 0x03 : 0) |
                                  ((flags & kAudioContextTransportChildFrames) ? 0x30 : 0);
        m_contextTree->CallRelated(m_contextToken, kAudioContextStartSelect, kAudioContextRelationChildren,
                                   static_cast<AudioContextCalibrationTimes*>(nullptr), childFlags);
    }
    if (flags & (kAudioContextTransportSelf | kAudioContextTransportFrames)) {
        const bool self = flags & kAudioContextTransportSelf;
        // fetch_add returns the old count, so the first self start sees 0 and a second one merely
        // raises the count. Without the self flag the count is read and not changed.
        const bool first = self ? m_startCount.fetch_add(1) == 0 : m_startCount.load() <= 1;
        if (first) {
            const bool reset = flags & kAudioContextTransportResetFirst;
            // Runs upward from position 0, resetting each processor before starting it. A
            // frames-only call without the reset flag has nothing to do here, so the loop does not
            // run.
            for (UInt32 p = 0; p <= kAudioContextLastPosition && (self || reset); ++p) {
                AudioContextProcessor* processor = m_processors[p];
                if (!processor) continue;
                if (reset) processor->Reset(calibration);
                if (self) processor->Start(calibration, time);
            }
            // Set after the processors have been started; until then PauseChannel and
            // ResumeChannel do nothing.
            if (self) SetStateFlags(kAudioContextStateRunning, 0);
        }
    }
    if ((flags & (kAudioContextTransportParent | kAudioContextTransportParentFrames)) && m_parentChannel) {
        const UInt32 parentFlags = ((flags & kAudioContextTransportParent) ? 0x05 : 0) |
                                   ((flags & kAudioContextTransportParentFrames) ? 0x50 : 0);
        m_parentChannel->Start(nullptr, nullptr, parentFlags);
    }
    return kErrNone;
}

VYStatus AudioContextChannel::Stop(SInt64* time, UInt32 flags) {
    if (!(StateFlags() & kAudioContextStateInitialized)) return kErrNone;
    // The parent stops first, so it no longer needs this channel's output by the time the
    // processors here stop.
    if ((flags & kAudioContextTransportParent) && m_parentChannel) m_parentChannel->Stop(nullptr, 0x0D);
    bool last = false;
    if (flags & kAudioContextTransportSelf) {
        // A stop without a start to match counts nothing.
        SInt32 starts = m_startCount.load();
        // A failed exchange reloads starts and tries again, and the loop ends at zero, so the
        // count cannot go negative even with concurrent stops.
        while (starts > 0 && !m_startCount.compare_exchange_weak(starts, starts - 1)) {
        }
        // After a successful exchange starts still holds the count before the decrement. From 2
        // the count becomes 1 and last is false; from 1 it becomes 0 and last is true; from 0 the
        // loop is skipped and last is false.
        last = starts == 1;
        if (last) {
            // Set before the processors stop: FinishStopping acts on them while this is set, and
            // ConfigureChannelProcessor holds back its resets.
            m_stopping.store(true);
            for (UInt32 p = kAudioContextPositionCount; p-- > 0;)
                if (AudioContextProcessor* processor = m_processors[p]) processor->Stop(time);
        }
    }
    if (flags & kAudioContextTransportChildren) {
        if (!m_contextTree) return kErrParam;
        m_contextTree->CallRelated(m_contextToken, kAudioContextStopSelect, kAudioContextRelationChildren,
                                   time, UInt32{0x0B});
    }
    // In a stop this flag postpones the finish, which the caller must then request with
    // FinishStopping.
    if (!(flags & kAudioContextTransportResetFirst)) FinishStopping(flags);
    // The decision comes from last and not from m_stopping, which FinishStopping may have cleared
    // by now.
    if (last) SetStateFlags(0, kAudioContextStateRunning);
    return kErrNone;
}

VYStatus AudioContextChannel::FinishStopping(UInt32 flags) {
    if ((flags & kAudioContextTransportParent) && m_parentChannel) m_parentChannel->FinishStopping(0x05);
    // Processors are finished once per stop. If no stop is pending, or a Start has cancelled it,
    // this part is skipped while the parent and children are still visited.
    if (m_stopping.load() && (flags & kAudioContextTransportSelf)) {
        for (UInt32 p = kAudioContextPositionCount; p-- > 0;)
            if (AudioContextProcessor* processor = m_processors[p]) processor->FinishStopping();
        m_stopping.store(false);
    }
    if (flags & kAudioContextTransportChildren) {
        if (!m_contextTree) return kErrParam;
        m_contextTree->CallRelated(m_contextToken, kAudioContextFinishStoppingSelect,
                                   kAudioContextRelationChildren, static_cast<void*>(nullptr), UInt32{0x03});
    }
    return kErrNone;
}

VYStatus AudioContextChannel::Reset(AudioContextCalibrationTimes* calibration, UInt32 flags) {
    // A channel with more than one start is left alone, since others are using it. A pending frame
    // limit is applied before the processors reset, so they reset with the new value.
    if ((flags & kAudioContextTransportFrames) && m_startCount.load() <= 1) {
        if (m_maxFramesChanged.load()) SetMaxRenderFrames(0);
        for (UInt32 p = kAudioContextPositionCount; p-- > 0;)
            if (AudioContextProcessor* processor = m_processors[p]) processor->Reset(calibration);
    }
    if (flags & kAudioContextTransportChildFrames) {
        if (!m_contextTree) return kErrParam;
        m_contextTree->CallRelated(m_contextToken, kAudioContextResetSelect, kAudioContextRelationChildren,
                                   static_cast<AudioContextCalibrationTimes*>(nullptr), UInt32{0x30});
    }
    return kErrNone;
}

// Climbs to the parent before resetting this channel, so resets run from the top of the chain
// downward. The channel where the climb ends pauses its own output around its reset.
VYStatus AudioContextChannel::ProtectedReset(AudioContextCalibrationTimes* calibration, UInt32 flags) {
    bool paused = false;
    AudioContextChannel* parent = nullptr;
    // The status is ignored because a missing parent is a normal case: parent stays null and this
    // channel takes the pausing branch.
    if (flags & kAudioContextTransportParentFrames) GetParentChannel(&parent);  // also before initialization
    if (parent) {
        parent->ProtectedReset(nullptr, 0x50);
    } else {
        if (VYStatus err = PauseChannel()) return err;
        paused = true;
    }
    Reset(calibration, flags);
    // Only the channel that paused resumes; one that handed the call to its parent has no pause of
    // its own to undo.
    if (paused) ResumeChannel();
    return kErrNone;
}

VYStatus AudioContextChannel::Task() {
    if (!m_contextTree) return kErrParam;
    // Children run their tasks before this channel's deferred notifications go out, and their
    // result does not hold those back. The listener hold below lasts until the dispatch returns.
    m_contextTree->CallRelated(m_contextToken, kAudioContextTaskSelect, kAudioContextRelationChildren);
    // Outside the channel's lock: a listener may add or remove listeners of this channel.
    if (const ListenerHold listeners = ListenerCollection())
        VYComponentPropertyListenerCollectionDispatchDeferredIfNeeded(listeners.get());
    return kErrNone;
}

// ---- Child contexts ----------------------------------------------------------------

VYStatus AudioContextChannel::CreateChildContext(ComponentDescription* description, ComponentInstance* out) {
    if (!out) return kErrParam;
    *out = nullptr;
    // All five fields must match the channel's own description, so any other kind of component is
    // refused before the search begins.
    if (!description || description->componentType != kAudioContextChannel.componentType ||
        description->componentSubType != kAudioContextChannel.componentSubType ||
        description->componentManufacturer != kAudioContextChannel.componentManufacturer ||
        description->componentFlags != kAudioContextChannel.componentFlags ||
        description->componentFlagsMask != kAudioContextChannel.componentFlagsMask)
        return kErrParam;
    Component component = FindNextComponent(nullptr, description);
    if (!component) return kErrNeededObjectMissing;
    ComponentInstance child = nullptr;
    if (VYStatus err = OpenAComponent(component, &child)) return err;
    bool retained = false;
    // Undoes what has been done so far for any failure after the child was opened. The count is
    // lowered directly because Release would tear this channel down if it reached zero.
    auto fail = [&](VYStatus err) {
        if (retained) m_retainCount.fetch_sub(1);
        CloseComponent(child);  // also leaves the tree
        *out = nullptr;
        return err;
    };
    if (!m_contextTree) return fail(kErrParam);
    // Passing m_contextToken places the child beneath this channel, which is how the child's later
    // parent and root lookups find their way.
    if (VYStatus err =
            m_contextTree->AddContext(child, description, &kAudioContextProcessorNone, m_contextToken))
        return fail(err);
    Retain(nullptr);  // the child's reference on its parent
    retained = true;
    *out = child;
    BroadcastChannelDefaults(child, nullptr, 1);
    // The child gets this channel's input rate and layout for both of its sides, since its output
    // feeds this input. Under a parent with 44100 in and 48000 out it works at 44100 throughout
    // and needs no conversion of its own. The payload borrows the layout pointer, which
    // m_inputLayout still owns.
    AudioContextChannelFormatPayload formats{};
    formats.inputSampleRate = formats.outputSampleRate = m_inputSampleRate;
    formats.inputLayout = formats.outputLayout = m_inputLayout.get();
    if (VYStatus err = AudioContextSendMessage(child, kAudioContextMessageClassProperty,
                                               kAudioContextPropertyChannelFormat, kAudioContextMessageSet,
                                               nullptr, nullptr, &formats))
        return fail(err);
    return kErrNone;
}
