// Event queues between client threads and the render thread.
//
// Client threads schedule timed events (a parameter change at a sample time, a ramp, a
// flush of everything after a time); the render thread takes them up at render-cycle
// boundaries. Events travel through singly linked lists whose heads are changed only
// by compare-and-swap:
//   free list          events ready for reuse (last in, first out)
//   posting list       posted by clients, newest first
//   posting ramp list  flush markers for the ramps, newest first
//   active list        time order; render thread only
//   active ramp list   time order; render thread only
// Merging a posting list reverses it (posting order) and inserts each event after every
// event of the sorted list whose time is at most its own. A flush marker instead removes
// every event of the sorted list at or after its time (and then itself): it cancels what
// was posted before it and nothing posted after it. Posting stamps every event and marker
// with a number from one counter, and a marker removes only events stamped before it, so
// the marker a flush also posts on the ramp list spares the ramps posted after the flush
// whichever cycle brings them there.
//
// Threads. Any number of clients may acquire, schedule and flush at once with one
// render thread. Clients pop the free list one at a time (a client-side mutex), so an
// event can never be handed out twice; the render thread only pushes onto it and never
// waits. A flush of everything (time 0 or earlier, no payload) empties the lists in
// place only while no render thread uses the queue (SetRendering(false), the state a
// queue starts in); while one does, it posts a marker at the lowest time instead, with
// the same effect at the next merge. Nothing on the render side allocates.
#pragma once

#include <atomic>
#include <mutex>

#include "host/interfaces/audio_context_types.h"
#include "render/audio/deferred_task.h"

class AudioContextDeferredInterruptTaskEvent {
  public:
    virtual ~AudioContextDeferredInterruptTaskEvent();

    AudioContextDeferredInterruptTaskEvent* m_next = nullptr;
    Float64 m_time = 0;        // sample frames of the owner's time line
    UInt32 m_flushMarker = 0;  // non-zero: a flush marker
    // Posting order across the queue's lists (0: none given, before everything posted).
    UInt64 m_sequence = 0;
};

// Event types of a scheduled task queue.
inline constexpr UInt32 kAudioContextEventFlushMarker = 1;
inline constexpr UInt32 kAudioContextEventValue = 2;
inline constexpr UInt32 kAudioContextEventRamp = 3;

class AudioContextScheduledTaskEvent : public AudioContextDeferredInterruptTaskEvent {
  public:
    ~AudioContextScheduledTaskEvent() override;
    // Time, marker (type 1) and type, and a copy of the payload; the payload's status.
    VYStatus SetEvent(UInt32 type, SInt64 time, const AudioContextOpaquePayload* payload);
    // Copies the payload whole into the event's buffer, growing it when too small.
    // kErrMemFull when it cannot grow (the event then has no payload); kErrParam for a
    // payload whose size does not cover its own size word. A null payload leaves none.
    VYStatus CopyPayload(const AudioContextOpaquePayload* payload);
    // The payload, or null; PayloadSize() bytes of it are valid.
    const AudioContextOpaquePayload* Payload() const {
        return m_payload && m_payloadSize ? static_cast<const AudioContextOpaquePayload*>(m_payload)
                                          : nullptr;
    }
    UInt32 PayloadSize() const { return m_payload ? m_payloadSize : 0; }

    UInt32 m_type = 0;
    void* m_payload = nullptr;  // owned
    UInt32 m_capacity = 0;
    UInt32 m_payloadSize = 0;  // of the payload copied last
};

class AudioContextDeferredInterruptTaskEventQueue : public AudioContextDeferredInterruptTask {
  public:
    using Event = AudioContextDeferredInterruptTaskEvent;

    AudioContextDeferredInterruptTaskEventQueue() = default;
    AudioContextDeferredInterruptTaskEventQueue(const AudioContextDeferredInterruptTaskEventQueue&) = delete;
    AudioContextDeferredInterruptTaskEventQueue& operator=(
        const AudioContextDeferredInterruptTaskEventQueue&) = delete;
    // Flushes, then destroys every event (no render thread may use the queue any more).
    ~AudioContextDeferredInterruptTaskEventQueue() override;

    // Render thread: merge the posting list, then process the events due in the cycle
    // (time up to the cycle's sample time + frames - 1).
    VYStatus PreRender(SonorelUnitRenderActionFlags flags, const AudioTimeStamp* timeStamp, UInt32 bus,
                       UInt32 frames, AudioBufferList* bufferList) override;

