/*
 * Checks that handles and pointer blocks keep their contents, sizes, lock states and live counts
 * through the memory manager's calls, and that bad sizes, stale addresses and changes to borrowed
 * bytes are refused. Many outcomes are reported through MemError, which later calls overwrite, so
 * it is read straight after the call it belongs to. Live counts and the refused-block hook outlast
 * a single test, so counts are compared with a starting value and the hook is reset after use.
 * VISTREL_CHECKED_HANDLES selects how misuse is tested: without it calls return kErrMemWZ, with it
 * the process stops.
 */
#include "host/memory/memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "host/core/status.h"

namespace {

TEST(Handles, ResizeKeepsContents) {
    Handle h = NewHandle(4);
    ASSERT_NE(h, nullptr);
    std::memcpy(*h, "abcd", 4);
    // Growing from 4 to 100000 bytes may move the block, so the checks go through *h again instead
    // of using an address taken earlier.
    SetHandleSize(h, 100000);
    ASSERT_EQ(MemError(), kErrNone);
    EXPECT_EQ(GetHandleSize(h), 100000);
    EXPECT_EQ(std::memcmp(*h, "abcd", 4), 0);
    SetHandleSize(h, 2);
    EXPECT_EQ(GetHandleSize(h), 2);
    EXPECT_EQ(std::memcmp(*h, "ab", 2), 0);
    DisposeHandle(h);
}

TEST(Handles, ClearIsZeroAndEmptyKeepsMasterPointer) {
    Handle h = NewHandleClear(64);
    ASSERT_NE(h, nullptr);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ((*h)[i], 0);
    // Gives up the block but not the handle: h stays valid with a null master pointer until
    // ReallocateHandle below gives it a new block.
    EmptyHandle(h);
    EXPECT_EQ(MemError(), kErrNone);
    EXPECT_EQ(*h, nullptr);
    EXPECT_EQ(GetHandleSize(h), 0);
    // The size call itself sets this error, so an emptied handle answers 0 together with
    // kErrNilHandle.
    EXPECT_EQ(MemError(), kErrNilHandle);
    ReallocateHandle(h, 16);
    EXPECT_EQ(MemError(), kErrNone);
    EXPECT_NE(*h, nullptr);
    EXPECT_EQ(GetHandleSize(h), 16);
    DisposeHandle(h);
}

TEST(Handles, LockStateRoundTripAndLockedBlockNeverMoves) {
    Handle h = NewHandle(8);
    EXPECT_EQ(HGetState(h), 0);
    HLock(h);
    HPurge(h);
    const SInt8 state = HGetState(h);
    EXPECT_EQ(state & kHandleLockedBit, kHandleLockedBit);
    EXPECT_EQ(state & kHandlePurgeableBit, kHandlePurgeableBit);
    char* before = *h;
    // Growing 8 bytes to 1 MiB would need a move, which the lock forbids. The call fails with
    // kErrMemFull and leaves the address and size as they were.
    SetHandleSize(h, 1 << 20);
    EXPECT_EQ(MemError(), kErrMemFull);
    EXPECT_EQ(*h, before);
    EXPECT_EQ(GetHandleSize(h), 8);
    // Setting the state to 0 clears the lock and purge bits together, and setting the saved byte
    // brings both back, so a caller can save and restore without knowing which were set.
    HSetState(h, 0);
    EXPECT_EQ(HGetState(h), 0);
    HSetState(h, state);
    EXPECT_EQ(HGetState(h), state);
    HUnlock(h);
    // The same request as before now succeeds, which shows that the lock was what stopped it.
    SetHandleSize(h, 1 << 20);
    EXPECT_EQ(MemError(), kErrNone);
    DisposeHandle(h);
}

TEST(Handles, CountedLockNeedsAsManyUnlocks) {
    Handle h = NewHandle(8);
    VYHLock(h);
    VYHLock(h);
    // Two locks less one unlock leave one outstanding, so the locked bit must still be set; the
    // second unlock clears it.
    VYHUnlock(h);
    EXPECT_NE(HGetState(h) & kHandleLockedBit, 0);
    VYHUnlock(h);
    EXPECT_EQ(HGetState(h) & kHandleLockedBit, 0);
    DisposeHandle(h);
}

TEST(Handles, CopiesAndAppends) {
    Handle a = nullptr;
    ASSERT_EQ(PtrToHand("hello", &a, 5), kErrNone);
    Handle b = nullptr;
    ASSERT_EQ(VYrHandToHand(a, &b), kErrNone);
    EXPECT_TRUE(EqualHandles(a, b));
    ASSERT_EQ(PtrAndHand(" world", b, 6), kErrNone);
    EXPECT_FALSE(EqualHandles(a, b));
    // Source and destination are the same block, and growing it from 11 to 22 bytes may move it.
    // The source address must therefore be taken after the growth, or the copy would read the old
    // place.
    ASSERT_EQ(HandAndHand(b, b), kErrNone);  // appending a handle to itself
    ASSERT_EQ(GetHandleSize(b), 22);
    EXPECT_EQ(std::memcmp(*b, "hello worldhello world", 22), 0);
    // c starts as a second name for a. HandToHand puts a new handle in c and leaves a alone, so
    // all three handles need disposing below.
    Handle c = a;
    ASSERT_EQ(HandToHand(&c), kErrNone);
    EXPECT_NE(c, a);
    EXPECT_TRUE(EqualHandles(a, c));
    DisposeHandle(a);
    DisposeHandle(b);
    DisposeHandle(c);
}

TEST(Handles, FailedAllocationSetsMemError) {
    EXPECT_EQ(NewHandle(-1), nullptr);
    EXPECT_EQ(MemError(), kErrParam);
    // 2^50 is a positive size, so it passes as a parameter and fails for lack of memory:
    // kErrMemFull, not the kErrParam of -1.
    EXPECT_EQ(NewHandle(static_cast<Size>(1) << 50), nullptr);
    EXPECT_EQ(MemError(), kErrMemFull);
    Handle h = NewHandle(1);
    // A successful call clears the error left by the failed one.
    EXPECT_EQ(MemError(), kErrNone);
    DisposeHandle(h);
    DisposeHandle(nullptr);
    EXPECT_EQ(MemError(), kErrNone);
}

// The refused-block hook: the nth new block alone, or it and every later one, counted on the
// calling thread only; empty handles take no block and are not counted; reset turns it off.
TEST(Handles, TheNthNewBlockIsRefused) {
    struct Case {
        long nth;
        bool andAfter;
        const char* given;  // of five blocks asked: pointer, handle, temporary handle, pointer, handle
    };
    // With nth 3 and andAfter false, the pointer and the handle are given, the temporary handle is
    // refused and the last two succeed: "++-++". With andAfter true the last two fail as well. Six
    // lies beyond the five requests and 0 leaves the hook off, so both give five blocks.
    for (const Case& c : {Case{1, false, "-++++"}, Case{3, false, "++-++"}, Case{3, true, "++---"},
                          Case{5, false, "++++-"}, Case{6, true, "+++++"}, Case{0, true, "+++++"}}) {
        SCOPED_TRACE(std::to_string(c.nth) + (c.andAfter ? " and after" : ""));
        VYSetMemoryTestFailBlock(c.nth, c.andAfter);
        // Made while the hook is set: were it counted, the case with nth 1 would refuse this
        // handle instead of p1.
        Handle empty = NewEmptyHandle();  // no block
        EXPECT_NE(empty, nullptr);
        std::thread([] {
            Ptr q = NewPtr(8);  // another thread's block moves nothing
            EXPECT_NE(q, nullptr);
            DisposePtr(q);
        }).join();
        Ptr p1 = NewPtr(16);
        Handle h1 = NewHandle(16);
        VYStatus err = kErrNone;
        Handle t = VYTempNewHandle(16, &err);
        Ptr p2 = NewPtrClear(16);
        Handle h2 = NewHandleClear(16);
        const std::string given = {p1 ? '+' : '-', h1 ? '+' : '-', t ? '+' : '-', p2 ? '+' : '-', h2 ? '+' : '-'};
        EXPECT_EQ(given, c.given);
        // Refused requests count too, so nth 3 with andAfter still reports 5. With nth 0 nothing
        // is counted.
        EXPECT_EQ(VYMemoryTestBlocksAsked(), c.nth > 0 ? 5 : 0);
        EXPECT_EQ(err, t ? kErrNone : kErrMemFull);
        // Must come before the next allocation, which the cases that refuse every later block
        // would otherwise refuse as well.
        VYResetMemoryTestHooks();
        Ptr after = NewPtr(16);
        EXPECT_NE(after, nullptr);
        // Refused entries are null here, so both loops rely on the dispose calls accepting null.
        for (Ptr p : {p1, p2, after}) DisposePtr(p);
        for (Handle h : {h1, t, h2, empty}) DisposeHandle(h);
    }
}

TEST(Pointers, SizeAndClear) {
    Ptr p = NewPtrClear(33);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(GetPtrSize(p), 33);
    for (int i = 0; i < 33; ++i)
        ASSERT_EQ(p[i], 0);
    // A pointer block has no master pointer through which a move could be followed. Growing from
    // 33 to 100 fails with kErrMemFull, while shrinking to 10 succeeds.
    SetPtrSize(p, 100);
    EXPECT_EQ(MemError(), kErrMemFull);
    SetPtrSize(p, 10);
    EXPECT_EQ(GetPtrSize(p), 10);
    DisposePtr(p);
    // Starts at a value other than the expected one, so the check proves that the call wrote it.
    VYStatus err = 1;
    // Four times SIZE_MAX / 2 does not fit in size_t, so the multiplication has to be checked
    // before allocating.
    void* m = VYCallocWithError(SIZE_MAX / 2, 4, &err);
    EXPECT_EQ(m, nullptr);
    EXPECT_EQ(err, kErrMemFull);
}

// Makes a Handle from any address. The offset is added while the pointer is still a char pointer,
// so it counts bytes; added to a Handle it would count whole pointers.
Handle AsHandle(const void* p, ptrdiff_t offset = 0) {
    return reinterpret_cast<Handle>(const_cast<char*>(static_cast<const char*>(p)) + offset);
}
Ptr AsPtr(const void* p, ptrdiff_t offset = 0) {
    return const_cast<char*>(static_cast<const char*>(p)) + offset;
}

// Addresses that are not live blocks, none of which may be read to find that out.
TEST(Validity, OnlyLiveBlocksPass) {
    Handle live = NewHandle(8);
    // Made while live still exists, so the two differ, and no handle is made after its disposal
    // that could take over its record. goneBlock below is treated the same way.
    Handle gone = NewHandle(8);
    DisposeHandle(gone);
    Ptr block = NewPtr(16);
    Ptr goneBlock = NewPtr(16);
    DisposePtr(goneBlock);
    char* local = nullptr;
    void* heap = std::malloc(64);
    const struct {
        const char* what;
        const void* address;
        bool handle;  // a live handle
        bool ptr;     // a live pointer block
    } cases[] = {
        {"live handle", live, true, false},
        {"disposed handle", gone, false, false},
        {"one byte into a live handle", AsHandle(live, 1), false, false},
        {"inside a live handle's record", AsHandle(live, 8), false, false},
        {"just before a live handle", AsHandle(live, -8), false, false},
        {"live pointer block", block, false, true},
        {"disposed pointer block", goneBlock, false, false},
        {"one byte into a pointer block", AsPtr(block, 1), false, false},
        {"a pointer block's header", AsPtr(block, -16), false, false},
        {"stack master pointer", &local, false, false},
        {"C-library block", heap, false, false},
        {"low address", reinterpret_cast<void*>(0x1000), false, false},
        {"highest address", reinterpret_cast<void*>(UINTPTR_MAX), false, false},
        {"null", nullptr, false, false},
    };
    // Each address goes to both checks, so a live handle must also fail as a pointer block and a
    // live pointer block as a handle.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(IsValidHandle(AsHandle(c.address)), c.handle);
        EXPECT_EQ(IsValidPtr(AsPtr(c.address)), c.ptr);
    }
    DisposeHandle(live);
    DisposePtr(block);
    std::free(heap);
}

