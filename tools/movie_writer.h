// Writes a movie file of one video track: the frames one after another in the 'mdat', then a 'moov'
// whose one sample description is the stored image description the frames were made with.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct VideoTrackFrame {
    std::vector<uint8_t> data;
    int32_t duration;  // in the track's time scale
    bool sync = true;  // a key frame
};

// The same movie written as its frames come, to a stream at its start that can seek: a 'wide' atom
// and the 'mdat' first (made a 64-bit 'mdat' over both when it outgrows 32 bits), the frames into it,
// then the 'moov' from the sizes, durations and sync flags kept (a sync-sample table 'stss' when any frame
// is a difference frame).
class VideoTrackMovieStream {
  public:
    explicit VideoTrackMovieStream(std::FILE* out);
    bool Add(const uint8_t* data, size_t size, int32_t duration, bool sync = true);
    bool Finish(const std::vector<uint8_t>& description, int32_t timeScale, int width, int height);

  private:
    std::FILE* out_;
    bool ok_;
    uint64_t mediaBytes_ = 0;
    std::vector<uint32_t> sizes_;
    std::vector<int32_t> durations_;
    std::vector<uint32_t> syncSamples_;  // 1-based numbers of the key frames
};

// False when the file cannot be written.
bool WriteVideoTrackMovie(const std::string& path, const std::vector<uint8_t>& description, int32_t timeScale,
                          const std::vector<VideoTrackFrame>& frames, int width, int height);
