// Test clients of the audio capture contexts: an input client that reads what the ring holds, an output
// client that renders a signal it is given, and a capture sink that keeps what a device played.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "SeqGrab/audio/context/sg_audio_context.h"
#include "host/audio/audio_device.h"
#include "host/audio/audio_units.h"

namespace sg_audio_test {

// The caller owns the string and releases it with BKRelease, as Create does.
inline BKStringRef Str(const char* text) {
    return BKStringCreateWithCString(nullptr, text, kBKStringEncodingUTF8);
}

// A context of one grabber (any distinct pointer stands for a grabber).
struct ContextClient {
    VYSGAudioContext context = nullptr;
    // Starts nonzero so that a client never created does not look like a success.
    VYStatus created = 1;
    ContextClient() = default;
    ContextClient(const char* uid, void* grabber, bool input) { Create(uid, grabber, input); }
    ContextClient(const ContextClient&) = delete;
    ContextClient& operator=(const ContextClient&) = delete;
    ~ContextClient() { Dispose(); }
    // Overwrites `context` without releasing it, so call Dispose before creating again on the same
    // object.
    VYStatus Create(const char* uid, void* grabber, bool input) {
        BKStringRef s = Str(uid);
        created = input ? VYSGAudioContextCreateInputContextWithDeviceUID(s, grabber, &context)
                        : VYSGAudioContextCreateOutputContextWithDeviceUID(s, grabber, &context);
        BKRelease(s);
        return created;
    }
    void Dispose() {
        VYDataObjectRelease(context);
        // Cleared so that the destructor does not release the same context a second time.
        context = nullptr;
    }
    template <typename T>
    VYStatus Get(UInt32 id, T* value) {
        // T must have the property's exact size; the size the context reports back is dropped.
        UInt32 size = sizeof(T);
        return VYSGAudioContextGetProperty(context, id, &size, value);
    }
    template <typename T>
    VYStatus Set(UInt32 id, const T& value) {
        return VYSGAudioContextSetProperty(context, id, sizeof(T), &value);
    }
    VYStatus SetMap(const std::vector<SInt32>& map) {
        return VYSGAudioContextSetProperty(context, kVYSGAudioContextPropertyChannelMap,
                                           static_cast<UInt32>(map.size() * 4), map.data());
    }
    std::vector<SInt32> Map() {
        // Room for 64 entries; the size written back then trims the result, 8 bytes giving a map
        // of 2.
        std::vector<SInt32> map(64);
        UInt32 size = static_cast<UInt32>(map.size() * 4);
        EXPECT_EQ(VYSGAudioContextGetProperty(context, kVYSGAudioContextPropertyChannelMap, &size, map.data()), kErrNone);
        map.resize(size / 4);
        return map;
    }
    UInt32 Frames() {
        // Stays 0 if the query fails, so the caller sees an empty ring beside the recorded test
        // failure.
        UInt32 n = 0;
        EXPECT_EQ(Get(kVYSGAudioContextPropertyFramesAvailable, &n), kErrNone);
        return n;
    }
    // Reads `frames` frames into `channels` planar buffers (filled with `fill` first).
    VYStatus Read(UInt32 frames, UInt32 channels, std::vector<std::vector<float>>* out, AudioTimeStamp* time = nullptr,
                  float fill = 0.0f) {
        // A distinctive `fill` lets a test tell samples the context wrote from those it left
        // alone.
        out->assign(channels, std::vector<float>(frames, fill));
        // AudioBufferList ends in a variable-length array, so it is built in a byte buffer sized
        // for the channels. Only the list is temporary; its data pointers lead into `out`.
        std::vector<unsigned char> bytes(SonorelBufferListSize(channels));
        auto* list = reinterpret_cast<AudioBufferList*>(bytes.data());
        list->mNumberBuffers = channels;
        // Each buffer holds one channel of 4-byte floats: 512 frames make 2048 bytes.
        for (UInt32 c = 0; c < channels; ++c)
            list->mBuffers[c] = {1, frames * 4u, (*out)[c].data()};
        return VYSGAudioContextFillBuffer(context, frames, time, list);
    }
    // Everything available now, appended per channel.
    VYStatus Drain(UInt32 channels, std::vector<std::vector<float>>* all, std::vector<Float64>* times = nullptr) {
        // Resizing keeps what earlier drains collected, provided `channels` stays the same.
        all->resize(channels);
        // Counted once, so frames arriving after this wait for the next drain.
        const UInt32 n = Frames();
        if (n == 0) return kErrNone;
        std::vector<std::vector<float>> got;
        AudioTimeStamp t{};
        VYStatus err = Read(n, channels, &got, &t);
        // A failed read appends neither samples nor a time.
        if (err) return err;
        for (UInt32 c = 0; c < channels; ++c) (*all)[c].insert((*all)[c].end(), got[c].begin(), got[c].end());
        // One entry for each drain that read something: the sample time reported with that block.
        if (times) times->push_back(t.mSampleTime);
        return kErrNone;
    }
};

// An output client rendering `signal` (planar, looped) in non-interleaved float of its channels.
struct SignalSource {
    // One vector per channel, none of them empty, since Render takes the position modulo each
    // length.
    std::vector<std::vector<float>> signal;
    size_t position = 0;
    static VYStatus Render(VYSGAudioContext, void* refCon, UInt32, UInt32, const AudioTimeStamp*, UInt32 frames,
                           AudioBufferList* buffers) {
        auto* self = static_cast<SignalSource*>(refCon);
        // Buffers beyond the signal's channels are left as they were handed in.
        for (UInt32 c = 0; c < buffers->mNumberBuffers && c < self->signal.size(); ++c) {
            auto* out = static_cast<float*>(buffers->mBuffers[c].mData);
            const auto& in = self->signal[c];
            // Wraps per channel: at position 90 in a 100-sample channel, i = 15 reads sample 5.
            // The position advances after the loop so that all channels start from the same frame.
            for (UInt32 i = 0; i < frames; ++i) out[i] = in[(self->position + i) % in.size()];
        }
        self->position += frames;
        return kErrNone;
    }
    // The record holds a pointer to this object, so the source must stay alive and in place while
    // a context can call Render.
    VYSGAudioContextOutputRender Record(Float64 rate) {
        VYSGAudioContextOutputRender r{};
        r.proc = Render;
        r.refCon = this;
        const UInt32 channels = static_cast<UInt32>(signal.size());
        // In non-interleaved PCM the byte counts describe a single channel, so they stay 4 however
        // many channels there are.
        r.format = {rate, kSonorelFormatLinearPCM, kSonorelFormatFlagsCanonicalNonInterleaved, 4, 1, 4, channels, 32, 0};
        return r;
    }
};

// Keeps what a device played (interleaved).
struct Sink : AudioCaptureSink {
    // Held by both Write and Take, so a device may deliver samples while the test collects them.
    std::mutex lock;
    std::vector<float> samples;
    UInt32 channels = 0;
    void Write(const float* interleaved, UInt32 frames, UInt32 ch, Float64) override {
        std::lock_guard<std::mutex> hold(lock);
        channels = ch;
        // 256 frames of 2 channels add 512 floats.
        samples.insert(samples.end(), interleaved, interleaved + static_cast<size_t>(frames) * ch);
    }
    std::vector<float> Take() {
        std::lock_guard<std::mutex> hold(lock);
        // Leaves the vector empty, so each call returns what was played since the one before.
        return std::exchange(samples, {});
    }
};

// Every test starts from the one default device with the host's units registered.
struct ContextTest : testing::Test {
    void SetUp() override {
        VYRegisterHostAudioUnits();
        VYAudioResetDevices();
    }
    // Resets again so that devices a test set up do not carry over to tests outside this fixture.
    void TearDown() override { VYAudioResetDevices(); }
};

}  // namespace sg_audio_test
