// Stream formats, channel layouts and crosspoints (see stream_format.h).
#include "render/audio/stream_format.h"

#include <algorithm>
#include <cstring>

#include "host/sound/channel_layout.h"

namespace {

constexpr UInt32 kFloatBytes = 4;

AudioChannelLayout* NewLayoutBlock(size_t size) {
    return static_cast<AudioChannelLayout*>(std::calloc(1, size));
}

}  // namespace

bool StreamFormatIsCanonical(const AudioStreamBasicDescription* format) {
    if (!format) return false;
    const SonorelFormatFlags flags = format->mFormatFlags;
    return format->mFormatID == kSonorelFormatLinearPCM && (flags & kSonorelFormatFlagIsFloat) &&
           (flags & kSonorelFormatFlagIsBigEndian) == kSonorelFormatFlagsNativeEndian &&
           format->mBytesPerPacket == kFloatBytes && format->mFramesPerPacket == 1 &&
           format->mBytesPerFrame == kFloatBytes && format->mBitsPerChannel == 32 &&
           ((flags & kSonorelFormatFlagIsNonInterleaved) || format->mChannelsPerFrame == 1);
}

VYStatus InitializeCanonicalStreamFormat(UInt32 channels, Float64 sampleRate, bool interleaved,
                                         AudioStreamBasicDescription* out) {
    if (!out) return kErrParam;
    *out = AudioStreamBasicDescription{};
    out->mSampleRate = sampleRate;
    out->mFormatID = kSonorelFormatLinearPCM;
    out->mFormatFlags = interleaved ? kSonorelFormatFlagsCanonical : kSonorelFormatFlagsCanonicalNonInterleaved;
    out->mBytesPerPacket = out->mBytesPerFrame = interleaved ? kFloatBytes * channels : kFloatBytes;
    out->mFramesPerPacket = 1;
    out->mChannelsPerFrame = channels;
    out->mBitsPerChannel = 32;
    return kErrNone;
}

VYStatus CanonicalBytesToFrames(const SonorelBuffer* buffer, UInt32* outFrames) {
    if (!buffer || !outFrames || buffer->mNumberChannels == 0) return kErrParam;
    *outFrames = buffer->mDataByteSize / kFloatBytes / buffer->mNumberChannels;
    return kErrNone;
}

VYStatus CopyStreamFormat(const AudioStreamBasicDescription* source,
                          AudioStreamBasicDescription* destination) {
    if (!source || !destination) return kErrParam;
    std::memcpy(destination, source, sizeof *destination);
    return kErrNone;
}

UInt32 StreamLayoutSize(const AudioChannelLayout* layout) {
    if (!layout) return 0;
    return SonorelChannelLayoutSize(layout->mNumberChannelDescriptions);
}

VYStatus CopyStreamLayout(const AudioChannelLayout* layout, AudioChannelLayout** out) {
    if (!out) return kErrParam;
    *out = nullptr;
    // More descriptions than any stream has channels is no layout (and its size would
    // not fit the count's arithmetic).
    if (!layout || layout->mNumberChannelDescriptions > kMaxAudioChannels) return kErrParam;
    const UInt32 size = StreamLayoutSize(layout);
    AudioChannelLayout* copy = NewLayoutBlock(size);
    if (!copy) return kErrMemFull;
    std::memcpy(copy, layout, size);
    *out = copy;
    return kErrNone;
}

VYStatus CopyAndExpandStreamLayout(const AudioChannelLayout* layout, AudioChannelLayout** out) {
    if (!out) return kErrParam;
    *out = nullptr;
    if (!layout || layout->mNumberChannelDescriptions > kMaxAudioChannels ||
        ValidateAudioChannelLayout(layout, StreamLayoutSize(layout)) != kErrNone)
        return kErrInvalidChannelLayout;

    AudioChannelLayout* copy = nullptr;
    const AudioChannelLayoutTag tag = layout->mChannelLayoutTag;
    if (tag != kSonorelChannelLayoutTag_UseChannelDescriptions && layout->mNumberChannelDescriptions == 0) {
        const bool bitmap = tag == kSonorelChannelLayoutTag_UseChannelBitmap;
        const UInt32 property =
            bitmap ? kSonorelFormatProperty_ChannelLayoutForBitmap : kSonorelFormatProperty_ChannelLayoutForTag;
        const UInt32 specifier = bitmap ? layout->mChannelBitmap : tag;
        UInt32 size = 0;
        if (VYStatus err = AudioFormatGetPropertyInfo(property, sizeof specifier, &specifier, &size))
            return err;
        if (size == 0) return kErrParam;
        copy = NewLayoutBlock(size);
        if (!copy) return kErrMemFull;
        if (VYStatus err = AudioFormatGetProperty(property, sizeof specifier, &specifier, &size, copy)) {
            std::free(copy);
            return err;
        }
        if (bitmap) copy->mChannelLayoutTag = kSonorelChannelLayoutTag_UseChannelDescriptions;
    } else if (VYStatus err = CopyStreamLayout(layout, &copy)) {
        return err == kErrMemFull ? kErrMemFull : kErrInvalidChannelLayout;
    }

    if (copy->mChannelLayoutTag == kSonorelChannelLayoutTag_UseChannelDescriptions &&
        copy->mNumberChannelDescriptions >= 2) {
        AudioChannelLayoutTag found = 0;
        UInt32 size = sizeof found;
        if (AudioFormatGetProperty(kSonorelFormatProperty_TagForChannelLayout, StreamLayoutSize(copy), copy,
                                   &size, &found) == kErrNone &&
            size == sizeof found)
            copy->mChannelLayoutTag = found;
    }
    *out = copy;
    return kErrNone;
}

