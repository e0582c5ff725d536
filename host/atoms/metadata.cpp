#include "host/atoms/metadata.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <vector>

#include "host/atoms/atom_cursor.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/memory/memory.h"

namespace {

struct Key {
    uint32_t format = 0;
    uint64_t offset = 0;  // of the key bytes in the kept atom
    uint32_t size = 0;
};

struct Item {
    uint32_t persistentID = 0;
    uint32_t keyIndex = 0;  // 1-based into the keys; 0 = no key
};

constexpr uint32_t kKeyEntryHeader = 8;  // size + key format

}  // namespace

struct OpaqueVYMetaData {
    std::atomic<int32_t> refCount{1};
    void* owner = nullptr;
    OSType ownerType = 0;
    std::vector<uint8_t> atom;  // the whole 'meta' atom as it was given
    std::vector<Key> keys;
    std::vector<Item> items;  // in 'ilst' order; the item token is its position + 1
    // Positions of the items, sorted by persistent identifier, then position.
    std::vector<uint32_t> byID;
};

namespace {

bool IsChildType(OSType t) {
    return t == FourCC("hdlr") || t == FourCC("keys") || t == FourCC("ilst") || t == FourCC("free");
}

OSStatus ParseKeys(const AtomCursor& cursor, const AtomHeader& keys, std::vector<Key>* out) {
    const uint64_t payload = keys.PayloadSize();
    uint32_t count = 0;
    if (payload < 8 || cursor.ReadPayloadBE32(keys, 4, &count)) return kErrBadPublicMovieAtom;
    if (!AtomTableFits(count, kKeyEntryHeader, payload - 8)) return kErrBadPublicMovieAtom;
    out->reserve(count);
    const uint8_t* data = cursor.Source().Data();
    uint64_t pos = keys.PayloadOffset() + 8;
    const uint64_t end = keys.End();
    for (uint32_t i = 0; i < count; ++i) {
        if (end - pos < kKeyEntryHeader) return kErrBadPublicMovieAtom;
        const uint32_t size = LoadBE32(data + pos);
        if (size < kKeyEntryHeader || size > end - pos) return kErrBadPublicMovieAtom;
        out->push_back(Key{LoadBE32(data + pos + 4), pos + kKeyEntryHeader, size - kKeyEntryHeader});
        pos += size;
    }
    return noErr;
}

OSStatus ParseItems(const AtomCursor& cursor, const AtomHeader& ilst, bool haveKeys, size_t keyCount,
                    std::vector<Item>* out) {
    AtomCursor items = cursor.Enter(ilst);
    AtomHeader h;
    while (items.Next(&h)) {
        if (out->size() >= UINT32_MAX) return kErrBadPublicMovieAtom;
        Item item;
        item.persistentID = static_cast<uint32_t>(out->size() + 1);
        if (haveKeys) {
            if (h.type == 0 || h.type > keyCount) return kErrBadPublicMovieAtom;
            item.keyIndex = h.type;
        }
        AtomCursor parts = items.Enter(h);
        AtomHeader part;
        bool haveID = false;
        while (parts.Next(&part)) {
            if (part.type != FourCC("itif") || haveID) continue;
            uint32_t id = 0;  // after the version/flags word
            if (parts.ReadPayloadBE32(part, 4, &id)) return kErrBadPublicMovieAtom;
            item.persistentID = id;
            haveID = true;
        }
        if (parts.Error()) return kErrBadPublicMovieAtom;
        out->push_back(item);
    }
    return items.Error() ? kErrBadPublicMovieAtom : noErr;
}

OSStatus Parse(OpaqueVYMetaData* m) {
    MemoryAtomSource source(m->atom.data(), m->atom.size());
    AtomHeader meta;
    if (ReadAtomHeader(source, 0, m->atom.size(), &meta) || meta.type != FourCC("meta"))
        return kErrBadPublicMovieAtom;
    m->atom.resize(meta.size);  // bytes after the atom are not part of it
    // Movie-style 'meta' atoms start with their children, the file-format style ones with
    // a version/flags word: the type where the first child's would be tells them apart.
    uint64_t start = meta.PayloadOffset();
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
    while (children.Next(&h)) {
        if (h.type == FourCC("keys") && !haveKeys) {
            keys = h;
            haveKeys = true;
        } else if (h.type == FourCC("ilst") && !haveItems) {
            ilst = h;
            haveItems = true;
        }
    }
    if (children.Error()) return kErrBadPublicMovieAtom;
    if (haveKeys) {
        if (OSStatus err = ParseKeys(children, keys, &m->keys)) return err;
    }
    if (haveItems) {
        if (OSStatus err = ParseItems(children, ilst, haveKeys, m->keys.size(), &m->items)) return err;
    }
    m->byID.resize(m->items.size());
    for (size_t i = 0; i < m->byID.size(); ++i)
        m->byID[i] = static_cast<uint32_t>(i);
    std::stable_sort(m->byID.begin(), m->byID.end(), [m](uint32_t a, uint32_t b) {
        return m->items[a].persistentID < m->items[b].persistentID;
    });
    return noErr;
}

// An empty 'meta' atom: a 'hdlr' naming 'mdta' (empty name), no keys, no items.
std::vector<uint8_t> EmptyMetaAtom() {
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

const Item* FindItem(VYMetaDataRef m, VYMetaDataItem item) {
    if (!m || item == kVYMetaDataItemUninitialized || item > m->items.size()) return nullptr;
    return &m->items[item - 1];
}

// The common contract of property reads: a size query, or a copy into a buffer big enough.
OSStatus CopyProperty(const void* src, size_t size, size_t valueSize, void* value, size_t* outSizeUsed) {
    if (outSizeUsed) *outSizeUsed = size;
    if (!value || valueSize == 0) return noErr;
    if (valueSize < size) return kErrInvalidChannelLayout;
    if (size) std::memcpy(value, src, size);
    return noErr;
}

}  // namespace

OSStatus VYMetaDataCreate(VYMetaDataRef* outMetaData) {
    if (!outMetaData) return kErrParam;
    *outMetaData = nullptr;
    auto* m = new (std::nothrow) OpaqueVYMetaData;
    if (!m) return kErrMemFull;
    try {
        m->atom = EmptyMetaAtom();
    } catch (const std::bad_alloc&) {
        delete m;
        return kErrMemFull;
    }
    *outMetaData = m;
    return noErr;
}

OSStatus VYMetaDataNewFromBufferWithOwner(const void* bytes, size_t length, void* owner, OSType ownerType,
                                          UInt32, VYMetaDataRef* outMetaData) {
    if (!outMetaData) return kErrParam;
    *outMetaData = nullptr;
    if (!bytes && length) return kErrParam;
    if (length < kAtomHeaderSize) return kErrBadPublicMovieAtom;
    auto* m = new (std::nothrow) OpaqueVYMetaData;
    if (!m) return kErrMemFull;
    m->owner = owner;
    m->ownerType = ownerType;
    OSStatus err;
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
    return noErr;
}

VYMetaDataRef VYMetaDataRetain(VYMetaDataRef metaData) {
    if (metaData) metaData->refCount.fetch_add(1, std::memory_order_relaxed);
    return metaData;
}

void VYMetaDataRelease(VYMetaDataRef metaData) {
    if (metaData && metaData->refCount.fetch_sub(1, std::memory_order_acq_rel) == 1) delete metaData;
}

size_t VYMetaDataGetItemCount(VYMetaDataRef metaData) {
    return metaData ? metaData->items.size() : 0;
}

OSStatus VYMetaDataGetItemWithPersistentID(VYMetaDataRef metaData, OSType storageFormat, UInt32 persistentID,
                                           VYMetaDataItem* outItem) {
    if (!metaData || !outItem || storageFormat != kVYMetaDataStorageFormatMdta) return kErrParam;
    *outItem = kVYMetaDataItemUninitialized;
    const auto& items = metaData->items;
    const auto it = std::lower_bound(metaData->byID.begin(), metaData->byID.end(), persistentID,
                                     [&](uint32_t pos, UInt32 id) { return items[pos].persistentID < id; });
    if (it == metaData->byID.end() || items[*it].persistentID != persistentID) return kErrAtomNotFound;
    *outItem = VYMetaDataItem{*it} + 1;
    return noErr;
}

OSStatus VYMetaDataGetItemProperty(VYMetaDataRef metaData, VYMetaDataItem item, OSType propertyClass,
                                   OSType propertyID, size_t valueSize, void* value, size_t* outSizeUsed) {
    const Item* it = FindItem(metaData, item);
    if (!it) return kErrParam;
    if (propertyClass != kVYMetaDataPropertyClassItem) return kErrPropertyNotSupported;
    const Key* key = it->keyIndex ? &metaData->keys[it->keyIndex - 1] : nullptr;
    if (propertyID == kVYMetaDataPropertyKeyFormat) {
        const UInt32 format = key ? key->format : 0;
        return CopyProperty(&format, sizeof format, valueSize, value, outSizeUsed);
    }
    if (propertyID == kVYMetaDataPropertyKey) {
        if (!key) return CopyProperty(nullptr, 0, valueSize, value, outSizeUsed);
        return CopyProperty(metaData->atom.data() + key->offset, key->size, valueSize, value, outSizeUsed);
    }
    return kErrPropertyNotSupported;
}

OSStatus VYMetaDataGetContainerProperty(VYMetaDataRef metaData, OSType storageFormat, OSType propertyClass,
                                        OSType propertyID, size_t valueSize, void* value,
                                        size_t* outSizeUsed) {
    if (!metaData || storageFormat != kVYMetaDataStorageFormatMdta) return kErrParam;
    if (propertyClass != kVYMetaDataPropertyClassContainer || propertyID != kVYMetaDataPropertyAtomHandle)
        return kErrPropertyNotSupported;
    if (outSizeUsed) *outSizeUsed = sizeof(Handle);
    if (!value || valueSize == 0) return noErr;
    if (valueSize != sizeof(Handle)) return kErrInvalidChannelLayout;
    Handle h = NewHandle(static_cast<Size>(metaData->atom.size()));
    if (!h) return MemErrorOr(kErrMemFull);
    std::memcpy(*h, metaData->atom.data(), metaData->atom.size());
    std::memcpy(value, &h, sizeof h);
    return noErr;
}
