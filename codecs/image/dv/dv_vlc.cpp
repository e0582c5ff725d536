// The end of a DV video segment's coding: the variable-length coder that writes every block's
// bit string, the three-stage distribution of the strings over the segment's five DIF blocks
// (own area, the macroblock's room, the segment's room), the three pipelines of the quality
// levels, and the frame walk over the segments.
#include <algorithm>
#include <cstring>

#include "codecs/image/dv/dv_encode.h"

namespace {

struct ZeroRun {
    UInt32 code;
    int length;
};

// A linear search, used only to build the table at compile time. It returns null when the pair has
// no joint code, and it skips the entry with amplitude 0 and run 63, which is not a run of zeros
// to be coded.
constexpr const DVRunAmpCode* Joint(int run, int amp) {
    for (const DVRunAmpCode& c : kDVRunAmpCodeList)
        if (c.amp == amp && c.run == run && !(amp == 0 && run == 63)) return &c;
    return nullptr;
}

// The code of `zeros` zeros (1 .. 63) alone.
constexpr ZeroRun ZeroRunCode(int zeros) {
    // An amplitude-0 code with run r covers r + 1 coefficients, hence zeros - 1. Longer runs take
    // 13 bits, a 7-bit prefix and a 6-bit count: 20 zeros give 0x1F80 + 19 = 0x1F93.
    if (zeros <= 6) {
        const DVRunAmpCode* c = Joint(zeros - 1, 0);
        return {c->code, c->length};
    }
    return {0x7Eu << 6 | static_cast<UInt32>(zeros - 1), 13};
}

// Layout of a table word. A complete entry has its length from bit 27 up and its code below.
// Otherwise those top bits are zero, the length sits at bits 20 to 24, the code in the low 20
// bits, and the two flags ask for a zero-run code before it or a literal amplitude after it.
// EncodeBlock therefore tells the kinds apart by testing the top bits alone.
constexpr UInt32 kComplete = 27, kStored = 20, kEscapeFirst = 1u << 26, kLongAfter = 1u << 25;

// Rows are amplitudes, with row 23 for those written as literals; columns are runs, with column 15
// standing for 15 and more.
struct WordTable {
    UInt32 e[24][16];
};
constexpr WordTable BuildWords() {
    WordTable t{};
    for (int a = 1; a < 24; ++a)
        for (int r = 0; r < 16; ++r) {
            UInt32 code = 0;
            int length = 0;
            auto append = [&](UInt32 c, int n) {
                code = code << n | c;
                length += n;
            };
            if (r == 15) {
                // Runs of 15 or more (no joint code has them): the zero-run code with the
                // actual run first.
                if (a == 23) {
                    append(0x7F, 7);
                    t.e[a][r] = kEscapeFirst | kLongAfter | static_cast<UInt32>(length) << kStored | code;
                } else {
                    const DVRunAmpCode* c = Joint(0, a);
                    // The shift leaves the last bit zero for the sign, which EncodeBlock ORs in.
                    append(static_cast<UInt32>(c->code) << 1, c->length + 1);
                    t.e[a][r] = kEscapeFirst | static_cast<UInt32>(length) << kStored | code;
                }
                continue;
            }
            if (a == 23) {
                if (r > 0) {
                    // At most 13 + 7 = 20 bits, which just fills the code field of an incomplete
                    // entry.
                    const ZeroRun z = ZeroRunCode(r);
                    append(z.code, z.length);
                }
                append(0x7F, 7);
                t.e[a][r] = kLongAfter | static_cast<UInt32>(length) << kStored | code;
                continue;
            }
            if (const DVRunAmpCode* c = Joint(r, a)) {
                append(static_cast<UInt32>(c->code) << 1, c->length + 1);
            } else {
                // Without a joint code the pair is split into a code for the zeros and the run-0
                // code of the amplitude, still emitted as one word.
                const ZeroRun z = ZeroRunCode(r);
                append(z.code, z.length);
                const DVRunAmpCode* c0 = Joint(0, a);
                append(static_cast<UInt32>(c0->code) << 1, c0->length + 1);
            }
            t.e[a][r] = static_cast<UInt32>(length) << kComplete | code;
        }
    return t;
}
constexpr WordTable kWords = BuildWords();

constexpr const UInt64 (&kAreaMask)[4] = kDVAreaMask;

// Packs codes most significant bit first into 32-bit words. Fewer than 32 bits are pending between
// calls, so acc never needs more than 31 + 27 = 58 live bits; older bits above them are dropped by
// the cast. total counts the string's real length, without the padding that Flush adds.
struct BitWriter {
    UInt32* out;
    UInt64 acc = 0;
    int count = 0;
    int total = 0;
    void Put(UInt32 value, int n) {
        acc = acc << n | value;
        count += n;
        total += n;
        if (count >= 32) {  // n is at most 27, so one word at most
            count -= 32;
            *out++ = static_cast<UInt32>(acc >> count);
        }
    }
    void Flush() {
        if (count > 0) *out++ = static_cast<UInt32>(acc << (32 - count));
        count = 0;
    }
};

void EncodeBlock(DVCompBlock* b, int areaLevel, UInt16* length) {
    const RunAmpBlock& rb = *b->runAmp;
    const int index = rb.shiftIndex;
    // Levels below 2 code only the first two areas and drop the rest.
    const int areas = areaLevel >= 2 ? 4 : 2;
    UInt64 coded[4];
    bool anyAC = false;
    for (int area = 0; area < 4; ++area) {
        // Each area uses the map for its own shift, with scan position p at bit 63 - p.
        coded[area] = area < areas ? rb.maps[(ShiftIndexToShiftList[index] >> (4 * area)) & 15] & kAreaMask[area] : 0;
        anyAC = anyAC || coded[area] != 0;
    }
    SInt32 d = b->coef[0];
    // Without AC coefficients the DC is rounded to a multiple of 4, so 5 becomes 4 and 6 becomes
    // 8. The next step halves it, rounding up, and holds it at -255 or above.
    if (!anyAC) d = (d + 2) & ~3;
    const SInt32 dc9 = (std::max<SInt32>(d + 511, 0) >> 1) - 255;
    BitWriter w{b->bits};
    // The 12-bit header: nine bits of DC, the mode bit, two class bits.
    w.Put(static_cast<UInt32>(dc9 & 0x1FF) << 3 | ((rb.classAndMode >> 2) & 1) << 2 | (rb.classAndMode & 3), 12);
    int previous = 0;
    for (int area = 0; area < 4; ++area) {
        const int shift = (ShiftIndexToShiftList[index] >> (4 * area)) & 15;
        UInt64 bits = coded[area];
        while (bits) {
            const int p = __builtin_clzll(bits);
            bits &= ~(UInt64{1} << (63 - p));
            // The zeros since the last coded position; previous starts at 0, the DC, so a first
            // coefficient at 5 has run 4.
            const int run = p - previous - 1;
            previous = p;
            // A coefficient holds its magnitude above a sign in bit 0.
            const UInt32 m = static_cast<UInt32>(b->coef[p]) >> 1 & 0x7FFF;
            const UInt32 sign = static_cast<UInt32>(b->coef[p]) & 1;
            const UInt32 e = kWords.e[ShiftedAmpPin23[shift][m]][run < 15 ? run : 15];
            if (e >> kComplete) {
                w.Put((e & ((1u << kComplete) - 1)) | sign, static_cast<int>(e >> kComplete));
                continue;
            }
            if (e & kEscapeFirst) w.Put(0x7Eu << 6 | static_cast<UInt32>(run - 1), 13);
            const int n = static_cast<int>((e >> kStored) & 31);
            const UInt32 stored = e & ((1u << kStored) - 1);
            if ((e & kLongAfter) || !(e & kEscapeFirst)) {
                w.Put(stored, n);
                // The magnitude divided by 2^(shift + 1), halves rounded up: m = 102 with shift 1
                // gives 25 + 1 = 26.
                w.Put(((m >> (shift + 1)) + ((m >> shift) & 1)) & 0xFF, 8);
                w.Put(sign, 1);
            } else {
                w.Put(stored | sign, n);
            }
        }
    }
    // The 4-bit end-of-block code, written even for a block without AC coefficients.
    w.Put(0x6, 4);
    *length = static_cast<UInt16>(w.total);
    w.Flush();
}

// Up to 8 bits of a string at a bit offset.
inline UInt32 GetBits(const UInt32* words, int pos, int n) {
    // Reads the following word even when the bits lie in the first, so a string needs one readable
    // word after it. n must be 1 to 8.
    const UInt64 two = static_cast<UInt64>(words[pos >> 5]) << 32 | words[(pos >> 5) + 1];
    return static_cast<UInt32>(two >> (64 - (pos & 31) - n)) & ((1u << n) - 1);
}

// ORs `count` bits of a string from bit `from` into a zeroed area at bit `to`.
void CopyBits(const UInt32* words, int from, UInt8* area, int to, int count) {
    if (from == 0 && to == 0) {  // a block's own area: whole bytes first
        int k = 0;
        // Assigns whole bytes, taking each word from its top byte down. For 20 bits it writes two
        // bytes and leaves 4 bits to the loop below.
        for (; 8 * (k + 1) <= count; ++k) area[k] = static_cast<UInt8>(words[k >> 2] >> (24 - 8 * (k & 3)));
        from = to = 8 * k;
        count -= 8 * k;
    }
    while (count > 0) {
        const int inByte = to & 7;
        const int n = std::min(8 - inByte, count);
        // ORs into a partly filled byte, which is why the area must have been cleared. With to =
        // 20, up to 4 bits go into the low half of byte 2.
        area[to >> 3] |= static_cast<UInt8>(GetBits(words, from, n) << (8 - inByte - n));
        from += n;
        to += n;
        count -= n;
    }
}

constexpr int kAreaOffset[6] = {4, 18, 32, 46, 60, 70};

}  // namespace

