// The engine's chained hash table, with a virtual key hash, key comparison and item
// destruction, doubling its chains as it fills; VarHashTable keys it by names.
#pragma once

#include <cstdint>
#include <cstring>

#include "flash/core/engine_strings.h"

namespace flash {

class FlashHashTable {
public:
    struct Entry {
        Entry* next;
        void* key;
        void* value;
        uint32_t hash;  // HashKey(key), kept so a walk compares keys only where the hashes agree
    };

    // An empty table of `buckets` chains (none, refusing every insertion, when the chain array
    // cannot be made or buckets is not positive).
    explicit FlashHashTable(int buckets);
    // A table whose first `buckets` chains are the caller's array when chains is not null (zeroed
    // here; it must outlive the table), and whose entries are the caller's records when
    // ownsEntries is false: those are linked with LinkEntry (InsertItem then only replaces an
    // existing key's value) and never freed by the table.
    // With spreadChains the chain of a hash is chosen from its bits mixed (for hashes whose low
    // bits repeat, as the name hash's do over names that differ in their last characters).
    FlashHashTable(int buckets, Entry** chains, bool ownsEntries, bool spreadChains = false);
    virtual ~FlashHashTable();
    FlashHashTable(const FlashHashTable&) = delete;
    FlashHashTable& operator=(const FlashHashTable&) = delete;

    // The virtual operations, in this order. The base hashes a key to its own value, compares
    // keys by identity and destroys nothing.
    virtual uint32_t HashKey(void* key);
    virtual int KeysEqual(void* a, void* b);
    // Called whenever an entry leaves the table or its key and value are replaced.
    virtual void DestroyItem(void* key, void* value);

    // Stores value under key: an equal key's entry takes the new key and value (the old ones
    // destroyed), else a new entry heads its chain. 1 when stored, 0 when the table has no
    // chains or the entry cannot be made. Doubles the chains when count reaches half of them.
    int InsertItem(void* key, void* value) { return InsertItem(key, HashKey(key), value); }
    // 1 and *value (when value is not null) when key is found, else 0.
    int LookupItem(void* key, void** value) { return LookupItem(key, HashKey(key), value); }
    // The same with the key's hash already computed: hash must be HashKey(key) (a caller that
    // looks a name up and then inserts it hashes it once).
    int InsertItem(void* key, uint32_t hash, void* value);
    int LookupItem(void* key, uint32_t hash, void** value);
    // Heads hash's chain with the caller's entry e for a key the table does not hold (no search
    // is made), as InsertItem would a new entry. 1 when linked, 0 when the table has no chains.
    int LinkEntry(Entry* e, void* key, uint32_t hash, void* value);
    // 1 when an entry was removed (its key and value destroyed), else 0.
    int RemoveItem(void* key);
    // Calls proc with each value, chains in order, each from its head. proc must not remove the
    // entry it is called for.
    void ForEach(void (*proc)(void* value, uintptr_t data), uintptr_t data);
    // Removes every entry.
    void Clear();
    // Doubles the chains; 1 on success, 0 (the table as it was) when the new array cannot be made.
    int Expand();

    int count = 0;
    int bucketCount = 0;  // 0 when the chain array could not be made
    Entry** buckets = nullptr;

    // The chain a hash falls in (bucketCount not 0).
    uint32_t ChainIndex(uint32_t hash) const { return ChainIndex(hash, static_cast<uint32_t>(bucketCount)); }

protected:
    // Frees an entry that leaves the table, when the table made it.
    void FreeEntry(Entry* e) {
        if (ownsEntries) delete e;
    }
    // The caller's chain array (never freed here), or null.
    Entry** firstChains = nullptr;
    bool ownsEntries = true;

    // (A table derived from this one calls Clear in its own destructor, so that its DestroyItem
    // runs for the entries left; the base destructor then finds none. Keys that KeysEqual finds
    // equal must hash alike.)
    Entry** ChainOf(uint32_t hash) { return &buckets[ChainIndex(hash)]; }
    uint32_t ChainIndex(uint32_t hash, uint32_t chains) const {
        if (spreadChains) {
            hash ^= hash >> 15;
            hash *= 0x2C1B3C6Du;
            hash ^= hash >> 12;
        }
        return hash % chains;
    }
    bool spreadChains = false;
};

// The name hash: for each byte (a-z taken as A-Z), h = (h rotated left by 4) XOR byte. "" and a
// null name hash to 0.
uint32_t StrHashKey(const char* name);

// A table keyed by names (engine strings).
class VarHashTable : public FlashHashTable {
public:
    explicit VarHashTable(int buckets) : FlashHashTable(buckets) {}
    VarHashTable(int buckets, Entry** chains, bool ownsEntries, bool spreadChains = false)
        : FlashHashTable(buckets, chains, ownsEntries, spreadChains) {}
    ~VarHashTable() override;

    uint32_t HashKey(void* key) override;
    // Byte-wise equality with caseSensitive, else equality with a-z taken as A-Z; a null name
    // equals nothing.
    int KeysEqual(void* a, void* b) override;
    // Frees the key when ownsKeys is set; the value is never touched.
    void DestroyItem(void* key, void* value) override;

    // The value stored under name (KeysEqual's rule), or null; hash is StrHashKey(name) and name
    // is not null. LookupItem's walk without its virtual calls, for the tables read most.
    void* FindName(const char* name, uint32_t hash) const {
        if (bucketCount == 0) return nullptr;
        for (const Entry* e = buckets[ChainIndex(hash)]; e; e = e->next) {
            if (e->hash == hash && e->key && NamesEqual(static_cast<const char*>(e->key), name)) return e->value;
        }
        return nullptr;
    }

    int caseSensitive = 0;
    int ownsKeys = 0;

private:
    bool NamesEqual(const char* x, const char* y) const {
        if (caseSensitive) return std::strcmp(x, y) == 0;
        const auto* a = reinterpret_cast<const unsigned char*>(x);
        const auto* b = reinterpret_cast<const unsigned char*>(y);
        while (*a && *b && FoldUpper(*a) == FoldUpper(*b)) {
            ++a;
            ++b;
        }
        return *a == 0 && *b == 0;
    }
};

}  // namespace flash
