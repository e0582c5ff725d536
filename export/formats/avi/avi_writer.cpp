// The AVI file writer: the export from the added sources into a RIFF 'AVI ' file. The data chunks
// go first, from H + 12 (H the header estimate), interleaved one video frame and the sound of its
// period at a time; then the 'LIST' 'movi' header at H, the 'idx1' index after the data, the
// 'RIFF' header at 0 and the 'hdrl' list at 12, last. Every integer of the file is little-endian
// and every four-char code is stored as its characters in order.
//
// AVI sizes and offsets are 32-bit: a chunk that would take the file (its index included) past
// 0xFFFFFFFF bytes ends the export with -2125 instead of wrapping, and a failed export removes
// the file it created.
#include <algorithm>
#include <cstring>
#include <vector>

#include "export/formats/avi/avi_internal.h"
#include "export/utils/export_utils.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/timerecord.h"
#include "host/icm/image_description.h"
#include "host/interfaces/datahandler_lookup.h"
#include "host/interfaces/movieexport_glue.h"
#include "host/interfaces/stdcompression_glue.h"
#include "host/memory/memory.h"

namespace avi {

namespace {

constexpr UInt32 kAVIHasIndex = 0x10;
constexpr UInt32 kIndexMassSound = 0x02;
// The three sizes below are built into the sums 88, 124 and 104 of headerSizeEstimate. Changing
// one without the other moves the end of 'hdrl' away from H, where the 'movi' list starts.
constexpr UInt32 kStreamHeaderSize = 56;
constexpr UInt32 kMainHeaderSize = 56;
constexpr UInt32 kVideoFormatSize = 40;
constexpr UInt32 kSoundFormatSize = 20;
constexpr UInt32 kPreferencesForSequences = 0x24;
constexpr SInt16 kProgressOpen = 0, kProgressUpdate = 1, kProgressClose = 2;
constexpr SInt16 kProgressExportMovie = 12;

// The pointer holds only until the handle is resized, so callers fetch it again after
// SetHandleSize.
UInt8* Bytes(Handle h) {
    return reinterpret_cast<UInt8*>(*h);
}

// The header's stored depth: 0 is 24, and the grey depths above 32 count without their 32.
SInt16 StoredDepth(SInt16 depth) {
    // Both the header estimate and the written 'strf' go through this function, so they agree on
    // the palette size. Depth 40 becomes 8, which gives 256 colours.
    if (depth == 0) return 24;
    return depth > 32 ? static_cast<SInt16>(depth - 32) : depth;
}

// The handler goes into the stream header ('strh' + 4) and the compression into the format ('strf'
// + 16).
struct CodecCodes {
    OSType handler, compression;
};
CodecCodes CodesOf(OSType codec) {
    switch (codec) {
        case FourCC("raw "):
        case FourCC("WRAW"): return {FourCC("DIB "), 0};
        case FourCC("WRLE"): return {FourCC("RLE "), 1};
        case FourCC("dvc "):
        case FourCC("dvcp"):
        case FourCC("dvpp"): return {FourCC("dvsd"), FourCC("dvsd")};
        case FourCC("dv5n"):
        case FourCC("dv5p"): return {FourCC("dv50"), FourCC("dv50")};
        case FourCC("dmb1"): return {FourCC("dmb1"), FourCC("MJPG")};
        case FourCC("msvc"): return {FourCC("msvc"), FourCC("CRAM")};
        case FourCC("rpza"): return {FourCC("rpza"), FourCC("azpr")};
        // A codec without a case of its own is written under its own code in both places.
        default: return {codec, codec};
    }
}

// Microseconds per frame at the frame rate (16.16 frames per second).
UInt32 MicrosecondsPerFrame(Fixed frameRate) {
    // FixDiv shifts the plain integer 1000000 up by 16 bits and divides by a 16.16 rate, so the
    // result is a plain integer again: at 25.0 frames per second it is 40000. A rate of 0 or below
    // gives 0 instead of a division by zero.
    return frameRate > 0 ? static_cast<UInt32>(FixDiv(1000000, frameRate)) : 0;
}

// Gives the helper the settings of one stream as the standard compression component's container.
void PassSettingsToHelper(ComponentInstance helper, OSType subtype, UInt32 preferences, Handle settings) {
    // Failures here are not reported: the helper then gets no settings from this call, and the
    // export goes on.
    OwnedComponentInstance sc;
    if (openConfiguredCompressor(subtype, preferences, settings, sc.out())) return;
    OwnedAtomContainer container;
    if (SCGetSettingsAsAtomContainer(sc.get(), container.out()) == kErrNone && container.get())
        MovieExportSetSettingsFromAtomContainer(helper, container.get());
}

// Returns an open data handler that the caller must close, or null with the reason in err. The
// component is closed here when the data reference is refused.
DataHandler OpenWriter(Handle dataRef, OSType dataRefType, VYStatus* err) {
    Component c = GetDataHandler(dataRef, dataRefType, kDataHCanWrite);
    if (!c) {
        *err = kErrCantFindHandler;
        return nullptr;
    }
    DataHandler dh = nullptr;
    if ((*err = OpenAComponent(c, &dh))) return nullptr;
    *err = DataHSetDataRef(dh, dataRef);
    if (*err == kErrCouldNotResolveDataRef) *err = kErrNone;  // the file is still to be made
    if (*err) {
        CloseComponent(dh);
        return nullptr;
    }
    return dh;
}

// The 'dura' of a source in 1/10000 second; false when the source does not answer.
bool DurationOf(SpitAVIDataSource* s, UInt32* out) {
    TimeRecord t{};
    if (s->getPropertyProc(s->refCon, s->trackID, FourCC("dura"), &t) != kErrNone) return false;
    // A scale of 0 or below cannot be converted, so it counts as no answer, and the export then
    // runs without progress calls.
    if (t.scale <= 0) return false;
    ConvertTimeScale(&t, 10000);
    *out = static_cast<UInt32>(WideToInt64(t.value));
    return true;
}

// The share done as 16.16, capped at 1.0 because the running time can pass the stated duration:
// 5000 of 20000 gives 0x4000. A total of 0 counts as finished.
Fixed ProgressFraction(UInt64 done, UInt64 total) {
    if (total == 0) return kFixed1;
    return static_cast<Fixed>(std::min<UInt64>(kFixed1, done * kFixed1 / total));
}

VYStatus AppendBytes(Handle h, const void* data, UInt32 length) {
    if (length == 0) return kErrNone;
    // The old size is kept as the write offset, and the block's address is read only after the
    // resize, which may move it. On failure nothing is copied.
    const Size old = GetHandleSize(h);
    SetHandleSize(h, old + static_cast<Size>(length));
    if (VYStatus err = MemError()) return err;
    std::memcpy(Bytes(h) + old, data, length);
    return kErrNone;
}

// The state of one export, shared by the steps that write data. Each data chunk moves position
// forward and adds an entry to index; the counts go into the headers at the end.
struct Export {
    SpitAVIInstance* g;
    DataHandler dh = nullptr;
    SpitAVIDataSource* video = nullptr;
    SpitAVIDataSource* sound = nullptr;
    // A complete 'idx1' chunk in memory: 8 bytes of header, then 16 bytes per entry. The size
    // checks before each data write include it, because it lands behind the data.
    Handle index = nullptr;
    // The file offset where the next data chunk starts. After the last chunk it is the offset of
    // the index.
    wide position{};
    bool withProgress = false;
    UInt32 duration = 0;  // D, 1/10000 second
    UInt32 videoFrames = 0;
    // Sample frames actually written, which can be fewer than the frames promised when the sound
    // ends inside a period.
    UInt32 soundFrames = 0;

