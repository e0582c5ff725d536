/*
 * Keeps a media's table of data references and, for each entry, the data handler component that
 * reads or writes what the reference names. The table is one relocatable block holding a header
 * and an array of entries counted from 1; the container routines edit it and notify the owning
 * context. makeDataHandler finds a component, stores it in the entry and hands it the reference,
 * openDataRef opens it and closeDataRef undoes that. The entry's handler, its dataRefSet mark, its
 * two open flags and its idle manager have to change together, so replacing a reference or a
 * handler goes through closing first. Pointers into the block are fetched again after calls that
 * may allocate or call back. The STMedia functions on top route some changes through
 * storage->target when there is one.
 */
#include "media/stmedia/st_datarefs.h"

#include <algorithm>
#include <cstring>

#include "host/components/component_kit.h"
#include "host/components/component_properties.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/files/aliases.h"
#include "host/files/file_manager.h"
#include "host/interfaces/media_glue.h"
#include "host/memory/memory.h"
#include "media/stmedia/st_sample_table.h"

namespace {

constexpr Size kHeaderSize = sizeof(DataRefContainerHeader);
constexpr Size kBlobSize = sizeof(DataRefBlob);
// Only this many entries are compared through their data handlers when looking for a duplicate.
constexpr SInt32 kMaxHandlerComparedEntries = 100;
// Above this many aliases (in a container above this many entries) Enable leaves aliases closed.
constexpr SInt32 kLazyAliasThreshold = 50;

constexpr ComponentPropertyClass kPropClassCache = FourCC("cach");
constexpr ComponentPropertyID kPropIDPersistent = FourCC("pers");
constexpr ComponentPropertyClass kPropClassNetwork = FourCC("netw");
constexpr ComponentPropertyID kPropIDTimeout = FourCC("srto");

constexpr UInt32 kInfoFlagFollowsMovedDataRef = 2;  // DataHGetInfoFlags: the handler may change its reference
constexpr UInt32 kResolveMovieAliasFlags = 0x503;

// The result points into a relocatable block, so it holds good just until something resizes or
// moves that block; take it afresh after such calls.
DataRefContainerHeader* Header(DataRefContainerHandle h) {
    return reinterpret_cast<DataRefContainerHeader*>(*h);
}
// Entry 0 takes up room but holds no reference, which lets the 1-based index be used directly as
// the array subscript.
DataRefBlob* Entries(DataRefContainerHandle h) {
    return reinterpret_cast<DataRefBlob*>(*h + kHeaderSize);
}
// Entries the block has room for, entry 0 included.
SInt32 Capacity(DataRefContainerHandle h) {
    // A block smaller than its header yields 0 instead of a negative capacity.
    Size size = GetHandleSize(h);
    return size < kHeaderSize ? 0 : static_cast<SInt32>((size - kHeaderSize) / kBlobSize);
}
SInt32 Count(DataRefContainerHandle h) {
    return Header(h)->count;
}
// Index 0 fails here. Callers that take 0 to mean the first entry run it through OneBased
// beforehand.
bool ValidIndex(DataRefContainerHandle h, SInt32 index) {
    return index >= 1 && index <= Count(h);
}
SInt32 OneBased(SInt32 index) {
    return index == 0 ? 1 : index;
}
// No range check: the index must have passed ValidIndex, or come from a loop bounded by the count.
DataRefBlob* Blob(DataRefContainerHandle h, SInt32 index) {
    return &Entries(h)[index];
}

// Grows the block so that it holds entries 0..count+1 plus `spare` more.
VYStatus MakeRoom(DataRefContainerHandle h, SInt32 needSpare, SInt32 growSpare) {
    // Two thresholds keep most appends from resizing. With 4 entries, needSpare 1 and growSpare 3,
    // a capacity of 7 is enough; below that the block is grown to hold 9.
    SInt32 count = Count(h);
    if (Capacity(h) >= count + 2 + needSpare) return kErrNone;
    Size size = kHeaderSize + static_cast<Size>(count + 2 + growSpare) * kBlobSize;
    // The header's count is left alone, so the new room does not count as entries until the caller
    // raises it. Growing may move the block.
    return VYSetHandleSize(h, size);
}

// Does nothing without an owner or a callback. The note lives on the caller's stack, so a callback
// that needs it later has to copy it.
void Notify(STDataRefContext* owner, OSType what, const DataRefDependentNote& note) {
    if (owner && owner->dependents) owner->dependents(owner->refCon, what, &note);
}
// The header stores the owner untyped; the cast relies on every non-null owner being an
// STDataRefContext.
STDataRefContext* OwnerOf(DataRefContainerHandle h) {
    return static_cast<STDataRefContext*>(Header(h)->owner);
}

// Goes from the cheapest test to the dearest: same handle, same block, then same size and bytes.
// Two distinct empty handles do not match, since a size above 0 is required.
bool SameReference(Handle a, Handle b) {
    if (a == b) return true;
    if (!a || !b) return false;
    if (*a && *a == *b) return true;
    Size sa = GetHandleSize(a);
    Size sb = GetHandleSize(b);
    return sa > 0 && sa == sb && std::memcmp(*a, *b, static_cast<size_t>(sa)) == 0;
}

// The file check first (a reference from a file may never be of an in-memory kind), then the
// entry's policy.
VYStatus MayUse(const DataRefBlob* b) {
    // JamDataRefBlob sets this mark and CloneDataRefContainer carries it over, while
    // SetDataRefBlob clears it, because a reference set that way comes from the process itself.
    if (b->fromFile && DataRefNamesProcessMemory(b->dataRefType, b->dataRef)) return kErrInMemoryDataRefFromFile;
    if (b->securityPolicy)
        return VYSecurityPolicyCanUseDataRef(b->securityPolicy, b->dataRef, b->dataRefType);
    return kErrNone;
}

}  // namespace

// Returns the reference to hand to a handler: the one the policy resolves to, or else the entry's
// own. The caller disposes *made once the handler has been given the result, and must not dispose
// the returned handle, which may still belong to the entry.
Handle STDataRefForHandler(const DataRefBlob* b, Handle* made) {
    *made = nullptr;
    if (b->securityPolicy &&
        VYSecurityPolicyResolveDataRef(b->securityPolicy, b->dataRef, b->dataRefType, made) == kErrNone && *made)
        return *made;
    return b->dataRef;
}

