// The host's music event dispatcher: notes and controllers for a DLS music synthesizer unit
// (synth_unit.h), queued to land one latency after the output device's current time, or handed to
// the unit's next render.
//
// Every dispatcher of a unit posts into the unit's one bounded multi-producer ring
// (kVYMusicEventQueueSize events), which the unit drains at each render; any thread may post, none
// waits. A full ring drops the new event, counts it (the unit's property 'vydr') and answers
// kErrQueueFull.
// - Queued: stamped with the default output device's current sample time and landing
//   kVYMusicEventLatencyMicroseconds later (in frames at the unit's rate), at the render holding that
//   sample time (at its start when it is already past); events of one time land in posting order.
// - Immediate with frame offset f: at the start of the next render whose start sample time s is past
//   f, or at frame f - s of the render holding f (offline rendering passes its offline time: the
//   events land at their frames).
// - EmptyQueue drops the queued events not yet rendered; immediate ones stay.
// Notes name the DLS instrument index they play (the group switches to it when it differs); velocity
// 0 stops the note. A 16-bit pitch above 255 is an 8.8 pitch: the note and a fine tune of its fraction
// on the voices it starts. Controllers are MIDI controller numbers with their values, 224 the 14-bit
// pitch bend.
//
// Delete the dispatchers of a unit before the unit is closed.
#pragma once

#include "host/core/types.h"
#include "host/interfaces/audio_unit_types.h"

struct VYMusicEventDispatcher;
using VYMusicEventDispatcherRef = VYMusicEventDispatcher*;

// kErrParam when `unit` is not a DLS music synthesizer.
VYStatus VYMusicEventDispatcher_New(SonorelUnit unit, VYMusicEventDispatcherRef* outDispatcher);
VYStatus VYMusicEventDispatcher_Delete(VYMusicEventDispatcherRef dispatcher);
VYStatus VYMusicEventDispatcher_EmptyQueue(VYMusicEventDispatcherRef dispatcher);
VYStatus VYMusicEventDispatcher_QueueNote(VYMusicEventDispatcherRef dispatcher, UInt32 instrumentIndex, UInt32 group,
                                          UInt8 pitch, UInt8 velocity);
VYStatus VYMusicEventDispatcher_DoImmediateNote(VYMusicEventDispatcherRef dispatcher, UInt32 instrumentIndex,
                                                UInt32 group, UInt8 pitch, UInt8 velocity, UInt32 frameOffset);
VYStatus VYMusicEventDispatcher_QueueController(VYMusicEventDispatcherRef dispatcher, UInt32 group,
                                                UInt32 controller, Float32 value);
VYStatus VYMusicEventDispatcher_DoImmediateController(VYMusicEventDispatcherRef dispatcher, UInt32 group,
                                                      UInt32 controller, Float32 value, UInt32 frameOffset);
VYStatus VYMusicEventDispatcher_QueueNote16(VYMusicEventDispatcherRef dispatcher, UInt32 instrumentIndex,
                                            UInt32 group, UInt16 pitch, UInt8 velocity);
VYStatus VYMusicEventDispatcher_DoImmediateNote16(VYMusicEventDispatcherRef dispatcher, UInt32 instrumentIndex,
                                                  UInt32 group, UInt16 pitch, UInt8 velocity, UInt32 frameOffset);
