// The compressed size of a frame: its headers parsed, every MCU entropy-skipped, then the
// bytes up to and including the end-of-image marker.
#include "codecs/jpeg/jpeg_geometry.h"
#include "codecs/jpeg/jpeg_markers.h"
#include "codecs/jpeg/jpeg_mcu.h"
#include "host/core/status.h"

namespace {

VYStatus Ask(JPEGBitReader* r, SInt32 bytes, const ICMDataProcRecord* proc) {
    if (proc == nullptr || proc->dataProc == nullptr) return kErrNone;
    Ptr slot;
    return SuckBits(r, bytes, &slot, proc);
}

}  // namespace

SInt32 jpeggetsize(JPEGDGlobals* g, Ptr data, SInt32 bufferSize, const ICMDataProcRecord* dataProc,
                   SInt32 quality) {
    JPEGBitReader* r = &g->reader;
    setupreadbuffer(r, reinterpret_cast<const UInt8*>(data),
                    bufferSize > 0 ? static_cast<UInt32>(bufferSize) : 0);
    r->displacement = 0;
    if (Ask(r, kJPEGDataAhead, dataProc) != kErrNone) return kErrCodecAborted;
    reset_DC_pred(g);
    r->fieldHeader = nullptr;
    UInt16 width = 0, height = 0;
    if (marker_detect(g, r, &width, &height, kJPEGTablesFree, kJPEGFullParse, dataProc) != kErrNone)
        return kErrCodecBadData;
    int mcuWidth, mcuHeight;
    if (!JPEGMCUSize(g->mcuShape, &mcuWidth, &mcuHeight)) return kErrParam;

    if (!g->progressive) {
        // The progressive frame's parse ends at its frame header; nothing is skipped.
        const SInt32 across = (width + mcuWidth - 1) / mcuWidth;
        const SInt32 rows = (height + mcuHeight - 1) / mcuHeight;
        const bool withProc = dataProc != nullptr && dataProc->dataProc != nullptr;
        const SInt32 rowEstimate = MAX_SCAN_SIZE(width + mcuWidth, mcuHeight, quality);
        const SInt32 mcuEstimate = MAX_SCAN_SIZE(mcuWidth, mcuHeight, quality);
        const bool perRow = !withProc || bufferSize >= rowEstimate;
        if (!perRow && bufferSize < mcuEstimate) return kErrCodecAborted;
        for (SInt32 row = 0; row < rows; ++row) {
            if (perRow) {
                if (Ask(r, rowEstimate, dataProc) != kErrNone) return kErrCodecAborted;
                if (skipMB(g, across) != 0) return kErrCodecBadData;
            } else {
                for (SInt32 n = 0; n < across; ++n) {
                    if (Ask(r, mcuEstimate, dataProc) != kErrNone) return kErrCodecAborted;
                    if (skipMB(g, 1) != 0) return kErrCodecBadData;
                }
            }
        }
    }

    // Back to the byte holding the next unread bit, then on to the end-of-image marker: past
    // entropy-coded bytes (where a 0xFF is stuffed or starts a restart marker) and over marker
    // segments by their lengths, so that a 0xD9 inside tables or data is not taken for it.
    UndoPrefetch(r);
    UInt8 b = xpopbyte(r);
    if (b != 0xD9) {
        for (;;) {
            while (b != 0xFF) {
                b = JPEGReaderNextByte(r);
                if (r->bytesPastEnd > 0) return kErrCodecBadData;
            }
            while (b == 0xFF) {
                b = JPEGReaderNextByte(r);
                if (r->bytesPastEnd > 0) return kErrCodecBadData;
            }
            if (b == 0xD9) break;
            if (b == 0x00 || b == 0x01 || (b >= 0xD0 && b <= 0xD8)) continue;
            const UInt32 length = popbytes(r, 2);
            if (r->bytesPastEnd > 0 || length < 2 || r->end - r->position < static_cast<SInt64>(length) - 2)
                return kErrCodecBadData;
            r->position += length - 2;
            b = 0;
        }
    }
    return r->displacement + (getdbitcount(r) + 7) / 8;
}
