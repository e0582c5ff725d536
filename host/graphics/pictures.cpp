// Pictures: the opcode reader behind DrawPicture, the standard get-picture procedure and the drawing of
// rectangles and pixel images into the current port.
#include "host/graphics/pictures.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <vector>

#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/files/classic_files.h"
#include "host/files/resources.h"
#include "host/graphics/graphics_internal.h"
#include "host/graphics/packbits.h"
#include "host/memory/memory.h"

using namespace vistrel::gfx;

namespace {

// The picture StdGetPic reads from: the bytes of the handle after its header.
struct StdSource {
    // Borrowed, not owned: it points into the picture handle that DrawPicture keeps locked, so it
    // is good only until DrawPicture puts the previous source back.
    const uint8_t* at = nullptr;
    size_t left = 0;
    // False until DrawPicture sets up a source. StdGetPic called outside a drawing then reports
    // kErrEOF instead of reading through a null pointer.
    bool active = false;
};
// One source per thread, so two threads can draw pictures at once. A drawing started from inside
// another on the same thread works because DrawPicture saves this value and restores it.
thread_local StdSource tStdSource;

// Caps on what one picture may make us do.
constexpr int64_t kMaxImagePixels = kGWorldMaxPixels;
// Counts the edges of the unfolded rows, not of the stored data. A stored line of 8 bytes can flip
// two edges, yet its band repeats the edges still open from above, so a short region with many
// open spans could otherwise grow out of all proportion.
constexpr size_t kMaxRegionEdges = size_t{1} << 22;
constexpr uint32_t kImageDescriptionMinimum = 86;

std::atomic<VYCompressedPixMapDrawer> gCompressedDrawer{nullptr};

// Division rounding down for a positive b, where C++ rounds toward zero. FloorDiv(-7, 2) gives
// -((7 + 1) / 2) = -4, while -7 / 2 is -3. Without it, coordinates on both sides of the frame's
// corner would collapse onto the same mapped value.
int64_t FloorDiv(int64_t a, int64_t b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// Saturates instead of wrapping: a mapped edge of 40000 becomes 32767, where a bare cast would
// turn it into -25536 and flip the rectangle over.
int16_t Clamp16(int64_t v) {
    return static_cast<int16_t>(
        std::clamp<int64_t>(v, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()));
}

// Every byte after the header comes through the port's get-picture procedure.
class Reader {
  public:
    explicit Reader(PWGetPicProcPtr proc) : proc_(proc) {}

    // Sticky: once set, Read and Skip fail at once without calling the procedure, so a chain of
    // reads can be tested at its end.
    VYStatus err = kErrNone;

    bool Read(void* dst, size_t n) {
        if (err) return false;
        auto* d = static_cast<uint8_t*>(dst);
        while (n > 0) {
            // The procedure's count is a signed 16-bit number, so longer reads are split: 70000
            // bytes are asked for as 32767, 32767 and 4466.
            const size_t chunk = std::min<size_t>(n, 0x7FFF);
            // The procedure returns nothing and reports through PWError, so an error left over
            // from earlier work has to be cleared or it would be taken for a failed read.
            LMSetPWErr(kErrNone);
            proc_(d, static_cast<int16_t>(chunk));
            if (VYStatus e = PWError()) {
                err = e;
                return false;
            }
            d += chunk;
            n -= chunk;
            consumed_ += chunk;
        }
        return true;
    }
    bool Skip(uint64_t n) {
        if (err) return false;
        // The standard source knows how much is left: a length past it fails at once.
        if (proc_ == StdGetPic) {
            // Compared before anything moves, so the pointer never passes the end of the handle
            // and the cast of n to size_t below loses nothing.
            if (n > tStdSource.left) {
                err = kErrEOF;
                return false;
            }
            tStdSource.at += n;
            tStdSource.left -= static_cast<size_t>(n);
            consumed_ += n;
            return true;
        }
        // Other procedures can only deliver bytes, not step over them, so the skipped part is read
        // into a scratch buffer in pieces and dropped. Read does the counting here; the branch
        // above has to add to consumed_ itself.
        uint8_t scratch[4096];
        while (n > 0) {
            const size_t chunk = static_cast<size_t>(std::min<uint64_t>(n, sizeof(scratch)));
            if (!Read(scratch, chunk)) return false;
            n -= chunk;
        }
        return true;
    }
    bool U8(uint8_t* v) { return Read(v, 1); }
    bool U16(uint16_t* v) {
        uint8_t b[2];
        if (!Read(b, 2)) return false;
        *v = LoadBE16(b);
        return true;
    }
    bool I16(int16_t* v) {
        uint16_t u = 0;
        if (!U16(&u)) return false;
        *v = static_cast<int16_t>(u);
        return true;
    }
    bool U32(uint32_t* v) {
        uint8_t b[4];
        if (!Read(b, 4)) return false;
        *v = LoadBE32(b);
        return true;
    }
    // Rectangles are stored top, left, bottom, right, each as a signed big-endian word. The output
    // is untouched when the read fails.
    bool ReadRect(Rect* r) {
        uint8_t b[8];
        if (!Read(b, 8)) return false;
        r->top = static_cast<int16_t>(LoadBE16(b));
        r->left = static_cast<int16_t>(LoadBE16(b + 2));
        r->bottom = static_cast<int16_t>(LoadBE16(b + 4));
        r->right = static_cast<int16_t>(LoadBE16(b + 6));
        return true;
    }
    // Version 2 keeps every opcode at an even offset from the picture's start (the header is 10 bytes).
    bool Align() { return (consumed_ & 1) == 0 || Skip(1); }
    // Keeps the first error and returns false, so a caller can write return r_.Fail(e). A later
    // failure caused by the first one does not hide it.
    bool Fail(VYStatus e) {
        if (!err) err = e;
        return false;
    }

  private:
    PWGetPicProcPtr proc_;
    // Counts from behind the 10-byte header. Ten is even, so this count and the offset from the
    // picture's start are odd together, which is what Align relies on.
    uint64_t consumed_ = 0;
};

// The header of a pixel image as the picture stores it (after the base address of a direct image).
struct ImageHeader {
    // The defaults here and below describe a plain one-bit bitmap, whose stored header ends after
    // its bounds; ReadImageHeader overwrites the depth and component fields only for a pixel map.
    int32_t rowBytes = 0;  // without the flag bits
    bool pixMap = false;
    Rect bounds{};
    int16_t packType = 0;
    int16_t pixelType = 0;
    int16_t pixelSize = 1;
    int16_t cmpCount = 1;
    int16_t cmpSize = 1;
    int32_t width = 0, height = 0;
};

// A decoded pixel image in one of this layer's layouts, ready for CopyBits.
struct SourceImage {
    std::vector<uint8_t> pixels;
    int32_t rowBytes = 0;
    // Owned: the destructor disposes it, so the early returns while an image is being read do not
    // leak it. Pass the struct by pointer or reference, since a copy would dispose the same table
    // twice.
    CTabHandle table = nullptr;
    ~SourceImage() {
        if (table) DisposeCTable(table);
    }
};

RGBColor ClassicColor(uint32_t c) {
    switch (c) {
        case 30:
            return {0xFFFF, 0xFFFF, 0xFFFF};  // white
        case 69:
            return {0xFC00, 0xF37D, 0x052F};  // yellow
        case 137:
            return {0xF2D7, 0x0856, 0x84EC};  // magenta
        case 205:
            return {0xDD6B, 0x08C2, 0x06A2};  // red
        case 273:
            return {0x0241, 0xAB54, 0xEAFF};  // cyan
        case 341:
            return {0x0000, 0x8000, 0x11B0};  // green
        case 409:
            return {0x0000, 0x0000, 0xD400};  // blue
        default:
            return {0, 0, 0};  // black (33) and anything else
    }
}

// Interprets one picture's opcodes and keeps the drawing state they build up: colours, patterns,
// pen, origin, clip and last rectangle. The operands of opcodes it does not draw are still
// consumed, because the next opcode is found only by having read exactly what belongs to this one.
class PictureDrawer {
  public:
    PictureDrawer(PWGetPicProcPtr proc, CGrafPtr port, const Rect& frame, const Rect& dst, QDBitsProcPtr bits,
                  QDPixProcPtr pix)
        : r_(proc), port_(port), frame_(frame), dst_(dst), bits_(bits ? bits : StdBits), pix_(pix ? pix : StdPix) {
        // Nothing can reach a port whose clip is empty: the procedures get no pixels.
        noPixels_ = port_->clipRgn != nullptr && EmptyRgn(port_->clipRgn);
        // Before the picture sets its own, the pen and fill patterns are solid foreground and the
        // background pattern is solid background.
        pnPat_.fill(0xFF);
        bkPat_.fill(0x00);
        fillPat_.fill(0xFF);
        Rect bounds{};
        GetPortBounds(port_, &bounds);
        const int64_t area = std::max<int64_t>(1, (int64_t{bounds.right} - bounds.left)) *
                             std::max<int64_t>(1, (int64_t{bounds.bottom} - bounds.top));
        // Allows the port to be covered about 64 times, plus 1048576 pixels so that small ports
        // are not starved. A 100 x 100 port gets 640000 + 1048576 = 1688576. This bounds the time
        // a short picture can cost by repeating large draws.
        budget_ = area * 64 + (int64_t{1} << 20);
    }
    ~PictureDrawer() {
        if (clip_) DisposeRgn(clip_);
    }

    // Returns kErrNone when the end opcode 0x00FF is met, otherwise the reader's first error.
    // Since the loop just stops when a handler returns false, a handler must record an error
    // through r_ before doing so; if not, a broken picture would pass as finished.
    VYStatus Run() {
        if (!ReadVersion()) return r_.err;
        while (true) {
            uint16_t op = 0;
            if (v2_) {
                // Version 2 opcodes are 16-bit words at even offsets, so the pad byte behind an
                // odd-length operand is dropped here, once for all handlers. Version 1 opcodes are
                // single bytes without padding.
                if (!r_.Align() || !r_.U16(&op)) break;
            } else {
                uint8_t b = 0;
                if (!r_.U8(&b)) break;
                op = b;
            }
            if (op == 0x00FF) break;
            if (!Opcode(op)) break;
        }
        return r_.err;
    }

  private:
    Reader r_;
    CGrafPtr port_;
    Rect frame_, dst_;
    bool v2_ = false;
    // The sum of the origin moves so far (opcode 0x0C), subtracted by the mapping functions from
    // each picture coordinate.
    int32_t originH_ = 0, originV_ = 0;
    RGBColor fg_{0, 0, 0}, bg_{0xFFFF, 0xFFFF, 0xFFFF};
    std::array<uint8_t, 8> pnPat_{}, bkPat_{}, fillPat_{};
    int32_t penH_ = 1, penV_ = 1;
    // Kept from one rectangle opcode to the next, as the "same rectangle" forms carry no operand
    // and draw this one again.
    Rect lastRect_{};
    RgnHandle clip_ = nullptr;  // the picture's clip in the port's coordinates; none is wide open
    int64_t budget_ = 0;        // destination pixels the picture may still draw
    QDBitsProcPtr bits_;
    QDPixProcPtr pix_;
    bool noPixels_ = false;

    bool Bad() { return r_.Fail(kErrCodecBadData); }

    // Version 1 opens with the bytes 11 01; version 2 with the words 0011 and 02FF. Anything else
    // is bad data. v2_ has to be settled before the first opcode, since it decides the opcode's
    // width and the alignment.
    bool ReadVersion() {
        uint8_t b[2];
        if (!r_.Read(b, 2)) return false;
        if (b[0] == 0x11 && b[1] == 0x01) return true;
        if (b[0] == 0x00 && b[1] == 0x11) {
            uint16_t v = 0;
            if (!r_.U16(&v)) return false;
            if (v != 0x02FF) return Bad();
            v2_ = true;
            return true;
        }
        return Bad();
    }

    // Picture coordinates to the port's.
    int64_t MapH(int64_t h) const {
        // With a frame from 0 to 200 and a destination from 50 to 150, h = 20 maps to 50 + 20 *
        // 100 / 200 = 60. The divisor is positive because DrawPicture turns away an empty frame
        // and opcode 0x0C00 installs none. The products are 64-bit.
        const int64_t fw = int32_t{frame_.right} - frame_.left, dw = int32_t{dst_.right} - dst_.left;
        return dst_.left + FloorDiv((h - originH_ - frame_.left) * dw, fw);
    }
    int64_t MapV(int64_t v) const {
        const int64_t fh = int32_t{frame_.bottom} - frame_.top, dh = int32_t{dst_.bottom} - dst_.top;
        return dst_.top + FloorDiv((v - originV_ - frame_.top) * dh, fh);
    }
    Rect MapRect(const Rect& r) const {
        return Rect{Clamp16(MapV(r.top)), Clamp16(MapH(r.left)), Clamp16(MapV(r.bottom)),
                    Clamp16(MapH(r.right))};
    }
    // Counts a draw against the budget; false (bad data) once the picture has drawn too much.
    bool Spend(const Rect& mapped) {
        Rect bounds{}, part{};
        GetPortBounds(port_, &bounds);
        // A draw wholly outside the port costs nothing and is no error; otherwise just the visible
        // part is charged.
        if (!SectRect(&mapped, &bounds, &part)) return true;
        budget_ -= (int64_t{part.right} - part.left) * (int64_t{part.bottom} - part.top);
        return budget_ >= 0 || Bad();
    }

    // A stored region (size, bounding box, inversion points) in picture coordinates, mapped to the port's.
    bool ReadRegion(RgnHandle* out) {
        // The size word counts itself and the box: 10 means a plain rectangle, and anything beyond
        // is inversion data. On success the caller owns the region put in *out; on failure *out is
        // untouched.
        uint16_t size = 0;
        Rect box{};
        if (!r_.U16(&size)) return false;
        if (size < 10) return r_.Fail(kErrRegionOverflow);
        if (!r_.ReadRect(&box)) return false;
        std::vector<uint8_t> data(size - 10u);
        if (!data.empty() && !r_.Read(data.data(), data.size())) return false;
        Region region;
        // Without inversion data the box alone is the region. With it, the shape comes from the
        // data and the box is not consulted.
        if (data.empty()) {
            region = RectRegion(box.left, box.top, box.right, box.bottom);
        } else if (!ParseRegion(data, &region)) {
            return r_.Fail(kErrRegionOverflow);
        }
        // Into the port's coordinates; bands and spans that the mapping squeezes to nothing go.
        Region mapped;
        for (const Band& b : region.bands) {
            Band m{static_cast<int32_t>(MapV(b.top)), static_cast<int32_t>(MapV(b.bottom)), {}};
            // Scaling down can bring a band's top and bottom to the same row; such a band covers
            // nothing and is left out.
            if (m.bottom <= m.top) continue;
            for (int32_t x : b.xs)
                m.xs.push_back(static_cast<int32_t>(MapH(x)));
            mapped.bands.push_back(std::move(m));
        }
        mapped = Combine(mapped, Region{}, RegionOp::kUnion);
        RgnHandle h = NewRgn();
        if (h == nullptr) return r_.Fail(kErrMemFull);
        if (!EncodeRegion(mapped, h)) {
            DisposeRgn(h);
            return r_.Fail(kErrMemFull);
        }
        *out = h;
        return true;
    }

    // Lines of a v coordinate and the h coordinates at which membership flips from the line above, each
    // line ended by 0x7FFF, the whole by 0x7FFF.
    static bool ParseRegion(const std::vector<uint8_t>& data, Region* out) {
        // The stored lines say where membership changes, and flips carries the state down. For v =
        // 10 with 5 and 20, then v = 30 with 5 and 20, the first line opens the span 5 to 20, the
        // second cancels it, and the result is one band from 10 to 30 holding that span.
        size_t at = 0;
        auto next = [&](int32_t* v) {
            // at moves on only after this test, so it never exceeds the size and the unsigned
            // subtraction cannot wrap.
            if (data.size() - at < 2) return false;
            *v = static_cast<int16_t>(LoadBE16(data.data() + at));
            at += 2;
            return true;
        };
        std::vector<int32_t> flips;  // the current row's span edges, increasing
        std::vector<int32_t> line, merged;
        size_t edges = 0;
        int32_t v = 0, lastV = std::numeric_limits<int32_t>::min();
        while (true) {
            if (!next(&v)) return false;
            if (v == 0x7FFF) break;
            // Rows must come in strictly increasing order, or a band would end at or above its own
            // top.
            if (v <= lastV) return false;
            // A band is added with its bottom equal to its top, as its height is known only when
            // the next line arrives and fills it in here.
            if (!out->bands.empty()) out->bands.back().bottom = v;
            line.clear();
            int32_t h = 0, lastH = std::numeric_limits<int32_t>::min();
            while (true) {
                if (!next(&h)) return false;
                if (h == 0x7FFF) break;
                // Strictly increasing, because set_symmetric_difference needs sorted input and a
                // repeated edge would not cancel itself within one line.
                if (h <= lastH) return false;
                line.push_back(h);
                lastH = h;
            }
            if (line.empty()) return false;
            // The symmetric difference of the two increasing lists.
            merged.clear();
            std::set_symmetric_difference(flips.begin(), flips.end(), line.begin(), line.end(),
                                          std::back_inserter(merged));
            flips.swap(merged);
            // Edges pair up as the left and right of spans, so an odd number would leave a span
            // open to the right.
            if (flips.size() % 2) return false;
            edges += flips.size();
            if (edges > kMaxRegionEdges) return false;
            out->bands.push_back(Band{v, v, flips});
            lastV = v;
        }
        // The last line must close every span.
        if (!flips.empty()) return false;
        // Drop the closing empty band and any band that holds nothing.
        std::vector<Band> kept;
        for (Band& b : out->bands)
            if (!b.xs.empty() && b.bottom > b.top) kept.push_back(std::move(b));
        out->bands = std::move(kept);
        *out = Combine(*out, Region{}, RegionOp::kUnion);
        return true;
    }

    // The area a draw may touch: the picture's clip, narrowed by the image's own mask when it has one.
    RgnHandle DrawMask(RgnHandle imageMask) {
        if (imageMask && clip_) {
            // The intersection is written into the image's mask, never into clip_, which later
            // opcodes still need. ImageOp disposes that mask afterwards. A null result means that
            // the picture sets no limit.
            SectRgn(imageMask, clip_, imageMask);
            return imageMask;
        }
        return imageMask ? imageMask : clip_;
    }

    // Hands both colours to the current port. It follows each colour opcode, so the port's colours
    // agree with fg_ and bg_ by the time a procedure draws.
    void UseColors() {
        RGBForeColor(&fg_);
        RGBBackColor(&bg_);
    }

    // Fills the mapped rectangle with an 8 x 8 pattern in the fore (set bits) and back colours.
    bool FillPattern(const Rect& pictureRect, const std::array<uint8_t, 8>& pattern) {
        Rect mapped = MapRect(pictureRect), bounds{}, area{};
        // Charged before the buffer below is allocated, so a picture that has used up its budget
        // costs no more memory.
        if (!Spend(mapped)) return false;
        GetPortBounds(port_, &bounds);
        if (!SectRect(&mapped, &bounds, &area)) return true;
        const int32_t w = int32_t{area.right} - area.left, h = int32_t{area.bottom} - area.top;
        // Rows are rounded up to whole 32-bit units: a width of 33 gives 2 * 4 = 8 bytes. The
        // vector starts out zeroed, so just the set bits have to be written.
        const int32_t rowBytes = ((w + 31) / 32) * 4;
        std::vector<uint8_t> bits(static_cast<size_t>(rowBytes) * static_cast<size_t>(h));
        for (int32_t y = 0; y < h; ++y) {
            // The pattern is anchored to the port's coordinates, not to the rectangle's corner, so
            // neighbouring fills join without a seam. The mask also works for negative
            // coordinates: -1 & 7 is 7.
            const uint8_t p = pattern[static_cast<size_t>((y + area.top) & 7)];
            uint8_t* row = bits.data() + static_cast<size_t>(y) * static_cast<size_t>(rowBytes);
            for (int32_t x = 0; x < w; ++x)
                if ((p >> (7 - ((x + area.left) & 7))) & 1)
                    row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
        }
        // Index 0 is the background and 1 the foreground, matching clear and set pattern bits.
        const RGBColor colors[2] = {bg_, fg_};
        CTabHandle table = NewColorTable(colors, 2);
        if (table == nullptr) return r_.Fail(kErrMemFull);
        PixMap pm{};
        pm.baseAddr = reinterpret_cast<Ptr>(bits.data());
        pm.rowBytes = rowBytes;
        pm.bounds = area;
        pm.pixelSize = 1;
        pm.cmpCount = 1;
        pm.cmpSize = 1;
        pm.pixelFormat = k1MonochromePixelFormat;
        pm.pmTable = table;
        pm.hRes = pm.vRes = 72 << 16;
        PixMap* pmp = &pm;
        // Pattern fills go straight to CopyBits and do not pass through the port's bits procedure.
        // The map borrows the local bit buffer, which has to live until this call returns.
        CopyBits(&pmp, port_->portPixMap, &area, &area, kSrcCopyMode, clip_);
        // Read before the table is disposed, so that the copy's own result is the one kept.
        const VYStatus err = PWError();
        DisposeCTable(table);
        return err == kErrNone || r_.Fail(err);
    }

    bool RectOp(uint16_t op) {
        // Bit 3 marks the forms that repeat the last rectangle: 0x31 reads a rectangle and paints
        // it with the pen pattern, 0x39 paints that rectangle again without reading anything.
        if ((op & 0x08) == 0 && !r_.ReadRect(&lastRect_)) return false;
        switch (op & 0x07) {
            case 0: {  // frame: the pen's outline inside the rectangle
                const Rect& q = lastRect_;
                // The pen is held to the rectangle's own size, so a thick pen fills a small
                // rectangle instead of spilling out of it. For an inverted rectangle the value is
                // meaningless, but the test below returns before it is used.
                const int16_t pv = static_cast<int16_t>(std::min<int32_t>(penV_, q.bottom - q.top));
                const int16_t ph = static_cast<int16_t>(std::min<int32_t>(penH_, q.right - q.left));
                if (q.bottom <= q.top || q.right <= q.left) return true;
                // The horizontal and vertical sides overlap in the corners. That does not show,
                // since the pattern is copied and anchored to the port, though the corner pixels
                // are charged to the budget twice.
                const Rect sides[4] = {{q.top, q.left, static_cast<int16_t>(q.top + pv), q.right},
                                       {static_cast<int16_t>(q.bottom - pv), q.left, q.bottom, q.right},
                                       {q.top, q.left, q.bottom, static_cast<int16_t>(q.left + ph)},
                                       {q.top, static_cast<int16_t>(q.right - ph), q.bottom, q.right}};
                for (const Rect& s : sides)
                    if (!FillPattern(s, pnPat_)) return false;
                return true;
            }
            case 1:
                return FillPattern(lastRect_, pnPat_);
            case 2:
                return FillPattern(lastRect_, bkPat_);
            case 4:
                return FillPattern(lastRect_, fillPat_);
            default:  // invert and the reserved forms draw nothing
                return true;
        }
    }

    bool ReadImageHeader(bool direct, ImageHeader* h) {
        if (direct && !r_.Skip(4)) return false;  // base address
        uint16_t rowBytes = 0;
        if (!r_.U16(&rowBytes) || !r_.ReadRect(&h->bounds)) return false;
        // The top bit of the row bytes tells a pixel map from a bitmap, in version 2 only. A
        // stored 0x8190 there means a pixel map with rows of 0x190 = 400 bytes.
        h->pixMap = direct || (v2_ && (rowBytes & 0x8000));
        h->rowBytes = rowBytes & (v2_ ? 0x3FFF : 0x7FFF);
        h->width = int32_t{h->bounds.right} - h->bounds.left;
        h->height = int32_t{h->bounds.bottom} - h->bounds.top;
        if (h->pixMap) {
            // The rest of the pixel map record, in the order VYRecordPixels writes it: version,
            // pack type, pack size, two resolutions, then pixel type, pixel size, component count
            // and component size from offset 16 on. The remaining 12 bytes are read and ignored.
            uint8_t rest[36];
            if (!r_.Read(rest, sizeof(rest))) return false;
            h->packType = static_cast<int16_t>(LoadBE16(rest + 2));
            h->pixelType = static_cast<int16_t>(LoadBE16(rest + 16));
            h->pixelSize = static_cast<int16_t>(LoadBE16(rest + 18));
            h->cmpCount = static_cast<int16_t>(LoadBE16(rest + 20));
            h->cmpSize = static_cast<int16_t>(LoadBE16(rest + 22));
        }
        if (h->width < 0 || h->height < 0) return Bad();
        const int16_t s = h->pixelSize;
        // Direct images must have 16 or 32 bits per pixel, indexed ones 1, 2, 4 or 8.
        // ReadColorTable shifts by this depth, so an unchecked value must not get past here.
        if (direct) {
            if ((s != 16 && s != 32) || (s == 32 && h->cmpCount != 3 && h->cmpCount != 4)) return Bad();
        } else if (s != 1 && s != 2 && s != 4 && s != 8) {
            return Bad();
        }
        if (h->packType < 0 || h->packType > 4 || (h->packType == 2 && s != 32) ||
            (h->packType == 3 && s != 16) || (h->packType == 4 && s != 32))
            return Bad();
        // Width and height each fit in 16 bits, but their product may not fit in 32, so it is
        // formed in 64 bits before being held against the cap.
        if (int64_t{h->width} * h->height > kMaxImagePixels) return Bad();
        // A stored row must have room for its pixels: 100 pixels of 4 bits need at least 50 row
        // bytes.
        if (int64_t{h->rowBytes} * 8 < int64_t{h->width} * s) return Bad();
        return true;
    }

    // The colour table of an indexed pixel image, as a table of 2^depth entries (missing ones black).
    bool ReadColorTable(const ImageHeader& h, SourceImage* img) {
        // The table always gets 2^depth entries, so any pixel value finds a colour even if the
        // picture lists fewer. At 4 bits that is 16 entries, black until filled.
        const int count = 1 << h.pixelSize;
        std::vector<RGBColor> colors(static_cast<size_t>(count), RGBColor{0, 0, 0});
        int32_t storedSeed = 0;
        if (h.pixMap) {
            uint8_t head[8];
            if (!r_.Read(head, sizeof(head))) return false;
            storedSeed = static_cast<int32_t>(LoadBE32(head));
            const uint16_t flags = LoadBE16(head + 4);
            const int16_t size = static_cast<int16_t>(LoadBE16(head + 6));
            // The stored size is the entry count less one: -1 is an empty table, 255 a full one of
            // 256.
            if (size < -1 || size > 255) return Bad();
            for (int i = 0; i <= size; ++i) {
                uint8_t e[8];
                if (!r_.Read(e, sizeof(e))) return false;
                // With the top flag bit set the entries are in order and their value word is
                // ignored; otherwise that word is the index. An entry with an index outside the
                // table is dropped, but its 8 bytes are still consumed.
                const int index = (flags & 0x8000) ? i : LoadBE16(e);
                if (index >= 0 && index < count)
                    colors[static_cast<size_t>(index)] = {LoadBE16(e + 2), LoadBE16(e + 4), LoadBE16(e + 6)};
            }
        } else {
            // A bitmap carries no table: clear bits take the picture's background colour and set
            // bits its foreground, as they stand at this opcode.
            colors[0] = bg_;
            colors[1] = fg_;
        }
        img->table = NewColorTable(colors.data(), static_cast<int16_t>(count));
        if (img->table == nullptr) return r_.Fail(kErrMemFull);
        // A stored seed of a standard table is kept when the colours are that table's (so that a grey
        // image reads as one); any other table keeps the fresh seed it was made with.
        if (storedSeed >= 1 && storedSeed <= 40 && (storedSeed <= 8 || storedSeed >= 33)) {
            CTabHandle standard = GetCTable(static_cast<int16_t>(storedSeed));
            // The entry count is compared first, so the loop cannot run past the end of a shorter
            // standard table.
            bool same = standard && *standard && (*standard)->ctSize == count - 1;
            for (int i = 0; same && i < count; ++i) {
                const RGBColor& a = (*standard)->ctTable[i].rgb;
                same = a.red == colors[static_cast<size_t>(i)].red && a.green == colors[static_cast<size_t>(i)].green &&
                       a.blue == colors[static_cast<size_t>(i)].blue;
            }
            if (standard) DisposeCTable(standard);
            if (same) (*img->table)->ctSeed = storedSeed;
        }
        return true;
    }

    // The rows of a pixel image into img in this layer's layout: indexed and 16-bit rows as stored,
    // 32-bit rows as A, R, G, B bytes.
    bool ReadRows(const ImageHeader& h, bool packedOp, SourceImage* img) {
        const int32_t s = h.pixelSize;
        const bool wide = s == 32;
        // Rows in memory are padded to 4 bytes whatever the picture used: 10 pixels of 1 bit take
        // ((10 + 31) / 32) * 4 = 4 bytes.
        img->rowBytes = wide ? h.width * 4 : ((h.width * s + 31) / 32) * 4;
        const int16_t packType = h.packType;
        // Rows come without a count when the opcode is an unpacked one, when they are under 8
        // bytes, or when pack type 1 says so.
        const bool unpacked = !packedOp || h.rowBytes < 8 || packType == 1;
        // Bytes a row unpacks to.
        const size_t rowLength = wide && !unpacked && packType != 2
                                     ? static_cast<size_t>(h.cmpCount) * h.width
                                 : wide && packType == 2 ? static_cast<size_t>(h.width) * 3
                                                         : static_cast<size_t>(h.rowBytes);
        if (wide && unpacked && h.rowBytes < h.width * 4) return Bad();
        // When no pixels are wanted there is no row buffer; the loop below then just moves past
        // the data.
        std::vector<uint8_t> row(noPixels_ ? 0 : rowLength), packed;
        const size_t outRow = static_cast<size_t>(img->rowBytes);
        // Rows of more than 250 row bytes carry 2-byte counts. Some writers count by the packed row's own
        // length instead, which for 32-bit rows of 250 bytes or fewer gives 1-byte counts: the first row
        // tells, since a 2-byte count is then at most 252 and a 1-byte count, read as the high byte of a
        // 2-byte one, at least 256.
        int countBytes = h.rowBytes > 250 && rowLength > 250 ? 2 : h.rowBytes > 250 ? 0 : 1;
        // The longest a packed row can get: PackBits adds at most one byte for each 128 bytes of
        // incompressible data.
        const size_t mostPacked = rowLength + (rowLength + 127) / 128;
        for (int32_t y = 0; y < h.height; ++y) {
            if (unpacked || packType == 2) {
                if (noPixels_) {
                    if (!r_.Skip(rowLength)) return false;
                    continue;
                }
                if (!r_.Read(row.data(), rowLength)) return false;
            } else {
                uint16_t count = 0;
                size_t have = 0;  // bytes of the row's codes already read
                if (countBytes == 0) {
                    uint8_t b[2];
                    if (!r_.Read(b, 2)) return false;
                    const uint16_t word = LoadBE16(b);
                    // With 63 pixels in three components the limit is 189 + 2 = 191. The bytes 00
                    // B0 read as 176, so counts have two bytes. The bytes B0 05 read as 45061, so
                    // the count is the single byte 176 and 05 is already the row's first code
                    // byte. The choice then holds for the rows that follow.
                    countBytes = word <= mostPacked ? 2 : 1;
                    if (countBytes == 2) {
                        count = word;
                    } else {
                        count = b[0];
                        packed.assign(1, b[1]);
                        have = 1;
                    }
                } else if (countBytes == 2) {
                    if (!r_.U16(&count)) return false;
                } else {
                    uint8_t c = 0;
                    if (!r_.U8(&c)) return false;
                    count = c;
                }
                // A count of zero after a code byte was taken would make the subtraction below
                // wrap.
                if (count < have) return Bad();
                if (noPixels_) {
                    if (count > have && !r_.Skip(count - have)) return false;
                    continue;
                }
                packed.resize(count);
                if (count > have && !r_.Read(packed.data() + have, count - have)) return false;
                const uint8_t* at = packed.data();
                // 16-bit images are packed in units of whole pixels, the rest in bytes. Decoding
                // one with the other's routine would misread the run lengths.
                const VYStatus err = s == 16 ? VYUnpackWordBitsRow(&at, at + count, row.data(), rowLength)
                                          : VYUnpackBitsRow(&at, at + count, row.data(), rowLength);
                if (err) return Bad();
            }
            if (outRow == 0) continue;  // an image of no columns: its rows' data is read and passed over
            // Grown row by row, so that a picture claiming a huge image costs only what its data holds.
            const size_t base = img->pixels.size();
            img->pixels.resize(base + outRow);
            uint8_t* out = img->pixels.data() + base;
            if (!wide) {
                // The stored row can be longer or shorter than the padded one. A 10-pixel bitmap
                // row may be stored in 2 bytes: those are copied and the other 2 stay zero from
                // the resize.
                std::memcpy(out, row.data(), std::min(outRow, rowLength));
                continue;
            }
            const size_t w = static_cast<size_t>(h.width);
            if (unpacked) {
                std::memcpy(out, row.data(), w * 4);
                // With three components the first byte of each pixel carries no alpha, so it is
                // made opaque.
                if (h.cmpCount == 3)
                    for (size_t x = 0; x < w; ++x)
                        out[4 * x] = 0xFF;
            } else if (packType == 2) {
                for (size_t x = 0; x < w; ++x) {
                    out[4 * x] = 0xFF;
                    std::memcpy(out + 4 * x + 1, row.data() + 3 * x, 3);
                }
            } else {
                // The components lie one after the other, alpha first when there are four. For two
                // pixels in three components, R0 R1 G0 G1 B0 B1 becomes FF R0 G0 B0 FF R1 G1 B1.
                const uint8_t* planes = row.data();
                const bool alpha = h.cmpCount == 4;
                const uint8_t* red = planes + (alpha ? w : 0);
                for (size_t x = 0; x < w; ++x) {
                    out[4 * x] = alpha ? planes[x] : 0xFF;
                    out[4 * x + 1] = red[x];
                    out[4 * x + 2] = red[w + x];
                    out[4 * x + 3] = red[2 * w + x];
                }
            }
        }
        return true;
    }

    int16_t DrawMode(uint16_t mode, const ImageHeader& h) const {
        // The dither flag is split off and put back on whichever mode is chosen, so replacing an
        // unsupported mode does not lose it.
        const int16_t dither = static_cast<int16_t>(mode & kDitherCopyMode);
        const int base = mode & 0x3F;
        if (base == kSrcOrMode) {
            // OR is drawn here only between indexed images of one depth; a bitmap ORed elsewhere leaves
            // its back-coloured pixels alone, which is what the transparent mode does.
            PixMapHandle dst = port_->portPixMap;
            if (dst && *dst && (*dst)->pixelSize == h.pixelSize && h.pixelSize <= 8)
                return static_cast<int16_t>(kSrcOrMode | dither);
            return static_cast<int16_t>(kTransparentMode | dither);
        }
        if (base == kSrcCopyMode || base == kNotSrcCopyMode || (base >= kBlendMode && base <= kAdMinMode))
            return static_cast<int16_t>(base | dither);
        // Modes not handled above are drawn as a plain copy, so the image appears even where its
        // combination with the background is not reproduced.
        return static_cast<int16_t>(kSrcCopyMode | dither);
    }

    bool ImageOp(uint16_t op) {
        // The opcode's value tells the layout: 0x9A and up have direct pixels and no colour table,
        // 0x98 and up may have packed rows, and odd ones carry a mask region before the rows. The
        // parts below must be read in exactly this order.
        const bool direct = op >= 0x9A, masked = (op & 1) != 0;
        ImageHeader h;
        SourceImage img;
        if (!ReadImageHeader(direct, &h)) return false;
        if (!direct && !ReadColorTable(h, &img)) return false;
        Rect srcRect{}, dstRect{};
        uint16_t mode = 0;
        if (!r_.ReadRect(&srcRect) || !r_.ReadRect(&dstRect) || !r_.U16(&mode)) return false;
        RgnHandle mask = nullptr;
        if (masked && !ReadRegion(&mask)) return false;
        // Drawing waits until the whole image has been read, so a truncated one leaves no partial
        // result. The mask is disposed on success and failure alike.
        const bool ok = ReadRows(h, op >= 0x98, &img) && DrawImage(h, img, srcRect, dstRect, mode, mask);
        if (mask) DisposeRgn(mask);
        return ok;
    }

    bool DrawImage(const ImageHeader& h, const SourceImage& img, const Rect& srcRect, const Rect& dstRect,
                   uint16_t mode, RgnHandle mask) {
        // Tested only now, after the rows have been consumed, so an empty image still leaves the
        // reader at the next opcode.
        if (h.width == 0 || h.height == 0) return true;
        const Rect mapped = MapRect(dstRect);
        if (!Spend(mapped)) return false;
        PixMap pm{};
        // The map borrows the pixels and the colour table of img, so a bits procedure must not
        // keep either beyond its call.
        pm.baseAddr = reinterpret_cast<Ptr>(const_cast<uint8_t*>(img.pixels.data()));
        pm.rowBytes = img.rowBytes;
        pm.bounds = h.bounds;
        pm.pixelType = static_cast<int16_t>(h.pixelSize > 8 ? 16 : 0);
        pm.pixelSize = h.pixelSize;
        // Given as three components even when four were stored; the alpha byte stays in the 32-bit
        // pixels.
        pm.cmpCount = h.pixelSize > 8 ? 3 : 1;
        pm.cmpSize = static_cast<int16_t>(h.pixelSize == 32 ? 8 : h.pixelSize == 16 ? 5 : h.pixelSize);
        pm.pixelFormat = h.pixelSize == 32   ? k32ARGBPixelFormat
                         : h.pixelSize == 16 ? k16BE555PixelFormat
                                             : static_cast<OSType>(h.pixelSize);
        pm.pmTable = img.table;
        pm.hRes = pm.vRes = 72 << 16;
        // Marks an image that was a bitmap in the picture, so that a replaced bits procedure can
        // tell it from a one-bit pixel map. StdBits clears the mark before copying.
        if (!h.pixMap) pm.pmVersion = kVYPlainBitMap;
        // The procedure is still called, with the image's geometry but no pixels; StdBits takes
        // the null address as nothing to draw.
        if (noPixels_) pm.baseAddr = nullptr;
        LMSetPWErr(kErrNone);
        // The source rectangle stays in the image's own coordinates, while the destination and the
        // mask are already in the port's.
        bits_(&pm, &srcRect, &mapped, DrawMode(mode, h), DrawMask(mask));
        const VYStatus err = PWError();
        return err == kErrNone || r_.Fail(err);
    }

    // n more bytes onto the end of out, which grows as they arrive, so that a length the picture
    // cannot back costs only what it holds.
    bool ReadGrowing(std::vector<uint8_t>* out, uint32_t n) {
        // Memory grows by 1 MiB steps and each step must be filled before the next. A length of 2
        // GB backed by a few bytes therefore fails during the first step.
        constexpr uint32_t kChunk = 1u << 20;
        const size_t start = out->size();
        for (uint32_t got = 0; got < n;) {
            const uint32_t step = std::min(kChunk, n - got);
            out->resize(start + got + step);
            if (!r_.Read(out->data() + start + got, step)) return false;
            got += step;
        }
        return true;
    }

    // A compressed image: its data length, then version, matrix, matte size and rectangle, mode, source
    // rectangle, accuracy and mask size, the matte and the mask, the image description and the data.
    bool CompressedImageOp() {
        uint32_t length = 0;
        if (!r_.U32(&length)) return false;
        constexpr uint32_t kFixed = 68;
        // At least the fixed part and the smallest description must fit: 68 + 86 = 154 bytes. The
        // test also keeps the subtraction of kFixed below from wrapping.
        if (length < kFixed + kImageDescriptionMinimum) return Bad();
        uint8_t head[kFixed];
        if (!r_.Read(head, sizeof head)) return false;
        MatrixRecord matrix{};
        for (int i = 0; i < 9; ++i)
            matrix.matrix[i / 3][i % 3] = static_cast<Fixed>(LoadBE32(head + 2 + 4 * i));
        // The offsets follow from the layout: the version takes 2 bytes and the matrix 36, so the
        // matte size is at 38. Then come the matte's rectangle at 42, the mode at 50, the source
        // rectangle at 52, the accuracy at 60 and the mask size at 64.
        const uint32_t matteSize = LoadBE32(head + 38);
        const uint16_t mode = LoadBE16(head + 50);
        const Rect srcRect{static_cast<int16_t>(LoadBE16(head + 52)), static_cast<int16_t>(LoadBE16(head + 54)),
                           static_cast<int16_t>(LoadBE16(head + 56)), static_cast<int16_t>(LoadBE16(head + 58))};
        const uint32_t maskSize = LoadBE32(head + 64);
        uint32_t left = length - kFixed;
        // Two comparisons instead of one sum, because the sum can wrap: two sizes of 0x80000000
        // would add up to 0 and pass.
        if (matteSize > left || maskSize > left - matteSize) return Bad();
        if (!r_.Skip(uint64_t{matteSize} + maskSize)) return false;  // drawn without matte and mask
        left -= matteSize + maskSize;
        if (left < kImageDescriptionMinimum) return Bad();
        uint8_t sizeBytes[4];
        if (!r_.Read(sizeBytes, 4)) return false;
        // The description begins with its own size. Those 4 bytes are read ahead to learn the
        // length and then kept as the start of the copy.
        const uint32_t descSize = LoadBE32(sizeBytes);
        if (descSize < kImageDescriptionMinimum || descSize > left) return Bad();
        // Read before its handle is made: a size the picture cannot back costs only what it holds.
        std::vector<uint8_t> descBytes(sizeBytes, sizeBytes + 4);
        if (!ReadGrowing(&descBytes, descSize - 4)) return false;
        Handle desc = NewHandle(static_cast<Size>(descSize));
        if (desc == nullptr) return r_.Fail(kErrMemFull);
        std::memcpy(*desc, descBytes.data(), descSize);
        left -= descSize;
        const auto* d = reinterpret_cast<const uint8_t*>(*desc);
        uint32_t dataSize = LoadBE32(d + 44);
        // A data size that is zero or larger than what is left is replaced by the remainder of the
        // opcode.
        if (dataSize == 0 || dataSize > left) dataSize = left;
        std::vector<uint8_t> data;
        bool ok = true;
        if (noPixels_) {
            ok = r_.Skip(dataSize);
        } else {
            ok = ReadGrowing(&data, dataSize);
        }
        // Steps over whatever follows the image data, so the next opcode is looked for at the end
        // given by the opcode's length.
        ok = ok && r_.Skip(left - dataSize);
        if (ok) {
            // Lives on the stack and is reached through pmExt; with the data and the description
            // it is valid only while the pixel procedure runs.
            VYCompressedPixMapInfo info{desc, noPixels_ ? nullptr : reinterpret_cast<Ptr>(data.data()),
                                        static_cast<int32_t>(dataSize)};
            const int16_t depth = static_cast<int16_t>(LoadBE16(d + 82));
            PixMap pm{};
            pm.bounds = Rect{0, 0, static_cast<int16_t>(LoadBE16(d + 34)), static_cast<int16_t>(LoadBE16(d + 32))};
            // Depths above 32 stand for grey images and are given here as plain depths: 40 becomes
            // 8.
            pm.pixelSize = depth > 32 ? static_cast<int16_t>(depth - 32) : depth;
            pm.pixelFormat = kVYCompressedPixelFormat;
            pm.pmExt = reinterpret_cast<RefConType>(&info);
            pm.hRes = static_cast<Fixed>(LoadBE32(d + 36));
            pm.vRes = static_cast<Fixed>(LoadBE32(d + 40));
            // The image's place in the picture, then the picture's in the port.
            MatrixRecord toPort{};
            SetIdentityMatrix(&toPort);
            // Moves the frame's corner to the origin, scales, then moves to the destination, and
            // this order matters. With a frame from 0 to 200 and a destination from 50 to 150, x =
            // 20 goes to 10 and then 60, the same place MapH gives.
            TranslateMatrix(&toPort, Long2Fix(-(originH_ + frame_.left)),
                            Long2Fix(-(originV_ + frame_.top)));
            const int32_t fw = int32_t{frame_.right} - frame_.left, fh = int32_t{frame_.bottom} - frame_.top;
            const int32_t dw = int32_t{dst_.right} - dst_.left, dh = int32_t{dst_.bottom} - dst_.top;
            ScaleMatrix(&toPort, FixRatio(dw, fw), FixRatio(dh, fh), 0, 0);
            TranslateMatrix(&toPort, Long2Fix(dst_.left), Long2Fix(dst_.top));
            // The image's own matrix applies first and the picture's mapping second; the product
            // ends up in toPort.
            ConcatMatrix(&matrix, &toPort);
            LMSetPWErr(kErrNone);
            PixMap* pmp = &pm;
            pix_(&pmp, &srcRect, &toPort, static_cast<int16_t>(mode), clip_, nullptr, nullptr, 0);
            const VYStatus err = PWError();
            if (err) ok = r_.Fail(err);
        }
        DisposeHandle(desc);
        return ok;
    }

    // A pixel pattern: its one-bit form, then for a colour pattern a pixel image with its colour table
    // (read and passed over), for a dither pattern its colour.
    bool PixPatOp() {
        uint16_t type = 0;
        if (!r_.U16(&type) || !r_.Skip(8)) return false;
        // A dither pattern has just its 6-byte colour behind the one-bit form.
        if (type == 2) return r_.Skip(6);
        if (type != 1) return true;
        ImageHeader h;
        SourceImage img;
        if (!ReadImageHeader(false, &h)) return false;
        if (!h.pixMap) return Bad();
        // No length is stored ahead of the pattern's pixels, so the table and rows have to be
        // decoded to find where they end. Both go when img leaves scope, and the current patterns
        // stay as they were.
        return ReadColorTable(h, &img) && ReadRows(h, true, &img);
    }

    bool SkipWordLength() {
        uint16_t n = 0;
        return r_.U16(&n) && r_.Skip(n);
    }
    bool SkipLongLength() {
        uint32_t n = 0;
        return r_.U32(&n) && r_.Skip(n);
    }
    // The argument is the number of position bytes ahead of the character count: 4 for a full
    // position, 1 for a single offset, 2 for a pair of offsets. The text itself is not drawn.
    bool SkipText(size_t before) {
        uint8_t n = 0;
        return r_.Skip(before) && r_.U8(&n) && r_.Skip(n);
    }
    bool ReadPattern(std::array<uint8_t, 8>* p) { return r_.Read(p->data(), 8); }
    // Expects the address of fg_ or bg_, because UseColors sends those two members to the port,
    // not the colour just read.
    bool ReadRGB(RGBColor* c) {
        uint8_t b[6];
        if (!r_.Read(b, 6)) return false;
        *c = {LoadBE16(b), LoadBE16(b + 2), LoadBE16(b + 4)};
        UseColors();
        return true;
    }

    // Returns true to go on and false to stop with an error recorded. The operand lengths matter
    // even for opcodes that are ignored: one byte too many or too few and the rest of the picture
    // would be read as different opcodes.
    bool Opcode(uint16_t op) {
        switch (op) {
            case 0x00:
                return true;
            case 0x01: {
                RgnHandle clip = nullptr;
                // The old clip is let go only once the new one has been read completely; clip_
                // owns the region from then on.
                if (!ReadRegion(&clip)) return false;
                if (clip_) DisposeRgn(clip_);
                clip_ = clip;
                return true;
            }
            case 0x02:
                return ReadPattern(&bkPat_);
            case 0x03:
            case 0x05:
            case 0x08:
            case 0x0D:
            case 0x15:
            case 0x16:
            case 0x23:
            case 0xA0:
                return r_.Skip(2);
            case 0x04:
                return r_.Skip(1);
            case 0x06:
            case 0x0B:
            case 0x21:
            case 0x68:
            case 0x69:
            case 0x6A:
            case 0x6B:
            case 0x6C:
            case 0x6D:
            case 0x6E:
            case 0x6F:
                return r_.Skip(4);
            case 0x07: {
                int16_t v = 0, h = 0;
                if (!r_.I16(&v) || !r_.I16(&h)) return false;
                // The pen size comes vertical first, unlike the origin below, which comes
                // horizontal first. Negative sizes count as zero, and a zero size frames nothing.
                penV_ = std::max<int16_t>(v, 0);
                penH_ = std::max<int16_t>(h, 0);
                return true;
            }
            case 0x09:
                return ReadPattern(&pnPat_);
            case 0x0A:
                return ReadPattern(&fillPat_);
            case 0x0C: {
                int16_t dh = 0, dv = 0;
                if (!r_.I16(&dh) || !r_.I16(&dv)) return false;
                originH_ += dh;
                originV_ += dv;
                return true;
            }
            case 0x0E:
            case 0x0F: {
                uint32_t c = 0;
                if (!r_.U32(&c)) return false;
                (op == 0x0E ? fg_ : bg_) = ClassicColor(c);
                UseColors();
                return true;
            }
            case 0x10:
            case 0x20:
                return r_.Skip(8);
            case 0x11:
                // A version opcode inside the picture: its operand is one byte in version 1 and
                // two in version 2. It is passed over and does not change v2_.
                return r_.Skip(v2_ ? 2 : 1);
            case 0x12:
            case 0x13:
            case 0x14:
                return PixPatOp();
            case 0x1A:
                return ReadRGB(&fg_);
            case 0x1B:
                return ReadRGB(&bg_);
            case 0x1D:
            case 0x1F:
            case 0x22:
                return r_.Skip(6);
            case 0x28:
                return SkipText(4);
            case 0x29:
            case 0x2A:
                return SkipText(1);
            case 0x2B:
                return SkipText(2);
            case 0x90:
            case 0x91:
            case 0x98:
            case 0x99:
            case 0x9A:
            case 0x9B:
                return ImageOp(op);
            case 0xA1: {
                uint16_t kind = 0;
                return r_.U16(&kind) && SkipWordLength();
            }
            case 0x0C00: {
                uint8_t b[24];
                if (!r_.Read(b, sizeof(b))) return false;
                // An extended header gives the coordinate frame at the picture's own resolution.
                if (static_cast<int16_t>(LoadBE16(b)) == -2) {
                    const Rect src{
                        static_cast<int16_t>(LoadBE16(b + 12)), static_cast<int16_t>(LoadBE16(b + 14)),
                        static_cast<int16_t>(LoadBE16(b + 16)), static_cast<int16_t>(LoadBE16(b + 18))};
                    // From here on picture coordinates are mapped from this rectangle instead of
                    // the frame in the picture's header. An empty one is ignored, as the mapping
                    // divides by its width and height.
                    if (!EmptyRect(&src)) frame_ = src;
                }
                return true;
            }
            default:
                break;
        }
        if (op >= 0x30 && op <= 0x3F) return RectOp(op);
        // Shapes that are not drawn. Bit 3 again means "same as before", with no operand; the
        // other forms carry an 8-byte rectangle.
        if (op >= 0x40 && op <= 0x5F) return (op & 0x08) ? true : r_.Skip(8);
        if (op >= 0x60 && op <= 0x67) return r_.Skip(12);
        if ((op >= 0x70 && op <= 0x77) || (op >= 0x80 && op <= 0x87)) {
            uint16_t size = 0;
            if (!r_.U16(&size)) return false;
            // The size word counts itself, so a size of 10 leaves 8 bytes to skip. Anything under
            // 2 would make the subtraction wrap.
            if (size < 2) return Bad();
            return r_.Skip(size - 2u);
        }
        if ((op >= 0x78 && op <= 0x7F) || (op >= 0x88 && op <= 0x8F)) return true;
        if ((op >= 0x17 && op <= 0x19) || op == 0x1C || op == 0x1E) return true;
        if ((op >= 0x24 && op <= 0x27) || (op >= 0x2C && op <= 0x2F) || (op >= 0x92 && op <= 0x97) ||
            (op >= 0x9C && op <= 0x9F) || (op >= 0xA2 && op <= 0xAF))
            return SkipWordLength();
        if (op >= 0xB0 && op <= 0xCF) return true;
        if (op >= 0xD0 && op <= 0xFE) return SkipLongLength();
        // In this range the opcode's high byte is the operand's length in words: 0x0200 is
        // followed by 2 * 2 = 4 bytes.
        if (op >= 0x0100 && op <= 0x7FFF) return r_.Skip((op >> 8) * 2u);
        if (op >= 0x8000 && op <= 0x80FF) return true;
        if (op == 0x8200) return CompressedImageOp();
        return SkipLongLength();  // 0x8100 and up
    }
};

}  // namespace

void SetStdCProcs(CQDProcs* procs) {
    // Slots not set below are left null by the reset. DrawPicture falls back to the standard
    // routine for a null get, bits or pixel slot.
    if (procs == nullptr) return SetError(kErrParam);
    *procs = CQDProcs{};
    procs->getPicProc = StdGetPic;
    procs->bitsProc = StdBits;
    procs->pixProc = StdPix;
    procs->putPicProc = StdPutPic;
    SetError(kErrNone);
}

void StdBits(const PixMap* srcBits, const Rect* srcRect, const Rect* dstRect, int16_t mode, RgnHandle maskRgn) {
    if (srcBits == nullptr || srcRect == nullptr || dstRect == nullptr) return SetError(kErrParam);
    if (srcBits->baseAddr == nullptr) return SetError(kErrNone);  // a scan's image: nothing to draw
    GrafPtr port = nullptr;
    GetPort(&port);
    if (port == nullptr || !IsValidPort(port) || port->portPixMap == nullptr) return SetError(kErrParam);
    // Works on a copy, so the caller's map keeps its bitmap mark while CopyBits sees a plain
    // version of 0. The pointer to a local pointer below takes the place of a handle.
    PixMap pm = *srcBits;
    pm.pmVersion = 0;
    PixMap* pmp = &pm;
    CopyBits(&pmp, port->portPixMap, srcRect, dstRect, mode, maskRgn);
}

void VYSetCompressedPixMapDrawer(VYCompressedPixMapDrawer drawer) {
    // Release here pairs with acquire in the getter: a thread that sees the new drawer also sees
    // what was written before it was installed. Until one is installed the getter returns null.
    gCompressedDrawer.store(drawer, std::memory_order_release);
}

VYCompressedPixMapDrawer VYGetCompressedPixMapDrawer() {
    return gCompressedDrawer.load(std::memory_order_acquire);
}

void StdGetPic(void* dataPtr, int16_t byteCount) {
    StdSource& s = tStdSource;
    if (byteCount < 0 || (byteCount > 0 && dataPtr == nullptr)) return LMSetPWErr(kErrParam);
    // All or nothing: a request for more than is left copies no bytes and does not move the
    // source. Success does not clear the error, which is why Reader clears it before each call.
    if (!s.active || static_cast<size_t>(byteCount) > s.left) return LMSetPWErr(kErrEOF);
    std::memcpy(dataPtr, s.at, static_cast<size_t>(byteCount));
    s.at += byteCount;
    s.left -= static_cast<size_t>(byteCount);
}

bool VYGetPictureFrame(PicHandle picture, Rect* frame) {
    Handle h = reinterpret_cast<Handle>(picture);
    // The header is a 2-byte size and an 8-byte frame, so a shorter handle has no frame to give.
    // The output is untouched on failure.
    if (frame == nullptr || h == nullptr || !IsValidHandle(h) || *h == nullptr ||
        GetHandleSize(h) < static_cast<Size>(kPictureHeaderSize))
        return false;
    const auto* p = reinterpret_cast<const uint8_t*>(*h);
    *frame = Rect{static_cast<int16_t>(LoadBE16(p + 2)), static_cast<int16_t>(LoadBE16(p + 4)),
                  static_cast<int16_t>(LoadBE16(p + 6)), static_cast<int16_t>(LoadBE16(p + 8))};
    return true;
}

void DrawPicture(PicHandle picture, const Rect* dstRect) {
    Rect frame{};
    if (dstRect == nullptr || !VYGetPictureFrame(picture, &frame)) return SetError(kErrParam);
    GrafPtr port = nullptr;
    GetPort(&port);
    if (port == nullptr || !IsValidPort(port) || port->portPixMap == nullptr) return SetError(kErrParam);
    // Nothing to draw is not an error. Returning here also keeps a frame without width or height
    // away from the divisions in the mapping.
    if (EmptyRect(&frame) || EmptyRect(dstRect)) return SetError(kErrNone);

    Handle h = reinterpret_cast<Handle>(picture);
    const SInt8 state = HGetState(h);
    // The source below holds a raw pointer into the block, so the handle must not move while
    // opcodes allocate memory. Its earlier state is put back at the end, and a handle that was
    // already locked stays so.
    HLock(h);
    const StdSource saved = tStdSource;
    tStdSource = StdSource{reinterpret_cast<const uint8_t*>(*h) + kPictureHeaderSize,
                           static_cast<size_t>(GetHandleSize(h)) - kPictureHeaderSize, true};
    CQDProcsPtr procs = port->grafProcs;
    PWGetPicProcPtr getPic = procs && procs->getPicProc ? procs->getPicProc : StdGetPic;
    const QDBitsProcPtr bits = procs ? procs->bitsProc : nullptr;
    const QDPixProcPtr pix = procs ? procs->pixProc : nullptr;

    RGBColor fore{}, back{};
    GetForeColor(&fore);
    GetBackColor(&back);
    const RGBColor black{0, 0, 0}, white{0xFFFF, 0xFFFF, 0xFFFF};
    // A picture starts out black on white, as the drawer's own fg_ and bg_ do. The port's colours
    // were saved above because colour opcodes change them.
    RGBForeColor(&black);
    RGBBackColor(&white);
    VYStatus err = kErrNone;
    {
        // The inner block ends the drawer's life, and with it the picture's clip, before the
        // port's state is restored.
        PictureDrawer drawer(getPic, port, frame, *dstRect, bits, pix);
        err = drawer.Run();
    }
    // The procedure may have changed the current port; colours go back on the port drawn into.
    GrafPtr now = nullptr;
    GetPort(&now);
    SetPort(port);
    RGBForeColor(&fore);
    RGBBackColor(&back);
    // A port that a procedure left current stays current; it is set aside only while the colours
    // are restored.
    if (now != port && IsValidPort(now)) SetPort(now);
    tStdSource = saved;
    HSetState(h, state);
    // Set last, so that the restoring calls above cannot cover the drawing's result.
    SetError(err);
}

void KillPicture(PicHandle picture) {
    DisposeHandle(reinterpret_cast<Handle>(picture));
    SetError(kErrNone);
}

PicHandle GetPicture(int16_t pictureID) {
    return reinterpret_cast<PicHandle>(GetResource(FourCC("PICT"), pictureID));
}

// ---- Picture files ----

namespace {

// The picture file DrawPictureFile reads from: buffered reads at the file's mark.
struct FileSource {
    SInt16 refNum = 0;
    // At 32 KB this is too large to put on the stack without thought; DrawPictureFile allocates
    // the whole struct on the heap.
    uint8_t buffer[32768];
    size_t at = 0, have = 0;
    int64_t readSoFar = 0, total = 0;
    const VYPictureProgressProcRecord* progress = nullptr;
    // The value of readSoFar at the last progress call; the next one comes at least a sixteenth of
    // the total later.
    int64_t reportedAt = 0;
};
thread_local FileSource* tFileSource = nullptr;

void FileGetPic(void* dataPtr, int16_t byteCount) {
    FileSource* f = tFileSource;
    if (f == nullptr) return LMSetPWErr(kErrEOF);
    if (byteCount < 0 || (byteCount > 0 && dataPtr == nullptr)) return LMSetPWErr(kErrParam);
    auto* out = static_cast<uint8_t*>(dataPtr);
    size_t need = static_cast<size_t>(byteCount);
    while (need > 0) {
        // Refills only when the buffer is used up, so a request can span several reads and one
        // read can serve many small requests.
        if (f->at == f->have) {
            SInt32 count = sizeof f->buffer;
            const VYStatus err = FSRead(f->refNum, &count, f->buffer);
            // Fails only if nothing arrived. A short last read that comes with an end-of-file
            // error still has its bytes used; the error surfaces when more are asked for.
            if (count <= 0) return LMSetPWErr(err ? err : kErrEOF);
            f->at = 0;
            f->have = static_cast<size_t>(count);
            f->readSoFar += count;
            if (f->progress && f->progress->progressProc && f->total > 0 &&
                f->readSoFar - f->reportedAt >= f->total / 16) {
                f->reportedAt = f->readSoFar;
                // Both counts are divided by 256 before the ratio is formed: 500000 of 1000000
                // becomes 1953 / 3906, a half. Totals under 256 would give a zero divisor, hence
                // the minimum of 1.
                const Fixed done = FixRatio(static_cast<int32_t>(std::min<int64_t>(f->readSoFar, f->total) >> 8),
                                            static_cast<int32_t>(std::max<int64_t>(f->total >> 8, 1)));
                // A non-zero answer stops the drawing: it becomes the read error, which Reader
                // keeps and Run returns.
                if (VYStatus stop = f->progress->progressProc(kVYPictureProgressUpdate, done,
                                                              f->progress->progressRefCon))
                    return LMSetPWErr(stop);
            }
        }
        const size_t n = std::min(need, f->have - f->at);
        std::memcpy(out, f->buffer + f->at, n);
        out += n;
        f->at += n;
        need -= n;
    }
}

}  // namespace

VYStatus GetPictureFileHeader(SInt16 refNum, Rect* frame, OpenCPicParams* header) {
    if (frame == nullptr) return kErrParam;
    if (VYStatus err = SetFPos(refNum, fsFromStart, kVYPictureFileHeaderSize)) return err;
    // Room for the size and frame, the version 2 opening, one opcode and the 24 bytes of an
    // extended header: 40 in total.
    uint8_t b[10 + 4 + 2 + 24];
    SInt32 count = sizeof b;
    const VYStatus err = FSRead(refNum, &count, b);
    // Running into the end of the file is accepted, since a valid picture can be shorter than 40
    // bytes. The count then decides which parts are there to be looked at.
    if (err && err != kErrEOF) return err;
    if (count < 12) return kErrEOF;
    const Rect picFrame{static_cast<int16_t>(LoadBE16(b + 2)), static_cast<int16_t>(LoadBE16(b + 4)),
                        static_cast<int16_t>(LoadBE16(b + 6)), static_cast<int16_t>(LoadBE16(b + 8))};
    // What a version 1 picture reports: its frame as the source rectangle, 72 units per inch both
    // ways, and version 1.
    OpenCPicParams params{picFrame, 72 << 16, 72 << 16, 1, 0, 0};
    if (b[10] == 0x11 && b[11] == 0x01) {
        // version 1: no header of its own
    } else if (count >= 14 && LoadBE16(b + 10) == 0x0011 && LoadBE16(b + 12) == 0x02FF) {
        if (count >= 16 + 24 && LoadBE16(b + 14) == 0x0C00) {
            const uint8_t* h = b + 16;
            params.version = static_cast<int16_t>(LoadBE16(h));
            if (params.version == -2) {
                params.hRes = static_cast<Fixed>(LoadBE32(h + 4));
                params.vRes = static_cast<Fixed>(LoadBE32(h + 8));
                params.srcRect = Rect{static_cast<int16_t>(LoadBE16(h + 12)), static_cast<int16_t>(LoadBE16(h + 14)),
                                      static_cast<int16_t>(LoadBE16(h + 16)), static_cast<int16_t>(LoadBE16(h + 18))};
            } else {
                // Marks a version 2 picture without the extended header; the source rectangle and
                // resolution keep the defaults from above.
                params.version = -1;
            }
        } else {
            params.version = -1;
        }
    } else {
        return kErrCodecBadData;
    }
    *frame = picFrame;
    // Both outputs are written only after everything has been accepted, and the second is
    // optional. The file's mark is left behind the bytes read, so a caller that goes on reading
    // must set it again.
    if (header) *header = params;
    return kErrNone;
}

VYStatus DrawPictureFile(SInt16 refNum, const Rect* frame, const VYPictureProgressProcRecord* progress) {
    if (frame == nullptr) return kErrParam;
    GrafPtr port = nullptr;
    GetPort(&port);
    if (port == nullptr || !IsValidPort(port)) return kErrParam;
    Rect picFrame{};
    if (VYStatus err = GetPictureFileHeader(refNum, &picFrame, nullptr)) return err;
    // The picture's header in a handle of its own; the rest comes from the file as it is drawn.
    uint8_t head[kPictureHeaderSize];
    SInt32 count = sizeof head;
    if (VYStatus err = SetFPos(refNum, fsFromStart, kVYPictureFileHeaderSize)) return err;
    if (VYStatus err = FSRead(refNum, &count, head)) return err;
    // Holds the 10 header bytes alone, enough for DrawPicture to find the frame. As nothing
    // follows them, the opcodes have to come through FileGetPic.
    Handle pic = NewHandle(kPictureHeaderSize);
    if (pic == nullptr) return kErrMemFull;
    std::memcpy(*pic, head, kPictureHeaderSize);
    auto source = std::make_unique<FileSource>();
    source->refNum = refNum;
    source->progress = progress;
    SInt32 eof = 0;
    // The opcode bytes alone, without the two headers. If the length cannot be had, the total
    // stays 0 and no progress updates are sent, but the picture is still drawn.
    if (GetEOF(refNum, &eof) == kErrNone) source->total = eof - kVYPictureFileHeaderSize - SInt32{kPictureHeaderSize};
    FileSource* const savedSource = tFileSource;
    tFileSource = source.get();
    // The port's own procedures stay; only the picture's bytes come from the file.
    CQDProcs procs{};
    SetStdCProcs(&procs);
    CQDProcsPtr saved = port->grafProcs;
    if (saved) {
        // The port's own bits and pixel procedures are carried over, so its drawing is still
        // intercepted; its get-picture procedure is replaced, as the bytes must come from the
        // file.
        if (saved->bitsProc) procs.bitsProc = saved->bitsProc;
        if (saved->pixProc) procs.pixProc = saved->pixProc;
    }
    procs.getPicProc = FileGetPic;
    // The port now points at a local structure, so nothing between here and the restore below may
    // return early.
    port->grafProcs = &procs;
    const bool report = progress && progress->progressProc;
    VYStatus err = kErrNone;
    if (report) err = progress->progressProc(kVYPictureProgressOpen, 0, progress->progressRefCon);
    // An error from the open call cancels the drawing, yet the close call below is still made, so
    // the procedure sees the two as a pair. The result of the close call is ignored.
    if (!err) {
        DrawPicture(reinterpret_cast<PicHandle>(pic), frame);
        err = PWError();
    }
    if (report) progress->progressProc(kVYPictureProgressClose, kFixed1, progress->progressRefCon);
    port->grafProcs = saved;
    tFileSource = savedSource;
    DisposeHandle(pic);
    SetError(err);
    return err;
}
