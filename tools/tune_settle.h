// The tune players of a movie's music tracks on the hand clock: their time callbacks caught up with a
// clock moved by hand, so that what they play lands at the frames the device plays next.
#pragma once

#include <vector>

#include "host/components/components.h"
#include "host/movies/movies.h"

// Every tune player of the movie's enabled music tracks (after the movie is prerolled).
std::vector<ComponentInstance> MovieTunePlayers(Movie movie);
// The music tracks' media handlers, enabled tracks only.
std::vector<ComponentInstance> MovieMusicHandlers(Movie movie);
// Waits until every player's time callback waits for no time its time base has reached. The players'
// tune time bases, slaved to the movie's, can stand a fraction of a tune unit short of the movie time
// their callbacks wait for (the settled query reads whole units): the clock moves on by that fraction.
// A callback its time base holds due is waited for, however long the host's thread takes to run it;
// one not yet due in the time base's finer terms moves the clock on a microsecond at a time (at most
// a millisecond a player). Where the clock ends depends on the clocks alone, never on how busy the
// machine is. False after ten seconds without settling.
bool SettleTunePlayers(const std::vector<ComponentInstance>& players);
