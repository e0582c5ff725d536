// The capture-file data handler's record and routines (capture_file_dh.cpp holds the table).
#pragma once

#include <atomic>
#include <string>

#include "host/files/file_layer.h"
#include "host/files/file_manager.h"
#include "host/interfaces/datahandler_glue.h"

// One asynchronous write: the file layer's request block, then the caller's completion (null when
// none or once delivered), reference value and data. A write goes out in pieces, one request each,
// the next sent from the completion of the last; the caller's completion follows the last piece (or
// the first that fails). The request's result and the completion field are written on the file
// layer's I/O threads and polled by the writing thread; the piece fields belong to whichever thread
// holds the request (the writer while sending the first piece, then the I/O thread).
struct SGWWriteSlot {
    KQParamBlock request;
    std::atomic<DataHCompletionUPP> completion;
    RefConType refCon;
    Ptr data;
    SInt16 fileRef;
    SInt64 offset;  // the write's place in the file
    UInt32 size;    // its bytes
    UInt32 sent;    // bytes sent in pieces so far, the one in flight included
};

struct SGWGlobals {
    ComponentInstance self;
    Handle dataRef;     // own copy of the alias, null when none
    SInt16 fileRef;     // open for writing, 0 when not
    FSSpec spec;        // the alias resolved at open for write
    SGWWriteSlot slotA;
    SGWWriteSlot slotB;
    Boolean largeOffsets;  // the volume takes offsets at or beyond 4 GiB
};

VYStatus SGWOpen(SGWGlobals* g, ComponentInstance self);
VYStatus SGWClose(SGWGlobals* g, ComponentInstance self);
VYStatus SGWVersion(SGWGlobals* g);
VYStatus SGWPutData(SGWGlobals* g, Handle h, SInt32 hOffset, SInt32* offset, SInt32 size);
VYStatus SGWFlushData(SGWGlobals* g);
VYStatus SGWOpenForWrite(SGWGlobals* g);
VYStatus SGWCloseForWrite(SGWGlobals* g);
VYStatus SGWSetDataRef(SGWGlobals* g, Handle dataRef);
VYStatus SGWGetDataRef(SGWGlobals* g, Handle* dataRef);
VYStatus SGWCompareDataRef(SGWGlobals* g, Handle dataRef, Boolean* equal);
VYStatus SGWGetFileSize(SGWGlobals* g, SInt32* fileSize);
VYStatus SGWCanUseDataRef(SGWGlobals* g, Handle dataRef, SInt32* useFlags);
VYStatus SGWGetVolumeList(SGWGlobals* g, Handle* volumeList);
VYStatus SGWWrite(SGWGlobals* g, Ptr data, SInt32 offset, SInt32 size, DataHCompletionUPP completion,
                  RefConType refCon);
VYStatus SGWPreextend(SGWGlobals* g, const UInt32* amountToAdd, UInt32* amountAdded);
VYStatus SGWSetFileSize(SGWGlobals* g, SInt32 fileSize);
VYStatus SGWGetFreeSpace(SGWGlobals* g, UInt32* freeSize);
VYStatus SGWCreateFile(SGWGlobals* g, OSType creator, Boolean deleteExisting);
VYStatus SGWGetPreferredBlockSize(SGWGlobals* g, SInt32* blockSize);
VYStatus SGWGetDeviceIndex(SGWGlobals* g, SInt32* deviceIndex);
VYStatus SGWAddMovie(SGWGlobals* g, Movie movie, SInt16* resID);
VYStatus SGWDoesBuffer(SGWGlobals* g, Boolean* buffersReads, Boolean* buffersWrites);
VYStatus SGWSetOrvaneOSFileType(SGWGlobals* g, OSType fileType);
VYStatus SGWWrite64(SGWGlobals* g, Ptr data, const wide* offset, SInt32 size, DataHCompletionUPP completion,
                    RefConType refCon);
VYStatus SGWGetFileSize64(SGWGlobals* g, wide* fileSize);
VYStatus SGWPreextend64(SGWGlobals* g, const wide* amountToAdd, wide* amountAdded);
VYStatus SGWSetFileSize64(SGWGlobals* g, const wide* fileSize);
VYStatus SGWGetFreeSpace64(SGWGlobals* g, wide* freeSize);
VYStatus SGWAppend64(SGWGlobals* g, void* data, wide* fileOffset, UInt32 size);
