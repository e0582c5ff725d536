// G.711 encoders: each sample rounded to 16-bit linear, then coded as mu-law ('ulaw') or
// A-law ('alaw'): one byte per sample.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "host/sound/audio_decoders.h"
#include "host/sound/audio_encoder_base.h"
#include "host/sound/g711_tables.h"

namespace {

// Each sample takes the code of the nearest level: on the 14-bit grid of the sample's top
// bits, magnitude index i serves from the midpoint below its level (rounded to the grid) to
// the one above it.
struct Quantizer {
    // Both arrays are indexed by magnitude on the 14-bit grid, 0 to 8191, and hold finished code
    // bytes.
    uint8_t positive[8192];
    uint8_t negative[8192];

    // Walks the 128 levels upwards while m runs once over the grid, so each entry is filled
    // exactly once. Magnitudes are taken from the positive codes alone, as both signs expand to
    // the same levels.
    Quantizer(int16_t (*expand)(uint8_t), uint8_t positiveMask, uint8_t negativeMask) {
        int m = 1;
        positive[0] = positiveMask;
        negative[0] = positiveMask;  // a zero on the grid is the positive zero
        for (int i = 0; i < 127; ++i) {
            const int lower = std::abs(expand(static_cast<uint8_t>(i ^ positiveMask)));
            const int upper = std::abs(expand(static_cast<uint8_t>((i + 1) ^ positiveMask)));
            // The mean of two 16-bit levels divided by 4 for the grid is their sum over 8, and the
            // 4 rounds it. Mu-law levels 8 and 16 give 28 >> 3 = 3, so index 1 serves m = 1 and 2.
            const int midpoint = (lower + upper + 4) >> 3;
            for (; m < midpoint && m < 8192; ++m) {
                positive[m] = static_cast<uint8_t>(i ^ positiveMask);
                negative[m] = static_cast<uint8_t>(i ^ negativeMask);
            }
        }
        // Magnitudes beyond the last midpoint all take the largest level, index 127.
        for (; m < 8192; ++m) {
            positive[m] = static_cast<uint8_t>(127 ^ positiveMask);
            negative[m] = static_cast<uint8_t>(127 ^ negativeMask);
        }
    }

    // The shift rounds down, so -1 becomes -1 and takes negative[1] (0x7E in mu-law), while 3
    // becomes 0 and takes 0xFF. -32768 becomes -8192, one past the end of the array, hence the
    // limit of 8191.
    uint8_t operator()(int16_t sample) const {
        const int x = sample >> 2;
        return x >= 0 ? positive[x] : negative[std::min(-x, 8191)];
    }
};

uint8_t CompressULaw(int16_t sample) {
    static const Quantizer q(g711::ExpandULaw, g711::kULawPositive, g711::kULawNegative);
    return q(sample);
}

uint8_t CompressALaw(int16_t sample) {
    static const Quantizer q(g711::ExpandALaw, g711::kALawPositive, g711::kALawNegative);
    return q(sample);
}

// The negated comparison also catches NaN, which becomes 0. Limits are applied before the cast,
// because converting an out-of-range float to an integer is undefined: 1.0 scales to 32768 and is
// held at 32767.
int16_t To16(float x) {
    const float v = x * 32768.0f;
    if (!(v < 32767.0f)) return v != v ? 0 : 32767;
    if (v <= -32768.0f) return -32768;
    return static_cast<int16_t>(std::nearbyint(v));
}

class G711Encoder : public AudioEncoderBase {
  public:
    using AudioEncoderBase::AudioEncoderBase;

  protected:
    VYStatus Setup(const AudioStreamBasicDescription& output) override {
        if (output.mFormatID == kSonorelFormatULaw) {
            compress_ = CompressULaw;
        } else if (output.mFormatID == kSonorelFormatALaw) {
            compress_ = CompressALaw;
        } else {
            return kSonorelCodecUnsupportedFormatError;
        }
        // Packet sizes left 0 count as not specified and are accepted.
        if ((output.mFramesPerPacket && output.mFramesPerPacket != 1) ||
            (output.mBytesPerPacket && output.mBytesPerPacket != output.mChannelsPerFrame))
            return kSonorelCodecUnsupportedFormatError;
        return kErrNone;
    }
    UInt32 FramesPerPacket() const override { return 1; }
    UInt32 MaximumPacketBytes() const override { return Channels(); }
    bool EncodeWhole(const float* frames, UInt32 packets, uint8_t* out) override {
        // One packet is one frame, so the interleaved samples map to code bytes one to one, in the
        // same order.
        const size_t n = static_cast<size_t>(packets) * Channels();
        for (size_t i = 0; i < n; ++i)
            out[i] = compress_(To16(frames[i]));
        return true;
    }
    VYStatus Encode(const float* frames, UInt32) override {
        // One byte per channel: the buffer holds a frame of up to 64 channels.
        uint8_t out[64];
        for (UInt32 c = 0; c < Channels(); ++c)
            out[c] = compress_(To16(frames[c]));
        Emit(out, Channels());
        return kErrNone;
    }

  private:
    uint8_t (*compress_)(int16_t) = nullptr;
};

}  // namespace

// The index is the sample's bit pattern read as unsigned, so -1 is found at 0xFFFF. Each table is
// filled on the first request for its format through the encoder's own functions, and the pointer
// stays valid until the program ends; other formats give null.
const uint8_t* G711CodesOf16BitSamples(SonorelFormatID format) {
    struct Table {
        uint8_t codes[65536];
        explicit Table(uint8_t (*compress)(int16_t)) {
            for (int i = 0; i < 65536; ++i)
                codes[i] = compress(static_cast<int16_t>(static_cast<uint16_t>(i)));
        }
    };
    if (format == kSonorelFormatULaw) {
        static const Table t(CompressULaw);
        return t.codes;
    }
    if (format == kSonorelFormatALaw) {
        static const Table t(CompressALaw);
        return t.codes;
    }
    return nullptr;
}

VYStatus G711EncoderEntry(ComponentParameters* params, void* storage) {
    return ComponentEntry<G711Encoder>(params, storage);
}
