/*
 * Turns a source pixel map into a complete PNG byte stream and reports how large that stream can
 * get. PNG_CBandCompress checks the source, derives the PNG layout, splits one work area into row
 * buffers and hands over to WriteImage. There each row is translated, filtered against the row
 * above and compressed, and the output buffer goes out as IDAT chunks. Large non-interlaced images
 * may be cut into bands compressed on several threads, then joined into one zlib stream. Both
 * paths share PNGCompressorGlobals, whose bytesPending counts compressed bytes not yet in a chunk.
 */
#include "codecs/image/png/png_compress_routines.h"

#include "codecs/image/png/png_compressor.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "codecs/image/common/still_frame.h"
#include "codecs/image/png/png_decompress_routines.h"
#include "codecs/image/png/png_decompressor.h"
#include "codecs/image/png/png_format.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/icm/image_description.h"
#include "host/interfaces/datacodec_glue.h"
#include "host/memory/memory.h"

namespace {

// Member order matters, since LayoutOf fills this by position. The mode becomes translationMode,
// which picks the pixel conversion in TranslateOrvanePixelsToPNGPixels.
struct Layout {
    uint32_t colorType, bitDepth, channels, mode;
};

// The PNG layout of a source format; false for a format the compressor does not take.
bool LayoutOf(OSType format, int16_t depth, Layout* l) {
    switch (format) {
        case 1:
        case 33:
            *l = {0, 1, 1, 1};
            return true;
        case 2:
        case 4:
        // The format number doubles as the bit depth of a palette index, so 4 gives 4-bit indices
        // that are copied unchanged (mode 0).
        case 8:
            *l = {3, format, 1, 0};
            return true;
        case 24:
            *l = {2, 8, 3, 2};
            return true;
        // With a depth of 24 the fourth byte of each pixel is dropped and RGB is written; with
        // other depths it is kept as alpha.
        case 32:
            *l = depth == 24 ? Layout{2, 8, 3, 2} : Layout{6, 8, 4, 3};
            return true;
        case 34:
        case 36:
        // Grayscale formats are 32 plus the bit depth: 36 gives 4-bit samples. Mode 1 complements
        // them on the way out.
        case 40:
            *l = {0, format - 32, 1, 1};
            return true;
        case kPNGFormatB16G:
            *l = {0, 16, 1, 0};
            return true;
        case kPNGFormatB32A:
            *l = {4, 16, 2, 5};
            return true;
        case kPNGFormatB48R:
            *l = {2, 16, 3, 0};
            return true;
        case kPNGFormatB64A:
            *l = {6, 16, 4, 4};
            return true;
        default:
            return false;
    }
}

// The byte offset of `left` pixels of `pixelSize` bits; false for a size the compressor does not read.
bool LeftBytes(int16_t pixelSize, int64_t left, int64_t* bytes) {
    // Pixels below 8 bits are packed, so a left of 16 at 2 bits is 16 >> 2 = 4 bytes. A pixelSize
    // of 24 is refused.
    switch (pixelSize) {
        case 1:
            *bytes = left >> 3;
            return true;
        case 2:
            *bytes = left >> 2;
            return true;
        case 4:
            *bytes = left >> 1;
            return true;
        case 8:
        case 16:
        case 32:
        case 48:
        case 64:
            *bytes = left * (pixelSize / 8);
            return true;
        default:
            return false;
    }
}

// The filtered bytes of every row of the image, interlaced or not.
uint64_t FilteredBytes(uint32_t width, uint32_t height, uint32_t bitsPerPixel, bool interlaced) {
    // The row is rounded up to whole bytes, plus one for its filter type: 10 pixels of 1 bit take
    // 2 + 1 = 3 bytes.
    if (!interlaced) return uint64_t{height} * ((uint64_t{width} * bitsPerPixel + 7) / 8 + 1);
    uint64_t total = 0;
    for (uint32_t pass = 0; pass < 7; ++pass) {
        PNGAdam7Pass p{};
        GetAdam7InfoForPass(pass, &p);
        // A small image has no pixels in some passes. Skipping them also keeps the unsigned
        // subtractions below from wrapping.
        if (width <= p.startColumn || height <= p.startRow) continue;
        // Division rounding up: with a start of 0 and a step of 8, a width of 10 gives (10 + 7) /
        // 8 = 2 pixels.
        const uint64_t pixels = (width - p.startColumn + p.columnStep - 1) / p.columnStep;
        const uint64_t rows = (height - p.startRow + p.rowStep - 1) / p.rowStep;
        total += rows * ((pixels * bitsPerPixel + 7) / 8 + 1);
    }
    return total;
}

// Hands the filtered row to the deflater, writing every full output buffer as an IDAT chunk.
VYStatus Deflate(PNGCompressorGlobals* g, PNGWriteState* w, uint32_t length) {
    // The compressor advances nextIn and lowers availIn itself, so the loop runs until it has
    // taken the whole row. Output that does not fill the buffer stays there for the next row or
    // for Finish.
    g->nextIn = g->filteredRow;
    g->availIn = length;
    while (g->availIn > 0) {
        // Output resumes behind the bytes earlier rows left; starting at the buffer's beginning
        // would overwrite them.
        g->nextOut = g->outputBuffer + g->bytesPending;
        g->availOut = kPNGOutputBufferSize - g->bytesPending;
        Boolean finished = 0;
        if (VYStatus err = DataCodecCompressPartial(g->zlib, &g->nextIn, &g->availIn, &g->totalIn, &g->nextOut,
                                                 &g->availOut, &g->totalOut, 0, &finished))
            return err;
        g->bytesPending = static_cast<uint32_t>(static_cast<uint8_t*>(g->nextOut) - g->outputBuffer);
        if (g->availOut == 0) {
            if (VYStatus err = WriteChunk(w, kPNGChunkIDAT, g->outputBuffer, kPNGOutputBufferSize, nullptr, 0))
                return err;
            g->bytesPending = 0;
        }
    }
    return kErrNone;
}

// Ends the stream once the last row has gone through Deflate. It passes no input and sets the
// finish argument to 1, repeating until the compressor reports the end, because the remaining data
// may exceed one buffer.
VYStatus Finish(PNGCompressorGlobals* g, PNGWriteState* w) {
    Boolean finished = 0;
    while (!finished) {
        g->nextIn = nullptr;
        g->availIn = 0;
        g->nextOut = g->outputBuffer + g->bytesPending;
        g->availOut = kPNGOutputBufferSize - g->bytesPending;
        if (VYStatus err = DataCodecCompressPartial(g->zlib, &g->nextIn, &g->availIn, &g->totalIn, &g->nextOut,
                                                 &g->availOut, &g->totalOut, 1, &finished))
            return err;
        g->bytesPending = static_cast<uint32_t>(static_cast<uint8_t*>(g->nextOut) - g->outputBuffer);
        // The first round also carries bytes left by Deflate. The test avoids an empty IDAT chunk
        // when a round yields nothing.
        if (g->bytesPending > 0) {
            if (VYStatus err = WriteChunk(w, kPNGChunkIDAT, g->outputBuffer, g->bytesPending, nullptr, 0))
                return err;
            g->bytesPending = 0;
        }
    }
    return kErrNone;
}

// The threads the compressor spreads an image over, as set on the calling thread.
thread_local unsigned compressThreads = 1;
// Being thread_local, this and the thread count are read by WriteImage on the calling thread. The
// band threads never consult them; the number of bands is settled before they start.
thread_local uint32_t minBandBytes = kPNGMinBandBytes;

// One band of rows, filtered and deflated as a raw stream of its own, ending at a full-flush point (the
// last band's at the stream's end), with the adler32 of its filtered bytes.
struct Band {
    // Rows run from first up to but not including end. The checksum starts at 1, the adler32 of no
    // bytes, and err is read by the caller after the band's thread has been joined.
    uint32_t first = 0, end = 0;
    std::vector<uint8_t> deflated;
    uLong adler = 1;
    uint64_t length = 0;
    VYStatus err = kErrNone;
};

// Needs rowPixels and rowBytes set in shared beforehand. It does not write to shared, so several
// bands can run from the same record at once.
VYStatus DeflateBand(const PNGCompressorGlobals& shared, Band* band, bool last) {
    PNGCompressorGlobals g = shared;  // the fields the rows read; the row buffers its own
    // Row buffers are rounded up to multiples of 4. The filtered row needs one byte more for the
    // filter type: for 10 bytes, (10 + 4) & ~3 is 12, enough for 11.
    const uint32_t rowBuffer = (g.fullRowBytes + 3) & ~3u;
    std::unique_ptr<uint8_t[]> rows(new (std::nothrow) uint8_t[2 * size_t{rowBuffer} + ((g.fullRowBytes + 4) & ~3u)]);
    if (!rows) return kErrMemFull;
    g.currentRow = rows.get();
    g.previousRow = rows.get() + rowBuffer;
    g.filteredRow = rows.get() + 2 * size_t{rowBuffer};
    // This affects just the order in which filters are tried. Ties go to the lowest type, so a
    // band picks the same filters as a serial walk.
    g.lastAdaptiveFilter = 0;
    const auto source = [&](uint32_t row) {
        return reinterpret_cast<const uint8_t*>(g.sourceStart) + size_t{row} * g.sourceRowBytes;
    };
    // The row above the band is the first row's prior, as it is when one thread walks every row.
    std::memset(g.previousRow, 0, g.fullRowBytes);
    // The filters predict from unfiltered samples, so translating the source row above is enough
    // and the band need not wait for its neighbour's result.
    if (band->first > 0)
        if (VYStatus err = TranslateOrvanePixelsToPNGPixels(&g, source(band->first - 1), 0, 1, g.previousRow))
            return err;
    z_stream z{};
    // Negative window bits ask zlib for raw deflate data without header or checksum. That lets the
    // bands be laid end to end inside a single zlib wrapper.
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return kErrMemFull;
    const uint32_t n = g.rowBytes + 1;
    VYStatus err = kErrNone;
    try {
        // An estimate meant to avoid regrowing; the loop below still enlarges the buffer if it
        // fills up.
        band->deflated.resize(deflateBound(&z, uLong{n} * (band->end - band->first)) + 64);
    } catch (const std::bad_alloc&) {
        err = kErrMemFull;
    }
    size_t used = 0;
    // The range goes one past the last row on purpose: the extra turn brings no input and flushes
    // or finishes the stream.
    for (uint32_t row = band->first; err == kErrNone && row <= band->end; ++row) {
        const bool more = row < band->end;
        if (more) {
            err = TranslateOrvanePixelsToPNGPixels(&g, source(row), 0, 1, g.currentRow);
            if (err == kErrNone) err = ChooseAndApplyFilterToRow(&g, g.currentRow, g.previousRow, g.filteredRow);
            if (err != kErrNone) break;
            band->adler = adler32(band->adler, g.filteredRow, n);
            band->length += n;
            // The current row becomes the prior of the next without copying, and the old prior is
            // reused as the target.
            std::swap(g.currentRow, g.previousRow);
        }
        z.next_in = more ? g.filteredRow : nullptr;
        z.avail_in = more ? n : 0;
        // A full flush ends on a byte boundary without marking the final block and forgets earlier
        // data, so the next band can follow directly. The last band closes the deflate stream with
        // Z_FINISH.
        const int flush = more ? Z_NO_FLUSH : last ? Z_FINISH : Z_FULL_FLUSH;
        for (;;) {
            // Growth is by half plus 4096 bytes, so there is room to continue even when used is
            // small.
            if (used == band->deflated.size()) {
                try {
                    band->deflated.resize(used + used / 2 + 4096);
                } catch (const std::bad_alloc&) {
                    err = kErrMemFull;
                    break;
                }
            }
            z.next_out = band->deflated.data() + used;
            // avail_out is a uInt while the vector's size is a size_t, so the space offered per
            // call is capped at 1 GB.
            z.avail_out = static_cast<uInt>(std::min<size_t>(band->deflated.size() - used, 1u << 30));
            const int result = deflate(&z, flush);
            used = static_cast<size_t>(z.next_out - band->deflated.data());
            // Z_BUF_ERROR is not treated as a failure: it means that no progress was possible, and
            // the test below decides whether to go on. This break leaves the inner loop; the outer
            // one stops on err.
            if (result == Z_STREAM_ERROR) {
                err = kErrParam;
                break;
            }
            // Done with this row when its bytes are in and zlib has room left over (it holds nothing back).
            if (flush == Z_FINISH ? result == Z_STREAM_END : z.avail_in == 0 && z.avail_out > 0) break;
        }
    }
    // Reached after row and allocation errors too, so zlib's state is released on each path that
    // got past deflateInit2.
    deflateEnd(&z);
    band->deflated.resize(used);
    return err;
}

// The image's rows in bands over threads, the bands' streams joined into one zlib stream in IDAT chunks.
VYStatus WriteBands(PNGCompressorGlobals* g, PNGWriteState* w, uint32_t bandCount) {
    // Set before any thread starts, since each DeflateBand copies the record as it finds it.
    g->rowPixels = g->width;
    g->rowBytes = g->fullRowBytes;
    std::vector<Band> bands(bandCount);
    for (uint32_t b = 0; b < bandCount; ++b) {
        // Neighbouring bands meet exactly and differ by at most one row: 10 rows in 3 bands give
        // 0-3, 3-6 and 6-10. The 64-bit product cannot overflow.
        bands[b].first = static_cast<uint32_t>(uint64_t{g->height} * b / bandCount);
        bands[b].end = static_cast<uint32_t>(uint64_t{g->height} * (b + 1) / bandCount);
    }
    std::vector<std::thread> threads;
    for (uint32_t b = 1; b < bandCount; ++b) {
        try {
            // The vector keeps its size while threads run, so the reference stays valid, and each
            // thread writes to its own element. The final band is the one that ends the stream.
            threads.emplace_back([g, &bands, b, bandCount] { bands[b].err = DeflateBand(*g, &bands[b], b + 1 == bandCount); });
        } catch (const std::system_error&) {  // no thread: the band is done here
            bands[b].err = DeflateBand(*g, &bands[b], b + 1 == bandCount);
        }
    }
    // The calling thread does band 0 itself, so one thread fewer than the number of bands is
    // started.
    bands[0].err = DeflateBand(*g, &bands[0], bandCount == 1);
    // Joining comes before any error return, because the threads still use the local vector and g.
    for (std::thread& t : threads)
        t.join();
    uLong adler = 1;
    for (const Band& band : bands) {
        if (band.err != kErrNone) return band.err;
        // Derives the checksum of the whole from the parts, which works only in row order and with
        // each band's uncompressed length.
        adler = adler32_combine(adler, band.adler, static_cast<z_off_t>(band.length));
    }
    // The stream: zlib's header (deflate, a 32 KB window, the default level), the bands, the adler32.
    const auto emit = [&](const uint8_t* bytes, size_t count) -> VYStatus {
        // Splits the joined stream into chunks regardless of band borders. A piece larger than the
        // free space fills the buffer, is written out, and continues at its start.
        while (count > 0) {
            const size_t take = std::min<size_t>(count, kPNGOutputBufferSize - g->bytesPending);
            std::memcpy(g->outputBuffer + g->bytesPending, bytes, take);
            g->bytesPending += static_cast<uint32_t>(take);
            bytes += take;
            count -= take;
            if (g->bytesPending == kPNGOutputBufferSize) {
                if (VYStatus err = WriteChunk(w, kPNGChunkIDAT, g->outputBuffer, kPNGOutputBufferSize, nullptr, 0))
                    return err;
                g->bytesPending = 0;
            }
        }
        return kErrNone;
    };
    const uint8_t header[2] = {0x78, 0x9C};
    if (VYStatus err = emit(header, 2)) return err;
    for (const Band& band : bands)
        if (VYStatus err = emit(band.deflated.data(), band.deflated.size())) return err;
    uint8_t tail[4];
    // zlib stores its checksum most significant byte first, after the last deflate block.
    StoreBE32(tail, static_cast<uint32_t>(adler));
    if (VYStatus err = emit(tail, 4)) return err;
    if (g->bytesPending > 0) {
        if (VYStatus err = WriteChunk(w, kPNGChunkIDAT, g->outputBuffer, g->bytesPending, nullptr, 0)) return err;
        g->bytesPending = 0;
    }
    return kErrNone;
}

// The order is fixed by the PNG format: signature, the chunks before the image, the IDAT chunks,
// then IEND. Errors return at once, leaving what was already written.
VYStatus WriteImage(PNGCompressorGlobals* g, PNGWriteState* w, OSType sourceFormat,
                 ImageDescriptionHandle desc) {
    if (VYStatus err = WriteBytes(w, kPNGSignature, 8)) return err;
    if (VYStatus err = WritePreImageChunks(g, sourceFormat, w, nullptr, desc)) return err;
    if (g->interlace > 1) return kErrParam;
    if (g->interlace == 0 && compressThreads > 1) {
        // Bands are limited by the thread count, by the data and by the rows. With 4 threads,
        // 3,001,000 filtered bytes and a minimum of 1,000,000 per band, three are used; one band
        // or none falls through to the serial path.
        const uint64_t filtered = uint64_t{g->height} * g->fullRowBytesPlus1;
        const auto bands = static_cast<uint32_t>(
            std::min<uint64_t>({compressThreads, filtered / minBandBytes, g->height}));
        if (bands > 1) {
            if (VYStatus err = WriteBands(g, w, bands)) return err;
            return WriteChunk(w, kPNGChunkIEND, nullptr, 0, nullptr, 0);
        }
    }
    // A plain image is treated as a single pass that starts at 0 and steps by 1, so both kinds
    // share the loop.
    const uint32_t passes = g->interlace ? 7 : 1;
    for (uint32_t pass = 0; pass < passes; ++pass) {
        PNGAdam7Pass p{0, 0, 1, 1};
        if (g->interlace) GetAdam7InfoForPass(pass, &p);
        // A pass without pixels adds no bytes to the stream, not even filter types.
        if (g->height <= p.startRow || g->width <= p.startColumn) continue;
        // B becomes the previous row, cleared; A the current one.
        std::memset(g->previousRow, 0, g->fullRowBytes);
        // Translation and filtering take their row size from these two fields, so they must be
        // updated for each pass. A width of 10 with start 4 and step 8 gives (6 + 7) / 8 = 1
        // pixel.
        g->rowPixels = (g->width - p.startColumn + p.columnStep - 1) / p.columnStep;
        g->rowBytes = static_cast<uint32_t>((uint64_t{g->rowPixels} * g->bitsPerPixel + 7) / 8);
        for (uint32_t row = p.startRow; row < g->height; row += p.rowStep) {
            const auto* source =
                reinterpret_cast<const uint8_t*>(g->sourceStart) + size_t{row} * g->sourceRowBytes;
            if (VYStatus err =
                    TranslateOrvanePixelsToPNGPixels(g, source, p.startColumn, p.columnStep, g->currentRow))
                return err;
            if (VYStatus err = ChooseAndApplyFilterToRow(g, g->currentRow, g->previousRow, g->filteredRow))
                return err;
            if (VYStatus err = Deflate(g, w, g->rowBytes + 1)) return err;
            std::swap(g->currentRow, g->previousRow);
        }
    }
    if (VYStatus err = Finish(g, w)) return err;
    return WriteChunk(w, kPNGChunkIEND, nullptr, 0, nullptr, 0);
}

}  // namespace

