// The line walker and the drawing procedures made from it. A procedure is the walker over a pixel form:
// the form fetches a unit once (converted, or its lookup entry found) and puts it at a destination
// position; repeats fetch once and put many times.
#include "codecs/image/animation/animation_draw.h"

#include <algorithm>
#include <cstring>

#include "host/core/endian.h"

namespace {

// ---- The run mask, followed pixel by pixel ----

class MaskFollower {
  public:
    // The mask is a list of records: a row count, run lengths that alternate off and on starting
    // with off, then 0xFFFF. A null mask starts as done, so all pixels read as off. Otherwise
    // startRows rows are used up first, which puts the first StartRow on the row where drawing
    // begins.
    MaskFollower(const UInt16* runs, size_t count, int32_t startRows) : runs_(runs), end_(runs + count) {
        if (runs_ == nullptr) {
            done_ = true;
            return;
        }
        rec_ = runs_;
        OpenRecord();
        for (int32_t i = 0; i < startRows && !done_; ++i)
            UseRow();
    }
    // Rewinds to the record's first run, since one record can serve several rows. Once the mask is
    // done the row stays off with nothing left to step through.
    void StartRow() {
        on_ = false;
        left_ = 0;
        if (done_) return;
        run_ = rec_ + 1;
        Load();
        // Runs start with an off length, so a row that begins with on pixels stores 0 there. With
        // {2, 0, 5, 3, 0xFFFF}, two rows have 5 pixels on, then 3 off.
        if (left_ == 0) {  // an on pixel first
            on_ = true;
            ++run_;
            Load();
        }
    }
    // Whether the next pixel is on, stepping past it.
    bool Step() {
        // The state is read before advancing, because Advance may cross into the next run and flip
        // on_.
        const bool visible = on_ && left_ > 0;
        Advance(1);
        return visible;
    }
    // Moves across as many runs as n covers. With runs 3 off and 5 on, Advance(4) takes 3, flips
    // to on, takes 1 more and leaves 4. At the row's end left_ is 0, so further calls change
    // nothing and the remaining pixels read as off.
    void Advance(int64_t n) {
        while (n > 0 && left_ > 0) {
            const int64_t take = std::min<int64_t>(n, left_);
            left_ -= static_cast<int32_t>(take);
            n -= take;
            // A loop rather than a single step, so that zero-length runs are passed over while on_
            // still alternates.
            while (left_ == 0 && !rowEnded_) {
                on_ = !on_;
                ++run_;
                Load();
            }
        }
    }
    // To be called once for each row, drawn or not; otherwise the record's row count falls out of
    // step with the picture.
    void EndRow() {
        if (!done_) UseRow();
    }