namespace {

// The persistent-cache and network time-out properties; their failures are ignored.
void SendEntryProperties(ComponentInstance dh, const DataRefBlob* b) {
    // Just the switch-off is sent. Entries made by AddDataRefBlob and JamDataRefBlob start with 1,
    // so for them nothing goes out until the setting is changed.
    if (b->persistentCache == 0) {
        UInt8 off = 0;
        VYSetComponentProperty(dh, kPropClassCache, kPropIDPersistent, 1, &off);
    }
    // A separate flag tells "not set" from a time-out of 0, which is sent like any other value.
    if (b->hasNetworkTimeout) {
        SInt32 timeout = b->networkTimeout;
        VYSetComponentProperty(dh, kPropClassNetwork, kPropIDTimeout, sizeof timeout, &timeout);
    }
}

ComponentInstance OpenQualifiedDataHandler(Handle dataRef, OSType dataRefType, SInt32 flags);

// Asks for a handler that can both read and write before settling for one that reads, so that a
// later open for writing has a chance with the same instance.
ComponentInstance OpenDataHandlerFor(Handle dataRef, OSType type) {
    for (SInt32 flags : {kDataHandlerLookupReadWrite, kDataHandlerLookupRead}) {
        if (ComponentInstance dh = OpenQualifiedDataHandler(dataRef, type, flags)) return dh;
    }
    return nullptr;
}

// The handler of an entry, made (or opened, when the media is enabled) when absent.
ComponentInstance HandlerMadeOrOpened(STDataRefContext* g, SInt32 index) {
    // The error is dropped here: callers learn just that there is no handler. Use
    // GetIndDataHandler directly where the reason matters.
    VYStatus err = kErrNone;
    return GetIndDataHandler(g, index, &err);
}

// Splits the value into a signed upper and an unsigned lower half: 5000000000 becomes hi 1 and lo
// 705032704, and -1 becomes hi -1 and lo 0xFFFFFFFF.
wide ToWide(SInt64 v) {
    wide w;
    w.hi = static_cast<int32_t>(v >> 32);
    w.lo = static_cast<uint32_t>(v);
    return w;
}

// The size of the file an alias resolves to.
VYStatus AliasFileSize(Handle alias, SInt64* size) {
    FSRef ref;
    Boolean changed = false;
    if (VYStatus err = FSResolveAlias(nullptr, alias, &ref, &changed)) return err;
    // Only the size fields are requested, so nothing else in info may be relied on after the call.
    FSCatalogInfo info{};
    if (VYStatus err = FSGetCatalogInfo(&ref, kFSCatInfoDataSizes, &info, nullptr, nullptr, nullptr)) return err;
    *size = static_cast<SInt64>(info.dataLogicalSize);
    return kErrNone;
}

}  // namespace

// ---- Container routines ----

DataRefContainerHandle NewDataRefContainer(void* owner, VYStatus* err) {
    // Room for the header and the unused entry 0. The cleared block makes the count 0, a valid
    // empty container.
    Handle h = NewHandleClear(kHeaderSize + kBlobSize);
    if (!h) {
        if (err) *err = MemErrorOr(kErrMemFull);
        return nullptr;
    }
    Header(h)->owner = owner;
    if (err) *err = kErrNone;
    return h;
}

// The owner is borrowed, not owned. It receives the change notes, and SetDataRefBlob compares its
// current container with this one to decide how to close and reopen handlers.
void SetDataRefContainerStorage(DataRefContainerHandle container, void* owner) {
    if (container) Header(container)->owner = owner;
}

// Releases everything the entries own, then the block itself. The owner is neither disposed nor
// notified.
void DisposeDataRefContainer(DataRefContainerHandle container) {
    if (!container) return;
    SInt32 count = Count(container);
    for (SInt32 i = 1; i <= count; ++i) {
        DataRefBlob* b = Blob(container, i);
        DisposeHandle(b->dataRef);
        b->dataRef = nullptr;
        if (b->idleManager) {
            // The handler lets go of the idle manager before it is disposed, so it is not left
            // holding a dead one.
            DataHSetIdleManager(b->dataHandler, nullptr);
            VYIdleManagerDispose(b->idleManager);
            b->idleManager = nullptr;
        }
        VYReleaseSecurityPolicy(b->securityPolicy);
        b->securityPolicy = nullptr;
        // The entry is emptied before the close, so code reached from inside CloseComponent finds
        // no handler here and cannot use or close it a second time.
        ComponentInstance dh = b->dataHandler;
        b->dataHandler = nullptr;
        CloseComponent(dh);
        b = nullptr;  // closing may have reached back into the block
    }
    DisposeHandle(container);
}

// Makes an independent container with its own copies of the reference handles. It starts without
// an owner and without handlers, so changes to it notify nobody until SetDataRefContainerStorage
// is called.
VYStatus CloneDataRefContainer(DataRefContainerHandle container, DataRefContainerHandle* copy) {
    *copy = nullptr;
    if (!container) return kErrParam;
    Size size = GetHandleSize(container);
    Handle h = NewHandleClear(size);
    if (!h) return MemErrorOr(kErrMemFull);
    Header(h)->versionFlags = Header(container)->versionFlags;
    SInt32 count = Count(container);
    for (SInt32 i = 1; i <= count; ++i) {
        const DataRefBlob* from = Blob(container, i);
        DataRefBlob* to = Blob(h, i);
        to->dataRefType = from->dataRefType;
        to->attributes = from->attributes;
        // The file mark travels with the reference, or a clone would wash it out.
        to->fromFile = from->fromFile;
        if (from->dataRef) {
            Handle dup = nullptr;
            VYStatus err = VYrHandToHand(from->dataRef, &dup);
            if (err || !dup) {
                // The count is set to the entries that were completed, so disposal frees exactly
                // those: a failure at entry 3 leaves a count of 2.
                Header(h)->count = i - 1;
                DisposeDataRefContainer(h);
                return err ? err : kErrMemFull;
            }
            // The entry is looked up again instead of using `to`, because the duplication in
            // between allocates memory.
            Blob(h, i)->dataRef = dup;
        }
        Header(h)->count = i;
    }
    *copy = h;
    return kErrNone;
}

// Index 0 means entry 1, yet on an empty container it still fails, since 1 exceeds the count. The
// pointer handed out is into the block and goes stale when the block moves.
VYStatus GetBlobPtr(DataRefContainerHandle container, SInt32 index, DataRefBlob** out) {
    *out = nullptr;
    if (!container) return kErrInvalidDataRefContainer;
    index = OneBased(index);
    if (!ValidIndex(container, index)) return kErrBadDataRefIndex;
    *out = Blob(container, index);
    return kErrNone;
}

VYStatus GetDataRefBlobCount(DataRefContainerHandle container, UInt16* count) {
    if (!container) return kErrInvalidDataRefContainer;
    *count = static_cast<UInt16>(Count(container));
    return kErrNone;
}

// Hands out the entry's own handle, not a copy, so the caller must not dispose it;
// STMediaGetDataRefBlob is the copying form. Each output may be null, and on an error none is
// written.
VYStatus GetDataRefBlob(DataRefContainerHandle container, SInt32 index, Handle* dataRef, OSType* dataRefType,
                     UInt32* attributes) {
    DataRefBlob* b = nullptr;
    if (VYStatus err = GetBlobPtr(container, index, &b)) return err;
    if (dataRef) *dataRef = b->dataRef;
    if (dataRefType) *dataRefType = b->dataRefType;
    if (attributes) *attributes = b->attributes;
    return kErrNone;
}

