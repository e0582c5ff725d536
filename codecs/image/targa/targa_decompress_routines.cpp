// The Targa decompressor's routines: the reader of the compressed data, PreDecompress, and BandDecompress
// with its verbatim and run-length rows.
#include "codecs/image/targa/targa_decompress_routines.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "codecs/image/common/pixel_words.h"
#include "codecs/image/common/still_frame.h"
#include "codecs/image/targa/targa_decompressor.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"

namespace {

// Decodes a Targa stream into a destination pixel map, taking its bytes through the shared
// still-image reader. Pre-decompress sets the wanted pixel size and asks for whole-image bands.
// Band decompress checks the destination, rewinds the reader, reads the header, skips the ID and
// colour map, and runs the row decoder built for the pixel layout. That decoder collects
// run-length pixels in a one-row buffer, and the row writer mirrors, places and converts each
// finished row. The stream position lives in the instance's reader, so the parts must be taken in
// stream order.
VYStatus Take(TargaDecompressorGlobals* g, int64_t n, const uint8_t** at) {
    return StillReaderTake(&g->reader, n, at);
}

// Bytes of one stored pixel at a description depth; 0 for a depth the codec does not draw.
int StoredBytes(int16_t depth) {
    // A result of 0 is not an error later on: band decompress then reads past the header and map
    // but draws nothing.
    switch (depth) {
        case 8:
        case 40:
            return 1;
        case 16:
            return 2;
        case 24:
            return 3;
        case 32:
            return 4;
        default:
            return 0;
    }
}

// The destination pixel size a description depth is drawn into.
int16_t WantedSize(int16_t depth) {
    // Depths 24 and 32 both draw into 32-bit pixels; depth 24 gets its alpha filled in.
    return depth == 8 || depth == 40 ? static_cast<int16_t>(depth) : depth == 16 ? 16 : 32;
}

// Copied with memcpy because a stored pixel can sit at any address, for instance after an ID of
// odd length.
uint32_t LoadPixelLE32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
    return v;
}
uint16_t LoadPixelLE16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap16(v);
    return v;
}

// The layouts of grey levels with alpha (image type 3, 16 bits a pixel: grey, then alpha), drawn as ARGB (a
// description of depth 32) or as the grey levels alone (depth 40).
constexpr int kGreyAlphaToARGB = 3216;
// Neither number is a depth that StoredBytes accepts, so both can share the template parameter and
// the switch with the real depths.
constexpr int kGreyAlphaToGrey = 4016;

// Bytes of one stored pixel of a layout.
constexpr int StoredOf(int depth) {
    return depth == 8 || depth == 40                                        ? 1
           : depth == 16 || depth == kGreyAlphaToARGB || depth == kGreyAlphaToGrey ? 2
           : depth == 24                                                    ? 3
                                                                            : 4;
}

// n stored pixels of a layout as destination pixels.
template <int Depth>
void ConvertRow(const uint8_t* s, uint8_t* d, int32_t n) {
    if constexpr (Depth == kGreyAlphaToARGB) {
        // The multiplication copies the grey level into red, green and blue: grey 0x80 with alpha
        // 0xFF becomes 0xFF808080.
        for (int32_t x = 0; x < n; ++x, s += 2)
            StorePixelBE32(d + 4 * x, uint32_t{s[1]} << 24 | uint32_t{s[0]} * 0x010101u);
    } else if constexpr (Depth == kGreyAlphaToGrey) {
        // Takes every second byte, leaving the alpha out, and inverts the level as depth 40 does
        // below.
        for (int32_t x = 0; x < n; ++x)
            d[x] = static_cast<uint8_t>(255 - s[2 * x]);
    } else if constexpr (Depth == 8) {
        // Colour-mapped pixels are copied as indices; the map stored in the data is not applied to
        // them.
        std::memcpy(d, s, static_cast<size_t>(n));
    } else if constexpr (Depth == 40) {
        // Depth 40 runs the opposite way to the stored grey, so a stored 0 is drawn as 255.
        for (int32_t x = 0; x < n; ++x)
            d[x] = static_cast<uint8_t>(255 - s[x]);
    } else if constexpr (Depth == 16) {
        // The word's bits stay in place; just its byte order changes to big-endian.
        for (int32_t x = 0; x < n; ++x)
            StorePixelBE16(d + 2 * x, LoadPixelLE16(s + 2 * x));
    } else if constexpr (Depth == 24) {
        // The stored pixel has no alpha, so it is drawn fully opaque with 0xFF.
        for (int32_t x = 0; x < n; ++x, s += 3)
            StorePixelBE32(d + 4 * x, 0xFF000000u | uint32_t{s[2]} << 16 | uint32_t{s[1]} << 8 | s[0]);
    } else {  // 32: blue, green, red, alpha, each pixel's bytes reversed
        int32_t x = 0;
        if constexpr (std::endian::native == std::endian::little) {
            // Two pixels a 64-bit word: the word's bytes reversed, then its halves swapped back.
            for (; x + 2 <= n; x += 2) {
                uint64_t v;
                std::memcpy(&v, s + 4 * x, 8);
                // From B0 G0 R0 A0 B1 G1 R1 A1 the reversal gives A1 R1 G1 B1 A0 R0 G0 B0, and
                // swapping the halves puts pixel 0 first again.
                v = __builtin_bswap64(v);
                v = v >> 32 | v << 32;
                std::memcpy(d + 4 * x, &v, 8);
            }
        }
        // On a little-endian host this handles the last pixel of an odd count; on a big-endian one
        // it handles the whole row.
        for (; x < n; ++x)
            StorePixelBE32(d + 4 * x, LoadPixelLE32(s + 4 * x));
    }
}

