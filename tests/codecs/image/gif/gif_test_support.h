// Helpers of the GIF decompressor's tests: a GIF file split into its frames as a graphics importer would
// (the first with the file's header, the later ones without), small GIF streams built in place, and the
// decompressor driven through its own calls (masks, condition flags, data-loading and progress procedures).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "codecs/image/gif/gif_decompressor.h"
#include "host/components/components.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/interfaces/imagecodec_types.h"
#include "host/memory/memory.h"

namespace gif_test {

using Bytes = std::vector<uint8_t>;

struct Rgb {
    uint8_t r, g, b;
};

// A GIF file's logical screen, global colours and frames.
struct GifFile {
    int width = 0, height = 0;
    std::vector<Rgb> colors;
    std::vector<Bytes> frames;
};

// Returns false on a short or malformed stream, or one without a frame; out may then already hold
// the size, colours or earlier frames. A stream that ends after a frame without the 0x3B trailer
// is accepted.
inline bool SplitGif(const Bytes& d, GifFile* out) {
    if (d.size() < 13 || std::memcmp(d.data(), "GIF8", 4) != 0) return false;
    out->width = d[6] | d[7] << 8;
    out->height = d[8] | d[9] << 8;
    size_t at = 13;
    if (d[10] & 0x80) {
        // The low three bits give the table's size as a power of two: flags 0x81 mean 2 << 1 = 4
        // colours, 12 bytes.
        const size_t n = size_t{2} << (d[10] & 7);
        if (d.size() - at < 3 * n) return false;
        for (size_t i = 0; i < n; ++i, at += 3)
            out->colors.push_back({d[at], d[at + 1], d[at + 2]});
    }
    // Walks length-prefixed sub-blocks to the zero length that ends them and leaves the position
    // just past it. Running off the data returns false, which also catches a position already
    // moved past the end by the caller.
    auto skip = [&](size_t* pos) {
        while (*pos < d.size() && d[*pos] != 0)
            *pos += size_t{d[*pos]} + 1;
        if (*pos >= d.size()) return false;
        ++*pos;
        return true;
    };
    // The first frame starts at byte 0 and so carries the header and global colours. Later ones
    // start where the previous frame ended, so extensions travel with the frame they precede, and
    // those after the last frame are dropped.
    size_t start = 0;
    while (at < d.size() && d[at] != 0x3B) {
        if (d[at] == 0x21) {
            at += 2;
            if (!skip(&at)) return false;
        } else if (d[at] == 0x2C) {
            // Ten bytes of image descriptor and the minimum code size must be present before the
            // flags are read.
            if (d.size() - at < 11) return false;
            const uint8_t flags = d[at + 9];
            // Steps over the descriptor, any local colours and the code size byte. With flags 0x81
            // that is 10 + 12 + 1 = 23 bytes.
            at += 10 + ((flags & 0x80) ? 3 * (size_t{2} << (flags & 7)) : 0) + 1;
            if (!skip(&at)) return false;
            out->frames.emplace_back(d.begin() + static_cast<ptrdiff_t>(start),
                                     d.begin() + static_cast<ptrdiff_t>(at));
            start = at;
        } else {
            return false;
        }
    }
    return !out->frames.empty();
}

// Multiplying by 0x101 repeats the byte in both halves, so 0xFF becomes 0xFFFF and 0x80 becomes
// 0x8080. Callers here dispose of the table themselves.
inline CTabHandle ColorTableOf(const std::vector<Rgb>& colors) {
    std::vector<RGBColor> c;
    for (const Rgb& x : colors)
        c.push_back({static_cast<uint16_t>(x.r * 0x101), static_cast<uint16_t>(x.g * 0x101),
                     static_cast<uint16_t>(x.b * 0x101)});
    return NewColorTable(c.data(), static_cast<int16_t>(c.size()));
}

// A 'gif ' description of the size, depth 8, with the colours as its colour table.
inline ImageDescriptionHandle GifDescription(int width, int height, const std::vector<Rgb>& colors) {
    ImageDescriptionFields f{};
    f.cType = kGIFCodecSubType;
    f.width = static_cast<int16_t>(width);
    f.height = static_cast<int16_t>(height);
    // 72 dpi as a 16.16 fixed-point number.
    f.hRes = f.vRes = 72 << 16;
    f.frameCount = 1;
    f.depth = 8;
    f.clutID = -1;
    ImageDescriptionHandle desc = nullptr;
    // Callers get nullptr when the description can't be made, and otherwise have to dispose of the
    // handle.
    if (NewImageDescription(f, &desc) != kErrNone) return nullptr;
    if (!colors.empty()) {
        CTabHandle t = ColorTableOf(colors);
        SetImageDescriptionCTable(desc, t);
        DisposeCTable(t);
    }
    return desc;
}

// ---- Building GIF streams ----

// LZW codes of literal pixels only (no strings), packed least significant bit first, with the code widths
// the decoder follows. `endCode` false leaves the end code out.
inline Bytes LiteralLzw(const std::vector<uint8_t>& pixels, int minimumCodeSize, bool endCode = true,
                        bool clearFirst = true, bool clearWhenFull = true) {
    const int clear = 1 << minimumCodeSize, end = clear + 1;
    Bytes out;
    uint32_t bits = 0;
    int count = 0;
    // New codes go in above the bits still waiting. At most 7 wait, so a 12-bit code always fits.
    // At size 8, clear (256) then pixel 5 give 0x00, 0x0B, with two bits left over.
    auto put = [&](int code, int width) {
        bits |= static_cast<uint32_t>(code) << count;
        count += width;
        while (count >= 8) {
            out.push_back(static_cast<uint8_t>(bits));
            bits >>= 8;
            count -= 8;
        }
    };
    // nextFree mirrors the decoder's table although no string code is ever written, because the
    // decoder adds entries anyway and widens its codes accordingly.
    int width = minimumCodeSize + 1, nextFree = clear + 2;
    bool first = true;
    if (clearFirst) put(clear, width);
    for (uint8_t px : pixels) {
        if (nextFree >= 4096 && !clearWhenFull) {
            put(px, width);  // a deferred clear: literals go on at 12 bits, the table full
            continue;
        }
        if (nextFree >= 4096) {
            // The clear goes out at the old width, since the decoder narrows its codes only after
            // reading it.
            put(clear, width);
            width = minimumCodeSize + 1;
            nextFree = clear + 2;
            first = true;
        }
        put(px, width);
        // The first pixel after a clear has no predecessor and adds no entry. At size 8, nextFree
        // therefore reaches 512 after 255 pixels, and the 256th is the first written with 10 bits.
        if (first) {
            first = false;
            // With a minimum size of 1, nextFree starts at 4, already the limit of 2-bit codes.
            // The equality test below only sees 5 and up, so the width has to grow here.
            if (width == 2) width = 3;
        } else {
            ++nextFree;
            if (nextFree == (1 << width) && width < 12) ++width;
        }
    }
    if (endCode) put(end, width);
    // The last partial byte is filled with zero bits.
    if (count) out.push_back(static_cast<uint8_t>(bits));
    return out;
}

// Splits data into runs of up to 255 bytes, each behind its length, and closes with a zero. 300
// bytes become blocks of 255 and 45, 303 bytes in all; empty data gives just the zero.
inline Bytes SubBlocks(const Bytes& data) {
    Bytes out;
    for (size_t i = 0; i < data.size(); i += 255) {
        const size_t n = std::min<size_t>(255, data.size() - i);
        out.push_back(static_cast<uint8_t>(n));
        out.insert(out.end(), data.begin() + static_cast<ptrdiff_t>(i),
                   data.begin() + static_cast<ptrdiff_t>(i + n));
    }
    out.push_back(0);
    return out;
}

struct FrameSpec {
    int left = 0, top = 0, width = 0, height = 0;
    std::vector<uint8_t> pixels;  // in stream order (interlaced rows as stored)
    // Negative means no transparent index; 0 is a real one.
    int transparent = -1;
    int disposal = 0;
    // Forces a graphic control extension even when nothing is transparent and disposal is 0.
    bool graphicControl = false;
    bool interlaced = false;
    std::vector<Rgb> local;  // 2, 4, ... entries
    int minimumCodeSize = 8;
    bool endCode = true;
};

// Low byte first, as GIF stores its numbers: 300 becomes 0x2C, 0x01.
inline void Put16(Bytes* b, int v) {
    b->push_back(static_cast<uint8_t>(v));
    b->push_back(static_cast<uint8_t>(v >> 8));
}

// The frame's extensions, image descriptor, colours and data, without a file header.
inline Bytes FrameBytes(const FrameSpec& f) {
    Bytes b;
    if (f.graphicControl || f.transparent >= 0 || f.disposal) {
        // Disposal sits above the transparency bit: disposal 2 with transparent index 5 gives
        // flags 0x09 and index 5. The delay is zero.
        b.insert(b.end(),
                 {0x21, 0xF9, 4, static_cast<uint8_t>((f.disposal << 2) | (f.transparent >= 0 ? 1 : 0)), 0, 0,
                  static_cast<uint8_t>(f.transparent >= 0 ? f.transparent : 0), 0});
    }
    b.push_back(',');
    Put16(&b, f.left);
    Put16(&b, f.top);
    Put16(&b, f.width);
    Put16(&b, f.height);
    uint8_t flags = f.interlaced ? 0x40 : 0;
    int bits = 0;
    if (!f.local.empty()) {
        // Finds the smallest table that holds the colours. Five colours give bits 2, a table of 8,
        // and the loop below fills the last three with black.
        while ((2 << bits) < static_cast<int>(f.local.size()))
            ++bits;
        flags |= static_cast<uint8_t>(0x80 | bits);
    }
    b.push_back(flags);
    if (!f.local.empty()) {
        for (int i = 0; i < (2 << bits); ++i) {
            const Rgb c =
                i < static_cast<int>(f.local.size()) ? f.local[static_cast<size_t>(i)] : Rgb{0, 0, 0};
            b.insert(b.end(), {c.r, c.g, c.b});
        }
    }
    b.push_back(static_cast<uint8_t>(f.minimumCodeSize));
    const Bytes blocks = SubBlocks(LiteralLzw(f.pixels, f.minimumCodeSize, f.endCode));
    b.insert(b.end(), blocks.begin(), blocks.end());
    return b;
}

// A whole file: header, logical screen (with `global` as its colours when not empty), one frame.
inline Bytes FileBytes(int width, int height, const std::vector<Rgb>& global, const FrameSpec& f) {
    Bytes b = {'G', 'I', 'F', '8', '9', 'a'};
    Put16(&b, width);
    Put16(&b, height);
    int bits = 0;
    if (!global.empty()) {
        while ((2 << bits) < static_cast<int>(global.size()))
            ++bits;
        b.insert(b.end(), {static_cast<uint8_t>(0x80 | bits), 0, 0});
        for (int i = 0; i < (2 << bits); ++i) {
            const Rgb c = i < static_cast<int>(global.size()) ? global[static_cast<size_t>(i)] : Rgb{0, 0, 0};
            b.insert(b.end(), {c.r, c.g, c.b});
        }
    } else {
        b.insert(b.end(), {0, 0, 0});
    }
    const Bytes frame = FrameBytes(f);
    b.insert(b.end(), frame.begin(), frame.end());
    b.push_back(';');
    return b;
}

// ---- Destinations ----

// An offscreen world of 8 (with `colors` as its table), 16 or 32 bits, its pixels set to `fill` bytes.
struct World {
    World(OSType format, int width, int height, const std::vector<Rgb>& colors = {}, uint8_t fill = 0) {
        // Rect takes top, left, bottom, right, so height comes before width.
        const Rect bounds{0, 0, static_cast<int16_t>(height), static_cast<int16_t>(width)};
        CTabHandle table = format == 8 && !colors.empty() ? ColorTableOf(colors) : nullptr;
        err = VYNewGWorld(&world, format, &bounds, table, nullptr, 0);
        if (table) DisposeCTable(table);
        // On failure pm stays null and rowBytes 0, so check err before using Row or passing the
        // world to GifCodec::Frame.
        if (err) return;
        pm = GetGWorldPixMap(world);
        rowBytes = VYGetPixMapHandleRowBytes(pm);
        // Fills whole rows, including any padding bytes past the width.
        std::memset(GetPixBaseAddr(pm), fill, static_cast<size_t>(rowBytes) * height);
    }
    ~World() { DisposeGWorld(world); }
    World(const World&) = delete;
    World& operator=(const World&) = delete;
    uint8_t* Row(int r) const { return reinterpret_cast<uint8_t*>(GetPixBaseAddr(pm)) + r * rowBytes; }
    VYStatus err = kErrNone;
    GWorldPtr world = nullptr;
    PixMapHandle pm = nullptr;
    int32_t rowBytes = 0;
};

// A 1-bit map the codec fills as the host's mask.
struct MaskBits {
    MaskBits(int width, int height)
        : rowBytes(((width + 31) & ~31) / 8), bits(static_cast<size_t>(rowBytes) * height) {
        // The map points into the vector's storage, so bits must keep its size from here on.
        pm.baseAddr = reinterpret_cast<Ptr>(bits.data());
        pm.rowBytes = rowBytes;
        pm.bounds = Rect{0, 0, static_cast<int16_t>(height), static_cast<int16_t>(width)};
        pm.pixelSize = 1;
        pm.pixelFormat = k1MonochromePixelFormat;
        pm.cmpCount = pm.cmpSize = 1;
    }
    bool Bit(int x, int y) const {
        // The leftmost pixel is the high bit: x = 10 is tested with 0x20 in byte 1 of the row.
        return (bits[static_cast<size_t>(y) * rowBytes + x / 8] & (0x80 >> (x & 7))) != 0;
    }
    // Must stay declared before bits, whose initializer uses it.
    int32_t rowBytes;
    std::vector<uint8_t> bits;
    PixMap pm{};
};

inline constexpr int32_t kMaskBitsCondition = 0x8000;

// The decompressor opened by its type and driven frame by frame, as a sequence would.
struct GifCodec {
    GifCodec() { status = OpenADefaultComponent(FourCC("imdc"), kGIFCodecSubType, &instance); }
    ~GifCodec() {
        if (instance) CloseComponent(instance);
    }
    GifCodec(const GifCodec&) = delete;
    GifCodec& operator=(const GifCodec&) = delete;

