// A media's data references and the data handler opened on each.
//
// The container is a relocatable block: a header (version and flags, count, owner) followed
// by 1-based entries (entry 0 stays clear) and spare room. It is an in-memory record, native
// byte order; its file form is the 'dref' atom, read and written elsewhere.
//
// The routines work on an STDataRefContext: the fields of the media handler's instance record
// that they read and write (its container, its own instance and its target, the movie, track
// and media, the enabled and provisional flags, the data-handler description, the cached byte
// ranges of the sample table, dependents). The media handler's instance record embeds one and
// passes it; the container's owner is that context, so "is this the owner's current
// container" is a pointer comparison.
//
// Every call the routines make on the media handler's own operations (MediaSetDataHandler,
// MediaSetDataRefBlob, MediaGetDataRefBlob, MediaGetIdleManager, MediaSTChunkNumToChunkInfo,
// MediaSTGetSampleDescription) goes to the context's target as a component call, so a derived
// handler sees them first.
//
// A reference read from a movie file (JamDataRefBlob with fromFile) can never be of an
// in-memory kind ('hndl', 'ptr '): such data names an address of this process, and a file
// must never make a data handler read process memory. Those are refused with
// kErrInvalidDataRef, and an entry marked as from a file keeps that mark through clones, so
// the check cannot be washed out by copying the container.
#pragma once

#include <cstdint>

#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/core/types.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/interfaces/media_glue.h"
#include "host/movies/movies.h"
#include "host/timebase/idle_manager.h"

inline constexpr OSType kDataRefContainerHandleTag = FourCC("cont");

// Attribute bits of an entry.
inline constexpr UInt32 kDataRefAttrSelfReference = 1u << 0;  // names the movie's own file
inline constexpr UInt32 kDataRefAttrBit1 = 1u << 1;           // cleared when the movie's reference changes
inline constexpr UInt32 kDataRefAttrPrivate = 1u << 3;        // never written to the file

// Flags for looking up a data-handler component.
inline constexpr SInt32 kDataHandlerLookupReadWrite = 9;  // can read and write
inline constexpr SInt32 kDataHandlerLookupRead = 1;       // can read

struct DataRefBlob {
    OSType dataRefType;
    UInt32 attributes;
    Handle dataRef;  // owned by the entry
    ComponentInstance dataHandler;
    IdleManager idleManager;
    SInt32 networkTimeout;
    UInt8 hasNetworkTimeout;
    UInt8 persistentCache;
    UInt8 openForRead;
    UInt8 openForWrite;
    UInt8 dataRefSet;
    VYSecurityPolicy securityPolicy;  // retained; 0 = none
    UInt8 fromFile;                   // read from a movie file: the in-memory kinds are refused
};

struct DataRefContainerHeader {
    UInt32 versionFlags;
    SInt32 count;
    void* owner;  // the STDataRefContext that installed it
};

// The block holds the header, then entries 0..count and spare room.
using DataRefContainerHandle = Handle;

using DataRefDependentsProc = void (*)(void* refCon, OSType what, const DataRefDependentNote* note);

// The instance fields the data-reference routines read and write.
struct STDataRefContext {
    DataRefContainerHandle dataRefContainer = nullptr;
    ComponentInstance self = nullptr;
    ComponentInstance target = nullptr;  // receives the calls on this handler's own operations
    Movie movie = nullptr;
    Track track = nullptr;
    Media media = nullptr;
    bool enabled = false;
    bool dontSetDataRef = false;
    bool dataRefProvisional = false;
    // The description of the last data handler made (type 0: none yet) and its name.
    ComponentDescription dataHandlerInfo = {};
    Handle dataHandlerName = nullptr;  // length-prefixed string; owned by the context
    // The cached byte range of the media's chunks in one data reference (the sample table's
    // cached least offset and greatest end); null: never known. A range with
    // greatestEnd < leastOffset is unknown.
    VYStatus (*getCachedByteRange)(void* refCon, UInt32 dataRefIndex, SInt64* leastOffset,
                                SInt64* greatestEnd) = nullptr;
    // Brings the media's data rate up to date; may be null (the stored rate is used).
    SInt32 (*updateDataRate)(void* refCon) = nullptr;
    SInt32 dataRate = 0;  // bytes per second
    void* refCon = nullptr;
    // Media sharing these references; null when there are none.
    DataRefDependentsProc dependents = nullptr;
};

