// ReadBMP: the rows of a BMP pixel array, uncompressed or run-length coded, into the destination.
#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "codecs/base/transfer/transfer_bands.h"
#include "codecs/image/bmp/bmp_decompress_routines.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/memory/memory.h"

namespace {

// A big-endian word stored in one go (StoreBE32 stores byte by byte), whatever this machine's byte order.
inline void StoreWordBE(void* p, uint32_t v) {
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
    std::memcpy(p, &v, 4);
}

// Whether `count` bytes from `at` lie inside the data the caller gave (its size known).
bool Within(const BMPDecompressorGlobals* g, Ptr at, int64_t count) {
    if (!at || !g->dataStart || at < g->dataStart) return false;
    const int64_t offset = at - g->dataStart;
    return offset <= g->dataSize && count <= g->dataSize - offset;
}

// The run-length decoders' bytes: straight from the data, bounded by its end when its size is known, or
// through the read buffer that the data-loading procedure refills.
class RunBytes {
  public:
    explicit RunBytes(BMPDecompressorGlobals* g) : g_(g) {}

    // Kept inline: it runs once per byte of the runs.
    [[gnu::always_inline]] VYStatus Next(uint8_t* b) {
        if (!g_->dataProc) {
            if (g_->dataSizeKnown && !Within(g_, g_->dataPtr, 1)) return kErrCodecBadData;
            *b = static_cast<uint8_t>(*g_->dataPtr++);
            return kErrNone;
        }
        if (g_->bytesLeft > 0) {
            *b = static_cast<uint8_t>(*g_->readPosition++);
            --g_->bytesLeft;
            return kErrNone;
        }
        return Refill(b);
    }

    // The next n bytes copied to `to` (straight from the data when it lies there).
    VYStatus Copy(uint8_t* to, size_t n) {
        if (!g_->dataProc && (!g_->dataSizeKnown || Within(g_, g_->dataPtr, static_cast<int64_t>(n)))) {
            std::memcpy(to, g_->dataPtr, n);
            g_->dataPtr += n;
            return kErrNone;
        }
        for (size_t i = 0; i < n; ++i)
            if (VYStatus err = Next(to + i)) return err;
        return kErrNone;
    }

  private:
    // The next byte once the read buffer is empty: the procedure loads the next block into it.
    [[gnu::noinline]] VYStatus Refill(uint8_t* b) {
        {
            const VYStatus err = g_->dataProc(&g_->dataPtr, kBMPReadBufferSize, g_->dataRefCon);
            if (err != kErrNone && err != kErrEOF) return err;
            int64_t count = kBMPReadBufferSize;
            if (g_->dataSizeKnown) {
                // After an end of file, no more than the data holds.
                if (!Within(g_, g_->dataPtr, 1)) return kErrCodecBadData;
                count = std::min<int64_t>(count, g_->dataSize - (g_->dataPtr - g_->dataStart));
            }
            std::memcpy(g_->readBuffer, g_->dataPtr, static_cast<size_t>(count));
            g_->dataPtr += count;
            g_->readPosition = g_->readBuffer;
            g_->bytesLeft = static_cast<int16_t>(count);
        }
        *b = static_cast<uint8_t>(*g_->readPosition++);
        --g_->bytesLeft;
        return kErrNone;
    }

    BMPDecompressorGlobals* g_;
};

#define TAKE(b)                                     \
    do {                                            \
        if (VYStatus e_ = bytes.Next(&(b))) return e_; \
    } while (0)

// Where the rows go: the storage order and the destination's bounds.
struct Rows {
    BMPDecompressorGlobals* g;
    Ptr first;
    int32_t rowBytes;
    int32_t height;

