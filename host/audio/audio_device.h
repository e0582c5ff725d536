// Audio device services: a list of audio devices with their properties, their
// current time and property listeners, served by virtual devices.
//
// The host has no sound hardware of its own. It keeps virtual devices instead: each
// has a UID, a nominal sample rate, a running switch and a sample clock. A running
// device's sample time advances with the host clock (Microseconds), scaled by its
// nominal rate and by a skew that lets a test make the device run fast or slow. A
// device can also be stepped by hand: its sample time and the host time of its time
// stamps then stand still until VYAudioDeviceStep moves both.
//
// Host time, as the audio calls count it, is nanoseconds of the same monotonic clock
// as Microseconds: AudioGetCurrentHostTime() / 1000 is Microseconds().
//
// Listeners. A listener is registered for a property of an object (the system object
// or a device) and is identified by its procedure and client data together, so one
// shared procedure serves any number of clients. Every notification is delivered on
// the host's one audio notification thread, in the order the changes were made, never
// under a lock of this layer. After a Remove call returns the listener does not start
// again; when it is running on the notification thread at that moment the call waits
// for it to finish, unless it is made from the notification thread itself. A client
// must therefore not hold a lock its listener takes while it removes that listener.
//
// At start (and after VYAudioResetDevices) there is one device, "VistrelVirtualOutput",
// at 44100 Hz, running, free-running and the default output device.
#pragma once

#include "host/bedrock/bkstring.h"
#include "host/core/status.h"
#include "host/core/types.h"

using Float64 = double;
using AudioObjectID = UInt32;
using AudioDeviceID = AudioObjectID;

inline constexpr AudioObjectID kAudioObjectUnknown = 0;
inline constexpr AudioObjectID kAudioObjectSystemObject = 1;

// Statuses of the audio calls (four-character codes).
inline constexpr OSStatus kAudioHardwareNotRunningError = 0x73746F70;        // 'stop': device not running
inline constexpr OSStatus kAudioHardwareUnknownPropertyError = 0x77686F3F;   // 'who?'
inline constexpr OSStatus kAudioHardwareBadPropertySizeError = 0x2173697A;   // '!siz'
inline constexpr OSStatus kAudioHardwareBadDeviceError = 0x21646576;         // '!dev'
inline constexpr OSStatus kAudioHardwareIllegalOperationError = 0x6E6F7065;  // 'nope'

// Properties.
inline constexpr UInt32 kAudioObjectPropertyScopeGlobal = 0x676C6F62;  // 'glob'
inline constexpr UInt32 kAudioObjectPropertyElementMaster = 0;
inline constexpr UInt32 kAudioHardwarePropertyDevices = 0x64657623;              // 'dev#': AudioDeviceID[]
inline constexpr UInt32 kAudioHardwarePropertyDefaultOutputDevice = 0x644F7574;  // 'dOut': AudioDeviceID
inline constexpr UInt32 kAudioHardwarePropertyDeviceForUID = 0x64756964;     // 'duid': AudioValueTranslation
inline constexpr UInt32 kAudioDevicePropertyDeviceIsRunning = 0x676F696E;    // 'goin': UInt32
inline constexpr UInt32 kAudioDevicePropertyNominalSampleRate = 0x6E737274;  // 'nsrt': Float64
inline constexpr UInt32 kAudioDevicePropertyDeviceUID = 0x75696420;  // 'uid ': BKStringRef (caller releases)

struct AudioObjectPropertyAddress {
    UInt32 mSelector;
    UInt32 mScope;
    UInt32 mElement;
};

// 'duid': input a BKStringRef, output the AudioDeviceID (kAudioObjectUnknown when no
// device has that UID).
struct AudioValueTranslation {
    void* mInputData;
    UInt32 mInputDataSize;
    void* mOutputData;
    UInt32 mOutputDataSize;
};

inline constexpr UInt32 kAudioTimeStampSampleTimeValid = 1;
inline constexpr UInt32 kAudioTimeStampHostTimeValid = 2;
inline constexpr UInt32 kAudioTimeStampRateScalarValid = 4;

struct AudioTimeStamp {
    Float64 mSampleTime;
    UInt64 mHostTime;     // nanoseconds, see above
    Float64 mRateScalar;  // host seconds per nominal sample second
    UInt64 mWordClockTime;
    UInt32 mFlags;
};

