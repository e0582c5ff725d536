/*
 * Encodes a frame, or a band of one, line by line into skip, literal and repeat codes. CompressRLE
 * picks a line coder by coderIndex and by whether there is a previous frame; the coders are
 * instances of KeyLine and DifferenceLine, which read pixels through a unit type and write runs
 * through Writer. A line coder advances the output pointer and returns how many units it coded,
 * and CompressRLE uses that count to close the line or to drop unchanged ones. RLEGlobals carries
 * the line pointers and the line state from call to call, so bands must come in order down the
 * frame.
 */
#include "codecs/image/animation/animation_coder.h"

#include <array>
#include <cstring>

#include "codecs/image/animation/animation_format.h"
#include "host/core/endian.h"

namespace {

// Squares of byte differences, indexed by the difference modulo 512: 1 to 255 are positive, 257 to
// 511 negative, so index 510 stands for -2 and holds 4. The largest, 255 * 255 = 65025, still fits
// 16 bits.
constexpr std::array<UInt16, 512> MakeSquares() {
    std::array<UInt16, 512> t{};
    for (int i = 0; i < 256; ++i)
        t[i] = static_cast<UInt16>(i * i);
    // No two bytes differ by 256, so the distance functions below never read this entry; a
    // tolerance of 256 in CompressRLE does.
    t[256] = 49151;
    for (int i = 257; i < 512; ++i)
        t[i] = static_cast<UInt16>((512 - i) * (512 - i));
    return t;
}

}  // namespace

// extern gives the table external linkage, which a const at namespace scope lacks by default.
extern const std::array<UInt16, 512> gRLESquareTable = MakeSquares();

