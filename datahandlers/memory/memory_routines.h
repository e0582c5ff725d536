// The routines each memory data handler's selector table names (handle_routines.cpp,
// pointer_routines.cpp, resource_routines.cpp); the tables are in each handler's main file.
#pragma once

#include "host/interfaces/datahandler_glue.h"
#include "host/timebase/idle_manager.h"

// ---- The handle data handler ----

struct HandleGlobals;

// Declares the entry points of three data handlers, one set for each globals type. The types are
// only forward declared, so a selector table can name a routine without knowing the layout behind
// it. In each set the open routine takes the component instance, the close routine takes both
// globals and instance, and the calls between them work on the globals alone. Results come back
// through pointer arguments, leaving the return value for the status, except in the version
// routines.
VYStatus HandleOpen(HandleGlobals*, ComponentInstance self);
VYStatus HandleClose(HandleGlobals* g, ComponentInstance self);
VYStatus HandleVersion(HandleGlobals* g);
VYStatus HandleGetData(HandleGlobals* g, Handle h, SInt32 hOffset, SInt32 offset, SInt32 size);
// offset is a result here, not a position to write at: the bytes go to the end of the data, and
// the caller learns where that was.
VYStatus HandlePutData(HandleGlobals* g, Handle h, SInt32 hOffset, SInt32* offset, SInt32 size);
VYStatus HandleOpenForWrite(HandleGlobals* g);
VYStatus HandleOpenForRead(HandleGlobals* g);
VYStatus HandleSetDataRef(HandleGlobals* g, Handle dataRef);
VYStatus HandleGetDataRef(HandleGlobals* g, Handle* dataRef);
VYStatus HandleCompareDataRef(HandleGlobals* g, Handle dataRef, Boolean* equal);
// refCon comes before the completion procedure here, but after it in HandleWrite.
VYStatus HandleScheduleData(HandleGlobals* g, Ptr placeToPutData, SInt32 fileOffset, SInt32 dataSize,
                                   RefConType refCon, DataHSchedulePtr scheduleRec,
                                   DataHCompletionUPP completion);
VYStatus HandleGetFileSize(HandleGlobals* g, SInt32* fileSize);
VYStatus HandleCanUseDataRef(HandleGlobals* g, Handle dataRef, SInt32* useFlags);
// Unlike HandlePutData, this takes the position from the caller and a plain pointer as the source.
VYStatus HandleWrite(HandleGlobals* g, Ptr data, SInt32 offset, SInt32 size,
                            DataHCompletionUPP completion, RefConType refCon);
VYStatus HandleSetFileSize(HandleGlobals* g, SInt32 fileSize);
VYStatus HandleGetFreeSpace(HandleGlobals* g, UInt32* freeSize);
VYStatus HandleCreateFile(HandleGlobals* g, OSType creator, Boolean deleteExisting);
VYStatus HandleGetFileName(HandleGlobals* g, StringPtr name);
VYStatus HandleGetOrvaneOSFileType(HandleGlobals* g, OSType* fileType);
VYStatus HandleGetMIMEType(HandleGlobals* g, StringPtr mimeType);
VYStatus HandleGetInfoFlags(HandleGlobals* g, UInt32* flags);
VYStatus HandleSetIdleManager(HandleGlobals* g, IdleManager im);

// ---- The pointer data handler ----

struct PointerGlobals;

VYStatus PointerOpen(PointerGlobals*, ComponentInstance self);
VYStatus PointerClose(PointerGlobals* g, ComponentInstance self);
VYStatus PointerVersion(PointerGlobals* g);
VYStatus PointerGetData(PointerGlobals* g, Handle h, SInt32 hOffset, SInt32 offset, SInt32 size);
// Must succeed before PointerGetData can read from a 'ptr ' handler; a 'null' handler accepts the
// call and keeps nothing.
VYStatus PointerSetDataRef(PointerGlobals* g, Handle dataRef);
VYStatus PointerGetDataRef(PointerGlobals* g, Handle* dataRef);
VYStatus PointerCompareDataRef(PointerGlobals* g, Handle dataRef, Boolean* equal);
VYStatus PointerScheduleData(PointerGlobals* g, Ptr placeToPutData, SInt32 fileOffset, SInt32 dataSize,
                                    RefConType refCon, DataHSchedulePtr scheduleRec,
                                    DataHCompletionUPP completion);
VYStatus PointerGetFileSize(PointerGlobals* g, SInt32* fileSize);
VYStatus PointerCanUseDataRef(PointerGlobals* g, Handle dataRef, SInt32* useFlags);
VYStatus PointerGetFreeSpace(PointerGlobals* g, UInt32* freeSize);
VYStatus PointerGetFileName(PointerGlobals* g, StringPtr name);
VYStatus PointerGetOrvaneOSFileType(PointerGlobals* g, OSType* fileType);
VYStatus PointerGetMIMEType(PointerGlobals* g, StringPtr mimeType);
VYStatus PointerGetInfoFlags(PointerGlobals* g, UInt32* flags);
// Replaces every atom of idType by one new atom holding the bytes of extension, in the handler's
// own copy of the reference. The caller's original reference handle is not changed.
VYStatus PointerSetDataRefExtension(PointerGlobals* g, Handle extension, OSType idType);
VYStatus PointerGetDataRefExtension(PointerGlobals* g, Handle* extension, OSType idType);
VYStatus PointerSetIdleManager(PointerGlobals* g, IdleManager im);

// ---- The resource data handler ----

struct ResourceGlobals;

// This set, like the pointer one, declares no routine that writes data or changes its size.
VYStatus ResourceOpen(ResourceGlobals*, ComponentInstance self);
VYStatus ResourceClose(ResourceGlobals* g, ComponentInstance self);
VYStatus ResourceVersion(ResourceGlobals* g);
VYStatus ResourceGetData(ResourceGlobals* g, Handle h, SInt32 hOffset, SInt32 offset, SInt32 size);
VYStatus ResourceOpenForRead(ResourceGlobals* g);
VYStatus ResourceSetDataRef(ResourceGlobals* g, Handle dataRef);
VYStatus ResourceGetDataRef(ResourceGlobals* g, Handle* dataRef);
VYStatus ResourceCompareDataRef(ResourceGlobals* g, Handle dataRef, Boolean* equal);
VYStatus ResourceScheduleData(ResourceGlobals* g, Ptr placeToPutData, SInt32 fileOffset,
                                     SInt32 dataSize, RefConType refCon, DataHSchedulePtr scheduleRec,
                                     DataHCompletionUPP completion);
VYStatus ResourceGetFileSize(ResourceGlobals* g, SInt32* fileSize);
VYStatus ResourceCanUseDataRef(ResourceGlobals* g, Handle dataRef, SInt32* useFlags);
VYStatus ResourceSetIdleManager(ResourceGlobals* g, IdleManager im);
