// A table from 64-bit keys to small values for the host's registries of live things
// (pointer blocks, movie objects, object tokens), which every thread consults on every
// call. The table is split by key into shards, each with its own lock and its own
// open-addressed array. Changes take the shard's lock; lookups take no lock at all: they
// read the array optimistically and keep the answer only when the shard's change counter
// shows that no change overlapped them (after two overlapped tries a lookup takes the lock).
// So threads looking up the same keys only read shared memory, and threads changing
// different keys seldom meet on one lock or one cache line.
//
// Keys are nonzero and never ~0 (the two mark empty and removed slots; they are never
// found and cannot be inserted); addresses and 32-bit tokens qualify. Values are small
// trivially copyable records, copied in and out whole.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

// The fences that order a lookup's reads and a change's writes around the change counter. GCC warns
// that ThreadSanitizer does not model standalone fences (-Wtsan); here that costs nothing: every
// field the fences order is itself atomic, so no access of the map can be a data race in its eyes
// whatever the ordering, and the fences stay what a real run relies on.
#if defined(__SANITIZE_THREAD__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wtsan"
#endif
inline void ChangesFence(std::memory_order order) {
    std::atomic_thread_fence(order);
}
#if defined(__SANITIZE_THREAD__)
#pragma GCC diagnostic pop
#endif

// One shard's map. Every change is made by one thread at a time (the caller holds the
// shard's lock); FindConcurrent may run on any thread at any time.
template <typename Value>
class FlatKeyMap {
    static_assert(std::is_trivially_copyable_v<Value>, "values are copied as bytes");

  public:
    static constexpr uint64_t kEmpty = 0;
    static constexpr uint64_t kRemoved = ~uint64_t{0};

    FlatKeyMap() = default;
    ~FlatKeyMap() { delete array_.load(std::memory_order_relaxed); }
    FlatKeyMap(const FlatKeyMap&) = delete;
    FlatKeyMap& operator=(const FlatKeyMap&) = delete;

    // Under the lock: whether the key is present, its value to `out` (when given).
    bool Find(uint64_t key, Value* out = nullptr) const {
        const Array* a = array_.load(std::memory_order_relaxed);
        const Slot* s = a ? findSlot(*a, key) : nullptr;
        if (s && out) *out = s->load();
        return s != nullptr;
    }
    // From any thread without the lock. False when changes kept overlapping the lookup;
    // the caller then takes the lock and calls Find.
    bool FindConcurrent(uint64_t key, Value* out, bool* found) const {
        for (int attempt = 0; attempt < 2; ++attempt) {
            const uint64_t before = changes_.load(std::memory_order_acquire);
            if (before & 1) continue;
            const Array* a = array_.load(std::memory_order_acquire);
            const Slot* s = a ? findSlot(*a, key) : nullptr;
            Value v{};
            if (s) v = s->load();
            ChangesFence(std::memory_order_acquire);
            if (changes_.load(std::memory_order_relaxed) != before) continue;
            if (s && out) *out = v;
            *found = s != nullptr;
            return true;
        }
        return false;
    }
    // False (and nothing changed) when the key is already present or not a key.
    bool Insert(uint64_t key, const Value& value) {
        if (key == kEmpty || key == kRemoved || Find(key)) return false;
        Change c(*this);
        if ((count_ + removed_ + 1) * 2 > capacity()) rebuild();
        Array& a = *array_.load(std::memory_order_relaxed);
        size_t i = home(key, a.mask);
        for (;; i = (i + 1) & a.mask) {
            const uint64_t k = a.slots[i].key.load(std::memory_order_relaxed);
            if (k == kEmpty || k == kRemoved) break;
        }
        if (a.slots[i].key.load(std::memory_order_relaxed) == kRemoved) --removed_;
        a.slots[i].store(key, value);
        ++count_;
        return true;
    }
    // False when the key is absent; otherwise its value goes to `out` (when given).
    bool Erase(uint64_t key, Value* out = nullptr) {
        Array* a = array_.load(std::memory_order_relaxed);
        Slot* s = a ? findSlot(*a, key) : nullptr;
        if (!s) return false;
        if (out) *out = s->load();
        Change c(*this);
        s->key.store(kRemoved, std::memory_order_relaxed);
        --count_;
        ++removed_;
        return true;
    }
    size_t Count() const { return count_; }
    // Under the lock.
    template <typename F>
    void ForEach(F&& f) const {
        const Array* a = array_.load(std::memory_order_relaxed);
        if (!a) return;
        for (size_t i = 0; i <= a->mask; ++i) {
            const uint64_t k = a->slots[i].key.load(std::memory_order_relaxed);
            if (k != kEmpty && k != kRemoved) f(k, a->slots[i].load());
        }
    }

