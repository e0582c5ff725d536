// The SVG subset drawn by the vector path renderer.
#include "bundle/path_draw.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <new>

#include "effects/components/smpte/wipes/wipe_generator.h"
#include "effects/path/render/draw.h"
#include "effects/path/stream/vector_stream.h"
#include "effects/path/svg/svg_subset.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/graphics/color_lookup.h"
#include "host/graphics/graphics.h"
#include "host/graphics/pixel_formats.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_types.h"
#include "host/interfaces/pathcodec_glue.h"
#include "host/memory/memory.h"

namespace {

// One block of both blocks' contours (either may be empty).
std::vector<uint8_t> Merge(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    // An empty vector stands for a block with no contours, so the other block is returned as it
    // is. This also keeps the count reads below off a vector that has no bytes.
    if (a.empty()) return b;
    if (b.empty()) return a;
    std::vector<uint8_t> out(a);
    // The leading big-endian word is the contour count. Blocks of 2 and 3 contours give one of 5,
    // and b's own count word is left out of the appended bytes.
    StoreBE32(out.data(), LoadBE32(a.data()) + LoadBE32(b.data()));
    out.insert(out.end(), b.begin() + 4, b.end());
    return out;
}

// Converts to 16.16, rounding to nearest, so 1.5 becomes 98304. The clamp comes before the scaling
// and keeps the result inside 32 bits: 40000 becomes 32767.0 instead of wrapping to a negative
// number. fmin returns its other argument for a NaN, so a NaN becomes 32767.0 as well.
Fixed ToFixed(double v) {
    return static_cast<Fixed>(std::lround(std::fmax(-32767.0, std::fmin(32767.0, v)) * 65536.0));
}

// The target that Draw paints into. It owns its pixels but only borrows the colour table and
// inverse table, which the caller must keep alive and in place while drawing goes on.
struct World {
    int width, height, depth;
    int32_t rowBytes;
    std::vector<uint8_t> pixels;
    Rect bounds;
    // 8 bits: the host's standard colour table and its inverse table (lookup bytes 12 bytes in).
    const ColorTable* colorTable = nullptr;
    // Must be set before PixelValue is called at 8 bits, which reads through it.
    const uint8_t* inverse = nullptr;
};

// Turns 0xRRGGBB into the world's own pixel value, repeated to fill 32 bits at every depth, so
// that the same word suits any pixel position in a row.
uint32_t PixelValue(const World& w, uint32_t rgb) {
    const int depth = w.depth;
    const uint32_t r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    switch (depth) {
        case 8: {
            // The inverse table is indexed by the top 5 bits of each component. The multiplication
            // below copies the one-byte index into all four bytes: index 0x23 gives 0x23232323.
            const uint32_t p = InverseColorLookup(w.inverse + 12, r >> 3, g >> 3, b >> 3, 0);
            return p * 0x01010101u;
        }
        case 32:
            return 0xFF000000u | rgb;
        case 16: {
            // Packs 5 bits per component under a set top bit. 0xFF8000 has components 31, 16 and
            // 0, which gives 0xFE00, and the doubled value is 0xFE00FE00.
            const uint32_t v = 0x8000u | ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
            return (v << 16) | v;
        }
        default:
            // 1 bit: black (1) for dark colours.
            return (r * 299 + g * 587 + b * 114) < 128000 ? 0xFFFFFFFFu : 0;
    }
}

// Draws one path block with one fill or frame type. The shape's matrix goes to the renderer along
// with untransformed points and pen width, unlike the stream route, which maps the points itself
// beforehand.
void Draw(World* w, const std::vector<uint8_t>& path, int32_t fillType, uint32_t color, const SvgPathShape& s,
          bool antiAlias) {
    if (path.empty()) return;
    // The work buffer is sized from this very path and fill type, so both must be the ones put
    // into the draw record below. A capacity or size of 0 means that nothing is drawn, and the
    // caller is not told.
    const uint32_t capacity = PathDrawCapacity(path.data(), path.size(), fillType);
    if (capacity == 0) return;
    const size_t bytes = PathWorkBufferBytes(capacity);
    if (bytes == 0) return;
    std::vector<uint8_t> work(bytes);
    InitPathWorkBuffer(work.data(), capacity);
    MatrixRecord m{};
    // The six SVG numbers a, b, c, d, e, f fill the first two columns row by row, with the
    // translation in the last row. The third column keeps the zeros from the initialisation,
    // except for its corner.
    m.matrix[0][0] = ToFixed(s.matrix[0]);
    m.matrix[0][1] = ToFixed(s.matrix[1]);
    m.matrix[1][0] = ToFixed(s.matrix[2]);
    m.matrix[1][1] = ToFixed(s.matrix[3]);
    m.matrix[2][0] = ToFixed(s.matrix[4]);
    m.matrix[2][1] = ToFixed(s.matrix[5]);
    // The third column of a matrix record is 2.30 rather than 16.16, so this is 1.0.
    m.matrix[2][2] = 0x40000000;
    PathDrawRecord r{};
    // The record holds bare pointers to the work buffer, path, matrix and world, all of which must
    // outlive the DrawPath call.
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

// The world's pixels as 32-bit A, R, G, B.
void ToArgb(const uint8_t* pixels, int32_t rowBytes, int depth, const ColorTable* colorTable, int width, int height,
            uint8_t* argb) {
    // Rows are found through rowBytes, since padding may follow the last pixel, while the output
    // is packed at exactly width * 4 bytes a row.
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = pixels + static_cast<size_t>(y) * rowBytes;
        for (int x = 0; x < width; ++x) {
            uint8_t* out = argb + (static_cast<size_t>(y) * width + x) * 4;
            uint32_t r, g, b;
            if (depth == 32) {
                const uint32_t v = LoadBE32(row + 4 * x);
                r = (v >> 16) & 0xFF, g = (v >> 8) & 0xFF, b = v & 0xFF;
            } else if (depth == 8) {
                // ctSize is the index of the last entry, not the number of entries, so a pixel
                // value beyond the table takes the last colour. Only this depth reads colorTable,
                // which may be null at the others.
                const RGBColor c = colorTable->ctTable[std::min<int>(row[x], colorTable->ctSize)].rgb;
                r = c.red >> 8, g = c.green >> 8, b = c.blue >> 8;
            } else if (depth == 16) {
                const uint32_t v = (static_cast<uint32_t>(row[2 * x]) << 8) | row[2 * x + 1];
                // Repeats the top bits in the low ones so that the range stays full: 31 becomes
                // 255 and 16 becomes 132, where a plain shift would leave white at 248.
                auto five = [](uint32_t c) { return (c << 3) | (c >> 2); };
                r = five((v >> 10) & 31), g = five((v >> 5) & 31), b = five(v & 31);
            } else {
                // The leftmost pixel is the high bit of its byte, and a set bit is black. Pixel 10
                // is bit 5 of byte 1.
                const bool black = (row[x / 8] >> (7 - x % 8)) & 1;
                r = g = b = black ? 0 : 255;
            }
            out[0] = 0xFF, out[1] = static_cast<uint8_t>(r), out[2] = static_cast<uint8_t>(g),
            out[3] = static_cast<uint8_t>(b);
        }
    }
}

}  // namespace

