/*
 * Keeps one 'meta' atom as raw bytes and answers item queries through offsets into them; beside it
 * sits a list of items that belong to the user data and 'zkst' storages. Parse builds the key,
 * item and layout tables from the bytes, and readers copy out of the atom or the list while
 * holding the object's lock. Adding to the atom edits a copy, which Adopt parses and swaps in with
 * its tables, so that bytes and offsets change together. Changes to the other storages stay in the
 * list and are reported through the attached sink, still under the lock.
 */
#include "host/atoms/metadata.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "host/atoms/atom_cursor.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/memory/memory.h"

namespace {

// Refers to the key by offset, not by pointer, so an entry stays usable when the atom's vector is
// swapped into another object. It describes only the bytes it was parsed from; after an insertion
// the tables have to be built again.
struct Key {
    uint32_t format = 0;
    uint64_t offset = 0;  // of the key bytes in the kept atom
    uint32_t size = 0;
};

// One child of 'ilst'. keyIndex is checked against the key table while parsing, which is why other
// code indexes keys[keyIndex - 1] without a test of its own.
struct Item {
    uint32_t persistentID = 0;
    uint32_t keyIndex = 0;  // 1-based into the keys; 0 = no key
    uint64_t offset = 0;    // of the item atom in the kept atom
    // The item's first 'data' child: offset of its payload (type indicator, locale, value)
    // and the payload's size; dataSize below 8 means there is none to read.
    uint64_t dataOffset = 0;
    uint64_t dataSize = 0;
};

// Where the parts that AddItem grows sit in the kept atom (0: absent).
struct Layout {
    // Parse fills these in so that an insertion knows where to go and which size fields to raise.
    // Offset 0 can stand for "absent" because the 'meta' header itself is there, so no child can
    // start at 0.
    uint64_t metaHeader = 8;  // 8 or 16
    uint64_t keysOffset = 0;  // the 'keys' atom
    uint32_t keysHeader = 8;
    uint64_t ilstOffset = 0;  // the 'ilst' atom
    uint32_t ilstHeader = 8;
    uint64_t childrenEnd = 0;  // where a new child of 'meta' would go
};

constexpr uint32_t kDataHeader = 8;  // the 'data' payload's type indicator and locale

constexpr uint32_t kKeyEntryHeader = 8;  // size + key format

}  // namespace

struct OpaqueVYMetaData {
    // Counted outside the lock, so retaining and releasing never wait for a reader or for a sink
    // call.
    std::atomic<int32_t> refCount{1};
    // Guards everything below: items may be added while other threads read.
    mutable std::mutex lock;
    void* owner = nullptr;
    OSType ownerType = 0;
    std::vector<uint8_t> atom;  // the whole 'meta' atom as it was given
    std::vector<Key> keys;
    // New items go in at the end of 'ilst', so tokens handed out earlier keep naming the same
    // items after an add.
    std::vector<Item> items;  // in 'ilst' order; the item token is its position + 1
    // Positions of the items, sorted by persistent identifier, then position.
    std::vector<uint32_t> byID;
    Layout layout;
    // The items of the other storages; the token of stored[i] is kStoredItemBase + i + 1.
    std::vector<VYMetaDataStoredItem> stored;
    VYMetaDataStorageSink sink;
    UInt32 zkstFreeSpace = 0;
};

