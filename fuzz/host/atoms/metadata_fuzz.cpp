// 'meta' atoms arrive inside sample tables: parse whatever bytes come, then ask every item
// for its key and write the atom back.
#include <cstdint>
#include <cstring>
#include <vector>

#include "host/atoms/metadata.h"
#include "host/memory/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    VYMetaDataRef meta = nullptr;
    if (VYMetaDataNewFromBufferWithOwner(data, size, nullptr, 0x7374626C, 1, &meta)) return 0;
    for (VYMetaDataItem item = 1; item <= VYMetaDataGetItemCount(meta); ++item) {
        size_t keySize = 0;
        VYMetaDataGetItemProperty(meta, item, kVYMetaDataPropertyClassItem, kVYMetaDataPropertyKey, 0,
                                  nullptr, &keySize);
        std::vector<uint8_t> key(keySize + 1);
        VYMetaDataGetItemProperty(meta, item, kVYMetaDataPropertyClassItem, kVYMetaDataPropertyKey,
                                  key.size(), key.data(), &keySize);
    }
    VYMetaDataItem item;
    VYMetaDataGetItemWithPersistentID(meta, kVYMetaDataStorageFormatMdta, 1, &item);
    Handle h = nullptr;
    if (VYMetaDataGetContainerProperty(meta, kVYMetaDataStorageFormatMdta, kVYMetaDataPropertyClassContainer,
                                       kVYMetaDataPropertyAtomHandle, sizeof h, &h, nullptr) == 0)
        DisposeHandle(h);
    VYMetaDataRelease(meta);
    return 0;
}
