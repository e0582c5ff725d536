// The AVI stream encoders. Video: each frame from the source is drawn into a 32-bit offscreen
// image and compressed again by the standard image compression component under the stream's
// settings ('raw ' output turned into the 'WRAW' layout by the image transcoder), then written as
// one chunk with its index entry. Sound: each chunk from the source goes through a sound converter
// to the stream's output format and is appended to the stream buffer, from which the writer cuts
// its chunks. Both pipelines are built again whenever the source's description seed changes.
#include <algorithm>
#include <cstring>

#include "export/engine/sound_internal.h"
#include "export/formats/avi/avi_internal.h"
#include "host/components/component_kit.h"
#include "host/core/fixmath.h"
#include "host/core/geometry.h"
#include "host/core/timerecord.h"
#include "host/icm/compression_sequence.h"
#include "host/icm/image_description.h"
#include "host/interfaces/stdcompression_glue.h"
#include "host/memory/memory.h"
#include "host/sound/sound_description.h"

namespace avi {

namespace {

// Differs from kIndexFrame only in bit 0x10, the key frame flag of an 'idx1' entry, from which a
// player knows where it can start decoding.
constexpr UInt32 kIndexKeyFrame = 0x12;
constexpr UInt32 kIndexFrame = 0x02;
constexpr int16_t kDitherCopyMode = 0x40;
constexpr GWorldFlags kOffscreenFlags = 0x1000;
constexpr UInt32 kConverterOutputFlags = 0x80;
constexpr OSType kRawTranscodeType = FourCC("WRAW");

// The digits are the stream number, so video is stream 0. 'db' marks uncompressed bitmaps and 'dc'
// compressed frames. A codec type of 0, where source frames are copied unchanged, also gets
// '00dc'.
OSType ChunkIDFor(OSType codec) {
    return codec == FourCC("raw ") || codec == FourCC("WRAW") ? FourCC("00db") : FourCC("00dc");
}

// Grows the handle and copies the data to its old end. Resizing can move the block, so *h is read
// only after SetHandleSize, and data must not point into h itself.
VYStatus AppendBytes(Handle h, const void* data, UInt32 length) {
    if (length == 0) return kErrNone;
    const Size old = GetHandleSize(h);
    SetHandleSize(h, old + static_cast<Size>(length));
    // SetHandleSize returns no status. Without this check a failed resize would let the copy run
    // past the end of the block.
    if (VYStatus err = MemError()) return err;
    std::memcpy(*h + old, data, length);
    return kErrNone;
}

// Source time for `frames` sample frames at `rate` Hz, at least 1.
TimeValue FramesToSourceTime(UInt32 frames, UInt32 rate, VYTimeScale scale) {
    // These inputs allow no conversion, and a result of 1 still moves the caller's time forward.
    if (rate == 0 || scale <= 0) return 1;
    // Widened to 64 bits before multiplying, and rounded down: 1024 frames at 44100 Hz in a scale
    // of 600 give 614400 / 44100 = 13.
    const UInt64 t = UInt64{frames} * static_cast<UInt64>(scale) / rate;
    // A result of 0 would make getSoundSample ask for the same source time again. The upper limit
    // is the largest TimeValue.
    return t == 0 ? 1 : static_cast<TimeValue>(std::min<UInt64>(t, 0x7FFFFFFF));
}

// Sets up the path from source frame to offscreen image to compressor, with a transcoder after it
// for 'raw '. A failure part way leaves the finished pieces in s, where
// cleanUpVideoCompressionStuff finds them. The caller stores the new seed only on success.
VYStatus BuildVideoPipeline(SpitAVIDataSource* s, SourceDataRequest& r) {
    cleanUpVideoCompressionStuff(s);
    Handle copy = nullptr;
    // The request's description belongs to the source, so the decompression sequence is given a
    // copy that lives as long as the pipeline.
    if (VYStatus err = VYrHandToHand(r.description, &copy)) return err;
    s->sourceDescription = reinterpret_cast<ImageDescriptionHandle>(copy);
    // With no codec chosen, outputVideo writes the source's bytes as they come and needs none of
    // the parts below.
    if (s->spatial.codecType == 0) return kErrNone;

    // Points into a handle that isn't locked, so the reads through it come before the allocations
    // below, which could move the block.
    const UInt8* d = reinterpret_cast<const UInt8*>(*copy);
    if (GetHandleSize(copy) < static_cast<Size>(kImageDescriptionFixedSize)) return kErrParam;
    const Rect dst{0, 0, static_cast<int16_t>(FixRound(s->height)), static_cast<int16_t>(FixRound(s->width))};
    const Rect src{0, 0, static_cast<int16_t>(LoadBE16(d + kIDHeight)), static_cast<int16_t>(LoadBE16(d + kIDWidth))};
    // The casts to 16 bits turn a side above 32767 negative (40000 becomes -25536), so this test
    // refuses oversized images as well as empty ones.
    if (dst.right <= 0 || dst.bottom <= 0 || src.right <= 0 || src.bottom <= 0) return kErrParam;
    MatrixRecord matrix;
    // Scales the whole source image to the output size: 640 x 480 shown at 320 x 240 gives a
    // factor of 0.5 on both axes.
    RectMatrix(&matrix, &src, &dst);
    if (VYStatus err = VYNewGWorld(&s->offscreen, k32ARGBPixelFormat, &dst, nullptr, nullptr, kOffscreenFlags))
        return err;
    PixMapHandle pixels = GetGWorldPixMap(s->offscreen);
    // The pixels stay locked until the offscreen image is disposed, because the decompressor draws
    // into them and the compressor reads them for each frame.
    LockPixels(pixels);
    if (VYStatus err = DecompressSequenceBeginS(&s->decompressSequence, s->sourceDescription, r.dataPtr,
                                                static_cast<int32_t>(r.dataSize), reinterpret_cast<CGrafPtr>(s->offscreen),
                                                nullptr, nullptr, &matrix, kDitherCopyMode, nullptr, 0,
                                                kCodecHighQuality, nullptr))
        return err;
    if (VYStatus err = OpenADefaultComponent(FourCC("scdi"), FourCC("imag"), &s->compressor)) return err;
    // The settings must be in the component before SCCompressSequenceBegin, which starts the
    // sequence with them.
    if (VYStatus err = SCSetInfo(s->compressor, kSCSpatialSettingsType, &s->spatial)) return err;
    if (VYStatus err = SCSetInfo(s->compressor, kSCTemporalSettingsType, &s->temporal)) return err;
    // A rate of 0 means no limit was set, so the component is left without data rate settings.
    if (s->dataRate.dataRate != 0)
        if (VYStatus err = SCSetInfo(s->compressor, kSCDataRateSettingsType, &s->dataRate)) return err;
    // The call takes the address of a handle. With no codec settings it gets a null pointer, not
    // the address of a null handle.
    Handle codec = s->codecSettings;
    if (VYStatus err = SCSetInfo(s->compressor, kSCCodecSettingsType, codec ? &codec : nullptr)) return err;
    if (VYStatus err = SCCompressSequenceBegin(s->compressor, pixels, nullptr, &s->compressedDescription)) return err;
    // outputVideo tests s->transcoder, not the codec type, to decide whether a compressed frame
    // needs this extra step.
    if (s->spatial.codecType == FourCC("raw "))
        if (VYStatus err = ImageTranscodeSequenceBegin(&s->transcoder, s->compressedDescription, kRawTranscodeType,
                                                       &s->transcodedDescription, nullptr, 0))
            return err;
    return kErrNone;
}

}  // namespace

// Fills the rule that turns sound bytes into frames or packets. Success guarantees that the size
// used as a divisor, here or in the compression information, isn't zero.
VYStatus makeByteFrameRule(OSType format, SInt16 channels, SInt16 sampleSize, ByteFrameRule* rule) {
    *rule = ByteFrameRule{};
    rule->info.recordSize = sizeof rule->info;
    if (VYStatus err = GetCompressionInfo(kSoundUseDefaultCompression, format, channels, sampleSize, &rule->info))
        return err;
    rule->compressed = rule->info.compressionID != 0;
    // 16-bit stereo gives 2 x 16 / 8 = 4 bytes a frame. Negative counts are taken as 0, so they
    // can't become huge unsigned values.
    rule->bytesPerFrame = static_cast<UInt32>(std::max<SInt16>(channels, 0)) * static_cast<UInt32>(std::max<SInt16>(sampleSize, 0)) / 8;
    if (!rule->compressed && rule->bytesPerFrame == 0) return kErrParam;
    if (rule->compressed && (rule->info.bytesPerFrame == 0 || rule->info.samplesPerPacket == 0)) return kErrParam;
    return kErrNone;
}

// Releases the video pipeline, whole or partly built. Each field is cleared after its release, so
// calling this twice, or before a rebuild, does no double release.
void cleanUpVideoCompressionStuff(SpitAVIDataSource* s) {
    if (s->compressor) {
        // The description is set by SCCompressSequenceBegin, so it also tells whether there is a
        // sequence to end. That has to happen before the component closes.
        if (s->compressedDescription) SCCompressSequenceEnd(s->compressor);
        CloseComponent(s->compressor);
    }
    s->compressor = nullptr;
    s->compressedDescription = nullptr;  // the compression component's
    // The sequence draws into the offscreen image and was begun with sourceDescription, so it ends
    // before both are disposed.
    if (s->decompressSequence) CDSequenceEnd(s->decompressSequence);
    s->decompressSequence = 0;
    if (s->transcoder) ImageTranscodeSequenceEnd(s->transcoder);
    s->transcoder = nullptr;
    // Unlike compressedDescription, this handle is the encoder's own and has to be disposed here.
    DisposeHandle(reinterpret_cast<Handle>(s->transcodedDescription));
    s->transcodedDescription = nullptr;
    if (s->offscreen) DisposeGWorld(s->offscreen);
    s->offscreen = nullptr;
    DisposeHandle(reinterpret_cast<Handle>(s->sourceDescription));
    s->sourceDescription = nullptr;
}

// Encodes and writes the frame numbered chunkCount, then adds its index entry. *length gets the
// data size without header or pad byte. A pipeline is built on the first frame and whenever the
// description seed changes.
VYStatus outputVideo(SpitAVIDataSource* s, DataHandler dh, wide* position, Handle index, UInt32* length) {
    *length = 0;
    if (s->temporal.frameRate <= 0 || s->timeScale <= 0) return kErrParam;
    // Frame k starts at k x scale / rate, computed whole: a per-frame step truncated to whole units
    // drifts early, and at 1000 units a second and 15 fps asked for a 16th frame of a 1 s movie.
    const SInt64 requested = static_cast<SInt64>(UInt64{s->chunkCount} * static_cast<UInt64>(s->timeScale) * kFixed1 /
                                                 static_cast<UInt64>(s->temporal.frameRate));
    // The time must fit a signed 32-bit TimeValue, so the cast below loses nothing.
    if (requested < 0 || requested > 0x7FFFFFFF) return kErrParam;
    SourceDataRequest r{};
    r.recordSize = kSourceDataRequestShortSize;
    r.sourceTimeScale = s->timeScale;
    r.requestedTime = static_cast<TimeValue>(requested);
    r.durationPerSample = 1;
    if (VYStatus err = s->getDataProc(s->refCon, &r)) return err;
    if (r.descriptionType != kVideoType || !r.description) return kErrParam;
    const Size descriptionSize = GetHandleSize(r.description);
    if (descriptionSize < static_cast<Size>(kImageDescriptionFixedSize)) return kErrParam;
    const UInt8* d = reinterpret_cast<const UInt8*>(*r.description);
    // A size left at 0 is taken from the first frame as 16.16 (640 becomes 0x02800000) and then
    // kept, so later frames of another size are scaled to it when recompressed.
    if (s->width == 0) s->width = static_cast<Fixed>(UInt32{LoadBE16(d + kIDWidth)} << 16);
    if (s->height == 0) s->height = static_cast<Fixed>(UInt32{LoadBE16(d + kIDHeight)} << 16);
    if (r.descriptionSeed != s->lastSeed) {
        if (VYStatus err = BuildVideoPipeline(s, r)) return err;
        s->lastSeed = r.descriptionSeed;
    }

    const OSType id = ChunkIDFor(s->spatial.codecType);
    bool key = true;
    VYStatus err = kErrNone;
    if (s->spatial.codecType == 0) {
        // Bit 0 of the source's sample flags means "not a key frame", the same sense as the
        // compressor's notKey below.
        key = (r.sampleFlags & 1) == 0;
        err = writeChunk(dh, id, r.dataPtr, r.dataSize, position, index);
        *length = r.dataSize;
    } else {
        if ((err = DecompressSequenceFrameS(s->decompressSequence, r.dataPtr, static_cast<int32_t>(r.dataSize), 0,
                                            nullptr, nullptr)))
            return err;
        Handle data = nullptr;
        int32_t size = 0;
        int16_t notKey = 0;
        if ((err = SCCompressSequenceFrame(s->compressor, GetGWorldPixMap(s->offscreen), nullptr, &data, &size,
                                           &notKey)))
            return err;
        // The size is checked against the handle before anything reads that many bytes from it.
        if (!data || size < 0 || size > GetHandleSize(data)) return kErrParam;
        key = (notKey & 1) == 0;
        // The data handle is the compressor's. It is locked while its bytes are transcoded and
        // written, then put back in the state it was found in.
        const SInt8 state = HGetState(data);
        HLock(data);
        if (s->transcoder) {
            void* converted = nullptr;
            int32_t convertedSize = 0;
            err = ImageTranscodeFrame(s->transcoder, *data, size, &converted, &convertedSize);
            if (!err) {
                err = writeChunk(dh, id, converted, static_cast<UInt32>(convertedSize), position, index);
                *length = static_cast<UInt32>(convertedSize);
                // The converted frame belongs to the transcoder and can be given back only once it
                // has been written, whether or not the write succeeded.
                ImageTranscodeDisposeFrameData(s->transcoder, converted);
            }
        } else {
            err = writeChunk(dh, id, *data, static_cast<UInt32>(size), position, index);
            *length = static_cast<UInt32>(size);
        }
        HSetState(data, state);
    }
    // Errors from transcoding and writing are held until here so that the handle's state is
    // restored first.
    if (err) return err;
    // The chunk is written: its entry is at the position it started from.
    const UInt32 padded = *length + (*length & 1);
    // writeChunk has moved the position past header, data and pad byte. A 5-byte frame begun at
    // 1000 ends at 1014, and 1014 - 8 - 6 gives 1000 again.
    const UInt32 start = static_cast<UInt32>(WideToInt64(*position) - 8 - padded);
    if ((err = addIndexChunkEntry(index, id, key ? kIndexKeyFrame : kIndexFrame, start, *length))) return err;
    // Counted only after chunk and entry are both in place, since the count sets the time of the
    // next frame asked for.
    ++s->chunkCount;
    return kErrNone;
}

// Asks the source for the sound at nextTime, converts it and appends the result to buffer. The
// converter is kept between calls, so part of the sound may come out only in a later call or in
// flushSound.
VYStatus getSoundSample(SpitAVIDataSource* s, Handle buffer) {
    SourceDataRequest r{};
    r.recordSize = kSourceDataRequestShortSize;
    r.sourceTimeScale = s->timeScale;
    r.requestedTime = s->nextTime;
    r.durationPerSample = 1;
    if (VYStatus err = s->getDataProc(s->refCon, &r)) return err;
    if (r.descriptionType != kSoundType || !r.description) return kErrParam;
    NuSourceSound in;
    if (VYStatus err = NuReadSourceSound(r.description, &in)) return err;

    if (r.descriptionSeed != s->lastSeed || !s->converter) {
        // The old converter may still hold sound. Draining it first puts that sound in the buffer
        // ahead of the new format's, and flushSound also closes it.
        if (s->converter)
            if (VYStatus err = flushSound(s, buffer)) return err;
        SoundComponentData input{};
        input.format = in.format;
        input.numChannels = in.channels;
        input.sampleSize = in.sampleSize;
        input.sampleRate = in.rate;
        // A reference, so defaults filled in from the first source format stay in s. After a
        // format change the converter still produces the same output format.
        SoundComponentData& out = s->outputFormat;
        if (out.sampleRate == 0) out.sampleRate = input.sampleRate;
        if (out.sampleSize == 0) out.sampleSize = input.sampleSize;
        if (out.numChannels == 0) out.numChannels = input.numChannels;
        if (out.format == 0) out.format = input.format;
        out.flags = kConverterOutputFlags;
        if (VYStatus err = SoundConverterOpen(&input, &out, &s->converter)) {
            s->converter = nullptr;
            return err;
        }
        // The wave extension is optional: if the description has none, the converter runs without
        // decompression parameters.
        Handle wave = nullptr;
        if (GetSoundDescriptionExtension(reinterpret_cast<SoundDescriptionHandle>(r.description), &wave,
                                         kSoundExtensionWave) == kErrNone &&
            wave) {
            HLock(wave);
            const VYStatus err = SoundConverterSetInfo(s->converter, kSoundInfoDecompressionParams, *wave);
            DisposeHandle(wave);
            if (err) return err;
        }
        if (s->codecSettings) {
            HLock(s->codecSettings);
            const VYStatus err = SoundConverterSetInfo(s->converter, kSoundInfoCompressionParams, *s->codecSettings);
            HUnlock(s->codecSettings);
            if (err) return err;
        }
        // Works in bytes: 44100 Hz stereo gives (88200 + 2) x 2 = 176404, just over a second of
        // 16-bit sound. The converter turns this into the buffer sizes for one call.
        UInt32 target = 2 * in.integerRate + 2;
        if (in.channels > 1) target *= static_cast<UInt32>(in.channels);
        UInt32 inputFrames = 0, inputBytes = 0, outputBytes = 0;
        if (VYStatus err = SoundConverterGetBufferSizes(s->converter, target, &inputFrames, &inputBytes, &outputBytes))
            return err;
        DisposePtr(s->outputBuffer);
        s->outputBuffer = NewPtr(static_cast<Size>(std::max<UInt32>(outputBytes, 1)));
        if (!s->outputBuffer) return MemErrorOr(kErrMemFull);
        s->outputBufferSize = outputBytes;
        s->maxInputBytes = inputBytes;
        if (VYStatus err = makeByteFrameRule(input.format, input.numChannels, input.sampleSize, &s->inputRule))
            return err;
        if (VYStatus err = makeByteFrameRule(out.format, out.numChannels, out.sampleSize, &s->outputRule)) return err;
        if (VYStatus err = SoundConverterBeginConversion(s->converter)) return err;
        s->lastSeed = r.descriptionSeed;
    }

    const UInt8* data = reinterpret_cast<const UInt8*>(r.dataPtr);
    UInt32 remaining = data ? r.dataSize : 0;
    UInt32 converted = 0;
    while (remaining > 0) {
        // Longer source data goes through in several calls, because the output buffer was sized
        // for at most maxInputBytes of input.
        const UInt32 n = std::min(remaining, s->maxInputBytes);
        UInt32 count = 0, used = 0;
        if (!s->inputRule.compressed) {
            // Only whole frames are passed: 1001 bytes of 4-byte frames give count 250 and used
            // 1000, and the last byte stays in remaining.
            count = n / s->inputRule.bytesPerFrame;
            used = count * s->inputRule.bytesPerFrame;
        } else {
            // For compressed input the unit is the packet, so count is a number of packets here,
            // not of sample frames.
            count = n / s->inputRule.info.bytesPerFrame;
            used = count * s->inputRule.info.bytesPerFrame;
        }
        // The loop would never end without this, since a count of 0 leaves remaining unchanged.
        if (count == 0) break;  // less than one frame or packet: dropped
        UInt32 outFrames = 0, outBytes = 0;
        if (VYStatus err = SoundConverterConvertBuffer(s->converter, data, count, s->outputBuffer, &outFrames, &outBytes))
            return err;
        if (outBytes > s->outputBufferSize) return kErrParam;
        if (VYStatus err = AppendBytes(buffer, s->outputBuffer, outBytes)) return err;
        data += used;
        remaining -= used;
        converted += count;
    }
    (void)converted;
    // Advances by the source's own sample count, not by what the converter put out, and by at
    // least 1 unit even if that count is 0.
    s->nextTime += FramesToSourceTime(r.actualSampleCount, in.integerRate, s->timeScale);
    return kErrNone;
}

// Takes the last sound out of the converter, appends it to buffer, then closes the converter and
// frees its output buffer. With no converter open it does nothing. Afterwards getSoundSample opens
// a new one even if the seed is unchanged.
VYStatus flushSound(SpitAVIDataSource* s, Handle buffer) {
    if (!s->converter) return kErrNone;
    UInt32 frames = 0, bytes = 0;
    if (VYStatus err = SoundConverterEndConversion(s->converter, s->outputBuffer, &frames, &bytes)) return err;
    if (bytes > s->outputBufferSize) return kErrParam;
    if (VYStatus err = AppendBytes(buffer, s->outputBuffer, bytes)) return err;
    // The drained bytes are in the output format, so the output rule and output rate turn them
    // into source time.
    const UInt32 drained = s->outputRule.FramesOf(bytes);
    if (drained) s->nextTime += FramesToSourceTime(drained, s->outputFormat.sampleRate >> 16, s->timeScale);
    SoundConverterClose(s->converter);
    s->converter = nullptr;
    DisposePtr(s->outputBuffer);
    s->outputBuffer = nullptr;
    s->outputBufferSize = 0;
    return kErrNone;
}

}  // namespace avi
