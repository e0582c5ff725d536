// What the sound manager's tests share: a hand-stepped device whose output is kept, scheduled
// headers over sample bytes, and a callback that queues the next sound of a list.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

#include "bundle/bundle.h"
#include "host/audio/audio_device.h"
#include "host/core/status.h"
#include "host/sound/sound_manager.h"

// Appends what each Write brings to one growing interleaved run. The lock covers writing and both
// readers, so a test may read while the device is still delivering.
class RecordingSink final : public AudioCaptureSink {
  public:
    void Write(const float* interleaved, UInt32 frames, UInt32 channels, Float64) override {
        std::lock_guard<std::mutex> l(lock_);
        // Widened before multiplying, so the product is not computed in 32 bits.
        samples_.insert(samples_.end(), interleaved, interleaved + static_cast<size_t>(frames) * channels);
    }
    // What the device played as 16-bit samples, as the tool's WAVE writer rounds them.
    std::vector<SInt16> Int16() {
        std::lock_guard<std::mutex> l(lock_);
        std::vector<SInt16> out;
        out.reserve(samples_.size());
        for (float x : samples_) {
            // Full scale needs the clamp: 1.0 gives 32768, one past the largest SInt16, and
            // becomes 32767, while -1.0 gives -32768 and fits. Clamping comes before the cast
            // because converting an out-of-range float to an integer is undefined.
            const float v = std::nearbyint(x * 32768.0f);
            out.push_back(static_cast<SInt16>(v > 32767.0f ? 32767 : (v < -32768.0f ? -32768 : v)));
        }
        return out;
    }
    std::vector<float> Floats() {
        std::lock_guard<std::mutex> l(lock_);
        return samples_;
    }

  private:
    std::mutex lock_;
    std::vector<float> samples_;
};

class SoundChannelTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(kErrNone, VistrelInitialize()); }
    void TearDown() override {
        // Zero when the test never made a device. The sink is detached before the device goes
        // away.
        if (device_) {
            VYAudioDeviceSetCaptureSink(device_, nullptr);
            VYAudioRemoveDevice(device_);
        }
    }
    // A hand-stepped default device of that rate and channel count.
    void MakeDevice(double rate, UInt32 channels, UInt32 bufferFrames = 256) {
        // The sink is attached last, after the default-device notifications have been waited for,
        // so the recording starts with the finished setup. A failed ASSERT returns from this
        // helper only, not from the calling test.
        device_ = VYAudioAddDevice("SoundChannelTestOutput", rate);
        ASSERT_NE(0u, device_);
        ASSERT_EQ(kErrNone, VYAudioDeviceSetHandStepped(device_, true));
        if (channels != 2) {
            ASSERT_EQ(kErrNone, VYAudioDeviceSetChannelCount(device_, channels));
        }
        ASSERT_EQ(kErrNone, VYAudioDeviceSetBufferFrameSize(device_, bufferFrames));
        ASSERT_EQ(kErrNone, VYAudioSetDefaultOutputDevice(device_));
        VYAudioWaitForNotifications();
        sink_ = std::make_shared<RecordingSink>();
        ASSERT_EQ(kErrNone, VYAudioDeviceSetCaptureSink(device_, sink_));
    }
    void Step(UInt32 frames) { ASSERT_EQ(kErrNone, VYAudioDeviceStep(device_, frames)); }

    static SndExtendedScheduledSoundHeader Header(const void* data, UInt32 frames, UInt32 channels,
                                                  UInt16 bits, double rate, UInt8 encode, OSType format,
                                                  UInt8 note = 60) {
        // The sample bytes are pointed to, not copied, so they must outlive the playing. The rate
        // becomes 16.16 fixed point, and the callback flag is set so that completion is reported.
        SndExtendedScheduledSoundHeader h{};
        h.scheduled.header.samplePtr = static_cast<Ptr>(const_cast<void*>(data));
        h.scheduled.header.numChannels = channels;
        h.scheduled.header.sampleRate = static_cast<UInt32>(std::lround(rate * 65536.0));
        h.scheduled.header.encode = encode;
        h.scheduled.header.baseFrequency = note;
        h.scheduled.header.numFrames = frames;
        h.scheduled.header.format = format;
        h.scheduled.header.sampleSize = bits;
        h.scheduled.flags = kScheduledSoundCallBack;
        return h;
    }
    static VYStatus Play(SndChannelPtr c, SndExtendedScheduledSoundHeader* h) {
        // The command carries the header's address, so the header must stay where it is while it
        // plays.
        const SndCommand cmd{kSndScheduledSoundCmd, kSndScheduledSoundParam, reinterpret_cast<intptr_t>(h)};
        return SndDoImmediate(c, &cmd);
    }

    SonorelDeviceID device_ = 0;
    std::shared_ptr<RecordingSink> sink_;
};

// A list of headers played one after another: each completion queues the next from the
// callback thread, as a media handler does.
struct Chain {
    // Not owned. The vector must not grow or shrink during the run, since queued commands point at
    // its elements.
    std::vector<SndExtendedScheduledSoundHeader>* headers = nullptr;
    // Starts at 1 because the test itself plays header 0.
    std::atomic<size_t> next{1};
    std::atomic<int> completions{0};
};
// The callback receives just the channel and the command, so it finds its chain here; set this
// before the first sound is played.
inline Chain* gChain = nullptr;

inline void ChainCallBack(SndChannelPtr c, SndCommand* cmd) {
    ASSERT_EQ(kSndScheduledSoundCmd, cmd->cmd);
    Chain* chain = gChain;
    ++chain->completions;
    // With three headers the completions take 1, 2 and 3. The last is past the end and queues
    // nothing, which leaves completions at 3.
    const size_t n = chain->next.fetch_add(1);
    if (n < chain->headers->size()) {
        SndExtendedScheduledSoundHeader* h = &(*chain->headers)[n];
        const SndCommand play{kSndScheduledSoundCmd, kSndScheduledSoundParam, reinterpret_cast<intptr_t>(h)};
        SndDoImmediate(c, &play);
    }
}