VYStatus VistrelDrawSvgPaths(const char* text, size_t length, int width, int height, int depth,
                             bool antiAlias, VistrelPathPicture* picture, std::string* why) {
    // The limit keeps both sides within the 16-bit fields of a Rect and keeps the row size
    // arithmetic well inside an int.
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
    // Rows are rounded up to whole 32-bit words: 33 pixels at 1 bit take 8 bytes, and 10 pixels at
    // 16 bits take 20. The white fill below relies on this.
    World w{width, height, depth, ((width * depth + 31) / 32) * 4, {}, {}};
    try {
        w.pixels.assign(static_cast<size_t>(w.rowBytes) * height, 0);
        picture->argb.assign(static_cast<size_t>(width) * height * 4, 0);
    } catch (const std::bad_alloc&) {
        return kErrMemFull;
    }
    // A Rect is ordered top, left, bottom, right, so the height comes before the width.
    w.bounds = Rect{0, 0, static_cast<int16_t>(height), static_cast<int16_t>(width)};
    CTabHandle table = nullptr;
    RemapTableHandle remap = nullptr;
    // Frees the tables on every return from here on. It holds the addresses of the two handles
    // because they are still null now and are filled in only at 8 bits.
    struct Release {
        CTabHandle* t;
        RemapTableHandle* r;
        ~Release() {
            // The lock taken below is undone before the table is disposed of.
            if (*r != nullptr) LockRemapTable(*r, false);
            DisposeRemapTable(*r);
            if (*t != nullptr) DisposeCTable(*t);
        }
    } release{&table, &remap};
    if (depth == 8) {
        table = GetCTable(8);
        if (table == nullptr) return kErrMemFull;
        if (VYStatus err = UpdateRemapTable(nullptr, table, &remap, 0, nullptr)) return err;
        // w.inverse is a bare pointer into the handle's block, so the handle stays locked until
        // Release runs; a moved block would leave the pointer dangling.
        LockRemapTable(remap, true);
        w.colorTable = *table;
        w.inverse = reinterpret_cast<const uint8_t*>(*remap);
    }
    // White.
    const uint32_t white = depth == 1 ? 0 : depth == 8 ? PixelValue(w, 0xFFFFFF) : 0xFFFFFFFFu;
    // Stores whole words, which reaches the last byte because the size is a multiple of 4. At 1
    // bit white is 0, and at 16 and 32 bits it is all ones.
    for (size_t i = 0; i + 4 <= w.pixels.size(); i += 4)
        StoreBE32(w.pixels.data() + i, white);
    // Document order is painting order: a later shape covers an earlier one, and a shape's stroke
    // covers its own fill.
    for (const SvgPathShape& s : doc.shapes) {
        if (s.hasFill) {
            // Closed and open subpaths are filled as one path so that the fill rule counts them
            // together. Filled one after the other, a contour of one kind could not cut a hole in
            // a contour of the other.
            Draw(&w, Merge(s.closedPath, s.openPath), s.evenOdd ? kVYPathFillEvenOdd : kVYPathFillWinding,
                 s.fill, s, antiAlias);
        }
        if (s.hasStroke && s.strokeWidth > 0) {
            // Stroking needs the two kinds apart, since a closed contour is framed back to its
            // start and an open one is not. Draw skips whichever block is empty.
            Draw(&w, s.closedPath, kVYPathFrameClosed, s.stroke, s, antiAlias);
            Draw(&w, s.openPath, kVYPathFrameOpen, s.stroke, s, antiAlias);
        }
    }
    picture->width = width;
    picture->height = height;
    // Counts every shape in the document, including those with neither fill nor stroke.
    picture->paths = static_cast<int>(doc.shapes.size());
    ToArgb(w.pixels.data(), w.rowBytes, depth, w.colorTable, width, height, picture->argb.data());
    return 0;
}

