// A codec's information record ('cdci') read from the component's own resource.
#pragma once

#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_types.h"

// Copies the component's 'cdci' resource `id` whole (its first 72 bytes) into *info. kErrParam for a
// null record or a resource shorter than the record (nothing copied), kErrResNotFound when the
// resource is missing, the resource manager's status when it cannot be read.
VYStatus GetCodecInfoResource(ComponentInstance self, SInt16 id, CodecInfo* info);
