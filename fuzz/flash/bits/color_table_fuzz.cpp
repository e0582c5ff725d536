// Host colour tables of any size (ctSize anything, the handle any length) through conversion,
// inverse tables, the shared infos and the round trip to a host table.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "flash/bits/color_table.h"
#include "host/graphics/graphics.h"
#include "host/memory/memory.h"

using namespace flash;

// The first input byte's bit 0 makes a second table differ in one colour, which the second byte
// picks, and bit 1 sets the release order; the rest is the host table.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    // The cap leaves room for 300 entries, past the 256 that a converted table may hold.
    const size_t bytes = size - 2 > 8 + 8 * 300 ? 8 + 8 * 300 : size - 2;
    // A 4-byte input copies 2 bytes and leaves 6 zeros, so the 8-byte header is always there.
    Handle h = NewHandleClear(static_cast<Size>(bytes < 8 ? 8 : bytes));
    if (!h) return 0;
    std::memcpy(*h, data + 2, bytes);
    auto host = reinterpret_cast<CTabHandle>(h);
    SColorTable t{};
    ConvertColorTable(host, &t);
    if (t.n < 0 || t.n > 256) __builtin_trap();
    SColorInfo* a = GetColorInfo(&t);
    SColorTable u = t;
    if (data[0] & 1 && u.n > 0) u.colors[data[1] % u.n] ^= 0x100;
    SColorInfo* b = GetColorInfo(&u);
    // Infos are shared by content: equal tables must yield the same pointer, different ones must
    // not.
    if (a && b && ColorTableEqual(&t, &u) != (a == b)) __builtin_trap();
    if (a) {
        for (int c = 0; c < kVYInverseTableCells; ++c) {
            // An empty table has no valid index, so it is exempt.
            if (t.n > 0 && a->inverseTable[c] >= t.n) __builtin_trap();
        }
    }
    CTabHandle back = CreateOrvaneColorTable(&t);
    if (back) {
        SColorTable v{};
        ConvertColorTable(back, &v);
        if (!ColorTableEqual(&v, &t)) __builtin_trap();
        DisposeCTable(back);
    }
    // Each get is paired with one release, even when both returned the same info.
    if (data[0] & 2) {
        ReleaseColorInfo(b);
        ReleaseColorInfo(a);
    } else {
        ReleaseColorInfo(a);
        ReleaseColorInfo(b);
    }
    DisposeHandle(h);
    return 0;
}
