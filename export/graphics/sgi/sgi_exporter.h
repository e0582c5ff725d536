// The SGI graphics exporter ('grex'/'.SGI'): the stand-alone path, a run-length SGI image of one (grey), three (RGB)
// or four (RGBA) 8-bit channels chosen from the input's depth.
#pragma once

#include <cstddef>
#include <cstdint>

#include "export/graphics/common/format_exporter.h"
#include "host/components/components.h"

using SGIExporterGlobals = FormatExporterShape;

VYStatus ExportSGIOpen(SGIExporterGlobals* unused, ComponentInstance self);
VYStatus ExportSGIClose(SGIExporterGlobals* g, ComponentInstance self);
VYStatus ExportSGIDoStandaloneExport(SGIExporterGlobals* g);

// The SGI file's limits: sizes are 16-bit, line offsets and lengths 32-bit.
inline constexpr UInt32 kVYSGIMaxSide = 65535;
inline constexpr UInt32 kVYSGIHeaderSize = 512;

// The longest encoded line of `width` samples: the samples, a count byte for every started 127 of
// them and the terminating zero.
constexpr size_t VYSGIMaxEncodedLine(size_t width) {
    return width + (width + 126) / 127 + 1;
}
// Encodes one line of `width` samples, one every `step` bytes from `samples`, into out (room for
// VYSGIMaxEncodedLine(width) bytes): literal packets 0x80 + n of up to 127 samples, runs of 3 to 127
// equal samples as a count and the sample, then a zero byte. Returns the bytes written.
size_t VYSGIEncodeLine(const uint8_t* samples, size_t step, size_t width, uint8_t* out);
// Encodes one channel's lines from the bottom one up (topLine is the channel's first sample of the top
// line, rowBytes apart) and writes each at once through `output`'s WriteOutputData; each line's offset
// (from *offset on, advanced by each length) and length go into starts[] and lengths[] (height entries).
// lineBuffer holds VYSGIMaxEncodedLine(width) bytes. -2046 when an offset would pass 2^32 - 1.
VYStatus VYSGIOutputChannelCompressed(ComponentInstance output, const uint8_t* topLine, size_t step,
                                      ptrdiff_t rowBytes, UInt32 height, UInt32 width, UInt32* offset,
                                      UInt32* starts, UInt32* lengths, uint8_t* lineBuffer);

extern const ComponentRegistration kSGIGraphicsExporterRegistration;
