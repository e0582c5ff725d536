// The frames of a movie's video track as the tool draws them: every sample decoded in decode order
// through one decompression sequence into an offscreen world of the format and scale asked for, and
// handed on in display order (the decode time plus the display offset), holding only the frames
// decoded ahead of their turn. Every command that draws a movie's frames draws them here, so every
// output is in display order and memory stays flat however long the movie is.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/core/types.h"
#include "host/graphics/graphics.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_description.h"
#include "host/movies/movies.h"

// The pixel formats frames are drawn in: 32 (ARGB), 16, 8, 4, 2, 1 (indexed, the standard colour
// table of the depth; rows of 1, 2 and 4 bits a pixel packed from the high bits), 40 (8-bit
// grey, index 0 white), '2vuy', 'yuvs', 'yuvu', 'y420' (its three planes in turn), 'r408', 'v408',
// 'cmyk', 'b64a', 'b48r', 'b32a', 'b16g'.
bool ToolFrameFormat(OSType format);
// The bytes of one frame of the format with its rows packed.
size_t ToolPackedFrameBytes(OSType format, int width, int height);
// The bytes of one pixel of a packed format (2 for each pixel of a 4:2:2 pair; 0 for 'y420').
int ToolBytesPerPixel(OSType format);

struct ToolFrame {
    const uint8_t* pixels = nullptr;  // packed rows ('y420': its planes in turn)
    size_t size = 0;
    SInt64 time = 0;      // display time, in the media's time scale
    SInt64 duration = 0;  // the sample's
    UInt32 sample = 0;    // its sample number (decode order)
    UInt32 index = 0;     // its place among the frames in display order, from 1 (a pair of fields one frame)
    UInt32 place = 0;     // its sample's place in display order, from 1 (FrameTime(place + 1) is the next)
};

// The frame source takes the frames it hands on back once the taker is done with them, so the
// taker may keep one (to write it from another thread) and give it back later.
class ToolFrameBuffers;

class MovieFrameSource {
  public:
    struct Options {
        SInt32 track = 0;  // 0: the first video track
        OSType format = 32;
        int scaleNum = 1, scaleDen = 1;
        CodecQ accuracy = kCodecNormalQuality;  // the sequence's (SetDSequenceAccuracy)
        // The sequence's field request: kDSequenceSingleField draws one field of two-field frames into a
        // world of half the height; kDSequenceDeinterlace asks the codec to deinterlace; 0 neither.
        int32_t fieldRequest = 0;
        // How many samples of an H.264 stream coded as frames only are handed to the decompressor ahead
        // of the one drawn (decoded without being drawn, then drawn by their numbers in turn), so that a
        // decompressor decoding pictures beside one another has them to decode (at most 15). 0: each
        // sample is decoded as it is drawn. Sync samples are drawn as they come.
        unsigned decodeAhead = 0;
        // The taker keeps no frame (it answers keep false every time): a 'y420' frame handed on as
        // soon as it is drawn is handed on from the drawing world itself, not copied first.
        bool takerKeepsNone = false;
    };
    MovieFrameSource();
    ~MovieFrameSource();
    MovieFrameSource(const MovieFrameSource&) = delete;
    MovieFrameSource& operator=(const MovieFrameSource&) = delete;

    // Opens the movie's video track and reads its sample table (the movie stays the caller's and
    // outlives the source). On failure *why says what failed (without the file's name).
    VYStatus Open(Movie movie, const Options& options, std::string* why);

    int Width() const { return width_; }
    int Height() const { return height_; }
    VYTimeScale MediaScale() const { return timeScale_; }
    OSType Format() const { return options_.format; }
    size_t FrameBytes() const { return frameBytes_; }
    // The samples the sample table holds, readable or not: the most frames there can be (a frame coded
    // as two fields is two samples).
    size_t FrameCount() const { return samples_.size(); }
    // The frames the last Run counted from the first sample, a pair of fields one frame (when it ended
    // before the frame asked for, every frame the track has).
    size_t FramesCounted() const { return counted_; }
    // Every display time and duration of the samples, in display order.
    SInt64 FrameTime(size_t index) const;  // index from 1
    SInt64 FrameDuration(size_t index) const;
    SInt32 TrackID() const { return trackID_; }
    // The gamma level the frames are drawn in when it is not the display's (a description that declares
    // its gamma, of a decompressor that does not match it), else 0; known once a run has begun.
    Fixed FramesGamma() const { return framesGamma_; }

