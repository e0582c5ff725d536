// The GIF decompressor's spool, its LZW decoder, the six pixel writers and the row order.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "codecs/image/gif/gif_decompress_routines.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/status.h"

namespace {

// Bytes kept zeroed after the spool's buffer: a code is read as three bytes even when fewer remain.
constexpr int32_t kSpoolPad = 4;
// Bytes of the buffer a sub-block read leaves free.
constexpr int32_t kSubBlockRoom = 256;

// Copies n bytes of the source into `to`, through the data-loading procedure when there is one.
VYStatus LoadSource(GIFSpooler* s, uint8_t* to, int32_t n) {
    if (n <= 0) return kErrNone;
    if (s->dataProc) {
        if (VYStatus err = s->dataProc(&s->source, n, s->dataRefCon)) return err;
        if (s->sized) s->sourceLeft = std::max<int64_t>(s->sourceLeft - n, 0);
    } else {
        // The data lies at the source: never read past its end.
        if (n > s->sourceLeft) return kErrCodecBadData;
        s->sourceLeft -= n;
    }
    if (!s->source) return kErrCodecBadData;
    std::memcpy(to, s->source, static_cast<size_t>(n));
    s->source += n;
    return kErrNone;
}

}  // namespace

VYStatus SpoolerRead(GIFSpooler* s, uint8_t** readPointer, int32_t count, bool subBlocks) {
    const int64_t offset = *readPointer - s->buffer;
    if (offset < 0 || offset > s->valid) return kErrCodecBadData;
    if (count < 0) return kErrCodecBadData;
    if (s->size < count) {
        const int32_t size = count + 1024;
        auto* grown = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(size) + kSpoolPad, 1));
        if (!grown) return kErrMemFull;
        std::memcpy(grown, s->buffer, static_cast<size_t>(s->valid));
        std::free(s->buffer);
        s->buffer = grown;
        s->size = size;
        *readPointer = grown + offset;
    }
    if (s->ended) return kErrNone;
    const int32_t unread = s->valid - static_cast<int32_t>(offset);
    if (unread >= count) return kErrNone;
    std::memmove(s->buffer, *readPointer, static_cast<size_t>(unread));
    s->valid = unread;
    *readPointer = s->buffer;
    if (!subBlocks) {
        const int32_t missing = count - unread;
        if (VYStatus err = LoadSource(s, s->buffer + s->valid, missing)) return err;
        s->valid += missing;
        return kErrNone;
    }
    while (s->size - s->valid > kSubBlockRoom) {
        uint8_t length = 0;
        if (VYStatus err = LoadSource(s, &length, 1)) return err;
        if (length == 0) {
            s->ended = true;
            break;
        }
        if (VYStatus err = LoadSource(s, s->buffer + s->valid, length)) return err;
        s->valid += length;
    }
    return kErrNone;
}

VYStatus SpoolerReadByte(GIFSpooler* s, uint8_t** readPointer, uint8_t* value) {
    if (VYStatus err = SpoolerRead(s, readPointer, 1, false)) return err;
    if (*readPointer >= s->buffer + s->valid) return kErrCodecBadData;
    *value = *(*readPointer)++;
    return kErrNone;
}

VYStatus SpoolerEndSubBlocks(GIFSpooler* s, uint8_t** readPointer) {
    // What is in the buffer are data bytes of the sub-blocks read so far: the rest of them follow at the
    // source, up to the zero-length one.
    while (!s->ended) {
        uint8_t length = 0;
        if (VYStatus err = LoadSource(s, &length, 1)) return err;
        if (length == 0) break;
        if (VYStatus err = LoadSource(s, s->buffer, length)) return err;
    }
    s->ended = false;
    s->valid = 0;
    *readPointer = s->buffer;
    return kErrNone;
}

bool SpoolerMayHoldMore(const GIFSpooler& s) {
    return s.sized && s.sourceLeft > 0;
}

