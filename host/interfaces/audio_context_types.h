// The types of the audio-context interface: the records its calls carry (places in a
// channel, processor descriptions, suppliers, calibration times, opaque payloads), the
// message classes, flags and parameters, and the message a client sends to an audio
// context.
//
// These are in-memory records in this machine's byte order. Fields that carry a
// procedure, a refcon or an object are pointer-sized; the others keep their 32-bit size.
#pragma once

#include "host/components/component_messages.h"
#include "host/components/component_properties.h"
#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/interfaces/audio_unit_types.h"
#include "host/interfaces/component_types.h"

// A place in a channel: a processor's position (0 to 10), its side and a bus.
struct AudioContextElement {
    UInt32 size;      // kAudioContextElementSize; anything else is refused
    UInt32 position;  // 0 to 10
    UInt32 scope;     // kAudioContextScope*
    UInt32 bus;
};
inline constexpr UInt32 kAudioContextElementSize = 16;
inline constexpr UInt32 kAudioContextScopeBoth = 0;
inline constexpr UInt32 kAudioContextScopeInput = 1;
inline constexpr UInt32 kAudioContextScopeOutput = 2;

// The description a processor is made from. Only the first five fields (the component
// description part) are compared when descriptions are matched.
struct AudioProcessorDescription {
    OSType componentType;
    OSType componentSubType;
    OSType componentManufacturer;
    UInt32 componentFlags;
    UInt32 componentFlagsMask;
    UInt32 processorData;         // the processor's own (an output device: the device kind)
    RefConType processorDataRef;  // the processor's own (an output device: the device UID string)
};
// The compared part: type, subtype, manufacturer, flags and mask.
inline bool AudioProcessorDescriptionsMatch(const AudioProcessorDescription& a,
                                            const AudioProcessorDescription& b) {
    return a.componentType == b.componentType && a.componentSubType == b.componentSubType &&
           a.componentManufacturer == b.componentManufacturer && a.componentFlags == b.componentFlags &&
           a.componentFlagsMask == b.componentFlagsMask;
}

inline constexpr OSType kAudioContextProcessorTypeIO = FourCC("acio");
inline constexpr OSType kAudioContextProcessorTypeEffect = FourCC("acfx");
inline constexpr OSType kAudioContextProcessorTypeConverter = FourCC("accv");
inline constexpr UInt32 kAudioContextDescriptionInputSide = 0x100;
inline constexpr UInt32 kAudioContextDescriptionSideMask = 0xFF00;

inline constexpr AudioProcessorDescription kAudioContextProcessorOutputContext = {
    kAudioContextProcessorTypeIO,
    FourCC("acxt"),
    kVistrelManufacturer,
    0,
    kAudioContextDescriptionSideMask,
    0,
    0};
inline constexpr AudioProcessorDescription kAudioContextProcessorOutputSplitter = {
    kAudioContextProcessorTypeIO,
    FourCC("acmx"),
    kVistrelManufacturer,
    0,
    kAudioContextDescriptionSideMask,
    0,
    0};
inline constexpr AudioProcessorDescription kAudioContextProcessorOutputDevice = {
    kAudioContextProcessorTypeIO,
    FourCC("acdv"),
    kVistrelManufacturer,
    0,
    kAudioContextDescriptionSideMask,
    0,
    0};
inline constexpr AudioProcessorDescription kAudioContextProcessorOutputProc = {
    kAudioContextProcessorTypeIO,
    FourCC("acpr"),
    kVistrelManufacturer,
    0,
    kAudioContextDescriptionSideMask,
    0,
    0};
inline constexpr AudioProcessorDescription kAudioContextProcessorInputContext = {
    kAudioContextProcessorTypeIO,
    FourCC("acxt"),
    kVistrelManufacturer,
    kAudioContextDescriptionInputSide,
    kAudioContextDescriptionSideMask,
    0,
    0};
inline constexpr AudioProcessorDescription kAudioContextProcessorInputMixer = {
    kAudioContextProcessorTypeIO,
    FourCC("acmx"),
    kVistrelManufacturer,
    kAudioContextDescriptionInputSide,
    kAudioContextDescriptionSideMask,
    0,
    0};
