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

// A stepped clock of its own ('clok'/'step'): each instance keeps its own time, in microseconds from
// 0, moved only by VYSteppedClockSetMicros. A renderer that steps a private device drives a movie
// with one without disturbing the process's hand clock or another renderer's.
inline constexpr OSType kSteppedClockSubType = FourCC("step");
// A new instance (the caller closes it, or hands it to a movie); null when it cannot be made.
ComponentInstance VYOpenSteppedClock();
void VYSteppedClockSetMicros(ComponentInstance clock, SInt64 micros);
// The movie's time base follows `clock` from now on (its time stays where it was) in place of the
// hand clock or the audio context's; the movie owns the instance from here and closes it when
// disposed. kErrInvalidMovie for no movie, kErrParam for no clock.
VYStatus VYSetMovieSteppedClock(Movie movie, ComponentInstance clock);
