/*
 * Hands out copies of the codec information record from a handle cached in the component's
 * reference constant, and drops that handle when the last instance closes. Both routines work
 * under the caller's mutex, so fetching, copying and disposing cannot overlap while callers pass
 * the same one.
 */
#include "codecs/image/graphics/graphics_codec_info.h"

#include <cstring>

#include "host/core/status.h"
#include "host/memory/memory.h"

VYStatus SMCGetCodecInfo(ComponentInstance self, std::mutex& lock, CodecInfo* info) {
    if (info == nullptr) return kErrParam;
    std::lock_guard<std::mutex> hold(lock);
    auto kept = reinterpret_cast<Handle>(GetComponentRefcon(self));
    if (kept != nullptr && *kept == nullptr) {
        DisposeHandle(kept);
        kept = nullptr;
        SetComponentRefcon(self, 0);
    }
    if (kept == nullptr) {
        if (VYStatus err = GetComponentResource(self, kCodecInfoResourceType, kSMCCodecInfoID, &kept)) return err;
        if (kept == nullptr) return kErrResNotFound;
        SetComponentRefcon(self, reinterpret_cast<RefConType>(kept));
    }
    HNoPurge(kept);  // not while it is read
    VYStatus err = kErrNone;
    // A resource shorter than the record leaves info untouched, and the handle still becomes
    // purgeable again below.
    if (GetHandleSize(kept) < static_cast<Size>(kCodecInfoSize))
        err = kErrParam;
    else
        std::memcpy(info->bytes, *kept, kCodecInfoSize);
    HPurge(kept);
    return err;
}

void SMCReleaseCodecInfo(ComponentInstance self, std::mutex& lock) {
    std::lock_guard<std::mutex> hold(lock);
    // The closing instance still counts.
    if (CountComponentInstances(self) > 1) return;
    DisposeHandle(reinterpret_cast<Handle>(GetComponentRefcon(self)));
    SetComponentRefcon(self, 0);
}
