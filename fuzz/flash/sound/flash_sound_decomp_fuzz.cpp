// The sound decompressors on untrusted data: the first byte is the format byte, the next two a
// seek count, the next four a seed for the chunk sizes; the rest is the stored data (in a buffer of
// exactly its size). Each sound is decoded and skipped in chunks of random sizes, past its end
// too; no read may leave the data and the output never passes what was asked.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "flash/sound/sound_decomp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    if (size < 7 || size > (1 << 20)) return 0;
    const uint32_t format = input[0];
    uint32_t seed = static_cast<uint32_t>(input[3]) | static_cast<uint32_t>(input[4]) << 8 |
                    static_cast<uint32_t>(input[5]) << 16 | static_cast<uint32_t>(input[6]) << 24;
    const size_t n = size - 7;
    std::unique_ptr<uint8_t[]> data(new uint8_t[n ? n : 1]);
    if (n) std::memcpy(data.get(), input + 7, n);
    flash::CSound sound{};
    sound.format = format;
    sound.samples = data.get();
    sound.dataLength = static_cast<int32_t>(n);
    sound.seekSamples = (input[1] | input[2] << 8) & 0x3FFF;
    sound.sampleCount = 100000;
    std::unique_ptr<flash::CSoundDecomp> d(flash::CreateDecompressor(static_cast<int>(format & 0xF0)));
    if (!d) return 0;
    d->Setup(&sound, 1);
    const int bpf = flash::SoundBytesPerFrame(format);
    std::vector<uint8_t> out;
    long total = 0;
    for (int step = 0; step < 40 && total < 200000; ++step) {
        seed = seed * 1103515245u + 12345u;
        const long frames = static_cast<long>(seed >> 16) % 5000;
        const bool skip = (seed >> 8) & 1;
        if (skip) {
            d->Decompress(nullptr, frames);
        } else {
            out.assign(static_cast<size_t>(frames * bpf) + 16, 0xA5);
            d->Decompress(reinterpret_cast<int16_t*>(out.data()), frames);
            for (size_t i = static_cast<size_t>(frames * bpf); i < out.size(); ++i) {
                if (out[i] != 0xA5) std::abort();
            }
        }
        total += frames;
        if (step == 20) d->Setup(&sound, step & 1);
    }
    return 0;
}
