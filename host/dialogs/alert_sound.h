// The alert sound: a dialog's beep at a refused key or value. Without a sound device for alerts,
// the host counts the beeps, so that what a person would hear can be checked.
#pragma once

#include "host/core/types.h"

void SysBeep(SInt16 duration);
// The beeps sounded on the calling thread so far.
UInt32 VYAlertSoundCount();