  private:
    // A row ends at its 0xFFFF or at the end of the array, and on_ is cleared there so that pixels
    // beyond the last run are not drawn.
    void Load() {
        if (run_ >= end_ || *run_ == 0xFFFF) {
            rowEnded_ = true;
            left_ = 0;
            on_ = false;
            return;
        }
        rowEnded_ = false;
        left_ = *run_;
    }
    // A row count of 0 or 0xFFFF, or the end of the array, finishes the mask; the rows after it
    // are wholly off.
    void OpenRecord() {
        if (rec_ >= end_ || *rec_ == 0xFFFF || *rec_ == 0) {
            done_ = true;
            return;
        }
        count_ = *rec_;
    }
    // Counts one row off the current record and moves to the next record when none remain. With a
    // count of 3, two calls return early and the third moves on.
    void UseRow() {
        if (--count_ > 0) return;
        // The search for the terminator starts at the record's first run and not at run_, because
        // the row's pixels may not have been followed to their end.
        const UInt16* p = rec_ + 1;
        while (p < end_ && *p != 0xFFFF)
            ++p;
        rec_ = p + 1;
        OpenRecord();
    }
    const UInt16* runs_;
    const UInt16* end_;
    const UInt16* rec_ = nullptr;
    const UInt16* run_ = nullptr;
    int32_t count_ = 0;
    int32_t left_ = 0;
    bool on_ = false;
    bool rowEnded_ = false;
    bool done_ = false;
};

// ---- Pixel forms ----
// Each: kUnit source bytes a unit, kDst destination bytes a pixel, Fetch(unit), Put(d, v) at scale 1,
// Put2(d, below, v) at scale 2, and StartLine() / EndLine() for forms with a line phase.

struct Copy16 {
    static constexpr int kUnit = 2, kDst = 2;
    // kRaw states that source and destination bytes are identical, which lets PixelSink copy an
    // unclipped literal with one memcpy at scale 1.
    static constexpr bool kRaw = true;
    using V = UInt16;
    V Fetch(const UInt8* s) const { return LoadBE16(s); }
    void Put(UInt8* d, V v) const { StoreBE16(d, v); }
    // d and b are the same column in two neighbouring rows, so the pixel fills a 2 x 2 block.
    void Put2(UInt8* d, UInt8* b, V v) const {
        StoreBE16(d, v), StoreBE16(d + 2, v), StoreBE16(b, v), StoreBE16(b + 2, v);
    }
};
struct Copy32 {
    static constexpr int kUnit = 4, kDst = 4;
    static constexpr bool kRaw = true;
    using V = UInt32;
    V Fetch(const UInt8* s) const { return LoadBE32(s); }
    void Put(UInt8* d, V v) const { StoreBE32(d, v); }
    void Put2(UInt8* d, UInt8* b, V v) const {
        StoreBE32(d, v), StoreBE32(d + 4, v), StoreBE32(b, v), StoreBE32(b + 4, v);
    }
};
// Put and Put2 come from Copy32; only the source side differs. kUnit and kRaw hide the inherited
// constants, and kRaw has to be false here or literals would be copied without conversion.
struct Expand16To32 : Copy32 {
    static constexpr int kUnit = 2;
    static constexpr bool kRaw = false;
    V Fetch(const UInt8* s) const { return RLE555To32(LoadBE16(s)); }
};
struct Expand24To32 : Copy32 {
    static constexpr int kUnit = 3;
    static constexpr bool kRaw = false;
    // The missing alpha is filled in as opaque: bytes 12 34 56 become 0xFF123456.
    V Fetch(const UInt8* s) const { return 0xFF000000u | UInt32{s[0]} << 16 | UInt32{s[1]} << 8 | s[2]; }
};
struct Truncate24To16 : Copy16 {
    static constexpr int kUnit = 3;
    static constexpr bool kRaw = false;
    V Fetch(const UInt8* s) const { return RLE24To555(s[0], s[1], s[2]); }
};

// The 16- and 24-bit lookups into an 8-bit destination: the entry of the pixel's 5-5-5 value.
struct Lookup {
    const UInt8* entries;
    static constexpr int kDst = 1;
    static constexpr bool kRaw = false;
    using V = const UInt8*;
    // Entries are 4 bytes long and indexed by the upper 14 of the 15 colour bits, so the lowest
    // blue bit is dropped. Pixels 4 and 5 both give offset 8, entry 2; 0x7FFF gives 0xFFFC, the
    // last of 16384 entries. The doubling and the mask together discard bit 15.
    V Entry(UInt16 p) const { return entries + ((static_cast<UInt32>(p) * 2) & 0xFFFC); }
};
template <int Unit>
struct LookupOf : Lookup {
    static constexpr int kUnit = Unit;
    // 24-bit units are first reduced to 5-5-5, so both source depths share one table layout. The
    // result points into the table, and Put picks one of the entry's four bytes.
    V Fetch(const UInt8* s) const {
        if constexpr (Unit == 2)
            return Entry(LoadBE16(s));
        else
            return Entry(RLE24To555(s[0], s[1], s[2]));
    }
};

// Without dithering only byte 0 of the entry is used, so the destination position has no effect on
// the colour.
template <int Unit>
struct Plain8 : LookupOf<Unit> {
    using V = const UInt8*;
    void StartLine() {}
    void EndLine() {}
    void Put(UInt8* d, V e) const { *d = e[0]; }
    void Put2(UInt8* d, UInt8* b, V e) const { d[0] = d[1] = b[0] = b[1] = e[0]; }
};

// Rows and columns are both permutations of 0 to 3, so four neighbouring pixels of one colour,
// across or down, use all four bytes of the entry.
constexpr UInt8 kDither4x4[4][4] = {{0, 1, 2, 3}, {3, 0, 1, 2}, {1, 2, 3, 0}, {2, 3, 0, 1}};

// 16-bit on 8 bits: the matrix at (line phase, destination address AND 3); doubled, the entry's bytes in
// destination space, each drawn pixel of a line taking the next pair of phases.
struct Dither16 : LookupOf<2> {
    using V = const UInt8*;
    // The form is built anew for each drawing call, so the phase counts from the call's first line
    // and not from the top of the picture.
    int line = 0;
    int pair = 0;
    void StartLine() { pair = 0; }
    void EndLine() { line = (line + 1) & 3; }
    // Taking the column from the address gives a pixel the same phase whichever run draws it.
    void Put(UInt8* d, V e) const { *d = e[kDither4x4[line][reinterpret_cast<uintptr_t>(d) & 3]]; }
    void Put2(UInt8* d, UInt8* b, V e) {
        // Upper rows 0 1 2 3 and lower 3 0 1 2 on the call's even lines; 1 2 3 0 and 2 3 0 1 on the odd.
        const UInt8* upper = kDither4x4[(line & 1) * 2];
        const UInt8* lower = kDither4x4[(line & 1) * 2 + 1];
        const int at = pair * 2;
        d[0] = e[upper[at]], d[1] = e[upper[at + 1]];
        b[0] = e[lower[at]], b[1] = e[lower[at + 1]];
        // Two pairs cover the four columns of the matrix, so one bit of state is enough.
        pair ^= 1;
    }
};

// 24-bit on 8 bits: a 2 x 2 pattern, (address AND 1) + 2 x (line phase AND 1); doubled, [0 1; 2 3].
struct Dither24 : LookupOf<3> {
    using V = const UInt8*;
    int line = 0;
    void StartLine() {}
    void EndLine() { line ^= 1; }
    // An odd address on an odd line uses byte 3, an even address on an even line byte 0.
    void Put(UInt8* d, V e) const { *d = e[(reinterpret_cast<uintptr_t>(d) & 1) + 2 * line]; }
    // The doubled block holds the whole pattern by itself, so neither the line phase nor the
    // address matters.
    void Put2(UInt8* d, UInt8* b, V e) const { d[0] = e[0], d[1] = e[1], b[0] = e[2], b[1] = e[3]; }
};

// The alpha blends of 32-bit units: opaque copies with alpha 0xFF, transparent leaves the destination.
template <UInt32 (*Blend)(UInt32, UInt32, UInt32)>
struct Blend32 {
    static constexpr int kUnit = 4, kDst = 4;
    static constexpr bool kRaw = false;
    using V = UInt32;
    V Fetch(const UInt8* s) const { return LoadBE32(s); }
    // The blend works per channel on source, destination and alpha; c = 1 takes bits 16 to 23,
    // which match byte 1 of the big-endian destination. The alpha byte is written as 0xFF, so a
    // blended pixel ends up opaque.
    void Put(UInt8* d, V v) const {
        const UInt32 a = v >> 24;
        if (a == 255) {
            StoreBE32(d, v);
        } else if (a != 0) {
            d[0] = 0xFF;
            for (int c = 1; c < 4; ++c)
                d[c] = static_cast<UInt8>(Blend((v >> (24 - 8 * c)) & 0xFF, d[c], a));
        }
    }
    // The blends are used at scale 1 only; in a doubled sink this form would draw nothing.
    void Put2(UInt8*, UInt8*, V) const {}
};
struct Blend32To16 {
    static constexpr int kUnit = 4, kDst = 2;
    static constexpr bool kRaw = false;
    using V = UInt32;
    V Fetch(const UInt8* s) const { return LoadBE32(s); }
    void Put(UInt8* d, V v) const {
        const UInt32 a = v >> 24;
        const UInt32 r = (v >> 16) & 0xFF, g = (v >> 8) & 0xFF, b = v & 0xFF;
        if (a == 255) {
            StoreBE16(d, RLE24To555(static_cast<UInt8>(r), static_cast<UInt8>(g), static_cast<UInt8>(b)));
        } else if (a != 0) {
            const UInt16 old = LoadBE16(d);
            // The old 5-bit channel is widened by 3 bits, mixed at 8-bit scale, and the shift by
            // 11 divides by 256 and returns to 5 bits. With s = 200, a = 128 and d5 = 10: 25600 +
            // 127 * 80 = 35760, and 35760 >> 11 = 17. The sum stays below 65536, so the result
            // fits 5 bits.
            auto mix = [a](UInt32 s, UInt32 d5) { return ((s * a + (255 - a) * (d5 << 3)) >> 11) & 31; };
            StoreBE16(d, static_cast<UInt16>(mix(r, (old >> 10) & 31) << 10 | mix(g, (old >> 5) & 31) << 5 |
                                             mix(b, old & 31)));
        }
    }
    void Put2(UInt8*, UInt8*, V) const {}
};

// Lets PixelSink skip the line calls for forms such as Copy16 that do not declare them.
template <class F>
concept HasLinePhase = requires(F f) {
    f.StartLine();
    f.EndLine();
};

// ---- Sinks: where the walker's runs go ----

// Pixels of 16, 24 and 32 bits in a form, at scale 1 or 2, optionally gated by the run mask.
template <class F, int Scale, bool Clip>
class PixelSink {
  public:
    PixelSink(RLEGlobals* g, F form)
        : form_(form),
          row_(g->dstBase + static_cast<ptrdiff_t>(g->startLine) * Scale * g->dstRowBytes),
          rowBytes_(g->dstRowBytes),
          mask_(Clip ? g->runs : nullptr, Clip ? g->runCount : 0, Clip ? g->startLine : 0) {}
    void StartLine() {
        if constexpr (HasLinePhase<F>) form_.StartLine();
        if constexpr (Clip) {
            mask_.StartRow();
            maskX_ = 0;
        }
    }
    // Has to run for each line the walker opens, even if nothing was drawn, since row, dither
    // phase and mask all advance here.
    void EndLine() {
        if constexpr (HasLinePhase<F>) form_.EndLine();
        if constexpr (Clip) mask_.EndRow();
        row_ += static_cast<ptrdiff_t>(Scale) * rowBytes_;
    }
    void Literal(int32_t x, const UInt8* s, int32_t n) {
        if constexpr (Clip) {
            // Brings the mask over the pixels skipped since the last run. This works forwards only
            // and relies on the walker handing over runs with rising x.
            mask_.Advance(x - maskX_);
            for (int32_t i = 0; i < n; ++i)
                if (mask_.Step()) form_.Put(At(x + i), form_.Fetch(s + i * F::kUnit));
            maskX_ = x + n;
        } else if constexpr (Scale == 1 && F::kRaw) {
            // Valid only where a source unit and a destination pixel have the same bytes and size,
            // which kRaw guarantees.
            std::memcpy(At(x), s, static_cast<size_t>(n) * F::kUnit);
        } else {
            for (int32_t i = 0; i < n; ++i)
                Put(x + i, form_.Fetch(s + i * F::kUnit));
        }
    }
    void Repeat(int32_t x, const UInt8* s, int32_t n) {
        // Fetched before the mask is looked at, so the conversion or lookup happens once however
        // long the run is.
        const typename F::V v = form_.Fetch(s);
        if constexpr (Clip) {
            mask_.Advance(x - maskX_);
            for (int32_t i = 0; i < n; ++i)
                if (mask_.Step()) form_.Put(At(x + i), v);
            maskX_ = x + n;
        } else {
            for (int32_t i = 0; i < n; ++i)
                Put(x + i, v);
        }
    }