namespace {

bool IsChildType(OSType t) {
    return t == FourCC("hdlr") || t == FourCC("keys") || t == FourCC("ilst") || t == FourCC("free");
}

// The payload is a version/flags word, a 32-bit count, then the entries. Each entry starts with
// its own total size and the key format: a size of 12 means 4 key bytes, starting 8 bytes into the
// entry. A malformed entry fails the whole atom.
VYStatus ParseKeys(const AtomCursor& cursor, const AtomHeader& keys, std::vector<Key>* out) {
    const uint64_t payload = keys.PayloadSize();
    uint32_t count = 0;
    if (payload < 8 || cursor.ReadPayloadBE32(keys, 4, &count)) return kErrBadPublicMovieAtom;
    // The count comes from the data, so it has to pass this check before it is used to reserve
    // memory.
    if (!AtomTableFits(count, kKeyEntryHeader, payload - 8)) return kErrBadPublicMovieAtom;
    out->reserve(count);
    const uint8_t* data = cursor.Source().Data();
    uint64_t pos = keys.PayloadOffset() + 8;
    const uint64_t end = keys.End();
    for (uint32_t i = 0; i < count; ++i) {
        // The subtraction cannot wrap: pos starts within the payload and only advances by sizes
        // already found to be no larger than end - pos.
        if (end - pos < kKeyEntryHeader) return kErrBadPublicMovieAtom;
        const uint32_t size = LoadBE32(data + pos);
        if (size < kKeyEntryHeader || size > end - pos) return kErrBadPublicMovieAtom;
        out->push_back(Key{LoadBE32(data + pos + 4), pos + kKeyEntryHeader, size - kKeyEntryHeader});
        pos += size;
    }
    return kErrNone;
}

VYStatus ParseItems(const AtomCursor& cursor, const AtomHeader& ilst, bool haveKeys, size_t keyCount,
                    std::vector<Item>* out) {
    AtomCursor items = cursor.Enter(ilst);
    AtomHeader h;
    while (items.Next(&h)) {
        // Keeps positions within 32 bits, as byID needs, and keeps the tokens of these items below
        // kStoredItemBase.
        if (out->size() >= UINT32_MAX) return kErrBadPublicMovieAtom;
        Item item;
        // Without an 'itif' child the identifier is the 1-based position. An explicit one may
        // equal another item's, so identifiers are not necessarily unique.
        item.persistentID = static_cast<uint32_t>(out->size() + 1);
        item.offset = h.offset;
        if (haveKeys) {
            // With a key table the item's atom type is not a four-char code but a 1-based key
            // index: type 2 names the second key. Zero or an index past the table rejects the
            // whole atom.
            if (h.type == 0 || h.type > keyCount) return kErrBadPublicMovieAtom;
            item.keyIndex = h.type;
        }
        AtomCursor parts = items.Enter(h);
        AtomHeader part;
        bool haveID = false;
        bool haveData = false;
        while (parts.Next(&part)) {
            // The first 'data' and the first 'itif' count; later ones of the same type are
            // skipped, as are children of other types.
            if (part.type == FourCC("data") && !haveData) {
                haveData = true;
                item.dataOffset = part.PayloadOffset();
                item.dataSize = part.PayloadSize();
                continue;
            }
            if (part.type != FourCC("itif") || haveID) continue;
            uint32_t id = 0;  // after the version/flags word
            if (parts.ReadPayloadBE32(part, 4, &id)) return kErrBadPublicMovieAtom;
            item.persistentID = id;
            haveID = true;
        }
        if (parts.Error()) return kErrBadPublicMovieAtom;
        out->push_back(item);
    }
    return items.Error() ? kErrBadPublicMovieAtom : kErrNone;
}

// Fills keys, items, byID and layout from m->atom. It appends to keys and items without clearing
// them, so it needs an object where both are empty; on an error the tables may be half filled and
// the object has to be discarded.
VYStatus Parse(OpaqueVYMetaData* m) {
    MemoryAtomSource source(m->atom.data(), m->atom.size());
    AtomHeader meta;
    if (ReadAtomHeader(source, 0, m->atom.size(), &meta) || meta.type != FourCC("meta"))
        return kErrBadPublicMovieAtom;
    // Shrinking a vector does not move its storage, so the pointer given to `source` stays good.
    // From here on the vector's size is the size of the 'meta' atom, which Insert relies on.
    m->atom.resize(meta.size);  // bytes after the atom are not part of it
    // Movie-style 'meta' atoms start with their children, the file-format style ones with
    // a version/flags word: the type where the first child's would be tells them apart.
    uint64_t start = meta.PayloadOffset();
    // If children start at once, the word at +4 is the first child's type: 00 00 00 21 'hdlr'.
    // With a version/flags word in front, the same place holds that child's size, 0x21, which is
    // no child type, and the start moves on by 4.
    if (meta.PayloadSize() >= 8 && IsChildType(LoadBE32(m->atom.data() + start + 4))) {
        // children from the start
    } else if (meta.PayloadSize() >= 4) {
        start += 4;
    } else if (meta.PayloadSize() != 0) {
        return kErrBadPublicMovieAtom;
    }
    AtomCursor children(source, start, meta.End(), 1);
    AtomHeader h, keys, ilst;
    bool haveKeys = false, haveItems = false;
    m->layout = Layout{};
    m->layout.metaHeader = meta.headerSize;
    m->layout.childrenEnd = meta.End();
    while (children.Next(&h)) {
        if (h.type == FourCC("keys") && !haveKeys) {
            keys = h;
            haveKeys = true;
            m->layout.keysOffset = h.offset;
            m->layout.keysHeader = h.headerSize;
        } else if (h.type == FourCC("ilst") && !haveItems) {
            ilst = h;
            haveItems = true;
            m->layout.ilstOffset = h.offset;
            m->layout.ilstHeader = h.headerSize;
        }
    }
    if (children.Error()) return kErrBadPublicMovieAtom;
    // Keys come before items, whatever their order in the atom, because ParseItems checks each
    // item's type against the number of keys.
    if (haveKeys) {
        if (VYStatus err = ParseKeys(children, keys, &m->keys)) return err;
    }
    if (haveItems) {
        if (VYStatus err = ParseItems(children, ilst, haveKeys, m->keys.size(), &m->items)) return err;
    }
    m->byID.resize(m->items.size());
    for (size_t i = 0; i < m->byID.size(); ++i)
        m->byID[i] = static_cast<uint32_t>(i);
    // The stable sort leaves equal identifiers in position order: identifiers 5, 3, 5 give byID
    // {1, 0, 2}, so a search for 5 finds position 0 first.
    std::stable_sort(m->byID.begin(), m->byID.end(), [m](uint32_t a, uint32_t b) {
        return m->items[a].persistentID < m->items[b].persistentID;
    });
    return kErrNone;
}

// An empty 'meta' atom: a 'hdlr' naming 'mdta' (empty name), no keys, no items.
std::vector<uint8_t> EmptyMetaAtom() {
    // 65 bytes: the 'meta' header (8), 'hdlr' (33), 'keys' (16) and 'ilst' (8). The zero fill
    // supplies the version/flags words, the key count and the handler's empty name, so only sizes
    // and types are written below.
    std::vector<uint8_t> b(8 + 33 + 16 + 8, 0);
    uint8_t* p = b.data();
    StoreBE32(p, static_cast<uint32_t>(b.size()));
    StoreBE32(p + 4, FourCC("meta"));
    p += 8;
    StoreBE32(p, 33);
    StoreBE32(p + 4, FourCC("hdlr"));
    StoreBE32(p + 16, kVYMetaDataStorageFormatMdta);  // after version/flags and the component type
    p += 33;
    StoreBE32(p, 16);
    StoreBE32(p + 4, FourCC("keys"));  // version/flags 0, count 0
    p += 16;
    StoreBE32(p, 8);
    StoreBE32(p + 4, FourCC("ilst"));
    return b;
}

// Tokens above 2^32 name stored items and lower ones name items of the atom, so a token alone
// tells which table it belongs to. The first stored item has the token 2^32 + 1.
constexpr VYMetaDataItem kStoredItemBase = VYMetaDataItem{1} << 32;

// The caller must hold the lock, and the pointer is good only until `stored` grows or is replaced.
// A removed item yields null although its slot is still there.
VYMetaDataStoredItem* FindStored(VYMetaDataRef m, VYMetaDataItem item) {
    if (!m || item <= kStoredItemBase || item - kStoredItemBase > m->stored.size()) return nullptr;
    VYMetaDataStoredItem* s = &m->stored[item - kStoredItemBase - 1];
    return s->removed ? nullptr : s;
}

OSType NativeKeyFormat(OSType storage) {
    return storage == kVYMetaDataStorageFormatUserData ? kVYMetaDataKeyFormatUserData : kVYMetaDataKeyFormatZKST;
}

bool IsOtherStorage(OSType storage) {
    return storage == kVYMetaDataStorageFormatUserData || storage == kVYMetaDataStorageFormatZKST;
}

}  // namespace
// Declared between the unnamed namespaces because the definition further down has external
// linkage; a declaration inside one of them would name a different function.
bool VYMetaDataIsCommonKey(OSType storage, OSType key);
namespace {

// A key format of 0 accepts any format, and a null key of size 0 accepts any key. A common key is
// translated for the item's own storage first, so with the wildcard storage 'albm' finds '\xA9alb'
// items in both storages.
bool StoredMatches(const VYMetaDataStoredItem& s, OSType storage, OSType keyFormat, const void* key,
                   size_t keySize) {
    if (s.removed || (storage != kVYMetaDataStorageFormatWildcard && storage != s.storage)) return false;
    const bool anyKey = !key && keySize == 0;
    if (keyFormat == 0) {
        if (anyKey) return true;
    } else if (keyFormat == kVYMetaDataKeyFormatCommon) {
        if (anyKey) return VYMetaDataIsCommonKey(s.storage, s.key);
        return keySize == 4 && VYMetaDataCommonKeyFor(s.storage, LoadBE32(key)) == s.key;
    } else if (keyFormat != NativeKeyFormat(s.storage)) {
        return false;
    }
    if (anyKey) return true;
    return keySize == 4 && LoadBE32(key) == s.key;
}

// The sink gets the whole list, removed items included, and runs while the caller holds the lock.
// The mutex is not recursive, so a sink must not call back into functions here that lock the same
// object.
void TellSink(VYMetaDataRef m, OSType storage) {
    if (m->sink.changed) m->sink.changed(m->sink.context, storage, m->stored, m->zkstFreeSpace);
}

const Item* FindItem(VYMetaDataRef m, VYMetaDataItem item) {
    if (!m || item == kVYMetaDataItemUninitialized || item > m->items.size()) return nullptr;
    return &m->items[item - 1];
}

// The common contract of property reads: a size query, or a copy into a buffer big enough.
VYStatus CopyProperty(const void* src, size_t size, size_t valueSize, void* value, size_t* outSizeUsed) {
    // Set before the buffer is looked at, so a caller whose buffer is too small still learns the
    // size it needs. A larger buffer is accepted and its tail is left untouched.
    if (outSizeUsed) *outSizeUsed = size;
    if (!value || valueSize == 0) return kErrNone;
    if (valueSize < size) return kErrInvalidChannelLayout;
    if (size) std::memcpy(value, src, size);
    return kErrNone;
}

// Sets the size of the atom at `offset` (whose header is headerSize bytes) in its own form:
// the 64-bit field for the long form, else the 32-bit one (also for an atom that said "to the
// end", which gets its explicit size).
bool SetAtomSize(std::vector<uint8_t>& b, uint64_t offset, uint32_t headerSize, uint64_t size) {
    if (headerSize == 16) {
        StoreBE64(b.data() + offset + 8, size);
        return true;
    }
    // The short form cannot hold 4 GB or more. The header is not widened to the long form, since
    // that would move everything behind it.
    if (size > UINT32_MAX) return false;
    StoreBE32(b.data() + offset, static_cast<uint32_t>(size));
    return true;
}

// The size includes the header. With a size field of 0, an atom at offset 100 under a limit of 400
// is 300 bytes long.
uint64_t AtomSizeAt(const std::vector<uint8_t>& b, uint64_t offset, uint32_t headerSize, uint64_t limit) {
    if (headerSize == 16) return LoadBE64(b.data() + offset + 8);
    const uint32_t size = LoadBE32(b.data() + offset);
    return size ? size : limit - offset;  // 0: to the end of the parent, which is `limit`
}

void AppendBE32(std::vector<uint8_t>& b, uint32_t v) {
    uint8_t w[4];
    StoreBE32(w, v);
    b.insert(b.end(), w, w + 4);
}

// Inserts `bytes` at `at`, inside the atoms listed (offset, header size), which grow by the
// insertion; the 'meta' atom at 0 always does. The caller parses the result.
bool Insert(std::vector<uint8_t>& b, uint64_t at, const std::vector<uint8_t>& bytes, uint32_t metaHeader,
            std::initializer_list<std::pair<uint64_t, uint32_t>> inside) {
    // The old sizes are read before the bytes go in: an atom with size 0 runs to the end of the
    // buffer, so reading it afterwards would count the insertion twice.
    const uint64_t metaEnd = b.size();
    std::vector<std::pair<std::pair<uint64_t, uint32_t>, uint64_t>> grown;
    for (auto atom : inside)
        grown.push_back({atom, AtomSizeAt(b, atom.first, atom.second, metaEnd)});
    b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin(), bytes.end());
    // The headers of the enclosing atoms lie before `at`, so their offsets still hold after the
    // insertion. A 12-byte key entry added to the empty atom takes 'meta' from 65 to 77 and 'keys'
    // from 16 to 28. On false the buffer is half edited and must be dropped.
    if (!SetAtomSize(b, 0, metaHeader, b.size())) return false;
    for (auto [atom, size] : grown) {
        if (!SetAtomSize(b, atom.first, atom.second, size + bytes.size())) return false;
    }
    return true;
}