const UInt32 (&VLCodeWord)[24][16] = kWords.e;

void VLC_EncodeRunAmps(DVCompSegmentContext* ctx) {
    if (ctx->dctCountAll == 20) {
        for (int k = 0; k < 5; ++k)
            for (int j : {1, 3}) {
                // Blocks 1 and 3 are not coded in this mode but still need a valid string: DC
                // -256, mode 0, class 0 and the end code, 16 bits.
                ctx->block[6 * k + j].bits[0] = 0x80060000u;
                ctx->bitLength[6 * k + j] = 16;
            }
    }
    DVCompBlock* b = &ctx->block[0];
    for (int i = 0; i < ctx->dctCountAll; ++i, b = b->nextDCT)
        EncodeBlock(b, ctx->areaLevel, &ctx->bitLength[b - ctx->block]);
}

int DistributeBitStreamsToCodedVideoSegment(DVCompSegmentContext* ctx, UInt8* output) {
    int used[30], size[30], over[30], room[30];
    for (int i = 0; i < 30; ++i) {
        size[i] = (i % 6) < 4 ? 112 : 80;
        used[i] = std::min<int>(ctx->bitLength[i], size[i]);
        // A luminance string of 150 bits uses 112 and leaves 38 over; a chrominance string of 50
        // leaves room for 30.
        over[i] = std::max(0, ctx->bitLength[i] - size[i]);
        room[i] = size[i] - used[i];
    }
    for (int k = 0; k < 5; ++k) {
        UInt8* dif = output + 80 * k;
        // Clears all but the first three bytes of the 80-byte block, as CopyBits needs zeroed
        // areas.
        std::memset(dif + 3, 0, 77);
        dif[3] = static_cast<UInt8>(ctx->runAmp->mb[k].qno & 15);
        for (int j = 0; j < 6; ++j) CopyBits(ctx->block[6 * k + j].bits, 0, dif + kAreaOffset[j], 0, used[6 * k + j]);
    }
    int taken[30] = {};  // overflow bits already moved, per source block
    // Afterwards either the source has no overflow or the target no room, so stage always
    // advances.
    auto move = [&](int src, int dst) {
        const int n = std::min(over[src], room[dst]);
        CopyBits(ctx->block[src].bits, size[src] + taken[src], output + 80 * (dst / 6) + kAreaOffset[dst % 6],
                 used[dst], n);
        taken[src] += n;
        over[src] -= n;
        used[dst] += n;
        room[dst] -= n;
    };
    auto stage = [&](int first, int last) {
        int s = first, d = first;
        for (;;) {
            while (s < last && over[s] == 0) ++s;
            while (d < last && room[d] == 0) ++d;
            if (s >= last || d >= last) return;
            move(s, d);
        }
    };
    // The order is part of the format: the decoder also offers spare bits to the macroblock's own
    // blocks first and then to the segment. Bits still over after the second stage are not
    // written, so the strings must fit beforehand.
    for (int k = 0; k < 5; ++k) stage(6 * k, 6 * k + 6);
    stage(0, 30);
    return 0;
}

