// The classic-sound sound file exporter's records and the routines of its folder: the mix-down
// world (snd_world.cpp), the export driver and its default description (classic_driver.cpp), the
// export from procedures (classic_procs.cpp) and the component (spit_sound_classic.cpp).
//
// Records are native: pointers, handles, routines and instances pointer-sized. Sound descriptions
// stay in their stored big-endian form in handles.
#pragma once

#include "export/formats/sound/sound_converter_export.h"
#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/core/types.h"
#include "host/files/aliases.h"
#include "host/interfaces/datahandler_types.h"
#include "host/interfaces/movieexport_types.h"
#include "host/interfaces/sound_types.h"
#include "host/movies/movies.h"
#include "host/sound/compression_info.h"
#include "host/sound/sound_description.h"

struct SMGetDataRef;  // export/sources/source_movie.h

namespace classicsound {

inline constexpr SInt32 kClassicSoundVersion = 0x0003001E;
inline constexpr SInt16 kClassicSoundStringList = -19174;
using namespace soundexport;  // the file types, creator and converter export pieces
inline constexpr OSType kSoundSourceReference = FourCC("ssrc");
inline constexpr UInt32 kPumpBytes = 32768;       // bytes of output one pull of the world asks for
inline constexpr TimeValue kSegmentSlack = 5;     // movie units a segment may start off the last end
inline constexpr TimeValue kMostSilence = 16384;  // media units of one silent buffer
inline constexpr TimeValue kDVSampleSlack = 199;  // media units into a DV frame that end at its start
inline constexpr UInt32 kSoundDataFlags = 0x80;
inline constexpr UInt32 kWholeSampleInfoBit = 0x20;  // 'snfo' 1, second word: feed whole samples
inline constexpr SInt32 kSearchEnabledSound = kMovieTrackMediaType | kMovieTrackEnabledOnly;  // 5
inline constexpr OSType kFormatMP3InWave = 0x6D730055;  // 'ms' 00 55
inline constexpr OSType kFormatMP3 = FourCC(".mp3");
inline constexpr OSType kFormatDVAudio = FourCC("vdva");

struct ClassicSoundInstance;

// The mix-down chain: a mixer, and a compressor or format converter behind it when one is needed.
struct SndWorld {
    ComponentInstance outputComponent;     // the chain head
    SoundComponentData* pendingOutput;     // the chain's last record, not yet copied out whole
    SoundComponentData outputDescription;  // flags 0x80, format, channels, size, rate, 32767 frames
    CompressionInfo outputCompression;     // bytesPerFrame: one packet of all channels
};

// One mixer source per sound track.
struct SndSource {
    ExtendedSoundParamBlock pb;  // handed to the mixer; pb.refCon is this record
    VYStatus status;             // the completion routine's last status
    Track track;
    Media media;
    TimeValue intervalStart;  // track time
    TimeValue nextTrackTime;  // end of the current interval
    TimeValue endTrackTime;
    SoundSource sourceID;
    SInt32 descriptionIndex;  // 0: none yet
    TimeValue nextMediaTime;  // -1: none
    TimeValue mediaLeft;      // media duration still to fetch in the interval
    Handle sampleData;
    VYTimeScale mediaScale;
    SInt32 trackID;
    UInt32 samplesPerPacket;
    UInt16 leftVolume;   // 8.8
    UInt16 rightVolume;  // 8.8
    Boolean silence;
    Boolean soundSource;     // the track has 'ssrc' references
    Boolean variablePacket;  // compression ID -2
    Handle frameSizes;
    Boolean drain;
    Boolean wholeSample;
    Boolean dvAudio;
    // Ours: the description's own rate, which a silent buffer replaced in the block.
    UnsignedFixed descriptionRate;
    Boolean lastInterval;
    ClassicSoundInstance* owner;
};

enum class ByteRule : UInt8 { kFrames, kPackets };

struct ClassicSoundInstance {
    ComponentInstance self;
    MovieProgressProcPtr progressProc;
    RefConType progressRefCon;
    SoundDescriptionHandle outputDescription;  // the exporter's copy, none until set
    // The sound world.
    SndSource* sources;
    UInt32 sourceCount;
    SndWorld* world;
    Movie worldMovie;
    TimeValue exportEnd;  // track time
    OSType fileType;
    // The data source of the export from procedures.
    SourcePropertyProc sourcePropertyProc;
    SourceDataProc sourceDataProc;
    void* sourceRefCon;
    VYTimeScale sourceTimeScale;
    Boolean sourceAdded;
    Boolean segmented;
    Boolean worldReady;
    // Output bookkeeping of an export.
    ByteRule byteRule;
    CompressionInfo outputCompression;
    UInt32 outputRate;  // whole hertz: the output time scale
    SInt16 outputSampleSize;
    SInt16 outputChannels;
    // Output made past the end of the last segment.
    Handle leftover;
    UInt32 leftoverBytes;
    UInt32 leftoverPackets;
    UInt32 leftoverFrames;
    TimeValue lastEndTime;
    // Sound the mix-down chain cannot read, as 'snd ' resources: decoded through the audio converter
    // from a source kept across calls, so that consecutive ranges of one movie continue its decoding.
    SMGetDataRef* decoded;
    Movie decodedMovie;
    Track decodedTrack;
    VYTimeScale decodedScale;
};

// ---- snd_world.cpp ----
VYStatus BuildSndWorld(ClassicSoundInstance* g, OSType format, SInt16 channels, SInt16 sampleSize, UnsignedFixed rate,
                       Handle waveExtension);
VYStatus CreateSndSources(ClassicSoundInstance* g, Movie movie, Track track, TimeValue start, TimeValue end,
                          Boolean segmented);
// Whether the world serves `movie` (or `track`) as it stands.
bool SndWorldFits(ClassicSoundInstance* g, Movie movie, Track track);
// Sources of a reused world restart at `start` (outside segmented export).
VYStatus RestartSndSources(ClassicSoundInstance* g, TimeValue start, TimeValue end);
VYStatus DrainSndWorld(ClassicSoundInstance* g);
VYStatus NewSndSource(SndWorld* world, Handle soundDescription, UnsignedFixed rate, SInt16 sampleSize, SInt16 channels,
                      OSType format, UInt8* buffer, SInt32 sampleCount, SndSource* sourceRecord,
                      SoundParamProcPtr moreRoutine, SoundParamProcPtr completionRoutine,
                      ExtendedSoundParamBlock* parameterBlock, SoundSource* outSourceID,
                      const CompressionInfo* compressionInfo, const UInt8* waveData, UInt32 waveSize,
                      const UInt8* flapData);
Boolean myCompletionRoutine(SoundParamBlockPtr* parameterBlock);
VYStatus GetSndWorldData(ClassicSoundInstance* g, SndWorld* world, UInt8* buffer, UInt32* byteCount,
                         UInt32* outFrames, UInt32* outPackets, Boolean* outDone);
void disposeMySoundWorld(ClassicSoundInstance* g);
// 8.8 left and right from a volume (255 counts as 256, negative as 0) and a balance (-128..128).
void VolumesFromBalance(SInt32 volume, SInt32 balance, UInt16* left, UInt16* right);
// Whether the default 'sdec' of the format asks for whole samples ('snfo' 1, bit 0x20).
bool WantsWholeSamples(OSType format);

// ---- classic_driver.cpp ----
VYStatus spitSoundCommon(ClassicSoundInstance* g, Handle sound, DataHandler dh, Movie movie, Track track,
                         TimeValue start, TimeValue duration);
VYStatus GetDefaultSampleDescription(ClassicSoundInstance* g, Movie movie, Track track,
                                     SoundDescriptionHandle* out);
// The output format of the export driver's table, for a file type and a description format.
OSType ClassicOutputFormat(OSType fileType, OSType descriptionFormat, SInt16 sampleSize);
// Bytes of `frames` output frames by the instance's byte-count rule.
UInt32 BytesForFrames(const ClassicSoundInstance* g, UInt32 frames);

// ---- classic_procs.cpp ----
VYStatus SpitSoundSoundMgrFromProceduresToDataRef(ClassicSoundInstance* g, Handle dataRef, OSType dataRefType);

// ---- spit_sound_classic.cpp ----
VYStatus SpitSoundSoundMgrSetSampleDescription(ClassicSoundInstance* g, Handle desc, OSType mediaType);

}  // namespace classicsound
