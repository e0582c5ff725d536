// The audio format service's questions about formats (audio_format_info.h): a stream
// description completed from the format and its configuration, whether a format's packets vary,
// its name, the formats the host encodes and the rates, channel counts and layouts each takes,
// the format list of a configuration and the layout an AudioSpecificConfig names.
#include "host/sound/audio_format_info.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/bedrock/bkstring.h"
#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/interfaces/sound_glue.h"
#include "host/sound/audio_decoders.h"
#include "host/sound/codec_config.h"

namespace {

std::atomic<bool> gAC3ListEmpty{false};

bool Variable(AudioFormatID f) {
    return f == kAudioFormatMPEG4AAC || f == kAudioFormatMPEG4AAC_HE || f == kAudioFormatMPEG4AAC_HE_V2 ||
           f == kAudioFormatLossless || f == kAudioFormatFLAC || f == kAudioFormatAC3 || f == kAudioFormatMPEGLayer3;
}

bool SpecificConfig(const uint8_t* cookie, size_t size, AudioSpecificConfig& config) {
    return ParseAACCookie(cookie, size, config) == noErr;
}

// AAC's channel configurations as layouts (their channels in the order the stream codes them).
AudioChannelLayoutTag AACLayout(UInt32 channelConfig) {
    static constexpr AudioChannelLayoutTag kTags[8] = {0,
                                                       kAudioChannelLayoutTag_Mono,
                                                       kAudioChannelLayoutTag_Stereo,
                                                       (114u << 16) | 3,
                                                       (116u << 16) | 4,
                                                       (120u << 16) | 5,
                                                       (124u << 16) | 6,
                                                       (127u << 16) | 8};
    return channelConfig < 8 ? kTags[channelConfig] : 0;
}

// The 'dac3' box's fields (after its 8-byte header, or the bare payload): rate and channels.
bool AC3Config(const uint8_t* p, size_t size, Float64& rate, UInt32& channels) {
    if (size >= 11 && LoadBE32(p + 4) == FourCC("dac3")) {
        if (LoadBE32(p) < 11 || LoadBE32(p) > size) return false;
        p += 8;
        size -= 8;
    }
    if (size < 3) return false;
    static constexpr Float64 kRates[3] = {48000, 44100, 32000};
    static constexpr UInt32 kModeChannels[8] = {2, 1, 2, 3, 3, 4, 4, 5};
    const UInt32 bits = (UInt32{p[0]} << 16) | (UInt32{p[1]} << 8) | p[2];
    const UInt32 fscod = bits >> 22;
    const UInt32 acmod = (bits >> 11) & 7;
    const UInt32 lfe = (bits >> 10) & 1;
    if (fscod > 2) return false;
    rate = kRates[fscod];
    channels = kModeChannels[acmod] + lfe;
    return true;
}

// Completes what a format fixes: frames and bytes per packet, bits.
OSStatus FillOut(AudioStreamBasicDescription& f, const uint8_t* cookie, size_t cookieSize) {
    const UInt32 ch = f.mChannelsPerFrame;
    switch (f.mFormatID) {
        case kAudioFormatLinearPCM: {
            if (!f.mBitsPerChannel || !ch) return kAudioFormatUnsupportedDataFormatError;
            const UInt32 bytes = (f.mBitsPerChannel + 7) / 8;
            f.mFramesPerPacket = 1;
            f.mBytesPerFrame = f.mBytesPerPacket = (f.mFormatFlags & kAudioFormatFlagIsNonInterleaved) ? bytes : bytes * ch;
            if (!(f.mFormatFlags & kAudioFormatFlagIsFloat) && f.mBitsPerChannel > 8)
                f.mFormatFlags |= kAudioFormatFlagIsSignedInteger;
            if (f.mBitsPerChannel % 8 == 0) f.mFormatFlags |= kAudioFormatFlagIsPacked;
            return noErr;
        }
        case kAudioFormatULaw:
        case kAudioFormatALaw:
            f.mFramesPerPacket = 1;
            f.mBytesPerFrame = f.mBytesPerPacket = ch;
            f.mBitsPerChannel = 8;
            return noErr;
        case kAudioFormatIMA4:
            f.mFramesPerPacket = 64;
            f.mBytesPerPacket = 34 * ch;
            f.mBytesPerFrame = 0;
            f.mBitsPerChannel = 0;
            return noErr;
        case kAudioFormatMPEG4AAC:
        case kAudioFormatMPEG4AAC_HE:
        case kAudioFormatMPEG4AAC_HE_V2: {
            AudioSpecificConfig config;
            if (SpecificConfig(cookie, cookieSize, config)) {
                f.mSampleRate = config.sbr && config.extensionRate ? config.extensionRate : config.sampleRate;
                if (config.channels) f.mChannelsPerFrame = config.ps ? 2 : config.channels;
                if (config.sbr) f.mFormatID = config.ps ? kAudioFormatMPEG4AAC_HE_V2 : kAudioFormatMPEG4AAC_HE;
            }
            const bool sbr = f.mFormatID != kAudioFormatMPEG4AAC;
            f.mFramesPerPacket = sbr ? 2048 : 1024;
            f.mBytesPerPacket = f.mBytesPerFrame = f.mBitsPerChannel = 0;
            return noErr;
        }
        case kAudioFormatLossless: {
            AlacConfig alac;
            if (cookie && ParseAlacConfig(cookie, cookieSize, alac) == noErr) {
                f.mFramesPerPacket = alac.frameLength;
                f.mChannelsPerFrame = alac.channels;
                if (alac.sampleRate) f.mSampleRate = alac.sampleRate;
                f.mFormatFlags = alac.bitDepth == 20   ? kLosslessSourceBitDepth20
                                 : alac.bitDepth == 24 ? kLosslessSourceBitDepth24
                                 : alac.bitDepth == 32 ? kLosslessSourceBitDepth32
                                                       : kLosslessSourceBitDepth16;
            } else if (!f.mFramesPerPacket) {
                f.mFramesPerPacket = 4096;
            }
            f.mBytesPerPacket = f.mBytesPerFrame = f.mBitsPerChannel = 0;
            return noErr;
        }
        case kAudioFormatFLAC: {
            FlacStreamInfo info;
            if (cookie && ParseFlacConfig(cookie, cookieSize, info) == noErr) {
                f.mFramesPerPacket = info.maxBlockSize;
                f.mChannelsPerFrame = info.channels;
                f.mSampleRate = info.sampleRate;
            }
            f.mBytesPerPacket = f.mBytesPerFrame = f.mBitsPerChannel = 0;
            return noErr;
        }
        case kAudioFormatAC3: {
            Float64 rate;
            UInt32 channels;
            if (cookie && AC3Config(cookie, cookieSize, rate, channels)) {
                f.mSampleRate = rate;
                f.mChannelsPerFrame = channels;
            }
            f.mFramesPerPacket = 1536;
            f.mBytesPerPacket = f.mBytesPerFrame = f.mBitsPerChannel = 0;
            return noErr;
        }
        default:
            return kAudioFormatUnsupportedDataFormatError;
    }
}

const char* FormatName(AudioFormatID f) {
    switch (f) {
        case kAudioFormatLinearPCM:
            return "Linear PCM";
        case kAudioFormatULaw:
            return "\xC2\xB5-Law 2:1";
        case kAudioFormatALaw:
            return "A-Law 2:1";
        case kAudioFormatIMA4:
            return "IMA 4:1";
        case kAudioFormatMPEG4AAC:
            return "AAC";
        case kAudioFormatMPEG4AAC_HE:
            return "HE-AAC";
        case kAudioFormatMPEG4AAC_HE_V2:
            return "HE-AAC v2";
        case kAudioFormatLossless:
            return "Lossless Audio";
        case kAudioFormatFLAC:
            return "FLAC";
        case kAudioFormatAC3:
            return "AC-3";
        case kAudioFormatMPEGLayer3:
            return "MPEG Layer 3";
        default:
            return nullptr;
    }
}

// The formats the host's encoders make, linear PCM first, each once.
std::vector<UInt32> EncodeFormats() {
    VYRegisterHostAudioDecoders();
    std::vector<UInt32> out{kAudioFormatLinearPCM};
    const ComponentDescription looking{kAudioEncoderComponentType, 0, 0, 0, kAudioCodecComponentMissing};
    for (Component c = FindNextComponent(nullptr, &looking); c; c = FindNextComponent(c, &looking)) {
        ComponentDescription d{};
        if (GetComponentInfo(c, &d, nullptr, nullptr, nullptr) != noErr) continue;
        if (std::find(out.begin(), out.end(), d.componentSubType) == out.end()) out.push_back(d.componentSubType);
    }
    return out;
}

// The rates the format's encoder codes (any rate: one range of all).
std::vector<AudioValueRange> EncodeRates(AudioFormatID format) {
    const std::vector<AudioValueRange> any{{1.0, 4294967295.0}};
    if (format == kAudioFormatLinearPCM) return any;
    VYRegisterHostAudioDecoders();
    ComponentInstance encoder = nullptr;
    if (OpenADefaultComponent(kAudioEncoderComponentType, format, &encoder) != noErr) return {};
    std::vector<AudioValueRange> rates;
    UInt32 size = 0;
    if (AudioCodecGetPropertyInfo(encoder, kAudioCodecPropertyAvailableSampleRates, &size, nullptr) == noErr &&
        size >= sizeof(AudioValueRange)) {
        rates.resize(size / sizeof(AudioValueRange));
        if (AudioCodecGetProperty(encoder, kAudioCodecPropertyAvailableSampleRates, &size, rates.data()) != noErr)
            rates.clear();
    }
    // An encoder reports its rates once set up: the library's need a rate to open with.
    if (rates.size() <= 1) {
        AudioStreamBasicDescription out{};
        out.mFormatID = format;
        out.mSampleRate = 44100;
        out.mChannelsPerFrame = 2;
        AudioStreamBasicDescription in{};
        in.mSampleRate = 44100;
        in.mFormatID = kAudioFormatLinearPCM;
        in.mFormatFlags = kAudioFormatFlagsCanonical;
        in.mChannelsPerFrame = 2;
        in.mBitsPerChannel = 32;
        in.mFramesPerPacket = 1;
        in.mBytesPerFrame = in.mBytesPerPacket = 8;
        if (AudioCodecInitialize(encoder, &in, &out, nullptr, 0) == noErr) {
            size = 0;
            if (AudioCodecGetPropertyInfo(encoder, kAudioCodecPropertyAvailableSampleRates, &size, nullptr) == noErr &&
                size >= sizeof(AudioValueRange)) {
                rates.resize(size / sizeof(AudioValueRange));
                AudioCodecGetProperty(encoder, kAudioCodecPropertyAvailableSampleRates, &size, rates.data());
            }
        }
    }
    CloseComponent(encoder);
    return rates.empty() ? any : rates;
}

// The channel counts the format's encoder codes; one value 0xFFFFFFFF: any.
std::vector<UInt32> EncodeChannels(AudioFormatID format) {
    switch (format) {
        case kAudioFormatMPEG4AAC:
            return {1, 2, 3, 4, 5, 6, 8};
        case kAudioFormatLossless:
        case kAudioFormatFLAC:
            return {1, 2, 3, 4, 5, 6, 7, 8};
        default:
            return {0xFFFFFFFF};
    }
}

std::vector<AudioChannelLayoutTag> EncodeLayouts(AudioFormatID format) {
    std::vector<AudioChannelLayoutTag> tags;
    if (format == kAudioFormatMPEG4AAC) {
        for (UInt32 config : {1u, 2u, 3u, 4u, 5u, 6u, 7u})
            tags.push_back(AACLayout(config));
        return tags;
    }
    for (UInt32 n = 1; n <= 8; ++n)
        tags.push_back(UnmarkedAudioLayoutTag(n));
    return tags;
}

const char* LayoutName(AudioChannelLayoutTag tag) {
    switch (tag >> 16) {
        case 100:
            return "Mono";
        case 101:
            return "Stereo";
        case 102:
            return "Stereo Headphones";
        case 103:
            return "Matrix Stereo";
        case 104:
            return "Mid/Side";
        case 107:
            return "Ambisonic B Format";
        case 108:
            return "Quadraphonic";
        case 109:
            return "Pentagonal";
        case 110:
            return "Hexagonal";
        case 111:
            return "Octagonal";
        case 113:
        case 114:
            return "3.0";
        case 115:
        case 116:
            return "4.0";
        case 117:
        case 118:
        case 119:
        case 120:
            return "5.0";
        case 121:
        case 122:
        case 123:
        case 124:
            return "5.1";
        case 125:
            return "6.1";
        case 126:
        case 127:
        case 128:
            return "7.1";
        default:
            return nullptr;
    }
}

template <class T>
OSStatus Answer(const std::vector<T>& items, UInt32* ioSize, void* value) {
    const UInt32 need = static_cast<UInt32>(items.size() * sizeof(T));
    if (*ioSize < need) return kErrPropertySizeMismatch;
    if (need) std::memcpy(value, items.data(), need);
    *ioSize = need;
    return noErr;
}

// The value of each property for its specifier (sizes checked by the caller's table).
OSStatus Compute(UInt32 id, UInt32 specSize, const void* spec, std::vector<uint8_t>& out) {
    auto asDescription = [&](AudioStreamBasicDescription& f) {
        if (specSize != sizeof f || !spec) return false;
        std::memcpy(&f, spec, sizeof f);
        return true;
    };
    auto put = [&](const void* p, size_t n) { out.assign(static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n); };
    AudioStreamBasicDescription f{};
    switch (id) {
        case kAudioFormatProperty_FormatIsVBR:
        case kAudioFormatProperty_FormatIsExternallyFramed: {
            if (!asDescription(f)) return kErrParam;
            const UInt32 v = Variable(f.mFormatID) ? 1 : 0;
            put(&v, sizeof v);
            return noErr;
        }
        case kAudioFormatProperty_FormatName:
        case kAudioFormatProperty_ChannelLayoutName: {
            const char* name = nullptr;
            char made[32];
            if (id == kAudioFormatProperty_FormatName) {
                if (!asDescription(f)) return kErrParam;
                name = FormatName(f.mFormatID);
            } else {
                const auto* layout = static_cast<const AudioChannelLayout*>(spec);
                if (!spec || ValidateAudioChannelLayout(layout, specSize) != noErr) return kErrParam;
                AudioChannelLayoutTag tag = layout->mChannelLayoutTag;
                UInt32 tagSize = sizeof tag;
                if (tag == kAudioChannelLayoutTag_UseChannelDescriptions || tag == kAudioChannelLayoutTag_UseChannelBitmap)
                    if (AudioFormatGetProperty(kAudioFormatProperty_TagForChannelLayout, specSize, spec, &tagSize, &tag))
                        tag = 0;
                name = LayoutName(tag);
                if (!name) {
                    std::snprintf(made, sizeof made, "%u Channels", GetAudioChannelCountFromLayout(layout));
                    name = made;
                }
            }
            if (!name) return kAudioFormatUnsupportedDataFormatError;
            BKStringRef s = BKStringCreateWithCString(nullptr, name, kBKStringEncodingUTF8);
            if (!s) return kErrMemFull;
            put(&s, sizeof s);
            return noErr;
        }
        case kAudioFormatProperty_NumberOfChannelsForLayout: {
            const auto* layout = static_cast<const AudioChannelLayout*>(spec);
            if (!spec || ValidateAudioChannelLayout(layout, specSize) != noErr) return kErrParam;
            const UInt32 n = GetAudioChannelCountFromLayout(layout);
            put(&n, sizeof n);
            return noErr;
        }
        case kAudioFormatProperty_EncodeFormatIDs: {
            const std::vector<UInt32> ids = EncodeFormats();
            put(ids.data(), ids.size() * sizeof(UInt32));
            return noErr;
        }
        case kAudioFormatProperty_AvailableEncodeSampleRates: {
            if (specSize != sizeof(UInt32) || !spec) return kErrParam;
            UInt32 format;
            std::memcpy(&format, spec, sizeof format);
            const std::vector<UInt32> ids = EncodeFormats();
            if (std::find(ids.begin(), ids.end(), format) == ids.end()) return kAudioFormatUnsupportedDataFormatError;
            const std::vector<AudioValueRange> rates = EncodeRates(format);
            put(rates.data(), rates.size() * sizeof(AudioValueRange));
            return noErr;
        }
        case kAudioFormatProperty_AvailableEncodeChannelLayoutTags:
        case kAudioFormatProperty_AvailableEncodeNumberChannels: {
            if (!asDescription(f)) return kErrParam;
            const std::vector<UInt32> ids = EncodeFormats();
            if (std::find(ids.begin(), ids.end(), f.mFormatID) == ids.end()) return kAudioFormatUnsupportedDataFormatError;
            if (id == kAudioFormatProperty_AvailableEncodeNumberChannels) {
                const std::vector<UInt32> counts = EncodeChannels(f.mFormatID);
                put(counts.data(), counts.size() * sizeof(UInt32));
            } else {
                const std::vector<AudioChannelLayoutTag> tags = EncodeLayouts(f.mFormatID);
                put(tags.data(), tags.size() * sizeof(AudioChannelLayoutTag));
            }
            return noErr;
        }
        case kAudioFormatProperty_FormatList: {
            if (specSize != sizeof(AudioFormatInfo) || !spec) return kErrParam;
            const auto* info = static_cast<const AudioFormatInfo*>(spec);
            if (info->mMagicCookieSize && !info->mMagicCookie) return kErrParam;
            AudioFormatListItem item{info->mASBD, 0};
            const auto* cookie = static_cast<const uint8_t*>(info->mMagicCookie);
            if (item.mASBD.mFormatID == kAudioFormatAC3) {
                // One item, from the 'dac3' configuration.
                Float64 rate;
                UInt32 channels;
                if (gAC3ListEmpty.load(std::memory_order_relaxed)) {
                    out.clear();
                    return noErr;
                }
                if (!AC3Config(cookie, info->mMagicCookieSize, rate, channels)) return kAudioFormatUnsupportedDataFormatError;
            }
            if (OSStatus err = FillOut(item.mASBD, cookie, info->mMagicCookieSize)) return err;
            AudioSpecificConfig config;
            item.mChannelLayoutTag = item.mASBD.mFormatID != kAudioFormatLinearPCM &&
                                             SpecificConfig(cookie, info->mMagicCookieSize, config) &&
                                             AACLayout(config.channelConfig)
                                         ? AACLayout(config.channelConfig)
                                         : UnmarkedAudioLayoutTag(item.mASBD.mChannelsPerFrame);
            put(&item, sizeof item);
            return noErr;
        }
        case kAudioFormatProperty_ChannelLayoutFromESDS: {
            AudioSpecificConfig config;
            if (!SpecificConfig(static_cast<const uint8_t*>(spec), specSize, config)) return kErrParam;
            const AudioChannelLayoutTag tag = AACLayout(config.channelConfig);
            if (!tag) return kAudioFormatUnsupportedDataFormatError;
            AudioChannelLayout layout{};
            layout.mChannelLayoutTag = tag;
            put(&layout, AudioChannelLayoutSize(0));
            return noErr;
        }
        default:
            return kErrPropertyNotSupported;
    }
}

}  // namespace