// Returns the index of an equal entry of the same type if there is one, without changing it or
// sending a note. Otherwise a copy of the reference is appended, so the caller keeps its own
// handle either way.
VYStatus AddDataRefBlob(DataRefContainerHandle container, UInt16* index, Handle dataRef, OSType dataRefType) {
    *index = 0;
    if (!container) return kErrInvalidDataRefContainer;
    if (!dataRef) return kErrInvalidDataRef;
    // The duplicate search reads the count as a signed 16-bit value.
    SInt32 count = static_cast<SInt16>(Count(container) & 0xFFFF);
    bool askHandlers = Count(container) <= kMaxHandlerComparedEntries;
    for (SInt32 i = 1; i <= count; ++i) {
        DataRefBlob* b = Blob(container, i);
        if (b->dataRefType != dataRefType) continue;
        bool equal = SameReference(b->dataRef, dataRef);
        // A handler can recognize two references to the same data whose bytes differ. Entries
        // without a handler are judged on bytes alone; none is opened just for the search.
        if (!equal && askHandlers && b->dataHandler) {
            Boolean same = false;
            if (DataHCompareDataRef(b->dataHandler, dataRef, &same) == kErrNone && same) equal = true;
        }
        if (equal) {
            *index = static_cast<UInt16>(i);
            return kErrNone;
        }
    }
    if (VYStatus err = MakeRoom(container, 1, 3)) return err;
    SInt32 newIndex = Count(container) + 1;
    // The count goes up before the entry is filled, because SetDataRefBlob rejects an index beyond
    // it. The failure path below takes it back.
    Header(container)->count = newIndex;
    DataRefBlob* b = Blob(container, newIndex);
    *b = DataRefBlob{};
    b->persistentCache = 1;
    VYStatus err = SetDataRefBlob(container, newIndex, dataRef, dataRefType, true);
    if (err) {
        // Nothing half-made stays behind.
        Header(container)->count = newIndex - 1;
        *Blob(container, newIndex) = DataRefBlob{};
        return err;
    }
    *index = static_cast<UInt16>(newIndex);
    // SetDataRefBlob has already sent its own note for this index, so a listener sees "set" first
    // and "added" after it.
    DataRefDependentNote note{static_cast<SInt16>(newIndex), dataRef, dataRefType, 1, 0};
    Notify(OwnerOf(container), kDataRefNoteAdded, note);
    return err;
}

// Appends without looking for a duplicate and without an "added" note, so indexes follow the order
// of the calls even when references repeat. With copy false the container takes over dataRef on
// success; after an error the caller still owns it.
VYStatus JamDataRefBlob(DataRefContainerHandle container, UInt16* index, Handle dataRef, OSType dataRefType,
                     Boolean copy, Boolean fromFile) {
    *index = 0;
    if (!container) return kErrInvalidDataRefContainer;
    if (!dataRef) return kErrInvalidDataRef;
    // A file never gets to name an address of this process.
    if (fromFile && DataRefNamesProcessMemory(dataRefType, dataRef)) return kErrInMemoryDataRefFromFile;
    // Asks for exactly the room it would grow to: with 4 entries, both sums give a capacity of 8.
    if (VYStatus err = MakeRoom(container, 2, 2)) return err;
    SInt32 newIndex = Count(container) + 1;
    Header(container)->count = newIndex;
    DataRefBlob* b = Blob(container, newIndex);
    *b = DataRefBlob{};
    b->persistentCache = 1;
    VYStatus err = SetDataRefBlob(container, newIndex, dataRef, dataRefType, copy);
    if (err) {
        Header(container)->count = newIndex - 1;
        *Blob(container, newIndex) = DataRefBlob{};
        return err;
    }
    // Has to follow SetDataRefBlob, which clears the mark; set any earlier, it would be lost and
    // MayUse would treat the reference as the process's own.
    Blob(container, newIndex)->fromFile = fromFile ? 1 : 0;
    *index = static_cast<UInt16>(newIndex);
    return kErrNone;
}

// Replaces an entry's reference. A handler of the same type is kept, closed and reopened around
// the change; one of another type is closed for good, and a new one is made when next needed. With
// copy false the entry takes over dataRef on success.
VYStatus SetDataRefBlob(DataRefContainerHandle container, SInt32 index, Handle dataRef, OSType dataRefType,
                     Boolean copy) {
    if (!container) return kErrInvalidDataRefContainer;
    STDataRefContext* owner = OwnerOf(container);
    VYStatus status = kErrNone;
    if (!dataRef) {
        status = kErrInvalidDataRef;
    } else if (!ValidIndex(container, OneBased(index))) {
        status = kErrBadDataRefIndex;
    } else {
        index = OneBased(index);
        DataRefBlob* b = Blob(container, index);
        ComponentInstance handler = b->dataHandler;
        // A handler serves one reference type. The entry's fields are cleared before
        // CloseComponent, so a call back from the close does not find the outgoing instance.
        if (!(handler && b->dataRefType == dataRefType)) {
            ComponentInstance old = handler;
            handler = nullptr;
            b->dataHandler = nullptr;
            b->openForRead = 0;
            if (b->idleManager) {
                DataHSetIdleManager(old, nullptr);
                VYIdleManagerDispose(b->idleManager);
                b->idleManager = nullptr;
            }
            b->openForWrite = 0;
            CloseComponent(old);
        }
        Handle stored = dataRef;
        if (copy) {
            stored = nullptr;
            status = VYrHandToHand(dataRef, &stored);
            if (status == kErrNone && !stored) status = kErrMemFull;
        }
        if (status == kErrNone) {
            bool wasReading = false;
            bool wasWriting = false;
            if (handler) {
                // Reopened below, so the handler takes up the new reference.
                b = Blob(container, index);
                wasReading = b->openForRead != 0;
                wasWriting = b->openForWrite != 0;
                // closeDataRef and openDataRef work on the context's current container, so they
                // fit only when this is that container. Otherwise the handler is closed directly
                // and stays closed afterwards.
                bool current = owner && owner->dataRefContainer == container;
                if (current && wasReading) closeDataRef(owner, index, 1);
                if (current && wasWriting) closeDataRef(owner, index, 0);
                if (!current) {
                    if (wasReading) DataHCloseForRead(handler);
                    if (wasWriting) DataHCloseForWrite(handler);
                    b->openForRead = b->openForWrite = 0;
                }
            }
            // Fetched again, because closing may have moved the block; closeDataRef may also have
            // replaced the entry's reference with the one its handler moved to.
            b = Blob(container, index);
            b->attributes = 0;
            // With the mark cleared, the next openDataRef hands the new reference to the handler
            // before opening it.
            b->dataRefSet = 0;
            b->fromFile = 0;  // the process gave this one
            // With copy false a caller may pass the handle the entry already holds; disposing it
            // then would free the reference being stored.
            if (b->dataRef != stored) DisposeHandle(b->dataRef);
            b->dataRef = stored;
            b->dataRefType = dataRefType;
            if (owner && owner->dataRefContainer == container) {
                // Goes through the target when there is one, so that the media handler it names
                // takes part in the change; without one the entry is written directly.
                if (owner->target) {
                    MediaSetDataHandler(owner->target, static_cast<SInt16>(index), handler);
                } else {
                    Blob(container, index)->dataHandler = handler;
                }
                VYStatus ignored = kErrNone;
                // Restores the directions that were open before. A failed reopen does not fail the
                // call, as the reference itself has been stored; the open flag then stays 0.
                if (handler && wasReading) openDataRef(owner, index, 1, &ignored);
                if (handler && wasWriting) openDataRef(owner, index, 0, &ignored);
            } else {
                Blob(container, index)->dataHandler = handler;
            }
        }
    }
    // Sent on failure too, so a listener cannot take this note as proof that the entry changed.
    DataRefDependentNote note{static_cast<SInt32>(static_cast<UInt16>(index)), dataRef, dataRefType,
                              static_cast<UInt8>(copy ? 1 : 0), 0};
    Notify(owner, kDataRefNoteSet, note);
    return status;
}

