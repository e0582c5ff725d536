#include "audio/soundcomponents/adpcm_kernels.h"

#include <algorithm>

#include "host/core/endian.h"

namespace {

constexpr SInt32 kMSAdaptation[16] = {230, 230, 230, 230, 307, 409, 512, 614,
                                      768, 614, 512, 409, 307, 230, 230, 230};

inline SInt32 Clamp16(SInt32 v) {
    return std::clamp<SInt32>(v, -32768, 32767);
}

struct MSChannel {
    SInt32 coef1, coef2, delta, sample1, sample2;
};

inline SInt16 MSStep(MSChannel& c, SInt32 nibble) {
    const SInt32 n = nibble >= 8 ? nibble - 16 : nibble;
    const SInt32 predicted = (c.sample1 * c.coef1 + c.sample2 * c.coef2) >> 8;
    const SInt32 sample = Clamp16(predicted + n * c.delta);
    SInt32 delta = static_cast<SInt16>((kMSAdaptation[nibble] * c.delta) >> 8);
    if (delta < 16) delta = 16;
    c.delta = delta;
    c.sample2 = c.sample1;
    c.sample1 = sample;
    return static_cast<SInt16>(sample);
}

}  // namespace

size_t DecodeMSADPCMBlocks(const MSADPCMParameters& p, const UInt8* data, size_t budget, size_t blocks,
                           UInt8* out) {
    const int ch = p.channels;
    const size_t spb = static_cast<size_t>(p.samplesPerBlock);
    size_t pos = 0, frames = 0;
    for (size_t b = 0; b < blocks; ++b) {
        const size_t header = 7 * static_cast<size_t>(ch);
        if (budget - pos < header) break;
        MSChannel c[2];
        const UInt8* h = data + pos;
        for (int i = 0; i < ch; ++i) {
            const int index = h[i];
            if (index >= p.coefficientCount) return frames;
            c[i].coef1 = p.coefficients[index][0];
            c[i].coef2 = p.coefficients[index][1];
        }
        for (int i = 0; i < ch; ++i) {
            c[i].delta = static_cast<SInt16>(LoadLE16(h + ch + 2 * i));
            c[i].sample1 = static_cast<SInt16>(LoadLE16(h + 3 * ch + 2 * i));
            c[i].sample2 = static_cast<SInt16>(LoadLE16(h + 5 * ch + 2 * i));
        }
        pos += header;
        UInt8* o = out + frames * ch * 2;
        for (int i = 0; i < ch; ++i)
            StoreBE16(o + 2 * i, static_cast<uint16_t>(c[i].sample2));
        for (int i = 0; i < ch; ++i)
            StoreBE16(o + 2 * (ch + i), static_cast<uint16_t>(c[i].sample1));
        o += 4 * ch;
        const size_t codes = (spb - 2) * ch;
        size_t done = 0;
        bool complete = true;
        for (; done + 1 < codes; done += 2) {  // whole bytes: high nibble, then low
            if (pos >= budget) {
                complete = false;
                break;
            }
            const UInt8 v = data[pos++];
            StoreBE16(o, static_cast<uint16_t>(MSStep(c[done % ch == 0 ? 0 : 1], v >> 4)));
            StoreBE16(o + 2, static_cast<uint16_t>(MSStep(c[(done + 1) % ch == 0 ? 0 : 1], v & 15)));
            o += 4;
        }
        if (complete && done < codes) {  // an odd count: the last byte's high nibble
            if (pos >= budget) {
                complete = false;
            } else {
                StoreBE16(o, static_cast<uint16_t>(MSStep(c[done % ch == 0 ? 0 : 1], data[pos++] >> 4)));
            }
        }
        frames += spb;
        if (!complete) break;
    }
    return frames;
}

const SInt32 kIMAIndexTable[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

const SInt32 kIMAStepTable[89] = {
    7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
    31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
    130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
    544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
    2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

size_t IMAPacketBytesRead(int channels, int samples) {
    const size_t codes = samples > 1 ? static_cast<size_t>(samples - 1) : 0;
    if (channels == 1) return 4 + (codes + 1) / 2;
    // Groups of 4 bytes (8 codes) per channel, interleaved.
    return 4 * static_cast<size_t>(channels) + ((codes + 7) / 8) * 4 * static_cast<size_t>(channels);
}

void DecodeIMAChannel(const UInt8* packet, int channels, int channel, int samples, bool sixteen, UInt8* out,
                      IMAChannelState& state) {
    const UInt8* h = packet + 4 * channel;
    SInt32 predictor = static_cast<SInt16>(LoadLE16(h));
    SInt32 index = std::min<SInt32>(h[2], 88);
    const UInt8* codes = packet + 4 * channels + 4 * channel;
    const size_t width = sixteen ? 2 : 1;
    const size_t stride = width * static_cast<size_t>(channels);
    UInt8* o = out + width * static_cast<size_t>(channel);
    auto put = [&](SInt32 v) {
        if (sixteen) {
            StoreBE16(o, static_cast<uint16_t>(v));
        } else {
            *o = static_cast<UInt8>(((v >> 8) & 0xFF) ^ 0x80);
        }
        o += stride;
    };
    put(predictor);
    size_t byte = 0;
    for (int i = 1; i < samples; ++i) {
        const size_t k = static_cast<size_t>(i - 1);
        if (k % 2 == 0 && k > 0) {
            ++byte;
            if (channels == 2 && byte % 4 == 0) codes += 4;  // the other channel's 4 bytes
        }
        const SInt32 n = (k % 2 == 0) ? (codes[byte] & 15) : (codes[byte] >> 4);
        const SInt32 step = kIMAStepTable[index];
        SInt32 diff = step >> 3;
        if (n & 4) diff += step;
        if (n & 2) diff += step >> 1;
        if (n & 1) diff += step >> 2;
        if (n & 8) diff = -diff;
        predictor = Clamp16(predictor + diff);
        index = std::clamp<SInt32>(index + kIMAIndexTable[n], 0, 88);
        put(predictor);
    }
    state.predictor = static_cast<SInt16>(predictor);
    state.index = static_cast<UInt8>(index);
}
