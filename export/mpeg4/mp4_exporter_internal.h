// The MPEG-4 exporter ('spit'/'mpg4'): its instance record, the file format modes and their
// configurations, the presets of each medium, and the routines of the folder's exporter files:
// the frame and properties (mp4_exporter.cpp, mp4_exporter_properties.cpp), the modes and presets
// (mp4_exporter_modes.cpp), the settings procedures and compression settings
// (mp4_exporter_settings.cpp) and the settings container and dictionary
// (mp4_exporter_containers.cpp).
//
// Every record here is our own, native and pointer-sized; none mirrors a file layout.
#pragma once

#include <cstddef>
#include <vector>

#include "export/engine/output_track.h"
#include "export/mpeg4/mp4_finish.h"
#include "export/utils/audio_inserts.h"
#include "host/atoms/atom_container.h"
#include "host/bedrock/bkdictionary.h"
#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/core/types.h"
#include "host/interfaces/movieexport_types.h"

inline constexpr SInt32 kSpitMP4Version = 0x00010004;
inline constexpr OSType kSpitMP4SubType = FourCC("mpg4");
inline constexpr SInt16 kSpitMP4StringList = -19174;
inline constexpr SInt16 kSpitMP4ShortTypeString = 7;
// The video configuration's preferences once a mode is applied (and for the dimension properties
// while none are set).
inline constexpr UInt32 kSpitMP4CompressionPreferences = 292;
inline constexpr size_t kSpitMP4TemporaryFolderSize = 80;
// Cached booleans: 0 = not read yet, else this bit with the value in the low seven bits.
inline constexpr UInt8 kSpitMP4CachedBit = 0x80;

// The modes of the file format, the brands and the media modes.
inline constexpr OSType kMP4ModeGeneric = FourCC("mp42");
inline constexpr OSType kMP4ModeISMA = FourCC("isma");
inline constexpr OSType kMP4ModeDevice = FourCC("M4V ");
inline constexpr OSType kMP4ModeHD = FourCC("M4VH");
inline constexpr OSType kMP4ModePhone = FourCC("M4VP");
inline constexpr OSType kMP4ModeWeb = FourCC("M4VW");
inline constexpr OSType kMP4ModeMusic = FourCC("M4A ");
// The device brands and the music brand, which carry text, captions and subtitles.
inline bool IsDeviceOrMusicMode(OSType mode) {
    return mode == kMP4ModeDevice || mode == kMP4ModeHD || mode == kMP4ModePhone || mode == kMP4ModeWeb ||
           mode == kMP4ModeMusic;
}
inline constexpr OSType kMP4BrandAVC = FourCC("avc1");
inline constexpr OSType kMP4FileTypeMPEG4 = FourCC("mpg4");
inline constexpr OSType kMP4StreamingModeMP4 = FourCC("mp4 ");
inline constexpr OSType kMP4VideoModeSimple = FourCC("pro0");
inline constexpr OSType kMP4VideoModeAdvancedSimple = FourCC("pro1");
inline constexpr OSType kMP4VideoModeH264 = FourCC("h264");
inline constexpr OSType kMP4ModePassThrough = FourCC("past");
inline constexpr OSType kMP4AudioModeAAC = FourCC("aac ");

// The client's storage notification ('stgr'): procedure and reference value, pointer-sized.
using SpitMP4StorageProc = VYStatus (*)(void* refCon, OSType message, void* parameter);
struct SpitMP4StorageNotification {
    SpitMP4StorageProc proc;
    void* refCon;
};
inline constexpr UInt32 kSpitMP4StorageNotificationSize = sizeof(SpitMP4StorageNotification);
// What the notification's parameter points at: the movie being written ('empt' when it is made,
// 'trax' when its tracks are complete, before it is stored), the file's data handler and reference.
struct SpitMP4StorageMessage {
    Movie movie;
    ComponentInstance dataHandler;
    Handle dataRef;
    OSType dataRefType;
};

// ---- Configuration rows ------------------------------------------------------------------

struct MP4DataRateLimitEntry {
    UInt32 bytes;
    Float32 seconds;
};

