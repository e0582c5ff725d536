// The FLC file writer: the frames of one video source rendered into an 8-bit image through a fixed
// 256-colour palette, each encoded against the previous one, written through a data handler, then
// the 128-byte header with the frame count and the first two frame offsets.
//
// FLC frame counts are 16-bit: an export stops with kErrFLCTooManyFrames before a 65536th frame
// rather than write a count that wrapped.
#include <algorithm>
#include <array>
#include <cstring>

#include "export/formats/flc/flc_encoders.h"
#include "export/formats/flc/flc_internal.h"
#include "export/utils/export_utils.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/geometry.h"
#include "host/core/timerecord.h"
#include "host/graphics/pict_info.h"
#include "host/icm/image_description.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/interfaces/datahandler_lookup.h"
#include "host/memory/memory.h"

namespace spitflc {

namespace {

constexpr OSType kVideoType = FourCC("vide");
constexpr OSType kCreator = FourCC("ZVRP");
constexpr SInt32 kWritableHandler = 8;
constexpr int16_t kDitherCopy = 0x40;
constexpr CodecQ kAccuracy = 0x300;
constexpr GWorldFlags kOffscreenFlags = 0x1000;
// The largest value of the header's 16-bit frame count.
constexpr UInt32 kMaxFrames = 0xFFFF;

// Compares just the low 16 bits, so 0x80008002 matches whatever its upper half says. It tells a
// data handler that does not know a call from one that tried it and failed.
bool BadSelector(VYStatus err) {
    return (static_cast<UInt32>(err) & 0xFFFF) == 0x8002;
}

// Milliseconds to the source's time scale.
TimeValue MillisecondsToSource(SInt32 ms, VYTimeScale scale) {
    // A count of 1000 units a second is converted to the source's scale: 100 ms at a scale of 600
    // becomes 60. The low 32 bits of the result are kept.
    TimeRecord t{Int64ToWide(ms), 1000, nullptr};
    ConvertTimeScale(&t, scale);
    return static_cast<TimeValue>(t.value.lo);
}

// A colour table from a stored 'clut' resource (big-endian), checked against the handle's size.
VYStatus TableFromStoredPalette(Handle resource, CTabHandle* table) {
    // The layout is an 8-byte header with the entry count minus one at offset 6, then 8 bytes for
    // each colour. The component's own palette has 8 + 256 * 8 = 2056 bytes and passes with count
    // 256; a stored 0xFFFF reads as -1, gives count 0 and is refused.
    const Size size = GetHandleSize(resource);
    if (size < 8) return kErrParam;
    const UInt8* p = reinterpret_cast<const UInt8*>(*resource);
    const SInt32 count = static_cast<SInt16>(LoadBE16(p + 6)) + 1;
    if (count < 1 || count > 256 || count > (size - 8) / 8) return kErrParam;
    // The colours are gathered on the stack first, so the pointer into the resource handle is no
    // longer needed when NewColorTable allocates memory.
    RGBColor colors[256];
    for (SInt32 i = 0; i < count; ++i) {
        // The first two bytes of an entry, its own index, are passed over: the position in the
        // resource decides the index.
        const UInt8* e = p + 8 + i * 8;
        colors[i] = {LoadBE16(e + 2), LoadBE16(e + 4), LoadBE16(e + 6)};
    }
    *table = NewColorTable(colors, static_cast<int16_t>(count));
    return *table ? kErrNone : MemErrorOr(kErrMemFull);
}

// Black moves to index 0: answers whether the table holds black.
bool MoveBlackToZero(CTabHandle table) {
    // Looks for exact black and swaps it with entry 0, so no colour is lost. The frames must be
    // rendered after this, since indices change their meaning. ctSize is the last index, not the
    // count, hence `<=`.
    ColorTable& t = **table;
    for (int i = 0; i <= t.ctSize; ++i) {
        const RGBColor c = t.ctTable[i].rgb;
        if (c.red == 0 && c.green == 0 && c.blue == 0) {
            std::swap(t.ctTable[0].rgb, t.ctTable[i].rgb);
            // The contents changed, so the table needs a new seed; graphics code that recognises
            // tables by their seed would otherwise take it for the old one.
            t.ctSeed = GetCTSeed();
            return true;
        }
    }
    return false;
}

// Each write names its absolute offset, which lets the frame headers and the file header be filled
// in after the data they describe.
VYStatus WriteAt(DataHandler dh, const void* data, SInt64 offset, size_t size) {
    const wide at = Int64ToWide(offset);
    return rDataHWrite(dh, const_cast<Ptr>(static_cast<const char*>(data)), &at, static_cast<SInt32>(size));
}

// Fills exactly kPaletteChunkSize bytes: 6 of chunk header, 2 of packet count, skip and count,
// then 256 * 3 = 768 of colour, 778 in all.
void PaletteChunk(CTabHandle table, UInt8* out) {
    StoreLE32(out, static_cast<UInt32>(flc::kPaletteChunkSize));
    StoreLE16(out + 4, flc::kPaletteChunk);
    StoreLE16(out + 6, 1);
    out[8] = 0;  // skip
    out[9] = 0;  // count 0: 256 entries
    const ColorTable& t = **table;
    for (int i = 0; i < 256; ++i) {
        UInt8* e = out + 10 + i * 3;
        // A table of fewer than 256 colours is filled up with black, because the chunk announces
        // 256 entries. Components go from 16 to 8 bits by their high byte, so 0xCCCC becomes 0xCC.
        if (i <= t.ctSize) {
            e[0] = static_cast<UInt8>(t.ctTable[i].rgb.red >> 8);
            e[1] = static_cast<UInt8>(t.ctTable[i].rgb.green >> 8);
            e[2] = static_cast<UInt8>(t.ctTable[i].rgb.blue >> 8);
        } else {
            e[0] = e[1] = e[2] = 0;
        }
    }
}

// The frame at `t` from the source: the request filled and its description checked.
VYStatus FetchFrame(SpitFLCDataSource* s, TimeValue t, SourceDataRequest* request) {
    *request = SourceDataRequest{};
    request->recordSize = kSourceDataRequestShortSize;
    request->sourceTimeScale = s->timeScale;
    request->requestedTime = t;
    request->durationPerSample = 1;
    // The source's error is passed on unchanged: both frame loops rely on seeing kErrEOF here as
    // the normal end of the movie.
    if (VYStatus err = s->getDataProc(s->refCon, request)) return err;
    if (request->descriptionType != kVideoType || !request->description) return kErrParam;
    // Each dimension the source did not give is taken from the first frame. The values stay in the
    // source through resetSource, so a size found during the palette pass also holds for the
    // writing pass.
    if (!s->width || !s->height) {
        ImageDescriptionFields f{};
        if (VYStatus err = GetImageDescriptionFields(reinterpret_cast<ImageDescriptionHandle>(request->description), &f))
            return err;
        if (!s->width) s->width = Long2Fix(static_cast<UInt16>(f.width));
        if (!s->height) s->height = Long2Fix(static_cast<UInt16>(f.height));
    }
    return kErrNone;
}

// A new decompression pipeline for the request's description into an offscreen image of the source's
// size: 8-bit through the colour table, or 32-bit without one (the palette pass).
VYStatus BuildPipeline(SpitFLCDataSource* s, const SourceDataRequest& request, CTabHandle table, bool indexed) {
    // Releases the old pipeline first, since this also runs in mid-export when the description
    // changes. If a later step fails, the parts already made stay in the source and are released
    // by the resetSource loop at the end of the export.
    cleanUpVideoCompressionStuff(s);
    if (VYStatus err = VYrHandToHand(request.description, &s->description)) return err;
    ImageDescriptionFields f{};
    if (VYStatus err = GetImageDescriptionFields(reinterpret_cast<ImageDescriptionHandle>(s->description), &f))
        return err;
    const int32_t width = FixRound(s->width), height = FixRound(s->height);
    // The upper limit comes from Rect, whose coordinates are signed 16-bit.
    if (width <= 0 || height <= 0 || width > 32767 || height > 32767 || f.width <= 0 || f.height <= 0)
        return kErrParam;
    Rect destination, source;
    SetRect(&destination, 0, 0, static_cast<int16_t>(width), static_cast<int16_t>(height));
    SetRect(&source, 0, 0, f.width, f.height);
    MatrixRecord matrix;
    // Maps the size of the compressed image onto the export size, so a frame of another size is
    // scaled rather than cropped.
    RectMatrix(&matrix, &source, &destination);
    if (VYStatus err = VYNewGWorld(&s->offscreen, indexed ? k8IndexedPixelFormat : k32ARGBPixelFormat, &destination,
                                   indexed ? table : nullptr, nullptr, kOffscreenFlags))
        return err;
    PixMapHandle pm = GetGWorldPixMap(s->offscreen);
    // The encoder reads the pixels through a raw base address, so they must not move. They stay
    // locked for as long as the offscreen image exists.
    LockPixels(pm);
    if (VYStatus err = DecompressSequenceBeginS(&s->sequence, reinterpret_cast<ImageDescriptionHandle>(s->description),
                                                request.dataPtr, static_cast<int32_t>(request.dataSize),
                                                s->offscreen, nullptr, nullptr, &matrix, kDitherCopy, nullptr, 0,
                                                kAccuracy, nullptr))
        return err;
    // The palette pass only looks at colours, so it goes without the encoder's buffers.
    // previousFrame is sized by row bytes rather than width because whole rows, padding included,
    // are copied into it.
    if (indexed) {
        const size_t frameBytes = static_cast<size_t>(height) * static_cast<size_t>(GetPixRowBytes(pm));
        s->encodeBufferSize = flc::EncodeBufferSize(width, height);
        if (!s->encodeBufferSize) return kErrParam;
        s->previousFrame = NewPtrClear(static_cast<Size>(frameBytes));
        if (!s->previousFrame) return MemErrorOr(kErrMemFull);
        s->encodeBuffer = NewPtrClear(static_cast<Size>(s->encodeBufferSize));
        if (!s->encodeBuffer) return MemErrorOr(kErrMemFull);
    }
    // previousFrame has just been cleared and no longer matches the last frame in the file, so a
    // delta against it would be wrong. The next frame must be complete.
    s->nextFrameIsFull = true;
    s->lastSeed = request.descriptionSeed;
    return kErrNone;
}

VYStatus Decompress(SpitFLCDataSource* s, const SourceDataRequest& request) {
    return DecompressSequenceFrameS(s->sequence, request.dataPtr, static_cast<int32_t>(request.dataSize), 0,
                                    nullptr, nullptr);
}

// True before the first frame, when there is no sequence yet, and whenever the source reports a
// different description seed.
bool NewSeed(const SpitFLCDataSource* s, const SourceDataRequest& request) {
    return !s->sequence || request.descriptionSeed != s->lastSeed;
}

// One frame chunk at *position, which advances past it; -39 when the source has no more frames.
VYStatus outputVideo(SpitFLCDataSource* s, TimeValue t, CTabHandle table, DataHandler dh, SInt64* frameEnd,
                     bool blackIsZero) {
    // The position moves past the frame only once it is written whole.
    const SInt64 frameStart = *frameEnd;
    // Works on a copy, so *frameEnd keeps its old value if any step fails. The room for the frame
    // header is passed over here and filled last, when the frame's size and chunk count are known.
    SInt64 at = frameStart;
    SInt64* position = &at;
    *position += flc::kFrameHeaderSize;
    SourceDataRequest request;
    if (VYStatus err = FetchFrame(s, t, &request)) return err;
    // The palette goes into the first frame; fetched first, so that a source without frames leaves none.
    UInt16 chunks = 1;
    // resetSource clears the flag, so each export writes the palette once, as the first of two
    // chunks in its first frame.
    if (!s->paletteWritten) {
        UInt8 palette[flc::kPaletteChunkSize];
        PaletteChunk(table, palette);
        if (VYStatus err = WriteAt(dh, palette, *position, sizeof palette)) return err;
        *position += flc::kPaletteChunkSize;
        s->paletteWritten = true;
        chunks = 2;
    }
    if (NewSeed(s, request))
        if (VYStatus err = BuildPipeline(s, request, table, true)) return err;
    SetHandleSize(s->streamBuffer, 0);
    if (VYStatus err = Decompress(s, request)) return err;

    PixMapHandle pm = GetGWorldPixMap(s->offscreen);
    const int32_t rowBytes = GetPixRowBytes(pm);
    // Points straight at the offscreen pixels, without a copy; they hold this frame until the next
    // Decompress.
    const flc::Image8 frame{reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pm)), rowBytes, FixRound(s->width),
                            FixRound(s->height)};
    // EncodeFrame both reads and updates the flag. A local copy is used so that the source's own
    // flag changes only after a successful encoding.
    bool full = s->nextFrameIsFull;
    const flc::ChunkChoice chunk = flc::EncodeFrame(frame, reinterpret_cast<const uint8_t*>(s->previousFrame),
                                                    rowBytes, blackIsZero, &full,
                                                    reinterpret_cast<uint8_t*>(s->encodeBuffer), s->encodeBufferSize);
    if (chunk.size == SIZE_MAX) return kErrParam;  // the bound held for every size tried; never expected
    s->nextFrameIsFull = full;
    if (VYStatus err = VYSetHandleSize(s->streamBuffer, static_cast<Size>(chunk.size))) return err;
    if (chunk.size) std::memcpy(*s->streamBuffer, s->encodeBuffer, chunk.size);
    // Has to follow the encoding, which compares against the older contents. The byte count equals
    // the allocation in BuildPipeline, as the offscreen image is the same one.
    std::memcpy(s->previousFrame, frame.pixels, static_cast<size_t>(frame.height) * static_cast<size_t>(rowBytes));
    s->nextTime = t + request.durationPerSample;

