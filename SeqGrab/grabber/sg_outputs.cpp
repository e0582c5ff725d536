// Outputs: making and disposing them, the data reference and data output, flags, chains, maximum
// offsets, the maximum record time, and the storage-space and time-remaining figures.
#include <algorithm>
#include <cstring>

#include "SeqGrab/common/sg_volume.h"
#include "SeqGrab/grabber/sg_internal.h"
#include "host/components/component_kit.h"
#include "host/core/status.h"
#include "host/files/aliases.h"
#include "host/memory/memory.h"
#include "host/timebase/timebase.h"

namespace {

constexpr int32_t kDestinationFlags = kSGOutputToDisk | kSGOutputToMemory | kSGOutputDontMakeMovie;
constexpr Size kHeapReserve = 60000;
constexpr Size kTempReserve = 300000;
constexpr Size kLeastMemoryBuffer = 51200;

// Space left on an output: its free space (disk) or memory size, less what was consumed.
int64_t SpaceOf(SGOutput o) {
    const int64_t limit = (o->flags & kSGOutputToDisk) ? o->freeSpace : o->memorySize;
    return limit - o->bytesConsumed;
}

// Releases, then prepares again as before (and restarts the preview).
void Reprepare(SGGlobals* g) {
    const Boolean wasPreviewing = g->previewing;
    const Boolean preview = g->preparedForPreview, record = g->preparedForRecord;
    StatusOf(SGRelease(g->self));
    g->previewing = false;
    if ((preview || record) && StatusOf(SGPrepare(g->self, preview, record)) == kErrNone && wasPreviewing)
        StatusOf(SGStartPreview(g->self));
}

}  // namespace

SGOutput NewOutputRecord(Handle dataRef, OSType dataRefType, int32_t flags, VYStatus* err) {
    *err = kErrNone;
    SGOutput o = reinterpret_cast<SGOutput>(NewPtrClear(sizeof(SGOutputRecord)));
    if (!o) {
        *err = MemErrorOr(kErrMemFull);
        return nullptr;
    }
    new (o) SGOutputRecord{};
    o->blockSize = 512;
    o->maximumOffset = kSGDefaultMaximumOffset;
    o->flags = flags;
    o->dataRefType = dataRefType;
    *err = VYrHandToHand(dataRef, &o->dataRef);
    if (!*err && dataRefType == kAliasDataRefType) {
        Boolean changed = false;
        const VYStatus r = ResolveAlias(nullptr, reinterpret_cast<AliasHandle>(o->dataRef), &o->fileSpec, &changed);
        // A file still to be made resolves to its would-be FSSpec.
        if (r && !mightResolveToFSSpecIfAliasDataRef(o->dataRef, dataRefType, &o->fileSpec)) *err = r;
        if (!*err) *err = GetMaximumFileOffsetForVolume(&o->fileSpec, &o->maximumOffset);
    }
    if (*err) {
        DisposeHandle(o->dataRef);
        DisposePtr(reinterpret_cast<Ptr>(o));
        return nullptr;
    }
    return o;
}

void DisposeMemoryBuffer(SGOutput o) {
    if (!o || !o->memoryBuffer) return;
    DisposeHandle(o->memoryBuffer);
    o->memoryBuffer = nullptr;
    o->memoryBufferIsTemporary = false;
    o->memorySize = 0;
}

VYStatus AllocateMemoryBuffer(SGOutput o) {
    if (!(o->flags & kSGOutputToMemory)) return kErrNone;
    Size size = MaxBlock() - kHeapReserve;
    bool temporary = false;
    if (!(o->flags & kSGOutputHeapOnly)) {
        const Size temp = TempMaxMem(nullptr) - kTempReserve;
        if (temp > size) {
            size = temp;
            temporary = true;
        }
    }
    if (size <= kLeastMemoryBuffer) return kErrSGNoMemoryOutput;
    if (o->freeSpace > 0 && size > o->freeSpace) size = static_cast<Size>(o->freeSpace);
    VYStatus err = kErrNone;
    Handle h = temporary ? VYTempNewHandle(size, &err) : NewHandle(size);
    if (!h) return err ? err : MemErrorOr(kErrMemFull);
    o->memoryBuffer = h;
    o->memoryBufferIsTemporary = temporary;
    o->memoryUsed = 0;
    o->memorySize = size;
    return kErrNone;
}

