/*
 * Copies a codec's information record out of a component resource, through a temporary handle that
 * is disposed whether or not the size check passes.
 */
#include "codecs/common/codec_info_resource.h"

#include <cstring>

#include "host/components/components.h"
#include "host/core/status.h"
#include "host/memory/memory.h"

VYStatus GetCodecInfoResource(ComponentInstance self, SInt16 id, CodecInfo* info) {
    if (info == nullptr) return kErrParam;
    Handle h = nullptr;
    if (VYStatus err = GetComponentResource(self, kCodecInfoResourceType, id, &h)) return err;
    if (h == nullptr) return kErrResNotFound;
    VYStatus status = kErrNone;
    // Tested before the copy, as memcpy would read past the end of a shorter block.
    if (GetHandleSize(h) < static_cast<Size>(kCodecInfoSize)) {
        status = kErrParam;
    } else {
        std::memcpy(info->bytes, *h, kCodecInfoSize);
    }
    DisposeHandle(h);
    return status;
}
