// The sequence grabber's audio channel ('sgch'/'audi'/'brnk'): it captures sound from an audio device
// through an input capture context (SeqGrab/audio/context/sg_audio_context.h), mixes it onto its own
// channels with a matrix mixer, converts it into its output format (linear PCM or any format an encoder
// codes) and queues the packets in a ring of nodes the grabber's writer takes them from.
//
// It answers the calls of host/interfaces/sgchannel_glue.h and is configured through its component
// properties (classes 'audo' for the channel, 'audr' for the record device and 'audp' for the preview
// device; 'pnfo'/'list' lists them all with their information).
//
// Run states: idle, prepared (the recording chain built), previewing, recording, and paused inside either.
// One processing thread, shared by every audio channel of the process, pulls the running channels' chains
// when their record contexts signal it; SGIdle hands the filled nodes to the grabber and SGWriteSamples
// drains the chain and builds the sound track. The channel keeps its own settings (the panel calls and
// ('audo', 'setu')). The preview chain (software play-through) is not built yet.
#pragma once

#include "host/bedrock/bkstring.h"
#include "host/components/components.h"
#include "host/core/audio_format.h"
#include "host/core/fourcc.h"
#include "host/core/object_refs.h"
#include "host/core/status.h"

inline constexpr UInt32 kSGAudioChannelVersion = 0x00030006;
// SGGetChannelInfo's answer: the channel plays sound (2) and has settings it keeps itself (4).
inline constexpr int32_t kSGAudioChannelInfo = 6;
// Play flags: the bits that choose the play-through source, and the one set when none is.
inline constexpr int32_t kSGAudioPlayThroughPreMix = 0x08;
inline constexpr int32_t kSGAudioPlayThroughDefault = 0x10;
inline constexpr int32_t kSGAudioPlayThroughEncoded = 0x40;
inline constexpr int32_t kSGAudioPlayThroughSourceMask = 0x08 | 0x10 | 0x20 | 0x40;
// SGGetChannelTimeBase before the channel has made its own time base.
inline constexpr VYStatus kErrSGAudioNoChannelTimeBase = -9407;
// The converter's input has nothing yet: ends a pull without error.
inline constexpr VYStatus kErrSGAudioNoDataYet = -9450;
// The UIDs the channel's record and preview devices start from.
inline constexpr const char* kSGAudioDefaultRecordDevice = "DefaultRecordDevice";
inline constexpr const char* kSGAudioDefaultPreviewDevice = "DefaultPreviewDevice";

// Property classes.
inline constexpr OSType kSGAudioPropClassChannel = FourCC("audo");
inline constexpr OSType kSGAudioPropClassRecordDevice = FourCC("audr");
inline constexpr OSType kSGAudioPropClassPreviewDevice = FourCC("audp");
inline constexpr OSType kSGAudioPropClassInfo = FourCC("pnfo");
// Packets the pull could not queue because the ring came round to a node not yet written ('ui32',
// class 'audo', read only).
inline constexpr OSType kSGAudioPropDroppedPackets = FourCC("drop");

// The client callbacks ('_mxc' pre-mix, 'mx_c' post-mix, '_cvc' pre-conversion, 'cv_c' post-conversion;
// value type 'sgac'): called on the processing thread with the channel's target instance, the record's
// reference constant, flags 0, the time stamp, the frames (or, after conversion, packets), the buffers
// and, after conversion of a format whose packets vary, their descriptions.
using SGAudioCallbackProc = VYStatus (*)(ComponentInstance channel, void* refCon, UInt32 flags,
                                         const AudioTimeStamp* time, UInt32 count, const AudioBufferList* data,
                                         const SonorelStreamPacketDescription* descriptions);
struct SGAudioCallbackRecord {
    SGAudioCallbackProc proc;
    void* refCon;
};

extern const ComponentRegistration kSGAudioChannelRegistration;

// Pulls the channel's chain into its queue now, on the caller's thread (what the processing thread does on
// each wake-up). For a recording that steps its device by hand, faster than the thread can keep up with.
VYStatus SGAudioChannelPullNow(ComponentInstance channel);

// String items of the settings: UTF-16 with a byte-order mark, '?' for what cannot be represented.
// Adding does nothing (0) for a null string or list; copying gives -50 for a null list or out pointer
// and -4960 when the item's bytes make no string.
VYStatus SGAudioChannelAddBKStringToUserData(BKStringRef string, UserData settings, OSType type, SInt32 index);
VYStatus SGAudioChannelCopyBKStringFromUserData(UserData settings, OSType type, SInt32 index, BKStringRef* out);

VYStatus SGAudioChannelComponentDispatch(ComponentParameters* params, void* storage);
