// Internet configuration: the mapping between file types, file-name extensions and MIME
// types, from a built-in table; and configuration sessions over preferences kept per signature.
#pragma once

#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/core/types.h"

struct ICInstanceRecord;
using ICInstance = ICInstanceRecord*;

inline constexpr VYStatus kErrICNoMapping = kErrFeatureUnsupported;  // no entry for the type or the name

// One mapping entry.
struct ICMapEntry {
    OSType fileType;
    OSType fileCreator;  // 0 when any creator will do
    UInt32 flags;        // kVYFileMapBinary and the like
    Str255 extension;    // with its '.'
    Str255 MIMEType;
    Str255 entryName;  // for people
};

inline constexpr UInt32 kVYFileMapBinary = 0x0001;

VYStatus ICStart(ICInstance* inst, OSType signature);
VYStatus ICStop(ICInstance inst);
// The entry for a file: by the extension of its name (any case) when the table knows it,
// else by its file type (and creator, when an entry names one). The name may be null.
VYStatus ICMapTypeCreator(ICInstance inst, OSType fType, OSType fCreator, ConstStringPtr filename,
                       ICMapEntry* entry);
// The entry for a name's extension alone.
VYStatus ICMapFilename(ICInstance inst, ConstStringPtr filename, ICMapEntry* entry);

// The table's entries in order, from 1 (several extensions of one type are entries of their own):
// kErrICNoMapping past the last, kErrParam for a null entry.
VYStatus VYGetIndMapEntry(SInt32 index, ICMapEntry* entry);

// What the table says of a MIME type (compared without regard to case), by selector. With
// kMIMEInfoIsMovieType, *info (a Boolean, *infoSize at least 1) says whether the type is a movie
// file that the movie toolbox opens without an importer. kErrICNoMapping for a type the table does
// not hold or a selector it does not answer.
inline constexpr OSType kMIMEInfoIsMovieType = FourCC("moov");
VYStatus VYGetMIMETypeInfo(const char* mimeType, OSType infoSelector, void* info, SInt32* infoSize);

// ---- Configuration sessions ----------------------------------------------------------
//
// Preferences are kept by the signature given to ICStart and the key, as user defaults of the host
// (host/settings/settings.h) named "IC:SIGN:KEY" whose text is the value's bytes in hexadecimal, so
// a host's --default and tests can set and read them. ICBegin opens a session with a permission
// (kICReadOnlyPerm or kICReadWritePerm); ICGetPref and ICSetPref need one (kErrParam without),
// ICSetPref a read-write one (kErrPermission). kErrICPrefNotFound for a preference not stored.
inline constexpr UInt8 kICReadOnlyPerm = 1;
inline constexpr UInt8 kICReadWritePerm = 2;
inline constexpr SInt32 kICAttrNoChange = -1;   // ICSetPref: leave the attributes as they are
inline constexpr VYStatus kErrICPrefNotFound = kErrICNoMapping;  // no preference stored under the key
inline constexpr VYStatus kErrICTruncated = -670;  // a buffer too small (or none) for the value

VYStatus ICBegin(ICInstance inst, UInt8 perm);
// Without a buffer: *size becomes the value's size and the status is kErrICTruncated when the
// preference exists. With a buffer of *size bytes: the value, or what fits and kErrICTruncated;
// *size becomes the value's full size. *attr (may be null) receives 0.
VYStatus ICGetPref(ICInstance inst, ConstStringPtr key, SInt32* attr, void* buffer, SInt32* size);
VYStatus ICSetPref(ICInstance inst, ConstStringPtr key, SInt32 attr, const void* buffer, SInt32 size);
VYStatus ICEnd(ICInstance inst);