  private:
    UInt8* At(int32_t x) const { return row_ + static_cast<ptrdiff_t>(x) * Scale * F::kDst; }
    // At scale 2 the second pointer is the same column one row down; EndLine later steps over both
    // rows.
    void Put(int32_t x, typename F::V v) {
        if constexpr (Scale == 1)
            form_.Put(At(x), v);
        else
            form_.Put2(At(x), At(x) + rowBytes_, v);
    }
    F form_;
    UInt8* row_;
    int32_t rowBytes_;
    MaskFollower mask_;
    int32_t maskX_ = 0;
};

// Units of 1-, 2-, 4- and 8-bit pixels copied as they are, the row's last unit replacing only the bits
// inside the width (whole bytes, then the high bits of a partial byte).
template <int Unit>
class BitsSink {
  public:
    // lastBits is how many bits of the row's last unit lie inside the width; 0 means that the
    // whole unit does.
    BitsSink(RLEGlobals* g, int lastBits)
        : row_(g->dstBase + static_cast<ptrdiff_t>(g->startLine) * g->dstRowBytes),
          rowBytes_(g->dstRowBytes),
          last_(g->unitsPerLine - 1),
          lastBits_(lastBits) {}
    void StartLine() {}
    void EndLine() { row_ += rowBytes_; }
    void Literal(int32_t x, const UInt8* s, int32_t n) {
        // The last unit is held back only if the run reaches it and it is partial. The walker has
        // already cut the run to unitsPerLine, so x + n - 1 cannot pass last_.
        const int32_t whole = x + n - 1 == last_ && lastBits_ != 0 ? n - 1 : n;
        std::memcpy(row_ + static_cast<ptrdiff_t>(x) * Unit, s, static_cast<size_t>(whole) * Unit);
        if (whole < n) PutLast(s + static_cast<ptrdiff_t>(whole) * Unit);
    }
    void Repeat(int32_t x, const UInt8* s, int32_t n) {
        const int32_t whole = x + n - 1 == last_ && lastBits_ != 0 ? n - 1 : n;
        for (int32_t i = 0; i < whole; ++i)
            std::memcpy(row_ + static_cast<ptrdiff_t>(x + i) * Unit, s, Unit);
        if (whole < n) PutLast(s);
    }

