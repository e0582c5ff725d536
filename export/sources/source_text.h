// The procedures of a text source: one text track of a movie, its samples handed out unchanged with
// their text descriptions and display durations, and its size, layer, matrix and language.
//
// Values: 'swid', 'shgt' 16.16; 'tlyr' and 'tlng' SInt16; 'tmtx' the host's MatrixRecord (native).
#pragma once

#include "export/sources/source_movie.h"

VYStatus textGetProperty(void* record, SInt32 trackID, OSType propertyType, void* value);
// 'tlyr', 'tmtx' and 'tlng'; anything else goes to the record's default procedure with `caller`.
VYStatus getDefaultTextProperty(SMGetDataRef* record, SourcePropertyProc caller, OSType propertyType, void* value);
// The text sample at the request's time (record's scale). -2160 before the track's first text: the
// requested time is moved to it and the actual time is the track's offset in movie time; -39 at or
// after the end of the range.
VYStatus textGetData(void* record, SourceDataRequest* request);
