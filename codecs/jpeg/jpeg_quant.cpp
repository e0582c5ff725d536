// Quantisation tables: the quality tables, their scaling for the inverse DCT (decoder) or
// into reciprocals (compressor), and the defaults installed at every preflight.
#include <cmath>

#include "codecs/jpeg/jpeg_markers.h"
#include "codecs/jpeg/jpeg_tables.h"
#include "host/memory/memory.h"

namespace {

// The weight of row or column k: cos(pi/4), cos(k pi/16) for 1..4, cos((8 - k) pi/16) for
// 5..7, each divided by 4.
double Weight(int k) {
    constexpr double kPi = 3.14159265358979323846;
    if (k == 0) return std::cos(kPi / 4) / 4;
    if (k <= 4) return std::cos(k * kPi / 16) / 4;
    // Rows 5 to 7 mirror rows 3 to 1, and row 4 weighs the same as row 0 (about 0.177), so the
    // largest weight is about 0.245, at rows 1 and 7.
    return std::cos((8 - k) * kPi / 16) / 4;
}

UInt16 ClampEntry(SInt64 v) {
    return static_cast<UInt16>(v < 1 ? 1 : v > 255 ? 255 : v);
}

}  // namespace

// Works in place on raw steps laid out row by row, so it must run once per fill of the table; a
// second call would weight values already scaled. Afterwards entry / 2^shift is about step *
// weight * 128 in mode 0, and 2 * weight / step in any other mode.
void scale_QT(JPEGDGlobals*, JPEGQuantTable* table, int mode) {
    SInt64 t[64];
    SInt64 largest = 1;
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 8; ++c) {
            const int i = 8 * r + c;
            const double q = table->entries[i];
            const double w = Weight(r) * Weight(c);
            double v;
            if (mode == 0) {
                v = q * w * 1048576.0;  // 2^20
            } else {
                // A zero step gets a zero reciprocal instead of a division by zero.
                v = q == 0 ? 0 : w * 1073741824.0 / q;  // 2^30
            }
            t[i] = static_cast<SInt64>(v);  // toward zero
            if (t[i] > largest) largest = t[i];
        }
    }
    // Finds the smallest shift that fits the largest rounded value in 16 bits, so the whole table
    // shares one shift. With every step 16 in mode 0 the largest is 1008666: s = 3 gives 126083, s
    // = 4 gives 63042, and the stored shift is 13 - 4 = 9. Starting at 1 keeps the rounding term's
    // shift count from going negative.
    int s = 1;
    while (((largest + (SInt64{1} << (s - 1))) >> s) > 65535)
        ++s;
    for (int i = 0; i < 64; ++i) {
        const UInt16 scaled = static_cast<UInt16>((t[i] + (SInt64{1} << (s - 1))) >> s);
        if (mode == 0) {
            table->entries[i] = scaled;
        } else {
            t[i] = scaled;
        }
    }
    if (mode != 0) {
        // The reordering reads from t because writing entries in place would overwrite values
        // still to be moved.
        for (int i = 0; i < 64; ++i)
            table->entries[i] = static_cast<UInt16>(t[JPEGNaturalIndex(i)]);
    }
    table->shift = static_cast<UInt16>((mode == 0 ? 13 : 29) - s);
}

void setiqstep(JPEGDGlobals* g, int q, bool useCustom) {
    UInt16* lum = g->quantTables[0].entries;
    UInt16* chrom = g->quantTables[1].entries;
    // The chrominance table is read only for its first 26 entries; each later one is 99.
    auto chromBase = [](int i) -> int { return i < 26 ? tables.chrominanceQuant[i] : 99; };
    if (g->percentageScaling) {
        SInt64 factor = 2;
        if (q != 0) {
            // Larger q means finer steps: q = 128 gives p = 200, percent 25, factor 200; q = 256
            // gives factor 100, the base tables; q = 512 gives p = 50, percent 75, factor 50.
            const SInt64 p = 25600 / q;
            const SInt64 percent = p > 100 ? 5000 / p : 100 - p / 2;
            factor = percent <= 0    ? 5000
                     : percent > 99  ? 2
                     : percent >= 50 ? 200 - 2 * percent
                                     : 5000 / percent;
        }
        for (int i = 0; i < 64; ++i) {
            lum[i] = ClampEntry((tables.luminanceQuant[i] * factor + 50) / 100);
            chrom[i] = ClampEntry((chromBase(i) * factor + 50) / 100);
        }
    } else if (q != 0) {
        for (int i = 0; i < 64; ++i) {
            // The added 1 keeps a step from reaching zero when the division truncates to nothing.
            lum[i] = static_cast<UInt16>(tables.luminanceQuant[i] * 256 / q + 1);
            chrom[i] = static_cast<UInt16>(i < 26 ? tables.chrominanceQuant[i] * 256 / q + 1 : 25344 / q + 1);
        }
    } else {
        for (int i = 0; i < 64; ++i)
            lum[i] = chrom[i] = i == 0 ? 2 : 1;
    }
    if (!useCustom) return;
    const Handle custom[2] = {g->customLuminanceTable, g->customChrominanceTable};
    for (int t = 0; t < 2; ++t) {
        // A custom table that is absent, empty or under 64 bytes leaves the computed one standing,
        // separately for each of the two.
        if (custom[t] == nullptr || *custom[t] == nullptr || GetHandleSize(custom[t]) < 64) continue;
        const UInt8* bytes = reinterpret_cast<const UInt8*>(*custom[t]);
        for (int i = 0; i < 64; ++i)
            g->quantTables[t].entries[i] = bytes[i] == 0 ? 1 : bytes[i];
    }
}

void SetDefaultTables(JPEGDGlobals* g) {
    if (g->sharedTables == nullptr) g->sharedTables = initSharedDGlobals();
    // Without shared tables the Huffman pointers keep their earlier values, while the quantisation
    // defaults below are still installed.
    if (JPEGSharedDGlobals* shared = g->sharedTables) {
        g->dcTableOfScanComponent[0] = &shared->tables[kJPEGSharedDCLuminance];
        g->dcTableOfScanComponent[1] = g->dcTableOfScanComponent[2] =
            &shared->tables[kJPEGSharedDCChrominance];
        g->acTableOfScanComponent[0] = &shared->tables[kJPEGSharedACLuminance];
        g->acTableOfScanComponent[1] = g->acTableOfScanComponent[2] =
            &shared->tables[kJPEGSharedACChrominance];
    }
    // Must precede scaling, since it writes raw steps over whatever scaled entries the tables
    // held.
    setiqstep(g, 512, false);
    scale_QT(g, &g->quantTables[0], 0);
    scale_QT(g, &g->quantTables[1], 0);
    g->quantTableOfComponent[0] = &g->quantTables[0];
    g->quantTableOfComponent[1] = g->quantTableOfComponent[2] = &g->quantTables[1];
}