namespace {

// Appends one atom: a 32-bit size, the type, then the data padded with zeros to a multiple of 4.
void Atom(std::vector<uint8_t>* s, OSType type, const std::vector<uint8_t>& data) {
    const size_t at = s->size();
    s->resize(at + 8 + ((data.size() + 3) & ~size_t{3}), 0);
    // The size counts the header and data but not the padding: 5 data bytes are recorded as 13 and
    // occupy 16. The closing 'zero' atom carries a size of 0 instead of 8.
    StoreBE32(s->data() + at, type == FourCC("zero") ? 0 : static_cast<uint32_t>(8 + data.size()));
    StoreBE32(s->data() + at + 4, type);
    if (!data.empty()) std::memcpy(s->data() + at + 8, data.data(), data.size());
}

std::vector<uint8_t> Be32s(std::initializer_list<uint32_t> values) {
    std::vector<uint8_t> out(4 * values.size());
    size_t i = 0;
    for (uint32_t v : values) StoreBE32(out.data() + 4 * i++, v);
    return out;
}

void ColorAtom(std::vector<uint8_t>* s, uint32_t rgb) {
    std::vector<uint8_t> d(8);
    StoreBE16(d.data(), 0xFFFF);
    // Multiplying by 257 widens 8 bits to 16 over the full range: 0x80 becomes 0x8080 and 0xFF
    // becomes 0xFFFF. The first field, alpha, is fully opaque.
    StoreBE16(d.data() + 2, static_cast<uint16_t>(((rgb >> 16) & 0xFF) * 257));
    StoreBE16(d.data() + 4, static_cast<uint16_t>(((rgb >> 8) & 0xFF) * 257));
    StoreBE16(d.data() + 6, static_cast<uint16_t>((rgb & 0xFF) * 257));
    Atom(s, FourCC("argb"), d);
}

// The path block with every point mapped by the element's matrix.
std::vector<uint8_t> Transformed(const std::vector<uint8_t>& path, const double m[6]) {
    std::vector<uint8_t> out = path;
    if (out.size() < 4) return out;
    const uint32_t contours = LoadBE32(out.data());
    size_t at = 4;
    // Stops at the first contour that does not fit the block. Contours before it are mapped, and
    // the bytes from there on stay as they were copied.
    for (uint32_t c = 0; c < contours && at + 4 <= out.size(); ++c) {
        const uint64_t n = LoadBE32(out.data() + at);
        // A contour is its point count, one bit per point rounded up to whole 32-bit words, then 8
        // bytes per point. With 33 points the bits take 8 bytes, so the points start 12 bytes
        // after the contour does. The 64-bit arithmetic keeps a huge count from wrapping past the
        // check below.
        const uint64_t points = at + 4 + 4 * ((n + 31) / 32);
        if (points + 8 * n > out.size()) break;
        for (uint64_t i = 0; i < n; ++i) {
            uint8_t* p = out.data() + points + 8 * i;
            const double x = LoadBES32(p) / 65536.0, y = LoadBES32(p + 4) / 65536.0;
            // Both coordinates are read before either is stored, because y also depends on the old
            // x. ToFixed holds results that leave the 16.16 range at its limit.
            StoreBE32(p, static_cast<uint32_t>(ToFixed(m[0] * x + m[2] * y + m[4])));
            StoreBE32(p + 4, static_cast<uint32_t>(ToFixed(m[1] * x + m[3] * y + m[5])));
        }
        at = points + 8 * n;
    }
    return out;
}

}  // namespace

