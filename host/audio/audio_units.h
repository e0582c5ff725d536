// The host's audio units, registered as components of manufacturer kVistrelManufacturer (the calls
// are in host/interfaces/audio_unit_glue.h):
//   'auou' 'ahal'  output unit on an audio device, chosen with property 2000 (at first
//                  the default output device)
//   'auou' 'def '  output unit on the default output device, following it when it changes
//   'vaou' 'dv  '  output unit on the virtual DV device ("VistrelVirtualDVOutput", 48 kHz
//                  stereo, added when missing)
//   'aumx' 'mxmx'  matrix mixer: input buses of their own channel counts into one output
//   'aufx' 'lshf'  low-shelf filter; 'aufx' 'hshf' high-shelf filter
//   'aufc' 'vari'  variable speed, pitch following the rate (libsamplerate)
//   'aufc' 'tmpt'  time and pitch, set apart (SoundTouch)
//
// Output units. The input element takes the engine's float format (non-interleaved or
// interleaved, any channel count, at the device's rate: no rate conversion is done);
// the output element is the device's stream ('sfmt': interleaved float) and follows
// it. AudioOutputUnitStart registers and starts an I/O procedure on the device, which
// renders the unit (pulling its input through its render callback) once per device
// buffer on the device's I/O thread; input channel i plays on device channel i.
// AudioOutputUnitStop stops it (from the unit's own render too). The device's
// properties ('ltnc', 'saft', 'vfsz', 'fsiz', 'dch2', 'srnd', 'slay', 'nsrt', 'sfmt',
// 'oink', ...) are read and set through the unit in any scope (isInput for the input
// scope), and their listeners hear the device's changes on the audio notification
// thread ('over' among them). Property 2000 names the device; its listeners hear a
// switch. A started unit that is uninitialized plays silence.
#pragma once

#include "host/components/components.h"
#include "host/core/types.h"

// Registers every unit once; the bundle's start-up calls it.
VYStatus VYRegisterHostAudioUnits();

VYStatus HALOutputUnitEntry(ComponentParameters* params, void* storage);
VYStatus DefaultOutputUnitEntry(ComponentParameters* params, void* storage);
VYStatus DVOutputUnitEntry(ComponentParameters* params, void* storage);
VYStatus MatrixMixerUnitEntry(ComponentParameters* params, void* storage);
VYStatus LowShelfFilterUnitEntry(ComponentParameters* params, void* storage);
VYStatus HighShelfFilterUnitEntry(ComponentParameters* params, void* storage);
VYStatus VarispeedUnitEntry(ComponentParameters* params, void* storage);
VYStatus TimePitchUnitEntry(ComponentParameters* params, void* storage);

inline constexpr const char* kVirtualDVDeviceUID = "VistrelVirtualDVOutput";
