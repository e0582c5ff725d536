// Blocks of codec memory (a decompression sequence's and a video handler's own stand-in for it):
// page-aligned, and kept when given back, so that the next request of about the same size takes
// pages already faulted in instead of fresh ones the system must fault in again (a 6 MB frame is
// about 1,500 page faults). Thread-safe; blocks are given back only once nothing reads or writes
// them any more.
#pragma once

#include <cstddef>

#include "host/core/types.h"

// What the process keeps of the blocks given back: at most this many bytes, the oldest freed first.
inline constexpr size_t kKeptCodecMemoryBytes = size_t{16} << 20;
inline constexpr size_t kCodecMemoryBlockAlignment = 4096;

// A block of at least `size` bytes, aligned to kCodecMemoryBlockAlignment: the newest kept one that
// fits without wasting more than an eighth of itself, else a fresh one; null when the system refuses.
Ptr NewCodecMemoryBlock(size_t size);
// The bytes the block holds (at least what was asked for); 0 for a block this did not give.
size_t CodecMemoryBlockCapacity(Ptr block);
// Gives the block back (null is ignored): kept up to kKeptCodecMemoryBytes, else freed.
void DisposeCodecMemoryBlock(Ptr block);
// The bytes of the blocks kept now, and how many blocks are out.
size_t KeptCodecMemoryBytes();
size_t CodecMemoryBlocksOut();
// Frees every kept block (the blocks that are out stay valid).
void FreeKeptCodecMemoryBlocks();
