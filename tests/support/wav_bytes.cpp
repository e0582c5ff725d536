/*
 * Walks the file's chunk list to the data chunk and decodes its bytes into samples.
 */
#include "tests/support/wav_bytes.h"

#include <algorithm>

#include "host/core/endian.h"
#include "host/core/fourcc.h"

std::vector<uint8_t> WavData(const std::vector<uint8_t>& b) {
    // The RIFF id, size and form type take the first 12 bytes.
    size_t at = 12;
    while (at + 8 <= b.size()) {
        const size_t size = LoadLE32(&b[at + 4]);
        if (LoadBE32(&b[at]) == FourCC("data"))
            return std::vector<uint8_t>(b.begin() + static_cast<long>(at + 8),
                                        b.begin() + static_cast<long>(std::min(b.size(), at + 8 + size)));
        // Chunks are padded to an even length: size 5 advances 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    return {};
}

std::vector<SInt16> WavSamples(const std::vector<uint8_t>& b) {
    const std::vector<uint8_t> d = WavData(b);
    std::vector<SInt16> s(d.size() / 2);
    for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<SInt16>(LoadLE16(&d[2 * i]));
    return s;
}
