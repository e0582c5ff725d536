// The MP3 importer's validation: whether a data reference, file or handle holds an MP3
// stream. Leading ID3v2 tags are passed over; an MPEG program stream or MPEG video is not
// MP3; the first 12288 bytes after the tags must scan as layer III frames.
#pragma once

#include "audio/mp3/mp3_import_globals.h"
#include "host/core/types.h"
#include "host/files/file_manager.h"

inline constexpr SInt32 kMp3ValidateScanSize = 12288;
inline constexpr UInt8 kMp3ValidateValid = 128;

// *valid: 128 for an MP3 stream, else 0. The importer's offset and limit bound the data.
// Errors of the data handler are returned (with *valid 0).
VYStatus __mp3ImportValidateDataRef(MovieImportGlobalsRecord* globals, Handle dataRef, OSType dataRefType,
                                 UInt8* valid);
// The same for a file (through an alias reference) or a handle (a handle reference); *valid is
// 1 or 0.
VYStatus __mp3ImportValidate(MovieImportGlobalsRecord* globals, const FSSpec* file, Handle handle,
                          Boolean* valid);