// A video (or thumbnail) preset.
struct MP4VideoConfiguration {
    OSType codecType;
    UInt32 controlFlags;
    Fixed width, height;
    OSType scalingMode;  // 'fit ', 'fitn' or 0
    UInt32 dataRate;     // kbit/s; 0: interpolated from the size
    Fixed frameRate;
    const SInt32* frameRateList;  // frames per second x 100
    UInt8 frameRateListLength;
    UInt8 maximumFrameRate;  // the frame rate is a ceiling, not a target
    UInt16 depth;
    UInt16 keyFrameInterval;  // 0: automatic
    UInt8 dataRateInterpolation;
    UInt32 configurationWord;
    UInt8 resyncMarkers;
    UInt8 copiedByte;
    UInt8 profileLevelIndication;  // MPEG-4 visual
    UInt8 frameReordering;
    UInt8 h264Profile;
    UInt8 multiPass;
    SInt16 dataRateLimitCount;  // at most 2 used
    const MP4DataRateLimitEntry* dataRateLimits;
};

struct MP4AudioConfiguration {
    OSType codec;
    UInt32 controlFlags;
    const UInt8* channelEnable;  // mono, stereo
    UInt8 channels;
    UInt8 framesPerPacket;
    UInt8 quality;
    UInt32 dataRate;  // bits per second
    UInt16 dataRateStep;
    UInt16 dataRateListLength;
    const UInt32* dataRateList;
    const UInt8* dataRateEnable;
    UnsignedFixed sampleRate;
    UnsignedFixed secondSampleRate;
    UInt8 useInstanceSampleRate;
    UInt8 sampleRateListLength;
    const UInt32* sampleRateList;
    const UInt8* sampleRateEnable;
    UInt8 variableBitRate;  // 'cvbr'
    UInt8 silenceDetection;
};

struct MP4TextConfiguration {
    OSType code;
    UInt32 controlFlags;
    const UInt8* encodingEnable;
    UInt32 textEncoding;  // base encoding in the low 16 bits, text encoding in bits 26-29
    UInt32 configurationWord;
    UInt8 flag;
};

// Captions and subtitles.
struct MP4TrackConfiguration {
    OSType code;
    UInt32 flags;  // bit 0: refit the dimensions
    UInt32 configurationWord;
    Fixed width, height;
    OSType scalingMode;
};

struct MP4ImageSize {
    Fixed width, height;
};

// A medium's list of a mode: one row per menu item, an enable byte per item, the default item.
template <class Row>
struct MP4MediumPresets {
    const Row* rows;  // one per menu item; null: the medium has no rows in this mode
    const UInt8* enable;
    UInt8 itemCount;
    UInt8 defaultItem;  // 1-based; 0 = none enabled
};

// The file format configuration of a mode.
struct MP4FileFormatConfiguration {
    OSType majorBrand;
    OSType secondBrand;  // 'mp42'
    UInt32 word1;        // 1
    UInt32 movieTimeScale;  // 0: none
    UInt8 flags[4];         // the second sets streaming type 2, the fourth with it 3
    UInt8 finishingByte;
    SInt32 wordMinus1;
    UInt32 finishingWords[2];
    UInt32 packetSize;      // bytes
    UInt32 packetDuration;  // milliseconds
    OSType conformance;
    UInt8 systemsTracks;
};

struct MP4FileTypeRow {
    OSType fileType;
    OSType extension;  // blank-padded
    UInt32 index;
    UInt32 defaultModeItem;
    UInt32 words[2];
    UInt32 modeMenuCount;
    const UInt8* modeEnable;
};

struct MP4Mode {
    OSType mode;
    OSType fileType;
    const MP4FileFormatConfiguration* format;
    MP4MediumPresets<MP4VideoConfiguration> video;
    MP4MediumPresets<MP4AudioConfiguration> audio;
    MP4MediumPresets<MP4TextConfiguration> text;
    MP4MediumPresets<MP4VideoConfiguration> thumbnail;
    MP4MediumPresets<MP4TrackConfiguration> caption;
    MP4MediumPresets<MP4TrackConfiguration> subtitle;
    MP4MediumPresets<MP4ImageSize> imageSize;
};

