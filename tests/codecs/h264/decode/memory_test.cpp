// The H.264 library's allocators, processor queries and cache-line parameters, with the
// host's hardware values set by the tests.
#include "codecs/h264/decode/memory.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/settings/settings.h"

namespace {

using namespace h264;

// Feeds chosen hardware values to the processor queries, and checks the cache-line parameters and
// the allocators by address, content and release. Host settings are shared by the process, so this
// fixture resets them before and after each of its tests. The cache-line globals keep the first
// values they are given. Tests that need a certain line length therefore run in a child process,
// while the allocation test sets the parameters up and works with whatever length it finds.
class H264Processor : public ::testing::Test {
  protected:
    void SetUp() override { VYResetHostSettings(); }
    void TearDown() override { VYResetHostSettings(); }
};

TEST_F(H264Processor, QueriesAndTheirFallBacks) {
    const struct {
        const char* what;
        std::vector<std::pair<const char*, SInt64>> set;  // a value below 0: make it unknown
        // The type is 1 without a known vector unit, 2 with one, and 9 when the subtype is 100 as
        // well. The 970 query looks at the subtype alone, so it answers 1 even in the row with no
        // vector unit. A missing or zero processor count becomes 1. The clock is divided by a
        // million and truncated: 2^40 hertz gives 1099511.
        UInt32 cpus, type, mhz, is970;
    } kCases[] = {
        {"eight processors with a vector unit",
         {{"hw.activecpu", 8}, {"hw.vectorunit", 1}, {"hw.cpusubtype", 6}},
         8,
         2,
         0,
         0},
        {"the 970 subtype", {{"hw.vectorunit", 1}, {"hw.cpusubtype", 100}}, 1, 9, 0, 1},
        {"the subtype unknown", {{"hw.vectorunit", 1}, {"hw.cpusubtype", -1}}, 1, 2, 0, 0},
        {"no vector unit", {{"hw.vectorunit", 0}, {"hw.cpusubtype", 100}}, 1, 1, 0, 1},
        {"the vector unit unknown", {{"hw.vectorunit", -1}}, 1, 1, 0, 0},
        {"no processor count", {{"hw.activecpu", -1}}, 1, 1, 0, 0},
        {"a count of 0", {{"hw.activecpu", 0}}, 1, 1, 0, 0},
        {"2.5 GHz", {{"hw.cpufrequency_max", 2500000000LL}}, 1, 1, 2500, 0},
        {"a clock above 32 bits of hertz", {{"hw.cpufrequency_max", 1LL << 40}}, 1, 1, 1099511, 0},
    };
    for (const auto& c : kCases) {
        // The reset drops the values of the row before. It has to precede the undefining below,
        // which it would otherwise cancel.
        VYResetHostSettings();
        // Everything unknown, then what the case sets.
        for (const char* name : {"hw.activecpu", "hw.vectorunit", "hw.cpusubtype", "hw.cpufrequency_max"})
            VYUndefineHardwareValue(name);
        for (const auto& [name, value] : c.set) {
            if (value < 0) {
                VYUndefineHardwareValue(name);
            } else {
                VYSetHardwareValue(name, value);
            }
        }
        EXPECT_EQ(GetNumberOfCPU(), c.cpus) << c.what;
        EXPECT_EQ(GetCPUType(), c.type) << c.what;
        EXPECT_EQ(ProcessorSpeedMHz(), c.mhz) << c.what;
        EXPECT_EQ(cpuTypeIs970(), c.is970) << c.what;
        // Holds in every row, whatever the hardware values say.
        EXPECT_EQ(IsSSE2Available(), 1u);
    }
}

TEST_F(H264Processor, ThisMachine) {
    // No hardware value is set in this test, so the query has to agree with the system's count of
    // processors online.
    EXPECT_EQ(GetNumberOfCPU(), static_cast<UInt32>(sysconf(_SC_NPROCESSORS_ONLN)));
    SInt32 ppcf = 0;
    ASSERT_EQ(Gestalt(FourCC("ppcf"), &ppcf), kErrNone);
    EXPECT_EQ(GetCPUType(), (ppcf & 0x10) ? 2u : 1u);
    // With this key set the type falls back to 1 even on a machine whose vector unit was reported
    // just above.
    VYSetDebugKey(kVYPlainKernelsSection, kVYPlainKernelsKey, "1");
    EXPECT_EQ(GetCPUType(), 1u);
}

TEST(H264CacheLines, ParametersOfEachLength) {
    // Only 32, 64 and 128 are taken as line lengths; other answers give the set for 64. The mask
    // is the length minus 1 and the shift its base-2 logarithm, so 128 gives 127 and 7. Lines of
    // 64 bytes share the 32-byte helpers.
    const struct {
        UInt64 queried;
        UInt32 length, mask, shift;
        CacheBlockProc dcba, dcbz;
    } kCases[] = {
        {32, 32, 31, 5, S_jvtDCBA_32, S_jvtDCBZ_32},
        {64, 64, 63, 6, S_jvtDCBA_32, S_jvtDCBZ_32},
        {128, 128, 127, 7, S_jvtDCBA_128, S_jvtDCBZ_128},
        {0, 64, 63, 6, S_jvtDCBA_32, S_jvtDCBZ_32},
        {256, 64, 63, 6, S_jvtDCBA_32, S_jvtDCBZ_32},
        {48, 64, 63, 6, S_jvtDCBA_32, S_jvtDCBZ_32},
        {(1ULL << 32) | 64, 64, 63, 6, S_jvtDCBA_32, S_jvtDCBZ_32},
    };
    for (const auto& c : kCases) {
        const CachelineParameters p = CachelineParametersFor(c.queried);
        EXPECT_EQ(p.length, c.length) << c.queried;
        EXPECT_EQ(p.mask, c.mask) << c.queried;
        EXPECT_EQ(p.shift, c.shift) << c.queried;
        EXPECT_EQ(p.dcba, c.dcba) << c.queried;
        EXPECT_EQ(p.dcbz, c.dcbz) << c.queried;
    }
}

TEST(H264CacheLines, BlockHelpersZeroExactlyTheirBlocks) {
    // The count is in blocks of 32 bytes for the 128-byte helper too. 1, 3, 7 and 9 are not
    // multiples of four such blocks, so rounding up to 128 bytes would show. The largest count
    // clears 288 of the 384 bytes and leaves a tail to check for overruns.
    for (UInt32 blocks : {0u, 1u, 3u, 4u, 7u, 9u}) {
        for (CacheBlockProc zero : {S_jvtDCBZ_32, S_jvtDCBA_32, S_jvtDCBZ_128}) {
            alignas(32) uint8_t buffer[12 * 32];
            std::memset(buffer, 0xAB, sizeof buffer);
            zero(buffer, blocks);
            for (size_t i = 0; i < sizeof buffer; ++i)
                ASSERT_EQ(buffer[i], i < blocks * 32u ? 0 : 0xAB) << blocks << " blocks, byte " << i;
        }
        alignas(32) uint8_t untouched[12 * 32];
        std::memset(untouched, 0xAB, sizeof untouched);
        // Unlike the other three helpers, this one leaves the memory as it was for every count.
        S_jvtDCBA_128(untouched, blocks);
        for (uint8_t b : untouched)
            ASSERT_EQ(b, 0xAB);
    }
}

// The parameters are set once per process, so each case runs in a process of its own
// (the "threadsafe" style starts the test program again for the statement): what other
// tests of this program set first cannot change the answer. A child reports the first
// check that fails on standard error and exits with 1.
#define CHILD_CHECK(cond)                                      \
    do {                                                       \
        if (!(cond)) {                                         \
            std::fprintf(stderr, "check failed: %s\n", #cond); \
            return 1;                                          \
        }                                                      \
    } while (0)

// A failed query (no line length) sets the parameters of 64-byte lines, once: a later
// answer does not change them.
int SetOnceFromTheQueryChild() {
    VYResetHostSettings();
    // Undefined after the reset, which would bring the machine's own line length back.
    VYUndefineHardwareValue("hw.cachelinesize");
    SetupCachelineParameters();
    CHILD_CHECK(gCacheLineLength == 64);
    CHILD_CHECK(gCacheLineLengthMask == 63u);
    CHILD_CHECK(gCacheLineLengthShift == 6u);
    CHILD_CHECK(gjvtDCBZ == S_jvtDCBZ_32);
    // A valid but different answer: a second set-up that queried again would change the length to
    // 128.
    VYSetHardwareValue("hw.cachelinesize", 128);
    SetupCachelineParameters();
    CHILD_CHECK(gCacheLineLength == 64u);
    VYResetHostSettings();
    return 0;
}

int ThirtyTwoByteLinesChild() {
    VYResetHostSettings();
    VYSetHardwareValue("hw.cachelinesize", 32);
    SetupCachelineParameters();
    // The settings can be reset already, since the parameters were copied into globals and keep
    // the 32-byte values.
    VYResetHostSettings();
    CHILD_CHECK(gCacheLineLength == 32);
    CHILD_CHECK(gCacheLineLengthShift == 5u);
    // One line for 1 byte, two for 33: zeroed and aligned to the line.
    for (const auto& [size, lines] : {std::pair<UInt32, UInt32>{1, 1}, {32, 1}, {33, 2}, {64, 2}}) {
        auto* p = static_cast<uint8_t*>(jvtNewPtrCacheAligned(size));
        CHILD_CHECK(p != nullptr);
        CHILD_CHECK(reinterpret_cast<uintptr_t>(p) % 32 == 0u);
        for (UInt32 i = 0; i < lines * 32; ++i)
            CHILD_CHECK(p[i] == 0);
        jvtDisposePTRCacheAligned(p);
    }
    auto* m = static_cast<uint8_t*>(jvtNewPtrMemAligned(100));
    CHILD_CHECK(m != nullptr);
    CHILD_CHECK(reinterpret_cast<uintptr_t>(m) % 32 == 0u);
    // Only the address is checked for this allocator, not the content. Filling the requested size
    // before the release exercises the whole block.
    std::memset(m, 1, 100);
    jvtDisposePTRMemAligned(m);
    return 0;
}
#undef CHILD_CHECK

TEST(H264CacheLines, SetOnceFromTheQuery) {
    // The style has to be set before EXPECT_EXIT, which reads it when it starts the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // std::exit turns the child function's result into the exit status, so one failed check, which
    // returns 1, fails the test here.
    EXPECT_EXIT(std::exit(SetOnceFromTheQueryChild()), ::testing::ExitedWithCode(0), "");
}

TEST(H264CacheLines, ThirtyTwoByteLines) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(ThirtyTwoByteLinesChild()), ::testing::ExitedWithCode(0), "");
}

