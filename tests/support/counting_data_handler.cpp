/*
 * Serves data handler calls from the bytes of the one object `current` points to, whichever
 * instance is called. Reads go through Schedule, which copies at once or queues them in `pending`;
 * queued reads end either in Deliver, reached from the task and finish selectors, or in a cancel.
 * The queues and counters are changed under a recursive lock. Schedule and Deliver give up their
 * hold on it before they run a completion, so other threads can use the handler meanwhile.
 */
#include "tests/support/counting_data_handler.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "host/components/component_base.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/memory/memory.h"

// While null, only open, close and version are answered; other selectors get
// kErrBadComponentSelector.
CountingDataHandler* CountingDataHandler::current = nullptr;

namespace {

// Does not check the parameter count, so a case may only ask for slots that its selector carries.
template <class T>
T Arg(const ComponentParameters* p, size_t i) {
    return FromComponentSlot<T>(p->params[i]);
}

// Copies the whole range or nothing. With 10 bytes held, offset 8 and size 2 pass, while size 3
// ends at 11 and gives kErrEOF. The sum is unsigned 64-bit, so an offset near the top of the
// signed range cannot wrap.
VYStatus Copy(CountingDataHandler* s, Ptr buffer, int64_t offset, SInt32 size) {
    if (offset < 0 || size < 0 ||
        static_cast<uint64_t>(offset) + static_cast<uint64_t>(size) > s->bytes.size())
        return kErrEOF;
    std::memcpy(buffer, s->bytes.data() + offset, static_cast<size_t>(size));
    return kErrNone;
}

// A read without a schedule record is served at once even while holdScheduled is set. An immediate
// read reports its status twice, to the completion and as the result.
VYStatus Schedule(CountingDataHandler* s, Ptr buffer, int64_t offset, SInt32 size, RefConType refCon,
                         DataHSchedulePtr sched, DataHCompletionUPP completion) {
    std::unique_lock<std::recursive_mutex> guard(s->lock);
    // Counted before the outcome is known, so reads that run past the end are included.
    ++s->reads;
    s->offsets.push_back(offset);
    // Reads without an extended record add nothing here, so an index into `priorities` need not
    // match the one into `offsets`.
    if (sched && sched->extendedID == static_cast<SInt32>(FourCC("xtnd")))
        s->priorities.push_back(sched->priority);
    if (sched && s->holdScheduled) {
        s->pending.push_back({buffer, offset, size, refCon, completion});
        return kErrNone;
    }
    const VYStatus err = Copy(s, buffer, offset, size);
    guard.unlock();
    if (completion) completion(buffer, refCon, err);
    return err;
}

VYStatus Dispatch(ComponentParameters* p, void*) {
    // Answered before `current` is looked at, so an instance can be opened and closed with no
    // handler set.
    switch (p->what) {
        case kComponentOpenSelect:
        case kComponentCloseSelect:
            return kErrNone;
        case kComponentVersionSelect:
            return 0x00010000;
        default:
            break;
    }
    CountingDataHandler* s = CountingDataHandler::current;
    if (!s) return kErrBadComponentSelector;
    switch (p->what) {
        case kDataHCanUseDataRefSelect:
            *Arg<SInt32*>(p, 1) = s->writable ? kDataHCanRead | kDataHCanWrite : kDataHCanRead;
            return kErrNone;
        case kDataHCreateFileSelect:
        case kDataHDeleteFileSelect: {
            if (!s->writable) return kErrBadComponentSelector;
            std::lock_guard<std::recursive_mutex> guard(s->lock);
            ++(p->what == kDataHCreateFileSelect ? s->creates : s->deletes);
            s->bytes.clear();
            return kErrNone;
        }
        case kDataHOpenForWriteSelect:
        case kDataHCloseForWriteSelect:
            return s->writable ? kErrNone : kErrBadComponentSelector;
        case kDataHSetDataRefSelect:
        case kDataHOpenForReadSelect:
        case kDataHCloseForReadSelect:
        case kDataHPlaybackHintsSelect:
            return kErrNone;
        case kDataHTaskSelect:
            if (!s->neverComplete) s->Deliver();
            return kErrNone;
        case kDataHScheduleData64Select: {
            // only32 is tested before status64, so it wins when both are set. Reads refused by
            // either are not counted.
            if (s->only32) return kErrBadComponentSelector;
            if (s->status64) return s->status64;
            {
                // The lock is held just for the counter. If it were still held at the call below,
                // the unlock in Schedule would undo only one level of it and the completion would
                // run locked.
                std::lock_guard<std::recursive_mutex> guard(s->lock);
                ++s->reads64;
            }
            const wide* at = Arg<const wide*>(p, 1);
            return Schedule(s, Arg<Ptr>(p, 0), WideToInt64(*at), Arg<SInt32>(p, 2), Arg<RefConType>(p, 3),
                            Arg<DataHSchedulePtr>(p, 4), Arg<DataHCompletionUPP>(p, 5));
        }
        case kDataHScheduleDataSelect: {
            {
                std::lock_guard<std::recursive_mutex> guard(s->lock);
                ++s->reads32;
            }
            return Schedule(s, Arg<Ptr>(p, 0), Arg<SInt32>(p, 1), Arg<SInt32>(p, 2), Arg<RefConType>(p, 3),
                            Arg<DataHSchedulePtr>(p, 4), Arg<DataHCompletionUPP>(p, 5));
        }
        case kDataHFinishDataSelect: {
            Ptr buffer = Arg<Ptr>(p, 0);
            const bool cancel = Arg<Boolean>(p, 1) != 0;
            if (cancel) {
                // A read being completed now is waited for: no completion runs after this returns.
                for (;;) {
                    // The lock is taken afresh on each turn, because Deliver needs it to remove
                    // the buffer from `inFlight`.
                    std::unique_lock<std::recursive_mutex> guard(s->lock);
                    if (std::find(s->inFlight.begin(), s->inFlight.end(), buffer) == s->inFlight.end()) break;
                    guard.unlock();
                    std::this_thread::yield();
                }
                std::lock_guard<std::recursive_mutex> guard(s->lock);
                for (auto it = s->pending.begin(); it != s->pending.end(); ++it) {
                    if (it->buffer == buffer) {
                        // Copied because the erase invalidates the iterator, and the completion
                        // still needs the fields.
                        const CountingDataHandler::Pending cancelled = *it;
                        s->pending.erase(it);
                        ++s->cancels;
                        // Without a cancelStatus the read is dropped and its completion does not
                        // run. With one, the completion runs under the lock, which is recursive,
                        // so it may call the handler again on this thread.
                        if (s->cancelStatus && cancelled.completion)
                            cancelled.completion(cancelled.buffer, cancelled.refCon, s->cancelStatus);
                        return kErrNone;
                    }
                }
                // No held read uses this buffer: it was completed already or was not queued.
                return kErrParam;
            }
            if (s->neverComplete) return kErrNone;
            // A null buffer completes whatever is held and succeeds even when that is nothing; a
            // named buffer that is not held gives kErrParam.
            return s->Deliver(buffer) > 0 || !buffer ? kErrNone : kErrParam;
        }
        case kDataHGetFileSize64Select: {
            std::lock_guard<std::recursive_mutex> guard(s->lock);
            ++s->fileSizeAsks;
            return s->status64 && !s->only32 ? s->status64 : kErrBadComponentSelector;
        }
        case kDataHGetFileSizeSelect: {
            std::lock_guard<std::recursive_mutex> guard(s->lock);
            ++s->fileSizeAsks32;
            *Arg<SInt32*>(p, 0) = static_cast<SInt32>(s->bytes.size());
            return kErrNone;
        }
        case kDataHWrite64Select:
        case kDataHWriteSelect: {
            const bool wide64 = p->what == kDataHWrite64Select;
            if (wide64 && s->only32) return kErrBadComponentSelector;
            if (wide64 && s->status64) return s->status64;
            std::lock_guard<std::recursive_mutex> guard(s->lock);
            ++(wide64 ? s->writes64 : s->writes32);
            // The limit counts both forms together: with failWriteAt 3, two 64-bit writes succeed
            // and a 32-bit write after them fails, as do later ones. Failed writes stay counted
            // but change no bytes.
            if (s->failWriteAt && s->writes64 + s->writes32 >= s->failWriteAt) return kErrIO;
            const int64_t at = wide64 ? WideToInt64(*Arg<const wide*>(p, 1)) : int64_t(Arg<SInt32>(p, 1));
            const SInt32 size = Arg<SInt32>(p, 2);
            if (at < 0 || size < 0 || at + size > (int64_t(1) << 30)) return kErrParam;  // kept in memory
            // Grows and does not shrink: with 10 bytes held, 4 bytes written at 12 make 16, and
            // bytes 10 and 11 are zero.
            if (s->bytes.size() < size_t(at + size)) s->bytes.resize(size_t(at + size));
            std::memcpy(&s->bytes[size_t(at)], Arg<Ptr>(p, 0), size_t(size));
            return kErrNone;
        }
        default:
            return kErrBadComponentSelector;
    }
}

}  // namespace