// Replaces the whole attribute word instead of merging bits, so a caller that wants to keep some
// has to read them first.
VYStatus SetDataRefBlobAttributes(DataRefContainerHandle container, SInt32 index, UInt32 attributes) {
    if (!container) return kErrInvalidDataRefContainer;
    VYStatus status = kErrBadDataRefIndex;
    if (ValidIndex(container, OneBased(index))) {
        Blob(container, OneBased(index))->attributes = attributes;
        status = kErrNone;
    }
    // Carries the index as given, so 0 stays 0, and goes out for a rejected index as well.
    DataRefDependentNote note{index, nullptr, 0, 0, attributes};
    Notify(OwnerOf(container), kDataRefNoteAttributes, note);
    return status;
}

VYStatus SetDataRefContainerSecurityPolicy(DataRefContainerHandle container, VYSecurityPolicy policy) {
    if (!container) return kErrInvalidDataRefContainer;
    for (SInt32 i = 1; i <= Count(container); ++i) {
        DataRefBlob* b = Blob(container, i);
        // Each entry holds its own reference to the policy. Retaining before releasing keeps the
        // policy alive when the entry already has the same one. A null policy just clears the
        // entry.
        if (policy) VYRetainSecurityPolicy(policy);
        VYReleaseSecurityPolicy(b->securityPolicy);
        b->securityPolicy = policy;
    }
    return kErrNone;
}

VYStatus SetDataRefContainerNetworkTimeout(DataRefContainerHandle container, SInt32 timeout) {
    if (!container) return kErrInvalidDataRefContainer;
    for (SInt32 i = 1; i <= Count(container); ++i) {
        // Recorded here but not sent. SendEntryProperties passes it on when a handler is made or
        // next given its reference, so a handler already set up is not told now.
        Blob(container, i)->networkTimeout = timeout;
        Blob(container, i)->hasNetworkTimeout = 1;
    }
    return kErrNone;
}

VYStatus SetDataRefContainerPersistentCache(DataRefContainerHandle container, UInt8 persistent) {
    if (!container) return kErrInvalidDataRefContainer;
    for (SInt32 i = 1; i <= Count(container); ++i)
        Blob(container, i)->persistentCache = persistent ? 1 : 0;
    return kErrNone;
}

// ---- Data handlers ----

namespace {

// An open instance of the first 'dhlr' of the reference's type that can use it with `flags`;
// the instance asked is the one kept, so a lookup opens each candidate once.
ComponentInstance OpenQualifiedDataHandler(Handle dataRef, OSType dataRefType, SInt32 flags) {
    // The zero manufacturer and flags match any component of this type and subtype.
    ComponentDescription looking{kDataHandlerComponentType, dataRefType, 0, 0, 0};
    for (Component c = FindNextComponent(nullptr, &looking); c; c = FindNextComponent(c, &looking)) {
        ComponentInstance dh = nullptr;
        if (OpenAComponent(c, &dh) != kErrNone || !dh) continue;
        SInt32 useFlags = 0;
        VYStatus r = DataHCanUseDataRef(dh, dataRef, &useFlags);
        // Every requested bit must be offered, so a handler that can just read does not satisfy a
        // read/write lookup.
        if (r == kErrNone && (useFlags & flags) == flags) return dh;
        // A handler that cannot be asked is taken for reading only.
        if (r == kErrBadComponentSelector && flags == kDataHandlerLookupRead) return dh;
        CloseComponent(dh);
    }
    return nullptr;
}

}  // namespace

// Answers which component would serve the reference without keeping it open. The component is
// taken from the instance before that is closed.
Component VYGetDataHandler(Handle dataRef, OSType dataRefType, SInt32 flags) {
    ComponentInstance dh = OpenQualifiedDataHandler(dataRef, dataRefType, flags);
    Component c = dh ? GetComponentOfInstance(dh) : nullptr;
    CloseComponent(dh);
    return c;
}

SInt32 GetDataHandlerCount(STDataRefContext* storage) {
    // No container counts as no entries, so loops bounded by this function simply do not run.
    return storage->dataRefContainer ? Count(storage->dataRefContainer) : 0;
}

// Finds a handler for the entry, stores it and gives it the reference, but does not open it. A
// null result with *err at kErrNone means that the index was bad or no component would serve. If
// just handing over the reference fails, the handler is still returned, with *err set and
// dataRefSet at 0, so that openDataRef tries again. The entry owns the instance; the caller does
// not close it.
ComponentInstance makeDataHandler(STDataRefContext* storage, SInt32 index, VYStatus* err) {
    *err = kErrNone;
    DataRefBlob* b = nullptr;
    if (GetBlobPtr(storage->dataRefContainer, index, &b)) return nullptr;
    index = OneBased(index);
    // Checked before the lookup, since that already shows the reference to candidate components.
    if (VYStatus refused = MayUse(b)) {
        *err = refused;
        return nullptr;
    }
    // Copied out now, because opening components may move the block that b points into.
    OSType type = b->dataRefType;
    Handle made = nullptr;
    ComponentInstance dh = OpenDataHandlerFor(STDataRefForHandler(b, &made), type);
    DisposeHandle(made);
    if (!dh) return nullptr;
    VYStatus stored = storage->target
                                 ? MediaSetDataHandler(storage->target, static_cast<SInt16>(index), dh)
                                 : STMediaSetDataHandler(storage, static_cast<SInt16>(index), dh);
    if (stored != kErrNone) {
        // Nobody keeps it: do not leave an open instance behind.
        if (GetBlobPtr(storage->dataRefContainer, index, &b) == kErrNone && b->dataHandler == dh) {
            b->dataHandler = nullptr;
        }
        CloseComponent(dh);
        *err = static_cast<VYStatus>(stored);
        return nullptr;
    }
    // The context keeps the description and name of one handler type, refreshed when a handler of
    // a different type is made.
    if (!(storage->dataHandlerInfo.componentType != 0 && storage->dataHandlerInfo.componentSubType == type)) {
        ComponentDescription desc{};
        if (!storage->dataHandlerName) storage->dataHandlerName = NewHandleClear(1);
        if (GetComponentInfo(dh, &desc, storage->dataHandlerName, nullptr, nullptr) == kErrNone) {
            storage->dataHandlerInfo = desc;
        }
    }
    // If the entry has gone in the meantime, the stored handler is returned as it is, without its
    // reference.
    if (GetBlobPtr(storage->dataRefContainer, index, &b)) return dh;
    // The properties go first, so they are in place when the handler receives the reference.
    SendEntryProperties(dh, b);
    if (GetBlobPtr(storage->dataRefContainer, index, &b)) return dh;
    *err = StatusOf(DataHSetDataRef(dh, STDataRefForHandler(b, &made)));
    DisposeHandle(made);
    if (*err == kErrNone && GetBlobPtr(storage->dataRefContainer, index, &b) == kErrNone) b->dataRefSet = 1;
    return dh;
}

