// The capture-file data handler ('dhlr'/'alis'): writes the sequence grabber's capture files, with
// 64-bit offsets, two asynchronous writes in flight, pre-extension bounded by the volume's free space,
// and the movie stored in the file's data fork. It reads nothing. The grabber finds it with
// GetDataHandler(reference, 'alis', 0x140): it answers 64 (a streaming writer) for any reference.
#pragma once

#include "host/components/components.h"

inline constexpr UInt32 kCaptureFileDataHandlerVersion = 0x00030016;

extern const ComponentRegistration kCaptureFileDataHandlerRegistration;

VYStatus SGWComponentDispatch(ComponentParameters* params, void* storage);