// A metadata atom larger than this is not grown further.
constexpr uint64_t kMaxMetaAtomSize = 256ull << 20;

// ISO 639-2/T language as a locale: three letters packed five bits each, as movie atoms
// store languages. 0 when the bytes are not three letters (a NUL or a space may follow).
uint16_t PackedLanguage(const void* value, size_t size) {
    // 'eng' gives 5, 14, 7, packed as 0x15C7; upper case is folded first, so 'ENG' gives the same.
    // The smallest result, for 'aaa', is 0x421, so 0 is free to mean failure.
    const auto* c = static_cast<const uint8_t*>(value);
    if (size < 3 || size > 4 || (size == 4 && c[3] != 0 && c[3] != ' ')) return 0;
    uint16_t packed = 0;
    for (int i = 0; i < 3; ++i) {
        const uint8_t lower = static_cast<uint8_t>(c[i] | 0x20);
        if (lower < 'a' || lower > 'z') return 0;
        packed = static_cast<uint16_t>((packed << 5) | (lower - 0x60));
    }
    return packed;
}

// Format 0 and a null key of size 0 are wildcards. A non-null key of size 0 is not: it matches
// only an empty key or an item without one. When k is null the size is 0, so the comparison that
// would use k is never reached.
bool KeyMatches(VYMetaDataRef m, const Item& item, OSType keyFormat, const void* key, size_t keySize) {
    const Key* k = item.keyIndex ? &m->keys[item.keyIndex - 1] : nullptr;
    const OSType format = k ? k->format : 0;
    if (keyFormat != 0 && format != keyFormat) return false;
    if (!key && keySize == 0) return true;
    const uint32_t size = k ? k->size : 0;
    return size == keySize && (size == 0 || std::memcmp(m->atom.data() + k->offset, key, size) == 0);
}