VYStatus SGNewOutputCall(SGGlobals*, Handle dataRef, OSType dataRefType, int32_t whereFlags, SGOutput* output) {
    if (output) *output = nullptr;
    if (!dataRef || !dataRefType || !output) return kErrParam;
    VYStatus err = kErrNone;
    *output = NewOutputRecord(dataRef, dataRefType, whereFlags, &err);
    return err;
}

VYStatus SGDisposeOutputCall(SGGlobals* g, SGOutput output) {
    if (g->recording) return kErrSGWrongMode;
    if (!output) return kErrNone;
    DisposeHandle(output->dataRef);
    output->dataRef = nullptr;
    if (output->dataHandler) {
        DataHCloseForWrite(output->dataHandler);
        CloseComponent(output->dataHandler);
        output->dataHandler = nullptr;
    }
    bool removed = false;
    for (int32_t i = 0; i < g->channelCount; ++i) {
        SGChannelEntry& e = Entries(g)[i];
        if (e.output == output) {
            e.output = nullptr;
            removed = true;
        }
        for (SGOutput o = e.output; o; o = o->nextOutput) {
            if (o->nextOutput == output) {
                o->nextOutput = nullptr;
                removed = true;
                break;
            }
        }
    }
    if (g->mainOutput == output) g->mainOutput = nullptr;
    FreeBlocks(output);
    DisposeMemoryBuffer(output);
    output->~SGOutputRecord();
    DisposePtr(reinterpret_cast<Ptr>(output));
    if (removed) Reprepare(g);
    return kErrNone;
}

VYStatus SGSetDataRefCall(SGGlobals* g, Handle dataRef, OSType dataRefType, int32_t whereFlags) {
    if (g->recording) return kErrSGWrongMode;
    if (!(whereFlags & kDestinationFlags)) return kErrParam;
    g->dataOutputFlags = whereFlags;
    VYStatus err = kErrNone;
    if (dataRef) {
        SGOutput old = g->mainOutput;
        g->mainOutput = nullptr;
        SGDisposeOutputCall(g, old);
        err = SGNewOutputCall(g, dataRef, dataRefType, whereFlags, &g->mainOutput);
        if (err) return err;
    } else if (g->mainOutput) {
        err = SGSetOutputFlagsCall(g, g->mainOutput, whereFlags);
    }
    if (g->preparedForRecord) {
        for (int32_t i = 0; i < g->channelCount; ++i) {
            if (Entries(g)[i].output) DisposeMemoryBuffer(Entries(g)[i].output);
        }
        VYStatus rebuilt = kErrNone;
        for (int32_t i = 0; i < g->channelCount && !rebuilt; ++i)
            rebuilt = PrepareToChangeOneOutput(Entries(g)[i].output);
        // The channels now write to the main output.
        for (int32_t i = 0; i < g->channelCount && !rebuilt; ++i) {
            Entries(g)[i].output = g->mainOutput;
            rebuilt = ChangeOneOutput(g, g->mainOutput);
        }
        if (rebuilt) {
            SGOutput main = g->mainOutput;
            g->mainOutput = nullptr;
            SGDisposeOutputCall(g, main);
            StatusOf(SGRelease(g->self));
            return rebuilt;
        }
    }
    for (int32_t i = 0; i < g->channelCount; ++i) Entries(g)[i].output = g->mainOutput;
    return err;
}

VYStatus SGSetDataOutputCall(SGGlobals* g, const FSSpec* movieFile, int32_t whereFlags) {
    FSSpec canonical{};
    AliasHandle alias = nullptr;
    if (movieFile) {
        FSMakeFSSpec(movieFile->vRefNum, movieFile->parID, movieFile->name, &canonical);
        const VYStatus err = NewAlias(nullptr, &canonical, &alias);
        if (err && err != kErrFileNotFound) {
            DisposeHandle(reinterpret_cast<Handle>(alias));
            return err;
        }
    }
    const VYStatus err = SGSetDataRefCall(g, reinterpret_cast<Handle>(alias), kAliasDataRefType, whereFlags);
    if (movieFile && g->mainOutput) g->mainOutput->fileSpec = canonical;
    DisposeHandle(reinterpret_cast<Handle>(alias));
    return err;
}

