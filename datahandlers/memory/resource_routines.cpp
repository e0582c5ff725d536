// The resource data handler: serves one resource of a resource file, loaded whole.
//
// Reference: an alias record of the file (its size is the 16-bit value at its offset 4),
// then the resource type (4 bytes) and ID (signed 16 bits), all big-endian. The
// reference may come from a movie file, so every size in it is checked before use.
#include <cstdlib>
#include <cstring>
#include <limits>

#include "datahandlers/memory/data_ref_format.h"
#include "datahandlers/memory/memory_data_handlers.h"
#include "datahandlers/memory/memory_routines.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/files/aliases.h"
#include "host/files/file_manager.h"
#include "host/files/resources.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/memory/memory.h"
#include "host/timebase/idle_manager.h"

struct ResourceGlobals {
    ComponentInstance self;
    Handle resourceData;  // the resource's bytes (purgeable), or null until loaded
    Handle dataRef;       // the handler's copy of the reference
    SInt16 useCount;      // reads in progress on resourceData
    FSSpec fileSpec;      // the resource file the bytes came from
    OSType resourceType;
    SInt16 resourceID;
};

namespace {

// Rules for finding the file again: those the file data handlers use for aliases.
constexpr UInt32 kResourceAliasRules = 0x503;
constexpr size_t kAliasSizeOffset = 4;
constexpr size_t kResourceRefTailSize = 6;  // type and ID

struct ResourceRefParts {
    size_t aliasSize;
    OSType type;
    SInt16 id;
};

bool splitReference(Handle dataRef, ResourceRefParts* parts) {
    if (!dataRef || !IsValidHandle(dataRef) || !*dataRef) return false;
    const size_t size = static_cast<size_t>(GetHandleSize(dataRef));
    const UInt8* bytes = reinterpret_cast<const UInt8*>(*dataRef);
    if (size < kAliasSizeOffset + 2) return false;
    const size_t aliasSize = LoadBE16(bytes + kAliasSizeOffset);
    if (aliasSize < kAliasSizeOffset + 2 || aliasSize > size || size - aliasSize < kResourceRefTailSize)
        return false;
    parts->aliasSize = aliasSize;
    parts->type = LoadBE32(bytes + aliasSize);
    parts->id = LoadBES16(bytes + aliasSize + 4);
    return true;
}

// The file the alias part of a reference names.
VYStatus resolveReference(Handle dataRef, size_t aliasSize, FSSpec* spec) {
    AliasHandle alias = nullptr;
    VYStatus err = PtrToHand(*dataRef, &alias, static_cast<Size>(aliasSize));
    if (err) return err;
    SInt16 count = 1;
    Boolean needsUpdate = false;
    err = MatchAlias(nullptr, kResourceAliasRules, alias, &count, spec, &needsUpdate, nullptr, nullptr);
    DisposeHandle(alias);
    if (!err && count < 1) err = kErrFileNotFound;
    return err;
}

void dropResource(ResourceGlobals* g) {
    DisposeHandle(g->resourceData);
    g->resourceData = nullptr;
    g->useCount = 0;
    std::memset(&g->fileSpec, 0, sizeof(g->fileSpec));
}

// Loads the resource when it is not loaded; useCount rises on success.
VYStatus ResourceOpenFile(ResourceGlobals* g) {
    if (g->resourceData) {
        if (*g->resourceData) {
            ++g->useCount;
            return kErrNone;
        }
        DisposeHandle(g->resourceData);  // purged: load it again
        g->resourceData = nullptr;
    }
    if (!g->dataRef) return kErrDataNoDataRef;
    ResourceRefParts parts;
    if (!splitReference(g->dataRef, &parts)) return kErrParam;
    FSSpec spec;
    if (VYStatus err = resolveReference(g->dataRef, parts.aliasSize, &spec)) return err;
    SInt16 refNum = 0;
    if (VYStatus err = RMOpenResourceFile(&spec, &refNum)) return err;
    Size size = 0;
    Handle bytes = nullptr;
    VYStatus err = RMGetResource(refNum, g->resourceType, g->resourceID, &size, &bytes);
    RMCloseResourceFile(refNum);
    if (err || !bytes || GetHandleSize(bytes) != size) {
        DisposeHandle(bytes);
        return kErrResNotFound;
    }
    HPurge(bytes);
    g->resourceData = bytes;
    ++g->useCount;
    g->fileSpec = spec;
    return kErrNone;
}

void releaseUse(ResourceGlobals* g) {
    if (g->useCount > 0) --g->useCount;
}

// Reads all of [offset, offset + size) or nothing.
VYStatus readResource(ResourceGlobals* g, Ptr dest, SInt32 offset, SInt32 size) {
    if (offset < 0 || size < 0) return kErrParam;
    if (VYStatus err = ResourceOpenFile(g)) return err;
    const Size available = GetHandleSize(g->resourceData);
    VYStatus err = kErrNone;
    if (offset > available || size > available - offset) {
        err = kErrEOF;
    } else if (size > 0 && !dest) {
        err = kErrParam;
    } else {
        std::memmove(dest, *g->resourceData + offset, static_cast<size_t>(size));
    }
    releaseUse(g);
    return err;
}

}  // namespace

