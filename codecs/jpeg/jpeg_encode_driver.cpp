// The compressor's MCU loop: headers handed to the flush procedure, full MCUs gathered straight
// from the source and edge MCUs through a staging copy, restart markers with flushing, progress,
// and the end of the image.
#include <cstring>

#include "codecs/jpeg/jpeg_encode.h"
#include "codecs/jpeg/jpeg_markers.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"

namespace {

template <int kBytes>
void MovePart(const UInt8* src, SInt32 rowBytes, UInt8* staging, int columns, int rows, int mcuWidth,
              int mcuHeight) {
    const int stride = 4 * mcuWidth;
    for (int y = 0; y < rows; ++y) {
        const UInt8* s = src + static_cast<SInt64>(y) * rowBytes;
        UInt8* d = staging + y * stride;
        std::memcpy(d, s, static_cast<size_t>(columns) * kBytes);
        for (int x = columns; x < mcuWidth; ++x)
            std::memcpy(d + x * kBytes, s + (columns - 1) * kBytes, kBytes);
    }
    for (int y = rows; y < mcuHeight; ++y)
        std::memcpy(staging + y * stride, staging + (rows - 1) * stride, static_cast<size_t>(stride));
}

// Hands the bytes written since the buffer start to the flush procedure and empties the writer.
VYStatus FlushWriter(JPEGDGlobals* g, UInt8* buffer, const ICMFlushProcRecord* flush) {
    JPEGBitWriter* w = &g->enc.writer;
    const SInt64 n = w->position - buffer;
    const SInt64 size = w->end - buffer;
    g->enc.bytesFlushed += n;
    VYStatus err = flush->flushProc(reinterpret_cast<Ptr>(buffer), static_cast<int32_t>(n), flush->flushRefCon);
    const UInt32 accumulator = w->accumulator;
    const SInt32 bits = w->bitCount;
    setupwritebuffer(w, buffer, size);
    w->accumulator = accumulator;
    w->bitCount = bits;
    return err;
}

bool HasFlush(const ICMFlushProcRecord* flush) {
    return flush != nullptr && flush->flushProc != nullptr;
}

struct FlushContext {
    JPEGDGlobals* g;
    UInt8* buffer;
    const ICMFlushProcRecord* flush;
};

VYStatus jpegprecompressFlush(void* refCon) {
    auto* c = static_cast<FlushContext*>(refCon);
    return FlushWriter(c->g, c->buffer, c->flush) != kErrNone ? kErrCodecAborted : kErrNone;
}

}  // namespace

void move2partMB_longpixels(const UInt8* src, SInt32 rowBytes, UInt8* staging, int columns, int rows,
                            int mcuWidth, int mcuHeight) {
    MovePart<4>(src, rowBytes, staging, columns, rows, mcuWidth, mcuHeight);
}
void move2partMB_shortpixels(const UInt8* src, SInt32 rowBytes, UInt8* staging, int columns, int rows,
                             int mcuWidth, int mcuHeight) {
    MovePart<2>(src, rowBytes, staging, columns, rows, mcuWidth, mcuHeight);
}
void move2partMB_bytepixels(const UInt8* src, SInt32 rowBytes, UInt8* staging, int columns, int rows,
                            int mcuWidth, int mcuHeight) {
    MovePart<1>(src, rowBytes, staging, columns, rows, mcuWidth, mcuHeight);
}

SInt32 JPEGEncodeQuality(SInt32 q) {
    if (q < 0) q = 0;
    if (q >= 1024) return 0;
    return static_cast<SInt32>((static_cast<SInt64>(q) * q * q) >> 18) + 127;
}

VYStatus jpegprecompress(JPEGDGlobals* g, SInt32 Q, SInt32 width, SInt32 height, UInt16 restartInterval,
                      UInt8* buffer, SInt64, const ICMFlushProcRecord* flush, bool grey, Fixed hRes,
                      Fixed vRes) {
    for (SInt16& p : g->dcPredictors)
        p = 0;
    FlushContext context{g, buffer, flush};
    const bool flushing = HasFlush(flush);
    VYStatus err = set_marker(g, &g->enc.writer, width, height, Q, restartInterval, grey, hRes, vRes,
                           flushing ? jpegprecompressFlush : nullptr, &context);
    if (err == kErrNone && flushing) err = FlushWriter(g, buffer, flush) != kErrNone ? kErrCodecAborted : kErrNone;
    return err;
}

VYStatus DoRestartMarker(JPEGDGlobals* g, UInt8* buffer, const ICMFlushProcRecord* flush) {
    JPEGEncoderState& e = g->enc;
    if (--e.restartCountdown > 0) return kErrNone;
    JPEGWriterFillByte(&e.writer);
    pushbyte(&e.writer, 0xFF);
    pushbyte(&e.writer, static_cast<UInt8>(0xD0 + e.restartCounter % 8));
    ++e.restartCounter;
    for (SInt16& p : g->dcPredictors)
        p = 0;
    e.restartCountdown = e.imageRestartInterval;
    if (HasFlush(flush)) return FlushWriter(g, buffer, flush) != kErrNone ? kErrCodecAborted : kErrNone;
    return kErrNone;
}

