// Modifier input maps as a track's media keeps them: one input atom per input, numbered by
// its index, each holding the four-char type of what the input modifies.
#pragma once

#include <initializer_list>
#include <utility>

#include "host/atoms/atom_container.h"

// A new container with an input of each (index, type); null when it could not be made. The
// caller disposes of it.
VYAtomContainer NewTrackInputMap(std::initializer_list<std::pair<SInt32, OSType>> inputs);
