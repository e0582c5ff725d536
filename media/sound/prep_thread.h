// The audio preparation thread every sound media handler of the process shares. Clients
// register a task procedure; the thread sleeps until it is woken, then gives every
// client a slice of time, and repeats the pass while a client reports that it ran out of
// time with its prepared audio low (kErrAudioPrepBehind). The thread is made on the first
// registration and ended on the last unregistration.
#pragma once

#include "SeqGrab/threads/vy_thread.h"
#include "host/core/types.h"

// Called on the preparation thread with the registration lock held (it must not register
// or unregister): a deadline in seconds for this slice, and whether only preparations at
// or below their low-water mark are to be served.
using AudioPrepTaskProc = VYStatus (*)(void* refCon, double* deadline, Boolean urgent);
using AudioPrepPropertyProc = VYStatus (*)(void* refCon, UInt32 property, void* data);

// A client is the triple of its three words.
struct AudioPrepThreadClient {
    AudioPrepTaskProc task;
    AudioPrepPropertyProc property;  // kept and compared, never called by the thread
    void* refCon;
};

inline constexpr SInt32 kAudioPrepClientGrowth = 170;
inline constexpr SInt32 kAudioPrepThreadPriority = 55;

VYStatus AudioPrepThreadRegister(const AudioPrepThreadClient* client);
VYStatus AudioPrepThreadUnregister(const AudioPrepThreadClient* client);
VYStatus AudioPrepThreadWakeup();

// For diagnostics: the registered clients, the capacity of the client array and whether a
// thread runs (zeros when none).
void AudioPrepThreadGetInfo(SInt32* clients, SInt32* capacity, Boolean* running);
