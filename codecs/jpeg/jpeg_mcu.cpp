/*
 * Turns the entropy-coded bits of a scan into coefficient blocks and feeds them to the inverse DCT
 * and converter installed in the globals. The globals carry the state between calls: bit reader,
 * restart countdown and DC predictors. Each block decoder works on a local copy of the reader and
 * stores it back only on success. The restart step works on the shared reader, so it has to run
 * between MCUs, before the copy is taken. Drawing and skipping take the same steps through the
 * stream, so a caller can mix them along a row.
 */
#include "codecs/jpeg/jpeg_mcu.h"

#include <cstring>

#include "codecs/jpeg/jpeg_progressive.h"
#include "codecs/jpeg/jpeg_tables.h"
#include "host/core/endian.h"
#include "host/core/status.h"

namespace {

using Bits = JPEGFastBits;

// Refills when 16 or fewer bits are left; stops (feeding zeros) at the end pattern
// FF D8 FF D8.
inline void Refill(Bits& b) {
    // At least 17 of the 64 bits are left here: enough for one code of up to 16 bits, but not for
    // its magnitude bits as well, which is why those need a refill of their own.
    if (b.consumed < 48) return;
    if (b.LoadSix()) return;
    const UInt8* p = b.position;
    // The length test comes first so that the four-byte load stays inside the data. The position
    // is left on the pattern, so later refills meet it again and keep feeding zeros.
    if (p + 4 <= b.end && p[0] == 0xFF && LoadBE32(p) == 0xFFD8FFD8) {
        b.endPattern = true;
        b.buffer <<= 16;
        b.consumed -= 16;
        return;
    }
    b.Refill16();
}

inline UInt32 Peek(const Bits& b, int n) {
    return b.Peek(n);
}

struct Table {
    const UInt16* first;
    const UInt16* second;
    int lookahead;
    int leadingOnes;
    int secondBits;
};

// Copies the inner addresses out of the double pointers, so the result holds only while those
// table blocks stay where they are. A table with either level missing is refused.
inline bool LoadTable(const JPEGDecodeTable* t, Table* out) {
    if (t == nullptr || t->firstLevel == nullptr || t->secondLevel == nullptr || *t->firstLevel == nullptr ||
        *t->secondLevel == nullptr)
        return false;
    out->first = reinterpret_cast<const UInt16*>(*t->firstLevel);
    out->second = reinterpret_cast<const UInt16*>(*t->secondLevel);
    out->lookahead = t->lookaheadBits;
    out->leadingOnes = t->leadingOnes;
    out->secondBits = t->secondLevelBits;
    return true;
}

// The next entry; kJPEGEntryAbsent when the code is invalid.
inline UInt16 DecodeEntry(Bits& b, const Table& t) {
    Refill(b);
    UInt16 e = t.first[Peek(b, t.lookahead)];
    if (JPEGEntryIsAbsent(e)) {
        // Codes too long for the first level share a prefix of ones. The prefix is consumed here,
        // so the length in a second-level entry counts only the bits after it.
        b.consumed += t.leadingOnes;
        Refill(b);
        e = t.second[Peek(b, t.secondBits)];
    }
    return e;
}

// Reads the magnitude bits of a plain entry and extends them to a JPEG difference.
inline SInt32 Magnitude(Bits& b, int size) {
    // The size must be at least 1, since the shift below uses size - 1. For size 3 and bits 010, v
    // is 2, below 4, so the result is 2 - 7 = -5; bits 101 stay 5.
    Refill(b);
    const SInt32 v = static_cast<SInt32>(Peek(b, size));
    b.consumed += size;
    // Without a branch: below half the range, v - (2^size - 1).
    const SInt32 negative = (v - (1 << (size - 1))) >> 31;  // all ones or zero
    return v + (negative & (1 - (1 << size)));
}

// The DC difference of one block, or false for an invalid code.
inline bool DecodeDC(Bits& b, const Table& t, SInt32* diff) {
    const UInt16 e = DecodeEntry(b, t);
    // The absent entry also has the top bit set, so it must be ruled out before that bit is taken
    // to mean a combined entry.
    if (JPEGEntryIsAbsent(e)) return false;
    // A combined entry holds code and magnitude together: total length in bits 11 to 14, signed
    // value in the low byte. 0xA803 consumes 5 bits and gives 3. A plain entry has the code length
    // in its high byte and the magnitude size in its low four bits.
    if (e & 0x8000) {
        b.consumed += (e >> 11) & 15;
        *diff = static_cast<SInt8>(e & 0xFF);
        return true;
    }
    b.consumed += e >> 8;
    const int size = e & 15;
    *diff = size ? Magnitude(b, size) : 0;
    return true;
}

// Overran: some bit came from after the end of the data.
inline bool Overran(const Bits& b) {
    return b.Overran();
}

}  // namespace

