// Compression-session options and frame options.
#include <cstring>

#include "host/core/status.h"
#include "host/icm/compression_session_internal.h"
#include "host/memory/memory.h"

using icm_session::OptionValues;

namespace icm_session {

// --- Option values --------------------------------------------------------------------------------

VYStatus OptionValues::CopyFrom(const OptionValues& o) {
    Clear();
    if (o.settings != nullptr) {
        Handle copy = o.settings;
        if (VYStatus err = VYrHandToHand(o.settings, &copy)) return err;
        settings = copy;
    }
    compressor = o.compressor;
    storage = ICMMultiPassStorageRetain(o.storage);
    maxPartialSyncFrameInterval = o.maxPartialSyncFrameInterval;
    depth = o.depth;
    quality = o.quality;
    maxKeyFrameInterval = o.maxKeyFrameInterval;
    averageDataRate = o.averageDataRate;
    dataRateLimits = o.dataRateLimits;
    expectedFrameRate = o.expectedFrameRate;
    std::memcpy(framesOutsideRange, o.framesOutsideRange, sizeof framesOutsideRange);
    pixelAspectScale = o.pixelAspectScale;
    frameCount = o.frameCount;
    hasCleanAperture = o.hasCleanAperture;
    cleanAperture = o.cleanAperture;
    hasPixelAspectRatio = o.hasPixelAspectRatio;
    pixelAspectRatio = o.pixelAspectRatio;
    scalingMode = o.scalingMode;
    allowTemporalCompression = o.allowTemporalCompression;
    allowFrameReordering = o.allowFrameReordering;
    allowFrameTimeChanges = o.allowFrameTimeChanges;
    durationsNeeded = o.durationsNeeded;
    return kErrNone;
}

void OptionValues::Clear() {
    ICMMultiPassStorageRelease(storage);
    storage = nullptr;
    DisposeHandle(settings);
    settings = nullptr;
}

namespace {

// A fixed-size value: its bytes in the record.
struct Slot {
    void* at;
    size_t size;
};

bool FixedSlot(OptionValues& v, OSType id, Slot* out) {
    switch (id) {
        case kVYSessionOptionPartialSyncInterval:
            *out = {&v.maxPartialSyncFrameInterval, 4};
            return true;
        case kVYSessionOptionDepth:
            *out = {&v.depth, 4};
            return true;
        case kVYSessionOptionSpatialQuality:
            *out = {&v.quality, 4};
            return true;
        case kVYSessionOptionKeyFrameRate:
            *out = {&v.maxKeyFrameInterval, 4};
            return true;
        case kVYSessionOptionDataRate:
            *out = {&v.averageDataRate, 4};
            return true;
        case kVYSessionOptionFrameRate:
            *out = {&v.expectedFrameRate, 4};
            return true;
        case kVYSessionOptionFramesBeyondEnds:
            *out = {v.framesOutsideRange, 2};
            return true;
        case kVYSessionOptionAspectScale:
            *out = {&v.pixelAspectScale, 4};
            return true;
        case kVYSessionOptionFrameCount:
            *out = {&v.frameCount, 8};
            return true;
        case kVYSessionOptionCleanAperture:
            *out = {&v.cleanAperture, sizeof v.cleanAperture};
            return true;
        case kVYSessionOptionPixelSpacing:
            *out = {&v.pixelAspectRatio, sizeof v.pixelAspectRatio};
            return true;
        case kVYSessionOptionScalingMode:
            *out = {&v.scalingMode, 4};
            return true;
        default:
            return false;
    }
}

static_assert(sizeof(ImageDescriptionCleanAperture) == 32 && sizeof(ImageDescriptionPixelAspectRatio) == 8);
static_assert(sizeof(ICMDataRateLimit) == 8);

}  // namespace

VYStatus SetOption(OptionValues& v, OSType id, ByteCount size, const void* value) {
    if (value == nullptr && size != 0) return kErrParam;
    switch (id) {
        case kVYSessionOptionCompressor:
            if (size != sizeof(CompressorComponent)) return kErrPropertySizeMismatch;
            std::memcpy(&v.compressor, value, sizeof v.compressor);
            return kErrNone;
        case kVYSessionOptionMultiPassStorage: {
            if (size != sizeof(ICMMultiPassStorageRef)) return kErrPropertySizeMismatch;
            ICMMultiPassStorageRef s = nullptr;
            std::memcpy(&s, value, sizeof s);
            ICMMultiPassStorageRetain(s);
            ICMMultiPassStorageRelease(v.storage);
            v.storage = s;
            return kErrNone;
        }
        case kVYSessionOptionCodecSettings: {
            if (size != sizeof(Handle)) return kErrPropertySizeMismatch;
            Handle given = nullptr;
            std::memcpy(&given, value, sizeof given);
            Handle copy = nullptr;
            if (given != nullptr) {
                if (!IsValidHandle(given)) return kErrParam;
                if (VYStatus err = VYrHandToHand(given, &copy)) return err;
            }
            DisposeHandle(v.settings);
            v.settings = copy;
            return kErrNone;
        }
        case kVYSessionOptionRateLimits: {
            if (size % sizeof(ICMDataRateLimit) != 0 ||
                size / sizeof(ICMDataRateLimit) > kVYRateLimitsMax)
                return kErrPropertySizeMismatch;
            std::vector<ICMDataRateLimit> limits(size / sizeof(ICMDataRateLimit));
            if (size != 0) std::memcpy(limits.data(), value, size);
            v.dataRateLimits = std::move(limits);
            return kErrNone;
        }
        default:
            break;
    }
    Slot slot{};
    if (!FixedSlot(v, id, &slot)) return kErrPropertyNotSupported;
    if (size != slot.size) return kErrPropertySizeMismatch;
    std::memcpy(slot.at, value, slot.size);
    if (id == kVYSessionOptionCleanAperture) v.hasCleanAperture = true;
    if (id == kVYSessionOptionPixelSpacing) v.hasPixelAspectRatio = true;
    return kErrNone;
}

VYStatus GetOption(OptionValues& v, OSType id, ByteCount size, void* value, ByteCount* sizeUsed) {
    auto put = [&](const void* from, size_t length) -> VYStatus {
        if (value == nullptr || size < length) return kErrPropertySizeMismatch;
        if (length != 0) std::memcpy(value, from, length);
        if (sizeUsed != nullptr) *sizeUsed = length;
        return kErrNone;
    };
    switch (id) {
        case kVYSessionOptionCompressor:
            return put(&v.compressor, sizeof v.compressor);
        case kVYSessionOptionMultiPassStorage:
            return put(&v.storage, sizeof v.storage);
        case kVYSessionOptionCodecSettings: {
            if (value == nullptr || size < sizeof(Handle)) return kErrPropertySizeMismatch;
            Handle copy = nullptr;
            if (v.settings != nullptr) {
                if (VYStatus err = VYrHandToHand(v.settings, &copy)) return err;
            }
            return put(&copy, sizeof copy);
        }
        case kVYSessionOptionRateLimits:
            return put(v.dataRateLimits.data(), v.dataRateLimits.size() * sizeof(ICMDataRateLimit));
        default:
            break;
    }
    Slot slot{};
    if (!FixedSlot(v, id, &slot)) return kErrPropertyNotSupported;
    return put(slot.at, slot.size);
}

}  // namespace icm_session

