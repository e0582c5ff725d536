// The movie toolbox's 32-bit media queries over the media's handler: a sample's place in the
// media's data, and the mapping between media times and sample numbers. Apart from movies.h: the
// sample-table handler's own routines carry the same names.
#pragma once

#include "host/movies/movies.h"

// The sample's place in the media's data (no data is read), through the media's handler
// (MediaGetSampleReference); the arguments are the handler call's.
VYStatus GetMediaSampleReference(Media media, SInt32* dataOffset, SInt32* size, TimeValue time, TimeValue* sampleTime,
                              TimeValue* durationPerSample, Handle description, SInt32* descriptionIndex,
                              SInt32 maxSamples, SInt32* sampleCount, SInt16* sampleFlags);
// The runs of samples from the one at a media time, as packed big-endian 64-bit sample-reference records
// (kSTSampleReference64Size bytes each: host/interfaces/media_types.h), through the media's handler
// (MediaGetSampleReferencesS64, with no bound on samples or duration): at most maxEntries records,
// *actualEntries of them written; *sampleTime the start of the first sample. kErrParam for a negative
// maxEntries or records without room.
VYStatus GetMediaSampleReferences64(Media media, TimeValue time, TimeValue* sampleTime, Handle description,
                                    SInt32* descriptionIndex, SInt32 maxEntries, SInt32* actualEntries,
                                    void* records);
// The sample (1-based) at a media time with its start and duration, and a sample's start and
// duration, through the media's handler (MediaMediaTimeToSampleNum, MediaSampleNumToMediaTime).
// Each result pointer may be null.
void MediaTimeToSampleNum(Media media, TimeValue time, SInt32* sampleNum, TimeValue* sampleTime,
                          TimeValue* sampleDuration);
void SampleNumToMediaTime(Media media, SInt32 sampleNum, TimeValue* sampleTime, TimeValue* sampleDuration);
// The rate of the edit that plays the track time (movie scale); 1.0 outside every edit.
Fixed GetTrackEditRate(Track track, TimeValue64 time);
