// libFuzzer target for effect descriptions: any bytes as the frame data of an effect, through a
// decompression sequence with two 32-bit data sources 'srcA' and 'srcB'.
//
// Input: byte 0 picks one of the registered effects (every 'imdc' component that answers the effect
// protocol's Begin, the base itself left out, so later effects join by registration); byte 1 bit 0 feeds
// the sources through frame queues (entries at 0, 100 and 200 in scale 600, the second without data when
// bit 1 is set) instead of still data; byte 2 is the number of frames drawn (1-4), each with its own
// frame number; the rest is the effect description.
//
// Build and run (from the repository root):
//     make fuzz
//     build/asan/fuzz/effect_description_fuzz -max_total_time=60 fuzz/corpus/effect_description
// (fuzz/corpus/effect_description/ holds the seeds, made by fuzz/make_effects_corpus.py.)
//
// Every input must give a status without a crash, leak or out-of-bounds access.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bundle/bundle.h"
#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "host/threads/threads.h"

namespace {

constexpr int16_t kSide = 16;

struct World {
    std::vector<OSType> effects;
    GWorldPtr world = nullptr;
    ImageDescriptionHandle raw = nullptr;
    std::vector<uint8_t> pixels[2];
    World() {
        if (VistrelInitialize() != kErrNone) std::abort();
        ComponentDescription looking{kImageDecompressorComponentType, 0, 0, 0, 0};
        for (Component c = FindNextComponent(nullptr, &looking); c != nullptr; c = FindNextComponent(c, &looking)) {
            ComponentDescription d{};
            GetComponentInfo(c, &d, nullptr, nullptr, nullptr);
            if (d.componentSubType == FourCC("geff")) continue;
            ComponentInstance ci = OpenComponent(c);
            if (ci == nullptr) continue;
            if (CallComponentCanDo(ci, kImageCodecEffectBeginSelect) == 1 &&
                GetComponentVersion(ci) != static_cast<long>(0x80008002))
                effects.push_back(d.componentSubType);
            CloseComponent(ci);
        }
        if (effects.empty()) std::abort();
        const Rect r{0, 0, kSide, kSide};
        if (NewGWorld(&world, 32, &r, nullptr, nullptr, 0) != kErrNone) std::abort();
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
    if (size < 3) return 0;
    const OSType effect = w.effects[data[0] % w.effects.size()];
    const bool queued = data[1] & 1;
    const bool gap = data[1] & 2;
    const int frames = 1 + data[2] % 4;
    std::vector<uint8_t> description(data + 3, data + size);
    if (description.empty()) description.push_back(0);
    ImageDescriptionHandle desc = nullptr;
    if (ICMMakeImageDescriptionForEffect(effect, &desc) != kErrNone) std::abort();
    StoreBE16(reinterpret_cast<uint8_t*>(*desc) + kIDWidth, kSide);
    StoreBE16(reinterpret_cast<uint8_t*>(*desc) + kIDHeight, kSide);
    ImageSequence seq = 0;
    const auto n = static_cast<int32_t>(description.size());
    if (DecompressSequenceBeginS(&seq, desc, reinterpret_cast<Ptr>(description.data()), n, w.world, nullptr,
                                 nullptr, nullptr, 0, nullptr, 0, kCodecNormalQuality, nullptr) == kErrNone) {
        CDSequenceDataSourceQueueEntry entries[2][3]{};
        QHdr queues[2]{};
        for (int i = 0; i < 2; ++i) {
            CDSequenceDataSourcePtr src = nullptr;
            const OSType name = i == 0 ? FourCC("srcA") : FourCC("srcB");
            if (CDSequenceNewDataSource(seq, &src, name, i + 1, w.raw, ICMStandardConvertDataFormat, nullptr))
                continue;
            if (queued) {
                for (int k = 0; k < 3; ++k) {
                    CDSequenceDataSourceQueueEntry& e = entries[i][k];
                    e.data = gap && k == 1 ? nullptr : w.pixels[i].data();
                    e.dataSize = static_cast<int32_t>(w.pixels[i].size());
                    e.dataDesc = w.raw;
                    e.frameTime = 100 * k;
                    e.frameDuration = 100;
                    e.timeScale = 600;
                    Enqueue(reinterpret_cast<QElemPtr>(&e), &queues[i]);
                }
                CDSequenceSetSourceDataQueue(src, &queues[i]);
            } else {
                CDSequenceSetSourceData(src, w.pixels[i].data(), static_cast<int32_t>(w.pixels[i].size()));
            }
        }
        for (int f = 0; f < frames; ++f)
            DecompressSequenceFrameS(seq, reinterpret_cast<Ptr>(description.data()), n, 0, nullptr, nullptr);
        CDSequenceEnd(seq);
    }
    DisposeHandle(desc);
    return 0;
}
