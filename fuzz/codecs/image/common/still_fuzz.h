// What the SGI, Photoshop and Targa decompressor targets share: an input header naming the image and how
// it is decoded, a destination of exactly the image's pixels, and the decode itself, band by band, with
// the data in memory (a block of its own, so a read past it is seen) or handed out by a data-loading
// procedure that gives each request a block of exactly the bytes asked for.
//
// Input: byte 0 flags (bit 0: through the procedure; bits 1-2: rows a band, the whole image, 1, 3 or 7;
// bits 3-4: transfer mode 0, 0x100, 0x101, 0x102; bits 5-7: the destination format, by the codec's own
// list), bytes 1-2 width and 3-4 height (big-endian, 1 to 64 after the modulus), 5-6 depth, 7-8 version,
// 9-10 'rgbs', 11-12 'chct' (0xFFFF: none), 13-16 'cspc' (0: none); the rest is the compressed data.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bundle/bundle.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/image_description.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"

namespace still_fuzz {

constexpr size_t kHeader = 17;

struct Input {
    int flags;
    int16_t width, height, depth, version;
    int16_t rgbs, chct;
    uint32_t cspc;
    std::vector<uint8_t> data;
};

inline bool Read(const uint8_t* in, size_t size, Input* out) {
    if (size < kHeader) return false;
    auto be16 = [&](size_t at) { return static_cast<int16_t>(in[at] << 8 | in[at + 1]); };
    out->flags = in[0];
    out->width = static_cast<int16_t>(static_cast<uint16_t>(be16(1)) % 64 + 1);
    out->height = static_cast<int16_t>(static_cast<uint16_t>(be16(3)) % 64 + 1);
    out->depth = be16(5);
    out->version = be16(7);
    out->rgbs = be16(9);
    out->chct = be16(11);
    out->cspc = static_cast<uint32_t>(in[13]) << 24 | static_cast<uint32_t>(in[14]) << 16 |
                static_cast<uint32_t>(in[15]) << 8 | in[16];
    out->data.assign(in + kHeader, in + size);
    return true;
}

struct Loader {
    const std::vector<uint8_t>* bytes;
    int64_t position = 0;
    std::vector<uint8_t> window;
    static VYStatus Load(Ptr* dataP, int32_t n, RefConType refCon) {
        auto* self = reinterpret_cast<Loader*>(refCon);
        if (!dataP) {
            self->position += n;
            return self->position < 0 ? kErrParam : kErrNone;
        }
        const int64_t size = static_cast<int64_t>(self->bytes->size());
        if (n < 0 || self->position < 0 || self->position > size || n > size - self->position) return -39;
        self->window.assign(self->bytes->begin() + self->position, self->bytes->begin() + self->position + n);
        self->window.shrink_to_fit();
        *dataP = reinterpret_cast<Ptr>(self->window.data());
        self->position += n;
        return kErrNone;
    }
};

inline int BitsOf(OSType format) {
    switch (format) {
        case 1:
            return 1;
        case 8:
        case 40:
            return 8;
        case 16:
            return 16;
        default:
            if (format == FourCC("b64a")) return 64;
            if (format == FourCC("b48r")) return 48;
            if (format == FourCC("b16g")) return 16;
            return 32;
    }
}

// Decodes the input with the decompressor ('imdc'/subtype) into a destination of `format`. Any status is
// fine: a crash or a sanitizer report is the finding.
inline void Decode(OSType subtype, const Input& in, OSType format) {
    static const bool ready = VistrelInitialize() == kErrNone;
    if (!ready) return;
    ComponentInstance ci = nullptr;
    if (OpenADefaultComponent(kImageDecompressorComponentType, subtype, &ci) != kErrNone) return;
    ImageDescriptionFields f{};
    f.cType = subtype;
    f.version = in.version;
    f.width = in.width;
    f.height = in.height;
    f.depth = in.depth;
    f.clutID = -1;
    f.frameCount = 1;
    f.dataSize = static_cast<int32_t>(in.data.size());
    ImageDescriptionHandle desc = nullptr;
    if (NewImageDescription(f, &desc) != kErrNone) {
        CloseComponent(ci);
        return;
    }
    auto extension = [&](OSType type, const uint8_t* bytes, size_t n) {
        Handle h = NewHandle(static_cast<Size>(n));
        if (!h) return;
        std::memcpy(*h, bytes, n);
        AddImageDescriptionExtension(desc, h, type);
        DisposeHandle(h);
    };
    if (subtype == FourCC("8BPS")) {
        const uint8_t rgbs[2] = {static_cast<uint8_t>(in.rgbs >> 8), static_cast<uint8_t>(in.rgbs)};
        const uint8_t chct[2] = {static_cast<uint8_t>(in.chct >> 8), static_cast<uint8_t>(in.chct)};
        const uint8_t cspc[4] = {static_cast<uint8_t>(in.cspc >> 24), static_cast<uint8_t>(in.cspc >> 16),
                                 static_cast<uint8_t>(in.cspc >> 8), static_cast<uint8_t>(in.cspc)};
        if (in.rgbs) extension(FourCC("rgbs"), rgbs, 2);
        if (in.chct != -1) extension(FourCC("chct"), chct, 2);
        if (in.cspc) extension(FourCC("cspc"), cspc, 4);
    }
    // A destination of exactly the image's rows.
    const int32_t rowBytes = ((in.width * BitsOf(format) + 7) / 8 + 3) & ~3;
    std::vector<uint8_t> pixels(static_cast<size_t>(rowBytes) * in.height, 0x5A);
    GWorldPtr world = nullptr;
    const Rect bounds{0, 0, in.height, in.width};
    if (VYNewGWorldFromPtr(&world, format, &bounds, nullptr, nullptr, 0, reinterpret_cast<Ptr>(pixels.data()),
                           rowBytes) == kErrNone) {
        std::vector<uint8_t> data = in.data;
        data.shrink_to_fit();
        Loader loader{&data, 0, {}};
        const bool viaProc = in.flags & 1;
        static constexpr int32_t kBands[4] = {0, 1, 3, 7};
        static constexpr int16_t kModes[4] = {0, 0x100, 0x101, 0x102};
        const int32_t band = kBands[(in.flags >> 1) & 3] ? kBands[(in.flags >> 1) & 3] : in.height;
        CodecDecompressParams p{};
        CodecCapabilities caps{};
        p.imageDescription = desc;
        p.data = viaProc ? nullptr : reinterpret_cast<Ptr>(data.data());
        p.capabilities = &caps;
        p.dstPixMap = **GetGWorldPixMap(world);
        p.dstRect = bounds;
        p.transferMode = kModes[(in.flags >> 3) & 3];
        if (viaProc) p.dataProcRecord = {Loader::Load, reinterpret_cast<RefConType>(&loader)};
        VYStatus err = ImageCodecPreDecompress(ci, &p);
        for (int32_t top = 0; err == kErrNone && top < in.height; top += band) {
            const int32_t bottom = std::min<int32_t>(top + band, in.height);
            p.startLine = top;
            p.stopLine = bottom;
            p.bufferSize = static_cast<int32_t>(data.size());
            p.conditionFlags = (top == 0 ? kCodecConditionFirstBand : 0) |
                               (bottom >= in.height ? kCodecConditionLastBand : 0);
            err = ImageCodecBandDecompress(ci, &p);
        }
        DisposeGWorld(world);
    }
    DisposeHandle(reinterpret_cast<Handle>(desc));
    CloseComponent(ci);
}

}  // namespace still_fuzz
