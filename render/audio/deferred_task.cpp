// Deferred interrupt tasks and their manager (see deferred_task.h).
#include "render/audio/deferred_task.h"

#include <algorithm>
#include <new>

#include "render/audio/audio_context_processor.h"

AudioContextDeferredInterruptTask::~AudioContextDeferredInterruptTask() = default;

// Both hooks do nothing by default, so a subclass overrides just the one it needs.
VYStatus AudioContextDeferredInterruptTask::PreRender(SonorelUnitRenderActionFlags, const AudioTimeStamp*,
                                                      UInt32, UInt32, AudioBufferList*) {
    return kErrNone;
}

VYStatus AudioContextDeferredInterruptTask::PostRender(SonorelUnitRenderActionFlags, const AudioTimeStamp*,
                                                       UInt32, UInt32, AudioBufferList*) {
    return kErrNone;
}

// Each call runs exactly one hook, and the hook's status is dropped: a task that fails neither
// stops the render nor reports its error from here.
VYStatus AudioContextDeferredInterruptTask::Render(SonorelUnitRenderActionFlags flags,
                                                   const AudioTimeStamp* timeStamp, UInt32 bus, UInt32 frames,
                                                   AudioBufferList* bufferList) {
    if (flags & kSonorelUnitRenderActionPreRender) {
        PreRender(flags, timeStamp, bus, frames, bufferList);
    } else {
        PostRender(flags, timeStamp, bus, frames, bufferList);
    }
    return kErrNone;
}

// ---- Multi-task ------------------------------------------------------------------

AudioContextDeferredInterruptMultiTask::~AudioContextDeferredInterruptMultiTask() = default;

// Calls each task's own Render, so a task that overrides Render itself still works here. The order
// is the same at both boundaries: with A then B added, A's PostRender also runs before B's.
VYStatus AudioContextDeferredInterruptMultiTask::Render(SonorelUnitRenderActionFlags flags,
                                                        const AudioTimeStamp* timeStamp, UInt32 bus,
                                                        UInt32 frames, AudioBufferList* bufferList) {
    for (AudioContextDeferredInterruptTask* task : m_tasks)
        task->Render(flags, timeStamp, bus, frames, bufferList);
    return kErrNone;
}

// Duplicates are accepted: a task added twice runs twice at each boundary and takes two removals
// to go. When push_back throws, the vector is left as it was.
VYStatus AudioContextDeferredInterruptMultiTask::AddTask(AudioContextDeferredInterruptTask* task) {
    try {
        m_tasks.push_back(task);
    } catch (const std::bad_alloc&) {
        return kErrMemFull;
    }
    return kErrNone;
}

VYStatus AudioContextDeferredInterruptMultiTask::RemoveTask(AudioContextDeferredInterruptTask* task) {
    const auto it = std::find(m_tasks.begin(), m_tasks.end(), task);
    if (it == m_tasks.end()) return kErrQueueElementNotFound;
    // erase shifts the later tasks down, which keeps the running order of those that remain.
    m_tasks.erase(it);
    return kErrNone;
}

bool AudioContextDeferredInterruptMultiTask::Contains(AudioContextDeferredInterruptTask* task) const {
    return std::find(m_tasks.begin(), m_tasks.end(), task) != m_tasks.end();
}

// On kErrMemFull, *out has been set to null, so the caller can still pass it to Deallocate.
VYStatus AudioContextDeferredInterruptMultiTask::Allocate(AudioContextDeferredInterruptMultiTask** out) {
    if (!out) return kErrParam;
    *out = new (std::nothrow) AudioContextDeferredInterruptMultiTask;
    return *out ? kErrNone : kErrMemFull;
}

VYStatus AudioContextDeferredInterruptMultiTask::Deallocate(
    AudioContextDeferredInterruptMultiTask* multiTask) {
    delete multiTask;
    return kErrNone;
}

// ---- Manager ---------------------------------------------------------------------

AudioContextDeferredInterruptTaskManager::~AudioContextDeferredInterruptTaskManager() {
    // The notification holds a raw pointer to this manager, so it has to go before the multi-task
    // is freed and the manager's memory is released.
    if (m_processor && HasTask()) UninstallHelper();
    if (m_multi)
        AudioContextDeferredInterruptMultiTask::Deallocate(
            static_cast<AudioContextDeferredInterruptMultiTask*>(m_task.load()));
}

// While attached, this also serves as the test for whether the notification should be installed. A
// multi-task that has been emptied counts as no task, though m_task is still non-null.
bool AudioContextDeferredInterruptTaskManager::HasTask() const {
    AudioContextDeferredInterruptTask* task = m_task.load();
    if (!task) return false;
    return !m_multi || static_cast<AudioContextDeferredInterruptMultiTask*>(task)->TaskCount() > 0;
}

SonorelUnit AudioContextDeferredInterruptTaskManager::Unit() const {
    return m_processor ? m_processor->SonorelUnitInstance() : nullptr;
}

VYStatus AudioContextDeferredInterruptTaskManager::InstallHelper() {
    if (!m_processor) return kErrNone;
    // The function and this together identify the notification; UninstallHelper has to pass the
    // same pair to take it off.
    return SonorelUnitAddRenderNotify(Unit(), &DeferredInterruptTaskHelper, this);
}

