#include "host/memory/memory.h"

#include <gtest/gtest.h>

#include <cstring>

#include "host/core/status.h"

namespace {

TEST(Handles, ResizeKeepsContents) {
    Handle h = NewHandle(4);
    ASSERT_NE(h, nullptr);
    std::memcpy(*h, "abcd", 4);
    SetHandleSize(h, 100000);
    ASSERT_EQ(MemError(), noErr);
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
    EmptyHandle(h);
    EXPECT_EQ(MemError(), noErr);
    EXPECT_EQ(*h, nullptr);
    EXPECT_EQ(GetHandleSize(h), 0);
    EXPECT_EQ(MemError(), kErrNilHandle);
    ReallocateHandle(h, 16);
    EXPECT_EQ(MemError(), noErr);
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
    SetHandleSize(h, 1 << 20);
    EXPECT_EQ(MemError(), kErrMemFull);
    EXPECT_EQ(*h, before);
    EXPECT_EQ(GetHandleSize(h), 8);
    HSetState(h, 0);
    EXPECT_EQ(HGetState(h), 0);
    HSetState(h, state);
    EXPECT_EQ(HGetState(h), state);
    HUnlock(h);
    SetHandleSize(h, 1 << 20);
    EXPECT_EQ(MemError(), noErr);
    DisposeHandle(h);
}

TEST(Handles, CountedLockNeedsAsManyUnlocks) {
    Handle h = NewHandle(8);
    VYHLock(h);
    VYHLock(h);
    VYHUnlock(h);
    EXPECT_NE(HGetState(h) & kHandleLockedBit, 0);
    VYHUnlock(h);
    EXPECT_EQ(HGetState(h) & kHandleLockedBit, 0);
    DisposeHandle(h);
}

TEST(Handles, CopiesAndAppends) {
    Handle a = nullptr;
    ASSERT_EQ(PtrToHand("hello", &a, 5), noErr);
    Handle b = nullptr;
    ASSERT_EQ(VYrHandToHand(a, &b), noErr);
    EXPECT_TRUE(EqualHandles(a, b));
    ASSERT_EQ(PtrAndHand(" world", b, 6), noErr);
    EXPECT_FALSE(EqualHandles(a, b));
    ASSERT_EQ(HandAndHand(b, b), noErr);  // appending a handle to itself
    ASSERT_EQ(GetHandleSize(b), 22);
    EXPECT_EQ(std::memcmp(*b, "hello worldhello world", 22), 0);
    Handle c = a;
    ASSERT_EQ(HandToHand(&c), noErr);
    EXPECT_NE(c, a);
    EXPECT_TRUE(EqualHandles(a, c));
    DisposeHandle(a);
    DisposeHandle(b);
    DisposeHandle(c);
}

TEST(Handles, FailedAllocationSetsMemError) {
    EXPECT_EQ(NewHandle(-1), nullptr);
    EXPECT_EQ(MemError(), kErrParam);
    EXPECT_EQ(NewHandle(static_cast<Size>(1) << 50), nullptr);
    EXPECT_EQ(MemError(), kErrMemFull);
    Handle h = NewHandle(1);
    EXPECT_EQ(MemError(), noErr);
    DisposeHandle(h);
    DisposeHandle(nullptr);
    EXPECT_EQ(MemError(), noErr);
}

TEST(Pointers, SizeAndClear) {
    Ptr p = NewPtrClear(33);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(GetPtrSize(p), 33);
    for (int i = 0; i < 33; ++i)
        ASSERT_EQ(p[i], 0);
    SetPtrSize(p, 100);
    EXPECT_EQ(MemError(), kErrMemFull);
    SetPtrSize(p, 10);
    EXPECT_EQ(GetPtrSize(p), 10);
    DisposePtr(p);
    OSErr err = 1;
    void* m = VYCallocWithError(SIZE_MAX / 2, 4, &err);
    EXPECT_EQ(m, nullptr);
    EXPECT_EQ(err, kErrMemFull);
}

#if defined(VISTREL_CHECKED_HANDLES)
TEST(HandlesDeathTest, DisposedHandleIsCaught) {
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
#endif

}  // namespace
