// The routines the base video output's selector table names (base_video_output_routines.cpp); the table
// itself is in base_video_output.cpp.
#pragma once

#include "host/components/components.h"
#include "host/interfaces/videooutput_glue.h"

// Only declared here: the layout is private to the routines' source, so other code can hold a
// pointer but not reach the fields.
struct BaseVideoOutputInstance;

// The instance argument is unused because Open itself creates the globals. The usual order
// afterwards is Target, SetDisplayMode, Begin, GetGWorld, End and Close.
VYStatus BaseVideoOutputOpen(BaseVideoOutputInstance*, ComponentInstance self);
VYStatus BaseVideoOutputClose(BaseVideoOutputInstance* g, ComponentInstance self);
VYStatus BaseVideoOutputVersion(BaseVideoOutputInstance*);
VYStatus BaseVideoOutputTarget(BaseVideoOutputInstance* g, ComponentInstance target);
VYStatus BaseVideoOutputSetClientName(BaseVideoOutputInstance* g, ConstStringPtr name);
VYStatus BaseVideoOutputGetClientName(BaseVideoOutputInstance* g, StringPtr name);
VYStatus BaseVideoOutputGetCurrentClientName(BaseVideoOutputInstance* g, StringPtr name);
// Fails with kErrVideoOutputInUse when any instance, this one included, already holds the device.
VYStatus BaseVideoOutputBegin(BaseVideoOutputInstance* g);
VYStatus BaseVideoOutputEnd(BaseVideoOutputInstance* g);
VYStatus BaseVideoOutputSetDisplayMode(BaseVideoOutputInstance* g, int32_t mode);
// Gives the mode last accepted by SetDisplayMode; it does not ask the device.
VYStatus BaseVideoOutputGetDisplayMode(BaseVideoOutputInstance* g, int32_t* mode);
VYStatus BaseVideoOutputSaveState(BaseVideoOutputInstance* g, VYAtomContainer* state);
// Like SetDisplayMode, refused between Begin and End. The container stays the caller's.
VYStatus BaseVideoOutputRestoreState(BaseVideoOutputInstance* g, VYAtomContainer state);
// The world over the device's frame buffer, installed with the image compression manager.
VYStatus BaseVideoOutputGetGWorld(BaseVideoOutputInstance* g, GWorldPtr* out);
VYStatus BaseVideoOutputGetIndImageDecompressor(BaseVideoOutputInstance* g, int32_t index,
                                                       Component* codec);
// A null codecs is accepted and the list is then thrown away. The unnamed integers are ignored.
VYStatus BaseVideoOutputGetVideoOutputTransferCodecList(BaseVideoOutputInstance* g, int32_t, int32_t,
                                                               Handle* codecs, int32_t, int32_t* reserved5);
VYStatus BaseVideoOutputBaseSetEchoPort(BaseVideoOutputInstance* g, CGrafPtr port);
VYStatus BaseVideoOutputPreSetEchoPort(BaseVideoOutputInstance* g, CGrafPtr);
// The result argument is the status of the device's own attempt.
VYStatus BaseVideoOutputPostSetEchoPort(BaseVideoOutputInstance* g, CGrafPtr port, VYStatus result);
VYStatus BaseVideoOutputCopyIndAudioOutputDeviceUID(BaseVideoOutputInstance*, int32_t, BKStringRef*);
