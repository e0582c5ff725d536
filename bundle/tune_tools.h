// What the bundle offers its tools of the tune player: a trace of the note allocator calls its engine
// makes, each with its tune time, and whether its time callback has caught up with a clock stepped by
// hand; and tune words decoded one event at a time, as the players read them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/components/components.h"

using VistrelTuneTraceProc = void (*)(void* refCon, int32_t tuneTime, const char* call);
// Null `proc` ends the trace. Calls are made on the thread the player's engine runs on.
void VistrelTuneSetTrace(ComponentInstance tune, VistrelTuneTraceProc proc, void* refCon);
// True when the time callback waits for no time the tune time base has reached.
bool VistrelTuneSettled(ComponentInstance tune);
// The tune time the time callback waits for, or -1 when it waits for none (nothing more will play).
int32_t VistrelTuneNextTime(ComponentInstance tune);
// True when the time callback is due in its time base's own terms: the host's thread runs it without
// the clock moving again.
bool VistrelTuneCallBackDue(ComponentInstance tune);

// One event of tune words. kind: 0 rest, 1 note (short or extended), 2 controller (short or extended),
// 3 marker, 11 knob, 15 general, else the event's type with no fields decoded.
struct VistrelTuneEvent {
    int32_t kind = 0;
    int32_t part = 0;
    int32_t pitch = 0, velocity = 0, duration = 0;  // notes; a rest's duration
    int32_t controller = 0, value = 0;              // controllers (value in 8.8), markers, knobs
    int32_t subtype = 0;                            // markers and general events
    int32_t knob = 0;
    std::vector<uint32_t> data;  // a general event's words between its first and last
};
// The events of `bytes` bytes of big-endian tune words up to and with the end marker. False when the
// words end, or an event does not hold together, before an end marker (the events before it are kept).
bool VistrelTuneEvents(const uint8_t* words, size_t bytes, std::vector<VistrelTuneEvent>* out);
