// The host's shared graph manager: DLS music synthesizer units (synth_unit.h) for the software
// synthesizer.
//
// SharedGraphMgr_NewDLSMusicDevice makes a unit on `bankFile` (a DLS or SF2 file, shared with every
// unit on the same file) or, with none, on the built-in bank. A bank that fails to load (a missing or
// damaged file) leaves the unit its user collection; MusicDevicePrepareInstrument of a bank index
// then answers the load's status. An offline unit is left uninitialized
// and unconnected: its caller sets its rate, initializes it and renders it. A real-time unit is
// initialized at the default output device's rate in stereo and becomes an input of the process's
// one shared graph, a matrix mixer into a default output unit, made and started with the first
// real-time unit and stopped and closed with the last (at most kVYSharedGraphInputs real-time units at
// once; kErrQueueFull past them). SharedGraphMgr_ReleaseDLSMusicDevice takes the unit out of the graph
// (the graph never renders it again once the call returns) and closes it.
//
// Threads: both calls take the manager's lock; neither is made from a render.
#pragma once

#include "host/files/file_manager.h"
#include "host/interfaces/audio_unit_types.h"

inline constexpr UInt32 kVYSharedGraphInputs = 32;

// The subtype of the music device units the manager makes: the debug key "music" "synthUnit" (four
// characters; tests put a unit of their own in the synthesizer's place), else 'dls '.
OSType VYMusicSynthUnitSubType();

VYStatus SharedGraphMgr_NewDLSMusicDevice(const FSSpec* bankFile, Boolean offline, SonorelUnit* outUnit);
VYStatus SharedGraphMgr_ReleaseDLSMusicDevice(SonorelUnit unit);
