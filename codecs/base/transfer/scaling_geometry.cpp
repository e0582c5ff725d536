// The scaling geometry: which two source columns and rows each destination pixel takes, for every field
// mode and pass, and where each pass starts. Every division and rounding is done here, once per
// destination; the kernels only follow the tables.
#include <algorithm>
#include <cstdlib>
#include <new>

#include "codecs/base/transfer/scaling_globals.h"
#include "host/core/fixmath.h"
#include "host/core/status.h"

namespace {

constexpr int32_t kOne = 0x10000;

// The dither offsets of a pass, by the pass: the whole frame, even rows, odd rows.
constexpr uint8_t kDitherOffsetsByPass[kScalingPasses][4] = {{0, 2, 1, 3}, {0, 1, 0, 1}, {2, 3, 2, 3}};

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

bool LastOfBlock(int32_t index, uint8_t blockSize) {
    return blockSize != 0 && (index & (blockSize - 1)) == blockSize - 1;
}

ScalingIndexPair Pair(int32_t a, int32_t b, int shift = 0) {
    return {static_cast<uint16_t>(a << shift), static_cast<uint16_t>(b << shift)};
}

// Additions of s to x until x >> 16 leaves c; x is left at the new position.
int32_t RunLength(int64_t* x, int64_t c, int64_t s) {
    int32_t n = 0;
    do {
        *x += s;
        ++n;
    } while ((*x >> 16) == c);
    return n;
}

// The shrinking column method (a step of at least 1.0).
void ShrunkColumns(ScalingGlobals* g, int64_t hs, int32_t sL, int32_t sR, int32_t w) {
    int64_t x = int64_t{sL} << 16;
    const int64_t half = hs >> 1;
    for (int32_t i = 0; i < w; ++i) {
        const int32_t a = Clamp(static_cast<int32_t>((x + 0x7FFF) >> 16), sL, sR - 1);
        int32_t b = Clamp(static_cast<int32_t>((x + half + 0x7FFF) >> 16), sL, sR - 1);
        if (g->deblock && LastOfBlock(a, g->deblockColumns) && b == a) b = Clamp(a + 1, sL, sR - 1);
        g->columnsA[i] = g->columnsB[i] = Pair(a, b);
        x += hs;
    }
}

// The expanding column method: each source column's run of destination columns is split into pure and
// blend entries, differently for A and B so that alternate rows blend at alternate places.
void ExpandedColumns(ScalingGlobals* g, int64_t hs, int32_t sL, int32_t sR, int32_t w) {
    const int64_t s = hs < 0 ? -hs : hs;
    int64_t x = int64_t{sL} << 16;
    int64_t c = sL;
    bool t = true;
    int32_t fillA = 0, fillB = 0;
    auto put = [&](ScalingIndexPair* table, int32_t* fill, int32_t count, ScalingIndexPair e) {
        for (int32_t k = 0; k < count && *fill < w; ++k)
            table[(*fill)++] = e;
    };
    while (fillA < w) {
        const int32_t n = RunLength(&x, c, s);
        const int64_t next = x >> 16;
        const int32_t k = n >> 1;
        int32_t pureA, blendA, pureB, blendB;
        if ((n & 1) == 0) {
            pureA = n > 2 ? k + 1 : k;
            blendA = n > 2 ? k - 1 : k;
            pureB = blendB = k;
        } else {
            pureA = t ? k + 1 : k;
            blendA = t ? k : k + 1;
            pureB = t ? k : k + 1;
            blendB = t ? k + 1 : k;
            t = !t;
        }
        if (g->deblock && LastOfBlock(static_cast<int32_t>(c), g->deblockColumns)) {
            pureA = pureB = n > 1 ? 1 : 0;
            blendA = blendB = n > 1 ? n - 1 : 1;
        }
        const int32_t cc = Clamp(static_cast<int32_t>(c), sL, sR - 1);
        const int32_t cn = Clamp(static_cast<int32_t>(next), sL, sR - 1);
        put(g->columnsA, &fillA, pureA, Pair(cc, cc));
        put(g->columnsA, &fillA, blendA, Pair(cc, cn));
        put(g->columnsB, &fillB, pureB, Pair(cc, cc));
        put(g->columnsB, &fillB, blendB, Pair(cc, cn));
        c = next;
    }
    if (hs < 0) {
        std::reverse(g->columnsA, g->columnsA + w);
        std::reverse(g->columnsB, g->columnsB + w);
    }
}

void Split(const ScalingIndexPair* from, int32_t half, int parity, ScalingIndexPair* to) {
    for (int32_t i = 0; i < half; ++i)
        to[i] = from[2 * i + parity];
}

// The entries past the destination's own rows or columns (the tables are rounded up) repeat its last
// entry. A mirrored table is walked and reversed over the destination's own size only, so that its first
// entry is the source's last row or column whatever the rounding.
void PadFrom(ScalingIndexPair* table, int32_t used, int32_t count) {
    for (int32_t i = used; i < count; ++i)
        table[i] = table[used - 1];
}

void BuildRowTable(ScalingGlobals* g, Fixed step, int32_t start, int32_t rows, int32_t count, int32_t r0,
                   int32_t r1, ScalingIndexPair* table) {
    if (step >= kOne) {
        S_BuildIndexTablesH_Shrunk(g, step, start, rows, r0, r1, table);
    } else {
        S_BuildIndexTablesH_Expanded(g, step, start, rows, r0, r1, table);
    }
    PadFrom(table, rows, count);
}

}  // namespace

