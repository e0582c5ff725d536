// The DV compressor's record and routines ('imco' / 'dvc ', 'dvcp', 'dvpp', 'dv5n', 'dv5p'). It has no base:
// the host's image compression manager calls PreCompress once per sequence and BandCompress once per
// frame (one band: the whole picture), and every frame becomes one complete DV frame: the video DIF
// blocks coded by the encoding engine, the header, subcode, video auxiliary and audio blocks written here.
//
// Threads: a frame's work is shared among the calling thread and up to seven encoder tasks, made at the
// first PreCompress and ended at Close. Tasks touch the record only between BandCompress's go signals and
// its waits for done: they read the job, the tables, the settings and the sequence number (none of which
// change until every task has answered) and write only the output blocks of the units they claim and
// their own statistics slot. The settings, properties and listeners are used on the caller's thread.
#pragma once

#include <atomic>
#include <cstddef>

#include "codecs/image/dv/dv_encode.h"
#include "host/components/component_properties.h"
#include "host/components/components.h"
#include "host/dialogs/dialogs.h"
#include "host/icm/image_description_properties.h"
#include "host/interfaces/imagecodec_types.h"

// The task objects (host/threads/mp_tasks.h, whose names the file manager's headers do not share).
struct MPQueueRecord;
struct MPSemaphoreRecord;
struct MPTaskRecord;

inline constexpr UInt32 kDVCCompressorVersion = 0x0003003F;
inline constexpr int kDVCMaxTasks = 7;
inline constexpr UInt8 kDVCTasksNotCreated = 8;
inline constexpr ByteCount kDVCTaskStackBytes = 16384;
inline constexpr int kDVCMaxSegmentUnits = 72;  // 2 channels x 12 sequences x 3 groups of nine
inline constexpr int kDVCMaxUnits = 96;         // and one sequence unit per DIF sequence

// Resources of the component.
inline constexpr SInt16 kDVCSettingsDialogID = -19110;  // 'DLOG', 'DITL' and the panel's 'dito'
inline constexpr SInt16 kDVCSettingsStringsID = -19113;  // 'STR#': interlaced, progressive, 4:3, 16:9
inline constexpr SInt16 kDVCScanMenuID = -19121;         // interlaced, progressive
inline constexpr SInt16 kDVCAspectMenuID = -19122;       // 4:3, 16:9

// Property classes and IDs.
inline constexpr OSType kDVCPropertyClass = FourCC("dvco");
inline constexpr OSType kDVCProgressiveProperty = FourCC("prog");
inline constexpr OSType kDVCWidescreenProperty = FourCC("16x9");
inline constexpr OSType kDVCEncodedClass = FourCC("imco");
inline constexpr OSType kDVCEncodedPixelAspect = FourCC("enpa");
inline constexpr OSType kDVCEncodedFieldInfo = FourCC("enfi");

// The instance record: the engine's fields and colour tables first, then the component's. 128-byte
// aligned inside its block.
struct alignas(128) DVCCompressorGlobals {
    DVCCompGlobals comp;  // gamma, system, sequence number, size mode, colour tables
    ComponentInstance self = nullptr;
    ComponentInstance target = nullptr;  // reported to listeners
    void* globalsBlockPtr = nullptr;      // the unaligned allocation
    RunAmpVidSeg* runAmpVidSegPtr = nullptr;  // the calling thread's work record (runAmp below)
    OSType subtype = 0;
    size_t frameBytes = 0;
    SInt16 codecInfoID = 0;
    UInt8 firstTime = 1;  // until the first frame
    UInt8 numMPtasks = kDVCTasksNotCreated;
    UInt8 progressive = 0;
    UInt8 widescreen = 0;  // the 16:9 setting
    UInt8 preCompressed = 0;  // a PreCompress has settled the size mode and the tasks
    VYComponentPropertyListenersRef aspectListeners = nullptr;  // 'enpa'
    VYComponentPropertyListenersRef fieldListeners = nullptr;   // 'enfi'
    // Encoder tasks.
    MPTaskRecord* taskID[kDVCMaxTasks] = {};
    MPQueueRecord* taskTerminationQueue = nullptr;
    MPSemaphoreRecord* taskStartSemaphore = nullptr;     // go
    MPSemaphoreRecord* taskFinishedSemaphore = nullptr;  // done
    SInt32 atomicCounter = 0;  // task numbers at start-up, then work units (IncrementAtomic)
    UInt8* taskParam_data = nullptr;  // the output frame; null: stop
    const UInt8* taskParam_baseAddr = nullptr;
    ptrdiff_t taskParam_rowBytes = 0;
    OSType taskParam_pixelFormat = 0;
    SInt32 taskParam_quality = 0;
    UInt32 unitsDone[kDVCMaxTasks + 1] = {};           // per task number, statistics only
    std::atomic<UInt16> unitCodes[kDVCMaxUnits] = {};  // times each unit of the last frame was done
    RunAmpVidSeg runAmp{};
};

VYStatus DVC_CComponentDispatch(ComponentParameters* params, void* storage);

// ---- Component, information, frames (dv_compress_routines.cpp) ----------------------------------
VYStatus DVC_COpen(DVCCompressorGlobals*, ComponentInstance self);
VYStatus DVC_CClose(DVCCompressorGlobals* g, ComponentInstance self);
VYStatus DVC_CVersion(DVCCompressorGlobals*);
VYStatus DVC_CTarget(DVCCompressorGlobals* g, ComponentInstance target);
VYStatus DVC_CGetCodecInfo(DVCCompressorGlobals* g, CodecInfo* info);
VYStatus DVC_CGetCompressionTime(DVCCompressorGlobals*, PixMapHandle, const Rect*, int16_t, CodecQ* spatial,
                                 CodecQ* temporal, uint32_t* time);