// Writes the stream in the order Draw would paint: fill, closed stroke, open stroke for each
// shape. The output arguments are touched only once the document has been read successfully.
VYStatus VistrelSvgToVectorStream(const char* text, size_t length, bool antiAlias, std::vector<UInt8>* stream,
                                  int* paths, std::string* why) {
    SvgSubsetDocument doc;
    if (!ReadSvgSubset(text, length, &doc, why)) return kErrParam;
    std::vector<uint8_t> s;
    if (!antiAlias) Atom(&s, FourCC("anti"), Be32s({0}));
    for (const SvgPathShape& shape : doc.shapes) {
        const std::vector<uint8_t> closed = Transformed(shape.closedPath, shape.matrix);
        const std::vector<uint8_t> open = Transformed(shape.openPath, shape.matrix);
        if (shape.hasFill) {
            // The blocks are already transformed here, so the stream carries no matrix and the pen
            // must be scaled separately below.
            const std::vector<uint8_t> all = Merge(closed, open);
            if (!all.empty()) {
                Atom(&s, FourCC("fill"), Be32s({static_cast<uint32_t>(shape.evenOdd ? kVYPathFillEvenOdd
                                                                                    : kVYPathFillWinding)}));
                ColorAtom(&s, shape.fill);
                Atom(&s, FourCC("path"), all);
            }
        }
        if (shape.hasStroke && shape.strokeWidth > 0) {
            // The determinant is the factor by which the matrix changes areas, so its square root
            // is a mean scale for lengths. Scaling by 2 across and 8 down gives 4, and a stroke
            // width of 3 becomes 12. The pen stays equally wide in all directions, so under uneven
            // scaling the stroke differs from one whose pen is itself transformed.
            const double scale = std::sqrt(std::fabs(shape.matrix[0] * shape.matrix[3] - shape.matrix[1] * shape.matrix[2]));
            ColorAtom(&s, shape.stroke);
            // The pen width, miter limit and join are written once, ahead of both path atoms that
            // use them. Only the fill type changes between the two.
            Atom(&s, FourCC("pent"), Be32s({static_cast<uint32_t>(ToFixed(shape.strokeWidth * scale))}));
            Atom(&s, FourCC("mitr"), Be32s({static_cast<uint32_t>(ToFixed(shape.miterLimit))}));
            Atom(&s, FourCC("join"), Be32s({shape.roundJoin ? 1u : 0u}));
            if (!closed.empty()) {
                Atom(&s, FourCC("fill"), Be32s({static_cast<uint32_t>(kVYPathFrameClosed)}));
                Atom(&s, FourCC("path"), closed);
            }
            if (!open.empty()) {
                Atom(&s, FourCC("fill"), Be32s({static_cast<uint32_t>(kVYPathFrameOpen)}));
                Atom(&s, FourCC("path"), open);
            }
        }
    }
    Atom(&s, FourCC("zero"), {});
    *stream = std::move(s);
    if (paths != nullptr) *paths = static_cast<int>(doc.shapes.size());
    return kErrNone;
}

