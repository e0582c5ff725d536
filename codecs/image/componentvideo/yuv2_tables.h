// The component video codec's shared conversion tables: one record per registered component, on its
// reference constant, whose keyed entries every open instance shares by reference count, and the two
// fixed tables (row decode and encode). One lock guards the records of both registrations: instances of
// one component run on different threads, and the image codec base serialises an instance, not the
// component.
#pragma once

#include <cstdint>
#include <mutex>

#include "host/components/components.h"
#include "host/core/types.h"

namespace yuv2 {

inline constexpr int kSharedEntryCount = 25;

// Table kinds (the key's kind); any other kind is a destination palette's seed (the 8-bit colour table).
inline constexpr int32_t kKindLumaCurve = -1;
inline constexpr int32_t kKindChromaOffsets = -3;
inline constexpr int32_t kKindGreyCurve = -4;
inline constexpr int32_t kKindLumaCells = -6;
inline constexpr int32_t kKindChromaCells = -8;
inline constexpr int32_t kKindDitherNoise = -9;

inline constexpr int32_t kMemoryHeap = 0;
inline constexpr int32_t kMemoryTemporary = -1;

struct YUVU_SharedHandle {
    Handle handle;        // 0: empty entry
    int32_t memoryKind;   // kMemoryHeap or kMemoryTemporary
    int32_t kind;         // the key's kind
    int32_t parameter;    // the key's parameter (gamma >> 8, or 0)
    int32_t refCount;
};

struct YUVU_SharedTables {
    Handle rowDecodeTable;
    int32_t rowDecodeLockCount;
    Handle encodeTable;
    uint8_t tablesBuilt;
    YUVU_SharedHandle entries[kSharedEntryCount];
};

// The lock of every shared record and of the components' reference constants.
std::mutex& SharedTablesLock();

// The component's record, made (cleared) on first use; null when memory runs out.
YUVU_SharedTables* AttachSharedTables(ComponentInstance self);

// Finds or builds a locked table of the key with one more reference; null when no entry can be freed,
// memory runs out, the host's noise or inverse table cannot be had.
YUVU_SharedHandle* YUVU_LockSharedHandle(YUVU_SharedTables* shared, int32_t kind, int32_t parameter);
// Drops a reference; at zero the table goes (the keys stay). Null passes.
void YUVU_ReleaseSharedHandle(YUVU_SharedHandle* entry);

// The fixed tables: built when missing (or purged) and made unpurgeable; left missing when memory runs out.
void EnsureRowDecodeTable(YUVU_SharedTables* shared);
void EnsureEncodeTable(YUVU_SharedTables* shared);

// The row decode table's lock count: an instance counts once between QueueStarting and QueueStopping.
void HoldRowDecodeTable(YUVU_SharedTables* shared, uint8_t* holds);
void LetGoRowDecodeTable(YUVU_SharedTables* shared, uint8_t* holds);

// A table's first byte, or null when it is missing or purged.
const uint8_t* TableBytes(Handle table);

// The last instance's close: the tables stay purgeable when they were ever built, else everything goes.
void LastInstanceClosing(ComponentInstance self, YUVU_SharedTables* shared);
// Unregistering: everything goes and the reference constant is cleared.
void DisposeSharedTables(ComponentInstance self, YUVU_SharedTables* shared);

// Table contents, for the converters and the tests.
void FillLumaCurve(uint8_t* table, int32_t parameter);    // 1536 bytes, zero at 512
void FillChromaOffsets(uint8_t* table);                   // 4096 bytes, four 16-bit tables
void FillGreyCurve(uint8_t* table, int32_t parameter);    // 516 bytes, zero at 2
void FillLumaCells(uint8_t* table);                       // 560 bytes, zero at 24
void FillChromaCells(uint8_t* table);                     // 560 bytes, zero at 280
// The four palette indexes of a colour by error feedback, as the word the 8-bit colour table stores.
uint32_t FeedbackWord(uint8_t i1, uint8_t i2, uint8_t i3, uint8_t i4);

}  // namespace yuv2
