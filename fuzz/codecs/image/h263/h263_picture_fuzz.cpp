// libFuzzer target of the H.263 picture decoder: any bytes as the compressed data of a frame,
// decoded by H263DMPR_Decompress into a 'yuvs' or RGB destination of the instance's size.
//
// Input: byte 0 chooses the instance (bits 0-1: sub-QCIF, QCIF, CIF) and the destination (bits
// 2-3: 'yuvs', 24-bit, 32-bit RGB); bit 4 decodes the data twice, as a second frame predicted from
// the first; the rest is the data, copied into a block of exactly its size so that a read past it
// shows under AddressSanitizer. The instance lives for the process, so pictures predict from
// earlier inputs' pictures as a stream's do.
//
// Build and run (from the repository root):
//     make fuzz
//     build/asan/fuzz/h263_picture_fuzz -max_total_time=60 fuzz/corpus/h263_picture
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "codecs/image/h26x/core/h26x_state.h"
#include "codecs/image/h26x/h263/h263_decode.h"
#include "codecs/image/h26x/h263/h263_layers.h"

namespace {

struct Decoder {
    SharedTables shared{};
    H263ComponentStorage storage{nullptr, &shared};
    int32_t width, height, frame = 0;
    // The largest destination: 32-bit pixels of the picture.
    std::vector<uint8_t> out;
    Decoder(int32_t w, int32_t h, int32_t format) : width(w), height(h), out(static_cast<size_t>(4 * w * h)) {
        H263InstallStateLayers();
        InitSharedTables(&shared, kH26xDecoderMode);
        InitInstanceGlobals(&storage, w, h, format, 1, 132, nullptr);
    }
};

Decoder& DecoderFor(int32_t which) {
    static Decoder sub(128, 96, kH263SubQCIF), qcif(176, 144, kH263QCIF), cif(352, 288, kH263CIF);
    return which == 0 ? sub : which == 1 ? qcif : cif;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t control = data[0];
    Decoder& d = DecoderFor((control & 3) % 3);
    if (!d.storage.instance) return 0;
    const size_t n = size - 1;
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[n]);
    std::memcpy(bytes.get(), data + 1, n);
    static constexpr OSType kYUVS = 0x79757673;
    const int32_t kind = ((control >> 2) & 3) % 3;
    for (int32_t pass = 0; pass < ((control & 0x10) ? 2 : 1); ++pass) {
        H263DecompressRecord r{};
        r.data = bytes.get();
        r.pixelFormat = kind == 0 ? kYUVS : 0;
        r.pixelSize = kind == 0 ? 16 : kind == 1 ? 24 : 32;
        r.width = d.width;
        r.height = d.height;
        r.rowBytes = d.width * (kind == 0 ? 2 : kind == 1 ? 3 : 4);
        r.baseAddr = d.out.data();
        r.frameNumber = ++d.frame;
        r.storage = &d.storage;
        r.bufferSize = static_cast<int32_t>(n);
        H263DMPR_Decompress(&r);
    }
    return 0;
}
