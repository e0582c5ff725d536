// The scaling codec's draw: the planes from the client, the blit record of each pass, the dither table,
// the black lines, and the running average of the blit duration.
#include <algorithm>
#include <array>
#include <cstring>

#include "codecs/base/transfer/scaling_globals.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/status.h"
#include "host/threads/time.h"

namespace {

constexpr OSType kY420 = FourCC("y420");
constexpr OSType kDitherIfAsked = FourCC("bdii");
constexpr OSType kDitherStandard = FourCC("bdsd");
// Applied before the precision shift, so a precisionShift of 1 can still give an amplitude of 24.
constexpr uint8_t kMaxDitherAmplitude = 12;
constexpr uint32_t kCountedBlits = 19;  // past this many the total and count are halved

// The table a draw uses when none could be allocated: 24 everywhere, no dither.
const std::array<uint8_t, kScalingDitherTableSize>& FlatDither() {
    // Built once, on the first call, and shared by later draws. 24 is the entry
    // ScalingBuildDitherTable gives for zero noise.
    static const std::array<uint8_t, kScalingDitherTableSize> table = [] {
        std::array<uint8_t, kScalingDitherTableSize> t{};
        t.fill(24);
        return t;
    }();
    return table;
}

uint8_t EffectiveAmplitude(const ScalingGlobals* g, const ScalingUserRecord* user) {
    uint32_t a;
    // In this mode a request can raise the amplitude but not lower it: with a default of 4, a
    // request of 9 gives 9, while 2 or a negative value gives 4.
    if (g->ditherMode == kDitherIfAsked) {
        const int req = user->ditherAmplitude;
        a = req >= 0 && req >= g->defaultDitherAmplitude ? static_cast<uint32_t>(req)
                                                         : g->defaultDitherAmplitude;
    } else if (g->ditherMode == kDitherStandard) {
        a = g->defaultDitherAmplitude;
    } else {
        // Any other mode value carries the amplitude in its low byte.
        a = g->ditherMode & 0xFF;
    }
    a = std::min<uint32_t>(a, kMaxDitherAmplitude);
    return static_cast<uint8_t>((a << g->precisionShift) & 0xFF);
}

// Stores one pixel of the fill value at p.
void StorePixel(uint8_t* p, uint32_t fill, int bytes) {
    // The fill sits in the low bytes of the value and is stored big-endian, so 0xFF000000 becomes
    // the bytes FF 00 00 00 in a 4-byte pixel.
    switch (bytes) {
        case 1:
            *p = static_cast<uint8_t>(fill);
            break;
        case 2:
            StoreBE16(p, static_cast<uint16_t>(fill));
            break;
        default:
            StoreBE32(p, fill);
            break;
    }
}

}  // namespace

// Indexed by bytes per pixel. Entry 0 is never reached, because the draw requires at least one
// byte, and entry 3 is never stored, because ScalingBlackFill returns for 24 bits.
const uint32_t kBlackArray[5] = {0x12345678u, 0xFFFFFFFFu, 0x00000000u, 0x12345678u, 0xFF000000u};

// Both are cleared together because the average is their quotient.
void BlitDurationStatisticsReset(ScalingGlobals* g) {
    g->blitTotal = 0;
    g->blitCount = 0;
}

// Maps noise of -24 to 24 onto 24 plus or minus the amplitude. With no table it returns before
// recording the amplitude, and the draw falls back to FlatDither.
void ScalingBuildDitherTable(ScalingGlobals* g, uint8_t amplitude) {
    if (g->ditherTable == nullptr) return;
    // A 16.16 ratio. Amplitude 12 gives 0x8000, so k = 48 yields 36, k = 24 yields 24 and k = 0
    // yields 12; the 0x8000 added below rounds to the nearest step.
    const Fixed step = FixDiv(amplitude, 24);
    uint8_t m[49];
    for (int k = 0; k < 49; ++k)
        m[k] = static_cast<uint8_t>(((step * (k - 24) + 0x8000) >> 16) + 24);
    for (size_t i = 0; i < kScalingDitherTableSize; ++i)
        g->ditherTable[i] = m[std::clamp<int>(g->noise[i], -24, 24) + 24];
    // Recorded so that the next draw with the same amplitude skips the rebuild.
    g->ditherAmplitude = amplitude;
}

