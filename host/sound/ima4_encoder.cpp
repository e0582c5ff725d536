// IMA 4:1 ('ima4') encoder: packets of 64 frames, one 34-byte block per channel, as the
// decoder (ima4_decoder.cpp) reads them. Each block's header carries the predictor the
// channel has reached, rounded to its top nine bits, and the step index; the codes go on
// from the full-precision state, which the decoder keeps while the header agrees with it.
#include <algorithm>
#include <cmath>
#include <vector>

#include "host/core/endian.h"
#include "host/sound/audio_decoders.h"
#include "host/sound/audio_encoder_base.h"
#include "host/sound/ima4_tables.h"

namespace {

using ima4::ChannelState;
using ima4::kBlockBytes;
using ima4::kFramesPerPacket;

// Picks the 4-bit code for a sample and moves the state just as DecodeBlock will on reading that
// code. The difference is taken against the decoded value, not the previous input, so rounding
// errors do not pile up.
int CodeSample(int sample, ChannelState& s) {
    int diff = sample - s.predictor;
    int code = 0;
    if (diff < 0) {
        code = 8;
        diff = -diff;
    }
    int step = ima4::kStepTable[s.index];
    // delta rebuilds the decoder's sum: an eighth of the step plus the parts whose bits are set.
    // With a step of 16 and a difference of 21, bit 4 leaves 5, bit 2 (8) is skipped and bit 1 (4)
    // is set: code 5, delta 2 + 16 + 4 = 22.
    int delta = step >> 3;
    if (diff >= step) {
        code |= 4;
        diff -= step;
        delta += step;
    }
    step >>= 1;
    if (diff >= step) {
        code |= 2;
        diff -= step;
        delta += step;
    }
    step >>= 1;
    if (diff >= step) {
        code |= 1;
        delta += step;
    }
    // Clamping and index update must match the decoder's exactly, or the two states drift apart.
    s.predictor = std::clamp(s.predictor + ((code & 8) ? -delta : delta), -32768, 32767);
    s.index = std::clamp(s.index + ima4::kIndexTable[code], 0, 88);
    return code;
}

// NaN becomes 0 and values out of range are held at the 16-bit limits.
int To16(float x) {
    const float v = x * 32768.0f;
    if (!(v < 32767.0f)) return v != v ? 0 : 32767;
    if (v <= -32768.0f) return -32768;
    return static_cast<int>(std::nearbyint(v));
}

class IMA4Encoder : public AudioEncoderBase {
  public:
    using AudioEncoderBase::AudioEncoderBase;

  protected:
    VYStatus Setup(const AudioStreamBasicDescription& output) override {
        if (output.mFormatID != kSonorelFormatIMA4 ||
            (output.mFramesPerPacket && output.mFramesPerPacket != kFramesPerPacket) ||
            (output.mBytesPerPacket && output.mBytesPerPacket != kBlockBytes * output.mChannelsPerFrame))
            return kSonorelCodecUnsupportedFormatError;
        state_.assign(output.mChannelsPerFrame, {});
        return kErrNone;
    }
    void ResetEncoder() override { state_.assign(Channels(), {}); }
    UInt32 FramesPerPacket() const override { return kFramesPerPacket; }
    UInt32 MaximumPacketBytes() const override { return kBlockBytes * Channels(); }
    // Packets must be coded in order, since each one starts from the state the one before it left.
    bool EncodeWhole(const float* frames, UInt32 packets, uint8_t* out) override {
        const size_t step = static_cast<size_t>(kFramesPerPacket) * Channels();
        for (UInt32 p = 0; p < packets; ++p)
            Code(frames + p * step, kFramesPerPacket, out + static_cast<size_t>(p) * kBlockBytes * Channels());
        return true;
    }
    // `count` may be less than 64; the packet emitted is still full size.
    VYStatus Encode(const float* frames, UInt32 count) override {
        packet_.resize(kBlockBytes * Channels());
        Code(frames, count, packet_.data());
        Emit(packet_.data(), kBlockBytes * Channels());
        return kErrNone;
    }

  private:
    // One packet: `count` frames (the rest silence).
    void Code(const float* frames, UInt32 count, uint8_t* out) {
        const UInt32 ch = Channels();
        for (UInt32 c = 0; c < ch; ++c) {
            uint8_t* block = out + c * kBlockBytes;
            ChannelState& s = state_[c];
            // Written before any sample is coded, because CodeSample moves the state. The index,
            // at most 88, fits the seven cleared bits: predictor 1000 and index 20 give 896 | 20 =
            // 916.
            StoreBE16(block, static_cast<uint16_t>((s.predictor & ~0x7F) | s.index));
            // The nibbles below are ORed in, so the bytes must start at zero.
            std::fill(block + 2, block + kBlockBytes, 0);
            for (UInt32 i = 0; i < kFramesPerPacket; ++i) {
                // Past `count` the input is not read, but the zeros are coded like any sample and
                // keep moving the state.
                const int sample = i < count ? To16(frames[static_cast<size_t>(i) * ch + c]) : 0;
                const int code = CodeSample(sample, s);
                block[2 + (i >> 1)] |= static_cast<uint8_t>((i & 1) ? code << 4 : code);
            }
        }
    }

    // One state per channel, carried from packet to packet until ResetEncoder or a new Setup.
    std::vector<ChannelState> state_;
    std::vector<uint8_t> packet_;
};

}  // namespace

VYStatus IMA4EncoderEntry(ComponentParameters* params, void* storage) {
    return ComponentEntry<IMA4Encoder>(params, storage);
}
