// Data-reference and file operations shared by the file data handlers. Each works on
// the alias record a handler keeps for its file; the handler's lock, its open files and
// the rest of its state stay with the caller. Every routine returns a host status.
#pragma once

#include <string>

#include "host/bedrock/bkstring.h"
#include "host/components/components.h"
#include "host/core/types.h"
#include "host/files/aliases.h"
#include "host/files/file_manager.h"

// A copy of a reference (or any handle's block); null for a null handle or when memory is short.
Handle FileDataRefCopy(Handle h);
// The alias a handler of `dataRefType` keeps for a reference given to it: a copy of an
// alias, or the alias a file URL names. kErrParam for a missing or empty reference.
VYStatus FileDataRefToAlias(OSType dataRefType, Handle dataRef, AliasHandle* alias);
// A file URL (UTF-8 text in a handle) as an alias; a URL that names no existing file
// still gives an alias of its folder and name when the folder exists.
VYStatus FileDataRefURLToAlias(Handle url, AliasHandle* alias);
// The kept alias as a reference of `type` ('alis' or 'url '); kErrParam for others.
VYStatus FileDataRefAsType(AliasHandle alias, OSType type, Handle* dataRef);
// What a handler of `dataRefType` can do with a reference (read and write, or nothing).
VYStatus FileDataRefCanUse(OSType dataRefType, Handle dataRef, SInt32* flags);

// Resolving the other side of a comparison costs a catalog walk; a handler may keep the
// last one it resolved. The memo owns its handles (FileDataRefCompareMemoClear frees them).
struct FileDataRefCompareMemo {
    Handle given;     // the other reference as it was given
    Handle resolved;  // the same after resolution (an alias may be updated by it)
    FSRef ref;
};
void FileDataRefCompareMemoClear(FileDataRefCompareMemo* memo);
// True exactly when both references name the same file; a missing or unresolvable
// reference compares unequal. A 'url ' handler's other reference is a URL. The memo may
// be null. Always 0 unless `equal` is null.
VYStatus FileDataRefCompare(OSType dataRefType, AliasHandle mine, Handle other, Boolean* equal,
                         FileDataRefCompareMemo* memo);

// The reference DataHSetDataRefWithAnchor sets: `dataRef` of `type` taken relative to the
// anchor (both in the handler's own reference form). Gives null in *setTo when either
// handle is missing or empty, meaning "clear the reference".
VYStatus FileDataRefResolveWithAnchor(OSType dataRefType, Handle anchor, OSType type, Handle dataRef,
                                   Handle* setTo);
// DataHSetDataRefWithAnchor for a handler: the resolved reference set through its own
// DataHSetDataRef (so whatever that keeps or closes happens as for any other).
VYStatus FileDataRefSetWithAnchor(ComponentInstance self, OSType dataRefType, Handle anchor,
                                         OSType type, Handle dataRef);

// Creates the file the alias names (type 'MooV', the given creator). The caller deletes
// the current file first when asked to.
VYStatus FileDataRefCreateFile(AliasHandle alias, OSType creator);
// Deletes the file the alias names.
VYStatus FileDataRefDeleteFile(AliasHandle alias);
// Renames the file to the name another reference carries, in the same folder, and
// gives the alias of the renamed file.
VYStatus FileDataRefRename(AliasHandle alias, Handle newDataRef, AliasHandle* renamed);
// Swaps the contents of the two files.
VYStatus FileDataRefExchange(AliasHandle alias, Handle other);
// Records of every volume: signed 16-bit reference and 32-bit flags 9, big-endian.
VYStatus FileDataRefVolumeList(Handle* list);

// The name of the alias's target: as UTF-8, as a length-prefixed string (one length byte;
// kErrAliasNotResolved for a name of 256 bytes or more) and as a string object.
VYStatus FileDataRefTargetName(AliasHandle alias, std::string* name);
VYStatus FileDataRefTargetPascalName(AliasHandle alias, StringPtr out);
VYStatus FileDataRefTargetNameBKString(AliasHandle alias, BKStringRef* out);
// File type and creator from the catalog; setting changes the type only.
VYStatus FileDataRefGetFileType(const FSRef* file, OSType* type, OSType* creator);
VYStatus FileDataRefSetFileType(const FSRef* file, OSType type);
// The MIME type the Internet settings map the file's name, type and creator to.
// `file` may be null when the file cannot be found (the name still counts).
VYStatus FileDataRefMIMEType(AliasHandle alias, const FSRef* file, StringPtr mimeType);

// What a file handler offers for temporary references: temporary, need not exist,
// create file, open for writing.
constexpr SInt32 kFileDataRefTemporaryCapabilities = 15;
// Makes a temporary file with a fresh name and gives its alias: beside the current
// target with flag 1 (`current` then required), else in the temporary folder. The name
// is taken with an exclusive create, so the file exists when this returns.
VYStatus FileDataRefMakeTemporary(AliasHandle current, SInt32 flags, AliasHandle* made);

// The 'volf' property of a file handler: the volume's capability flags for the alias's
// file (or its folder when the file does not exist yet). *written is false when the volume
// is locked and no value is given. With `checkClusterFileSystem` a file on a cluster file
// system ("acfs") adds 0x40, and the status is that of making the file's path (the value
// is given either way).
VYStatus FileDataRefVolumeFlags(AliasHandle alias, bool checkClusterFileSystem, SInt32* flags, bool* written);
