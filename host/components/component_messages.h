// Component messages: a message class and a message ID (four-char codes) with numbered,
// typed parameters, delivered to a component through its message selector and answered
// with a reply.
//
// The sender builds a message record (usually on its stack), hands it to the receiver
// with VYDispatchComponentMessage and reads the reply afterwards. The receiver reads the
// class, ID and parameters with the calls below, may write parameters back (a receiver
// that forwards the message marks it before passing it on, one that answers writes its
// result parameters) and replies with a result. Nothing is allocated; a message lives as
// long as its sender keeps it.
//
// A parameter of up to pointer size is kept in the record itself. A larger one (a
// property's value, a matrix, a name) needs room the sender lends with the message
// (VYInitComponentMessageWithStorage): the values are kept there, each in a slot that a
// later value of the same parameter reuses when it fits. A message without such room
// refuses larger parameters, as it always did.
#pragma once

#include "host/components/component_selectors.h"
#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"

// Parameter types: a 32-bit value, or an address (pointer-sized).
inline constexpr OSType kComponentMessageParameterUInt32 = FourCC("ui32");
inline constexpr OSType kComponentMessageParameterOpaque = FourCC("opaq");

inline constexpr UInt32 kComponentMessageMaxParameters = 8;
// Parameter flag: the receiver's answer (a result parameter written back).
inline constexpr UInt32 kComponentMessageParameterIsResult = 0x2;
// Values larger than pointer-sized are kept at offsets that are multiples of this.
inline constexpr UInt32 kComponentMessageStorageAlignment = 8;

struct VYComponentMessageParameter {
    UInt32 index;  // from 1, or a four-char name
    OSType type;
    UInt32 size;  // bytes of the value in use
    RefConType value;  // the value itself, or (larger than pointer-sized) its offset in the storage
    UInt32 flags = 0;
    UInt32 capacity = 0;  // bytes of the storage slot held; 0 for a value kept in `value`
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
    UInt8* storage = nullptr;  // lent by the sender for larger values, or null
    UInt32 storageSize = 0;
    UInt32 storageUsed = 0;  // bytes given to slots, from the start
};

// A message of that class and ID with no parameters and no reply.
void VYInitComponentMessage(VYComponentMessage* message, OSType messageClass, OSType messageID);
// The same with `storageSize` bytes at `storage` for values larger than pointer-sized; the
// storage must outlive the message (null or 0 bytes: none).
void VYInitComponentMessageWithStorage(VYComponentMessage* message, OSType messageClass, OSType messageID,
                                       void* storage, UInt32 storageSize);

// kErrParam for a null or malformed message (either output may be null).
VYStatus GetComponentMessageClassAndID(const void* message, OSType* outClass, OSType* outID);
// Copies the parameter of that index and type into `value` (`size` bytes, which must be
// the parameter's size). kErrParam when the message has no such parameter.
VYStatus GetNamedComponentMessageParameter(const void* message, UInt32 index, OSType type, UInt32 size,
                                           void* value);
// The size and flags of the parameter of that index and type (either output may be null), for
// a receiver that takes a value of any size up to its own buffer's. kErrParam when absent.
VYStatus GetComponentMessageParameterInfo(const void* message, UInt32 index, OSType type, UInt32* outSize,
                                          UInt32* outFlags);
// Adds the parameter or replaces its value, with flags 0. kErrParam for a size of 0, or
// above pointer-sized in a message without storage; kErrQueueFull when the message holds
// no more parameters; kErrMemFull when its storage has no room for the value (the
// parameter is then unchanged).
VYStatus SetNamedComponentMessageParameter(void* message, UInt32 index, OSType type, UInt32 size,
                                           const void* value);
// The same with the parameter's flags (kComponentMessageParameterIsResult for an answer).
VYStatus SetComponentMessageParameterWithFlags(void* message, UInt32 index, OSType type, UInt32 size,
                                               const void* value, UInt32 flags);
// Records the receiver's answer.
VYStatus ReplyComponentMessage(void* message, UInt32 flags, VYStatus result, RefConType reserved);

// Hands the message to the component (kComponentDispatchMessageSelect, with the message and
// its size); the component's result comes back unchanged.
VYStatus VYDispatchComponentMessage(ComponentInstance instance, void* message, UInt32 size);
