// The export engine's per-source record (NuOutputTrack) and the video engine's operations on it.
//
// The standard movie exporter keeps one record per data source, back to back in a handle; the
// record is native (references pointer-sized) and lives only in memory. The common fields and the
// video fields come first, in the engine's order; the sound engine's fields follow them.
//
// A video record goes: zero -> NuStartVideo (settings read) -> for each pass NuStartVideoPass,
// NuOutputVideo until -39, NuStopVideoPass -> NuStopVideo (the track finished) -> NuEmptyOutputTrack.
// Every release tolerates fields already empty and leaves them zero.
#pragma once

#include <atomic>
#include <cstddef>

#include "export/sources/source_movie.h"
#include "export/utils/export_utils.h"
#include "host/atoms/atom_container.h"
#include "host/atoms/sample_table_object.h"
#include "host/core/audio_format.h"
#include "host/core/status.h"
#include "host/core/timerecord.h"
#include "host/core/types.h"
#include "host/graphics/graphics.h"
#include "host/icm/compression_session.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/decompression_session.h"
#include "host/icm/image_transcode.h"
#include "host/interfaces/datahandler_types.h"
#include "host/interfaces/imagecodec_types.h"
#include "host/interfaces/media_types.h"
#include "host/interfaces/movieexport_types.h"
#include "host/interfaces/sound_types.h"
#include "host/interfaces/stdcompression_types.h"
#include "host/movies/movie_import.h"
#include "host/movies/movies.h"
#include "host/pixelbuffer/pixel_buffer.h"
#include "host/sound/compression_info.h"
#include "host/sound/sound_manager.h"

// A classic-path sample waiting to be added to the output media as part of one chunk.
struct NuSampleReference {
    SInt64 dataOffset;
    UInt32 dataSize;
    TimeValue durationPerSample;  // in the media's scale
    UInt32 numberOfSamples;       // always 1 here
    UInt16 sampleFlags;
};

// 'mpes': multi-pass allowed and its largest pass count (0: the encoder decides).
struct NuMultiPassSettings {
    UInt8 allowMultiPass;
    UInt8 maxPassCount;
};

// 'isfr' (device mode): the value is the address of such a table.
struct NuFrameSizeEntry {
    Fixed frameRate;
    Fixed width;
    Fixed height;
};
struct NuFrameSizeTable {
    SInt32 count;
    SInt32 reserved;
    NuFrameSizeEntry entries[1];  // count of them
};

// 'vdri' (device mode): a data rate for a frame size, in bytes per second (0 or less: none).
using NuDataRateProc = SInt32 (*)(void* refCon, SInt32 width, SInt32 height);
struct NuDataRateProcRecord {
    NuDataRateProc proc;
    void* refCon;
};

// Bits of passModeFlags (the compression session's pass modes).
inline constexpr UInt32 kNuPassModeOutputFrames = kVYPassOutputsFrames;
inline constexpr UInt32 kNuPassModeNoSourceFrames = kVYPassNeedsNoSource;
inline constexpr UInt32 kNuPassModeNotReady = kVYPassNotReadyToOutput;

// Encoder-driven multi-pass runs at most this many passes.
inline constexpr UInt32 kNuMaxPasses = 13;
// Data rate (bytes per second) of a configuration that cannot state one.
inline constexpr SInt32 kNuDefaultDataRate = 256000;
// A maximum frame rate asking for the best rate of the codec.
inline constexpr Fixed kNuBestFrameRate = 0x7FFF0000;
inline constexpr Fixed kNuBestFrameRateShort = 0x7FFF;
// Compression preferences the session path adds.
inline constexpr UInt32 kNuSessionPreferences = kSCCompressionSessionItems;
inline constexpr UInt32 kNuMultiPassPreferences = kSCAllowZeroFrameRate | kSCAllowZeroKeyFrameRate;
// The last pass of a record whose encoder is not ready to output frames.
inline constexpr VYStatus kErrEncoderNotReady = kErrCodecUnsupportedSampling;

