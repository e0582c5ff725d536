// Thumbnails of pixel maps, pictures and picture files: the image scaled into the 80 x 80 box, in
// bands of rows, then written as one direct pixel-map opcode of a version 2 picture.
#include "host/icm/thumbnails.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "host/core/fixmath.h"
#include "host/core/status.h"
#include "host/graphics/packbits.h"
#include "host/memory/memory.h"

namespace {

// A full 80-row thumbnail takes five bands, so five progress updates.
constexpr SInt16 kBandRows = 16;

// Restores the current port when it goes.
struct SavedPort {
    SavedPort() { GetGWorld(&port, &device); }
    ~SavedPort() { SetGWorld(port, device); }
    CGrafPtr port = nullptr;
    GDHandle device = nullptr;
};

// Owns the world that NewGWorld stores here, so the early returns after its creation release it
// too.
struct OwnedWorld {
    ~OwnedWorld() { DisposeGWorld(world); }
    GWorldPtr world = nullptr;
};

// Without a record or a procedure this reports success, so callers pass their progress pointer on
// unchecked.
VYStatus Progress(ICMProgressProcRecord* progress, SInt16 message, Fixed done) {
    if (!progress || !progress->progressProc) return kErrNone;
    return progress->progressProc(message, done, progress->progressRefCon);
}

// Rect's order is top, left, bottom, right, hence height before width. A depth of 0 becomes 32.
VYStatus NewThumbWorld(OwnedWorld* w, SInt16 colorDepth, SInt16 width, SInt16 height) {
    const Rect bounds{0, 0, height, width};
    return NewGWorld(&w->world, colorDepth ? colorDepth : 32, &bounds, nullptr, nullptr, 0);
}

// Appends big-endian values to a byte list.
struct PictWriter {
    std::vector<UInt8> b;
    // The cast keeps only the low 8 bits, which U16 and U32 rely on: U16(0x02FF) appends 0x02,
    // then 0xFF.
    void U8(UInt32 v) { b.push_back(static_cast<UInt8>(v)); }
    void U16(UInt32 v) {
        U8(v >> 8);
        U8(v);
    }
    void U32(UInt32 v) {
        U16(v >> 16);
        U16(v);
    }
    void R(const Rect& r) {
        U16(static_cast<UInt16>(r.top));
        U16(static_cast<UInt16>(r.left));
        U16(static_cast<UInt16>(r.bottom));
        U16(static_cast<UInt16>(r.right));
    }
};

// The thumbnail's picture: a version 2 picture of the 32-bit world's pixels as one direct pixel-map
// opcode (0x009A) of 8-bit red, green and blue planes, each row PackBits-packed (pack type 4; rows
// under 8 bytes stay unpacked, as the format has it).
VYStatus WriteDirectPicture(GWorldPtr world, PicHandle thumbnail) {
    PixMapHandle pm = GetGWorldPixMap(world);
    const Rect bounds = (*pm)->bounds;
    const SInt32 width = SInt32{bounds.right} - bounds.left, height = SInt32{bounds.bottom} - bounds.top;
    const Rect frame{0, 0, static_cast<SInt16>(height), static_cast<SInt16>(width)};
    // The row size recorded in the picture, without padding. Reading the world's rows uses its own
    // stride instead, which may be larger.
    const SInt32 rowBytes = width * 4;
    PictWriter w;
    w.U16(0);  // size, set below
    w.R(frame);
    w.U16(0x0011);
    w.U16(0x02FF);
    w.U16(0x0C00);  // extended version 2 header: 72 dpi, the frame as source rectangle
    w.U16(0xFFFE);
    w.U16(0);
    w.U32(0x00480000);
    w.U32(0x00480000);
    w.R(frame);
    w.U32(0);
    w.U16(0x0001);  // clip region: the frame
    w.U16(10);
    w.R(frame);
    w.U16(0x009A);
    w.U32(0x000000FF);  // base address field of a direct pixel map
    // The high bit marks a pixel map rather than a bitmap. A width of 80 gives 320 (0x0140),
    // written as 0x8140.
    w.U16(0x8000 | static_cast<UInt32>(rowBytes));
    w.R(frame);
    w.U16(0);           // pmVersion
    w.U16(4);           // packType: component planes, PackBits
    w.U32(0);           // packSize
    w.U32(0x00480000);  // hRes
    w.U32(0x00480000);  // vRes
    w.U16(16);          // pixelType: direct
    w.U16(32);          // pixelSize
    w.U16(3);           // cmpCount
    w.U16(8);           // cmpSize
    w.U32(0);           // planeBytes
    w.U32(0);           // pmTable
    w.U32(0);           // pmReserved
    w.R(frame);         // source rectangle
    w.R(frame);         // destination rectangle
    w.U16(0);           // mode: copy
    const auto* base = reinterpret_cast<const UInt8*>((*pm)->baseAddr);
    const SInt32 stride = (*pm)->rowBytes;
    // PackBits at worst adds one count byte per 128 literal bytes. At a width of 80 the planes
    // take 240 bytes and the packed buffer 240 + 1 + 2 = 243.
    std::vector<UInt8> planes(static_cast<size_t>(width) * 3), packed(planes.size() + planes.size() / 128 + 2);
    for (SInt32 y = 0; y < height; ++y) {
        const UInt8* row = base + static_cast<size_t>(y) * static_cast<size_t>(stride);
        // Only a one-pixel width gets here: its 4 bytes go out as they stand, unused first byte
        // included, with no count before them.
        if (rowBytes < 8) {
            for (SInt32 x = 0; x < width * 4; ++x) w.U8(row[x]);
            continue;
        }
        // Splits the row into planes: all its reds, then greens, then blues, which pack better
        // than mixed bytes. Byte 0 of each pixel is skipped. At a width of 80, the green of pixel
        // 5 is row[22] and lands in planes[85].
        for (SInt32 x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) planes[static_cast<size_t>(c * width + x)] = row[4 * x + 1 + c];
        const size_t n = VYPackBitsRow(planes.data(), planes.size(), packed.data());
        // The count's width follows the unpacked row size, which a reader knows beforehand, and
        // not n. A width of 62 (248 bytes) has a one-byte count, 63 (252 bytes) a two-byte one.
        if (rowBytes > 250)
            w.U16(static_cast<UInt32>(n));
        else
            w.U8(static_cast<UInt32>(n));
        w.b.insert(w.b.end(), packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(n));
    }
    // Version 2 opcodes start on even offsets, and packed rows can leave an odd length, so the end
    // opcode needs this padding.
    if (w.b.size() & 1) w.U8(0);
    w.U16(0x00FF);
    // Fills in the size reserved at the start, now that the end opcode is counted. Rows of an 80 x
    // 80 image take at most 80 * (243 + 2) = 19600 bytes, so the total fits 16 bits.
    w.b[0] = static_cast<UInt8>(w.b.size() >> 8);
    w.b[1] = static_cast<UInt8>(w.b.size());
    // Resizing can move the block, so the handle is dereferenced only afterwards. Until this call
    // the caller's thumbnail is untouched.
    SetHandleSize(reinterpret_cast<Handle>(thumbnail), static_cast<Size>(w.b.size()));
    if (VYStatus err = MemError()) return err;
    std::memcpy(*thumbnail, w.b.data(), w.b.size());
    return kErrNone;
}

// The scaled world (of the depth asked) as 32 bits, written as the thumbnail's picture.
VYStatus RecordWorld(GWorldPtr scaled, PicHandle thumbnail) {
    Rect bounds{};
    GetPortBounds(scaled, &bounds);
    OwnedWorld direct;
    // WriteDirectPicture reads four bytes per pixel, so the image is copied to 32 bits whatever
    // its depth. Colours already reduced by a lower depth stay reduced.
    if (VYStatus err = NewGWorld(&direct.world, 32, &bounds, nullptr, nullptr, 0)) return err;
    LockPixels(GetGWorldPixMap(direct.world));
    CopyBits(GetGWorldPixMap(scaled), GetGWorldPixMap(direct.world), &bounds, &bounds, kSrcCopyMode, nullptr);
    if (VYStatus err = PWError()) return err;
    return WriteDirectPicture(direct.world, thumbnail);
}

}  // namespace

