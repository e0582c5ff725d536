/*
 * Keeps one refusal note per thread, a status with its words cut to 199 characters, until it is
 * taken, cleared or replaced.
 */
#include "host/core/refusal.h"

#include <cstdarg>
#include <cstdio>

namespace {
thread_local VYStatus tRefusalStatus = 0;
thread_local char tRefusal[200] = {};
}  // namespace

void VYNoteRefusal(VYStatus status, const char* what, ...) {
    tRefusalStatus = status;
    tRefusal[0] = 0;
    if (what == nullptr) return;
    va_list args;
    va_start(args, what);
    std::vsnprintf(tRefusal, sizeof tRefusal, what, args);
    va_end(args);
}

std::string VYTakeRefusal(VYStatus status) {
    // A status that does not match leaves the note in place.
    if (tRefusalStatus == 0 || tRefusalStatus != status) return {};
    std::string words = tRefusal;
    VYClearRefusal();
    return words;
}

void VYClearRefusal() {
    tRefusalStatus = 0;
    tRefusal[0] = 0;
}
