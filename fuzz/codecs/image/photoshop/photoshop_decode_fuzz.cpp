// libFuzzer target of the Photoshop decompressor: hostile image data (raw planes, a shared row-count table
// or per-channel blocks by the version's bits) with hostile 'rgbs', 'chct' and 'cspc' extensions (the input
// form of fuzz/codecs/image/common/still_fuzz.h), decoded band by band into a destination of exactly the
// image's pixels in the format the flags pick, in memory or through a data-loading procedure.
//
//     make fuzz && build/asan/fuzz/photoshop_decode_fuzz -max_total_time=60 fuzz/corpus/photoshop_decode
#include "fuzz/codecs/image/common/still_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    still_fuzz::Input in;
    if (!still_fuzz::Read(data, size, &in)) return 0;
    const OSType formats[8] = {k32ARGBPixelFormat, k8IndexedPixelFormat, k1MonochromePixelFormat,
                               FourCC("cmyk"),     FourCC("b64a"),       FourCC("b48r"),
                               FourCC("b32a"),     FourCC("b16g")};
    still_fuzz::Decode(FourCC("8BPS"), in, formats[(in.flags >> 5) & 7]);
    return 0;
}
