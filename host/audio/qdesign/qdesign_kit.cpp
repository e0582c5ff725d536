/*
 * Decodes QDesign Music packets through the libavcodec table that VYLavc returns, and forwards
 * encoder calls to a replaceable table of functions. A decoder is allocated for one of two codecs,
 * must be configured from big-endian-stored config words before it decodes, and then hands out one
 * subframe per call. The first call on a packet decodes all of it into a sample buffer, and later
 * calls slice that buffer. The exported decoder functions are thin wrappers over one shared
 * implementation, while the encoder functions fail unless a table has been installed.
 */
#include "host/audio/qdesign/qdesign_kit.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <vector>

#include "host/audio/lavc_kit.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"

struct QDesignDecoderRecord {
    bool music2 = false;
    // Null until Init finds the library; Close relies on this to know that nothing was allocated
    // through it.
    const VYLavcKit* av = nullptr;  // the codec library, once a decoder is configured
    AVCodecContext* context = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    UInt32 channels = 0;
    UInt32 samplesPerPacket = 0;
    UInt32 samplesPerSubframe = 0;
    // Compared by address only, to tell whether a call continues the packet already decoded; it is
    // never read through.
    const UInt8* lastInput = nullptr;
    std::vector<SInt16> decoded;  // the packet's samples, interleaved
    UInt32 nextSubframe = 0;
};

