// Driving the standard audio compression component in tests: an instance, its 'scda' properties,
// linear-PCM descriptions, and a source of interleaved or planar frames pulled through
// SCAudioFillBuffer until the end.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "bundle/bundle.h"
#include "compression/audio/std_audio_compression.h"
#include "host/components/component_properties.h"
#include "host/interfaces/stdcompression_glue.h"
#include "host/sound/audio_description_helpers.h"

namespace stdaudio_test {

// Packed is OR-ed into whatever flags the caller passes. A linear-PCM packet is one frame, so the
// packet and frame sizes are the same number.
inline AudioStreamBasicDescription Linear(Float64 rate, UInt32 channels, UInt32 bits, UInt32 flags) {
    AudioStreamBasicDescription d{};
    d.mSampleRate = rate;
    d.mFormatID = kSonorelFormatLinearPCM;
    d.mFormatFlags = flags | kSonorelFormatFlagIsPacked;
    d.mFramesPerPacket = 1;
    d.mChannelsPerFrame = channels;
    d.mBitsPerChannel = bits;
    // A non-interleaved frame counts one channel only, as each channel has its own buffer: 16-bit
    // stereo gives 2 * 2 = 4 bytes interleaved and 2 planar.
    const UInt32 bytes = bits / 8 * ((flags & kSonorelFormatFlagIsNonInterleaved) ? 1 : channels);
    d.mBytesPerFrame = d.mBytesPerPacket = bytes;
    return d;
}

// Packet, frame and bit sizes stay zero from the value initialisation.
inline AudioStreamBasicDescription Coded(Float64 rate, UInt32 channels, OSType format, UInt32 flags = 0) {
    AudioStreamBasicDescription d{};
    d.mSampleRate = rate;
    d.mFormatID = format;
    d.mFormatFlags = flags;
    d.mChannelsPerFrame = channels;
    return d;
}

struct StdAudio {
    ComponentInstance ci = nullptr;
    StdAudio() {
        // EXPECT rather than ASSERT, because a constructor cannot use the returning ASSERT macros;
        // after a failed open the test runs on with a null `ci`.
        EXPECT_EQ(VistrelInitialize(), kErrNone);
        ci = OpenDefaultComponent(kStandardCompressionType, kStandardAudioCompressionSubType);
        EXPECT_NE(ci, nullptr);
    }
    ~StdAudio() { CloseComponent(ci); }
    // The destructor closes `ci`, so a copy would close the same instance twice.
    StdAudio(const StdAudio&) = delete;
    StdAudio& operator=(const StdAudio&) = delete;

    // The size sent is that of T as deduced, so pass a variable of the property's exact type: a
    // plain 44100 would go as an int, not a Float64.
    template <class T>
    VYStatus Set(OSType id, const T& value) const {
        return VYSetComponentProperty(ci, kStdAudioPropertyClass, id, sizeof value, &value);
    }
    VYStatus SetBytes(OSType id, const std::vector<uint8_t>& b) const {
        return VYSetComponentProperty(ci, kStdAudioPropertyClass, id, b.size(), b.empty() ? nullptr : b.data());
    }
    template <class T>
    VYStatus Get(OSType id, T* value, OSType propClass = kStdAudioPropertyClass) const {
        ByteCount used = 0;
        return VYGetComponentProperty(ci, propClass, id, sizeof *value, value, &used);
    }
    AudioStreamBasicDescription Desc(OSType id) const {
        AudioStreamBasicDescription d{};
        EXPECT_EQ(Get(id, &d), kErrNone);
        return d;
    }
    // A property of any size (empty when it cannot be read).
    std::vector<uint8_t> Bytes(OSType id) const {
        // The size is asked for first, then the data. An empty result can mean a zero-sized
        // property or a failure of either call.
        ByteCount size = 0;
        if (VYGetComponentPropertyInfo(ci, kStdAudioPropertyClass, id, nullptr, &size, nullptr) != kErrNone) return {};
        std::vector<uint8_t> b(size);
        ByteCount used = 0;
        if (size == 0 || VYGetComponentProperty(ci, kStdAudioPropertyClass, id, size, b.data(), &used) != kErrNone)
            return {};
        return b;
    }
    template <class T>
    std::vector<T> List(OSType id) const {
        const std::vector<uint8_t> b = Bytes(id);
        // The division rounds down, so trailing bytes short of a whole T are dropped: 10 bytes
        // read as UInt32 give 2 items.
        std::vector<T> v(b.size() / sizeof(T));
        if (!v.empty()) std::memcpy(v.data(), b.data(), v.size() * sizeof(T));
        return v;
    }
};

// Frames handed out in pieces of at most `chunk`: one interleaved buffer, or one buffer a
// channel when `planar` (each channel's frames one after another in `bytes`).
struct Source {
    // Proc hands out pointers into this vector, so it must not be resized or destroyed while a
    // pull is under way.
    std::vector<uint8_t> bytes;
    // Must be set before Frames or Proc runs, as Frames divides by it.
    UInt32 bytesPerFrame = 0;  // interleaved: all channels; planar: one channel
    UInt32 channels = 0;
    bool planar = false;
    UInt32 chunk = 1024;
    // Never rewound here; set it to 0 to play the same source again.
    size_t at = 0;  // frames handed out
    size_t calls = 0;

