// Component messages: a message class and a message ID (four-char codes) with numbered,
// typed parameters, delivered to a component through its message selector and answered
// with a reply.
//
// The sender builds a message record (usually on its stack), hands it to the receiver
// with VYDispatchComponentMessage and reads the reply afterwards. The receiver reads the
// class, ID and parameters with the calls below, may write parameters back (a receiver
// that forwards the message marks it before passing it on) and replies with a result.
// Nothing is allocated; a message lives as long as its sender keeps it.
#pragma once

#include "host/components/component_selectors.h"
#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"

// Parameter types: a 32-bit value, or an address (pointer-sized).
inline constexpr OSType kComponentMessageParameterUInt32 = FourCC("ui32");
inline constexpr OSType kComponentMessageParameterOpaque = FourCC("opaq");

inline constexpr UInt32 kComponentMessageMaxParameters = 8;

struct VYComponentMessageParameter {
    UInt32 index;  // from 1
    OSType type;
    UInt32 size;  // bytes of `value` in use
    RefConType value;
};

struct VYComponentMessage {
    UInt32 size;  // sizeof(VYComponentMessage): a record of another size is refused
    OSType messageClass;
    OSType messageID;
    UInt32 parameterCount;
    VYComponentMessageParameter parameters[kComponentMessageMaxParameters];
    UInt32 replies;  // how often the receivers replied
    UInt32 replyFlags;
    VYStatus replyResult;  // the last reply's result
};

// A message of that class and ID with no parameters and no reply.
void VYInitComponentMessage(VYComponentMessage* message, OSType messageClass, OSType messageID);

// kErrParam for a null or malformed message (either output may be null).
VYStatus GetComponentMessageClassAndID(const void* message, OSType* outClass, OSType* outID);
// Copies the parameter of that index and type into `value` (`size` bytes, which must be
// the parameter's size). kErrParam when the message has no such parameter.
VYStatus GetNamedComponentMessageParameter(const void* message, UInt32 index, OSType type, UInt32 size,
                                           void* value);
// Adds the parameter or replaces its value. `size` is at most pointer-sized; kErrParam
// for a larger one, kErrQueueFull when the message holds no more parameters.
VYStatus SetNamedComponentMessageParameter(void* message, UInt32 index, OSType type, UInt32 size,
                                           const void* value);
// Records the receiver's answer.
VYStatus ReplyComponentMessage(void* message, UInt32 flags, VYStatus result, RefConType reserved);

// Hands the message to the component (kComponentDispatchMessageSelect, with the message and
// its size); the component's result comes back unchanged.
VYStatus VYDispatchComponentMessage(ComponentInstance instance, void* message, UInt32 size);
