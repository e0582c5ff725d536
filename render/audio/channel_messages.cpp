// The channel's messages: component messages carried through the context tree, the
// property table, parameter routing and the defaults pushed to new contexts and
// processors (see audio_context_channel.h).
#include <cstdio>
#include <cstring>

#include "host/audio/audio_context.h"
#include "host/sound/channel_layout.h"
#include "render/audio/audio_context_channel.h"
#include "render/audio/audio_context_processor.h"
#include "render/audio/input_processor.h"

namespace {

// Turns one incoming message into calls on the channel's own state, its processors and its
// relatives in the context tree. ComponentMessage unpacks the message, then goes children first,
// this channel second, parent last, and stops at the first failure. The property and parameter
// handlers share a pattern: a message with an element goes to the processor at that position, and
// one without is answered from stored channel values, routed to a particular processor or related
// channel, or broadcast along the chain. Quality and sync are kept in the channel as well as
// broadcast, so BroadcastChannelDefaults can hand them later to a target that missed the original
// message. An empty position generally counts as success, because chains differ in which
// processors they hold.
constexpr UInt32 kElement = kAudioContextElementSize;

// Broadcasts with this flag end at the first processor that accepts.
bool IsGet(UInt32 flags) {
    // Tests the get bit alone, unlike IsSet below. A message with neither bit is therefore no get
    // here, and a broadcast of it visits the whole chain.
    return flags & kAudioContextMessageGet;
}

// The channel's own rows: a set names 0x10 or leaves 0x20 out (a set that names both is a
// set, broadcast with 0x20).
bool IsSet(UInt32 flags) {
    // No bits at all gives true, get alone gives false, and set with get gives true. The last case
    // is still a get to IsGet, so its broadcast ends at the first processor that accepts.
    return (flags & kAudioContextMessageSet) || !(flags & kAudioContextMessageGet);
}

// Copies the bytes out because a payload arrives as an untyped pointer with no promise of
// alignment. The pointer must not be null; callers check that first.
UInt32 ReadWord(const void* data) {
    UInt32 v = 0;
    std::memcpy(&v, data, sizeof v);
    return v;
}

}  // namespace

// ---- Component messages --------------------------------------------------------------

VYStatus AudioContextChannel::ComponentMessage(void* message, UInt32 size) {
    // Unpacking can fail before the flags are known, so those failures are answered through this
    // helper whatever the sender asked for about replies.
    OSType messageClass = 0, messageID = 0;
    auto reply = [&](VYStatus result) {
        ReplyComponentMessage(message, 0, result, 0);
        return result;
    };
    if (VYStatus err = GetComponentMessageClassAndID(message, &messageClass, &messageID)) return reply(err);
    UInt32 incoming = 0;
    SInt64* time = nullptr;
    AudioContextElement* element = nullptr;
    void* payload = nullptr;
    if (VYStatus err =
            GetComponentMessageFlagsTimeElementAndPayload(message, &incoming, &time, &element, &payload))
        return reply(err);

    // The handlers below see the message as one for this channel alone, so the routing bits come
    // off this copy. The untouched incoming value keeps steering the routing. For example, set +
    // children + ancestors reaches the children as set + children + no-reply, this channel as set,
    // and the parent as set + ancestors + no-reply.
    UInt32 flags = incoming & ~(kAudioContextMessageToAncestors | kAudioContextMessageNoReply);
    VYStatus result = kErrNone;
    if (incoming & kAudioContextMessageToChildren) {
        if (!m_contextTree) {
            result = kErrNeededObjectMissing;
        } else {
            // The copies for the subtree go no further up: a child that sent it to its
            // parent again would bring it back down.
            SetComponentMessageFlagsTimeElementAndPayload(
                message, (incoming | kAudioContextMessageNoReply) & ~kAudioContextMessageToAncestors, nullptr,
                nullptr, nullptr);
            // The subtree is served before this channel. If a child reports an error, the channel
            // does not apply the message itself and the ancestors do not get it either.
            result = m_contextTree->CallRelated(m_contextToken, kAudioContextPrivateComponentMessageSelect,
                                                kAudioContextRelationChildren, message, size);
        }
        flags &= ~kAudioContextMessageToChildren;
    }
    // The pointers used here were read before the message's flags were rewritten for the children.
    // Messages of the ignored class succeed, so they can still travel on to the ancestors; an
    // unknown class fails and stops here.
    if (result == kErrNone) {
        switch (messageClass) {
            case kAudioContextMessageClassParameter:
                result = ChannelParameterMessage(flags, messageID, time, element, payload);
                break;
            case kAudioContextMessageClassProperty:
                result = ChannelPropertyMessage(flags, messageID, element, payload);
                break;
            case kAudioContextMessageClassIgnored:
                break;
            default:
                result = kErrParam;
                break;
        }
    }
    if ((incoming & kAudioContextMessageToAncestors) && result == kErrNone) {
        if (!m_contextTree) {
            result = kErrNeededObjectMissing;
        } else {
            // Ancestors get it for themselves, not for their other children.
            SetComponentMessageFlagsTimeElementAndPayload(
                message,
                (incoming | kAudioContextMessageToAncestors | kAudioContextMessageNoReply) &
                    ~kAudioContextMessageToChildren,
                nullptr, nullptr, nullptr);
            result = m_contextTree->CallRelated(m_contextToken, kAudioContextPrivateComponentMessageSelect,
                                                kAudioContextRelationParent, message, size);
        }
    }
    // Decided by the flags as they came in, not by the message, whose flags may have been
    // rewritten with no-reply above. The relayed copies carry no-reply, so the message is answered
    // once, by the channel that first received it, with the result of the whole trip.
    if (!(incoming & kAudioContextMessageNoReply)) ReplyComponentMessage(message, 0, result, 0);
    return result;
}