void DisposeIndexArrayHTables(ScalingGlobals* g) {
    for (auto& mode : g->rowTables)
        for (ScalingIndexPair*& t : mode) {
            delete[] t;
            t = nullptr;
        }
}

void DisposeColumnTables(ScalingGlobals* g) {
    delete[] g->columnsA;
    delete[] g->columnsB;
    g->columnsA = g->columnsB = nullptr;
}

void S_BuildIndexTablesH_Shrunk(ScalingGlobals* g, Fixed step, int32_t start, int32_t count, int32_t firstRow,
                                int32_t lastRow, ScalingIndexPair* table) {
    const int64_t v = std::llabs(int64_t{step});
    const int64_t half = v / 2;
    int64_t p = start;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t a = Clamp(static_cast<int32_t>(p >> 16), firstRow, lastRow);
        int32_t b = Clamp(static_cast<int32_t>((p + half) >> 16), firstRow, lastRow);
        if (g->deblock && LastOfBlock(a, g->deblockRows) && b == a) b = Clamp(a + 1, firstRow, lastRow);
        table[i] = Pair(a, b);
        p += v;
    }
    if (step < 0 && count >= 2) std::reverse(table, table + count);
}

void S_BuildIndexTablesH_Expanded(ScalingGlobals* g, Fixed step, int32_t start, int32_t count,
                                  int32_t firstRow, int32_t lastRow, ScalingIndexPair* table) {
    const int64_t s = std::llabs(int64_t{step});
    if (s == 0 || count <= 0) return;
    int64_t p = start;
    int64_t c = p >> 16;
    bool t = true;
    int32_t fill = 0;
    while (fill < count) {
        const int32_t n = RunLength(&p, c, s);
        const int64_t next = p >> 16;
        const int32_t k = n >> 1;
        int32_t pure = k, blend = k;
        if (n & 1) {
            pure = t ? k + 1 : k;
            blend = t ? k : k + 1;
            t = !t;
        }
        if (g->deblock && LastOfBlock(static_cast<int32_t>(c), g->deblockRows)) {
            pure = n > 1 ? 1 : 0;
            blend = n > 1 ? n - 1 : 1;
        }
        const int32_t cc = Clamp(static_cast<int32_t>(c), firstRow, lastRow);
        const int32_t cn = Clamp(static_cast<int32_t>(next), firstRow, lastRow);
        for (int32_t j = 0; j < pure && fill < count; ++j)
            table[fill++] = Pair(cc, cc);
        for (int32_t j = 0; j < blend && fill < count; ++j)
            table[fill++] = Pair(cc, cn);
        c = next;
    }
    if (step < 0 && count >= 2) std::reverse(table, table + count);
}

