// The MPEG-4 systems tracks: before a movie of the systems brands ('mp42', 'avc1') is put into
// MPEG-4 form, a one-sample scene description track ('sdsm') and a one-sample object descriptor
// track ('odsm') are added to it, pointing at its first enabled video and sound tracks; the
// translator later names both in the 'iods' box.
#pragma once

#include "host/core/status.h"
#include "host/core/types.h"
#include "host/movies/movies.h"

inline constexpr OSType kMP4SceneDescriptionMediaType = 0x7364736D;   // 'sdsm'
inline constexpr OSType kMP4ObjectDescriptorMediaType = 0x6F64736D;   // 'odsm'
inline constexpr UInt32 kMP4SceneDescriptionEntrySize = 56;
inline constexpr UInt32 kMP4ObjectDescriptorEntrySize = 51;

// Adds the tracks the movie lacks (an enabled 'sdsm' or 'odsm' track already there is kept) for
// the brands 'mp42' and 'avc1'; any other brand leaves the movie alone and gives kErrNone.
// kErrParam when the movie has neither an enabled video nor an enabled sound track (nothing is
// added then); the host's statuses as they are (tracks made before a failure stay).
VYStatus SpitMP4_AddSystemsTracks(Movie movie, OSType brand);

// The 'mp4s' sample descriptions, in new cleared handles: 56 bytes with the scene description ES
// descriptor, 51 with the object descriptor one.
VYStatus SpitMP4_MakeSystemsDescription(OSType mediaType, Handle* description);