bool IsAudioFormatInfoProperty(UInt32 id) {
    switch (id) {
        case kAudioFormatProperty_FormatInfo:
        case kAudioFormatProperty_FormatIsVBR:
        case kAudioFormatProperty_FormatIsExternallyFramed:
        case kAudioFormatProperty_FormatName:
        case kAudioFormatProperty_ChannelLayoutName:
        case kAudioFormatProperty_NumberOfChannelsForLayout:
        case kAudioFormatProperty_EncodeFormatIDs:
        case kAudioFormatProperty_AvailableEncodeSampleRates:
        case kAudioFormatProperty_AvailableEncodeChannelLayoutTags:
        case kAudioFormatProperty_AvailableEncodeNumberChannels:
        case kAudioFormatProperty_FormatList:
        case kAudioFormatProperty_ChannelLayoutFromESDS:
            return true;
        default:
            return false;
    }
}

OSStatus AudioFormatInfoGetPropertyInfo(UInt32 id, UInt32 specSize, const void* spec, UInt32* outSize) {
    if (!outSize) return kErrParam;
    if (id == kAudioFormatProperty_FormatInfo) {
        *outSize = sizeof(AudioStreamBasicDescription);
        return noErr;
    }
    std::vector<uint8_t> value;
    if (OSStatus err = Compute(id, specSize, spec, value)) return err;
    if (id == kAudioFormatProperty_FormatName || id == kAudioFormatProperty_ChannelLayoutName) {
        BKStringRef s;
        std::memcpy(&s, value.data(), sizeof s);
        BKRelease(s);
    }
    *outSize = static_cast<UInt32>(value.size());
    return noErr;
}