void reset_DC_pred(JPEGDGlobals* g) {
    for (SInt16& p : g->dcPredictors)
        p = 0;
}

void JPEGRestartIfDue(JPEGDGlobals* g) {
    JPEGBitReader* r = &g->reader;
    if (r->restartInterval == 0) return;
    // The countdown starts at the interval plus one, because this runs before an MCU. With an
    // interval of 4 it goes from 5 to 1 over four MCUs and reaches zero just before the fifth.
    if (--r->restartCountdown > 0) return;
    JPEGReadRestartMarker(r);
    reset_DC_pred(g);
}

// On a failure the shared reader still stands at the start of the MCU, but the DC predictors may
// already have moved on.
int DecodeBlocks(JPEGDGlobals* g, SInt16* coefficients, UInt8* rowCounts) {
    const int components = g->componentCount;
    if (components < 0 || components > kJPEGMaxComponents) return kErrParam;
    int total = 0;
    for (int i = 0; i < components; ++i)
        total += g->blocksPerMCU[i];
    // Checked before anything is written, as the caller's buffers hold just this many blocks.
    if (total > kJPEGMaxBlocksPerMCU) return kErrParam;

    // The zigzag entries are byte offsets, not indices, so one offset addresses both the 16-bit
    // multiplier and the 16-bit coefficient.
    const UInt8* const zz = tables.zigzag;
    Bits b(g->reader);
    SInt16* block = coefficients;
    UInt8* counts = rowCounts;
    for (int i = 0; i < components; ++i) {
        Table dc, ac;
        const JPEGQuantTable* qt = g->quantTableOfComponent[i];
        if (!LoadTable(g->dcTableOfScanComponent[i], &dc) || !LoadTable(g->acTableOfScanComponent[i], &ac) ||
            qt == nullptr)
            return kJPEGBlockBadDC;
        const JPEGDequantiser dq(qt);
        const int blocks = g->blocksPerMCU[i];
        SInt16 predictor = g->dcPredictors[i];
        for (int n = 0; n < blocks; ++n) {
            JPEGClearBlock(block);
            SInt32 diff;
            if (!DecodeDC(b, dc, &diff)) return kJPEGBlockBadDC;
            predictor = static_cast<SInt16>(predictor + diff);
            g->dcPredictors[i] = predictor;
            // Each value waits here until the top of the next round, so the DC value and the AC
            // values share one store.
            SInt32 pending = predictor;

            int k = 0;
            int m = 0;  // highest natural byte offset stored
            // A symbol with run 2 read at k = 1 moves k to 3, where the next round stores its
            // value. Run 15 with size 0 stores a zero after 15 skipped places, 16 zeros in all.
            for (;;) {
                const int at = zz[k];
                if (!dq.Put(pending, at, block)) return kJPEGBlockBadDC;
                m = at > m ? at : m;
                ++k;
                const UInt16 e = DecodeEntry(b, ac);
                int run;
                if (e & 0x8000) {
                    // Tested only in this branch, because a plain entry never has the top bit set.
                    if (__builtin_expect(JPEGEntryIsAbsent(e), 0)) return kJPEGBlockBadAC;
                    b.consumed += (e >> 11) & 15;
                    run = (e >> 8) & 7;
                    pending = static_cast<SInt8>(e & 0xFF);
                } else {
                    b.consumed += e >> 8;
                    const int size = e & 15;
                    run = (e >> 4) & 15;
                    if (size) {
                        pending = Magnitude(b, size);
                    } else {
                        pending = 0;
                        if (run == 0) break;  // end of block
                    }
                }
                k += run;
                // Place 63 ends the block without an end-of-block code, so no further symbol may
                // be read. A larger k means the run left the block.
                if (k > 62) break;
            }
            if (k > 63) return kJPEGBlockBadDC;
            const int at = zz[k];
            // Stores the value for place 63, or a harmless zero after an end of block. That zero's
            // row is counted too, so the row count is an upper bound.
            if (!dq.Put(pending, at, block)) return kJPEGBlockLastRange;
            // A row is 16 bytes, so a highest offset of 34 lies in row 2 and gives a count of 3.
            m = at > m ? at : m;
            *counts++ = static_cast<UInt8>((m >> 4) + 1);
            block += 64;
            // One test per block is enough: missing data reads as zeros, and k grows in each
            // round, so the loop above still ends.
            if (b.endPattern || Overran(b)) return kJPEGBlockDataEnd;
        }
    }
    *counts = 0;
    b.StoreTo(&g->reader);
    return 0;
}

