// Pixel formats: reading and writing single pixels, colour tables and the colour-to-index search.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>

#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/graphics/default_gamma.h"
#include "host/graphics/graphics_internal.h"
#include "host/graphics/pixels_state.h"
#include "host/memory/memory.h"

namespace vistrel::gfx {
namespace {

// Turns ARGB colours into stored pixel values for the drawable depths, checks pixel maps before
// they are drawn on or read, and builds colour tables. MakeSurface or MakeSourceSurface reduces a
// pixel map to a Surface, an Encoder is made over it, and Encode is then called once for each
// colour to store. For indexed colour the Encoder takes its lookup tables from a per-thread
// pointer and rebuilds them only when the palette differs. The functions outside the namespace
// read and write single PixMap fields or make tables, and many of them report through SetError.
std::atomic<int32_t> gNextSeed{1024};

bool IsGrey(OSType f) {
    return f >= k1IndexedGrayPixelFormat && f <= k8IndexedGrayPixelFormat;
}

// 4 x 4 ordered-dither thresholds.
constexpr uint8_t kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// Quantizes an 8-bit value to levels 0..max. Without dithering (or when the value is exactly a level)
// it rounds to the nearest level; with dithering the fraction is compared with the threshold.
int Expand(int q, int max) {
    // A 5-bit level repeats its top bits at the bottom, so 16 becomes 132 and 31 becomes 255.
    // Other ranges are scaled: level 7 of 15 gives 119.
    return max == 31 ? (q << 3) | (q >> 2) : q * 255 / max;
}

int Quantize(int v, int max, int h, int v0, bool dither) {
    // Adding 127 before the division rounds to the nearest level: 128 at max 31 gives 4095 / 255 =
    // 16.
    int nearest = (v * max + 127) / 255;
    // A value that is exactly a level must leave here. 132 is level 16 of 31, yet the largest
    // threshold below would lift it to 17 and speckle a flat area.
    if (!dither || Expand(nearest, max) == v) return nearest;
    int t = (kBayer[v0 & 3][h & 3] * 2 + 1) * 255 / 32;  // 7 .. 247
    // For 128 at max 31 the product is 3968, which is 15 with a remainder of 143. Thresholds of
    // 112 and more reach 16, so 9 of the 16 cells get level 16 and 7 get level 15.
    return std::min(max, (v * max + t) / 255);
}

// The weights add up to 1000, so white stays 255, and the 500 rounds to nearest.
int Luma(ARGB c) {
    return (299 * RedOf(c) + 587 * GreenOf(c) + 114 * BlueOf(c) + 500) / 1000;
}

}  // namespace

// Keeps the high byte of each 16-bit component and makes the colour opaque. The Encoder relies on
// that alpha when it compares and hashes colours.
ARGB FromRGBColor(const RGBColor& c) {
    return MakeARGB(0xFF, c.red >> 8, c.green >> 8, c.blue >> 8);
}

// Rows are rounded up to whole 4-byte units: 5 pixels at 8 bits are 40 bits, which gives 8 bytes.
// The sum is done in 64 bits, and a row too long for int32_t gives 0, which is also the answer for
// a width of 0.
int32_t MinRowBytes(int32_t width, int depth) {
    int64_t bits = static_cast<int64_t>(width) * depth;
    int64_t bytes = ((bits + 31) / 32) * 4;
    return bytes > 0x7FFFFFFF ? 0 : static_cast<int32_t>(bytes);
}

// Checks a pixel map and describes it for drawing. The Surface owns nothing: base and table point
// into the pixel map's own memory, so it must not outlive them. On failure the error is set and s
// must not be used, since it may be partly filled. On success the error is left as it was.
bool MakeSurface(PixMapHandle pm, Surface* s) {
    if (pm == nullptr || *pm == nullptr) {
        SetError(kErrParam);
        return false;
    }
    const PixMap& p = **pm;
    int depth = PixelFormatDepth(p.pixelFormat);
    if (depth == 0) {
        SetError(kErrColorDepth);
        return false;
    }
    int32_t width = int32_t{p.bounds.right} - p.bounds.left;
    int32_t height = int32_t{p.bounds.bottom} - p.bounds.top;
    if (p.baseAddr == nullptr || width < 0 || height < 0 || p.rowBytes < MinRowBytes(width, depth)) {
        SetError(kErrParam);
        return false;
    }
    s->base = reinterpret_cast<uint8_t*>(p.baseAddr);
    s->rowBytes = p.rowBytes;
    s->bounds = p.bounds;
    s->format = p.pixelFormat;
    s->depth = depth;
    s->table = nullptr;
    s->tableCount = 0;
    // Indexed pixels mean nothing without a table, so a missing one is refused. This covers the
    // grey formats as well.
    if (depth <= 8) {
        if (p.pmTable == nullptr || *p.pmTable == nullptr) {
            SetError(kErrParam);
            return false;
        }
        Size bytes = GetHandleSize(reinterpret_cast<Handle>(p.pmTable));
        // Counts the entries that really fit in the handle, because ctSize is only a claim stored
        // in the data.
        int64_t fit = bytes < static_cast<Size>(offsetof(ColorTable, ctTable))
                          ? 0
                          : (bytes - static_cast<Size>(offsetof(ColorTable, ctTable))) /
                                static_cast<Size>(sizeof(ColorSpec));
        s->table = *p.pmTable;
        // Entries past what the handle holds or the depth can index are never used.
        fit = std::min<int64_t>(fit, int64_t{1} << depth);
        // ctSize is the last index, hence the + 1. A ctSize of 255 in a handle with room for 16
        // entries gives 16, and a ctSize of -1 gives 0.
        s->tableCount = static_cast<int>(std::clamp<int64_t>(int64_t{s->table->ctSize} + 1, 0, fit));
    }
    return true;
}

// Accepts further byte orders that MakeSurface refuses and records which one in order. Every other
// format goes to MakeSurface with its stricter checks.
bool MakeSourceSurface(PixMapHandle pm, Surface* s) {
    if (pm == nullptr || *pm == nullptr) {
        SetError(kErrParam);
        return false;
    }
    const PixMap& p = **pm;
    uint8_t order = kOrderNative;
    switch (p.pixelFormat) {
        case FourCC("BGRA"):
            order = kOrderBGRA;
            break;
        case FourCC("RGBA"):
            order = kOrderRGBA;
            break;
        case FourCC("ABGR"):
            order = kOrderABGR;
            break;
        case 24:
            order = kOrderRGB24;
            break;
        case FourCC("24BG"):
            order = kOrderBGR24;
            break;
        default:
            return MakeSurface(pm, s);
    }
    // Relies on the 24-bit orders being numbered from kOrderRGB24 up and the 32-bit ones below it.
    // A new order must be placed accordingly.
    const int depth = order >= kOrderRGB24 ? 24 : 32;
    const int32_t width = int32_t{p.bounds.right} - p.bounds.left;
    const int32_t height = int32_t{p.bounds.bottom} - p.bounds.top;
    // Rows here need only hold their pixels, without rounding to 4 bytes: 3 pixels at 24 bits pass
    // with 9 bytes.
    if (p.baseAddr == nullptr || width < 0 || height < 0 ||
        int64_t{p.rowBytes} < int64_t{width} * (depth / 8)) {
        SetError(kErrParam);
        return false;
    }
    *s = Surface{};
    s->base = reinterpret_cast<uint8_t*>(p.baseAddr);
    s->rowBytes = p.rowBytes;
    s->bounds = p.bounds;
    s->format = p.pixelFormat;
    s->depth = depth;
    s->order = order;
    return true;
}

namespace {

// Packs the top 5 bits of each channel into a number from 0 to 32767. For example (255, 128, 0)
// gives 31 << 10 | 16 << 5 | 0 = 32256.
int CellOf(int r, int g, int b) {
    return ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
}

// The mask picks a slot only if the table's size is a power of two, which the Encoder's
// constructor ensures.
uint32_t ExactSlot(ARGB c, uint32_t mask) {
    return static_cast<uint32_t>((uint64_t{c} * 0x9E3779B97F4A7C15ull) >> 40) & mask;
}

// The last tables each thread made: successive copies into one indexed world (a movie's frames
// reduced to a palette) find their nearest colours once, not once a copy.
thread_local std::shared_ptr<Encoder::Tables> tLastTables;

}  // namespace

Encoder::Encoder(const Surface& s) : s_(s) {
    // Direct and grey formats are computed, not looked up, so tables_ stays null. Encode must
    // return for them before it touches tables_.
    if (!s.Indexed() || IsGrey(s.format)) return;
    std::vector<ARGB> colors(static_cast<size_t>(std::max(s.tableCount, 0)));
    for (int i = 0; i < s.tableCount; ++i) colors[static_cast<size_t>(i)] = FromRGBColor(s.table->ctTable[i].rgb);
    // Palettes are compared by their colours, not by seed, so a table edited in place is noticed
    // and equal tables in different handles share the work.
    if (tLastTables && tLastTables->colors == colors) {
        tables_ = tLastTables;
        return;
    }
    auto t = std::make_shared<Tables>();
    // -1 marks a cell not searched yet. Encode fills cells in as colours turn up.
    t->nearest.assign(1 << 15, -1);
    // One bit for each of the 32768 cells, in 512 words.
    t->exactCells.assign((1 << 15) / 64, 0);
    // At least four slots for each colour, doubled from 16 to keep a power of two: 256 colours get
    // 1024 slots. The table is thus never full, and the probing loops here and in Encode always
    // meet a free slot and end.
    size_t slots = 16;
    while (slots < static_cast<size_t>(s.tableCount) * 4) slots *= 2;
    t->exact.assign(slots, {0, 0});
    t->exactMask = static_cast<uint32_t>(slots - 1);
    for (int i = 0; i < s.tableCount; ++i) {
        // With alpha 0xFF no key can be 0, which is what marks a free slot.
        const ARGB c = MakeARGB(0xFF, RedOf(colors[static_cast<size_t>(i)]), GreenOf(colors[static_cast<size_t>(i)]),
                                BlueOf(colors[static_cast<size_t>(i)]));
        for (uint32_t k = ExactSlot(c, t->exactMask);; k = (k + 1) & t->exactMask) {
            if (t->exact[k].first == c) break;  // the first index keeps it
            if (t->exact[k].first == 0) {
                t->exact[k] = {c, static_cast<uint32_t>(i)};
                break;
            }
        }
        const int cell = CellOf(RedOf(c), GreenOf(c), BlueOf(c));
        // Marks the cell as holding a table colour, so that Encode probes the exact table only
        // where a match is possible.
        t->exactCells[static_cast<size_t>(cell) / 64] |= uint64_t{1} << (cell % 64);
    }
    for (int i = 0; i < s.tableCount; ++i) {
        const ARGB c = colors[static_cast<size_t>(i)];
        t->byGreen.push_back({static_cast<int16_t>(RedOf(c)), static_cast<int16_t>(GreenOf(c)),
                              static_cast<int16_t>(BlueOf(c)), static_cast<int16_t>(i)});
    }
    // NearestIndex does a binary search on green and walks outward from there, so it depends on
    // this order.
    std::stable_sort(t->byGreen.begin(), t->byGreen.end(),
                     [](const Tables::Entry& a, const Tables::Entry& b) { return a.g < b.g; });
    t->colors = std::move(colors);
    tables_ = t;
    // The encoder and the thread now share one object. Cells that Encode fills in later therefore
    // serve the next encoder over the same palette too.
    tLastTables = std::move(t);
}

// The table's colour nearest (r, g, b) by the weighted distance, the lowest index among equals. The
// colours are searched outward from the nearest green, and a side ends once its green alone is
// further than the best found.
uint32_t Encoder::NearestIndex(int r, int g, int b) {
    const std::vector<Tables::Entry>& e = tables_->byGreen;
    // An empty table still has to give a pixel value, and 0 is used.
    if (e.empty()) return 0;
    int best = 0;
    int64_t bestDist = INT64_MAX;
    auto consider = [&](const Tables::Entry& x) {
        const int64_t dr = x.r - r, dg = x.g - g, db = x.b - b;
        const int64_t d = dr * dr * 3 + dg * dg * 4 + db * db * 2;
        // The walk goes by green and not by index, so equal distances must be settled here by the
        // lower index.
        if (d < bestDist || (d == bestDist && x.index < best)) {
            bestDist = d;
            best = x.index;
        }
    };
    // The first entry whose green is g or more. The upward walk begins with it and the downward
    // walk with the entry before it, so none is looked at twice.
    const auto start = std::lower_bound(e.begin(), e.end(), g,
                                        [](const Tables::Entry& x, int green) { return x.g < green; });
    auto up = start;
    auto down = start;
    bool upOpen = up != e.end(), downOpen = down != e.begin();
    while (upOpen || downOpen) {
        if (upOpen) {
            const int64_t dg = up->g - g;
            // Only a strictly larger green distance closes a side, since an equal one could still
            // win by its lower index. With a best of 400, a green 10 away (400) is examined and
            // one 11 away (484) ends the side.
            if (dg * dg * 4 > bestDist) {
                upOpen = false;
            } else {
                consider(*up);
                upOpen = ++up != e.end();
            }
        }
        if (downOpen) {
            const int64_t dg = (down - 1)->g - g;
            if (dg * dg * 4 > bestDist) {
                downOpen = false;
            } else {
                consider(*(down - 1));
                downOpen = --down != e.begin();
            }
        }
    }
    return static_cast<uint32_t>(best);
}

// Gives the same result as Encode at 16 bits without dithering: red in bits 10 to 14, green in 5
// to 9, blue in 0 to 4, and the top bit clear.
uint16_t NearestRgb555(uint8_t red, uint8_t green, uint8_t blue) {
    // Quantize's nearest level of each component, looked up.
    static const auto kLevels = [] {
        std::array<uint8_t, 256> t{};
        for (int i = 0; i < 256; ++i) t[static_cast<size_t>(i)] = static_cast<uint8_t>((i * 31 + 127) / 255);
        return t;
    }();
    return static_cast<uint16_t>(kLevels[red] << 10 | kLevels[green] << 5 | kLevels[blue]);
}

// Gives the raw value to store for c. The position h, v matters only with dithering, where it
// picks the threshold. Alpha survives only at 32 bits.
uint32_t Encoder::Encode(ARGB c, int32_t h, int32_t v, bool dither) {
    switch (s_.depth) {
        case 32:
            return c;
        case 16:
            if (!dither)
                return NearestRgb555(static_cast<uint8_t>(RedOf(c)), static_cast<uint8_t>(GreenOf(c)),
                                     static_cast<uint8_t>(BlueOf(c)));
            return (static_cast<uint32_t>(Quantize(RedOf(c), 31, h, v, dither)) << 10) |
                   (static_cast<uint32_t>(Quantize(GreenOf(c), 31, h, v, dither)) << 5) |
                   static_cast<uint32_t>(Quantize(BlueOf(c), 31, h, v, dither));
        default:
            break;
    }
    int max = (1 << s_.depth) - 1;
    // Grey indexes run from white at 0 to black at max, like the ramps of GetCTable, so the level
    // is turned round: white at 4 bits gives 15 - 15 = 0.
    if (IsGrey(s_.format)) return static_cast<uint32_t>(max - Quantize(Luma(c), max, h, v, dither));
    int r = RedOf(c), g = GreenOf(c), b = BlueOf(c);
    const ARGB opaque = MakeARGB(0xFF, r, g, b);
    // Runs of one colour are answered from the previous call. Dithered results depend on the
    // position and are neither taken from here nor stored.
    if (!dither && haveLast_ && lastColor_ == opaque) return lastIndex_;
    uint32_t index = 0;
    bool exact = false;
    // Exact colours are looked up without the cache, whose cells are 5 bits per channel wide; only a
    // cell that holds one of the table's colours is looked for.
    Tables& t = *tables_;
    const int cell = CellOf(r, g, b);
    if ((t.exactCells[static_cast<size_t>(cell) / 64] >> (cell % 64)) & 1) {
        for (uint32_t k = ExactSlot(opaque, t.exactMask); t.exact[k].first != 0; k = (k + 1) & t.exactMask) {
            if (t.exact[k].first == opaque) {
                index = t.exact[k].second;
                exact = true;
                break;
            }
        }
    }
    if (!exact) {
        if (dither) {
            int spread = s_.depth == 8 ? 48 : 128;
            // The offset runs from -22 to 22 at 8 bits and from -60 to 60 below that, where
            // palette colours lie further apart. Exact palette colours never get here, so they
            // stay undithered.
            int off = (kBayer[v & 3][h & 3] * 2 - 15) * spread / 32;
            r = std::clamp(r + off, 0, 255);
            g = std::clamp(g + off, 0, 255);
            b = std::clamp(b + off, 0, 255);
        }
        const int key = CellOf(r, g, b);
        if (t.nearest[static_cast<size_t>(key)] < 0) {
            // The search uses the middle of the cell, so a red of 200 to 207 is searched as 204.
            // The cached answer then does not depend on which colour of the cell came first.
            t.nearest[static_cast<size_t>(key)] =
                static_cast<int16_t>(NearestIndex((r & ~7) | 4, (g & ~7) | 4, (b & ~7) | 4));
        }
        index = static_cast<uint32_t>(t.nearest[static_cast<size_t>(key)]);
    }
    if (!dither) {
        haveLast_ = true;
        lastColor_ = opaque;
        lastIndex_ = index;
    }
    return index;
}

// Atomic, so tables made on different threads get different seeds. Counting starts at 1024, above
// the ids that GetCTable stores as seeds.
int32_t NextSeed() {
    return gNextSeed.fetch_add(1);
}

}  // namespace vistrel::gfx

