// A table from 64-bit keys to small values for the host's registries of live things
// (pointer blocks, movie objects, object tokens), which every thread consults on every
// call. The table is split by key into shards, each with its own lock and its own
// open-addressed array, so threads working on different keys seldom meet on one lock or
// one cache line, and a lookup is one probe run in one shard.
//
// Keys are nonzero and never ~0 (the two mark empty and removed slots; they are never
// found and cannot be inserted); addresses and 32-bit tokens qualify. Values are copied in and out under the
// shard's lock, so a value read from the table is never torn by a writer on another thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

template <typename Value>
class FlatKeyMap {
  public:
    static constexpr uint64_t kEmpty = 0;
    static constexpr uint64_t kRemoved = ~uint64_t{0};

    // The value of `key`, or null.
    Value* Find(uint64_t key) {
        Slot* s = findSlot(key);
        return s ? &s->value : nullptr;
    }
    // False (and nothing changed) when the key is already present or not a key.
    bool Insert(uint64_t key, const Value& value) {
        if (key == kEmpty || key == kRemoved || findSlot(key)) return false;
        if ((count_ + removed_ + 1) * 2 > slots_.size()) rebuild();
        const size_t mask = slots_.size() - 1;
        size_t i = home(key, mask);
        while (slots_[i].key != kEmpty && slots_[i].key != kRemoved)
            i = (i + 1) & mask;
        if (slots_[i].key == kRemoved) --removed_;
        slots_[i] = Slot{key, value};
        ++count_;
        return true;
    }
    // False when the key is absent; otherwise its value goes to `out` (when given).
    bool Erase(uint64_t key, Value* out = nullptr) {
        Slot* slot = findSlot(key);
        if (!slot) return false;
        if (out) *out = slot->value;
        slot->key = kRemoved;
        slot->value = Value{};
        --count_;
        ++removed_;
        return true;
    }
    size_t Count() const { return count_; }
    template <typename F>
    void ForEach(F&& f) const {
        for (const Slot& s : slots_)
            if (s.key != kEmpty && s.key != kRemoved) f(s.key, s.value);
    }

  private:
    struct Slot {
        uint64_t key = kEmpty;
        Value value{};
    };
    Slot* findSlot(uint64_t key) {
        if (slots_.empty() || key == kEmpty || key == kRemoved) return nullptr;
        const size_t mask = slots_.size() - 1;
        for (size_t i = home(key, mask);; i = (i + 1) & mask) {
            if (slots_[i].key == key) return &slots_[i];
            if (slots_[i].key == kEmpty) return nullptr;
        }
    }
    static size_t home(uint64_t key, size_t mask) {
        // Fibonacci hashing: addresses share their low bits, so take the product's high bits.
        return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & mask;
    }
    // Drops removed slots, doubling the array when live keys fill more than a quarter of it.
    void rebuild() {
        size_t size = slots_.empty() ? 16 : slots_.size();
        while ((count_ + 1) * 4 > size)
            size *= 2;
        std::vector<Slot> old(size);
        old.swap(slots_);
        count_ = 0;
        removed_ = 0;
        const size_t mask = slots_.size() - 1;
        for (const Slot& s : old) {
            if (s.key == kEmpty || s.key == kRemoved) continue;
            size_t i = home(s.key, mask);
            while (slots_[i].key != kEmpty)
                i = (i + 1) & mask;
            slots_[i] = s;
            ++count_;
        }
    }

    std::vector<Slot> slots_;  // size 0 or a power of two
    size_t count_ = 0;         // live keys
    size_t removed_ = 0;       // slots marked removed, still ending no probe run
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
    bool Find(uint64_t key, Value* out) {
        return WithShard(key, [&](Map& m) {
            const Value* v = m.Find(key);
            if (v && out) *out = *v;
            return v != nullptr;
        });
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
