// Finding the frames of compressed streams the file cameras deliver whole: DV frames (fixed sizes told
// by their first DIF block) and Motion-JPEG frames (from SOI through EOI). Both read outside input and
// check every length against the bytes there are.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/core/status.h"
#include "host/core/types.h"

inline constexpr size_t kVYDVFrameBytes525 = 120000;
inline constexpr size_t kVYDVFrameBytes625 = 144000;

struct VYDVFrameShape {
    size_t frameBytes = 0;  // 120000, 144000, or twice that at 50 Mb/s
    bool pal = false;       // 625 lines, 25 frames a second
    bool fiftyMbit = false;
};
// The shape of the DV stream whose frame starts at data[0]: the header DIF block must be there and, for
// 50 Mb/s, the second channel's header block one 25 Mb/s frame later. kErrCodecBadData for bytes that do
// not start a DV frame (or fewer than one frame).
VYStatus VYDVFrameShapeOf(const uint8_t* data, size_t size, VYDVFrameShape* shape);
// True when data[0..] starts with a header DIF block of a frame of that shape.
bool VYDVFrameHeaderValid(const uint8_t* data, size_t size, const VYDVFrameShape& shape);

inline constexpr size_t kVYMaxJPEGFrameBytes = 16u << 20;
// The JPEG frame starting at data[0] (its SOI): its length through EOI, and the size its frame header
// gives (0 when none). kErrCodecBadData without SOI, with a segment that runs past the bytes, without EOI
// within the bytes, or longer than kVYMaxJPEGFrameBytes.
VYStatus VYFindJPEGFrame(const uint8_t* data, size_t size, size_t* length, int32_t* width, int32_t* height);
