/*
 * Gives the H.264 CAVLC code its constant neighbour maps and turns syntax values into code lengths
 * and code words. Each map names, for a 4x4 block, the block to its left (first half) and above it
 * (second half), with variants for frame and field macroblocks side by side. The lookup functions
 * check their arguments, flatten them into a table index and report length 0 where no code exists;
 * the MeasureBits forms run the same path without a code word. The remaining functions forward
 * table selection or test whether an intra mode has the neighbours it needs.
 */
#include "codecs/h264/bitstream/cavlc_tables.h"

namespace h264 {

namespace {

// Bit 7 marks a block of the current macroblock and bits 3-6 hold its number, so Own(5) is 0xA8.
constexpr uint8_t Own(int block) {
    return static_cast<uint8_t>(0x80 | block << 3);
}
// The largest value, Nb(15) = 0x78, stays below bit 7, so the mark alone tells the two kinds
// apart.
constexpr uint8_t Nb(int block) {
    return static_cast<uint8_t>(block << 3);
}

}  // namespace

// Entries 16-31, the blocks above. Only 0, 1, 4 and 5 lie in the top row and reach the bottom row
// (10, 11, 14, 15) of the macroblock above. The four luma maps share this half because they differ
// only on the left.
#define H264_LUMA_B                                                                                            \
    Nb(10), Nb(11), Own(0), Own(1), Nb(14), Nb(15), Own(4), Own(5), Own(2), Own(3), Own(8), Own(9), Own(6), \
        Own(7), Own(12), Own(13)

const uint8_t kLumaNeighbor_Tables[32] = {Nb(5),  Own(0), Nb(7),  Own(2),  Own(1),  Own(4),  Own(3),  Own(6),
                                          Nb(13), Own(8), Nb(15), Own(10), Own(9), Own(12), Own(11), Own(14),
                                          H264_LUMA_B};
const uint8_t kLumaNeighbor_Tables_EIsField_AIsFrame[32] = {
    Nb(5), Own(0), Nb(13), Own(2),  Own(1), Own(4),  Own(3),  Own(6),
    Nb(5), Own(8), Nb(13), Own(10), Own(9), Own(12), Own(11), Own(14), H264_LUMA_B};
const uint8_t kLumaNeighbor_Tables_EIsFrameTopMB_AIsField[32] = {
    Nb(5), Own(0), Nb(5), Own(2),  Own(1), Own(4),  Own(3),  Own(6),
    Nb(7), Own(8), Nb(7), Own(10), Own(9), Own(12), Own(11), Own(14), H264_LUMA_B};
const uint8_t kLumaNeighbor_Tables_EIsFrameBotMB_AIsField[32] = {
    Nb(13), Own(0), Nb(13), Own(2),  Own(1), Own(4),  Own(3),  Own(6),
    Nb(15), Own(8), Nb(15), Own(10), Own(9), Own(12), Own(11), Own(14), H264_LUMA_B};

#undef H264_LUMA_B

// Four left entries, then four above. These are plain block numbers, without the shift or the 0x80
// mark of the luma maps.
const uint8_t kChromaNeighbor_Tables[8] = {1, 0, 3, 2, 2, 3, 0, 1};
const uint8_t kChromaNeighbor_Tables_EIsField_AIsFrame[8] = {1, 0, 1, 2, 2, 3, 0, 1};
const uint8_t kChromaNeighbor_Tables_EIsFrameTopMB_AIsField[8] = {1, 0, 1, 2, 2, 3, 0, 1};
const uint8_t kChromaNeighbor_Tables_EIsFrameBotMB_AIsField[8] = {3, 0, 3, 2, 2, 3, 0, 1};

// ---- Code lookups ---------------------------------------------------------------------------

namespace {

bool InRange(int v, int lo, int hi) {
    return v >= lo && v <= hi;
}

// The tables are read only when ok holds, so callers may pass an index computed from values out of
// range.
void Lookup(bool ok, const uint16_t* lengths, const uint16_t* values, int index, int* length, unsigned* code) {
    *length = ok ? lengths[index] : 0;
    if (code != nullptr) *code = ok ? values[index] : 0;
}

}  // namespace

void CAVLC_coeff_token_comp(int table, int totalCoeff, int trailingOnes, int* length, unsigned* code) {
    if (table >= 0 && table <= 2) {
        const bool ok = InRange(totalCoeff, 0, 16) && InRange(trailingOnes, 0, 3);
        // One row of 17 totals per trailingOnes: 2 trailing ones and 5 coefficients give index 2 *
        // 17 + 5 = 39.
        Lookup(ok, &TotalCoeffTrailingOnesTableLength[table][0][0], &TotalCoeffTrailingOnesTableValue[table][0][0],
               trailingOnes * 17 + totalCoeff, length, code);
    } else if (table == 3) {
        // Table 3 is computed rather than looked up, so impossible pairs must be rejected here.
        const bool ok = InRange(totalCoeff, 0, 16) && InRange(trailingOnes, 0, 3) && trailingOnes <= totalCoeff;
        *length = ok ? 6 : 0;
        // Fixed 6-bit codes: 5 coefficients with 2 trailing ones give 4 * 4 + 2 = 18. Zero
        // coefficients can take 3 because that value would otherwise mean 1 coefficient with 3
        // trailing ones.
        if (code != nullptr) {
            *code = !ok ? 0 : totalCoeff == 0 ? 3u : static_cast<unsigned>((totalCoeff - 1) * 4 + trailingOnes);
        }
    } else {
        // Any other table number, negative ones included, selects chroma DC, with at most 4
        // coefficients and rows of 5.
        const bool ok = InRange(totalCoeff, 0, 4) && InRange(trailingOnes, 0, 3);
        Lookup(ok, &TotalCoeffTrailingOnesTableChromaLength[0][0], &TotalCoeffTrailingOnesTableChromaValue[0][0],
               trailingOnes * 5 + totalCoeff, length, code);
    }
}

void CAVLC_total_zeros_comp(int totalCoeff, int totalZeros, int* length, unsigned* code) {
    // Totals 0 and 16 have no row: an empty block has no total_zeros, and a full one has no room
    // for zeros.
    const bool ok = InRange(totalCoeff, 1, 15) && InRange(totalZeros, 0, 15);
    Lookup(ok, &TotalZerosTableLength[0][0], &TotalZerosTableValue[0][0], (totalCoeff - 1) * 16 + totalZeros,
           length, code);
}

void CAVLC_total_zeros_chromaDC_comp(int totalCoeff, int totalZeros, int* length, unsigned* code) {
    const bool ok = InRange(totalCoeff, 1, 3) && InRange(totalZeros, 0, 3);
    Lookup(ok, &TotalZerosChromaDCTableLength[0][0], &TotalZerosChromaDCTableValue[0][0],
           (totalCoeff - 1) * 4 + totalZeros, length, code);
}

void CAVLC_run_before_comp(int zerosLeft, int runBefore, int* length, unsigned* code) {
    const bool ok = zerosLeft >= 1 && InRange(runBefore, 0, 15);
    // All zerosLeft above 6 share the last row: zerosLeft 9 with runBefore 2 reads index 6 * 16 +
    // 2 = 98. For zerosLeft 0 the row is -1, but ok is then false and it goes unused.
    const int row = zerosLeft > 6 ? 6 : zerosLeft - 1;
    Lookup(ok, &RunBeforeTableLength[0][0], &RunBeforeTableValue[0][0], row * 16 + runBefore, length, code);
}

void CAVLC_coeff_token_comp_MeasureBits(int table, int totalCoeff, int trailingOnes, int* length) {
    CAVLC_coeff_token_comp(table, totalCoeff, trailingOnes, length, nullptr);
}
void CAVLC_total_zeros_comp_MeasureBits(int totalCoeff, int totalZeros, int* length) {
    CAVLC_total_zeros_comp(totalCoeff, totalZeros, length, nullptr);
}
void CAVLC_total_zeros_chromaDC_comp_MeasureBits(int totalCoeff, int totalZeros, int* length) {
    CAVLC_total_zeros_chromaDC_comp(totalCoeff, totalZeros, length, nullptr);
}
void CAVLC_run_before_comp_MeasureBits(int zerosLeft, int runBefore, int* length) {
    CAVLC_run_before_comp(zerosLeft, runBefore, length, nullptr);
}

// ---- Table selection ---------------------------------------------------------------------------

int SelectTableCAVLC_Luma_AC(int block, const unsigned char* own, const unsigned char* left,
                             const unsigned char* upper, const MacroBlock* mb) {
    return CavlcLumaTable(block, own, left, upper, mb);
}

int SelectTableCAVLC_Chroma_AC(int block, const unsigned char* own, const unsigned char* left,
                               const unsigned char* upper, const unsigned char* leftSecond, const MacroBlock* mb) {
    return CavlcChromaTable(block, own, left, upper, leftSecond, mb);
}

// ---- Intra mode tests ------------------------------------------------------------------------

int isValidIntra4x4PredModeToUse(unsigned char mode, unsigned char* available) {
    // available[2] is not consulted; no mode's result depends on it.
    const bool left = available[0] != 0, upper = available[1] != 0, upperLeft = available[3] != 0;
    switch (mode) {
        case 0:
        case 3:
        case 7:
            return upper ? 1 : 0;
        case 1:
        case 8:
            return left ? 1 : 0;
        case 2:
            return 1;
        // Modes 4 to 6 predict diagonally across the top-left corner, so they need all three
        // neighbours.
        case 4:
        case 5:
        case 6:
            return left && upper && upperLeft ? 1 : 0;
        default:
            return 0;
    }
}

// Any nonzero flag counts as available. DC (2) is valid without neighbours, while plane (3) needs
// all three.
int isValidIntra16x16PredModeToUse(unsigned char mode, unsigned upper, unsigned left, unsigned upperLeft) {
    switch (mode) {
        case 2:
            return 1;
        case 0:
            return upper ? 1 : 0;
        case 1:
            return left ? 1 : 0;
        case 3:
            return upper && left && upperLeft ? 1 : 0;
        default:
            return 0;
    }
}

int isValidChromaPredModeToUse(unsigned char mode, unsigned upper, unsigned left, unsigned upperLeft) {
    return isValidIntra16x16PredModeToUse(mode, upper, left, upperLeft);
}

}  // namespace h264
