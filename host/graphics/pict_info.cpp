// The picture-information collector. Colours are counted in a histogram of 5 bits per component
// that also sums each cell's exact colours, so that a cell holding one colour gives it back exactly.
// Median cut splits the box of cells with the most pixels along its longest side at the median pixel;
// the popular method takes the most frequent cells.
#include "host/graphics/pict_info.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "host/core/status.h"
#include "host/memory/memory.h"

// Gathers colour statistics from pixel maps and pictures and reduces them to a small colour table.
// Recording brings the pixels to 32-bit ARGB, through an offscreen world where needed, and adds
// them to count and sum, which all records share. Retrieval reads those totals without changing
// them, so it can be repeated or followed by more recording. The collector lives on the heap from
// NewPictInfo until DisposePictInfo.
struct PictInfoCollector {
    int16_t verb;
    int16_t colorsRequested;
    int16_t method;
    int16_t version;
    // Indexed by Cell(); a zero marks a colour cell no pixel has fallen into.
    std::vector<uint32_t> count = std::vector<uint32_t>(32768);
    // Three neighbouring entries per cell, at cell * 3 + axis. They must grow together with count,
    // since Mean divides one by the other.
    std::vector<uint64_t> sum = std::vector<uint64_t>(32768 * 3);  // red, green, blue sums (8-bit values)
    // The greatest depth among the recorded maps, whereas sourceRect keeps the bounds of the first
    // one.
    int16_t depth = 0;
    Rect sourceRect{};
    bool anyRecord = false;
    int32_t pixMapCount = 0;
};

