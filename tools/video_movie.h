// A movie of one video track made in a file through the movie toolbox, as any client makes one: the
// file is movie storage, each frame is added to the track's media as it comes (its bytes go into the
// file's media data at once), and the movie is stored after them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/atoms/sample_table_object.h"
#include "host/core/types.h"
#include "host/interfaces/datahandler_types.h"
#include "host/movies/movies.h"

class VideoTrackMovie {
  public:
    VideoTrackMovie() = default;
    ~VideoTrackMovie();  // a movie not finished is dropped; the file holds what was written
    VideoTrackMovie(const VideoTrackMovie&) = delete;
    VideoTrackMovie& operator=(const VideoTrackMovie&) = delete;

    // Makes the file at path (an empty file there is used, another one replaced) with a track of
    // width x height whose media counts time in timeScale.
    // mediaType: the track's media ('vide' unless told).
    VYStatus Create(const std::string& path, VYTimeScale timeScale, int width, int height,
                    OSType mediaType = 0x76696465);
    // Adds a frame: its bytes, the image description it was made with (stored form), how long it
    // lasts in the media's time scale, and whether it is a key frame.
    VYStatus Add(const void* data, size_t size, Handle description, TimeValue duration, bool sync = true);
    // Adds a frame of a stream whose frames are decoded in another order than they are shown: how long
    // it lasts in decode order, how far its display time lies after its decode time (not negative) and
    // how long it is shown. The movie then has a display offset a sample ('ctts') and its track shows the
    // media from its first display time. The frames are added to the media a group at a time, each group
    // from a key frame to the frame before the next (the media takes no frame shown before one it has).
    VYStatus AddDecoded(const void* data, size_t size, Handle description, TimeValue64 decodeDuration,
                        TimeValue64 displayOffset, TimeValue64 displayDuration, bool sync);
    bool HasDisplayOffsets() const { return offsets_; }
    // The track's media, once made (its language may be set before Finish).
    Media media() const { return media_; }
    // Puts the frames into the track and stores the movie in the file, which is then closed.
    VYStatus Finish();

  private:
    void Close();
    VYStatus AddGroup();

    Movie movie_ = nullptr;
    Track track_ = nullptr;
    Media media_ = nullptr;
    DataHandler storage_ = nullptr;
    bool editing_ = false;
    VYTimeScale timeScale_ = 0;
    VYMutableSampleTableRef group_ = nullptr;  // frames written, not yet in the media
    VYSampleDescriptionID groupDescription_ = 0;
    Handle description_ = nullptr;  // the group's (the caller's)
    TimeValue64 decodeTime_ = 0;  // of the next frame AddDecoded adds
    bool offsets_ = false;        // a frame came with a display offset
    TimeValue64 displayStart_ = 0, displayEnd_ = 0;
};

struct VideoTrackFrame {
    std::vector<uint8_t> data;
    int32_t duration;  // in the track's time scale
    bool sync = true;  // a key frame
};

// The frames, each made with the one image description (stored form), as a movie file at path.
VYStatus WriteVideoTrackMovie(const std::string& path, const std::vector<uint8_t>& description,
                           int32_t timeScale, const std::vector<VideoTrackFrame>& frames, int width,
                           int height);
