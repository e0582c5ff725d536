// DV frames of any length and content through the frame accessor and the demultiplexer:
// byte 0 picks the output rate and channel count, the rest is the frame.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/core/fourcc.h"
#include "media/sound/dv_audio.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 576001) return 0;
    const double rates[3] = {32000, 44100, 48000};
    const UInt32 channels[3] = {2, 4, 8};
    AudioStreamBasicDescription in{};
    in.mFormatID = FourCC("dvca");
    in.mSampleRate = rates[data[0] % 3];
    in.mChannelsPerFrame = channels[(data[0] / 3) % 3];
    std::vector<UInt8> frame(data + 1, data + size);
    const auto length = static_cast<UInt32>(frame.size());

    AudioStreamBasicDescription out{};
    UInt32 maxBytes = 0;
    AudioDemultiplex d = nullptr;
    if (AudioDemultiplexCreate(&in, &out, &maxBytes, &d) != 0) return 0;
    std::vector<UInt8> buffer(maxBytes);
    for (int pass = 0; pass < 2; ++pass) {  // twice: held samples and the last count carry over
        UInt32 n = 0;
        AudioDemultiplexGetNumFrames(d, frame.data(), length, &n);
        SonorelBuffer b{in.mChannelsPerFrame, maxBytes, buffer.data()};
        AudioDemultiplexExtractAudio(d, frame.data(), length, &b, &n);
    }
    AudioDemultiplexDispose(d);

    DVFrameMinder m(frame.data(), length);
    m.GetFrameNumber();
    DVSampleRate rate;
    UInt32 q = 0, ch = 0, count = 0;
    if (m.GetAudioParameters(&rate, &q, &ch, &count)) {
        std::vector<UInt8> samples(size_t{count} * 8 * 2);
        m.ExtractAudio(samples.data(), q, ch, count);
        m.SetupAudioParameters(rate, q, ch, count);
    }
    return 0;
}
