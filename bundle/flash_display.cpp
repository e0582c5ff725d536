/*
 * Draws scenes written as paths text into off-screen buffers and returns the pixels, by two
 * routes. The first parses one scene, loads its bitmaps, turns each fill into a colour and a list
 * of edges in device space, paints them with the raster directly and converts the buffer's format
 * to four bytes a pixel, alpha first. The second reads a whole script of records, makes a shape
 * character from each block, then replays the steps on a display list and copies the picture at
 * each show. Coordinates are in twips, 20 to a pixel, until they are scaled for drawing.
 */
#include "bundle/flash_display.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>

#include "flash/bits/bit_buffer.h"
#include "flash/bits/color_table.h"
#include "flash/display/display_list.h"
#include "flash/display/paths_characters.h"
#include "flash/raster/bitmap_fill.h"
#include "flash/raster/gradient.h"
#include "flash/raster/pam_file.h"
#include "flash/bits/bitmap_core.h"
#include "flash/raster/edge_adder.h"
#include "flash/raster/paths_text.h"
#include "flash/raster/raster.h"
#include "flash/swf/script_player.h"
#include "host/core/status.h"

namespace {

using namespace flash;

// With factor 4 a sub-pixel is 5 twips, so 7 twips give (28 + 10) / 20 = 1. The negative branch
// adds 9 instead of 10 so that halves go the same way on both sides of zero: 10 twips at factor 1
// give 1, and -10 give 0. The product is 64-bit and the result is held to the 32-bit range.
int32_t ToSubPixels(int64_t twips, int factor) {
    const int64_t v = twips * factor;
    const int64_t q = v >= 0 ? (v + 10) / 20 : -((-v + 9) / 20);  // nearest, halves up
    return q > INT32_MAX ? INT32_MAX : q < INT32_MIN ? INT32_MIN : static_cast<int32_t>(q);
}

SPOINT Device(const MATRIX& m, const SPOINT& p, int factor) {
    SPOINT t;
    // The matrix is applied in twips, before the scaling, so that the rounding to sub-pixels comes
    // last.
    MatrixTransformPoint(&m, &p, &t);
    return SPOINT{ToSubPixels(t.x, factor), ToSubPixels(t.y, factor)};
}

// The matrix from fill units to device pixels: the fill's matrix g, then the block's b, then twips
// to pixels; its inverse with a-d x 65536 and the move x txScale. False for a singular one.
bool InverseFillMatrix(const MATRIX& b, const MATRIX& g, double txScale, MATRIX* out) {
    const auto v = [](int32_t x) { return x / 65536.0; };
    // The 16.16 parts are composed as reals, g first and then b. With both identity, a and d are
    // 1/20, so the inverse holds 20, stored as 1310720: one pixel step is 20 fill units. A block
    // moved by 200 twips gives a move of -200, which brings pixel 10 back to unit 0.
    const double a = (v(b.a) * v(g.a) + v(b.c) * v(g.b)) / 20, bb = (v(b.b) * v(g.a) + v(b.d) * v(g.b)) / 20;
    const double cc = (v(b.a) * v(g.c) + v(b.c) * v(g.d)) / 20, d = (v(b.b) * v(g.c) + v(b.d) * v(g.d)) / 20;
    const double tx = (v(b.a) * g.tx + v(b.c) * g.ty + b.tx) / 20, ty = (v(b.b) * g.tx + v(b.d) * g.ty + b.ty) / 20;
    const double det = a * d - bb * cc;
    // Leaves out untouched, and the callers then keep the fill's solid colour. The test also
    // catches a determinant that overflowed or is not a number.
    if (!std::isfinite(det) || std::fabs(det) <= 1e-12) return false;
    const double ia = d / det, ib = -bb / det, ic = -cc / det, id = a / det;
    const double itx = -(ia * tx + ic * ty), ity = -(ib * tx + id * ty);
    const auto fx = [](double x) {
        const double r = std::round(x);
        // Clamped while still a double, because converting a value outside the 32-bit range to an
        // integer is undefined. A nearly flat matrix can have an inverse that large.
        return static_cast<int32_t>(r > 2147483647.0 ? 2147483647.0 : r < -2147483648.0 ? -2147483648.0 : r);
    };
    *out = MATRIX{fx(ia * 65536), fx(ib * 65536), fx(ic * 65536), fx(id * 65536), fx(itx * txScale), fx(ity * txScale)};
    return true;
}

// A block's bitmap from its PAM file (and palette file): 32-bit premultiplied pixels, or 8-bit
// indices into the palette. False with *why.
bool LoadBitmap(const PathsFill& f, const VistrelFlashRasterOptions& o, SBitmapCore* core, std::string* why) {
    std::string what;
    std::vector<UInt8> bytes;
    if (!o.readFile(f.bitmapFile, &bytes, &what)) {
        if (why) *why = f.bitmapFile + ": " + what;
        return false;
    }
    PamImage pam;
    if (!ReadPam(bytes.data(), bytes.size(), &pam, &what)) {
        if (why) *why = f.bitmapFile + ": " + what;
        return false;
    }
    SColorTable palette{};
    const bool indexed = !f.paletteFile.empty();
    if (indexed) {
        if (pam.depth != 1) {
            if (why) *why = f.bitmapFile + ": a palette takes a GRAYSCALE (index) PAM, not " + pam.tupleType;
            return false;
        }
        if (!o.readFile(f.paletteFile, &bytes, &what) || !ReadPaletteFile(bytes.data(), bytes.size(), &palette, &what)) {
            if (why) *why = f.paletteFile + ": " + what;
            return false;
        }
    }
    if (!core->PICreate(indexed ? kVYBitmap8 : kVYBitmap32, pam.width, pam.height, indexed ? &palette : nullptr, 0)) {
        if (why) *why = f.bitmapFile + ": no bitmap of that size";
        return false;
    }
    core->LockBits();
    if (!core->pixels) {
        // The caller adds core to its freed-on-exit list only after success, so a bitmap that was
        // created but could not be locked must be freed here.
        core->PIFree();
        if (why) *why = f.bitmapFile + ": no memory for the bitmap";
        return false;
    }
    const int depth = pam.depth;
    bool transparent = false;
    for (int y = 0; y < pam.height; ++y) {
        const uint8_t* in = pam.samples.data() + static_cast<size_t>(pam.width) * depth * y;
        uint8_t* out = core->pixels + static_cast<size_t>(core->rowBytes) * y;
        for (int x = 0; x < pam.width; ++x, in += depth) {
            if (indexed) {
                out[x] = in[0];
                continue;
            }
            // The number of samples picks the channels: 1 is grey, 2 grey and alpha, 3 colour, 4
            // colour and alpha. Grey is copied to all three colours, and a picture without alpha
            // counts as opaque.
            const uint32_t r = in[0], g = depth >= 3 ? in[1] : in[0], b = depth >= 3 ? in[2] : in[0];
            const uint32_t a = depth == 4 ? in[3] : depth == 2 ? in[1] : 255;
            transparent = transparent || a < 255;
            // Premultiplied with alpha + 1, as the shape reader does; opaque pixels stay as they are.
            const auto pm = [a](uint32_t c) { return static_cast<uint8_t>(a == 255 ? c : c * (a + 1) >> 8); };
            // Alpha is first in memory. A colour of 200 with alpha 127 is stored as 200 * 128 >> 8
            // = 100, and alpha 0 brings every colour to 0.
            out[4 * x] = static_cast<uint8_t>(a), out[4 * x + 1] = pm(r), out[4 * x + 2] = pm(g), out[4 * x + 3] = pm(b);
        }
    }
    if (!indexed) core->transparent = transparent;
    core->UnlockBits();
    return true;
}

}  // namespace

