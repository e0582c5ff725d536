// Audio capture contexts: the sequence grabber's handle on one audio device for one or more clients.
//
// A context is a data object (host/components/data_objects.h). Every client (an audio channel's record
// or preview side) owns its own instance; all clients of one device share one state, found by device ID
// in the process-wide context list. Two kinds exist: the Sonorel kind ('snxt', devices whose attribute
// 'hal!' is true: an output unit bound to the device captures through its input element and plays what
// output clients render, mixed in software or through the device's hardware play-through) and the Sound
// Manager kind ('smxt', classic sound input drivers; not built yet: creation answers -9400).
//
// Clients drive a context with messages of 24-byte entries (VYDataObjectSendMessage): 'obj '/'set ' for
// the actions 'init', '!ini', 'go!!', 'stop' and 'rset', 'prop'/'get ' and 'prop'/'set ' for the
// properties of class 'acxt' below. Input clients read what the device captured out of a ring of nodes
// that holds about half a second ('frms', then VYSGAudioContextFillBuffer).
//
// Threads. Every message, creation and finalization of one state runs under the state's framework
// mutex. The ring is written on the device's I/O thread without it: a node is published through two
// sequence slots and a selector, and a reader that finds a node's sequence number moved while it copied
// (it fell more than the ring behind) replaces what it copied from that node by silence and counts an
// overrun ('ovrn'). The software play-through mixer is handed to the render thread in one atomic
// exchange and the replaced one is closed on the message side.
#pragma once

#include <string>

#include "SeqGrab/threads/vy_thread.h"
#include "host/bedrock/bkarray.h"
#include "host/bedrock/bkdictionary.h"
#include "host/bedrock/bkstring.h"
#include "host/components/data_objects.h"
#include "host/core/audio_format.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/audio_unit_types.h"
#include "host/memory/memory.h"
#include "host/sound/audio_file.h"

using VYSGAudioContext = VYDataObjectRef;

// Class codes and the property class of every message entry.
inline constexpr OSType kVYSonorelContextClass = FourCC("snxt");
inline constexpr OSType kVYSoundMgrContextClass = FourCC("smxt");
inline constexpr UInt32 kVYSGAudioContextPropertyClass = FourCC("acxt");
// Message classes and IDs.
inline constexpr UInt32 kVYSGAudioContextMessageObject = FourCC("obj ");
inline constexpr UInt32 kVYSGAudioContextMessageProperty = FourCC("prop");
inline constexpr UInt32 kVYSGAudioContextMessageGet = FourCC("get ");
inline constexpr UInt32 kVYSGAudioContextMessageSet = FourCC("set ");
// Actions.
inline constexpr UInt32 kVYSGAudioContextActionInitialize = FourCC("init");
inline constexpr UInt32 kVYSGAudioContextActionUninitialize = FourCC("!ini");
inline constexpr UInt32 kVYSGAudioContextActionStart = FourCC("go!!");
inline constexpr UInt32 kVYSGAudioContextActionStop = FourCC("stop");
inline constexpr UInt32 kVYSGAudioContextActionReset = FourCC("rset");
// Creation entries.
inline constexpr UInt32 kVYSGAudioContextEntryAttributes = FourCC("attr");  // 'bkdr', 4
inline constexpr UInt32 kVYSGAudioContextEntryIsInput = FourCC("inp?");     // 'bool', 1
inline constexpr UInt32 kVYSGAudioContextEntryGrabber = FourCC("barg");     // 'cnst', 4