using namespace vistrel::gfx;

// Depth of a format that can be drawn, or 0 for any other. Direct and indexed colour formats equal
// their depth and grey ones are 32 more, so 36 gives 4.
int16_t PixelFormatDepth(OSType f) {
    switch (f) {
        case k1MonochromePixelFormat:
        case k2IndexedPixelFormat:
        case k4IndexedPixelFormat:
        case k8IndexedPixelFormat:
        case k16BE555PixelFormat:
        case k32ARGBPixelFormat:
            return static_cast<int16_t>(f);
        case k1IndexedGrayPixelFormat:
        case k2IndexedGrayPixelFormat:
        case k4IndexedGrayPixelFormat:
        case k8IndexedGrayPixelFormat:
            return static_cast<int16_t>(f - 32);
        default:
            return 0;
    }
}

// Makes a table of 1 to 256 colours with a new seed. The caller owns the handle and gives it to
// DisposeCTable.
CTabHandle NewColorTable(const RGBColor* colors, int16_t count) {
    if (colors == nullptr || count <= 0 || count > 256) {
        SetError(kErrParam);
        return nullptr;
    }
    Size bytes =
        static_cast<Size>(offsetof(ColorTable, ctTable) + sizeof(ColorSpec) * static_cast<size_t>(count));
    Handle h = NewHandleClear(bytes);
    if (h == nullptr) {
        SetError(kErrMemFull);
        return nullptr;
    }
    auto* t = reinterpret_cast<ColorTable*>(*h);
    t->ctSeed = NextSeed();
    t->ctFlags = 0;
    // ctSize holds the last index, not the count: 16 colours store 15.
    t->ctSize = static_cast<int16_t>(count - 1);
    for (int16_t i = 0; i < count; ++i)
        t->ctTable[i] = ColorSpec{i, colors[i]};
    SetError(kErrNone);
    return reinterpret_cast<CTabHandle>(h);
}

