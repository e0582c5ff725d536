// A General MIDI device on a MIDI port ('musi'/'gm  '/'brnk'): a music component that makes no sound
// itself but turns its part calls into MIDI through the MIDI procedure the note allocator installs
// (description flags 0x2 | 0x80 | 0x4000: MIDI through a bus, no channel sharing, General MIDI; 15
// parts on the channel mask 0xFDFF and one drum part, 16, on channel 10). A client registers it with
// the note allocator ('gm  ' and the port's connections) or a saved configuration names it.
#pragma once

#include "host/core/status.h"
#include "host/core/types.h"

inline constexpr OSType kVYGMDeviceSubType = FourCC("gm  ");
inline constexpr SInt32 kVYGMDevicePartCount = 16;  // parts 1-15 melodic, 16 the drum part

// Registers the device once (VYRegisterHostMIDIComponents does).
VYStatus VYRegisterGMDevice();