VYStatus SGGetDataOutputCall(SGGlobals* g, FSSpec* movieFile, int32_t* whereFlags) {
    if (whereFlags) *whereFlags = g->mainOutput ? g->mainOutput->flags : g->dataOutputFlags;
    if (movieFile) {
        if (g->mainOutput) {
            *movieFile = g->mainOutput->fileSpec;
        } else {
            std::memset(movieFile, 0, sizeof *movieFile);
        }
    }
    return kErrNone;
}

VYStatus SGGetDataRefCall(SGGlobals* g, Handle* dataRef, OSType* dataRefType, int32_t* whereFlags) {
    if (dataRef) *dataRef = nullptr;
    if (dataRefType) *dataRefType = 0;
    if (whereFlags) *whereFlags = 0;
    SGOutput o = g->mainOutput;
    if (!o) return kErrNone;
    if (dataRef) {
        if (VYStatus err = VYrHandToHand(o->dataRef, dataRef)) return err;
    }
    if (dataRefType) *dataRefType = o->dataRefType;
    if (whereFlags) *whereFlags = o->flags;
    return kErrNone;
}

VYStatus SGGetOutputDataReferenceCall(SGGlobals*, SGOutput output, Handle* dataRef, OSType* dataRefType) {
    if (dataRef) *dataRef = nullptr;
    if (dataRefType) *dataRefType = 0;
    if (!output) return kErrParam;
    if (dataRef) {
        if (VYStatus err = VYrHandToHand(output->dataRef, dataRef)) return err;
    }
    if (dataRefType) *dataRefType = output->dataRefType;
    return kErrNone;
}

VYStatus SGSetOutputFlagsCall(SGGlobals* g, SGOutput output, int32_t whereFlags) {
    if (g->recording) return kErrSGWrongMode;
    if (!output || !(whereFlags & kDestinationFlags)) return kErrParam;
    DisposeMemoryBuffer(output);
    output->flags = whereFlags;
    return AllocateMemoryBuffer(output);
}

VYStatus SGSetChannelOutputCall(SGGlobals* g, SGChannel channel, SGOutput output) {
    SGChannelEntry* e = FindEntry(g, channel);
    if (!e) return kErrSGChannelNotListed;
    e->output = output;
    return kErrNone;
}

VYStatus SGSetOutputNextOutputCall(SGGlobals* g, SGOutput output, SGOutput next) {
    if (!output) return kErrParam;
    if (g->recording) return kErrSGWrongMode;
    output->nextOutput = next;
    return kErrNone;
}

VYStatus SGGetOutputNextOutputCall(SGGlobals*, SGOutput output, SGOutput* next) {
    if (!output || !next) return kErrParam;
    *next = output->nextOutput;
    return kErrNone;
}

VYStatus SGSetOutputMaximumOffsetCall(SGGlobals* g, SGOutput output, const wide* maxOffset) {
    if (!output || !maxOffset) return kErrParam;
    if (g->recording) return kErrSGWrongMode;
    output->maximumOffset = WideToInt64(*maxOffset);
    SInt64 volumeMax = kSGDefaultMaximumOffset;
    GetMaximumFileOffsetForVolume(&output->fileSpec, &volumeMax);
    output->maximumOffset = std::min<int64_t>(output->maximumOffset, volumeMax);
    return kErrNone;
}

VYStatus SGGetOutputMaximumOffsetCall(SGGlobals*, SGOutput output, wide* maxOffset) {
    if (!output || !maxOffset) return kErrParam;
    *maxOffset = Int64ToWide(output->maximumOffset);
    return kErrNone;
}

VYStatus SGSetMaximumRecordTimeCall(SGGlobals* g, uint32_t ticks) {
    g->maximumRecordTime = ticks;
    if (g->timeBase) {
        TimeRecord stop{};
        stop.scale = 60;
        stop.value = Int64ToWide(ticks ? static_cast<int64_t>(ticks) : INT64_MAX);
        SetTimeBaseStopTime(g->timeBase, &stop);
    }
    return kErrNone;
}

