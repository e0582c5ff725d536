// The DV encoder's quantiser search: the lossless repack (per block the coarsest quantisation
// that drops no nonzero bit, per macroblock the QNO most blocks can take exactly) and the
// ladder search that makes a segment fit its bits, starting from the previous segment's state.
#include <algorithm>

#include "codecs/image/dv/dv_encode.h"

namespace {

// Maps the lowest set bit of x to a shift index: bit 0 gives 3, bit 1 gives 7 (5 when second is
// set), and bits 2 to 4 give 9, 11 and 13. For example, x = 12 has its lowest set bit at position
// 2 and gives 9. Zero gives 15, larger than the other results, so an empty area does not limit a
// minimum. x must stay below 32 because kFirst has five entries.
constexpr int TrailingZeroIndex(int x, bool second) {
    if (x == 0) return 15;
    int tz = 0;
    while (!(x & (1 << tz))) ++tz;
    constexpr int kFirst[5] = {3, 7, 9, 11, 13};
    return (second && tz == 1) ? 5 : kFirst[tz];
}

struct LSBTable {
    UInt8 e[64];
};
// The first 32 entries are built with second false and the last 32 with second true, so a caller
// selects the variant by adding 32 to the table pointer.
constexpr LSBTable BuildLSB() {
    LSBTable t{};
    for (int x = 0; x < 32; ++x) {
        t.e[x] = static_cast<UInt8>(TrailingZeroIndex(x, false));
        t.e[32 + x] = static_cast<UInt8>(TrailingZeroIndex(x, true));
    }
    return t;
}
constexpr LSBTable kLSB = BuildLSB();

constexpr const UInt8 (&kShiftIndex)[4][16] = ClassQuantToShiftIndex;

// For a shift index, the QNOs at which some class gives exactly that index, as one 4-bit counter
// per QNO. The first subscript is 1 for blocks held to class 3. Word 0 covers QNO 8 to 15 and word
// 1 covers 1 to 7. The lowest nibble of word 1 is the smallest such QNO, or 15 if there is none.
// Six blocks can be summed without a carry between nibbles.
struct VoteTable {
    UInt32 e[2][13][2];
};
constexpr VoteTable BuildVotes() {
    VoteTable t{};
    for (int half = 0; half < 2; ++half)
        for (int i = 0; i < 13; ++i) {
            UInt32 high = 0, low = 0;
            int minimum = 15;
            for (int q = 0; q < 16; ++q) {
                bool hit = false;
                for (int c = half ? 3 : 0; c < 4; ++c) hit = hit || kShiftIndex[c][q] == i;
                if (!hit) continue;
                if (q < minimum) minimum = q;
                if (q == 0) continue;
                if (q < 8)
                    low |= 1u << (4 * q);
                else
                    high |= 1u << (4 * (q - 8));
            }
            t.e[half][i][0] = high;
            t.e[half][i][1] = low | static_cast<UInt32>(minimum);
        }
    return t;
}
constexpr VoteTable kVotes = BuildVotes();

struct ClassTable {
    UInt32 e[16];
};
constexpr ClassTable BuildClassList() {
    ClassTable t{};
    for (int q = 0; q < 16; ++q) {
        UInt32 word = 0;
        for (int i = 0; i < 13; ++i) {
            int best = 0, bestIndex = -1;
            for (int c = 0; c < 4; ++c) {
                const int index = kShiftIndex[c][q];
                // Picks the class with the largest index not above i. On a tie the later class
                // wins, and class 0 stays if none qualifies.
                if (index <= i && index >= bestIndex) best = c, bestIndex = index;
            }
            word |= static_cast<UInt32>(best) << (2 * i);
        }
        t.e[q] = word;
    }
    return t;
}
constexpr ClassTable kClassList = BuildClassList();

// Replaces the two class bits only; the mode bit above them goes into the block header and must
// survive.
inline void SetClass(RunAmpBlock& rb, int c) { rb.classAndMode = static_cast<UInt8>((rb.classAndMode & ~3) | c); }

}  // namespace

const UInt8 (&LSBsToShiftIndex)[64] = kLSB.e;
const UInt32 (&ShiftIndexToQnoVotes)[2][13][2] = kVotes.e;
const UInt32 (&QNOToClassList)[16] = kClassList.e;
const UInt8 InitialClassYC_QNO[16] = {3, 15, 14, 1, 3, 3, 3, 3, 3, 15, 14, 1, 3, 3, 3, 3};
// The next state after a luminance failure, two per entry: the low nibble applies when macroblock
// 0 to 3 ran out, the high nibble when macroblock 4 did. From state 1, 0xD4 leads to 4 or 13.
const UInt8 IncreaseCompression2or3steps[16] = {0xCC, 0xD4, 0xE5, 0xF6, 0xCC, 0x4C, 0x5D, 0x6E,
                                                0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xCC, 0xD4, 0xE5};

