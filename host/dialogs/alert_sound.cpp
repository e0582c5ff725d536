/*
 * Counts beeps per thread; one thread never sees another's.
 */
#include "host/dialogs/alert_sound.h"

namespace {
thread_local UInt32 tBeeps = 0;
}

void SysBeep(SInt16) {
    ++tBeeps;
}

UInt32 VYAlertSoundCount() {
    return tBeeps;
}