// Reads columnCount and dstRowBytes as well as the black fill fields, so the caller must set all
// of them first.
void ScalingBlackFill(const ScalingBlitRecord* r, uint32_t fill, int bitsPerPixel) {
    if (bitsPerPixel != 8 && bitsPerPixel != 16 && bitsPerPixel != 32) return;
    if (r->blackFillDst == nullptr || r->columnCount <= 0) return;
    const int bytes = bitsPerPixel / 8;
    // Rows longer than a few pixels go 8 bytes at a time between their unaligned ends.
    const int32_t shortRow = 16 / bytes - 2;  // 14, 6, 2 pixels
    // One, two and four bytes all divide 8, so the pattern holds whole pixels and can be repeated
    // from any aligned pixel start.
    uint8_t pattern[8];
    for (int k = 0; k < 8; k += bytes)
        StorePixel(pattern + k, fill, bytes);
    for (int32_t row = 0; row < r->blackFillRowCount; ++row) {
        uint8_t* p = r->blackFillDst + static_cast<ptrdiff_t>(row) * r->dstRowBytes;
        int32_t n = r->columnCount;
        // The limit leaves at least one 8-byte store after aligning: 15 one-byte pixels lose at
        // most 7, which leaves 8.
        if (n > shortRow) {
            // The count test also ends rows that pixel steps can never align, such as 4-byte
            // pixels starting 2 bytes past a multiple of 8.
            while ((reinterpret_cast<uintptr_t>(p) & 7) != 0 && n > 0) {
                StorePixel(p, fill, bytes);
                p += bytes;
                --n;
            }
            for (; n >= 8 / bytes; n -= 8 / bytes, p += 8)
                std::memcpy(p, pattern, 8);
        }
        for (; n > 0; --n, p += bytes)
            StorePixel(p, fill, bytes);
    }
}

