// G.711 decoders: one byte per sample, mu-law ('ulaw') or A-law ('alaw'), expanded to
// 16-bit linear and scaled by 1/32768.
#include <array>
#include <cstring>

#include "host/sound/audio_decoder_base.h"
#include "host/sound/audio_decoders.h"
#include "host/sound/g711_tables.h"

namespace {

// Expanding all 256 codes in advance reduces decoding to a lookup. Mu-law byte 0x80, for instance,
// inverts to 0x7F, expands to 32124 and is stored as about 0.980.
template <int16_t (*Expand)(uint8_t)>
std::array<float, 256> MakeTable() {
    std::array<float, 256> table{};
    for (int i = 0; i < 256; ++i)
        table[i] = Expand(static_cast<uint8_t>(i)) / 32768.0f;
    return table;
}

class G711Decoder : public AudioDecoderBase {
  public:
    using AudioDecoderBase::AudioDecoderBase;

  protected:
    // Both tables are built on the first call and shared by all decoders; table_ only points into
    // them, so there is nothing to free.
    VYStatus Setup(const AudioStreamBasicDescription& input, const uint8_t*, size_t) override {
        static const std::array<float, 256> kULaw = MakeTable<g711::ExpandULaw>();
        static const std::array<float, 256> kALaw = MakeTable<g711::ExpandALaw>();
        if (input.mFormatID == kSonorelFormatULaw) {
            table_ = kULaw.data();
        } else if (input.mFormatID == kSonorelFormatALaw) {
            table_ = kALaw.data();
        } else {
            return kSonorelCodecUnsupportedFormatError;
        }
        // The decode methods step through the input at one byte per channel and frame, so a
        // description with another packet shape is refused here.
        if (input.mFramesPerPacket != 1 || input.mBytesPerPacket != input.mChannelsPerFrame)
            return kSonorelCodecUnsupportedFormatError;
        return kErrNone;
    }
    UInt32 WholePacketFrames() const override { return 1; }
    // Interleaved bytes go out as one plane per channel. A packet is one frame, so each plane
    // needs room for `packets` floats.
    VYStatus DecodeWhole(const uint8_t* data, UInt32 packets, float* const* planes) override {
        const UInt32 ch = Channels();
        const float* table = table_;
        if (ch == 1) {
            float* out = planes[0];
            for (UInt32 i = 0; i < packets; ++i)
                out[i] = table[data[i]];
        } else {
            for (UInt32 i = 0; i < packets; ++i, data += ch)
                for (UInt32 c = 0; c < ch; ++c)
                    planes[c][i] = table[data[c]];
        }
        return kErrNone;
    }
    // The size is checked before anything is appended, so a packet of the wrong length leaves all
    // planes equally long.
    VYStatus DecodePacket(const uint8_t* data, size_t size, std::vector<std::vector<float>>& out) override {
        if (size != Channels()) return kSonorelCodecBadDataError;
        for (UInt32 c = 0; c < Channels(); ++c)
            out[c].push_back(table_[data[c]]);
        return kErrNone;
    }

  private:
    const float* table_ = nullptr;
};

}  // namespace

VYStatus G711DecoderEntry(ComponentParameters* params, void* storage) {
    return ComponentEntry<G711Decoder>(params, storage);
}
