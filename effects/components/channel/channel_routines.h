// The channel effect's routines (effects/components/channel/channel_effect.cpp holds the table).
#pragma once

#include "effects/components/channel/channel_effect.h"
#include "host/atoms/atom_container.h"
#include "host/interfaces/imagecodec_types.h"

// Declares the routines behind the channel effect's selector table, with the instance globals as
// the first argument throughout. Setup and Begin receive the decompress parameters, but
// RenderFrame and Cancel receive only the frame record, so anything they need from those
// parameters has to reach them through the globals or that record.
VYStatus ChannelOpen(ChannelGlobals*, ComponentInstance self);
VYStatus ChannelClose(ChannelGlobals* g, ComponentInstance self);
VYStatus ChannelCanDo(ChannelGlobals* g, SInt16 selector);
VYStatus ChannelVersion(ChannelGlobals*);
VYStatus ChannelTarget(ChannelGlobals* g, ComponentInstance target);
VYStatus ChannelGetCodecInfo(ChannelGlobals* g, CodecInfo* info);
VYStatus ChannelSetup(ChannelGlobals* g, CodecDecompressParams* p);
VYStatus ChannelBegin(ChannelGlobals* g, CodecDecompressParams* p, EffectFrameRecord* frame);
VYStatus ChannelRenderFrame(ChannelGlobals* g, EffectFrameRecord* frame);
VYStatus ChannelCancel(ChannelGlobals* g, EffectFrameRecord* frame);
VYStatus ChannelGetSpeed(ChannelGlobals*, VYAtomContainer parameters, Fixed* fps);
