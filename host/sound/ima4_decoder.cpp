// IMA 4:1 ('ima4'): packets of 64 frames, one 34-byte block per channel. A block
// starts with a 16-bit word holding the predictor (its top nine bits) and the step
// index (its low seven bits); 32 bytes of 4-bit codes follow, the low nibble first.
#include <algorithm>

#include "host/core/endian.h"
#include "host/sound/audio_decoder_base.h"
#include "host/sound/audio_decoders.h"
#include "host/sound/ima4_tables.h"

namespace {

using ima4::ChannelState;
using ima4::kBlockBytes;
using ima4::kFramesPerPacket;

// One channel's block into 64 floats. The header holds the predictor rounded to nine
// bits: while it agrees with the state the previous block left (and the step index
// too), decoding goes on from that state at full precision.
void DecodeBlock(const uint8_t* block, ChannelState& state, float* out) {
    const uint16_t header = LoadBE16(block);
    const int headerPredictor = static_cast<int16_t>(header & 0xFF80);
    const int headerIndex = std::min(header & 0x7F, 88);
    if ((state.predictor & ~0x7F) != headerPredictor || state.index != headerIndex) {
        state.predictor = headerPredictor;
        state.index = headerIndex;
    }
    int predictor = state.predictor;
    int index = state.index;
    const uint8_t* codes = block + 2;
    for (UInt32 i = 0; i < kFramesPerPacket; ++i) {
        const int code = (i & 1) ? codes[i >> 1] >> 4 : codes[i >> 1] & 0x0F;
        const int step = ima4::kStepTable[index];
        int diff = step >> 3;
        if (code & 4) diff += step;
        if (code & 2) diff += step >> 1;
        if (code & 1) diff += step >> 2;
        predictor += (code & 8) ? -diff : diff;
        predictor = std::clamp(predictor, -32768, 32767);
        index = std::clamp(index + ima4::kIndexTable[code], 0, 88);
        out[i] = predictor * (1.0f / 32768.0f);
    }
    state.predictor = predictor;
    state.index = index;
}

class IMA4Decoder : public AudioDecoderBase {
  public:
    using AudioDecoderBase::AudioDecoderBase;

  protected:
    VYStatus Setup(const AudioStreamBasicDescription& input, const uint8_t*, size_t) override {
        if (input.mFormatID != kSonorelFormatIMA4 || input.mFramesPerPacket != kFramesPerPacket ||
            input.mBytesPerPacket != kBlockBytes * input.mChannelsPerFrame)
            return kSonorelCodecUnsupportedFormatError;
        state_.assign(input.mChannelsPerFrame, {});
        return kErrNone;
    }
    void ResetDecoder() override { state_.assign(Channels(), {}); }
    UInt32 WholePacketFrames() const override { return kFramesPerPacket; }
    VYStatus DecodeWhole(const uint8_t* data, UInt32 packets, float* const* planes) override {
        const UInt32 ch = Channels();
        for (UInt32 p = 0; p < packets; ++p)
            for (UInt32 c = 0; c < ch; ++c, data += kBlockBytes)
                DecodeBlock(data, state_[c], planes[c] + p * kFramesPerPacket);
        return kErrNone;
    }
    VYStatus DecodePacket(const uint8_t* data, size_t size, std::vector<std::vector<float>>& out) override {
        if (size != kBlockBytes * Channels()) return kSonorelCodecBadDataError;
        for (UInt32 c = 0; c < Channels(); ++c) {
            const size_t at = out[c].size();
            out[c].resize(at + kFramesPerPacket);
            DecodeBlock(data + c * kBlockBytes, state_[c], out[c].data() + at);
        }
        return kErrNone;
    }

  private:
    std::vector<ChannelState> state_;
};

}  // namespace

VYStatus IMA4DecoderEntry(ComponentParameters* params, void* storage) {
    return ComponentEntry<IMA4Decoder>(params, storage);
}