bool VYThumbnailSize(SInt32 width, SInt32 height, SInt16* thumbWidth, SInt16* thumbHeight) {
    if (width <= 0 || height <= 0) return false;
    // 64 bits keep the multiplication by the box size from overflowing for large images.
    SInt64 w = width, h = height;
    if (w > kVYThumbnailBoxSize || h > kVYThumbnailBoxSize) {
        if (w >= h) {
            // Adding half the divisor rounds to the nearest pixel: 1000 x 333 gives (26640 + 500)
            // / 1000 = 27 rows. A very flat 1000 x 3 would round to 0, so the height is held at 1.
            h = std::max<SInt64>(1, (h * kVYThumbnailBoxSize + w / 2) / w);
            w = kVYThumbnailBoxSize;
        } else {
            w = std::max<SInt64>(1, (w * kVYThumbnailBoxSize + h / 2) / h);
            h = kVYThumbnailBoxSize;
        }
    }
    *thumbWidth = static_cast<SInt16>(w);
    *thumbHeight = static_cast<SInt16>(h);
    return true;
}

VYStatus MakeThumbnailFromPixMap(PixMapHandle src, const Rect* srcRect, SInt16 colorDepth, PicHandle thumbnail,
                                 ICMProgressProcRecord* progress) {
    if (!src || !*src || !thumbnail) return kErrParam;
    const Rect pixBounds = (*src)->bounds;
    const Rect r = srcRect ? *srcRect : pixBounds;
    // An empty or inverted rectangle can pass this test; VYThumbnailSize refuses it just below.
    if (r.left < pixBounds.left || r.top < pixBounds.top || r.right > pixBounds.right || r.bottom > pixBounds.bottom)
        return kErrParam;
    SInt16 tw = 0, th = 0;
    if (!VYThumbnailSize(r.right - r.left, r.bottom - r.top, &tw, &th)) return kErrParam;
    OwnedWorld scaled;
    if (VYStatus err = NewThumbWorld(&scaled, colorDepth, tw, th)) return err;
    if (VYStatus err = Progress(progress, kCodecProgressOpen, 0)) return err;
    // The whole image's nearest-pixel mapping, drawn a band of rows at a time through a mask region.
    const Rect dst{0, 0, th, tw};
    RgnHandle band = NewRgn();
    // When the region can't be made, the loop is skipped but the close call below still goes out,
    // matching the open already sent.
    VYStatus err = band ? kErrNone : MemErrorOr(kErrMemFull);
    LockPixels(src);
    for (SInt16 y = 0; err == kErrNone && y < th; y += kBandRows) {
        // The last band is cut to the thumbnail's height: 60 rows run 0-16, 16-32, 32-48 and
        // 48-60, and the final update reports exactly 1.0 (0x10000).
        const Rect rows{y, 0, static_cast<SInt16>(std::min<SInt32>(th, y + kBandRows)), tw};
        RectRgn(band, &rows);
        // Source and destination stay whole for each band and only the mask changes. Scaling
        // separate slices would round each on its own and could shift rows at the seams.
        CopyBits(src, GetGWorldPixMap(scaled.world), &r, &dst, kSrcCopyMode, band);
        err = PWError();
        if (err == kErrNone) err = Progress(progress, kCodecProgressUpdatePercent, FixRatio(rows.bottom, th));
    }
    DisposeRgn(band);
    // Sent after a failed or stopped band as well. Its answer is ignored, so err still holds the
    // loop's result.
    Progress(progress, kCodecProgressClose, 0x10000);
    if (err) return err;
    return RecordWorld(scaled.world, thumbnail);
}

