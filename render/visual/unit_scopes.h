// Scoped holds for the visual units' routines: a unit base's processing and configuring mutexes held for
// a scope (made from the unit's globals, whose `base` is the base instance), and object references and
// pixel buffers released at its end.
#pragma once

#include "host/bedrock/bkbase.h"
#include "host/interfaces/visualunit_glue.h"
#include "host/pixelbuffer/pixel_buffer.h"

namespace visual_scopes {

template <typename Globals>
class Processing {
  public:
    explicit Processing(const Globals* g) : base_(g->base) { VYVUGrabProcessingMutex(base_); }
    ~Processing() { VYVUReturnProcessingMutex(base_); }
    Processing(const Processing&) = delete;
    Processing& operator=(const Processing&) = delete;

  private:
    ComponentInstance base_;
};

template <typename Globals>
class Configuring {
  public:
    explicit Configuring(const Globals* g) : base_(g->base) { VYVUGrabConfiguringMutex(base_); }
    ~Configuring() { VYVUReturnConfiguringMutex(base_); }
    Configuring(const Configuring&) = delete;
    Configuring& operator=(const Configuring&) = delete;

  private:
    ComponentInstance base_;
};

// One object reference released at the end of a scope.
struct OwnedRef {
    BKTypeRef ref = nullptr;
    OwnedRef() = default;
    explicit OwnedRef(BKTypeRef r) : ref(r) {}
    OwnedRef(const OwnedRef&) = delete;
    OwnedRef& operator=(const OwnedRef&) = delete;
    ~OwnedRef() {
        if (ref != nullptr) BKRelease(ref);
    }
};

struct OwnedBuffer {
    FWBufferRef ref = nullptr;
    OwnedBuffer() = default;
    OwnedBuffer(const OwnedBuffer&) = delete;
    OwnedBuffer& operator=(const OwnedBuffer&) = delete;
    ~OwnedBuffer() { FWBufferRelease(ref); }
};

}  // namespace visual_scopes
