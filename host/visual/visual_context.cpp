#include "host/visual/visual_context.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <unordered_set>

#include "host/core/status.h"
#include "host/graphics/graphics.h"

struct VYVisualContext {
    std::atomic<long> refs{1};
    VYImageQueueServer server{};
    void* refCon = nullptr;
};

struct VYImageQueue {
    std::mutex lock;
    std::condition_variable quiet;
    VYVisualContextRef context = nullptr;  // under lock
    VYImageQueueTrackingProc proc = nullptr;
    void* refCon = nullptr;
    int busy = 0;  // server calls and reports under way, under lock
    bool disposing = false;
};

namespace {

struct Queues {
    std::mutex lock;
    std::unordered_set<VYImageQueueRef> live;
};
Queues& AllQueues() {
    static Queues* q = new Queues;
    return *q;
}

// The queue, counted busy while the caller uses it; null for a queue that is unknown or going.
VYImageQueueRef Enter(VYImageQueueRef queue) {
    Queues& all = AllQueues();
    std::lock_guard<std::mutex> hold(all.lock);
    if (queue == nullptr || !all.live.count(queue)) return nullptr;
    std::lock_guard<std::mutex> q(queue->lock);
    if (queue->disposing) return nullptr;
    ++queue->busy;
    return queue;
}

void Leave(VYImageQueueRef queue) {
    std::lock_guard<std::mutex> q(queue->lock);
    if (--queue->busy == 0) queue->quiet.notify_all();
}

}  // namespace

OSStatus VYVisualContextCreateForImageQueueServer(const VYImageQueueServer* server, void* refCon,
                                                  VYVisualContextRef* out) {
    if (out != nullptr) *out = nullptr;
    if (server == nullptr || out == nullptr || server->enqueue == nullptr || server->flush == nullptr)
        return kErrParam;
    auto* c = new VYVisualContext;
    c->server = *server;
    c->refCon = refCon;
    *out = c;
    return noErr;
}

VYVisualContextRef VYVisualContextRetain(VYVisualContextRef context) {
    if (context != nullptr) context->refs.fetch_add(1);
    return context;
}

void VYVisualContextRelease(VYVisualContextRef context) {
    if (context != nullptr && context->refs.fetch_sub(1) == 1) delete context;
}

OSStatus VYImageQueueCreate(VYImageQueueTrackingProc proc, void* refCon, VYImageQueueRef* out) {
    if (out == nullptr) return kErrParam;
    auto* q = new VYImageQueue;
    q->proc = proc;
    q->refCon = refCon;
    Queues& all = AllQueues();
    std::lock_guard<std::mutex> hold(all.lock);
    all.live.insert(q);
    *out = q;
    return noErr;
}

OSStatus VYImageQueueConnect(VYImageQueueRef queue, VYVisualContextRef context) {
    if (Enter(queue) == nullptr) return kErrParam;
    VYVisualContextRef old = nullptr;
    {
        std::lock_guard<std::mutex> q(queue->lock);
        old = queue->context;
        queue->context = VYVisualContextRetain(context);
    }
    VYVisualContextRelease(old);
    Leave(queue);
    return noErr;
}

OSStatus VYImageQueueEnqueue(VYImageQueueRef queue, FWImageBufferRef buffer, const TimeRecord* time,
                             uint32_t flags) {
    if (buffer == nullptr || Enter(queue) == nullptr) return kErrParam;
    VYVisualContextRef c = nullptr;
    {
        std::lock_guard<std::mutex> q(queue->lock);
        c = VYVisualContextRetain(queue->context);
    }
    const OSStatus st = c != nullptr ? c->server.enqueue(c->refCon, queue, buffer, time, flags) : -1;
    VYVisualContextRelease(c);
    Leave(queue);
    return st;
}

OSStatus VYImageQueueFlush(VYImageQueueRef queue) {
    if (Enter(queue) == nullptr) return kErrParam;
    VYVisualContextRef c = nullptr;
    {
        std::lock_guard<std::mutex> q(queue->lock);
        c = VYVisualContextRetain(queue->context);
    }
    const OSStatus st = c != nullptr ? c->server.flush(c->refCon, queue) : noErr;
    VYVisualContextRelease(c);
    Leave(queue);
    return st;
}

void VYImageQueueReport(VYImageQueueRef queue, FWImageBufferRef buffer, uint32_t flags) {
    // A server reports from inside its own enqueue too: the queue is then already counted busy once.
    if (Enter(queue) == nullptr) return;
    if (queue->proc != nullptr) queue->proc(buffer, flags, queue->refCon);
    Leave(queue);
}

OSStatus VYImageQueueDispose(VYImageQueueRef queue) {
    {
        Queues& all = AllQueues();
        std::lock_guard<std::mutex> hold(all.lock);
        if (queue == nullptr || !all.live.count(queue)) return kErrParam;
        std::lock_guard<std::mutex> q(queue->lock);
        if (queue->disposing) return kErrParam;
        queue->disposing = true;
    }
    VYVisualContextRef c = nullptr;
    {
        std::unique_lock<std::mutex> q(queue->lock);
        // A call under way finishes first (bounded: server procedures return).
        queue->quiet.wait(q, [&] { return queue->busy == 0; });
        c = queue->context;
        queue->context = nullptr;
    }
    VYVisualContextRelease(c);
    {
        Queues& all = AllQueues();
        std::lock_guard<std::mutex> hold(all.lock);
        all.live.erase(queue);
    }
    delete queue;
    return noErr;
}

FWImageBufferRef VYCreateNullPixelBuffer() {
    static FWPixelBufferRef placeholder = [] {
        FWPixelBufferRef b = nullptr;
        FWPixelBufferCreate(nullptr, 1, 1, k32ARGBPixelFormat, nullptr, &b);
        return b;
    }();
    return FWBufferRetain(placeholder);
}

Boolean VYIsNullPixelBuffer(FWImageBufferRef buffer) {
    if (buffer == nullptr) return false;
    FWImageBufferRef n = VYCreateNullPixelBuffer();
    const bool same = n == buffer;
    FWBufferRelease(n);
    return same;
}

size_t VYLiveImageQueueCount() {
    Queues& all = AllQueues();
    std::lock_guard<std::mutex> hold(all.lock);
    return all.live.size();
}
