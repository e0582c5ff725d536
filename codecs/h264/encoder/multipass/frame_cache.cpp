/*
 * Keeps owned copies of coded pictures and their metadata records in arrays indexed by slot. New
 * sizes the arrays, CacheFrameData replaces a slot's contents, GetCachedFrameData copies them out,
 * and Dispose releases everything. Reads are bounded by the number of successful stores, so slots
 * are expected to be filled from 0 upwards.
 */
#include "codecs/h264/encoder/multipass/frame_cache.h"

#include <cstdlib>
#include <cstring>

#include "host/core/endian.h"

namespace h264 {

namespace {

constexpr uint32_t kDisplayIndexOffset = 32;  // of the metadata record

}  // namespace

// Expects a fresh or disposed object, because existing arrays would be overwritten without being
// freed. After kErrMemFull the cache is still marked enabled, so the caller must Dispose it and
// not store into it.
VYStatus StorageRef::New(int32_t frameCount, bool enable) {
    if (!enable) return kErrNone;
    // The upper bound leaves room for the two extra slots.
    if (frameCount < 0 || frameCount > 0x7FFFFFF0) return kErrParam;
    enabled = 1;
    slotCount = static_cast<uint32_t>(frameCount) + 2;
    // Zeroed entries let later stores and Dispose free a slot that was never filled.
    metaData = static_cast<uint8_t**>(std::calloc(slotCount, sizeof(uint8_t*)));
    if (!metaData) return kErrMemFull;
    data = static_cast<uint8_t**>(std::calloc(slotCount, sizeof(uint8_t*)));
    if (!data) return kErrMemFull;
    sizes = static_cast<int32_t*>(std::calloc(slotCount, sizeof(int32_t)));
    if (!sizes) return kErrMemFull;
    slotOfDisplayIndex = static_cast<uint32_t*>(std::calloc(slotCount, sizeof(uint32_t)));
    if (!slotOfDisplayIndex) return kErrMemFull;
    return kErrNone;
}

VYStatus StorageRef::CacheFrameData(uint32_t slot, const void* bytes, int32_t size, const uint8_t* meta) {
    if (!enabled) return kErrH264Invalid;
    // A negative size could never be copied back out; a slot or display index past the
    // arrays would write outside them.
    if (slot >= slotCount || size < 0 || (size > 0 && !bytes)) return kErrParam;
    // Checked before anything changes, as the index is used as a subscript only after the slot has
    // been overwritten.
    if (meta && LoadBE32(meta + kDisplayIndexOffset) >= slotCount) return kErrParam;
    // A size of 0 keeps the earlier buffer but records length 0, so a later read copies no bytes.
    if (size > 0) {
        std::free(data[slot]);
        data[slot] = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(size), 1));
        if (!data[slot]) {
            sizes[slot] = 0;
            return kErrMemFull;
        }
        std::memcpy(data[slot], bytes, static_cast<size_t>(size));
    }
    sizes[slot] = size;
    // Dropped even when no new record comes, so an old record is never paired with new bytes.
    std::free(metaData[slot]);
    metaData[slot] = nullptr;
    if (meta) {
        metaData[slot] = static_cast<uint8_t*>(std::malloc(kFrameMetaDataSize));
        if (!metaData[slot]) return kErrMemFull;
        std::memcpy(metaData[slot], meta, kFrameMetaDataSize);
        slotOfDisplayIndex[LoadBE32(meta + kDisplayIndexOffset)] = slot;
    }
    // Counts stores, not distinct slots: storing slot 0 twice gives 2.
    ++cachedCount;
    return kErrNone;
}

int StorageRef::GetCachedFrameData(uint32_t slot, void* bytesOut, int32_t* sizeOut, uint8_t* metaOut,
                                   int32_t* metaSizeOut) const {
    int32_t ignoredSize = 0, ignoredMetaSize = 0;
    if (!sizeOut) sizeOut = &ignoredSize;
    if (!metaSizeOut) metaSizeOut = &ignoredMetaSize;
    // After a single store only slot 0 can be read, even if that store went to slot 5.
    if (!enabled || slot >= cachedCount || slot >= slotCount) {
        *sizeOut = 0;
        *metaSizeOut = 0;
        return 0;
    }
    int result = 0;
    if (bytesOut && data[slot]) {
        *sizeOut = sizes[slot];
        if (sizes[slot] > 0) std::memcpy(bytesOut, data[slot], static_cast<size_t>(sizes[slot]));
        result = 1;
    } else {
        *sizeOut = 0;
    }
    // Data and record are independent: either one alone makes the result 1.
    if (metaOut && metaData[slot]) {
        *metaSizeOut = static_cast<int32_t>(kFrameMetaDataSize);
        std::memcpy(metaOut, metaData[slot], kFrameMetaDataSize);
        return 1;
    }
    *metaSizeOut = 0;
    return result;
}

void StorageRef::Dispose() {
    for (uint32_t i = 0; i < slotCount; ++i) {
        // The arrays are tested because New may have stopped partway with slotCount already set.
        // Clearing every field at the end makes a second Dispose harmless.
        if (metaData) std::free(metaData[i]);
        if (data) std::free(data[i]);
    }
    std::free(metaData);
    std::free(data);
    std::free(sizes);
    std::free(slotOfDisplayIndex);
    metaData = nullptr;
    data = nullptr;
    sizes = nullptr;
    slotOfDisplayIndex = nullptr;
    enabled = slotCount = cachedCount = 0;
}

}  // namespace h264
