// libFuzzer target of the SGI exporter's line coding: the fuzzer's bytes are the samples of an image of
// one (grey) or three (RGB) channels, coded line by line through VYSGIOutputChannelCompressed into a base
// exporter's handle output with a line buffer of exactly the worst case's size (so that a write past it is
// an ASan report), framed as an SGI file and drawn back by the SGI decompressor through its graphics
// importer: every sample must come back.
//
//     build/asan/fuzz/sgi_rle_fuzz -max_total_time=60 fuzz/corpus/sgi_rle
//
// Layout: byte 0 the width - 1, byte 1 the height - 1 (mod 16), byte 2 bit 0 the channels (0 grey,
// 1 RGB), then the samples, channel by channel, each line top down (missing samples are 0).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "bundle/bundle.h"
#include "export/graphics/sgi/sgi_exporter.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/graphicsimport/graphics_importers.h"
#include "host/interfaces/component.h"
#include "host/interfaces/graphicsexport_glue.h"
#include "host/interfaces/graphicsimport_glue.h"
#include "host/memory/memory.h"

namespace {

// The line coding in its plainest form, sample by sample: the fast coder must give the same bytes.
std::vector<uint8_t> PlainLine(const uint8_t* b, size_t width) {
    std::vector<uint8_t> out;
    size_t i = 0;
    while (i < width) {
        size_t run = i;
        while (run + 2 < width && !(b[run] == b[run + 1] && b[run] == b[run + 2])) ++run;
        if (run + 2 >= width) run = width;
        while (i < run) {
            const size_t count = std::min<size_t>(run - i, 127);
            out.push_back(static_cast<uint8_t>(0x80 + count));
            out.insert(out.end(), b + i, b + i + count);
            i += count;
        }
        if (run < width) {
            size_t count = 1;
            while (run + count < width && count < 127 && b[run + count] == b[run]) ++count;
            out.push_back(static_cast<uint8_t>(count));
            out.push_back(b[run]);
            i = run + count;
        }
    }
    out.push_back(0);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = VistrelInitialize() == kErrNone;
    if (!started || size < 3 || size > (1u << 16)) return 0;
    const UInt32 width = 1u + data[0], height = 1u + data[1] % 16, channels = (data[2] & 1) ? 3 : 1;
    const size_t planeSize = size_t{width} * height;
    std::vector<uint8_t> samples(planeSize * channels, 0);
    for (size_t i = 0; i < samples.size() && 3 + i < size; ++i) samples[i] = data[3 + i];

    ComponentInstance base = nullptr;
    if (OpenADefaultComponent(FourCC("grex"), FourCC("base"), &base) != kErrNone) abort();
    Handle out = NewHandle(0);
    if (GraphicsExportSetOutputHandle(base, out) != kErrNone) abort();
    const UInt32 entries = channels * height;
    UInt32 offset = kVYSGIHeaderSize + 8 * entries;
    std::vector<UInt32> starts(entries), lengths(entries);
    const auto line = std::make_unique<uint8_t[]>(VYSGIMaxEncodedLine(width));
    if (GraphicsExportSetOutputMark(base, offset) != kErrNone) abort();
    for (UInt32 c = 0; c < channels; ++c)
        if (VYSGIOutputChannelCompressed(base, samples.data() + c * planeSize, 1, width, height, width, &offset,
                                         starts.data() + c * height, lengths.data() + c * height, line.get()) != kErrNone)
            abort();
    for (UInt32 i = 0; i < entries; ++i)
        if (lengths[i] > VYSGIMaxEncodedLine(width)) abort();
    // Each line against the plain coder, also as every fourth byte of 32-bit pixels.
    std::vector<uint8_t> strided(size_t{width} * 4, 0xEE);
    for (UInt32 r = 0; r < entries; ++r) {
        const uint8_t* samplesOfLine = samples.data() + size_t{r} * width;
        const std::vector<uint8_t> plain = PlainLine(samplesOfLine, width);
        if (VYSGIEncodeLine(samplesOfLine, 1, width, line.get()) != plain.size() ||
            !std::equal(plain.begin(), plain.end(), line.get()))
            abort();
        for (UInt32 x = 0; x < width; ++x) strided[size_t{x} * 4 + 2] = samplesOfLine[x];
        if (VYSGIEncodeLine(strided.data() + 2, 4, width, line.get()) != plain.size() ||
            !std::equal(plain.begin(), plain.end(), line.get()))
            abort();
    }
    CloseComponent(base);

    // The header and the tables in front of the lines.
    if (static_cast<UInt32>(GetHandleSize(out)) != offset) abort();
    uint8_t* file = reinterpret_cast<uint8_t*>(*out);
    std::fill(file, file + kVYSGIHeaderSize, 0);
    StoreBE16(file, 474);
    file[2] = 1;
    file[3] = 1;
    StoreBE16(file + 4, channels == 1 ? 2 : 3);
    StoreBE16(file + 6, static_cast<UInt16>(width));
    StoreBE16(file + 8, static_cast<UInt16>(height));
    StoreBE16(file + 10, static_cast<UInt16>(channels));
    StoreBE32(file + 16, 255);
    for (UInt32 i = 0; i < entries; ++i) {
        StoreBE32(file + kVYSGIHeaderSize + 4 * i, starts[i]);
        StoreBE32(file + kVYSGIHeaderSize + 4 * (entries + i), lengths[i]);
    }

    // Drawn back by the SGI decompressor.
    Handle ref = NewHandle(sizeof(void*));
    const auto address = reinterpret_cast<uintptr_t>(out);
    for (size_t i = 0; i < sizeof(void*); ++i)
        (*ref)[i] = static_cast<char>(address >> (8 * (sizeof(void*) - 1 - i)));
    ComponentInstance importer = nullptr;
    if (GetGraphicsImporterForDataRef(ref, FourCC("hndl"), &importer) != kErrNone) abort();
    const Rect bounds{0, 0, static_cast<SInt16>(height), static_cast<SInt16>(width)};
    std::vector<uint8_t> pixels(planeSize * 4);
    GWorldPtr world = nullptr;
    if (VYNewGWorldFromPtr(&world, 32, &bounds, nullptr, nullptr, 0, reinterpret_cast<Ptr>(pixels.data()),
                           static_cast<int32_t>(width * 4)) != kErrNone)
        abort();
    if (GraphicsImportSetGWorld(importer, reinterpret_cast<CGrafPtr>(world), nullptr) != kErrNone) abort();
    if (GraphicsImportDraw(importer) != kErrNone) abort();
    for (size_t i = 0; i < planeSize; ++i)
        for (UInt32 k = 0; k < 3; ++k)
            if (pixels[i * 4 + 1 + k] != samples[(channels == 1 ? 0 : k) * planeSize + i]) abort();
    DisposeGWorld(world);
    CloseComponent(importer);
    DisposeHandle(ref);
    DisposeHandle(out);
    return 0;
}
