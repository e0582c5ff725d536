// The records of the image codec interface: what the image compression manager hands its codecs
// (decompress and compress parameters, capabilities, frame times, sequence data sources) and the stored
// codec information. Our own records are native, in their published field order; anything that carries
// a pointer, handle, procedure or reference value is pointer-sized. Image descriptions and codec
// information keep their stored (big-endian) form and are read through host/icm/.
#pragma once

#include <atomic>

#include <cstddef>

#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/geometry.h"
#include "host/core/timerecord.h"
#include "host/core/types.h"
#include "host/graphics/graphics.h"
#include "host/pixelbuffer/pixel_buffer.h"

using CodecType = OSType;
using CodecFlags = uint16_t;
using CodecQ = uint32_t;
using ImageSequence = int32_t;  // a sequence identifier of the image compression manager
using CodecComponent = Component;
using CompressorComponent = Component;
using DecompressorComponent = Component;

// An image description: a handle holding the stored form (host/icm/image_description.h).
using ImageDescriptionHandle = Handle;

inline constexpr OSType kImageDecompressorComponentType = FourCC("imdc");
inline constexpr OSType kImageCompressorComponentType = FourCC("imco");
inline constexpr OSType kImageCodecBaseSubType = FourCC("base");
inline constexpr OSType kCodecInfoResourceType = FourCC("cdci");
inline constexpr SInt16 kCodecInfoPublicResourceID = 1;

// Codec choices in place of a component.
inline CodecComponent AnyCodec() {
    return nullptr;
}
inline CodecComponent BestSpeedCodec() {
    return reinterpret_cast<CodecComponent>(intptr_t{-1});
}
inline CodecComponent BestFidelityCodec() {
    return reinterpret_cast<CodecComponent>(intptr_t{-2});
}
inline CodecComponent BestCompressionCodec() {
    return reinterpret_cast<CodecComponent>(intptr_t{-3});
}

// Qualities.
inline constexpr CodecQ kCodecMinQuality = 0x000;
inline constexpr CodecQ kCodecLowQuality = 0x100;
inline constexpr CodecQ kCodecNormalQuality = 0x200;
inline constexpr CodecQ kCodecHighQuality = 0x300;
inline constexpr CodecQ kCodecMaxQuality = 0x3FF;
inline constexpr CodecQ kCodecLosslessQuality = 0x400;

// Condition flags of the parameters.
inline constexpr int32_t kCodecConditionFirstBand = 0x1;
inline constexpr int32_t kCodecConditionLastBand = 0x2;
inline constexpr int32_t kCodecConditionFirstFrame = 0x4;
inline constexpr int32_t kCodecConditionNewDepth = 0x8;
inline constexpr int32_t kCodecConditionNewColorTable = 0x200;
inline constexpr int32_t kCodecConditionNewDestination = 0x800;
inline constexpr int32_t kCodecConditionLockPixels = 0x2000;  // lock the sequence's pixels with option 1
// The caller asks for the changed-pixel mask in maskBits: the codec marks there every pixel the frame
// draws and answers kCodecConditionMaskMade in the condition flags.
inline constexpr int32_t kCodecConditionMakeMask = 0x8000;
inline constexpr UInt32 kCodecConditionMaskMade = 0x80000000u;

// Capability flags of CodecCapabilities::flags.
inline constexpr int32_t kCodecCanScale = 0x1;
inline constexpr int32_t kCodecCanMask = 0x2;
inline constexpr int32_t kCodecCanFlip = 0x8;  // negative scales of a simple matrix
inline constexpr int32_t kCodecCanTransferMode = 0x10;
inline constexpr int32_t kCodecReadsThroughDataProc = 0x40;
inline constexpr int32_t kCodecCanDrawRectangular = 0x80;
inline constexpr int32_t kCodecCanClipRectangular = 0x100;
inline constexpr int32_t kCodecCanRemap = 0x200;
inline constexpr int32_t kCodecCanDither = 0x400;
inline constexpr int32_t kCodecCanMakeMask = 0x4000;
inline constexpr int32_t kCodecCanShift = 0x8000;
inline constexpr int32_t kCodecWantsDestinationPixels = 0x00400000;
inline constexpr int32_t kCodecRequiresOffscreen = 0x08000000;
inline constexpr int32_t kCodecRequiresMaskBits = 0x10000000;

