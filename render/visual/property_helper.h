// Component properties of the visual units described by a constant table: each entry names a property
// (class, id), its type, size and flags, where its value lives in the unit's instance record (a byte
// offset) and an optional procedure called after a change. The six functions answer the five property
// selectors from such a table; a unit that gets kErrPropertyNotSupported (-2195) asks its base
// (VYUnitPropertyFromBase).
#pragma once

#include <cstddef>

#include "host/components/component_properties.h"

using VYPropertyChangedProc = void (*)(void* record, ComponentPropertyClass propClass,
                                       ComponentPropertyID propID);

struct VYComponentPropertyHelperEntry {
    ComponentPropertyClass propClass;
    ComponentPropertyID propID;
    ComponentValueType type;
    UInt32 size;
    UInt32 flags;   // kComponentPropertyFlag*: 0x2 set, 0x8 get, 0x40 object, 0x100 notifies
    size_t offset;  // of the value in the unit's instance record
    VYPropertyChangedProc changed;
};

// The first entry with that class and id, or null (also for a count of 0).
const VYComponentPropertyHelperEntry* VYComponentPropertyHelperFindEntry(
    const VYComponentPropertyHelperEntry* table, UInt32 count, ComponentPropertyClass propClass,
    ComponentPropertyID propID);
// Each out parameter may be null.
VYStatus VYComponentPropertyHelperGetInfo(const VYComponentPropertyHelperEntry* table, UInt32 count,
                                          ComponentPropertyClass propClass, ComponentPropertyID propID,
                                          ComponentValueType* outType, ByteCount* outSize, UInt32* outFlags);
// -2184 for a buffer smaller than the value, -2200 for a value that cannot be read now. Object values are
// copied as references without a retain.
VYStatus VYComponentPropertyHelperGetProperty(const void* record, const VYComponentPropertyHelperEntry* table,
                                              UInt32 count, ComponentPropertyClass propClass,
                                              ComponentPropertyID propID, ByteCount bufferSize, void* buffer,
                                              ByteCount* outSizeUsed);
// -2184 for another size, -2191 for a value that cannot be set. The whole change (compare, store, the
// changed procedure and the notification) runs under the unit's configuring mutex, for every value: a
// pull that reads a value under the processing mutex (the same mutex) never sees half a change.
VYStatus VYComponentPropertyHelperSetProperty(void* record, VYComponentPropertyListenersRef listeners,
                                              ComponentInstance unit,
                                              const VYComponentPropertyHelperEntry* table, UInt32 count,
                                              ComponentPropertyClass propClass, ComponentPropertyID propID,
                                              ByteCount size, const void* value);
// The collection is made in *slot on the first listener and released with the last.
VYStatus VYComponentPropertyHelperAddListener(const VYComponentPropertyHelperEntry* table, UInt32 count,
                                              VYComponentPropertyListenersRef* slot,
                                              ComponentPropertyClass propClass, ComponentPropertyID propID,
                                              ComponentPropertyListenerProc proc, void* refCon);
VYStatus VYComponentPropertyHelperRemoveListener(const VYComponentPropertyHelperEntry* table, UInt32 count,
                                                 VYComponentPropertyListenersRef* slot,
                                                 ComponentPropertyClass propClass, ComponentPropertyID propID,
                                                 ComponentPropertyListenerProc proc, void* refCon);

// A unit's convention for an answer of its base: bad selector and not implemented become -2195.
inline VYStatus VYUnitPropertyFromBase(VYStatus baseAnswer) {
    return baseAnswer == static_cast<VYStatus>(0x80008002) || baseAnswer == -4 ? -2195 : baseAnswer;
}