  private:
    // Keeps the destination bits to the right of the picture. With 20 bits inside, 2 bytes are
    // copied whole and bits is 4, so keep is 0x0F: the third byte takes its high 4 bits from the
    // source and keeps its low 4.
    void PutLast(const UInt8* s) {
        UInt8* d = row_ + static_cast<ptrdiff_t>(last_) * Unit;
        const int bytes = lastBits_ / 8, bits = lastBits_ % 8;
        std::memcpy(d, s, static_cast<size_t>(bytes));
        if (bits != 0) {
            const UInt8 keep = static_cast<UInt8>(0xFF >> bits);
            d[bytes] = static_cast<UInt8>((d[bytes] & keep) | (s[bytes] & ~keep));
        }
    }
    UInt8* row_;
    int32_t rowBytes_;
    int32_t last_;
    int lastBits_;
};

// 8-bit indexes through the remap table into 8 (byte 0), 16 (the halves) or 32 bits (OR 0xFF000000); the
// row's last unit writes only the pixels inside the width.
template <int Dst>
class Remap8Sink {
  public:
    // A unit is four pixels. A width of 10 leaves 2 pixels in the last unit, while a width that is
    // a multiple of 4 leaves a full one, so the remainder 0 is turned into 4.
    Remap8Sink(RLEGlobals* g)
        : row_(g->dstBase + static_cast<ptrdiff_t>(g->startLine) * g->dstRowBytes),
          rowBytes_(g->dstRowBytes),
          entries_(g->remapEntries),
          last_(g->unitsPerLine - 1),
          lastPixels_((g->width & 3) == 0 ? 4 : g->width & 3) {}
    void StartLine() {}
    void EndLine() { row_ += rowBytes_; }
    void Literal(int32_t x, const UInt8* s, int32_t n) {
        for (int32_t i = 0; i < n; ++i)
            PutUnit(x + i, s + 4 * i);
    }
    void Repeat(int32_t x, const UInt8* s, int32_t n) {
        for (int32_t i = 0; i < n; ++i)
            PutUnit(x + i, s);
    }

