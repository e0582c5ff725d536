#include <vector>

#include "codecs/common/byte_swap.h"
#include "fuzz/codecs/codec_fuzz.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "tests/support/raw_video.h"

namespace {

// Uncompressed frames, as the golden-frame tests read them, until the raw codec can be
// driven through the image compression manager; '2vuy' also goes through the byte-swap
// kernels, as its conversion to 'yuvs' does.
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

constexpr CodecFuzzEntry kDirect[] = {
    {FourCC("raw "), DecodeRawFrame},
    {FourCC("2vuy"), DecodeRawFrame},
};

// The road every decompressor takes once the host's image compression manager runs them
// (host/icm): begin a decompression sequence for frame.description
// (DecompressSequenceBeginS) drawing into an offscreen world of the frame's size, decode
// frame.data with DecompressSequenceFrameS, end the sequence (CDSequenceEnd) and dispose
// of the world. Until then no decompressor can be driven.
OSErr DecodeThroughImageCompressionManager(const CodecFuzzFrame&) {
    return kErrCodecUnimplemented;
}

}  // namespace

std::span<const CodecFuzzEntry> CodecFuzzDirectDecoders() {
    return kDirect;
}

OSErr CodecFuzzDecodeFrame(const CodecFuzzFrame& frame) {
    for (const CodecFuzzEntry& e : CodecFuzzDirectDecoders()) {
        if (e.subtype == frame.subtype) return e.decode(frame);
    }
    return DecodeThroughImageCompressionManager(frame);
}