namespace {

// Recounts any coded block whose bits were not counted at its current class and QNO, so that
// the account the coder and the truncation read is exact.
int SettleAccount(DVCompSegmentContext* ctx) {
    RunAmpVidSeg* ra = ctx->runAmp;
    for (int k = 0; k < 5; ++k)
        for (int j = 0; j < 6; ++j) {
            const RunAmpBlock& rb = ra->mb[k].block[j];
            // EncodeBlock takes its shifts from shiftIndex while the stream carries class and QNO;
            // if they disagreed, the decoder would scale with other shifts.
            if (rb.shiftIndex != ClassQuantToShiftIndex[rb.classAndMode & 3][ra->mb[k].qno & 15])
                ra->dirtyMask |= 1u << (6 * k + j);
        }
    return UpdateBitsAvailable(ctx);
}

int Finish(DVCompSegmentContext* ctx, UInt8* output) {
    // Truncation has to come before coding, since the distribution cannot shorten a string.
    if (SettleAccount(ctx) < 0) TruncateExcessCoefficients(ctx);
    VLC_EncodeRunAmps(ctx);
    return DistributeBitStreamsToCodedVideoSegment(ctx, output);
}

}  // namespace

// Runs no quantiser search: it keeps the classes and QNOs already set and leaves any excess to
// truncation.
int QuantDistVLC_LOW(DVCompSegmentContext* ctx, UInt8* output, RunAmpVidSeg*) {
    LocateNonzeroAmps_5ACs(ctx);
    UpdateBitsAvailable(ctx);
    return Finish(ctx, output);
}

