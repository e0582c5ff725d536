#include "codecs/jpeg/jpeg_progressive.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "codecs/jpeg/jpeg_decode.h"
#include "codecs/jpeg/jpeg_geometry.h"
#include "codecs/jpeg/jpeg_markers.h"
#include "codecs/jpeg/jpeg_mcu.h"
#include "codecs/jpeg/jpeg_tables.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/memory/memory.h"

namespace {

constexpr int kFail = -1;

bool HasDataProc(const ICMDataProcRecord* p) {
    return p != nullptr && p->dataProc != nullptr;
}

// The helpers below read through the reader itself or through a local copy of it
// (JPEGFastBits); both refill when 16 or fewer bits are left.
inline void Refill(JPEGBitReader* r) {
    if (r->consumed > 15) JPEGRefill16(r);
}
inline void Refill(JPEGFastBits* r) {
    if (r->consumed >= 48 && !r->LoadSix()) r->Refill16();
}

inline UInt32 Peek(const JPEGBitReader* r, int n) {
    return (r->bitBuffer << r->consumed) >> (32 - n);
}
inline UInt32 Peek(const JPEGFastBits* r, int n) {
    return r->Peek(n);
}

// n bits (0 to 16).
template <class R>
inline UInt32 Take(R* r, int n) {
    if (n == 0) return 0;
    Refill(r);
    const UInt32 v = Peek(r, n);
    r->consumed += n;
    return v;
}

inline SInt32 Extend(UInt32 v, int size) {
    return v < (1u << (size - 1)) ? static_cast<SInt32>(v) - (1 << size) + 1 : static_cast<SInt32>(v);
}

struct Table {
    const UInt16* first;
    const UInt16* second;
    int lookahead, leadingOnes, secondBits;
};

bool LoadTable(const JPEGDecodeTable* t, Table* out) {
    if (t == nullptr || t->lookaheadBits == 0 || t->firstLevel == nullptr || *t->firstLevel == nullptr ||
        t->secondLevel == nullptr || *t->secondLevel == nullptr)
        return false;
    *out = {reinterpret_cast<const UInt16*>(*t->firstLevel), reinterpret_cast<const UInt16*>(*t->secondLevel),
            t->lookaheadBits, t->leadingOnes, t->secondLevelBits};
    return true;
}

bool Defined(const JPEGDecodeTable* t) {
    Table unused;
    return LoadTable(t, &unused);
}

template <class R>
inline UInt16 DecodeEntry(R* r, const Table& t) {
    Refill(r);
    UInt16 e = t.first[Peek(r, t.lookahead)];
    if (JPEGEntryIsAbsent(e)) {
        r->consumed += t.leadingOnes;
        Refill(r);
        e = t.second[Peek(r, t.secondBits)];
    }
    return e;
}

// A decoded symbol: run, magnitude size and, for combined entries, the value.
struct Symbol {
    int run;
    int size;
    bool combined;
    SInt32 value;
};

template <class R>
inline bool DecodeSymbol(R* r, const Table& t, bool ac, Symbol* s) {
    const UInt16 e = DecodeEntry(r, t);
    if (JPEGEntryIsAbsent(e)) return false;
    if (e & 0x8000) {
        r->consumed += (e >> 11) & 15;
        s->combined = true;
        s->run = ac ? (e >> 8) & 7 : 0;
        s->size = 1;
        s->value = static_cast<SInt8>(e & 0xFF);
        return true;
    }
    r->consumed += (e >> 8) & 0x7F;
    s->combined = false;
    s->run = ac ? (e >> 4) & 15 : 0;
    s->size = ac ? e & 15 : e & 0xFF;
    s->value = 0;
    return s->size <= 16;
}

// The unread whole bytes of the bit buffer go back to the position and the buffer empties.
void GiveBack(JPEGBitReader* r) {
    UndoPrefetch(r);
    r->bitBuffer = 0;
    r->consumed = 32;
}

VYStatus Request(JPEGDGlobals* g, JPEGBitReader* r, SInt64 bytes) {
    const JPEGProgressiveState& ps = g->progressiveState;
    if (!HasDataProc(ps.dataProc)) return kErrNone;
    UndoPrefetch(r);  // the bits of a byte begun stay in the buffer
    Ptr slot;
    return SuckBits(r, static_cast<int>(std::min<SInt64>(bytes, 0x7FFFFFFF)), &slot, ps.dataProc) == kErrNone
               ? kErrNone
               : kErrCodecAborted;
}

using BlockRoutine = int (*)(JPEGDGlobals*, JPEGBitReader*, int, SInt16*);

// The bits below bit n (0 to 64).
inline UInt64 BitsBelow(int n) {
    return n >= 64 ? ~UInt64{0} : (UInt64{1} << n) - 1;
}

// Bit z set when zigzag value z of the block is not zero.
inline UInt64 NonZeroMask(const SInt16* block) {
    UInt64 mask = 0;
    if constexpr (std::endian::native == std::endian::little) {
        // Four values a load: each value's top bit is set when the value is not zero (its low
        // fifteen bits plus 0x7FFF carry into it, or it was set), and one multiply gathers the
        // four top bits, at 15, 31, 47 and 63, into bits 60 to 63 with no sum carrying there.
        constexpr UInt64 kLow = 0x7FFF7FFF7FFF7FFFull, kTop = 0x8000800080008000ull;
        // The compiler would spell the multiply by this constant as four shifts and adds.
        UInt64 gather = (UInt64{1} << 45) | (UInt64{1} << 30) | (UInt64{1} << 15) | 1;
        __asm__("" : "+r"(gather));
        for (int z = 0; z < 64; z += 4) {
            UInt64 four;
            std::memcpy(&four, block + z, sizeof four);
            const UInt64 top = (((four & kLow) + kLow) | four) & kTop;
            mask |= ((top * gather) >> 60) << z;
        }
    } else {
        for (int z = 0; z < 64; ++z)
            mask |= UInt64{block[z] != 0} << z;
    }
    return mask;
}

}  // namespace