inline constexpr SInt32 kMP4ModeCount = 7;
extern const OSType gMP4ModeList[kMP4ModeCount];
extern const MP4FileTypeRow gMP4FileTypeTable[3];

// The menus (mode codes by item, from 1).
inline constexpr SInt32 kMP4VideoMenuCount = 5, kMP4AudioMenuCount = 7, kMP4TextMenuCount = 4,
                        kMP4ThumbnailMenuCount = 4, kMP4CaptionMenuCount = 3, kMP4SubtitleMenuCount = 3,
                        kMP4ImageSizeMenuCount = 12;
extern const OSType gMP4VideoMenu[kMP4VideoMenuCount];
extern const OSType gMP4AudioMenu[kMP4AudioMenuCount];
extern const OSType gMP4TextMenu[kMP4TextMenuCount];
extern const OSType gMP4ThumbnailMenu[kMP4ThumbnailMenuCount];
extern const OSType gMP4CaptionMenu[kMP4CaptionMenuCount];
extern const OSType gMP4SubtitleMenu[kMP4SubtitleMenuCount];
extern const UInt32 gMP4AudioQualityMenu[3];
extern const MP4ImageSize gMP4ImageSizeMenu[kMP4ImageSizeMenuCount];

// The mode's presets (an unknown mode has the first one's). The 'M4V ' mode's video rows and
// default image size are the low-complexity ones once spitMP4_SelectLowComplexityPreset chose them.
const MP4Mode& spitMP4_FindMode(OSType mode);
// The 1-based position of the code in the menu, 1 when it is not there.
SInt32 spitMP4_MenuItem(const OSType* menu, SInt32 count, OSType code);

// ---- Source records ------------------------------------------------------------------------

// One data source: the export engine's record first (its sound, video, device-mode, H.264 level and
// 'tmpd' fields included), then what only this exporter keeps.
struct SpitMP4SourceRecord {
    NuOutputTrack track;
    OSType sourceType;  // as it was added ('vide', 'thmb', 'soun', 'text', 'chap', 'href')
    // The text pass's (mp4_text_pass.cpp); the engine's fields serve for the rest.
    Fixed textX, textY;       // 'trax', 'tray'
    UInt32 textEncoding;      // 'tenc' bits 26-29
    OSType outputFormat;      // 'tsmp': 'tx3g'
    UInt8 chapter;            // 'chap': the track ends disabled and preloaded
    UInt8 translate;          // the text box moves with the source's translation
    UInt8 haveTrackOffset;
    TimeValue trackOffset;    // where the source's text starts, in sourceMovieScale
    VYTimeScale sourceMovieScale;
    ComponentInstance transcoder;   // 'txtc' of the current description; null: none needed
    Handle transcodedDescription;   // the transcoder's description of the output
};

// ---- Text pass (mp4_text_pass.cpp) -----------------------------------------------------------

// Reads the text source's settings into the record: one pass, finished after it.
VYStatus NuStartText(SpitMP4SourceRecord* record, DefaultPropertyProc settingsProc, void* instance);
// One text sample written at *position (advanced) and indexed; -39 once the source has ended.
VYStatus NuOutputText(SpitMP4SourceRecord* record, TimeValue time, DataHandler dataHandler, wide* position);
// Ends the media edits and puts the media in the track (a chapter track disabled, preloaded).
VYStatus NuStopText(SpitMP4SourceRecord* record);
// Releases everything the record holds (the text pass's and the engine's).
void spitMP4_EmptySource(SpitMP4SourceRecord* record);

// ---- The instance --------------------------------------------------------------------------

