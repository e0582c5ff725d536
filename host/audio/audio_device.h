// Audio device services: a list of audio devices with their properties, their
// current time, property listeners and device I/O, served by virtual devices and by the
// system's sound devices (ALSA) once a program attaches them.
//
// Virtual devices stand in for sound hardware in tests and for outputs into files: each
// has a UID, a nominal sample rate, a channel count, a running switch and a sample
// clock. A running device's sample time advances with the host clock (Microseconds),
// scaled by its nominal rate and by a skew that lets a test make the device run fast
// or slow. A device can also be stepped by hand: its sample time and the host time of
// its time stamps then stand still until VYAudioDeviceStep moves both.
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
// Device I/O. Clients register I/O procedures on a device (SonorelDeviceCreateIOProcID)
// and start them. While at least one is started and the device runs, the device's one
// I/O thread calls every started procedure once per buffer, in the order they were
// created: the buffer is one interleaved 32-bit float stream of the device's channel
// count ('sfmt'), 'fsiz' frames long, cleared before each procedure (unless it writes every
// sample itself, VYAudioDeviceSetIOProcWritesWholeBuffer), and the output
// time stamp carries the buffer's first sample time and its host time. The device
// sums what the procedures wrote (so audio contexts and classic sound channels share a
// device) and hands the sum to its capture sink, if it has one. Buffers follow one
// another without gaps: each starts at the sample time where the last one ended.
// - A free-running device renders a buffer when its clock reaches the buffer's first
//   sample. When the I/O thread falls more than kSonorelDeviceOverloadBuffers buffers
//   behind, it starts again at the clock's sample time and reports 'over'.
// - On a hand-stepped device nothing is rendered until VYAudioDeviceStep: the step
//   renders exactly the stepped frames, in buffers of at most 'fsiz' frames (the last
//   one shorter), on the thread that steps (which counts as the device's I/O thread
//   while it does), before the call returns; steps from several threads take turns. The
//   device's clock stands at the first sample of the buffer being rendered.
// After SonorelDeviceStop or SonorelDeviceDestroyIOProcID returns, the procedure is not
// called again: when a buffer is being rendered at that moment the call waits for it,
// unless it is made on the device's I/O thread (from a procedure), where it takes
// effect for the rest of that buffer. A client must not hold a lock its procedure takes
// while it stops it.
//
// At start (and after VYAudioResetDevices) there is one device, "VistrelVirtualOutput",
// at 44100 Hz, stereo, running, free-running and the default output device.
//
// System devices (VYAudioAttachSystemDevices) are ALSA's playback devices, their UID the name
// ALSA opens them by: those of its own configuration, or, when the user default "AlsaConfig" names a
// configuration file, the "pcm" definitions of that file that carry a hint with a playback side. Each has the rate, channels and period range its hardware parameters
// allow; it starts at 48000 Hz (or 44100, or what it takes) in stereo (or what it takes), with
// 'fsiz' the period of its stream (512 frames, or the nearest it takes) and four periods in its
// ring. Its stream is open while one of its procedures is started, and the device is 'goin'
// exactly then. The I/O thread renders a period each time the device frees one, at the sample
// time that follows the last, with the host time at which its first frame will be heard: the
// device's clock is the line through the sample it says it plays now (snd_pcm_delay at its
// time stamp), followed smoothly (the rate scalar says how far it runs from nominal). 'saft' is
// the ring beyond the period fetched and the one rendered; 'ltnc' what the device holds beyond
// its ring. An underrun is counted ('xrun'), told to the listeners of 'over' and 'xrun', and
// recovered: the ring starts again, full, at the clock's sample time (the frames of the silence
// are skipped, as on a device whose clock went on). Rates, channel counts and buffer sizes it
// does not take are refused; set while it plays, its stream is opened again and the clock goes
// on. Hog mode is given when the device opens now. The test setters of the clock, the running
// switch, the latency and the safety offset are refused for system devices.
//
// System capture devices (VYAudioAttachCaptureDevices) are ALSA's capture PCMs as input-only devices,
// their UID "alsa:NAME", their name the hint's description, 'tran' 'bltn', 'lmak' "ALSA". Which PCMs: the
// names the user default "AlsaDevices" lists (separated by commas), or, when it is not set, every PCM with
// a capture side among the hints of the configuration: the one loaded from the file the user default
// "AlsaConfig" names (its "pcm" definitions that carry a hint), else ALSA's own. Each starts at 48000 Hz
// (or 44100, or its first rate) in stereo (or its fewest channels) in the widest format it takes; 'pft#'
// lists the formats of 16-bit, packed 24-bit, 32-bit integer and 32-bit float it takes at the common
// rates it takes, and 'pft ', 'nsrt' and 'fsiz' take only those (within its period range). Its stream is
// open while one of its procedures is started (the device is 'goin' exactly then), read a buffer at a
// time: sample times count the frames read from 0 at the start of the run; the host time of a buffer is
// when its first frame was captured, by the stream's monotonic time stamp less the frames captured since.
// An overrun is told to the listeners of 'over', the stream is made ready again, and the buffer after it
// starts later in sample time by the frames the device captured while nothing was read. A device that
// fails otherwise (it went away) is removed: its listeners hear 'livn'.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/audio/audio_input.h"
#include "host/bedrock/bkstring.h"
#include "host/core/audio_format.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/core/types.h"