void FinalGlueBeforeTheBlit(ScalingGlobals* g, ScalingUserRecord* user) {
    // 1. Nothing to draw without a geometry, a kernel, a way to the planes or the frame's data.
    if (!g->scalingValid || g->blitter == nullptr || g->yuvPtrsProc == nullptr) return;
    if (user->data[0] == nullptr) return;
    // A table the destination needs that could not be built: nothing is drawn with it missing.
    if ((g->useTable1 && g->tables[1] == nullptr) || (g->useTable2 && g->tables[2] == nullptr) ||
        ((g->useColorMap || g->useRGBTables) && g->tables[0] == nullptr))
        return;

    // 2. The planes.
    ScalingBlitRecord rec{};
    // The client fills in the planes and source row bytes. The record starts zeroed, so a client
    // that sets no planes leaves cb1 null and the draw ends.
    g->yuvPtrsProc(g->yuvPtrsRefCon, user->data, g->sourceRowBytes, &rec);
    if (rec.cb1 == nullptr) return;
    // The passes move the pointers and shift the row bytes inside rec, so each one starts again
    // from this copy.
    const ScalingBlitRecord planes = rec;

    // 3. Field mode and dither phase.
    const int mode = std::min<int>(user->fieldModeIndex, kScalingFieldModes - 1);
    // The phase stays within 0 to 127, for example 120 becomes 11. As 19 is odd, all 128 phases
    // occur before one repeats.
    if (user->ditherPhase) g->ditherPhase = static_cast<uint8_t>((g->ditherPhase + 19) & 127);

    // 4.-5. The dither table for the amplitude in force.
    const uint8_t a = EffectiveAmplitude(g, user);
    if (a != g->ditherAmplitude) ScalingBuildDitherTable(g, a);
    const uint8_t* dither = g->ditherTable != nullptr ? g->ditherTable : FlatDither().data();

    // 6. Destination and tables.
    uint8_t* const base = reinterpret_cast<uint8_t*>(user->dstBaseAddr);
    const int32_t rowBytes = user->dstRowBytes;
    const int bpp = g->bytesPerPixel;
    // Dither entries are centred on 24, so the table pointers are moved back by 24 to cancel that
    // bias.
    if (g->useTable1)
        rec.table1 = reinterpret_cast<const uint8_t*>(*g->tables[1]->data) + g->tableOffsets[0] - 24;
    if (g->useTable2)
        rec.table2 = reinterpret_cast<const uint8_t*>(*g->tables[2]->data) + g->tableOffsets[1] - 24;
    if (g->useColorMap) rec.colorMap = reinterpret_cast<const uint8_t*>(*g->tables[0]->data);
    // Four tables lie kChromaTableStride bytes apart in one block. The offsets are added before
    // the cast, so they count bytes, not 16-bit entries.
    if (g->useRGBTables) {
        const uint8_t* t = reinterpret_cast<const uint8_t*>(*g->tables[0]->data);
        rec.cbToBlue = reinterpret_cast<const int16_t*>(t + kChromaTableIndexZero);
        rec.cbToGreen = reinterpret_cast<const int16_t*>(t + kChromaTableIndexZero + kChromaTableStride);
        rec.crToRed = reinterpret_cast<const int16_t*>(t + kChromaTableIndexZero + 2 * kChromaTableStride);
        rec.crToGreen = reinterpret_cast<const int16_t*>(t + kChromaTableIndexZero + 3 * kChromaTableStride);
    }
    // Set before the black lines, which use it as their width.
    rec.columnCount = g->clipWidth;
    rec.ditherTable = dither;
    rec.ditherTableSize = kScalingDitherTableSize;

    // 7. The black lines: the rows of the odd pass.
    if (user->blackFill && base != nullptr && bpp > 0 && bpp <= 4) {
        const ScalingPassEntry& E = g->passes[mode][2];
        rec.blackFillDst = base + static_cast<ptrdiff_t>(rowBytes) * E.firstDstRow + E.dstColumn * bpp;
        rec.blackFillRowCount = E.rowCount;
        // The shift of an odd pass is 1, so the fill steps over every other row. The passes below
        // set this field again.
        rec.dstRowBytes = rowBytes << E.dstRowShift;
        ScalingBlackFill(&rec, kBlackArray[bpp], 8 * bpp);
    }

    // 8. The passes.
    for (int pass = user->firstPass; pass <= user->lastPass && pass < kScalingPasses; ++pass) {
        const ScalingPassEntry& E = g->passes[mode][pass];
        const ScalingIndexPair* rows = g->rowTables[mode][pass];
        // CalculateScaling builds no table for mode 1, pass 0, and none for the field modes of a
        // progressive frame.
        if (rows == nullptr || E.columnsA == nullptr) continue;
        rec.y1 = planes.y1;
        rec.y2 = planes.y2;
        rec.cb1 = planes.cb1;
        rec.cr1 = planes.cr1;
        rec.cb2 = planes.cb2;
        rec.cr2 = planes.cr2;
        // Field row tables count rows within a field and the row bytes are doubled below, so lower
        // field row 5 is read at frame row 1 + 2 * 5 = 11. Mode 1 takes its odd destination rows
        // from the lower field.
        if (mode == 3 || (mode == 1 && pass == 2)) {  // the lower field starts one source row down
            rec.y1 += planes.srcLumaRowBytes;
            rec.y2 += planes.srcLumaRowBytes;
            // With this flag set, only luma moves down and chroma is still read from its first
            // row.
            if (!g->blitterFlag7) {
                rec.cb1 += planes.srcChromaRowBytes;
                rec.cr1 += planes.srcChromaRowBytes;
                rec.cb2 += planes.srcChromaRowBytes;
                rec.cr2 += planes.srcChromaRowBytes;
            }
        }
        // Each pass has its own stretch of the table. The furthest start is 2 * 1024 + 127 = 2175,
        // inside the 4096 entries.
        rec.ditherStart = dither + pass * 1024 + g->ditherPhase;
        rec.srcLumaRowBytes = planes.srcLumaRowBytes << E.srcRowShift;
        rec.srcChromaRowBytes = planes.srcChromaRowBytes << E.srcRowShift;
        // Parity follows the position in dstRect's coordinates, not the offset within the clip:
        // left 3 and column 2 give 5, which is odd.
        rec.dstColumnParity = static_cast<uint8_t>((g->dstRect.left + E.dstColumn) & 1);
        rec.dstRowParity = static_cast<uint8_t>((g->dstRect.top + E.firstDstRow) & 1);
        const int32_t r = static_cast<int32_t>(E.firstDstRow);
        const int32_t c = E.dstColumn;
        // Here the base address points to a header of big-endian 32-bit offsets and row bytes, and
        // the offsets count from the header itself.
        if (g->dstFormat == kY420) {
            if (base == nullptr) continue;
            const uint32_t lumaOffset = LoadBE32(base), lumaRowBytes = LoadBE32(base + 4);
            const uint32_t cbOffset = LoadBE32(base + 8), cbRowBytes = LoadBE32(base + 12);
            const uint32_t crOffset = LoadBE32(base + 16);
            rec.dst = base + lumaOffset + static_cast<ptrdiff_t>(r) * lumaRowBytes + c;
            // Chroma is halved both ways, rounding up: row 3, column 5 starts at chroma row 2,
            // column 3. Cr uses the Cb row bytes, as the record has one chroma stride.
            rec.cbDst = base + cbOffset + static_cast<ptrdiff_t>((r + 1) >> 1) * cbRowBytes + ((c + 1) >> 1);
            rec.crDst = base + crOffset + static_cast<ptrdiff_t>((r + 1) >> 1) * cbRowBytes + ((c + 1) >> 1);
            rec.dstRowBytes = static_cast<int32_t>(lumaRowBytes);
            rec.dstChromaRowBytes = static_cast<int32_t>(cbRowBytes);
        } else {
            rec.dst = base + static_cast<ptrdiff_t>(rowBytes) * r + static_cast<ptrdiff_t>(c) * bpp;
            rec.dstRowBytes = rowBytes << E.dstRowShift;
        }
        rec.rowCount = E.rowCount;
        // For the half tables this index counts every other row. A clip starting at row 5 gives
        // the even pass index 3 for row 6 and the odd pass index 2 for row 5.
        rec.rowIndex = rows + E.firstRowIndex;
        rec.columnsA = E.columnsA + E.firstColumn;
        rec.columnsB = E.columnsB + E.firstColumn;
        std::memcpy(rec.ditherOffsets, E.ditherOffsets, 4);
        rec.rowStep = E.rowStep;
        rec.rowParity = E.rowParity;
        // A pass can be empty: a clip of row 4 alone has no odd rows.
        if (rec.rowCount != 0) g->blitter(&rec);
    }
}

VYStatus PrepareForBlitThenDoBlit(ScalingGlobals* g, ScalingUserRecord* user) {
    user->startTime = Microseconds();
    FinalGlueBeforeTheBlit(g, user);
    // Unsigned 32-bit subtraction stays right when the low word wraps during the blit: 0xFFFFFFF0
    // to 0x10 gives 32.
    const uint32_t duration = static_cast<uint32_t>(Microseconds()) - static_cast<uint32_t>(user->startTime);
    g->blitTotal += duration;
    g->blitCount += 1;
    // Halving both keeps the average while older blits lose weight: 20000 over 20 becomes 10000
    // over 10.
    if (g->blitCount > kCountedBlits) {
        g->blitTotal >>= 1;
        g->blitCount >>= 1;
    }
    if (g->duptSource != nullptr) {
        const uint32_t average = g->blitCount != 0 ? g->blitTotal / g->blitCount : 0;
        std::memcpy(g->duptSource, &average, sizeof average);
    }
    // Success is returned even when the draw ended early, and such a call still counts in the
    // average.
    return kErrNone;
}