// Parses `atom` and, when it parses, makes it the object's.
VYStatus Adopt(VYMetaDataRef m, std::vector<uint8_t>&& atom) {
    // All the work that can fail happens in this scratch object, so an error or an allocation
    // exception leaves `m` as it was. The swaps cannot throw, and the old bytes are freed along
    // with `parsed`. The stored items and the sink are not touched.
    OpaqueVYMetaData parsed;
    parsed.atom = std::move(atom);
    if (VYStatus err = Parse(&parsed)) return err;
    m->atom.swap(parsed.atom);
    m->keys.swap(parsed.keys);
    m->items.swap(parsed.items);
    m->byID.swap(parsed.byID);
    m->layout = parsed.layout;
    return kErrNone;
}

// The index (1-based) of the key, added to 'keys' when it is not there yet.
VYStatus KeyIndexFor(VYMetaDataRef m, OSType keyFormat, const uint8_t* key, size_t keySize, uint32_t* index) {
    // A key already in the table is reused, so several items can share one entry. Format, length
    // and bytes must all be equal.
    for (size_t i = 0; i < m->keys.size(); ++i) {
        const Key& k = m->keys[i];
        if (k.format == keyFormat && k.size == keySize &&
            (keySize == 0 || std::memcmp(m->atom.data() + k.offset, key, keySize) == 0)) {
            *index = static_cast<uint32_t>(i + 1);
            return kErrNone;
        }
    }
    std::vector<uint8_t> entry;
    AppendBE32(entry, static_cast<uint32_t>(keySize + kKeyEntryHeader));
    AppendBE32(entry, keyFormat);
    if (keySize) entry.insert(entry.end(), key, key + keySize);
    std::vector<uint8_t> b = m->atom;
    const Layout& l = m->layout;
    if (l.keysOffset) {
        // After the last entry the count covers (bytes after it are not keys).
        const uint64_t at =
            m->keys.empty() ? l.keysOffset + l.keysHeader + 8 : m->keys.back().offset + m->keys.back().size;
        // Sets the count that follows the version/flags word. In the empty atom 'keys' starts at
        // 41, its count is at 53 and the first entry goes in at 57, just where 'ilst' began.
        StoreBE32(b.data() + l.keysOffset + l.keysHeader + 4, static_cast<uint32_t>(m->keys.size() + 1));
        if (!Insert(b, at, entry, static_cast<uint32_t>(l.metaHeader), {{l.keysOffset, l.keysHeader}}))
            return kErrParam;
    } else {
        // Items without keys have no key to name: keys cannot be given to them afterwards.
        if (!m->items.empty()) return kErrParam;
        std::vector<uint8_t> keys;
        AppendBE32(keys, static_cast<uint32_t>(16 + entry.size()));
        AppendBE32(keys, FourCC("keys"));
        AppendBE32(keys, 0);  // version and flags
        AppendBE32(keys, 1);
        keys.insert(keys.end(), entry.begin(), entry.end());
        // The new 'keys' atom goes in front of an existing 'ilst', or at the end of 'meta' when
        // there is none. No enclosing atom is listed because 'meta' is its direct parent.
        if (!Insert(b, l.ilstOffset ? l.ilstOffset : l.childrenEnd, keys, static_cast<uint32_t>(l.metaHeader),
                    {}))
            return kErrParam;
    }
    // The insertion moved whatever follows it, so the tables are rebuilt from the new bytes. The
    // new entry follows the last counted one, which makes its index the new number of keys.
    if (VYStatus err = Adopt(m, std::move(b))) return err;
    *index = static_cast<uint32_t>(m->keys.size());
    return kErrNone;
}

}  // namespace

VYStatus VYMetaDataCreate(VYMetaDataRef* outMetaData) {
    if (!outMetaData) return kErrParam;
    *outMetaData = nullptr;
    auto* m = new (std::nothrow) OpaqueVYMetaData;
    if (!m) return kErrMemFull;
    VYStatus err;
    // The nothrow new covers only the object itself; the vectors filled here can still throw, and
    // the exception must not get past this status-returning function.
    try {
        m->atom = EmptyMetaAtom();
        err = Parse(m);
    } catch (const std::bad_alloc&) {
        err = kErrMemFull;
    }
    if (err) {
        delete m;
        return err;
    }
    *outMetaData = m;
    return kErrNone;
}

// The bytes are copied, so the buffer may go away after the call, and the copy must parse
// completely or no object is made. The caller receives the first reference; the unnamed UInt32
// argument is ignored.
VYStatus VYMetaDataNewFromBufferWithOwner(const void* bytes, size_t length, void* owner, OSType ownerType,
                                          UInt32, VYMetaDataRef* outMetaData) {
    if (!outMetaData) return kErrParam;
    *outMetaData = nullptr;
    if (!bytes && length) return kErrParam;
    if (length < kAtomHeaderSize) return kErrBadPublicMovieAtom;
    auto* m = new (std::nothrow) OpaqueVYMetaData;
    if (!m) return kErrMemFull;
    m->owner = owner;
    m->ownerType = ownerType;
    VYStatus err;
    try {
        const uint8_t* b = static_cast<const uint8_t*>(bytes);
        m->atom.assign(b, b + length);
        err = Parse(m);
    } catch (const std::bad_alloc&) {
        err = kErrMemFull;
    }
    if (err) {
        delete m;
        return err;
    }
    *outMetaData = m;
    return kErrNone;
}

