/*
 * Implements component properties from a table whose entries give each property's class, ID, type,
 * size, flags and byte offset in a record. Every operation first finds the entry, then lets its
 * flags and size decide whether the request is allowed. Get and set copy raw bytes at the offset,
 * and set also manages object references, runs the entry's change callback and notifies listeners.
 * The listener collection lives in a slot owned by the caller: it is created by the first add and
 * released when a removal leaves it empty.
 */
#include "render/visual/property_helper.h"

#include <cstring>

#include "host/bedrock/bkbase.h"
#include "host/core/status.h"
#include "host/interfaces/visualunit_glue.h"

// Linear search on both class and ID. If a pair appears twice, the earlier entry wins. The result
// points into the caller's table, so it lasts only as long as the table does.
const VYComponentPropertyHelperEntry* VYComponentPropertyHelperFindEntry(
    const VYComponentPropertyHelperEntry* table, UInt32 count, ComponentPropertyClass propClass,
    ComponentPropertyID propID) {
    if (table == nullptr) return nullptr;
    for (UInt32 i = 0; i < count; ++i)
        if (table[i].propClass == propClass && table[i].propID == propID) return &table[i];
    return nullptr;
}

// Each output is optional, and none is written when the property is not found.
VYStatus VYComponentPropertyHelperGetInfo(const VYComponentPropertyHelperEntry* table, UInt32 count,
                                          ComponentPropertyClass propClass, ComponentPropertyID propID,
                                          ComponentValueType* outType, ByteCount* outSize, UInt32* outFlags) {
    const VYComponentPropertyHelperEntry* e =
        VYComponentPropertyHelperFindEntry(table, count, propClass, propID);
    if (e == nullptr) return kErrPropertyNotSupported;
    if (outType != nullptr) *outType = e->type;
    if (outSize != nullptr) *outSize = e->size;
    if (outFlags != nullptr) *outFlags = e->flags;
    return kErrNone;
}

// The order of the checks fixes which error is returned: a short buffer is reported before an
// unreadable property, and a null buffer last.
VYStatus VYComponentPropertyHelperGetProperty(const void* record, const VYComponentPropertyHelperEntry* table,
                                              UInt32 count, ComponentPropertyClass propClass,
                                              ComponentPropertyID propID, ByteCount bufferSize, void* buffer,
                                              ByteCount* outSizeUsed) {
    const VYComponentPropertyHelperEntry* e =
        VYComponentPropertyHelperFindEntry(table, count, propClass, propID);
    if (e == nullptr) return kErrPropertyNotSupported;
    // A larger buffer is accepted. For a 4-byte entry, an 8-byte buffer receives 4 bytes and
    // *outSizeUsed becomes 4, while a 2-byte buffer is refused.
    if (bufferSize < e->size) return kErrInvalidChannelLayout;  // -2184: the value does not fit
    if (!(e->flags & kComponentPropertyFlagCanGetNow)) return kErrNotAvailableYet;
    if (buffer == nullptr) return kErrParam;
    std::memcpy(buffer, static_cast<const char*>(record) + e->offset, e->size);
    if (outSizeUsed != nullptr) *outSizeUsed = e->size;
    return kErrNone;
}