    // A result other than zero from the caller's procedure ends the export as an error, which is
    // how a user's cancel gets through.
    VYStatus Progress(SInt16 message, Fixed value) const {
        if (!withProgress) return kErrNone;
        return g->progressProc(nullptr, message, kProgressExportMovie, value, g->progressRefCon);
    }
};

// The sound of one interleave step: brings the file's sound to FixMul(S, k + 1) sample frames.
VYStatus SoundOfOneStep(Export& e) {
    SpitAVIDataSource* s = e.sound;
    // A source that left the output rate to its own (0) gives it with its first chunk: the
    // period's share is known only then, and without it every target was 0 and no sound written.
    if (!s->converter && s->lastSeed == 0 && !s->endOfSound) {
        // Whatever this first read delivers stays in streamBuffer and counts towards the first
        // chunk below.
        const VYStatus err = getSoundSample(s, s->streamBuffer);
        if (err == kErrEOF) s->endOfSound = true;
        else if (err) return err;
    }
    const Fixed perFrame = soundSamplesPerFrame(s->outputFormat.sampleRate, s->temporal.frameRate);
    // The target is counted from the start of the sound and rounded, not added up per chunk, so
    // rounding errors do not build up. 44100 Hz at 29.97 frames per second is about 1471.47 per
    // frame: the targets 1471, 2943 and 4414 give chunks of 1471, 1472 and 1471 frames.
    const SInt64 target64 = (static_cast<SInt64>(perFrame) * (SInt64{s->chunkCount} + 1) + 0x8000) >> 16;
    const UInt32 target = static_cast<UInt32>(std::clamp<SInt64>(target64, 0, 0xFFFFFFFF));
    const UInt32 needed = target > s->promisedFrames ? target - s->promisedFrames : 0;
    // One read may bring less or more than a period needs, so reading goes on until enough is
    // held. At the end of the source the flush goes into the same buffer before endOfSound is set,
    // so its frames are counted in held.
    while (!s->endOfSound && s->outputRule.FramesOf(static_cast<UInt64>(GetHandleSize(s->streamBuffer))) < needed) {
        const VYStatus err = getSoundSample(s, s->streamBuffer);
        if (err == kErrEOF) {
            if (VYStatus f = flushSound(s, s->streamBuffer)) return f;
            s->endOfSound = true;
        } else if (err) {
            return err;
        }
    }
    const UInt32 held = s->outputRule.FramesOf(static_cast<UInt64>(GetHandleSize(s->streamBuffer)));
    // Nothing left to write: the caller takes this end-of-file code as the end of the sound and
    // not as a failure.
    if (held == 0) return kErrEOF;
    // The last chunk may be short: with 1764 frames needed and 500 held, 500 are written, and the
    // next step finds the buffer empty.
    const UInt32 count = std::min(needed, held);
    const UInt32 bytes = static_cast<UInt32>(s->outputRule.BytesOf(count));
    HLock(s->streamBuffer);
    // Taken before writeChunk moves the position, since the index entry needs the offset of the
    // chunk's own header, counted from the start of the file.
    const UInt32 at = static_cast<UInt32>(WideToInt64(e.position));
    VYStatus err = writeChunk(e.dh, FourCC("01wb"), *s->streamBuffer, bytes, &e.position, e.index);
    HUnlock(s->streamBuffer);
    if (!err) err = addIndexChunkEntry(e.index, FourCC("01wb"), 0, at, bytes);
    if (err) return err;
    const Size size = GetHandleSize(s->streamBuffer);
    // The frames beyond this period move to the front of the buffer and open the next chunk. The
    // regions can overlap, hence memmove.
    std::memmove(Bytes(s->streamBuffer), Bytes(s->streamBuffer) + bytes, static_cast<size_t>(size - bytes));
    SetHandleSize(s->streamBuffer, size - static_cast<Size>(bytes));
    // Set to the target and not to the frames written, so the next step asks only for the
    // difference between two targets.
    s->promisedFrames = target;
    ++s->chunkCount;
    e.soundFrames += count;
    return kErrNone;
}

// The one '00wb' chunk of a file without video: the header left open, the sound written as it
// is converted, the header written last.
VYStatus outputMassSound(Export& e, UInt32 totalDuration) {
    SpitAVIDataSource* s = e.sound;
    const SInt64 start = WideToInt64(e.position);
    // The data starts 8 bytes in, leaving room for the header, whose length is known only after
    // the last write.
    SInt64 p = start + 8;
    UInt64 running = 0;
    // Writes the whole buffer at p, moves p on and empties the buffer. Without the emptying the
    // next read would add to sound already in the file.
    auto writeBuffer = [&]() -> VYStatus {
        const UInt32 n = static_cast<UInt32>(GetHandleSize(s->streamBuffer));
        if (n == 0) return kErrNone;
        // The chunk with its pad byte and the index with its last entry must stay 32-bit.
        if (!FitsAVI(static_cast<UInt64>(p) + n + 1 + static_cast<UInt64>(GetHandleSize(e.index)) + 16))
            return kErrValueTooLargeFor32;
        wide at = Int64ToWide(p);
        HLock(s->streamBuffer);
        const VYStatus err = rDataHWrite(e.dh, *s->streamBuffer, &at, static_cast<SInt32>(n));
        HUnlock(s->streamBuffer);
        if (err) return err;
        p += n;
        if (e.withProgress) {
            const UInt32 frames = s->outputRule.FramesOf(n);
            // Frames are turned into the source's time scale, the unit of totalDuration: 22050
            // frames at 44100 Hz with a time scale of 600 add 300.
            running += static_cast<UInt32>(
                doConvertTimeScale(static_cast<SInt32>(frames), static_cast<VYTimeScale>(s->outputFormat.sampleRate >> 16),
                                   s->timeScale));
            if (VYStatus r = e.Progress(kProgressUpdate, ProgressFraction(running, totalDuration))) return r;
        }
        SetHandleSize(s->streamBuffer, 0);
        return kErrNone;
    };
    for (;;) {
        const VYStatus err = getSoundSample(s, s->streamBuffer);
        if (err == kErrEOF) break;
        if (err) return err;
        if (VYStatus w = writeBuffer()) return w;
    }
    // The end of the source is not yet the end of the sound: the flush may add converted data, so
    // the buffer is written once more.
    if (VYStatus err = flushSound(s, s->streamBuffer)) return err;
    if (VYStatus err = writeBuffer()) return err;
    // Taken before the pad byte is added: the header and the index carry the unpadded length,
    // while the position does count the pad.
    const UInt32 length = static_cast<UInt32>(p - start - 8);
    if (length & 1) {
        UInt8 zero = 0;
        wide at = Int64ToWide(p);
        if (VYStatus err = rDataHWrite(e.dh, reinterpret_cast<Ptr>(&zero), &at, 1)) return err;
        ++p;
    }
    UInt8 header[8];
    StoreBE32(header, FourCC("00wb"));
    StoreLE32(header + 4, length);
    wide at = Int64ToWide(start);
    if (VYStatus err = rDataHWrite(e.dh, reinterpret_cast<Ptr>(header), &at, 8)) return err;
    if (VYStatus err = addIndexChunkEntry(e.index, FourCC("00wb"), kIndexMassSound, static_cast<UInt32>(start), length))
        return err;
    // The shared position moves only here, after every write has succeeded. It becomes the offset
    // of the index.
    e.position = Int64ToWide(p);
    e.soundFrames = s->outputRule.FramesOf(length);
    return kErrNone;
}

// Fills the video source in two layers: first the instance's settings, then the source's own
// answers over them. Ends with an empty stream buffer; resetSource disposes of it after the
// export.
VYStatus SetUpVideo(SpitAVIInstance* g, SpitAVIDataSource* s) {
    if (g->videoSettings) {
        OwnedComponentInstance sc;
        if (VYStatus err = openConfiguredCompressor(FourCC("imag"), kPreferencesForSequences,
                                                    g->videoSettings, sc.out()))
            return err;
        if (VYStatus err = SCGetInfo(sc.get(), kSCSpatialSettingsType, &s->spatial)) return err;
        // Settings that never held a temporal or data-rate item (-8971) have none: no rate, no limit.
        if (VYStatus err = SCGetInfo(sc.get(), kSCTemporalSettingsType, &s->temporal)) {
            if (err != kErrCodecBadSetting) return err;
            s->temporal = SCTemporalSettings{};
        }
        if (VYStatus err = SCGetInfo(sc.get(), kSCDataRateSettingsType, &s->dataRate)) {
            if (err != kErrCodecBadSetting) return err;
            s->dataRate = SCDataRateSettings{};
        }
        Handle codec = nullptr;
        if (SCGetInfo(sc.get(), kSCCodecSettingsType, &codec) == kErrNone) {
            // The source owns its codec settings, so the old handle goes before the new one takes
            // its place.
            DisposeHandle(s->codecSettings);
            s->codecSettings = codec;
        }
    }
    // A size the source does not answer keeps its previous value. Both are 16.16 and are rounded
    // only when the headers are built.
    Fixed size = 0;
    if (s->getPropertyProc(s->refCon, s->trackID, FourCC("wdth"), &size) == kErrNone) s->width = size;
    if (s->getPropertyProc(s->refCon, s->trackID, FourCC("hegt"), &size) == kErrNone) s->height = size;
    SCSpatialSettings spatial{};
    if (s->getPropertyProc(s->refCon, s->trackID, kSCSpatialSettingsType, &spatial) == kErrNone)
        s->spatial = spatial;
    else if (!g->videoSettings)
        s->spatial.codecType = 0;
    // With a codec chosen, a source that gives no temporal settings loses only the configured
    // temporal quality; the configured frame rate stays. Likewise only the data rate is set to 0
    // when it gives no rate settings.
    if (s->spatial.codecType != 0) {
        SCTemporalSettings temporal{};
        if (s->getPropertyProc(s->refCon, s->trackID, kSCTemporalSettingsType, &temporal) == kErrNone)
            s->temporal = temporal;
        else
            s->temporal.temporalQuality = 0;
        SCDataRateSettings rate{};
        if (s->getPropertyProc(s->refCon, s->trackID, kSCDataRateSettingsType, &rate) == kErrNone)
            s->dataRate = rate;
        else
            s->dataRate.dataRate = 0;
    }
    Handle codec = nullptr;
    if (s->getPropertyProc(s->refCon, s->trackID, kSCCodecSettingsType, &codec) == kErrNone) {
        DisposeHandle(s->codecSettings);
        s->codecSettings = codec;
    }
    if (!(s->streamBuffer = NewHandle(0))) return MemErrorOr(kErrMemFull);
    return kErrNone;
}

// Prepares the output format and the stream buffer. The zeroed fields (flags, count, buffer)
// describe no data; what matters here is format, channels, sample size and rate.
VYStatus SetUpSound(SpitAVIInstance* g, SpitAVIDataSource* s) {
    s->outputFormat.flags = 0;
    s->outputFormat.sampleCount = 0;
    s->outputFormat.buffer = nullptr;
    s->outputFormat.reserved = 0;
    if (g->soundSettings) {
        OwnedComponentInstance sc;
        if (VYStatus err = openConfiguredCompressor(kSoundType, 0, g->soundSettings, sc.out())) return err;
        if (VYStatus err = SCGetInfo(sc.get(), kSoundFormatInfo, &s->outputFormat.format)) return err;
        if (VYStatus err = SCGetInfo(sc.get(), kSoundChannelsInfo, &s->outputFormat.numChannels)) return err;
        if (VYStatus err = SCGetInfo(sc.get(), kSoundSampleSizeInfo, &s->outputFormat.sampleSize)) return err;
        if (VYStatus err = SCGetInfo(sc.get(), kSoundSampleRateInfo, &s->outputFormat.sampleRate)) return err;
        Handle codec = nullptr;
        if (VYStatus err = SCGetInfo(sc.get(), kSCCodecSettingsType, &codec)) return err;
        DisposeHandle(s->codecSettings);
        s->codecSettings = codec;
    }
    // What the source answers wins; what it does not answer is the source's own (0).
    OSType format = 0;
    s->outputFormat.format = s->getPropertyProc(s->refCon, s->trackID, kSoundFormatInfo, &format) ? 0 : format;
    SInt16 channels = 0;
    s->outputFormat.numChannels =
        s->getPropertyProc(s->refCon, s->trackID, kSoundChannelsInfo, &channels) ? SInt16{0} : channels;
    SInt16 sampleSize = 0;
    s->outputFormat.sampleSize =
        s->getPropertyProc(s->refCon, s->trackID, kSoundSampleSizeInfo, &sampleSize) ? SInt16{0} : sampleSize;
    UnsignedFixed rate = 0;
    s->outputFormat.sampleRate = s->getPropertyProc(s->refCon, s->trackID, kSoundSampleRateInfo, &rate) ? 0 : rate;
    // Unlike the four values above, the codec settings taken from the instance stay in place when
    // the source gives none.
    Handle codec = nullptr;
    if (s->getPropertyProc(s->refCon, s->trackID, kSCCodecSettingsType, &codec) == kErrNone) {
        DisposeHandle(s->codecSettings);
        s->codecSettings = codec;
    }
    // 'raw ' is the unsigned 8-bit form, while 16-bit sound in an AVI file is signed and
    // little-endian, which is 'sowt'. The header writes tag 1 for both.
    if (s->outputFormat.format == FourCC("raw ") && s->outputFormat.sampleSize == 16)
        s->outputFormat.format = FourCC("sowt");
    if (!(s->streamBuffer = NewHandle(0))) return MemErrorOr(kErrMemFull);
    return kErrNone;
}

// Writes at an absolute offset without touching the export's position; the headers and the parts
// of a chunk go through here.
VYStatus WriteAt(DataHandler dh, const void* data, UInt32 size, SInt64 offset) {
    wide at = Int64ToWide(offset);
    return rDataHWrite(dh, reinterpret_cast<Ptr>(const_cast<void*>(data)), &at, static_cast<SInt32>(size));
}

}  // namespace

// Counts only whole frames or packets. With packets of 34 bytes and 64 samples, 100 bytes hold 2
// packets, so 128 frames. A rule with zero sizes gives 0 instead of a division by zero.
UInt32 ByteFrameRule::FramesOf(UInt64 bytes) const {
    UInt64 frames = 0;
    if (!compressed) {
        frames = bytesPerFrame ? bytes / bytesPerFrame : 0;
    } else if (info.bytesPerFrame) {
        frames = bytes / info.bytesPerFrame * info.samplesPerPacket;
    }
    return static_cast<UInt32>(std::min<UInt64>(frames, 0xFFFFFFFF));
}

// The way back from FramesOf, also rounded down to whole packets: with 64 samples and 34 bytes per
// packet, 100 frames give 34 bytes.
UInt64 ByteFrameRule::BytesOf(UInt64 frames) const {
    if (!compressed) return frames * bytesPerFrame;
    return info.samplesPerPacket ? frames / info.samplesPerPacket * info.bytesPerFrame : 0;
}

// Takes the offset just past the last byte, in 64 bits, so callers must add up their sums as
// UInt64 before asking.
bool FitsAVI(UInt64 end) {
    return end <= 0xFFFFFFFFull;
}

// H must be exactly where the 'hdrl' list ends, because data is written behind it before the list
// exists. 88 is the RIFF header (12), the 'hdrl' header (12) and 'avih' (64); video adds 12 + 64 +
// 48 = 124 and sound 12 + 64 + 28 = 104.
UInt32 headerSizeEstimate(bool video, SInt16 depth, bool sound) {
    UInt32 h = 88;
    if (video) {
        h += 124;
        const SInt16 d = StoredDepth(depth);
        // Four bytes per palette entry: depth 8 adds 4 << 8 = 1024, so video alone gives 1236. The
        // condition must match the one for colours in createAVIHeaderListChunk.
        if (d > 0 && d <= 8) h += 4u << d;
    }
    if (sound) h += 104;
    return h;
}

Fixed soundSamplesPerFrame(UnsignedFixed rate, Fixed frameRate) {
    if (frameRate <= 0) return 0;
    // Rates from 32768 Hz up have the top bit set and would turn negative as a signed Fixed, so
    // the division is done in two parts. 44100 Hz at 25 frames per second: 11333 / 25 + 32767 / 25
    // = 453.32 + 1310.68 = 1764.
    if (rate & 0x80000000u)
        return FixDiv(static_cast<Fixed>(rate - 0x7FFF0000u), frameRate) + FixDiv(0x7FFF0000, frameRate);
    return FixDiv(static_cast<Fixed>(rate), frameRate);
}

// Builds a chunk in memory, and the caller owns the handle. Without data the stored size is 0
// whatever length says, which is how the empty 'idx1' starts. No pad byte is added, so callers
// pass even lengths, as the header structures here are.
VYStatus createChunk(OSType id, const void* data, UInt32 length, Handle* out) {
    *out = nullptr;
    Handle h = NewHandle(static_cast<Size>(8 + (data ? length : 0)));
    if (!h) return MemErrorOr(kErrMemFull);
    StoreBE32(Bytes(h), id);
    StoreLE32(Bytes(h) + 4, data ? length : 0);
    if (data && length) std::memcpy(Bytes(h) + 8, data, length);
    *out = h;
    return kErrNone;
}

VYStatus createListChunk(OSType listID, OSType listType, const void* data, UInt32 length, Handle* out) {
    *out = nullptr;
    Handle h = NewHandle(static_cast<Size>(12 + (data ? length : 0)));
    if (!h) return MemErrorOr(kErrMemFull);
    StoreBE32(Bytes(h), listID ? listID : FourCC("LIST"));
    // The stored size counts the four bytes of the list type but not the first eight: 112 bytes of
    // data store 116 in a handle of 124. A listID of 0 stands for 'LIST'.
    StoreLE32(Bytes(h) + 4, (data ? length : 0) + 4);
    StoreBE32(Bytes(h) + 8, listType);
    if (data && length) std::memcpy(Bytes(h) + 12, data, length);
    *out = h;
    return kErrNone;
}

// Adds one 16-byte entry to the in-memory index. The handle must already hold the chunk header, or
// the call fails with a parameter error.
VYStatus addIndexChunkEntry(Handle index, OSType id, UInt32 flags, UInt32 offset, UInt32 size) {
    const Size old = GetHandleSize(index);
    if (old < 8) return kErrParam;
    SetHandleSize(index, old + 16);
    if (VYStatus err = MemError()) return err;
    UInt8* e = Bytes(index) + old;
    StoreBE32(e, id);
    StoreLE32(e + 4, flags);
    StoreLE32(e + 8, offset);
    StoreLE32(e + 12, size);
    // The chunk's stored size grows with the handle, so the index can be written as it stands at
    // any time: after two entries the size is 32 and the handle 40 bytes.
    StoreLE32(Bytes(index) + 4, LoadLE32(Bytes(index) + 4) + 16);
    return kErrNone;
}

// Writes a whole handle, locked during the write and then put back in its earlier state, so a
// caller's own lock survives.
VYStatus rDataHWriteByHandle(DataHandler dh, Handle h, const wide* offset) {
    const SInt8 state = HGetState(h);
    HLock(h);
    const VYStatus err = DataHWrite64(dh, *h, offset, static_cast<SInt32>(GetHandleSize(h)), nullptr, 0);
    VYStatus result = err;
    // A handler that fails the 64-bit call gets a second try with the 32-bit one, possible only
    // while the high half of the offset is 0. The second result then replaces the first.
    if (err && offset->hi == 0)
        result = DataHWrite(dh, *h, static_cast<SInt32>(offset->lo), static_cast<SInt32>(GetHandleSize(h)), nullptr, 0);
    HSetState(h, state);
    return result;
}

// Writes header, data and pad byte, but no index entry: the caller adds that after success. With 5
// bytes at 1000, the data starts at 1008, the pad is at 1013 and the position becomes 1014, while
// the stored length stays 5.
VYStatus writeChunk(DataHandler dh, OSType id, const void* data, UInt32 length, wide* position, Handle index) {
    const UInt64 p = static_cast<UInt64>(WideToInt64(*position));
    const UInt32 padded = length + (length & 1);
    // The first test catches lengths whose padding would wrap: 0xFFFFFFFF + 1 is 0 in 32 bits and
    // would pass the second test. The extra 16 is the index entry still to come for this chunk.
    if (length > 0xFFFFFFF0u ||
        !FitsAVI(p + 8 + padded + static_cast<UInt64>(GetHandleSize(index)) + 16))
        return kErrValueTooLargeFor32;
    UInt8 header[8];
    StoreBE32(header, id);
    StoreLE32(header + 4, length);
    if (VYStatus err = WriteAt(dh, header, 8, static_cast<SInt64>(p))) return err;
    if (length)
        if (VYStatus err = WriteAt(dh, data, length, static_cast<SInt64>(p + 8))) return err;
    if (length & 1) {
        const UInt8 zero = 0;
        if (VYStatus err = WriteAt(dh, &zero, 1, static_cast<SInt64>(p + 8 + length))) return err;
    }
    *position = Int64ToWide(static_cast<SInt64>(p + 8 + padded));
    return kErrNone;
}

// Only the first source of a type in the list is exported; further ones of the same type are reset
// but not written.
SpitAVIDataSource* firstSourceOfType(SpitAVIInstance* g, OSType type) {
    for (SpitAVIDataSource* s = g->sources; s; s = s->next)
        if (s->trackType == type) return s;
    return nullptr;
}

// Drops the working state of one export and keeps the settings. It runs before an export and after
// it, failed or not, so each pointer is cleared once its memory is released.
void resetSource(SpitAVIDataSource* s) {
    DisposeHandle(s->streamBuffer);
    s->streamBuffer = nullptr;
    cleanUpVideoCompressionStuff(s);
    DisposePtr(s->outputBuffer);
    s->outputBuffer = nullptr;
    s->outputBufferSize = 0;
    if (s->converter) SoundConverterClose(s->converter);
    s->converter = nullptr;
    // SoundOfOneStep takes a zero seed together with a null converter as the sign that no sound
    // has been read yet.
    s->lastSeed = 0;
    s->endOfSound = false;
    s->nextTime = 0;
    s->chunkCount = 0;
    s->promisedFrames = 0;
}

// Builds the 'hdrl' list from the sources as they stand after the data is written, so it holds the
// final frame rate, sound format and counts. Its size must be the H - 12 that was reserved before.
VYStatus createAVIHeaderListChunk(SpitAVIInstance* g, UInt32 videoFrames, UInt32 maxBytesPerSecond,
                                  UInt32 soundFrames, Handle* out) {
    *out = nullptr;
    SpitAVIDataSource* video = firstSourceOfType(g, kVideoType);
    SpitAVIDataSource* sound = firstSourceOfType(g, kSoundType);
    const UInt32 streams = (video ? 1 : 0) + (sound ? 1 : 0);
    OwnedHandle body(NewHandle(0));
    if (!body.get()) return MemErrorOr(kErrMemFull);

    UInt8 avih[kMainHeaderSize] = {};
    // Without video a frame lasts 1000 microseconds, so the frame count below can carry
    // milliseconds and the two still multiply to the right duration.
    const UInt32 usPerFrame = video ? MicrosecondsPerFrame(video->temporal.frameRate) : 1000;
    StoreLE32(avih + 0, usPerFrame);
    StoreLE32(avih + 4, maxBytesPerSecond);
    StoreLE32(avih + 12, kAVIHasIndex);
    StoreLE32(avih + 16, videoFrames);  // sound only: the duration in milliseconds
    StoreLE32(avih + 24, streams);
    if (video) {
        StoreLE32(avih + 32, static_cast<UInt32>(FixRound(video->width)));
        StoreLE32(avih + 36, static_cast<UInt32>(FixRound(video->height)));
    }
    {
        OwnedHandle chunk;
        if (VYStatus err = createChunk(FourCC("avih"), avih, sizeof avih, chunk.out())) return err;
        if (VYStatus err = AppendBytes(body.get(), *chunk.get(), static_cast<UInt32>(GetHandleSize(chunk.get()))))
            return err;
    }

    if (video) {
        const OSType codec = video->spatial.codecType;
        const CodecCodes codes = CodesOf(codec);
        SInt16 depth = StoredDepth(video->spatial.depth);
        // Depth 40 is 8-bit grey, and for this codec the colour table is stored back to front:
        // entry 0 goes to slot 255.
        const bool reversedPalette = codec == FourCC("cvid") && video->spatial.depth == 40;
        const UInt32 colours = depth <= 8 && depth > 0 ? 1u << depth : 0;
        UInt8 strh[kStreamHeaderSize] = {};
        StoreBE32(strh + 0, FourCC("vids"));
        StoreBE32(strh + 4, codes.handler);
        // The rate is the quotient of the two fields: 1000000 / 40000 is 25 frames per second.
        StoreLE32(strh + 20, usPerFrame);
        StoreLE32(strh + 24, 1000000);
        StoreLE32(strh + 32, videoFrames);
        StoreLE32(strh + 40, 0xFFFFFFFFu);
        // The palette is sized by the depth alone and starts as zeros. If no colour table is found
        // it stays black but keeps its space, so the list still ends at H.
        std::vector<UInt8> strf(kVideoFormatSize + 4 * colours, 0);
        UInt32 width = static_cast<UInt32>(FixRound(video->width));
        UInt32 height = static_cast<UInt32>(FixRound(video->height));
        // The DV codecs have a fixed frame size, which goes into the stream format whatever the
        // track measures; the main header keeps the track's size.
        if (codec == FourCC("dvcp") || codec == FourCC("dvpp") || codec == FourCC("dv5p")) {
            width = 720;
            height = 576;
        } else if (codec == FourCC("dvc ") || codec == FourCC("dv5n")) {
            width = 720;
            height = 480;
        }
        StoreLE32(strf.data() + 0, kVideoFormatSize);
        StoreLE32(strf.data() + 4, width);
        StoreLE32(strf.data() + 8, height);
        StoreLE16(strf.data() + 12, 1);
        StoreLE16(strf.data() + 14, static_cast<UInt16>(depth));
        StoreBE32(strf.data() + 16, codes.compression);
        StoreLE32(strf.data() + 32, colours);
        if (colours) {
            // The description of the compressed output comes first; the source's own serves only
            // when there is none.
            ImageDescriptionHandle d = video->compressedDescription ? video->compressedDescription
                                                                    : video->sourceDescription;
            CTabHandle table = nullptr;
            if (d) {
                if (VYStatus err = GetImageDescriptionCTable(d, &table)) return err;
            }
            if (table) {
                const ColorTable& t = **table;
                // ctSize is the index of the last entry, hence the + 1. The minimum keeps a longer
                // table from running past the palette.
                const UInt32 entries = std::min<UInt32>(colours, static_cast<UInt32>(t.ctSize + 1));
                for (UInt32 i = 0; i < entries; ++i) {
                    const UInt32 slot = reversedPalette ? colours - 1 - i : i;
                    UInt8* q = strf.data() + kVideoFormatSize + 4 * slot;
                    // The palette order is blue, green, red and a zero byte. Colour parts have 16
                    // bits, and the upper 8 are kept: 0xFFFF becomes 0xFF.
                    q[0] = static_cast<UInt8>(t.ctTable[i].rgb.blue >> 8);
                    q[1] = static_cast<UInt8>(t.ctTable[i].rgb.green >> 8);
                    q[2] = static_cast<UInt8>(t.ctTable[i].rgb.red >> 8);
                }
                DisposeCTable(table);
            }
        }
        OwnedHandle h1, h2;
        if (VYStatus err = createChunk(FourCC("strh"), strh, sizeof strh, h1.out())) return err;
        if (VYStatus err = createChunk(FourCC("strf"), strf.data(), static_cast<UInt32>(strf.size()), h2.out()))
            return err;
        if (VYStatus err = AppendBytes(h1.get(), *h2.get(), static_cast<UInt32>(GetHandleSize(h2.get())))) return err;
        OwnedHandle list;
        if (VYStatus err = createListChunk(FourCC("LIST"), FourCC("strl"), *h1.get(),
                                           static_cast<UInt32>(GetHandleSize(h1.get())), list.out()))
            return err;
        if (VYStatus err = AppendBytes(body.get(), *list.get(), static_cast<UInt32>(GetHandleSize(list.get()))))
            return err;
    }

    if (sound) {
        const SoundComponentData& f = sound->outputFormat;
        // A-law and mu-law store one byte per sample whatever sample size the format names, so the
        // sizes below are worked out from 8 bits.
        const bool law = f.format == FourCC("alaw") || f.format == FourCC("ulaw");
        const UInt16 bits = law ? 8 : static_cast<UInt16>(f.sampleSize);
        const UInt32 bytesPerSample = law ? 1 : bits / 8u;
        const UInt16 channels = static_cast<UInt16>(f.numChannels);
        // Bytes per sample frame over all channels: 16 bits in stereo give 4, and at 44100 Hz the
        // byte rate below is 176400.
        const UInt16 blockAlign = static_cast<UInt16>(bits * channels / 8u);
        const UInt32 rate = f.sampleRate >> 16;
        UInt16 tag = 0x3F3F;
        if (f.format == FourCC("raw ") || f.format == FourCC("sowt")) tag = 1;
        else if (f.format == FourCC("alaw")) tag = 6;
        else if (f.format == FourCC("ulaw")) tag = 7;
        UInt8 strh[kStreamHeaderSize] = {};
        StoreBE32(strh + 0, FourCC("auds"));
        // A scale of 1 over the sample rate makes one unit of this stream one sample frame, the
        // unit of soundFrames.
        StoreLE32(strh + 20, 1);
        StoreLE32(strh + 24, rate);
        StoreLE32(strh + 32, soundFrames);
        StoreLE32(strh + 40, 10000);
        StoreLE32(strh + 44, blockAlign);
        UInt8 strf[kSoundFormatSize] = {};
        StoreLE16(strf + 0, tag);
        StoreLE16(strf + 2, channels);
        StoreLE32(strf + 4, rate);
        StoreLE32(strf + 8, rate * bytesPerSample * channels);
        StoreLE16(strf + 12, blockAlign);
        StoreLE16(strf + 14, bits);
        OwnedHandle h1, h2;
        if (VYStatus err = createChunk(FourCC("strh"), strh, sizeof strh, h1.out())) return err;
        if (VYStatus err = createChunk(FourCC("strf"), strf, sizeof strf, h2.out())) return err;
        if (VYStatus err = AppendBytes(h1.get(), *h2.get(), static_cast<UInt32>(GetHandleSize(h2.get())))) return err;
        OwnedHandle list;
        if (VYStatus err = createListChunk(FourCC("LIST"), FourCC("strl"), *h1.get(),
                                           static_cast<UInt32>(GetHandleSize(h1.get())), list.out()))
            return err;
        if (VYStatus err = AppendBytes(body.get(), *list.get(), static_cast<UInt32>(GetHandleSize(list.get()))))
            return err;
    }
    return createListChunk(FourCC("LIST"), FourCC("hdrl"), *body.get(), static_cast<UInt32>(GetHandleSize(body.get())),
                           out);
}

VYStatus SpitAVIFromProceduresToDataRef(SpitAVIInstance* g, Handle dataRef, OSType dataRefType) {
    if (!dataRef || !dataRefType) return kErrParam;
    // Missing settings are filled with defaults and kept in the instance, so a later export finds
    // them there.
    if (!g->videoSettings)
        if (VYStatus err = getDefaultVideoSettings(&g->videoSettings)) return err;
    if (!g->soundSettings)
        if (VYStatus err = getDefaultSoundSettings(&g->soundSettings)) return err;
    if (g->helper) {
        if (g->videoEnabled) PassSettingsToHelper(g->helper, FourCC("imag"), kPreferencesForSequences, g->videoSettings);
        if (g->soundEnabled) PassSettingsToHelper(g->helper, kSoundType, 0, g->soundSettings);
    }

    Export e{g};
    VYStatus err = kErrNone;
    bool created = false, progressOpened = false;
    e.dh = OpenWriter(dataRef, dataRefType, &err);
    if (!e.dh) return err;
    err = DataHCreateFileWithFlags(e.dh, kAVIFileCreator, false, 1);
    // Data handlers without the call that takes flags report a bad selector; only that error leads
    // to the older call.
    if (err == static_cast<VYStatus>(kErrBadComponentSelector)) err = DataHCreateFile(e.dh, kAVIFileCreator, false);
    // Records that this export made the file. If creation itself failed, the cleanup must not
    // delete whatever is at that place.
    created = err == kErrNone;
    if (!err) {
        DataHSetOrvaneOSFileType(e.dh, kAVIFileType);
        err = DataHOpenForWrite(e.dh);
    }

    // Leftovers must go before the setup below, which puts a new stream buffer into each chosen
    // source.
    if (!err)
        for (SpitAVIDataSource* s = g->sources; s; s = s->next) resetSource(s);
    if (!err) {
        e.video = firstSourceOfType(g, kVideoType);
        e.sound = firstSourceOfType(g, kSoundType);
        if (!e.video && !e.sound) err = kErrInvalidTrack;
    }
    UInt32 h = 88;
    if (!err && e.video) {
        err = SetUpVideo(g, e.video);
        if (!err) h = headerSizeEstimate(true, e.video->spatial.depth, false);
    }
    if (!err && e.sound) {
        err = SetUpSound(g, e.sound);
        h += 104;
    }
    // Progress is reported only when every exported stream gives its duration, because the
    // fraction needs a total; the longer stream sets it.
    if (!err && g->progressProc && g->progressProc != kDefaultMovieProgressProc) {
        UInt32 dv = 0, ds = 0;
        const bool known = (!e.video || DurationOf(e.video, &dv)) && (!e.sound || DurationOf(e.sound, &ds));
        if (known) {
            e.duration = std::max(dv, ds);
            e.withProgress = true;
            // Set before the opening call, so the closing message is sent even when that call
            // returns an error.
            progressOpened = true;
            err = e.Progress(kProgressOpen, 0);
        }
    }
    if (!err) err = createChunk(FourCC("idx1"), nullptr, 0, &e.index);
    // Leaves 12 bytes at H for the 'movi' list header, which can be written only when the data
    // size is known.
    e.position = Int64ToWide(SInt64{h} + 12);

    if (!err && e.video) {
        // The first positive rate wins: the source's or settings' own, the instance's default,
        // then 12 frames per second. The loop divides by it, so it must not be 0.
        Fixed rate = e.video->temporal.frameRate;
        if (rate <= 0) rate = g->defaultFrameRate;
        if (rate <= 0) rate = Long2Fix(12);
        e.video->temporal.frameRate = rate;
        // SoundOfOneStep reads the rate from the sound source, so it needs its own copy to keep in
        // step with the video.
        if (e.sound) e.sound->temporal.frameRate = rate;
        bool videoActive = true, soundActive = e.sound != nullptr;
        // Each pass covers one frame period, picture first. A stream that ends drops out, and the
        // other runs on to its own end.
        for (UInt64 n = 1; !err && (videoActive || soundActive); ++n) {
            if (videoActive) {
                UInt32 length = 0;
                const VYStatus v = outputVideo(e.video, e.dh, &e.position, e.index, &length);
                if (v == kErrNone) ++e.videoFrames;
                else if (v == kErrEOF) videoActive = false;
                else err = v;
            }
            if (err) break;
            // The time reached after n periods in 1/10000 second: at 25 frames per second, 10
            // periods give 4000, or 0.4 seconds.
            const UInt64 t = n * 10000ull * kFixed1 / static_cast<UInt64>(rate);
            if (soundActive) {
                const VYStatus a = SoundOfOneStep(e);
                if (a == kErrEOF) soundActive = false;
                else if (a) err = a;
            }
            if (err) break;
            if (e.withProgress) err = e.Progress(kProgressUpdate, ProgressFraction(t, e.duration));
        }
    } else if (!err && e.sound) {
        const UInt32 total = e.withProgress ? static_cast<UInt32>(doConvertTimeScale(
                                                  static_cast<SInt32>(e.duration), 10000, e.sound->timeScale))
                                            : 0;
        err = outputMassSound(e, total);
    }

    if (!err) {
        const SInt64 p = WideToInt64(e.position);
        const SInt64 end = p + GetHandleSize(e.index);
        if (!FitsAVI(static_cast<UInt64>(end))) err = kErrValueTooLargeFor32;
        if (!err) {
            UInt8 movi[12];
            StoreBE32(movi, FourCC("LIST"));
            // The list starts at H, and its size leaves out the first 8 bytes but counts the type:
            // with no chunks, p is H + 12 and the size is 4.
            StoreLE32(movi + 4, static_cast<UInt32>(p - h - 8));
            StoreBE32(movi + 8, FourCC("movi"));
            err = WriteAt(e.dh, movi, sizeof movi, h);
        }
        if (!err) err = rDataHWriteByHandle(e.dh, e.index, &e.position);
        wide length{};
        // Must follow the index write, since the RIFF size is taken from the file as it then
        // stands, less the first 8 bytes.
        if (!err) err = rGetFileSize64(e.dh, &length);
        if (!err) {
            UInt8 riff[12];
            StoreBE32(riff, FourCC("RIFF"));
            StoreLE32(riff + 4, static_cast<UInt32>(WideToInt64(length) - 8));
            StoreBE32(riff + 8, FourCC("AVI "));
            err = WriteAt(e.dh, riff, sizeof riff, 0);
        }
        UInt32 frames = e.videoFrames;
        if (!e.video) {
            // Sound only: the main header counts the sound's milliseconds.
            const UInt32 rate = e.sound->outputFormat.sampleRate >> 16;
            // 88200 sample frames at 44100 Hz give 2000. A rate below 1 Hz gives 0 instead of a
            // division by zero.
            frames = rate ? static_cast<UInt32>(std::min<UInt64>(UInt64{e.soundFrames} * 1000 / rate, 0xFFFFFFFF)) : 0;
        }
        if (!err) {
            OwnedHandle header;
            err = createAVIHeaderListChunk(g, frames, 0, e.soundFrames, header.out());
            // Offset 12 is just behind the RIFF header. The list fills the gap up to H, so a
            // different size would leave a hole or overwrite the 'movi' header.
            if (!err) err = WriteAt(e.dh, *header.get(), static_cast<UInt32>(GetHandleSize(header.get())), 12);
        }
    }

    // The cleanup from here on runs on success and on failure alike and leaves err as it was, so
    // the caller gets the first error.
    for (SpitAVIDataSource* s = g->sources; s; s = s->next) resetSource(s);
    if (err && created) {
        // The file is closed for writing before it is deleted, through the same handler, which
        // must stay open until then.
        DataHCloseForWrite(e.dh);
        DataHDeleteFile(e.dh);
    } else {
        DataHCloseForWrite(e.dh);
    }
    CloseComponent(e.dh);
    DisposeHandle(e.index);
    if (progressOpened) g->progressProc(nullptr, kProgressClose, kProgressExportMovie, 0, g->progressRefCon);
    return err;
}

}  // namespace avi
