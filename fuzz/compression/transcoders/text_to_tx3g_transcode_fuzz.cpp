// text media descriptions and samples from outside through the 'txtc' transcoder that reads them.
#include "fuzz/compression/transcoders/text_transcode_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return TranscodeTextInput(data, size, kTextDescriptionFormat, kTimedTextDescriptionFormat);
}
