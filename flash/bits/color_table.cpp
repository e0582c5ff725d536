/*
 * Converts palettes to and from the host's form, builds their inverse tables and keeps the
 * process-wide list of shared colour infos. GetColorInfo looks for an equal palette in the list
 * and, failing that, has CreateColorInfo copy the palette and run BuildInverseTable before linking
 * the result. A successful GetColorInfo is paired with one ReleaseColorInfo. gInfoLock covers the
 * links and the reference counts, while the slow table build runs outside it.
 */
#include "flash/bits/color_table.h"

#include <cstring>
#include <mutex>
#include <new>

#include "host/memory/memory.h"

namespace flash {

namespace {

std::mutex gInfoLock;
SColorInfo* firstColorInfo = nullptr;  // newest first, under gInfoLock

inline int32_t CountOf(const SColorTable* t) { return t->n < 0 ? 0 : t->n > 256 ? 256 : t->n; }
// Level 15 stands for 255 rather than 240, so pure white and full primaries match their cells
// exactly.
inline int32_t LevelValue(int32_t v) { return v == 15 ? 255 : v * 16; }
inline int32_t Abs(int32_t v) { return v < 0 ? -v : v; }

}  // namespace

bool ColorTableEqual(const SColorTable* a, const SColorTable* b) {
    if (CountOf(a) != CountOf(b)) return false;
    for (int32_t i = 0, n = CountOf(a); i < n; ++i) {
        if ((a->colors[i] ^ b->colors[i]) & 0xFFFFFF00u) return false;
    }
    return true;
}

// Entries past the count are left as they were in the target.
void ColorTableCopy(const SColorTable* from, SColorTable* to) {
    to->n = CountOf(from);
    std::memcpy(to->colors, from->colors, sizeof(uint32_t) * static_cast<size_t>(to->n));
}

void SetStandardColors(SColorTable* table) {
    for (uint32_t b = 0; b < 6; ++b)
        for (uint32_t g = 0; g < 6; ++g)
            for (uint32_t r = 0; r < 6; ++r) table->colors[36 * b + 6 * g + r] = MakeColorEntry(51 * r, 51 * g, 51 * b);
    table->n = 216;
}

void ConvertColorTable(CTabHandle host, SColorTable* out) {
    out->n = 0;
    if (!host || !*host) return;
    const ColorTable* t = *host;
    // ctSize holds the last index, one less than the count; a value of -1 means an empty table.
    int32_t n = int32_t{t->ctSize} + 1;
    // The handle holds what its size says, whatever ctSize claims.
    const Size bytes = GetHandleSize(reinterpret_cast<Handle>(host));
    const Size header = static_cast<Size>(offsetof(ColorTable, ctTable));
    const int32_t fits = bytes > header ? static_cast<int32_t>((bytes - header) / static_cast<Size>(sizeof(ColorSpec))) : 0;
    if (n > fits) n = fits;
    if (n > 256) n = 256;
    if (n < 0) n = 0;
    for (int32_t i = 0; i < n; ++i) {
        const RGBColor& c = t->ctTable[i].rgb;
        out->colors[i] = MakeColorEntry(c.red >> 8, c.green >> 8, c.blue >> 8);
    }
    out->n = n;
}

CTabHandle CreateOrvaneColorTable(const SColorTable* table) {
    const int32_t n = CountOf(table);
    if (n == 0) return nullptr;
    Handle h = NewHandleClear(static_cast<Size>(offsetof(ColorTable, ctTable) + sizeof(ColorSpec) * static_cast<size_t>(n)));
    if (!h) return nullptr;
    auto* t = reinterpret_cast<ColorTable*>(*h);
    // A fresh seed marks this as a new table to the host, which compares seeds to tell colour
    // tables apart.
    t->ctSeed = GetCTSeed();
    t->ctFlags = 0x8000;
    t->ctSize = static_cast<int16_t>(n - 1);
    // Fills the low byte with ones: 0x80 becomes 0x80FF. ConvertColorTable keeps only the high
    // byte, so a component survives the round trip unchanged.
    const auto widen = [](uint32_t c) { return static_cast<uint16_t>(c ? (c * 256) | 255 : 0); };
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t e = table->colors[i];
        t->ctTable[i].value = 0;
        t->ctTable[i].rgb = RGBColor{widen(ColorEntryRed(e)), widen(ColorEntryGreen(e)), widen(ColorEntryBlue(e))};
    }
    return reinterpret_cast<CTabHandle>(h);
}

