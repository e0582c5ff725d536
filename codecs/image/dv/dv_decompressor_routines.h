// The DV decompressor's record and routines ('imdc' / 'dvc ', 'dvcp', 'dvpp', 'dv5n', 'dv5p'), on the image codec base: the
// base queues the frames and calls back Initialize, Preflight, BeginBand, DrawBand and EndBand, one frame
// at a time; a frame's work units (nine video segments each) are shared among the calling thread and up
// to seven decoder tasks, which the instance starts at its first BeginBand and ends at Close.
//
// Threads: one frame is in flight per instance (the base serialises the band calls of an instance and
// DrawBand returns only after every unit of its frame is done), so the kernel choice, the tables and the
// intermediate buffer that BeginBand rebuilds never change under a worker, and no instance lock is
// needed. Workers touch the record only between DrawBand's go signals and its waits for done: they read
// the job and the engine fields and write their own destination rows and statistics slot.
#pragma once

#include <atomic>
#include <cstddef>

#include "codecs/image/dv/dv_decode.h"
#include "host/components/components.h"
#include "host/interfaces/imagecodec_types.h"
#include "host/threads/mp_tasks.h"

inline constexpr UInt32 kDVCDecompressorVersion = 0x0003003F;
inline constexpr int kDVMaxTasks = 7;
inline constexpr int kDVTasksNotCreated = 8;
inline constexpr ByteCount kDVTaskStackBytes = 12288;
inline constexpr int kDVMaxUnits = 72;  // 2 channels x 12 sequences x 3 groups
inline constexpr Size kDVOutputFormatsBytes = 40;

// The per-frame record the base keeps for each queued frame (12 bytes).
struct DVBandRecord {
    UInt16 imageWidth;
    UInt16 one;
    UInt16 destWidth;
    UInt16 destHeight;
    OSType destFormat;  // the destination's pixel format, or its pixel size when that is 0
};
static_assert(sizeof(DVBandRecord) == 12);

// The instance record: the engine's fields first, then the component's. 128-byte aligned inside its
// block (the engine's tables and the pixel output want whole cache lines).
struct alignas(128) DVCDecompressorGlobals {
    DVCDecoGlobals deco;
    ComponentInstance self = nullptr;
    ComponentInstance delegateComponent = nullptr;  // the image codec base
    ComponentInstance target = nullptr;
    UInt8 reselect = 0;  // 1 after a single-field Preflight, 2 after a deinterlaced one
    // The level or destination format moved since the kernels were chosen (the kernels and the buffer
    // they write must agree whatever condition bits the next frame carries).
    UInt8 levelChanged = 0;
    OSType chosenFormat = 0;
    void* globalsBlockPtr = nullptr;
    Handle outputFormatsH = nullptr;
    UInt8* localBuffer = nullptr;  // intermediate buffer, 128-byte aligned
    Ptr localBufferHandle = nullptr;
    size_t localBufferSize = 0;
    ptrdiff_t localBufferRowbytes = 0;
    OSType subtype = 0;
    size_t frameBytes = 0;
    SInt16 codecInfoID = 0;
    UInt8 deinterlace = 0;
    Boolean bDestFormatFullySupported = 0;
    Boolean usesOverlayBuffer = 0;
    Boolean isOverlayBuffer = 0;
    Boolean isAGPBuffer = 0;
    Boolean tablesBuilt = 0;
    // Decoder tasks.
    UInt8 numMPtasks = kDVTasksNotCreated;
    MPTaskID taskID[kDVMaxTasks] = {};
    MPQueueID taskTerminationQueue = nullptr;
    MPSemaphoreID taskStartSemaphore = nullptr;     // go
    MPSemaphoreID taskFinishedSemaphore = nullptr;  // done
    SInt32 taskWeight = 0;
    OSType taskName = 0;
    SInt32 atomicCounter = 0;  // worker numbers at start-up, then work units (IncrementAtomic)
    const UInt8* taskParam_srcDataPtr = nullptr;  // null: stop
    UInt8* taskParam_destBaseAddress = nullptr;
    ptrdiff_t taskParam_destRowBytes = 0;
    UInt32 segmentsProcessed[kDVMaxTasks + 1] = {};  // per worker number, statistics only
    std::atomic<UInt16> unitDecodes[kDVMaxUnits] = {};  // times each unit of the last frame was decoded
};

VYStatus DVC_DComponentDispatch(ComponentParameters* params, void* storage);

// ---- Routines (dv_decompress_routines.cpp) -----------------------------------------------------
VYStatus DVC_DOpen(DVCDecompressorGlobals*, ComponentInstance self);
VYStatus DVC_DClose(DVCDecompressorGlobals* g, ComponentInstance self);
VYStatus DVC_DVersion(DVCDecompressorGlobals*);
VYStatus DVC_DTarget(DVCDecompressorGlobals* g, ComponentInstance target);
VYStatus DVC_DGetCodecInfo(DVCDecompressorGlobals* g, CodecInfo* info);
VYStatus DVC_DBusy(DVCDecompressorGlobals* g, ImageSequence seq);
VYStatus DVC_DGetCompressedImageSize(DVCDecompressorGlobals* g, ImageDescriptionHandle desc, Ptr data,
                                     int32_t bufferSize, ICMDataProcRecord* dataProc, int32_t* size);