using SonorelObjectID = UInt32;
using SonorelDeviceID = SonorelObjectID;  // 10 and above (below 10: classic sound input drivers)

inline constexpr SonorelObjectID kSonorelObjectUnknown = 0;
inline constexpr SonorelObjectID kSonorelObjectSystemObject = 1;

// Statuses of the audio calls (four-character codes).
inline constexpr VYStatus kSonorelHardwareNotRunningError = FourCC("stop");  // device not running
inline constexpr VYStatus kSonorelHardwareUnknownPropertyError = FourCC("who?");
inline constexpr VYStatus kSonorelHardwareBadPropertySizeError = FourCC("!siz");
inline constexpr VYStatus kSonorelHardwareBadDeviceError = FourCC("!dev");
inline constexpr VYStatus kSonorelHardwareIllegalOperationError = FourCC("nope");

// Properties.
inline constexpr UInt32 kSonorelObjectPropertyScopeGlobal = FourCC("glob");
inline constexpr UInt32 kSonorelObjectPropertyElementMaster = 0;
inline constexpr UInt32 kSonorelHardwarePropertyDevices = FourCC("dev#");              // SonorelDeviceID[]
inline constexpr UInt32 kSonorelHardwarePropertyDefaultOutputDevice = FourCC("dOut");  // SonorelDeviceID
// The device sounds of the system go to: the default output device.
inline constexpr UInt32 kSonorelHardwarePropertyDefaultSystemOutputDevice = FourCC("sOut");  // SonorelDeviceID
// The first device given an input stream, or the one chosen (VYAudioSetDefaultInputDevice); 0 for none.
inline constexpr UInt32 kSonorelHardwarePropertyDefaultInputDevice = FourCC("dIn ");  // SonorelDeviceID
inline constexpr UInt32 kSonorelHardwarePropertyDeviceForUID = FourCC("duid");         // SonorelValueTranslation
inline constexpr UInt32 kSonorelDevicePropertyDeviceIsRunning = FourCC("goin");        // UInt32
// 1 while the device is listed; its listeners hear it once more when the device is removed.
inline constexpr UInt32 kSonorelDevicePropertyDeviceIsAlive = FourCC("livn");  // UInt32
// 1 while any client's I/O procedure is started on the device.
inline constexpr UInt32 kSonorelDevicePropertyDeviceIsRunningSomewhere = FourCC("gone");  // UInt32
// How the device is attached: 'virt' for a virtual device, 'bltn' for a system one.
inline constexpr UInt32 kSonorelDevicePropertyTransportType = FourCC("tran");  // UInt32
inline constexpr UInt32 kSonorelDeviceTransportTypeVirtual = FourCC("virt");
inline constexpr UInt32 kSonorelDeviceTransportTypeBuiltIn = FourCC("bltn");
// The device's name ('name'), its maker ("Vistrel" or "ALSA") and the UID of its model.
inline constexpr UInt32 kSonorelDevicePropertyDeviceNameRef = FourCC("lnam");          // BKStringRef
inline constexpr UInt32 kSonorelDevicePropertyDeviceManufacturerRef = FourCC("lmak");  // BKStringRef
inline constexpr UInt32 kSonorelDevicePropertyModelUID = FourCC("muid");               // BKStringRef
inline constexpr UInt32 kSonorelDevicePropertyNominalSampleRate = FourCC("nsrt");      // Float64, settable
inline constexpr UInt32 kSonorelDevicePropertyDeviceUID = FourCC("uid ");  // BKStringRef (caller releases)
// What a person reads as the device's name: a system device's description, else its UID.
inline constexpr UInt32 kSonorelDevicePropertyDeviceName = FourCC("name");  // BKStringRef (caller releases)
// The times the device's stream ran dry (system devices; 0 for virtual ones).
inline constexpr UInt32 kSonorelDevicePropertyUnderrunCount = FourCC("xrun");  // UInt32
// The device's one stream: canonical interleaved float at the nominal rate with the
// device's channel count. Setting it may change only the sample rate.
inline constexpr UInt32 kSonorelDevicePropertyStreamFormat = FourCC("sfmt");  // AudioStreamBasicDescription
// The stream configuration of a direction: an AudioBufferList of one buffer whose mNumberChannels
// is the channel count (no data), or of no buffers when the device has no stream that way (the output
// of an input-only device, the input of a device without an input). 'sfmt' of the input direction is
// the input stream's (the same rate, the input's channels); who? when there is none.
inline constexpr UInt32 kSonorelDevicePropertyStreamConfiguration = FourCC("slay");
inline constexpr UInt32 kSonorelDevicePropertyLatency = FourCC("ltnc");       // UInt32 frames
inline constexpr UInt32 kSonorelDevicePropertySafetyOffset = FourCC("saft");  // UInt32 frames
// Frames per I/O buffer, settable from kSonorelDeviceMinBufferFrames to kSonorelDeviceMaxBufferFrames.
inline constexpr UInt32 kSonorelDevicePropertyBufferFrameSize = FourCC("fsiz");  // UInt32
// The most frames a device with variable buffer sizes may ask in one buffer; 0 when
// every buffer is 'fsiz' frames.
inline constexpr UInt32 kSonorelDevicePropertyUsesVariableBufferFrameSizes = FourCC("vfsz");  // UInt32
// The two channels (1-based) that carry stereo.
inline constexpr UInt32 kSonorelDevicePropertyPreferredChannelsForStereo = FourCC("dch2");  // UInt32[2]
// The channel layout of the device's channels (variable size; see SonorelDeviceGetPropertyInfo).
inline constexpr UInt32 kSonorelDevicePropertyPreferredChannelLayout = FourCC("srnd");  // AudioChannelLayout
// Notification only: the I/O thread fell behind (see above); a test raises it too.
inline constexpr UInt32 kSonorelDevicePropertyProcessorOverload = FourCC("over");
// The process that owns the device exclusively, -1 when none. Setting it to this
// process's id takes the device, -1 gives it back; any other value is refused.
inline constexpr UInt32 kSonorelDevicePropertyHogMode = FourCC("oink");  // SInt32