int QuantDistVLC_NORMAL(DVCompSegmentContext* ctx, UInt8* output, RunAmpVidSeg* ra) {
    ra->locator(ctx);
    QuantizeToFitFast(ctx);
    return Finish(ctx, output);
}

int QuantDistVLC_HIGH(DVCompSegmentContext* ctx, UInt8* output, RunAmpVidSeg* ra) {
    ra->locator(ctx);
    // The ladder runs only when the lossless repack is too big. When the repack fits, fitState
    // stays as the last ladder search left it.
    if (NoLossRepackFast(ctx) < 0) QuantizeToFitFast(ctx);
    return Finish(ctx, output);
}

// ---- Segments and frames -------------------------------------------------------------------

DVEncodePlan DVChooseEncodePlan(SInt32 quality, UInt8 pixIOInfo, bool vector) {
    static constexpr DVFDCTProc kScalar[4] = {FDCTWeightZigZag_FS, FDCTWeightZigZag_HS, FDCTWeightZigZag_QS,
                                              FDCTWeightZigZag_QS_LQ};
    static constexpr DVFDCTProc kVector[4] = {vec_FDCTWeightZigZag_FS, vec_FDCTWeightZigZag_HS,
                                              vec_FDCTWeightZigZag_QS, vec_FDCTWeightZigZag_QS_LQ};
    const UInt8 size = pixIOInfo == kDVSizeHS || pixIOInfo == kDVSizeQS ? pixIOInfo : kDVSizeFS;
    const int bySize = size == kDVSizeFS ? 0 : size == kDVSizeHS ? 1 : 2;
    DVEncodePlan plan{};
    int family;
    if (quality >= 512) {
        family = bySize;
        plan.areaLevel = 3;
        plan.pipeline = quality >= 768 ? QuantDistVLC_HIGH : QuantDistVLC_NORMAL;
        plan.sizeMode = size;
    } else {
        plan.sizeMode = size == kDVSizeFS ? kDVSizeHS : size;
        plan.strideShift = size == kDVSizeFS ? 1 : 0;
        if (quality >= 256) {
            family = bySize == 0 ? 1 : bySize;
            plan.areaLevel = 2;
            plan.pipeline = QuantDistVLC_NORMAL;
        } else if (quality >= 1) {
            family = 2;
            plan.areaLevel = 1;
            plan.pipeline = QuantDistVLC_NORMAL;
        } else {
            family = 3;
            plan.areaLevel = 1;
            plan.pipeline = QuantDistVLC_LOW;
        }
    }
    plan.codingMode = (family == 1 || family == 2) ? 2 : 1;
    plan.transform = (vector ? kVector : kScalar)[family];
    return plan;
}

