// Movie data: opening and closing outputs (the capture-file header), the two write blocks per
// output, the write algorithm with its three write types, frame references, and stopping outputs.
#include <algorithm>
#include <cstring>
#include <new>

#include "SeqGrab/common/sg_write_wait.h"
#include "SeqGrab/grabber/sg_internal.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/interfaces/datahandler_lookup.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"

namespace {

constexpr int64_t kMovieRoom = 0x10000;  // kept on the main output for the movie
// ChangeOneOutput refuses a main output with this much free space or less.
constexpr int64_t kLeastFreeSpace = 0x10000;
constexpr int32_t kLookUpWriter = kDataHLookUpModifier | kDataHCanStreamingWrite;
// From this size on, the length no longer fits a 32-bit atom size and CloseDataHandler writes the
// 64-bit form.
constexpr int64_t k4GiB = int64_t{1} << 32;
// The most a disk output reserves ahead when it opens. Reserving the whole of the free space (the
// smaller of the maximum offset and what is free) took every block of a shared disk for as long as
// the recording ran, so that every other writer on it, another recording among them, failed with a
// full disk; the file grows past what was reserved as it is written, and the free-space checks still
// end the recording before the disk is full.
constexpr int64_t kPreextendMost = int64_t{256} << 20;

// Rounds up to a multiple of unit: 513 with a unit of 512 gives 1024, and 1024 stays 1024. A unit
// of zero or less returns v unchanged, which also avoids dividing by zero.
int64_t RoundUp(int64_t v, int64_t unit) {
    return unit > 0 ? (v + unit - 1) / unit * unit : v;
}

// Passes no completion routine, unlike FlushIOBlock. The 32-bit call serves data handlers that
// fail the 64-bit one, and is tried only when the offset's high word is zero, since otherwise the
// data would land at the wrong place.
VYStatus Write64Sync(ComponentInstance dh, const void* data, int64_t offset, int32_t size) {
    const wide at = Int64ToWide(offset);
    Ptr p = static_cast<Ptr>(const_cast<void*>(data));
    VYStatus err = StatusOf(DataHWrite64(dh, p, &at, size, nullptr, 0));
    if (err && at.hi == 0) err = StatusOf(DataHWrite(dh, p, static_cast<SInt32>(at.lo), size, nullptr, 0));
    return err;
}

// Falls back to the 32-bit call under the same condition as Write64Sync. The size can shrink the
// file as well as grow it.
VYStatus SetFileSize(ComponentInstance dh, int64_t size) {
    const wide s = Int64ToWide(size);
    VYStatus err = StatusOf(DataHSetFileSize64(dh, &s));
    if (err && s.hi == 0) err = StatusOf(DataHSetFileSize(dh, static_cast<SInt32>(s.lo)));
    return err;
}

VYStatus GetFileSize(ComponentInstance dh, int64_t* size) {
    wide s{};
    VYStatus err = StatusOf(DataHGetFileSize64(dh, &s));
    if (!err) {
        *size = WideToInt64(s);
        return kErrNone;
    }
    SInt32 s32 = 0;
    err = StatusOf(DataHGetFileSize(dh, &s32));
    // Going through uint32_t keeps a size of 2 GiB or more positive: 0x80000000 becomes 2147483648
    // and not a negative number. On failure *size is left as it was.
    if (!err) *size = static_cast<uint32_t>(s32);
    return err;
}

// Waits until the block's write is no longer in flight; its state then.
int16_t Settle(const SGWriteBlock* b) {
    // The acquire load pairs with the release store in SGDataDoneProc. A block that was never
    // written has state 0 and returns at once.
    SGWaitForWrites([b] { return b->state.load(std::memory_order_acquire) != 1; });
    return b->state.load(std::memory_order_acquire);
}

// Writes out a block asynchronously (the check refuses it when the free space would be passed).
VYStatus FlushIOBlock(SGOutput o, SGWriteBlock* b, bool noCheck, bool leaveCurrent = false) {
    // Fills and the last flush at stop pass noCheck: a fill's bytes were counted when they were
    // reserved, and the last block has to go out even when space is short.
    if (!noCheck && o->bytesConsumed + b->count > o->freeSpace) return kErrDiskFull;
    o->fileEnd = std::max(o->fileEnd, b->offset);
    const wide at = Int64ToWide(b->offset);
    // The state must be 1 before the call, because the completion may run on another thread before
    // the call returns. Storing it afterwards could overwrite the final status and leave Settle
    // waiting for a write that has already ended.
    b->state.store(1, std::memory_order_release);
    VYStatus err = StatusOf(DataHWrite64(o->dataHandler, b->data, &at, b->count, SGDataDoneProc,
                                         reinterpret_cast<RefConType>(b)));
    if (err && at.hi == 0) {
        b->state.store(1, std::memory_order_release);
        err = StatusOf(DataHWrite(o->dataHandler, b->data, static_cast<SInt32>(at.lo), b->count, SGDataDoneProc,
                                  reinterpret_cast<RefConType>(b)));
    }
    // fileEnd moves as soon as the write is issued, not when it completes, so the next block can
    // be placed behind this one while it is still in flight. The max keeps a fill further back in
    // the file from pulling the end backwards.
    o->fileEnd = std::max(o->fileEnd, b->offset + b->count);
    // An append block is finished once it is flushed. A fill passes leaveCurrent because it goes
    // out through the other block, and the partly filled append block must stay current.
    if (!leaveCurrent) o->currentBlock = nullptr;
    return err;
}

// A block whose write is not in flight, B before A; while both are, sleeps until a write ends.
SGWriteBlock* ChooseBlock(SGOutput o) {
    // The block picked may be currentBlock, since a block that is still being filled is not in
    // flight. DoWrite checks for that when it fills.
    SGWriteBlock* pick = nullptr;
    SGWaitForWrites([o, &pick] {
        if (o->blockB->state.load(std::memory_order_acquire) != 1) pick = o->blockB;
        else if (o->blockA->state.load(std::memory_order_acquire) != 1) pick = o->blockA;
        return pick != nullptr;
    });
    return pick;
}

// The write algorithm: the output written to comes back in *output; offset is in-out (type 2: in).
VYStatus DoWrite(SGGlobals* g, SGOutput* output, Ptr data, int32_t size, int64_t* offset, int16_t writeType,
                 SGChannel channel) {
    // Works in three stages: choose an output with room, copy to memory if it has a memory buffer,
    // else write to the file directly or through the two blocks. Positions advance only at the end
    // and only on success.
    SGOutput o = *output;
    if (!o) {
        SGChannelEntry* e = FindEntry(g, channel);
        o = e ? e->output : nullptr;
    }
    if (!o || size < 0 || writeType < 0 || writeType > 2) return kErrParam;
    int64_t length = size;
    // A fill goes to bytes reserved earlier, so it must stay on the output it was given. Appends
    // and reserves may move down the chain.
    if (writeType != kSGWriteFill) {
        while (o && o->full) o = o->nextOutput;
        if (!o) return kErrEOF;
        if (writeType == kSGWriteReserve) length = RoundUp(length, o->blockSize);
        // Finds the first output where the data fits below maximumOffset. With writePosition
        // 900000, length 50000 and a maximum of 1000000, an ordinary output fits at 950000, but
        // the main output needs 1015536 with its movie room and is marked full.
        for (;;) {
            const int64_t needed = length + (o == g->mainOutput ? kMovieRoom : 0);
            if (o->writePosition + needed <= o->maximumOffset) break;
            o->full = true;
            o = o->nextOutput;
            if (!o) return kErrEOF;
            // The next output may have another block size, so the length is rounded again from the
            // caller's size and not from the value already rounded.
            if (writeType == kSGWriteReserve) length = RoundUp(size, o->blockSize);
        }
    }
    *output = o;
    if (o->lastWriteError) return o->lastWriteError;
    // The caller gets the position before the write. A reserve that first has to flush a partial
    // block replaces it further down.
    if (writeType != kSGWriteFill) *offset = o->writePosition;

    if (o->memoryBuffer) {
        int64_t counted = length;
        const int64_t bufferSize = o->memorySize;
        // A full memory buffer is reported without setting lastWriteError, so a later, smaller
        // write can still succeed.
        if (writeType != kSGWriteFill && o->memoryUsed + length > bufferSize) return kErrMemFull;
        if (writeType == kSGWriteAppend) {
            std::memcpy(*o->memoryBuffer + o->memoryUsed, data, static_cast<size_t>(length));
        } else if (writeType == kSGWriteFill) {
            // Only inside the bytes already placed or reserved in the buffer.
            const int64_t at = *offset - (o->writePosition - o->memoryUsed);
            // The buffer's first byte stands for writePosition - memoryUsed. With writePosition
            // 3000 and memoryUsed 1000 it starts at 2000, so 200 bytes for offset 2100 go to index
            // 100, and the highest index accepted is 800.
            if (at < 0 || at > o->memoryUsed - length) return kErrParam;
            std::memcpy(*o->memoryBuffer + at, data, static_cast<size_t>(length));
            // The bytes were counted when they were placed or reserved, so a fill must not move
            // the positions again.
            counted = 0;
        }
        o->memoryUsed += counted;
        o->writePosition += counted;
        o->bytesConsumed += counted;
        return kErrNone;
    }

    if (writeType != kSGWriteFill) {
        // Asks for at least one whole buffer of room, even for a small sample, because the data
        // may later leave as part of a full block.
        const int64_t needed = std::max<int64_t>(length, o->bufferSize);
        while (o->bytesConsumed + needed >= o->freeSpace) {
            if (!o->nextOutput) {
                // On the last output the error is stored, so every later write to it fails at once
                // until it is reopened.
                o->lastWriteError = static_cast<int16_t>(kErrDiskFull);
                return kErrDiskFull;
            }
            o->full = true;
            o = o->nextOutput;
            *output = o;
            *offset = o->writePosition;
            if (o->lastWriteError) return o->lastWriteError;
        }
    }

    VYStatus err = kErrNone;
    int64_t counted = 0;
    // Without blocks each write is synchronous. This is the path for an output with no data rate,
    // for a handler that buffers writes itself, and after the blocks could not be allocated.
    if (!o->blockA) {
        if (writeType == kSGWriteReserve) {
            // Nothing is written for a reserve; moving fileEnd keeps later data out of the range
            // until a fill supplies the bytes.
            o->fileEnd += length;
            counted = length;
        } else if (writeType == kSGWriteFill) {
            err = Write64Sync(o->dataHandler, data, *offset, size);
        } else {
            // Whole blocks from the caller's data, the last part padded through a scratch block.
            const int64_t rounded = RoundUp(length, o->blockSize);
            // With a block size of 512 and 1300 bytes, whole is 1024 and rounded is 1536. The last
            // 276 bytes go out in a cleared 512-byte scratch block, and the positions advance by
            // 1536, so the next sample starts on a block boundary.
            const int64_t whole = length / o->blockSize * o->blockSize;
            if (whole > 0) err = Write64Sync(o->dataHandler, data, o->fileEnd, static_cast<int32_t>(whole));
            if (!err && rounded > whole) {
                Ptr scratch = NewPtrClear(o->blockSize);
                if (!scratch) {
                    err = MemErrorOr(kErrMemFull);
                } else {
                    std::memcpy(scratch, data + whole, static_cast<size_t>(length - whole));
                    err = Write64Sync(o->dataHandler, scratch, o->fileEnd + whole, o->blockSize);
                    DisposePtr(scratch);
                }
            }
            // After a failed write fileEnd stays put, so a partly written sample is not counted as
            // data.
            if (!err) {
                o->fileEnd += rounded;
                counted = rounded;
            }
        }
    } else if (writeType == kSGWriteReserve) {
        // Reserved space starts at fileEnd, so the bytes waiting in the current block have to go
        // out first. A count of 700 with a block size of 512 is padded to 1024, and the 324 added
        // bytes are counted too, which keeps writePosition in step with fileEnd.
        if (SGWriteBlock* b = o->currentBlock; b && b->count > 0) {
            const int64_t padded = RoundUp(b->count, o->blockSize);
            counted += padded - b->count;
            b->count = static_cast<int32_t>(padded);
            err = FlushIOBlock(o, b, false);
        }
        if (!err) {
            *offset = o->fileEnd;
            // Advanced only after the offset was taken from it, so the caller gets the start of
            // the reserved range.
            o->fileEnd += length;
            counted += length;
        }
    } else {
        Ptr p = data;
        int64_t remaining = length;
        // Appends gather in the current block until it overflows. A block that is filled exactly
        // stays current; the next append of at least one byte finds no room in it, copies nothing
        // and flushes it.
        if (writeType == kSGWriteAppend && o->currentBlock) {
            SGWriteBlock* b = o->currentBlock;
            const int64_t room = o->bufferSize - b->count;
            const int64_t part = std::min(room, remaining);
            std::memcpy(b->data + b->count, p, static_cast<size_t>(part));
            b->count += static_cast<int32_t>(part);
            p += part;
            remaining -= part;
            counted += part;
            if (remaining > 0) err = FlushIOBlock(o, b, false);
        }
        if (!err && remaining > 0) {
            SGWriteBlock* b = ChooseBlock(o);
            // The chosen block may be the one appends are filling, and reusing it would destroy
            // samples not yet written. The fill then waits for the other block, even if that one
            // is still in flight.
            if (writeType == kSGWriteFill && b == o->currentBlock) {
                SGWriteBlock* other = b == o->blockA ? o->blockB : o->blockA;
                Settle(other);
                b = other;
            }
            b->offset = writeType == kSGWriteFill ? *offset : o->fileEnd;
            b->count = 0;
            // An asynchronous write cannot report its failure when it is issued. A nonzero state
            // left by the block's previous write surfaces here, on a later call, and becomes the
            // output's lastWriteError.
            if (int16_t state = b->state.load(std::memory_order_acquire)) {
                err = state;
            } else {
                if (writeType == kSGWriteAppend) o->currentBlock = b;
                if (remaining > o->bufferSize) {
                    if (writeType == kSGWriteFill) {
                        // Data larger than the buffer cannot pass through a block, so the fill
                        // goes straight from the caller's memory.
                        err = Write64Sync(o->dataHandler, p, *offset, static_cast<int32_t>(remaining));
                        remaining = 0;
                    } else {
                        // Writes most of a large append directly and keeps about half a buffer for
                        // the block. With a 65536-byte buffer and 200000 bytes left, 167232 rounds
                        // down to 166912 bytes written directly, and the remaining 33088 go into
                        // the block. The rest is at most half a buffer plus 511 bytes, so it
                        // always fits.
                        const int64_t direct = (remaining - o->bufferSize / 2) / 512 * 512;
                        err = Write64Sync(o->dataHandler, p, o->fileEnd, static_cast<int32_t>(direct));
                        if (!err) {
                            // The block now starts behind the directly written part; without this
                            // its flush would overwrite that data.
                            b->offset += direct;
                            o->fileEnd += direct;
                            p += direct;
                            remaining -= direct;
                            counted += direct;
                        }
                    }
                }
                if (!err && remaining > 0) {
                    std::memcpy(b->data, p, static_cast<size_t>(remaining));
                    if (writeType == kSGWriteFill) {
                        b->count = static_cast<int32_t>(std::min<int64_t>(RoundUp(remaining, o->blockSize), o->bufferSize));
                        err = FlushIOBlock(o, b, true, true);
                    } else {
                        // The block is not written yet. It goes out when a later append overflows
                        // it, when a reserve needs its place, or when the output is stopped.
                        b->count = static_cast<int32_t>(remaining);
                        counted += remaining;
                    }
                }
            }
        }
        if (writeType == kSGWriteFill) counted = 0;
    }
    if (!err) {
        o->writePosition += counted;
        o->bytesConsumed += counted;
        o->memoryUsed = o->writePosition;
    }
    // Also stores success, which is harmless because a nonzero value would have ended the call
    // before any write.
    o->lastWriteError = static_cast<int16_t>(err);
    return err;
}

}  // namespace

