// The bit writer and the block coder: quantisation by multiplier and shift, DC differences and
// AC run/size codes, byte stuffing; and sendBlock, which gathers, transforms and codes one MCU.
#include <cstring>

#include "codecs/jpeg/jpeg_encode.h"
#include "codecs/jpeg/jpeg_encode_kernels.h"
#include "codecs/jpeg/jpeg_tables.h"
#include "host/core/endian.h"

namespace {

// One byte out, stuffed after a marker byte value; nothing past the end.
inline void EmitByte(JPEGBitWriter* w, UInt32 b) {
    // Once set, overflow stays set until setupwritebuffer runs again, so a caller can write many
    // blocks and test it once afterwards.
    if (w->position >= w->end) {
        w->overflow = true;
        return;
    }
    *w->position++ = static_cast<UInt8>(b);
    if (b == w->markerByte) {
        if (w->position >= w->end) {
            w->overflow = true;
            return;
        }
        *w->position++ = 0;
    }
}

// True when one of the four bytes is FF: the complement turns FF into 00, and the expression is
// the usual test for a zero byte. For 0x12FF3456, v is 0xED00CBA9 and the result is 0x00800000.
inline bool HasFFByte(UInt32 word) {
    const UInt32 v = ~word;
    return ((v - 0x01010101u) & ~v & 0x80808080u) != 0;
}

// The coder's working copy of the writer: bits right-aligned in a 64-bit word.
struct LocalWriter {
    // Just the low count bits are pending. Bits already written stay above them and are shifted or
    // cast away later.
    UInt64 bits;
    int count;
    UInt8* position;
    UInt8* end;
    UInt32 markerByte;
    JPEGBitWriter* w;

    // The writer keeps its pending bits at the top of 32, this copy at the bottom: 3 bits held as
    // 0xA0000000 become 5. An empty writer is handled apart because a shift by 32 is undefined.
    explicit LocalWriter(JPEGBitWriter* writer)
        : bits(writer->bitCount > 0 ? writer->accumulator >> (32 - writer->bitCount) : 0),
          count(writer->bitCount),
          position(writer->position),
          end(writer->end),
          markerByte(writer->markerByte),
          w(writer) {}

    void Flush32() {
        // Takes the oldest 32 pending bits. With count at 40 the shift is 8, and the newest 8 bits
        // remain for later.
        const UInt32 word = static_cast<UInt32>(bits >> (count - 32));
        count -= 32;
        // The direct store does no stuffing and no bounds check of its own, so a word holding FF,
        // or one close to the end of the buffer, goes byte by byte through EmitByte.
        if (end - position >= 8 && !HasFFByte(word)) {
            StoreBE32(position, word);
            position += 4;
            return;
        }
        Slow(word, 4);
    }
    void Slow(UInt32 word, int bytes) {
        // EmitByte moves the writer's own position, so the local one is handed over first and read
        // back after.
        w->position = position;
        for (int i = bytes - 1; i >= 0; --i)
            EmitByte(w, (word >> (8 * i)) & 0xFF);
        position = w->position;
    }
    // At most 27 bits at a time.
    inline void Put(UInt32 value, int n) {
        // The value must have no bits above n, or they would corrupt the codes before it. Fewer
        // than 32 bits are pending on entry, so 27 more fit easily in 64.
        bits = (bits << n) | value;
        count += n;
        if (count >= 32) Flush32();
    }
    // Whole bytes out until fewer than 8 bits remain, then back into the writer.
    void Finish() {
        while (count >= 8) {
            count -= 8;
            w->position = position;
            EmitByte(w, static_cast<UInt32>(bits >> count) & 0xFF);
            position = w->position;
        }
        w->position = position;
        w->bitCount = count;
        // Moves the 0 to 7 leftover bits back to the top of the accumulator, where pushdatabits
        // expects them.
        w->accumulator = count > 0 ? static_cast<UInt32>(bits & ((1u << count) - 1)) << (32 - count) : 0;
    }
};

inline SInt32 Quantise(SInt32 x, UInt32 multiplier, int shift, SInt64 half) {
    // Rounds to nearest, with halves going up. With multiplier 4096 and shift 16 (a division by
    // 16), 100 gives 442368 >> 16 = 6, and -100 gives -6. The clamps below keep the index inside
    // the table, which then narrows the result to -1023..1023.
    SInt64 q = (static_cast<SInt64>(x) * multiplier + half) >> shift;
    if (q < -2048) q = -2048;
    if (q > 2047) q = 2047;
    return sJPEGpin1023Table[q];
}

}  // namespace

