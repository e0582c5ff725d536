// The SVG subset drawn by the vector path renderer.
#include "bundle/path_draw.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "effects/path/render/draw.h"
#include "effects/path/svg/svg_subset.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/graphics/color_lookup.h"
#include "host/graphics/graphics.h"

namespace {

// One block of both blocks' contours (either may be empty).
std::vector<uint8_t> Merge(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    std::vector<uint8_t> out(a);
    StoreBE32(out.data(), LoadBE32(a.data()) + LoadBE32(b.data()));
    out.insert(out.end(), b.begin() + 4, b.end());
    return out;
}

Fixed ToFixed(double v) {
    return static_cast<Fixed>(std::lround(std::fmax(-32767.0, std::fmin(32767.0, v)) * 65536.0));
}

struct World {
    int width, height, depth;
    int32_t rowBytes;
    std::vector<uint8_t> pixels;
    Rect bounds;
    // 8 bits: the host's standard colour table and its inverse table (lookup bytes 12 bytes in).
    const ColorTable* colorTable = nullptr;
    const uint8_t* inverse = nullptr;
};

uint32_t PixelValue(const World& w, uint32_t rgb) {
    const int depth = w.depth;
    const uint32_t r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    switch (depth) {
        case 8: {
            const uint32_t p = InverseColorLookup(w.inverse + 12, r >> 3, g >> 3, b >> 3, 0);
            return p * 0x01010101u;
        }
        case 32:
            return 0xFF000000u | rgb;
        case 16: {
            const uint32_t v = 0x8000u | ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
            return (v << 16) | v;
        }
        default:
            // 1 bit: black (1) for dark colours.
            return (r * 299 + g * 587 + b * 114) < 128000 ? 0xFFFFFFFFu : 0;
    }
}

void Draw(World* w, const std::vector<uint8_t>& path, int32_t fillType, uint32_t color, const SvgPathShape& s,
          bool antiAlias) {
    if (path.empty()) return;
    const uint32_t capacity = PathDrawCapacity(path.data(), path.size(), fillType);
    if (capacity == 0) return;
    const size_t bytes = PathWorkBufferBytes(capacity);
    if (bytes == 0) return;
    std::vector<uint8_t> work(bytes);
    InitPathWorkBuffer(work.data(), capacity);
    MatrixRecord m{};
    m.matrix[0][0] = ToFixed(s.matrix[0]);
    m.matrix[0][1] = ToFixed(s.matrix[1]);
    m.matrix[1][0] = ToFixed(s.matrix[2]);
    m.matrix[1][1] = ToFixed(s.matrix[3]);
    m.matrix[2][0] = ToFixed(s.matrix[4]);
    m.matrix[2][1] = ToFixed(s.matrix[5]);
    m.matrix[2][2] = 0x40000000;
    PathDrawRecord r{};
    r.workBuffer = work.data();
    r.path = path.data();
    r.pathBytes = path.size();
    r.fillType = fillType;
    r.matrix = &m;
    r.color = PixelValue(*w, color);
    r.antiAlias = antiAlias;
    r.penWidth = ToFixed(s.strokeWidth);
    r.miterLimit = ToFixed(s.miterLimit);
    r.joinKind = s.roundJoin ? 1 : 0;
    r.baseAddress = w->pixels.data();
    r.bounds = &w->bounds;
    r.rowBytes = w->rowBytes;
    r.pixelSize = w->depth;
    r.antiAliasFormat = w->depth;
    r.inverseColorTable = w->inverse;
    r.colorTable = w->colorTable;
    DrawPath(&r);
}

}  // namespace

