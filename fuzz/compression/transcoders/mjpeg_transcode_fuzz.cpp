// Motion-JPEG samples from outside through both transcoders: the first byte picks the direction
// (and, for B to A, whether next-field offsets are trusted); a converted sample goes back the other way.
#include <cstdint>
#include <vector>

#include "compression/transcoders/mjpeg_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1 << 20)) return 0;
    const uint8_t mode = data[0];
    const uint8_t* sample = data + 1;
    const size_t n = size - 1;
    size_t outSize = 0;
    if (mode & 1) {
        std::vector<uint8_t> a(mjpeg_transcode::MaxAFromB(n));
        if (mjpeg_transcode::ConvertBToA(sample, n, (mode & 2) != 0, a.data(), a.size(), &outSize) == 0) {
            std::vector<uint8_t> b(outSize);
            size_t bSize = 0;
            mjpeg_transcode::ConvertAToB(a.data(), outSize, b.data(), b.size(), &bSize);
        }
    } else {
        std::vector<uint8_t> b(n);
        if (mjpeg_transcode::ConvertAToB(sample, n, b.data(), b.size(), &outSize) == 0) {
            std::vector<uint8_t> a(mjpeg_transcode::MaxAFromB(outSize));
            size_t aSize = 0;
            mjpeg_transcode::ConvertBToA(b.data(), outSize, false, a.data(), a.size(), &aSize);
        }
    }
    return 0;
}
