// The component kit: what every component does the same way.
//
//  - Instance records. NewComponentGlobals allocates the record (a cleared pointer
//    block holding a value-initialised record) and registers it as the instance's
//    storage at once. From there on a failing step of Open just returns its status:
//    the host then calls Close with the record, and Close takes apart what was built
//    (every field not yet set is null) and ends with DisposeComponentGlobals.
//  - Bases and targets. OpenBaseComponent opens a derived component's base and makes
//    the component the base's target; PassTargetOn is the body of its Target routine.
//  - Owned holders for handles, pointer blocks, atom containers and component
//    instances: each disposes what it holds when it goes, unless release() took it.
//  - StatusOf: the status a component call's result carries.
//
// The selector table, its rows and the one-line dispatch entry (DispatchFromTable,
// CANDO) are in host/components/dispatch.h; cancelling every callback of a time base
// is CancelTimeBaseCallBacks in host/timebase/timebase.h.
#pragma once

#include <new>
#include <utility>

#include "host/atoms/atom_container.h"
#include "host/components/components.h"
#include "host/core/status.h"
#include "host/memory/memory.h"

// ---- Instance records ------------------------------------------------------------

template <class G>
VYStatus NewComponentGlobals(ComponentInstance self, G** out) {
    *out = nullptr;
    void* block = NewPtrClear(static_cast<Size>(sizeof(G)));
    if (!block) return MemErrorOr(kErrMemFull);
    G* g = new (block) G{};
    SetComponentInstanceStorage(self, g);
    *out = g;
    return kErrNone;
}

// Destroys the record, clears the instance's storage and frees the block. Null passes.
template <class G>
void DisposeComponentGlobals(G* g, ComponentInstance self) {
    if (!g) return;
    g->~G();
    SetComponentInstanceStorage(self, nullptr);
    DisposePtr(reinterpret_cast<Ptr>(g));
}

// ---- Bases and targets -----------------------------------------------------------

// Opens the first component of `type` and `subType` as the base of `self` and makes
// `self` the base's target. On a failure nothing stays open and *base is null.
VYStatus OpenBaseComponent(ComponentInstance self, OSType type, OSType subType, ComponentInstance* base);

// A derived component's Target: the new target (`self` when it is cleared) is kept in
// *target and passed on to the base, so the base always calls the outermost component.
VYStatus PassTargetOn(ComponentInstance self, ComponentInstance base, ComponentInstance* target,
                             ComponentInstance newTarget);

// ---- Results ---------------------------------------------------------------------

// The status a component call's result carries. Statuses are 32 bits here, so every
// result is its own status (0x80008002, bad selector, included); positive results some
// calls answer (1 = loaded, a count) stay as they are.
constexpr VYStatus StatusOf(VYStatus result) {
    return result;
}

// ---- Owned holders ---------------------------------------------------------------

// Holds one object and disposes it with `Dispose` when the holder goes or is reset.
template <class T, auto Dispose>
class Owned {
  public:
    Owned() = default;
    explicit Owned(T value) : value_(value) {}
    ~Owned() { reset(); }
    Owned(Owned&& other) noexcept : value_(other.release()) {}
    Owned& operator=(Owned&& other) noexcept {
        reset(other.release());
        return *this;
    }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;

    T get() const { return value_; }
    explicit operator bool() const { return value_ != T{}; }
    // Hands the object to the caller, who disposes it from now on.
    [[nodiscard]] T release() { return std::exchange(value_, T{}); }
    // Disposes what is held and holds `value` instead.
    void reset(T value = T{}) {
        const T old = std::exchange(value_, value);
        if (old != T{}) Dispose(old);
    }
    // For calls that hand back a new object through a pointer: what was held goes first.
    T* out() {
        reset();
        return &value_;
    }

  private:
    T value_{};
};

using OwnedHandle = Owned<Handle, DisposeHandle>;
using OwnedPtr = Owned<Ptr, DisposePtr>;
using OwnedAtomContainer = Owned<VYAtomContainer, VYDisposeAtomContainer>;
using OwnedComponentInstance = Owned<ComponentInstance, CloseComponent>;
