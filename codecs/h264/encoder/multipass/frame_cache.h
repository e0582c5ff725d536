// The cache of coded pictures between the passes of a multipass encode: per frame slot a
// copy of the coded bytes and of the picture's 60-byte metadata record, so that a later
// pass can hand out the earlier coding of the pictures it does not code again. The caller
// fills and reads it through the interface's cache calls; the encoder never looks inside.
#pragma once

#include <cstdint>

#include "host/core/status.h"

namespace h264 {

inline constexpr uint32_t kFrameMetaDataSize = 60;

struct StorageRef {
    uint32_t enabled = 0;
    uint32_t slotCount = 0;     // frame count + 2 when enabled
    uint32_t cachedCount = 0;   // stores since the analysis pass began
    uint8_t** metaData = nullptr;  // slotCount owned 60-byte copies, or null
    uint8_t** data = nullptr;      // slotCount owned copies of coded bytes, or null
    int32_t* sizes = nullptr;
    uint32_t* slotOfDisplayIndex = nullptr;

    // kErrMemFull when an array cannot be made (those made stay for Dispose). Disabled:
    // nothing is made.
    VYStatus New(int32_t frameCount, bool enable);
    // kErrH264Invalid when the cache is off; kErrParam for a slot, a size or a record's
    // display index the cache cannot hold (nothing is changed); kErrMemFull when a copy
    // cannot be made.
    VYStatus CacheFrameData(uint32_t slot, const void* bytes, int32_t size, const uint8_t* meta);
    // 1 when something was copied, else 0. The data output must hold the slot's size.
    int GetCachedFrameData(uint32_t slot, void* bytesOut, int32_t* sizeOut, uint8_t* metaOut,
                           int32_t* metaSizeOut) const;
    void Dispose();
};

}  // namespace h264
