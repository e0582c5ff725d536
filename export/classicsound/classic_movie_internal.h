// The classic-sound movie exporter's instance record and the routines of its folder: the export
// driver (classic_movie_driver.cpp), the source procedures and the default property procedures
// (classic_movie_sources.cpp) and the component with its properties and settings
// (classic_movie.cpp, classic_movie_settings.cpp).
//
// The exporter does the standard movie exporter's work with one difference: its sound comes from
// the classic sound exporter ('spt1'/'snd '/'soun') as 'snd ' data, and its sound records never
// ask the export engine for the audio converter path, so sound is always encoded through the
// host's sound converter.
#pragma once

#include "export/spit/spit_dialog.h"
#include "host/atoms/atom_container.h"
#include "host/components/component_properties.h"
#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/core/types.h"
#include "host/dialogs/dialogs.h"
#include "host/interfaces/datahandler_types.h"
#include "host/interfaces/movieexport_types.h"
#include "host/interfaces/progress_types.h"

namespace classicmovie {

inline constexpr SInt32 kVersion = 0x00030024;
inline constexpr SInt16 kStringList = -19174;
inline constexpr SInt16 kShortTypeString = 7;
inline constexpr UInt32 kDefaultCompressionPreferences = 0x1A4;
// Lazily read switches: bit 7 once the value is known, the value in bits 0-6.
inline constexpr UInt8 kSwitchKnown = 0x80;
inline constexpr OSType kStdSoundSubType = FourCC("soun");

// The client's storage notification ('stgr'): called with the message ('empt' once the output is
// open, 'trax' after the last pass) and a StorageMessage; its result is ignored.
using StorageProc = VYStatus (*)(void* refCon, OSType message, void* parameter);
struct StorageMessage {
    Movie movie;
    DataHandler dataHandler;
    Handle dataRef;
    OSType dataRefType;
};
struct StorageNotification {
    StorageProc proc;
    void* refCon;
};

struct SpitMovieSoundMgrInstance {
    ComponentInstance self;
    MovieProgressProcPtr progressProc;  // null: no progress
    RefConType progressRefCon;
    Handle sources;  // NuOutputTrack records, one per data source
    SInt32 sourceCount;
    Boolean soundEnabled;
    Boolean videoEnabled;
    Boolean dialogSoundEnabled;  // working copies of the settings dialog
    Boolean dialogVideoEnabled;
    Boolean appearanceAvailable;  // 'appr' answered with bit 0 set
    Boolean fastStart;            // rewrite the result with its movie header first
    Boolean postProcessing;       // the second stage of a two-stage export runs
    Boolean clientProgressOpen;   // the client's progress was opened in a two-stage export
    Boolean twoStage;
    UInt8 leaveVideoDisabled;  // 'trnc'
    UInt8 opid;
    SInt16 saveType;  // 'ssty': 1 fast start, 2 with a compressed movie header, 3 hinted
    Fixed imageWidth;  // 0: not set
    Fixed imageHeight;
    UInt8 useDerivedSize;  // 'uenf'
    UInt32 pixelAspectRatio[2];
    SInt32 cleanAperture[8];
    UInt32 derivedPixelAspectRatio[2];
    SInt32 derivedCleanAperture[8];
    OSType scalingMode;         // 'scam'
    OSType defaultScalingMode;  // 'dscm'
    SInt32 derivedWidth;
    SInt32 derivedHeight;
    SInt32 sourceWidth;  // 'swdt'
    SInt32 sourceHeight;
    OSType sourceApertureMode;  // 'srap'
    Handle soundSettings;       // the sound component's 'ssta' state, opaque; null: defaults
    Handle videoSettings;       // the video component's 'ssta' state, opaque; null: defaults
    VYAtomContainer imageFilter;
    VYAtomContainer filterDialogSettings;
    SInt32 movieTimeScale;  // 0: the new movie's own
    Handle dialogSoundSettings;
    Handle dialogVideoSettings;
    VYAtomContainer dialogImageFilter;
    VYAtomContainer effectsList;
    VYAtomContainer hintSettings;
    UInt32 compressionPreferences;  // 'pref' of the standard compression components
    SourcePropertyProc getMoviePropertyProc;
    void* getMoviePropertyRefCon;
    StorageProc storageProc;  // 'stgr'
    void* storageRefCon;
    Component hintExporter;  // 'spit'/'MooV'/'hint'; none in this host
    void* dialogContext;
    UInt8 deinterlace;  // 'dint'
    UInt8 forceCompositing;       // 'vcom', lazily read
    UInt8 renderThroughOffscreen; // 'vgwr'
    UInt8 compressWithSequence;   // 'vseq'
    UInt8 noSourceSamplePass;     // 'nssp'
    UInt8 sourceSampleSkipping;   // 'skip'
    UInt8 preallocate;            // 'paof'
    ComponentInstance videoComponent;  // kept open while the dialog runs
};

// One run of the settings dialog is the standard exporter's dialog state (spit::SpitMovieDialogState), on
// the stack of SpitMovieSoundMgrDoUserDialog and reached through the instance record's dialogContext; the
// item handler works on a copy and writes it back.

// ---- Export driver (classic_movie_driver.cpp) ----
VYStatus SpitMovieSoundMgrToFile(SpitMovieSoundMgrInstance* g, const FSSpec* file, Movie movie, Track track,
                                 TimeValue start, TimeValue duration);
VYStatus SpitMovieSoundMgrToDataRef(SpitMovieSoundMgrInstance* g, Handle dataRef, OSType dataRefType, Movie movie,
                                    Track track, TimeValue start, TimeValue duration);
VYStatus setupExport(ComponentInstance exporter, OSType trackType, OSType characteristic, TimeValue start,
                     TimeValue duration, Movie movie, Track track, SourcePropertyProc* getPropertyProc,
                     SourceDataProc* getDataProc, void** refCon, VYTimeScale* scale);
VYStatus SpitMovieSoundMgrAddDataSource(SpitMovieSoundMgrInstance* g, OSType trackType, VYTimeScale scale,
                                        SInt32* trackID, SourcePropertyProc getPropertyProc,
                                        SourceDataProc getDataProc, void* refCon);
VYStatus SpitMovieSoundMgrFromProceduresToDataRef(SpitMovieSoundMgrInstance* g, Handle dataRef, OSType dataRefType);
VYStatus SpitMovieSoundMgrSetProgressProc(SpitMovieSoundMgrInstance* g, MovieProgressProcPtr proc,
                                          RefConType refCon);
VYStatus SpitMovieSoundMgrSetGetMoviePropertyProc(SpitMovieSoundMgrInstance* g, SourcePropertyProc proc,
                                                  void* refCon);
VYStatus SpitMovieSoundMgrValidate(SpitMovieSoundMgrInstance* g, Movie movie, Track track, Boolean* valid);
VYStatus spitMovieProgress(Movie movie, SInt16 message, SInt16 operation, Fixed percent,
                           SpitMovieSoundMgrInstance* g);

// ---- Source procedures (classic_movie_sources.cpp) ----
VYStatus SpitMovieSoundMgrNewGetDataAndPropertiesProcs(SpitMovieSoundMgrInstance* g, OSType trackType,
                                                       VYTimeScale* scale, Movie movie, Track track,
                                                       TimeValue start, TimeValue duration,
                                                       SourcePropertyProc* getPropertyProc,
                                                       SourceDataProc* getDataProc, void** refCon);
VYStatus SpitMovieSoundMgrDisposeGetDataAndPropertiesProcs(SpitMovieSoundMgrInstance* g, SourcePropertyProc,
                                                           SourceDataProc, void* refCon);
// What a source does not answer itself, from the exporter's settings (the export engine calls
// them after a source answered 'ucfg'; values taken from the record are written and reported -50).
VYStatus getGlobalDefaultSoundProperty(SpitMovieSoundMgrInstance* g, SourcePropertyProc sourceProc,
                                       void* sourceRefCon, OSType propertyType, void* value);
VYStatus getGlobalDefaultVideoProperty(SpitMovieSoundMgrInstance* g, SourcePropertyProc sourceProc,
                                       void* sourceRefCon, OSType propertyType, void* value);
// The derived size is in force: 'uenf' on and both derived dimensions set.
bool DerivedSizeInForce(const SpitMovieSoundMgrInstance* g);

// ---- Component, properties and settings (classic_movie.cpp, classic_movie_settings.cpp) ----
VYStatus SpitMovieSoundMgrGetComponentPropertyInfo(SpitMovieSoundMgrInstance* g, ComponentPropertyClass propClass,
                                                   ComponentPropertyID propID, ComponentValueType* type,
                                                   ByteCount* size, UInt32* flags);
VYStatus SpitMovieSoundMgrGetComponentProperty(SpitMovieSoundMgrInstance* g, ComponentPropertyClass propClass,
                                               ComponentPropertyID propID, ByteCount size, void* value,
                                               ByteCount* sizeUsed);
VYStatus SpitMovieSoundMgrSetComponentProperty(SpitMovieSoundMgrInstance* g, ComponentPropertyClass propClass,
                                               ComponentPropertyID propID, ByteCount size, const void* value);
// A lazily read switch's value (reading its default on first use).
UInt8 ReadSwitch(SpitMovieSoundMgrInstance* g, OSType id);
// A standard compression component of the kind ('soun', 'vide', 'imag') configured from the
// exporter; the caller closes it. -50 for any other kind (the opened component still returned).
VYStatus getConfigComponent(SpitMovieSoundMgrInstance* g, OSType kind, UInt32 preferences, Handle settings,
                            ComponentInstance* component);
void extractSizeSettingsFromStdVideo(SpitMovieSoundMgrInstance* g, ComponentInstance videoComponent);
VYStatus SpitMovieSoundMgrGetSettingsAsAtomContainer(SpitMovieSoundMgrInstance* g, VYAtomContainer* settings);
VYStatus SpitMovieSoundMgrSetSettingsFromAtomContainer(SpitMovieSoundMgrInstance* g, VYAtomContainer settings);

// ---- Settings dialog (classic_movie_dialog.cpp) ----
// Dialog -19177 and the standard exporter's size dialog (-19170) for its item 5, over the standard
// exporter's dialog resources.
VYStatus SpitMovieSoundMgrDoUserDialog(SpitMovieSoundMgrInstance* g, Movie movie, Track track, TimeValue start,
                                       TimeValue duration, Boolean* canceled);
void SpitMovieDialogEventProc(void* unused, EventRecord* event, SInt32* result, void* refCon);
void spitMovieProcessItemHit(DialogRef dialog, SInt16 item);
void updateSpitMovieDialogControls(DialogRef dialog, SpitMovieSoundMgrInstance* g);
void spitMovieDrawSettings(DialogRef dialog, SInt16 item);
// The codec of the video settings (the default settings' when null); 0 when no component opens.
OSType getVideoCompressionType(SpitMovieSoundMgrInstance* g, Handle settings);
// The effects list and standard parameter dialog of the filter item (null: none, the item then only
// redraws the video summary), process-wide; for the effects' installation and for tests.
void SpitMovieSoundMgrSetEffectServices(const spit::SpitEffectServices* services);

}  // namespace classicmovie
