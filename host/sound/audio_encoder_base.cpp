#include "host/sound/audio_encoder_base.h"

#include <algorithm>
#include <cstring>

#include "host/sound/channel_layout.h"

namespace {

// Appended frames the queue takes before it asks the caller to wait.
constexpr size_t kQueueFrames = 1 << 16;

}  // namespace

// The encoders' selectors; the rest (Version, Close) are the frame's.
constexpr SelectorEntry kAudioEncoderRows[] = {
    CANDO,
    METHOD(AudioCodecGetPropertyInfo, &AudioEncoderBase::GetPropertyInfo),
    METHOD(AudioCodecGetProperty, &AudioEncoderBase::GetProperty),
    METHOD(AudioCodecSetProperty, &AudioEncoderBase::SetProperty),
    METHOD(AudioCodecInitialize, &AudioEncoderBase::Initialize),
    METHOD(AudioCodecUninitialize, &AudioEncoderBase::Uninitialize),
    METHOD(AudioCodecAppendInputData, &AudioEncoderBase::AppendInputData),
    METHOD(AudioCodecReset, &AudioEncoderBase::Reset),
    METHOD(AudioCodecProduceEncodedPackets, &AudioEncoderBase::ProduceEncodedPackets),
};
constexpr SelectorRange kAudioEncoderRanges[] = {{10}};
constexpr SelectorTable kAudioEncoderTable{kAudioEncoderRows, 15, kAudioEncoderRanges};

ComponentResult AudioEncoderBase::ComponentEntryDispatch(ComponentParameters* p, AudioEncoderBase* self) {
    return DispatchClassComponent(kAudioEncoderTable, p, self);
}

ComponentResult AudioEncoderBase::GetPropertyInfo(UInt32 id, UInt32* outSize, Boolean* outWritable) {
    UInt32 size = sizeof(UInt32);
    Boolean writable = 0;
    switch (id) {
        case kAudioCodecPropertyPrimeInfo:
            size = sizeof(AudioConverterPrimeInfo);
            break;
        case kAudioCodecPropertyPacketFrameSize:
        case kAudioCodecPropertyMaximumFramesPerPacket:
        case kAudioCodecPropertyMaximumPacketByteSize:
        case kAudioCodecPropertyRequiresPacketDescription:
            break;
        case kAudioCodecPropertyQuality:
            writable = 1;
            break;
        case kAudioCodecPropertyMagicCookie:
            size = 0;  // these formats need no configuration
            break;
        case kAudioCodecPropertyAvailableSampleRates:
            size = sizeof(AudioValueRange);
            break;
        default:
            return kAudioCodecUnknownPropertyError;
    }
    if (outSize) *outSize = size;
    if (outWritable) *outWritable = writable;
    return noErr;
}

ComponentResult AudioEncoderBase::GetProperty(UInt32 id, UInt32* ioSize, void* value) {
    UInt32 size = 0;
    if (ComponentResult err = GetPropertyInfo(id, &size, nullptr)) return err;
    if (!ioSize || (size && !value)) return kErrParam;
    if (*ioSize < size) return kAudioCodecBadPropertySizeError;
    switch (id) {
        case kAudioCodecPropertyPrimeInfo: {
            const AudioConverterPrimeInfo none{0, 0};
            std::memcpy(value, &none, sizeof none);
            break;
        }
        case kAudioCodecPropertyMagicCookie:
            break;
        case kAudioCodecPropertyAvailableSampleRates: {
            // Any rate the stream description can carry.
            const AudioValueRange any{1.0, 4294967295.0};
            std::memcpy(value, &any, sizeof any);
            break;
        }
        default: {
            UInt32 v = 0;
            if (id == kAudioCodecPropertyPacketFrameSize || id == kAudioCodecPropertyMaximumFramesPerPacket)
                v = FramesPerPacket();
            if (id == kAudioCodecPropertyMaximumPacketByteSize) v = MaximumPacketBytes();
            if (id == kAudioCodecPropertyQuality) v = quality_;
            std::memcpy(value, &v, sizeof v);
        }
    }
    *ioSize = size;
    return noErr;
}

ComponentResult AudioEncoderBase::SetProperty(UInt32 id, UInt32 size, const void* value) {
    UInt32 need = 0;
    Boolean writable = 0;
    if (ComponentResult err = GetPropertyInfo(id, &need, &writable)) return err;
    if (!writable) return kErrPropertyReadOnly;
    if (!value) return kErrParam;
    if (size != need) return kAudioCodecBadPropertySizeError;
    UInt32 v;
    std::memcpy(&v, value, sizeof v);
    quality_ = std::min<UInt32>(v, 0x7F);
    return noErr;
}

