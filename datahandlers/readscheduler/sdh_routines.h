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
};

ComponentResult SDH_SetComponentProperty(SDHGlobals* g, OSType propClass, OSType propID, ByteCount size,
                                         const void* value);
ComponentResult SDH_GetComponentProperty(SDHGlobals* g, OSType propClass, OSType propID, ByteCount bufferSize,
                                         void* value, ByteCount* outSize);
ComponentResult SDH_GetComponentPropertyInfo(SDHGlobals*, OSType propClass, OSType propID, OSType* outType,
                                             ByteCount* outSize, UInt32* outFlags);
ComponentResult SDH_Version(SDHGlobals*);
ComponentResult SDH_Close(SDHGlobals* g, ComponentInstance self);
ComponentResult SDH_Open(SDHGlobals*, ComponentInstance self);
ComponentResult SDH_Init(SDHGlobals* g, SInt32 value, Handle alias, OSType type);
ComponentResult SDH_GetData(SDHGlobals* g, Handle h, SInt32 hOffset, SInt32 offset, SInt32 size);
ComponentResult SDH_PutData(SDHGlobals* g, Handle h, SInt32 hOffset, SInt32* offset, SInt32 size);
ComponentResult SDH_FlushData(SDHGlobals* g);
ComponentResult SDH_OpenForWrite(SDHGlobals* g);
ComponentResult SDH_CloseForWrite(SDHGlobals* g);

ComponentResult SDH_Close(SDHGlobals* g, ComponentInstance self);
ComponentResult SDH_OpenForRead(SDHGlobals* g);
ComponentResult SDH_CloseForRead(SDHGlobals* g);
ComponentResult SDH_CloseForWrite(SDHGlobals* g);

ComponentResult SDH_Close(SDHGlobals* g, ComponentInstance self);
ComponentResult SDH_SetDataRef(SDHGlobals* g, Handle dataRef);
ComponentResult SDH_GetDataRef(SDHGlobals* g, Handle* dataRef);
ComponentResult SDH_CompareDataRef(SDHGlobals* g, Handle dataRef, Boolean* equal);
ComponentResult SDH_Task(SDHGlobals* g);
ComponentResult SDH_ScheduleData(SDHGlobals* g, Ptr buffer, SInt32 offset, SInt32 size, RefConType refCon,
                                 DataHSchedulePtr sched, DataHCompletionUPP completion);
ComponentResult SDH_FinishData(SDHGlobals* g, Ptr buffer, Boolean cancel);
ComponentResult SDH_FlushCache(SDHGlobals*);
ComponentResult SDH_GetFileSize(SDHGlobals* g, SInt32* size);
ComponentResult SDH_CanUseDataRef(SDHGlobals* g, Handle dataRef, SInt32* flags);
ComponentResult SDH_GetVolumeList(SDHGlobals* g, Handle* list);
ComponentResult SDH_Write(SDHGlobals* g, Ptr data, SInt32 offset, SInt32 size, DataHCompletionUPP completion,
                          RefConType refCon);
ComponentResult SDH_SetFileSize(SDHGlobals* g, SInt32 size);
ComponentResult SDH_CreateFile(SDHGlobals* g, OSType creator, Boolean deleteCurrent);
ComponentResult SDH_SetCacheSizeLimit(SDHGlobals*, Size);
ComponentResult SDH_GetCacheSizeLimit(SDHGlobals*, Size*);
ComponentResult SDH_GetFileName(SDHGlobals* g, StringPtr out);
ComponentResult SDH_GetOrvaneOSFileType(SDHGlobals* g, OSType* fileType);
ComponentResult SDH_GetMIMEType(SDHGlobals* g, StringPtr mimeType);
ComponentResult SDH_SetDataRefWithAnchor(SDHGlobals* g, Handle anchor, OSType type, Handle dataRef);
ComponentResult SDH_SetOrvaneOSFileType(SDHGlobals* g, OSType fileType);
ComponentResult SDH_SetTimeBase(SDHGlobals* g, TimeBase);
ComponentResult SDH_GetInfoFlags(SDHGlobals*, UInt32* flags);
ComponentResult SDH_ScheduleData64(SDHGlobals* g, Ptr buffer, const wide* offset, SInt32 size,
                                   RefConType refCon, DataHSchedulePtr sched, DataHCompletionUPP completion);
ComponentResult SDH_Write64(SDHGlobals* g, Ptr data, const wide* offset, SInt32 size,
                            DataHCompletionUPP completion, RefConType refCon);
ComponentResult SDH_GetFileSize64(SDHGlobals* g, wide* size);
ComponentResult SDH_SetFileSize64(SDHGlobals* g, const wide* size);
ComponentResult SDH_Append64(SDHGlobals* g, void* data, wide* fileOffset, UInt32 size);
ComponentResult SDH_ReadAsync(SDHGlobals* g, void* buffer, UInt32 size, const wide* offset,
                              DataHCompletionUPP completion, RefConType refCon);
ComponentResult SDH_PollRead(SDHGlobals*, void*, UInt32*);
ComponentResult SDH_GetDataRefAsType(SDHGlobals* g, OSType type, Handle* dataRef);
ComponentResult SDH_SetInfo(SDHGlobals* g, OSType what, void* info);
ComponentResult SDH_CreateFileWithFlags(SDHGlobals* g, OSType creator, Boolean deleteCurrent, UInt32 flags);
ComponentResult SDH_GetInfo(SDHGlobals* g, OSType what, void* info);
ComponentResult SDH_SetIdleManager(SDHGlobals* g, IdleManager im);
ComponentResult SDH_DeleteFile(SDHGlobals* g);
ComponentResult SDH_UseTemporaryDataRef(SDHGlobals* g, SInt32 flags);
ComponentResult SDH_GetTemporaryDataRefCapabilities(SDHGlobals*, SInt32* flags);
ComponentResult SDH_RenameFile(SDHGlobals* g, Handle newDataRef);
ComponentResult SDH_ExchangeFiles(SDHGlobals* g, Handle otherDataRef);
ComponentResult SDH_GetFileNameBKString(SDHGlobals* g, BKStringRef* out);
ComponentResult SDH_GetBufferSpecs(SDHGlobals*, DataHBufferSpecsRecord* record);
ComponentResult SDH_Preallocate(SDHGlobals* g, UInt32 size, UInt32* actual, UInt32 flags);
ComponentResult SDH_Preallocate64(SDHGlobals* g, const wide* size, wide* actual, UInt32 flags);
ComponentResult SDH_PlaybackHints(SDHGlobals*, SInt32, UInt32, UInt32, SInt32);
