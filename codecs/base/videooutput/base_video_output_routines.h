// The routines the base video output's selector table names (base_video_output_routines.cpp); the table
// itself is in base_video_output.cpp.
#pragma once

#include "host/components/components.h"
#include "host/interfaces/videooutput_glue.h"

struct BaseVideoOutputInstance;

ComponentResult BaseVideoOutputOpen(BaseVideoOutputInstance*, ComponentInstance self);
ComponentResult BaseVideoOutputClose(BaseVideoOutputInstance* g, ComponentInstance self);
ComponentResult BaseVideoOutputVersion(BaseVideoOutputInstance*);
ComponentResult BaseVideoOutputTarget(BaseVideoOutputInstance* g, ComponentInstance target);
ComponentResult BaseVideoOutputSetClientName(BaseVideoOutputInstance* g, ConstStringPtr name);
ComponentResult BaseVideoOutputGetClientName(BaseVideoOutputInstance* g, StringPtr name);
ComponentResult BaseVideoOutputGetCurrentClientName(BaseVideoOutputInstance* g, StringPtr name);
ComponentResult BaseVideoOutputBegin(BaseVideoOutputInstance* g);
ComponentResult BaseVideoOutputEnd(BaseVideoOutputInstance* g);
ComponentResult BaseVideoOutputSetDisplayMode(BaseVideoOutputInstance* g, int32_t mode);
ComponentResult BaseVideoOutputGetDisplayMode(BaseVideoOutputInstance* g, int32_t* mode);
ComponentResult BaseVideoOutputSaveState(BaseVideoOutputInstance* g, VYAtomContainer* state);
ComponentResult BaseVideoOutputRestoreState(BaseVideoOutputInstance* g, VYAtomContainer state);
// The world over the device's frame buffer, installed with the image compression manager.
ComponentResult BaseVideoOutputGetGWorld(BaseVideoOutputInstance* g, GWorldPtr* out);
ComponentResult BaseVideoOutputGetIndImageDecompressor(BaseVideoOutputInstance* g, int32_t index,
                                                       Component* codec);
ComponentResult BaseVideoOutputGetVideoOutputTransferCodecList(BaseVideoOutputInstance* g, int32_t, int32_t,
                                                               Handle* codecs, int32_t, int32_t* reserved5);
ComponentResult BaseVideoOutputBaseSetEchoPort(BaseVideoOutputInstance* g, CGrafPtr port);
ComponentResult BaseVideoOutputPreSetEchoPort(BaseVideoOutputInstance* g, CGrafPtr);
ComponentResult BaseVideoOutputPostSetEchoPort(BaseVideoOutputInstance* g, CGrafPtr port, OSErr result);
ComponentResult BaseVideoOutputCopyIndAudioOutputDeviceUID(BaseVideoOutputInstance*, int32_t, BKStringRef*);
