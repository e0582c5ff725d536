/*
 * Counts, indexes, cuts and compares C strings by character on a double-byte system, and by byte
 * elsewhere. The string functions choose between the two through DoubleByte(), which asks the
 * script manager on first use and fills the lead-byte table. Lead and NextChar read that table
 * without checking the flag, so they are called only after DoubleByte() has returned non-zero. The
 * flag and the table are shared by all threads and filled under one lock.
 */
#include "flash/core/multibyte.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "flash/core/engine_strings.h"
#include "host/text/script_manager.h"
#include "host/text/text_encodings.h"

namespace flash {

namespace {
// -1 until first used, then 0 or 1; the table is filled before the flag is published.
std::atomic<int> gDoubleByte{-1};
UInt8 gLeadBytes[256];
std::mutex gDoubleByteLock;

int DoubleByte() {
    int flag = gDoubleByte.load(std::memory_order_acquire);
    if (flag >= 0) return flag;
    std::lock_guard<std::mutex> hold(gDoubleByteLock);
    // Read again under the lock: another thread may have stored the answer while this one waited.
    flag = gDoubleByte.load(std::memory_order_relaxed);
    if (flag >= 0) return flag;
    flag = GetScriptManagerVariable(kVYSMDoubleByte) != 0 ? 1 : 0;
    // A table that cannot be filled is remembered as 0, so strings are then handled as bytes until
    // a reset.
    if (flag) flag = FillParseTable(gLeadBytes, kVYSystemScript) ? 1 : 0;
    gDoubleByte.store(flag, std::memory_order_release);
    return flag;
}

bool Lead(unsigned char b) {
    return gLeadBytes[b] != 0;
}

// The position after one character of a double-byte text at p (not at its terminator).
const unsigned char* NextChar(const unsigned char* p) {
    // A lead byte right before the terminator advances by one; a step of two would jump over the
    // terminator and the walks would run on past the text.
    return Lead(*p) && p[1] != 0 ? p + 2 : p + 1;
}
}  // namespace

void ResetPlayerDoubleByteState() {
    std::lock_guard<std::mutex> hold(gDoubleByteLock);
    gDoubleByte.store(-1, std::memory_order_release);
}

int PlayerIsMultiByte() {
    return DoubleByte();
}

int PlayerIsLeadByte(unsigned char b) {
    return DoubleByte() && Lead(b) ? 1 : 0;
}

int PlayerStringLength(const char* s, int multiByte) {
    if (!s) return 0;
    if (!multiByte || !DoubleByte()) return static_cast<int>(std::strlen(s));
    int n = 0;
    for (auto* p = reinterpret_cast<const unsigned char*>(s); *p; p = NextChar(p))
        ++n;
    return n;
}

const char* PlayerStringIndex(const char* s, int n) {
    if (!s) return nullptr;
    if (!DoubleByte()) {
        const size_t length = std::strlen(s);
        return s + (n <= 0 ? 0 : static_cast<size_t>(n) < length ? static_cast<size_t>(n) : length);
    }
    auto* p = reinterpret_cast<const unsigned char*>(s);
    for (; n > 0 && *p; --n)
        p = NextChar(p);
    return reinterpret_cast<const char*>(p);
}

char* PlayerStringExtract(const char* s, int index, int count, int multiByte) {
    if (!s) return nullptr;
    if (index < 0) index = 0;
    const char* from;
    const char* to;
    if (multiByte && DoubleByte()) {
        auto* p = reinterpret_cast<const unsigned char*>(s);
        for (; index > 0 && *p; --index)
            p = NextChar(p);
        auto* q = p;
        if (count < 0) {
            q += std::strlen(reinterpret_cast<const char*>(p));
        } else {
            for (; count > 0 && *q; --count)
                q = NextChar(q);
        }
        from = reinterpret_cast<const char*>(p);
        to = reinterpret_cast<const char*>(q);
    } else {
        const size_t length = std::strlen(s);
        const size_t start = static_cast<size_t>(index) < length ? static_cast<size_t>(index) : length;
        const size_t left = length - start;
        // The sign is tested before the cast, which would turn -1 into a huge size. "hello" with
        // index 3 and count 9: start 3, left 2, take 2.
        const size_t take = count < 0 || static_cast<size_t>(count) > left ? left : static_cast<size_t>(count);
        from = s + start;
        to = from + take;
    }
    return CreateStr(from, static_cast<long>(to - from));
}

int PlayerStringCompare(const char* a, const char* b) {
    if (!a || !b) return a == b ? 0 : a ? 1 : -1;
    if (!DoubleByte()) return std::strcmp(a, b);
    auto* p = reinterpret_cast<const unsigned char*>(a);
    auto* q = reinterpret_cast<const unsigned char*>(b);
    for (;;) {
        int ca = *p, cb = *q;
        // With 0x82 a lead byte, 0x82 0xA0 gives 130 * 256 + 160 = 33440, above any single byte.
        if (Lead(*p) && p[1]) ca = ca * 256 + p[1];
        if (Lead(*q) && q[1]) cb = cb * 256 + q[1];
        if (ca != cb) return ca - cb;
        // Both texts ended together; this must come before the steps below, which would pass the
        // terminators.
        if (ca == 0) return 0;
        p = NextChar(p);
        q = NextChar(q);
    }
}

}  // namespace flash