// Hardware play-through (devices with an input and an output): while on, the input, after its
// volume, is added to what the device plays, channel for channel as far as both go.
inline constexpr UInt32 kSonorelDevicePropertyPlayThru = FourCC("thru");  // UInt32, settable
// The input's volume, 0 to 1 (input direction; channel 0 the master, 1 to N a channel): each input
// sample is multiplied by the master's and its channel's volume before the procedures see it.
inline constexpr UInt32 kSonorelDevicePropertyVolumeScalar = FourCC("volm");  // Float32, settable

// The input's physical format: linear PCM of 16-, 24- or 32-bit signed integer or 32-bit float, packed,
// at the device's rate with the input's channels (input direction). Settable to one of 'pft#'; another
// rate becomes the device's nominal rate. 'pft#' lists the formats offered (each of those four at the
// rates offered); its listeners hear when the list changes (the input's channel count).
inline constexpr UInt32 kSonorelDevicePropertyPhysicalFormat = FourCC("pft ");   // AudioStreamBasicDescription
inline constexpr UInt32 kSonorelDevicePropertyPhysicalFormats = FourCC("pft#");  // AudioStreamBasicDescription[]
inline constexpr UInt32 kSonorelDevicePropertyPhysicalFormatsOffered = FourCC("sfm#");  // notification
// The input's data sources: their IDs ('ssc#'), the current one ('ssrc', settable to one of them) and the
// name of one (a SonorelValueTranslation from the UInt32 ID to a BKStringRef the caller releases).
inline constexpr UInt32 kSonorelDevicePropertyDataSource = FourCC("ssrc");           // UInt32
inline constexpr UInt32 kSonorelDevicePropertyDataSources = FourCC("ssc#");          // UInt32[]
inline constexpr UInt32 kSonorelDevicePropertyDataSourceNameForID = FourCC("lscn");  // SonorelValueTranslation

