// The routines of the network data handler's selector table (net_routines.cpp).
#pragma once

#include "host/interfaces/datahandler_glue.h"
#include "host/timebase/idle_manager.h"

// Declares the entry points of a data handler for network data: opening and closing an instance,
// setting and comparing its data reference, reading, asking for the file size and doing idle work.
// Each routine returns a VYStatus, so whatever else it reports goes through pointer parameters.
struct NetGlobals;

VYStatus NetOpen(NetGlobals*, ComponentInstance self);
VYStatus NetClose(NetGlobals* g, ComponentInstance self);
VYStatus NetVersion(NetGlobals* g);
VYStatus NetCanUseDataRef(NetGlobals* g, Handle dataRef, SInt32* useFlags);
VYStatus NetSetDataRef(NetGlobals* g, Handle dataRef);
VYStatus NetSetDataRefWithAnchor(NetGlobals* g, Handle anchorDataRef, OSType dataRefType, Handle dataRef);
VYStatus NetGetDataRef(NetGlobals* g, Handle* dataRef);
VYStatus NetGetDataRefAsType(NetGlobals* g, OSType requestedType, Handle* dataRef);
VYStatus NetCompareDataRef(NetGlobals* g, Handle dataRef, Boolean* equal);
VYStatus NetGetDataRefExtension(NetGlobals* g, Handle* extension, OSType idType);
VYStatus NetOpenForRead(NetGlobals* g);
VYStatus NetCloseForRead(NetGlobals* g);
VYStatus NetGetData(NetGlobals* g, Handle h, SInt32 hOffset, SInt32 offset, SInt32 size);
VYStatus NetScheduleData(NetGlobals* g, Ptr placeToPutData, SInt32 fileOffset, SInt32 dataSize, RefConType refCon,
                         DataHSchedulePtr scheduleRec, DataHCompletionUPP completion);
// Takes the file offset as a wide. The SInt32 offset of NetScheduleData ends at 2147483647, so a
// read that starts further in needs this form.
VYStatus NetScheduleData64(NetGlobals* g, Ptr placeToPutData, const wide* fileOffset, SInt32 dataSize,
                           RefConType refCon, DataHSchedulePtr scheduleRec, DataHCompletionUPP completion);
VYStatus NetFinishData(NetGlobals* g, Ptr placeToPutData, Boolean cancel);
VYStatus NetTask(NetGlobals* g);
VYStatus NetGetFileSize(NetGlobals* g, SInt32* fileSize);
// Reports the size as a wide, for files whose length does not fit the SInt32 of NetGetFileSize.
VYStatus NetGetFileSize64(NetGlobals* g, wide* fileSize);
VYStatus NetGetAvailableFileSize(NetGlobals* g, SInt32* fileSize);
VYStatus NetSetIdleManager(NetGlobals* g, IdleManager im);