// Opens an entry for reading when read is 1 and for writing otherwise, making its handler first if
// need be. Two results come back: the return value for the open itself and *err for a refusal by
// MayUse. A refusal can come with a return of kErrNone, so callers that need open data check both.
VYStatus openDataRef(STDataRefContext* storage, SInt32 index, SInt32 read, VYStatus* err) {
    *err = kErrNone;
    DataRefContainerHandle c = storage->dataRefContainer;
    if (!c) return kErrInvalidDataRefContainer;
    index = OneBased(index);
    if (!ValidIndex(c, index)) return kErrBadDataRefIndex;
    if (!Blob(c, index)->dataHandler) {
        VYStatus makeErr = kErrNone;
        // The returned instance is not used; what counts is whether the entry holds one
        // afterwards, as the call may have changed the container.
        makeDataHandler(storage, index, &makeErr);
        c = storage->dataRefContainer;
        if (!c || !ValidIndex(c, index) || !Blob(c, index)->dataHandler) {
            *err = makeErr;  // a refusal stays visible to the caller
            return kErrNoDataHandler;
        }
    }
    DataRefBlob* b = Blob(c, index);
    ComponentInstance dh = b->dataHandler;
    // Reached after SetDataRefBlob has replaced the reference under a kept handler, or after
    // makeDataHandler failed to hand it over.
    if (!b->dataRefSet) {
        SendEntryProperties(dh, b);
        if (VYStatus refused = MayUse(b)) {
            *err = refused;
            return kErrNone;
        }
        Handle made = nullptr;
        const VYStatus e = StatusOf(DataHSetDataRef(dh, STDataRefForHandler(b, &made)));
        DisposeHandle(made);
        if (e) return e;
        b = Blob(storage->dataRefContainer, index);
        b->dataRefSet = 1;
    }
    VYStatus status = kErrNone;
    bool reading = read == 1;
    if (!reading) {
        // Opens do not nest: a second open in the same direction does nothing, and one close ends
        // it.
        if (b->openForWrite) return kErrNone;
        status = StatusOf(DataHOpenForWrite(dh));
    } else {
        if (b->openForRead) return kErrNone;
        SInt64 least = 0;
        // Starts below least, so a callback that reports success without filling in a range gives
        // no hints.
        SInt64 greatest = -1;
        if (storage->getCachedByteRange &&
            storage->getCachedByteRange(storage->refCon, static_cast<UInt32>(index), &least, &greatest) ==
                kErrNone &&
            greatest >= least && least >= 0) {
            if (storage->updateDataRate) storage->dataRate = storage->updateDataRate(storage->refCon);
            // A value that does not fit 32 bits becomes 0x7FFFFFFF: 5000000000 turns into
            // 2147483647, while 3000000000 passes unchanged. The 64-bit hints below carry the
            // exact values.
            auto clip = [](SInt64 v) { return v > 0xFFFFFFFFll ? 0x7FFFFFFFu : static_cast<UInt32>(v); };
            DataHPlaybackHints(dh, 0, clip(least), clip(greatest), storage->dataRate);
            wide lo = ToWide(least);
            wide hi = ToWide(greatest);
            DataHPlaybackHints64(dh, 0, &lo, &hi, storage->dataRate);
        }
        if (storage->movie) {
            DataHSetTimeBase(dh, GetMovieTimeBase(storage->movie));
            // The hints are 32-bit, the track's times are not: both are added in 64 bits (the
            // offset never exceeds the duration) and saturate at 2^31-1.
            constexpr TimeValue64 kMax32 = 0x7FFFFFFF;
            const TimeValue64 start = storage->track ? VYGetTrackOffset64(storage->track) : 0;
            const TimeValue64 duration = storage->track ? GetTrackDuration64(storage->track) : 0;
            // A duration at the limit settles the end without adding. Start 600 and duration 6000
            // give 6600; start 600 and duration 3000000000 give 2147483647.
            const TimeValue64 end = duration >= kMax32 ? kMax32 : std::min(start + duration, kMax32);
            DataHSetTimeHints(dh, 0, 30, GetMovieTimeScale(storage->movie),
                              static_cast<TimeValue>(std::min(start, kMax32)), static_cast<TimeValue>(end));
        }
        status = StatusOf(DataHOpenForRead(dh));
    }
    // Only a successful open gets an idle manager. Reading and writing share one per entry, so
    // when the other direction already has one, the new one is disposed.
    if (status == kErrNone) {
        IdleManager im = nullptr;
        if (VYIdleManagerOpen(nullptr, &im) == kErrNone && im) {
            IdleManager parent = nullptr;
            if (!storage->target ||
                CallComponent(storage->target, kMediaGetIdleManagerSelect, &parent) != kErrNone) {
                parent = nullptr;
            }
            b = Blob(storage->dataRefContainer, index);
            if (!b->idleManager) {
                b->idleManager = im;
                // A handler that does not take the idle manager cannot schedule itself through it,
                // so the manager is made due at once.
                if (DataHSetIdleManager(dh, im) != kErrNone) VYIdleManagerSetNextIdleTimeNow(im);
                if (parent) VYIdleManagerSetParent(im, parent);
            } else {
                VYIdleManagerDispose(im);
            }
        }
    }
    // The flag follows the outcome, so a failed open can be tried again and closeDataRef will not
    // close what never opened.
    b = Blob(storage->dataRefContainer, index);
    if (reading) {
        b->openForRead = status == kErrNone;
    } else {
        b->openForWrite = status == kErrNone;
    }
    return status;
}

// Closes one direction and leaves the handler in the entry for a later open. Closing a direction
// that is not open returns kErrNone.
VYStatus closeDataRef(STDataRefContext* storage, SInt32 index, SInt32 read) {
    // Must come first: it acts only while the handler is open for writing, and this is the last
    // chance to learn where the data moved to. Its status is ignored, so it cannot stop the close.
    updateDataRefIfNecessary(storage, index);
    DataRefContainerHandle c = storage->dataRefContainer;
    if (!c) return kErrInvalidDataRefContainer;
    index = OneBased(index);
    if (!ValidIndex(c, index)) return kErrBadDataRefIndex;
    DataRefBlob* b = Blob(c, index);
    ComponentInstance dh = b->dataHandler;
    if (!dh) return kErrNoDataHandler;
    bool reading = read == 1;
    if (!(reading ? b->openForRead : b->openForWrite)) return kErrNone;
    // The idle manager serves both directions, so it goes only when the last one closes.
    bool otherOpen = (reading ? b->openForWrite : b->openForRead) != 0;
    if (!otherOpen && b->idleManager) {
        IdleManager im = b->idleManager;
        DataHSetIdleManager(dh, nullptr);
        VYIdleManagerDispose(im);
        Blob(storage->dataRefContainer, index)->idleManager = nullptr;
    }
    b = Blob(storage->dataRefContainer, index);
    // Cleared before the close and whatever its status, so the entry counts as closed even if the
    // handler reports an error.
    if (reading) {
        b->openForRead = 0;
    } else {
        b->openForWrite = 0;
    }
    return static_cast<VYStatus>(reading ? DataHCloseForRead(dh) : DataHCloseForWrite(dh));
}