// Only later disposals let a handle's record be used again: however many handles are made
// after it, a disposed handle is never taken for one of them and stays refused.
TEST(Validity, ADisposedHandleIsNotTakenForTheNextOnesMade) {
    Handle gone = NewHandle(8);
    DisposeHandle(gone);
    std::vector<Handle> made;
    for (int i = 0; i < 5000; ++i) {
        made.push_back(NewHandle(8));
        ASSERT_NE(made.back(), gone) << i;
    }
    EXPECT_FALSE(IsValidHandle(gone));
    for (Handle h : made)
        DisposeHandle(h);
}

TEST(Validity, LiveCountsFollowEveryKindOfBlock) {
    // The expected counts are differences from these values, so blocks that already exist do not
    // matter.
    const size_t handles = LiveHandleCount(), ptrs = LivePtrCount();
    Handle a = NewHandle(4), b = NewEmptyHandle(), c = NewHandleClear(4);
    Ptr p = NewPtr(4), q = NewPtrClear(4);
    // The empty handle counts as a handle although it holds no block.
    EXPECT_EQ(LiveHandleCount(), handles + 3);
    EXPECT_EQ(LivePtrCount(), ptrs + 2);
    EXPECT_EQ(NewHandle(-1), nullptr);  // a failed allocation counts nothing
    EXPECT_EQ(NewPtr(-1), nullptr);
    EXPECT_EQ(LiveHandleCount(), handles + 3);
    EXPECT_EQ(LivePtrCount(), ptrs + 2);
    DisposeHandle(a);
    DisposeHandle(b);
    DisposeHandle(c);
    DisposePtr(p);
    DisposePtr(q);
    EXPECT_EQ(LiveHandleCount(), handles);
    EXPECT_EQ(LivePtrCount(), ptrs);
}