  private:
    void PutUnit(int32_t x, const UInt8* s) {
        // x counts units, so it is scaled by four pixels and then by the destination's bytes per
        // pixel: unit 3 at 16 bits starts at byte 24.
        UInt8* d = row_ + static_cast<ptrdiff_t>(x) * 4 * (Dst / 8);
        const int pixels = x == last_ ? lastPixels_ : 4;
        for (int k = 0; k < pixels; ++k) {
            const UInt8* e = entries_ + 4 * s[k];
            if constexpr (Dst == 8)
                d[k] = e[0];
            else if constexpr (Dst == 16)
                std::memcpy(d + 2 * k, e + 2 * (k & 1), 2);
            else
                StoreBE32(d + 4 * k, LoadBE32(e) | 0xFF000000u);
        }
    }
    UInt8* row_;
    int32_t rowBytes_;
    const UInt8* entries_;
    int32_t last_;
    int lastPixels_;
};

// Fills the sink parameter for walks with Draw false, where the calls to it are compiled out.
struct NoSink {
    void StartLine() {}
    void EndLine() {}
    void Literal(int32_t, const UInt8*, int32_t) {}
    void Repeat(int32_t, const UInt8*, int32_t) {}
};

// ---- The walker ----

// Byte lines of `Unit`-byte units; with Draw false nothing goes to the sink.
template <int Unit, bool Draw, class Sink>
void WalkBytes(RLEGlobals* g, const UInt8** data, int32_t budget, Sink& sink) {
    const UInt8* p = *data;
    // A negative budget counts as empty, which keeps end from falling before p.
    const UInt8* const end = p + std::max<int32_t>(budget, 0);
    const int64_t units = g->unitsPerLine;
    for (int32_t line = 0; line < g->lineCount; ++line) {
        if (p >= end || *p == 0) break;  // the end of the picture
        // Stored one higher so that 0 can mark the end: 5 starts the line at unit 4, and 1 at the
        // left edge.
        int64_t x = *p++ - 1;
        bool exhausted = false;
        if constexpr (Draw) sink.StartLine();
        for (;;) {
            if (p >= end) {
                exhausted = true;
                break;
            }
            const int n = static_cast<int8_t>(*p++);
            if (n > 0) {
                // Only complete units that remain are used: with 7 bytes left and 3-byte units, a
                // literal of 3 yields 2.
                const int64_t avail = std::min<int64_t>(n, (end - p) / Unit);
                // Units beyond the right edge are not drawn, but their bytes are still consumed
                // below, so the next code is read from the right place.
                if constexpr (Draw)
                    if (x < units && avail > 0)
                        sink.Literal(static_cast<int32_t>(x), p,
                                     static_cast<int32_t>(std::min(avail, units - x)));
                p += avail * Unit;
                x += avail;
                // Truncated data: the complete units have been drawn, and the leftover bytes are
                // dropped by moving to the end.
                if (avail < n) {
                    p = end;
                    exhausted = true;
                    break;
                }
            } else if (n == 0) {
                if (p >= end) {
                    exhausted = true;
                    break;
                }
                const UInt8 s = *p++;
                if (s == 0) break;
                // The skip is also stored one higher, since 0 ends the line: 1 moves nothing and 4
                // moves three units.
                x += s - 1;
            } else if (n == -1) {
                break;
            } else {
                if (end - p < Unit) {
                    p = end;
                    exhausted = true;
                    break;
                }
                // n was widened to int, so -n is sound even for -128, which repeats the unit 128
                // times.
                if constexpr (Draw)
                    if (x < units)
                        sink.Repeat(static_cast<int32_t>(x), p,
                                    static_cast<int32_t>(std::min<int64_t>(-n, units - x)));
                p += Unit;
                x += -n;
            }
        }
        // Runs for a line cut short as well, keeping it paired with StartLine.
        if constexpr (Draw) sink.EndLine();
        if (exhausted) break;
    }
    *data = p;
}

// Word lines (depth 1).
template <bool Draw, class Sink>
void WalkWords(RLEGlobals* g, const UInt8** data, int32_t budget, Sink& sink) {
    const UInt8* p = *data;
    const UInt8* const end = p + std::max<int32_t>(budget, 0);
    const int64_t units = g->unitsPerLine;
    for (int32_t line = 0; line < g->lineCount; ++line) {
        if (end - p < 2 || (LoadBE16(p) & 0x7FFF) == 0) break;  // the end of the picture
        int64_t x = 0;
        bool first = true, exhausted = false;
        if constexpr (Draw) sink.StartLine();
        for (;;) {
            if (end - p < 2) {
                exhausted = true;
                break;
            }
            const UInt16 w = LoadBE16(p);
            // The word is left unread, because the outer loop reads it again as the start of the
            // next line. The first flag stops a line's own opening word from ending it.
            if (!first && (w & 0x8000)) break;  // the next line's
            first = false;
            p += 2;
            x += (w >> 8) & 0x7F;
            const int c = static_cast<int8_t>(w & 0xFF);
            // A count of -1 is a pure skip, which allows gaps wider than the 127 units one word
            // can hold.
            if (c == -1) continue;
            if (c >= 0) {
                // A count of 0 stands for one literal unit, not for an empty run.
                const int n = c == 0 ? 1 : c;
                const int64_t avail = std::min<int64_t>(n, (end - p) / 2);
                if constexpr (Draw)
                    if (x < units && avail > 0)
                        sink.Literal(static_cast<int32_t>(x), p,
                                     static_cast<int32_t>(std::min(avail, units - x)));
                p += avail * 2;
                x += avail;
                if (avail < n) {
                    p = end;
                    exhausted = true;
                    break;
                }
            } else {
                if (end - p < 2) {
                    p = end;
                    exhausted = true;
                    break;
                }
                if constexpr (Draw)
                    if (x < units)
                        sink.Repeat(static_cast<int32_t>(x), p,
                                    static_cast<int32_t>(std::min<int64_t>(-c, units - x)));
                p += 2;
                x += -c;
            }
        }
        if constexpr (Draw) sink.EndLine();
        if (exhausted) break;
    }
    *data = p;
}

// Moves *data on exactly as the drawing walk would. Unit has to match the frame's format, since it
// decides how many bytes a literal or repeat takes.
template <int Unit>
void Skip(RLEGlobals* g, const UInt8** data, int32_t budget) {
    NoSink none;
    WalkBytes<Unit, false>(g, data, budget, none);
}

// One procedure: in skip mode the walk alone, else the walk into the sink.
template <class F, int Scale, bool Clip = false>
void Pixels(RLEGlobals* g, const UInt8** data, int32_t budget, int32_t skip, F form = F{}) {
    if (skip) return Skip<F::kUnit>(g, data, budget);
    PixelSink<F, Scale, Clip> sink(g, form);
    WalkBytes<F::kUnit, true>(g, data, budget, sink);
}

// Lookup forms need this instead of the default F{}, whose entries pointer is null. The table is
// borrowed from the globals and must stay in place during the call.
template <class F>
F WithEntries(const RLEGlobals* g) {
    F f{};
    f.entries = g->remapEntries;
    return f;
}

template <int Dst>
void Remapped8(RLEGlobals* g, const UInt8** data, int32_t budget, int32_t skip) {
    if (skip) return Skip<4>(g, data, budget);
    Remap8Sink<Dst> sink(g);
    WalkBytes<4, true>(g, data, budget, sink);
}

}  // namespace

