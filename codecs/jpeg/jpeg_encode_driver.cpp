// The compressor's MCU loop: headers handed to the flush procedure, full MCUs gathered straight
// from the source and edge MCUs through a staging copy, restart markers with flushing, progress,
// and the end of the image.
#include <algorithm>
#include <cstring>
#include <memory>

#include "codecs/base/transfer/transfer_bands.h"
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
    VYStatus err =
        flush->flushProc(reinterpret_cast<Ptr>(buffer), static_cast<int32_t>(n), flush->flushRefCon);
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

// MCUs made ready on the band threads, then written in order on the caller's: at most kReadyRows
// rows of them at a time, each row cut into pieces of at least kReadyPiece MCUs.
constexpr SInt32 kReadyRows = 16;
constexpr SInt32 kReadyPiece = 24;

// The MCU rows being made ready ahead of their writing: where they start, their shape, and their
// quantised blocks (in the encoder state's buffers, kept from band to band).
struct ReadyRows {
    const JPEGDGlobals* g;
    const UInt8* source;
    SInt32 rowBytes, lines, mcuWidth, mcuHeight, across, fullAcross;
    int edgeColumns, bpp, blocksPerMCU;
    void (*move)(const UInt8*, SInt32, UInt8*, int, int, int, int);
    SInt32 pieces;        // of a row
    SInt32 firstRow = 0;  // the MCU row in slot 0
    SInt16* q;
    UInt64* nonzero;

    SInt16* QOf(SInt32 slot, SInt32 m) const {
        return q + (static_cast<SInt64>(slot) * across + m) * blocksPerMCU * 64;
    }
    UInt64* MaskOf(SInt32 slot, SInt32 m) const {
        return nonzero + (static_cast<SInt64>(slot) * across + m) * blocksPerMCU;
    }

    // One piece of a row into its slot; edge MCUs through a staging copy of the thread's own.
    static void Piece(void* arg, int32_t job) {
        const ReadyRows& r = *static_cast<const ReadyRows*>(arg);
        const SInt32 slot = job / r.pieces, piece = job % r.pieces;
        const SInt32 row = r.firstRow + slot;
        const SInt32 from = static_cast<SInt32>(static_cast<SInt64>(r.across) * piece / r.pieces);
        const SInt32 to = static_cast<SInt32>(static_cast<SInt64>(r.across) * (piece + 1) / r.pieces);
        const UInt8* line = r.source + static_cast<SInt64>(row) * r.mcuHeight * r.rowBytes;
        const int rowLines =
            r.lines - row * r.mcuHeight < r.mcuHeight ? r.lines - row * r.mcuHeight : r.mcuHeight;
        alignas(16) UInt8 staging[sizeof JPEGEncoderState::staging];
        for (SInt32 m = from; m < to; ++m) {
            const UInt8* at = line + static_cast<SInt64>(m) * r.mcuWidth * r.bpp;
            if (m < r.fullAcross && rowLines == r.mcuHeight) {
                JPEGPrepareMCU(r.g, at, r.rowBytes, r.QOf(slot, m), r.MaskOf(slot, m));
            } else {
                r.move(at, r.rowBytes, staging, m < r.fullAcross ? r.mcuWidth : r.edgeColumns, rowLines,
                       r.mcuWidth, r.mcuHeight);
                JPEGPrepareMCU(r.g, staging, 4 * r.mcuWidth, r.QOf(slot, m), r.MaskOf(slot, m));
            }
        }
    }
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
    if (err == kErrNone && flushing)
        err = FlushWriter(g, buffer, flush) != kErrNone ? kErrCodecAborted : kErrNone;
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
    // A large image has its MCUs gathered, transformed and quantised on the band threads, kReadyRows
    // rows at a time, and written here in order: the same bytes as one MCU after another.
    std::unique_ptr<ReadyRows> ready;
    const unsigned threads = YUVTransferBandThreads();
    if (threads > 1 && across >= 2 * kReadyPiece) {
        ready = std::make_unique<ReadyRows>();
        ReadyRows& r = *ready;
        r.g = g;
        r.source = source;
        r.rowBytes = rowBytes;
        r.lines = lines;
        r.mcuWidth = mcuWidth;
        r.mcuHeight = mcuHeight;
        r.across = across;
        r.fullAcross = fullAcross;
        r.edgeColumns = edgeColumns;
        r.bpp = bpp;
        r.blocksPerMCU = e.lumaBlocks + e.chromaBlocks;
        r.move = move;
        // Two pieces a thread, so that a thread woken late finds the others' pieces taken.
        r.pieces = std::min<SInt32>(across / kReadyPiece, static_cast<SInt32>(2 * threads));
        const size_t mcus = static_cast<size_t>(std::min(rows, kReadyRows)) * static_cast<size_t>(across);
        const size_t blocks = mcus * static_cast<size_t>(r.blocksPerMCU);
        if (e.readyBlocks.size() < blocks * 64) e.readyBlocks.resize(blocks * 64);
        if (e.readyMasks.size() < blocks) e.readyMasks.resize(blocks);
        r.q = e.readyBlocks.data();
        r.nonzero = e.readyMasks.data();
    }
    // After each MCU: a full buffer ends the image; a restart marker where one falls due.
    auto afterMCU = [&]() {
        if (e.writer.overflow) {
            err = kErrCodecAborted;
            return false;
        }
        if (e.imageRestartInterval != 0 && !(omitLastRestart && index == lastMCU)) {
            if ((err = DoRestartMarker(g, buffer, flush)) != kErrNone) return false;
            if (e.writer.overflow) err = kErrCodecAborted;
        }
        return true;
    };
    for (SInt32 row = 0; row < rows && err == kErrNone; ++row) {
        if (ready && row % kReadyRows == 0) {
            ready->firstRow = row;
            YUVTransferRunBands(std::min(kReadyRows, rows - row) * ready->pieces, ReadyRows::Piece,
                                ready.get());
        }
        if (ready) {
            // The row's MCUs as they were made ready.
            const SInt32 slot = row - ready->firstRow;
            for (SInt32 m = 0; m < across; ++m, ++index) {
                if (!JPEGCodeMCU(g, ready->QOf(slot, m), ready->MaskOf(slot, m))) {
                    err = kErrParam;
                    break;
                }
                if (!afterMCU()) break;
            }
        } else {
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
                if (!afterMCU()) break;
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