// Parses, loads, makes the buffer, paints and reads back, in that order. result is written only
// after painting, so a failed call leaves it as it was.
VYStatus VistrelFlashRasterPaths(const char* text, size_t length, const VistrelFlashRasterOptions& o,
                                 VistrelFlashRasterResult* result, std::string* why) {
    PathsScene scene;
    if (!ParsePathsText(text, length, &scene, why)) return kErrParam;
    // Sub-pixels per pixel each way; a value other than 2 or 4 means plain pixels.
    const int factor = o.factor == 2 || o.factor == 4 ? o.factor : 1;
    const int w = scene.width, h = scene.height;
    // Every bitmap read before anything is drawn; freed on every way out.
    struct Bitmaps {
        // One slot for each fill, null for those without a bitmap, so that the fill's index finds
        // its bitmap. The colours made later hold plain pointers to these, so the list must live
        // until painting is done.
        std::vector<std::unique_ptr<SBitmapCore>> list;
        ~Bitmaps() {
            for (auto& b : list) {
                if (b) b->PIFree();
            }
        }
    } bitmaps;
    bitmaps.list.resize(scene.fills.size());
    for (size_t i = 0; i < scene.fills.size(); ++i) {
        const PathsFill& f = scene.fills[i];
        if (!f.bitmap) continue;
        if (!o.readFile) {
            if (why) *why = f.bitmapFile + ": bitmap files are not read here";
            return kErrParam;
        }
        auto core = std::make_unique<SBitmapCore>();
        core->PIInit();
        if (!LoadBitmap(f, o, core.get(), why)) return kErrParam;
        bitmaps.list[i] = std::move(core);
    }

    CBitBuffer bits;
    std::vector<uint8_t> own;  // 5-6-5 has no host world: the buffer's fields over our memory
    if (o.rgb565) {
        // Starts as white, two bytes a pixel with no padding between rows. This buffer is neither
        // created nor locked by bits, which is why the end of the function treats it apart.
        own.assign(static_cast<size_t>(w) * h * 2, 0xFF);
        bits.bits = own.data();
        bits.pixelFormat = kVYPixelFormat565;
        bits.depth = 16;
        bits.rowBytes = w * 2;
        bits.width = w;
        bits.height = h;
    } else if (o.indexedDepth == 1 || o.indexedDepth == 2 || o.indexedDepth == 4 || o.indexedDepth == 8) {
        SColorInfo* greys = nullptr;
        if (o.palette == 2) {
            SColorTable t{};
            std::string what;
            if (!ReadPaletteFile(o.paletteFile.data(), o.paletteFile.size(), &t, &what)) {
                if (why) *why = "the palette: " + what;
                return kErrParam;
            }
            if (t.n > 1 << o.indexedDepth) {
                if (why)
                    *why = "the palette holds " + std::to_string(t.n) + " colours, more than a " +
                           std::to_string(o.indexedDepth) + "-bit world takes";
                return kErrParam;
            }
            greys = CreateColorInfo(&t);
        } else if (o.palette == 1) {
            SColorTable t{};
            t.n = 1 << o.indexedDepth;
            for (int i = 0; i < t.n; ++i) {
                // Spreads the greys evenly from black to white: 2 bits give 0, 85, 170 and 255,
                // and 1 bit gives 0 and 255. The divisor cannot be zero, as the depth is at least
                // 1.
                const uint32_t v = static_cast<uint32_t>(i * 255 / (t.n - 1));
                t.colors[i] = MakeColorEntry(v, v, v);
            }
            greys = CreateColorInfo(&t);
        }
        // The colour table is required too, because the read-back at the end looks each index up
        // in it.
        const bool made = bits.CreateBits(o.indexedDepth, greys, w, h) && bits.colorInfo && bits.LockBits();
        ReleaseColorInfo(greys);  // the world's buffer holds its own
        if (!made) {
            if (why) *why = "no indexed world of that size and depth";
            return kErrMemFull;
        }
    } else {
        if (!bits.CreateBits(o.depth == 24 ? 24 : o.depth == 16 ? 16 : 32, nullptr, w, h) || !bits.LockBits()) {
            if (why) *why = "no world of that size and depth";
            return kErrMemFull;
        }
    }
    // Mode 2 forces no background, mode 0 follows the scene, and mode 1 takes the caller's colour.
    const bool none = o.backgroundMode == 2 || (o.backgroundMode == 0 && !scene.hasBackground);
    if (none) {
        // Clears only the bytes that hold pixels, rounded up to whole ones: 10 pixels of 1 bit
        // take (10 + 7) / 8 = 2 bytes. Rows are stepped by rowBytes, which may be larger.
        for (int y = 0; y < h; ++y) std::memset(bits.bits + static_cast<size_t>(bits.rowBytes) * y, 0,
                                                (static_cast<size_t>(w) * static_cast<size_t>(bits.depth) + 7) / 8);
    }

    // This counter lives outside the function and keeps its value between calls. It is zeroed here
    // so that the number copied into the result starts from this drawing.
    allocFailed.store(0);
    CRaster raster;
    raster.ditherMode = o.dither >= 0 && o.dither <= 2 ? o.dither : 1;
    // The rectangle's fields run xmin, xmax, ymin, ymax, not corner by corner; the caller's clip
    // is put in that order as well.
    SRECT clip{0, w, 0, h};
    if (o.hasClip) clip = SRECT{o.clipX, o.clipX + o.clipWidth, o.clipY, o.clipY + o.clipHeight};
    raster.Attach(&bits, &clip, factor);
    if (o.alpha && !o.rgb565 && o.depth == 32) raster.UseAlphaChannel();
    raster.getBackground = 1;
    raster.smoothBitmaps = 1;
    raster.BeginPaint();
    if (!none) {
        const SRGB bg = o.backgroundMode == 1
                            ? MakeSRGB(o.background >> 16 & 255, o.background >> 8 & 255, o.background & 255, 255)
                            : scene.background;
        raster.FillBackground(bg);
    }
    // Owns the edges of every fill. They are handed to the raster as linked lists, so the pool
    // must outlive PaintBits.
    ChunkAllocBase edgePool;
    edgePool.Init(sizeof(REdge), 256, 0, 0x45444745);
    // Sized once before the loop, because edges and raster are given the addresses of its
    // elements; growing it later would move them.
    std::vector<RColor> colors(scene.fills.size());
    long edges = 0;
    for (size_t i = 0; i < scene.fills.size(); ++i) {
        const PathsFill& f = scene.fills[i];
        RColor& c = colors[i];
        std::memset(static_cast<void*>(&c), 0, sizeof(RColor));
        c.SetUp(&raster);
        // Set for every fill, also as the fallback: a gradient or bitmap whose matrix has no
        // inverse is painted in this colour.
        SetSolidColor(&c, f.transform.Apply(f.color));
        if (f.gradient) {
            // The colour's matrix maps device pixels (x 256) to gradient units (x 256). A singular
            // one keeps the placeholder colour.
            MATRIX inv;
            if (InverseFillMatrix(f.matrix, f.gradientMatrix, 256, &inv)) {
                c.colorType = kVYColorGradient;
                c.grad.fillType = f.gradient;
                c.grad.ramp = f.ramp;
                // A gradient's colours are transformed here, once, before the cache is built. A
                // bitmap instead carries its transform along in colorTransform.
                f.transform.Apply(&c.grad.ramp);
                c.grad.invMatrix = inv;
                c.grad.rampCache = nullptr;
            }
        } else if (f.bitmap) {
            // Device pixels to bitmap 16.16 positions.
            MATRIX inv;
            // As with gradients, the colour type changes only when the inverse exists. The finer
            // scale of 65536 gives bitmap positions a 16-bit fraction.
            if (InverseFillMatrix(f.matrix, f.bitmapMatrix, 65536, &inv)) {
                c.colorType = kVYColorBitmap;
                c.transparent = 0;
                std::memset(static_cast<void*>(&c.bm), 0, sizeof c.bm);
                c.bm.fillType = static_cast<uint16_t>((f.bitmapClipped ? kVYBitmapClipped : 0) |
                                                      (f.bitmapSmooth ? 0 : kVYBitmapNoSmoothing));
                c.bm.bitmap = bitmaps.list[i].get();
                c.bm.invMatrix = inv;
                c.bm.colorTransform = f.transform;
            }
        }
        c.order = 0;
        // Must follow the choice of type, ramp and matrix above, since the cache is built from the
        // colour as it stands now.
        c.BuildCache();
        REdge* list = nullptr;
        REdgeAdder adder;
        adder.edgeAlloc = &edgePool;
        // The adder puts its edges on list through this pointer, so the pool, the list, the colour
        // and the rule must all be set before the first curve is added.
        adder.edges = &list;
        adder.color1 = &c;
        adder.fillRule = f.fillRule;
        for (const CURVE& s : f.segments) {
            CURVE d;
            // Moving the two ends and the control point is enough, because an affine matrix turns
            // a quadratic curve into the curve of the moved points.
            d.anchor1 = Device(f.matrix, s.anchor1, factor);
            d.control = Device(f.matrix, s.control, factor);
            d.anchor2 = Device(f.matrix, s.anchor2, factor);
            d.isLine = s.isLine;
            adder.AddCurve(&d);
        }
        edges += adder.edgesMade;
        raster.AddEdges(list, &c, nullptr);
    }
    raster.PaintBits();
    // The caches are needed while painting, so they are freed only after PaintBits has returned.
    for (RColor& c : colors) c.FreeCache();

    result->width = w;
    result->height = h;
    result->edges = edges;
    result->peakActiveEdges = raster.stats.peakActiveEdges;
    result->peakRuns = raster.stats.peakRuns;
    result->subRows = raster.stats.subRows;
    result->allocFailed = allocFailed.load();
    result->argb.assign(static_cast<size_t>(w) * h * 4, 0);
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = bits.bits + static_cast<size_t>(bits.rowBytes) * y;
        uint8_t* out = result->argb.data() + static_cast<size_t>(w) * 4 * y;
        for (int x = 0; x < w; ++x, out += 4) {
            // Formats without alpha come out opaque. Indices go through the palette, and 32-bit
            // pixels are copied with the alpha the buffer holds.
            switch (bits.pixelFormat) {
                case kVYPixelFormat24:
                    out[0] = 255, out[1] = row[3 * x], out[2] = row[3 * x + 1], out[3] = row[3 * x + 2];
                    break;
                case kVYPixelFormat555: {
                    // The high byte comes first, with red at the top: bytes 7C 00 are red 31 with
                    // green and blue 0, which the table then widens to 8 bits.
                    const uint32_t v = uint32_t{row[2 * x]} << 8 | row[2 * x + 1];
                    out[0] = 255, out[1] = pix16Expand[v >> 10 & 31], out[2] = pix16Expand[v >> 5 & 31],
                    out[3] = pix16Expand[v & 31];
                    break;
                }
                case kVYPixelFormat565: {
                    // Green has 6 bits here and needs its own widening, and red starts one bit
                    // higher than in 5-5-5: bytes F8 00 are full red.
                    const uint32_t v = uint32_t{row[2 * x]} << 8 | row[2 * x + 1];
                    out[0] = 255, out[1] = pix16Expand[v >> 11 & 31], out[2] = static_cast<uint8_t>(Expand6(v >> 5 & 63)),
                    out[3] = pix16Expand[v & 31];
                    break;
                }
                case kVYPixelFormat1:
                case kVYPixelFormat2:
                case kVYPixelFormat4:
                case kVYPixelFormat8: {
                    // Through the world's palette.
                    const int d = bits.depth;
                    // Pixels are packed from the high bits down. At 4 bits, pixel 3 starts at bit
                    // 12, so it is in byte 1 with a shift of 8 - 4 - 4 = 0, the low half. At 8
                    // bits the shift is always 0.
                    const uint32_t index = static_cast<uint32_t>(row[x * d / 8] >> (8 - d - x * d % 8)) & ((1u << d) - 1);
                    const uint32_t e = bits.colorInfo->colorTable.colors[index];
                    out[0] = 255, out[1] = static_cast<uint8_t>(ColorEntryRed(e)), out[2] = static_cast<uint8_t>(ColorEntryGreen(e)),
                    out[3] = static_cast<uint8_t>(ColorEntryBlue(e));
                    break;
                }
                default: std::memcpy(out, row + 4 * x, 4); break;
            }
        }
    }
    // Only a created world was locked. For 5-6-5 the pointer is cleared because own, declared
    // after bits, is destroyed before it, and bits would otherwise end its life pointing at freed
    // memory.
    if (!o.rgb565) bits.UnlockBits();
    else bits.bits = nullptr;
    return kErrNone;
}