    size_t Frames() const { return bytes.size() / bytesPerFrame / (planar ? channels : 1); }

    static VYStatus Proc(ComponentInstance, UInt32* io, AudioBufferList* data, SonorelStreamPacketDescription**,
                         void* refCon) {
        auto* s = static_cast<Source*>(refCon);
        ++s->calls;
        const size_t total = s->Frames();
        // With 2500 frames, a chunk of 1024 and larger requests, successive calls give 1024, 1024,
        // 452 and then 0. Zero frames with kErrNone is how the end is signalled.
        const UInt32 n = static_cast<UInt32>(std::min<size_t>({*io, s->chunk, total - s->at}));
        *io = n;
        if (s->planar) {
            data->mNumberBuffers = s->channels;
            for (UInt32 c = 0; c < s->channels; ++c) {
                data->mBuffers[c].mNumberChannels = 1;
                data->mBuffers[c].mDataByteSize = n * s->bytesPerFrame;
                // Channel c starts c * total frames in: with 1000 frames of 2 bytes and 200 handed
                // out, channel 1 reads from (1000 + 200) * 2 = 2400.
                data->mBuffers[c].mData = s->bytes.data() + (c * total + s->at) * s->bytesPerFrame;
            }
        } else {
            data->mNumberBuffers = 1;
            data->mBuffers[0].mNumberChannels = s->channels;
            data->mBuffers[0].mDataByteSize = n * s->bytesPerFrame;
            data->mBuffers[0].mData = s->bytes.data() + s->at * s->bytesPerFrame;
        }
        // Advanced last, since the pointers above are worked out from the old position.
        s->at += n;
        return kErrNone;
    }
};

// Every output frame of a linear-PCM output, pulled `pull` frames at a time until the end: one
// interleaved stream, or the channels one after another for a planar output.
inline std::vector<uint8_t> PullLinear(const StdAudio& a, Source& s, UInt32 pull, VYStatus* status = nullptr) {
    // The buffers are sized from the component's own output description, so the output must be
    // configured before this call.
    const AudioStreamBasicDescription out = a.Desc(FourCC("osbd"));
    const bool planar = out.mFormatFlags & kSonorelFormatFlagIsNonInterleaved;
    const UInt32 buffers = planar ? out.mChannelsPerFrame : 1;
    std::vector<std::vector<uint8_t>> got(buffers);
    std::vector<std::vector<uint8_t>> room(buffers, std::vector<uint8_t>(static_cast<size_t>(pull) * out.mBytesPerFrame));
    // AudioBufferList is variable in length, so its storage is a byte vector sized for the number
    // of buffers.
    std::vector<uint8_t> listBytes(SonorelBufferListSize(buffers));
    auto* list = reinterpret_cast<AudioBufferList*>(listBytes.data());
    VYStatus err = kErrNone;
    // The bound keeps a component that never reports an end from hanging the test.
    for (int guard = 0; guard < 100000; ++guard) {
        // Filled anew on each pass, so sizes or pointers changed by the previous call do not carry
        // over.
        list->mNumberBuffers = buffers;
        for (UInt32 b = 0; b < buffers; ++b) {
            list->mBuffers[b].mNumberChannels = planar ? 1 : out.mChannelsPerFrame;
            list->mBuffers[b].mDataByteSize = static_cast<UInt32>(room[b].size());
            list->mBuffers[b].mData = room[b].data();
        }
        // Capacity going in, count delivered coming out; a linear packet is one frame, so it also
        // counts frames.
        UInt32 packets = pull;
        err = SCAudioFillBuffer(a.ci, Source::Proc, &s, &packets, list, nullptr);
        // Appended before the error check, so frames delivered along with an error are kept.
        for (UInt32 b = 0; b < buffers; ++b)
            got[b].insert(got[b].end(), room[b].begin(), room[b].begin() + packets * out.mBytesPerFrame);
        if (err != kErrNone || packets == 0) break;
    }
    if (status) *status = err;
    // Joined channel after channel, the order a planar Source keeps its `bytes` in, so the two can
    // be compared directly.
    std::vector<uint8_t> all;
    for (const auto& g : got)
        all.insert(all.end(), g.begin(), g.end());
    return all;
}

}  // namespace stdaudio_test