    UInt8 header[flc::kChunkHeaderSize];
    // The stored size includes the chunk header, so a black frame, which has no data, gets a chunk
    // of 6 bytes.
    StoreLE32(header, static_cast<UInt32>(chunk.size + flc::kChunkHeaderSize));
    StoreLE16(header + 4, chunk.type);
    if (VYStatus err = WriteAt(dh, header, *position, sizeof header)) return err;
    *position += flc::kChunkHeaderSize;
    if (chunk.size) {
        if (VYStatus err = WriteAt(dh, *s->streamBuffer, *position, chunk.size)) return err;
        *position += static_cast<SInt64>(chunk.size);
    }
    UInt8 frameHeader[flc::kFrameHeaderSize] = {};
    // The size covers the frame header and its chunks. A black first frame takes 16 + 778 + 6 =
    // 800 bytes with two chunks; a later black frame takes 22 with one.
    StoreLE32(frameHeader, static_cast<UInt32>(*position - frameStart));
    StoreLE16(frameHeader + 4, flc::kFrameMagic);
    StoreLE16(frameHeader + 6, chunks);
    if (VYStatus err = WriteAt(dh, frameHeader, frameStart, sizeof frameHeader)) return err;
    *frameEnd = at;
    return kErrNone;
}

// Releases the handles in the record and then the PictInfo itself. A caller that wants to keep one
// of the handles takes it out and clears its field first, as PalettePass does with the colour
// table.
void disposePictInfoRecord(PictInfoID id, PictInfo* info) {
    DisposeHandle(reinterpret_cast<Handle>(info->thePalette));
    DisposeCTable(info->theColorTable);
    DisposeHandle(info->commentHandle);
    DisposeHandle(info->fontHandle);
    DisposeHandle(info->fontNamesHandle);
    *info = PictInfo{};
    DisposePictInfo(id);
}

