// Internet configuration: the mapping between file types, file-name extensions and MIME
// types, from a built-in table (there are no user preferences to read here).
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

// What the table says of a MIME type (compared without regard to case), by selector. With
// kMIMEInfoIsMovieType, *info (a Boolean, *infoSize at least 1) says whether the type is a movie
// file that the movie toolbox opens without an importer. kErrICNoMapping for a type the table does
// not hold or a selector it does not answer.
inline constexpr OSType kMIMEInfoIsMovieType = FourCC("moov");
VYStatus VYGetMIMETypeInfo(const char* mimeType, OSType infoSelector, void* info, SInt32* infoSize);