namespace {

constexpr int kCells = 32768;

// Drops the low three bits of each component and packs red highest: (255, 128, 8) gives 31, 16, 1
// and so cell 32257.
int Cell(uint8_t r, uint8_t g, uint8_t b) {
    return ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
}

// A box without pixels has lo above hi after Shrink, so loops over it do nothing.
struct Box {
    int lo[3], hi[3];  // inclusive cell coordinates, red, green, blue
    uint64_t pixels;
};

// The inverse of Cell for one component: axis 1 of cell 32257 is (32257 >> 5) & 31 = 16.
int Axis(int cell, int axis) {
    return (cell >> (10 - 5 * axis)) & 31;
}

uint64_t BoxPixels(const PictInfoCollector& c, const Box& b) {
    uint64_t n = 0;
    for (int r = b.lo[0]; r <= b.hi[0]; ++r)
        for (int g = b.lo[1]; g <= b.hi[1]; ++g)
            for (int bl = b.lo[2]; bl <= b.hi[2]; ++bl)
                n += c.count[(r << 10) | (g << 5) | bl];
    return n;
}

// Shrinks the box to the cells that hold pixels.
void Shrink(const PictInfoCollector& c, Box* b) {
    // Starting from inverted limits lets the first occupied cell set both ends.
    int lo[3] = {31, 31, 31}, hi[3] = {0, 0, 0};
    for (int r = b->lo[0]; r <= b->hi[0]; ++r)
        for (int g = b->lo[1]; g <= b->hi[1]; ++g)
            for (int bl = b->lo[2]; bl <= b->hi[2]; ++bl)
                if (c.count[(r << 10) | (g << 5) | bl]) {
                    const int v[3] = {r, g, bl};
                    for (int a = 0; a < 3; ++a) {
                        lo[a] = std::min(lo[a], v[a]);
                        hi[a] = std::max(hi[a], v[a]);
                    }
                }
    std::memcpy(b->lo, lo, sizeof lo);
    std::memcpy(b->hi, hi, sizeof hi);
    // The halves made in MedianCut still carry their parent's total, so it is counted afresh here.
    b->pixels = BoxPixels(c, *b);
}

RGBColor Mean(const PictInfoCollector& c, const Box& b) {
    uint64_t n = 0, s[3] = {};
    for (int r = b.lo[0]; r <= b.hi[0]; ++r)
        for (int g = b.lo[1]; g <= b.hi[1]; ++g)
            for (int bl = b.lo[2]; bl <= b.hi[2]; ++bl) {
                const int cell = (r << 10) | (g << 5) | bl;
                n += c.count[cell];
                for (int a = 0; a < 3; ++a)
                    s[a] += c.sum[cell * 3 + a];
            }
    if (!n) return RGBColor{0, 0, 0};
    auto channel = [&](int a) {
        // Adding n / 2 rounds to nearest: values 10 and 13 give (23 + 1) / 2 = 12. Multiplying by
        // 257 then spreads 8 bits over 16, taking 255 to 65535.
        const unsigned v = static_cast<unsigned>((s[a] + n / 2) / n);
        return static_cast<uint16_t>(v * 257);
    };
    return RGBColor{channel(0), channel(1), channel(2)};
}

// May return fewer colours than wanted, when every box is down to one cell, and returns none when
// nothing was counted.
std::vector<RGBColor> MedianCut(const PictInfoCollector& c, int wanted) {
    std::vector<Box> boxes;
    Box all{{0, 0, 0}, {31, 31, 31}, 0};
    Shrink(c, &all);
    if (!all.pixels) return {};
    boxes.push_back(all);
    while (static_cast<int>(boxes.size()) < wanted) {
        // The box with the most pixels that can still be split.
        int pick = -1;
        for (size_t i = 0; i < boxes.size(); ++i) {
            const Box& b = boxes[i];
            const bool splittable = b.lo[0] < b.hi[0] || b.lo[1] < b.hi[1] || b.lo[2] < b.hi[2];
            // The strict comparison leaves ties with the earlier box, which keeps the result
            // repeatable.
            if (splittable && (pick < 0 || b.pixels > boxes[static_cast<size_t>(pick)].pixels))
                pick = static_cast<int>(i);
        }
        if (pick < 0) break;
        Box b = boxes[static_cast<size_t>(pick)];
        int axis = 0;
        // On equal sides red wins over green and green over blue.
        for (int a = 1; a < 3; ++a)
            if (b.hi[a] - b.lo[a] > b.hi[axis] - b.lo[axis]) axis = a;
        // The plane at which half the box's pixels lie below.
        std::vector<uint64_t> plane(32);
        for (int r = b.lo[0]; r <= b.hi[0]; ++r)
            for (int g = b.lo[1]; g <= b.hi[1]; ++g)
                for (int bl = b.lo[2]; bl <= b.hi[2]; ++bl) {
                    const int cell = (r << 10) | (g << 5) | bl;
                    plane[static_cast<size_t>(Axis(cell, axis))] += c.count[cell];
                }
        uint64_t below = 0;
        int cut = b.lo[axis];
        // Stopping short of the last plane leaves the upper half at least one plane. As the box is
        // already shrunk, its first and last planes both hold pixels, so neither half is empty.
        // With 1, 5, 2, 2 pixels on planes 4 to 7, below reaches 6 of 10 at plane 5, giving halves
        // 4 to 5 and 6 to 7.
        for (int v = b.lo[axis]; v < b.hi[axis]; ++v) {
            below += plane[static_cast<size_t>(v)];
            cut = v;
            if (below * 2 >= b.pixels) break;
        }
        Box low = b, high = b;
        low.hi[axis] = cut;
        high.lo[axis] = cut + 1;
        // Shrinking both halves restores tight limits, which the choice of axis and the cut of
        // later passes rely on.
        Shrink(c, &low);
        Shrink(c, &high);
        boxes[static_cast<size_t>(pick)] = low;
        if (high.pixels) boxes.push_back(high);
    }
    std::vector<RGBColor> colors;
    for (const Box& b : boxes)
        colors.push_back(Mean(c, b));
    return colors;
}

std::vector<RGBColor> Popular(const PictInfoCollector& c, int wanted) {
    std::vector<int> cells;
    for (int i = 0; i < kCells; ++i)
        if (c.count[static_cast<size_t>(i)]) cells.push_back(i);
    // Sorts by falling count; being stable, it leaves equally frequent cells in ascending cell
    // order, which decides who survives the cut to wanted.
    std::stable_sort(cells.begin(), cells.end(), [&](int a, int b) { return c.count[static_cast<size_t>(a)] > c.count[static_cast<size_t>(b)]; });
    if (static_cast<int>(cells.size()) > wanted) cells.resize(static_cast<size_t>(wanted));
    std::vector<RGBColor> colors;
    for (int cell : cells) {
        // A box of a single cell lets Mean average the exact colours that fell into it.
        Box b{{Axis(cell, 0), Axis(cell, 1), Axis(cell, 2)}, {Axis(cell, 0), Axis(cell, 1), Axis(cell, 2)}, 0};
        colors.push_back(Mean(c, b));
    }
    return colors;
}

// Expects bytes in the order alpha, red, green, blue and ignores alpha. Each row is located
// through rowBytes, so padding after the pixels is not counted.
void CountARGB(PictInfoCollector* c, const uint8_t* pixels, int32_t rowBytes, int32_t width, int32_t height) {
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* p = pixels + static_cast<ptrdiff_t>(y) * rowBytes;
        for (int32_t x = 0; x < width; ++x, p += 4) {
            const size_t cell = static_cast<size_t>(Cell(p[1], p[2], p[3]));
            ++c->count[cell];
            c->sum[cell * 3] += p[1];
            c->sum[cell * 3 + 1] += p[2];
            c->sum[cell * 3 + 2] += p[3];
        }
    }
}

void NoteBounds(PictInfoCollector* c, const Rect& bounds, int16_t depth) {
    if (!c->anyRecord) c->sourceRect = bounds;
    c->anyRecord = true;
    c->depth = std::max(c->depth, depth);
}

}  // namespace