void setupwritebuffer(JPEGBitWriter* w, UInt8* buffer, SInt64 size) {
    w->position = w->bufferStart = buffer;
    // A size of zero or less leaves no room, so the first byte written sets overflow. The marker
    // byte is not touched here.
    w->end = buffer + (size > 0 ? size : 0);
    w->accumulator = 0;
    w->bitCount = 0;
    w->overflow = false;
}

// Bypasses the accumulator: bits still pending there would come out after this byte, so
// JPEGWriterFillByte has to run first.
void pushbyte(JPEGBitWriter* w, UInt8 byte) {
    if (w->position >= w->end) {
        w->overflow = true;
        return;
    }
    *w->position++ = byte;
}

void pushbytes(JPEGBitWriter* w, const UInt8* bytes, SInt64 n) {
    // All or nothing: when the bytes don't fit, none is copied, and the position moves to the end
    // so that shorter writes after it fail too.
    if (w->end - w->position < n) {
        w->overflow = true;
        w->position = w->end;
        return;
    }
    std::memcpy(w->position, bytes, static_cast<size_t>(n));
    w->position += n;
}

void placemarker(JPEGBitWriter* w, UInt8 code) {
    pushbyte(w, 0xFF);
    pushbyte(w, code);
}

void pushdatabits(JPEGBitWriter* w, int count, UInt32 value) {
    if (count <= 0) return;
    // Stray high bits would otherwise be ORed over bits already waiting.
    value &= (count >= 32 ? 0xFFFFFFFFu : (1u << count) - 1);
    // The accumulator holds fewer than 8 bits between calls, so 16 more always fit.
    w->accumulator |= value << (32 - w->bitCount - count);
    w->bitCount += count;
    while (w->bitCount >= 8) {
        EmitByte(w, w->accumulator >> 24);
        w->accumulator <<= 8;
        w->bitCount -= 8;
    }
}

void JPEGWriterFillByte(JPEGBitWriter* w) {
    // pushdatabits masks the FF to the bits missing: with 3 pending, five 1 bits are added. On a
    // byte boundary nothing is written.
    if (w->bitCount > 0) pushdatabits(w, 8 - w->bitCount, 0xFF);
}

SInt64 getebitcount(const JPEGBitWriter* w) {
    // Stuffed zeros and marker bytes count too, since the figure comes from the buffer position.
    return (w->position - w->bufferStart) * 8 + w->bitCount;
}

void JPEGQuantiseBlock(const SInt16* block, const JPEGQuantTable* multipliers, SInt16* out, UInt64* nonzero) {
    const UInt16* w = multipliers->entries;
    const int shift = multipliers->shift;
    // Half of the divisor, for rounding; the shift must be at least 1.
    const SInt64 half = SInt64{1} << (shift - 1);
    const UInt8* zigzag = tables.zigzag;
    const UInt8* bytes = reinterpret_cast<const UInt8*>(block);
    UInt64 mask = 0;
    for (int k = 0; k < 64; ++k) {
        SInt16 x;
        // The zigzag table holds byte offsets into the block, not coefficient indices, hence the
        // byte pointer.
        std::memcpy(&x, bytes + zigzag[k], sizeof x);
        const SInt16 v = static_cast<SInt16>(Quantise(x, w[k], shift, half));
        out[k] = v;
        mask |= static_cast<UInt64>(v != 0) << k;
    }
    *nonzero = mask;
}