// Builds a new table on each call, which the caller owns. MakePixMap passes a grey format or a
// depth straight in as the id.
CTabHandle GetCTable(int16_t id) {
    std::vector<RGBColor> c;
    auto grey = [&](int depth) {
        int max = (1 << depth) - 1;
        for (int i = 0; i <= max; ++i) {
            // Goes evenly from white down to black: 2 bits give 65535, 43690, 21845 and 0.
            uint16_t v = static_cast<uint16_t>((max - i) * 65535 / max);
            c.push_back(RGBColor{v, v, v});
        }
    };
    switch (id) {
        case 1:
        case 33:
            grey(1);
            break;
        case 2:
        case 34:
            grey(2);
            break;
        case 4:
        case 36:
            grey(4);
            break;
        case 40:
            grey(8);
            break;
        case 8: {
            // The 6 x 6 x 6 colour cube from white down (black left out), ramps of red, green, blue and grey
            // through the levels the cube lacks, and black last.
            for (int i = 0; i < 215; ++i) {
                // Steps 0 to 5 give 0xFFFF down to 0 in units of 0x3333.
                auto level = [](int k) { return static_cast<uint16_t>((5 - k) * 0x3333); };
                c.push_back(RGBColor{level(i / 36), level((i / 6) % 6), level(i % 6)});
            }
            // The multiples of 0x1111 that are not also multiples of 0x3333, so no ramp repeats a
            // cube colour.
            const uint16_t ramp[10] = {0xEEEE, 0xDDDD, 0xBBBB, 0xAAAA, 0x8888,
                                       0x7777, 0x5555, 0x4444, 0x2222, 0x1111};
            for (uint16_t v : ramp)
                c.push_back(RGBColor{v, 0, 0});
            for (uint16_t v : ramp)
                c.push_back(RGBColor{0, v, 0});
            for (uint16_t v : ramp)
                c.push_back(RGBColor{0, 0, v});
            for (uint16_t v : ramp)
                c.push_back(RGBColor{v, v, v});
            // The cube's 215 colours and four ramps of 10 fill 0 to 254, which puts black at 255.
            c.push_back(RGBColor{0, 0, 0});
            break;
        }
        default:
            SetError(kErrParam);
            return nullptr;
    }
    CTabHandle table = NewColorTable(c.data(), static_cast<int16_t>(c.size()));
    // The id replaces the fresh seed, so separate tables made for one id carry the same seed.
    if (table != nullptr) (*table)->ctSeed = id;
    return table;
}