void SGDataDoneProc(Ptr, RefConType refCon, VYStatus status) {
    // The block may be freed as soon as its state is seen: it is not touched after the store.
    reinterpret_cast<SGWriteBlock*>(refCon)->state.store(static_cast<int16_t>(status), std::memory_order_release);
    // Comes after the store, so that a waiter woken here finds the new state when it tests again.
    SGWakeWriteWaiters();
}

VYStatus CloseDataHandler(SGOutput o) {
    if (!o->dataHandler) return kErrNone;
    ComponentInstance dh = o->dataHandler;
    // Cuts off space reserved ahead that was never used, before the header is computed from the
    // size. An error is kept, but the header is still written and the handler still closed.
    VYStatus err = SetFileSize(dh, o->fileEnd);
    int64_t size = 0;
    if (GetFileSize(dh, &size) == kErrNone) o->fileEnd = size;
    if (o->headerPending) {
        const int64_t total = o->fileEnd - o->headerOffset;
        UInt8 header[16];
        // Both forms take 16 bytes, so the header can be replaced in place. Below 4 GiB an empty
        // 8-byte 'wide' atom precedes 'mdat', whose size leaves those 8 bytes out: a total of
        // 1000016 stores 1000008. From 4 GiB on, 'mdat' takes over the place of 'wide', and its
        // size of 1 says that a 64-bit size follows.
        if (total < k4GiB) {
            StoreBE32(header, 8);
            StoreBE32(header + 4, FourCC("wide"));
            StoreBE32(header + 8, static_cast<UInt32>(total - 8));
            StoreBE32(header + 12, FourCC("mdat"));
        } else {
            StoreBE32(header, 1);
            StoreBE32(header + 4, FourCC("mdat"));
            StoreBE64(header + 8, static_cast<UInt64>(total));
        }
        const VYStatus w = Write64Sync(dh, header, o->headerOffset, 16);
        if (!err) err = w;
        o->headerPending = false;
    }
    DataHCloseForWrite(dh);
    CloseComponent(dh);
    o->dataHandler = nullptr;
    return err;
}