VYStatus VistrelDrawSvgPaths(const char* text, size_t length, int width, int height, int depth,
                             bool antiAlias, VistrelPathPicture* picture, std::string* why) {
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384) {
        *why = "the size must be 1 to 16384 pixels each way";
        return kErrParam;
    }
    if (depth != 1 && depth != 8 && depth != 16 && depth != 32) {
        *why = "the depth must be 1, 8, 16 or 32";
        return kErrParam;
    }
    SvgSubsetDocument doc;
    if (!ReadSvgSubset(text, length, &doc, why)) return kErrParam;
    World w{width, height, depth, ((width * depth + 31) / 32) * 4, {}, {}};
    try {
        w.pixels.assign(static_cast<size_t>(w.rowBytes) * height, 0);
        picture->argb.assign(static_cast<size_t>(width) * height * 4, 0);
    } catch (const std::bad_alloc&) {
        return kErrMemFull;
    }
    w.bounds = Rect{0, 0, static_cast<int16_t>(height), static_cast<int16_t>(width)};
    CTabHandle table = nullptr;
    RemapTableHandle remap = nullptr;
    struct Release {
        CTabHandle* t;
        RemapTableHandle* r;
        ~Release() {
            if (*r != nullptr) LockRemapTable(*r, false);
            DisposeRemapTable(*r);
            if (*t != nullptr) DisposeCTable(*t);
        }
    } release{&table, &remap};
    if (depth == 8) {
        table = GetCTable(8);
        if (table == nullptr) return kErrMemFull;
        if (VYStatus err = UpdateRemapTable(nullptr, table, &remap, 0, nullptr)) return err;
        LockRemapTable(remap, true);
        w.colorTable = *table;
        w.inverse = reinterpret_cast<const uint8_t*>(*remap);
    }
    // White.
    const uint32_t white = depth == 1 ? 0 : depth == 8 ? PixelValue(w, 0xFFFFFF) : 0xFFFFFFFFu;
    for (size_t i = 0; i + 4 <= w.pixels.size(); i += 4)
        StoreBE32(w.pixels.data() + i, white);
    for (const SvgPathShape& s : doc.shapes) {
        if (s.hasFill) {
            Draw(&w, Merge(s.closedPath, s.openPath), s.evenOdd ? kVYPathFillEvenOdd : kVYPathFillWinding,
                 s.fill, s, antiAlias);
        }
        if (s.hasStroke && s.strokeWidth > 0) {
            Draw(&w, s.closedPath, kVYPathFrameClosed, s.stroke, s, antiAlias);
            Draw(&w, s.openPath, kVYPathFrameOpen, s.stroke, s, antiAlias);
        }
    }
    picture->width = width;
    picture->height = height;
    picture->paths = static_cast<int>(doc.shapes.size());
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = w.pixels.data() + static_cast<size_t>(y) * w.rowBytes;
        for (int x = 0; x < width; ++x) {
            uint8_t* out = picture->argb.data() + (static_cast<size_t>(y) * width + x) * 4;
            uint32_t r, g, b;
            if (depth == 32) {
                const uint32_t v = LoadBE32(row + 4 * x);
                r = (v >> 16) & 0xFF, g = (v >> 8) & 0xFF, b = v & 0xFF;
            } else if (depth == 8) {
                const RGBColor c = w.colorTable->ctTable[std::min<int>(row[x], w.colorTable->ctSize)].rgb;
                r = c.red >> 8, g = c.green >> 8, b = c.blue >> 8;
            } else if (depth == 16) {
                const uint32_t v = (static_cast<uint32_t>(row[2 * x]) << 8) | row[2 * x + 1];
                auto five = [](uint32_t c) { return (c << 3) | (c >> 2); };
                r = five((v >> 10) & 31), g = five((v >> 5) & 31), b = five(v & 31);
            } else {
                const bool black = (row[x / 8] >> (7 - x % 8)) & 1;
                r = g = b = black ? 0 : 255;
            }
            out[0] = 0xFF, out[1] = static_cast<uint8_t>(r), out[2] = static_cast<uint8_t>(g),
            out[3] = static_cast<uint8_t>(b);
        }
    }
    return 0;
}
