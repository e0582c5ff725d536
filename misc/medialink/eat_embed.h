// The media-link importer ('eat ' 'vylk'): a small XML file whose first `embed` element names a
// movie by URL (`src`) and how it is to be presented. The import opens that movie as a new movie
// (NewMovieFromProperties) and copies the element's settings onto it as user data, volume and
// private information; the movie passed in is only asked for its visual context. The `src` is
// followed only where the link file may lead: a relative reference into the link's folder or
// below, another file only when movies follow data references, never one whose ".." climbs out
// of the folder nor a reference of another kind than a file (-2010, as for a missing `src`).
#pragma once

#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/core/types.h"
#include "host/movies/movies.h"

namespace misc {

inline constexpr UInt32 kVYMediaLinkImporterVersion = 0x00010009;
inline constexpr OSType kVYMediaLinkSubType = FourCC("vylk");
inline constexpr SInt16 kVYMediaLinkImportMIMEResourceID = -18471;
inline constexpr char kVYMediaLinkMIMEType[] = "application/x-vistrel-media-link";

// What an import left in the instance (for the host and tests): the movie it made (owned by the
// caller once the import succeeded), the movie URL reference ('url ': the resolved `src`, its
// terminating zero, then the 'mime' and 'cach' extensions), the settings gathered from the
// element and the three flags. Null pointers for an instance of another component.
struct EatEmbedState {
    Movie newMovie = nullptr;
    Handle movieURL = nullptr;
    UserData gathered = nullptr;
    UInt8 busy = 0;
    UInt8 noLoop = 0;
    UInt8 cacheAllowed = 0;
};
EatEmbedState EatEmbedGetState(ComponentInstance importer);

}  // namespace misc

extern const ComponentRegistration kMediaLinkImporterRegistration;
VYStatus EatEmbedComponentDispatch(ComponentParameters* params, void* storage);
