// The adapter from the 'aenc' interface to the system's codec library (libavcodec): AAC
// (low complexity, 'aac '), the lossless format ('alac') and FLAC ('flac'), each the library's
// own encoder, opened with its configuration in a global header (the cookie), fed one packet's
// frames at a time in the sample format it takes and drained at the end.
//
// The lossless encoders' effort follows the codec quality ('cdqu'): FLAC's compression level 0,
// 2, 5 (the library's default, at the medium quality) or 8 from the minimum, low, medium and
// high qualities up; the lossless format's 0, 1 or 2 (its default) from the minimum, low and
// medium up.
//
// Timing: the AAC encoder puts its 1024 frames of delay ahead of the stream (its first packet
// decodes to silence), which the encoder reports as its priming ('prim'): decoded frame
// 1024 + t is input frame t. The lossless encoders add none.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "host/audio/lavc_kit.h"
#include "host/core/endian.h"
#include "host/sound/audio_decoders.h"
#include "host/sound/audio_encoder_base.h"

namespace {

constexpr UInt32 kDefaultAACBitRate = 128000;

AVCodecID LibraryCodec(SonorelFormatID format) {
    switch (format) {
        case kSonorelFormatMPEG4AAC:
            return AV_CODEC_ID_AAC;
        case kSonorelFormatLossless:
            return AV_CODEC_ID_ALAC;
        case kSonorelFormatFLAC:
            return AV_CODEC_ID_FLAC;
        default:
            return AV_CODEC_ID_NONE;
    }
}

// The source depth a lossless stream keeps (its flags), 16 when they name none.
int LosslessBits(SonorelFormatFlags flags) {
    switch (flags) {
        case kLosslessSourceBitDepth20:
            return 20;
        case kLosslessSourceBitDepth24:
            return 24;
        case kLosslessSourceBitDepth32:
            return 32;
        default:
            return 16;
    }
}

class LibraryEncoder : public AudioEncoderBase {
  public:
    using AudioEncoderBase::AudioEncoderBase;
    ~LibraryEncoder() override { Close(); }

  protected:
    VYStatus Setup(const AudioStreamBasicDescription& output) override {
        if (!av_ && !(av_ = VYLavc())) return kSonorelCodecUnsupportedFormatError;
        output_ = output;
        return Open();
    }
    void ResetEncoder() override { Open(); }
    UInt32 FramesPerPacket() const override { return frameSize_; }
    UInt32 MaximumPacketBytes() const override {
        // The library's bound for one packet: every sample at its full size, and a header.
        return frameSize_ * output_.mChannelsPerFrame * 4 + 1024;
    }
    bool VariablePackets() const override { return true; }
    SonorelConverterPrimeInfo PrimeInfo() const override {
        return {static_cast<UInt32>(context_ ? context_->initial_padding : 0), 0};
    }
    std::vector<uint8_t> Cookie() const override { return cookie_; }
    UInt32 BitRate() const override { return output_.mFormatID == kSonorelFormatMPEG4AAC ? bitRate_ : 0; }
    VYStatus SetBitRate(UInt32 rate) override {
        if (output_.mFormatID != kSonorelFormatMPEG4AAC) return kSonorelCodecUnknownPropertyError;
        if (rate < 8000 || rate > 576000) return kErrParam;
        if (sent_) return kSonorelCodecStateError;  // before the first frames only
        bitRate_ = rate;
        return Open();
    }
    VYStatus QualityChanged() override {
        // Before the first frames only; later the new effort holds from the next reset.
        if (!context_ || sent_ || output_.mFormatID == kSonorelFormatMPEG4AAC) return kErrNone;
        return Open();
    }
    std::vector<SonorelValueRange> SampleRates() const override {
        std::vector<SonorelValueRange> rates;
        if (codec_ && codec_->supported_samplerates)
            for (const int* r = codec_->supported_samplerates; *r; ++r)
                rates.push_back({static_cast<Float64>(*r), static_cast<Float64>(*r)});
        return rates;
    }

    VYStatus Encode(const float* frames, UInt32 count) override {
        if (!context_) return kSonorelCodecStateError;
        av_->av_frame_unref(frame_);
        frame_->nb_samples = static_cast<int>(count);
        frame_->format = context_->sample_fmt;
        if (av_->av_channel_layout_copy(&frame_->ch_layout, &context_->ch_layout) < 0 ||
            av_->av_frame_get_buffer(frame_, 0) < 0)
            return kErrMemFull;
        Fill(frames, count);
        frame_->pts = pts_;
        pts_ += count;
        sent_ = true;
        if (av_->avcodec_send_frame(context_, frame_) < 0) return kSonorelCodecBadDataError;
        return Receive();
    }
    VYStatus Finish() override {
        if (!context_) return kErrNone;
        if (av_->avcodec_send_frame(context_, nullptr) < 0) return kErrNone;
        return Receive();
    }