void JPEGQuantiseFor(const JPEGDGlobals* g, const SInt16* block, const JPEGQuantTable* multipliers, SInt16* q,
                     UInt64* nonzero) {
    if (g->processorFeatures & kJPEGEncodeVectorFlag) {
        JPEGEncodeKernelsFor(g->processorFeatures).quantise(block, multipliers, q, nonzero);
    } else {
        JPEGQuantiseBlock(block, multipliers, q, nonzero);
    }
}

// The mask must agree with q, because the AC walk trusts it and never looks for non-zero values
// itself. Values within -1023..1023 keep the DC difference within -2046..2046, inside the category
// table.
bool JPEGCodeQuantised(JPEGDGlobals* g, const SInt16* q, UInt64 nonzero, const JPEGACCodeTable* ac,
                       const JPEGDCCodeTable* dc, SInt16* predictor) {
    LocalWriter out(&g->enc.writer);
    bool complete = true;
    const SInt32 diff = q[0] - *predictor;
    if (diff == 0) {
        // A length of 0 means the table has no such code. Coding carries on, but the block can't
        // be decoded, so the caller has to heed the false result.
        if (dc->lengths[0] == 0) complete = false;
        out.Put(dc->codes[0], dc->lengths[0]);
    } else {
        const UInt32 sb = sJPEGcnzbTable[diff];
        const int size = static_cast<int>(sb >> 12);
        if (dc->lengths[size] == 0) complete = false;
        // Code and magnitude bits go out in one call: a difference of 5 has size 3 and bits 101,
        // appended below the Huffman code.
        out.Put((static_cast<UInt32>(dc->codes[size]) << size) | (sb & 0xFFF), dc->lengths[size] + size);
        *predictor = q[0];
    }

    // Bit 0 is the DC value, already coded above.
    UInt64 rest = nonzero & ~UInt64{1};
    int last = 0;
    while (rest != 0) {
        const int k = __builtin_ctzll(rest);
        rest &= rest - 1;
        int run = k - last - 1;
        // A symbol can carry a run of at most 15, so longer ones first spend F0 codes of 16 zeros
        // each. From last = 0 to k = 20 the run is 19: one F0, then a run of 3.
        while (run > 15) {
            const UInt32 zrl = ac->entries[0xF0];
            if ((zrl >> 16) == 0) complete = false;
            out.Put(zrl & 0xFFFF, static_cast<int>(zrl >> 16));
            run -= 16;
        }
        const UInt32 sb = sJPEGcnzbTable[q[k]];
        const int size = static_cast<int>(sb >> 12);
        // The entry has the code length in its upper half and the code in its lower half. Run 3
        // with size 2 is symbol 0x32.
        const UInt32 e = ac->entries[run * 16 + size];
        const int length = static_cast<int>(e >> 16);
        if (length == 0) complete = false;
        out.Put(((e & 0xFFFF) << size) | (sb & 0xFFF), length + size);
        last = k;
    }
    // The end-of-block code stands for trailing zeros, so it is left out when value 63 was coded.
    if (last < 63) {
        const UInt32 eob = ac->entries[0x00];
        if ((eob >> 16) == 0) complete = false;
        out.Put(eob & 0xFFFF, static_cast<int>(eob >> 16));
    }
    // Until this call the writer in g is out of date; nothing else may write through it while a
    // block is being coded.
    out.Finish();
    return complete;
}

bool encodeDC_AC(JPEGDGlobals* g, const SInt16* block, const JPEGQuantTable* multipliers,
                 const JPEGACCodeTable* ac, const JPEGDCCodeTable* dc, SInt16* predictor) {
    // The block quantised into zigzag order, with a bit per non-zero value: the AC walk visits only
    // the values it codes, the zeros between them counted as runs.
    alignas(16) SInt16 q[64];
    UInt64 nonzero = 0;
    JPEGQuantiseFor(g, block, multipliers, q, &nonzero);
    return JPEGCodeQuantised(g, q, nonzero, ac, dc, predictor);
}