struct NuOutputTrack {
    OSType trackType;  // 'vide' for video
    SInt32 trackID;    // from 1
    Movie outputMovie;
    Track outputTrack;  // made at the first frame output
    Media outputMedia;
    VYTimeScale mediaTimeScale;
    SourcePropertyProc getPropertyProc;  // always asked for track 1
    SourceDataProc getDataProc;
    void* refCon;
    VYTimeScale sourceTimeScale;
    TimeValue currentTime;  // output position in sourceTimeScale
    UInt8 endOfData;
    UInt8 passThrough;  // classic path: the segment is copied or transcoded
    SInt32 lastDescriptionSeed;
    ImageDescriptionHandle sourceDescription;  // owned copy
    ComponentInstance compressor;              // classic path: 'scdi'/'imag' running a sequence
    ImageSequence decompressSequence;
    GWorldPtr offscreen;
    ImageDescriptionHandle compressedDescription;  // the compressor's or the session's
    Fixed width;                                   // 'wdth'; 0: the source's
    Fixed height;                                  // 'hegt'
    Fixed trackWidth;                              // 'twdt'; 0: width
    Fixed trackHeight;                             // 'thgt'
    UInt32 pixelAspectRatio[2];                    // 'pasp'
    SInt32 cleanAperture[8];                       // 'clap'
    OSType scalingMode;                            // 'scam'
    OSType apertureScalingMode;                    // ('scdv','dscm')
    OSType apertureMode;                           // 'srap'
    Fixed sourceWidth;                             // 'swid'
    Fixed sourceHeight;                            // 'shgt'
    Fixed pixelAspectScale;                        // session path
    UInt8 isVideo;
    SCSpatialSettings spatialSettings;    // 'sptl'; codec type 0: no compression configured
    SCTemporalSettings temporalSettings;  // 'tprl'; frame rate 0: the source's timing
    SCDataRateSettings dataRateSettings;  // 'drat'
    OSType codecManufacturer;             // 'cmfr'; 0: any
    VYAtomContainer effectDescription;    // 'iflt', owned
    ImageDescriptionHandle effectImageDescription;
    ImageSequence effectSequence;
    CDSequenceDataSourcePtr effectSource;
    TimeBase effectTimeBase;
    ICMFrameTimeRecord effectFrameTime;
    ImageDescriptionHandle effectSourceDescription;
    TimeValue duration;  // 'dura' in sourceTimeScale; 0: not given
    ImageTranscodeSequence transcoder;
    ImageDescriptionHandle transcodedDescription;
    UInt8 allowTranscode;            // 'trnc'
    UInt8 useExporterConfiguration;  // 'ucfg'
    UInt8 prependMPEG4VideoHeaders;
    UInt8 appendMPEG4VideoTrailers;
    OSType chunkCodecType;
    SInt32 preferredChunkSize;  // 0: none
    SInt32 chunkAlignment;      // a power of two; 0: none
    Handle codecSettings;       // 'cdec', owned
    UInt8 deinterlace;          // 'dint'
    SInt64 pendingOffset;       // classic path: the compressed frame held back one step
    UInt32 pendingSize;         // 0: none held
    TimeValue pendingDuration;
    SInt16 pendingFlags;
    SInt32 referenceCapacity;
    NuSampleReference* references;  // owned
    SInt32 referenceCount;
    UInt32 batchBytes;
    TimeValue batchDuration;
    UInt32 chunkBytes;
    SInt64 nextChunkOffset;
    Ptr padBuffer;  // owned, zero-filled
    UInt32 padBufferSize;
    NuMultiPassSettings multiPassSettings;  // 'mpes'
    DataRateLimits dataRateLimits;          // 'hard'
    UInt8 endsSetting[2];                   // 'ends'
    UInt32 compressionPreferences;          // 'pref'
    SInt32 psfrSetting;                     // 'psfr'
    ICMCompressionSessionRef compressionSession;
    ICMCompressionSessionOptionsRef compressionSessionOptions;
    ICMDecompressionSessionRef decompressionSession;  // null: the source is uncompressed
    FWPixelBufferPoolRef effectBufferPool;
    UInt32 passCount;  // 1, or 13 for encoder-driven multi-pass; 0 without a compressor
    UInt32 passIndex;  // passes started, skipped ones not counted
    UInt32 passModeFlags;
    UInt8 useCompressionSession;
    UInt8 nextPassIsFinal;
    UInt8 skipPass;                    // sits out the current pass (and is left out of its progress)
    UInt8 allowFrameReordering;        // 'bfra'
    UInt8 noSourceFrames;              // the coming pass needs no source frames
    UInt8 supportsNoSourceSamplePass;  // 'nssp'
    UInt8 honourKeyFrameRequests;      // 'akff'
    TimeValue minFrameDuration;        // from 'mfra', in sourceTimeScale
    UInt8 deviceMode;
    UInt8 allowOptimizations;      // 'opti'
    UInt8 allowSingleFieldDecode;  // 'sfmv'
    DataHandler dataHandler;       // session path: saved by each frame call
    wide* fileOffset;              // session path: the export's write position
    VYMutableSampleTableRef sampleTable;
    SInt64 sampleDescriptionID;  // 0: not added yet
    // Classic copy of a track shown out of decode order: its media, copied sample by sample in decode
    // order from copyDecodeTime (media units) with the display offsets; null otherwise.
    Media copyMedia;
    TimeValue64 copyDecodeTime;
    // The samples copied, in the media's decode times: from copyDecodeStart (a sync sample's) to
    // copyDecodeEnd; the copy shows copyDisplayDuration of them from its first display time (0: all).
    TimeValue64 copyDecodeStart, copyDecodeEnd, copyDisplayDuration;
    Ptr sentinel;                // session path: bytes after every compressed frame for the decoder
    SInt32 sentinelSize;
    double passStartProgress;
    double passEndProgress;      // read by the driver
    UInt64 frameCount;           // 'frco' or computed
    UInt32 avcLevel;             // device mode
    void* temporaryStorage;      // the exporter's 'tmpd'
    UInt8 chapterTrack;          // 'chap': the track is left disabled
    SInt32 dataRateKbps;         // summed by the driver to preallocate the file
    UInt8 compressorFirstFrame;  // classic path: the compressor has produced no frame yet
    // Session path: frames handed to the decompression session whose last tracking call has not come.
    // Shared with the session's threads: read and written only through std::atomic_ref.
    UInt32 framesInDecoder;
    // Session path: the first failure that dropped a decoded frame (0: none). Frames are dropped one at a
    // time without ending the export, but an output pass that wrote no frame at all ends with it. Shared
    // with the session's threads: read and written only through std::atomic_ref.
    VYStatus droppedFrameStatus;