void DisposeCTable(CTabHandle table) {
    DisposeHandle(reinterpret_cast<Handle>(table));
    SetError(kErrNone);
}

int32_t GetCTSeed() {
    return NextSeed();
}

Ptr GetPixBaseAddr(PixMapHandle pm) {
    if (pm == nullptr || *pm == nullptr) {
        SetError(kErrParam);
        return nullptr;
    }
    SetError(kErrNone);
    return (*pm)->baseAddr;
}

int32_t GetPixRowBytes(PixMapHandle pm) {
    if (pm == nullptr || *pm == nullptr) {
        SetError(kErrParam);
        return 0;
    }
    SetError(kErrNone);
    return (*pm)->rowBytes;
}

// A null pixel map writes an empty rectangle, so the caller never reads stale bounds.
Rect* GetPixBounds(PixMapHandle pm, Rect* bounds) {
    if (bounds == nullptr) return bounds;
    if (pm == nullptr || *pm == nullptr) {
        SetError(kErrParam);
        *bounds = Rect{0, 0, 0, 0};
        return bounds;
    }
    SetError(kErrNone);
    *bounds = (*pm)->bounds;
    return bounds;
}

// Reports the stored pixelSize, which is also set for formats whose PixelFormatDepth is 0.
int16_t GetPixDepth(PixMapHandle pm) {
    if (pm == nullptr || *pm == nullptr) {
        SetError(kErrParam);
        return 0;
    }
    SetError(kErrNone);
    return (*pm)->pixelSize;
}

