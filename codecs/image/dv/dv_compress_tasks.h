// The DV compressor's encoder tasks as a test may shape them.
#pragma once

#include "host/threads/mp_tasks.h"

// What the tasks are made with: the host's services, which a test may replace (before the instances it
// affects make their tasks) to give another processor count or a failing task creation.
struct DVCTaskServices {
    ItemCount (*processorsScheduled)();
    VYStatus (*createTask)(TaskProc entry, void* parameter, ByteCount stackSize, MPQueueID notifyQueue,
                           void* terminationParameter1, void* terminationParameter2, MPTaskOptions options,
                           MPTaskID* task);
};
void DVCSetTaskServices(const DVCTaskServices* services);  // null: the host's own
