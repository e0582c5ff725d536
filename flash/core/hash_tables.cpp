/*
 * Keeps entries in singly linked chains picked by hash, and doubles the chain array as it fills.
 * Insertion, lookup and removal find a key by its kept hash first and KeysEqual second. Entries
 * that leave go through DestroyItem, which VarHashTable overrides to free names it owns. A
 * bucketCount of 0 marks a table without chains, and the operations test it before they pick one.
 */
#include "flash/core/hash_tables.h"

#include <cstring>

#include "flash/core/engine_alloc.h"
#include "flash/core/engine_strings.h"

namespace flash {

FlashHashTable::FlashHashTable(int chains) {
    if (chains > 0) {
        buckets = EngineNewArray<Entry*>(static_cast<size_t>(chains));
        if (buckets) bucketCount = chains;
    }
}

FlashHashTable::FlashHashTable(int chains, Entry** storage, bool owns, bool spread)
    : firstChains(storage), ownsEntries(owns), spreadChains(spread) {
    if (chains <= 0) return;
    if (!storage) {
        buckets = EngineNewArray<Entry*>(static_cast<size_t>(chains));
        if (buckets) bucketCount = chains;
        return;
    }
    for (int i = 0; i < chains; ++i) storage[i] = nullptr;
    buckets = storage;
    bucketCount = chains;
}

FlashHashTable::~FlashHashTable() {
    Clear();
    // Still the caller's array if the table never grew; otherwise the table's own.
    if (buckets != firstChains) delete[] buckets;
}

uint32_t FlashHashTable::HashKey(void* key) {
    // Keeps the low 32 bits of the pointer; keys that differ only above them share a hash and are
    // told apart by KeysEqual.
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(key));
}

int FlashHashTable::KeysEqual(void* a, void* b) {
    return a == b;
}

void FlashHashTable::DestroyItem(void*, void*) {}

int FlashHashTable::InsertItem(void* key, uint32_t hash, void* value) {
    if (bucketCount == 0) return 0;
    Entry** chain = ChainOf(hash);
    Entry* e = *chain;
    while (e && !(e->hash == hash && KeysEqual(e->key, key)))
        e = e->next;
    if (e) {
        // The entry keeps its place in the chain and count stays the same, as only the key and
        // value change.
        DestroyItem(e->key, e->value);
        e->key = key;
        e->value = value;
        if (count >= bucketCount / 2) Expand();  // a table whose last growth failed tries again
        return 1;
    }
    if (!ownsEntries) return 0;  // the caller's entries come through LinkEntry
    // A failed EngineNew arrives as null, which LinkEntry answers with 0 and an unchanged table.
    return LinkEntry(EngineNew<Entry>(), key, hash, value);
}

int FlashHashTable::LinkEntry(Entry* e, void* key, uint32_t hash, void* value) {
    if (bucketCount == 0 || !e) return 0;
    Entry** chain = ChainOf(hash);
    e->key = key;
    e->value = value;
    e->hash = hash;
    e->next = *chain;
    *chain = e;
    ++count;
    // With 8 chains the fourth entry brings 16. Failed growth does not undo the insertion: the
    // entry stays linked and the result is still 1.
    if (count >= bucketCount / 2) Expand();
    return 1;
}

int FlashHashTable::LookupItem(void* key, uint32_t hash, void** value) {
    if (bucketCount == 0) return 0;
    for (Entry* e = *ChainOf(hash); e; e = e->next) {
        if (e->hash == hash && KeysEqual(e->key, key)) {
            if (value) *value = e->value;
            return 1;
        }
    }
    return 0;
}

int FlashHashTable::RemoveItem(void* key) {
    if (bucketCount == 0) return 0;
    const uint32_t hash = HashKey(key);
    // link addresses the pointer that leads to the entry, so the head of a chain and a later entry
    // are unlinked the same way.
    for (Entry** link = ChainOf(hash); *link; link = &(*link)->next) {
        Entry* e = *link;
        if (e->hash == hash && KeysEqual(e->key, key)) {
            *link = e->next;
            DestroyItem(e->key, e->value);
            FreeEntry(e);
            --count;
            return 1;
        }
    }
    return 0;
}

void FlashHashTable::ForEach(void (*proc)(void* value, uintptr_t data), uintptr_t data) {
    if (!proc) return;
    for (int i = 0; i < bucketCount; ++i) {
        for (Entry* e = buckets[i]; e;) {
            // Read before the call, so the walk goes on from the entry that followed. An insertion
            // made by proc can grow the table and move entries between chains during the walk.
            Entry* next = e->next;
            proc(e->value, data);
            e = next;
        }
    }
}

void FlashHashTable::Clear() {
    if (count == 0) return;  // every chain is empty
    for (int i = 0; i < bucketCount; ++i) {
        while (Entry* e = buckets[i]) {
            // Unlinked before its key is destroyed, so the chain never holds an entry whose key is
            // gone.
            buckets[i] = e->next;
            DestroyItem(e->key, e->value);
            FreeEntry(e);
        }
    }
    count = 0;
}

int FlashHashTable::Expand() {
    // Keeps the doubled count within an int.
    if (bucketCount == 0 || bucketCount > INT32_MAX / 2) return 0;
    const int chains = bucketCount * 2;
    Entry** fresh = EngineNewArray<Entry*>(static_cast<size_t>(chains));
    if (!fresh) return 0;
    for (int i = 0; i < bucketCount; ++i) {
        while (Entry* e = buckets[i]) {
            buckets[i] = e->next;
            // Uses the kept hash, so no key is read or hashed again. Without spreading, hash 13
            // moves from chain 5 of 8 to chain 13 of 16.
            Entry** chain = &fresh[ChainIndex(e->hash, static_cast<uint32_t>(chains))];
            e->next = *chain;
            *chain = e;
        }
    }
    if (buckets != firstChains) delete[] buckets;
    buckets = fresh;
    bucketCount = chains;
    return 1;
}

uint32_t StrHashKey(const char* name) {
    uint32_t h = 0;
    if (!name) return 0;
    // "ab" gives 0x41, then 0x410 XOR 0x42 = 0x452, the same as "AB". Folding here lets names that
    // differ only in case meet in one chain, as a table that ignores case needs.
    for (const auto* p = reinterpret_cast<const unsigned char*>(name); *p; ++p)
        h = ((h << 4) | (h >> 28)) ^ FoldUpper(*p);
    return h;
}

VarHashTable::~VarHashTable() {
    Clear();
}

uint32_t VarHashTable::HashKey(void* key) {
    return StrHashKey(static_cast<const char*>(key));
}

int VarHashTable::KeysEqual(void* a, void* b) {
    if (!a || !b) return 0;
    const char* x = static_cast<const char*>(a);
    const char* y = static_cast<const char*>(b);
    return caseSensitive ? std::strcmp(x, y) == 0 : StrEqual(x, y);
}

void VarHashTable::DestroyItem(void* key, void*) {
    // ownsKeys is read when the entry leaves, so setting it also covers keys already stored; they
    // must then be engine strings that nobody else frees.
    if (ownsKeys && key) FreeStr(static_cast<char*>(key));
}

}  // namespace flash
