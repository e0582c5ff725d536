// Helpers of the graphics codec tests: a movie's frames drawn in turn through one decompression sequence
// into a world of a format and scale, the 8-bit ones through the description's own colour table; the
// palette of such a table as ffmpeg lays one out; and a movie's packets as ffprobe lists them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/core/types.h"
#include "tests/support/anim_fixtures.h"

namespace vistrel::test {

// Frames in turn into a world of `format` (8: an indexed world with the description's colour table; 16;
// 32), `scale` times the image's size, cleared once at the start; each frame's packed rows. The first
// failing status goes to *status (may be null).
std::vector<Bytes> DrawGraphicsFrames(const VideoSamples& movie, OSType format, int scale, VYStatus* status);

// The description's colour table as ffmpeg's 256-entry palette: blue, green, red, 0xFF per entry (zeros
// past the table's end).
Bytes PaletteOfDescription(const Bytes& description);

// ffprobe's packets of a file's first video stream: size and whether it is flagged a key frame.
struct ProbedPacket {
    int64_t size;
    bool key;
};
std::vector<ProbedPacket> ProbePackets(const std::string& path);

}  // namespace vistrel::test