// Where finished rows go and how they are turned into destination pixels.
template <int Depth>
struct RowWriter {
    static constexpr int kStored = StoredOf(Depth);
    int32_t width;
    int32_t height;
    bool reversed;
    uint8_t* first;  // destination row of image row 0
    int32_t rowBytes;
    bool bottomUp;
    int32_t rowsInside;     // rows of the pixel map from the first destination row down
    int32_t columnsInside;  // pixels of the pixel map from the first destination pixel right
    // Needs room for width * kStored bytes; band decompress allocates 4 bytes a pixel, the widest
    // layout.
    uint8_t* buffer;        // a row of stored pixels
    int32_t written = 0;    // stored rows finished

    // Writes width stored pixels at `row` (the buffer, or the data itself) to the next destination row;
    // true once the last row is done.
    bool Finish(const uint8_t* row) {
        if (reversed) {
            // A verbatim row may point into the compressed data, which must stay unchanged, so it
            // is copied before being mirrored.
            if (row != buffer) std::memcpy(buffer, row, static_cast<size_t>(width) * kStored);
            // Swaps pixels from both ends inwards, and the middle one of an odd width stays put:
            // width 5 swaps 0 with 4 and 1 with 3.
            for (int32_t i = 0; i < width / 2; ++i) {
                uint8_t* a = buffer + static_cast<ptrdiff_t>(i) * kStored;
                uint8_t* b = buffer + static_cast<ptrdiff_t>(width - 1 - i) * kStored;
                for (int k = 0; k < kStored; ++k)
                    std::swap(a[k], b[k]);
            }
            row = buffer;
        }
        // With height 10 and bottom-up order, the first stored row lands on row 9 and the last on
        // row 0.
        const int32_t r = bottomUp ? height - 1 - written : written;
        // Rows outside the pixel map are counted too, since their data still has to be consumed to
        // reach the rows that follow.
        ++written;
        // Only the rows and columns that lie inside the pixel map are written.
        if (r >= 0 && r < rowsInside)
            ConvertRow<Depth>(row, first + static_cast<ptrdiff_t>(r) * rowBytes,
                              std::min(width, columnsInside));
        return written >= height;
    }
};

