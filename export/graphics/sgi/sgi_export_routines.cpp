// The SGI graphics exporter's stand-alone writer: the header, the input drawn into an 8-bit grey or 32-bit
// world, each channel's lines run-length coded from the bottom line up, and the tables of the lines'
// offsets and lengths written at byte 512 once the lines are out.
#include <cstring>
#include <new>
#include <vector>

#include "export/graphics/sgi/sgi_exporter.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/image_description.h"
#include "host/interfaces/component.h"
#include "host/interfaces/graphicsexport_glue.h"
#include "host/memory/memory.h"

namespace {

constexpr UInt16 kSGIMagic = 474;
constexpr UInt32 kWorldFlags = 0x1000;
constexpr size_t kMaxPacket = 127;

}  // namespace

namespace {

constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighs = 0x8080808080808080ull;

uint64_t Load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The first place from p on where three equal samples begin (only where three remain), or width. Eight
// places at a time: a byte of (x ^ y) | (y ^ z) is 0 where the sample equals the next two, and the lowest
// byte the zero-byte test flags is always a true zero.
size_t FindTriple(const uint8_t* b, size_t p, size_t width) {
    for (; p + 10 <= width; p += 8) {
        const uint64_t x = Load64(b + p), y = Load64(b + p + 1), z = Load64(b + p + 2);
        const uint64_t m = (x ^ y) | (y ^ z);
        const uint64_t t = (m - kOnes) & ~m & kHighs;
        if (t != 0) return p + static_cast<size_t>(__builtin_ctzll(t)) / 8;
    }
    for (; width - p >= 3; ++p)
        if (b[p] == b[p + 1] && b[p] == b[p + 2]) return p;
    return width;
}

// How many samples from p on equal b[p], up to `limit` of them.
size_t CountRun(const uint8_t* b, size_t p, size_t limit) {
    const uint64_t v = kOnes * b[p];
    size_t c = 0;
    for (; c + 8 <= limit; c += 8)
        if (const uint64_t w = Load64(b + p + c) ^ v) return c + static_cast<size_t>(__builtin_ctzll(w)) / 8;
    while (c < limit && b[p + c] == b[p]) ++c;
    return c;
}

// The line coder over contiguous samples: from the current sample, the first place where three equal
// samples begin; the samples before it go out as literals of up to 127, then the run, counted up to 127.
size_t EncodeContiguous(const uint8_t* b, size_t width, uint8_t* out) {
    size_t n = 0;
    size_t i = 0;
    while (i < width) {
        const size_t run = FindTriple(b, i, width);
        while (i < run) {
            const size_t count = run - i < kMaxPacket ? run - i : kMaxPacket;
            out[n++] = static_cast<uint8_t>(0x80 + count);
            std::memcpy(out + n, b + i, count);
            n += count;
            i += count;
        }
        if (run < width) {
            const size_t count = CountRun(b, run, width - run < kMaxPacket ? width - run : kMaxPacket);
            out[n++] = static_cast<uint8_t>(count);
            out[n++] = b[run];
            i = run + count;
        }
    }
    out[n++] = 0;
    return n;
}

// One line's samples `step` bytes apart, gathered into `plane` (width bytes) and coded.
size_t EncodeStrided(const uint8_t* samples, size_t step, size_t width, uint8_t* plane, uint8_t* out) {
    if (step == 1) return EncodeContiguous(samples, width, out);
    if (step == 4) {
        // Whole pixels from the channel's byte on, each cut to its low byte (little-endian loads), so that
        // the compiler can pack them in vector registers; the last pixel's sample is read alone.
        const size_t whole = width - 1;
        for (size_t k = 0; k < whole; ++k) {
            uint32_t v;
            std::memcpy(&v, samples + k * 4, sizeof v);
            plane[k] = static_cast<uint8_t>(v);
        }
        plane[whole] = samples[whole * 4];
    } else {
        for (size_t k = 0; k < width; ++k) plane[k] = samples[k * step];
    }
    return EncodeContiguous(plane, width, out);
}

}  // namespace

