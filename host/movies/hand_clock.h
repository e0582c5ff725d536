// A clock that moves only when its owner steps it: a player that renders as fast as it can (or a
// test) drives a movie's time base with it, so what is drawn at which movie time does not depend on
// how fast the machine is. One clock per process ('clok'/'hand'); every instance answers its time.
// Callbacks on a time base it drives are scheduled by the host against the clock's time: each step
// wakes the host's callback thread, which fires those the step made due.
#pragma once

#include "host/components/components.h"
#include "host/core/types.h"
#include "host/movies/movies.h"

inline constexpr OSType kHandClockSubType = FourCC("hand");

// The clock's component, registered on first use.
Component VYHandClockComponent();
// The clock's time in microseconds (starting at 0).
void VYHandClockSetMicros(SInt64 micros);
void VYHandClockAdvance(SInt64 micros);
SInt64 VYHandClockMicros();
// The movie's time base follows the hand clock from now on (its time stays where it was); the
// movie keeps it through later rate changes. kErrInvalidMovie for no movie.
VYStatus VYSetMovieHandClock(Movie movie);
