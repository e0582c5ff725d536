// libFuzzer target for one decompressor subtype (VISTREL_CODEC_FUZZ_SUBTYPE, set by
// fuzz/CMakeLists.txt for each codec_NAME_fuzz program). The input form and how a codec
// adds itself are in codec_fuzz.h.
//
// Build and run (from the repository root):
//     make fuzz
//     cp -r fuzz/corpus/codec_raw /tmp/codec_raw
//     build/asan/fuzz/codec_raw_fuzz -max_total_time=60 /tmp/codec_raw
#include <cstddef>
#include <cstdint>

#include "bundle/bundle.h"
#include "fuzz/codecs/codec_fuzz.h"
#include "host/core/fourcc.h"

#ifndef VISTREL_CODEC_FUZZ_SUBTYPE
#error "VISTREL_CODEC_FUZZ_SUBTYPE names the decompressor subtype, four characters"
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = VistrelInitialize() == 0;
    if (!ready) return 0;
    CodecFuzzFrame frame;
    if (!ReadCodecFuzzFrame(FourCC(VISTREL_CODEC_FUZZ_SUBTYPE), data, size, &frame)) return 0;
    (void)CodecFuzzDecodeFrame(frame);
    return 0;
}
