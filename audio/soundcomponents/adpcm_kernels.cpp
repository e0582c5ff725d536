/*
 * Expands 4-bit ADPCM codes into PCM samples, each code correcting a prediction made from earlier
 * output and also setting the size of the next correction. The Microsoft decoder walks a run of
 * blocks, all channels together, and keeps count of the bytes left in its budget. The IMA decoder
 * takes one channel of one packet per call and has no budget, so its caller must first make sure
 * the packet is long enough. Both restart from the header of each block or packet, so nothing
 * carries over from one to the next.
 */
#include "audio/soundcomponents/adpcm_kernels.h"

#include <algorithm>

#include "host/core/endian.h"

namespace {

// Factors in 256ths, indexed by the raw code: 230 shrinks the step, 768 triples it. Entry 8
// belongs to code -8, the largest correction.
constexpr SInt32 kMSAdaptation[16] = {230, 230, 230, 230, 307, 409, 512, 614,
                                      768, 614, 512, 409, 307, 230, 230, 230};

inline SInt32 Clamp16(SInt32 v) {
    return std::clamp<SInt32>(v, -32768, 32767);
}

struct MSChannel {
    SInt32 coef1, coef2, delta, sample1, sample2;
};

// With coefficients 256 and 0, sample1 100, delta 16 and nibble 9, n is -7, the prediction 100 and
// the result -12; delta becomes 614 * 16 >> 8 = 38. The unsigned nibble picks the factor, the
// signed one scales delta.
inline SInt16 MSStep(MSChannel& c, SInt32 nibble) {
    const SInt32 n = nibble >= 8 ? nibble - 16 : nibble;
    const SInt32 predicted = (c.sample1 * c.coef1 + c.sample2 * c.coef2) >> 8;
    const SInt32 sample = Clamp16(predicted + n * c.delta);
    // The product is cut to 16 signed bits, so a large delta can turn negative; the floor of 16
    // then applies, as it does to small ones.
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
    // The header supplies the first two frames, so codes cover the rest. For 500 mono samples that
    // is 498 codes in 249 bytes, 256 with the header.
    const size_t codes = (spb - 2) * static_cast<size_t>(ch);
    const size_t header = 7 * static_cast<size_t>(ch);
    size_t pos = 0, frames = 0;
    for (size_t b = 0; b < blocks; ++b) {
        // pos never passes budget, so this unsigned subtraction cannot wrap.
        if (budget - pos < header) break;
        MSChannel c[2];
        const UInt8* h = data + pos;
        for (int i = 0; i < ch; ++i) {
            const int index = h[i];
            // Nothing of this block has been written yet, so the count returned covers the earlier
            // blocks only.
            if (index >= p.coefficientCount) return frames;
            c[i].coef1 = p.coefficients[index][0];
            c[i].coef2 = p.coefficients[index][1];
        }
        // The header is grouped by field, not by channel: for stereo the indices are at 0 and 1,
        // the deltas at 2 and 4, sample1 at 6 and 8, sample2 at 10 and 12.
        for (int i = 0; i < ch; ++i) {
            c[i].delta = static_cast<SInt16>(LoadLE16(h + ch + 2 * i));
            c[i].sample1 = static_cast<SInt16>(LoadLE16(h + 3 * ch + 2 * i));
            c[i].sample2 = static_cast<SInt16>(LoadLE16(h + 5 * ch + 2 * i));
        }
        pos += header;
        UInt8* o = out + frames * static_cast<size_t>(ch) * 2;
        // sample2 is the older of the two, so it is output first.
        for (int i = 0; i < ch; ++i)
            StoreBE16(o + 2 * i, static_cast<uint16_t>(c[i].sample2));
        for (int i = 0; i < ch; ++i)
            StoreBE16(o + 2 * (ch + i), static_cast<uint16_t>(c[i].sample1));
        o += 4 * static_cast<size_t>(ch);
        // Whole bytes carry two codes, the high nibble first; an odd count leaves the last
        // byte's low nibble unused. No byte past the budget is read.
        const size_t need = (codes + 1) / 2;
        const size_t have = std::min(need, budget - pos);
        const size_t whole = std::min(have, codes / 2);
        const UInt8* in = data + pos;
        // In stereo a byte is one frame, channel 0 in the high nibble; in mono it is two
        // successive frames. Either way it yields 4 output bytes.
        if (ch == 2) {
            for (size_t i = 0; i < whole; ++i, o += 4) {
                const UInt8 v = in[i];
                StoreBE16(o, static_cast<uint16_t>(MSStep(c[0], v >> 4)));
                StoreBE16(o + 2, static_cast<uint16_t>(MSStep(c[1], v & 15)));
            }
        } else {
            for (size_t i = 0; i < whole; ++i, o += 4) {
                const UInt8 v = in[i];
                StoreBE16(o, static_cast<uint16_t>(MSStep(c[0], v >> 4)));
                StoreBE16(o + 2, static_cast<uint16_t>(MSStep(c[0], v & 15)));
            }
            if (have > whole) StoreBE16(o, static_cast<uint16_t>(MSStep(c[0], in[whole] >> 4)));
        }
        pos += have;
        // A block cut short by the budget still counts in full, though its last frames were not
        // written.
        frames += spb;
        if (have < need) break;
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

// For 505 samples, one channel needs 4 + 252 = 256 bytes and two need 8 + 63 * 8 = 512. With two
// channels a partly used group still counts whole.
size_t IMAPacketBytesRead(int channels, int samples) {
    const size_t codes = samples > 1 ? static_cast<size_t>(samples - 1) : 0;
    if (channels == 1) return 4 + (codes + 1) / 2;
    // Groups of 4 bytes (8 codes) per channel, interleaved.
    return 4 * static_cast<size_t>(channels) + ((codes + 7) / 8) * 4 * static_cast<size_t>(channels);
}

namespace {

struct IMAStep {
    SInt32 predictor;
    SInt32 index;
    // The difference is an eighth of the step plus the step, its half and its quarter as bits 4, 2
    // and 1 ask; bit 8 subtracts it. From predictor 0 and index 0, code 7 gives 0 + 7 + 3 + 1 = 11
    // and moves the index to 8. n must be 0 to 15.
    inline SInt32 operator()(SInt32 n) {
        const SInt32 step = kIMAStepTable[index];
        SInt32 diff = step >> 3;
        diff += (n & 4) ? step : 0;
        diff += (n & 2) ? step >> 1 : 0;
        diff += (n & 1) ? step >> 2 : 0;
        predictor = Clamp16((n & 8) ? predictor - diff : predictor + diff);
        index = std::clamp<SInt32>(index + kIMAIndexTable[n], 0, 88);
        return predictor;
    }
};

// The 8-bit form keeps the high byte and flips its sign bit, so 0 becomes 0x80 and -32768 becomes
// 0.
template <bool kSixteen>
inline void PutIMA(UInt8*& o, size_t stride, SInt32 v) {
    if constexpr (kSixteen) {
        StoreBE16(o, static_cast<uint16_t>(v));
    } else {
        *o = static_cast<UInt8>(((v >> 8) & 0xFF) ^ 0x80);
    }
    o += stride;
}

template <bool kSixteen>
void DecodeIMA(const UInt8* packet, int channels, int channel, int samples, UInt8* out,
               IMAChannelState& state) {
    const UInt8* h = packet + 4 * channel;
    // The header's index byte can exceed the table, so it is held to 88, the last entry.
    IMAStep st{static_cast<SInt16>(LoadLE16(h)), std::min<SInt32>(h[2], 88)};
    constexpr size_t width = kSixteen ? 2 : 1;
    const size_t stride = width * static_cast<size_t>(channels);
    UInt8* o = out + width * static_cast<size_t>(channel);
    PutIMA<kSixteen>(o, stride, st.predictor);
    size_t codes = samples > 1 ? static_cast<size_t>(samples - 1) : 0;
    const UInt8* in = packet + 4 * channels + 4 * channel;
    // Bytes of this channel come in groups of 4 (the other channel's 4 follow each group);
    // each byte holds two successive codes, the low nibble first.
    const size_t skip = channels == 2 ? 4 : 0;
    while (codes >= 8) {
        for (int i = 0; i < 4; ++i) {
            const UInt8 v = in[i];
            PutIMA<kSixteen>(o, stride, st(v & 15));
            PutIMA<kSixteen>(o, stride, st(v >> 4));
        }
        in += 4 + skip;
        codes -= 8;
    }
    // Fewer than 8 codes remain, so they all lie in the current group of 4 bytes and no skip is
    // needed.
    for (size_t k = 0; k < codes; ++k)
        PutIMA<kSixteen>(o, stride, st((k & 1) ? in[k / 2] >> 4 : in[k / 2] & 15));
    // state is output only: it receives the values after the last code and is not read at the
    // start.
    state.predictor = static_cast<SInt16>(st.predictor);
    state.index = static_cast<UInt8>(st.index);
}

}  // namespace

void DecodeIMAChannel(const UInt8* packet, int channels, int channel, int samples, bool sixteen, UInt8* out,
                      IMAChannelState& state) {
    if (sixteen) {
        DecodeIMA<true>(packet, channels, channel, samples, out, state);
    } else {
        DecodeIMA<false>(packet, channels, channel, samples, out, state);
    }
}
