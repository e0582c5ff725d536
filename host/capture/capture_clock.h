// The capture clock: in hand-stepped mode every virtual capture device follows the process's hand
// clock (host/movies/hand_clock.h) instead of Microseconds, and moves only when the clock is stepped,
// so what a test or a hand-stepped recording captures does not depend on how fast the machine is.
#pragma once

#include "host/core/types.h"

// Cameras whose stream starts from now on follow the hand clock (true) or Microseconds (false, the
// default). A stream keeps the clock it started on.
void VYCaptureClockSetHandStepped(bool handStepped);
bool VYCaptureClockHandStepped();
// Moves the hand clock by `micros` (0 or more) and then every hand-stepped device by the same time:
// each makes the frames that became due, in order, before the call returns.
void VYCaptureClockStep(SInt64 micros);
// The clock's time now: the hand clock's in hand-stepped mode, else Microseconds.
SInt64 VYCaptureClockMicros();

// What a hand-stepped device registers to be moved (the virtual cameras do).
class VYCaptureClockFollower {
  public:
    virtual ~VYCaptureClockFollower() = default;
    // The clock now reads `micros`.
    virtual void CaptureClockMoved(SInt64 micros) = 0;
};
void VYCaptureClockAddFollower(VYCaptureClockFollower* follower);
// After it returns the follower is not called again.
void VYCaptureClockRemoveFollower(VYCaptureClockFollower* follower);
