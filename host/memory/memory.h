// The memory manager: relocatable handles and fixed pointer blocks.
//
// A handle is the address of a master pointer; the master pointer holds the
// block's address (or null once the handle is emptied). Blocks move only when
// they are resized while unlocked. Rules of this implementation:
//  - Growing a locked handle succeeds only while the new size fits the block's
//    current capacity; otherwise the call fails with kErrMemFull and the block
//    stays where it is. Unlocked blocks grow with spare capacity, so a later
//    locked growth often fits.
//  - Nothing is ever purged behind the caller's back: the purgeable flag is kept
//    and reported, and EmptyHandle is the only way a block goes away (unless a test turns on the
//    memory-pressure hooks below).
//  - Every call sets MemError for the calling thread (0 on success).
//  - IsValidHandle and IsValidPtr never read through the address they are given.
//  - A disposed or foreign handle or pointer is refused with kErrMemWZ; in the
//    checked build (the sanitizer configuration) it stops the process with a
//    message naming the call, so the fault cannot go unnoticed.
#pragma once

#include <cstddef>

#include "host/core/types.h"

// Handle state bits, as HGetState reports them.
inline constexpr SInt8 kHandleLockedBit = static_cast<SInt8>(0x80);
inline constexpr SInt8 kHandlePurgeableBit = 0x40;
inline constexpr SInt8 kHandleResourceBit = 0x20;

VYStatus MemError();
void SetMemError(VYStatus err);  // for the host's own managers
// MemError, or `otherwise` when the last call left none: the status of an allocation that
// came back null.
inline VYStatus MemErrorOr(VYStatus otherwise) {
    const VYStatus err = MemError();
    return err ? err : otherwise;
}

Handle NewHandle(Size size);
Handle NewHandleClear(Size size);
Handle NewEmptyHandle();  // master pointer with a null block
// A handle over size bytes the caller keeps (which must outlive it): its block is never moved, resized,
// emptied or purged (kErrMemLocked), and disposing the handle leaves the bytes alone. Null (kErrParam)
// for no bytes or a bad size.
Handle VYNewBorrowedHandle(const void* bytes, Size size);
bool VYIsBorrowedHandle(Handle h);
Handle VYTempNewHandle(Size size, VYStatus* err = nullptr);
void DisposeHandle(Handle h);  // null passes
Size GetHandleSize(Handle h);  // 0 and MemError set for a bad handle
void SetHandleSize(Handle h, Size newSize);
VYStatus VYSetHandleSize(Handle h, Size newSize);  // same, returning the status
void EmptyHandle(Handle h);
void ReallocateHandle(Handle h, Size size);
bool IsValidHandle(Handle h);  // a live handle of this manager

void HLock(Handle h);
void HUnlock(Handle h);
void VYHLock(Handle h);  // counted: nested locks need as many unlocks
void VYHUnlock(Handle h);
SInt8 HGetState(Handle h);
void HSetState(Handle h, SInt8 state);
void HPurge(Handle h);
void HNoPurge(Handle h);
void HSetRBit(Handle h);
void HClrRBit(Handle h);
void MoveHHi(Handle h);  // no effect: kept for callers that ask
void HLockHi(Handle h);

// Copies. HandToHand replaces *h by a new copy of it.
VYStatus HandToHand(Handle* h);
VYStatus VYrHandToHand(Handle src, Handle* copy);
VYStatus PtrToHand(const void* src, Handle* dst, Size size);
VYStatus PtrToXHand(const void* src, Handle dst, Size size);
VYStatus PtrAndHand(const void* src, Handle dst, Size size);   // append
VYStatus HandAndHand(Handle src, Handle dst);                  // append
// Search and replace in a handle, from byte `offset`: finds the len1 bytes at ptr1 and puts the
// len2 bytes at ptr2 in their place. A null ptr1 takes the len1 bytes at offset without a search,
// a negative len1 everything from offset to the end; a len1 of 0 inserts at offset. A null ptr2
// only searches. Answers the offset after the replacement (of the match when ptr2 is null), or a
// negative value when nothing is found, offset lies past the handle, or memory fails (MemError).
// Never reads or writes past the handle's size.
long Munger(Handle h, long offset, const void* ptr1, long len1, const void* ptr2, long len2);
bool EqualHandles(Handle a, Handle b);                      // same size, same bytes
void BlockMoveData(const void* src, void* dst, Size size);  // overlapping moves allowed
void BlockMove(const void* src, void* dst, Size size);
void BlockZero(void* dst, Size size);

