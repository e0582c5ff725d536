// Component messages (see component_messages.h).
#include "host/components/component_messages.h"

#include <cstring>

namespace {

const VYComponentMessage* Checked(const void* message) {
    auto* m = static_cast<const VYComponentMessage*>(message);
    if (!m || m->size != sizeof(VYComponentMessage) || m->parameterCount > kComponentMessageMaxParameters)
        return nullptr;
    return m;
}

}  // namespace

void VYInitComponentMessage(VYComponentMessage* message, OSType messageClass, OSType messageID) {
    if (!message) return;
    std::memset(message, 0, sizeof *message);
    message->size = sizeof *message;
    message->messageClass = messageClass;
    message->messageID = messageID;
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
        if (p.size != size) return kErrParam;
        std::memcpy(value, &p.value, size);
        return kErrNone;
    }
    return kErrParam;
}

VYStatus SetNamedComponentMessageParameter(void* message, UInt32 index, OSType type, UInt32 size,
                                           const void* value) {
    auto* m = const_cast<VYComponentMessage*>(Checked(message));
    if (!m || !value || size == 0 || size > sizeof(RefConType)) return kErrParam;
    VYComponentMessageParameter* slot = nullptr;
    for (UInt32 i = 0; i < m->parameterCount && !slot; ++i)
        if (m->parameters[i].index == index && m->parameters[i].type == type) slot = &m->parameters[i];
    if (!slot) {
        if (m->parameterCount == kComponentMessageMaxParameters) return kErrQueueFull;
        slot = &m->parameters[m->parameterCount++];
        slot->index = index;
        slot->type = type;
    }
    slot->size = size;
    slot->value = 0;
    std::memcpy(&slot->value, value, size);
    return kErrNone;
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
