// Band compression: the quality, the MCU sampling and the restart interval of an image, then the
// headers and MCUs of a JFIF/Exif band, or the one or two fields of a Motion-JPEG frame.
#include <algorithm>
#include <cstring>

#include "codecs/jpeg/jpeg_compress_routines.h"
#include "codecs/jpeg/jpeg_encode.h"
#include "codecs/jpeg/jpeg_geometry.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/image_description.h"

namespace {

// Compresses an image band by band, or a whole Motion-JPEG frame in one call. JPEG_CBandCompress
// checks the source pixels, settles sampling and restart interval on the first band, and keeps
// them with the writer in g->enc, where later bands pick them up; bands must therefore arrive in
// order, beginning with one flagged first. A JFIF band then goes through jpegcompress, with
// jpegprecompress before the first and jpegpostcompress after the last. For the Motion-JPEG types
// the first band hands everything to CompressFields, which runs those three steps once per field.
constexpr OSType kJPEG = FourCC("jpeg");
constexpr OSType kMJPB = FourCC("mjpb");

// A pixmap without a pixelFormat is described by its depth, so a plain 32-bit one gives the format
// value 32.
OSType FormatOf(const PixMap& pm) {
    return pm.pixelFormat != 0 ? pm.pixelFormat : static_cast<OSType>(pm.pixelSize);
}

bool TwoByteYUV(OSType f) {
    return f == FourCC("yuvs") || f == FourCC("yuvu") || f == FourCC("2vuy");
}

bool HasFlush(const ICMFlushProcRecord& f) {
    return f.flushProc != nullptr;
}

// Returns the luma sampling with the horizontal factor in the high four bits and the vertical one
// in the low four, so 0x21 is two across and one down. The order of the tests matters: grey
// overrides a sampling set by the client, and the client's overrides the choice by quality.
UInt8 ChooseSampling(const JPEGDGlobals* g, bool grey, SInt32 Q, SInt32 spatial, const PixMap& pm,
                     OSType format) {
    if (grey) return 0x11;
    if (g->enc.samplingY != 0) return g->enc.samplingY;
    if (Q == 0) return TwoByteYUV(format) ? 0x21 : 0x11;
    if (spatial < 768) return 0x22;
    if (pm.pixelSize > 8) return 0x21;
    if (pm.pixelSize == 8) {
        // A missing colour table counts as seed 0 and so gives 0x22.
        const SInt32 seed = pm.pmTable != nullptr && *pm.pmTable != nullptr ? (*pm.pmTable)->ctSeed : 0;
        return seed <= 127 ? 0x22 : 0x21;
    }
    return 0x22;
}

// The restart interval of the image (first band); kErrCodecAborted when none fits the buffer.
VYStatus ChooseRestartInterval(JPEGDGlobals* g, SInt32 width, bool grey, SInt32 Q, SInt32 spatial, bool flushing,
                            SInt64 bufferSize, UInt16* out) {
    JPEGEncoderState& e = g->enc;
    *out = 0;
    if (g->codecSubtype == kMJPB) return kErrNone;  // format B has no restart markers
    // Needs e.mcuSampling, so ChooseSampling must have run for this image.
    const int h = (e.mcuSampling >> 4) & 0xF;
    SInt32 interval = 0;
    if (e.rtpjMode == 1) {
        // Without a preset interval, mode 1 uses one row of MCUs, rounded up: width 100 with h = 2
        // gives (100 + 15) / 16 = 7.
        interval = e.restartInterval != 0 ? e.restartInterval : (width + 8 * h - 1) / (8 * h);
    } else if (e.rtpjMode == 0) {
        interval = e.restartInterval;
    }
    // With a flush procedure the buffer may be far smaller than the image, so the interval is cut
    // until the estimate for one interval fits. Mode 2 keeps interval 0 and skips this.
    if (flushing && e.rtpjMode != 2) {
        SInt32 unit = 16, probe = 16;
        if (interval == 0) {
            if (grey || Q == 0) {
                unit = probe = 8;
                interval = (width + 7) / 8;
            } else {
                interval = (width + 15) / 16;
            }
        }
        // Size estimate for n MCUs laid side by side, each `unit` pixels wide, in a strip `probe`
        // lines high.
        auto quarter = [&](SInt32 n) { return MAX_SCAN_SIZE(n * unit, probe, spatial) / 4; };
        while (bufferSize < quarter(interval)) {
            // Halves while even half is too big, then steps down by one, ending on the largest
            // interval that fits. From 40, if 20 is too big but 10 fits, it goes to 20, then 19,
            // 18 and so on.
            if (bufferSize < quarter(interval / 2)) {
                interval /= 2;
            } else {
                interval -= 1;
            }
            if (interval < 1) return kErrCodecAborted;
        }
    }
    *out = static_cast<UInt16>(std::min<SInt32>(interval, 0xFFFF));
    return kErrNone;
}

// The Motion-JPEG frame: one or two fields, each a complete image with its own headers.
VYStatus CompressFields(JPEGDGlobals* g, CodecCompressParams* p, const ImageDescriptionFields& f, SInt32 Q,
                     UInt16 interval, bool grey, OSType format, SInt32 rowBytes) {
    JPEGEncoderState& e = g->enc;
    const bool b = g->codecSubtype == kMJPB;
    UInt8* const dest = reinterpret_cast<UInt8*>(p->data);
    const SInt64 room = e.outputLimit;
    // An image of one line is coded as a single field, since a second one would have no lines.
    const int fields = f.height < 2 ? 1 : e.fieldCount == 2 ? 2 : 1;
    SInt64 total = 0;
    UInt8* fieldStart = dest;
    for (int n = 0; n < fields; ++n) {
        // Field 1 takes the even lines when the top field comes first, else the odd ones.
        const int parity = fields == 1 ? 0 : (n == 0) == (e.topFieldFirst != 0) ? 0 : 1;
        // The even lines get the extra one of an odd height: 5 lines split into 3 even and 2 odd.
        const SInt32 lines = fields == 1 ? f.height : parity == 0 ? (f.height + 1) / 2 : f.height / 2;
        const SInt64 fieldRoom = room - (fieldStart - dest);
        // The padding of the first field may have used up the buffer exactly, leaving nothing for
        // the second.
        if (fieldRoom <= 0) return kErrCodecAborted;
        setupwritebuffer(&e.writer, fieldStart, fieldRoom);
        e.fieldStart = fieldStart;
        // The limit is narrowed to this field's room while it is coded and put back below, before
        // the error check, so that a failure does not leave the narrowed value behind.
        e.outputLimit = fieldRoom;
        e.bytesFlushed = 0;
        const UInt8* source = reinterpret_cast<const UInt8*>(p->srcPixMap.baseAddr) + parity * rowBytes;
        const SInt32 step = fields == 1 ? rowBytes : 2 * rowBytes;
        // No flush procedure is passed here or below: the sizes are written into the field's
        // header after its data, so the field must still be in the buffer.
        VYStatus err = jpegprecompress(g, Q, f.width, lines, interval, fieldStart, fieldRoom, nullptr, grey,
                                    f.hRes, f.vRes);
        if (err == kErrNone)
            err = jpegcompress(g, source, step, f.width, lines, fieldStart, fieldRoom, nullptr, true,
                               &p->progressProcRecord, format, grey);
        if (err == kErrNone) err = jpegpostcompress(g, fieldStart, fieldRoom, nullptr);
        e.outputLimit = room;
        if (err != kErrNone) return err;
        UInt8* header = e.fieldHeader;
        const SInt64 size = e.writer.position - fieldStart;
        // Rounds up to a multiple of 16, so a field of 1000 bytes takes 1008 and one of 1008 stays
        // as it is.
        const SInt64 padded = (size + 15) / 16 * 16;
        if (padded > fieldRoom) return kErrCodecAborted;
        // JPEG allows extra 0xFF bytes before a marker, so this padding can stand between two
        // fields; format B, which has no markers, gets zeros.
        std::memset(fieldStart + size, b ? 0x00 : 0xFF, static_cast<size_t>(padded - size));
        SetMJPGHeaderWord(header, kMJPGFieldSize, static_cast<UInt32>(size));
        SetMJPGHeaderWord(header, kMJPGPaddedFieldSize, static_cast<UInt32>(padded));
        // The offset counts from the start of this field, and 0 marks the last one.
        SetMJPGHeaderWord(header, kMJPGOffsetToNextField, n + 1 < fields ? static_cast<UInt32>(padded) : 0);
        total += padded;
        fieldStart += padded;
    }
    // The pointer leads into the caller's buffer, so it is dropped before that buffer is handed
    // on.
    e.fieldHeader = nullptr;
    e.totalSize = total;
    // The frame leaves the buffer whole: its field headers point into it.
    if (HasFlush(p->flushProcRecord) && p->flushProcRecord.flushProc(p->data, static_cast<int32_t>(total),
                                                                     p->flushProcRecord.flushRefCon) != kErrNone)
        return kErrCodecAborted;
    return kErrNone;
}

}  // namespace