size_t VYSGIEncodeLine(const uint8_t* samples, size_t step, size_t width, uint8_t* out) {
    std::vector<uint8_t> plane(step == 1 ? 0 : width);
    return EncodeStrided(samples, step, width, plane.data(), out);
}

VYStatus VYSGIOutputChannelCompressed(ComponentInstance output, const uint8_t* topLine, size_t step,
                                      ptrdiff_t rowBytes, UInt32 height, UInt32 width, UInt32* offset,
                                      UInt32* starts, UInt32* lengths, uint8_t* lineBuffer) {
    std::vector<uint8_t> plane;
    if (step != 1) {
        try {
            plane.resize(width);
        } catch (const std::bad_alloc&) {
            return kErrMemFull;
        }
    }
    for (UInt32 k = 0; k < height; ++k) {
        const uint8_t* line = topLine + static_cast<ptrdiff_t>(height - 1 - k) * rowBytes;
        const size_t length = EncodeStrided(line, step, width, plane.data(), lineBuffer);
        if (length > 0xFFFFFFFFu - *offset) return kErrEndOfDataReached;
        starts[k] = *offset;
        lengths[k] = static_cast<UInt32>(length);
        *offset += static_cast<UInt32>(length);
        if (VYStatus err = GraphicsExportWriteOutputData(output, lineBuffer, static_cast<UInt32>(length))) return err;
    }
    return kErrNone;
}

