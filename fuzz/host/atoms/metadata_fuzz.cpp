// 'meta' atoms arrive inside sample tables and movie atoms: parse whatever bytes come, ask
// every item for its key, value, type and locale, add an item under a key that is there and
// one that is not, and write the atom back (which must parse again).
#include <cstdint>
#include <cstring>
#include <vector>

#include "host/atoms/metadata.h"
#include "host/memory/memory.h"

// Parses the input into a metadata object, and stops there if it is refused. Each item is then
// queried by its 1-based number, two items with the same key are added, and the object is
// serialised and parsed again. The same object serves every step, so the additions act on whatever
// the input left in it, and it is released last.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    VYMetaDataRef meta = nullptr;
    if (VYMetaDataNewFromBufferWithOwner(data, size, nullptr, 0x7374626C, 1, &meta)) return 0;
    for (VYMetaDataItem item = 1; item <= VYMetaDataGetItemCount(meta); ++item) {
        // Sizes are asked for first with no buffer, then the bytes are fetched. The extra byte
        // keeps the vector non-empty, so data() is usable even when the key size is 0.
        size_t keySize = 0;
        VYMetaDataGetItemProperty(meta, item, kVYMetaDataPropertyClassItem, kVYMetaDataPropertyKey, 0,
                                  nullptr, &keySize);
        std::vector<uint8_t> key(keySize + 1);
        VYMetaDataGetItemProperty(meta, item, kVYMetaDataPropertyClassItem, kVYMetaDataPropertyKey,
                                  key.size(), key.data(), &keySize);
        size_t valueSize = 0;
        VYMetaDataGetItemValue(meta, item, nullptr, 0, &valueSize);
        std::vector<uint8_t> value(valueSize + 1);
        VYMetaDataGetItemValue(meta, item, value.data(), value.size(), &valueSize);
        char locale[4];
        size_t used = 0;
        VYMetaDataGetItemProperty(meta, item, kVYMetaDataPropertyClassItem, kVYMetaDataPropertyLocale,
                                  sizeof locale, locale, &used);
    }
    VYMetaDataItem added = 0;
    if (VYMetaDataAddItem(meta, kVYMetaDataStorageFormatMdta, kVYMetaDataKeyFormatCommon, "name", 4, "v", 1,
                          kVYMetaDataTypeUTF8, &added) == 0) {
        // The locale goes on the first added item, since the next call overwrites the added
        // number.
        VYMetaDataSetItemProperty(meta, added, kVYMetaDataPropertyClassItem, kVYMetaDataPropertyLocale, 3,
                                  "eng");
        // A second item under the same key with another value, so the search and the serialiser
        // below meet a duplicate.
        VYMetaDataAddItem(meta, kVYMetaDataStorageFormatMdta, kVYMetaDataKeyFormatCommon, "name", 4, "w", 1,
                          kVYMetaDataTypeUTF8, &added);
        VYMetaDataGetNextItem(meta, kVYMetaDataStorageFormatMdta, 0, kVYMetaDataKeyFormatCommon, "name", 4,
                              &added);
        const std::vector<uint8_t> atom = VYMetaDataCopyAtom(meta);
        VYMetaDataRef again = nullptr;
        // The object's own output must parse, whatever input it grew from; a refusal here is
        // trapped.
        if (VYMetaDataNewFromBufferWithOwner(atom.data(), atom.size(), nullptr, 0, 0, &again) != 0)
            __builtin_trap();
        VYMetaDataRelease(again);
    }
    VYMetaDataItem item;
    VYMetaDataGetItemWithPersistentID(meta, kVYMetaDataStorageFormatMdta, 1, &item);
    // On success the handle belongs to this function, which disposes it.
    Handle h = nullptr;
    if (VYMetaDataGetContainerProperty(meta, kVYMetaDataStorageFormatMdta, kVYMetaDataPropertyClassContainer,
                                       kVYMetaDataPropertyAtomHandle, sizeof h, &h, nullptr) == 0)
        DisposeHandle(h);
    VYMetaDataRelease(meta);
    return 0;
}
