// Component properties: the calls that reach a component's property selectors
// (-11 to -15), and the listener collections components keep to tell others that a
// property changed.
//
// A listener collection is a reference-counted host object (created with a count of
// one; Retain and Release). It may be used from any thread:
//  - Its lock is never held while a listener runs, so a listener may add, remove or
//    notify (re-enter) freely.
//  - When RemoveListener returns, the listener is not running on any other thread
//    and will not be called again, so its refcon may be freed at once. (A listener
//    that removes itself, or another listener of the same collection, from inside a
//    notification does not wait for itself.) So do not remove a listener while
//    holding a lock that listener takes.
//  - Deferred delivery: a listener added with AddDeferredListener to a collection
//    made deferrable is not called from NotifyListeners when the notification is
//    flagged kComponentPropertyNotifyDeferred or comes from another thread than the
//    one that added the listener; the notification is queued instead and delivered
//    by the next DispatchDeferredIfNeeded, on the thread that calls it. Queued
//    notifications of the same listener, instance, class and id are merged, so a
//    busy notifier cannot grow the queue without bound.
#pragma once

#include "host/bedrock/bkdictionary.h"
#include "host/components/components.h"

using ComponentPropertyClass = OSType;
using ComponentPropertyID = OSType;
using ComponentValueType = OSType;
using ByteCount = UInt32;

// Property flags as the info call reports them.
inline constexpr UInt32 kComponentPropertyFlagCanSetLater = 0x1;
inline constexpr UInt32 kComponentPropertyFlagCanSetNow = 0x2;
inline constexpr UInt32 kComponentPropertyFlagCanGetLater = 0x4;
inline constexpr UInt32 kComponentPropertyFlagCanGetNow = 0x8;
inline constexpr UInt32 kComponentPropertyFlagValueIsObject = 0x40;
inline constexpr UInt32 kComponentPropertyFlagWillNotifyListeners = 0x100;

// Notification flag: queue for deferred listeners instead of calling them now.
inline constexpr UInt32 kComponentPropertyNotifyDeferred = 0x10000;

using ComponentPropertyListenerProc = void (*)(ComponentInstance component, ComponentPropertyClass propClass,
                                               ComponentPropertyID propID, void* refcon);

// ---- The property calls ----------------------------------------------------------
// Each builds the block for its selector and returns the component's answer
// unchanged (kErrBadComponentSelector from a component without properties).

VYStatus VYGetComponentPropertyInfo(ComponentInstance ci, ComponentPropertyClass propClass,
                                           ComponentPropertyID propID, ComponentValueType* outType,
                                           ByteCount* outSize, UInt32* outFlags);
VYStatus VYGetComponentProperty(ComponentInstance ci, ComponentPropertyClass propClass,
                                       ComponentPropertyID propID, ByteCount bufferSize, void* buffer,
                                       ByteCount* outSizeUsed);
VYStatus VYSetComponentProperty(ComponentInstance ci, ComponentPropertyClass propClass,
                                       ComponentPropertyID propID, ByteCount size, const void* value);
VYStatus VYAddComponentPropertyListener(ComponentInstance ci, ComponentPropertyClass propClass,
                                               ComponentPropertyID propID, ComponentPropertyListenerProc proc,
                                               void* refcon);
VYStatus VYRemoveComponentPropertyListener(ComponentInstance ci, ComponentPropertyClass propClass,
                                                  ComponentPropertyID propID,
                                                  ComponentPropertyListenerProc proc, void* refcon);

// ---- Listener collections --------------------------------------------------------

struct VYComponentPropertyListenerCollectionRecord;
using VYComponentPropertyListenersRef = VYComponentPropertyListenerCollectionRecord*;

VYStatus VYComponentPropertyListenerCollectionCreate(VYComponentPropertyListenersRef* outCollection);
void VYComponentPropertyListenerCollectionRetain(VYComponentPropertyListenersRef collection);
// The last release frees the collection and drops its queued notifications. Null passes.
void VYComponentPropertyListenerCollectionRelease(VYComponentPropertyListenersRef collection);

