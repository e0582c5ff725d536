// The SGI decompressor's routines: PreDecompress, and BandDecompress with the row tables of run-length
// data, one channel's rows at a time (bottom-up in the file) and the pixels of each depth.
#include "codecs/image/sgi/sgi_decompress_routines.h"

#include <algorithm>
#include <cstring>

#include "codecs/image/common/pixel_words.h"
#include "codecs/image/common/still_frame.h"
#include "codecs/image/sgi/sgi_decompressor.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"

namespace {

// Row starts in the offset table count from the start of the file, while the reader counts from
// the end of the header. With 100 rows and 3 channels the two tables take 2400 bytes, so a first
// row stored right after them has start 2912 and is sought at 2400.
constexpr int64_t kHeaderSize = 512;  // the file's header, which the data leaves out

// A result of 0 marks a depth that is not supported; SGI_CDBandDecompress turns it into kErrParam
// before any row is read.
int32_t ChannelsOf(int16_t depth) {
    switch (depth) {
        case 8:
        case 40:
            return 1;
        case 24:
            return 3;
        case 32:
            return 4;
        default:
            return 0;
    }
}

// Clearing both handles makes repeated calls harmless, and SGI_CDBandDecompress relies on null to
// tell that no tables are loaded.
void FreeTables(SGIDecompressorGlobals* g) {
    if (g->startTable) DisposeHandle(g->startTable);
    if (g->lengthTable) DisposeHandle(g->lengthTable);
    g->startTable = g->lengthTable = nullptr;
}

// Reads height x channels big-endian 32-bit entries into a new handle of native words.
VYStatus ReadTable(SGIDecompressorGlobals* g, Handle* table) {
    // An empty image still asks for one byte, so a null handle always means that the allocation
    // failed.
    const int64_t count = int64_t{g->height} * g->channels;
    *table = NewHandle(static_cast<Size>(std::max<int64_t>(count * 4, 1)));
    if (!*table) return MemErrorOr(kErrMemFull);
    const uint8_t* at = nullptr;
    // On a failed read the handle stays in *table, and the caller releases it with FreeTables.
    if (VYStatus err = StillReaderTake(&g->reader, count * 4, &at)) return err;
    auto* words = reinterpret_cast<uint32_t*>(**table);
    for (int64_t i = 0; i < count; ++i)
        words[i] = LoadBE32(at + 4 * i);
    return kErrNone;
}

// One packed row of n bytes into `out`, rowLength bytes at most; a count of 0 ends it early.
VYStatus UnpackRow(const uint8_t* in, int64_t n, uint8_t* out, int64_t rowLength) {
    // i counts packed bytes used and o counts bytes written. The low seven bits of a control byte
    // are a count; the top bit selects literal bytes over a repeated one. For example 83 10 20 30
    // 05 FF 00 gives 10 20 30, then FF five times, then ends: 8 bytes.
    int64_t i = 0, o = 0;
    while (i < n) {
        const uint8_t control = in[i++];
        const int64_t count = control & 0x7F;
        // Both 0x00 and 0x80 have a count of 0. Ending early is a success, and the bytes of the
        // row from o onwards are not written.
        if (count == 0) return kErrNone;
        // Tested before either kind of copy, so no write passes rowLength: with 100 bytes to a row
        // and 90 written, a count of 20 is refused whole.
        if (count > rowLength - o) return kErrCodecBadData;
        if (control & 0x80) {
            if (count > n - i) return kErrCodecBadData;
            std::memcpy(out + o, in + i, static_cast<size_t>(count));
            i += count;
        } else {
            // A run needs one more input byte whatever its count, where a literal needs count
            // bytes.
            if (i >= n) return kErrCodecBadData;
            std::memset(out + o, in[i++], static_cast<size_t>(count));
        }
        o += count;
    }
    return kErrNone;
}

// Image rows firstRow .. firstRow + rowCount - 1 of one channel: image row firstRow + k goes to
// out + k x step. The file stores rows bottom to top, so the lowest image row of the band (the smallest
// file row) is read first, into the last output row.
VYStatus ReadSGIOneChannel(SGIDecompressorGlobals* g, int32_t channel, int32_t rowLength, uint8_t* out,
                        int32_t step, int32_t firstRow, int32_t rowCount) {
    const auto* starts = g->runLength ? reinterpret_cast<const uint32_t*>(*g->startTable) : nullptr;
    const auto* lengths = g->runLength ? reinterpret_cast<const uint32_t*>(*g->lengthTable) : nullptr;
    for (int32_t k = rowCount - 1; k >= 0; --k) {
        // With height 100 and image rows 10 to 19, k runs from 9 to 0 and fileRow from 80 up to
        // 89, so uncompressed rows are read in rising file order.
        const int32_t fileRow = g->height - 1 - (firstRow + k);
        uint8_t* row = out + static_cast<ptrdiff_t>(k) * step;
        const uint8_t* at = nullptr;
        if (!g->runLength) {
            // Uncompressed channels are whole planes, one after another. At width 100 and height
            // 50, file row 3 of channel 2 starts at 2 x 5000 + 300 = 10300.
            const int64_t offset = channel * g->planeSize + int64_t{fileRow} * g->width;
            if (VYStatus err = StillReaderSeek(&g->reader, offset)) return err;
            if (VYStatus err = StillReaderTake(&g->reader, rowLength, &at)) return err;
            std::memcpy(row, at, static_cast<size_t>(rowLength));
        } else {
            // Both tables hold height entries for channel 0, then height for channel 1, and so on:
            // with height 50, file row 3 of channel 2 is entry 103.
            const int64_t index = int64_t{channel} * g->height + fileRow;
            const int64_t start = int64_t{starts[index]} - kHeaderSize;
            const int64_t n = lengths[index];
            if (VYStatus err = StillReaderSeek(&g->reader, start)) return err;
            if (VYStatus err = StillReaderTake(&g->reader, n, &at)) return err;
            if (VYStatus err = UnpackRow(at, n, row, rowLength)) return err;
        }
    }
    return kErrNone;
}

// The middle argument is always 0, so the callback learns only of the start (message 0) and the
// end (message 2).
void Progress(const ICMProgressProcRecord& progress, int16_t message) {
    if (progress.progressProc) progress.progressProc(message, 0, progress.progressRefCon);
}

// A single channel is unpacked straight into the destination. Several channels lie apart in the
// file, so their rows are first gathered as planes in the band buffer and then merged into 32-bit
// pixels.
VYStatus DecodeRows(SGIDecompressorGlobals* g, const StillDestination& dst, int32_t first, int32_t last) {
    const int32_t width = g->width;
    if (g->channels == 1)
        return ReadSGIOneChannel(g, 0, width, dst.Row(first), dst.rowBytes, first, last - first);
    const int64_t plane = int64_t{g->band.rows} * width;
    // The buffer may hold fewer rows than are wanted: 100 rows through a 40-row buffer go as 40,
    // 40 and 20. The plane spacing stays at the full 40 rows even for the last group.
    for (int32_t top = first; top < last; top += g->band.rows) {
        const int32_t rows = std::min(g->band.rows, last - top);
        for (int32_t c = 0; c < g->channels; ++c)
            if (VYStatus err = ReadSGIOneChannel(g, c, width, g->band.bytes + c * plane, width, top, rows))
                return err;
        const uint8_t* c0 = g->band.bytes;
        const uint8_t* c1 = c0 + plane;
        const uint8_t* c2 = c1 + plane;
        const uint8_t* c3 = g->channels == 4 ? c2 + plane : nullptr;
        for (int32_t r = 0; r < rows; ++r) {
            uint8_t* d = dst.Row(top + r);
            const ptrdiff_t o = static_cast<ptrdiff_t>(r) * width;
            // The fourth channel goes into the top byte: c0 = 11, c1 = 22, c2 = 33, c3 = 44 (hex)
            // store as 44 11 22 33. With three channels that byte is set to FF.
            if (c3) {
                for (int32_t x = 0; x < width; ++x)
                    StorePixelBE32(d + 4 * x, uint32_t{c3[o + x]} << 24 | uint32_t{c0[o + x]} << 16 |
                                                  uint32_t{c1[o + x]} << 8 | c2[o + x]);
            } else {
                for (int32_t x = 0; x < width; ++x)
                    StorePixelBE32(d + 4 * x, 0xFF000000u | uint32_t{c0[o + x]} << 16 |
                                                  uint32_t{c1[o + x]} << 8 | c2[o + x]);
            }
        }
    }
    return kErrNone;
}

}  // namespace