VYStatus ExportSGIDoStandaloneExport(SGIExporterGlobals* g) {
    const ComponentInstance t = g->target;
    OwnedHandle desc;
    if (VYStatus err = GraphicsExportGetInputImageDescription(t, reinterpret_cast<ImageDescriptionHandle*>(desc.out())))
        return err;
    if (!desc || GetHandleSize(desc.get()) < static_cast<Size>(kIDClutID)) return kErrParam;
    const SInt16 depth = static_cast<SInt16>(LoadBE16(*desc.get() + kIDDepth));
    Rect bounds{};
    if (VYStatus err = GraphicsExportGetInputImageDimensions(t, &bounds)) return err;
    const SInt32 w = bounds.right - bounds.left, h = bounds.bottom - bounds.top;
    // Sizes are 16-bit in the header.
    if (w <= 0 || h <= 0 || static_cast<UInt32>(w) > kVYSGIMaxSide || static_cast<UInt32>(h) > kVYSGIMaxSide)
        return kErrParam;
    const bool grey = depth == 40;
    const UInt32 channels = grey ? 1 : depth == 24 ? 3 : 4;
    const UInt32 width = static_cast<UInt32>(w), height = static_cast<UInt32>(h);
    const uint64_t entries = uint64_t{channels} * height;
    const uint64_t lineData = uint64_t{kVYSGIHeaderSize} + 8 * entries;
    // Every offset and length is 32-bit: refuse, before anything is written, an image whose worst-case
    // line data would pass 2^32 - 1.
    if (lineData + entries * VYSGIMaxEncodedLine(width) > 0xFFFFFFFFu) return kErrEndOfDataReached;

    UInt8 header[kVYSGIHeaderSize] = {};
    StoreBE16(header, kSGIMagic);
    header[2] = 1;
    header[3] = 1;
    StoreBE16(header + 4, static_cast<UInt16>(grey ? 2 : 3));
    StoreBE16(header + 6, static_cast<UInt16>(width));
    StoreBE16(header + 8, static_cast<UInt16>(height));
    StoreBE16(header + 10, static_cast<UInt16>(channels));
    StoreBE32(header + 16, 255);
    if (VYStatus err = GraphicsExportWriteOutputData(t, header, sizeof header)) return err;

    // The world the input is drawn into: 8-bit grey, or 32-bit (an input without alpha made opaque below).
    GWorldPtr world = nullptr;
    const Rect frame{0, 0, static_cast<SInt16>(height), static_cast<SInt16>(width)};
    CTabHandle greys = grey ? GetCTable(40) : nullptr;
    if (grey && greys == nullptr) return kErrMemFull;
    VYStatus err = VYNewGWorld(&world, grey ? 8 : 32, &frame, greys, nullptr, kWorldFlags);
    if (greys != nullptr) DisposeCTable(greys);
    if (err) return err;
    PixMapHandle pm = GetGWorldPixMap(world);
    LockPixels(pm);
    auto* base = reinterpret_cast<uint8_t*>(GetPixBaseAddr(pm));
    const ptrdiff_t rowBytes = GetPixRowBytes(pm);
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&savedPort, &savedDevice);
    err = GraphicsExportDrawInputImage(t, reinterpret_cast<CGrafPtr>(world), nullptr, nullptr, &frame);
    SetGWorld(savedPort, savedDevice);
    if (err == kErrNone) {
        if (grey) {
            // The grey table has white at 0: invert so that 0 is black.
            for (UInt32 y = 0; y < height; ++y) {
                uint8_t* row = base + static_cast<ptrdiff_t>(y) * rowBytes;
                for (UInt32 x = 0; x < width; ++x) row[x] = static_cast<uint8_t>(~row[x]);
            }
        } else if (depth != 32 && channels == 4) {
            // An input without alpha is opaque, whatever the drawing left in the alpha bytes (only its RGB is
            // written for depth 24).
            for (UInt32 y = 0; y < height; ++y) {
                uint8_t* row = base + static_cast<ptrdiff_t>(y) * rowBytes;
                for (UInt32 x = 0; x < width; ++x) row[x * 4] = 0xFF;
            }
        }
    }
    std::vector<UInt32> starts, lengths;
    std::vector<uint8_t> line;
    UInt32 offset = static_cast<UInt32>(lineData);
    if (err == kErrNone) {
        try {
            starts.resize(entries);
            lengths.resize(entries);
            line.resize(VYSGIMaxEncodedLine(width));
        } catch (const std::bad_alloc&) {
            err = kErrMemFull;
        }
    }
    // The file begins at mark 0, where the export driver puts it: the lines go after the tables.
    if (err == kErrNone) err = GraphicsExportSetOutputMark(t, offset);
    // Channels red, green, blue (bytes 1 to 3 of each pixel), then alpha (byte 0); grey from each byte.
    // The world is ours: each 32-bit row is laid out again in place as its channels one after the other
    // (red, green, blue, alpha, each `width` bytes), so that every channel's lines are read as contiguous
    // samples, in one pass over the pixels rather than one strided pass a channel.
    if (err == kErrNone && !grey) {
        try {
            std::vector<uint8_t> row(size_t{width} * 4);
            for (UInt32 y = 0; y < height; ++y) {
                uint8_t* pixels = base + static_cast<ptrdiff_t>(y) * rowBytes;
                std::memcpy(row.data(), pixels, row.size());
                for (UInt32 x = 0; x < width; ++x) {
                    pixels[x] = row[x * 4 + 1];
                    pixels[width + x] = row[x * 4 + 2];
                    pixels[2 * size_t{width} + x] = row[x * 4 + 3];
                    pixels[3 * size_t{width} + x] = row[x * 4];
                }
            }
        } catch (const std::bad_alloc&) {
            err = kErrMemFull;
        }
    }
    for (UInt32 c = 0; err == kErrNone && c < channels; ++c) {
        const uint8_t* first = grey ? base : base + size_t{c} * width;
        err = VYSGIOutputChannelCompressed(t, first, 1, rowBytes, height, width, &offset,
                                           starts.data() + size_t{c} * height, lengths.data() + size_t{c} * height,
                                           line.data());
    }
    UInt32 end = 0;
    if (err == kErrNone) err = GraphicsExportGetOutputMark(t, &end);
    if (err == kErrNone) err = GraphicsExportSetOutputMark(t, kVYSGIHeaderSize);
    if (err == kErrNone) {
        std::vector<UInt8> tables(static_cast<size_t>(entries) * 8);
        for (size_t i = 0; i < entries; ++i) {
            StoreBE32(&tables[i * 4], starts[i]);
            StoreBE32(&tables[(entries + i) * 4], lengths[i]);
        }
        err = GraphicsExportWriteOutputData(t, tables.data(), static_cast<UInt32>(tables.size()));
    }
    if (err == kErrNone) err = GraphicsExportSetOutputMark(t, end);
    DisposeGWorld(world);
    return err;
}