void FreeBlocks(SGOutput o) {
    for (SGWriteBlock** slot : {&o->blockA, &o->blockB}) {
        if (SGWriteBlock* b = *slot) {
            // The write in flight reads from the buffer, and its completion stores into the block.
            // Both must stay allocated until it ends, so settling comes before anything is freed,
            // and the buffers go after the blocks.
            Settle(b);
            // The block was built by placement new in memory from NewPtrClear, so it is destroyed
            // by hand before the memory is returned.
            b->~SGWriteBlock();
            DisposePtr(reinterpret_cast<Ptr>(b));
            *slot = nullptr;
        }
    }
    for (auto [buffer, temp] : {std::pair{&o->bufferA, &o->tempHandleA}, std::pair{&o->bufferB, &o->tempHandleB}}) {
        // With a temporary handle the buffer pointer lies inside that handle's memory, and
        // disposing of it as a pointer too would free it twice.
        if (*temp) {
            DisposeHandle(*temp);
        } else if (*buffer) {
            DisposePtr(*buffer);
        }
        *temp = nullptr;
        *buffer = nullptr;
    }
    // It pointed at one of the freed blocks, and a later append or stop would follow it.
    o->currentBlock = nullptr;
}

// Opens each closed output in the chain: creates the file, writes a placeholder header behind what
// the file already holds, then reads the block size and free space and reserves room. The first
// failure closes that output again and ends the walk; outputs opened earlier stay open.
VYStatus ChangeOneOutput(SGGlobals* g, SGOutput first) {
    for (SGOutput o = first; o; o = o->nextOutput) {
        if (o->dataHandler) continue;
        o->bytesConsumed = 0;
        o->lastWriteError = 0;
        o->dataRate = 0;
        o->blockSize = 512;
        if (o->flags & kSGOutputDontMakeMovie) return kErrNone;
        VYStatus err = kErrNone;
        Component c = GetDataHandler(o->dataRef, o->dataRefType, kLookUpWriter);
        if (!c) return kErrCantFindHandler;
        if (OpenAComponent(c, &o->dataHandler) != kErrNone || !o->dataHandler) {
            // Other code takes a nonnull dataHandler to mean an open output, so a failed open must
            // leave it null.
            o->dataHandler = nullptr;
            return kErrCantOpenHandler;
        }
        ComponentInstance dh = o->dataHandler;
        err = StatusOf(DataHSetDataRef(dh, o->dataRef));
        // The last argument asks for an existing file to be replaced, which an appending output
        // must not do.
        if (!err) err = StatusOf(DataHCreateFile(dh, 0, !(o->flags & kSGOutputAppend)));
        o->preextendedSize = 0;
        if (!err) err = StatusOf(DataHOpenForWrite(dh));
        int64_t e = 0;
        if (!err) err = GetFileSize(dh, &e);
        const bool main = o == g->mainOutput;
        if (!err) {
            UInt8 header[48];
            UInt8* p = header;
            // The main output gets 32 extra bytes first: an 'mdat' atom of 8 header bytes and six
            // 4-byte codes. In an empty file its header is 48 bytes long, headerOffset is 32, and
            // with a block size of 512 the first sample goes to offset 512.
            if (main) {
                StoreBE32(p, 32);
                StoreBE32(p + 4, FourCC("mdat"));
                for (int i = 0; i < 6; ++i) StoreBE32(p + 8 + 4 * i, FourCC("ftyp"));
                p += 32;
            }
            StoreBE32(p, 8);
            StoreBE32(p + 4, FourCC("wide"));
            // The size is not known yet. In the QuickTime file format a size of 0 means that the
            // atom runs to the end of the file; CloseDataHandler stores the real one.
            StoreBE32(p + 8, 0);
            StoreBE32(p + 12, FourCC("mdat"));
            const int32_t length = main ? 48 : 16;
            err = Write64Sync(dh, header, e, length);
            o->headerOffset = main ? e + 32 : e;
            // Only a header that was written is completed at close.
            o->headerPending = !err;
            if (!err) {
                SInt32 block = 512;
                err = StatusOf(DataHGetPreferredBlockSize(dh, &block));
                o->blockSize = err || block <= 0 ? 512 : block;
                o->writePosition = o->fileEnd = RoundUp(e + length, o->blockSize);
            }
        }
        if (!err) {
            wide space{};
            if (StatusOf(DataHGetFreeSpace64(dh, &space)) == kErrNone) {
                o->freeSpace = WideToInt64(space);
            } else {
                UInt32 s32 = 0;
                err = StatusOf(DataHGetFreeSpace(dh, &s32));
                o->freeSpace = s32;
            }
            SInt32 device = 0;
            o->deviceIndex = StatusOf(DataHGetDeviceIndex(dh, &device)) == kErrNone ? device : 0;
        }
        // Other outputs in the chain may open with little space, since DoWrite can pass them by.
        if (!err && main && o->freeSpace <= kLeastFreeSpace) err = kErrSGDiskFull;
        if (!err) o->memoryUsed = 0;
        if (!err && !(g->grabberFlags & kSGFlagNoWriteBuffers)) {
            const int32_t f = o->flags;
            if ((f & kSGOutputToDisk) && ((f & kSGOutputPreextendAppend) || !(f & kSGOutputAppend))) {
                // With a maximum offset of 1 GiB and 10 GiB free, this asks for 268435456 bytes. A
                // failure goes into r and not err, so an output that cannot reserve ahead still
                // opens.
                const wide amount = Int64ToWide(std::min({o->maximumOffset, o->freeSpace, kPreextendMost}));
                wide actual{};
                VYStatus r = StatusOf(DataHPreextend64(dh, &amount, &actual));
                if (r && amount.hi == 0) {
                    UInt32 a32 = 0;
                    r = StatusOf(DataHPreextend(dh, &amount.lo, &a32));
                    actual = Int64ToWide(a32);
                }
                if (!r) o->preextendedSize = WideToInt64(actual);
            } else if (!(f & kSGOutputDontSizeFile) && o->preextendedSize < o->maximumOffset &&
                       o->maximumOffset != kSGUnlimitedOffset) {
                int64_t size = 0;
                if (SetFileSize(dh, o->maximumOffset) == kErrNone && GetFileSize(dh, &size) == kErrNone)
                    o->preextendedSize = std::max(o->preextendedSize, size);
            }
        }
        if (!err && !o->memoryBuffer) err = AllocateMemoryBuffer(o);
        if (err) {
            // Leaves dataHandler null, so a later call starts this output afresh. The result is
            // dropped in favour of the error that caused it.
            CloseDataHandler(o);
            return err;
        }
    }
    return kErrNone;
}

