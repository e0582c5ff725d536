// The host's registry of applications by creator code, as a launcher knows them. This host installs
// no applications of its own: the registry answers only for those a caller has registered (a host
// that ships one, or a test).
#pragma once

#include "host/core/types.h"
#include "host/files/file_manager.h"

// What the registry tells of an item.
struct LSItemInfoRecord {
    UInt32 flags;  // kLSItemInfo... bits
    OSType filetype;
    OSType creator;
};
inline constexpr UInt32 kLSItemInfoIsPackage = 0x00000002;      // stored as a bundle directory
inline constexpr UInt32 kLSItemInfoIsApplication = 0x00000004;  // a registered application
inline constexpr UInt32 kLSRequestAllInfo = 0xFFFFFFFF;
inline constexpr UInt32 kLSRolesAll = 0xFFFFFFFF;

// The registered application with this creator code; the type, extension and roles narrow nothing
// here, as applications are registered by creator alone. kErrFileNotFound when none is.
VYStatus LSGetApplicationForInfo(OSType type, OSType creator, const char* extension, UInt32 roles, FSRef* outAppRef);
// The item's flags (a folder is a package; a registered application is an application), its type
// and creator; kErrParam for no item, the file system's status for one that does not exist.
VYStatus LSCopyItemInfoForRef(const FSRef* ref, UInt32 whichInfo, LSItemInfoRecord* out);

// Registers the application at ref under its creator code (a later registration replaces an
// earlier one); null forgets the creator's application.
VYStatus VYRegisterApplication(OSType creator, const FSRef* ref);