VYStatus DVC_DIsImageDescriptionEquivalent(DVCDecompressorGlobals* g, ImageDescriptionHandle desc,
                                           Boolean* equivalent);
VYStatus DVC_DRequestGammaLevel(DVCDecompressorGlobals* g, Fixed source, Fixed destination, int32_t* canMatch);
VYStatus DVC_DGetSourceDataGammaLevel(DVCDecompressorGlobals*, Fixed* level);
VYStatus DVC_DGetPreferredChunkSizeAndAlignment(DVCDecompressorGlobals*, ImageDescriptionHandle, Fixed, uint32_t,
                                                int32_t* chunkSize, int32_t* alignment);
VYStatus DVC_DPreflight(DVCDecompressorGlobals* g, CodecDecompressParams* p);
VYStatus DVC_DInitialize(DVCDecompressorGlobals*, BaseCodecCapabilities* caps);
VYStatus DVC_DBeginBand(DVCDecompressorGlobals* g, CodecDecompressParams* p, BaseCodecBandRecord* band,
                        uint32_t flags);
VYStatus DVC_DDrawBand(DVCDecompressorGlobals* g, BaseCodecBandRecord* band);
VYStatus DVC_DEndBand(DVCDecompressorGlobals* g, BaseCodecBandRecord* band, VYStatus result, int16_t flags);
VYStatus DVC_DQueueStarting(DVCDecompressorGlobals*);
VYStatus DVC_DQueueStopping(DVCDecompressorGlobals*);

// ---- Decoder tasks (dv_decompress_tasks.cpp) ---------------------------------------------------
// Starts MPProcessors() - 1 workers (at most seven); on any failure removes them and leaves 0.
void DVCreateMPTasks(DVCDecompressorGlobals* g);
// Decodes one frame with the calling thread and every worker; returns when all are done.
void DecompressFrameConcurrentlyMP(DVCDecompressorGlobals* g, const UInt8* frame, UInt8* destBase,
                                   ptrdiff_t rowBytes);
// Stops and removes every worker, the queue and both semaphores; the task count becomes 0.
void RemoveMPTasks(DVCDecompressorGlobals* g);

// What the tasks are made with: the host's services, which a test may replace (before the instances
// it affects make their tasks) to give another processor count or a failing task creation.
struct DVTaskServices {
    ItemCount (*processors)();
    VYStatus (*createTask)(TaskProc entry, void* parameter, ByteCount stackSize, MPQueueID notifyQueue,
                           void* terminationParameter1, void* terminationParameter2, MPTaskOptions options,
                           MPTaskID* task);
};
void DVSetTaskServices(const DVTaskServices* services);  // null: the host's own

// ---- Buffer copies (dv_copy.cpp) ---------------------------------------------------------------
// Rectangle copies: `rows` rows of `rowBytes` bytes (a multiple of the unit), each side advancing by its
// own row bytes. The conversions read `rowBytes` bytes of '2vuy' per row and write twice as many.
void CopyBuffer4(const UInt8* src, UInt8* dst, int rows, ptrdiff_t rowBytes, ptrdiff_t srcRowBytes,
                 ptrdiff_t dstRowBytes);
void CopyBuffer8(const UInt8* src, UInt8* dst, int rows, ptrdiff_t rowBytes, ptrdiff_t srcRowBytes,
                 ptrdiff_t dstRowBytes);
void vec_CopyBuffer16(const UInt8* src, UInt8* dst, int rows, ptrdiff_t rowBytes, ptrdiff_t srcRowBytes,
                      ptrdiff_t dstRowBytes);
void CopyBuffer_2vuy_to_v408(const UInt8* src, UInt8* dst, int rows, ptrdiff_t rowBytes, ptrdiff_t srcRowBytes,
                             ptrdiff_t dstRowBytes);
void CopyBuffer_2vuy_to_r408(const UInt8* src, UInt8* dst, int rows, ptrdiff_t rowBytes, ptrdiff_t srcRowBytes,
                             ptrdiff_t dstRowBytes);
void vec_CopyBuffer_2vuy_to_v408(const UInt8* src, UInt8* dst, int rows, ptrdiff_t rowBytes,
                                 ptrdiff_t srcRowBytes, ptrdiff_t dstRowBytes);
void vec_CopyBuffer_2vuy_to_r408(const UInt8* src, UInt8* dst, int rows, ptrdiff_t rowBytes,
                                 ptrdiff_t srcRowBytes, ptrdiff_t dstRowBytes);