VYMetaDataRef VYMetaDataRetain(VYMetaDataRef metaData) {
    // Relaxed order is enough here because the caller already holds a reference, so the object
    // cannot disappear meanwhile.
    if (metaData) metaData->refCount.fetch_add(1, std::memory_order_relaxed);
    return metaData;
}

void VYMetaDataRelease(VYMetaDataRef metaData) {
    // The acquire-release order makes what other threads did before dropping their references
    // visible to the thread that deletes.
    if (metaData && metaData->refCount.fetch_sub(1, std::memory_order_acq_rel) == 1) delete metaData;
}

// Counts the items of the 'meta' atom only; items of the other storages are found through
// VYMetaDataGetNextItem.
size_t VYMetaDataGetItemCount(VYMetaDataRef metaData) {
    if (!metaData) return 0;
    std::lock_guard<std::mutex> hold(metaData->lock);
    return metaData->items.size();
}

VYStatus VYMetaDataGetItemWithPersistentID(VYMetaDataRef metaData, OSType storageFormat, UInt32 persistentID,
                                           VYMetaDataItem* outItem) {
    if (!metaData || !outItem || storageFormat != kVYMetaDataStorageFormatMdta) return kErrParam;
    *outItem = kVYMetaDataItemUninitialized;
    std::lock_guard<std::mutex> hold(metaData->lock);
    const auto& items = metaData->items;
    // The search lands on the first entry whose identifier is not below the wanted one, so among
    // duplicates the item with the lowest position is returned.
    const auto it = std::lower_bound(metaData->byID.begin(), metaData->byID.end(), persistentID,
                                     [&](uint32_t pos, UInt32 id) { return items[pos].persistentID < id; });
    if (it == metaData->byID.end() || items[*it].persistentID != persistentID) return kErrAtomNotFound;
    *outItem = VYMetaDataItem{*it} + 1;
    return kErrNone;
}

// Returns the first match after currentItem; 0 starts from the beginning. With the wildcard
// storage the scan runs through the atom's items and then through the stored ones, and
// kErrAtomNotFound marks the end.
VYStatus VYMetaDataGetNextItem(VYMetaDataRef metaData, OSType storageFormat, VYMetaDataItem currentItem,
                               OSType keyFormat, const void* key, size_t keySize,
                               VYMetaDataItem* outNextItem) {
    const bool anyStorage = storageFormat == kVYMetaDataStorageFormatWildcard;
    if (!metaData || !outNextItem || (!key && keySize) ||
        !(anyStorage || storageFormat == kVYMetaDataStorageFormatMdta || IsOtherStorage(storageFormat)))
        return kErrParam;
    *outNextItem = kVYMetaDataItemUninitialized;
    std::lock_guard<std::mutex> hold(metaData->lock);
    const auto& items = metaData->items;
    size_t storedFrom = 0;
    if (currentItem > kStoredItemBase) {
        // Only the range is checked, so the token of an item removed during a walk still works for
        // going on. Token 2^32 + 2 resumes at stored[2], the third item.
        if (currentItem - kStoredItemBase > metaData->stored.size()) return kErrParam;
        storedFrom = static_cast<size_t>(currentItem - kStoredItemBase);
    } else {
        if (currentItem > items.size()) return kErrParam;
        if (anyStorage || storageFormat == kVYMetaDataStorageFormatMdta) {
            // 'comn' keys of the 'mdta' atom are stored as they are.
            for (size_t pos = static_cast<size_t>(currentItem); pos < items.size(); ++pos) {
                if (KeyMatches(metaData, items[pos], keyFormat, key, keySize)) {
                    *outNextItem = VYMetaDataItem{pos} + 1;
                    return kErrNone;
                }
            }
        }
    }
    for (size_t i = storedFrom; i < metaData->stored.size(); ++i) {
        if (StoredMatches(metaData->stored[i], storageFormat, keyFormat, key, keySize)) {
            *outNextItem = kStoredItemBase + i + 1;
            return kErrNone;
        }
    }
    return kErrAtomNotFound;
}

