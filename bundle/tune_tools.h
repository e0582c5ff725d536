// What the bundle offers its tools of the tune player: a trace of the note allocator calls its engine
// makes, each with its tune time, and whether its time callback has caught up with a clock stepped by
// hand.
#pragma once

#include <cstdint>

#include "host/components/components.h"

using VistrelTuneTraceProc = void (*)(void* refCon, int32_t tuneTime, const char* call);
// Null `proc` ends the trace. Calls are made on the thread the player's engine runs on.
void VistrelTuneSetTrace(ComponentInstance tune, VistrelTuneTraceProc proc, void* refCon);
// True when the time callback waits for no time the tune time base has reached.
bool VistrelTuneSettled(ComponentInstance tune);
// The tune time the time callback waits for, or -1 when it waits for none (nothing more will play).
int32_t VistrelTuneNextTime(ComponentInstance tune);
