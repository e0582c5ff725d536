// The TIFF compressor's strips: source rows in the file's pixel form, uncompressed and PackBits strips,
// and the output cursor that carries every byte into the caller's buffer (emptied through the flush
// procedure when there is one).
#include <algorithm>
#include <bit>
#include <cstring>

#include "codecs/image/tiff/tiff_compress_routines.h"
#include "codecs/image/tiff/tiff_format.h"
#include "codecs/image/tiff/tiff_write_kernels.h"
#include "host/core/endian.h"
#include "host/core/status.h"

namespace {

// Whatever error the flush procedure returns becomes kErrCodecAborted. The procedure pointer is
// not tested here, so callers test it first.
VYStatus CallFlush(TIFFCompressorGlobals* g, Ptr data, int32_t count) {
    TIFFOutputCursor& o = g->output;
    return o.flushProc(data, count, o.flushRefCon) == kErrNone ? kErrNone : kErrCodecAborted;
}

// bytesWritten is a high-water mark, since OutputMove can take position back: at 100, a move to 40
// and a write of 10 leave position 50 and bytesWritten 100.
void Advance(TIFFOutputCursor& o, uint32_t count) {
    o.position += count;
    o.bytesWritten = std::max(o.bytesWritten, o.position);
}

// Uncompressed: the rows one after another, converted straight into the output when a row fits there.
VYStatus WriteStrip_Uncompressed(TIFFCompressorGlobals* g, const uint8_t* source, int32_t sourceRowBytes,
                              uint32_t rows, bool write, uint32_t* byteCount) {
    *byteCount = rows * g->rowBytes;
    if (!write) return kErrNone;
    TIFFOutputCursor& o = g->output;
    const bool converts = RowNeedsConversion(g);
    for (uint32_t r = 0; r < rows; ++r) {
        const uint8_t* src = source + static_cast<ptrdiff_t>(r) * sourceRowBytes;
        const int64_t room = o.bufferStart ? (o.bufferStart + o.bufferSize) - o.writePointer : 0;
        // Only converting rows may take this path: for the others ConvertRow returns the source
        // and leaves its destination untouched, so the pointer would step over bytes never
        // written.
        if (converts && room >= g->rowBytes) {
            ConvertRow(g, src, reinterpret_cast<uint8_t*>(o.writePointer));
            o.writePointer += g->rowBytes;
            Advance(o, g->rowBytes);
            continue;
        }
        const uint8_t* row = ConvertRow(g, src, g->rowBuffer);
        if (VYStatus err = OutputWrite(g, row, g->rowBytes)) return err;
    }
    return kErrNone;
}

// PackBits: each row packed by itself.
VYStatus WriteStrip_PackBits(TIFFCompressorGlobals* g, const uint8_t* source, int32_t sourceRowBytes,
                          uint32_t rows, bool write, uint32_t* byteCount) {
    // Packed sizes depend on the pixels, so rows are converted and packed even when write is
    // false. The 64-bit sum cannot wrap before the limit check below.
    uint64_t total = 0;
    for (uint32_t r = 0; r < rows; ++r) {
        const uint8_t* row = ConvertRow(g, source + static_cast<ptrdiff_t>(r) * sourceRowBytes, g->rowBuffer);
        const uint32_t packed = PackBitsRow(row, g->rowBytes, g->packedBuffer);
        total += packed;
        if (write)
            if (VYStatus err = OutputWrite(g, g->packedBuffer, packed)) return err;
    }
    if (total > 0x7FFFFFFF) return kErrParam;
    *byteCount = static_cast<uint32_t>(total);
    return kErrNone;
}

// Samples arrive in big-endian order, so only a little-endian file swaps them: 12 34 becomes 34
// 12. The buffers must not overlap, or a swap would overwrite a byte it still has to read.
inline void Swap16Copy(const uint8_t* in, uint8_t* out, size_t words, bool bigEndian) {
    if (bigEndian) {
        std::memcpy(out, in, words * 2);
        return;
    }
    for (size_t i = 0; i < words; ++i) {
        out[2 * i] = in[2 * i + 1];
        out[2 * i + 1] = in[2 * i];
    }
}

}  // namespace

// Fills the buffer, flushes it whole and starts again until the rest fits. With a 100-byte buffer,
// 30 bytes free and 150 to write, 30 go in before the first flush, 100 before the second, and the
// last 20 stay pending.
VYStatus OutputWrite(TIFFCompressorGlobals* g, const void* bytes, uint32_t count) {
    TIFFOutputCursor& o = g->output;
    const auto* from = static_cast<const uint8_t*>(bytes);
    if (uint64_t{o.position} + count > 0x7FFFFFFF) return kErrParam;
    while (count > 0) {
        const int64_t room = o.bufferStart ? (o.bufferStart + o.bufferSize) - o.writePointer : 0;
        if (room >= static_cast<int64_t>(count)) {
            std::memcpy(o.writePointer, from, count);
            o.writePointer += count;
            Advance(o, count);
            return kErrNone;
        }
        // Without a flush procedure nothing goes past the buffer's end.
        if (!o.flushProc || room < 0 || o.bufferSize <= 0) return kErrCodecAborted;
        std::memcpy(o.writePointer, from, static_cast<size_t>(room));
        from += room;
        count -= static_cast<uint32_t>(room);
        Advance(o, static_cast<uint32_t>(room));
        if (VYStatus err = CallFlush(g, o.bufferStart, o.bufferSize)) return err;
        o.writePointer = o.bufferStart;
    }
    return kErrNone;
}

