// The video decode thread: a queue of task records under one lock and a thread that runs them in order.
#include "host/icm/video_decode_task.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "host/core/status.h"

namespace {

// The lock guards the other fields. The queue holds the callers' own records, not copies, so a
// record must stay valid until it is taken off.
struct DecodeTaskState {
    std::mutex lock;
    std::condition_variable wake;
    std::deque<ICMVideoDecodeTaskRecord*> queue;
    bool started = false;
    std::thread::id thread;
};

DecodeTaskState& S() {
    static DecodeTaskState* state = new DecodeTaskState;  // lives as long as the process, as its thread
    return *state;
}

void DecodeThreadMain() {
    DecodeTaskState& s = S();
    std::unique_lock<std::mutex> hold(s.lock);
    for (;;) {
        s.wake.wait(hold, [&] { return !s.queue.empty(); });
        ICMVideoDecodeTaskRecord* task = s.queue.front();
        s.queue.pop_front();
        task->qLink = nullptr;
        // Copied under the lock, because a record off the queue may be changed or installed again
        // once the lock is released. The procedure runs unlocked so that it can itself install
        // tasks; the mutex is not recursive.
        const ICMVideoDecodeTaskProcPtr proc = task->proc;
        const RefConType param = task->param;
        hold.unlock();
        proc(param);
        hold.lock();
    }
}

}  // namespace

VYStatus ICMInstallVideoDecodeTask(ICMVideoDecodeTaskRecord* task) {
    if (task == nullptr || task->proc == nullptr) return kErrParam;
    DecodeTaskState& s = S();
    std::lock_guard<std::mutex> hold(s.lock);
    // A record still waiting is not queued twice, yet reports success. One whose procedure is
    // already running can be queued again.
    for (ICMVideoDecodeTaskRecord* waiting : s.queue)
        if (waiting == task) return kErrNone;
    if (!s.started) {
        std::thread t(DecodeThreadMain);
        // Read before detach, which clears the object's id.
        s.thread = t.get_id();
        t.detach();
        s.started = true;
    }
    task->qLink = nullptr;
    if (!s.queue.empty()) s.queue.back()->qLink = task;
    s.queue.push_back(task);
    s.wake.notify_one();
    return kErrNone;
}

bool ICMIsVideoDecodeThread() {
    DecodeTaskState& s = S();
    std::lock_guard<std::mutex> hold(s.lock);
    return s.started && s.thread == std::this_thread::get_id();
}
