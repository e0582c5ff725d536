// The host's video decode task: one thread of the process that runs the tasks installed on it, one at a
// time, in the order they were installed. Codecs hand decoding and drawing work to it when their
// destination is a pool of buffers and they run inside a deferred task.
#pragma once

#include "host/core/types.h"

struct ICMVideoDecodeTaskRecord;
using ICMVideoDecodeTaskProcPtr = void (*)(RefConType param);

// A task: its procedure runs once on the video decode thread with param. The host owns qLink while the
// task waits; the record is not touched after its procedure starts (the procedure may install it again).
struct ICMVideoDecodeTaskRecord {
    ICMVideoDecodeTaskRecord* qLink;
    int16_t qType;  // kVYVideoDecodeTaskKind
    int16_t flags;  // 0
    ICMVideoDecodeTaskProcPtr proc;
    RefConType param;
    RefConType reserved;  // 0
};
inline constexpr int16_t kVYVideoDecodeTaskKind = 7;

// Queues the task behind those waiting (a task already waiting is not queued twice). The thread is made
// at the first call and lives as long as the process. kErrParam for a null task or procedure.
VYStatus ICMInstallVideoDecodeTask(ICMVideoDecodeTaskRecord* task);

// True on the video decode thread.
bool ICMIsVideoDecodeThread();
