// Deferred interrupt tasks and their manager (see deferred_task.h).
#include "render/audio/deferred_task.h"

#include <algorithm>
#include <new>

#include "render/audio/audio_context_processor.h"

AudioContextDeferredInterruptTask::~AudioContextDeferredInterruptTask() = default;

OSStatus AudioContextDeferredInterruptTask::PreRender(AudioUnitRenderActionFlags, const AudioTimeStamp*,
                                                      UInt32, UInt32, AudioBufferList*) {
    return noErr;
}

OSStatus AudioContextDeferredInterruptTask::PostRender(AudioUnitRenderActionFlags, const AudioTimeStamp*,
                                                       UInt32, UInt32, AudioBufferList*) {
    return noErr;
}

OSStatus AudioContextDeferredInterruptTask::Render(AudioUnitRenderActionFlags flags,
                                                   const AudioTimeStamp* timeStamp, UInt32 bus, UInt32 frames,
                                                   AudioBufferList* bufferList) {
    if (flags & kAudioUnitRenderActionPreRender) {
        PreRender(flags, timeStamp, bus, frames, bufferList);
    } else {
        PostRender(flags, timeStamp, bus, frames, bufferList);
    }
    return noErr;
}

// ---- Multi-task ------------------------------------------------------------------

AudioContextDeferredInterruptMultiTask::~AudioContextDeferredInterruptMultiTask() = default;

OSStatus AudioContextDeferredInterruptMultiTask::Render(AudioUnitRenderActionFlags flags,
                                                        const AudioTimeStamp* timeStamp, UInt32 bus,
                                                        UInt32 frames, AudioBufferList* bufferList) {
    for (AudioContextDeferredInterruptTask* task : m_tasks)
        task->Render(flags, timeStamp, bus, frames, bufferList);
    return noErr;
}

OSStatus AudioContextDeferredInterruptMultiTask::AddTask(AudioContextDeferredInterruptTask* task) {
    try {
        m_tasks.push_back(task);
    } catch (const std::bad_alloc&) {
        return kErrMemFull;
    }
    return noErr;
}

OSStatus AudioContextDeferredInterruptMultiTask::RemoveTask(AudioContextDeferredInterruptTask* task) {
    const auto it = std::find(m_tasks.begin(), m_tasks.end(), task);
    if (it == m_tasks.end()) return kErrQueueElementNotFound;
    m_tasks.erase(it);
    return noErr;
}

bool AudioContextDeferredInterruptMultiTask::Contains(AudioContextDeferredInterruptTask* task) const {
    return std::find(m_tasks.begin(), m_tasks.end(), task) != m_tasks.end();
}

OSStatus AudioContextDeferredInterruptMultiTask::Allocate(AudioContextDeferredInterruptMultiTask** out) {
    if (!out) return kErrParam;
    *out = new (std::nothrow) AudioContextDeferredInterruptMultiTask;
    return *out ? noErr : kErrMemFull;
}

OSStatus AudioContextDeferredInterruptMultiTask::Deallocate(
    AudioContextDeferredInterruptMultiTask* multiTask) {
    delete multiTask;
    return noErr;
}

// ---- Manager ---------------------------------------------------------------------

AudioContextDeferredInterruptTaskManager::~AudioContextDeferredInterruptTaskManager() {
    if (m_processor && HasTask()) UninstallHelper();
    if (m_multi)
        AudioContextDeferredInterruptMultiTask::Deallocate(
            static_cast<AudioContextDeferredInterruptMultiTask*>(m_task.load()));
}

bool AudioContextDeferredInterruptTaskManager::HasTask() const {
    AudioContextDeferredInterruptTask* task = m_task.load();
    if (!task) return false;
    return !m_multi || static_cast<AudioContextDeferredInterruptMultiTask*>(task)->TaskCount() > 0;
}