VYStatus JPEG_CBandCompress(JPEGDGlobals* g, CodecCompressParams* p) {
    if (p == nullptr || p->data == nullptr) return kErrParam;
    JPEGEncoderState& e = g->enc;
    ImageDescriptionFields f{};
    if (VYStatus err = GetImageDescriptionFields(p->imageDescription, &f)) return err;
    const PixMap& pm = p->srcPixMap;
    const OSType format = FormatOf(pm);
    // 16-bit pixels are taken only as one of the two-byte YUV formats; RGB at that depth is
    // refused.
    const bool sizeOK = pm.pixelSize == 32 || pm.pixelSize == 8 || (pm.pixelSize == 16 && TwoByteYUV(format));
    if (!sizeOK) return kErrParam;
    const bool grey = f.depth == 40;
    const SInt32 spatial = static_cast<SInt32>(std::min<CodecQ>(p->spatialQuality, 1024));
    const SInt32 Q = JPEGEncodeQuality(spatial);
    e.quality = Q;
    // Cleared on every call, because the end of this method adds it to totalSize as this band's
    // share.
    e.bytesFlushed = 0;
    const bool motion = g->codecSubtype != kJPEG;
    const bool flushing = HasFlush(p->flushProcRecord);
    const bool first = (p->conditionFlags & kCodecConditionFirstBand) != 0;
    const bool last = (p->conditionFlags & kCodecConditionLastBand) != 0;

    // The band's pixels must be there: every line of the band, every pixel of a line.
    const SInt32 rowBytes = VYGetPixMapPtrRowBytes(&pm);
    // Motion-JPEG ignores the band's lines and needs the full image height in the pixmap.
    const SInt32 lines = motion ? f.height : p->stopLine - p->startLine;
    const int bpp = JPEGSourceBytesPerPixel(format);
    if (f.width <= 0 || f.height <= 0 || lines <= 0 || pm.baseAddr == nullptr || rowBytes <= 0 ||
        static_cast<SInt64>(f.width) * bpp > rowBytes || pm.bounds.bottom - pm.bounds.top < lines ||
        pm.bounds.right - pm.bounds.left < f.width)
        return kErrParam;

    SInt64 maxSize = 0;
    if (VYStatus err = JPEGMaxCompressionSize(g, f.width, f.height, grey ? 40 : 32, spatial, &maxSize))
        return err;
    // A Motion-JPEG frame is flushed only once complete, so a small buffer cannot be emptied along
    // the way and must hold the worst case.
    if (motion && flushing && p->bufferSize < maxSize) return kErrCodecAborted;
    // A bufferSize of 0 or less means not given; the buffer must then hold at least maxSize bytes.
    const SInt64 bufferSize = p->bufferSize > 0 ? p->bufferSize : maxSize;

    if (first) {
        e.totalSize = 0;
        // Must come before the restart interval, which is computed from this sampling.
        e.mcuSampling = ChooseSampling(g, grey, Q, spatial, pm, format);
        UInt16 interval = 0;
        if (VYStatus err = ChooseRestartInterval(g, f.width, grey, Q, spatial, flushing, bufferSize, &interval))
            return err;
        e.outputLimit = bufferSize;
        if (motion) {
            if (VYStatus err = CompressFields(g, p, f, Q, interval, grey, format, rowBytes)) return err;
            StoreBE32(reinterpret_cast<UInt8*>(*p->imageDescription) + kIDDataSize,
                      static_cast<UInt32>(e.totalSize));
            p->similarity = 0;
            return kErrNone;
        }
        setupwritebuffer(&e.writer, reinterpret_cast<UInt8*>(p->data), bufferSize);
        e.fieldHeader = nullptr;
        e.fieldStart = reinterpret_cast<UInt8*>(p->data);
        if (VYStatus err =
                jpegprecompress(g, Q, f.width, f.height, interval, reinterpret_cast<UInt8*>(p->data),
                                bufferSize, flushing ? &p->flushProcRecord : nullptr, grey, f.hRes, f.vRes))
            return err;
    } else if (motion) {
        // The first band has already coded every line of the frame, so later ones have nothing to
        // do.
        return kErrNone;
    }
    UInt8* buffer = reinterpret_cast<UInt8*>(p->data);
    const ICMFlushProcRecord* flush = flushing ? &p->flushProcRecord : nullptr;
    if (VYStatus err = jpegcompress(g, reinterpret_cast<const UInt8*>(pm.baseAddr), rowBytes, f.width, lines,
                                 buffer, bufferSize, flush, last, &p->progressProcRecord, format, grey))
        return err;
    if (last) {
        if (VYStatus err = jpegpostcompress(g, buffer, bufferSize, flush)) return err;
    }
    // What this band handed to the flush procedure, and on the last band what it ended with.
    e.totalSize += e.bytesFlushed;
    if (last) {
        // Puts the writer back at the start of the buffer once the image is finished.
        setupwritebuffer(&e.writer, buffer, bufferSize);
        StoreBE32(reinterpret_cast<UInt8*>(*p->imageDescription) + kIDDataSize,
                  static_cast<UInt32>(e.totalSize));
        p->similarity = 0;
    }
    return kErrNone;
}