// Stays closed when there is no progress procedure or the source cannot tell its duration; Update
// then does nothing and answers kErrNone. Otherwise the procedure's result is returned as an error
// code, which is how the user's cancel stops either loop.
struct Progress {
    SpitFLCInstance* g;
    bool open = false;
    SInt32 duration = 0;  // D, in milliseconds
    VYStatus Update(Fixed fraction) {
        if (!open) return kErrNone;
        // The fraction is capped at 0x10000, which is 1.0 in Fixed, because the last frame can end
        // after the reported duration.
        return g->progressProc(nullptr, kProgressUpdatePercent, kProgressOpExportMovie, std::min<Fixed>(fraction, 0x10000),
                               g->progressRefCon);
    }
};

// The palette pass: every frame rendered at 32 bits and recorded; the table of 256 colours with black
// moved to index 0. *reached: the last frame's end time, in milliseconds.
VYStatus PalettePass(SpitFLCInstance* g, SpitFLCDataSource* s, Fixed rate, Progress& progress, CTabHandle* table,
                     bool* blackIsZero, SInt32* reached) {
    // Clears pipelines and seeds left by earlier work, so the first frame builds a new 32-bit
    // pipeline.
    for (SpitFLCDataSource* r = g->sources; r; r = r->next)
        resetSource(r);
    PictInfoID id = 0;
    if (VYStatus err = NewPictInfo(&id, kReturnColorTable, 256, kMedianCutColorPick, 0)) return err;
    VYStatus err = kErrNone;
    // Has no limit of its own; it ends when the source answers kErrEOF, on an error or on a
    // cancel.
    for (UInt32 n = 0;; ++n) {
        // A plain integer divided by a Fixed rate gives a plain integer: frame 3 at 10 frames a
        // second is 3000 * 65536 / 655360 = 300 ms. Working from the frame number each time keeps
        // rounding from adding up; at 30 frames a second frame 3 falls on 100 ms, not on 3 * 33 =
        // 99.
        const SInt32 ms = FixDiv(static_cast<Fixed>(n * 1000), rate);
        SourceDataRequest request;
        err = FetchFrame(s, MillisecondsToSource(ms, s->timeScale), &request);
        if (err) break;
        if (NewSeed(s, request) && (err = BuildPipeline(s, request, nullptr, false))) break;
        if ((err = Decompress(s, request))) break;
        if ((err = RecordPixMapInfo(id, GetGWorldPixMap(s->offscreen)))) break;
        *reached = FixDiv(static_cast<Fixed>((n + 1) * 1000), rate);
        // This pass fills the first half of the progress bar, hence twice the duration: 5000 ms
        // reached of a 10000 ms movie shows as 0.25.
        if (progress.open && (err = progress.Update(FixDiv(*reached, 2 * progress.duration)))) break;
    }
    // Running out of frames is the successful end; any other error skips the colour table and just
    // releases the PictInfo.
    if (err == kErrEOF) {
        PictInfo info{};
        err = RetrievePictInfo(id, &info, 256);
        if (!err) {
            *table = info.theColorTable;
            // The table now belongs to the caller. Clearing the field keeps disposePictInfoRecord
            // from disposing of it.
            info.theColorTable = nullptr;
            if (!*table) err = kErrParam;
            if (!err) *blackIsZero = MoveBlackToZero(*table);
        }
        disposePictInfoRecord(id, &info);
        return err;
    }
    DisposePictInfo(id);
    return err;
}

}  // namespace