// Each block goes back through the release function of its own allocator. They are not
// interchangeable: a line-aligned block, for one, does not start where the underlying allocation
// does.
TEST(H264Allocation, TheFamily) {
    auto* plain = static_cast<uint8_t*>(jvtNewPtr(100));
    ASSERT_NE(plain, nullptr);
    std::memset(plain, 1, 100);
    jvtDisposePTR(plain);
    jvtDisposePTR(nullptr);
    auto* nalu = static_cast<uint8_t*>(jvtNewNALUPtr(10));
    ASSERT_NE(nalu, nullptr);
    jvtDisposeNALUPTR(nalu);
    jvtDisposeNALUPTR(nullptr);
    auto* clear = static_cast<uint8_t*>(jvtNewPtrClear(1000));
    ASSERT_NE(clear, nullptr);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(clear[i], 0);
    jvtDisposePTR(clear);
    // Sizes just below, at and well above the 16-byte alignment; the alignment must hold even for
    // a request of one byte.
    for (UInt32 size : {1u, 15u, 16u, 1000u}) {
        void* v = jvtNewPtrVectorAligned(size);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(v) % 16, 0u);
        std::memset(v, 2, size);
        jvtDisposePTRVectorAligned(v);
    }
    // Null has to be accepted before any look at the memory next to the pointer.
    jvtDisposePTRVectorAligned(nullptr);
    jvtDisposePTRCacheAligned(nullptr);
    jvtDisposePTRMemAligned(nullptr);
}

