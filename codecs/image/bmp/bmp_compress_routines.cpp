/*
 * Writes an image as Windows bitmap rows, from the bottom row up, with or without the file's
 * headers and palette in front. The size routine gives an upper bound for the output, the
 * pre-compress routine asks for a source layout and for the whole image as one band, and the band
 * routine checks everything and then writes. The choice of headers lives in the instance record,
 * set directly or through a settings container, and has to be made before the band call. The band
 * routine also updates the image description to match what it wrote.
 */
#include "codecs/image/bmp/bmp_compress_routines.h"

#include <cstring>
#include <vector>

#include "codecs/common/codec_settings.h"
#include "codecs/image/bmp/bmp_compressor.h"
#include "codecs/image/bmp/bmp_decompressor.h"
#include "codecs/image/common/still_frame.h"
#include "host/atoms/atom_container.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/status.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"

namespace {

// This is 65536 / 39.37, so the raw 16.16 quotient can be stored as whole pixels per metre: 72 dpi
// divided by it is about 0.04325, whose raw value is about 2835.
constexpr Fixed kDotsPerInchToPixelsPerMetre = 0x06809D49;  // 1664.6144 in 16.16
constexpr size_t kFileHeaderSize = 14;
constexpr size_t kInfoHeaderSize = 40;
constexpr OSType kSettingsRoot = 0x7365616E;  // 'sean'

// A missing progress procedure is allowed. The band routine sends message 0 at its start and 2 at
// its end.
void Progress(const CodecCompressParams* p, int16_t message) {
    if (p->progressProcRecord.progressProc)
        p->progressProcRecord.progressProc(message, 0, p->progressProcRecord.progressRefCon);
}

// Written byte by byte, low byte first, so neither the host's byte order nor the alignment of `at`
// matters.
void PutLE16(uint8_t* at, uint32_t v) {
    at[0] = static_cast<uint8_t>(v);
    at[1] = static_cast<uint8_t>(v >> 8);
}
void PutLE32(uint8_t* at, uint32_t v) {
    PutLE16(at, v & 0xFFFF);
    PutLE16(at + 2, v >> 16);
}

// Bits per pixel written for a source format, and the palette entries it takes (0: none).
bool FileFormat(uint32_t format, uint16_t* bits, int* entries) {
    // Formats 33, 36 and 40 are written exactly like 1, 4 and 8, with palettes of the same size.
    // There is no case for 24, as 24-bit images are asked for as 32-bit sources.
    switch (format) {
        case 1:
        case 4:
        case 8:
            *bits = static_cast<uint16_t>(format);
            *entries = 1 << format;
            return true;
        case 32:
            *bits = 24;
            *entries = 0;
            return true;
        case 33:
            *bits = 1;
            *entries = 2;
            return true;
        case 36:
            *bits = 4;
            *entries = 16;
            return true;
        case 40:
            *bits = 8;
            *entries = 256;
            return true;
        default:
            return false;
    }
}

// Pixel bytes of one row (before its padding).
int64_t RowLength(uint32_t format, int64_t width) {
    // A width of 10 takes 2 bytes at one bit, 5 at four bits, 10 at eight bits and 30 for format
    // 32, whose fourth byte is not written. The -1 goes with formats that FileFormat refuses too,
    // so no row is written with it.
    switch (format) {
        case 1:
        case 33:
            return (width + 7) / 8;
        case 4:
        case 36:
            return (width + 1) / 2;
        case 8:
        case 40:
            return width;
        case 32:
            return 3 * width;
        default:
            return -1;
    }
}

}  // namespace

// The first parameter goes unused, as the record is made here. The instance is kept in it for the
// codec information call.
VYStatus BMPCompressor_CDOpen(BMPCompressorGlobals*, ComponentInstance self) {
    BMPCompressorGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    return kErrNone;
}

