// libFuzzer target of the PNG decompressor's chunk loop: the input is a PNG file, described from its header
// chunk as `vistrel decode` describes it, and decoded twice into a 32-bit world: from memory, bounded by its
// size, and through a data-loading procedure that hands the bytes over in steps of 7, each time in a fresh
// block of just that size (so that a read past what was made available is caught).
//
//     make fuzz
//     mkdir -p /tmp/png && cp tests/data/still/png/*.png /tmp/png
//     build/asan/fuzz/png_decode_fuzz -max_total_time=60 /tmp/png
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bundle/bundle.h"
#include "codecs/image/png/png_description.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"

namespace {

struct SteppedSource {
    const uint8_t* bytes = nullptr;
    size_t size = 0;
    std::vector<uint8_t> window;
    size_t windowStart = 0;

    static VYStatus Load(Ptr* dataP, int32_t bytesNeeded, RefConType refCon) {
        auto* s = reinterpret_cast<SteppedSource*>(refCon);
        if (!dataP || bytesNeeded < 0) return kErrParam;
        size_t at = s->windowStart;
        if (*dataP && !s->window.empty()) {
            const ptrdiff_t moved = *dataP - reinterpret_cast<Ptr>(s->window.data());
            if (moved < 0 || static_cast<size_t>(moved) > s->window.size()) return kErrParam;
            at += static_cast<size_t>(moved);
        }
        if (at > s->size) return kErrEOF;
        size_t want = (static_cast<size_t>(bytesNeeded) + 6) / 7 * 7;
        if (want > s->size - at) want = s->size - at;
        if (want < static_cast<size_t>(bytesNeeded)) return kErrEOF;
        s->window.assign(s->bytes + at, s->bytes + at + want);
        s->window.shrink_to_fit();
        s->windowStart = at;
        *dataP = reinterpret_cast<Ptr>(s->window.data());
        return kErrNone;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = VistrelInitialize() == 0;
    if (!ready) return 0;
    ImageDescriptionHandle desc = nullptr;
    if (PNGDescriptionFromFile(data, size, &desc) != kErrNone) return 0;
    ImageDescriptionFields f{};
    GetImageDescriptionFields(desc, &f);
    GWorldPtr world = nullptr;
    const Rect bounds{0, 0, f.height, f.width};
    if (int32_t{f.width} * f.height <= 1 << 20 &&
        VYNewGWorld(&world, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0) == kErrNone) {
        std::vector<uint8_t> copy(data, data + size);
        (void)FDecompressImage(reinterpret_cast<Ptr>(copy.data()), desc, GetGWorldPixMap(world), nullptr,
                               nullptr, 0, nullptr, nullptr, nullptr, 0, nullptr, static_cast<int32_t>(size),
                               nullptr, nullptr);
        SteppedSource source;
        source.bytes = data;
        source.size = size;
        ICMDataProcRecord proc{&SteppedSource::Load, reinterpret_cast<RefConType>(&source)};
        (void)FDecompressImage(nullptr, desc, GetGWorldPixMap(world), nullptr, nullptr, 0, nullptr, nullptr,
                               nullptr, 0, nullptr, 0, &proc, nullptr);
        DisposeGWorld(world);
    }
    DisposeHandle(reinterpret_cast<Handle>(desc));
    return 0;
}