// Builds the description as a handle, copies its bytes out and frees the handle. An empty vector
// means that it could not be made.
std::vector<UInt8> VistrelVectorStreamDescription(int width, int height, size_t streamSize) {
    ImageDescriptionFields f{};
    f.cType = FourCC("path");
    f.vendor = FourCC("brnk");
    // The fields are 16 bits wide, so the caller must keep both sides within 32767.
    f.width = static_cast<int16_t>(width);
    f.height = static_cast<int16_t>(height);
    f.depth = 32;
    // Says that the description carries no colour table of its own.
    f.clutID = -1;
    // 72 dots per inch in 16.16.
    f.hRes = f.vRes = 72 << 16;
    f.frameCount = 1;
    f.dataSize = static_cast<int32_t>(streamSize);
    ImageDescriptionHandle desc = nullptr;
    std::vector<UInt8> out;
    if (NewImageDescription(f, &desc) != kErrNone) return out;
    const auto* p = reinterpret_cast<const UInt8*>(*desc);
    out.assign(p, p + GetHandleSize(reinterpret_cast<Handle>(desc)));
    DisposeHandle(reinterpret_cast<Handle>(desc));
    return out;
}

VYStatus VistrelDrawVectorStream(const UInt8* stream, size_t size, int width, int height, int depth,
                                 VistrelPathPicture* picture, std::string* why) {
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384) {
        *why = "the size must be 1 to 16384 pixels each way";
        return kErrParam;
    }
    if (depth != 1 && depth != 8 && depth != 16 && depth != 32) {
        *why = "the depth must be 1, 8, 16 or 32";
        return kErrParam;
    }
    // The decompression call takes the data size as a signed 32-bit number.
    if (size == 0 || size > static_cast<size_t>(INT32_MAX)) {
        *why = "the stream is empty or too large";
        return kErrParam;
    }
    const OSType format = depth == 32   ? k32ARGBPixelFormat
                          : depth == 16 ? k16BE555PixelFormat
                          : depth == 8  ? k8IndexedPixelFormat
                                        : k1MonochromePixelFormat;
    const Rect bounds{0, 0, static_cast<int16_t>(height), static_cast<int16_t>(width)};
    GWorldPtr world = nullptr;
    if (VYStatus err = VYNewGWorld(&world, format, &bounds, nullptr, nullptr, 0)) {
        *why = "no world could be made";
        return err;
    }
    CGrafPtr oldPort = nullptr;
    GDHandle oldDevice = nullptr;
    // The current port and device are saved before the new world replaces them. From here on there
    // is no early return: a failure is kept in err and the later steps are skipped, so the
    // clean-up at the end runs in every case.
    GetGWorld(&oldPort, &oldDevice);
    SetGWorld(world, nullptr);
    std::vector<UInt8> description = VistrelVectorStreamDescription(width, height, size);
    Handle desc = nullptr;
    VYStatus err = PtrToHand(description.data(), &desc, static_cast<Size>(description.size()));
    // The stream is copied into a block of the memory manager, which is what the decompression
    // call is handed.
    Ptr data = err == kErrNone ? NewPtr(static_cast<Size>(size)) : nullptr;
    if (err == kErrNone && data == nullptr) err = kErrMemFull;
    PixMapHandle pm = GetGWorldPixMap(world);
    if (err == kErrNone) {
        std::memcpy(data, stream, size);
        err = FDecompressImage(data, reinterpret_cast<ImageDescriptionHandle>(desc), pm, nullptr, nullptr,
                               kSrcCopyMode, nullptr, nullptr, nullptr, kCodecNormalQuality, nullptr,
                               static_cast<int32_t>(size), nullptr, nullptr);
        if (err != kErrNone) *why = "the vector path codec could not draw the stream";
    }
    if (err == kErrNone) {
        try {
            picture->argb.assign(static_cast<size_t>(width) * height * 4, 0);
        } catch (const std::bad_alloc&) {
            err = kErrMemFull;
        }
    }
    if (err == kErrNone) {
        picture->width = width;
        picture->height = height;
        picture->paths = 0;
        // Counts 'path' atoms, not SVG elements. An element with a fill and with both closed and
        // open strokes gives three here, but one in VistrelDrawSvgPaths.
        VectorStreamWalk walk(stream, size);
        VectorStreamAtom a{};
        while (walk.Next(&a)) picture->paths += a.type == FourCC("path");
        const PixMap& m = **pm;
        ToArgb(reinterpret_cast<const uint8_t*>(m.baseAddr), VYGetPixMapPtrRowBytes(&m), depth,
               m.pmTable != nullptr ? *m.pmTable : nullptr, width, height, picture->argb.data());
    }
    DisposePtr(data);
    DisposeHandle(desc);
    // The old port comes back before the world is disposed of, so the current port never refers to
    // a world that is gone.
    SetGWorld(oldPort, oldDevice);
    DisposeGWorld(world);
    return err;
}

