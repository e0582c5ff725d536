// The sequence grabber's audio channel ('sgch'/'audi'/'brnk'): it captures sound from an audio device
// through an input capture context (SeqGrab/audio/context/sg_audio_context.h) and plays it through an
// output context of the preview device. It answers the calls of host/interfaces/sgchannel_glue.h.
//
// This layer builds the component, its instance record, opening, closing and initialisation (the
// record and preview devices chosen from their defaults) and the small channel calls. The run cycle
// (SGPrepare, SGStartPreview, SGStartRecord, SGStop, SGPause, SGRelease, SGIdle, SGWriteSamples), the
// component properties and the settings calls are refused until the recording chain is built.
#pragma once

#include "host/components/components.h"
#include "host/core/status.h"

inline constexpr UInt32 kSGAudioChannelVersion = 0x00030006;
// SGGetChannelInfo's answer: the channel plays sound (2) and has settings it keeps itself (4).
inline constexpr int32_t kSGAudioChannelInfo = 6;
// Play flags: the bits that choose the play-through source, and the one set when none is.
inline constexpr int32_t kSGAudioPlayThroughSourceMask = 0x08 | 0x10 | 0x20 | 0x40;
inline constexpr int32_t kSGAudioPlayThroughDefault = 0x10;
// SGGetChannelTimeBase before the channel has made its own time base.
inline constexpr VYStatus kErrSGAudioNoChannelTimeBase = -9407;
// The UIDs the channel's record and preview devices start from.
inline constexpr const char* kSGAudioDefaultRecordDevice = "DefaultRecordDevice";
inline constexpr const char* kSGAudioDefaultPreviewDevice = "DefaultPreviewDevice";

extern const ComponentRegistration kSGAudioChannelRegistration;

VYStatus SGAudioChannelComponentDispatch(ComponentParameters* params, void* storage);
