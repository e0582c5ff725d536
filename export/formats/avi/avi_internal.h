// What the AVI exporter's files share: its instance and source records, the file writer's chunk
// primitives, the stream encoders and the component's routines.
#pragma once

#include <cstddef>

#include "host/atoms/atom_container.h"
#include "host/components/components.h"
#include "host/components/component_properties.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/core/types.h"
#include "host/dialogs/dialogs.h"
#include "host/graphics/graphics.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_transcode.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/interfaces/movieexport_types.h"
#include "host/interfaces/sound_types.h"
#include "host/interfaces/stdcompression_types.h"
#include "host/sound/compression_info.h"
#include "host/sound/sound_manager.h"

namespace avi {

inline constexpr OSType kVideoType = FourCC("vide");
inline constexpr OSType kSoundType = FourCC("soun");
inline constexpr OSType kAVIFileType = FourCC("VfW ");
inline constexpr OSType kAVIFileCreator = FourCC("ZVRP");
inline constexpr OSType kAVIFileExtension = FourCC("avi ");
inline constexpr SInt16 kSpitAVIStringList = -19174;
inline constexpr SInt16 kSpitAVIShortTypeString = 11;
inline constexpr SInt16 kSpitAVIDialogID = -19173;

// Info types of the standard sound compression component's settings.
inline constexpr OSType kSoundFormatInfo = FourCC("ssct");
inline constexpr OSType kSoundChannelsInfo = FourCC("sscc");
inline constexpr OSType kSoundSampleSizeInfo = FourCC("ssss");
inline constexpr OSType kSoundSampleRateInfo = FourCC("ssrt");

// Component properties of the exporter (class 'spit').
inline constexpr OSType kPropSizingMovie = FourCC("pfsm");
inline constexpr OSType kPropEncodedWidth = FourCC("derw");
inline constexpr OSType kPropEncodedHeight = FourCC("derh");
inline constexpr OSType kPropDisplayWidth = FourCC("dedw");
inline constexpr OSType kPropDisplayHeight = FourCC("dedh");

// The byte/frame rule of a sound format (from its compression information).
struct ByteFrameRule {
    CompressionInfo info{};
    UInt32 bytesPerFrame = 0;  // uncompressed: channels x sample size / 8
    bool compressed = false;
    UInt32 FramesOf(UInt64 bytes) const;
    UInt64 BytesOf(UInt64 frames) const;
};

struct SpitAVIDataSource {
    OSType trackType;             // 'vide' or 'soun'
    SInt32 trackID;               // sources added before it + 1
    SourcePropertyProc getPropertyProc;
    SourceDataProc getDataProc;
    void* refCon;
    VYTimeScale timeScale;        // of the source
    TimeValue nextTime;           // sound: the next time to ask for
    UInt32 chunkCount;            // video frames or sound chunks written
    UInt32 promisedFrames;        // sound: the sample frames the last chunk brought the file to
    Fixed width, height;          // video: 0 = the first frame's description's
    Handle streamBuffer;          // the encoded frame, or converted sound not yet written
    SInt32 lastSeed;              // 0 = none seen yet
    // Video encoder state.
    ImageDescriptionHandle sourceDescription;  // copy of the source's
    ComponentInstance compressor;              // standard image compression
    ImageDescriptionHandle compressedDescription;  // the compressor's
    ImageSequence decompressSequence;
    ImageTranscodeSequence transcoder;
    ImageDescriptionHandle transcodedDescription;
    GWorldPtr offscreen;
    SCSpatialSettings spatial;
    SCTemporalSettings temporal;
    SCDataRateSettings dataRate;
    Handle codecSettings;         // 'cdec'; 0 = none
    // Sound encoder state.
    SoundConverter converter;
    SoundComponentData outputFormat;
    Ptr outputBuffer;
    UInt32 outputBufferSize;
    UInt32 maxInputBytes;         // the largest input of one conversion call
    Boolean endOfSound;
    ByteFrameRule inputRule;
    ByteFrameRule outputRule;
    SpitAVIDataSource* next;
};

struct SpitAVIInstance {
    ComponentInstance self;
    MovieProgressProcPtr progressProc;
    RefConType progressRefCon;
    ComponentInstance helper;     // the standard movie exporter
    SpitAVIDataSource* sources;   // newest first
    SInt32 sourceCount;
    Handle videoSettings;         // 'ssta' of the standard image compression component
    Handle soundSettings;         // 'ssta' of the standard sound compression component
    Handle workingVideoSettings;  // the dialog's copies
    Handle workingSoundSettings;
    Boolean soundEnabled;
    Boolean videoEnabled;
    Boolean workingSoundEnabled;
    Boolean workingVideoEnabled;
    Boolean themedDrawing;
    Fixed defaultFrameRate;       // frames per second during a to-data-reference export; 0 = none
    Movie sizingMovie;            // 'pfsm'
};

// ---- The file writer (avi_writer.cpp) ----
VYStatus SpitAVIFromProceduresToDataRef(SpitAVIInstance* g, Handle dataRef, OSType dataRefType);
VYStatus createChunk(OSType id, const void* data, UInt32 length, Handle* out);
VYStatus createListChunk(OSType listID, OSType listType, const void* data, UInt32 length, Handle* out);
VYStatus addIndexChunkEntry(Handle index, OSType id, UInt32 flags, UInt32 offset, UInt32 size);
VYStatus rDataHWriteByHandle(DataHandler dh, Handle h, const wide* offset);
VYStatus createAVIHeaderListChunk(SpitAVIInstance* g, UInt32 videoFrames, UInt32 maxBytesPerSecond,
                                  UInt32 soundFrames, Handle* out);
// The header size estimate H: 88, 124 + the palette for video, 104 for sound.
UInt32 headerSizeEstimate(bool video, SInt16 depth, bool sound);
// Samples per frame period, 16.16 (two-part division at 32768 Hz and above).
Fixed soundSamplesPerFrame(UnsignedFixed rate, Fixed frameRate);
// Whether a file of `end` bytes (chunks to come included) still has 32-bit sizes and offsets.
bool FitsAVI(UInt64 end);
void resetSource(SpitAVIDataSource* s);
SpitAVIDataSource* firstSourceOfType(SpitAVIInstance* g, OSType type);

// ---- The stream encoders (avi_encoders.cpp) ----
// Writes a chunk (header, data, pad byte) at *position, advancing it; refuses with -2125 a chunk
// that would take the file (with the index to come) past 32-bit sizes.
VYStatus writeChunk(DataHandler dh, OSType id, const void* data, UInt32 length, wide* position, Handle index);
VYStatus outputVideo(SpitAVIDataSource* s, DataHandler dh, wide* position, Handle index, UInt32* length);
VYStatus getSoundSample(SpitAVIDataSource* s, Handle buffer);
VYStatus flushSound(SpitAVIDataSource* s, Handle buffer);
void cleanUpVideoCompressionStuff(SpitAVIDataSource* s);
VYStatus makeByteFrameRule(OSType format, SInt16 channels, SInt16 sampleSize, ByteFrameRule* rule);

// ---- The component (avi_component.cpp) ----
VYStatus SpitAVIOpen(SpitAVIInstance* g, ComponentInstance self);
VYStatus SpitAVIClose(SpitAVIInstance* g, ComponentInstance self);
VYStatus SpitAVIVersion(SpitAVIInstance* g);
VYStatus SpitAVIAddDataSource(SpitAVIInstance* g, OSType trackType, VYTimeScale scale, SInt32* trackID,
                              SourcePropertyProc getPropertyProc, SourceDataProc getDataProc, void* refCon);
VYStatus SpitAVIToFile(SpitAVIInstance* g, const FSSpec* file, Movie movie, Track track, TimeValue start,
                       TimeValue duration);
VYStatus SpitAVIToDataRef(SpitAVIInstance* g, Handle dataRef, OSType dataRefType, Movie movie, Track track,
                          TimeValue start, TimeValue duration);
VYStatus SpitAVISetProgressProc(SpitAVIInstance* g, MovieProgressProcPtr proc, RefConType refCon);
VYStatus SpitAVIValidate(SpitAVIInstance* g, Movie movie, Track track, Boolean* valid);
VYStatus SpitAVINewGetDataAndPropertiesProcs(SpitAVIInstance* g, OSType trackType, VYTimeScale* scale, Movie movie,
                                             Track track, TimeValue start, TimeValue duration,
                                             SourcePropertyProc* getPropertyProc, SourceDataProc* getDataProc,
                                             void** refCon);
VYStatus SpitAVIDisposeGetDataAndPropertiesProcs(SpitAVIInstance* g, SourcePropertyProc getPropertyProc,
                                                 SourceDataProc getDataProc, void* refCon);
VYStatus SpitAVIGetSettingsAsAtomContainer(SpitAVIInstance* g, VYAtomContainer* settings);
VYStatus SpitAVISetSettingsFromAtomContainer(SpitAVIInstance* g, VYAtomContainer settings);
VYStatus SpitAVIGetFileNameExtension(SpitAVIInstance* g, OSType* extension);
VYStatus SpitAVIGetShortFileTypeString(SpitAVIInstance* g, StringPtr typeString);
VYStatus SpitAVIGetSourceMediaType(SpitAVIInstance* g, OSType* mediaType);
VYStatus SpitAVIGetComponentPropertyInfo(SpitAVIInstance* g, ComponentPropertyClass propClass,
                                         ComponentPropertyID propID, ComponentValueType* type, ByteCount* size,
                                         UInt32* flags);
VYStatus SpitAVIGetComponentProperty(SpitAVIInstance* g, ComponentPropertyClass propClass,
                                     ComponentPropertyID propID, ByteCount size, void* value, ByteCount* sizeUsed);
VYStatus SpitAVISetComponentProperty(SpitAVIInstance* g, ComponentPropertyClass propClass,
                                     ComponentPropertyID propID, ByteCount size, const void* value);
VYStatus getDefaultVideoSettings(Handle* settings);
VYStatus getDefaultSoundSettings(Handle* settings);
// A standard compression component of the subtype ('imag' or 'soun') given the settings state
// (and, for images, 'pref' first).
VYStatus openConfiguredCompressor(OSType subtype, UInt32 preferences, Handle settings, ComponentInstance* out);

// ---- The dialog (avi_dialog.cpp) ----
VYStatus SpitAVIDoUserDialog(SpitAVIInstance* g, Movie movie, Track track, TimeValue start, TimeValue duration,
                             Boolean* cancelled);
// Items 7 and 8: the working settings as text; items 9 and 10: the frames of the stream groups.
void spitAVIDrawSettings(DialogRef dialog, SInt16 item);
void spitAVIDrawBox(DialogRef dialog, SInt16 item);
// The standard filter first, then command-V and command-S for the two check boxes when active.
Boolean spitAVIDialogFilterProc(DialogRef dialog, EventRecord* event, int16_t* itemHit);

}  // namespace avi
