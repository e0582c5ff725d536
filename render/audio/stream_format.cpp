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
    const AudioFormatFlags flags = format->mFormatFlags;
    return format->mFormatID == kAudioFormatLinearPCM && (flags & kAudioFormatFlagIsFloat) &&
           (flags & kAudioFormatFlagIsBigEndian) == kAudioFormatFlagsNativeEndian &&
           format->mBytesPerPacket == kFloatBytes && format->mFramesPerPacket == 1 &&
           format->mBytesPerFrame == kFloatBytes && format->mBitsPerChannel == 32 &&
           ((flags & kAudioFormatFlagIsNonInterleaved) || format->mChannelsPerFrame == 1);
}

OSStatus InitializeCanonicalStreamFormat(UInt32 channels, Float64 sampleRate, bool interleaved,
                                         AudioStreamBasicDescription* out) {
    if (!out) return kErrParam;
    *out = AudioStreamBasicDescription{};
    out->mSampleRate = sampleRate;
    out->mFormatID = kAudioFormatLinearPCM;
    out->mFormatFlags = interleaved ? kAudioFormatFlagsCanonical : kAudioFormatFlagsCanonicalNonInterleaved;
    out->mBytesPerPacket = out->mBytesPerFrame = interleaved ? kFloatBytes * channels : kFloatBytes;
    out->mFramesPerPacket = 1;
    out->mChannelsPerFrame = channels;
    out->mBitsPerChannel = 32;
    return noErr;
}

OSStatus CanonicalBytesToFrames(const AudioBuffer* buffer, UInt32* outFrames) {
    if (!buffer || !outFrames || buffer->mNumberChannels == 0) return kErrParam;
    *outFrames = buffer->mDataByteSize / kFloatBytes / buffer->mNumberChannels;
    return noErr;
}

OSStatus CopyStreamFormat(const AudioStreamBasicDescription* source,
                          AudioStreamBasicDescription* destination) {
    if (!source || !destination) return kErrParam;
    std::memcpy(destination, source, sizeof *destination);
    return noErr;
}

UInt32 StreamLayoutSize(const AudioChannelLayout* layout) {
    if (!layout) return 0;
    return AudioChannelLayoutSize(layout->mNumberChannelDescriptions);
}

OSStatus CopyStreamLayout(const AudioChannelLayout* layout, AudioChannelLayout** out) {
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
    return noErr;
}

OSStatus CopyAndExpandStreamLayout(const AudioChannelLayout* layout, AudioChannelLayout** out) {
    if (!out) return kErrParam;
    *out = nullptr;
    if (!layout || layout->mNumberChannelDescriptions > kMaxAudioChannels ||
        ValidateAudioChannelLayout(layout, StreamLayoutSize(layout)) != noErr)
        return kErrInvalidChannelLayout;

    AudioChannelLayout* copy = nullptr;
    const AudioChannelLayoutTag tag = layout->mChannelLayoutTag;
    if (tag != kAudioChannelLayoutTag_UseChannelDescriptions && layout->mNumberChannelDescriptions == 0) {
        const bool bitmap = tag == kAudioChannelLayoutTag_UseChannelBitmap;
        const UInt32 property =
            bitmap ? kAudioFormatProperty_ChannelLayoutForBitmap : kAudioFormatProperty_ChannelLayoutForTag;
        const UInt32 specifier = bitmap ? layout->mChannelBitmap : tag;
        UInt32 size = 0;
        if (OSStatus err = AudioFormatGetPropertyInfo(property, sizeof specifier, &specifier, &size))
            return err;
        if (size == 0) return kErrParam;
        copy = NewLayoutBlock(size);
        if (!copy) return kErrMemFull;
        if (OSStatus err = AudioFormatGetProperty(property, sizeof specifier, &specifier, &size, copy)) {
            std::free(copy);
            return err;
        }
        if (bitmap) copy->mChannelLayoutTag = kAudioChannelLayoutTag_UseChannelDescriptions;
    } else if (OSStatus err = CopyStreamLayout(layout, &copy)) {
        return err == kErrMemFull ? kErrMemFull : kErrInvalidChannelLayout;
    }

    if (copy->mChannelLayoutTag == kAudioChannelLayoutTag_UseChannelDescriptions &&
        copy->mNumberChannelDescriptions >= 2) {
        AudioChannelLayoutTag found = 0;
        UInt32 size = sizeof found;
        if (AudioFormatGetProperty(kAudioFormatProperty_TagForChannelLayout, StreamLayoutSize(copy), copy,
                                   &size, &found) == noErr &&
            size == sizeof found)
            copy->mChannelLayoutTag = found;
    }
    *out = copy;
    return noErr;
}

