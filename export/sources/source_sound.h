// The data procedures of a sound source (SourceDataProc, the record as reference value).
//
// - audioGetData: the movie's (or one track's) sound mixed by the host's movie audio extraction,
//   with the exporter's audio inserts in the mix: 16-bit big-endian integers (at most two
//   channels, at most 64 kHz, at most the movie's largest sample size), or, when the exporter's
//   settings come from the standard audio compression component ('hrau'), 32-bit big-endian floats
//   in the channel layout those settings ask for. Each request continues where the one before
//   stopped: requests come in ascending time without gaps.
// - audioGetDataLoRes and audioGetDataStereoOnly: 16-bit integers in a fixed buffer of 1024 frames,
//   at most two channels, or always two; like audioGetData, of the one track the caller named.
// - soundGetData: the range exported by the classic sound-resource exporter ('spt1'/'snd '/'soun')
//   into a 'snd ' resource, whose samples are handed out in place; a stretch without sound is
//   unsigned 8-bit silence (0x80) under a 36-byte 'raw ' description, with seed -1. Sound that
//   exporter cannot read (-206: AAC, MP3, ALAC, AC-3) is decoded by the movie's audio extraction
//   instead, from that request on, as 16-bit big-endian integers (at most two channels, one frame a
//   unit of the request's time scale) with seed 2.
//
// Every procedure returns -39 at the end of the range (and the extraction paths once the
// extraction has given all it holds).
#pragma once

#include "export/sources/source_movie.h"

// What a caller outside the exporter (the tools' sound source) may ask of audioGetData in place of
// the extraction's own shape, answered by the record's default property procedure for
// kSourceSoundShapeProperty on the first request: the sample rate in Hz (0 keeps the extraction's;
// the integer path's 64 kHz limit still holds) and, on the integer path, the channels (0 keeps the
// extraction's; at most 2 still). The float path's channels stay 'osbd''s. The exporter's default
// procedures answer no such property, so its sources keep the extraction's shape. A caller that
// changes the rate gives its record the same time scale, since a request's frames are its units.
struct SourceSoundShape {
    Float64 sampleRate;
    UInt32 channels;
};
inline constexpr OSType kSourceSoundShapeProperty = FourCC("xshp");

VYStatus audioGetData(void* record, SourceDataRequest* request);
VYStatus audioGetDataLoRes(void* record, SourceDataRequest* request);
VYStatus audioGetDataStereoOnly(void* record, SourceDataRequest* request);
VYStatus audioGetDataLoResStereo(void* record, SourceDataRequest* request, Boolean stereoOnly);
VYStatus soundGetData(void* record, SourceDataRequest* request);

// A classic-path sound source of the movie (or the one track) for the range (movie time), for the
// classic sound exporter itself when it cannot read the sound: soundGetData over the record never
// asks that exporter and gives the sound decoded through the audio converter (16-bit big-endian
// integers, at most two channels, one frame a unit of *scale). Property procedure soundGetProperty;
// the record is freed with SMGetDataRefDispose.
VYStatus SMGetDataRefNewDecodedSound(Movie movie, Track track, TimeValue start, TimeValue duration,
                                     VYTimeScale* scale, SMGetDataRef** record);

// Whether the movie's enabled sound (or the one track) has a version-2 description (rates above
// 64 kHz) or more than two channels, which the classic sound exporter's mix-down cannot read: the
// classic path decodes such sound through the audio converter from the start.
Boolean SoundNeedsDecoding(Movie movie, Track track);
