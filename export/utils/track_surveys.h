// Which kinds of media a source movie or track can give, and the enabled tracks of a kind
// remembered, switched off and on again and carried over to a copy of the movie.
//
// A track list is a handle of 4-byte entries, each the host's 32-bit token of a track
// (VYGetTrackToken, native order); its length is the handle size / 4, and no handle is an empty
// list. A track disposed of since reads back as none (VYTrackFromToken), so a stale list never
// reaches a freed track.
#pragma once

#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/core/types.h"
#include "host/movies/movies.h"

inline constexpr Size kTrackListEntrySize = 4;

// Both start as 1 and stay so without a movie. Without a track: video stays 1 when the movie has
// an enabled visual ('eyes') track whose media is not 'text', sound when it has an enabled 'soun'
// track. With a track: video = its media handler has the visual characteristic, sound = its media
// is 'soun'. Then video is 0 when the movie's box is empty.
void updateTempEnableVideoAndSound(Movie movie, Track track, Boolean* video, Boolean* sound);
// Whether the source has no duration to export: the track's media handler has the no-duration
// characteristic ('noti', a movie-in-movie or wired track), or without a track the movie has an enabled
// track with it.
Boolean SourceIsUntimed(Movie movie, Track track);
// text starts 1 and multipleText 0, unchanged without a movie. Without a track: text = the movie
// has an enabled 'text' track, multipleText = a second one. With a track: text = its media is
// 'text', multipleText 0.
void updateTempEnableText(Movie movie, Track track, Boolean* text, Boolean* multipleText);

// The movie's enabled tracks of the media type, from the last index down, in a new list (null
// and kErrNone when there is none). On kErrMemFull *list is left as it was.
VYStatus rememberEnabledTracksOfType(Movie movie, OSType mediaType, Handle* list);
VYStatus rememberEnabledSubtitleTracks(Movie movie, Handle* list);  // 'sbtl'
VYStatus rememberEnabledCaptionTracks(Movie movie, Handle* list);   // 'clcp'
VYStatus rememberEnabledTextTracks(Movie movie, Handle* list);      // 'text'
// Enables or disables every (live) track of the list.
void setTracksEnabledState(Handle list, Boolean enabled);
// Replaces every entry by the track of `movie` with the same track ID (none when it has none).
void updateTrackList(Movie movie, Handle list);
// The number of entries and the track of one (null for none or a disposed track).
SInt32 TrackListCount(Handle list);
Track TrackListTrack(Handle list, SInt32 index);  // 0-based

// The largest samples per packet of the movie's enabled sound tracks' first descriptions (a
// version-1 description's own field, else the host's compression information for the format; 1
// when that fails, whose status is then returned). Starts at 1.
VYStatus GetBiggestSamplesPerPacket(Movie movie, UInt32* samplesPerPacket);

// Adds one 64-bit sample reference to the media (AddMediaSampleReferences64); *sampleTime gets
// the sample's media time.
VYStatus rAddMediaSampleReference(Media media, const wide* offset, UInt32 size, SInt32 durationPerSample,
                               Handle sampleDescription, UInt32 numberOfSamples, SInt16 sampleFlags,
                               TimeValue64* sampleTime);
