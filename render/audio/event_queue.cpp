// Event queues (see event_queue.h).
#include "render/audio/event_queue.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

// ---- Events ----------------------------------------------------------------------

AudioContextDeferredInterruptTaskEvent::~AudioContextDeferredInterruptTaskEvent() = default;

AudioContextScheduledTaskEvent::~AudioContextScheduledTaskEvent() {
    std::free(m_payload);
}

VYStatus AudioContextScheduledTaskEvent::CopyPayload(const AudioContextOpaquePayload* payload) {
    m_payloadSize = 0;
    if (!payload) return kErrNone;
    if (m_capacity != 0 && !m_payload) return kErrParam;
    const UInt32 size = payload->size;
    if (size < sizeof(UInt32)) return kErrParam;
    if (m_capacity < size) {
        std::free(m_payload);
        m_payload = std::calloc(1, size);
        m_capacity = m_payload ? size : 0;
        if (!m_payload) return kErrMemFull;
    }
    std::memcpy(m_payload, payload, size);
    m_payloadSize = size;
    return kErrNone;
}

VYStatus AudioContextScheduledTaskEvent::SetEvent(UInt32 type, SInt64 time,
                                                  const AudioContextOpaquePayload* payload) {
    m_time = static_cast<Float64>(time);
    m_flushMarker = type == kAudioContextEventFlushMarker ? 1 : 0;
    m_type = type;
    return CopyPayload(payload);
}

// ---- List operations -------------------------------------------------------------

using Event = AudioContextDeferredInterruptTaskEvent;
using Queue = AudioContextDeferredInterruptTaskEventQueue;

void Queue::PushAtomic(Event* event, std::atomic<Event*>& head) {
    Event* old = head.load(std::memory_order_relaxed);
    do {
        event->m_next = old;
    } while (!head.compare_exchange_weak(old, event, std::memory_order_release, std::memory_order_relaxed));
}

Event* Queue::PopAtomic(std::atomic<Event*>& head) {
    Event* old = head.load(std::memory_order_acquire);
    while (old && !head.compare_exchange_weak(old, old->m_next, std::memory_order_acquire,
                                              std::memory_order_acquire)) {
    }
    if (old) old->m_next = nullptr;
    return old;
}

Event* Queue::RemoveAllAtomic(std::atomic<Event*>& head) {
    // An empty list costs a load, not a locked exchange.
    if (!head.load(std::memory_order_relaxed)) return nullptr;
    return head.exchange(nullptr, std::memory_order_acquire);
}

bool Queue::AlterHeadAtomic(std::atomic<Event*>& head, Event* expected, Event* replacement) {
    return head.compare_exchange_strong(expected, replacement, std::memory_order_acq_rel);
}

Event* Queue::ScanFirstForTime(Event* head, Float64 time) {
    return head && head->m_time <= time ? head : nullptr;
}

Event* Queue::RemoveFirstForTime(Event*& head, Float64 time) {
    Event* first = ScanFirstForTime(head, time);
    if (first) {
        head = first->m_next;
        first->m_next = nullptr;
    }
    return first;
}

Event* Queue::ReverseOrder(Event* head) {
    Event* reversed = nullptr;
    while (head) {
        Event* next = head->m_next;
        head->m_next = reversed;
        reversed = head;
        head = next;
    }
    return reversed;
}

// ---- The queue -------------------------------------------------------------------

Queue::~AudioContextDeferredInterruptTaskEventQueue() {
    Queue::Flush();
    Event* e = m_freeList.exchange(nullptr);
    while (e) {
        Event* next = e->m_next;
        delete e;
        e = next;
    }
}

Event* Queue::AllocateNewEvent() {
    return new (std::nothrow) Event;
}

Event* Queue::AcquireFreeEvent() {
    Event* event;
    {
        // One popper at a time: between reading the head and swapping in its successor
        // no other client can take the head, hand it back and leave it on top again.
        std::lock_guard<std::mutex> lock(m_popLock);
        event = PopAtomic(m_freeList);
    }
    if (!event) event = AllocateNewEvent();
    if (event) {
        event->m_next = nullptr;
        event->m_sequence = 0;
    }
    return event;
}