VYStatus jpegcompress(JPEGDGlobals* g, const UInt8* source, SInt32 rowBytes, SInt32 width, SInt32 lines,
                   UInt8* buffer, SInt64 bufferSize, const ICMFlushProcRecord* flush, bool omitLastRestart,
                   const ICMProgressProcRecord* progress, OSType pixelFormat, bool grey) {
    JPEGEncoderState& e = g->enc;
    int mcuWidth, mcuHeight;
    switch (e.mcuSampling) {
        case 0x11:
            mcuWidth = mcuHeight = 8;
            break;
        case 0x21:
            mcuWidth = 16, mcuHeight = 8;
            break;
        case 0x22:
            mcuWidth = mcuHeight = 16;
            break;
        default:
            return kErrCodecUnsupportedSampling;
    }
    if (grey) mcuWidth = mcuHeight = 8;
    const int bpp = JPEGSourceBytesPerPixel(pixelFormat);
    auto move = bpp == 4   ? move2partMB_longpixels
                : bpp == 2 ? move2partMB_shortpixels
                           : move2partMB_bytepixels;
    const bool reporting = progress != nullptr && progress->progressProc != nullptr;
    if (reporting) {
        if (progress->progressProc(kCodecProgressOpen, 0, progress->progressRefCon) != kErrNone ||
            progress->progressProc(kCodecProgressUpdatePercent, 1, progress->progressRefCon) != kErrNone)
            return kErrCodecProgressAbort;
    }
    // The output limit is the writer's end: it writes nothing past it and stops the image there
    // (a margin before the end could not cover the worst case of one MCU).
    (void)bufferSize;
    if (VYStatus err = sendBlockSetup(g, source, rowBytes, pixelFormat, grey)) return err;

    const SInt32 across = (width + mcuWidth - 1) / mcuWidth;
    const SInt32 fullAcross = width / mcuWidth;
    const int edgeColumns = width - fullAcross * mcuWidth;
    const SInt32 rows = (lines + mcuHeight - 1) / mcuHeight;
    const SInt64 lastMCU = static_cast<SInt64>(rows) * across - 1;
    const SInt32 stagingRowBytes = 4 * mcuWidth;
    SInt64 index = 0;
    VYStatus err = kErrNone;
    for (SInt32 row = 0; row < rows && err == kErrNone; ++row) {
        const UInt8* line = source + static_cast<SInt64>(row) * mcuHeight * rowBytes;
        const int rowLines = lines - row * mcuHeight < mcuHeight ? lines - row * mcuHeight : mcuHeight;
        for (SInt32 m = 0; m < across; ++m, ++index) {
            const UInt8* at = line + static_cast<SInt64>(m) * mcuWidth * bpp;
            bool ok;
            if (m < fullAcross && rowLines == mcuHeight) {
                ok = sendBlock(g, at, rowBytes);
            } else {
                move(at, rowBytes, e.staging, m < fullAcross ? mcuWidth : edgeColumns, rowLines, mcuWidth,
                     mcuHeight);
                // The staging rows suit the vector gatherers; the scalar one is kept as chosen.
                ok = sendBlock(g, e.staging, stagingRowBytes);
            }
            if (!ok) {
                err = kErrParam;  // a client code table lacks a symbol this image needs
                break;
            }
            if (e.writer.overflow) {
                err = kErrCodecAborted;
                break;
            }
            if (e.imageRestartInterval != 0 && !(omitLastRestart && index == lastMCU)) {
                if ((err = DoRestartMarker(g, buffer, flush)) != kErrNone) break;
                if (e.writer.overflow) err = kErrCodecAborted;
            }
        }
        if (err == kErrNone && reporting &&
            progress->progressProc(kCodecProgressUpdatePercent,
                                   static_cast<Fixed>(static_cast<SInt64>(row) * mcuHeight * 65536 / lines),
                                   progress->progressRefCon) != kErrNone)
            err = kErrCodecProgressAbort;
    }
    if (reporting && progress->progressProc(kCodecProgressClose, 0, progress->progressRefCon) != kErrNone &&
        err == kErrNone)
        err = kErrCodecProgressAbort;
    return err;
}

VYStatus jpegpostcompress(JPEGDGlobals* g, UInt8* buffer, SInt64, const ICMFlushProcRecord* flush) {
    JPEGBitWriter* w = &g->enc.writer;
    JPEGWriterFillByte(w);
    if (g->codecSubtype != FourCC("mjpb")) placemarker(w, 0xD9);
    if (w->overflow) return kErrCodecAborted;
    if (HasFlush(flush)) return FlushWriter(g, buffer, flush) != kErrNone ? kErrCodecAborted : kErrNone;
    g->enc.bytesFlushed += w->position - buffer;
    return kErrNone;
}