inline constexpr AudioProcessorDescription kAudioContextProcessorInputDevice = {
    kAudioContextProcessorTypeIO,
    FourCC("acdv"),
    kVistrelManufacturer,
    kAudioContextDescriptionInputSide,
    kAudioContextDescriptionSideMask,
    0,
    0};
inline constexpr AudioProcessorDescription kAudioContextProcessorInputProc = {
    kAudioContextProcessorTypeIO,
    FourCC("acpr"),
    kVistrelManufacturer,
    kAudioContextDescriptionInputSide,
    kAudioContextDescriptionSideMask,
    0,
    0};
inline constexpr AudioProcessorDescription kAudioContextProcessorMute = {
    kAudioContextProcessorTypeEffect, FourCC("acmu"), kVistrelManufacturer, 0, 0, 0, 0};
inline constexpr AudioProcessorDescription kAudioContextProcessorBalance = {
    kAudioContextProcessorTypeEffect, FourCC("acba"), kVistrelManufacturer, 0, 0, 0, 0};
inline constexpr AudioProcessorDescription kAudioContextProcessorVolume = {
    kAudioContextProcessorTypeEffect, FourCC("acvl"), kVistrelManufacturer, 0, 0, 0, 0};
inline constexpr AudioProcessorDescription kAudioContextProcessorTreble = {
    kAudioContextProcessorTypeEffect, FourCC("actb"), kVistrelManufacturer, 0, 0, 0, 0};
inline constexpr AudioProcessorDescription kAudioContextProcessorBass = {
    kAudioContextProcessorTypeEffect, FourCC("acbs"), kVistrelManufacturer, 0, 0, 0, 0};
inline constexpr AudioProcessorDescription kAudioContextProcessorMultibandEQ = {
    kAudioContextProcessorTypeEffect, FourCC("aceq"), kVistrelManufacturer, 0, 0, 0, 0};
inline constexpr AudioProcessorDescription kAudioContextProcessorInsertSubmix = {
    kAudioContextProcessorTypeEffect, FourCC("acis"), kVistrelManufacturer, 0, 0, 0, 0};
inline constexpr AudioProcessorDescription kAudioContextProcessorVariSpeedCP = {
    kAudioContextProcessorTypeConverter, FourCC("acvc"), kVistrelManufacturer, 0, 0, 0, 0};
inline constexpr AudioProcessorDescription kAudioContextProcessorVariSpeed = {
    kAudioContextProcessorTypeConverter, FourCC("acvs"), kVistrelManufacturer, 0, 0, 0, 0};
inline constexpr AudioProcessorDescription kAudioContextProcessorNone = {0, 0, 0, 0, 0, 0, 0};

// The channel component itself: 'acca' 'chnl' of the bundle.
inline constexpr OSType kAudioContextComponentType = FourCC("acca");
inline constexpr OSType kAudioContextChannelSubType = FourCC("chnl");
inline constexpr ComponentDescription kAudioContextChannel = {
    kAudioContextComponentType, kAudioContextChannelSubType, kVistrelManufacturer, 0, 0};

// A client's render procedure at an end of a chain (called as a render callback).
struct AudioContextSupplier {
    UInt32 size;  // kAudioContextSupplierSize
    UInt32 reserved;
    SonorelUnitRenderCallback proc;
    void* refCon;
};
inline constexpr UInt32 kAudioContextSupplierSize = 16;

// A client's processing inserted into a channel (property 'isrt' of the insert
// processor): the layouts it takes and gives and its callbacks, which run on the render
// thread (processing), on the thread that resets the channel (initialization) and on the
// thread that replaces or removes the insert (clean-up). A null processing callback
// names no insert.
using VYAudioContextInsertProcessProc = VYStatus (*)(void* refCon, SonorelUnitRenderActionFlags* actionFlags,
                                                     const AudioTimeStamp* timeStamp, UInt32 frames,
                                                     AudioBufferList* input, AudioBufferList* output);
using VYAudioContextInsertInitializeProc = VYStatus (*)(void* refCon, Float64 sampleRate, UInt32 maxFrames,
                                                        Float64* outLatency, Float64* outTail);