// Stores a value only if it differs from the current one. Setting an equal value succeeds but
// calls neither the change callback nor the listeners.
VYStatus VYComponentPropertyHelperSetProperty(void* record, VYComponentPropertyListenersRef listeners,
                                              ComponentInstance unit,
                                              const VYComponentPropertyHelperEntry* table, UInt32 count,
                                              ComponentPropertyClass propClass, ComponentPropertyID propID,
                                              ByteCount size, const void* value) {
    const VYComponentPropertyHelperEntry* e =
        VYComponentPropertyHelperFindEntry(table, count, propClass, propID);
    if (e == nullptr) return kErrPropertyNotSupported;
    // Unlike the getter, the size must match exactly, since e->size bytes are read from value.
    if (size != e->size) return kErrInvalidChannelLayout;
    if (!(e->flags & kComponentPropertyFlagCanSetNow)) return kErrPropertyReadOnly;
    if (value == nullptr) return kErrParam;
    const bool object = (e->flags & kComponentPropertyFlagValueIsObject) != 0;
    // The object path copies a whole reference out of the record, so an entry of any other size
    // would make it read the wrong number of bytes.
    if (object && e->size != sizeof(BKTypeRef)) return kErrInvalidChannelLayout;
    char* place = static_cast<char*>(record) + e->offset;
    // Held across the comparison, the store and both kinds of notification, so callbacks run with
    // it taken. Nothing between here and the matching call below may return early.
    VYVUGrabConfiguringMutex(unit);
    bool equal;
    BKTypeRef oldObject = nullptr, newObject = nullptr;
    if (object) {
        // The record is addressed as raw bytes, and memcpy reads the reference without assuming
        // alignment.
        std::memcpy(&oldObject, place, sizeof oldObject);
        std::memcpy(&newObject, value, sizeof newObject);
    }
    // Two objects are compared with BKEqual, so a distinct but equal object leaves the stored one
    // in place. If either is null the raw bytes are compared instead: null against null is equal,
    // null against an object is a change.
    if (object && oldObject != nullptr && newObject != nullptr)
        equal = BKEqual(oldObject, newObject);
    else
        equal = std::memcmp(place, value, e->size) == 0;
    if (!equal) {
        if (object && oldObject != nullptr) BKRelease(oldObject);
        std::memcpy(place, value, e->size);
        // The record keeps its own reference to the stored object, so the caller may release
        // theirs afterwards.
        if (object && newObject != nullptr) BKRetain(newObject);
        // Runs after the store, so the callback sees the new value in the record, and before the
        // listeners hear of it.
        if (e->changed != nullptr) e->changed(record, propClass, propID);
        // A null collection just means there is nobody to tell.
        if (listeners != nullptr && (e->flags & kComponentPropertyFlagWillNotifyListeners))
            VYComponentPropertyListenerCollectionNotifyListeners(listeners, unit, propClass, propID, nullptr,
                                                                 0);
    }
    VYVUReturnConfiguringMutex(unit);
    return kErrNone;
}

// Only properties flagged as notifying accept listeners; others are reported as unsupported, just
// like unknown ones.
VYStatus VYComponentPropertyHelperAddListener(const VYComponentPropertyHelperEntry* table, UInt32 count,
                                              VYComponentPropertyListenersRef* slot,
                                              ComponentPropertyClass propClass, ComponentPropertyID propID,
                                              ComponentPropertyListenerProc proc, void* refCon) {
    const VYComponentPropertyHelperEntry* e =
        VYComponentPropertyHelperFindEntry(table, count, propClass, propID);
    if (e == nullptr || !(e->flags & kComponentPropertyFlagWillNotifyListeners))
        return kErrPropertyNotSupported;
    if (slot == nullptr) return kErrParam;
    // The collection is made on first use, so a component without listeners carries only a null
    // slot.
    if (*slot == nullptr)
        if (VYStatus err = VYComponentPropertyListenerCollectionCreate(slot)) return err;
    return VYComponentPropertyListenerCollectionAddListener(*slot, propClass, propID, proc, refCon);
}

VYStatus VYComponentPropertyHelperRemoveListener(const VYComponentPropertyHelperEntry* table, UInt32 count,
                                                 VYComponentPropertyListenersRef* slot,
                                                 ComponentPropertyClass propClass, ComponentPropertyID propID,
                                                 ComponentPropertyListenerProc proc, void* refCon) {
    const VYComponentPropertyHelperEntry* e =
        VYComponentPropertyHelperFindEntry(table, count, propClass, propID);
    // With no collection there is nothing to remove, and the caller gets the same error as for an
    // unsupported property.
    if (e == nullptr || !(e->flags & kComponentPropertyFlagWillNotifyListeners) || slot == nullptr ||
        *slot == nullptr)
        return kErrPropertyNotSupported;
    if (VYStatus err =
            VYComponentPropertyListenerCollectionRemoveListener(*slot, propClass, propID, proc, refCon))
        return err;
    // Clearing the slot after the release matters: the add function tests it for null to decide
    // whether to create a new collection, and would otherwise use the released one.
    if (VYComponentPropertyListenerCollectionIsEmpty(*slot)) {
        VYComponentPropertyListenerCollectionRelease(*slot);
        *slot = nullptr;
    }
    return kErrNone;
}
