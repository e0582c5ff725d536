// A visual context for tests: it serves its image queues by recording every enqueue (the buffer retained,
// its time and flags) and flush, and can make a queue report on a buffer it holds.
#pragma once

#include <mutex>
#include <vector>

#include "host/visual/visual_context.h"

namespace vistrel::test {

class TestVisualContext {
  public:
    struct Enqueued {
        VYImageQueueRef queue;
        FWImageBufferRef buffer;  // retained until the context goes
        bool null;                // the placeholder of an empty frame
        bool timed;
        int64_t value;
        VYTimeScale scale;
        uint32_t flags;
    };
    TestVisualContext();
    ~TestVisualContext();
    TestVisualContext(const TestVisualContext&) = delete;
    TestVisualContext& operator=(const TestVisualContext&) = delete;

    VYVisualContextRef context() const { return context_; }
    std::vector<Enqueued> Frames();
    int Flushes();
    // The queue that enqueued frame i reports flags on its buffer.
    void Report(size_t i, uint32_t flags);

  private:
    static VYStatus Enqueue(void* refCon, VYImageQueueRef queue, FWImageBufferRef buffer,
                            const TimeRecord* time, uint32_t flags);
    static VYStatus Flush(void* refCon, VYImageQueueRef queue);
    VYVisualContextRef context_ = nullptr;
    std::mutex lock_;
    std::vector<Enqueued> frames_;
    int flushes_ = 0;
};

}  // namespace vistrel::test
