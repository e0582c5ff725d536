// Writes a movie file of one video track: the frames one after another in the 'mdat', then a 'moov'
// whose one sample description is the stored image description the frames were made with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct VideoTrackFrame {
    std::vector<uint8_t> data;
    int32_t duration;  // in the track's time scale
};

// False when the file cannot be written.
bool WriteVideoTrackMovie(const std::string& path, const std::vector<uint8_t>& description, int32_t timeScale,
                          const std::vector<VideoTrackFrame>& frames, int width, int height);
