/*
 * Steps audio devices by sample frames as the capture clock moves. Following a device makes it
 * hand-stepped, puts a follower for it in a locked table that owns it, and registers the same
 * object with the clock by raw pointer. Unfollowing takes the follower out of the table and
 * unregisters it before it is destroyed.
 */
#include "host/capture/audio_clock.h"

#include <cmath>
#include <map>
#include <memory>
#include <mutex>

#include "host/capture/capture_clock.h"
#include "host/movies/hand_clock.h"

namespace {

class AudioFollower : public VYCaptureClockFollower {
  public:
    AudioFollower(SonorelDeviceID device, Float64 rate, SInt64 start) : device_(device), rate_(rate), start_(start) {}
    void CaptureClockMoved(SInt64 micros) override {
        // Moves are serialised by the capture clock, so the count needs no lock of its own.
        const SInt64 elapsed = micros > start_ ? micros - start_ : 0;
        // The frames due are counted from the start, not per move, so fractions are not lost: at
        // 44100 Hz, ten moves of 1000 microseconds reach 441 frames, where rounding each move down
        // would give 440.
        const auto due = static_cast<SInt64>(std::floor(static_cast<Float64>(elapsed) * rate_ / 1e6));
        if (due <= stepped_) return;
        // The count advances only on success, so frames of a failed step are due again at the next
        // move.
        if (VYAudioDeviceStep(device_, static_cast<Float64>(due - stepped_)) == kErrNone) stepped_ = due;
    }

  private:
    SonorelDeviceID device_;
    Float64 rate_;
    SInt64 start_;
    SInt64 stepped_ = 0;
};

std::mutex gLock;  // the table below
std::map<SonorelDeviceID, std::unique_ptr<AudioFollower>>& Followers() {
    static auto* followers = new std::map<SonorelDeviceID, std::unique_ptr<AudioFollower>>;
    return *followers;
}

}  // namespace

VYStatus VYCaptureClockFollowAudioDevice(SonorelDeviceID device) {
    Float64 rate = 0;
    UInt32 size = sizeof rate;
    VYStatus err = AudioDeviceGetProperty(device, 0, false, kSonorelDevicePropertyNominalSampleRate, &size, &rate);
    if (err != kErrNone) return err;
    err = VYAudioDeviceSetHandStepped(device, true);
    if (err != kErrNone) return err;
    // An earlier follower must go first, or the clock would keep a pointer to an object that the
    // table assignment below destroys.
    VYCaptureClockUnfollowAudioDevice(device);
    auto follower = std::make_unique<AudioFollower>(device, rate, VYHandClockMicros());
    AudioFollower* raw = follower.get();
    {
        std::lock_guard hold(gLock);
        Followers()[device] = std::move(follower);
    }
    VYCaptureClockAddFollower(raw);
    return kErrNone;
}

void VYCaptureClockUnfollowAudioDevice(SonorelDeviceID device) {
    std::unique_ptr<AudioFollower> gone;
    {
        std::lock_guard hold(gLock);
        auto it = Followers().find(device);
        if (it == Followers().end()) return;
        gone = std::move(it->second);
        Followers().erase(it);
    }
    // gone keeps the follower alive until this returns, and gLock is already released, so the wait
    // does not block other users of the table.
    VYCaptureClockRemoveFollower(gone.get());  // waits for a move in progress
}
