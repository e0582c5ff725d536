// The H.263 encoder's group-of-blocks and macroblock layers: the optional GOB header, and each
// macroblock's prediction, forward transform, quantisation, skip decision, macroblock layer (COD,
// MCBPC, CBPY, DQUANT, MVD) and block layer (INTRADC, TCOEF), with the macroblock rebuilt into
// the reconstruction store by the decoder's own rules, so that the next picture is predicted from
// exactly what a decoder shows.
#pragma once

#include <cstdint>

#include "codecs/image/h26x/h263/h263_gob.h"
#include "host/core/status.h"

struct InstanceGlobals;
struct SourceInfo;
struct Stream;

inline constexpr VYStatus kH263MbSent = 0;
inline constexpr VYStatus kH263MbSkipped = 2;
inline constexpr VYStatus kH263BadDQuant = kErrCodecNothingToBlit;

// Bits written so far into the current output.
inline int32_t H263BitsWritten(const Stream* s);

// Codes group g->sundry->gobNumber of the picture being coded; 1 when any macroblock of it was
// sent (COD 0, or an INTRA picture), else 0.
int32_t H263CMPR_GOB(InstanceGlobals* g, const SourceInfo* info, H263Records records);
// Writes a GOB header at the next byte boundary; returns the byte offset of its start code.
int32_t H263CMPR_GOBHeader(Stream* s, int32_t gobNumber, int32_t cpm, int32_t gsbi, int32_t gfid, int32_t gquant);
struct HuffmanTables;
struct SundryTables;
// The TCOEF events of the non-zero levels of scan positions start..end (the last one LAST), with
// ESCAPE for events without a code; raises *R and *C to their largest zigzag row and column and
// returns the position after the last level (start when there is none).
int32_t H263CMPR_BlockEvents(Stream* s, const HuffmanTables* h, const SundryTables* t, const int16_t* scanned,
                             int32_t start, int32_t end, int32_t* R, int32_t* C);
// Codes macroblock (gobNumber, mbNumber) as g->macroBlock->mbType with the vectors and SADs
// in the macroblock record: kH263MbSent, kH263MbSkipped, or kH263BadDQuant (nothing written).
VYStatus H263CMPR_MbS16(InstanceGlobals* g, H263Records records);

#include "codecs/image/h26x/core/h26x_state.h"

inline int32_t H263BitsWritten(const Stream* s) {
    return 32 * s->wordIndex - s->bitsLeft + 32;
}