// ---- Block routines ---------------------------------------------------------------------

int DecodeDCFirst(JPEGDGlobals* g, JPEGBitReader* r, int component, SInt16* block) {
    JPEGProgressiveState& ps = g->progressiveState;
    Table t;
    if (!LoadTable(ps.scanDCTable[component], &t)) return kFail;
    Symbol s;
    if (!DecodeSymbol(r, t, false, &s)) return kFail;
    SInt32 diff = s.value;
    if (!s.combined) {
        if (s.size > 15) return kFail;
        diff = s.size ? Extend(Take(r, s.size), s.size) : 0;
    }
    const SInt32 predictor = g->dcPredictors[component] + diff;
    g->dcPredictors[component] = static_cast<SInt16>(predictor);
    block[0] = static_cast<SInt16>(static_cast<UInt32>(predictor) << ps.al);
    return 0;
}

int DecodeDCRefine(JPEGDGlobals* g, JPEGBitReader* r, int, SInt16* block) {
    if (Take(r, 1)) block[0] = static_cast<SInt16>(block[0] | (1 << g->progressiveState.al));
    return 0;
}

int DecodeACFirst(JPEGDGlobals* g, JPEGBitReader* r, int component, SInt16* block) {
    JPEGProgressiveState& ps = g->progressiveState;
    if (ps.endOfBandRun > 0) {
        --ps.endOfBandRun;
        return 0;
    }
    Table t;
    if (!LoadTable(ps.scanACTable[component], &t)) return kFail;
    const int al = ps.al;
    for (int k = ps.ss; k <= ps.se; ++k) {
        Symbol s;
        if (!DecodeSymbol(r, t, true, &s)) return -3;
        if (s.combined) {
            k += s.run;
            if (k > 63) return kFail;
            block[k] = static_cast<SInt16>(static_cast<UInt32>(s.value) << al);
        } else if (s.size != 0) {
            k += s.run;
            if (k > 63 || s.size > 15) return -5;
            block[k] = static_cast<SInt16>(static_cast<UInt32>(Extend(Take(r, s.size), s.size)) << al);
        } else if (s.run == 15) {
            k += 15;
        } else {
            ps.endOfBandRun = (1 << s.run) + static_cast<SInt32>(Take(r, s.run)) - 1;
            break;
        }
    }
    return 0;
}