AudioUnit AudioContextDeferredInterruptTaskManager::Unit() const {
    return m_processor ? m_processor->AudioUnitInstance() : nullptr;
}

OSStatus AudioContextDeferredInterruptTaskManager::InstallHelper() {
    if (!m_processor) return noErr;
    return AudioUnitAddRenderNotify(Unit(), &DeferredInterruptTaskHelper, this);
}

OSStatus AudioContextDeferredInterruptTaskManager::UninstallHelper() {
    if (!m_processor) return noErr;
    return AudioUnitRemoveRenderNotify(Unit(), &DeferredInterruptTaskHelper, this);
}

OSStatus AudioContextDeferredInterruptTaskManager::Attach(AudioContextProcessor* processor) {
    if (m_processor) return noErr;
    m_processor = processor;
    if (!processor || !HasTask()) return noErr;
    const OSStatus err = InstallHelper();
    if (err != noErr) m_processor = nullptr;  // nothing installed: not attached
    return err;
}

OSStatus AudioContextDeferredInterruptTaskManager::Detach() {
    if (!m_processor) return noErr;
    if (HasTask()) {
        if (OSStatus err = UninstallHelper()) return err;
    }
    m_processor = nullptr;
    return noErr;
}

OSStatus AudioContextDeferredInterruptTaskManager::AddTask(AudioContextDeferredInterruptTask* task) {
    if (!task) return kErrParam;
    // While the notification is in place a render may be walking the tasks: take it off
    // around the change.
    const bool installed = m_processor && HasTask();
    if (installed) {
        if (OSStatus err = UninstallHelper()) return err;
    }
    OSStatus err = noErr;
    AudioContextDeferredInterruptTask* current = m_task.load();
    if (!current) {
        m_task.store(task);
    } else if (!m_multi) {
        AudioContextDeferredInterruptMultiTask* multi = nullptr;
        err = AudioContextDeferredInterruptMultiTask::Allocate(&multi);
        if (err == noErr) err = multi->AddTask(current);
        if (err == noErr) err = multi->AddTask(task);
        if (err == noErr) {
            m_task.store(multi);
            m_multi = 1;
        } else {
            AudioContextDeferredInterruptMultiTask::Deallocate(multi);
        }
    } else {
        err = static_cast<AudioContextDeferredInterruptMultiTask*>(current)->AddTask(task);
    }
    if (m_processor && HasTask()) {
        const OSStatus again = InstallHelper();
        if (err == noErr) err = again;
    }
    return err;
}

OSStatus AudioContextDeferredInterruptTaskManager::RemoveTask(AudioContextDeferredInterruptTask* task) {
    AudioContextDeferredInterruptTask* current = m_task.load();
    bool present = false;
    if (current && !m_multi) {
        present = current == task;
    } else if (current) {
        present = static_cast<AudioContextDeferredInterruptMultiTask*>(current)->Contains(task);
    }
    if (!present) return kErrQueueElementNotFound;

    const bool installed = m_processor && HasTask();
    if (installed) {
        if (OSStatus err = UninstallHelper()) return err;
    }
    if (!m_multi) {
        m_task.store(nullptr);
    } else {
        static_cast<AudioContextDeferredInterruptMultiTask*>(current)->RemoveTask(task);
    }
    if (installed && HasTask()) return InstallHelper();
    return noErr;
}

OSStatus AudioContextDeferredInterruptTaskManager::DeferredInterruptTaskHelper(
    void* refCon, AudioUnitRenderActionFlags* actionFlags, const AudioTimeStamp* timeStamp, UInt32 bus,
    UInt32 frames, AudioBufferList* bufferList) {
    auto* manager = static_cast<AudioContextDeferredInterruptTaskManager*>(refCon);
    if (!manager) return noErr;
    AudioContextDeferredInterruptTask* task = manager->m_task.load();
    if (task) task->Render(actionFlags ? *actionFlags : 0, timeStamp, bus, frames, bufferList);
    return noErr;
}