#if !defined(VISTREL_CHECKED_HANDLES)
// Outside the checked build a bad handle or pointer is refused with kErrMemWZ and nothing is
// written through it: the stack pointer and the C-library bytes stay as they were.
TEST(Validity, CallsRefuseBadBlocksWithoutTouchingThem) {
    Handle gone = NewHandle(8);
    DisposeHandle(gone);
    Ptr goneBlock = NewPtr(16);
    DisposePtr(goneBlock);
    char* local = nullptr;
    unsigned char heap[64];
    std::memset(heap, 0xA5, sizeof heap);
    // A disposed handle, the address of a stack variable and an address inside a byte array: one
    // was once real, the others never came from the manager.
    const Handle badHandles[] = {gone, &local, AsHandle(heap, 16)};
    const std::function<void(Handle)> handleCalls[] = {
        [](Handle h) { (void)GetHandleSize(h); },
        [](Handle h) { SetHandleSize(h, 10); },
        [](Handle h) { EmptyHandle(h); },
        [](Handle h) { ReallocateHandle(h, 4); },
        [](Handle h) { HLock(h); },
        [](Handle h) { HSetState(h, kHandlePurgeableBit); },
        [](Handle h) { (void)PtrAndHand("x", h, 1); },
        [](Handle h) { (void)PtrToXHand("x", h, 1); },
        [](Handle h) { DisposeHandle(h); },
    };
    for (Handle h : badHandles) {
        for (size_t i = 0; i < std::size(handleCalls); ++i) {
            SCOPED_TRACE(i);
            // Cleared before each call, so an error left by the previous one cannot pass for this
            // call's refusal.
            SetMemError(kErrNone);
            handleCalls[i](h);
            EXPECT_EQ(MemError(), kErrMemWZ);
        }
    }
    // Both addresses leave at least 16 bytes of the array in front of them, so a write to a header
    // just before the supposed block would change a 0xA5 byte and be seen below.
    const Ptr badPtrs[] = {AsPtr(heap, 16), AsPtr(heap, 32)};
    for (Ptr p : badPtrs) {
        SetMemError(kErrNone);
        DisposePtr(p);
        EXPECT_EQ(MemError(), kErrMemWZ);
    }
    EXPECT_EQ(local, nullptr);
    for (unsigned char byte : heap)
        ASSERT_EQ(byte, 0xA5);
    EXPECT_FALSE(IsValidPtr(goneBlock));
}
#endif