inline constexpr UInt32 kSonorelDeviceDefaultBufferFrames = 512;
inline constexpr UInt32 kSonorelDeviceMinBufferFrames = 16;
inline constexpr UInt32 kSonorelDeviceMaxBufferFrames = 4096;
inline constexpr UInt32 kSonorelDeviceMaxChannels = 64;
inline constexpr UInt32 kSonorelDeviceOverloadBuffers = 8;

struct SonorelObjectPropertyAddress {
    UInt32 mSelector;
    UInt32 mScope;
    UInt32 mElement;
};

// 'duid': input a BKStringRef, output the SonorelDeviceID (kSonorelObjectUnknown when no
// device has that UID).
struct SonorelValueTranslation {
    void* mInputData;
    UInt32 mInputDataSize;
    void* mOutputData;
    UInt32 mOutputDataSize;
};

using SonorelObjectPropertyListenerProc = VYStatus (*)(SonorelObjectID object, UInt32 count,
                                                     const SonorelObjectPropertyAddress* addresses,
                                                     void* clientData);
using SonorelDevicePropertyListenerProc = VYStatus (*)(SonorelDeviceID device, UInt32 channel, Boolean isInput,
                                                     UInt32 propertyID, void* clientData);
using SonorelHardwarePropertyListenerProc = VYStatus (*)(UInt32 propertyID, void* clientData);

// An I/O procedure. `inputData` holds one interleaved float buffer of the input's channels with the
// frames captured for this buffer (the same count as the output's), `inputTime` their time, the same
// as the output's; both are null on a device without an input stream. `outputData` holds one
// interleaved float buffer of the device's channels, cleared (no buffers on an input-only device);
// `outputTime` is the time of its first frame (sample and host time valid); `now` the device's
// current time. The result is not used.
using SonorelDeviceIOProc = VYStatus (*)(SonorelDeviceID device, const AudioTimeStamp* now,
                                       const AudioBufferList* inputData, const AudioTimeStamp* inputTime,
                                       AudioBufferList* outputData, const AudioTimeStamp* outputTime,
                                       void* clientData);
// A registered procedure: a checked identifier, never an address.
struct SonorelDeviceIOProcRecord;
using SonorelDeviceIOProcID = SonorelDeviceIOProcRecord*;

// ---- Queries ---------------------------------------------------------------------

// ioSize holds the buffer's size on entry and the size written on return. Too small a
// buffer gives kSonorelHardwareBadPropertySizeError ('dev#' returns as many as fit).
VYStatus AudioHardwareGetProperty(UInt32 propertyID, UInt32* ioSize, void* data);
// The direction picks the stream of 'sfmt' and 'slay' and the input's 'volm' (channel 0 the master,
// 1 to N a channel); the other properties answer the same for every channel and both directions.
VYStatus AudioDeviceGetProperty(SonorelDeviceID device, UInt32 channel, Boolean isInput, UInt32 propertyID,
                                UInt32* ioSize, void* data);
// The size a get needs, and whether the property can be set; either output may be null.
VYStatus SonorelDeviceGetPropertyInfo(SonorelDeviceID device, UInt32 channel, Boolean isInput, UInt32 propertyID,
                                    UInt32* outSize, Boolean* outWritable);
// Settable: 'nsrt', 'sfmt' (its sample rate), 'fsiz', 'oink', 'thru', 'volm'. The size must be the
// property's; a value out of range gives kSonorelHardwareIllegalOperationError.
VYStatus SonorelDeviceSetProperty(SonorelDeviceID device, UInt32 channel, Boolean isInput, UInt32 propertyID,
                                UInt32 size, const void* data);
// kSonorelHardwareNotRunningError while the device is stopped.
VYStatus AudioDeviceGetCurrentTime(SonorelDeviceID device, AudioTimeStamp* time);
// Translates a time of the device between host and sample time. `outTime->mFlags`
// names the fields wanted (sample time, host time, rate scalar); the input must have
// a valid sample time or host time (the sample time is used when both are). The
// output's flags are what was filled. kSonorelHardwareNotRunningError while stopped.
VYStatus AudioDeviceTranslateTime(SonorelDeviceID device, const AudioTimeStamp* inTime,
                                  AudioTimeStamp* outTime);

Float64 AudioGetHostClockFrequency();  // host time units per second
UInt64 AudioGetCurrentHostTime();
// Host time is counted in nanoseconds, so this is the identity; callers still convert.
UInt64 AudioConvertNanosToHostTime(UInt64 nanos);

