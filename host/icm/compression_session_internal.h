// The records behind the compression-session objects, shared by the options and the sessions.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "host/icm/compression_session.h"
#include "host/icm/image_description_properties.h"

namespace icm_session {

// Every option a session reads. The settings handle is a copy the record owns; the storage is retained.
struct OptionValues {
    CompressorComponent compressor = nullptr;
    ICMMultiPassStorageRef storage = nullptr;
    int32_t maxPartialSyncFrameInterval = 0;
    Handle settings = nullptr;
    int32_t depth = 0;
    CodecQ quality = 0;
    int32_t maxKeyFrameInterval = 0;
    int32_t averageDataRate = 0;
    std::vector<ICMDataRateLimit> dataRateLimits;
    Fixed expectedFrameRate = 0;
    uint8_t framesOutsideRange[2] = {0, 0};
    Fixed pixelAspectScale = 0;
    int64_t frameCount = 0;
    bool hasCleanAperture = false;
    ImageDescriptionCleanAperture cleanAperture{};
    bool hasPixelAspectRatio = false;
    ImageDescriptionPixelAspectRatio pixelAspectRatio{};
    OSType scalingMode = 0;
    bool allowTemporalCompression = false;
    bool allowFrameReordering = false;
    bool allowFrameTimeChanges = false;
    bool durationsNeeded = false;

    OptionValues() = default;
    OptionValues(const OptionValues&) = delete;
    OptionValues& operator=(const OptionValues&) = delete;
    ~OptionValues() { Clear(); }
    // A copy of other's values (the settings copied, the storage retained); kErrMemFull when the settings
    // cannot be copied.
    VYStatus CopyFrom(const OptionValues& other);
    void Clear();
};

// An option's value by ID (class 'icso' checked by the caller); the rules of compression_session.h.
VYStatus SetOption(OptionValues& v, OSType id, ByteCount size, const void* value);
VYStatus GetOption(OptionValues& v, OSType id, ByteCount size, void* value, ByteCount* sizeUsed);

}  // namespace icm_session

struct ICMCompressionFrameOptions {
    std::atomic<int32_t> references{1};
    std::atomic<bool> forceKeyFrame{false};
};

struct ICMCompressionSessionOptions {
    std::atomic<int32_t> references{1};
    std::mutex lock;
    icm_session::OptionValues values;
};