// ---- Properties ----------------------------------------------------------------------

VYStatus AudioContextChannel::BroadcastProperty(UInt32 flags, UInt32 propertyID, void* data) {
    // Walks the chain from position 0 up and offers each processor its output scope before its
    // input scope. A set visits both scopes of every processor and drops their errors, since many
    // will not know the property. A get ends at the first one that accepts. The result is kErrNone
    // even when nobody accepted, so the status does not tell a caller whether a get was answered.
    for (UInt32 p = 0; p <= kAudioContextLastPosition; ++p) {
        AudioContextProcessor* processor = m_processors[p];
        if (!processor) continue;
        for (UInt32 scope : {kAudioContextScopeOutput, kAudioContextScopeInput}) {
            AudioContextElement element{kElement, p, scope, 0};
            const VYStatus err = processor->ProcessorPropertyMessage(flags, propertyID, &element, data);
            if (IsGet(flags) && err == kErrNone) return kErrNone;
        }
    }
    return kErrNone;
}

// Updates the channel's rates and layouts from a payload in which a zero rate or a null layout
// means "leave as it is". Each real difference sets a bit in changes, and those bits decide
// whether the children are told and whether the channel is reconfigured. Sending the same values
// twice therefore does nothing the second time.
VYStatus AudioContextChannel::SetChannelFormats(UInt32 flags, AudioContextElement* element, void* data) {
    if (element || !(flags & kAudioContextMessageSet) || !data) return kErrParam;
    const auto* formats = static_cast<const AudioContextChannelFormatPayload*>(data);
    UInt32 changes = 0;
    if (formats->inputSampleRate != 0 && formats->inputSampleRate != m_inputSampleRate) {
        m_inputSampleRate = formats->inputSampleRate;
        changes |= kAudioContextChangeInputRate;
    }
    if (formats->outputSampleRate != 0 && formats->outputSampleRate != m_outputSampleRate) {
        m_outputSampleRate = formats->outputSampleRate;
        changes |= kAudioContextChangeOutputRate;
    }
    // Stores a private copy of a layout, so the payload's memory need not outlive the call. An
    // equivalent layout is left alone and raises no bits. The copy is made before the stored one
    // is released, so a failed copy keeps the old layout.
    auto replace = [&](const AudioChannelLayout* next, StreamLayoutPtr& stored, UInt32 layoutFlag,
                       UInt32 countFlag) -> VYStatus {
        if (!next) return kErrNone;
        if (stored && AudioChannelLayoutsAreEquivalent(next, stored.get())) return kErrNone;
        AudioChannelLayout* copy = nullptr;
        if (VYStatus err = CopyAndExpandStreamLayout(next, &copy)) return err;
        UInt32 change = layoutFlag;
        // The count bit goes up only when the number of channels differs or nothing was stored.
        // Going from one two-channel layout to a different two-channel layout raises the layout
        // bit alone; going from two channels to six raises both.
        if (!stored || GetAudioChannelCountFromLayout(next) != GetAudioChannelCountFromLayout(stored.get()))
            change |= countFlag;
        stored.reset(copy);
        changes |= change;
        return kErrNone;
    };
    if (VYStatus err = replace(formats->inputLayout, m_inputLayout, kAudioContextChangeInputLayout,
                               kAudioContextChangeInputChannels))
        return err;
    if (VYStatus err = replace(formats->outputLayout, m_outputLayout, kAudioContextChangeOutputLayout,
                               kAudioContextChangeOutputChannels))
        return err;
    if ((changes & kAudioContextChangeInputRate) && m_contextTree) {
        // A child's output feeds this channel's input.
        AudioContextChannelFormatPayload child{};
        // The other fields stay zero or null, so a child takes only its output rate from this. If
        // the input rate here goes from 44100 to 48000, each child is asked for an output rate of
        // 48000. An output rate change does not pass this block, so the message itself is not
        // relayed to grandchildren. The children's status is not looked at.
        child.outputSampleRate = m_inputSampleRate;
        AudioContextChannelPropertyRecord record{
            kAudioContextChannelPropertyRecordSize, 0,       kAudioContextMessageSet,
            kAudioContextPropertyChannelFormat,     nullptr, &child};
        m_contextTree->CallRelated(m_contextToken, kAudioContextPrivateChannelPropertySelect,
                                   kAudioContextRelationChildren, &record);
    }
    // Before initialization the new values are just stored. Afterwards the collected bits are
    // applied in one call, so a payload that alters both rates and both layouts causes one
    // reconfiguration.
    if ((StateFlags() & kAudioContextStateInitialized) && changes) return ConfigureChannelFormat(changes);
    return kErrNone;
}

