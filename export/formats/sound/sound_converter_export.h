// The pieces of a sound export through a host sound converter that the standard sound exporter's
// version-1 path and the classic-sound exporter share: the output format taken from a stored sound
// description and the source's properties, the 16.16-rate file header, the converter's parameters,
// the fill procedure that hands the converter one source chunk, and the zero pad after AIFF data.
#pragma once

#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/core/types.h"
#include "host/interfaces/datahandler_types.h"
#include "host/interfaces/movieexport_types.h"
#include "host/interfaces/sound_types.h"
#include "host/memory/memory.h"
#include "host/sound/sound_description.h"
#include "host/sound/sound_manager.h"

namespace soundexport {

// The file types the sound exporters write, the media type they take and the creator of the files.
inline constexpr OSType kFileTypeAIFF = FourCC("AIFF");
inline constexpr OSType kFileTypeWAVE = FourCC("WAVE");
inline constexpr OSType kFileTypeULAW = FourCC("ULAW");
inline constexpr OSType kFileTypeSfil = FourCC("sfil");
inline constexpr OSType kFileTypeSnd = FourCC("snd ");
inline constexpr OSType kSoundMediaType = FourCC("soun");
inline constexpr OSType kExporterCreator = FourCC("ZVRP");

// The format a converter export writes, as its header states it.
struct SoundConverterOutput {
    UnsignedFixed rate = 22050u << 16;
    SInt16 channels = 1;
    SInt16 bits = 8;
    OSType format = kSoundFormatRaw;
    Handle params = nullptr;  // compression parameters ('wave'), the caller's to dispose
};

// Takes rate, sample size and channels from a stored description (null: the defaults stay); for a
// file other than WAVE also its format and 'wave' extension.
void ReadSoundConverterOutput(SoundDescriptionHandle description, OSType fileType, SoundConverterOutput* out);

// Asks the source for 'ssrt', 'ssss', 'sscc' and, for a file other than WAVE, 'cdec' (replacing
// the parameters when it gives some) and 'ssct'. `ask(property, value)` returns the source's status.
template <class Ask>
void AskSoundConverterOutput(Ask&& ask, OSType fileType, SoundConverterOutput* out) {
    ask(FourCC("ssrt"), &out->rate);
    ask(FourCC("ssss"), &out->bits);
    ask(FourCC("sscc"), &out->channels);
    if (fileType != kFileTypeWAVE) {
        Handle given = nullptr;
        if (ask(FourCC("cdec"), &given) == kErrNone && given) {
            DisposeHandle(out->params);
            out->params = given;
        }
        ask(FourCC("ssct"), &out->format);
    }
}

// The header writer of the file type at *offset, from the format's values one by one (nothing for
// a type without a header).
VYStatus WriteSoundConverterHeader(OSType fileType, DataHandler dh, SInt32* offset, const SoundConverterOutput& out,
                                   SInt64 bytes, SInt32 frames);

// Hands the converter the input's decompression parameters ('wave' of the source description, may
// be null) and the output's compression parameters (may be null).
void SetSoundConverterParams(SoundConverter converter, Handle wave, Handle params);

// One source chunk as the converter's fill procedure hands it out: once, then no more data.
struct SoundConverterChunk {
    ExtendedSoundComponentData record;
    Boolean fresh;
};

// Loads the chunk of a source data request.
void LoadSoundConverterChunk(SoundConverterChunk* chunk, const SourceDataRequest& r);

// The converter's fill procedure over a SoundConverterChunk.
Boolean SoundConverterChunkFill(SoundComponentData** outData, void* refCon);

// Converts the loaded chunk into `output` (`outputBytes` long) until the converter holds nothing
// left over, handing every filled buffer to `emit(bytes, frames)`, which returns a status.
template <class Emit>
VYStatus ConvertSoundConverterChunk(SoundConverter converter, SoundConverterChunk* chunk, Ptr output,
                                    UInt32 outputBytes, Emit&& emit) {
    for (;;) {
        UInt32 bytes = 0, frames = 0, flags = 0;
        if (VYStatus err = SoundConverterFillBuffer(converter, SoundConverterChunkFill, chunk, output, outputBytes,
                                                    &bytes, &frames, &flags))
            return err;
        if (VYStatus err = emit(bytes, frames)) return err;
        if (!(flags & kSoundConverterHasLeftOverData) || bytes == 0) return kErrNone;
    }
}

// Ends the conversion of *converter, if one is open, handing its last buffer in `output` to
// `emit(bytes, frames)`; the converter is closed and cleared whatever the status.
template <class Emit>
VYStatus EndSoundConversion(SoundConverter* converter, Ptr output, Emit&& emit) {
    if (!*converter) return kErrNone;
    UInt32 frames = 0, bytes = 0;
    VYStatus err = SoundConverterEndConversion(*converter, output, &frames, &bytes);
    if (!err) err = emit(bytes, frames);
    SoundConverterClose(*converter);
    *converter = nullptr;
    return err;
}

// The short request for the source's chunk at `requested` (track 1, one unit a sample).
SourceDataRequest SoundSourceRequest(VYTimeScale scale, TimeValue requested);

// The zero byte after AIFF sample data of odd length (nothing for other files or even lengths).
VYStatus PadSoundConverterData(OSType fileType, DataHandler dh, SInt64 writeAt, UInt64 dataBytes);

}  // namespace soundexport
