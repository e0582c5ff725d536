// The adapter from the 'adec' interface to the system's codec library (libavcodec):
// it opens the library's decoder for the format with the stored configuration, feeds
// it one packet at a time and hands back its frames as planar float. The library is
// loaded when the first decoder is set up (host/audio/lavc_kit.h).
//
// Timing: the library hands out the frames of every packet from the first packet on
// (its AAC, AC-3, ALAC and FLAC decoders add no delay of their own), so decoded frame t
// is media frame t and the decoder reports no priming frames. The encoder's own delay
// (AAC's 1024 leading frames, AC-3's 256) is the media's edit list's business.
#include <cstring>

#include "host/audio/lavc_kit.h"
#include "host/core/endian.h"
#include "host/sound/audio_decoder_base.h"
#include "host/sound/audio_decoders.h"
#include "host/sound/codec_config.h"

namespace {

// The configuration the library wants (its "extradata") from the stored cookie.
VYStatus LibraryConfig(SonorelFormatID format, const uint8_t* cookie, size_t size, AVCodecID& id,
                       std::vector<uint8_t>& extra) {
    // An empty `extra` tells Setup to open the decoder without extradata, as for AC-3 or for FLAC
    // without a cookie.
    extra.clear();
    switch (format) {
        case kSonorelFormatMPEG4AAC:
        case kSonorelFormatMPEG4AAC_HE:
        case kSonorelFormatMPEG4AAC_HE_V2: {
            id = AV_CODEC_ID_AAC;
            AudioSpecificConfig config;
            const uint8_t* asc = nullptr;
            size_t ascSize = 0;
            if (ParseAACCookie(cookie, size, config, &asc, &ascSize) != kErrNone) return kSonorelCodecUnsupportedFormatError;
            // asc points into the cookie, so the bytes are copied out. For an 'esds' payload they
            // are just the AudioSpecificConfig inside it.
            extra.assign(asc, asc + ascSize);
            return kErrNone;
        }
        case kSonorelFormatLossless: {
            id = AV_CODEC_ID_ALAC;
            AlacConfig alac;
            if (ParseAlacConfig(cookie, size, alac) != kErrNone) return kSonorelCodecUnsupportedFormatError;
            // The library's ALAC decoder expects the whole 36-byte atom: its size, its type,
            // version and flags 0, then the 24 configuration bytes. The first 12 are rebuilt here
            // because the parser hands back only the last 24.
            extra.resize(12 + 24);
            StoreBE32(extra.data(), 36);
            StoreBE32(extra.data() + 4, FourCC("alac"));
            StoreBE32(extra.data() + 8, 0);
            std::memcpy(extra.data() + 12, alac.config, 24);
            return kErrNone;
        }
        case kSonorelFormatFLAC: {
            id = AV_CODEC_ID_FLAC;
            if (!cookie || size == 0) return kErrNone;  // frame headers carry enough
            FlacStreamInfo info;
            if (ParseFlacConfig(cookie, size, info) != kErrNone) return kSonorelCodecUnsupportedFormatError;
            // Only the 34 STREAMINFO bytes are passed on, without version, flags or block header.
            extra.assign(info.block, info.block + kFlacStreamInfoSize);
            return kErrNone;
        }
        case kSonorelFormatAC3:
            id = AV_CODEC_ID_AC3;
            return kErrNone;
        default:
            return kSonorelCodecUnsupportedFormatError;
    }
}

class LibraryDecoder : public AudioDecoderBase {
  public:
    using AudioDecoderBase::AudioDecoderBase;
    // The call has to be made here: by the time the base class's destructor runs, this class's
    // override can no longer be reached.
    ~LibraryDecoder() override { Teardown(); }

