// What the calling thread's last refusal was about, in words. Code that refuses input it reads well
// but does not handle (an H.264 profile, a JPEG sampling) notes what before it returns its status, so
// that whoever reports the status can say what was refused: "H.264 High 4:4:4 Predictive profile
// (4:4:4 chroma) is not supported", not a bare -666. Per thread, as the movie error is: a component
// notes it on the thread its caller's call runs on (a decompressor's Preflight runs on the thread of
// DecompressSequenceBegin). A note stands until it is taken or another replaces it.
#pragma once

#include <string>

#include "host/core/types.h"

// Notes the refusal (printf-style words), replacing any earlier note of this thread.
void VYNoteRefusal(VYStatus status, const char* what, ...) __attribute__((format(printf, 2, 3)));
// The words noted on this thread with `status`, taking the note; empty when there is none or it was
// noted with another status.
std::string VYTakeRefusal(VYStatus status);
// Forgets this thread's note.
void VYClearRefusal();
