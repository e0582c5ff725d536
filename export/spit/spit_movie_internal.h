// The standard movie exporter's instance record and the routines of its folder: the frame
// (spit_frame.cpp), the component properties (spit_properties.cpp), the compression
// configurations, default properties and settings container (spit_settings.cpp) and the settings
// dictionary (spit_dictionary.cpp).
#pragma once

#include <cstddef>

#include "export/utils/audio_inserts.h"
#include "host/atoms/atom_container.h"
#include "host/bedrock/bkdictionary.h"
#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/core/types.h"
#include "host/interfaces/movieexport_types.h"
#include "host/movies/movie_audio_extraction.h"

namespace spit {

inline constexpr SInt32 kSpitMovieVersion = 0x00030024;
inline constexpr SInt16 kSpitMovieStringList = -19174;
inline constexpr SInt16 kSpitMovieShortTypeString = 7;
inline constexpr UInt32 kDefaultCompressionPreferences = 0x1A4;
inline constexpr UInt32 kDimensionCompressionPreferences = 0x124;  // when compressionPreferences is 0
inline constexpr size_t kTemporaryFolderSize = 80;

// Three-state switches: 0 = undecided, else kSwitchDecided | value.
inline constexpr UInt8 kSwitchDecided = 0x80;

// The client's storage notification ('stgr'): its procedure and reference value, pointer-sized.
using ExportStorageProc = VYStatus (*)(void* refCon, OSType message, void* parameter);
struct StorageNotification {
    ExportStorageProc proc;
    void* refCon;
};

struct SpitMovieGlobals {
    ComponentInstance self;
    ComponentInstance classicExporter;  // every call but Open and Close goes to it when set
    MovieProgressProcPtr progressProc;  // null: no progress
    RefConType progressRefCon;
    Handle sources;  // output track records, one per data source
    SInt32 sourceCount;
    UInt8 settingsConfirmed;  // the settings dialog was confirmed
    Boolean exportSound;
    Boolean exportVideo;
    Boolean dialogExportSound;
    Boolean dialogExportVideo;
    Boolean appearanceAvailable;  // 'appr' answered with bit 0 set
    Boolean saveForInternet;      // post-process for fast start or hinting
    Boolean inPostProcess;
    Boolean progressOpen;  // a two-phase progress sequence is open towards the client
    Boolean twoPhaseProgress;
    Boolean allowTranscode;
    Boolean opidFlag;
    SInt16 internetFormat;  // 1 fast start, 2 with a compressed movie atom, 3 hinted
    Fixed trackWidth;       // 0: not set
    Fixed trackHeight;
    Boolean useCodecEnforcedDimensions;
    UInt32 pixelAspectRatio[2];
    SInt32 cleanAperture[8];  // width, height, horizontal and vertical offset as rationals
    UInt32 enforcedPixelAspectRatio[2];
    SInt32 enforcedCleanAperture[8];
    OSType scalingMode;
    OSType defaultScalingMode;  // from the source's aperture mode
    SInt32 enforcedWidth;
    SInt32 enforcedHeight;
    SInt32 enforcedPresentationWidth;
    SInt32 enforcedPresentationHeight;
    SInt32 sourceWidth;
    SInt32 sourceHeight;
    SInt32 presentationWidth;
    SInt32 presentationHeight;
    OSType sourceApertureMode;  // 'clas' when the source has none
    Handle soundSettings;       // the sound or audio configuration's settings state, opaque
    Handle videoSettings;       // the video configuration's settings state, opaque
    VYAtomContainer videoFilter;
    VYAtomContainer effectOptions;
    SInt32 movieTimeScale;  // 0 or less: not set
    Handle dialogSoundSettings;
    Handle dialogVideoSettings;
    Handle dialogVideoFilter;
    VYAtomContainer effectsList;
    VYAtomContainer hinterSettings;
    UInt32 compressionPreferences;  // the video configuration's 'pref'
    Movie sizingMovie;              // 'pfsm'
    SourcePropertyProc getMoviePropertyProc;
    void* getMoviePropertyRefCon;
    ExportStorageProc storageProc;  // 'stgr'
    void* storageRefCon;
    Component hinterComponent;  // 'spit'/'MooV'/'hint', when installed
    void* dialogState;
    Boolean highResolutionAudio;  // the 'audi' configuration instead of 'soun'
    Boolean deinterlaceSource;
    UInt8 forceCompositing;         // 'vcom'
    UInt8 renderThroughOffscreen;   // 'vgwr'
    UInt8 compressWithSequence;     // 'vseq'
    UInt8 soundManagerSource;       // 'smsc'
    UInt8 soundManagerCompression;  // 'smec'
    UInt8 stereoOnlySource;         // 'smss'
    UInt8 noSourceSamplePass;       // 'nssp'
    UInt8 sourceSampleSkipping;     // 'skip'
    Boolean preallocateOutput;      // 'paof'
    Boolean temporaryFolderSet;
    UInt8 temporaryFolder[kTemporaryFolderSize];  // 'tmpd', opaque
    AudioInsertEntry* movieAudioInsert;
    AudioInsertEntry* trackAudioInserts;
    Boolean postProcessFromProcedures;  // 'fppp'
    ComponentInstance videoConfiguration;
    ComponentInstance audioConfiguration;
};

// ---- Frame (spit_frame.cpp) ----
VYStatus SpitMovieOpen(SpitMovieGlobals* g, ComponentInstance self);
VYStatus SpitMovieClose(SpitMovieGlobals* g, ComponentInstance self);
VYStatus SpitMovieVersion(SpitMovieGlobals* g);
VYStatus SpitMovieSetProgressProc(SpitMovieGlobals* g, MovieProgressProcPtr proc, RefConType refCon);
VYStatus SpitMovieSetGetMoviePropertyProc(SpitMovieGlobals* g, SourcePropertyProc proc, void* refCon);
VYStatus SpitMovieGetFileNameExtension(SpitMovieGlobals* g, OSType* extension);
VYStatus SpitMovieGetShortFileTypeString(SpitMovieGlobals* g, StringPtr typeString);
VYStatus SpitMovieGetSourceMediaType(SpitMovieGlobals* g, OSType* mediaType);
VYStatus SpitMovieValidate(SpitMovieGlobals* g, Movie movie, Track onlyThisTrack, Boolean* valid);
// The progress procedure of the export driver and the post-processing: the client's, or the two
// phases of an export with post-processing mapped onto one 0..1 sequence (80 % and 20 %).
VYStatus spitMovieProgress(Movie movie, SInt16 message, SInt16 operation, Fixed percent, SpitMovieGlobals* g);

// ---- Properties (spit_properties.cpp) ----
VYStatus SpitMovieGetComponentPropertyInfo(SpitMovieGlobals* g, ComponentPropertyClass propClass,
                                           ComponentPropertyID propID, ComponentValueType* type, ByteCount* size,
                                           UInt32* flags);
VYStatus SpitMovieGetComponentProperty(SpitMovieGlobals* g, ComponentPropertyClass propClass,
                                       ComponentPropertyID propID, ByteCount size, void* value, ByteCount* sizeUsed);
VYStatus SpitMovieSetComponentProperty(SpitMovieGlobals* g, ComponentPropertyClass propClass,
                                       ComponentPropertyID propID, ByteCount size, const void* value);
// A movie's aperture mode (its 'visu' properties): 'clas' when it has none.
OSType MovieApertureMode(Movie movie);
// A three-state switch's value, deciding it from its default first when undecided.
Boolean DecideSwitch(UInt8* field, Boolean (*byDefault)());

// ---- Configurations, defaults and the settings container (spit_settings.cpp) ----
// The configuration of the subtype ('vide', 'imag', 'soun', 'audi') primed with the settings state.
VYStatus getConfigComponent(OSType subtype, UInt32 preferences, Handle settings, ComponentInstance* configuration);
// The same, with the exporter's size settings given to a 'vide' configuration.
VYStatus getConfigComponent(SpitMovieGlobals* g, OSType subtype, UInt32 preferences, Handle settings,
                            ComponentInstance* configuration);
void extractSizeSettingsFromStdVideo(SpitMovieGlobals* g, ComponentInstance videoConfiguration);
OSType getVideoCompressionType(SpitMovieGlobals* g, Handle settings);
Boolean EnforcedDimensionsInForce(const SpitMovieGlobals* g);
// The source's aperture mode, the scaling mode it implies and its size (the track's, else the
// movie box's; 0 without either) into the record.
void setSourceMovieVideoSettings(SpitMovieGlobals* g, Movie movie, Track track);
// Tells an audio compression configuration the source's format ('scda'/'isdh'): the extraction's
// rate, channels and layout (an extraction begun here on the movie, limited to the track, when none
// is given, and ended again), as integers of the source's largest sample size when it is known.
// kErrParam without a configuration or without both movie and extraction; a source of no channels
// configures nothing and succeeds.
VYStatus configureStdAudioWithSourceMovie(Movie movie, Track track, MovieAudioExtractionRef extraction,
                                          ComponentInstance configuration);
VYStatus getGlobalDefaultVideoProperty(SpitMovieGlobals* g, SourcePropertyProc sourceProc, void* sourceRefCon,
                                       OSType propertyType, void* value);
VYStatus getGlobalDefaultSoundProperty(SpitMovieGlobals* g, SourcePropertyProc sourceProc, void* sourceRefCon,
                                       OSType propertyType, void* value);
VYStatus SpitMovieGetSettingsAsAtomContainer(SpitMovieGlobals* g, VYAtomContainer* settings);
VYStatus SpitMovieSetSettingsFromAtomContainer(SpitMovieGlobals* g, VYAtomContainer settings);
VYStatus copyChildrenAtomsToAtomContainer(VYAtomContainer container, VYAtom parentAtom,
                                          VYAtomContainer* newContainer);

// ---- Data sources (spit_sources.cpp) ----
// Registers a source as an output track record (its number into *trackID, from 1).
VYStatus SpitMovieAddDataSource(SpitMovieGlobals* g, OSType trackType, VYTimeScale scale, SInt32* trackID,
                                SourcePropertyProc getPropertyProc, SourceDataProc getDataProc, void* refCon);
// The procedures of a 'vide' or 'soun' source of the movie (or track) over the range, and its
// source-movie record as their reference value.
VYStatus SpitMovieNewGetDataAndPropertiesProcs(SpitMovieGlobals* g, OSType trackType, VYTimeScale* scale,
                                               Movie movie, Track track, TimeValue startTime, TimeValue duration,
                                               SourcePropertyProc* getPropertyProc, SourceDataProc* getDataProc,
                                               void** refCon);
// Releases a hand-out and the configuration of its type; a nil reference value releases nothing.
VYStatus SpitMovieDisposeGetDataAndPropertiesProcs(SpitMovieGlobals* g, SourcePropertyProc getPropertyProc,
                                                   SourceDataProc getDataProc, void* refCon);
// A hand-out and its registration on the exporter instance, when the track (or an enabled track of
// the movie) has the characteristic; 0 with nothing set up otherwise.
VYStatus setupExport(ComponentInstance exporter, OSType mediaType, OSType characteristic, TimeValue startTime,
                     TimeValue duration, Movie movie, Track track, SourcePropertyProc* getPropertyProc,
                     SourceDataProc* getDataProc, void** refCon, VYTimeScale* scale);

// ---- The export driver (export/engine/export_driver.cpp) ----
VYStatus SpitMovieToFile(SpitMovieGlobals* g, const FSSpec* file, Movie movie, Track track, TimeValue startTime,
                         TimeValue duration);
VYStatus SpitMovieToDataRef(SpitMovieGlobals* g, Handle dataRef, OSType dataRefType, Movie movie, Track track,
                            TimeValue startTime, TimeValue duration);
VYStatus SpitMovieFromProceduresToDataRef(SpitMovieGlobals* g, Handle dataRef, OSType dataRefType);
VYStatus doSpitMoviePostProcess(SpitMovieGlobals* g, Handle targetDataRef, Handle temporaryDataRef,
                                OSType dataRefType);

// ---- The settings dictionary (spit_dictionary.cpp) ----
VYStatus SpitMovieGetSettingsAsDictionary(SpitMovieGlobals* g, BKMutableDictionaryRef* dictionary);
VYStatus SpitMovieSetSettingsFromDictionary(SpitMovieGlobals* g, BKDictionaryRef dictionary);

}  // namespace spit