struct SpitMP4Globals {
    ComponentInstance self;
    ComponentInstance target;  // the delegating component, initially itself
    OSType fileType;
    OSType brand;
    UInt32 fileTypeIndex;
    OSType fileFormatMode;
    OSType streamingMode;  // 'mp4 ' for the non-device brands once settings are written, else 0
    OSType videoMode;
    OSType audioMode;
    OSType audioModeCodec;
    OSType textMode;
    OSType thumbnailMode;
    OSType captionMode;
    OSType subtitleMode;
    MovieProgressProcPtr progressProc;
    RefConType progressRefCon;
    UInt8 finishingPhase;
    UInt8 progressOpened;
    UInt8 twoPhaseProgress;
    UInt8 noSourceSamplePass;  // 'nssp', cached
    Handle sources;            // SpitMP4SourceRecord, back to back
    SInt32 sourceCount;
    SourcePropertyProc moviePropertyProc;
    void* moviePropertyRefCon;
    SpitMP4StorageProc storageProc;  // 'stgr'
    void* storageRefCon;
    AudioInsertEntry* movieAudioInsert;
    AudioInsertEntry* trackAudioInserts;
    Movie sizingMovie;  // 'pfsm'
    Movie exportMovie;
    Movie passThroughMovie;
    Movie passThroughCopy;  // the kept tracks, added to the export run's movie (owned)
    UInt8 passAudio, passVideo, passText, passThumbnail;
    Handle textTracks;
    UInt8 passCaption;
    Handle captionTracks;
    UInt8 passSubtitle;
    Handle subtitleTracks;
    UInt8 passAudioGroup, passSubtitleGroup;  // 'pasa': every track of the group passes
    Handle videoSettings;  // the video configuration's settings state, opaque
    UInt32 compressionPreferences;
    Fixed videoWidth, videoHeight;  // 0: the source's; 32767.0 in both: from the movie box
    OSType defaultScalingMode;
    UInt8 resyncMarkers;
    UInt8 mpeg4ProfileLevel;
    UInt8 copiedVideoByte;
    UInt8 deinterlace;  // 'dint'
    UInt8 frameReordering;
    UInt8 h264Profile;
    UInt8 maximumFrameRate;
    UInt32 h264Level;        // 13, 31 or 0
    SInt32 h264ProfileCode;  // 6, 7, 8 or -1
    UInt8 forceCompositing;        // 'vcom', cached
    UInt8 renderThroughOffscreen;  // 'vgwr', cached
    UInt8 compressWithSequence;    // 'vseq', cached
    UInt8 dataRateInterpolation;
    UInt8 opid;
    UInt8 highDefinition;
    Handle thumbnailSettings;
    Fixed thumbnailWidth, thumbnailHeight;
    UInt8 thumbnailActivation;  // with bit 7 when given
    UInt32 captionFlags;
    OSType captionScalingMode;
    Fixed captionWidth, captionHeight;
    UInt32 subtitleFlags;
    OSType subtitleScalingMode;
    Fixed subtitleWidth, subtitleHeight;
    Handle soundSettings;
    OSType audioCodec;
    UInt32 channels;
    UInt32 dataRate;  // bits per second
    UInt32 framesPerPacket;
    UnsignedFixed sampleRate;
    UnsignedFixed secondSampleRate;
    UInt32 renderQuality;
    UInt8 variableBitRate;
    UInt8 audioByte;
    UInt8 silenceDetection;
    UInt8 highResolutionAudio;  // 'hrau'
    UInt8 classicSoundPath;
    UInt8 soundManagerSource;       // 'smsc', cached
    UInt8 soundManagerCompression;  // 'smec', cached
    UInt8 temporaryFolderSet;       // 'tmpd'
    UInt8 temporaryFolder[kSpitMP4TemporaryFolderSize];
    UInt32 textEncoding;  // base encoding in the low 16 bits, text encoding in bits 26-29
    UInt8 textFlag;
    UInt32 movieTimeScale;
    UInt32 videoConfigurationWord, textConfigurationWord, thumbnailConfigurationWord, captionConfigurationWord,
        subtitleConfigurationWord;
    UInt8 exportThroughTemporaryFile;  // always 1
    UInt8 writeFinishedFile;
    UInt8 systemsTracks;
    UInt8 byteAfterSystems;
    UInt32 srat;
    OSType conformance;
    UInt32 streamingType;  // 1-3
    UInt32 packetSize;
    UInt32 packetDuration;
    UInt8 postProcessFromProcedures;  // 'fppp'
    UInt8 finishingBytes[3];
    UInt32 finishingWords[2];
    OSType secondBrand;
    UInt32 configurationWord1;
};