// The codec's answer to a preparation (Preflight, PreDecompress, PreCompress).
struct CodecCapabilities {
    int32_t flags;
    int16_t wantedPixelSize;
    int16_t extendWidth;
    int16_t extendHeight;
    int16_t bandMin;  // minimum band height
    int16_t bandInc;  // band height increment
    int16_t pad;
    uint32_t time;
    int32_t flags2;  // second flags word
};

// --- Procedure records --------------------------------------------------------------------------------
// A record whose procedure is null counts as absent.

// message 0 open, 1 update (completeness a 16.16 fraction done), 2 close; non-zero stops the work.
using ICMProgressProcPtr = VYStatus (*)(int16_t message, Fixed completeness, RefConType refCon);
struct ICMProgressProcRecord {
    ICMProgressProcPtr progressProc;
    RefConType progressRefCon;
};
inline constexpr int16_t kCodecProgressOpen = 0;
inline constexpr int16_t kCodecProgressUpdatePercent = 1;
inline constexpr int16_t kCodecProgressClose = 2;

// Called when a frame is done, with its status and the completion flags.
using ICMCompletionProcPtr = void (*)(VYStatus result, int16_t flags, RefConType refCon);
struct ICMCompletionProcRecord {
    ICMCompletionProcPtr completionProc;
    RefConType completionRefCon;
};

// Makes bytesNeeded bytes available at *dataP (it may move the pointer); with a null dataP moves the data
// stream by the signed count. Non-zero is a failure.
using ICMDataProcPtr = VYStatus (*)(Ptr* dataP, int32_t bytesNeeded, RefConType refCon);
struct ICMDataProcRecord {
    ICMDataProcPtr dataProc;
    RefConType dataRefCon;
};

// Stores bytesAdded bytes from data; with no data takes the count as the position to go on from.
using ICMFlushProcPtr = VYStatus (*)(Ptr data, int32_t bytesAdded, RefConType refCon);
struct ICMFlushProcRecord {
    ICMFlushProcPtr flushProc;
    RefConType flushRefCon;
};

// Told when a queued frame joined the codec's queue.
using ICMFrameQueuedProcPtr = void (*)(RefConType refCon);

// --- Frame times --------------------------------------------------------------------------------------

// When and how a frame is shown. recordSize holds the record's published size, 56 bytes.
struct ICMFrameTimeRecord {
    TimeValue64 value;  // display time (the codec base uses its low 32 bits)
    VYTimeScale scale;
    TimeBase base;  // none for a frame shown at once
    int32_t duration;
    Fixed rate;
    int32_t recordSize;  // kVYFrameTimeRecordBytes
    int32_t frameNumber;
    int32_t flags;
    TimeValue64 virtualStartTime;
    int32_t virtualDuration;
    TimeValue64 decodeTime;
};
using ICMFrameTimePtr = ICMFrameTimeRecord*;
inline constexpr int32_t kVYFrameTimeRecordBytes = 56;

// Frame-time flags, as the codec base reads them.
inline constexpr int32_t kVYCodecTimeVirtualStart = 0x1;
inline constexpr int32_t kVYCodecTimeNoDecodeNeeded = 0x2;  // the frame needs no separate decode
inline constexpr int32_t kVYCodecTimeNotPaced = 0x4;
inline constexpr int32_t kVYCodecTimeDecodeTimeGiven = 0x8;
inline constexpr int32_t kVYCodecTimeDecodeOnArrival = 0x10;
inline constexpr int32_t kVYCodecTimeNoDisplay = 0x20;
inline constexpr int32_t kVYCodecTimeSyncCallback = 0x400;

// --- Sequence data sources ----------------------------------------------------------------------------

// A timed frame of a source's queue. The host reads the queue under its queue lock
// (VYWithQueueLocked): for each frame it takes the record whose time covers the frame's display time
// (else the last one before it, else the first), shows it to the codec as the source's data and
// holds the record's use count up while the frame decodes.
struct CDSequenceDataSourceQueueEntry {
    CDSequenceDataSourceQueueEntry* nextBusy;
    int32_t descSeed;
    ImageDescriptionHandle dataDesc;
    void* data;
    int32_t dataSize;
    // Raised by the host while a frame of the sequence reads the record (a decode thread may change
    // it while its owner looks); the owner releases the record only at 0 or below.
    std::atomic<int32_t> useCount;
    TimeValue frameTime;
    TimeValue frameDuration;
    VYTimeScale timeScale;
};

