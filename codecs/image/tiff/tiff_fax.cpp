// The TIFF decompressor's CCITT strip decoder: modified Huffman rows (Compression 2), T.4 one- and
// two-dimensional rows after EOLs (Compression 3) and T.6 rows (Compression 4), into 1-bit rows, 1 black.
// Codes are looked up thirteen bits (runs) or twelve bits (two-dimensional modes) at a time; the rows keep
// their changing elements, the reference line of the next two-dimensional row.
#include <algorithm>
#include <array>
#include <cstring>

#include "codecs/image/tiff/tiff_decompress_routines.h"
#include "codecs/image/tiff/tiff_format.h"
#include "codecs/image/tiff/tiff_strip_window.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/memory/memory.h"

namespace {

// ---- Code tables ----

enum CodeKind : uint8_t { kInvalid = 0, kTerminating, kMakeUp, kEOL, kUncompressed };
// The order matters: kShift in TwoDimensional is indexed by these values, so kVR2 (5) finds 2 and
// kVL3 (9) finds -3. kModeInvalid must stay 0, because table entries that no code fills are zero.
enum Mode : uint8_t {
    kModeInvalid = 0,
    kPass,
    kHorizontal,
    kV0,
    kVR1,
    kVR2,
    kVR3,
    kVL1,
    kVL2,
    kVL3,
    kModeEOL,
    kModeUncompressed
};

// One lookup result: how many bits the code takes, what kind it is and how many pixels a run code
// adds. An index that no code reaches stays 0, which is kInvalid.
struct RunCode {
    uint8_t length;
    uint8_t kind;
    uint16_t run;
};
struct ModeCode {
    uint8_t length;
    uint8_t mode;
};

struct CodeWord {
    const char* bits;
    uint16_t run;
};

constexpr CodeWord kWhiteTerminating[] = {
    {"00110101", 0},  {"000111", 1},    {"0111", 2},      {"1000", 3},      {"1011", 4},
    {"1100", 5},      {"1110", 6},      {"1111", 7},      {"10011", 8},     {"10100", 9},
    {"00111", 10},    {"01000", 11},    {"001000", 12},   {"000011", 13},   {"110100", 14},
    {"110101", 15},   {"101010", 16},   {"101011", 17},   {"0100111", 18},  {"0001100", 19},
    {"0001000", 20},  {"0010111", 21},  {"0000011", 22},  {"0000100", 23},  {"0101000", 24},
    {"0101011", 25},  {"0010011", 26},  {"0100100", 27},  {"0011000", 28},  {"00000010", 29},
    {"00000011", 30}, {"00011010", 31}, {"00011011", 32}, {"00010010", 33}, {"00010011", 34},
    {"00010100", 35}, {"00010101", 36}, {"00010110", 37}, {"00010111", 38}, {"00101000", 39},
    {"00101001", 40}, {"00101010", 41}, {"00101011", 42}, {"00101100", 43}, {"00101101", 44},
    {"00000100", 45}, {"00000101", 46}, {"00001010", 47}, {"00001011", 48}, {"01010010", 49},
    {"01010011", 50}, {"01010100", 51}, {"01010101", 52}, {"00100100", 53}, {"00100101", 54},
    {"01011000", 55}, {"01011001", 56}, {"01011010", 57}, {"01011011", 58}, {"01001010", 59},
    {"01001011", 60}, {"00110010", 61}, {"00110011", 62}, {"00110100", 63},
};
// Make-up codes add multiples of 64 and a terminating code ends the run: 1000 white pixels are
// 960, then 40. Longer runs take several make-up codes, such as 5000 = 2560 + 2432 + 8.
constexpr CodeWord kWhiteMakeUp[] = {
    {"11011", 64},       {"10010", 128},      {"010111", 192},     {"0110111", 256},    {"00110110", 320},
    {"00110111", 384},   {"01100100", 448},   {"01100101", 512},   {"01101000", 576},   {"01100111", 640},
    {"011001100", 704},  {"011001101", 768},  {"011010010", 832},  {"011010011", 896},  {"011010100", 960},
    {"011010101", 1024}, {"011010110", 1088}, {"011010111", 1152}, {"011011000", 1216}, {"011011001", 1280},
    {"011011010", 1344}, {"011011011", 1408}, {"010011000", 1472}, {"010011001", 1536}, {"010011010", 1600},
    {"011000", 1664},    {"010011011", 1728},
};
constexpr CodeWord kBlackTerminating[] = {
    {"0000110111", 0},
    {"010", 1},
    {"11", 2},
    {"10", 3},
    {"011", 4},
    {"0011", 5},
    {"0010", 6},
    {"00011", 7},
    {"000101", 8},
    {"000100", 9},
    {"0000100", 10},
    {"0000101", 11},
    {"0000111", 12},
    {"00000100", 13},
    {"00000111", 14},
    {"000011000", 15},
    {"0000010111", 16},
    {"0000011000", 17},
    {"0000001000", 18},
    {"00001100111", 19},
    {"00001101000", 20},
    {"00001101100", 21},
    {"00000110111", 22},
    {"00000101000", 23},
    {"00000010111", 24},
    {"00000011000", 25},
    {"000011001010", 26},
    {"000011001011", 27},
    {"000011001100", 28},
    {"000011001101", 29},
    {"000001101000", 30},
    {"000001101001", 31},
    {"000001101010", 32},
    {"000001101011", 33},
    {"000011010010", 34},
    {"000011010011", 35},
    {"000011010100", 36},
    {"000011010101", 37},
    {"000011010110", 38},
    {"000011010111", 39},
    {"000001101100", 40},
    {"000001101101", 41},
    {"000011011010", 42},
    {"000011011011", 43},
    {"000001010100", 44},
    {"000001010101", 45},
    {"000001010110", 46},
    {"000001010111", 47},
    {"000001100100", 48},
    {"000001100101", 49},
    {"000001010010", 50},
    {"000001010011", 51},
    {"000000100100", 52},
    {"000000110111", 53},
    {"000000111000", 54},
    {"000000100111", 55},
    {"000000101000", 56},
    {"000001011000", 57},
    {"000001011001", 58},
    {"000000101011", 59},
    {"000000101100", 60},
    {"000001011010", 61},
    {"000001100110", 62},
    {"000001100111", 63},
};
constexpr CodeWord kBlackMakeUp[] = {
    {"0000001111", 64},      {"000011001000", 128},   {"000011001001", 192},   {"000001011011", 256},
    {"000000110011", 320},   {"000000110100", 384},   {"000000110101", 448},   {"0000001101100", 512},
    {"0000001101101", 576},  {"0000001001010", 640},  {"0000001001011", 704},  {"0000001001100", 768},
    {"0000001001101", 832},  {"0000001110010", 896},  {"0000001110011", 960},  {"0000001110100", 1024},
    {"0000001110101", 1088}, {"0000001110110", 1152}, {"0000001110111", 1216}, {"0000001010010", 1280},
    {"0000001010011", 1344}, {"0000001010100", 1408}, {"0000001010101", 1472}, {"0000001011010", 1536},
    {"0000001011011", 1600}, {"0000001100100", 1664}, {"0000001100101", 1728},
};
constexpr CodeWord kExtendedMakeUp[] = {
    {"00000001000", 1792},  {"00000001100", 1856},  {"00000001101", 1920},  {"000000010010", 1984},
    {"000000010011", 2048}, {"000000010100", 2112}, {"000000010101", 2176}, {"000000010110", 2240},
    {"000000010111", 2304}, {"000000011100", 2368}, {"000000011101", 2432}, {"000000011110", 2496},
    {"000000011111", 2560},
};

// The longest run codes have 13 bits and the longest mode code, the EOL, has 12, so a single
// lookup settles a code. The tables have 8192 and 4096 entries.
constexpr int kRunBits = 13;
constexpr int kModeBits = 12;

struct FaxTables {
    std::array<RunCode, 1 << kRunBits> white{}, black{};
    std::array<ModeCode, 1 << kModeBits> modes{};
};

constexpr int Length(const char* s) {
    int n = 0;
    while (s[n])
        ++n;
    return n;
}
// Leading zeros vanish in the value, so Length has to go with it: 010 gives the value 2 and the
// length 3.
constexpr uint32_t Value(const char* s) {
    uint32_t v = 0;
    for (int i = 0; s[i]; ++i)
        v = v << 1 | static_cast<uint32_t>(s[i] - '0');
    return v;
}

template <size_t N>
constexpr void AddRuns(std::array<RunCode, N>& t, const CodeWord* words, size_t count, CodeKind kind) {
    // A code is moved to the top of the index and repeated for all values of the bits below it.
    // Black 11 has length 2, so it starts at 3 << 11 = 6144 and fills 2048 entries up to 8191. No
    // code is the beginning of another, so the ranges do not overlap.
    for (size_t i = 0; i < count; ++i) {
        const int len = Length(words[i].bits);
        const uint32_t first = Value(words[i].bits) << (kRunBits - len);
        for (uint32_t k = 0; k < (1u << (kRunBits - len)); ++k)
            t[first + k] = RunCode{static_cast<uint8_t>(len), static_cast<uint8_t>(kind), words[i].run};
    }
}

constexpr void AddMode(std::array<ModeCode, 1 << kModeBits>& t, const char* bits, Mode mode) {
    const int len = Length(bits);
    const uint32_t first = Value(bits) << (kModeBits - len);
    for (uint32_t k = 0; k < (1u << (kModeBits - len)); ++k)
        t[first + k] = ModeCode{static_cast<uint8_t>(len), static_cast<uint8_t>(mode)};
}

constexpr FaxTables MakeTables() {
    FaxTables t{};
    AddRuns(t.white, kWhiteTerminating, std::size(kWhiteTerminating), kTerminating);
    AddRuns(t.white, kWhiteMakeUp, std::size(kWhiteMakeUp), kMakeUp);
    AddRuns(t.white, kExtendedMakeUp, std::size(kExtendedMakeUp), kMakeUp);
    AddRuns(t.black, kBlackTerminating, std::size(kBlackTerminating), kTerminating);
    AddRuns(t.black, kBlackMakeUp, std::size(kBlackMakeUp), kMakeUp);
    AddRuns(t.black, kExtendedMakeUp, std::size(kExtendedMakeUp), kMakeUp);
    const CodeWord eol[] = {{"000000000001", 0}};
    const CodeWord uncompressed[] = {{"000000001111", 0}};
    AddRuns(t.white, eol, 1, kEOL);
    AddRuns(t.black, eol, 1, kEOL);
    AddRuns(t.white, uncompressed, 1, kUncompressed);
    AddRuns(t.black, uncompressed, 1, kUncompressed);
    AddMode(t.modes, "1", kV0);
    AddMode(t.modes, "011", kVR1);
    AddMode(t.modes, "000011", kVR2);
    AddMode(t.modes, "0000011", kVR3);
    AddMode(t.modes, "010", kVL1);
    AddMode(t.modes, "000010", kVL2);
    AddMode(t.modes, "0000010", kVL3);
    AddMode(t.modes, "001", kHorizontal);
    AddMode(t.modes, "0001", kPass);
    AddMode(t.modes, "0000001111", kModeUncompressed);
    AddMode(t.modes, "000000000001", kModeEOL);
    return t;
}

constexpr FaxTables kTables = MakeTables();

// ---- Bits of the strip ----

// The accumulator holds `bits` unread bits at its top (most significant first); the bits below them are 0.
struct FaxBits {
    TIFFStripWindow* window;
    const uint8_t* reverse;  // null unless FillOrder 2
    int32_t rowWindow;
    uint64_t acc = 0;
    int bits = 0;
    bool exhausted = false;