int DecodeBlockIgnored(JPEGDGlobals* g, SInt16* dcPredictor, const UInt16* dcFirst, const UInt16* dcSecond,
                       int dcLookahead, int dcLeadingOnes, int dcSecondBits, const UInt16* acFirst,
                       const UInt16* acSecond, int acLookahead, int acLeadingOnes, int acSecondBits) {
    const Table dc{dcFirst, dcSecond, dcLookahead, dcLeadingOnes, dcSecondBits};
    const Table ac{acFirst, acSecond, acLookahead, acLeadingOnes, acSecondBits};
    Bits b(g->reader);
    SInt32 diff;
    if (!DecodeDC(b, dc, &diff)) return kJPEGBlockBadDC;
    *dcPredictor = static_cast<SInt16>(*dcPredictor + diff);
    // Here k is the place the next symbol starts from, and it must advance exactly as in
    // DecodeBlocks, or skipping would end at a different bit.
    int k = 1;
    for (;;) {
        const UInt16 e = DecodeEntry(b, ac);
        if (JPEGEntryIsAbsent(e)) return kJPEGBlockBadACIgnored;
        int run;
        if (e & 0x8000) {
            b.consumed += (e >> 11) & 15;
            run = (e >> 8) & 7;
        } else {
            b.consumed += e >> 8;
            const int size = e & 15;
            run = (e >> 4) & 15;
            if (size) {
                // The magnitude bits are dropped unread, but they must be in the buffer before
                // they are counted as consumed.
                Refill(b);
                b.consumed += size;
            } else if (run == 0) {
                break;
            }
        }
        k += run;
        if (k > 63) return kJPEGBlockBadDC;
        if (k == 63) break;
        ++k;
    }
    if (b.endPattern || Overran(b)) return kJPEGBlockDataEnd;
    b.StoreTo(&g->reader);
    return 0;
}

// Needs no quantisation table, and hands the reader back after each block, so a failure leaves it
// at the start of the failing block.
int DecodeBlocksIgnored(JPEGDGlobals* g) {
    const int components = g->componentCount;
    if (components < 0 || components > kJPEGMaxComponents) return kErrParam;
    for (int i = 0; i < components; ++i) {
        Table dc, ac;
        if (!LoadTable(g->dcTableOfScanComponent[i], &dc) || !LoadTable(g->acTableOfScanComponent[i], &ac))
            return kJPEGBlockBadDC;
        for (int n = 0; n < g->blocksPerMCU[i]; ++n) {
            const int err = DecodeBlockIgnored(g, &g->dcPredictors[i], dc.first, dc.second, dc.lookahead,
                                               dc.leadingOnes, dc.secondBits, ac.first, ac.second,
                                               ac.lookahead, ac.leadingOnes, ac.secondBits);
            if (err != 0) return err;
        }
    }
    return 0;
}

