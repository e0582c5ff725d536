// What a source really is and which procedures produce its data: the text track (or the chapter
// text track), one video track or the whole movie rendered through a visual context or an offscreen
// world, with the tracks to hide while frames are rendered; and the chapter tracks found through
// track references.
#pragma once

#include "export/sources/source_movie.h"

// Request flags of SMGetDataRefGetProcedures.
inline constexpr UInt32 kSourceKeepGeometry = 0x1;           // video: no matrix test, test context unsized
inline constexpr UInt32 kSourceNoSingleTrackShortcut = 0x2;  // video: never take the 'vsuf' track
inline constexpr UInt32 kSourceHideText = 0x4;               // video: enabled text tracks off while rendering
inline constexpr UInt32 kSourceOffscreenOnly = 0x8;          // video: never through a visual context
inline constexpr UInt32 kSourceClassicSound = 0x10;          // sound: the 'snd ' resource path
inline constexpr UInt32 kSourceSound16Bit = 0x20;            // sound: 16 bits, two channels at most
inline constexpr UInt32 kSourceSoundStereo = 0x40;           // sound: 16 bits, always two channels
inline constexpr UInt32 kSourceHideCaptions = 0x80;          // video: enabled 'clcp' tracks off
inline constexpr UInt32 kSourceHideSubtitles = 0x100;        // video: enabled 'sbtl' tracks off
inline constexpr UInt32 kSourceChapterText = 0x200;          // text: the chapter text track
inline constexpr UInt32 kSourceChapterImages = 0x400;        // video: the chapter-image track alone
inline constexpr UInt32 kSourceHideChapterImages = 0x800;    // video: every chapter-image track off

// Fills the record's source movie, track, media, track list, single-track, keep-geometry, chapter
// text and description map, and the two procedures. `needsDuplicate` is set for a video track
// source only. The movie's tracks are enabled as they were on every return. kErrParam: no movie, a
// track type other than 'vide', 'soun' and 'text', or 0x400 with 0x800; kErrInvalidTrack: no track
// can serve (for sound: no enabled sound track, or sound the chosen path cannot export). A sound
// source without a named track whose movie has one enabled sound track gets that track as its
// source track (the sound is still the whole movie's: single sound track stays off).
VYStatus SMGetDataRefGetProcedures(SMGetDataRef* record, UInt32 flags, SourcePropertyProc* propertyProc,
                                   SourceDataProc* dataProc, UInt8* needsDuplicate);
// Whether the sound can be exported: on the classic path, as the classic sound-resource exporter
// validates it (false without one); otherwise when the movie lasts and its sound summary
// ('audi'/'sasd') has channels. The track plays no part there.
Boolean validateSourceSoundTrack(Movie movie, Track track, UInt8 classicPath);

// The first track referenced (by `referenceType`) from an owner track (every track when
// `ownerType` is 0, else the tracks of that media type found with `ownerFlags` as
// GetMovieIndTrackType takes them) that matches `targetType` (0: any; match mode 1: media type,
// 2: media characteristic); with `mustBeDisabled`, enabled referenced tracks are passed over.
Track FindReferencedTrack(Movie movie, OSType ownerType, SInt32 ownerFlags, OSType targetType, SInt32 matchMode,
                          OSType referenceType, UInt8 mustBeDisabled);
// Every such track in walk order (a track referenced by several owners listed as often), as 4-byte
// track-list entries in a new handle, none when nothing matched.
VYStatus CreateReferenceTrackList(Movie movie, OSType ownerType, SInt32 ownerFlags, OSType targetType,
                                  SInt32 matchMode, OSType referenceType, UInt8 mustBeDisabled, Handle* list);
Boolean isTrackInList(Handle list, Track track);
