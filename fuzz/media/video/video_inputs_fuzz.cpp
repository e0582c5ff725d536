// libFuzzer target for what another track sends an effect track's video handler, and for the
// description comparison that decides which descriptions share a sequence.
//
// Build and run (from the repository root):
//     make fuzz
//     mkdir -p /tmp/vin-corpus && cp fuzz/corpus/video_inputs/* /tmp/vin-corpus/
//     build/asan/fuzz/video_inputs_fuzz -max_total_time=60 -max_len=4096 /tmp/vin-corpus
// (fuzz/make_video_inputs_corpus.py writes the seeds.)
//
// Byte 0 picks the input (matrix, clip region, graphics mode); the rest is its data, held in a
// block of exactly that size. The same bytes, split in two, are compared as stored descriptions.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bundle/bundle.h"
#include "host/atoms/atom_container.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/interfaces/generic_glue.h"
#include "host/interfaces/media_glue.h"
#include "host/memory/memory.h"
#include "media/video/video_sequences.h"

namespace {

// A video handler with no media whose input map names a matrix, a clip and a graphics-mode input.
ComponentInstance Handler() {
    static ComponentInstance handler = [] {
        VistrelInitialize();
        ComponentInstance mh = OpenDefaultComponent(kMediaHandlerComponentType, FourCC("vide"));
        static VYAtomContainer map = nullptr;
        VYNewAtomContainer(&map);
        const OSType types[3] = {kTrackModifierTypeMatrix, kTrackModifierTypeClip,
                                 kTrackModifierTypeGraphicsMode};
        for (int k = 0; k < 3; ++k) {
            VYAtom input = 0;
            VYInsertChild(map, kParentAtomIsContainer, kTrackModifierInput, k + 1, 0, 0, nullptr, &input);
            UInt8 type[4];
            StoreBE32(type, types[k]);
            VYInsertChild(map, input, kTrackModifierType, 1, 0, 4, type, nullptr);
        }
        if (mh) MediaTrackInputMapChanged(mh, map);
        return mh;
    }();
    return handler;
}

Handle HandleOf(const uint8_t* bytes, size_t n) {
    Handle h = NewHandle(static_cast<Size>(n));
    if (h && n) std::memcpy(*h, bytes, n);
    return h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 65536) return 0;
    ComponentInstance mh = Handler();
    if (!mh) return 0;
    const SInt32 input = 1 + data[0] % 3;
    std::vector<uint8_t> bytes(data + 1, data + size);
    MediaSetNonPrimarySourceData(mh, input, 0, nullptr, bytes.empty() ? nullptr : bytes.data(),
                                 static_cast<SInt32>(bytes.size()), nullptr, nullptr, 0);
    RgnHandle rgn = NewRgn();
    if (rgn) {
        MediaGetSrcSpatialRgn(mh, rgn, 0);
        DisposeRgn(rgn);
    }
    // Clear what was taken, so that every input starts alike.
    MediaSetNonPrimarySourceData(mh, input, 0, nullptr, nullptr, 0, nullptr, nullptr, 0);

    const size_t half = (size - 1) / 2;
    Handle a = HandleOf(data + 1, half), b = HandleOf(data + 1 + half, size - 1 - half);
    video::EquivalentImageDescriptions(a, b);
    video::EquivalentImageDescriptions(b, a);
    DisposeHandle(a);
    DisposeHandle(b);
    return 0;
}