    // The handed-on frame; the taker answers kErrNone to go on. A frame the taker keeps is released
    // with Release; one it does not is taken back when take returns.
    using Take = std::function<VYStatus(const ToolFrame& frame, bool* keep)>;
    // Draws frames `first` through `last` of the display order (from 1, a pair of fields one frame),
    // handing each on in that order. Decoding starts at the sync sample they need, or at the first
    // sample when the frames are fields. *why says what failed.
    VYStatus Run(size_t first, size_t last, const Take& take, std::string* why);
    // Gives a kept frame's pixels back.
    void Release(const ToolFrame& frame);

    // Where reading the sample table stopped short of its end (kErrNone when it did not): the frames
    // before it are the ones the source has, and TableStopText says what stopped it.
    VYStatus TableStatus() const { return tableStatus_; }
    const std::string& TableStopText() const { return tableStop_; }
    // What still fails a run that handed on `frames` frames without an error: the table stopping short
    // (its status, *why its words) or no frame at all (kErrInvalidTrack); kErrNone when neither.
    VYStatus RunShortfall(size_t frames, std::string* why) const;

  private:
    struct Sample {
        SInt64 decodeTime, displayTime, duration;
        UInt32 description;
        bool sync;
    };
    VYStatus Begin(UInt32 description, std::string* why);
    // Run from the sync sample the frames need; *fields when a sample proved to be a field, which a
    // run not from the first sample cannot number.
    VYStatus RunFrom(size_t first, size_t last, const Take& take, std::string* why, bool* fields);
    VYStatus MakeWorld(const ImageDescriptionFields& f, std::string* why);
    void CopyOut(uint8_t* to) const;

    Options options_;
    Movie movie_ = nullptr;
    Media media_ = nullptr;
    ComponentInstance handler_ = nullptr;
    SInt32 trackID_ = 0;
    int width_ = 0, height_ = 0;
    VYTimeScale timeScale_ = 0;
    size_t frameBytes_ = 0;
    std::vector<Sample> samples_;  // decode order
    std::vector<UInt32> display_;  // sample indices (from 0) in display order
    std::vector<UInt32> place_;    // each sample's place in display order (from 0)
    VYStatus tableStatus_ = 0;
    size_t counted_ = 0;
    bool fieldsSeen_ = false;  // a sample was one field of a pair
    std::string tableStop_;
    bool buildsOnEarlier_ =
        false;  // frames change only part of the frame before, whatever the sync flags say
    // The world frames are drawn in, over pixels of our own.
    std::vector<uint8_t> worldPixels_;
    int32_t worldRowBytes_ = 0;
    size_t planarOffset_ = 0;  // 'y420': where the planes start after the planar header
    GWorldPtr world_ = nullptr;
    CTabHandle colours_ = nullptr;  // of an indexed world
    ImageSequence sequence_ = 0;
    UInt32 sequenceDescription_ = 0;
    Fixed framesGamma_ = 0;
    Handle description_ = nullptr;
    Handle sampleData_ = nullptr;
    ToolFrameBuffers* buffers_;
    // Decoding ahead (Options::decodeAhead): whether the sequence's stream is one it is done for, the
    // time base the samples handed ahead are timed on (it stands: nothing is scheduled on it) and the
    // frame numbers the samples are handed over under (each sample its own, never used again).
    bool ahead_ = false;
    TimeBase aheadBase_ = nullptr;
    int32_t lastNumber_ = 0;
};

// The movie's video track as the commands name it in messages: "track 1".
std::string ToolTrackText(SInt32 trackID);