    struct Options {
        int32_t conditions = 0;  // added to first and last band
        PixMap* mask = nullptr;
        ICMDataProcRecord dataProc{};
        ICMProgressProcRecord progress{};
        // Zero or more replaces the real size, so a test can announce fewer bytes than it passes.
        int32_t bufferSize = -1;  // -1: the data's size
        CodecFlags callerFlags = 0;
    };

    // Runs one frame as a single band. data is taken by value, giving the codec a writable buffer
    // that lives until the return and leaves the caller's bytes alone.
    VYStatus Frame(ImageDescriptionHandle desc, const World& dst, Bytes data, const Options& o) {
        CodecDecompressParams p{};
        CodecCapabilities caps{};
        p.imageDescription = desc;
        p.data = reinterpret_cast<Ptr>(data.data());
        p.bufferSize = o.bufferSize >= 0 ? o.bufferSize : static_cast<int32_t>(data.size());
        p.conditionFlags = kCodecConditionFirstBand | kCodecConditionLastBand | o.conditions;
        if (first) p.conditionFlags |= kCodecConditionFirstFrame | kCodecConditionNewDestination;
        // Cleared before the codec is called, so a first frame that fails still uses up the
        // first-frame flags.
        first = false;
        p.callerFlags = o.callerFlags;
        p.capabilities = &caps;
        p.dstPixMap = **dst.pm;
        p.dstRect = p.dstPixMap.bounds;
        p.maskBits = o.mask;
        p.dataProcRecord = o.dataProc;
        p.progressProcRecord = o.progress;
        // An error here returns early, leaving capabilities, conditionsAfter and dataAfter as the
        // previous call set them.
        if (VYStatus err = ImageCodecPreDecompress(instance, &p)) return err;
        capabilities = caps;
        const VYStatus err = ImageCodecBandDecompress(instance, &p);
        conditionsAfter = p.conditionFlags;
        // True when the codec left the data pointer at the start of the buffer; it has to be
        // compared here, while the buffer still exists.
        dataAfter = p.data == reinterpret_cast<Ptr>(data.data());
        return err;
    }

    ComponentInstance instance = nullptr;
    VYStatus status = kErrNone;
    bool first = true;
    CodecCapabilities capabilities{};
    int32_t conditionsAfter = 0;
    bool dataAfter = false;
};

}  // namespace gif_test