VYStatus CalculateScaling(ScalingGlobals* g, const MatrixRecord& matrix, const Rect& srcRect,
                       const Rect& dstRect, const Rect& clipRect) {
    const int32_t sT = srcRect.top, sL = srcRect.left, sB = srcRect.bottom, sR = srcRect.right;
    const int32_t dT = dstRect.top, dL = dstRect.left, dB = dstRect.bottom, dR = dstRect.right;
    DisposeColumnTables(g);
    DisposeIndexArrayHTables(g);
    g->clipWidth = 0;
    // An empty source or destination has no scale (and would divide by zero or never end its walk).
    if (sR <= sL || sB <= sT || dR <= dL || dB <= dT) return kErrParam;

    // 1. Steps, negative for mirror images.
    Fixed hs = FixDiv((sR - sL) << 16, (dR - dL) << 16);
    Fixed vs = FixDiv((sB - sT) << 16, (dB - dT) << 16);
    if (matrix.matrix[0][0] <= 0) hs = -hs;
    if (matrix.matrix[1][1] <= 0) vs = -vs;

    // 2. The clip, kept inside the destination rectangle so that every pass stays inside its tables.
    const int32_t cL = std::max<int32_t>(clipRect.left, dL), cR = std::min<int32_t>(clipRect.right, dR);
    const int32_t cT = std::max<int32_t>(clipRect.top, dT), cB = std::min<int32_t>(clipRect.bottom, dB);
    g->clipWidth = std::max(0, cR - cL);

    // 3.-7. Column tables.
    const int32_t w = (dR - dL) + ((dR - dL) & 1);
    const int32_t h = ((dB - dT) + 3) & ~3;
    g->columnsA = new (std::nothrow) ScalingIndexPair[w];
    g->columnsB = new (std::nothrow) ScalingIndexPair[w];
    if (g->columnsA == nullptr || g->columnsB == nullptr) {
        DisposeColumnTables(g);
        return kErrMemFull;
    }
    if (hs >= kOne) {
        ShrunkColumns(g, hs, sL, sR, dR - dL);
    } else {
        ExpandedColumns(g, hs, sL, sR, dR - dL);
    }
    PadFrom(g->columnsA, dR - dL, w);
    PadFrom(g->columnsB, dR - dL, w);
    if (g->columnIndexShift)
        for (int32_t i = 0; i < w; ++i) {
            g->columnsA[i] = Pair(g->columnsA[i].first, g->columnsA[i].second, g->columnIndexShift);
            g->columnsB[i] = Pair(g->columnsB[i].first, g->columnsB[i].second, g->columnIndexShift);
        }
    if (!g->horizontalFilter) std::copy(g->columnsA, g->columnsA + w, g->columnsB);

    // 8. The destination rows the clip keeps.
    const int32_t f = cT - dT;
    const int32_t l = cB - dT - 1;

    // 9. Row tables: mode 0 always, the field modes unless the frame is progressive.
    const bool fields = g->fieldMode != kScalingFieldProgressive;
    for (int mode = 0; mode < kScalingFieldModes; ++mode) {
        if (mode > 0 && !fields) break;
        for (int pass = 0; pass < kScalingPasses; ++pass) {
            if (mode == 1 && pass == 0) continue;
            const int32_t n = pass == 0 ? h : h / 2;
            g->rowTables[mode][pass] = new (std::nothrow) ScalingIndexPair[n];
            if (g->rowTables[mode][pass] == nullptr) {
                DisposeIndexArrayHTables(g);
                DisposeColumnTables(g);
                return kErrMemFull;
            }
        }
    }

    // 10.-12. The frame table, the field tables and their even and odd rows.
    BuildRowTable(g, vs, sT << 16, dB - dT, h, sT, sB - 1, g->rowTables[0][0]);
    if (fields) {
        const Fixed hv = vs / 2;
        const int32_t top = (sT << 16) >> 1;
        BuildRowTable(g, hv, top, dB - dT, h, sT >> 1, (sB - 1) >> 1, g->rowTables[2][0]);
        BuildRowTable(g, hv, top - 0x8000, dB - dT, h, sT >> 1, (sB - 1) >> 1, g->rowTables[3][0]);
    }
    for (int mode : {0, 2, 3}) {
        if (g->rowTables[mode][0] == nullptr) continue;
        Split(g->rowTables[mode][0], h / 2, 0, g->rowTables[mode][1]);
        Split(g->rowTables[mode][0], h / 2, 1, g->rowTables[mode][2]);
    }
    if (fields) {
        Split(g->rowTables[2][0], h / 2, 0, g->rowTables[1][1]);
        Split(g->rowTables[3][0], h / 2, 1, g->rowTables[1][2]);
    }

    // 13.-14. Pass entries.
    const int32_t e = (f >> 1) + (f & 1);
    const int32_t o = (l & 1) == 0 ? (l >> 1) - 1 : (l >> 1);
    const int32_t counts[kScalingPasses] = {l - f + 1, (l >> 1) - e + 1, o - (f >> 1) + 1};
    const int32_t firstIndex[kScalingPasses] = {f, e, f >> 1};
    const int32_t firstRow[kScalingPasses] = {f, 2 * e, (f & ~1) + 1};
    const uint16_t firstColumn = static_cast<uint16_t>(std::max(0, cL - dL));
    for (int mode = 0; mode < kScalingFieldModes; ++mode) {
        if (mode > 0 && !fields) break;
        for (int pass = 0; pass < kScalingPasses; ++pass) {
            ScalingPassEntry& E = g->passes[mode][pass];
            E.columnsA = pass == 2 ? g->columnsB : g->columnsA;
            E.columnsB = pass == 1 ? g->columnsA : g->columnsB;
            E.firstColumn = E.dstColumn = firstColumn;
            E.rowCount = static_cast<uint16_t>(std::max(0, counts[pass]));
            E.firstRowIndex = static_cast<uint16_t>(E.rowCount ? firstIndex[pass] : 0);
            E.firstDstRow = static_cast<uint32_t>(E.rowCount ? firstRow[pass] : 0);
            E.srcRowShift = mode > 0 ? 1 : 0;
            E.dstRowShift = pass > 0 ? 1 : 0;
            std::copy(kDitherOffsetsByPass[pass], kDitherOffsetsByPass[pass] + 4, E.ditherOffsets);
            E.rowStep = pass > 0 ? 2 : 1;
            E.rowParity = pass == 2 ? 1 : 0;
        }
    }
    return kErrNone;
}