// Adds or removes a property listener. The propertyID argument says which of the two; the property
// being watched is record->propID.
VYStatus AudioContextChannel::ListenerMessage(UInt32 flags, UInt32 propertyID, AudioContextElement* element,
                                              void* data) {
    auto* record = static_cast<AudioContextListenerRecord*>(data);
    if (!record) return kErrParam;
    if (record->propID == kAudioContextPropertyOutputChannels ||
        record->propID == kAudioContextPropertyDevice) {
        AudioContextProcessor* output = m_processors[kAudioContextOutputPosition];
        if (!output ||
            !AudioProcessorDescriptionsMatch(output->Description(), kAudioContextProcessorOutputDevice)) {
            // The listener is for the device, which the root drives.
            AudioContextChannel* root = nullptr;
            if (VYStatus err = RelatedChannel(kAudioContextRelationRoot, &root)) return err;
            if (!root) return kErrParam;
            // Stops the forwarding at the top of the tree. A root whose output is not the device
            // would otherwise find itself as root again and call itself without end.
            if (root == this) return kErrNone;
            return root->ChannelPropertyMessage(flags, propertyID, element, data);
        }
    }
    // Taken after the forwarding above, so this channel's lock is not held while the root takes
    // its own. It covers the creation and release of the collection as well as its contents.
    std::lock_guard<std::mutex> lock(m_listenerLock);
    if (propertyID == kAudioContextPropertyAddListener) {
        if (!m_listeners) {
            VYComponentPropertyListenersRef collection = nullptr;
            if (VYStatus err = VYComponentPropertyListenerCollectionCreate(&collection)) return err;
            // The collection is stored in the member only once it has been made deferrable. On
            // failure it is released here and m_listeners stays null, so a later add starts
            // afresh.
            if (VYStatus err = VYComponentPropertyListenerCollectionMakeDeferrable(collection, 4)) {
                VYComponentPropertyListenerCollectionRelease(collection);
                return err;
            }
            m_listeners = collection;
        }
        return VYComponentPropertyListenerCollectionAddDeferredListener(
            m_listeners, record->propClass, record->propID, record->proc, record->refCon);
    }
    // Removing when nothing was ever added, or after the last listener went, counts as success.
    if (!m_listeners) return kErrNone;
    const VYStatus err = VYComponentPropertyListenerCollectionRemoveListener(
        m_listeners, record->propClass, record->propID, record->proc, record->refCon);
    // The collection lives only while it has listeners. Clearing the pointer under the lock makes
    // the next add create a new one instead of using the released one.
    if (err == kErrNone && VYComponentPropertyListenerCollectionIsEmpty(m_listeners)) {
        VYComponentPropertyListenerCollectionRelease(m_listeners);
        m_listeners = nullptr;
    }
    return err;
}

