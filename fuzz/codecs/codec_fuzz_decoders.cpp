#include <cstring>
#include <iterator>
#include <vector>

#include "codecs/common/byte_swap.h"
#include "fuzz/codecs/codec_fuzz.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"
#include "tests/support/raw_video.h"

namespace {

// '2vuy' frames as the golden-frame tests read them, and through the byte-swap kernels, as its conversion
// to 'yuvs' does.
OSErr DecodeRawFrame(const CodecFuzzFrame& frame) {
    RawFrameLayout layout;
    if (OSErr err =
            RawFrameLayoutFromDescription(frame.description.data(), frame.description.size(), &layout))
        return err;
    std::vector<uint8_t> packed;
    if (OSErr err = UnpackRawFrame(layout, frame.data, frame.size, &packed)) return err;
    if (layout.codec == FourCC("2vuy")) ByteSwap().swap16(packed.data(), packed.data(), packed.size() / 2);
    return noErr;
}

OSErr DecodeThroughSequence(const CodecFuzzFrame& frame, const MatrixRecord* matrix, int16_t mode,
                            CodecQ accuracy);

// The raw codec's frames: as given, then under a matrix, transfer mode and accuracy taken from the
// frame's first 38 bytes (its pixels stand for them too).
OSErr DecodeRawCodecFrame(const CodecFuzzFrame& frame) {
    const OSErr err = DecodeThroughSequence(frame, nullptr, kSrcCopyMode, kCodecNormalQuality);
    if (frame.size < 38) return err;
    MatrixRecord m;
    for (int i = 0; i < 9; ++i)
        m.matrix[i / 3][i % 3] = static_cast<Fixed>(LoadBE32(frame.data + 4 * i));
    constexpr int16_t kModes[] = {kSrcCopyMode, kSrcCopyMode | kDitherCopyMode, kBlendMode, kTransparentMode,
                                  kAddPinMode, kGraphicsModeStraightAlpha, kGraphicsModePreWhiteAlpha,
                                  kGraphicsModePreBlackAlpha, kGraphicsModeStraightAlphaBlend};
    constexpr CodecQ kAccuracies[] = {0, kCodecNormalQuality, kCodecHighQuality, kCodecMaxQuality};
    return DecodeThroughSequence(frame, &m, kModes[frame.data[36] % std::size(kModes)],
                                 kAccuracies[frame.data[37] & 3]);
}

constexpr CodecFuzzEntry kDirect[] = {
    {FourCC("raw "), DecodeRawCodecFrame}, {FourCC("24BG"), DecodeRawCodecFrame},
    {FourCC("BGRA"), DecodeRawCodecFrame}, {FourCC("RGBA"), DecodeRawCodecFrame},
    {FourCC("ABGR"), DecodeRawCodecFrame}, {FourCC("2vuy"), DecodeRawFrame},
};

// The road every other decompressor takes: a decompression sequence for the frame's description
// drawing into a 32-bit offscreen world of the frame's size, one frame, the sequence ended.
OSErr DecodeThroughSequence(const CodecFuzzFrame& frame, const MatrixRecord* matrix, int16_t mode,
                            CodecQ accuracy) {
    Handle desc = NewHandle(static_cast<Size>(frame.description.size()));
    if (desc == nullptr) return kErrMemFull;
    std::memcpy(*desc, frame.description.data(), frame.description.size());
    ImageDescriptionFields fields{};
    OSErr err = GetImageDescriptionFields(desc, &fields);
    GWorldPtr world = nullptr;
    if (err == noErr) {
        const Rect bounds{0, 0, fields.height, fields.width};
        err = VYNewGWorld(&world, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0);
    }
    ImageSequence seq = 0;
    Ptr data = reinterpret_cast<Ptr>(const_cast<uint8_t*>(frame.data));
    const auto size = static_cast<int32_t>(frame.size);
    if (err == noErr)
        err = DecompressSequenceBeginS(&seq, desc, data, size, world, nullptr, nullptr, matrix, mode, nullptr, 0,
                                       accuracy, AnyCodec());
    if (err == noErr) err = DecompressSequenceFrameS(seq, data, size, 0, nullptr, nullptr);
    if (seq != 0) CDSequenceEnd(seq);
    DisposeGWorld(world);
    DisposeHandle(desc);
    return err;
}

}  // namespace

std::span<const CodecFuzzEntry> CodecFuzzDirectDecoders() {
    return kDirect;
}

OSErr CodecFuzzDecodeFrame(const CodecFuzzFrame& frame) {
    for (const CodecFuzzEntry& e : CodecFuzzDirectDecoders()) {
        if (e.subtype == frame.subtype) return e.decode(frame);
    }
    return DecodeThroughSequence(frame, nullptr, kSrcCopyMode, kCodecNormalQuality);
}