int NoLossRepackFast(DVCompSegmentContext* ctx) {
    RunAmpVidSeg* ra = ctx->runAmp;
    const UInt8* T1 = LSBsToShiftIndex;
    const UInt8* T2 = LSBsToShiftIndex + 32;
    ra->dirtyMask = kDVAllBlocksDirty;
    // 2560 is 5 x 512, and 512 is 4 x 96 + 2 x 64: the areas of 112 and 80 bits less the 12 header
    // bits and 4 end bits of each block.
    ra->segBits = 2560;
    int index[5][6];
    for (int k = 0; k < 5; ++k) {
        RunAmpMB& mb = ra->mb[k];
        mb.mbBits = 512;
        UInt32 high = 0, low = 0;
        int qMin = 0;
        for (int j = 0; j < 6; ++j) {
            RunAmpBlock& rb = mb.block[j];
            rb.currentBits = rb.areaBits;
            const UInt8* x = rb.areaSummary;
            int i;
            if (rb.forceClass3) {
                // With class 3 forced, bit 0 of each summary is ignored.
                i = std::min(std::min<int>(T1[x[0] & 14], T1[x[1] & 14] - 1),
                             std::min<int>(T1[x[2] & 30] - 2, T1[x[3] & 30] - 3));
            } else {
                // The smallest index over the four areas binds the block. Summaries 4, 8, 0, 0
                // give 9, 11 - 1, 15 - 2 and 15 - 3, so i is 9.
                i = std::min(std::min<int>(T1[x[0] & 15], T1[x[1] & 15] - 1),
                             std::min<int>(T2[x[2] & 31] - 2, T2[x[3] & 31] - 3));
            }
            if (i > 12) i = 12;
            index[k][j] = i;
            const UInt32* votes = ShiftIndexToQnoVotes[rb.forceClass3 ? 1 : 0][i];
            high += votes[0];
            // The minimum in the low nibble must be masked off, or it would add up like votes.
            low += votes[1] & ~15u;
            qMin = std::max<int>(qMin, static_cast<int>(votes[1] & 15));
        }
        auto votesAt = [&](int q) { return static_cast<int>(q < 8 ? (low >> (4 * q)) & 15 : (high >> (4 * (q - 8))) & 15); };
        int qno = qMin;
        // A search is pointless at 0 or 15, or when all six blocks already vote for qMin.
        // Otherwise the strict comparison keeps the lowest QNO among equals.
        if (qMin != 0 && qMin != 15 && votesAt(qMin) < 6) {
            int best = votesAt(qMin);
            for (int q = qMin + 1; q <= 15; ++q)
                if (votesAt(q) > best) best = votesAt(q), qno = q;
        }
        mb.qno = static_cast<UInt16>(qno);
        for (int j = 0; j < 6; ++j) {
            RunAmpBlock& rb = mb.block[j];
            const int c = rb.forceClass3 ? 3 : static_cast<int>((QNOToClassList[qno] >> (2 * index[k][j])) & 3);
            SetClass(rb, c);
        }
    }
    // Recount.
    const bool fifty = ctx->dctCountAll == 20;
    ra->segBits = 2560;
    for (int k = 0; k < 5; ++k) {
        RunAmpMB& mb = ra->mb[k];
        mb.mbBits = 512;
        for (int j = 0; j < 6; ++j) mb.block[j].currentBits = mb.block[j].areaBits;
        for (int j = 0; j < 6; ++j) {
            if (fifty && (j == 1 || j == 3)) continue;
            // A negative count already tells the caller that the repack does not fit, so the
            // remaining blocks stay uncounted; the ladder search then sets up its own account.
            if (UpdateBitsAvailableDCT(ra, &mb, &mb.block[j]) < 0) return ra->segBits;
        }
    }
    return ra->segBits;
}