OSStatus AudioFormatInfoGetProperty(UInt32 id, UInt32 specSize, const void* spec, UInt32* ioSize, void* value) {
    if (!ioSize || (*ioSize && !value)) return kErrParam;
    if (id == kAudioFormatProperty_FormatInfo) {
        // The specifier is the configuration (any size, none at all); the value the description to complete.
        if (*ioSize != sizeof(AudioStreamBasicDescription) || (specSize && !spec)) return kErrParam;
        AudioStreamBasicDescription f;
        std::memcpy(&f, value, sizeof f);
        if (OSStatus err = FillOut(f, static_cast<const uint8_t*>(spec), specSize)) return err;
        std::memcpy(value, &f, sizeof f);
        return noErr;
    }
    std::vector<uint8_t> computed;
    if (OSStatus err = Compute(id, specSize, spec, computed)) return err;
    if (*ioSize < computed.size()) {
        if (id == kAudioFormatProperty_FormatName || id == kAudioFormatProperty_ChannelLayoutName) {
            BKStringRef s;
            std::memcpy(&s, computed.data(), sizeof s);
            BKRelease(s);
        }
        return kErrPropertySizeMismatch;
    }
    if (!computed.empty()) std::memcpy(value, computed.data(), computed.size());
    *ioSize = static_cast<UInt32>(computed.size());
    return noErr;
}

void VYSetAC3FormatListEmptyForTesting(bool empty) {
    gAC3ListEmpty.store(empty, std::memory_order_relaxed);
}

OSStatus FillOutBasicDescriptionFieldsCompletely(AudioStreamBasicDescription* description, const void* cookie,
                                                 UInt32 cookieSize) {
    if (!description || (cookieSize && !cookie)) return kErrParam;
    UInt32 size = sizeof *description;
    return AudioFormatInfoGetProperty(kAudioFormatProperty_FormatInfo, cookieSize, cookie, &size, description);
}

AudioChannelLayoutTag CreateChannelLayoutForUnmarkedAudio(UInt32 channels) {
    return UnmarkedAudioLayoutTag(channels);
}