TEST(H264Allocation, MemAlignedPlacement) {
    // A raw block already on a line: the result is a whole line further, the distance in
    // the word below it.
    const struct {
        size_t misalignment;
        UInt32 line;
        UInt32 distance;
    } kCases[] = {{0, 64, 64}, {16, 64, 48}, {48, 64, 16}, {0, 128, 128}, {96, 128, 32}, {4, 32, 28}};
    for (const auto& c : kCases) {
        // Aligned to the longest line in the table, so the misalignment is exact for every row.
        alignas(128) static uint8_t block[512];
        uint8_t* raw = block + c.misalignment;
        auto* result = static_cast<uint8_t*>(jvtPlaceMemAligned(raw, c.line));
        // The distance is the line length minus the offset into the line, and never 0: offset 48
        // on a 64-byte line gives 16, and offset 0 gives the full 64. That leaves room below the
        // result for the four-byte distance.
        EXPECT_EQ(result - raw, static_cast<ptrdiff_t>(c.distance));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(result) % c.line, 0u);
        UInt32 hidden;
        std::memcpy(&hidden, result - 4, 4);
        EXPECT_EQ(hidden, c.distance);
    }
    // The line length must be set before the first aligned allocation. It may already have been
    // set elsewhere in this process, so the checks read the global and not a fixed number.
    SetupCachelineParameters();
    for (UInt32 size : {0u, 1u, 100u, 4096u}) {
        auto* p = static_cast<uint8_t*>(jvtNewPtrMemAligned(size));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % gCacheLineLength, 0u);
        std::memset(p, 3, size);
        jvtDisposePTRMemAligned(p);  // frees the underlying block (the sanitizer build checks)
    }
}

TEST(H264Allocation, DebugHooksDoNothing) {
    DEBUG_HBF("%s %d", "frame", 3);
    DEBUG_PushPull_Printf("%p", nullptr);
}

}  // namespace
