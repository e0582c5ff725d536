// Helpers of the animation codec tests: the fixtures of tests/data/anim, a movie's video samples, and
// frames drawn one after another through a decompression sequence into a world of a format.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/core/types.h"

namespace vistrel::test {

using Bytes = std::vector<uint8_t>;

std::string AnimFixturePath(const std::string& name);
Bytes ReadAnimFixture(const std::string& name);

// A movie's first video track: its sample description's stored bytes and every sample in decode order.
struct VideoSamples {
    Bytes description;
    std::vector<Bytes> samples;
    int16_t width = 0, height = 0;
};
VideoSamples ReadVideoSamples(const std::string& path);

// Frames drawn in turn through one decompression sequence into a world of `format` (8, 16, 24, 32)
// width x height, cleared once at the start; each frame's packed rows (width x bytes per pixel). The first
// failing frame's status goes to *status (which may be null), and the frames drawn before it are kept.
std::vector<Bytes> DrawFramesInTurn(const Bytes& description, const std::vector<Bytes>& frames, OSType format,
                                    int16_t width, int16_t height, VYStatus* status = nullptr);

// Frame i of a file of frames of frameBytes each.
Bytes FrameOf(const Bytes& all, size_t frameBytes, size_t i);

}  // namespace vistrel::test