void BuildInverseTable(const SColorTable* table, uint8_t* inverse) {
    // Scratch space per thread, since GetColorInfo lets several threads build tables at the same
    // time.
    static thread_local uint8_t distance[kVYInverseTableCells];
    // 255 marks a cell no entry has reached; real distances are capped at 254, so even a far entry
    // can claim such a cell.
    std::memset(distance, 255, sizeof distance);
    std::memset(inverse, 0, kVYInverseTableCells);
    const int32_t n = CountOf(table);
    int32_t left = kVYInverseTableCells;
    // Each pass lets all entries try a box of cells around their own, and left is tested only
    // between passes. At radius 15 a single entry's box spans the whole cube, so a palette with
    // any entry fills all 4096 cells.
    for (int32_t radius = 3; radius <= 15 && left > 0 && n > 0; ++radius) {
        for (int32_t i = 0; i < n; ++i) {
            const uint32_t e = table->colors[i];
            const int32_t R = static_cast<int32_t>(ColorEntryRed(e)), G = static_cast<int32_t>(ColorEntryGreen(e)),
                          B = static_cast<int32_t>(ColorEntryBlue(e));
            // The box is cut at the cube's faces: component 200 is level 12, so radius 3 covers
            // levels 9 to 15.
            const auto lo = [&](int32_t c) { return c / 16 - radius < 0 ? 0 : c / 16 - radius; };
            const auto hi = [&](int32_t c) { return c / 16 + radius > 15 ? 15 : c / 16 + radius; };
            for (int32_t r = lo(R); r <= hi(R); ++r) {
                const int32_t dr = Abs(LevelValue(r) - R);
                for (int32_t g = lo(G); g <= hi(G); ++g) {
                    const int32_t drg = dr + Abs(LevelValue(g) - G);
                    for (int32_t b = lo(B); b <= hi(B); ++b) {
                        int32_t d = drg + Abs(LevelValue(b) - B);
                        if (d > 254) d = 254;
                        const int cell = r << 8 | g << 4 | b;
                        // The strict test leaves a tied cell with the entry that claimed it first,
                        // and makes repeat visits at a larger radius harmless.
                        if (d < distance[cell]) {
                            if (distance[cell] == 255) --left;
                            distance[cell] = static_cast<uint8_t>(d);
                            inverse[cell] = static_cast<uint8_t>(i);
                        }
                    }
                }
            }
        }
    }
}

SColorInfo* CreateColorInfo(const SColorTable* table) {
    auto* info = new (std::nothrow) SColorInfo;
    if (!info) return nullptr;
    info->next = nullptr;
    info->refCount = 1;
    // Clears the entries past the count, which ColorTableCopy does not write.
    std::memset(&info->colorTable, 0, sizeof info->colorTable);
    ColorTableCopy(table, &info->colorTable);
    BuildInverseTable(&info->colorTable, info->inverseTable);
    return info;
}

SColorInfo* GetColorInfo(const SColorTable* table) {
    {
        std::lock_guard<std::mutex> hold(gInfoLock);
        for (SColorInfo* i = firstColorInfo; i; i = i->next) {
            if (ColorTableEqual(&i->colorTable, table)) {
                // Counted while the lock is held, so a release on another thread cannot free the
                // info between finding it and taking the reference.
                ++i->refCount;
                return i;
            }
        }
    }
    // Built outside the lock; a twin listed meanwhile is taken instead.
    SColorInfo* made = CreateColorInfo(table);
    if (!made) return nullptr;
    std::lock_guard<std::mutex> hold(gInfoLock);
    // The list is searched again because another thread may have linked an equal palette while
    // this one was built; without this, two equal infos could be listed.
    for (SColorInfo* i = firstColorInfo; i; i = i->next) {
        if (ColorTableEqual(&i->colorTable, table)) {
            ++i->refCount;
            delete made;
            return i;
        }
    }
    made->next = firstColorInfo;
    firstColorInfo = made;
    return made;
}

void ReleaseColorInfo(SColorInfo* info) {
    if (!info) return;
    {
        std::lock_guard<std::mutex> hold(gInfoLock);
        // The count drops and the info is unlinked under one lock, so GetColorInfo cannot pick up
        // an info whose count has reached 0.
        if (--info->refCount > 0) return;
        // An info from CreateColorInfo is not in the list; the search then ends without a match
        // and the info is still deleted below.
        for (SColorInfo** p = &firstColorInfo; *p; p = &(*p)->next) {
            if (*p == info) {
                *p = info->next;
                break;
            }
        }
    }
    delete info;
}

SColorInfo* FirstColorInfo() {
    std::lock_guard<std::mutex> hold(gInfoLock);
    return firstColorInfo;
}

}  // namespace flash