using AudioObjectPropertyListenerProc = OSStatus (*)(AudioObjectID object, UInt32 count,
                                                     const AudioObjectPropertyAddress* addresses,
                                                     void* clientData);
using AudioDevicePropertyListenerProc = OSStatus (*)(AudioDeviceID device, UInt32 channel, Boolean isInput,
                                                     UInt32 propertyID, void* clientData);
using AudioHardwarePropertyListenerProc = OSStatus (*)(UInt32 propertyID, void* clientData);

// ---- Queries ---------------------------------------------------------------------

// ioSize holds the buffer's size on entry and the size written on return. Too small a
// buffer gives kAudioHardwareBadPropertySizeError ('dev#' returns as many as fit).
OSStatus AudioHardwareGetProperty(UInt32 propertyID, UInt32* ioSize, void* data);
// Channel and direction are accepted as callers give them: a virtual device has one
// output stream and answers the same for all.
OSStatus AudioDeviceGetProperty(AudioDeviceID device, UInt32 channel, Boolean isInput, UInt32 propertyID,
                                UInt32* ioSize, void* data);
// kAudioHardwareNotRunningError while the device is stopped.
OSStatus AudioDeviceGetCurrentTime(AudioDeviceID device, AudioTimeStamp* time);

Float64 AudioGetHostClockFrequency();  // host time units per second
UInt64 AudioGetCurrentHostTime();

// ---- Listeners -------------------------------------------------------------------

OSStatus AudioObjectAddPropertyListener(AudioObjectID object, const AudioObjectPropertyAddress* address,
                                        AudioObjectPropertyListenerProc proc, void* clientData);
OSStatus AudioObjectRemovePropertyListener(AudioObjectID object, const AudioObjectPropertyAddress* address,
                                           AudioObjectPropertyListenerProc proc, void* clientData);
// The older per-device and hardware forms; also identified by procedure and client data.
OSStatus AudioDeviceAddPropertyListener(AudioDeviceID device, UInt32 channel, Boolean isInput,
                                        UInt32 propertyID, AudioDevicePropertyListenerProc proc,
                                        void* clientData);
OSStatus AudioDeviceRemovePropertyListener(AudioDeviceID device, UInt32 channel, Boolean isInput,
                                           UInt32 propertyID, AudioDevicePropertyListenerProc proc,
                                           void* clientData);
OSStatus AudioHardwareAddPropertyListener(UInt32 propertyID, AudioHardwarePropertyListenerProc proc,
                                          void* clientData);
OSStatus AudioHardwareRemovePropertyListener(UInt32 propertyID, AudioHardwarePropertyListenerProc proc,
                                             void* clientData);

// ---- Virtual devices (host and test control) -------------------------------------

// Back to the one default device; listeners stay registered. Waits until every
// notification, its own included, has been delivered.
void VYAudioResetDevices();
// Adds a running, free-running device; 0 when the UID is taken or the rate is not positive.
AudioDeviceID VYAudioAddDevice(const char* uid, Float64 nominalSampleRate);
// The default output device moves to the first remaining device (or none).
OSStatus VYAudioRemoveDevice(AudioDeviceID device);
OSStatus VYAudioSetDefaultOutputDevice(AudioDeviceID device);
// Starting a device restarts its sample time at 0, as a device does when its I/O starts.
OSStatus VYAudioDeviceSetRunning(AudioDeviceID device, bool running);
OSStatus VYAudioDeviceSetNominalSampleRate(AudioDeviceID device, Float64 rate);
// Samples the device plays per nominal sample (1.0 = exact; 1.001 = 0.1% fast).
OSStatus VYAudioDeviceSetSkew(AudioDeviceID device, Float64 skew);
// Hand-stepped mode: time stands still where it is until VYAudioDeviceStep.
OSStatus VYAudioDeviceSetHandStepped(AudioDeviceID device, bool handStepped);
// Moves a hand-stepped device on by `samples`, and its host time by the samples'
// duration at the nominal rate and skew.
OSStatus VYAudioDeviceStep(AudioDeviceID device, Float64 samples);
// Waits (at most 5 s) until every notification queued so far has been delivered.
void VYAudioWaitForNotifications();