// ---- Scenes on the display list ----

namespace {

constexpr int kSceneMaxStage = 4096;
constexpr int kSceneMaxFrames = 10000;
constexpr int kSceneMaxCharacters = 1000;
// Small enough that each accepted number fits a 32-bit integer, so the later casts of ids, depths
// and moves lose nothing.
constexpr long kSceneMaxCoord = 1L << 30;

// The entry's data points into text, so neither may move or change once the entry is filled.
// Keeping these in a std::map ensures that, as its elements stay in place when others are added.
struct SceneCharacter {
    int line = 0;  // where its block starts
    std::string text;
    std::unique_ptr<SCharacter> entry;
};

}  // namespace

// Reads the whole script before drawing anything, so a malformed record yields no frames. Errors
// found during the replay can leave earlier pictures in frames, with width and height not yet
// written; the outputs are complete only with kErrNone.
VYStatus VistrelFlashScene(const char* text, size_t length, int factor, int* width, int* height,
                           std::vector<VistrelFlashSceneFrame>* frames, std::string* why) {
    const auto fail = [&](int line, const std::string& what) {
        if (why) *why = "line " + std::to_string(line) + ": " + what;
        return kErrParam;
    };
    frames->clear();
    std::istringstream in(std::string(text, length));
    std::string line;
    int number = 0, w = 0, h = 0;
    bool hasBackground = true;
    SRGB background{0xFFFFFFFFu};
    std::map<int, SceneCharacter> characters;
    // The scene's records, read first; the characters' blocks kept as paths texts.
    struct Step {
        int line;
        std::string op;
        long a, b, c, d;
    };
    std::vector<Step> steps;
    SceneCharacter* open = nullptr;
    while (std::getline(in, line)) {
        ++number;
        if (line.size() > 4096) return fail(number, "a line longer than 4,096 bytes");
        std::string body = line.substr(0, line.find('#'));
        std::istringstream words(body);
        std::string op;
        if (!(words >> op)) continue;
        // Inside a block each line is kept unread, less its remark, until a line starting with
        // end. Mistakes in it show up only when the block is parsed after the loop.
        if (open) {
            if (op == "end") {
                open = nullptr;
            } else {
                open->text += body + "\n";
            }
            continue;
        }
        long v[5] = {0, 0, 0, 0, 0};
        int n = 0;
        std::string word;
        bool clip = false;
        // The word clip is noted but not counted as a number: place 5 1 0 0 clip 8 gives five
        // numbers, with the clip depth in v[4].
        while (words >> word && n < 5) {
            if (word == "clip") {
                clip = true;
                continue;
            }
            char* end = nullptr;
            v[n++] = std::strtol(word.c_str(), &end, 10);
            if (*end || std::labs(v[n - 1]) > kSceneMaxCoord) return fail(number, "a number out of range: " + word);
        }
        if (op == "stage") {
            if (n != 2 || v[0] < 1 || v[1] < 1 || v[0] > kSceneMaxStage || v[1] > kSceneMaxStage) {
                return fail(number, "stage takes a width and a height of 1..4096");
            }
            w = static_cast<int>(v[0]), h = static_cast<int>(v[1]);
        } else if (op == "background") {
            std::istringstream again(body);
            std::string name, colour;
            again >> name >> colour;
            if (colour == "none") {
                hasBackground = false;
            } else {
                char* end = nullptr;
                const unsigned long c = std::strtoul(colour.c_str(), &end, 16);
                if (colour.size() != 6 || *end) return fail(number, "background takes RRGGBB or none");
                background = MakeSRGB(c >> 16 & 255, c >> 8 & 255, c & 255, 255);
            }
        } else if (op == "character") {
            if (n != 1 || v[0] < 1 || v[0] > 65535) return fail(number, "character takes an id of 1..65535");
            if (characters.count(static_cast<int>(v[0]))) return fail(number, "a second character of that id");
            if (characters.size() >= kSceneMaxCharacters) return fail(number, "more than 1,000 characters");
            open = &characters[static_cast<int>(v[0])];
            open->line = number;
            // The block is parsed later as a scene by itself, so it gets a stage record of its
            // own. That size is not used here; the bounds come from the points.
            open->text = "stage 1 1\n";
        } else if (op == "place") {
            if (n != 4 && !(clip && n == 5)) return fail(number, "place takes DEPTH ID TX TY [clip N]");
            steps.push_back({number, op, v[0], v[1], v[2], v[3]});
            // Pushed directly behind its place, as the replay looks for it only in the very next
            // step.
            if (clip) steps.push_back({number, "clip", v[4], 0, 0, 0});
        } else if (op == "move") {
            if (n != 3) return fail(number, "move takes DEPTH TX TY");
            steps.push_back({number, op, v[0], 0, v[1], v[2]});
        } else if (op == "remove") {
            if (n != 1) return fail(number, "remove takes DEPTH");
            steps.push_back({number, op, v[0], 0, 0, 0});
        } else if (op == "show") {
            steps.push_back({number, op, 0, 0, 0, 0});
        } else {
            return fail(number, "unknown record " + op);
        }
        if ((op == "place" || op == "move" || op == "remove") && (v[0] < 1 || v[0] > kVYTimelineDepthMax)) {
            return fail(number, "a depth of 1..16383");
        }
    }
    if (open) return fail(number, "a character without its end");
    if (!w) return fail(1, "no stage");
    // Each character read as paths text, its bounds from its points.
    HeadlessPlayer player;
    ScriptPlayer* movie = player.Level0();
    for (auto& [id, c] : characters) {
        PathsScene s;
        std::string reason;
        if (!ParsePathsText(c.text.data(), c.text.size(), &s, &reason)) {
            return fail(c.line, "character " + std::to_string(id) + " (its block's " + reason + ")");
        }
        c.entry = std::make_unique<SCharacter>();
        c.entry->player = movie;
        c.entry->tag = static_cast<uint16_t>(id);
        c.entry->type = kVYCharKindShape;
        // No copy is made. characters is declared before the player and the display list, so the
        // text outlives both.
        c.entry->data = reinterpret_cast<uint8_t*>(c.text.data());
        c.entry->dataEnd = c.entry->data + c.text.size();
        SRECT b;
        RectSetEmpty(&b);
        for (const PathsFill& f : s.fills) {
            for (const CURVE& g : f.segments) {
                // Control points count too. A quadratic curve stays inside the triangle of its
                // three points, so the bounds surely cover the shape, though they can be larger
                // than it. A character without points keeps an empty rectangle.
                for (const SPOINT* p : {&g.anchor1, &g.control, &g.anchor2}) {
                    SPOINT q;
                    MatrixTransformPoint(&f.matrix, p, &q);
                    RectUnionPoint(&q, &b);
                }
            }
        }
        c.entry->bounds = b;
    }
    InstallPathsCharacters();
    DisplayList display(&player);
    CBitBuffer bits;
    if (!bits.CreateBits(32, nullptr, w, h)) {
        if (why) *why = "no world of that size";
        return kErrMemFull;
    }
    // The stage under the background (or transparent black).
    if (bits.LockBits()) {
        for (int y = 0; y < h; ++y) std::memset(bits.bits + static_cast<size_t>(bits.rowBytes) * y, 0, static_cast<size_t>(w) * 4);
        bits.UnlockBits();
    }
    display.SetTheBits(&bits);
    // The stage in twips and the same stage in pixels: a width of 100 is 2000 in frame and 100 in
    // view.
    const SRECT frame{0, w * 20, 0, h * 20}, view{0, w, 0, h};
    // The factor is passed as an exponent of two: 4 becomes 2, 2 becomes 1, and other values 0.
    display.SetCamera(frame, view, factor == 4 ? 2 : factor == 2 ? 1 : 0, 2, 0);
    display.backgroundColor = hasBackground ? background : SRGB{0};
    // Everything the script places hangs from this one holder, so the script's depths are counted
    // within it and not among the root's children.
    FlashPlaceInfo holderInfo;
    holderInfo.depth = 1;
    SObject* stage = display.PlaceObject(&player.displayRoot, holderInfo);
    if (!stage) return kErrMemFull;
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        if (s.op == "place") {
            auto it = characters.find(static_cast<int>(s.b));
            // Looked up only now, so a character's block may stand after the place that uses it.
            if (it == characters.end()) return fail(s.line, "no character " + std::to_string(s.b));
            FlashPlaceInfo info;
            info.depth = static_cast<int32_t>(s.a);
            info.flags = kVYPlaceCharacter | kVYPlaceMatrix;
            info.character = it->second.entry->tag;
            info.characterEntry = it->second.entry.get();
            info.characterType = kVYCharKindShape;
            // 0x10000 is 1.0 in 16.16, so the object is only moved, by the script's twips.
            info.matrix = MATRIX{0x10000, 0, 0, 0x10000, static_cast<int32_t>(s.c), static_cast<int32_t>(s.d)};
            // Looks ahead for the clip that belongs to this place. The clip step itself then
            // matches no branch and is passed over. Its depth was not range-checked while reading,
            // so it is clamped: 20000 becomes 16383.
            if (i + 1 < steps.size() && steps[i + 1].op == "clip") {
                info.flags |= kVYPlaceClipDepth;
                info.clipDepth = static_cast<int32_t>(std::clamp<long>(steps[i + 1].a, 0, kVYTimelineDepthMax));
            }
            display.PlaceObject(stage, info);
        } else if (s.op == "move") {
            FlashPlaceInfo info;
            info.depth = static_cast<int32_t>(s.a);
            info.flags = kVYPlaceMove | kVYPlaceMatrix;
            info.matrix = MATRIX{0x10000, 0, 0, 0x10000, static_cast<int32_t>(s.c), static_cast<int32_t>(s.d)};
            display.MoveObject(stage, info);
        } else if (s.op == "remove") {
            display.RemoveObject(stage, static_cast<int>(s.a));
        } else if (s.op == "show") {
            if (static_cast<int>(frames->size()) >= kSceneMaxFrames) return fail(s.line, "more than 10,000 frames");
            // Every frame's picture is kept: at most 256 MB of them.
            if ((static_cast<int64_t>(frames->size()) + 1) * w * h * 4 > (int64_t{1} << 28)) {
                return fail(s.line, "the frames' pictures would pass 256 MB");
            }
            VistrelFlashSceneFrame out;
            display.CalcUpdate();
            display.DecomposeDirtyList();
            for (int k = 0; k < display.dirtyCount; ++k) {
                SRECT r = display.dirtyRects[k];
                if (RectIsEmpty(&r)) continue;
                const int f = display.raster.factor;
                // The raster's rectangles are in sub-pixels. Starts are rounded down and ends up
                // so that partly touched pixels are included: at factor 4, 5 to 9 becomes 1 to 3.
                // Each rectangle adds four numbers: left, top, right, bottom.
                out.rectangles.insert(out.rectangles.end(), {r.xmin / f, r.ymin / f, (r.xmax + f - 1) / f, (r.ymax + f - 1) / f});
            }
            display.Update();
            out.argb.resize(static_cast<size_t>(w) * h * 4);
            // Should the lock fail, the frame is still added, with the zero bytes that resize gave
            // it.
            if (bits.LockBits()) {
                for (int y = 0; y < h; ++y) std::memcpy(out.argb.data() + static_cast<size_t>(w) * 4 * y,
                                                        bits.bits + static_cast<size_t>(bits.rowBytes) * y, static_cast<size_t>(w) * 4);
                bits.UnlockBits();
            }
            frames->push_back(std::move(out));
        }
    }
    *width = w;
    *height = h;
    return kErrNone;
}
