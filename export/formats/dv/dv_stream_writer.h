// The DV stream writer: DV frames one after the other, with no container, header or index, from
// the exporter's last video source (passed through by the frame source) and its last sound source
// (converted, shuffled into the frames' audio blocks with their AAUX packs), appended to the file
// of a data reference at its current end.
#pragma once

#include <cstddef>
#include <cstdint>

#include "export/formats/dv/dv_audio_frame.h"
#include "export/formats/dv/dv_frame_source.h"
#include "export/formats/dv/dv_sound_source.h"
#include "host/interfaces/movieexport_types.h"
#include "host/interfaces/progress_types.h"

namespace dvexport {

inline constexpr OSType kDVStreamFileType = FourCC("dvc!");
inline constexpr OSType kDVStreamCreator = FourCC("ZVRP");

// What an export needs of the exporter.
struct DVStreamSettings {
    AudioSettings audio;    // system, format, sample rate, lock
    VideoSettings video;    // system, format, progressive, 16:9, scaling mode
    MovieProgressProcPtr progressProc = nullptr;
    RefConType progressRefCon = 0;
};

// One data source added to the exporter, with its export state.
struct DVStreamSource {
    OSType trackType = 0;  // 'vide' or 'soun'
    SourcePropertyProc getPropertyProc = nullptr;
    SourceDataProc getDataProc = nullptr;
    void* refCon = nullptr;
    VYTimeScale sourceTimeScale = 0;
    DVVideoSource video;
    DVSoundSource sound;
};

// Releases every source's video and sound export state.
void EmptyOutputTracks(DVStreamSource* const* sources, size_t count);

// Writes the stream. kErrParam without a data reference or type, or without a video source; -1
// for a sound source with an export rate other than 32000, 44100 or 48000 (before any frame);
// data handler, source, write and progress failures as they are. The end of the video is success.
VYStatus WriteDVStream(const DVStreamSettings& settings, DVStreamSource* const* sources, size_t count,
                       Handle dataRef, OSType dataRefType);

}  // namespace dvexport