// kErrParam for a null collection or procedure. The same listener (class, id,
// procedure, refcon) may be added twice; it is then called twice and removed one at
// a time.
VYStatus VYComponentPropertyListenerCollectionAddListener(VYComponentPropertyListenersRef collection,
                                                          ComponentPropertyClass propClass,
                                                          ComponentPropertyID propID,
                                                          ComponentPropertyListenerProc proc, void* refcon);
VYStatus VYComponentPropertyListenerCollectionAddDeferredListener(VYComponentPropertyListenersRef collection,
                                                                  ComponentPropertyClass propClass,
                                                                  ComponentPropertyID propID,
                                                                  ComponentPropertyListenerProc proc,
                                                                  void* refcon);
// kErrParam when no such listener is in the collection. Queued notifications for it
// are dropped.
VYStatus VYComponentPropertyListenerCollectionRemoveListener(VYComponentPropertyListenersRef collection,
                                                             ComponentPropertyClass propClass,
                                                             ComponentPropertyID propID,
                                                             ComponentPropertyListenerProc proc,
                                                             void* refcon);
// Calls (or queues for) every listener of exactly that class and id, in the order
// they were added. `filterData` is accepted for callers that pass one and not used.
VYStatus VYComponentPropertyListenerCollectionNotifyListeners(VYComponentPropertyListenersRef collection,
                                                              ComponentInstance instance,
                                                              ComponentPropertyClass propClass,
                                                              ComponentPropertyID propID,
                                                              const void* filterData, UInt32 flags);
Boolean VYComponentPropertyListenerCollectionIsEmpty(VYComponentPropertyListenersRef collection);
// Non-zero `deferrable` lets deferred listeners be queued; 0 delivers to them at
// once again (queued notifications stay queued until dispatched).
VYStatus VYComponentPropertyListenerCollectionMakeDeferrable(VYComponentPropertyListenersRef collection,
                                                             UInt32 deferrable);
// Delivers the queued notifications, oldest first; those queued meanwhile wait for
// the next call.
VYStatus VYComponentPropertyListenerCollectionDispatchDeferredIfNeeded(
    VYComponentPropertyListenersRef collection);

// ---- Interface dictionaries ------------------------------------------------------
//
// What a component instance offers, for callers that browse it: a new dictionary (the caller
// releases it) holding "version" (the number 1), "Properties" and "Messages". "Properties" has
// one dictionary per record of the instance's property list (its 'pnfo'/'list' data of 20-byte
// big-endian records: class, ID, type, size, flags), followed by the records of `base`'s list
// (when given) whose class and ID the instance does not list itself: "Class", "ID" and "DataType"
// as four-character strings, "DataSize" as a number, and the Booleans "CanRead" (flag 0x8),
// "CanWrite" (0x2), "ValueMustBeReleased" (0x20), "ValueIsBKTypeRef" (0x40) and
// "NotifiesListeners" (0x100). An instance without a property list contributes nothing.
// "Messages" is an empty array (a component that answers messages fills it from its interface
// description, below). `flags` must be 0.
// kErrParam for a null output or instance or other flags, kErrMemFull when an object cannot be
// made; the output is null on failure.
VYStatus CopyComponentInterfaceDictionary(BKDictionaryRef* outDictionary, ComponentInstance self,
                                          ComponentInstance base, UInt32 flags);

// An interface description: an XML property list whose root dictionary holds "ObjectMetaData",
// a dictionary of "version" and the arrays "Properties" and (optionally) "Messages", each of
// dictionaries. The result is a new mutable dictionary of the same shape as the one above (the
// caller releases it): "ObjectMetaData"'s entries, with an empty "Messages" array when the
// description has none. kErrParam for a null output, text that is not such a property list
// (the property-list reader's bounds apply), or a "Properties" or "Messages" that is not an
// array of dictionaries; kErrMemFull when an object cannot be made; the output is null on failure.
VYStatus CreateComponentInterfaceDictionaryFromXMLData(const void* xml, UInt32 size, BKDictionaryRef* outDictionary);
