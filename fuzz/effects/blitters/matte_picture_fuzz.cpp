// libFuzzer target for matte pictures: any bytes as the 'matt' picture of a matte effect, drawn into its
// grey matte world and mixed through the matte blitter, in a decompression sequence with two 32-bit
// still sources.
//
// Input: byte 0 bit 0 picks a 16-bit destination instead of a 32-bit one; the rest is the picture.
//
// Build and run (from the repository root):
//     make fuzz
//     build/asan/fuzz/matte_picture_fuzz -max_total_time=60 fuzz/corpus/matte_picture
// (fuzz/corpus/matte_picture/ holds the seeds: small ImageMagick pictures, whole and cut short.)
//
// Every input must give a status without a crash, leak or out-of-bounds access.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "bundle/bundle.h"
#include "host/atoms/atom_container.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_types.h"
#include "host/memory/memory.h"

namespace {

constexpr int16_t kSide = 24;

struct World {
    GWorldPtr worlds[2] = {nullptr, nullptr};  // 32 and 16 bits
    ImageDescriptionHandle raw = nullptr;
    std::vector<uint8_t> pixels[2];
    World() {
        if (VistrelInitialize() != kErrNone) std::abort();
        const Rect r{0, 0, kSide, kSide};
        if (NewGWorld(&worlds[0], 32, &r, nullptr, nullptr, 0) != kErrNone) std::abort();
        if (NewGWorld(&worlds[1], 16, &r, nullptr, nullptr, 0) != kErrNone) std::abort();
        ImageDescriptionFields f{};
        f.cType = FourCC("raw ");
        f.width = f.height = kSide;
        f.depth = 32;
        f.clutID = -1;
        NewImageDescription(f, &raw);
        for (int i = 0; i < 2; ++i) {
            pixels[i].resize(kSide * kSide * 4);
            for (size_t k = 0; k < pixels[i].size(); ++k) pixels[i][k] = static_cast<uint8_t>(k * (i + 3));
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World w;
    if (size < 1) return 0;
    VYAtomContainer c = nullptr;
    if (VYNewAtomContainer(&c) != kErrNone) std::abort();
    uint8_t b[4];
    StoreBE32(b, FourCC("matt"));
    VYInsertChild(c, 0, kVYEffectWhatAtom, 1, 0, 4, b, nullptr);
    for (int i = 0; i < 2; ++i) {
        StoreBE32(b, kVYEffectRawSourceName[i]);
        VYInsertChild(c, 0, kVYEffectSourceAtom, i + 1, 0, 4, b, nullptr);
    }
    StoreBE32(b, 0x8000);
    VYInsertChild(c, 0, FourCC("pcnt"), 1, 0, 4, b, nullptr);
    VYInsertChild(c, 0, FourCC("matt"), 1, 0, static_cast<int32_t>(size - 1), data + 1, nullptr);
    ImageDescriptionHandle desc = nullptr;
    if (ICMMakeImageDescriptionForEffect(FourCC("matt"), &desc) != kErrNone) std::abort();
    StoreBE16(reinterpret_cast<uint8_t*>(*desc) + kIDWidth, kSide);
    StoreBE16(reinterpret_cast<uint8_t*>(*desc) + kIDHeight, kSide);
    ImageSequence seq = 0;
    const auto n = static_cast<int32_t>(GetHandleSize(c));
    if (DecompressSequenceBeginS(&seq, desc, *c, n, w.worlds[data[0] & 1], nullptr, nullptr, nullptr, 0, nullptr,
                                 0, kCodecNormalQuality, nullptr) == kErrNone) {
        for (int i = 0; i < 2; ++i) {
            CDSequenceDataSourcePtr src = nullptr;
            if (CDSequenceNewDataSource(seq, &src, kVYEffectRawSourceName[i], static_cast<int16_t>(i + 1), w.raw,
                                        ICMStandardConvertDataFormat, nullptr))
                continue;
            CDSequenceSetSourceData(src, w.pixels[i].data(), static_cast<int32_t>(w.pixels[i].size()));
        }
        DecompressSequenceFrameS(seq, *c, n, 0, nullptr, nullptr);
        CDSequenceEnd(seq);
    }
    DisposeHandle(desc);
    VYDisposeAtomContainer(c);
    return 0;
}