// Sends the part-filled buffer on; position stays as it is, because Advance has already counted
// those bytes.
VYStatus OutputFlush(TIFFCompressorGlobals* g) {
    TIFFOutputCursor& o = g->output;
    if (!o.flushProc) return kErrNone;
    const auto pending = static_cast<int32_t>(o.writePointer - o.bufferStart);
    if (pending > 0)
        if (VYStatus err = CallFlush(g, o.bufferStart, pending)) return err;
    o.writePointer = o.bufferStart;
    return kErrNone;
}

VYStatus OutputMove(TIFFCompressorGlobals* g, int32_t distance) {
    TIFFOutputCursor& o = g->output;
    const int64_t to = int64_t{o.position} + distance;
    if (to < 0 || to > 0x7FFFFFFF) return kErrParam;
    if (!o.flushProc) {
        // The write pointer moves within the buffer; past its end nothing could be written.
        const int64_t at = (o.writePointer - o.bufferStart) + int64_t{distance};
        if (at < 0 || at > o.bufferSize) return kErrCodecAborted;
        o.writePointer += distance;
    } else {
        // Pending bytes belong at the old position, so they must go out before the move. The null
        // data pointer in the second call marks its count as a distance to move, not a length.
        if (VYStatus err = OutputFlush(g)) return err;
        if (VYStatus err = CallFlush(g, nullptr, distance)) return err;
    }
    o.position = static_cast<uint32_t>(to);
    o.bytesWritten = std::max(o.bytesWritten, o.position);
    return kErrNone;
}

// Must stay in step with ConvertRow: true exactly for the depths and byte order where that fills
// its destination instead of returning the source.
bool RowNeedsConversion(const TIFFCompressorGlobals* g) {
    switch (g->depthCode) {
        case 24:
        case 32:
        case kTIFFDepthB32A:
        case kTIFFDepthB64A:
            return true;
        case kTIFFDepthB16G:
        case kTIFFDepthB48R:
            return g->bigEndian == 0;
        default:
            return false;
    }
}

// The result is either d or s itself, so callers must use the returned pointer. out keeps the
// start of the row because the alpha loops advance d.
const uint8_t* ConvertRow(TIFFCompressorGlobals* g, const uint8_t* s, uint8_t* d) {
    uint8_t* const out = d;
    const uint32_t w = g->width;
    const bool be = g->bigEndian != 0;
    switch (g->depthCode) {
        case 24:
            TIFFWriteRows().argbToRGB(s, d, w);
            return out;
        case 32:
            TIFFWriteRows().argbToRGBA(s, d, w);
            return out;
        case kTIFFDepthB16G:
        case kTIFFDepthB48R:
            if (be) return s;
            Swap16Copy(s, d, size_t{g->rowBytes} / 2, false);
            return out;
        // The first 16-bit word of each pixel moves behind the second: 80 00 12 34 becomes 12 34
        // 80 00 in a big-endian file and 34 12 00 80 in a little-endian one.
        case kTIFFDepthB32A:
            for (uint32_t x = 0; x < w; ++x, s += 4, d += 4) {
                Swap16Copy(s + 2, d, 1, be);
                Swap16Copy(s, d + 2, 1, be);
            }
            return out;
        // Alpha moves from first to last, so words A R G B become R G B A.
        case kTIFFDepthB64A:
            for (uint32_t x = 0; x < w; ++x, s += 8, d += 8) {
                Swap16Copy(s + 2, d, 3, be);
                Swap16Copy(s, d + 6, 1, be);
            }
            return out;
        default:
            return s;  // rows copied as they are
    }
}