    virtual Event* AllocateNewEvent();  // null when out of memory
    // Every event of the active list to the free list.
    virtual VYStatus ProcessFlushMarker(Event* event);
    // An event whose time has come; the default recycles it.
    virtual VYStatus ProcessEvent(Event* event, Float64 cycleStart, UInt32 frames);
    // An event leaving a list unprocessed (also a marker once it has acted).
    virtual VYStatus FlushEvent(Event* event);
    // Every event of the posting, active, posting ramp and active ramp lists to the free
    // list. Only while no render thread uses the queue.
    virtual VYStatus Flush();

    // ---- Client side ----
    // A free event (made when the free list is empty; null when out of memory), its
    // next pointer cleared.
    Event* AcquireFreeEvent();
    static void PushAtomic(Event* event, std::atomic<Event*>& head);
    // Whether a render thread may use the queue now (see the header).
    void SetRendering(bool rendering);
    bool Rendering() const { return m_rendering.load(); }

    // ---- Render side ----
    static Event* PopAtomic(std::atomic<Event*>& head);
    static Event* RemoveAllAtomic(std::atomic<Event*>& head);
    static bool AlterHeadAtomic(std::atomic<Event*>& head, Event* expected, Event* replacement);
    static Event* ScanFirstForTime(Event* head, Float64 time);
    static Event* RemoveFirstForTime(Event*& head, Float64 time);
    static Event* ReverseOrder(Event* head);
    void MigratePostingToActive();
    void MigratePostingRampToActiveRamp();
    void AddSorted(Event* event, Event*& head);
    // A ramp the render thread takes up or carries into the next cycle: into the active
    // ramp list (kept there, not posted again, so that a marker posted meanwhile finds it).
    void AddToActiveRamp(Event* event) { AddSorted(event, m_activeRampList); }
    void AddListToActive(Event* list);
    void AddListToActiveRamp(Event* list);
    void FlushQueue(Event*& head);
    void FlushQueue(std::atomic<Event*>& head);
    // Returns an event to the free list.
    void Recycle(Event* event) { PushAtomic(event, m_freeList); }
    // The next posting number (client side, any thread).
    UInt64 NextSequence() { return m_nextSequence.fetch_add(1, std::memory_order_relaxed); }

    bool PostingListEmpty() const { return m_postingList.load() == nullptr; }
    Event* ActiveHead() const { return m_activeList; }
    Event* ActiveRampHead() const { return m_activeRampList; }
    // Unlinks the head of the active list (null when empty).
    Event* TakeActiveHead();
    Event* TakeActiveRampHead();
    std::atomic<Event*>& FreeList() { return m_freeList; }
    std::atomic<Event*>& PostingList() { return m_postingList; }
    std::atomic<Event*>& PostingRampList() { return m_postingRampList; }

  protected:
    // Inserts a list in list order, as AddSorted would one by one.
    void AddListSorted(Event* list, Event*& head);
    // A marker's work: flushes every event of the sorted list at or after its time that was
    // posted before it (every one, for a marker without a number), then the marker.
    void CancelFrom(Event*& head, Event* marker);
    // Client side: serialises an in-place Flush and the change of the rendering state
    // (pops of the free list have a lock of their own).
    std::recursive_mutex& ClientLock() { return m_clientLock; }

  private:
    std::atomic<Event*> m_freeList{nullptr};
    Event* m_activeList = nullptr;
    std::atomic<Event*> m_postingList{nullptr};
    std::atomic<Event*> m_postingRampList{nullptr};
    Event* m_activeRampList = nullptr;
    std::recursive_mutex m_clientLock;
    std::mutex m_popLock;  // clients' pops of the free list, one at a time
    std::atomic<bool> m_rendering{false};
    std::atomic<UInt64> m_nextSequence{1};
};

// Events with a copied payload.
class AudioContextScheduledTaskQueue : public AudioContextDeferredInterruptTaskEventQueue {
  public:
    ~AudioContextScheduledTaskQueue() override;
    Event* AllocateNewEvent() override;
    VYStatus ProcessEvent(Event* event, Float64 cycleStart, UInt32 frames) override;

    // Posts an event of that type at that time with a copy of the payload; the
    // payload's status (the event is posted either way). kErrMemFull when no event can be had.
    VYStatus ScheduleEvent(UInt32 type, SInt64 time, const AudioContextOpaquePayload* payload);
    // Cancels what was posted before, at or after `time`: a flush marker on the posting
    // list (and on the posting ramp list while ramps are in use). At time 0 or earlier
    // without a payload everything goes (see the header for how).
    VYStatus FlushBeyondTime(SInt64 time, const AudioContextOpaquePayload* payload);

    std::atomic<UInt32> m_rampsInUse{0};

  private:
    VYStatus PostMarker(Float64 time, UInt64 sequence, const AudioContextOpaquePayload* payload,
                        std::atomic<Event*>& list);
};
