// The host's data-object service: classes registered once a process by a record of ten slots, instances
// as counted objects whose data the class keeps, and messages sent to an instance through its class's
// dispatch with a list of entries.
//
// An instance is created with an entry list its class's construct reads. Its data (the class's instance
// size, zeroed) lives as long as the instance; finalize runs when the last reference goes. A construction
// that fails leaves no instance: its data is freed without finalize and the creator gets the status.
// Counts are atomic: instances may be retained and released from any thread; what the data holds is the
// class's to guard.
#pragma once

#include <cstddef>

#include "host/bedrock/bkstring.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/core/types.h"

struct VYDataObjectRecord;
using VYDataObjectRef = VYDataObjectRecord*;
using VYDataObjectClassID = UInt32;  // 0: no class

// One entry of a message or a construction: what to get or set and where its value is.
struct VYDataObjectEntry {
    UInt32 propertyClass;
    UInt32 propertyID;
    UInt32 valueType;  // set by the class on an answered get and set
    UInt32 size;       // in: bytes at data; out: bytes the value needs or has
    void* data;        // null asks only for type and size
    SInt16 status;     // this entry's result
    UInt16 reserved;
};
struct VYDataObjectEntryList {
    UInt32 count;
    VYDataObjectEntry* entries;
};

// The class record's ten slots, in order. Empty slots are null. `data` is the instance's data.
struct VYDataObjectClassRecord {
    void* slot1;  // empty
    VYStatus (*construct)(VYDataObjectRef instance, void* data, const VYDataObjectEntryList* entries);
    void (*finalize)(VYDataObjectRef instance, void* data);
    VYStatus (*copy)(VYDataObjectRef source, void* sourceData, VYDataObjectRef destination, void* destinationData);
    Boolean (*equal)(VYDataObjectRef a, void* aData, VYDataObjectRef b, void* bData);
    void* slot6;  // empty
    void* slot7;  // empty
    BKStringRef (*copyDebugDescription)(VYDataObjectRef instance, void* data);  // the caller releases
    size_t instanceSize;
    VYStatus (*dispatch)(VYDataObjectRef instance, void* data, UInt32 messageClass, UInt32 messageID,
                         VYDataObjectEntryList* entries);
};

inline constexpr VYStatus kVYDataObjectClassNotFound = -2195;  // no such class, message or property
inline constexpr size_t kVYDataObjectMaxInstanceSize = 1 << 20;

// Registers a class under its code and name, once: registering the code again answers the class
// registered first (its record stays that one). kErrParam for a null record, a null construct or
// dispatch, an empty name or an instance size above kVYDataObjectMaxInstanceSize.
VYStatus VYDataObjectRegisterClass(OSType classCode, const char* name, const VYDataObjectClassRecord* record,
                                   VYDataObjectClassID* outClass);
// The class registered under a code, 0 when none.
VYDataObjectClassID VYDataObjectFindClass(OSType classCode);
// A new instance (one reference) constructed from `entries` (which may be null); *outInstance is null on
// failure. kVYDataObjectClassNotFound for an unknown class.
VYStatus VYDataObjectCreate(VYDataObjectClassID classID, const VYDataObjectEntryList* entries,
                            VYDataObjectRef* outInstance);
// A new instance of the same class whose data the class's copy fills (kErrUnimplemented without one).
VYStatus VYDataObjectCopy(VYDataObjectRef source, VYDataObjectRef* outInstance);
// Null passes through both. Releasing more often than retained ends the process.
VYDataObjectRef VYDataObjectRetain(VYDataObjectRef instance);
void VYDataObjectRelease(VYDataObjectRef instance);
UInt32 VYDataObjectGetRetainCount(VYDataObjectRef instance);
// Same instance, or same class and the class's equality says so (false without one).
Boolean VYDataObjectEqual(VYDataObjectRef a, VYDataObjectRef b);
// The class's debug description, or "<NAME 0xADDRESS>"; the caller releases.
BKStringRef VYDataObjectCopyDescription(VYDataObjectRef instance);
VYDataObjectClassID VYDataObjectGetClass(VYDataObjectRef instance);
void* VYDataObjectGetData(VYDataObjectRef instance);
// Calls the instance's class dispatch. kErrParam for a null instance.
VYStatus VYDataObjectSendMessage(VYDataObjectRef instance, UInt32 messageClass, UInt32 messageID,
                                 VYDataObjectEntryList* entries);
