// The OrvanePaint graphics exporter's stand-alone writer: 512 zero bytes, then the 720 rows of a 576 x 720
// 1-bit page erased white with the input drawn at its own bounds, each row's 72 bytes packed on their own.
#include <cstring>

#include "export/graphics/paint/paint_exporter.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/graphics/packbits.h"
#include "host/interfaces/component.h"
#include "host/interfaces/graphicsexport_glue.h"

namespace {

// Writes the whole file in one call, with no compressor: a zero header, then a fixed-size page
// drawn off screen and packed row by row. Drawing happens in a temporary 1-bit world, and the
// caller's port is put back before the drawing result is acted on. Once the world exists, errors
// travel in one variable to a single exit, so the world is disposed of on failure too.
constexpr SInt16 kPageWidth = 576;
constexpr SInt16 kPageHeight = 720;
// One bit a pixel: 576 / 8 = 72 bytes.
constexpr size_t kRowBytes = 72;
constexpr size_t kHeaderSize = 512;
constexpr UInt32 kWorldFlags = 0x1000;

}  // namespace

VYStatus ExportOrvanePaintDoStandaloneExport(OrvanePaintExporterGlobals* g) {
    const ComponentInstance t = g->target;
    Rect bounds{};
    if (VYStatus err = GraphicsExportGetInputImageDimensions(t, &bounds)) return err;
    const UInt8 header[kHeaderSize] = {};
    if (VYStatus err = GraphicsExportWriteOutputData(t, header, sizeof header)) return err;
    const Rect page{0, 0, kPageHeight, kPageWidth};
    GWorldPtr world = nullptr;
    if (VYStatus err = VYNewGWorld(&world, 1, &page, nullptr, nullptr, kWorldFlags)) return err;
    PixMapHandle pm = GetGWorldPixMap(world);
    LockPixels(pm);
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&savedPort, &savedDevice);
    SetGWorld(reinterpret_cast<CGrafPtr>(world), nullptr);
    // A smaller input leaves part of the page undrawn, and that part must be white.
    EraseRect(&page);
    VYStatus err = GraphicsExportDrawInputImage(t, reinterpret_cast<CGrafPtr>(world), nullptr, nullptr, &bounds);
    SetGWorld(savedPort, savedDevice);
    const auto* base = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pm));
    const ptrdiff_t rowBytes = GetPixRowBytes(pm);
    if (err == kErrNone && rowBytes < static_cast<ptrdiff_t>(kRowBytes)) err = kErrParam;
    // PackBits' worst case adds one count byte for each 128 literals begun: 72 + 199 / 128 = 73
    // bytes.
    uint8_t packed[kRowBytes + (kRowBytes + 127) / 128];
    for (SInt16 y = 0; err == kErrNone && y < kPageHeight; ++y) {
        // Steps by the world's own row stride, which may be padded, but packs just the 72 bytes of
        // the page.
        const size_t n = VYPackBitsRow(base + static_cast<ptrdiff_t>(y) * rowBytes, kRowBytes, packed);
        err = GraphicsExportWriteOutputData(t, packed, static_cast<UInt32>(n));
    }
    DisposeGWorld(world);
    return err;
}
