/*
 * Creates a visual context whose image queues call back into this object. Enqueue and Flush get
 * the object through the refCon and record under the lock, which Frames, Flushes and Report also
 * take.
 */
#include "tests/support/test_visual_context.h"

#include "host/core/status.h"

namespace vistrel::test {

TestVisualContext::TestVisualContext() {
    // The object's own address is the refCon, so it must not move while the context exists.
    const VYImageQueueServer server{Enqueue, Flush};
    VYVisualContextCreateForImageQueueServer(&server, this, &context_);
}

TestVisualContext::~TestVisualContext() {
    VYVisualContextRelease(context_);
    // One release for each retain in Enqueue; a buffer enqueued twice is released twice.
    for (Enqueued& e : frames_)
        FWBufferRelease(e.buffer);
}

// The copied entries carry no retain of their own, so their buffers are good only while this
// object lives.
std::vector<TestVisualContext::Enqueued> TestVisualContext::Frames() {
    std::lock_guard<std::mutex> hold(lock_);
    return frames_;
}

int TestVisualContext::Flushes() {
    std::lock_guard<std::mutex> hold(lock_);
    return flushes_;
}

// Does nothing if there is no frame i. The entry is copied and the lock released before the queue
// is called, since a report that led to another enqueue would otherwise deadlock.
void TestVisualContext::Report(size_t i, uint32_t flags) {
    Enqueued e{};
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (i >= frames_.size()) return;
        e = frames_[i];
    }
    VYImageQueueReport(e.queue, e.buffer, flags);
}

VYStatus TestVisualContext::Enqueue(void* refCon, VYImageQueueRef queue, FWImageBufferRef buffer,
                                    const TimeRecord* time, uint32_t flags) {
    auto* self = static_cast<TestVisualContext*>(refCon);
    // Without a time, value and scale are 0 and `timed` is false, which tells such a frame from
    // one timed at 0.
    Enqueued e{queue,
               FWBufferRetain(buffer),
               VYIsNullPixelBuffer(buffer) != 0,
               time != nullptr,
               time != nullptr ? WideToInt64(time->value) : 0,
               time != nullptr ? time->scale : 0,
               flags};
    std::lock_guard<std::mutex> hold(self->lock_);
    self->frames_.push_back(e);
    return kErrNone;
}

VYStatus TestVisualContext::Flush(void* refCon, VYImageQueueRef) {
    auto* self = static_cast<TestVisualContext*>(refCon);
    std::lock_guard<std::mutex> hold(self->lock_);
    ++self->flushes_;
    return kErrNone;
}

}  // namespace vistrel::test