VYStatus VistrelMeasureVectorStream(const UInt8* stream, size_t size, const std::vector<Fixed>& xs,
                                    const std::vector<Fixed>& ys, VistrelPathMeasurement* out) {
    const uint8_t* pathData = nullptr;
    size_t pathBytes = 0;
    if (VYStatus err = FindVectorStreamAtom(stream, size, FourCC("path"), &pathData, &pathBytes)) return err;
    ComponentInstance ci = nullptr;
    if (VYStatus err = OpenADefaultComponent(kImageDecompressorComponentType, FourCC("path"), &ci)) return err;
    // Asks for at least one byte, so that a null result means lack of memory. An empty path is
    // then shrunk to size 0, because the curve calls below receive no byte count and the block's
    // own size has to be right.
    Ptr path = NewPtr(static_cast<Size>(std::max<size_t>(pathBytes, 1)));
    if (path == nullptr) {
        CloseComponent(ci);
        return kErrMemFull;
    }
    std::memcpy(path, pathData, pathBytes);
    if (pathBytes == 0) SetPtrSize(path, 0);
    *out = VistrelPathMeasurement{};
    wide length{0, 0};
    // Index 0 measures the whole path; single contours are numbered from 1.
    CurveGetLength(ci, path, 0, &length);
    out->length = static_cast<Fixed>(length.lo);
    // Each contour (at most as many as the block could hold).
    const uint32_t contours = pathBytes >= 4 ? LoadBE32(pathData) : 0;
    // A contour takes at least 4 bytes, so a 20-byte block is asked for 5 at most, whatever count
    // it claims.
    for (uint32_t c = 1; c <= contours && c <= pathBytes / 4; ++c) {
        // The high half is preset to -1, and finding it unchanged means that the call gave no
        // length, which ends the list.
        wide one{-1, 0};
        CurveGetLength(ci, path, static_cast<SInt32>(c), &one);
        if (one.hi == -1) break;
        out->contours.push_back(static_cast<Fixed>(one.lo));
    }
    for (int k = 0; k <= 10; ++k) {
        VistrelPathMeasurement::Sample sample;
        // Preset to a value that marks no answer. The sample counts as found when either
        // coordinate has changed.
        sample.point = {static_cast<Fixed>(0x80000000u), static_cast<Fixed>(0x80000000u)};
        // Multiplies in 64 bits before dividing, since a long path times 10 would overflow a
        // Fixed. A length of 5.0 is 327680, and its third tenth is 98304, or 1.5.
        const Fixed at = static_cast<Fixed>(static_cast<int64_t>(out->length) * k / 10);
        CurveLengthToPoint(ci, path, 0, at, &sample.point, &sample.tangent);
        sample.found = sample.point.x != static_cast<Fixed>(0x80000000u) ||
                       sample.point.y != static_cast<Fixed>(0x80000000u);
        out->tenths.push_back(sample);
    }
    for (Fixed x : xs) {
        // One result is pushed for each value asked, in the same order, so xCrossings lines up
        // with xs. The true here and the false below choose the axis.
        Fixed r = 0;
        CurveFindFirstXY(ci, path, x, true, &r);
        out->xCrossings.push_back(r);
    }
    for (Fixed y : ys) {
        Fixed r = 0;
        CurveFindFirstXY(ci, path, y, false, &r);
        out->yCrossings.push_back(r);
    }
    DisposePtr(path);
    CloseComponent(ci);
    return kErrNone;
}

