// The process's blocks of codec memory: those out, by address, and those kept, newest last.
#include "host/icm/codec_memory_blocks.h"

#include <cstdlib>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

struct Kept {
    Ptr block;
    size_t capacity;
};

// A block is either in out or in kept, never in both, and keptBytes is the sum of the kept
// capacities. The lock guards all three.
struct Blocks {
    std::mutex lock;
    std::unordered_map<Ptr, size_t> out;  // block -> capacity
    std::vector<Kept> kept;               // newest last
    size_t keptBytes = 0;
};

// The record is allocated once and never deleted, so blocks can still be given back while static
// objects are being destroyed at exit.
Blocks& Process() {
    static Blocks* blocks = new Blocks;
    return *blocks;
}

}  // namespace

Ptr NewCodecMemoryBlock(size_t size) {
    if (size == 0) size = 1;
    Blocks& b = Process();
    {
        std::lock_guard<std::mutex> hold(b.lock);
        // Searched from the newest back.
        for (size_t k = b.kept.size(); k-- > 0;) {
            const Kept s = b.kept[k];
            // A kept block of 4096 bytes serves requests from 3584 to 4096 bytes, because at most
            // 512 may go unused. It keeps its full capacity in the books.
            if (s.capacity >= size && s.capacity - size <= s.capacity / 8) {
                b.kept.erase(b.kept.begin() + static_cast<std::ptrdiff_t>(k));
                b.keptBytes -= s.capacity;
                b.out.emplace(s.block, s.capacity);
                return s.block;
            }
        }
    }
    void* mem = nullptr;
    // Allocated with the lock released, so a slow system call does not hold up other threads.
    if (::posix_memalign(&mem, kCodecMemoryBlockAlignment, size) != 0 || mem == nullptr) return nullptr;
    const Ptr block = static_cast<Ptr>(mem);
    std::lock_guard<std::mutex> hold(b.lock);
    b.out.emplace(block, size);
    return block;
}

size_t CodecMemoryBlockCapacity(Ptr block) {
    Blocks& b = Process();
    std::lock_guard<std::mutex> hold(b.lock);
    const auto it = b.out.find(block);
    return it == b.out.end() ? 0 : it->second;
}

void DisposeCodecMemoryBlock(Ptr block) {
    if (block == nullptr) return;
    Blocks& b = Process();
    std::vector<Ptr> freed;
    {
        std::lock_guard<std::mutex> hold(b.lock);
        const auto it = b.out.find(block);
        // A block that is not out, such as one already given back, is ignored.
        if (it == b.out.end()) return;
        const size_t capacity = it->second;
        b.out.erase(it);
        if (capacity > kKeptCodecMemoryBytes) {
            freed.push_back(block);
        } else {
            b.kept.push_back({block, capacity});
            b.keptBytes += capacity;
            // With 10 MB kept, giving back 8 MB makes 18, so the 10 MB block goes and 8 remain.
            // The newest block always survives, as it fits the limit alone.
            while (b.keptBytes > kKeptCodecMemoryBytes) {
                freed.push_back(b.kept.front().block);
                b.keptBytes -= b.kept.front().capacity;
                b.kept.erase(b.kept.begin());
            }
        }
    }
    for (Ptr p : freed)
        std::free(p);
}

size_t KeptCodecMemoryBytes() {
    Blocks& b = Process();
    std::lock_guard<std::mutex> hold(b.lock);
    return b.keptBytes;
}

size_t CodecMemoryBlocksOut() {
    Blocks& b = Process();
    std::lock_guard<std::mutex> hold(b.lock);
    return b.out.size();
}

void FreeKeptCodecMemoryBlocks() {
    Blocks& b = Process();
    std::vector<Kept> kept;
    {
        std::lock_guard<std::mutex> hold(b.lock);
        // The list is taken over under the lock and freed outside it.
        kept.swap(b.kept);
        b.keptBytes = 0;
    }
    for (const Kept& s : kept)
        std::free(s.block);
}