// ---- Listeners -------------------------------------------------------------------

VYStatus AudioObjectAddPropertyListener(SonorelObjectID object, const SonorelObjectPropertyAddress* address,
                                        SonorelObjectPropertyListenerProc proc, void* clientData);
VYStatus AudioObjectRemovePropertyListener(SonorelObjectID object, const SonorelObjectPropertyAddress* address,
                                           SonorelObjectPropertyListenerProc proc, void* clientData);
// The older per-device and hardware forms; also identified by procedure and client data.
VYStatus AudioDeviceAddPropertyListener(SonorelDeviceID device, UInt32 channel, Boolean isInput,
                                        UInt32 propertyID, SonorelDevicePropertyListenerProc proc,
                                        void* clientData);
VYStatus AudioDeviceRemovePropertyListener(SonorelDeviceID device, UInt32 channel, Boolean isInput,
                                           UInt32 propertyID, SonorelDevicePropertyListenerProc proc,
                                           void* clientData);
VYStatus AudioHardwareAddPropertyListener(UInt32 propertyID, SonorelHardwarePropertyListenerProc proc,
                                          void* clientData);
VYStatus AudioHardwareRemovePropertyListener(UInt32 propertyID, SonorelHardwarePropertyListenerProc proc,
                                             void* clientData);

// ---- Device I/O ------------------------------------------------------------------

// Registers a procedure (stopped). The same procedure and client data may be
// registered more than once; each registration is its own identifier.
VYStatus SonorelDeviceCreateIOProcID(SonorelDeviceID device, SonorelDeviceIOProc proc, void* clientData,
                                   SonorelDeviceIOProcID* outID);
// Stops (see above) and forgets the procedure.
VYStatus SonorelDeviceDestroyIOProcID(SonorelDeviceID device, SonorelDeviceIOProcID procID);
// A procedure that writes every sample of every buffer it is given (also when it fails) may say
// so: its buffer is then handed to it as the last buffer left it, not cleared.
VYStatus VYAudioDeviceSetIOProcWritesWholeBuffer(SonorelDeviceID device, SonorelDeviceIOProcID procID,
                                                 bool whole);
// Starting a started procedure, or stopping a stopped one, does nothing.
VYStatus SonorelDeviceStart(SonorelDeviceID device, SonorelDeviceIOProcID procID);
VYStatus SonorelDeviceStop(SonorelDeviceID device, SonorelDeviceIOProcID procID);

// Where a device's summed output goes, called on the I/O thread after each buffer.
class AudioCaptureSink {
  public:
    virtual ~AudioCaptureSink() = default;
    virtual void Write(const float* interleaved, UInt32 frames, UInt32 channels, Float64 sampleRate) = 0;
};
// Null takes the sink away. When the call returns the old sink receives nothing more
// (the call waits for a buffer being rendered unless made on the I/O thread).
VYStatus VYAudioDeviceSetCaptureSink(SonorelDeviceID device, std::shared_ptr<AudioCaptureSink> sink);

// ---- Virtual devices (host and test control) -------------------------------------

// Adds the system's playback devices that open now (see above) and returns how many were added;
// devices listed already are kept. ALSA's "default" becomes the default output device unless
// flags has kVYAudioKeepDefaultOutput. None found (no sound hardware): the virtual devices stay,
// the virtual one the default.
inline constexpr UInt32 kVYAudioKeepDefaultOutput = 1;
UInt32 VYAudioAttachSystemDevices(UInt32 flags = 0);
// The user defaults that choose the capture devices (see above).
inline constexpr char kVYAudioAlsaConfigKey[] = "AlsaConfig";
inline constexpr char kVYAudioAlsaDevicesKey[] = "AlsaDevices";
// Adds the system's capture devices that open now (see above) and returns how many were added; devices
// listed already are kept. The first becomes the default input when there is none. A configuration file
// that does not load adds nothing, with kErrFileNotFound in *status.
UInt32 VYAudioAttachCaptureDevices(VYStatus* status = nullptr);
// False for a system device (and for no device).
bool VYAudioDeviceIsVirtual(SonorelDeviceID device);

