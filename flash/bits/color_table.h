// Palettes of indexed bits and bitmaps, and the colour infos of indexed bit buffers: a palette
// with its inverse table (the nearest palette index for each 12-bit colour cell), shared
// process-wide between buffers with equal palettes and counted by reference. The list of infos
// is under a mutex: movies tasked on different threads make and free buffers at once.
#pragma once

#include <cstdint>

#include "host/graphics/graphics.h"

namespace flash {

// A count, then 256 entries blue << 24 | green << 16 | red << 8 | a fourth byte (0 for screens,
// the entry's alpha for bitmaps); only the first n are meaningful.
struct SColorTable {
    int32_t n;
    uint32_t colors[256];
};

constexpr uint32_t ColorEntryBlue(uint32_t e) { return e >> 24; }
constexpr uint32_t ColorEntryGreen(uint32_t e) { return e >> 16 & 0xFF; }
constexpr uint32_t ColorEntryRed(uint32_t e) { return e >> 8 & 0xFF; }
constexpr uint32_t ColorEntryAlpha(uint32_t e) { return e & 0xFF; }
constexpr uint32_t MakeColorEntry(uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha = 0) {
    return blue << 24 | green << 16 | red << 8 | alpha;
}

// The cell of a colour: (red >> 4) << 8 | (green >> 4) << 4 | (blue >> 4).
constexpr int kVYInverseTableCells = 4096;

struct SColorInfo {
    SColorInfo* next;
    int32_t refCount;
    SColorTable colorTable;
    uint8_t inverseTable[kVYInverseTableCells];
};

// Equal counts and equal red, green, blue of each entry (the fourth byte ignored).
bool ColorTableEqual(const SColorTable* a, const SColorTable* b);
void ColorTableCopy(const SColorTable* from, SColorTable* to);  // the count (0..256) and those entries
// The 216-colour cube over 0, 51, ..., 255: entry 36 b + 6 g + r.
void SetStandardColors(SColorTable* table);
// A host table's first 256 entries at most (the high byte of each component).
void ConvertColorTable(CTabHandle host, SColorTable* out);
// A cleared host table: the host's seed, flags 0x8000, each component c as (c x 256) | 255 (0
// stays 0). Null for an empty table or when memory runs out. The caller disposes of it.
CTabHandle CreateOrvaneColorTable(const SColorTable* table);
// Every cell gets the nearest entry (L1 distance over the cells' levels, capped at 254, the
// earlier entry keeping ties), searched by growing radius 3..15. An empty palette gives 0.
void BuildInverseTable(const SColorTable* table, uint8_t* inverseTable);

// A listed info with an equal palette gains a reference; else a new one (reference 1) heads the
// list. Null when memory runs out.
SColorInfo* GetColorInfo(const SColorTable* table);
SColorInfo* CreateColorInfo(const SColorTable* table);  // not listed
// Lowers the count; at 0 unlinks it wherever it stands and frees it. Null is ignored.
void ReleaseColorInfo(SColorInfo* info);
// The head of the shared list (for tests and tools; the list may change at once after).
SColorInfo* FirstColorInfo();

}  // namespace flash