    // Fills the accumulator to at least n bits while the strip has bytes; false after a spooler failure.
    VYStatus Fill(int n) {
        if (bits >= n) return kErrNone;
        // Whole bytes while the window has them: as many as fit below the unread bits.
        if (window->Available() >= 8 && bits <= 56) {
            const auto* q = reinterpret_cast<const uint8_t*>(window->cursor);
            // With 5 unread bits, take is 59 >> 3 = 7: seven bytes go in below them, bits becomes
            // 61 and the cursor moves by 7. LoadBE64 reads eight bytes even then, hence the test
            // for 8 available.
            const int take = (64 - bits) >> 3;
            if (reverse) {
                for (int k = 0; k < take; ++k)
                    acc |= uint64_t{reverse[q[k]]} << (56 - bits - 8 * k);
            } else {
                // The mask clears the bytes that are not taken. Without it their bits would stand
                // below the counted ones, where the accumulator has to hold 0.
                acc |= (LoadBE64(q) & (~uint64_t{0} << (64 - 8 * take))) >> bits;
            }
            bits += 8 * take;
            window->cursor += take;
            return kErrNone;
        }
        // Near the end of a window the bytes come one at a time. Running out of strip sets
        // exhausted and still returns success with fewer than n bits, so callers have to compare
        // bits with the length of the code they found.
        while (bits < n && !exhausted) {
            if (window->Available() == 0) {
                if (window->Left() == 0) {
                    exhausted = true;
                    break;
                }
                if (VYStatus err = window->Next(window->rowWindow)) return err;
                window->rowWindow = rowWindow;
            }
            uint8_t b = static_cast<uint8_t>(*window->cursor++);
            if (reverse) b = reverse[b];
            acc |= uint64_t{b} << (56 - bits);
            bits += 8;
        }
        return kErrNone;
    }
    // The next n bits (1 to 32), 0 past the unread ones.
    uint32_t Peek(int n) const { return static_cast<uint32_t>(acc >> (64 - n)); }
    // n is below 64 (a code, or the bits up to a byte boundary).
    void Skip(int n) {
        // n must not exceed bits, or the count would go negative; the callers compare the code's
        // length with bits first.
        acc <<= n;
        bits -= n;
    }
};

enum class Row { kDone, kEOL, kInvalid, kOverlong, kOutOfData, kEndOfBlock, kUncompressed };

// Decodes one row at a time. cur receives the positions where the colour changes, beginning with
// white to black, so black runs lie between entries 0 and 1, 2 and 3 and so on. The caller swaps
// ref and cur after a row, so copies of these pointers go stale.
struct FaxState {
    FaxBits* in;
    uint32_t width;
    int32_t* ref;  // changing elements of the reference line, then sentinels
    int32_t* cur;
    uint32_t capacity;  // changing elements a line holds
    uint32_t count = 0;
    int32_t at = 0;  // how far the row got
    VYStatus error = kErrNone;

