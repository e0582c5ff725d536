// The WAVE reader of the audio devices' file inputs: the header walk, then every frame read in odd-sized
// pieces from an exact-size copy of the input, so that a read past its end is caught.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/audio/audio_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    VYAudioInputRef input;
    VYWaveFileShape shape;
    if (VYOpenWaveBytesInput(std::vector<unsigned char>(data, data + size), &input, &shape) != kErrNone) return 0;
    if (!input || input->Channels() != shape.channels || shape.channels == 0 || shape.channels > 64) __builtin_trap();
    // Whole frames fit in what was given.
    if (shape.frames > size / (shape.channels * (shape.bitsPerSample / 8))) __builtin_trap();
    std::vector<float> buffer(static_cast<size_t>(977) * shape.channels);
    UInt64 read = 0;
    while (read <= shape.frames && read < (UInt64{1} << 22)) {
        input->Read(buffer.data(), 977);
        read += 977;
    }
    if (!input->Ended()) __builtin_trap();
    return 0;
}
