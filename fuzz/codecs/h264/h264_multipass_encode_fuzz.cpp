// Whole multipass encodes of a few small pictures through the encoder interface with a caller
// that lies: the first bytes choose the settings (passes, target, buffer, B pictures, kept
// pictures, the cache), then every call may store hostile bytes and records in the frame
// cache under hostile indices, read them back, leave a hostile record where a kept picture's
// record goes, force the output pass or ask for the pass type, the progress and the next
// picture. The passes run until the output pass or a budget; every call answers a status,
// never reads or writes outside a table or the buffers it was given.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "codecs/h264/encoder/compressor/frame_metadata.h"
#include "codecs/h264/encoder/interface.h"
#include "codecs/h264/encoder/multipass/pass_calls.h"
#include "codecs/h264/encoder/params.h"

using namespace h264;

namespace {

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t Byte() { return at < size ? data[at++] : 0; }
};

constexpr int kWidth = 32, kHeight = 32;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in{data, size};
    const uint32_t frames = 1 + in.Byte() % 6;
    const uint32_t announced = in.Byte() % 8;  // the frame count told to the encoder (may lie)
    JVTLibCompParams p;
    std::memset(&p, 0, sizeof p);
    JVTLibCompParametersDefault(&p);
    p.width = kWidth;
    p.height = kHeight;
    p.codedHeight = kHeight;
    p.threadCount = 1;
    p.precompPipeDepth = 1;
    p.sliceCount = 1;
    p.multipassExclusive = nullptr;
    p.multipassPasses = static_cast<int8_t>(1 + in.Byte() % 4);
    std::memset(p.pictureQp, 20 + in.Byte() % 30, sizeof p.pictureQp);
    const uint8_t flags = in.Byte();
    p.bitRate = 2000u * (1 + in.Byte());
    p.maxBitRate = (flags & 1) ? p.bitRate : 0;
    p.bufferDuration = (flags & 2) ? 0.02 * (1 + in.Byte() % 20) : 0.0;
    p.frameMaskingStrength = (flags & 4) ? 1 : 0;
    p.useSkippedSegments = (flags & 8) ? 1 : 0;
    p.cacheCodedFrames = (flags & 16) ? 1 : 0;
    p.numBPictures = p.numBFrames = (flags & 32) ? 1 : 0;
    p.rateControlMode = 0;
    p.fastPasses = (flags & 64) ? 1 : 0;
    p.idrFramePeriod = 1 + in.Byte() % 4;
    p.lookAheadFrames = 1;

    JVTLibCompGlobalsStruct* h = nullptr;
    if (JVTLibCompNew(announced, &p, &h) != 0 || h == nullptr) {
        JVTLibCompDispose(h);
        return 0;
    }
    std::vector<uint8_t> buffer(JVTLibCompGetMaxAccessUnitSize(h));
    std::vector<uint8_t> px(static_cast<size_t>(kWidth) * 2 * kHeight);
    std::vector<uint8_t> junk(256);
    int32_t pass = kPassSingle;
    JVTLibCompGetPassType(h, &pass);
    for (int round = 0; round < 6; ++round) {
        if (JVTLibCompBeginPass(h, 0, pass) != 0) break;
        uint32_t pending = 1;
        for (uint32_t i = 0; (i < frames || pending) && i < frames + 8; ++i) {
            const uint8_t seed = in.Byte();
            for (size_t k = 0; k < px.size(); ++k) px[k] = static_cast<uint8_t>(seed + k * (i + 1) + (k >> 6) * seed);
            JVTLibCompPixelData d{};
            d.baseAddress = px.data();
            d.rowBytes = 2 * kWidth;
            d.pixelFormat = kPixelFormat2vuy;
            d.width = kWidth;
            d.height = kHeight;
            d.duration = 1;
            d.timeScale = 25;
            d.displayIndex = i;
            JVTLibCompDataRateParams control{};
            control.frameNumber = i;
            // A hostile record where a kept picture's record would go (a few bytes of it).
            FrameMetaData meta{};
            for (size_t k = 0; k < 8; ++k) meta.bytes[(k * 23 + in.Byte()) % sizeof meta.bytes] = in.Byte();
            uint32_t out = static_cast<uint32_t>(buffer.size()), metaSize = 0, skipped = 0;
            const int status = JVTLibCompEncodeFrame(h, &control, i < frames ? &d : nullptr, 0, &out, buffer.data(),
                                                     &metaSize, &meta, &skipped, &pending, nullptr, 0);
            if (status != 0) pending = 0;
            const uint8_t op = in.Byte();
            if (op & 1) {
                // Store under a hostile index and size, with the picture's or a hostile record.
                const uint32_t slot = (op & 2) ? meta.U32(FrameMetaData::kDisplayIndex) : in.Byte();
                const int32_t length = (op & 4) ? static_cast<int32_t>(out) : static_cast<int32_t>(in.Byte()) - 64;
                const uint8_t* bytes = (op & 4) ? buffer.data() : junk.data();
                if (length <= static_cast<int32_t>((op & 4) ? buffer.size() : junk.size()))
                    JVTLibMultipassCachePerFrameData(h, slot, length, bytes, 0, (op & 8) ? &meta : nullptr);
            }
            if (op & 16) {
                // Read back: the output sized for the largest unit stored.
                int32_t got = 0, metaGot = 0;
                FrameMetaData back{};
                JVTLibMultipassGetPerFrameCachedData(h, in.Byte(), &got, buffer.data(), &metaGot, &back);
            }
            if (op & 32) JVTLibCompGetNextCodedFrameDisplayOrdIdx(h);
            if (op == 0xFF) JVTLibCompForceOutput(h);
        }
        ProgressStatus progress{};
        JVTLibCompGetProgressStatus(h, &progress);
        if (pass == kPassOutput) break;
        if (JVTLibCompBetweenPass(0, h, &pass) != 0) break;
    }
    JVTLibCompDispose(h);
    return 0;
}