  protected:
    VYStatus Setup(const AudioStreamBasicDescription& input, const uint8_t* cookie, size_t size) override {
        if (!av_ && !(av_ = VYLavc())) return kSonorelCodecUnsupportedFormatError;
        AVCodecID id;
        std::vector<uint8_t> extra;
        if (VYStatus err = LibraryConfig(input.mFormatID, cookie, size, id, extra)) return err;
        const AVCodec* codec = av_->avcodec_find_decoder(id);
        if (!codec) return kSonorelCodecUnsupportedFormatError;
        // Setup may run again on the same object, so earlier library objects are released before
        // new ones replace their pointers. A configuration or codec that is not supported has
        // returned by now and leaves them as they were.
        Teardown();
        context_ = av_->avcodec_alloc_context3(codec);
        packet_ = av_->av_packet_alloc();
        frame_ = av_->av_frame_alloc();
        // Teardown copes with any mix of null and allocated pointers, so one path covers each
        // partial failure.
        if (!context_ || !packet_ || !frame_) {
            Teardown();
            return kErrMemFull;
        }
        if (!extra.empty()) {
            // This must come from the library's allocator, since avcodec_free_context frees it
            // along with the context. The zeroed padding is there because the library's bit
            // readers may run past the end of the data; extradata_size leaves it out.
            context_->extradata =
                static_cast<uint8_t*>(av_->av_mallocz(extra.size() + AV_INPUT_BUFFER_PADDING_SIZE));
            if (!context_->extradata) {
                Teardown();
                return kErrMemFull;
            }
            std::memcpy(context_->extradata, extra.data(), extra.size());
            context_->extradata_size = static_cast<int>(extra.size());
        }
        // Rate and layout give the decoder a starting point where the configuration says nothing,
        // as for AC-3. Append still checks the channel count of each frame that comes out.
        context_->sample_rate = static_cast<int>(input.mSampleRate);
        av_->av_channel_layout_default(&context_->ch_layout, static_cast<int>(input.mChannelsPerFrame));
        // Frame threading would hold frames back by several packets; with one thread the output
        // stays in step with the packets sent.
        context_->thread_count = 1;
        if (av_->avcodec_open2(context_, codec, nullptr) < 0) {
            Teardown();
            return kSonorelCodecUnsupportedFormatError;
        }
        return kErrNone;
    }
    // The library's free functions accept null and reset the pointers passed by address, so
    // calling this repeatedly does no harm. av_ is kept for the next Setup.
    void Teardown() override {
        if (!av_) return;
        av_->av_frame_free(&frame_);
        av_->av_packet_free(&packet_);
        av_->avcodec_free_context(&context_);
    }
    // Drops what the decoder remembers of earlier packets but keeps it open with its
    // configuration.
    void ResetDecoder() override {
        if (context_) av_->avcodec_flush_buffers(context_);
    }
    VYStatus DecodePacket(const uint8_t* data, size_t size, std::vector<std::vector<float>>& out) override {
        // An empty packet adds no frames and counts as success; the library uses a packet without
        // data as its signal to drain.
        if (size == 0) return kErrNone;
        // The limit keeps the size, padding included, well within the int that the packet field
        // takes.
        if (size > 0x7FFFFFF) return kSonorelCodecBadDataError;
        // The caller's buffer need not have the zeroed tail the library requires, so the packet is
        // copied. padded_ is a member so that its storage is reused.
        padded_.resize(size + AV_INPUT_BUFFER_PADDING_SIZE);
        std::memcpy(padded_.data(), data, size);
        std::memset(padded_.data() + size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
        av_->av_packet_unref(packet_);
        packet_->data = padded_.data();
        packet_->size = static_cast<int>(size);
        const int sent = av_->avcodec_send_packet(context_, packet_);
        // packet_ only borrowed padded_'s memory, which the next resize may move, so the pointers
        // are cleared whether or not the send succeeded.
        packet_->data = nullptr;
        packet_->size = 0;
        if (sent < 0) return kSonorelCodecBadDataError;
        return Receive(out);
    }
    // The null packet starts draining, and Receive then collects what is left until AVERROR_EOF. A
    // drained decoder takes no more packets until it is flushed, so the flush happens even when
    // Receive fails.
    VYStatus Drain(std::vector<std::vector<float>>& out) override {
        if (av_->avcodec_send_packet(context_, nullptr) < 0) return kErrNone;
        const VYStatus err = Receive(out);
        av_->avcodec_flush_buffers(context_);
        return err;
    }

  private:
    // Runs until the library wants another packet (EAGAIN) or has been drained. Frames left
    // waiting could make the next avcodec_send_packet refuse its packet, which DecodePacket would
    // report as bad data.
    VYStatus Receive(std::vector<std::vector<float>>& out) {
        for (;;) {
            const int got = av_->avcodec_receive_frame(context_, frame_);
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return kErrNone;
            if (got < 0) return kSonorelCodecBadDataError;
            const VYStatus err = Append(out);
            // Released before the error is looked at, so that both outcomes give the frame's
            // buffers back.
            av_->av_frame_unref(frame_);
            if (err) return err;
        }
    }
    // The frame, whatever sample format the library chose, as planar float.
    VYStatus Append(std::vector<std::vector<float>>& out) {
        const UInt32 ch = Channels();
        // `out` has one plane per channel of the stream description, so a frame with another
        // channel count is refused before anything is appended.
        if (frame_->ch_layout.nb_channels != static_cast<int>(ch) || frame_->nb_samples < 0)
            return kSonorelCodecBadDataError;
        const size_t n = static_cast<size_t>(frame_->nb_samples);
        const auto format = static_cast<AVSampleFormat>(frame_->format);
        const bool planar = av_->av_sample_fmt_is_planar(format);
        for (UInt32 c = 0; c < ch; ++c) {
            const size_t at = out[c].size();
            out[c].resize(at + n);
            float* dst = out[c].data() + at;
            // extended_data rather than data, which has room for only eight plane pointers.
            // Interleaved formats keep all channels in plane 0, where sample i of channel c sits
            // at i * ch + c: the right channel of a stereo frame is read at 1, 3, 5.
            const uint8_t* plane = planar ? frame_->extended_data[c] : frame_->extended_data[0];
            const size_t stride = planar ? 1 : ch;
            const size_t first = planar ? 0 : c;
            switch (format) {
                case AV_SAMPLE_FMT_FLTP:
                case AV_SAMPLE_FMT_FLT: {
                    const float* s = reinterpret_cast<const float*>(plane) + first;
                    // Interleaved mono also has a stride of 1 and takes this copy.
                    if (stride == 1) {
                        std::memcpy(dst, s, n * sizeof(float));
                    } else {
                        for (size_t i = 0; i < n; ++i)
                            dst[i] = s[i * stride];
                    }
                    break;
                }
                case AV_SAMPLE_FMT_S16P:
                case AV_SAMPLE_FMT_S16: {
                    const int16_t* s = reinterpret_cast<const int16_t*>(plane) + first;
                    for (size_t i = 0; i < n; ++i)
                        dst[i] = s[i * stride] * (1.0f / 32768.0f);
                    break;
                }
                case AV_SAMPLE_FMT_S32P:
                case AV_SAMPLE_FMT_S32: {
                    const int32_t* s = reinterpret_cast<const int32_t*>(plane) + first;
                    // Dividing by 2^31 maps the lowest value to -1.0. Narrower samples, such as
                    // 24-bit ones, arrive aligned to the top bits, so the same scale fits them.
                    for (size_t i = 0; i < n; ++i)
                        dst[i] = static_cast<float>(s[i * stride]) * (1.0f / 2147483648.0f);
                    break;
                }
                case AV_SAMPLE_FMT_DBLP:
                case AV_SAMPLE_FMT_DBL: {
                    const double* s = reinterpret_cast<const double*>(plane) + first;
                    for (size_t i = 0; i < n; ++i)
                        dst[i] = static_cast<float>(s[i * stride]);
                    break;
                }
                default:
                    return kSonorelCodecBadDataError;
            }
        }
        return kErrNone;
    }

    // The library's function table, null until the first Setup obtains it; Teardown does nothing
    // without it.
    const VYLavcKit* av_ = nullptr;
    AVCodecContext* context_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    std::vector<uint8_t> padded_;
};

}  // namespace

VYStatus LibraryDecoderEntry(ComponentParameters* params, void* storage) {
    return ComponentEntry<LibraryDecoder>(params, storage);
}
