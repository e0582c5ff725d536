// The skip tests of a macroblock's quantised levels: whether a coding whose residual is
// this small may be replaced by a skip (skipOk) or by no residual at all (zeroOk). Each
// non-zero level adds to an energy by the run of zero levels before it (short runs cost
// more), and large levels or a large energy clear the flags; n loosens the limits of
// zeroOk (0: only skipOk is tested).
#pragma once

#include <cstdint>

#include "codecs/h264/recon/lossify.h"

namespace h264 {

// The energy of a non-zero level by the number of zero levels before it in scan order.
extern const uint32_t EnergyforZeroRuns[16];

// levels: 16 luma 4x4 blocks of 16 levels each in scan order. The zero run restarts at each
// block; the energy runs over the whole macroblock. The flags are only ever cleared.
void CalculateLumaEnergyforSkipMode(const int16_t* levels, uint32_t* skipOk, uint32_t* zeroOk, unsigned n);
// The possibility's DC levels (Cb then Cr) and its AC levels (elements 1 to 15 of each
// block), one energy for the Cb blocks and another for the Cr blocks.
void CalculateChromaEnergyforSkipMode(const ChromaPossibility* poss, uint32_t* skipOk, uint32_t* zeroOk,
                                      unsigned n);

}  // namespace h264
