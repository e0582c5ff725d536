// The sound of a DV stream export: chunks fetched from a sound data source's get-data procedure,
// converted to 16-bit big-endian stereo at the export rate about half a second at a time, and
// appended to the frame audio's sample accumulator. A description change drains the converter
// and builds one for the new description; the end of the source drains it and ends the sound.
#pragma once

#include <cstdint>
#include <vector>

#include "export/formats/dv/dv_audio_frame.h"
#include "export/utils/audio_buffer_container.h"
#include "host/core/audio_format.h"
#include "host/interfaces/movieexport_types.h"
#include "host/sound/audio_converter.h"

namespace dvexport {

// A sound source's export state.
struct DVSoundSource {
    SourceDataProc getDataProc = nullptr;
    void* refCon = nullptr;
    VYTimeScale sourceTimeScale = 0;
    SInt32 lastDescriptionSeed = 0;  // 0: none seen
    SourceDataRequest getDataParams{};
    bool descriptionChanged = false;
    bool endOfData = false;
    bool converterFinished = false;
    bool chunkPending = false;  // a fetched chunk not yet handed to the converter
    UInt32 packetsHanded = 0;
    TimeValue nextTime = 0;  // next time to request, in the source's scale
    AudioStreamBasicDescription inputFormat{};
    AudioStreamBasicDescription outputFormat{};
    SonorelConverterRef converter = nullptr;
    std::vector<uint8_t> channelLayout;  // none when empty
    AudioBufferContainer buffers{};
    UInt32 bufferBytes = 0;
    UInt32 packetsPerFill = 0;
    std::vector<uint8_t> magicCookie;
    VYStatus inputStatus = kErrNone;  // the input procedure's failure, passed on as it is
};

// Fetches the next chunk. The end of the source sets endOfData and answers kErrNone; a description
// that is not sound answers kErrParam; other failures are the procedure's.
VYStatus GetSoundSourceData(DVSoundSource* source);

// The converter's input procedure (user data: the DVSoundSource).
VYStatus DVSoundConverterInput(SonorelConverterRef converter, UInt32* ioPackets, AudioBufferList* ioData,
                               SonorelStreamPacketDescription** outDescriptions, void* userData);

// Empties the accumulator and fills it with the next converted sound at `exportRate`; nothing
// added once the sound has ended. Converter failures come back as host statuses.
VYStatus RefillAccumulator(DVSoundSource* source, uint32_t exportRate, SampleAccumulator* accumulator);

// Releases the converter, buffers, layout and cookie and clears the flags, the seed and the time.
void ReleaseSoundState(DVSoundSource* source);

}  // namespace dvexport
