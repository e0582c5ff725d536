// The Photoshop decompressor's routines: PreDecompress (geometry, extensions, capabilities and the wanted
// destination formats), the row table of compressed data, one channel's rows, and BandDecompress with the
// reads of one, three and four channels that feed the output routines.
#include "codecs/image/photoshop/photoshop_decompress_routines.h"

#include <algorithm>
#include <cstring>

#include "codecs/image/common/still_frame.h"
#include "codecs/image/photoshop/photoshop_decompressor.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"

namespace {

// Decodes run-length or raw planar channel data into destination pixels, band by band.
// PhotoShop_DPreDecompress must run first: it fills the instance record with geometry, sample size
// and channel count, and tells the host which formats suit. PhotoShop_DBandDecompress then starts
// the reader and builds the row table on the first band, picks a layout from the destination
// format and depth, and frees the table on the last band. Between those, DecodeRows pulls rows
// through ReadPhotoShopOneChannel, either straight into the destination or by way of the band
// buffer and an output routine that interleaves the planes.
constexpr OSType kRGBSpace = FourCC("rgb ");
constexpr OSType kCMYK = FourCC("cmyk");
constexpr OSType kB64A = FourCC("b64a");
constexpr OSType kB48R = FourCC("b48r");
constexpr OSType kB32A = FourCC("b32a");
constexpr OSType kB16G = FourCC("b16g");
// Upper limit for the 'chct' channel count, which also bounds the size of the row table.
constexpr int32_t kMostChannels = 24;
constexpr int32_t kCompositeFlags = 0x00400010;  // the codec applies the transfer mode, over the pixels there
constexpr int16_t kDitherBit = 0x40;

// The first extension of its type as a big-endian value of `bytes` bytes; false when there is none (or it
// is shorter).
bool ReadExtension(ImageDescriptionHandle desc, OSType type, int bytes, int64_t* value) {
    // The handle received here belongs to this function, so it is disposed on the short-extension
    // path as well as on success.
    Handle h = nullptr;
    if (GetImageDescriptionExtension(desc, &h, type, 1) != kErrNone || !h) return false;
    const bool ok = GetHandleSize(h) >= bytes;
    if (ok) {
        const auto* b = reinterpret_cast<const uint8_t*>(*h);
        *value = bytes == 2 ? int64_t{LoadBES16(b)} : int64_t{LoadBE32(b)};
    }
    DisposeHandle(h);
    return ok;
}

// Used when the description has no 'chct' extension: 24 gives three channels, 32 gives four, and
// other depths give one.
int32_t DefaultChannels(int16_t depth) {
    return depth == 24 ? 3 : depth == 32 ? 4 : 1;
}

// Bytes of one unpacked row of one channel. At depth 1 the samples are bits, so the rounded-up
// packed size applies; otherwise 100 pixels of 2-byte samples make 200.
int32_t RowSize(const PhotoshopDecompressorGlobals* g) {
    return g->depth == 1 ? g->packedRowSize : g->width * g->bytesPerSample;
}

// Dereferences the handle, so rowTable must not be null; the pointer is of no use once
// FreeRowTable has run.
int32_t* Entries(PhotoshopDecompressorGlobals* g) {
    return reinterpret_cast<int32_t*>(*g->rowTable);
}

// Can be called at any time, since it clears the field after disposal; a null rowTable also tells
// the reading code that the data is raw.
void FreeRowTable(PhotoshopDecompressorGlobals* g) {
    if (g->rowTable) DisposeHandle(g->rowTable);
    g->rowTable = nullptr;
}

// Reads `height` big-endian row counts at the reader's position into entries 1..height after `first`.
VYStatus ReadCounts(PhotoshopDecompressorGlobals* g, int32_t* entries, int64_t first) {
    // All the counts are taken in one piece, so a truncated count table fails here before any
    // entry is written.
    const uint8_t* at = nullptr;
    if (VYStatus err = StillReaderTake(&g->reader, int64_t{g->height} * 2, &at)) return err;
    int64_t offset = first;
    entries[0] = static_cast<int32_t>(first);
    for (int32_t r = 0; r < g->height; ++r) {
        offset += LoadBE16(at + 2 * r);
        // The sum is kept in 64 bits and checked at each row, because the entries are 32-bit and a
        // negative one would be read as a raw row.
        if (offset > INT32_MAX) return kErrCodecBadData;
        entries[r + 1] = static_cast<int32_t>(offset);
    }
    return kErrNone;
}

// Fills height + 1 entries per channel, so that a row's packed size is the difference of two
// neighbouring entries. On failure the partly filled table stays in place, and the caller has to
// free it.
VYStatus BuildRowTable(PhotoshopDecompressorGlobals* g) {
    FreeRowTable(g);
    const int64_t perChannel = int64_t{g->height} + 1;
    g->rowTable = NewHandle(static_cast<Size>(std::max<int64_t>(1, perChannel * g->channels * 4)));
    if (!g->rowTable) return MemErrorOr(kErrMemFull);
    int32_t* e = Entries(g);
    const int64_t rowSize = RowSize(g);
    // Without the blocks bit, the counts of all channels come first and the packed rows follow.
    // With height 2 and 3 channels the counts take 12 bytes, so channel 0 starts at 12; counts of
    // 5 and 7 give entries 12, 17 and 24, and channel 1 starts at 24.
    if (!(g->version & kPhotoshopVersionBlocks)) {
        int64_t running = int64_t{g->height} * g->channels * 2;
        if (running > INT32_MAX) return kErrCodecBadData;
        for (int32_t c = 0; c < g->channels; ++c) {
            if (VYStatus err = StillReaderSeek(&g->reader, int64_t{c} * g->height * 2)) return err;
            int32_t* entries = e + c * perChannel;
            if (VYStatus err = ReadCounts(g, entries, running)) return err;
            running = entries[g->height];
        }
        return kErrNone;
    }
    // With the blocks bit, each channel starts with its own 2-byte compression word, and its
    // position is known only after the previous channel has been measured.
    int64_t offset = 0;
    for (int32_t c = 0; c < g->channels; ++c) {
        int32_t* entries = e + c * perChannel;
        if (VYStatus err = StillReaderSeek(&g->reader, offset)) return err;
        const uint8_t* word = nullptr;
        if (VYStatus err = StillReaderTake(&g->reader, 2, &word)) return err;
        const int64_t start = offset + 2;
        if (LoadBE16(word) == 0) {
            // A raw block: its rows' offsets are stored negated.
            if (start + g->height * rowSize > INT32_MAX) return kErrCodecBadData;
            // The end entry is negated too, so the difference stays below 1 for the last row as
            // well. With offset 0, height 2 and 10-byte rows the entries are -2, -12 and -22, and
            // the next channel starts at 22.
            for (int32_t r = 0; r <= g->height; ++r)
                entries[r] = static_cast<int32_t>(-(start + r * rowSize));
            offset = start + g->height * rowSize;
        } else {
            if (start + int64_t{g->height} * 2 > INT32_MAX) return kErrCodecBadData;
            // The reader already stands just past the compression word, where this channel's
            // counts begin; the packed rows start after them.
            if (VYStatus err = ReadCounts(g, entries, start + int64_t{g->height} * 2)) return err;
            offset = entries[g->height];
        }
    }
    return kErrNone;
}

// Decodes PackBits from n bytes into exactly... at most rowLength bytes; more, or more input than n, is
// bad data. A row that ends short leaves the rest of its output as it was.
VYStatus UnpackBits(const uint8_t* in, int64_t n, uint8_t* out, int64_t rowLength) {
    // Control 2 copies the next three bytes, and control -2 repeats the next byte three times. A
    // packet that would cross the row's end is refused, but input left over once the row is full
    // is ignored.
    int64_t i = 0, o = 0;
    while (i < n && o < rowLength) {
        const int8_t control = static_cast<int8_t>(in[i++]);
        // -128 carries no data in PackBits; it has to be caught before the run branch, which would
        // take it as a run of 129.
        if (control == -128) continue;
        if (control >= 0) {
            const int64_t count = int64_t{control} + 1;
            if (count > rowLength - o || count > n - i) return kErrCodecBadData;
            std::memcpy(out + o, in + i, static_cast<size_t>(count));
            i += count;
            o += count;
        } else {
            const int64_t count = 1 - int64_t{control};
            if (count > rowLength - o || i >= n) return kErrCodecBadData;
            std::memset(out + o, in[i++], static_cast<size_t>(count));
            o += count;
        }
    }
    return kErrNone;
}

// Counts a row read and reports the progress over the passes; kErrCodecProgressAbort when asked to stop.
VYStatus RowDone(PhotoshopDecompressorGlobals* g) {
    // Counts rows per channel, not image rows, so passes must already hold the number of channels
    // being read. With height 100 and 3 passes, 150 rows done report 0.5, or 0x8000 as a Fixed.
    ++g->rowsDone;
    if (!g->progress.progressProc) return kErrNone;
    const int64_t total = std::max<int64_t>(1, int64_t{g->height} * g->passes);
    const Fixed done = FixDiv(g->rowsDone, static_cast<Fixed>(std::min<int64_t>(total, INT32_MAX)));
    return g->progress.progressProc(1, done, g->progress.progressRefCon) ? kErrCodecProgressAbort : kErrNone;
}

// Reads rowCount rows of one channel, writing rowLength bytes for each and moving out by step, so
// rows can go to a tight buffer or to a padded destination. The presence of a row table decides
// between packed and raw data. Without one, rows are taken one after another from a single seek,
// so rowLength must equal RowSize.
VYStatus ReadPhotoShopOneChannel(PhotoshopDecompressorGlobals* g, int32_t channel, int32_t rowLength,
                              uint8_t* out, int32_t step, int32_t firstRow, int32_t rowCount) {
    const int32_t* entries = g->rowTable ? Entries(g) + int64_t{channel} * (int64_t{g->height} + 1) : nullptr;
    for (int32_t k = 0; k < rowCount; ++k, out += step) {
        const int32_t r = firstRow + k;
        const uint8_t* at = nullptr;
        int64_t n = 0;
        if (entries) {
            // Entries of a raw block are negative and decreasing: -2 and -12 give n = -10, which
            // selects the plain copy below, and the seek goes to 2.
            const int64_t here = entries[r], next = entries[r + 1];
            n = next - here;
            if (VYStatus err = StillReaderSeek(&g->reader, here < 0 ? -here : here)) return err;
        } else if (k == 0) {
            // Raw channels lie one after another, each planeSize bytes long. Only the first row
            // needs a seek, as each take leaves the reader at the next row.
            if (VYStatus err = StillReaderSeek(&g->reader, channel * g->planeSize + int64_t{r} * RowSize(g)))
                return err;
        }
        if (!entries || n < 1) {
            if (VYStatus err = StillReaderTake(&g->reader, rowLength, &at)) return err;
            std::memcpy(out, at, static_cast<size_t>(rowLength));
        } else {
            if (VYStatus err = StillReaderTake(&g->reader, n, &at)) return err;
            if (VYStatus err = UnpackBits(at, n, out, rowLength)) return err;
        }
        if (VYStatus err = RowDone(g)) return err;
    }
    return kErrNone;
}

// The high byte of each of count 2-byte samples, packed to the front.
void KeepHighBytes(uint8_t* samples, int64_t count) {
    // Works in place because the read index 2 * i is never behind the write index i. The samples
    // are big-endian, so the first byte of each pair is the high one: 12 34 56 78 becomes 12 56.
    for (int64_t i = 0; i < count; ++i)
        samples[i] = samples[2 * i];
}

// Three or four channels, chunk by chunk through the band buffer, to the output routine. `pixelBytes` is
// the destination pixel's size.
VYStatus ReadPlanes(PhotoshopDecompressorGlobals* g, int planes, const int32_t channelOf[4], uint8_t* dst,
                 int32_t rowBytes, int32_t firstRow, int32_t rowCount, PhotoshopOutput output,
                 int pixelBytes) {
    const int32_t width = g->width;
    const int32_t rowLength = width * g->bytesPerSample;
    // Planes are spaced by the full band height even when the last chunk is shorter, so a plane's
    // place in the buffer does not change between chunks.
    const int64_t planeBytes = int64_t{g->band.rows} * rowLength;
    // 2-byte samples going to 4-byte pixels are cut to 8 bits first, as the 8-bit output routines
    // expect; the 6- and 8-byte pixels take the samples whole.
    const bool narrow = g->bytesPerSample == 2 && pixelBytes == 4;
    // The output routines leave dst after the last pixel of a row and skip this many bytes:
    // 416-byte rows of 100 four-byte pixels leave 16.
    const int32_t gap = rowBytes - width * pixelBytes;
    // With 16 band rows, 40 rows are handled as 16, 16 and 8. The channels of a chunk are gathered
    // before output runs, because the file stores them apart and a pixel needs all of them.
    // band.rows must be at least 1, or the loop would not advance.
    for (int32_t top = firstRow; top < firstRow + rowCount; top += g->band.rows) {
        const int32_t rows = std::min(g->band.rows, firstRow + rowCount - top);
        const uint8_t* plane[4] = {nullptr, nullptr, nullptr, nullptr};
        for (int i = 0; i < planes; ++i) {
            if (!g->rowTable && !g->reader.dataProc && !narrow) {
                // Raw planes in memory: a chunk's rows of a channel lie together, and are read in place.
                const uint8_t* at = nullptr;
                const int64_t offset = channelOf[i] * g->planeSize + int64_t{top} * rowLength;
                if (VYStatus err = StillReaderSeek(&g->reader, offset)) return err;
                if (VYStatus err = StillReaderTake(&g->reader, int64_t{rows} * rowLength, &at)) return err;
                // Nothing is copied here, but the rows still count towards progress, and the
                // caller can still stop the decode.
                for (int32_t r = 0; r < rows; ++r)
                    if (VYStatus err = RowDone(g)) return err;
                plane[i] = at;
                continue;
            }
            uint8_t* p = g->band.bytes + i * planeBytes;
            if (VYStatus err = ReadPhotoShopOneChannel(g, channelOf[i], rowLength, p, rowLength, top, rows))
                return err;
            if (narrow) KeepHighBytes(p, int64_t{rows} * width);
            plane[i] = p;
        }
        output(plane, dst, gap, width, rows);
        dst += static_cast<ptrdiff_t>(rows) * rowBytes;
    }
    return kErrNone;
}

// Output routines expect the colour planes first and alpha (or k) fourth. When both low version
// bits are set the fourth plane is stored first, so the channel order becomes 1, 2, 3, 0 instead
// of 0, 1, 2, 3.
VYStatus ReadPhotoShop32(PhotoshopDecompressorGlobals* g, uint8_t* dst, int32_t rowBytes, int32_t firstRow,
                      int32_t rowCount, PhotoshopOutput output) {
    g->passes = 4;
    const bool blocks = (g->version & 3) == 3;
    const int32_t channels[4] = {blocks ? 1 : 0, blocks ? 2 : 1, blocks ? 3 : 2, blocks ? 0 : 3};
    return ReadPlanes(g, 4, channels, dst, rowBytes, firstRow, rowCount, output,
                      g->outputFormat == kB64A ? 8 : 4);
}

// Reads the first three channels in stored order and leaves the fourth plane null, which the
// output routines treat as opaque. Further channels in the image are ignored.
VYStatus ReadPhotoShop24(PhotoshopDecompressorGlobals* g, uint8_t* dst, int32_t rowBytes, int32_t firstRow,
                      int32_t rowCount, PhotoshopOutput output) {
    g->passes = 3;
    const int32_t channels[4] = {0, 1, 2, 0};
    return ReadPlanes(g, 3, channels, dst, rowBytes, firstRow, rowCount, output,
                      g->outputFormat == kB48R ? 6 : 4);
}

// The channels the layout reads, and the destination pixel size it writes; 0 for a format the codec does
// not draw (bad data) or a depth it cannot draw (kErrParam).
VYStatus LayoutOf(const PhotoshopDecompressorGlobals* g, int32_t* channels, int* bits) {
    // The destination format is looked at first, and the image depth matters only for the RGB
    // family. The caller compares bits with the pixel map's own pixel size and channels with the
    // image's count before anything is drawn.
    switch (g->outputFormat) {
        case kCMYK:
            *channels = 4, *bits = 32;
            // Returns before the 2-byte check at the end, because ReadPlanes narrows 16-bit
            // samples for this 4-byte pixel.
            return kErrNone;
        case kB64A:
            *channels = 4, *bits = 64;
            break;
        case kB48R:
            *channels = 3, *bits = 48;
            break;
        case kB32A:
            *channels = 2, *bits = 32;
            break;
        case kB16G:
            *channels = 1, *bits = 16;
            break;
        case kRGBSpace:
            switch (g->depth) {
                case 1:
                    *channels = 1, *bits = 1;
                    return kErrNone;
                case 8:
                case 40:
                    *channels = 1, *bits = 8;
                    return kErrNone;
                case 24:
                    *channels = 3, *bits = 32;
                    return kErrNone;
                case 32:
                    *channels = 4, *bits = 32;
                    return kErrNone;
                default:
                    return kErrParam;
            }
        default:
            return kErrCodecBadData;
    }
    // The deep formats are written from 2-byte samples.
    return g->bytesPerSample == 2 ? kErrNone : kErrCodecNothingToBlit;
}

// Draws rows first to last - 1. Deep formats and CMYK are settled by the destination format alone;
// what remains is chosen by depth. Its cases must match those in LayoutOf, which has already
// vetted the channel count and pixel size for them.
VYStatus DecodeRows(PhotoshopDecompressorGlobals* g, const StillDestination& dst, int32_t first, int32_t last) {
    const int32_t rows = last - first, width = g->width;
    uint8_t* out = dst.Row(first);
    const int32_t rowBytes = dst.rowBytes;
    switch (g->outputFormat) {
        case kCMYK:
            return ReadPhotoShop32(g, out, rowBytes, first, rows, outputPixelsCopyCMYK);
        case kB64A:
            return ReadPhotoShop32(g, out, rowBytes, first, rows, outputPixelsCopy64ARGB);
        case kB48R:
            return ReadPhotoShop24(g, out, rowBytes, first, rows, outputPixelsCopy48RGB);
        case kB32A: {
            g->passes = 2;
            const int32_t rowLength = width * 2;
            const int64_t planeBytes = int64_t{g->band.rows} * rowLength;
            for (int32_t top = first; top < last; top += g->band.rows) {
                const int32_t n = std::min(g->band.rows, last - top);
                uint8_t* alpha = g->band.bytes;
                // Grey is channel 0 in the data but goes to the second half of the buffer, since
                // outputPixelsCopy32AlphaGray takes alpha as its first plane.
                uint8_t* grey = alpha + planeBytes;
                if (VYStatus err = ReadPhotoShopOneChannel(g, 0, rowLength, grey, rowLength, top, n)) return err;
                if (VYStatus err = ReadPhotoShopOneChannel(g, 1, rowLength, alpha, rowLength, top, n))
                    return err;
                const uint8_t* planes[4] = {alpha, grey, nullptr, nullptr};
                outputPixelsCopy32AlphaGray(planes, out, rowBytes - 4 * width, width, n);
                out += static_cast<ptrdiff_t>(n) * rowBytes;
            }
            return kErrNone;
        }
        case kB16G: {
            const int32_t rowLength = width * 2;
            for (int32_t top = first; top < last; top += g->band.rows) {
                const int32_t n = std::min(g->band.rows, last - top);
                if (VYStatus err = ReadPhotoShopOneChannel(g, 0, rowLength, g->band.bytes, rowLength, top, n))
                    return err;
                const uint8_t* planes[4] = {g->band.bytes, nullptr, nullptr, nullptr};
                outputPixelsCopy16Gray(planes, out, rowBytes - rowLength, width, n);
                out += static_cast<ptrdiff_t>(n) * rowBytes;
            }
            return kErrNone;
        }
        default:
            break;
    }
    switch (g->depth) {
        case 1:
            // Rows of bits go straight to the destination. Whole bytes are written, so 13 pixels
            // fill 2 bytes, or 16 pixels; PhotoShop_DPreDecompress asks for that extra width.
            return ReadPhotoShopOneChannel(g, 0, g->packedRowSize, out, rowBytes, first, rows);
        case 8:
        case 40:
            // One-byte samples already have the destination's form, so they are unpacked directly
            // into it without the band buffer. With both low version bits set, the wanted channel
            // is the last one.
            if (g->bytesPerSample == 1) {
                const int32_t channel = (g->version & 3) == 3 ? g->channels - 1 : 0;
                return ReadPhotoShopOneChannel(g, channel, width, out, rowBytes, first, rows);
            }
            for (int32_t top = first; top < last; top += g->band.rows) {
                const int32_t n = std::min(g->band.rows, last - top);
                if (VYStatus err = ReadPhotoShopOneChannel(g, 0, width * 2, g->band.bytes, width * 2, top, n))
                    return err;
                // Narrowing packs the rows without gaps, so outputPixelsCopy8 reads width bytes
                // per row although each row was read as width * 2.
                KeepHighBytes(g->band.bytes, int64_t{n} * width);
                const uint8_t* planes[4] = {g->band.bytes, nullptr, nullptr, nullptr};
                outputPixelsCopy8(planes, out, rowBytes - width, width, n);
                out += static_cast<ptrdiff_t>(n) * rowBytes;
            }
            return kErrNone;
        case 24:
            return ReadPhotoShop24(g, out, rowBytes, first, rows, outputPixelsCopy32);
        case 32:
            // The mode was stored without its dither bit, so a dithered 0x140 matches 0x100 here.
            // A mode outside these three copies the four planes without blending.
            switch (g->transferMode) {
                case 0x101:
                    return ReadPhotoShop32(g, out, rowBytes, first, rows, outputPixelsPreWhiteAlpha32);
                case 0x102:
                    return ReadPhotoShop32(g, out, rowBytes, first, rows, outputPixelsPreBlackAlpha32);
                case 0x100:
                    return ReadPhotoShop32(g, out, rowBytes, first, rows, outputPixelsStraightAlpha32);
                default:
                    return ReadPhotoShop32(g, out, rowBytes, first, rows, outputPixelsCopy32);
            }
        default:
            return kErrParam;
    }
}

}  // namespace

