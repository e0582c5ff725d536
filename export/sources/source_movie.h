// The source-movie record behind every export source: one per source (the video, sound or text of a
// movie, or of one of its tracks), handed out by the standard movie exporter as the reference value
// of the source's property and data procedures. It holds the source movie and track, the export
// range in the source's own time scale, the handles the data procedures fill and the rendering state
// they make on their first call; disposal gives the caller's movie back what the export took.
//
// The get-data request a data procedure fills is our own record (native, pointer-sized pointers):
// kSourceDataRequestShortSize bytes without the request flags, kSourceDataRequestLongSize with them.
#pragma once

#include <cstddef>

#include "export/utils/audio_buffer_container.h"
#include "export/utils/audio_inserts.h"
#include "export/utils/source_readable.h"
#include "host/core/audio_format.h"
#include "host/core/geometry.h"
#include "host/core/status.h"
#include "host/core/types.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/movieexport_types.h"
#include "host/movies/media_samples.h"
#include "host/movies/movies.h"
#include "host/pixelbuffer/pixel_buffer.h"
#include "host/visual/visual_context.h"

// SourceDataRequest and its sizes are in host/interfaces/movieexport_types.h.

// Answers what a source cannot answer itself (the exporter's compression and size settings): the
// exporter's storage, the calling procedure, the record, the property and the value.
using DefaultPropertyProc = VYStatus (*)(void* exporterStorage, SourcePropertyProc caller, void* record,
                                         OSType propertyType, void* value);

struct SMGetDataRef {
    Movie sourceMovie;  // the private duplicate once one is made
    Track sourceTrack;  // none for a whole-movie source
    Media sourceMedia;
    OSType trackType;   // 'vide', 'soun' or 'text'
    Handle trackList;   // tracks switched off while a frame is rendered
    TimeValue startTime;
    TimeValue endTime;  // exclusive, never before startTime
    VYTimeScale timeScale;
    Handle data;         // sample bytes handed out
    Handle description;  // the description handed out
    GWorldPtr offscreen;
    Handle frameDescription;
    CGrafPtr savedPort;
    GDHandle savedDevice;
    VYVisualContextRef savedVisualContext;  // retained
    VYVisualContextRef exportVisualContext;
    FWPixelBufferRef currentPixelBuffer;  // base address locked while held
    Rect savedMovieBox;
    SInt32 frameDescriptionSeed;
    UInt8 keepGeometry;
    ComponentInstance soundExporter;
    AudioInsertEntry* const* contextInsert;  // the exporter's
    AudioInsertEntry* const* trackInserts;   // the exporter's
    UInt8 insertsRegistered;
    UInt8 durationAdjusted;  // 'adjd'
    void* audioExtraction;   // the movie's audio extraction (MovieAudioExtractionRef), made by the first request
    AudioStreamBasicDescription reducedFormat;
    Handle reducedSoundDescription;
    AudioBufferContainer bufferContainer;
    SInt32 framesPerFill;
    UInt8 extractionComplete;
    UInt8 singleSoundTrack;
    AudioBufferList* bufferList;  // exactly one buffer; list and buffer are pointer blocks
    UInt32 bufferCapacity;
    AudioStreamBasicDescription outputFormat;
    UInt8 chapterText;
    DefaultPropertyProc defaultPropertyProc;
    void* exporterStorage;
    Movie duplicateMovie;
    TimeValue savedMovieTime;
    Fixed savedMovieRate;
    Handle descriptionMap;  // SInt32 entries
    SInt32 descriptionMapLength;
    UInt8 movieStateSaved;  // savedMovieTime and savedMovieRate hold the caller's movie's
    UInt8 decodedSound;            // the classic path's sound decoded from the start (no classic exporter)
    TimeValue convertedSoundTime;  // the classic path's decoded sound: where the extraction continues
};

// A new zero-filled record for a source of the track type; kErrMemFull and no record.
VYStatus SMGetDataRefCreate(OSType trackType, Movie movie, Track track, void* exporterStorage,
                            DefaultPropertyProc defaultPropertyProc, SMGetDataRef** record);
// The data handle (empty) and the description handle (16 zero bytes).
VYStatus SMGetDataRefSetupBufferAndDescription(SMGetDataRef* record);
// Remembers the caller's movie's time and rate for disposal to give back (a source that reads the
// caller's own movie rather than a duplicate).
void SMGetDataRefSaveMovieState(SMGetDataRef* record);
// The range in the source movie's time scale, cut at the track's (or movie's) duration and never
// ending before it starts.
VYStatus SMGetDataRefSetupTime(SMGetDataRef* record, TimeValue start, TimeValue duration);
// A private copy of the source movie the export may change freely (its time scale raised or set).
VYStatus SMGetDataRefDuplicateSourceMovie(SMGetDataRef* record, VYTimeScale timeScale);
// The record's own time scale, and its range converted to it (covering the old range); -2009 when
// no scale can be found.
VYStatus SMGetDataRefUpdateTimeScale(SMGetDataRef* record, VYTimeScale movieTimeScale, VYTimeScale videoTimeScale,
                                     VYTimeScale textTimeScale);
// 48000 or 44100 (16.16) as the source's sound suggests; 0 for a record that is not 'soun'.
UnsignedFixed SMGetDataRefGetPreferredAudioSampleRate(SMGetDataRef* record);
// The movie rule alone: 48000 when an enabled sound track's first description is at exactly
// 48000 Hz, else 44100.
UnsignedFixed SMGetDataRefPreferredMovieAudioRate(Movie movie);
// Gives the caller's movie back its time, rate, drawing destination, visual context and box and frees
// the record; null passes.
void SMGetDataRefDispose(SMGetDataRef* record);