// Sets bit 0 of pmExt. It is a flag and not a count: after two locks, one UnlockPixels leaves the
// pixels unlocked.
Boolean LockPixels(PixMapHandle pm) {
    if (pm == nullptr || *pm == nullptr) {
        SetError(kErrParam);
        return false;
    }
    (*pm)->pmExt |= 1;
    SetError(kErrNone);
    return true;
}

void UnlockPixels(PixMapHandle pm) {
    if (pm == nullptr || *pm == nullptr) {
        SetError(kErrParam);
        return;
    }
    (*pm)->pmExt &= ~RefConType{1};
    SetError(kErrNone);
}

Boolean PixelsLocked(PixMapHandle pm) {
    if (pm == nullptr || *pm == nullptr) return false;
    return ((*pm)->pmExt & 1) != 0;
}

GWorldFlags GetPixelsState(PixMapHandle pm) {
    if (pm == nullptr || *pm == nullptr) {
        SetError(kErrParam);
        return 0;
    }
    SetError(kErrNone);
    return PixelsLocked(pm) ? kGWorldPixelsLocked : 0;
}

// Bits of state other than the lock bit are ignored. A null pixel map is reported by the function
// called.
void SetPixelsState(PixMapHandle pm, GWorldFlags state) {
    if (state & kGWorldPixelsLocked) {
        LockPixels(pm);
    } else {
        UnlockPixels(pm);
    }
}

