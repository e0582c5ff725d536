// The sound file exporter's instance record, its conversion record and the routines of its
// folder: the component (spit_sound.cpp), the format rules and the standard compression set-up
// (spit_sound_format.cpp), the export of a movie's sound through the movie audio extraction
// (spit_sound_movie.cpp) and the export from a client's data procedures (spit_sound_procs.cpp).
//
// Records are native: pointers, procedures and instances pointer-sized. Sound descriptions stay
// in their stored big-endian form in handles.
#pragma once

#include "export/formats/sound/sound_converter_export.h"
#include "export/utils/audio_buffer_container.h"
#include "export/utils/audio_inserts.h"
#include "host/components/components.h"
#include "host/core/audio_format.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/core/types.h"
#include "host/files/aliases.h"
#include "host/interfaces/datahandler_types.h"
#include "host/interfaces/movieexport_types.h"
#include "host/movies/movie_audio_extraction.h"
#include "host/movies/movies.h"
#include "host/sound/audio_converter.h"
#include "host/sound/sound_description.h"

namespace spitsound {

inline constexpr SInt32 kSpitSoundVersion = 0x0003001E;
inline constexpr SInt16 kSpitSoundStringList = -19174;
using namespace soundexport;  // the file types, creator and converter export pieces
inline constexpr UInt32 kDefaultFramesPerBuffer = 4096;
inline constexpr UInt32 kDefaultRenderQuality = 0x40;
inline constexpr UInt32 kMovieFillBytes = 16384;  // bytes of output packets asked of one conversion
inline constexpr TimeValue kPiecewiseSlack = 5;   // movie units a piecewise call may start off the last end
inline constexpr UInt32 kMaxEmptyConversions = 21;

struct SpitSoundInstance;

// One export's conversion state (zero-filled when made).
struct SpitSoundAudioConversion {
    SourceDataRequest request;  // the source's get-data record (export from procedures)
    UInt32 sourceTime;          // packets delivered so far: the next requested time
    SInt32 seedInUse;           // the seed of the description the converters were built for
    Boolean useMixer;
    Boolean endOfData;
    Boolean convertersBuilt;
    Boolean stop;  // the input procedures report no more input
    Boolean decoderDrained;
    Boolean dataPending;  // a chunk fetched but not yet handed on
    DataHandler dataHandler;
    UInt32 renderQuality;
    SInt64 writeOffset;
    UInt32 framesPerBuffer;
    UInt32 maxOutputPacketSize;
    UInt32 outputBufferCapacity;  // bytes of each output buffer (movie export)
    Float32 masterGain;
    UInt64 mixerSampleTime;
    SpitSoundInstance* instance;
    SonorelConverterRef exportConverter;
    SonorelConverterRef decoderConverter;
    ComponentInstance mixer;
    AudioStreamBasicDescription sourceFormat;  // what the source or the extraction delivers
    AudioStreamBasicDescription outputFormat;  // what the file holds
    AudioStreamBasicDescription decodedFormat;
    AudioStreamBasicDescription mixerOutputFormat;
    AudioChannelLayout* sourceLayout;
    UInt32 sourceLayoutSize;
    AudioChannelLayout* outputLayout;
    UInt32 outputLayoutSize;
    void* decoderCookie;
    UInt32 decoderCookieSize;
    void* encoderCookie;
    UInt32 encoderCookieSize;
    AudioBufferContainer outputBuffers;   // what the export converter fills
    AudioBufferContainer decodedBuffers;  // what the decoder fills and the mixer reads
    AudioBufferContainer sourceBuffers;   // the mixer's output, or the extraction's
};

struct SpitSoundInstance {
    ComponentInstance self;
    ComponentInstance delegate;  // the classic-sound exporter when the override is on
    MovieProgressProcPtr progressProc;
    RefConType progressRefCon;
    SoundDescriptionHandle currentDescription;  // one of the two copies below
    SoundDescriptionHandle descriptionV1;
    SoundDescriptionHandle descriptionV2;
    // The movie export's cached state (spit_sound_movie.cpp).
    UInt32 extractionTrackCount;
    Movie cachedMovie;
    Track cachedTrack;
    TimeValue cachedMovieDuration;
    VYTimeScale cachedMovieTimeScale;
    TimeValue expectedNextStart;
    SpitSoundAudioConversion* conversion;
    OSType fileType;  // the component's own subtype
    // The one data source of the export from procedures.
    SourcePropertyProc sourcePropertyProc;
    SourceDataProc sourceDataProc;
    void* sourceRefCon;
    VYTimeScale sourceTimeScale;
    Boolean sourceAdded;
    Boolean piecewise;  // consecutive 'snd ' handle exports of one movie
    Boolean highResolution;
    Boolean progressOpen;
    TimeValue durationValue;
    VYTimeScale durationScale;
    UInt32 outputSampleRate;  // whole hertz
    UInt32 bytesWritten;
    UInt32 framesWritten;
    AudioStreamBasicDescription outputBasicDescription;  // of the current description
    ComponentInstance stdSound;  // 'scdi'/'soun'
    ComponentInstance stdAudio;  // 'scdi'/'audi'
    Movie setupMovie;            // what the standard audio component was last set up for
    Track setupTrack;
    Boolean limitsSet;
    SoundDescriptionHandle lastTakenDescription;  // compared by identity only
    // Piecewise carry-over: output packets made past the end of the last call.
    Handle carryOver;
    UInt32 carryOverBytes;
    UInt32 carryOverPackets;
    UInt32 carryOverFrames;
    TimeValue previousEndTime;
    Movie propertyMovie;  // 'qtmv'
    Track propertyTrack;  // 'ottr'
    MovieAudioExtractionRef extraction;
    AudioInsertEntry* movieInsert;
    AudioInsertEntry* trackInserts;
    Boolean insertsRegistered;
};

// ---- spit_sound.cpp ----
VYStatus SpitSoundOpen(SpitSoundInstance* g, ComponentInstance self);
VYStatus SpitSoundClose(SpitSoundInstance* g, ComponentInstance self);
VYStatus SpitSoundVersion(SpitSoundInstance* g);
VYStatus SpitSoundGetComponentPropertyInfo(SpitSoundInstance* g, ComponentPropertyClass propClass,
                                           ComponentPropertyID propID, ComponentValueType* propType,
                                           ByteCount* propSize, UInt32* propFlags);
VYStatus SpitSoundGetComponentProperty(SpitSoundInstance* g, ComponentPropertyClass propClass,
                                       ComponentPropertyID propID, ByteCount bufferSize, void* value,
                                       ByteCount* sizeOut);
VYStatus SpitSoundSetComponentProperty(SpitSoundInstance* g, ComponentPropertyClass propClass,
                                       ComponentPropertyID propID, ByteCount size, const void* value);
VYStatus SpitSoundSetProgressProc(SpitSoundInstance* g, MovieProgressProcPtr proc, RefConType refCon);
VYStatus SpitSoundSetSampleDescription(SpitSoundInstance* g, Handle desc, OSType mediaType);
VYStatus SpitSoundDoUserDialog(SpitSoundInstance* g, Movie movie, Track track, TimeValue start, TimeValue duration,
                               Boolean* canceled);
VYStatus SpitSoundAddDataSource(SpitSoundInstance* g, OSType trackType, VYTimeScale scale, SInt32* trackID,
                                SourcePropertyProc getPropertyProc, SourceDataProc getDataProc, void* refCon);
VYStatus SpitSoundValidate(SpitSoundInstance* g, Movie movie, Track track, Boolean* valid);
VYStatus SpitSoundGetSettingsAsAtomContainer(SpitSoundInstance* g, VYAtomContainer* settings);
VYStatus SpitSoundSetSettingsFromAtomContainer(SpitSoundInstance* g, VYAtomContainer settings);
VYStatus SpitSoundGetFileNameExtension(SpitSoundInstance* g, OSType* extension);
VYStatus SpitSoundGetShortFileTypeString(SpitSoundInstance* g, StringPtr typeString);

// ---- spit_sound_format.cpp ----
VYStatus spitSoundAdjustOutputFormatForFileType(SpitSoundInstance* g, SoundDescriptionHandle description);
// The rules on a stream description alone, for a file type: whether the 'chan' and 'wave'
// extensions are to be removed comes back in the flags.
void AdjustBasicDescriptionForFileType(OSType fileType, AudioStreamBasicDescription* d, bool* dropLayout,
                                       bool* dropCookie);
VYStatus GetInputSampleDescription(SpitSoundInstance* g, Movie movie, Track track, SoundDescriptionHandle* out);
VYStatus GetDefaultSampleDescription(SpitSoundInstance* g, Movie movie, Track track, SoundDescriptionHandle* out);
VYStatus SpitSoundStdAudioSetup(SpitSoundInstance* g, Movie movie, Track track, SoundDescriptionHandle description,
                                Boolean force);
// The instance's standard compression component in use (the audio one with the switch on).
ComponentInstance StdComponentInUse(SpitSoundInstance* g);
void CloseStdComponentInUse(SpitSoundInstance* g);

// ---- spit_sound_movie.cpp ----
VYStatus SpitSoundToDataRef(SpitSoundInstance* g, Handle dataRef, OSType dataRefType, Movie movie, Track track,
                            TimeValue start, TimeValue duration);
VYStatus SpitSoundToFile(SpitSoundInstance* g, const FSSpec* file, Movie movie, Track track, TimeValue start,
                         TimeValue duration);
VYStatus SpitSoundToHandle(SpitSoundInstance* g, Handle h, Movie movie, Track track, TimeValue start,
                           TimeValue duration);
VYStatus SpitSoundToSoundResourceFile(SpitSoundInstance* g, AliasHandle alias, Movie movie, Track track,
                                      TimeValue start, TimeValue duration);
VYStatus spitSoundCommon(SpitSoundInstance* g, Handle sound, DataHandler dh, Movie movie, Track track,
                         TimeValue start, TimeValue duration);
void CleanupAudioConversion(SpitSoundInstance* g);
// Whether a header of `headerLength` bytes still states its sizes with `more` bytes of samples after
// `written` (the headers' sizes are 32-bit).
bool SoundDataFitsHeader(UInt32 headerLength, UInt64 written, UInt64 more);
void FreeAudioConversion(SpitSoundAudioConversion* c);
VYStatus BuildNewExportConverter(SpitSoundAudioConversion* c);
// Audio service statuses as the exporter returns them: 0, -50 and -10899..-10801 pass, any other -50.
VYStatus AudioServiceStatus(VYStatus err);
// The header writer of the file type at *offset (nothing for a type without a header).
VYStatus WriteFileHeader(OSType fileType, DataHandler dh, SInt32* offset, SoundDescriptionHandle description,
                         SInt64 dataSize);
// Opens the data handler of a reference for writing with its reference set.
VYStatus OpenWriteHandler(Handle dataRef, OSType dataRefType, DataHandler* out);

// ---- spit_sound_procs.cpp ----
VYStatus SpitSoundFromProceduresToDataRef(SpitSoundInstance* g, Handle dataRef, OSType dataRefType);
VYStatus SpitSoundV1FromProceduresToDataRef(SpitSoundInstance* g, Handle dataRef, OSType dataRefType);

}  // namespace spitsound