// The state s packs the whole setting: bits 0 and 1 give QNO / 4, bit 2 puts chrominance in class
// 3 and bit 3 luminance. From finest to coarsest the ladder runs 3, 7, 15, 2, 6, 14, 1, 5, 13, 0,
// 4, 12.
int QuantizeToFitFast(DVCompSegmentContext* ctx) {
    RunAmpVidSeg* ra = ctx->runAmp;
    const bool fifty = ctx->dctCountAll == 20;
    constexpr int kLuma25[4] = {0, 1, 2, 3};
    constexpr int kLuma50[2] = {0, 2};
    const int* luma = fifty ? kLuma50 : kLuma25;
    const int lumaCount = fifty ? 2 : 4;
    int s = ctx->fitState;
    // Each exit goes through here, so the next segment starts from the state reached.
    auto done = [&](int result) {
        ctx->fitState = static_cast<UInt8>(s);
        return result;
    };
    auto recount = [&](int k, int j) { return UpdateBitsAvailableDCT(ra, &ra->mb[k], &ra->mb[k].block[j]); };
    auto setMacroblock = [&](int k, int q, int c) {
        RunAmpMB& mb = ra->mb[k];
        mb.qno = static_cast<UInt16>(q);
        for (RunAmpBlock& rb : mb.block) SetClass(rb, rb.forceClass3 ? 3 : c);
        ra->dirtyMask |= 63u << (6 * k);
        return UpdateBitsAvailable(ctx);
    };

    // Phase 1: luminance.
    for (bool restart = true; restart;) {
        restart = false;
        ra->segBits = 2560;
        for (int k = 0; k < 5 && !restart; ++k) {
            RunAmpMB& mb = ra->mb[k];
            mb.qno = static_cast<UInt16>(4 * (s & 3));
            mb.mbBits = 512;
            for (int j = 0; j < 4; ++j) mb.block[j].currentBits = 96;
            for (int n = 0; n < lumaCount; ++n) {
                RunAmpBlock& rb = mb.block[luma[n]];
                SetClass(rb, ((s & 8) || rb.forceClass3) ? 3 : 2);
                // State 12 has nothing coarser to move to, so it carries on with a negative
                // account; any other failure restarts with all five macroblocks at the new state.
                if (recount(k, luma[n]) < 0 && s != 12) {
                    const UInt8 step = IncreaseCompression2or3steps[s];
                    s = k <= 3 ? (step & 15) : (step >> 4);
                    restart = true;
                    break;
                }
            }
        }
    }
    // Phase 2: chrominance.
    for (int k = 0; k < 5; ++k) {
        RunAmpMB& mb = ra->mb[k];
        mb.qno = static_cast<UInt16>(4 * (s & 3));
        for (int j = 4; j < 6; ++j) {
            RunAmpBlock& rb = mb.block[j];
            rb.currentBits = 64;
            SetClass(rb, ((s & 4) || rb.forceClass3) ? 3 : 2);
        }
        // Marks the two chrominance blocks of macroblock k, which are counted together by the
        // update after the loop.
        ra->dirtyMask |= 3u << (6 * k + 4);
    }
    UpdateBitsAvailable(ctx);

    if (ra->segBits < 0) {
        // Phase 3: coarser until it fits or the coarsest state is reached.
        if (s == 12) return done(ra->segBits);
        for (;;) {
            if (s >= 12) {
                // One QNO step coarser but back to class 2: 14 becomes 1, so QNO goes from 8 to 4.
                // Working from the last macroblock and stopping at the first fit leaves the
                // earlier ones finer.
                s -= 13;
                for (int k = 4; k >= 0; --k)
                    if (setMacroblock(k, 4 * (s & 3), 2) >= 0) return done(ra->segBits);
            }
            if (s < 4) {
                s += 4;
                for (int k = 4; k >= 0; --k)
                    for (int j : {5, 4}) {
                        SetClass(ra->mb[k].block[j], 3);
                        if (recount(k, j) >= 0) return done(ra->segBits);
                    }
            }
            s |= 12;
            for (int k = 4; k >= 0; --k)
                for (int n = lumaCount - 1; n >= 1; --n) {
                    SetClass(ra->mb[k].block[luma[n]], 3);
                    if (recount(k, luma[n]) >= 0) return done(ra->segBits);
                }
            if (s == 12) return done(ra->segBits);
        }
    }

    // Phase 4: finer while it still fits.
    if (s == 3) return done(ra->segBits);
    for (;;) {
        auto toggle = [&](int k, int j) {
            RunAmpBlock& rb = ra->mb[k].block[j];
            if (rb.forceClass3) return true;
            SetClass(rb, 2);
            // A failed trial must be undone and recounted, so that the account matches the
            // restored class.
            if (recount(k, j) < 0) {
                SetClass(rb, 3);
                recount(k, j);
                return false;
            }
            return true;
        };
        if (s >= 12) {
            s -= 8;
            for (int k = 0; k < 5; ++k)
                for (int n = 0; n < lumaCount; ++n)
                    if (!toggle(k, luma[n])) return done(ra->segBits);
        }
        if (s >= 4) {
            s -= 4;
            for (int k = 0; k < 5; ++k)
                for (int j : {4, 5})
                    if (!toggle(k, j)) return done(ra->segBits);
        }
        if (s == 3) return done(ra->segBits);
        // The next finer QNO starts in class 3: state 0 leads to 13, QNO 4.
        const int next = s + 13;
        for (int k = 0; k < 5; ++k) {
            if (setMacroblock(k, 4 * (next & 3), 3) < 0) {
                // Only the macroblock that failed goes back; those before it keep the finer QNO.
                setMacroblock(k, 4 * (s & 3), 2);
                s += 12;
                return done(ra->segBits);
            }
        }
        s = next;
    }
}