// Brings the stored reference in line with a handler that moved its data, for instance when the
// file it writes has been renamed. Entries without a handler open for writing are left as they
// are.
VYStatus updateDataRefIfNecessary(STDataRefContext* storage, SInt32 index) {
    DataRefContainerHandle c = storage->dataRefContainer;
    if (!c) return kErrInvalidDataRefContainer;
    if (index < 0 || index > Count(c)) return kErrBadDataRefIndex;
    index = OneBased(index);
    // Index 0 on an empty container gets this far and counts as nothing to do, whereas a larger
    // index was refused above.
    if (!ValidIndex(c, index)) return kErrNone;
    DataRefBlob* b = Blob(c, index);
    ComponentInstance dh = b->dataHandler;
    if (!dh || !b->openForWrite) return kErrNone;
    UInt32 flags = 0;
    if (DataHGetInfoFlags(dh, &flags) != kErrNone || !(flags & kInfoFlagFollowsMovedDataRef)) return kErrNone;
    Boolean same = false;
    if (VYStatus e = StatusOf(DataHCompareDataRef(dh, Blob(c, index)->dataRef, &same))) return e;
    if (same) return kErrNone;
    Handle current = nullptr;
    if (VYStatus e = StatusOf(DataHGetDataRef(dh, &current))) return e;
    b = Blob(storage->dataRefContainer, index);
    // The old reference goes only once the new one is in hand, so a failed query leaves the entry
    // intact. The entry owns the new handle from here on.
    DisposeHandle(b->dataRef);
    b->dataRef = current;
    return kErrNone;
}

// Returns the entry's handler, creating it on demand: opened for reading while the media is
// enabled, otherwise just made. An existing handler is returned as it is, perhaps not open.
ComponentInstance GetIndDataHandler(STDataRefContext* storage, SInt32 index, VYStatus* err) {
    *err = kErrNone;
    DataRefContainerHandle c = storage->dataRefContainer;
    index = OneBased(index);
    if (!c || !ValidIndex(c, index)) return nullptr;
    if (ComponentInstance dh = Blob(c, index)->dataHandler) return dh;
    if (storage->enabled) {
        VYStatus openErr = openDataRef(storage, index, 1, err);
        // A refusal reported through err outranks the open's status, which would otherwise hide it
        // behind kErrNoDataHandler.
        if (*err == kErrNone) *err = openErr;
    } else {
        makeDataHandler(storage, index, err);
    }
    c = storage->dataRefContainer;
    // Read back from the entry, so a handler that was made but failed to open is still returned,
    // with *err telling of the failure.
    return c && ValidIndex(c, index) ? Blob(c, index)->dataHandler : nullptr;
}

// Follows the chain from chunk to sample description to data reference to handler. The lookups go
// through the target, so without one there is no answer.
ComponentInstance GetChunkDataHandler(STDataRefContext* storage, UInt32 chunk) {
    if (!storage->target) return nullptr;
    STChunkInfo info{};
    if (MediaSTChunkNumToChunkInfo(storage->target, static_cast<SInt32>(chunk), &info) != kErrNone)
        return nullptr;
    Handle description = nullptr;
    if (MediaSTGetSampleDescription(storage->target, static_cast<SInt32>(info.sampleDescriptionIndex),
                                    &description) != kErrNone)
        return nullptr;
    return GetDescriptionDataHandler(storage, description);
}

namespace {
// The entry a sample description names: its data-reference index (bytes 14-15), from 0.
SInt32 DescriptionDataRefIndex(Handle description) {
    // Bytes 00 02 give entry 2, and 00 00 gives entry 1. The description must hold at least 16
    // bytes, which the caller checks.
    return OneBased(LoadBE16(reinterpret_cast<const uint8_t*>(*description) + 14));
}
}  // namespace

// Unlike GetIndDataHandler, returns a handler only if it is open for reading.
ComponentInstance GetDescriptionDataHandler(STDataRefContext* storage, Handle description) {
    if (!description || GetHandleSize(description) < 16) return nullptr;
    SInt32 index = DescriptionDataRefIndex(description);
    DataRefContainerHandle c = storage->dataRefContainer;
    if (!c || !ValidIndex(c, index)) return nullptr;
    if (!HandlerMadeOrOpened(storage, index)) return nullptr;
    c = storage->dataRefContainer;
    // A handler that was merely made, as for a disabled media or a lazily treated alias, is opened
    // at this first use.
    if (!Blob(c, index)->openForRead) {
        VYStatus err = kErrNone;
        if (openDataRef(storage, index, 1, &err) != kErrNone || err != kErrNone) return nullptr;
    }
    return Blob(storage->dataRefContainer, index)->dataHandler;
}

// Remembers the last lookup so that repeated reads skip it. The generation is the one guard
// against edits inside a description, because the index is taken from the memory and not read
// again; the caller must pass a different one after such edits, and 0 turns the shortcut off.
ComponentInstance GetKnownDescriptionDataHandler(STDataRefContext* storage, Handle description,
                                                 uint64_t generation, STKnownDataHandler* known) {
    DataRefContainerHandle c = storage->dataRefContainer;
    // Container and block address are both compared, so a replaced or moved container forces a
    // fresh lookup. The range test comes before the entry is touched.
    if (known->generation != 0 && known->generation == generation && known->description == description &&
        c && known->container == c && *c == known->block && ValidIndex(c, known->index)) {
        const DataRefBlob* b = Blob(c, known->index);
        // The entry itself is asked too, as its handler may have been changed or closed without a
        // new generation.
        if (b->dataHandler == known->handler && b->openForRead) return known->handler;
    }
    *known = STKnownDataHandler{};
    ComponentInstance dh = GetDescriptionDataHandler(storage, description);
    if (!dh) return nullptr;
    // Found, so the description holds its data-reference index and the entry names dh.
    c = storage->dataRefContainer;
    *known = STKnownDataHandler{generation, description, c, *c, DescriptionDataRefIndex(description), dh};
    return dh;
}

VYStatus STCheckClaimWithinData(STDataRefContext* storage, UInt32 chunk, SInt64 offset, SInt64 size) {
    // Tested here as well as in the next function, so a small claim does not cause a handler to be
    // looked up or opened.
    if (size < kSTCheckedClaimBytes) return kErrNone;
    return STCheckClaimWithinHandler(GetChunkDataHandler(storage, chunk), offset, size);
}

VYStatus STCheckClaimWithinHandler(ComponentInstance dh, SInt64 offset, SInt64 size) {
    if (size < kSTCheckedClaimBytes) return kErrNone;
    // Data that cannot be opened cannot be read either: the read's own status, before a buffer of
    // the claimed size is made.
    if (!dh) return kErrNoDataHandler;
    SInt64 held = 0;
    wide w{};
    if (DataHGetFileSize64(dh, &w) == kErrNone) {
        held = WideToInt64(w);
    } else {
        SInt32 small = 0;
        // When the handler cannot tell its size, the claim passes and the read itself decides.
        if (DataHGetFileSize(dh, &small) != kErrNone) return kErrNone;
        held = small;
    }
    // Subtracting avoids the overflow that offset + size could cause. With 1000 bytes held and
    // offset 900, a size of 100 fits by this comparison and 101 does not.
    if (offset < 0 || offset > held || size > held - offset) return kErrEOF;
    return kErrNone;
}