    // The destination of stored row r (0 = the first stored).
    Ptr Row(int32_t r) const {
        const int64_t index = g->bottomUp ? height - 1 - r : r;
        return first + index * rowBytes;
    }
    bool Inside(Ptr row) const {
        return row >= g->destStart && row + rowBytes - 1 <= g->destEnd && rowBytes > 0;
    }
};

// The source row of an uncompressed image: loaded when there is a procedure, then checked against the data.
VYStatus SourceRow(BMPDecompressorGlobals* g, const uint8_t** row) {
    if (g->dataProc) {
        const VYStatus err = g->dataProc(&g->dataPtr, g->bmpRowBytes, g->dataRefCon);
        if (err != kErrNone && err != kErrEOF) return err;
    }
    const Ptr at = g->dataPtr;
    const auto start = reinterpret_cast<uintptr_t>(at);
    if (start + static_cast<uintptr_t>(g->bmpRowBytes) < start) return kErrCodecBadData;
    if (!at || at < g->dataStart) return kErrCodecBadData;
    if (g->dataSizeKnown && !Within(g, at, g->bmpRowBytes)) return kErrCodecBadData;
    *row = reinterpret_cast<const uint8_t*>(at);
    return kErrNone;
}

// One row of 24- or 32-bit pixels (n of them) as 32-bit ARGB.
void ConvertRow(int16_t depth, const uint8_t* src, uint8_t* dst, int32_t n) {
    if (depth == 24) {
        // Blue, green, red read as one little-endian word (its fourth byte the next pixel's, dropped),
        // the last pixel byte by byte so as not to read past the row.
        int32_t x = 0;
        for (; x + 1 < n; ++x)
            StoreWordBE(dst + 4 * x, (LoadLE32(src + 3 * x) & 0x00FFFFFFu) | 0xFF000000u);
        for (; x < n; ++x)
            StoreBE32(dst + 4 * x,
                      0xFF000000u | uint32_t{src[3 * x + 2]} << 16 | uint32_t{src[3 * x + 1]} << 8 | src[3 * x]);
    } else {
        // Blue, green, red, fourth: read little-endian, the same word stored big-endian.
        for (int32_t x = 0; x < n; ++x)
            StoreBE32(dst + 4 * x, LoadLE32(src + 4 * x));
    }
}

// The rows of a 24- or 32-bit image whose every row lies in the data in memory and in the pixel map,
// in bands of rows on the transfer band threads.
struct RowBands {
    const Rows* rows;
    const uint8_t* source;  // the first stored row
    int32_t sourceRowBytes;
    int16_t depth;
    int32_t pixels;  // a row's
    int32_t count;

