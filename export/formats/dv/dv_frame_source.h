// The video of a DV stream export: one complete DV frame at a time from the video data source's
// get-data procedure. DV of the output's kind passes through with its VAUX source control and
// header block bits set to the export's settings; a source frame still covering the requested
// time makes the writer repeat the frame it has.
#pragma once

#include <cstdint>

#include "export/formats/dv/dv_audio_frame.h"
#include "host/core/types.h"
#include "host/interfaces/movieexport_types.h"

namespace dvexport {

// The export's video settings.
struct VideoSettings {
    bool ntsc = true;
    OSType format = kFormatDV;
    bool progressive = false;
    bool wide = false;           // 16:9
    OSType scalingMode = 0;      // 0, 'lett' or 'trim'
};

// A video source's export state.
struct DVVideoSource {
    SourceDataProc getDataProc = nullptr;
    void* refCon = nullptr;
    VYTimeScale sourceTimeScale = 0;
    TimeValue lastFrameEnd = 0;      // end of the last frame fetched, in the source's scale
    SInt32 lastDescriptionSeed = 0;
    Handle description = nullptr;    // copy of the source's image description
    bool passThrough = false;        // this description's frames are copied
};

// The codec type of the export's frames: 'dvc ', 'dvcp', 'dvpp', 'dv5n' or 'dv5p'.
OSType OutputCodecType(bool ntsc, OSType format);

// The frame at `time` (in the source's scale) into `frame`. kErrNone with `frame` unchanged
// repeats the previous frame. Source failures (kErrEOF at the end) are returned; a description
// that is not video gives kErrParam; a passed-through sample of another size than the frame
// kErrCodecBadData; a source that would need re-encoding kErrCodecUnimplemented.
VYStatus GetDVCVideoFrame(DVVideoSource* source, const VideoSettings& settings, TimeValue time, Handle frame);

// Sets the VAUX source control packs (display select, interlace) of every channel and the
// header blocks' APT and AP1-AP3 of the first channel to the settings.
void PatchFrameHeaders(uint8_t* frame, const VideoSettings& settings);

// Releases the description copy and clears the time and seed.
void ReleaseVideoState(DVVideoSource* source);

}  // namespace dvexport
