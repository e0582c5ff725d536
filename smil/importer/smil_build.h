// Building a movie from a parsed presentation. Every media object that takes part becomes a
// movie-in-movie track (media type 'moov') whose one sample is an atom container naming the
// child movie's data and how it plays; anchors become red picture tracks carrying links, the
// root layout a background picture track that also clips the movie, and the head's meta data
// and the root's switches movie user data. Every track starts at time 0: the timing lives in
// the media element array ('mmdp') of the first movie track's property atoms, from which the
// movie media handler schedules the child movies.
#pragma once

#include "host/atoms/atom_container.h"
#include "host/graphics/graphics.h"
#include "host/graphics/pictures.h"
#include "host/movies/movies.h"
#include "smil/importer/smil_parser.h"
#include "smil/timing/media_element_array.h"

namespace smil {

// Atoms of the movie media sample, in the order they are written.
inline constexpr OSType kMovieMediaDataReference = FourCC("mmdr");  // ID 2: reference type, reference
inline constexpr OSType kMovieMediaDefaultDataRefID = FourCC("ddri");
inline constexpr OSType kMovieMediaSlaveTime = FourCC("slti");
inline constexpr OSType kMovieMediaSlaveAudio = FourCC("slau");
inline constexpr OSType kMovieMediaSlaveGraphicsMode = FourCC("slgr");
inline constexpr OSType kMovieMediaAutoPlay = FourCC("play");
inline constexpr OSType kMovieMediaLoop = FourCC("loop");
inline constexpr OSType kMovieMediaUseMIMEType = FourCC("mime");
inline constexpr OSType kMovieMediaTitle = FourCC("titl");
inline constexpr OSType kMovieMediaAltText = FourCC("altt");
inline constexpr OSType kMovieMediaClipBegin = FourCC("clpb");
inline constexpr OSType kMovieMediaClipDuration = FourCC("clpd");
inline constexpr OSType kMovieMediaRegionAtom = FourCC("regi");
inline constexpr OSType kMovieMediaSlaveTrackDuration = FourCC("sltr");
inline constexpr OSType kMovieMediaEnableFrameStepping = FourCC("enfs");
inline constexpr OSType kMovieMediaBackgroundColor = FourCC("bkcl");
inline constexpr OSType kMovieMediaPrerollTime = FourCC("prer");
inline constexpr OSType kMovieMediaFitRect = FourCC("rect");
inline constexpr OSType kMovieMediaFit = FourCC("fit ");
// The media property atom of a media object's track: instantiation flag, zero, bitrate.
inline constexpr OSType kMovieMediaInstantiation = FourCC("inst");
// The property of a picture track that the video media handler reads for its opacity.
inline constexpr OSType kTrackOpacityAtomType = 106;

inline constexpr SInt32 kSMILDefaultBitrate = 384000;     // when the preference cannot be read
inline constexpr SInt32 kSMILDefaultConnectionSpeed = 38400;  // a missing or odd 'cspd' atom
inline constexpr SInt16 kSMILBackgroundLayer = 0x7FFF;

// The language of a region code (the 106 entries; "en-us" beyond them).
const char* SMILLanguageForRegionCode(SInt32 regionCode);
// The available bitrate from the framework preference 'cspd' (x 10; 0x7FFFFFFF gives 0x7FFFFFF8).
SInt32 SMILAvailableBitrate();

// Builds the movie; kErrNone or the first error (tracks already added stay).
VYStatus BuildMovie(SMILFile* file, Movie movie, Handle dataRef, OSType dataRefType);

// The tracks of a container and its children; a media object's through AddMediaObjectToMovie.
VYStatus AddContainerToMovie(SMILBuildContext* context, SMILContainer* container, MediaElementArray array);
VYStatus AddMediaObjectToMovie(SMILBuildContext* context, SMILContainer* container, MediaElementArray array);
// The track of one media object, or null (the reason in *error when given).
Track NewMovieTrackFromMediaObject(SMILBuildContext* context, SMILMediaObject* object, Boolean followsParentTime,
                                   Boolean slaveAudio, Boolean autoPlay, Boolean loop, Boolean useObjectDuration,
                                   VYStatus* error = nullptr);
// The first eight atoms of a movie media sample and its 16-byte description.
VYStatus CreateBaseMovieMediaSample(VYAtomContainer* outContainer, Handle* outDescription, Handle dataRef,
                                    OSType dataRefType, UInt8 slti, UInt8 slau, UInt8 slgr, UInt8 play, UInt8 loop,
                                    UInt8 sltr);
// A track list of one entry per anchor (null where none was made), or none when a track could
// not be made (those made before are disposed). height and width may be absent.
VYStatus CreateAnchorTracks(SMILBuildContext* context, SInt32 anchorCount, const SMILAnchor* anchors, SInt32 top,
                            SInt32 left, const SInt32* height, const SInt32* width, SInt16 layer, Handle* outTracks);
// A picture of one filled rectangle of the colour (black when null) and its 86-byte 'pwrw' description.
VYStatus CreatePenwrightPicture(Handle* outDescription, PicHandle* outPicture, SInt16 height, SInt16 width,
                                const RGBColor* colour);
// A video track of one such picture lasting duration (movie time).
Track CreatePWPictTrack(Movie movie, SInt16 height, SInt16 width, const RGBColor* colour, TimeValue duration,
                        VYStatus* error = nullptr);
// A new movie of such a track.
Movie CreatePWPictMovie(SInt16 height, SInt16 width, const RGBColor* colour, TimeValue duration,
                        VYTimeScale timeScale);
// The background picture track of the root layout, on layer 0x7FFF, and the movie's clip.
Track AddBackgroundToMovie(Movie movie, const SMILHead* head, VYStatus* error = nullptr);
// The empty memory-handle reference of the importer's own tracks: no handle, no name and an
// empty 'data' atom, so the data handler keeps the samples in memory of its own.
Handle CreateHandleDataRef();
// Movie user data of the head's meta data and the root's switches.
VYStatus ProcessMetaData(SMILBuildContext* context, Movie movie);
// The MIME types the movie importers declare: zero-terminated strings ended by an empty one.
Handle BuildSupportedMIMETypeList();
// The link text of the root's next attribute (a new handle, zero-terminated).
VYStatus CreateNextText(const char* next, Handle* outText);
// A movie stored in a memory handle, and put into another as one movie track.
VYStatus MakeHandleDataRefToMovie(Movie movie, Handle* outDataRef);
VYStatus PutMovieIntoMovieAsMovieTrack(Movie parentMovie, Movie childMovie);

}  // namespace smil