Boolean PWDone(CGrafPtr port) {
    (void)port;
    SetError(kErrNone);
    return true;
}

int32_t VYGetPixMapPtrRowBytes(const PixMap* pm) {
    return pm != nullptr ? pm->rowBytes : 0;
}

// The value is stored unchecked. MakeSurface compares it with the width when the map is next drawn
// on.
void VYSetPixMapPtrRowBytes(PixMap* pm, int32_t rowBytes) {
    if (pm != nullptr) pm->rowBytes = rowBytes;
}

// Passes *pm on, so a handle whose pointer is null also gives 0.
int32_t VYGetPixMapHandleRowBytes(PixMapHandle pm) {
    return pm != nullptr ? VYGetPixMapPtrRowBytes(*pm) : 0;
}

void VYSetPixMapHandleRowBytes(PixMapHandle pm, int32_t rowBytes) {
    if (pm != nullptr) VYSetPixMapPtrRowBytes(*pm, rowBytes);
}

Fixed VYGetDefaultGammaLevel() {
    return 0x23333;  // 2.2
}

Fixed VYGetPixMapPtrGammaLevel(const PixMap* pm) {
    return pm != nullptr ? pm->gammaLevel : 0;
}

void VYSetPixMapPtrGammaLevel(PixMap* pm, Fixed gamma) {
    if (pm != nullptr) pm->gammaLevel = gamma;
}

Fixed VYGetPixMapHandleGammaLevel(PixMapHandle pm) {
    return pm != nullptr ? VYGetPixMapPtrGammaLevel(*pm) : 0;
}

void VYSetPixMapHandleGammaLevel(PixMapHandle pm, Fixed gamma) {
    if (pm != nullptr) VYSetPixMapPtrGammaLevel(*pm, gamma);
}

Fixed VYGetPixMapHandleRequestedGammaLevel(PixMapHandle pm) {
    return pm != nullptr && *pm != nullptr ? (*pm)->requestedGammaLevel : 0;
}

void VYSetPixMapHandleRequestedGammaLevel(PixMapHandle pm, Fixed gamma) {
    if (pm != nullptr && *pm != nullptr) (*pm)->requestedGammaLevel = gamma;
}