struct CDSequenceDataSource;
using CDSequenceDataSourcePtr = CDSequenceDataSource*;

// Converts the source's data into the requested description's form.
using ICMConvertDataFormatProcPtr = VYStatus (*)(void* refCon, int32_t flags, Handle desiredFormat,
                                              Handle sourceDataFormat, void* srcData, int32_t srcDataSize,
                                              void** dstData, int32_t* dstDataSize);

// One source input of a decompression sequence; the decompress parameters hold a list of them and two
// change seeds that move whenever a source's data or the list changes.
struct CDSequenceDataSource {
    int32_t recordSize;
    CDSequenceDataSourcePtr next;
    OSType sourceType;  // the input's name ('mask', 'back', 'alfc', ...)
    int32_t sourceInputNumber;
    void* dataPtr;  // the current data (null when none)
    ImageDescriptionHandle dataDescription;
    int32_t changeSeed;  // raised each time a new frame is selected for the source
    ICMConvertDataFormatProcPtr transferProc;
    void* transferRefcon;
    int32_t dataSize;
    void* dataQueue;        // queue header of CDSequenceDataSourceQueueEntry, or null
    void* originalDataPtr;  // before any conversion
    int32_t originalDataSize;
    ImageDescriptionHandle originalDataDescription;
    int32_t originalDataDescriptionSeed;
};

// --- Decompression ------------------------------------------------------------------------------------

struct OpaqueICMDecompressionFrameOptions;
using ICMDecompressionFrameOptionsRef = OpaqueICMDecompressionFrameOptions*;

// Caller flags.
inline constexpr CodecFlags kCodecCallerDecodeOnly = 0x1000;  // decode without displaying
inline constexpr CodecFlags kCodecCallerFlushOnDemand = 0x2000;
inline constexpr CodecFlags kCodecCallerFlushAcknowledged = 0x4000;

// Matrix flags.
inline constexpr SInt8 kCodecMatrixHalfSize = 0x20;
inline constexpr SInt8 kCodecMatrixSameSize = 0x40;
inline constexpr SInt8 kCodecMatrixDoubleSize = static_cast<SInt8>(0x80);

// What a decompressor is given, for a sequence (PreDecompress) and for each frame (BandDecompress).
struct CodecDecompressParams {
    ImageSequence sequenceID;
    ImageDescriptionHandle imageDescription;
    Ptr data;
    int32_t bufferSize;
    int32_t frameNumber;
    int32_t startLine;
    int32_t stopLine;
    int32_t conditionFlags;
    CodecFlags callerFlags;
    CodecCapabilities* capabilities;
    ICMProgressProcRecord progressProcRecord;
    ICMCompletionProcRecord completionProcRecord;
    ICMDataProcRecord dataProcRecord;
    CGrafPtr port;
    PixMap dstPixMap;  // the destination; pixel format 0 means "by pixel size"
    PixMapPtr maskBits;
    PixMapPtr mattePixMap;
    Rect srcRect;
    MatrixRecord* matrix;
    CodecQ accuracy;
    int16_t transferMode;
    ICMFrameTimePtr frameTime;  // none for a frame without a display time
    int32_t reserved;
    SInt8 matrixFlags;
    SInt8 matrixType;
    Rect dstRect;
    uint16_t majorSourceChangeSeed;
    uint16_t minorSourceChangeSeed;
    CDSequenceDataSourcePtr sourceData;
    RgnHandle maskRegion;
    OSType** wantedDestinationPixelTypes;  // a codec's handle of formats ended by 0; the codec keeps it
    Boolean needUpdateOnTimeChange;        // set by the codec: the frame changes with time alone
    Boolean needUpdateOnSourceChange;      // set by the codec: the frame changes with its sources
    int32_t requestedBufferWidth;
    int32_t requestedBufferHeight;
    Rect displayableAreaOfRequestedBuffer;
    TimeRecord* movieTime;
    Boolean drawInDecodeOrder;    // the caller allows drawing in decode order
    void* destinationBufferPool;  // FWPixelBufferPoolRef, or FWOpenGLBufferPoolRef for 'glop'
    OSType destinationPoolPixelFormat;
    FWImageBufferRef destinationBuffer;
    ICMFrameQueuedProcPtr frameQueuedProc;
    RefConType frameQueuedRefCon;
    ICMDecompressionFrameOptionsRef frameOptions;
    Boolean singleFieldRequested;  // the caller asks for one field of two-field frames (sequence 'fiel' 1)
    Boolean deinterlaceRequested;     // the caller asks the codec to deinterlace two-field frames
    Boolean deinterlaceAcknowledged;  // set by the codec: it deinterlaces the frames it draws
    // The frame time a frame was scheduled with when the host draws it against its time base itself
    // (frameTime is then null): the codec may read the time base's current time against it. Null for
    // untimed frames.
    const ICMFrameTimeRecord* syncFrameTime;
};