    bool Add(int32_t at) {
        // Zero-length runs in a one-dimensional row also take entries, so the width alone does not
        // bound their number; a full line makes the row fail.
        if (count >= capacity) return false;
        cur[count++] = at;
        return true;
    }
    // One run of colour Color (0 white, 1 black): make-up codes, then a terminating code. The run's
    // length is set when the result is kDone.
    template <int Color>
    Row RunOf(int32_t* run) {
        const std::array<RunCode, 1 << kRunBits>& table = Color ? kTables.black : kTables.white;
        int32_t total = 0;
        for (;;) {
            if (VYStatus err = in->Fill(kRunBits)) {
                error = err;
                return Row::kOutOfData;
            }
            const RunCode& c = table[in->Peek(kRunBits)];
            // Most runs are one terminating code.
            if (c.kind == kTerminating && c.length <= in->bits) {
                in->Skip(c.length);
                total += c.run;
                *run = total;
                return total > 0x3FFFFFFF ? Row::kOverlong : Row::kDone;
            }
            // With fewer than 13 bits left, the 0 bits standing in for the missing ones may have
            // spoiled the code, so this counts as the end of the data. With 13 real bits the code
            // itself is bad.
            if (c.kind == kInvalid)
                return in->exhausted && in->bits < kRunBits ? Row::kOutOfData : Row::kInvalid;
            if (c.length > in->bits) return Row::kOutOfData;
            // The EOL is left unread; DecompressStrip_Fax skips its 12 bits when it takes it as
            // the start of the next T.4 row.
            if (c.kind == kEOL) return Row::kEOL;
            if (c.kind == kUncompressed) return Row::kUncompressed;
            in->Skip(c.length);
            total += c.run;
            if (total > 0x3FFFFFFF) return Row::kOverlong;
        }
    }
    Row Run(int color, int32_t* run) { return color ? RunOf<1>(run) : RunOf<0>(run); }
    // One run of a one-dimensional row, placed after `*a`; `*more` is cleared when the row is full.
    template <int Color>
    Row Place(bool cut, int32_t* a, bool* more) {
        int32_t run = 0;
        const Row r = RunOf<Color>(&run);
        if (r != Row::kDone) return r;
        const auto w = static_cast<int32_t>(width);
        if (*a + run > w) {
            if (!cut) return Row::kOverlong;
            run = w - *a;
        }
        *a += run;
        at = *a;
        *more = *a < w;
        // A change at the row's end is not stored, because the sentinels and Render supply the
        // width themselves.
        if (*more && !Add(*a)) return Row::kInvalid;
        return Row::kDone;
    }
    // One-dimensional row, white and black runs in turn; `cut` clips a run past the row's end instead of
    // failing.
    Row OneDimensional(bool cut) {
        count = 0;
        at = 0;
        int32_t a = 0;
        bool more = true;
        for (;;) {
            Row r = Place<0>(cut, &a, &more);
            if (r != Row::kDone || !more) return r;
            r = Place<1>(cut, &a, &more);
            if (r != Row::kDone || !more) return r;
        }
    }
    // Two-dimensional row against the reference line. In T.4 rows (t4) an EOL is noted and an invalid code
    // loses its leading eight 0 bits; both go on.
    Row TwoDimensional(bool t4, bool* eolSeen) {
        count = 0;
        const auto w = static_cast<int32_t>(width);
        // Starting one pixel before the row makes a change at 0 lie to the right of a0, so a row
        // can begin in black.
        int32_t a0 = -1;
        at = 0;
        int color = 0;
        uint32_t bi = 0;
        const auto findB1 = [&] {
            // The step is 2 because even entries turn to black and odd ones to white, and b1 has
            // to turn to the colour opposite to the current one. The sentinels equal the width and
            // stop the search.
            while (ref[bi] <= a0 && ref[bi] < w)
                bi += 2;
        };
        findB1();
        while (a0 < w) {
            if (VYStatus err = in->Fill(kModeBits)) {
                error = err;
                return Row::kOutOfData;
            }
            const ModeCode& m = kTables.modes[in->Peek(kModeBits)];
            if (m.mode == kModeInvalid || m.length > in->bits) {
                if (m.length > in->bits && m.mode != kModeInvalid) return Row::kOutOfData;
                if (in->bits < kModeBits && in->exhausted) return Row::kOutOfData;
                if (!t4) return Row::kInvalid;
                in->Skip(8);
                continue;
            }
            if (m.mode == kModeEOL) {
                if (!t4) return Row::kEndOfBlock;
                in->Skip(m.length);
                *eolSeen = true;
                continue;
            }
            if (m.mode == kModeUncompressed) return Row::kUncompressed;
            in->Skip(m.length);
            const int32_t b1 = ref[bi];
            switch (m.mode) {
                case kPass: {
                    // The current run goes on past b2, so no element is stored and the colour
                    // stays. From the last stopping place, one past count, bi moves on to count +
                    // 3, which is why four sentinels follow the line.
                    const int32_t b2 = ref[bi + 1];
                    a0 = b2;
                    at = a0;
                    bi += 2;
                    findB1();
                    break;
                }
                case kHorizontal: {
                    // The place before the row counts as 0 here, or the first run would come out a
                    // pixel short. From there runs of 5 and 3 give a1 = 5 and a2 = 8, and the
                    // colour stays as it was before the pair.
                    const int32_t start = a0 < 0 ? 0 : a0;
                    int32_t r1 = 0, r2 = 0;
                    Row r = Run(color, &r1);
                    if (r == Row::kDone) r = Run(color ^ 1, &r2);
                    if (r == Row::kEOL && t4) {
                        *eolSeen = true;
                        return Row::kEOL;
                    }
                    if (r == Row::kEOL) return Row::kEndOfBlock;
                    if (r != Row::kDone) return r;
                    const int32_t a1 = start + r1, a2 = a1 + r2;
                    if (a2 > w) return Row::kOverlong;
                    if ((a1 < w && !Add(a1)) || (a2 < w && !Add(a2))) return Row::kInvalid;
                    a0 = a2;
                    at = a0;
                    findB1();
                    break;
                }
                default: {
                    static constexpr int32_t kShift[] = {0, 0, 0, 0, 1, 2, 3, -1, -2, -3};
                    const int32_t a1 = b1 + kShift[m.mode];
                    // With b1 = 40, kVL2 gives a1 = 38. The result must lie to the right of a0 and
                    // within the row, which keeps the elements rising and the loop moving forward.
                    if (a1 <= a0 || a1 > w) return Row::kOverlong;
                    if (a1 < w && !Add(a1)) return Row::kInvalid;
                    a0 = a1;
                    at = a0;
                    color ^= 1;
                    // The colour has changed, so b1 is now sought among the other half of the
                    // entries. A shift to the left can leave the entry just before bi still ahead
                    // of a0; earlier ones lie at or before the old a0. Index 0 has nothing before
                    // it, so the search goes on from 1.
                    bi = bi > 0 ? bi - 1 : bi + 1;
                    findB1();
                    break;
                }
            }
        }
        return Row::kDone;
    }
};

// Draws a row's black runs (between changing elements 2k and 2k+1) into `bytes` bytes of the row.
// Turns the first `width` pixels of a written row over (BlackIsZero: a white run is a 0 sample, shown black).
void Invert(uint8_t* row, int32_t bytes, uint32_t width) {
    // Padding bits after the last pixel keep their value: with 10 pixels the first byte is turned
    // over whole, and 0xFF << 6 = 0xC0 turns two bits of the second.
    const int64_t limit = std::min<int64_t>(width, int64_t{bytes} * 8);
    for (int64_t x = 0; x + 8 <= limit; x += 8)
        row[x >> 3] = static_cast<uint8_t>(~row[x >> 3]);
    if (limit & 7) row[limit >> 3] ^= static_cast<uint8_t>(0xFF << (8 - (limit & 7)));
}

// Black runs go from an even entry to the following odd one, and with an odd count the last run
// reaches the width. Runs are clipped to the bytes of the row, and empty ones draw nothing.
void Render(uint8_t* row, int32_t bytes, const int32_t* changes, uint32_t count, uint32_t width) {
    std::memset(row, 0, static_cast<size_t>(bytes));
    const int64_t limit = std::min<int64_t>(width, int64_t{bytes} * 8);
    for (uint32_t k = 0; k < count; k += 2) {
        int64_t from = changes[k];
        int64_t to = k + 1 < count ? changes[k + 1] : width;
        from = std::clamp<int64_t>(from, 0, limit);
        to = std::clamp<int64_t>(to, from, limit);
        if (from == to) continue;
        const int64_t first = from >> 3, last = (to - 1) >> 3;
        // A run from 3 to 12 covers pixels 3 to 11: head is 0xFF >> 3 = 0x1F in byte 0, tail is
        // 0xFF << 4 = 0xF0 in byte 1. In a single byte the two masks are combined.
        const auto head = static_cast<uint8_t>(0xFF >> (from & 7));
        const auto tail = static_cast<uint8_t>(0xFF << (7 - ((to - 1) & 7)));
        if (first == last) {
            row[first] |= head & tail;
            continue;
        }
        row[first] |= head;
        if (last > first + 1) std::memset(row + first + 1, 0xFF, static_cast<size_t>(last - first - 1));
        row[last] |= tail;
    }
}

}  // namespace

