// libFuzzer target of the SGI decompressor: hostile channel data and row tables (the input form of
// fuzz/codecs/image/common/still_fuzz.h), verbatim or run-length by the version's bit 0, decoded band by
// band into a destination of exactly the image's pixels, in memory or through a data-loading procedure.
//
//     make fuzz && build/asan/fuzz/sgi_decode_fuzz -max_total_time=60 fuzz/corpus/sgi_decode
#include "fuzz/codecs/image/common/still_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    still_fuzz::Input in;
    if (!still_fuzz::Read(data, size, &in)) return 0;
    const OSType format = in.depth == 24 || in.depth == 32 ? k32ARGBPixelFormat : k8IndexedGrayPixelFormat;
    still_fuzz::Decode(FourCC(".SGI"), in, format);
    return 0;
}