// Fixed blocks with a size the manager remembers.
Ptr NewPtr(Size size);
Ptr NewPtrClear(Size size);
void DisposePtr(Ptr p);  // null passes
Size GetPtrSize(Ptr p);
void SetPtrSize(Ptr p, Size newSize);  // fails with kErrMemFull when it would move
bool IsValidPtr(Ptr p);

// C-library blocks, freed with free().
void* VYMallocWithError(size_t size, VYStatus* err);
void* VYCallocWithError(size_t count, size_t size, VYStatus* err);

// Allocators named by the role of the component that calls them; all one heap.
inline Handle CSMemNewHandle(Size size) {
    return NewHandle(size);
}
inline Handle CSMemNewHandleClear(Size size) {
    return NewHandleClear(size);
}
inline Handle CSMemNewEmptyHandle() {
    return NewEmptyHandle();
}
inline void CSMemDisposeHandle(Handle h) {
    DisposeHandle(h);
}
inline Handle TempNewHandle(Size size, VYStatus* err) {
    return VYTempNewHandle(size, err);
}
inline void TempDisposeHandle(Handle h, VYStatus* err) {
    DisposeHandle(h);
    if (err) *err = MemError();
}
inline Handle NewHandleSys(Size size) {
    return NewHandle(size);
}
inline Handle NewHandleSysClear(Size size) {
    return NewHandleClear(size);
}

// Temporary memory is the same heap here; these answer as the temporary-memory calls do.
Size TempFreeMem();                    // free temporary memory (a test can set the answer)
// Free memory of the heap: the same heap as temporary memory, so TempFreeMem's answer.
Size FreeMem();
void TempHLock(Handle h, VYStatus* err);  // err may be null
void TempHUnlock(Handle h, VYStatus* err);
// The heap's purgeable space: the total free after a purge and the largest contiguous block (a test can
// set both answers).
void PurgeSpace(Size* total, Size* contiguous);
// The largest block the heap and temporary memory could give now (a test can set both answers; the
// built-in answers are PurgeSpace's contiguous and TempFreeMem's). `grow` (may be null) gets 0.
Size MaxBlock();
Size TempMaxMem(Size* grow);

// Memory pressure for tests, all off until set and cleared by VYResetMemoryTestHooks:
//  - the answers TempFreeMem and PurgeSpace give (negative: the built-in answers, 256 MB and 64 MB);
//  - allocations that fail: heap handles and pointer blocks above `heapLimit` bytes, temporary handles
//    (VYTempNewHandle, TempNewHandle) above `tempLimit` (0: no limit);
//  - purging: with purge-on-mark set, HPurge empties an unlocked block at once, as memory pressure could
//    the moment after; VYPurgeMemoryNow empties every unlocked purgeable block.
// They are process-wide: a test that sets them resets them before it ends, on the thread that uses them.
void VYSetMemoryTestAnswers(Size tempFree, Size purgeTotal, Size purgeContiguous);
// The answers of MaxBlock and TempMaxMem (negative: the built-in answers).
void VYSetMemoryTestLargestBlocks(Size heapBlock, Size tempBlock);
void VYSetMemoryTestFailAbove(Size heapLimit, Size tempLimit);
// A heap that refuses one block, or runs out: the nth new block the calling thread asks for from
// now on (heap and temporary handles with a block, pointer blocks; 1: the next one) is refused,
// and with `andAfter` every later one too; 0 turns it off. Only the calling thread is counted, so
// other threads' allocations do not move the block refused. VYMemoryTestBlocksAsked answers how
// many new blocks the thread asked for since it was set (refused ones included; a hook set with a
// number past every block counts them all).
void VYSetMemoryTestFailBlock(long nth, bool andAfter);
long VYMemoryTestBlocksAsked();
void VYSetMemoryTestPurgeOnMark(bool on);
void VYPurgeMemoryNow();
void VYResetMemoryTestHooks();

// Counts of live blocks, for leak checks in tests.
size_t LiveHandleCount();
size_t LivePtrCount();
