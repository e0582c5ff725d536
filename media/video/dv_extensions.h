// Field, colour, pixel-aspect and clean-aperture extensions for DV and DVCPRO HD image
// descriptions that lack them. DV values come from the first frame that uses the description
// (its DIF header and the video source and source control packs); DVCPRO HD values are the
// ones the host's image description properties compute from the codec type and size.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/core/types.h"
#include "host/movies/movies.h"

// Every sample description of the track's media of a DV or DVCPRO HD codec type that lacks its
// extensions gets them and is stored back; the movie then runs one task. 0, or the first failure.
VYStatus UpdateImageDescriptionsIfNecessary(Track track);

// What a DV frame says about itself (the packs' defaults when they are absent).
struct DVFrameFacts {
    bool dvcpro = false;      // the four area IDs of the first DIF block are all 1
    bool pal = false;         // 625/50 (50-field flag of the source pack, else the DIF header's)
    bool fifty = false;       // 50 Mb/s (source pack signal type 4)
    bool wide = false;        // 16:9 display (source control pack)
    bool interlaced = true;   // source control pack
    bool sourcePack = false;  // the video source pack was found
    bool controlPack = false;
};

// Reads the facts of a frame of `size` bytes; nothing past its end is read. kErrCodecBadData
// when the frame is too short for its DIF header.
VYStatus ReadDVFrameFacts(const uint8_t* frame, size_t size, DVFrameFacts* facts);

// The codec type a DV frame's facts call for.
OSType DVCodecTypeForFacts(const DVFrameFacts& facts);

// The add procedures: the DV one from a frame (data null: none), the DVCPRO HD one from the host.
VYStatus DVAddImageDescriptionExtensions(Handle sampleData, Handle description);
VYStatus DVCPROHDAddImageDescriptionExtensions(Handle description);