using VYAudioContextInsertCleanupProc = void (*)(void* refCon);
struct VYAudioContextInsertRegistryInfo {
    void* refCon;
    RefConType reserved1;
    const AudioChannelLayout* inputLayout;
    RefConType reserved2;
    const AudioChannelLayout* outputLayout;
    VYAudioContextInsertProcessProc process;
    VYAudioContextInsertInitializeProc initialize;
    VYAudioContextInsertCleanupProc cleanup;
};
inline constexpr OSType kAudioContextPropertyInsert = FourCC("isrt");

// A moment to start or reset at: a sample time and a host time in microseconds.
struct AudioContextCalibrationTimes {
    Float64 sampleTime;
    UInt64 hostTime;
    UInt8 hostTimeValid;
};

// A block whose first word is its total size in bytes; queues copy it whole.
struct AudioContextOpaquePayload {
    UInt32 size;
};

// The record of a channel property call (AudioContextPrivateChannelProperty): the
// property message's flags, ID, element (may be null) and data.
struct AudioContextChannelPropertyRecord {
    UInt32 size;  // kAudioContextChannelPropertyRecordSize
    UInt32 reserved;
    UInt32 flags;
    UInt32 propertyID;
    AudioContextElement* element;
    void* data;
};
inline constexpr UInt32 kAudioContextChannelPropertyRecordSize = sizeof(AudioContextChannelPropertyRecord);

// Relations of contexts in the host's context tree (host/audio/audio_context.h).
inline constexpr UInt32 kAudioContextRelationSelf = 1;
inline constexpr UInt32 kAudioContextRelationChildren = 2;
inline constexpr UInt32 kAudioContextRelationParent = 4;
inline constexpr UInt32 kAudioContextRelationRoot = 8;

// ---- Listeners of a channel ------------------------------------------------------
// A channel's clients add and remove property listeners with the set messages 'addl' and 'reml'
// (data: the record below). The output device of a root tells its listeners of the 'perf' class of a
// configuration change of the device with 'devc'; a client answers, on its own thread, with the set
// message 'devc' (no data), which applies the change (the device is silent until then).
inline constexpr UInt32 kAudioContextPropertyAddListener = FourCC("addl");
inline constexpr UInt32 kAudioContextPropertyRemoveListener = FourCC("reml");
inline constexpr UInt32 kAudioContextPropertyDevice = FourCC("devc");
// The set message 'frun' (data: one byte) of a root: 1 stops its device, which has played nothing but
// the silence it runs with after initialization, so that 0 starts it again on a run whose first frame is
// the first rendered after it (a start whose sound is to be the first thing the device plays).
inline constexpr UInt32 kAudioContextPropertyFreshRun = FourCC("frun");
inline constexpr UInt32 kAudioContextNotifyClassPerformance = FourCC("perf");
struct AudioContextListenerRecord {
    UInt32 reserved[2];
    ComponentPropertyListenerProc proc;
    void* refCon;
    ComponentPropertyClass propClass;
    ComponentPropertyID propID;
};

// ---- Messages ------------------------------------------------------------------
// Classes: property, parameter, and one that is accepted and ignored.
inline constexpr OSType kAudioContextMessageClassProperty = FourCC("aelp");
inline constexpr OSType kAudioContextMessageClassParameter = FourCC("aelc");
inline constexpr OSType kAudioContextMessageClassIgnored = FourCC("aelb");
// Flags (parameter 1).
inline constexpr UInt32 kAudioContextMessageToChildren = 0x01;
inline constexpr UInt32 kAudioContextMessageToAncestors = 0x02;
inline constexpr UInt32 kAudioContextMessageNoReply = 0x04;
inline constexpr UInt32 kAudioContextMessageSet = 0x10;
inline constexpr UInt32 kAudioContextMessageGet = 0x20;
// Parameter numbers: flags ('ui32'), then addresses ('opaq') of the 64-bit sample time,
// the element and the payload, each of which may be null.
inline constexpr UInt32 kAudioContextMessageFlagsParameter = 1;
inline constexpr UInt32 kAudioContextMessageTimeParameter = 2;
inline constexpr UInt32 kAudioContextMessageElementParameter = 3;
inline constexpr UInt32 kAudioContextMessagePayloadParameter = 4;