    // The sound engine's fields (export/engine/sound_engine.h). codecSettings above is the sound
    // settings' 'cdec' too: for a sound record an atom list of the output format.
    SourceDataRequest getDataParams;              // handed to getDataProc, the short form
    struct NuAudioExportState* audioExport;       // owned; made on first need
    Handle outputSoundDescription;                // owned, stored form; kept across format changes
    UInt32 outputBufferBytes;                     // audio path: capacity of the output buffers
    UInt32 packetsPerFill;                        // audio path: output packets asked per fill
    SonorelStreamPacketDescription* packetDescriptions;  // audio path, owned: packetsPerFill of them
    SoundConverter soundConverter;                // classic path; null: none open
    Ptr soundOutputBuffer;                        // classic path, owned
    UInt32 soundOutputBufferSize;
    SInt16 outputFrameSize;                       // uncompressed: bytes a frame; -1 compressed
    CompressionInfo outputCompressionInfo;
    UnsignedFixed inputRateSetting;               // 'ssir': 0, the output description's rate
    OSType compressionTypeSetting;                // 'ssct': 0, the source's format
    SInt16 channelCountSetting;                   // 'sscc'
    SInt16 sampleSizeSetting;                     // 'ssss'
    UnsignedFixed sampleRateSetting;              // 'ssrt'
    const OSType* allowedCompressionTypes;        // a format exporter's list; null: any
    SInt32 allowedCompressionTypeCount;
    UInt8 allowVariableBitRate;                   // 'cvbr'
    UInt8 highResolutionAudio;                    // the source answered 'hrau' true (audio path)
    TimeValue chunkEndTime;                       // the slice end of the current call
    DataHandler soundDataHandler;                 // of the current call
    wide* soundFilePosition;                      // the export's write position, advanced by every write
    TimeValue nextSourceTime;
    UInt32 outputSampleCount;                     // sample frames written
    UInt32 primingFrames;                         // audio path: the encoder's frames ahead of the sound
    UInt32 remainderFrames;                       // audio path: its frames after the sound
    UInt32 outputSampleRate;                      // integer rate of the output media
    VYStatus firstError;                          // the first failure of the output path
    OSType soundState;                            // 0, 'strt', 'need', 'more', 'done'
    UInt8 soundStarted;
    UInt8 descriptionChanged;
    UInt8 sourceExhausted;                        // classic path
    UInt8 chunkDone;
    UInt8 needSourceData;                         // classic path
    UInt8 signalSourceExhausted;                  // classic path: 'srcx' not yet set
    UInt8 useAudioPath;                           // the negation of the exporter's 'smec'
    ExtendedSoundComponentData sourceData;        // classic path: what the converter is handed
};

// The exporter's default-property procedure: (exporter, the source's procedure, its refCon, the
// property, the value). A value it stores counts even when it answers a failure after storing it.
using NuDefaultPropertyProc = DefaultPropertyProc;