VYStatus SGGetMaximumRecordTimeCall(SGGlobals* g, uint32_t* ticks) {
    if (ticks) *ticks = g->maximumRecordTime;
    return kErrNone;
}

VYStatus SGGetDataOutputStorageSpaceRemaining64Call(SGGlobals* g, SGOutput output, wide* space) {
    if (!output || !space) return kErrParam;
    if (!g->preparedForRecord) return kErrSGNotYet;
    *space = Int64ToWide(SpaceOf(output));
    return kErrNone;
}

VYStatus SGGetDataOutputStorageSpaceRemainingCall(SGGlobals* g, SGOutput output, uint32_t* space) {
    if (!space) return kErrParam;
    wide s{};
    if (VYStatus err = SGGetDataOutputStorageSpaceRemaining64Call(g, output, &s)) return err;
    *space = static_cast<uint32_t>(std::min<int64_t>(WideToInt64(s), 0x7FFFFFFF));
    return kErrNone;
}

VYStatus SGGetStorageSpaceRemaining64Call(SGGlobals* g, wide* bytes) {
    if (!bytes) return kErrParam;
    if (!g->preparedForRecord) return kErrSGNotYet;
    int64_t least = INT64_MAX;
    bool any = false;
    for (int32_t i = 0; i < g->channelCount; ++i) {
        if (SGOutput o = Entries(g)[i].output) {
            least = std::min(least, SpaceOf(o));
            any = true;
        }
    }
    if (!any) return kErrSGNotYet;
    *bytes = Int64ToWide(least);
    return kErrNone;
}

VYStatus SGGetStorageSpaceRemainingCall(SGGlobals* g, uint32_t* bytes) {
    if (!bytes) return kErrParam;
    wide s{};
    if (VYStatus err = SGGetStorageSpaceRemaining64Call(g, &s)) return err;
    *bytes = static_cast<uint32_t>(std::min<int64_t>(WideToInt64(s), 0x7FFFFFFF));
    return kErrNone;
}

VYStatus SGGetTimeRemainingCall(SGGlobals* g, int32_t* ticksLeft) {
    const uint64_t kNone = 0xFFFFFFFFu;
    const int64_t now = g->timeBase ? GetTimeBaseTime(g->timeBase, 60, nullptr) : 0;
    if (now == 0) {
        if (ticksLeft) *ticksLeft = static_cast<int32_t>(kNone);
        return kErrSGNotYet;
    }
    uint64_t least = kNone;
    for (int32_t i = 0; i < g->channelCount; ++i) {
        const SGOutput out = Entries(g)[i].output;
        uint32_t space = 0;
        VYStatus err = SGGetDataOutputStorageSpaceRemainingCall(g, out, &space);
        uint64_t rate = 0;
        for (int32_t j = 0; j < g->channelCount && !err; ++j) {
            if (Entries(g)[j].output != out) continue;
            int32_t r = 0;
            err = StatusOf(SGGetDataRate(Entries(g)[j].channel, &r));
            rate += static_cast<uint32_t>(r);
        }
        if (err || rate == 0) {
            if (ticksLeft) *ticksLeft = static_cast<int32_t>(least);
            return kErrSGNotYet;
        }
        // 64-bit arithmetic; a figure is kept below 0xFFFFFFFF, which means "none".
        uint64_t t = std::min<uint64_t>((space / rate) * 60, 0xFFFFFFFEu);
        if (g->maximumRecordTime && g->maximumRecordTime < t) t = g->maximumRecordTime;
        least = std::min(least, t);
    }
    if (least == kNone) {
        if (ticksLeft) *ticksLeft = static_cast<int32_t>(kNone);
        return kErrSGNotYet;
    }
    if (g->maximumRecordTime && g->maximumRecordTime == least)
        least = now >= g->maximumRecordTime ? 0 : g->maximumRecordTime - static_cast<uint64_t>(now);
    if (ticksLeft) *ticksLeft = static_cast<int32_t>(static_cast<uint32_t>(least));
    return kErrNone;
}
