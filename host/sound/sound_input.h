// Sound input drivers: the classic recording interface over the host's audio inputs.
//
// A driver is numbered 1 to 9 in the order it was added (numbers below 10 are sound input drivers, 10
// and above audio devices). A virtual classic driver reads one of the host's audio inputs (a tone, an
// impulse train, a file; see host/audio/audio_input.h) and hands its frames out in the driver's own
// format: 8-bit samples (offset binary, or two's complement with 'twos' 1) or 16-bit big-endian two's
// complement, one to two channels, in device buffers of a fixed number of frames. A 16-bit driver also
// hands out IMA 4:1 ('ima4', on device buffers of whole 64-frame packets), mu-law or A-law sound ('comp',
// from 'cmav'), compressed by the host's sound compressors with one encoder for the whole recording.
//
// Recording (SPBRecord) is asynchronous: the driver's I/O thread, or the thread that steps a hand-stepped
// driver, calls the parameter block's interrupt routine once per device buffer with the buffer's samples,
// copies them into the caller's buffer and calls the completion routine when that buffer is full. Both run
// at "interrupt time": they must not block for long; a completion may start the next SPBRecord on the same
// device, which then continues with the rest of the device buffer that filled the last one.
//
// Every driver is also a 'sinp' component named as the driver: subtype 'vsin' for the classic-only virtual
// drivers, 'hal!' for drivers over Sonorel devices (which the audio contexts list as those devices).
#pragma once

#include <cstddef>
#include <string>

#include "host/core/audio_format.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/core/types.h"
#include "host/memory/memory.h"

inline constexpr VYStatus kErrSIBadDevice = -221;        // no driver of that index or name
inline constexpr VYStatus kErrSIRecordingStopped = -27;  // a recording ended by SPBStopRecording
inline constexpr VYStatus kErrSINoConnectedInput = -230;  // no input source of the driver is connected
inline constexpr SInt16 kVYSIReadPermission = 1;

inline constexpr OSType kVYSoundInputComponentType = FourCC("sinp");
inline constexpr OSType kVYSoundInputVirtualSubType = FourCC("vsin");  // classic-only virtual drivers
inline constexpr OSType kVYSoundInputSonorelSubType = FourCC("hal!");  // drivers over Sonorel devices

// Device-info selectors.
inline constexpr OSType kVYSIName = FourCC("name");                  // Str255
inline constexpr OSType kVYSIAsync = FourCC("asyn");                 // SInt16
inline constexpr OSType kVYSIContinuous = FourCC("cont");            // SInt16
inline constexpr OSType kVYSIRecordToFile = FourCC("rtf ");          // SInt16
inline constexpr OSType kVYSIInputSource = FourCC("sour");           // SInt16, 1-based
inline constexpr OSType kVYSIInputSourceNames = FourCC("snam");      // Handle: SInt16 count, Pascal names
inline constexpr OSType kVYSIDeviceConnected = FourCC("dcon");       // SInt16, 1 connected, 0 not
inline constexpr OSType kVYSIPlayThru = FourCC("plth");              // SInt16, 0..7
inline constexpr OSType kVYSILevelMeter = FourCC("lmet");            // set SInt16; get SInt16 on, SInt16 level
inline constexpr OSType kVYSIStereoLevelMeter = FourCC("lmac");      // SInt16 left, SInt16 right, 0..255
inline constexpr OSType kVYSIInputGain = FourCC("gain");             // 16.16
inline constexpr OSType kVYSIAutoGain = FourCC("agc ");              // SInt16
inline constexpr OSType kVYSISampleRate = FourCC("srat");            // unsigned 16.16
inline constexpr OSType kVYSISampleRateAvailable = FourCC("srav");   // VYSIRateList
inline constexpr OSType kVYSIPreferredRate = FourCC("dfrt");         // unsigned 16.16
inline constexpr OSType kVYSIRateKnown = FourCC("vyrt");             // SInt16
inline constexpr OSType kVYSISampleSize = FourCC("ssiz");            // SInt16, 8 or 16
inline constexpr OSType kVYSINumberChannels = FourCC("chan");        // SInt16, 1 or 2
inline constexpr OSType kVYSITwosComplement = FourCC("twos");        // SInt16
inline constexpr OSType kVYSICompressionType = FourCC("comp");       // OSType
inline constexpr OSType kVYSICompressionAvailable = FourCC("cmav");  // VYSICompressionList
inline constexpr OSType kVYSIDeviceBufferInfo = FourCC("dbin");      // SInt32, bytes
inline constexpr OSType kVYSIPrepareToRecord = FourCC("vycn");       // set, no data

// 'srav': a count of 16.16 rates in the handle, or 0 with two rates in it: the lowest and the highest.
struct VYSIRateList {
    SInt16 count;
    Handle rates;  // the caller's to dispose
};
// 'cmav': a count of compression types in the handle.
struct VYSICompressionList {
    SInt16 count;
    Handle types;  // the caller's to dispose
};

struct SPB;
using SPBPtr = SPB*;
using SICompletionProcPtr = void (*)(SPBPtr block);
// data: the device buffer's samples in the driver's format; peak: the buffer's level 0..255.
using SIInterruptProcPtr = void (*)(SPBPtr block, Ptr data, SInt16 peak, SInt32 bytes);