namespace {

template <class R>
int ACRefine(JPEGDGlobals* g, R* r, int component, SInt16* block) {
    JPEGProgressiveState& ps = g->progressiveState;
    const int p1 = 1 << ps.al, m1 = -(1 << ps.al);
    Table t;
    if (!LoadTable(ps.scanACTable[component], &t)) return kFail;
    auto correct = [&](SInt16* c) {
        if (Take(r, 1) && (*c & p1) == 0) *c = static_cast<SInt16>(*c + (*c >= 0 ? p1 : m1));
    };
    int k = ps.ss;
    const int se = ps.se;
    if (ps.endOfBandRun == 0) {
        // Which places hold values, as a mask: a symbol's run of zeros is found in it rather
        // than by a test on each place passed. A correction never makes a value zero, and the
        // walk never comes back to a place it put a value in, so the mask needs no updating.
        const UInt64 held = NonZeroMask(block) & BitsBelow(se + 1);
        // The values already there in places k to p - 1, in order, take a bit each.
        auto correctBefore = [&](int p) {
            for (UInt64 m = held & BitsBelow(p) & ~BitsBelow(k); m != 0; m &= m - 1)
                correct(block + std::countr_zero(m));
        };
        for (; k <= se; ++k) {
            Symbol s;
            if (!DecodeSymbol(r, t, true, &s)) return -4;
            int run = s.run;
            int value = 0;
            if (s.combined) {
                value = s.value * p1;
            } else if (s.size == 0) {
                if (run != 15) {
                    ps.endOfBandRun = (1 << run) + static_cast<SInt32>(Take(r, run));
                    correctBefore(se + 1);
                    ps.endOfBandRun -= 1;
                    return 0;
                }
            } else if (s.size == 1) {
                value = Take(r, 1) ? p1 : m1;
            } else {
                return kFail;
            }
            // Past `run` zeros (and the values among them) to the next zero: place p, or se + 1
            // when the band has too few.
            int p;
            if (((held >> k) & ((UInt64{2} << run) - 1)) == 0) {
                p = std::min(k + run, se + 1);  // no value among the next run + 1 places
            } else {
                UInt64 zeros = ~held & BitsBelow(se + 1) & ~BitsBelow(k);
                for (; run > 0 && zeros != 0; --run)
                    zeros &= zeros - 1;
                p = zeros != 0 ? std::countr_zero(zeros) : se + 1;
            }
            correctBefore(p);
            k = p;
            if (value != 0) {
                if (k > se) return kFail;
                block[k] = static_cast<SInt16>(value);
            }
        }
        return 0;
    }
    if (ps.endOfBandRun > 0) {
        // Only the values already there take a bit: four zero values are passed at a time.
        while (k <= se) {
            UInt64 four;
            if (se - k >= 3 && (std::memcpy(&four, block + k, sizeof four), four == 0)) {
                k += 4;
                continue;
            }
            if (block[k] != 0) correct(block + k);
            ++k;
        }
        --ps.endOfBandRun;
    }
    return 0;
}

}  // namespace

// On a local copy of the reader: a refinement scan reads a bit for every value already
// there, which the reader's own fields would take from memory each time.
int DecodeACRefine(JPEGDGlobals* g, JPEGBitReader* r, int component, SInt16* block) {
    JPEGFastBits bits(*r);
    const int status = ACRefine(g, &bits, component, block);
    if (status == 0) bits.StoreTo(r);
    return status;
}

// ---- Scans --------------------------------------------------------------------------------