void Queue::FlushQueue(Event*& head) {
    Event* e = head;
    head = nullptr;
    while (e) {
        Event* next = e->m_next;
        FlushEvent(e);
        Recycle(e);
        e = next;
    }
}

void Queue::FlushQueue(std::atomic<Event*>& head) {
    Event* list = RemoveAllAtomic(head);
    FlushQueue(list);
}

VYStatus Queue::ProcessFlushMarker(Event*) {
    FlushQueue(m_activeList);
    return kErrNone;
}

VYStatus Queue::ProcessEvent(Event* event, Float64, UInt32) {
    Recycle(event);
    return kErrNone;
}

void Queue::SetRendering(bool rendering) {
    // Under the client lock: an in-place flush under way ends before a render may begin.
    std::lock_guard<std::recursive_mutex> lock(m_clientLock);
    m_rendering.store(rendering);
}

VYStatus Queue::FlushEvent(Event* event) {
    event->m_flushMarker = 0;
    return kErrNone;
}

VYStatus Queue::Flush() {
    std::lock_guard<std::recursive_mutex> lock(m_clientLock);
    FlushQueue(m_postingList);
    FlushQueue(m_activeList);
    FlushQueue(m_postingRampList);
    FlushQueue(m_activeRampList);
    return kErrNone;
}

void Queue::CancelFrom(Event*& head, Event* marker) {
    // What was posted before the marker, at or after its time, goes; the sorted list keeps
    // its head part and the later postings, in order.
    Event** link = &head;
    while (*link && (*link)->m_time < marker->m_time)
        link = &(*link)->m_next;
    Event* cancelled = nullptr;
    Event** cancelledTail = &cancelled;
    while (Event* e = *link) {
        if (marker->m_sequence == 0 || e->m_sequence < marker->m_sequence) {
            *link = e->m_next;
            *cancelledTail = e;
            cancelledTail = &e->m_next;
        } else {
            link = &e->m_next;
        }
    }
    *cancelledTail = nullptr;
    FlushQueue(cancelled);
    FlushEvent(marker);
    Recycle(marker);
}

void Queue::AddSorted(Event* event, Event*& head) {
    event->m_next = nullptr;
    if (event->m_flushMarker) {
        CancelFrom(head, event);
        return;
    }
    // After every event whose time is at most the event's own.
    Event** link = &head;
    while (*link && (*link)->m_time <= event->m_time)
        link = &(*link)->m_next;
    event->m_next = *link;
    *link = event;
}

namespace {

// Two lists sorted by time into one; on equal times the events of `older` come first.
Event* MergeByTime(Event* older, Event* newer) {
    Event* head = nullptr;
    Event** tail = &head;
    while (older && newer) {
        Event*& next = newer->m_time < older->m_time ? newer : older;
        *tail = next;
        tail = &next->m_next;
        next = next->m_next;
    }
    *tail = older ? older : newer;
    return head;
}

// A stable merge sort of a list by time (nothing allocated; recursion depth log n).
Event* SortByTime(Event* list) {
    if (!list || !list->m_next) return list;
    Event* slow = list;
    for (Event* fast = list->m_next; fast && fast->m_next; fast = fast->m_next->m_next)
        slow = slow->m_next;
    Event* second = slow->m_next;
    slow->m_next = nullptr;
    return MergeByTime(SortByTime(list), SortByTime(second));
}

}  // namespace

void Queue::AddListSorted(Event* list, Event*& head) {
    if (list && !list->m_next) {  // one event (the common case): no run to sort
        AddSorted(list, head);
        return;
    }
    // The list in posting order is cut at its flush markers: each run of events between
    // two markers is sorted and merged in (after the events already there at equal
    // times), then the marker acts on everything merged so far. The result is that of
    // inserting the events one by one, in time linear in the lists' lengths per run.
    while (list) {
        Event* run = nullptr;
        Event** runTail = &run;
        while (list && !list->m_flushMarker) {
            *runTail = list;
            runTail = &list->m_next;
            list = list->m_next;
        }
        *runTail = nullptr;
        if (run) head = MergeByTime(head, SortByTime(run));
        if (list) {
            Event* marker = list;
            list = list->m_next;
            marker->m_next = nullptr;
            CancelFrom(head, marker);
        }
    }
}