// The skip procedures ignore the last argument and take it only to share the drawing procedures'
// signature. Here a unit is four 8-bit pixels, hence 4 bytes.
void RLESkip8(RLEGlobals* g, const UInt8** data, int32_t budget, int32_t) {
    Skip<4>(g, data, budget);
}
void RLESkip16(RLEGlobals* g, const UInt8** data, int32_t budget, int32_t) {
    Skip<2>(g, data, budget);
}
void RLESkip24(RLEGlobals* g, const UInt8** data, int32_t budget, int32_t) {
    Skip<3>(g, data, budget);
}
void RLESkip32(RLEGlobals* g, const UInt8** data, int32_t budget, int32_t) {
    Skip<4>(g, data, budget);
}
void RLESkip1(RLEGlobals* g, const UInt8** data, int32_t budget, int32_t) {
    NoSink none;
    WalkWords<false>(g, data, budget, none);
}

// Depth 1 is the only depth with word lines. The remainder by 16 gives the partial last unit: a
// 20-pixel row leaves 4 bits.
void Decompress1(RLEGlobals* g, const UInt8** data, int32_t budget, int32_t skip) {
    if (skip) return RLESkip1(g, data, budget, skip);
    BitsSink<2> sink(g, g->bitsPerLine & 15);
    WalkWords<true>(g, data, budget, sink);
}
// Units are 4 bytes here, so the remainder is taken by 32 bits.
void Decompress248(RLEGlobals* g, const UInt8** data, int32_t budget, int32_t skip) {
    if (skip) return Skip<4>(g, data, budget);
    BitsSink<4> sink(g, g->bitsPerLine & 31);
    WalkBytes<4, true>(g, data, budget, sink);
}
void Decompress8to8(RLEGlobals* g, const UInt8** data, int32_t budget, int32_t skip) {
    Remapped8<8>(g, data, budget, skip);
}
void Decompress8to16BE555(RLEGlobals* g, const UInt8** data, int32_t budget, int32_t skip) {
    Remapped8<16>(g, data, budget, skip);
}
void Decompress8to32AR(RLEGlobals* g, const UInt8** data, int32_t budget, int32_t skip) {
    Remapped8<32>(g, data, budget, skip);
}
void Decompress16BE555(RLEGlobals* g, const UInt8** data, int32_t budget, int32_t skip) {
    Pixels<Copy16, 1>(g, data, budget, skip);
}
void Decompress16BE555x2(RLEGlobals* g, const UInt8** data, int32_t budget, int32_t skip) {
    Pixels<Copy16, 2>(g, data, budget, skip);
}
// The clipped procedures read g->runs and g->runCount; with a null mask they walk the data but
// draw nothing.
void Clip16to16x1BE555(RLEGlobals* g, const UInt8** data, int32_t budget, int32_t skip) {
    Pixels<Copy16, 1, true>(g, data, budget, skip);
}
void Decompress16to32AR(RLEGlobals* g, const UInt8** data, int32_t budget, int32_t skip) {
    Pixels<Expand16To32, 1>(g, data, budget, skip);
}
void Decompress16to32ARx2(RLEGlobals* g, const UInt8** data, int32_t budget, int32_t skip) {
    Pixels<Expand16To32, 2>(g, data, budget, skip);
}
void Clip16to32x1AR(RLEGlobals* g, const UInt8** data, int32_t budget, int32_t skip) {
    Pixels<Expand16To32, 1, true>(g, data, budget, skip);
}
void Decompress16to8(RLEGlobals* g, const UInt8** data, int32_t budget, int32_t skip) {
    Pixels<Plain8<2>, 1>(g, data, budget, skip, WithEntries<Plain8<2>>(g));
}
void Decompress16to8x2(RLEGlobals* g, const UInt8** data, int32_t budget, int32_t skip) {
    Pixels<Plain8<2>, 2>(g, data, budget, skip, WithEntries<Plain8<2>>(g));
}
void Clip16to8x1(RLEGlobals* g, const UInt8** data, int32_t budget, int32_t skip) {
    Pixels<Plain8<2>, 1, true>(g, data, budget, skip, WithEntries<Plain8<2>>(g));
}
void Decompress16to8dither(RLEGlobals* g, const UInt8** data, int32_t budget, int32_t skip) {
    Pixels<Dither16, 1>(g, data, budget, skip, WithEntries<Dither16>(g));
}
void Decompress16to8x2dither(RLEGlobals* g, const UInt8** data, int32_t budget, int32_t skip) {
    Pixels<Dither16, 2>(g, data, budget, skip, WithEntries<Dither16>(g));
}
void Clip16to8dither(RLEGlobals* g, const UInt8** data, int32_t budget, int32_t skip) {
    Pixels<Dither16, 1, true>(g, data, budget, skip, WithEntries<Dither16>(g));
}
void Decompress24to16BE555(RLEGlobals* g, const UInt8** data, int32_t budget, int32_t skip) {
    Pixels<Truncate24To16, 1>(g, data, budget, skip);
}
void Decompress24to16BE555x2(RLEGlobals* g, const UInt8** data, int32_t budget, int32_t skip) {
    Pixels<Truncate24To16, 2>(g, data, budget, skip);
}
void Decompress24to32AR(RLEGlobals* g, const UInt8** data, int32_t budget, int32_t skip) {
    Pixels<Expand24To32, 1>(g, data, budget, skip);
}
void Decompress24to32ARx2(RLEGlobals* g, const UInt8** data, int32_t budget, int32_t skip) {
    Pixels<Expand24To32, 2>(g, data, budget, skip);
}
void Decompress24to8(RLEGlobals* g, const UInt8** data, int32_t budget, int32_t skip) {
    Pixels<Plain8<3>, 1>(g, data, budget, skip, WithEntries<Plain8<3>>(g));
}
void Decompress24to8x2(RLEGlobals* g, const UInt8** data, int32_t budget, int32_t skip) {
    Pixels<Plain8<3>, 2>(g, data, budget, skip, WithEntries<Plain8<3>>(g));
}
void Decompress24to8dither(RLEGlobals* g, const UInt8** data, int32_t budget, int32_t skip) {
    Pixels<Dither24, 1>(g, data, budget, skip, WithEntries<Dither24>(g));
}
void Decompress24to8x2dither(RLEGlobals* g, const UInt8** data, int32_t budget, int32_t skip) {
    Pixels<Dither24, 2>(g, data, budget, skip, WithEntries<Dither24>(g));
}
void Decompress32AR(RLEGlobals* g, const UInt8** data, int32_t budget, int32_t skip) {
    Pixels<Copy32, 1>(g, data, budget, skip);
}
void Decompress32ARx2(RLEGlobals* g, const UInt8** data, int32_t budget, int32_t skip) {
    Pixels<Copy32, 2>(g, data, budget, skip);
}
// The three 32-bit alpha procedures differ only in the channel function compiled into the form.
void Decompress32ARStraightAlpha(RLEGlobals* g, const UInt8** data, int32_t budget, int32_t skip) {
    Pixels<Blend32<RLEStraightAlpha>, 1>(g, data, budget, skip);
}
void Decompress32ARPreWhiteAlpha(RLEGlobals* g, const UInt8** data, int32_t budget, int32_t skip) {
    Pixels<Blend32<RLEPreWhiteAlpha>, 1>(g, data, budget, skip);
}
void Decompress32ARPreBlackAlpha(RLEGlobals* g, const UInt8** data, int32_t budget, int32_t skip) {
    Pixels<Blend32<RLEPreBlackAlpha>, 1>(g, data, budget, skip);
}
void Decompress32To16BE555StraightAlpha(RLEGlobals* g, const UInt8** data, int32_t budget, int32_t skip) {
    Pixels<Blend32To16, 1>(g, data, budget, skip);
}