namespace {

// Eight bytes from p, the byte at p in the low eight bits, whatever this machine's byte order.
inline uint64_t Load8(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
}
constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighs = 0x8080808080808080ull;

// The first position p in [i, limit) where three equal bytes start (p + 2 < n), or limit. Eight positions
// at a time: a zero byte of (x ^ y) | (y ^ z) marks one, and the lowest flagged byte is always exact.
inline uint32_t FindTriple(const uint8_t* row, uint32_t i, uint32_t limit, uint32_t n) {
    // A triple needs two bytes after its start, hence n - 2, with 0 for rows too short to subtract
    // from. The furthest load below touches i + 9, which i + 8 <= end keeps inside the row.
    const uint32_t end = std::min(limit, n >= 2 ? n - 2 : 0);
    for (; i + 8 <= end; i += 8) {
        const uint64_t x = Load8(row + i), y = Load8(row + i + 1), z = Load8(row + i + 2);
        const uint64_t t = (x ^ y) | (y ^ z);
        const uint64_t zero = (t - kOnes) & ~t & kHighs;
        // The flag is the top bit of its byte, so for 5 7 7 7 the lowest set bit is 15, and 15 / 8
        // gives position 1.
        if (zero) return i + static_cast<uint32_t>(std::countr_zero(zero)) / 8;
    }
    for (; i < end; ++i)
        if (row[i] == row[i + 1] && row[i] == row[i + 2]) return i;
    // Returning limit and not end lets the row's last two bytes join the literal.
    return limit;
}

// How many bytes from i equal row[i], at most `most`.
inline uint32_t RunLength(const uint8_t* row, uint32_t i, uint32_t most) {
    const uint64_t pattern = row[i] * kOnes;
    uint32_t k = 1;
    for (; k + 8 <= most; k += 8) {
        const uint64_t x = Load8(row + i + k) ^ pattern;
        if (x) return k + static_cast<uint32_t>(std::countr_zero(x)) / 8;
    }
    while (k < most && row[i + k] == row[i])
        ++k;
    return k;
}

}  // namespace

// Codes one row as repeat and literal records: AA AA AA 01 02 becomes FE AA 01 01 02. The output
// can need n bytes plus one for each started group of 128, and an empty row gives 0.
uint32_t PackBitsRow(const uint8_t* row, uint32_t n, uint8_t* out) {
    uint8_t* o = out;
    uint32_t i = 0;
    while (i < n) {
        const uint32_t run = RunLength(row, i, std::min<uint32_t>(128, n - i));
        // A pair stays in the literal, since coding it as a run saves nothing. Headers for 3 to
        // 128 repeats go from 0xFE down to 0x81, so 0x80 does not occur.
        if (run >= 3) {
            *o++ = static_cast<uint8_t>(1 - static_cast<int>(run));
            *o++ = row[i];
            i += run;
            continue;
        }
        // A literal run, closed before three equal bytes or at 128 bytes.
        const uint32_t start = i;
        // No triple starts at i here, so the search moves on by at least one byte, and length - 1
        // lies between 0 and 127.
        i = FindTriple(row, i, std::min<uint32_t>(n, start + 128), n);
        const uint32_t length = i - start;
        *o++ = static_cast<uint8_t>(length - 1);
        std::memcpy(o, row + start, length);
        o += length;
    }
    return static_cast<uint32_t>(o - out);
}

// write and record are independent: record without write sizes the strips and fills the tables,
// and write without record only emits data. rowsPerStrip must not be 0. With 100 lines at 32 per
// strip, the last strip has 4.
VYStatus WriteStrips(TIFFCompressorGlobals* g, const uint8_t* firstRow, int32_t sourceRowBytes,
                  int32_t startLine, int32_t stopLine, bool write, bool record) {
    if (startLine < 0 || stopLine < startLine || static_cast<uint32_t>(stopLine) > g->height ||
        static_cast<uint32_t>(startLine) % g->rowsPerStrip != 0)
        return kErrParam;
    TIFFField* offsets = record ? FindField(g->mainDirectory, kTIFFTagStripOffsets) : nullptr;
    TIFFField* counts = record ? FindField(g->mainDirectory, kTIFFTagStripByteCounts) : nullptr;
    if (record && (!offsets || !counts)) return kErrParam;
    const uint8_t* source = firstRow;
    for (uint32_t line = static_cast<uint32_t>(startLine); line < static_cast<uint32_t>(stopLine);) {
        const uint32_t rows = std::min(g->rowsPerStrip, static_cast<uint32_t>(stopLine) - line);
        uint32_t bytes = 0;
        const VYStatus err = g->compression == kTIFFCompressionPackBits
                              ? WriteStrip_PackBits(g, source, sourceRowBytes, rows, write, &bytes)
                              : WriteStrip_Uncompressed(g, source, sourceRowBytes, rows, write, &bytes);
        if (err) return err;
        if (record) {
            const uint32_t strip = line / g->rowsPerStrip;
            // The offset is stored before stripCursor moves past the strip, so the caller must
            // have set the cursor to the first strip's file offset.
            SetFieldLong(offsets, strip, g->stripCursor);
            SetFieldLong(counts, strip, bytes);
            if (uint64_t{g->stripCursor} + bytes > 0x7FFFFFFF) return kErrParam;
            g->stripCursor += bytes;
        }
        source += static_cast<ptrdiff_t>(rows) * sourceRowBytes;
        line += rows;
    }
    return kErrNone;
}