// Back to the one default device; listeners stay registered. Waits until every
// notification, its own included, has been delivered. I/O procedures of the removed
// devices are never called again.
void VYAudioResetDevices();
// Adds a running, free-running stereo device; 0 when the UID is taken or the rate is
// not positive.
SonorelDeviceID VYAudioAddDevice(const char* uid, Float64 nominalSampleRate);
// Adds a running, free-running device with an input stream of `channels` channels from `input` and no
// output stream; 0 when the UID is taken, the rate is not positive or the input has another channel
// count. Its input buffers are read only while one of its procedures is started, in order, without gaps.
SonorelDeviceID VYAudioAddInputDevice(const char* uid, Float64 nominalSampleRate, UInt32 channels,
                                      VYAudioInputRef input);
// Gives a virtual device an input stream (its channels the input's) or, with null, takes it away (refused
// for an input-only device); notifies 'slay' and 'sfmt' when the channel count changes. When it returns the
// old input is not read again (the call waits for a buffer being rendered unless made on the I/O thread).
VYStatus VYAudioDeviceSetInput(SonorelDeviceID device, VYAudioInputRef input);
// kSonorelObjectUnknown (0) leaves the system without a default input (or output) until one is chosen or
// added.
VYStatus VYAudioSetDefaultInputDevice(SonorelDeviceID device);
// The data sources a virtual device's input offers (at first one, 'vmic' "Virtual input"); at least one,
// IDs distinct. Notifies 'ssc#', and 'ssrc' when the current source is no longer offered (the first is).
struct VYAudioDataSource {
    UInt32 id;
    std::string name;
};
VYStatus VYAudioDeviceSetInputDataSources(SonorelDeviceID device, const std::vector<VYAudioDataSource>& sources);
// The default output device moves to the first remaining device (or none).
VYStatus VYAudioRemoveDevice(SonorelDeviceID device);
VYStatus VYAudioSetDefaultOutputDevice(SonorelDeviceID device);
// Starting a device restarts its sample time at 0, as a device does when its I/O starts.
VYStatus VYAudioDeviceSetRunning(SonorelDeviceID device, bool running);
VYStatus VYAudioDeviceSetNominalSampleRate(SonorelDeviceID device, Float64 rate);
// Samples the device plays per nominal sample (1.0 = exact; 1.001 = 0.1% fast).
VYStatus VYAudioDeviceSetSkew(SonorelDeviceID device, Float64 skew);
// Hand-stepped mode: time stands still where it is until VYAudioDeviceStep.
VYStatus VYAudioDeviceSetHandStepped(SonorelDeviceID device, bool handStepped);
// Whether the device is in hand-stepped mode (false for no device).
bool VYAudioDeviceIsHandStepped(SonorelDeviceID device);
// Moves a hand-stepped device on by `samples`, and its host time by the samples'
// duration at the nominal rate and skew. While its I/O runs, the stepped frames are
// rendered before the call returns (a whole number of frames then: the fraction is
// refused), on the calling thread; kSonorelHardwareIllegalOperationError when called from
// the device's I/O thread or a procedure.
VYStatus VYAudioDeviceStep(SonorelDeviceID device, Float64 samples);
// Waits (at most 5 s) until every notification queued so far has been delivered.
void VYAudioWaitForNotifications();

// Test setters of the other device properties; each notifies its property's
// listeners when the value changes. 1 to kSonorelDeviceMaxChannels channels (notifies
// 'slay' and 'sfmt'; a preferred layout set for another count is dropped).
VYStatus VYAudioDeviceSetChannelCount(SonorelDeviceID device, UInt32 channels);
VYStatus VYAudioDeviceSetLatency(SonorelDeviceID device, UInt32 frames);
VYStatus VYAudioDeviceSetSafetyOffset(SonorelDeviceID device, UInt32 frames);
VYStatus VYAudioDeviceSetBufferFrameSize(SonorelDeviceID device, UInt32 frames);
VYStatus VYAudioDeviceSetVariableBufferFrameSize(SonorelDeviceID device, UInt32 frames);
// Both 1-based and at most the channel count.
VYStatus VYAudioDeviceSetPreferredStereoChannels(SonorelDeviceID device, UInt32 left, UInt32 right);
// A layout of channel descriptions (one per device channel), copied; null goes back to
// the default (Mono for one channel, else Left, Right and the rest unknown).
VYStatus VYAudioDeviceSetPreferredChannelLayout(SonorelDeviceID device, const AudioChannelLayout* layout,
                                                UInt32 size);
// Reports 'over' to the device's listeners.
VYStatus VYAudioDeviceRaiseOverload(SonorelDeviceID device);
// While refused, setting hog mode fails with kSonorelHardwareIllegalOperationError.
VYStatus VYAudioDeviceRefuseHogMode(SonorelDeviceID device, bool refuse);