// ---- Container routines ----

DataRefContainerHandle NewDataRefContainer(void* owner, VYStatus* err);
void SetDataRefContainerStorage(DataRefContainerHandle container, void* owner);
void DisposeDataRefContainer(DataRefContainerHandle container);
VYStatus CloneDataRefContainer(DataRefContainerHandle container, DataRefContainerHandle* copy);
// The entry inside the block (index 0 means 1); *out is null on failure. The pointer is good
// until the block is resized (adding an entry) or disposed.
VYStatus GetBlobPtr(DataRefContainerHandle container, SInt32 index, DataRefBlob** out);
VYStatus GetDataRefBlobCount(DataRefContainerHandle container, UInt16* count);
VYStatus GetDataRefBlob(DataRefContainerHandle container, SInt32 index, Handle* dataRef, OSType* dataRefType,
                     UInt32* attributes);
VYStatus AddDataRefBlob(DataRefContainerHandle container, UInt16* index, Handle dataRef, OSType dataRefType);
// Appends without looking for duplicates (for references read from a file: fromFile).
VYStatus JamDataRefBlob(DataRefContainerHandle container, UInt16* index, Handle dataRef, OSType dataRefType,
                     Boolean copy, Boolean fromFile);
VYStatus SetDataRefBlob(DataRefContainerHandle container, SInt32 index, Handle dataRef, OSType dataRefType,
                     Boolean copy);
VYStatus SetDataRefBlobAttributes(DataRefContainerHandle container, SInt32 index, UInt32 attributes);
// Sets the policy (retained per entry) on every entry; null clears it.
VYStatus SetDataRefContainerSecurityPolicy(DataRefContainerHandle container, VYSecurityPolicy policy);
// The reference an entry's data handler is given: the entry's own, or, for a relative 'url '
// reference of a movie opened from a file, the absolute one its policy resolves (a new handle in
// *made, which the caller disposes).
Handle STDataRefForHandler(const DataRefBlob* b, Handle* made);
// Network time-out and persistent-cache values for every entry.
VYStatus SetDataRefContainerNetworkTimeout(DataRefContainerHandle container, SInt32 timeout);
VYStatus SetDataRefContainerPersistentCache(DataRefContainerHandle container, UInt8 persistent);

SInt32 GetDataHandlerCount(STDataRefContext* storage);
ComponentInstance GetIndDataHandler(STDataRefContext* storage, SInt32 index, VYStatus* err);
ComponentInstance GetChunkDataHandler(STDataRefContext* storage, UInt32 chunk);
// The data handler, open for reading, of the data reference a sample description names (what
// GetChunkDataHandler gives once it has the chunk's description); null when there is none.
ComponentInstance GetDescriptionDataHandler(STDataRefContext* storage, Handle description);
// A data handler found for reading through a sample description, with the entry that holds it,
// so that reads going on with the same description find it again by looking at that entry alone.
// It stands while the context holds the same container block, the entry still names that handler
// open for reading, and the media's generation (which moves with every call that may change the
// description) is the one it was found under.
struct STKnownDataHandler {
    uint64_t generation = 0;  // 0: holds nothing
    Handle description = nullptr;
    DataRefContainerHandle container = nullptr;
    Ptr block = nullptr;  // the container's block then
    SInt32 index = 0;
    ComponentInstance handler = nullptr;
};
// GetDescriptionDataHandler, answered from `known` while it stands, else looked up and kept in it.
ComponentInstance GetKnownDescriptionDataHandler(STDataRefContext* storage, Handle description,
                                                 uint64_t generation, STKnownDataHandler* known);