  private:
    VYStatus Open() {
        Close();
        const AVCodecID id = LibraryCodec(output_.mFormatID);
        if (id == AV_CODEC_ID_NONE || !(codec_ = av_->avcodec_find_encoder(id))) return kSonorelCodecUnsupportedFormatError;
        context_ = av_->avcodec_alloc_context3(codec_);
        packet_ = av_->av_packet_alloc();
        frame_ = av_->av_frame_alloc();
        if (!context_ || !packet_ || !frame_) {
            Close();
            return kErrMemFull;
        }
        const int rate = static_cast<int>(output_.mSampleRate);
        if (rate != output_.mSampleRate) {
            Close();
            return kSonorelCodecUnsupportedFormatError;
        }
        context_->sample_rate = rate;
        context_->time_base = AVRational{1, rate};
        av_->av_channel_layout_default(&context_->ch_layout, static_cast<int>(output_.mChannelsPerFrame));
        context_->thread_count = 1;
        context_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER | AV_CODEC_FLAG_BITEXACT;
        bits_ = 16;
        if (id == AV_CODEC_ID_AAC) {
            context_->sample_fmt = AV_SAMPLE_FMT_FLTP;
            context_->bit_rate = bitRate_;
            context_->profile = FF_PROFILE_AAC_LOW;
        } else {
            bits_ = LosslessBits(output_.mFormatFlags);
            const bool wide = bits_ > 16;
            context_->sample_fmt = id == AV_CODEC_ID_ALAC ? (wide ? AV_SAMPLE_FMT_S32P : AV_SAMPLE_FMT_S16P)
                                                          : (wide ? AV_SAMPLE_FMT_S32 : AV_SAMPLE_FMT_S16);
            context_->bits_per_raw_sample = bits_;
            const UInt32 q = Quality();
            if (id == AV_CODEC_ID_FLAC) {
                context_->compression_level = q >= 0x60 ? 8 : q >= 0x40 ? 5 : q >= 0x20 ? 2 : 0;
            } else {
                context_->compression_level = q >= 0x40 ? 2 : q >= 0x20 ? 1 : 0;
            }
        }
        // A rate or channel count the library's encoder cannot code is refused here, at creation.
        if (av_->avcodec_open2(context_, codec_, nullptr) < 0 || context_->frame_size <= 0) {
            Close();
            return kSonorelCodecUnsupportedFormatError;
        }
        frameSize_ = static_cast<UInt32>(context_->frame_size);
        // The configuration in the form a sound description stores it: AAC's AudioSpecificConfig
        // as it is, the lossless format's 'alac' atom without its 8-byte header, FLAC's STREAMINFO
        // behind a version word and its metadata block header (the 'dfLa' atom's payload).
        const uint8_t* extra = context_->extradata;
        const size_t size = static_cast<size_t>(std::max(context_->extradata_size, 0));
        cookie_.clear();
        if (id == AV_CODEC_ID_ALAC && size > 8 && LoadBE32(extra + 4) == FourCC("alac")) {
            cookie_.assign(extra + 8, extra + size);
        } else if (id == AV_CODEC_ID_FLAC && size == 34) {
            cookie_ = {0, 0, 0, 0, 0x80, 0, 0, 34};
            cookie_.insert(cookie_.end(), extra, extra + size);
        } else if (size) {
            cookie_.assign(extra, extra + size);
        }
        pts_ = 0;
        sent_ = false;
        return kErrNone;
    }
    void Close() {
        if (!av_) return;
        av_->av_frame_free(&frame_);
        av_->av_packet_free(&packet_);
        av_->avcodec_free_context(&context_);
    }
    // The frames in the library's sample format.
    void Fill(const float* frames, UInt32 count) {
        const UInt32 ch = output_.mChannelsPerFrame;
        const auto format = context_->sample_fmt;
        const double scale = std::ldexp(1.0, bits_ - 1);
        const double top = scale - 1;
        const int shift = 32 - bits_;
        auto integer = [&](float x) {
            const double v = std::nearbyint(static_cast<double>(x) * scale);
            return static_cast<int32_t>(std::clamp(v, -scale, top));
        };
        for (UInt32 c = 0; c < ch; ++c) {
            for (UInt32 i = 0; i < count; ++i) {
                const float x = frames[static_cast<size_t>(i) * ch + c];
                switch (format) {
                    case AV_SAMPLE_FMT_FLTP:
                        reinterpret_cast<float*>(frame_->extended_data[c])[i] = x;
                        break;
                    case AV_SAMPLE_FMT_S16P:
                        reinterpret_cast<int16_t*>(frame_->extended_data[c])[i] = static_cast<int16_t>(integer(x));
                        break;
                    case AV_SAMPLE_FMT_S32P:
                        reinterpret_cast<int32_t*>(frame_->extended_data[c])[i] =
                            static_cast<int32_t>(static_cast<uint32_t>(integer(x)) << shift);
                        break;
                    case AV_SAMPLE_FMT_S16:
                        reinterpret_cast<int16_t*>(frame_->extended_data[0])[static_cast<size_t>(i) * ch + c] =
                            static_cast<int16_t>(integer(x));
                        break;
                    default:
                        reinterpret_cast<int32_t*>(frame_->extended_data[0])[static_cast<size_t>(i) * ch + c] =
                            static_cast<int32_t>(static_cast<uint32_t>(integer(x)) << shift);
                        break;
                }
            }
        }
    }
    VYStatus Receive() {
        for (;;) {
            const int got = av_->avcodec_receive_packet(context_, packet_);
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return kErrNone;
            if (got < 0) return kSonorelCodecBadDataError;
            // A packet of no bytes carries only side data (FLAC's final STREAMINFO): no sound.
            const UInt32 frames = packet_->duration > 0 ? static_cast<UInt32>(packet_->duration) : frameSize_;
            if (packet_->size > 0) Emit(packet_->data, static_cast<UInt32>(packet_->size), std::min(frames, frameSize_));
            av_->av_packet_unref(packet_);
        }
    }

    const VYLavcKit* av_ = nullptr;
    const AVCodec* codec_ = nullptr;
    AVCodecContext* context_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    AudioStreamBasicDescription output_{};
    UInt32 frameSize_ = 1024;
    UInt32 bitRate_ = kDefaultAACBitRate;
    int bits_ = 16;
    int64_t pts_ = 0;
    bool sent_ = false;
    std::vector<uint8_t> cookie_;
};

}  // namespace

VYStatus LibraryEncoderEntry(ComponentParameters* params, void* storage) {
    return ComponentEntry<LibraryEncoder>(params, storage);
}