// Packets need not end with a row: each is split at the pixels left in the current one. At width
// 100 with 90 pixels filled, a packet of 20 puts 10 in this row, finishes it and puts 10 in the
// next.
template <int Depth>
VYStatus DecodeRows(TargaDecompressorGlobals* g, RowWriter<Depth>* w, bool runLength) {
    constexpr int s = RowWriter<Depth>::kStored;
    uint8_t* buffer = w->buffer;
    if (!runLength) {
        while (w->written < w->height) {
            const uint8_t* at = nullptr;
            // Each verbatim row is taken whole and passed on without going through the buffer.
            // When the data runs out, the rows already drawn stay in the destination.
            if (VYStatus err = Take(g, int64_t{w->width} * s, &at)) return err;
            if (w->Finish(at)) break;
        }
        return kErrNone;
    }
    uint8_t* pos = buffer;
    int32_t left = w->width;
    if (!g->reader.dataProc) {
        // In memory the packets are read in place, each checked against the data's end; the reader is told
        // what was read on every way out.
        StillDataReader& r = g->reader;
        const uint8_t* p = reinterpret_cast<const uint8_t*>(r.cursor);
        const int64_t available = StillReaderLeft(r);
        const uint8_t* end = p + available;
        struct Sync {
            StillDataReader& r;
            // Held by reference, so the destructor sees where p ended up and not where it started.
            const uint8_t*& p;
            ~Sync() {
                const auto n = static_cast<uint32_t>(p - reinterpret_cast<const uint8_t*>(r.cursor));
                r.cursor += n;
                r.consumed += n;
            }
        } sync{r, p};
        while (w->written < w->height) {
            // The data ended with rows still missing.
            if (p == end) return kErrCodecBadData;
            const uint8_t h = *p++;
            // The low seven bits hold the count less one: 0x82 is a run of 3 pixels, 0x05 is 6 raw
            // pixels.
            int32_t count = (h & 0x7F) + 1;
            if (h & 0x80) {
                if (end - p < s) return kErrCodecBadData;
                uint8_t value[s];
                std::memcpy(value, p, s);
                p += s;
                while (count > 0) {
                    const int32_t n = std::min(count, left);
                    for (int32_t i = 0; i < n; ++i, pos += s)
                        std::memcpy(pos, value, s);
                    left -= n;
                    count -= n;
                    if (left == 0) {
                        const bool done = w->Finish(buffer);
                        pos = buffer;
                        left = w->width;
                        // A packet that reaches beyond the last row is cut off here without an
                        // error.
                        if (done) return kErrNone;
                    }
                }
            } else {
                while (count > 0) {
                    const int32_t n = std::min(count, left);
                    // Checked for each stretch rather than for the packet, so pixels beyond the
                    // last row need not be present in the data.
                    if (end - p < int64_t{n} * s) return kErrCodecBadData;
                    std::memcpy(pos, p, static_cast<size_t>(n) * s);
                    p += static_cast<ptrdiff_t>(n) * s;
                    pos += static_cast<ptrdiff_t>(n) * s;
                    left -= n;
                    count -= n;
                    if (left == 0) {
                        const bool done = w->Finish(buffer);
                        pos = buffer;
                        left = w->width;
                        if (done) return kErrNone;
                    }
                }
            }
        }
        return kErrNone;
    }
    // Resetting pos and left together keeps them describing the same row; moving one alone would
    // let a later copy run past the buffer.
    auto rowFull = [&]() {
        const bool done = w->Finish(buffer);
        pos = buffer;
        left = w->width;
        return done;
    };
    // With a data procedure the same packet rules apply, but each header, run pixel and raw
    // stretch is requested through Take.
    while (w->written < w->height) {
        const uint8_t* header = nullptr;
        if (VYStatus err = Take(g, 1, &header)) return err;
        int32_t count = (*header & 0x7F) + 1;
        if (*header & 0x80) {
            const uint8_t* pixel = nullptr;
            if (VYStatus err = Take(g, s, &pixel)) return err;
            uint8_t value[s];
            std::memcpy(value, pixel, s);
            while (count > 0) {
                const int32_t n = std::min(count, left);
                for (int32_t i = 0; i < n; ++i, pos += s)
                    std::memcpy(pos, value, s);
                left -= n;
                count -= n;
                if (left == 0 && rowFull()) return kErrNone;
            }
        } else {
            while (count > 0) {
                const int32_t n = std::min(count, left);
                const uint8_t* at = nullptr;
                // Asks for no more than the rest of the row or packet, so at most 128 pixels at a
                // time.
                if (VYStatus err = Take(g, int64_t{n} * s, &at)) return err;
                std::memcpy(pos, at, static_cast<size_t>(n) * s);
                pos += static_cast<ptrdiff_t>(n) * s;
                left -= n;
                count -= n;
                if (left == 0 && rowFull()) return kErrNone;
            }
        }
    }
    return kErrNone;
}