VYStatus DecompressStrip_Fax(TIFFDecompressorGlobals* g, TIFFSpooler* s, uint32_t, uint32_t planeStep,
                          uint32_t photometric, uint32_t depth, uint32_t, const SampleFieldTable* fields,
                          const StripDecodeInfo* info, uint32_t stripOffset, uint32_t stripByteCount,
                          uint32_t width, uint32_t rows, Ptr destination, int32_t rowBytes) {
    // Kind 0 is modified Huffman, 1 is T.4 with a tag bit per row, 2 is T.4 without one and 3 is
    // T.6.
    if (fields || planeStep || depth != 1 || !info || info->faxKind > 3 || width == 0 || width > (1u << 20))
        return kErrParam;
    // A row depends on those above it and not on those below, so rows under the clip can be left
    // out. No rows at all is a success.
    rows = std::min<uint32_t>(rows, static_cast<uint32_t>(std::max(g->clip.rows, 0)));
    if (rows == 0) return kErrNone;
    const uint32_t kind = info->faxKind;
    const int32_t rowOut = static_cast<int32_t>(std::min<int64_t>((int64_t{width} + 7) / 8, g->clip.bytes));
    // The line records: two lines of changing elements, each with room for sentinels.
    const uint32_t capacity = width + 2;
    // A width of 1728 needs 2 * 1734 * 4 = 13872 bytes. The handle stays in the globals for later
    // strips and is replaced when it is too small.
    const Size need = static_cast<Size>(2) * (capacity + 4) * sizeof(int32_t);
    if (!g->faxReferenceLine || GetHandleSize(g->faxReferenceLine) < need) {
        DisposeHandle(g->faxReferenceLine);
        g->faxReferenceLine = NewHandleClear(need);
        if (!g->faxReferenceLine) return MemErrorOr(kErrMemFull);
    }
    int32_t* lines = reinterpret_cast<int32_t*>(*g->faxReferenceLine);
    int32_t* ref = lines;
    int32_t* cur = lines + capacity + 4;
    // Entry 1 of the finished table is 0x80, so a 0 there means it has not been built yet. The
    // table turns a byte's bits round, 0x16 into 0x68 for instance, and is kept in the globals.
    if (info->fillOrderReversed && g->bitReversal[1] == 0) {
        for (int i = 0; i < 256; ++i) {
            uint8_t r = 0;
            for (int b = 0; b < 8; ++b)
                if (i & (1 << b)) r |= static_cast<uint8_t>(0x80 >> b);
            g->bitReversal[i] = r;
        }
    }
    TIFFStripWindow w;
    if (VYStatus err = w.Begin(s, stripOffset, stripByteCount, 2)) return err;
    const auto perRow = static_cast<int32_t>(std::min<uint64_t>(11ull * ((width + 7) / 8) + 16, 0x7FFFFFFF));
    FaxBits in{&w, info->fillOrderReversed ? g->bitReversal : nullptr, perRow};
    FaxState st{&in, width, ref, cur, capacity};
    // The reference line above the first row: all white.
    uint32_t refCount = 0;
    for (int i = 0; i < 4; ++i)
        ref[i] = static_cast<int32_t>(width);
    auto* dst = reinterpret_cast<uint8_t*>(destination);
    bool eolSeen = false;
    // The codes give 1 for black and 0 for white; a BlackIsZero page stores the samples the other way
    // round, and its rows are written as its photometric interpretation shows them.
    const bool blackIsZero = photometric == kTIFFBlackIsZero;
    const auto whiteFrom = [&](uint32_t r) {
        for (; r < rows; ++r) {
            uint8_t* row = dst + static_cast<ptrdiff_t>(r) * rowBytes;
            // These rows come out like a decoded row without black runs: 0 bits, or 1 bits under
            // BlackIsZero.
            std::memset(row, 0, static_cast<size_t>(rowOut));
            if (blackIsZero) Invert(row, rowOut, width);
        }
    };
    for (uint32_t r = 0; r < rows; ++r) {
        if (r > 0) w.NewRow();
        if (VYStatus err = in.Fill(1)) return err;
        // A strip with no bit left at the start of a row is an error, unlike one that gives out
        // inside a row.
        if (in.bits == 0 && in.exhausted) return kErrCodecBadData;
        Row result;
        bool twoD = false;
        if (kind == 0) {
            // Rows of this kind start on a byte boundary. The accumulator is filled in whole
            // bytes, so the remainder is what is left of the current byte: 21 unread bits lose 5
            // and 16 stay.
            in.Skip(in.bits & 7);
            result = st.OneDimensional(false);
        } else if (kind == 3) {
            twoD = true;
            result = st.TwoDimensional(false, &eolSeen);
        } else {
            // When the row before has already consumed the EOL that opens this one, a search would
            // run on to the next EOL and lose a row.
            if (!eolSeen) {
                // Forward to the end of the next EOL: eleven or more 0 bits, then a 1.
                int zeros = 0;
                bool found = false;
                while (!found) {
                    if (VYStatus err = in.Fill(1)) return err;
                    if (in.bits == 0) break;
                    const uint32_t bit = in.Peek(1);
                    in.Skip(1);
                    if (bit == 0) {
                        ++zeros;
                    } else if (zeros >= 11) {
                        found = true;
                    } else {
                        zeros = 0;
                    }
                }
                if (!found) {
                    whiteFrom(r);
                    return kErrNone;
                }
            }
            eolSeen = false;
            if (kind == 1) {
                if (VYStatus err = in.Fill(1)) return err;
                if (in.bits == 0) {
                    whiteFrom(r);
                    return kErrNone;
                }
                // The tag bit after the EOL is 1 for a one-dimensional row and 0 for a
                // two-dimensional one. The first row has no decoded line above it, so it may not
                // be two-dimensional.
                twoD = in.Peek(1) == 0;
                in.Skip(1);
                if (twoD && r == 0) return kErrCodecBadData;
            }
            result = twoD ? st.TwoDimensional(true, &eolSeen) : st.OneDimensional(true);
        }
        // A spooler failure also comes back as kOutOfData, so its status has to be returned before
        // that result is taken for the end of the strip.
        if (st.error) return st.error;
        if (result == Row::kUncompressed) return kErrCodecBadData;
        // The row in progress is dropped and the rest is filled as white, with success.
        if (result == Row::kOutOfData || result == Row::kEndOfBlock) {
            whiteFrom(r);
            return kErrNone;
        }
        if (result != Row::kDone) {
            // Kinds 0 and 3 have no EOL by which to find the next row, so a bad row ends the strip
            // with an error.
            if (kind == 0 || kind == 3) return kErrCodecBadData;
            // A T.4 row that goes wrong ends in white; an EOL met in it begins the next row.
            if (result == Row::kEOL) {
                in.Skip(12);
                eolSeen = true;
            }
            // An odd count means an open black run, which Render would draw to the right edge. In
            // a one-dimensional row that broke off after a change at 30, a second 30 makes the run
            // empty.
            if (st.count & 1) st.Add(st.at);
        }
        Render(dst + static_cast<ptrdiff_t>(r) * rowBytes, rowOut, st.cur, st.count, width);
        // Just the output is turned over; the changing elements stay as decoded, since the next
        // row's codes refer to them.
        if (blackIsZero) Invert(dst + static_cast<ptrdiff_t>(r) * rowBytes, rowOut, width);
        // This row is the reference line of the next.
        std::swap(st.ref, st.cur);
        refCount = st.count;
        // The sentinels go right behind the line's own elements. Its count is at most capacity, so
        // they fit in the four spare entries.
        for (int i = 0; i < 4; ++i)
            st.ref[refCount + i] = static_cast<int32_t>(width);
    }
    return kErrNone;
}