namespace {

inline UInt32 Sq(UInt32 a, UInt32 b) {
    // The subtraction wraps as unsigned and the mask folds it into the table: 3 - 5 becomes index
    // 510, square 4. a and b must not exceed 255.
    return gRLESquareTable[(a - b) & 0x1FF];
}

// ---- Units as the coders see them ----
// Load(line, i): unit i in its coded form; Put(out, v): its bytes in the frame; Dist(a, b): distance
// (exact forms never ask); Keep(prev, i, v): the coded form into the previous frame.

struct Unit16 {
    static constexpr int kOut = 2;
    static UInt32 Load(const UInt8* line, int32_t i, const RLEGlobals*) {
        // The top bit is dropped on reading, so pixels that differ in it alone are equal to the
        // coders, and it is written as 0.
        return LoadBE16(line + 2 * i) & 0x7FFF;
    }
    static void Put(UInt8* out, UInt32 v) { StoreBE16(out, static_cast<UInt16>(v)); }
    static UInt32 Dist(UInt32 a, UInt32 b) { return MSE16(a, b); }
    static void Keep(UInt8* prev, int32_t i, UInt32 v) { StoreBE16(prev + 2 * i, static_cast<UInt16>(v)); }
};
struct Unit24 {
    static constexpr int kOut = 3;
    static UInt32 Load(const UInt8* line, int32_t i, const RLEGlobals*) {
        // Pixels take 4 bytes in the line, the first of them ignored, but 3 in the output; hence
        // the step here differs from kOut.
        return LoadBE32(line + 4 * i) & 0xFFFFFF;
    }
    static void Put(UInt8* out, UInt32 v) {
        out[0] = static_cast<UInt8>(v >> 16), out[1] = static_cast<UInt8>(v >> 8),
        out[2] = static_cast<UInt8>(v);
    }
    static UInt32 Dist(UInt32 a, UInt32 b) { return MSE24(a, b); }
    static void Keep(UInt8* prev, int32_t i, UInt32 v) { StoreBE32(prev + 4 * i, v); }
};
struct Unit32 {
    static constexpr int kOut = 4;
    static UInt32 Load(const UInt8* line, int32_t i, const RLEGlobals*) { return LoadBE32(line + 4 * i); }
    static void Put(UInt8* out, UInt32 v) { StoreBE32(out, v); }
    static UInt32 Dist(UInt32 a, UInt32 b) { return MSE32(a, b); }
    static void Keep(UInt8* prev, int32_t i, UInt32 v) { StoreBE32(prev + 4 * i, v); }
};
// Words of 2-, 4- and 8-bit pixels, the line's last word masked to the bits inside the width.
struct UnitWord32 {
    static constexpr int kOut = 4;
    static UInt32 Load(const UInt8* line, int32_t i, const RLEGlobals* g) {
        const UInt32 w = LoadBE32(line + 4 * i);
        // The source and the previous line are both read through Load, so bits beyond the width
        // never count as a change. A mask of 0 leaves the last word whole.
        return i == g->codedUnitsPerLine - 1 && g->lastWordMask != 0 ? w & g->lastWordMask : w;
    }
    static void Put(UInt8* out, UInt32 v) { StoreBE32(out, v); }
    // A word packs several pixels, so there is no graded distance: unequal words get a value above
    // any squared tolerance.
    static UInt32 Dist(UInt32 a, UInt32 b) { return a == b ? 0 : 0xFFFFFFFF; }
    static void Keep(UInt8* prev, int32_t i, UInt32 v) { StoreBE32(prev + 4 * i, v); }
};
struct UnitWord16 {
    static constexpr int kOut = 2;
    static UInt32 Load(const UInt8* line, int32_t i, const RLEGlobals* g) {
        const UInt32 w = LoadBE16(line + 2 * i);
        return i == g->codedUnitsPerLine - 1 && g->lastWordMask != 0 ? w & g->lastWordMask : w;
    }
    static void Put(UInt8* out, UInt32 v) { StoreBE16(out, static_cast<UInt16>(v)); }
    static UInt32 Dist(UInt32 a, UInt32 b) { return a == b ? 0 : 0xFFFFFFFF; }
    static void Keep(UInt8* prev, int32_t i, UInt32 v) { StoreBE16(prev + 2 * i, static_cast<UInt16>(v)); }
};

template <class U, bool Tolerant>
inline bool Alike(UInt32 a, UInt32 b, UInt32 t) {
    if constexpr (Tolerant)
        return a == b || U::Dist(a, b) <= t;
    else
        return a == b;
}

// Runs in the byte variant (Word false) or in code words (Word true), with the skip pending before the
// next run in code words.
template <class U, bool Word>
struct Writer {
    UInt8* p;
    UInt32 skipWords = 0;  // word variant: unchanged words before the next run
    void Literal(const UInt8* src, int32_t from, int32_t n, const RLEGlobals* g) {
        // n has to be 1 to 127: the count is a signed byte, and in the byte variant 0 announces a
        // skip or ends the data.
        Code(n);
        for (int32_t i = 0; i < n; ++i, p += U::kOut)
            U::Put(p, U::Load(src, from + i, g));
    }
    void Repeat(UInt32 v, int32_t n) {
        // A negative count marks a repeat: 5 units give 0xFB, and 128 is the most that fits.
        Code(-n);
        U::Put(p, v);
        p += U::kOut;
    }
    void Code(int32_t n) {
        if constexpr (Word) {
            // The skip goes in the high byte, the count in the low one: 3 words skipped before a
            // repeat of 5 make 0x03FB.
            StoreBE16(p, static_cast<UInt16>((skipWords << 8) | (static_cast<UInt32>(n) & 0xFF)));
            p += 2;
            skipWords = 0;
        } else {
            *p++ = static_cast<UInt8>(n);
        }
    }
};

// Key-frame lines: a literal runs until a unit is alike its last unit (a repeat then starts at that last
// unit) or holds 127; a repeat runs while units are alike its value, up to 128.
template <class U, bool Word, bool Tolerant>
int32_t KeyLine(RLEGlobals* g, const UInt8* src, UInt8** out, UInt32 ts) {
    const int32_t n = g->codedUnitsPerLine;
    Writer<U, Word> w{*out};
    // A byte-variant line opens with a skip byte, where 1 stands for no skip.
    if constexpr (!Word) *w.p++ = 1;
    if (n <= 0) {
        *out = w.p;
        return 0;
    }
    bool repeat = false;
    int32_t start = 0, length = 1;
    UInt32 last = U::Load(src, 0, g), value = 0;
    // In the byte variant the units A B B B C give 01, 01 A, FD B, 01 C. The run in progress is
    // held in start and length and written only once it ends.
    for (int32_t i = 1; i < n; ++i) {
        const UInt32 u = U::Load(src, i, g);
        if (!repeat) {
            if (Alike<U, Tolerant>(u, last, ts)) {
                // The last unit moves from the literal into the repeat; if it was the only one,
                // there is no literal left to write.
                if (length > 1) w.Literal(src, start, length - 1, g);
                repeat = true;
                value = last;
                length = 2;
            } else if (length == 127) {
                w.Literal(src, start, 127, g);
                start = i;
                length = 1;
            } else {
                ++length;
            }
        } else if (length < 128 && Alike<U, Tolerant>(u, value, ts)) {
            // The comparison is with the repeat's own value and not with the neighbour, so a slow
            // gradient cannot drift beyond the tolerance.
            ++length;
        } else {
            w.Repeat(value, length);
            repeat = false;
            // The unit that ended the repeat opens a literal, which may turn into a repeat at
            // once: 200 equal units become repeats of 128 and 72.
            start = i;
            length = 1;
        }
        last = u;
    }
    // One run is always still pending here, with a length of at least 1.
    if (repeat)
        w.Repeat(value, length);
    else
        w.Literal(src, start, length, g);
    *out = w.p;
    return n;
}

// Difference lines: skips over the units unchanged against the previous frame, runs as in a key frame
// over the others; nothing after the last run.
template <class U, bool Word, bool Tolerant>
int32_t DifferenceLine(RLEGlobals* g, const UInt8* src, UInt8* prev, UInt8** out, UInt32 ts, UInt32 tt) {
    const int32_t n = g->codedUnitsPerLine;
    const bool keep = (g->cflags & kRLEFlagUpdatePrevious) != 0;
    Writer<U, Word> w{*out};
    UInt8* afterRun = *out;  // where the line ends: after its last run
    int32_t covered = 0;
    auto unchanged = [&](int32_t i, UInt32 u) {
        // With tt 0 only an equal unit counts as unchanged, even if ts is not 0.
        const UInt32 q = U::Load(prev, i, g);
        if constexpr (Tolerant)
            return u == q || (tt != 0 && U::Dist(u, q) <= tt);
        else
            return u == q;
    };
    // Runs only for units already written, all of them before the unit under test, so updating
    // prev cannot disturb later comparisons. Skipped units keep their old value there, so small
    // changes cannot add up unseen over several frames.
    auto cover = [&](int32_t from, int32_t count) {
        covered += count;
        if (keep)
            for (int32_t i = from; i < from + count; ++i)
                U::Keep(prev, i, U::Load(src, i, g));
    };
    // The skip before the next run: byte variant k (1 = none); word variant in skipWords.
    UInt32 k = 1;
    enum { kSkip, kLiteral, kRepeat } mode = kSkip;
    int32_t start = 0, length = 0;
    UInt32 last = 0, value = 0;
    auto openSkip = [&] {  // a run ended on an unchanged unit
        // In the byte variant a 0 announces the skip, and k = 2 already counts the current unit.
        // afterRun stays in front of that 0, so the 0 is dropped if no further run follows. With
        // code words the skip waits for the next run's code.
        if constexpr (Word) {
            w.skipWords = 1;
        } else {
            *w.p++ = 0;
            k = 2;
        }
        afterRun = Word ? w.p : w.p - 1;
        mode = kSkip;
    };
    auto closeRun = [&] {
        if (mode == kLiteral) {
            w.Literal(src, start, length, g);
            cover(start, length);
        } else if (mode == kRepeat) {
            w.Repeat(value, length);
            cover(start, length);
        }
    };
    // If only the middle one of the units A B C is unchanged, the byte variant gives 01, 01 A, 00,
    // 02, 01 C.
    for (int32_t i = 0; i < n; ++i) {
        const UInt32 u = U::Load(src, i, g);
        if (mode == kSkip) {
            if (unchanged(i, u)) {
                if constexpr (Word) {
                    // The skip must stay below 128, as CompressRLE uses the top bit of a line's
                    // first code. At 128 a code with 127 goes out and 1 stays pending.
                    if (++w.skipWords == 128) {
                        StoreBE16(w.p, 0x7FFF);
                        w.p += 2;
                        w.skipWords = 1;
                    }
                } else if (++k == 256) {
                    *w.p++ = 255;
                    *w.p++ = 0;
                    // The 255 skipped 254 units and the 0 announces another skip byte; the current
                    // unit is not counted yet, hence 2 again.
                    k = 2;
                }
                continue;
            }
            if constexpr (!Word) *w.p++ = static_cast<UInt8>(k);
            mode = kLiteral;
            start = i;
            length = 1;
            last = u;
            continue;
        }
        if (unchanged(i, u)) {
            // Even one unchanged unit ends a run, so runs never contain units that could be
            // skipped.
            closeRun();
            openSkip();
            continue;
        }
        if (mode == kLiteral) {
            if (Alike<U, Tolerant>(u, last, ts)) {
                if (length > 1) {
                    w.Literal(src, start, length - 1, g);
                    cover(start, length - 1);
                }
                mode = kRepeat;
                // The repeat starts one unit back, at the unit the literal gave up.
                start = i - 1;
                value = last;
                length = 2;
            } else if (length == 127) {
                w.Literal(src, start, 127, g);
                cover(start, 127);
                start = i;
                length = 1;
            } else {
                ++length;
            }
        } else if (length < 128 && Alike<U, Tolerant>(u, value, ts)) {
            ++length;
        } else {
            w.Repeat(value, length);
            cover(start, length);
            mode = kLiteral;
            start = i;
            length = 1;
        }
        last = u;
    }
    // A line that ends inside a run still has to write it; one that ends in a skip stops at
    // afterRun, which drops the trailing skip codes.
    if (mode != kSkip) {
        closeRun();
        afterRun = w.p;
    }
    *out = covered == 0 ? *out : afterRun;
    // 0 tells CompressRLE that the whole line is unchanged; *out has not moved then.
    return covered;
}

template <class U, bool Word>
int32_t Key(RLEGlobals* g, const UInt8* src, UInt8** out, UInt32 ts) {
    return ts != 0 ? KeyLine<U, Word, true>(g, src, out, ts) : KeyLine<U, Word, false>(g, src, out, 0);
}
template <class U, bool Word>
int32_t Difference(RLEGlobals* g, const UInt8* src, UInt8* prev, UInt8** out, UInt32 ts, UInt32 tt) {
    // One non-zero tolerance is enough for the tolerant instance; the other, if 0, still accepts
    // equal units only.
    if (ts != 0 || tt != 0) return DifferenceLine<U, Word, true>(g, src, prev, out, ts, tt);
    return DifferenceLine<U, Word, false>(g, src, prev, out, 0, 0);
}

}  // namespace