    static void Band(void* arg, int32_t band) {
        const RowBands& b = *static_cast<const RowBands*>(arg);
        const int64_t height = b.rows->height;
        const auto from = static_cast<int32_t>(height * band / b.count);
        const auto to = static_cast<int32_t>(height * (band + 1) / b.count);
        for (int32_t r = from; r < to; ++r)
            ConvertRow(b.depth, b.source + static_cast<int64_t>(r) * b.sourceRowBytes,
                       reinterpret_cast<uint8_t*>(b.rows->Row(r)), b.pixels);
    }
};

VYStatus ReadUncompressed(BMPDecompressorGlobals* g, int16_t depth, const Rows& rows) {
    const int32_t width = g->width;
    // Rows all in memory and all inside the pixel map are drawn in bands on several threads: the same
    // rows as one after another, which would fail on none of them.
    if ((depth == 24 || depth == 32) && !g->dataProc && g->dataSizeKnown && rows.height > 1 &&
        g->bmpRowBytes > 0 && Within(g, g->dataPtr, int64_t{rows.height} * g->bmpRowBytes) &&
        rows.Inside(rows.Row(0)) && rows.Inside(rows.Row(rows.height - 1))) {
        const int32_t bands = YUVTransferBandCount(rows.height, width);
        if (bands > 1) {
            RowBands b{&rows, reinterpret_cast<const uint8_t*>(g->dataPtr), g->bmpRowBytes, depth,
                       std::min(width, rows.rowBytes / 4), bands};
            YUVTransferRunBands(bands, RowBands::Band, &b);
            g->dataPtr += int64_t{rows.height} * g->bmpRowBytes;
            return kErrNone;
        }
    }
    for (int32_t r = 0; r < rows.height; ++r) {
        const uint8_t* src = nullptr;
        if (VYStatus err = SourceRow(g, &src)) return err;
        const Ptr dstRow = rows.Row(r);
        if (!rows.Inside(dstRow)) return kErrCodecBadData;
        auto* dst = reinterpret_cast<uint8_t*>(dstRow);
        switch (depth) {
            case 1:
            case 4:
            case 8:
                std::memcpy(dst, src, static_cast<size_t>(std::min(g->bmpRowBytes, rows.rowBytes)));
                break;
            case 16: {
                const int32_t n = std::min(width, rows.rowBytes / 2);
                const bool is565 = g->pixelFormat == kBMP565PixelFormat;
                for (int32_t x = 0; x < n; ++x) {
                    uint16_t v = static_cast<uint16_t>(src[2 * x] | src[2 * x + 1] << 8);
                    if (is565)
                        v = static_cast<uint16_t>((v >> 11) << 10 | ((v >> 6) & 0x1F) << 5 | (v & 0x1F));
                    dst[2 * x] = static_cast<uint8_t>(v >> 8);
                    dst[2 * x + 1] = static_cast<uint8_t>(v);
                }
                break;
            }
            case 24:
            case 32:
                ConvertRow(depth, src, dst, std::min(width, rows.rowBytes / 4));
                break;
            default:
                return kErrCodecBadData;
        }
        g->dataPtr += g->bmpRowBytes;
    }
    return kErrNone;
}

// RLE8 from data that lies in memory, its end known: the same steps as below, read through a local
// pointer checked against the end.
VYStatus ReadRLE8InMemory(BMPDecompressorGlobals* g, const Rows& rows) {
    const auto* p = reinterpret_cast<const uint8_t*>(g->dataPtr);
    const auto* start = reinterpret_cast<const uint8_t*>(g->dataStart);
    if (!p || !start || p < start || p - start > g->dataSize) return kErrCodecBadData;
    const uint8_t* const end = start + g->dataSize;
    VYStatus err = kErrNone;
    int32_t r = 0;
    int64_t column = 0;
    while (r < rows.height) {
        const Ptr row = rows.Row(r);
        if (!rows.Inside(row)) {
            err = kErrCodecBadData;
            break;
        }
        if (end - p < 2) {
            err = kErrCodecBadData;
            break;
        }
        const uint8_t count = p[0], value = p[1];
        p += 2;
        const int64_t space = rows.rowBytes - column;
        if (count > 0) {
            if (count > space) {
                err = kErrCodecBadData;
                break;
            }
            std::memset(row + column, value, count);
            column += count;
            continue;
        }
        if (value == 0) {  // end of line
            ++r;
            column = 0;
        } else if (value == 1) {  // end of bitmap
            break;
        } else if (value == 2) {  // delta
            if (end - p < 2) {
                err = kErrCodecBadData;
                break;
            }
            column += p[0];
            r += p[1];
            p += 2;
        } else {  // absolute run, padded to an even count
            const int64_t taken = value + (value & 1);
            if (value > space || end - p < value) {
                err = kErrCodecBadData;
                break;
            }
            std::memcpy(row + column, p, value);
            column += value;
            if (end - p < taken) {
                err = kErrCodecBadData;
                break;
            }
            p += taken;
        }
    }
    g->dataPtr = reinterpret_cast<Ptr>(const_cast<uint8_t*>(p));
    return err;
}

VYStatus ReadRLE8(BMPDecompressorGlobals* g, const Rows& rows) {
    if (!g->dataProc && g->dataSizeKnown) return ReadRLE8InMemory(g, rows);
    RunBytes bytes(g);
    int32_t r = 0;
    int64_t column = 0;  // bytes into the row
    while (r < rows.height) {
        const Ptr row = rows.Row(r);
        if (!rows.Inside(row)) return kErrCodecBadData;
        const int64_t space = rows.rowBytes - column;
        uint8_t count, value;
        TAKE(count);
        TAKE(value);
        if (count > 0) {
            if (count > space) return kErrCodecBadData;
            std::memset(row + column, value, count);
            column += count;
            continue;
        }
        switch (value) {
            case 0:  // end of line
                ++r;
                column = 0;
                break;
            case 1:  // end of bitmap
                return kErrNone;
            case 2: {  // delta
                uint8_t dx, dy;
                TAKE(dx);
                TAKE(dy);
                column += dx;
                r += dy;
                break;
            }
            default: {  // absolute run
                if (value > space) return kErrCodecBadData;
                if (VYStatus err = bytes.Copy(reinterpret_cast<uint8_t*>(row + column), value)) return err;
                column += value;
                if (value & 1) {
                    uint8_t pad;
                    TAKE(pad);
                }
                break;
            }
        }
    }
    return kErrNone;
}

VYStatus ReadRLE4(BMPDecompressorGlobals* g, const Rows& rows) {
    RunBytes bytes(g);
    std::vector<uint8_t> work;  // one pixel a byte
    try {
        work.assign((static_cast<size_t>(rows.rowBytes) + 1) * 2, 0);
    } catch (const std::bad_alloc&) {
        return kErrMemFull;
    }
    const int64_t pixels = int64_t{rows.rowBytes} * 2;
    int32_t r = 0;
    int64_t column = 0;
    Ptr row = nullptr;
    auto unpack = [&]() -> bool {
        row = rows.Row(r);
        if (!rows.Inside(row)) return false;
        for (int32_t i = 0; i < rows.rowBytes; ++i) {
            const auto b = static_cast<uint8_t>(row[i]);
            work[2 * i] = b >> 4;
            work[2 * i + 1] = b & 0xF;
        }
        return true;
    };
    auto pack = [&]() {
        for (int32_t i = 0; i < rows.rowBytes; ++i)
            row[i] = static_cast<char>(work[2 * i] << 4 | work[2 * i + 1]);
    };
    if (rows.height <= 0) return kErrNone;
    if (!unpack()) return kErrCodecBadData;
    for (;;) {
        const int64_t space = pixels - column;
        uint8_t count, value;
        TAKE(count);
        TAKE(value);
        if (count > 0) {
            if (count > space) return kErrCodecBadData;
            for (int i = 0; i < count; ++i)
                work[column + i] = i & 1 ? value & 0xF : value >> 4;
            column += count;
            continue;
        }
        switch (value) {
            case 0:
                pack();
                if (++r >= rows.height) return kErrNone;
                column = 0;
                if (!unpack()) return kErrCodecBadData;
                break;
            case 1:
                pack();
                return kErrNone;
            case 2: {
                uint8_t dx, dy;
                TAKE(dx);
                TAKE(dy);
                column += dx;
                if (dy > 0) {
                    pack();
                    r += dy;
                    if (r >= rows.height) return kErrNone;
                    if (!unpack()) return kErrCodecBadData;
                }
                break;
            }
            default: {
                if (value > space) return kErrCodecBadData;
                uint8_t b = 0;
                for (int i = 0; i < value; ++i) {
                    if ((i & 1) == 0) TAKE(b);
                    work[column + i] = i & 1 ? b & 0xF : b >> 4;
                }
                column += value;
                if (value % 4 == 1 || value % 4 == 2) {
                    uint8_t pad;
                    TAKE(pad);
                }
                break;
            }
        }
    }
}

}  // namespace

VYStatus ReadBMP(BMPDecompressorGlobals* g, int16_t depth, Ptr firstPixel, int32_t dstRowBytes) {
    const Rows rows{g, firstPixel, dstRowBytes, g->height};
    if (depth == 1 || depth == 16 || depth == 24 || depth == 32 ||
        ((depth == 4 || depth == 8) && g->compression == kBMPUncompressed))
        return ReadUncompressed(g, depth, rows);
    if (depth == 8 && g->compression == kBMPRLE8) return ReadRLE8(g, rows);
    if (depth == 4 && g->compression == kBMPRLE4) return ReadRLE4(g, rows);
    return kErrCodecBadData;
}
