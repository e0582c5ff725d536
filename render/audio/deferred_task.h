// Deferred interrupt tasks: work that runs on the render thread at a render-cycle
// boundary, before (PreRender) and after (PostRender) each render of a processor's audio
// unit. A task manager hangs one task, or several through a multi-task it owns, on the
// unit with a single render notification.
//
// Threads. The hooks run on the render thread. AddTask, RemoveTask, Attach and Detach
// run on client threads and take no lock; while the manager is attached and its
// notification installed, a change of its tasks takes the notification off first (the
// host's removal waits for a render in progress) and puts it back afterwards, so a
// render never walks a task list that is changing.
#pragma once

#include <atomic>
#include <vector>

#include "host/core/audio_format.h"
#include "host/core/status.h"
#include "host/interfaces/audio_unit_glue.h"

class AudioContextProcessor;

class AudioContextDeferredInterruptTask {
  public:
    virtual ~AudioContextDeferredInterruptTask();
    virtual VYStatus PreRender(SonorelUnitRenderActionFlags flags, const AudioTimeStamp* timeStamp, UInt32 bus,
                               UInt32 frames, AudioBufferList* bufferList);
    virtual VYStatus PostRender(SonorelUnitRenderActionFlags flags, const AudioTimeStamp* timeStamp, UInt32 bus,
                                UInt32 frames, AudioBufferList* bufferList);
    // PreRender when the pre-render flag is set, else PostRender; 0.
    virtual VYStatus Render(SonorelUnitRenderActionFlags flags, const AudioTimeStamp* timeStamp, UInt32 bus,
                            UInt32 frames, AudioBufferList* bufferList);
};

// Several tasks, run in the order they were added. It does not own them.
class AudioContextDeferredInterruptMultiTask : public AudioContextDeferredInterruptTask {
  public:
    ~AudioContextDeferredInterruptMultiTask() override;
    VYStatus Render(SonorelUnitRenderActionFlags flags, const AudioTimeStamp* timeStamp, UInt32 bus,
                    UInt32 frames, AudioBufferList* bufferList) override;
    VYStatus AddTask(AudioContextDeferredInterruptTask* task);     // kErrMemFull when it cannot grow
    VYStatus RemoveTask(AudioContextDeferredInterruptTask* task);  // the first occurrence; -1 if absent
    bool Contains(AudioContextDeferredInterruptTask* task) const;
    size_t TaskCount() const { return m_tasks.size(); }

    static VYStatus Allocate(AudioContextDeferredInterruptMultiTask** out);
    static VYStatus Deallocate(AudioContextDeferredInterruptMultiTask* multiTask);  // null passes

  private:
    std::vector<AudioContextDeferredInterruptTask*> m_tasks;
};

class AudioContextDeferredInterruptTaskManager {
  public:
    AudioContextDeferredInterruptTaskManager() = default;
    AudioContextDeferredInterruptTaskManager(const AudioContextDeferredInterruptTaskManager&) = delete;
    AudioContextDeferredInterruptTaskManager& operator=(const AudioContextDeferredInterruptTaskManager&) =
        delete;
    virtual ~AudioContextDeferredInterruptTaskManager();

    VYStatus Attach(AudioContextProcessor* processor);
    VYStatus Detach();
    VYStatus AddTask(AudioContextDeferredInterruptTask* task);
    VYStatus RemoveTask(AudioContextDeferredInterruptTask* task);
    // Add or remove the render notification while attached (0 when detached).
    VYStatus InstallHelper();
    VYStatus UninstallHelper();

    // The render notification: the task's Render with the notification's action flags.
    static VYStatus DeferredInterruptTaskHelper(void* refCon, SonorelUnitRenderActionFlags* actionFlags,
                                                const AudioTimeStamp* timeStamp, UInt32 bus, UInt32 frames,
                                                AudioBufferList* bufferList);

    AudioContextProcessor* AttachedProcessor() const { return m_processor; }

  private:
    bool HasTask() const;
    SonorelUnit Unit() const;

    AudioContextProcessor* m_processor = nullptr;
    std::atomic<AudioContextDeferredInterruptTask*> m_task{nullptr};
    UInt32 m_multi = 0;  // m_task is a multi-task this manager made
};
