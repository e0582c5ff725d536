/*
 * Moves compressor settings between handles and atom containers.
 */
#include "codecs/common/codec_settings.h"

#include "host/core/status.h"
#include "host/memory/memory.h"

VYStatus InsertHandleSetting(VYAtomContainer container, OSType type, Handle data) {
    const SInt8 state = HGetState(data);
    HLock(data);
    const VYStatus err = VYInsertChild(container, kParentAtomIsContainer, type, 1, 0,
                                    static_cast<int32_t>(GetHandleSize(data)), *data, nullptr);
    // Restores the saved state instead of unlocking, so data the caller had already locked stays
    // locked.
    HSetState(data, state);
    return err;
}

VYStatus HandOverSettings(VYAtomContainer container, Handle settings, VYStatus err) {
    if (err == kErrNone) {
        // Emptied first because PtrAndHand appends; SetHandleSize returns nothing, so MemError
        // supplies its status.
        SetHandleSize(settings, 0);
        err = MemError();
    }
    if (err == kErrNone) {
        HLock(container);
        err = PtrAndHand(*container, settings, GetHandleSize(container));
        HUnlock(container);
    }
    VYDisposeAtomContainer(container);
    return err;
}