// Holds the row geometry without the depth parameter, so band decompress can fill it once before
// the switch chooses a template.
struct Layout {
    int32_t width, height;
    bool reversed, bottomUp, runLength;
    uint8_t* first;
    int32_t rowBytes, rowsInside, columnsInside;
    uint8_t* buffer;
};

template <int Depth>
VYStatus Decode(TargaDecompressorGlobals* g, const Layout& l) {
    // Initialised by position, so this order must match the members of RowWriter; written is left
    // out and starts at 0.
    RowWriter<Depth> w{l.width,    l.height,     l.reversed,      l.first, l.rowBytes,
                       l.bottomUp, l.rowsInside, l.columnsInside, l.buffer};
    return DecodeRows<Depth>(g, &w, l.runLength);
}

}  // namespace

// The passed record pointer is unused; the new record also holds the reader that band decompress
// keeps between calls.
VYStatus Targa_DOpen(TargaDecompressorGlobals*, ComponentInstance self) {
    TargaDecompressorGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    return kErrNone;
}

VYStatus Targa_DClose(TargaDecompressorGlobals* g, ComponentInstance self) {
    // Closing without a record has nothing to release and still succeeds.
    if (!g) return kErrNone;
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus Targa_DVersion(TargaDecompressorGlobals*) {
    return static_cast<VYStatus>(kTargaCodecVersion);
}

VYStatus Targa_DGetCodecInfo(TargaDecompressorGlobals* g, CodecInfo* info) {
    return StillGetCodecInfo(g->self, kTargaDecompressorInfoID, info);
}

VYStatus Targa_DBusy(TargaDecompressorGlobals*, ImageSequence) {
    return 0;
}

VYStatus Targa_DGetCompressedImageSize(TargaDecompressorGlobals*, ImageDescriptionHandle, Ptr, int32_t,
                                              ICMDataProcRecord*, int32_t*) {
    return kErrCodecUnimplemented;
}

VYStatus Targa_DPreDecompress(TargaDecompressorGlobals*, CodecDecompressParams* p) {
    if (!p || !p->capabilities) return kErrNone;
    ImageDescriptionFields fields{};
    // Reports no error for an unreadable description and leaves the capabilities alone; band
    // decompress reads the description again and returns the failure.
    if (GetImageDescriptionFields(p->imageDescription, &fields) != kErrNone) return kErrNone;
    CodecCapabilities* caps = p->capabilities;
    if (StoredBytes(fields.depth)) caps->wantedPixelSize = WantedSize(fields.depth);
    caps->flags = 0;
    caps->extendHeight = 0;
    // Bands as tall as the image fit the way band decompress works, decoding the complete image on
    // every call.
    caps->bandMin = caps->bandInc = fields.height;
    return kErrNone;
}

VYStatus Targa_DBandDecompress(TargaDecompressorGlobals* g, CodecDecompressParams* p) {
    if (!p) return kErrParam;
    const ICMProgressProcRecord progress = p->progressProcRecord;
    if (progress.progressProc) progress.progressProc(0, 0, progress.progressRefCon);
    const PixMap& pm = p->dstPixMap;
    const int32_t rowBytes = VYGetPixMapPtrRowBytes(&pm);
    const int bpp = pm.pixelSize == 16 ? 2 : pm.pixelSize == 32 ? 4 : 1;
    const int32_t dx = p->dstRect.left - pm.bounds.left, dy = p->dstRect.top - pm.bounds.top;
    ImageDescriptionFields fields{};
    VYStatus err = GetImageDescriptionFields(p->imageDescription, &fields);
    const int stored = StoredBytes(fields.depth);
    const int32_t width = fields.width, height = fields.height;
    if (err == kErrNone && (int64_t{width} * std::max(stored, 1) > INT32_MAX || width < 0))
        err = kErrCodecBadData;
    // The rows are written at the destination's pixel size: a destination of another size is refused.
    if (err == kErrNone && stored && pm.pixelSize != WantedSize(fields.depth) &&
        !(fields.depth == 40 && pm.pixelSize == 8))
        err = kErrParam;
    // Rows beyond the bottom edge are skipped while writing, but a destination that starts above
    // or left of the pixel map is refused outright.
    if (err == kErrNone && stored && (dx < 0 || dy < 0)) err = kErrParam;
    Handle rowBuffer = nullptr;
    if (err == kErrNone) {
        // 4 bytes a pixel suits every layout, and the minimum of 1 asks for a real block even when
        // the width is 0.
        rowBuffer = NewHandle(static_cast<Size>(std::max<int64_t>(int64_t{width} * 4, 1)));
        if (!rowBuffer) err = MemErrorOr(kErrMemFull);
    }
    if (err == kErrNone) {
        // A raw pointer into this block is used throughout decoding, so the block must not move.
        HLock(rowBuffer);
        // Just the first band sets the reader up; a later one relies on the state kept in the
        // instance and only rewinds it.
        if (p->conditionFlags & kCodecConditionFirstBand)
            StillReaderBegin(&g->reader, p->data, p->bufferSize, p->dataProcRecord);
        err = StillReaderSeek(&g->reader, 0);  // every band decodes the image from its first byte
    }
    const uint8_t* header = nullptr;
    if (err == kErrNone) err = Take(g, 18, &header);
    uint8_t descriptor = 0;
    bool runLength = false;
    // Grey levels of 16 bits a pixel are grey and alpha: the header says so, whatever the description's
    // depth (32 or 40) says of the pixels.
    bool greyAlpha = false;
    if (err == kErrNone) {
        // Every header field needed later is read out before the next Take, so nothing depends on
        // the header pointer after that.
        const uint8_t idLength = header[0];
        // Types 9, 10 and 11 are types 1, 2 and 3 with this bit added.
        runLength = (header[2] & 8) != 0;
        greyAlpha = (header[2] & 7) == 3 && header[16] == 16 && (fields.depth == 32 || fields.depth == 40);
        const uint32_t mapLength = LoadLE16(header + 5);
        // Rounds the entry's bits up to whole bytes: 15 bits take 2 bytes and 24 take 3. An entry
        // size of 0 counts as 1 byte.
        const int entryBytes = std::max(1, (header[7] + 7) / 8);
        descriptor = header[17];
        const uint8_t* skipped = nullptr;
        err = Take(g, idLength, &skipped);
        // The map is stepped over only to reach the pixels; the compressor's map, for example, is
        // 256 * 3 = 768 bytes.
        if (err == kErrNone && mapLength) err = Take(g, int64_t{mapLength} * entryBytes, &skipped);
    }
    if (err == kErrNone && stored && width > 0 && height > 0) {
        Layout l{};
        l.width = width;
        l.height = height;
        // Bit 0x10 means the pixels are stored right to left, so the row writer mirrors each row.
        l.reversed = (descriptor & 0x10) != 0;
        // Bit 0x20 set means top to bottom; clear, the first stored row is the bottom one.
        l.bottomUp = (descriptor & 0x20) == 0;
        l.runLength = runLength;
        l.first = reinterpret_cast<uint8_t*>(pm.baseAddr) + static_cast<ptrdiff_t>(dy) * rowBytes +
                  static_cast<ptrdiff_t>(dx) * bpp;
        l.rowBytes = rowBytes;
        // Counted from the destination's top edge, not from the top of the pixel map, because row
        // 0 of the image lands there.
        l.rowsInside = pm.bounds.bottom - p->dstRect.top;
        l.columnsInside = pm.bounds.right - p->dstRect.left;
        l.buffer = reinterpret_cast<uint8_t*>(*rowBuffer);
        switch (greyAlpha ? (fields.depth == 32 ? kGreyAlphaToARGB : kGreyAlphaToGrey) : fields.depth) {
            case kGreyAlphaToARGB:
                err = Decode<kGreyAlphaToARGB>(g, l);
                break;
            case kGreyAlphaToGrey:
                err = Decode<kGreyAlphaToGrey>(g, l);
                break;
            case 8:
                err = Decode<8>(g, l);
                break;
            case 40:
                err = Decode<40>(g, l);
                break;
            case 16:
                err = Decode<16>(g, l);
                break;
            case 24:
                err = Decode<24>(g, l);
                break;
            // Only depth 32 gets here, since the test on stored has already kept out depths
            // without a layout.
            default:
                err = Decode<32>(g, l);
                break;
        }
    }
    // The closing message and the release of the row buffer follow a failed decode as well as a
    // successful one.
    if (progress.progressProc) progress.progressProc(2, 0, progress.progressRefCon);
    if (rowBuffer) DisposeHandle(rowBuffer);
    return err;
}
