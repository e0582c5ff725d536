// URLs of a SMIL presentation: the directory of the document that relative media and link URLs
// are taken against, telling absolute from relative, a media URL as a data reference the movie
// media handler opens, and the link texts the framework's link handling reads (the URL in angle
// brackets, then the target frame). Every result is a new handle the caller disposes; URL texts
// in handles end with a zero byte.
#pragma once

#include "host/core/types.h"

namespace smil {

// The document's base URL: a 'url ' reference's own text, else the URL its data handler gives
// for the reference (empty when it gives none), cut after its last "/" unless it ends with one.
// The data handler's status when none can be opened.
VYStatus CreateBaseURLFromBaseDataRef(Handle dataRef, OSType dataRefType, Handle* outURL);
// 1 when the text has a ":" that is not its first character and every character before it is a
// digit, ".", "+", "-" or of code 90 or above (so upper-case schemes count as relative).
Boolean isAbsoluteURL(const char* text);
// The data reference of a media URL: an absolute URL as a 'url ' reference to its text; a
// relative one resolved against the base URL by the URL data handler, an alias ('alis') when it
// names a file, else the resolved URL; the URL text as 'url ' when a step fails. Fails only for
// memory.
VYStatus CreateDataRefFromURL(const char* url, Handle baseURL, OSType baseType, Handle* outDataRef,
                              OSType* outDataRefType);
// The link URL: a relative href not beginning with "#" appended to the base URL, else a copy.
VYStatus ExpandURLIfRelative(const char* url, Handle baseURL, Handle* outURL);
// The link text in place: show 0 "<url> T<myself>", 1 "<url> T<target>" ("_blank" without one),
// 2 (and any other) the URL unchanged.
VYStatus interpretShowForHREF(Handle text, UInt32 show, const char* target);

}  // namespace smil