// ---- Frame (mp4_exporter.cpp) --------------------------------------------------------------

VYStatus SpitMP4_Open(SpitMP4Globals* g, ComponentInstance self);
VYStatus SpitMP4_Close(SpitMP4Globals* g, ComponentInstance self);
VYStatus SpitMP4_Version(SpitMP4Globals* g);
VYStatus SpitMP4_Target(SpitMP4Globals* g, ComponentInstance target);
VYStatus SpitMP4_ToFile(SpitMP4Globals* g, const FSSpec* file, Movie movie, Track track, TimeValue startTime,
                        TimeValue duration);
VYStatus SpitMP4_SetProgressProc(SpitMP4Globals* g, MovieProgressProcPtr proc, RefConType refCon);
VYStatus SpitMP4_GetCreatorType(SpitMP4Globals* g, OSType* creator);
VYStatus SpitMP4_AddDataSource(SpitMP4Globals* g, OSType trackType, VYTimeScale scale, SInt32* trackID,
                               SourcePropertyProc getPropertyProc, SourceDataProc getDataProc, void* refCon);
VYStatus SpitMP4_Validate(SpitMP4Globals* g, Movie movie, Track onlyThisTrack, Boolean* valid);
VYStatus SpitMP4_GetFileNameExtension(SpitMP4Globals* g, OSType* extension);
VYStatus SpitMP4_GetShortFileTypeString(SpitMP4Globals* g, StringPtr typeString);
VYStatus SpitMP4_GetSourceMediaType(SpitMP4Globals* g, OSType* mediaType);
VYStatus SpitMP4_SetGetMoviePropertyProc(SpitMP4Globals* g, SourcePropertyProc proc, void* refCon);
// The source records as a span (their count from the handle's size).
SpitMP4SourceRecord* SpitMP4_Sources(SpitMP4Globals* g, SInt32* count);

// ---- Properties (mp4_exporter_properties.cpp) ----------------------------------------------

VYStatus SpitMP4_GetComponentPropertyInfo(SpitMP4Globals* g, ComponentPropertyClass propClass,
                                          ComponentPropertyID propID, ComponentValueType* type, ByteCount* size,
                                          UInt32* flags);
VYStatus SpitMP4_GetComponentProperty(SpitMP4Globals* g, ComponentPropertyClass propClass, ComponentPropertyID propID,
                                      ByteCount size, void* value, ByteCount* sizeUsed);
VYStatus SpitMP4_SetComponentProperty(SpitMP4Globals* g, ComponentPropertyClass propClass, ComponentPropertyID propID,
                                      ByteCount size, const void* value);
// A cached boolean's value, read from the media key first when it was never read.
Boolean spitMP4_GetBooleanProperty(SpitMP4Globals* g, OSType propID);

// ---- Modes and presets (mp4_exporter_modes.cpp) --------------------------------------------

Boolean spitMP4_IsDeviceBrand(OSType brand);
// The mode's defaults (Open, 'ftyp', reading settings).
void spitMP4_ApplyFileFormatDefaults(SpitMP4Globals* g, OSType mode);
// 'h264' with a brand that is not a device brand makes the brand 'avc1'.
void spitMP4_ApplyBrandRule(SpitMP4Globals* g);
void spitMP4_ApplyVideoConfiguration(SpitMP4Globals* g);
void spitMP4_ApplyAudioConfiguration(SpitMP4Globals* g);
void spitMP4_ApplyTextConfiguration(SpitMP4Globals* g);
void spitMP4_ApplyThumbnailConfiguration(SpitMP4Globals* g);
void spitMP4_ApplyCaptionConfiguration(SpitMP4Globals* g);
void spitMP4_ApplySubtitleConfiguration(SpitMP4Globals* g);
void spitMP4_ApplyStreamingConfiguration(SpitMP4Globals* g);
// The current rows of the instance's modes (never null: a zero row where the mode has none).
const MP4VideoConfiguration& spitMP4_CurrentVideoRow(const SpitMP4Globals* g);
const MP4AudioConfiguration& spitMP4_CurrentAudioRow(const SpitMP4Globals* g);
const MP4VideoConfiguration& spitMP4_CurrentThumbnailRow(const SpitMP4Globals* g);
// Chooses, once per process, the 'M4V ' mode's low-complexity presets when the flag is true. Every
// reader of the 'M4V ' rows goes through it first, so the choice is made before any row is read.
void spitMP4_SelectLowComplexityPreset(Boolean flag);
// The debug key that chooses them (default true).
inline constexpr char kSpitMP4LowComplexityKey[] = "MPEG4ExportLowComplexityDevicePreset";
Boolean spitMP4_IsFormatEnabled(const MP4VideoConfiguration* rows, SInt32 rowCount, const UInt8* enable,
                                SInt32 enableCount, OSType format);