namespace {

// Stores the bits gathered for the cursor's current word when some are pending.
inline void FlushMaskWord(GIFMaskCursor* m) {
    if (m->currentBit != 0x8000) {
        StoreBE16(reinterpret_cast<uint8_t*>(m->pointer), m->accumulator);
        m->pointer += 2;
    }
    m->accumulator = 0;
    m->currentBit = 0x8000;
}

inline void PutMaskBit(GIFMaskCursor* m, bool set) {
    if (set) m->accumulator |= m->currentBit;
    m->currentBit >>= 1;
    if (m->currentBit == 0) {
        StoreBE16(reinterpret_cast<uint8_t*>(m->pointer), m->accumulator);
        m->pointer += 2;
        m->accumulator = 0;
        m->currentBit = 0x8000;
    }
}

inline bool RowShown(const GIFOutputState& out, int row) {
    return row < out.shownHeight;
}

// Starts the cursor at frame row `row`.
inline void RestartMask(GIFMaskCursor* m, uint16_t row) {
    m->pointer = m->rowStart + static_cast<ptrdiff_t>(row) * m->rowBytes;
    m->currentBit = m->startBit;
    m->accumulator = 0;
}

// The next row of the frame: -999 once the image is complete, else the progress procedure's answer. Rows
// off the screen take no pixels and no mask bits.
VYStatus NextLine(GIFDecompressorGlobals* g, GIFSpooler* spool, uint8_t** readPointer, GIFOutputState* out) {
    const bool wasShown = RowShown(*out, out->row);
    int row = out->row;
    if (!out->interlaced) {
        ++row;
    } else {
        static constexpr int kStep[4] = {8, 8, 4, 2};
        static constexpr int kFirst[4] = {0, 4, 2, 1};
        row += kStep[out->pass];
        while (row >= out->height && out->pass < 3) {
            ++out->pass;
            row = kFirst[out->pass];
        }
    }
    ++out->rowsCompleted;
    if (wasShown && g->hostMask) FlushMaskWord(&g->mask);
    if (wasShown && g->savePerPixel) FlushMaskWord(&g->saveMaskCursor);
    if (row >= out->height) {
        out->row = out->height;
        return kGIFImageDone;
    }
    out->row = static_cast<uint16_t>(row);
    out->pixelsLeftInRow = out->width;
    out->column = 0;
    if (RowShown(*out, out->row)) {
        out->current = out->frameOrigin + static_cast<ptrdiff_t>(row) * out->rowBytes;
        if (g->hostMask) RestartMask(&g->mask, out->row);
        if (g->savePerPixel) {
            g->savePointer = g->saveRowStart + static_cast<ptrdiff_t>(row) * g->saveBuffer.rowBytes;
            RestartMask(&g->saveMaskCursor, out->row);
        }
    }
    // Enough compressed data for the row ahead.
    if (VYStatus err = SpoolerRead(spool, readPointer, out->lookAhead, true)) return err;
    if (g->progressProc) {
        if (VYStatus err = g->progressProc(1, FixDiv(out->rowsCompleted, out->height), g->progressRefCon))
            return err;
    }
    return kErrNone;
}

template <int Bytes>
inline void StorePixel(uint8_t* d, uint32_t v) {
    if constexpr (Bytes == 1) {
        *d = static_cast<uint8_t>(v);
    } else if constexpr (Bytes == 2) {
        std::memcpy(d, &v, 2);
    } else {
        std::memcpy(d, &v, 4);
    }
}

// Writes the string on the stack (its last character first) into the rows: one destination pixel per
// colour index, the next row begun whenever one is full.
template <int Bytes, bool Transparent>
VYStatus OutputPixels(GIFDecompressorGlobals* g, GIFSpooler* spool, const uint8_t* stack, int length,
                      GIFOutputState* out, uint8_t** readPointer, const uint32_t* pixels,
                      int transparentIndex) {
    while (length > 0) {
        const int run = std::min(length, out->pixelsLeftInRow);
        // Pixels off the screen are decoded and dropped.
        const int n = RowShown(*out, out->row) ? std::clamp(out->shownWidth - out->column, 0, run) : 0;
        out->column += run;
        out->pixelsLeftInRow -= run;
        const int dropped = run - n;
        uint8_t* d = out->current;
        if constexpr (!Transparent) {
            for (int k = 0; k < n; ++k, d += Bytes)
                StorePixel<Bytes>(d, pixels[stack[--length]]);
        } else if (!g->hostMask && !g->savePerPixel) {
            for (int k = 0; k < n; ++k, d += Bytes) {
                const int index = stack[--length];
                if (index != transparentIndex) StorePixel<Bytes>(d, pixels[index]);
            }
        } else {
            for (int k = 0; k < n; ++k, d += Bytes) {
                const int index = stack[--length];
                const bool opaque = index != transparentIndex;
                if (g->savePerPixel) {
                    if (opaque) std::memcpy(g->savePointer, d, Bytes);
                    g->savePointer += Bytes;
                    PutMaskBit(&g->saveMaskCursor, opaque);
                }
                if (g->hostMask) PutMaskBit(&g->mask, opaque);
                if (opaque) StorePixel<Bytes>(d, pixels[index]);
            }
        }
        out->current = d;
        length -= dropped;
        if (out->pixelsLeftInRow == 0) {
            if (VYStatus err = NextLine(g, spool, readPointer, out)) return err;
        }
    }
    return kErrNone;
}

// The codes of one image, least significant bit first, from data sub-blocks.
class CodeReader {
  public:
    CodeReader(GIFSpooler* spool, uint8_t** readPointer, int32_t lookAhead)
        : spool_(spool), readPointer_(readPointer), lookAhead_(lookAhead) {}