VYStatus DecodeProgressiveScan(JPEGDGlobals* g, JPEGBitReader* r) {
    JPEGProgressiveState& ps = g->progressiveState;
    BlockRoutine routine;
    if (ps.ss == 0) {
        if (ps.se != 0) return kFail;
        routine = ps.ah == 0 ? DecodeDCFirst : DecodeDCRefine;
    } else {
        if (ps.ss > ps.se || ps.se > 63) return kFail;
        routine = ps.ah == 0 ? DecodeACFirst : DecodeACRefine;
    }
    if (ps.ah != 0 && ps.al + 1 != ps.ah) return kFail;
    if (ps.al > 13) return kFail;
    ps.endOfBandRun = 0;

    const bool dataLoading = HasDataProc(ps.dataProc);
    const SInt64 perBlock = (ps.se - ps.ss) * 2 + 2;
    auto loadRow = [&](SInt64 units, SInt64 perUnit, SInt64* every) -> VYStatus {
        *every = 0;
        if (!dataLoading) return kErrNone;
        if (units * perUnit <= ps.bufferSize) return Request(g, r, units * perUnit);
        *every = ps.bufferSize / perUnit + 1;
        return Request(g, r, ps.bufferSize);
    };

    if (ps.scanComponentCount == 1) {
        const int k = ps.scanComponents[0];
        const int h = ps.sampling[k] >> 4, v = ps.sampling[k] & 15;
        const SInt64 across = SInt64{h} * ps.mcusAcross - ps.horizontalPad[k];
        const SInt64 rows = SInt64{v} * ps.mcuRows - ps.verticalPad[k];
        const SInt64 blocks = (ps.storeEnd[k] - ps.store[k]) / 64;
        if (ps.store[k] == nullptr) return kFail;
        // A refinement scan with neither restarts nor data loading reads the whole scan through
        // one local reader (handing its bits back after every block cost as much as a sparse
        // block's refinement); it is handed back at the end, where the reader then stands as
        // block by block. A failed scan fails the frame, so nothing reads it after an error.
        const bool oneReader = routine == DecodeACRefine && !dataLoading && r->restartInterval == 0 &&
                               g->reader.restartInterval == 0;
        JPEGFastBits bits(*r);
        for (SInt64 row = 0; row < rows; ++row) {
            SInt64 every;
            if (loadRow(across, perBlock, &every) != kErrNone) return kErrCodecAborted;
            // Block (c, row) is (c % h) + h ((row % v) + v ((c / h) + (row / v) mcusAcross)):
            // the row's part once, c % h and c / h counted along the row.
            const SInt64 rowPart = h * ((row % v) + v * ((row / v) * ps.mcusAcross));
            SInt64 inMCU = 0, mcu = 0;  // c % h, c / h
            for (SInt64 c = 0; c < across; ++c) {
                if (every > 0 && c > 0 && c % every == 0 && Request(g, r, ps.bufferSize) != kErrNone)
                    return kErrCodecAborted;
                JPEGRestartIfDue(g);
                const SInt64 index = inMCU + rowPart + SInt64{h} * v * mcu;
                if (++inMCU == h) inMCU = 0, ++mcu;
                if (index >= blocks) return kFail;
                SInt16* block = ps.store[k] + 64 * index;
                if (int err = oneReader ? ACRefine(g, &bits, k, block) : routine(g, r, k, block)) return err;
            }
        }
        if (oneReader) bits.StoreTo(r);
    } else {
        SInt64 blocksPerMCU = 0;
        for (int i = 0; i < ps.scanComponentCount; ++i) {
            const int k = ps.scanComponents[i];
            if (ps.store[k] == nullptr) return kFail;
            blocksPerMCU += ps.blocksPerMCU[k];
        }
        for (SInt64 row = 0; row < ps.mcuRows; ++row) {
            SInt64 every;
            if (loadRow(ps.mcusAcross, perBlock * blocksPerMCU, &every) != kErrNone) return kErrCodecAborted;
            for (SInt64 c = 0; c < ps.mcusAcross; ++c) {
                if (every > 0 && c > 0 && c % every == 0 && Request(g, r, ps.bufferSize) != kErrNone)
                    return kErrCodecAborted;
                JPEGRestartIfDue(g);
                const SInt64 mcu = row * ps.mcusAcross + c;
                for (int i = 0; i < ps.scanComponentCount; ++i) {
                    const int k = ps.scanComponents[i];
                    SInt16* block = ps.store[k] + 64 * mcu * ps.blocksPerMCU[k];
                    for (int b = 0; b < ps.blocksPerMCU[k]; ++b, block += 64) {
                        if (int err = routine(g, r, k, block)) return err;
                    }
                }
            }
        }
    }
    const bool overran = JPEGBitReaderOverran(r);
    GiveBack(r);
    return overran ? kFail : kErrNone;
}

