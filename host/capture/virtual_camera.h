// Virtual cameras: video input devices made from a text form, for tests, benchmarks and the tool.
//
//   pattern:1280x720@30000/1001,format=2vuy,profile=dma,inputs=2,flash=30
//   file:PATH,uyvy422,320x240@30,loop
//   dv:PATH
//   mjpeg:PATH@30
//   timecode=01:00:00;00 (an option of any of them)
//
// A pattern camera draws colour bars over a moving gradient with its frame index in 32 blocks at the
// top left (VYDrawCapturePattern); a file camera delivers the frames of a file of raw frames of one
// pixel format, frame k at k x interval, looping or ending with kErrEOF. A DV camera delivers the frames
// of a DV file ('dvc ' or 'dvcp', 720 x 480 at 30000/1001 or 720 x 576 at 25 frames a second, 25 or
// 50 Mb/s as its first frame tells), a Motion-JPEG camera the frames of a file of JPEG frames ('jpeg',
// the size of its first frame); a frame that is broken (a DV frame without its header block, a JPEG
// frame without EOI or above 16 MiB) ends the stream with kErrCodecBadData after the frames before it.
// Options: format=F (a
// registered pixel format: 32, 24, 16, 40 or a four-char code), profile=NAME (VYFindVideoProfile),
// inputs=N (1-8), flash=N (every Nth frame white), loop, clock=hand|free (else the capture clock's
// mode when the stream starts), sound=UID, name=TEXT, timecode=HH:MM:SS:FF (';' before the frames
// for drop-frame).
#pragma once

#include <memory>
#include <string>

#include "host/capture/video_input.h"

enum class VYVirtualCameraKind { pattern, rawFile, dvFile, jpegFile };
enum class VYVirtualCameraClock { capture, hand, free };

struct VYVirtualCameraDescription {
    VYVirtualCameraKind kind = VYVirtualCameraKind::pattern;
    std::string path;
    VYVideoMode mode;
    std::string profile = "basic";
    int inputs = 1;
    int flashEvery = 0;  // 0: no flashes
    bool loop = false;
    VYVirtualCameraClock clock = VYVirtualCameraClock::capture;
    std::string soundInput;
    std::string name;
    std::string timecode;
};

// Reads the text form; kErrParam (with the reason in `error` when given) for anything it does not
// take: an unknown kind, option, profile or pixel-format name, a size outside 1-16384, a rate with a
// zero or a part above 1,000,000, more than 8 inputs.
VYStatus VYParseVirtualCamera(const std::string& text, VYVirtualCameraDescription* desc, std::string* error = nullptr);
// Makes the camera the text names (not listed); a file camera opens its file here (the file's status,
// or kErrEOF for a file holding no whole frame).
VYStatus VYMakeVirtualCamera(const std::string& text, std::shared_ptr<VYVideoDevice>* device,
                             std::string* error = nullptr);
// Makes it and adds it to the device list (VYRemoveVideoDevice takes it away).
VYStatus VYAddVirtualCamera(const std::string& text, std::shared_ptr<VYVideoDevice>* device = nullptr,
                            std::string* error = nullptr);

// The pixel format an ffmpeg pixel-format name stands for (uyvy422 '2vuy', yuyv422 'yuvs', argb 32,
// rgb24 24, rgb555be 16, gray 40, bgra 'BGRA', rgba 'RGBA', abgr 'ABGR'); 0 when none.
OSType VYPixelFormatFromFFmpegName(const std::string& name);

// Draws pattern frame `index` in `mode` (a packed format VYVideoRowBytes knows) into dst, rows of
// rowBytes (at least the format's). flashEvery > 0 makes the frames whose index is a multiple of it
// white but for the counter. kErrParam for a format it cannot draw or a short row.
VYStatus VYDrawCapturePattern(const VYVideoMode& mode, SInt64 index, int flashEvery, uint8_t* dst, int32_t rowBytes);
// Reads the counter back from a pattern frame: true with its low 32 bits of the index when every
// block fits the frame.
bool VYReadCapturePatternIndex(OSType format, int32_t width, int32_t height, const uint8_t* data, int32_t rowBytes,
                               uint32_t* index);
