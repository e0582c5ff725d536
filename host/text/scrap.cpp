/*
 * Keeps one process-wide list of typed byte blocks behind a single mutex. A caller gets a
 * reference from GetCurrentScrap and passes it to the put and read calls, which compare it with
 * the generation while holding the lock, so a clear on another thread cannot slip in between check
 * and use. It can slip in between two calls, so a size just read may be followed by kErrParam for
 * the data.
 */
#include "host/text/scrap.h"

#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "host/core/status.h"

namespace {

struct Flavor {
    ScrapFlavorType type;
    ScrapFlavorFlags flags;
    std::vector<uint8_t> data;
};

// The current scrap is known by a number that every ClearCurrentScrap advances; a reference is that
// number, so an old one never names a later scrap and nothing it points at is ever freed.
struct Scrap {
    std::mutex lock;
    uintptr_t generation = 1;
    std::vector<Flavor> flavors;
};

Scrap& TheScrap() {
    static Scrap* s = new Scrap;  // lives as long as the process
    return *s;
}

ScrapRef RefOf(uintptr_t generation) {
    return reinterpret_cast<ScrapRef>(generation);
}

bool Current(const Scrap& s, ScrapRef ref) {
    return ref && reinterpret_cast<uintptr_t>(ref) == s.generation;
}

// Call with the lock held, and drop the pointer before releasing it: a later put or clear can move
// or destroy the element.
Flavor* Find(Scrap& s, ScrapFlavorType type) {
    for (Flavor& f : s.flavors)
        if (f.type == type) return &f;
    return nullptr;
}

}  // namespace

VYStatus ClearCurrentScrap() {
    Scrap& s = TheScrap();
    std::lock_guard<std::mutex> hold(s.lock);
    s.flavors.clear();
    ++s.generation;
    if (s.generation == 0) s.generation = 1;  // 0 would be a null reference
    return kErrNone;
}

VYStatus GetCurrentScrap(ScrapRef* scrap) {
    if (!scrap) return kErrParam;
    Scrap& s = TheScrap();
    std::lock_guard<std::mutex> hold(s.lock);
    *scrap = RefOf(s.generation);
    return kErrNone;
}

VYStatus PutScrapFlavor(ScrapRef scrap, ScrapFlavorType flavorType, ScrapFlavorFlags flags, Size flavorSize,
                        const void* flavorData) {
    if (flavorSize < 0 || (flavorSize > 0 && !flavorData)) return kErrParam;
    std::vector<uint8_t> copy;
    try {
        // Copied before the lock is taken, so a large block does not hold up other threads and a
        // failed allocation leaves the scrap untouched. A size of 0 stores an empty flavour, which
        // is found with size 0, unlike a missing one.
        copy.assign(static_cast<const uint8_t*>(flavorData), static_cast<const uint8_t*>(flavorData) + flavorSize);
    } catch (const std::bad_alloc&) {
        return kErrMemFull;
    }
    Scrap& s = TheScrap();
    std::lock_guard<std::mutex> hold(s.lock);
    if (!Current(s, scrap)) return kErrParam;
    if (Flavor* f = Find(s, flavorType)) {
        f->flags = flags;
        // The swap cannot fail, and the old bytes are freed with copy, after the lock is released,
        // because hold is destroyed first.
        f->data.swap(copy);
        return kErrNone;
    }
    try {
        s.flavors.push_back(Flavor{flavorType, flags, std::move(copy)});
    } catch (const std::bad_alloc&) {
        return kErrMemFull;
    }
    return kErrNone;
}

VYStatus GetScrapFlavorSize(ScrapRef scrap, ScrapFlavorType flavorType, Size* byteCount) {
    if (!byteCount) return kErrParam;
    Scrap& s = TheScrap();
    std::lock_guard<std::mutex> hold(s.lock);
    if (!Current(s, scrap)) return kErrParam;
    const Flavor* f = Find(s, flavorType);
    if (!f) return kErrNoScrapFlavor;
    *byteCount = static_cast<Size>(f->data.size());
    return kErrNone;
}

VYStatus GetScrapFlavorData(ScrapRef scrap, ScrapFlavorType flavorType, Size* byteCount, void* destination) {
    if (!byteCount || *byteCount < 0 || (*byteCount > 0 && !destination)) return kErrParam;
    Scrap& s = TheScrap();
    std::lock_guard<std::mutex> hold(s.lock);
    if (!Current(s, scrap)) return kErrParam;
    const Flavor* f = Find(s, flavorType);
    if (!f) return kErrNoScrapFlavor;
    // With room for 10 and a flavour of 25 bytes, 10 are copied and 10 is reported, the same as
    // for an exact fit. Only GetScrapFlavorSize shows that more exists.
    const size_t n = std::min(static_cast<size_t>(*byteCount), f->data.size());
    if (n) std::memcpy(destination, f->data.data(), n);
    *byteCount = static_cast<Size>(n);
    return kErrNone;
}