VYStatus STEnableDataRefs(STDataRefContext* storage, Boolean enable) {
    // Recorded before the walk and even without a container, because GetIndDataHandler uses it to
    // decide between opening and just making.
    storage->enabled = enable != 0;
    DataRefContainerHandle c = storage->dataRefContainer;
    if (!c) return kErrNone;
    SInt32 count = Count(c);
    bool lazyAliases = false;
    // Aliases are counted only in containers above the limit: of 60 entries, 51 aliases switch to
    // lazy treatment and 50 do not.
    if (enable && count > kLazyAliasThreshold) {
        SInt32 aliases = 0;
        for (SInt32 i = 1; i <= count; ++i)
            aliases += Blob(c, i)->dataRefType == kAliasDataRefType;
        lazyAliases = aliases > kLazyAliasThreshold;
    }
    for (SInt32 i = 1; i <= GetDataHandlerCount(storage); ++i) {
        VYStatus err = kErrNone;
        if (!enable) {
            err = closeDataRef(storage, i, 1);
        } else if (lazyAliases && Blob(storage->dataRefContainer, i)->dataRefType == kAliasDataRefType) {
            // The handler is made ready but its file is not opened, which keeps a movie with many
            // files from holding them all open. GetDescriptionDataHandler opens it when its data
            // is wanted.
            if (!Blob(storage->dataRefContainer, i)->dataHandler) makeDataHandler(storage, i, &err);
        } else {
            VYStatus ignored = kErrNone;
            err = openDataRef(storage, i, 1, &ignored);
        }
        // The first failure ends the walk; entries already dealt with keep their new state.
        if (err) return err;
    }
    return kErrNone;
}

// ---- Media-handler operations ----

VYStatus STMediaGetDataRefBlob(STDataRefContext* storage, SInt16 index, Handle* dataRef,
                                      OSType* dataRefType, SInt32* attributes) {
    if (dataRef) *dataRef = nullptr;
    // Lets the caller see where a file being written is now, not where it was when the reference
    // was stored.
    updateDataRefIfNecessary(storage, index);
    Handle ref = nullptr;
    UInt32 attrs = 0;
    if (VYStatus err = GetDataRefBlob(storage->dataRefContainer, index, &ref, dataRefType, &attrs)) return err;
    if (attributes) *attributes = static_cast<SInt32>(attrs);
    if (dataRef && ref) {
        // The caller gets its own copy to dispose, unlike with GetDataRefBlob.
        Handle copy = nullptr;
        if (VYStatus err = VYrHandToHand(ref, &copy)) return err;
        *dataRef = copy;
    }
    return kErrNone;
}

// Stores a copy of the reference and then tries to hand it to the entry's handler, making one if
// there is none. Having no handler is not an error, since the reference is kept and can be set
// later.
VYStatus STMediaSetDataRefBlob(STDataRefContext* storage, SInt16 index, Handle dataRef,
                                      OSType dataRefType) {
    if (VYStatus err = SetDataRefBlob(storage->dataRefContainer, index, dataRef, dataRefType, true)) return err;
    // The reference is then just stored; openDataRef passes it to the handler when the entry is
    // opened.
    if (storage->dontSetDataRef) return kErrNone;
    DataRefBlob* b = nullptr;
    if (GetBlobPtr(storage->dataRefContainer, index, &b)) return kErrNone;
    SInt32 i = OneBased(index);
    ComponentInstance dh = b->dataHandler ? b->dataHandler : HandlerMadeOrOpened(storage, i);
    if (!dh) return kErrNone;
    // Making or reopening the handler may already have delivered the reference, in which case it
    // is not sent twice.
    if (GetBlobPtr(storage->dataRefContainer, i, &b) || b->dataRefSet) return kErrNone;
    SendEntryProperties(dh, b);
    if (VYStatus refused = MayUse(b)) return refused;
    Handle made = nullptr;
    VYStatus err = StatusOf(DataHSetDataRef(dh, STDataRefForHandler(b, &made)));
    DisposeHandle(made);
    if (err == kErrNone && GetBlobPtr(storage->dataRefContainer, i, &b) == kErrNone) b->dataRefSet = 1;
    return err;
}

VYStatus STMediaSetDataRefBlobAttributes(STDataRefContext* storage, SInt16 index, SInt32 attributes) {
    return SetDataRefBlobAttributes(storage->dataRefContainer, index, static_cast<UInt32>(attributes));
}

VYStatus STMediaGetDataRefBlobCount(STDataRefContext* storage, UInt16* count) {
    return GetDataRefBlobCount(storage->dataRefContainer, count);
}

// Needs a handler even when the types differ, and takes no 0 for the first entry.
VYStatus STMediaCompareDataRefBlob(STDataRefContext* storage, SInt16 index, Handle dataRef,
                                          OSType dataRefType, Boolean* equal) {
    DataRefContainerHandle c = storage->dataRefContainer;
    if (!c || !ValidIndex(c, index)) return kErrNoDataHandler;
    ComponentInstance dh = HandlerMadeOrOpened(storage, index);
    if (!dh) return kErrNoDataHandler;
    // References of different types count as unequal without asking the handler, which serves just
    // its own type.
    if (Blob(storage->dataRefContainer, index)->dataRefType != dataRefType) {
        *equal = false;
        return kErrNone;
    }
    return DataHCompareDataRef(dh, dataRef, equal);
}

VYStatus STMediaGetDataHandler(STDataRefContext* storage, SInt16 index, ComponentInstance* handler) {
    *handler = nullptr;
    if (index < 0 || index > GetDataHandlerCount(storage)) return kErrBadDataRefIndex;
    // The reason for a missing handler is not passed on: the caller gets kErrNone with a null
    // handler and has to test the handler itself.
    VYStatus err = kErrNone;
    *handler = GetIndDataHandler(storage, index, &err);
    return kErrNone;
}

// Puts the caller's handler into the entry and closes the one it replaces. After success the entry
// owns the new instance.
VYStatus STMediaChangeDataHandler(STDataRefContext* storage, SInt16 index, ComponentInstance handler) {
    DataRefContainerHandle c = storage->dataRefContainer;
    if (!c || !ValidIndex(c, index)) return kErrBadDataRefIndex;
    if (!handler) return kErrInvalidDataHandler;
    ComponentInstance old = HandlerMadeOrOpened(storage, index);
    // Passing in the entry's present handler must not close it, or the entry would keep a closed
    // instance.
    if (old && old != handler) {
        c = storage->dataRefContainer;
        DataRefBlob* b = Blob(c, index);
        if (b->idleManager) {
            DataHSetIdleManager(old, nullptr);
            VYIdleManagerDispose(b->idleManager);
            b->idleManager = nullptr;
        }
        // Handler and open flags are cleared together, so the next openDataRef really opens the
        // new instance instead of taking it for open already.
        b->dataHandler = nullptr;
        b->openForRead = b->openForWrite = 0;
        CloseComponent(old);
    }
    if (storage->media) BumpMediaSeed(storage->media);
    if (storage->target) {
        MediaSetDataHandler(storage->target, index, handler);
    } else {
        STMediaSetDataHandler(storage, index, handler);
    }
    return kErrNone;
}