void DVBeginFrameEncode(DVCCompGlobals* g, DVEncodeThreadState* st, UInt8* output, const UInt8* baseAddr,
                        ptrdiff_t rowBytes, OSType pixelFormat, SInt32 quality) {
    // The plan comes first because the stride, the context and the pixel reader all depend on it.
    st->plan = DVChooseEncodePlan(quality, g->pixIOInfo, (g->codecModes & kDVVector) != 0);
    st->rowBytes = rowBytes << st->plan.strideShift;
    st->output = output;
    st->source = baseAddr;
    InitRunAmpVidSegStruct(&st->context, &st->runAmp, g->codecModes, st->plan.codingMode, st->plan.areaLevel);
    st->pixIn = GetPixInProc(g, baseAddr, st->rowBytes, pixelFormat, st->plan.sizeMode, &st->context);
    SegmentPositionInfoRecord& pos = st->position;
    pos.codedSequencePtr = output;
    pos.codedVideoSegmentPtr = output + 560;
    pos.baseAddr = baseAddr;
    pos.baseIncrement = 3 * (st->rowBytes << st->context.heightShift);
    pos.pendingVideoSegIndex = pos.videoSegIndex = 0;
    pos.FSC = pos.Dseq = pos.AVsec = pos.video = pos.SBIndexOuter = pos.SBIndexInner = 0;
}

void DVEncodeSegment(DVCCompGlobals* g, DVEncodeThreadState* st, int channel, int sequence, int index,
                     bool firstOfUnit) {
    SegmentPositionInfoRecord& pos = st->position;
    const UInt8 b = SuperBlockIndexToAVsecVideo[index];
    pos.FSC = static_cast<UInt8>(channel);
    pos.Dseq = static_cast<UInt8>(sequence);
    pos.AVsec = static_cast<UInt8>(b >> 4);
    pos.video = static_cast<UInt8>(b & 15);
    // Splits the index into a multiple of 9 and a remainder: 20 gives 18 and 2.
    pos.SBIndexOuter = static_cast<UInt8>(index / 9 * 9);
    pos.SBIndexInner = static_cast<UInt8>(index % 9);
    pos.codedSequencePtr = st->output + DVSequenceOffset(channel, sequence, g->DseqCount);
    // In 80-byte blocks, 560 is 7 and 1280 is 16. A table byte of 0x23 gives 560 + 2560 + 240 =
    // 3360.
    pos.codedVideoSegmentPtr = pos.codedSequencePtr + 560 + 1280 * pos.AVsec + 80 * pos.video;
    pos.baseAddr = st->source + channel * pos.baseIncrement;
    UInt8* out = pos.codedVideoSegmentPtr;
    VideoSegmentCompSetup(&pos, &st->context, st->rowBytes, g->mbpTablesPtr, g->sequenceNumber);
    st->pixIn(&st->context);
    st->plan.transform(&st->context);
    // Resetting here, before the pipeline reads it, keeps a unit's result independent of the fit
    // state left by the unit before.
    if (firstOfUnit) st->context.fitState = st->context.initialFitState;
    st->plan.pipeline(&st->context, out, &st->runAmp);
}

void DVEncodeFrameVideo(DVCCompGlobals* g, UInt8* output, const UInt8* baseAddr, ptrdiff_t rowBytes,
                        OSType pixelFormat, SInt32 quality) {
    if (g->DseqCount == 0 || g->FSCCount == 0 || g->mbpTablesPtr == nullptr) return;
    // The colour table is rebuilt only when the gamma has changed, and before any pixels are read.
    if (g->fxSrcGamma != g->lastInitializedGamma) {
        InitRGBtoYCrCbTable(g, g->fxSrcGamma);
        g->lastInitializedGamma = g->fxSrcGamma;
    }
    auto* st = new DVEncodeThreadState;
    DVBeginFrameEncode(g, st, output, baseAddr, rowBytes, pixelFormat, quality);
    // The 27 segments of a sequence form three units of nine, which must run in order because the
    // fit state passes from one segment to the next.
    for (int c = 0; c < g->FSCCount; ++c)
        for (int s = 0; s < g->DseqCount; ++s)
            for (int i = 0; i < 27; ++i) DVEncodeSegment(g, st, c, s, i, i % 9 == 0);
    delete st;
}