void Queue::AddListToActive(Event* list) {
    AddListSorted(list, m_activeList);
}

void Queue::AddListToActiveRamp(Event* list) {
    AddListSorted(list, m_activeRampList);
}

void Queue::MigratePostingToActive() {
    Event* list = RemoveAllAtomic(m_postingList);
    if (list) AddListToActive(ReverseOrder(list));
}

void Queue::MigratePostingRampToActiveRamp() {
    Event* list = RemoveAllAtomic(m_postingRampList);
    if (list) AddListToActiveRamp(ReverseOrder(list));
}

Event* Queue::TakeActiveHead() {
    Event* e = m_activeList;
    if (e) {
        m_activeList = e->m_next;
        e->m_next = nullptr;
    }
    return e;
}

Event* Queue::TakeActiveRampHead() {
    Event* e = m_activeRampList;
    if (e) {
        m_activeRampList = e->m_next;
        e->m_next = nullptr;
    }
    return e;
}

VYStatus Queue::PreRender(SonorelUnitRenderActionFlags, const AudioTimeStamp* timeStamp, UInt32, UInt32 frames,
                          AudioBufferList*) {
    MigratePostingToActive();
    if (!timeStamp || frames == 0) return kErrNone;
    const Float64 start = timeStamp->mSampleTime;
    const Float64 last = start + static_cast<Float64>(frames) - 1;
    while (Event* e = RemoveFirstForTime(m_activeList, last))
        ProcessEvent(e, start, frames);
    return kErrNone;
}

// ---- Scheduled task queue --------------------------------------------------------

AudioContextScheduledTaskQueue::~AudioContextScheduledTaskQueue() = default;

Event* AudioContextScheduledTaskQueue::AllocateNewEvent() {
    return new (std::nothrow) AudioContextScheduledTaskEvent;
}

VYStatus AudioContextScheduledTaskQueue::ProcessEvent(Event* event, Float64, UInt32) {
    Recycle(event);
    return kErrNone;
}

VYStatus AudioContextScheduledTaskQueue::ScheduleEvent(UInt32 type, SInt64 time,
                                                       const AudioContextOpaquePayload* payload) {
    auto* event = static_cast<AudioContextScheduledTaskEvent*>(AcquireFreeEvent());
    if (!event) return kErrMemFull;
    const VYStatus status = event->SetEvent(type, time, payload);
    event->m_sequence = NextSequence();
    PushAtomic(event, PostingList());
    return status;
}

VYStatus AudioContextScheduledTaskQueue::PostMarker(Float64 time, UInt64 sequence,
                                                    const AudioContextOpaquePayload* payload,
                                                    std::atomic<Event*>& list) {
    auto* event = static_cast<AudioContextScheduledTaskEvent*>(AcquireFreeEvent());
    if (!event) return kErrMemFull;
    const VYStatus status = event->SetEvent(kAudioContextEventFlushMarker, 0, payload);
    event->m_time = time;
    event->m_sequence = sequence;
    PushAtomic(event, list);
    return status;
}

VYStatus AudioContextScheduledTaskQueue::FlushBeyondTime(SInt64 time,
                                                         const AudioContextOpaquePayload* payload) {
    Float64 at = static_cast<Float64>(time);
    if (time <= 0 && !payload) {
        // The render thread owns the active lists: while it may be using them, a marker
        // at the lowest time empties them at its next merge instead.
        std::lock_guard<std::recursive_mutex> lock(ClientLock());
        if (!Rendering()) return Flush();
        at = std::numeric_limits<Float64>::lowest();
    }
    // Both markers carry one number: each cancels what was posted before the flush.
    const UInt64 sequence = NextSequence();
    VYStatus status = PostMarker(at, sequence, payload, PostingList());
    if (m_rampsInUse.load()) {
        const VYStatus second = PostMarker(at, sequence, payload, PostingRampList());
        if (status == kErrNone) status = second;
        m_rampsInUse.store(1);
    }
    return status;
}
