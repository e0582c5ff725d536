// What the tools say about a movie that failed: where the failure arose, when the readers
// could tell (the track, the atom and its table entry), and what the status means there.
#pragma once

#include <string>

#include "host/core/types.h"

// "track 1: 'stts': no time-to-sample entries beside 50 sample sizes: -2010", or, when the
// readers recorded no meaning, the status with its name: "-2002 (malformed atom)".
std::string MovieFailureText(OSErr err);
