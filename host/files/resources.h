// The resource manager: typed, numbered blocks of data kept in resource files.
//
// A resource file is a file of its own in this format (every multi-byte field
// big-endian); there are no resource forks, so FSpOpenResFile on a file that is not a
// resource file fails (kErrEOF for an empty file, kErrMapRead otherwise) and never turns
// a data file into a resource file.
//
//   Header, 24 bytes:
//     0   4  'VYrf'
//     4   2  version, 1
//     6   2  file attributes
//     8   4  offset of the data area (24)
//     12  4  length of the data area
//     16  4  offset of the map
//     20  4  length of the map
//   Data area: per resource, a 4-byte length and that many bytes.
//   Map:
//     0   4  number of resources N
//     4   16 per resource: type (4), ID (signed 16), attributes (1), zero (1), offset of
//            its length word from the start of the data area (4), offset of its name in
//            the name list (4; 0xFFFFFFFF for none)
//     4 + 16N  name list: length-prefixed names
//
// Reading checks every offset, length and count against the file before using it; a
// file whose header, map or data do not fit, or that holds one type and ID twice, is
// refused with kErrMapRead. Writes (UpdateResFile, CloseResFile of a changed file) build
// the whole new file under a temporary name in the same folder and rename it into place,
// so a failure part-way leaves the old file intact.
//
// Semantics kept from the toolbox: files form a chain in opening order; the current file
// (UseResFile) is searched first by GetResource, which then goes on to the files opened
// before it; Get1* look only at the current file. Resources are loaded whole when got,
// and the same handle is returned while it stays loaded. Closing a file disposes the
// handles of its resources that were not detached. Every call sets ResError for the
// calling thread. All calls are safe to make from several threads (one lock).
#pragma once

#include "host/core/types.h"
#include "host/files/file_manager.h"

inline constexpr SInt8 fsCurPerm = 0;
inline constexpr SInt8 fsRdPerm = 1;
inline constexpr SInt8 fsWrPerm = 2;
inline constexpr SInt8 fsRdWrPerm = 3;

inline constexpr SInt16 kResFileNotOpened = -1;

VYStatus ResError();

// Files.
// Creates an empty resource file; kErrDuplicateName when a non-empty file exists there.
void FSpCreateResFile(const FSSpec* spec, OSType creator, OSType fileType, SInt16 scriptTag);
SInt16 FSpOpenResFile(const FSSpec* spec, SInt8 permission);  // kResFileNotOpened on failure
SInt16 FSOpenResFile(const FSRef* ref, SInt8 permission);
void CloseResFile(SInt16 refNum);
void UpdateResFile(SInt16 refNum);
SInt16 CurResFile();  // 0 when no file is open
void UseResFile(SInt16 refNum);

// Getting resources.
Handle GetResource(OSType type, SInt16 id);
Handle Get1Resource(OSType type, SInt16 id);
Handle Get1IndResource(OSType type, SInt16 index);  // index from 1
SInt16 Count1Resources(OSType type);
// Over the whole chain in search order (the current file, then those opened before it): every resource
// of the type counts, one that another file's of the same ID shadows included.
Handle GetIndResource(OSType type, SInt16 index);  // index from 1
SInt16 CountResources(OSType type);
void LoadResource(Handle resource);
void ReleaseResource(Handle resource);
void DetachResource(Handle resource);
SInt16 HomeResFile(Handle resource);  // kResFileNotOpened for a handle that is no resource

// Changing resources (the current file must be open for writing, else kErrWritePermission).
void AddResource(Handle data, OSType type, SInt16 id, ConstStringPtr name);
void RemoveResource(Handle resource);
void ChangedResource(Handle resource);
void WriteResource(Handle resource);
void GetResInfo(Handle resource, SInt16* id, OSType* type, StringPtr name);
void SetResInfo(Handle resource, SInt16 id, ConstStringPtr name);  // null name keeps the name

// A resource file that lives in memory: read only, in the chain and current once opened, like a
// file opened with fsRdPerm, gone at CloseResFile. Components' own resources are opened this way
// (OpenComponentResFile). The bytes are copied. kResFileNotOpened with ResError kErrParam for a
// null list with a count, or one type and ID given twice.
struct VYMemoryResource {
    OSType type;
    SInt16 id;
    const void* bytes;
    size_t size;
};
SInt16 VYOpenMemoryResFile(const VYMemoryResource* resources, size_t count);

// The host framework's shared resource file (its shared strings and dialog parts), which components
// put in the chain around their use of resources. Each start opens the file's use (the first opens it)
// and makes it current; each stop ends one use (the last closes it). The caller keeps the file it was
// using and makes it current again. A failure gives kResFileNotOpened with the status in *err.
SInt16 VYStartUsingSharedResourceFile(VYStatus* err = nullptr);
// Its 'STR#' lists: the words of the sound capture settings' summary.
inline constexpr SInt16 kVYCaptureSummaryStringsID = -19093;
void VYStopUsingSharedResourceFile(SInt16 refNum);

// The lookup the resource data handler relies on: a copy of one resource's bytes from a
// resource file, without disturbing the chain or the current file.
VYStatus RMOpenResourceFile(const FSSpec* spec, SInt16* refNum);
VYStatus RMGetResource(SInt16 refNum, OSType type, SInt16 id, Size* size,
                    Handle* bytes);  // bytes: a new handle
VYStatus RMCloseResourceFile(SInt16 refNum);