VYStatus NewPictInfo(PictInfoID* id, int16_t verb, int16_t colorsRequested, int16_t colorPickMethod,
                     int16_t version) {
    if (!id) return kErrParam;
    *id = nullptr;
    if (colorsRequested < 1 || colorsRequested > 256) return kErrParam;
    if (colorPickMethod != kPopularColorPick && colorPickMethod != kMedianCutColorPick) return kErrParam;
    // The braces fill the first four members in declaration order, so those members must keep
    // their order; the others take their defaults.
    PictInfoCollector* c = new (std::nothrow) PictInfoCollector{verb, colorsRequested, colorPickMethod, version};
    if (!c) return kErrMemFull;
    *id = c;
    return kErrNone;
}

VYStatus RecordPixMapInfo(PictInfoID id, PixMapHandle pixMap) {
    if (!id || !pixMap || !*pixMap) return kErrParam;
    Rect bounds;
    GetPixBounds(pixMap, &bounds);
    const int32_t width = bounds.right - bounds.left, height = bounds.bottom - bounds.top;
    // An empty map succeeds without leaving any trace in the collector.
    if (width <= 0 || height <= 0) return kErrNone;
    // Taken from the map as given, before any conversion, so the reported depth is not that of the
    // offscreen copy.
    NoteBounds(id, bounds, GetPixDepth(pixMap));
    ++id->pixMapCount;
    if ((*pixMap)->pixelFormat == k32ARGBPixelFormat) {
        CountARGB(id, reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pixMap)), GetPixRowBytes(pixMap), width,
                  height);
        return kErrNone;
    }
    GWorldPtr world = nullptr;
    const Rect local{0, 0, static_cast<int16_t>(height), static_cast<int16_t>(width)};
    if (VYStatus err = VYNewGWorld(&world, k32ARGBPixelFormat, &local, nullptr, nullptr, 0)) return err;
    PixMapHandle pm = GetGWorldPixMap(world);
    // Source and destination have the same size, so the copy converts the format without scaling;
    // only the origin moves to 0, 0.
    CopyBits(pixMap, pm, &bounds, &local, 0, nullptr);
    // The pixels belong to the world, so they must be counted before it is disposed of.
    CountARGB(id, reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pm)), GetPixRowBytes(pm), width, height);
    DisposeGWorld(world);
    return kErrNone;
}

VYStatus RecordPictInfo(PictInfoID id, PicHandle picture) {
    if (!id || !picture) return kErrParam;
    Rect frame;
    if (!VYGetPictureFrame(picture, &frame)) return kErrParam;
    const int32_t width = frame.right - frame.left, height = frame.bottom - frame.top;
    if (width <= 0 || height <= 0) return kErrNone;
    GWorldPtr world = nullptr;
    const Rect local{0, 0, static_cast<int16_t>(height), static_cast<int16_t>(width)};
    if (VYStatus err = VYNewGWorld(&world, k32ARGBPixelFormat, &local, nullptr, nullptr, 0)) return err;
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    // The caller's port and device are saved here and put back before the world goes away, so
    // drawing never stays directed at a disposed world.
    GetGWorld(&savedPort, &savedDevice);
    SetGWorld(world, nullptr);
    // A picture need not cover its whole frame; erasing first gives the untouched pixels a defined
    // colour, which is counted too.
    EraseRect(&local);
    DrawPicture(picture, &local);
    SetGWorld(savedPort, savedDevice);
    // The world is already 32-bit ARGB, so this takes the direct path without a second copy.
    const VYStatus err = RecordPixMapInfo(id, GetGWorldPixMap(world));
    DisposeGWorld(world);
    return err;
}

VYStatus RetrievePictInfo(PictInfoID id, PictInfo* info, int16_t colorsRequested) {
    if (!id || !info) return kErrParam;
    if (colorsRequested < 1 || colorsRequested > 256) return kErrParam;
    *info = PictInfo{};
    info->version = id->version;
    // 72 in the upper 16 bits, the whole part of a 16.16 fixed-point number.
    info->hRes = info->vRes = 72 << 16;
    info->depth = id->depth;
    info->sourceRect = id->sourceRect;
    info->pixMapCount = id->pixMapCount;
    // Counts occupied cells, so colours sharing a cell count once: (8, 8, 8) and (9, 9, 9) add one
    // together.
    for (uint32_t n : id->count)
        info->uniqueColors += n != 0;
    if (id->verb & kReturnColorTable) {
        std::vector<RGBColor> colors =
            id->method == kMedianCutColorPick ? MedianCut(*id, colorsRequested) : Popular(*id, colorsRequested);
        // With nothing recorded the table still gets one entry, black.
        if (colors.empty()) colors.push_back(RGBColor{0, 0, 0});
        info->theColorTable = NewColorTable(colors.data(), static_cast<int16_t>(colors.size()));
        if (!info->theColorTable) return MemErrorOr(kErrMemFull);
    }
    return kErrNone;
}

VYStatus DisposePictInfo(PictInfoID id) {
    // Deleting null does nothing. Colour tables handed out by RetrievePictInfo are not held by the
    // collector and outlive it.
    delete id;
    return kErrNone;
}