namespace {

constexpr SInt32 kKitError = -1;

// Only the record is made here; the codec is chosen by music2 later, in Init.
SInt32 Allocate(QDesignDecoder* decoder, bool music2) {
    if (!decoder) return kKitError;
    *decoder = new (std::nothrow) QDesignDecoderRecord;
    if (!*decoder) return kKitError;
    (*decoder)->music2 = music2;
    return 0;
}

// May run repeatedly: the library's free functions accept null and reset the pointers they are
// given. Freeing the context also frees its extradata.
void Close(QDesignDecoderRecord* d) {
    if (!d->av) return;
    d->av->avcodec_free_context(&d->context);
    d->av->av_packet_free(&d->packet);
    d->av->av_frame_free(&d->frame);
}

SInt32 Free(QDesignDecoder* decoder) {
    if (!decoder || !*decoder) return 0;
    Close(*decoder);
    delete *decoder;
    *decoder = nullptr;
    return 0;
}

// The library's configuration: the stream's 'frma' and 'QDCA' atoms and a terminator.
SInt32 Init(QDesignDecoder d, const UInt32* config) {
    if (!d || !config) return kKitError;
    if (!d->av && !(d->av = VYLavc())) return kKitError;
    // A decoder can be configured again. If a check below then fails, the context is already null,
    // so DecodeSubFrame refuses calls until an Init succeeds.
    Close(d);
    const UInt32 channels = config[1], rate = config[2], spp = config[4], sub = config[5], bytes = config[6];
    // The packet must divide evenly into subframes: 4096 samples with 512 per subframe gives 8,
    // while 4096 with 1000 is refused.
    if (channels < 1 || channels > 2 || rate == 0 || sub == 0 || spp == 0 || spp % sub != 0 || bytes == 0)
        return kKitError;
    const AVCodec* codec = d->av->avcodec_find_decoder(d->music2 ? AV_CODEC_ID_QDM2 : AV_CODEC_ID_QDMC);
    if (!codec) return kKitError;
    d->context = d->av->avcodec_alloc_context3(codec);
    d->packet = d->av->av_packet_alloc();
    d->frame = d->av->av_frame_alloc();
    if (!d->context || !d->packet || !d->frame) return kKitError;
    // With n config words this is 28 + 4n bytes: a 12-byte 'frma' atom, a 'QDCA' atom of 8 + 4n,
    // and an 8-byte terminator whose type stays zero.
    constexpr size_t kExtra = 12 + 8 + 4 * kQDesignConfigWords + 8;
    // The context will own and free this block, so it must come from the library's allocator. The
    // zeroed padding is required by libavcodec and is left out of extradata_size.
    auto* extra = static_cast<uint8_t*>(d->av->av_mallocz(kExtra + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!extra) return kKitError;
    StoreBE32(extra, 12);
    StoreBE32(extra + 4, FourCC("frma"));
    StoreBE32(extra + 8, d->music2 ? FourCC("QDM2") : FourCC("QDMC"));
    StoreBE32(extra + 12, 8 + 4 * kQDesignConfigWords);
    StoreBE32(extra + 16, FourCC("QDCA"));
    for (int i = 0; i < kQDesignConfigWords; ++i)
        StoreBE32(extra + 20 + 4 * i, config[i]);
    StoreBE32(extra + 20 + 4 * kQDesignConfigWords, 8);
    d->context->extradata = extra;
    d->context->extradata_size = static_cast<int>(kExtra);
    d->context->ch_layout.order = AV_CHANNEL_ORDER_UNSPEC;
    d->context->ch_layout.nb_channels = static_cast<int>(channels);
    d->context->sample_rate = static_cast<int>(rate);
    // A single thread avoids the output delay of frame threading, so a packet's samples can be
    // collected right after it is sent.
    d->context->thread_count = 1;
    if (d->av->avcodec_open2(d->context, codec, nullptr) < 0) {
        Close(d);
        return kKitError;
    }
    d->channels = channels;
    d->samplesPerPacket = spp;
    d->samplesPerSubframe = sub;
    // DecodeSubFrame rejects null input, so null here matches no packet and forces the next call
    // to decode.
    d->lastInput = nullptr;
    d->decoded.clear();
    d->nextSubframe = 0;
    return 0;
}

// Full scale needs the second clamp: 1.0 becomes 32768, which does not fit and is cut to 32767,
// while -1.0 maps exactly to -32768.
inline SInt16 ToS16(float v) {
    const float s = std::clamp(v, -1.0f, 1.0f) * 32768.0f;
    return static_cast<SInt16>(std::clamp(s, -32768.0f, 32767.0f));
}

// Appends the frame's samples as interleaved 16-bit, whatever layout the library gave.
void Append(QDesignDecoderRecord* d, const AVFrame* f) {
    const int ch = static_cast<int>(d->channels);
    const auto fmt = static_cast<AVSampleFormat>(f->format);
    const bool planar = d->av->av_sample_fmt_is_planar(fmt);
    for (int i = 0; i < f->nb_samples; ++i) {
        for (int c = 0; c < ch; ++c) {
            // Planar data has one plane per channel, indexed by i; packed data has a single plane,
            // so in stereo frame 3, channel 1 is index 7. The min repeats the last channel when
            // the frame has fewer than configured.
            const int plane = planar ? std::min(c, f->ch_layout.nb_channels - 1) : 0;
            const int index =
                planar ? i : i * f->ch_layout.nb_channels + std::min(c, f->ch_layout.nb_channels - 1);
            SInt16 v = 0;
            // Mapping planar formats to their packed twins lets one case serve both.
            switch (planar ? d->av->av_get_packed_sample_fmt(fmt) : fmt) {
                case AV_SAMPLE_FMT_S16:
                    v = reinterpret_cast<const int16_t*>(f->extended_data[plane])[index];
                    break;
                case AV_SAMPLE_FMT_FLT:
                    v = ToS16(reinterpret_cast<const float*>(f->extended_data[plane])[index]);
                    break;
                case AV_SAMPLE_FMT_S32:
                    v = static_cast<SInt16>(
                        reinterpret_cast<const int32_t*>(f->extended_data[plane])[index] >> 16);
                    break;
                // Other formats add zeros, which keeps the sample count and timing intact.
                default:
                    break;
            }
            d->decoded.push_back(v);
        }
    }
}

void DecodePacket(QDesignDecoderRecord* d, const UInt8* data, UInt32 bytes) {
    d->decoded.clear();
    d->nextSubframe = 0;
    // On failure the buffer stays empty, so the packet comes out as silence. The copy gives the
    // library the padded input it needs.
    if (d->av->av_new_packet(d->packet, static_cast<int>(bytes)) < 0) return;
    std::memcpy(d->packet->data, data, bytes);
    if (d->av->avcodec_send_packet(d->context, d->packet) == 0) {
        while (d->av->avcodec_receive_frame(d->context, d->frame) == 0) {
            // Checked before appending, so the last frame may overshoot two packets' worth.
            // Further frames are still received and dropped, to drain the decoder.
            if (d->decoded.size() < static_cast<size_t>(d->samplesPerPacket) * d->channels * 2)
                Append(d, d->frame);
            d->av->av_frame_unref(d->frame);
        }
    }
    d->av->av_packet_unref(d->packet);
}

SInt32 DecodeSubFrame(QDesignDecoder d, QDesignInputRecord* in, QDesignOutputRecord* out) {
    if (!d || !d->context || !in || !out || !in->data || !out->data) return kKitError;
    const UInt32 subframes = d->samplesPerPacket / d->samplesPerSubframe;
    // The same address means the same packet until its subframes run out: with 8 per packet, the
    // ninth call on one address decodes again.
    if (in->data != d->lastInput || d->nextSubframe >= subframes) {
        DecodePacket(d, in->data, in->bytes);
        d->lastInput = in->data;
    }
    const size_t samples = static_cast<size_t>(d->samplesPerSubframe) * d->channels;
    // In stereo with 512 samples per subframe, subframe 3 starts at 3 * 1024 = 3072.
    const size_t first = static_cast<size_t>(d->nextSubframe) * samples;
    // Samples beyond the output's room are skipped, not carried over, as the subframe counter
    // advances regardless.
    const size_t room = out->bytes / 2;
    for (size_t i = 0; i < samples && i < room; ++i) {
        const SInt16 v = first + i < d->decoded.size() ? d->decoded[first + i] : 0;  // missing: silence
        StoreBE16(out->data + 2 * i, static_cast<UInt16>(v));
    }
    ++d->nextSubframe;
    return 0;
}

// Its entries are all null. Pointing here instead of at null lets callers test only the entry they
// need.
QDesignEncoderKit gNoEncoder{};
std::atomic<const QDesignEncoderKit*> gEncoderKit{&gNoEncoder};

}  // namespace

SInt32 lbAllocateDecoder_QDM1(QDesignDecoder* decoder) {
    return Allocate(decoder, false);
}
SInt32 lbInitDecoder_QDM1(QDesignDecoder decoder, const UInt32* config) {
    return Init(decoder, config);
}
SInt32 lbDecodeSubFrame(QDesignDecoder decoder, QDesignInputRecord* input, QDesignOutputRecord* output) {
    return DecodeSubFrame(decoder, input, output);
}
SInt32 lbFreeDecoder_QDM1(QDesignDecoder* decoder) {
    return Free(decoder);
}

SInt32 mcde_AllocateDecoder(QDesignDecoder* decoder) {
    return Allocate(decoder, true);
}
// The third argument is ignored.
SInt32 mcde_InitDecoder(QDesignDecoder decoder, const UInt32* config, const SInt32*) {
    return Init(decoder, config);
}
SInt32 mcde_DecodeSubFrame(QDesignDecoder decoder, QDesignInputRecord* input, QDesignOutputRecord* output) {
    return DecodeSubFrame(decoder, input, output);
}
SInt32 mcde_FreeDecoder(QDesignDecoder* decoder) {
    return Free(decoder);
}

// The table is kept by pointer, so it must outlive its use. Each encoder call loads the pointer
// afresh, so an encoder goes to whichever table is installed at that moment; null restores the
// empty one.
void VYSetQDesignEncoderKit(const QDesignEncoderKit* kit) {
    gEncoderKit.store(kit ? kit : &gNoEncoder);
}

SInt32 mcen_allocateEncoder(QDesignEncoder* encoder) {
    const QDesignEncoderKit* kit = gEncoderKit.load();
    // Cleared first, so the caller holds null when no table is installed.
    if (encoder) *encoder = nullptr;
    return kit->allocate ? kit->allocate(encoder) : kKitError;
}
SInt32 mcen_initEncoder(QDesignEncoder encoder, const UInt32* config,
                        const QDesignEncoderParameters* parameters) {
    const QDesignEncoderKit* kit = gEncoderKit.load();
    return kit->init ? kit->init(encoder, config, parameters) : kKitError;
}
SInt32 mcen_encodeFrame(QDesignEncoder encoder, QDesignInputRecord* input, QDesignOutputRecord* output) {
    const QDesignEncoderKit* kit = gEncoderKit.load();
    return kit->encodeFrame ? kit->encodeFrame(encoder, input, output) : kKitError;
}
SInt32 mcen_freeEncoder(QDesignEncoder* encoder) {
    const QDesignEncoderKit* kit = gEncoderKit.load();
    if (!encoder || !*encoder) return 0;
    return kit->free ? kit->free(encoder) : kKitError;
}