VYStatus consume_progressive_mode_markers(JPEGDGlobals* g, JPEGBitReader* r) {
    JPEGProgressiveState& ps = g->progressiveState;
    const ICMDataProcRecord* proc = ps.dataProc;
    auto ask = [&](SInt64 bytes) {
        if (!HasDataProc(proc)) return true;
        Ptr slot;
        return SuckBits(r, static_cast<int>(std::min<SInt64>(bytes, 0x7FFFFFFF)), &slot, proc) == kErrNone;
    };
    r->restartInterval = 0;
    if (!ask(kJPEGDataAhead)) return kErrCodecAborted;
    if (JPEGReaderPeekByte(r) == 0xD9) return kErrCodecBadData;
    const int nf = g->progressiveComponentCount;
    for (;;) {
        // The next marker: to a 0xFF, over fill bytes, to the code.
        if (!ask(kJPEGDataAhead)) return kErrCodecAborted;
        const UInt8* asked = r->position;
        auto next = [&](int* c) {
            if (HasDataProc(proc) && r->position - asked > kJPEGDataAhead - 16) {
                if (!ask(kJPEGDataAhead)) return false;
                asked = r->position;
            }
            *c = JPEGReaderNextByte(r);
            return r->bytesPastEnd == 0;
        };
        int c = 0;
        do {
            if (!next(&c)) return kErrCodecBadData;
        } while (c != 0xFF);
        while (c == 0xFF) {
            if (!next(&c)) return kErrCodecBadData;
        }
        if (c == 0) return kErrCodecBadData;
        if (c == 0xD9) return kErrNone;
        if ((c >= 0xD0 && c <= 0xD7) || c == 0x01) continue;
        if (c == 0xDC) {
            popbytes(r, 4);
            if (r->bytesPastEnd) return kErrCodecBadData;
            continue;
        }
        if (c == 0xDD) {
            popbytes(r, 2);
            const UInt32 interval = popbytes(r, 2);
            if (r->bytesPastEnd) return kErrCodecBadData;
            r->restartInterval = static_cast<UInt16>(interval);
            r->restartCountdown = static_cast<SInt32>(interval) + 1;
            continue;
        }
        if (c != 0xDB && c != 0xC4 && c != 0xDA &&
            !((c >= 0xE0 && c <= 0xEF) || c == 0xFE || (c >= 0xF0 && c <= 0xFD)))
            return kErrCodecBadData;  // another frame header, SOI, arithmetic coding, reserved codes
        if (r->end - r->position < 2 && !ask(2 + kJPEGDataAhead)) return kErrCodecAborted;
        if (r->end - r->position < 2) return kErrCodecBadData;
        const UInt32 length = (UInt32{r->position[0]} << 8) | r->position[1];
        if (length < 2) return kErrCodecBadData;
        if (r->end - r->position < length && !ask(SInt64{length} + kJPEGDataAhead)) return kErrCodecAborted;
        if (r->end - r->position < length) return kErrCodecBadData;
        JPEGByteSource s{r->position, r->position + length, false};
        if (c == 0xDB) {
            if (read_QT(g, &s, kJPEGFullParse) != kErrNone || s.overrun) return kErrCodecBadData;
            r->position += length;
            continue;
        }
        if (c == 0xC4) {
            const VYStatus err = read_HT(g, &s, kJPEGTablesFree);
            if (err != kErrNone) return err;
            r->position += length;
            continue;
        }
        if (c != 0xDA) {
            r->position += length;
            continue;
        }
        // The scan header.
        popPtrBytes(&s, 2);
        const int ns = static_cast<int>(popPtrBytes(&s, 1));
        if (ns < 1 || ns > nf || ns > kJPEGProgressiveComponents) return kErrCodecBadData;
        ps.scanComponentCount = ns;
        for (int i = 0; i < ns; ++i) {
            const UInt32 id = popPtrBytes(&s, 1), tables = popPtrBytes(&s, 1);
            int index = -1;
            for (int j = 0; j < nf && j < kJPEGProgressiveComponents; ++j)
                if (static_cast<UInt32>(g->progressiveComponentIDs[j]) == id) index = j;
            const UInt32 ta = tables & 15, td = tables >> 4;
            if (index < 0 || ta > 3 || td > 3) return kErrCodecBadData;
            for (int j = 0; j < i; ++j)
                if (ps.scanComponents[j] == index) return kErrCodecBadData;
            ps.scanComponents[i] = index;
            ps.scanACTable[index] = &g->acDecodeTables[ta];
            ps.scanDCTable[index] = &g->dcDecodeTables[td];
        }
        ps.ss = static_cast<UInt8>(popPtrBytes(&s, 1));
        ps.se = static_cast<UInt8>(popPtrBytes(&s, 1));
        const UInt32 ahal = popPtrBytes(&s, 1);
        if (s.overrun) return kErrCodecBadData;
        ps.ah = static_cast<UInt8>(ahal >> 4);
        ps.al = static_cast<UInt8>(ahal & 15);
        for (int i = 0; i < ns; ++i) {
            const int k = ps.scanComponents[i];
            if (ps.ss != 0) {
                if (ps.se != 0 && !Defined(ps.scanACTable[k])) return kErrCodecBadData;
            } else {
                if (!Defined(ps.scanDCTable[k])) return kErrCodecBadData;
                if (ps.se != 0 && !Defined(ps.scanACTable[k])) return kErrCodecBadData;
            }
        }
        for (int i = 0; i < ns; ++i)
            if (g->quantTableOfComponent[ps.scanComponents[i]] == nullptr) return kErrCodecBadData;
        r->position += length;
        reset_DC_pred(g);
        // Restart intervals count afresh in every scan.
        r->restartCountdown = static_cast<SInt32>(r->restartInterval) + 1;
        r->bitBuffer = 0;
        r->consumed = 32;
        const VYStatus err = DecodeProgressiveScan(g, r);
        if (err == kErrCodecAborted) return err;
        if (err != kErrNone) return kErrCodecBadData;
    }
}

