// The speech decoder on untrusted packets: whatever the bytes, every packet decodes to 160
// finite samples, and the decoder's state stays usable for the next packet. The first byte picks the
// decoder's switches; then packets follow back to back, each its rate byte and the data bytes its rate has
// (34 for a rate byte that is not a rate, the largest packet's, so damaged lengths are met too), short ones
// zero-filled.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "audio/purevoice/core/codec.h"

using namespace purevoice;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 1 << 16) return 0;
    CODEC_CONTROL control = DefaultControl();
    control.postfilter = data[0] & 1;
    control.pitch_prefilter = (data[0] >> 1) & 1;
    control.out_pitch_excitation = (data[0] >> 2) & 1;
    control.out_cb_excitation = (data[0] >> 3) & 1;
    DECODER_MEM state{};
    if (initialize_encoder_and_decoder(nullptr, &state, &control) != 0) return 0;
    size_t pos = 1;
    while (pos < size) {
        PACKET packet{};
        const int rate = data[pos];
        const int length = PackedLength(rate) > 0 ? PackedLength(rate) : 1 + kDataBytes;
        const size_t take = std::min(static_cast<size_t>(length), size - pos);
        std::memcpy(packet.packed, data + pos, take);
        pos += take;
        float out[kFrameSize];
        for (float& x : out)
            x = NAN;
        decoder(out, &packet, &control, &state);
        for (int t = 0; t < kFrameSize; ++t) {
            if (!std::isfinite(out[t])) {
                std::fprintf(stderr, "sample %d of a packet with rate byte %d: %g\n", t, rate, out[t]);
                std::abort();
            }
        }
        if (control.samples_out != kFrameSize) {
            std::fprintf(stderr, "samples_out %d\n", static_cast<int>(control.samples_out));
            std::abort();
        }
    }
    free_encoder_and_decoder(nullptr, &state);
    return 0;
}
