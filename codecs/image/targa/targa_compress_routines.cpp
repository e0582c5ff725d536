// The Targa compressor's routines: PreCompress, GetMaxCompressionSize, and BandCompress with the header,
// the colour map of colour-mapped images and the per-row run-length packets.
#include "codecs/image/targa/targa_compress_routines.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "codecs/image/common/still_frame.h"
#include "codecs/image/targa/targa_decompressor.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"

namespace {

// Turns a pixel map into a complete Targa stream: header, colour map for depth 8, then rows of
// run-length packets. Pre-compress asks for a source pixel size that suits the description's depth
// and for a band as tall as the image. Band compress checks the source against that depth,
// converts each row to stored byte order in a scratch row and packs it straight into the output
// buffer, whose size the maximum-size routine estimates. The instance record holds only the
// component instance, so no compression state carries over between calls.
constexpr int kHeaderSize = 18;
// At 3 bytes an entry the map takes 768 bytes, so the pixels of a colour-mapped image start at
// byte 786.
constexpr int kMapEntries = 256;

void Progress(const CodecCompressParams* p, int16_t message) {
    if (p->progressProcRecord.progressProc)
        p->progressProcRecord.progressProc(message, 0, p->progressProcRecord.progressRefCon);
}

// Bytes of one stored pixel at a description depth; 0 for a depth the compressor does not write.
int StoredBytes(int16_t depth) {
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

// The source pixel size each depth is read from.
int16_t SourceSize(int16_t depth) {
    // Depths 24 and 32 are both read from 32-bit pixels; depth 24 leaves the alpha byte out when
    // the row is stored.
    return depth == 8 || depth == 40 ? depth : depth == 16 ? 16 : 32;
}

// Keeps the low 16 bits and writes the low byte first on any host: 640 (0x0280) becomes 0x80,
// 0x02.
void PutLE16(uint8_t* at, uint32_t v) {
    at[0] = static_cast<uint8_t>(v);
    at[1] = static_cast<uint8_t>(v >> 8);
}

template <int S>
bool Same(const uint8_t* a, const uint8_t* b) {
    if constexpr (S == 1) return *a == *b;
    return std::memcmp(a, b, S) == 0;
}

// Looks ahead for the next three equal pixels, sends what comes before them as raw packets, then
// sends the run. With one-byte pixels A A B B B C it writes 01 A A, 82 B, 00 C: 7 bytes.
template <int S>
int64_t PackRow(const uint8_t* px, int32_t n, uint8_t* out, int64_t capacity) {
    int64_t written = 0;
    // A count of 0, as when a run starts right at pos, writes nothing and succeeds. 130 pixels go
    // out as packets of 128 and 2.
    auto raw = [&](int32_t from, int32_t count) {
        while (count > 0) {
            const int32_t c = std::min(count, 128);
            const int64_t need = 1 + int64_t{c} * S;
            // The whole packet is measured before its first byte is written, so a full buffer
            // never receives part of one.
            if (capacity - written < need) return false;
            out[written] = static_cast<uint8_t>(c - 1);
            std::memcpy(out + written + 1, px + static_cast<ptrdiff_t>(from) * S, static_cast<size_t>(c) * S);
            written += need;
            from += c;
            count -= c;
        }
        return true;
    };
    int32_t pos = 0;
    while (pos < n) {
        int32_t i = pos;
        while (n - i > 2 &&
               !(Same<S>(px + static_cast<ptrdiff_t>(i) * S, px + static_cast<ptrdiff_t>(i + 1) * S) &&
                 Same<S>(px + static_cast<ptrdiff_t>(i) * S, px + static_cast<ptrdiff_t>(i + 2) * S)))
            ++i;
        // Fewer than three pixels cannot form a run, so the tail goes out raw even when its two
        // pixels are equal.
        if (n - i <= 2) i = n;
        if (!raw(pos, i - pos)) return -1;
        pos = i;
        if (i < n) {
            const uint8_t* first = px + static_cast<ptrdiff_t>(i) * S;
            int32_t count = 1;
            // The count field holds at most 128. The rest of a longer run is scanned afresh: 130
            // equal pixels give a run of 128 and a raw packet of 2.
            while (count < 128 && i + count < n && Same<S>(first, px + static_cast<ptrdiff_t>(i + count) * S))
                ++count;
            if (capacity - written < 1 + S) return -1;
            // The high bit marks a run and the low seven bits hold the count less one: 3 pixels
            // give 0x82, 128 give 0xFF.
            out[written] = static_cast<uint8_t>((count - 1) | 0x80);
            std::memcpy(out + written + 1, first, S);
            written += 1 + S;
            pos = i + count;
        }
    }
    return written;
}

}  // namespace

// Turns the run-time pixel size into a template argument. An unsupported size gives the same -1 as
// a full buffer, and a row of no pixels gives 0.
int64_t TargaPackRow(const uint8_t* pixels, int32_t n, int bytes, uint8_t* out, int64_t capacity) {
    switch (bytes) {
        case 1:
            return PackRow<1>(pixels, n, out, capacity);
        case 2:
            return PackRow<2>(pixels, n, out, capacity);
        case 3:
            return PackRow<3>(pixels, n, out, capacity);
        case 4:
            return PackRow<4>(pixels, n, out, capacity);
        default:
            return -1;
    }
}

// The incoming record pointer is ignored: the record is created here, and self is stored for the
// later information lookup.
VYStatus Targa_COpen(TargaCompressorGlobals*, ComponentInstance self) {
    TargaCompressorGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    return kErrNone;
}

VYStatus Targa_CClose(TargaCompressorGlobals* g, ComponentInstance self) {
    if (!g) return kErrNone;
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus Targa_CVersion(TargaCompressorGlobals*) {
    // The version travels in the status return, so this value is not an error code.
    return static_cast<VYStatus>(kTargaCodecVersion);
}

VYStatus Targa_CGetCodecInfo(TargaCompressorGlobals* g, CodecInfo* info) {
    // Needs the record made by Open. The compressor registers its own information under this same
    // ID.
    return StillGetCodecInfo(g->self, kTargaDecompressorInfoID, info);
}

VYStatus Targa_CGetCompressionTime(TargaCompressorGlobals*, PixMapHandle, const Rect*, int16_t,
                                          CodecQ* spatialQuality, CodecQ* temporalQuality, uint32_t* time) {
    return StillCompressionTime(1024, spatialQuality, temporalQuality, time);
}

VYStatus Targa_CGetMaxCompressionSize(TargaCompressorGlobals*, PixMapHandle, const Rect* srcRect,
                                             int16_t depth, CodecQ, int32_t* size) {
    if (!srcRect || !size) return kErrParam;
    const int stored = StoredBytes(depth);
    if (!stored) return kErrParam;
    // Widened to 64 bits before subtracting; an inverted rectangle counts as empty and yields just
    // the fixed 1024 bytes.
    const int64_t w = std::max<int64_t>(0, int64_t{srcRect->right} - srcRect->left);
    const int64_t h = std::max<int64_t>(0, int64_t{srcRect->bottom} - srcRect->top);
    // Allows one extra pixel's bytes for each started 127 pixels, enough for the packet headers,
    // and 1024 bytes that cover the 786 of header and map. 100 by 10 pixels at depth 24 give 10 *
    // (100 + 1) * 3 + 1024 = 4054.
    const int64_t total = h * (w + (w + 127) / 127) * stored + 1024;
    // The result is a signed 32-bit count, so a larger total is refused and size stays untouched.
    if (total > INT32_MAX) return kErrParam;
    *size = static_cast<int32_t>(total);
    return kErrNone;
}

VYStatus Targa_CPreCompress(TargaCompressorGlobals*, CodecCompressParams* p) {
    if (!p || !p->capabilities) return kErrParam;
    ImageDescriptionFields fields{};
    if (VYStatus err = GetImageDescriptionFields(p->imageDescription, &fields)) return err;
    if (!StoredBytes(fields.depth)) return kErrCodecNothingToBlit;
    CodecCapabilities* caps = p->capabilities;
    caps->wantedPixelSize = SourceSize(fields.depth);
    caps->extendWidth = caps->extendHeight = 0;
    caps->bandInc = 0;
    // Asks for the whole image in one band, because band compress reads all the description's rows
    // from the source's base address on each call.
    caps->bandMin = fields.height;
    return kErrNone;
}

// The first failure stays in err and the later steps are skipped, so the closing progress message
// still goes out and the description's data size is updated only on success.
VYStatus Targa_CBandCompress(TargaCompressorGlobals*, CodecCompressParams* p) {
    if (!p) return kErrParam;
    Progress(p, 0);
    const PixMap& src = p->srcPixMap;
    ImageDescriptionFields fields{};
    VYStatus err = GetImageDescriptionFields(p->imageDescription, &fields);
    const int stored = StoredBytes(fields.depth);
    // Any other pixel size becomes 0 and is refused by the next test.
    const int srcBytes = src.pixelSize == 8 ? 1 : src.pixelSize == 16 ? 2 : src.pixelSize == 32 ? 4 : 0;
    if (err == kErrNone && (!srcBytes || !stored)) err = kErrParam;
    const int32_t width = fields.width, height = fields.height;
    const int32_t rowBytes = VYGetPixMapPtrRowBytes(&src);
    // The source must hold the image: its rows, and row bytes enough for each row's pixels.
    if (err == kErrNone && (width < 0 || height < 0 || height > int32_t{src.bounds.bottom} - src.bounds.top ||
                         width > int32_t{src.bounds.right} - src.bounds.left ||
                         int64_t{width} * srcBytes > rowBytes || (height > 0 && width > 0 && !src.baseAddr)))
        err = kErrParam;
    // The source's pixels must be the size the depth is read from.
    if (err == kErrNone && srcBytes != (fields.depth == 8 || fields.depth == 40 ? 1
                                     : fields.depth == 16                    ? 2
                                                                             : 4))
        err = kErrParam;
    auto* out = reinterpret_cast<uint8_t*>(p->data);
    // A null buffer or a negative size counts as no room, so the capacity checks fail before
    // anything is written.
    const int64_t capacity = out ? std::max<int32_t>(p->bufferSize, 0) : 0;
    int64_t at = 0;
    if (err == kErrNone && (p->conditionFlags & kCodecConditionFirstBand)) {
        const bool mapped = fields.depth == 8;
        const int64_t prefix = kHeaderSize + (mapped ? 3 * kMapEntries : 0);
        if (capacity < prefix) {
            err = kErrCodecAborted;
        } else {
            uint8_t* h = out;
            std::memset(h, 0, kHeaderSize);
            h[1] = mapped ? 1 : 0;
            // 9 is colour-mapped, 10 true colour and 11 grey. All three have the bit of value 8
            // set, which the decompressor tests to expect run-length packets.
            h[2] = mapped ? 9 : fields.depth == 40 ? 11 : 10;
            // The map length here and the entry size in byte 7 let a reader skip the map: 256
            // entries of 24 bits are 768 bytes.
            PutLE16(h + 5, mapped ? kMapEntries : 0);
            h[7] = mapped ? 24 : 0;
            PutLE16(h + 12, static_cast<uint32_t>(width));
            PutLE16(h + 14, static_cast<uint32_t>(height));
            h[16] = static_cast<uint8_t>(fields.depth == 40 ? 8 : fields.depth);
            // Marks the first stored row as the top one; with this bit clear the decompressor
            // fills the image from the bottom up.
            h[17] = 0x20;
            at = kHeaderSize;
            if (mapped) {
                CTabHandle table = nullptr;
                err = GetImageDescriptionCTable(p->imageDescription, &table);
                if (err == kErrNone) {
                    // 256 entries whatever the table holds: the entries it lacks are written as zeros.
                    uint8_t* map = out + at;
                    std::memset(map, 0, 3 * kMapEntries);
                    if (table && *table) {
                        const ColorTable& t = **table;
                        // ctSize is the index of the last entry, one less than the count: 15 means
                        // 16 entries. The cap keeps a larger table inside the space reserved for
                        // the map.
                        const int n = std::min(kMapEntries, t.ctSize + 1);
                        for (int i = 0; i < n; ++i) {
                            // Colour table components have 16 bits, so the high byte is kept, and
                            // each entry is stored blue, green, red.
                            map[3 * i] = static_cast<uint8_t>(t.ctTable[i].rgb.blue >> 8);
                            map[3 * i + 1] = static_cast<uint8_t>(t.ctTable[i].rgb.green >> 8);
                            map[3 * i + 2] = static_cast<uint8_t>(t.ctTable[i].rgb.red >> 8);
                        }
                    }
                    at += 3 * kMapEntries;
                }
                // Runs whether or not the lookup succeeded, so a table that was handed back is
                // released either way.
                if (table) DisposeCTable(table);
            }
        }
    }
    if (err == kErrNone && width > 0) {
        std::vector<uint8_t> row(static_cast<size_t>(width) * stored);
        const auto* line = reinterpret_cast<const uint8_t*>(src.baseAddr);
        // Steps by the source's row bytes, so padding after the last pixel of a row is never
        // packed.
        for (int32_t y = 0; y < height && err == kErrNone; ++y, line += rowBytes) {
            uint8_t* s = row.data();
            switch (fields.depth) {
                case 8:
                    std::memcpy(s, line, static_cast<size_t>(width));
                    break;
                case 40:
                    // Depth 40 counts its levels the opposite way to Targa grey: source 0 is
                    // stored as 255, and the decompressor inverts it back.
                    for (int32_t x = 0; x < width; ++x)
                        s[x] = static_cast<uint8_t>(255 - line[x]);
                    break;
                case 16:
                    // Only the byte order changes, from big-endian source words to little-endian;
                    // the bits within the word stay as they are.
                    for (int32_t x = 0; x < width; ++x) {
                        s[2 * x] = line[2 * x + 1];
                        s[2 * x + 1] = line[2 * x];
                    }
                    break;
                case 24:
                    for (int32_t x = 0; x < width; ++x) {
                        // Source bytes are A, R, G, B; they go out as blue, green, red and the
                        // alpha is dropped.
                        const uint8_t* px = line + 4 * static_cast<ptrdiff_t>(x);
                        s[3 * x] = px[3];
                        s[3 * x + 1] = px[2];
                        s[3 * x + 2] = px[1];
                    }
                    break;
                default:  // 32: A,R,G,B stored as blue, green, red, alpha
                    for (int32_t x = 0; x < width; ++x) {
                        const uint8_t* px = line + 4 * static_cast<ptrdiff_t>(x);
                        s[4 * x] = px[3];
                        s[4 * x + 1] = px[2];
                        s[4 * x + 2] = px[1];
                        s[4 * x + 3] = px[0];
                    }
                    break;
            }
            // Each row is packed by itself, so no packet written here crosses from one row into
            // the next.
            const int64_t n = TargaPackRow(s, width, stored, out + at, capacity - at);
            if (n < 0) {
                err = kErrCodecAborted;  // the buffer cannot hold the image: nothing goes past its end
            } else {
                at += n;
            }
        }
    }
    if (err == kErrNone && (p->conditionFlags & kCodecConditionLastBand)) {
        // The size counts the header and map as well as the packets, and is stored big-endian in
        // the description.
        StoreBES32(*p->imageDescription + kIDDataSize, static_cast<int32_t>(at));
        p->similarity = 0;
    }
    Progress(p, 2);
    return err;
}

VYStatus Targa_CBusy(TargaCompressorGlobals*, ImageSequence) {
    return 0;
}
