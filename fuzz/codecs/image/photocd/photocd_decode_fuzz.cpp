// libFuzzer target of the Photo CD decompressor: the header, the row tables, the Huffman tables and the
// residual rows of an image pack, in memory and through a data-loading procedure that hands out exactly
// what is asked, and the row decoder on its own.
//
// Input: byte 0 the mode, bytes 1-2 and 3-4 the 16Base start and end sectors, the rest the pack's bytes
// from its 4Base row table on (0xC1800); the header (with its signature) and a Base image of constant
// rows are made here, so that every input reaches the residual planes.
//     mode bits 0-2  resolution: 192, 384, 768, 1536 or 3072 wide (5-7: 3072)
//     bit 3          through a data-loading procedure
//     bit 4          8-bit grey destination (else 32-bit)
//     bit 5          the procedure refuses stream moves
//     bit 6          little memory: windows and Base rows read from the stream
//     bit 7          the row decoder alone: the rest is a Huffman table, then rows decoded with the flags
//                    of byte 1
//
// Build and run (from the repository root):
//     make fuzz
//     cp -r fuzz/corpus/photocd_decode /tmp/photocd_decode
//     build/asan/fuzz/photocd_decode_fuzz -max_total_time=60 /tmp/photocd_decode
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "bundle/bundle.h"
#include "codecs/image/photocd/photocd_decompressor.h"
#include "codecs/image/photocd/photocd_records.h"
#include "host/core/endian.h"
#include "host/core/geometry.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/interfaces/imagecodec_types.h"
#include "host/memory/memory.h"

namespace {

struct Source {
    const std::vector<uint8_t>* data;
    std::unique_ptr<uint8_t[]> block;
    int64_t blockStart = 0, position = 0;
    bool moved = false, refuseMoves = false;

    static VYStatus Proc(Ptr* dataP, int32_t count, RefConType refCon) {
        auto* s = reinterpret_cast<Source*>(refCon);
        if (!dataP) {
            if (s->refuseMoves) return -1;
            s->position += count;
            s->moved = true;
            return kErrNone;
        }
        int64_t at = s->position;
        if (!s->moved && s->block) at = s->blockStart + (reinterpret_cast<uint8_t*>(*dataP) - s->block.get());
        s->moved = false;
        s->position = at;
        if (count == 0) return kErrNone;
        if (count < 0 || at < 0 || at + count > static_cast<int64_t>(s->data->size())) return -2;
        s->block = std::make_unique<uint8_t[]>(static_cast<size_t>(count));
        std::memcpy(s->block.get(), s->data->data() + at, static_cast<size_t>(count));
        s->blockStart = at;
        *dataP = reinterpret_cast<Ptr>(s->block.get());
        return kErrNone;
    }
};

void DecodeRows(const uint8_t* data, size_t size) {
    if (size < 2) return;
    const int32_t flags = data[1] & 0x3F;
    HDS hds{};
    const uint8_t* at = data + 2;
    if (BuildHuffTable(&at, data + size, &hds, 0) != kErrNone) return;
    PlaneSource source{};
    source.kind = PlaneSource::kMemory;
    source.cur = at;
    source.end = data + size;
    source.left = static_cast<int32_t>(source.end - source.cur);
    hds.source = &source;
    std::vector<int8_t> out(3072);
    for (int row = 0; row < 8; ++row)
        if (DecodeLine(&hds, out.data(), row & 1 ? 1536 : 3072, row ? flags & ~kDecodeReset : flags) != kErrNone)
            break;
    DisposeHDS(&hds);
}

void DecodePack(const uint8_t* data, size_t size) {
    if (size < 5) return;
    static const int kWidths[8] = {192, 384, 768, 1536, 3072, 3072, 3072, 3072};
    const uint8_t mode = data[0];
    const int width = kWidths[mode & 7], height = width * 2 / 3;
    std::vector<uint8_t> pack(0xC1800, 0);
    std::memcpy(pack.data() + 0x800, "PCD_IPI", 7);
    std::memcpy(pack.data() + 0x1603, data + 1, 2);
    std::memcpy(pack.data() + 0x1605, data + 3, 2);
    for (size_t i = 0x2000; i < 0xC0000; ++i)
        pack[i] = static_cast<uint8_t>(96 + (i % 2304) / 24);
    pack.insert(pack.end(), data + 5, data + size);
    if (width == 3072 && !(mode & 0x10)) {
        // Colour at 16Base is the slowest; keep the work of one input small.
        if (pack.size() > (1u << 20)) return;
    }
    if (mode & 0x40) {
        VYSetMemoryTestAnswers(300001, 300000, 300000);
        VYSetMemoryTestFailAbove(200000, 200000);
    }
    ComponentInstance ci = nullptr;
    if (OpenADefaultComponent(kImageDecompressorComponentType, kPhotoCDCodecSubType, &ci) == kErrNone) {
        const bool grey = mode & 0x10;
        const int bpp = grey ? 1 : 4;
        std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * bpp);
        GWorldPtr gw = nullptr;
        const Rect bounds{0, 0, static_cast<int16_t>(height), static_cast<int16_t>(width)};
        ImageDescriptionFields f{};
        f.cType = kPhotoCDCodecSubType;
        f.width = static_cast<int16_t>(width);
        f.height = static_cast<int16_t>(height);
        f.dataSize = static_cast<int32_t>(pack.size());
        f.depth = 24;
        f.clutID = -1;
        ImageDescriptionHandle desc = nullptr;
        if (VYNewGWorldFromPtr(&gw, grey ? k8IndexedGrayPixelFormat : 32, &bounds, nullptr, nullptr, 0,
                               reinterpret_cast<Ptr>(pixels.data()), width * bpp) == kErrNone &&
            NewImageDescription(f, &desc) == kErrNone) {
            Source source{&pack, nullptr};
            source.refuseMoves = mode & 0x20;
            MatrixRecord m;
            SetIdentityMatrix(&m);
            CodecCapabilities caps{};
            CodecDecompressParams p{};
            p.imageDescription = desc;
            p.data = mode & 8 ? nullptr : reinterpret_cast<Ptr>(pack.data());
            p.capabilities = &caps;
            p.dstPixMap = **GetGWorldPixMap(gw);
            p.srcRect = bounds;
            p.dstRect = bounds;
            p.matrix = &m;
            p.accuracy = kCodecNormalQuality;
            if (mode & 8)
                p.dataProcRecord = ICMDataProcRecord{Source::Proc, reinterpret_cast<RefConType>(&source)};
            VYStatus err = ImageCodecPreDecompress(ci, &p);
            const int band = 64;
            for (int top = 0; err == kErrNone && top < height; top += band) {
                const int bottom = std::min(top + band, height);
                p.startLine = top;
                p.stopLine = bottom;
                p.conditionFlags = (top == 0 ? kCodecConditionFirstBand : 0) |
                                   (bottom == height ? kCodecConditionLastBand : 0);
                p.bufferSize =
                    mode & 8
                        ? 1000
                        : static_cast<int32_t>(
                              pack.size() - static_cast<size_t>(p.data - reinterpret_cast<Ptr>(pack.data())));
                err = ImageCodecBandDecompress(ci, &p);
            }
        }
        if (gw) DisposeGWorld(gw);
        DisposeHandle(desc);
        CloseComponent(ci);
    }
    VYResetMemoryTestHooks();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = VistrelInitialize() == kErrNone;
    if (!ready || size < 1) return 0;
    if (data[0] & 0x80) {
        DecodeRows(data, size);
    } else {
        DecodePack(data, size);
    }
    return 0;
}