bool sendBlock(JPEGDGlobals* g, const UInt8* source, SInt32 rowBytes) {
    JPEGEncoderState& e = g->enc;
    SInt16* blocks = e.blocks;
    e.gatherer(source, blocks, rowBytes);
    e.transformRoutine(blocks, e.lumaBlocks + e.chromaBlocks);
    bool ok = true;
    const JPEGACCodeTable* ac0 = JPEGACTableOf(g, 0);
    const JPEGDCCodeTable* dc0 = JPEGDCTableOf(g, 0);
    // All luma blocks share one predictor, so their order matters. The &= does not short-circuit:
    // the remaining blocks are still coded after a failure.
    for (int i = 0; i < e.lumaBlocks; ++i)
        ok &= encodeDC_AC(g, blocks + 64 * i, e.lumaMultipliers, ac0, dc0, &g->dcPredictors[0]);
    if (e.chromaBlocks > 0) {
        const JPEGACCodeTable* ac1 = JPEGACTableOf(g, 1);
        const JPEGDCCodeTable* dc1 = JPEGDCTableOf(g, 1);
        const SInt16* chroma = blocks + 64 * e.lumaBlocks;
        // One block for each chroma component: they share tables and multipliers but keep separate
        // predictors.
        ok &= encodeDC_AC(g, chroma, e.chromaMultipliers, ac1, dc1, &g->dcPredictors[1]);
        ok &= encodeDC_AC(g, chroma + 64, e.chromaMultipliers, ac1, dc1, &g->dcPredictors[2]);
    }
    return ok;
}

void JPEGPrepareMCU(const JPEGDGlobals* g, const UInt8* source, SInt32 rowBytes, SInt16* q, UInt64* nonzero) {
    const JPEGEncoderState& e = g->enc;
    // On the stack rather than in the encoder state, so that several threads can prepare MCUs at
    // once. There is room for six blocks, such as four luma and two chroma.
    alignas(16) SInt16 blocks[6 * 64];
    e.gatherer(source, blocks, rowBytes);
    e.transformRoutine(blocks, e.lumaBlocks + e.chromaBlocks);
    for (int i = 0; i < e.lumaBlocks; ++i)
        JPEGQuantiseFor(g, blocks + 64 * i, e.lumaMultipliers, q + 64 * i, nonzero + i);
    for (int i = e.lumaBlocks; i < e.lumaBlocks + e.chromaBlocks; ++i)
        JPEGQuantiseFor(g, blocks + 64 * i, e.chromaMultipliers, q + 64 * i, nonzero + i);
}

// Has to be called in MCU order, since each DC difference depends on the block before it and the
// bits are appended to one writer.
bool JPEGCodeMCU(JPEGDGlobals* g, const SInt16* q, const UInt64* nonzero) {
    const JPEGEncoderState& e = g->enc;
    bool ok = true;
    const JPEGACCodeTable* ac0 = JPEGACTableOf(g, 0);
    const JPEGDCCodeTable* dc0 = JPEGDCTableOf(g, 0);
    for (int i = 0; i < e.lumaBlocks; ++i)
        ok &= JPEGCodeQuantised(g, q + 64 * i, nonzero[i], ac0, dc0, &g->dcPredictors[0]);
    if (e.chromaBlocks > 0) {
        const JPEGACCodeTable* ac1 = JPEGACTableOf(g, 1);
        const JPEGDCCodeTable* dc1 = JPEGDCTableOf(g, 1);
        const int c = e.lumaBlocks;
        ok &= JPEGCodeQuantised(g, q + 64 * c, nonzero[c], ac1, dc1, &g->dcPredictors[1]);
        ok &= JPEGCodeQuantised(g, q + 64 * (c + 1), nonzero[c + 1], ac1, dc1, &g->dcPredictors[2]);
    }
    return ok;
}
