// The read-scheduler file data handler's instance record, its schedule records and the
// routines its selector table names (sdh_operations.cpp).
#pragma once

#include <atomic>

#include "datahandlers/readscheduler/read_scheduler.h"
#include "host/bedrock/bkstring.h"
#include "host/components/component_properties.h"
#include "host/files/file_layer.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/timebase/idle_manager.h"
#include "host/timebase/timebase.h"

struct SDHGlobals;

// One read; its flags are set by the scheduler thread and read by the instance.
struct SDScheduleRec {
    DataHCompletionUPP completion;  // completion(buffer, refCon, status)
    RefConType refCon;
    TimeRecord timeNeeded;  // copy of the caller's schedule record time
    SInt64 timeValue;       // working copy, negated when negative on a rate change
    Ptr buffer;             // identifies the read for DataHFinishData
    UInt64 deadline;        // microseconds, as handed to the read scheduler
    std::atomic<bool> done;
    std::atomic<bool> deferred;  // the completion waits for the next task call
    std::atomic<bool> finished;  // the record may be freed; the scheduler thread's last write
    bool immediate;              // the completion runs on the scheduler thread
    std::atomic<SInt16> status;
    SDScheduleRec* next;
    SDHGlobals* owner;
};

struct SDHGlobals {
    ComponentInstance self;
    ComponentInstance target;
    ComponentInstance overrideInstance;
    UInt32 openForRead;
    RSClient* client;
    UInt32 requestFlags;          // bit 0 never combine, bit 1 host read flag 1
    SDScheduleRec* scheduleRecs;  // newest first
    std::atomic<IdleManager> idleManager;
    TimeBaseCallBack rateCallBack;
    UInt32 initFlags;
    Handle dataRef;  // owned alias
    OSType dataRefType;
    UInt32 asyncWriteInfo;
    SInt64 writeEnd;
    KQParamBlock writeParams;
    DataHCompletionUPP writeCompletion;
    RefConType writeRefCon;
    Ptr writeData;
    std::atomic<bool> writeInFlight;
    SInt16 writeRefNum;
    DataHCompletionUPP taskNotifyProc;
    VYMLMutex mutex;  // recursive; guards the instance
    std::atomic<bool> reportEndOfFile;
    std::atomic<bool> deliverCancelled;
    // The rate callback gives way while the instance drops it (disposing waits for a
    // running callback, which may be waiting for the mutex).
    std::atomic<bool> droppingRateCallBack;
    TimeBase rateTimeBase;
    // The extension atoms after the text of a 'url ' reference set here (DataHGetDataRefExtension).
    Handle dataRefExtensions;
};

VYStatus SDH_SetComponentProperty(SDHGlobals* g, OSType propClass, OSType propID, ByteCount size,
                                         const void* value);
VYStatus SDH_GetComponentProperty(SDHGlobals* g, OSType propClass, OSType propID, ByteCount bufferSize,
                                         void* value, ByteCount* outSize);
VYStatus SDH_GetComponentPropertyInfo(SDHGlobals*, OSType propClass, OSType propID, OSType* outType,
                                             ByteCount* outSize, UInt32* outFlags);
VYStatus SDH_Version(SDHGlobals*);
VYStatus SDH_Close(SDHGlobals* g, ComponentInstance self);
VYStatus SDH_Open(SDHGlobals*, ComponentInstance self);
VYStatus SDH_Init(SDHGlobals* g, SInt32 value, Handle alias, OSType type);
VYStatus SDH_GetData(SDHGlobals* g, Handle h, SInt32 hOffset, SInt32 offset, SInt32 size);
VYStatus SDH_PutData(SDHGlobals* g, Handle h, SInt32 hOffset, SInt32* offset, SInt32 size);
VYStatus SDH_FlushData(SDHGlobals* g);
VYStatus SDH_OpenForWrite(SDHGlobals* g);
VYStatus SDH_CloseForWrite(SDHGlobals* g);

VYStatus SDH_Close(SDHGlobals* g, ComponentInstance self);
VYStatus SDH_OpenForRead(SDHGlobals* g);
VYStatus SDH_CloseForRead(SDHGlobals* g);
VYStatus SDH_CloseForWrite(SDHGlobals* g);

VYStatus SDH_Close(SDHGlobals* g, ComponentInstance self);
VYStatus SDH_SetDataRef(SDHGlobals* g, Handle dataRef);
VYStatus SDH_GetDataRef(SDHGlobals* g, Handle* dataRef);
VYStatus SDH_CompareDataRef(SDHGlobals* g, Handle dataRef, Boolean* equal);
VYStatus SDH_Task(SDHGlobals* g);
VYStatus SDH_ScheduleData(SDHGlobals* g, Ptr buffer, SInt32 offset, SInt32 size, RefConType refCon,
                                 DataHSchedulePtr sched, DataHCompletionUPP completion);