// Scaling happens while the picture is drawn: 640 x 480 is drawn straight into an 80 x 60 world.
// The pixel-map call then computes the same 80 x 60, copies one to one and applies colorDepth.
VYStatus MakeThumbnailFromPicture(PicHandle picture, SInt16 colorDepth, PicHandle thumbnail,
                                  ICMProgressProcRecord* progress) {
    Rect frame{};
    if (!picture || !thumbnail || !VYGetPictureFrame(picture, &frame)) return kErrParam;
    SInt16 tw = 0, th = 0;
    if (!VYThumbnailSize(SInt32{frame.right} - frame.left, SInt32{frame.bottom} - frame.top, &tw, &th))
        return kErrParam;
    OwnedWorld drawn;
    if (VYStatus err = NewThumbWorld(&drawn, 32, tw, th)) return err;
    {
        // Declared after the world, so even on an early return the port is restored before the
        // world it pointed at is disposed of.
        SavedPort saved;
        SetGWorld(drawn.world, nullptr);
        const Rect dst{0, 0, th, tw};
        DrawPicture(picture, &dst);
        if (VYStatus err = PWError()) return err;
    }
    const Rect all{0, 0, th, tw};
    return MakeThumbnailFromPixMap(GetGWorldPixMap(drawn.world), &all, colorDepth, thumbnail, progress);
}

VYStatus MakeThumbnailFromPictureFile(SInt16 refNum, SInt16 colorDepth, PicHandle thumbnail,
                                      ICMProgressProcRecord* progress) {
    if (!thumbnail) return kErrParam;
    Rect frame{};
    if (VYStatus err = GetPictureFileHeader(refNum, &frame, nullptr)) return err;
    SInt16 tw = 0, th = 0;
    if (!VYThumbnailSize(SInt32{frame.right} - frame.left, SInt32{frame.bottom} - frame.top, &tw, &th))
        return kErrParam;
    OwnedWorld drawn;
    if (VYStatus err = NewThumbWorld(&drawn, 32, tw, th)) return err;
    {
        SavedPort saved;
        SetGWorld(drawn.world, nullptr);
        const Rect dst{0, 0, th, tw};
        const VYPictureProgressProcRecord fileProgress{progress ? progress->progressProc : nullptr,
                                                       progress ? progress->progressRefCon : 0};
        // The caller's procedure follows the reading and drawing of the file, the record being
        // needed only during this call. The pixel-map step below gets no progress, or the caller
        // would see a second open and close.
        if (VYStatus err = DrawPictureFile(refNum, &dst, progress ? &fileProgress : nullptr)) return err;
    }
    const Rect all{0, 0, th, tw};
    return MakeThumbnailFromPixMap(GetGWorldPixMap(drawn.world), &all, colorDepth, thumbnail, nullptr);
}