// Both kinds of item answer through CopyProperty. Format, data type and language come out as
// integers in host order, while a stored item's key comes out as its four bytes in big-endian
// order.
VYStatus VYMetaDataGetItemProperty(VYMetaDataRef metaData, VYMetaDataItem item, OSType propertyClass,
                                   OSType propertyID, size_t valueSize, void* value, size_t* outSizeUsed) {
    if (!metaData) return kErrParam;
    std::lock_guard<std::mutex> hold(metaData->lock);
    if (item > kStoredItemBase) {
        const VYMetaDataStoredItem* s = FindStored(metaData, item);
        if (!s) return kErrParam;
        if (propertyClass != kVYMetaDataPropertyClassItem) return kErrPropertyNotSupported;
        switch (propertyID) {
            case kVYMetaDataPropertyKeyFormat: {
                const UInt32 format = NativeKeyFormat(s->storage);
                return CopyProperty(&format, sizeof format, valueSize, value, outSizeUsed);
            }
            case kVYMetaDataPropertyKey: {
                uint8_t k[4];
                StoreBE32(k, s->key);
                return CopyProperty(k, sizeof k, valueSize, value, outSizeUsed);
            }
            case kVYMetaDataPropertyValue:
                return CopyProperty(s->value.data(), s->value.size(), valueSize, value, outSizeUsed);
            case kVYMetaDataPropertyDataType:
                return CopyProperty(&s->dataType, sizeof s->dataType, valueSize, value, outSizeUsed);
            case kVYMetaDataPropertyLocale:
                return CopyProperty(s->locale, s->locale[0] ? sizeof s->locale : 0, valueSize, value,
                                    outSizeUsed);
            case kVYMetaDataPropertyLanguage: {
                // A negative language means that none is set, which is reported as not found
                // instead of as an empty value.
                if (s->language < 0) return kErrAtomNotFound;
                const UInt16 language = static_cast<UInt16>(s->language);
                return CopyProperty(&language, sizeof language, valueSize, value, outSizeUsed);
            }
            default:
                return kErrPropertyNotSupported;
        }
    }
    const Item* it = FindItem(metaData, item);
    if (!it) return kErrParam;
    if (propertyClass != kVYMetaDataPropertyClassItem) return kErrPropertyNotSupported;
    const Key* key = it->keyIndex ? &metaData->keys[it->keyIndex - 1] : nullptr;
    // Without a 'data' child the offset is 0 and this points at the start of the atom, so it may
    // only be read when haveData is true.
    const uint8_t* data = metaData->atom.data() + it->dataOffset;
    const bool haveData = it->dataSize >= kDataHeader;
    switch (propertyID) {
        case kVYMetaDataPropertyKeyFormat: {
            const UInt32 format = key ? key->format : 0;
            return CopyProperty(&format, sizeof format, valueSize, value, outSizeUsed);
        }
        case kVYMetaDataPropertyKey:
            if (!key) return CopyProperty(nullptr, 0, valueSize, value, outSizeUsed);
            return CopyProperty(metaData->atom.data() + key->offset, key->size, valueSize, value,
                                outSizeUsed);
        case kVYMetaDataPropertyValue:
            if (!haveData) return CopyProperty(nullptr, 0, valueSize, value, outSizeUsed);
            return CopyProperty(data + kDataHeader, static_cast<size_t>(it->dataSize - kDataHeader),
                                valueSize, value, outSizeUsed);
        case kVYMetaDataPropertyDataType: {
            // The top byte is the type set and the lower 24 bits are the type: 0x01000015 is
            // reported as 0x15.
            const UInt32 type = haveData ? (LoadBE32(data) & 0x00FFFFFF) : 0;
            return CopyProperty(&type, sizeof type, valueSize, value, outSizeUsed);
        }
        case kVYMetaDataPropertyLocale: {
            // The language of the locale as three letters; none when it is not an ISO code.
            const uint16_t packed = haveData ? LoadBE16(data + 6) : 0;
            if (packed < 0x400) return CopyProperty(nullptr, 0, valueSize, value, outSizeUsed);
            // Undoes PackedLanguage: 0x15C7 splits into 5, 14, 7, and adding 0x60 gives 'e', 'n',
            // 'g'. Three bytes are returned, with no terminating NUL.
            const char letters[3] = {static_cast<char>(((packed >> 10) & 31) + 0x60),
                                     static_cast<char>(((packed >> 5) & 31) + 0x60),
                                     static_cast<char>((packed & 31) + 0x60)};
            return CopyProperty(letters, sizeof letters, valueSize, value, outSizeUsed);
        }
        default:
            return kErrPropertyNotSupported;
    }
}

// Takes the buffer before its size, the other way round from VYMetaDataGetItemProperty; the call
// below swaps the two.
VYStatus VYMetaDataGetItemValue(VYMetaDataRef metaData, VYMetaDataItem item, void* value, size_t valueSize,
                                size_t* outSizeUsed) {
    return VYMetaDataGetItemProperty(metaData, item, kVYMetaDataPropertyClassItem, kVYMetaDataPropertyValue,
                                     valueSize, value, outSizeUsed);
}