// Closes the whole chain so that ChangeOneOutput will open it again. Errors from closing are not
// reported, and the write blocks are left for StopOneChannelData or ReleaseOneDataChannel to free.
VYStatus PrepareToChangeOneOutput(SGOutput first) {
    for (SGOutput o = first; o; o = o->nextOutput) {
        CloseDataHandler(o);
        DisposeMemoryBuffer(o);
    }
    return kErrNone;
}

VYStatus AllocateOneChannelAsyncBuffers(SGGlobals*, SGChannel channel, SGOutput first) {
    if (ChannelInfo(channel, nullptr) & kSGChannelInfoNoWriteBuffers) return kErrNone;
    for (SGOutput o = first; o; o = o->nextOutput) {
        // A nonnull blockA means the output is already set up, perhaps for another channel that
        // shares it, and its blocks may be in use.
        if ((o->flags & (kSGOutputToMemory | kSGOutputDontMakeMovie)) || o->dataRate == 0 || o->blockA) continue;
        if (!o->dataHandler) continue;
        StatusOf(DataHPlaybackHints(o->dataHandler, 0, 0, 0, o->dataRate));
        Boolean reads = false, writes = false;
        // A handler that buffers writes itself gains nothing from the blocks, so DoWrite calls it
        // directly.
        if (StatusOf(DataHDoesBuffer(o->dataHandler, &reads, &writes)) == kErrNone && writes) continue;
        const int64_t base = std::max<int64_t>(o->dataRate / 8, 32768);
        const int64_t unit = o->blockSize < 8192 ? RoundUp(8192, o->blockSize) : o->blockSize;
        // An eighth of the data rate, but at least 32768, rounded up to whole units. At a rate of
        // 1000000 with 512-byte blocks, base is 125000, unit is 8192 and the buffer becomes 131072
        // bytes.
        const int64_t size = RoundUp(base, unit);
        if (size > 0x7FFFFFFF) continue;
        void* a = NewPtrClear(sizeof(SGWriteBlock));
        void* b = NewPtrClear(sizeof(SGWriteBlock));
        o->blockA = a ? new (a) SGWriteBlock{} : nullptr;
        o->blockB = b ? new (b) SGWriteBlock{} : nullptr;
        o->bufferSize = static_cast<int32_t>(size);
        if (!(o->flags & kSGOutputHeapOnly)) {
            for (auto [buffer, temp] : {std::pair{&o->bufferA, &o->tempHandleA}, std::pair{&o->bufferB, &o->tempHandleB}}) {
                VYStatus err = kErrNone;
                *temp = VYTempNewHandle(static_cast<Size>(size), &err);
                if (*temp) {
                    // The buffer keeps a plain pointer into the handle, so the handle must not
                    // move for as long as the block exists.
                    HLock(*temp);
                    *buffer = **temp;
                }
            }
        }
        if (!o->bufferA) o->bufferA = NewPtr(static_cast<Size>(size));
        if (!o->bufferB) o->bufferB = NewPtr(static_cast<Size>(size));
        // Either both blocks and both buffers exist or none do, because DoWrite tests blockA
        // alone. Running out of memory is no error here: the output falls back to synchronous
        // writes, and bufferSize returns to 0 so that it does not count in the free-space test.
        if (!o->blockA || !o->blockB || !o->bufferA || !o->bufferB) {
            FreeBlocks(o);
            o->bufferSize = 0;
            continue;
        }
        o->blockA->data = o->bufferA;
        o->blockB->data = o->bufferB;
    }
    return kErrNone;
}

