// The classic-sound exporter's export from procedures: the sound chunks of the client's data
// source converted by a host sound converter (one per description seed) into the output format
// and written as a new AIFF or AIFF-C, WAVE or AU file, with the headers written before and after.
#include <algorithm>
#include <cstring>

#include "export/formats/sound/classic/classic_sound_internal.h"
#include "export/formats/sound/sound_file_headers.h"
#include "export/utils/export_utils.h"
#include "host/core/endian.h"
#include "host/core/timerecord.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/interfaces/datahandler_lookup.h"
#include "host/interfaces/sound_component_glue.h"
#include "host/memory/memory.h"
#include "host/sound/sound_manager.h"

namespace classicsound {

namespace {

// Pulls sound from the instance's source procedures and writes it, converted, through a data
// handler. A provisional header goes out first, then converted blocks behind it, then the padding
// and a second header over the first with the real totals. Input chunks share a converter until
// their description seed changes, when the old converter is flushed and a new one opened. Both
// flushing and ordinary conversion write through one callback, which keeps the write position and
// the byte and frame totals. The first error stops the work, and the cleanup at the end runs
// either way.
constexpr UInt32 kConvertBytes = 32768;

VYStatus Ask(ClassicSoundInstance* g, OSType property, void* value) {
    // Without a property procedure this is an ordinary error, which the caller takes as "no
    // answer" and goes on with the values it has.
    if (!g->sourcePropertyProc) return kErrParam;
    return g->sourcePropertyProc(g->sourceRefCon, 1, property, value);
}

// Whether the input format has compression information: its decompressor's ('cmfa') when it has
// decompression parameters, else the host's.
VYStatus InputCompressionInfo(const SoundComponentData& in, Handle wave) {
    CompressionInfo ci{};
    ci.recordSize = sizeof ci;
    if (wave) {
        ComponentInstance sdec = nullptr;
        if (OpenADefaultComponent(kSoundDecompressorComponentType, in.format, &sdec) == kErrNone && sdec) {
            UnsignedFixed rate = in.sampleRate;
            SInt16 channels = in.numChannels;
            SoundComponentSetInfo(sdec, nullptr, kSoundInfoSampleRate, &rate);
            SoundComponentSetInfo(sdec, nullptr, kSoundInfoChannelCount, &channels);
            // The decompressor is given the bare pointer behind the handle, so the block must not
            // move during the call.
            HLock(wave);
            SoundComponentSetInfo(sdec, nullptr, kSoundInfoDecompressionParams, *wave);
            HUnlock(wave);
            const VYStatus err = SoundComponentGetInfo(sdec, nullptr, kSoundInfoCompressionInfo, &ci);
            CloseComponent(sdec);
            // A decompressor that gives no information is not an error yet: control falls through
            // to the host's own lookup below.
            if (err == kErrNone) return kErrNone;
        }
    }
    return GetCompressionInfo(kSoundUseDefaultCompression, in.format, in.numChannels, in.sampleSize, &ci);
}

}  // namespace

VYStatus SpitSoundSoundMgrFromProceduresToDataRef(ClassicSoundInstance* g, Handle dataRef, OSType dataRefType) {
    if (!g->sourceAdded || !dataRef || !dataRefType) return kErrParam;
    SoundConverterOutput o;
    ReadSoundConverterOutput(g->outputDescription, g->fileType, &o);
    // These names are references into o, so the format changes made below also reach both header
    // writes, which take o. The params handle is released at the end.
    auto& [rate, channels, bits, format, params] = o;
    TimeValue durationValue = 0;
    VYTimeScale durationScale = 0;
    if (g->sourcePropertyProc) {
        AskSoundConverterOutput([g](OSType property, void* value) { return Ask(g, property, value); }, g->fileType,
                                &o);
        // Optional, as only the progress fraction uses it. With no answer, or with a scale or
        // duration of zero, no progress is reported and the export runs just the same.
        TimeRecord d{};
        if (Ask(g, FourCC("dura"), &d) == kErrNone && d.scale > 0) {
            durationScale = d.scale;
            durationValue = static_cast<TimeValue>(std::clamp<SInt64>(WideToInt64(d.value), 0, INT32_MAX));
        }
    }
    // The format is settled in three steps, each working on the result of the one before. For a
    // WAVE file with no format and 16 bits, the first picks 'twos' and the last turns it into
    // 'sowt', since WAVE samples are little-endian. With 8 bits the first picks raw, and the
    // others leave it alone.
    if (format == 0 || format == kSoundFormatNone) format = bits > 8 ? kSoundFormatTwos : kSoundFormatRaw;
    if (format == kSoundFormatRaw && bits == 16) format = g->fileType == kFileTypeWAVE ? kSoundFormatSowt : kSoundFormatTwos;
    if (g->fileType == kFileTypeWAVE && format == kSoundFormatTwos) format = kSoundFormatSowt;
    const bool progress = g->progressProc && durationValue > 0 && durationScale > 0;
    VYStatus err = kErrNone;
    DataHandler dh = nullptr;
    SInt32 headerStart = 0, headerLength = 0;
    SInt64 writeAt = 0;
    UInt64 totalBytes = 0, totalFrames = 0;
    SoundConverter converter = nullptr;
    Ptr output = nullptr;
    Handle wave = nullptr;
    SInt32 seed = 0;
    bool haveSeed = false, progressOpen = false;
    SoundConverterChunk fill{};
    TimeValue requested = 0;
    Component handler = GetDataHandler(dataRef, dataRefType, kDataHCanWrite);
    err = handler ? OpenAComponent(handler, &dh) : kErrCantFindHandler;
    if (!err) {
        err = DataHSetDataRef(dh, dataRef);
        // The reference may name a file that does not exist yet, so failing to resolve it is no
        // obstacle: the file is created next.
        if (err == kErrCouldNotResolveDataRef) err = kErrNone;
    }
    if (!err) {
        err = DataHCreateFileWithFlags(dh, kExporterCreator, false, 1);
        // Only the low 16 bits are compared, so the error is recognised whatever its upper half
        // holds. A handler without the call that takes flags then gets the plain one.
        if (static_cast<SInt16>(err) == static_cast<SInt16>(kErrBadComponentSelector))
            err = DataHCreateFile(dh, kExporterCreator, false);
        if (err == kErrDuplicateName) err = kErrNone;
    }
    if (!err) err = DataHSetOrvaneOSFileType(dh, g->fileType);
    if (!err) err = DataHOpenForWrite(dh);
    // The header starts at the current end of the file, and this position is kept so that the
    // final header can be written at the same place.
    if (!err) err = DataHGetFileSize(dh, &headerStart);
    if (!err) {
        SInt32 offset = headerStart;
        // The totals are not known yet, so zeros hold their place. The header's length fixes where
        // the sound data begins, so the final header must come out equally long or it would leave
        // a gap or overwrite sound.
        err = WriteSoundConverterHeader(g->fileType, dh, &offset, o, 0, 0);
        headerLength = offset - headerStart;
        writeAt = offset;
    }
    if (!err && progress) {
        err = g->progressProc(nullptr, 0, 12, 0, g->progressRefCon);
        // Set even when the opening call returned an error, so the closing call at the end is
        // still made.
        progressOpen = true;
    }
    auto emit = [&](UInt32 bytes, UInt32 frames) -> VYStatus {
        if (!bytes) return kErrNone;
        // The sum is made in 64 bits and keeps the header, the data and one further byte within a
        // 32-bit size. The check comes before the write, so an oversized block is never written.
        if (totalBytes + bytes + static_cast<UInt64>(headerLength) + 1 > UINT32_MAX) return kErrValueTooLargeFor32;
        wide at = Int64ToWide(writeAt);
        if (VYStatus e = rDataHWrite(dh, output, &at, static_cast<SInt32>(bytes))) return e;
        writeAt += bytes;
        totalBytes += bytes;
        totalFrames += frames;
        return kErrNone;
    };
    auto endConversion = [&]() -> VYStatus {
        return EndSoundConversion(&converter, output, emit);
    };
    while (!err) {
        SourceDataRequest r = SoundSourceRequest(g->sourceTimeScale, requested);
        const VYStatus got = g->sourceDataProc(g->sourceRefCon, &r);
        if (got == kErrEOF) break;  // also on the first request: the file keeps its header alone
        if (got) {
            err = got;
            break;
        }
        // The size is checked before the fields are read at fixed offsets, the last of them ending
        // at byte 36.
        if (r.descriptionType != kSoundMediaType || !r.description ||
            GetHandleSize(r.description) < static_cast<Size>(kSoundDescriptionV0Size)) {
            err = kErrParam;
            break;
        }
        const auto* p = reinterpret_cast<const UInt8*>(*r.description);
        const SInt16 compressionID = static_cast<SInt16>(LoadBE16(p + 28));
        if (!haveSeed || r.descriptionSeed != seed) {
            haveSeed = true;
            seed = r.descriptionSeed;
            // What the previous converter still holds must be written before any output of the new
            // one, or the sound would be out of order. On the first chunk there is no converter
            // yet.
            if ((err = endConversion())) break;
            SoundComponentData in{};
            in.format = LoadBE32(p + 4);
            in.numChannels = static_cast<SInt16>(LoadBE16(p + 24));
            in.sampleSize = static_cast<SInt16>(LoadBE16(p + 26));
            in.sampleRate = LoadBE32(p + 32);
            if (in.format == kSoundFormatRaw && in.sampleSize == 16) in.format = kSoundFormatTwos;
            if (in.format == 0 || in.format == kSoundFormatNone)
                in.format = in.sampleSize > 8 ? kSoundFormatTwos : kSoundFormatRaw;
            // The host's extended records carry no frame sizes: packets that vary cannot be counted.
            if (compressionID == kSoundVariableCompression) {
                err = kErrParam;
                break;
            }
            SoundComponentData out{};
            out.flags = kSoundDataFlags;
            out.format = format;
            out.numChannels = channels;
            out.sampleSize = bits;
            out.sampleRate = rate;
            if ((err = SoundConverterOpen(&in, &out, &converter))) {
                converter = nullptr;
                break;
            }
            // The output rate and channels are the converter's own (opened on them); it answers
            // 'cprt' and 'cpct' but takes neither.
            SoundConverterSetInfo(converter, kSoundInfoSampleRate, &rate);
            SoundConverterSetInfo(converter, kSoundInfoChannelCount, &channels);
            // The extension belongs to the previous description. The handle is cleared as well, so
            // that a new description without one does not leave a disposed handle in use.
            DisposeHandle(wave);
            wave = nullptr;
            GetSoundDescriptionExtension(r.description, &wave, kSoundExtensionWave);
            SetSoundConverterParams(converter, wave, params);
            // Allocated once and kept for later converters, since the block size does not depend
            // on the format.
            if (!output && !(output = NewPtrClear(kConvertBytes))) {
                err = MemErrorOr(kErrMemFull);
                break;
            }
            if ((err = InputCompressionInfo(in, wave))) break;
            if ((err = SoundConverterBeginConversion(converter))) break;
        }
        LoadSoundConverterChunk(&fill, r);
        if ((err = ConvertSoundConverterChunk(converter, &fill, output, kConvertBytes, emit))) break;
        // Multiplied in 64 bits because the product may exceed 32. A negative duration counts as
        // zero and so ends in the error below.
        const SInt64 step = SInt64(r.actualSampleCount) * std::max<TimeValue>(r.durationPerSample, 0);
        if (step <= 0) {
            err = kErrParam;  // a source that gives nothing would be asked for ever
            break;
        }
        requested = static_cast<TimeValue>(std::min<SInt64>(requested + step, INT32_MAX));
        if (progressOpen) {
            TimeRecord t{Int64ToWide(requested), g->sourceTimeScale, nullptr};
            ConvertTimeScale(&t, durationScale);
            // The source may run past the duration it announced, so the position is capped and the
            // fraction never exceeds 1.0. For example, 22050 at a source scale of 44100 becomes
            // 300 at scale 600; with a duration of 600, (300 << 16) / 600 is 32768, or one half in
            // 16.16 fixed point.
            const SInt64 done = std::min<SInt64>(WideToInt64(t.value), durationValue);
            if ((err = g->progressProc(nullptr, 1, 12, static_cast<Fixed>((done << 16) / durationValue),
                                       g->progressRefCon)))
                break;
        }
    }
    // The end of the source leaves err clear, so the last converter's remaining output is written
    // here and counted before the totals go into the header.
    if (!err) err = endConversion();
    if (!err) {
        err = PadSoundConverterData(g->fileType, dh, writeAt, totalBytes);
        SInt32 offset = headerStart;
        if (!err)
            err = WriteSoundConverterHeader(g->fileType, dh, &offset, o, static_cast<SInt64>(totalBytes),
                                            static_cast<SInt32>(totalFrames));
    }
    if (dh) {
        DataHCloseForWrite(dh);
        CloseComponent(dh);
    }
    SoundConverterClose(converter);
    DisposeHandle(params);
    DisposeHandle(wave);
    DisposePtr(output);
    if (progressOpen) g->progressProc(nullptr, 2, 12, 0, g->progressRefCon);
    return err;
}

}  // namespace classicsound
