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

size_t VYSGIEncodeLine(const uint8_t* samples, size_t step, size_t width, uint8_t* out) {
    const auto at = [&](size_t i) { return samples[i * step]; };
    size_t n = 0;
    size_t i = 0;
    while (i < width) {
        // The first place from i on where three equal samples begin.
        size_t run = i;
        while (run + 2 < width && !(at(run) == at(run + 1) && at(run) == at(run + 2))) ++run;
        if (run + 2 >= width) run = width;
        while (i < run) {
            const size_t count = run - i < kMaxPacket ? run - i : kMaxPacket;
            out[n++] = static_cast<uint8_t>(0x80 + count);
            for (size_t k = 0; k < count; ++k) out[n++] = at(i + k);
            i += count;
        }
        if (run < width) {
            const uint8_t value = at(run);
            size_t count = 1;
            while (run + count < width && count < kMaxPacket && at(run + count) == value) ++count;
            out[n++] = static_cast<uint8_t>(count);
            out[n++] = value;
            i = run + count;
        }
    }
    out[n++] = 0;
    return n;
}

VYStatus VYSGIOutputChannelCompressed(ComponentInstance output, const uint8_t* topLine, size_t step,
                                      ptrdiff_t rowBytes, UInt32 height, UInt32 width, UInt32* offset,
                                      UInt32* starts, UInt32* lengths, uint8_t* lineBuffer) {
    for (UInt32 k = 0; k < height; ++k) {
        const uint8_t* line = topLine + static_cast<ptrdiff_t>(height - 1 - k) * rowBytes;
        const size_t length = VYSGIEncodeLine(line, step, width, lineBuffer);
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

    // The world the input is drawn into: 8-bit grey, or 32-bit erased opaque.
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
    if (!grey)
        for (UInt32 y = 0; y < height; ++y) {
            uint32_t* row = reinterpret_cast<uint32_t*>(base + static_cast<ptrdiff_t>(y) * rowBytes);
            for (UInt32 x = 0; x < width; ++x) row[x] = 0xFFFFFFFFu;
        }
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
        } else if (depth != 32) {
            // An input without alpha is opaque, whatever the drawing left in the alpha bytes.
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
    static constexpr size_t kByteOf[] = {1, 2, 3, 0};
    for (UInt32 c = 0; err == kErrNone && c < channels; ++c) {
        const uint8_t* first = grey ? base : base + kByteOf[c];
        err = VYSGIOutputChannelCompressed(t, first, grey ? 1 : 4, rowBytes, height, width, &offset,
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