// Properties (class 'acxt').
inline constexpr UInt32 kVYSGAudioContextPropertyDeviceUID = FourCC("uid ");         // 'bkst'
inline constexpr UInt32 kVYSGAudioContextPropertyUsed = FourCC("used");              // 'bool'
inline constexpr UInt32 kVYSGAudioContextPropertyHogMode = FourCC("hogg");           // 'long'
inline constexpr UInt32 kVYSGAudioContextPropertyFormat = FourCC("frmt");            // 'asbd'
inline constexpr UInt32 kVYSGAudioContextPropertyPhysicalFormat = FourCC("pfrm");    // 'asbd'
inline constexpr UInt32 kVYSGAudioContextPropertyPhysicalFormats = FourCC("#pfm");   // 'abd#'
inline constexpr UInt32 kVYSGAudioContextPropertyChannelMap = FourCC("cmap");        // 'lng#'
inline constexpr UInt32 kVYSGAudioContextPropertyChannelLayout = FourCC("clay");     // 'aclo'
inline constexpr UInt32 kVYSGAudioContextPropertyMasterGain = FourCC("mgan");        // 'sing'
inline constexpr UInt32 kVYSGAudioContextPropertyChannelGains = FourCC("cgan");      // 'sin#'
inline constexpr UInt32 kVYSGAudioContextPropertyGainInDecibels = FourCC("gsdb");    // 'sing'
inline constexpr UInt32 kVYSGAudioContextPropertyAveragePower = FourCC("aplv");      // 'sin#'
inline constexpr UInt32 kVYSGAudioContextPropertyPeakHoldLevel = FourCC("phlv");     // 'sin#'
inline constexpr UInt32 kVYSGAudioContextPropertyMetering = FourCC("lmet");          // 'bool'
inline constexpr UInt32 kVYSGAudioContextPropertyHardwarePlayThru = FourCC("hard");  // 'bool'
inline constexpr UInt32 kVYSGAudioContextPropertyInputCallback = FourCC("iclb");     // 'iclb'
inline constexpr UInt32 kVYSGAudioContextPropertyOutputRender = FourCC("ocri");      // 'ocri'
inline constexpr UInt32 kVYSGAudioContextPropertyBufferFrames = FourCC("mbuf");      // 'ui32'
inline constexpr UInt32 kVYSGAudioContextPropertyFramesAvailable = FourCC("frms");   // 'ui32'
inline constexpr UInt32 kVYSGAudioContextPropertyClientThread = FourCC("thrd");      // 'thrd'
inline constexpr UInt32 kVYSGAudioContextPropertyInputSource = FourCC("inpt");       // 'code'
inline constexpr UInt32 kVYSGAudioContextPropertyOutputSource = FourCC("otpt");      // 'code'
inline constexpr UInt32 kVYSGAudioContextPropertyInputSources = FourCC("#inp");      // 'bkar'
inline constexpr UInt32 kVYSGAudioContextPropertyOutputSources = FourCC("#otp");     // 'bkar'
inline constexpr UInt32 kVYSGAudioContextPropertyDefaultRate = FourCC("dfrt");       // 'ufix'
// Frames replaced by silence because the reader fell more than the ring behind ('ui32', input clients).
inline constexpr UInt32 kVYSGAudioContextPropertyOverruns = FourCC("ovrn");
// Notification only: the device list changed.
inline constexpr UInt32 kVYSGAudioContextPropertyDevices = FourCC("#dev");
inline constexpr UInt32 kVYSGAudioContextPropertyAlive = FourCC("aliv");

// Status codes.
inline constexpr VYStatus kVYSGErrNoDevice = -9400;
inline constexpr VYStatus kVYSGErrNotAllowedNow = -9402;
inline constexpr VYStatus kVYSGErrDeviceCannotDoIt = -9408;
inline constexpr VYStatus kVYSGErrPropertyNotSupported = -9072;
inline constexpr VYStatus kVYSGErrAttributeMissing = -2183;
inline constexpr VYStatus kVYSGErrNoClientOfDirection = -2053;
inline constexpr VYStatus kVYSGErrValueNotAvailable = -2200;
inline constexpr VYStatus kVYSGErrBadFormat = -206;
inline constexpr VYStatus kVYSGErrBufferTooSmall = -210;
inline constexpr VYStatus kVYSGErrNeedsInputClient = -201;   // a sound input driver's property without one
inline constexpr VYStatus kVYSGErrNameNotConverted = -4960;  // a driver name the system encoding cannot hold

// The input client procedure, called on the device's I/O thread after each filled ring node.
using VYSGAudioContextInputProc = void (*)(VYSGAudioContext context, void* refCon, UInt32 sequenceHigh,
                                           UInt32 sequenceLow, const AudioTimeStamp* time, UInt32 frames,
                                           const AudioBufferList* buffers);