// Sends a message to an audio context and returns its reply's result (the component's
// result when it did not reply).
inline VYStatus AudioContextSendMessage(ComponentInstance context, OSType messageClass,
                                               OSType messageID, UInt32 flags, SInt64* time,
                                               AudioContextElement* element, void* payload) {
    // Built in place (this is sent from the render thread for every value event).
    VYComponentMessage m;
    m.size = sizeof m;
    m.messageClass = messageClass;
    m.messageID = messageID;
    m.parameterCount = 4;
    m.parameters[0] = {kAudioContextMessageFlagsParameter, kComponentMessageParameterUInt32, sizeof flags,
                       flags};
    m.parameters[1] = {kAudioContextMessageTimeParameter, kComponentMessageParameterOpaque, sizeof time,
                       reinterpret_cast<RefConType>(time)};
    m.parameters[2] = {kAudioContextMessageElementParameter, kComponentMessageParameterOpaque, sizeof element,
                       reinterpret_cast<RefConType>(element)};
    m.parameters[3] = {kAudioContextMessagePayloadParameter, kComponentMessageParameterOpaque, sizeof payload,
                       reinterpret_cast<RefConType>(payload)};
    m.replies = 0;
    m.replyFlags = 0;
    m.replyResult = kErrNone;
    const VYStatus result = VYDispatchComponentMessage(context, &m, sizeof m);
    return m.replies ? m.replyResult : result;
}

// The same, under the framework's prefix.
inline VYStatus VYAudioContextSendMessage(ComponentInstance context, OSType messageClass,
                                                 OSType messageID, UInt32 flags, SInt64* time,
                                                 AudioContextElement* element, void* payload) {
    return AudioContextSendMessage(context, messageClass, messageID, flags, time, element, payload);
}

// Reads the parameters whose output is not null, in index order, stopping at the first
// failure.
inline VYStatus GetComponentMessageFlagsTimeElementAndPayload(const void* message, UInt32* flags,
                                                              SInt64** time, AudioContextElement** element,
                                                              void** payload) {
    if (flags) {
        if (VYStatus err =
                GetNamedComponentMessageParameter(message, kAudioContextMessageFlagsParameter,
                                                  kComponentMessageParameterUInt32, sizeof *flags, flags))
            return err;
    }
    if (time) {
        if (VYStatus err =
                GetNamedComponentMessageParameter(message, kAudioContextMessageTimeParameter,
                                                  kComponentMessageParameterOpaque, sizeof *time, time))
            return err;
    }
    if (element) {
        if (VYStatus err =
                GetNamedComponentMessageParameter(message, kAudioContextMessageElementParameter,
                                                  kComponentMessageParameterOpaque, sizeof *element, element))
            return err;
    }
    if (payload) {
        if (VYStatus err =
                GetNamedComponentMessageParameter(message, kAudioContextMessagePayloadParameter,
                                                  kComponentMessageParameterOpaque, sizeof *payload, payload))
            return err;
    }
    return kErrNone;
}

// Writes the parameters whose new value is not zero, in index order, stopping at the
// first failure.
inline VYStatus SetComponentMessageFlagsTimeElementAndPayload(void* message, UInt32 flags, SInt64* time,
                                                              AudioContextElement* element, void* payload) {
    if (flags) {
        if (VYStatus err =
                SetNamedComponentMessageParameter(message, kAudioContextMessageFlagsParameter,
                                                  kComponentMessageParameterUInt32, sizeof flags, &flags))
            return err;
    }
    if (time) {
        if (VYStatus err =
                SetNamedComponentMessageParameter(message, kAudioContextMessageTimeParameter,
                                                  kComponentMessageParameterOpaque, sizeof time, &time))
            return err;
    }
    if (element) {
        if (VYStatus err =
                SetNamedComponentMessageParameter(message, kAudioContextMessageElementParameter,
                                                  kComponentMessageParameterOpaque, sizeof element, &element))
            return err;
    }
    if (payload) {
        if (VYStatus err =
                SetNamedComponentMessageParameter(message, kAudioContextMessagePayloadParameter,
                                                  kComponentMessageParameterOpaque, sizeof payload, &payload))
            return err;
    }
    return kErrNone;
}