VYStatus AudioContextDeferredInterruptTaskManager::UninstallHelper() {
    if (!m_processor) return kErrNone;
    return SonorelUnitRemoveRenderNotify(Unit(), &DeferredInterruptTaskHelper, this);
}

VYStatus AudioContextDeferredInterruptTaskManager::Attach(AudioContextProcessor* processor) {
    // Already attached: the call succeeds but keeps the present processor, even if another is
    // passed. Call Detach first to move the manager.
    if (m_processor) return kErrNone;
    m_processor = processor;
    // With no tasks yet, only the processor is recorded; the first AddTask installs the
    // notification.
    if (!processor || !HasTask()) return kErrNone;
    const VYStatus err = InstallHelper();
    if (err != kErrNone) m_processor = nullptr;  // nothing installed: not attached
    return err;
}

VYStatus AudioContextDeferredInterruptTaskManager::Detach() {
    if (!m_processor) return kErrNone;
    if (HasTask()) {
        // If removal fails, the manager stays attached, so m_processor still names the unit and
        // Detach can be tried again. The tasks are kept in either case, ready for a later Attach.
        if (VYStatus err = UninstallHelper()) return err;
    }
    m_processor = nullptr;
    return kErrNone;
}

VYStatus AudioContextDeferredInterruptTaskManager::AddTask(AudioContextDeferredInterruptTask* task) {
    if (!task) return kErrParam;
    // While the notification is in place a render may be walking the tasks: take it off
    // around the change.
    const bool installed = m_processor && HasTask();
    if (installed) {
        if (VYStatus err = UninstallHelper()) return err;
    }
    VYStatus err = kErrNone;
    AudioContextDeferredInterruptTask* current = m_task.load();
    // Storage grows in steps: adding A stores A itself, adding B replaces it with a multi-task
    // holding A and B, and adding C appends to that multi-task.
    if (!current) {
        m_task.store(task);
    } else if (!m_multi) {
        AudioContextDeferredInterruptMultiTask* multi = nullptr;
        err = AudioContextDeferredInterruptMultiTask::Allocate(&multi);
        // The existing task goes in first, so it keeps running ahead of the new one.
        if (err == kErrNone) err = multi->AddTask(current);
        if (err == kErrNone) err = multi->AddTask(task);
        if (err == kErrNone) {
            m_task.store(multi);
            m_multi = 1;
        } else {
            // m_task still points to the earlier task here, so a failed switch frees just the
            // container and leaves the manager as it was.
            AudioContextDeferredInterruptMultiTask::Deallocate(multi);
        }
    } else {
        err = static_cast<AudioContextDeferredInterruptMultiTask*>(current)->AddTask(task);
    }
    // Tests the state after the change, not installed: the first task added while attached had no
    // notification to take off but needs one now. It also runs when the add failed, so that the
    // earlier tasks keep being called.
    if (m_processor && HasTask()) {
        const VYStatus again = InstallHelper();
        // An error from the add takes precedence over one from reinstalling.
        if (err == kErrNone) err = again;
    }
    return err;
}

VYStatus AudioContextDeferredInterruptTaskManager::RemoveTask(AudioContextDeferredInterruptTask* task) {
    AudioContextDeferredInterruptTask* current = m_task.load();
    bool present = false;
    // m_multi tells what m_task points to, so it must be checked before the cast.
    if (current && !m_multi) {
        present = current == task;
    } else if (current) {
        present = static_cast<AudioContextDeferredInterruptMultiTask*>(current)->Contains(task);
    }
    // Checked before the notification is touched, so asking for an absent task doesn't disturb
    // rendering.
    if (!present) return kErrQueueElementNotFound;

    const bool installed = m_processor && HasTask();
    if (installed) {
        if (VYStatus err = UninstallHelper()) return err;
    }
    if (!m_multi) {
        m_task.store(nullptr);
    } else {
        // The multi-task stays in place even when this leaves it with one task or none; m_multi
        // remains 1 and a later AddTask appends to it.
        static_cast<AudioContextDeferredInterruptMultiTask*>(current)->RemoveTask(task);
    }
    // Removing the last task leaves the notification off, so an idle manager costs the render
    // thread nothing.
    if (installed && HasTask()) return InstallHelper();
    return kErrNone;
}

VYStatus AudioContextDeferredInterruptTaskManager::DeferredInterruptTaskHelper(
    void* refCon, SonorelUnitRenderActionFlags* actionFlags, const AudioTimeStamp* timeStamp, UInt32 bus,
    UInt32 frames, AudioBufferList* bufferList) {
    auto* manager = static_cast<AudioContextDeferredInterruptTaskManager*>(refCon);
    if (!manager) return kErrNone;
    AudioContextDeferredInterruptTask* task = manager->m_task.load();
    // Null action flags are passed as 0, which the base Render treats as the post-render boundary.
    if (task) task->Render(actionFlags ? *actionFlags : 0, timeStamp, bus, frames, bufferList);
    return kErrNone;
}