VYStatus SDH_FinishData(SDHGlobals* g, Ptr buffer, Boolean cancel);
VYStatus SDH_FlushCache(SDHGlobals*);
VYStatus SDH_GetFileSize(SDHGlobals* g, SInt32* size);
VYStatus SDH_CanUseDataRef(SDHGlobals* g, Handle dataRef, SInt32* flags);
VYStatus SDH_GetVolumeList(SDHGlobals* g, Handle* list);
VYStatus SDH_Write(SDHGlobals* g, Ptr data, SInt32 offset, SInt32 size, DataHCompletionUPP completion,
                          RefConType refCon);
VYStatus SDH_SetFileSize(SDHGlobals* g, SInt32 size);
VYStatus SDH_CreateFile(SDHGlobals* g, OSType creator, Boolean deleteCurrent);
VYStatus SDH_SetCacheSizeLimit(SDHGlobals*, Size);
VYStatus SDH_GetCacheSizeLimit(SDHGlobals*, Size*);
VYStatus SDH_GetFileName(SDHGlobals* g, StringPtr out);
VYStatus SDH_GetOrvaneOSFileType(SDHGlobals* g, OSType* fileType);
VYStatus SDH_GetMIMEType(SDHGlobals* g, StringPtr mimeType);
VYStatus SDH_SetDataRefWithAnchor(SDHGlobals* g, Handle anchor, OSType type, Handle dataRef);
VYStatus SDH_SetOrvaneOSFileType(SDHGlobals* g, OSType fileType);
VYStatus SDH_SetTimeBase(SDHGlobals* g, TimeBase);
VYStatus SDH_GetInfoFlags(SDHGlobals*, UInt32* flags);
VYStatus SDH_ScheduleData64(SDHGlobals* g, Ptr buffer, const wide* offset, SInt32 size,
                                   RefConType refCon, DataHSchedulePtr sched, DataHCompletionUPP completion);
VYStatus SDH_Write64(SDHGlobals* g, Ptr data, const wide* offset, SInt32 size,
                            DataHCompletionUPP completion, RefConType refCon);
VYStatus SDH_GetFileSize64(SDHGlobals* g, wide* size);
VYStatus SDH_SetFileSize64(SDHGlobals* g, const wide* size);
VYStatus SDH_Append64(SDHGlobals* g, void* data, wide* fileOffset, UInt32 size);
VYStatus SDH_ReadAsync(SDHGlobals* g, void* buffer, UInt32 size, const wide* offset,
                              DataHCompletionUPP completion, RefConType refCon);
VYStatus SDH_PollRead(SDHGlobals*, void*, UInt32*);
VYStatus SDH_GetDataRefAsType(SDHGlobals* g, OSType type, Handle* dataRef);
VYStatus SDH_GetDataRefExtension(SDHGlobals* g, Handle* extension, OSType idType);
VYStatus SDH_SetInfo(SDHGlobals* g, OSType what, void* info);
VYStatus SDH_CreateFileWithFlags(SDHGlobals* g, OSType creator, Boolean deleteCurrent, UInt32 flags);
VYStatus SDH_GetInfo(SDHGlobals* g, OSType what, void* info);
VYStatus SDH_SetIdleManager(SDHGlobals* g, IdleManager im);
VYStatus SDH_DeleteFile(SDHGlobals* g);
VYStatus SDH_UseTemporaryDataRef(SDHGlobals* g, SInt32 flags);
VYStatus SDH_GetTemporaryDataRefCapabilities(SDHGlobals*, SInt32* flags);
VYStatus SDH_RenameFile(SDHGlobals* g, Handle newDataRef);
VYStatus SDH_ExchangeFiles(SDHGlobals* g, Handle otherDataRef);
VYStatus SDH_GetFileNameBKString(SDHGlobals* g, BKStringRef* out);
VYStatus SDH_GetBufferSpecs(SDHGlobals*, DataHBufferSpecsRecord* record);
VYStatus SDH_Preallocate(SDHGlobals* g, UInt32 size, UInt32* actual, UInt32 flags);
VYStatus SDH_Preallocate64(SDHGlobals* g, const wide* size, wide* actual, UInt32 flags);
VYStatus SDH_PlaybackHints(SDHGlobals*, SInt32, UInt32, UInt32, SInt32);
