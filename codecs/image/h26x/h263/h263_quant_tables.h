// The H.263 quantisation tables one component keeps for all its instances: the dequantisation
// rows every QUANT hands the inverse transforms (both modes), and the encoder's quantiser lookup
// tables.
#pragma once

#include <cstdint>

#include "host/core/status.h"

struct QuantTables {
    // Row q (1..31; rows 0 and 32 stay 0), entry LEVEL + 128: round(REC x 256), and the same times
    // 1/sqrt 2 for the first row and column of a block.
    int32_t dequant[33][256];
    int32_t dequantScaled[33][256];
    // Encoder only: table q for coefficients -4096..4095, 16-bit levels for q 1..7, 8-bit above.
    void* quantRow[32];
    const void* quantCentre[32];  // the entry for coefficient 0
};

// REC, the H.263 reconstruction of LEVEL at quantiser q.
inline int32_t H263Reconstruction(int32_t q, int32_t level) {
    if (level == 0) return 0;
    const int32_t magnitude = level < 0 ? -level : level;
    const int32_t rec = q * (2 * magnitude + 1) - ((q & 1) == 0 ? 1 : 0);
    return level < 0 ? -rec : rec;
}

// Mode 0 (encoder) builds the lookup tables too. 0, or 1 when a block cannot be obtained.
VYStatus InitQuantTables(QuantTables** slot, int32_t mode);
VYStatus KillQuantTables(QuantTables** slot);

// The rows of QUANT q as the inverse transforms take them: pointers at LEVEL 0.
inline const int32_t* H263InnerRow(const QuantTables* t, int32_t q) {
    return t->dequant[q] + 128;
}
inline const int32_t* H263EdgeRow(const QuantTables* t, int32_t q) {
    return t->dequantScaled[q] + 128;
}