UInt32 MSE16(UInt32 a, UInt32 b) {
    if (a == b) return 0;
    // The squares of the three 5-bit fields are summed, not averaged: differences of 1, 2 and 3
    // give 14.
    return Sq(a >> 10 & 31, b >> 10 & 31) + Sq(a >> 5 & 31, b >> 5 & 31) + Sq(a & 31, b & 31);
}
UInt32 MSE24(UInt32 a, UInt32 b) {
    if (a == b) return 0;
    return Sq(a >> 16 & 0xFF, b >> 16 & 0xFF) + Sq(a >> 8 & 0xFF, b >> 8 & 0xFF) + Sq(a & 0xFF, b & 0xFF);
}
UInt32 MSE32(UInt32 a, UInt32 b) {
    if (a == b) return 0;
    return Sq(a >> 24, b >> 24) + MSE24(a & 0xFFFFFF, b & 0xFFFFFF);
}

// A unit here is a word of several pixels, so the tolerances are ignored and matching is exact.
int32_t CompressLine1(RLEGlobals* g, const UInt8* src, UInt8*, UInt8** out, UInt32, UInt32) {
    return Key<UnitWord16, true>(g, src, out, 0);
}
int32_t CompressLine248(RLEGlobals* g, const UInt8* src, UInt8*, UInt8** out, UInt32, UInt32) {
    return Key<UnitWord32, false>(g, src, out, 0);
}
int32_t CompressLine16(RLEGlobals* g, const UInt8* src, UInt8*, UInt8** out, UInt32 ts, UInt32) {
    return Key<Unit16, false>(g, src, out, ts);
}
int32_t CompressLine24(RLEGlobals* g, const UInt8* src, UInt8*, UInt8** out, UInt32 ts, UInt32) {
    return Key<Unit24, false>(g, src, out, ts);
}
int32_t CompressLine32(RLEGlobals* g, const UInt8* src, UInt8*, UInt8** out, UInt32 ts, UInt32) {
    return Key<Unit32, false>(g, src, out, ts);
}
int32_t FrameDifLine1(RLEGlobals* g, const UInt8* src, UInt8* prev, UInt8** out, UInt32, UInt32) {
    return Difference<UnitWord16, true>(g, src, prev, out, 0, 0);
}
int32_t FrameDifLine248(RLEGlobals* g, const UInt8* src, UInt8* prev, UInt8** out, UInt32, UInt32) {
    return Difference<UnitWord32, false>(g, src, prev, out, 0, 0);
}
int32_t FrameDifLine16(RLEGlobals* g, const UInt8* src, UInt8* prev, UInt8** out, UInt32 ts, UInt32 tt) {
    return Difference<Unit16, false>(g, src, prev, out, ts, tt);
}
int32_t FrameDifLine24(RLEGlobals* g, const UInt8* src, UInt8* prev, UInt8** out, UInt32 ts, UInt32 tt) {
    return Difference<Unit24, false>(g, src, prev, out, ts, tt);
}
int32_t FrameDifLine32(RLEGlobals* g, const UInt8* src, UInt8* prev, UInt8** out, UInt32 ts, UInt32 tt) {
    return Difference<Unit32, false>(g, src, prev, out, ts, tt);
}

