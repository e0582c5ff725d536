#include "host/capture/capture_clock.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "host/movies/hand_clock.h"
#include "host/threads/time.h"

namespace {

std::atomic<bool> gHandStepped{false};
// Held while followers are moved, so a removed follower is never called after its removal returns
// and steps from two threads move the followers one after the other.
std::recursive_mutex gFollowersLock;
std::vector<VYCaptureClockFollower*>& Followers() {
    static std::vector<VYCaptureClockFollower*> followers;
    return followers;
}

}  // namespace

void VYCaptureClockSetHandStepped(bool handStepped) {
    gHandStepped.store(handStepped);
}

bool VYCaptureClockHandStepped() {
    return gHandStepped.load();
}

void VYCaptureClockStep(SInt64 micros) {
    if (micros < 0) micros = 0;
    std::lock_guard lock(gFollowersLock);
    VYHandClockAdvance(micros);
    SInt64 now = VYHandClockMicros();
    // A copy: a follower may remove itself while moved.
    std::vector<VYCaptureClockFollower*> followers = Followers();
    for (VYCaptureClockFollower* follower : followers) {
        auto& list = Followers();
        if (std::find(list.begin(), list.end(), follower) != list.end()) follower->CaptureClockMoved(now);
    }
}

SInt64 VYCaptureClockMicros() {
    return gHandStepped.load() ? VYHandClockMicros() : static_cast<SInt64>(Microseconds());
}

void VYCaptureClockAddFollower(VYCaptureClockFollower* follower) {
    if (!follower) return;
    std::lock_guard lock(gFollowersLock);
    Followers().push_back(follower);
}

void VYCaptureClockRemoveFollower(VYCaptureClockFollower* follower) {
    std::lock_guard lock(gFollowersLock);
    auto& list = Followers();
    list.erase(std::remove(list.begin(), list.end(), follower), list.end());
}
