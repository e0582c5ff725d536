// The multipass controller under hostile records: a frame count and settings from the
// first bytes, then for every pass the coded frames' metadata records and bytes through
// the frame cache and the statistics, and the decision after the pass, until the output
// pass or the pass budget. Every call must end in a status, never outside a table.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "codecs/h264/encoder/compressor/frame_metadata.h"
#include "codecs/h264/encoder/multipass/multipass_comp.h"
#include "codecs/h264/encoder/params.h"

namespace {

using namespace h264;

// Reads past the end yield zeros instead of failing, so an input of any length, even an empty one,
// gives a full set of settings.
struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    // Builds the value big-endian: 01 02 03 04 gives 0x01020304, and an input that ends after 01
    // 02 gives 0x01020000.
    uint32_t Word() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = (v << 8) | Byte();
        return v;
    }
    bool Done() const { return at >= size; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in{data, size};
    const uint32_t frames = 1 + in.Byte() % 24;
    JVTLibCompParams p{};
    JVTLibCompParametersDefault(&p);
    p.multipassExclusive = nullptr;
    p.multipassPasses = static_cast<int8_t>(1 + in.Byte() % 6);
    const uint8_t qp = in.Byte() % 52;
    std::memset(p.pictureQp, qp, sizeof p.pictureQp);
    // Bits 0 to 2 also decide whether their setting takes a byte of its own, so flipping one
    // shifts the meaning of every later input byte.
    const uint8_t flags = in.Byte();
    p.bitRate = 8000u * (1 + in.Byte());
    p.maxBitRate = (flags & 1) ? p.bitRate + 8000u * in.Byte() : 0;
    p.bufferDuration = (flags & 2) ? 0.1 * (1 + in.Byte() % 30) : 0.0;
    // The largest value is 1 + 255 * 8 = 2041, which fits the int16_t.
    p.frameMaskingStrength = (flags & 4) ? static_cast<int16_t>(1 + in.Byte() * 8) : 0;
    p.fastPasses = (flags & 8) ? 1 : 0;
    p.cacheCodedFrames = (flags & 16) ? 1 : 0;
    p.maskingOption = (flags & 32) ? 1 : 0;
    p.rateControlMode = (flags & 64) ? 32 : 0;
    p.multipassFrameTypeDecision = (flags & 128) ? 1 : 0;
    p.sceneCutIdrInsertion = static_cast<int16_t>(in.Byte() & 1);
    p.strictBufferControl = in.Byte() & 1;
    p.referenceBitsTargeting = in.Byte() & 1;
    p.keepEndMargin = in.Byte() & 1;
    p.partialInitialFill = in.Byte() & 1;
    p.iGroupLimitCheck = in.Byte() & 1;
    p.numBFrames = in.Byte() % 4;
    p.idrFramePeriod = in.Byte();
    // The count runs from 0 to 9 while the loop below fills eight pairs, so it can exceed the
    // entries set here.
    p.numDataRateLimits = in.Byte() % 10;
    for (uint32_t i = 0; i < 8; ++i) {
        p.dataRateLimitBits[i] = in.Word();
        p.dataRateLimitPeriods[i] = in.Word() % 100000;
    }
    MultiPassComp* c = nullptr;
    if (MultiPassCompNew(frames, p, &c) != kErrNone) return 0;

    int32_t pass = kPassAnalysis;
    std::vector<uint8_t> bytes(512);
    // The pass is tested before each round, so the output pass ends the loop without being run.
    for (int round = 0; round < 12 && pass != kPassOutput && !in.Done(); ++round) {
        c->Reset(pass);
        // Two frames more than the controller was created for, so records also arrive beyond its
        // count.
        for (uint32_t f = 0; f < frames + 2 && !in.Done(); ++f) {
            FrameMetaData record{};
            for (uint8_t& b : record.bytes) b = in.Byte();
            const uint32_t slot = in.Byte();
            // Even lengths from -16 to 494: negative ones are included, and the largest stays
            // inside the 512 bytes of the buffer.
            const int32_t length = static_cast<int32_t>(in.Byte() * 2) - 16;
            // Refilled for each frame because the read back below writes into the same buffer.
            for (uint8_t& b : bytes) b = static_cast<uint8_t>(f + round);
            c->storage.CacheFrameData(slot, bytes.data(), length, (slot & 1) ? record.bytes : nullptr);
            // Every read is sized for the largest copy the cache could hold.
            int32_t got = 0, metaGot = 0;
            FrameMetaData back{};
            c->storage.GetCachedFrameData(in.Byte(), bytes.data(), &got, back.bytes, &metaGot);
            // Both low bits of the record's first byte set, as in 0x03 or 0xFF, send it down the
            // skipped-frame path.
            if ((record.bytes[0] & 3) == 3) {
                c->stats.AddFrameMetaDataForSkippedFrame(&record);
            } else {
                c->RecordPicture(&record);
            }
        }
        for (uint32_t d = 0; d < frames; ++d) c->stats.frameMasking[d] = static_cast<uint16_t>(in.Byte() * 64);
        uint8_t keep = 0;
        // The call runs first and may change pass, so the second test sees the new value: an error
        // ends the run unless the pass is then kPassRate.
        if (c->PrepareForNextPass(&pass, &keep, p) != kErrNone && pass != kPassRate) break;
        if (pass != kPassOutput) c->SetJvtLibParams(&p);
        uint32_t level = 0;
        uint8_t level1b = 0;
        c->GetMinLevelForHRD(&level, &level1b, p.frameRate, 0);
    }
    MultiPassCompFree(&c);
    return 0;
}