// Sizes read from a file are claims: before a block is sized to one, the bytes it names are held
// against what the chunk's data handler says its data holds, so that a few hostile bytes cannot
// make the process allocate gigabytes. Claims below kSTCheckedClaimBytes pass unasked. kErrEOF
// when the data ends before offset + size; kErrNoDataHandler when the data cannot be opened; kErrNone
// when it holds them, or when the handler cannot tell (a handler without a size call).
inline constexpr SInt64 kSTCheckedClaimBytes = 64 * 1024;
VYStatus STCheckClaimWithinData(STDataRefContext* storage, UInt32 chunk, SInt64 offset, SInt64 size);
// The same check against the data handler the read will take (null: its data cannot be opened).
VYStatus STCheckClaimWithinHandler(ComponentInstance dh, SInt64 offset, SInt64 size);
ComponentInstance makeDataHandler(STDataRefContext* storage, SInt32 index, VYStatus* err);
// read 1 opens for reading, any other value for writing.
VYStatus openDataRef(STDataRefContext* storage, SInt32 index, SInt32 read, VYStatus* err);
VYStatus closeDataRef(STDataRefContext* storage, SInt32 index, SInt32 read);
VYStatus updateDataRefIfNecessary(STDataRefContext* storage, SInt32 index);

// MediaEnable's part: sets `enabled`, then opens (enable) or closes (disable) every entry for
// reading. A container of more than 50 entries with more than 50 aliases only gets handlers
// made for its aliases, without opening them, so a movie of many files does not open them
// all at once. The first failure ends the walk and is returned.
VYStatus STEnableDataRefs(STDataRefContext* storage, Boolean enable);

// The data-handler component for a reference: the first 'dhlr' of that subtype that says it
// can use the reference with all of `flags` (DataHCanUseDataRef); null when none.
Component VYGetDataHandler(Handle dataRef, OSType dataRefType, SInt32 flags);

// ---- Media-handler operations ----
//
// Selector table rows: 0x13 MediaGetDataRefBlob, 0x14 MediaSetDataRefBlob,
// 0x15 MediaSetDataRefBlobAttributes, 0x16 MediaGetDataRefBlobCount, 0x27 MediaCompareDataRefBlob,
// 0x28 MediaGetDataHandler, 0x29 MediaChangeDataHandler, 0x32 MediaGetDataHandlerDescription,
// 0x36 MediaIsDataRefOK, 0x3f MediaMovieDataRefChanged, 0x203 MediaSetDataHandler,
// 0x205 MediaAddDataRefBlob, 0x206 MediaCloneDataRefContainer, 0x323 MediaSTGetChunkDataHandler.

VYStatus STMediaGetDataRefBlob(STDataRefContext* storage, SInt16 index, Handle* dataRef,
                                      OSType* dataRefType, SInt32* attributes);
VYStatus STMediaSetDataRefBlob(STDataRefContext* storage, SInt16 index, Handle dataRef,
                                      OSType dataRefType);
VYStatus STMediaSetDataRefBlobAttributes(STDataRefContext* storage, SInt16 index, SInt32 attributes);
VYStatus STMediaGetDataRefBlobCount(STDataRefContext* storage, UInt16* count);
VYStatus STMediaCompareDataRefBlob(STDataRefContext* storage, SInt16 index, Handle dataRef,
                                          OSType dataRefType, Boolean* equal);
VYStatus STMediaGetDataHandler(STDataRefContext* storage, SInt16 index, ComponentInstance* handler);
VYStatus STMediaChangeDataHandler(STDataRefContext* storage, SInt16 index, ComponentInstance handler);
VYStatus STMediaGetDataHandlerDescription(STDataRefContext* storage, SInt16 index, OSType* subType,
                                                 Str255 creatorName, OSType* manufacturer);
VYStatus STMediaIsDataRefOK(STDataRefContext* storage, SInt16 index, Handle alias, UInt16* ok);
VYStatus STMediaMovieDataRefChanged(STDataRefContext* storage, OSType dataRefType, Handle dataRef);
VYStatus STMediaSetDataHandler(STDataRefContext* storage, SInt16 index, ComponentInstance handler);
VYStatus STMediaAddDataRefBlob(STDataRefContext* storage, UInt16* index, Handle dataRef,
                                      OSType dataRefType);
VYStatus STMediaCloneDataRefContainer(STDataRefContext* storage, Handle* container);
VYStatus STMediaSTGetChunkDataHandler(STDataRefContext* storage, UInt32 chunk,
                                             ComponentInstance* handler);