Boolean spitMP4_IsAudioFormatEnabled(const MP4AudioConfiguration* rows, SInt32 rowCount, const UInt8* enable,
                                     SInt32 enableCount, OSType format);
Boolean spitMP4_IsTrackFormatEnabled(const MP4TrackConfiguration* rows, SInt32 rowCount, const UInt8* enable,
                                     SInt32 enableCount, OSType format);
// Bytes per second for an H.264 output of the size under the instance's brand and mode.
SInt32 spitMP4_InterpolateDataRateForDimensions(const SpitMP4Globals* g, SInt32 width, SInt32 height);
// A copy of the movie holding the tracks that pass through (by the pass-through flags; with
// `track`, only its copy), over the export's range. Scene and object descriptor tracks are kept
// unless `withoutSystems`.
VYStatus spitMP4_PassThroughCopy(SpitMP4Globals* g, Movie movie, Track track, TimeValue startTime,
                                 TimeValue duration, bool withoutSystems, Movie* copy);
// The device and music brands' arrangement of a movie's tracks: layers of the first enabled text
// (-2), the chapter-image video (1, enabled by the thumbnail activation, else only without enabled
// video) and the enabled video (0); the sound tracks grouped with the first enabled one and given
// 'chap' references to the chapter tracks; the subtitles grouped at layer -1.
VYStatus spitMP4_ArrangeDeviceTracks(SpitMP4Globals* g, Movie movie);
// Gives `first` the layer; every other track of the media type joins its alternate group with that
// layer; each one's 'chap' references are replaced by references to the nonzero tracks of the list
// (with text mode 'pasm' the references that resolve stay). The first failure is answered.
VYStatus spitMP4_AddTrackAlternates(SpitMP4Globals* g, Movie movie, Track first, OSType mediaType,
                                    const Track* chapters, SInt32 chapterCount, SInt16 layer);
void spitMP4_FitTrackDimensions(OSType scalingMode, SInt32 sourceWidth, SInt32 sourceHeight, SInt32 width,
                                SInt32 height, SInt32* outWidth, SInt32* outHeight);

// ---- Compression settings and settings procedures (mp4_exporter_settings.cpp) ---------------

// The values MakeSoundSettings and MakeAudioSettings take from the instance.
struct SpitMP4AudioValues {
    UInt32 channels;
    UInt32 dataRate;
    UnsignedFixed sampleRate;
    UInt32 quality;
    UInt8 variableBitRate;
};
SpitMP4AudioValues spitMP4_AudioValues(const SpitMP4Globals* g);
// AAC with no sound compressor of the format installed: encoded by the host's AAC encoder through
// the engine's audio converter path, whatever 'hrau' says.
Boolean spitMP4_AACThroughAudioConverter(const SpitMP4Globals* g);
Boolean spitMP4_UsesHighResolutionAudio(const SpitMP4Globals* g);
// New settings states (the caller owns them; null without the component).
Handle spitMP4_MakeVideoSettings(const MP4VideoConfiguration& row, UInt32 preferences, Handle settings);
Handle spitMP4_MakeSoundSettings(const MP4AudioConfiguration& row, const SpitMP4AudioValues& values, Handle settings);
Handle spitMP4_MakeAudioSettings(const MP4AudioConfiguration& row, const SpitMP4AudioValues& values, Handle settings);
// Rebuilds the sound settings from the audio row and the instance's values.
void spitMP4_RebuildSoundSettings(SpitMP4Globals* g);
// Rebuilds the video, thumbnail and sound settings from the rows and the instance's values.
void spitMP4_RebuildSettings(SpitMP4Globals* g);

