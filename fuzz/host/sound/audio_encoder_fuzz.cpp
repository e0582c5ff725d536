// The audio converter's later stages from untrusted bytes: the source shape, the output format
// (linear PCM of any shape or an encoder's: the host's own, AMR's library, the PureVoice
// compressor behind its bridge), rates and channel counts, channel maps, layouts and
// cookies of any size, then fills of any size over the rest as input. Every size comes from
// the bytes; the converter must answer with a status and never read or write outside.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bundle/bundle.h"
#include "host/sound/audio_converter.h"

namespace {

// Hands out the fuzz input front to back; main, the property loop and Feed share one Reader, so
// every byte is used once and in call order.
struct Reader {
    const uint8_t* p;
    size_t n;
    uint32_t Take(size_t bytes) {
        uint32_t v = 0;
        for (size_t i = 0; i < bytes; ++i) {
            // Bytes join big-endian, and zeros stand in once the input runs out: Take(2) with only
            // 0xAB left gives 0xAB00. A short input thus still yields a full set of parameters.
            v = v << 8 | (n ? *p : 0);
            if (n) ++p, --n;
        }
        return v;
    }
};

// Takes six bytes whatever the format, the pick included even when the input side ignores it, so
// the output shape starts at a fixed offset.
AudioStreamBasicDescription Shape(Reader& r, bool output) {
    static constexpr SonorelFormatID kFormats[] = {kSonorelFormatLinearPCM, kSonorelFormatULaw, kSonorelFormatALaw,
                                                 kSonorelFormatIMA4, kSonorelFormatAMR, kSonorelFormatPureVoice};
    AudioStreamBasicDescription f{};
    const uint32_t pick = r.Take(1);
    f.mFormatID = output ? kFormats[pick % 6] : kSonorelFormatLinearPCM;
    // Two bytes give even rates from 100 to 131170.
    f.mSampleRate = 100 + r.Take(2) * 2;
    // Zero channels is a possible result, which the callers guard against where they divide or
    // count buffers.
    f.mChannelsPerFrame = r.Take(1) % 9;
    f.mFormatFlags = r.Take(1) & 0x2F;
    static constexpr UInt32 kBits[] = {8, 16, 24, 32, 64, 12};
    f.mBitsPerChannel = kBits[r.Take(1) % 6];
    f.mFramesPerPacket = f.mFormatID == kSonorelFormatLinearPCM ? 1 : 0;
    // Whole bytes only, so 12 bits gives 1.
    const UInt32 bytes = f.mBitsPerChannel / 8;
    f.mBytesPerFrame = f.mBytesPerPacket =
        f.mFormatID != kSonorelFormatLinearPCM ? 0
        : (f.mFormatFlags & kSonorelFormatFlagIsNonInterleaved) ? bytes
                                                               : bytes * f.mChannelsPerFrame;
    return f;
}

// Input side of the converter: Proc serves whole frames from the same bytes that size the fills.
struct Feed {
    Reader* r;
    UInt32 frameBytes;
    std::vector<uint8_t> held;
    static VYStatus Proc(SonorelConverterRef, UInt32* ioPackets, AudioBufferList* data, SonorelStreamPacketDescription**,
                         void* user) {
        auto* self = static_cast<Feed*>(user);
        const UInt32 want = std::min<UInt32>(*ioPackets, self->r->Take(1) + 1);
        // Rounds what is left down to whole frames: 10 bytes at 4 a frame offer at most 2 frames,
        // and 2 bytes stay behind.
        const size_t bytes = std::min<size_t>(self->r->n / self->frameBytes, want) * self->frameBytes;
        if (bytes == 0) {
            *ioPackets = 0;
            // Less than one frame is left. The remainder decides between a plain end of input and
            // a callback error, so both paths get exercised.
            return self->r->n % 7 == 3 ? -1 : 0;
        }
        // The copy belongs to Feed, so the pointers handed out outlive this call and last until
        // the next one refills it.
        self->held.assign(self->r->p, self->r->p + bytes);
        self->r->p += bytes;
        self->r->n -= bytes;
        for (UInt32 b = 0; b < data->mNumberBuffers; ++b) {
            data->mBuffers[b].mData = self->held.data();
            data->mBuffers[b].mDataByteSize = static_cast<UInt32>(bytes / data->mNumberBuffers);
        }
        *ioPackets = static_cast<UInt32>(bytes / self->frameBytes);
        return kErrNone;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    VistrelInitialize();  // the host's encoders and the bundle's PureVoice compressor behind its bridge
    Reader r{data, size};
    AudioStreamBasicDescription in = Shape(r, false), out = Shape(r, true);
    in.mFormatFlags &= ~kSonorelFormatFlagIsNonInterleaved;  // the feed gives one buffer
    // Shape may have sized a frame for one channel only, so it is computed again as interleaved:
    // 16-bit stereo goes from 2 bytes to 4.
    in.mBytesPerFrame = in.mBytesPerPacket = in.mBitsPerChannel / 8 * in.mChannelsPerFrame;
    SonorelConverterRef c = nullptr;
    if (AudioConverterNew(&in, &out, &c) != kErrNone) return 0;
    for (int i = r.Take(1) % 4; i > 0; --i) {
        static constexpr UInt32 kIDs[] = {kSonorelConverterChannelMap, kSonorelConverterInputChannelLayout,
                                          kSonorelConverterOutputChannelLayout, kSonorelConverterCompressionMagicCookie,
                                          kSonorelConverterSampleRateConverterQuality, kSonorelConverterCodecQuality,
                                          kSonorelConverterOutputSampleRate};
        const UInt32 id = kIDs[r.Take(1) % 7];
        const UInt32 n = std::min<UInt32>(r.Take(1), static_cast<UInt32>(r.n));
        std::vector<uint8_t> value(r.p, r.p + n);
        r.p += n;
        r.n -= n;
        // The status is ignored on purpose: a refused property must leave a converter that can
        // still be filled.
        AudioConverterSetProperty(c, id, n, value.empty() ? nullptr : value.data());
    }
    // At least 1, because Proc divides by it and an input of zero channels has frames of 0 bytes.
    Feed feed{&r, std::max<UInt32>(in.mBytesPerFrame, 1), {}};
    const bool planar = out.mFormatID == kSonorelFormatLinearPCM && (out.mFormatFlags & kSonorelFormatFlagIsNonInterleaved);
    // Planar output needs a buffer for each channel, and at least one even with zero channels.
    const UInt32 buffers = planar ? std::max<UInt32>(out.mChannelsPerFrame, 1) : 1;
    std::vector<uint8_t> listBytes(SonorelBufferListSize(buffers));
    auto* list = reinterpret_cast<AudioBufferList*>(listBytes.data());
    std::vector<std::vector<uint8_t>> room(buffers);
    std::vector<SonorelStreamPacketDescription> descriptions(64);
    for (int fill = 0; fill < 64; ++fill) {
        list->mNumberBuffers = buffers;
        for (UInt32 b = 0; b < buffers; ++b) {
            // Sizes run from 1 to 2041 bytes and are always odd, so a buffer often ends inside a
            // frame.
            room[b].assign(r.Take(1) * 8 + 1, 0);
            list->mBuffers[b] = SonorelBuffer{1, static_cast<UInt32>(room[b].size()), room[b].data()};
        }
        // Capped at the number of descriptions allocated above.
        UInt32 packets = std::min<UInt32>(r.Take(1), 64);
        const VYStatus err = AudioConverterFillComplexBuffer(c, Feed::Proc, &feed, &packets, list, descriptions.data());
        // Only a success without packets ends the loop early; after an error the next fill still
        // runs, up to 64 in all.
        if (err == kErrNone && packets == 0) break;
    }
    AudioConverterDispose(c);
    return 0;
}