int32_t RLELineBound(int16_t codedIndex, int16_t coderIndex, int32_t units) {
    // A run costs a 2-byte code plus its 2-byte units, so 4 bytes a unit covers a line of one-unit
    // runs.
    if (codedIndex == kRLEDepthIndex1) return units * 4 + units / 127 * 2 + 8;
    const int unit = coderIndex == kRLEDepthIndex16 ? 2 : coderIndex == kRLEDepthIndex24 ? 3 : 4;
    // Worst case: a unit between two skips (code, unit, 0, skip), and the long skips' 255, 0 pairs.
    return units * (unit + 3) / 2 + units / 127 * 2 + units / 254 * 2 + 16;
}

int64_t CompressRLE(RLEGlobals* g, UInt8** out, const UInt8* limit) {
    // Without a previous frame there is nothing to skip against, so the whole frame is coded as a
    // key frame.
    const bool key = g->prevBase == nullptr;
    if (key)
        g->cflags |= kRLEFlagKeyFrame;
    else
        g->cflags &= ~kRLEFlagKeyFrame;
    // Both tolerances are squared to compare with the summed squares of the distance functions: 3
    // in the low bits makes ts 9. The one against the previous frame sits 16 bits higher.
    const UInt32 ts = gRLESquareTable[g->tolerances & 0x1FF],
                 tt = gRLESquareTable[(g->tolerances >> 16) & 0x1FF];
    RLELineCoder coder = nullptr;
    switch (g->coderIndex) {
        case 0:
            coder = key ? CompressLine1 : FrameDifLine1;
            break;
        case 1:
        case 2:
        case 3:
            coder = key ? CompressLine248 : FrameDifLine248;
            break;
        case 4:
            coder = key ? CompressLine16 : FrameDifLine16;
            break;
        case 5:
            coder = key ? CompressLine32 : FrameDifLine32;
            break;
        default:
            coder = key ? CompressLine24 : FrameDifLine24;
            break;
    }
    // This selects the line framing below while coderIndex selects the run codes, so the two
    // indices must agree on the code word variant.
    const bool word = g->codedIndex == kRLEDepthIndex1;
    const int32_t bound = RLELineBound(g->codedIndex, g->coderIndex, g->codedUnitsPerLine);
    // The low 16 bits count lines. A negative state means that no line has been coded yet, and
    // 0x40000000 that the latest lines were unchanged.
    int32_t state = g->lineState;
    UInt8* p = *out;
    UInt8* kept = p;
    int64_t total = 0;
    for (int32_t line = 0; line < g->codeLines; ++line) {
        // On this return *out and lineState are untouched, but srcBase, prevBase and the previous
        // frame may already have moved on, so the call cannot simply be repeated with the same g.
        if (limit - p < bound + 2) return -1;
        UInt8* lineStart = p;
        const int32_t n = coder(g, g->srcBase, g->prevBase, &p, ts, tt);
        if (word) {
            if (n == 0) {
                p = lineStart;
                StoreBE16(p, 0x80FF);
                p += 2;
            } else {
                // The top bit marks the first code of a line; the skips kept below 128 leave it
                // free.
                lineStart[0] |= 0x80;
            }
        } else if (n == 0) {
            // An unchanged line is no skip and the end mark. 0xFF cannot be taken for a repeat of
            // 1, because repeats hold at least two units.
            p = lineStart;
            *p++ = 0x01;
            *p++ = 0xFF;
        } else {
            *p++ = 0xFF;
        }
        g->srcBase += g->srcRowBytes;
        if (g->prevBase != nullptr) g->prevBase += g->prevRowBytes;
        total += n;
        if (n == 0) {
            // Added as unsigned, so that the sum cannot overflow a signed value.
            state = static_cast<int32_t>(static_cast<UInt32>(state) + 1);
            if (state < 1)
                p = kept;  // nothing coded yet in a frame written in one piece
            else
                state |= 0x40000000;
        } else {
            // The first coded line turns the count so far into headerStart and starts a new one.
            // From state 0x80000000, three unchanged lines, then changed, unchanged, changed and
            // two unchanged give headerStart 3 and headerCount 3.
            if (state < 0) {
                g->headerStart = static_cast<UInt16>(state & 0xFFFF);
                state &= 0x7FFF0000;
            }
            state &= ~0x40000000;
            state += 1;
            // Output up to here is certain to stay; unchanged lines after it may still be cut off.
            kept = p;
            g->headerCount = static_cast<UInt16>(state & 0xFFFF);
        }
    }
    g->lineState = state;
    // Unchanged lines at the end of an unbanded frame are dropped. In a banded one they stay,
    // since a later band may follow them.
    if (!(g->cflags & kRLEFlagBanded) && (state & 0x40000000)) p = kept;
    if (limit - p < 2) return -1;
    if (word) {
        // The end code has the line-start bit set but no skip and no count, which no line
        // produces.
        StoreBE16(p, 0x8000);
        p += 2;
    } else {
        *p++ = 0;
    }
    *out = p;
    return total;
}