    // The next code of `width` bits; kErrCodecBadData when it lies beyond the data.
    VYStatus Read(int width, int* code) {
        uint8_t* p = *readPointer_;
        const int needed = (bitOffset_ + width + 7) >> 3;
        if (p + needed > spool_->buffer + spool_->valid) {
            // Codes can run ahead of the per-row look-ahead (a run of clear codes): load more while there
            // is more.
            if (spool_->ended) return kErrCodecBadData;
            if (VYStatus err = SpoolerRead(spool_, readPointer_, std::max(lookAhead_, needed + 1), true))
                return err;
            p = *readPointer_;
            if (p + needed > spool_->buffer + spool_->valid) return kErrCodecBadData;
        }
        const uint32_t v = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16;
        *code = static_cast<int>((v >> bitOffset_) & ((1u << width) - 1));
        bitOffset_ += width;
        *readPointer_ = p + (bitOffset_ >> 3);
        bitOffset_ &= 7;
        return kErrNone;
    }

  private:
    GIFSpooler* spool_;
    uint8_t** readPointer_;
    int32_t lookAhead_;
    int bitOffset_ = 0;
};

template <int Bytes, bool Transparent>
VYStatus Decode(GIFDecompressorGlobals* g, GIFSpooler* spool, uint8_t** readPointer, GIFOutputState* out,
                const GIFDecodeTarget& target, int minimumCodeSize, uint16_t* prefix, uint8_t* suffix) {
    const int clear = 1 << minimumCodeSize;
    const int end = clear + 1;
    uint8_t* const stack = g->stack;
    CodeReader reader(spool, readPointer, out->lookAhead);
    auto write = [&](int length) {
        return OutputPixels<Bytes, Transparent>(g, spool, stack, length, out, readPointer, target.pixels,
                                                target.transparentIndex);
    };
    int code = 0;
    if (VYStatus err = reader.Read(minimumCodeSize + 1, &code)) return err;
    // A stream should begin with a clear code; one that does not begins as if it did (as browsers and
    // ffmpeg read it): its first code is the first after the clear.
    bool read = code == clear;
    for (;;) {
        // After a clear code.
        int width = minimumCodeSize + 1;
        int limit = 1 << width;
        int nextFree = clear + 2;
        while (read) {
            if (VYStatus err = reader.Read(width, &code)) return err;
            read = code == clear;
        }
        read = true;
        if (code == end) return kErrNone;
        if (code > clear + 2) return kErrCodecBadData;
        stack[0] = static_cast<uint8_t>(code);
        if (VYStatus err = write(1)) return err == kGIFImageDone ? kErrNone : err;
        int previous = code;
        uint8_t previousFirst = static_cast<uint8_t>(code);
        if (width == 2) {
            width = 3;
            limit = 8;
        }
        for (;;) {
            if (VYStatus err = reader.Read(width, &code)) return err;
            if (code == clear) break;
            if (code == end) return kErrNone;
            // A full table takes no more entries: codes go on at 12 bits until a clear code (a deferred
            // clear), each one of the table's strings.
            const bool full = nextFree >= kGIFTableSize;
            if (code > nextFree) return kErrCodecBadData;
            int length = 0;
            int c = code;
            if (code == nextFree) {
                stack[length++] = previousFirst;
                c = previous;
            }
            while (c > end) {
                if (length >= kGIFTableSize) return kErrCodecBadData;
                stack[length++] = suffix[c];
                c = prefix[c];
            }
            const auto first = static_cast<uint8_t>(c);
            stack[length++] = first;
            if (VYStatus err = write(length)) return err == kGIFImageDone ? kErrNone : err;
            if (!full) {
                prefix[nextFree] = static_cast<uint16_t>(previous);
                suffix[nextFree] = first;
                ++nextFree;
                if (nextFree == limit && width < 12) {
                    ++width;
                    limit <<= 1;
                }
            }
            previous = code;
            previousFirst = first;
        }
    }
}

}  // namespace

