#include "codecs/common/codec_settings.h"

#include "host/core/status.h"
#include "host/memory/memory.h"

OSErr InsertHandleSetting(VYAtomContainer container, OSType type, Handle data) {
    const SInt8 state = HGetState(data);
    HLock(data);
    const OSErr err = VYInsertChild(container, kParentAtomIsContainer, type, 1, 0,
                                    static_cast<int32_t>(GetHandleSize(data)), *data, nullptr);
    HSetState(data, state);
    return err;
}

OSErr HandOverSettings(VYAtomContainer container, Handle settings, OSErr err) {
    if (err == noErr) {
        SetHandleSize(settings, 0);
        err = MemError();
    }
    if (err == noErr) {
        HLock(container);
        err = PtrAndHand(*container, settings, GetHandleSize(container));
        HUnlock(container);
    }
    VYDisposeAtomContainer(container);
    return err;
}
