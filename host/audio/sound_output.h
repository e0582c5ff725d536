// Sound output components ('sdev'): one per audio device, made on first request, which a
// client hands to a sound track to choose the device it plays to. An instance answers the
// sound component's GetInfo call with 'huid' and 'quid': the device's UID string (retained
// for the caller).
#pragma once

#include "host/audio/audio_device.h"
#include "host/components/components.h"

inline constexpr OSType kSoundOutputDeviceType = FourCC("sdev");
inline constexpr OSType kSoundOutputDeviceSubType = FourCC("vdev");
inline constexpr OSType kSoundOutputInfoDeviceUID = FourCC("huid");
inline constexpr OSType kSoundOutputInfoQueryUID = FourCC("quid");

// The output component of a device (registered on first request; its refcon is the device).
VYStatus VYSoundOutputComponentForDevice(SonorelDeviceID device, Component* out);
// The component's answer to GetInfo (sound source none): *info receives a retained BKStringRef
// for 'huid' and 'quid'. kErrParam for a null info, -2195 for other selectors, -50 when the
// device is gone.
VYStatus GetSoundOutputInfo(ComponentInstance component, OSType selector, void* info);
