// The adapter from the 'aenc' interface to libopencore-amrnb: AMR narrowband ('samr'), 8 kHz
// mono, one packet per 20 ms speech frame of 160 samples, each packet the frame's one-byte
// header (its mode) and its bits, as a 'samr' track stores them. The bit rate ('brat') picks the
// mode: 4750, 5150, 5900, 6700, 7400, 7950, 10200 or 12200 bits per second (the default);
// discontinuous transmission is off, so every packet of a stream has the same size.
// The last packet is filled out with silence to a whole frame.
#include <opencore-amrnb/interf_enc.h>

#include <algorithm>
#include <cmath>

#include "host/core/system_library.h"
#include "host/sound/audio_decoders.h"
#include "host/sound/audio_encoder_base.h"

namespace {

// libopencore-amrnb, loaded when the first AMR encoder is made.
#define AMRNB_FUNCTIONS(X) X(Encoder_Interface_init) X(Encoder_Interface_exit) X(Encoder_Interface_Encode)
struct AmrnbTable {
    AMRNB_FUNCTIONS(VY_LIBRARY_MEMBER)
};

const AmrnbTable& Amrnb() {
    return VYRequiredLibrary<AmrnbTable>("libopencore-amrnb.so.0", [](AmrnbTable& t) {
        return std::vector<VYLibraryFunction>{AMRNB_FUNCTIONS(VY_LIBRARY_ROW)};
    });
}

constexpr UInt32 kFrames = 160;
constexpr UInt32 kLargestPacket = 32;  // 12.2 kbit/s: the header and 244 bits

class AmrnbEncoder : public AudioEncoderBase {
  public:
    using AudioEncoderBase::AudioEncoderBase;
    ~AmrnbEncoder() override { Close(); }

  protected:
    VYStatus Setup(const AudioStreamBasicDescription& output) override {
        if (output.mFormatID != kSonorelFormatAMR || output.mSampleRate != 8000 || output.mChannelsPerFrame != 1 ||
            (output.mFramesPerPacket && output.mFramesPerPacket != kFrames))
            return kSonorelCodecUnsupportedFormatError;
        return Open();
    }
    void ResetEncoder() override { Open(); }
    UInt32 FramesPerPacket() const override { return kFrames; }
    UInt32 MaximumPacketBytes() const override { return kLargestPacket; }
    bool VariablePackets() const override { return true; }
    UInt32 BitRate() const override { return kAMRBitRates[mode_]; }
    VYStatus SetBitRate(UInt32 rate) override {
        const auto* m = std::find(std::begin(kAMRBitRates), std::end(kAMRBitRates), rate);
        if (m == std::end(kAMRBitRates)) return kErrParam;
        mode_ = static_cast<UInt32>(m - std::begin(kAMRBitRates));
        return kErrNone;
    }
    std::vector<SonorelValueRange> SampleRates() const override { return {{8000, 8000}}; }

    VYStatus Encode(const float* frames, UInt32 count) override {
        if (!state_) return kSonorelCodecStateError;
        short speech[kFrames] = {};
        for (UInt32 i = 0; i < std::min(count, kFrames); ++i) {
            const float v = frames[i] * 32768.0f;
            speech[i] = v != v ? 0 : static_cast<short>(std::clamp(std::nearbyint(v), -32768.0f, 32767.0f));
        }
        unsigned char out[64];
        const int size = Amrnb().Encoder_Interface_Encode(state_, static_cast<Mode>(mode_), speech, out, 0);
        if (size <= 0 || static_cast<UInt32>(size) > kLargestPacket) return kSonorelCodecBadDataError;
        Emit(out, static_cast<UInt32>(size));
        return kErrNone;
    }

  private:
    VYStatus Open() {
        Close();
        state_ = Amrnb().Encoder_Interface_init(0);
        return state_ ? kErrNone : kErrMemFull;
    }
    void Close() {
        if (state_) Amrnb().Encoder_Interface_exit(state_);
        state_ = nullptr;
    }

    void* state_ = nullptr;
    UInt32 mode_ = 7;  // 12.2 kbit/s
};

}  // namespace

VYStatus AmrnbEncoderEntry(ComponentParameters* params, void* storage) {
    return ComponentEntry<AmrnbEncoder>(params, storage);
}