// ---- Drawing from the stores ----------------------------------------------------------------

int ExtractBufferedBlocks(JPEGDGlobals* g, SInt16* coefficients, UInt8* rowCounts) {
    JPEGProgressiveState& ps = g->progressiveState;
    const int components = std::min<int>(g->componentCount, kJPEGProgressiveComponents);
    SInt16* out = coefficients;
    UInt8* counts = rowCounts;
    for (int i = 0; i < components; ++i) {
        const JPEGQuantTable* qt = ps.outputQuantTable[i];
        if (qt == nullptr) return kFail;
        const JPEGDequantiser dq(qt);
        for (int b = 0; b < ps.blocksPerMCU[i]; ++b) {
            const SInt16* block = ps.cursor[i];
            if (block == nullptr || block >= ps.storeEnd[i]) return kFail;
            // A zero stays zero whatever the quantiser: only the values set in the block's mask
            // are worked out, lowest first, so that which values a block holds costs no branch
            // on each; the row count is that of the last row holding one.
            JPEGClearBlock(out);
            int last = 0;  // highest natural byte offset holding a value
            for (UInt64 mask = NonZeroMask(block); mask != 0; mask &= mask - 1) {
                const int z = std::countr_zero(mask);
                const int at = tables.zigzag[z];
                if (!dq.Put(block[z], at, out)) return kFail;
                last = at > last ? at : last;
            }
            ps.cursor[i] += 64;
            out += 64;
            *counts++ = static_cast<UInt8>((last >> 4) + 1);
        }
    }
    *counts = 0;
    return 0;
}