struct SPB {
    SInt32 inRefNum;
    UInt32 count;         // bytes to record; 0 for `milliseconds`, both 0 for the whole buffer
    UInt32 milliseconds;  // out: recorded
    UInt32 bufferLength;
    Ptr bufferPtr;
    SICompletionProcPtr completionRoutine;
    SIInterruptProcPtr interruptRoutine;
    intptr_t userLong;
    VYStatus error;  // 1 while recording, then the result
    SInt32 unused1;
};

// The name of driver `index` (1-based); kErrSIBadDevice past the last. The icon is always null here.
VYStatus SPBGetIndexedDevice(SInt16 index, Str255 deviceName, Handle* deviceIconHandle);
// An empty name opens the first driver. Each open has its own reference number.
VYStatus SPBOpenDevice(ConstStringPtr deviceName, SInt16 permission, SInt32* inRefNum);
// Stops a recording this open started.
VYStatus SPBCloseDevice(SInt32 inRefNum);
VYStatus SPBGetDeviceInfo(SInt32 inRefNum, OSType selector, void* info);
VYStatus SPBSetDeviceInfo(SInt32 inRefNum, OSType selector, void* info);
// Asynchronous only (kErrParam otherwise). kErrDeviceHog while another recording runs on the driver,
// kErrSIRecordingStopped while a stop is under way (a completion told of the stop cannot start another).
// The size is count (or milliseconds at the rate, or the buffer's length) cut to whole frames.
VYStatus SPBRecord(SPBPtr block, Boolean asynchronous);
// The block's count becomes the bytes recorded into its buffer; the completion routine, if any, is called
// once more with kErrSIRecordingStopped, unless the recording had ended. When this returns no routine of the recording runs any more (unless called from one of them).
VYStatus SPBStopRecording(SInt32 inRefNum);
// While paused the device's buffers are dropped.
VYStatus SPBPauseRecording(SInt32 inRefNum);
VYStatus SPBResumeRecording(SInt32 inRefNum);
// Samples are counted as bytes into the caller's buffer; times in milliseconds at the driver's rate.
VYStatus SPBGetRecordingStatus(SInt32 inRefNum, SInt16* recordingStatus, SInt16* meterLevel,
                               UInt32* totalSamplesToRecord, UInt32* numberOfSamplesRecorded,
                               UInt32* totalMsecsToRecord, UInt32* numberOfMsecsRecorded);

// ---- Virtual drivers (host and test control) -------------------------------------

// "classic:INPUT[,OPTION=VALUE]..." where INPUT is an audio input's text form (audio_input.h) whose rate and
// channels are the driver's first 'srat' and the most it offers for 'chan'. Options:
//   name=TEXT        the driver's name (default "Virtual sound input N")
//   size=8|16        the first sample size (default 16); 8-bit drivers offer only 8
//   sources=A|B|...  input source names (default "Virtual input"); a name starting with '-' (dropped
//                    from the name) is a source that is not connected
//   rates=5          the five rates 48000, 44100, 32000, 22254.5454..., 11127.2727...;
//   rates=R|R|...    a list; rates=LOW-HIGH a range (default: the input's rate alone)
//   dfrt=R           the preferred rate (default the input's; 0 for none)
//   buffer=FRAMES    frames per device buffer (default 1024)
//   vyrt=1           the driver says its rate is exact
//   stepped=1        hand-stepped (VYSoundInputStep) instead of running in real time
//   compress=0       offers no compression ('cmav' 'NONE' alone), as drivers that leave it to software
//   thru=0           has no play-through ('plth' unanswered)
//   offers=A|B|...   more four-character types 'cmav' lists after its own ('comp' refuses them)
//   lmac=0           answers no 'lmac' (the level of 'lmet' alone)
// A tone, impulse or silence input is made again at a newly set rate; other inputs play as they are.
// Returns the driver's number, or kErrParam (text it cannot read, nine drivers already), the input's status.
VYStatus VYAddVirtualSoundInput(const std::string& spec, SInt16* driverNumber = nullptr);
// A driver over a Sonorel device with an input stream: named as the device, at the device's rate alone, up
// to two of its input channels, read on the device's I/O thread (or the thread stepping it) while a
// recording runs; 'plth' above 0 turns the device's hardware play-through ('thru') on, 0 off.
// kErrSIBadDevice for no device, kErrParam for a device without input (or nine drivers already).
VYStatus VYAddSonorelSoundInput(UInt32 device, SInt16* driverNumber = nullptr);
// Stops their recordings and forgets every driver.
void VYRemoveVirtualSoundInputs();
// Moves a hand-stepped driver on by `frames` frames on the calling thread, delivering each device buffer
// that fills; kErrParam for a driver that runs by itself, kErrSIBadDevice for no driver.
VYStatus VYSoundInputStep(SInt16 driverNumber, UInt32 frames);
// Frames the driver makes per nominal frame while it runs by itself (1.003 = 0.3 % fast).
VYStatus VYSoundInputSetSkew(SInt16 driverNumber, Float64 skew);
// How many drivers there are.
SInt16 VYSoundInputCount();
