// Display state of tracks that the movie toolbox keeps for media handlers: track properties, the
// compositing and precomposite notes, track clips, modifier input maps and sound localization, the
// tracks that reference a track, the deepest device a movie draws on, image descriptions of pixel
// maps, and the user-activity report.
//
// All of it is keyed by the objects' checked tokens, so a call on a disposed track or media finds
// nothing and never touches freed memory. The calls may be made from any thread.
#pragma once

#include <cstddef>

#include "host/atoms/atom_container.h"
#include "host/core/fourcc.h"
#include "host/graphics/graphics.h"
#include "host/movies/movies.h"

// Track properties: a value of any size under a class and an ID, e.g. ('visu', 'nspc'): the track
// has nothing to show. Get copies at most *size bytes and sets *size to the stored size;
// kErrAtomNotFound when absent.
inline constexpr OSType kTrackPropertyClassVisual = FourCC("visu");
inline constexpr OSType kTrackPropertyNonSpatial = FourCC("nspc");
VYStatus VYSetTrackProperty(Track track, OSType propClass, OSType propID, UInt32 size, const void* value);
VYStatus VYGetTrackProperty(Track track, OSType propClass, OSType propID, UInt32* size, void* value);
// 'trak'/'suff' (1 byte), made when read and never set: 1 when the track's samples are its picture
// as they stand: video media, drawn with no clip of its own or of its movie.
inline constexpr OSType kTrackPropertyClassTrack = FourCC("trak");
inline constexpr OSType kTrackPropertySamplesSuffice = FourCC("suff");

// A media handler reports that the way its track composites (opacity, matrix, clip) changed. The
// count of reports, for the compositor (and tests).
// A report whose media matrix (MediaGetMediaMatrix: what a modifier track gave the handler) changed
// gives the handler its new drawing matrix, the media's then the track's then the movie's.
void TrackCompositingChanged(Track track);
UInt32 VYGetTrackCompositingSeed(Track track);
void VYTrackMediaMatrixMayHaveChanged(Track track);

// Precomposite flags of a track (bit 0: the track feeds other tracks and is drawn before them).
void VYSetTrackPrecompositeFlags(Track track, UInt32 flags, UInt32 mask);
UInt32 VYGetTrackPrecompositeFlags(Track track);

// The property atom container of a media, as its handler keeps it: a copy the caller disposes
// (null and kErrNone when the handler keeps none). kErrCantFindHandler without a handler.
VYStatus GetMediaPropertyAtom(Media media, VYAtomContainer* propertyAtom);
// Replaces the media's property atom container through its handler with a copy of propertyAtom
// (null removes it); the handler keeps it with the media, writes it with the movie and rereads its
// own settings from it. kErrCantFindHandler without a handler.
VYStatus SetMediaPropertyAtom(Media media, VYAtomContainer propertyAtom);

// The aperture-mode dimensions of a track: the encoded, production-aperture and clean-aperture
// sizes the image description's properties give ('idsc' 'endi', 'prdi', 'cadi') become the
// track's properties ('visu', same IDs). A null description: the track media's first one. A
// property the description cannot give is left as it was.
VYStatus SetTrackApertureModeDimensionsUsingSampleDescription(Track track, Handle description);

// The track's clip region: a copy the caller disposes, or null when the track has none.
RgnHandle GetTrackClipRgn(Track track);
void SetTrackClipRgn(Track track, RgnHandle clip);  // copied; null removes it

// The input map of a media (an atom container naming its modifier inputs): a copy the caller
// disposes (null and kErrNone when there is none).
VYStatus GetMediaInputMap(Media media, VYAtomContainer* inputMap);
// Copied; null removes it. The media's handler, when it has one, is given the new map
// (MediaTrackInputMapChanged) in a container the host keeps until the next one replaces it.
VYStatus SetMediaInputMap(Media media, VYAtomContainer inputMap);
// Gives the media's handler its input map as above: the movie toolbox calls it once the handlers of
// a movie read from a file are complete.
VYStatus VYGiveMediaInputMap(Media media);
// What the host keeps for a media (its input map and the container its handler was given) goes:
// the movie toolbox calls it once the media's handler is closed.
void VYForgetMediaDisplay(Media media);
// What the host keeps for a track's display (its properties, clip, seeds and sound localization) goes:
// the movie toolbox calls it when the track is disposed.
void VYForgetTrackDisplay(Track track);
// Tracks and media with display state kept (for tests: what a disposal leaves behind).
size_t VYTrackDisplayStateCount();

// The track's sound localization settings: a copy the caller disposes (null when none).
VYStatus GetTrackSoundLocalizationSettings(Track track, Handle* settings);
VYStatus SetTrackSoundLocalizationSettings(Track track, Handle settings);

// The index-th (1-based) reference of type refType that another track of the movie makes to this
// track: the referencing track and the index of the reference in that track's list of that type,
// which is the input index of a modifier reference. kErrParam when there is none.
VYStatus GetTrackIndReferenced(Track track, OSType refType, SInt32 index, Track* referencing,
                            SInt32* referenceIndex);

// The deepest pixel depth the movie draws the track at, and the device that has it. This host draws
// on its one main device.
SInt16 GetMovieMaxBitDepth(Movie movie, Track track, GDHandle* deepestDevice);

// A stored (big-endian, 86-byte) 'raw ' image description of a pixel map's pixels: width and height
// of its bounds, its depth, 72 dpi, data size rowBytes x rows. A new handle the caller disposes.
VYStatus MakeImageDescriptionForPixMap(PixMapHandle pixMap, Handle* description);

// The system is told that the user is active (so it does not idle-sleep). The host keeps a count.
void UpdateSystemActivity(UInt8 activity);
UInt32 VYGetSystemActivityCount();