VYStatus STMediaGetDataHandlerDescription(STDataRefContext* storage, SInt16 index, OSType* subType,
                                                 Str255 creatorName, OSType* manufacturer) {
    DataRefContainerHandle c = storage->dataRefContainer;
    SInt32 i = OneBased(index);
    if (!c || !ValidIndex(c, i)) return kErrBadDataRefIndex;
    ComponentInstance dh = HandlerMadeOrOpened(storage, i);
    if (!dh) return kErrBadDataRefIndex;
    ComponentDescription desc{};
    if (VYStatus err = GetComponentInfo(dh, &desc, nullptr, nullptr, nullptr)) return err;
    if (subType) *subType = desc.componentSubType;
    if (manufacturer) *manufacturer = desc.componentManufacturer;
    if (creatorName && storage->dataHandlerName) {
        Size size = GetHandleSize(storage->dataHandlerName);
        if (size > 0) {
            const auto* p = reinterpret_cast<const UInt8*>(*storage->dataHandlerName);
            size_t length = p[0];
            // The length byte is held to what the handle really contains: with 5 bytes in all and
            // a length byte of 9, just 4 characters are copied.
            if (length > static_cast<size_t>(size - 1)) length = static_cast<size_t>(size - 1);
            creatorName[0] = static_cast<UInt8>(length);
            std::memcpy(creatorName + 1, p + 1, length);
        }
    }
    return kErrNone;
}

// Tells whether the file an alias names is long enough for the byte range the media uses from this
// entry. It looks at length alone, not at content. *ok starts at 1 and stays so when the range
// cannot be found, so the status has to be checked as well.
VYStatus STMediaIsDataRefOK(STDataRefContext* storage, SInt16 index, Handle alias, UInt16* ok) {
    *ok = 1;
    SInt64 least = 0;
    SInt64 greatest = -1;
    if (!storage->getCachedByteRange) return kErrInvalidSampleTable;
    if (VYStatus err = storage->getCachedByteRange(storage->refCon, static_cast<UInt32>(OneBased(index)), &least,
                                                &greatest)) {
        return err;
    }
    // A file that cannot be resolved or sized counts as not OK. A length equal to the end of the
    // range is enough: 1000 bytes serve a greatest of 1000.
    SInt64 size = 0;
    if (VYStatus err = AliasFileSize(alias, &size)) {
        *ok = 0;
        return err;
    }
    *ok = size >= greatest ? 1 : 0;
    return kErrNone;
}

// Called with the movie's own reference to bring the entries in line with it: works out anew which
// entries refer to the movie itself and rebuilds alias entries relative to the movie file. Entries
// without a handler are skipped.
VYStatus STMediaMovieDataRefChanged(STDataRefContext* storage, OSType dataRefType, Handle dataRef) {
    VYStatus status = kErrNone;
    for (SInt32 i = 1; i <= GetDataHandlerCount(storage); ++i) {
        VYStatus ignored = kErrNone;
        ComponentInstance dh = GetIndDataHandler(storage, i, &ignored);
        if (!dh) continue;
        OSType type = 0;
        SInt32 attrs = 0;
        status = static_cast<VYStatus>(
            storage->target
                ? MediaGetDataRefBlob(storage->target, static_cast<SInt16>(i), nullptr, &type, &attrs)
                : STMediaGetDataRefBlob(storage, static_cast<SInt16>(i), nullptr, &type, &attrs));
        if (status) continue;
        // The two lowest bits are dropped and the others kept, so 7 becomes 4; the self-reference
        // mark is added below only if the comparison confirms it.
        UInt32 attributes = static_cast<UInt32>(attrs) & ~3u;
        if (dataRef && type == dataRefType) {
            Boolean equal = false;
            status = StatusOf(DataHCompareDataRef(dh, dataRef, &equal));
            if (status) continue;
            if (equal) attributes |= kDataRefAttrSelfReference;
            if (type == kAliasDataRefType) {
                FSRef movieFile;
                Boolean changed = false;
                if ((status = FSResolveAlias(nullptr, dataRef, &movieFile, &changed))) return status;
                (void)kResolveMovieAliasFlags;
                Handle alias = nullptr;
                if (equal) {
                    // An entry that means the movie file itself gets a fresh alias to that file.
                    status = FSNewAliasMinimal(&movieFile, &alias);
                } else {
                    OSType ignoredType = 0;
                    status = static_cast<VYStatus>(
                        storage->target ? MediaGetDataRefBlob(storage->target, static_cast<SInt16>(i), &alias,
                                                              &ignoredType, nullptr)
                                        : STMediaGetDataRefBlob(storage, static_cast<SInt16>(i), &alias,
                                                                &ignoredType, nullptr));
                    if (status == kErrNone && alias) {
                        FSRef target;
                        Boolean moved = false;
                        // If the target cannot be found, the copied alias is stored back as it
                        // was, so a file that is absent for now does not lose its reference.
                        if (FSResolveAlias(&movieFile, alias, &target, &moved) == kErrNone) {
                            FSUpdateAlias(&movieFile, &target, alias, &moved);
                        }
                    }
                }
                if (status) {
                    DisposeHandle(alias);
                    return status;
                }
                // Without copying, the entry takes over the alias, so it is disposed here only on
                // failure.
                if ((status =
                         SetDataRefBlob(storage->dataRefContainer, i, alias, kAliasDataRefType, false))) {
                    DisposeHandle(alias);
                    return status;
                }
            }
        }
        if (!storage->dataRefContainer) return kErrInvalidDataRefContainer;
        // Must come after SetDataRefBlob, which resets the attributes to 0.
        status = SetDataRefBlobAttributes(storage->dataRefContainer, i, attributes);
        if (status) return status;
    }
    return status;
}

// A bare store: the previous handler is neither closed nor has its open flags reset, so callers
// deal with it beforehand. Index 0 is refused.
VYStatus STMediaSetDataHandler(STDataRefContext* storage, SInt16 index, ComponentInstance handler) {
    DataRefContainerHandle c = storage->dataRefContainer;
    if (!c || !ValidIndex(c, index)) return kErrBadDataRefIndex;
    Blob(c, index)->dataHandler = handler;
    return kErrNone;
}

VYStatus STMediaAddDataRefBlob(STDataRefContext* storage, UInt16* index, Handle dataRef,
                                      OSType dataRefType) {
    *index = 0;
    // While the entry in place is provisional, the first reference added replaces entry 1 instead
    // of being appended, so it returns 1 and the next new one 2. The mark is cleared only on
    // success, so a failed attempt can be repeated.
    if (storage->dataRefProvisional) {
        VYStatus err =
            static_cast<VYStatus>(storage->target ? MediaSetDataRefBlob(storage->target, 1, dataRef, dataRefType)
                                               : STMediaSetDataRefBlob(storage, 1, dataRef, dataRefType));
        if (err == kErrNone) {
            storage->dataRefProvisional = false;
            *index = 1;
        }
        return err;
    }
    return AddDataRefBlob(storage->dataRefContainer, index, dataRef, dataRefType);
}

VYStatus STMediaCloneDataRefContainer(STDataRefContext* storage, Handle* container) {
    // The clone belongs to the caller, who frees it with DisposeDataRefContainer.
    return CloneDataRefContainer(storage->dataRefContainer, container);
}

VYStatus STMediaSTGetChunkDataHandler(STDataRefContext* storage, UInt32 chunk,
                                             ComponentInstance* handler) {
    *handler = GetChunkDataHandler(storage, chunk);
    return *handler ? kErrNone : kErrParam;
}
