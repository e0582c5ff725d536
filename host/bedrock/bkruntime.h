// Bedrock object types defined outside the host. A client registers a class once (a name and the
// procedures that finalise, compare and hash its instances) and is given a type identifier; its
// instances are counted objects like the host's own: BKRetain, BKRelease, BKEqual, BKHash and
// BKGetTypeID take them, and the last release calls the class's finalise procedure before the
// memory goes.
#pragma once

#include "host/bedrock/bkbase.h"
#include "host/bedrock/bkstring.h"

inline constexpr BKTypeID kBKNotATypeID = 0;

struct BKRuntimeClass {
    const char* className;                        // kept by pointer: a literal or other lasting text
    void (*finalize)(BKTypeRef object);           // may be null; releases what the instance holds
    Boolean (*equal)(BKTypeRef a, BKTypeRef b);   // may be null (identity); called only for one class
    BKHashCode (*hash)(BKTypeRef object);         // may be null (from the address)
    BKStringRef (*copyDescription)(BKTypeRef object);  // may be null; a new string for debugging
};

// The class's identifier, or kBKNotATypeID for a null class, a class without a name, or when the
// process's room for classes (a few hundred) is used up. Registering is thread safe; a class is
// registered once per process and lives until the process ends.
BKTypeID BKRuntimeRegisterClass(const BKRuntimeClass* cls);
// The class record given for a registered identifier, else null.
const BKRuntimeClass* BKRuntimeGetClass(BKTypeID typeID);

// A new instance of a registered class with extraBytes of zeroed storage (aligned for any type) and one
// reference; null for an identifier that is not a registered class or a negative size.
BKTypeRef BKRuntimeCreateInstance(BKAllocatorRef alloc, BKTypeID typeID, BKIndex extraBytes);
// The instance's storage, or null when the object is not an instance of a registered class.
void* BKRuntimeGetInstanceStorage(BKTypeRef object);

// The class's description of the object; for an object without one (or of the host's own kinds), its
// type identifier and address. Null for null.
BKStringRef BKCopyDescription(BKTypeRef object);

// A string that lives as long as the process and that BKRetain and BKRelease leave alone: for keys
// and other constants made once. Null when the text is not valid UTF-8.
BKStringRef BKStringMakeConstant(const char* cString);