// The sound compressor's AAC parameters ('m4PS'): our native record.
struct SpitMP4AACParameters {
    OSType format;  // 'mp4a'
    UInt32 flags;
    OSType codec;
    UInt32 dataRate;  // kbit/s
    UInt32 channels;
    VYStatus status;
    UInt32 quality;
    UnsignedFixed sampleRate;
};
inline constexpr OSType kSpitMP4AACParametersSelector = FourCC("m4PS");
// The encoder property record of 'spva'.
struct SpitMP4EncoderProperty {
    OSType propertyClass;  // 'aenc'
    OSType propertyID;
    UInt32 size;
    void* value;
};
VYStatus spitMP4_SetAACParameters(ComponentInstance compressor, UInt32 flags, UInt32 dataRate, OSType codec,
                                  UInt32 channels, UInt32 quality, UnsignedFixed sampleRate);

VYStatus spitMP4_VideoSettingsProc(void* instance, SourcePropertyProc sourceProc, void* sourceRefCon,
                                   OSType propertyID, void* value);
VYStatus spitMP4_SoundSettingsProc(void* instance, SourcePropertyProc sourceProc, void* sourceRefCon,
                                   OSType propertyID, void* value);
VYStatus spitMP4_ThumbnailSettingsProc(void* instance, SourcePropertyProc sourceProc, void* sourceRefCon,
                                       OSType propertyID, void* value);
VYStatus spitMP4_TextSettingsProc(void* instance, SourcePropertyProc sourceProc, void* sourceRefCon,
                                  OSType propertyID, void* value);
VYStatus spitMP4_ChapterSettingsProc(void* instance, SourcePropertyProc sourceProc, void* sourceRefCon,
                                     OSType propertyID, void* value);
// A size fitted into 320 x 240 from the movie box (0 x 0 without a movie or with an empty box).
void spitMP4_FitMovieBox(Movie movie, Fixed* width, Fixed* height);

// ---- The export (mp4_export_driver.cpp) ------------------------------------------------------

VYStatus SpitMP4_ToDataRef(SpitMP4Globals* g, Handle dataRef, OSType dataRefType, Movie movie, Track track,
                           TimeValue startTime, TimeValue duration);
// A source of the movie (or track) over the range for a 'vide', 'thmb', 'soun', 'text', 'chap' or
// 'href' source: the export engine's source reference with this exporter's settings procedure of
// the type, its procedures and the source's time scale. kErrParam for another type or a missing
// argument; on any failure nothing is made and the outputs are null.
VYStatus SpitMP4_NewGetDataAndPropertiesProcs(SpitMP4Globals* g, OSType trackType, VYTimeScale* scale, Movie movie,
                                              Track track, TimeValue startTime, TimeValue duration,
                                              SourcePropertyProc* getPropertyProc, SourceDataProc* getDataProc,
                                              void** refCon);
VYStatus SpitMP4_DisposeGetDataAndPropertiesProcs(SpitMP4Globals* g, SourcePropertyProc getPropertyProc,
                                                  SourceDataProc getDataProc, void* refCon);