VYStatus AudioContextChannel::ChannelPropertyMessage(UInt32 flags, UInt32 propertyID,
                                                     AudioContextElement* element, void* data) {
    // Two readings of the same flags. A message with neither bit is not a get, so maximum frames,
    // quality and sync treat it as a set; the cases that test setFlag want the set bit itself and
    // ignore or refuse anything else.
    const bool get = !IsSet(flags);
    const bool setFlag = flags & kAudioContextMessageSet;
    auto toProcessor = [&](UInt32 position, AudioContextElement* e) -> VYStatus {
        AudioContextProcessor* processor = ProcessorAt(position);
        return processor ? processor->ProcessorPropertyMessage(flags, propertyID, e, data) : kErrNone;
    };
    auto parentChannel = [&]() {
        AudioContextChannel* parent = nullptr;
        GetParentChannel(&parent);
        return parent;
    };

    // These properties are settled before the element is examined, because their handlers take the
    // element themselves, null or not. The rest split below into one processor's business and the
    // whole channel's.
    switch (propertyID) {
        case kAudioContextPropertyStreamFormat:
            if (get) return GetFormat(element, static_cast<AudioStreamBasicDescription*>(data));
            std::printf("Who is setting kAudioContextPropertyID_StreamFormat??\n");
            return SetFormat(element, static_cast<AudioStreamBasicDescription*>(data));
        case kAudioContextPropertyChannelLayout: {
            if (!get) {
                std::printf("Who is setting kAudioContextPropertyID_AudioChannelLayout??\n");
                return SetLayout(element, static_cast<AudioChannelLayout*>(data));
            }
            AudioChannelLayout* layout = nullptr;
            if (VYStatus err = GetLayout(element, &layout)) return err;
            // The layout has a variable length, so the caller's buffer must already hold
            // StreamLayoutSize bytes; no size travels with the message to check against. The
            // layout from GetLayout belongs to this function and is freed whether or not it was
            // copied.
            if (layout && data) std::memcpy(data, layout, StreamLayoutSize(layout));
            std::free(layout);
            return kErrNone;
        }
        case kAudioContextPropertyChannelFormat:
            return SetChannelFormats(flags, element, data);
        case kAudioContextPropertyAddListener:
        case kAudioContextPropertyRemoveListener:
            return ListenerMessage(flags, propertyID, element, data);
        default:
            break;
    }

    if (element) {
        // An element of another size or beyond the last position is passed over with success,
        // before its position is used to find a processor.
        if (element->size != kElement || element->position > kAudioContextLastPosition) return kErrNone;
        // Setting the limit on a single processor leaves the channel's own m_maxRenderFrames
        // untouched, so this flag records that one of them was changed. It goes up before the
        // processor is asked, and stays up even if the processor refuses.
        if (propertyID == kAudioContextPropertyMaxFrames && setFlag) m_maxFramesChanged.store(true);
        return toProcessor(element->position, element);
    }

    switch (propertyID) {
        case kAudioContextPropertyMaxFrames:
            if (!data) return kErrParam;
            if (get) {
                const UInt32 frames = m_maxRenderFrames.load();
                std::memcpy(data, &frames, sizeof frames);
                return kErrNone;
            }
            return SetMaxRenderFrames(ReadWord(data));
        case kAudioContextPropertyQuality:
            if (!data) return kErrParam;
            if (get) {
                const UInt32 quality = m_quality.load();
                std::memcpy(data, &quality, sizeof quality);
                return kErrNone;
            }
            // Stored first, so the channel remembers the value even if no processor takes it. A
            // get is answered from this copy without asking the processors.
            m_quality.store(ReadWord(data));
            return BroadcastProperty(flags, propertyID, data);
        case kAudioContextPropertySync:
            if (!data) return kErrParam;
            if (get) {
                *static_cast<UInt8*>(data) = m_sync.load();
                return kErrNone;
            }
            m_sync.store(*static_cast<const UInt8*>(data));
            return BroadcastProperty(flags, propertyID, data);
        case kAudioContextPropertyMeter: {
            AudioContextProcessor* volume = ProcessorWithDescription(kAudioContextProcessorVolume);
            return volume ? volume->ProcessorPropertyMessage(flags, propertyID, nullptr, data) : kErrNone;
        }
        case kAudioContextPropertyClock:
            if (get) return GetClock(nullptr, static_cast<ComponentInstance*>(data));
            // For a set, data is the clock instance itself; for a get, it points to where the
            // instance is to be written.
            return SetClock(nullptr, static_cast<ComponentInstance>(data));
        case kAudioContextPropertyDeviceStalls:
            if (!get) return kErrParam;
            return GetDeviceStallCount(nullptr, static_cast<UInt32*>(data));
        case kAudioContextPropertyDeviceUID:
            if (!get) return kErrParam;
            return GetRootDeviceUID(nullptr, static_cast<BKStringRef*>(data));
        case kAudioContextPropertyDevice:
        case kAudioContextPropertyFreshRun:
        case kAudioContextPropertyStartupSyncDevice:
        case kAudioContextPropertyDeviceRunning: {
            AudioContextChannel* root = nullptr;
            VYStatus err = RelatedChannel(kAudioContextRelationRoot, &root);
            if (err == kErrNone && !root) err = kErrParam;
            if (err == kErrNone) {
                // With an element present, the root's call goes straight to the processor at its
                // output position and does not come back to this case. That holds even when this
                // channel is its own root.
                AudioContextElement output{kElement, kAudioContextOutputPosition, kAudioContextScopeOutput,
                                           0};
                err = root->ChannelPropertyMessage(flags, propertyID, &output, data);
            }
            if (err != kErrNone && propertyID == kAudioContextPropertyDeviceRunning && data) {
                // Without a device to ask, the parent's running state answers (a root's own).
                AudioContextChannel* parent = parentChannel();
                *static_cast<UInt8*>(data) = (parent ? parent : this)->IsRunning() ? 1 : 0;
                return kErrNone;
            }
            return err;
        }
        case kAudioContextPropertyDeviceLatency: {
            if (!setFlag) return kErrNone;
            AudioContextChannel* parent = parentChannel();
            if (!parent) return kErrNeededObjectMissing;
            // Aimed at the input scope of the parent's output position. The parent handles it as a
            // message for one processor, so it climbs a single level.
            AudioContextElement input{kElement, kAudioContextOutputPosition, kAudioContextScopeInput, 0};
            return parent->ChannelPropertyMessage(flags, propertyID, &input, data);
        }
        case kAudioContextPropertyAC3Enabled: {
            if (!setFlag) return kErrNone;
            AudioContextChannel* parent = parentChannel();
            if (!parent) return kErrNeededObjectMissing;
            AudioContextElement output{kElement, kAudioContextOutputPosition, kAudioContextScopeInput, 0};
            // The parent's side goes first: its output position, then the input bus this channel
            // feeds. A refusal from either ends the work before this channel's own processors are
            // told. The status of the calls on its own processors is not used.
            if (VYStatus err = parent->ChannelPropertyMessage(flags, propertyID, &output, data)) return err;
            AudioContextElement bus{kElement, kAudioContextInputPosition, kAudioContextScopeInput,
                                    m_parentInputBus};
            if (VYStatus err = parent->ChannelPropertyMessage(flags, propertyID, &bus, data)) return err;
            AudioContextProcessor* input = m_processors[kAudioContextInputPosition];
            if (!input) return kErrNeededObjectMissing;
            input->ProcessorPropertyMessage(flags, propertyID, nullptr, data);
            if (AudioContextProcessor* timePitch =
                    ProcessorWithDescription(kAudioContextProcessorVariSpeedCP))
                timePitch->ProcessorPropertyMessage(flags, propertyID, nullptr, data);
            return kErrNone;
        }
        case kAudioContextPropertyStpr:
        case kAudioContextPropertyOverlay: {
            AudioContextChannel* parent = parentChannel();
            if (!parent) return kErrParam;
            AudioContextElement bus{kElement, kAudioContextInputPosition, kAudioContextScopeInput,
                                    m_parentInputBus};
            // Both gets and sets pass through with their flags unchanged. The parent's input
            // processor answers for the bus this channel is connected to, and its status is
            // returned as is.
            return parent->ChannelPropertyMessage(flags, propertyID, &bus, data);
        }
        case kAudioContextPropertyItvX: {
            if (!setFlag) return kErrNone;
            if (!m_contextTree) return kErrNeededObjectMissing;
            AudioContextElement bus{kElement, kAudioContextInputPosition, kAudioContextScopeInput,
                                    m_parentInputBus};
            void* found = nullptr;
            // Asks the tree for the parent's input processor itself, so it can be called with a
            // null element. The result may be null even on success, hence the separate check. If
            // this processor refuses, the one at position 7 here is not touched.
            if (VYStatus err =
                    m_contextTree->CallRelated(m_contextToken, kAudioContextPrivateGetProcessorSelect,
                                               kAudioContextRelationParent, &bus, &found))
                return err;
            if (!found) return kErrNeededObjectMissing;
            auto* parentInput = static_cast<AudioContextProcessor*>(found);
            if (VYStatus err = parentInput->ProcessorPropertyMessage(flags, propertyID, nullptr, data))
                return err;
            AudioContextProcessor* mute = m_processors[7];
            if (!mute) return kErrNeededObjectMissing;
            return mute->ProcessorPropertyMessage(flags, propertyID, nullptr, data);
        }
        case kAudioContextPropertySniffer:
            if (!setFlag) return kErrParam;
            // Runs from the end of the chain back to position 0, and the first processor to accept
            // keeps the sniffer. Unlike BroadcastProperty, it stops on a set too, so the observer
            // is installed once and as far down the chain as possible. The test p-- > 0 suits the
            // unsigned counter: with three positions it visits 2, 1, 0 and ends without wrapping
            // into the body.
            for (UInt32 p = kAudioContextPositionCount; p-- > 0;) {
                AudioContextProcessor* processor = m_processors[p];
                if (!processor) continue;
                AudioContextElement e{kElement, p, kAudioContextScopeOutput, 0};
                if (processor->ProcessorPropertyMessage(flags, propertyID, &e, data) == kErrNone) break;
            }
            return kErrNone;
        // Accepted without effect, so a name sent to the channel does not reach the broadcast
        // below and rename every processor.
        case kAudioContextPropertyName:
            return kErrNone;
        default:
            return BroadcastProperty(flags, propertyID, data);
    }
}