VYStatus VistrelDrawWipe(int code, double progress, int width, int height, bool edge, double penWidth, int depth,
                         VistrelPathPicture* picture, std::string* why) {
    if (picture == nullptr || why == nullptr) return kErrParam;
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384 || (depth != 1 && depth != 32)) {
        *why = "the size or depth is refused";
        return kErrParam;
    }
    // Written as negated ranges so that a NaN, which fails every comparison, is refused too.
    if (!(progress >= 0 && progress <= 1) || !(penWidth >= 0 && penWidth <= 1000)) {
        *why = "the progress or pen width is outside its range";
        return kErrParam;
    }
    ComponentInstance codec = nullptr;
    if (VYStatus err = OpenADefaultComponent(kImageDecompressorComponentType, FourCC("path"), &codec)) {
        *why = "the vector path codec does not open";
        return err;
    }
    const Rect cell{0, 0, static_cast<int16_t>(height), static_cast<int16_t>(width)};
    Ptr work = nullptr;
    // Sized for the largest wipe the cell can have (the matrix wipes' outlines grow with their tiles).
    if (VYStatus err = WipeWorkBufferSetup(codec, &work, WipeMaxPoints(&cell), edge ? 1 : 4)) {
        CloseComponent(codec);
        *why = "no work buffer";
        return err;
    }
    const int32_t rowBytes = depth == 1 ? ((width + 31) / 32) * 4 : width * 4;
    std::vector<uint8_t> pixels(static_cast<size_t>(rowBytes) * height, 0);
    if (depth == 32) {
        for (size_t i = 0; i < pixels.size(); i += 4)
            pixels[i] = 0xFF;  // opaque black
    }
    std::vector<uint8_t> path(WipePathBytesLimit(&cell));
    // The seed starts at the same value on every call, so a wipe that draws on it gives the same
    // picture each time.
    uint32_t seed = 1;
    // Progress goes in as 16.16: 0.25 is 16384. The cell serves both as the wipe's area and as the
    // bounds of the pixels.
    DrawAWipe(&seed, codec, work, code, edge ? 1 : 4, ToFixed(penWidth), 0xFFFFFFFF, 0,
              static_cast<Fixed>(std::lround(progress * 65536.0)), &cell, 0, 0, pixels.data(), &cell, nullptr, rowBytes,
              depth, 32, nullptr, nullptr, path.data(), path.size());
    // The teardown is given the codec instance as well as the buffer, so it comes before the
    // component is closed.
    CurveDrawPathTeardown(codec, work);
    CloseComponent(codec);
    picture->width = width;
    picture->height = height;
    picture->paths = 1;
    picture->argb.assign(static_cast<size_t>(width) * height * 4, 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* out = &picture->argb[(static_cast<size_t>(y) * width + x) * 4];
            if (depth == 1) {
                // A set bit is white here, the reverse of ToArgb's rule for 1 bit, so that
                // function cannot do this conversion.
                const uint8_t v = ((pixels[static_cast<size_t>(y) * rowBytes + x / 8] >> (7 - x % 8)) & 1) ? 0xFF : 0;
                out[0] = 0xFF, out[1] = v, out[2] = v, out[3] = v;
            } else {
                // The 32-bit pixels already lie in memory as A, R, G, B.
                std::memcpy(out, &pixels[static_cast<size_t>(y) * rowBytes + 4 * x], 4);
            }
        }
    }
    return kErrNone;
}