namespace {

// A zero block for the components a converter reads but the frame does not have.
alignas(16) const SInt16 kZeroBlock[64] = {};

}  // namespace

int getyuvMB(JPEGDGlobals* g, UInt8* destination, SInt32 rowBytes, SInt32, SInt32 step, SInt32 count) {
    g->conversionTables.colourDifference = sJPEGyuvrgbTables.data() + 256;
    if (count <= 0) return 0;
    if (g->converter == nullptr || g->idctRoutine == nullptr) return kJPEGMCUFailed;

    // The whole of the last MCU must lie inside the band (or the staging buffer).
    const uintptr_t at = reinterpret_cast<uintptr_t>(destination);
    const uintptr_t staging = reinterpret_cast<uintptr_t>(g->stagingBuffer);
    const uintptr_t limit = at >= staging && at <= staging + kJPEGStagingBufferSize
                                ? staging + kJPEGStagingBufferSize
                                : reinterpret_cast<uintptr_t>(g->destinationEnd);
    // Bytes from the destination to the end of the last MCU's last row. Three MCUs with step 64, 8
    // rows, pitch 1024 and width 64 give 128 + 7168 + 64 = 7360.
    const SInt64 reach = static_cast<SInt64>(count - 1) * step +
                         static_cast<SInt64>(g->mcuOutputRows > 0 ? g->mcuOutputRows - 1 : 0) * rowBytes +
                         g->mcuOutputBytesWide;
    // Returns before any bits are read, so the reader, the predictors and the restart count stay
    // where they were.
    if (reach < 0 || limit < at || static_cast<UInt64>(reach) > limit - at) return 0;

    alignas(16) SInt16 coefficients[kJPEGMaxBlocksPerMCU * 64];
    alignas(16) SInt16 samples[kJPEGMaxBlocksPerMCU * 64];
    UInt8 rowCounts[kJPEGMaxBlocksPerMCU + 1];
    ComponentBlocks blocks;
    for (SInt32 n = 0; n < count; ++n) {
        if (g->progressive) {
            // A progressive frame's MCUs come from its coefficient stores.
            if (ExtractBufferedBlocks(g, coefficients, rowCounts) != 0) return kJPEGMCUFailed;
        } else {
            JPEGRestartIfDue(g);
            if (DecodeBlocks(g, coefficients, rowCounts) != 0) return kJPEGMCUFailed;
        }
        // Blocks lie one after another by component: with 4, 1 and 1 blocks per MCU, the
        // components start at blocks 0, 4 and 5.
        int offset = 0;
        for (int i = 0; i < 4; ++i) {
            if (i < g->componentCount) {
                blocks.component[i] = samples + 64 * offset;
                offset += g->blocksPerMCU[i];
            } else {
                blocks.component[i] = kZeroBlock;
            }
        }
        // The routine is given no block count; the zero that ends rowCounts marks the end of the
        // list.
        g->idctRoutine(coefficients, samples, rowCounts);
        g->converter(destination, &blocks, rowBytes, &g->conversionTables);
        destination += step;
    }
    return 0;
}

int skipMB(JPEGDGlobals* g, SInt32 count) {
    // Progressive coefficients are already decoded, so skipping only moves the store cursors and
    // involves no restart handling.
    if (g->progressive) {
        for (SInt32 n = 0; n < count; ++n) {
            if (ExtractBufferedBlocksIgnored(g) != 0) return kJPEGMCUFailed;
        }
        return 0;
    }
    for (SInt32 n = 0; n < count; ++n) {
        JPEGRestartIfDue(g);
        if (DecodeBlocksIgnored(g) != 0) return kJPEGMCUFailed;
    }
    return 0;
}
