// What the PNG compressor's tests share: source worlds of every format the compressor takes, filled with a
// fixed pattern; encoding one through the image compression manager with the compressor's settings; the
// chunks of a PNG file; and the pixels ffmpeg should decode from the file written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/core/types.h"
#include "host/graphics/graphics.h"

namespace png_test {

using Bytes = std::vector<uint8_t>;

// A source of the compressor: its pixel format, the depth it is compressed at, and how ffmpeg decodes the
// PNG written from it.
struct SourceKind {
    const char* name;
    OSType format;
    int16_t depth;
    const char* ffmpegPixFmt;
};
extern const SourceKind kSourceKinds[];
extern const size_t kSourceKindCount;

// A world of the format over width x height, its pixels a fixed pattern (indexed formats with their
// standard colour table). The caller disposes it.
GWorldPtr PatternWorld(OSType format, int width, int height, uint32_t seed = 1);
// The world's rows without padding.
Bytes WorldBytes(GWorldPtr world);

struct EncodeOptions {
    uint32_t interlace = 0;
    OSType filter = 0x62666C74;  // 'bflt'
    Handle profile = nullptr;    // 'iccp' when given
};
// The PNG file the compressor makes of the world at `depth`; *status the first failure.
Bytes EncodeWorld(GWorldPtr world, int16_t depth, const EncodeOptions& options, VYStatus* status);

// A settings container of the given atoms (each 4-byte big-endian, or raw data).
struct SettingAtom {
    OSType type;
    Bytes data;
};
Handle SettingsOf(const std::vector<SettingAtom>& atoms);
Bytes BE32Bytes(uint32_t v);

// The chunks of a PNG file in order (type, data); empty when the signature is wrong or a chunk is cut.
struct PngChunk {
    std::string type;
    Bytes data;
    bool crcOk = false;
};
std::vector<PngChunk> PngChunks(const Bytes& file);
// The inflated image data of the file.
Bytes InflatedImageData(const Bytes& file);

// The bytes ffmpeg's decode of a PNG made from `world` (kind) should give in kind.ffmpegPixFmt.
Bytes ExpectedFfmpegPixels(const SourceKind& kind, GWorldPtr world);

}  // namespace png_test
