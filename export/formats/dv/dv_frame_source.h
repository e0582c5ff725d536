// The video of a DV stream export: one complete DV frame at a time from the video data source's
// get-data procedure. DV of the output's kind passes through with its VAUX source control and
// header block bits set to the export's settings; any other source is decoded and encoded again by
// the DV compressor, through compression sessions (the source's pixels handed over as they are when
// the host can wrap them, else decoded by a decompression session) or through sequences into a
// 32-bit offscreen world. A source frame still covering the requested time makes the writer repeat
// the frame it has.
#pragma once

#include <cstdint>

#include "export/formats/dv/dv_audio_frame.h"
#include "host/core/status.h"
#include "host/core/types.h"
#include "host/graphics/graphics.h"
#include "host/icm/compression_session.h"
#include "host/icm/decompression_session.h"
#include "host/interfaces/movieexport_types.h"

namespace dvexport {

// The export's video settings.
struct VideoSettings {
    bool ntsc = true;
    OSType format = kFormatDV;
    bool progressive = false;
    bool wide = false;           // 16:9
    OSType scalingMode = 0;      // 0, 'lett' or 'trim'
    OSType defaultScalingMode = 0;  // the movie's, used when scalingMode is 0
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
    bool decode = false;             // the session path decodes this description's frames first
    bool useSequences = false;       // re-encoding through sequences, not sessions
    ICMDecompressionSessionRef decompressionSession = nullptr;
    ICMCompressionSessionRef compressionSession = nullptr;
    VYStatus decodeError = kErrNone;    // from the decompression tracking procedure
    VYStatus encodeStatus = kErrNone;   // from the encoding calls and the encoded-frame procedure
    ICMEncodedFrameRef encodedFrame = nullptr;  // the current frame's, released after every frame
    ImageSequence decompressSequence = 0;
    ImageSequence compressSequence = 0;
    ComponentInstance sequenceCompressor = nullptr;  // the DV compressor the sequence uses, configured
    Handle compressedDescription = nullptr;
    GWorldPtr offscreen = nullptr;      // 32-bit, 720 x 480 or 576
    SInt32 maxCompressedSize = 0;
};

// The codec type of the export's frames: 'dvc ', 'dvcp', 'dvpp', 'dv5n' or 'dv5p'.
OSType OutputCodecType(bool ntsc, OSType format);

// The frame at `time` (in the source's scale) into `frame`. kErrNone with `frame` unchanged
// repeats the previous frame. Source failures (kErrEOF at the end) are returned; a description
// that is not video gives kErrParam; a passed-through sample of another size than the frame
// kErrCodecBadData; a source that would need re-encoding kErrCodecUnimplemented.
VYStatus GetDVCVideoFrame(DVVideoSource* source, const VideoSettings& settings, TimeValue time, Handle frame);

// Sets the header blocks' APT and AP1-AP3 of the first channel to the settings and, with `vaux` (a
// frame passed through), the VAUX source control packs (display select, interlace) of every channel.
void PatchFrameHeaders(uint8_t* frame, const VideoSettings& settings, bool vaux = true);

// The compression session's encoded-frame procedure and the decompression session's tracking
// procedure (reference value: the DVVideoSource).
VYStatus StoreEncodedFrame(void* refCon, ICMCompressionSessionRef session, VYStatus err, ICMEncodedFrameRef frame,
                           void* reserved);
void TrackDecompressedFrame(void* refCon, VYStatus result, ICMDecompressionTrackingFlags flags,
                            FWPixelBufferRef pixelBuffer, TimeValue64 displayTime, TimeValue64 displayDuration,
                            ICMValidTimeFlags validTimeFlags, void* reserved, void* sourceFrameRefCon);

// Releases the description copy, the sessions, sequences and offscreen world, and clears the time
// and seed.
void ReleaseVideoState(DVVideoSource* source);

}  // namespace dvexport
