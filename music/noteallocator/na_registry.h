// The note allocator's device registry over one process storage (the instance's methods forward
// here): registration, the configured devices, lookups, unregistration and the preferred device.
#pragma once

#include "music/noteallocator/note_allocator.h"

namespace music {

VYStatus NACreateProcessStorage(NAProcessStorage** out, ComponentInstance self);
void NADestroyProcessStorage(NAProcessStorage* storage);

// Opens the configured devices once per storage (errors of single devices are swallowed).
void NAOpenConfiguredDevices(NAProcessStorage& ps);
// Registers the sound banks of the bank folders (a folder that cannot be found ends the walk).
VYStatus NARegisterBankFolders(NAProcessStorage& ps);
VYStatus NARegisterDevice(NAProcessStorage* ps, OSType subtype, StringPtr name, uint8_t* connections,
                          bool preferred);
VYStatus NAPublicRegister(NAProcessStorage* ps, OSType subtype, StringPtr name, uint8_t* connections);
VYStatus NAUnregister(NAProcessStorage& ps, SInt32 number);
VYStatus NAGetRegistered(NAProcessStorage& ps, SInt32 number, OSType* type, StringPtr name,
                         SynthesizerConnections* connections, ComponentInstance* instance);
VYStatus NASetPreferred(NAProcessStorage& ps, SInt32 number);
VYStatus NAGetPreferred(NAProcessStorage& ps, SInt32* index, SInt32* reserved);
VYStatus NASaveConfiguration(NAProcessStorage& ps);
VYStatus NATaskDevices(NAProcessStorage& ps);

// The slot a device number names (a public index from 1 to the device count, else a unique ID), -1.
int32_t NAResolveDevice(const NAProcessStorage& ps, SInt32 number);
int32_t NAPublicIndex(const NAProcessStorage& ps, int32_t slot);  // 0 for none or a typeless device
// The device lookup for a tone description (76 bytes): the slot, or -1.
int32_t NAFindDeviceForTone(const NAProcessStorage& ps, const uint8_t* tone);
int32_t NAMainSynthesizer(const NAProcessStorage& ps);
void NAMakePreferred(NAProcessStorage& ps, int32_t slot);  // -1: none

}  // namespace music