struct VYSGAudioContextInputCallback {  // 'iclb'
    VYSGAudioContextInputProc proc;
    void* refCon;
};
// An output client's render procedure: fills `buffers` (the client format) for `frames` frames.
using VYSGAudioContextRenderProc = VYStatus (*)(VYSGAudioContext context, void* refCon, UInt32 flags,
                                                UInt32 bus, const AudioTimeStamp* time, UInt32 frames,
                                                AudioBufferList* buffers);
struct VYSGAudioContextOutputRender {  // 'ocri'
    VYSGAudioContextRenderProc proc;
    void* refCon;
    AudioStreamBasicDescription format;
    AudioChannelLayout* layout;  // get: a new copy the caller frees with std::free
    UInt32 layoutSize;
};
// A property listener, called under the state's mutex.
using VYSGAudioContextListenerProc = void (*)(VYSGAudioContext context, UInt32 propertyClass, UInt32 propertyID,
                                              void* refCon);

// ---- Creation and actions ----------------------------------------------------------

// "DefaultInputDevice" and "DefaultOutputDevice" pick the default device of the direction, else the
// first live device of the direction that no other process holds.
VYStatus VYSGAudioContextCreateInputContextWithDeviceUID(BKStringRef deviceUID, void* grabber,
                                                         VYSGAudioContext* outContext);
VYStatus VYSGAudioContextCreateOutputContextWithDeviceUID(BKStringRef deviceUID, void* grabber,
                                                          VYSGAudioContext* outContext);
VYStatus VYSGAudioContextInitialize(VYSGAudioContext context);
VYStatus VYSGAudioContextUninitialize(VYSGAudioContext context);
VYStatus VYSGAudioContextStart(VYSGAudioContext context);
VYStatus VYSGAudioContextStop(VYSGAudioContext context);
VYStatus VYSGAudioContextReset(VYSGAudioContext context);
// Copies `frames` frames (never more than 'frms' answered) for this input client into `buffers`, one
// buffer per channel of its map (or of the map in use), and the first node's time stamp into *outTime.
VYStatus VYSGAudioContextFillBuffer(VYSGAudioContext context, UInt32 frames, AudioTimeStamp* outTime,
                                    AudioBufferList* buffers);

// A get or set of one 'acxt' property (a message of one entry); *ioSize in: bytes at data, out: bytes
// the value has. The entry's status is returned.
VYStatus VYSGAudioContextGetProperty(VYSGAudioContext context, UInt32 propertyID, UInt32* ioSize, void* data,
                                     UInt32* outType = nullptr);
VYStatus VYSGAudioContextSetProperty(VYSGAudioContext context, UInt32 propertyID, UInt32 size, const void* data);

VYStatus VYSGAudioContextAddPropertyListener(VYSGAudioContext context, UInt32 propertyClass, UInt32 propertyID,
                                             VYSGAudioContextListenerProc proc, void* refCon);
VYStatus VYSGAudioContextRemovePropertyListener(VYSGAudioContext context, UInt32 propertyClass,
                                                UInt32 propertyID, VYSGAudioContextListenerProc proc,
                                                void* refCon);
// The attribute dictionary of the context's device (the caller releases).
VYStatus VYSGAudioContextCopyDeviceAttributes(VYSGAudioContext context, BKDictionaryRef* outAttributes,
                                              UInt32 mask);
// The output unit of a Sonorel context's state (-200 for the Sound Manager kind).
VYStatus VYSGAudioContextGetOutputUnit(VYSGAudioContext context, SonorelUnit* outUnit);
// The sound input driver a Sound Manager context records from; -200 for a context of the Sonorel kind.
VYStatus VYSGAudioContextGetSoundInputDriver(VYSGAudioContext context, SInt32* outDriver);

// ---- Native audio file lists -------------------------------------------------------