VYStatus GenerateInputChannelCrosspoints(const SonorelChannelDescription* channel,
                                         const AudioChannelLayout* outputLayout, Float32* row) {
    if (!channel || !row || !outputLayout || outputLayout->mNumberChannelDescriptions == 0) return kErrParam;
    const UInt32 outputs = outputLayout->mNumberChannelDescriptions;
    const SonorelChannelDescription* out = outputLayout->mChannelDescriptions;
    const SonorelChannelLabel label = channel->mChannelLabel;
    UInt32 rowSize = outputs * sizeof(Float32);

    if (label == kSonorelChannelLabel_UseCoordinates) {
        std::fill(row, row + outputs, 0.0f);
        AudioPanningInfo panning{};
        panning.mPanningMode = kVYPanModeByCoordinates;
        panning.mCoordinateFlags = channel->mChannelFlags;
        std::memcpy(panning.mCoordinates, channel->mCoordinates, sizeof panning.mCoordinates);
        panning.mGainScale = 1.0f;
        panning.mOutputChannelMap = outputLayout;
        AudioFormatGetProperty(kSonorelFormatProperty_PanningMatrix, sizeof panning, &panning, &rowSize, row);
        return kErrNone;
    }

    bool matched = false;
    for (UInt32 o = 0; o < outputs; ++o) {
        const bool same = out[o].mChannelLabel == label;
        row[o] = same ? 1.0f : 0.0f;
        matched |= same;
    }
    if (matched || label == kSonorelChannelLabel_Discrete) return kErrNone;

    if (label >= kSonorelChannelLabel_Discrete_0 && label <= kSonorelChannelLabel_Discrete_65535) {
        const UInt32 n = label - kSonorelChannelLabel_Discrete_0;
        if (n < outputs) row[n] = 1.0f;
        return kErrNone;
    }

    if (label == kSonorelChannelLabel_Mono) {
        long left = -1, right = -1;
        for (UInt32 o = 0; o < outputs; ++o) {
            if (out[o].mChannelLabel == kSonorelChannelLabel_Left && left < 0) left = o;
            if (out[o].mChannelLabel == kSonorelChannelLabel_Right && right < 0) right = o;
        }
        if (left >= 0 && right >= 0) {
            row[left] = row[right] = kMonoToStereoGain;
            return kErrNone;
        }
    }

    AudioChannelLayout single{};
    single.mChannelLayoutTag = kSonorelChannelLayoutTag_UseChannelDescriptions;
    single.mNumberChannelDescriptions = 1;
    single.mChannelDescriptions[0] = *channel;
    const AudioMixMapLayouts layouts{&single, outputLayout};
    AudioFormatGetProperty(kSonorelFormatProperty_MatrixMixMap, sizeof layouts, &layouts, &rowSize, row);
    return kErrNone;
}

VYStatus GenerateInputBusCrosspoints(const AudioChannelLayout* inputLayout,
                                     const AudioChannelLayout* outputLayout, Float32* matrix) {
    if (!inputLayout || !outputLayout || !matrix || inputLayout->mNumberChannelDescriptions == 0 ||
        outputLayout->mNumberChannelDescriptions == 0)
        return kErrParam;
    const UInt32 width = outputLayout->mNumberChannelDescriptions;
    for (UInt32 i = 0; i < inputLayout->mNumberChannelDescriptions; ++i) {
        if (VYStatus err = GenerateInputChannelCrosspoints(
                &inputLayout->mChannelDescriptions[i], outputLayout, matrix + static_cast<size_t>(i) * width))
            return err;
    }
    return kErrNone;
}