ComponentResult AudioEncoderBase::Initialize(const AudioStreamBasicDescription* input,
                                             const AudioStreamBasicDescription* output, const void* cookie,
                                             UInt32 cookieSize) {
    if (!input || !output || (cookieSize && !cookie)) return kErrParam;
    if (initialized_) return kAudioCodecStateError;
    const UInt32 ch = output->mChannelsPerFrame;
    if (ch == 0 || ch > kMaxAudioChannels || !(output->mSampleRate > 0))
        return kAudioCodecUnsupportedFormatError;
    if (input->mFormatID != kAudioFormatLinearPCM || input->mFormatFlags != kAudioFormatFlagsCanonical ||
        input->mBitsPerChannel != 32 || input->mChannelsPerFrame != ch || input->mBytesPerFrame != 4 * ch ||
        input->mSampleRate != output->mSampleRate)
        return kAudioCodecUnsupportedFormatError;
    if (OSStatus err = Setup(*output)) return err;
    output_ = *output;
    frames_.clear();
    framesRead_ = 0;
    inputEnded_ = false;
    initialized_ = true;
    return noErr;
}

ComponentResult AudioEncoderBase::Uninitialize() {
    initialized_ = false;
    frames_.clear();
    framesRead_ = 0;
    inputEnded_ = false;
    return noErr;
}

ComponentResult AudioEncoderBase::Reset() {
    if (!initialized_) return noErr;
    frames_.clear();
    framesRead_ = 0;
    inputEnded_ = false;
    ResetEncoder();
    return noErr;
}

ComponentResult AudioEncoderBase::AppendInputData(const void* data, UInt32* ioBytes, UInt32* ioPackets,
                                                  const AudioStreamPacketDescription* descriptions) {
    if (!ioBytes || !ioPackets) return kErrParam;
    if (!initialized_) return kAudioCodecStateError;
    if (*ioPackets == 0) {
        if (!data) inputEnded_ = true;
        *ioBytes = 0;
        return noErr;
    }
    if (!data || descriptions || inputEnded_) return kErrParam;
    const UInt32 ch = Channels();
    const size_t queued = frames_.size() / ch - framesRead_;
    if (framesRead_ && framesRead_ * ch >= frames_.size() / 2) {
        frames_.erase(frames_.begin(), frames_.begin() + static_cast<ptrdiff_t>(framesRead_ * ch));
        framesRead_ = 0;
    }
    const size_t room = queued < kQueueFrames ? kQueueFrames - queued : 0;
    const UInt32 n = static_cast<UInt32>(std::min<size_t>({*ioPackets, *ioBytes / (4 * ch), room}));
    const auto* f = static_cast<const float*>(data);
    frames_.insert(frames_.end(), f, f + static_cast<size_t>(n) * ch);
    *ioPackets = n;
    *ioBytes = n * 4 * ch;
    return noErr;
}

ComponentResult AudioEncoderBase::ProduceEncodedPackets(void* output, UInt32* ioBytes, UInt32* ioPackets,
                                                        AudioStreamPacketDescription* descriptions,
                                                        UInt32* outStatus) {
    if (!ioBytes || !ioPackets || !outStatus || (*ioBytes && !output)) return kErrParam;
    *outStatus = kAudioCodecProduceOutputPacketFailure;
    if (!initialized_) return kAudioCodecStateError;
    const UInt32 ch = Channels();
    const UInt32 perPacket = FramesPerPacket();
    const UInt32 largest = MaximumPacketBytes();
    auto* out = static_cast<uint8_t*>(output);
    UInt32 written = 0, packets = 0;
    std::vector<float> last;
    while (packets < *ioPackets && *ioBytes - written >= largest) {
        const size_t queued = frames_.size() / ch - framesRead_;
        const UInt32 count = static_cast<UInt32>(std::min<size_t>(queued, perPacket));
        if (count == 0 || (count < perPacket && !inputEnded_)) break;
        UInt32 bytes = 0;
        if (OSStatus err = EncodePacket(frames_.data() + framesRead_ * ch, count, out + written, bytes)) {
            *ioBytes = written;
            *ioPackets = packets;
            return err;
        }
        if (descriptions) descriptions[packets] = {static_cast<SInt64>(written), count < perPacket ? count : 0, bytes};
        framesRead_ += count;
        written += bytes;
        ++packets;
    }
    const size_t left = frames_.size() / ch - framesRead_;
    *outStatus = packets == *ioPackets         ? kAudioCodecProduceOutputPacketSuccess
                 : inputEnded_ && left == 0    ? kAudioCodecProduceOutputPacketAtEOF
                 : *ioBytes - written < largest ? kAudioCodecProduceOutputPacketSuccess
                                                : kAudioCodecProduceOutputPacketNeedsMoreInputData;
    *ioBytes = written;
    *ioPackets = packets;
    return noErr;
}
