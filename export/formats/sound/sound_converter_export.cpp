/*
 * Prepares both ends of a sound conversion and feeds the converter between them. The output format
 * is read from a stored description into a SoundConverterOutput, which then selects and fills the
 * file header. On the input side a request is built for the source, its answer is loaded into a
 * chunk, and the fill procedure passes that chunk to the converter. The chunk's `fresh` flag is
 * the state the loader and the fill procedure share.
 */
#include "export/formats/sound/sound_converter_export.h"

#include "export/formats/sound/sound_file_headers.h"
#include "export/utils/export_utils.h"
#include "host/core/endian.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/memory/memory.h"

namespace soundexport {

void ReadSoundConverterOutput(SoundDescriptionHandle description, OSType fileType, SoundConverterOutput* out) {
    if (!description) return;
    // The fields are read big-endian at fixed offsets, the furthest ending at byte 36, so a
    // non-null handle must hold at least that much.
    const auto* p = reinterpret_cast<const UInt8*>(*description);
    out->rate = LoadBE32(p + 32);
    out->bits = static_cast<SInt16>(LoadBE16(p + 26));
    out->channels = static_cast<SInt16>(LoadBE16(p + 24));
    if (fileType != kFileTypeWAVE) {
        out->format = LoadBE32(p + 4);
        GetSoundDescriptionExtension(description, &out->params, kSoundExtensionWave);
    }
}

VYStatus WriteSoundConverterHeader(OSType fileType, DataHandler dh, SInt32* offset, const SoundConverterOutput& out,
                                   SInt64 bytes, SInt32 frames) {
    switch (fileType) {
        case kFileTypeAIFF:
            return rSetupAIFFHeader(dh, offset, out.channels, out.rate, out.bits, out.format, bytes, frames, out.params);
        case kFileTypeWAVE:
            return SetupWAVHeader(dh, offset, out.channels, out.rate, out.bits, out.format, bytes, frames);
        case kFileTypeULAW:
            return SetupAUHeader(dh, offset, out.channels, out.rate, out.bits, out.format, bytes, frames);
        default:
            return kErrNone;
    }
}

void SetSoundConverterParams(SoundConverter converter, Handle wave, Handle params) {
    if (wave) {
        HLock(wave);
        SoundConverterSetInfo(converter, kSoundInfoDecompressionParams, *wave);
        HUnlock(wave);
    }
    if (params) {
        HLock(params);
        SoundConverterSetInfo(converter, kSoundInfoCompressionParams, *params);
        HUnlock(params);
    }
}

// The record points at the request's data without copying it, so that buffer must stay in place
// until the converter has used the chunk.
void LoadSoundConverterChunk(SoundConverterChunk* chunk, const SourceDataRequest& r) {
    chunk->record = ExtendedSoundComponentData{};
    chunk->record.desc.flags = kExtendedSoundData;
    chunk->record.desc.buffer = reinterpret_cast<UInt8*>(r.dataPtr);
    chunk->record.desc.sampleCount = static_cast<SInt32>(r.actualSampleCount * static_cast<UInt32>(r.durationPerSample));
    chunk->record.recordSize = sizeof chunk->record;
    chunk->record.extendedFlags = kExtendedSoundBufferSizeValid;
    chunk->record.bufferSize = static_cast<SInt32>(r.dataSize);
    chunk->fresh = true;
}

Boolean SoundConverterChunkFill(SoundComponentData** outData, void* refCon) {
    auto* chunk = static_cast<SoundConverterChunk*>(refCon);
    *outData = &chunk->record.desc;
    // The first call after a load hands out the chunk and clears `fresh`; the next finds it clear,
    // empties the record and returns false, so the same samples are not converted twice.
    if (chunk->fresh) {
        chunk->fresh = false;
        return chunk->record.desc.buffer != nullptr;
    }
    chunk->record.desc.sampleCount = 0;
    chunk->record.desc.buffer = nullptr;
    return false;
}

SourceDataRequest SoundSourceRequest(VYTimeScale scale, TimeValue requested) {
    SourceDataRequest r{};
    r.recordSize = kSourceDataRequestShortSize;
    r.trackID = 1;
    r.sourceTimeScale = scale;
    r.requestedTime = requested;
    r.durationPerSample = 1;
    return r;
}

VYStatus PadSoundConverterData(OSType fileType, DataHandler dh, SInt64 writeAt, UInt64 dataBytes) {
    // A length of 7 has its low bit set and gets one zero byte at `writeAt`; a length of 8 gets
    // none.
    if (fileType != kFileTypeAIFF || !(dataBytes & 1)) return kErrNone;
    UInt8 pad = 0;
    wide at = Int64ToWide(writeAt);
    return rDataHWrite(dh, reinterpret_cast<Ptr>(&pad), &at, 1);
}

}  // namespace soundexport