int ExtractBufferedBlocksIgnored(JPEGDGlobals* g) {
    JPEGProgressiveState& ps = g->progressiveState;
    for (int i = 0; i < std::min<int>(g->componentCount, kJPEGProgressiveComponents); ++i) {
        if (ps.cursor[i] == nullptr || ps.cursor[i] + 64 * ps.blocksPerMCU[i] > ps.storeEnd[i]) return kFail;
        ps.cursor[i] += 64 * ps.blocksPerMCU[i];
    }
    return 0;
}

void JPEGFreeProgressiveStores(JPEGDGlobals* g) {
    JPEGProgressiveState& ps = g->progressiveState;
    for (int i = 0; i < kJPEGProgressiveComponents; ++i) {
        DisposePtr(reinterpret_cast<Ptr>(ps.store[i]));
        ps.store[i] = ps.cursor[i] = ps.storeEnd[i] = nullptr;
    }
}

VYStatus JPEGReadProgressiveFrame(JPEGDGlobals* g, SInt32 width, SInt32 lines, const ICMDataProcRecord* dataProc,
                               SInt32 bufferSize) {
    JPEGProgressiveState& ps = g->progressiveState;
    JPEGFreeProgressiveStores(g);
    ps = JPEGProgressiveState{};
    int mw, mh;
    if (!JPEGMCUSize(g->mcuShape, &mw, &mh)) return kErrParam;
    if (g->componentCount > kJPEGProgressiveComponents ||
        g->progressiveComponentCount > kJPEGProgressiveComponents || g->componentCount < 1)
        return kErrCodecBadColorSpace;  // the stores and per-component arrays hold four
    if (lines <= 0 || width <= 0) return kErrCodecBadData;
    ps.dataProc = dataProc;
    ps.bufferSize = bufferSize > 0 ? static_cast<UInt32>(bufferSize) : 0;
    ps.mcuRows = (lines + mh - 1) / mh;
    ps.mcusAcross = (width + mw - 1) / mw;
    SInt64 totalBlocks = 0;
    const int hMax = mw / 8, vMax = mh / 8;
    for (int i = 0; i < g->componentCount; ++i) {
        ps.blocksPerMCU[i] = g->blocksPerMCU[i];
        ps.sampling[i] = g->sampling[i];
        const int h = g->sampling[i] >> 4, v = g->sampling[i] & 15;
        if (h < 1 || v < 1 || h > hMax || v > vMax) return kErrCodecBadData;
        // The blocks of the MCU grid beyond the component's own (ceil(size x factor / largest
        // factor / 8) blocks each way), which a scan of the component alone does not code.
        ps.horizontalPad[i] =
            static_cast<SInt32>(h * ps.mcusAcross - (SInt64{width} * h + 8 * hMax - 1) / (8 * hMax));
        ps.verticalPad[i] =
            static_cast<SInt32>(v * ps.mcuRows - (SInt64{lines} * v + 8 * vMax - 1) / (8 * vMax));
        totalBlocks += SInt64{ps.mcusAcross} * ps.mcuRows * ps.blocksPerMCU[i];
    }
    // 64 coefficients a block, counted in 64 bits: the stores stay within what graphics
    // worlds of the host's largest size would take.
    if (totalBlocks * 64 > kGWorldMaxPixels * 4) return kErrMemFull;
    for (int i = 0; i < g->componentCount; ++i) {
        const SInt64 blocks = SInt64{ps.mcusAcross} * ps.mcuRows * ps.blocksPerMCU[i];
        if (blocks == 0) continue;
        ps.store[i] = reinterpret_cast<SInt16*>(NewPtrClear(static_cast<Size>(blocks * 64 * sizeof(SInt16))));
        if (ps.store[i] == nullptr) {
            JPEGFreeProgressiveStores(g);
            return kErrMemFull;
        }
        ps.cursor[i] = ps.store[i];
        ps.storeEnd[i] = ps.store[i] + blocks * 64;
    }
    const VYStatus err = consume_progressive_mode_markers(g, &g->reader);
    if (err != kErrNone) return err;
    for (int i = 0; i < kJPEGProgressiveComponents; ++i)
        ps.outputQuantTable[i] = i < g->componentCount ? g->quantTableOfComponent[i] : nullptr;
    return kErrNone;
}