// One file of a list: the audio channel writes its output to plain audio files through it, and the Sonorel
// context its debug dumps.
struct VYSGNativeAudioFile {
    VYSGNativeAudioFile* next;
    UInt32 fileType;  // 'AIFC', 'WAVE'
    AudioStreamBasicDescription format;
    BKStringRef path;        // full path, retained
    Handle magicCookie;      // optional
    Handle channelLayout;    // optional
    VYAudioFileID file;      // open file
    UInt64 bytesWritten;
    UInt32 packetsWritten;   // also the next packet's position
};
// Creates (or, when it exists, starts anew) every file of the list that has a type, a path and a format,
// with its cookie ('mgic') and layout ('cmap'; for 'WAVE' a layout given by a tag becomes the channel bitmap
// the tag stands for). The first error ends the walk. -50 for an empty list.
VYStatus VYSGAudioContextInitializeNativeFileList(VYSGNativeAudioFile* list);
// A list of one 'AIFC' file per buffer of `format` (one channel each when it is non-interleaved), named
// PREFIX0.aif, PREFIX1.aif ..., initialized. -50 for a missing prefix or out pointer.
VYStatus VYSGAudioContextDEBUGCreateNativeFileList(const AudioStreamBasicDescription* format, const char* pathPrefix,
                                                   VYSGNativeAudioFile** outList);
// Appends buffer i to file i (frames packets each); the first error ends it.
VYStatus VYSGAudioContextWritePackets(VYSGNativeAudioFile* list, UInt32 frames, const AudioBufferList* buffers);
// Closes every file and disposes the cookies and layouts; the records stay.
VYStatus VYSGAudioContextCloseNativeFileList(VYSGNativeAudioFile* list);
// Closes what is open, disposes the handles, releases the paths and frees the records.
VYStatus VYSGAudioContextDisposeNativeFileList(VYSGNativeAudioFile* list);

// Where the Sonorel context writes its debug AIFF files when the debug key "VYSGAudioContextWriteAIFs" is
// set: the folder the debug key "SGAudioDebugFolder" names, else a folder of its own (mode 0700) made
// under the user's temporary folder.
std::string VYSGAudioContextDebugFolder();

// For tests: called on the reading thread after each node's samples are copied and before the node's
// sequence number is checked again (null removes it).
using VYSGAudioContextReadHook = void (*)(void* refCon);
void VYSGAudioContextSetReadHookForTesting(VYSGAudioContextReadHook hook, void* refCon);
// The host clock the Sound Manager kind stamps driver buffers by (null: the host's own).
void VYSGSoundMgrContextSetClockForTesting(UInt64 (*clock)());

// ---- Device attributes -------------------------------------------------------------

// Attribute masks (0 asks for every attribute).
inline constexpr UInt32 kVYSGAttrUID = 0x2;
inline constexpr UInt32 kVYSGAttrName = 0x4;
inline constexpr UInt32 kVYSGAttrManufacturer = 0x8;
inline constexpr UInt32 kVYSGAttrTransport = 0x10;
inline constexpr UInt32 kVYSGAttrAlive = 0x20;
inline constexpr UInt32 kVYSGAttrCanRecord = 0x40;
inline constexpr UInt32 kVYSGAttrCanPreview = 0x80;
inline constexpr UInt32 kVYSGAttrHogMode = 0x100;
inline constexpr UInt32 kVYSGAttrUsed = 0x200;
inline constexpr UInt32 kVYSGAttrHardwarePlayThru = 0x400;
inline constexpr UInt32 kVYSGAttrDefaultInput = 0x800;
inline constexpr UInt32 kVYSGAttrDefaultOutput = 0x1000;
inline constexpr UInt32 kVYSGAttrDefaultSystemOutput = 0x2000;
inline constexpr UInt32 kVYSGAttrSonorel = 0x4000;
inline constexpr UInt32 kVYSGAttrInputSource = 0x8000;
inline constexpr UInt32 kVYSGAttrInputSources = 0x10000;
inline constexpr UInt32 kVYSGAttrOutputSource = 0x20000;
inline constexpr UInt32 kVYSGAttrOutputSources = 0x40000;
// What context creation asks: uid, name, alive, record, preview, hog, defaults, hal, play-through.
inline constexpr UInt32 kVYSGAttrCreationMask = 0x5DE6;