#if defined(VISTREL_CHECKED_HANDLES)
TEST(HandlesDeathTest, DisposedHandleIsCaught) {
    // EXPECT_DEATH runs its statement in a child process, so the disposals and the stop do not
    // affect the test process itself.
    EXPECT_DEATH(
        {
            Handle h = NewHandle(4);
            DisposeHandle(h);
            (void)GetHandleSize(h);
        },
        "disposed or foreign handle");
    EXPECT_DEATH(
        {
            static char* fake = nullptr;
            (void)GetHandleSize(&fake);
        },
        "disposed or foreign handle");
}

// The checked build stops on every kind of stale use, including a block disposed twice
// and a disposed handle's master pointer read directly.
TEST(HandlesDeathTest, StaleUsesAreCaught) {
    const struct {
        const char* what;
        std::function<void()> use;
        const char* message;
    } cases[] = {
        {"handle disposed twice",
         [] {
             Handle h = NewHandle(4);
             DisposeHandle(h);
             DisposeHandle(h);
         },
         "DisposeHandle called with a disposed or foreign handle"},
        {"disposed handle's master pointer",
         [] {
             Handle h = NewHandle(4);
             DisposeHandle(h);
             // Printing the value forces the read through the disposed handle. The expected text
             // is AddressSanitizer's own, so this case depends on the checked build running under
             // it.
             std::fprintf(stderr, "%p\n", static_cast<void*>(*h));
         },
         "use-after-poison"},
        {"pointer disposed twice",
         [] {
             Ptr p = NewPtr(4);
             DisposePtr(p);
             DisposePtr(p);
         },
         "DisposePtr called with a disposed or foreign pointer"},
        {"size of a disposed pointer",
         [] {
             Ptr p = NewPtr(4);
             DisposePtr(p);
             (void)GetPtrSize(p);
         },
         "GetPtrSize called with a disposed or foreign pointer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_DEATH(c.use(), c.message);
    }
}
#endif

// A borrowed handle reads the caller's bytes in place; nothing moves, resizes, empties or frees them.
TEST(MemoryBorrowed, TheCallersBytesStayTheirs) {
    // Owns the bytes and must outlive h, which only points at them.
    std::vector<char> bytes = {'a', 'b', 'c', 'd'};
    Handle h = VYNewBorrowedHandle(bytes.data(), 4);
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(VYIsBorrowedHandle(h));
    EXPECT_EQ(*h, bytes.data());
    EXPECT_EQ(GetHandleSize(h), 4);
    struct Change {
        const char* what;
        std::function<VYStatus()> run;
    };
    // Shrinking and replacing with the same four bytes of length are refused like growing, so the
    // refusal does not depend on whether the new contents would fit. Calls that return no status
    // report through MemError instead.
    const std::vector<Change> changes = {
        {"grow", [&] { return VYSetHandleSize(h, 8); }},
        {"shrink", [&] { return VYSetHandleSize(h, 2); }},
        {"replace", [&] { return PtrToXHand("wxyz", h, 4); }},
        {"append", [&] { return PtrAndHand("!", h, 1); }},
        {"empty", [&] { EmptyHandle(h); return MemError(); }},
        {"reallocate", [&] { ReallocateHandle(h, 4); return MemError(); }},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.run(), kErrMemLocked);
        EXPECT_EQ(*h, bytes.data());
        EXPECT_EQ(GetHandleSize(h), 4);
    }
    // Neither call lifts the protection: a borrowed handle is still refused with kErrMemLocked
    // after being unlocked and marked purgeable.
    HPurge(h);
    HUnlock(h);
    EXPECT_EQ(VYSetHandleSize(h, 1), kErrMemLocked);
    EXPECT_EQ(std::string(bytes.data(), 4), "abcd");
    Handle own = NewHandle(1);
    EXPECT_FALSE(VYIsBorrowedHandle(own));
    DisposeHandle(own);
    DisposeHandle(h);  // the vector frees its bytes itself (a second free would show under ASan)
    EXPECT_EQ(MemError(), kErrNone);
    // A null address or a negative size yields no handle at all, so there is nothing to dispose.
    EXPECT_EQ(VYNewBorrowedHandle(nullptr, 4), nullptr);
    EXPECT_EQ(VYNewBorrowedHandle(bytes.data(), -1), nullptr);
}

}  // namespace