VYStatus DecodeGIFImage(GIFDecompressorGlobals* g, GIFSpooler* spool, uint8_t** readPointer,
                        GIFOutputState* out, const GIFDecodeTarget& target) {
    uint8_t minimumCodeSize = 0;
    if (VYStatus err = SpoolerReadByte(spool, readPointer, &minimumCodeSize)) return err;
    // The tables hold 4096 codes: the first code must have room to grow.
    if (minimumCodeSize == 0 || minimumCodeSize > 11) return kErrCodecBadData;
    if (VYStatus err = SpoolerRead(spool, readPointer, out->lookAhead, true)) return err;
    auto* prefix = static_cast<uint16_t*>(std::calloc(kGIFTableSize, sizeof(uint16_t)));
    auto* suffix = static_cast<uint8_t*>(std::calloc(kGIFTableSize, 1));
    VYStatus err = prefix && suffix ? kErrNone : kErrMemFull;
    const int s = minimumCodeSize;
    if (err == kErrNone) {
        const bool t = target.transparentIndex >= 0;
        switch (target.pixelSize) {
            case 8:
                err = t ? Decode<1, true>(g, spool, readPointer, out, target, s, prefix, suffix)
                        : Decode<1, false>(g, spool, readPointer, out, target, s, prefix, suffix);
                break;
            case 16:
                err = t ? Decode<2, true>(g, spool, readPointer, out, target, s, prefix, suffix)
                        : Decode<2, false>(g, spool, readPointer, out, target, s, prefix, suffix);
                break;
            case 32:
                err = t ? Decode<4, true>(g, spool, readPointer, out, target, s, prefix, suffix)
                        : Decode<4, false>(g, spool, readPointer, out, target, s, prefix, suffix);
                break;
            default:
                err = kErrParam;
                break;
        }
    }
    std::free(prefix);
    std::free(suffix);
    // The bits of a row the image ended in.
    if (out->row < out->height && RowShown(*out, out->row)) {
        if (g->hostMask) FlushMaskWord(&g->mask);
        if (g->savePerPixel) FlushMaskWord(&g->saveMaskCursor);
    }
    return err;
}
