// libFuzzer target of the H.261 picture decoder: any bytes decoded as two pictures (the second
// against the first as its reference) with `H261DMPR_Decompress`, drawn into 'yuvs' or 32-bit
// destinations.
//
// Input: byte 0 bit 0 chooses CIF, bit 1 a 32-bit destination, bit 2 decodes the second
// picture under the first's frame number (a redraw); the rest is the picture data, copied into
// a block of exactly its size so that a read past it shows under AddressSanitizer, and given
// whole to both pictures (the decoder reads the size it is given).
//
// Build and run (from the repository root):
//     make fuzz
//     build/asan/fuzz/h261_picture_fuzz -max_total_time=60 fuzz/corpus/h261_picture
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "codecs/image/h26x/h261/h261_decode.h"
#include "codecs/image/h26x/h261/h261_state.h"
#include "host/core/fourcc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > (1u << 20)) return 0;
    const int32_t isCIF = data[0] & 1;
    const bool rgb = (data[0] & 2) != 0;
    const bool redraw = (data[0] & 4) != 0;
    const size_t n = size - 1;
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[n]);
    std::memcpy(bytes.get(), data + 1, n);

    H261SharedTables shared{};
    H261ComponentStorage storage{};
    if (H261_InitSharedTables(&shared, kH261DecodeRole) == kErrNone) {
        storage.sharedGlobals = &shared;
        const int32_t w = isCIF ? 352 : 176, h = isCIF ? 288 : 144;
        if (H261_InitInstanceGlobals(&storage, w, h, isCIF) == kErrNone) {
            // The destination is exactly the size the record describes.
            const int32_t rowBytes = rgb ? 4 * w : 2 * w;
            std::vector<uint8_t> out(static_cast<size_t>(rowBytes) * h);
            for (int32_t frame : {1, redraw ? 1 : 2}) {
                H261DecompressRecord r{};
                r.data = bytes.get();
                r.bufferSize = static_cast<int32_t>(n);
                r.frameNumber = frame;
                r.pixelFormat = rgb ? 0 : FourCC("yuvs");
                r.pixelSize = rgb ? 32 : 16;
                r.width = w;
                r.height = h;
                r.rowBytes = rowBytes;
                r.baseAddr = out.data();
                r.storage = &storage;
                H261DMPR_Decompress(&r);
            }
        }
        H261_KillInstanceGlobals(&storage.instanceGlobals);
    }
    H261_KillSharedTables(&shared);
    return 0;
}