inline constexpr OSType kVYOpenGLPoolPixelFormat = FourCC("glop");

// --- Compression --------------------------------------------------------------------------------------

struct DataRateParams {
    int32_t dataRate;       // bytes per second
    int32_t dataOverrun;    // bytes
    int32_t frameDuration;  // milliseconds
    int32_t keyFrameRate;
    CodecQ minSpatialQuality;
    CodecQ minTemporalQuality;
};

// What a compressor is given, for a sequence (PreCompress) and for each band (BandCompress).
struct CodecCompressParams {
    ImageSequence sequenceID;
    ImageDescriptionHandle imageDescription;
    Ptr data;
    int32_t bufferSize;
    int32_t frameNumber;
    int32_t startLine;
    int32_t stopLine;
    int32_t conditionFlags;
    CodecFlags callerFlags;
    CodecCapabilities* capabilities;
    ICMProgressProcRecord progressProcRecord;
    ICMCompletionProcRecord completionProcRecord;
    ICMFlushProcRecord flushProcRecord;
    PixMap srcPixMap;
    PixMap prevPixMap;
    CodecQ spatialQuality;
    CodecQ temporalQuality;
    Fixed similarity;  // set by the compressor
    DataRateParams* dataRateParams;
    int32_t reserved;
    uint16_t majorSourceChangeSeed;
    uint16_t minorSourceChangeSeed;
    CDSequenceDataSourcePtr sourceData;
    int32_t preferredPacketSizeInBytes;
    int32_t requestedBufferWidth;
    int32_t requestedBufferHeight;
    OSType wantedSourcePixelType;  // a compressor asks for its source in this format (0: by wanted size)
};

// --- Frame compression for compression sessions ---------------------------------------------------

// The session objects (host/icm/compression_session.h).
struct ICMCompressionSession;
using ICMCompressionSessionRef = ICMCompressionSession*;
struct ICMCompressionSessionOptions;
using ICMCompressionSessionOptionsRef = ICMCompressionSessionOptions*;
struct ICMMultiPassStorage;
using ICMMultiPassStorageRef = ICMMultiPassStorage*;

// What a compressor driven frame by frame tells the session as it prepares.
struct VYFrameCompressorInfo {
    OSType sourcePixelFormat;  // in: the session's source format (0: none asked); out: what the compressor reads
    // The most frames a frame may be emitted ahead of display order: the n-th frame emitted (from 0) is
    // never shown before the (n - reorderingDelay)-th source frame. 0: frames leave in display order.
    int32_t reorderingDelay;
};

// One source frame handed to a compressor driven frame by frame. The pixels are the session's size, in
// the format the compressor asked for, and valid during the call only.
struct VYCompressorSourceFrame {
    const void* baseAddress;
    int32_t rowBytes;
    int32_t width;
    int32_t height;
    OSType pixelFormat;
    int64_t displayNumber;  // from 0, in the order the session was given the frames
    TimeValue64 displayTime;  // in the session's time scale
    TimeValue64 displayDuration;
    uint32_t validTimeFlags;  // kVYValidDisplayTimeStamp, kVYValidDisplayDuration
    Boolean forceKeyFrame;
    const DataRateParams* dataRateParams;  // the frame's data-rate parameters; null without a data rate
};