// The share of the remaining progress each of up to 13 encoder-driven passes takes.
inline constexpr double kPassProgressIncrements[kNuMaxPasses] = {
    0.1, 0.1, 0.1, 0.1, 0.2, 0.2, 0.1, 0.05, 0.025, 0.0125, 0.00625, 0.003125, 0.0015625};

// ---- Start, passes and stop (video_engine.cpp) ----
// Reads the source's settings into the record; always 0.
VYStatus NuStartVideo(NuOutputTrack* track, NuDefaultPropertyProc defaultsProc, void* exporter);
VYStatus NuStartVideoPass(NuOutputTrack* track, Boolean isLastPass);
VYStatus NuStopVideoPass(NuOutputTrack* track, Boolean isLastPass);
// Adds what is still held, ends the media edits and puts the media in the track. A record that output
// no frame has no track and is left as it is.
VYStatus NuStopVideo(NuOutputTrack* track, SInt32 reserved, DataHandler dataHandler, wide* fileOffset);
double NuPercentPass(UInt32 passIndex, UInt32 passCount, Boolean isLastPass);
// The frame duration a frame rate gives in a time scale: scale / rate, at least 1 (a rate so high
// that the division gives 0 must still move the output on).
TimeValue NuFrameDurationForRate(VYTimeScale scale, Fixed frameRate);

// ---- Release (video_engine.cpp) ----
void cleanupVideo(NuOutputTrack* track);
void NuCleanupVideo(NuOutputTrack* track);
void NuEmptyOutputTrack(NuOutputTrack* track);
// Every record of the handle (its size / the record's size); the handle's lock state is put back.
void NuEmptyOutputTracks(Handle records);
VYStatus prepareDestinationVideoTrack(NuOutputTrack* track, Fixed trackWidth, Fixed trackHeight);

// ---- Frames, classic path (video_classic.cpp) ----
// Clears the request, fills its inputs (duration per sample 1; the timing-only flag only with the long
// form and timingOnly) and calls the source's data procedure.
VYStatus getVideoDataFromDataProc(SourceDataRequest* params, UInt32 formSize, TimeValue requestedTime,
                                  VYTimeScale sourceTimeScale, SourceDataProc getDataProc, void* refCon,
                                  Boolean timingOnly);
// One source frame: 0 after a frame, -39 at the source's end. fileOffset (the export's write
// position) is advanced past everything written. Session records go to NuOutputVideoPass.
VYStatus NuOutputVideo(NuOutputTrack* track, TimeValue targetTime, DataHandler dataHandler, wide* fileOffset);
// The smallest positive chunk size and the largest alignment the codec's decompressors state (0: none).
VYStatus getCodecChunkPreference(OSType codecType, ImageDescriptionHandle description, Fixed frameRate,
                                 UInt32 dataRate, SInt32* chunkSize, SInt32* alignment);

// ---- Frames, compression-session path (video_session.cpp) ----
VYStatus NuOutputVideoPass(NuOutputTrack* track, TimeValue targetTime, DataHandler dataHandler,
                           wide* fileOffset);

// ---- Effects (video_effect.cpp) ----
// The offscreen, the effect's description, sequence and time base for an effect of effectType drawn
// at pixelFormat into rectangle.
VYStatus setupVideoEffect(NuOutputTrack* track, OSType effectType, OSType pixelFormat, const Rect& rectangle);
// Erases the whole offscreen; with a colour, on that background (then back to white).
void eraseGWorldWithColor(GWorldPtr offscreen, const RGBColor* colour);

// ---- Session set-up (video_session.cpp) ----
VYStatus setupCompressionSession(NuOutputTrack* track, SInt32 width, SInt32 height);
// The pass's end progress from its share of what remains: the session's ('h264','rpct') when it
// states one, else NuPercentPass.
void NuSetPassEndProgress(NuOutputTrack* track, Boolean isLastPass);

// ---- Sample writing (video_samples.cpp) ----
// The description the classic path's samples are added with: the transcoder's, else the
// compressor's, else the source's.
ImageDescriptionHandle NuDescriptionInUse(const NuOutputTrack* track);
// Adds every queued reference to outputMedia as one chunk and empties the queue (also on failure).
VYStatus NuFlushVideoReferences(NuOutputTrack* track);
VYStatus rAddVideoMediaSampleReference(NuOutputTrack* track, Media media, SInt64 offset, UInt32 size,
                                       TimeValue duration, ImageDescriptionHandle description,
                                       SInt32 numberOfSamples, SInt16 sampleFlags);