VYStatus jpegdecompressProgressive(JPEGDGlobals* g, UInt8* destination, SInt32 rowBytes, SInt32 width,
                                SInt32 lines, Ptr* data, SInt32 bufferSize, const ICMDataProcRecord* dataProc,
                                SInt32, const ICMProgressProcRecord* progress, OSType pixelFormat,
                                bool clip) {
    if (JPEGProgress(progress, kCodecProgressUpdatePercent, 1) != kErrNone) {
        JPEGProgress(progress, kCodecProgressClose, 0);
        return kErrCodecProgressAbort;
    }
    JPEGBandGeometry geo;
    if (VYStatus err = JPEGBandGeometryFor(g, rowBytes, pixelFormat, &geo)) return err;
    if (g->componentCount > kJPEGProgressiveComponents ||
        g->progressiveComponentCount > kJPEGProgressiveComponents)
        return kErrCodecBadColorSpace;
    JPEGConverterProc converter;
    if (VYStatus err = GetConversionRoutine(g, &converter, &g->conversionTables, destination, rowBytes,
                                         g->componentCount, g->sampling, JPEGFrameColourSpace(g), pixelFormat,
                                         1, g->scale))
        return err;
    VYStatus result = JPEGReadProgressiveFrame(g, width, lines, dataProc, bufferSize);
    if (result == kErrNone) {
        JPEGProgressiveState& ps = g->progressiveState;
        if (data != nullptr && HasDataProc(dataProc))
            *data = reinterpret_cast<Ptr>(const_cast<UInt8*>(g->reader.position));
        const int mw = geo.mcuWidth, mh = geo.mcuHeight;
        const SInt32 top = clip ? g->clipTop : 0, left = clip ? g->clipLeft : 0;
        const SInt32 bottom = clip ? g->clipBottom : lines, right = clip ? g->clipRight : width;
        for (SInt32 row = 0; row < ps.mcuRows && result == kErrNone; ++row) {
            const SInt32 y = row * mh;
            const int visibleLines = static_cast<int>(std::min<SInt32>(mh, lines - y));
            const int r0 = static_cast<int>(std::clamp<SInt32>(top - y, 0, visibleLines));
            const int r1 = static_cast<int>(std::clamp<SInt32>(bottom - y, 0, visibleLines));
            UInt8* line = destination + static_cast<intptr_t>(row) * geo.pitch;
            for (SInt32 m = 0; m < ps.mcusAcross; ++m) {
                const SInt32 x = m * mw;
                const int visibleColumns = static_cast<int>(std::min<SInt32>(mw, width - x));
                const int c0 = static_cast<int>(std::clamp<SInt32>(left - x, 0, visibleColumns));
                const int c1 =
                    static_cast<int>(std::clamp<SInt32>(std::min(right, width) - x, 0, visibleColumns));
                if (JPEGDrawMCU(g, geo, line + m * geo.step, rowBytes, pixelFormat, c0, c1, r0, r1) != 0) {
                    result = kErrCodecBadData;
                    break;
                }
            }
            if (result == kErrNone && !clip && visibleLines == mh &&
                JPEGProgress(progress, kCodecProgressUpdatePercent,
                             static_cast<Fixed>((static_cast<SInt64>(y) << 16) / lines)) != kErrNone)
                result = kErrCodecProgressAbort;
        }
    }
    if (JPEGProgress(progress, kCodecProgressClose, 0) != kErrNone) result = kErrCodecProgressAbort;
    JPEGFreeProgressiveStores(g);
    return result;
}
