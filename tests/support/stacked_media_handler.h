// A media handler for tests, stacked on the sample-table base the way a derived handler is:
// opening it opens the base and makes the new instance the base's target; a target call is kept
// and passed on to the base; closing it closes the base. Every other call goes to the handler's
// hook first, and what the hook leaves goes to the base unchanged.
//
//   std::optional<VYStatus> SpyHook(StackedMediaGlobals* g, ComponentParameters* p) {
//       if (p->what != kMediaCCBlowChunksSelect) return std::nullopt;  // the base answers
//       ...
//       return kErrNone;
//   }
//   RegisterComponentWithEntry({{kMediaHandlerComponentType, FourCC("tSpy"), FourCC("test"), 0, 0},
//                               StackedMediaEntry<SpyHook>, "Spy", nullptr, 0x00010000});
#pragma once

#include <optional>

#include "host/components/components.h"

struct StackedMediaGlobals {
    ComponentInstance self;
    ComponentInstance base;    // the sample-table base it opened
    ComponentInstance target;  // itself, or the handler stacked on it
};

// Takes a call over with its result, or returns nullopt to pass it on to the base.
using StackedMediaHook = std::optional<VYStatus> (*)(StackedMediaGlobals* g, ComponentParameters* p);

// The dispatch of a stacked handler whose own part is `hook` (null: it passes everything on).
VYStatus StackedMediaDispatch(ComponentParameters* p, void* storage, StackedMediaHook hook);

template <StackedMediaHook Hook>
VYStatus StackedMediaEntry(ComponentParameters* p, void* storage) {
    return StackedMediaDispatch(p, storage, Hook);
}

// The base under an open stacked handler.
ComponentInstance StackedMediaBase(ComponentInstance handler);

// While it lives, the bundle's own media handler of a media type is unregistered, so that a
// test's handler of that type is the one the movie toolbox opens; it is registered again after.
class HiddenBundleMediaHandler {
  public:
    explicit HiddenBundleMediaHandler(OSType mediaType);
    ~HiddenBundleMediaHandler();
    HiddenBundleMediaHandler(const HiddenBundleMediaHandler&) = delete;
    HiddenBundleMediaHandler& operator=(const HiddenBundleMediaHandler&) = delete;

  private:
    const ComponentRegistration* registration_ = nullptr;
};