// Recognises procedures by address, so a new lookup procedure has to be listed here; otherwise the
// answer is 0, as for those without a table. 8-bit indexes need 256 entries and 5-5-5 pixels need
// 16384, at 4 bytes each.
size_t RLERemapBytesNeeded(RLEDecompressProc proc) {
    if (proc == Decompress8to8 || proc == Decompress8to16BE555 || proc == Decompress8to32AR) return 256 * 4;
    for (RLEDecompressProc p : {Decompress16to8, Decompress16to8x2, Clip16to8x1, Decompress16to8dither,
                                Decompress16to8x2dither, Clip16to8dither, Decompress24to8, Decompress24to8x2,
                                Decompress24to8dither, Decompress24to8x2dither})
        if (proc == p) return 16384 * 4;
    return 0;
}

int RLEDestinationBytes(RLEDecompressProc proc) {
    if (proc == Decompress1 || proc == Decompress248) return 0;
    // The procedures with the large table are exactly those that write 8-bit pixels from 16- or
    // 24-bit units, so the size identifies them without a second list.
    if (RLERemapBytesNeeded(proc) == 16384 * 4 || proc == Decompress8to8) return 1;
    for (RLEDecompressProc p :
         {Decompress8to16BE555, Decompress16BE555, Decompress16BE555x2, Clip16to16x1BE555,
          Decompress24to16BE555, Decompress24to16BE555x2, Decompress32To16BE555StraightAlpha})
        if (proc == p) return 2;
    // The fallback covers the 32-bit destinations and also the skip procedures, so a new 8- or
    // 16-bit procedure must be added above.
    return 4;
}

// The list has to agree with the Scale argument given to Pixels in each procedure; one left out is
// reported as undoubled.
int RLEScale(RLEDecompressProc proc) {
    for (RLEDecompressProc p : {Decompress16BE555x2, Decompress16to32ARx2, Decompress16to8x2,
                                Decompress16to8x2dither, Decompress24to16BE555x2, Decompress24to32ARx2,
                                Decompress24to8x2, Decompress24to8x2dither, Decompress32ARx2})
        if (proc == p) return 2;
    return 1;
}
