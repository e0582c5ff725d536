// The intra 4x4 and 8x8 luma mode decisions.
#include "codecs/h264/encoder/mb/intra_decision.h"

#include <algorithm>
#include <cstring>

#include "codecs/h264/bitstream/cabac_mb_parse.h"
#include "codecs/h264/bitstream/cabac_mb_write.h"
#include "codecs/h264/bitstream/cavlc_tables.h"
#include "codecs/h264/bitstream/mb_layer_write.h"
#include "codecs/h264/decode/frame.h"
#include "codecs/h264/dsp/inverse_transform.h"
#include "codecs/h264/recon/dequant.h"
#include "codecs/h264/recon/intra_decode.h"
#include "codecs/h264/recon/lossify.h"

namespace h264 {

// Chooses an intra prediction mode for each 4x4 or 8x8 luma block of a macroblock by trial:
// predict, quantise, rebuild the residual, and weigh distortion against bits. Blocks go in coding
// order, since each one predicts both its mode and its pixels from earlier ones, so a driver
// stores the chosen mode in the context and the rebuilt pixels in its working picture before it
// moves on. Trials live in a few slots and the winner is copied into the macroblock's record. The
// 8x8 and the fast 4x4 drivers work in a local copy; the 4x4 RdOpt driver works in the frame and
// restores it at the end.
const uint8_t block4x4OrderingToColTable[16] = {0, 4, 0, 4, 8, 12, 8, 12, 0, 4, 0, 4, 8, 12, 8, 12};
// Pixel offsets of a 4x4 block within the macroblock, indexed by coding order: block 6 is at
// column 8, row 4.
const uint8_t block4x4OrderingToRowTable[16] = {0, 0, 4, 4, 0, 0, 4, 4, 8, 8, 12, 12, 8, 8, 12, 12};
// By mode, the byte of BlockAvailability that must be set, counted in the order Record fills it: 0
// left, 1 top, 4 the constant 1 (DC needs nothing), 5 left, top and top-left together. No mode
// asks for byte 2, top right: modes 3 and 7 need only the top, and the reference setup is told
// separately whether the top right exists.
const uint8_t HadBkIdxTab[9] = {1, 0, 4, 1, 5, 5, 5, 1, 0};

namespace {

// The fifth value is a constant 1 and the sixth joins three flags, so one byte lookup answers for
// a mode whatever number of neighbours it needs.
constexpr BlockAvailability Record(bool left, bool top, bool topRight, bool topLeft) {
    return {uint8_t(left), uint8_t(top), uint8_t(topRight), uint8_t(topLeft), 1, uint8_t(left && top && topLeft)};
}

// The bits of b interleave the position: bits 0 and 2 give the column, bits 1 and 3 the row. Block
// 6 (0110) is column 2, row 1. A neighbour inside the macroblock counts as present when it comes
// earlier in coding order; outside, the mask decides.
constexpr BlockAvailability Block4x4(int b, int mask) {
    const int bx = ((b >> 2) & 1) * 2 + (b & 1), by = ((b >> 3) & 1) * 2 + ((b >> 1) & 1);
    const bool L = mask & kNbLeft, T = mask & kNbTop, TR = mask & kNbTopRight, TL = mask & kNbTopLeft;
    const bool left = bx > 0 || L, top = by > 0 || T;
    // On the left edge below the first row the top-left pixel belongs to the left macroblock, and
    // on the top edge past the first column to the one above. Only block 0 needs the diagonal
    // macroblock.
    const bool topLeft = bx > 0 && by > 0 ? true : bx == 0 && by == 0 ? TL : bx == 0 ? L : T;
    bool topRight = false;
    switch (b) {
        // Blocks 0, 1 and 4 have their top right in the macroblock above; block 5 is the top right
        // corner and reads the next one along.
        case 0: case 1: case 4: topRight = T; break;
        case 5: topRight = TR; break;
        // The top right lies inside the macroblock and is already coded: for block 6 it is block
        // 5, for block 12 block 7.
        case 2: case 6: case 8: case 9: case 10: case 12: case 14: topRight = true; break;
        // Blocks 3 and 11 would read blocks 4 and 12, which are coded later; 7, 13 and 15 would
        // read the macroblock to the right.
        default: topRight = false; break;
    }
    return Record(left, top, topRight, topLeft);
}

constexpr BlockAvailability Block8x8(int k, int mask) {
    const bool L = mask & kNbLeft, T = mask & kNbTop, TR = mask & kNbTopRight, TL = mask & kNbTopLeft;
    const bool left = (k & 1) || L, top = k >= 2 || T;
    const bool topLeft = k == 0 ? TL : k == 1 ? T : k == 2 ? L : true;
    // Block 2 reads block 1, already coded; block 3 would read the macroblock to the right, so it
    // never has a top right.
    const bool topRight = k == 0 ? T : k == 1 ? TR : k == 2;
    return Record(left, top, topRight, topLeft);
}

// Evaluates f for every block and every 4-bit neighbour mask at compile time. The array is wrapped
// in a struct because a function cannot return a bare array.
template <int Blocks, typename F>
constexpr auto Table(F f) {
    struct T {
        BlockAvailability v[Blocks][16];
    } t{};
    for (int b = 0; b < Blocks; ++b)
        for (int m = 0; m < 16; ++m) t.v[b][m] = f(b, m);
    return t;
}
constexpr auto k4x4Table = Table<16>(Block4x4);
constexpr auto k8x8Table = Table<4>(Block8x8);

constexpr uint32_t kFastStartCost = 999999;
constexpr uint32_t k8x8FullStartCost = 99999999;
// The largest int32_t, so a cost that beats it, or a later best, fits the 32-bit best cost.
constexpr int32_t k4x4FullStartCost = 2147483647;

// By best mode, the two modes beside it worth a try.
const uint8_t kAlternates[9][2] = {{5, 7}, {6, 8}, {0, 0}, {7, 8}, {5, 6}, {0, 0}, {0, 0}, {0, 0}, {0, 0}};
// By the slot that holds the best trial, the two of three slots that may be overwritten.
const uint8_t kTestIndexTable[3][2] = {{1, 2}, {0, 2}, {0, 1}};
// DC goes first: with a later candidate taken only when strictly cheaper, a tie stays with the
// earlier one.
const uint8_t kInitial4x4[5] = {2, 0, 1, 3, 4};

uint8_t AvailabilityByte(const BlockAvailability& av, int index) {
    const uint8_t* bytes = &av.left;
    return bytes[index];
}

// The corner flags change places here: Record puts top right before top left, while this
// initialiser gives top left first.
IntraAvailability Kernel(const BlockAvailability& av) {
    return {av.left != 0, av.top != 0, av.topLeft != 0, av.topRight != 0};
}

// Removes the modes the neighbours do not allow; the number left.
int RemoveUnavailable(uint32_t* candidates, const BlockAvailability& av) {
    // The list is edited in place, so the caller sees the removals. With only the left neighbour,
    // modes 1, 2 and 8 stay and the result is 3; a result of 9 needs left, top and top left.
    int count = 0;
    for (int k = 0; k < 9; ++k) {
        // The range test comes first so that the index into the nine-entry table stays in bounds.
        if (candidates[k] > 8 || !AvailabilityByte(av, HadBkIdxTab[candidates[k]]))
            candidates[k] = kRemovedCandidate;
        else
            ++count;
    }
    return count;
}

// Field scan order applies to a whole field picture, or to a single macroblock whose field state
// is 2.
bool FieldScan(const MacroBlock* mb) { return mb->fieldPicFlag || mb->mbFieldState == 2; }

uint8_t Clip255(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// A context keeps its 4x4 modes in entries 0-15 and its 8x8 modes from entry 16; the neighbour's
// own transform size tells which set to read. A null neighbour gives null.
const uint8_t* ModesOf(const MacroBlockContext* c) {
    if (c == nullptr) return nullptr;
    return c->cabac.transformSize8x8 ? c->intraPredModes + 16 : c->intraPredModes;
}

// Leaves the fourth member of the record, the lambda that BeginDriver stores, as it was.
void AddTo(RdCost* acc, const RdCost& c) {
    acc->bits += c.bits;
    acc->distortion += c.distortion;
    acc->cost += c.cost;
}

// Keeps the best of the slots: the first candidate is always taken, a later one only when
// strictly cheaper, so a block is never left with an unfilled slot.
struct Best {
    int slot = 0;
    bool filled = false;
    // This start cost is not compared while filled is false; it would reach the total only if no
    // candidate were offered.
    RdCost cost{0, 0, kFastStartCost, 0.0};
    void Offer(int s, const RdCost& c) {
        if (!filled || isSmallerRdCost(c, cost)) {
            slot = s;
            cost = c;
            filled = true;
        }
    }
};

// The 8x8 candidate's cost: four interleaved groups of levels, each measured + 1 bit, and 3
// more for a mode other than the predicted one.
RdCost Price8x8(uint32_t lambdaQ16, const Luma8x8Possibility& s, int predMode) {
    uint32_t bits = 0;
    for (int g = 0; g < 4; ++g) {
        // Group g takes every fourth level: g = 1 takes levels 1, 5, 9 and so on to 61, which
        // splits the 64 levels into the four 16-level runs that CAVLC codes.
        int16_t group[16];
        for (int i = 0; i < 16; ++i) group[i] = s.levels[g + 4 * i];
        bits += static_cast<uint32_t>(PushMbLayer_ResidualBlockCAVLC_MeasureBits(group, 16)) + 1;
    }
    if (static_cast<int>(s.mode) != predMode) bits += 3;
    // Comparing the residual with its rebuilt form gives the pixel error without rebuilding
    // pixels, since the prediction cancels out. Clipping to 0-255 is not reflected in it.
    return MakeRdCostFixedPoint(bits, ResidualSsd(s.residual, s.reconResidual, 64), lambdaQ16);
}

void Fill8x8(const MacroBlock* mb, int block8, const Intra8x8Pieces& pieces, uint8_t* pixels, int stride, int mode,
             Luma8x8Possibility* s) {
    // Predicts from the prepared references and takes the residual against the block's own pixels,
    // so `pixels` must still hold the source here.
    MyIntraPredFwdDoOneIntra8x8Luma(&pieces, pixels, stride, s->prediction, s->residual, mode);
    const int coded = LossifyResidualForAMacroblock_LumaIntra_8x8Transform(
        s->residual, 8, ExpandQP(mb->header->qp), s->reconResidual, s->levels, FieldScan(mb) ? 1 : 0,
        mb->scalingMatrixPresent, mb->weightsIntraLuma8x8);
    s->mode = static_cast<uint32_t>(mode);
    // The flag is a bit at the 8x8 block's position, not a boolean: a coded block 2 gives 4.
    s->codedFlag = coded ? 1u << block8 : 0;
}

// The filtered reference samples of an 8x8 block.
Intra8x8Pieces Setup8x8(uint8_t* pixels, int stride, const BlockAvailability& av) {
    const IntraAvailability k = Kernel(av);
    Intra8x8Pieces pieces;
    MySetup8x8IntraFwdPrediction_residual(pixels, stride, &k, &pieces);
    return pieces;
}

// The 17 x 32 neighbourhood: row 0 the pixel above-left, the 16 above and `aboveRight` more;
// each other row the pixel to the left and the macroblock's 16. A missing neighbour's pixels
// are the macroblock's own (no allowed mode reads them).
constexpr int kLocalStride = 32;
// The 4x4 driver asks for 4 pixels above right and the 8x8 driver for 8; with the corner and the
// 16 above, at most 25 of the row's 32 bytes are used.
void CopyNeighbourhood(const MacroBlock* mb, uint8_t mask, int aboveRight, uint8_t* local) {
    const FramePixels& px = mb->currFrame->pixels;
    const ptrdiff_t stride = px.lumaStride;
    const uint8_t* src = px.lumaOrigin + static_cast<ptrdiff_t>(mb->mbY) * 16 * stride + mb->mbX * 16;
    for (int y = 0; y < 16; ++y) {
        local[(y + 1) * kLocalStride] = (mask & kNbLeft) ? src[y * stride - 1] : src[y * stride];
        std::memcpy(local + (y + 1) * kLocalStride + 1, src + y * stride, 16);
    }
    uint8_t* top = local + 1;
    if (mask & kNbTop)
        std::memcpy(top, src - stride, 16);
    else
        std::memcpy(top, src, 16);
    // A missing top right repeats the last pixel of the row above.
    for (int x = 0; x < aboveRight; ++x)
        top[16 + x] = (mask & kNbTopRight) ? src[-stride + 16 + x] : top[15];
    local[0] = (mask & kNbTopLeft) ? src[-stride - 1] : src[0];
}

// A block's 8x8 trial into its place in the macroblock's trial.
void SetCached8x8(int k, const Luma8x8Possibility& s, LumaPossibility* to) {
    const int bx = 8 * (k & 1), by = 8 * (k >> 1);
    for (int r = 0; r < 8; ++r) {
        // Index into a 16-wide raster: block 3, row 0 gives 8 * 16 + 8 = 136. The copies of 16
        // bytes below are eight 16-bit values.
        const int i = (by + r) * 16 + bx;
        std::memcpy(to->prediction + i, s.prediction + 8 * r, 8);
        std::memcpy(to->residual + i, s.residual + 8 * r, 16);
        std::memcpy(to->reconResidual + i, s.reconResidual + 8 * r, 16);
        // Levels follow the same raster, so an 8x8 block's levels are spread over eight rows of
        // blockCoeffs. SetCached4x4ToCached16x16 instead gives each block its own row, so a reader
        // must know the transform size.
        std::memcpy(&to->blockCoeffs[i / 16][i % 16], s.levels + 8 * r, 16);  // 8 of a 16-wide row
    }
    // Only entries 0-3 are written with the 8x8 transform; the others keep their earlier contents.
    to->codedFlags[k] = static_cast<uint8_t>(s.codedFlag);
}

}  // namespace

// First index the block in coding order, second the mask from IntraNeighbourMask. The rows are
// copied out of the compile-time table, so the rules are changed in Block4x4, not here.
const BlockAvailability MbHasToBkHasTab[16][16] = {
#define ROW(b)                                                                                              \
    {k4x4Table.v[b][0],  k4x4Table.v[b][1],  k4x4Table.v[b][2],  k4x4Table.v[b][3],  k4x4Table.v[b][4],  \
     k4x4Table.v[b][5],  k4x4Table.v[b][6],  k4x4Table.v[b][7],  k4x4Table.v[b][8],  k4x4Table.v[b][9],  \
     k4x4Table.v[b][10], k4x4Table.v[b][11], k4x4Table.v[b][12], k4x4Table.v[b][13], k4x4Table.v[b][14], \
     k4x4Table.v[b][15]}
    ROW(0), ROW(1), ROW(2),  ROW(3),  ROW(4),  ROW(5),  ROW(6),  ROW(7),
    ROW(8), ROW(9), ROW(10), ROW(11), ROW(12), ROW(13), ROW(14), ROW(15),
#undef ROW
};
const BlockAvailability MbHasToBkHasTab_8x8[4][16] = {
#define ROW(b)                                                                                              \
    {k8x8Table.v[b][0],  k8x8Table.v[b][1],  k8x8Table.v[b][2],  k8x8Table.v[b][3],  k8x8Table.v[b][4],  \
     k8x8Table.v[b][5],  k8x8Table.v[b][6],  k8x8Table.v[b][7],  k8x8Table.v[b][8],  k8x8Table.v[b][9],  \
     k8x8Table.v[b][10], k8x8Table.v[b][11], k8x8Table.v[b][12], k8x8Table.v[b][13], k8x8Table.v[b][14], \
     k8x8Table.v[b][15]}
    ROW(0), ROW(1), ROW(2), ROW(3),
#undef ROW
};

// The result is the second index of both availability tables. It is worked out once for the
// macroblock, since its outer neighbours do not change while its blocks are decided.
uint8_t IntraNeighbourMask(const MacroBlock* mb, int constrained) {
    auto usable = [constrained](const MacroBlockContext* c) {
        if (c == nullptr) return false;
        // With constrained intra prediction a neighbour that is not intra must not be read. Both
        // mode sets have to carry the marker, because an intra neighbour may have filled either
        // one.
        return !(constrained && c->intraPredModes[0] == kIntraModesNotIntra &&
                 c->intraPredModes[16] == kIntraModesNotIntra);
    };
    uint8_t mask = 0;
    if (usable(mb->ctxA)) mask |= kNbLeft;
    if (usable(mb->ctxB)) mask |= kNbTop;
    if (usable(mb->ctxC)) mask |= kNbTopRight;
    if (usable(mb->ctxD)) mask |= kNbTopLeft;
    return mask;
}

namespace {

// One intra 4x4 block quantised with a scaling list (weights in scan order) and rebuilt as a
// decoder rebuilds it from the levels. Non-zero when a level is.
int LossifyWeightedIntra4x4(const int16_t* residual, int stride, int qp, int sliceType, const uint8_t* weights,
                            int16_t* reconstruction, int16_t* levels, int fieldScan) {
    int32_t t[16];
    ForwardTransform4x4(residual, stride, t);
    const uint8_t* scan = fieldScan ? kFieldScan4x4 : kZigZag4x4;
    // QP splits into a shift and a remainder: QP 28 gives a shift of 19 and m = 4.
    const int qbits = 15 + qp / 6, m = qp % 6, deadZone = DeadZoneForSliceType(sliceType);
    int any = 0;
    for (int k = 0; k < 16; ++k) {
        // k counts in scan order, as the levels and weights do, while the transform output and the
        // multiplier go by raster position, hence scan[k] for those two.
        levels[k] = static_cast<int16_t>(
            QuantizeCoefficient(t[scan[k]], QuantMultiplier4x4(m, scan[k], weights[k]), qbits, deadZone));
        any |= levels[k];
    }
    // With no level the rebuilt residual is zero, so the inverse path is skipped. Rows are cleared
    // one at a time because the destination may be wider than the block.
    if (any == 0) {
        for (int y = 0; y < 4; ++y) std::memset(reconstruction + y * stride, 0, 4 * sizeof *reconstruction);
        return 0;
    }
    const LevelScale4x4& scale = CachedLevelScale4x4(0, weights, scan, qp);
    alignas(16) int16_t block[16];
    DequantBlock4x4(levels, scale, scan, 0, block);
    InverseTransformFamily().Get().idct4x4Residual(reconstruction, stride, block);
    return 1;
}

int LossifyIntra4x4(const int16_t* residual, int qp, int sliceType, const uint8_t* weights, int16_t* reconstruction,
                    int16_t* levels, int fieldScan) {
    // Null weights mean no scaling list. The weighted path takes the plain QP and splits it
    // itself; the other path takes it through ExpandQP.
    if (weights != nullptr)
        return LossifyWeightedIntra4x4(residual, 4, qp, sliceType, weights, reconstruction, levels, fieldScan);
    return LossifyOneResidualForASubblock_LumaIntra4x4(residual, 4, ExpandQP(qp), sliceType, reconstruction, levels,
                                                       fieldScan);
}

}  // namespace

// The caller sets s->mode first; everything else in the slot is filled here. `source` must hold
// the block's original pixels, as the residual is taken against them.
RdCost MyGet4x4ResidualAndCost_Fast(uint32_t lambdaQ16, int block, int sliceType, int qp, int predMode,
                                    const Intra4x4Pieces* pieces, const uint8_t* source, int stride,
                                    Luma4x4Possibility* s, int fieldScan, const uint8_t* weights) {
    MyIntraPredFwdDoOneIntra4x4Luma(pieces, source, stride, s->prediction, s->residual, static_cast<int>(s->mode));
    const int coded = LossifyIntra4x4(s->residual, qp, sliceType, weights, s->reconResidual, s->levels, fieldScan);
    // Four consecutive 4x4 blocks share the bit of their 8x8 block: block 13 sets bit 3, value 8.
    s->codedFlag = coded ? 1u << (block / 4) : 0;
    // A mode equal to the predicted one costs a single flag bit, any other the flag and 3 more
    // bits. The level count takes no neighbour counts, so it is an estimate that does not depend
    // on the surroundings.
    const uint32_t bits = static_cast<uint32_t>(PushMbLayer_ResidualBlockCAVLC_MeasureBits(s->levels, 16)) +
                          (static_cast<int>(s->mode) == predMode ? 1 : 4);
    return MakeRdCostFixedPoint(bits, ResidualSsd(s->residual, s->reconResidual, 16), lambdaQ16);
}

void MyGet4x4ResidualAndCost_Fast2(uint32_t lambdaQ16, int block, int sliceType, int qp, int predMode,
                                   const Intra4x4Pieces* pieces, const uint8_t* source, int stride,
                                   Luma4x4Possibility* a, Luma4x4Possibility* b, RdCost* costA, RdCost* costB,
                                   int fieldScan, const uint8_t* weights) {
    MyIntraPredFwdDoOneIntra4x4Luma(pieces, source, stride, a->prediction, a->residual, static_cast<int>(a->mode));
    MyIntraPredFwdDoOneIntra4x4Luma(pieces, source, stride, b->prediction, b->residual, static_cast<int>(b->mode));
    // Both branches give the same two-bit result: bit 0 for a's levels, bit 1 for b's. With a
    // scaling list the pair is simply done one after the other.
    const int coded =
        weights != nullptr
            ? (LossifyIntra4x4(a->residual, qp, sliceType, weights, a->reconResidual, a->levels, fieldScan) ? 1 : 0) |
                  (LossifyIntra4x4(b->residual, qp, sliceType, weights, b->reconResidual, b->levels, fieldScan) ? 2 : 0)
            : LossifyTwoResidualsForASubblock_LumaIntra4x4(a->residual, b->residual, 4, ExpandQP(qp), sliceType,
                                                           a->reconResidual, b->reconResidual, a->levels, b->levels,
                                                           fieldScan);
    a->codedFlag = (coded & 1) ? 1u << (block / 4) : 0;
    b->codedFlag = (coded & 2) ? 1u << (block / 4) : 0;
    // The cost output is picked by comparing pointers, so a and b must be different slots.
    for (Luma4x4Possibility* s : {a, b}) {
        const uint32_t bits = static_cast<uint32_t>(PushMbLayer_ResidualBlockCAVLC_MeasureBits(s->levels, 16)) +
                              (static_cast<int>(s->mode) == predMode ? 1 : 4);
        *(s == a ? costA : costB) = MakeRdCostFixedPoint(bits, ResidualSsd(s->residual, s->reconResidual, 16),
                                                          lambdaQ16);
    }
}

// Uses slots 0 and 1 only. The chosen block's cost is added to *acc, and *chosenSlot tells the
// caller which slot holds the trial to copy.
uint8_t MyDecideOneIntra4x4Mode_Fast(const MacroBlock* mb, int block, uint32_t* candidates, uint8_t* pixels,
                                     int stride, const BlockAvailability* av, int predMode,
                                     Luma4x4Possibility* slots, int* chosenSlot, RdCost* acc) {
    const int count = RemoveUnavailable(candidates, *av);
    const IntraAvailability k = Kernel(*av);
    Intra4x4Pieces pieces;
    MySetup4x4IntraFwdPrediction(pixels, stride, &k, &pieces);
    const uint32_t lambdaQ16 = RdLambdaQ16(mb->modeLambda);
    const int fieldScan = FieldScan(mb) ? 1 : 0;
    Best best;
    auto trySingle = [&](uint32_t mode) {
        // Each trial goes to the slot that does not hold the best so far, so a losing trial never
        // overwrites the winner.
        const int slot = best.filled ? best.slot ^ 1 : 0;
        slots[slot].mode = mode;
        best.Offer(slot, MyGet4x4ResidualAndCost_Fast(lambdaQ16, block, mb->sliceType, mb->header->qp, predMode,
                                                      &pieces, pixels, stride, &slots[slot], fieldScan,
                                                      IntraLuma4x4Weights(mb)));
    };
    // With every mode allowed, five are tried and then at most two near the winner, seven trials
    // instead of nine. With fewer allowed, all that remain are tried, as the short list may lack
    // the usual five.
    if (count == 9) {
        for (uint8_t m : kInitial4x4) trySingle(m);
        const uint32_t bestMode = slots[best.slot].mode;
        // The best is 0, 1, 3 or 4 here, the rows of kAlternates that hold a real pair. The row is
        // fixed before the loop, so a win by the first alternate does not change the second.
        if (bestMode != 2)
            for (uint8_t m : kAlternates[bestMode]) trySingle(m);
    } else {
        for (int c = 0; c < 9; ++c)
            if (candidates[c] != kRemovedCandidate) trySingle(candidates[c]);
    }
    AddTo(acc, best.cost);
    *chosenSlot = best.slot;
    return static_cast<uint8_t>(slots[best.slot].mode);
}

// Tries the same modes in the same order as MyDecideOneIntra4x4Mode_Fast, but two at a time, which
// takes three slots: one for the best and two to write.
uint8_t MyDecideOneIntra4x4Mode_Fast2(const MacroBlock* mb, int block, uint32_t* candidates, uint8_t* pixels,
                                      int stride, const BlockAvailability* av, int predMode,
                                      Luma4x4Possibility* slots, int* chosenSlot, RdCost* acc) {
    const int count = RemoveUnavailable(candidates, *av);
    if (count != 9)
        return MyDecideOneIntra4x4Mode_Fast(mb, block, candidates, pixels, stride, av, predMode, slots, chosenSlot,
                                            acc);
    const IntraAvailability k = Kernel(*av);
    Intra4x4Pieces pieces;
    MySetup4x4IntraFwdPrediction(pixels, stride, &k, &pieces);
    const uint32_t lambdaQ16 = RdLambdaQ16(mb->modeLambda);
    const int fieldScan = FieldScan(mb) ? 1 : 0;
    const int qp = mb->header->qp;
    Best best;
    auto tryPair = [&](uint32_t m0, uint32_t m1) {
        // Both free slots are fixed before either cost is offered. The first pair goes to slots 1
        // and 2; if slot 1 wins, the next pair goes to 0 and 2 and slot 1 is kept.
        const uint8_t* free = kTestIndexTable[best.slot];
        Luma4x4Possibility* a = &slots[free[0]];
        Luma4x4Possibility* b = &slots[free[1]];
        a->mode = m0;
        b->mode = m1;
        RdCost ca, cb;
        MyGet4x4ResidualAndCost_Fast2(lambdaQ16, block, mb->sliceType, qp, predMode, &pieces, pixels, stride, a, b,
                                      &ca, &cb, fieldScan, IntraLuma4x4Weights(mb));
        best.Offer(free[0], ca);  // the first of an equal pair wins
        best.Offer(free[1], cb);
    };
    tryPair(2, 0);
    tryPair(1, 3);
    {
        // Mode 4 has no partner among the first five, so it is priced alone in the first free
        // slot.
        const int slot = kTestIndexTable[best.slot][0];
        slots[slot].mode = 4;
        best.Offer(slot, MyGet4x4ResidualAndCost_Fast(lambdaQ16, block, mb->sliceType, qp, predMode, &pieces, pixels,
                                                      stride, &slots[slot], fieldScan, IntraLuma4x4Weights(mb)));
    }
    const uint32_t bestMode = slots[best.slot].mode;
    if (bestMode != 2) tryPair(kAlternates[bestMode][0], kAlternates[bestMode][1]);
    AddTo(acc, best.cost);
    *chosenSlot = best.slot;
    return static_cast<uint8_t>(slots[best.slot].mode);
}

// Tries each allowed mode, with no short list, alternating between two slots as the single 4x4
// search does. The filtered references are prepared once and shared by all the trials.
uint8_t MyDecideOneIntra8x8Mode_Fast2(const MacroBlock* mb, int block8, uint32_t* candidates, uint8_t* pixels,
                                      int stride, const BlockAvailability* av, int predMode,
                                      Luma8x8Possibility* slots, int* chosenSlot, RdCost* acc) {
    RemoveUnavailable(candidates, *av);
    const Intra8x8Pieces pieces = Setup8x8(pixels, stride, *av);
    const uint32_t lambdaQ16 = RdLambdaQ16(mb->modeLambda);
    Best best;
    for (int c = 0; c < 9; ++c) {
        if (candidates[c] == kRemovedCandidate) continue;
        const int slot = best.filled ? best.slot ^ 1 : 0;
        Fill8x8(mb, block8, pieces, pixels, stride, static_cast<int>(candidates[c]), &slots[slot]);
        best.Offer(slot, Price8x8(lambdaQ16, slots[slot], predMode));
    }
    AddTo(acc, best.cost);
    *chosenSlot = best.slot;
    return static_cast<uint8_t>(slots[best.slot].mode);
}

// b is in coding order while the target is a 16-wide raster: block 13 is at column 12, row 8, so
// its first row lands at 8 * 16 + 12 = 140.
void SetCached4x4ToCached16x16(int b, const Luma4x4Possibility* from, LumaPossibility* to) {
    const int x = block4x4OrderingToColTable[b], y = block4x4OrderingToRowTable[b];
    for (int r = 0; r < 4; ++r) {
        const int i = (y + r) * 16 + x;
        std::memcpy(to->prediction + i, from->prediction + 4 * r, 4);
        std::memcpy(to->residual + i, from->residual + 4 * r, 8);
        std::memcpy(to->reconResidual + i, from->reconResidual + 4 * r, 8);
    }
    std::memcpy(to->blockCoeffs[b], from->levels, sizeof from->levels);
    to->codedFlags[b] = static_cast<uint8_t>(from->codedFlag);
}

namespace {

// What each driver needs before its first block: the neighbour mask, the mode arrays of the left
// and upper macroblocks (null when there is none) and the running cost.
struct DriverSetUp {
    uint8_t mask;
    const uint8_t* left;
    const uint8_t* upper;
    RdCost acc;
};

DriverSetUp BeginDriver(MacroBlock* mb, ModeDecision* md, MbMode* mode) {
    DriverSetUp s;
    s.mask = IntraNeighbourMask(mb, md->constrainedIntraPred);
    // Starts from zero, so the total covers the luma blocks only; nothing is added here for the
    // macroblock type.
    s.acc = {0, 0, 0, mode->lambda};
    s.left = ModesOf(mb->ctxA);
    s.upper = ModesOf(mb->ctxB);
    UseMode(mode, mb);
    return s;
}

// The right column and bottom row of a decided block into the neighbourhood: all that the
// later blocks read of it.
void WriteEdges(uint8_t* block, int size, const uint8_t* prediction, const int16_t* recon) {
    // Call only once the block is decided: until then these pixels are its source. The inner
    // pixels keep the source values.
    for (int r = 0; r < size; ++r) {
        const int i = r * size + size - 1;
        block[r * kLocalStride + size - 1] = Clip255(prediction[i] + recon[i]);
    }
    // Stops one short of the right column, which the loop above has written with the corner; a 4x4
    // block thus writes 7 pixels, an 8x8 block 15.
    for (int c = 0; c < size - 1; ++c) {
        const int i = (size - 1) * size + c;
        block[(size - 1) * kLocalStride + c] = Clip255(prediction[i] + recon[i]);
    }
}

// Serves both 8x8 entry points. Returns 1 when it stops early over budget, leaving the later
// blocks undecided, and 0 when all four are done. A null budget means no early stop.
int Run8x8(RdCost* budget, MacroBlock* mb, ModeDecision* md, MbMode* mode, bool fullSearch) {
    DriverSetUp s = BeginDriver(mb, md, mode);
    alignas(16) uint8_t local[17 * kLocalStride];
    CopyNeighbourhood(mb, s.mask, 8, local);
    uint8_t* own = mb->ctx->intraPredModes + 16;
    // While this is set, ModesOf reads this context's modes from entry 16, where `own` points.
    mb->ctx->cabac.transformSize8x8 = 1;
    const uint32_t lambdaQ16 = RdLambdaQ16(mb->modeLambda);
    for (int k = 0; k < 4; ++k) {
        const BlockAvailability& av = MbHasToBkHasTab_8x8[k][s.mask];
        const int predMode = MyGetPredictedIntra8x8Pred(k, md->constrainedIntraPred, own, s.left, s.upper);
        uint32_t candidates[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
        // The extra 1 in row and column skips the border: block 3 starts at 9 * 32 + 9 = 297.
        uint8_t* block = local + (1 + 8 * (k >> 1)) * kLocalStride + 1 + 8 * (k & 1);
        Luma8x8Possibility slots[9];
        int chosen = 0;
        uint8_t m;
        if (!fullSearch) {
            m = MyDecideOneIntra8x8Mode_Fast2(mb, k, candidates, block, kLocalStride, &av, predMode, slots, &chosen,
                                              &s.acc);
        } else {
            // Every available mode in its own slot; DC (always available) is the fallback.
            RemoveUnavailable(candidates, av);
            const Intra8x8Pieces pieces = Setup8x8(block, kLocalStride, av);
            uint32_t bestCost = k8x8FullStartCost;
            // The candidates start as 0 to 8 in order, so slot c holds mode c and slot 2 is DC.
            chosen = 2;
            for (int c = 0; c < 9; ++c) {
                if (candidates[c] == kRemovedCandidate) continue;
                Fill8x8(mb, k, pieces, block, kLocalStride, static_cast<int>(candidates[c]), &slots[c]);
                const RdCost cost = Price8x8(lambdaQ16, slots[c], predMode);
                if (cost.cost < bestCost) {
                    bestCost = cost.cost;
                    chosen = c;
                }
            }
            m = static_cast<uint8_t>(slots[chosen].mode);
        }
        // The 8x8 mode is repeated over the four 4x4 entries it covers: block 2 fills own[8] to
        // own[11]. The next block's mode prediction reads them, so this comes before the next
        // pass.
        std::memset(own + 4 * k, m, 4);
        SetCached8x8(k, slots[chosen], &mode->luma);
        mode->rdCost = s.acc;
        // Block costs are not negative, so once the running total exceeds the budget the remaining
        // blocks cannot bring it back.
        if (budget && isSmallerRdCost(*budget, s.acc)) return 1;
        WriteEdges(block, 8, slots[chosen].prediction, slots[chosen].reconResidual);
    }
    return 0;
}

}  // namespace

// Returns 1 when the running cost passes the budget, 0 when all 16 blocks are decided. The budget
// is read after every block and must not be null. The frame's pixels are only read; rebuilt edges
// go to the local copy.
int Intra4x4ModeDecision_Fast(RdCost* budget, MacroBlock* mb, ModeDecision* md, short, MbMode* mode) {
    DriverSetUp s = BeginDriver(mb, md, mode);
    alignas(16) uint8_t local[17 * kLocalStride];
    CopyNeighbourhood(mb, s.mask, 4, local);
    uint8_t* own = mb->ctx->intraPredModes;
    for (int b = 0; b < 16; ++b) {
        const BlockAvailability& av = MbHasToBkHasTab[b][s.mask];
        const int predMode = MyGetPredictedIntra4x4Pred(b, md->constrainedIntraPred, own, s.left, s.upper, mb);
        uint32_t candidates[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
        // Offset by the one-pixel border: block 3, at row 4 and column 4, starts at 5 * 32 + 5 =
        // 165.
        uint8_t* block =
            local + (1 + block4x4OrderingToRowTable[b]) * kLocalStride + 1 + block4x4OrderingToColTable[b];
        Luma4x4Possibility slots[3];
        int chosen = 0;
        // Stored at once because the following blocks predict their modes from it.
        own[b] = MyDecideOneIntra4x4Mode_Fast2(mb, b, candidates, block, kLocalStride, &av, predMode, slots, &chosen,
                                               &s.acc);
        SetCached4x4ToCached16x16(b, &slots[chosen], &mode->luma);
        mode->rdCost = s.acc;
        if (isSmallerRdCost(*budget, s.acc)) return 1;
        WriteEdges(block, 4, slots[chosen].prediction, slots[chosen].reconResidual);
    }
    return 0;
}

int Intra8x8ModeDecision_Fast(RdCost* budget, MacroBlock* mb, ModeDecision* md, short, MbMode* mode) {
    return Run8x8(budget, mb, md, mode, false);
}

void Intra8x8ModeDecision_RdOpt(MacroBlock* mb, ModeDecision* md, short, MbMode* mode) {
    // Methods 1 and 2 select the fast search; any other value prices every allowed mode.
    const bool fast = md->intraDecisionMethod == 1 || md->intraDecisionMethod == 2;
    Run8x8(nullptr, mb, md, mode, !fast);
    if (mb->isCabac) MbCABACCtxReset(mb->ctx);
}

// Rebuilds each block in the frame itself, so later blocks predict from what a decoder would have.
// The source is saved first and put back before returning. There is no budget, so all 16 blocks
// are always decided.
void Intra4x4ModeDecision_RdOpt(MacroBlock* mb, ModeDecision* md, short, MbMode* mode) {
    DriverSetUp s = BeginDriver(mb, md, mode);
    const FramePixels& px = mb->currFrame->pixels;
    const int stride = static_cast<int>(px.lumaStride);
    uint8_t* luma = px.lumaOrigin + static_cast<ptrdiff_t>(mb->mbY) * 16 * stride + mb->mbX * 16;
    alignas(16) uint8_t source[256];
    for (int y = 0; y < 16; ++y) std::memcpy(source + 16 * y, luma + y * stride, 16);
    uint8_t* own = mb->ctx->intraPredModes;
    uint8_t* totalCoeffs = mb->ctx->coeffNumbers.luma;
    const bool fast = md->intraDecisionMethod == 1 || md->intraDecisionMethod == 2;
    const int fieldScan = FieldScan(mb) ? 1 : 0;
    const int qp = mb->header->qp;
    const uint32_t lambdaQ16 = RdLambdaQ16(mb->modeLambda);
    // The left, upper and current macroblocks' CABAC records, which the residual coder is given
    // for its neighbour contexts. A missing neighbour is null.
    CABACSEInfo* se[4] = {mb->ctxA ? &mb->ctxA->cabac : nullptr, mb->ctxB ? &mb->ctxB->cabac : nullptr,
                          &mb->ctx->cabac, nullptr};
    // The trial coding below is given this record, so it must describe an intra 4x4 macroblock
    // before the first block is priced.
    mb->ctx->cabac.mbClass = kMbClassI;
    mb->ctx->cabac.mbTypeInClass = 0;
    mb->ctx->cabac.transformSize8x8 = 0;

    for (int b = 0; b < 16; ++b) {
        const BlockAvailability& av = MbHasToBkHasTab[b][s.mask];
        const int predMode = MyGetPredictedIntra4x4Pred(b, md->constrainedIntraPred, own, s.left, s.upper, mb);
        uint32_t candidates[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
        const int bx = block4x4OrderingToColTable[b], by = block4x4OrderingToRowTable[b];
        uint8_t* block = luma + by * stride + bx;
        Luma4x4Possibility slots[9];
        int chosen = 0;
        if (fast) {
            own[b] = MyDecideOneIntra4x4Mode_Fast(mb, b, candidates, block, stride, &av, predMode, slots, &chosen,
                                                  &s.acc);
        } else {
            const IntraAvailability k = Kernel(av);
            Intra4x4Pieces pieces;
            MySetup4x4IntraFwdPrediction(block, stride, &k, &pieces);
            RemoveUnavailable(candidates, av);
            // A first pass fills a slot for each allowed mode. The returned estimate is dropped,
            // since the second pass counts bits with the real neighbour contexts.
            for (int c = 0; c < 9; ++c) {
                if (candidates[c] == kRemovedCandidate) continue;
                slots[c].mode = candidates[c];
                MyGet4x4ResidualAndCost_Fast(lambdaQ16, b, mb->sliceType, qp, predMode, &pieces, block, stride,
                                             &slots[c], fieldScan, IntraLuma4x4Weights(mb));
            }
            // Trial coding can change these flags, so the state before the block is kept to start
            // every candidate from the same point.
            const uint64_t blockState = mb->ctx->cabac.codedBlockFlags;
            uint64_t bestState = blockState;
            int32_t bestCost = k4x4FullStartCost;
            int bestCount = 0;
            chosen = 2;  // DC is always available
            for (int c = 0; c < 9; ++c) {
                if (candidates[c] == kRemovedCandidate) continue;
                const Luma4x4Possibility& t = slots[c];
                MyIntraPredInv_Intra4x4Luma(block, stride, t.reconResidual, &k, static_cast<int>(t.mode));
                uint32_t ssd = 0;
                for (int r = 0; r < 4; ++r)
                    for (int x = 0; x < 4; ++x) {
                        // Measured on rebuilt pixels against the saved copy, because the block in
                        // the frame now holds the reconstruction.
                        const int d = block[r * stride + x] - source[(by + r) * 16 + bx + x];
                        ssd += static_cast<uint32_t>(d * d);
                    }
                const bool predicted = static_cast<int>(t.mode) == predMode;
                // The predicted mode is left out of the numbering so that the other eight fit 3
                // bits: with predMode 2, modes 0 and 1 stay and 3 to 8 become 2 to 7.
                const int rem = static_cast<int>(t.mode) < predMode ? static_cast<int>(t.mode) : static_cast<int>(t.mode) - 1;
                uint64_t bits;
                int count = 0;
                if (!mb->isCabac) {
                    uint8_t scratch[128];
                    BitStream w;
                    InitBitStreamComp(scratch, &w);
                    // The code table depends on the coefficient counts of neighbouring blocks,
                    // including earlier ones of this macroblock, which is why totalCoeffs is
                    // updated after each block.
                    const int table = SelectTableCAVLC_Luma_AC(b, totalCoeffs, mb->ctxA ? mb->ctxA->coeffNumbers.luma : nullptr,
                                                               mb->ctxB ? mb->ctxB->coeffNumbers.luma : nullptr, mb);
                    bits = (predicted ? 1 : 4) +
                           static_cast<uint64_t>(PushMbLayer_ResidualBlockCAVLC(table, t.levels, 16, &count, &w));
                } else {
                    uint8_t scratch[256];
                    BitStream w;
                    InitBitStreamComp(scratch, &w);
                    CABACCompInfo coder;
                    // Trials run on a local coder and a scratch buffer, so trying a mode writes
                    // nothing to the real stream.
                    SaveCABACCompStates(mb->cabacEncoder, &coder, &w);
                    mb->ctx->cabac.codedBlockFlags = blockState;
                    // The coder does not start from zero, so a candidate's bits are the difference
                    // between two counts.
                    const uint64_t before = CABACCompCountBitsWritten(&coder);
                    Intra4x4PredMode_AE_Push(&coder, predicted ? 1 : 0, rem);
                    count = ResidualBlockCABAC_Push(&coder, se, kBlockLuma4x4, 0, 1, bx / 4, by / 4,
                                                    FieldScan(mb) ? 0 : 1, 0, t.levels, 16);
                    bits = CABACCompCountBitsWritten(&coder) - before;
                }
                // The rate term is cut to a whole number: an SSD of 100 with 7 bits at lambda 2.5
                // costs 100 + 17 = 117.
                const int64_t cost = int64_t{ssd} + static_cast<int64_t>(static_cast<double>(bits) * mb->modeLambda);
                if (cost < bestCost) {
                    // The narrowing loses nothing: the cost is below the old best, which is at
                    // most the int32_t maximum.
                    bestCost = static_cast<int32_t>(cost);
                    chosen = c;
                    bestCount = count;
                    bestState = mb->ctx->cabac.codedBlockFlags;
                }
                for (int r = 0; r < 4; ++r) std::memcpy(block + r * stride, source + (by + r) * 16 + bx, 4);
            }
            // The flags now hold the last candidate's outcome; later blocks must see the winner's.
            if (mb->isCabac) mb->ctx->cabac.codedBlockFlags = bestState;
            totalCoeffs[b] = static_cast<uint8_t>(bestCount);
            own[b] = static_cast<uint8_t>(slots[chosen].mode);
        }
        SetCached4x4ToCached16x16(b, &slots[chosen], &mode->luma);
        mode->rdCost = s.acc;
        // Writes the whole winning block into the frame, where the next blocks take their
        // reference pixels; the source stays in the saved copy.
        for (int r = 0; r < 4; ++r)
            for (int x = 0; x < 4; ++x)
                block[r * stride + x] = Clip255(slots[chosen].prediction[4 * r + x] + slots[chosen].reconResidual[4 * r + x]);
    }
    // The rebuilt pixels were only needed while deciding, so the macroblock leaves with the pixels
    // it came with.
    for (int y = 0; y < 16; ++y) std::memcpy(luma + y * stride, source + 16 * y, 16);
    // Comes after the last block, because the trials read flags that earlier blocks left in this
    // context.
    if (mb->isCabac) MbCABACCtxReset(mb->ctx);
}

}  // namespace h264