// --- Codec information --------------------------------------------------------------------------------

// The 72-byte codec information record, kept as codecs store it ('cdci' resources): big-endian, read and
// written through the accessors below.
struct CodecInfo {
    uint8_t bytes[72];
};
inline constexpr size_t kCodecInfoSize = sizeof(CodecInfo);
static_assert(kCodecInfoSize == 72, "the codec information record is 72 bytes");

// Field offsets of the stored record.
inline constexpr size_t kCodecInfoTypeName = 0;  // Str31
inline constexpr size_t kCodecInfoVersion = 32;
inline constexpr size_t kCodecInfoRevisionLevel = 34;
inline constexpr size_t kCodecInfoVendor = 36;
inline constexpr size_t kCodecInfoDecompressFlags = 40;
inline constexpr size_t kCodecInfoCompressFlags = 44;
inline constexpr size_t kCodecInfoFormatFlags = 48;
inline constexpr size_t kCodecInfoCompressionAccuracy = 52;
inline constexpr size_t kCodecInfoDecompressionAccuracy = 53;
inline constexpr size_t kCodecInfoCompressionSpeed = 54;
inline constexpr size_t kCodecInfoDecompressionSpeed = 56;
inline constexpr size_t kCodecInfoCompressionLevel = 58;
inline constexpr size_t kCodecInfoMinimumHeight = 60;
inline constexpr size_t kCodecInfoMinimumWidth = 62;
inline constexpr size_t kCodecInfoDecompressPipelineLatency = 64;
inline constexpr size_t kCodecInfoCompressPipelineLatency = 66;
inline constexpr size_t kCodecInfoPrivateData = 68;

inline uint32_t CodecInfoCompressFlags(const CodecInfo& info) {
    return LoadBE32(info.bytes + kCodecInfoCompressFlags);
}
inline uint32_t CodecInfoDecompressFlags(const CodecInfo& info) {
    return LoadBE32(info.bytes + kCodecInfoDecompressFlags);
}
inline uint32_t CodecInfoFormatFlags(const CodecInfo& info) {
    return LoadBE32(info.bytes + kCodecInfoFormatFlags);
}
inline OSType CodecInfoVendor(const CodecInfo& info) {
    return LoadBE32(info.bytes + kCodecInfoVendor);
}
// The type name as a length-prefixed string (at most 31 characters).
inline const unsigned char* CodecInfoTypeName(const CodecInfo& info) {
    return info.bytes + kCodecInfoTypeName;
}

// One codec of GetCodecNameList.
struct CodecNameSpec {
    CodecComponent codec;
    CodecType cType;
    Str31 typeName;
    Handle name;  // the component's name (length-prefixed), owned by the list
};
struct CodecNameSpecList {
    int16_t count;
    CodecNameSpec* list;  // count entries
};
using CodecNameSpecListPtr = CodecNameSpecList*;

// --- The image codec base and its derived codecs --------------------------------------------------------

// The capability record the codec base fills with defaults and hands to its target's Initialize. Its byte
// positions are fixed (a codec checks recordSize before writing a field beyond it).
struct BaseCodecCapabilities {
    int32_t recordSize;        // 32
    int32_t frameStorageSize;  // per-frame storage the codec wants in each frame record
    uint8_t canQueue;
    uint8_t reserved1;
    int16_t queueLength;  // frame records per allocation block
    uint8_t providesTrigger;
    uint8_t flushesScreen;
    uint8_t callsDrawBandComplete;
    uint8_t reserved2;
    uint8_t isChild;
    uint8_t displaysExtraFrames;
    uint8_t reserved3;
    uint8_t drawsIntoPoolBuffers;
    uint8_t decodesOutOfOrder;
    uint8_t handlesBackwardsDifferences;
    uint8_t reservedForCodec;
    uint8_t decodeBandForAllFrames;
    int16_t reserved4;
    uint8_t drawsInDecodeOrder;
    uint8_t decodeSmoothing;
    int32_t reserved5;
};
static_assert(sizeof(BaseCodecCapabilities) == 32, "the base codec capability record is 32 bytes");
static_assert(offsetof(BaseCodecCapabilities, decodesOutOfOrder) == 20 &&
                  offsetof(BaseCodecCapabilities, drawsInDecodeOrder) == 26,
              "the base codec capability record keeps its byte positions");