// Applies to later compressions on the calling thread. A count of 0 becomes 1, which means the
// serial path, and a bandBytes of 0 becomes 1 because WriteImage divides by it. Only the former
// thread count is returned, not the band size.
unsigned PNGSetCompressThreads(unsigned threads, uint32_t bandBytes) {
    const unsigned before = compressThreads;
    compressThreads = std::clamp(threads, 1u, 64u);
    minBandBytes = std::max(bandBytes, 1u);
    return before;
}

VYStatus PNG_COpen(PNGCompressorGlobals*, ComponentInstance self) {
    PNGCompressorGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    g->filterSetting = kPNGFilterBest;
    return kErrNone;
}

// Accepts a null record. What the record owns is released before the record itself.
VYStatus PNG_CClose(PNGCompressorGlobals* g, ComponentInstance self) {
    if (!g) return kErrNone;
    if (g->zlib) CloseComponent(g->zlib);
    std::free(g->workArea);
    if (g->colorProfile) DisposeHandle(g->colorProfile);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

// The version travels in the result value, so a nonzero return here is not an error.
VYStatus PNG_CVersion(PNGCompressorGlobals*) {
    return static_cast<VYStatus>(kPNGCodecVersion);
}

VYStatus PNG_CGetCodecInfo(PNGCompressorGlobals* g, CodecInfo* info) {
    return StillGetCodecInfo(g->self, kPNGCodecInfoID, info);
}

VYStatus PNG_CGetCompressionTime(PNGCompressorGlobals*, PixMapHandle, const Rect*, int16_t,
                                        CodecQ* spatial, CodecQ* temporal, uint32_t* time) {
    return StillCompressionTime(0, spatial, temporal, time);
}

VYStatus PNG_CBusy(PNGCompressorGlobals*, ImageSequence) {
    return 0;
}

VYStatus PNG_CPreCompress(PNGCompressorGlobals* g, CodecCompressParams* p) {
    if (!p || !p->capabilities) return kErrParam;
    ImageDescriptionFields f{};
    if (VYStatus err = GetImageDescriptionFields(p->imageDescription, &f)) return err;
    const OSType source = StillSourceFormat(p->srcPixMap);
    if (VYStatus err = StillWantedSource(f.depth, source, p)) return err;
    CodecCapabilities* caps = p->capabilities;
    caps->extendWidth = caps->extendHeight = 0;
    // Asking for a band as high as the image makes the compressor receive it whole, which
    // interlacing and the banding over threads rely on.
    caps->bandMin = f.height;
    caps->bandInc = 0;
    // Set once: later frames with another source format leave it alone.
    if (g->firstSourceFormat == 0) g->firstSourceFormat = source;
    return kErrNone;
}

VYStatus PNG_CGetMaxCompressionSize(PNGCompressorGlobals* g, PixMapHandle src, const Rect* srcRect,
                                           int16_t depth, CodecQ, int32_t* size) {
    if (!size || !srcRect) return kErrParam;
    const OSType source = src && *src ? StillSourceFormat(**src) : 0;
    const uint32_t bits = StillCompressedBitsPerPixel(depth, source);
    if (bits == 0) return kErrCodecNothingToBlit;
    int32_t measure = 0;
    // Without a writer this adds up the chunk sizes in measure instead of writing them.
    if (VYStatus err = WritePreImageChunks(g, source, nullptr, &measure, nullptr)) return err;
    const int64_t width = int64_t{srcRect->right} - srcRect->left;
    const int64_t height = int64_t{srcRect->bottom} - srcRect->top;
    if (width <= 0 || height <= 0) return kErrParam;
    const int64_t b = height * ((width * bits + 3) / 8);
    const int64_t estimate = measure + b + b / 100 + 12 + 2068;
    // Never less than the worst case: every filtered row (of the passes when interlaced) in stored deflate
    // blocks, one IDAT chunk per 8192 bytes of them, the chunks around the image data and IEND.
    const uint64_t rows =
        FilteredBytes(static_cast<uint32_t>(width), static_cast<uint32_t>(height), bits, g->interlace == 1);
    // Allows for data that does not compress: 10,000 filtered bytes give 10,000 + 1,250 + 157 + 11
    // = 11,418. That needs two chunks, each with 12 bytes of length, type and CRC.
    const uint64_t deflated = rows + ((rows + 7) >> 3) + ((rows + 63) >> 6) + 5 + 6;
    const uint64_t worst = 8 + static_cast<uint64_t>(measure) + deflated +
                           (deflated + kPNGOutputBufferSize - 1) / kPNGOutputBufferSize * 12 + 12;
    const uint64_t answer = std::max<uint64_t>(static_cast<uint64_t>(estimate), worst);
    if (answer > 0x7FFFFFFF) return kErrParam;
    *size = static_cast<int32_t>(answer);
    return kErrNone;
}

// Errors are carried in err rather than returned, so that the component is closed and the closing
// progress call is made however far the work got.
VYStatus PNG_CBandCompress(PNGCompressorGlobals* g, CodecCompressParams* p) {
    if (!p) return kErrParam;
    const ICMProgressProcRecord progress = p->progressProcRecord;
    if (progress.progressProc) progress.progressProc(0, 0, progress.progressRefCon);
    ImageDescriptionFields f{};
    VYStatus err = GetImageDescriptionFields(p->imageDescription, &f);
    const PixMap& pm = p->srcPixMap;
    OSType source = StillSourceFormat(pm);
    // From here on 24 stands for RGB without alpha, though each source pixel still occupies four
    // bytes.
    if (source == 32 && f.depth == 24) source = 24;
    // The first source pixel, and a source that holds every row and pixel the image reads.
    int64_t leftBytes = 0;
    if (err == kErrNone && !LeftBytes(pm.pixelSize, pm.bounds.left, &leftBytes)) err = kErrParam;
    const int32_t srcRowBytes = VYGetPixMapPtrRowBytes(&pm);
    if (err == kErrNone) {
        // Rounded up to whole bytes: 10 pixels of 1 bit read 2. The check adds the left offset, so
        // no row read passes the end of its source row.
        const int64_t rowRead = (int64_t{f.width} * pm.pixelSize + 7) / 8;
        if (!pm.baseAddr || srcRowBytes <= 0 || f.height > int64_t{pm.bounds.bottom} - pm.bounds.top ||
            f.width > int64_t{pm.bounds.right} - pm.bounds.left || rowRead + leftBytes > srcRowBytes)
            err = kErrParam;
    }
    if (err == kErrNone) {
        g->sourceStart = pm.baseAddr + leftBytes;
        g->sourceRowBytes = static_cast<uint32_t>(srcRowBytes);
    }
    // The data size is zeroed at the first band and filled in at the last, so after a failure it
    // does not show an older frame's size.
    if (err == kErrNone && (p->conditionFlags & kCodecConditionFirstBand))
        StoreBE32(reinterpret_cast<uint8_t*>(*p->imageDescription) + kIDDataSize, 0);
    if (err == kErrNone) {
        g->nextIn = g->nextOut = nullptr;
        g->availIn = g->totalIn = g->availOut = g->totalOut = 0;
        err = OpenADefaultComponent(FourCC("dcom"), FourCC("zlib"), &g->zlib);
    }
    if (err == kErrNone) {
        g->width = static_cast<uint32_t>(f.width);
        g->height = static_cast<uint32_t>(f.height);
        g->translationMode = 0;
        Layout l{};
        if (f.width <= 0 || f.height <= 0) {
            err = kErrParam;
        } else if (!LayoutOf(source, f.depth, &l)) {
            err = kErrCodecNothingToBlit;
        } else {
            g->colorType = l.colorType;
            g->bitDepth = l.bitDepth;
            g->channels = l.channels;
            g->translationMode = l.mode;
            g->compressionMethod = g->filterMethod = 0;
            g->bitsPerPixel = l.bitDepth * l.channels;
            // The distance to the same byte of the pixel on the left: 6 for 48 bits, and 1 when a
            // pixel is smaller than a byte.
            g->filterOffset = g->bitsPerPixel / 8 ? g->bitsPerPixel / 8 : 1;
            g->fullRowBytes = static_cast<uint32_t>((uint64_t{g->width} * g->bitsPerPixel + 7) / 8);
            g->fullRowBytesPlus1 = g->fullRowBytes + 1;
            const uint32_t rowBuffer = (g->fullRowBytes + 3) & ~3u;
            // One block holds two row buffers, the filtered row and the output buffer. For 10-byte
            // rows that is 24 + 12 + 8192 = 8228 bytes.
            const uint32_t size = 2 * rowBuffer + ((g->fullRowBytes + 4) & ~3u) + kPNGOutputBufferSize;
            // Frames of equal size reuse the block. If malloc fails the size is set to 0, so the
            // next call tries again.
            if (size != g->workAreaSize) {
                std::free(g->workArea);
                g->workArea = static_cast<uint8_t*>(std::malloc(size));
                g->workAreaSize = g->workArea ? size : 0;
            }
            if (!g->workArea) {
                err = kErrMemFull;
            } else {
                g->currentRow = g->workArea;
                g->previousRow = g->workArea + rowBuffer;
                g->filteredRow = g->workArea + 2 * rowBuffer;
                g->outputBuffer = g->filteredRow + ((g->fullRowBytes + 4) & ~3u);
                // Clears what a call that failed midway may have left, which would otherwise end
                // up in this image's first chunk.
                g->bytesPending = 0;
                g->lastAdaptiveFilter = 0;
            }
        }
    }
    PNGWriteState w;
    w.start = w.cursor = p->data;
    w.size = p->bufferSize;
    w.flush = p->flushProcRecord.flushProc;
    w.flushRefCon = p->flushProcRecord.flushRefCon;
    w.g = g;
    if (err == kErrNone) err = WriteImage(g, &w, source, p->imageDescription);
    if (g->zlib) {
        CloseComponent(g->zlib);
        g->zlib = nullptr;
    }
    // Hands over what is still in the caller's buffer. The cursor then returns to the start, so
    // the data size below comes from w.total and not from the cursor.
    if (err == kErrNone && w.flush) {
        if (w.flush(w.start, static_cast<int32_t>(w.cursor - w.start), w.flushRefCon) != kErrNone)
            err = kErrCodecAborted;
        w.cursor = w.start;
    }
    if (err == kErrNone && (p->conditionFlags & kCodecConditionLastBand)) {
        StoreBE32(reinterpret_cast<uint8_t*>(*p->imageDescription) + kIDDataSize,
                  static_cast<uint32_t>(w.total));
        p->similarity = 0;
    }
    if (progress.progressProc) progress.progressProc(2, 0, progress.progressRefCon);
    return err;
}