void cleanUpVideoCompressionStuff(SpitFLCDataSource* s) {
    // The sequence ends first, because it still draws into the offscreen image released next. Each
    // field is cleared after its release, so a later call does not release it again.
    if (s->sequence) CDSequenceEnd(s->sequence);
    s->sequence = 0;
    DisposeGWorld(s->offscreen);
    s->offscreen = nullptr;
    DisposeHandle(s->description);
    s->description = nullptr;
    DisposePtr(s->previousFrame);
    s->previousFrame = nullptr;
    DisposePtr(s->encodeBuffer);
    s->encodeBuffer = nullptr;
    s->encodeBufferSize = 0;
}

// Brings a source back to its state before any frame was fetched. The procedures, time scale,
// width and height are kept. Clearing nextFrameIsFull does no harm to the first frame, since
// BuildPipeline sets it again.
void resetSource(SpitFLCDataSource* s) {
    DisposeHandle(s->streamBuffer);
    s->streamBuffer = nullptr;
    cleanUpVideoCompressionStuff(s);
    s->nextTime = 0;
    s->lastSeed = 0;
    s->paletteWritten = false;
    s->nextFrameIsFull = false;
}

// Creates the file, picks the video source, settles rate and palette, writes the frames from
// offset 128 on and puts the header in front last. The early returns come before progress is
// opened and before any source holds buffers; from the palette choice on, both success and failure
// run through the release code at the end.
VYStatus SpitFLCFromProceduresToDataRef(SpitFLCInstance* g, Handle dataRef, OSType dataRefType) {
    if (!dataRef || !dataRefType) return kErrParam;
    DataHandler dh = nullptr;
    {
        Component c = GetDataHandler(dataRef, dataRefType, kWritableHandler);
        if (!c) return kErrCantFindHandler;
        if (VYStatus err = OpenAComponent(c, &dh)) return err;
    }
    VYStatus err = DataHSetDataRef(dh, dataRef);
    // A reference that cannot be resolved is expected here, since the file may not exist until the
    // next step creates it.
    if (err == kErrCouldNotResolveDataRef) err = kErrNone;
    if (!err) {
        err = DataHCreateFileWithFlags(dh, kCreator, false, 1);
        // A handler that does not know the call with flags gets the plain one. Other errors are
        // kept.
        if (BadSelector(err)) err = DataHCreateFile(dh, kCreator, false);
    }
    if (!err) err = DataHSetOrvaneOSFileType(dh, kFLCFileType);
    if (!err) err = DataHOpenForWrite(dh);
    // The file is not open for writing at this point, so closing the component is enough.
    if (err) {
        CloseComponent(dh);
        return err;
    }

    SpitFLCDataSource* s = nullptr;
    // The list is newest first, so the video source added last is the one exported.
    for (SpitFLCDataSource* r = g->sources; r && !s; r = r->next)
        if (r->trackType == kVideoType) s = r;
    Progress progress{g};
    CTabHandle table = nullptr;
    // An export without a video source ends without an error and without writing any data.
    if (!s) {
        DataHCloseForWrite(dh);
        CloseComponent(dh);
        return kErrNone;
    }

    // The results are not checked: a dimension left at 0 is filled in by FetchFrame from the first
    // frame's description.
    s->getPropertyProc(s->refCon, s->trackID, FourCC("wdth"), &s->width);
    s->getPropertyProc(s->refCon, s->trackID, FourCC("hegt"), &s->height);
    Fixed rate = g->frameRate;
    if (rate == kFrameRateNotSet) {
        struct {
            SInt32 quality;
            Fixed rate;
            SInt32 keyFrameRate;
        } settings{};
        static_assert(sizeof settings == 12);
        // The source writes its three 32-bit settings straight into this struct, so the order and
        // the total of 12 bytes matter. If it has none, the rate is 10 frames a second.
        rate = s->getPropertyProc(s->refCon, s->trackID, FourCC("tprl"), &settings) ? Long2Fix(10) : settings.rate;
    }
    // The rate is the divisor in each time calculation below, so zero and negative values must not
    // get past here.
    if (rate <= 0) rate = Long2Fix(10);
    if (g->progressProc) {
        TimeRecord duration{};
        if (!s->getPropertyProc(s->refCon, s->trackID, FourCC("dura"), &duration)) {
            ConvertTimeScale(&duration, 1000);
            const SInt64 d = WideToInt64(duration.value);
            // At least 1, because the duration is divided by; at most 0x3FFFFFFF, so that twice
            // the duration, 0x7FFFFFFE, still fits in 32 signed bits.
            progress.duration = static_cast<SInt32>(std::clamp<SInt64>(d, 1, 0x3FFFFFFF));
            progress.open = true;
            g->progressProc(nullptr, kProgressOpen, kProgressOpExportMovie, 0, g->progressRefCon);
        }
    }

    bool blackIsZero = false;
    SInt32 reached = 0;
    Fixed total = progress.duration;
    switch (g->colorTableChoice) {
    case kPaletteStored: {
        OwnedHandle resource;
        err = GetComponentResource(g->self, FourCC("clut"), kFLCPaletteID, resource.out());
        if (!err) err = TableFromStoredPalette(resource.get(), &table);
        if (!err) (*table)->ctSeed = GetCTSeed();
        // Entry 0 of the stored palette is black, so no search or swap is needed.
        blackIsZero = true;
        break;
    }
    case kPaletteSystem:
        // The system table is used in its own order and blackIsZero stays false, so these exports
        // never use the black chunk.
        table = GetCTable(8);
        if (!table) err = MemErrorOr(kErrMemFull);
        break;
    case kPaletteFromMovie:
        err = PalettePass(g, s, rate, progress, &table, &blackIsZero, &reached);
        // Two passes over the movie share the bar. `reached` now holds the end of the first, so
        // the writing pass goes on from there: with 10000 ms reached of 20000, a frame ending at
        // 100 ms shows 0.505.
        total = 2 * progress.duration;
        break;
    default:
        err = kErrParam;  // no colour table for any other choice
        break;
    }

    UInt32 frames = 0;
    SInt64 firstOffset = flc::kFileHeaderSize, secondOffset = flc::kFileHeaderSize;
    if (!err) {
        // Needed even right after the palette pass: its 32-bit pipeline would otherwise be reused,
        // because the description seed has not changed, and the encoder expects 8-bit pixels.
        for (SpitFLCDataSource* r = g->sources; r; r = r->next)
            resetSource(r);
        // Made after the reset, which disposes of the stream buffer.
        s->streamBuffer = NewHandle(0);
        if (!s->streamBuffer) err = MemErrorOr(kErrMemFull);
        SInt64 position = flc::kFileHeaderSize;
        const bool zeroIsBlack = blackIsZero && g->colorTableChoice != kPaletteSystem;
        for (UInt32 n = 0; !err; ++n) {
            // `position` is now the end of the first frame and so the start of the second.
            if (n == 1) secondOffset = position;
            const SInt32 ms = FixDiv(static_cast<Fixed>(n * 1000), rate);
            // Frames 0 to 65534 are written by now. The extra fetch writes nothing: kErrEOF means
            // the movie fits exactly and is cleared below, while a frame means it is too long.
            if (n == kMaxFrames) {
                // One more frame would wrap the 16-bit count: an error unless the source has ended.
                SourceDataRequest request;
                err = FetchFrame(s, MillisecondsToSource(ms, s->timeScale), &request);
                if (!err) err = kErrFLCTooManyFrames;
                break;
            }
            err = outputVideo(s, MillisecondsToSource(ms, s->timeScale), table, dh, &position, zeroIsBlack);
            if (err) break;
            ++frames;
            if (progress.open) {
                const SInt32 next = FixDiv(static_cast<Fixed>((n + 1) * 1000), rate);
                // An error from the progress procedure ends the loop, and the file header is then
                // not written.
                err = progress.Update(FixDiv(reached + next, total));
            }
        }
        if (frames == 1) secondOffset = position;
        // The end of the source is the normal way out of the loop.
        if (err == kErrEOF) err = kErrNone;
    }
    if (!err) {
        wide fileSize{};
        // Asks for a 64-bit size first and falls back on the 32-bit call if that fails. The header
        // field takes the low 32 bits.
        err = rGetFileSize64(dh, &fileSize);
        if (err) {
            SInt32 size32 = 0;
            err = DataHGetFileSize(dh, &size32);
            fileSize = Int64ToWide(size32);
        }
        if (!err) {
            UInt8 header[flc::kFileHeaderSize] = {};
            StoreLE32(header, fileSize.lo);
            StoreLE16(header + 4, flc::kFileMagic);
            // Cannot wrap, because the loop stops at kMaxFrames.
            StoreLE16(header + 6, static_cast<UInt16>(frames));
            StoreLE16(header + 8, static_cast<UInt16>(FixRound(s->width)));
            StoreLE16(header + 10, static_cast<UInt16>(FixRound(s->height)));
            StoreLE16(header + 12, 8);
            StoreLE16(header + 14, 3);
            // The time of one frame in milliseconds: 1000 * 65536 / 655360 = 100 at 10 frames a
            // second, 33 at 29.97.
            StoreLE32(header + 16, static_cast<UInt32>(FixDiv(1000, rate)));
            StoreLE32(header + 80, static_cast<UInt32>(firstOffset));
            StoreLE32(header + 84, static_cast<UInt32>(secondOffset));
            err = WriteAt(dh, header, 0, sizeof header);
        }
    }

    // Reached with or without an error, so it also releases what a failed BuildPipeline left
    // behind. The offscreen image goes here, before the colour table it was made with.
    for (SpitFLCDataSource* r = g->sources; r; r = r->next)
        resetSource(r);
    DisposeCTable(table);
    DataHCloseForWrite(dh);
    CloseComponent(dh);
    // Matches the open call, which was made only when progress.open was set; by now the file is
    // closed.
    if (progress.open) g->progressProc(nullptr, kProgressClose, kProgressOpExportMovie, 0, g->progressRefCon);
    return err;
}

}  // namespace spitflc