// ---- Parameters ----------------------------------------------------------------------

VYStatus AudioContextChannel::BroadcastParameter(UInt32 flags, UInt32 parameterID, SInt64* time,
                                                 void* payload) {
    // Follows the same order and the same stopping rule as BroadcastProperty. All the processors
    // share the one time pointer and payload, while the element is built anew for each call.
    for (UInt32 p = 0; p <= kAudioContextLastPosition; ++p) {
        AudioContextProcessor* processor = m_processors[p];
        if (!processor) continue;
        for (UInt32 scope : {kAudioContextScopeOutput, kAudioContextScopeInput}) {
            AudioContextElement element{kElement, p, scope, 0};
            const VYStatus err =
                processor->ProcessorParameterMessage(flags, parameterID, time, &element, payload);
            if (IsGet(flags) && err == kErrNone) return kErrNone;
        }
    }
    return kErrNone;
}

VYStatus AudioContextChannel::ChannelParameterMessage(UInt32 flags, UInt32 parameterID, SInt64* time,
                                                      AudioContextElement* element, void* payload) {
    // An element overrides the routing by parameter below: the message goes to that position
    // whatever kind of processor sits there. An empty or out-of-range position is a success.
    if (element) {
        if (element->position > kAudioContextLastPosition) return kErrNone;
        AudioContextProcessor* processor = m_processors[element->position];
        return processor ? processor->ProcessorParameterMessage(flags, parameterID, time, element, payload)
                         : kErrNone;
    }
    // A chain without the wanted kind reports success, so a client may set a volume or balance
    // without knowing which processors the channel has.
    auto toKind = [&](const AudioProcessorDescription& kind) -> VYStatus {
        AudioContextProcessor* processor = ProcessorWithDescription(kind);
        return processor ? processor->ProcessorParameterMessage(flags, parameterID, time, nullptr, payload)
                         : kErrNone;
    };
    switch (parameterID) {
        case kAudioContextParameterVolume:
        case kAudioContextParameterVolumeAeap:
        case kAudioContextParameterVolumeAeph:
            return toKind(kAudioContextProcessorVolume);
        case kAudioContextParameterMute:
            return toKind(kAudioContextProcessorMute);
        case kAudioContextParameterBalanceA:
        case kAudioContextParameterBalanceB:
            return toKind(kAudioContextProcessorBalance);
        case kAudioContextParameterRate:
        case kAudioContextParameterVarispeedRate: {
            // The VariSpeedCP kind is preferred, with VariSpeed as the fallback. With neither in
            // the chain nothing is done, and the input procedure is not told of a rate that nobody
            // applies.
            AudioContextProcessor* varispeed = ProcessorWithDescription(kAudioContextProcessorVariSpeedCP);
            if (!varispeed) varispeed = ProcessorWithDescription(kAudioContextProcessorVariSpeed);
            if (!varispeed) return kErrNone;
            // Both parameter IDs arrive at the varispeed as the plain rate. They differ
            // afterwards: the varispeed-only ID ends there, while the plain rate goes on to the
            // input procedure.
            if (VYStatus err = varispeed->ProcessorParameterMessage(flags, kAudioContextParameterRate, time,
                                                                    nullptr, payload))
                return err;
            if (parameterID != kAudioContextParameterRate) return kErrNone;
            AudioContextProcessor* input = ProcessorWithDescription(kAudioContextProcessorInputProc);
            if (!input) return kErrNone;
            // The varispeed reads the rate as a 32-bit float, the input procedure as a
            // 64-bit one: it gets the same rate widened.
            Float64 wide = 0;
            // A payload of 1.5 in 4 bytes becomes 1.5 in 8 bytes. Handing over the original
            // pointer would make the input procedure read 4 bytes past the value. The widened copy
            // is local, so it is valid only during the call, and a null payload stays null.
            if (payload) {
                Float32 rate = 0;
                std::memcpy(&rate, payload, sizeof rate);
                wide = rate;
            }
            return input->ProcessorParameterMessage(flags, kAudioContextParameterRate, time, nullptr,
                                                    payload ? &wide : nullptr);
        }
        default:
            return BroadcastParameter(flags, parameterID, time, payload);
    }
}

// Brings a target up to date with the channel's stored quality and sync by sending them as
// ordinary property sets. A null target means this channel's own instance, and a nonzero
// toChildren makes the messages cover the target's subtree as well.
VYStatus AudioContextChannel::BroadcastChannelDefaults(ComponentInstance target, AudioContextElement* element,
                                                       UInt8 toChildren) {
    if (!target) target = GetComponentInstance();
    const UInt32 flags =
        toChildren ? kAudioContextMessageSet | kAudioContextMessageToChildren : kAudioContextMessageSet;
    UInt32 quality = m_quality.load();
    // Only values that differ from the defaults are sent, on the footing that a new target starts
    // with the defaults: a channel with default quality and sync 0 sends nothing. The results of
    // the sends are dropped and the function reports success.
    if (quality != kAudioContextDefaultChannelQuality)
        AudioContextSendMessage(target, kAudioContextMessageClassProperty, kAudioContextPropertyQuality,
                                flags, nullptr, element, &quality);
    UInt8 sync = m_sync.load();
    if (sync)
        AudioContextSendMessage(target, kAudioContextMessageClassProperty, kAudioContextPropertySync, flags,
                                nullptr, element, &sync);
    return kErrNone;
}
