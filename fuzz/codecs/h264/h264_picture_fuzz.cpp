// The picture pipeline under any sample stream: an Annex B input split into pictures, the
// decoder made from the parameter sets of the first, and every picture pushed (parameter
// sets walked, slices decoded on two threads, concealed, marked, recycled) and taken.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "codecs/h264/bitstream/bitstream.h"
#include "tests/support/h264_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const std::vector<uint8_t> stream(data, data + size);
    std::vector<H264Sample> samples = SplitAnnexBIntoPictures(stream);
    if (samples.empty()) return 0;
    if (samples.size() > 24) samples.resize(24);
    H264TestDecoder::Options options;
    options.threads = 2;
    H264TestDecoder decoder(options);
    if (decoder.Open(samples[0]) != 0) return 0;
    // Pictures larger than 1080p would only make the run slow.
    if (decoder.PictureMacroblocks() > 8160) return 0;
    for (size_t i = 0; i < samples.size(); ++i)
        decoder.Push(samples[i], static_cast<int32_t>(i + 1));
    return 0;
}