// The record does not exist yet when this runs, so the first parameter is ignored and a new one is
// created for the instance.
VYStatus PhotoShop_DOpen(PhotoshopDecompressorGlobals*, ComponentInstance self) {
    PhotoshopDecompressorGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    return kErrNone;
}

// A null g means that no record was made, and there is nothing to release. What the record owns
// goes first, because its fields cannot be read after the record is disposed.
VYStatus PhotoShop_DClose(PhotoshopDecompressorGlobals* g, ComponentInstance self) {
    if (!g) return kErrNone;
    FreeRowTable(g);
    StillBandBufferDispose(&g->band);
    if (g->pixelTypes) DisposeHandle(reinterpret_cast<Handle>(g->pixelTypes));
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus PhotoShop_DVersion(PhotoshopDecompressorGlobals*) {
    return static_cast<VYStatus>(kPhotoshopCodecVersion);
}

// Needs the self stored at open; the record it fetches is the resource registered under the same
// ID with the component.
VYStatus PhotoShop_DGetCodecInfo(PhotoshopDecompressorGlobals* g, CodecInfo* info) {
    return StillGetCodecInfo(g->self, kPhotoshopCodecInfoID, info);
}

// Always reports idle: a band is decoded entirely within its call, with nothing left running
// afterwards.
VYStatus PhotoShop_DBusy(PhotoshopDecompressorGlobals*, ImageSequence) {
    return 0;
}

VYStatus PhotoShop_DGetCompressedImageSize(PhotoshopDecompressorGlobals*, ImageDescriptionHandle, Ptr,
                                                  int32_t, ICMDataProcRecord*, int32_t*) {
    return kErrCodecUnimplemented;
}

VYStatus PhotoShop_DGetSimilarity(PhotoshopDecompressorGlobals*, PixMapHandle, const Rect*,
                                         ImageDescriptionHandle, Ptr, Fixed*) {
    return kErrCodecUnimplemented;
}

VYStatus PhotoShop_DTrimImage(PhotoshopDecompressorGlobals*, ImageDescriptionHandle, Ptr, int32_t,
                                     ICMDataProcRecord*, Ptr, int32_t, ICMFlushProcRecord*, Rect*,
                                     ICMProgressProcRecord*) {
    return kErrCodecUnimplemented;
}

// Reads the image description, stores what the band calls need and answers the host with pixel
// size, extension and flags. It reads no image data. Bad extensions return early, so the record
// may then still describe the previous image.
VYStatus PhotoShop_DPreDecompress(PhotoshopDecompressorGlobals* g, CodecDecompressParams* p) {
    if (!p || !p->capabilities) return kErrParam;
    ImageDescriptionFields fields{};
    if (VYStatus err = GetImageDescriptionFields(p->imageDescription, &fields)) return err;
    CodecCapabilities* caps = p->capabilities;
    int64_t value = 0;
    int16_t bytesPerSample = 1;
    if (ReadExtension(p->imageDescription, FourCC("rgbs"), 2, &value)) {
        // Bits per sample become bytes: 8 gives 1 and 16 gives 2, while 32 gives 4 and is refused.
        // Without the extension, samples are one byte.
        const int64_t bytes = value / 8;
        if (bytes != 1 && bytes != 2) return kErrCodecBadData;
        bytesPerSample = static_cast<int16_t>(bytes);
    }
    const int16_t depth = fields.depth;
    switch (depth) {
        case 1:
            caps->wantedPixelSize = 1;
            // Rounds the width up to a multiple of 8, because rows of bits are written in whole
            // bytes: width 13 asks for 3 more pixels.
            caps->extendWidth = static_cast<int16_t>(((fields.width + 7) & ~7) - fields.width);
            break;
        case 8:
        case 40:
            caps->wantedPixelSize = depth;
            break;
        case 24:
        case 32:
            caps->wantedPixelSize = 32;
            break;
        default:
            break;
    }
    OSType space = kRGBSpace;
    // Bitmaps keep the RGB space whatever the extension says, and so does an image whose value is
    // 40.
    if (depth != 1 && ReadExtension(p->imageDescription, FourCC("cspc"), 4, &value) && value != 40)
        space = static_cast<OSType>(value);
    caps->bandMin = caps->bandInc = 1;
    caps->extendHeight = 0;
    caps->flags = 0;
    // Dithering is dropped from the mode before the comparison, so that blending can still be
    // recognised; the original p->transferMode is consulted again below.
    const int16_t mode = static_cast<int16_t>(p->transferMode & ~kDitherBit);
    if (depth == 32 && (p->matrixType == 0 || p->matrixType == 1) && !p->maskRegion &&
        (mode == 0x100 || mode == 0x101 || mode == 0x102))
        caps->flags = kCompositeFlags;
    g->maskRows = StillMaskRowRange(p, std::max<int32_t>(fields.height, 0));
    g->compressed = (fields.version & kPhotoshopVersionCompressed) != 0;
    g->version = fields.version;
    g->height = std::max<int32_t>(fields.height, 0);
    g->width = std::max<int32_t>(fields.width, 0);
    g->depth = depth;
    g->bytesPerSample = bytesPerSample;
    g->transferMode = mode;
    g->colorSpace = space;
    g->packedRowSize = (g->width + 7) / 8;
    g->channels = DefaultChannels(depth);
    if (ReadExtension(p->imageDescription, FourCC("chct"), 2, &value)) {
        // The count is read as a signed 16-bit value, so bytes FF FF arrive as -1 and are refused;
        // large counts are cut to kMostChannels.
        if (value < 0) return kErrCodecBadData;
        g->channels = static_cast<int32_t>(std::min<int64_t>(value, kMostChannels));
    }
    // Must come after the depth, width, sample size and packed row size are stored, since RowSize
    // reads them. Packed data has no fixed plane size and is located through the row table.
    g->planeSize = g->compressed ? 0 : int64_t{g->height} * RowSize(g);
    if (space != kRGBSpace) {
        if (!g->pixelTypes) {
            // Room for two formats and the terminating zero. The handle is allocated once, reused
            // by later calls and released at close; the host only borrows it.
            g->pixelTypes = reinterpret_cast<OSType**>(NewHandleClear(3 * sizeof(OSType)));
            if (!g->pixelTypes) return MemErrorOr(kErrMemFull);
        }
        OSType* list = *g->pixelTypes;
        const PixMap& pm = p->dstPixMap;
        const OSType dstFormat = pm.pixelFormat ? pm.pixelFormat : static_cast<OSType>(pm.pixelSize);
        const OSType wanted = static_cast<OSType>(caps->wantedPixelSize);
        // CMYK and dithered drawing offer the image's own format alone. Otherwise both formats are
        // listed in order of preference, with the native one first only when the destination
        // already has it. Whenever the native format leads, compositing is withdrawn.
        if (space == kCMYK || (p->transferMode & kDitherBit)) {
            list[0] = space, list[1] = 0, list[2] = 0;
            caps->flags &= ~kCompositeFlags;
        } else if (space == dstFormat) {
            list[0] = space, list[1] = wanted, list[2] = 0;
            caps->flags &= ~kCompositeFlags;
        } else {
            list[0] = wanted, list[1] = space, list[2] = 0;
        }
        p->wantedDestinationPixelTypes = g->pixelTypes;
        // Zero leaves the choice to the list just handed over instead of a single pixel size.
        caps->wantedPixelSize = 0;
    }
    return kErrNone;
}

VYStatus PhotoShop_DBandDecompress(PhotoshopDecompressorGlobals* g, CodecDecompressParams* p) {
    if (!p) return kErrParam;
    const PixMap& pm = p->dstPixMap;
    const OSType dstFormat = pm.pixelFormat ? pm.pixelFormat : static_cast<OSType>(pm.pixelSize);
    // Values below 256 are plain pixel depths, such as 32, not four-character codes; they all go
    // to the RGB family, where the image depth decides.
    g->outputFormat = dstFormat < 256 ? kRGBSpace : dstFormat;
    g->progress = p->progressProcRecord;
    if (g->progress.progressProc) g->progress.progressProc(0, 0, g->progress.progressRefCon);
    // Ends the progress report that was opened above and clears the record, so every return after
    // this point has to go through it.
    auto close = [&](VYStatus err) {
        if (g->progress.progressProc) g->progress.progressProc(2, 0, g->progress.progressRefCon);
        g->progress = {};
        return err;
    };
    int32_t needed = 0;
    int bits = 0;
    // Layout and destination errors are carried in err instead of returned, so the last-band
    // clean-up below still runs and the host gets the result.
    VYStatus err = LayoutOf(g, &needed, &bits);
    // A layout that reads more channels than the image has would index past the row table.
    if (err == kErrNone && g->channels < needed) err = kErrCodecBadData;
    StillDestination dst;
    if (err == kErrNone) err = StillDestinationOf(p, g->width, g->height, bits, &dst);
    if (err == kErrNone && pm.pixelSize != bits) err = kErrParam;
    // Start is held within the image and stop between start and the height, so the number of rows
    // cannot be negative.
    const int32_t start = std::clamp(p->startLine, 0, g->height);
    const int32_t stop = std::clamp(p->stopLine, start, g->height);
    // A single channel of 1-byte samples or bits is written directly to the destination and needs
    // no buffer. Other images need one row of each channel for every buffered row.
    if (err == kErrNone && (g->channels > 1 || g->bytesPerSample == 2)) {
        const int64_t rowBytes = int64_t{g->bytesPerSample} * std::max(g->channels, needed) * g->width;
        if (VYStatus e = StillBandBufferMake(&g->band, stop - start, rowBytes)) return close(e);
    }
    // The reader, the row count and the row table are set up once and serve the later bands too,
    // so the first band must come before them.
    if (err == kErrNone && (p->conditionFlags & kCodecConditionFirstBand)) {
        StillReaderBegin(&g->reader, p->data, p->bufferSize, p->dataProcRecord);
        g->rowsDone = 0;
        if (g->compressed) {
            if (VYStatus e = BuildRowTable(g)) {
                FreeRowTable(g);
                return close(e);
            }
        }
    }
    // Catches a later band whose first band failed to leave a table; without this check the packed
    // data would be read as raw.
    if (err == kErrNone && g->compressed && !g->rowTable) err = kErrCodecBadData;
    // Default for the single-channel layouts; those that read more channels raise it before their
    // first row.
    g->passes = 1;
    int32_t first = 0, last = 0;
    if (err == kErrNone && StillBandRows(g->maskRows, start, stop, g->width, &first, &last))
        err = DecodeRows(g, dst, first, last);
    if (p->conditionFlags & kCodecConditionLastBand) {
        // Releases what was kept across bands even when decoding failed, then reports the outcome
        // in err to the host.
        FreeRowTable(g);
        StillBandBufferDispose(&g->band);
        ICMDecompressComplete(p->sequenceID, err, 3, &p->completionProcRecord);
    }
    return close(err);
}
