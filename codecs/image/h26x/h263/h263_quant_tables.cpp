/*
 * Builds lookup tables that stand in for the H.263 quantiser arithmetic, one row for each q from 1
 * to 31. InitQuantTables fills the dequantisation rows in both modes and, for the encoder, adds
 * rows that map a coefficient straight to its level; a filled slot is left as it is.
 * KillQuantTables disposes of the rows before the struct that holds their addresses.
 */
#include "codecs/image/h26x/h263/h263_quant_tables.h"

#include "codecs/image/h26x/core/h26x_memory.h"
#include "codecs/image/h26x/core/h26x_state.h"

namespace {

// The cast truncates toward zero, so the half is added away from zero and LEVEL and -LEVEL round
// to opposite values.
int32_t Rounded(double product) {
    return static_cast<int32_t>(product + (product >= 0 ? 0.5 : -0.5));
}

// sign(c) x max(0, trunc((|c| - q + e) / 2q)), e = 1 for even q.
int32_t Level(int32_t c, int32_t q) {
    if (c == 0) return 0;
    const int32_t magnitude = c < 0 ? -c : c;
    const int32_t n = magnitude - q + ((q & 1) == 0 ? 1 : 0);
    const int32_t level = n <= 0 ? 0 : n / (2 * q);
    return c < 0 ? -level : level;
}

}  // namespace

VYStatus InitQuantTables(QuantTables** slot, int32_t mode) {
    if (*slot) return kErrNone;
    auto* t = static_cast<QuantTables*>(MEM_NewSysClear(sizeof(QuantTables)));
    if (!t) return kH26xNoMemory;
    *slot = t;
    for (int32_t q = 1; q <= 31; ++q)
        for (int32_t level = -128; level < 128; ++level) {
            const double rec = H263Reconstruction(q, level);
            t->dequant[q][level + 128] = Rounded(rec * 256);
            t->dequantScaled[q][level + 128] = Rounded(rec * 256 * 0.7071067811865476);
        }
    if (mode != kH26xEncoderMode) return kErrNone;
    for (int32_t q = 1; q <= 31; ++q) {
        MEM_Dispose(t->quantRow[q]);
        t->quantRow[q] = nullptr;
        t->quantCentre[q] = nullptr;
        // At q = 7 coefficient 2,047 gives level 145, too large for a signed byte, so these rows
        // take two bytes an entry.
        const bool wide = q < 8;
        void* row = MEM_NewSysClear(wide ? 16384 : 8192);
        if (!row) return kH26xNoMemory;
        t->quantRow[q] = row;
        if (wide) {
            auto* entries = static_cast<int16_t*>(row);
            for (int32_t c = -4096; c < 4096; ++c) entries[c + 4096] = static_cast<int16_t>(Level(c, q));
            t->quantCentre[q] = entries + 4096;
        } else {
            // Coefficients up to 2,047 give levels within -127..127; larger ones saturate there
            // instead of wrapping in the byte.
            auto* entries = static_cast<int8_t*>(row);
            for (int32_t c = -4096; c < 4096; ++c) {
                const int32_t level = Level(c, q);
                entries[c + 4096] = static_cast<int8_t>(level > 127 ? 127 : level < -127 ? -127 : level);
            }
            t->quantCentre[q] = entries + 4096;
        }
    }
    return kErrNone;
}

VYStatus KillQuantTables(QuantTables** slot) {
    if (QuantTables* t = *slot) {
        for (void* row : t->quantRow) MEM_Dispose(row);
        MEM_Dispose(t);
    }
    *slot = nullptr;
    return kErrNone;
}
