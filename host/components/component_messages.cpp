// Component messages (see component_messages.h).
#include "host/components/component_messages.h"

#include <cstring>

namespace {

constexpr UInt32 kInline = sizeof(RefConType);

// A parameter's slot must lie inside the storage given to slots: a receiver never reads or
// writes past it, whatever the record says.
bool SlotFits(const VYComponentMessage& m, const VYComponentMessageParameter& p) {
    if (p.capacity == 0) return p.size <= kInline;
    if (!m.storage || p.size > p.capacity) return false;
    const RefConType at = p.value;
    return at <= m.storageUsed && p.capacity <= m.storageUsed - at;
}

const VYComponentMessage* Checked(const void* message) {
    auto* m = static_cast<const VYComponentMessage*>(message);
    if (!m || m->size != sizeof(VYComponentMessage) || m->parameterCount > kComponentMessageMaxParameters)
        return nullptr;
    if (m->storageUsed > (m->storage ? m->storageSize : 0)) return nullptr;
    return m;
}

const UInt8* ValueBytes(const VYComponentMessage& m, const VYComponentMessageParameter& p) {
    return p.capacity == 0 ? reinterpret_cast<const UInt8*>(&p.value) : m.storage + p.value;
}

}  // namespace

void VYInitComponentMessage(VYComponentMessage* message, OSType messageClass, OSType messageID) {
    if (!message) return;
    *message = VYComponentMessage{};
    message->size = sizeof *message;
    message->messageClass = messageClass;
    message->messageID = messageID;
}

void VYInitComponentMessageWithStorage(VYComponentMessage* message, OSType messageClass, OSType messageID,
                                       void* storage, UInt32 storageSize) {
    VYInitComponentMessage(message, messageClass, messageID);
    if (!message || !storage || storageSize == 0) return;
    message->storage = static_cast<UInt8*>(storage);
    message->storageSize = storageSize;
}

VYStatus GetComponentMessageClassAndID(const void* message, OSType* outClass, OSType* outID) {
    const VYComponentMessage* m = Checked(message);
    if (!m) return kErrParam;
    if (outClass) *outClass = m->messageClass;
    if (outID) *outID = m->messageID;
    return kErrNone;
}

VYStatus GetNamedComponentMessageParameter(const void* message, UInt32 index, OSType type, UInt32 size,
                                           void* value) {
    const VYComponentMessage* m = Checked(message);
    if (!m || !value) return kErrParam;
    for (UInt32 i = 0; i < m->parameterCount; ++i) {
        const VYComponentMessageParameter& p = m->parameters[i];
        if (p.index != index || p.type != type) continue;
        if (p.size != size || !SlotFits(*m, p)) return kErrParam;
        std::memcpy(value, ValueBytes(*m, p), size);
        return kErrNone;
    }
    return kErrParam;
}

VYStatus GetComponentMessageParameterInfo(const void* message, UInt32 index, OSType type, UInt32* outSize,
                                          UInt32* outFlags) {
    const VYComponentMessage* m = Checked(message);
    if (!m) return kErrParam;
    for (UInt32 i = 0; i < m->parameterCount; ++i) {
        const VYComponentMessageParameter& p = m->parameters[i];
        if (p.index != index || p.type != type) continue;
        if (!SlotFits(*m, p)) return kErrParam;
        if (outSize) *outSize = p.size;
        if (outFlags) *outFlags = p.flags;
        return kErrNone;
    }
    return kErrParam;
}

VYStatus SetComponentMessageParameterWithFlags(void* message, UInt32 index, OSType type, UInt32 size,
                                               const void* value, UInt32 flags) {
    auto* m = const_cast<VYComponentMessage*>(Checked(message));
    if (!m || !value || size == 0) return kErrParam;
    if (size > kInline && !m->storage) return kErrParam;
    VYComponentMessageParameter* slot = nullptr;
    for (UInt32 i = 0; i < m->parameterCount && !slot; ++i)
        if (m->parameters[i].index == index && m->parameters[i].type == type) slot = &m->parameters[i];
    if (!slot && m->parameterCount == kComponentMessageMaxParameters) return kErrQueueFull;
    // Where the value goes: in the record, the slot it already holds, or a new slot.
    UInt32 capacity = 0;
    RefConType at = 0;
    if (size > kInline) {
        if (slot && slot->capacity >= size && SlotFits(*m, *slot)) {
            capacity = slot->capacity;
            at = slot->value;
        } else {
            const UInt32 start = (m->storageUsed + kComponentMessageStorageAlignment - 1) &
                                 ~(kComponentMessageStorageAlignment - 1);
            if (start < m->storageUsed || start > m->storageSize || size > m->storageSize - start)
                return kErrMemFull;
            capacity = size;
            at = start;
            m->storageUsed = start + size;
        }
    }
    if (!slot) {
        slot = &m->parameters[m->parameterCount++];
        slot->index = index;
        slot->type = type;
    }
    slot->size = size;
    slot->flags = flags;
    slot->capacity = capacity;
    slot->value = at;
    std::memcpy(capacity == 0 ? reinterpret_cast<UInt8*>(&slot->value) : m->storage + at, value, size);
    return kErrNone;
}

VYStatus SetNamedComponentMessageParameter(void* message, UInt32 index, OSType type, UInt32 size,
                                           const void* value) {
    return SetComponentMessageParameterWithFlags(message, index, type, size, value, 0);
}

VYStatus ReplyComponentMessage(void* message, UInt32 flags, VYStatus result, RefConType) {
    auto* m = const_cast<VYComponentMessage*>(Checked(message));
    if (!m) return kErrParam;
    ++m->replies;
    m->replyFlags = flags;
    m->replyResult = result;
    return kErrNone;
}

VYStatus VYDispatchComponentMessage(ComponentInstance instance, void* message, UInt32 size) {
    return CallComponent(instance, kComponentDispatchMessageSelect, message, size);
}