// Finishes the data of every output even after an error and returns the first one. The data
// handlers stay open; CloseDataHandler completes the header later.
VYStatus StopOneChannelData(SGOutput first) {
    VYStatus first_err = kErrNone;
    for (SGOutput o = first; o; o = o->nextOutput) {
        VYStatus err = kErrNone;
        if (o->blockA) {
            if (SGWriteBlock* b = o->currentBlock; b && b->count > 0) err = FlushIOBlock(o, b, true);
            // Both blocks are waited for even when the flush failed, since either may still be in
            // flight. A failed write that no later DoWrite picked up is reported here.
            const int16_t a = Settle(o->blockA), bs = Settle(o->blockB);
            if (!err) err = a ? a : bs;
            if (!err && o->dataHandler) err = StatusOf(DataHFlushData(o->dataHandler));
        }
        if (o->dataHandler) {
            // Must follow the flush, which may have moved fileEnd.
            const VYStatus s = SetFileSize(o->dataHandler, o->fileEnd);
            if (!err) err = s;
            if (!err && o->memoryBuffer && o->memoryUsed > 0) {
                HLock(o->memoryBuffer);
                // Data gathered in memory goes to the file in one write, behind the header. The
                // handle is locked because the write uses a plain pointer into it.
                err = Write64Sync(o->dataHandler, *o->memoryBuffer, o->fileEnd, static_cast<int32_t>(o->memoryUsed));
                HUnlock(o->memoryBuffer);
                if (!err) o->fileEnd += o->memoryUsed;
            }
        }
        FreeBlocks(o);
        if (!first_err) first_err = err;
    }
    DisposeMemoryBuffer(first);
    return first_err;
}

