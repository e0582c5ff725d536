// The engine's per-pixel procedures: what the general span procedure calls for every destination pixel
// when the formats differ or no specialised span procedure exists. GetFEXSetPixelProc chooses one from
// the formats, the quality, the operation and the dither bit, mostly through eight constant tables.
//
// A procedure samples the source (nearest, bilinear with 4-bit weights, or bicubic for some 32-bit
// sources), converts between the formats, combines with the destination by the operation and writes one
// pixel. Every procedure carries its name, so that the tables can be read and checked as data.
#pragma once

#include <cstdint>

#include "codecs/base/raw/transform/engine_records.h"

namespace raw {

struct FEXPixelEntry {
    const char* name;
    FEXSetPixelProc proc;
};

// The tables, indexed as GetFEXSetPixelProc describes.
extern const FEXPixelEntry ptBilinXto32[24];    // ((srcBytes - 1) * 2 + q) * 4 + op
extern const FEXPixelEntry ptBilin32to32[16];   // q * 8 + op
extern const FEXPixelEntry ptBilinXto24[18];    // (srcBytes - 1) * 6 + q * 3 + op
extern const FEXPixelEntry ptBilin32to24[16];   // q * 8 + op
extern const FEXPixelEntry ptBilinXto16[18];    // (srcBytes - 1) * 6 + q * 3 + op
extern const FEXPixelEntry ptBilin32to16[16];   // q * 8 + op
extern const FEXPixelEntry ptBilin32to8[32];    // (dstCode * 2 + q) * 8 + op, dstCode 0 grey, 1 indexed
extern const FEXPixelEntry ptBilin2416to8[48];  // ((srcBytes * 2 + dstCode) * 2 + q) * 4 + op - 32
// The procedures chosen outside the tables: the bicubic copies, the 24-bit dither to 5-5-5 and the
// 8-bit to 8-bit copies and keys (S: the byte itself, D: through the conversion table).
extern const FEXPixelEntry kFEXDirectPixelProcs[8];

// Sets params->setPixelProc and params->coordBias for the pair and operation word; false (procedure
// cleared) only for a format other than 8, 16, 24, 32 and 40 on either side. Reads params->convTable.
bool GetFEXSetPixelProc(uint32_t srcFormat, uint32_t dstFormat, uint32_t opWord, QXSpanParams* params);

// The name of a per-pixel procedure, or null for one that is not of the family.
const char* FEXSetPixelProcName(FEXSetPixelProc proc);

}  // namespace raw
