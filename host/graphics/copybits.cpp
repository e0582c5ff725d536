// Bit copies: CopyBits (rectangle to rectangle) and StdPix (through a matrix), with the transfer modes.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "host/core/status.h"
#include "host/graphics/graphics_internal.h"
#include "host/graphics/pictures.h"
#include "host/memory/memory.h"

using namespace vistrel::gfx;

namespace {

// The port colours a draw can need: fg is filled in but not read by the painter, bg is the colour
// transparent mode leaves out, and op holds the 16-bit weights, ceilings or floors of blend,
// add-pin and sub-pin.
struct PortColors {
    RGBColor fg, bg, op;
};

// Reads the colours from the current port, whatever pixel map is being drawn into, so the caller
// must have its port set before the draw.
PortColors CurrentColors() {
    CGrafPtr port = nullptr;
    GetGWorld(&port, nullptr);
    PortColors c{};
    GetPortForeColor(port, &c.fg);
    GetPortBackColor(port, &c.bg);
    GetPortOpColor(port, &c.op);
    return c;
}

// The alpha modes are matched exactly, so one combined with the dither bit is refused. The others
// are tested with that bit removed, and negative values are refused before the mask could turn one
// into a valid mode.
bool ModeSupported(int16_t mode) {
    if (mode >= kGraphicsModeStraightAlpha) {
        return mode == kGraphicsModeStraightAlpha || mode == kGraphicsModePreWhiteAlpha ||
               mode == kGraphicsModePreBlackAlpha || mode == kGraphicsModeStraightAlphaBlend;
    }
    if (mode < 0) return false;
    int base = mode & ~kDitherCopyMode;
    return base == kSrcCopyMode || base == kSrcOrMode || base == kNotSrcCopyMode ||
           (base >= kBlendMode && base <= kAdMinMode);
}

// w16 must lie in 0..65535. The sum then stays below 2^32, since 255 * 65535 + 32767 fits.
// Example: s 200, d 100 and w16 32768 give 9863067 / 65535 = 150.
int Mix(int s, int d, uint32_t w16) {  // d + (s - d) * w / 65535, rounded
    return static_cast<int>(
        (static_cast<uint32_t>(s) * w16 + static_cast<uint32_t>(d) * (65535 - w16) + 32767) / 65535);
}

uint8_t Sat(int v) {
    return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

// Pixel-level state of one draw: the two surfaces, the mode and the colours it needs.
class Painter {
  public:
    // Settles once per draw what would be costly per pixel: the plain mode, the raw key colour and
    // whether whole runs can be copied. The surfaces are kept by reference and must outlive the
    // painter.
    Painter(const Surface& src, const Surface& dst, int16_t mode, const PortColors& colors)
        : src_(src), dst_(dst), enc_(dst), colors_(colors) {
        if (mode >= kGraphicsModeStraightAlpha) {
            base_ = mode;
        } else {
            base_ = mode & ~kDitherCopyMode;
            dither_ = (mode & kDitherCopyMode) != 0;
        }
        if (base_ == kTransparentMode) {
            // The background colour is put into the source's own pixel format, so that Put can
            // compare raw pixels without decoding each one. It is encoded undithered, because the
            // key must be one fixed value.
            Encoder srcEnc(src);
            transparentRaw_ = srcEnc.Encode(FromRGBColor(colors.bg), 0, 0, false);
            // Leaves out the alpha byte at 32 bits and the top bit at 16 bits, so 0xFF102030 and
            // 0x00102030 both match a background of 0x102030. Indexed pixels are compared whole.
            rawMask_ = src.depth == 32 ? 0x00FFFFFFu : src.depth == 16 ? 0x7FFFu : 0xFFFFFFFFu;
            transparentRaw_ &= rawMask_;
        }
        // Same layout, same colours: raw values carry over unchanged.
        rawCopy_ = base_ == kSrcCopyMode && src.format == dst.format && SameTables(src, dst);
        // 32-bit ARGB into 16 bits, undithered: each component to its nearest of 32 levels.
        narrow_ = !rawCopy_ && base_ == kSrcCopyMode && !dither_ && src.depth == 32 && src.order == kOrderNative &&
                  dst.depth == 16;
    }

    // When true, a run may be moved as bytes, with the same result as calling Put at full weight
    // for each pixel.
    bool RawCopy() const { return rawCopy_; }
    bool Narrowing() const { return narrow_; }

    // The narrowing copy of a run of n pixels, as Put gives them.
    static void NarrowRun(const uint8_t* src, uint8_t* dst, int32_t n) {
        // Each step reads four bytes and writes two. The alpha in src[0] is dropped, as 5-5-5 has
        // no room for it.
        for (int32_t x = 0; x < n; ++x, src += 4, dst += 2) StoreBE16(dst, NearestRgb555(src[1], src[2], src[3]));
    }

    // Draws source pixel (sh, sv) at (h, v); weight (0..255) scales the change, as a matte does.
    void Put(int32_t sh, int32_t sv, int32_t h, int32_t v, int weight = 255) {
        // The order below matters: the raw shortcuts come first, then the mode's colour
        // arithmetic, then the matte weight, and encoding last.
        uint32_t raw = src_.ReadRaw(sh, sv);
        // A partial weight needs real colours to blend, so even identical layouts take the long
        // way below 255.
        if (rawCopy_ && weight == 255) {
            dst_.WriteRaw(h, v, raw);
            return;
        }
        // A background pixel is dropped before anything is written, so the destination keeps its
        // exact bits.
        if (base_ == kTransparentMode && (raw & rawMask_) == transparentRaw_) return;
        // Works on indices and not on colours: 0x05 over 0x0A gives 0x0F. The callers have already
        // refused surfaces that are not indexed at one depth.
        if (base_ == kSrcOrMode) {  // raw bits of maps of one indexed depth
            dst_.WriteRaw(h, v, dst_.ReadRaw(h, v) | raw);
            return;
        }
        ARGB s = src_.RawToARGB(raw);
        // A source copy at full weight never looks at the destination, so the read is saved. At a
        // lower weight the old pixel is needed for the blend below.
        ARGB d = base_ == kSrcCopyMode && weight == 255 ? 0 : dst_.Read(h, v);
        ARGB out = Apply(s, d);
        // The weight moves the pixel from its old colour towards the mode's result, alpha
        // included. Example: old 100, result 200 and weight 51 give (10200 + 20400 + 127) / 255 =
        // 120.
        if (weight < 255) {
            out = MakeARGB(Lerp(AlphaOf(d), AlphaOf(out), weight), Lerp(RedOf(d), RedOf(out), weight),
                           Lerp(GreenOf(d), GreenOf(out), weight), Lerp(BlueOf(d), BlueOf(out), weight));
        }
        dst_.WriteRaw(h, v, enc_.Encode(out, h, v, dither_));
    }

  private:
    static int Lerp(int d, int s, int w) { return (s * w + d * (255 - w) + 127) / 255; }

    // Compares the colours themselves, so two separate tables with equal entries still allow a raw
    // copy. The caller tests for equal formats first, which is why only a is asked whether it is
    // indexed.
    static bool SameTables(const Surface& a, const Surface& b) {
        if (!a.Indexed()) return true;
        if (a.tableCount != b.tableCount) return false;
        for (int i = 0; i < a.tableCount; ++i) {
            const RGBColor &x = a.table->ctTable[i].rgb, &y = b.table->ctTable[i].rgb;
            if (x.red != y.red || x.green != y.green || x.blue != y.blue) return false;
        }
        return true;
    }

    // Combines one source and one destination colour, 8 bits a channel, by the plain mode. It
    // knows nothing of weights or dithering; Put handles both around it.
    ARGB Apply(ARGB s, ARGB d) const {
        const RGBColor& op = colors_.op;
        int sr = RedOf(s), sg = GreenOf(s), sb = BlueOf(s), sa = AlphaOf(s);
        int dr = RedOf(d), dg = GreenOf(d), db = BlueOf(d), da = AlphaOf(d);
        // The arithmetic modes change colour only: the destination's alpha stays, whatever the
        // source's alpha is.
        auto keepAlpha = [&](int r, int g, int b) { return MakeARGB(da, Sat(r), Sat(g), Sat(b)); };
        switch (base_) {
            case kSrcCopyMode:
                return s;
            case kNotSrcCopyMode:
                return MakeARGB(sa, 255 - sr, 255 - sg, 255 - sb);
            case kBlendMode:
                // Each channel has its own weight: an op component of 65535 gives the source, 0
                // leaves the destination.
                return keepAlpha(Mix(sr, dr, op.red), Mix(sg, dg, op.green), Mix(sb, db, op.blue));
            case kAddPinMode:
                // The op colour is a ceiling, cut to its top 8 bits. Example: 200 + 100 with
                // op.red 0xC000 gives 192.
                return keepAlpha(std::min(sr + dr, op.red >> 8), std::min(sg + dg, op.green >> 8),
                                 std::min(sb + db, op.blue >> 8));
            case kAddOverMode:
                // Wraps round instead of stopping at white: 200 + 100 = 300 becomes 44.
                return keepAlpha((sr + dr) & 255, (sg + dg) & 255, (sb + db) & 255);
            case kSubPinMode:
                // Here the op colour is a floor: 50 - 80 with op.red 0x2000 gives 32, not -30.
                return keepAlpha(std::max(dr - sr, op.red >> 8), std::max(dg - sg, op.green >> 8),
                                 std::max(db - sb, op.blue >> 8));
            case kTransparentMode:
                // Put has already dropped the background-coloured pixels, so what arrives here is
                // a plain copy.
                return s;
            case kAddMaxMode:
                return keepAlpha(std::max(sr, dr), std::max(sg, dg), std::max(sb, db));
            case kSubOverMode:
                // Wraps below zero: 50 - 80 = -30 becomes 226.
                return keepAlpha((dr - sr) & 255, (dg - sg) & 255, (db - sb) & 255);
            case kAdMinMode:
                return keepAlpha(std::min(sr, dr), std::min(sg, dg), std::min(sb, db));
            default:
                break;
        }
        // Alpha modes: the source over the destination, the result alpha that of the two together.
        int outA = sa + (da * (255 - sa) + 127) / 255;
        // Rounded mix of source and destination by an 8-bit weight a, used where the source colour
        // has not yet been multiplied by its alpha.
        auto over = [&](int sc, int dc, int a) { return (sc * a + dc * (255 - a) + 127) / 255; };
        switch (base_) {
            case kGraphicsModeStraightAlpha:
                return MakeARGB(Sat(outA), Sat(over(sr, dr, sa)), Sat(over(sg, dg, sa)),
                                Sat(over(sb, db, sa)));
            case kGraphicsModeStraightAlphaBlend: {
                // Scales the pixel's alpha by the op component, separately for each channel: sa
                // 255 with c 32768 gives 128. The result alpha still uses the unscaled sa.
                auto w = [&](uint16_t c) { return (sa * c + 32767) / 65535; };
                return MakeARGB(Sat(outA), Sat(over(sr, dr, w(op.red))), Sat(over(sg, dg, w(op.green))),
                                Sat(over(sb, db, w(op.blue))));
            }
            case kGraphicsModePreBlackAlpha: {
                // The source already holds colour times alpha, so it is added whole and only the
                // destination is scaled. Sat catches sums over 255, which a colour larger than its
                // alpha can produce.
                auto pre = [&](int sc, int dc) { return sc + (dc * (255 - sa) + 127) / 255; };
                return MakeARGB(Sat(outA), Sat(pre(sr, dr)), Sat(pre(sg, dg)), Sat(pre(sb, db)));
            }
            case kGraphicsModePreWhiteAlpha: {
                // Against white the source is c*a + 255*(1-a); taking the white back out leaves c*a.
                auto pre = [&](int sc, int dc) { return sc - (255 - sa) + (dc * (255 - sa) + 127) / 255; };
                // Example: black at sa 128 is stored as 127 against white. Taking out 255 - 128 =
                // 127 leaves 0, and over a destination of 255 the result is 127.
                return MakeARGB(Sat(outA), Sat(pre(sr, dr)), Sat(pre(sg, dg)), Sat(pre(sb, db)));
            }
            default:
                return s;
        }
    }

    // References, not copies: the base address that SourceSnapshot changes in the caller's surface
    // is the one read here.
    const Surface& src_;
    const Surface& dst_;
    Encoder enc_;
    PortColors colors_;
    int base_ = kSrcCopyMode;
    bool dither_ = false;
    bool rawCopy_ = false;
    bool narrow_ = false;
    // The key colour in source format, already masked with rawMask_. Both are used in transparent
    // mode only.
    uint32_t transparentRaw_ = 0;
    uint32_t rawMask_ = 0xFFFFFFFFu;
};

// The pixels a draw into dst may touch: area within the pixel map, the mask, and the current port's clip
// and visible regions when dst is its pixel map.
bool DrawArea(PixMapHandle dst, const Surface& d, Region area, RgnHandle mask, Region* out) {
    // Cutting to the pixel map's bounds first is what keeps the later pixel writes inside its
    // memory, whatever rectangle the caller gave.
    area = Combine(area, RectRegion(d.bounds.left, d.bounds.top, d.bounds.right, d.bounds.bottom),
                   RegionOp::kSect);
    if (mask != nullptr) {
        Region m;
        if (!DecodeRegion(mask, &m)) {
            SetError(kErrRegionOverflow);
            return false;
        }
        area = Combine(area, m, RegionOp::kSect);
    }
    CGrafPtr port = nullptr;
    GetGWorld(&port, nullptr);
    // The port's regions count only when dst is the very handle the port draws into. A copy into
    // another pixel map is limited by its bounds and the mask alone.
    if (port != nullptr && port->portPixMap == dst) {
        Region clip, vis;
        if (!DecodeRegion(port->clipRgn, &clip) || !DecodeRegion(port->visRgn, &vis)) {
            SetError(kErrRegionOverflow);
            return false;
        }
        area = Combine(Combine(area, clip, RegionOp::kSect), vis, RegionOp::kSect);
    }
    *out = std::move(area);
    return true;
}

// When source and destination share pixels, the source is read from a copy taken before drawing.
struct SourceSnapshot {
    // Owns the copied rows. The surface points into it after Take, so the snapshot must live until
    // the last pixel is drawn.
    std::vector<uint8_t> bytes;
    bool Take(Surface* src, const Surface& dst) {
        // Sharing is recognised by an equal base address. Without the copy, moving an image down
        // within its own map would read rows that the draw had already overwritten.
        if (src->base != dst.base) return true;
        size_t rows = static_cast<size_t>(int32_t{src->bounds.bottom} - src->bounds.top);
        try {
            // Whole rows are copied at the old rowBytes, so the surface's bounds and row stride
            // still fit once its base is switched.
            bytes.assign(src->base, src->base + rows * static_cast<size_t>(src->rowBytes));
        } catch (...) {
            SetError(kErrMemFull);
            return false;
        }
        src->base = bytes.data();
        return true;
    }
};

// Rounds towards minus infinity, where plain C++ division rounds towards zero: -1 / 2 gives -1
// here instead of 0. b must be positive.
int64_t FloorDiv(int64_t a, int64_t b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

}  // namespace

// Checks its input, reduces the target to a region, then walks that region and fetches a source
// pixel for each destination pixel, so scaling up leaves no holes. The outcome is reported through
// SetError.
void CopyBits(PixMapHandle srcBits, PixMapHandle dstBits, const Rect* srcRect, const Rect* dstRect,
              int16_t mode, RgnHandle maskRgn) {
    Surface src, dst;
    if (srcRect == nullptr || dstRect == nullptr) return SetError(kErrParam);
    if (!MakeSourceSurface(srcBits, &src) || !MakeSurface(dstBits, &dst)) return;
    // Only a copy into the current port's own pixel map goes into the picture. The copy is then
    // drawn as well, and it is recorded before the mode is checked.
    if (VYPictureRecording()) {
        CGrafPtr port = nullptr;
        GetGWorld(&port, nullptr);
        if (port && port->portPixMap == dstBits) VYRecordPixels(*srcBits, srcRect, dstRect, mode);
    }
    if (!ModeSupported(mode)) return SetError(kErrParam);
    // OR combines pixel values, which mean the same only between indexed maps of one depth.
    if ((mode & ~kDitherCopyMode) == kSrcOrMode && (!src.Indexed() || src.depth != dst.depth))
        return SetError(kErrParam);
    // From here an empty rectangle or an area clipped away counts as success: nothing is drawn and
    // no error is set.
    SetError(kErrNone);
    if (EmptyRect(srcRect) || EmptyRect(dstRect)) return;
    Region area;
    if (!DrawArea(dstBits, dst, RectRegion(dstRect->left, dstRect->top, dstRect->right, dstRect->bottom),
                  maskRgn, &area)) {
        return;
    }
    if (area.Empty()) return;
    SourceSnapshot snapshot;
    // Taken once it is certain that there is something to draw, and before the first write.
    if (!snapshot.Take(&src, dst)) return;
    Painter painter(src, dst, mode, CurrentColors());
    // 64 bits, because the scaling products outgrow 32: a side may be 65535 long, and (2 * 65535 +
    // 1) * 65535 is about 8.6 billion. Example of the scaling: 2 source rows over 4 destination
    // rows are read as 0, 0, 1, 1.
    const int64_t sw = int32_t{srcRect->right} - srcRect->left, sh = int32_t{srcRect->bottom} - srcRect->top;
    const int64_t dw = int32_t{dstRect->right} - dstRect->left, dh = int32_t{dstRect->bottom} - dstRect->top;
    const bool unscaled = sw == dw && sh == dh;
    // Comes to 0 for depths below 8, where a pixel does not start on a byte; such maps go through
    // Put even for a raw copy.
    const int bytesPerPixel = dst.depth / 8;
    for (const Band& b : area.bands) {
        for (int32_t v = b.top; v < b.bottom; ++v) {
            // Nearest source pixel: the one under the centre of the destination pixel.
            int64_t sv = srcRect->top + FloorDiv((2 * (v - int64_t{dstRect->top}) + 1) * sh, 2 * dh);
            // The source rectangle may reach beyond the source's pixels. Destination rows that
            // would read from there are left as they are.
            if (sv < src.bounds.top || sv >= src.bounds.bottom) continue;
            // xs holds pairs of left and right edges, the right one excluded, for each separate
            // run of the band.
            for (size_t i = 0; i < b.xs.size(); i += 2) {
                int32_t left = b.xs[i], right = b.xs[i + 1];
                if (unscaled) {
                    // Keep the source columns inside the source pixel map.
                    int32_t shift = srcRect->left - dstRect->left;
                    // shift leads from a destination column to its source column. Example: srcRect
                    // at 10 and dstRect at 30 give -20, so a source starting at column 0 can be
                    // read from destination column 20 on.
                    left = std::max<int32_t>(left, src.bounds.left - shift);
                    right = std::min<int32_t>(right, src.bounds.right - shift);
                    if (left >= right) continue;
                    if (painter.RawCopy() && bytesPerPixel > 0) {
                        std::memmove(
                            dst.base + static_cast<ptrdiff_t>(v - dst.bounds.top) * dst.rowBytes +
                                static_cast<ptrdiff_t>(left - dst.bounds.left) * bytesPerPixel,
                            src.base + static_cast<ptrdiff_t>(sv - src.bounds.top) * src.rowBytes +
                                static_cast<ptrdiff_t>(left + shift - src.bounds.left) * bytesPerPixel,
                            static_cast<size_t>(right - left) * bytesPerPixel);
                        continue;
                    }
                    if (painter.Narrowing()) {
                        // Gives what Put would give for this case, without choosing the mode again
                        // for each pixel.
                        Painter::NarrowRun(src.base + static_cast<ptrdiff_t>(sv - src.bounds.top) * src.rowBytes +
                                               static_cast<ptrdiff_t>(left + shift - src.bounds.left) * 4,
                                           dst.base + static_cast<ptrdiff_t>(v - dst.bounds.top) * dst.rowBytes +
                                               static_cast<ptrdiff_t>(left - dst.bounds.left) * 2,
                                           right - left);
                        continue;
                    }
                    for (int32_t h = left; h < right; ++h)
                        painter.Put(h + shift, static_cast<int32_t>(sv), h, v);
                    continue;
                }
                for (int32_t h = left; h < right; ++h) {
                    int64_t sh0 =
                        srcRect->left + FloorDiv((2 * (h - int64_t{dstRect->left}) + 1) * sw, 2 * dw);
                    // When scaling, columns are tested one by one, since the run cannot simply be
                    // trimmed by a fixed shift.
                    if (sh0 < src.bounds.left || sh0 >= src.bounds.right) continue;
                    painter.Put(static_cast<int32_t>(sh0), static_cast<int32_t>(sv), h, v);
                }
            }
        }
    }
}

// Draws into the current port by going backwards: each destination pixel centre is taken through
// the inverse matrix to the source pixel under it. Compressed pixel maps branch off first, as they
// have no pixels to read. flags has no effect.
void StdPix(PixMapHandle srcBits, const Rect* srcRect, const MatrixRecord* matrix, int16_t mode,
            RgnHandle mask, PixMapHandle matte, const Rect* matteRect, int16_t flags) {
    (void)flags;
    // For this format pmExt leads to the record with the compressed data, and the surface code
    // below is not reached.
    if (srcBits != nullptr && *srcBits != nullptr && (*srcBits)->pixelFormat == kVYCompressedPixelFormat) {
        // A picture's compressed image: decoded by the image compression manager's drawer.
        const auto* info = reinterpret_cast<const VYCompressedPixMapInfo*>((*srcBits)->pmExt);
        // Into a recorded port the image is recorded as it is, and not drawn.
        if (info && info->data && srcRect && VYPictureRecording()) {
            VYRecordCompressedImage(info->imageDescription, info->data, info->dataSize, srcRect, matrix, mode);
            return SetError(kErrNone);
        }
        const VYCompressedPixMapDrawer drawer = VYGetCompressedPixMapDrawer();
        // Without data, a drawer or a source rectangle there is nothing to show, which counts as
        // success.
        if (info == nullptr || info->data == nullptr || drawer == nullptr || srcRect == nullptr)
            return SetError(kErrNone);
        return SetError(drawer(info, srcRect, matrix, mode, mask));
    }
    Surface src, dst, mat;
    CGrafPtr port = nullptr;
    GetGWorld(&port, nullptr);
    PixMapHandle dstBits = GetPortPixMap(port);
    if (srcRect == nullptr) return SetError(kErrParam);
    if (!MakeSourceSurface(srcBits, &src) || !MakeSurface(dstBits, &dst)) return;
    if (matte != nullptr && !MakeSurface(matte, &mat)) return;
    if (!ModeSupported(mode)) return SetError(kErrParam);
    if ((mode & ~kDitherCopyMode) == kSrcOrMode && (!src.Indexed() || src.depth != dst.depth))
        return SetError(kErrParam);
    MatrixRecord m;
    if (matrix != nullptr) {
        m = *matrix;
    } else {
        SetIdentityMatrix(&m);
    }
    MatrixRecord inv;
    // A matrix that squeezes the image to a line or a point has no inverse, and without one no
    // source pixel can be found.
    if (!InverseMatrix(&m, &inv)) return SetError(kErrParam);
    SetError(kErrNone);
    // The source rectangle is limited to the source pixels; the matte rectangle maps onto all of it.
    Rect from = *srcRect;
    Rect mr = matteRect != nullptr ? *matteRect : (matte != nullptr ? mat.bounds : Rect{});
    // Measured on the whole source rectangle, before it is cut to the pixels, so that the matte
    // keeps its place when part of the source lies outside.
    const int64_t fw = int32_t{from.right} - from.left, fh = int32_t{from.bottom} - from.top;
    const int64_t mw = int32_t{mr.right} - mr.left, mh = int32_t{mr.bottom} - mr.top;
    Rect clipped;
    // An empty source rectangle also ends here, so fw and fh are positive when the matte is scaled
    // by them.
    if (!SectRect(&from, &src.bounds, &clipped)) return;
    // A copy is transformed, because clipped must stay in source coordinates for the test of each
    // pixel.
    Rect reach = clipped;
    TransformRect(&m, &reach, nullptr);
    // One pixel of slack for rounding at the edges; the per-pixel test below decides.
    Region area = RectRegion(int32_t{reach.left} - 1, int32_t{reach.top} - 1, int32_t{reach.right} + 1,
                             int32_t{reach.bottom} + 1);
    if (!DrawArea(dstBits, dst, area, mask, &area) || area.Empty()) return;
    SourceSnapshot snapshot;
    if (!snapshot.Take(&src, dst)) return;
    Painter painter(src, dst, mode, CurrentColors());
    const auto& q = inv.matrix;
    // The scales of the matrix's fixed-point numbers: 16 fraction bits in the first two columns,
    // 30 in the third.
    const double kF = 65536.0, kW = 1073741824.0;
    // With a third column of 0, 0 and 1.0 the divisor w would be 1 everywhere, so the division is
    // skipped.
    const bool perspective = q[0][2] != 0 || q[1][2] != 0 || q[2][2] != (1 << 30);
    for (const Band& b : area.bands) {
        for (int32_t v = b.top; v < b.bottom; ++v) {
            for (size_t i = 0; i < b.xs.size(); i += 2) {
                for (int32_t h = b.xs[i]; h < b.xs[i + 1]; ++h) {
                    // The half pixel selects the centre. Example: for an image drawn at twice its
                    // size, columns 4 and 5 become 2.25 and 2.75, and both read source column 2.
                    double x = h + 0.5, y = v + 0.5;
                    double sx = x * q[0][0] / kF + y * q[1][0] / kF + q[2][0] / kF;
                    double sy = x * q[0][1] / kF + y * q[1][1] / kF + q[2][1] / kF;
                    if (perspective) {
                        double w = x * q[0][2] / kW + y * q[1][2] / kW + q[2][2] / kW;
                        // At or beyond the horizon of a perspective there is no source point.
                        // Written this way round, the test also turns away a w that is not a
                        // number.
                        if (!(w > 0)) continue;
                        sx /= w;
                        sy /= w;
                    }
                    double fx = std::floor(sx), fy = std::floor(sy);
                    // Tested while still floating point, because converting a value too large for
                    // int32_t is undefined. A value that is not a number fails the test too.
                    if (!(fx >= clipped.left && fx < clipped.right && fy >= clipped.top &&
                          fy < clipped.bottom)) {
                        continue;
                    }
                    int32_t px = static_cast<int32_t>(fx), py = static_cast<int32_t>(fy);
                    int weight = 255;
                    if (matte != nullptr) {
                        if (mw <= 0 || mh <= 0) continue;
                        // Finds the matte pixel at the same relative place: with a source 100 wide
                        // and a matte 50 wide, source offset 30 reads matte offset 15.
                        int64_t mx = mr.left + (px - int64_t{from.left}) * mw / fw;
                        int64_t my = mr.top + (py - int64_t{from.top}) * mh / fh;
                        if (mx < mat.bounds.left || mx >= mat.bounds.right || my < mat.bounds.top ||
                            my >= mat.bounds.bottom) {
                            continue;
                        }
                        ARGB c = mat.Read(static_cast<int32_t>(mx), static_cast<int32_t>(my));
                        // Dark matte pixels let the source through. Black gives 255, white gives
                        // 0, and pure red gives 255 - 76 = 179.
                        weight = 255 - (299 * RedOf(c) + 587 * GreenOf(c) + 114 * BlueOf(c) + 500) / 1000;
                        if (weight == 0) continue;
                    }
                    painter.Put(px, py, h, v, weight);
                }
            }
        }
    }
}

// Like CopyBits, but with a second image that weights each pixel. Source and mask are scaled to
// the destination rectangle independently, so their rectangles may differ in size.
void CopyDeepMask(PixMapHandle srcBits, PixMapHandle maskBits, PixMapHandle dstBits, const Rect* srcRect,
                  const Rect* maskRect, const Rect* dstRect, int16_t mode, RgnHandle maskRgn) {
    Surface src, mat, dst;
    if (srcRect == nullptr || maskRect == nullptr || dstRect == nullptr) return SetError(kErrParam);
    if (!MakeSourceSurface(srcBits, &src) || !MakeSourceSurface(maskBits, &mat) || !MakeSurface(dstBits, &dst))
        return;
    if (!ModeSupported(mode)) return SetError(kErrParam);
    if ((mode & ~kDitherCopyMode) == kSrcOrMode && (!src.Indexed() || src.depth != dst.depth))
        return SetError(kErrParam);
    SetError(kErrNone);
    if (EmptyRect(srcRect) || EmptyRect(maskRect) || EmptyRect(dstRect)) return;
    Region area;
    if (!DrawArea(dstBits, dst, RectRegion(dstRect->left, dstRect->top, dstRect->right, dstRect->bottom),
                  maskRgn, &area)) {
        return;
    }
    if (area.Empty()) return;
    SourceSnapshot snapshot, maskSnapshot;
    // The mask may lie in the destination's pixels just as the source may; it too must be read as
    // it was before drawing.
    if (!snapshot.Take(&src, dst) || !maskSnapshot.Take(&mat, dst)) return;
    Painter painter(src, dst, mode, CurrentColors());
    const int64_t dw = int32_t{dstRect->right} - dstRect->left, dh = int32_t{dstRect->bottom} - dstRect->top;
    const int64_t sw = int32_t{srcRect->right} - srcRect->left, sh = int32_t{srcRect->bottom} - srcRect->top;
    const int64_t mw = int32_t{maskRect->right} - maskRect->left, mh = int32_t{maskRect->bottom} - maskRect->top;
    // The nearest pixel of a rectangle of n pixels laid over the destination's d: the one under
    // the centre of the destination pixel.
    auto pick = [](int64_t at, int64_t origin, int64_t n, int64_t d, int64_t start) {
        // Example: n 3 over d 2 picks offsets 3 / 4 = 0 and 9 / 4 = 2.
        return start + FloorDiv((2 * (at - origin) + 1) * n, 2 * d);
    };
    // A mask pixel's weight: black lets the source through fully, white leaves the destination.
    // A 1-bit mask has only the two; a deeper one blends by its darkness.
    uint32_t lastRaw = 0xFFFFFFFFu;
    // Matches the starting lastRaw: a first mask pixel of 0xFFFFFFFF, 32-bit white with full
    // alpha, has weight 0 without being worked out.
    int lastWeight = 0;
    // Remembers the last raw value, as neighbouring mask pixels are often equal and the brightness
    // sum is then done once for the run.
    auto weightAt = [&](int32_t mx, int32_t my) {
        const uint32_t raw = mat.ReadRaw(mx, my);
        if (raw != lastRaw) {
            const ARGB c = mat.RawToARGB(raw);
            lastRaw = raw;
            lastWeight = 255 - (299 * RedOf(c) + 587 * GreenOf(c) + 114 * BlueOf(c) + 500) / 1000;
        }
        return lastWeight;
    };
    for (const Band& b : area.bands) {
        for (int32_t v = b.top; v < b.bottom; ++v) {
            const int64_t sv = pick(v, dstRect->top, sh, dh, srcRect->top);
            const int64_t mv = pick(v, dstRect->top, mh, dh, maskRect->top);
            if (sv < src.bounds.top || sv >= src.bounds.bottom || mv < mat.bounds.top || mv >= mat.bounds.bottom)
                continue;
            for (size_t i = 0; i < b.xs.size(); i += 2) {
                for (int32_t h = b.xs[i]; h < b.xs[i + 1]; ++h) {
                    // With equal widths the shortcut gives the same column as pick, since (2k + 1)
                    // * n / 2n rounds down to k, and it saves a division per pixel.
                    const int64_t sx = sw == dw ? srcRect->left + (h - dstRect->left) : pick(h, dstRect->left, sw, dw, srcRect->left);
                    const int64_t mx = mw == dw ? maskRect->left + (h - dstRect->left) : pick(h, dstRect->left, mw, dw, maskRect->left);
                    // A pixel is drawn only where both source and mask have one; outside either,
                    // the destination stays.
                    if (sx < src.bounds.left || sx >= src.bounds.right || mx < mat.bounds.left || mx >= mat.bounds.right)
                        continue;
                    const int weight = weightAt(static_cast<int32_t>(mx), static_cast<int32_t>(mv));
                    if (weight == 0) continue;
                    painter.Put(static_cast<int32_t>(sx), static_cast<int32_t>(sv), h, v, weight);
                }
            }
        }
    }
}