// --- Options --------------------------------------------------------------------------------------

VYStatus ICMCompressionSessionOptionsCreate(BKAllocatorRef, ICMCompressionSessionOptionsRef* options) {
    if (options == nullptr) return kErrParam;
    *options = new (std::nothrow) ICMCompressionSessionOptions;
    return *options != nullptr ? kErrNone : kErrMemFull;
}

ICMCompressionSessionOptionsRef ICMCompressionSessionOptionsRetain(ICMCompressionSessionOptionsRef options) {
    if (options != nullptr) options->references.fetch_add(1, std::memory_order_relaxed);
    return options;
}

void ICMCompressionSessionOptionsRelease(ICMCompressionSessionOptionsRef options) {
    if (options == nullptr || options->references.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    delete options;
}

VYStatus ICMCompressionSessionOptionsSetProperty(ICMCompressionSessionOptionsRef options, OSType propClass,
                                                 OSType propID, ByteCount propValueSize,
                                                 const void* propValue) {
    if (options == nullptr) return kErrParam;
    if (propClass != kVYSessionOptionsClass) return kErrPropertyNotSupported;
    std::lock_guard<std::mutex> hold(options->lock);
    return icm_session::SetOption(options->values, propID, propValueSize, propValue);
}

VYStatus ICMCompressionSessionOptionsGetProperty(ICMCompressionSessionOptionsRef options, OSType propClass,
                                                 OSType propID, ByteCount propValueSize, void* propValue,
                                                 ByteCount* sizeUsed) {
    if (options == nullptr) return kErrParam;
    if (propClass != kVYSessionOptionsClass) return kErrPropertyNotSupported;
    std::lock_guard<std::mutex> hold(options->lock);
    return icm_session::GetOption(options->values, propID, propValueSize, propValue, sizeUsed);
}

namespace {

template <class F>
VYStatus SetFlag(ICMCompressionSessionOptionsRef options, F&& set) {
    if (options == nullptr) return kErrParam;
    std::lock_guard<std::mutex> hold(options->lock);
    set(options->values);
    return kErrNone;
}

template <class F>
Boolean GetFlag(ICMCompressionSessionOptionsRef options, F&& get) {
    if (options == nullptr) return false;
    std::lock_guard<std::mutex> hold(options->lock);
    return get(options->values);
}

}  // namespace

VYStatus ICMCompressionSessionOptionsSetAllowTemporalCompression(ICMCompressionSessionOptionsRef options,
                                                                 Boolean allow) {
    return SetFlag(options, [&](OptionValues& v) { v.allowTemporalCompression = allow != 0; });
}
VYStatus ICMCompressionSessionOptionsSetAllowFrameReordering(ICMCompressionSessionOptionsRef options,
                                                             Boolean allow) {
    return SetFlag(options, [&](OptionValues& v) { v.allowFrameReordering = allow != 0; });
}
VYStatus ICMCompressionSessionOptionsSetAllowFrameTimeChanges(ICMCompressionSessionOptionsRef options,
                                                              Boolean allow) {
    return SetFlag(options, [&](OptionValues& v) { v.allowFrameTimeChanges = allow != 0; });
}
VYStatus ICMCompressionSessionOptionsSetDurationsNeeded(ICMCompressionSessionOptionsRef options,
                                                        Boolean needed) {
    return SetFlag(options, [&](OptionValues& v) { v.durationsNeeded = needed != 0; });
}
Boolean ICMCompressionSessionOptionsGetAllowTemporalCompression(ICMCompressionSessionOptionsRef options) {
    return GetFlag(options, [](const OptionValues& v) { return v.allowTemporalCompression; });
}
Boolean ICMCompressionSessionOptionsGetAllowFrameReordering(ICMCompressionSessionOptionsRef options) {
    return GetFlag(options, [](const OptionValues& v) { return v.allowFrameReordering; });
}
Boolean ICMCompressionSessionOptionsGetAllowFrameTimeChanges(ICMCompressionSessionOptionsRef options) {
    return GetFlag(options, [](const OptionValues& v) { return v.allowFrameTimeChanges; });
}
Boolean ICMCompressionSessionOptionsGetDurationsNeeded(ICMCompressionSessionOptionsRef options) {
    return GetFlag(options, [](const OptionValues& v) { return v.durationsNeeded; });
}

// --- Frame options --------------------------------------------------------------------------------

VYStatus ICMCompressionFrameOptionsCreate(BKAllocatorRef, ICMCompressionSessionRef,
                                          ICMCompressionFrameOptionsRef* options) {
    if (options == nullptr) return kErrParam;
    *options = new (std::nothrow) ICMCompressionFrameOptions;
    return *options != nullptr ? kErrNone : kErrMemFull;
}

ICMCompressionFrameOptionsRef ICMCompressionFrameOptionsRetain(ICMCompressionFrameOptionsRef options) {
    if (options != nullptr) options->references.fetch_add(1, std::memory_order_relaxed);
    return options;
}

void ICMCompressionFrameOptionsRelease(ICMCompressionFrameOptionsRef options) {
    if (options == nullptr || options->references.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    delete options;
}

VYStatus ICMCompressionFrameOptionsSetProperty(ICMCompressionFrameOptionsRef options, OSType propClass,
                                               OSType propID, ByteCount propValueSize,
                                               const void* propValue) {
    if (options == nullptr) return kErrParam;
    if (propClass != kVYFrameOptionsClass ||
        propID != kVYFrameOptionKeyFrame)
        return kErrPropertyNotSupported;
    if (propValueSize != sizeof(Boolean)) return kErrPropertySizeMismatch;
    if (propValue == nullptr) return kErrParam;
    options->forceKeyFrame.store(*static_cast<const Boolean*>(propValue) != 0, std::memory_order_relaxed);
    return kErrNone;
}

VYStatus ICMCompressionFrameOptionsGetProperty(ICMCompressionFrameOptionsRef options, OSType propClass,
                                               OSType propID, ByteCount propValueSize, void* propValue,
                                               ByteCount* sizeUsed) {
    if (options == nullptr) return kErrParam;
    if (propClass != kVYFrameOptionsClass ||
        propID != kVYFrameOptionKeyFrame)
        return kErrPropertyNotSupported;
    if (propValue == nullptr || propValueSize < sizeof(Boolean)) return kErrPropertySizeMismatch;
    *static_cast<Boolean*>(propValue) = options->forceKeyFrame.load(std::memory_order_relaxed) ? 1 : 0;
    if (sizeUsed != nullptr) *sizeUsed = sizeof(Boolean);
    return kErrNone;
}
