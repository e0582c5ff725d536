// The routines each memory data handler's selector table names (handle_routines.cpp,
// pointer_routines.cpp, resource_routines.cpp); the tables are in each handler's main file.
#pragma once

#include "host/interfaces/datahandler_glue.h"
#include "host/timebase/idle_manager.h"

// ---- The handle data handler ----

struct HandleGlobals;

ComponentResult HandleOpen(HandleGlobals*, ComponentInstance self);
ComponentResult HandleClose(HandleGlobals* g, ComponentInstance self);
ComponentResult HandleVersion(HandleGlobals* g);
ComponentResult HandleGetData(HandleGlobals* g, Handle h, SInt32 hOffset, SInt32 offset, SInt32 size);
ComponentResult HandlePutData(HandleGlobals* g, Handle h, SInt32 hOffset, SInt32* offset, SInt32 size);
ComponentResult HandleOpenForWrite(HandleGlobals* g);
ComponentResult HandleOpenForRead(HandleGlobals* g);
ComponentResult HandleSetDataRef(HandleGlobals* g, Handle dataRef);
ComponentResult HandleGetDataRef(HandleGlobals* g, Handle* dataRef);
ComponentResult HandleCompareDataRef(HandleGlobals* g, Handle dataRef, Boolean* equal);
ComponentResult HandleScheduleData(HandleGlobals* g, Ptr placeToPutData, SInt32 fileOffset, SInt32 dataSize,
                                   RefConType refCon, DataHSchedulePtr scheduleRec,
                                   DataHCompletionUPP completion);
ComponentResult HandleGetFileSize(HandleGlobals* g, SInt32* fileSize);
ComponentResult HandleCanUseDataRef(HandleGlobals* g, Handle dataRef, SInt32* useFlags);
ComponentResult HandleWrite(HandleGlobals* g, Ptr data, SInt32 offset, SInt32 size,
                            DataHCompletionUPP completion, RefConType refCon);
ComponentResult HandleSetFileSize(HandleGlobals* g, SInt32 fileSize);
ComponentResult HandleGetFreeSpace(HandleGlobals* g, UInt32* freeSize);
ComponentResult HandleCreateFile(HandleGlobals* g, OSType creator, Boolean deleteExisting);
ComponentResult HandleGetFileName(HandleGlobals* g, StringPtr name);
ComponentResult HandleGetOrvaneOSFileType(HandleGlobals* g, OSType* fileType);
ComponentResult HandleGetMIMEType(HandleGlobals* g, StringPtr mimeType);
ComponentResult HandleGetInfoFlags(HandleGlobals* g, UInt32* flags);
ComponentResult HandleSetIdleManager(HandleGlobals* g, IdleManager im);

// ---- The pointer data handler ----

struct PointerGlobals;

ComponentResult PointerOpen(PointerGlobals*, ComponentInstance self);
ComponentResult PointerClose(PointerGlobals* g, ComponentInstance self);
ComponentResult PointerVersion(PointerGlobals* g);
ComponentResult PointerGetData(PointerGlobals* g, Handle h, SInt32 hOffset, SInt32 offset, SInt32 size);
ComponentResult PointerSetDataRef(PointerGlobals* g, Handle dataRef);
ComponentResult PointerGetDataRef(PointerGlobals* g, Handle* dataRef);
ComponentResult PointerCompareDataRef(PointerGlobals* g, Handle dataRef, Boolean* equal);
ComponentResult PointerScheduleData(PointerGlobals* g, Ptr placeToPutData, SInt32 fileOffset, SInt32 dataSize,
                                    RefConType refCon, DataHSchedulePtr scheduleRec,
                                    DataHCompletionUPP completion);
ComponentResult PointerGetFileSize(PointerGlobals* g, SInt32* fileSize);
ComponentResult PointerCanUseDataRef(PointerGlobals* g, Handle dataRef, SInt32* useFlags);
ComponentResult PointerGetFreeSpace(PointerGlobals* g, UInt32* freeSize);
ComponentResult PointerGetFileName(PointerGlobals* g, StringPtr name);
ComponentResult PointerGetOrvaneOSFileType(PointerGlobals* g, OSType* fileType);
ComponentResult PointerGetMIMEType(PointerGlobals* g, StringPtr mimeType);
ComponentResult PointerGetInfoFlags(PointerGlobals* g, UInt32* flags);
ComponentResult PointerSetDataRefExtension(PointerGlobals* g, Handle extension, OSType idType);
ComponentResult PointerGetDataRefExtension(PointerGlobals* g, Handle* extension, OSType idType);
ComponentResult PointerSetIdleManager(PointerGlobals* g, IdleManager im);

// ---- The resource data handler ----

struct ResourceGlobals;

ComponentResult ResourceOpen(ResourceGlobals*, ComponentInstance self);
ComponentResult ResourceClose(ResourceGlobals* g, ComponentInstance self);
ComponentResult ResourceVersion(ResourceGlobals* g);
ComponentResult ResourceGetData(ResourceGlobals* g, Handle h, SInt32 hOffset, SInt32 offset, SInt32 size);
ComponentResult ResourceOpenForRead(ResourceGlobals* g);
ComponentResult ResourceSetDataRef(ResourceGlobals* g, Handle dataRef);
ComponentResult ResourceGetDataRef(ResourceGlobals* g, Handle* dataRef);
ComponentResult ResourceCompareDataRef(ResourceGlobals* g, Handle dataRef, Boolean* equal);
ComponentResult ResourceScheduleData(ResourceGlobals* g, Ptr placeToPutData, SInt32 fileOffset,
                                     SInt32 dataSize, RefConType refCon, DataHSchedulePtr scheduleRec,
                                     DataHCompletionUPP completion);
ComponentResult ResourceGetFileSize(ResourceGlobals* g, SInt32* fileSize);
ComponentResult ResourceCanUseDataRef(ResourceGlobals* g, Handle dataRef, SInt32* useFlags);
ComponentResult ResourceSetIdleManager(ResourceGlobals* g, IdleManager im);