// Closing without a record succeeds, as there is nothing to release.
VYStatus BMPCompressor_CDClose(BMPCompressorGlobals* g, ComponentInstance self) {
    if (!g) return kErrNone;
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus BMPCompressor_CDVersion(BMPCompressorGlobals*) {
    return static_cast<VYStatus>(kBMPCodecVersion);
}

VYStatus BMPCompressor_CDGetCodecInfo(BMPCompressorGlobals* g, CodecInfo* info) {
    return StillGetCodecInfo(g->self, kBMPCompressorInfoID, info);
}

// The source, its rectangle and the depth play no part in the estimate.
VYStatus BMPCompressor_CDGetCompressionTime(BMPCompressorGlobals*, PixMapHandle, const Rect*, int16_t,
                                                   CodecQ* spatialQuality, CodecQ* temporalQuality,
                                                   uint32_t* time) {
    return StillCompressionTime(512, spatialQuality, temporalQuality, time);
}

// The bound counts the headers even when they are switched off, so it holds for both settings. A
// 24-bit image of 10 by 5 has rows of 30 bytes padded to 32, which gives 54 + 5 * 32 = 214.
VYStatus BMPCompressor_CDGetMaxCompressionSize(BMPCompressorGlobals*, PixMapHandle,
                                                      const Rect* srcRect, int16_t depth, CodecQ,
                                                      int32_t* size) {
    if (!srcRect || !size) return kErrParam;
    const int64_t w = int64_t{srcRect->right} - srcRect->left;
    const int64_t h = int64_t{srcRect->bottom} - srcRect->top;
    if (w < 0 || h < 0) return kErrParam;
    int64_t prefix;
    int64_t row;
    switch (depth) {
        case 24:
        case 32:
            // The prefixes are the 14 and 40 header bytes plus four bytes for each palette entry:
            // 54, then 62 for 2 entries, 118 for 16 and 1078 for 256. They must agree with the
            // prefix in the band routine.
            prefix = 54;
            row = 3 * w;
            break;
        case 1:
        case 33:
            prefix = 62;
            row = (w + 7) / 8;
            break;
        case 4:
        case 36:
            prefix = 118;
            row = (w + 1) / 2;
            break;
        case 8:
        case 40:
            prefix = 1078;
            row = w;
            break;
        default:
            return kErrParam;
    }
    const int64_t total = prefix + h * ((row + 3) & ~int64_t{3});
    // The sum is made in 64 bits, so an image too large for the 32-bit result is refused rather
    // than wrapped.
    if (total > INT32_MAX) return kErrParam;
    *size = static_cast<int32_t>(total);
    return kErrNone;
}

VYStatus BMPCompressor_CDPreCompress(BMPCompressorGlobals*, CodecCompressParams* p) {
    if (!p || !p->capabilities) return kErrParam;
    ImageDescriptionFields fields{};
    if (VYStatus err = GetImageDescriptionFields(p->imageDescription, &fields)) return err;
    CodecCapabilities* caps = p->capabilities;
    switch (fields.depth) {
        case 1:
        case 4:
        case 8:
        case 33:
        case 36:
        case 40:
            caps->wantedPixelSize = fields.depth;
            break;
        case 24:
        case 32:
            // Both depths are asked for as four-byte pixels, which the band routine packs into
            // three.
            caps->wantedPixelSize = 32;
            break;
        default:
            return kErrCodecNothingToBlit;
    }
    caps->extendWidth = caps->extendHeight = 0;
    // A band as high as the image: the rows are stored last first, and the band routine works from
    // the full height in the description.
    caps->bandMin = fields.height;
    caps->bandInc = 0;
    return kErrNone;
}

VYStatus BMPCompressor_CDBandCompress(BMPCompressorGlobals* g, CodecCompressParams* p) {
    if (!p) return kErrParam;
    Progress(p, 0);
    const PixMap& src = p->srcPixMap;
    // A pixel map without a format is judged by its pixel size.
    const uint32_t format = src.pixelFormat ? src.pixelFormat : static_cast<uint32_t>(src.pixelSize);
    ImageDescriptionFields fields{};
    // From here on the first error is kept in `err` and the later stages are skipped, so that the
    // closing progress call is still made.
    VYStatus err = GetImageDescriptionFields(p->imageDescription, &fields);
    uint16_t bits = 0;
    int entries = 0;
    int64_t offsetBytes = 0;
    // The bytes to step into each row come from the left bound: 16 gives 2 bytes at one bit, 8 at
    // four bits, 16 at eight bits and 64 at 32 bits.
    switch (src.pixelSize) {
        case 1:
            offsetBytes = src.bounds.left / 8;
            break;
        case 4:
            offsetBytes = src.bounds.left / 2;
            break;
        case 8:
            offsetBytes = src.bounds.left;
            break;
        case 32:
            offsetBytes = int64_t{src.bounds.left} * 4;
            break;
        default:
            if (err == kErrNone) err = kErrParam;
    }
    if (err == kErrNone && !FileFormat(format, &bits, &entries)) err = kErrParam;
    const int32_t srcRowBytes = VYGetPixMapPtrRowBytes(&src);
    const int64_t width = fields.width;
    const int64_t height = fields.height;
    const int64_t rowLength = RowLength(format, width);
    // Bitmap rows take a multiple of four bytes: 5 pixels of 24 bits are 15 bytes, padded to 16,
    // and are read from 20 source bytes.
    const int64_t padded = (rowLength + 3) & ~int64_t{3};
    // Nothing is read outside the source: its rows and its row bytes hold the image.
    const int64_t sourceLength = format == 32 ? 4 * width : rowLength;
    if (err == kErrNone && (width <= 0 || height <= 0 || height > int64_t{src.bounds.bottom} - src.bounds.top ||
                         sourceLength + offsetBytes > srcRowBytes))
        err = kErrParam;
    const bool header = g->emitHeader != 0;
    // Without headers the prefix is 0 and the output is the padded rows alone, so the palette is
    // left out too.
    const int64_t prefix = header ? static_cast<int64_t>(kFileHeaderSize + kInfoHeaderSize) + 4 * entries : 0;
    const int64_t total = prefix + height * padded;
    // The output goes straight into the data buffer: one that cannot hold it all gets nothing.
    if (err == kErrNone && (total > p->bufferSize || !p->data)) err = kErrCodecAborted;
    if (err == kErrNone && header) {
        CTabHandle table = nullptr;
        if (entries > 0) err = GetImageDescriptionCTable(p->imageDescription, &table);
        if (err == kErrNone) {
            auto* out = reinterpret_cast<uint8_t*>(p->data);
            // Fields not set below stay zero: no compression, no stated image size, and a colour
            // count of 0, which in this format means the full palette for the bit depth. That is
            // why room for all the entries is kept even if the colour table is shorter.
            std::memset(out, 0, static_cast<size_t>(prefix));
            out[0] = 'B';
            out[1] = 'M';
            PutLE32(out + 2, static_cast<uint32_t>(total));
            // The offset from the start of the file to the first pixel row, just past the palette.
            PutLE32(out + 10, static_cast<uint32_t>(prefix));
            uint8_t* info = out + kFileHeaderSize;
            PutLE32(info, kInfoHeaderSize);
            PutLE32(info + 4, static_cast<uint32_t>(width));
            // A positive height tells readers that the rows run from the bottom up, as the loop
            // below writes them.
            PutLE32(info + 8, static_cast<uint32_t>(height));
            PutLE16(info + 12, 1);
            PutLE16(info + 14, bits);
            PutLE32(info + 24, static_cast<uint32_t>(FixDiv(fields.hRes, kDotsPerInchToPixelsPerMetre)));
            PutLE32(info + 28, static_cast<uint32_t>(FixDiv(fields.vRes, kDotsPerInchToPixelsPerMetre)));
            if (table && *table) {
                const ColorTable& t = **table;
                uint8_t* palette = info + kInfoHeaderSize;
                // `ctSize` is the number of entries less one, hence the `<=`; the second test
                // keeps a longer table from running into the pixel rows.
                for (int i = 0; i <= t.ctSize && i < entries; ++i) {
                    // Entries are blue, green, red and a zero byte. The table's 16-bit components
                    // keep their high byte, so 0xFFFF becomes 0xFF.
                    palette[4 * i] = static_cast<uint8_t>(t.ctTable[i].rgb.blue >> 8);
                    palette[4 * i + 1] = static_cast<uint8_t>(t.ctTable[i].rgb.green >> 8);
                    palette[4 * i + 2] = static_cast<uint8_t>(t.ctTable[i].rgb.red >> 8);
                }
            }
        }
        // The table belongs to this routine and is released even when fetching it ended in an
        // error.
        if (table) DisposeHandle(reinterpret_cast<Handle>(table));
    }
    if (err == kErrNone) {
        const auto* first = reinterpret_cast<const uint8_t*>(src.baseAddr) + offsetBytes;
        auto* out = reinterpret_cast<uint8_t*>(p->data) + prefix;
        for (int64_t r = height - 1; r >= 0; --r) {
            const uint8_t* row = first + r * srcRowBytes;
            if (format == 32) {
                for (int64_t x = 0; x < width; ++x) {
                    // The first byte of a source pixel is dropped and the other three are
                    // reversed, from red, green, blue to blue, green, red: 11 22 33 44 becomes 44
                    // 33 22.
                    out[3 * x] = row[4 * x + 3];
                    out[3 * x + 1] = row[4 * x + 2];
                    out[3 * x + 2] = row[4 * x + 1];
                }
            } else {
                std::memcpy(out, row, static_cast<size_t>(rowLength));
            }
            // The padding is cleared so that the output does not carry bytes left in the buffer.
            std::memset(out + rowLength, 0, static_cast<size_t>(padded - rowLength));
            out += padded;
        }
        // The stored size covers the headers as well as the rows.
        if (p->conditionFlags & kCodecConditionLastBand) {
            StoreBES32(*p->imageDescription + kIDDataSize, static_cast<int32_t>(total));
            p->similarity = 0;
        }
        // 32-bit sources are written as 24-bit rows: the description says so, so that the rows are read
        // back three bytes a pixel.
        if (format == 32 && fields.depth == 32) StoreBES16(*p->imageDescription + kIDDepth, 24);
        // Tags the description with four zero bytes under 'bmp '. A failure here is returned
        // although the rows and the description's fields have already been written. The handle is
        // released whether or not the addition succeeds.
        Handle compression = NewHandleClear(4);
        if (!compression) {
            err = MemErrorOr(kErrMemFull);
        } else {
            err = AddImageDescriptionExtension(p->imageDescription, compression, FourCC("bmp "));
            DisposeHandle(compression);
        }
    }
    Progress(p, 2);
    return err;
}

// The band routine finishes its work before it returns, so nothing is ever pending.
VYStatus BMPCompressor_CDBusy(BMPCompressorGlobals*, ImageSequence) {
    return 0;
}

// Hands the setting out as one atom with ID 1 and a single byte, the form that CDSetSettings
// reads. An error does not return early: the container and the error both go to HandOverSettings.
VYStatus BMPCompressor_CDGetSettings(BMPCompressorGlobals* g, Handle settings) {
    if (!settings) return kErrParam;
    VYAtomContainer container = nullptr;
    VYStatus err = VYNewAtomContainer(&container);
    const uint8_t value = static_cast<uint8_t>(g->emitHeader & 0xFF);
    if (err == kErrNone)
        err =
            VYInsertChild(container, kParentAtomIsContainer, kBMPSettingEmitHeader, 1, 0, 1, &value, nullptr);
    return HandOverSettings(container, settings, err);
}

// Settings that are absent, meant for another codec or malformed are ignored with no error, and
// the current choice stays.
VYStatus BMPCompressor_CDSetSettings(BMPCompressorGlobals* g, Handle settings) {
    // Bytes 16 to 19 are the root atom's type: a handle of fewer than 20 bytes cannot name it.
    if (!settings || GetHandleSize(settings) < 20 || LoadBE32(*settings + 16) != kSettingsRoot) return kErrNone;
    // Validation comes before the search, which follows the container's own structure.
    if (VYValidateAtomContainer(settings) != kErrNone) return kErrNone;
    const VYAtom atom = VYFindChildByID(settings, kParentAtomIsContainer, kBMPSettingEmitHeader, 1, nullptr);
    uint8_t value = 0;
    // The record changes only once the byte has been copied, so an atom that cannot be read leaves
    // the setting alone.
    if (atom && VYCopyAtomDataToPtr(settings, atom, false, 1, &value, nullptr) == kErrNone)
        g->emitHeader = value;
    return kErrNone;
}

// Takes effect at the next band call, which reads the field afresh.
VYStatus BMPCompressor_CDSetEmitHeader(BMPCompressorGlobals* g, Boolean emitHeader) {
    g->emitHeader = emitHeader;
    return kErrNone;
}
