// Queue elements of any shape through the audio preparation: counts that disagree with the
// bytes, packet descriptions past the data, skips longer than the element, markers and
// elements without data anywhere, DV frames shorter than their size. Byte 0 picks the
// source format, byte 1 the mode (bit 0 synchronous, bit 1 reverse); then each element is
// flags, packet count (2 bytes), frame count (2), leading and trailing skip (1 each), byte
// count (2) and its bytes. The preparation must neither read outside an element nor loop.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/bedrock/bkdata.h"
#include "host/core/fourcc.h"
#include "media/sound/audio_prep.h"
#include "tests/media/sound/prep_client_double.h"

namespace {

AudioStreamBasicDescription SourceFormat(uint8_t pick) {
    const SonorelFormatFlags be16 =
        kSonorelFormatFlagIsSignedInteger | kSonorelFormatFlagIsBigEndian | kSonorelFormatFlagIsPacked;
    switch (pick % 5) {
        case 0:
            return {8000, kSonorelFormatLinearPCM, be16, 4, 1, 4, 2, 16, 0};
        case 1:
            return {8000, kSonorelFormatULaw, 0, 2, 1, 2, 1, 16, 0};  // the mu-law size fix
        case 2:
            return {22050, kSonorelFormatIMA4, 0, 68, 64, 0, 2, 0, 0};
        case 3:
            return {48000, kSonorelFormatMPEG4AAC, 0, 0, 1024, 0, 2, 0, 0};
        default:
            return {48000, FourCC("dvca"), 0, 144000, 0, 0, 2, 0, 0};
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 300000) return 0;
    PrepClientDouble client;
    client.format = SourceFormat(data[0]);
    client.longestChunk = 2048;
    const bool sync = data[1] & 1, reverse = data[1] & 2;
    const bool variable = client.format.mBytesPerPacket == 0;
    const uint8_t cookie[2] = {0x11, 0x90};
    if (client.format.mFormatID == kSonorelFormatMPEG4AAC) client.cookie = BKDataCreate(nullptr, cookie, 2);
    size_t at = 2;
    SInt64 start = 0;
    while (at + 9 <= size && client.elements.size() < 16) {
        const uint8_t* h = data + at;
        const UInt32 flags = h[0] & 0x37;
        const UInt32 packets = (UInt32{h[1]} << 8) | h[2];
        const UInt32 frames = ((UInt32{h[3]} << 8) | h[4]) % 4096;
        const size_t bytes = std::min<size_t>((size_t{h[7]} << 8) | h[8], size - at - 9);
        std::vector<UInt8> payload(data + at + 9, data + at + 9 + bytes);
        std::vector<SonorelStreamPacketDescription> descriptions;
        if (variable) {
            // Sizes from the payload itself; offsets may run past its end.
            SInt64 offset = 0;
            for (UInt32 i = 0; i < std::min<UInt32>(packets, 64); ++i) {
                const UInt32 n = payload.empty() ? 1 : payload[i % payload.size()] + 1u;
                descriptions.push_back({offset, 0, n});
                offset += n;
            }
        }
        SoundQueueElement& e = client.Add(frames, std::move(payload),
                                          variable ? static_cast<UInt32>(descriptions.size()) : packets,
                                          flags | (reverse ? kSQReverse : 0), std::move(descriptions));
        e.leadingSkip = h[5];
        e.trailingSkip = h[6];
        e.start = start;
        start += frames;
        at += 9 + bytes;
    }
    client.AddMarker(kSQTrackEnd, start);
    client.Seal();

    const AudioStreamBasicDescription out{client.format.mSampleRate,
                                          kSonorelFormatLinearPCM,
                                          kSonorelFormatFlagsCanonicalNonInterleaved,
                                          4,
                                          1,
                                          4,
                                          client.format.mChannelsPerFrame,
                                          32,
                                          0};
    AudioPrep prep = nullptr;
    if (AudioPrepCreate(client.Client(), &out, nullptr, &prep) == kErrNone) {
        const double rate = 1.0;
        if (reverse) AudioPrepSetRateAndDirection(prep, &rate, true);
        std::vector<float> samples(2 * 512);
        std::vector<UInt8> listBytes(SonorelBufferListSize(2));
        auto* list = reinterpret_cast<AudioBufferList*>(listBytes.data());
        double time = reverse ? static_cast<double>(start) : 0;
        for (int read = 0; read < 16; ++read) {
            if (!sync) {
                Boolean low = false;
                AudioPrepTaskEntry(prep, nullptr, false, &low);
            }
            list->mNumberBuffers = out.mChannelsPerFrame;
            for (UInt32 c = 0; c < out.mChannelsPerFrame; ++c)
                list->mBuffers[c] = SonorelBuffer{1, 512 * 4, samples.data() + 512 * c};
            UInt32 frames = 512;
            Boolean silent = false, low = false, under = false;
            double underAt = 0;
            if (AudioPrepFillBuffer(prep, list, &frames, &time, 1.0, sync, &silent, &low, &under, &underAt) !=
                kErrNone)
                break;
        }
        AudioPrepFlush(prep);
        AudioPrepDispose(prep);
    }
    BKRelease(client.cookie);
    return 0;
}
