/*
 * Allocates the library's memory in several alignments, answers processor queries and holds the
 * cache-line parameters. Four of the allocators pass through Allowed and count their blocks in
 * thread-local state, which lets a test fail a chosen call and look for leaks; the NAL unit,
 * cache-aligned and memory-aligned ones stay outside both. The two that depend on the line length
 * call SetupCachelineParameters first, which fills the globals once per process. Blocks from the
 * memory-aligned allocator need their own free function, as their address is not the one malloc
 * returned.
 */
#include "codecs/h264/decode/memory.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include <sys/mman.h>

#include "host/core/status.h"
#include "host/settings/settings.h"

namespace h264 {

UInt32 gCacheLineLength = 0;
UInt32 gCacheLineLengthMask = 0;
UInt32 gCacheLineLengthShift = 0;
CacheBlockProc gjvtDCBA = nullptr;
CacheBlockProc gjvtDCBZ = nullptr;

namespace {

constexpr size_t kVectorAlignment = 16;
constexpr UInt32 kDefaultCacheLine = 64;
constexpr UInt32 kProcessorSubtype970 = 100;

// alignment must be a power of two and a multiple of the pointer size, as posix_memalign requires.
// Zero bytes still yields a block of one alignment unit.
void* AlignedZeroed(size_t alignment, size_t bytes) {
    void* p = nullptr;
    if (posix_memalign(&p, alignment, bytes == 0 ? alignment : bytes) != 0) return nullptr;
    std::memset(p, 0, bytes);
    return p;
}

thread_local UInt32 tFailCountdown = 0;
thread_local SInt64 tLive = 0;

// False when this call is the one the test hook fails.
inline bool Allowed() {
    if (tFailCountdown == 0) [[likely]]
        return true;
    // With n = 2 the first call leaves 1 and passes, the second reaches 0 and fails, and later
    // calls pass because 0 means disarmed.
    return --tFailCountdown != 0;
}
inline void* Counted(void* p) {
    if (p != nullptr) ++tLive;
    return p;
}

bool HardwareValue(const char* name, SInt64* value) {
    return VYGetHardwareValue(name, value) == kErrNone;
}

}  // namespace

// ---- Allocation ------------------------------------------------------------------------

void jvtTestFailNthAllocation(UInt32 n) {
    tFailCountdown = n;
}
SInt64 jvtLivePtrCount() {
    return tLive;
}

void* jvtNewPtr(UInt32 size) {
    if (!Allowed()) return nullptr;
    // A size of 0 asks for one byte, since malloc(0) may return null and callers read null as
    // failure.
    return Counted(std::malloc(size == 0 ? 1 : size));
}
void jvtDisposePTR(void* p) {
    // The count belongs to the calling thread: a block freed on another thread lowers that
    // thread's count, which can go negative.
    if (p != nullptr) --tLive;
    std::free(p);
}
void* jvtNewNALUPtr(UInt32 size) {
    return std::malloc(size == 0 ? 1 : size);
}
void jvtDisposeNALUPTR(void* p) {
    std::free(p);
}
void* jvtNewPtrClear(UInt32 size) {
    if (!Allowed()) return nullptr;
    return Counted(std::calloc(size == 0 ? 1 : size, 1));
}

void* jvtNewPtrVectorAligned(UInt32 size) {
    if (!Allowed()) return nullptr;
    void* p = nullptr;
    if (posix_memalign(&p, kVectorAlignment, size == 0 ? kVectorAlignment : size) != 0) return nullptr;
    return Counted(p);
}

// Picture planes of 2 MB or more sit in whole 2 MB pages the kernel may back with huge
// pages: a 1080p picture then takes two page faults in place of about 900 when it is first
// written, and motion compensation's rows across three or four pictures need far fewer
// address translations.
void* jvtNewPtrPlanes(UInt32 size) {
    constexpr size_t kHugePage = size_t{2} << 20;
    if (size < kHugePage) return jvtNewPtrVectorAligned(size);
    if (!Allowed()) return nullptr;
    // Rounds up to whole 2 MB pages in size_t: 3 MB becomes 4 MB, and exactly 2 MB stays.
    const size_t bytes = (static_cast<size_t>(size) + kHugePage - 1) & ~(kHugePage - 1);
    void* p = nullptr;
    if (posix_memalign(&p, kHugePage, bytes) != 0) return nullptr;
    ++tLive;
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    (void)madvise(p, bytes, MADV_HUGEPAGE);  // advice only: without huge pages the planes work alike
#endif
    return p;
}

void jvtDisposePTRVectorAligned(void* p) {
    if (p != nullptr) --tLive;
    std::free(p);
}

void* jvtNewPtrCacheAligned(UInt32 size) {
    // Must come first: until it has run, the length and shift used below are 0.
    SetupCachelineParameters();
    // Added in 64 bits so that a size near the 32-bit limit cannot wrap. With 64-byte lines, 100
    // bytes give 163 >> 6 = 2 lines.
    const UInt64 lines = (static_cast<UInt64>(size) + gCacheLineLength - 1) >> gCacheLineLengthShift;
    return AlignedZeroed(gCacheLineLength, static_cast<size_t>(lines) * gCacheLineLength);
}
void jvtDisposePTRCacheAligned(void* p) {
    std::free(p);
}

void* jvtPlaceMemAligned(void* raw, UInt32 lineLength) {
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    // The + 1 moves even an aligned start up a full line, which keeps room for the distance: with
    // 64-byte lines, 4096 gives 4160 (distance 64) and 4112 also gives 4160 (distance 48).
    const uintptr_t aligned = (start / lineLength + 1) * lineLength;
    const UInt32 distance = static_cast<UInt32>(aligned - start);
    unsigned char* result = static_cast<unsigned char*>(raw) + distance;
    std::memcpy(result - sizeof distance, &distance, sizeof distance);
    return result;
}

void* jvtNewPtrMemAligned(UInt32 size) {
    SetupCachelineParameters();
    // One extra line is enough, because the distance is at most one line length.
    void* raw = std::malloc(static_cast<size_t>(size) + gCacheLineLength);
    if (raw == nullptr) return nullptr;
    return jvtPlaceMemAligned(raw, gCacheLineLength);
}

void jvtDisposePTRMemAligned(void* p) {
    // Unlike the plain frees, this one reads the word below the address, so null has to be caught
    // first.
    if (p == nullptr) return;
    unsigned char* result = static_cast<unsigned char*>(p);
    UInt32 distance;
    std::memcpy(&distance, result - sizeof distance, sizeof distance);
    std::free(result - distance);
}

// ---- Processor queries -----------------------------------------------------------------

UInt32 GetNumberOfCPU() {
    SInt64 n = 0;
    if (!HardwareValue("hw.activecpu", &n) || n < 1) return 1;
    return static_cast<UInt32>(n);
}

UInt32 GetCPUType() {
    SInt64 vector = 0;
    if (!HardwareValue("hw.vectorunit", &vector) || static_cast<SInt32>(vector) == 0) return 1;
    return cpuTypeIs970() ? 9 : 2;
}

UInt32 ProcessorSpeedMHz() {
    SInt64 hz = 0;
    if (!HardwareValue("hw.cpufrequency_max", &hz) || hz < 0) return 0;
    // The division precedes the narrowing, so clocks above 4.29 GHz do not overflow: 5000000000 Hz
    // gives 5000.
    return static_cast<UInt32>(static_cast<UInt64>(hz) / 1000000);
}

UInt32 cpuTypeIs970() {
    SInt64 subtype = 0;
    return HardwareValue("hw.cpusubtype", &subtype) && subtype == kProcessorSubtype970 ? 1 : 0;
}

UInt32 IsSSE2Available() {
    return 1;
}

// ---- Cache lines -----------------------------------------------------------------------

void S_jvtDCBZ_32(void* start, UInt32 blocks) {
    std::memset(start, 0, static_cast<size_t>(blocks) * 32);
}

void S_jvtDCBA_32(void* start, UInt32 blocks) {
    S_jvtDCBZ_32(start, blocks);
}

void S_jvtDCBZ_128(void* start, UInt32 blocks) {
    unsigned char* p = static_cast<unsigned char*>(start);
    // blocks counts 32-byte units, four to a line: 7 blocks are one 128-byte line and then three
    // single blocks, 224 bytes in all.
    for (UInt32 line = 0; line < blocks / 4; ++line, p += 128)
        std::memset(p, 0, 128);
    for (UInt32 block = 0; block < blocks % 4; ++block, p += 32)
        std::memset(p, 0, 32);
}

// The 32-byte counterpart zeroes its blocks while this leaves them as they were, so code calling
// through gjvtDCBA must write the contents itself.
void S_jvtDCBA_128(void*, UInt32) {}

CachelineParameters CachelineParametersFor(UInt64 queried) {
    const UInt32 length =
        queried == 32 || queried == 64 || queried == 128 ? static_cast<UInt32>(queried) : kDefaultCacheLine;
    if (length == 128) return {128, 127, 7, S_jvtDCBA_128, S_jvtDCBZ_128};
    return {length, length - 1, length == 32 ? 5u : 6u, S_jvtDCBA_32, S_jvtDCBZ_32};
}

void SetupCachelineParameters() {
    // Instances are created on any thread; the values are set once and never change.
    static std::once_flag once;
    // call_once makes concurrent callers wait until the first has stored all five globals, so no
    // caller returns to half-set values.
    std::call_once(once, [] {
        SInt64 queried = 0;
        // A failed query is passed on as 0, which CachelineParametersFor maps to 64-byte lines, so
        // the length is never 0 afterwards.
        if (!HardwareValue("hw.cachelinesize", &queried)) queried = 0;
        const CachelineParameters p = CachelineParametersFor(static_cast<UInt64>(queried));
        gCacheLineLength = p.length;
        gCacheLineLengthMask = p.mask;
        gCacheLineLengthShift = p.shift;
        gjvtDCBA = p.dcba;
        gjvtDCBZ = p.dcbz;
    });
}

// ---- Debug hooks -----------------------------------------------------------------------

void DEBUG_HBF(const char*, ...) {}
void DEBUG_PushPull_Printf(const char*, ...) {}

}  // namespace h264