// Appends an item even if one with the same key exists. For the atom, the key is found or added
// first and then the item is inserted; for the other storages the item joins the list and the sink
// is told.
VYStatus VYMetaDataAddItem(VYMetaDataRef metaData, OSType storageFormat, OSType keyFormat, const void* key,
                           size_t keySize, const void* value, size_t valueSize, UInt32 dataType,
                           VYMetaDataItem* outItem) {
    if (outItem) *outItem = kVYMetaDataItemUninitialized;
    // Key format 0 is refused because lookups use it to mean any format. The data type must fit in
    // 24 bits, as the top byte of the indicator is the type set.
    if (!metaData || keyFormat == 0 || (!key && keySize) || (!value && valueSize) || dataType > 0x00FFFFFF)
        return kErrParam;
    if (IsOtherStorage(storageFormat)) {
        if (keySize != 4 || valueSize > kMaxMetaAtomSize) return kErrParam;
        OSType k = LoadBE32(key);
        // A common key becomes the storage's own key. 'artw' has none in the user data storage, so
        // it gives 0 and is refused below.
        if (keyFormat == kVYMetaDataKeyFormatCommon)
            k = VYMetaDataCommonKeyFor(storageFormat, k);
        else if (keyFormat != NativeKeyFormat(storageFormat))
            return kErrParam;
        // Classic text items hold text in a classic encoding or UTF-8 (under an ISO language).
        if (k == 0 || (storageFormat == kVYMetaDataStorageFormatUserData && dataType != kVYMetaDataTypeMacEncodedText &&
                       dataType != kVYMetaDataTypeUTF8))
            return kErrParam;
        std::lock_guard<std::mutex> hold(metaData->lock);
        // Only a movie's object has these storages (they live in its user data).
        if (!metaData->sink.changed) return kErrParam;
        try {
            VYMetaDataStoredItem s;
            s.storage = storageFormat;
            s.key = k;
            s.dataType = dataType;
            const uint8_t* v = static_cast<const uint8_t*>(value);
            s.value.assign(v, v + valueSize);
            metaData->stored.push_back(std::move(s));
        } catch (const std::bad_alloc&) {
            return kErrMemFull;
        }
        // The size after the append is the new position plus 1, which is how FindStored and
        // VYMetaDataGetNextItem count.
        if (outItem) *outItem = kStoredItemBase + metaData->stored.size();
        TellSink(metaData, storageFormat);
        return kErrNone;
    }
    if (storageFormat != kVYMetaDataStorageFormatMdta) return kErrParam;
    std::lock_guard<std::mutex> hold(metaData->lock);
    // 64 covers the largest overhead: a new 'keys' atom (16), its entry header (8), the item's
    // headers (24) and a new 'ilst' (8) make 56. The sum could wrap for huge sizes, but each size
    // is tested on its own before the sum is used. The limit also keeps the 32-bit casts below
    // exact.
    const uint64_t growth = uint64_t{keySize} + valueSize + 64;
    if (keySize > kMaxMetaAtomSize || valueSize > kMaxMetaAtomSize ||
        metaData->atom.size() + growth > kMaxMetaAtomSize)
        return kErrMemFull;
    try {
        uint32_t keyIndex = 0;
        if (VYStatus err =
                KeyIndexFor(metaData, keyFormat, static_cast<const uint8_t*>(key), keySize, &keyIndex))
            return err;
        std::vector<uint8_t> item;
        // A 4-byte value gives a 'data' atom of 20 bytes inside an item of 28.
        AppendBE32(item, static_cast<uint32_t>(8 + 8 + kDataHeader + valueSize));
        AppendBE32(item, keyIndex);
        AppendBE32(item, static_cast<uint32_t>(8 + kDataHeader + valueSize));
        AppendBE32(item, FourCC("data"));
        AppendBE32(item, dataType);  // type set 0 and the type
        AppendBE32(item, 0);         // no country, no language
        const uint8_t* v = static_cast<const uint8_t*>(value);
        if (valueSize) item.insert(item.end(), v, v + valueSize);
        // Copied only now because KeyIndexFor may just have replaced the atom and its layout; an
        // earlier copy would lack the new key.
        std::vector<uint8_t> b = metaData->atom;
        const Layout& l = metaData->layout;
        const uint32_t metaHeader = static_cast<uint32_t>(l.metaHeader);
        bool ok;
        if (l.ilstOffset) {
            const uint64_t ilstEnd = l.ilstOffset + AtomSizeAt(b, l.ilstOffset, l.ilstHeader, b.size());
            ok = Insert(b, ilstEnd, item, metaHeader, {{l.ilstOffset, l.ilstHeader}});
        } else {
            std::vector<uint8_t> ilst;
            AppendBE32(ilst, static_cast<uint32_t>(8 + item.size()));
            AppendBE32(ilst, FourCC("ilst"));
            ilst.insert(ilst.end(), item.begin(), item.end());
            ok = Insert(b, l.childrenEnd, ilst, metaHeader, {});
        }
        if (!ok) return kErrParam;
        // Worked out before Adopt, because `l` refers to the object's live layout, which Adopt
        // replaces. The item starts where the old 'ilst' ended, or just behind the 8-byte header
        // of a new one.
        const uint64_t itemAt = l.ilstOffset ? l.ilstOffset + AtomSizeAt(metaData->atom, l.ilstOffset,
                                                                         l.ilstHeader, metaData->atom.size())
                                             : l.childrenEnd + 8;
        if (VYStatus err = Adopt(metaData, std::move(b))) return err;
        // Searched from the back because the new item was put in at the end of 'ilst'.
        for (size_t pos = metaData->items.size(); pos-- > 0;) {
            if (metaData->items[pos].offset == itemAt) {
                if (outItem) *outItem = VYMetaDataItem{pos} + 1;
                return kErrNone;
            }
        }
        return kErrParam;
    } catch (const std::bad_alloc&) {
        return kErrMemFull;
    }
}

VYStatus VYMetaDataSetItemProperty(VYMetaDataRef metaData, VYMetaDataItem item, OSType propertyClass,
                                   OSType propertyID, size_t valueSize, const void* value) {
    if (!metaData) return kErrParam;
    std::lock_guard<std::mutex> hold(metaData->lock);
    if (item > kStoredItemBase) {
        VYMetaDataStoredItem* s = FindStored(metaData, item);
        if (!s || (!value && valueSize)) return kErrParam;
        if (propertyClass != kVYMetaDataPropertyClassItem) return kErrPropertyNotSupported;
        if (propertyID == kVYMetaDataPropertyLocale) {
            // Called here to check the letters; the stored item keeps them as lower-case text, not
            // packed.
            const uint16_t packed = PackedLanguage(value, valueSize);
            if (!packed) return kErrParam;
            for (int i = 0; i < 3; ++i)
                s->locale[i] = static_cast<char>(static_cast<const char*>(value)[i] | 0x20);
            s->language = -1;  // the sink gives the classic code of the new locale
        } else if (propertyID == kVYMetaDataPropertyLanguage) {
            if (valueSize != sizeof(UInt16)) return kErrPropertySizeMismatch;
            UInt16 language;
            std::memcpy(&language, value, sizeof language);
            s->language = language;
            // Language and locale replace each other: setting a code clears the letters, just as
            // setting the letters puts the code back to -1.
            s->locale[0] = s->locale[1] = s->locale[2] = 0;
        } else {
            return kErrPropertyNotSupported;
        }
        TellSink(metaData, s->storage);
        return kErrNone;
    }
    const Item* it = FindItem(metaData, item);
    if (!it || (!value && valueSize)) return kErrParam;
    if (propertyClass != kVYMetaDataPropertyClassItem || propertyID != kVYMetaDataPropertyLocale)
        return kErrPropertyNotSupported;
    if (it->dataSize < kDataHeader) return kErrParam;
    const uint16_t packed = PackedLanguage(value, valueSize);
    if (!packed) return kErrParam;
    // Written in place: the locale field has a fixed width, so no size or offset changes and the
    // tables stay valid without another parse.
    uint8_t* data = metaData->atom.data() + it->dataOffset;
    StoreBE16(data + 4, 0);  // no country
    StoreBE16(data + 6, packed);
    return kErrNone;
}