VYStatus ResourceOpen(ResourceGlobals*, ComponentInstance self) {
    ResourceGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    return kErrNone;
}

VYStatus ResourceClose(ResourceGlobals* g, ComponentInstance self) {
    if (!g) return kErrNone;
    DisposeHandle(g->resourceData);
    DisposeHandle(g->dataRef);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus ResourceVersion(ResourceGlobals*) {
    return static_cast<VYStatus>(kResourceDataHandlerVersion);
}

VYStatus ResourceScheduleData(ResourceGlobals* g, Ptr placeToPutData, SInt32 fileOffset,
                                     SInt32 dataSize, RefConType refCon, DataHSchedulePtr,
                                     DataHCompletionUPP completion) {
    const VYStatus err = readResource(g, placeToPutData, fileOffset, dataSize);
    if (completion) completion(placeToPutData, refCon, err);
    return err;
}

VYStatus ResourceGetData(ResourceGlobals* g, Handle h, SInt32 hOffset, SInt32 offset, SInt32 size) {
    if (!IsValidHandle(h) || hOffset < 0 || size < 0 || size > GetHandleSize(h) - hOffset) return kErrParam;
    const SInt8 state = HGetState(h);
    HLock(h);
    const VYStatus err = readResource(g, *h + hOffset, offset, size);
    HSetState(h, state);
    return err;
}

VYStatus ResourceOpenForRead(ResourceGlobals* g) {
    VYStatus err = ResourceOpenFile(g);
    if (!err) releaseUse(g);
    return err;
}

VYStatus ResourceGetFileSize(ResourceGlobals* g, SInt32* fileSize) {
    if (!fileSize) return kErrParam;
    *fileSize = 0;
    if (VYStatus err = ResourceOpenFile(g)) return err;
    const Size size = GetHandleSize(g->resourceData);
    releaseUse(g);
    if (size > std::numeric_limits<SInt32>::max()) return kErrValueTooLargeFor32;
    *fileSize = static_cast<SInt32>(size);
    return kErrNone;
}

VYStatus ResourceSetDataRef(ResourceGlobals* g, Handle dataRef) {
    dropResource(g);
    ResourceRefParts parts;
    if (!splitReference(dataRef, &parts)) {
        // A refused reference leaves none behind, so no read goes to the previous file.
        DisposeHandle(g->dataRef);
        g->dataRef = nullptr;
        return kErrParam;
    }
    const Size size = GetHandleSize(dataRef);
    if (g->dataRef) {
        if (VYStatus err = VYSetHandleSize(g->dataRef, size)) return err;
        BlockMoveData(*dataRef, *g->dataRef, size);
    } else if (VYStatus err = VYrHandToHand(dataRef, &g->dataRef)) {
        return err;
    }
    g->resourceType = parts.type;
    g->resourceID = parts.id;
    return kErrNone;
}

VYStatus ResourceGetDataRef(ResourceGlobals* g, Handle* dataRef) {
    if (!dataRef) return kErrParam;
    *dataRef = nullptr;
    if (!g->dataRef) return kErrNone;
    return VYrHandToHand(g->dataRef, dataRef);
}

VYStatus ResourceCompareDataRef(ResourceGlobals* g, Handle dataRef, Boolean* equal) {
    if (!equal) return kErrParam;
    *equal = false;
    if (!g->dataRef || !dataRef || !IsValidHandle(dataRef)) return kErrNone;
    if (EqualHandles(g->dataRef, dataRef)) {
        *equal = true;
        return kErrNone;
    }
    ResourceRefParts mine, other;
    if (!splitReference(g->dataRef, &mine) || !splitReference(dataRef, &other)) return kErrNone;
    if (mine.type != other.type || mine.id != other.id) return kErrNone;
    FSSpec a, b;
    if (resolveReference(g->dataRef, mine.aliasSize, &a) || resolveReference(dataRef, other.aliasSize, &b))
        return kErrNone;
    *equal = FSSpecEqual(&a, &b);
    return kErrNone;
}

VYStatus ResourceCanUseDataRef(ResourceGlobals*, Handle dataRef, SInt32* useFlags) {
    if (!useFlags) return kErrParam;
    *useFlags = dataRef && IsValidHandle(dataRef) ? kDataHCanRead : 0;
    return kErrNone;
}

VYStatus ResourceSetIdleManager(ResourceGlobals*, IdleManager im) {
    if (im) VYIdleManagerSetNextIdleTimeNever(im);  // all work happens inside the calls
    return kErrNone;
}