// The format of the movie's one enabled sound track ('Qclq' as 'Qclp', 'Qclp' as 0); 0 without
// exactly one.
VYStatus spitMP4_GetSoundTrackFormat(Movie movie, OSType* format);
// The format of the first enabled video track when all its descriptions share one; else 0.
VYStatus spitMP4_GetVideoTrackFormat(Movie movie, OSType* format);
// The same, the chapter-image tracks (video tracks a 'chap' reference names) passed over.
VYStatus spitMP4_GetNonChapterVideoTrackFormat(Movie movie, OSType* format);
// The same for the one enabled caption ('clcp'), subtitle ('sbtl') or text track: 0 with a
// second one.
VYStatus spitMP4_GetCaptionTrackFormat(Movie movie, OSType* format);
VYStatus spitMP4_GetSubtitleTrackFormat(Movie movie, OSType* format);
VYStatus spitMP4_GetTextTrackFormat(Movie movie, OSType* format);
// The distinct formats of the descriptions of the movie's one chapter-image track (empty without
// exactly one).
VYStatus spitMP4_GetChapterImageFormats(Movie movie, std::vector<OSType>* formats);
// Whether the track is a chapter-image track of the movie: a video track a 'chap' reference names.
bool spitMP4_IsChapterImageTrack(Movie movie, Track track);
// A format check of the group checks: whether a first description's format passes in the mode.
using SpitMP4FormatCheck = Boolean (*)(const SpitMP4Globals* g, OSType format);
Boolean spitMP4_IsAudioFormatPassable(const SpitMP4Globals* g, OSType format);
Boolean spitMP4_IsSubtitleFormatPassable(const SpitMP4Globals* g, OSType format);
Boolean spitMP4_IsTextFormatPassable(const SpitMP4Globals* g, OSType format);
// The group checks: kErrNone when the movie's tracks of the kind pass as a whole, kErrInvalidTrack
// when not, kErrParam without a check. Sound and subtitles: exactly one enabled track of the type,
// every member of its alternate group passable (sound by its first description's format, 'Qclq' as
// 'Qclp' and 'Qclp' as none), and no track of the type outside the group. Chapter text: no enabled
// text track, at least one text track, every one passable.
VYStatus spitMP4_CheckSoundAlternateGroup(Movie movie, SpitMP4FormatCheck check, const SpitMP4Globals* g);
VYStatus spitMP4_CheckSubtitleAlternateGroup(Movie movie, SpitMP4FormatCheck check, const SpitMP4Globals* g);
VYStatus spitMP4_CheckDisabledTextTracks(Movie movie, SpitMP4FormatCheck check, const SpitMP4Globals* g);
// What the finishing stage needs of the instance.
SpitMP4ExportState spitMP4_ExportState(const SpitMP4Globals* g);

// ---- The export run (mp4_export_run.cpp) ----------------------------------------------------

// A source of the type over the movie (or the one track) when an enabled track with the
// characteristic qualifies (text kinds only over 'text' media), added to the instance's sources;
// its procedures out (null, and kErrNone, when no track qualifies).
VYStatus SpitMP4_SetupExport(SpitMP4Globals* g, OSType trackType, OSType characteristic, TimeValue startTime,
                             TimeValue duration, Movie movie, Track onlyTrack, SourcePropertyProc* propertyProc,
                             SourceDataProc* dataProc, void** refCon, VYTimeScale* scale);
// The sources driven into a new movie (their samples into a temporary file beside the destination)
// with the systems tracks, finished into the destination.
VYStatus SpitMP4_FromProceduresToDataRef(SpitMP4Globals* g, Handle dataRef, OSType dataRefType);
// A temporary file's reference beside the destination (which need not exist yet), from the
// destination's data handler; the bad-selector status when the handler cannot make, use and delete one.
VYStatus spitMP4_GetTempDataRef(Handle dataRef, OSType dataRefType, Handle* temporary);
// The two-phase progress: the export run 0 to 0.8, the finishing 0.8 to 1.0, one open and one close.
VYStatus spitMP4_ProgressProc(Movie movie, SInt16 message, SInt16 operation, Fixed percent, RefConType refCon);

// ---- Settings container and dictionary (mp4_exporter_containers.cpp) ------------------------

VYStatus SpitMP4_GetSettingsAsAtomContainer(SpitMP4Globals* g, VYAtomContainer* settings);
VYStatus SpitMP4_SetSettingsFromAtomContainer(SpitMP4Globals* g, VYAtomContainer settings);
VYStatus SpitMP4_GetSettingsAsDictionary(SpitMP4Globals* g, BKMutableDictionaryRef* dictionary);
VYStatus SpitMP4_SetSettingsFromDictionary(SpitMP4Globals* g, BKDictionaryRef dictionary);