OSStatus GenerateInputChannelCrosspoints(const AudioChannelDescription* channel,
                                         const AudioChannelLayout* outputLayout, Float32* row) {
    if (!channel || !row || !outputLayout || outputLayout->mNumberChannelDescriptions == 0) return kErrParam;
    const UInt32 outputs = outputLayout->mNumberChannelDescriptions;
    const AudioChannelDescription* out = outputLayout->mChannelDescriptions;
    const AudioChannelLabel label = channel->mChannelLabel;
    UInt32 rowSize = outputs * sizeof(Float32);

    if (label == kAudioChannelLabel_UseCoordinates) {
        std::fill(row, row + outputs, 0.0f);
        AudioPanningInfo panning{};
        panning.mPanningMode = kPanningMode_VectorBasedPanning;
        panning.mCoordinateFlags = channel->mChannelFlags;
        std::memcpy(panning.mCoordinates, channel->mCoordinates, sizeof panning.mCoordinates);
        panning.mGainScale = 1.0f;
        panning.mOutputChannelMap = outputLayout;
        AudioFormatGetProperty(kAudioFormatProperty_PanningMatrix, sizeof panning, &panning, &rowSize, row);
        return noErr;
    }

    bool matched = false;
    for (UInt32 o = 0; o < outputs; ++o) {
        const bool same = out[o].mChannelLabel == label;
        row[o] = same ? 1.0f : 0.0f;
        matched |= same;
    }
    if (matched || label == kAudioChannelLabel_Discrete) return noErr;

    if (label >= kAudioChannelLabel_Discrete_0 && label <= kAudioChannelLabel_Discrete_65535) {
        const UInt32 n = label - kAudioChannelLabel_Discrete_0;
        if (n < outputs) row[n] = 1.0f;
        return noErr;
    }

    if (label == kAudioChannelLabel_Mono) {
        long left = -1, right = -1;
        for (UInt32 o = 0; o < outputs; ++o) {
            if (out[o].mChannelLabel == kAudioChannelLabel_Left && left < 0) left = o;
            if (out[o].mChannelLabel == kAudioChannelLabel_Right && right < 0) right = o;
        }
        if (left >= 0 && right >= 0) {
            row[left] = row[right] = kMonoToStereoGain;
            return noErr;
        }
    }

    AudioChannelLayout single{};
    single.mChannelLayoutTag = kAudioChannelLayoutTag_UseChannelDescriptions;
    single.mNumberChannelDescriptions = 1;
    single.mChannelDescriptions[0] = *channel;
    const AudioMixMapLayouts layouts{&single, outputLayout};
    AudioFormatGetProperty(kAudioFormatProperty_MatrixMixMap, sizeof layouts, &layouts, &rowSize, row);
    return noErr;
}

OSStatus GenerateInputBusCrosspoints(const AudioChannelLayout* inputLayout,
                                     const AudioChannelLayout* outputLayout, Float32* matrix) {
    if (!inputLayout || !outputLayout || !matrix || inputLayout->mNumberChannelDescriptions == 0 ||
        outputLayout->mNumberChannelDescriptions == 0)
        return kErrParam;
    const UInt32 width = outputLayout->mNumberChannelDescriptions;
    for (UInt32 i = 0; i < inputLayout->mNumberChannelDescriptions; ++i) {
        if (OSStatus err = GenerateInputChannelCrosspoints(
                &inputLayout->mChannelDescriptions[i], outputLayout, matrix + static_cast<size_t>(i) * width))
            return err;
    }
    return noErr;
}