// Frame types a codec sets in BeginBand.
inline constexpr uint8_t kCodecFrameTypeUnknown = 0;
inline constexpr uint8_t kCodecFrameTypeKey = 1;
inline constexpr uint8_t kCodecFrameTypeDifference = 2;
inline constexpr uint8_t kCodecFrameTypeDroppableDifference = 3;

// Finishes a draw a codec completes later, with its status and flags: kBaseCodecDrawNotDrawn (the
// destination holds nothing of the frame: the frame's completion says so with kVYDoneNotDrawn),
// kBaseCodecDrawDecoded (decoded with the draw). The codec base arms it (the band record's
// drawBandCompleteProc) for frames with a completion when the codec's capabilities say
// callsDrawBandComplete; the codec then calls it once for every DrawBand, and the band call's result
// is not read.
using BaseCodecDrawBandCompleteProcPtr = void (*)(void* refCon, VYStatus drawBandResult,
                                                  uint32_t drawBandCompleteFlags);
inline constexpr uint32_t kBaseCodecDrawNotDrawn = 0x80000000u;
inline constexpr uint32_t kBaseCodecDrawDecoded = 0x40000000u;
// Tells the codec base that a frame the codec scheduled itself is due.
using ImageCodecTimeTriggerProcPtr = void (*)(void* refCon);

// The per-frame record a derived codec receives from BeginBand to EndBand.
struct BaseCodecBandRecord {
    Ptr baseAddr;  // the destination pixel of the band's top-left corner (0 for OpenGL buffers)
    int32_t rowBytes;
    Ptr codecData;  // the frame's data; the codec may advance it
    ICMProgressProcRecord progressProcRecord;
    ICMDataProcRecord dataProcRecord;
    void* frameStorage;  // frameStorageSize bytes of the codec's own
    uint8_t frameType;
    uint8_t reserved1;
    int16_t reserved2;
    Rect destRect;
    BaseCodecDrawBandCompleteProcPtr drawBandCompleteProc;
    void* drawBandCompleteRefCon;
    FWImageBufferRef destBuffer;
    int32_t displayDurationMs;
    int32_t deadline;  // positive: how long the frame may take (the base fills it when it has one); else 0
};

// What the codec base tells a sequence's trace procedures ('ftrp' and 'ftrr' of ICMSequenceSetInfo, on the
// sequence and on sequence 0): '<loc' '>loc' around locking the pixels, '<beg' '>beg' around BeginBand,
// '<dec'
// '>dec' around DecodeBand, 'befo' before a draw, 'afte' after it, '<com' '>com' around the completion
// report, 'drop' for a dropped frame. The process-wide procedure hears each event first.
struct BaseCodecTraceRecord {
    int32_t recordSize;  // 20
    OSType event;
    int32_t sequence;
    OSType codecType;
    int32_t frameNumber;
};
using BaseCodecTraceProcPtr = void (*)(BaseCodecTraceRecord* record, RefConType refCon);

// The data monitor's capability record and its per-frame record.
struct BaseCodecMonitorCapabilities {
    int32_t recordSize;  // 12
    int32_t queueLength;
    int32_t monitorStorageSize;
};
struct BaseCodecMonitorRecord {
    void* monitorStorage;
};

// --- The scaling codec and its clients ------------------------------------------------------------------
// The scaling codec ('imdc'/'scal') asks its client (a YUV transfer codec) for these through the client
// selectors 0x400 and 0x401 and then calls them directly, on the drawing thread.

struct ScalingBlitRecord;  // codecs/base/transfer/scaling_blit_record.h

// The client's converter kernel: one pass of a draw, described by the record.
using ScalingBlitterProcPtr = void (*)(ScalingBlitRecord* record);
// Fills the record's six plane pointers and two source row-byte fields from the frame data (dataPtrs[0])
// and the second field's data (dataPtrs[1]). Leaving the first Cb pointer null skips the frame.
using ScalingYUVPtrsProcPtr = void (*)(void* refCon, Ptr* dataPtrs, int32_t sourceRowBytes,
                                       ScalingBlitRecord* record);

