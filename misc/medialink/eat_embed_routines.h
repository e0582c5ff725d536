// The media-link importer's instance record and routines (eat_embed.cpp holds the table).
#pragma once

#include <string>

#include "host/atoms/atom_container.h"
#include "host/components/components.h"
#include "host/core/types.h"
#include "host/files/file_manager.h"
#include "host/movies/movies.h"

namespace misc {

struct EatEmbedGlobals {
    ComponentInstance self = nullptr;
    Handle linkRef = nullptr;  // copy of the link file's reference, disposed in Close
    OSType linkRefType = 0;
    UserData gathered = nullptr;  // the element's settings, disposed in Close
    Handle movieURL = nullptr;    // 'url ' reference of the movie, disposed in Close
    Movie newMovie = nullptr;     // made by the import, the host's afterwards
    UInt8 busy = 0;
    UInt8 noLoop = 0;
    UInt8 cacheAllowed = 0;
    // Gathered while the element is read: the `src` as written (judged against the link's
    // folder), the last `type` and `cache` values.
    std::string srcText;
    bool embedSeen = false;
    bool typeSeen = false;
    std::string typeValue;
    bool cacheSeen = false;
    SInt32 cacheValue = 0;
};

VYStatus EatEmbedOpen(EatEmbedGlobals*, ComponentInstance self);
VYStatus EatEmbedClose(EatEmbedGlobals* g, ComponentInstance self);
VYStatus EatEmbedVersion(EatEmbedGlobals*);
VYStatus EatEmbedHandle(EatEmbedGlobals* g, Handle dataH, Movie movie, Track targetTrack, Track* usedTrack,
                        TimeValue atTime, TimeValue* addedDuration, SInt32 inFlags, SInt32* outFlags);
VYStatus EatEmbedFile(EatEmbedGlobals* g, const FSSpec* file, Movie movie, Track targetTrack, Track* usedTrack,
                      TimeValue atTime, TimeValue* addedDuration, SInt32 inFlags, SInt32* outFlags);
VYStatus EatEmbedDataRef(EatEmbedGlobals* g, Handle dataRef, OSType dataRefType, Movie movie, Track targetTrack,
                         Track* usedTrack, TimeValue atTime, TimeValue* addedDuration, SInt32 inFlags,
                         SInt32* outFlags);
VYStatus EatEmbedGetMIMETypeList(EatEmbedGlobals* g, VYAtomContainer* list);
VYStatus EatEmbedIdle(EatEmbedGlobals* g, SInt32 inFlags, SInt32* outFlags);
VYStatus EatEmbedGetLoadState(EatEmbedGlobals* g, SInt32* loadState);

// The start-element handler of the parse (the instance is the reference constant).
VYStatus startElementEmbedCallback(const char* name, const char** atts, void* refCon);

}  // namespace misc
