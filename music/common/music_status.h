// The music components written as classes raise exceptions inside and answer results at each selector
// routine: out of memory -108; a raised 32-bit status as it is; a raised 16-bit status sign-extended;
// anything else the memory manager's last error, or -1 when that is 0. Without instance storage: -1.
#pragma once

#include <cstdint>
#include <new>

#include "host/core/status.h"
#include "host/memory/memory.h"

namespace music {

// What a routine raises to report a status of either width.
struct MusicStatus32 {
    int32_t status;
};
struct MusicStatus16 {
    int16_t status;
};

template <class Storage, class Body>
VYStatus GuardMusicCall(Storage* storage, Body body) {
    if (storage == nullptr) return -1;
    try {
        return body(*storage);
    } catch (const std::bad_alloc&) {
        return kErrMemFull;
    } catch (const MusicStatus32& s) {
        return s.status;
    } catch (const MusicStatus16& s) {
        return s.status;
    } catch (...) {
        const VYStatus err = MemError();
        return err != kErrNone ? err : -1;
    }
}

}  // namespace music