// Takes one read per turn and searches again from the front, because the queue may change while a
// completion runs unlocked. With a null buffer, reads that a completion queues are therefore
// served in the same call.
int CountingDataHandler::Deliver(Ptr buffer) {
    int done = 0;
    for (;;) {
        Pending next{};
        VYStatus err = kErrNone;
        {
            std::lock_guard<std::recursive_mutex> guard(lock);
            auto it = pending.begin();
            // A null buffer stops at the first entry, so reads are completed in the order they
            // were queued.
            while (it != pending.end() && buffer && it->buffer != buffer)
                ++it;
            if (it == pending.end()) break;
            next = *it;
            pending.erase(it);
            // Done under the same lock as the erase, so a cancel on another thread finds the read
            // in one list or the other, not in neither.
            inFlight.push_back(next.buffer);
            // A read past the end still counts as delivered; its completion gets kErrEOF.
            err = Copy(this, next.buffer, next.offset, next.size);
        }
        ++done;
        if (next.completion) next.completion(next.buffer, next.refCon, err);
        {
            std::lock_guard<std::recursive_mutex> guard(lock);
            // Removes a single entry, as the same buffer can be in flight more than once. This
            // turn's own entry is still listed, so find succeeds.
            inFlight.erase(std::find(inFlight.begin(), inFlight.end(), next.buffer));
        }
        // A named buffer completes one read at most, even when several are held for it.
        if (buffer) break;
    }
    return done;
}

size_t CountingDataHandler::PendingCount() {
    std::lock_guard<std::recursive_mutex> guard(lock);
    return pending.size();
}

// The first call registers the component and later calls return the same one, so tests change
// handlers through `current` and not by registering again.
Component CountingDataHandler::Register() {
    static Component component =
        RegisterComponentWithEntry({{FourCC("dhlr"), kCountingDataRefType, FourCC("test"), 0, 0},
                                    Dispatch,
                                    "Counting",
                                    nullptr,
                                    0x00010000});
    return component;
}

// The caller owns the handle. Its contents do not choose a source, since setting the data
// reference succeeds without looking at them.
Handle CountingDataRef() {
    Handle h = NewHandle(4);
    std::memcpy(*h, "src!", 4);
    return h;
}
