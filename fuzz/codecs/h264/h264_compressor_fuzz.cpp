// The compressor over hostile configurations and picture sequences: the input's first eight
// bytes choose a small picture size (16-79 x 16-63 samples), CAVLC or CABAC, the 8x8 transform,
// the deblocking mode, the direct mode and its inference, early skip, the slice count, the
// references, the intra methods and gate, the hierarchy levels, the three fixed QPs (whose
// bytes above 51 choose a rate controller, its rate and buffer, and per-macroblock QP), the
// scaling matrix and the picture count (1-8); each following byte is a picture's kind (after the first, an IDR I
// picture: I, P, reference or non-reference B, with B pictures waiting for the next reference),
// and the rest seeds the pictures' samples. Every picture is pushed and whatever the reference
// management releases is pulled; statuses are answers, never reads or writes past a buffer.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "codecs/h264/decode/compressed_data.h"
#include "codecs/h264/decode/frame.h"
#include "codecs/h264/encoder/compressor/compressor.h"
#include "codecs/h264/encoder/compressor/pipeline.h"
#include "codecs/h264/encoder/params.h"

using namespace h264;

namespace {

uint8_t At(const uint8_t* data, size_t size, size_t i) { return i < size ? data[i] : 0; }

// A picture of gradients moved by its index, with samples from the input's tail mixed in.
void Fill(Frame* f, int index, const uint8_t* tail, size_t tailSize) {
    FramePixels& p = f->pixels;
    uint32_t state = 0x9E3779B9u ^ static_cast<uint32_t>(index);
    // The whole padded picture: the compressor codes every macroblock.
    for (int32_t y = 0; y < p.height16; ++y)
        for (int32_t x = 0; x < p.width16; ++x) {
            state = state * 1664525u + 1013904223u;
            const size_t k = (static_cast<size_t>(y) * static_cast<size_t>(p.width16) + static_cast<size_t>(x)) % (tailSize + 1);
            const uint32_t noise = k < tailSize ? tail[k] : state >> 24;
            p.lumaOrigin[static_cast<ptrdiff_t>(y) * p.lumaStride + x] =
                static_cast<uint8_t>(2 * x + y + 3 * index + static_cast<int>(noise & 31));
        }
    for (int32_t y = 0; y < p.height16 / 2; ++y)
        for (int32_t x = 0; x < p.width16; ++x)
            p.chromaOrigin[static_cast<ptrdiff_t>(y) * p.chromaStride + x] = static_cast<uint8_t>(128 + ((x + y + index) & 15));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint8_t b0 = At(data, size, 0), b1 = At(data, size, 1), b2 = At(data, size, 2), b3 = At(data, size, 3);
    JVTLibCompParams p;
    JVTLibCompParametersDefault(&p);
    const int width = 16 + b0 % 64, height = 16 + b1 % 48;
    p.width = static_cast<int16_t>(width);
    p.height = static_cast<int16_t>(height);
    p.codedHeight = static_cast<uint16_t>(height);
    p.profileLevel.profileIdc = 100;
    p.profileLevel.levelIdc = 31;
    p.cabac = b2 & 1;
    p.transform8x8 = (b2 >> 1) & 1;
    p.deblockMode = static_cast<uint8_t>(((b2 >> 2) & 7) % 5);
    p.directSpatial = (b2 >> 5) & 1;
    p.direct8x8Inference = (b2 >> 6) & 1;
    p.earlySkipMode = (b2 >> 7) ? 2 : 0;
    p.sliceCount = 1u + b3 % 4;
    p.activeRefCount = static_cast<uint8_t>(1 + (b3 >> 2) % 4);
    p.intraDecisionMethod = static_cast<uint8_t>((b3 >> 4) % 3);
    p.intraSkipHeuristic = static_cast<uint8_t>((b3 >> 6) % 4);
    p.numHierarchyLevels = static_cast<uint8_t>(At(data, size, 7) >> 4) % 5;
    p.unevenSlices = 0;
    p.intraRefreshMode = 0;
    p.fieldCoding = 0;
    p.monochrome = 0;
    p.scalingMatrix = (At(data, size, 7) >> 3) & 1;
    for (int k = 0; k < 3; ++k) p.pictureQp[k + 1] = static_cast<uint8_t>(At(data, size, 4 + static_cast<size_t>(k)) % 52);
    // Above 51 the QP bytes choose more: the rate controller (byte 4: version 1, version 2,
    // single pass), its rate (byte 5) and buffer (byte 6), per-macroblock QP (byte 5).
    const uint8_t b4 = At(data, size, 4), b5 = At(data, size, 5), b6 = At(data, size, 6);
    static constexpr uint8_t kModes[5] = {0, 1, 32, 2, 0};
    p.rateControlMode = kModes[b4 / 52];
    p.bitRate = 1000u + 4000u * (b5 % 52);
    p.frameRate = 25;
    p.bufferDuration = 0.25 * (b6 / 52);
    p.partialInitialFill = b6 / 52 == 2 ? 1 : 0;
    p.keepEndMargin = b6 / 52 == 3 ? 1 : 0;
    p.rcQpLimit = 1;
    p.lastPassIntraToInter = b6 / 52 >= 2 ? 1 : 0;
    p.mbQpAdjust = (b5 / 52) & 1;
    const int pictures = 1 + At(data, size, 7) % 8;
    const size_t tailAt = 8 + static_cast<size_t>(pictures);
    const uint8_t* tail = size > tailAt ? data + tailAt : nullptr;
    const size_t tailSize = size > tailAt ? size - tailAt : 0;

    InstanceCompStruct* c = nullptr;
    if (CompNew(&p, &c, 1) != 0) return 0;
    CompressedData out;
    CompressedDataNew(&out);
    for (int n = 0; n < pictures; ++n) {
        Frame* f = CompGetFreeFrame(c);
        if (f == nullptr) break;  // every picture waits for a reference not pushed
        Fill(f, n, tail, tailSize);
        f->visualActivity.ComputeSadAndMaskingStrengthTexture(f->pixels.lumaOrigin, f->pixels.lumaStride);
        f->frameRate = 25;
        f->bitRate = static_cast<int32_t>(p.bitRate);
        const uint8_t kind = n == 0 ? 0 : At(data, size, 8 + static_cast<size_t>(n)) % 4;
        f->inputDisplayIndex = n;
        f->displayIndex = static_cast<uint32_t>(n);
        f->sliceType = kind == 0 ? 7 : kind == 1 ? 5 : 6;
        f->idrFlag = n == 0 ? 1 : 0;
        f->referenceFlag = kind == 3 ? 0 : 1;
        f->lookAhead = kind >= 2 ? 1 : 0;
        f->directSpatialMvPred = 0xFF;
        f->fieldFlag = 0;
        f->allSkip = 0;
        if (CompPushFrame(c, f) != 0) break;
        for (int pulls = 0; pulls < 16; ++pulls) {
            int pull = 0;
            Frame* coded = nullptr;
            if (CompPullData(c, &out, &pull, &coded) != 0 || pull != kCompPullCoded) break;
            // The atoms lie within the output: each size and type, then the unit.
            uint64_t total = 0;
            for (int s = 0; s < out.nalCount; ++s) total += out.nalSizes[s] + 8u;
            if (total != static_cast<uint64_t>(out.dataSize)) __builtin_trap();
        }
    }
    CompressedDataDispose(&out);
    CompDispose(c);
    return 0;
}
