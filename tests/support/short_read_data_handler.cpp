/*
 * Serves reads from a string in memory and cuts long ones short. Instances keep no state of their
 * own: each call goes to the object that `current` points to, so a test sets that pointer before
 * reading and can swap the data behind a component already registered. Both scheduling calls end
 * in one synchronous read, which updates the object's counters.
 */
#include "tests/support/short_read_data_handler.h"

#include <algorithm>
#include <cstring>

#include "host/components/component_base.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/memory/memory.h"

ShortReadDataHandler* ShortReadDataHandler::current = nullptr;

namespace {

template <class T>
T Arg(const ComponentParameters* p, size_t i) {
    return FromComponentSlot<T>(p->params[i]);
}

// Copies the smallest of the requested size, the bytes left and `piece`. With 5000 bytes and a
// piece of 1000, a read of 1500 at 0 copies 1000 and returns kErrEOF, while a read of 1000
// succeeds.
VYStatus Read(ShortReadDataHandler* s, Ptr buffer, int64_t offset, SInt32 size, RefConType refCon,
              DataHCompletionUPP completion) {
    VYStatus err = kErrNone;
    // An offset equal to the length passes: zero bytes can be read there, and a longer read counts
    // as short. Ranges refused here touch neither the buffer nor a counter.
    if (offset < 0 || size < 0 || static_cast<uint64_t>(offset) > s->bytes.size()) {
        err = kErrEOF;
    } else {
        const size_t there = s->bytes.size() - static_cast<size_t>(offset);
        const size_t n = std::min<size_t>({static_cast<size_t>(size), there, static_cast<size_t>(s->piece)});
        std::memcpy(buffer, s->bytes.data() + offset, n);
        if (n < static_cast<size_t>(size)) {
            ++s->shortReads;
            err = kErrEOF;
        } else {
            ++s->wholeReads;
        }
    }
    // The completion runs before the call returns and gets the same status, so a caller must have
    // its state ready before it schedules.
    if (completion) completion(buffer, refCon, err);
    return err;
}

VYStatus Dispatch(ComponentParameters* p, void*) {
    switch (p->what) {
        case kComponentOpenSelect:
        case kComponentCloseSelect:
            return kErrNone;
        case kComponentVersionSelect:
            return 0x00010000;
        default:
            break;
    }
    // Opening, closing and the version are answered above without an object; everything from here
    // on needs one.
    ShortReadDataHandler* s = ShortReadDataHandler::current;
    if (!s) return kErrBadComponentSelector;
    switch (p->what) {
        case kDataHCanUseDataRefSelect:
            *Arg<SInt32*>(p, 1) = kDataHCanRead;
            return kErrNone;
        case kDataHSetDataRefSelect:
        case kDataHOpenForReadSelect:
        case kDataHCloseForReadSelect:
            return kErrNone;
        // The 64-bit form passes its offset through a pointer to a wide, the other form passes it
        // directly as a 32-bit value.
        case kDataHScheduleData64Select:
            return Read(s, Arg<Ptr>(p, 0), WideToInt64(*Arg<const wide*>(p, 1)), Arg<SInt32>(p, 2),
                        Arg<RefConType>(p, 3), Arg<DataHCompletionUPP>(p, 5));
        case kDataHScheduleDataSelect:
            return Read(s, Arg<Ptr>(p, 0), Arg<SInt32>(p, 1), Arg<SInt32>(p, 2), Arg<RefConType>(p, 3),
                        Arg<DataHCompletionUPP>(p, 5));
        case kDataHGetFileSizeSelect:
            *Arg<SInt32*>(p, 0) = static_cast<SInt32>(s->bytes.size());
            return kErrNone;
        default:
            return kErrBadComponentSelector;
    }
}

}  // namespace

Component ShortReadDataHandler::Register() {
    static Component component =
        RegisterComponentWithEntry({{FourCC("dhlr"), kShortReadDataRefType, FourCC("test"), 0, 0},
                                    Dispatch,
                                    "Short reads",
                                    nullptr,
                                    0x00010000});
    return component;
}

Handle ShortReadDataRef() {
    Handle h = NewHandle(4);
    std::memcpy(*h, "shr!", 4);
    return h;
}