  private:
    static constexpr size_t kWords = (sizeof(Value) + 7) / 8;
    struct Slot {
        std::atomic<uint64_t> key{kEmpty};
        std::atomic<uint64_t> words[kWords] = {};
        Value load() const {
            uint64_t w[kWords];
            for (size_t i = 0; i < kWords; ++i)
                w[i] = words[i].load(std::memory_order_relaxed);
            Value v;
            std::memcpy(&v, w, sizeof v);
            return v;
        }
        void store(uint64_t k, const Value& v) {
            uint64_t w[kWords] = {};
            std::memcpy(w, &v, sizeof v);
            for (size_t i = 0; i < kWords; ++i)
                words[i].store(w[i], std::memory_order_relaxed);
            key.store(k, std::memory_order_relaxed);
        }
    };
    struct Array {
        explicit Array(size_t size) : mask(size - 1), slots(new Slot[size]) {}
        size_t mask;  // size - 1, the size a power of two
        std::unique_ptr<Slot[]> slots;
    };
    // Marks the map as changing while it lives: the counter is odd meanwhile, and a lookup
    // that saw it odd, or saw it move, throws its answer away.
    struct Change {
        explicit Change(FlatKeyMap& m) : map(m) {
            map.changes_.store(map.changes_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
            ChangesFence(std::memory_order_release);
        }
        ~Change() {
            map.changes_.store(map.changes_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
        }
        FlatKeyMap& map;
    };

    static size_t home(uint64_t key, size_t mask) {
        // Fibonacci hashing: addresses share their low bits, so take the product's high bits.
        return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & mask;
    }
    static Slot* findSlot(const Array& a, uint64_t key) {
        if (key == kEmpty || key == kRemoved) return nullptr;
        for (size_t i = home(key, a.mask);; i = (i + 1) & a.mask) {
            const uint64_t k = a.slots[i].key.load(std::memory_order_relaxed);
            if (k == key) return &a.slots[i];
            if (k == kEmpty) return nullptr;
        }
    }
    size_t capacity() const {
        const Array* a = array_.load(std::memory_order_relaxed);
        return a ? a->mask + 1 : 0;
    }
    // Drops removed slots (within a change), in place, or into an array twice as large
    // when live keys fill more than a quarter of this one. A lookup may still be reading
    // an outgrown array, so outgrown arrays are kept; each is half the next, so together
    // they never outweigh the array in use.
    void rebuild() {
        size_t size = capacity() ? capacity() : 16;
        while ((count_ + 1) * 4 > size)
            size *= 2;
        Array* old = array_.load(std::memory_order_relaxed);
        std::vector<std::pair<uint64_t, Value>> live;
        live.reserve(count_);
        ForEach([&](uint64_t k, const Value& v) { live.emplace_back(k, v); });
        Array* a = old;
        if (!old || size != old->mask + 1) {
            a = new Array(size);
            if (old) outgrown_.emplace_back(old);
        } else {
            for (size_t i = 0; i <= a->mask; ++i)
                a->slots[i].key.store(kEmpty, std::memory_order_relaxed);
        }
        for (const auto& [k, v] : live) {
            size_t i = home(k, a->mask);
            while (a->slots[i].key.load(std::memory_order_relaxed) != kEmpty)
                i = (i + 1) & a->mask;
            a->slots[i].store(k, v);
        }
        removed_ = 0;
        array_.store(a, std::memory_order_release);
    }

    std::atomic<Array*> array_{nullptr};
    std::atomic<uint64_t> changes_{0};  // odd while a change is being made
    size_t count_ = 0;                  // live keys
    size_t removed_ = 0;                // slots marked removed, still ending no probe run
    std::vector<std::unique_ptr<Array>> outgrown_;
};

// Keys within one run of 2^kRunShift (blocks one thread allocated in a row, tokens made in
// a row) share a shard, which then stays in that thread's cache; runs are spread over the
// shards by a multiplicative hash.
template <typename Value, unsigned kRunShift, size_t kShards = 64>
class ShardedKeyTable {
    static_assert((kShards & (kShards - 1)) == 0, "shard count is a power of two");

  public:
    using Map = FlatKeyMap<Value>;

    bool Insert(uint64_t key, const Value& value) {
        return WithShard(key, [&](Map& m) { return m.Insert(key, value); });
    }
    bool Erase(uint64_t key, Value* out = nullptr) {
        return WithShard(key, [&](Map& m) { return m.Erase(key, out); });
    }
    // Takes no lock unless changes to the key's shard keep overlapping the lookup.
    bool Find(uint64_t key, Value* out) {
        Shard& s = shards_[shardOf(key)];
        bool found = false;
        if (s.map.FindConcurrent(key, out, &found)) return found;
        std::lock_guard<std::mutex> g(s.lock);
        return s.map.Find(key, out);
    }
    bool Contains(uint64_t key) { return Find(key, nullptr); }

    // Runs f on the key's shard under its lock. A caller that holds two tables' shards at
    // once always takes them in the same table order.
    template <typename F>
    decltype(auto) WithShard(uint64_t key, F&& f) {
        Shard& s = shards_[shardOf(key)];
        std::lock_guard<std::mutex> g(s.lock);
        return f(s.map);
    }
    // Every entry, one shard at a time under its lock: a snapshot of each shard, not of
    // the whole table at one instant.
    template <typename F>
    void ForEach(F&& f) {
        for (Shard& s : shards_) {
            std::lock_guard<std::mutex> g(s.lock);
            s.map.ForEach(f);
        }
    }
    size_t Count() {
        size_t n = 0;
        for (Shard& s : shards_) {
            std::lock_guard<std::mutex> g(s.lock);
            n += s.map.Count();
        }
        return n;
    }

  private:
    static size_t shardOf(uint64_t key) {
        return static_cast<size_t>(((key >> kRunShift) * 0xD6E8FEB86659FD93ull) >> 40) & (kShards - 1);
    }
    struct alignas(64) Shard {
        std::mutex lock;
        Map map;
    };
    Shard shards_[kShards];
};