// The globals argument is unused because this call creates them.
VYStatus SGI_CDOpen(SGIDecompressorGlobals*, ComponentInstance self) {
    SGIDecompressorGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    return kErrNone;
}

// The tables and the band buffer are reachable only through g, so they go before the globals do.
VYStatus SGI_CDClose(SGIDecompressorGlobals* g, ComponentInstance self) {
    if (!g) return kErrNone;
    FreeTables(g);
    StillBandBufferDispose(&g->band);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus SGI_CDVersion(SGIDecompressorGlobals*) {
    return static_cast<VYStatus>(kSGICodecVersion);
}

VYStatus SGI_CDGetCodecInfo(SGIDecompressorGlobals* g, CodecInfo* info) {
    return StillGetCodecInfo(g->self, kSGIDecompressorInfoID, info);
}

// Decoding finishes inside SGI_CDBandDecompress, so no work is ever pending between calls.
VYStatus SGI_CDBusy(SGIDecompressorGlobals*, ImageSequence) {
    return 0;
}

VYStatus SGI_CDGetCompressedImageSize(SGIDecompressorGlobals*, ImageDescriptionHandle, Ptr, int32_t,
                                             ICMDataProcRecord*, int32_t*) {
    return kErrCodecUnimplemented;
}

// Stores the geometry and data format that SGI_CDBandDecompress works from, so it must run first.
// With null parameters or an unreadable description it reports success and leaves the globals as
// they were.
VYStatus SGI_CDPreDecompress(SGIDecompressorGlobals* g, CodecDecompressParams* p) {
    if (!p) return kErrNone;
    ImageDescriptionFields fields{};
    if (GetImageDescriptionFields(p->imageDescription, &fields) != kErrNone) return kErrNone;
    if (CodecCapabilities* caps = p->capabilities) {
        // Three and four channels both become 32-bit pixels, one channel 8-bit; for other depths
        // the wanted size is left alone.
        if (ChannelsOf(fields.depth))
            caps->wantedPixelSize = fields.depth == 24 || fields.depth == 32 ? 32 : 8;
        // Bands may have any height, since each row is located on its own.
        caps->bandMin = caps->bandInc = 1;
        caps->extendHeight = 0;
        caps->flags = 0;
    }
    g->width = std::max<int32_t>(fields.width, 0);
    g->height = std::max<int32_t>(fields.height, 0);
    g->depth = fields.depth;
    g->channels = ChannelsOf(fields.depth);
    // The lowest bit of the description's version selects run-length data.
    g->runLength = (fields.version & 1) != 0;
    g->planeSize = g->runLength ? 0 : int64_t{g->width} * g->height;
    g->maskRows = StillMaskRowRange(p, g->height);
    return kErrNone;
}

// The first band starts the reader and loads the row tables, later bands reuse them, and the last
// band frees them and reports completion. The state between calls lives in the globals.
VYStatus SGI_CDBandDecompress(SGIDecompressorGlobals* g, CodecDecompressParams* p) {
    if (!p) return kErrParam;
    const ICMProgressProcRecord progress = p->progressProcRecord;
    Progress(progress, 0);
    VYStatus err = kErrNone;
    StillDestination dst;
    if (!g->channels) {
        err = kErrParam;
    } else {
        err = StillDestinationOf(p, g->width, g->height, g->channels == 1 ? 8 : 32, &dst);
        if (err == kErrNone && p->dstPixMap.pixelSize != (g->channels == 1 ? 8 : 32)) err = kErrParam;
    }
    const int32_t start = std::clamp(p->startLine, 0, g->height);
    const int32_t stop = std::clamp(p->stopLine, start, g->height);
    // Steps that end the call before the last-band clean-up: the band buffer and the row tables.
    if (err == kErrNone && g->channels > 1) {
        if (VYStatus e = StillBandBufferMake(&g->band, stop - start, int64_t{g->width} * g->channels)) {
            Progress(progress, 2);
            return e;
        }
    }
    if (err == kErrNone && (p->conditionFlags & kCodecConditionFirstBand)) {
        // In-memory data of buffer size 0 ends where the description's data size says.
        ImageDescriptionFields fields{};
        int64_t size = p->bufferSize;
        if (size <= 0 && GetImageDescriptionFields(p->imageDescription, &fields) == kErrNone)
            size = fields.dataSize;
        StillReaderBegin(&g->reader, p->data, size, p->dataProcRecord);
        if (g->runLength) {
            // Drops tables still held from an earlier frame before their handles are overwritten.
            FreeTables(g);
            // The tables lie back to back at the front of the data, starts before lengths, so the
            // order of these two reads matters.
            VYStatus e = ReadTable(g, &g->startTable);
            if (e == kErrNone) e = ReadTable(g, &g->lengthTable);
            if (e != kErrNone) {
                FreeTables(g);
                Progress(progress, 2);
                return e;
            }
        }
    }
    // Catches a run-length band that arrives with no tables loaded by a first band.
    if (err == kErrNone && g->runLength && (!g->startTable || !g->lengthTable)) err = kErrCodecBadData;
    int32_t first = 0, last = 0;
    // When no row of the band needs drawing, decoding is skipped and the call still succeeds.
    if (err == kErrNone && StillBandRows(g->maskRows, start, stop, g->width, &first, &last))
        err = DecodeRows(g, dst, first, last);
    // This also runs when err is set, so a failed last band still frees its memory and passes its
    // error to the completion call.
    if (p->conditionFlags & kCodecConditionLastBand) {
        FreeTables(g);
        StillBandBufferDispose(&g->band);
        ICMDecompressComplete(p->sequenceID, err, 3, &p->completionProcRecord);
    }
    Progress(progress, 2);
    return err;
}