// Tears down the chain and ignores errors. An output that is already closed skips the flush and
// the close.
void ReleaseOneDataChannel(SGOutput first) {
    for (SGOutput o = first; o; o = o->nextOutput) {
        if (o->dataHandler) {
            DataHFlushData(o->dataHandler);
            o->bufferSize = 0;
            CloseDataHandler(o);
        }
        FreeBlocks(o);
        DisposeMemoryBuffer(o);
    }
}

VYStatus SGAddExtendedMovieDataCall(SGGlobals* g, SGChannel channel, Ptr data, int32_t size, wide* offset,
                                    int32_t chRefCon, TimeValue time, int16_t writeType, SGOutput* whichOutput) {
    if (g->dataProc) {
        int32_t low = offset ? static_cast<int32_t>(offset->lo) : 0;
        // The data proc takes a 32-bit offset, so it gets a null pointer when the offset lies at 4
        // GiB or above. Otherwise it may change the low word, and the changed value is what the
        // write below uses.
        int32_t* lowPtr = offset && offset->hi == 0 ? &low : nullptr;
        const VYStatus err = g->dataProc(channel, data, size, lowPtr, chRefCon, time, writeType, g->dataProcRefCon);
        if (lowPtr) offset->lo = static_cast<uint32_t>(low);
        if (err) return err;
    }
    // Without an output to return, or with no movie wanted, the data proc was the only receiver
    // and the call succeeds.
    if (!whichOutput || (g->dataOutputFlags & kSGOutputDontMakeMovie)) return kErrNone;
    SGOutput out = *whichOutput;
    if (!out) {
        SGChannelEntry* e = FindEntry(g, channel);
        out = e ? e->output : nullptr;
    }
    if (out && (out->flags & kSGOutputDontMakeMovie)) return kErrNone;
    int64_t at = offset ? WideToInt64(*offset) : 0;
    // A fill has no default position; it needs the offset that the earlier reserve returned.
    if (writeType == kSGWriteFill && !offset) return kErrParam;
    if (VYStatus err = DoWrite(g, &out, data, size, &at, writeType, channel)) return err;
    *whichOutput = out;
    if (offset) *offset = Int64ToWide(at);
    // Reserved space holds no frame yet. The reference is added by the fill that supplies the
    // data, or by an append, and it records the caller's size without padding.
    if (writeType == kSGWriteReserve) return kErrNone;
    SGExtendedFrameInfo info{Int64ToWide(at), time, size, channel, chRefCon, out};
    return SGAddExtendedFrameReferenceCall(g, &info);
}

