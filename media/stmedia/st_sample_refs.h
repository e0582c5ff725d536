// Sample-reference records: a run of samples that lie back to back in a data reference,
// as callers pass them in arrays. Both forms are packed and big-endian, whatever this
// machine's byte order, and are read and written only through the accessors below.
//
//   32-bit form (18 bytes): data offset u32, data size u32, duration per sample u32,
//                           number of samples u32, sample flags u16
//   64-bit form (22 bytes): data offset as two u32 words (high, low), then as above
//
// Sample flags bit 0 set = not a sync sample.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/endian.h"
#include "host/types.h"

inline constexpr size_t kSampleRefRecordSize = 18;
inline constexpr size_t kSampleRef64RecordSize = 22;
inline constexpr uint16_t kSampleRefNotSync = 1;

// One record, unpacked (native).
struct SampleRef {
    int64_t dataOffset = 0;
    uint32_t dataSize = 0;
    uint32_t durationPerSample = 0;
    uint32_t numberOfSamples = 0;
    uint16_t sampleFlags = 0;
};

inline SampleRef LoadSampleRef64(const void* records, size_t index) {
    const auto* p = static_cast<const uint8_t*>(records) + index * kSampleRef64RecordSize;
    return SampleRef{static_cast<int64_t>(LoadBE64(p)), LoadBE32(p + 8), LoadBE32(p + 12), LoadBE32(p + 16),
                     LoadBE16(p + 20)};
}
inline void StoreSampleRef64(void* records, size_t index, const SampleRef& r) {
    auto* p = static_cast<uint8_t*>(records) + index * kSampleRef64RecordSize;
    StoreBE64(p, static_cast<uint64_t>(r.dataOffset));
    StoreBE32(p + 8, r.dataSize);
    StoreBE32(p + 12, r.durationPerSample);
    StoreBE32(p + 16, r.numberOfSamples);
    StoreBE16(p + 20, r.sampleFlags);
}
inline SampleRef LoadSampleRef32(const void* records, size_t index) {
    const auto* p = static_cast<const uint8_t*>(records) + index * kSampleRefRecordSize;
    return SampleRef{LoadBE32(p), LoadBE32(p + 4), LoadBE32(p + 8), LoadBE32(p + 12), LoadBE16(p + 16)};
}
// The offset must fit 32 bits (the caller checks); only its low word is stored.
inline void StoreSampleRef32(void* records, size_t index, const SampleRef& r) {
    auto* p = static_cast<uint8_t*>(records) + index * kSampleRefRecordSize;
    StoreBE32(p, static_cast<uint32_t>(r.dataOffset));
    StoreBE32(p + 4, r.dataSize);
    StoreBE32(p + 8, r.durationPerSample);
    StoreBE32(p + 12, r.numberOfSamples);
    StoreBE16(p + 16, r.sampleFlags);
}

// A new pointer block (DisposePtr) holding `count` 64-bit records made from the 32-bit ones
// (high offset word 0). On failure *out is null and the allocator's status is returned;
// a negative count is -50.
OSErr sampleInfoTo64(const void* records32, SInt32 count, void** out);
