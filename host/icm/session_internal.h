// The decompression sessions' own records, shared by the files of host/icm that implement them.
#pragma once

#include <atomic>
#include <cstdint>

#include "host/icm/decompression_session.h"

struct ICMDecompressionSessionOptions {
    std::atomic<long> refs{1};
    CodecQ accuracy = kCodecNormalQuality;  // 'acur'
    int32_t fieldMode = 0;                  // 'fiel'
    uint32_t preferredCodecs = 0;           // 'punt'
    OSType apertureMode = 0;                // 'apmd'
    uint8_t displayOrderRequired = 0;       // 'dorq'
    TimeRecord future{};                    // 'futu'
    uint8_t contextID[16]{};                // 'uuid'
};

namespace icm_detail {
// Copies the option values (not the count).
void CopyOptionValues(ICMDecompressionSessionOptions* to, const ICMDecompressionSessionOptions& from);
}  // namespace icm_detail