VYStatus VYMetaDataGetContainerProperty(VYMetaDataRef metaData, OSType storageFormat, OSType propertyClass,
                                        OSType propertyID, size_t valueSize, void* value,
                                        size_t* outSizeUsed) {
    if (!metaData || storageFormat != kVYMetaDataStorageFormatMdta) return kErrParam;
    if (propertyClass != kVYMetaDataPropertyClassContainer || propertyID != kVYMetaDataPropertyAtomHandle)
        return kErrPropertyNotSupported;
    // A size query is answered before any handle is made, so it leaves the caller nothing to
    // dispose of.
    if (outSizeUsed) *outSizeUsed = sizeof(Handle);
    if (!value || valueSize == 0) return kErrNone;
    if (valueSize != sizeof(Handle)) return kErrInvalidChannelLayout;
    std::lock_guard<std::mutex> hold(metaData->lock);
    // Each successful read makes a new handle with a copy of the atom, and that handle belongs to
    // the caller. Later changes to the object do not show in it.
    Handle h = NewHandle(static_cast<Size>(metaData->atom.size()));
    if (!h) return MemErrorOr(kErrMemFull);
    std::memcpy(*h, metaData->atom.data(), metaData->atom.size());
    std::memcpy(value, &h, sizeof h);
    return kErrNone;
}

// Returns a copy made under the lock, so it cannot change under the caller. It holds the 'meta'
// atom only, without the stored items; a null reference gives an empty vector.
std::vector<uint8_t> VYMetaDataCopyAtom(VYMetaDataRef metaData) {
    if (!metaData) return {};
    std::lock_guard<std::mutex> hold(metaData->lock);
    return metaData->atom;
}

// Replaces the whole list, so stored-item tokens handed out earlier now refer to positions in the
// new one. The sink is not called for the items passed in.
void VYMetaDataAttachStorages(VYMetaDataRef metaData, std::vector<VYMetaDataStoredItem> items,
                              const VYMetaDataStorageSink& sink) {
    if (!metaData) return;
    std::lock_guard<std::mutex> hold(metaData->lock);
    metaData->stored = std::move(items);
    metaData->sink = sink;
}

// Taking the lock means that no sink call is running once this returns, so the sink's context can
// then be torn down. The items remain readable, but adding to these storages is refused from then
// on.
void VYMetaDataDetachStorages(VYMetaDataRef metaData) {
    if (!metaData) return;
    std::lock_guard<std::mutex> hold(metaData->lock);
    metaData->sink = VYMetaDataStorageSink{};
}

namespace {
// Common keys and their keys in the user data and 'zkst' storages (0: the storage has none).
struct CommonKeyRow {
    OSType common, userData, zkst;
};
// The literals are split after \xA9 because a hex escape takes in every hex digit that follows:
// written as one, "\xA9cpy" would absorb the 'c' into the escape.
constexpr CommonKeyRow kCommonKeys[] = {
    {FourCC("cprt"), FourCC("\xA9" "cpy"), FourCC("cprt")},
    {FourCC("auth"), FourCC("\xA9" "aut"), FourCC("\xA9" "aut")},
    {FourCC("cmmt"), FourCC("\xA9" "cmt"), FourCC("\xA9" "cmt")},
    {FourCC("name"), FourCC("\xA9" "nam"), FourCC("\xA9" "nam")},
    {FourCC("arts"), FourCC("\xA9" "ART"), FourCC("\xA9" "ART")},
    {FourCC("albm"), FourCC("\xA9" "alb"), FourCC("\xA9" "alb")},
    {FourCC("artw"), 0, FourCC("covr")},
    {FourCC("desc"), FourCC("\xA9" "des"), FourCC("desc")},
    {FourCC("swr "), FourCC("\xA9" "swr"), FourCC("\xA9" "too")},
    {FourCC("genr"), FourCC("\xA9" "gen"), FourCC("\xA9" "gen")},
};
}  // namespace

bool VYMetaDataIsCommonKey(OSType storage, OSType key) {
    // Key 0 has to be turned away first, or it would match the empty user data column of the
    // 'artw' row.
    if (key == 0) return false;
    for (const CommonKeyRow& row : kCommonKeys)
        if (key == (storage == kVYMetaDataStorageFormatUserData ? row.userData : row.zkst)) return true;
    return false;
}

// Returns 0 both for a key that is not in the table and for a storage without an equivalent, so
// callers must treat 0 as no key.
OSType VYMetaDataCommonKeyFor(OSType storage, OSType commonKey) {
    for (const CommonKeyRow& row : kCommonKeys) {
        if (row.common != commonKey) continue;
        if (storage == kVYMetaDataStorageFormatUserData) return row.userData;
        if (storage == kVYMetaDataStorageFormatZKST) return row.zkst;
        return 0;
    }
    return 0;
}

// Works on stored items only; a token of the atom's items gives kErrParam, as does removing the
// same item twice. The slot is marked and not erased, since erasing it would shift the positions
// that later tokens stand for.
VYStatus VYMetaDataRemoveItem(VYMetaDataRef metaData, VYMetaDataItem item) {
    if (!metaData) return kErrParam;
    std::lock_guard<std::mutex> hold(metaData->lock);
    VYMetaDataStoredItem* s = FindStored(metaData, item);
    if (!s) return kErrParam;
    s->removed = true;
    TellSink(metaData, s->storage);
    return kErrNone;
}

// Sets the free space to go with the 'zkst' storage: 0 or 8 bytes up to 16 MB. The number is only
// kept here and handed to the sink, now and with each later change; nothing in the 'meta' atom is
// altered.
VYStatus VYMetaDataSetContainerProperty(VYMetaDataRef metaData, OSType storageFormat, OSType propertyClass,
                                        OSType propertyID, size_t valueSize, const void* value) {
    if (!metaData || !value) return kErrParam;
    if (storageFormat != kVYMetaDataStorageFormatZKST || propertyClass != kVYMetaDataPropertyClassContainer ||
        propertyID != kVYMetaDataPropertyFreeSpace)
        return kErrPropertyNotSupported;
    if (valueSize != sizeof(UInt32)) return kErrPropertySizeMismatch;
    UInt32 size;
    std::memcpy(&size, value, sizeof size);
    // A 'free' atom has at least its header; keep it well inside the movie atom's reach.
    if ((size != 0 && size < 8) || size > (16u << 20)) return kErrParam;
    std::lock_guard<std::mutex> hold(metaData->lock);
    metaData->zkstFreeSpace = size;
    TellSink(metaData, kVYMetaDataStorageFormatZKST);
    return kErrNone;
}
