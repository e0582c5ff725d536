// Sound decompressors over hostile parameters and data; the input form is in
// sound_decompressor_input.h.
//
// Build and run (from the repository root):
//     make fuzz
//     cp -r fuzz/corpus/sound_decompressor /tmp/sound_decompressor
//     build/asan/fuzz/sound_decompressor_fuzz -max_total_time=60 /tmp/sound_decompressor
#include <cstddef>
#include <cstdint>

#include "fuzz/audio/soundcomponents/sound_decompressor_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* in, size_t size) {
    (void)RunSoundDecompressorInput(in, size);
    return 0;
}
