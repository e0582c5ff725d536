// The tick clock: the host's tick counter (60 per second) as a time base's time
// source. Callbacks, and every selector it does not answer itself, go to another
// clock of the bundle that it opens for the purpose.
#include "datahandlers/clocks/clock_internal.h"
#include "datahandlers/clocks/clock_routines.h"
#include "datahandlers/clocks/clocks.h"
#include "host/components/component_kit.h"
#include "host/memory/memory.h"
#include "host/threads/time.h"

namespace {

// The instance storage is a handle holding the delegate clock's instance.
using TickClockGlobals = Handle;

}  // namespace

ComponentInstance TickClockDelegate(void* storage) {
    auto h = static_cast<TickClockGlobals>(storage);
    return h && *h ? *reinterpret_cast<ComponentInstance*>(*h) : nullptr;
}

VYStatus TickClockOpen(void*, ComponentInstance self) {
    OwnedComponentInstance delegate;
    if (VYStatus err = clocks::OpenDelegateClock(self, delegate.out())) return err;
    Handle h = NewHandleClear(sizeof(ComponentInstance));
    if (!h) return MemErrorOr(kErrMemFull);
    *reinterpret_cast<ComponentInstance*>(*h) = delegate.release();
    SetComponentInstanceStorage(self, h);
    return kErrNone;
}

VYStatus TickClockClose(void* storage, ComponentInstance) {
    auto h = static_cast<TickClockGlobals>(storage);
    if (!h) return kErrNone;
    const VYStatus err = CloseComponent(TickClockDelegate(h));
    DisposeHandle(h);
    return err;
}

VYStatus TickClockVersion(void*) {
    return static_cast<VYStatus>(kTickClockVersion);
}

VYStatus TickClockGetTime(void*, TimeRecord* out) {
    if (!out) return kErrParam;
    out->value = Int64ToWide(static_cast<SInt64>(TickCount()));
    out->scale = 60;
    out->base = nullptr;
    return kErrNone;
}