VYStatus DVC_CGetMaxCompressionSize(DVCCompressorGlobals* g, PixMapHandle, const Rect*, int16_t, CodecQ,
                                    int32_t* size);
VYStatus DVC_CPreCompress(DVCCompressorGlobals* g, CodecCompressParams* p);
VYStatus DVC_CBandCompress(DVCCompressorGlobals* g, CodecCompressParams* p);
VYStatus DVC_CBusy(DVCCompressorGlobals*, ImageSequence);

// Field, aspect, aperture and colour of the system under the current settings, as the properties and the
// image description give them.
ImageDescriptionFieldInfo DVCFieldInfo(const DVCCompressorGlobals* g);
ImageDescriptionPixelAspectRatio DVCPixelAspect(const DVCCompressorGlobals* g);
ImageDescriptionCleanAperture DVCCleanAperture(const DVCCompressorGlobals* g);

// ---- Properties (dv_compress_routines.cpp) ----------------------------------------------------------
VYStatus DVC_CGetComponentPropertyInfo(DVCCompressorGlobals* g, ComponentPropertyClass propClass,
                                       ComponentPropertyID propID, ComponentValueType* type, ByteCount* size,
                                       UInt32* flags);
VYStatus DVC_CGetComponentProperty(DVCCompressorGlobals* g, ComponentPropertyClass propClass,
                                   ComponentPropertyID propID, ByteCount bufferSize, void* buffer,
                                   ByteCount* sizeUsed);
VYStatus DVC_CSetComponentProperty(DVCCompressorGlobals* g, ComponentPropertyClass propClass,
                                   ComponentPropertyID propID, ByteCount size, const void* value);
VYStatus DVC_CAddComponentPropertyListener(DVCCompressorGlobals* g, ComponentPropertyClass propClass,
                                           ComponentPropertyID propID, ComponentPropertyListenerProc proc,
                                           void* refcon);
VYStatus DVC_CRemoveComponentPropertyListener(DVCCompressorGlobals* g, ComponentPropertyClass propClass,
                                              ComponentPropertyID propID, ComponentPropertyListenerProc proc,
                                              void* refcon);
// Stores both settings and tells the listeners of what changed ('enpa' for 16:9, 'enfi' for the scan).
void DVCStoreSettings(DVCCompressorGlobals* g, UInt8 progressive, UInt8 widescreen);

// ---- Settings, text, dialog and panel (dv_compress_settings.cpp) ------------------------------------
// Reads a settings container into whichever of the two are given: an empty handle reads nothing; one
// shorter than 20 bytes (the root atom's type lies at bytes 16-19) or without the root 'sean' is kErrParam.
// A missing child or a value above 1 leaves that setting as it was.
VYStatus extractDVSettings(Handle settings, UInt8* progressive, UInt8* widescreen);
VYStatus DVC_CGetSettings(DVCCompressorGlobals* g, Handle settings);
VYStatus DVC_CSetSettings(DVCCompressorGlobals* g, Handle settings);
VYStatus DVC_CGetSettingsAsText(DVCCompressorGlobals* g, Handle* text);
VYStatus DVC_CRequestSettings(DVCCompressorGlobals* g, Handle settings, Rect* rect, ModalFilterProcPtr filterProc);
VYStatus DVC_CGetDITLForSize(DVCCompressorGlobals* g, Handle* ditl, Point* requestedSize);
VYStatus DVC_CDITLInstall(DVCCompressorGlobals* g, DialogRef dialog, int16_t itemOffset);
VYStatus DVC_CDITLEvent(DVCCompressorGlobals* g, DialogRef dialog, int16_t itemOffset, const EventRecord* event,
                        int16_t* itemHit, Boolean* handled);
VYStatus DVC_CDITLItem(DVCCompressorGlobals* g, DialogRef dialog, int16_t itemOffset, int16_t itemNum);
VYStatus DVC_CDITLRemove(DVCCompressorGlobals* g, DialogRef dialog, int16_t itemOffset);
VYStatus DVC_CDITLValidateInput(DVCCompressorGlobals* g, Boolean* ok);

// ---- Frames, segment order and tasks (dv_compress_tasks.cpp) -----------------------------------------
// Starts MPProcessorsScheduled() - 1 tasks (at most seven); on any failure removes them and leaves 0.
void DVCCreateMPTasks(DVCCompressorGlobals* g);
// Stops and removes every task, the queue and both semaphores; the task count becomes 0. Nothing when the
// tasks were never made.
void DVCRemoveMPTasks(DVCCompressorGlobals* g);
// Codes one whole frame into output (the system's frame size) with the calling thread and every task.
void CompressFrameConcurrentlyMP(DVCCompressorGlobals* g, UInt8* output, const UInt8* baseAddr, ptrdiff_t rowBytes,
                                 OSType pixelFormat, SInt32 quality);
// The position steps: 1 when the frame's segment units are exhausted, else 0.
int GetNextSegPosition(const DVCCompressorGlobals* g, SegmentPositionInfoRecord* position);
int GetNextSegPositionMP(DVCCompressorGlobals* g, SegmentPositionInfoRecord* position);
// The header, subcode, video auxiliary and audio DIF blocks of DIF sequence `sequence` of channel
// `channel`, into that sequence's 12000 bytes.
void WriteDVSequenceBlocks(const DVCCompressorGlobals* g, UInt8* sequenceStart, int channel, int sequence);