VYStatus SGAddMovieDataCall(SGGlobals* g, SGChannel channel, Ptr data, int32_t size, int32_t* offset,
                            int32_t chRefCon, TimeValue time, int16_t writeType) {
    SGChannelEntry* e = FindEntry(g, channel);
    SGOutput out = e ? e->output : nullptr;
    // The conversion to uint32_t keeps offsets between 2 GiB and 4 GiB from turning into negative
    // 64-bit values.
    wide at = Int64ToWide(offset ? static_cast<uint32_t>(*offset) : 0);
    const VYStatus err = SGAddExtendedMovieDataCall(g, channel, data, size, offset ? &at : nullptr, chRefCon, time,
                                                    writeType, &out);
    if (!err && offset) *offset = static_cast<int32_t>(at.lo);
    return err;
}

VYStatus SGWriteExtendedMovieDataCall(SGGlobals* g, SGChannel channel, Ptr data, int32_t size, wide* offset,
                                      SGOutput* output) {
    SGOutput out = output ? *output : nullptr;
    int64_t at = 0;
    const VYStatus err = DoWrite(g, &out, data, size, &at, kSGWriteAppend, channel);
    // On failure the caller's offset and output stay as they were, even if DoWrite had moved down
    // the chain.
    if (!err) {
        if (offset) *offset = Int64ToWide(at);
        if (output) *output = out;
    }
    return err;
}

VYStatus SGWriteMovieDataCall(SGGlobals* g, SGChannel channel, Ptr data, int32_t size, int32_t* offset) {
    SGOutput out = nullptr;
    int64_t at = 0;
    const VYStatus err = DoWrite(g, &out, data, size, &at, kSGWriteAppend, channel);
    if (!err && offset) *offset = static_cast<int32_t>(at);
    return err;
}

VYStatus SGSetDataProcCall(SGGlobals* g, SGDataProcPtr proc, RefConType refCon) {
    g->dataProc = proc;
    // The refCon is cleared along with the procedure, so no stale value stays behind.
    g->dataProcRefCon = proc ? refCon : 0;
    return kErrNone;
}

