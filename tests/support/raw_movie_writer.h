// Writes a QuickTime movie of one video track whose samples are the given frames, all of one stored image
// description (its big-endian form, as the image compression manager fills it), so that other tools can
// read what a compressor wrote.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vistrel::test {

// Frames last one unit of a time scale of 10 each (10 frames a second). False when the file cannot be
// written.
bool WriteSingleTrackMovie(const std::string& path, const std::vector<uint8_t>& description,
                           const std::vector<std::vector<uint8_t>>& frames, int width, int height);

}  // namespace vistrel::test
