#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "codecs/common/byte_swap.h"
#include "fuzz/codecs/codec_fuzz.h"
#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "tests/support/raw_video.h"

namespace {

// '2vuy' frames as the golden-frame tests read them, and through the byte-swap kernels, as its conversion
// to 'yuvs' does.
VYStatus DecodeRawFrame(const CodecFuzzFrame& frame) {
    RawFrameLayout layout;
    if (VYStatus err =
            RawFrameLayoutFromDescription(frame.description.data(), frame.description.size(), &layout))
        return err;
    std::vector<uint8_t> packed;
    if (VYStatus err = UnpackRawFrame(layout, frame.data, frame.size, &packed)) return err;
    if (layout.codec == FourCC("2vuy")) ByteSwap().swap16(packed.data(), packed.data(), packed.size() / 2);
    return kErrNone;
}

VYStatus DecodeThroughSequence(const CodecFuzzFrame& frame, const MatrixRecord* matrix, int16_t mode,
                            CodecQ accuracy);
VYStatus DecodeIntoEightBit(const CodecFuzzFrame& frame, int16_t tableID, int16_t mode);

// Planar frames whose plane headers come from the frame ('y420', 'syv9'): into 32-bit ARGB, and into
// 8-bit worlds with the standard colour table (dithered copy) and the standard grey table, which the
// transfer codecs' 8-bit converters draw.
VYStatus DecodeYUVPlanarFrame(const CodecFuzzFrame& frame) {
    VYStatus err = DecodeThroughSequence(frame, nullptr, kSrcCopyMode, kCodecNormalQuality);
    if (VYStatus e = DecodeIntoEightBit(frame, 8, kDitherCopyMode); err == kErrNone) err = e;
    if (VYStatus e = DecodeIntoEightBit(frame, 40, kSrcCopyMode); err == kErrNone) err = e;
    return err;
}

// The raw codec's frames: as given, then under a matrix, transfer mode and accuracy taken from the
// frame's first 38 bytes (its pixels stand for them too).
VYStatus DecodeRawCodecFrame(const CodecFuzzFrame& frame) {
    const VYStatus err = DecodeThroughSequence(frame, nullptr, kSrcCopyMode, kCodecNormalQuality);
    if (frame.size < 38) return err;
    MatrixRecord m;
    for (int i = 0; i < 9; ++i)
        m.matrix[i / 3][i % 3] = static_cast<Fixed>(LoadBE32(frame.data + 4 * i));
    constexpr int16_t kModes[] = {kSrcCopyMode,
                                  kSrcCopyMode | kDitherCopyMode,
                                  kBlendMode,
                                  kTransparentMode,
                                  kAddPinMode,
                                  kGraphicsModeStraightAlpha,
                                  kGraphicsModePreWhiteAlpha,
                                  kGraphicsModePreBlackAlpha,
                                  kGraphicsModeStraightAlphaBlend};
    constexpr CodecQ kAccuracies[] = {0, kCodecNormalQuality, kCodecHighQuality, kCodecMaxQuality};
    return DecodeThroughSequence(frame, &m, kModes[frame.data[36] % std::size(kModes)],
                                 kAccuracies[frame.data[37] & 3]);
}

// RPZA frames through the sequence. A buffer size of 0 tells the RPZA decompressor that the size is not
// known and the frame's header says it, so a frame without even a header is not handed on.
VYStatus DecodeRPZAFrame(const CodecFuzzFrame& frame) {
    if (frame.size < 4) return kErrCodecBadData;
    return DecodeThroughSequence(frame, nullptr, kSrcCopyMode, kCodecNormalQuality);
}

// TIFF files: through the sequence from memory, then through the codec's own calls with the data handed
// out by a data-loading procedure in exact-size blocks, in bands as the codec asks for them (a band above
// the image's end moves the data back to its start).
VYStatus DecodeTIFFFrame(const CodecFuzzFrame& frame);

constexpr CodecFuzzEntry kDirect[] = {
    {FourCC("tiff"), DecodeTIFFFrame},      {FourCC("rpza"), DecodeRPZAFrame},
    {FourCC("raw "), DecodeRawCodecFrame},  {FourCC("24BG"), DecodeRawCodecFrame},
    {FourCC("BGRA"), DecodeRawCodecFrame},  {FourCC("RGBA"), DecodeRawCodecFrame},
    {FourCC("ABGR"), DecodeRawCodecFrame},  {FourCC("2vuy"), DecodeRawFrame},
    {FourCC("y420"), DecodeYUVPlanarFrame}, {FourCC("syv9"), DecodeYUVPlanarFrame},
};

// The road every other decompressor takes: a decompression sequence for the frame's description
// drawing into a 32-bit offscreen world of the frame's size, one frame, the sequence ended.
VYStatus DecodeThroughSequence(const CodecFuzzFrame& frame, const MatrixRecord* matrix, int16_t mode,
                            CodecQ accuracy) {
    Handle desc = NewHandle(static_cast<Size>(frame.description.size()));
    if (desc == nullptr) return kErrMemFull;
    std::memcpy(*desc, frame.description.data(), frame.description.size());
    ImageDescriptionFields fields{};
    VYStatus err = GetImageDescriptionFields(desc, &fields);
    GWorldPtr world = nullptr;
    if (err == kErrNone) {
        const Rect bounds{0, 0, fields.height, fields.width};
        err = VYNewGWorld(&world, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0);
    }
    ImageSequence seq = 0;
    Ptr data = reinterpret_cast<Ptr>(const_cast<uint8_t*>(frame.data));
    const auto size = static_cast<int32_t>(frame.size);
    if (err == kErrNone)
        err = DecompressSequenceBeginS(&seq, desc, data, size, world, nullptr, nullptr, matrix, mode, nullptr,
                                       0, accuracy, AnyCodec());
    if (err == kErrNone) err = DecompressSequenceFrameS(seq, data, size, 0, nullptr, nullptr);
    if (seq != 0) CDSequenceEnd(seq);
    DisposeGWorld(world);
    DisposeHandle(desc);
    return err;
}

// One frame into an 8-bit world with the standard table `tableID` (8 colour, 40 grey).
VYStatus DecodeIntoEightBit(const CodecFuzzFrame& frame, int16_t tableID, int16_t mode) {
    Handle desc = NewHandle(static_cast<Size>(frame.description.size()));
    if (desc == nullptr) return kErrMemFull;
    std::memcpy(*desc, frame.description.data(), frame.description.size());
    ImageDescriptionFields fields{};
    VYStatus err = GetImageDescriptionFields(desc, &fields);
    CTabHandle table = GetCTable(tableID);
    GWorldPtr world = nullptr;
    if (err == kErrNone) {
        const Rect bounds{0, 0, fields.height, fields.width};
        err = table != nullptr ? VYNewGWorld(&world, 8, &bounds, table, nullptr, 0) : kErrMemFull;
    }
    ImageSequence seq = 0;
    Ptr data = reinterpret_cast<Ptr>(const_cast<uint8_t*>(frame.data));
    const auto size = static_cast<int32_t>(frame.size);
    if (err == kErrNone)
        err = DecompressSequenceBeginS(&seq, desc, data, size, world, nullptr, nullptr, nullptr, mode,
                                       nullptr, 0, kCodecNormalQuality, AnyCodec());
    if (err == kErrNone) err = DecompressSequenceFrameS(seq, data, size, 0, nullptr, nullptr);
    if (seq != 0) CDSequenceEnd(seq);
    DisposeGWorld(world);
    if (table != nullptr) DisposeCTable(table);
    DisposeHandle(desc);
    return err;
}

struct FuzzLoader {
    const uint8_t* data;
    size_t size;
    int64_t position = 0;
    std::vector<uint8_t> window = std::vector<uint8_t>(1);
    static VYStatus Proc(Ptr* p, int32_t count, RefConType refCon) {
        auto* l = reinterpret_cast<FuzzLoader*>(refCon);
        if (p == nullptr) {
            l->position += count;
            return l->position < 0 || l->position > static_cast<int64_t>(l->size) ? kErrEOF : kErrNone;
        }
        const intptr_t used = *p - reinterpret_cast<Ptr>(l->window.data());
        if (used < 0 || used > static_cast<intptr_t>(l->window.size())) return kErrParam;
        l->position += used;
        if (count < 0 || l->position + count > static_cast<int64_t>(l->size)) return kErrEOF;
        // A fresh block each time, so that a read past the last one is caught.
        std::vector<uint8_t>(l->data + l->position, l->data + l->position + count).swap(l->window);
        if (l->window.empty()) l->window.resize(1);
        *p = reinterpret_cast<Ptr>(l->window.data());
        return kErrNone;
    }
};

VYStatus DecodeTIFFFrame(const CodecFuzzFrame& frame) {
    const VYStatus viaSequence = DecodeThroughSequence(frame, nullptr, kSrcCopyMode, kCodecNormalQuality);
    Handle desc = NewHandle(static_cast<Size>(frame.description.size()));
    if (desc == nullptr) return kErrMemFull;
    std::memcpy(*desc, frame.description.data(), frame.description.size());
    ImageDescriptionFields fields{};
    VYStatus err = GetImageDescriptionFields(desc, &fields);
    ComponentInstance ci = nullptr;
    if (err == kErrNone) err = OpenADefaultComponent(FourCC("imdc"), FourCC("tiff"), &ci);
    CodecCapabilities caps{};
    CodecDecompressParams p{};
    p.imageDescription = reinterpret_cast<ImageDescriptionHandle>(desc);
    p.capabilities = &caps;
    const int16_t depth = fields.depth;
    const int16_t bits = depth == 1 || depth == 2 || depth == 4 || depth == 8 ? depth
                         : depth == 34                                        ? 2
                         : depth == 36                                        ? 4
                         : depth == 40                                        ? 8
                                                                              : 32;
    p.dstPixMap.pixelSize = bits;
    p.dstPixMap.pixelFormat = static_cast<OSType>(bits == 32 ? 32 : bits);
    if (err == kErrNone) err = ImageCodecPreDecompress(ci, &p);
    std::vector<uint8_t> pixels;
    if (err == kErrNone) {
        const int32_t width = fields.width + std::max<int16_t>(caps.extendWidth, 0);
        const int32_t height = fields.height + std::max<int16_t>(caps.extendHeight, 0);
        const int32_t rowBytes = (width * bits + 7) / 8;
        // A picture claiming up to 32767 x 32767 would need gigabytes: the direct path draws only
        // pictures of at most 64 MB (the sequence above has tried the rest within the host's caps).
        if (static_cast<uint64_t>(rowBytes) * static_cast<uint64_t>(height) > (64u << 20)) {
            CloseComponent(ci);
            DisposeHandle(desc);
            return viaSequence;
        }
        pixels.assign(static_cast<size_t>(rowBytes) * height, 0);
        p.dstPixMap.baseAddr = reinterpret_cast<Ptr>(pixels.data());
        p.dstPixMap.rowBytes = rowBytes;
        p.dstPixMap.bounds = {0, 0, static_cast<int16_t>(height), static_cast<int16_t>(width)};
        p.dstRect = {0, 0, fields.height, fields.width};
        FuzzLoader loader{frame.data, frame.size};
        p.dataProcRecord = {FuzzLoader::Proc, reinterpret_cast<RefConType>(&loader)};
        const int32_t band = caps.bandMin > 0 ? caps.bandMin : fields.height;
        for (int32_t top = 0; err == kErrNone && top < fields.height; top += band) {
            p.data = reinterpret_cast<Ptr>(loader.window.data());
            p.startLine = top;
            p.stopLine = std::min<int32_t>(top + band, fields.height);
            err = ImageCodecBandDecompress(ci, &p);
        }
    }
    if (ci != nullptr) CloseComponent(ci);
    DisposeHandle(desc);
    return viaSequence != kErrNone ? viaSequence : err;
}

}  // namespace

std::span<const CodecFuzzEntry> CodecFuzzDirectDecoders() {
    return kDirect;
}

VYStatus CodecFuzzDecodeFrame(const CodecFuzzFrame& frame) {
    for (const CodecFuzzEntry& e : CodecFuzzDirectDecoders()) {
        if (e.subtype == frame.subtype) return e.decode(frame);
    }
    return DecodeThroughSequence(frame, nullptr, kSrcCopyMode, kCodecNormalQuality);
}
