// libFuzzer target of the Targa decompressor: a hostile Targa file (the input form of
// fuzz/codecs/image/common/still_fuzz.h; the description's depth from the header) decoded into a
// destination of exactly the image's pixels, in memory or through a data-loading procedure, and then once
// more from its start by a second band.
//
//     make fuzz && build/asan/fuzz/targa_decode_fuzz -max_total_time=60 fuzz/corpus/targa_decode
#include "fuzz/codecs/image/common/still_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    still_fuzz::Input in;
    if (!still_fuzz::Read(data, size, &in)) return 0;
    const OSType format = in.depth == 8    ? k8IndexedPixelFormat
                          : in.depth == 40 ? k8IndexedGrayPixelFormat
                          : in.depth == 16 ? k16BE555PixelFormat
                                           : k32ARGBPixelFormat;
    still_fuzz::Decode(FourCC("tga "), in, format);
    return 0;
}
