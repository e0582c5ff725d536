#include "codecs/base/transfer/transfer_bands.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

std::atomic<unsigned> gThreads{0};
std::atomic<uint32_t> gMinBandPixels{kYUVTransferMinBandPixels};
std::atomic<uint64_t> gBandedPasses{0};

unsigned ThreadsInForce() {
    const unsigned set = gThreads.load(std::memory_order_relaxed);
    if (set != 0) return set;
    // The converters are bound by memory: past four threads a pass is no quicker, and on a busy
    // machine slower for the wake-ups.
    return std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
}

// One caller's bands. Every field is read and written under the pool's mutex, so a worker never touches
// a batch after the caller has seen its last band done and gone.
struct Batch {
    void (*job)(void*, int32_t);
    void* arg;
    int32_t count;
    int32_t next = 0;  // the first band not yet started
    int32_t done = 0;
};

struct Pool {
    std::mutex mutex;
    std::condition_variable work;      // a batch with bands to start was opened
    std::condition_variable finished;  // a batch's last band ended
    std::vector<Batch*> open;          // batches with bands running or to start
    unsigned workers = 0;

    // A band to start, from the oldest batch that has one.
    bool Claim(Batch** batch, int32_t* band) {
        for (Batch* b : open) {
            if (b->next < b->count) {
                *batch = b;
                *band = b->next++;
                return true;
            }
        }
        return false;
    }

    void Work() {
        std::unique_lock<std::mutex> hold(mutex);
        for (;;) {
            Batch* b = nullptr;
            int32_t band = 0;
            if (!Claim(&b, &band)) {
                work.wait(hold);
                continue;
            }
            hold.unlock();
            b->job(b->arg, band);
            hold.lock();
            if (++b->done == b->count) finished.notify_all();
        }
    }

    // Workers up to `wanted` (under the mutex); a thread that cannot be made leaves the pool smaller,
    // and the callers draw the bands it would have.
    void Grow(unsigned wanted) {
        while (workers < wanted) {
            try {
                std::thread([this] { Work(); }).detach();
            } catch (const std::system_error&) {
                return;
            }
            ++workers;
        }
    }
};

// Made once and never destroyed: its workers wait on it until the process ends.
Pool& ThePool() {
    static Pool* pool = new Pool;
    return *pool;
}

}  // namespace

unsigned YUVTransferSetBandThreads(unsigned threads, uint32_t minBandPixels) {
    gMinBandPixels.store(std::max<uint32_t>(minBandPixels, 1), std::memory_order_relaxed);
    return gThreads.exchange(std::min(threads, 64u), std::memory_order_relaxed);
}

unsigned YUVTransferBandThreads() {
    return ThreadsInForce();
}

int32_t YUVTransferBandCount(int32_t rows, int32_t columns) {
    if (rows <= 1 || columns <= 0) return 1;
    const unsigned threads = ThreadsInForce();
    if (threads <= 1) return 1;
    const uint64_t pixels = static_cast<uint64_t>(rows) * static_cast<uint64_t>(columns);
    const uint64_t fit = pixels / gMinBandPixels.load(std::memory_order_relaxed);
    // More bands than threads: a worker woken late finds the bands taken by the others, rather than the
    // whole pass waiting for its share.
    const uint64_t bands = std::min<uint64_t>({fit, static_cast<uint64_t>(rows), kYUVTransferMaxBands});
    return bands < 2 ? 1 : static_cast<int32_t>(bands);
}

void YUVTransferRunBands(int32_t count, void (*job)(void* arg, int32_t band), void* arg) {
    if (count <= 1) {
        if (count == 1) job(arg, 0);
        return;
    }
    gBandedPasses.fetch_add(1, std::memory_order_relaxed);
    Pool& pool = ThePool();
    Batch batch{job, arg, count};
    std::unique_lock<std::mutex> hold(pool.mutex);
    const unsigned helpers = std::min<unsigned>(ThreadsInForce(), static_cast<unsigned>(count)) - 1;
    pool.Grow(helpers);
    pool.open.push_back(&batch);
    for (unsigned k = 0; k < helpers; ++k)
        pool.work.notify_one();
    while (batch.next < batch.count) {
        const int32_t band = batch.next++;
        hold.unlock();
        job(arg, band);
        hold.lock();
        ++batch.done;
    }
    pool.finished.wait(hold, [&] { return batch.done == batch.count; });
    pool.open.erase(std::find(pool.open.begin(), pool.open.end(), &batch));
}

uint64_t YUVTransferBandedPasses() {
    return gBandedPasses.load(std::memory_order_relaxed);
}