// Keys of the dictionary (four-char codes; see VYSGAudioAttributeKey).
inline constexpr OSType kVYSGAttrKeyID = FourCC("id  ");
inline constexpr OSType kVYSGAttrKeyModelUID = FourCC("muid");
inline constexpr OSType kVYSGAttrKeyUID = FourCC("uid ");
inline constexpr OSType kVYSGAttrKeyName = FourCC("name");
inline constexpr OSType kVYSGAttrKeyManufacturer = FourCC("manu");
inline constexpr OSType kVYSGAttrKeyTransport = FourCC("tran");
inline constexpr OSType kVYSGAttrKeyAlive = FourCC("aliv");
inline constexpr OSType kVYSGAttrKeyCanRecord = FourCC("rec ");
inline constexpr OSType kVYSGAttrKeyCanPreview = FourCC("prev");
inline constexpr OSType kVYSGAttrKeyHogMode = FourCC("hogg");
inline constexpr OSType kVYSGAttrKeyUsed = FourCC("used");
inline constexpr OSType kVYSGAttrKeyHardwarePlayThru = FourCC("hard");
inline constexpr OSType kVYSGAttrKeyDefaultInput = FourCC("dIn ");
inline constexpr OSType kVYSGAttrKeyDefaultOutput = FourCC("dOut");
inline constexpr OSType kVYSGAttrKeyDefaultSystemOutput = FourCC("sOut");
inline constexpr OSType kVYSGAttrKeySonorel = FourCC("hal!");
inline constexpr OSType kVYSGAttrKeyInputSource = FourCC("inpt");
inline constexpr OSType kVYSGAttrKeyInputSources = FourCC("#inp");
inline constexpr OSType kVYSGAttrKeyOutputSource = FourCC("otpt");
inline constexpr OSType kVYSGAttrKeyOutputSources = FourCC("#otp");
// Keys of a data-source dictionary.
inline constexpr OSType kVYSGAttrKeyInputSourceID = FourCC("inID");
inline constexpr OSType kVYSGAttrKeyInputSourceName = FourCC("inds");
inline constexpr OSType kVYSGAttrKeyOutputSourceID = FourCC("otID");
inline constexpr OSType kVYSGAttrKeyOutputSourceName = FourCC("otds");

// Bedrock dictionaries key by objects: an attribute's key is the number (signed 32-bit) of its code.
// The caller releases the key.
BKTypeRef VYSGAudioAttributeKey(OSType code);
// The value under `code`, null when absent (not retained).
BKTypeRef VYSGAudioAttributeGetValue(BKDictionaryRef attributes, OSType code);
// Reads a number or boolean attribute; false when absent or of another kind.
bool VYSGAudioAttributeGetSInt32(BKDictionaryRef attributes, OSType code, SInt32* value);
bool VYSGAudioAttributeGetBoolean(BKDictionaryRef attributes, OSType code, bool* value);

// A new dictionary for a device (IDs of 10 and above are Sonorel devices), null when it cannot be had.
BKDictionaryRef _VYSGAudioContextCopyDeviceAttributesForVYAudioDeviceID(UInt32 deviceID, UInt32 mask);
// The dictionaries of every device in the device list's order; *outList null when there is none.
// -50 for a null out pointer, -108 when the device IDs cannot be held.
VYStatus VYCopyAudioDeviceListWithAttributes(BKArrayRef* outList, UInt32 mask);
// A Sonorel device can do I/O in a direction when its stream configuration there has a buffer.
Boolean _VYAudioDeviceCanDoIO(UInt32 deviceID, void* soundInputDriver, Boolean isInput);

// Sound input source numbers as four-char input selections: 1 becomes '0001', '0012' becomes 12.
OSType SIInputSourceToInputSelection(UInt32 source);
UInt16 InputSelectionToSIInputSource(OSType selection);

// Stores the unit's instance storage as *outRefCon and asks the unit's fast-dispatch property for its
// render, get-parameter and set-parameter entries (each left null when the unit has none).
VYStatus InitializeFastDispatch(SonorelUnit unit, void** outRefCon, void** outRender, void** outGetParameter,
                                void** outSetParameter);