VYStatus SGAddExtendedFrameReferenceCall(SGGlobals* g, SGExtendedFrameInfo* info) {
    if (!info || !info->frameOutput) return kErrParam;
    if (info->frameOutput->flags & kSGOutputDontMakeMovie) return kErrNone;
    if (g->freeFrameReferenceSlots <= 0) {
        // A channel may add more between idles than the room idle keeps: the array grows here too.
        const int32_t slots = std::max(g->frameReferenceCount * 2, 256);
        if (!g->frameReferences) {
            g->frameReferences = NewHandleClear(static_cast<Size>(sizeof(SGExtendedFrameInfo)) * slots);
            if (!g->frameReferences) return MemErrorOr(kErrMemFull);
        } else {
            SetHandleSize(g->frameReferences, static_cast<Size>(sizeof(SGExtendedFrameInfo)) * slots);
            if (MemError()) return MemErrorOr(kErrMemFull);
        }
        g->freeFrameReferenceSlots = slots - g->frameReferenceCount;
    }
    // The handle is dereferenced only after it may have been resized, because resizing can move
    // its block.
    reinterpret_cast<SGExtendedFrameInfo*>(*g->frameReferences)[g->frameReferenceCount] = *info;
    ++g->frameReferenceCount;
    --g->freeFrameReferenceSlots;
    SGOutput o = info->frameOutput;
    // Each reference lowers the free space by a fixed cost, so the disk-full test in DoWrite ends
    // the recording earlier as frames add up. It stops at zero and never goes negative.
    o->freeSpace = o->freeSpace > kSGFrameReferenceCost ? o->freeSpace - kSGFrameReferenceCost : 0;
    return kErrNone;
}

VYStatus SGAddFrameReferenceCall(SGGlobals* g, SGFrameInfo* info) {
    if (!info) return kErrParam;
    SGChannelEntry* e = FindEntry(g, info->frameChannel);
    // For a channel without an entry the output is null, and the extended call then returns
    // kErrParam.
    SGExtendedFrameInfo x{Int64ToWide(static_cast<uint32_t>(info->frameOffset)), info->frameTime, info->frameSize,
                          info->frameChannel, info->frameRefCon, e ? e->output : nullptr};
    return SGAddExtendedFrameReferenceCall(g, &x);
}

VYStatus SGGetNextExtendedFrameReferenceCall(SGGlobals* g, SGExtendedFrameInfo* info, TimeValue* duration,
                                             int32_t* index) {
    if (!info || !duration || !index) return kErrParam;
    // The caller starts with an index of -1 and passes back the index it got. Any other negative
    // value is refused.
    if (*index >= g->frameReferenceCount || *index < -1 || !g->frameReferences) return kErrParam;
    const SGExtendedFrameInfo* refs = reinterpret_cast<const SGExtendedFrameInfo*>(*g->frameReferences);
    int32_t i = *index + 1;
    while (i < g->frameReferenceCount && refs[i].frameChannel != info->frameChannel) ++i;
    // Also the normal end of the list: no later reference belongs to this channel, and the
    // caller's values are untouched.
    if (i >= g->frameReferenceCount) return kErrParam;
    *info = refs[i];
    *index = i;
    *duration = -1;
    // The duration runs to the same channel's next reference, skipping those of other channels.
    // With times 0 and 40 for one channel and another's reference between them, the first gets 40.
    // The last one keeps -1, and times that run backwards give 0.
    for (int32_t j = i + 1; j < g->frameReferenceCount; ++j) {
        if (refs[j].frameChannel == info->frameChannel) {
            *duration = std::max<TimeValue>(refs[j].frameTime - refs[i].frameTime, 0);
            break;
        }
    }
    return kErrNone;
}

VYStatus SGGetNextFrameReferenceCall(SGGlobals* g, SGFrameInfo* info, TimeValue* duration, int32_t* index) {
    if (!info) return kErrParam;
    SGExtendedFrameInfo x{};
    // The channel is the search key; the other fields are filled in by the extended call, which
    // also checks duration and index for null.
    x.frameChannel = info->frameChannel;
    const VYStatus err = SGGetNextExtendedFrameReferenceCall(g, &x, duration, index);
    if (!err) *info = SGFrameInfo{static_cast<int32_t>(x.frameOffset.lo), x.frameTime, x.frameSize, x.frameChannel,
                                  x.frameRefCon};
    return err;
}

VYStatus SGAddOutputDataRefToMediaCall(SGGlobals* g, SGOutput output, Media media, Handle description) {
    if (!output || !media || !description) return kErrParam;
    Handle ref = nullptr;
    OSType type = 0;
    VYStatus err = SGGetOutputDataReferenceCall(g, output, &ref, &type);
    SInt16 index = 0;
    if (!err) err = AddMediaDataRef(media, &index, ref, type);
    // The description's fields are big-endian, with the data reference index in bytes 14 and 15
    // and reserved bytes before it. A shorter handle has no room for them and is left alone,
    // though the reference has been added to the media.
    if (!err && GetHandleSize(description) >= 16) {
        UInt8* d = reinterpret_cast<UInt8*>(*description);
        StoreBE32(d + 8, 0);
        StoreBE16(d + 12, 0);
        StoreBE16(d + 14, static_cast<UInt16>(index));
    }
    // The handle returned for the data reference belongs to this function, so it is released
    // whether or not the media took it.
    DisposeHandle(ref);
    return err;
}