// What the scaling codec tells its client when it asks for a kernel.
struct ScalingBlitterRequest {
    MatrixRecord matrix;
    int32_t width;  // of the image description
    int32_t height;
    CodecQ accuracy;
    OSType fieldMode;  // 'prog', 'intl', ...
};

// The client's answer: its kernel (null: the format cannot be drawn) and four bytes about it.
struct ScalingBlitterReply {
    ScalingBlitterProcPtr blitter;
    uint8_t columnStep;      // 2: column indices are doubled (luma samples two bytes apart)
    uint8_t precisionShift;  // 1: the kernel indexes tables with the sum of a pair's two samples
    uint8_t videoRange;      // 1: the source is video range (luma 16..235)
    uint8_t chromaStays;     // 0: a lower field's chroma pointers move down one chroma row with its luma
};

// --- Effects --------------------------------------------------------------------------------------------
// An effect is a decompressor whose frame data is an effect description (an atom container: 'what' 1, the
// 'src ' atoms 1..n naming data sources or holding nested effects, the effect's parameter atoms). The base
// effect component ('imdc'/'geff', effects/base/) builds one EffectSourceRecord per 'src ' atom and hands
// the effect an EffectFrameRecord for every frame.

// One source of an effect, built and owned by the base effect component.
struct EffectSourceRecord {
    OSType effectType;            // 0 for a data source of the sequence; a nested effect's 'what'
    Ptr effectDescriptionData;    // atom data of the description level that lists this source
    void* source;                 // CDSequenceDataSource* (raw), or the nested effect's first EffectSourceRecord
    EffectSourceRecord* next;     // the next source of the same effect
    int32_t lastTranslatedFrameTime;  // start of the selected queue frame, -1 when none
    int32_t lastFrameDuration;
    int32_t lastFrameTimeScale;
    ImageDescriptionHandle srcDesc;  // the format the effect last asked for (the base disposes it)
};
using EffectSourcePtr = EffectSourceRecord*;

// One frame of an effect. The first ten fields follow the frame-time record's order; recordSize reads
// kVYEffectFrameRecordBytes and flags kVYEffectFrameFlags, as callers read those values.
struct EffectFrameRecord {
    TimeValue64 frameTimeValue;
    VYTimeScale frameTimeScale;
    TimeBase frameTimeBase;
    int32_t frameDuration;
    Fixed frameRate;
    int32_t recordSize;
    int32_t frameNumber;
    int32_t flags;
    TimeValue64 virtualStartTime;
    int32_t virtualDuration;
    int32_t effectDuration;  // time scale / 30: one frame at 30 frames per second
    uint8_t doAsync;         // 0 when handed over; an effect may set 1
    EffectSourceRecord* source;  // the first source
    void* refCon;                // the effect's own per-frame pointer, from Begin to RenderFrame or Cancel
};
inline constexpr int32_t kVYEffectFrameRecordBytes = 56;
inline constexpr int32_t kVYEffectFrameFlags = 1;

// Effect description atoms.
inline constexpr OSType kVYEffectWhatAtom = FourCC("what");
inline constexpr OSType kVYEffectSourceAtom = FourCC("src ");
inline constexpr OSType kVYEffectParameterResourceType = FourCC("atms");  // an effect's parameter resource
inline constexpr SInt16 kVYEffectParameterResourceID = 1;
inline constexpr OSType kVYEffectRawSourceName[3] = {FourCC("srcA"), FourCC("srcB"), FourCC("srcC")};

// An open standard parameter dialog (the dialog layer defines the record; the dialog calls pass its
// address).
struct VYParameterDialogRecord;
using VYParameterDialog = VYParameterDialogRecord*;

// User-interface records the settings and dialog calls pass along (the dialog layer defines them).
struct EventRecord;
struct VYDialogRecord;
using DialogRef = VYDialogRecord*;
using ModalFilterProcPtr = Boolean (*)(DialogRef dialog, EventRecord* event, int16_t* itemHit);
// Told when memory a codec handed out for image buffers goes away.
using ICMMemoryDisposedProcPtr = void (*)(Ptr memoryBlock, void* refCon);
